#!/usr/bin/env bash
# Renders the main pages headless to PNG at 1280 x 720 and 800 x 720 logical pixels.
#   scripts/render-pages.sh [output folder]     (default: build-render/pages)
# The README's screenshots are overview-1280.png, overview-800.png, build-caches-1280.png
# (the output's build-caches-selected-1280.png) and library-duplicates-1280.png in
# docs/screenshots/, copied from the output of this script.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/setup.sh"
build="${ONDREL_RENDER_BUILD_DIR:-$root/build-render}"
out="${1:-$build/pages}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target render_pages
mkdir -p "$build/runtime" && chmod 700 "$build/runtime"
# Offscreen, one device pixel per logical pixel, so the pictures have the same size anywhere.
QT_QPA_PLATFORM=offscreen QT_SCALE_FACTOR=1 XDG_RUNTIME_DIR="$build/runtime" \
  "$build/tests/app/ui/render_pages" "$out" 2> >(grep -v 'propagateSizeHints' >&2)
