#!/usr/bin/env bash
# Runs the dialog's and the command line's tests once more as on a Chinese
# desktop: the Chinese locale (zh_CN.UTF-8) and the Chinese fonts a Chinese
# user has (fonts-noto-cjk, whose fixed font has no fixed-pitch flag), so that
# a test depending on fonts, locale, sort order or messages fails here rather
# than on a contributor's machine. Reuses a build: it builds nothing.
#
# chinese-desktop-tests.sh [BUILD_DIR]   (default: build/default)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}

if ! locale -a 2>/dev/null | grep -iE '^zh_CN\.utf-?8$' >/dev/null; then
    echo "chinese-desktop-tests: the locale zh_CN.UTF-8 is missing (bash scripts/setup.sh makes it)" >&2
    exit 1
fi
if ! fc-list : family 2>/dev/null | grep 'Noto Sans Mono CJK' >/dev/null; then
    echo "chinese-desktop-tests: fonts-noto-cjk is missing (bash scripts/setup.sh installs it)" >&2
    exit 1
fi

export LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8 LANGUAGE=zh_CN
echo "=== Chinese desktop: $(fc-match monospace:lang=zh-cn), LANG=$LANG"

status=0
# The GoogleTest binaries whole, one process each: much quicker than a
# process per case.
VARNISK_BIN=$(realpath "$build/cli/varnisk") "$build/tests/cli/varnisk_cli_tests" \
    --gtest_brief=1 || status=1
"$build/tests/ui/varnisk_ui_tests" --gtest_brief=1 || status=1
# The window's tests with the environment ctest gives them.
if [[ -d $build/tests/gui ]] && ctest --test-dir "$build" -N -R '^gui\.' | grep 'gui\.' >/dev/null; then
    ctest --test-dir "$build" -R '^gui\.' --output-on-failure -j "$(nproc)" || status=1
fi
exit "$status"
