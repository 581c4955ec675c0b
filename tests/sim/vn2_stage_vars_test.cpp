#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "sim/engine/arith.hpp"
#include "sim/engine/creature_steps.hpp"
#include "sim/engine/entity.hpp"
#include "sim/engine/pool.hpp"
#include "sim/vn2/mobs.hpp"
#include "sim/vn2/scatter.hpp"
#include "sim/vn2/stagevars.hpp"
#include "support/child.hpp"
#include "support/sim_world.hpp"

namespace vn2_stage_vars_test {

namespace {

using namespace ruv::sim;
using ruv::test::bucket_test_vn2_mob;
using ruv::test::child_report;
using ruv::test::make_vn2_test_world;
using ruv::test::place_test_vn2_mob;
using ruv::test::run_child_test;

// A creature type row (59..106) whose flags have `set` and lack `clear`, with a scan radius of at
// least `radius`.
uint8_t type_row_with(int16_t set, int16_t clear, int16_t radius = 0) {
  for (int row = 59; row <= 106; ++row) {
    const MobTypeRow& r = vn2_mob_type_row(static_cast<uint8_t>(row));
    const int16_t flags = r[kMobTypeFlags];
    if ((flags & set) == set && (flags & clear) == 0 && r[kMobScanRadius] >= radius) return static_cast<uint8_t>(row);
  }
  ADD_FAILURE() << "no type row with flags " << set << " and without " << clear;
  return 59;
}

// A record: kind and mode in the index byte, the thing index, the data word.
uint64_t rec(uint8_t index, uint16_t id = 0, uint32_t data = 0, uint8_t next = 0) {
  return pack_stage_record(index, next, static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8), data);
}

std::vector<int> row_kinds(const World& w) {
  std::vector<int> kinds;
  for (const StageVarRow& r : w.vn2_stagevars.rows) kinds.push_back(r.kind);
  return kinds;
}

TEST(SimVn2StageVars, LoadingTakesRecordsOneToTheLastNonEmpty) {
  struct Case {
    const char* what;
    std::vector<uint64_t> records;
    std::vector<int> kinds;  // kinds of the rows made
  };
  const uint64_t e = rec(0), full = rec(255), k3 = rec(3);
  const Case cases[] = {
      {"no records", {}, {}},
      {"only record 0", {k3, e, e}, {}},
      {"only record 11", {e, e, e, e, e, e, e, e, e, e, e, k3}, {}},
      {"255 is empty", {e, full, e}, {}},
      {"kind bits 0 are empty", {e, rec(0xF0)}, {}},
      {"records 1 and 3, 2 empty", {e, rec(1), e, rec(3)}, {0, 1, 0, 3}},
      {"trailing empties dropped", {e, rec(2), e, e, full}, {0, 2}},
      {"record 10 kept, 11 not", {e, e, e, e, e, e, e, e, e, e, rec(9), rec(5)}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9}},
  };
  for (const Case& c : cases) {
    World w = make_vn2_test_world();
    load_stage_vars(w, c.records);
    EXPECT_EQ(row_kinds(w), c.kinds) << c.what;
  }
}

