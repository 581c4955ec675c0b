/*
 * Checks the parser of the fixed-size VN1 level record and the conversions that turn a record into
 * the parts of a level package. Records are built with Vn1RecordBuilder or taken from the shared
 * sample, and results are compared with the support tables of slots and generator words. Most
 * tests go through `parsed` first and hand its record to the conversion under test. The last one
 * runs vn1_level_package on raw bytes and compares its parts with those single conversions.
 */
#include "import/bake_vn1_level.hpp"

#include <gtest/gtest.h>

#include "import/bake.hpp"
#include "import/vn1_terrain.hpp"
#include "support/vn1_level_record.hpp"

namespace bake_vn1_level_test {

namespace {

using namespace ruv::import;
using ruv::test::Vn1RecordBuilder;
namespace fm = ruv::formats;

// A failed parse is recorded with its message, and an empty record is returned so that the caller
// never reads a missing value. EXPECT is needed here because ASSERT can't be used in a function
// that returns a value.
Vn1LevelRecord parsed(const std::vector<uint8_t>& bytes) {
  auto r = parse_vn1_level(bytes);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message);
  return r.ok() ? r.value() : Vn1LevelRecord{};
}

TEST(ImportBakeVn1Level, RefusesAnyOtherLength) {
  // One byte short, one byte long, empty, and a much smaller size: the length must match exactly,
  // and the message quotes the one received.
  for (size_t length : {size_t{38811}, size_t{38813}, size_t{0}, size_t{26116}}) {
    auto r = parse_vn1_level(std::vector<uint8_t>(length, 0));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "VN1 level must be 38812 bytes, got " + std::to_string(length));
  }
}

TEST(ImportBakeVn1Level, ReadsEveryField) {
  const Vn1LevelRecord r = parsed(ruv::test::vn1_sample_record());
  const auto g = ruv::test::vn1_varied_gen_params();
  EXPECT_EQ(r.pre_header, 0xA5A5A5A5u);
  EXPECT_EQ(r.seed, g.seed);
  EXPECT_EQ(r.off, g.off);
  // The support table holds raise as unsigned while the record has it signed, so the same bits are
  // compared after the cast.
  EXPECT_EQ(r.raise, static_cast<int32_t>(g.raise));
  EXPECT_EQ(r.gnarl, g.gnarl);
  EXPECT_EQ(r.river, g.river);
  EXPECT_EQ(r.sourc, g.sourc);
  EXPECT_EQ(r.snlin, g.snlin);
  EXPECT_EQ(r.snflt, g.snflt);
  EXPECT_EQ(r.bhlin, g.bhlin);
  EXPECT_EQ(r.bhflt, g.bhflt);
  EXPECT_EQ(r.rkste, g.rkste);
  EXPECT_FALSE(r.reserved_nonzero);

  for (const auto& c : ruv::test::vn1_slot_cases()) {
    const Vn1Slot& s = r.slots[c.slot];
    // Comparing the nine words as one array catches two fields that were swapped, and c.why names
    // the case that failed.
    EXPECT_EQ((std::array<uint16_t, 9>{s.class_, s.model, s.x, s.y, s.dis_id, s.swi_sz, s.swi_id, s.parent, s.child}),
              c.words)
        << c.why;
  }
  // Slot 0 must come out equal to a default slot, so nothing from its neighbours leaked in.
  EXPECT_EQ(r.slots[0], Vn1Slot{});

  // The record keeps the wizard numbers as raw unsigned words. Only vn1_wizards turns 0xFFFF into
  // -1.
  EXPECT_EQ(r.wizards[0].aggression, 0xFFFF);
  EXPECT_EQ(r.wizards[0].tempo, 0xFFFF);
  EXPECT_EQ(r.wizards[0].accuracy, 0x8000);
  EXPECT_EQ(r.wizards[0].starting_spells[0], 1);
  EXPECT_EQ(r.wizards[0].starting_spells[23], 2);
  EXPECT_EQ(r.wizards[0].allowed_spells, (std::array<uint8_t, 24>{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                                                  1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}));
  EXPECT_EQ(r.wizards[1].aggression, 5);
  EXPECT_EQ(r.wizards[1].tempo, 6);
  EXPECT_EQ(r.wizards[1].accuracy, 7);
  EXPECT_EQ(r.wizards[1].allowed_spells[5], 1);
  EXPECT_EQ(r.wizards[7], Vn1Wizard{});

  EXPECT_EQ(r.tail_38800, 0x1234);
  EXPECT_EQ(r.player_count, 2);
  // The last check reads these bytes again as little-endian words: levels 3 and 4 give 0x0403, and
  // the closing pair 0 and 255 gives 0xFF00.
  EXPECT_EQ(r.castle_levels, (std::array<uint8_t, 8>{3, 4, 0, 0, 0, 0, 0, 255}));
  // The same 12 bytes as words: the tail, the count, then the castle levels two by two.
  EXPECT_EQ(r.footer, (std::array<uint16_t, 6>{0x1234, 2, 0x0403, 0, 0, 0xFF00}));
}

