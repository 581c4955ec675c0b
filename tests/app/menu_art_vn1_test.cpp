// The first game's menu art: the loader's errors and optional members, the colours derived from
// the palette (against a python3 model), the drawing primitives at the frame's edges and outside
// their atlas, and the composed menu frame: letterbox, animations, slot rows, dialogs, pointer
// and highlight.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/screens/frontend_vn1_frame.hpp"
#include "app/screens/menu_art_vn1.hpp"
#include "support/menu_art_vn1.hpp"
#include "support/python_ref.hpp"
#include "support/work_dir.hpp"

namespace menu_art_vn1_test {

namespace {

using namespace ruv::app;
using ruv::Result;
namespace fs = std::filesystem;
namespace test = ruv::test;
using Bytes = std::vector<uint8_t>;

std::vector<uint8_t> text_bytes(const std::string& text) { return {text.begin(), text.end()}; }

// Holds one scratch folder for a whole test. load is const because it changes only what is on
// disk: each call wipes the folder, writes the given files and runs the loader on them, so one
// ArtDir can serve many cases in turn.
struct ArtDir {
  test::TempWorkDir dir{"menu-art"};
  fs::path folder() const { return dir.path() / "vn1-ui"; }
  Result<FrontendVn1> load(const test::MenuArtFiles& files) const {
    // Without this wipe, a member that a case erased from its map would still lie in the folder
    // from the previous load, and the "missing" cases would pass or fail depending on their order.
    fs::remove_all(folder());
    test::write_menu_art(folder(), files);
    return load_frontend_vn1(folder());
  }
};

struct LoadCase {
  const char* name;
  // Edits a fresh copy of the complete art, so each case differs from a loadable set by just this
  // one change.
  std::function<void(test::MenuArtFiles&)> change;
  std::string error;  // "{folder}" stands for the art folder; empty: the menu loads
};

// Replaces the first {folder} only and returns text without it unchanged. Only the two cases whose
// error carries a full path need it; the other messages name the bare file.
std::string with_folder(std::string text, const fs::path& folder) {
  const std::string key = "{folder}";
  if (const size_t at = text.find(key); at != std::string::npos) text.replace(at, key.size(), folder.string());
  return text;
}

TEST(AppMenuArtLoad, ErrorTable) {
  const ArtDir art;
  // The sizes sit one step past a limit. Four 4x3 globe frames take 48 bytes, so 47 is one short;
  // a globe at x 318 and 4 wide would end at 322, past the 320 columns; 63999 is one byte less
  // than a 320x200 scroll. The last three cases expect an empty error: a missing pointer or globe
  // mask, or a scroll of the wrong size, must not stop the menu from loading.
  const std::vector<LoadCase> cases = {
      {"missing mask", [](auto& f) { f.erase("menu-mask.bin"); },
       "{folder}/menu-mask.bin: No such file or directory (rebake — epoch 18 adds it)"},
      {"missing background", [](auto& f) { f.erase("menu-bg.bin"); },
       "{folder}/menu-bg.bin: No such file or directory (rebake — epoch 18 adds it)"},
      {"palette of 769", [](auto& f) { f["menu-pal.bin"].push_back(0); }, "vn1-ui menu members have unexpected sizes"},
      {"short background", [](auto& f) { f["menu-bg.bin"].pop_back(); }, "vn1-ui menu members have unexpected sizes"},
      {"globe w -1",
       [](auto& f) { f["globe.json"] = text_bytes(R"({"x": 1, "y": 1, "w": -1, "h": 3, "frames": 4})"); },
       "globe.json: missing w"},
      {"globe x fractional",
       [](auto& f) { f["globe.json"] = text_bytes(R"({"x": 1.5, "y": 1, "w": 4, "h": 3, "frames": 4})"); },
       "globe.json: missing x"},
      {"timer frames a string",
       [](auto& f) { f["timer.json"] = text_bytes(R"({"x": 1, "y": 1, "w": 3, "h": 2, "frames": "5"})"); },
       "timer.json: missing frames"},
      {"globe outside the frame",
       [](auto& f) { f["globe.json"] = text_bytes(R"({"x": 318, "y": 1, "w": 4, "h": 3, "frames": 4})"); },
       "globe.json: sheet outside the frame"},
      {"globe truncated", [](auto& f) { f["globe.bin"].resize(47); }, "globe.bin: 47 bytes for 4 4x3 frames"},
      {"globe missing", [](auto& f) { f.erase("globe.bin"); }, "globe.bin: No such file or directory"},
      {"timer json missing", [](auto& f) { f.erase("timer.json"); }, "timer.json: No such file or directory"},
      {"menu sprites missing", [](auto& f) { f.erase("menu-sprites.bin"); },
       "menu-sprites.bin: No such file or directory"},
      {"font json missing", [](auto& f) { f.erase("font.json"); }, "font.json: No such file or directory"},
      {"pointer json missing", [](auto& f) { f.erase("pointer-sprites.json"); }, ""},
      {"scroll of 63999", [](auto& f) { f["scroll-bg.bin"] = Bytes(63999, 3); }, ""},
      {"globe mask missing", [](auto& f) { f.erase("globe-mask.bin"); }, ""},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.name);
    test::MenuArtFiles files = test::vn1_menu_art();
    // Changes only this iteration's map. The files reach the disk in art.load below, so the edit
    // has to come first.
    c.change(files);
    const Result<FrontendVn1> menu = art.load(files);
    if (c.error.empty()) {
      // The streamed message is evaluated only when the expectation fails, so error() is not
      // called on a menu that loaded.
      EXPECT_TRUE(menu.ok()) << menu.error().message;
    } else {
      // Reading error() on the next line needs a failed result, hence ASSERT. It ends the whole
      // test, so the cases after an unexpected success do not run.
      ASSERT_FALSE(menu.ok());
      EXPECT_EQ(menu.error().message, with_folder(c.error, art.folder()));
    }
  }
}

TEST(AppMenuArtLoad, BadJsonNamesTheFile) {
  const ArtDir art;
  for (const char* name : {"globe.json", "font.json"}) {
    SCOPED_TRACE(name);
    test::MenuArtFiles files = test::vn1_menu_art();
    // The object breaks off before its first value. Only the start of the message is compared,
    // which must be the file name and a colon; the rest is left open.
    files[name] = text_bytes("{\"x\": ");
    const Result<FrontendVn1> menu = art.load(files);
    ASSERT_FALSE(menu.ok());
    EXPECT_TRUE(menu.error().message.starts_with(std::string(name) + ": ")) << menu.error().message;
  }
}

TEST(AppMenuArtLoad, WholeArtAndOptionalMembers) {
  const ArtDir art;
  test::MenuArtFiles files = test::vn1_menu_art();
  Result<FrontendVn1> menu = art.load(files);
  ASSERT_TRUE(menu.ok()) << menu.error().message;
  EXPECT_FALSE(menu->scroll_bg);
  ASSERT_TRUE(menu->pointer_sprites);
  EXPECT_EQ(menu->globe.frames.size(), test::kArtGlobeFrames);
  EXPECT_EQ(menu->globe.mask[0], 0);
  EXPECT_EQ(menu->menu_sprites.slots.size(), 8u);
  // A slot without a sprite keeps its place in the list, so the eight slots include this absent
  // one and the later indices do not shift.
  EXPECT_FALSE(menu->menu_sprites.slots[3].present);
  // 66 is the character code of B, the glyph that the text tests measure as 5 wide.
  EXPECT_EQ(menu->font.slots[66].width, 5);
  EXPECT_EQ(menu->frame.size(), kMenuFrameBytes);
  EXPECT_EQ(menu->page, Vn1MenuPage::Main);
  EXPECT_FALSE(menu->dialog || menu->action || menu->campaign_started);

  // The second load reuses the map with one optional member added and two removed, so both states
  // of each are covered. 64000 bytes is one for each pixel of a 320x200 frame, the size at which
  // the scroll is kept.
  files["scroll-bg.bin"] = Bytes(64000, 9);
  files.erase("globe-mask.bin");
  files.erase("pointer-sprites.json");
  menu = art.load(files);
  ASSERT_TRUE(menu.ok());
  EXPECT_TRUE(menu->scroll_bg);
  EXPECT_FALSE(menu->pointer_sprites);
  // Without a mask file the loader fills in ones, so the whole sheet is drawn. The mask from the
  // file, by contrast, starts with a 0 that leaves its corner unpainted.
  EXPECT_EQ(menu->globe.mask, Bytes(test::kArtGlobeW * test::kArtGlobeH, 1));
}

// --- Derived colours ---------------------------------------------------------------------------------

std::string hex(const std::array<uint8_t, kMenuPaletteBytes>& palette) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  // High half first: 63 becomes "3f". A palette of 768 bytes thus makes a line of 1536 digits,
  // with no separators for the model to strip.
  for (uint8_t b : palette) out += {digits[b >> 4], digits[b & 15]};
  return out;
}

