#!/bin/sh
# The bash completion as bash loads it: registered for kestrum, options,
# files after --file, and unit names after --convert QTY from the table the
# command line names. $1: the directory of the built kestrum; $2: the
# completion file; $3: the source root.
command -v bash >/dev/null || exit 77
PATH="$1:$PATH" exec bash --norc --noprofile -c '
. "$1"
root=$2
fail=0
complete -p kestrum | grep -q -- "-F _kestrum kestrum" || { echo "not registered"; fail=1; }

# ask WORD... : completes the last word of "kestrum WORD..."
ask() {
    COMP_WORDS=(kestrum "$@")
    COMP_CWORD=$#
    COMPREPLY=()
    _kestrum
    [ ${#COMPREPLY[@]} -gt 0 ] && printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " "
}
expect() {
    want=$1; shift
    got=$(ask "$@")
    if [ "$got" != "$want" ]; then
        echo "kestrum $*: got [$got], want [$want]"
        fail=1
    fi
}
cd "$root"
expect "--check --convert " --c
expect "--file " --fi
expect "convert.cfg " --file conv
expect "kilometre kilometre/hour " --convert 1 kilom
expect "nautical\\ mile " --convert 1 naut
expect "inch inch\\ of\\ mercury " --convert 1 metre inc
expect "" --convert 1 metre foot x
tab=$(mktemp)
printf "*Alpha\nAlphorn 2\n" > "$tab"
expect "Alpha Alphorn " -f "$tab" --convert 1 Al
expect "Alpha Alphorn " --file="$tab" --convert 1 Al
rm -f "$tab"
exit $fail
' sh "$2" "$3"
