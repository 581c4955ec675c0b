/*
 * Builds level packages in memory, without reading a file, as fixed input for tests. Small helpers
 * fill the repeated pieces (meta, map planes, things) from a level, seed or slot, and the sample
 * functions add literal values, many at the ends of their number ranges. Nothing is random or
 * shared, so two calls build equal packages. The two full samples differ in which optional members
 * they fill; the bare one sets only its meta.
 */
#include "support/level_package_fixture.hpp"

#include "import/bake.hpp"

namespace ruv::test {

namespace {

formats::Meta meta(sim::GameId game, std::uint32_t level) {
  formats::Meta m;
  m.format_version = 2;
  m.bake_epoch = import::kBakeEpoch;
  m.game = game;
  m.level = level;
  m.importer = {"ruv-import", "0.1.0"};
  return m;
}

// Runs a recurrence that wraps modulo 2^32 and keeps bits 16 to 23 of each state. Seed 1 gives
// state 18816 and byte 0, then state 176447071 and byte 132. The bytes depend on the seed alone,
// and the samples give each plane its own seed so that swapped planes show up in a comparison.
std::vector<std::uint8_t> plane(std::uint32_t seed) {
  std::vector<std::uint8_t> p(import::kMapPlaneBytes);
  std::uint32_t x = seed;
  for (auto& b : p) {
    x = x * 9377 + 9439;
    b = static_cast<std::uint8_t>(x >> 16);
  }
  return p;
}

formats::Thing thing(std::uint32_t slot, formats::ThingKind kind, std::uint16_t class_, std::uint16_t model) {
  formats::Thing t;
  t.slot = slot;
  t.kind = kind;
  t.class_ = class_;
  t.model = model;
  // Slots go past 255, so the product is brought back into 0..255: slot 1199 gives 3597 mod 256 =
  // 13.
  t.x = static_cast<std::uint16_t>(slot * 3 % 256);
  t.y = 255;
  t.dis_id = 1;
  t.swi_sz = 0;
  t.swi_id = 65535;
  t.parent = 0;
  t.child = 12;
  return t;
}

}  // namespace

import::LevelPackage sample_vn1_package() {
  import::LevelPackage p;
  p.meta = meta(sim::GameId::vn1, 7);
  p.meta.source = formats::Source{"LEVELS/LEVELS.DAT", 7, std::string(64, 'a')};
  // Slots 0, 3 and 4 leave a gap, so a thing's slot cannot be mistaken for its place in the list.
  p.things.things = {thing(0, formats::ThingKind::entity, 1, 0), thing(3, formats::ThingKind::marker, 5, 2),
                     thing(4, formats::ThingKind::entity, 2, 9)};

  formats::GenParams g;
  g.pre_header = 0xDEADBEEF;
  g.seed = 4242;
  g.off = 128;
  g.raise = -5;
  g.gnarl = 3;
  g.river = 2;
  g.sourc = 90;
  g.snlin = 150;
  g.snflt = 20;
  g.bhlin = 60;
  g.bhflt = 10;
  g.rkste = 30;
  g.footer = std::array<std::uint16_t, 6>{0, 1, 2, 65535, 4, 5};
  p.genparams = g;

  formats::WizardConfig w1;
  w1.aggression = 3;
  w1.reflexes = static_cast<std::int16_t>(0xFFFF);  // a stored word of 0xFFFF
  w1.perception = 7;
  w1.life = 100;
  w1.starting_spells = {1, 2, 3};
  w1.allowed_spells = std::vector<std::uint8_t>{};  // present but empty
  formats::WizardConfig w2;
  w2.aggression = -2;
  w2.starting_spells = {};
  w2.starting_spell_levels = {1, 1};
  w2.blocked_spells = {9};
  w2.accuracy = 50;
  w2.tempo = 4;
  w2.castle_level = 255;
  // Holds both ends of the byte range. The list in w1 is set but empty, and the second package's
  // wizard never sets it, so the samples cover all three states.
  w2.allowed_spells = std::vector<std::uint8_t>{0, 255};
  p.wizards = formats::Wizards{{w1, w2}, 3, 0x1234};

  p.terrain = import::LevelTerrain{plane(1), plane(2), plane(3), plane(4), std::nullopt};
  return p;
}

import::LevelPackage sample_vn2_package() {
  import::LevelPackage p;
  p.meta = meta(sim::GameId::vn2, 12);
  p.meta.source = formats::Source{"LEVELS/LEVELS.DAT", 12, std::string(64, 'f')};
  // An overlay name with every kind of character the JSON text escapes or keeps.
  p.meta.overlay = std::string("LEV00012.DAT \"q\" \\ /\t\n\r\b\f\x01\x1f\x7f caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x90\x89");
  formats::Thing t = thing(1199, formats::ThingKind::entity, 10, 22);
  t.par3 = 65535;
  p.things.things = {thing(0, formats::ThingKind::marker, 0, 0), t};

  formats::GenParams g;
  g.seed = 65535;
  g.off = 0;
  // Written as a subtraction because 2147483648 does not fit an int; the result is the lowest
  // 32-bit signed value.
  g.raise = -2147483647 - 1;
  g.gnarl = 4294967295u;
  g.river = 1;
  g.lriver = 6;
  p.genparams = g;

  formats::LevelHeader h;
  h.level_id = 12;
  h.gfx_type = 6;
  h.map_type = formats::MapType::cave;
  // The record's bytes taken as signed, as the second-game bake does (0x80..0xFF: -128..-1).
  const std::uint8_t players[8] = {0, 1, 2, 127, 128, 200, 254, 255};
  // The cast keeps the bits: 127 stays 127, 128 becomes -128, 200 becomes -56 and 255 becomes -1.
  for (int i = 0; i < 8; ++i) h.players[i] = static_cast<std::int8_t>(players[i]);
  h.basic_height = 40;
  h.unk07 = -1;
  h.number_of_players = 4;
  p.header = h;

  formats::WizardConfig w;
  w.aggression = 1;
  w.reflexes = 2;
  w.perception = 3;
  w.life = -32768;
  w.starting_spells = {4, 0, 0};
  w.starting_spell_levels = {1, 0, 0};
  w.blocked_spells = {0, 1, 0};
  p.wizards = formats::Wizards{{w}, std::nullopt, std::nullopt};

  p.stages = formats::Stages{{{-1, 0, 0, 0}, {3, 2, -5, 300}}, {{0, -1, 255, 0, 4294967295u}}};
  p.terrain = import::LevelTerrain{plane(5), plane(6), plane(7), plane(8), plane(9)};
  return p;
}

import::LevelPackage bare_level_package() {
  import::LevelPackage p;
  p.meta = meta(sim::GameId::vn1uf, 0);
  return p;
}

formats::Thing entity_thing(std::uint16_t class_, std::uint16_t model, std::uint16_t x, std::uint16_t y,
                            std::uint16_t dis_id) {
  formats::Thing t;
  t.kind = formats::ThingKind::entity;
  t.class_ = class_;
  t.model = model;
  t.x = x;
  t.y = y;
  t.dis_id = dis_id;
  return t;
}

}  // namespace ruv::test
