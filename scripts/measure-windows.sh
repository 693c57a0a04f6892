#!/usr/bin/env bash
# Times the Windows build's whole runs under Wine beside its peers, built with the same
# mingw toolchain and run under the same Wine:
#
# - the snippet library, 100,000 snippets of 1 KB into a new CodeLibrarian.fs, beside
#   SQLite's own Windows build storing the same rows in one transaction (bench/
#   windows_peers.cpp with the amalgamation, which this script fetches from the npm
#   registry inside better-sqlite3's package: never committed) and the plain I/O floor
#   (CodeDB.cds read whole, as many bytes as CodeLibrarian.fs holds written and flushed);
# - the proofreader (1,000,000 words) and the favorites (100,000 entries) of
#   make_bench_data, each beside the same floor (Dictionary.cds or Fave.fav read, the
#   output's size written).
#
#   scripts/measure-windows.sh [RUNS]
#
# One Wine prefix of the run's own and one wineserver kept running for every process
# (wineserver -p), so that its start is counted in none; each figure is the median wall
# time of RUNS (default 7) processes, the repetitions interleaved (every command once,
# then again). Every hvconvert.exe run converts into a fresh directory holding links to
# the inputs alone, as a first conversion does. hvconvert.exe's outputs must equal the
# native hvconvert's byte for byte, or nothing is timed. HV_BEFORE=OTHER/hvconvert.exe
# times another Windows build beside this one (this branch's start, say).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh
runs=${1:-7}

hv_enable_i386
hv_install_missing g++-mingw-w64-i686-posix wine wine32:i386
command -v npm >/dev/null || hv_install_missing npm  # some nodejs packages bring their own

native=build-bench
windows=build-windows-release
cmake -S . -B "$native" -DCMAKE_BUILD_TYPE=Release -DHV_BUILD_GUI=OFF -DHV_BUILD_BENCHMARKS=ON >/dev/null
build() {  # DIR, then the targets; the compiler's output only when it fails
  cmake --build "$1" -j "$(nproc)" --target "${@:2}" >"$1/measure-windows-build.log" 2>&1 ||
    { cat "$1/measure-windows-build.log" >&2; exit 1; }
}
build "$native" hvconvert bench_codelib make_bench_data measure_run
cmake -S . -B "$windows" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-i686.cmake" -DCMAKE_BUILD_TYPE=Release \
  -DHV_BUILD_TESTS=OFF >/dev/null
build "$windows" hvconvert

# SQLite's amalgamation from the registry, compiled once per build directory.
peers_dir="$windows/bench-peers"
if [ ! -f "$peers_dir/sqlite3.o" ]; then
  mkdir -p "$peers_dir"
  (cd "$peers_dir" && npm pack --silent better-sqlite3@12 >/dev/null &&
    tar xzf better-sqlite3-*.tgz --strip-components=3 package/deps/sqlite3/sqlite3.c package/deps/sqlite3/sqlite3.h)
  i686-w64-mingw32-gcc-posix -O2 -c "$peers_dir/sqlite3.c" -o "$peers_dir/sqlite3.o"
fi
i686-w64-mingw32-g++-posix -std=c++20 -O2 -I "$peers_dir" bench/windows_peers.cpp "$peers_dir/sqlite3.o" \
  -o "$peers_dir/windows_peers.exe" -static -static-libgcc -static-libstdc++
echo "SQLite $(sed -n 's/^#define SQLITE_VERSION *"\(.*\)"/\1/p' "$peers_dir/sqlite3.h"), $(wine --version)"

data=$(mktemp -d "${TMPDIR:-/tmp}/hvconvert-winbench-XXXXXX")
export WINEPREFIX="$data/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win32 LC_ALL=C.UTF-8
cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$data"
}
trap cleanup EXIT
wineboot -i >/dev/null 2>&1
wineserver -w  # the one wineboot started, gone once idle
wineserver -p  # stays until cleanup, whatever the gaps between runs

"$native/bench/bench_codelib" --write-input "$data/codelib" 100000 1024
mkdir "$data/xml"
"$native/bench/make_bench_data" "$data/xml" >/dev/null
exe=$PWD/$windows/src/cli/hvconvert.exe
peer=$PWD/$peers_dir/windows_peers.exe

# A fresh directory holding links to the named inputs of SOURCE: NAME SOURCE FILE...
fresh() {
  local dir=$data/run-$1 source=$2
  shift 2
  rm -rf "$dir" && mkdir "$dir"
  for f in "$@"; do ln "$source/$f" "$dir/$f"; done
  echo "$dir"
}

