/*
 * Turns one game variant's original data files into the members of an asset bundle. WorldBake
 * carries the state of one bundle: files are read through it, which records them as sources, and
 * members and notes are queued in a DeferredOutput instead of going to disk. bake_members runs the
 * conversions in order, stops at the first error and makes the manifest last, from the recorded
 * sources. The planning functions run one such job for each variant, sharing a single model table
 * search, and write the results in the finishing halves of the steps.
 */
#include "import/world_bundle.hpp"

#include <deque>

#include "formats/bundle_records.hpp"
#include "formats/impostor_records.hpp"
#include "import/bake_pool.hpp"
#include "import/impostor_bake.hpp"
#include "import/tmaps.hpp"
#include "platform/diag.hpp"
#include "platform/files.hpp"

namespace ruv::import {

namespace {

using sim::GameId;

// Names without an extension stand for a DAT and TAB pair. A std::nullopt leaves the member out of
// the bundle, here the bldgprm, spells, web sprite and clrd ones.
constexpr WorldVariant kVn1Variants[] = {
    {"vn1-temperate", "DATA/PAL0-0.DAT", "DATA/TABLES.DAT", "DATA/BLK0-1.DAT", "DATA/TMAPS0-0", 0,
     "DATA/SEARCH.DAT", "DATA/BUILD0-0", std::nullopt, std::nullopt, "DATA/HSPR0-0", "DATA/FONT1",
     "DATA/ETEXT.DAT", "DATA/SKY.DAT", std::nullopt, std::nullopt, GameId::vn1},
    {"vn1-arctic", "DATA/PAL1-0.DAT", "DATA/DTABLES.DAT", "DATA/BLK1-1.DAT", "DATA/TMAPS1-0", 0,
     "DATA/SEARCH.DAT", "DATA/BUILD1-0", std::nullopt, std::nullopt, "DATA/HSPR1-0", "DATA/FONT1",
     "DATA/ETEXT.DAT", "DATA/SKY1-0.DAT", std::nullopt, std::nullopt, GameId::vn1},
};

// The fog row differs from the night row only in name, palette and terrain blocks. The cave row
// has no sky, so its bundle gets no sky.bin.
constexpr WorldVariant kVn2Variants[] = {
    {"vn2-day", "DATA/PALD-0.DAT", "DATA/TABLESD.DAT", "DATA/BLOCK32.DAT", "DATA/TMAPS0-0", 0, "DATA/SEARCH.DAT",
     "DATA/BUILD0-0", "DATA/BLDGPRM.DAT", "DATA/SPELLS.DAT", "DATA/HSPRD0-0", "DATA/FONT1", "DATA/ETEXT.DAT",
     "DATA/SKYD0-0.DAT", "DATA/HWEBD0-0", "DATA/CLRD-0.DAT", GameId::vn2},
    {"vn2-night", "DATA/PALN-0.DAT", "DATA/TABLESN.DAT", "DATA/BL32N0-0.DAT", "DATA/TMAPS1-0", 0, "DATA/SEARCH.DAT",
     "DATA/BUILD0-0", "DATA/BLDGPRM.DAT", "DATA/SPELLS.DAT", "DATA/HSPRN0-0", "DATA/FONT1", "DATA/ETEXT.DAT",
     "DATA/SKYN0-0.DAT", "DATA/HWEBN0-0", "DATA/CLRN-0.DAT", GameId::vn2},
    {"vn2-night-fog", "DATA/PALF-0.DAT", "DATA/TABLESN.DAT", "DATA/BL32F0-0.DAT", "DATA/TMAPS1-0", 0,
     "DATA/SEARCH.DAT", "DATA/BUILD0-0", "DATA/BLDGPRM.DAT", "DATA/SPELLS.DAT", "DATA/HSPRN0-0", "DATA/FONT1",
     "DATA/ETEXT.DAT", "DATA/SKYN0-0.DAT", "DATA/HWEBN0-0", "DATA/CLRN-0.DAT", GameId::vn2},
    {"vn2-cave", "DATA/PALC-0.DAT", "DATA/TABLESC.DAT", "DATA/BL32C0-0.DAT", "DATA/TMAPS2-0", 0, "DATA/SEARCH.DAT",
     "DATA/BUILD0-0", "DATA/BLDGPRM.DAT", "DATA/SPELLS.DAT", "DATA/HSPRC0-0", "DATA/FONT1", "DATA/ETEXT.DAT",
     std::nullopt, "DATA/HWEBC0-0", "DATA/CLRC-0.DAT", GameId::vn2},
};

constexpr uint64_t kWorldPaletteBytes = 768;
// The parts copied from this file are the shade table at the variant's offset (0 in the rows
// above), the blend table from 16384 to 81920 and the tile colours up to 82176. The last 1280
// bytes go into no member.
constexpr uint64_t kTablesBytes = 83456;
constexpr uint64_t kShadeBytes = 16384;
constexpr uint64_t kBlendOffset = 16384;
constexpr uint64_t kBlendBytes = 65536;
constexpr uint64_t kTileColoursOffset = 81920;
constexpr uint64_t kTileColoursBytes = 256;
constexpr uint64_t kTerrainBytes = 155648;
constexpr uint64_t kSearchBytes = 1024;
constexpr uint64_t kSpellsBytes = 2080;
constexpr uint64_t kColourTableBytes = 4096;
constexpr uint64_t kSkyBytes = 65536;
constexpr uint32_t kWorldAtlasWidth = 1024;
constexpr uint32_t kAtlasLimit = 8192;
constexpr uint32_t kInterfaceAtlasWidth = 512;

std::string dat_of(std::string_view base) { return std::string(base) + ".DAT"; }
std::string tab_of(std::string_view base) { return std::string(base) + ".TAB"; }

std::string size_message(uint64_t actual, uint64_t expected) {
  return std::to_string(actual) + " bytes, expected " + std::to_string(expected);
}

// One bundle while it is made: what was made to be written and printed, what was read.
class WorldBake {
 public:
  // Keeps references to all three arguments, so they must outlive the object.
  WorldBake(const GameSource& source, const WorldVariant& variant, const ModelTableSearch& models)
      : source_(source), variant_(variant), models_(models) {}