TEST(AppMenuArtColours, AllEqualPalette) {
  std::array<uint8_t, kMenuPaletteBytes> palette;
  // With every entry the same, no colour is brighter, darker or nearer than another, so the
  // expected values come from the tie rules alone. The highlight map must settle on index 0
  // throughout, while text and ink land at opposite ends of the palette.
  palette.fill(20);
  const MenuColours c = derive_menu_colours(palette);
  EXPECT_EQ(c.text_colour, 255);
  EXPECT_EQ(c.dim_colour, 170);
  EXPECT_EQ(c.ink_colour, 0);
  EXPECT_EQ(c.highlight_map, (std::array<uint8_t, 256>{}));
}

TEST(AppMenuArtColours, SeededPalettesMatchModel) {
  // The standard fixes the output of mt19937 for a given seed, and the modulo below adds nothing
  // that depends on the library, so the same palettes are tested on each platform.
  std::mt19937 rng(78);
  std::vector<std::array<uint8_t, kMenuPaletteBytes>> palettes(6);
  std::ostringstream input;
  for (size_t p = 0; p < palettes.size(); ++p) {
    // Narrow ranges give ties in the sums and the distances.
    const uint32_t top = p % 2 == 0 ? 63 : 3;
    for (uint8_t& b : palettes[p]) b = static_cast<uint8_t>(rng() % (top + 1));
    input << hex(palettes[p]) << "\n";
  }
  // All six palettes go to one python3 run through its input, one per line, and the answers are
  // read back in the same order.
  const test::PythonRun run = test::run_python(RUV_PYTHON3, RUV_TEST_SOURCE_DIR "/menu_colours_model.py", {}, input.str());
  ASSERT_EQ(run.exit_code, 0);
  std::istringstream lines(run.out);
  for (const auto& palette : palettes) {
    const MenuColours c = derive_menu_colours(palette);
    std::ostringstream mine;
    // int{v} prints the number; a bare uint8_t would be written as a character. The line must
    // match the model's output to the byte: 256 map entries, then text, dim and ink, parted by
    // single spaces with none at the end.
    for (uint8_t v : c.highlight_map) mine << int{v} << " ";
    mine << int{c.text_colour} << " " << int{c.dim_colour} << " " << int{c.ink_colour};
    std::string model;
    // If the model prints too few lines, getline leaves the string empty and the comparison below
    // fails instead of reusing an earlier answer.
    std::getline(lines, model);
    EXPECT_EQ(mine.str(), model);
  }
}