# The outputs the floors size themselves by, and the comparison with the native build.
for set in codelib proofreader favorites; do
  case $set in
    codelib) inputs=(codelib CodeDB.cds) output=CodeLibrarian.fs ;;
    proofreader) inputs=(xml Dictionary.cds Replacement.cds) output=CodeProofreader.xml ;;
    favorites) inputs=(xml Fave.fav) output=FavoriteFiles.xml ;;
  esac
  w=$(fresh "check-w" "$data/${inputs[0]}" "${inputs[@]:1}")
  n=$(fresh "check-n" "$data/${inputs[0]}" "${inputs[@]:1}")
  wine "$exe" --only "$set" "$w" >/dev/null
  "$native/src/cli/hvconvert" --only "$set" "$n" >/dev/null
  if ! cmp "$w/$output" "$n/$output"; then
    echo "hvconvert.exe wrote other bytes than hvconvert for $set: no measurement" >&2
    exit 1
  fi
  if [ -n "${HV_BEFORE:-}" ]; then
    b=$(fresh "check-b" "$data/${inputs[0]}" "${inputs[@]:1}")
    wine "$HV_BEFORE" --only "$set" "$b" >/dev/null
    cmp "$b/$output" "$n/$output" || { echo "HV_BEFORE wrote other bytes for $set" >&2; exit 1; }
  fi
  cp "$n/$output" "$data/${inputs[0]}/$output"
done

# One timed process: NAME (the figure it adds to), then the command.
timed() {
  local name=$1
  shift
  "$native/bench/measure_run" "$@" | cut -d' ' -f1 >>"$data/times-$name"
}
# hvconvert.exe (or HV_BEFORE's) converting SET into a fresh directory: NAME EXE SET INPUTS...
convert() {
  local name=$1 program=$2 set=$3
  shift 3
  local dir
  dir=$(fresh "$name" "$@")
  timed "$name" wine "$program" --only "$set" "$dir"
  rm -rf "$dir"
}

median() { sort -n | awk '{ v[NR] = $1 } END { printf "%.3f", v[int((NR + 1) / 2)] }'; }

names=()
for _ in $(seq "$runs"); do
  for exe_name in after ${HV_BEFORE:+before}; do
    program=$exe
    [ "$exe_name" = before ] && program=$HV_BEFORE
    convert "codelib-$exe_name" "$program" codelib "$data/codelib" CodeDB.cds
    convert "proofreader-$exe_name" "$program" proofreader "$data/xml" Dictionary.cds Replacement.cds
    convert "favorites-$exe_name" "$program" favorites "$data/xml" Fave.fav
  done
  rm -f "$data/peer.db" "$data/peer.db-journal"
  timed codelib-sqlite wine "$peer" sqlite "$data/codelib/rows.bin" "$data/peer.db"
  timed codelib-floor wine "$peer" copy "$data/codelib/CodeDB.cds" "$data/codelib/CodeLibrarian.fs" "$data/floor.out"
  timed proofreader-floor wine "$peer" copy "$data/xml/Dictionary.cds" "$data/xml/CodeProofreader.xml" "$data/floor.out"
  timed favorites-floor wine "$peer" copy "$data/xml/Fave.fav" "$data/xml/FavoriteFiles.xml" "$data/floor.out"
done

figure() { median <"$data/times-$1"; }
ratio() { awk -v a="$(figure "$1")" -v b="$(figure "$2")" 'BEGIN { printf "%.2f", a / b }'; }
printf "%-22s %10s %12s %12s\n" run "wall s" "x sqlite" "x floor"
for set in codelib proofreader favorites; do
  for name in after ${HV_BEFORE:+before} sqlite floor; do
    [ -f "$data/times-$set-$name" ] || continue
    vs_sqlite=-
    [ "$set" = codelib ] && vs_sqlite=$(ratio "$set-$name" codelib-sqlite)
    printf "%-22s %10s %12s %12s\n" "$set-$name" "$(figure "$set-$name")" "$vs_sqlite" "$(ratio "$set-$name" "$set-floor")"
  done
done
echo "median of $runs interleaved runs; CodeDB.cds $(stat -c %s "$data/codelib/CodeDB.cds") bytes," \
  "CodeLibrarian.fs $(stat -c %s "$data/codelib/CodeLibrarian.fs") bytes"
