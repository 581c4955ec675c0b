/*
 * Checks which environment variables count as changing the simulation's rules, and how each is
 * written as an entry. A case starts a child process with its own environment; the disabled Report
 * test prints the set there, and the parent compares the text. The check of known entries runs in
 * this process and works on strings alone.
 */
#include "sim/engine/switch_set.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/child.hpp"

namespace switch_set_test {

namespace {

using ruv::sim::simulation_switch_entry_known;
using ruv::sim::simulation_switches;

// Runs in a child process with a chosen environment: the set, one entry a line, each marked with
// whether this program knows it.
TEST(DISABLED_SimSwitchSetChild, Report) {
  // An entry the program does not recognise gets a mark, so each exact comparison below also
  // proves that the listed entries are known.
  for (const std::string& entry : simulation_switches())
    ruv::test::child_report(entry + (simulation_switch_entry_known(entry) ? "" : " (unknown)"));
  // Closes the list, so that an empty set differs from a child that printed nothing.
  ruv::test::child_report("end");
}

std::string set_in_child(const std::vector<std::pair<std::string, std::string>>& env) {
  // A bad exit code is only an EXPECT failure, so the output is still returned and compared.
  const ruv::test::ChildResult r = ruv::test::run_child_test("DISABLED_SimSwitchSetChild.Report", env);
  EXPECT_EQ(r.exit_code, 0);
  return r.out;
}

TEST(SimSwitchSet, WhatChangesTheRulesInFreshProcesses) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> env;
    std::string set;  // the child's lines
  };
  // An entry holds the value as parsed, not as typed: "+5" becomes 5 and "paint, quota" becomes
  // quota,paint, so two spellings of one setting give the same entry.
  const Case cases[] = {
      {"nothing set", {}, "end\n"},
      {"fixes by their rules: a plain one set to 0 is set, an exact-one one set to 0 is not",
       {{"RUV_NO_BEAM_UNLINK", "0"}, {"RUV_NO_RIVAL_BUFF_ORDER", "0"}, {"RUV_NO_SUMMON_BLOCKED_BIT", ""}},
       "RUV_NO_BEAM_UNLINK\nRUV_NO_SUMMON_BLOCKED_BIT\nend\n"},
      {"one variable turning several fixes off names each of them",
       {{"RUV_NO_HUMAN_TILE_LINK", ""}},
       "RUV_NO_HUMAN_AREA_AT_RECORD\nRUV_NO_HUMAN_SEAT_AT_RECORD\nRUV_NO_HUMAN_TILE_LINK\nend\n"},
      {"the world tick's per-use switch counts, the replay check's do not",
       {{"RUV_NO_SV_KIND10_RESUME", ""}, {"RUV_NO_RECYCLE_VICTIM", ""}, {"RUV_NO_PAD_REPLAY", "all"}},
       "RUV_NO_SV_KIND10_RESUME\nend\n"},
      {"opt-ins and values count, traces do not",
       {{"RUV_FORCE_VOLCANO_GUARD", ""},
        {"RUV_M27_V34_SEED", "+5"},
        {"RUV_VN1_OOB_CASTLE_INERT", "paint, quota"},
        {"RUV_SOUND_TRACE", ""},
        {"RUV_MAIL_SLOT", "3"},
        {"RUV_PLIFE_TRACE", ""}},
       "RUV_FORCE_VOLCANO_GUARD\nRUV_M27_V34_SEED=5\nRUV_VN1_OOB_CASTLE_INERT=quota,paint\nend\n"},
      {"values as the simulation reads them: the default seed, a malformed one and a text that covers nothing "
       "are unset",
       {{"RUV_M27_V34_SEED", "268435498"}, {"RUV_VN1_OOB_CASTLE_INERT", "ALL"}, {"RUV_VN2_NULL_VICTIM_GHOST", "0"}},
       "end\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(set_in_child(c.env), c.set) << c.what;

  // Lists go by a digest of their parsed items: equal items give equal entries.
  const std::string shims = set_in_child({{"RUV_ROW0_SHIM_CLASS", "5=build, 6 = plain"}});
  // Spaces make no difference, and neither does 7=house, which adds nothing to the parsed list.
  EXPECT_EQ(shims, set_in_child({{"RUV_ROW0_SHIM_CLASS", "5 = build,6=plain,7=house"}}));
  EXPECT_NE(shims, set_in_child({{"RUV_ROW0_SHIM_CLASS", "5=plain,6=plain"}}));
  EXPECT_EQ(shims.rfind("RUV_ROW0_SHIM_CLASS=#", 0), 0u) << shims;
  // The digest has 16 digits whatever the list's length. The size covers the whole output, so a
  // second entry would fail here too.
  EXPECT_EQ(shims.size(), std::string("RUV_ROW0_SHIM_CLASS=#0123456789abcdef\nend\n").size()) << shims;
  const std::string patches = set_in_child({{"RUV_BUILD_DAT_DAMAGE", "10,20@100:3=0x1f,x=2"}});
  // 100 equals the range 100-100, 0x1f equals 1f, and x=2 adds no item, so both texts parse to the
  // same patch. The next check changes only the value, from 1f to 20.
  EXPECT_EQ(patches, set_in_child({{"RUV_BUILD_DAT_DAMAGE", "10,20@100-100:3=1f"}}));
  EXPECT_NE(patches, set_in_child({{"RUV_BUILD_DAT_DAMAGE", "10,20@100:3=20"}}));
  EXPECT_EQ(patches.find("(unknown)"), std::string::npos) << patches;
}

// What a peer may name: nothing but entries this program could have made.
TEST(SimSwitchSet, KnownEntries) {
  // An entry is judged by its name and form, not by whether its value would have an effect: a run
  // of the letter a passes. The name with its equals sign takes 25 bytes, so 103 more reach the
  // limit of 128 and 104 exceed it. A space or a line break in the seed's value is refused.
  const struct {
    std::string entry;
    bool known;
  } rows[] = {
      {"RUV_NO_BEAM_UNLINK", true},
      {"RUV_NO_SV_KIND10_RESUME", true},
      {"RUV_FORCE_VOLCANO_GUARD", true},
      {"RUV_M27_V34_SEED=5", true},
      {"RUV_VN1_OOB_CASTLE_INERT=teardown,quota", true},
      {"RUV_ROW0_SHIM_CLASS=#0123456789abcdef", true},
      {"RUV_NO_VN1_TRAIL_SELF_SEIZE", false},  // named by its fix's first variable
      {"RUV_NO_RECYCLE_VICTIM", false},        // the replay check's
      {"RUV_SOUND_TRACE", false},              // prints only
      {"RUV_NO_BEAM_UNLINKED", false},
      {"ruv_no_beam_unlink", false},
      {"", false},
      {"RUV_NO_BEAM_UNLINK=1", false},  // a fix has no value
      {"RUV_M27_V34_SEED", false},      // a value variable has one
      {"RUV_M27_V34_SEED=", false},
      {"RUV_M27_V34_SEED=5 6", false},
      {"RUV_M27_V34_SEED=\n", false},
      {"RUV_VN1_OOB_CASTLE_INERT=" + std::string(103, 'a'), true},  // 128 bytes
      {"RUV_VN1_OOB_CASTLE_INERT=" + std::string(104, 'a'), false},
  };
  for (const auto& row : rows) EXPECT_EQ(simulation_switch_entry_known(row.entry), row.known) << row.entry;
}

}  // namespace

}  // namespace switch_set_test
