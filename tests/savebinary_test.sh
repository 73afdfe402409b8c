#!/bin/sh
# The real program saving under strace, in a real terminal (tmux): the
# first fsync of the save fails with EIO. The program must show the failure,
# print it on standard error, exit 1 and leave the file as it was; without
# the fault the same keys save the file. Exit 77 (skip) without tmux or
# strace.
# Usage: savebinary_test.sh KESTRUM
set -u
export ASAN_OPTIONS=detect_leaks=0  # LeakSanitizer cannot work under ptrace
kestrum=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
command -v tmux >/dev/null || { echo "tmux is not installed"; exit 77; }
command -v strace >/dev/null || { echo "strace is not installed"; exit 77; }
dir=$(mktemp -d /tmp/kestrum-savebin-XXXXXX)
sock=kestrum-savebin-$$
trap 'tmux -L $sock kill-server 2>/dev/null; rm -rf "$dir"' EXIT
old='My notes
*Length
m 1
*Mass
kg 1
'
printf '%s' "$old" >"$dir/convert.cfg"

# Polls the pane until it shows $1 (about 10 s at most).
waitfor() {
  i=0
  while ! tmux -L $sock capture-pane -p -t main 2>/dev/null | grep -q "$1"; do
    i=$((i + 1))
    [ $i -gt 200 ] && { echo "never showed: $1"; tmux -L $sock capture-pane -p -t main; exit 1; }
    sleep 0.05
  done
}

# Runs the program with the given strace options, clears base 0 in the
# grid, and answers the save question with Enter.
session() {
  rm -f "$dir/status"
  printf 'set -sg escape-time 10\n' >"$dir/tmux.conf"
  tmux -L $sock -f "$dir/tmux.conf" new-session -d -s main -x 80 -y 25 \
    "cd $dir && strace -qq -o /dev/null $1 $kestrum convert.cfg 2>err; echo \$? >status; sleep 60"
  waitfor "Press any key"
  tmux -L $sock send-keys -t main Space
  waitfor "Length"
  tmux -L $sock send-keys -t main Tab
  sleep 0.2
  tmux -L $sock send-keys -t main DC
  sleep 0.2
  tmux -L $sock send-keys -t main Escape
  waitfor "Would you like to save"
  tmux -L $sock send-keys -t main Enter
  i=0
  while [ ! -s "$dir/status" ]; do
    i=$((i + 1))
    [ $i -gt 200 ] && { echo "the program did not end"; tmux -L $sock capture-pane -p -t main; exit 1; }
    sleep 0.05
  done
  tmux -L $sock kill-server 2>/dev/null
}

fail=0
session "-e inject=fsync:error=EIO:when=1"
status=$(cat "$dir/status")
want="***Could not write file:  convert.cfg.*** (Input/output error)"
[ "$status" = 1 ] || { echo "exit status $status after a failed save, not 1"; fail=1; }
grep -qF "$want" "$dir/err" || { echo "standard error lacks: $want"; cat "$dir/err"; fail=1; }
[ "$(cat "$dir/convert.cfg")" = "$(printf '%s' "$old")" ] || { echo "the file changed"; fail=1; }
[ "$(ls -A "$dir" | grep -v '^convert.cfg$\|^err$\|^status$\|^tmux.conf$')" = "" ] || { echo "left: $(ls -A "$dir")"; fail=1; }

session ""
status=$(cat "$dir/status")
[ "$status" = 0 ] || { echo "exit status $status after a save, not 0"; fail=1; }
head -c 9 "$dir/convert.cfg" | grep -q '^My notes' || { echo "the notes are gone"; fail=1; }
grep -q "Length" "$dir/convert.cfg" && { echo "base 0 was not cleared in the saved file"; fail=1; }
grep -q "Mass" "$dir/convert.cfg" || { echo "Mass is not in the saved file"; fail=1; }
[ $fail = 0 ] && echo "the program reported the failed save, kept the file, then saved it"
exit $fail
