/*
 * Checks how environment variables switch simulation fixes off, and which fixes one variable takes
 * down with it. Most rules run in child processes, because a fix read through fix_on keeps its
 * first answer for the life of the process. The parent starts a child with a chosen environment,
 * the child prints one line of name=value items, and the parent looks for the expected items in
 * that output. Switches that are read again at each use are tested directly in the parent process,
 * by setting and clearing variables between calls.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/env.hpp"
#include "sim/engine/fixes.hpp"
#include "support/child.hpp"

namespace fixes_test {

namespace {

using ruv::sim::Fix;
using ruv::sim::fix_on;

// Runs in a child process with a chosen environment and reports the fixes the parent checks.
TEST(DISABLED_SimFixesChild, Report) {
  int on = 0;
  // Each fix that is on adds 1, so the total exposes side effects on fixes that are not named
  // below.
  for (int i = 0; i < ruv::sim::kFixCount; ++i) on += fix_on(static_cast<Fix>(i));
  std::string line = "all_on=" + std::to_string(on);
  auto add = [&](const char* name, Fix fix) { line += std::string(" ") + name + "=" + (fix_on(fix) ? "1" : "0"); };
  add("BEAM_UNLINK", Fix::BEAM_UNLINK);
  add("RIVAL_BUFF_ORDER", Fix::RIVAL_BUFF_ORDER);
  add("MAIL_IN_RECORD", Fix::HUMAN_MAIL_IN_RECORD);
  add("ON_WIZ_CHAIN", Fix::HUMAN_ON_WIZ_CHAIN);
  add("TILE_LINK", Fix::HUMAN_TILE_LINK);
  add("SEAT_AT_RECORD", Fix::HUMAN_SEAT_AT_RECORD);
  add("AREA_AT_RECORD", Fix::HUMAN_AREA_AT_RECORD);
  add("RECORD_MIRROR", Fix::HUMAN_RECORD_MIRROR);
  add("VN2_SHIELD3", Fix::VN2_SHIELD3_PREDECREMENT);
  add("RIVAL_SHIELD3", Fix::RIVAL_SHIELD3_PREDECREMENT);
  add("SELF_SEIZE", Fix::VN1_SELF_SEIZE);
  char mask[32];
  // The # flag adds the 0x prefix that the expected mask items contain.
  std::snprintf(mask, sizeof mask, " mask=%#x", ruv::sim::summon_blocked_bit_mask());
  line += mask;
  ruv::test::child_report(line);
}

// A failed exit code does not stop the test here. The output is still returned, so the item checks
// also run and show what the child printed.
std::string child_report(const std::vector<std::pair<std::string, std::string>>& env) {
  auto r = ruv::test::run_child_test("DISABLED_SimFixesChild.Report", env);
  EXPECT_EQ(r.exit_code, 0);
  return r.out;
}

// Matches whole items, so all_on=69 is not found in all_on=698, and SHIELD3=0 is not found in
// VN2_SHIELD3=0. The added leading space lets an item match at the very start of the output, and
// the newline form covers the last item on a line, the mask.
bool reports(const std::string& out, const std::string& item) {
  return (" " + out).find(" " + item + " ") != std::string::npos ||
         (" " + out).find(" " + item + "\n") != std::string::npos;
}

TEST(SimFixes, RulesInFreshProcesses) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> env;
    std::vector<std::string> expect;
  };
  // Plain variables switch a fix off by being present, even when empty or 0; exact-one variables
  // need the value 1 and nothing around it. One plain variable lowers the total from 698 to 697,
  // so both totals must change when a fix is added. The group cases also list fixes that must stay
  // on, which pins the direction: tile link takes seat and area down, but area leaves seat alone.
  const std::vector<Case> cases = {
      {"nothing set: every fix on", {}, {"all_on=698", "BEAM_UNLINK=1", "RIVAL_BUFF_ORDER=1", "mask=0x8000000"}},
      {"plain, empty value", {{"RUV_NO_BEAM_UNLINK", ""}}, {"BEAM_UNLINK=0", "all_on=697"}},
      {"plain, value 0", {{"RUV_NO_BEAM_UNLINK", "0"}}, {"BEAM_UNLINK=0"}},
      {"plain, value not valid text", {{"RUV_NO_BEAM_UNLINK", "\xFF"}}, {"BEAM_UNLINK=0"}},
      {"exact one", {{"RUV_NO_RIVAL_BUFF_ORDER", "1"}}, {"RIVAL_BUFF_ORDER=0"}},
      {"exact one: true", {{"RUV_NO_RIVAL_BUFF_ORDER", "true"}}, {"RIVAL_BUFF_ORDER=1"}},
      {"exact one: 01", {{"RUV_NO_RIVAL_BUFF_ORDER", "01"}}, {"RIVAL_BUFF_ORDER=1"}},
      {"exact one: space 1", {{"RUV_NO_RIVAL_BUFF_ORDER", " 1"}}, {"RIVAL_BUFF_ORDER=1"}},
      {"exact one: empty", {{"RUV_NO_RIVAL_BUFF_ORDER", ""}}, {"RIVAL_BUFF_ORDER=1"}},
      {"exact one: not valid text", {{"RUV_NO_RIVAL_BUFF_ORDER", "1\xFF"}}, {"RIVAL_BUFF_ORDER=1"}},
      {"record mirror switches the human group off",
       {{"RUV_NO_HUMAN_RECORD_MIRROR", "1"}},
       {"RECORD_MIRROR=0", "MAIL_IN_RECORD=0", "ON_WIZ_CHAIN=0", "TILE_LINK=0", "SEAT_AT_RECORD=0",
        "AREA_AT_RECORD=0"}},
      {"tile link alone",
       {{"RUV_NO_HUMAN_TILE_LINK", ""}},
       {"TILE_LINK=0", "SEAT_AT_RECORD=0", "AREA_AT_RECORD=0", "MAIL_IN_RECORD=1", "RECORD_MIRROR=1"}},
      {"class 3 record", {{"RUV_NO_HUMAN_RECORD_CLASS3", ""}}, {"ON_WIZ_CHAIN=0", "TILE_LINK=1"}},
      {"area at record alone", {{"RUV_NO_HUMAN_AREA_AT_RECORD", ""}}, {"AREA_AT_RECORD=0", "SEAT_AT_RECORD=1"}},
      {"second-game shield carries the rival variant",
       {{"RUV_NO_VN2_SHIELD3_PREDECREMENT", ""}},
       {"VN2_SHIELD3=0", "RIVAL_SHIELD3=0"}},
      {"rival shield alone", {{"RUV_NO_RIVAL_SHIELD3_PREDECREMENT", ""}}, {"VN2_SHIELD3=1", "RIVAL_SHIELD3=0"}},
      {"trail self seize is a second variable", {{"RUV_NO_VN1_TRAIL_SELF_SEIZE", ""}}, {"SELF_SEIZE=0"}},
      {"mask", {{"RUV_NO_SUMMON_BLOCKED_BIT", "no"}}, {"mask=0x40000"}},
  };
  for (const auto& c : cases) {
    const std::string out = child_report(c.env);
    // The trace names the case and the full child output, since the loop shares one assertion.
    for (const auto& item : c.expect) EXPECT_TRUE(reports(out, item)) << c.what << ": want " << item << " in " << out;
  }
}

TEST(SimFixes, ReadOncePerProcessButEachUseSwitchesFollowTheEnvironment) {
  ruv::platform::env_unset("RUV_NO_VN2_PILLAR_NO_SPRITE");
  const bool first = fix_on(Fix::VN2_PILLAR_NO_SPRITE);
  ruv::platform::env_set("RUV_NO_VN2_PILLAR_NO_SPRITE", "1");
  // Compared with the first answer, not with true, because an earlier read in this process would
  // already have fixed the value.
  EXPECT_EQ(fix_on(Fix::VN2_PILLAR_NO_SPRITE), first);
  ruv::platform::env_unset("RUV_NO_VN2_PILLAR_NO_SPRITE");

  using ruv::sim::FixEachUse;
  using ruv::sim::fix_on_now;
  ruv::platform::env_unset("RUV_NO_SV_KIND10_RESUME");
  EXPECT_TRUE(fix_on_now(FixEachUse::SV_KIND10_RESUME));
  // An empty value is enough to switch this one off, and clearing it brings the fix back at the
  // next call.
  ruv::platform::env_set("RUV_NO_SV_KIND10_RESUME", "");
  EXPECT_FALSE(fix_on_now(FixEachUse::SV_KIND10_RESUME));
  ruv::platform::env_unset("RUV_NO_SV_KIND10_RESUME");
  EXPECT_TRUE(fix_on_now(FixEachUse::SV_KIND10_RESUME));

  // This switch follows the exact-one rule, so yes leaves the fix on.
  ruv::platform::env_set("RUV_NO_STATIC_TERRAIN_REPLAY", "yes");
  EXPECT_TRUE(fix_on_now(FixEachUse::STATIC_TERRAIN_REPLAY));
  ruv::platform::env_set("RUV_NO_STATIC_TERRAIN_REPLAY", "1");
  EXPECT_FALSE(fix_on_now(FixEachUse::STATIC_TERRAIN_REPLAY));
  ruv::platform::env_unset("RUV_NO_STATIC_TERRAIN_REPLAY");

  using ruv::sim::PadReplaySwitch;
  // Matching is case-sensitive: ALL and the empty value fall back to fix_on.
  const std::pair<const char*, PadReplaySwitch> pads[] = {
      {"1", PadReplaySwitch::one}, {"all", PadReplaySwitch::all}, {"castle", PadReplaySwitch::castle},
      {"building", PadReplaySwitch::building},
      {"ALL", PadReplaySwitch::fix_on}, {"", PadReplaySwitch::fix_on}};
  for (const auto& [value, expect] : pads) {
    ruv::platform::env_set("RUV_NO_PAD_REPLAY", value);
    EXPECT_EQ(ruv::sim::pad_replay_switch(), expect) << value;
  }
  // Cleared so that the value does not leak into later tests in this process.
  ruv::platform::env_unset("RUV_NO_PAD_REPLAY");
  EXPECT_EQ(ruv::sim::pad_replay_switch(), PadReplaySwitch::fix_on);
}

TEST(SimFixes, VariableNames) {
  EXPECT_STREQ(ruv::sim::fix_variable(Fix::BEAM_UNLINK), "RUV_NO_BEAM_UNLINK");
  EXPECT_STREQ(ruv::sim::fix_variable(ruv::sim::FixEachUse::PAD_REPLAY), "RUV_NO_PAD_REPLAY");
}

}  // namespace

}  // namespace fixes_test
