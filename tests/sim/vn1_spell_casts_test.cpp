/*
 * Casts spells in small test worlds and checks what is left behind: the queued sounds, the new
 * shot's fields, the seat record, the spell tokens and the seat's charge. Several tests turn a
 * world into one line of text and compare it with a literal, so a change in a printed field shows
 * up as a text difference. The same report functions run again inside DISABLED_ tests, which the
 * parent starts through run_child_test with a switch set, then compares with its own expectation.
 * Slot order matters throughout: the vaskel is added first and takes slot 1, so later things land
 * in slots the tests can predict.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "sim/engine/arith.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/vn1/spells.hpp"
#include "support/child.hpp"
#include "support/sim_world.hpp"

namespace vn1_spell_casts_test {

namespace {

using namespace ruv::sim;
using ruv::test::add_test_vaskel;
using ruv::test::check_pool_invariants;
using ruv::test::child_report;
using ruv::test::make_test_world;
using ruv::test::run_child_test;
using ruv::test::spawn_test_thing;

// Positions count 256 units to a cell, so 0x8000 is cell 128, far enough from the 16-bit wrap that
// the launch offsets and reaches used with it stay in range.
constexpr uint16_t kX = 0x8000;
constexpr uint16_t kY = 0x8000;
constexpr CastPose kPose{kX, kY, 500, 0, 0, 7};  // heading 0 (toward -y), pitch 0, speed 7

// The vaskel must be the first thing added: the tests read the first shot from slot 2. The charge
// of 77 is a marker, because a cast that spends it leaves 0 and most shots then show 77 in f26.
World caster_world(GameId game) {
  World w = make_test_world({.game = game, .pool_slots = 64});
  EXPECT_EQ(add_test_vaskel(w, 0, kX, kY, 500), 1);
  w.wiz_charge[0] = 77;
  return w;
}

// Joins the sound ids in queue order with commas. With no sound the result is empty, which the
// table shows as "snd= ".
std::string sounds_text(const World& w) {
  std::string s;
  for (const SoundRequest& r : w.g.sounds) s += (s.empty() ? "" : ",") + std::to_string(r.sound);
  return s;
}

// The shot a cast made (the highest live slot above the vaskel) as one line, or "none".
std::string shot_text(const World& w) {
  // Counts down and stops before slot 1, the vaskel's own. The index is unsigned and starts at
  // size() - 1, so the pool must not be empty.
  for (size_t i = w.g.ent.size() - 1; i > 1; --i) {
    const Entity& e = w.g.ent[i];
    if (e.class64 != kClassShot) continue;
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  "m%d s%d life%u type%d spr%d at%u,%u,%d f26=%d f44=%u f140=%d pair%d,%d f66=%d f126=%d tag%u "
                  "dest%u,%u,%d",
                  e.model65, e.f70, e.max_life, e.type_row, e.type86, e.x, e.y, e.z, e.f26, e.f44, e.f140, e.f68,
                  e.f69, e.f66, e.f126, e.id24, e.dest_x, e.dest_y, e.site_z);
    return buf;
  }
  return "none";
}

// Builds a new world for the one cast, so no charge, sound or shot carries over between table rows
// and their order has no effect on the results.
std::string cast_report(GameId game, uint8_t spell) {
  World w = caster_world(game);
  cast_vn1_spell(w, 0, spell, 0, kPose, 0);
  return "snd=" + sounds_text(w) + " " + shot_text(w) + " charge=" + std::to_string(w.wiz_charge[0]) +
         " changed=" + std::to_string(w.item_changed);
}

struct ShotCase {
  GameId game;
  uint8_t spell;
  std::string want;
};

// A fresh shot carries f68 10 and f66 255 from its slot. Hand 0 at heading 0 launches one cell toward -x: (0x7F00, 0x8000), at z + 100. Destinations: a
// stamp of 10240 or 16384 straight ahead (-y) at the caster's height; set_shot_destination gives
// 16384 ahead for 0, 13, 17, 19, 23 and the ground 4096 ahead for 6, 8, 9.
const std::vector<ShotCase>& shot_cases() {
  // Built on the first call and then shared by the table test and the reports. Destinations follow
  // from kY: 32768 - 10240 = 22528, 32768 - 16384 = 16384 and 32768 - 4096 = 28672. In f126, 391
  // is 384 plus the pose speed 7; spell 11 leaves the speed out and also keeps the charge, hence
  // f26=0 and charge=77.
  static const std::vector<ShotCase> cases = {
      {GameId::vn1, 0, "snd=9 m0 s0 life21 type5 spr42 at32512,32768,600 f26=77 f44=125 f140=40 pair10,0 f66=255 f126=391 tag1 dest32768,16384,500 charge=0 changed=1"},
      {GameId::vn1, 23, "snd=9 m0 s0 life21 type5 spr42 at32512,32768,600 f26=77 f44=50 f140=200 pair10,0 f66=255 f126=391 tag1 dest32768,16384,500 charge=0 changed=1"},
      {GameId::vn1, 3, "snd=40 m1 s1 life10 type2 spr209 at32512,32768,600 f26=200 f44=100 f140=16 pair10,12 f66=10 f126=391 tag1 dest32768,22528,500 charge=0 changed=1"},
      {GameId::vn1, 6, "snd=9 m2 s2 life21 type1 spr211 at32512,32768,600 f26=77 f44=6000 f140=117 pair10,15 f66=255 f126=391 tag1 dest32768,28672,0 charge=0 changed=1"},
      {GameId::vn1, 7, "snd=15 m3 s3 life21 type1 spr76 at32512,32768,600 f26=77 f44=10000 f140=909 pair10,17 f66=255 f126=391 tag1 dest32768,22528,500 charge=0 changed=1"},
      {GameId::vn1, 8, "snd=15 m4 s4 life21 type1 spr210 at32512,32768,600 f26=77 f44=1000 f140=461 pair10,9 f66=255 f126=391 tag1 dest32768,28672,0 charge=0 changed=1"},
      {GameId::vn1, 9, "snd=15 m5 s5 life21 type1 spr211 at32512,32768,600 f26=77 f44=6000 f140=387 pair10,11 f66=255 f126=391 tag1 dest32768,28672,0 charge=0 changed=1"},
      {GameId::vn1, 11, "snd=9 m7 s7 life21 type1 spr213 at32512,32768,600 f26=0 f44=100 f140=147 pair10,26 f66=255 f126=384 tag1 dest32768,22528,500 charge=77 changed=1"},
      {GameId::vn1, 13, "snd=9 m8 s8 life21 type4 spr214 at32512,32768,600 f26=77 f44=2000 f140=45 pair10,25 f66=255 f126=391 tag1 dest32768,16384,500 charge=0 changed=1"},
      {GameId::vn1, 15, "snd=23 m9 s9 life9 type4 spr216 at32512,32768,600 f26=77 f44=500 f140=500 pair10,23 f66=255 f126=391 tag1 dest32768,16384,500 charge=0 changed=1"},
      {GameId::vn1, 17, "snd=9 m11 s11 life21 type1 spr281 at32512,32768,600 f26=77 f44=1 f140=1000 pair10,36 f66=255 f126=391 tag1 dest32768,16384,500 charge=0 changed=1"},
      {GameId::vn1, 18, "snd=9 m12 s12 life5 type1 spr216 at32512,32768,600 f26=77 f44=2000 f140=606 pair9,9 f66=255 f126=391 tag1 dest32768,16384,500 charge=0 changed=1"},
      {GameId::vn1, 19, "snd=40 m17 s18 life10 type2 spr209 at32512,32768,600 f26=77 f44=100 f140=235 pair10,54 f66=255 f126=391 tag1 dest32768,16384,500 charge=0 changed=1"},
      {GameId::vn1, 20, "snd=9 m16 s17 life21 type5 spr42 at32512,32768,600 f26=77 f44=24464 f140=98 pair10,53 f66=255 f126=391 tag1 dest32768,16384,500 charge=0 changed=1"},
      {GameId::vn1uf, 20, "snd=9 m16 s17 life21 type2 spr76 at32512,32768,600 f26=77 f44=5000 f140=192 pair10,53 f66=255 f126=391 tag1 dest32768,22528,500 charge=0 changed=1"},
      {GameId::vn1, 22, "snd= m18 s19 life21 type5 spr42 at32512,32768,600 f26=77 f44=7000 f140=742 pair10,55 f66=255 f126=391 tag1 dest32768,16384,500 charge=0 changed=1"},
      {GameId::vn1, 1, "snd=25 none charge=77 changed=0"},
      {GameId::vn1, 4, "snd= none charge=77 changed=0"},
      {GameId::vn1, 5, "snd= none charge=77 changed=0"},
      {GameId::vn1, 12, "snd= none charge=77 changed=0"},
      {GameId::vn1, 14, "snd= none charge=77 changed=0"},
      {GameId::vn1, 24, "snd= none charge=77 changed=0"},
  };
  return cases;
}

// Gives one newline-ended line per table row, headed by the spell number. Parent and child both
// call this, so a difference between their texts comes from the switch and not from the
// formatting.
std::string all_casts_report() {
  std::string out;
  for (const ShotCase& c : shot_cases()) out += std::to_string(c.spell) + ": " + cast_report(c.game, c.spell) + "\n";
  return out;
}

TEST(SimVn1SpellCasts, ShotTable) {
  // The casts to int make the failure message print numbers; a uint8_t would be streamed as a
  // character.
  for (const ShotCase& c : shot_cases())
    EXPECT_EQ(cast_report(c.game, c.spell), c.want) << "spell " << int(c.spell) << " game " << int(c.game);
}

// gtest skips tests with the DISABLED_ prefix in a normal run. SwitchRows starts this one by its
// full name, so renaming it means changing the string there too.
TEST(DISABLED_SimVn1SpellCastsChild, AllCasts) {
  const std::string text = all_casts_report();
  // Hands over the text line by line without the newline. The loop ends when no further newline is
  // found, so the text has to end with one or its last line would be dropped.
  for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
    child_report(text.substr(at, end - at));
}

// Each switch row changes only the lines the rules name; everything else stays as by default.
TEST(SimVn1SpellCasts, SwitchRows) {
  const std::string base = all_casts_report();
  // The first line of the spell (game order as in the table), with `from` replaced by `to`.
  const auto replace_line = [](std::string text, uint8_t spell, const std::string& from, const std::string& to) {
    // Searching for the newline together with the number keeps "1: " from matching inside "11: ".
    // The line at the start of the text has no newline before it, so it is compared separately and
    // gets position 0.
    const std::string head = std::to_string(spell) + ": ";
    size_t at = text.rfind("\n" + head);
    at = text.compare(0, head.size(), head) == 0 ? 0 : (at == std::string::npos ? at : at + 1);
    EXPECT_NE(at, std::string::npos) << head;
    // The match has to lie before the end of this line; otherwise the edit would silently change a
    // later spell's line.
    const size_t f = text.find(from, at);
    EXPECT_LT(f, text.find('\n', at)) << from;
    return text.replace(f, from.size(), to);
  };
  struct Row {
    const char* name;
    std::vector<std::tuple<uint8_t, std::string, std::string>> edits;
  };
  // Each edit names the default text and what the switch turns it into. With the duel dart switch,
  // spell 11 gets the pose speed after all, 384 + 7 = 391, and its destination stays 0,0,0. The
  // trailing space in "f44=1 " makes the whole number match, not just its first digit.
  const std::vector<Row> rows = {
      {"RUV_NO_VN1_METEOR_DEST_STAMP", {{7, "dest32768,22528,500", "dest0,0,0"}}},
      {"RUV_NO_VN1_DUEL_DART_EXACT", {{11, "f44=100", "f44=200"}, {11, "f126=384", "f126=391"},
                                      {11, "dest32768,22528,500", "dest0,0,0"}}},
      {"RUV_NO_VN1_UNDEAD_BOLT_44", {{17, "f44=1 ", "f44=100 "}}},
      {"RUV_NO_VN1_EMIT_DETONATION_PAIR", {{6, "pair10,15", "pair10,0"}, {8, "pair10,9", "pair10,0"},
                                           {9, "pair10,11", "pair10,0"}, {17, "pair10,36", "pair10,0"}}},
  };
  for (const Row& row : rows) {
    std::string want = base;
    // Edits build on one another, so the three for spell 11 all end up in the same line.
    for (const auto& [spell, from, to] : row.edits) want = replace_line(want, spell, from, to);
    const auto r = run_child_test("DISABLED_SimVn1SpellCastsChild.AllCasts", {{row.name, "1"}});
    // Checked apart from the output, since a child could print the right text and still fail.
    EXPECT_EQ(r.exit_code, 0) << row.name;
    EXPECT_EQ(r.out, want) << row.name;
  }
}

TEST(SimVn1SpellCasts, UndeadBoltFromTheCastle) {
  // f44 is the spell's cost when wizard 0's registered castle holds at least that much.
  for (const int32_t held : {12999, 13000}) {
    World w = caster_world(GameId::vn1);
    // Spawned before the cast, so the castle takes slot 2 and the shot the one after it, which is
    // why the check reads *castle + 1.
    const auto castle = spawn_test_thing(w, kClassWizard, 2, 0x4000, 0x4000);
    w.g.ent[*castle].f136 = held;
    // The castle has to be registered for its store to count; the table's world has none, and
    // there spell 17 gets f44=1, the same as with 12999 held here.
    w.g.castle_reg[0] = *castle;
    cast_vn1_spell(w, 0, 17, 0, kPose, 0);
    EXPECT_EQ(w.g.ent[*castle + 1].f44, held >= 13000 ? 13000 : 1) << held;
  }
}

TEST(SimVn1SpellCasts, LaunchSideAndGround) {
  struct Case {
    uint8_t hand;
    uint8_t ground;  // height byte everywhere: 32 units each
    uint16_t x, y;
  };
  // Hand 1 launches toward +x; a caster under the ground (20 * 32 = 640 > 500) fires from itself.
  for (const Case& c : {Case{0, 0, 0x7F00, kY}, Case{1, 0, 0x8100, kY}, Case{2, 0, 0x7F00, kY}, Case{3, 15, 0x8100, kY},
                        Case{0, 20, kX, kY}, Case{1, 20, kX, kY}}) {
    // Ground 15 is 15 * 32 = 480, still below the caster's 500, so hand 3 launches beside it.
    // Hands 0 and 2 share one side and 1 and 3 the other, each 0x100 units (one cell) from kX. The
    // launch height is 500 + 100 = 600 in every case, even where the ground is at 640.
    World w = make_test_world({.game = GameId::vn1, .pool_slots = 64, .ground = c.ground});
    add_test_vaskel(w, 0, kX, kY, 500);
    cast_vn1_spell(w, 0, 15, 0, kPose, c.hand);
    const Entity& e = w.g.ent[2];
    EXPECT_EQ(e.x, c.x) << int(c.hand) << " " << int(c.ground);
    EXPECT_EQ(e.y, c.y);
    EXPECT_EQ(e.z, 600);
  }
}

TEST(SimVn1SpellCasts, SizedShotsAndAFullPool) {
  World w = caster_world(GameId::vn1);
  // The sizes must be in place before the cast, because the fields checked below are filled from
  // them while the shot is made.
  ruv::test::install_test_sprite_sizes(w);
  cast_vn1_spell(w, 0, 19, 0, kPose, 0);
  const Entity& e = w.g.ent[2];
  EXPECT_EQ(e.type86, 209);
  // The test sizes grow with the sprite number: 4 * 209 + 8 = 844 for f80 and f82, 6 * 209 + 12 =
  // 1266 for f84, and half of that, 633, for f78.
  EXPECT_EQ(e.f80, 4 * 209 + 8);
  EXPECT_EQ(e.f82, 4 * 209 + 8);
  EXPECT_EQ(e.f84, 6 * 209 + 12);
  EXPECT_EQ(e.f78, (6 * 209 + 12) / 2);
  EXPECT_EQ(e.frames89, 1);

  // No free slot: the sound is queued, nothing else changes.
  World full = make_test_world({.game = GameId::vn1, .pool_slots = 2});
  // The vaskel takes slot 1 of this two-slot pool, which leaves nothing for the shot.
  add_test_vaskel(full, 0, kX, kY, 500);
  full.wiz_charge[0] = 77;
  cast_vn1_spell(full, 0, 0, 0, kPose, 0);
  EXPECT_EQ(sounds_text(full), "9");
  // The charge is spent only once the shot has its slot, so a failed cast costs the seat nothing
  // here.
  EXPECT_EQ(full.wiz_charge[0], 77);
  EXPECT_EQ(full.item_changed, 0);
  EXPECT_EQ(check_pool_invariants(full.g), "");
}

TEST(SimVn1SpellCasts, PitchedStamp) {
  // Pitch 256 (an eighth of a turn down) at heading 512 (+x): the reach splits into across and drop.
  const CastPose pose{100, 200, 300, 512, 256, 0};
  // A full turn is 2048 steps, so 256 is 45 degrees and both parts are 16384 * 0.7071 = 11585
  // after truncation. The height is signed and may go below zero: 300 - 11585 = -11285.
  const SeatPoint d = vn1_cast_stamp(pose, 16384);
  EXPECT_EQ(d.x, 100 + 11585);
  EXPECT_EQ(d.y, 200);
  EXPECT_EQ(d.z, 300 - 11585);
  // Heading 0 moves y down, and y wraps at 16 bits: 5 - 16384 = -16379 becomes 49157. With no
  // pitch the height stays at -7.
  EXPECT_EQ(vn1_cast_stamp(CastPose{0xFF00, 5, -7, 0, 0, 0}, 16384), (SeatPoint{0xFF00, static_cast<uint16_t>(5 - 16384), -7}));
}

// ---- Teleport and acceleration ----

std::string teleport_row(const World& w) {
  const PendingTeleport& t = w.pending_teleport[0];
  char buf[96];
  std::snprintf(buf, sizeof buf, "state%u %.4f,%.4f,%.4f", t.state, t.x, t.y, t.z);
  return buf;
}

TEST(SimVn1SpellCasts, TeleportToTheCastleAndBack) {
  World w = caster_world(GameId::vn1);
  const auto castle = spawn_test_thing(w, kClassWizard, 2, 0x2000, 0x3000, 96);
  w.g.castle_reg[0] = *castle;
  const auto token = spawn_vn1_spell_token(w, 10, 0, kX, kY, 0);
  cast_vn1_spell(w, 0, 10, *token, kPose, 0);
  EXPECT_EQ(sounds_text(w), "22");
  // The pending row holds cells rather than units: 0x2000 / 256 = 32, 0x3000 / 256 = 48 and 96 /
  // 256 = 0.375.
  EXPECT_EQ(teleport_row(w), "state1 32.0000,48.0000,0.3750");
  const SeatRecord& r = w.player[0];
  EXPECT_EQ(r.teleport_tag, 1);
  // The place the caster left is kept twice, on the seat record and on the token.
  EXPECT_EQ((SeatPoint{r.teleport_x, r.teleport_y, r.teleport_z}), (SeatPoint{kX, kY, 500}));
  const Entity& t = w.g.ent[*token];
  EXPECT_EQ((SeatPoint{t.dest_x, t.dest_y, t.site_z}), (SeatPoint{kX, kY, 500}));
  EXPECT_EQ(w.stop_request[0], 1);
  EXPECT_EQ(w.warp_row[0], (OptPair16{1, *token, 0}));

  // The second cast, from the castle, goes back to the remembered point and forgets it.
  w.pending_teleport[0] = PendingTeleport{};
  // The row was cleared just before, so state1 can only come from this cast. The height it returns
  // to is the remembered 500 / 256 = 1.9531.
  cast_vn1_spell(w, 0, 10, *token, CastPose{0x2000, 0x3000, 96, 0, 0, 0}, 0);
  EXPECT_EQ(teleport_row(w), "state1 128.0000,128.0000,1.9531");
  EXPECT_EQ(w.player[0].teleport_tag, 0);
  EXPECT_EQ(w.g.ent[*token].site_z, 0);
}

TEST(SimVn1SpellCasts, TeleportWithoutACastle) {
  World w = caster_world(GameId::vn1);
  const auto token = spawn_vn1_spell_token(w, 10, 0, kX, kY, 0);
  // A fixed seed makes the random heading predictable. The old tag and the height 3.5 are markers:
  // the hop must clear the tag but leave the row's height alone.
  w.g.ent[*token].rand = 1;
  w.player[0].teleport_tag = 1;
  w.pending_teleport[0].z = 3.5f;
  cast_vn1_spell(w, 0, 10, *token, kPose, 0);
  // 1 * 9377 + 9439 = 18816; 18816 & 2047 = 384: 64 cells along heading 384.
  EXPECT_EQ(w.g.ent[*token].rand, 18816u);
  // Heading 0 points toward -y, so x adds the sine and y subtracts the cosine. The shift by 2
  // scales the table value to a reach of 64 * 256 = 16384 units, and the cast to uint16_t wraps at
  // the map edge.
  const uint16_t tx = static_cast<uint16_t>(kX + (SIN_TABLE[384] >> 2));
  const uint16_t ty = static_cast<uint16_t>(kY - (COS_TABLE[384] >> 2));
  const PendingTeleport& row = w.pending_teleport[0];
  // Unlike a jump to the castle, which sets state 1, the hop leaves the state at 0.
  EXPECT_EQ(row.state, 0u);
  EXPECT_EQ(row.x, tx / 256.0f);
  EXPECT_EQ(row.y, ty / 256.0f);
  EXPECT_EQ(row.z, 3.5f);
  EXPECT_EQ(w.player[0].teleport_tag, 0);
  const Entity& t = w.g.ent[*token];
  EXPECT_EQ((SeatPoint{t.dest_x, t.dest_y, t.site_z}), (SeatPoint{tx, ty, 0}));
  EXPECT_EQ(w.warp_row[0], (OptPair16{1, *token, 0}));
}

// Runs three casts in one world, and their order matters: to the castle, back to the point the
// first cast remembered, then a hop once the castle is gone.
std::string teleport_switch_report() {
  World w = caster_world(GameId::vn1);
  const auto castle = spawn_test_thing(w, kClassWizard, 2, 0x2000, 0x3000, 96);
  w.g.castle_reg[0] = *castle;
  const auto token = spawn_vn1_spell_token(w, 10, 0, kX, kY, 0);
  cast_vn1_spell(w, 0, 10, *token, kPose, 0);
  std::string out = teleport_row(w) + " mark" + std::to_string(w.player[0].teleport_tag) + " dest" +
                    std::to_string(w.g.ent[*token].dest_x);
  cast_vn1_spell(w, 0, 10, *token, CastPose{0x2000, 0x3000, 96, 0, 0, 0}, 0);
  out += " | " + teleport_row(w) + " mark" + std::to_string(w.player[0].teleport_tag);
  // Slot 0 stands for no castle. Setting the seed to 1 again gives heading 384, as in
  // TeleportWithoutACastle.
  w.g.castle_reg[0] = 0;
  w.g.ent[*token].rand = 1;
  cast_vn1_spell(w, 0, 10, *token, kPose, 0);
  return out + " | dest" + std::to_string(w.g.ent[*token].dest_x) + "," + std::to_string(w.g.ent[*token].dest_y);
}

TEST(DISABLED_SimVn1SpellCastsChild, Teleport) { child_report(teleport_switch_report()); }

TEST(SimVn1SpellCasts, TeleportSwitches) {
  const std::string hop = std::to_string(static_cast<uint16_t>(kX + (SIN_TABLE[384] >> 2))) + "," +
                          std::to_string(static_cast<uint16_t>(kY - (COS_TABLE[384] >> 2)));
  EXPECT_EQ(teleport_switch_report(),
            "state1 32.0000,48.0000,0.3750 mark1 dest32768 | state1 128.0000,128.0000,1.9531 mark0 | dest" + hop);
  // The remembered point lives on the record only; the token's words stay as they were.
  auto r = run_child_test("DISABLED_SimVn1SpellCastsChild.Teleport", {{"RUV_NO_VN1_TELEPORT_SAVE_AXIS", "1"}});
  // The token keeps its zero destination after both the first cast and the hop, yet the way back
  // still reaches 128,128.
  EXPECT_EQ(r.out, "state1 32.0000,48.0000,0.3750 mark1 dest0 | state1 128.0000,128.0000,1.9531 mark0 | dest0,0\n");
  r = run_child_test("DISABLED_SimVn1SpellCastsChild.Teleport", {{"RUV_NO_VN1_TELEPORT_HOP_IN_PLACE", "1"}});
  // Here the hop writes the caster's own point, 32768,32768, to the token in place of the one 64
  // cells away.
  EXPECT_EQ(r.out, "state1 32.0000,48.0000,0.3750 mark1 dest32768 | state1 128.0000,128.0000,1.9531 mark0 | dest32768,32768\n");
}

TEST(SimVn1SpellCasts, AcceleratePairs) {
  World w = caster_world(GameId::vn1);
  const auto fwd = spawn_vn1_spell_token(w, 2, 0, kX, kY, 0);
  const auto back = spawn_vn1_spell_token(w, 21, 0, kX, kY, 0);
  // ring_tokens is indexed by spell number. Each of the two spells finds its opposite through this
  // table, so both must be entered before the first cast.
  w.player[0].ring_tokens[2] = *fwd;
  w.player[0].ring_tokens[21] = *back;
  w.g.ent[*fwd].f26 = 9;
  w.g.ent[*back].f26 = 9;
  cast_vn1_spell(w, 0, 2, *fwd, kPose, 0);
  EXPECT_EQ(w.player[0].accel_dir, 1);
  // Casting one direction sets the opposite token's timer to 0 and leaves its own at 9.
  EXPECT_EQ(w.g.ent[*back].f26, 0);
  EXPECT_EQ(w.g.ent[*fwd].f26, 9);
  cast_vn1_spell(w, 0, 21, *back, kPose, 0);
  // 0xFF is -1 in eight bits, the backward direction.
  EXPECT_EQ(w.player[0].accel_dir, 0xFF);
  EXPECT_EQ(w.g.ent[*fwd].f26, 0);
  EXPECT_EQ(sounds_text(w), "19,19");
  w.player[0].ring_tokens[21] = 0;  // no opposite token: only the direction changes
  cast_vn1_spell(w, 0, 2, *fwd, kPose, 0);
  EXPECT_EQ(w.player[0].accel_dir, 1);
}

// ---- The castle ball ----

struct BallCase {
  const char* name;
  GameId game = GameId::vn1;
  uint8_t hand = 0;
  uint8_t rule6 = 0;
  uint8_t strict = 0;
  uint8_t ground = 0;
  bool castle = false;
  // Differs from the expected ball level on purpose: the bound case has a castle at level 3 and
  // still expects 9 in the ball's f140.
  int16_t castle_level = 3;
  int32_t token_f136 = -1;  // -1: no Create Castle token
  uint16_t x = 0, y = 0;    // launch point
  uint16_t dest_x = 0, dest_y = 0;
  int16_t site_z = 0;
  uint8_t pair_a = 0, pair_b = 0;
  int16_t level = 9;
};

TEST(SimCastleBall, LaunchTable) {
  // Rule byte 6 moves the launch point onto the caster only in the first game and outside a
  // replay; the other two cases with it set stay one cell beside. A destination on the ground
  // takes the ground's height, 20 * 32 = 640, while the ball itself still starts at 600.
  const std::vector<BallCase> cases = {
      {.name = "hand 0 toward -x, no castle: 4096 ahead on the ground", .x = 0x7F00, .y = kY, .dest_x = kX,
       .dest_y = kY - 4096, .pair_a = 3, .pair_b = 2},
      {.name = "second hand toward +x", .hand = 1, .x = 0x8100, .y = kY, .dest_x = kX, .dest_y = kY - 4096, .pair_a = 3,
       .pair_b = 2},
      {.name = "rule byte 6: from the pose", .rule6 = 1, .x = kX, .y = kY, .dest_x = kX, .dest_y = kY - 4096,
       .pair_a = 3, .pair_b = 2},
      {.name = "rule byte 6 in a replay: beside", .rule6 = 1, .strict = 1, .x = 0x7F00, .y = kY, .dest_x = kX,
       .dest_y = kY - 4096, .pair_a = 3, .pair_b = 2},
      {.name = "under the ground", .ground = 20, .x = kX, .y = kY, .dest_x = kX, .dest_y = kY - 4096, .site_z = 640,
       .pair_a = 3, .pair_b = 2},
      {.name = "bound to a castle: no destination", .castle = true, .x = 0x7F00, .y = kY, .pair_a = 10, .pair_b = 43},
      {.name = "token 505 gives level 5", .token_f136 = 505, .x = 0x7F00, .y = kY, .dest_x = kX, .dest_y = kY - 4096,
       .pair_a = 3, .pair_b = 2, .level = 5},
      {.name = "token 0 gives level 9", .token_f136 = 0, .x = 0x7F00, .y = kY, .dest_x = kX, .dest_y = kY - 4096,
       .pair_a = 3, .pair_b = 2},
      {.name = "second game: always beside", .game = GameId::vn2, .rule6 = 1, .x = 0x7F00, .y = kY, .dest_x = kX,
       .dest_y = kY - 4096, .pair_a = 3, .pair_b = 2},
  };
  for (const BallCase& c : cases) {
    World w = make_test_world({.game = c.game, .pool_slots = 64, .ground = c.ground});
    add_test_vaskel(w, 0, kX, kY, 500);
    w.wiz_charge[0] = 33;
    w.rule_options[6] = c.rule6;
    w.strict_retail = c.strict;
    // Stays 0 without a castle and so doubles as the expected f146, the slot the ball is bound to.
    uint16_t castle = 0;
    if (c.castle) {
      castle = *spawn_test_thing(w, kClassWizard, 2, 0x1000, 0x2000);
      w.g.ent[castle].f26 = c.castle_level;
      w.g.castle_reg[0] = castle;
    }
    if (c.token_f136 >= 0) {
      const uint16_t t = *spawn_vn1_spell_token(w, 16, 0, kX, kY, 0);
      w.g.ent[t].f136 = c.token_f136;
      w.player[0].ring_tokens[16] = t;
    }
    // Reset after the setup, so the 1 expected below has to come from the cast itself.
    w.item_changed = 0;
    ASSERT_TRUE(cast_castle_ball(w, 0, kPose, c.hand, 0, 0)) << c.name;
    // The castle and the token may take slots before the ball does, so it is looked up by class
    // instead of by a fixed slot.
    uint16_t slot = 0;
    for (size_t i = 1; i < w.g.ent.size(); ++i)
      if (w.g.ent[i].class64 == kClassShot) slot = static_cast<uint16_t>(i);
    ASSERT_NE(slot, 0) << c.name;
    const Entity& ball = w.g.ent[slot];
    EXPECT_EQ(ball.model65, 10) << c.name;
    EXPECT_EQ((SeatPoint{ball.x, ball.y, ball.z}), (SeatPoint{c.x, c.y, 600})) << c.name;
    EXPECT_EQ((SeatPoint{ball.dest_x, ball.dest_y, ball.site_z}), (SeatPoint{c.dest_x, c.dest_y, c.site_z})) << c.name;
    EXPECT_EQ(ball.f68, c.pair_a) << c.name;
    EXPECT_EQ(ball.f69, c.pair_b) << c.name;
    EXPECT_EQ(ball.f146, castle) << c.name;
    EXPECT_EQ(ball.f140, c.level) << c.name;
    EXPECT_EQ(ball.f44, 10000) << c.name;
    if (c.game != GameId::vn2) {
      EXPECT_EQ(ball.f126, 384 + 7) << c.name;
    }
    EXPECT_EQ(ball.id24, 1) << c.name;
    // The charge moves from the seat to the ball: 33 arrives in f26 and the seat is left with 0.
    EXPECT_EQ(ball.f26, 33) << c.name;
    EXPECT_EQ(w.wiz_charge[0], 0) << c.name;
    EXPECT_EQ(w.item_changed, 1) << c.name;
  }
}

TEST(SimCastleBall, SecondGameLadderAndToken) {
  World w = make_test_world({.game = GameId::vn2, .pool_slots = 64});
  add_test_vaskel(w, 0, kX, kY, 500);
  // Index 2 is used below, so three entries are the least that will do.
  w.g.assets.spells.resize(3);
  auto& slot1 = w.g.assets.spells[2].levels[1];
  slot1[0] = 42;
  slot1[24] = 7;
  w.vn2_book.books[0].level[2] = 1;
  const uint16_t castle = *spawn_test_thing(w, kClassWizard, 2, 0x1000, 0x2000);
  w.g.castle_reg[0] = castle;
  const uint16_t token = *spawn_test_thing(w, kClassVn2Token, 2, kX, kY);
  w.g.ent[token].f30 = 1234;
  w.g.ent[token].f44 = 4321;
  w.g.ent[token].f140 = 3;
  // The castle's level picks one of seven tiers and is clamped to 0..6: 9 and 0x7FFE give 6, and
  // -1 gives 0.
  struct Case {
    int16_t level;
    uint8_t tier;
  };
  for (const Case& c : {Case{0, 0}, Case{5, 5}, Case{9, 6}, Case{0x7FFE, 6}, Case{-1, 0}}) {
    w.g.ent[castle].f26 = c.level;
    // Emptied before each cast, so the single row found afterwards was made by that cast.
    w.g.vn2_castle_research.clear();
    ASSERT_TRUE(cast_castle_ball(w, 0, kPose, 0, 1, token));
    ASSERT_EQ(w.g.vn2_castle_research.size(), 1u);
    const CastleLadderRegister& r = w.g.vn2_castle_research[0];
    EXPECT_EQ(r.owner, 1);
    // Just the chosen tier is filled; the other six must stay 0.
    for (uint8_t t = 0; t < 7; ++t) {
      EXPECT_EQ(r.value[t], t == c.tier ? 42 : 0) << c.level;
      EXPECT_EQ(r.kind[t], t == c.tier ? 7 : 0) << c.level;
    }
  }
  uint16_t ball = 0;
  for (size_t i = 1; i < w.g.ent.size(); ++i)
    if (w.g.ent[i].class64 == kClassShot) ball = static_cast<uint16_t>(i);
  EXPECT_EQ(w.g.ent[ball].f40, token);
  // The token's f30 and f44 hold different numbers to show which one is copied: the ball's f44
  // takes 1234 from f30, not 4321.
  EXPECT_EQ(w.g.ent[ball].f44, 1234);
  EXPECT_EQ(w.g.ent[ball].f140, 3);
  // A value above 255 and a negative limit are clamped; a second cast updates the same row.
  slot1[0] = 0x2C;
  // The value is two bytes, low byte first: 0x2C and 0x01 make 0x012C = 300, which is cut to 255.
  // The byte 0xF0 reads as -16 when signed and is raised to 0.
  slot1[1] = 0x01;
  slot1[24] = 0xF0;
  w.g.ent[castle].f26 = 2;
  ASSERT_TRUE(cast_castle_ball(w, 0, kPose, 0, 0, 0));
  ASSERT_EQ(w.g.vn2_castle_research.size(), 1u);
  EXPECT_EQ(w.g.vn2_castle_research[0].value[2], 255);
  EXPECT_EQ(w.g.vn2_castle_research[0].kind[2], 0);
}

// Describes the ball's destination and binding for a seat without a castle, then for one with a
// castle.
std::string ball_switch_report() {
  std::string out;
  for (const bool castle : {false, true}) {
    World w = make_test_world({.game = GameId::vn1, .pool_slots = 64, .ground = 3});
    add_test_vaskel(w, 0, kX, kY, 500);
    if (castle) {
      const uint16_t c = *spawn_test_thing(w, kClassWizard, 2, 0x1000, 0x2000);
      w.g.ent[c].f26 = 2;
      // The owner tag and a level of at least 1 let the castle be found by the scan as well as
      // through castle_reg, so both ways must bind the ball to it.
      w.g.ent[c].id24 = 1;
      w.g.castle_reg[0] = c;
    }
    cast_castle_ball(w, 0, kPose, 0, 0, 0);
    // The vaskel has slot 1 and the castle, if there is one, slot 2, so the ball is in slot 3 or
    // 2.
    const Entity& b = w.g.ent[castle ? 3 : 2];
    out += (castle ? " castle " : "none ") + std::to_string(b.dest_x) + "," + std::to_string(b.dest_y) + "," +
           std::to_string(b.site_z) + " bound" + std::to_string(b.f146);
  }
  return out;
}

TEST(DISABLED_SimCastleBallChild, Switches) { child_report(ball_switch_report()); }

TEST(SimCastleBall, Switches) {
  // The height 96 is the ground, 3 * 32, and bound2 is the castle's slot.
  EXPECT_EQ(ball_switch_report(), "none 32768,28672,96 bound0 castle 0,0,0 bound2");
  auto r = run_child_test("DISABLED_SimCastleBallChild.Switches", {{"RUV_NO_VN1_BOLT_DEST_STAMP", "1"},
                                                                   {"RUV_NO_VN1_CASTLE_UPGRADE_BALL_NO_DEST", "1"}});
  // With both switches the free ball's height stays 0, and the bound ball gets the castle's
  // position, 0x1000,0x2000 = 4096,8192.
  EXPECT_EQ(r.out, "none 32768,28672,0 bound0 castle 4096,8192,0 bound2\n");
  // The register switch scans for the seat's castle and wants level 1 or more.
  r = run_child_test("DISABLED_SimCastleBallChild.Switches", {{"RUV_NO_CASTLE_BIND_REGISTER", "1"}});
  EXPECT_EQ(r.out, "none 32768,28672,96 bound0 castle 0,0,0 bound2\n");
}

TEST(SimCastleBall, FullPoolAndCreateCastleSpell) {
  World full = make_test_world({.game = GameId::vn1, .pool_slots = 2});
  add_test_vaskel(full, 0, kX, kY, 500);
  full.wiz_charge[0] = 5;
  // A failed launch returns false and leaves both the charge and item_changed untouched.
  EXPECT_FALSE(cast_castle_ball(full, 0, kPose, 0, 0, 0));
  EXPECT_EQ(full.wiz_charge[0], 5);
  EXPECT_EQ(full.item_changed, 0);

  World w = caster_world(GameId::vn1);
  // Spell 16 goes through the general cast entry and still ends in a castle ball, model 10. Hand 1
  // puts it one cell toward +x, at 0x8100, which shows that the hand is passed on.
  cast_vn1_spell(w, 0, 16, 0, kPose, 1);
  EXPECT_EQ(sounds_text(w), "15");
  EXPECT_EQ(w.g.ent[2].class64, kClassShot);
  EXPECT_EQ(w.g.ent[2].model65, 10);
  EXPECT_EQ(w.g.ent[2].x, 0x8100);
}

}  // namespace

}  // namespace vn1_spell_casts_test