// --- Drawing primitives ------------------------------------------------------------------------------

// A set whose sprite 0 is 4 x 3 with pixel (col, row) = 1 + col + 4 row, sprite 1 2 x 1 of
// value 5; the atlas is 8 wide.
SpriteSet small_set() {
  SpriteSet set;
  set.row_length = 8;
  set.atlas.assign(8 * 3, 0);
  for (uint32_t r = 0; r < 3; ++r)
    for (uint32_t c = 0; c < 4; ++c) set.atlas[r * 8 + c] = static_cast<uint8_t>(1 + c + 4 * r);
  // Sprite 1 sits directly right of sprite 0 in the atlas, so a blit of sprite 0 that read one
  // column too many would show up as a 5.
  set.atlas[4] = set.atlas[5] = 5;
  // The fields are present, then x, y, width and height in the atlas. Slot 2 has the rectangle of
  // sprite 0 but is not present, so drawing it would leave visible pixels.
  set.slots = {{true, 0, 0, 4, 3}, {true, 4, 0, 2, 1}, {false, 0, 0, 4, 3}};
  return set;
}

// Does no bounds check: x must lie in 0 to 319 and y in 0 to 199. An x of 320 would silently read
// the first pixel of the next row.
uint8_t at(const Bytes& frame, int x, int y) { return frame[static_cast<size_t>(y) * 320 + static_cast<size_t>(x)]; }

