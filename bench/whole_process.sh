#!/usr/bin/env bash
# Whole-process speed and peak memory of varnisk beside iconv and uconv, on
# 64 MiB of real Chinese text, as a user runs them: one command per file,
# output written to a file. Prints a Markdown table.
#
#   bash bench/whole_process.sh [VARNISK] [WORK_FOLDER]
#
# VARNISK defaults to build/release/cli/varnisk (build it with
# `cmake --preset release && cmake --build --preset release --target varnisk`);
# WORK_FOLDER (default: a temporary folder) holds the corpus and the outputs.
# Needs hyperfine, iconv (libc-bin), uconv (icu-devtools) and GNU time.
# Environment: RUNS (default 7) timed runs per command; ONLY (a regular
# expression) keeps the rows whose name matches; SMALL=1 also times a 1 KiB
# file; LARGE=1 also measures peak memory on 1 GiB and 5 GiB inputs.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
varnisk="$(realpath "${1:-$root/build/release/cli/varnisk}")"
work="${2:-$(mktemp -d "${TMPDIR:-/tmp}/varnisk-bench.XXXXXX")}"
runs="${RUNS:-7}"
export VARNISK_CONF="$root/conf/Morvane"
mkdir -p "$work"
cd "$work"

# The corpus: the Debian New Maintainers' Guide in Chinese, repeated to 64 MiB
# of UTF-8, cut at a line end; the other encodings made from it by the peers.
if [[ ! -s text.utf8 ]]; then
    python3 - "$root/bench/data/maint-guide.zh-cn.txt" <<'EOF'
import sys
text = open(sys.argv[1], 'rb').read()
data = (text * ((64 << 20) // len(text) + 1))[:64 << 20]
open('text.utf8', 'wb').write(data[:data.rfind(b'\n') + 1])
EOF
    iconv -c -f UTF-8 -t GBK text.utf8 >text.gbk || true
    iconv -f UTF-8 -t UTF-16LE text.utf8 >text.utf16le
    iconv -f UTF-8 -t UTF-16BE text.utf8 >text.utf16be
    iconv -f UTF-8 -t UTF-7 text.utf8 >text.utf7
    uconv -f UTF-8 -t HZ --callback skip text.utf8 >text.hz
    head -c 1024 text.gbk >small.gbk
fi

# name | varnisk arguments | peer command ("" when no peer has it) | peer name | output
rows=(
    "GBK to UTF-16LE|convert gbk2utf16le text.gbk -o out.varnisk|iconv -c -f GBK -t UTF-16LE text.gbk -o out.peer|iconv"
    "GBK to UTF-16LE (uconv)|convert gbk2utf16le text.gbk -o out.varnisk|uconv -f GBK -t UTF-16LE -o out.peer text.gbk|uconv"
    "UTF-16LE to GBK|convert utf16le2gbk text.utf16le -o out.varnisk|iconv -c -f UTF-16LE -t GBK text.utf16le -o out.peer|iconv"
    "UTF-16BE to GBK|convert utf16be2gbk text.utf16be -o out.varnisk|iconv -c -f UTF-16BE -t GBK text.utf16be -o out.peer|iconv"
    "GB to UTF-8|convert gb2utf8 text.gbk -o out.varnisk|iconv -c -f GBK -t UTF-8 text.gbk -o out.peer|iconv"
    "UTF-8 to UTF-16LE|convert utf8toutf16le text.utf8 -o out.varnisk|iconv -f UTF-8 -t UTF-16LE text.utf8 -o out.peer|iconv"
    "UTF-7 to UTF-16LE|convert utf7toutf16le text.utf7 -o out.varnisk|iconv -f UTF-7 -t UTF-16LE text.utf7 -o out.peer|iconv"
    "HZ to GB|convert hz2gb text.hz -o out.varnisk|uconv -f HZ -t GBK -o out.peer text.hz|uconv"
    "GB to BIG5 (peer: code page 950, no traditional forms)|convert gb2big5 text.gbk -o out.varnisk|iconv -c -f GBK -t BIG5 text.gbk -o out.peer|iconv"
    "GB to pinyin|convert gb2pinyin text.gbk -o out.varnisk||"
    "GB to components|convert gb2components text.gbk -o out.varnisk||"
)

# Median wall seconds of a command over the runs.
median() {
    hyperfine --style none --warmup 1 --runs "$runs" --export-json timing.json -N "$1" >/dev/null 2>&1
    python3 -c 'import json; print("%.3f" % json.load(open("timing.json"))["results"][0]["median"])'
}

# Peak resident memory of a command, in MiB.
peak() {
    /usr/bin/time -f %M -o peak.txt "$@" >/dev/null 2>&1 || true
    python3 -c 'print("%.1f" % (int(open("peak.txt").read().split()[-1]) / 1024))'
}

echo "| operation | varnisk s | peer s | peer / varnisk | varnisk peak MiB | peer peak MiB |"
echo "| --- | --- | --- | --- | --- | --- |"
for row in "${rows[@]}"; do
    IFS='|' read -r name arguments peer peerName <<<"$row"
    if [[ -n "${ONLY:-}" && ! "$name" =~ $ONLY ]]; then
        continue
    fi
    # shellcheck disable=SC2086
    ours=$(median "$varnisk $arguments")
    # shellcheck disable=SC2086
    oursPeak=$(peak "$varnisk" $arguments)
    if [[ -n "$peer" ]]; then
        theirs=$(median "$peer")
        # shellcheck disable=SC2086
        theirsPeak=$(peak $peer)
        ratio=$(python3 -c "print('%.2f' % ($theirs / $ours))")
        echo "| $name | $ours | $theirs ($peerName) | $ratio | $oursPeak | $theirsPeak |"
    else
        echo "| $name | $ours | | | $oursPeak | |"
    fi
done

# The floor: the kernel copying a file of the output's size.
"$varnisk" convert gbk2utf16le text.gbk -o out.varnisk
floor=$(median "cp out.varnisk copy.bin")
echo
echo "Copying the 64 MiB GBK to UTF-16LE result with cp: $floor s."

if [[ "${SMALL:-0}" == 1 ]]; then
    ours=$(median "$varnisk convert gbk2utf16le small.gbk -o small.varnisk")
    theirs=$(median "iconv -c -f GBK -t UTF-16LE small.gbk -o small.peer")
    echo "A 1 KiB file, GBK to UTF-16LE: varnisk $ours s, iconv $theirs s."
fi

if [[ "${LARGE:-0}" == 1 ]]; then
    for size in 1 5; do
        rm -f large.gbk
        copies=$((size * 1024 / 50))
        for _ in $(seq "$copies"); do cat text.gbk; done >large.gbk
        /usr/bin/time -f '%e %M' -o peak.txt "$varnisk" convert gbk2utf16le large.gbk -o large.out
        read -r seconds kib <peak.txt
        # The corpus ends at a line end, so each copy converts alike: the
        # result must be the 64 MiB result as many times over.
        "$varnisk" convert gbk2utf16le text.gbk -o one.out
        if for _ in $(seq "$copies"); do cat one.out; done | cmp -s - large.out; then
            verdict="identical to the small result repeated"
        else
            verdict="DIFFERENT from the small result repeated"
        fi
        echo "$(stat -c %s large.gbk) bytes of GBK (${size} GiB) to UTF-16LE: $seconds s," \
            "peak $((kib / 1024)) MiB, $(stat -c %s large.out) bytes out, $verdict."
        rm -f large.gbk large.out one.out
    done
fi
