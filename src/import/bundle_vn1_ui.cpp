/*
 * Turns an install's menu, movie, statistics, lobby and name data into binary and JSON members of
 * one bundle directory. bake_vn1_ui_bundle loads the main menu screen first, because the movies
 * are decoded and recoloured against it, and then passes one Vn1UiWriter through the group
 * writers. Each group adds members and source digests to the writer's two lists, which
 * finish_bundle takes at the end. Failures travel as optional errors, empty meaning success, and
 * the first one ends the bake. A group whose originals may be absent returns success without
 * writing.
 */
#include "import/bundle_vn1_ui.hpp"

#include <array>
#include <string>
#include <utility>

#include "formats/bundle_records.hpp"
#include "formats/fmv.hpp"
#include "formats/json.hpp"
#include "import/exe_names.hpp"
#include "import/hspr.hpp"
#include "import/menu_animation.hpp"
#include "import/sprites.hpp"
#include "platform/diag.hpp"
#include "platform/files.hpp"

namespace ruv::import {

namespace {

constexpr std::string_view kVn1UiBundle = "vn1-ui";
constexpr uint32_t kVn1UiAtlasWidth = 512;
// Screens and palettes are compared with these lengths for equality, so a file one byte too long
// is refused just like one that is too short.
constexpr size_t kScreenBytes = 64000;
constexpr size_t kPaletteBytes = 768;

using Bytes = std::vector<uint8_t>;

// Writes the members of the bundle directory and keeps what was written and pinned.
struct Vn1UiWriter {
  // Held by reference, so the GameSource has to outlive the writer. The four fields are filled by
  // position in bake_vn1_ui_bundle, which makes their order significant.
  const GameSource& source;
  std::filesystem::path dir;
  MemberList members;
  std::vector<formats::BundleSource> sources;

