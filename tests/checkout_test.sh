#!/bin/sh
# The README's first command as a newcomer runs it: the build's kestrum
# started from the root of the source tree, in a real terminal (tmux), with
# an empty home. It shows the repository's table, and a save goes to the
# person's own table: the tracked convert.cfg keeps its bytes and git sees
# no change to it. Exits 77 (skip) without tmux.
# Usage: checkout_test.sh BUILD_DIR SOURCE_DIR
set -u
build=$(cd "$1" && pwd) src=$(cd "$2" && pwd)
command -v tmux >/dev/null || { echo "tmux is not installed"; exit 77; }
work=$(mktemp -d /tmp/kestrum-checkout-XXXXXX)
sock=kestrum-checkout-$$
trap 'tmux -L $sock kill-server 2>/dev/null; rm -rf "$work"' EXIT
fail() { echo "checkout test: $*" >&2; tmux -L $sock capture-pane -p -t main 2>/dev/null >&2; exit 1; }

. "$(dirname "$0")/tmuxpane.sh"
keys() { tmux -L $sock send-keys -t main "$@"; }

cp "$src/convert.cfg" "$work/before"
gitstate() { git -C "$src" status --porcelain -- convert.cfg 2>/dev/null; }
before=$(gitstate)
mkdir "$work/home"
printf 'set -sg escape-time 10\n' >"$work/tmux.conf"
tmux -L $sock -f "$work/tmux.conf" new-session -d -s main -x 80 -y 25 \
  "cd '$src' && env -i HOME='$work/home' TERM=tmux-256color LANG=C.UTF-8 PATH=/usr/bin:/bin '$build/kestrum'; echo \$? >'$work/status'; sleep 60"
waitfor "Press any key"
keys Space
waitfor "Quantity:"
screen | grep -q "^│  metre " || fail "the repository's table is not shown"
# Clear the first base unit, then save.
keys Tab
sleep 0.2
keys DC
sleep 0.2
keys Escape
waitfor "Would you like to save"
keys Enter
waitstatus "$work/status"
[ "$(cat "$work/status")" = 0 ] || fail "exit status $(cat "$work/status")"

cmp -s "$work/before" "$src/convert.cfg" || fail "the save rewrote the repository's convert.cfg"
[ "$(gitstate)" = "$before" ] || fail "git status shows: $(gitstate)"
own=$work/home/.config/kestrum/convert.cfg
[ -f "$own" ] || fail "the save did not go to $own"
grep -aq '^\*metre' "$own" && fail "the save in $own kept the cleared base unit"
grep -aq '^\*kilometre' "$own" || fail "the save in $own lost the other base units"
echo "the checkout stayed clean; the save went to the person's own table"
