// The second game's flood/quake, volcano, eruption and mana rain: the carry's eligibility, slide and
// toss, the basin's set-up and last step, the owner's immunity, the volcano's cone height, the
// arc expiry, the eruption's ages and the guard; and a driver through the world tick that writes
// height pictures. Switches run in child processes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "sim/engine/arith.hpp"
#include "sim/engine/human_drive.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/sim_vars.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/session_world.hpp"
#include "sim/vn2/flood.hpp"
#include "sim/vn2/volcano.hpp"
#include "support/child.hpp"
#include "support/plane_png.hpp"
#include "support/sim_world.hpp"

namespace vn2_flood_volcano_test {

using namespace ruv::sim;
using ruv::test::child_report;
using ruv::test::make_vn2_test_world;
using ruv::test::place_test_vn2_seat;
using ruv::test::run_child_test;
using ruv::test::spawn_test_thing;

constexpr uint16_t kOwner = 700;
constexpr uint16_t kOther = 701;
constexpr uint16_t kAt = 128 * 256;  // the centre cell (128, 128)

uint8_t& height_at(World& w, int col, int row) { return w.g.t.height[cell_at(col, row)]; }

// A flood owned by kOwner at (x, y) with reference height f44; the seat stands far away.
struct FloodWorld {
  World w;
  uint16_t flood = 0;
  TickContext context;
  explicit FloodWorld(uint16_t x = kAt, uint16_t y = kAt) : w(make_vn2_test_world({.pool_slots = 200})) {
    place_test_vn2_seat(w, 0, kOther, 5000, 5000, 0);
    flood = *spawn_flood_quake(w, x, y, 640);
    f().id24 = kOwner;
  }
  Entity& f() { return w.g.ent[flood]; }
};

uint32_t next_rand(const World& w, uint32_t r) {
  r = r * 9377u + 9439u;
  return w.g.chassis.ent_rand_width != 0 ? (r & 0xFFFFu) : r;
}

// A rand word whose next step passes the test.
uint32_t rand_before(const World& w, const std::function<bool(uint32_t)>& want) {
  for (uint32_t r = 1;; ++r)
    if (want(next_rand(w, r))) return r;
}

TEST(SimFloodCarry, EligibilityByClassModelAndFlags) {
  struct Row {
    const char* name;
    uint8_t class64, model65, state;
    uint32_t flags;
    uint16_t owner;
    bool eligible;
  };
  const std::vector<Row> rows = {
      {"free slot", 0, 0, 0, 0, kOther, true},
      {"class 16", 16, 3, 0, 0x20, kOther, true},
      {"scenery", 2, 5, 0, 0x80000000u, kOther, true},
      {"own vaskel", 3, 0, 0, 0, kOwner, false},
      {"rival's vaskel", 3, 0, 0, 0x20, kOther, true},
      {"rival wizard", 3, 1, 0, 0, kOther, true},
      {"held rival wizard", 3, 1, 0, 0x20, kOther, false},
      {"rival wizard, bit 0", 3, 1, 0, 0x1, kOther, false},
      {"own wizard", 3, 1, 0, 0, kOwner, false},
      {"castle", 3, 2, 0, 0, kOther, false},
      {"balloon", 3, 3, 0, 0, kOther, true},
      {"creature", 5, 4, 10, 0, kOther, true},
      {"creature in 232", 5, 4, 232, 0, kOther, false},
      {"creature 22", 5, 22, 0, 0, kOther, false},
      {"creature 27", 5, 27, 10, 0, kOther, true},
      {"creature 27 in 233", 5, 27, 233, 0, kOther, false},
      {"held creature", 5, 4, 10, 0x80000000u, kOther, false},
      {"arrow shot", 9, 13, 0, 0, kOther, true},
      {"fireball shot", 9, 3, 0, 0, kOther, false},
      {"mana ball", 10, 39, 0, 0, kOther, true},
      {"flame", 10, 11, 0, 0, kOther, false},
      {"riser", 14, 2, 0, 0, kOther, true},
      {"riser 1", 14, 1, 0, 0, kOther, false},
      {"held riser", 14, 2, 0, 0x1, kOther, false},
      {"switch", 11, 0, 0, 0, kOther, false},
      {"token", 15, 0, 0, 0, kOther, false},
  };
  for (const Row& r : rows) {
    Entity t;
    t.class64 = r.class64;
    t.model65 = r.model65;
    t.f70 = r.state;
    t.flags = r.flags;
    t.id24 = r.owner;
    EXPECT_EQ(flood_carry_eligible(t, kOwner), r.eligible) << r.name;
  }
}

TEST(SimFloodCarry, SlideOrTossAt32UnitsAnd96Height) {
  struct Row {
    int32_t dx;
    int16_t dz;
    bool slides, tossed;
  };
  // Distance 33 and height 97 above the reference are the first that slide.
  const std::vector<Row> rows = {
      {32, 500, false, true}, {33, 500, true, false}, {400, 96, false, true},
      {400, 97, true, false}, {400, 4096, false, false},
  };
  for (const Row& r : rows) {
    FloodWorld fw;
    fw.f().f44 = 1000;
    const auto x = static_cast<uint16_t>(kAt + r.dx);
    const uint16_t t = *spawn_test_thing(fw.w, kClassScenery, 0, x, kAt, static_cast<int16_t>(1000 + r.dz));
    flood_quake_carry_things(fw.w, fw.flood, fw.context);
    const Entity& e = fw.w.g.ent[t];
    EXPECT_EQ(e.x != x, r.slides) << r.dx << " " << r.dz;
    EXPECT_EQ((e.flags & kEntQuakeCaught) == kEntQuakeCaught, r.tossed) << r.dx << " " << r.dz;
    if (r.tossed) {
      EXPECT_TRUE(e.flags & kEntLevelBuilt) << "the toss also holds by bit 0";
    }
  }
}

TEST(SimFloodCarry, TheOwnerIsNeverMoved) {
  struct Row {
    const char* name;
    uint8_t model;
    uint16_t owner;
    bool moved;
  };
  const std::vector<Row> rows = {
      {"own vaskel", 0, kOwner, false},
      {"other vaskel", 0, kOther, true},
      {"own wizard", 1, kOwner, false},
      {"rival wizard", 1, kOther, true},
  };
  for (const Row& r : rows) {
    FloodWorld fw;
    const uint16_t t = *spawn_test_thing(fw.w, kClassWizard, r.model, kAt + 1000, kAt, 2000);
    fw.w.g.ent[t].id24 = r.owner;
    flood_quake_carry_things(fw.w, fw.flood, fw.context);
    EXPECT_EQ(fw.w.g.ent[t].x != kAt + 1000, r.moved) << r.name;
  }
  for (const uint16_t seat_id : {kOwner, kOther}) {
    FloodWorld fw;
    place_test_vn2_seat(fw.w, 0, seat_id, kAt + 1000, kAt, 2000);
    flood_quake_carry_things(fw.w, fw.flood, fw.context);
    const SeatFloodRow row = read_flood_row(fw.w.g.player_flood_pull[0]);
    if (seat_id == kOwner) {
      EXPECT_EQ(fw.w.g.player_flood_pull[0], (std::array<uint8_t, 20>{}));
    } else {
      // Slid toward the centre: step (851968 - 256000) / 6656 = 89 units along -x.
      EXPECT_EQ(row.moved, 1);
      EXPECT_EQ(row.moved_again, 1);
      EXPECT_EQ(row.x_shift, -89);
      EXPECT_EQ(row.y_shift, 0);
    }
  }
}

TEST(SimFloodBasin, CornerSumSetsFloorAndBand) {
  struct Row {
    uint8_t corner;
    uint8_t last_corner;
    int16_t z;
    uint16_t f44;
  };
  // f44 also rises to the outer ring's ground (20) in the first deformation step.
  const std::vector<Row> rows = {
      {65, 64, 0, 20},   // sum 259
      {65, 65, 1, 20},   // sum 260: z from the mean
      {81, 81, 17, 32},  // sum 324: the band as well
  };
  for (const Row& r : rows) {
    FloodWorld fw;
    height_at(fw.w, 128 - 9, 128 - 9) = r.corner;
    height_at(fw.w, 128 + 9, 128 - 9) = r.corner;
    height_at(fw.w, 128 + 9, 128 + 9) = r.corner;
    height_at(fw.w, 128 - 9, 128 + 9) = r.last_corner;
    fw.f().f71 = 1;
    EXPECT_TRUE(tick_flood_quake(fw.w, fw.flood, fw.context));
    EXPECT_EQ(fw.f().z, r.z) << int{r.corner};
    EXPECT_EQ(fw.f().f44, r.f44) << int{r.corner};
    EXPECT_EQ(fw.f().f71, 2);
    EXPECT_EQ(fw.f().f26, 11);
  }
}

TEST(SimFloodBasin, CentreCellsAndShadingByDivisorDayAndNight) {
  struct Row {
    bool night;
    int16_t f26;
    uint8_t shade;
  };
  const std::vector<Row> rows = {{false, 2, 63}, {true, 2, 1}, {false, 12, 34}, {true, 12, 30}};
  for (const Row& r : rows) {
    FloodWorld fw(kAt + 1, kAt);
    fw.w.g.vn2_night_shade = r.night ? 1 : 0;
    fw.f().f71 = 2;
    fw.f().f26 = r.f26;
    fw.f().z = 10;
    flood_quake_deform_step(fw.w, fw.flood, fw.context);
    for (const auto& [c, rr] : {std::pair{127, 127}, {128, 127}, {127, 128}, {128, 128}}) {
      EXPECT_EQ(fw.w.g.t.shading[cell_at(c, rr)], r.shade) << r.night << " " << r.f26;
      if (r.f26 == 2) {
        EXPECT_EQ(height_at(fw.w, c, rr), 0) << "divisor 1 empties the centre";
      }
    }
    // Divisor 1 lands a disc cell on its target: the corner 2303 units away at z + 64.
    if (r.f26 == 2) {
      EXPECT_EQ(height_at(fw.w, 137, 128), 74);
    }
  }
  for (const bool night : {false, true}) {
    FloodWorld fw;
    fw.w.g.vn2_night_shade = night ? 1 : 0;
    fw.f().f71 = 3;
    tick_flood_quake(fw.w, fw.flood, fw.context);
    EXPECT_EQ(fw.w.g.t.shading[cell_at(128, 128)], night ? 1 : 63);
    EXPECT_EQ(fw.f().f70, 73);
  }
}

TEST(SimFloodBasin, RestoreWithLifeOffTheFourthsNeverFinishes) {
  FloodWorld fw;
  fw.f().f70 = 74;
  fw.f().act_life = -3;
  for (int i = 0; i < 40; ++i) tick_flood_quake_restore(fw.w, fw.flood, fw.context);
  EXPECT_EQ(fw.f().f71, 1);
  EXPECT_EQ(fw.f().f26, 16);
  EXPECT_EQ(fw.f().flags & kEntHidden, 0u);
}

// The first tick's site check: more than 224 water cells in the 30 x 30 window, or another flood
// or a building pad in state 48 or 51 on the 54 x 54 cells around, ends the flood before it digs.
TEST(SimFloodSite, CrowdedOrWaterySitesEndTheFloodAtOnce) {
  struct Row {
    const char* name;
    int water_in_window;  // the window's first cells in window order turned to water
    bool water_row_below;  // and the row just below the window (row cy + 15) as well
    uint8_t other_class, other_model, other_state;
    int other_col, other_row;  // cell offsets from the centre (128, 128)
    bool ends;
  };
  const std::vector<Row> rows = {
      {"open land", 0, false, 0, 0, 0, 0, 0, false},
      {"224 water cells", 224, false, 0, 0, 0, 0, 0, false},
      {"225 water cells", 225, false, 0, 0, 0, 0, 0, true},
      {"224 inside and a row of water outside", 224, true, 0, 0, 0, 0, 0, false},
      {"another flood 26 rows below", 0, false, kClassEffect, 67, 72, 0, 26, true},
      {"another flood 27 rows below", 0, false, kClassEffect, 67, 72, 0, 27, false},
      {"another flood 27 columns left", 0, false, kClassEffect, 67, 74, -27, 0, true},
      {"another flood 28 columns left", 0, false, kClassEffect, 67, 74, -28, 0, false},
      {"pad in state 48", 0, false, kClassEffect, 45, 48, 10, -10, true},
      {"pad in state 51", 0, false, kClassEffect, 45, 51, 10, -10, true},
      {"pad in state 52", 0, false, kClassEffect, 45, 52, 10, -10, false},
      {"a creature of model 67", 0, false, kClassCreature, 67, 72, 3, 3, false},
  };
  for (const Row& r : rows) {
    FloodWorld fw;
    int n = 0;
    for (int row = 128 - 15; row <= 128 + 14 && n < r.water_in_window; ++row)
      for (int col = 128 - 15; col <= 128 + 14 && n < r.water_in_window; ++col, ++n)
        fw.w.g.t.type[cell_at(col, row)] = 0;
    if (r.water_row_below)
      for (int col = 128 - 15; col <= 128 + 14; ++col) fw.w.g.t.type[cell_at(col, 128 + 15)] = 0;
    if (r.other_class != 0) {
      const auto x = static_cast<uint16_t>((128 + r.other_col) * 256), y = static_cast<uint16_t>((128 + r.other_row) * 256);
      const uint16_t o = *spawn_test_thing(fw.w, r.other_class, r.other_model, x, y, 640);
      fw.w.g.ent[o].f70 = r.other_state;
    }
    const std::vector<uint8_t> heights = fw.w.g.t.height;
    tick_flood_quake(fw.w, fw.flood, fw.context);
    EXPECT_EQ((fw.f().flags & kEntHidden) != 0, r.ends) << r.name;
    EXPECT_EQ(fw.f().f71, r.ends ? 0 : 1) << r.name;
    // Set-up and digging come on the next tick, if at all.
    tick_flood_quake(fw.w, fw.flood, fw.context);
    EXPECT_EQ(fw.w.g.t.height == heights, r.ends) << r.name;
  }
}

// The hold at the deformation's divisor 5: castles in the flood's box are held (bit 28, f40 the
// flood, f50 30) and mailed the flood's value; building pads there end; the owner earns GRAVITY
// WELL experience, 2 a castle, when he is a seat; castle tiles in the window are marked for repaint.
TEST(SimFloodCastles, HoldSeizesCastlesAndPadsInTheBox) {
  for (const bool owner_seated : {false, true}) {
    FloodWorld fw;
    if (owner_seated) place_test_vn2_seat(fw.w, 0, kOwner, 5000, 5000, 0);
    auto castle_at = [&](int dx, int32_t life) {
      const uint16_t c = *spawn_test_thing(fw.w, kClassWizard, 2, static_cast<uint16_t>(kAt + dx), kAt, 640);
      Entity& e = fw.w.g.ent[c];
      e.f80 = e.f82 = 512;
      e.act_life = life;
      e.mail0 = MailSlot{5, 0, 0};
      return c;
    };
    // The boxes overlap while |dx| < 4352 + 512.
    const uint16_t held = castle_at(4863, 100);
    const uint16_t held_left = castle_at(-4000, 0);
    const uint16_t beyond = castle_at(4864, 100);
    const uint16_t dead = castle_at(100, -1);
    const uint16_t hidden = castle_at(200, 100);
    fw.w.g.ent[hidden].flags |= kEntHidden;
    const uint16_t pad = *spawn_test_thing(fw.w, kClassEffect, 45, kAt, static_cast<uint16_t>(kAt + 3000), 640);
    fw.w.g.ent[pad].f80 = fw.w.g.ent[pad].f82 = 256;
    fw.w.g.ent[pad].act_life = 30;
    fw.w.g.ent[pad].f46 = 7;
    const uint16_t far_pad = *spawn_test_thing(fw.w, kClassEffect, 45, kAt, static_cast<uint16_t>(kAt - 4700), 640);
    fw.w.g.ent[far_pad].f80 = fw.w.g.ent[far_pad].f82 = 256;
    fw.w.g.ent[far_pad].act_life = 30;
    fw.w.g.ent[far_pad].f46 = 7;
    const std::vector<std::pair<int, uint8_t>> tiles = {{-15, 10}, {-14, 27}, {-13, 21}, {-12, 13}, {15, 10}};
    for (const auto& [col, tile] : tiles) {
      fw.w.g.t.type[cell_at(128 + col, 128 - 15)] = tile;
      fw.w.g.t.angle[cell_at(128 + col, 128 - 15)] = 0x42;
    }

    release_castles_under_flood(fw.w, fw.flood);
    for (const uint16_t c : {held, held_left}) {
      const Entity& e = fw.w.g.ent[c];
      EXPECT_EQ(e.flags & kEntFloodHeld, kEntFloodHeld) << c;
      EXPECT_EQ(e.f40, fw.flood);
      EXPECT_EQ(e.f50, 30);
      EXPECT_EQ(e.mail0.amt, 20005) << "the castle mail adds to the slot";
      EXPECT_EQ(e.mail0.src, kOwner);
    }
    for (const uint16_t c : {beyond, dead, hidden}) {
      const Entity& e = fw.w.g.ent[c];
      EXPECT_EQ(e.flags & kEntFloodHeld, 0u) << c;
      EXPECT_EQ(e.f40, 0) << c;
      EXPECT_EQ(e.mail0.amt, 5) << c;
    }
    EXPECT_EQ(fw.w.g.ent[pad].act_life, -1);
    EXPECT_EQ(fw.w.g.ent[pad].f46, 0);
    EXPECT_EQ(fw.w.g.ent[far_pad].act_life, 30);
    EXPECT_EQ(fw.w.g.ent[far_pad].f46, 7);
    const std::vector<CastXp> xp = owner_seated ? std::vector<CastXp>{{kOwner, 20, 4}} : std::vector<CastXp>{};
    EXPECT_EQ(fw.w.g.vn2_cast_xp, xp) << owner_seated;
    // Castle tiles 10..12 and 21..27 in the window are marked (tile 1, terrain type 1); tile 13
    // and a castle tile past the window's last column are left.
    for (const auto& [col, tile] : tiles) {
      const bool marked = col < 15 && tile != 13;
      EXPECT_EQ(fw.w.g.t.type[cell_at(128 + col, 128 - 15)], marked ? kTilePending : tile) << col;
      EXPECT_EQ(fw.w.g.t.angle[cell_at(128 + col, 128 - 15)], marked ? 0x41 : 0x42) << col;
    }
  }
  // Through the deformation: the castle is seized at the step whose divisor is 5, not before.
  for (const int16_t f26 : {int16_t{7}, int16_t{6}}) {
    FloodWorld fw;
    const uint16_t c = *spawn_test_thing(fw.w, kClassWizard, 2, static_cast<uint16_t>(kAt + 1000), kAt, 640);
    fw.w.g.ent[c].act_life = 100;
    fw.f().f71 = 2;
    fw.f().f26 = f26;
    flood_quake_deform_step(fw.w, fw.flood, fw.context);
    EXPECT_EQ(fw.w.g.ent[c].f40, f26 == 6 ? fw.flood : 0) << f26;
    EXPECT_EQ(fw.w.g.ent[c].flags & kEntFloodHeld, f26 == 6 ? kEntFloodHeld : 0u) << f26;
  }
}

TEST(DISABLED_SimFloodChild, CastleMail) {
  FloodWorld fw;
  const uint16_t c = *spawn_test_thing(fw.w, kClassWizard, 2, kAt, kAt, 640);
  fw.w.g.ent[c].mail0 = MailSlot{5, 0, 0};
  release_castles_under_flood(fw.w, fw.flood);
  child_report(std::to_string(fw.w.g.ent[c].mail0.amt) + " " + std::to_string(fw.w.g.ent[c].mail0.src));
}

TEST(SimFloodCastles, CastleMailAddsOrPostsBySwitch) {
  const auto on = run_child_test("DISABLED_SimFloodChild.CastleMail", {});
  EXPECT_EQ(on.exit_code, 0);
  EXPECT_EQ(on.out, "20005 700\n");
  // The mail rules: a slot without a source takes the amount.
  const auto off = run_child_test("DISABLED_SimFloodChild.CastleMail", {{"RUV_NO_QUAKE_MAIL_ACCUM", ""}});
  EXPECT_EQ(off.exit_code, 0);
  EXPECT_EQ(off.out, "20000 700\n");
}

// The end of the restoration lets go of the castles this flood holds, and only those, then the
// flood finishes.
TEST(SimFloodCastles, TheLastRestoreStepReleasesItsHeldCastles) {
  FloodWorld fw;
  auto castle = [&](uint16_t holder, bool held) {
    const uint16_t c = *spawn_test_thing(fw.w, kClassWizard, 2, static_cast<uint16_t>(kAt + 20000), kAt, 640);
    fw.w.g.ent[c].f40 = holder;
    if (held) fw.w.g.ent[c].flags |= kEntFloodHeld;
    return c;
  };
  const uint16_t mine = castle(fw.flood, true);
  const uint16_t other = castle(static_cast<uint16_t>(fw.flood + 50), true);
  const uint16_t unheld = castle(fw.flood, false);
  const uint16_t balloon = *spawn_test_thing(fw.w, kClassWizard, 3, kAt, kAt, 640);
  fw.w.g.ent[balloon].f40 = fw.flood;
  fw.w.g.ent[balloon].flags |= kEntFloodHeld;
  fw.f().f70 = 74;
  fw.f().f71 = 2;
  EXPECT_TRUE(tick_flood_quake_restore(fw.w, fw.flood, fw.context));
  EXPECT_EQ(fw.w.g.ent[mine].f40, 0);
  EXPECT_EQ(fw.w.g.ent[mine].flags & kEntFloodHeld, 0u);
  EXPECT_EQ(fw.w.g.ent[other].f40, fw.flood + 50);
  EXPECT_EQ(fw.w.g.ent[other].flags & kEntFloodHeld, kEntFloodHeld);
  EXPECT_EQ(fw.w.g.ent[unheld].f40, fw.flood) << "only a held castle is let go";
  EXPECT_EQ(fw.w.g.ent[balloon].f40, fw.flood) << "only castles are let go";
  EXPECT_EQ(fw.w.g.ent[balloon].flags & kEntFloodHeld, kEntFloodHeld);
  EXPECT_NE(fw.f().flags & kEntHidden, 0u);
}

TEST(SimFloodBasin, ShadeFoldRules) {
  struct Row {
    int up_left, down_right;
    ShadeFold fold;
    uint8_t shade;
  };
  const std::vector<Row> rows = {
      {20, 25, ShadeFold::signed_difference, 28 | (static_cast<uint8_t>(-5) & 3)},
      {20, 24, ShadeFold::signed_difference, 28},
      {30, 21, ShadeFold::signed_difference, 40 | 1},
      {120, 20, ShadeFold::signed_difference, 40 | 4},
      {120, 20, ShadeFold::byte_difference, 28 | 0},  // 100 folds into the low case
      {20, 220, ShadeFold::byte_difference, 40 | 0},  // -200 is 56: the high case
      {20, 220, ShadeFold::signed_difference, 28 | 0},
  };
  for (const Row& r : rows) {
    World w = make_vn2_test_world();
    height_at(w, 9, 9) = static_cast<uint8_t>(r.up_left);
    height_at(w, 11, 11) = static_cast<uint8_t>(r.down_right);
    shade_flood_cell(w, 10, 10, r.fold);
    EXPECT_EQ(w.g.t.shading[cell_at(10, 10)], r.shade) << r.up_left << " " << r.down_right;
  }
}

TEST(SimVolcano, ConeHeightByBorder) {
  struct Row {
    uint8_t border;
    int16_t z;
    uint16_t f44;
  };
  const std::vector<Row> rows = {{20, 20, 122}, {133, 133, 122}, {134, 134, 121}, {200, 200, 55}};
  for (const Row& r : rows) {
    World w = make_vn2_test_world({.pool_slots = 200});
    for (int row = 110; row < 150; ++row)
      for (int col = 110; col < 150; ++col) height_at(w, col, row) = r.border;
    const uint16_t v = *spawn_volcano(w, kAt, kAt, 0);
    tick_volcano_rise(w, v, TickContext{}, false);
    EXPECT_EQ(w.g.ent[v].z, r.z) << int{r.border};
    EXPECT_EQ(w.g.ent[v].f44, r.f44) << int{r.border};
    EXPECT_EQ(w.g.ent[v].f80, 11 * 256);
    EXPECT_EQ(w.g.ent[v].act_life, 16);
  }
}

struct ArcRow {
  const char* name;
  uint8_t class64, model65, state;
  int16_t site_z;
  int16_t f26, f50;
  uint16_t f44;
  int32_t value;
};

std::vector<ArcRow> arc_cases() {
  return {
      {"creature 21", 5, 21, 0, 0, 0, 0, 0, 0},     {"creature 0", 5, 0, 0, 0, 0, 0, 0, 0},
      {"creature 0 at 16", 5, 0, 0, 16, 0, 0, 0, 0}, {"dead creature 3 at 12", 5, 3, 7, 12, 0, 0, 0, 0},
      {"creature 3 at 12", 5, 3, 1, 12, 0, 0, 0, 0}, {"creature 10 at 16", 5, 10, 7, 16, 0, 0, 0, 0},
      {"shot 17", 9, 17, 0, 0, 0, 0, 0, 0},          {"shot 3", 9, 3, 0, 0, 0, 0, 0, 0},
      {"eruption", 10, 18, 18, 0, 0, 0, 0, 0},      {"mana rain", 10, 91, 98, 0, 0, 0, 0, 0},
      {"effect 54", 10, 54, 0, 0, 0, 0, 0, 0},      {"effect 79", 10, 79, 0, 0, 0, 0, 0, 0},
      {"effect 5", 10, 5, 0, 0, 0, 0, 0, 0},        {"stolen token", 15, 2, 78, 0, 0, 0, 0, 0},
      {"held token", 15, 2, 6, 0, 0, 0, 0, 0},      {"scenery", 2, 0, 0, 0, 0, 0, 0, 0},
  };
}

std::string arc_results() {
  std::string out;
  for (const ArcRow& r : arc_cases()) {
    World w = make_vn2_test_world();
    const uint16_t t = *spawn_test_thing(w, r.class64, r.model65, 3000, 3000, 0);
    Entity& e = w.g.ent[t];
    e.f70 = r.state;
    e.site_z = r.site_z;
    e.f26 = 7;
    e.f44 = 0;
    expire_thing_arc(w, t);
    out += std::to_string(e.f26) + "/" + std::to_string(e.f50) + "/" + std::to_string(e.f44) + "/" +
           std::to_string(e.value) + " ";
  }
  return out;
}

TEST(DISABLED_SimVolcanoChild, ExpireArcs) { child_report(arc_results()); }

TEST(SimVolcano, ExpireThingArcByClassModelAndSwitch) {
  const auto on = run_child_test("DISABLED_SimVolcanoChild.ExpireArcs", {});
  EXPECT_EQ(on.exit_code, 0);
  // creature 21 kept; creatures 250; shot 17 0; eruption and rain also the wide age; 54 0; 79 f44;
  // a stolen token its f50; a held token kept; scenery 250.
  EXPECT_EQ(on.out,
            "7/0/0/0 250/0/0/0 250/0/0/0 250/0/0/0 250/0/0/0 250/0/0/0 0/0/0/0 250/0/0/0 250/0/0/250 "
            "250/0/0/250 0/0/0/0 7/0/250/0 250/0/0/0 7/250/0/0 7/0/0/0 250/0/0/0 \n");
  const auto off = run_child_test("DISABLED_SimVolcanoChild.ExpireArcs",
                                  {{"RUV_NO_SUMMON_LEASE_FIELD", ""},
                                   {"RUV_NO_VN2_POSSES_REACH_ROOT", ""},
                                   {"RUV_NO_VN2_STOLEN_ARC_KEEPS_CAST_STATE", ""},
                                   {"RUV_NO_VN2_SUMMIT_ARC_WIDE", ""}});
  EXPECT_EQ(off.exit_code, 0);
  // Lease by site: a dead-phase creature at a lease site is left alone (model 10 too), every other
  // creature gets 250 without the split; shot 17 250; the wide age stays; a stolen token its f26.
  EXPECT_EQ(off.out,
            "7/0/0/0 250/0/0/0 250/0/0/0 7/0/0/0 250/0/0/0 7/0/0/0 250/0/0/0 250/0/0/0 250/0/0/0 "
            "250/0/0/0 0/0/0/0 7/0/250/0 250/0/0/0 250/0/0/0 7/0/0/0 250/0/0/0 \n");
  const auto split = run_child_test("DISABLED_SimVolcanoChild.ExpireArcs",
                                    {{"RUV_NO_SUMMON_LEASE_FIELD", ""}, {"RUV_NO_SUMMON_LEASE_SPLIT", ""}});
  EXPECT_EQ(split.exit_code, 0);
  // With the split a lease site keeps its creature unless it is model 0, 19 or 27 off sites 16 and
  // 17, or model 10: the dead model 10 at 16 now gets 250.
  EXPECT_EQ(split.out.substr(0, 52), "7/0/0/0 250/0/0/0 7/0/0/0 7/0/0/0 7/0/0/0 250/0/0/0 ");
}

// An eruption on flat ground at the centre cell with its age preset.
struct EruptionWorld {
  World w;
  uint16_t eruption = 0;
  explicit EruptionWorld(int32_t age) : w(make_vn2_test_world({.pool_slots = 200})) {
    eruption = *spawn_volcano_eruption(w, kAt, kAt, static_cast<int16_t>(terrain_height_at(w.g.t.height, kAt, kAt)));
    e().id24 = kOwner;
    e().value = age;
    e().f26 = static_cast<int16_t>(std::min(age, 32767));
  }
  Entity& e() { return w.g.ent[eruption]; }
  void tick() { tick_volcano_erupt(w, eruption, TickContext{}); }
};

TEST(SimVolcano, EruptionAges) {
  {  // Age 0: the burst takes over, makes a plume, a particle and a lava shot.
    EruptionWorld ew(0);
    ew.tick();
    EXPECT_EQ(ew.w.g.erupting, ew.eruption);
    ASSERT_NE(ew.w.g.plume, 0);
    EXPECT_EQ(ew.w.g.ent[ew.w.g.plume].model65, 19);
    EXPECT_EQ(ew.e().f30, 1280);
    EXPECT_EQ(ew.e().value, 1);
    EXPECT_EQ(ew.e().f26, 1);
    size_t shots = 0, particles = 0;
    for (const Entity& t : ew.w.g.ent) {
      shots += t.class64 == kClassShot ? 1 : 0;
      particles += t.class64 == kClassEffect && t.model65 == 16 ? 1 : 0;
    }
    EXPECT_EQ(shots, 1u);
    EXPECT_EQ(particles, 1u);
  }
  for (const bool roll : {true, false}) {  // Age 127: a spawn ends it.
    EruptionWorld ew(127);
    ew.w.g.erupting = ew.eruption;
    ew.e().rand = rand_before(ew.w, [&](uint32_t r) { return (r % 5 == 0) == roll; });
    ew.tick();
    EXPECT_EQ((ew.e().flags & kEntHidden) != 0, roll);
    EXPECT_EQ(ew.w.g.erupting, roll ? 0 : ew.eruption);
    EXPECT_EQ(ew.e().value, 128);
  }
  for (const bool rearm : {true, false}) {  // Age 2501: one in a hundred re-arms while none erupts.
    EruptionWorld ew(2501);
    ew.e().rand = rand_before(ew.w, [&](uint32_t r) { return (r % 100 == 0) == rearm; });
    ew.tick();
    EXPECT_EQ(ew.e().value, rearm ? 1 : 2502);
    EXPECT_EQ(ew.w.g.erupting, rearm ? ew.eruption : 0);
  }
  {  // Past 127 nothing spawns.
    EruptionWorld ew(200);
    ew.tick();
    EXPECT_EQ(ew.e().value, 201);
    EXPECT_EQ(ew.w.g.plume, 0);
  }
}

TEST(DISABLED_SimVolcanoChild, Guard) {
  std::string out;
  for (const uint8_t flag : {0, 1}) {
    set_sim_global_flag(flag);
    for (const auto& [mark, kind] : {std::pair{false, 0}, {true, 0}, {true, 1}, {true, 2}})
      out += volcano_guard_on(mark, static_cast<uint8_t>(kind)) ? "1" : "0";
    out += " ";
  }
  set_sim_global_flag(0);
  child_report(out);
}

TEST(SimVolcano, GuardByMarkAndKind) {
  const auto plain = run_child_test("DISABLED_SimVolcanoChild.Guard", {});
  EXPECT_EQ(plain.exit_code, 0);
  // Without the mark the process flag; with it, on for kinds other than 1.
  EXPECT_EQ(plain.out, "0101 1111 \n");
  const auto forced = run_child_test("DISABLED_SimVolcanoChild.Guard", {{"RUV_FORCE_VOLCANO_GUARD", ""}});
  EXPECT_EQ(forced.exit_code, 0);
  EXPECT_EQ(forced.out, "0111 1111 \n");
}

TEST(DISABLED_SimFloodChild, TossBits) {
  FloodWorld fw;
  fw.f().f44 = 1000;
  const uint16_t t = *spawn_test_thing(fw.w, kClassScenery, 0, kAt + 10, kAt, 1500);
  flood_quake_carry_things(fw.w, fw.flood, fw.context);
  const uint32_t tossed = fw.w.g.ent[t].flags;
  fw.f().f70 = 74;
  flood_quake_carry_things(fw.w, fw.flood, fw.context);
  child_report(std::to_string(tossed & 0x90000001u) + " " + std::to_string(fw.w.g.ent[t].flags & 0x90000001u));
}

TEST(SimFloodCarry, TossAndReleaseBitsBySwitch) {
  const auto on = run_child_test("DISABLED_SimFloodChild.TossBits", {});
  EXPECT_EQ(on.exit_code, 0);
  EXPECT_EQ(on.out, std::to_string(0x90000001u) + " 0\n");
  const auto off = run_child_test("DISABLED_SimFloodChild.TossBits",
                                  {{"RUV_NO_QUAKE_TOSS_BIT0", ""}, {"RUV_NO_QUAKE_RELEASE_BIT0", ""}});
  EXPECT_EQ(off.exit_code, 0);
  // The level-built bit 0 of a test thing stays as the toss found it.
  EXPECT_EQ(off.out, std::to_string(0x90000000u) + " 0\n");
}

// The doomsday volcano's successor is a mana rain: three drops a tick from five draws each, while
// more than 200 slots are free, and experience for every spell (a 512th of its third level's
// threshold) for the owner's seat, or seat 0, on ticks whose f63 is even.
TEST(SimVolcano, ManaRainDropsBallsAndHandsOutExperience) {
  ruv::test::TestSpellTable spells = ruv::test::default_vn2_test_spells();
  for (size_t j = 0; j < spells.size(); ++j) spells[j].levels[2].xp_threshold = static_cast<int32_t>(512 * (j + 1) + 100);
  struct Row {
    const char* name;
    uint16_t owner;
    uint8_t f63;
    size_t keep_free;  // 0: the pool as made
    bool drops, xp;
  };
  const std::vector<Row> rows = {
      {"the owner's seat", kOwner, 0, 0, true, true},
      {"a stranger's rain pays seat 0", kOther, 2, 0, true, true},
      {"odd f63", kOwner, 1, 0, true, false},
      {"200 free slots", kOwner, 0, 200, false, true},
  };
  for (const Row& r : rows) {
    World w = make_vn2_test_world({.pool_slots = 400});
    ruv::test::install_vn2_test_spells(w, spells);
    place_test_vn2_seat(w, 0, kOwner, 5000, 5000, 0);
    const uint16_t v = *spawn_volcano(w, kAt, kAt, 0);
    w.g.ent[v].id24 = r.owner;
    w.g.ent[v].act_life = 4;
    tick_volcano_rise(w, v, TickContext{}, true);  // rising, life 3: the successor
    uint16_t rain = 0;
    for (size_t i = 1; i < w.g.ent.size(); ++i)
      if (w.g.ent[i].class64 == kClassEffect && w.g.ent[i].model65 == 91) rain = static_cast<uint16_t>(i);
    ASSERT_NE(rain, 0) << r.name;
    const Entity& made = w.g.ent[rain];
    EXPECT_EQ(made.f70, 98);
    EXPECT_EQ(made.f44, 200);
    EXPECT_EQ(made.f140, 0);
    EXPECT_EQ(made.id24, r.owner);
    EXPECT_EQ(made.flags & (kEntLevelBuilt | 0x8u), kEntLevelBuilt);
    w.g.ent[rain].f63 = r.f63;
    while (r.keep_free != 0 && w.g.free.size() > r.keep_free) ASSERT_TRUE(alloc_thing_slot(w));
    std::vector<uint8_t> was_ball(w.g.ent.size());
    for (size_t i = 0; i < w.g.ent.size(); ++i) was_ball[i] = w.g.ent[i].model65 == 39 ? 1 : 0;
    // The drops the rain makes, as its word sets them.
    struct Drop {
      int32_t mana;
      int16_t speed;
      uint16_t heading, sprite, dest_x;
      auto operator<=>(const Drop&) const = default;
    };
    std::vector<Drop> want;
    uint32_t rand = w.g.ent[rain].rand;
    for (int d = 0; d < 3; ++d) {
      std::array<uint32_t, 5> k{};
      for (uint32_t& x : k) x = rand = next_rand(w, rand);
      const uint32_t f = std::max<uint32_t>(k[0] % 768, 64), h = k[2], l = k[3] % 2560, m = k[4] & 2047;
      static constexpr std::array<uint16_t, 8> kColumn{0, 1, 4, 3, 2, 5, 7, 6};
      const uint16_t tier = l < 256 ? 0 : l < 512 ? 1 : l < 1024 ? 2 : l < 2048 ? 3 : 4;
      const uint16_t sprite = h % 9 == 0 ? 52 : static_cast<uint16_t>(105 + 8 * kColumn[h % 9 - 1] + tier);
      const auto dest_x = static_cast<uint16_t>((int64_t{f} * SIN_TABLE[m]) >> 16);
      if (r.drops) want.push_back({static_cast<int32_t>(l + 1), static_cast<int16_t>(f), static_cast<uint16_t>(m), sprite, dest_x});
    }
    tick_mana_rain(w, rain);
    EXPECT_EQ(w.g.ent[rain].rand, rand) << r.name;
    std::vector<Drop> got;
    for (size_t i = 0; i < w.g.ent.size(); ++i) {
      const Entity& b = w.g.ent[i];
      if (b.class64 != kClassEffect || b.model65 != 39 || was_ball[i] != 0) continue;
      EXPECT_EQ(b.max_life, 140u);
      EXPECT_EQ(b.act_life, 140);
      EXPECT_NE(b.flags & (1u << 13), 0u);
      EXPECT_EQ(b.f30, b.f34);
      EXPECT_EQ(b.site_z, made.z);
      EXPECT_EQ(b.x, kAt) << "drops start at the rain";
      got.push_back({b.f140, b.f126, b.f30, b.type86, b.dest_x});
    }
    std::sort(want.begin(), want.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got == want, true) << r.name;
    std::vector<CastXp> xp;
    for (uint16_t j = 0; r.xp && j < 26; ++j) xp.push_back({kOwner, j, static_cast<uint32_t>(j + 1)});
    EXPECT_EQ(w.g.vn2_cast_xp, xp) << r.name;
  }
}

// ---- Driver through the world tick ----

struct TickedWorld {
  World w;
  SeatPose pose;
  TickedWorld() : w(make_vn2_test_world({.pool_slots = 1000})) {
    place_test_vn2_seat(w, 0, kOther, 60000, 60000, 3000);
    pose.x = 60000;
    pose.y = 60000;
    pose.z = 3000;
  }
  void tick() {
    SeatTickEntry entry;
    entry.drive.pose = &pose;
    world_tick(w, std::span<SeatTickEntry>(&entry, 1));
  }
};

std::filesystem::path picture(const std::string& name) {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path() / name;
}

TEST(SimFloodVolcanoDriver, FloodQuakeThroughTheWorldTick) {
  TickedWorld tw;
  ruv::test::raise_vn2_test_hills(tw.w, 128, 128, 24);
  const std::vector<uint8_t> before = tw.w.g.t.height;
  ASSERT_TRUE(ruv::test::write_plane_png(picture("flood_height_before.png"), before, 160));
  const uint16_t f = *spawn_flood_quake(tw.w, kAt, kAt, 0);
  tw.w.g.ent[f].id24 = kOwner;
  std::vector<std::pair<uint8_t, uint8_t>> states;
  bool dug = false;
  for (int i = 0; i < 400 && tw.w.g.ent[f].class64 == kClassEffect; ++i) {
    const Entity& e = tw.w.g.ent[f];
    if (states.empty() || states.back() != std::pair{e.f70, e.f71}) states.emplace_back(e.f70, e.f71);
    if (e.f70 == 73 && !dug) {
      dug = true;
      ASSERT_TRUE(ruv::test::write_plane_png(picture("flood_height_dug.png"), tw.w.g.t.height, 160));
      EXPECT_EQ(tw.w.g.t.height[cell_at(128, 128)], 0);
    }
    tw.tick();
  }
  ASSERT_TRUE(ruv::test::write_plane_png(picture("flood_height_after.png"), tw.w.g.t.height, 160));
  const std::vector<std::pair<uint8_t, uint8_t>> want = {{72, 0}, {72, 1}, {72, 2}, {72, 3}, {73, 3},
                                                         {74, 0}, {74, 1}, {74, 2}};
  EXPECT_EQ(states, want);
  EXPECT_NE(tw.w.g.ent[f].class64, kClassEffect) << "the finished flood is reaped";
  EXPECT_TRUE(dug);
}

// The basin a flood digs in the world tick on ground of height 100 whose four measuring cells, 9
// cells diagonally from the centre, stand at 140: floor z = 140 - 64 = 76. Along the row east of
// the centre each cell ends at its target by its corner's distance C: in the disc (below 2304)
// z + 64 - ((4194304 - 64 sin k) >> 16) with k = 512 + (2304 x 512 - 512 C) / 2304, so z + 64 at
// its rim; in the ring (2304 to 3839) D - ((w (D - z - 64)) >> 16) with D = 100 the ground 3840
// out and w = (cos (2 (C - 2304) / 3) + 65536) >> 1, so z + 64 at 2304 and D at 3840; cells at
// 3840 or more are left alone. At C = 0 (a flood on a cell corner) the target is z itself: the
// first step takes that centre cell an eleventh of the way down, then the centre's own step an
// eleventh of what is left. A flood one unit east of the corner puts the disc's rim (C = 2303)
// on the ninth cell, the ring's start (2304) on it otherwise. (SimFloodVolcanoOracle follows
// every height of both passes tick by tick against a model of its own.)
TEST(SimFloodVolcanoDriver, DeformationTargetsByDistanceAndTheRestoration) {
  const auto disc = [](int32_t c) {
    const int32_t k = 512 + (2304 * 512 - 512 * c) / 2304;
    return 76 + 64 - static_cast<int32_t>((4194304 - 64 * int64_t{SIN_TABLE[static_cast<size_t>(k)]}) >> 16);
  };
  const auto ring = [](int32_t c) {
    const int64_t w = (COS_TABLE[static_cast<size_t>((c - 2304) * 2 / 3)] + 65536) >> 1;
    return 100 - static_cast<int32_t>((w * (100 - 76 - 64)) >> 16);
  };
  for (const uint16_t offset : {uint16_t{0}, uint16_t{1}}) {
    SCOPED_TRACE(offset);
    TickedWorld tw;
    std::fill(tw.w.g.t.height.begin(), tw.w.g.t.height.end(), 100);
    for (const int dx : {-9, 9})
      for (const int dy : {-9, 9}) height_at(tw.w, 128 + dx, 128 + dy) = 140;
    const uint16_t f = *spawn_flood_quake(tw.w, static_cast<uint16_t>(kAt + offset), kAt, 0);
    tw.w.g.ent[f].id24 = kOwner;
    bool first_step = false;
    for (int i = 0; i < 40 && tw.w.g.ent[f].f70 == 72; ++i) {
      const bool digging = tw.w.g.ent[f].f71 == 2;
      tw.tick();
      if (!digging && tw.w.g.ent[f].f71 == 2) {
        first_step = true;
        EXPECT_EQ(tw.w.g.ent[f].z, 76);
        if (offset == 0) {
          const int32_t h = 100 + (76 - 100) / 11;
          EXPECT_EQ(height_at(tw.w, 128, 128), h - h / 11) << "C = 0";
        }
      }
    }
    ASSERT_TRUE(first_step);
    ASSERT_EQ(tw.w.g.ent[f].f70, 73) << "dug";
    EXPECT_EQ(height_at(tw.w, 128, 128), 0) << "a centre cell";
    EXPECT_EQ(height_at(tw.w, 128 - 15, 128), 100) << "C = 3840";
    for (int k = 1; k <= 14; ++k) {
      const int32_t c = 256 * k - offset;
      EXPECT_EQ(height_at(tw.w, 128 + k, 128), c < 2304 ? disc(c) : ring(c)) << "C = " << c;
    }
    EXPECT_EQ(height_at(tw.w, 137, 128), 140) << "the disc's rim and the ring's start meet at z + 64";
    EXPECT_EQ(height_at(tw.w, 150, 128), 100) << "outside the window";
    // The restoration raises the floor by 64 (to the measuring cells' mean, 140) and settles each
    // cell toward D + (rand & 3) - ((D - 140) w' >> 16) - 2, w' = (cos (1024 C / 3840) + 65536) >> 1,
    // smoothing as it ends: from the ground at the rim up to about 140 over the centre.
    for (int i = 0; i < 400 && tw.w.g.ent[f].class64 == kClassEffect; ++i) tw.tick();
    ASSERT_NE(tw.w.g.ent[f].class64, kClassEffect) << "restored and reaped";
    EXPECT_EQ(height_at(tw.w, 128 - 15, 128), 100) << "C = 3840";
    for (int k = -14; k <= 14; ++k) {
      EXPECT_GE(height_at(tw.w, 128 + k, 128), 98) << k;
      EXPECT_LE(height_at(tw.w, 128 + k, 128), 141) << k;
    }
    for (int k = -2; k <= 2; ++k) EXPECT_GE(height_at(tw.w, 128 + k, 128), 128) << k;
    EXPECT_LE(height_at(tw.w, 128 + 14, 128), 104);
  }
}

TEST(SimFloodVolcanoDriver, VolcanoesWithAndWithoutTheDoomsdayFlag) {
  for (const bool doomsday : {false, true}) {
    TickedWorld tw;
    ruv::test::raise_vn2_test_hills(tw.w, 128, 128, 20);
    const std::string tag = doomsday ? "doomsday_" : "";
    ASSERT_TRUE(ruv::test::write_plane_png(picture("volcano_" + tag + "height_before.png"), tw.w.g.t.height, 255));
    tw.w.volcano_flag = doomsday ? 1 : 0;
    const uint16_t v = *spawn_volcano(tw.w, kAt, kAt, 0);
    tw.w.g.ent[v].id24 = kOwner;
    int ticks = 0;
    bool eruption = false, rain = false, plume = false;
    while ((tw.w.g.ent[v].flags & kEntHidden) == 0 && ticks < 40) {
      tw.tick();
      ++ticks;
      for (const Entity& e : tw.w.g.ent) {
        eruption = eruption || (e.class64 == kClassEffect && e.model65 == 18);
        rain = rain || (e.class64 == kClassEffect && e.model65 == 91);
      }
      plume = plume || tw.w.g.plume != 0;
    }
    ASSERT_TRUE(ruv::test::write_plane_png(picture("volcano_" + tag + "height_after.png"), tw.w.g.t.height, 255));
    EXPECT_EQ(ticks, 18) << "set-up with 16 rising ticks, the end, then the trim";
    EXPECT_EQ(eruption, !doomsday);
    EXPECT_EQ(plume, !doomsday) << "the eruption's first burst";
    EXPECT_EQ(rain, doomsday);
    EXPECT_GT(tw.w.g.t.height[cell_at(130, 128)], 100) << "the cone stands";
    // The rain drops mana balls. (An eruption made at life 3 sees its ground rise twice more and
    // ends at its next spawn unless no spawn comes before the trim puts the summit back.)
    for (int i = 0; i < 30; ++i) tw.tick();
    size_t balls = 0;
    for (const Entity& e : tw.w.g.ent) balls += e.class64 == kClassEffect && e.model65 == 39 ? 1 : 0;
    EXPECT_EQ(balls > 0, doomsday);
  }
}

}  // namespace vn2_flood_volcano_test
