# Shared set-up of run.sh, test.sh and fuzz.sh: installs the Debian packages that are
# missing, then configures and builds in build/. Sourced, not run.

# The build (ICU, libxml2, Qt with the OpenGL headers its CMake files ask for, the
# installation's icons drawn from their SVG by rsvg-convert), the tests (GoogleTest),
# the benchmarks (Google Benchmark, SQLite as their yardstick) and the fuzzers (clang
# with its sanitizer run time).
HV_PACKAGES=(cmake g++ make pkg-config libicu-dev libxml2-dev libgtest-dev libbenchmark-dev libsqlite3-dev librsvg2-bin
  qt6-base-dev libgl-dev clang libclang-rt-dev)

hv_install_missing() {
  local missing=()
  local p
  for p in "${HV_PACKAGES[@]}" "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages: ${missing[*]}" >&2
    echo "Install them with:  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
  echo "Installing: ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
}

hv_build() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j "$(nproc)"
}

