// Replay conformance helpers: the layout tables of the capture records, the pose comparison and its
// POSE line, the burst value of the second game's tokens, the slot filters and the small builders.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "sim/engine/capture_image.hpp"
#include "sim/engine/conformance.hpp"
#include "sim/pose_diff.hpp"
#include "support/child.hpp"
#include "support/python_ref.hpp"
#include "support/sim_world.hpp"

namespace ruv::sim::capture_conformance_test {
namespace {

// ---- Layout tables ----

void expect_layout_sound(std::span<const CaptureLayoutRow> rows, size_t wide, size_t raw, const char* name) {
  // Each row pairs a run of raw bytes with a run of wide bytes. The sets record single bytes, so
  // insert reports false when two rows share even one; bytes that no row covers are not an error.
  std::set<size_t> wide_bytes, raw_bytes;
  for (const CaptureLayoutRow& r : rows) {
    ASSERT_LE(size_t{r.wide} + r.bytes, wide) << name;
    ASSERT_LE(size_t{r.raw} + r.bytes, raw) << name;
    for (size_t k = 0; k < r.bytes; ++k) {
      EXPECT_TRUE(wide_bytes.insert(r.wide + k).second) << name << " wide byte " << r.wide + k << " filled twice";
      EXPECT_TRUE(raw_bytes.insert(r.raw + k).second) << name << " raw byte " << r.raw + k << " read twice";
    }
  }
}

TEST(SimCaptureLayout, RowsNeverOverlap) {
  expect_layout_sound(vn1_thing_layout(), kVn1WideThingBytes, kVn1ThingBytes, "vn1 thing");
  expect_layout_sound(vn2_thing_layout(), kVn2WideThingBytes, kVn2ThingBytes, "vn2 thing");
  expect_layout_sound(vn1_player_layout(), kVn1WidePlayerBytes, kVn1PlayerBytes, "vn1 player");
  expect_layout_sound(vn2_player_layout(), kVn2WidePlayerBytes, kVn2PlayerBytes, "vn2 player");
}

// The fields of each game's player record that the imports and the input recovery read lie apart,
// the rows this engine chose among them included.
struct PlayerField {
  const char* name;
  size_t at, bytes;
};

void expect_fields_apart(std::span<const PlayerField> fields, size_t record, const char* game) {
  for (const PlayerField& a : fields) {
    EXPECT_LE(a.at + a.bytes, record) << game << " " << a.name;
    for (const PlayerField& b : fields) {
      // Entries are told apart by address, so a field is not measured against itself, while two
      // names for one offset do fail. Each pair is met in both orders, so one overlap is reported
      // twice.
      if (&a != &b) {
        // Ranges are half open: a field at 4 with 4 bytes ends at 8, and one starting at 8 passes.
        EXPECT_TRUE(a.at + a.bytes <= b.at || b.at + b.bytes <= a.at)
            << game << " " << a.name << " overlaps " << b.name;
      }
    }
  }
}

TEST(SimCaptureLayout, PlayerFieldsNeverOverlap) {
  namespace p1 = vn1_player;
  const PlayerField first[] = {
      {"goal", p1::goal, 1}, {"end_state", p1::end_state, 1}, {"end_counter", p1::end_counter, 2},
      {"brake", p1::brake, 2}, {"mount", p1::mount, 2}, {"duel_partner", p1::duel_partner, 2},
      {"duel_drag", p1::duel_drag, 2}, {"duel_counter", p1::duel_counter, 4}, {"regen", p1::regen, 4},
      {"swapped_word", p1::swapped_word, 4}, {"messages", p1::messages, 8 * p1::message_slot},
      {"token_slots", p1::token_slots, 48}, {"hate", p1::hate, 16}, {"block96", p1::block96, 96},
      {"mirrored9", p1::mirrored9, 18}, {"flags8", p1::flags8, 16}, {"seat_words", p1::seat_words, 32},
      {"world_word", p1::world_word, 4}, {"control", p1::control, 4}, {"stick_x_state", p1::stick_x_state, 2},
      {"stick_y_state", p1::stick_y_state, 2}, {"pose_rows", p1::pose_rows, 32}, {"ring_things", p1::ring_things, 96},
      {"hand_left", p1::hand_left, 2}, {"hand_right", p1::hand_right, 2}};
  expect_fields_apart(first, kVn1PlayerBytes, "vn1");
  namespace p2 = vn2_player;
  const PlayerField second[] = {
      {"goal", p2::goal, 1}, {"brake", p2::brake, 2}, {"mount", p2::mount, 2}, {"speed_words", p2::speed_words, 4},
      {"tether_range", p2::tether_range, 4}, {"duel_partner", p2::duel_partner, 2},
      {"message", p2::message, p2::message_bytes}, {"message_counter", p2::message_counter, 2},
      {"duel_mode", p2::duel_mode, 4}, {"life_scale", p2::life_scale, 8}, {"regen", p2::regen, 4},
      {"regen_step", p2::regen_step, 2}, {"grace", p2::grace, 2}, {"castle_surcharge", p2::castle_surcharge, 1},
      {"value_word", p2::value_word, 2}, {"danger", p2::danger, 2}, {"swapped_word", p2::swapped_word, 4},
      {"bound_thing", p2::bound_thing, 2}, {"end_row", p2::end_row, 11}, {"flags32", p2::flags32, 64},
      {"control", p2::control, 4}, {"stick_x_delta", p2::stick_x_delta, 2}, {"stick_y_delta", p2::stick_y_delta, 2},
      {"cmd_speed", p2::cmd_speed, 2}, {"castle", p2::castle, 4}, {"stick_mode", p2::stick_mode, 1},
      {"stick_phase", p2::stick_phase, 1}, {"stick_x_state", p2::stick_x_state, 2},
      {"stick_y_state", p2::stick_y_state, 2}, {"demolish_flag", p2::demolish_flag, 1},
      {"pose_rows", p2::pose_rows, 24}, {"water_ctr", p2::water_ctr, 1}, {"mobilize", p2::mobilize, 1},
      {"slow", p2::slow, 1}, {"block1713", p2::block1713, 104}, {"spell_owned", p2::spell_owned, 52},
      {"level_reached", p2::level_reached, 26}, {"level_cap", p2::level_cap, 26}, {"ring_bytes", p2::ring_bytes, 26},
      {"granted_xp", p2::granted_xp, 104}, {"spell_level", p2::spell_level, 26}, {"hand_left", p2::hand_left, 2},
      {"hand_right", p2::hand_right, 2}, {"pending_hand", p2::pending_hand, 1}};
  expect_fields_apart(second, kVn2PlayerBytes, "vn2");
}

TEST(SimCaptureLayout, GivenFieldsLandOnTheEntityOrder) {
  // Each value is written at its raw offset and read at its wide one: life moves from 12 to 56,
  // class from 64 to 163, x from 72 to 124. The life has its top bit set, so 0xFFFFFFF0 must come
  // back as -16 through the signed read.
  Vn1ThingBytes a{};
  cap_put_u32(a, 12, 0xFFFFFFF0);  // life
  a[64] = 12;                // class
  a[65] = 7;                 // model
  cap_put_u16(a, 72, 0x1234);      // x
  cap_put_u32(a, 90, 55);          // mail 0 amount
  cap_put_u16(a, 94, 9);           // mail 0 source
  cap_put_u16(a, 48, 33);          // token timer
  cap_put_u16(a, 148, 0xAA);       // handle id
  const Vn1WideThing wa = widen_vn1_thing(a);
  EXPECT_EQ(cap_i32(wa, 56), -16);
  EXPECT_EQ(wa[163], 12);
  EXPECT_EQ(wa[164], 7);
  EXPECT_EQ(cap_u16(wa, 124), 0x1234);
  EXPECT_EQ(cap_u32(wa, 0), 55u);
  EXPECT_EQ(cap_u16(wa, 4), 9);
  EXPECT_EQ(cap_u16(wa, vn1_wide::timer), 33);
  EXPECT_EQ(cap_u16(wa, vn1_wide::handle_id), 0xAA);

  Vn2ThingBytes b{};
  cap_put_u32(b, 8, 0xFFFFFFFF);  // life
  b[62] = 3;                // frame tick = f63
  b[63] = 15;               // class
  b[64] = 6;                // model
  cap_put_u16(b, 76, 0x4321);     // x
  cap_put_u32(b, 94, 77);         // mail 0
  cap_put_u16(b, 48, 5);          // grab word
  const Vn2WideThing wb = widen_vn2_thing(b);
  EXPECT_EQ(cap_i32(wb, 56), -1);
  EXPECT_EQ(wb[166], 3);
  EXPECT_EQ(wb[167], 15);
  EXPECT_EQ(wb[168], 6);
  EXPECT_EQ(cap_u16(wb, 126), 0x4321);
  EXPECT_EQ(cap_u32(wb, 0), 77u);
  EXPECT_EQ(cap_u16(wb, vn2_wide::grab), 5);
}

// ---- Pose comparison ----

TEST(SimCapturePose, RowsInOrderAndHeadingsMasked) {
  Vn1WideThing mount{};
  Vn1WidePlayer player{};
  // The wide offsets are x at 124, yaw at 96 and rand at 48 in the mount, and roll_f at 428 in the
  // player. The recorded yaw 2050 loses its 2048 bit to the mask and equals the pose's 2; 0xFFFF
  // is read as signed and equals -1.
  cap_put_u16(mount, 124, 1);
  cap_put_u16(mount, 96, 2050);
  cap_put_u32(mount, 48, 5);
  cap_put_u16(player, 428, 0xFFFF);
  SeatPose pose;
  pose.x = 2;
  pose.yaw = 2;
  pose.rand = 6;
  pose.roll_f = -1;
  const auto rows = pose_diff_vn1(pose, mount, player);
  // Equal fields get a row too, which is why the indexes stay fixed; a row holds the name, the
  // recorded value and then the pose's own.
  ASSERT_EQ(rows.size(), 13u);
  EXPECT_EQ(rows[0], (PoseDiffRow{"pose.x", 1, 2}));
  EXPECT_EQ(rows[3], (PoseDiffRow{"pose.yaw", 2, 2}));
  EXPECT_EQ(rows[9], (PoseDiffRow{"pose.roll_f", -1, -1}));
  EXPECT_EQ(rows[12], (PoseDiffRow{"pose.rand", 5, 6}));
  const std::string line = format_pose_divergence(7, rows, {});
  EXPECT_EQ(line.substr(0, 14), "POSE t=7 x=1|2");
  EXPECT_NE(line.find(" yaw=2 "), std::string::npos);
  EXPECT_TRUE(line.ends_with(" rand=5|6  <-- DIRTY x,rand")) << line;

  const auto equal = pose_diff_vn1(SeatPose{}, Vn1WideThing{}, Vn1WidePlayer{});
  const std::string clean = format_pose_divergence(1, equal, {});
  EXPECT_EQ(clean.find('|'), std::string::npos);
  EXPECT_EQ(clean.find("DIRTY"), std::string::npos);

  Vn2WideThing vmount{};
  cap_put_u16(vmount, 112, 0xFFFE);
  vmount[173] = 45;
  Vn2WidePlayer vplayer{};
  vplayer[642] = 9;
  ControllerRow row{};
  // The counter is compared by its low byte: 0x109 gives 9, which matches byte 642 of the player.
  row.water_ctr = 0x109;
  const auto vrows = pose_diff_vn2(SeatPose{}, row, vmount, vplayer);
  ASSERT_EQ(vrows.size(), 12u);
  EXPECT_EQ(vrows[11], (PoseDiffRow{"pose.water_ctr", 9, 9}));
  const auto extras = pose_extras_vn2(vmount);
  const std::string vline = format_pose_divergence(3, vrows, extras);
  EXPECT_NE(vline.find(" water_ctr=9 f2c=-2 action45=45"), std::string::npos);
}

// Disabled so that a normal run skips it; the test below starts it by name in a child process with
// the window variable set.
TEST(SimCapturePose, DISABLED_ChildWindow) {
  const auto rows = pose_diff_vn1(SeatPose{}, Vn1WideThing{}, Vn1WidePlayer{});
  // The lines go to standard output; catch them in a file and report their ticks.
  const std::string path = test::temp_path("pose_window");
  // Text already buffered has to go out before descriptor 1 is redirected, or it would land in the
  // file. The second flush has the opposite duty: without it the pose lines could still be
  // buffered when the old output returns and would miss the file.
  std::fflush(stdout);
  const int saved = dup(1);
  const int file = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
  ASSERT_GE(file, 0);
  dup2(file, 1);
  for (uint64_t t : {99u, 100u, 200u, 201u}) print_pose_divergence(t, rows, {});
  std::fflush(stdout);
  dup2(saved, 1);
  close(file);
  close(saved);
  std::ifstream in(path);
  // The search starts at index 5, past the space after POSE, so it stops at the space after the
  // tick: "POSE t=100 x=0" is cut to "POSE t=100".
  std::string line, ticks;
  while (std::getline(in, line)) ticks += line.substr(0, line.find(' ', 5)) + ";";
  std::remove(path.c_str());
  test::child_report(ticks);
}

TEST(SimCapturePose, LinePrintsOnlyInsideTheWindow) {
  // Both ends count as inside the window, and blanks and a plus sign are accepted around the
  // numbers. A window without its second half, or with a start that is no number, prints nothing.
  const std::pair<std::string, std::string> cases[] = {
      {"100-200", "POSE t=100;POSE t=200;"},
      {" 100 - +200 ", "POSE t=100;POSE t=200;"},
      {"100", ""},
      {"a-200", ""},
  };
  for (const auto& [window, expect] : cases) {
    const auto run = test::run_child_test("SimCapturePose.DISABLED_ChildWindow", {{"RUV_POSE_WINDOW", window}});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, expect + "\n") << window;
  }
}

// ---- Burst value ----

struct BurstFixture {
  std::vector<Vn2WideThing> things = std::vector<Vn2WideThing>(50);
  Vn2WidePlayer player{};
  Vn2WideThing mount{};
  std::array<uint8_t, 3> flags{};
  BurstFixture() { cap_put_u32(mount, 68, 500); }
  // Enters a token in the player's table at 328 and shapes the thing it names. Using the same
  // index again overwrites that thing, while an older table entry goes on naming it.
  void token(size_t index, uint8_t slot, uint16_t g, uint16_t at116) {
    cap_put_u16(player, 328 + 2 * size_t{slot}, static_cast<uint16_t>(index));
    Vn2WideThing& e = things[index];
    e[167] = 15;
    e[168] = slot;
    e[173] = static_cast<uint8_t>(3 * slot);
    cap_put_u16(e, 114, g);
    cap_put_u16(e, 116, at116);
  }
  int32_t run(uint16_t limit = 50) const { return capture_burst_delta(things, player, limit, mount, flags); }
};

TEST(SimCaptureBurst, TokensZeroOrCapTheMountValue) {
  {
    BurstFixture f;
    EXPECT_EQ(f.run(), 500);  // no tokens
    f.mount[173] = 1;
    EXPECT_EQ(f.run(), 0);
    f.mount[173] = 4;
    EXPECT_EQ(f.run(), 0);
  }
  {
    BurstFixture f;
    f.token(10, 3, 7, 7);  // h equals the word at 116
    EXPECT_EQ(f.run(), 0);
    // Slots must lie below the limit: the token is thing 10, so a limit of 10 leaves it out and
    // the 500 stands.
    EXPECT_EQ(f.run(10), 500);  // beyond the slot limit
  }
  {
    BurstFixture f;
    cap_put_u32(f.mount, 68, static_cast<uint32_t>(-5));
    f.token(10, 4, 7, 8);  // h != 0 on a capped slot: min(r, 0)
    EXPECT_EQ(f.run(), -5);
    cap_put_u32(f.mount, 68, 5);
    EXPECT_EQ(f.run(), 0);
    f.token(11, 2, 7, 8);  // slot 2 is not capped
    f.token(10, 5, 7, 8);  // slot 5 is skipped
    // Thing 10 has just become the slot 5 token, but the entry for slot 4 at 328 + 2 x 4 still
    // names it. Clearing both bytes empties that entry, so slots 2 and 5 alone remain and the
    // value stays 5.
    f.player[328 + 8] = 0;
    f.player[328 + 9] = 0;
    EXPECT_EQ(f.run(), 5);
  }
  {
    BurstFixture f;  // the token gate: a negative mount skips every token
    f.token(10, 3, 7, 7);
    cap_put_u32(f.mount, 56, static_cast<uint32_t>(-1));
    EXPECT_EQ(f.run(), 500);
  }
  {
    BurstFixture f;  // SHIELD: the k-th flag byte predecrements h
    f.token(12, 6, 8, 7);
    f.things[12][174] = 1;
    EXPECT_EQ(f.run(), 0);  // h = 8 differs from 7 on a capped slot: min(500, 0)
    f.flags[1] = 1;
    cap_put_u32(f.mount, 68, 9);
    EXPECT_EQ(f.run(), 0);  // h = 7 equals the word at 116
  }
}

TEST(SimCaptureBurst, DISABLED_ChildSwitches) {
  // The token would turn 500 into 0, but the mount's negative life shuts it out, so the result
  // tells whether the gate is at work.
  BurstFixture f;
  f.token(10, 3, 7, 7);
  cap_put_u32(f.mount, 56, static_cast<uint32_t>(-1));
  test::child_report(std::to_string(f.run()));
}

TEST(SimCaptureBurst, SwitchesTurnTheRulesOff) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "500"}, {"RUV_NO_VN2_BURST_DELTA", "500"}, {"RUV_NO_VN2_IMPORT_TOKEN_GATE", "0"}};
  for (const auto& [variable, expect] : cases) {
    std::vector<std::pair<std::string, std::string>> env;
    if (!variable.empty()) env.push_back({variable, ""});
    const auto run = test::run_child_test("SimCaptureBurst.DISABLED_ChildSwitches", env);
    EXPECT_EQ(run.out, expect + "\n") << variable;
  }
}

