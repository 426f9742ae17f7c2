#!/usr/bin/env bash
# Cross-builds the Win32 host and its tests with mingw-w64 and runs the tests under Wine.
# Wine is fully isolated inside the build folder: its prefix and HOME live there, its user
# folders are real folders there (never links to a home folder a removal test could touch),
# and it runs without a display. The exit code is ctest's: a crashing mingw test program
# prints no summary, so only the exit code tells.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/setup.sh"
build="${ONDREL_WINDOWS_BUILD_DIR:-$root/build-windows}"

# The committed icon must be what its script makes of the line icon.
python3 "$root/scripts/make-icon.py" --check

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw64.cmake" \
  -DONDREL_HOST_ONLY=ON -DONDREL_BUILD_APP=OFF \
  -DONDREL_GTEST_SOURCE_DIR=/usr/src/googletest \
  -DONDREL_WERROR="${ONDREL_WERROR:-ON}" >/dev/null
cmake --build "$build" --target ondrel_windows_tests

wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine="$(command -v wine64 || command -v wine)"
export WINEPREFIX="$build/wine/prefix"
export HOME="$build/wine/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
export WINEDEBUG=-all
# No crash debugger (it would wait forever for someone to look), no .NET or HTML engine
# installers, no desktop menu entries.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d;winedbg.exe=d"
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"

if [ ! -f "$WINEPREFIX/.ondrel-ready" ]; then
  rm -rf "$WINEPREFIX"
  echo "test-windows: creating the Wine prefix" >&2
  "$wine" wineboot --init >/dev/null 2>&1
  wineserver -w
  # Hidden top-level windows need a graphics driver; the null driver needs no display.
  "$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /t REG_SZ /d null /f >/dev/null 2>&1
  wineserver -w
  # Wine links the user's Desktop, Documents, Downloads and the like to the home folder;
  # the tests create and remove items there, so they must be folders of the prefix itself.
  for link in "$WINEPREFIX"/drive_c/users/*/* "$WINEPREFIX"/drive_c/users/*/AppData/*/*; do
    if [ -L "$link" ]; then
      rm "$link"
      mkdir -p "$link"
    fi
  done
  touch "$WINEPREFIX/.ondrel-ready"
fi

status=0
(cd "$build" && ctest -L windows --output-on-failure -j "$(nproc)") || status=$?

# Every Wine process must be gone before the run counts as finished.
if ! timeout 120 wineserver -w; then
  echo "test-windows: Wine processes were still running after the tests" >&2
  wineserver -k || true
  status=1
fi
exit "$status"
