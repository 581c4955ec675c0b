// The movie bundles baked from synthetic installs: streams found under INTRO/ at any depth and
// case, their index and pins, the subtitle font of either game and the subtitle texts, the notice
// without streams, and two streams of one name.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "formats/bundle_records.hpp"
#include "import/bundle_movies.hpp"
#include "import/hscreen.hpp"
#include "platform/files.hpp"
#include "support/bundle_dir.hpp"
#include "support/frontend_install.hpp"
#include "support/game_data.hpp"
#include "support/hscreen_file.hpp"

namespace bundle_movies_test {

namespace {

using namespace ruv::import;
namespace fs = std::filesystem;
namespace test = ruv::test;
using Bytes = std::vector<uint8_t>;
using Names = std::vector<std::string>;
using ruv::sim::GameId;

// Takes a string_view so that zeros inside the text survive when the caller gives the length.
Bytes text_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// One synthetic install together with the bundle baked from it. Tests fill `files` in memory
// first, bake() writes them under install/, and the other methods read the result under
// out/assets/.
struct Install {
  test::TempDir dir;
  test::InstallFiles files;
  std::string bundle = "vn1-movies";

  GameSource source() const {
    // A single directory layer. The title given here comes back in the messages about files that
    // no layer has.
    return GameSource{"test (flat install)", {SourceLayer{SourceLayer::Kind::directory, dir.path() / "install", {}, {}, {}}}};
  }
  fs::path root() const { return dir.path() / "out/assets" / bundle; }
  std::string text(const std::string& name) const {
    // A missing file reads as empty text, so a comparison fails with a clear difference and the
    // test goes on.
    const auto read = ruv::platform::read_file(root() / name);
    return read.ok ? std::string(read.bytes.begin(), read.bytes.end()) : std::string{};
  }
  std::vector<ruv::formats::BundleSource> sources() const {
    const auto manifest = ruv::formats::parse_bundle_manifest(text("bundle.json"));
    // An unreadable manifest gives one made-up pin instead of an empty list, so it can't pass for
    // a manifest without sources.
    return manifest.ok() ? manifest->sources : std::vector<ruv::formats::BundleSource>{{"unreadable", ""}};
  }
};

struct Baked {
  BakeResult<std::vector<ManifestEntry>> result;
  std::string err;
};

// Writes the install, bakes it and returns the result with what was printed. Changes to
// install.files after this call don't reach the disk.
Baked bake(const Install& install, GameId game) {
  // Needed for the case without files, where no write would create the directory.
  fs::create_directories(install.dir.path() / "install");
  for (const auto& [name, bytes] : install.files) test::write_bytes(install.dir.path() / "install", name, bytes);
  // Capturing starts after the install is written, so only the output of the bake itself is
  // compared.
  testing::internal::CaptureStderr();
  auto result = bake_movie_bundle(install.source(), install.dir.path() / "out", install.bundle, game);
  return {std::move(result), testing::internal::GetCapturedStderr()};
}

Names member_names(const Install& install, const std::vector<ManifestEntry>& entries) {
  Names names;
  // Cuts the leading assets/<bundle>/ by length. It relies on the path having that prefix, and
  // substr throws if the path is shorter.
  for (const ManifestEntry& e : entries) names.push_back(e.path.substr(("assets/" + install.bundle + "/").size()));
  return names;
}

// Keeps the order of the manifest, so the tests fix the order of the pins as well.
Names pin_files(const Install& install) {
  Names files;
  for (const auto& pin : install.sources()) files.push_back(pin.file);
  return files;
}

// Adds the DAT and TAB of a font of twelve pictures under the given base name. The sprite count in
// the first test depends on that twelve.
void add_sfont1(test::InstallFiles& files, const std::string& base) {
  const test::DatTabPair font = test::hspr_set(test::hspr_pictures(12, 70));
  files[base + ".DAT"] = font.dat;
  files[base + ".TAB"] = font.tab;
}

TEST(ImportMovieBundle, FirstGameStreamsFontAndTexts) {
  Install install;
  install.files = test::intro_files(5);
  add_sfont1(install.files, "DATA/SCREENS/SFONT1");
  // Only the DAT is stored packed. The bake has to unpack it to read the glyphs, and its pin below
  // is the digest of the unpacked bytes.
  install.files["DATA/SCREENS/SFONT1.DAT"] = test::rnc_packed(install.files["DATA/SCREENS/SFONT1.DAT"]);
  // The length is given because a string_view made from the literal alone would stop at the first
  // zero. The empty text in the middle is kept, the zeros at the end add none, and the byte E9
  // becomes the two UTF-8 bytes C3 A9.
  install.files["DATA/ETEXT.DAT"] = text_bytes(std::string_view("One\0\0Caf\xE9\0\0\0", 12));
  const Baked baked = bake(install, GameId::vn1);
  ASSERT_TRUE(baked.result.ok()) << to_string(baked.result.error());
  EXPECT_EQ(baked.err, "");
  // The streams come first and bundle.json comes last, after the members it belongs to.
  EXPECT_EQ(member_names(install, *baked.result),
            (Names{"movies/intro.fmv", "movies/logo.fmv", "movies.json", "font.bin", "font.json", "subtitles.json",
                   "bundle.json"}));
  for (const ManifestEntry& e : *baked.result) {
    // The digest is compared with one taken from the file on disk, so an entry that describes
    // other bytes than those written fails.
    EXPECT_EQ(e.sha256, test::sha256sum(install.dir.path() / "out" / e.path)) << e.path;
  }
  // The stream is copied byte for byte and not encoded again.
  const std::string intro = install.text("movies/intro.fmv");
  EXPECT_EQ(Bytes(intro.begin(), intro.end()), install.files["INTRO/INTRO.FMV"]);
  // The file on disk is INTRO/Sub/Logo.Fmv, but the source is listed in upper case and the member
  // name in lower case. The JSON is compared as text, so its layout and key order are fixed too.
  EXPECT_EQ(install.text("movies.json"),
            "{\n  \"movies\": [\n"
            "    {\n      \"name\": \"intro\",\n      \"file\": \"movies/intro.fmv\",\n      \"frames\": 3,\n"
            "      \"width\": 32,\n      \"height\": 20,\n      \"source\": \"INTRO/INTRO.FMV\"\n    },\n"
            "    {\n      \"name\": \"logo\",\n      \"file\": \"movies/logo.fmv\",\n      \"frames\": 2,\n"
            "      \"width\": 16,\n      \"height\": 8,\n      \"source\": \"INTRO/SUB/LOGO.FMV\"\n    }\n  ]\n}");
  EXPECT_EQ(install.text("subtitles.json"), "[\n  \"One\",\n  \"\",\n  \"Caf\xC3\xA9\"\n]");
  const auto index = ruv::formats::parse_sprite_index(install.text("font.json"));
  ASSERT_TRUE(index.ok());
  EXPECT_EQ(index->sprites.size(), 12u);
  EXPECT_EQ(index->atlas_width, 512u);

  const auto pins = install.sources();
  ASSERT_EQ(pins.size(), 4u);
  EXPECT_EQ(pins[0], (ruv::formats::BundleSource{"INTRO/INTRO.FMV", sha256_hex(install.files["INTRO/INTRO.FMV"])}));
  // The pin has the upper-case name, while the bytes are looked up here under the spelling used on
  // disk.
  EXPECT_EQ(pins[1], (ruv::formats::BundleSource{"INTRO/SUB/LOGO.FMV", sha256_hex(install.files["INTRO/Sub/Logo.Fmv"])}));
  test::InstallFiles plain;
  // The same helper builds the font again without packing, which gives the bytes that the pin must
  // be the digest of.
  add_sfont1(plain, "F");
  EXPECT_EQ(pins[2], (ruv::formats::BundleSource{"DATA/SCREENS/SFONT1.DAT", sha256_hex(plain["F.DAT"])}));
  EXPECT_EQ(pins[3], (ruv::formats::BundleSource{"DATA/ETEXT.DAT", sha256_hex(install.files["DATA/ETEXT.DAT"])}));
}

// Builds `skip` filler bytes followed by zero-ended strings T0, T1 and so on. The callers use 4785
// as the length of the part ahead of the texts.
Bytes language_file(size_t skip, size_t strings) {
  Bytes b(skip, 'h');
  for (size_t i = 0; i < strings; ++i) {
    const std::string t = "T" + std::to_string(i);
    b.insert(b.end(), t.begin(), t.end());
    b.push_back(0);
  }
  return b;
}

TEST(ImportMovieBundle, Variants) {
  struct Case {
    const char* what;
    // Applied to a fresh set of intro files, so a case can't affect the next one.
    std::function<void(test::InstallFiles&)> change;
    GameId game;
    // An empty text means that the bake must succeed.
    std::string error;
    std::string err;
    // Empty for a success means that no bundle was written at all.
    Names members;
    Names pins;
  };
  const Names streams = {"movies/intro.fmv", "movies/logo.fmv", "movies.json"};
  const Names with_font = {"movies/intro.fmv", "movies/logo.fmv", "movies.json", "font.bin", "font.json",
                           "subtitles.json", "bundle.json"};
  const Names stream_pins = {"INTRO/INTRO.FMV", "INTRO/SUB/LOGO.FMV"};  // as the directory layer lists them
  // Takes the first list by value and returns that copy, so the shared lists stay as they are.
  const auto plus = [](Names a, const Names& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // The font decides what else is required. Without one, the bundle holds only the streams and
  // their index. Once a font file is found, its partner and a text file must exist, or the bake
  // fails. For the second game HSCREEN0.DAT takes the place of the SFONT1 pair: with SFONT1
  // present but no HSCREEN0.DAT the bake fails, and with neither there is simply no font.
  const Case cases[] = {
      {"no INTRO", [](auto& f) { f.clear(); }, GameId::vn1, "",
       "note: vn1-movies: no FMV streams under INTRO/ — skipping movie bundle\n", {}, {}},
      {"only files that are no movies", [](auto& f) {
         f.erase("INTRO/INTRO.FMV");
         // The name still ends in .Fmv, but these thirty bytes are no stream. The content decides,
         // so the outcome is the same as with no INTRO at all.
         f["INTRO/Sub/Logo.Fmv"] = Bytes(30, 7);
       }, GameId::vn1, "", "note: vn1-movies: no FMV streams under INTRO/ — skipping movie bundle\n", {}, {}},
      {"no font", [](auto&) {}, GameId::vn1, "", "", plus(streams, {"bundle.json"}), stream_pins},
      {"font in DATA/", [](auto& f) {
         // The font is also found directly in DATA/. A text file of zeros holds no texts, yet it
         // still counts as present, is pinned and leads to a subtitles.json.
         add_sfont1(f, "DATA/SFONT1");
         f["DATA/ETEXT.DAT"] = Bytes(4, 0);
       }, GameId::vn1, "", "", with_font, plus(stream_pins, {"DATA/SFONT1.DAT", "DATA/ETEXT.DAT"})},
      {"font without TAB", [](auto& f) {
         add_sfont1(f, "DATA/SCREENS/SFONT1");
         // The DAT alone already shows that a font is meant, so the missing TAB is an error and
         // not the case without a font.
         f.erase("DATA/SCREENS/SFONT1.TAB");
       }, GameId::vn1, "DATA/SCREENS/SFONT1.TAB: test (flat install): no DATA/SCREENS/SFONT1.TAB in any layer", "", {}, {}},
      {"font that does not decode", [](auto& f) {
         add_sfont1(f, "DATA/SCREENS/SFONT1");
         // Eight bytes can't be split into entries of six. The message names the pair without an
         // extension.
         f["DATA/SCREENS/SFONT1.TAB"].resize(8);
       }, GameId::vn1, "DATA/SCREENS/SFONT1 level 0: HSPR TAB is 8 bytes (not 6-byte entries)", "", {}, {}},
      {"font without texts", [](auto& f) { add_sfont1(f, "DATA/SCREENS/SFONT1"); }, GameId::vn1,
       "LANGUAGE/L2.TXT: test (flat install): no LANGUAGE/L2.TXT in any layer", "", {}, {}},
      {"L2.TXT", [](auto& f) {
         add_sfont1(f, "DATA/SCREENS/SFONT1");
         // Without an ETEXT.DAT the texts are taken from LANGUAGE/L2.TXT, and the pin names the
         // file that was used.
         f["LANGUAGE/L2.TXT"] = language_file(4785, 2);
       }, GameId::vn1, "", "", with_font, plus(stream_pins, {"DATA/SCREENS/SFONT1.DAT", "LANGUAGE/L2.TXT"})},
      {"second game without screens", [](auto&) {}, GameId::vn2, "", "", plus(streams, {"bundle.json"}), stream_pins},
      {"second game with SFONT1 but no HSCREEN0", [](auto& f) { add_sfont1(f, "DATA/SFONT1"); }, GameId::vn2,
       "DATA/SCREENS/HSCREEN0.DAT: test (flat install): no DATA/SCREENS/HSCREEN0.DAT in any layer", "", {}, {}},
  };
  for (const Case& c : cases) {
    Install install;
    install.files = test::intro_files(9);
    if (c.game == GameId::vn2) install.bundle = "vn2-movies";
    c.change(install.files);
    const Baked baked = bake(install, c.game);
    // Checked before the result, so a failing case must not have printed a note either.
    EXPECT_EQ(baked.err, c.err) << c.what;
    if (!c.error.empty()) {
      ASSERT_FALSE(baked.result.ok()) << c.what;
      EXPECT_EQ(to_string(baked.result.error()), c.error) << c.what;
      continue;
    }
    ASSERT_TRUE(baked.result.ok()) << c.what << ": " << to_string(baked.result.error());
    EXPECT_EQ(member_names(install, *baked.result), c.members) << c.what;
    if (c.members.empty()) {
      // A skipped bundle leaves no empty directory behind.
      EXPECT_FALSE(fs::exists(install.dir.path() / "out/assets")) << c.what;
    } else {
      EXPECT_EQ(pin_files(install), c.pins) << c.what;
    }
  }
}

TEST(ImportMovieBundle, SubtitleTextLimits) {
  struct Case {
    const char* what;
    std::string file;
    Bytes bytes;
    size_t count;
  };
  // Zeros at the end are dropped but an empty text between others counts, so a, empty, b makes 3.
  // An L2.TXT of 4785 bytes or fewer has no texts and is still no error. Of 472 strings, 471 come
  // out.
  const Case cases[] = {
      {"ETEXT.DAT of zeros only", "DATA/ETEXT.DAT", Bytes(9, 0), 0},
      {"ETEXT.DAT with trailing zeros", "DATA/ETEXT.DAT", text_bytes(std::string_view("a\0\0b\0\0\0", 7)), 3},
      {"L2.TXT of 4785 bytes", "LANGUAGE/L2.TXT", language_file(4785, 0), 0},
      {"L2.TXT of 4000 bytes", "LANGUAGE/L2.TXT", language_file(4000, 0), 0},
      {"L2.TXT of 472 texts", "LANGUAGE/L2.TXT", language_file(4785, 472), 471},
  };
  for (const Case& c : cases) {
    Install install;
    install.files = test::intro_files(1);
    add_sfont1(install.files, "DATA/SCREENS/SFONT1");
    install.files[c.file] = c.bytes;
    const Baked baked = bake(install, GameId::vn1);
    ASSERT_TRUE(baked.result.ok()) << c.what;
    const auto texts = ruv::formats::parse_etext(install.text("subtitles.json"));
    ASSERT_TRUE(texts.ok()) << c.what;
    EXPECT_EQ(texts->size(), c.count) << c.what;
    if (c.count == 0) {
      // No texts must still give a valid file with an empty JSON list.
      EXPECT_EQ(install.text("subtitles.json"), "[]") << c.what;
    }
  }
}

TEST(ImportMovieBundle, SecondGameGlyphs) {
  test::HscreenContent content = test::hscreen_content(4);
  // The default font pictures are replaced by known ones, so that the pixels of the atlas can be
  // counted.
  content.font_sprites.clear();
  for (uint8_t i = 0; i < 36; ++i) {
    // Two of the four pixels are non-zero, with colours that change from glyph to glyph. At i = 35
    // the second is 200 + 17 = 217, which fits a byte.
    test::TestSprite s{2, 2, {0, static_cast<uint8_t>(i + 1), static_cast<uint8_t>(200 + i / 2), 0}};
    content.font_sprites.push_back(s);
  }
  Install install;
  install.bundle = "vn2-movies";
  install.files = test::intro_files(3);
  install.files["DATA/SCREENS/HSCREEN0.DAT"] = test::hscreen_file(content);
  // The text has no closing zero, which the bake accepts.
  install.files["DATA/ETEXT.DAT"] = text_bytes("Hello");
  const Baked baked = bake(install, GameId::vn2);
  ASSERT_TRUE(baked.result.ok()) << to_string(baked.result.error());
  const auto index = ruv::formats::parse_sprite_index(install.text("font.json"));
  ASSERT_TRUE(index.ok());
  // Of the 36 pictures five become glyphs, numbered from 0 with the group equal to the id.
  ASSERT_EQ(index->sprites.size(), 5u);
  for (uint32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(index->sprites[i].id, i);
    EXPECT_EQ(index->sprites[i].group, i);
    EXPECT_EQ(index->sprites[i].width, 2u);
  }
  const std::string atlas = install.text("font.bin");
  ASSERT_FALSE(atlas.empty());
  // The atlas is a mask: whatever colour a glyph pixel had, it is stored as 1.
  EXPECT_TRUE(std::all_of(atlas.begin(), atlas.end(), [](char c) { return c == 0 || c == 1; }));
  // Five glyphs with two set pixels each make 10.
  EXPECT_EQ(std::count(atlas.begin(), atlas.end(), 1), 10);
  const auto pins = install.sources();
  ASSERT_EQ(pins.size(), 4u);
  // The glyphs come from inside HSCREEN0.DAT, and the pin is the digest of that whole file.
  EXPECT_EQ(pins[2], (ruv::formats::BundleSource{"DATA/SCREENS/HSCREEN0.DAT",
                                                 sha256_hex(install.files["DATA/SCREENS/HSCREEN0.DAT"])}));
  EXPECT_EQ(pins[3].file, "DATA/ETEXT.DAT");
  const auto manifest = ruv::formats::parse_bundle_manifest(install.text("bundle.json"));
  ASSERT_TRUE(manifest.ok());
  EXPECT_EQ(manifest->game, GameId::vn2);
  // The variant in the manifest is the bundle name passed to the bake.
  EXPECT_EQ(manifest->variant, "vn2-movies");
}

TEST(ImportMovieBundle, StreamsOfOneName) {
  Install install;
  install.files = test::intro_files(2);
  // Removes the other movie, so that the streams left all share the name intro.
  install.files.erase("INTRO/Sub/Logo.Fmv");
  // The three streams differ in size and content, which lets the checks below tell which one was
  // kept.
  install.files["INTRO/a/intro.fmv"] = test::fmv_movie(8, 8, {Bytes(64, 1)});
  install.files["INTRO/z/Intro.F"] = test::fmv_movie(4, 4, {Bytes(16, 2)});
  // Both notes name the final winner, even the one about the first stream, where INTRO/INTRO.FMV
  // would have come next.
  const Baked baked = bake(install, GameId::vn1);
  ASSERT_TRUE(baked.result.ok()) << to_string(baked.result.error());
  // Listed (upper-cased) and sorted: INTRO/A/INTRO.FMV, INTRO/INTRO.FMV, INTRO/Z/INTRO.F; the last one stays.
  EXPECT_EQ(baked.err,
            "note: vn1-movies: INTRO/A/INTRO.FMV and INTRO/Z/INTRO.F are both the movie intro — keeping INTRO/Z/INTRO.F\n"
            "note: vn1-movies: INTRO/INTRO.FMV and INTRO/Z/INTRO.F are both the movie intro — keeping INTRO/Z/INTRO.F\n");
  EXPECT_EQ(member_names(install, *baked.result), (Names{"movies/intro.fmv", "movies.json", "bundle.json"}));
  const std::string kept = install.text("movies/intro.fmv");
  EXPECT_EQ(Bytes(kept.begin(), kept.end()), install.files["INTRO/z/Intro.F"]);
  // Streams that lost their name are not sources of the bundle, so they get no pin.
  EXPECT_EQ(pin_files(install), (Names{"INTRO/Z/INTRO.F"}));
  const auto index = ruv::formats::parse_movie_index(install.text("movies.json"));
  ASSERT_TRUE(index.ok());
  ASSERT_EQ(index->movies.size(), 1u);
  EXPECT_EQ(index->movies[0].width, 4u);
  // The name is the last path part in lower case without its last extension. A dot at the very
  // start begins no extension, so .hidden stays whole, and a.b.FMV loses only .FMV.
  EXPECT_EQ(movie_name("INTRO/Sub/Logo.Fmv"), "logo");
  EXPECT_EQ(movie_name("INTRO/.hidden"), ".hidden");
  EXPECT_EQ(movie_name("INTRO/a.b.FMV"), "a.b");
  EXPECT_EQ(movie_name("INTRO/NODOT"), "nodot");
}

}  // namespace

}  // namespace bundle_movies_test
