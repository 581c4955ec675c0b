/*
 * Copies a game's FMV streams into a movie bundle and adds what subtitles need: a glyph atlas and
 * a text list. bake_movie_bundle drives the work: find_streams loads the accepted streams into
 * memory, each one is written and indexed, and the atlas and texts follow when subtitle_font
 * yields glyphs. Two lists grow along the way, the members written and the pins (path and SHA-256
 * of source files), and finish_bundle takes both at the end. An error returns at once, without
 * removing members written before it.
 */
#include "import/bundle_movies.hpp"

#include <algorithm>
#include <map>
#include <string>
#include <utility>

#include "formats/bundle_records.hpp"
#include "formats/fmv.hpp"
#include "import/hscreen.hpp"
#include "import/hspr.hpp"
#include "import/sprites.hpp"
#include "platform/diag.hpp"
#include "platform/files.hpp"

namespace ruv::import {

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kAtlasWidth = 512;
constexpr std::string_view kScreensPath = "DATA/SCREENS/HSCREEN0.DAT";
constexpr std::string_view kEtextPath = "DATA/ETEXT.DAT";
constexpr std::string_view kLanguagePath = "LANGUAGE/L2.TXT";
// The second game's screen font sprites before the movie glyphs.
constexpr size_t kVn2SkippedGlyphs = 31;

struct Stream {
  std::string path;
  std::string name;
  Bytes bytes;
};

char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Compares the first six characters without regard to ASCII case, so "intro/a.fmv" and
// "Intro/sub/A.FMV" both pass, while "INTRO" without the slash is too short.
bool is_intro_path(std::string_view path) {
  constexpr std::string_view kIntro = "INTRO/";
  if (path.size() < kIntro.size()) return false;
  for (size_t i = 0; i < kIntro.size(); ++i) {
    const char c = path[i];
    const char upper = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    if (upper != kIntro[i]) return false;
  }
  return true;
}

// The accepted streams in path order, one per movie name: of streams that share a name the
// last in path order is kept (each one dropped gets a note naming both paths).
std::vector<Stream> find_streams(const GameSource& source, std::string_view bundle) {
  std::vector<Stream> streams;
  for (std::string& path : list_source_dir(source)) {
    if (!is_intro_path(path)) continue;
    Result<Bytes> bytes = read_source_file(source, path);
    // A file that can't be read or has no valid FMV header is skipped without a note, since other
    // files may lie under INTRO/ too.
    if (!bytes.ok() || !formats::parse_fmv_header(*bytes).ok()) continue;
    std::string name = movie_name(path);
    streams.push_back({std::move(path), std::move(name), std::move(bytes).value()});
  }
  // Sorting makes the choice between equal names, and the order of members and pins, independent
  // of the order of the listing.
  std::sort(streams.begin(), streams.end(), [](const Stream& a, const Stream& b) { return a.path < b.path; });
  std::map<std::string, size_t> last;  // name -> index of its last stream
  // A later index overwrites an earlier one. With INTRO/A.DAT at 0 and INTRO/A.FMV at 1, both
  // named "a", last["a"] ends as 1 and stream 0 is dropped.
  for (size_t i = 0; i < streams.size(); ++i) last[streams[i].name] = i;
  std::vector<Stream> kept;
  for (size_t i = 0; i < streams.size(); ++i) {
    // The keeper is never before i, so its path is still intact for the note: a stream is moved
    // out only when the loop reaches its own index.
    const size_t keeper = last[streams[i].name];
    if (keeper != i) {
      platform::write_stderr("note: " + std::string(bundle) + ": " + streams[i].path + " and " + streams[keeper].path +
                             " are both the movie " + streams[i].name + " — keeping " + streams[keeper].path + "\n");
      continue;
    }
    kept.push_back(std::move(streams[i]));
  }
  return kept;
}

// The second game's movie glyphs: the screen font without its first sprites, drawn in colour 1.
std::vector<DecodedSprite> vn2_movie_glyphs(std::vector<DecodedSprite> sprites) {
  std::vector<DecodedSprite> glyphs;
  // Sprite 31 becomes glyph 0, sprite 32 glyph 1. A font of 31 sprites or fewer gives an empty
  // list.
  for (size_t i = kVn2SkippedGlyphs; i < sprites.size(); ++i) {
    DecodedSprite glyph = std::move(sprites[i]);
    for (Bytes& frame : glyph.frames) {
      for (uint8_t& pixel : frame) pixel = pixel != 0 ? 1 : 0;
    }
    // Renumbers from the count so far, so that id and group equal the glyph's position in the new
    // list.
    glyph.id = glyph.group = static_cast<uint32_t>(glyphs.size());
    glyphs.push_back(std::move(glyph));
  }
  return glyphs;
}

// The subtitle font's glyphs, pinning the file they came from; none when the game has no font.
BakeResult<std::optional<std::vector<DecodedSprite>>> subtitle_font(const GameSource& source, sim::GameId game,
                                                                    std::vector<formats::BundleSource>& pins) {
  // When neither place holds the font this falls back to DATA/SFONT1, and font_file below is then
  // false.
  const std::string base =
      source_file_exists(source, "DATA/SCREENS/SFONT1.DAT") ? "DATA/SCREENS/SFONT1" : "DATA/SFONT1";
  const bool font_file = source_file_exists(source, base + ".DAT");
  if (game != sim::GameId::vn2) {
    // An empty optional is a success: the caller then leaves out the font and the subtitle texts
    // alike.
    if (!font_file) return std::optional<std::vector<DecodedSprite>>{};
    BakeResult<Bytes> dat = read_source_unpacked(source, base + ".DAT");
    if (!dat.ok()) return dat.error();
    BakeResult<Bytes> tab = read_source_unpacked(source, base + ".TAB");
    if (!tab.ok()) return tab.error();
    ResultOf<std::vector<DecodedSprite>, HsprError> glyphs = decode_hspr(*dat, *tab, 0);
    if (!glyphs.ok()) return hspr_bake_error(base, glyphs.error());
    // The pin is added only after decoding succeeds, and its hash covers the bytes
    // read_source_unpacked returned, not a separate raw read.
    pins.push_back({base + ".DAT", sha256_hex(*dat)});
    return std::optional<std::vector<DecodedSprite>>(std::move(glyphs).value());
  }
  // Here SFONT1 only shows that the game has a subtitle font; the glyphs come from the screens
  // file. If SFONT1 exists, a failed read of the screens file is therefore an error and not "no
  // font".
  if (!font_file && !source_file_exists(source, kScreensPath)) return std::optional<std::vector<DecodedSprite>>{};
  Result<Bytes> file = read_source_file(source, kScreensPath);
  if (!file.ok()) return bake_io_error(std::string(kScreensPath), file.error().message);
  Result<std::vector<DecodedSprite>> font = decode_hscreen_fmv_font(*file);
  if (!font.ok()) return bake_level_error(std::string(kScreensPath), 0, font.error().message);
  pins.push_back({std::string(kScreensPath), sha256_hex(*file)});
  return std::optional<std::vector<DecodedSprite>>(vn2_movie_glyphs(std::move(font).value()));
}

// The subtitle texts and the path they were read from.
BakeResult<std::pair<std::vector<std::string>, std::string_view>> subtitle_texts(const GameSource& source) {
  if (source_file_exists(source, kEtextPath)) {
    BakeResult<Bytes> bytes = read_source_unpacked(source, kEtextPath);
    if (!bytes.ok()) return bytes.error();
    // Empty strings are dropped only from the end; those in between stay, so the remaining texts
    // keep their positions.
    std::vector<std::string> texts = split_nul_strings(*bytes);
    while (!texts.empty() && texts.back().empty()) texts.pop_back();
    return std::pair{std::move(texts), kEtextPath};
  }
  // The last choice is read without an existence check, so a failed read here ends the bake with
  // an error.
  BakeResult<Bytes> bytes = read_source_unpacked(source, kLanguagePath);
  if (!bytes.ok()) return bytes.error();
  return std::pair{read_language_strings(*bytes), kLanguagePath};
}

}  // namespace

