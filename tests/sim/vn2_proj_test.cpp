// Second-game shots: the kind table and constructors, the attack family, launch words, the mana
// scatter and the residue latch update.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "sim/engine/arith.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/vn2/latch.hpp"
#include "sim/vn2/proj.hpp"
#include "sim/vn2/scatter.hpp"
#include "support/child.hpp"
#include "support/sim_world.hpp"

namespace {

using namespace ruv::sim;
using ruv::test::child_report;
using ruv::test::make_vn2_test_world;
using ruv::test::place_test_vn2_mob;
using ruv::test::place_test_vn2_seat;
using ruv::test::run_child_test;

// Sprite i of the test world measures (2i + 64, 4i + 128).
uint16_t half_w(uint16_t sprite) { return static_cast<uint16_t>((2 * sprite + 64) / 2); }
// Both helpers halve the measured size, so sprite 340 gives a half width of 744 / 2 = 372 and a
// half height of 1488 / 2 = 744.
uint16_t half_h(uint16_t sprite) { return static_cast<uint16_t>((4 * sprite + 128) / 2); }

// Takes slots until the allocator has none left to give. Nothing is released here, so a test that
// needs room afterwards must free a slot itself.
void fill_pool(World& w) {
  while (alloc_thing_slot(w)) {
  }
}

// Each row is built in a fresh world, so its flags, extents and map link owe nothing to an earlier
// shot. The kinds that were built are collected, and every other value a byte can hold must then
// be refused.
TEST(SimVn2Proj, ShotKindTableBuildsEveryRowAndRefusesTheRest) {
  struct Row {
    uint8_t kind, state;
    uint32_t life;
    uint8_t type_row;
    uint16_t sprite;
  };
  // Up to kind 12 the state equals the kind; from kind 17 on it is one higher, so a state can't be
  // derived from the kind by one formula over the whole table.
  const std::vector<Row> rows = {
      {0, 0, 21, 64, 340},   {1, 1, 10, 61, 209},   {2, 2, 21, 60, 211},   {3, 3, 21, 60, 76},
      {4, 4, 21, 60, 210},   {5, 5, 21, 60, 211},   {7, 7, 21, 60, 213},   {8, 8, 21, 63, 214},
      {9, 9, 9, 63, 216},    {10, 10, 21, 60, 18},  {12, 12, 5, 60, 216},  {17, 18, 10, 61, 209},
      {22, 23, 21, 60, 211}, {23, 24, 21, 60, 211}, {24, 25, 20, 60, 281}, {25, 26, 10, 61, 321},
      {26, 27, 21, 60, 320}, {28, 29, 21, 64, 340}, {29, 30, 10, 60, 66},  {30, 31, 21, 60, 211},
  };
  std::set<int> built;
  for (const Row& r : rows) {
    World w = make_vn2_test_world();
    const auto slot = spawn_vn2_shot(w, r.kind, 3000, 4000, 700);
    ASSERT_TRUE(slot) << int(r.kind);
    built.insert(r.kind);
    const Entity& e = w.g.ent[*slot];
    EXPECT_EQ(e.class64, kClassShot);
    EXPECT_EQ(e.model65, r.kind);
    EXPECT_EQ(e.f70, r.state) << int(r.kind);
    EXPECT_EQ(e.max_life, r.life) << int(r.kind);
    EXPECT_EQ(e.act_life, static_cast<int32_t>(r.life));
    EXPECT_EQ(e.type_row, r.type_row) << int(r.kind);
    EXPECT_EQ(e.type86, r.sprite) << int(r.kind);
    EXPECT_EQ(e.f126, 384);
    EXPECT_EQ(e.f128, 384);
    EXPECT_EQ(e.f140, 50);
    // The mask includes kEntMail but the expected value doesn't: a table shot must be linked and
    // marked as a shot with its mail flag clear.
    EXPECT_EQ(e.flags & (kEntVn2Shot | kEntMail | kEntLinked), kEntVn2Shot | kEntLinked);
    // The map cell index holds the row in its high byte and the column in its low byte. Here 4000
    // & 0xFF00 is 3840 and 3000 >> 8 is 11, so the shot must head the list of cell 3851.
    EXPECT_EQ(w.g.map_entity[(4000 & 0xFF00) | (3000 >> 8)], *slot);
    EXPECT_EQ(e.f66, r.kind == 1 ? 10 : 255);
    // Possession bolts are enlarged: kind 1 to 2.5 times the height, kind 17 to twice.
    const uint16_t wide = r.kind == 1 || r.kind == 17 ? 2 * half_w(r.sprite) : half_w(r.sprite);
    EXPECT_EQ(e.f80, wide) << int(r.kind);
    EXPECT_EQ(e.f82, wide) << int(r.kind);
    const uint16_t h = half_h(r.sprite);
    // Kind 1 with sprite 209 has a half height of 482, so f84 is 5 * 482 / 2 = 1205; kind 17 with
    // the same sprite gets 964. Multiplying before the shift keeps the half that 5 / 2 would lose.
    EXPECT_EQ(e.f84, r.kind == 1 ? (5 * h) >> 1 : r.kind == 17 ? 2 * h : h) << int(r.kind);
    // The enlargement doesn't reach f78, which keeps the sprite's plain half height: 482 for kinds
    // 1 and 17 too.
    EXPECT_EQ(e.f78, h);
  }
  for (int kind = 0; kind < 256; ++kind) {
    if (built.count(kind)) continue;
    World w = make_vn2_test_world();
    const size_t free_before = w.g.free.size();
    EXPECT_FALSE(spawn_vn2_shot(w, static_cast<uint8_t>(kind), 3000, 4000, 700)) << kind;
    // A refusal must not cost a slot: the free list has to be as long as before the call.
    EXPECT_EQ(w.g.free.size(), free_before) << kind;
  }
  // Kind 0 is a valid row, so only the exhausted pool can make this call fail.
  World full = make_vn2_test_world();
  fill_pool(full);
  EXPECT_FALSE(spawn_vn2_shot(full, 0, 3000, 4000, 700));
}

// These constructors take no kind argument. What they set is compared with literal values,
// including the single frame in frames89.
TEST(SimVn2Proj, FixedKindConstructorsShowOneFrame) {
  World w = make_vn2_test_world();
  const auto k26 = spawn_shot_kind26(w, 100, 200, 300);
  ASSERT_TRUE(k26);
  const Entity& e = w.g.ent[*k26];
  EXPECT_EQ(e.model65, 26);
  EXPECT_EQ(e.f70, 27);
  EXPECT_EQ(e.type86, 320);
  EXPECT_EQ(e.frames89, 1);
  EXPECT_EQ(e.max_life, 21u);  // kind 3's life
  EXPECT_EQ(e.f84, half_h(320));
  const auto arrow = spawn_vn2_arrow(w, 100, 200, 300);
  ASSERT_TRUE(arrow);
  const Entity& a = w.g.ent[*arrow];
  EXPECT_EQ(a.model65, 13);
  EXPECT_EQ(a.f70, 13);
  EXPECT_EQ(a.max_life, 13u);
  // The arrow's own extents: the full width and height with bit 0 cleared.
  EXPECT_EQ(a.f80, (2 * 195 + 64) & ~1);
  // Sprite 195 measures 454 by 908. Both are even already, so clearing bit 0 leaves them as they
  // are, and f78 is half the height, 454.
  EXPECT_EQ(a.f84, (4 * 195 + 128) & ~1);
  EXPECT_EQ(a.f78, (4 * 195 + 128) / 2);
  // Unlike the shots of the kind table, the arrow doesn't carry kEntVn2Shot.
  EXPECT_EQ(a.flags & kEntVn2Shot, 0u);
}

// The attacker and seat 0 share x and height and stand 2000 apart in y, so the expected yaw and
// pitch of a shot follow from a few fixed numbers.
struct AttackWorld {
  World w = make_vn2_test_world();
  uint16_t attacker = 0;
  static constexpr uint16_t kSeatId = 500;
  AttackWorld() {
    attacker = *place_test_vn2_mob(w, 1, 70, 10000, 10000, 400);
    Entity& a = w.g.ent[attacker];
    // This is the launch height that most attacks add to the attacker's z: 400 + 90 = 490.
    a.f84 = 90;
    // The owner id 33 and the 77 below differ from each other and from the slot numbers, so a shot
    // that copied the wrong field would show it.
    a.id24 = 33;
    a.f146 = 77;
    place_test_vn2_seat(w, 0, kSeatId, 10000, 12000, 400);
  }
};

// Runs each attack in its own world and reads the shot back from the pool. The attack functions
// return only success, so the slot has to be known from the allocation order.
TEST(SimVn2Proj, AttackFamilyShotsAndDangerTimer) {
  using Attack = bool (*)(World&, uint16_t, uint16_t, const TickContext&);
  struct Case {
    const char* name;
    Attack attack;
    uint8_t model, state, f68, f69, type_row;
    uint16_t damage;
    int16_t start_dz;   // start height above the attacker
    int16_t source_dz;  // height the pitch is taken from, above the attacker
    int16_t speed;
    uint16_t deflection;
  };
  // Shot c starts at 128 whatever the attacker's f84 is, and the heavy shot is the one whose pitch
  // is taken from its raised start rather than from the attacker's z.
  const std::vector<Case> cases = {
      {"bolt", &fire_creature_bolt, 0, 0, 10, 0, 65, 500, 90, 0, 384, 50},
      {"arrow", &fire_arrow_at, 13, 13, 10, 0, 59, 400, 90, 0, 384, 0},
      {"shot b", &fire_creature_shot_b, 20, 21, 10, 65, 65, 780, 90, 0, 394, 0},
      {"shot c", &fire_creature_shot_c, 21, 22, 10, 66, 65, 780, 128, 0, 394, 0},
      {"heavy", &fire_heavy_shot, 9, 9, 10, 23, 64, 4000, 90, 90, 384, 50},
  };
  for (const Case& c : cases) {
    AttackWorld t;
    const TickContext ctx{};
    ASSERT_TRUE(c.attack(t.w, t.attacker, AttackWorld::kSeatId, ctx)) << c.name;
    // Slots are handed out upward and the attacker took the last one, so the new shot sits
    // directly after it.
    const auto shot = static_cast<uint16_t>(t.attacker + 1);
    const Entity& s = t.w.g.ent[shot];
    EXPECT_EQ(s.class64, kClassShot) << c.name;
    EXPECT_EQ(s.model65, c.model) << c.name;
    EXPECT_EQ(s.f70, c.state) << c.name;
    EXPECT_EQ(s.f68, c.f68) << c.name;
    EXPECT_EQ(s.f69, c.f69) << c.name;
    EXPECT_EQ(s.type_row, c.type_row) << c.name;
    EXPECT_EQ(s.f44, c.damage) << c.name;
    EXPECT_EQ(s.z, 400 + c.start_dz) << c.name;
    EXPECT_EQ(s.f126, c.speed) << c.name;
    EXPECT_EQ(s.f140, c.deflection) << c.name;
    EXPECT_EQ(s.id24, 33) << c.name;
    EXPECT_EQ(s.f146, 77) << c.name;
    // The filter pair f66 and f67 names whom the shot may hit. For an entity target it holds the
    // class and model instead, as the test of live targets below checks.
    EXPECT_EQ(s.f66, 3) << c.name;  // a seat target: the wizard side
    EXPECT_EQ(s.f67, 0) << c.name;
    EXPECT_EQ(s.f30, atan2_2048(0, 2000)) << c.name;
    // The pitch takes the height of the source above the target and the negated horizontal
    // distance. Attacker and seat are both at 400, so the difference is just source_dz: 90 for the
    // heavy shot, 0 for the others.
    EXPECT_EQ(s.f32, atan2_2048(static_cast<int16_t>(c.source_dz), -2000)) << c.name;
    EXPECT_EQ(t.w.g.player_danger[0], 100) << c.name;
  }
}

// Frame counts of the constructors' shots and the lightning strike's pitch, under the switches
// of the parent's case.
TEST(DISABLED_SimVn2ProjChild, ConstructorFramesAndHeavyPitch) {
  // The DISABLED_ prefix keeps this out of a normal run; the parent test below starts it by name
  // in a child process, with one switch set or none. It reports seven frame counts and then the
  // pitch.
  AttackWorld t;
  const TickContext ctx{};
  std::string out;
  // Slots are handed out upward from the attacker's.
  auto next = static_cast<uint16_t>(t.attacker + 1);
  for (const auto make : {&spawn_shot_kind0, &spawn_shot_kind3, &spawn_shot_kind9, &spawn_shot_kind26}) {
    // Comparing with the expected slot also catches a failed spawn, since an empty result equals
    // no slot number.
    ASSERT_EQ(make(t.w, 3000, 4000, 700), next);
    out += std::to_string(t.w.g.ent[next++].frames89) + " ";
  }
  using Attack = bool (*)(World&, uint16_t, uint16_t, const TickContext&);
  for (const Attack attack : {&fire_creature_shot_b, &fire_creature_shot_c, &fire_arrow_at}) {
    ASSERT_TRUE(attack(t.w, t.attacker, AttackWorld::kSeatId, ctx));
    ASSERT_EQ(t.w.g.ent[next].class64, kClassShot);
    out += std::to_string(t.w.g.ent[next++].frames89) + " ";
  }
  ASSERT_TRUE(fire_heavy_shot(t.w, t.attacker, AttackWorld::kSeatId, ctx));
  ASSERT_EQ(t.w.g.ent[next].model65, 9);
  out += std::to_string(t.w.g.ent[next].f32);
  child_report(out);
}

TEST(SimVn2Proj, ConstructorFrameAndHeavyAimSwitches) {
  // The seat stands 2000 ahead at the attacker's height; the muzzle is 90 above it.
  const std::string muzzle = std::to_string(atan2_2048(90, -2000));
  const std::string base = std::to_string(atan2_2048(0, -2000));
  struct Case {
    const char* variable;
    std::string want;
  };
  const Case cases[] = {
      {nullptr, "1 1 1 1 1 1 1 " + muzzle},
      // The frame count is left as the allocation made it.
      {"RUV_NO_VN2_FRAMES89", "0 0 0 0 0 0 0 " + muzzle},
      // The strike is aimed from the attacker's base height (it still starts at the muzzle).
      {"RUV_NO_VN2_HEAVY9_MUZZLE_AIM", "1 1 1 1 1 1 1 " + base},
  };
  // If the two pitches were equal, the aim switch could not be seen in the output, and its case
  // would pass without testing anything.
  ASSERT_NE(muzzle, base);
  for (const Case& c : cases) {
    std::vector<std::pair<std::string, std::string>> env;
    if (c.variable != nullptr) env.emplace_back(c.variable, "");
    const auto r = run_child_test("DISABLED_SimVn2ProjChild.ConstructorFramesAndHeavyPitch", env);
    EXPECT_EQ(r.exit_code, 0) << (c.variable ? c.variable : "none");
    EXPECT_EQ(r.out, c.want + "\n") << (c.variable ? c.variable : "none");
  }
}

// The arrow's damage and its extents are varied together: the archer's f144 picks the damage, the
// length of the size table decides whether sprite 203 can be measured.
TEST(SimVn2Proj, ArrowSpriteFromTheArchersEntryOrItsFallback) {
  struct Case {
    size_t sprite_rows;  // length of the World's sprite-size table
    // Zero gives 400 damage; the nonzero values tried, 1 and 2, both give 600.
    uint16_t archer_f144;
    uint16_t damage, f78, f80, f84;
  };
  // Entry 203 of the test table measures (470, 940).
  const Case cases[] = {
      {347, 0, 400, 470, 470, 940},
      {204, 1, 600, 470, 470, 940},
      {203, 0, 400, 30, 0, 60},  // no entry 203: width 0, height 60
      {0, 2, 600, 30, 0, 60},
  };
  for (const Case& c : cases) {
    AttackWorld t;
    // Entry 203 exists only from a length of 204 on, so 204 and 203 test both sides of the bound.
    // With the entry present f78 is half the height, 940 / 2 = 470, while f80 and f84 take the
    // full width and height.
    t.w.g.assets.vn2_sprite_sizes.resize(c.sprite_rows);
    t.w.g.ent[t.attacker].f144 = c.archer_f144;
    const auto shot = static_cast<uint16_t>(t.attacker + 1);
    ASSERT_TRUE(fire_arrow_at(t.w, t.attacker, AttackWorld::kSeatId, TickContext{})) << c.sprite_rows;
    const Entity& a = t.w.g.ent[shot];
    // The sprite number stays 203 even when the table has no such entry; only the extents fall
    // back.
    EXPECT_EQ(a.type86, 203) << c.sprite_rows;
    EXPECT_EQ(a.frame88, 0) << c.sprite_rows;
    EXPECT_EQ(a.frames89, 1) << c.sprite_rows;
    EXPECT_EQ(a.f44, c.damage) << c.sprite_rows;
    EXPECT_EQ(a.f78, c.f78) << c.sprite_rows;
    EXPECT_EQ(a.f80, c.f80) << c.sprite_rows;
    EXPECT_EQ(a.f82, c.f80) << c.sprite_rows;
    EXPECT_EQ(a.f84, c.f84) << c.sprite_rows;
  }
}

TEST(SimVn2Proj, AttacksNeedALiveTargetAndAFreeSlot) {
  const TickContext ctx{};
  {
    AttackWorld t;
    // Both copies of the flag are set, so the refusals below don't depend on which one an attack
    // reads.
    t.w.g.seat_view[0].dead = 1;
    t.w.g.seat_view[0].dead_copy = 1;
    EXPECT_FALSE(fire_creature_bolt(t.w, t.attacker, AttackWorld::kSeatId, ctx));
    EXPECT_FALSE(fire_fan_shots(t.w, t.attacker, 0, ctx));
    EXPECT_FALSE(fire_heavy_shot(t.w, t.attacker, 60000, ctx));  // beyond the pool
    // Refused attacks must not start the danger timer either.
    EXPECT_EQ(t.w.g.player_danger[0], 0);
  }
  {
    // An entity target: its class and model become the filter; a dead one is refused.
    AttackWorld t;
    const uint16_t victim = *place_test_vn2_mob(t.w, 4, 70, 11000, 10000, 400);
    ASSERT_TRUE(fire_creature_bolt(t.w, t.attacker, victim, ctx));
    // The victim was placed after the attacker, so this time the shot's slot follows the victim's.
    const Entity& s = t.w.g.ent[victim + 1];
    EXPECT_EQ(s.f66, kClassCreature);
    EXPECT_EQ(s.f67, 4);
    // A negative life is enough to make the target count as dead, although its slot is still in
    // use.
    t.w.g.ent[victim].act_life = -1;
    EXPECT_FALSE(fire_creature_bolt(t.w, t.attacker, victim, ctx));
  }
  {
    // A fan with no free slot leaves the timer alone; one slot makes one shot and sets it.
    AttackWorld t;
    fill_pool(t.w);
    EXPECT_FALSE(fire_fan_shots(t.w, t.attacker, AttackWorld::kSeatId, ctx));
    EXPECT_EQ(t.w.g.player_danger[0], 0);
    // The last slot is the one given back, so the single shot of the fan can only land there and
    // can be read without a search.
    const uint16_t last = static_cast<uint16_t>(t.w.g.ent.size() - 1);
    free_thing_slot(t.w, last);
    EXPECT_TRUE(fire_fan_shots(t.w, t.attacker, AttackWorld::kSeatId, ctx));
    EXPECT_EQ(t.w.g.player_danger[0], 100);
    EXPECT_EQ(t.w.g.ent[last].f44, 800);
  }
}

// Reports the headings of the five fan shots in slot order, for the parent test to compare with
// and without its switch.
TEST(DISABLED_SimVn2ProjChild, FanHeadings) {
  AttackWorld t;
  // The seat straight along heading 0 from the attacker.
  t.w.g.seat_view[0].x = 10000;
  // Moving the seat view to y 8000 puts the target 2000 lower in y, which is heading 0. The
  // reported headings are then the bare fan offsets.
  t.w.g.seat_view[0].y = 8000;
  ASSERT_EQ(atan2_2048(0, -2000), 0);
  const uint16_t first = static_cast<uint16_t>(t.attacker + 1);
  ASSERT_TRUE(fire_fan_shots(t.w, t.attacker, AttackWorld::kSeatId, TickContext{}));
  std::string out;
  for (uint16_t i = 0; i < 5; ++i) out += std::to_string(t.w.g.ent[first + i].f30) + " ";
  child_report(out);
}

// The offsets are -226, -113, 0, 113 and 226. Stored unmasked in 16 bits, -226 becomes 65536 - 226
// = 65310; masked to the 2048-step circle it is 2048 - 226 = 1822. The positive offsets read the
// same either way.
TEST(SimVn2Proj, FanOffsetsAreUnmaskedUnlessSwitchedOff) {
  const auto on = run_child_test("DISABLED_SimVn2ProjChild.FanHeadings", {});
  EXPECT_EQ(on.exit_code, 0);
  EXPECT_EQ(on.out, "65310 65423 0 113 226 \n");
  const auto off = run_child_test("DISABLED_SimVn2ProjChild.FanHeadings", {{"RUV_NO_VN2_FAN_YAW_UNMASKED", "1"}});
  EXPECT_EQ(off.exit_code, 0);
  EXPECT_EQ(off.out, "1822 1935 0 113 226 \n");
}

// Run under RUV_ARROW_VOLLEY_TRACE by arrow_trace.cmake, which checks the line.
TEST(DISABLED_SimVn2ProjChild, ArrowTrace) {
  World w = make_vn2_test_world();
  // The effect takes slot 1 so that the arrow gets slot 2, which fixes the slot number for the
  // traced line.
  ASSERT_EQ(*ruv::test::spawn_test_thing(w, kClassEffect, 1, 100, 100), 1);
  ASSERT_EQ(spawn_vn2_arrow(w, 3000, 65000, -5), 2);
}

TEST(SimVn2Proj, MeleeReachStrikesWithinReachOrAtThePoint) {
  struct Case {
    uint16_t x, y;
    int16_t z;
    uint32_t reach;
    bool struck;
    int16_t attacker_z = 400;
  };
  // Reach is a strict bound, so a distance equal to it misses. The first row strikes with reach 0,
  // where 0 < 0 would fail, so standing on the very point has to count by itself.
  const std::vector<Case> cases = {
      {10000, 10000, 400, 0, true},      // exactly at the attacker: always
      {10000, 11023, 400, 1024, true},   // 1023 away
      {10000, 11024, 400, 1024, false},  // 1024 away
      {10000, 10000, 1935, 1536, true},  // straight above, 1535
      {10000, 10000, 1936, 1536, false},
      // The squares are summed in 32 bits: a height gap of 50000 (its square is no signed 32-bit
      // value) is far; 65535 above and 1000 along wraps past 2^32 to 932.
      {10000, 10000, 30000, 1536, false, -20000},
      {10000, 11000, 32767, 1024, true, -32768},
  };
  // For the last row, 65535 squared plus 1000 squared is 4295836225, which leaves 868929 after the
  // wrap at 2^32. That is below 1024 squared, 1048576, so the blow lands.
  for (const Case& c : cases) {
    AttackWorld t;
    const uint16_t victim = *place_test_vn2_mob(t.w, 4, 70, c.x, c.y, c.z);
    // A strike posts this amount to the victim's slot 0 under the attacker's id24, 33, and not
    // under its pool slot; a miss leaves the mail empty.
    t.w.g.ent[t.attacker].f44 = 250;
    t.w.g.ent[t.attacker].z = c.attacker_z;
    EXPECT_EQ(target_within_3d_range(t.w, t.attacker, victim, TickContext{}, c.reach), c.struck) << c.y << " " << c.z;
    const MailSlot& m = t.w.g.ent[victim].mail0;
    EXPECT_EQ(m.src, c.struck ? 33 : 0);
    EXPECT_EQ(m.amt, c.struck ? 250 : 0);
  }
}

// Where a posting to a seat lands: the seat standing on its tile record, then the same seat after
// its vaskel left the recorded cell. Reports the vaskel's and the seat record's slot-0 amounts.
TEST(DISABLED_SimVn2ProjChild, SeatMailRoute) {
  World w = make_vn2_test_world();
  const uint16_t vaskel = *ruv::test::add_test_vaskel(w, 0, 10000, 12000, 400);
  const uint16_t id = w.g.human_tag[0];
  ASSERT_TRUE(seat_on_tile_record(w, 0));
  std::string out;
  // Both mail slots are cleared before each posting, so every reported pair shows where that one
  // posting went.
  const auto post = [&]() {
    w.g.ent[vaskel].mail0 = MailSlot{};
    w.g.player_mail[0].slots[0] = MailSlot{};
    post_seat_or_castle_mail(w, id, 250, 33);
    out += std::to_string(w.g.ent[vaskel].mail0.amt) + "/" + std::to_string(w.g.player_mail[0].slots[0].amt) + " ";
  };
  post();
  // Only the recorded cell is changed; the vaskel stays where it is. That is enough to make
  // seat_on_tile_record false.
  w.g.player_chain[0].cell += 1;
  ASSERT_FALSE(seat_on_tile_record(w, 0));
  post();
  child_report(out);
}

TEST(SimVn2Proj, SeatMailGoesToTheVaskelWhileTheSeatStandsOnItsRecord) {
  struct Case {
    const char* variable;
    const char* want;
  };
  // Each pair reads vaskel / seat record, first on the record and then off it. The switch changes
  // only the second pair, where the 250 moves to the seat record.
  const Case cases[] = {
      // Off its record the seat's own mail is used, which is its vaskel's while it has one.
      {nullptr, "250/0 250/0 \n"},
      {"RUV_NO_HUMAN_MAIL_IN_RECORD", "250/0 0/250 \n"},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<std::string, std::string>> env;
    if (c.variable != nullptr) env.emplace_back(c.variable, "");
    const auto r = run_child_test("DISABLED_SimVn2ProjChild.SeatMailRoute", env);
    EXPECT_EQ(r.exit_code, 0) << (c.variable ? c.variable : "none");
    EXPECT_EQ(r.out, c.want) << (c.variable ? c.variable : "none");
  }
}

TEST(SimVn2Proj, LaunchWordsAndDamageBand) {
  // The spells fall into four groups by launch word. Spell 1 is left out because its word depends
  // on a flag, and 40 lies beyond the 26 spells looped over below.
  const std::vector<std::pair<uint8_t, uint32_t>> words = {
      {0, 0x14000},     {7, 0x14000},     {13, 0x14000},    {19, 0x14000},    {24, 0x14000},   {9, 0x12800},
      {15, 0x1001000},  {16, 0x1001000},  {17, 0x1001000},  {18, 0x1001000},  {20, 0x1001000}, {21, 0x1001000},
      {23, 0x1001000},  {25, 0x1001000},  {2, 0x20000},     {14, 0x20000},    {22, 0x20000},   {40, 0x20000},
  };
  for (const auto& [spell, word] : words) EXPECT_EQ(vn2_launch_axis_flags(spell, 0, 0), word) << int(spell);
  // POSSESS goes by flag b.
  EXPECT_EQ(vn2_launch_axis_flags(1, 0, 1), 0x12800u);
  EXPECT_EQ(vn2_launch_axis_flags(1, 0, 0), 0x14000u);
  EXPECT_EQ(vn2_launch_axis_flags(1, 1, 1), 0x12800u);
  // Only spells 0 and 13 lack the band.
  for (uint8_t spell = 0; spell < 26; ++spell) EXPECT_EQ(band_2a_present(spell), spell != 0 && spell != 13);
}

TEST(DISABLED_SimVn2ProjChild, SwitchedWords) {
  // Without the switches, spell 17 would report 0x1001000 and the band of spell 0 would be 0.
  child_report(std::to_string(vn2_launch_axis_flags(1, 0, 1)) + " " + std::to_string(vn2_launch_axis_flags(1, 1, 0)) +
               " " + std::to_string(vn2_launch_axis_flags(17, 0, 0)) + " " + std::to_string(band_2a_present(0)));
}

TEST(SimVn2Proj, LaunchWordSwitches) {
  const auto r = run_child_test("DISABLED_SimVn2ProjChild.SwitchedWords",
                                {{"RUV_NO_VN2_POSSES_AXIS_REACH_BY_SUBTYPE", ""},
                                 {"RUV_NO_VN2_LAUNCH_AXIS_GROUND", ""},
                                 {"RUV_NO_VN2_BAND_2A_ABSENCE", ""}});
  EXPECT_EQ(r.exit_code, 0);
  // By flag a: 0 -> 0x12800, else 0x14000; ground spells 0x20000; FIREBALL gets its damage.
  EXPECT_EQ(r.out, std::to_string(0x12800) + " " + std::to_string(0x14000) + " " + std::to_string(0x20000) + " 1\n");
}

// The split rows fit one ball per full 1000 of mana, at least one and at most 16: 2500 makes two
// of 1250, and 20000 stops at 16 of 1250. The remainder goes to the last ball, as 2999 gives 1499
// and 1500.
TEST(SimVn2Proj, ScatterSplitsTheMana) {
  struct Case {
    int32_t mana;
    bool split;
    std::vector<int32_t> balls;
  };
  const std::vector<Case> cases = {
      {999, true, {999}},
      {1000, true, {1000}},
      {2500, true, {1250, 1250}},
      {2999, true, {1499, 1500}},
      {20000, true, std::vector<int32_t>(16, 1250)},
      {20000, false, {20000}},
      {0, true, {}},
      {-5, false, {}},
  };
  for (const Case& c : cases) {
    World w = make_vn2_test_world();
    const uint16_t n = *place_test_vn2_mob(w, 4, 70, 20000, 20000, 300);
    w.g.ent[n].f140 = c.mana;
    w.g.ent[n].f144 = 42;
    w.g.ent[n].f30 = 1000;
    // The lift grows with how far the thing lies below the ground. With ground at 640 it would be
    // (640 - 300 + 1024) / 8 = 170 in whole numbers.
    const int32_t lift = (terrain_height_at(w.g.t.height, 20000, 20000) - 300 + 1024) / 8;
    scatter_mana_balls(w, n, c.split);
    std::vector<int32_t> got;
    // The balls take slots above the thing's own, so the scan starts there; a slot of class 0 is
    // empty and is skipped.
    for (size_t i = n + 1; i < w.g.ent.size(); ++i) {
      const Entity& b = w.g.ent[i];
      if (b.class64 == 0) continue;
      got.push_back(b.f140);
      EXPECT_EQ(b.f144, 42);
      EXPECT_GE(b.f126, 16);
      EXPECT_LT(b.f126, 64);
      // Thrown within 56 of the thing's heading.
      const int d = (int(b.f30) - 1000 + 2048) % 2048;
      // The difference is taken on the 2048-step circle: a heading of 944 gives -56 + 2048 = 1992,
      // which is just within the lower bound.
      EXPECT_TRUE(d <= 56 || d >= 2048 - 56) << b.f30;
      EXPECT_EQ(b.f46, lift);
    }
    EXPECT_EQ(got, c.balls) << c.mana;
    // The thing's f144 passes to the balls and is then cleared; when nothing is thrown it keeps
    // its 42.
    EXPECT_EQ(w.g.ent[n].f144, c.mana > 0 ? 0 : 42) << c.mana;
  }
}

// First checks the search between two slots, then the latch update built on it. The things sit in
// slots 1, 2 and 3, so each expected answer follows from the slot order.
TEST(SimVn2Proj, LatchUpdateFollowsTheLiveThingsBetween) {
  World w = make_vn2_test_world();
  const uint16_t a = *ruv::test::spawn_test_thing(w, kClassEffect, 1, 100, 100);   // slot 1
  const uint16_t b = *ruv::test::spawn_test_thing(w, kClassCreature, 27, 100, 100);
  const uint16_t c = *ruv::test::spawn_test_thing(w, kClassEffect, 1, 100, 100);
  // State 233 together with model 27 hides b from the search, which is why the pair a, c reads as
  // empty until the state is reset below.
  w.g.ent[b].f70 = 233;  // a model-27 neck segment does not count
  struct Case {
    uint16_t from, to;
    bool between;
  };
  // Both ends are excluded, so neighbours have nothing between them. A range that doesn't run
  // upward, c to a or a to a, answers true.
  const std::vector<Case> cases = {{c, a, true}, {a, a, true}, {a, b, false}, {a, c, false}, {a, static_cast<uint16_t>(c + 2), true}};
  for (const Case& k : cases) EXPECT_EQ(any_live_thing_between(w, k.from, k.to), k.between) << k.from << " " << k.to;
  w.g.ent[b].f70 = 0;
  EXPECT_TRUE(any_live_thing_between(w, a, c));

  M27V34Slot& latch = w.g.m27_v34_slot;
  // The fifth value is the pending flag and the sixth the remembered slot. The 7 and 9 are markers
  // that every update below must leave alone.
  latch = M27V34Slot{1, 7, 1, 9, 0, a, 1};
  update_pad_residue_latch(w, c);  // not pending: nothing
  EXPECT_EQ(latch, (M27V34Slot{1, 7, 1, 9, 0, a, 1}));
  latch.pending = 1;
  update_pad_residue_latch(w, b);  // nothing between a and b: the slot moves on
  EXPECT_EQ(latch, (M27V34Slot{1, 7, 1, 9, 1, b, 1}));
  update_pad_residue_latch(w, static_cast<uint16_t>(c + 2));  // c lives between: disarmed
  // Disarming clears the first and third values and the pending flag, but the slot stays at b: it
  // moves on only when nothing lives in between.
  EXPECT_EQ(latch, (M27V34Slot{0, 7, 0, 9, 0, b, 1}));
}

}  // namespace
