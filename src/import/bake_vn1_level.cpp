/*
 * Decodes one level record and turns it into the parts of a level package. vn1_level_package
 * drives the work: parse_vn1_level checks the length once and copies the fields into a
 * Vn1LevelRecord, then three converters build the things, the generator words and the wizards from
 * it. The terrain planes come last, since they are generated from the words already placed in the
 * package. Reads after the length check use fixed offsets and rely on it. Nothing is shared
 * between calls.
 */
#include "import/bake_vn1_level.hpp"

#include <algorithm>
#include <utility>

#include "import/bake.hpp"
#include "import/vn1_terrain.hpp"

namespace ruv::import {

namespace {

// Layout of the record.
constexpr uint64_t kOffReserved = 48;
// One past the last reserved byte, so the block is 1090 - 48 = 1042 bytes long and ends where the
// slots begin.
constexpr uint64_t kReservedEnd = 1090;
constexpr uint64_t kOffSlots = 1090;
constexpr uint64_t kSlotStride = 18;
constexpr uint64_t kOffWizards = 37072;
constexpr uint64_t kWizardStride = 216;
constexpr uint64_t kWizAggression = 4;
constexpr uint64_t kWizTempo = 8;
constexpr uint64_t kWizAccuracy = 12;
constexpr uint64_t kWizStartingSpells = 16;
constexpr uint64_t kWizAllowedSpells = 116;
constexpr uint64_t kOffTail = 38800;
constexpr uint64_t kOffPlayerCount = 38802;
constexpr uint64_t kOffCastleLevels = 38804;

// These tie the hand-written offsets to the counts: 1090 + 18 * 1999 = 37072, 37072 + 216 * 8 =
// 38800, and 38804 + 8 = 38812. Changing a count or a stride without moving the offsets after it
// stops the build.
static_assert(kOffSlots + kSlotStride * kVn1EntitySlots == kOffWizards);
static_assert(kOffWizards + kWizardStride * kVn1Wizards == kOffTail);
static_assert(kWizAllowedSpells + kVn1SpellBytes <= kWizardStride);
static_assert(kOffCastleLevels + kVn1Wizards == kVn1LevelBytes);

// Little-endian reads; every offset lies inside a record whose length was checked.
struct Reader {
  std::span<const uint8_t> bytes;

