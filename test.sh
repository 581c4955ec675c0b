#!/usr/bin/env bash
# Installs what the build needs, builds with AddressSanitizer + UndefinedBehaviorSanitizer,
# and runs the whole test suite. Extra arguments go to ctest (for example -R SimWorld).
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/setup-deps.sh
export CCACHE_BASEDIR="$PWD"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan.supp}"
# The asan test preset also turns Mesa's shader disk cache off: its worker thread is stopped inside
# exit(), racing LeakSanitizer's stop-the-world there (the tracer then dies of a SIGSEGV).
jobs=$(nproc)
cmake --preset asan -DRUV_WERROR=ON >/dev/null
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs" "$@"
