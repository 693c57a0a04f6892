#!/usr/bin/env bash
# The tests that run threads, built with ThreadSanitizer in build-tsan/, and a large
# snippet conversion (many batches written behind, writeback requests, the table read
# ahead) through the real hvconvert: a data race anywhere fails the run.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh
hv_install_missing
hv_build build-tsan -DHV_TSAN=ON -DHV_BUILD_GUI=OFF -DHV_WERROR=ON
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
hv_ctest build-tsan --output-on-failure -j "$(nproc)" --timeout 900 \
  -R '^(core_test|cached_stream_test|convert_test|storage_interface_test|storage_engine_test|cli_test|verify_test)$'

work=$(mktemp -d "${TMPDIR:-/tmp}/hvconvert-tsan-XXXXXX")
trap 'rm -rf "$work"' EXIT
build-tsan/tests/make_snippet_table "$work" 40000
build-tsan/src/cli/hvconvert --only codelib "$work" >/dev/null
build-tsan/src/cli/hvconvert check "$work/CodeLibrarian.fs"
# A second run over the same table adds nothing: the library is read through the cache.
build-tsan/src/cli/hvconvert --only codelib "$work" >/dev/null
echo "ThreadSanitizer: the threaded tests and a conversion of 40,000 snippets ran without a report"
