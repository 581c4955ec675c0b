#include <gtest/gtest.h>

#include <vector>

#include "support/tick_script.hpp"

namespace {

// The digests of the scripted 2,000-tick runs of tick_script (vn1, vn1uf, vn2). The same values
// came out of g++ 12 and clang++ 14, each at -O0 and -O2, built by hand from the library and
// support sources:
//   for cxx in g++ clang++-14; do for o in -O0 -O2; do   (one command line)
//     $cxx -std=c++20 $o -ffp-contract=off -DRUV_TICK_DIGEST_MAIN -Isrc -Itests
//       tests/support/tick_script.cpp tests/support/sim_world.cpp tests/support/model_tables.cpp
//       tests/support/exe_names.cpp
//       $(find src/sim -name '*.cpp') src/platform/*.cpp -o /tmp/tick_digest && /tmp/tick_digest; done; done
// and this test checks the sanitizer build against them. A change to the tick's rules changes
// them: regenerate them that way and say why in the commit.
const std::vector<uint64_t> kTickDigests = {0x5c928e4439dcc4daull, 0x0e20c3211ce92f43ull, 0x7b5752753a6de4d3ull};

TEST(SimTickDeterminism, ScriptedRunDigests) {
  const std::vector<uint64_t> digests = ruv::test::scripted_tick_digests(2000);
  EXPECT_EQ(digests, kTickDigests) << std::hex << digests[0] << " " << digests[1] << " " << digests[2];
}

}  // namespace
