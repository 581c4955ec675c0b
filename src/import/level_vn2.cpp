/*
 * Decodes a fixed-size binary level record and converts it into the records of a level package.
 * vn2_level_package drives the work: it parses the bytes, builds the header, and then runs the
 * remaining conversions and the terrain decoding, which report no errors. The length check in
 * parse_vn2_level is what makes every constant offset valid, and the static assertions tie the
 * tables to that length. Parsing keeps every slot, used or not; dropping slots is left to the
 * converters.
 */
#include "import/level_vn2.hpp"

#include <algorithm>
#include <string>

#include "import/bake.hpp"
#include "import/vn2_terrain.hpp"

namespace ruv::import {

namespace {

// Field offsets of the record.
constexpr uint64_t kOffVersion = 0;
// Several 16-bit fields sit at odd offsets, such as 7, 9 and 11 + 12 = 23, so the record is read
// byte by byte and not overlaid with a struct.
constexpr uint64_t kOffLevelId = 2;
constexpr uint64_t kOffGfxType = 4;
constexpr uint64_t kOffBasicHeight = 5;
constexpr uint64_t kOffMapType = 6;
constexpr uint64_t kOffUnk07 = 7;
constexpr uint64_t kOffNumberOfPlayers = 9;
constexpr uint64_t kOffPlayers = 11;
// From here to 67 the fields lie four bytes apart. Only river is read at full width; the others
// take the low two bytes.
constexpr uint64_t kOffSeed = 23;
constexpr uint64_t kOffOff = 27;
constexpr uint64_t kOffRaise = 31;
constexpr uint64_t kOffGnarl = 35;
constexpr uint64_t kOffRiver = 39;
constexpr uint64_t kOffLriver = 43;
constexpr uint64_t kOffSourc = 47;
constexpr uint64_t kOffSnlin = 51;
constexpr uint64_t kOffSnflt = 55;
constexpr uint64_t kOffBhlin = 59;
constexpr uint64_t kOffBhflt = 63;
constexpr uint64_t kOffRkste = 67;
// Slot i starts at 1091 + 20 * i, so slot 3 is at 1151.
constexpr uint64_t kOffThings = 1091;
constexpr uint64_t kThingStride = 20;
constexpr uint64_t kVn2OffWizards = 25095;
constexpr uint64_t kVn2WizardStride = 110;
constexpr uint64_t kOffCheckpoints = 25972;
constexpr uint64_t kCheckpointStride = 7;
constexpr uint64_t kOffStageVars = 26028;
constexpr uint64_t kStageVarStride = 8;

// Every field lies inside the record; checked once here so that a wrong constant fails the build.
static_assert(kOffThings + kThingStride * kVn2ThingSlots <= kVn2OffWizards);
// The last wizard needs only the 92 bytes that are read, life being two bytes at 90, and not its
// full stride of 110. The checkpoints may therefore begin within its unread tail.
static_assert(kVn2OffWizards + kVn2WizardStride * (kVn2Wizards - 1) + 92 <= kOffCheckpoints);
static_assert(kOffCheckpoints + kCheckpointStride * kVn2Checkpoints <= kOffStageVars);
static_assert(kOffStageVars + kStageVarStride * kVn2StageVars <= kVn2LevelBytes);

// Little-endian reads at 64-bit offsets, each checked against the record's length.
struct Vn2LevelReader {
  // Borrowed: the reader must not outlive the caller's bytes.
  std::span<const uint8_t> bytes;

