#!/usr/bin/env bash
# The packages, checked the way their users and distributions meet them. HEAD is cloned
# twice, into two folders, and each clone packed with its ./package.sh, at the same time
# but a few seconds apart, with another umask and another time zone (26 hours apart, so
# that even a date in local time differs): the two packings must give the same bytes
# for every package. Then the first clone's packages are checked:
#  - the Debian package: lintian (no error, no warning), desktop-file-validate and
#    appstreamcli on what it installs; unpacked into a scratch folder, both programs tell
#    the package's version and its hvconvert converts a copy of the samples it ships to
#    the golden outputs; its README is the one for users, its copyright file gives the
#    licence; apt-get resolves its dependencies (a simulation);
#  - what the static link put into the Windows executables: every part of the toolchain
#    comes from a package whose licences THIRD-PARTY-LICENSES.txt carries;
#  - the Windows installer, run silently in a fresh Wine prefix of the run's own: the
#    files, the Start-menu shortcut and the entry among the installed programs with the
#    version; the installed hvconvert.exe and HVConverter.exe (driven from outside, on a
#    virtual display of the run's own) convert copies of the samples to the same bytes;
#    the silent uninstall leaves nothing of the program behind;
#  - the portable zip: the two executables and the texts, which run from where they are.
# Changes not committed are not in the packages (the script says so when there are).
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh
hv_enable_i386
hv_install_missing lintian desktop-file-utils appstream wine wine32:i386 xvfb icoutils unzip diffoscope-minimal

prefix=$(mktemp -d "${TMPDIR:-/tmp}/hvconvert-packages-wine-XXXXXX")
work=$(mktemp -d "${TMPDIR:-/tmp}/hvconvert-packages-XXXXXX")
cleanup() {
  WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true
  hv_stop_xvfb
  rm -rf "$prefix" "$work"
}
trap cleanup EXIT

passes=0
failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}
# check WHAT COMMAND...: runs the command; WHAT failed when it fails.
check() {
  local what=$1
  shift
  if "$@"; then
    passes=$((passes + 1))
  else
    fail "$what"
  fi
}

commit=$(git rev-parse HEAD)
if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
  echo "Note: the changes not committed are not packed; the packages are those of HEAD."
fi
echo "== Packing $commit twice"
one="$work/one"
two="$work/the-second-clone"
# pack CLONE UMASK TZ: clones HEAD into CLONE and packs it there, both with UMASK (the
# checked-out files get their modes from it), the log beside it.
pack() {
  (
    umask "$2"
    git clone -q --no-checkout . "$1"
    git -C "$1" checkout -q --detach "$commit"
    cd "$1" && TZ=$3 ./package.sh
  ) >"$1.log" 2>&1
}
pack "$one" 022 Etc/GMT+12 &
first=$!
sleep 5
pack "$two" 077 Pacific/Kiritimati &
second=$!
packed=true
for job in "$first:$one" "$second:$two"; do
  if ! wait "${job%%:*}"; then
    echo "Packing in ${job#*:} failed:" >&2
    tail -n 30 "${job#*:}.log" >&2
    packed=false
  fi
done
$packed || exit 1

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$one/build-package/CMakeCache.txt")
packages=("hvconvert_${version}_$(dpkg --print-architecture).deb" "hvconvert-${version}-win32-setup.exe"
  "hvconvert-${version}-win32-portable.zip")
# The same bytes; diffoscope shows where two packings differ.
same_bytes() {
  cmp -s "$one/dist/$1" "$two/dist/$1" && return 0
  timeout 600 diffoscope --no-progress --max-report-size 200000 --text "$work/$1.diff" \
    "$one/dist/$1" "$two/dist/$1" >/dev/null 2>&1 || true
  head -n 60 "$work/$1.diff" >&2 2>/dev/null || true
  return 1
}
for package in "${packages[@]}"; do
  check "the two packings give the same $package" same_bytes "$package"
done

deb=$one/dist/${packages[0]}
setup=$one/dist/${packages[1]}
zip=$one/dist/${packages[2]}
samples_source=$one/samples/halvorne-1.1
golden=$one/tests/golden/halvorne-1.2
user_readme=$one/docs/user/README.md
outputs=(FavoriteFiles.xml CodeProofreader.xml CodeLibrarian.fs)
# The three outputs in DIR are those of the golden conversion of the samples.
converted_like_golden() {  # what, dir
  local output
  for output in "${outputs[@]}"; do
    check "$1: $output as the golden one" cmp -s "$golden/$output" "$2/$output"
  done
}
# The Windows copy of a text: the same with Windows line ends.
windows_text() {  # the source, the copy
  cmp -s <(sed 's/$/\r/' "$1") "$2"
}

