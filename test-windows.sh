#!/usr/bin/env bash
# The 32-bit Windows build, tested under Wine: installs what is missing (the i386
# architecture, Wine, the mingw-w64 cross compiler, GoogleTest's sources, Xvfb and the
# icon tools), cross-builds in build-windows/, and runs the Windows tests in a fresh Wine
# prefix of the run's own, on a virtual display of its own for the window.
# Then the Windows hvconvert.exe and the native one must write the same bytes (the
# dumps of the shared fixtures, a conversion of the bundled samples), and so must the
# real HVConverter.exe, driven from outside on another copy of the samples.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh

hv_enable_i386
hv_install_missing g++-mingw-w64-i686-posix wine wine32:i386 googletest xvfb librsvg2-bin icoutils

# The native build, whose hvconvert the Windows one is compared with.
hv_build build -DHV_WERROR=ON >/dev/null
hv_build build-windows -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-i686.cmake" -DHV_BUILD_GUI=ON -DHV_WERROR=ON

# Both executables are self-contained: nothing but the system's own DLLs.
for exe in build-windows/src/cli/hvconvert.exe build-windows/src/gui_win32/HVConverter.exe; do
  foreign=$(i686-w64-mingw32-objdump -p "$exe" | awk '/DLL Name:/ {print $3}' |
    grep -viE '^(advapi32|bcrypt|comctl32|gdi32|kernel32|msvcrt|ole32|oleaut32|shell32|user32)\.dll$' || true)
  if [ -n "$foreign" ]; then
    echo "$exe needs DLLs beside it: $foreign" >&2
    exit 1
  fi
done

prefix=$(mktemp -d "${TMPDIR:-/tmp}/hvconvert-wine-XXXXXX")
work=$(mktemp -d "${TMPDIR:-/tmp}/hvconvert-compare-XXXXXX")
cleanup() {
  WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true
  hv_stop_xvfb
  rm -rf "$prefix" "$work"
}
trap cleanup EXIT

hv_start_xvfb "$work"

export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win32
# The locale decides the system's ANSI code page, under Wine as in the native build:
# 1252 for this one.
export LC_ALL=C.UTF-8
echo "Making a fresh Wine prefix in $prefix, display $DISPLAY"
wineboot -i >/dev/null 2>&1

# With no window manager on the display, Wine draws the windows' frames itself; the
# screen's DPI is 96 until the second pass of the window tests.
set_display_settings() {  # DPI
  printf 'REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Wine\\X11 Driver]\n"Managed"="N"\n\n'\
'[HKEY_CURRENT_USER\\Control Panel\\Desktop]\n"LogPixels"=dword:%08x\n' "$1" >"$work/display.reg"
  wine regedit /S "$(winepath -w "$work/display.reg")"
  wineserver -w
}
set_display_settings 96

echo "Running the Windows tests under $(wine --version)"
# The tests may change the registry of this prefix, which is the run's own.
export HVCONVERT_TEST_OWNS_REGISTRY=1
hv_ctest build-windows --output-on-failure -j "$(nproc)" --timeout 900

# The system's code page follows the user's locale: the platform tests again under
# others, Cyrillic and Japanese.
for locale_page in ru_RU.UTF-8:1251 ja_JP.UTF-8:932; do
  echo "Platform tests with LC_ALL=${locale_page%%:*}"
  LC_ALL=${locale_page%%:*} HVCONVERT_EXPECTED_ACP=${locale_page##*:} \
    hv_run_test_binary wine build-windows/tests/platform/windows_platform_test.exe --gtest_brief=1
  LC_ALL=${locale_page%%:*} hv_run_test_binary wine build-windows/tests/platform/platform_test.exe --gtest_brief=1
done

# Wine is here now: the native reader against a user.reg Wine wrote, whatever test.sh
# could do before Wine was installed. Run directly, so that a skip (77) fails here.
build/tests/platform/wine_registry_interop_test --gtest_brief=1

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
  if [ "$count" -eq 0 ]; then
    echo "No fixture tables in $fixtures: the dump comparison compared nothing" >&2
    exit 1
  fi
  echo "Compared the dumps of $count fixture tables"
elif [ -n "${HV_REQUIRE_FIXTURES:-}" ] && [ "$HV_REQUIRE_FIXTURES" != 0 ]; then
  echo "Shared fixtures not found in $fixtures, and HV_REQUIRE_FIXTURES is set" >&2
  exit 1
else
  echo "Skipped because it cannot run here: the dump comparison (the shared fixtures are not in $fixtures)"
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
# The history names files of the directory, not paths: the one the Windows build wrote
# is undone by the native build as well.
if ! "$native" restore --dry-run "$work/windows" >"$work/restore.txt"; then
  echo "DIFFERS: the native build cannot undo the run the Windows build recorded" >&2
  cat "$work/restore.txt" >&2
  failures=$((failures + 1))
fi

# The real window, driven from outside the process: OK pressed, the completion box
# confirmed; the three files must be those of the native build.
mkdir -p "$work/window"
cp -r samples/halvorne-1.1/. "$work/window"/
wine build-windows/tests/gui_win32/drive_converter.exe build-windows/src/gui_win32/HVConverter.exe \
  "$(winepath -w "$work/window")"
for output in FavoriteFiles.xml CodeProofreader.xml CodeLibrarian.fs; do
  same_output "$output written through HVConverter.exe" "$work/native/$output" "$work/window/$output"
done
echo "Compared the conversion through HVConverter.exe"

# The window again at 144 DPI (150%): the same tests, and a second picture.
set_display_settings 144
echo "Window tests at 144 DPI"
(cd build-windows/tests/gui_win32 && wine win32_window_test.exe --gtest_brief=1)
echo "Pictures of the window: build-windows/tests/gui_win32/converter_window_win32_{96,144}dpi.png"

if [ "$failures" -ne 0 ]; then
  echo "$failures comparisons differ between the native and the Windows build" >&2
  exit 1
fi
echo "Windows build: all tests passed and both builds wrote the same bytes"
