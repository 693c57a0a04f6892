#!/usr/bin/env bash
# Times whole runs of hvconvert's XML conversions beside their peers on large inputs:
# the proofreader (1,000,000 words) against libxml2's writer, a pugixml tree saved
# indented and a one-pass writer of the same bytes (the floor); the favorites (100,000
# entries) against reading the input and writing as many bytes as the output once; and
# hvconvert verify of each output beside its conversion (it must take no longer).
#
#   scripts/measure-conversions.sh [BUILD_DIR [RUNS]]
#
# BUILD_DIR (default build-bench) is a Release build with -DHV_BUILD_BENCHMARKS=ON.
# Each figure is the median of RUNS (default 5) processes: "after a pause" starts each
# one after an idle second, "back to back" runs the group in turn without a pause. CPU
# is user + system time; peak is the largest resident size of the process. With
# HV_BEFORE naming another hvconvert (an earlier build), its runs are timed beside them.
# A peer whose output differs from hvconvert's by a byte fails the measurement before
# anything is timed: it would not be doing the same work. README says what each peer
# does beyond or short of hvconvert's work.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
runs=${2:-5}
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
"$build/bench/make_bench_data" "$data"
hv="$build/src/cli/hvconvert"
peers="$build/bench/xml_peers"

# Prints "wall cpu peak_kib" for one run of the command, the times to the microsecond.
measure() { "$build/bench/measure_run" "$@"; }

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

declare -A commands=(
  [proofreader]="$hv --only proofreader $data"
  [libxml2]="$peers libxml2 $data"
  [pugixml]="$peers pugixml $data"
  [one-pass]="$peers one-pass $data"
  [favorites]="$hv --only favorites $data"
  [copy]="$peers copy $data"
  [verify-proofreader]="$hv verify --only proofreader $data"
  [verify-favorites]="$hv verify --only favorites $data"
)
groups=("proofreader verify-proofreader libxml2 pugixml one-pass" "favorites verify-favorites copy")
if [ -n "${HV_BEFORE:-}" ]; then
  commands[proofreader-before]="$HV_BEFORE --only proofreader $data"
  commands[favorites-before]="$HV_BEFORE --only favorites $data"
  groups=("proofreader proofreader-before verify-proofreader libxml2 pugixml one-pass"
    "favorites favorites-before verify-favorites copy")
fi

$hv --only favorites,proofreader "$data" >/dev/null  # the outputs the copy floor sizes itself by
for peer in libxml2 pugixml one-pass; do
  ${commands[$peer]}
  if ! cmp "$data/CodeProofreader.xml" "$data/peer-$peer.xml"; then
    echo "The $peer peer wrote other bytes than hvconvert: no measurement" >&2
    exit 1
  fi
done
for group in "${groups[@]}"; do
  for name in $group; do
    for _ in $(seq "$runs"); do
      sleep 1
      measure ${commands[$name]} >>"$data/pause-$name"
    done
  done
  for _ in $(seq "$runs"); do
    for name in $group; do measure ${commands[$name]} >>"$data/b2b-$name"; done
  done
done

printf "%-18s %14s %14s %14s %10s\n" run "cpu, pause" "cpu, b2b" "wall, b2b" "peak MiB"
for group in "${groups[@]}"; do
  for name in $group; do
    printf "%-18s %14s %14s %14s %10s\n" "$name" \
      "$(cut -d' ' -f2 "$data/pause-$name" | median | awk '{ printf "%.3f", $1 }')" \
      "$(cut -d' ' -f2 "$data/b2b-$name" | median | awk '{ printf "%.3f", $1 }')" \
      "$(cut -d' ' -f1 "$data/b2b-$name" | median | awk '{ printf "%.3f", $1 }')" \
      "$(cut -d' ' -f3 "$data/b2b-$name" | median | awk '{ printf "%.1f", $1 / 1024 }')"
  done
done
echo "inputs: Dictionary.cds $(stat -c %s "$data/Dictionary.cds") bytes, Fave.fav $(stat -c %s "$data/Fave.fav") bytes"
