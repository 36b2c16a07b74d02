#!/usr/bin/env bash
# Builds the fuzz targets with the 'fuzz' preset and runs each for a while on
# a copy of its seed corpus, as many at once as there are processors, in a
# temporary folder (nothing is written into the source tree outside
# build/fuzz).
#
#   bash fuzz/run.sh [SECONDS [TARGET...]]   (default 60 seconds per target;
#                                            targets: convert stream resync detect, all by
#                                            default)
#
# For a long campaign, all targets two at a time on corpora kept between
# campaigns, see fuzz/campaign.sh.
#
# Exits 0 when the time ran out without a finding, non-zero when the build
# failed or the fuzzer stopped on an input (crash, failed check, sanitizer
# report, leak, timeout or out-of-memory). The input is then kept, its path
# and base64 printed, and the command that replays it shown.
# Environment: VARNISK_FUZZ_JOBS build jobs (default 2), VARNISK_FUZZ_KEEP=1
# keeps the temporary folder (grown corpus included) also after a clean run.
set -euo pipefail

seconds="${1:-60}"
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [[ "$seconds" -eq 0 ]]; then
    echo "usage: bash fuzz/run.sh [SECONDS [TARGET...]]   (a positive number of seconds)" >&2
    exit 2
fi
shift || true
targets=("$@")
if ((${#targets[@]} == 0)); then
    targets=(convert stream resync detect)
fi

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
cmake --preset fuzz
for target in "${targets[@]}"; do
    cmake --build --preset fuzz --target "varnisk_fuzz_$target" --parallel "${VARNISK_FUZZ_JOBS:-2}"
done

export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"

# Runs one target for the time given; its lines go to $2. Exits non-zero on a
# finding, after saying where the input is kept.
fuzz_one() {
    local target=$1 log=$2
    local binary="$root/build/fuzz/fuzz/varnisk_fuzz_$target"
    local work
    work="$(mktemp -d "${TMPDIR:-/tmp}/varnisk-fuzz.XXXXXX")"
    mkdir "$work/corpus" "$work/artifacts"
    cp "$root"/fuzz/corpus/* "$work/corpus/"
    {
        echo "fuzz: running $binary for ${seconds}s in $work"
        local status=0
        # The working folder is the temporary one: the engine's log and
        # libFuzzer's files land there.
        (cd "$work" && "$binary" -max_len=4096 -max_total_time="$seconds" -timeout=25 \
            -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$work/artifacts/" \
            "$work/corpus") || status=$?
        if [[ "$status" -ne 0 ]]; then
            echo "fuzz: FAILED: the fuzzer stopped with status $status"
            local found=0 artifact
            for artifact in "$work"/artifacts/*; do
                [[ -f "$artifact" ]] || continue
                found=1
                echo "fuzz: input kept in $artifact ($(wc -c <"$artifact") bytes), base64:"
                base64 -w 0 "$artifact"
                echo
                echo "fuzz: replay with: $binary $artifact"
            done
            if [[ "$found" -eq 0 ]]; then
                echo "fuzz: no input was saved; see the output above"
            fi
            exit 1
        fi
        echo "fuzz: $target: no finding in ${seconds}s"
        if [[ "${VARNISK_FUZZ_KEEP:-0}" == 1 ]]; then
            echo "fuzz: kept $work"
        else
            rm -rf "$work"
        fi
    } >"$log" 2>&1
}

# The targets run side by side, one per processor: each is single-threaded.
logs="$(mktemp -d "${TMPDIR:-/tmp}/varnisk-fuzz-logs.XXXXXX")"
trap 'rm -rf "$logs"' EXIT
width=$(nproc)
failed=0
for ((first = 0; first < ${#targets[@]}; first += width)); do
    pids=()
    batch=("${targets[@]:first:width}")
    for target in "${batch[@]}"; do
        fuzz_one "$target" "$logs/$target" &
        pids+=($!)
    done
    for i in "${!batch[@]}"; do
        wait "${pids[$i]}" || failed=1
        cat "$logs/${batch[$i]}"
    done
done
exit "$failed"
