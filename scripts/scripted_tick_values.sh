#!/bin/sh
# Prints the committed values of the scripted runs, as built by g++ 12 and clang++ 14, each at -O0
# and -O2, outside the project's build: the 2,000-tick digests (kTickDigests of
# tests/sim/tick_determinism_test.cpp) and the state-hash trails (kHashTrails of
# tests/sim/state_hash_trail_test.cpp) of tests/support/tick_script.cpp, one line each for vn1,
# vn1uf and vn2, and the digest of the headless rival run's final state (RIVAL_RUN_DIGEST of
# tests/sim/rival_run_check.py, tests/sim/rival_run_driver.cpp, 5,000 ticks), and the 10,000-tick
# session-hash trail of each soak level (tests/sim/soak_trails.txt, tests/sim/soak_driver.cpp) as
# "soak <level> <hash>". All four builds must print the same lines, and the soak lines those of the
# sanitized build's soak_trails.txt. Run from the repository root after a change to the tick, the
# rivals or the hash: sh scripts/scripted_tick_values.sh [jobs]
set -eu
jobs=${1:-3}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
shared="tests/support/sim_world.cpp tests/support/model_tables.cpp tests/support/exe_names.cpp $(find src/sim -name '*.cpp' | sort) $(ls src/platform/*.cpp)"
for cxx in g++-12 clang++-14; do
  for opt in -O0 -O2; do
    dir="$out/$cxx$opt"
    mkdir -p "$dir/shared"
    for src in $shared tests/support/tick_script.cpp tests/sim/rival_run_driver.cpp tests/sim/dump_driver.cpp tests/support/soak_levels.cpp tests/sim/soak_driver.cpp; do echo "$src"; done |
      xargs -P "$jobs" -I{} sh -c 'o="$1/$(echo "$2" | tr / _).o"; case "$2" in tests/support/tick_script.cpp|tests/sim/rival_run_driver.cpp|tests/sim/dump_driver.cpp|tests/support/soak_levels.cpp|tests/sim/soak_driver.cpp) ;; *) o="$1/shared/$(echo "$2" | tr / _).o";; esac; '"$cxx"' -std=c++20 '"$opt"' -ffp-contract=off -DRUV_SCRIPTED_VALUES_MAIN -Isrc -Itests -c "$2" -o "$o"' _ "$dir" {}
    $cxx "$dir"/shared/*.o "$dir/tests_support_tick_script.cpp.o" -o "$dir/values" -lpthread
    # The rival run's entry is a dump entry: the dump driver runs it by the program's name.
    $cxx "$dir"/shared/*.o "$dir/tests_sim_rival_run_driver.cpp.o" "$dir/tests_sim_dump_driver.cpp.o" -o "$dir/ruv_sim_rival_run" -lpthread
    $cxx "$dir"/shared/*.o "$dir/tests_support_soak_levels.cpp.o" "$dir/tests_sim_soak_driver.cpp.o" -o "$dir/soak" -lpthread
    echo "$cxx $opt"
    "$dir/values"
    echo "rival $("$dir/ruv_sim_rival_run" 5000 --dump "$dir/dump.bin" 2>/dev/null)"
    "$dir/soak" all | sed 's/^/soak /'
  done
done
