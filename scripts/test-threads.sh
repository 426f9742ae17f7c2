#!/usr/bin/env bash
# Builds the plain C++ parts (wire, logic, Linux host services, command line) with
# ThreadSanitizer and runs their tests: the wire, the backend's executor, the hasher's reading
# thread and the host's removal worker all hand work between threads.
#
# ThreadSanitizer of g++ 12 cannot start on kernels that place mappings where it does not expect
# them (high address randomisation); then the tests run with randomisation off for this process,
# and where even that is not allowed the check says so and is skipped.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/setup.sh"
build="${ONDREL_THREADS_BUILD_DIR:-$root/build-threads}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DONDREL_SANITIZE_THREADS=ON -DONDREL_BUILD_APP=OFF -DONDREL_WERROR="${ONDREL_WERROR:-OFF}" >/dev/null
cmake --build "$build"
cd "$build"
export TSAN_OPTIONS="suppressions=$root/tests/support/thread_checks.supp${TSAN_OPTIONS:+ $TSAN_OPTIONS}"

runner=()
if ! ./tests/channel/channel_tests --gtest_filter='-*' >/dev/null 2>&1; then
  runner=(setarch "$(uname -m)" -R)
  if ! "${runner[@]}" ./tests/channel/channel_tests --gtest_filter='-*' >/dev/null 2>&1; then
    echo "ThreadSanitizer cannot run on this machine; the thread checks are skipped." >&2
    exit 0
  fi
fi
"${runner[@]}" ctest --output-on-failure -j "$(nproc)"
