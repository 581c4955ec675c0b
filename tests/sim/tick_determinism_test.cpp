#include <gtest/gtest.h>

#include <vector>

#include "support/tick_script.hpp"

namespace tick_determinism_test {

namespace {

// The digests of the scripted 2,000-tick runs of tick_script (vn1, vn1uf, vn2). The same values
// come out of g++ 12 and clang++ 14, each at -O0 and -O2, built by hand from the library and
// support sources with scripts/scripted_tick_values.sh ("digest" lines), and this test checks the
// sanitizer build against them. A change to the tick's rules changes them: regenerate them that
// way and say why in the commit.
const std::vector<uint64_t> kTickDigests = {0xc9940a7a2bd971bfull, 0x831a5e663d4205efull, 0x119f6536e9799c65ull};

TEST(SimTickDeterminism, ScriptedRunDigests) {
  const std::vector<uint64_t> digests = ruv::test::scripted_tick_digests(2000);
  EXPECT_EQ(digests, kTickDigests) << std::hex << digests[0] << " " << digests[1] << " " << digests[2];
}

}  // namespace

}  // namespace tick_determinism_test
