#!/usr/bin/env bash
# Builds Varnisk and runs every test: the default build, the sanitizer build
# (AddressSanitizer and UndefinedBehaviorSanitizer), then a short fuzzing run.
# Warnings are errors in every build.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

jobs=$(nproc)
for preset in default asan; do
    echo "=== $preset"
    cmake --preset "$preset"
    cmake --build --preset "$preset" -j "$jobs"
    ctest --preset "$preset" -j "$jobs"
done

if [[ -f fuzz/run.sh ]]; then
    echo "=== fuzz"
    bash fuzz/run.sh "${VARNISK_FUZZ_SECONDS:-60}"
fi
