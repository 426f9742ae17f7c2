#!/bin/sh
# The whole duplicate check as a user runs it, with the digests of the last check kept and
# nothing changed since, against the same check with nothing kept:
#
#   bench/library/warm_cache.sh BUILD_DIR WORK_DIR [RUNS] [OTHER_BUILD_DIR]
#
# cold:  ondrel-cli files HOME --duplicates --json --quiet, the kept digests removed first
#        (it reads every candidate and keeps what it read)
# warm:  the same command right after a check of the unchanged tree
# walk:  ondrel-cli files HOME --json --quiet, the walk alone, for the check's own share
# The page cache is warm throughout (the tree is read once first). The three alternate, RUNS
# times each (default 5), and the medians are compared. The load average is printed with every
# round: on a shared machine the figures move with it. With OTHER_BUILD_DIR, its command line
# runs the same three right after BUILD_DIR's in every round, with a state folder of its own,
# and its medians are printed too (the two are compared in the same minutes).
set -eu
build=$1
mkdir -p "$2"
# Absolute: a relative XDG_DATA_HOME is ignored, and the kept digests would land in the real home.
work=$(cd "$2" && pwd)
runs=${3:-5}
other=${4:-}
here=$(cd "$(dirname "$0")" && pwd)
builds=$build
[ -z "$other" ] || builds="$build $other"
for b in $builds; do
  cmake --build "$b" --target ondrel-cli >/dev/null
done

# CORPUS_HOME: a corpus made before (by make_corpus.py) to use instead, left as it is.
home=${CORPUS_HOME:-$work/corpus/home}
if [ ! -d "$home" ]; then
  python3 "$here/make_corpus.py" "$home"
  # Files modified within a few seconds before a check are not kept by it.
  sleep 6
fi
[ -n "${CORPUS_HOME:-}" ] || rm -rf "$home/.local" "$home/.config"

# Wall seconds to the millisecond (the clock read around the command; /usr/bin/time's %e is
# to the hundredth, a fifth of a warm check's own share).
seconds() {
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1
  echo "$start $(date +%s%N)" | awk '{ printf "%.3f\n", ($2 - $1) / 1e9 }'
}
load() { cut -d' ' -f1 /proc/loadavg; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
groups() { python3 -c 'import json, sys; print(len(json.load(open(sys.argv[1]))["groups"]))' "$1"; }
same() {
  python3 -c 'import json, sys
a, b = (json.load(open(p)) for p in sys.argv[1:])
a.pop("scannedAt"), b.pop("scannedAt")
sys.exit(a != b)' "$1" "$2"
}
# The command line keeps its own state (the kept digests too) out of the tree, one folder per
# build: "$work/state" for BUILD_DIR (as before), "$work/state-other" for OTHER_BUILD_DIR.
use() {
  cli=$1/ondrel-cli
  state=$work/state
  [ "$1" = "$build" ] || state=$work/state-other
  export XDG_DATA_HOME="$state/data" XDG_CONFIG_HOME="$state/config" XDG_STATE_HOME="$state/state"
  kept="$XDG_DATA_HOME/Ondrel/hashes-v1.bin"
  out=$work/$(basename "$state")
}

echo "cores: $(nproc); tree: $(find "$home" -type f | wc -l) files, $(du -sh "$home" | cut -f1)"
find "$home" -type f -print0 | xargs -0 cat >/dev/null
for b in $builds; do
  use "$b"
  rm -f "$kept"
  "$cli" files "$home" --duplicates --json --quiet >"$out.cold.json"
  "$cli" files "$home" --duplicates --json --quiet >"$out.warm.json"
  same "$out.cold.json" "$out.warm.json" || { echo "$b: the warm check answered otherwise" >&2; exit 1; }
  same "$work/state.cold.json" "$out.cold.json" || { echo "$b: the builds answered otherwise" >&2; exit 1; }
  echo "$b: groups: $(groups "$out.warm.json"), the same with and without kept digests; kept: $(du -h "$kept" | cut -f1)"
  : >"$out.cold"
  : >"$out.warm"
  : >"$out.walk"
done

for _ in $(seq "$runs"); do
  for b in $builds; do
    use "$b"
    before=$(load)
    rm -f "$kept"
    cold=$(seconds "$cli" files "$home" --duplicates --json --quiet)
    warm=$(seconds "$cli" files "$home" --duplicates --json --quiet)
    walk=$(seconds "$cli" files "$home" --json --quiet)
    echo "$cold" >>"$out.cold"
    echo "$warm" >>"$out.warm"
    echo "$walk" >>"$out.walk"
    echo "$b: cold $cold s, warm $warm s, walk alone $walk s (load average $before)"
  done
done
ratio() { echo "($1) / ($2)" | bc -l | awk '{ printf "%.3f", $1 }'; }
for b in $builds; do
  use "$b"
  cold=$(median <"$out.cold")
  warm=$(median <"$out.warm")
  walk=$(median <"$out.walk")
  echo "$b: median of $runs: cold $cold s, warm $warm s, walk alone $walk s"
  echo "$b: whole process: warm / cold = $(ratio "$warm" "$cold")"
  echo "$b: the check's own share (minus the walk alone): warm $(echo "$warm - $walk" | bc -l) s / cold $(echo "$cold - $walk" | bc -l) s = $(ratio "$warm - $walk" "$cold - $walk")"
done