// Bytes of a wizard block the game does not read stay out of the record.
TEST(ImportBakeVn1Level, UnreadBytesTakeNoPart) {
  const Vn1LevelRecord plain = parsed(Vn1RecordBuilder().bytes());
  Vn1RecordBuilder b;
  // Wizard blocks are 216 bytes each from 37072, so the eight end at 38800, where the tail begins.
  // These writes fall in block 2, which starts at 37504. If the parser took in one of these bytes,
  // the record would differ from the plain one.
  for (size_t offset : {0, 1, 2, 3, 6, 7, 10, 11, 14, 15, 40, 115, 140, 215}) b.u8(37072 + 216 * 2 + offset, 0xEE);
  EXPECT_EQ(parsed(b.bytes()), plain);
}

TEST(ImportBakeVn1Level, ReservedBlock) {
  struct Case {
    size_t offset;
    bool nonzero;
  };
  // The flag covers bytes 48 to 1089 with both ends included. The neighbours 47 and 1090 must
  // leave it clear.
  for (const Case c : {Case{48, true}, Case{1089, true}, Case{1090, false}, Case{47, false}}) {
    EXPECT_EQ(parsed(Vn1RecordBuilder().u8(c.offset, 1).bytes()).reserved_nonzero, c.nonzero) << c.offset;
  }
}

TEST(ImportBakeVn1Level, SlotClassesAndThings) {
  const Vn1LevelRecord r = parsed(ruv::test::vn1_sample_record());
  // Every case of the shared table is classified, and a slot of default values counts as empty.
  for (const auto& c : ruv::test::vn1_slot_cases()) EXPECT_EQ(classify_entity_slot(r.slots[c.slot]), c.expected) << c.why;
  EXPECT_EQ(classify_entity_slot(Vn1Slot{}), SlotClass::empty);

  // Things: the active and marker slots in slot order, keeping their indices.
  const fm::Things things = vn1_things(r);
  std::vector<fm::Thing> expected;
  for (const auto& c : ruv::test::vn1_slot_cases()) {
    // Slots of the other classes yield no thing, so the list is shorter than the slot table.
    if (c.expected != SlotClass::active && c.expected != SlotClass::marker) continue;
    const auto& w = c.words;
    // The slot index is stored in the thing because the packed list no longer shows it. The nine
    // words follow in the order of the table, and the last member stays empty for these records.
    expected.push_back(fm::Thing{static_cast<uint32_t>(c.slot),
                                 c.expected == SlotClass::marker ? fm::ThingKind::marker : fm::ThingKind::entity,
                                 w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], std::nullopt});
  }
  EXPECT_EQ(things.things, expected);
  ASSERT_FALSE(things.things.empty());
  // The first thing comes from slot 3 and the last from slot 1998, so list positions and slot
  // numbers must not be mixed up.
  EXPECT_EQ(things.things.front().slot, 3u);
  EXPECT_EQ(things.things.back().slot, 1998u);
  EXPECT_TRUE(vn1_things(parsed(Vn1RecordBuilder().bytes())).things.empty());
}

