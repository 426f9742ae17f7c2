#!/usr/bin/env bash
# Builds the codec fuzzer with clang's libFuzzer (plus ASan and UBSan) and runs it.
#   scripts/fuzz.sh [seconds]     default 600
# Findings land in build-fuzz/findings; a finding becomes a regression case in
# tests/channel/codec_test.cpp.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-600}"
out="$root/build-fuzz"
mkdir -p "$out/corpus" "$out/findings"
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$root/src" "$root/tests/channel/fuzz/codec_fuzzer.cpp" "$root/src/channel/codec.cpp" "$root/src/channel/value.cpp" \
  -o "$out/codec_fuzzer"
# Seeds: one encoded call and reply of each shape.
printf '\x05\x07inspect\x07\x01\x05\x04path\x05\x02/x' > "$out/corpus/call"
printf '\x01\x05\x04busy\x05\x01x\x00' > "$out/corpus/error"
printf '\x00\x07\x02\x05\x01a\x03\x01\x00\x00\x00\x00\x00\x00\x80\x05\x01b\x06\x02\x04\x00\x00\x00\x00\x00\x00\xf0\x3f\x02' > "$out/corpus/map"
cd "$out/findings"
"$out/codec_fuzzer" -max_total_time="$seconds" -max_len=4096 -print_final_stats=1 "$out/corpus"
