#!/usr/bin/env bash
# Whole-process speed of the folder mode (varnisk convert OPERATION -r DIR
# --out-dir OUT -j N), as a user runs it:
#
#  1. 2,000 small GBK files in 40 folders to UTF-8: one varnisk process for
#     the tree, beside a shell loop running iconv once per file (and the same
#     loop with varnisk);
#  2. eight large GBK files (32 MiB each): -j 1 beside -j 2, for two heavy
#     operations (GB to BIG5 by phrase, GB to pinyin) and a light one (GBK to
#     UNICODE).
#
# Prints Markdown tables of medians, with the machine's load before and after.
#
#   bash bench/folder_mode.sh [VARNISK] [WORK_FOLDER]
#
# VARNISK defaults to build/package/cli/varnisk (cmake --preset package &&
# cmake --build --preset package). Needs hyperfine and iconv. Environment:
# RUNS (default 10) timed runs of each small-files command; LARGE_RUNS
# (default 9) pairs of large-files runs; LARGE_ONLY=1 runs the second part
# alone.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
varnisk="$(realpath "${1:-$root/build/package/cli/varnisk}")"
work="${2:-$(mktemp -d "${TMPDIR:-/tmp}/varnisk-folders.XXXXXX")}"
runs="${RUNS:-10}"
large_runs="${LARGE_RUNS:-9}"
export VARNISK_CONF="$root/conf/Morvane"
mkdir -p "$work"
cd "$work"

if [[ ! -d small || ! -d large ]]; then
    rm -rf small large
    iconv -c -f UTF-8 -t GBK "$root/bench/data/maint-guide.zh-cn.txt" >corpus.gbk || true
    # Pieces of 0.5 to 4 KiB cut at line ends, as small as the files of a
    # mail or document archive.
    python3 - <<'PY'
import os, random
text = open('corpus.gbk', 'rb').read()
lines = text.split(b'\n')
rng = random.Random(7)
for i in range(2000):
    folder = 'small/%02d' % (i // 50)
    os.makedirs(folder, exist_ok=True)
    size = rng.randint(512, 4096)
    start = rng.randrange(len(lines) - 200)
    piece, n = b'', start
    while len(piece) < size:
        piece += lines[n] + b'\n'
        n += 1
    open('%s/mail%04d.txt' % (folder, i), 'wb').write(piece)
os.makedirs('large', exist_ok=True)
whole = (text * ((32 << 20) // len(text) + 1))[:32 << 20]
whole = whole[:whole.rfind(b'\n') + 1]
for i in range(8):
    open('large/part%d.gbk' % i, 'wb').write(whole)
PY
fi

load() { cut -d' ' -f1-3 /proc/loadavg; }

# Median wall seconds of a command, the prepare command run before each run.
median() { # median RUNS PREPARE COMMAND
    hyperfine --style none --warmup 1 --runs "$1" --prepare "$2" --export-json timing.json \
        "$3" >/dev/null 2>&1
    python3 -c 'import json; print("%.3f" % json.load(open("timing.json"))["results"][0]["median"])'
}

if [[ ${LARGE_ONLY:-0} != 1 ]]; then
mirror_folders='rm -rf out && (cd small && find . -type d -exec mkdir -p ../out/{} \;)'
echo "Machine: $(nproc) processors; load before: $(load)"
echo
echo "| 2,000 small files, GBK to UTF-8 | median wall time |"
echo "| --- | --- |"
iconv_loop=$(median "$runs" "$mirror_folders" \
    'cd small && find . -type f | while IFS= read -r f; do iconv -f GBK -t UTF-8 "$f" >"../out/$f.txt"; done')
echo "| shell loop, iconv once per file | ${iconv_loop} s |"
varnisk_loop=$(median "$runs" "$mirror_folders" \
    "cd small && find . -type f | while IFS= read -r f; do '$varnisk' convert gb2utf8 \"\$f\" -o \"../out/\$f.txt\"; done")
echo "| shell loop, varnisk once per file | ${varnisk_loop} s |"
tree_one=$(median "$runs" 'rm -rf out' "'$varnisk' convert gb2utf8 -r small --out-dir out -j 1")
echo "| varnisk -r, -j 1 | ${tree_one} s |"
tree=$(median "$runs" 'rm -rf out' "'$varnisk' convert gb2utf8 -r small --out-dir out")
echo "| varnisk -r, -j $(nproc) (the default) | ${tree} s |"
echo
python3 -c "print('iconv loop / varnisk -r: %.1f times as long' % ($iconv_loop / $tree))"
echo
fi

# Runs of -j 1 and -j 2 alternate, and each pair gives a ratio: on a machine
# shared with other work, the two runs of a pair meet much the same load.
echo "| 8 files of 32 MiB | -j 1 | -j 2 | -j 1 / -j 2, median of pairs (min, max) | CPU time -j 1, -j 2 |"
echo "| --- | --- | --- | --- | --- |"
for operation in gb2big5 gb2pinyin gbk2utf16le; do
    python3 - "$varnisk" "$operation" "$large_runs" <<'PY'
import os, resource, shutil, statistics, subprocess, sys, time
varnisk, operation, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
def run(jobs):
    shutil.rmtree('out', ignore_errors=True)
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    subprocess.run([varnisk, 'convert', operation, '-r', 'large', '--out-dir', 'out', '-j', str(jobs), '-q'],
                   check=True)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return wall, (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
run(1)
walls = {1: [], 2: []}
cpus = {1: [], 2: []}
ratios = []
for r in range(runs):
    order = (1, 2) if r % 2 == 0 else (2, 1)
    got = {}
    for jobs in order:
        got[jobs] = run(jobs)
        walls[jobs].append(got[jobs][0])
        cpus[jobs].append(got[jobs][1])
    ratios.append(got[1][0] / got[2][0])
m = statistics.median
print('| %s | %.2f s | %.2f s | %.2f (%.2f, %.2f) | %.2f s, %.2f s |' % (
    operation, m(walls[1]), m(walls[2]), m(ratios), min(ratios), max(ratios), m(cpus[1]), m(cpus[2])))
PY
done
rm -rf out
echo
echo "Load after: $(load)"
