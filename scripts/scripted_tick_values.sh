#!/bin/sh
# Prints the committed values of the scripted tick runs (tests/support/tick_script.cpp): the
# 2,000-tick digests (kTickDigests of tests/sim/tick_determinism_test.cpp) and the state-hash
# trails (kHashTrails of tests/sim/state_hash_trail_test.cpp), one line each for vn1, vn1uf and
# vn2, as built by g++ 12 and clang++ 14, each at -O0 and -O2, outside the project's build. All
# four builds must print the same six lines. Run from the repository root after a change to the
# tick or to the hash: sh scripts/scripted_tick_values.sh [jobs]
set -eu
jobs=${1:-3}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
sources="tests/support/tick_script.cpp tests/support/sim_world.cpp tests/support/model_tables.cpp tests/support/exe_names.cpp $(find src/sim -name '*.cpp' | sort) $(ls src/platform/*.cpp)"
for cxx in g++-12 clang++-14; do
  for opt in -O0 -O2; do
    dir="$out/$cxx$opt"
    mkdir -p "$dir"
    for src in $sources; do echo "$src"; done |
      xargs -P "$jobs" -I{} sh -c 'o="$1/$(echo "$2" | tr / _).o"; '"$cxx"' -std=c++20 '"$opt"' -ffp-contract=off -DRUV_SCRIPTED_VALUES_MAIN -Isrc -Itests -c "$2" -o "$o"' _ "$dir" {}
    $cxx "$dir"/*.o -o "$dir/values" -lpthread
    echo "$cxx $opt"
    "$dir/values"
  done
done
