#!/usr/bin/env bash
# Builds Varnisk and runs every test: the default build (whose dialog and
# command-line tests run again in a Chinese locale with Chinese fonts), a
# short fuzzing run, then the sanitizer builds (AddressSanitizer and UndefinedBehaviorSanitizer;
# ThreadSanitizer for the threaded code).
# Warnings are errors in every build.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

jobs=$(nproc)
run_preset() {
    echo "=== $1"
    cmake --preset "$1"
    cmake --build --preset "$1" -j "$jobs"
    ctest --preset "$1" -j "$jobs"
}

run_preset default
# The dialog's and the command line's tests once more as on a Chinese
# desktop (Chinese locale and fonts), from the same build.
bash scripts/chinese-desktop-tests.sh build/default
# The optimised build warns where the others do not (GCC at -O3); it must
# build clean too.
echo "=== release"
cmake --preset release
cmake --build --preset release -j "$jobs"
echo "=== fuzz"
bash fuzz/run.sh "${VARNISK_FUZZ_SECONDS:-30}"
run_preset asan
# The code that runs on several threads: streams side by side, the writer
# thread of every conversion.
run_preset tsan
