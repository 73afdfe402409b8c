# bash completion for kestrum: options, files after the options that take
# one, and the unit names of the chosen table after "--convert QTY" (or
# "-c QTY").
# Unit names are data: read a line each, never split on blanks, globbed or
# evaluated, and quoted for the command line before they are offered.

_kestrum()
{
    local cur prev
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    # readline breaks words at "=": --file=NAME comes as --file, = and NAME.
    [[ $prev == = ]] && ((COMP_CWORD > 1)) && prev=${COMP_WORDS[COMP_CWORD - 2]}

    case $prev in
    -f | --file | --check)
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
        return
        ;;
    -d | --digits)
        mapfile -t COMPREPLY < <(compgen -W '1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17' -- "$cur")
        return
        ;;
    esac

    # The table --names reads: the one named by -f or --file, if any, also
    # after the word being completed.
    local i file=() convert=-1
    for ((i = 1; i < ${#COMP_WORDS[@]}; i++)); do
        ((i == COMP_CWORD)) && continue
        case ${COMP_WORDS[i]} in
        -f | --file)
            if [[ ${COMP_WORDS[i + 1]} == = ]]; then
                file=(--file "${COMP_WORDS[i + 2]}")
            else
                file=(--file "${COMP_WORDS[i + 1]}")
            fi
            ;;
        --file=*) file=("${COMP_WORDS[i]}") ;;
        --convert | -c) ((i < COMP_CWORD && convert < 0)) && convert=$i ;;
        esac
    done

    # Unit names stand after --convert QTY: the words of FROM, then of TO.
    if ((convert > 0 && COMP_CWORD > convert + 1)) &&
        [[ $cur != -* && ${COMP_WORDS[convert + 1]} != - ]]; then
        local name quoted names=()
        mapfile -t names < <(kestrum --names "${file[@]}" 2>/dev/null)
        COMPREPLY=()
        for name in "${names[@]}"; do
            # A plain prefix test: the quoted "$cur" is never a pattern.
            # printf -v quotes without a subshell for each of the names.
            [[ ${name:0:${#cur}} == "$cur" ]] || continue
            printf -v quoted '%q' "$name"
            COMPREPLY+=("$quoted")
        done
        return
    fi

    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W '--convert -c --list --names --check --file -f --digits -d --help -h --version' -- "$cur")
        return
    fi
    ((convert < 0)) && mapfile -t COMPREPLY < <(compgen -f -- "$cur")
}
complete -F _kestrum kestrum
