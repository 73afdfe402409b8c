#!/bin/sh
# The real program saving in a real terminal (tmux).
#   fault:    the first fsync of the save fails with EIO (strace). The
#             program must say so on standard error, exit 1, leave the file
#             as it was and keep the table in a rescue file; without the
#             fault the same keys save the file.
#   conflict: two instances on one file: the first saves, the second's save
#             is refused (exit 1), its table goes to a rescue file and the
#             file keeps the first's; then sed changes the file while the
#             program runs: a changed table is not written over, a changed
#             preamble alone is no conflict.
#   limits:   a SIGTERM during a save that is refused ends the program only
#             after the message that names the rescue file (exit 143); under
#             ulimit -f a save of a big file fails with its message, a
#             rescue file and the terminal restored (exit 1); a save into
#             the ./convert.cfg found without a file named says so.
# Exit 77 (skip) without tmux or strace. With SHOW=1 the screens are printed.
# Usage: savebinary_test.sh KESTRUM fault|conflict|limits
set -u
export ASAN_OPTIONS=detect_leaks=0  # LeakSanitizer cannot work under ptrace
# Set only by the cases below, never by the caller (make, as dh_auto_test
# runs it, exports an ARGS of its own to the tests).
unset FILEARG LIMIT
kestrum=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
mode=${2:-fault}
command -v tmux >/dev/null || { echo "tmux is not installed"; exit 77; }
command -v strace >/dev/null || { echo "strace is not installed"; exit 77; }
dir=$(mktemp -d /tmp/kestrum-savebin-XXXXXX)
sock=kestrum-savebin-$$
trap 'tmux -L $sock kill-server 2>/dev/null; rm -rf "$dir"' EXIT
export XDG_STATE_HOME="$dir/state"
old='My notes
*Length
m 1
*Mass
kg 1
'
printf 'set -sg escape-time 10\n' >"$dir/tmux.conf"

# Polls pane $1 until it shows $2 (about 10 s at most).
waitfor() {
  i=0
  while ! tmux -L $sock capture-pane -p -t "$1" 2>/dev/null | grep -q "$2"; do
    i=$((i + 1))
    [ $i -gt 200 ] && { echo "never showed: $2"; tmux -L $sock capture-pane -p -t "$1"; exit 1; }
    sleep 0.05
  done
}

# Starts the program as session $1 (with the strace options $2, if any) and
# clears base $3 in the grid (0 or 1), up to the save question. $LIMIT, when
# set, is a ulimit option for the program; $FILEARG, when set, its arguments
# in place of convert.cfg; its process id goes to pid-$1.
start() {
  rm -f "$dir/status-$1"
  tr=""
  [ -n "$2" ] && tr="strace -qq -o /dev/null $2"
  lim=""
  [ -n "${LIMIT:-}" ] && lim="ulimit $LIMIT && "
  file=${FILEARG-convert.cfg}
  tmux -L $sock -f "$dir/tmux.conf" new-session -d -s "$1" -x 80 -y 25 \
    "cd $dir && sh -c '$lim echo \$\$ >pid-$1 && exec $tr $kestrum $file 2>err-$1'; echo \$? >status-$1; echo exit status \$(cat status-$1); cat err-$1; sleep 60"
  waitfor "$1" "Press any key"
  tmux -L $sock send-keys -t "$1" Space
  waitfor "$1" "Length"
  tmux -L $sock send-keys -t "$1" Tab
  sleep 0.2
  [ "$3" = 1 ] && { tmux -L $sock send-keys -t "$1" Down; sleep 0.2; }
  tmux -L $sock send-keys -t "$1" DC
  sleep 0.2
  tmux -L $sock send-keys -t "$1" Escape
  waitfor "$1" "Would you like to save"
  show "$1" "at the save question"
}

# Prints pane $1's screen under the title $2 when SHOW is set.
show() {
  [ "${SHOW:-}" = 1 ] || return 0
  echo "----- $1, $2"
  tmux -L $sock capture-pane -p -t "$1"
}