  // Passes `pins_` along, the list that becomes the manifest's sources. A file read by another
  // route would be missing there unless its pin is added by hand, as is done for the model table.
  BakeResult<std::vector<uint8_t>> read(std::string_view path) { return read_pinned_source(source_, path, pins_); }

  // Reads a file that must hold exactly `size` bytes.
  BakeResult<std::vector<uint8_t>> read_sized(std::string_view path, uint64_t size) {
    // A read error passes through unchanged; only a file that was read but has the wrong length is
    // turned into a size error.
    BakeResult<std::vector<uint8_t>> bytes = read(path);
    if (bytes.ok() && bytes->size() != size) {
      return bake_level_error(std::string(path), 0, size_message(bytes->size(), size));
    }
    return bytes;
  }

  // Only queues the bytes, so it cannot fail. The optional result lets callers chain it with the
  // steps that can.
  std::optional<BakeError> write(std::string_view name, std::span<const uint8_t> bytes) {
    output_.member(name, bytes);
    return std::nullopt;
  }
  // Takes over a buffer the caller no longer needs; the span overload above serves bytes that are
  // used again or belong to a larger file.
  std::optional<BakeError> write(std::string_view name, std::vector<uint8_t>&& bytes) {
    output_.member(name, std::move(bytes));
    return std::nullopt;
  }
  std::optional<BakeError> write(std::string_view name, std::string_view text) {
    output_.member(name, text);
    return std::nullopt;
  }
  // "<name>.bin" and "<name>.json".
  std::optional<BakeError> write_atlas(std::string_view name, const formats::SpriteAtlas& atlas) {
    if (auto failed = write(std::string(name) + ".bin", atlas.pixels)) return failed;
    return write(std::string(name) + ".json", formats::serialize_sprite_index(atlas.index));
  }

  // Queued for standard error with the variant's name in front, so that notes of bundles made side
  // by side can be told apart.
  void note(std::string_view text) {
    output_.err("note: " + std::string(variant_.name) + ": " + std::string(text) + "\n");
  }

