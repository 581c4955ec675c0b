/*
 * Checks how a second-game level record is parsed and how the parsed record is turned into package
 * records. The first group feeds built byte records to parse_vn2_level and compares fields,
 * refusals and edge values. The second group passes the parsed record on to vn2_level_header,
 * vn2_things, vn2_wizards, vn2_stages and vn2_gen_params. The parser keeps raw values, including
 * unknown map types and unusable things, and the conversions then refuse, drop or reinterpret
 * them, so an expectation belongs to the stage that makes the decision.
 */
#include <gtest/gtest.h>

#include "import/level_vn2.hpp"
#include "support/vn2_level_record.hpp"

namespace level_vn2_test {

namespace {

using namespace ruv::import;
using ruv::test::Vn2RecordBuilder;

TEST(ImportLevelVn2, RefusesWrongSizeAndVersion) {
  struct Case {
    size_t length;
    const char* message;
  };
  // The lengths one below and one above 26116 show that the size must match exactly, so a longer
  // record is refused and not cut.
  const Case cases[] = {
      {26115, "VN2 level must be 26116 bytes, got 26115"},
      {26117, "VN2 level must be 26116 bytes, got 26117"},
      {0, "VN2 level must be 26116 bytes, got 0"},
      {38812, "VN2 level must be 26116 bytes, got 38812"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes(c.length, 0);
    // The version is a little-endian word at the start, so this byte makes it 2 and leaves the
    // length as the fault. The guard avoids writing into the empty vector.
    if (c.length >= 2) bytes[0] = 2;
    auto r = parse_vn2_level(bytes);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, c.message);
  }
  // 0x0200 is version 2 with its bytes swapped, so reading in the wrong byte order would accept
  // it. 0xFFFF must be reported as 65535, not -1.
  for (uint16_t version : {uint16_t{1}, uint16_t{0}, uint16_t{0x0200}, uint16_t{0xFFFF}}) {
    auto r = parse_vn2_level(Vn2RecordBuilder().version(version).bytes());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "VN2 level version must be 2, got " + std::to_string(version));
  }
}

TEST(ImportLevelVn2, ReadsEveryField) {
  const auto bytes = ruv::test::vn2_sample_record(2);
  auto parsed = parse_vn2_level(bytes);
  ASSERT_TRUE(parsed.ok()) << parsed.error().message;
  const Vn2LevelRecord& r = parsed.value();
  EXPECT_EQ(r.level_id, 17);
  EXPECT_EQ(r.gfx_type, 3);
  EXPECT_EQ(r.basic_height, 150);
  EXPECT_EQ(r.map_type, Vn2MapType::cave);
  // The parsed record holds this word unsigned. The header conversion turns the same bits into -1,
  // as the Header test shows.
  EXPECT_EQ(r.unk07, 0xFFFF);
  EXPECT_EQ(r.number_of_players, 2);
  EXPECT_EQ(r.players, (std::array<uint8_t, 8>{1, 2, 0, 0, 0, 0, 0, 0}));

  const auto g = ruv::test::vn2_varied_gen_params();
  EXPECT_EQ(r.seed, g.seed);
  EXPECT_EQ(r.off, g.off);
  // The builder takes raise as an unsigned word while the record holds it signed, hence the cast.
  EXPECT_EQ(r.raise, static_cast<int16_t>(g.raise));
  EXPECT_EQ(r.gnarl, g.gnarl);
  EXPECT_EQ(r.river, g.river);
  EXPECT_EQ(r.lriver, g.lriver);
  EXPECT_EQ(r.sourc, g.sourc);
  EXPECT_EQ(r.snlin, g.snlin);
  EXPECT_EQ(r.snflt, g.snflt);
  EXPECT_EQ(r.bhlin, g.bhlin);
  EXPECT_EQ(r.bhflt, g.bhflt);
  EXPECT_EQ(r.rkste, g.rkste);

  // The values start with class, model, x and y, and end with par3.
  EXPECT_EQ(r.things[0], (Vn2Thing{1, 2, 10, 20, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(r.things[3], (Vn2Thing{15, 255, 255, 255, 1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(r.things[7].par3, 1);
  // Slot 1199 is the last one. The sample leaves it zero, and it must read as a default thing.
  EXPECT_EQ(r.things[1199], Vn2Thing{});

  EXPECT_EQ(r.wizards[0].aggression, 5);
  EXPECT_EQ(r.wizards[0].reflexes, 0xFFFF);
  EXPECT_EQ(r.wizards[0].perception, 7);
  EXPECT_EQ(r.wizards[0].life, 300);
  EXPECT_EQ(r.wizards[0].starting_spells[0], 1);
  EXPECT_EQ(r.wizards[0].starting_spell_levels[0], 2);
  // Index 25 is the last of 26 spells, so a list read from a shifted offset would miss this value.
  EXPECT_EQ(r.wizards[0].blocked_spells[25], 1);
  EXPECT_EQ(r.wizards[1].aggression, 9);
  EXPECT_EQ(r.wizards[7], Vn2Wizard{});

  EXPECT_EQ(r.checkpoints[0], (Vn2Checkpoint{0, 1, 100, 120}));
  // The parser keeps a checkpoint with a negative index in its slot; vn2_stages is what drops it.
  EXPECT_EQ(r.checkpoints[1].index, -1);
  EXPECT_EQ(r.checkpoints[2], (Vn2Checkpoint{5, 2, 30, 40}));
  EXPECT_EQ(r.variables[0], (Vn2StageVar{1, -1, 12, 34, 0xDEADBEEF}));
  EXPECT_EQ(r.variables[10], Vn2StageVar{});
}

TEST(ImportLevelVn2, EdgeValues) {
  // Map types: 0..2 as they are, everything else held as unknown.
  const std::pair<uint8_t, Vn2MapType> types[] = {
      {0, Vn2MapType::day}, {1, Vn2MapType::night}, {2, Vn2MapType::cave}, {3, Vn2MapType::unknown},
      {7, Vn2MapType::unknown}, {255, Vn2MapType::unknown}};
  for (auto [byte, type] : types) {
    // Parsing succeeds for unknown map types too. The refusal is left to vn2_level_header.
    auto r = parse_vn2_level(Vn2RecordBuilder().map_type(byte).bytes());
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->map_type, type) << int(byte);
  }
  // Signed raise, a 32-bit river count, the last thing slot and stage variable read whole.
  Vn2RecordBuilder b;
  Vn2RecordBuilder::GenParams g;
  g.raise = 0xFFFF;
  // Uses the highest and the lowest bit, so a read of 16 bits or a signed reading would give
  // another value.
  g.river = 0x80000001;
  // Slot 1199 and variable 10 are the last of their tables. The variable's bytes 0x80 and 0x7F are
  // the signed limits -128 and 127.
  b.gen(g).thing(1199, {9, 8, 7, 6, 5, 4, 3, 2, 1, 0xFFFF}).stage_var(10, 0x80, 0x7F, 255, 0, 0xFFFFFFFF);
  // Bytes that belong to no field are ignored.
  b.u8(25, 0xAA).u8(26, 0xBB).u16(69, 0xCCCC).u8(1000, 0xEE).u8(25092, 0xEE);
  auto r = parse_vn2_level(b.bytes());
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->raise, -1);
  EXPECT_EQ(r->river, 0x80000001u);
  // The test sets raise and river alone, so seed must still be 0 after the stray bytes written
  // above.
  EXPECT_EQ(r->seed, 0);
  EXPECT_EQ(r->things[1199], (Vn2Thing{9, 8, 7, 6, 5, 4, 3, 2, 1, 0xFFFF}));
  EXPECT_EQ(r->variables[10], (Vn2StageVar{-128, 127, 255, 0, 0xFFFFFFFF}));
}

}  // namespace

namespace {

using namespace ruv::import;
using ruv::test::Vn2RecordBuilder;
namespace fm = ruv::formats;

// For records that are expected to parse: the check records a failure but does not stop value()
// from being called on it.
Vn2LevelRecord parsed(const std::vector<uint8_t>& bytes) {
  auto r = parse_vn2_level(bytes);
  EXPECT_TRUE(r.ok());
  return r.value();
}

TEST(ImportLevelVn2Package, Header) {
  const auto header = vn2_level_header(parsed(ruv::test::vn2_sample_record(1)));
  ASSERT_TRUE(header.ok()) << header.error().message;
  EXPECT_EQ(header->level_id, 17);
  EXPECT_EQ(header->gfx_type, 3);
  EXPECT_EQ(header->map_type, fm::MapType::night);
  EXPECT_EQ(header->players, (std::array<int8_t, 8>{1, 2, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(header->basic_height, 150);
  // 0xFFFF in the record becomes -1 because the header field is a signed word.
  EXPECT_EQ(header->unk07, -1);
  EXPECT_EQ(header->number_of_players, 2);

  EXPECT_EQ(vn2_level_header(parsed(Vn2RecordBuilder().map_type(2).bytes()))->map_type, fm::MapType::cave);
  // All three bytes were already folded into one unknown value by the parser, so the message
  // cannot name the byte.
  for (uint8_t unknown : {uint8_t{3}, uint8_t{7}, uint8_t{255}}) {
    const auto refused = vn2_level_header(parsed(Vn2RecordBuilder().map_type(unknown).bytes()));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, "unknown map type");
  }
}

TEST(ImportLevelVn2Package, ThingFilter) {
  Vn2RecordBuilder b;
  b.thing(0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 1});         // only par3: kept, class 0
  b.thing(1, {1, 1, 256, 1, 0, 0, 0, 0, 0, 0});       // x above 255: dropped
  b.thing(2, {2, 3, 4, 5, 6, 7, 8, 9, 10, 11});       // kept, keeps slot 2
  b.thing(3, {16, 0, 0, 0, 0, 0, 0, 0, 0, 0});        // class above 15: dropped
  // The fifth value, 0xFFFF, passes because the limit of 255 applies to model, x and y and not to
  // the values after them.
  b.thing(4, {15, 255, 255, 255, 0xFFFF, 0, 0, 0, 0, 0});  // at every limit: kept
  b.thing(5, {1, 256, 0, 0, 0, 0, 0, 0, 0, 0});       // model above 255: dropped
  b.thing(6, {1, 0, 0, 256, 0, 0, 0, 0, 0, 0});       // y above 255: dropped
  b.thing(1199, {3, 0, 0, 0, 0, 0, 0, 0, 0, 0});      // last slot
  const fm::Things t = vn2_things(parsed(b.bytes()));
  // Eight slots are set; 1, 3, 5 and 6 break a limit, which leaves 0, 2, 4 and 1199. The other
  // slots are all zero and count as empty, as opposed to slot 0, which par3 alone keeps.
  ASSERT_EQ(t.things.size(), 4u);
  EXPECT_EQ(t.things[0], (fm::Thing{0, fm::ThingKind::entity, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
  EXPECT_EQ(t.things[1], (fm::Thing{2, fm::ThingKind::entity, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
  EXPECT_EQ(t.things[2], (fm::Thing{4, fm::ThingKind::entity, 15, 255, 255, 255, 0xFFFF, 0, 0, 0, 0, 0}));
  EXPECT_EQ(t.things[3].slot, 1199u);
  // par3 is zero in this slot but still has a value, so zero is not treated as absent.
  EXPECT_TRUE(t.things[3].par3.has_value());
  // A record with no things set gives an empty list, not 1200 zero entries.
  EXPECT_TRUE(vn2_things(parsed(Vn2RecordBuilder().bytes())).things.empty());
}

TEST(ImportLevelVn2Package, WizardsStagesAndGenParams) {
  const Vn2LevelRecord r = parsed(ruv::test::vn2_sample_record(0));

  const fm::Wizards w = vn2_wizards(r);
  ASSERT_EQ(w.wizards.size(), 8u);
  // The second-game conversion leaves these two unset; the first-game package is where they
  // appear.
  EXPECT_FALSE(w.player_count.has_value());
  EXPECT_FALSE(w.tail_38800.has_value());
  const fm::WizardConfig& first = w.wizards[0];
  EXPECT_EQ(first.aggression, 5);
  // The word 0xFFFF of the record is read as signed here, giving -1.
  EXPECT_EQ(first.reflexes, std::optional<int16_t>(-1));
  EXPECT_EQ(first.perception, std::optional<int16_t>(7));
  EXPECT_EQ(first.life, std::optional<int16_t>(300));
  ASSERT_EQ(first.starting_spells.size(), 26u);
  ASSERT_EQ(first.starting_spell_levels.size(), 26u);
  ASSERT_EQ(first.blocked_spells.size(), 26u);
  EXPECT_EQ(first.starting_spells[0], 1);
  EXPECT_EQ(first.starting_spell_levels[0], 2);
  EXPECT_EQ(first.blocked_spells[25], 1);
  // These fields have no counterpart in the second-game conversion and must stay absent, not zero.
  EXPECT_FALSE(first.accuracy || first.tempo || first.castle_level || first.allowed_spells);
  EXPECT_EQ(w.wizards[1].aggression, 9);
  EXPECT_EQ(w.wizards[7].aggression, 0);

  // Checkpoints with a negative index byte are dropped; stage variables never are.
  const fm::Stages s = vn2_stages(r);
  // Slot 1 is dropped and slot 2 moves up behind slot 0, so a position in this list is not a slot
  // number. The index field, 0 and 5 here, is kept.
  EXPECT_EQ(s.checkpoints,
            (std::vector<fm::StageCheckpoint>{{0, 1, 100, 120}, {5, 2, 30, 40}}));
  ASSERT_EQ(s.variables.size(), 11u);
  EXPECT_EQ(s.variables[0], (fm::StageVar{1, -1, 12, 34, 0xDEADBEEF}));
  EXPECT_EQ(s.variables[10], fm::StageVar{});
  Vn2RecordBuilder b;
  // 0x7F is 127 and is kept; 0x80 is -128 and is dropped. The words 0xFFFF and 0x8000 become -1
  // and -32768.
  b.checkpoint(0, 0x7F, 0xFFFF, 0x8000, 1).checkpoint(1, 0x80, 0, 0, 0);
  const fm::Stages edge = vn2_stages(parsed(b.bytes()));
  // The other six slots are all zero: index 0, kept.
  ASSERT_EQ(edge.checkpoints.size(), 7u);
  EXPECT_EQ(edge.checkpoints[0], (fm::StageCheckpoint{127, -1, -32768, 1}));

  Vn2RecordBuilder::GenParams gp;
  gp.seed = 0xFFFF;
  gp.raise = 0xFFFF;
  gp.river = 0xFFFFFFFF;
  gp.lriver = 0;
  gp.rkste = 0x8000;
  const fm::GenParams g = vn2_gen_params(parsed(Vn2RecordBuilder().gen(gp).bytes()));
  // seed and raise hold the same bits, 0xFFFF, but seed widens to 65535 while raise becomes -1.
  EXPECT_EQ(g.seed, 0xFFFFu);
  EXPECT_EQ(g.raise, -1);
  EXPECT_EQ(g.river, 0xFFFFFFFFu);
  // A zero lriver is still present, since the second-game record has the field.
  EXPECT_EQ(g.lriver, std::optional<uint32_t>(0));
  EXPECT_EQ(g.rkste, 0x8000u);
  EXPECT_FALSE(g.pre_header.has_value());
  EXPECT_FALSE(g.footer.has_value());
}

}  // namespace

}  // namespace level_vn2_test
