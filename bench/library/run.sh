#!/bin/sh
# Runs the file-library benchmarks on generated data and prints the figures.
#
#   bench/library/run.sh BUILD_DIR WORK_DIR
#
# BUILD_DIR: a build configured with -DONDREL_BUILD_BENCH=ON (library_bench is built here).
# WORK_DIR: where the corpora are generated (about 3.2 GiB); reused when present.
# Needs openssl, find, jdupes and rmlint.
set -eu
build=$1
work=$2
here=$(cd "$(dirname "$0")" && pwd)
bench=$build/bench/library/library_bench
cmake --build "$build" --target library_bench >/dev/null

home=$work/corpus/home
[ -d "$home" ] || python3 "$here/make_corpus.py" "$home"
rm -rf "$home/.local" "$home/.config"
dirs="$home/Desktop $home/Documents $home/Downloads $home/Pictures $home/Videos $home/Music"
# Wall seconds to the millisecond (the clock read around the command; /usr/bin/time's %e is
# to the hundredth, a fifth of a warm check's own share).
seconds() {
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1
  echo "$start $(date +%s%N)" | awk '{ printf "%.3f\n", ($2 - $1) / 1e9 }'
}

echo "== SHA-256, one core"
openssl speed -evp sha256 -seconds 3 -bytes 65536 2>/dev/null | tail -1
largest=$(find $dirs -type f -size +100M | head -5)
"$bench" hash $largest

echo "== walk plus duplicate check (warm cache: one run first)"
find $dirs -type f -print0 | xargs -0 cat >/dev/null
"$bench" check "$home" "$work/candidates" >/dev/null
"$bench" check "$home" "$work/candidates" 1
# This machine is shared: ours and the floor are timed alternately, five times each, and the
# medians and the fastest runs are compared.
median() { sort -n | sed -n 3p; }
fastest() { sort -n | head -1; }
: >"$work/ours"
: >"$work/floor"
for _ in 1 2 3 4 5; do
  seconds "$bench" check "$home" "$work/candidates" 1 >>"$work/ours"
  seconds sh -c "find $dirs -type f >/dev/null; xargs -0 openssl dgst -sha256 <'$work/candidates' >/dev/null" >>"$work/floor"
done
ours=$(median <"$work/ours")
floor=$(median <"$work/floor")
jdupes=$(seconds jdupes -r -Q $dirs)
rmlint=$(seconds sh -c "cd '$work' && rmlint -T df -o fdupes:/dev/null $dirs")
echo "library_bench check (process run to end), median of 5: $ours s (runs: $(tr '\n' ' ' <"$work/ours"))"
echo "find + openssl dgst over the same candidates, median of 5: $floor s (runs: $(tr '\n' ' ' <"$work/floor"))"
echo "ratio of medians $(echo "$ours / $floor" | bc -l | cut -c1-4), of the fastest runs $(echo "$(fastest <"$work/ours") / $(fastest <"$work/floor")" | bc -l | cut -c1-4)"
echo "jdupes -r -Q: $jdupes s (ratio $(echo "$ours / $jdupes" | bc -l | cut -c1-4))"
echo "rmlint: $rmlint s (ratio $(echo "$ours / $rmlint" | bc -l | cut -c1-4))"
"$bench" check-parts "$home"
"$bench" walk-profile "$home"

echo "== 100,000-entry record: peak memory"
big=$work/big/home
if [ ! -d "$big" ]; then
  python3 - "$big" <<'PY'
import os, sys
home = sys.argv[1]
for name in ["Desktop", "Documents", "Downloads", "Pictures", "Videos", "Music"]:
    os.makedirs(os.path.join(home, name), exist_ok=True)
n = 0
for a in range(20):
    for b in range(50):
        folder = os.path.join(home, "Documents", f"a{a:02d}", f"b{b:02d}")
        os.makedirs(folder, exist_ok=True)
        for _ in range(101):
            with open(os.path.join(folder, f"photo-{n:06d}-holiday-snapshot.jpg"), "wb") as out:
                out.write(b"x")
            n += 1
PY
fi
rm -rf "$big/.local"
"$bench" walk-save "$big"
"$bench" load "$big"
