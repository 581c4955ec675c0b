#!/usr/bin/env bash
# Installs what the build needs, checks that clang accepts every source, builds with
# AddressSanitizer + UndefinedBehaviorSanitizer (the benchmarks and the fuzz harnesses too), and runs
# the whole test suite, the fuzz harnesses over their seeds among it. The window tests are part of
# it: the configure stops when a tool they need is missing. Extra arguments go to ctest (for example
# -R SimWorld).
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/setup-deps.sh
export CCACHE_BASEDIR="$PWD"
# The leak check does not follow __tls_get_addr: this compiler's runtime guesses the bounds of a
# library's dynamic TLS block from the 16 bytes before it when the block starts 16 bytes into a page,
# and under AddressSanitizer those bytes are the allocator's chunk header, so the check at exit
# scanned from a bogus address and died ("Tracer caught signal 11"). Those blocks are heap chunks
# the dynamic linker allocated, which the check counts as reachable anyway.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan.supp}"
# The asan test preset also turns Mesa's shader disk cache off: its worker thread is stopped inside
# exit(), racing LeakSanitizer's stop-the-world there (the tracer then dies of a SIGSEGV).
jobs=$(nproc)
# The fuzz and clang presets build with clang 14, which refuses some C++20 that gcc takes: clang
# checks every source first, without generating code (scripts/clang_check.py), and each fuzz
# harness on its own as the fuzz preset compiles it, through its libFuzzer entry (the build below
# links each harness that does not stand on the whole application with just what the fuzz preset
# links it with).
cmake --preset clang-check >/dev/null
cmake --preset fuzz-check >/dev/null
python3 scripts/clang_check.py build/clang-check build/fuzz-check -j "$jobs"
cmake --preset asan -DRUV_WERROR=ON >/dev/null
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs" "$@"
