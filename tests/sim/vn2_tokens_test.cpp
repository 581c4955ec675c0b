// The spell table's level rows, the castle ladder register, spell tokens and graves.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sim/engine/pool.hpp"
#include "sim/engine/tables.hpp"
#include "sim/vn2/tokens.hpp"
#include "support/child.hpp"
#include "support/sim_world.hpp"

namespace {

using namespace ruv::sim;
using ruv::test::child_report;
using ruv::test::make_vn2_test_world;
using ruv::test::run_child_test;

void put32(uint8_t* p, int32_t v) {
  // Shifting the unsigned copy keeps negative values well defined: -1 becomes 0xFFFFFFFF and is
  // written as four 0xFF bytes, lowest byte first.
  const auto u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(u >> (8 * i));
}
void put16(uint8_t* p, int16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
}

// A level row's 26 bytes.
std::array<uint8_t, 26> level_bytes(const SpellLevelRow& r) {
  std::array<uint8_t, 26> b{};
  // The fields are packed with no padding: five 4-byte values at offsets 0 to 19, two 2-byte
  // values at 20 to 23, then two single bytes. Together they fill the 26 bytes exactly, so moving
  // one offset means moving those after it.
  put32(b.data(), r.amount);
  put32(b.data() + 4, r.price);
  put32(b.data() + 8, r.castle_value);
  put32(b.data() + 12, r.xp_threshold);
  put32(b.data() + 16, r.further);
  put16(b.data() + 20, r.text_id);
  put16(b.data() + 22, r.charge_steps);
  b[24] = r.mode;
  b[25] = r.flags;
  return b;
}

void set_level(World& w, uint8_t spell, int level, const SpellLevelRow& r) {
  // Grows the table only when the index is past its end, so rows set earlier survive and skipped
  // spells become default records.
  if (w.g.assets.spells.size() <= spell) w.g.assets.spells.resize(spell + 1u);
  w.g.assets.spells[spell].levels[static_cast<size_t>(level)] = level_bytes(r);
}

TEST(SimVn2Tokens, ParsedRecordsGiveTypedLevelRows) {
  std::vector<uint8_t> bytes(2 * 80 + 79, 0);  // two whole records and a cut one
  const SpellLevelRow a{-7, 1500, 50000, 12, 99, 201, 3, 0xFE, 0x81};
  const SpellLevelRow b{65536, -1, 0, 0, 0, 265, -2, 19, 0};
  // Offset 80 is the second record. Its first two bytes hold the level count and the rows follow
  // at 2, 28 and 54, so 2 + 3 * 26 = 80 bytes.
  put16(bytes.data() + 80, 3);
  std::memcpy(bytes.data() + 80 + 2, level_bytes(a).data(), 26);
  std::memcpy(bytes.data() + 80 + 54, level_bytes(b).data(), 26);
  std::vector<SpellRecord> out(1);
  parse_spell_records(bytes, out);
  // One existing entry plus two whole records gives 3; the trailing 79 bytes are one short of a
  // record and add nothing. The filled record therefore lands at index 2.
  ASSERT_EQ(out.size(), 3u);  // appended after what was there
  EXPECT_EQ(out[2].level_count, 3);
  EXPECT_EQ(spell_level_row(out[2], 0), a);
  // Level 1's bytes were left zero, and they must read back as a default row.
  EXPECT_EQ(spell_level_row(out[2], 1), SpellLevelRow{});
  EXPECT_EQ(spell_level_row(out[2], 2), b);
  // The value helper returns the row's castle_value, not its amount (-7) or price (1500).
  EXPECT_EQ(spell_level_value(out[2], 0), 50000);
}

TEST(SimVn2Tokens, LadderRegisterRecordsTheCastleLevel) {
  World w = make_vn2_test_world();
  // The ladder takes its numbers from spell 2's rows: amount becomes the value and mode the kind.
  // 0x80 is negative when read as a signed byte.
  set_level(w, 2, 0, SpellLevelRow{.amount = 300, .mode = 0x80});
  set_level(w, 2, 1, SpellLevelRow{.amount = -4, .mode = 3});
  set_level(w, 2, 2, SpellLevelRow{.amount = 17, .mode = 1});
  struct Case {
    uint16_t owner;
    uint8_t tier, level;
    bool recorded;
    uint8_t value, kind;
  };
  const std::vector<Case> cases = {
      {9, 1, 0, true, 255, 0},  // clamped to 255; a negative mode counts as 0
      {9, 7, 1, true, 0, 3},    // negative value as 0
      {9, 3, 5, true, 17, 1},   // a level above 2 reads level 2
      {9, 0, 1, false, 0, 0},   {9, 8, 1, false, 0, 0}, {0, 2, 1, false, 0, 0},
  };
  for (const Case& c : cases) {
    // Emptied for each case, so the size check counts one registration and the other tiers must
    // still be zero.
    w.g.vn2_castle_research.clear();
    register_ladder_price(w, c.owner, c.tier, c.level);
    if (!c.recorded) {
      EXPECT_TRUE(w.g.vn2_castle_research.empty()) << int(c.tier) << " " << c.owner;
      continue;
    }
    ASSERT_EQ(w.g.vn2_castle_research.size(), 1u);
    const CastleLadderRegister& r = w.g.vn2_castle_research[0];
    EXPECT_EQ(r.owner, c.owner);
    // Tiers run from 1 to 7 and are stored at tier - 1; tiers 0 and 8 and owner 0 are refused in
    // the cases above.
    for (uint8_t t = 1; t <= 7; ++t) {
      EXPECT_EQ(r.value[t - 1], t == c.tier ? c.value : 0) << int(t);
      EXPECT_EQ(r.kind[t - 1], t == c.tier ? c.kind : 0) << int(t);
    }
  }
  // One row per owner; a second owner appends.
  w.g.vn2_castle_research.clear();
  register_ladder_price(w, 9, 1, 2);
  // The same owner with another tier must reuse the row made by the call before, so three calls
  // leave two rows.
  register_ladder_price(w, 9, 2, 2);
  register_ladder_price(w, 11, 2, 2);
  ASSERT_EQ(w.g.vn2_castle_research.size(), 2u);
  EXPECT_EQ(find_ladder_row(w, 9)->value[1], 17);
  EXPECT_EQ(find_ladder_row(w, 11)->owner, 11);
  EXPECT_EQ(find_ladder_row(w, 12), nullptr);
  // Two or fewer records: ignored.
  w.g.assets.spells.resize(2);
  w.g.vn2_castle_research.clear();
  register_ladder_price(w, 9, 1, 0);
  EXPECT_TRUE(w.g.vn2_castle_research.empty());
}

TEST(SimVn2Tokens, TokensCarryTheirLevelZeroFields) {
  World w = make_vn2_test_world();
  // Traced for spell 5: amount 70000 is capped at 65535 in f30, and f140 is the price per charge
  // step, 900 / 4 = 225. f59 is 1 when bit 0 of flags is clear, as with flags 0 and 2, and 0 for
  // flags 1.
  set_level(w, 5, 0, SpellLevelRow{.amount = 70000, .price = 900, .castle_value = 4321, .charge_steps = 4, .flags = 0});
  set_level(w, 6, 0, SpellLevelRow{.amount = 12, .price = 900, .charge_steps = 0, .flags = 1});
  // With charge steps of zero or below there is no division, so f140 keeps the whole price, here
  // -50, although max_life clamps the same price to 0.
  set_level(w, 7, 0, SpellLevelRow{.amount = -3, .price = -50, .charge_steps = -2, .flags = 2});
  struct Case {
    uint8_t spell;
    uint16_t f30, f28;
    uint8_t f59;
    uint32_t max_life;
    int32_t f140, f136;
  };
  const std::vector<Case> cases = {
      {5, 65535, 4, 1, 900, 225, 4321},
      {6, 12, 0, 0, 900, 900, 0},    // no charge steps: the per-step price is the whole price
      {7, 0, 0, 1, 0, -50, 0},       // negatives: clamped f30, f28, max_life
      {40, 0, 0, 0, 0, 0, 0},        // no record: no level fields
  };
  for (const Case& c : cases) {
    const auto slot = spawn_spell_token(w, c.spell, 1000, 2000, 300);
    ASSERT_TRUE(slot);
    const Entity& e = w.g.ent[*slot];
    EXPECT_EQ(e.class64, kClassVn2Token);
    EXPECT_EQ(e.model65, c.spell);
    EXPECT_EQ(e.f70, static_cast<uint8_t>(3 * c.spell));
    EXPECT_EQ(e.type86, 77);
    EXPECT_EQ(e.frames89, 1);
    // Works out to 218 for type 77.
    EXPECT_EQ(e.f78, (4 * 77 + 128) / 2);
    EXPECT_EQ(e.f80, 768);
    EXPECT_EQ(e.f84, 1280);
    EXPECT_EQ(e.f44, 0);
    EXPECT_EQ(e.flags & (kEntMail | kEntLinked), kEntLinked);
    EXPECT_EQ(e.f30, c.f30) << int(c.spell);
    EXPECT_EQ(e.f28, c.f28) << int(c.spell);
    EXPECT_EQ(e.f59, c.f59) << int(c.spell);
    EXPECT_EQ(e.max_life, c.max_life) << int(c.spell);
    // The life counter starts at 0 even when max_life is 900.
    EXPECT_EQ(e.act_life, 0) << int(c.spell);
    EXPECT_EQ(e.f140, c.f140) << int(c.spell);
    EXPECT_EQ(e.f136, c.f136) << int(c.spell);
  }
  const auto grave = spawn_vn2_grave(w, 1000, 2000, 300);
  ASSERT_TRUE(grave);
  const Entity& g = w.g.ent[*grave];
  EXPECT_EQ(g.class64, kClassEffect);
  EXPECT_EQ(g.model65, 40);
  EXPECT_EQ(g.f70, 42);
  // Depends on the slot number, so graves in neighbouring slots start with different values.
  EXPECT_EQ(g.f26, *grave % 11);
  EXPECT_EQ(g.f28, 2);
  EXPECT_EQ(g.f56, 2);
  EXPECT_EQ(g.type86, 65);
  EXPECT_EQ(g.f80, (2 * 65 + 64) / 2);
  EXPECT_EQ(g.act_life, 300);  // the allocation's life
  // A short sprite table: the fallback boxes.
  w.g.assets.vn2_sprite_sizes.resize(65);
  const Entity& g2 = w.g.ent[*spawn_vn2_grave(w, 0, 0, 0)];
  EXPECT_EQ(g2.f78, 100);
  EXPECT_EQ(g2.f80, 0);
  const Entity& t2 = w.g.ent[*spawn_spell_token(w, 40, 0, 0, 0)];
  EXPECT_EQ(t2.f78, 75);
  // Uses up the pool, so that both spawners must return an empty result instead of a slot.
  while (alloc_thing_slot(w)) {
  }
  EXPECT_FALSE(spawn_spell_token(w, 1, 0, 0, 0));
  EXPECT_FALSE(spawn_vn2_grave(w, 0, 0, 0));
}

// The DISABLED_ prefix makes GoogleTest skip this body in an ordinary run; the test below starts
// it by name in a child process. It reports f44, frames89 and f56 in that order.
TEST(DISABLED_SimVn2TokensChild, Switched) {
  World w = make_vn2_test_world();
  const uint16_t t = *spawn_spell_token(w, 1, 0, 0, 0);
  const uint16_t g = *spawn_vn2_grave(w, 0, 0, 0);
  child_report(std::to_string(w.g.ent[t].f44) + " " + std::to_string(w.g.ent[t].frames89) + " " +
               std::to_string(w.g.ent[g].f56));
}

TEST(SimVn2Tokens, ConstructorSwitches) {
  // The name must match the child's suite and test exactly. With no switches set, the constructors
  // clear the token's f44, set its frames89 to 1 and set the grave's f56 to 2.
  const auto on = run_child_test("DISABLED_SimVn2TokensChild.Switched", {});
  EXPECT_EQ(on.out, "0 1 2\n");
  const auto off = run_child_test("DISABLED_SimVn2TokensChild.Switched", {{"RUV_NO_VN2_TOKEN_CTOR_CLEARS_2C", ""},
                                                                         {"RUV_NO_VN2_FRAMES89", ""},
                                                                         {"RUV_NO_VN2_GRAVE_MASK_HOME", ""}});
  // A fresh slot's f44 is the allocation's 100; frames89 and f56 stay as allocated.
  EXPECT_EQ(off.out, "100 0 0\n");
}

}  // namespace
