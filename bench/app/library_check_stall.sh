#!/bin/sh
# The window's thread during a library walk and duplicate check, headless:
#
#   bench/app/library_check_stall.sh BUILD_DIR WORK_DIR [RUNS]
#
# BUILD_DIR: a build with -DONDREL_BUILD_BENCH=ON and the application (Qt) part. WORK_DIR: the
# library corpus of bench/library (WORK_DIR/corpus/home, made here when missing, about 3 GiB).
# Prints the longest UI-thread stall of each walk and each check, with the load average.
set -eu
build=$1
mkdir -p "$2"
work=$(cd "$2" && pwd)  # the host takes HOME as given: it must be absolute
runs=${3:-5}
here=$(cd "$(dirname "$0")" && pwd)
cmake --build "$build" --target library_check_stall_bench >/dev/null
home=$work/corpus/home
[ -d "$home" ] || python3 "$here/../library/make_corpus.py" "$home"
state=$work/stall-state
rm -rf "$state"
mkdir -p "$state"
echo "cores: $(nproc); tree: $(find "$home" -type f | wc -l) files"
find "$home" -type f -print0 | xargs -0 cat >/dev/null
QT_QPA_PLATFORM=offscreen "$build/bench/app/library_check_stall_bench" "$home" "$state" "$runs"
