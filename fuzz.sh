#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer)
# in fuzz-build/ and runs one of them.
#   ./fuzz.sh TARGET [SECONDS]     e.g. ./fuzz.sh fuzz_storage 600
#   ./fuzz.sh --list
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh
hv_install_missing
CC=clang CXX=clang++ hv_build fuzz-build -DHV_BUILD_FUZZERS=ON -DHV_BUILD_TESTS=OFF -DHV_BUILD_GUI=OFF >/dev/null
if [ "${1:-}" = "--list" ] || [ $# -eq 0 ]; then
  ls fuzz/*.cpp | xargs -n1 basename | sed 's/\.cpp$//'
  exit 0
fi
target=$1
seconds=${2:-60}
corpus=fuzz-corpus/$target
mkdir -p "$corpus"
seeds=fuzz/seeds/$target
args=(-max_total_time="$seconds" -print_final_stats=1)
[ -f "fuzz/$target.dict" ] && args+=(-dict="fuzz/$target.dict")
dirs=("$corpus")
[ -d "$seeds" ] && dirs+=("$seeds")
exec "fuzz-build/fuzz/$target" "${args[@]}" "${dirs[@]}"
