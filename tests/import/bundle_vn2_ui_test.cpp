// The second game's interface bundle baked from a synthetic install: its members in order with
// their digests, the sprite indexes and portrait table read back, the notes of missing optional
// files with the sources they leave, and the errors that name their file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "formats/bundle_records.hpp"
#include "formats/json.hpp"
#include "import/bundle_vn2_ui.hpp"
#include "import/hscreen.hpp"
#include "platform/files.hpp"
#include "support/bundle_dir.hpp"
#include "support/game_data.hpp"
#include "support/hscreen_file.hpp"

namespace bundle_vn2_ui_test {

namespace {

using namespace ruv::import;
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using ruv::test::TestSprite;

// Takes the digest from the sha256sum command line tool, so the manifest digests are compared with
// a source other than the importer. The path goes into the shell command between single quotes, so
// it must not hold one itself. For an unreadable file the tool prints no digest, the result is
// empty and the caller's comparison fails.
std::string sha256sum(const fs::path& file) {
  const std::string command = "sha256sum '" + file.string() + "'";
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "popen failed";
  char buf[128] = {};
  // The tool prints 64 hex digits and then the file name; reading stops after the digits so that
  // the string can be compared as it is.
  const size_t n = std::fread(buf, 1, 64, pipe);
  pclose(pipe);
  return std::string(buf, n);
}

// Built once and shared: the expectations in the tests and the bytes of screens_file come from the
// same object, so they cannot drift apart.
const ruv::test::HscreenContent& content() {
  static const ruv::test::HscreenContent c = ruv::test::hscreen_content(11);
  return c;
}
const Bytes& screens_file() {
  static const Bytes f = ruv::test::hscreen_file(content());
  return f;
}

// Glyph i is i pixels wide, i + 2 high and filled with i * 40, so glyph 5 is 5 by 7 in value 200,
// which still fits a byte. Sizes and values differ from glyph to glyph, so a swapped or shifted
// glyph shows up in expect_atlas. The zero in the first pixel makes each bitmap non-uniform.
std::vector<TestSprite> font_glyphs() {
  std::vector<TestSprite> glyphs;
  for (uint8_t i = 1; i <= 5; ++i) {
    TestSprite g{i, static_cast<uint8_t>(i + 2), {}};
    g.pixels.assign(size_t{g.width} * g.height, static_cast<uint8_t>(i * 40));
    g.pixels[0] = 0;
    glyphs.push_back(g);
  }
  return glyphs;
}

// What the bake must make of language_file: valid UTF-8 passes through, the lone byte 0xFF becomes
// the replacement character U+FFFD, and the empty string keeps its place in the list.
const std::vector<std::string> kTexts = {"Start", "caf\xC3\xA9", "\xEF\xBF\xBD" "x", ""};

// Starts with kLanguageStringsSkip filler bytes that must not reach the output; a wrong skip would
// put an 'h' into the first string or eat into "Start". NUL-terminated strings follow, and the
// empty one adds a lone NUL.
Bytes language_file() {
  Bytes b(kLanguageStringsSkip, 'h');
  for (const char* t : {"Start", "caf\xC3\xA9", "\xFFx", ""}) {
    b.insert(b.end(), t, t + std::char_traits<char>::length(t));
    b.push_back(0);
  }
  b.push_back('z');  // unterminated: dropped
  return b;
}

// A second-game install with every file of the bundle; `leave_out` names files not written.
struct Install {
  ruv::test::TempDir dir;
  // Entries of leave_out are compared with the full relative path, as in "DATA/FONT1.TAB"; a name
  // spelled otherwise leaves nothing out.
  explicit Install(const std::vector<std::string>& leave_out = {}) {
    const ruv::test::HsprBankBytes font = ruv::test::hspr_bank(font_glyphs());
    const std::vector<std::pair<std::string, Bytes>> files = {
        {"DATA/SCREENS/HSCREEN0.DAT", screens_file()},
        {"DATA/FONT1.DAT", font.dat},
        {"DATA/FONT1.TAB", font.tab},
        {"LANGUAGE/L2.TXT", language_file()},
    };
    for (const auto& [name, bytes] : files) {
      if (std::find(leave_out.begin(), leave_out.end(), name) == leave_out.end()) {
        ruv::test::write_bytes(dir.path() / "install", name, bytes);
      }
    }
    // Makes sure the install directory exists even if leave_out names all the files; when it is
    // already there the call changes nothing.
    fs::create_directories(dir.path() / "install");
  }
  // Offers the install as a single directory layer, so a file left out cannot be found in another
  // layer.
  GameSource source() const {
    return GameSource{"test (flat install)",
                      {SourceLayer{SourceLayer::Kind::directory, dir.path() / "install", {}, {}, {}}}};
  }
  fs::path out() const { return dir.path() / "out"; }
  fs::path bundle() const { return out() / "assets/vn2-ui"; }
  // A member that cannot be read comes back empty, so comparing it with non-empty content fails
  // the test instead of stopping the program.
  Bytes member(const std::string& name) const {
    const auto read = ruv::platform::read_file(bundle() / name);
    return read.ok ? Bytes(read.bytes.begin(), read.bytes.end()) : Bytes{};
  }
  std::string text(const std::string& name) const {
    const Bytes b = member(name);
    return std::string(b.begin(), b.end());
  }
};

// Keeps the outcome of a bake beside what it printed to stderr, since missing optional files are
// told of there and not in the result.
struct Baked {
  BakeResult<std::vector<ManifestEntry>> result;
  std::string err;
};

// The bake has to run between the two capture calls: GetCapturedStderr ends the capture and hands
// over its text. Having the result in a variable first makes sure that the notes are complete when
// they are fetched.
Baked bake(const Install& install) {
  testing::internal::CaptureStderr();
  BakeResult<std::vector<ManifestEntry>> result = bake_vn2_ui_bundle(install.source(), install.out());
  return {std::move(result), testing::internal::GetCapturedStderr()};
}

std::vector<std::string> member_names(const std::vector<ManifestEntry>& entries) {
  std::vector<std::string> names;
  for (const ManifestEntry& e : entries) names.push_back(e.path);
  return names;
}

// Lists the sources in manifest order. If the manifest does not parse, the single text returned
// matches no expected list, so the caller's comparison fails with a readable reason.
std::vector<std::string> source_files(const Install& install) {
  const auto manifest = ruv::formats::parse_bundle_manifest(install.text("bundle.json"));
  if (!manifest.ok()) return {"unreadable bundle.json"};
  std::vector<std::string> files;
  for (const auto& s : manifest->sources) files.push_back(s.file);
  return files;
}

// Every sprite of the index lies in its atlas with the pixels it was made of.
void expect_atlas(const Install& install, const std::string& stem, const std::vector<TestSprite>& sprites) {
  // The ASSERT macros leave just this helper when they fail; the calling test goes on with its
  // next check. They guard the sizes that the loops below rely on.
  const auto index = ruv::formats::parse_sprite_index(install.text(stem + ".json"));
  ASSERT_TRUE(index.ok()) << stem << ": " << index.error().message;
  const Bytes atlas = install.member(stem + ".bin");
  EXPECT_EQ(index->atlas_width, 512u) << stem;
  // The atlas is raw, one byte per pixel without a header, so its size is exactly width times
  // height.
  ASSERT_EQ(atlas.size(), size_t{index->atlas_width} * index->atlas_height) << stem;
  ASSERT_EQ(index->sprites.size(), sprites.size()) << stem;
  for (size_t i = 0; i < sprites.size(); ++i) {
    const auto& entry = index->sprites[i];
    // Ids count up from 0 in the order of the source sprites, so the position in the index and the
    // id agree.
    EXPECT_EQ(entry.id, i) << stem;
    ASSERT_EQ(entry.width, sprites[i].width) << stem << " " << i;
    ASSERT_EQ(entry.height, sprites[i].height) << stem << " " << i;
    ASSERT_EQ(entry.frames.size(), 1u) << stem << " " << i;
    Bytes got;
    for (uint32_t y = 0; y < entry.height; ++y) {
      // Row y of the sprite starts at (frame y + y) * atlas width + frame x. With a frame at x 10,
      // y 2, the sprite's second row starts at 3 * 512 + 10 = 1546. Rows are gathered one at a
      // time because other sprites may lie between them.
      const size_t row = size_t{entry.frames[0].y + y} * index->atlas_width + entry.frames[0].x;
      got.insert(got.end(), atlas.begin() + static_cast<ptrdiff_t>(row),
                 atlas.begin() + static_cast<ptrdiff_t>(row + entry.width));
    }
    EXPECT_EQ(got, sprites[i].pixels) << stem << " " << i;
  }
}

TEST(ImportVn2UiBundle, WritesEveryMemberInOrder) {
  const Install install;
  const Baked baked = bake(install);
  ASSERT_TRUE(baked.result.ok()) << to_string(baked.result.error());
  // With all the input files there, no note is printed.
  EXPECT_EQ(baked.err, "");
  std::vector<std::string> want;
  for (const char* name :
       {"worldmap-bg.bin", "worldmap-pal.bin", "worldmap-sprites.bin", "worldmap-sprites.json", "worldmap-border.bin",
        "menu-bg.bin", "menu-pal.bin", "menu-sprites.bin", "menu-sprites.json", "lobby-bg.bin", "lobby-pal.bin",
        "lobby-sprites.bin", "lobby-sprites.json", "lobby-portraits.bin", "lobby-portrait-pals.bin",
        "lobby-portraits.json", "font.bin", "font.json", "strings.json", "bundle.json"}) {
    want.push_back(std::string("assets/vn2-ui/") + name);
  }
  // The order counts, not just the set: world map, menu, lobby, font, strings, and the manifest
  // last.
  EXPECT_EQ(member_names(*baked.result), want);
  for (const ManifestEntry& e : *baked.result) EXPECT_EQ(e.sha256, sha256sum(install.out() / e.path)) << e.path;

  const ruv::test::HscreenContent& c = content();
  EXPECT_EQ(install.member("worldmap-bg.bin"), c.map_background);
  EXPECT_EQ(install.member("worldmap-pal.bin"), c.map_palette);
  EXPECT_EQ(install.member("menu-bg.bin"), c.menu_background);
  EXPECT_EQ(install.member("menu-pal.bin"), c.menu_palette);
  EXPECT_EQ(install.member("lobby-bg.bin"), c.lobby_background);
  EXPECT_EQ(install.member("lobby-pal.bin"), c.lobby_palette);
  // The expected border comes from the importer's own decoder, so this checks that the decoded
  // bytes are what gets stored, not the decoding itself.
  const auto border = decode_border_stream(c.border_stream);
  ASSERT_TRUE(border.ok());
  EXPECT_EQ(install.member("worldmap-border.bin"), *border);
  expect_atlas(install, "worldmap-sprites", c.map_sprites);
  expect_atlas(install, "menu-sprites", c.menu_sprites);
  expect_atlas(install, "lobby-sprites", c.lobby_sprites);
  expect_atlas(install, "font", font_glyphs());

  // Portraits and their palettes are stored end to end without padding, in slot order. Eight
  // palettes of 768 bytes give the 6144 checked below.
  Bytes pictures, palettes;
  for (size_t i = 0; i < 8; ++i) {
    pictures.insert(pictures.end(), c.portraits[i].begin(), c.portraits[i].end());
    palettes.insert(palettes.end(), c.portrait_palettes[i].begin(), c.portrait_palettes[i].end());
  }
  EXPECT_EQ(install.member("lobby-portraits.bin"), pictures);
  EXPECT_EQ(install.member("lobby-portrait-pals.bin").size(), 6144u);
  EXPECT_EQ(install.member("lobby-portrait-pals.bin"), palettes);
  const std::string rects = install.text("lobby-portraits.json");
  // Pins the exact text of the first entry: two-space indent and keys in alphabetical order. The
  // remaining entries are checked through the parsed tree.
  const std::string first = "[\n  {\n    \"h\": 348,\n    \"offset\": 0,\n    \"w\": 136,\n    \"x\": 244,\n    \"y\": 133\n  },\n  {\n";
  EXPECT_EQ(rects.substr(0, first.size()), first);
  // Parsing in text order keeps the keys as written, so a position stands for a key: 0 is h, 1
  // offset, 2 w, 3 x and 4 y.
  const auto tree = ruv::formats::parse_json_value_in_text_order(rects);
  ASSERT_TRUE(tree.ok()) << tree.error().message;
  ASSERT_EQ(tree->size(), 8u);
  // The k-th member of an object in text order.
  const auto member = [](const auto& obj, size_t k) { return std::next(obj.begin(), static_cast<std::ptrdiff_t>(k)); };
  const auto number = [&](const auto& obj, size_t k) { return member(obj, k).value().template get<uint64_t>(); };
  // Running sum of the portrait areas before entry i, which must be where its picture starts in
  // lobby-portraits.bin.
  uint64_t offset = 0;
  for (size_t i = 0; i < 8; ++i) {
    const auto& slot = ruv::test::kPortraitSlots[i];
    const auto& obj = (*tree)[i];
    ASSERT_EQ(obj.size(), 5u);
    EXPECT_EQ(member(obj, 1).key(), "offset");
    EXPECT_EQ(number(obj, 1), offset) << i;
    EXPECT_EQ(std::vector<uint64_t>({number(obj, 0), number(obj, 2), number(obj, 3), number(obj, 4)}),
              std::vector<uint64_t>({slot.h, slot.w, slot.x, slot.y}))
        << i;
    offset += uint64_t{slot.w} * slot.h;
  }
  // The first portrait takes 136 * 348 = 47328 bytes, so the second starts there.
  EXPECT_EQ(number((*tree)[1], 1), 47328u);
  // The text ends with the bracket, without a newline after it.
  EXPECT_EQ(rects.back(), ']');

  const auto strings = ruv::formats::parse_etext(install.text("strings.json"));
  ASSERT_TRUE(strings.ok());
  EXPECT_EQ(*strings, kTexts);

  const auto manifest = ruv::formats::parse_bundle_manifest(install.text("bundle.json"));
  ASSERT_TRUE(manifest.ok()) << manifest.error().message;
  EXPECT_EQ(manifest->variant, "vn2-ui");
  EXPECT_EQ(manifest->game, ruv::sim::GameId::vn2);
  EXPECT_EQ(manifest->format_version, 1u);
  EXPECT_EQ(manifest->bake_epoch, 30u);
  EXPECT_EQ(manifest->importer, (ruv::formats::Importer{"ruv-import", "0.1.0"}));
  const fs::path in = install.dir.path() / "install";
  // Sources carry the bare file name and the digest of the input as it lies on disk. The font
  // appears under its DAT alone; the TAB has no entry of its own.
  EXPECT_EQ(manifest->sources, (std::vector<ruv::formats::BundleSource>{
                                   {"HSCREEN0.DAT", sha256sum(in / "DATA/SCREENS/HSCREEN0.DAT")},
                                   {"FONT1.DAT", sha256sum(in / "DATA/FONT1.DAT")},
                                   {"L2.TXT", sha256sum(in / "LANGUAGE/L2.TXT")},
                               }));
}

// An absent file is not an error: the bake succeeds, prints a note and drops the members that
// depend on it. The screens file is the exception in extent, since without it nothing is written.
TEST(ImportVn2UiBundle, MissingFilesAreNotes) {
  struct Case {
    std::vector<std::string> leave_out;
    std::string err;
    size_t members;
    std::vector<std::string> sources;
  };
  const std::string no_font = " \u2014 world-map bundle ships without a frontend font\n";
  // A full bake has 20 members. Without the font two go (font.bin and font.json), which leaves 18;
  // without the strings one goes, which leaves 19. One missing half of the font pair is enough to
  // drop the font and its source entry, and when both are missing each gets its own note.
  const std::vector<Case> cases = {
      {{"DATA/SCREENS/HSCREEN0.DAT"},
       "note: vn2: no DATA/SCREENS/HSCREEN0.DAT \u2014 skipping world-map bundle\n",
       0,
       {}},
      {{"DATA/FONT1.TAB"}, "note: vn2: no DATA/FONT1.TAB" + no_font, 18, {"HSCREEN0.DAT", "L2.TXT"}},
      {{"DATA/FONT1.DAT", "DATA/FONT1.TAB"},
       "note: vn2: no DATA/FONT1.DAT" + no_font + "note: vn2: no DATA/FONT1.TAB" + no_font,
       18,
       {"HSCREEN0.DAT", "L2.TXT"}},
      {{"LANGUAGE/L2.TXT"},
       "note: vn2: no LANGUAGE/L2.TXT \u2014 world-map bundle ships without strings\n",
       19,
       {"HSCREEN0.DAT", "FONT1.DAT"}},
  };
  for (const Case& c : cases) {
    const Install install(c.leave_out);
    const Baked baked = bake(install);
    ASSERT_TRUE(baked.result.ok()) << c.err;
    EXPECT_EQ(baked.err, c.err);
    EXPECT_EQ(baked.result->size(), c.members) << c.err;
    if (c.members == 0) {
      // Not even the output directory may appear, so there is no manifest to read and the
      // remaining checks are skipped.
      EXPECT_FALSE(fs::exists(install.out())) << c.err;
      continue;
    }
    EXPECT_EQ(source_files(install), c.sources) << c.err;
    // Whether the files should exist is derived from the expected sources, which ties the manifest
    // and the directory content together.
    const bool font = std::find(c.sources.begin(), c.sources.end(), "FONT1.DAT") != c.sources.end();
    EXPECT_EQ(fs::exists(install.bundle() / "font.bin"), font) << c.err;
    EXPECT_EQ(fs::exists(install.bundle() / "font.json"), font) << c.err;
    const bool strings = std::find(c.sources.begin(), c.sources.end(), "L2.TXT") != c.sources.end();
    EXPECT_EQ(fs::exists(install.bundle() / "strings.json"), strings) << c.err;
  }
}

TEST(ImportVn2UiBundle, FailuresNameTheirFile) {
  {
    // The world map is decoded before the directory is made.
    Install install;
    Bytes short_file = screens_file();
    // The palette chunk starts at 0x13a9ca = 1288650 and is 0x300 = 768 bytes long, so it ends at
    // 1289418. This length is one byte short of that.
    short_file.resize(1289417);
    ruv::test::write_bytes(install.dir.path() / "install", "DATA/SCREENS/HSCREEN0.DAT", short_file);
    const Baked baked = bake(install);
    ASSERT_FALSE(baked.result.ok());
    EXPECT_EQ(to_string(baked.result.error()),
              "DATA/SCREENS/HSCREEN0.DAT level 0: HSCREEN0: palette chunk 0x13a9ca+0x300 out of bounds");
    EXPECT_FALSE(fs::exists(install.bundle()));
  }
  {
    // A lobby failure leaves the members written before it and writes none of the lobby.
    Install install;
    Bytes f = screens_file();
    const auto& slot = ruv::test::kPortraitSlots[6];
    // Replaces portrait 6 with a valid packed block that unpacks to 10 bytes. Unpacking succeeds,
    // and it is the size check against 165 * 349 that refuses it.
    ruv::test::place_piece(f, {slot.picture, slot.stored}, ruv::test::rnc_packed(Bytes(10, 3)));
    ruv::test::write_bytes(install.dir.path() / "install", "DATA/SCREENS/HSCREEN0.DAT", f);
    const Baked baked = bake(install);
    ASSERT_FALSE(baked.result.ok());
    EXPECT_EQ(to_string(baked.result.error()),
              "DATA/SCREENS/HSCREEN0.DAT level 0: HSCREEN0: portrait 6 decoded to 10 bytes (want 165\u00d7349)");
    // This is the last member of the menu group, so its presence shows that the menu was finished
    // before the lobby was tried.
    EXPECT_TRUE(fs::exists(install.bundle() / "menu-sprites.json"));
    EXPECT_FALSE(fs::exists(install.bundle() / "lobby-bg.bin"));
    // The manifest is written last, so a bake that broke off leaves a directory without one.
    EXPECT_FALSE(fs::exists(install.bundle() / "bundle.json"));
  }
  {
    Install install;
    // Overwrites the good TAB with 5 bytes, which is not a whole number of 6-byte entries. The
    // font pair is reported under the path of its DAT, and the message itself tells that the TAB
    // is at fault.
    ruv::test::write_bytes(install.dir.path() / "install", "DATA/FONT1.TAB", Bytes(5, 0));
    const Baked baked = bake(install);
    ASSERT_FALSE(baked.result.ok());
    EXPECT_EQ(to_string(baked.result.error()), "DATA/FONT1.DAT level 0: HSPR TAB is 5 bytes (not 6-byte entries)");
    EXPECT_FALSE(fs::exists(install.bundle() / "font.bin"));
  }
  {
    // The bundle directory cannot be made where a file stands.
    Install install;
    ruv::test::write_bytes(install.out(), "assets", Bytes{1});
    const Baked baked = bake(install);
    ASSERT_FALSE(baked.result.ok());
    // Kind and path are compared instead of the whole message, so the wording of the system's
    // error does not matter here.
    EXPECT_EQ(baked.result.error().kind, BakeError::Kind::io);
    EXPECT_EQ(baked.result.error().path, install.bundle().string());
  }
}

}  // namespace

}  // namespace bundle_vn2_ui_test
