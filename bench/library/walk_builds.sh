#!/bin/sh
# Two builds of the command line alternated on the same tree: the walk alone and the whole
# duplicate check, on every core and pinned to two CPUs (taskset -c 0,1).
#
#   bench/library/walk_builds.sh BEFORE_CLI AFTER_CLI HOME WORK_DIR [RUNS]
#
# walk:  ondrel-cli files HOME --json --quiet
# check: ondrel-cli files HOME --duplicates --json --quiet --no-cache
# Warm cache (the tree is read once first); RUNS runs of each (default 5), medians printed with
# the load average before each run. The two builds' JSON outputs are compared (without
# "scannedAt") before the runs: the walk must give the same record.
set -eu
before=$1
after=$2
home=$3
work=$4
runs=${5:-5}
mkdir -p "$work"
export XDG_DATA_HOME="$work/state/data" XDG_CONFIG_HOME="$work/state/config" XDG_STATE_HOME="$work/state/state"

# Wall seconds to the millisecond (the clock read around the command; /usr/bin/time's %e is
# to the hundredth) and CPU seconds (user + system), as "wall cpu".
seconds() {
  start=$(date +%s%N)
  cpu=$(/usr/bin/time -f '%U %S' "$@" 2>&1 >/dev/null | tail -1)
  echo "$start $(date +%s%N) $cpu" | awk '{ printf "%.3f %.2f\n", ($2 - $1) / 1e9, $3 + $4 }'
}
load() { cut -d' ' -f1 /proc/loadavg; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
strip() { sed -E 's/"scannedAt":[0-9]+//' "$1"; }

echo "cores: $(nproc); tree: $(find "$home" -type f | wc -l) files"
find "$home" -type f -print0 | xargs -0 cat >/dev/null
for flags in "" "--duplicates --no-cache"; do
  # shellcheck disable=SC2086
  "$before" files "$home" --json --quiet $flags >"$work/before.json"
  # shellcheck disable=SC2086
  "$after" files "$home" --json --quiet $flags >"$work/after.json"
  if [ "$(strip "$work/before.json" | sha256sum)" = "$(strip "$work/after.json" | sha256sum)" ]; then
    echo "output ${flags:-(walk)}: identical ($(wc -c <"$work/after.json") bytes)"
  else
    echo "output ${flags:-(walk)}: DIFFERENT"
  fi
done

for pin in "" "taskset -c 0,1"; do
  for flags in "" "--duplicates --no-cache"; do
    : >"$work/a"
    : >"$work/b"
    : >"$work/loads"
    for _ in $(seq "$runs"); do
      load >>"$work/loads"
      # shellcheck disable=SC2086
      seconds $pin "$before" files "$home" --json --quiet $flags >>"$work/a"
      # shellcheck disable=SC2086
      seconds $pin "$after" files "$home" --json --quiet $flags >>"$work/b"
    done
    loads="$(sort -n "$work/loads" | head -1)-$(sort -n "$work/loads" | tail -1)"
    wall() { cut -d' ' -f1 "$1"; }
    cpu() { cut -d' ' -f2 "$1"; }
    echo "${pin:-all cores}, ${flags:-walk only}, median of $runs (load average $loads):" \
      "before $(wall "$work/a" | median) s wall, $(cpu "$work/a" | median) s CPU;" \
      "after $(wall "$work/b" | median) s wall, $(cpu "$work/b" | median) s CPU"
    echo "  walls before: $(wall "$work/a" | sort -n | tr '\n' ' ')after: $(wall "$work/b" | sort -n | tr '\n' ' ')"
  done
done