  // The width is compared with what remains, because offset + width could wrap; the first test
  // keeps the subtraction from going below zero. A miss is a programming error, not bad input, as
  // the parser has already checked the length.
  const uint8_t* at(uint64_t offset, uint64_t width) const {
    RUV_ASSERT(offset <= bytes.size() && width <= bytes.size() - offset);
    return bytes.data() + offset;
  }
  uint8_t u8(uint64_t offset) const { return *at(offset, 1); }
  uint16_t u16(uint64_t offset) const {
    const uint8_t* p = at(offset, 2);
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
  }
  uint32_t u32(uint64_t offset) const {
    const uint8_t* p = at(offset, 4);
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
  }
  // Returns a copy, so the parsed record keeps no pointer into the input.
  template <size_t N>
  std::array<uint8_t, N> bytes_at(uint64_t offset) const {
    const uint8_t* p = at(offset, N);
    std::array<uint8_t, N> out{};
    for (size_t i = 0; i < N; ++i) out[i] = p[i];
    return out;
  }
};

}  // namespace

const char* to_string(Vn2MapType type) {
  switch (type) {
    case Vn2MapType::day:
      return "day";
    case Vn2MapType::night:
      return "night";
    case Vn2MapType::cave:
      return "cave";
    case Vn2MapType::unknown:
      break;
  }
  // Also reached by a value that matches none of the enumerators.
  return "unknown";
}

Result<Vn2LevelRecord> parse_vn2_level(std::span<const uint8_t> bytes) {
  const uint64_t length = bytes.size();
  // The length must match exactly; longer input is refused as well. This comes before the version
  // is read, since a read from a short span would trip the reader's assertion.
  if (length != kVn2LevelBytes) {
    return make_error("VN2 level must be " + std::to_string(kVn2LevelBytes) + " bytes, got " + std::to_string(length));
  }
  const Vn2LevelReader in{bytes};
  const uint16_t version = in.u16(kOffVersion);
  if (version != kVn2LevelVersion) {
    return make_error("VN2 level version must be 2, got " + std::to_string(version));
  }

  Vn2LevelRecord r;
  r.level_id = in.u16(kOffLevelId);
  r.gfx_type = in.u8(kOffGfxType);
  r.basic_height = in.u8(kOffBasicHeight);
  const uint8_t map_type = in.u8(kOffMapType);
  // Every byte from 3 up becomes 3, so 200 turns into 3 and parsing goes on. Refusing an unknown
  // type is left to vn2_level_header.
  r.map_type = static_cast<Vn2MapType>(map_type < 3 ? map_type : 3);
  r.unk07 = in.u16(kOffUnk07);
  r.number_of_players = in.u16(kOffNumberOfPlayers);
  // Eight bytes, from 11 to 18; bytes 19 to 22 before the seed are not read.
  r.players = in.bytes_at<8>(kOffPlayers);

  r.seed = in.u16(kOffSeed);
  r.off = in.u16(kOffOff);
  // The only signed field of this group: 0xFFFF becomes -1.
  r.raise = static_cast<int16_t>(in.u16(kOffRaise));
  r.gnarl = in.u16(kOffGnarl);
  r.river = in.u32(kOffRiver);
  r.lriver = in.u16(kOffLriver);
  r.sourc = in.u16(kOffSourc);
  r.snlin = in.u16(kOffSnlin);
  r.snflt = in.u16(kOffSnflt);
  r.bhlin = in.u16(kOffBhlin);
  r.bhflt = in.u16(kOffBhflt);
  r.rkste = in.u16(kOffRkste);

  // Ten 16-bit fields fill the 20-byte stride. Empty slots are stored too, because vn2_things
  // takes the slot number from the array position.
  for (uint64_t i = 0; i < kVn2ThingSlots; ++i) {
    const uint64_t base = kOffThings + kThingStride * i;
    Vn2Thing& t = r.things[i];
    t.class_ = in.u16(base);
    t.model = in.u16(base + 2);
    t.x = in.u16(base + 4);
    t.y = in.u16(base + 6);
    t.dis_id = in.u16(base + 8);
    t.swi_sz = in.u16(base + 10);
    t.swi_id = in.u16(base + 12);
    t.parent = in.u16(base + 14);
    t.child = in.u16(base + 16);
    t.par3 = in.u16(base + 18);
  }
  for (uint64_t i = 0; i < kVn2Wizards; ++i) {
    const uint64_t base = kVn2OffWizards + kVn2WizardStride * i;
    Vn2Wizard& w = r.wizards[i];
    // The first three values lie four bytes apart, but only the low two bytes of each are read.
    w.aggression = in.u16(base);
    w.reflexes = in.u16(base + 4);
    w.perception = in.u16(base + 8);
    // The three spell tables start 26 bytes apart, at 12, 38 and 64, and life follows at 90.
    w.starting_spells = in.bytes_at<kVn2SpellBytes>(base + 12);
    w.starting_spell_levels = in.bytes_at<kVn2SpellBytes>(base + 38);
    w.blocked_spells = in.bytes_at<kVn2SpellBytes>(base + 64);
    w.life = in.u16(base + 90);
  }
  for (uint64_t i = 0; i < kVn2Checkpoints; ++i) {
    const uint64_t base = kOffCheckpoints + kCheckpointStride * i;
    Vn2Checkpoint& c = r.checkpoints[i];
    // Read as signed, so 0xFF becomes -1, which vn2_stages takes as an unused checkpoint.
    c.index = static_cast<int8_t>(in.u8(base));
    c.stage = in.u16(base + 1);
    c.x = in.u16(base + 3);
    c.y = in.u16(base + 5);
  }
  for (uint64_t i = 0; i < kVn2StageVars; ++i) {
    const uint64_t base = kOffStageVars + kStageVarStride * i;
    Vn2StageVar& v = r.variables[i];
    v.index = static_cast<int8_t>(in.u8(base));
    v.stage = static_cast<int8_t>(in.u8(base + 1));
    // Unlike a checkpoint's 16-bit position, x and y are single bytes here; the 32-bit data
    // completes the 8-byte stride.
    v.x = in.u8(base + 2);
    v.y = in.u8(base + 3);
    v.data = in.u32(base + 4);
  }
  return r;
}

Result<formats::LevelHeader> vn2_level_header(const Vn2LevelRecord& record) {
  formats::LevelHeader h;
  // Mapped case by case, so the two enumerations need not share numeric values. An unknown type is
  // the only thing that makes this conversion fail.
  switch (record.map_type) {
    case Vn2MapType::day:
      h.map_type = formats::MapType::day;
      break;
    case Vn2MapType::night:
      h.map_type = formats::MapType::night;
      break;
    case Vn2MapType::cave:
      h.map_type = formats::MapType::cave;
      break;
    case Vn2MapType::unknown:
      return make_error("unknown map type");
  }
  h.level_id = record.level_id;
  h.gfx_type = record.gfx_type;
  // The seat bytes go to level.json as signed bytes (128..255 as -128..-1): the game's reader of
  // the header takes eight signed bytes and refuses 128 and above, and its level setup raises
  // the negative ones to 0.
  for (size_t i = 0; i < h.players.size(); ++i) h.players[i] = static_cast<int8_t>(record.players[i]);
  h.basic_height = record.basic_height;
  // The bit pattern is kept: 65535 becomes -1. The next field is converted the same way.
  h.unk07 = static_cast<int16_t>(record.unk07);
  h.number_of_players = static_cast<int16_t>(record.number_of_players);
  return h;
}

formats::Things vn2_things(const Vn2LevelRecord& record) {
  formats::Things out;
  for (size_t slot = 0; slot < record.things.size(); ++slot) {
    const Vn2Thing& t = record.things[slot];
    // A slot equal to a default-built Vn2Thing counts as empty.
    if (t == Vn2Thing{}) continue;
    // Drops out-of-range slots without an error: class_ must be 0 to 15, and model, x and y must
    // each fit a byte. An x of 256 would lie off the 256 x 256 map.
    if (t.class_ > 15 || t.model > 255 || t.x > 255 || t.y > 255) continue;
    formats::Thing thing;
    // Dropped slots leave gaps, so each thing carries its original number: if slot 1 is empty, the
    // second entry may have slot 2. parent and child are copied unchanged, without renumbering.
    thing.slot = static_cast<uint32_t>(slot);
    thing.kind = formats::ThingKind::entity;
    thing.class_ = t.class_;
    thing.model = t.model;
    thing.x = t.x;
    thing.y = t.y;
    thing.dis_id = t.dis_id;
    thing.swi_sz = t.swi_sz;
    thing.swi_id = t.swi_id;
    thing.parent = t.parent;
    thing.child = t.child;
    thing.par3 = t.par3;
    out.things.push_back(thing);
  }
  return out;
}

formats::Wizards vn2_wizards(const Vn2LevelRecord& record) {
  formats::Wizards out;
  // Every wizard is emitted, with no test for unused ones, so the position in the output equals
  // the index in the record.
  for (const Vn2Wizard& w : record.wizards) {
    formats::WizardConfig c;
    c.aggression = static_cast<int16_t>(w.aggression);
    c.reflexes = static_cast<int16_t>(w.reflexes);
    c.perception = static_cast<int16_t>(w.perception);
    c.life = static_cast<int16_t>(w.life);
    c.starting_spells.assign(w.starting_spells.begin(), w.starting_spells.end());
    c.starting_spell_levels.assign(w.starting_spell_levels.begin(), w.starting_spell_levels.end());
    c.blocked_spells.assign(w.blocked_spells.begin(), w.blocked_spells.end());
    out.wizards.push_back(std::move(c));
  }
  return out;
}

formats::Stages vn2_stages(const Vn2LevelRecord& record) {
  formats::Stages out;
  for (const Vn2Checkpoint& c : record.checkpoints) {
    // Any negative index drops the checkpoint, so the output may be shorter than the record's
    // table.
    if (c.index < 0) continue;
    out.checkpoints.push_back(formats::StageCheckpoint{c.index, static_cast<int16_t>(c.stage),
                                                       static_cast<int16_t>(c.x), static_cast<int16_t>(c.y)});
  }
  for (const Vn2StageVar& v : record.variables) {
    // Variables are not filtered: one entry is written per slot, negative indices included.
    out.variables.push_back(formats::StageVar{v.index, v.stage, v.x, v.y, v.data});
  }
  return out;
}

formats::GenParams vn2_gen_params(const Vn2LevelRecord& record) {
  formats::GenParams g;
  g.seed = record.seed;
  g.off = record.off;
  g.raise = record.raise;
  g.gnarl = record.gnarl;
  g.river = record.river;
  g.lriver = record.lriver;
  g.sourc = record.sourc;
  g.snlin = record.snlin;
  g.snflt = record.snflt;
  g.bhlin = record.bhlin;
  g.bhflt = record.bhflt;
  g.rkste = record.rkste;
  return g;
}

Result<LevelPackage> vn2_level_package(std::span<const uint8_t> bytes, const Vn2LevelOrigin& origin) {
  // Context for errors from both parsing and the header, naming the archive and the member number.
  const std::string level = origin.source.archive + " level " + std::to_string(origin.member);
  auto record = parse_vn2_level(bytes);
  if (!record.ok()) return record.error_context(level);
  // Done before the package is filled, because it is the only conversion that can refuse a parsed
  // record.
  auto header = vn2_level_header(record.value());
  if (!header.ok()) return header.error_context(level);

  LevelPackage p;
  p.meta.format_version = formats::kLevelPackageFormatVersion;
  p.meta.bake_epoch = kBakeEpoch;
  p.meta.game = sim::GameId::vn2;
  // The archive member index, not the record's own level_id, which goes only into the header.
  p.meta.level = origin.member;
  p.meta.source = origin.source;
  p.meta.overlay = origin.overlay;
  p.meta.importer = formats::Importer{std::string(kImporterName), std::string(kImporterVersion)};
  p.things = vn2_things(record.value());
  p.genparams = vn2_gen_params(record.value());
  p.header = std::move(header.value());
  p.wizards = vn2_wizards(record.value());
  p.stages = vn2_stages(record.value());

  // The planes are derived from the parsed record alone and then moved into the package. Their
  // sizes are not checked here; write_level_package does that.
  Vn2TerrainPlanes planes = decode_vn2_terrain(record.value());
  LevelTerrain terrain;
  terrain.height = std::move(planes.height);
  terrain.type = std::move(planes.type);
  terrain.shading = std::move(planes.shading);
  terrain.angle = std::move(planes.angle);
  // One non-zero byte is enough to keep the ceiling. An all-zero plane leaves the optional unset,
  // so no terrain/ceiling.bin is written, whereas shading and angle are set each time.
  if (std::any_of(planes.ceiling.begin(), planes.ceiling.end(), [](uint8_t v) { return v != 0; })) {
    terrain.ceiling = std::move(planes.ceiling);
  }
  p.terrain = std::move(terrain);
  return p;
}

}  // namespace ruv::import