// ---- Slot filters and builders ----

std::vector<Entity> filter_pool() {
  // Slots 2, 3, 5 and 8 hold things, 3 and 8 of them hidden; 0, 1, 4, 6, 7 and 9 are free.
  std::vector<Entity> pool(10);
  for (size_t s : {2u, 3u, 5u, 8u}) pool[s].class64 = 5;
  pool[3].flags = kEntHidden;
  pool[8].flags = kEntHidden;
  return pool;
}

TEST(SimCaptureSlots, FiltersKeepTheirSlotsInOrder) {
  const std::vector<Entity> pool = filter_pool();
  // The list has a repeat (4), a slot beyond the pool of 10 (12) and slot 0, so the results show
  // how the filters treat them.
  const std::vector<uint16_t> list = {0, 9, 3, 4, 5, 8, 12, 4, 2};
  using V = std::vector<uint16_t>;
  // Keeps the listed free slots in list order, without 4, and appends the extra slots 1 and 6.
  EXPECT_EQ(collect_conformance_slots(pool, list, V{1, 6}, 10, 4), (V{0, 9, 1, 6}));
  // The entries kept are those whose class is 0; the limit 9 drops slot 9, and the repeated 4
  // comes through twice.
  EXPECT_EQ(collect_live_slots_from_list(pool, list, 9, 0), (V{4, 4}));
  // These are the listed slots that hold a thing, hidden ones included; 5 is the exception asked
  // for, and passing true as the last argument empties the result.
  EXPECT_EQ(collect_ghost_slots(pool, list, 10, 5, false), (V{3, 8, 2}));
  EXPECT_EQ(collect_ghost_slots(pool, list, 10, 5, true), V{});
  EXPECT_EQ(collect_valid_slots_except(list, 10, 4), (V{9, 3, 5, 8, 2}));
  EXPECT_EQ(collect_free_slots_except(pool, 1, 10, 6), (V{9, 7, 4, 1}));
  // The upper bound 40 is cut to the pool's 10 slots, and the lower bound 2 keeps slot 1 out.
  EXPECT_EQ(collect_free_slots_desc_except(pool, 2, 40, 0), (V{9, 7, 6, 4}));
  EXPECT_EQ(collect_hidden_things(pool, 0, 10, 8), (V{3}));
}

