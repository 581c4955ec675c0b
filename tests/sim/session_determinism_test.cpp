#include <gtest/gtest.h>

#include "support/session_script.hpp"

namespace session_determinism_test {

namespace {

// The digest of the scripted 10,000-tick run (four sessions: free flight with both thrust models,
// first-game and second-game worlds; every model, the altitude laws, barrel rolls and model
// switches). The same value came out of g++ 12 and clang++ 14, each at -O0 and -O2, built by hand
// from the library and support sources:
//   for cxx in g++ clang++-14; do for o in -O0 -O2; do   (one command line)
//     $cxx -std=c++20 $o -ffp-contract=off -DRUV_SESSION_DIGEST_MAIN -Isrc -Itests
//       tests/support/session_script.cpp tests/support/sim_world.cpp
//       $(find src/sim -name '*.cpp') src/platform/*.cpp -o /tmp/digest && /tmp/digest; done; done
// and this test checks the sanitizer build against it.
constexpr uint64_t kScriptDigest = 0x6c5b9fe1c944aca7ull;

TEST(SimSessionDeterminism, ScriptedRunDigest) {
  EXPECT_EQ(ruv::test::scripted_session_digest(10000), kScriptDigest) << std::hex << ruv::test::scripted_session_digest(10000);
}

}  // namespace

}  // namespace session_determinism_test