# Answers session $1's save question with Enter and waits for the end.
finish() {
  tmux -L $sock send-keys -t "$1" Enter
  i=0
  while [ ! -s "$dir/status-$1" ]; do
    i=$((i + 1))
    [ $i -gt 200 ] && { echo "the program did not end"; tmux -L $sock capture-pane -p -t "$1"; exit 1; }
    sleep 0.05
  done
  sleep 0.1
  show "$1" "after the save"
  tmux -L $sock display -p -t "$1" '#{alternate_on}' >"$dir/alt-$1"
  tmux -L $sock kill-session -t "$1" 2>/dev/null
}

fail=0
check() { # check CONDITION-TEXT COMMAND...
  what=$1
  shift
  "$@" || { echo "FAILED: $what"; fail=1; }
}
rescues() { ls "$dir" | grep -c 'convert\.cfg\.rescue-'; }
rescue() { cat "$dir"/convert.cfg.rescue-*; }
norescue() { rm -f "$dir"/convert.cfg.rescue-*; }

if [ "$mode" = fault ]; then
  printf '%s' "$old" >"$dir/convert.cfg"
  start a "-e inject=fsync:error=EIO:when=1" 0
  finish a
  want="***Could not write file:  convert.cfg.*** (Input/output error); the table is kept in convert.cfg.rescue-"
  check "exit status 1 after a failed save" [ "$(cat "$dir/status-a")" = 1 ]
  check "standard error says: $want" grep -qF "$want" "$dir/err-a"
  check "the file is unchanged" [ "$(cat "$dir/convert.cfg")" = "$(printf '%s' "$old")" ]
  check "one rescue file" [ "$(rescues)" = 1 ]
  check "the rescue file holds the notes and the new table" sh -c \
    "head -c 9 $dir/convert.cfg.rescue-* | grep -q '^My notes' && ! grep -q Length $dir/convert.cfg.rescue-* && grep -q Mass $dir/convert.cfg.rescue-*"
  check "nothing else left" [ "$(ls -A "$dir" | grep -v '^convert.cfg' | grep -v '^err-\|^status-\|^pid-\|^alt-\|^tmux.conf$')" = "" ]
  norescue

  start a "" 0
  finish a
  check "exit status 0 after a save" [ "$(cat "$dir/status-a")" = 0 ]
  check "the notes are kept" sh -c "head -c 9 $dir/convert.cfg | grep -q '^My notes'"
  check "base 0 is cleared in the file" sh -c "! grep -q Length $dir/convert.cfg"
  check "Mass is in the file" grep -q Mass "$dir/convert.cfg"

  # A backup that an interrupted save left is named before anything else,
  # also when there is no terminal, and kept.
  printf 'old table' >"$dir/.convert.cfg.kestrum-backup"
  (cd "$dir" && $kestrum convert.cfg </dev/null >/dev/null 2>err-e)
  check "no terminal: exit status 2" [ $? = 2 ]
  check "the left backup is named first" sh -c \
    "head -n 1 $dir/err-e | grep -q '^kestrum: convert.cfg: a save was interrupted; its old table .* is in ./.convert.cfg.kestrum-backup'"
  check "the backup is kept" [ "$(cat "$dir/.convert.cfg.kestrum-backup")" = "old table" ]
  [ $fail = 0 ] && echo "the program reported the failed save, kept the file and the table, then saved it"
  exit $fail
fi