TEST(AppMenuArtDraw, BlitClipsAtTheFrameEdges) {
  const SpriteSet set = small_set();
  Bytes frame(kMenuFrameBytes, 0);
  // Columns 0 to 2 fall on x -3 to -1 and are cut. Column 3 lands on x 0 with 1 + 3 = 4 in its
  // first row and 1 + 3 + 4 * 2 = 12 in its third.
  blit_sprite(set, 0, -3, 10, frame);
  EXPECT_EQ(at(frame, 0, 10), 4);  // column 3 only
  EXPECT_EQ(at(frame, 0, 12), 12);
  EXPECT_EQ(at(frame, 1, 10), 0);
  EXPECT_EQ(at(frame, 319, 9), 0);  // nothing wraps to the row above

  Bytes bottom(kMenuFrameBytes, 0);
  // Rows 0 and 1 land on y 198 and 199 and row 2 is cut. That leaves 2 * 4 = 8 pixels, and since
  // sprite 0 holds no zero, counting the nonzero pixels finds each one written.
  blit_sprite(set, 0, 100, 198, bottom);
  EXPECT_EQ(at(bottom, 100, 198), 1);
  EXPECT_EQ(at(bottom, 103, 199), 8);
  EXPECT_EQ(std::count_if(bottom.begin(), bottom.end(), [](uint8_t p) { return p != 0; }), 8);

  Bytes untouched(kMenuFrameBytes, 0);
  blit_sprite(set, 2, 0, 0, untouched);   // not present
  blit_sprite(set, 3, 0, 0, untouched);   // beyond the slots
  blit_sprite(set, 0, 320, 0, untouched);  // wholly right of the frame
  EXPECT_EQ(untouched, Bytes(kMenuFrameBytes, 0));
}

TEST(AppMenuArtDraw, RampOfTwoAndClip) {
  const SpriteSet set = small_set();
  Bytes frame(kMenuFrameBytes, 7);
  // A sprite value v picks ramp[v - 1], so 1 becomes 200 and 2 becomes 201. Larger values leave
  // the frame as it was, which is why the second row, starting at 5, keeps its 7.
  const std::array<uint8_t, 2> ramp = {200, 201};
  blit_sprite_ramp(set, 0, 0, 0, ramp, {0, 0, 320, 200}, frame);
  EXPECT_EQ(at(frame, 0, 0), 200);
  EXPECT_EQ(at(frame, 1, 0), 201);
  EXPECT_EQ(at(frame, 2, 0), 7);  // value 3 is past the ramp
  EXPECT_EQ(at(frame, 0, 1), 7);

  Bytes clipped(kMenuFrameBytes, 7);
  // The clip is given as left, top, right and bottom, not as a corner and a size: a height of 1
  // from y -5 would shut out row 0, yet pixel (1, 0) is drawn. It may reach outside the frame.
  blit_sprite_ramp(set, 0, 0, 0, ramp, {1, -5, 400, 1}, clipped);
  EXPECT_EQ(at(clipped, 0, 0), 7);
  EXPECT_EQ(at(clipped, 1, 0), 201);
}

TEST(AppMenuArtDraw, SpriteOutsideItsAtlasReadsNothingPastIt) {
  SpriteSet set = small_set();
  set.slots.push_back({true, 6, 2, 40, 40});  // runs off the atlas's right edge and bottom
  // Added in 32 bits, 0xFFFFFFF0 + 16 wraps round to 0. A blit that computed atlas positions that
  // way would find the pixels of sprite 0 again and draw them from (16, 16) on, which the count
  // below would catch.
  set.slots.push_back({true, 0xFFFFFFF0u, 0xFFFFFFF0u, 100, 100});
  // Asks the vector to give up spare capacity, so that a read past the atlas is more likely to
  // leave the allocation, where a memory checker can see it. The standard does not oblige the
  // vector to comply.
  set.atlas.shrink_to_fit();
  Bytes frame(kMenuFrameBytes, 0);
  // Only the atlas pixels (6, 2) and (7, 2) of slot 3 exist, and both are 0, so a correct blit
  // changes nothing.
  blit_sprite(set, 3, 0, 0, frame);
  blit_sprite(set, 4, 0, 0, frame);
  blit_sprite_ramp(set, 3, 0, 0, std::array<uint8_t, 1>{9}, {0, 0, 320, 200}, frame);
  EXPECT_EQ(std::count_if(frame.begin(), frame.end(), [](uint8_t p) { return p != 0; }), 0);
}

TEST(AppMenuArtDraw, TextAdvancesAndGlyphs) {
  const ArtDir art;
  const Result<FrontendVn1> menu = art.load(test::vn1_menu_art());
  ASSERT_TRUE(menu.ok());
  const SpriteSet& font = menu->font;
  EXPECT_EQ(menu_text_width(font, "A B"), 5 + 3 + 5);
  EXPECT_EQ(menu_text_width(font, ""), 0);
  // The two UTF-8 bytes of one accented letter advance 4 in all, the same as the single byte
  // tested next.
  EXPECT_EQ(menu_text_width(font, "\xC3\xA9"), 4);  // beyond the font's slots
  EXPECT_EQ(menu_text_width(font, "\x01"), 4);      // a slot without a frame
  Bytes frame(kMenuFrameBytes, 0);
  draw_menu_text(font, "A B", 10, 20, 77, frame);
  // Each glyph's first column is lit: A at 10, B at 10 + 5 + 3.
  EXPECT_EQ(at(frame, 10, 20), 77);
  // B starts at x 18, and y 26 is the last of its seven rows. The 14 pixels counted next are the
  // two lit columns of 7.
  EXPECT_EQ(at(frame, 18, 26), 77);
  EXPECT_EQ(std::count(frame.begin(), frame.end(), 77), 14);
  Bytes none(kMenuFrameBytes, 0);
  draw_menu_text(font, "\xC3\xA9 ", -100, 20, 77, none);
  EXPECT_EQ(std::count(none.begin(), none.end(), 77), 0);
}

