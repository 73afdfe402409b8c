# bash completion for kestrum: options, files after the options that take
# one, and the unit names of the chosen table after "--convert QTY".

_kestrum()
{
    local cur prev words cword
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}

    case $prev in
    -f | --file | --check)
        COMPREPLY=($(compgen -f -- "$cur"))
        return
        ;;
    esac

    # The table --list reads: the one named by -f or --file, if any, also
    # after the word being completed.
    local i file=() convert=-1
    for ((i = 1; i < ${#COMP_WORDS[@]}; i++)); do
        ((i == COMP_CWORD)) && continue
        case ${COMP_WORDS[i]} in
        -f | --file) file=(--file "${COMP_WORDS[i + 1]}") ;;
        --file=*) file=("${COMP_WORDS[i]}") ;;
        --convert) ((i < COMP_CWORD && convert < 0)) && convert=$i ;;
        esac
    done

    # Unit names stand after --convert QTY: FROM, then TO.
    if ((convert > 0 && COMP_CWORD > convert + 1 && COMP_CWORD <= convert + 3)) &&
        [[ $cur != -* && ${COMP_WORDS[convert + 1]} != - ]]; then
        local IFS=$'\n' name names=()
        for name in $(kestrum --list "${file[@]}" 2>/dev/null | cut -f2 | sort -u); do
            [[ $name == "$cur"* ]] && names+=("$(printf '%q' "$name")")
        done
        COMPREPLY=("${names[@]}")
        return
    fi

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '--convert --list --check --file -f --help -h --version' -- "$cur"))
        return
    fi
    ((convert < 0)) && COMPREPLY=($(compgen -f -- "$cur"))
}
complete -F _kestrum kestrum
