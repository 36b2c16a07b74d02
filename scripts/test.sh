#!/usr/bin/env bash
# Builds Varnisk and runs every test, as CI does:
#   release  the optimised build (GCC at -O3 warns where the others do not),
#            every test: unit, process, gui, data and package; the dialog's and
#            the command line's tests again as on a Chinese desktop;
#   fuzz     a short run of every fuzz target;
#   asan     AddressSanitizer and UndefinedBehaviorSanitizer: every unit,
#            process and gui test (the tables and packages gain nothing);
#   tsan     ThreadSanitizer: the code that runs on several threads.
# Warnings are errors in every build. The default (debug) preset is the
# developer's: `cmake --preset default && cmake --build --preset default &&
# ctest --preset default` runs everything in it too.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

jobs=$(nproc)
started=$SECONDS
stage() {
    echo "=== $1 (at $((SECONDS - started)) s)"
}

stage release
cmake --preset release
cmake --build --preset release -j "$jobs"
ctest --preset release -j "$jobs"
stage "Chinese desktop"
bash scripts/chinese-desktop-tests.sh build/release

stage fuzz
bash fuzz/run.sh "${VARNISK_FUZZ_SECONDS:-30}"

stage asan
cmake --preset asan
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs"

# Only the programs and test binaries with threads in them are built: streams
# side by side, the writer thread of every conversion, folders on several
# threads, the dialog's background conversion, the library's converters of
# one engine on several threads.
stage tsan
cmake --preset tsan
cmake --build --preset tsan -j "$jobs" --target varnisk stream_tests varnisk_cli_tests \
    varnisk_ui_tests library_tests
ctest --preset tsan -j "$jobs"
stage "done"
