#!/bin/sh
# Prints the state-hash trail values of the scripted tick run (tests/support/tick_script.cpp,
# scripted_hash_trails) as built by g++ 12 and clang++ 14, each at -O0 and -O2, outside the
# project's build. All four must print the same three lines (vn1, vn1uf, vn2); they are the values
# that tests/sim/state_hash_trail_test.cpp checks. Run from the repository root after a change to
# the tick or to the hash: sh scripts/hash_trail_values.sh [jobs]
set -eu
jobs=${1:-3}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
sources="tests/support/tick_script.cpp tests/support/sim_world.cpp tests/support/model_tables.cpp $(find src/sim -name '*.cpp' | sort) $(ls src/platform/*.cpp)"
for cxx in g++-12 clang++-14; do
  for opt in -O0 -O2; do
    dir="$out/$cxx$opt"
    mkdir -p "$dir"
    for src in $sources; do echo "$src"; done |
      xargs -P "$jobs" -I{} sh -c 'o="$1/$(echo "$2" | tr / _).o"; '"$cxx"' -std=c++20 '"$opt"' -ffp-contract=off -DRUV_HASH_TRAIL_MAIN -Isrc -Itests -c "$2" -o "$o"' _ "$dir" {}
    $cxx "$dir"/*.o -o "$dir/trail" -lpthread
    echo "$cxx $opt"
    "$dir/trail"
  done
done