std::string movie_name(std::string_view path) {
  const size_t slash = path.rfind('/');
  std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = file.rfind('.');
  // The dot is searched in the file part alone, so a dot in a directory name has no effect.
  // "INTRO/Logo.V1.FMV" gives "logo.v1", and ".FMV" gives ".fmv" because its dot is at position 0.
  if (dot != std::string_view::npos && dot > 0) file = file.substr(0, dot);
  std::string name(file);
  std::transform(name.begin(), name.end(), name.begin(), lower_ascii);
  return name;
}

BakeResult<std::vector<ManifestEntry>> bake_movie_bundle(const GameSource& source, const std::filesystem::path& out,
                                                         std::string_view bundle, sim::GameId game) {
  std::vector<Stream> streams = find_streams(source, bundle);
  if (streams.empty()) {
    platform::write_stderr("note: " + std::string(bundle) + ": no FMV streams under INTRO/ — skipping movie bundle\n");
    return std::vector<ManifestEntry>{};
  }
  const std::filesystem::path dir = out / "assets" / std::string(bundle);
  const std::filesystem::path movies_dir = dir / "movies";
  if (Status made = platform::create_directories(movies_dir); !made.ok()) {
    return bake_io_error(movies_dir.string(), made.error().message);
  }
  MemberList members;
  std::vector<formats::BundleSource> pins;
  formats::MovieIndex index;
  for (const Stream& stream : streams) {
    Result<formats::FmvHeader> header = formats::parse_fmv_header(stream.bytes);
    // find_streams accepted these same bytes with the same parser, so a failure here is a broken
    // invariant and not bad input.
    if (!header.ok()) invariant_failed("header re-parses", __FILE__, __LINE__);
    const std::string file = "movies/" + stream.name + ".fmv";
    if (auto failed = write_bundle_member(dir, members, file, stream.bytes)) return *failed;
    pins.push_back({stream.path, sha256_hex(stream.bytes)});
    index.movies.push_back({stream.name, file, header->frames, header->width, header->height, stream.path});
  }
  // Frees the contents of all movie files before the font work; from here on the index and the
  // pins hold what is still needed.
  streams.clear();
  if (auto failed = write_bundle_member(dir, members, "movies.json", formats::serialize_movie_index(index))) {
    return *failed;
  }

  BakeResult<std::optional<std::vector<DecodedSprite>>> glyphs = subtitle_font(source, game, pins);
  if (!glyphs.ok()) return glyphs.error();
  if (*glyphs) {
    Result<formats::SpriteAtlas> atlas = pack_sprite_atlas(**glyphs, kAtlasWidth);
    // On success subtitle_font pushes its pin last, so pins.back() is the font's file. Adding
    // another pin between the two calls would make this error name the wrong file.
    if (!atlas.ok()) return bake_level_error(pins.back().file, 0, atlas.error().message);
    if (auto failed = write_bundle_member(dir, members, "font.bin", atlas->pixels)) return *failed;
    if (auto failed = write_bundle_member(dir, members, "font.json", formats::serialize_sprite_index(atlas->index))) {
      return *failed;
    }
    BakeResult<std::pair<std::vector<std::string>, std::string_view>> texts = subtitle_texts(source);
    if (!texts.ok()) return texts.error();
    if (auto failed = write_bundle_member(dir, members, "subtitles.json", formats::serialize_string_list(texts->first))) {
      return *failed;
    }
    // subtitle_texts returns the split strings but not the bytes, so the file is read again for
    // its hash. Its pin comes last, after the streams and the font.
    BakeResult<Bytes> again = read_source_unpacked(source, texts->second);
    if (!again.ok()) return again.error();
    pins.push_back({std::string(texts->second), sha256_hex(*again)});
  }
  return finish_bundle(dir, bundle, game, std::move(pins), std::move(members));
}

}  // namespace ruv::import