echo "== The Debian package: $deb ($(du -k "$deb" | cut -f1) KiB)"
check "dpkg-deb names version $version" test "$(dpkg-deb -f "$deb" Version)" = "$version"
# lintian, with the info tags shown; a warning or an error fails (the package needs no
# overrides).
check "lintian" lintian --fail-on error,warning --display-info "$deb"

root="$work/deb"
dpkg-deb -x "$deb" "$root"
check "desktop-file-validate" desktop-file-validate "$root"/usr/share/applications/*.desktop
check "appstreamcli validate-tree" appstreamcli validate-tree --no-net "$root"
check "the MIT licence in the AppStream metadata" grep -q '<project_license>MIT</project_license>' \
  "$root"/usr/share/metainfo/*.metainfo.xml
doc="$root/usr/share/doc/hvconvert"
check "the package's README is the one for users" cmp -s "$user_readme" "$doc/README.md"
check "the copyright file gives the MIT licence" grep -qx 'License: MIT' "$doc/copyright"
for program in hvconvert HVConverter; do
  shown=$("$root/usr/bin/$program" --version) || true
  check "$program --version shows $version" test "$shown" = "$program $version (Halvorne 1.1 to 1.2 Converter)"
  check "manual page of $program" test -s "$root/usr/share/man/man1/$program.1.gz"
done
samples="$doc/samples/halvorne-1.1"
check "the package's samples are those of the sources" diff -r "$samples_source" "$samples"
mkdir "$work/deb-conversion"
cp -r "$samples"/. "$work/deb-conversion"/
check "the package's hvconvert converts the samples" "$root/usr/bin/hvconvert" "$work/deb-conversion" >/dev/null
converted_like_golden "the package's hvconvert" "$work/deb-conversion"
# Every dependency can be had: the package would install here.
check "apt-get resolves the dependencies" apt-get install --simulate -qq "$deb" >/dev/null

echo "== What the Windows executables link statically"
# Each part of the toolchain the static link took (the link maps name them) comes from a
# package whose licences THIRD-PARTY-LICENSES.txt carries: GCC's runtime libraries and
# mingw-w64's (its runtime, the system's import libraries, winpthreads).
licensed=" gcc-mingw-w64-i686-posix g++-mingw-w64-i686-posix mingw-w64-i686-dev "
unlicensed=
for file in $(sed -n -e 's/^\(\/usr\/[^ (]*\.a\)(.*/\1/p' -e 's/^LOAD \(\/usr\/[^ ]*\.o\)$/\1/p' \
    "$one"/build-windows/src/cli/hvconvert.exe.map "$one"/build-windows/src/gui_win32/HVConverter.exe.map | sort -u); do
  package=$(dpkg -S "$(realpath "$file")" 2>/dev/null | cut -d: -f1) || true
  case "$licensed" in
    *" $package "*) ;;
    *) unlicensed+=" $file (${package:-no package})" ;;
  esac
done
check "THIRD-PARTY-LICENSES.txt covers what the static link took${unlicensed:+, but not:$unlicensed}" test -z "$unlicensed"

echo "== The Windows installer: $setup ($(du -k "$setup" | cut -f1) KiB)"
# A prefix of the run's own; Wine's menu builder stays off, or the installer's shortcut
# would become a menu entry of this machine's user.
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" WINEARCH=win32
export LC_ALL=C.UTF-8
wineboot -i >/dev/null 2>&1
wineserver -w
windows_folder() { wine cmd /c echo "%$1%" | tr -d '\r'; }
local_app_data=$(winepath -u "$(windows_folder LOCALAPPDATA)")
app_data=$(winepath -u "$(windows_folder APPDATA)")
instdir="$local_app_data/Programs/hvconvert"
shortcut="$app_data/Microsoft/Windows/Start Menu/Programs/Halvorne 1.1 to 1.2 Converter.lnk"
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\hvconvert'
# What the prefix holds before: the uninstall must come back to it.
listing() { (cd "$prefix/drive_c" && find . -path './users/*/Temp' -prune -o -print | sort); }
listing >"$work/before.txt"

check "the installer runs silently" wine "$setup" /S
wineserver -w
for file in HVConverter.exe hvconvert.exe uninstall.exe; do
  check "installed $file" test -f "$instdir/$file"
done
check "the installed README.txt is the one for users" windows_text "$user_readme" "$instdir/README.txt"
check "the installed LICENSE.txt" windows_text "$one/LICENSE" "$instdir/LICENSE.txt"
check "the installed THIRD-PARTY-LICENSES.txt" \
  windows_text "$one/packaging/windows/THIRD-PARTY-LICENSES.txt" "$instdir/THIRD-PARTY-LICENSES.txt"