if [ "$mode" = limits ]; then
  # SIGTERM comes at the save's first lock (strace), the table changed by
  # sed meanwhile, so that the save is refused.
  printf '%s' "$old" >"$dir/convert.cfg"
  start t "-e inject=flock:signal=TERM:when=1" 0
  sed -i 's/kg 1/kg 1000/' "$dir/convert.cfg"
  finish t
  check "ended by SIGTERM after the save: exit status 143" [ "$(cat "$dir/status-t")" = 143 ]
  check "the refusal and its rescue file were said first" grep -q \
    "convert.cfg was changed by another program: not saved.*the table is kept in convert.cfg.rescue-" "$dir/err-t"
  check "the rescue file is there" [ "$(rescues)" = 1 ]
  check "sed's change is kept" grep -q "kg 1000" "$dir/convert.cfg"
  norescue

  # A 2 MB preamble under a 1 MiB file size limit.
  head -c 2000000 /dev/zero | tr '\0' 'n' >"$dir/convert.cfg"
  printf '\n%s' "$old" >>"$dir/convert.cfg"
  cp "$dir/convert.cfg" "$dir/before"
  LIMIT="-f 1024" start u "" 0
  finish u
  check "over the size limit: exit status 1" [ "$(cat "$dir/status-u")" = 1 ]
  check "the message says why and names the rescue file" grep -q \
    "Could not write file:  convert.cfg.\*\*\* (File too large); the table is kept in convert.cfg.rescue-" "$dir/err-u"
  check "the file is unchanged" cmp -s "$dir/convert.cfg" "$dir/before"
  check "the rescue file holds the new table" sh -c "grep -q Mass $dir/convert.cfg.rescue-* && ! grep -q Length $dir/convert.cfg.rescue-*"
  check "the terminal left the program's screen" [ "$(cat "$dir/alt-u")" = 0 ]
  norescue

  # Without a file named (nothing, or "--" alone), ./convert.cfg is
  # found; the save says where it went.
  for args in w: x:--; do
    s=${args%%:*} FILEARG=$(printf '%s' "${args#*:}" | tr _ ' ')
    printf '%s' "$old" >"$dir/convert.cfg"
    start "$s" "" 0
    finish "$s"
    check "[$FILEARG] a save into a file found here: exit status 0" [ "$(cat "$dir/status-$s")" = 0 ]
    check "[$FILEARG] standard error names the file written" grep -qx \
      "kestrum: saved the table in convert.cfg, in the current folder" "$dir/err-$s"
  done
  [ $fail = 0 ] && echo "a signal waited for the save's message; a size limit gave a rescue file and a restored terminal"
  exit $fail
fi

# Two instances: A clears Length, B clears Mass; A saves first.
printf '%s' "$old" >"$dir/convert.cfg"
start a "" 0
start b "" 1
finish a
finish b
check "A saved: exit status 0" [ "$(cat "$dir/status-a")" = 0 ]
check "B refused: exit status 1" [ "$(cat "$dir/status-b")" = 1 ]
check "B says the file changed and where its table is" grep -q \
  "convert.cfg was changed by another program: not saved.*the table is kept in convert.cfg.rescue-" "$dir/err-b"
check "the file holds A's table" sh -c "! grep -q Length $dir/convert.cfg && grep -q Mass $dir/convert.cfg"
check "the rescue file holds B's table" sh -c \
  "grep -q Length $dir/convert.cfg.rescue-* && ! grep -q Mass $dir/convert.cfg.rescue-* && head -c 9 $dir/convert.cfg.rescue-* | grep -q '^My notes'"
norescue

# sed changes a factor while the program runs: refused, sed's change kept.
printf '%s' "$old" >"$dir/convert.cfg"
start c "" 0
sed -i 's/kg 1/kg 1000/' "$dir/convert.cfg"
finish c
check "a table changed by sed: exit status 1" [ "$(cat "$dir/status-c")" = 1 ]
check "sed's change is kept" grep -q "kg 1000" "$dir/convert.cfg"
check "the program's table is rescued" sh -c "! grep -q Length $dir/convert.cfg.rescue-* && grep -q 'kg' $dir/convert.cfg.rescue-*"
norescue

# sed changes only the notes: the save goes through and keeps them.
printf '%s' "$old" >"$dir/convert.cfg"
start d "" 0
sed -i 's/My notes/Our notes/' "$dir/convert.cfg"
finish d
check "a changed preamble: exit status 0" [ "$(cat "$dir/status-d")" = 0 ]
check "the new notes are kept" sh -c "head -c 10 $dir/convert.cfg | grep -q '^Our notes'"
check "the table is saved" sh -c "! grep -q Length $dir/convert.cfg"
check "no rescue file" [ "$(rescues)" = 0 ]
[ $fail = 0 ] && echo "a second instance and sed's change were never written over; a changed preamble was kept"
exit $fail
