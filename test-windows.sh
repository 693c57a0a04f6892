#!/usr/bin/env bash
# The 32-bit Windows build, tested under Wine: installs what is missing (the i386
# architecture, Wine, the mingw-w64 cross compiler, GoogleTest's sources), cross-builds
# in build-windows/, and runs the Windows tests in a fresh Wine prefix of the run's own.
# Then the Windows hvconvert.exe and the native one must write the same bytes: the
# dumps of the shared fixtures and a conversion of the bundled samples.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "The i386 architecture is needed for wine32: sudo dpkg --add-architecture i386" >&2
    exit 1
  fi
  dpkg --add-architecture i386
  apt-get update -qq
fi
hv_install_missing g++-mingw-w64-i686-posix wine wine32:i386 googletest

# The native build, whose hvconvert the Windows one is compared with.
hv_build build >/dev/null
hv_build build-windows -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-i686.cmake" -DHV_BUILD_GUI=OFF

prefix=$(mktemp -d "${TMPDIR:-/tmp}/hvconvert-wine-XXXXXX")
work=$(mktemp -d "${TMPDIR:-/tmp}/hvconvert-compare-XXXXXX")
cleanup() {
  WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true
  rm -rf "$prefix" "$work"
}
trap cleanup EXIT
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win32
unset DISPLAY WAYLAND_DISPLAY
# The locale decides the system's ANSI code page, under Wine as in the native build:
# 1252 for this one.
export LC_ALL=C.UTF-8
echo "Making a fresh Wine prefix in $prefix"
wineboot -i >/dev/null 2>&1

echo "Running the Windows tests under $(wine --version)"
(cd build-windows && HVCONVERT_TEST_OWNS_REGISTRY=1 ctest --output-on-failure -j "$(nproc)" --timeout 900)

# The system's code page follows the user's locale: the platform tests again under
# others, Cyrillic and Japanese.
for locale_page in ru_RU.UTF-8:1251 ja_JP.UTF-8:932; do
  echo "Platform tests with LC_ALL=${locale_page%%:*}"
  LC_ALL=${locale_page%%:*} HVCONVERT_EXPECTED_ACP=${locale_page##*:} \
    wine build-windows/tests/platform/windows_platform_test.exe --gtest_brief=1
  LC_ALL=${locale_page%%:*} wine build-windows/tests/platform/platform_test.exe --gtest_brief=1
done

# Wine is here now: the native reader against a user.reg Wine wrote, whatever test.sh
# could do before Wine was installed.
(cd build && ctest --output-on-failure -R wine_registry_interop_test)

native=build/src/cli/hvconvert
windows=build-windows/src/cli/hvconvert.exe
failures=0
same_output() {  # what, then the two files
  if cmp -s "$2" "$3"; then
    return 0
  fi
  echo "DIFFERS: $1" >&2
  diff <(od -An -tx1 "$2") <(od -An -tx1 "$3") | head -20 >&2 || true
  failures=$((failures + 1))
}

fixtures=../shared/fixtures/cds
if [ -d "$fixtures" ]; then
  count=0
  for table in "$fixtures"/*.cds "$fixtures"/*.xml; do
    [ -e "$table" ] || continue
    "$native" dump "$table" >"$work/native.json"
    wine "$windows" dump "$table" >"$work/windows.json"
    same_output "dump of $(basename "$table")" "$work/native.json" "$work/windows.json"
    count=$((count + 1))
  done
  echo "Compared the dumps of $count fixture tables"
else
  echo "Shared fixtures not found in $fixtures: skipping the dump comparison"
fi

mkdir -p "$work/native" "$work/windows"
cp -r samples/halvorne-1.1/. "$work/native"/
cp -r samples/halvorne-1.1/. "$work/windows"/
"$native" "$work/native" >/dev/null
wine "$windows" "$work/windows" >/dev/null
for output in FavoriteFiles.xml CodeProofreader.xml CodeLibrarian.fs; do
  same_output "converted $output" "$work/native/$output" "$work/windows/$output"
done
# The storage and favorites dumps too (the storage's hashes come from each system's own
# SHA-256).
for input in CodeLibrarian.fs Fave.fav; do
  "$native" dump "$work/native/$input" >"$work/native.json"
  wine "$windows" dump "$work/native/$input" >"$work/windows.json"
  same_output "dump of $input" "$work/native.json" "$work/windows.json"
done
echo "Compared the conversions of samples/halvorne-1.1"

if [ "$failures" -ne 0 ]; then
  echo "$failures comparisons differ between the native and the Windows build" >&2
  exit 1
fi
echo "Windows build: all tests passed and both builds wrote the same bytes"
