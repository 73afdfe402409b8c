#!/bin/sh
# The README's first command as a newcomer runs it: the build's kestrum
# started from the root of the source tree, in a real terminal (tmux), with
# an empty home, twice. The first shows the repository's table, and a save
# goes to the person's own table: the tracked convert.cfg keeps its bytes and
# git sees no change to it. The second shows that save's edit and saves
# again into the same file, without a word of conflict. Exits 77 (skip)
# without tmux.
# Usage: checkout_test.sh BUILD_DIR SOURCE_DIR
set -u
build=$(cd "$1" && pwd) src=$(cd "$2" && pwd)
command -v tmux >/dev/null || { echo "tmux is not installed"; exit 77; }
work=$(mktemp -d /tmp/kestrum-checkout-XXXXXX)
# A tmux server for each run: a new one could reach a server that is still
# going away.
sock=kestrum-checkout-$$-1
trap 'for s in 1 2; do tmux -L kestrum-checkout-$$-$s kill-server 2>/dev/null; done; rm -rf "$work"' EXIT
fail() { echo "checkout test: $*" >&2; tmux -L $sock capture-pane -p -t main 2>/dev/null >&2; exit 1; }

. "$(dirname "$0")/tmuxpane.sh"
keys() { tmux -L $sock send-keys -t main "$@"; }

cp "$src/convert.cfg" "$work/before"
gitstate() { git -C "$src" status --porcelain -- convert.cfg 2>/dev/null; }
before=$(gitstate)
mkdir "$work/home"
printf 'set -sg escape-time 10\n' >"$work/tmux.conf"
own=$work/home/.config/kestrum/convert.cfg
# One run of the README's command from the repository root: the intro, the
# main screen (whose first base unit the caller checks), then the base unit
# $3 rows down cleared and the change saved; standard error in $work/err.
run() {
  rm -f "$work/status"
  sock=kestrum-checkout-$$-$2
  tmux -L $sock -f "$work/tmux.conf" new-session -d -s main -x 80 -y 25 \
    "cd '$src' && env -i HOME='$work/home' TERM=tmux-256color LANG=C.UTF-8 PATH=/usr/bin:/bin '$build/kestrum' 2>'$work/err'; echo \$? >'$work/status'; sleep 60"
  waitfor "Press any key"
  keys Space
  waitfor "Quantity:"
  screen | grep -q "^│  $1" || fail "run $2: the first base unit is not '$1'"
  keys Tab
  sleep 0.2
  [ "$3" = 0 ] || { keys Down; sleep 0.2; }
  keys DC
  sleep 0.2
  keys Escape
  waitfor "Would you like to save"
  keys Enter
  waitstatus "$work/status"
  [ "$(cat "$work/status")" = 0 ] || fail "run $2: exit status $(cat "$work/status"): $(cat "$work/err")"
  grep -q "changed by another program\|not overwritten\|kept in" "$work/err" &&
    fail "run $2: the save speaks of a conflict: $(cat "$work/err")"
  cmp -s "$work/before" "$src/convert.cfg" || fail "run $2: the save rewrote the repository's convert.cfg"
  [ "$(gitstate)" = "$before" ] || fail "run $2: git status shows: $(gitstate)"
  [ -f "$own" ] || fail "run $2: the save did not go to $own"
}

# The repository's table at the first start; the first save's edit (metre
# cleared) at the second, which clears kilometre below it and saves into
# the same file.
run 'metre ' 1 0
grep -aq '^\*metre' "$own" && fail "the save in $own kept the cleared base unit"
grep -aq '^\*kilometre' "$own" || fail "the save in $own lost the other base units"
run '                   square' 2 1
grep -aqP '^\*kilometre\x00' "$own" && fail "the second save in $own kept the base unit it cleared"
grep -aq '^\*inch' "$own" || fail "the second save in $own lost the other base units"
ls "$work/home/.config/kestrum" | grep -q rescue && fail "a rescue file was written"
echo "the checkout stayed clean; both saves went to the person's own table, the second over the first"
