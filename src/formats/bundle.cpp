/*
 * Reads an asset directory into memory: load_bundle gathers palettes, tables and atlases, while
 * read_audio_bundle gathers sound samples and the music and speech indexes. Both parse bundle.json
 * first and return the first error they meet, together with the path it concerns; an optional
 * member that is missing leaves its field empty. Atlases and fixed-size members are opened,
 * compared with their expected size and only then read, so a file of the wrong size is refused
 * before its bytes are loaded. Music and speech files are not opened here, but outside_bundle
 * checks that their names stay inside the directory.
 */
#include "formats/bundle.hpp"

#include <algorithm>
#include <cstring>

#include "formats/bundle_files.hpp"
#include "formats/bundle_records.hpp"
#include "formats/impostor_records.hpp"

namespace ruv::formats {

namespace fs = std::filesystem;

namespace {

// The view borrows the vector's bytes and has no terminator, so the vector must outlive every use
// of it.
std::string_view as_text(const std::vector<uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

BundleError message_error(const fs::path& path, std::string text) {
  return BundleError{BundleErrorKind::Message, path, std::move(text)};
}

// Parses the bytes of dir / name with `parse`; a refusal is a Json error on that path.
template <class T, class Parse>
BundleResult<T> parse_member(const fs::path& dir, std::string_view name, const std::vector<uint8_t>& bytes,
                             Parse parse) {
  Result<T> parsed = parse(as_text(bytes));
  if (!parsed.ok()) return BundleError{BundleErrorKind::Json, dir / name, parsed.error().message};
  return std::move(parsed).value();
}

// Reads and parses a member that must be there.
template <class T, class Parse>
BundleResult<T> read_required_json(const fs::path& dir, std::string_view name, Parse parse) {
  auto bytes = read_bundle_file(dir, name, true);
  if (!bytes) return bytes.error();
  // The first star unwraps the result and the second the optional. This relies on read_bundle_file
  // reporting a missing file as an error when its last argument is true.
  return parse_member<T>(dir, name, **bytes, parse);
}

// Reads and parses a member that may be missing.
template <class T, class Parse>
BundleResult<std::optional<T>> read_optional_json(const fs::path& dir, std::string_view name, Parse parse) {
  auto bytes = read_bundle_file(dir, name, false);
  if (!bytes) return bytes.error();
  // A missing file is a success with an empty optional. A file that exists but does not parse is
  // still an error, so a damaged member is not mistaken for an absent one.
  if (!bytes.value()) return std::optional<T>{};
  auto parsed = parse_member<T>(dir, name, **bytes, parse);
  if (!parsed) return parsed.error();
  return std::optional<T>{std::move(parsed).value()};
}

// Opens a member, checks its size against `expected` before reading it, reads it.
BundleResult<std::optional<std::vector<uint8_t>>> read_sized(const fs::path& dir, std::string_view name,
                                                             bool required, uint64_t expected) {
  auto opened = open_bundle_member(dir, name, required);
  if (!opened) return opened.error();
  if (!opened.value()) return std::optional<std::vector<uint8_t>>{};
  BundleMember& member = *opened.value();
  // Comparing the size recorded for the opened member first means an oversized file is never
  // pulled into memory.
  if (auto wrong = check_bundle_file_size(dir, name, member.size, expected)) return *wrong;
  auto bytes = read_bundle_member(member);
  if (!bytes) return bytes.error();
  return std::optional<std::vector<uint8_t>>{std::move(bytes).value()};
}

Palette to_palette(const std::vector<uint8_t>& bytes) {
  Palette palette{};
  // Copies sizeof(Palette) bytes without checking the length. Callers obtain the vector from
  // read_sized with exactly that size.
  std::memcpy(palette.data(), bytes.data(), sizeof(Palette));
  return palette;
}

// The first frame of a sprite index that does not lie inside its atlas.
std::optional<std::string> sprite_outside_atlas(const SpriteIndex& index) {
  for (size_t i = 0; i < index.sprites.size(); ++i) {
    const SpriteEntry& s = index.sprites[i];
    for (size_t f = 0; f < s.frames.size(); ++f) {
      // Summed in 64 bits so that large coordinates cannot wrap and pass. Touching the edge is
      // allowed: in an atlas 256 wide, x = 240 with width 16 fits and width 17 does not.
      if (uint64_t{s.frames[f].x} + s.width > index.atlas_width ||
          uint64_t{s.frames[f].y} + s.height > index.atlas_height) {
        return "sprite " + std::to_string(i) + " frame " + std::to_string(f) + " outside the atlas";
      }
    }
  }
  return std::nullopt;
}

// A sprite atlas "<name>.bin" + "<name>.json": absent without the .bin; with it the index is
// required, the pixels must be atlas_width * atlas_height bytes and every frame inside them.
BundleResult<std::optional<SpriteAtlas>> read_sprite_atlas(const fs::path& dir, std::string_view name) {
  const std::string bin = std::string(name) + ".bin";
  const std::string json = std::string(name) + ".json";
  auto opened = open_bundle_member(dir, bin, false);
  if (!opened) return opened.error();
  // The .bin alone decides whether the atlas exists; a .json without it is ignored.
  if (!opened.value()) return std::optional<SpriteAtlas>{};
  auto index = read_required_json<SpriteIndex>(dir, json, parse_sprite_index);
  if (!index) return index.error();
  // One byte per pixel. Widening the first factor makes the whole product 64-bit.
  const uint64_t expected = uint64_t{index->atlas_width} * index->atlas_height;
  if (auto wrong = check_bundle_file_size(dir, bin, opened.value()->size, expected)) return *wrong;
  // Checked before the pixels are read, so code that uses the atlas can copy any listed frame
  // without testing its bounds.
  if (auto outside = sprite_outside_atlas(*index)) return message_error(dir / json, *outside);
  auto pixels = read_bundle_member(*opened.value());
  if (!pixels) return pixels.error();
  return std::optional<SpriteAtlas>{SpriteAtlas{std::move(index).value(), std::move(pixels).value()}};
}

BundleResult<std::optional<TerrainAtlas>> read_terrain_atlas(const fs::path& dir) {
  auto opened = open_bundle_member(dir, "terrain-atlas.bin", false);
  if (!opened) return opened.error();
  if (!opened.value()) return std::optional<TerrainAtlas>{};
  auto info = read_required_json<TerrainAtlasInfo>(dir, "terrain-atlas.json", parse_terrain_atlas_info);
  if (!info) return info.error();
  // Both tests guard the divisions below: a zero cell would divide by zero directly, and a width
  // below the cell would make per_row zero, by which rows is then divided.
  if (info->cell == 0 || info->width < info->cell) {
    return message_error(dir / "terrain-atlas.json", "cell " + std::to_string(info->cell) +
                                                         " does not fit an atlas " + std::to_string(info->width) +
                                                         " wide");
  }
  // Taken in 64 bits: an index whose size wraps to a small number in 32 bits must not pass
  // with that many bytes.
  const uint64_t per_row = info->width / info->cell;
  // Rounds up so that a partly filled last row counts. With width 256 and cell 32 there are 8
  // cells per row; 20 cells need (20 + 7) / 8 = 3 rows, and the file must hold 256 * 32 * 3 =
  // 24576 bytes.
  const uint64_t rows = (uint64_t{info->cells} + per_row - 1) / per_row;
  const uint64_t expected = uint64_t{info->width} * info->cell * rows;
  if (auto wrong = check_bundle_file_size(dir, "terrain-atlas.bin", opened.value()->size, expected)) return *wrong;
  auto pixels = read_bundle_member(*opened.value());
  if (!pixels) return pixels.error();
  return std::optional<TerrainAtlas>{TerrainAtlas{*info, std::move(pixels).value()}};
}

// The impostor pack of "impostors.json" and an opened "impostors.bin": the index is checked and
// the size compared before the atlas is read.
BundleResult<ImpostorPack> read_impostor_pack(const fs::path& dir, BundleResult<ImpostorIndex> index,
                                              BundleMember& bin) {
  // The index arrives as a result, not a plain value, so a caller may pass on a failed parse and
  // have its error returned from here.
  if (!index) return index.error();
  // Runs before the index's dimensions and pixel format are used to work out the wanted size.
  if (Status checked = validate_impostor_index(*index); !checked) {
    return message_error(dir / "impostors.json", checked.error().message);
  }
  const uint64_t want = uint64_t{index->atlas_width} * index->atlas_height * impostor_texel_bytes(index->pixels);
  if (bin.size != want) {
    return message_error(dir / "impostors.json",
                         "atlas holds " + std::to_string(bin.size) + " bytes, want " + std::to_string(want));
  }
  auto atlas = read_bundle_member(bin);
  if (!atlas) return atlas.error();
  ImpostorPack pack{std::move(index).value(), std::move(atlas).value()};
  // A second check, now on the index and its atlas together, which was not possible until the
  // bytes had been read.
  if (Status checked = validate_impostor_pack(pack); !checked) {
    return message_error(dir / "impostors.json", checked.error().message);
  }
  return pack;
}


}  // namespace

// Returns the reason a file name is refused, or none when it stays below the directory.
// canonical_dir must already be canonical, because its components are compared with those of a
// resolved path.
std::optional<std::string> outside_bundle(const fs::path& canonical_dir, const std::string& file) {
  if (file.empty()) return std::string("an empty file name");
  const fs::path rel(file);
  // Joining a rooted path with the / operator can discard the directory on the left, so such names
  // are refused before the join.
  if (rel.has_root_name() || rel.has_root_directory()) return "\"" + file + "\" is an absolute path";
  for (const fs::path& part : rel) {
    // Refused wherever it appears, even in a name such as "a/../b" that would end up inside again.
    if (part == "..") return "\"" + file + "\" climbs out with \"..\"";
  }
  std::error_code ec;
  // Resolves links in the part of the path that exists and accepts a missing remainder, so a name
  // whose file is absent is not refused for that reason.
  const fs::path resolved = fs::weakly_canonical(canonical_dir / rel, ec);
  if (ec) return "\"" + file + "\": " + ec.message();
  auto d = canonical_dir.begin();
  auto r = resolved.begin();
  // Compares whole components, not characters: "/data/b2/x" begins with the text "/data/b" but is
  // not inside that directory.
  for (; d != canonical_dir.end(); ++d, ++r) {
    if (r == resolved.end() || *d != *r) return "\"" + file + "\" leaves the bundle directory through a link";
  }
  // Every directory component matched and nothing follows, as with the name ".".
  if (r == resolved.end()) return "\"" + file + "\" names the bundle directory itself";
  return std::nullopt;
}

std::string bundle_error_display(const BundleError& error) { return error.path.string() + ": " + error.cause; }

std::optional<BundleError> check_bundle_file_size(const fs::path& dir, std::string_view name, uint64_t actual,
                                                  uint64_t expected) {
  if (actual == expected) return std::nullopt;
  return message_error(dir / name, std::to_string(actual) + " bytes, expected " + std::to_string(expected));
}

BundleResult<AssetBundle> load_bundle(const fs::path& dir) {
  AssetBundle bundle;
  auto manifest = read_required_json<BundleManifest>(dir, "bundle.json", parse_bundle_manifest);
  if (!manifest) return manifest.error();
  bundle.manifest = std::move(manifest).value();

  auto palette = read_sized(dir, "palette.bin", true, sizeof(Palette));
  if (!palette) return palette.error();
  // The double star is valid because a required member that is missing has already been returned
  // as an error.
  bundle.palette = to_palette(**palette);
  auto shade = read_sized(dir, "shade-lut.bin", true, 16384);
  if (!shade) return shade.error();
  bundle.shade_lut = std::move(**shade);
  auto tiles = read_sized(dir, "tile-colors.bin", true, 256);
  if (!tiles) return tiles.error();
  bundle.tile_colors = std::move(**tiles);

  auto terrain = read_terrain_atlas(dir);
  if (!terrain) return terrain.error();
  bundle.terrain_atlas = std::move(terrain).value();
  auto sprites = read_sprite_atlas(dir, "sprites");
  if (!sprites) return sprites.error();
  bundle.sprites = std::move(sprites).value();
  auto impostor_bin = open_bundle_member(dir, "impostors.bin", false);
  if (!impostor_bin) return impostor_bin.error();
  // Without impostors.bin the index is not looked at. With it, impostors.json becomes required.
  if (impostor_bin.value()) {
    auto index = read_required_json<ImpostorIndex>(dir, "impostors.json", parse_impostor_index);
    // The index is handed over unchecked; read_impostor_pack returns its parse error before
    // touching the atlas.
    auto pack = read_impostor_pack(dir, std::move(index), *impostor_bin.value());
    if (!pack) return pack.error();
    bundle.impostors = std::move(pack).value();
  }
  // Each pair ties a base name to the field it fills, so another optional sprite atlas needs only
  // one more entry here.
  for (auto [name, slot] : {std::pair{"ui-sprites", &bundle.ui_sprites}, std::pair{"font", &bundle.font},
                            std::pair{"web-sprites", &bundle.web_sprites}}) {
    auto atlas = read_sprite_atlas(dir, name);
    if (!atlas) return atlas.error();
    *slot = std::move(atlas).value();
  }

  auto book = read_sized(dir, "book-palette.bin", false, sizeof(Palette));
  if (!book) return book.error();
  // The conversion needs real bytes, so it runs only when the file was present.
  if (book.value()) bundle.book_palette = to_palette(**book);
  auto blend = read_sized(dir, "blend-lut.bin", false, 65536);
  if (!blend) return blend.error();
  bundle.blend_lut = std::move(blend).value();
  auto etext = read_optional_json<std::vector<std::string>>(dir, "etext.json", parse_etext);
  if (!etext) return etext.error();
  bundle.etext = std::move(etext).value();
  auto sky = read_sized(dir, "sky.bin", false, 65536);
  if (!sky) return sky.error();
  bundle.sky = std::move(sky).value();

  for (auto [name, slot] : {std::pair{"search.bin", &bundle.search}, std::pair{"build.tab.bin", &bundle.build_tab},
                            std::pair{"build.dat.bin", &bundle.build_dat}, std::pair{"bldgprm.bin", &bundle.bldgprm},
                            std::pair{"spells.bin", &bundle.spells}, std::pair{"models.bin", &bundle.models}}) {
    // These tables are taken at whatever size they have; no length is checked here, so code that
    // reads them must check it.
    auto table = read_bundle_file(dir, name, false);
    if (!table) return table.error();
    *slot = std::move(table).value();
  }
  // "clrd.bin" is kept only at exactly 4096 bytes; any other size is dropped unread.
  auto clrd = open_bundle_member(dir, "clrd.bin", false);
  if (!clrd) return clrd.error();
  if (clrd.value() && clrd.value()->size == 4096) {
    auto bytes = read_bundle_member(*clrd.value());
    if (!bytes) return bytes.error();
    bundle.clrd = std::move(bytes).value();
  }
  return bundle;
}

BundleResult<AudioBundle> read_audio_bundle(const fs::path& dir) {
  AudioBundle bundle;
  auto manifest = read_required_json<BundleManifest>(dir, "bundle.json", parse_bundle_manifest);
  if (!manifest) return manifest.error();
  bundle.manifest = std::move(manifest).value();

  auto data = read_bundle_file(dir, "sounds.bin", false);
  if (!data) return data.error();
  // sounds.json is read only when sounds.bin exists, and is then required.
  if (data.value()) {
    auto index = read_required_json<SoundIndex>(dir, "sounds.json", parse_sound_index);
    if (!index) return index.error();
    const uint64_t size = data.value()->size();
    for (const SoundBankIndex& bank : index->banks) {
      for (const SoundEntry& entry : bank.entries) {
        // Added in 64 bits so that a large offset cannot wrap past the test. An entry may end
        // exactly at the end of the data: offset 100 and length 50 fit in 150 bytes.
        if (uint64_t{entry.offset} + entry.len > size) {
          return message_error(dir / "sounds.json", "bank " + std::to_string(bank.bank) + " id " +
                                                        std::to_string(entry.id) + " (" + entry.name +
                                                        ") spans past sounds.bin");
        }
      }
    }
    bundle.sounds = SoundSamples{std::move(index).value(), std::move(*data.value())};
  }

  auto music = read_optional_json<MusicIndex>(dir, "music.json", parse_music_index);
  if (!music) return music.error();
  bundle.music = std::move(music).value();
  auto speech = read_optional_json<SpeechIndex>(dir, "speech.json", parse_speech_index);
  if (!speech) return speech.error();
  bundle.speech = std::move(speech).value();

  // The canonical path is needed only when an index names files, and one lookup serves all of
  // them.
  if (bundle.music || bundle.speech) {
    std::error_code ec;
    const fs::path base = fs::canonical(dir, ec);
    if (ec) return BundleError{BundleErrorKind::Io, dir, ec.message()};
    if (bundle.music) {
      for (size_t i = 0; i < bundle.music->tracks.size(); ++i) {
        const MusicTrack& t = bundle.music->tracks[i];
        // The pointers borrow from the track, and null stands for an optional file that is not
        // given. The key is kept beside each so the message can name the field, as in "track 3
        // danger_file: ...".
        const std::pair<const char*, const std::string*> files[] = {
            {"file", &t.file},
            {"danger_file", t.danger_file ? &*t.danger_file : nullptr},
            {"gm_file", t.gm_file ? &*t.gm_file : nullptr},
            {"gm_danger_file", t.gm_danger_file ? &*t.gm_danger_file : nullptr}};
        for (const auto& [key, file] : files) {
          if (file == nullptr) continue;
          if (auto why = outside_bundle(base, *file)) {
            return message_error(dir / "music.json", "track " + std::to_string(i) + " " + key + ": " + *why);
          }
        }
      }
    }
    if (bundle.speech) {
      for (size_t i = 0; i < bundle.speech->clips.size(); ++i) {
        if (auto why = outside_bundle(base, bundle.speech->clips[i].file)) {
          return message_error(dir / "speech.json", "clip " + std::to_string(i) + " file: " + *why);
        }
      }
    }
  }
  // Stores the path as the caller gave it, not the canonical form used for the checks.
  bundle.dir = dir;
  return bundle;
}

// Keeps the order of the index, so a sprite's number selects its width and height here too.
SpriteSizes sprite_sizes(const SpriteIndex& index) {
  SpriteSizes sizes;
  sizes.reserve(index.sprites.size());
  for (const SpriteEntry& s : index.sprites) sizes.emplace_back(s.width, s.height);
  return sizes;
}

std::optional<SpriteSizes> bundle_sprite_sizes(const AssetBundle& bundle) {
  if (!bundle.sprites) return std::nullopt;
  return sprite_sizes(bundle.sprites->index);
}

BundleResult<std::optional<SpriteSizes>> load_vn2_day_sprite_sizes(const AssetBundle& bundle,
                                                                   const fs::path& assets_dir) {
  auto index = read_optional_json<SpriteIndex>(assets_dir / "vn2-day", "sprites.json", parse_sprite_index);
  // A faulty override is reported and does not fall back to the bundle's own sizes; only a missing
  // file does that. No pixels are loaded from the vn2-day directory.
  if (!index) return index.error();
  if (index.value()) return std::optional<SpriteSizes>{sprite_sizes(**index)};
  return bundle_sprite_sizes(bundle);
}

BundleResult<ImpostorPack> load_impostors(const fs::path& dir) {
  // The index is read and parsed before the atlas is opened.
  auto index = read_required_json<ImpostorIndex>(dir, "impostors.json", parse_impostor_index);
  if (!index) return index.error();
  // Here the atlas is required, whereas load_bundle accepts its absence.
  auto bin = open_bundle_member(dir, "impostors.bin", true);
  if (!bin) return bin.error();
  return read_impostor_pack(dir, std::move(index), *bin.value());
}

}  // namespace ruv::formats
