# Shared set-up of the scripts (run.sh, test.sh, fuzz.sh, the Windows and package
# scripts): installs the Debian packages that are missing, builds, and starts what the
# Windows tests need. Sourced, not run.

# The build (ICU, libxml2, OpenSSL's libcrypto for SHA-256, CLI11 for the command line's
# arguments, Qt with the OpenGL headers its CMake files ask for, the installation's
# icons drawn from their SVG by rsvg-convert), the tests (GoogleTest, nlohmann's JSON to
# read what the tools print, setfacl to give a file an ACL), the benchmarks (Google
# Benchmark, SQLite and pugixml as their yardsticks, GNU time for whole runs) and the
# fuzzers (clang with its sanitizer run time); the window read through AT-SPI on a
# display and a session bus of its own, with keys typed by xdotool.
HV_PACKAGES=(cmake g++ make pkg-config libicu-dev libxml2-dev libssl-dev libgtest-dev nlohmann-json3-dev libbenchmark-dev
  libsqlite3-dev libpugixml-dev libcli11-dev time librsvg2-bin qt6-base-dev libgl-dev clang libclang-rt-dev acl
  xvfb xdotool dbus-daemon at-spi2-core python3-pyatspi)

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

# Wine's 32-bit side (wine32) needs the i386 architecture.
hv_enable_i386() {
  dpkg --print-foreign-architectures | grep -qx i386 && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "The i386 architecture is needed for wine32: sudo dpkg --add-architecture i386" >&2
    exit 1
  fi
  dpkg --add-architecture i386
  apt-get update -qq
}

# Starts a virtual X display of the caller's own, on the first free number (other runs
# may have theirs at the same time), and exports DISPLAY. DIR is a scratch folder of the
# caller's; hv_stop_xvfb stops the display.
hv_start_xvfb() {
  local dir=$1
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$dir/display" 2>"$dir/xvfb.log" &
  HV_XVFB_PID=$!
  for _ in $(seq 100); do
    [ -s "$dir/display" ] && break
    kill -0 "$HV_XVFB_PID" 2>/dev/null || break
    sleep 0.1
  done
  if [ ! -s "$dir/display" ]; then
    echo "Xvfb did not start:" >&2
    cat "$dir/xvfb.log" >&2
    exit 1
  fi
  export DISPLAY=":$(head -n 1 "$dir/display")"
  unset WAYLAND_DISPLAY
}

hv_stop_xvfb() {
  [ -n "${HV_XVFB_PID:-}" ] || return 0
  kill "$HV_XVFB_PID" 2>/dev/null || true
  wait "$HV_XVFB_PID" 2>/dev/null || true
  HV_XVFB_PID=
}

# Runs ctest in the build folder DIR with the remaining arguments. A skip fails the tests
# themselves unless it is on the allowed list (tests/main/allowed_skips.cpp); such a
# binary shows as "Skipped", and each allowed skip is printed here with its reason.
hv_ctest() {
  local dir=$1
  shift
  local status=0
  (cd "$dir" && ctest "$@") || status=$?
  hv_print_allowed_skips "$dir/Testing/Temporary/LastTest.log"
  return "$status"
}

# The allowed skips the tests' main printed in a ctest log.
hv_print_allowed_skips() {
  local log=$1
  [ -f "$log" ] || return 0
  local skips
  skips=$(grep -a '^hvtest: allowed skip:' "$log" | sort -u || true)
  [ -n "$skips" ] || return 0
  echo "Tests skipped because they cannot run here (the allowed list):"
  sed 's/^hvtest: allowed skip: /  /' <<<"$skips"
}

# Runs a test binary outside ctest (under Wine, say): an allowed skip (status 77) passes
# and is printed with its reason, any other failure fails.
hv_run_test_binary() {
  local out status=0
  out=$(mktemp)
  "$@" 2>&1 | tee "$out" || status=${PIPESTATUS[0]}
  hv_print_allowed_skips "$out"
  rm -f "$out"
  [ "$status" -eq 0 ] || [ "$status" -eq 77 ]
}