  const GameSource& source() const { return source_; }
  const WorldVariant& variant() const { return variant_; }
  // The game's model table; empty when the search found none.
  std::span<const uint8_t> model_table() const {
    return models_.table ? std::span<const uint8_t>(models_.table->bytes) : std::span<const uint8_t>();
  }
  const ModelTableSearch& models() const { return models_; }
  // Handed out for changing: bake_members appends the model table's pin and finally moves the
  // whole list into the manifest.
  std::vector<formats::BundleSource>& pins() { return pins_; }
  DeferredOutput& output() { return output_; }

 private:
  const GameSource& source_;
  const WorldVariant& variant_;
  const ModelTableSearch& models_;
  DeferredOutput output_;
  std::vector<formats::BundleSource> pins_;
};

// An HSPR set packed 512 wide; a decode failure names the DAT.
BakeResult<std::vector<DecodedSprite>> read_hspr(WorldBake& bake, std::string_view base, uint8_t substitute) {
  const std::string dat_path = dat_of(base);
  BakeResult<std::vector<uint8_t>> dat = bake.read(dat_path);
  if (!dat.ok()) return dat.error();
  BakeResult<std::vector<uint8_t>> tab = bake.read(tab_of(base));
  if (!tab.ok()) return tab.error();
  auto sprites = decode_hspr(*dat, *tab, substitute);
  if (!sprites.ok()) return hspr_bake_error(dat_path, sprites.error());
  return std::move(sprites).value();
}

// `path` serves only to name the source in an error.
BakeResult<formats::SpriteAtlas> pack_interface(std::span<const DecodedSprite> sprites, std::string_view path) {
  Result<formats::SpriteAtlas> atlas = pack_sprite_atlas(sprites, kInterfaceAtlasWidth);
  if (!atlas.ok()) return bake_level_error(std::string(path), 0, atlas.error().message);
  return std::move(atlas).value();
}

// A plain HSPR set as "<member>.bin"/".json" (font, web sprites).
std::optional<BakeError> bake_hspr_member(WorldBake& bake, std::string_view base, std::string_view member) {
  BakeResult<std::vector<DecodedSprite>> sprites = read_hspr(bake, base, 0);
  if (!sprites.ok()) return sprites.error();
  BakeResult<formats::SpriteAtlas> atlas = pack_interface(*sprites, dat_of(base));
  if (!atlas.ok()) return atlas.error();
  return bake.write_atlas(member, *atlas);
}

// Copies an optional original of an exact size.
std::optional<BakeError> copy_sized(WorldBake& bake, const std::optional<std::string_view>& path, uint64_t size,
                                    std::string_view member) {
  // No path means the variant lacks this file, which counts as success with no member queued. A
  // path that is given must lead to a file of the right size.
  if (!path) return std::nullopt;
  BakeResult<std::vector<uint8_t>> bytes = bake.read_sized(*path, size);
  if (!bytes.ok()) return bytes.error();
  return bake.write(member, *bytes);
}

// Copies an optional original whose length must be a multiple of `record`.
std::optional<BakeError> copy_records(WorldBake& bake, std::string_view path, uint64_t record,
                                      std::string_view what, std::string_view member) {
  BakeResult<std::vector<uint8_t>> bytes = bake.read(path);
  if (!bytes.ok()) return bytes.error();
  // An empty file passes, since 0 is a multiple of any record size. A TAB of 13 bytes with 6-byte
  // entries fails with "13 bytes is not 6-byte entries".
  if (bytes->size() % record != 0) {
    return bake_level_error(std::string(path), 0, std::to_string(bytes->size()) + " bytes is not " + std::string(what));
  }
  return bake.write(member, *bytes);
}

// World sprites and their impostor pack.
std::optional<BakeError> bake_world_sprites(WorldBake& bake) {
  const WorldVariant& v = bake.variant();
  const std::string dat_path = dat_of(v.tmaps);
  BakeResult<std::vector<uint8_t>> dat = bake.read(dat_path);
  if (!dat.ok()) return dat.error();
  BakeResult<std::vector<uint8_t>> tab = bake.read(tab_of(v.tmaps));
  if (!tab.ok()) return tab.error();
  TmapsResult<TmapsArchive> archive = parse_tmaps(*dat, *tab);
  if (!archive.ok()) return bake_level_error(dat_path, 0, to_string(archive.error()));
  TmapsResult<TmapsSprites> decoded = decode_tmaps_sprites(*archive);
  if (!decoded.ok()) return bake_level_error(dat_path, 0, to_string(decoded.error()));
  // Remarks from a decode that succeeded become notes and do not stop the bundle.
  for (const std::string& text : decoded->notes) bake.note(text);

  Result<formats::SpriteAtlas> atlas = pack_world_sprites(decoded->sprites);
  if (!atlas.ok()) return bake_level_error(dat_path, 0, atlas.error().message);
  if (auto failed = bake.write_atlas("sprites", *atlas)) return failed;

  // Works from the finished atlas, its index and its pixels, so it has to follow the packing. The
  // model table may be empty here, when the search found none.
  Result<formats::ImpostorPack> pack =
      bake_impostor_pack(v.game, atlas->index, atlas->pixels, kWorldAtlasWidth, kAtlasLimit, bake.model_table());
  if (!pack.ok()) return bake_level_error(dat_path, 0, pack.error().message);
  // Checked before either impostor member is queued, so a pack that fails leaves neither of them
  // in the output.
  if (Status valid = formats::validate_impostor_pack(*pack); !valid) {
    return bake_level_error(dat_path, 0, valid.error().message);
  }
  if (auto failed = bake.write("impostors.bin", pack->atlas)) return failed;
  return bake.write("impostors.json", formats::impostor_index_json(pack->index));
}

// Interface sprites with the pointers after them, the blend table and, for the first game,
// the spellbook palette.
std::optional<BakeError> bake_interface(WorldBake& bake, std::string_view hspr, std::span<const uint8_t> palette,
                                        std::span<const uint8_t> tables) {
  // The substitute is an index into the converted RGBA palette; raw three-byte entries would be
  // read at the wrong places.
  BakeResult<std::vector<DecodedSprite>> sprites = read_hspr(bake, hspr, black_substitute(palette));
  if (!sprites.ok()) return sprites.error();
  std::vector<DecodedSprite> all = std::move(sprites).value();
  uint32_t pointer_base = 0;
  // Asked beforehand because a failed read would fail the whole bundle, while a missing pointer
  // set costs only a note.
  if (source_file_exists(bake.source(), "DATA/POINTERS.DAT")) {
    BakeResult<std::vector<DecodedSprite>> pointers = read_hspr(bake, "DATA/POINTERS", 0);
    if (!pointers.ok()) return pointers.error();
    // Taken before the append, as it is the index of the first pointer: after 300 interface
    // sprites it is 300. Without a pointer file it stays 0.
    pointer_base = static_cast<uint32_t>(all.size());
    all.insert(all.end(), std::make_move_iterator(pointers->begin()), std::make_move_iterator(pointers->end()));
  } else {
    bake.note("no DATA/POINTERS.DAT — no retail cursor");
  }
  BakeResult<formats::SpriteAtlas> atlas = pack_interface(all, dat_of(hspr));
  if (!atlas.ok()) return atlas.error();
  // The packer sees one joined list and knows nothing of the boundary, so the index gets it
  // afterwards, but before it is serialized.
  atlas->index.pointer_base = pointer_base;
  if (auto failed = bake.write_atlas("ui-sprites", *atlas)) return failed;
  // bake_members has already checked the length of `tables`, so the range up to 81920 lies inside
  // it.
  if (auto failed = bake.write("blend-lut.bin", tables.subspan(kBlendOffset, kBlendBytes))) return failed;
  // The second game is finished here; what follows is the first game's book palette.
  if (bake.variant().game != GameId::vn1) return std::nullopt;
  BakeResult<std::vector<uint8_t>> book = bake.read_sized("DATA/BOOK.PAL", kWorldPaletteBytes);
  if (!book.ok()) return book.error();
  return bake.write("book-palette.bin", convert_world_palette(*book));
}

std::optional<BakeError> bake_members(WorldBake& bake) {
  const WorldVariant& v = bake.variant();
  BakeResult<std::vector<uint8_t>> vga = bake.read_sized(v.palette, kWorldPaletteBytes);
  if (!vga.ok()) return vga.error();
  // Used twice: written as palette.bin and handed to bake_interface for its black substitute.
  const std::vector<uint8_t> palette = convert_world_palette(*vga);
  if (auto failed = bake.write("palette.bin", palette)) return failed;

  BakeResult<std::vector<uint8_t>> tables = bake.read_sized(v.tables, kTablesBytes);
  if (!tables.ok()) return tables.error();
  const std::span<const uint8_t> table_bytes(*tables);
  // subspan does not check its range, so a table row with too large a shade offset has to be
  // caught here.
  RUV_ASSERT(uint64_t{v.shade_offset} + kShadeBytes <= kTablesBytes);
  if (auto failed = bake.write("shade-lut.bin", table_bytes.subspan(v.shade_offset, kShadeBytes))) return failed;
  if (auto failed = bake.write("tile-colors.bin", table_bytes.subspan(kTileColoursOffset, kTileColoursBytes))) {
    return failed;
  }

  BakeResult<std::vector<uint8_t>> terrain = bake.read_sized(v.terrain_blocks, kTerrainBytes);
  if (!terrain.ok()) return terrain.error();
  if (auto failed = bake.write("terrain-atlas.bin", *terrain)) return failed;
  // These numbers agree with the size checked above: 152 tiles of 32 x 32 bytes are 155648 bytes,
  // which at 256 bytes a row makes 608 rows.
  if (auto failed = bake.write("terrain-atlas.json",
                               formats::serialize_terrain_atlas_info(formats::TerrainAtlasInfo{32, 256, 152}))) {
    return failed;
  }

  if (auto failed = bake_world_sprites(bake)) return failed;
  if (auto failed = copy_sized(bake, v.search, kSearchBytes, "search.bin")) return failed;
  if (v.build) {
    // Only the TAB has a record size to check; the DAT that goes with it is copied at whatever
    // length it has.
    if (auto failed = copy_records(bake, tab_of(*v.build), 6, "6-byte entries", "build.tab.bin")) return failed;
    BakeResult<std::vector<uint8_t>> dat = bake.read(dat_of(*v.build));
    if (!dat.ok()) return dat.error();
    if (auto failed = bake.write("build.dat.bin", *dat)) return failed;
  }
  if (v.bldgprm) {
    if (auto failed = copy_records(bake, *v.bldgprm, 4, "4-byte records", "bldgprm.bin")) return failed;
  }
  if (auto failed = copy_sized(bake, v.spells, kSpellsBytes, "spells.bin")) return failed;
  if (auto failed = copy_sized(bake, v.clrd, kColourTableBytes, "clrd.bin")) return failed;
  if (v.hspr) {
    if (auto failed = bake_interface(bake, *v.hspr, palette, table_bytes)) return failed;
  }
  if (v.font) {
    if (auto failed = bake_hspr_member(bake, *v.font, "font")) return failed;
  }
  if (v.web_sprites) {
    if (auto failed = bake_hspr_member(bake, *v.web_sprites, "web-sprites")) return failed;
  }
  if (v.etext) {
    BakeResult<std::vector<uint8_t>> text = bake.read(*v.etext);
    if (!text.ok()) return text.error();
    if (auto failed = bake.write("etext.json", formats::serialize_string_list(etext_strings(*text)))) return failed;
  }
  if (auto failed = copy_sized(bake, v.sky, kSkyBytes, "sky.bin")) return failed;
  // The model table, pinned by the executable it was taken from (read whole, as stored).
  if (bake.models().table) {
    if (auto failed = bake.write("models.bin", bake.models().table->bytes)) return failed;
    // Has to be added before the manifest takes the list below.
    bake.pins().push_back(bake.models().table->pin);
  }

  // Last by necessity: the source list is complete only after every read, and it is moved away
  // here. A new member that reads a file belongs above this point.
  formats::BundleManifest manifest;
  manifest.format_version = 1;
  manifest.bake_epoch = kBakeEpoch;
  manifest.variant = std::string(v.name);
  manifest.game = v.game;
  manifest.importer = {std::string(kImporterName), std::string(kImporterVersion)};
  manifest.sources = std::move(bake.pins());
  return bake.write("bundle.json", formats::serialize_bundle_manifest(manifest));
}

}  // namespace

std::span<const WorldVariant> vn1_world_variants() { return kVn1Variants; }
std::span<const WorldVariant> vn2_world_variants() { return kVn2Variants; }

std::vector<uint8_t> convert_world_palette(std::span<const uint8_t> vga) {
  std::vector<uint8_t> rgba;
  rgba.reserve(vga.size() / 3 * 4);
  // Takes whole triples only; one or two odd bytes at the end are ignored.
  for (size_t i = 0; i + 3 <= vga.size(); i += 3) {
    for (size_t k = 0; k < 3; ++k) {
      const uint8_t c = vga[i + k];
      // Widens a 6-bit level to 8 bits by repeating its top bits at the bottom, so the ends of the
      // range are reached: 0 gives 0, 32 gives 130 and 63 gives 255. The mask drops what a byte
      // above 63 would carry past 8 bits.
      rgba.push_back(static_cast<uint8_t>(((c * 4) & 0xFF) | (c >> 4)));
    }
    // Entry 0 is made transparent, the others opaque.
    rgba.push_back(i == 0 ? 0 : 255);
  }
  return rgba;
}

uint8_t black_substitute(std::span<const uint8_t> rgba) {
  // Starts at 1 because entry 0 is the transparent one in a converted palette. The lowest black
  // entry wins, and 0 is returned when there is none; the second condition stops a short palette
  // from being read past its end.
  for (size_t i = 1; i < 256 && 4 * i + 2 < rgba.size(); ++i) {
    if (rgba[4 * i] == 0 && rgba[4 * i + 1] == 0 && rgba[4 * i + 2] == 0) return static_cast<uint8_t>(i);
  }
  return 0;
}

// Drops empty strings from the end only. Those in between stay, so that later strings keep their
// index: "a", "", "b", "" becomes "a", "", "b".
std::vector<std::string> etext_strings(std::span<const uint8_t> bytes) {
  std::vector<std::string> strings = split_nul_strings(bytes);
  while (!strings.empty() && strings.back().empty()) strings.pop_back();
  return strings;
}

Result<formats::SpriteAtlas> pack_world_sprites(std::span<const DecodedSprite> sprites) {
  uint32_t width = kWorldAtlasWidth;
  Result<formats::SpriteAtlas> atlas = pack_sprite_atlas(sprites, width);
  // Packs again at 2048, 4096 and 8192 wide while the atlas is taller than 8192. At 8192 wide the
  // loop ends whatever the height, and a packing error ends it at once.
  while (atlas.ok() && atlas->index.atlas_height > kAtlasLimit && width < kAtlasLimit) {
    width *= 2;
    atlas = pack_sprite_atlas(sprites, width);
  }
  return atlas;
}

// Runs a model table search of its own on each call. To bake several variants of one game, search
// once and use the overload that takes the result.
BakeResult<MemberList> bake_world_bundle(const GameSource& source, const std::filesystem::path& dir,
                                         const WorldVariant& variant) {
  return bake_world_bundle(source, dir, variant, search_model_table(source, variant.game));
}

// Makes the whole bundle in memory first and then writes it out, the same two halves that
// plan_world_bundles puts into a step.
BakeResult<MemberList> bake_world_bundle(const GameSource& source, const std::filesystem::path& dir,
                                         const WorldVariant& variant, const ModelTableSearch& models) {
  DeferredOutput output = make_world_bundle(source, variant, models);
  MemberList members;
  if (auto failed = flush_deferred(output, dir, members)) return *failed;
  return members;
}

DeferredOutput make_world_bundle(const GameSource& source, const WorldVariant& variant, const ModelTableSearch& models) {
  WorldBake bake(source, variant, models);
  // The error travels inside the output, next to whatever was queued before it, because the work
  // half of a step has no result to return.
  if (auto failed = bake_members(bake)) bake.output().error = std::move(failed);
  return std::move(bake.output());
}

namespace {

// The world bundles of one game while the plan runs.
struct WorldBundlesBake {
  ModelTableSearch models;
  // A deque, since each step keeps a reference to its own element while further ones are added.
  std::deque<DeferredOutput> made;
  std::vector<ManifestEntry> entries;
};

}  // namespace

bool plan_world_bundles(BakePlan& plan, const GameSource& source, const std::filesystem::path& out,
                        std::span<const WorldVariant> rows, BakeEntriesDone done) {
  // Owned by the plan, because the steps added below refer to it after this function has returned.
  WorldBundlesBake& bake = plan.hold<WorldBundlesBake>();
  if (!rows.empty()) {
    std::string notes;
    // One search serves all rows and goes by the first one's game, so the rows passed in must
    // belong to the same game. It runs now, while planning, and only its notes wait for their turn
    // in the plan.
    bake.models = search_model_table(source, rows.front().game, notes);
    if (!notes.empty()) plan.print_err(std::move(notes));
  }
  for (const WorldVariant& row : rows) {
    DeferredOutput& output = bake.made.emplace_back();
    const std::filesystem::path dir = out / "assets" / std::string(row.name);
    // The work half writes nothing but its own `output` and only reads the shared model table. It
    // refers to `source` and to the row itself, so both must live until the plan has run; the
    // directory path is copied.
    plan.add({"", [&source, &row, &models = bake.models, &output] { output = make_world_bundle(source, row, models); },
              [dir, &row, &output, &entries = bake.entries]() -> std::optional<BakeError> {
                // The directory must exist before flush_deferred writes the members into it.
                if (Status created = platform::create_directories(dir); !created) {
                  return bake_io_error(dir.string(), created.error().message);
                }
                MemberList members;
                if (auto failed = flush_deferred(output, dir, members)) return failed;
                std::vector<ManifestEntry> bundle = to_manifest_entries(row.name, std::move(members));
                entries.insert(entries.end(), std::make_move_iterator(bundle.begin()),
                               std::make_move_iterator(bundle.end()));
                return std::nullopt;
              }});
  }
  // Follows all the bundle steps, so `done` receives the entries of every row, and receives them
  // by move: the list must not be used after this.
  plan.then([&entries = bake.entries, done = std::move(done)] { return done(std::move(entries)); });
  return true;
}

bool plan_vn1_world_bundles(BakePlan& plan, const GameSource& source, const std::filesystem::path& out,
                            BakeEntriesDone done) {
  return plan_world_bundles(plan, source, out, kVn1Variants,
                            [out, done = std::move(done)](std::vector<ManifestEntry>&& entries) {
                              // A vn1/assets directory in the output tree goes; a file of that name stays.
                              const std::filesystem::path stale = out / "vn1" / "assets";
                              // Reached only when all the bundles have been written, since it is
                              // part of the closing call. A failed removal is returned as the
                              // error, and `done` is then not called.
                              if (platform::path_kind(stale) == platform::PathKind::directory) {
                                if (Status removed = platform::remove_tree(stale); !removed) {
                                  // The type is spelled out because all returns of a lambda
                                  // without a declared result type must agree, and the other one
                                  // returns what `done` gives.
                                  return std::optional<BakeError>(bake_io_error(stale.string(), removed.error().message));
                                }
                              }
                              return done(std::move(entries));
                            });
}

BakeResult<std::vector<ManifestEntry>> bake_vn2_world_bundles(const GameSource& source,
                                                              const std::filesystem::path& out,
                                                              std::span<const WorldVariant> rows, unsigned workers) {
  // Runs the plan to its end before returning, so the references that its steps keep to the
  // arguments stay valid.
  return run_planned_bundle(workers, [&](BakePlan& plan, BakeEntriesDone done) {
    return plan_world_bundles(plan, source, out, rows, std::move(done));
  });
}

BakeResult<std::vector<ManifestEntry>> bake_vn1_world_bundles(const GameSource& source,
                                                              const std::filesystem::path& out, unsigned workers) {
  // Goes through the vn1 planner instead of the general one, so the old assets directory is
  // removed here too.
  return run_planned_bundle(workers, [&](BakePlan& plan, BakeEntriesDone done) {
    return plan_vn1_world_bundles(plan, source, out, std::move(done));
  });
}

}  // namespace ruv::import