TEST(AppMenuArtDraw, SheetFrameAndNameSymbols) {
  SpriteSheet sheet;
  // The 2x2 sheet ends exactly at the last column and row, so an offset one too large would leave
  // the frame.
  sheet.x = 318, sheet.y = 198, sheet.w = 2, sheet.h = 2;
  sheet.frames = {Bytes(4, 1), Bytes(4, 2), Bytes(4, 3)};
  // The leading 0 leaves the top left pixel alone, so (318, 198) keeps the frame's 0 while the
  // other pixels take the 2 of frame 1.
  sheet.mask = {0, 1, 1, 1};
  Bytes frame(kMenuFrameBytes, 0);
  draw_sheet_frame(sheet, 4, frame);  // 4 mod 3
  EXPECT_EQ(at(frame, 318, 198), 0);
  EXPECT_EQ(at(frame, 319, 198), 2);
  EXPECT_EQ(at(frame, 319, 199), 2);
  // A default sheet has no frames, so the frame number cannot be taken modulo their count; the
  // call only has to return.
  SpriteSheet empty;
  draw_sheet_frame(empty, 7, frame);  // no frames: nothing
  for (char32_t c : {U'-', U'_', U'.', U'!', U'?'}) EXPECT_TRUE(is_name_symbol(c));
  // U+FF0D is the full-width hyphen. It looks like the accepted '-' but is a different character
  // and must be refused.
  for (char32_t c : {U'a', U'0', U' ', U'@', U'\u00e9', U'\uff0d'}) EXPECT_FALSE(is_name_symbol(c));
}

// --- The composed frame -------------------------------------------------------------------------------

struct MenuFixture {
  ArtDir art;
  FrontendVn1 menu;
  MenuFixture() {
    Result<FrontendVn1> loaded = art.load(test::vn1_menu_art());
    if (!loaded) ADD_FAILURE() << loaded.error().message;
    menu = std::move(*loaded);
  }
  // The palette index behind the RGBA pixel at (x, y) of the image (the palette's r and g are distinct).
  Bytes step(float px = -1000, float py = -1000) {
    // 1280x800 is exactly four times 320x200, so there are no bars and one frame pixel covers 4x4
    // window pixels. The default pointer lies far outside, which keeps its sprite off the frame.
    // The caller gets a copy of the indexed frame; the colours stay in rgba.
    MenuFrameOut out = frontend_vn1_step(menu, 1280, 800, px, py);
    rgba = std::move(out.rgba);
    return menu.frame;
  }
  // The image of the latest step, four bytes per frame pixel. Empty until step has run, so tests
  // must call it before they read colours.
  Bytes rgba;
};

TEST(AppMenuFrame, LetterboxQuad) {
  MenuFixture f;
  const struct {
    float w, h;
    std::array<float, 4> rect;
  } cases[] = {{1280, 960, {0, 80, 1280, 800}}, {1000, 1000, {0, 187, 1000, 625}}, {640, 400, {0, 0, 640, 400}}};
  // The smaller of the two ratios sets the scale. For 1000x1000 it is 1000 / 320 = 3.125, giving a
  // height of 625 and a margin of 187.5, which the expected rectangle rounds down to 187. The
  // image itself stays 320 * 200 * 4 = 256000 bytes at any window size.
  for (const auto& c : cases) {
    const MenuFrameOut out = frontend_vn1_step(f.menu, c.w, c.h, 0, 0);
    ASSERT_EQ(out.quads.size(), 1u);
    EXPECT_EQ(out.quads[0].rect, c.rect);
    EXPECT_EQ(out.quads[0].uv, (std::array<float, 4>{0, 0, 320, 200}));
    EXPECT_EQ(out.quads[0].tint, (std::array<float, 4>{1, 1, 1, 1}));
    EXPECT_EQ(out.rgba.size(), 256000u);
  }
  const MenuFrameMapping m = menu_frame_mapping(1000, 1000);
  // Goes back from window to frame: 500 / 3.125 = 160, and the rounded margin of 187 must be the
  // one subtracted, or y would miss 100.
  EXPECT_EQ(menu_frame_point(m, 500, 187 + 3.125f * 100), (std::array<float, 2>{160, 100}));
}