check "the installed samples are those of the sources" diff -r "$samples_source" "$instdir/samples/halvorne-1.1"
check "the Start-menu shortcut" test -f "$shortcut"
check "the shortcut starts the installed window" \
  grep -qaF "$(winepath -w "$instdir/HVConverter.exe")" "$shortcut"
registered() {  # value name: its data in the entry among the installed programs
  wine reg query "$uninstall_key" /v "$1" 2>/dev/null | tr -d '\r' |
    sed -n "s/^ *$1 *REG_[A-Z_]* *//p"
}
check "the entry among the installed programs names version $version" test "$(registered DisplayVersion)" = "$version"
check "the entry names the program" test "$(registered DisplayName)" = "Halvorne 1.1 to 1.2 Converter"
uninstaller=$(registered QuietUninstallString)
check "the entry's silent uninstall" test "$uninstaller" = "\"$(winepath -w "$instdir/uninstall.exe")\" /S"
check "hvconvert.exe --version shows $version" \
  test "$(wine "$instdir/hvconvert.exe" --version | tr -d '\r')" = "hvconvert $version (Halvorne 1.1 to 1.2 Converter)"
# The version resource, which the file's properties show on Windows.
for exe in HVConverter.exe hvconvert.exe; do
  check "the version resource of $exe" \
    grep -qx "ProductVersion$version" <(wrestool -x --raw -t16 "$instdir/$exe" | tr -d '\0' | grep -ao 'ProductVersion[0-9.]*')
done

mkdir "$work/cli" "$work/window"
cp -r "$samples_source"/. "$work/cli"/
cp -r "$samples_source"/. "$work/window"/
check "the installed hvconvert.exe converts the samples" wine "$instdir/hvconvert.exe" "$(winepath -w "$work/cli")" >/dev/null
converted_like_golden "the installed hvconvert.exe" "$work/cli"
# The installed window, driven from outside as test-windows.sh drives the built one.
hv_start_xvfb "$work"
check "the installed HVConverter.exe converts the samples" \
  wine "$one/build-windows/tests/gui_win32/drive_converter.exe" "$instdir/HVConverter.exe" "$(winepath -w "$work/window")"
converted_like_golden "the installed HVConverter.exe" "$work/window"
wineserver -w
hv_stop_xvfb

check "the uninstaller runs silently" wine "$(winepath -u "$(echo "$uninstaller" | sed 's/^"\([^"]*\)".*/\1/')")" /S
wineserver -w
check "the uninstall removes the program's folder" test ! -e "$instdir"
check "the uninstall removes the shortcut" test ! -e "$shortcut"
no_key() { ! wine reg query "$1" >/dev/null 2>&1; }
check "the uninstall removes the entry among the installed programs" no_key "$uninstall_key"
# The user's programs folder is one of the system's (Windows makes it; this fresh prefix
# had none, so the installer did), and the uninstaller runs from a copy in the temporary
# folder, which the system empties: neither counts as left behind.
user_programs=$(windows_folder LOCALAPPDATA)
user_programs=".$(echo "${user_programs#C:}" | tr '\\' /)/Programs"
listing | grep -vxF "$user_programs" >"$work/after.txt" || true
check "the uninstall leaves the prefix's files as they were" diff "$work/before.txt" "$work/after.txt"
check "nothing of the program is left in the registry" \
  test -z "$(cat "$prefix"/*.reg | iconv -f utf-8 -t utf-8 -c | grep -iE 'hvconvert|halvorne' || true)"

echo "== The portable zip: $zip ($(du -k "$zip" | cut -f1) KiB)"
top=hvconvert-${version}-win32-portable
check "the zip holds the two executables and the texts" test "$(unzip -Z1 "$zip" | tr '\n' ' ')" = \
  "$top/HVConverter.exe $top/LICENSE.txt $top/README.txt $top/THIRD-PARTY-LICENSES.txt $top/hvconvert.exe "
unzip -q "$zip" -d "$work/zip"
check "the zip's README.txt is the one for users" windows_text "$user_readme" "$work/zip/$top/README.txt"
mkdir "$work/zip-conversion"
cp -r "$samples_source"/. "$work/zip-conversion"/
check "hvconvert.exe from the zip converts the samples" \
  wine "$work/zip/$top/hvconvert.exe" "$(winepath -w "$work/zip-conversion")" >/dev/null
converted_like_golden "hvconvert.exe from the zip" "$work/zip-conversion"

echo "Packages: $passes passed, $failures failed"
[ "$failures" -eq 0 ]