  // The width is compared with what is left after `offset`, because a sum of offset and width
  // could wrap around. The first test has to stay first: it keeps the subtraction from going below
  // zero.
  const uint8_t* at(uint64_t offset, uint64_t width) const {
    RUV_ASSERT(offset <= bytes.size() && width <= bytes.size() - offset);
    return bytes.data() + offset;
  }
  uint16_t u16(uint64_t offset) const {
    const uint8_t* p = at(offset, 2);
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
  }
  uint32_t u32(uint64_t offset) const {
    const uint8_t* p = at(offset, 4);
    // Each byte is widened before its shift; a plain byte would be promoted to int, and one of
    // 0x80 or more shifted by 24 would reach the sign bit.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
  }
  template <size_t N>
  std::array<uint8_t, N> bytes_at(uint64_t offset) const {
    const uint8_t* p = at(offset, N);
    std::array<uint8_t, N> out{};
    std::copy(p, p + N, out.begin());
    return out;
  }
};

// A row of the table that thing_kind_name searches after its own rules for classes 3, 11 and 12.
// The name points at a string literal, so it stays valid for the whole run.
struct KindName {
  uint16_t class_;
  uint16_t model;
  const char* name;
};

// Every named (class, model) pair; class 11 is named for any model.
constexpr KindName kKindNames[] = {
    {2, 0, "Tree"}, {2, 1, "Standing stone"}, {2, 2, "Dolmen"}, {2, 3, "Bad Stone"},
    {5, 0, "Dragon"}, {5, 1, "Vulture"}, {5, 2, "Bee"}, {5, 3, "Worm"}, {5, 4, "Archer"}, {5, 5, "Crab"},
    {5, 6, "Kraken"}, {5, 7, "Troll"}, {5, 8, "Griffon"}, {5, 9, "Skeleton"}, {5, 10, "Emu"}, {5, 11, "Genie"},
    {5, 12, "Builder"}, {5, 13, "Townie"}, {5, 14, "Trader"}, {5, 16, "Wyvern"},
    {7, 4, "Wind"},
    {10, 0, "Explosion"}, {10, 1, "Big explosion"}, {10, 5, "Splash"}, {10, 6, "Fire"}, {10, 8, "Mini volcano"},
    {10, 9, "Volcano"}, {10, 11, "Crater"}, {10, 13, "White smoke"}, {10, 14, "Black smoke"},
    {10, 15, "Earthquake"}, {10, 17, "Meteor"}, {10, 23, "Lightning"}, {10, 24, "Rain of fire"},
    {10, 25, "Steal mana"}, {10, 28, "Wall"}, {10, 29, "Path"}, {10, 31, "Canyon"}, {10, 34, "Teleport"},
    {10, 39, "Mana ball"}, {10, 45, "Wizard"}, {10, 50, "Ridge node"}, {10, 52, "Crab egg"},
};

// Class 12, models 0..23.
constexpr const char* kPickupNames[] = {
    "Fireball pickup", "Heal pickup", "Alliance pickup", "Possession pickup", "Shield pickup",
    "Beyond sight pickup", "Earthquake pickup", "Meteor pickup", "Volcano pickup", "Crater pickup",
    "Teleport pickup", "Rubber band pickup", "Invisible pickup", "Steal mana pickup", "Rebound pickup",
    "Lightning pickup", "Castle pickup", "Skeleton pickup", "Thunder bolt pickup", "Mana magnet pickup",
    "Fire wall pickup", "Reverse speed pickup", "Smart bomb pickup", "Mini fireball pickup",
};
// The model is the index into this table, so a missing row would shift every name after it. This
// catches a changed count, not two swapped rows.
static_assert(std::size(kPickupNames) == 24);

}  // namespace

Result<Vn1LevelRecord> parse_vn1_level(std::span<const uint8_t> bytes) {
  const uint64_t length = bytes.size();
  if (length != kVn1LevelBytes) {
    return make_error("VN1 level must be " + std::to_string(kVn1LevelBytes) + " bytes, got " + std::to_string(length));
  }
  const Reader in{bytes};
  Vn1LevelRecord r;
  r.pre_header = in.u32(0);
  r.seed = in.u32(4);
  r.off = in.u32(8);
  // The only signed parameter word: the bits are kept, so a stored 0xFFFFFFFF becomes -1.
  r.raise = static_cast<int32_t>(in.u32(12));
  r.gnarl = in.u32(16);
  r.river = in.u32(20);
  r.sourc = in.u32(24);
  r.snlin = in.u32(28);
  r.snflt = in.u32(32);
  r.bhlin = in.u32(36);
  r.bhflt = in.u32(40);
  r.rkste = in.u32(44);

  const uint8_t* reserved = in.at(kOffReserved, kReservedEnd - kOffReserved);
  // Only the fact that some byte is set is kept, not the bytes, and none of the converters below
  // passes it on.
  r.reserved_nonzero = std::any_of(reserved, reserved + (kReservedEnd - kOffReserved), [](uint8_t b) { return b != 0; });

  for (uint64_t i = 0; i < kVn1EntitySlots; ++i) {
    // Slot 2 starts at 1090 + 36 = 1126; the last one, 1998, starts at 37054 and ends at 37072,
    // where the wizards begin.
    const uint64_t base = kOffSlots + kSlotStride * i;
    Vn1Slot& s = r.slots[i];
    s.class_ = in.u16(base);
    s.model = in.u16(base + 2);
    s.x = in.u16(base + 4);
    s.y = in.u16(base + 6);
    s.dis_id = in.u16(base + 8);
    s.swi_sz = in.u16(base + 10);
    s.swi_id = in.u16(base + 12);
    s.parent = in.u16(base + 14);
    s.child = in.u16(base + 16);
  }
  for (uint64_t i = 0; i < kVn1Wizards; ++i) {
    const uint64_t base = kOffWizards + kWizardStride * i;
    Vn1Wizard& w = r.wizards[i];
    // Three words are read at 4, 8 and 12, and the two bytes after each are not kept, nor are the
    // other gaps in the 216-byte block. For wizard 1 the block starts at 37288, so this word is at
    // 37292.
    w.aggression = in.u16(base + kWizAggression);
    w.tempo = in.u16(base + kWizTempo);
    w.accuracy = in.u16(base + kWizAccuracy);
    w.starting_spells = in.bytes_at<kVn1SpellBytes>(base + kWizStartingSpells);
    w.allowed_spells = in.bytes_at<kVn1SpellBytes>(base + kWizAllowedSpells);
  }
  r.tail_38800 = in.u16(kOffTail);
  r.player_count = in.u16(kOffPlayerCount);
  r.castle_levels = in.bytes_at<kVn1Wizards>(kOffCastleLevels);
  // Reads the same 12 bytes a second time, so castle levels appear here in pairs: levels 1 and 2
  // for the first two wizards give footer[2] = 0x0201.
  for (uint64_t i = 0; i < r.footer.size(); ++i) r.footer[i] = in.u16(kOffTail + 2 * i);
  return r;
}

SlotClass classify_entity_slot(const Vn1Slot& slot) {
  // Has to come first: an all-zero slot also has class 0 and would otherwise count as a marker.
  // The range test precedes the marker test for the same kind of reason, so class 0 with model 300
  // is junk. The five words after y are not range-checked, but one that is not 0 keeps a slot from
  // being empty.
  if (slot == Vn1Slot{}) return SlotClass::empty;
  if (slot.class_ > 15 || slot.model > 255 || slot.x > 255 || slot.y > 255 || slot.class_ == 1) return SlotClass::junk;
  if (slot.class_ == 0) return SlotClass::marker;
  return SlotClass::active;
}

std::string thing_kind_name(uint16_t class_, uint16_t model) {
  // Models of class 3 outside 4..11 fall through to the table and then to the number form, so
  // class 3 model 2 gives "3/2". Likewise class 12 model 24, one past the pickup names, gives
  // "12/24".
  if (class_ == 3 && model >= 4 && model <= 11) return "Player start";
  if (class_ == 11) return "Switch";
  if (class_ == 12 && model < std::size(kPickupNames)) return kPickupNames[model];
  for (const KindName& k : kKindNames) {
    if (k.class_ == class_ && k.model == model) return k.name;
  }
  return std::to_string(class_) + "/" + std::to_string(model);
}

formats::Things vn1_things(const Vn1LevelRecord& record) {
  formats::Things out;
  for (size_t i = 0; i < record.slots.size(); ++i) {
    const Vn1Slot& s = record.slots[i];
    const SlotClass kind = classify_entity_slot(s);
    // Skipped slots leave gaps, so a thing's place in the list is not its slot number: active,
    // empty, marker in slots 0 to 2 give two things with slots 0 and 2.
    if (kind != SlotClass::active && kind != SlotClass::marker) continue;
    formats::Thing t;
    t.slot = static_cast<uint32_t>(i);
    t.kind = kind == SlotClass::marker ? formats::ThingKind::marker : formats::ThingKind::entity;
    t.class_ = s.class_;
    t.model = s.model;
    t.x = s.x;
    t.y = s.y;
    t.dis_id = s.dis_id;
    t.swi_sz = s.swi_sz;
    t.swi_id = s.swi_id;
    t.parent = s.parent;
    t.child = s.child;
    out.things.push_back(t);
  }
  return out;
}

formats::Wizards vn1_wizards(const Vn1LevelRecord& record) {
  formats::Wizards out;
  for (size_t i = 0; i < record.wizards.size(); ++i) {
    const Vn1Wizard& w = record.wizards[i];
    formats::WizardConfig c;
    // The record holds these words unsigned and the package holds them signed; the same 16 bits
    // are reinterpreted, so 0xFFFF becomes -1.
    c.aggression = static_cast<int16_t>(w.aggression);
    c.starting_spells.assign(w.starting_spells.begin(), w.starting_spells.end());
    c.accuracy = static_cast<int16_t>(w.accuracy);
    c.tempo = static_cast<int16_t>(w.tempo);
    // Castle levels lie in the record's tail, outside the wizard blocks, and are matched to them
    // by index alone.
    c.castle_level = record.castle_levels[i];
    c.allowed_spells = std::vector<uint8_t>(w.allowed_spells.begin(), w.allowed_spells.end());
    out.wizards.push_back(std::move(c));
  }
  out.player_count = record.player_count;
  out.tail_38800 = record.tail_38800;
  return out;
}

formats::GenParams vn1_gen_params(const Vn1LevelRecord& record) {
  formats::GenParams g;
  g.pre_header = record.pre_header;
  g.seed = record.seed;
  g.off = record.off;
  g.raise = record.raise;
  g.gnarl = record.gnarl;
  g.river = record.river;
  g.sourc = record.sourc;
  g.snlin = record.snlin;
  g.snflt = record.snflt;
  g.bhlin = record.bhlin;
  g.bhflt = record.bhflt;
  g.rkste = record.rkste;
  g.footer = record.footer;
  return g;
}

Result<LevelPackage> vn1_level_package(std::span<const uint8_t> bytes, sim::GameId game, const LevelOrigin& origin) {
  // Any other game is a caller's error, not bad input, so it is asserted rather than returned.
  RUV_ASSERT(game == sim::GameId::vn1 || game == sim::GameId::vn1uf);
  auto parsed = parse_vn1_level(bytes);
  if (!parsed.ok()) return to_error(bake_level_error(origin.source.archive, origin.member, parsed.error().message));
  const Vn1LevelRecord& record = parsed.value();

  LevelPackage p;
  p.meta.format_version = formats::kLevelPackageFormatVersion;
  p.meta.bake_epoch = kBakeEpoch;
  p.meta.game = game;
  p.meta.level = origin.member;
  p.meta.source = origin.source;
  p.meta.overlay = origin.overlay;
  p.meta.importer = formats::Importer{std::string(kImporterName), std::string(kImporterVersion)};
  p.things = vn1_things(record);
  p.genparams = vn1_gen_params(record);
  p.wizards = vn1_wizards(record);
  // Reads the words through p.genparams, which must therefore be filled first. The flag is true
  // for vn1uf and false for vn1.
  Vn1TerrainPlanes planes = generate_vn1_terrain(*p.genparams, game == sim::GameId::vn1uf);
  p.terrain = LevelTerrain{std::move(planes.height), std::move(planes.type), std::move(planes.shading),
                           std::move(planes.angle), std::nullopt};
  return p;
}

}  // namespace ruv::import