  std::optional<BakeError> put(std::string_view name, std::span<const uint8_t> bytes) {
    return write_bundle_member(dir, members, name, bytes);
  }
  std::optional<BakeError> put(std::string_view name, std::string_view text) {
    return write_bundle_member(dir, members, name, text);
  }
  // Works on bytes the caller already holds, so the digest matches what was baked. Entries keep
  // the order of the calls, and the name is stored without its directory.
  void pin(std::string_view file, std::span<const uint8_t> bytes) {
    sources.push_back({std::string(file), sha256_hex(bytes)});
  }
  // Reads "{dir}/{file}" once more and pins the bare file name with its digest.
  std::optional<BakeError> pin_reread(std::string_view dir_prefix, std::string_view file) {
    // The two parts are joined without a separator, so the prefix must end in a slash:
    // "DATA/SCREENS/" and "PPERF.PAL" read "DATA/SCREENS/PPERF.PAL" and pin "PPERF.PAL".
    BakeResult<Bytes> bytes = read_source_unpacked(source, std::string(dir_prefix) + std::string(file));
    if (!bytes.ok()) return bytes.error();
    pin(file, *bytes);
    return std::nullopt;
  }
  // "{stem}.bin" and "{stem}.json" from the HSPR set "{base}.DAT" / "{base}.TAB"; a decode or
  // packing failure names `error_path`. The DAT's content is left in `dat_read` when asked for.
  std::optional<BakeError> put_sprites(std::string_view stem, std::string_view base, std::string_view error_path,
                                       Bytes* dat_read = nullptr) {
    BakeResult<Bytes> dat = read_source_unpacked(source, std::string(base) + ".DAT");
    if (!dat.ok()) return dat.error();
    BakeResult<Bytes> tab = read_source_unpacked(source, std::string(base) + ".TAB");
    if (!tab.ok()) return tab.error();
    // Decoding and packing both finish before the first put, so a set that fails in either adds no
    // member.
    ResultOf<std::vector<DecodedSprite>, HsprError> sprites = decode_hspr(*dat, *tab, 0);
    if (!sprites.ok()) return hspr_bake_error(std::string(error_path), sprites.error());
    Result<formats::SpriteAtlas> atlas = pack_sprite_atlas(*sprites, kVn1UiAtlasWidth);
    if (!atlas.ok()) return bake_level_error(std::string(error_path), 0, atlas.error().message);
    if (auto failed = put(std::string(stem) + ".bin", atlas->pixels)) return failed;
    if (auto failed = put(std::string(stem) + ".json", formats::serialize_sprite_index(atlas->index))) return failed;
    // Moved out last, since decode_hspr reads the same buffer. On an error return the caller's
    // buffer is left as it was.
    if (dat_read != nullptr) *dat_read = std::move(dat).value();
    return std::nullopt;
  }
};

void note(const std::string& text) { platform::write_stderr("note: vn1: " + text + "\n"); }

// The menu palette, background and region mask, which the movies need.
struct MenuScreen {
  // Seeds the globe and timer movies, and is handed to the timer reduction as well.
  Bytes background;
  Bytes palette;
  // Holds the bytes of MMMASK.DAT; among the movies only the timer reduction reads them.
  Bytes regions;
};

// A menu movie decoded (seeded with the background when `seeded`) and remapped to the menu
// palette; errors name the movie's bare file name.
BakeResult<formats::FmvClip> menu_movie(const GameSource& source, const MenuScreen& menu, std::string_view file,
                                        bool seeded, Bytes& stored) {
  BakeResult<Bytes> bytes = read_source_unpacked(source, "DATA/SCREENS/" + std::string(file));
  if (!bytes.ok()) return bytes.error();
  // The caller gets the file's bytes as read, before decoding, so it can pin them without another
  // read. Each call overwrites the buffer, so a movie has to be pinned before the next one is
  // loaded.
  stored = std::move(bytes).value();
  std::optional<std::span<const uint8_t>> seed;
  // The seed is a view of the menu background, not a copy, so the MenuScreen must stay unchanged
  // while the frames are decoded.
  if (seeded) seed = menu.background;
  Result<formats::FmvClip> clip = formats::decode_fmv_frames(stored, seed);
  if (!clip.ok()) return bake_level_error(std::string(file), 0, clip.error().message);
  // Changes the clip in place, so the reductions that follow can work with the menu palette alone.
  remap_clip_to_palette(menu.palette, *clip);
  return std::move(clip).value();
}

// Takes the reduction's result unchecked, so both animations share one error path; `file` serves
// only to name the movie in that error. The stem "globe" gives globe.bin, globe-mask.bin and
// globe.json, in that order.
std::optional<BakeError> put_animation(Vn1UiWriter& w, std::string_view stem, std::string_view file,
                                       const Result<MenuAnimation>& reduced) {
  if (!reduced.ok()) return bake_level_error(std::string(file), 0, reduced.error().message);
  if (auto failed = w.put(std::string(stem) + ".bin", reduced->frames)) return failed;
  if (auto failed = w.put(std::string(stem) + "-mask.bin", reduced->mask)) return failed;
  return w.put(std::string(stem) + ".json", formats::serialize_free_json(animation_meta_json(reduced->meta)));
}

// Handles the movies one after another through the shared `stored` buffer. The inner blocks
// release each decoded clip before the next movie is loaded, and a movie is pinned only once its
// members are written.
std::optional<BakeError> write_movies(Vn1UiWriter& w, const MenuScreen& menu) {
  Bytes stored;
  {
    BakeResult<formats::FmvClip> globe = menu_movie(w.source, menu, "GLOBE.DAT", true, stored);
    if (!globe.ok()) return globe.error();
    if (auto failed = put_animation(w, "globe", "GLOBE.DAT", reduce_menu_animation(*globe))) return failed;
    w.pin("GLOBE.DAT", stored);
  }
  {
    BakeResult<formats::FmvClip> timer = menu_movie(w.source, menu, "TIMER.DAT", true, stored);
    if (!timer.ok()) return timer.error();
    // Unlike the globe, the timer is reduced with the menu's palette, background and region mask,
    // so this works only on a clip already remapped to that palette.
    const Result<MenuAnimation> reduced = reduce_timer_animation(*timer, menu.palette, menu.background, menu.regions);
    if (auto failed = put_animation(w, "timer", "TIMER.DAT", reduced)) return failed;
    w.pin("TIMER.DAT", stored);
  }
  // Decoded without the menu background as a seed, and only a single backdrop is kept from it, so
  // no mask or JSON member is written.
  BakeResult<formats::FmvClip> scroll = menu_movie(w.source, menu, "SCROLL.DAT", false, stored);
  if (!scroll.ok()) return scroll.error();
  Result<Bytes> backdrop = scroll_backdrop(*scroll);
  if (!backdrop.ok()) return bake_level_error("SCROLL.DAT", 0, backdrop.error().message);
  if (auto failed = w.put("scroll-bg.bin", *backdrop)) return failed;
  w.pin("SCROLL.DAT", stored);
  return std::nullopt;
}

// The statistics backdrop and, with it, the statistics font.
std::optional<BakeError> write_statistics(Vn1UiWriter& w) {
  // Both files are needed; with either one missing the group is left out without a note.
  if (!source_file_exists(w.source, "DATA/SCREENS/PPERF.DAT") || !source_file_exists(w.source, "DATA/SCREENS/PPERF.PAL")) {
    return std::nullopt;
  }
  BakeResult<Bytes> bg = read_source_unpacked(w.source, "DATA/SCREENS/PPERF.DAT");
  if (!bg.ok()) return bg.error();
  BakeResult<Bytes> pal = read_source_unpacked(w.source, "DATA/SCREENS/PPERF.PAL");
  if (!pal.ok()) return pal.error();
  // A wrong size here costs only this group, font included, whereas the same mismatch in
  // write_lobby or the main menu ends the bake.
  if (bg->size() != kScreenBytes || pal->size() != kPaletteBytes) {
    note("PPERF sizes bg " + std::to_string(bg->size()) + " pal " + std::to_string(pal->size()) +
         " — skipping the stats backdrop");
    return std::nullopt;
  }
  if (auto failed = w.put("pperf-bg.bin", *bg)) return failed;
  if (auto failed = w.put("pperf-pal.bin", *pal)) return failed;
  // The font is optional within the group, but once both its files exist a failure to decode it is
  // an error. It is reached only after the backdrop has been accepted.
  if (source_file_exists(w.source, "DATA/SCREENS/SFONT2.DAT") && source_file_exists(w.source, "DATA/SCREENS/SFONT2.TAB")) {
    Bytes font;
    if (auto failed = w.put_sprites("sfont2", "DATA/SCREENS/SFONT2", "DATA/SCREENS/SFONT2.DAT", &font)) return failed;
    w.pin("SFONT2.DAT", font);
  }
  if (auto failed = w.pin_reread("DATA/SCREENS/", "PPERF.DAT")) return failed;
  return w.pin_reread("DATA/SCREENS/", "PPERF.PAL");
}

// Bakes the lobby art as a whole or not at all: all six files must exist before the first is read,
// so a missing SFONT1.TAB also drops the background and leaves no partial group behind.
std::optional<BakeError> write_lobby(Vn1UiWriter& w) {
  constexpr std::array<std::string_view, 6> kFiles = {"PMULTI.DAT",   "PMULTI.PAL", "PMULTSPR.DAT",
                                                      "PMULTSPR.TAB", "SFONT1.DAT", "SFONT1.TAB"};
  for (std::string_view file : kFiles) {
    if (!source_file_exists(w.source, "DATA/SCREENS/" + std::string(file))) {
      note("no DATA/SCREENS/PMULTI* — skipping the lobby art");
      return std::nullopt;
    }
  }
  BakeResult<Bytes> bg = read_source_unpacked(w.source, "DATA/SCREENS/PMULTI.DAT");
  if (!bg.ok()) return bg.error();
  BakeResult<Bytes> pal = read_source_unpacked(w.source, "DATA/SCREENS/PMULTI.PAL");
  if (!pal.ok()) return pal.error();
  // With all the files present a wrong size is an error rather than a reason to skip, and it is
  // checked before the first lobby member is written.
  if (bg->size() != kScreenBytes || pal->size() != kPaletteBytes) {
    return bake_level_error("DATA/SCREENS/PMULTI.DAT", 0,
                            "unexpected sizes: bg " + std::to_string(bg->size()) + " pal " + std::to_string(pal->size()));
  }
  if (auto failed = w.put("pmulti-bg.bin", *bg)) return failed;
  if (auto failed = w.put("pmulti-pal.bin", *pal)) return failed;
  const std::pair<std::string_view, std::string_view> sets[] = {{"PMULTSPR", "pmulti-sprites"}, {"SFONT1", "sfont1"}};
  // Each pair maps a source set to a member stem: PMULTSPR.DAT and PMULTSPR.TAB become
  // pmulti-sprites.bin and pmulti-sprites.json.
  for (const auto& [set, stem] : sets) {
    const std::string base = "DATA/SCREENS/" + std::string(set);
    if (auto failed = w.put_sprites(stem, base, base + ".DAT")) return failed;
  }
  for (std::string_view file : kFiles) {
    if (auto failed = w.pin_reread("DATA/SCREENS/", file)) return failed;
  }
  return std::nullopt;
}

// Ties an executable to the JSON key its names are stored under; `arena_names` is passed to
// find_arena_names with the file's bytes.
struct NamedExecutable {
  const char* game;
  const char* file;
  uint32_t arena_names;
};
constexpr NamedExecutable kExecutables[] = {{"vn1", "VASKEL.EXE", 20}, {"vn1uf", "UMBRIN.EXE", 10}};

// Scans the executables twice, first for arena names and then for level names, and writes one JSON
// object per pass, keyed by game. If only UMBRIN.EXE yields a table, the object has the single key
// "vn1uf".
std::optional<BakeError> write_names(Vn1UiWriter& w) {
  formats::JsonValue arenas = formats::JsonValue::object();
  for (const NamedExecutable& exe : kExecutables) {
    Result<Bytes> bytes = read_source_file(w.source, exe.file);
    // An executable that cannot be read is passed over without a note, so an install with just one
    // of the two still gets its names.
    if (!bytes.ok()) continue;
    std::optional<std::vector<std::string>> names = find_arena_names(*bytes, exe.arena_names);
    if (!names) {
      note("no arena-name table in " + std::string(exe.file));
      continue;
    }
    formats::JsonValue list = formats::JsonValue::array();
    for (std::string& name : *names) list.push_back(formats::JsonValue(std::move(name)));
    arenas[exe.game] = std::move(list);
  }
  // With no table found the member is left out altogether, rather than written as an empty object.
  if (!arenas.empty()) {
    if (auto failed = w.put("arena-names.json", formats::serialize_free_json(arenas))) return failed;
  }
  formats::JsonValue levels = formats::JsonValue::object();
  for (const NamedExecutable& exe : kExecutables) {
    Result<Bytes> bytes = read_source_file(w.source, exe.file);
    if (!bytes.ok()) continue;
    std::optional<std::vector<std::string>> names = find_level_names(*bytes);
    if (!names) {
      note("no level-name table in " + std::string(exe.file));
      continue;
    }
    formats::JsonValue list = formats::JsonValue::array();
    for (std::string& name : *names) list.push_back(formats::JsonValue(std::move(name)));
    levels[exe.game] = std::move(list);
    // Pinning happens in this pass only, so an executable that both passes read is listed once.
    w.pin(exe.file, *bytes);
  }
  if (!levels.empty()) {
    if (auto failed = w.put("level-names.json", formats::serialize_free_json(levels))) return failed;
  }
  return std::nullopt;
}

}  // namespace

BakeResult<std::vector<ManifestEntry>> bake_vn1_ui_bundle(const GameSource& source, const std::filesystem::path& out) {
  // Checked before the directory is made, so an install without the main menu leaves nothing on
  // disk and still counts as success.
  if (!source_file_exists(source, "DATA/SCREENS/MAINMENU.DAT")) {
    note("no DATA/SCREENS/MAINMENU.DAT — skipping frontend bundle");
    return std::vector<ManifestEntry>{};
  }
  Vn1UiWriter w{source, out / "assets" / std::string(kVn1UiBundle), {}, {}};
  if (Status made = platform::create_directories(w.dir); !made.ok()) {
    return bake_io_error(w.dir.string(), made.error().message);
  }
  MenuScreen menu;
  {
    BakeResult<Bytes> bg = read_source_unpacked(source, "DATA/SCREENS/MAINMENU.DAT");
    if (!bg.ok()) return bg.error();
    BakeResult<Bytes> pal = read_source_unpacked(source, "DATA/SCREENS/MAINMENU.PAL");
    if (!pal.ok()) return pal.error();
    BakeResult<Bytes> mask = read_source_unpacked(source, "DATA/SCREENS/MMMASK.DAT");
    if (!mask.ok()) return mask.error();
    // From here on the palette and mask are required too. The sizes are checked before any member
    // is written, because the movies rely on all three buffers.
    if (bg->size() != kScreenBytes || mask->size() != kScreenBytes || pal->size() != kPaletteBytes) {
      return bake_level_error("DATA/SCREENS/MAINMENU.DAT", 0,
                              "unexpected sizes: bg " + std::to_string(bg->size()) + " mask " +
                                  std::to_string(mask->size()) + " pal " + std::to_string(pal->size()));
    }
    menu = {std::move(bg).value(), std::move(pal).value(), std::move(mask).value()};
  }
  if (auto failed = w.put("menu-pal.bin", menu.palette)) return *failed;
  if (auto failed = w.put("menu-mask.bin", menu.regions)) return *failed;
  for (std::string_view file : {"MAINMENU.DAT", "MAINMENU.PAL", "MMMASK.DAT"}) {
    if (auto failed = w.pin_reread("DATA/SCREENS/", file)) return *failed;
  }
  if (auto failed = w.put_sprites("menu-sprites", "DATA/SCREENS/MMSPR", "DATA/SCREENS/MMSPR.DAT")) return *failed;
  // POINTERS.DAT alone decides whether the pointers are baked; once it exists, a POINTERS.TAB that
  // cannot be read is an error.
  if (source_file_exists(source, "DATA/POINTERS.DAT")) {
    if (auto failed = w.put_sprites("pointer-sprites", "DATA/POINTERS", "DATA/POINTERS.DAT")) return *failed;
    if (auto failed = w.pin_reread("DATA/", "POINTERS.DAT")) return *failed;
    if (auto failed = w.pin_reread("DATA/", "POINTERS.TAB")) return *failed;
  }
  // The order of the put calls is the order of the returned entries, so moving this line or a
  // group call changes the result even if the files stay the same.
  if (auto failed = w.put("menu-bg.bin", menu.background)) return *failed;
  if (auto failed = write_movies(w, menu)) return *failed;
  if (auto failed = write_statistics(w)) return *failed;
  if (auto failed = write_lobby(w)) return *failed;
  if (auto failed = write_names(w)) return *failed;
  // No existence check guards the main font, so an install without it fails here, after the other
  // members are already on disk.
  if (auto failed = w.put_sprites("font", "DATA/FONT1", "DATA/FONT1.DAT")) return *failed;
  // Both lists are moved out of the writer, so nothing may be put or pinned after this call.
  return finish_bundle(w.dir, kVn1UiBundle, sim::GameId::vn1, std::move(w.sources), std::move(w.members));
}

}  // namespace ruv::import
