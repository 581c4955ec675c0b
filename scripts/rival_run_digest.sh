#!/bin/sh
# Prints the digest of the headless rival run's final state (tests/sim/rival_run_driver.cpp, 5,000
# ticks; RIVAL_RUN_DIGEST of tests/sim/rival_run_check.py) as built by g++ 12 and clang++ 14, each
# at -O0 and -O2, outside the project's build. All four builds must print the same line. Run from
# the repository root after a change to the rivals or the tick: sh scripts/rival_run_digest.sh [jobs]
set -eu
jobs=${1:-3}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
sources="tests/sim/rival_run_driver.cpp tests/support/sim_world.cpp tests/support/model_tables.cpp tests/support/exe_names.cpp $(find src/sim -name '*.cpp' | sort) $(ls src/platform/*.cpp)"
for cxx in g++-12 clang++-14; do
  for opt in -O0 -O2; do
    dir="$out/$cxx$opt"
    mkdir -p "$dir"
    for src in $sources; do echo "$src"; done |
      xargs -P "$jobs" -I{} sh -c 'o="$1/$(echo "$2" | tr / _).o"; '"$cxx"' -std=c++20 '"$opt"' -ffp-contract=off -Isrc -Itests -c "$2" -o "$o"' _ "$dir" {}
    $cxx "$dir"/*.o -o "$dir/run" -lpthread
    echo "$cxx $opt $("$dir/run" 5000 --dump "$dir/dump.bin" 2>/dev/null)"
  done
done
