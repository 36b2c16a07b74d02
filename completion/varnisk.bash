# bash completion for varnisk                                  -*- shell-script -*-
#
# The operations, their aliases and the encodings come from `varnisk list`,
# the options from `varnisk --help`, when a word is completed, so that a newer
# program brings its own. An operation's name holds "-->", which the shell
# would read as a redirection: names are offered quoted, and inside quotes
# when the word starts with one.

# Prints the operation names and their aliases, one a line, from `varnisk
# list` (NAME<TAB>ALIAS lines; any other line is passed over).
_varnisk_operations()
{
    local program=$1 name alias
    while IFS=$'\t' read -r name alias _; do
        [[ -n $name && -n $alias ]] || continue
        printf '%s\n%s\n' "$alias" "$name"
    done < <("$program" list 2>/dev/null)
}

# Prints the encodings `varnisk list` names (lines whose first field is no
# operation), or those the text forms write when it names none.
_varnisk_encodings()
{
    local program=$1 name found=false
    while IFS=$'\t' read -r name _; do
        [[ -n $name && $name != *-\>* && $name != *' '* ]] || continue
        printf '%s\n' "$name"
        found=true
    done < <("$program" list 2>/dev/null)
    $found || printf '%s\n' UTF-8 GBK
}

# Prints the options `varnisk --help` names.
_varnisk_options()
{
    "$1" --help 2>/dev/null | grep -oE '(^|[ ,])--?[a-zA-Z][a-zA-Z-]*' | sed 's/^[ ,]//' |
        sort -u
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
            mapfile -t COMPREPLY < <(compgen -W 'numbers marks plain' -- "$cur")
            return
            ;;
        -t | --to | -f | --from)
            mapfile -t COMPREPLY < <(compgen -W "$(_varnisk_encodings "$program")" -- "$cur")
            return
            ;;
        --separator)
            return
            ;;
    esac
    $split && return

    # Where the command stands: the first word that is not an option is the
    # command, the second, after convert, the operation.
    local i command= operation= skip=false
    for ((i = 1; i < cword; i++)); do
        if $skip; then
            skip=false
            continue
        fi
        case ${words[i]} in
            -o | --output | --out-dir | -r | --recursive | -j | --jobs | --conf | --pinyin | \
                --separator | -t | --to | -f | --from)
                skip=true
                ;;
            -*) ;;
            *)
                if [[ -z $command ]]; then
                    command=${words[i]}
                elif [[ -z $operation ]]; then
                    operation=${words[i]}
                fi
                ;;
        esac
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