TEST(AppMenuFrame, AnimationsByClock) {
  MenuFixture f;
  f.menu.campaign_started = true;
  // Both probes read one pixel right of the sheet's corner, because the globe's mask hides the
  // corner itself. Sheet pixels are a base plus the frame number, 40 for the globe and 60 for the
  // timer, so the value tells which frame was drawn.
  const auto globe = [&] { return at(f.menu.frame, test::kArtGlobeX + 1, test::kArtGlobeY); };
  const auto timer = [&] { return at(f.menu.frame, test::kArtTimerX + 1, test::kArtTimerY); };
  // Just before one second the globe is at step 14 (0.99 * 15 = 14.85) and the timer at 2 (0.99 *
  // 3 = 2.97); at 1.0 they reach 15 and 3. With four globe frames that shows 42, then 43.
  f.menu.clock = 0.99f;
  f.step();
  EXPECT_EQ(globe(), 40 + 14 % test::kArtGlobeFrames);
  EXPECT_EQ(timer(), 60 + 2);
  f.menu.clock = 1.0f;
  f.step();
  EXPECT_EQ(globe(), 40 + 15 % test::kArtGlobeFrames);
  EXPECT_EQ(timer(), 60 + 3);
  EXPECT_EQ(at(f.menu.frame, test::kArtGlobeX, test::kArtGlobeY), at(f.menu.menu_bg, test::kArtGlobeX, test::kArtGlobeY));
  f.menu.campaign_started = false;
  // A negative clock must give frame 0, not a negative index. With no campaign started the timer
  // is not drawn, so its place shows the background.
  f.menu.clock = -5;
  f.step();
  EXPECT_EQ(globe(), 40);
  EXPECT_EQ(timer(), at(f.menu.menu_bg, test::kArtTimerX + 1, test::kArtTimerY));
  // The image is the palette of the frame, each component times four.
  const size_t px = size_t{test::kArtGlobeY} * 320 + test::kArtGlobeX + 1;
  const uint8_t index = f.menu.frame[px];
  EXPECT_EQ(f.rgba[4 * px], static_cast<uint8_t>(f.menu.palette[3 * index] * 4));
  EXPECT_EQ(f.rgba[4 * px + 1], static_cast<uint8_t>(f.menu.palette[3 * index + 1] * 4));
  EXPECT_EQ(f.rgba[4 * px + 3], 255);
}

TEST(AppMenuFrame, SlotRowsAndDashes) {
  MenuFixture f;
  f.menu.page = Vn1MenuPage::LoadList;
  f.menu.slot_rows = {{"AB", true}, {"A", false}, {"B", true}};
  const Bytes frame = f.step();
  // Counts the pixels of one colour inside a row's rectangle, here a corner and a size. Each test
  // glyph lights 7 pixels, so the count gives the number of glyphs in that colour.
  const auto lit = [&](size_t row, uint8_t colour) {
    const auto [x, y, w, h] = kVn1SlotRects[row];
    size_t n = 0;
    for (int32_t yy = y; yy < y + h; ++yy)
      for (int32_t xx = x; xx < x + w; ++xx) n += at(frame, xx, yy) == colour;
    return n;
  };
  EXPECT_EQ(lit(0, f.menu.text_colour), 14u);  // two glyphs of 7 lit pixels
  EXPECT_EQ(lit(1, f.menu.dim_colour), 7u);
  EXPECT_EQ(lit(2, f.menu.text_colour), 7u);
  for (size_t row = 3; row < 6; ++row) EXPECT_EQ(lit(row, f.menu.dim_colour), 14u) << row;  // "--"
  // Row 0 "AB" (10 wide) centred in (170, 0, 150, 36): x = 70 + 170, y = 18 - 3.
  EXPECT_EQ(at(frame, 240, 15), f.menu.text_colour);
}

