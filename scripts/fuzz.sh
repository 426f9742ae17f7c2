#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (plus ASan and UBSan) and runs each: the wire's codec,
# the "preferences.json" reader and the "desktop-v1.json" reader.
#   scripts/fuzz.sh [seconds]     seconds per fuzzer, default 60
# A crash lands in build-fuzz/fuzz-findings and becomes a regression case of that reader's
# test; the corpora grow in build-fuzz/fuzz-corpus from the seeds in tests/fuzz/seeds.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-60}"
build="${ONDREL_FUZZ_BUILD_DIR:-$root/build-fuzz}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DONDREL_FUZZ=ON -DONDREL_FUZZ_SECONDS="$seconds" -DONDREL_BUILD_APP=OFF -DONDREL_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target fuzz
