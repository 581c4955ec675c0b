// The human record mirror, the census, the float terrain height and the first game's sprite
// setting.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "sim/engine/mirror.hpp"
#include "sim/engine/model_tables.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/tables.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/vn1/rivals.hpp"
#include "support/child.hpp"
#include "support/model_tables.hpp"
#include "support/sim_world.hpp"

namespace mirror_test {

namespace {

using namespace ruv::sim;
using ruv::test::add_test_vaskel;
using ruv::test::make_test_world;
using ruv::test::run_child_test;
using ruv::test::spawn_test_thing;

// ---- sync_human_record ----

// A seat whose record differs from its vaskel in every mirrored value.
struct MirrorWorld {
  World w;
  uint16_t v = 0;
  explicit MirrorWorld(GameId game) : w(make_test_world({.game = game})) {
    v = *add_test_vaskel(w, 0, 1000, 2000, 30);
    SeatRecord& r = w.player[0];
    // These record values are chosen to be unlike the ones given to the vaskel below, so the
    // report shows which side each number came from.
    r.life = 111;
    r.mana = 222;
    r.mana_capacity = 333;
    r.state = 1;
    r.flag14 = 1;
    r.f38 = 44;
    r.invisible = 1;
    r.rebound_on = 1;
    w.seat_flags[0] = 0x100;
    // This point shows up in none of the expected reports: the position stays the vaskel's own
    // 1000 2000 30 under each switch.
    w.seat_fallback[0] = SeatPoint{7, 8, 9};
    // Used for the heading only in the first game, when the cast aim switch is set; the second
    // game's heading switch takes human_yaw instead and leaves f32 at 15.
    w.vn1_cast_pose[0].angle_a = 600;
    w.vn1_cast_pose[0].angle_b = 60;
    w.human_yaw[0] = 700;
    Entity& e = thing(w.g, v);
    e.act_life = 5555;
    e.f140 = 666;
    e.f136 = 777;
    e.f30 = 1500;
    e.f32 = 15;
    // Record state 1 also maps to 2, so the report reads st 2 whichever side supplies it.
    e.f70 = 2;  // dying
    e.flags = (e.flags & ~kEntMail) | 0x80000000u;  // a bit the mirror leaves alone
  }
  // Packs the mirrored fields into one line that can cross the process boundary and be compared as
  // text. The flags are printed in hexadecimal so that single bits can be read off.
  std::string report() const {
    const Entity& e = thing(w.g, v);
    char line[256];
    std::snprintf(line, sizeof line, "c%u m%u pos %u %u %d hd %u %u life %d/%u mana %d/%d st %u fl %x f38 %u f26 %d spr %u",
                  e.class64, e.model65, e.x, e.y, e.z, e.f30, e.f32, e.act_life, e.max_life, e.f140, e.f136, e.f70,
                  e.flags, e.f38, e.f26, e.type86);
    return line;
  }
};

TEST(DISABLED_SimMirrorChild, Report) {
  // Both games report from the same child, first game first; the parent joins its two expected
  // lines in that order.
  for (const GameId game : {GameId::vn1, GameId::vn2}) {
    MirrorWorld m(game);
    sync_human_record(m.w, 0);
    ruv::test::child_report(m.report());
  }
}

// Flags of 8000000c are the seeded top bit, the victim mark 0x8 and 0x4, which is there even when
// the mirror is off. HUMAN_MIRROR_WIDE adds 0x100 and 0x20, giving 12c; HUMAN_WIDE_ON_RECORD adds
// 0x4000 as well, giving 412c, and fills f38. The games differ only under the cast aim switch,
// which affects the first, and the heading switch, which affects the second.
TEST(SimMirror, SyncHumanRecordBySwitch) {
  struct Case {
    const char* variable;
    const char* vn1;
    const char* vn2;
  };
  // By default the vaskel keeps its own values: the mirror reads them back from it. Each switch
  // sends its values back to the record (111 life, 222/333 mana, flags 0x100 hand, invisible,
  // shield, rebound, killer 44). Bit 3 (0x8) is the pool-victim mark the mirror sets.
  const Case cases[] = {
      {nullptr,
       "c3 m0 pos 1000 2000 30 hd 1500 15 life 5555/10000 mana 666/777 st 2 fl 8000000c f38 0 f26 0 spr 0",
       "c3 m0 pos 1000 2000 30 hd 1500 15 life 5555/10000 mana 666/777 st 2 fl 8000000c f38 0 f26 0 spr 0"},
      {"RUV_NO_HUMAN_RECORD_MIRROR",
       "c3 m0 pos 1000 2000 30 hd 1500 15 life 5555/10000 mana 666/777 st 2 fl 80000004 f38 0 f26 0 spr 0",
       "c3 m0 pos 1000 2000 30 hd 1500 15 life 5555/10000 mana 666/777 st 2 fl 80000004 f38 0 f26 0 spr 0"},
      {"RUV_NO_HUMAN_LIFE_ON_RECORD",
       "c3 m0 pos 1000 2000 30 hd 1500 15 life 111/10000 mana 666/777 st 2 fl 8000000c f38 0 f26 0 spr 0",
       "c3 m0 pos 1000 2000 30 hd 1500 15 life 111/10000 mana 666/777 st 2 fl 8000000c f38 0 f26 0 spr 0"},
      {"RUV_NO_HUMAN_MANA_ON_RECORD",
       "c3 m0 pos 1000 2000 30 hd 1500 15 life 5555/10000 mana 222/333 st 2 fl 8000000c f38 0 f26 0 spr 0",
       "c3 m0 pos 1000 2000 30 hd 1500 15 life 5555/10000 mana 222/333 st 2 fl 8000000c f38 0 f26 0 spr 0"},
      {"RUV_NO_VN1_CAST_AIM_ON_RECORD",
       "c3 m0 pos 1000 2000 30 hd 600 60 life 5555/10000 mana 666/777 st 2 fl 8000000c f38 0 f26 0 spr 0",
       "c3 m0 pos 1000 2000 30 hd 1500 15 life 5555/10000 mana 666/777 st 2 fl 8000000c f38 0 f26 0 spr 0"},
      {"RUV_NO_HUMAN_HEADING_ON_RECORD",
       "c3 m0 pos 1000 2000 30 hd 1500 15 life 5555/10000 mana 666/777 st 2 fl 8000000c f38 0 f26 0 spr 0",
       "c3 m0 pos 1000 2000 30 hd 700 15 life 5555/10000 mana 666/777 st 2 fl 8000000c f38 0 f26 0 spr 0"},
      {"RUV_NO_HUMAN_REBOUND_ON_RECORD",
       "c3 m0 pos 1000 2000 30 hd 1500 15 life 5555/10000 mana 666/777 st 2 fl 8000800c f38 0 f26 0 spr 0",
       "c3 m0 pos 1000 2000 30 hd 1500 15 life 5555/10000 mana 666/777 st 2 fl 8000800c f38 0 f26 0 spr 0"},
      {"RUV_NO_HUMAN_WIDE_ON_RECORD",
       "c3 m0 pos 1000 2000 30 hd 1500 15 life 5555/10000 mana 666/777 st 2 fl 8000412c f38 44 f26 0 spr 0",
       "c3 m0 pos 1000 2000 30 hd 1500 15 life 5555/10000 mana 666/777 st 2 fl 8000412c f38 44 f26 0 spr 0"},
      {"RUV_NO_HUMAN_MIRROR_WIDE",
       "c3 m0 pos 1000 2000 30 hd 1500 15 life 5555/10000 mana 666/777 st 2 fl 8000012c f38 0 f26 0 spr 0",
       "c3 m0 pos 1000 2000 30 hd 1500 15 life 5555/10000 mana 666/777 st 2 fl 8000012c f38 0 f26 0 spr 0"},
      {"RUV_NO_HUMAN_POOL_VICTIM",
       "c3 m0 pos 1000 2000 30 hd 1500 15 life 5555/10000 mana 666/777 st 2 fl 80000004 f38 0 f26 0 spr 0",
       "c3 m0 pos 1000 2000 30 hd 1500 15 life 5555/10000 mana 666/777 st 2 fl 80000004 f38 0 f26 0 spr 0"},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<std::string, std::string>> env;
    if (c.variable != nullptr) env.emplace_back(c.variable, "");
    // A child process for each row, since the switches are fixed once per process and could not be
    // changed between rows here.
    const auto r = run_child_test("DISABLED_SimMirrorChild.Report", env);
    EXPECT_EQ(r.exit_code, 0) << (c.variable ? c.variable : "defaults");
    EXPECT_EQ(r.out, std::string(c.vn1) + "\n" + c.vn2 + "\n") << (c.variable ? c.variable : "defaults");
  }
}

// Seat states 0, 1 and 2 become f70 0, 2 and 3. In the second game a carried seat shows 12
// whatever its state, even when dead; in the first game the carry has no effect, so state 1 still
// gives 2.
TEST(SimMirror, StateMapAndCarry) {
  struct Case {
    GameId game;
    uint8_t state;
    bool carried;
    uint8_t want;
  };
  const Case cases[] = {{GameId::vn1, 0, false, 0}, {GameId::vn1, 1, false, 2}, {GameId::vn1, 2, false, 3},
                        {GameId::vn1, 1, true, 2},  {GameId::vn2, 0, true, 12}, {GameId::vn2, 2, true, 12},
                        {GameId::vn2, 2, false, 3}};
  for (const Case& c : cases) {
    World w = make_test_world({.game = c.game});
    const uint16_t v = *add_test_vaskel(w, 0, 10, 10);
    set_seat_state(w, 0, c.state);
    // The seat counts as carried while its event is marked present.
    w.seat_event[0].present = c.carried ? 1 : 0;
    sync_human_record(w, 0);
    EXPECT_EQ(thing(w.g, v).f70, c.want) << int(c.game) << " " << int(c.state) << " " << c.carried;
  }
}

// The mirror must not write its values into a slot that now belongs to something else, but it may
// take back one that is free.
TEST(SimMirror, SlotOfAnotherClassIsLeftAloneAFreeSlotIsConverted) {
  World w = make_test_world();
  const uint16_t v = *add_test_vaskel(w, 0, 10, 10);
  add_seat(w, 3);
  Entity& e = thing(w.g, v);
  e.class64 = kClassCreature;
  // A full copy, so the comparison after the sync catches a write to any compared field and not
  // just to the class.
  const Entity before = e;
  sync_human_record(w, 0);
  EXPECT_EQ(thing(w.g, v), before);

  // A freed slot becomes a vaskel again, with the wizard's sprite.
  for (const auto& [seat, game, sprite] : {std::tuple{0, GameId::vn1, 44}, std::tuple{1, GameId::vn1, 275},
                                           std::tuple{1, GameId::vn2, 275}, std::tuple{0, GameId::vn2, 44}}) {
    World x = make_test_world({.game = game});
    add_seat(x, 3);
    const uint16_t slot = *add_test_vaskel(x, static_cast<uint8_t>(seat), 10, 10);
    x.g.human_seat[static_cast<size_t>(seat)] = seat == 0 ? 0 : 2;  // vn2 maps wizard 2 to sprite 272 + 4
    // The reference stays valid across the sync because the slot is converted in place, so the
    // checks below read the same entity.
    Entity& f = thing(x.g, slot);
    f.class64 = kClassFree;
    sync_human_record(x, static_cast<uint8_t>(seat));
    EXPECT_EQ(f.class64, kClassWizard);
    EXPECT_EQ(f.f128, 80);
    EXPECT_EQ(f.f28, 29);
    EXPECT_EQ(f.type_row, game == GameId::vn2 ? 67 : 7);
    // Wizard 0 has sprite 44 in both games. Wizard 2, given to seat 1, has 272 + 2 = 274 in the
    // first game and 276 in the second, where the sprite order differs.
    const int want_sprite = seat == 0 ? 44 : (game == GameId::vn2 ? 276 : 274);
    (void)sprite;
    EXPECT_EQ(f.type86, want_sprite) << int(game) << " seat " << seat;
    EXPECT_EQ(f.max_life, 10000u);
  }
}

// ---- Small queries ----

TEST(SimMirror, TerrainHeightAtFloat) {
  World w = make_test_world();
  auto& h = w.g.t.height;
  // Cells 255 and 0 are neighbours across the wrap and get different heights, so x = -0.5 shows
  // whether the lookup crosses the edge correctly.
  h[255] = 8;        // cell (255, 0)
  h[0] = 16;         // cell (0, 0)
  h[1] = 24;         // cell (1, 0)
  // Sets the whole row y = 1 to a known value, as it borders the row being sampled.
  for (int i = 256; i < 512; ++i) h[static_cast<size_t>(i)] = 0;
  struct Case {
    float x, y;
    uint16_t ux, uy;
  };
  const Case cases[] = {{-0.5f, 0.0f, 65408, 0}, {0.0f, 0.0f, 0, 0}, {1.25f, 0.0f, 320, 0}, {256.5f, 0.0f, 128, 0},
                        {-256.0f, 0.0f, 0, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(terrain_height_at_float(h, c.x, c.y), static_cast<float>(terrain_height_at(h, c.ux, c.uy)) / 256.0f)
        << c.x;
}

// The second game reads the word from the vaskel, where -2 becomes 65534 as an unsigned 16-bit
// value; the first game reads the record's timer. Each world holds different values in the two
// places, so a read from the wrong one fails.
TEST(SimMirror, SeatVaskelTimerWord) {
  World w = make_test_world({.game = GameId::vn2});
  const uint16_t v = *add_test_vaskel(w, 0, 10, 10);
  thing(w.g, v).f26 = -2;
  w.player[0].timer = 9;
  EXPECT_EQ(seat_vaskel_f30(w, 0), 65534u);
  World first = make_test_world();
  const uint16_t f = *add_test_vaskel(first, 0, 10, 10);
  thing(first.g, f).f26 = 3;
  first.player[0].timer = 9;
  EXPECT_EQ(seat_vaskel_f30(first, 0), 9u);
}

// ---- Census ----

TEST(SimMirror, CensusOrderAndLimit) {
  World w = make_test_world();
  EXPECT_TRUE(census_by_class(w, 10).empty()) << "an empty pool";
  // Spawned in an order unlike the expected one, so the result cannot come out right from pool
  // order alone.
  const struct {
    uint8_t class64, model65;
    int count;
  } groups[] = {{10, 4, 2}, {5, 9, 3}, {5, 1, 2}, {3, 0, 1}, {2, 7, 3}, {10, 1, 2}};
  for (const auto& g : groups)
    for (int i = 0; i < g.count; ++i) spawn_test_thing(w, g.class64, g.model65, 5, 5);
  const std::vector<CensusRow> want = {{2, 7, 3}, {5, 9, 3}, {5, 1, 2}, {10, 1, 2}, {10, 4, 2}, {3, 0, 1}};
  EXPECT_EQ(census_by_class(w, 100), want);
  // The limit cuts the sorted list, so it keeps the largest groups rather than the first ones
  // found.
  EXPECT_EQ(census_by_class(w, 3), std::vector<CensusRow>(want.begin(), want.begin() + 3));
  EXPECT_TRUE(census_by_class(w, 0).empty());
}

// ---- First-game sprites ----

TEST(SimMirror, SetVn1Sprite) {
  World w = make_test_world();
  const std::vector<uint8_t> table = ruv::test::synthetic_vn1_model_table();
  w.g.assets = *install_model_table(w.g.assets, GameId::vn1, table);
  const uint16_t e = *spawn_test_thing(w, kClassWizard, 2, 5, 5);
  // A nonzero frame, so the check below proves that setting a sprite starts its animation again
  // from 0.
  thing(w.g, e).frame88 = 9;
  set_vn1_sprite(w, e, 177);
  // A reference and not a copy, so it shows the result of each later set_vn1_sprite call on the
  // same entity.
  const Entity& c = thing(w.g, e);
  EXPECT_EQ(c.type86, 177);
  EXPECT_EQ(c.frame88, 0);
  EXPECT_EQ(c.frames89, 1);
  EXPECT_EQ(c.f80, 184);
  EXPECT_EQ(c.f82, 184);
  EXPECT_EQ(c.f78, 200);
  EXPECT_EQ(c.f84, 200);
  set_vn1_sprite(w, e, 2);
  EXPECT_EQ(c.f80, 89);
  EXPECT_EQ(c.f84, 75);
  set_vn1_sprite(w, e, 200);  // the model table's row
  // Extents are stored as halves: word 1 of the model row gives f80 and word 2 gives f78.
  EXPECT_EQ(c.f80, ruv::test::model_word(table, 8, 200, 1) / 2);
  EXPECT_EQ(c.f78, ruv::test::model_word(table, 8, 200, 2) / 2);
  EXPECT_EQ(c.frames89, 1);
  set_vn1_sprite(w, e, 285);  // the last row is all zeros
  EXPECT_EQ(c.f80, 0);
  EXPECT_EQ(c.f78, 0);

  // The world's size table decides for the rows it covers.
  std::vector<SpriteExtent> sizes(178, SpriteExtent{10, 20});
  // Odd sizes show the rounding: 101 / 2 = 50 and 51 / 2 = 25. The table has 178 rows, so 177 is
  // the last sprite it covers, and the values replace the 184 and 200 seen earlier.
  sizes[177] = SpriteExtent{101, 51};
  w.g.assets = install_sprite_size_table(w.g.assets, sizes);
  set_vn1_sprite(w, e, 177);
  EXPECT_EQ(c.f80, 50);
  EXPECT_EQ(c.f78, 25);
  // The first sprite past the end of the size table, where the lookup has to fall back instead of
  // reading out of range.
  set_vn1_sprite(w, e, 178);
  EXPECT_EQ(c.f80, ruv::test::model_word(table, 8, 178, 1) / 2) << "beyond the world's table the model row";
}

}  // namespace

}  // namespace mirror_test
