// The second game's capture import, step by step: the stage rows, the level table, the end row and
// its objective bindings, the slot maps, the rivals, the seat record and the seat's further words,
// each taken from a synthetic capture of the tests' scene (support/capture_images.hpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "sim/engine/capture_import.hpp"
#include "sim/engine/seat_phases.hpp"
#include "sim/vn2/stagevars.hpp"
#include "support/capture_images.hpp"
#include "support/child.hpp"
#include "support/sim_world.hpp"

namespace ruv::sim::capture_import_vn2_test {
namespace {

constexpr uint16_t kMount = 5;  // the scene's capturing player rides slot 5

World vn2_world() { return test::make_level_like_test_world(GameId::vn2, 1000); }

void import_ok(World& w, const Vn2StructImage& v) {
  const Result<CaptureImportReport> got = apply_take_tick(w, v);
  ASSERT_TRUE(got.ok()) << got.error().message;
}

// A live recorded thing of the class and model at (x, y), on the map.
void put_thing(Vn2StructImage& v, uint16_t slot, uint8_t class_, uint8_t model) {
  Vn2ThingBytes& r = v.things[slot];
  r[vn2_thing::class_] = class_;
  r[vn2_thing::model] = model;
  cap_put_u32(r, vn2_thing::life, 100);
  cap_put_u32(r, vn2_thing::flags, 0x4);
  cap_put_u16(r, vn2_thing::word76, 0x2000);
  cap_put_u16(r, vn2_thing::word78, 0x2000);
  cap_put_u32(r, vn2_thing::type_link, v.base160);
}

// ---- Stage rows and the level table ----

// Each recorded stage entry sets its row's kind (the low four bits), flags, next row and trigger
// count; a row of kind 6 or 7 takes the entry's word as its value, and a row of kind 3, 4 or 5 that
// does not watch by model takes the recorded watch target. Entries beyond the rows are not read.
TEST(SimCaptureImportVn2, StageRowsTakeTheRecordedEntries) {
  World w = vn2_world();
  // A creature made from level thing 0x0303, which the rows of kinds 4 and 8 watch once loaded.
  const uint16_t watched = *test::spawn_test_thing(w, kClassCreature, 6, 0x3000, 0x3000);
  w.g.ent[watched].w146 = 0x0303;
  const uint64_t records[] = {0,
                              pack_stage_record(3, 0, 1, 0, 0x0101),
                              pack_stage_record(6, 0, 2, 0, 0x0202),
                              pack_stage_record(7, 0, 3, 0, 0x0909),
                              pack_stage_record(4, 0, 4, 0, 0x0303),
                              pack_stage_record(8, 0, 5, 0, 0x0303)};
  load_stage_vars(w, records);
  ASSERT_EQ(w.vn2_stagevars.rows.size(), 6u);
  ASSERT_EQ(w.vn2_stagevars.rows[4].watched, watched);
  ASSERT_EQ(w.vn2_stagevars.rows[5].watched, watched);

  struct Entry {
    uint8_t kind_byte, flags, next, trigger_count;
    uint16_t word;
    uint16_t watch_target;
  };
  const Entry entries[kVn2LinkedEntries] = {
      {0x05, 0x00, 9, 1, 0x2222, 40},  // the empty row 0 follows its entry too
      {0x13, 0x20, 2, 3, 0x1111, 41},  // kind 3: the high bits are not the kind's
      {0x06, 0x00, 0, 0, 0x0777, 42},  // kind 6: the word is the row's data (its watch argument); no watch
      {0x07, 0x18, 1, 0, 0x0888, 43},  // kind 7 likewise (its switch key)
      {0x04, 0x02, 0, 0, 0x0444, 44},  // kind 4 watching by model: keeps its watched thing
      {0x08, 0x00, 0, 0, 0x0555, 45},  // kind 8: keeps its watched thing
      {0x03, 0x00, 0, 0, 0x0666, 46},  // no row 6 and beyond
  };
  Vn2StructImage v = test::vn2_scene_view();
  for (size_t j = 0; j < kVn2LinkedEntries; ++j) {
    uint8_t* raw = &v.linked_raw[8 * j];
    raw[0] = entries[j].kind_byte;
    raw[1] = entries[j].flags;
    raw[2] = entries[j].next;
    raw[3] = entries[j].trigger_count;
    raw[4] = static_cast<uint8_t>(entries[j].word);
    raw[5] = static_cast<uint8_t>(entries[j].word >> 8);
    v.linked[j] = entries[j].watch_target;
  }
  import_ok(w, v);

  // The row keeps its data word twice, as its value and as its argument (what kinds 6 and 7 read):
  // the recorded word replaces both.
  struct Want {
    uint8_t kind, flags, next, trigger_count;
    uint16_t value, watched;
  };
  const Want want[] = {
      {5, 0x00, 9, 1, 0, 40},          {3, 0x20, 2, 3, 0x0101, 41},       {6, 0x00, 0, 0, 0x0777, 0},
      {7, 0x18, 1, 0, 0x0888, 0},      {4, 0x02, 0, 0, 0x0303, watched},  {8, 0x00, 0, 0, 0x0303, watched},
  };
  ASSERT_EQ(w.vn2_stagevars.rows.size(), 6u);
  for (size_t j = 0; j < 6; ++j) {
    const StageVarRow& row = w.vn2_stagevars.rows[j];
    EXPECT_EQ(row.kind, want[j].kind) << j;
    EXPECT_EQ(row.flags, want[j].flags) << j;
    EXPECT_EQ(row.next, want[j].next) << j;
    EXPECT_EQ(row.trigger_count, want[j].trigger_count) << j;
    EXPECT_EQ(row.value, want[j].value) << j;
    EXPECT_EQ(row.argument, want[j].value) << j;
    EXPECT_EQ(row.watched, want[j].watched) << j;
  }
}

// The recorded level table replaces the first rows of the World's, as many as both hold.
TEST(SimCaptureImportVn2, TheLevelTableTakesTheRecordedRows) {
  const auto words_row = [](const std::array<uint16_t, 10>& a) {
    return LevelTableRow{a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9]};
  };
  const auto recorded = [](size_t r) {
    std::array<uint16_t, 10> a{};
    for (size_t k = 0; k < 10; ++k) a[k] = static_cast<uint16_t>(r * 10 + k);
    return a;
  };
  const LevelTableRow before = words_row({9, 9, 9, 9, 9, 9, 9, 9, 9, 9});
  for (const size_t world_rows : {size_t{3}, kVn2WordTableRows + 1}) {
    World w = vn2_world();
    replace_level_table(w, std::vector<LevelTableRow>(world_rows, before));
    Vn2StructImage v = test::vn2_scene_view();
    for (size_t r = 0; r < kVn2WordTableRows; ++r) v.word_table[r] = recorded(r);
    import_ok(w, v);
    ASSERT_EQ(w.table.size(), world_rows);
    for (size_t r = 0; r < world_rows; ++r)
      ASSERT_EQ(w.table[r], r < kVn2WordTableRows ? words_row(recorded(r)) : before) << world_rows << " " << r;
  }
}

// ---- The end row and the objective bindings ----

// The objective rows of a level: kinds 1, 2, 1, 2, 0, 1, 2, 1, 1; rows 2 and 3 bound at the level's
// start to the creature made from level row 2.
struct ObjectiveWorld {
  World w;
  uint16_t bound = 0;
};

ObjectiveWorld objective_world() {
  ObjectiveWorld o{vn2_world(), 0};
  o.bound = *test::spawn_test_thing(o.w, kClassCreature, 6, 0x100, 0x100);
  o.w.g.ent[o.bound].w146 = 2;
  const LevelCheckpoint checkpoints[] = {{5, 0, 1, 0}, {6, 0, 2, 0}, {2, 0, 1, 0},  {2, 0, 2, 0}, {0, 0, 0, 0},
                                         {7, 0, 1, 0}, {8, 0, 2, 0}, {9, 0, 1, 0}, {10, 0, 1, 0}};
  install_level_items(o.w, checkpoints);
  return o;
}

// The capturing player's end row (level won, objective pause 7, level-end countdown 9, the eight
// objective states) and the recorded bindings.
Vn2StructImage end_row_scene() {
  Vn2StructImage v = test::vn2_scene_view();
  const uint8_t end_row[11] = {1, 7, 9, 2, 1, 2, 1, 2, 1, 2, 2};
  for (size_t k = 0; k < 11; ++k) v.players[0][vn2_player::end_row + k] = end_row[k];
  struct Binding {
    uint8_t flag;
    std::optional<uint16_t> thing;
  };
  const Binding bindings[kVn2TargetSlots] = {{0x01, 40}, {0x03, 41}, {0x01, std::nullopt}, {0x02, 42},
                                             {0x01, 43}, {0x05, 999}, {0x00, std::nullopt}, {0x03, std::nullopt}};
  for (size_t k = 0; k < kVn2TargetSlots; ++k) {
    v.targets[k].kind = 1;
    v.targets[k].flag = bindings[k].flag;
    v.targets[k].thing = bindings[k].thing;
  }
  return v;
}

// Seat 0's end row gives the objective pause and the level-end countdown, and each of the first
// eight objective rows its state and, from its recorded binding's flags, its pulse (bit 1); a row
// that destroys or kills takes its bound target when the binding is bound (bit 0) and readable,
// keeps it when the binding is bound but unreadable, and loses it when unbound. The ninth row is
// not recorded.
TEST(SimCaptureImportVn2, TheEndRowSetsTheObjectiveRows) {
  ObjectiveWorld o = objective_world();
  import_ok(o.w, end_row_scene());
  const World& w = o.w;
  EXPECT_EQ(w.won[0], 1);
  EXPECT_EQ(w.objective_pause, 7);
  EXPECT_EQ(w.level_end_countdown, 9);
  struct Want {
    uint8_t state, pulse;
    uint16_t target_tag, target;
  };
  const Want want[] = {{2, 0, 1, 40}, {1, 1, 1, 41}, {2, 0, 1, o.bound}, {1, 1, 0, 0}, {2, 0, 0, 0},
                       {1, 0, 1, 999}, {2, 0, 0, 0}, {2, 1, 0, 0},      {1, 0, 0, 0}};
  ASSERT_EQ(w.objectives.size(), 9u);
  for (size_t k = 0; k < 9; ++k) {
    const ObjectiveRow& row = w.objectives[k];
    EXPECT_EQ(row.state, want[k].state) << k;
    EXPECT_EQ(row.pulse, want[k].pulse) << k;
    EXPECT_EQ(row.target_tag, want[k].target_tag) << k;
    EXPECT_EQ(row.target, want[k].target) << k;
  }
}

// ---- Slot maps ----

// The recorded alliances of class-5 things in mode 14 become the alliance-parent map (parents
// remapped; hidden things, other modes or classes and a parent of 0 give none); the other players'
// positive value words are kept by their vaskel slots. A later import empties the three maps first.
TEST(SimCaptureImportVn2, SlotMapsFollowEachImport) {
  World w = vn2_world();
  w.g.vn2_aura_claim[40] = 1;
  Vn2StructImage v = test::vn2_scene_view();
  struct Ally {
    uint16_t slot;
    uint8_t class_, mode;
    uint16_t parent;
    bool hidden;
  };
  const Ally allies[] = {{20, 5, 14, 7, false}, {21, 5, 14, 9, true},  {22, 5, 13, 7, false},
                         {23, 5, 14, 0, false}, {24, 5, 14, kMount, false}, {25, 2, 14, 7, false}};
  for (const Ally& a : allies) {
    put_thing(v, a.slot, a.class_, 1);
    v.things[a.slot][vn2_thing::mode] = a.mode;
    cap_put_u16(v.things[a.slot], 52, a.parent);
    if (a.hidden) cap_put_u32(v.things[a.slot], vn2_thing::flags, 0x404);
  }
  for (const auto& [player, mount, value] : {std::tuple{0, kMount, 5}, {1, 30, 77}, {2, 31, 0}, {3, 32, 0x8001}}) {
    cap_put_u16(v.players[static_cast<size_t>(player)], vn2_player::mount, static_cast<uint16_t>(mount));
    cap_put_u16(v.players[static_cast<size_t>(player)], vn2_player::value_word, static_cast<uint16_t>(value));
    if (mount != kMount) put_thing(v, static_cast<uint16_t>(mount), kClassWizard, 1);
  }
  import_ok(w, v);
  EXPECT_EQ(w.g.vn2_allied, (SlotMap{{20, 7}, {24, kMount}}));
  EXPECT_EQ(w.g.vn2_wanted, (SlotMap{{30, 77}}));
  EXPECT_TRUE(w.g.vn2_aura_claim.empty());

  import_ok(w, test::vn2_scene_view());
  EXPECT_TRUE(w.g.vn2_allied.empty());
  EXPECT_TRUE(w.g.vn2_wanted.empty());
}

// ---- Rivals ----

// Each rival whose player rides a recorded vaskel takes its player's and its vaskel's records; a
// rival of the capturing player or of a player without a vaskel has no wizard.
TEST(SimCaptureImportVn2, RivalsTakeTheirPlayersRecords) {
  World w = vn2_world();
  for (const uint8_t wizard : {1, 2, 3, 0})
    test::spawn_test_vn2_rival(w, wizard, 20, static_cast<uint8_t>(20 + 10 * wizard));
  Vn2StructImage v = test::vn2_scene_view();
  const auto rider = [&](size_t player, uint16_t mount, int32_t mana, int32_t capacity) {
    cap_put_u16(v.players[player], vn2_player::mount, mount);
    put_thing(v, mount, kClassWizard, 1);
    cap_put_u32(v.things[mount], 28, static_cast<uint32_t>(mana));
    cap_put_u32(v.things[mount], 24, static_cast<uint32_t>(capacity));
  };
  rider(1, 30, -250, -1);
  Vn2PlayerBytes& p1 = v.players[1];
  cap_put_u16(p1, vn2_player::cmd_speed, 300);
  cap_put_u16(p1, vn2_player::speed_words, static_cast<uint16_t>(-5));
  cap_put_u16(p1, vn2_player::speed_words + 2, static_cast<uint16_t>(-7));
  p1[vn2_player::goal] = 14;
  cap_put_u16(p1, vn2_player::flags32, 1);            // owns spell 0
  cap_put_u16(p1, vn2_player::flags32 + 48 + 2, 1);   // holds its hate of wizard 1
  cap_put_u16(p1, vn2_player::life_scale + 6, 300);
  cap_put_u16(p1, vn2_player::duel_partner, 31);
  cap_put_u32(p1, vn2_player::tether_range, 5000);
  cap_put_u32(p1, vn2_player::duel_mode, 7);
  cap_put_u16(p1, vn2_player::spell_owned + 2 * 2, 12);
  cap_put_u16(p1, vn2_player::hand_left, 3);
  cap_put_u16(p1, vn2_player::hand_right, 40);
  cap_put_u32(v.things[30], 16, 33);                  // the debit
  cap_put_u16(v.things[30], 148, 12);                 // the target
  cap_put_u16(v.things[30], vn2_thing::target_id, 0x4321);
  put_thing(v, 31, kClassWizard, 1);                  // player 2's vaskel, but player 2 names none
  rider(3, 32, 50, 900);
  Vn2PlayerBytes& p3 = v.players[3];
  cap_put_u32(p3, vn2_player::tether_range, 100);
  cap_put_u32(p3, vn2_player::duel_mode, static_cast<uint32_t>(-3));
  cap_put_u16(p3, vn2_player::duel_partner, 30);
  cap_put_u16(p3, vn2_player::life_scale + 6, static_cast<uint16_t>(-4));
  import_ok(w, v);

  ASSERT_EQ(w.vn2_rivals.size(), 4u);
  const RivalVn2& a = w.vn2_rivals[0];
  EXPECT_EQ(a.wizard, 30);
  EXPECT_EQ(a.speed, 300);
  EXPECT_EQ(a.strafe, -5);
  EXPECT_EQ(a.knock_speed, 0);
  EXPECT_EQ(a.purse, -250);
  EXPECT_EQ(a.max_purse, 0);
  EXPECT_EQ(a.mana_rate, 33);
  EXPECT_EQ(a.goal, static_cast<uint8_t>(RivalGoal::Defense));
  EXPECT_EQ(a.target, 12);
  EXPECT_EQ(a.target_sig, 0x4321);
  EXPECT_EQ(w.g.ent[30].f146, 12);
  EXPECT_EQ(a.owned[0], 1);
  EXPECT_EQ(a.owned[1], 0);
  EXPECT_EQ(a.hate_lock, (std::array<uint8_t, 8>{0, 1, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(a.book.tokens[2], 12);
  EXPECT_EQ(a.book.left_hand, 3);
  EXPECT_EQ(a.book.right_hand, 0xFF);
  EXPECT_EQ(a.life, 300);
  EXPECT_EQ(w.g.vn2_life_scale[1], 300);
  EXPECT_EQ(a.duel_on, 1u);
  EXPECT_EQ(a.duel_partner, 31);
  EXPECT_EQ(a.duel_tether, 3072);
  EXPECT_EQ(a.duel_level, 2);

  EXPECT_EQ(w.vn2_rivals[1].wizard, 0);  // player 2 rides nothing
  const RivalVn2& c = w.vn2_rivals[2];
  EXPECT_EQ(c.wizard, 32);
  EXPECT_EQ(c.purse, 50);
  EXPECT_EQ(c.max_purse, 900);
  EXPECT_EQ(c.duel_tether, 1024);
  EXPECT_EQ(c.duel_level, 0);
  EXPECT_EQ(c.life, 0);
  EXPECT_EQ(w.g.vn2_life_scale[3], 0);
  EXPECT_EQ(w.vn2_rivals[3].wizard, 0);  // the capturing player's wizard number
}

// ---- Seat 0 ----

// The capturing player and its vaskel with every value the seat takes.
struct SeatScene {
  int32_t mana, capacity, timer;
  uint16_t killer;
  int16_t regen_step, grace;
  uint32_t flags;  // the vaskel's recorded flags
  int16_t fall = 0;  // the vaskel's vertical speed
};

Vn2StructImage seat_scene(const SeatScene& s) {
  Vn2StructImage v = test::vn2_scene_view();
  Vn2ThingBytes& mount = v.things[kMount];
  cap_put_u32(mount, 28, static_cast<uint32_t>(s.mana));
  cap_put_u32(mount, 24, static_cast<uint32_t>(s.capacity));
  cap_put_u32(mount, vn2_thing::life, 4321);
  cap_put_u32(mount, 16, static_cast<uint32_t>(s.timer));
  cap_put_u16(mount, 46, s.killer);
  cap_put_u16(mount, 132, static_cast<uint16_t>(s.fall));
  cap_put_u32(mount, vn2_thing::flags, s.flags | 0x4);
  mount[69] = 2;  // dying
  Vn2PlayerBytes& p = v.players[0];
  cap_put_u16(p, vn2_player::regen_step, static_cast<uint16_t>(s.regen_step));
  cap_put_u16(p, vn2_player::grace, static_cast<uint16_t>(s.grace));
  cap_put_u32(p, vn2_player::regen, 12);
  cap_put_u16(p, vn2_player::hand_left, 4);
  return v;
}

// Seat 0's record is rebuilt from the capturing player and its vaskel: mana and capacity (at least
// 0), life, the regeneration step (sign-extended) and delay, the timer word (the vaskel's f26, at
// least 0), the grace ticks (at least 0), the fall speed (the vaskel's vertical speed), the killer
// (remapped), the hands, the flag bytes and the state; its first 56 bytes are zero.
TEST(SimCaptureImportVn2, TheSeatRecordIsRebuiltFromTheCapture) {
  struct Case {
    SeatScene scene;
    int32_t mana, capacity, timer;
    uint16_t killer;
    int32_t regen_step;
    uint16_t grace;
    uint8_t flag14, shield, invisible, rebound;
  };
  const Case cases[] = {
      {{700, 900, 77, 12, 40, 55, (1u << 14) | (1u << 22) | (1u << 5) | (1u << 15), -36},
       700, 900, 77, 12, 40, 55, 1, 1, 1, 1},
      {{-5, -6, -9, kMount, -3, -2, 0, 7}, 0, 0, 0, kMount, -3, 0, 0, 0, 0, 0},
      {{1, 2, 0x12345, 1200, 5, 0, 1u << 22}, 1, 2, 0x12345, 0, 5, 0, 0, 1, 0, 0},  // a killer beyond the pool
  };
  for (const Case& c : cases) {
    World w = vn2_world();
    w.player[0].jar[3] = 1;
    w.player[0].teleport_tag = 1;
    import_ok(w, seat_scene(c.scene));
    const SeatRecord& r = w.player[0];
    SCOPED_TRACE(c.mana);
    EXPECT_EQ(r.teleport_tag, 0);
    EXPECT_EQ(r.jar[3], 0);
    EXPECT_EQ(r.mana, c.mana);
    EXPECT_EQ(r.mana_capacity, c.capacity);
    EXPECT_EQ(r.life, 4321);
    EXPECT_EQ(r.regen_step, c.regen_step);
    EXPECT_EQ(r.regen_delay, 12);
    EXPECT_EQ(r.timer, c.timer);
    EXPECT_EQ(r.grace, c.grace);
    EXPECT_EQ(r.death_timer, c.scene.fall);
    EXPECT_EQ(r.f38, c.killer);
    EXPECT_EQ(r.hand0_present, 1);
    EXPECT_EQ(r.hand0_spell, 4);
    EXPECT_EQ(r.hand1_present, 0);
    EXPECT_EQ(r.flag14, c.flag14);
    EXPECT_EQ(r.shield, c.shield);
    EXPECT_EQ(r.invisible, c.invisible);
    EXPECT_EQ(r.rebound_on, c.rebound);
    EXPECT_EQ(r.state, 1);
  }
}

// Seat 0's further words: the debuff bytes, the wanted ticks (cleared), the danger ticks, the
// castle register of every wizard whose player rides a vaskel (its castle word, at least 0 and inside
// the pool), the rebound register (flag bit 15) and its precise mark (bit 4), the castle surcharge
// flag; the lists the walk queues for the tick's tail start empty.
TEST(SimCaptureImportVn2, SeatWordsFollowTheCapture) {
  for (const uint32_t flags : {0u, (1u << 4), (1u << 15), (1u << 4) | (1u << 15)}) {
    World w = vn2_world();
    w.g.player_aggro[0] = 50;
    w.g.castle_reg[2] = 9;
    w.g.vn2_cast_xp.push_back({});
    w.g.vn2_steal_mail.push_back({});
    w.g.vn2_castle_lock_mail.push_back({});
    Vn2StructImage v = test::vn2_scene_view();
    Vn2PlayerBytes& p = v.players[0];
    p[vn2_player::mobilize] = 1;
    p[vn2_player::slow] = 3;
    cap_put_u16(p, vn2_player::danger, 66);
    p[vn2_player::castle_surcharge] = 4;
    cap_put_u32(p, vn2_player::castle, 60);
    cap_put_u32(v.things[kMount], vn2_thing::flags, flags | 0x4);
    for (const auto& [player, mount, castle] :
         {std::tuple{1, 30, 61}, {2, 0, 62}, {3, 32, -5}, {4, 33, 70000}}) {
      cap_put_u16(v.players[static_cast<size_t>(player)], vn2_player::mount, static_cast<uint16_t>(mount));
      cap_put_u32(v.players[static_cast<size_t>(player)], vn2_player::castle, static_cast<uint32_t>(castle));
      if (mount != 0) put_thing(v, static_cast<uint16_t>(mount), kClassWizard, 1);
    }
    import_ok(w, v);
    SCOPED_TRACE(flags);
    EXPECT_EQ(w.g.vn2_mobilize[0], 1u);
    EXPECT_EQ(w.g.vn2_slow[0], 3u);
    EXPECT_EQ(w.g.player_aggro[0], 0);
    EXPECT_EQ(w.g.player_danger[0], 66);
    EXPECT_EQ(w.g.castle_reg, (std::array<uint16_t, 8>{60, 61, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(w.g.player_rebound_reg[0], (flags >> 15) & 1u);
    EXPECT_EQ(w.g.vn2_rebound_precise[0], (flags >> 4) & 1u);
    EXPECT_EQ(w.castle_surcharge[0], 1);
    EXPECT_TRUE(w.g.vn2_cast_xp.empty());
    EXPECT_TRUE(w.g.vn2_steal_mail.empty());
    EXPECT_TRUE(w.g.vn2_castle_lock_mail.empty());
  }
}

// ---- Switches ----

// The scene with a bound but unreadable objective binding, an alliance and both rebound bits: prints
// the binding's target, the alliance map's size, the rebound register and the precise mark.
TEST(SimCaptureImportVn2, DISABLED_ChildSwitchedImport) {
  ObjectiveWorld o = objective_world();
  Vn2StructImage v = end_row_scene();
  put_thing(v, 20, kClassCreature, 1);
  v.things[20][vn2_thing::mode] = 14;
  cap_put_u16(v.things[20], 52, 7);
  cap_put_u32(v.things[kMount], vn2_thing::flags, (1u << 4) | (1u << 15) | 0x4);
  o.w.g.player_rebound_reg[0] = 0;
  o.w.g.vn2_rebound_precise[0] = 7;
  import_ok(o.w, v);
  test::child_report(std::to_string(o.w.objectives[2].target_tag) + " " + std::to_string(o.w.objectives[2].target) +
                     " " + std::to_string(o.w.g.vn2_allied.size()) + " " + std::to_string(o.w.g.player_rebound_reg[0]) +
                     " " + std::to_string(o.w.g.vn2_rebound_precise[0]));
}

TEST(SimCaptureImportVn2, SwitchesTurnStepsOff) {
  const auto run = [](const char* name) {
    std::vector<std::pair<std::string, std::string>> env;
    if (name != nullptr) env.push_back({name, ""});
    return test::run_child_test("SimCaptureImportVn2.DISABLED_ChildSwitchedImport", env).out;
  };
  const ObjectiveWorld o = objective_world();
  const std::string bound = "1 " + std::to_string(o.bound);
  EXPECT_EQ(run(nullptr), bound + " 1 1 1\n");
  EXPECT_EQ(run("RUV_NO_STAGE_BIND_KEEP_UNREADABLE"), "0 0 1 1 1\n");
  EXPECT_EQ(run("RUV_NO_VN2_ALLIANCE_PARENT_SEAT"), bound + " 0 1 1\n");
  EXPECT_EQ(run("RUV_NO_VN2_REBOUND_SEAT"), bound + " 1 0 7\n");
}


// ---- Imported things in play ----

// A recorded castle piece (class 10, model 79, state 86) in turret sub-state 9 or 10 (no rule of the
// engine puts a piece there; only a recorded take brings one) is played on from there by the world
// tick: sub-state 9 just ends it, sub-state 10 leaves a mana ball owned by the piece's owner in its
// place and ends it.
TEST(SimCaptureImportVn2, ImportedPiecesInTheirLastSubStatesEnd) {
  for (const uint8_t sub : {uint8_t{9}, uint8_t{10}}) {
    SCOPED_TRACE(int{sub});
    World w = vn2_world();
    Vn2StructImage v = test::vn2_scene_view();
    put_thing(v, 20, kClassEffect, 79);
    v.things[20][69] = 86;   // the state
    v.things[20][70] = sub;  // the turret sub-state
    cap_put_u16(v.things[20], 52, kMount);  // owned by the capturing player's vaskel
    import_ok(w, v);
    uint16_t piece = 0;
    for (size_t i = 1; i < w.g.ent.size(); ++i)
      if (w.g.ent[i].class64 == kClassEffect && w.g.ent[i].model65 == 79) piece = static_cast<uint16_t>(i);
    ASSERT_NE(piece, 0);
    ASSERT_EQ(w.g.ent[piece].f71, sub);
    const uint16_t owner = w.g.ent[piece].id24;
    ASSERT_NE(owner, 0);
    const uint16_t x = w.g.ent[piece].x, y = w.g.ent[piece].y;
    const auto balls = [&] {
      std::vector<uint16_t> out;
      for (size_t i = 1; i < w.g.ent.size(); ++i)
        if (w.g.ent[i].class64 == kClassEffect && w.g.ent[i].model65 == 39 && (w.g.ent[i].flags & kEntHidden) == 0)
          out.push_back(static_cast<uint16_t>(i));
      return out;
    };
    const std::vector<uint16_t> before = balls();
    SeatPose pose = test::parked_test_seat_pose(w);
    test::tick_with_parked_seat(w, pose);
    EXPECT_TRUE(w.g.ent[piece].class64 != kClassEffect || w.g.ent[piece].model65 != 79 ||
                (w.g.ent[piece].flags & kEntHidden) != 0)
        << "ended";
    std::vector<uint16_t> made;
    for (const uint16_t b : balls())
      if (std::find(before.begin(), before.end(), b) == before.end()) made.push_back(b);
    if (sub == 9) {
      EXPECT_TRUE(made.empty());
    } else {
      ASSERT_EQ(made.size(), 1u);
      const Entity& ball = w.g.ent[made[0]];
      EXPECT_EQ(ball.id24, owner);
      EXPECT_EQ(ball.x, x);
      EXPECT_EQ(ball.y, y);
    }
  }
}

}  // namespace
}  // namespace ruv::sim::capture_import_vn2_test