TEST(ImportBakeVn1Level, ThingKindNames) {
  struct Case {
    uint16_t class_, model;
    const char* name;
  };
  // A pair without a name is written as class/model, for example 2/4. The cases sit at the edges
  // of the named ranges and in gaps such as 5/15, between Trader and Wyvern. Class 11 is Switch at
  // both ends of the model range.
  const Case cases[] = {
      {2, 0, "Tree"},          {2, 3, "Bad Stone"},      {2, 4, "2/4"},
      {3, 3, "3/3"},           {3, 4, "Player start"},   {3, 11, "Player start"},   {3, 12, "3/12"},
      {5, 0, "Dragon"},        {5, 14, "Trader"},        {5, 15, "5/15"},           {5, 16, "Wyvern"},
      {7, 4, "Wind"},          {7, 5, "7/5"},            {10, 0, "Explosion"},      {10, 2, "10/2"},
      {10, 25, "Steal mana"},  {10, 52, "Crab egg"},     {10, 53, "10/53"},         {11, 0, "Switch"},
      {11, 65535, "Switch"},   {12, 0, "Fireball pickup"}, {12, 23, "Mini fireball pickup"}, {12, 24, "12/24"},
      {4, 0, "4/0"},           {13, 0, "13/0"},          {65535, 65535, "65535/65535"},
  };
  for (const Case& c : cases) EXPECT_EQ(thing_kind_name(c.class_, c.model), c.name) << c.class_ << "/" << c.model;
}

TEST(ImportBakeVn1Level, WizardsAndGenParams) {
  const Vn1LevelRecord r = parsed(ruv::test::vn1_sample_record());
  const fm::Wizards w = vn1_wizards(r);
  // All eight wizards are listed even though the player count is 2.
  ASSERT_EQ(w.wizards.size(), 8u);
  EXPECT_EQ(w.player_count, std::optional<uint16_t>(2));
  EXPECT_EQ(w.tail_38800, std::optional<uint16_t>(0x1234));
  const fm::WizardConfig& first = w.wizards[0];
  // The raw words are now read as signed 16-bit numbers: 0xFFFF is -1 and 0x8000 is -32768.
  EXPECT_EQ(first.aggression, -1);
  EXPECT_EQ(first.tempo, std::optional<int16_t>(-1));
  EXPECT_EQ(first.accuracy, std::optional<int16_t>(-32768));
  // The castle levels sit in the footer, apart from the wizard blocks, and are joined to the
  // wizards by index: 3 goes to the first and 255 to the last.
  EXPECT_EQ(first.castle_level, std::optional<uint8_t>(3));
  ASSERT_EQ(first.starting_spells.size(), 24u);
  EXPECT_EQ(first.starting_spells[23], 2);
  ASSERT_TRUE(first.allowed_spells.has_value());
  EXPECT_EQ(first.allowed_spells->size(), 24u);
  // Members for which a VN1 record has no value stay empty instead of being filled with zeros.
  EXPECT_FALSE(first.reflexes || first.perception || first.life);
  EXPECT_TRUE(first.starting_spell_levels.empty() && first.blocked_spells.empty());
  EXPECT_EQ(w.wizards[7].castle_level, std::optional<uint8_t>(255));
  // A list of zeros is still present: nothing allowed is different from no list at all.
  EXPECT_EQ(w.wizards[7].allowed_spells, std::optional<std::vector<uint8_t>>(std::vector<uint8_t>(24, 0)));

  Vn1RecordBuilder b;
  auto words = ruv::test::vn1_varied_gen_params();
  // The builder takes unsigned words, so -5 goes in as its two's complement and must come back
  // negative. River with all bits set must stay the large unsigned value.
  words.raise = static_cast<uint32_t>(-5);
  words.river = 0xFFFFFFFF;
  // Tail word 7, player count 8, then the castle levels. Level bytes 1 and 2 show up in the footer
  // below as 0x0201.
  b.gen(words).tail(7, 8, {1, 2, 3, 4, 5, 6, 7, 8});
  const fm::GenParams g = vn1_gen_params(parsed(b.bytes()));
  EXPECT_EQ(g.raise, -5);
  EXPECT_EQ(g.river, 0xFFFFFFFFu);
  EXPECT_EQ(g.pre_header, std::optional<uint32_t>(words.pre_header));
  EXPECT_EQ(g.seed, words.seed);
  EXPECT_EQ(g.rkste, words.rkste);
  EXPECT_FALSE(g.lriver.has_value());
  EXPECT_EQ(g.footer, (std::optional<std::array<uint16_t, 6>>({7, 8, 0x0201, 0x0403, 0x0605, 0x0807})));
}

