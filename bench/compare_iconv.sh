#!/usr/bin/env bash
# Whole-process speed and peak memory of the varnisk command beside glibc
# iconv, pair by pair (varnisk convert -f FROM -t TO INPUT -o OUTPUT, as a
# user runs it), on the same input file and writing a file, and whether both
# wrote the same bytes.
#
#   bench/compare_iconv.sh [BUILD_DIR] [PAIR...]
#
# BUILD_DIR defaults to build/release (cmake --preset release && cmake --build
# --preset release --target varnisk). A PAIR is FROM:TO, e.g.
# GBK:UTF-8; without any, the common pairs are measured. The input is 64 MiB
# of real Chinese text (bench/data/, repeated): the Simplified translation,
# and for pairs with BIG5 the Traditional one, each written in the source
# encoding by iconv without the characters either side lacks. Needs hyperfine
# and GNU time (scripts/setup.sh installs both). Runs: RUNS (default 10).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build/release}
shift || true
varnisk=$build/cli/varnisk
[[ -x $varnisk ]] || { echo "compare_iconv: build $varnisk first" >&2; exit 2; }
export VARNISK_CONF=$here/../conf/Morvane
runs=${RUNS:-10}
work=${WORK:-$build/bench-corpus}
mkdir -p "$work"

pairs=("$@")
if ((${#pairs[@]} == 0)); then
    pairs=(GBK:UTF-8 UTF-8:GBK GBK:UTF-16LE UTF-16LE:GBK GBK:UTF-16BE UTF-16BE:GBK
           GBK:BIG5 BIG5:GBK BIG5:UTF-8 UTF-8:BIG5 BIG5:UTF-16LE UTF-16LE:BIG5
           GB18030:UTF-8 UTF-8:GB18030 GB18030:UTF-16LE UTF-16LE:GB18030 GBK:GB18030
           GB18030:BIG5 UTF-8:UTF-16LE UTF-16LE:UTF-8 UTF-16LE:UTF-16BE UTF-8:UTF-16BE
           UTF-7:UTF-8 UTF-8:UTF-7 UTF-16:GBK GBK:UTF-32LE)
fi

# iconv's names where ours differ: BIG5 is code page 950.
iconv_name() { [[ $1 == BIG5 ]] && echo CP950 || echo "$1"; }

# 64 MiB of a corpus, cut at a line end.
corpus() {
    local source=$here/data/maint-guide.$1.txt target=$work/$1.utf8
    [[ -s $target ]] || python3 - "$source" "$target" <<'EOF'
import sys
text = open(sys.argv[1], "rb").read()
size = 64 << 20
data = (text * (size // len(text) + 1))[:size]
open(sys.argv[2], "wb").write(data[: data.rfind(b"\n") + 1])
EOF
    echo "$target"
}

# The corpus in FROM, without what FROM or TO lack.
input_for() {
    local from=$1 to=$2 language=zh-cn
    [[ $from == BIG5 || $to == BIG5 ]] && language=zh-tw
    local file=$work/$language.$from.for.$to
    if [[ ! -s $file ]]; then
        local utf8 ; utf8=$(corpus $language)
        iconv -c -f UTF-8 -t "$(iconv_name "$from")" "$utf8" 2>/dev/null |
            iconv -f "$(iconv_name "$from")" -t UTF-8 |
            iconv -c -f UTF-8 -t "$(iconv_name "$to")" 2>/dev/null |
            iconv -f "$(iconv_name "$to")" -t "$(iconv_name "$from")" > "$file"
    fi
    echo "$file"
}

peak_kib() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }

printf '| Pair | Input | varnisk | iconv | iconv / varnisk | CPU varnisk | CPU iconv | Peak memory varnisk | iconv | Same output |\n'
printf '| --- | --- | --- | --- | --- | --- | --- | --- | --- | --- |\n'
for pair in "${pairs[@]}"; do
    from=${pair%%:*}
    to=${pair##*:}
    input=$(input_for "$from" "$to")
    ours=$work/out.varnisk
    theirs=$work/out.iconv
    json=$work/hyperfine.json
    hyperfine --style none --warmup 1 --runs "$runs" --export-json "$json" \
        "$varnisk convert -f $from -t $to $input -o $ours" \
        "iconv -f $(iconv_name "$from") -t $(iconv_name "$to") $input -o $theirs" >/dev/null 2>&1
    # Wall-clock medians, and mean CPU time (user + system), which a busy
    # machine disturbs less.
    read -r mine peer cpu_mine cpu_peer < <(python3 - "$json" <<'EOF'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
print(" ".join("%.4f" % r["median"] for r in results),
      " ".join("%.4f" % (r["user"] + r["system"]) for r in results))
EOF
)
    same=no
    cmp -s "$ours" "$theirs" && same=yes
    mem_ours=$(peak_kib "$varnisk" convert -f "$from" -t "$to" "$input" -o "$ours")
    mem_iconv=$(peak_kib iconv -f "$(iconv_name "$from")" -t "$(iconv_name "$to")" "$input" -o "$theirs")
    size=$(stat -c %s "$input")
    printf '| %s to %s | %d MiB | %.3f s | %.3f s | %.2f | %.3f s | %.3f s | %.1f MiB | %.1f MiB | %s |\n' \
        "$from" "$to" $((size >> 20)) "$mine" "$peer" "$(echo "$peer / $mine" | bc -l)" \
        "$cpu_mine" "$cpu_peer" \
        "$(echo "$mem_ours / 1024" | bc -l)" "$(echo "$mem_iconv / 1024" | bc -l)" "$same"
done
