#!/usr/bin/env bash
# Converts the shipped GBK sample to BIG5 in the desktop dialog without a display and
# saves a picture of the dialog with its result as docs/varnisk-gui.png.
# Usage: scripts/screenshot.sh [BUILD_DIR] (default build/default)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
program=$root/${1:-build/default}/ui/qt/varnisk-gui
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -m 0700 "$work/runtime"
cp samples/sample-gbk.txt "$work/"
cd "$work"
QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work" \
    XDG_CACHE_HOME="$work" "$program" --screenshot "$root/docs/varnisk-gui.png" --operation "GB-->BIG5" sample-gbk.txt
