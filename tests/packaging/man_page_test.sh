#!/usr/bin/env bash
# Renders a man page as a user's `man` does and checks it: no warnings from
# the formatter, the sections a reader looks for, every option the program's
# --help names, and with --operations every operation, alias and encoding
# that `PROGRAM list` prints.
#
# man_page_test.sh PAGE PROGRAM [--operations] SECTION...
set -uo pipefail
page=$1
program=$2
shift 2
operations=false
if [[ ${1-} == --operations ]]; then
    operations=true
    shift
fi

checks_name=$(basename "$page")
source "$(dirname "$(realpath "$0")")/checks.sh"

# man-db's sandbox is refused in some containers; it guards nothing here.
export MAN_DISABLE_SECCOMP=1 MANWIDTH=100 LC_ALL=C.UTF-8
man --warnings -l "$page" >"$scratch/text" 2>"$scratch/warnings"
check "man failed or warned: $(head -c 500 "$scratch/warnings")" \
    test $? -eq 0 -a ! -s "$scratch/warnings"
check "renders to almost nothing" test "$(wc -l <"$scratch/text")" -gt 40

# scdoc takes a bare _ for the edge of italics, so a stray one in the text is
# markup gone wrong ("_INPUT_s" gives "INPUT_s" and a run of italics): the
# page holds only the underscores its source escapes.
source_page=${page%.gz}.scd
if [[ -f $source_page ]]; then
    escaped=$(grep -o '\\_' "$source_page" | wc -l)
    rendered=$(grep -o '_' "$scratch/text" | wc -l)
    check "stray _ ($rendered in the page, $escaped escaped in $source_page): $(grep -n '_' "$scratch/text" | head -3)" \
        test "$rendered" -eq "$escaped"
fi

for section in "$@"; do
    check "no section $section" grep -qx "$section" "$scratch/text"
done

"$program" --help >"$scratch/help"
grep -oE '(^|[ ,[])--?[a-zA-Z][a-zA-Z-]*' "$scratch/help" | sed 's/^[ ,[]//' | sort -u \
    >"$scratch/options"
check "--help names no option" test -s "$scratch/options"
while read -r option; do
    check "option $option of --help is not described" grep -qe "$option\\b" "$scratch/text"
done <"$scratch/options"

if $operations; then
    # Operations (NAME<TAB>ALIAS) and encodings (NAME<TAB>ALIASES<TAB>...),
    # each under a heading line without a tab.
    "$program" list >"$scratch/list"
    check "list printed nothing" test -s "$scratch/list"
    section=operations
    while IFS= read -r line; do
        if [[ $line != *$'\t'* ]]; then
            [[ $line == Encodings* ]] && section=encodings
            continue
        fi
        name=${line%%$'\t'*}
        rest=${line#*$'\t'}
        if [[ $section == operations ]]; then
            check "operation $name is not described" grep -qF -- "$name" "$scratch/text"
            check "alias $rest is not described" grep -qw -- "$rest" "$scratch/text"
        else
            check "encoding $name is not described" grep -qw -- "$name" "$scratch/text"
        fi
    done <"$scratch/list"
    check "no encoding in the list" test "$section" = encodings
fi

finish
