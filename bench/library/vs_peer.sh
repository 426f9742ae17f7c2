#!/bin/sh
# The whole duplicate check as a user runs it, against a peer duplicate finder on the same tree:
#
#   bench/library/vs_peer.sh BUILD_DIR WORK_DIR [RUNS]
#
# ours:  ondrel-cli files HOME --duplicates --json --quiet --no-cache   (walk, check, JSON to
#        /dev/null; every candidate read, as the peer reads them: warm_cache.sh measures the
#        check that takes the digests kept by the one before)
# peer:  jdupes -r -Q HOME
# First on every core, then both pinned to two CPUs (taskset -c 0,1). Warm cache (the tree is
# read once first); ours and the peer alternate, RUNS times each (default 5), and the medians
# are compared. The load average is printed with every run: on a shared machine the figures
# move with it. jdupes is installed here if missing (apt-get), and only used as a reference.
set -eu
build=$1
work=$2
runs=${3:-5}
mkdir -p "$work"
here=$(cd "$(dirname "$0")" && pwd)
cli=$build/ondrel-cli
cmake --build "$build" --target ondrel-cli >/dev/null

if ! command -v jdupes >/dev/null; then
  apt-get install -y jdupes >/dev/null
fi
# CORPUS_HOME: a corpus made before (by make_corpus.py) to use instead, left as it is.
home=${CORPUS_HOME:-$work/corpus/home}
[ -d "$home" ] || python3 "$here/make_corpus.py" "$home"
[ -n "${CORPUS_HOME:-}" ] || rm -rf "$home/.local" "$home/.config"
# The command line keeps its own state out of the tree.
export XDG_DATA_HOME="$work/state/data" XDG_CONFIG_HOME="$work/state/config" XDG_STATE_HOME="$work/state/state"

# Wall seconds to the millisecond (the clock read around the command; /usr/bin/time's %e is
# to the hundredth) and CPU seconds (user + system), as "wall cpu": pinned to two CPUs the
# target is a matter of CPU time, which the wall time of a loaded machine hides.
seconds() {
  start=$(date +%s%N)
  cpu=$(/usr/bin/time -f '%U %S' "$@" 2>&1 >/dev/null | tail -1)
  echo "$start $(date +%s%N) $cpu" | awk '{ printf "%.3f %.2f\n", ($2 - $1) / 1e9, $3 + $4 }'
}
load() { cut -d' ' -f1 /proc/loadavg; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "cores: $(nproc); tree: $(find "$home" -type f | wc -l) files, $(du -sh "$home" | cut -f1)"
find "$home" -type f -print0 | xargs -0 cat >/dev/null
"$cli" files "$home" --duplicates --json --quiet --no-cache >"$work/ours.json"
echo "groups: $(python3 -c 'import json, sys; print(len(json.load(open(sys.argv[1]))["groups"]))' "$work/ours.json")"
jdupes -r -Q "$home" >/dev/null

for pin in "" "taskset -c 0,1"; do
  : >"$work/ours"
  : >"$work/peer"
  : >"$work/ours-cpu"
  : >"$work/peer-cpu"
  : >"$work/loads"
  echo "== ${pin:-all cores}"
  for _ in $(seq "$runs"); do
    before=$(load)
    set -- $(seconds $pin "$cli" files "$home" --duplicates --json --quiet --no-cache)
    ours=$1 oursCpu=$2
    set -- $(seconds $pin jdupes -r -Q "$home")
    peer=$1 peerCpu=$2
    echo "$ours" >>"$work/ours"
    echo "$oursCpu" >>"$work/ours-cpu"
    echo "$before" >>"$work/loads"
    echo "$peer" >>"$work/peer"
    echo "$peerCpu" >>"$work/peer-cpu"
    echo "ours $ours s (CPU $oursCpu s), jdupes $peer s (CPU $peerCpu s) (load average $before)"
  done
  ours=$(median <"$work/ours")
  peer=$(median <"$work/peer")
  oursCpu=$(median <"$work/ours-cpu")
  peerCpu=$(median <"$work/peer-cpu")
  loads="$(sort -n "$work/loads" | head -1)-$(sort -n "$work/loads" | tail -1)"
  echo "SUMMARY ${pin:-all cores}: median of $runs: ours $ours s, jdupes -r -Q $peer s, ratio $(echo "$ours / $peer" | bc -l | cut -c1-4) (load average $loads); CPU ours $oursCpu s, jdupes $peerCpu s"
done
