#!/bin/sh
# The zsh or the fish completion as that shell runs it, in a real terminal
# (tmux): options, files after --file, unit names after --convert QTY (or -c
# QTY) from the
# table the command line names, and unit names that look like patterns or
# commands taken as plain names, and the person's own aliases. $1: zsh or fish; $2: the directory of the
# built kestrum; $3: the completion file. Exit 77 (skipped) without the shell
# or tmux.
sh=$1 bin=$2 script=$3
command -v "$sh" >/dev/null && command -v tmux >/dev/null || exit 77

work=$(mktemp -d)
asked=0
sock=
trap '[ -n "$sock" ] && tmux -L "$sock" kill-server 2>/dev/null; rm -rf "$work"' EXIT
cd "$work" || exit 1
printf '*Alpha\nAlphorn 2\n' > small.cfg
# The person's own aliases, where HOME (zsh) and XDG_CONFIG_HOME (fish) put them.
mkdir -p .config/kestrum xdg/kestrum
printf 'Alf = Alpha\n' > .config/kestrum/aliases
cp .config/kestrum/aliases xdg/kestrum/aliases
# Names a shell would glob or run if it took them as code.
printf '*/*\n/e?? 2\n/u?? 3\n$(touch pwned) 4\n`touch pwned2` 5\n' > hostile.cfg

case $sh in
zsh)
    mkdir zfunc
    cp "$script" zfunc/_kestrum
    cat > .zshrc <<ZSHRC
fpath=($work/zfunc \$fpath)
autoload -Uz compinit && compinit -u -d $work/.zcompdump
PS1='ready> '
ZSHRC
    start="env ZDOTDIR=$work zsh -i"
    ;;
fish)
    mkdir -p xdg/fish
    cat > xdg/fish/config.fish <<FISHRC
source $script
set -g fish_autosuggestion_enabled 0
function fish_greeting; end
function fish_prompt; echo -n 'ready> '; end
FISHRC
    start="env XDG_CONFIG_HOME=$work/xdg fish -i"
    ;;
esac

fail=0
screen() { tmux -L "$sock" capture-pane -p -t t; }
# settle: wait until the screen has stayed the same for a moment (at most
# about 20 s on a loaded machine).
settle() {
    last= same=0 n=0
    while [ $n -lt 400 ]; do
        now=$(screen)
        if [ "$now" = "$last" ]; then
            same=$((same + 1))
            [ $same -ge 6 ] && return 0
        else
            same=0 last=$now
        fi
        sleep 0.05
        n=$((n + 1))
    done
}
# ask TEXT TABS: a fresh shell in a fresh pane, TEXT typed after "kestrum ",
# then Tab pressed TABS times; the screen is left in $shown.
ask() {
    # A server of its own for every question: a server that is still going
    # away would refuse the next session on its socket.
    [ -n "$sock" ] && tmux -L "$sock" kill-server 2>/dev/null
    asked=$((asked + 1))
    sock=kst-complete-$sh-$$-$asked
    tmux -L "$sock" -f /dev/null new-session -d -x 160 -y 30 -s t -c "$work" \
        "env PATH=$bin:\$PATH HOME=$work $start"
    n=0
    until screen | grep -q '^ready>'; do
        n=$((n + 1))
        [ $n -gt 400 ] && { echo "$sh: no prompt"; screen; exit 1; }
        sleep 0.05
    done
    tmux -L "$sock" send-keys -t t -l "kestrum $1"
    i=0
    while [ $i -lt "$2" ]; do
        tmux -L "$sock" send-keys -t t Tab
        settle
        i=$((i + 1))
    done
    shown=$(screen)
}
# shows TEXT...: every TEXT stands on the screen, as a fixed string
shows() {
    for want in "$@"; do
        printf '%s\n' "$shown" | grep -qF -- "$want" && continue
        echo "$sh: after [$question] the screen lacks [$want]:"
        printf '%s\n' "$shown"
        fail=1
    done
}
# lacks TEXT...: no TEXT stands on the screen
lacks() {
    for unwanted in "$@"; do
        printf '%s\n' "$shown" | grep -qF -- "$unwanted" || continue
        echo "$sh: after [$question] the screen shows [$unwanted]:"
        printf '%s\n' "$shown"
        fail=1
    done
}

question='--c'; ask "$question" 2
shows --check --convert
question='--file sma'; ask "$question" 1
shows 'kestrum --file small.cfg'
question='-f small.cfg --convert 1 Al'; ask "$question" 2
shows Alf Alpha Alphorn
question='-f small.cfg -c 1 Al'; ask "$question" 2
shows Alf Alpha Alphorn
question='--digits 1'; ask "$question" 2
shows 17
question='--file=small.cfg --convert 1 Alpha Alpho'; ask "$question" 1
shows 'Alpha Alphorn'
question='-f small.cfg --convert 1 Alpha Alphorn sma'; ask "$question" 1
lacks 'Alphorn small.cfg'
# The first Tab inserts the first name, quoted; the list shows them all
# (zsh lists them quoted as well) and no file of the root folder.
question='-f hostile.cfg --convert 1 /'; ask "$question" 2
shows 'convert 1 /\*'
case $sh in
zsh) shows '/e\?\?' '/u\?\?' ;;
*) shows '/e??' '/u??' ;;
esac
lacks usr/ etc/ bin/ tmp/ /usr /etc /bin /tmp
question='-f hostile.cfg --convert 1 '; ask "$question" 2
shows 'convert 1 \$\(touch\ pwned\)' 'touch'
[ -e pwned ] || [ -e pwned2 ] && { echo "$sh: a unit name ran as a command"; fail=1; }
exit $fail
