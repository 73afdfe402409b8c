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
# The words as readline hands them over: "=" is one of its word breaks, so
# --file=NAME comes as three words, --file, = and NAME.
ask() {
    COMP_WORDS=(kestrum)
    local w
    for w in "$@"; do
        if [[ $w == --*=* ]]; then
            COMP_WORDS+=("${w%%=*}" = "${w#*=}")
        else
            COMP_WORDS+=("$w")
        fi
    done
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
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
expect "-c " -c
expect "--names " --na
expect "--digits " --di
expect "1 10 11 12 13 14 15 16 17 " --convert 1 metre foot -d 1
expect "--file " --fi
expect "convert.cfg " --file conv
expect "kilometer kilometer/hour kilometer/liter kilometer\\ per\\ hour kilometers\\ per\\ hour kilometers\\ per\\ liter kilometre kilometre/hour kilometre/litre kilometre\\ per\\ hour kilometres\\ per\\ hour kilometres\\ per\\ litre " --convert 1 kilom
# The scales' names, from their own table, beside the table's.
expect "degree degree\\ Celsius degree\\ Fahrenheit degree\\ Rankine degree\\ centigrade degrees\\ Celsius degrees\\ Fahrenheit degrees\\ Rankine degrees\\ centigrade " --convert 100 degree
expect "nautical\\ mile " --convert 1 naut
expect "nautical\\ mile " -c 1 naut
expect "inch inch\\ of\\ mercury " --convert 1 metre inc
expect "" --convert 1 metre foot x
expect "millibar milliliter millilitre millimeter millimetre milliradian millisecond " --convert 1 US teaspoon milli
tab=$(mktemp)
printf "*Alpha\nAlphorn 2\n" > "$tab"
expect "Alpha Alphorn " -f "$tab" --convert 1 Al
expect "Alpha Alphorn " --file="$tab" --convert 1 Al
expect "5 " --digits=5
# Names are data: a glob is not expanded, a command substitution never
# runs, blanks do not split a name, and what is typed is no pattern.
ran=$(mktemp -u)
printf "*/*\n/e?? 2\n/u?? 3\n\$(touch %s) 4\n*two words\n" "$ran" > "$tab"
expect "/\\* /e\\?\\? /u\\?\\? " -f "$tab" --convert 1 /
expect "" -f "$tab" --convert 1 "/e*"
expect "" -f "$tab" --convert 1 "/[eu]"
got=$(ask -f "$tab" --convert 1 "\$")
case $got in "\\\$\\(touch\\ "*) ;; *) echo "command name offered as [$got]"; fail=1 ;; esac
expect "two\\ words " -f "$tab" --convert 1 tw
# The aliases of the table, from the alias files, as well.
own=$(mktemp -d)
mkdir "$own/kestrum"
printf "zz ft = foot\nzzq = parsec\n" > "$own/kestrum/aliases"
XDG_CONFIG_HOME=$own expect "zz\\ ft " --convert 1 metre zz
rm -rf "$own"
[ -e "$ran" ] && { echo "a unit name ran as a command"; rm -f "$ran"; fail=1; }
rm -f "$tab"
exit $fail
' sh "$2" "$3"
