#!/usr/bin/env bash
# Whole-process speed of the text forms beside the opencc command, on the
# same text: each command reads a file and writes a file, started fresh each
# run, tables loaded each time.
#
#   bench/compare_opencc.sh [--runs N] [--sizes "2 16"] [--binary PATH]
#
# The texts are bench/data/maint-guide.zh-cn.txt and maint-guide.zh-tw.txt
# repeated to each size in MiB. Pairs timed:
#   s2tw       opencc -c s2tw.json   varnisk_textforms to-traditional (UTF-8 to UTF-8)
#   tw2s       opencc -c tw2s.json   varnisk_textforms to-simplified  (UTF-8 to UTF-8)
#   GB-->BIG5  opencc -c s2tw.json   varnisk_textforms GB-->BIG5 (the same text in GBK)
# Both outputs of the UTF-8 pairs must be identical, or the script stops.
# Runs alternate between the two commands; the medians of wall time and of
# CPU time (user + system) are printed with their ratios.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
runs=5
sizes="2 16"
binary="$root/build/release/bench/varnisk_textforms"
while (($#)); do
    case $1 in
    --runs) runs=$2; shift 2 ;;
    --sizes) sizes=$2; shift 2 ;;
    --binary) binary=$2; shift 2 ;;
    *) echo "usage: $0 [--runs N] [--sizes \"2 16\"] [--binary PATH]" >&2; exit 2 ;;
    esac
done
[[ -x $binary ]] || { echo "build it first: cmake --preset release && cmake --build --preset release --target varnisk_textforms" >&2; exit 1; }
command -v opencc >/dev/null || { echo "opencc is missing (bash scripts/setup.sh)" >&2; exit 1; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# repeat FILE MIB OUT: whole copies of FILE up to MIB MiB.
repeat() {
    local target=$(($2 * 1048576)) size
    : >"$3"
    while size=$(stat -c %s "$3") && ((size < target)); do
        cat "$1" >>"$3"
    done
}

# seconds COMMAND...: "wall cpu" of one run.
seconds() {
    local TIMEFORMAT='%R %U %S' line
    line=$({ time "$@" >/dev/null 2>&1; } 2>&1)
    awk '{printf "%.3f %.3f\n", $1, $2 + $3}' <<<"$line"
}

median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

printf '%-10s %8s %12s %12s %12s %12s %8s %8s\n' pair MiB "opencc wall" "varnisk wall" \
    "opencc cpu" "varnisk cpu" "x wall" "x cpu"
for mib in $sizes; do
    repeat "$here/data/maint-guide.zh-cn.txt" "$mib" "$scratch/s.txt"
    repeat "$here/data/maint-guide.zh-tw.txt" "$mib" "$scratch/t.txt"
    iconv -f UTF-8 -t GBK -c "$scratch/s.txt" >"$scratch/s.gbk"
    for pair in s2tw tw2s "GB-->BIG5"; do
        case $pair in
        s2tw) ours=(to-traditional "$scratch/s.txt"); theirs=(s2tw.json "$scratch/s.txt") ;;
        tw2s) ours=(to-simplified "$scratch/t.txt"); theirs=(tw2s.json "$scratch/t.txt") ;;
        *) ours=("GB-->BIG5" "$scratch/s.gbk"); theirs=(s2tw.json "$scratch/s.txt") ;;
        esac
        : >"$scratch/times.opencc"
        : >"$scratch/times.varnisk"
        for ((run = 0; run < runs; ++run)); do
            seconds opencc -c "${theirs[0]}" -i "${theirs[1]}" -o "$scratch/out.opencc" \
                >>"$scratch/times.opencc"
            seconds "$binary" "${ours[0]}" "${ours[1]}" "$scratch/out.varnisk" \
                >>"$scratch/times.varnisk"
        done
        if [[ $pair != "GB-->BIG5" ]] && ! cmp -s "$scratch/out.opencc" "$scratch/out.varnisk"; then
            echo "$pair: the outputs differ" >&2
            exit 1
        fi
        ow=$(cut -d' ' -f1 "$scratch/times.opencc" | median)
        vw=$(cut -d' ' -f1 "$scratch/times.varnisk" | median)
        oc=$(cut -d' ' -f2 "$scratch/times.opencc" | median)
        vc=$(cut -d' ' -f2 "$scratch/times.varnisk" | median)
        awk -v p="$pair" -v m="$mib" -v ow="$ow" -v vw="$vw" -v oc="$oc" -v vc="$vc" 'BEGIN {
            printf "%-10s %8s %11.3fs %11.3fs %11.3fs %11.3fs %7.1fx %7.1fx\n",
                p, m, ow, vw, oc, vc, ow / vw, (vc > 0 ? oc / vc : 0) }'
    done
done
