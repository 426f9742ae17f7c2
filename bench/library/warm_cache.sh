#!/bin/sh
# The whole duplicate check as a user runs it, with the digests of the last check kept and
# nothing changed since, against the same check with nothing kept:
#
#   bench/library/warm_cache.sh BUILD_DIR WORK_DIR [RUNS]
#
# cold:  ondrel-cli files HOME --duplicates --json --quiet, the kept digests removed first
#        (it reads every candidate and keeps what it read)
# warm:  the same command right after a check of the unchanged tree
# walk:  ondrel-cli files HOME --json --quiet, the walk alone, for the check's own share
# The page cache is warm throughout (the tree is read once first). The three alternate, RUNS
# times each (default 5), and the medians are compared. The load average is printed with every
# round: on a shared machine the figures move with it.
set -eu
build=$1
mkdir -p "$2"
# Absolute: a relative XDG_DATA_HOME is ignored, and the kept digests would land in the real home.
work=$(cd "$2" && pwd)
runs=${3:-5}
here=$(cd "$(dirname "$0")" && pwd)
cli=$build/ondrel-cli
cmake --build "$build" --target ondrel-cli >/dev/null

# CORPUS_HOME: a corpus made before (by make_corpus.py) to use instead, left as it is.
home=${CORPUS_HOME:-$work/corpus/home}
if [ ! -d "$home" ]; then
  python3 "$here/make_corpus.py" "$home"
  # Files modified within a few seconds before a check are not kept by it.
  sleep 6
fi
[ -n "${CORPUS_HOME:-}" ] || rm -rf "$home/.local" "$home/.config"
# The command line keeps its own state (the kept digests too) out of the tree.
export XDG_DATA_HOME="$work/state/data" XDG_CONFIG_HOME="$work/state/config" XDG_STATE_HOME="$work/state/state"
kept="$XDG_DATA_HOME/Ondrel/hashes-v1.bin"

seconds() { /usr/bin/time -f %e "$@" 2>&1 >/dev/null | tail -1; }
load() { cut -d' ' -f1 /proc/loadavg; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
groups() { python3 -c 'import json, sys; print(len(json.load(open(sys.argv[1]))["groups"]))' "$1"; }

echo "cores: $(nproc); tree: $(find "$home" -type f | wc -l) files, $(du -sh "$home" | cut -f1)"
find "$home" -type f -print0 | xargs -0 cat >/dev/null
rm -f "$kept"
"$cli" files "$home" --duplicates --json --quiet >"$work/cold.json"
"$cli" files "$home" --duplicates --json --quiet >"$work/warm.json"
same() {
  python3 -c 'import json, sys
a, b = (json.load(open(p)) for p in sys.argv[1:])
a.pop("scannedAt"), b.pop("scannedAt")
sys.exit(a != b)' "$1" "$2"
}
same "$work/cold.json" "$work/warm.json" || { echo "the warm check answered otherwise" >&2; exit 1; }
echo "groups: $(groups "$work/warm.json"), the same with and without kept digests; kept: $(du -h "$kept" | cut -f1)"

: >"$work/cold"
: >"$work/warm"
: >"$work/walk"
for _ in $(seq "$runs"); do
  before=$(load)
  rm -f "$kept"
  cold=$(seconds "$cli" files "$home" --duplicates --json --quiet)
  warm=$(seconds "$cli" files "$home" --duplicates --json --quiet)
  walk=$(seconds "$cli" files "$home" --json --quiet)
  echo "$cold" >>"$work/cold"
  echo "$warm" >>"$work/warm"
  echo "$walk" >>"$work/walk"
  echo "cold $cold s, warm $warm s, walk alone $walk s (load average $before)"
done
cold=$(median <"$work/cold")
warm=$(median <"$work/warm")
walk=$(median <"$work/walk")
ratio() { echo "($1) / ($2)" | bc -l | awk '{ printf "%.3f", $1 }'; }
echo "median of $runs: cold $cold s, warm $warm s, walk alone $walk s"
echo "whole process: warm / cold = $(ratio "$warm" "$cold")"
echo "the check's own share (minus the walk alone): warm $(echo "$warm - $walk" | bc -l) s / cold $(echo "$cold - $walk" | bc -l) s = $(ratio "$warm - $walk" "$cold - $walk")"