TEST(AppMenuFrame, MessageWrapsAt180) {
  MenuFixture f;
  // "A" is 5 wide and a space 3: k words take 8k - 3 pixels, so 22 words fit in 180 and the 23rd wraps.
  std::string text;
  // The tab and space between words must shrink to a single space and the trailing pair must
  // vanish, or the widths below would not come out.
  for (int i = 0; i < 30; ++i) text += "A\t ";
  const std::vector<std::string> lines = wrap_menu_message(f.menu.font, text);
  ASSERT_EQ(lines.size(), 2u);
  // 22 words measure 173; a 23rd would make 181, one pixel over the limit. The other 8 of the 30
  // words go to the second line.
  EXPECT_EQ(menu_text_width(f.menu.font, lines[0]), 8 * 22 - 3);
  EXPECT_EQ(lines[1], "A A A A A A A A");
  // An empty message still yields one line, so callers can count on a first line.
  EXPECT_EQ(wrap_menu_message(f.menu.font, ""), std::vector<std::string>{""});
  // A word wider than the limit is not cut: it stays whole on a line of its own, and its
  // neighbours move to the lines before and after.
  EXPECT_EQ(wrap_menu_message(f.menu.font, std::string(40, 'W')), std::vector<std::string>{std::string(40, 'W')});
  EXPECT_EQ(wrap_menu_message(f.menu.font, "AA " + std::string(40, 'W') + " A"),
            (std::vector<std::string>{"AA", std::string(40, 'W'), "A"}));

  f.menu.dialog = Vn1Message{text};
  const Bytes frame = f.step();
  // Line 0 at y 76, line 1 at 85; the OK button (sprite 5) is drawn, Cancel (sprite 6) is not.
  EXPECT_EQ(at(frame, (189 - (8 * 22 - 3)) / 2 + 65, 76), f.menu.text_colour);
  // Each line is centred by itself: the first, 173 wide, starts at 8 + 65 = 73, the second, 61
  // wide, at 64 + 65 = 129.
  EXPECT_EQ(at(frame, (189 - (8 * 8 - 3)) / 2 + 65, 85), f.menu.text_colour);
  EXPECT_EQ(at(frame, 66, 104), 105);
  EXPECT_NE(at(frame, 238, 104), 106);
}

TEST(AppMenuFrame, AddressShowsItsTail) {
  MenuFixture f;
  NetForm form;
  form.address = std::string(40, 'A');
  form.focus = 0;
  f.menu.clock = 0.3f;  // blink 1: no caret
  f.menu.dialog = form;
  const Bytes frame = f.step();
  // 18 glyphs of 5 = 90 < 91: the value shows 18 characters from x 144.
  size_t lit = 0;
  // The scan runs on to the frame's right edge, past the field, so glyphs spilling out of it would
  // raise the count above 18.
  for (int32_t x = 144; x < 320; ++x) lit += at(frame, x, 90) == f.menu.text_colour;
  EXPECT_EQ(lit, 18u);
  // The selected Join tab in brackets in the text colour, Host plainly in ink.
  EXPECT_EQ(at(frame, 112, 80), f.menu.ink_colour);
}

