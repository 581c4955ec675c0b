#pragma once
// World asset bundles: one directory "assets/<variant>/" per world style holding the palette
// and its tables, the terrain atlas, the world sprites with their impostor pack, the engine
// tables, the interface sprites with the mouse pointers, the font, the text table and the sky.
// The first game has two styles, the second four.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/bundle.hpp"
#include "import/bake.hpp"
#include "import/bake_pool.hpp"
#include "import/bundle.hpp"
#include "import/model_table.hpp"
#include "import/source.hpp"
#include "import/sprites.hpp"
#include "sim/game_id.hpp"

namespace ruv::import {

// One world style. Paths are relative install paths; base paths name a DAT/TAB pair and get
// ".DAT" and ".TAB" appended. An absent optional field writes no member of its own.
struct WorldVariant {
  std::string_view name;            // the bundle directory and its manifest's variant
  std::string_view palette;         // 768 bytes
  std::string_view tables;          // 83456 bytes: shade, blend and tile-colour tables
  std::string_view terrain_blocks;  // 155648 bytes
  std::string_view tmaps;           // base path of the world sprites
  uint32_t shade_offset = 0;        // of the shade table inside the tables file
  std::optional<std::string_view> search;       // 1024 bytes
  std::optional<std::string_view> build;        // base path, copied as it is
  std::optional<std::string_view> bldgprm;      // 4-byte records
  std::optional<std::string_view> spells;       // 2080 bytes
  std::optional<std::string_view> hspr;         // base path of the interface sprites
  std::optional<std::string_view> font;         // base path
  std::optional<std::string_view> etext;        // NUL-separated texts
  std::optional<std::string_view> sky;          // 65536 bytes
  std::optional<std::string_view> web_sprites;  // base path
  std::optional<std::string_view> clrd;         // 4096 bytes
  sim::GameId game = sim::GameId::vn1;          // vn1 also writes the spellbook palette
};

// The styles of each game, in baking order.
std::span<const WorldVariant> vn1_world_variants();
std::span<const WorldVariant> vn2_world_variants();

// 256 RGBA entries from 6-bit red, green, blue triples: each component c becomes
// ((c * 4) mod 256) | (c >> 4); alpha 0 for entry 0, 255 for the others. 4 bytes per 3 read.
std::vector<uint8_t> convert_world_palette(std::span<const uint8_t> vga);

// The first entry 1..255 of a converted palette whose colour is black; 0 when none is.
uint8_t black_substitute(std::span<const uint8_t> rgba);

// The texts of a NUL-separated table with the empty strings at its end dropped.
std::vector<std::string> etext_strings(std::span<const uint8_t> bytes);

// The world sprites packed 1024 wide, the width doubled while the atlas is taller than 8192
// and the width below 8192. Errors: those of pack_sprite_atlas.
Result<formats::SpriteAtlas> pack_world_sprites(std::span<const DecodedSprite> sprites);

// Writes one bundle into `dir` (which exists) from the originals of `source`; the members
// written, bundle.json last. Notes go to standard error as "note: {variant}: {text}". The game's
// model table, when `models` holds one, is written as models.bin just before bundle.json, its
// executable pinned after the other sources; the first form searches the install for it.
BakeResult<MemberList> bake_world_bundle(const GameSource& source, const std::filesystem::path& dir,
                                         const WorldVariant& variant);
BakeResult<MemberList> bake_world_bundle(const GameSource& source, const std::filesystem::path& dir,
                                         const WorldVariant& variant, const ModelTableSearch& models);

// What bake_world_bundle writes and prints, made without writing or printing: the members and
// notes in order, and the error that ended the bundle after them.
DeferredOutput make_world_bundle(const GameSource& source, const WorldVariant& variant, const ModelTableSearch& models);

// The bundles of `rows` (all of one game) under `out`/assets/<name>, in order, the game's model
// table searched once; the first failure ends the call. The bundles are made on `workers`
// workers (by default bake_workers()) and written in order. plan_world_bundles adds
// the same steps to a larger plan (the model table searched now, its notes printed in turn) and
// hands the entries to `done` from its last step.
bool plan_world_bundles(BakePlan& plan, const GameSource& source, const std::filesystem::path& out,
                        std::span<const WorldVariant> rows, BakeEntriesDone done);
BakeResult<std::vector<ManifestEntry>> bake_vn2_world_bundles(const GameSource& source,
                                                              const std::filesystem::path& out,
                                                              std::span<const WorldVariant> rows,
                                                              unsigned workers = bake_workers().count);

// The first game's bundles, then `out`/vn1/assets removed when it is a directory.
bool plan_vn1_world_bundles(BakePlan& plan, const GameSource& source, const std::filesystem::path& out,
                            BakeEntriesDone done);
BakeResult<std::vector<ManifestEntry>> bake_vn1_world_bundles(const GameSource& source,
                                                              const std::filesystem::path& out,
                                                              unsigned workers = bake_workers().count);

}  // namespace ruv::import
