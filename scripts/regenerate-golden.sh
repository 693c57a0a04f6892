#!/usr/bin/env bash
# Writes the expected outputs of converting samples/halvorne-1.1 into
# tests/golden/halvorne-1.2/, with the native build's hvconvert. Run it only on
# purpose, when an output is meant to change, and review the difference before you
# commit it: the golden test compares every conversion with these files byte for byte.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh
hv_install_missing
hv_build build >/dev/null
work=$(mktemp -d "${TMPDIR:-/tmp}/halvorne-golden-XXXXXX")
trap 'rm -rf "$work"' EXIT
cp -r samples/halvorne-1.1/. "$work"/
HVCONVERT_CODEPAGE=1252 build/src/cli/hvconvert "$work" >/dev/null
mkdir -p tests/golden/halvorne-1.2
for output in FavoriteFiles.xml CodeProofreader.xml CodeLibrarian.fs; do
  cp "$work/$output" tests/golden/halvorne-1.2/"$output"
done
echo "Wrote tests/golden/halvorne-1.2 (FavoriteFiles.xml, CodeProofreader.xml, CodeLibrarian.fs)"
