#!/usr/bin/env bash
# A fuzzing campaign: every target for a long while (default 600 seconds
# each), at most two at a time, since the machine's cores are shared. Each
# target grows a corpus of its own in build/fuzz-campaign/corpus/TARGET,
# seeded from fuzz/corpus/ and kept, so that the next campaign goes on where
# this one stopped; the repository is not written to.
#
#   bash fuzz/campaign.sh [SECONDS [TARGET...]]   (targets: convert stream resync detect)
#
# Prints per target the executions, the corpus size and what was found, and
# exits non-zero when a target stopped on an input (crash, failed check,
# sanitizer report, leak, timeout, out-of-memory); the input is then kept in
# build/fuzz-campaign/artifacts/TARGET/, and its base64 and the command that
# replays it are printed. VARNISK_FUZZ_JOBS sets the build jobs (default 2),
# VARNISK_FUZZ_PARALLEL the targets run at once (default 2).
set -euo pipefail

seconds="${1:-600}"
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [[ "$seconds" -eq 0 ]]; then
    echo "usage: bash fuzz/campaign.sh [SECONDS [TARGET...]]   (a positive number of seconds)" >&2
    exit 2
fi
shift || true
targets=("$@")
if ((${#targets[@]} == 0)); then
    targets=(convert stream resync detect)
fi
parallel="${VARNISK_FUZZ_PARALLEL:-2}"

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
cmake --preset fuzz >/dev/null
for target in "${targets[@]}"; do
    cmake --build --preset fuzz --target "varnisk_fuzz_$target" --parallel "${VARNISK_FUZZ_JOBS:-2}"
done

campaign="$root/build/fuzz-campaign"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"

run_target() {
    local target="$1"
    local binary="$root/build/fuzz/fuzz/varnisk_fuzz_$target"
    local corpus="$campaign/corpus/$target"
    local artifacts="$campaign/artifacts/$target"
    local work="$campaign/work/$target"
    mkdir -p "$corpus" "$artifacts" "$work" "$campaign/artifacts/earlier"
    # What an earlier campaign found was reported then; it is kept aside.
    find "$artifacts" -maxdepth 1 -type f -exec mv -t "$campaign/artifacts/earlier/" {} +
    if [[ -z "$(ls -A "$corpus")" ]]; then
        cp "$root"/fuzz/corpus/* "$corpus/"
    fi
    # The working folder takes the engine's log and libFuzzer's files.
    (cd "$work" && "$binary" -max_len=4096 -max_total_time="$seconds" -timeout=25 \
        -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts/" \
        "$corpus") >"$campaign/$target.log" 2>&1
}

mkdir -p "$campaign"
declare -A status
declare -A pids
for target in "${targets[@]}"; do
    while (($(jobs -rp | wc -l) >= parallel)); do
        wait -n || true
    done
    echo "campaign: $target for ${seconds}s (log: $campaign/$target.log)"
    run_target "$target" &
    pids[$target]=$!
done
for target in "${targets[@]}"; do
    status[$target]=0
    wait "${pids[$target]}" || status[$target]=$?
done

failed=0
for target in "${targets[@]}"; do
    log="$campaign/$target.log"
    executions="$(grep -oE 'stat::number_of_executed_units:[[:space:]]*[0-9]+' "$log" | tail -1 |
        awk '{print $2}')"
    rate="$(grep -oE 'stat::average_exec_per_sec:[[:space:]]*[0-9]+' "$log" | tail -1 |
        awk '{print $2}')"
    files="$(ls -A "$campaign/corpus/$target" | wc -l)"
    echo "campaign: $target: ${executions:-?} executions (${rate:-?}/s), corpus of $files inputs," \
        "status ${status[$target]}"
    found=0
    for artifact in "$campaign/artifacts/$target"/*; do
        [[ -f "$artifact" ]] || continue
        found=1
        echo "campaign: $target: FOUND $artifact ($(wc -c <"$artifact") bytes), base64:" >&2
        base64 -w 0 "$artifact" >&2
        echo >&2
        echo "campaign: replay with: $root/build/fuzz/fuzz/varnisk_fuzz_$target $artifact" >&2
    done
    if [[ "${status[$target]}" -ne 0 || "$found" -ne 0 ]]; then
        failed=1
        grep -m 5 -E 'check failed|ERROR: |SUMMARY' "$log" >&2 || true
    fi
done
exit "$failed"
