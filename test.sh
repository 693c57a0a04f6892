#!/usr/bin/env bash
# Installs what is missing, builds in build/ and runs every test through ctest.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh
hv_install_missing
hv_build build -DHV_WERROR=ON
export QT_QPA_PLATFORM=offscreen
hv_ctest build --output-on-failure -j "$(nproc)" --timeout 600
