#!/usr/bin/env bash
# Runs every GoogleTest program of the asan build (./test.sh builds it) with --gtest_shuffle
# --gtest_repeat=2, so that a test that depends on the order of the tests or on how often they ran
# fails. Each program runs in SHARDS shards (3), JOBS processes at once (3), in its ctest working
# folder, with the test command's environment. Logs go to build/asan/gtest-shuffle/; the failed
# tests are listed at the end. Extra arguments go to every program (e.g. --gtest_random_seed=7;
# words split at spaces).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$root/build/asan
jobs=${JOBS:-3}
shards=${SHARDS:-3}
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$root/scripts/lsan.supp}"
export MESA_SHADER_CACHE_DISABLE=true
logs=$build/gtest-shuffle
rm -rf "$logs"
mkdir -p "$logs"
mapfile -t programs < <(find "$build/tests" -name '*_suites.cmake' | sed 's/_suites\.cmake$//' | sort)
if [ ${#programs[@]} -eq 0 ]; then
  echo "error: no GoogleTest programs under $build/tests (run ./test.sh first)" >&2
  exit 1
fi
run_shard() {  # program shard
  local program=$1 shard=$2
  local log=$logs/$(basename "$program").$shard.log
  local status=0
  (cd "$(dirname "$program")" && GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$shard \
     "$program" --gtest_shuffle --gtest_repeat=2 $extra) >"$log" 2>&1 || status=$?
  if [ "$status" -eq 0 ]; then
    echo "note: $(basename "$program") shard $shard passed"
  else
    echo "error: $(basename "$program") shard $shard failed (exit $status): $log"
  fi
}
export -f run_shard
extra="$*"
export logs shards extra
for program in "${programs[@]}"; do
  for ((shard = 0; shard < shards; shard++)); do printf '%s\0%s\0' "$program" "$shard"; done
done | xargs -0 -n 2 -P "$jobs" bash -c 'run_shard "$@"' _ | tee "$logs/summary.txt"
failed=$(grep -h '^\[  FAILED  \] [A-Za-z]' "$logs"/*.log | sort -u || true)
if grep -q '^error:' "$logs/summary.txt"; then
  echo "$failed"
  exit 1
fi
echo "note: every program passed under --gtest_shuffle --gtest_repeat=2"