TEST(AppMenuFrame, HighlightRules) {
  MenuFixture f;
  const MenuFrameMapping m = menu_frame_mapping(1280, 800);
  // The reverse of menu_frame_point: takes a frame position to the window position that step
  // expects.
  const auto window_point = [&](float x, float y) {
    return std::array<float, 2>{x * m.scale + m.ox, y * m.scale + m.oy};
  };
  struct Case {
    const char* name;
    Vn1MenuPage page;
    bool started;
    bool dialog;
    float x, y;  // frame point
    bool lit;
  };
  const Case cases[] = {
      {"region 1 on Main", Vn1MenuPage::Main, false, false, 20, 55, true},
      {"region 11 without a campaign", Vn1MenuPage::Main, false, false, 3, 195, false},
      {"region 11 with a campaign", Vn1MenuPage::Main, true, false, 3, 195, true},
      {"slot region 7 on Main", Vn1MenuPage::Main, false, false, 250, 80, false},
      {"slot region 7 on LoadList", Vn1MenuPage::LoadList, false, false, 250, 80, true},
      {"region 1 on SaveList", Vn1MenuPage::SaveList, false, false, 20, 55, false},
      {"under a dialog", Vn1MenuPage::Main, false, true, 20, 55, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    f.menu.page = c.page;
    f.menu.campaign_started = c.started;
    // The cases share one menu, so page, campaign and dialog are all set again; a dialog left open
    // would suppress later highlights.
    f.menu.dialog.reset();
    if (c.dialog) f.menu.dialog = Vn1QuitConfirm{};
    // Half a pixel more aims at the middle of the frame pixel, so rounding in the mapping cannot
    // move the pointer into a neighbour.
    const auto [px, py] = window_point(c.x + 0.5f, c.y + 0.5f);
    f.step(px, py);
    const uint8_t region = f.menu.menu_mask[static_cast<size_t>(c.y) * 320 + static_cast<size_t>(c.x)];
    // A pixel of the region away from the pointer sprite.
    size_t probe = 0;
    for (size_t i = 0; i < kMenuFrameBytes; ++i) {
      const float x = static_cast<float>(i % 320), y = static_cast<float>(i / 320);
      const bool under_pointer = x >= c.x && x < c.x + 2 && y >= c.y && y < c.y + 2;
      // Keeps the last match. The pointer's 2x2 pixels are left out because they would show the
      // sprite's colour instead of the region's. Index 0 doubles as "none found", which the
      // assertion below relies on.
      if (f.menu.menu_mask[i] == region && !under_pointer) probe = i;
    }
    ASSERT_NE(probe, 0u);
    // Under a dialog the panel may have replaced the background at the probe, so the base is read
    // from the composed frame; otherwise the untouched background gives it.
    const uint8_t base = c.dialog ? f.menu.frame[probe] : f.menu.menu_bg[probe];
    const uint8_t shown = f.menu.highlight_map[base];
    const std::array<uint8_t, 3> rgb = {f.rgba[4 * probe], f.rgba[4 * probe + 1], f.rgba[4 * probe + 2]};
    const uint8_t want = c.lit ? shown : base;
    EXPECT_EQ(rgb, (std::array<uint8_t, 3>{static_cast<uint8_t>(f.menu.palette[3 * want] * 4),
                                           static_cast<uint8_t>(f.menu.palette[3 * want + 1] * 4),
                                           static_cast<uint8_t>(f.menu.palette[3 * want + 2] * 4)}));
  }
}

TEST(AppMenuFrame, PointerInsideAndOutsideTheFrame) {
  MenuFixture f;
  const MenuFrameMapping m = menu_frame_mapping(1280, 800);
  // 200 is the pointer sprite's value. Its top left pixel must land on the pointed position
  // itself, with no offset.
  Bytes frame = f.step(100 * m.scale + m.ox, 100 * m.scale + m.oy);
  EXPECT_EQ(at(frame, 100, 100), 200);
  EXPECT_EQ(at(frame, 101, 101), 200);
  frame = f.step(-50, -50);
  EXPECT_EQ(std::count(frame.begin(), frame.end(), 200), 0);
  // Converting a NaN to an integer is undefined in C++, so the step has to settle such a position
  // before it indexes the frame.
  frame = f.step(std::nanf(""), std::nanf(""));  // counts as the frame's corner
  EXPECT_EQ(at(frame, 0, 0), 200);
}

TEST(AppMenuFrame, DialogsOverTheLitPanelOrTheScroll) {
  MenuFixture f;
  f.menu.dialog = Vn1NewGameConfirm{};
  Bytes frame = f.step();
  // Without a scroll the panel is the background passed through the highlight map. Columns 61 to
  // 260 are changed; 60 and 261, just outside, must keep the plain background.
  EXPECT_EQ(at(frame, 61, 70), f.menu.highlight_map[at(f.menu.menu_bg, 61, 70)]);
  EXPECT_EQ(at(frame, 60, 70), at(f.menu.menu_bg, 60, 70));
  EXPECT_EQ(at(frame, 260, 124), f.menu.highlight_map[at(f.menu.menu_bg, 260, 124)]);
  EXPECT_EQ(at(frame, 261, 124), at(f.menu.menu_bg, 261, 124));
  EXPECT_EQ(at(frame, 66, 104), 105);   // OK
  EXPECT_EQ(at(frame, 238, 104), 106);  // Cancel

  // Once set, the scroll takes the place of the lit panel and fills the frame with 250. It stays
  // set for the name entry below as well.
  f.menu.scroll_bg = Bytes(kMenuFrameBytes, 250);
  f.menu.dialog = Vn1Connecting{};
  frame = f.step();
  EXPECT_EQ(at(frame, test::kArtGlobeX + 1, test::kArtGlobeY), 250);  // the scroll covers the animations
  EXPECT_EQ(at(frame, 66, 104), 250);                                  // no buttons

  f.menu.dialog = Vn1NameEntry{"AB"};
  f.menu.clock = 0;  // caret shown
  frame = f.step();
  size_t lit = 0;
  for (int32_t x = 112; x < 200; ++x) lit += at(frame, x, 96) == f.menu.text_colour;
  EXPECT_EQ(lit, 3u);  // A, B and the caret's first columns
}

}  // namespace

}  // namespace menu_art_vn1_test
