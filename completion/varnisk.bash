# bash completion for varnisk                                  -*- shell-script -*-
#
# The operations, their aliases and the encodings come from `varnisk list`,
# the options from `varnisk --help`, when a word is completed, so that a newer
# program brings its own. An operation's name holds "-->", which the shell
# would read as a redirection: names are offered quoted, and inside quotes
# when the word starts with one.

# `varnisk list` prints the operations (NAME<TAB>ALIAS), then the encodings
# (NAME<TAB>ALIASES<TAB>DESCRIPTION), each under a heading line without a tab.

# Prints the operation names and their aliases, one a line.
_varnisk_operations()
{
    local line section=operations name alias
    while IFS= read -r line; do
        if [[ $line != *$'\t'* ]]; then
            [[ $line == Encodings* ]] && section=encodings
            [[ $line == Operations* ]] && section=operations
            continue
        fi
        [[ $section == operations ]] || continue
        name=${line%%$'\t'*}
        alias=${line#*$'\t'}
        printf '%s\n' "${alias%%$'\t'*}" "$name"
    done < <("$1" list 2>/dev/null)
}

# Prints the encodings' names and aliases, one a line; "auto" too with -f.
_varnisk_encodings()
{
    local line section=operations name found=false
    local -a aliases
    while IFS= read -r line; do
        if [[ $line != *$'\t'* ]]; then
            [[ $line == Encodings* ]] && section=encodings
            [[ $line == Operations* ]] && section=operations
            continue
        fi
        [[ $section == encodings ]] || continue
        # Fields split by hand: an encoding without aliases has two tabs in
        # a row, which read would take for one.
        name=${line%%$'\t'*}
        aliases=${line#*$'\t'}
        read -r -a aliases <<<"${aliases%%$'\t'*}"
        printf '%s\n' "$name" "${aliases[@]}"
        found=true
    done < <("$1" list 2>/dev/null)
    # A program that names no encodings writes the text forms in these.
    $found || printf '%s\n' UTF-8 GBK
    [[ ${2-} == auto ]] && printf '%s\n' auto
}

# Prints the options `varnisk --help` names.
_varnisk_options()
{
    "$1" --help 2>/dev/null | grep -oE '(^|[ ,])--?[a-zA-Z][a-zA-Z-]*' | sed 's/^[ ,]//' |
        sort -u
}

# Prints the options that take a value, which --help shows followed by the
# value's name in capitals ("-o, --output FILE").
_varnisk_value_options()
{
    "$1" --help 2>/dev/null | grep -oE -- '(-[a-zA-Z], )?--[a-z][a-z-]* [A-Z]+' |
        grep -oE -- '--?[a-zA-Z][a-z-]*' | sort -u
}

# Sets COMPREPLY to the words of $2.. that start with $1, quoting each as the
# shell needs it unless the word being completed is already inside quotes.
_varnisk_reply()
{
    local cur=$1 quote= word
    shift
    case $cur in
        \'* | \"*)
            quote=${cur:0:1}
            cur=${cur:1}
            ;;
        *)
            # What the user escaped, the match compares unescaped.
            cur=${cur//\\/}
            ;;
    esac
    COMPREPLY=()
    for word in "$@"; do
        [[ $word == "$cur"* ]] || continue
        if [[ -n $quote ]]; then
            COMPREPLY+=("$word")
        else
            COMPREPLY+=("$(printf '%q' "$word")")
        fi
    done
}

_varnisk()
{
    local cur prev words cword split=false
    if declare -F _init_completion >/dev/null; then
        # '>' stays inside a word: it belongs to the operation names.
        _init_completion -s -n '>' || return
    else
        cur=${COMP_WORDS[COMP_CWORD]}
        prev=${COMP_WORDS[COMP_CWORD - 1]}
        words=("${COMP_WORDS[@]}")
        cword=$COMP_CWORD
    fi
    local program=${words[0]}

    # The values options take.
    case $prev in
        -o | --output)
            _varnisk_files
            return
            ;;
        --out-dir | -r | --recursive | --conf)
            _varnisk_files -d
            return
            ;;
        -j | --jobs)
            local processors
            processors=$(nproc 2>/dev/null || echo 1)
            mapfile -t COMPREPLY < <(compgen -W "$(seq 1 "$processors")" -- "$cur")
            return
            ;;
        --pinyin)
            mapfile -t COMPREPLY < <(compgen -W 'numbers marks plain first zhuyin' -- "$cur")
            return
            ;;
        -t | --to)
            mapfile -t COMPREPLY < <(compgen -W "$(_varnisk_encodings "$program")" -- "$cur")
            return
            ;;
        -f | --from)
            mapfile -t COMPREPLY < <(compgen -W "$(_varnisk_encodings "$program" auto)" -- "$cur")
            return
            ;;
        --separator | --name-column)
            return
            ;;
    esac
    $split && return

    # Where the command stands: the first word that is not an option is the
    # command, the second, after convert, the operation, unless -f names the
    # input's encoding (then the second is an input, or one of the operations
    # that take -f).
    local i word command= operation= skip=false pair=false
    local value_options=" $(_varnisk_value_options "$program" | paste -sd ' ') = "
    for ((i = 1; i < ${#words[@]}; i++)); do
        [[ ${words[i]} == -f || ${words[i]} == --from || ${words[i]} == --from=* ]] && pair=true
    done
    for ((i = 1; i < cword; i++)); do
        word=${words[i]}
        if $skip; then
            # An option's value may follow an = that the shell split off.
            [[ $word == = ]] || skip=false
            continue
        fi
        if [[ $value_options == *" $word "* ]]; then
            skip=true
        elif [[ $word != -* ]]; then
            if [[ -z $command ]]; then
                command=$word
            elif [[ -z $operation ]]; then
                operation=$word
            fi
        fi
    done

    if [[ $cur == -* ]]; then
        if [[ -n $command && $command != convert ]]; then
            return
        elif [[ -z $command ]]; then
            mapfile -t COMPREPLY < <(compgen -W '--help --version' -- "$cur")
        else
            mapfile -t COMPREPLY < <(compgen -W "$(_varnisk_options "$program")" -- "$cur")
        fi
        return
    fi

    if [[ -z $command ]]; then
        mapfile -t COMPREPLY < <(compgen -W 'convert list' -- "$cur")
        return
    fi
    [[ $command == convert ]] || return

    if [[ -z $operation ]] && $pair; then
        # An input, or an operation that reads the encoding -f names.
        _varnisk_files
        local reading
        for reading in gb2pinyin gb2components; do
            [[ $reading == "$cur"* ]] && COMPREPLY+=("$reading")
        done
        return
    fi
    if [[ -z $operation ]]; then
        local -a names
        mapfile -t names < <(_varnisk_operations "$program")
        _varnisk_reply "$cur" "${names[@]}"
        return
    fi
    _varnisk_files
}

# Files, or folders with -d, through bash-completion when it is there.
_varnisk_files()
{
    if declare -F _filedir >/dev/null; then
        _filedir "$@"
    elif [[ ${1-} == -d ]]; then
        mapfile -t COMPREPLY < <(compgen -d -- "$cur")
    else
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    fi
}

complete -F _varnisk varnisk