TEST(SimVn2StageVars, RowFieldsFromTheRecord) {
  World w = make_vn2_test_world();
  w.table.assign(8, LevelTableRow{});
  w.table[5].model = 0x0117;  // byte 2 of the row: 0x17
  w.table[7].model = 9;
  // Kind 2 with trigger mode 3, by model and by-model watch; the point from bytes 0 and 2 of data.
  const uint64_t leash = rec(0x80 | 0x40 | 0x30 | 2, 5, 0x00C5'0081u, 4);
  const uint64_t stalk = rec(0x40 | 3, 5, 7);
  const uint64_t plain = rec(0x10 | 3, 300, 0xABCD'0007u);
  load_stage_vars(w, std::vector<uint64_t>{0, leash, stalk, plain});
  ASSERT_EQ(w.vn2_stagevars.rows.size(), 4u);
  const StageVarRow& a = w.vn2_stagevars.rows[1];
  EXPECT_EQ(a.x, static_cast<int16_t>(0x8100));
  EXPECT_EQ(a.y, static_cast<int16_t>(0xC500));
  EXPECT_EQ(a.flags, 0x01 | 0x02 | 0x60);
  EXPECT_EQ(a.next, 4);
  EXPECT_EQ(a.thing_model, 0x17);
  EXPECT_EQ(a.watched_model, 0) << "only kinds 3, 4, 5, 8, 9 watch a model";
  const StageVarRow& b = w.vn2_stagevars.rows[2];
  EXPECT_EQ(b.x, 0);
  EXPECT_EQ(b.flags, 0x02);
  EXPECT_EQ(b.watched_model, 9);
  const StageVarRow& c = w.vn2_stagevars.rows[3];
  EXPECT_EQ(c.thing_id, 300);
  EXPECT_EQ(c.value, 7);
  EXPECT_EQ(c.argument, 7);
  EXPECT_EQ(c.flags, 0x20);
  EXPECT_EQ(c.thing_model, 0) << "no level row 300";
}

TEST(SimVn2StageVars, TriggerModesAttachOrRelease) {
  struct Case {
    uint8_t mode;
    const char* pattern;  // A attached, R released, per trigger from the first
  };
  const Case cases[] = {{0, "AAAAAAAA"}, {1, "AAARAAAR"}, {2, "ARARARAR"}, {3, "ARRRARRR"}};
  for (const Case& c : cases) {
    World w = make_vn2_test_world();
    const uint16_t i = *place_test_vn2_mob(w, 3, 59, 5000, 5000, 0);
    load_stage_vars(w, std::vector<uint64_t>{0, rec(static_cast<uint8_t>(c.mode << 4 | 1))});
    std::string got;
    for (int t = 0; t < 8; ++t) {
      stage_row_attach_thing(w, i, 1);
      const bool attached = w.g.ent[i].f70 == 3 * 8 + 7 && w.g.ent[i].site_z == 1;
      EXPECT_EQ(find_stage_watch(w, i).has_value(), attached);
      EXPECT_TRUE(attached || (w.g.ent[i].f70 == 3 * 8 + 1 && w.g.ent[i].site_z == 0));
      got += attached ? 'A' : 'R';
    }
    EXPECT_EQ(got, c.pattern) << "mode " << int(c.mode);
    EXPECT_EQ(w.vn2_stagevars.rows[1].trigger_count, 8);
    EXPECT_LE(w.vn2_stagevars.watches.size(), 1u) << "one entry per thing";
  }
}

// Row 0 releases; a row index past the rows (a next byte of the level) is ignored.
TEST(SimVn2StageVars, AttachRowZeroReleasesAndPastTheRowsIsIgnored) {
  World w = make_vn2_test_world();
  const uint16_t i = *place_test_vn2_mob(w, 3, 59, 5000, 5000, 0);
  load_stage_vars(w, std::vector<uint64_t>{0, rec(6, 0, 0x1234'0042u)});
  stage_row_attach_thing(w, i, 1);
  ASSERT_EQ(w.vn2_stagevars.watches.size(), 1u);
  EXPECT_EQ(w.vn2_stagevars.watches[0].argument, 0x42) << "kind 6 hands its argument on";
  stage_row_attach_thing(w, i, 2);
  stage_row_attach_thing(w, i, 255);
  EXPECT_EQ(w.vn2_stagevars.watches.size(), 1u);
  EXPECT_EQ(w.g.ent[i].site_z, 6);
  EXPECT_EQ(w.vn2_stagevars.rows.size(), 2u);
  stage_row_attach_thing(w, i, 0);
  EXPECT_TRUE(w.vn2_stagevars.watches.empty());
  EXPECT_EQ(w.g.ent[i].f70, 3 * 8 + 1);
  EXPECT_EQ(w.g.ent[i].site_z, 0);
}

TEST(SimVn2StageVars, BindingByIndexThenByModelAndTheWatchedThing) {
  World w = make_vn2_test_world();
  w.table.assign(6, LevelTableRow{});
  w.table[2].model = 4;
  const uint16_t named = *place_test_vn2_mob(w, 3, 59, 5000, 5000, 0);
  const uint16_t archer = *place_test_vn2_mob(w, 4, 59, 6000, 5000, 0);
  const uint16_t m9 = *place_test_vn2_mob(w, 9, 59, 7000, 5000, 0);
  const uint16_t loose = *place_test_vn2_mob(w, 3, 59, 8000, 5000, 0);
  w.g.ent[named].w146 = 1;
  w.g.ent[archer].w146 = 3;
  w.g.ent[m9].w146 = 4;
  w.g.ent[loose].w146 = 5;
  w.g.ent[m9].f70 = 72;
  // Row 1 names level row 1; row 2 matches model 4 (the model of level row 2); row 3 names level
  // row 4 (the model 9); row 4 stalks level row 1.
  load_stage_vars(w, std::vector<uint64_t>{0, rec(1, 1), rec(0x80 | 2, 2), rec(5, 4), rec(3, 0, 1)});
  EXPECT_EQ(w.g.ent[named].site_z, 1);
  EXPECT_EQ(w.g.ent[archer].site_z, 2) << "bound by model";
  EXPECT_EQ(w.g.ent[archer].f70, 4 * 8 + 7);
  EXPECT_EQ(w.g.ent[loose].site_z, 0);
  EXPECT_EQ(w.g.ent[loose].f70, 0) << "a creature that no row names stays as it is";
  EXPECT_EQ(w.g.ent[m9].f70, 72) << "a model 9 keeps its phase";
  EXPECT_FALSE(find_stage_watch(w, m9).has_value());
  ASSERT_EQ(w.vn2_stagevars.pairs.size(), 1u);
  EXPECT_EQ(w.vn2_stagevars.pairs[0].entity, m9);
  EXPECT_EQ(w.vn2_stagevars.pairs[0].row, 3);
  EXPECT_EQ(w.vn2_stagevars.rows[4].watched, named);
  EXPECT_EQ(w.vn2_stagevars.watches.size(), 2u);
}

// Kind 2: within 3072 of the point on both axes the creature wanders; at 3073 it heads back.
TEST(SimVn2StageVars, LeashEdge) {
  const uint8_t row = type_row_with(0, kMobNoStageWander);
  for (const int gap : {3072, 3073, -3072, -3073}) {
    World w = make_vn2_test_world();
    const uint16_t px = 40 * 256, py = 50 * 256;
    const uint16_t i = *place_test_vn2_mob(w, 3, row, static_cast<uint16_t>(px + gap), static_cast<uint16_t>(py + gap),
                                           0, 300);
    load_stage_vars(w, std::vector<uint64_t>{0, rec(2, 0, 40u | 50u << 16)});
    stage_row_attach_thing(w, i, 1);
    w.g.ent[i].f63 = 8;  // a heading tick, not a wandering-turn tick
    tick_stage_watch(w, i, 2);
    const Entity& e = w.g.ent[i];
    const bool back = std::abs(gap) > 3072;
    if (back) {
      EXPECT_EQ(e.f34, atan2_2048(static_cast<int16_t>(px - e.x), static_cast<int16_t>(py - e.y)) & 2047) << gap;
    } else {
      EXPECT_EQ(e.f34, 300) << gap;
    }
  }
}

// The seam: a point and a creature on either side of 0x8000 are far apart by the default rule and
// 512 apart by the wrapped one.
TEST(SimVn2StageVarsChild, DISABLED_LeashSeam) {
  World w = make_vn2_test_world();
  const uint16_t i = *place_test_vn2_mob(w, 3, type_row_with(0, kMobNoStageWander), 0x8100, 0x8100, 0, 300);
  load_stage_vars(w, std::vector<uint64_t>{0, rec(2, 0, 0x7Fu | 0x7Fu << 16)});
  stage_row_attach_thing(w, i, 1);
  w.g.ent[i].f63 = 8;
  tick_stage_watch(w, i, 2);
  child_report(w.g.ent[i].f34 == 300 ? "wander" : "back");
}

TEST(SimVn2StageVars, LeashSeamSwitch) {
  EXPECT_EQ(run_child_test("SimVn2StageVarsChild.DISABLED_LeashSeam", {}).out, "back\n");
  EXPECT_EQ(run_child_test("SimVn2StageVarsChild.DISABLED_LeashSeam", {{"RUV_NO_VN2_LEASH_SEAM", "1"}}).out,
            "wander\n");
}

// A row watching model 9 resolves the nearest member of model 9's chain; of two at the same
// distance the earlier in the chain, and the result is kept in the watch entry.
TEST(SimVn2StageVars, ResolveTakesTheNearestFirstOfEquals) {
  World w = make_vn2_test_world();
  w.table.assign(3, LevelTableRow{});
  w.table[2].model = 9;
  const uint16_t i = *place_test_vn2_mob(w, 3, 59, 20000, 20000, 0);
  const uint16_t far = *place_test_vn2_mob(w, 9, 59, 30000, 20000, 0);
  const uint16_t east = *place_test_vn2_mob(w, 9, 59, 21000, 20000, 0);
  const uint16_t west = *place_test_vn2_mob(w, 9, 59, 19000, 20000, 0);
  for (const uint16_t s : {far, east, west}) bucket_test_vn2_mob(w, s);
  std::swap(w.g.mob_chains.chains[9][1], w.g.mob_chains.chains[9][2]);  // west before east
  load_stage_vars(w, std::vector<uint64_t>{0, rec(0x40 | 3, 0, 2)});
  stage_row_attach_thing(w, i, 1);
  const StageVarRow row = w.vn2_stagevars.rows[1];
  EXPECT_EQ(stage_watch_resolve_target(w, i, 0, row.watched, row.flags), west);
  EXPECT_EQ(w.vn2_stagevars.watches[0].argument, west);
  w.g.ent[west].x = 5000;  // the stored answer holds
  EXPECT_EQ(stage_watch_resolve_target(w, i, 0, row.watched, row.flags), west);
}

TEST(SimVn2StageVars, DamageEngagesUnlessFromItsOwnKind) {
  struct Case {
    const char* what;
    int source;  // 0 none, 1 same class and model, 2 same class other model, 3 other class, 4 beyond the pool
    bool engaged;
  };
  const Case cases[] = {{"no source", 0, true},
                        {"own kind", 1, false},
                        {"other model", 2, true},
                        {"other class", 3, true},
                        {"beyond the pool", 4, true}};
  const uint8_t row = type_row_with(0, kMobChaseInPhase6);
  for (const Case& c : cases) {
    World w = make_vn2_test_world();
    const uint16_t i = *place_test_vn2_mob(w, 3, row, 5000, 5000, 5000);
    const uint16_t kin = *place_test_vn2_mob(w, 3, 59, 5500, 5000, 0);
    const uint16_t other = *place_test_vn2_mob(w, 4, 59, 5500, 5000, 0);
    const uint16_t castle = *ruv::test::spawn_test_thing(w, kClassWizard, 2, 5500, 5000, 0);
    const uint16_t sources[] = {0, kin, other, castle, 60000};
    Entity& e = w.g.ent[i];
    e.f70 = 3 * 8 + 7;
    e.site_z = 4;
    e.f146 = 77;
    e.f40 = sources[c.source];
    resume_stage_kind10(w, i, 24);
    const Entity& a = w.g.ent[i];
    EXPECT_EQ(a.site_z, c.engaged ? 10 : 4) << c.what;
    EXPECT_EQ(a.f146, c.engaged ? sources[c.source] : 77) << c.what;
    EXPECT_EQ(a.f70, c.engaged ? 26 : 31) << c.what;
    EXPECT_LT(a.z, 5000) << "grounded either way: " << c.what;
  }
}

// A guard (kind 4) engages whatever its watched thing is after, once that comes within its scan
// radius; a thing that is after nothing, or an intruder out of reach, leaves it watching.
struct GuardWorld {
  World w = make_vn2_test_world();
  uint16_t guard = 0, ward = 0, intruder = 0;
  explicit GuardWorld(int32_t intruder_gap, bool ward_targets) {
    w.table.assign(4, LevelTableRow{});
    const uint8_t row = type_row_with(0, kMobChaseInPhase6, 512);
    guard = *place_test_vn2_mob(w, 1, row, 100 * 256, 100 * 256, 0);
    w.g.ent[guard].w146 = 1;
    ward = *place_test_vn2_mob(w, 2, row, 110 * 256, 100 * 256, 0);
    w.g.ent[ward].w146 = 2;
    intruder = *place_test_vn2_mob(w, 3, row, static_cast<uint16_t>(100 * 256 + intruder_gap), 100 * 256, 0);
    if (ward_targets) w.g.ent[ward].f146 = intruder;
    load_stage_vars(w, std::vector<uint64_t>{0, rec(4, 1, 2)});
    w.g.ent[guard].f63 = 0;
  }
  int32_t radius() const { return vn2_mob_type_row(w.g.ent[guard].type_row)[kMobScanRadius]; }
};

TEST(SimVn2StageVars, AGuardEngagesWhatItsWardIsAfter) {
  struct Case {
    const char* what;
    int32_t gap;  // 0: at the scan radius, else beyond it by this much
    bool ward_targets;
    bool engaged;
  };
  const Case cases[] = {
      {"intruder at the scan radius", 0, true, true},
      {"intruder beyond it", 1, true, false},
      {"the ward is after nothing", 0, false, false},
  };
  for (const Case& c : cases) {
    const int32_t radius = GuardWorld(0, false).radius();
    GuardWorld t(radius + c.gap, c.ward_targets);
    ASSERT_EQ(t.w.g.ent[t.guard].site_z, 4) << c.what;
    ASSERT_EQ(t.w.vn2_stagevars.rows[1].watched, t.ward) << c.what;
    stage_watch_seek(t.w, t.guard, 8, TickContext{}, 4, false);
    const Entity& g = t.w.g.ent[t.guard];
    EXPECT_EQ(g.site_z, c.engaged ? 10 : 4) << c.what;
    EXPECT_EQ(g.f146, c.engaged ? t.intruder : 0) << c.what;
    EXPECT_EQ(g.f70, c.engaged ? 8 + 2 : 8 + 7) << c.what;
  }
}

TEST(SimVn2StageVarsChild, DISABLED_GuardSwitch) {
  GuardWorld t(0, true);
  stage_watch_seek(t.w, t.guard, 8, TickContext{}, 4, false);
  child_report(std::to_string(t.w.g.ent[t.guard].site_z));
}

TEST(SimVn2StageVars, TheGuardSwitchLeavesOnlyStalkersSeeking) {
  const auto on = run_child_test("SimVn2StageVarsChild.DISABLED_GuardSwitch", {});
  const auto off = run_child_test("SimVn2StageVarsChild.DISABLED_GuardSwitch", {{"RUV_NO_VN2_HELD_KIND4_GUARD", "1"}});
  EXPECT_EQ(on.out, "10\n");
  EXPECT_EQ(off.out, "4\n");
}

// In the test world: a go-to-point row walks its creature toward the point tick by tick; a stalker
// engages its watched thing once it comes within the scan radius.
TEST(SimVn2StageVars, RowsDriveCreaturesInTheTestWorld) {
  World w = make_vn2_test_world();
  w.table.assign(4, LevelTableRow{});
  const uint8_t row = type_row_with(0, kMobNoStageWander | kMobChaseInPhase6, 512);
  const uint16_t walker = *place_test_vn2_mob(w, 3, row, 60 * 256, 60 * 256, 0, 0, 40);
  w.g.ent[walker].w146 = 1;
  const uint16_t stalker = *place_test_vn2_mob(w, 1, row, 120 * 256, 120 * 256, 0, 0, 40);
  w.g.ent[stalker].w146 = 2;
  const uint16_t prey = *place_test_vn2_mob(w, 2, row, 126 * 256, 120 * 256, 0);
  w.g.ent[prey].w146 = 3;
  load_stage_vars(w, std::vector<uint64_t>{0, rec(1, 1, 80u | 60u << 16), rec(3, 2, 3)});
  ASSERT_EQ(w.g.ent[walker].site_z, 1);
  ASSERT_EQ(w.vn2_stagevars.rows[2].watched, prey);
  const auto gap = [&] {
    return std::max(std::abs(int32_t{w.g.ent[walker].x} - 80 * 256), std::abs(int32_t{w.g.ent[walker].y} - 60 * 256));
  };
  int32_t nearest = gap();
  bool engaged = false;
  for (int t = 0; t < 400; ++t) {
    w.g.ent[walker].f63 = static_cast<uint8_t>(w.g.ent[walker].f63 + 1);
    tick_creature_step(w, walker, {});
    nearest = std::min(nearest, gap());
    if (engaged) continue;
    w.g.ent[stalker].f63 = static_cast<uint8_t>(w.g.ent[stalker].f63 + 1);
    tick_creature_step(w, stalker, {});
    engaged = w.g.ent[stalker].site_z == 10;
  }
  EXPECT_LT(nearest, 512) << "the walker reached its point";
  ASSERT_TRUE(engaged);
  EXPECT_EQ(w.g.ent[stalker].f146, prey);
  EXPECT_EQ(w.g.ent[stalker].f70, 1 * 8 + 2);
  EXPECT_EQ(ruv::test::check_pool_invariants(w.g), "");
}

// The tick head's snap: creatures under control (13, 14, 16, 17) in phase 0, 1, 3 or 7 go to
// phase 7; a chase (2) and the other control kinds are left alone; only the bucket up to its cursor.
TEST(SimVn2StageVars, ControlledSlotsSnapToTheirHeldPhase) {
  struct Case {
    int16_t kind;
    uint8_t phase;
    uint8_t after;
  };
  const Case cases[] = {{13, 1, 7}, {13, 2, 2}, {14, 0, 7}, {16, 3, 7}, {17, 7, 7}, {17, 5, 5}, {12, 1, 1}, {0, 1, 1}};
  for (const Case& c : cases) {
    World w = ruv::test::make_vn2_test_world();
    const uint16_t i = *ruv::test::place_test_vn2_mob(w, 3, 59, 5000, 5000, 0);
    const uint16_t late = *ruv::test::place_test_vn2_mob(w, 3, 59, 6000, 5000, 0);
    for (const uint16_t s : {i, late}) {
      ruv::test::bucket_test_vn2_mob(w, s);
      w.g.ent[s].site_z = c.kind;
      w.g.ent[s].f70 = static_cast<uint8_t>(3 * 8 + c.phase);
    }
    w.g.mob_chains.cursors[3] = 1;
    snap_controlled_slots(w);
    EXPECT_EQ(w.g.ent[i].f70, 3 * 8 + c.after) << c.kind << " " << int(c.phase);
    EXPECT_EQ(w.g.ent[late].f70, 3 * 8 + c.phase) << "past the cursor";
  }
}

// The passability view: steepness from the cell's four corners, which wrap at the map's edge.
TEST(SimVn2StageVars, PassabilityViewWrapsAtTheEdge) {
  World w = ruv::test::make_vn2_test_world();
  uint8_t row = 0;
  for (int r = 59; r <= 106 && row == 0; ++r) {
    const int16_t l = vn2_mob_type_row(static_cast<uint8_t>(r))[kMobSlopeLimit];
    if (l > 0 && l < 200) row = static_cast<uint8_t>(r);
  }
  ASSERT_NE(row, 0) << "a type row with a slope limit below 200";
  const uint16_t i = *ruv::test::place_test_vn2_mob(w, 3, row, 5000, 5000, 0);
  const int16_t limit = vn2_mob_type_row(row)[kMobSlopeLimit];
  w.g.t.height[ruv::test::map_cell(0, 0)] = static_cast<uint8_t>(ruv::test::kVn2TestGround + limit);
  const std::vector<uint8_t> view = probe_thing_view(w, i);
  ASSERT_EQ(view.size(), 65536u);
  EXPECT_EQ(view[ruv::test::map_cell(255, 255)] & 1, 1) << "(255, 255) meets (0, 0)";
  EXPECT_EQ(view[ruv::test::map_cell(0, 0)] & 1, 1);
  EXPECT_EQ(view[ruv::test::map_cell(1, 1)] & 1, 0);
  EXPECT_EQ(view[ruv::test::map_cell(50, 50)] & 1, 0);
}

constexpr uint8_t kPassModel = 3;
constexpr uint8_t kWatchedModel = 6;

// A creature as the tick head lists it: alive and in its model's chain.
uint16_t listed_mob(World& w, uint8_t model, uint16_t x, uint16_t y) {
  const uint16_t i = *place_test_vn2_mob(w, model, 59, x, y, 0);
  bucket_test_vn2_mob(w, i);
  return i;
}

StageVarRow pass_row(uint8_t kind, uint8_t next = 0, uint8_t flags = 0) {
  StageVarRow r;
  r.kind = kind;
  r.next = next;
  r.flags = flags;
  return r;
}

// The pass's watching creature: listed, attached to row `row`.
uint16_t watcher_on(World& w, uint16_t row, uint16_t x = 5000, uint16_t y = 5000) {
  const uint16_t i = listed_mob(w, kPassModel, x, y);
  stage_row_attach_thing(w, i, row);
  return i;
}

bool row_fired(const World& w, size_t r) { return (w.vn2_stagevars.rows[r].flags & 0x04) != 0; }

// What the creature does after the pass: its watch kind, its phase, and the row of its entry.
std::string watch_of(const World& w, uint16_t i) {
  const auto at = find_stage_watch(w, i);
  return std::to_string(w.g.ent[i].site_z) + "/" + std::to_string(w.g.ent[i].f70 & 7) + "/" +
         (at ? std::to_string(w.vn2_stagevars.watches[*at].row) : std::string("-"));
}

// Rows watching one entity are fired once that entity is no longer a live, visible creature; rows
// of kinds other than 3, 4, 5, 8, 9 never are.
TEST(SimVn2StagePass, RowsWatchingAThingFireWhenItIsGone) {
  enum class Watched { alive, dead, hidden, not_creature, unbound };
  struct Case {
    const char* what;
    uint8_t kind;
    Watched watched;
    bool fired;
  };
  const Case cases[] = {
      {"alive", 3, Watched::alive, false},         {"dead", 3, Watched::dead, true},
      {"hidden", 4, Watched::hidden, true},        {"no longer a creature", 5, Watched::not_creature, true},
      {"never bound", 8, Watched::unbound, true},  {"kind 9, dead", 9, Watched::dead, true},
      {"kind 1 watches nothing", 1, Watched::dead, false}, {"kind 6 watches nothing", 6, Watched::dead, false},
  };
  for (const Case& c : cases) {
    World w = make_vn2_test_world();
    const uint16_t t = listed_mob(w, kWatchedModel, 9000, 9000);
    Entity& e = w.g.ent[t];
    if (c.watched == Watched::dead) e.act_life = -1;
    if (c.watched == Watched::hidden) e.flags |= kEntHidden;
    if (c.watched == Watched::not_creature) e.class64 = kClassEffect;
    StageVarRow r = pass_row(c.kind);
    r.watched = c.watched == Watched::unbound ? 0 : t;
    w.vn2_stagevars.rows = {StageVarRow{}, r};
    tick_stage_variables(w);
    EXPECT_EQ(row_fired(w, 1), c.fired) << c.what;
  }
}

// A row watching a model fires when no live, visible creature of the model remains: by default
// among the model's chain, with RUV_NO_VN2_STAGEVAR_REACT_ROSTER set in the pool (carried ones
// left out). The switch also stops the watch pass asking for the creature's chain.
TEST(SimVn2StagePassChild, DISABLED_ModelRowsAndTheRoster) {
  enum Member { listed, dead, hidden, unlisted, carried, none };
  std::string fired;
  for (const Member m : {listed, dead, hidden, unlisted, carried, none}) {
    World w = make_vn2_test_world();
    if (m != none) {
      const uint16_t t = *place_test_vn2_mob(w, kWatchedModel, 59, 9000, 9000, 0);
      if (m != unlisted && m != carried) bucket_test_vn2_mob(w, t);
      Entity& e = w.g.ent[t];
      if (m == dead) e.act_life = -1;
      if (m == hidden) e.flags |= kEntHidden;
      if (m == carried) e.f70 = 180;
    }
    StageVarRow r = pass_row(4, 0, 0x02);
    r.watched_model = kWatchedModel;
    w.vn2_stagevars.rows = {StageVarRow{}, r};
    tick_stage_variables(w);
    fired += row_fired(w, 1) ? 'F' : '-';
  }
  // A creature on a fired row that is not in its chain.
  World w = make_vn2_test_world();
  w.vn2_stagevars.rows = {StageVarRow{}, pass_row(3, 0, 0x04)};
  const uint16_t i = *place_test_vn2_mob(w, kPassModel, 59, 5000, 5000, 0);
  stage_row_attach_thing(w, i, 1);
  tick_stage_variables(w);
  child_report(fired + " " + watch_of(w, i));
}

TEST(SimVn2StagePass, ModelRowsAndTheRosterSwitch) {
  const std::string test = "SimVn2StagePassChild.DISABLED_ModelRowsAndTheRoster";
  EXPECT_EQ(run_child_test(test, {}).out, "-FFFFF 3/7/1\n");
  EXPECT_EQ(run_child_test(test, {{"RUV_NO_VN2_STAGEVAR_REACT_ROSTER", "1"}}).out, "-FF-FF 0/1/-\n");
}

// A go-to-point creature goes on to its row's next row once it lies within 2048 of the point in x
// and in y; next row 0 releases it; a next row past the rows leaves it where it is.
TEST(SimVn2StagePass, GoToPointArrivesWithin2048) {
  struct Case {
    int dx, dy;
    uint8_t next;
    const char* after;  // watch kind / phase / entry row
  };
  const Case cases[] = {
      {2048, 2048, 2, "2/7/2"},   {-2048, -2048, 2, "2/7/2"}, {2049, 0, 2, "1/7/1"},  {0, 2049, 2, "1/7/1"},
      {-2049, 2048, 2, "1/7/1"}, {0, 0, 0, "0/1/-"},         {0, 0, 9, "1/7/1"},
  };
  const uint16_t px = 40 * 256, py = 50 * 256;
  for (const Case& c : cases) {
    World w = make_vn2_test_world();
    StageVarRow arrive = pass_row(1, c.next);
    arrive.x = static_cast<int16_t>(px);
    arrive.y = static_cast<int16_t>(py);
    w.vn2_stagevars.rows = {StageVarRow{}, arrive, pass_row(2)};
    const uint16_t i = watcher_on(w, 1, static_cast<uint16_t>(px + c.dx), static_cast<uint16_t>(py + c.dy));
    tick_stage_variables(w);
    EXPECT_EQ(watch_of(w, i), c.after) << c.dx << "," << c.dy << " next " << int(c.next);
  }
}

// Across the 0x8000 seam the point (0x7F00) and the creature (0x8700) lie far apart as signed
// values; with RUV_NO_VN2_KIND1_SEAM set their wrapped gap is 2048, an arrival.
TEST(SimVn2StagePassChild, DISABLED_GoToPointSeam) {
  World w = make_vn2_test_world();
  StageVarRow arrive = pass_row(1, 2);
  arrive.x = 0x7F00;
  arrive.y = 0x2000;
  w.vn2_stagevars.rows = {StageVarRow{}, arrive, pass_row(2)};
  const uint16_t i = watcher_on(w, 1, 0x8700, 0x2000);
  tick_stage_variables(w);
  child_report(watch_of(w, i));
}

TEST(SimVn2StagePass, GoToPointSeamSwitch) {
  const std::string test = "SimVn2StagePassChild.DISABLED_GoToPointSeam";
  EXPECT_EQ(run_child_test(test, {}).out, "1/7/1\n");
  EXPECT_EQ(run_child_test(test, {{"RUV_NO_VN2_KIND1_SEAM", "1"}}).out, "2/7/2\n");
}

// A switch sets a kind-7 row's pulse (bits 3-4); each tick head counts it down by one, and while
// it lasts the row's creatures go on to the next row.
TEST(SimVn2StagePass, KeyRowPulseRunsDownAndMovesItsCreatures) {
  World w = make_vn2_test_world();
  w.vn2_stagevars.rows = {StageVarRow{}, pass_row(7, 2, 0x18 | 0x01), pass_row(6)};
  std::vector<int> flags;
  std::vector<std::string> moved;
  for (int t = 0; t < 4; ++t) {
    const uint16_t i = watcher_on(w, 1, static_cast<uint16_t>(5000 + 600 * t), 5000);
    tick_stage_variables(w);
    flags.push_back(w.vn2_stagevars.rows[1].flags);
    moved.push_back(watch_of(w, i));
  }
  EXPECT_EQ(flags, (std::vector<int>{0x11, 0x09, 0x01, 0x01}));
  EXPECT_EQ(moved, (std::vector<std::string>{"6/7/2", "6/7/2", "7/7/1", "7/7/1"}));
}

// Which watching creatures the pass takes: on a fired row, or holding another kind than its row,
// a listed, visible creature is released; engaged, hidden or unlisted ones, and rows past the
// rows, are left alone. Controlled creatures snap to their held phase.
TEST(SimVn2StagePass, FiredRowsReleaseTheirListedCreatures) {
  enum class Who { watching, other_kind, engaged, hidden, unlisted, past_rows };
  struct Case {
    const char* what;
    Who who;
    const char* after;
  };
  const Case cases[] = {
      {"watching a fired row", Who::watching, "0/1/-"}, {"kind unlike its row", Who::other_kind, "0/1/-"},
      {"engaged", Who::engaged, "10/2/1"},              {"hidden", Who::hidden, "3/7/1"},
      {"not in its chain", Who::unlisted, "3/7/1"},     {"entry past the rows", Who::past_rows, "3/7/5"},
  };
  for (const Case& c : cases) {
    World w = make_vn2_test_world();
    // Row 1 has fired; row 2 (a leash) never does.
    w.vn2_stagevars.rows = {StageVarRow{}, pass_row(3, 0, 0x04), pass_row(2)};
    const uint16_t i = *place_test_vn2_mob(w, kPassModel, 59, 5000, 5000, 0);
    if (c.who != Who::unlisted) bucket_test_vn2_mob(w, i);
    stage_row_attach_thing(w, i, c.who == Who::other_kind ? 2 : 1);
    Entity& e = w.g.ent[i];
    if (c.who == Who::other_kind) e.site_z = 4;
    if (c.who == Who::engaged) {
      e.site_z = 10;
      e.f70 = kPassModel * 8 + 2;
    }
    if (c.who == Who::hidden) e.flags |= kEntHidden;
    if (c.who == Who::past_rows) w.vn2_stagevars.watches[0].row = 5;
    tick_stage_variables(w);
    EXPECT_EQ(watch_of(w, i), c.after) << c.what;
  }
  World w = make_vn2_test_world();
  const uint16_t held = listed_mob(w, kPassModel, 5000, 5000);
  w.g.ent[held].site_z = 13;
  w.g.ent[held].f70 = kPassModel * 8 + 1;
  tick_stage_variables(w);
  EXPECT_EQ(w.g.ent[held].f70, kPassModel * 8 + 7) << "the controlled-slot snap runs";
}

// An engaged creature (watch kind 10) back in phase 0, 1, 3 or 7 resumes the row of its watch
// entry (a trigger on the row), or is released without one; phases 2, 4, 5, 6 and creatures past
// their chain's cursor are left engaged.
TEST(SimVn2StagePass, EngagedCreaturesResumeTheirRow) {
  struct Case {
    uint8_t phase;
    bool entry;
    bool listed_before_cursor;
    const char* after;
  };
  const Case cases[] = {
      {0, true, true, "2/7/1"},  {1, true, true, "2/7/1"},  {3, true, true, "2/7/1"},  {7, true, true, "2/7/1"},
      {2, true, true, "10/2/1"}, {4, true, true, "10/4/1"}, {5, true, true, "10/5/1"}, {6, true, true, "10/6/1"},
      {1, false, true, "0/1/-"}, {1, true, false, "10/1/1"},
  };
  for (const Case& c : cases) {
    World w = make_vn2_test_world();
    w.vn2_stagevars.rows = {StageVarRow{}, pass_row(2)};
    const uint16_t first = listed_mob(w, kPassModel, 4000, 5000);
    const uint16_t i = listed_mob(w, kPassModel, 5000, 5000);
    if (!c.listed_before_cursor) w.g.mob_chains.cursors[kPassModel] = 1;
    if (c.entry) stage_row_attach_thing(w, i, 1);
    Entity& e = w.g.ent[i];
    e.site_z = 10;
    e.f70 = static_cast<uint8_t>(kPassModel * 8 + c.phase);
    const uint8_t count = w.vn2_stagevars.rows[1].trigger_count;
    tick_stage_variables(w);
    EXPECT_EQ(watch_of(w, i), c.after) << int(c.phase) << " " << c.entry << " " << c.listed_before_cursor;
    const bool resumed = w.g.ent[i].site_z != 10 && c.entry;
    EXPECT_EQ(w.vn2_stagevars.rows[1].trigger_count, count + (resumed ? 1 : 0));
    EXPECT_EQ(w.g.ent[first].site_z, 0) << "a free creature is not resumed";
  }
}

// RUV_NO_SV_KIND10_RESUME is looked up on every tick: set between two ticks it stops the resume,
// unset again it lets it run.
TEST(SimVn2StagePassChild, DISABLED_ResumeSwitchFollowsTheEnvironment) {
  std::string seen;
  for (const int step : {0, 1, 2}) {
    if (step == 1) setenv("RUV_NO_SV_KIND10_RESUME", "", 1);
    if (step == 2) unsetenv("RUV_NO_SV_KIND10_RESUME");
    World w = make_vn2_test_world();
    w.vn2_stagevars.rows = {StageVarRow{}, pass_row(2)};
    const uint16_t i = watcher_on(w, 1);
    w.g.ent[i].site_z = 10;
    w.g.ent[i].f70 = kPassModel * 8 + 1;
    tick_stage_variables(w);
    seen += w.g.ent[i].site_z == 10 ? "kept " : "resumed ";
  }
  child_report(seen);
}

TEST(SimVn2StagePass, ResumeSwitchIsLookedUpEveryTick) {
  EXPECT_EQ(run_child_test("SimVn2StagePassChild.DISABLED_ResumeSwitchFollowsTheEnvironment", {}).out,
            "resumed kept resumed \n");
}

// ---- Watching creatures in the world tick ----

constexpr uint16_t kTickSeatId = 900;  // beyond every test pool: never an entity index

// A one-seat world whose seat flies at (seat_x, seat_y), 128 above the ground.
struct WatchWorld {
  World w = make_vn2_test_world({.pool_slots = 100});
  SeatPose pose;
  WatchWorld(uint16_t seat_x, uint16_t seat_y) {
    w.table.assign(16, LevelTableRow{});
    ruv::test::place_test_vn2_seat(w, 0, kTickSeatId, seat_x, seat_y, ruv::test::kVn2TestGround * 32 + 128);
    pose.x = seat_x;
    pose.y = seat_y;
    pose.z = ruv::test::kVn2TestGround * 32 + 128;
  }
  void tick() { ruv::test::tick_test_world(w, pose); }
  Entity& e(uint16_t i) { return w.g.ent[i]; }
};

constexpr uint16_t kWatchX = 60 * 256 + 128, kWatchY = 60 * 256 + 128;

// A leashed creature that the seat's approach wakes (within 6144) scans for targets on its acquire
// period (type-row element 13) and engages the nearest wizard in its cone and radius: watch kind
// 10, the target, phase 2 (or 6 with the type row's flag 0x08). Asleep, off its period, or with
// the seat outside its cone, it keeps watching.
TEST(SimVn2StageVars, LeashedCreatureAcquiresASeatInTheWorldTick) {
  struct Case {
    const char* what;
    uint8_t row;
    int seat_dy;  // the seat's offset in y (north is negative)
    uint8_t f63;
    bool engaged;
    uint8_t phase;
  };
  // Row 67: period 40, radius 8192, cone 512. Row 98: period 32, radius 1536, flag 0x08.
  const Case cases[] = {
      {"awake, ahead", 67, -3000, 0, true, 2},
      {"asleep: 7000 from the seat", 67, -7000, 0, false, 7},
      {"behind it", 67, 3000, 0, false, 7},
      {"off its period", 67, -3000, 1, false, 7},
      {"chasing in phase 6", 98, -1000, 0, true, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WatchWorld f(kWatchX, static_cast<uint16_t>(kWatchY + c.seat_dy));
    const uint16_t i = *place_test_vn2_mob(f.w, 3, c.row, kWatchX, kWatchY, 0);
    f.e(i).w146 = 1;
    // Row 1 leashes level thing 1 to its own cell.
    load_stage_vars(f.w, std::vector<uint64_t>{0, rec(2, 1, 60u | 60u << 16)});
    ASSERT_EQ(f.e(i).site_z, 2);
    f.e(i).f58 = 0;  // asleep until the seat comes near
    f.e(i).f63 = c.f63;
    f.tick();
    EXPECT_EQ(f.e(i).site_z, c.engaged ? 10 : 2);
    EXPECT_EQ(f.e(i).f70, 3 * 8 + c.phase);
    EXPECT_EQ(f.e(i).f146, c.engaged ? kTickSeatId : 0);
  }
}

// A creature going to a point heads straight for it on its eighth ticks, and on every 64th with a
// random jitter of 85 to 340 to one side.
TEST(SimVn2StageVars, GoToPointHeadsForItWithAJitterEvery64Ticks) {
  for (const uint8_t f63 : {uint8_t{8}, uint8_t{64}, uint8_t{128}}) {
    SCOPED_TRACE(int{f63});
    WatchWorld f(200 * 256, 200 * 256);
    const uint16_t i = *ruv::test::place_test_vn2_mob(f.w, 3, 67, 60 * 256, 60 * 256, 0);
    f.e(i).w146 = 1;
    // The point, a cell corner as the creature's place, lies 30 cells east: heading 512.
    load_stage_vars(f.w, std::vector<uint64_t>{0, rec(1, 1, 90u | 60u << 16)});
    f.e(i).f63 = f63;
    f.tick();
    const uint32_t g = (uint32_t{f.e(i).f34} - 512u) & 2047u;
    const uint32_t off = std::min(g, 2048u - g);
    if (f63 % 64 == 0) {
      EXPECT_GE(off, 85u);
      EXPECT_LE(off, 340u);
    } else {
      EXPECT_LE(off, 1u);
    }
  }
}

// A creature following its watched thing heads for it, and backs away from it once they overlap
// (both axes closer than the sum of their half-widths).
TEST(SimVn2StageVars, FollowerBacksOffTheThingItOverlaps) {
  for (const int gap : {2000, 100}) {
    SCOPED_TRACE(gap);
    WatchWorld f(200 * 256, 200 * 256);
    const uint16_t follower = *spawn_vn2_mob(f.w, 3, kWatchX, kWatchY, 0);
    const uint16_t ward = *spawn_vn2_mob(f.w, 2, static_cast<uint16_t>(kWatchX + gap), kWatchY, 0);
    f.e(follower).w146 = 1;
    f.e(ward).w146 = 2;
    f.e(ward).f70 = 16;  // idle: it stays where it is
    // Row 1 makes level thing 1 follow level thing 2.
    load_stage_vars(f.w, std::vector<uint64_t>{0, rec(5, 1, 2)});
    ASSERT_EQ(f.w.vn2_stagevars.rows[1].watched, ward);
    const bool overlap = gap < f.e(follower).f80 + f.e(ward).f80;
    ASSERT_EQ(overlap, gap < 1000);
    f.e(follower).f63 = 8;
    f.tick();
    const Entity& e = f.e(follower);
    const Entity& t = f.e(ward);
    const auto toward = atan2_2048(static_cast<int16_t>(t.x - e.x), static_cast<int16_t>(t.y - e.y));
    EXPECT_EQ(e.f34, overlap ? (toward + 1024) & 2047 : toward) << (overlap ? "away from it" : "toward it");
  }
}

// Creatures bound by model to a row that watches a model share what the first of them resolves:
// the second follows the first one's nearest creature of the watched model, not its own nearest.
TEST(SimVn2StageVars, SiblingsShareTheResolvedTarget) {
  WatchWorld f(200 * 256, 200 * 256);
  f.w.table[1].model = 3;  // the followers' model
  f.w.table[2].model = 2;  // the watched model
  const uint16_t a = *spawn_vn2_mob(f.w, 3, kWatchX, kWatchY, 0);
  const uint16_t b = *spawn_vn2_mob(f.w, 3, kWatchX, static_cast<uint16_t>(kWatchY + 30 * 256), 0);
  const uint16_t near_a = *spawn_vn2_mob(f.w, 2, static_cast<uint16_t>(kWatchX + 4 * 256), kWatchY, 0);
  const uint16_t near_b =
      *spawn_vn2_mob(f.w, 2, static_cast<uint16_t>(kWatchX + 4 * 256), static_cast<uint16_t>(kWatchY + 30 * 256), 0);
  f.e(a).w146 = f.e(b).w146 = 9;  // no row names level thing 9: both are bound by their model
  f.e(near_a).f70 = f.e(near_b).f70 = 16;  // idle
  load_stage_vars(f.w, std::vector<uint64_t>{0, rec(0x80 | 0x40 | 5, 1, 2)});
  ASSERT_EQ(f.e(a).site_z, 5);
  ASSERT_EQ(f.e(b).site_z, 5);
  f.e(a).f63 = f.e(b).f63 = 8;
  f.tick();
  const auto argument = [&](uint16_t i) { return f.w.vn2_stagevars.watches[*find_stage_watch(f.w, i)].argument; };
  EXPECT_EQ(argument(a), near_a);
  EXPECT_EQ(argument(b), near_a) << "not its own nearest, " << near_b;
  const Entity& eb = f.e(b);
  EXPECT_EQ(eb.f34, atan2_2048(static_cast<int16_t>(f.e(near_a).x - eb.x), static_cast<int16_t>(f.e(near_a).y - eb.y)));
}

}  // namespace

}  // namespace vn2_stage_vars_test
