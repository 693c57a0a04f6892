#!/usr/bin/env bash
# Installs what is missing, builds, and runs the converter.
#   ./run.sh [DATA_DIR]
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh
hv_install_missing
hv_build build >/dev/null
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x build/src/gui/HVConverter ]; then
  exec build/src/gui/HVConverter "$@"
fi
if [ $# -ge 1 ]; then
  exec build/src/cli/hvconvert "$1"
fi
# No display and no directory: convert a copy of the bundled samples, show what it
# wrote, and remove the copy.
work=$(mktemp -d "${TMPDIR:-/tmp}/halvorne-samples-XXXXXX")
trap 'rm -rf "$work"' EXIT
cp -r samples/halvorne-1.1/. "$work"/
status=0
build/src/cli/hvconvert "$work" || status=$?
echo "Converted a copy of samples/halvorne-1.1 (removed again):"
ls -l "$work"
exit $status
