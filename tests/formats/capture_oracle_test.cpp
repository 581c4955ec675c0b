// Generated captures against an independent model (capture_oracle.py): the decoders' lists, thing
// base and base160, the frame, pacing and probe results, and each import's report, free stack,
// recycle list, cell lists and seat tile link, in the soak levels' worlds. After every import the
// pool invariants hold and ten ticks run. Switches run in child processes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "formats/capture_image.hpp"
#include "platform/env.hpp"
#include "sim/engine/capture_import.hpp"
#include "sim/engine/pool.hpp"
#include "sim/session.hpp"
#include "support/child.hpp"
#include "support/python_ref.hpp"
#include "support/sim_world.hpp"
#include "support/soak_levels.hpp"

namespace ruv::formats::capture_oracle_test {
namespace {

// The generator is asked for this many cases and each test expects the same number imported, so a
// generator that prints nothing, or a case that stops early, fails the test.
constexpr int kCases = 12;
constexpr int kTicksAfterImport = 10;

// A file that cannot be opened gives an empty vector. The decoders refuse that by its length, so a
// missing image shows up as too few imports.
std::vector<uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string join(const std::vector<uint16_t>& v) {
  std::string out;
  for (uint16_t x : v) out += (out.empty() ? "" : " ") + std::to_string(x);
  return out;
}

// The rest of a line after its first word.
std::string rest_of(const std::string& line) {
  const size_t at = line.find(' ');
  return at == std::string::npos ? std::string() : line.substr(at + 1);
}

// Every non-empty cell list of the world, "cell <cell> <slots>", in cell order.
std::vector<std::string> cell_lines(const sim::World& w) {
  std::vector<std::string> out;
  for (size_t c = 0; c < w.g.map_entity.size(); ++c) {
    std::vector<uint16_t> members;
    // Slot 0 ends a chain. The size limit stops the walk if a broken import has linked a chain
    // into a loop; the overlong line then differs from the expected one and the test does not
    // hang.
    for (uint16_t j = w.g.map_entity[c]; j != 0 && members.size() <= w.g.ent.size(); j = w.g.ent[j].next20)
      members.push_back(j);
    if (!members.empty()) out.push_back("cell " + std::to_string(c) + " " + join(members));
  }
  return out;
}

// The soak level's (class, model) pairs for the generator.
std::string pair_text(const std::string& level) {
  std::string out;
  for (const test::SoakThing& t : test::soak_level_things(level))
    out += std::to_string(t.class_) + ":" + std::to_string(t.model) + ",";
  return out;
}

// Runs the generator and checks every case; returns how many cases were imported.
int check_generated(const std::string& game, uint32_t seed, const std::vector<std::string>& switches) {
  const std::string level = game == "vn1" ? "vn1" : "vn2-day";
  const std::filesystem::path dir = test::temp_path("capture_oracle_" + game + std::to_string(seed));
  std::filesystem::create_directories(dir);
  std::vector<std::string> args = {dir.string(), game, std::to_string(kCases), std::to_string(seed), pair_text(level)};
  // The generator is told the switches as arguments, while the engine reads them from the
  // environment. Both sides must get the same set or their results cannot agree.
  args.insert(args.end(), switches.begin(), switches.end());
  const auto run = test::run_python(RUV_PYTHON3, std::string(RUV_TEST_SOURCE_DIR) + "/capture_oracle.py", args, "");
  EXPECT_EQ(run.exit_code, 0);
  std::istringstream lines(run.out);
  std::string line;
  int imported = 0;
  while (std::getline(lines, line)) {
    // The generator prints "case <k>", then the expected lines, then "end". Anything outside such
    // a block is skipped.
    if (line.rfind("case ", 0) != 0) continue;
    const std::string k = rest_of(line);
    SCOPED_TRACE(game + " seed " + std::to_string(seed) + " case " + k);
    std::vector<std::string> expect;
    while (std::getline(lines, line) && line != "end") expect.push_back(line);
    const auto image = read_file(dir / ("case" + k + "_0.img"));

    // Each case gets a fresh session, so nothing an earlier import or its ticks left behind can
    // reach the next comparison.
    sim::SimSession session = test::soak_level_session(level);
    sim::World& w = *session.world;
    EXPECT_EQ(game == "vn1" ? w.g.vn2_pinned[0] : w.g.vn1_pinned[0], 0);
    // Taken before the import, because the expected text may just say that this link did not
    // change.
    const sim::SeatLink tile_before = w.g.player_chain[0];
    std::vector<std::string> got;
    // Result needs a value from the start; both branches below replace this one.
    Result<sim::CaptureImportReport> report = make_error("not imported");
    if (game == "vn1") {
      auto v = decode_vn1_struct_image(image);
      // Returning early leaves the count below kCases, and that is how the caller learns of the
      // refusal.
      if (!v.ok()) return imported;
      got.push_back("lists " + join(v->list_a) + " | " + join(v->list_b));
      report = sim::bind_take_to_world(w, *v);
    } else {
      auto v = decode_vn2_struct_image(image);
      auto v1 = decode_vn2_struct_image(read_file(dir / ("case" + k + "_1.img")));
      auto v2 = decode_vn2_struct_image(read_file(dir / ("case" + k + "_2.img")));
      // The first image is the one imported. The second serves as the following tick for the frame
      // and pacing results.
      if (!v.ok() || !v1.ok() || !v2.ok()) return imported;
      got.push_back("lists " + join(v->list_a) + " | " + join(v->list_b));
      got.push_back("base " + std::to_string(v->thing_base_found ? 1 : 0) + " " + std::to_string(v->thing_base) + " " +
                    std::to_string(v->base160));
      const auto flag = probe_vn2_capture(dir / ("case" + k + ".oblr"));
      EXPECT_TRUE(flag.ok());
      // The flag is read only if the probe succeeded; a failed probe prints 0 here and has already
      // been reported above.
      got.push_back("frame " + std::to_string(capture_rng_step_matches(*v, *v1)) + " pacing " +
                    std::to_string(capture_counter_steps_by_one(*v, *v1)) + " probe " +
                    std::to_string(flag.ok() && *flag));
      report = sim::apply_take_tick(w, *v);
    }
    if (!report.ok()) {
      ADD_FAILURE() << report.error().message;
      // The case is not counted, but the remaining cases still run.
      continue;
    }
    const sim::CaptureImportReport& r = *report;
    // The lines are compared in order, so the sequence here must match what the generator prints:
    // lists, then base and frame for the second game, then report, free, recycle, cells and tile.
    got.push_back("report " + std::to_string(r.free_stack_rebuilt) + " " + std::to_string(r.recorded_free) + " " +
                  std::to_string(r.expected_free) + " " + std::to_string(r.imported_live) + " " +
                  std::to_string(r.inexact_type_links) + " " + std::to_string(r.type_table_base) + " " +
                  std::to_string(r.vaskel_slot));
    got.push_back("free " + join(w.g.free));
    got.push_back("recycle " + join(w.g.vn2_recycle));
    for (std::string& c : cell_lines(w)) got.push_back(std::move(c));
    const sim::SeatLink tile = w.g.player_chain[0];
    // The model either states that the seat's link is untouched, which is checked against the copy
    // taken before the import, or gives the cell and next values to compare directly.
    if (std::find(expect.begin(), expect.end(), "tile unchanged") != expect.end()) {
      got.push_back(tile == tile_before ? "tile unchanged" : "tile changed");
    } else {
      got.push_back("tile " + std::to_string(tile.cell) + " " + std::to_string(tile.next));
    }
    EXPECT_EQ(got, expect);

    // The invariant check takes a pointer and a count, so the slot needs a variable of its own to
    // point at.
    const uint16_t hole = r.vaskel_slot;
    EXPECT_EQ(test::check_pool_invariants(w.g, {&hole, 1}), "");
    // The ticks come after the comparison because they change the world. Their outcome is not
    // compared; the imported world just has to run through them.
    for (int t = 0; t < kTicksAfterImport; ++t) sim::session_step_single(session, sim::FlightInput{});
    ++imported;
  }
  std::filesystem::remove_all(dir);
  return imported;
}

TEST(FormatsCaptureOracle, FirstGameImportsAgreeWithTheModel) { EXPECT_EQ(check_generated("vn1", 1, {}), kCases); }

TEST(FormatsCaptureOracle, SecondGameImportsAgreeWithTheModel) { EXPECT_EQ(check_generated("vn2", 2, {}), kCases); }

// Runs the generator with the switches named in RUV_TEST_SWITCHES (separated by spaces).
TEST(FormatsCaptureOracle, DISABLED_ChildSwitched) {
  const auto text = platform::env_bytes("RUV_TEST_SWITCHES");
  ASSERT_TRUE(text.has_value());
  std::istringstream words(*text);
  std::string game, word;
  // The first word is the game and the rest are switches, so the game must stay first in the
  // variable.
  words >> game;
  std::vector<std::string> switches;
  while (words >> word) switches.push_back(word);
  const int imported = check_generated(game, 3, switches);
  // The result is printed as text, so an expectation that failed in the child reaches the parent
  // as "failed" in place of the import count.
  test::child_report(::testing::Test::HasFailure() ? "failed" : "imported " + std::to_string(imported));
}

TEST(FormatsCaptureOracle, SwitchedImportsAgreeWithTheModel) {
  // The first word of each row is the game and the others are switches that are set together in
  // one child.
  const std::vector<std::string> cases[] = {
      {"vn1", "RUV_NO_CHAIN_GHOST_SPLICE"},
      {"vn1", "RUV_NO_HUMAN_TILE_LINK"},
      {"vn2", "RUV_NO_CHAIN_GHOST_SPLICE"},
      {"vn2", "RUV_NO_VN2_SAC_BIT", "RUV_NO_VN2_BASE160_RECOVER"},
      {"vn2", "RUV_NO_VN2_IMPORT_GHOST_LINKED", "RUV_NO_RECYCLE_GHOST_KEEP"},
      {"vn2", "RUV_NO_VN2_IMPORT_SEAT", "RUV_NO_VN2_SEAT_SLOT0"},
      {"vn2", "RUV_NO_RECYCLE_VICTIM"},
  };
  for (const auto& words : cases) {
    std::string text;
    std::vector<std::pair<std::string, std::string>> env;
    for (const std::string& w : words) {
      text += (text.empty() ? "" : " ") + w;
      // The words that begin with RUV_ become variables of the child, which the engine sees. The
      // whole row also travels in RUV_TEST_SWITCHES, from which the child passes the same names to
      // the generator.
      if (w.rfind("RUV_", 0) == 0) env.push_back({w, ""});
    }
    env.push_back({"RUV_TEST_SWITCHES", text});
    const auto run = test::run_child_test("FormatsCaptureOracle.DISABLED_ChildSwitched", env);
    EXPECT_EQ(run.exit_code, 0) << text;
    EXPECT_EQ(run.out, "imported " + std::to_string(kCases) + "\n") << text;
  }
}

}  // namespace
}  // namespace ruv::formats::capture_oracle_test
