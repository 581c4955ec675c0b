#include <gtest/gtest.h>

#include <vector>

#include "support/tick_script.hpp"

namespace state_hash_trail_test {

namespace {

// The state-hash trails of the scripted 2,000-tick runs of tick_script (vn1, vn1uf, vn2): FNV-1a
// of session_hash after every tick. The same values came out of g++ 12 and clang++ 14, each at -O0
// and -O2, built outside the project's build by scripts/scripted_tick_values.sh ("trail" lines),
// and this test checks the sanitizer build against them. A change to the tick's rules (or to the
// hash's bytes) changes them: regenerate them with that script and say why in the commit.
const std::vector<uint64_t> kHashTrails = {0xbc4a397d982ef984ull, 0xe3cc721f855a8780ull, 0x7b699f861f2780deull};

TEST(SimStateHashTrail, ScriptedRunTrails) {
  const std::vector<uint64_t> trails = ruv::test::scripted_hash_trails(2000);
  EXPECT_EQ(trails, kHashTrails) << std::hex << trails[0] << " " << trails[1] << " " << trails[2];
}

}  // namespace

}  // namespace state_hash_trail_test
