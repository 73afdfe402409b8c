# Shell helpers for the tests that run the program in tmux, sourced by them:
# they read the pane "main" of the server on socket name $sock and call the
# sourcing test's fail() when the pane never shows what is awaited.

screen() { tmux -L $sock capture-pane -p -t main 2>/dev/null; }

# Polls the pane until it shows $1 (about 20 s at most, for a loaded machine).
waitfor() {
  i=0
  while ! screen | grep -q -- "$1"; do
    i=$((i + 1))
    [ $i -gt 400 ] && fail "never showed: $1"
    sleep 0.05
  done
}

# Polls until the file $1, where the pane's command line writes the
# program's exit status, is written.
waitstatus() {
  i=0
  while [ ! -s "$1" ]; do
    i=$((i + 1))
    [ $i -gt 400 ] && fail "the program did not end"
    sleep 0.05
  done
}