TEST(SimCaptureSlots, DISABLED_ChildGhostKeep) {
  const std::vector<Entity> pool = filter_pool();
  const std::vector<uint16_t> list = {3, 5, 8};
  // Slots 3 and 8 are hidden, so with the keep rule off only 5 is left and the count is 1.
  test::child_report(std::to_string(collect_ghost_slots(pool, list, 10, 0, false).size()));
}

TEST(SimCaptureSlots, GhostsDropHiddenThingsWithoutTheKeepFix) {
  const auto run = test::run_child_test("SimCaptureSlots.DISABLED_ChildGhostKeep", {{"RUV_NO_RECYCLE_GHOST_KEEP", ""}});
  EXPECT_EQ(run.out, "1\n");
}

TEST(SimCaptureSlots, LabelsListsAndSeats) {
  const std::vector<std::pair<int16_t, uint64_t>> seats = {{-1, 3}, {2, 5}};
  // The bytes C3 97 are the multiplication sign in UTF-8. The literal is split because a hex
  // escape takes in the hex digits that follow it, so the 3 would become part of the escape. Seat
  // -1 is labelled player.
  EXPECT_EQ(format_seat_labels(seats), (std::vector<std::string>{"player\xC3\x97" "3", "2\xC3\x97" "5"}));
  const std::vector<std::pair<std::string, uint64_t>> counts = {{"M5", 0}};
  EXPECT_EQ(format_count_labels(counts), (std::vector<std::string>{"M5\xC3\x97" "0"}));
  const std::vector<uint16_t> list = {1, 5, 3, 5};
  // The pair is a replacement: each 5 becomes 0xFFFF and the length stays the same.
  EXPECT_EQ(copy_u16_list(list, {5, 0xFFFF}), (std::vector<uint16_t>{1, 0xFFFF, 3, 0xFFFF}));

  World w = test::make_test_world({.game = GameId::vn1});
  EXPECT_EQ(collect_active_seats(w, 0, 8), (std::vector<uint8_t>{0}));
  w.player[0].banished = 1;
  EXPECT_EQ(collect_active_seats(w, 0, 8), std::vector<uint8_t>{});
  EXPECT_EQ(collect_rival_records(w).seats, std::vector<uint8_t>{});
}

}  // namespace
}  // namespace ruv::sim::capture_conformance_test
