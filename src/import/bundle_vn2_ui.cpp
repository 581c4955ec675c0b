/*
 * Converts one screens file, a font and a language file into the members of a world-map, menu and
 * lobby bundle. bake_vn2_ui_bundle creates a single Vn2UiWriter and hands it to write_screens,
 * write_font and write_strings in turn, each adding members and the first error ending the bake.
 * The screens must come first, because write_screens also creates the directory the others write
 * into. Font and strings are optional and cost only a note when absent. Each source is pinned
 * after the members made from it are written.
 */
#include "import/bundle_vn2_ui.hpp"

#include <string>
#include <utility>

#include "formats/bundle_records.hpp"
#include "formats/json.hpp"
#include "import/hscreen.hpp"
#include "import/hspr.hpp"
#include "import/sprites.hpp"
#include "platform/diag.hpp"
#include "platform/files.hpp"

namespace ruv::import {

namespace {

constexpr std::string_view kVn2UiBundle = "vn2-ui";
constexpr std::string_view kVn2ScreensPath = "DATA/SCREENS/HSCREEN0.DAT";
constexpr std::string_view kFontDatPath = "DATA/FONT1.DAT";
constexpr std::string_view kFontTabPath = "DATA/FONT1.TAB";
constexpr std::string_view kStringsPath = "LANGUAGE/L2.TXT";
// The width handed to the packer for every atlas of this bundle, the font's included.
constexpr uint32_t kVn2UiAtlasWidth = 512;

// The bundle writer with the sprite atlas member pair.
struct Vn2UiWriter : BundleWriter {
  // "{stem}.bin" and "{stem}.json": the sprites packed into one atlas and its index. A packing
  // failure is the level-0 error of `path`.
  std::optional<BakeError> put_atlas(std::string_view stem, std::span<const DecodedSprite> sprites,
                                     std::string_view path) {
    // Packing comes before either put, so sprites that cannot be packed leave neither half of the
    // pair.
    Result<formats::SpriteAtlas> atlas = pack_sprite_atlas(sprites, kVn2UiAtlasWidth);
    if (!atlas.ok()) return bake_level_error(std::string(path), 0, atlas.error().message);
    if (auto failed = put(std::string(stem) + ".bin", atlas->pixels)) return failed;
    return put(std::string(stem) + ".json", formats::serialize_sprite_index(atlas->index));
  }
};

BakeError screens_error(const Error& error) { return bake_level_error(std::string(kVn2ScreensPath), 0, error.message); }

// Turns a failed read into an I/O error naming the full path. It does not pin the file; callers do
// that themselves once their members are written.
BakeResult<std::vector<uint8_t>> read_vn2_original(const GameSource& source, std::string_view path) {
  Result<std::vector<uint8_t>> bytes = read_source_file(source, path);
  if (!bytes.ok()) return bake_io_error(std::string(path), bytes.error().message);
  return std::move(bytes).value();
}

// Decodes the screens one by one from the same bytes, writing each before decoding the next. An
// error in a later screen therefore leaves the earlier members on disk, and the caller then
// returns without finishing the bundle.
std::optional<BakeError> write_screens(Vn2UiWriter& w, std::span<const uint8_t> file) {
  {
    Result<HscreenScreen> map = decode_hscreen_world_map(file);
    if (!map.ok()) return screens_error(map.error());
    // Made only after the world map has decoded, so a file that fails at the first screen leaves
    // no empty directory.
    Status made = platform::create_directories(w.dir);
    if (!made.ok()) return bake_io_error(w.dir.string(), made.error().message);
    if (auto failed = w.put("worldmap-bg.bin", map->background)) return failed;
    if (auto failed = w.put("worldmap-pal.bin", map->palette)) return failed;
    if (auto failed = w.put_atlas("worldmap-sprites", map->sprites, kVn2ScreensPath)) return failed;
  }
  {
    Result<std::vector<uint8_t>> border = decode_hscreen_border(file);
    if (!border.ok()) return screens_error(border.error());
    if (auto failed = w.put("worldmap-border.bin", *border)) return failed;
  }
  {
    Result<HscreenScreen> menu = decode_hscreen_menu(file);
    if (!menu.ok()) return screens_error(menu.error());
    if (auto failed = w.put("menu-bg.bin", menu->background)) return failed;
    if (auto failed = w.put("menu-pal.bin", menu->palette)) return failed;
    if (auto failed = w.put_atlas("menu-sprites", menu->sprites, kVn2ScreensPath)) return failed;
  }
  Result<LobbyScreen> lobby = decode_hscreen_lobby(file);
  if (!lobby.ok()) return screens_error(lobby.error());
  if (auto failed = w.put("lobby-bg.bin", lobby->background)) return failed;
  if (auto failed = w.put("lobby-pal.bin", lobby->palette)) return failed;
  if (auto failed = w.put_atlas("lobby-sprites", lobby->sprites, kVn2ScreensPath)) return failed;
  std::vector<uint8_t> pictures;
  std::vector<uint8_t> palettes;
  formats::JsonValue rects = formats::JsonValue::array();
  // All portraits share one picture block and one palette block, with a JSON rectangle for each.
  // The three stay in the same order, so the nth rectangle belongs to the nth palette.
  for (const LobbyPortrait& portrait : lobby->portraits) {
    formats::JsonValue rect = formats::JsonValue::object();
    rect["h"] = formats::JsonValue(static_cast<uint64_t>(portrait.h));
    // Taken before the picture is appended, so it marks where this one starts. If the first image
    // has 600 bytes, the first offset is 0 and the second 600.
    rect["offset"] = formats::JsonValue(static_cast<uint64_t>(pictures.size()));
    rect["w"] = formats::JsonValue(static_cast<uint64_t>(portrait.w));
    rect["x"] = formats::JsonValue(static_cast<uint64_t>(portrait.x));
    rect["y"] = formats::JsonValue(static_cast<uint64_t>(portrait.y));
    rects.push_back(std::move(rect));
    pictures.insert(pictures.end(), portrait.image.begin(), portrait.image.end());
    // No offset is recorded for palettes, so a reader has to find them by portrait order.
    palettes.insert(palettes.end(), portrait.palette.begin(), portrait.palette.end());
  }
  if (auto failed = w.put("lobby-portraits.bin", pictures)) return failed;
  if (auto failed = w.put("lobby-portrait-pals.bin", palettes)) return failed;
  return w.put("lobby-portraits.json", formats::serialize_free_json(rects));
}

// Bakes the font only if both of its files exist. With either missing it returns success, but a
// file that exists and cannot be read or decoded is an error.
std::optional<BakeError> write_font(Vn2UiWriter& w, const GameSource& source) {
  bool complete = true;
  for (std::string_view path : {kFontDatPath, kFontTabPath}) {
    // The loop goes on after a missing file, so an install without both gets a note for each.
    if (source_file_exists(source, path)) continue;
    platform::write_stderr("note: vn2: no " + std::string(path) + " — world-map bundle ships without a frontend font\n");
    complete = false;
  }
  if (!complete) return std::nullopt;
  BakeResult<std::vector<uint8_t>> dat = read_vn2_original(source, kFontDatPath);
  if (!dat.ok()) return dat.error();
  BakeResult<std::vector<uint8_t>> tab = read_vn2_original(source, kFontTabPath);
  if (!tab.ok()) return tab.error();
  ResultOf<std::vector<DecodedSprite>, HsprError> glyphs = decode_hspr(*dat, *tab, 0);
  if (!glyphs.ok()) return hspr_bake_error(std::string(kFontDatPath), glyphs.error());
  if (auto failed = w.put_atlas("font", *glyphs, kFontDatPath)) return failed;
  w.sources.push_back({"FONT1.DAT", sha256_hex(*dat)});
  return std::nullopt;
}

// Reads the language file into a list of strings and writes it as one JSON member, so the order
// given by read_language_strings is what the bundle keeps.
std::optional<BakeError> write_strings(Vn2UiWriter& w, const GameSource& source) {
  if (!source_file_exists(source, kStringsPath)) {
    platform::write_stderr("note: vn2: no LANGUAGE/L2.TXT — world-map bundle ships without strings\n");
    return std::nullopt;
  }
  BakeResult<std::vector<uint8_t>> bytes = read_vn2_original(source, kStringsPath);
  if (!bytes.ok()) return bytes.error();
  if (auto failed = w.put("strings.json", formats::serialize_string_list(read_language_strings(*bytes)))) {
    return failed;
  }
  w.sources.push_back({"L2.TXT", sha256_hex(*bytes)});
  return std::nullopt;
}

}  // namespace

BakeResult<std::vector<ManifestEntry>> bake_vn2_ui_bundle(const GameSource& source, const std::filesystem::path& out) {
  // This one file decides whether there is a bundle at all; without it the result is an empty
  // list, not an error, and nothing is created.
  if (!source_file_exists(source, kVn2ScreensPath)) {
    platform::write_stderr("note: vn2: no " + std::string(kVn2ScreensPath) + " — skipping world-map bundle\n");
    return std::vector<ManifestEntry>{};
  }
  // The inner braces fill the BundleWriter base: its directory first, then two empty lists.
  Vn2UiWriter w{{out / "assets" / std::string(kVn2UiBundle), {}, {}}};
  {
    BakeResult<std::vector<uint8_t>> file = read_vn2_original(source, kVn2ScreensPath);
    if (!file.ok()) return file.error();
    if (auto failed = write_screens(w, *file)) return *failed;
    // Recorded before the font and strings run, so the sources are listed as HSCREEN0.DAT,
    // FONT1.DAT and L2.TXT, less those that were absent.
    w.sources.push_back({"HSCREEN0.DAT", sha256_hex(*file)});
  }
  if (auto failed = write_font(w, source)) return *failed;
  if (auto failed = write_strings(w, source)) return *failed;
  // Has to come last, when the writer holds the complete member and source lists.
  return finish_bundle(w, kVn2UiBundle, sim::GameId::vn2);
}

}  // namespace ruv::import
