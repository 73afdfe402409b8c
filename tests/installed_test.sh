#!/bin/sh
# The installed program as a new user meets it, in a real terminal (tmux):
# installed into a fresh prefix and started with an empty home, it shows the
# installed table; a save lands in ~/.config/kestrum/convert.cfg (folder
# mode 0700) with the installed preamble, and the installed table stays as
# it was; the next start reads the person's file; XDG_CONFIG_HOME is
# honoured; ./convert.cfg and a named file win over both; a pipe shows its
# table and a directory or /dev/zero an empty one at once; without HOME a
# save is refused, its table kept in $TMPDIR. Exits 77 (skip)
# without tmux. The first screen is left in $KESTRUM_SCREEN when that is set.
# Usage: installed_test.sh CMAKE BUILD_DIR SOURCE_DIR
set -u
cmake=$1 build=$2 src=$(cd "$3" && pwd)
command -v tmux >/dev/null || { echo "tmux is not installed"; exit 77; }
work=$(mktemp -d /tmp/kestrum-installed-XXXXXX)
# A socket of its own for every run, so that a server still going away
# never meets the next one.
runs=0
sock=kestrum-installed-$$-0
trap 'tmux -L $sock kill-server 2>/dev/null; rm -rf "$work"' EXIT
fail() { echo "installed test: $*" >&2; tmux -L $sock capture-pane -p -t main 2>/dev/null >&2; exit 1; }

prefix=$work/prefix
"$cmake" --install "$build" --prefix "$prefix" >/dev/null || fail "install failed"
kestrum=$prefix/bin/kestrum
shipped=$prefix/share/kestrum/convert.cfg
printf 'set -sg escape-time 10\n' >"$work/tmux.conf"

. "$(dirname "$0")/tmuxpane.sh"

# Starts "$2" (a shell command line) in folder $1 with an empty environment
# but for HOME, TERM and what $3 adds, and waits for the main screen.
start() {
  rm -f "$work/status"
  runs=$((runs + 1))
  sock=kestrum-installed-$$-$runs
  tmux -L $sock -f "$work/tmux.conf" new-session -d -s main -x 80 -y 25 \
    "cd '$1' && env -i HOME='$work/home' TERM=tmux-256color LANG=C.UTF-8 PATH=/usr/bin:/bin $3 sh -c '$2'; echo \$? >'$work/status'; sleep 60"
  waitfor "Press any key"
  [ -n "${KESTRUM_SCREEN:-}" ] && [ ! -e "$KESTRUM_SCREEN" ] && screen >"$KESTRUM_SCREEN"
  tmux -L $sock send-keys -t main Space
  waitfor "Quantity:"
}

# Clears the first base unit and saves; waits for the program to end.
clearandsave() {
  tmux -L $sock send-keys -t main Tab
  sleep 0.2
  tmux -L $sock send-keys -t main DC
  sleep 0.2
  tmux -L $sock send-keys -t main Escape
  waitfor "Would you like to save"
  tmux -L $sock send-keys -t main Enter
  stop
}

stop() {
  waitstatus "$work/status"
  tmux -L $sock kill-server 2>/dev/null
}

# Ends a run without a change.
quit() {
  tmux -L $sock send-keys -t main Escape
  stop
}

mkdir "$work/home" "$work/empty"
own=$work/home/.config/kestrum/convert.cfg

# A new user: the installed table shows, a save goes to the person's own file.
start "$work/empty" "$kestrum" ""
screen | grep -q "metre .*square metre .*kilogram" || fail "the installed table does not show"
clearandsave
[ "$(cat "$work/status")" = 0 ] || fail "the save exited $(cat "$work/status")"
[ -f "$own" ] || fail "no $own after the save"
[ "$(stat -c %a "$work/home/.config/kestrum")" = 700 ] || fail "the folder's mode is not 0700"
cmp -s "$src/convert.cfg" "$shipped" || fail "the installed table changed"
[ -z "$(ls -A "$work/empty")" ] || fail "the save left files in the current folder: $(ls -A "$work/empty")"
star=$(grep -a -b -o -m 1 '\*' "$shipped" | head -1 | cut -d: -f1)
head -c $((star + 1)) "$shipped" >"$work/preamble"
head -c $((star + 1)) "$own" | cmp -s - "$work/preamble" || fail "the installed preamble was not carried over"

# The next start reads the person's file, whose first base unit is cleared.
start "$work/empty" "$kestrum" ""
screen | grep -q "^│  *square metre" || fail "the person's own table does not show"
quit

# XDG_CONFIG_HOME is honoured: without a table there, the installed one.
mkdir "$work/xdg"
start "$work/empty" "$kestrum" "XDG_CONFIG_HOME='$work/xdg'"
screen | grep -q "^│  metre" || fail "with an empty XDG_CONFIG_HOME the installed table does not show"
clearandsave
[ -f "$work/xdg/kestrum/convert.cfg" ] || fail "the save did not go to XDG_CONFIG_HOME"

# ./convert.cfg and a named file win over the person's own.
printf '*Here\nm 1\n' >"$work/empty/convert.cfg"
start "$work/empty" "$kestrum" ""
screen | grep -q "^│  Here" || fail "./convert.cfg does not win"
quit
printf '*Named\nm 1\n' >"$work/named.cfg"
start "$work/empty" "$kestrum $work/named.cfg" ""
screen | grep -q "^│  Named" || fail "the named file does not win"
quit
rm "$work/empty/convert.cfg"

# A pipe shows its table (bash for the process substitution); a directory
# and /dev/zero give an empty table at once.
if command -v bash >/dev/null; then
  start "$work/empty" "bash -c \"$kestrum <(cat $src/convert.cfg)\"" ""
  screen | grep -q "^│  metre" || fail "a pipe does not show its table"
  quit
fi
for f in "$work" /dev/zero; do
  start "$work/empty" "$kestrum $f" ""
  screen | grep -q "metre" && fail "$f does not give an empty table"
  quit
done
# Without HOME (empty here, no XDG folders) there is no own table: the save
# is refused with a message that says why, nothing is written in the
# current folder, and the table goes to $TMPDIR.
mkdir "$work/tmp"
start "$work/empty" "$kestrum 2>$work/err" "HOME= TMPDIR=$work/tmp"
screen | grep -q "^│  metre" || fail "without HOME the installed table does not show"
clearandsave
[ "$(cat "$work/status")" = 1 ] || fail "without HOME the save exited $(cat "$work/status")"
grep -q "HOME is needed to keep your own table" "$work/err" || fail "without HOME the message is: $(cat "$work/err")"
grep -q "kept in $work/tmp/convert.cfg.rescue-" "$work/err" || fail "without HOME the rescue is not in TMPDIR: $(cat "$work/err")"
ls "$work/tmp"/convert.cfg.rescue-* >/dev/null 2>&1 || fail "no rescue file in TMPDIR"
[ -z "$(ls -A "$work/empty")" ] || fail "without HOME the save left files in the current folder: $(ls -A "$work/empty")"
cmp -s "$src/convert.cfg" "$shipped" || fail "without HOME the installed table changed"
echo "the installed program reads and saves the right table"