TEST(ImportBakeVn1Level, PackageRecords) {
  const std::vector<uint8_t> bytes = ruv::test::vn1_sample_record();
  LevelOrigin origin;
  origin.member = 12;
  // The digest is taken from the same bytes that are packaged, and the package must carry source
  // and overlay through unchanged.
  origin.source = fm::Source{"LEVELS/DDLEVELS.DAT", 12, sha256_hex(bytes)};
  origin.overlay = "vn1uf/levels/LEV00012.DAT";
  auto package = vn1_level_package(bytes, ruv::sim::GameId::vn1uf, origin);
  ASSERT_TRUE(package.ok()) << package.error().message;
  const LevelPackage& p = package.value();
  // The format version and the epoch are pinned as plain numbers, so raising either one means
  // changing this test too.
  EXPECT_EQ(p.meta.format_version, 2u);
  EXPECT_EQ(p.meta.bake_epoch, 30u);
  EXPECT_EQ(p.meta.game, ruv::sim::GameId::vn1uf);
  EXPECT_EQ(p.meta.level, 12u);
  EXPECT_EQ(p.meta.source, origin.source);
  EXPECT_EQ(p.meta.overlay, origin.overlay);
  EXPECT_EQ(p.meta.importer, (fm::Importer{"ruv-import", "0.1.0"}));
  const Vn1LevelRecord r = parsed(bytes);
  // The package must hold just what the single conversions give for the same bytes.
  EXPECT_EQ(p.things, vn1_things(r));
  EXPECT_EQ(p.wizards, vn1_wizards(r));
  EXPECT_EQ(p.genparams, vn1_gen_params(r));
  EXPECT_FALSE(p.header.has_value());
  EXPECT_FALSE(p.stages.has_value());
  ASSERT_TRUE(p.terrain.has_value());
  // The expansion's planes: the game decides the rock and snow step.
  const Vn1TerrainPlanes planes = generate_vn1_terrain(*p.genparams, true);
  // Each plane is compared by itself, so a failure names the one that differs.
  EXPECT_EQ(p.terrain->height, planes.height);
  EXPECT_EQ(p.terrain->type, planes.type);
  EXPECT_EQ(p.terrain->shading, planes.shading);
  EXPECT_EQ(p.terrain->angle, planes.angle);
  EXPECT_FALSE(p.terrain->ceiling.has_value());
  // The same bytes baked for the base game must give another angle plane, which proves that the
  // game id reaches the generator. The temporary package lives until the end of the statement, so
  // reaching into it is valid.
  EXPECT_NE(vn1_level_package(bytes, ruv::sim::GameId::vn1, origin)->terrain->angle, planes.angle);

  auto refused = vn1_level_package(std::vector<uint8_t>(100, 0), ruv::sim::GameId::vn1, origin);
  ASSERT_FALSE(refused.ok());
  // The parser's message gets the source file and level from the origin in front. The source is
  // named even though an overlay is set.
  EXPECT_EQ(refused.error().message, "LEVELS/DDLEVELS.DAT level 12: VN1 level must be 38812 bytes, got 100");
}

}  // namespace

}  // namespace bake_vn1_level_test
