#!/usr/bin/env bash
# The whole test suite once more, built with AddressSanitizer and
# UndefinedBehaviorSanitizer in build-sanitize/: a memory error, a leak or undefined
# behaviour anywhere fails the run.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh
hv_install_missing
hv_build build-sanitize -DHV_SANITIZE=ON -DHV_WERROR=ON
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
hv_ctest build-sanitize --output-on-failure -j "$(nproc)" --timeout 900
