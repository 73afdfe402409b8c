#compdef kestrum
# zsh completion for kestrum: options, files after the options that take
# one, and the unit names and aliases of the chosen table after
# "--convert QTY" (or "-c QTY"). The names are data: compadd quotes them as it inserts
# them, and nothing here globs or evaluates one.

_kestrum() {
    local -a file names
    local i convert=0

    case $words[CURRENT-1] in
    -f | --file | --check)
        _files
        return
        ;;
    -d | --digits)
        compadd -- {1..17}
        return
        ;;
    esac

    # The table the names come from: the one -f or --file names, if any,
    # also after the word being completed.
    for ((i = 2; i <= $#words; i++)); do
        ((i == CURRENT)) && continue
        case $words[i] in
        -f | --file) file=(--file "${(Q)words[i+1]}") ;;
        --file=*) file=("${(Q)words[i]}") ;;
        --convert | -c) ((i < CURRENT && convert == 0)) && convert=$i ;;
        esac
    done

    # Unit names stand after --convert QTY: the words of FROM, then of TO.
    if ((convert && CURRENT > convert + 1)) &&
        [[ $PREFIX != -* && $words[convert+1] != - ]]; then
        names=("${(@f)$(kestrum --names "${file[@]}" 2>/dev/null)}")
        compadd -a names
        return
    fi

    if [[ $PREFIX == -* ]]; then
        compadd -- --convert -c --list --names --check --file -f --digits -d --help -h --version
        return
    fi
    ((convert == 0)) && _files
}

_kestrum "$@"
