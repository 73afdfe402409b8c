# fish completion for kestrum: options, files after the options that take
# one, and the unit names and aliases of the chosen table after
# "--convert QTY" (or "-c QTY"). The names are data: fish takes each line of --names as
# one candidate and quotes it as it inserts it.

# Succeeds when the word being completed is a word of FROM or TO after
# --convert QTY or -c QTY.
function __kestrum_unit_wanted
    set -l words (commandline -opc)
    set -l convert (contains -i -- --convert $words; or contains -i -- -c $words)
    or return 1
    set -l qty (math $convert + 1)
    set -l at (math (count $words) + 1)
    test $at -gt $qty
    and test "$words[$qty]" != -
    and not string match -q -- '-*' (commandline -ct)
end

# Succeeds after --convert or -c, where no file name stands.
function __kestrum_converting
    set -l words (commandline -opc)
    contains -- --convert $words
    or contains -- -c $words
end

# The unit names and aliases of the table that -f or --file names, if any,
# also after the word being completed.
function __kestrum_names
    set -l words (commandline -op)
    set -l file
    for i in (seq 2 (count $words))
        switch $words[$i]
            case -f --file
                set -q words[(math $i + 1)]
                and set file --file $words[(math $i + 1)]
            case '--file=*'
                set file $words[$i]
        end
    end
    kestrum --names $file 2>/dev/null
end

complete -c kestrum -n __kestrum_unit_wanted -f -a '(__kestrum_names)'
complete -c kestrum -n __kestrum_converting -f
complete -c kestrum -s c -l convert -d 'Convert QTY FROM [TO], or lines from stdin'
complete -c kestrum -l list -d 'Print every unit as BASE, NAME and FACTOR'
complete -c kestrum -l check -d 'Report what in the table disagrees'
complete -c kestrum -l names -d 'Print every unit name and alias'
complete -c kestrum -s f -l file -r -F -d 'Read the table from FILE'
complete -c kestrum -s d -l digits -x -a '(seq 17)' -d 'Give answers with N significant digits'
complete -c kestrum -s h -l help -d 'Show the help and exit'
complete -c kestrum -l version -d 'Show the version and exit'
