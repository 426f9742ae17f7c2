#!/bin/sh
# The build-cache scan as a user runs it, against du and gdu over the same generated folders:
#
#   bench/caches/run.sh BUILD_DIR WORK_DIR [RUNS]
#
# Generates (once) a developer home of about 200,000 files in generated folders under WORK_DIR,
# then times the whole scan process against `du -sb` and `gdu --non-interactive
# --show-apparent-size`, alternated, warm cache, RUNS rounds (default 5), medians compared, with
# the load average before every round and the scan's peak memory. gdu is installed here if
# missing (apt-get), and only used as a reference.
set -eu
build=$1
work=$2
runs=${3:-5}
cmake --build "$build" --target cache_scan_bench >/dev/null
if ! command -v gdu >/dev/null; then
  apt-get install -y gdu >/dev/null 2>&1 || echo "gdu is not available here: compared with du only" >&2
fi
echo "cores: $(nproc)"
"$build/bench/caches/cache_scan_bench" --dir "$work/cache-bench-data" --runs "$runs"
