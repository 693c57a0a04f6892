#!/usr/bin/env bash
# Makes the packages of the one version in CMakeLists.txt, in dist/:
#   hvconvert_VERSION_ARCH.deb              the Debian package (CPack), built in build-package/
#   hvconvert-VERSION-win32-setup.exe       the Windows installer (NSIS), from the cross
#   hvconvert-VERSION-win32-portable.zip    build in build-windows/ (the one test-windows.sh
#                                           tests) with the executables stripped
# Installs what is missing first, as the other scripts do.
#
# The same commit gives the same bytes in every package, wherever it is checked out and
# whoever packs it when (./test-packages.sh checks that): every time stamp inside is
# SOURCE_DATE_EPOCH, the date of the last commit unless it is set already, and the
# packing does not depend on the caller's umask, time zone or locale.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh
hv_install_missing dpkg-dev file binutils g++-mingw-w64-i686-posix googletest librsvg2-bin icoutils nsis netpbm \
  strip-nondeterminism

umask 022
export TZ=UTC LC_ALL=C.UTF-8
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  if git rev-parse --verify -q HEAD >/dev/null 2>&1; then
    SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
  else  # sources without their history: the date of the release
    SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l packaging/debian/changelog -STimestamp)
  fi
fi
export SOURCE_DATE_EPOCH

# The Debian package: built with Debian's hardening flags and installed under /usr.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
hv_build build-package -DCMAKE_INSTALL_PREFIX=/usr -DHV_BUILD_TESTS=OFF -DHV_WERROR=ON \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build-package/CMakeCache.txt)
deb=hvconvert_${version}_$(dpkg --print-architecture).deb
rm -f build-package/"$deb"
(cd build-package && cpack -G DEB >/dev/null)

# The Windows ones.
hv_build build-windows -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-i686.cmake" -DHV_BUILD_GUI=ON -DHV_WERROR=ON >/dev/null
setup=hvconvert-${version}-win32-setup.exe
zip=hvconvert-${version}-win32-portable.zip
rm -f build-windows/"$setup" build-windows/"$zip"
cmake --build build-windows --target windows_installer >/dev/null
(cd build-windows && cpack -G ZIP >/dev/null)
# CPack takes the zip's members in the order the file system lists them, with the
# packer's user and group: sorted, and no owner.
strip-nondeterminism -t zip -T "$SOURCE_DATE_EPOCH" build-windows/"$zip" >/dev/null

rm -rf dist
mkdir dist
cp build-package/"$deb" build-windows/"$setup" build-windows/"$zip" dist/
echo "Packages of hvconvert $version:"
ls -l dist
