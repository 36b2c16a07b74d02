#!/usr/bin/env bash
# Drives varnisk's bash completion as bash does on Tab: the words of the line
# in COMP_WORDS, the word under the cursor in COMP_CWORD, then the function,
# whose COMPREPLY is compared with what a user should be offered. Each case
# runs with bash-completion's helpers loaded, as installed, and without them.
#
# completion_test.sh PROGRAM COMPLETION_SCRIPT
set -uo pipefail
program=$(realpath "$1")
script=$(realpath "$2")

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/folder-a" "$scratch/folder-b"
touch "$scratch/file-c.txt"
cd "$scratch" || exit 1

processors=$(nproc)
# The operations and aliases that `varnisk list` prints and that start with
# a prefix, sorted: what the program offers is what the completion offers.
listed() { # listed COLUMN PREFIX
    "$program" list | awk -F '\t' -v c="$1" -v p="$2" '
        !/\t/ { operations = /^Operations/ }
        operations && index($c, p) == 1 { print $c }' |
        LC_ALL=C sort | paste -sd ' '
}
# The encodings' names and aliases that start with a prefix.
encodings() { # encodings PREFIX
    "$program" list | awk -F '\t' -v p="$1" '
        !/\t/ { encodings = /^Encodings/; next }
        encodings { n = split($1 " " $2, names, " "); for (i = 1; i <= n; i++) if (index(names[i], p) == 1) print names[i] }' |
        LC_ALL=C sort -u | paste -sd ' '
}
# expected|word...  (the last word is the one being completed)
cases=(
    "convert list|"
    "--help --version|--"
    "$(listed 2 gb2)|convert|gb2"
    "$(listed 2 utf)|convert|utf"
    "hz2gb|convert|hz"
    "$(listed 1 GB-- | sed 's/>/\\>/g')|convert|GB--"
    'GBK--\>BIG5|convert|GBK--\>B'
    "$(listed 1 GB--)|convert|'GB-->"
    'GB-->字体拆分|convert|"GB-->字'
    "gb2utf8|convert|-j|2|gb2u"
    "--strict|convert|gb2big5|--st"
    "$("$program" --help | grep -oE '(^|[ ,])--?[a-z][a-z-]*' | sed 's/^[ ,]//' | LC_ALL=C sort -u |
        paste -sd ' ')|convert|gb2big5|-"
    "--pinyin|convert|gb2pinyin|--pin"
    "first marks numbers plain zhuyin|convert|gb2pinyin|--pinyin|"
    "$(seq 1 "$processors" | LC_ALL=C sort | paste -sd ' ')|convert|gb2big5|-r|folder-a|--out-dir|out|-j|"
    "$(encodings U)|convert|gb2pinyin|-t|U"
    "$(encodings GB)|convert|-f|GB"
    "auto|convert|-f|au"
    "$(encodings UTF-16)|convert|-f|auto|-t|UTF-16"
    "file-c.txt folder-a folder-b|convert|-f|GBK|-t|UTF-8|f"
    "gb2components gb2pinyin|convert|-f|UTF-8|gb2"
    "file-c.txt|convert|gb2pinyin|-f|UTF-8|-t|GBK|fi"
    "$(encodings U)|convert|gb2pinyin|-f|U"
    "file-c.txt folder-a folder-b|convert|--from|=|GBK|--to|=|UTF-8|f"
    "folder-a folder-b|convert|-f|GBK|-t|UTF-8|-r|"
    "folder-a folder-b|convert|gb2big5|-r|"
    "folder-a folder-b|convert|gb2big5|--out-dir|"
    "file-c.txt folder-a folder-b|convert|gb2big5|f"
    "file-c.txt|convert|gb2big5|-o|fi"
    "|convert|gb2big5|--separator|"
    "|list|--"
    "|nonsense|"
)

run_cases() {
    local passed=0 failed=0 entry expected got
    for entry in "${cases[@]}"; do
        IFS='|' read -r -a fields <<<"$entry|"
        expected=${fields[0]}
        # An entry that ends in '|' completes an empty word.
        COMP_WORDS=("$program" "${fields[@]:1}")
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        COMP_LINE="${COMP_WORDS[*]}"
        COMP_POINT=${#COMP_LINE}
        COMPREPLY=()
        _varnisk
        got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd ' ')
        if [[ $got == "$expected" ]]; then
            passed=$((passed + 1))
        else
            failed=$((failed + 1))
            printf '%s: "%s" gave "%s", not "%s"\n' "$1" "${COMP_LINE#"$program" }" "$got" \
                "$expected"
        fi
    done
    printf '%s: %d passed, %d failed\n' "$1" "$passed" "$failed"
    ((failed == 0))
}

status=0
(
    # bash-completion expects an interactive shell's settings.
    shopt -s extglob progcomp
    source /usr/share/bash-completion/bash_completion || exit 1
    source "$script"
    run_cases "with bash-completion"
) || status=1
(
    source "$script"
    run_cases "alone"
) || status=1
exit $status
