/*
 * Checks how environment variables become simulation settings and trace windows. A table drives
 * the parsers directly through parse_with(), which renders each result as text with the show()
 * overloads. Values that are read once are checked in child processes, one environment per
 * process, by searching the line the child prints. Variables read at each use, the trace tick and
 * the global flag are checked in this process, and those tests put the shared state back before
 * they end.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/env.hpp"
#include "sim/engine/sim_vars.hpp"
#include "support/child.hpp"

namespace sim_vars_test {

namespace {

namespace sim = ruv::sim;
using Env = std::vector<std::pair<std::string, std::string>>;

// Prints the bounds as stored, without ordering them, so a reversed window shows as 9-5. Absent
// values print as "none" and empty lists as "empty", which keeps the two apart.
std::string show(const std::optional<sim::TickWindow>& w) {
  return w ? std::to_string(w->lo) + "-" + std::to_string(w->hi) : "none";
}

std::string show(const sim::CellList& cells) {
  std::string out;
  for (uint16_t c : cells) out += (out.empty() ? "" : ",") + std::to_string(c);
  return out.empty() ? "empty" : out;
}

std::string show(const sim::ShimList& list) {
  std::string out;
  for (const auto& e : list)
    out += (out.empty() ? "" : ",") + std::to_string(e.index) + "=" + std::to_string(e.class_byte);
  return out.empty() ? "empty" : out;
}

// Writes records as column,row@first-last:index=value, joined by semicolons, with every number in
// decimal. A record without bytes still ends in its colon, as in "7,8@2-2:".
std::string show(const sim::BuildingPatchList& list) {
  std::string out;
  for (const auto& p : list) {
    if (!out.empty()) out += ";";
    out += std::to_string(p.column) + "," + std::to_string(p.row) + "@" + std::to_string(p.first_tick) + "-" +
           std::to_string(p.last_tick) + ":";
    for (size_t i = 0; i < p.bytes.size(); ++i)
      out += (i ? "," : "") + std::to_string(p.bytes[i].first) + "=" + std::to_string(p.bytes[i].second);
  }
  return out.empty() ? "empty" : out;
}

// The colon is printed even when there are no fields, so inputs "12" and "12:" give the same text.
std::string show(const std::optional<sim::WriteTrace>& w) {
  return w ? std::to_string(w->slot) + ":" + w->fields : "none";
}

std::string show(const std::optional<uint64_t>& v) { return v ? std::to_string(*v) : "none"; }

constexpr uint64_t kMax = UINT64_MAX;
const std::string kMaxText = std::to_string(kMax);

// Applies one parser, named in the table, to a text (none: the variable is absent or not text).
std::string parse_with(const std::string& parser, const std::optional<std::string>& text, uint64_t arg) {
  // Most parsers take plain text, so an absent variable reaches them as an empty string. The mail,
  // h1 and inert branches pass the optional itself on.
  const std::string t = text.value_or("");
  // The second argument is the largest value accepted, not a bit width: 255 passes here and 256
  // gives none.
  if (parser == "u8") return show(sim::parse_unsigned_decimal(t, 0xFF));
  if (parser == "u32") return show(sim::parse_unsigned_decimal(t, UINT32_MAX));
  // A value one past the maximum must be refused rather than wrap to 0, which is why the table
  // holds 18446744073709551616.
  if (parser == "u64") return show(sim::parse_unsigned_decimal(t, kMax));
  // Both ends are required and spaces around them are trimmed, including the ideographic and
  // no-break ones. A reversed pair such as 9-5 still parses.
  if (parser == "dash") return show(sim::parse_dash_window(t));
  // Nothing is trimmed here, so "5 :9" gives none, though a plus sign before either number is
  // accepted.
  if (parser == "colon") return show(sim::parse_colon_window(t));
  // Text without a dash, even an empty one, opens every tick. Once there is a dash, both ends must
  // parse, so "10-" gives none instead of an open end.
  if (parser == "plife") return show(sim::parse_plife_window(t));
  if (parser == "cell") {
    // Needs exactly two numbers from 0 to 255; spaces around each are allowed.
    auto cell = sim::parse_probe_cells(t);
    return cell ? std::to_string(cell->first) + "," + std::to_string(cell->second) : "none";
  }
  // Each cell is packed as second * 256 + first, so "3,4" becomes 4 * 256 + 3 = 1027. An invalid
  // item such as "256,1" is skipped without losing the rest, and duplicates are kept.
  if (parser == "cells") return show(sim::parse_probe_cell_list(t));
  // Only the exact lower-case words count: build gives 22 and plain gives 0. Other entries are
  // dropped, and a repeated index stays in the list in its written order.
  if (parser == "shims") return show(sim::parse_shim_list(t));
  // A bad cell or a missing colon drops the record, but a bad byte entry drops only itself. Byte
  // values are hexadecimal, so "+A" is 10 and "100" is too large. A single tick N means N-N; in a
  // range, an unreadable start becomes 0 and an unreadable end the maximum; other unreadable tick
  // text covers every tick.
  if (parser == "patches") return show(sim::parse_building_patches(t));
  // The first colon ends the slot number and the remainder is kept untouched, so "12:a:b " keeps
  // its second colon and its trailing space.
  if (parser == "write") return show(sim::parse_write_trace(t));
  // Only a complete pair limits the ticks: ":9" is on even at tick 100, and "5" is on at 7. Both
  // ends of a valid pair are included, and empty text is off.
  if (parser == "mail") return sim::mail_trace_test(text, arg) ? "on" : "off";
  // Compares text rather than numbers, so "012" and "+12" do not match entity 12.
  if (parser == "h1") return sim::h1_trace_matches(text, arg) ? "match" : "no";
  // This order fixes the order of names in the result, whatever the order in the input.
  static const char* const kPaths[] = {"teardown", "quota", "paint"};
  if (parser == "inert") {
    std::string out;
    for (const char* path : kPaths)
      if (sim::oob_castle_inert_covers(text, path)) out += (out.empty() ? "" : ",") + std::string(path);
    return out.empty() ? "nothing" : out;
  }
  // ADD_FAILURE lets the function go on to its return; FAIL() would not compile in a function that
  // returns a string. A misspelt parser name in the table therefore fails the test.
  ADD_FAILURE() << "unknown parser " << parser;
  return "";
}

TEST(SimVars, ParseRules) {
  struct Case {
    const char* parser;
    std::optional<std::string> text;
    uint64_t arg;  // the tick for "mail", the entity for "h1"
    std::string expect;
  };
  const std::vector<Case> cases = {
      // Unsigned decimal.
      {"u32", " 5", 0, "none"},
      {"u32", "5 ", 0, "none"},
      {"u32", "+5", 0, "5"},
      {"u32", "007", 0, "7"},
      {"u32", "4294967295", 0, "4294967295"},
      {"u32", "4294967296", 0, "none"},
      {"u32", "", 0, "none"},
      {"u32", "+", 0, "none"},
      {"u32", "-1", 0, "none"},
      {"u32", "++1", 0, "none"},
      {"u32", "1e3", 0, "none"},
      {"u32", "\xd9\xa1", 0, "none"},  // ARABIC-INDIC DIGIT ONE is not a digit here
      {"u64", kMaxText, 0, kMaxText},
      {"u64", "18446744073709551616", 0, "none"},
      {"u64", "99999999999999999999", 0, "none"},
      {"u8", "255", 0, "255"},
      {"u8", "256", 0, "none"},
      // Windows: dash (trimmed), colon (not trimmed), and the life watch's variant.
      {"dash", "5", 0, "none"},
      {"dash", " 5 - 9 ", 0, "5-9"},
      {"dash", "\xe3\x80\x80" "5-9\xc2\xa0", 0, "5-9"},  // ideographic and no-break spaces
      {"dash", "10-", 0, "none"},
      {"dash", "-9", 0, "none"},
      {"dash", "5-9-", 0, "none"},
      {"dash", "9-5", 0, "9-5"},
      {"colon", "5-9", 0, "none"},
      {"colon", "5:9", 0, "5-9"},
      {"colon", "5 :9", 0, "none"},
      {"colon", "+5:+9", 0, "5-9"},
      {"colon", "5:", 0, "none"},
      {"plife", "", 0, "0-" + kMaxText},
      {"plife", "everything", 0, "0-" + kMaxText},
      {"plife", "10-", 0, "none"},
      {"plife", "3 -4", 0, "3-4"},
      // Probe cells: one item, then the list.
      {"cell", "12,200", 0, "12,200"},
      {"cell", "007,0", 0, "7,0"},
      {"cell", " +7 , 9 ", 0, "7,9"},
      {"cell", "1,256", 0, "none"},
      {"cell", "-1,2", 0, "none"},
      {"cell", "1,", 0, "none"},
      {"cell", ",1", 0, "none"},
      {"cell", "1", 0, "none"},
      {"cell", "1,2,3", 0, "none"},
      {"cell", "+,1", 0, "none"},
      {"cells", "3,4;;256,1; 7 , 8 ", 0, "1027,2055"},
      {"cells", "", 0, "empty"},
      {"cells", "1,1;1,1", 0, "257,257"},
      // Row-0 shim list.
      {"shims", "5=build, 6 = plain ,7=house", 0, "5=22,6=0"},
      {"shims", "5=plain,5=build", 0, "5=0,5=22"},
      {"shims", "5,=plain,x=build,9=Build,8=plainly", 0, "empty"},
      {"shims", "+300=build", 0, "300=22"},
      // Building patches.
      {"patches", "10,20:3=ff", 0, "10,20@0-" + kMaxText + ":3=255"},
      {"patches", "10,20@100:3=0x1f,x=2", 0, "10,20@100-100:3=31"},
      {"patches", "1,2@5-9:0=0x0x7f, 4 = +A ,5=100,6=,7", 0, "1,2@5-9:0=127,4=10"},
      {"patches", "1,2@-9:1=1;;3,4@5-:1=2;5,6@x:1=3", 0,
       "1,2@0-9:1=1;3,4@5-" + kMaxText + ":1=2;5,6@0-" + kMaxText + ":1=3"},
      {"patches", "1,2:;3,4;1, 2:1=1;1,256:1=1;1:1=1;,2:1=1", 0, "1,2@0-" + kMaxText + ":"},
      {"patches", "7,8@2:1=1:2", 0, "7,8@2-2:"},  // only the first ":" splits a record
      // Write trace.
      {"write", "12", 0, "12:"},
      {"write", "12:", 0, "12:"},
      {"write", "+12:life,mana", 0, "12:life,mana"},
      {"write", "12:a:b ", 0, "12:a:b "},
      {"write", " 12", 0, "none"},
      {"write", ":life", 0, "none"},
      {"write", "", 0, "none"},
      // Mail trace test at a tick.
      {"mail", std::nullopt, 7, "off"},
      {"mail", "", 7, "off"},
      {"mail", "5", 7, "on"},
      {"mail", "x:y", 7, "on"},
      {"mail", ":9", 100, "on"},
      {"mail", "5:9", 5, "on"},
      {"mail", "5:9", 9, "on"},
      {"mail", "5:9", 4, "off"},
      {"mail", "5:9", 10, "off"},
      {"mail", "5:9", 0, "off"},
      // H1 trace: byte-for-byte the decimal form of the entity.
      {"h1", "12", 12, "match"},
      {"h1", "012", 12, "no"},
      {"h1", "+12", 12, "no"},
      {"h1", " 12", 12, "no"},
      {"h1", "12", 13, "no"},
      {"h1", "0", 0, "match"},
      {"h1", "00", 0, "no"},
      {"h1", "", 0, "no"},
      {"h1", std::nullopt, 0, "no"},
      // Out-of-bounds castle inert option.
      {"inert", std::nullopt, 0, "nothing"},
      {"inert", "1", 0, "teardown,quota,paint"},
      {"inert", "all", 0, "teardown,quota,paint"},
      {"inert", "ALL", 0, "nothing"},
      {"inert", " all", 0, "nothing"},
      {"inert", "quota, paint", 0, "quota,paint"},
      {"inert", "teardown,,Paint", 0, "teardown"},
      {"inert", "", 0, "nothing"},
  };
  for (const auto& c : cases) {
    // Shows a missing variable as <absent>, which sets it apart from an empty one in the failure
    // message.
    EXPECT_EQ(parse_with(c.parser, c.text, c.arg), c.expect)
        << c.parser << " of \"" << c.text.value_or("<absent>") << "\" at " << c.arg;
  }
}

// Runs in a child process with a chosen environment and reports the read-once values.
TEST(DISABLED_SimVarsChild, Report) {
  // Several threads race for the first use of one list; all must see the one computed value.
  const sim::CellList* seen[8] = {};
  std::vector<std::thread> threads;
  // Each thread writes its own array element, so no lock is needed. The reference names the
  // element and not the loop variable, so it stays valid after the iteration.
  for (auto& s : seen) threads.emplace_back([&s] { s = &sim::probe_cells(); });
  for (auto& t : threads) t.join();
  bool same = true;
  // Compares addresses, not contents: a list built again for another thread would fail even if its
  // cells were equal. Reading is fine here because all threads were joined first.
  for (auto* s : seen) same = same && s == seen[0];

  auto flag = [](bool on) { return on ? "1" : "0"; };
  std::string inert;
  // One digit per path in the order teardown, quota, paint, so "quota, paint" gives 011.
  for (const char* path : {"teardown", "quota", "paint"}) inert += sim::oob_castle_inert_for(path) ? "1" : "0";
  // Items are written as name=value with a space between them and a newline at the end; reports()
  // relies on those separators.
  std::string line;
  line += "seed=" + std::to_string(sim::m27_v34_seed());
  line += " mail_slot=" + std::to_string(sim::mail_slot());
  line += " cells=" + show(sim::probe_cells()) + " same_list=" + flag(same);
  line += " shims=" + show(sim::row0_shim_class());
  line += " patches=" + show(sim::build_dat_damage());
  line += " inert=" + inert;
  line += " plife=" + show(sim::plife_trace());
  line += " vaskel=" + show(sim::vaskel_probe());
  line += " pose=" + show(sim::pose_window());
  line += " crush=" + show(sim::crush_trace());
  line += " write=" + show(sim::write_trace());
  // The std::string is needed because two C strings cannot be added with a plus.
  line += std::string(" volcano=") + flag(sim::force_volcano_guard());
  line += std::string(" arrow=") + flag(sim::arrow_volley_trace());
  line += std::string(" move=") + flag(sim::vn2_move_trace());
  line += std::string(" ghost=") + flag(sim::vn2_null_victim_ghost());
  line += std::string(" sound=") + flag(sim::sound_trace());
  // Adds eight bools, so 8 means that all are on. A smaller sum shows that some are off but not
  // which.
  int opt_ins = sim::force_building_patches() + sim::hash_exclude_vaskel() + sim::hash_plain() +
                sim::vn2_purge_any_level() + sim::vn2_ww_reap_skip() + sim::sculpt_trace() + sim::vn1_crt_trace() +
                sim::ww_roll_trace();
  line += " other_flags=" + std::to_string(opt_ins);
  ruv::test::child_report(line);
}

// Runs the Report test in a new process with the given variables. A bad exit code is recorded but
// does not stop the call, so the caller still gets the output to compare.
std::string child_report(const Env& env) {
  auto r = ruv::test::run_child_test("DISABLED_SimVarsChild.Report", env);
  EXPECT_EQ(r.exit_code, 0);
  return r.out;
}

// Looks for a whole item, bounded by a space before it and a space or newline after it. Thus
// "mail_slot=48" is not found in "mail_slot=486". The added leading space lets the first item
// match as well.
bool reports(const std::string& out, const std::string& item) {
  const std::string padded = " " + out;
  return padded.find(" " + item + " ") != std::string::npos || padded.find(" " + item + "\n") != std::string::npos;
}

// These values are fixed at first use, so one process can show the effect of only one environment.
TEST(SimVars, ReadOnceValuesInFreshProcesses) {
  struct Case {
    const char* what;
    Env env;
    // Names only the items the case is about; others in the child's line are not compared.
    std::vector<std::string> expect;
  };
  // Text that fails to parse gives the same result as an absent variable: a seed of " 5" falls
  // back to 268435498. Flags differ in what turns them on. An empty value is enough for the
  // volcano and arrow flags, bytes that are not text turn sound on but leave move off, and the
  // ghost flag is off for both "" and "0" yet on for "00".
  const std::vector<Case> cases = {
      {"nothing set: defaults",
       {},
       {"seed=268435498", "mail_slot=486", "cells=empty", "same_list=1", "shims=empty", "patches=empty", "inert=000",
        "plife=none", "vaskel=none", "pose=none", "crush=none", "write=none", "volcano=0", "arrow=0", "move=0",
        "ghost=0", "sound=0", "other_flags=0"}},
      {"seed with a leading space", {{"RUV_M27_V34_SEED", " 5"}}, {"seed=268435498"}},
      {"seed with a plus", {{"RUV_M27_V34_SEED", "+5"}}, {"seed=5"}},
      {"seed past 32 bits", {{"RUV_M27_V34_SEED", "4294967296"}}, {"seed=268435498"}},
      {"mail slot empty", {{"RUV_MAIL_SLOT", ""}}, {"mail_slot=486"}},
      {"mail slot set", {{"RUV_MAIL_SLOT", "12"}}, {"mail_slot=12"}},
      {"mail slot not valid text", {{"RUV_MAIL_SLOT", "12\xFF"}}, {"mail_slot=486"}},
      {"life watch empty: every tick", {{"RUV_PLIFE_TRACE", ""}}, {"plife=0-" + kMaxText}},
      {"life watch open end: nothing", {{"RUV_PLIFE_TRACE", "10-"}}, {"plife=none"}},
      {"vaskel probe without a dash", {{"RUV_VASKEL_PROBE", "5"}}, {"vaskel=none"}},
      {"vaskel probe trimmed", {{"RUV_VASKEL_PROBE", " 5 - 9 "}}, {"vaskel=5-9"}},
      {"pose window", {{"RUV_POSE_WINDOW", "1-2"}}, {"pose=1-2"}},
      {"crush trace wants a colon", {{"RUV_CRUSH_TRACE", "5-9"}}, {"crush=none"}},
      {"crush trace", {{"RUV_CRUSH_TRACE", "5:9"}}, {"crush=5-9"}},
      {"probe cells", {{"RUV_PROBE_CELLS", "3,4;;256,1; 7 , 8 "}}, {"cells=1027,2055", "same_list=1"}},
      {"shim list", {{"RUV_ROW0_SHIM_CLASS", "5=build, 6 = plain ,7=house"}}, {"shims=5=22,6=0"}},
      {"building patches", {{"RUV_BUILD_DAT_DAMAGE", "10,20@100:3=0x1f,x=2"}}, {"patches=10,20@100-100:3=31"}},
      {"inert paths", {{"RUV_VN1_OOB_CASTLE_INERT", "quota, paint"}}, {"inert=011"}},
      {"inert upper case", {{"RUV_VN1_OOB_CASTLE_INERT", "ALL"}}, {"inert=000"}},
      {"inert all", {{"RUV_VN1_OOB_CASTLE_INERT", "all"}}, {"inert=111"}},
      {"write trace", {{"RUV_WRITE_TRACE", "486:life,mana"}}, {"write=486:life,mana"}},
      {"write trace bad slot", {{"RUV_WRITE_TRACE", "x:life"}}, {"write=none"}},
      {"present flag with an empty value", {{"RUV_FORCE_VOLCANO_GUARD", ""}}, {"volcano=1"}},
      {"present flag with bytes that are not text", {{"RUV_SOUND_TRACE", "\xFF"}}, {"sound=1"}},
      {"text flag with an empty value", {{"RUV_ARROW_VOLLEY_TRACE", ""}}, {"arrow=1"}},
      {"text flag with bytes that are not text", {{"RUV_VN2_MOVE_TRACE", "\xFF"}}, {"move=0"}},
      {"null victim ghost 0", {{"RUV_VN2_NULL_VICTIM_GHOST", "0"}}, {"ghost=0"}},
      {"null victim ghost empty", {{"RUV_VN2_NULL_VICTIM_GHOST", ""}}, {"ghost=0"}},
      {"null victim ghost other", {{"RUV_VN2_NULL_VICTIM_GHOST", "00"}}, {"ghost=1"}},
      {"the other opt-ins",
       {{"RUV_FORCE_BUILDING_PATCHES", ""},
        {"RUV_HASH_EXCLUDE_VASKEL", "0"},
        {"RUV_HASH_PLAIN", "\xFF"},
        {"RUV_VN2_PURGE_ANY_LEVEL", ""},
        {"RUV_VN2_WW_REAP_SKIP", ""},
        {"RUV_SCULPT_TRACE", ""},
        {"RUV_VN1_CRT_TRACE", ""},
        {"RUV_WW_ROLL_TRACE", ""}},
       {"other_flags=8"}},
  };
  for (const auto& c : cases) {
    const std::string out = child_report(c.env);
    for (const auto& item : c.expect) EXPECT_TRUE(reports(out, item)) << c.what << ": want " << item << " in " << out;
  }
}

TEST(SimVars, ReadOnceValuesIgnoreLaterChanges) {
  ruv::platform::env_unset("RUV_MAIL_SLOT");
  // Kept for comparison instead of expecting 486, because an earlier read in this process may
  // already have fixed the value.
  const uint64_t first = sim::mail_slot();
  ruv::platform::env_set("RUV_MAIL_SLOT", "7");
  EXPECT_EQ(sim::mail_slot(), first);
  ruv::platform::env_unset("RUV_MAIL_SLOT");
}

// Changes the variables between calls within one process, which works only because these accessors
// do not keep their first answer.
TEST(SimVars, ReadAtUseVariablesFollowTheEnvironment) {
  ruv::platform::env_unset("RUV_ACQ_TRACE");
  EXPECT_FALSE(sim::acq_trace());
  // An empty value switches the trace on; only removing the variable switches it off again.
  ruv::platform::env_set("RUV_ACQ_TRACE", "");
  EXPECT_TRUE(sim::acq_trace());
  ruv::platform::env_unset("RUV_ACQ_TRACE");
  EXPECT_FALSE(sim::acq_trace());

  // The window checks below compare against this tick: 5:9 holds 7, while 8:9 does not.
  sim::set_trace_tick(7);
  ruv::platform::env_set("RUV_MAIL_TRACE", "5:9");
  EXPECT_TRUE(sim::mail_trace_range().on);
  EXPECT_EQ(sim::mail_trace_range().tick, 7u);
  ruv::platform::env_set("RUV_MAIL_TRACE", "8:9");
  EXPECT_FALSE(sim::mail_trace_range().on);
  // Bytes that are not valid text leave the trace off, just as an unset variable does.
  ruv::platform::env_set("RUV_MAIL_TRACE", "\xFF");
  EXPECT_FALSE(sim::mail_trace_range().on);
  ruv::platform::env_unset("RUV_MAIL_TRACE");
  EXPECT_FALSE(sim::mail_trace_range().on);

  // Both ends belong to the window, so 7:7 is open for exactly one tick. The bare "7" below has no
  // colon and gives no window, unlike the mail trace, where a single number means on.
  ruv::platform::env_set("RUV_COLLAPSE_PROBE", "7:7");
  EXPECT_TRUE(sim::in_trace_window(sim::collapse_probe()));
  ruv::platform::env_set("RUV_COLLAPSE_PROBE", "7");
  EXPECT_FALSE(sim::in_trace_window(sim::collapse_probe()));
  ruv::platform::env_unset("RUV_COLLAPSE_PROBE");

  ruv::platform::env_set("RUV_H1_TRACE", "486");
  EXPECT_TRUE(sim::h1_trace_for(486));
  EXPECT_FALSE(sim::h1_trace_for(485));
  ruv::platform::env_unset("RUV_H1_TRACE");
  EXPECT_FALSE(sim::h1_trace_for(486));
  // Returns the tick to 0, its value outside a replay, for tests that run afterwards in this
  // process.
  sim::set_trace_tick(0);
}

TEST(SimVars, TraceTickAndWindows) {
  sim::set_trace_tick(0);
  EXPECT_EQ(sim::trace_tick(), 0u);
  // Outside a replay the tick stays 0: only windows that hold 0 are open.
  EXPECT_FALSE(sim::in_trace_window(sim::TickWindow{5, 9}));
  EXPECT_TRUE(sim::in_trace_window(sim::kEveryTick));
  // No window means closed, not unlimited; an accessor whose variable is unset therefore traces
  // nothing.
  EXPECT_FALSE(sim::in_trace_window(std::nullopt));
  sim::set_trace_tick(UINT64_MAX);
  EXPECT_EQ(sim::trace_tick(), UINT64_MAX);
  // The upper bound is inclusive, so even the largest tick lies in kEveryTick.
  EXPECT_TRUE(sim::in_trace_window(sim::kEveryTick));
  sim::set_trace_tick(9);
  EXPECT_TRUE(sim::in_trace_window(sim::TickWindow{5, 9}));
  // A reversed window holds no tick at all: 9 reaches the lower bound 9 but is past the upper
  // bound 5.
  EXPECT_FALSE(sim::in_trace_window(sim::TickWindow{9, 5}));
  sim::set_trace_tick(0);
}

TEST(SimVars, VolcanoGuardFlagIsSharedByThreads) {
  EXPECT_FALSE(sim::volcano_guard());
  // The flag is set on another thread and joined before the read, so the check passes only if the
  // value is shared and not kept per thread. The value 2 turns the guard on.
  std::thread([] { sim::set_sim_global_flag(2); }).join();
  EXPECT_TRUE(sim::volcano_guard());
  // Clears the process-wide flag, both to show that 0 turns the guard off and to leave it off for
  // later tests.
  sim::set_sim_global_flag(0);
  EXPECT_FALSE(sim::volcano_guard());
}

}  // namespace

}  // namespace sim_vars_test
