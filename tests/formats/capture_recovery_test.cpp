// Input recovery for retail captures: stick inversion (against a brute-force model in Python), both
// games' recoveries, the click tracker, the cheat messages and the readings of the input record.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "formats/capture_image.hpp"
#include "formats/capture_recovery.hpp"
#include "formats/json.hpp"
#include "support/capture_images.hpp"
#include "support/child.hpp"
#include "support/python_ref.hpp"

namespace ruv::formats::capture_recovery_test {
namespace {

using test::ImageBytes;
using test::put_u16;
using test::put_u32;
using test::put_u8;

// Parses one literal and moves the value out. A literal that does not parse fails the test and
// prints its text; the empty value returned then lets the caller run on instead of reading a
// missing result.
JsonValue json(std::string_view text) {
  auto v = parse_json_value(text);
  EXPECT_TRUE(v.ok()) << text;
  return v.ok() ? std::move(*v) : JsonValue{};
}

// Builds a fixed 64-byte message. The rest stays zero, so a shorter text ends in a zero byte; a
// text of 64 bytes or more is cut at 64 and leaves no terminator.
std::array<uint8_t, 64> buffer(std::string_view text) {
  std::array<uint8_t, 64> b{};
  std::copy_n(text.begin(), std::min<size_t>(text.size(), 64), b.begin());
  return b;
}

// ---- Stick inversion ----

TEST(FormatsCaptureStick, InversionEdgeCases) {
  // In mode 0 the filter moves from p by (2x - p) / 4, truncated toward zero, and the inverse
  // looks for x in -128..127. From 0, the values -1, 0 and 1 all give a step of 0, and the answer
  // is 0.
  EXPECT_EQ(invert_stick_filter(0, 0, 0), std::optional<int16_t>(0));
  // x = 2 gives 4 / 4 = 1 and x = 3 gives 6 / 4 = 1; the one nearer zero is returned.
  EXPECT_EQ(invert_stick_filter(0, 1, 0), std::optional<int16_t>(2));
  // A step of 64 needs 2x = 256, so x = 128, one past the largest stick value. The step of -64 in
  // the next case needs exactly -128, which exists.
  EXPECT_EQ(invert_stick_filter(0, 64, 0), std::nullopt);
  EXPECT_EQ(invert_stick_filter(0, -64, 0), std::optional<int16_t>(-128));
  EXPECT_EQ(invert_stick_filter(0, 0, 2), std::optional<int16_t>(0));
  // p + trunc((2x - p) / 4) = 3 with p = 1: x = 5 or 6; the smaller magnitude wins.
  EXPECT_EQ(invert_stick_filter(1, 3, 0), std::optional<int16_t>(5));
}

TEST(FormatsCaptureStick, InversionAgreesWithABruteForceModel) {
  // The fixed seed gives the same cases in each run, since the standard defines the output of
  // mt19937 exactly. 129 values of p, 6 modes and 6 targets make 4644 rows.
  std::mt19937 rng(68);
  std::ostringstream cases;
  std::vector<std::array<int, 3>> rows;
  const int modes[] = {0, 1, 2, 3, 4, 255};
  for (int p = -32768; p <= 32767; p += 509) {
    for (int m : modes) {
      for (int k = 0; k < 6; ++k) {
        int t = 0;
        // The first three targets come from running the filter forward on a random stick value,
        // the fourth is one above such a target, and the last two are arbitrary 16-bit numbers.
        // This mixes targets that have an answer with targets that have none, which the counts at
        // the end rely on.
        if (k < 4) {
          const int x = static_cast<int>(rng() % 256) - 128;
          const int step = (2 * x - p) / 4;
          // Modes other than 0 scale the step after its own truncation, and the product is
          // truncated again. A step of 5 in mode 2 gives 10 / 4 = 2, mode 4 gives no movement, and
          // mode 255 multiplies by -251.
          t = p + (m == 0 ? step : step * (4 - m) / 4) + (k == 3 ? 1 : 0);
        } else {
          t = static_cast<int>(rng() % 65536) - 32768;
        }
        // Mode 255 can leave the 16-bit range: p = -32768 with x = 0 gives a step of 8192, scaled
        // to -514048, and the sum -546816 wraps to -22528. Wrapping before the row is stored gives
        // the Python model and the C++ function the same target.
        t = static_cast<int16_t>(static_cast<uint16_t>(t));
        rows.push_back({p, t, m});
        cases << p << ' ' << t << ' ' << m << '\n';
      }
    }
  }
  // The model is given one row per line and answers with one word per row in the same order,
  // "none" where no stick value fits. The rows vector is kept to pair the answers up again.
  const auto run = test::run_python(RUV_PYTHON3, std::string(RUV_TEST_SOURCE_DIR) + "/stick_model.py", {}, cases.str());
  ASSERT_EQ(run.exit_code, 0);
  std::istringstream expect(run.out);
  size_t absent = 0, found = 0;
  for (const auto& [p, t, m] : rows) {
    std::string word;
    // A model that prints too few words stops the test here, before an empty word is compared or
    // converted.
    ASSERT_TRUE(expect >> word);
    const auto got = invert_stick_filter(static_cast<int16_t>(p), static_cast<int16_t>(t), static_cast<uint8_t>(m));
    if (word == "none") {
      ++absent;
      EXPECT_FALSE(got.has_value()) << p << " " << t << " " << m;
    } else {
      ++found;
      ASSERT_TRUE(got.has_value()) << p << " " << t << " " << m;
      EXPECT_EQ(*got, std::stoi(word)) << p << " " << t << " " << m;
    }
  }
  // Both outcomes have to turn up often enough for the agreement to mean something; a run with
  // hardly any rows of one kind fails here.
  EXPECT_GT(absent, 100u);
  EXPECT_GT(found, 1000u);
}

// ---- Readings and messages ----

TEST(FormatsCaptureInput, ReadsKeysAndPositions) {
  const JsonValue v = json(R"({"keys_down":[57,"38",-1,38.0,14],"mouse":{"x":-1,"y":70000},
                               "mouse_press_pos":{"x":1.5,"y":2}})");
  // Only JSON integers count as key codes. The string "38" and the number 38.0 are both passed
  // over, so key 38 reads as up, while 57 and 14 at the two ends of the same list are still found.
  EXPECT_TRUE(recorded_key_down(&v, 57));
  EXPECT_TRUE(recorded_key_down(&v, 14));
  EXPECT_FALSE(recorded_key_down(&v, 38));
  EXPECT_FALSE(recorded_key_down(nullptr, 57));
  // Coordinates keep their low 16 bits: -1 becomes 0xFFFF and 70000 becomes 70000 - 65536 = 4464.
  // A fraction such as 1.5 is refused, not rounded, and takes the whole position with it.
  EXPECT_EQ(recorded_mouse_pos(&v), (std::array<uint16_t, 2>{0xFFFF, 70000 & 0xFFFF}));
  EXPECT_FALSE(recorded_mouse_press_pos(&v).has_value());
  // 2^63 is one above the largest signed 64-bit integer, and one such coordinate drops the
  // position. A bare 5 under keys_down is not a list, so even key 5 reads as up.
  const JsonValue big = json(R"({"mouse":{"x":9223372036854775808,"y":1},"keys_down":5})");
  EXPECT_FALSE(recorded_mouse_pos(&big).has_value());
  EXPECT_FALSE(recorded_key_down(&big, 5));
  const JsonValue list = json("[57]");
  EXPECT_FALSE(recorded_key_down(&list, 57));
}

// The code is chosen by how the message starts, so "heal the wizard" still gives 5. The spelling
// has to match as it stands: Invincability gives 9, while Invincibility falls through to 11, the
// code for text that matches nothing. The leading dots belong to the prefix, as the last case
// shows.
TEST(FormatsCaptureInput, CheatMessagesByPrefix) {
  const std::pair<std::string, uint8_t> cases[] = {
      {".. CHEAT: access all spells", 0},
      {".. CHEAT: heal", 5},
      {".. CHEAT: heal the wizard", 5},
      {".. CHEAT: Invincability", 9},
      {".. CHEAT: Invincibility", 11},
      {".. CHEAT: Free Spell Usage!", 8},
      {"", 11},
      {"CHEAT: heal", 11},
  };
  for (const auto& [text, code] : cases) EXPECT_EQ(cheat_of_message(buffer(text)), code) << text;
  std::array<uint8_t, 64> bad = buffer(".. CHEAT: heal");
  // Byte 5 is the E of CHEAT. A single 0xFF empties the whole text instead of cutting it before
  // that byte.
  bad[5] = 0xFF;
  EXPECT_EQ(message_text(bad), "");
  std::array<uint8_t, 64> full{};
  // With no zero byte anywhere, the reading has to stop at the end of the array.
  full.fill('a');
  EXPECT_EQ(message_text(full).size(), 64u);
}

TEST(FormatsCaptureInput, ClickTrackerFollowsKeyAndPresses) {
  struct Step {
    std::string input;
    bool click;
  };
  // In the fourth run the press at 320,240 is new on the first tick and clicks at once. Once the
  // key has come up, the same coordinates are no longer a new press, so the next tick with the key
  // down gives no click; the tick after it does, because the key was already down. The last two
  // runs show that 320,200 also passes as a centre and 320,201 does not.
  const std::vector<std::vector<Step>> runs = {
      // Key 57 without a press: no click on the first tick, a click while it stays down.
      {{R"({"keys_down":[57]})", false}, {R"({"keys_down":[57]})", true}, {R"({"keys_down":[]})", false}},
      // A new press at the mouse position.
      {{R"({"keys_down":[57],"mouse":{"x":5,"y":6},"mouse_press_pos":{"x":5,"y":6}})", true}},
      // A press elsewhere than the mouse does not count.
      {{R"({"keys_down":[57],"mouse":{"x":5,"y":6},"mouse_press_pos":{"x":7,"y":6}})", false}},
      // The screen centre counts; the same press again counts only with the key held.
      {{R"({"keys_down":[57],"mouse":{"x":1,"y":1},"mouse_press_pos":{"x":320,"y":240}})", true},
       {R"({"keys_down":[],"mouse_press_pos":{"x":320,"y":240}})", false},
       {R"({"keys_down":[57],"mouse_press_pos":{"x":320,"y":240}})", false},
       {R"({"keys_down":[57],"mouse_press_pos":{"x":320,"y":240}})", true}},
      {{R"({"keys_down":[57],"mouse_press_pos":{"x":320,"y":200}})", true}},
      {{R"({"keys_down":[57],"mouse_press_pos":{"x":320,"y":201}})", false}},
  };
  for (size_t r = 0; r < runs.size(); ++r) {
    // One tracker serves a whole run, because a click depends on the key and press that earlier
    // ticks left in it. Sharing it between runs would make their first ticks depend on order.
    ClickTracker tracker;
    for (size_t k = 0; k < runs[r].size(); ++k) {
      const JsonValue v = json(runs[r][k].input);
      EXPECT_EQ(recover_click_event(tracker, &v), runs[r][k].click) << "run " << r << " step " << k;
    }
  }
  ClickTracker tracker;
  // A tick with no input record gives no click and leaves the tracker equal to a new one.
  EXPECT_FALSE(recover_click_event(tracker, nullptr));
  EXPECT_EQ(tracker, ClickTracker{});
}

// ---- First game ----

struct Vn1Pair {
  // Both images start from the same blank one, so what a test writes is the only difference that
  // recovery can see.
  ImageBytes prev = test::blank_vn1_image();
  ImageBytes cur = test::blank_vn1_image();
  size_t player(size_t p = 0) const { return test::vn1_player_at(p); }
  // Decodes both images anew on each call, so a test can patch bytes after one recovery and call
  // again.
  RecoveredInput recover(const JsonValue* input = nullptr) const {
    auto a = decode_vn1_struct_image(prev);
    auto b = decode_vn1_struct_image(cur);
    EXPECT_TRUE(a.ok() && b.ok());
    return recover_vn1_input(*a, *b, input);
  }
  // Writes one field into both images. Passing the same value twice states that the field did not
  // change.
  void both16(size_t at, uint16_t a, uint16_t b) {
    put_u16(prev, at, a);
    put_u16(cur, at, b);
  }
};

// The fire flags come from bits 16 and 32, but a word of exactly 48 means demolish and suppresses
// both. 0x31 has the same two bits plus bit 1, so it is not 48 and fires on both sides.
TEST(FormatsCaptureVn1Recovery, ControlWordGivesFireOrDemolish) {
  const std::tuple<uint32_t, bool, bool, bool> cases[] = {
      {48, false, false, true}, {16, true, false, false}, {32, false, true, false}, {0x31, true, true, false}};
  for (const auto& [control, left, right, demolish] : cases) {
    Vn1Pair f;
    put_u32(f.prev, f.player() + sim::vn1_player::control, control);
    put_u32(f.cur, f.player() + sim::vn1_player::control, 99);  // the previous image's word counts
    const RecoveredInput r = f.recover();
    EXPECT_EQ(r.control, control);
    EXPECT_EQ(r.fire_left, left) << control;
    EXPECT_EQ(r.fire_right, right) << control;
    EXPECT_EQ(r.demolish, demolish) << control;
  }
}

// A newly filled hand is followed through two lookups: hand 3 names ring entry 3, which holds
// thing 40, whose byte 64 must be 12 and whose byte 65, here 7, is the result. The other rows
// break one link each: a hand unchanged, emptied or outside 0..23, another class, or a thing index
// of -1 or 1000.
TEST(FormatsCaptureVn1Recovery, EquipsTheTokenOfANewHand) {
  struct Case {
    uint16_t before, after;
    int32_t ring;
    uint8_t token_class;
    std::optional<uint8_t> equip;
  };
  const Case cases[] = {
      {255, 3, 40, 12, 7}, {3, 3, 40, 12, std::nullopt}, {255, 24, 40, 12, std::nullopt},
      {3, 255, 40, 12, std::nullopt}, {255, 3, 40, 5, std::nullopt}, {255, 3, -1, 12, std::nullopt},
      {255, 3, 1000, 12, std::nullopt}, {255, 0xFFFF, 40, 12, std::nullopt},
  };
  for (const Case& c : cases) {
    Vn1Pair f;
    f.both16(f.player() + sim::vn1_player::hand_left, c.before, c.after);
    // Ring entries are four bytes wide and numbered 0 to 23. Without the guard a hand of 255 would
    // write 1020 bytes on, far beyond them.
    if (c.after < 24) put_u32(f.cur, f.player() + sim::vn1_player::ring_things + 4 * c.after, static_cast<uint32_t>(c.ring));
    put_u8(f.cur, test::vn1_thing_at(40) + 64, c.token_class);
    put_u8(f.cur, test::vn1_thing_at(40) + 65, 7);
    EXPECT_EQ(f.recover().equip_left, c.equip) << c.before << "->" << c.after << " ring " << c.ring;
  }
}

TEST(FormatsCaptureVn1Recovery, RespawnNeedsTheMountToRevive) {
  const JsonValue key = json(R"({"keys_down":[57]})");
  const std::tuple<int32_t, int32_t, bool> cases[] = {{-1, 5, true}, {-1, 0, false}, {3, 5, false}};
  for (const auto& [before, after, respawn] : cases) {
    Vn1Pair f;
    // The mount index goes into cur alone, while the value at offset 12 of thing 9 is set in both
    // images. From -1 to 5 is a revival; from -1 to 0 is not, and neither is 3 to 5, where the
    // mount was alive before.
    put_u16(f.cur, f.player() + sim::vn1_player::mount, 9);
    put_u32(f.prev, test::vn1_thing_at(9) + 12, static_cast<uint32_t>(before));
    put_u32(f.cur, test::vn1_thing_at(9) + 12, static_cast<uint32_t>(after));
    EXPECT_EQ(f.recover(&key).respawn, respawn);
    // The same images without the input record: the revival is not enough without key 57.
    EXPECT_FALSE(f.recover().respawn);
  }
}

TEST(FormatsCaptureVn1Recovery, RepeatedCheatCountsOnlyWhenItsCounterRose) {
  // The message text is the same in both images, so only the counter can show that the cheat was
  // entered again.
  for (const auto& [before, after, cheat] : {std::tuple{4, 5, 5}, std::tuple{5, 5, 11}, std::tuple{6, 5, 11}}) {
    Vn1Pair f;
    put_u16(f.prev, sim::vn1_image::local_player, 2);
    put_u16(f.cur, sim::vn1_image::local_player, 2);
    // Message slots are 68 bytes apart, with 64 bytes of text and then the counter at offset 64.
    // Slot and player are both 2, the local player set above.
    const size_t slot = f.player(2) + sim::vn1_player::messages + 68 * 2;
    for (ImageBytes* b : {&f.prev, &f.cur})
      for (size_t k = 0; k < 14; ++k) put_u8(*b, slot + k, static_cast<uint8_t>(".. CHEAT: heal"[k]));
    f.both16(slot + 64, static_cast<uint16_t>(before), static_cast<uint16_t>(after));
    EXPECT_EQ(f.recover().cheat, cheat) << before << "->" << after;
  }
}

TEST(FormatsCaptureVn1Recovery, SticksAndAnAbsentPlayer) {
  Vn1Pair f;
  f.both16(f.player() + sim::vn1_player::stick_x_state, 0, 1);
  f.both16(f.player() + sim::vn1_player::stick_y_state, 0, 64);
  RecoveredInput r = f.recover();
  EXPECT_EQ(r.stick_x, std::optional<int16_t>(2));
  EXPECT_EQ(r.stick_y, std::nullopt);
  // With a local player of 8 the whole result is the default input, although the stick fields of
  // player 0 still differ between the images.
  put_u16(f.cur, sim::vn1_image::local_player, 8);
  EXPECT_EQ(f.recover(), RecoveredInput{});
}

// ---- Second game ----

struct Vn2Pair {
  ImageBytes prev = test::blank_vn2_image();
  ImageBytes cur = test::blank_vn2_image();
  // A hand field of 0 would name spell 0, so both hands start out empty at 0xFFFF and a test sees
  // no hand change until it writes one.
  Vn2Pair() {
    for (ImageBytes* b : {&prev, &cur}) {
      put_u16(*b, at(sim::vn2_player::hand_left), 0xFFFF);
      put_u16(*b, at(sim::vn2_player::hand_right), 0xFFFF);
    }
  }
  static size_t at(size_t field) { return test::vn2_player_at(0) + field; }
  void both8(size_t field, uint8_t a, uint8_t b) {
    put_u8(prev, at(field), a);
    put_u8(cur, at(field), b);
  }
  void both16(size_t field, uint16_t a, uint16_t b) {
    put_u16(prev, at(field), a);
    put_u16(cur, at(field), b);
  }
  // Puts the player on the same thing in both images, so that the mount itself does not count as
  // changed.
  void mount(size_t slot) {
    for (ImageBytes* b : {&prev, &cur}) {
      put_u16(*b, at(sim::vn2_player::mount), static_cast<uint16_t>(slot));
      test::put_vn2_thing(*b, slot, 3, 0);
    }
  }
  // The click arrives as a plain flag, so these tests can ask for a respawn without running a
  // ClickTracker.
  RecoveredInput recover(const JsonValue* input = nullptr, bool click = false) const {
    auto a = decode_vn2_struct_image(prev);
    auto b = decode_vn2_struct_image(cur);
    EXPECT_TRUE(a.ok() && b.ok());
    return recover_vn2_input(*a, *b, click, input);
  }
};

using Select = std::optional<std::array<uint8_t, 3>>;

// A selection is {spell, level, hand}, with hand 0 for the left, and {255, 0, hand} stands for an
// emptied hand. An image pair yields at most one.
TEST(FormatsCaptureVn2Recovery, HandSelectionsLevelEventsAndCommits) {
  namespace pl = sim::vn2_player;
  {
    Vn2Pair f;  // both hands change: the left one is reported
    f.both16(pl::hand_left, 0xFFFF, 4);
    f.both16(pl::hand_right, 0xFFFF, 6);
    put_u8(f.cur, f.at(pl::spell_level + 4), 2);
    EXPECT_EQ(f.recover().vn2_select, (Select{{4, 2, 0}}));
  }
  {
    Vn2Pair f;  // a hand emptied
    // 26 is not taken as a spell number, so going from 3 to 26 reads as the right hand being
    // emptied.
    f.both16(pl::hand_right, 3, 26);
    EXPECT_EQ(f.recover().vn2_select, (Select{{255, 0, 1}}));
  }
  {
    Vn2Pair f;  // a stolen spell: not a rebind while the player still owns it, nothing once it is gone
    // 0x8003 is 3 with the top bit set. Ownership words are two bytes each, so offset 6 belongs to
    // spell 3. While that word is 40 in cur the change is reported as an emptied hand; once it is
    // 0 the change gives no selection.
    f.both16(pl::hand_left, 3, 0x8003);
    f.both16(pl::spell_owned + 6, 40, 40);
    EXPECT_EQ(f.recover().vn2_select, (Select{{255, 0, 0}}));
    put_u16(f.cur, f.at(pl::spell_owned + 6), 0);
    EXPECT_EQ(f.recover().vn2_select, std::nullopt);
  }
  {
    Vn2Pair f;  // a level event belongs to the pending hand, else to the hand holding the spell
    // Spell 9 rises from level 1 to 2, but no hand holds it and none is pending, so there is no
    // hand to report.
    f.both8(pl::spell_level + 9, 1, 2);
    EXPECT_EQ(f.recover().vn2_select, std::nullopt);
    f.both16(pl::hand_right, 9, 9);
    EXPECT_EQ(f.recover().vn2_select, (Select{{9, 2, 1}}));
    // pending_hand counts from one: 1 is the left hand, reported as 0, and it goes before the
    // right hand that holds the spell.
    f.both8(pl::pending_hand, 1, 1);
    EXPECT_EQ(f.recover().vn2_select, (Select{{9, 2, 0}}));
  }
  {
    Vn2Pair f;  // a finished pending assignment commits the hand's spell
    f.both8(pl::pending_hand, 2, 0);
    f.both16(pl::hand_right, 12, 12);
    put_u8(f.cur, f.at(pl::spell_level + 12), 3);
    EXPECT_EQ(f.recover().vn2_select, (Select{{12, 3, 1}}));
  }
}

TEST(FormatsCaptureVn2Recovery, DemolishNeedsAWitnessOrTheKeys) {
  namespace pl = sim::vn2_player;
  // The castle in slot 30 counts as fallen when the value at offset 8 is -1; -2 fails even with
  // the flag. The fall also needs the flag rising from 0 to 1, or key 38 together with 42 or 54.
  const auto run = [](bool flag_rise, const char* keys, int32_t after) {
    Vn2Pair f;
    f.both16(pl::castle, 30, 30);
    for (ImageBytes* b : {&f.prev, &f.cur}) test::put_vn2_thing(*b, 30, 3, 2);
    put_u32(f.cur, test::vn2_thing_at(30) + 8, static_cast<uint32_t>(after));
    if (flag_rise) f.both8(pl::demolish_flag, 0, 1);
    const JsonValue v = json(keys);
    return f.recover(&v).demolish;
  };
  EXPECT_TRUE(run(true, "{}", -1));
  EXPECT_TRUE(run(false, R"({"keys_down":[38,42]})", -1));
  EXPECT_TRUE(run(false, R"({"keys_down":[54,38]})", -1));
  EXPECT_FALSE(run(false, R"({"keys_down":[38]})", -1));
  EXPECT_FALSE(run(true, "{}", -2));
}

TEST(FormatsCaptureVn2Recovery, ParkAndMountMarkShapeTheSticks) {
  namespace pl = sim::vn2_player;
  {
    Vn2Pair f;  // a still mount with no speed parks
    f.mount(20);
    EXPECT_TRUE(f.recover().vn2_park);
    // A word76 of 1 ends the parking inferred from stillness. Key 14 brings it back, and a control
    // word of 1 then overrules even the key.
    put_u16(f.cur, test::vn2_thing_at(20) + sim::vn2_thing::word76, 1);
    EXPECT_FALSE(f.recover().vn2_park);
    const JsonValue key = json(R"({"keys_down":[14]})");
    EXPECT_TRUE(f.recover(&key).vn2_park);
    put_u32(f.cur, f.at(pl::control), 1);
    EXPECT_FALSE(f.recover(&key).vn2_park);
  }
  {
    Vn2Pair f;  // a marked mount: the stick is inverted from its delta first, else cranked
    f.mount(20);
    put_u16(f.cur, test::vn2_thing_at(20) + sim::vn2_thing::word48, 7);
    f.both16(pl::stick_x_state, 0, 1);
    put_u16(f.cur, f.at(pl::stick_x_delta), 1);
    EXPECT_EQ(f.recover().stick_x, std::optional<int16_t>(2));
    put_u16(f.cur, f.at(pl::stick_x_delta), 64);  // no value fits the delta: the crank applies
    put_u16(f.cur, f.at(pl::stick_x_state), 29);  // 29 - 28 = 1 from 0: x = 2
    EXPECT_EQ(f.recover().stick_x, std::optional<int16_t>(2));
    // Without the mark nothing is taken off: going from 0 to 29 needs 2x / 4 = 29, so x = 58.
    put_u16(f.cur, test::vn2_thing_at(20) + sim::vn2_thing::word48, 0);
    EXPECT_EQ(f.recover().stick_x, std::optional<int16_t>(58));
  }
  {
    Vn2Pair f;  // the flood's spin: c = o + 512 takes the delta with the plain filter
    // One filter step from 0 reaches at most 2 * 127 / 4 = 63, so 516 has no plain inverse. Taking
    // off 512 leaves 4, which equals the delta, and 2x / 4 = 4 gives x = 8.
    f.both16(pl::stick_y_state, 0, 512 + 4);
    put_u16(f.cur, f.at(pl::stick_y_delta), 4);
    EXPECT_EQ(f.recover().stick_y, std::optional<int16_t>(8));
  }
}

TEST(FormatsCaptureVn2Recovery, RingControlClickAndCheats) {
  namespace pl = sim::vn2_player;
  Vn2Pair f;
  f.both8(pl::ring_bytes + 3, 0, 0);
  // Entries 7 and 9 both change; the lower index is reported, with its new value.
  f.both8(pl::ring_bytes + 7, 1, 9);
  f.both8(pl::ring_bytes + 9, 1, 2);
  // Unlike the first game, where this word means demolish, 0x30 sets both fire flags here.
  put_u32(f.cur, f.at(pl::control), 0x30);
  for (ImageBytes* b : {&f.prev, &f.cur})
    for (size_t k = 0; k < 19; ++k) put_u8(*b, f.at(pl::message + k), static_cast<uint8_t>(".. CHEAT: more mana"[k]));
  f.both16(pl::message_counter, 10, 9);
  RecoveredInput r = f.recover(nullptr, true);
  EXPECT_EQ(r.spell_ring, (std::optional<std::array<uint8_t, 2>>{{7, 9}}));
  EXPECT_TRUE(r.fire_left && r.fire_right && r.respawn);
  EXPECT_EQ(r.cheat, kNoCheat);  // the same message, its counter one lower
  // An unchanged counter counts as the cheat entered again, whereas the first game needs a rise.
  // 0xFFFF is refused although it is unchanged too.
  f.both16(pl::message_counter, 9, 9);
  EXPECT_EQ(f.recover().cheat, 1);
  f.both16(pl::message_counter, 0xFFFF, 0xFFFF);
  EXPECT_EQ(f.recover().cheat, kNoCheat);
  put_u16(f.cur, sim::vn2_image::local_player, 8);
  EXPECT_EQ(f.recover(), RecoveredInput{});
}

// ---- Switches, each in a child process ----

TEST(FormatsCaptureVn2Recovery, DISABLED_ChildSwitches) {
  namespace pl = sim::vn2_player;
  // Spell 3 is gone in cur, so the rule gives no selection; with the rule off, the hand reads as
  // emptied and prints 255.
  Vn2Pair steal;
  steal.both16(pl::hand_left, 3, 0x8003);
  steal.both16(pl::spell_owned + 6, 40, 0);
  // Neither the hand nor the spell's level changes, so only the fall of pending_hand can produce
  // the 12.
  Vn2Pair commit;
  commit.both8(pl::pending_hand, 2, 0);
  commit.both16(pl::hand_right, 12, 12);
  Vn2Pair ring;
  ring.both8(pl::ring_bytes + 7, 1, 9);
  // Mode 2 halves the step, so going from 0 to 1 needs a step of 2, hence 2x = 8 and x = 4. The
  // plain inverse gives 2.
  Vn2Pair slow;
  slow.both8(pl::stick_mode, 2, 2);
  slow.both16(pl::stick_x_state, 0, 1);
  Vn2Pair witness;  // the castle falls as the demolish flag rises, no keys down
  witness.both16(pl::castle, 30, 30);
  for (ImageBytes* b : {&witness.prev, &witness.cur}) test::put_vn2_thing(*b, 30, 3, 2);
  put_u32(witness.cur, test::vn2_thing_at(30) + sim::vn2_thing::life, 0xFFFFFFFFu);
  witness.both8(pl::demolish_flag, 0, 1);
  // The stick state stays 0 while the delta is 1. The delta gives 2, the plain inverse 0, and the
  // crank 0 - 28 = -28, hence -56.
  Vn2Pair veto;  // the mount marked by its flag bits alone: the stick comes from its delta
  veto.mount(20);
  put_u8(veto.cur, test::vn2_thing_at(20) + 13, 0x08);
  put_u16(veto.cur, veto.at(pl::stick_x_delta), 1);
  Vn2Pair stamp;  // a stick mode raised at phase 7 counts at once
  stamp.both8(pl::stick_mode, 0, 2);
  put_u8(stamp.cur, stamp.at(pl::stick_phase), 7);
  stamp.both16(pl::stick_x_state, 0, 1);
  // Delta 1 gives x = 2, while cranking 57 - 28 = 29 would give 58.
  Vn2Pair roll;  // a marked mount whose delta explains the stick, and whose crank would not
  roll.mount(20);
  put_u16(roll.cur, test::vn2_thing_at(20) + sim::vn2_thing::word48, 7);
  put_u16(roll.cur, roll.at(pl::stick_x_delta), 1);
  roll.both16(pl::stick_x_state, 0, 57);
  Vn2Pair crank;  // a marked mount whose delta explains nothing: the target is cranked
  crank.mount(20);
  put_u16(crank.cur, test::vn2_thing_at(20) + sim::vn2_thing::word48, 7);
  put_u16(crank.cur, crank.at(pl::stick_x_delta), 64);
  crank.both16(pl::stick_x_state, 0, 29);
  Vn2Pair spin;  // the flood's spin: c = o + 512
  spin.both16(pl::stick_y_state, 0, 512 + 4);
  put_u16(spin.cur, spin.at(pl::stick_y_delta), 4);
  Vn2Pair vn1_key;  // the vn1 respawn without dating: key 57 alone
  // Two blank images show no mount reviving, so key 57 gives a respawn only with the dating rule
  // switched off.
  ImageBytes vp = test::blank_vn1_image(), vc = test::blank_vn1_image();
  const JsonValue key = json(R"({"keys_down":[57]})");
  auto a = decode_vn1_struct_image(vp);
  auto b = decode_vn1_struct_image(vc);
  const auto sel = [](const Select& s) { return s ? std::to_string((*s)[0]) : std::string("-"); };
  const auto stick = [](std::optional<int16_t> s) { return s ? std::to_string(*s) : std::string("-"); };
  const auto ring_of = [](const RecoveredInput& r) { return r.spell_ring ? std::to_string((*r.spell_ring)[0]) : "-"; };
  ClickTracker tracker;
  const JsonValue centre = json(R"({"keys_down":[57],"mouse":{"x":1,"y":1},"mouse_press_pos":{"x":320,"y":240}})");
  // The order of these twelve words has to match the table in the next test, which compares the
  // whole line. A pair added here needs its word at the same place in each row there.
  test::child_report(sel(steal.recover().vn2_select) + " " + sel(commit.recover().vn2_select) + " " +
                     ring_of(ring.recover()) + " " + stick(slow.recover().stick_x) + " " +
                     (recover_vn1_input(*a, *b, &key).respawn ? "1" : "0") + " " +
                     (recover_click_event(tracker, &centre) ? "1" : "0") + " " +
                     (witness.recover().demolish ? "1" : "0") + " " + stick(veto.recover().stick_x) + " " +
                     stick(stamp.recover().stick_x) + " " + stick(roll.recover().stick_x) + " " +
                     stick(crank.recover().stick_x) + " " + stick(spin.recover().stick_y));
}

TEST(FormatsCaptureVn2Recovery, EachSwitchTurnsItsRuleOff) {
  // Each named row changes the word of its own rule, and two change a second one. Without the slow
  // inversion both the slow and the stamp sticks drop to 2; without the delta capture word 10
  // becomes 58 and word 8 becomes -56.
  const std::pair<std::string, std::string> cases[] = {
      {"", "- 12 7 4 0 1 1 2 4 2 2 8"},
      {"RUV_NO_VN2_STEAL_NOT_A_REBIND", "255 12 7 4 0 1 1 2 4 2 2 8"},
      {"RUV_NO_VN2_PENDING_COMMIT", "- - 7 4 0 1 1 2 4 2 2 8"},
      {"RUV_NO_VN2_RING_BIND", "- 12 - 4 0 1 1 2 4 2 2 8"},
      {"RUV_NO_VN2_SLOW_STICK_INVERT", "- 12 7 2 0 1 1 2 2 2 2 8"},
      {"RUV_NO_VN1_RESPAWN_STATE_DATING", "- 12 7 4 1 1 1 2 4 2 2 8"},
      {"RUV_NO_VN2_RESPAWN_CENTRE_POINT", "- 12 7 4 0 0 1 2 4 2 2 8"},
      {"RUV_NO_VN2_DEMOLISH_SURCHARGE_WITNESS", "- 12 7 4 0 1 0 2 4 2 2 8"},
      {"RUV_NO_VN2_WW_VETO_WITNESS", "- 12 7 4 0 1 1 0 4 2 2 8"},
      {"RUV_NO_VN2_SLOW_STAMP_PHASE", "- 12 7 4 0 1 1 2 2 2 2 8"},
      {"RUV_NO_VN2_ROLL_DELTA_CAPTURE", "- 12 7 4 0 1 1 -56 4 58 2 8"},  // the flag-marked mount is cranked
      {"RUV_NO_VN2_WHIRL_ROLL_CRANK", "- 12 7 4 0 1 1 2 4 2 58 8"},
      {"RUV_NO_VN2_FLOOD_HUMAN_SPIN", "- 12 7 4 0 1 1 2 4 2 2 -"},
  };
  for (const auto& [variable, expect] : cases) {
    std::vector<std::pair<std::string, std::string>> env;
    // The nameless first row adds no variable and is the baseline for the others.
    if (!variable.empty()) env.push_back({variable, ""});
    const auto run = test::run_child_test("FormatsCaptureVn2Recovery.DISABLED_ChildSwitches", env);
    EXPECT_EQ(run.exit_code, 0) << variable;
    EXPECT_EQ(run.out, expect + "\n") << variable;
  }
}

}  // namespace
}  // namespace ruv::formats::capture_recovery_test
