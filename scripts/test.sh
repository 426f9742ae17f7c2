#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite with ctest.
# ONDREL_WERROR=ON and ONDREL_SANITIZE=ON (as CI sets them) turn on warnings as errors and
# AddressSanitizer with UndefinedBehaviorSanitizer.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/setup.sh"
build="${ONDREL_TEST_BUILD_DIR:-$root/build-test}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DONDREL_WERROR="${ONDREL_WERROR:-OFF}" -DONDREL_SANITIZE="${ONDREL_SANITIZE:-OFF}" >/dev/null
cmake --build "$build"
cd "$build"
ctest --output-on-failure -j "$(nproc)"
