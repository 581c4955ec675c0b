// The second game's main menu: the art loader's errors and atlas, the font's text layout and the
// message wrap on a fixed-width font, the panel primitives, every page's flow through clicks and
// keys, the typed-text rules, the drawn frame, and the front-end frame carrying out the menu's
// actions in a headless App, with the window's events routed to the menu.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/play/window_events.hpp"
#include "app/screens/frontend_vn2.hpp"
#include "app/screens/frontend_vn2_frame.hpp"
#include "app/screens/frontend_vn2_menu.hpp"
#include "formats/bundle_records.hpp"
#include "support/app_fakes.hpp"
#include "support/bundle_dir.hpp"
#include "support/menu_art_vn2.hpp"
#include "support/work_dir.hpp"

namespace frontend_vn2_test {

namespace {

using namespace ruv::app;
using ruv::Result;
using ruv::sim::GameId;
namespace fs = std::filesystem;
namespace test = ruv::test;
using Bytes = std::vector<uint8_t>;
using Cues = std::vector<uint8_t>;

// Copies the characters as they are, with no terminating null, so a text file built this way has
// exactly the text's length.
Bytes text_bytes(const std::string& text) { return {text.begin(), text.end()}; }

// The art's sprite index `name`.json with one change.
void change_index(test::MenuArtFiles& files, const std::string& name,
                  const std::function<void(ruv::formats::SpriteIndex&)>& change) {
  // `json` refers to the map's own bytes and the view below borrows them, so the entry is replaced
  // only after the parse and the change are done.
  const Bytes& json = files[name + ".json"];
  Result<ruv::formats::SpriteIndex> index =
      ruv::formats::parse_sprite_index(std::string_view(reinterpret_cast<const char*>(json.data()), json.size()));
  // A fatal assertion in a helper returns from the helper alone: the calling test goes on with the
  // art unchanged, and its own expectation then fails as well.
  ASSERT_TRUE(index.ok());
  // Just the index is rewritten. The sheet `name`.bin keeps its bytes, so a case that changes the
  // dimensions makes the two disagree unless it replaces the sheet too.
  change(*index);
  files[name + ".json"] = text_bytes(test::sprite_index_json(*index));
}

// Reads back the sizes and frame positions the fake art was built with, so the tests can work out
// atlas rows from the index and not from fixed numbers. It is meant for unchanged art: a parse
// error has no handling here beyond value().
ruv::formats::SpriteIndex art_index(const test::MenuArtFiles& files, const std::string& name) {
  const Bytes& json = files.at(name + ".json");
  return ruv::formats::parse_sprite_index(std::string_view(reinterpret_cast<const char*>(json.data()), json.size()))
      .value();
}

// The folder is emptied first. Cases share one path, and a file erased from the map would
// otherwise still be on disk from the case before, so its "No such file" error would not appear.
Result<FrontendVn2> load_art(const test::MenuArtFiles& files, const fs::path& folder) {
  fs::remove_all(folder);
  test::write_menu_art(folder, files);
  return load_frontend_vn2(folder);
}

// Loads the unchanged art for tests that need real sprites, glyphs and texts. A load error is
// reported without stopping the test, and an empty menu comes back, so size assertions in the
// caller fail next. The folder object ends with this call, so callers work from what the menu
// holds in memory.
FrontendVn2 loaded_menu() {
  const test::TempFolder dir("vn2-menu");
  Result<FrontendVn2> menu = load_art(test::vn2_menu_art(), dir.dir / "vn2-ui");
  if (!menu) ADD_FAILURE() << menu.error().message;
  return menu ? std::move(*menu) : FrontendVn2{};
}

// --- Loading ----------------------------------------------------------------------------------------------------

struct LoadCase {
  const char* name;
  // Runs on a fresh copy of the art, so one case's damage does not carry over into the next.
  std::function<void(test::MenuArtFiles&)> change;
  std::string error;  // "{folder}" stands for the art folder; a trailing '*' matches any rest; empty: loads
};

// Each case damages one thing and expects one message, which ties the loader's checks to their
// wording. The last two cases load: surplus bytes after a sheet and an empty string list are both
// accepted.
TEST(AppFrontendVn2Load, ErrorsNameTheFile) {
  const test::TempFolder dir("vn2-load");
  const fs::path folder = dir.dir / "vn2-ui";
  // Taken from the undamaged art, because the rows left for the font depend on how many the sprite
  // sheet has used.
  const uint32_t sprite_rows = art_index(test::vn2_menu_art(), "menu-sprites").atlas_height;
  const std::string missing = ": No such file or directory (rebake — epoch 18 adds it)";
  // The sizes follow from the formats. The background is 640 x 480 = 307200 bytes, so one byte
  // less gives the 307199 in the message; the palette is 256 x 3 = 768 bytes, so one byte more is
  // refused.
  const std::vector<LoadCase> cases = {
      {"no background", [](auto& f) { f.erase("menu-bg.bin"); }, "{folder}/menu-bg.bin" + missing},
      {"no strings", [](auto& f) { f.erase("strings.json"); }, "{folder}/strings.json" + missing},
      {"no font index", [](auto& f) { f.erase("font.json"); }, "{folder}/font.json" + missing},
      {"short background", [](auto& f) { f["menu-bg.bin"].pop_back(); }, "menu-bg.bin: 307199 bytes"},
      {"long palette", [](auto& f) { f["menu-pal.bin"].push_back(0); }, "menu-pal.bin: not 768 bytes"},
      {"sprite index cut", [](auto& f) { f["menu-sprites.json"] = text_bytes("{\"atlas_width\": "); },
       "menu-sprites.json: *"},
      {"font index not an object", [](auto& f) { f["font.json"] = text_bytes("[1]"); }, "font.json: *"},
      {"strings with a number", [](auto& f) { f["strings.json"] = text_bytes(R"(["a", 1])"); }, "strings.json: *"},
      {"strings then more", [](auto& f) { f["strings.json"] = text_bytes(R"(["a"] x)"); }, "strings.json: *"},
      {"sprite sheet a byte short", [](auto& f) { f["menu-sprites.bin"].pop_back(); },
       "menu-sprites.bin does not match its index"},
      {"font wider than the atlas",
       [](auto& f) { change_index(f, "font", [](auto& i) { i.atlas_width = 641; }); }, "font.bin: wider than 640"},
      {"sheet rows without columns",
       [](auto& f) { change_index(f, "menu-sprites", [](auto& i) { i.atlas_width = 0; }); },
       "menu-sprites.bin does not match its index"},
      {"font taller than the atlas allows",
       [](auto& f) {
         // The case has to pass the width check and the sheet size check to reach the row limit. A
         // sheet 1 wide and 9000 high needs just 9000 bytes, and 9000 is above 8192 - 480 = 7712
         // before the sprite rows are even taken off.
         change_index(f, "font", [](auto& i) {
           i.atlas_width = 1;
           i.atlas_height = 9000;
         });
         // Matches 1 x 9000 from the changed index. With the old sheet the loader would report
         // that the sheet does not match its index.
         f["font.bin"] = Bytes(9000, 1);
       },
       "font.bin: more than " + std::to_string(8192 - 480 - sprite_rows) + " rows for the atlas"},
      {"sheet longer than its index", [](auto& f) { f["font.bin"].push_back(7); }, ""},
      {"no texts", [](auto& f) { f["strings.json"] = text_bytes(" [] \n"); }, ""},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new set of files for each case, since `change` edits it in place.
    test::MenuArtFiles files = test::vn2_menu_art();
    c.change(files);
    const Result<FrontendVn2> menu = load_art(files, folder);
    if (c.error.empty()) {
      EXPECT_TRUE(menu.ok()) << menu.error().message;
      continue;
    }
    // Fatal, because error() is read below. A case that loads when it should not ends the whole
    // test, and the later cases do not run.
    ASSERT_FALSE(menu.ok());
    std::string want = c.error;
    // The temporary folder's path is known only at run time, so it is put in here; 8 is the length
    // of "{folder}".
    if (const size_t at = want.find("{folder}"); at != std::string::npos) want.replace(at, 8, folder.string());
    // For malformed JSON only the file name in front is compared, which leaves the parser free to
    // word the rest.
    if (want.ends_with('*'))
      EXPECT_TRUE(menu.error().message.starts_with(want.substr(0, want.size() - 1))) << menu.error().message;
    else
      EXPECT_EQ(menu.error().message, want);
  }
}

// A palette entry counts by its low 6 bits, times 4. So 63 gives 252, 64 wraps to 0, 65 gives 4,
// 127 gives 252 again, and 200 = 3 x 64 + 8 gives 32. White is therefore 252 and not 255.
TEST(AppFrontendVn2Load, VgaColours) {
  Bytes palette(768, 0);
  const std::vector<std::array<uint8_t, 3>> entries = {{0, 0, 0}, {63, 63, 63}, {64, 64, 64}, {65, 127, 200}};
  const std::vector<std::array<uint8_t, 3>> want = {{0, 0, 0}, {252, 252, 252}, {0, 0, 0}, {4, 252, 32}};
  // Entry i takes the three bytes from 3 * i on.
  for (size_t i = 0; i < entries.size(); ++i) std::copy(entries[i].begin(), entries[i].end(), palette.begin() + 3 * i);
  for (size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(vga_rgb(palette, static_cast<uint8_t>(i)), want[i]) << i;
}

// The atlas is one RGBA image 640 wide with three bands from top to bottom: 480 rows of
// background, S rows of sprites and F rows of font. Frame positions from the two indexes are
// shifted down by the bands above them, and the test checks texels at the places where a wrong
// shift or a wrong transparency rule would show.
TEST(AppFrontendVn2Load, AtlasLayout) {
  const test::MenuArtFiles files = test::vn2_menu_art();
  const FrontendVn2 menu = loaded_menu();
  const auto sprites = art_index(files, "menu-sprites"), font = art_index(files, "font");
  const uint32_t s = sprites.atlas_height, f = font.atlas_height;
  ASSERT_EQ(menu.atlas_width, 640u);
  ASSERT_EQ(menu.atlas_height, 480 + s + f);
  // Four bytes a texel. The size is a fatal check because `texel` below indexes the buffer without
  // a bounds check.
  ASSERT_EQ(menu.atlas.size(), size_t{640} * menu.atlas_height * 4);
  ASSERT_EQ(menu.texts.size(), 430u);
  // The fake texts are "T" and their number, so a text found at the wrong position is recognised
  // by its content. The title tests rely on this too.
  EXPECT_EQ(menu.texts[413], "T413");
  const Bytes& pal = files.at("menu-pal.bin");
  const auto texel = [&](uint32_t x, uint32_t y) {
    const size_t at = (size_t{y} * 640 + x) * 4;
    return std::array<uint8_t, 4>{menu.atlas[at], menu.atlas[at + 1], menu.atlas[at + 2], menu.atlas[at + 3]};
  };
  // The expected texel for a palette index that is drawn: its converted colour with alpha 255.
  const auto opaque = [&](uint8_t index) {
    const auto rgb = vga_rgb(pal, index);
    return std::array<uint8_t, 4>{rgb[0], rgb[1], rgb[2], 255};
  };
  // The background: index 0 is palette entry 0, opaque.
  EXPECT_EQ(texel(0, 0), opaque(0));
  // The fake background's index is its position modulo 17. Point (5, 1) is position 645, index 16,
  // and the last point is position 307199, index 9. A wrong row stride would give other indices
  // here.
  EXPECT_EQ(texel(5, 1), opaque(static_cast<uint8_t>((640 + 5) % 17)));
  EXPECT_EQ(texel(639, 479), opaque(static_cast<uint8_t>((640 * 480 - 1) % 17)));
  // Sprite 10 from row 480: its first column (index 0) is see-through, the rest its colour.
  const SpriteRect& r = menu.sprites.at(10);
  ASSERT_TRUE(r.present);
  EXPECT_EQ(r.y, static_cast<float>(sprites.sprites[10].frames[0].y + 480));
  // The fake sprites are 4 + id % 5 wide, so sprite 10 is 4 wide.
  EXPECT_EQ(r.width, 4 + 10 % 5);
  EXPECT_EQ(texel(static_cast<uint32_t>(r.x), static_cast<uint32_t>(r.y)), (std::array<uint8_t, 4>{0, 0, 0, 0}));
  // The fake art paints sprite 10 with index 11. Index 0 means transparent in the sprite sheet,
  // while the same index in the background is an opaque colour.
  EXPECT_EQ(texel(static_cast<uint32_t>(r.x) + 1, static_cast<uint32_t>(r.y)), opaque(11));
  // A sprite without a frame keeps its place in the list and is marked not present, so the ids
  // after it do not shift.
  EXPECT_FALSE(menu.sprites.at(3).present);
  // The glyph of 'A' from row 480 + S, white where set.
  const SpriteRect& g = menu.glyphs.at('A' + 1);
  ASSERT_TRUE(g.present);
  EXPECT_EQ(g.y, static_cast<float>(font.sprites['A' + 1].frames[0].y + 480 + s));
  EXPECT_EQ(texel(static_cast<uint32_t>(g.x), static_cast<uint32_t>(g.y)), (std::array<uint8_t, 4>{255, 255, 255, 255}));
  // The glyph's sixth column is unset, and unset font texels are transparent black.
  EXPECT_EQ(texel(static_cast<uint32_t>(g.x) + 5, static_cast<uint32_t>(g.y)), (std::array<uint8_t, 4>{0, 0, 0, 0}));
  EXPECT_FALSE(menu.glyphs.at('~' + 1).present);
}

// --- Text and primitives -----------------------------------------------------------------------------------------

TEST(AppFrontendVn2Text, LayoutAdvancesAndSkips) {
  const FrontendVn2 menu = loaded_menu();
  const Vn2Tint tint = {0.5f, 0.25f, 1, 1};
  // 'A', a space (advance 6, no quad), '~' and 'é' (no glyph: advance 4 each), 'B'.
  const std::string text = "A ~\xC3\xA9" "B";
  // Position and advance are counted in frame pixels and multiplied by the scale at the end, so
  // (10, 20) at scale 2 is drawn at (20, 40), and a glyph of 6 x 8 becomes 12 x 16.
  const std::vector<ruv::render::UiQuad> quads = layout_vn2_text(menu.glyphs, text, 10, 20, tint, 2);
  ASSERT_EQ(quads.size(), 2u);
  const SpriteRect& a = menu.glyphs['A' + 1];
  EXPECT_EQ(quads[0].rect, (std::array<float, 4>{20, 40, 12, 16}));
  // The uv rectangle is in atlas pixels, x, y, width and height, and is not affected by the scale.
  EXPECT_EQ(quads[0].uv, (std::array<float, 4>{a.x, a.y, a.width, a.height}));
  EXPECT_EQ(quads[0].tint, tint);
  // The pen starts at 10 and moves 6 for 'A', 6 for the space and 4 for each of the two characters
  // without a glyph, which gives 30, or 60 at scale 2. The two UTF-8 bytes of 'é' advance once, as
  // one character.
  EXPECT_EQ(quads[1].rect, (std::array<float, 4>{2 * (10 + 6 + 6 + 4 + 4), 40, 12, 16}));
  // The same advances without the start: 6 + 6 + 4 + 4 + 6 = 26. Width and layout have to agree,
  // since centring and wrapping measure with one and draw with the other.
  EXPECT_EQ(vn2_text_width(menu.glyphs, text), 26);
  EXPECT_EQ(vn2_text_width(menu.glyphs, ""), 0);
}

// Lines hold up to 230 pixels at 6 a character. 19 + 1 + 18 characters are 228 wide and stay
// together; one more makes 234 and breaks the line. Runs of white space count as one space, and a
// word too long for a line is left whole on its own line. The height is 56 + 12 for each line but
// at least 80, so two lines give 80, three 92 and six 128.
TEST(AppFrontendVn2Text, WrapTable) {
  const FrontendVn2 menu = loaded_menu();
  struct Case {
    std::string text;
    std::vector<std::string> lines;
    float height;
  };
  std::string forty_words;
  // The text ends in a space, which must not show up in the last line.
  for (int i = 0; i < 40; ++i) forty_words += "abcd ";
  // An eighth word would make 39 characters, 234 wide, so each full line takes seven words: five
  // lines of seven and one of five make forty.
  const std::string seven = "abcd abcd abcd abcd abcd abcd abcd";  // 34 characters, 204 wide
  const std::vector<Case> cases = {
      {"", {}, 80},
      {" \t\n ", {}, 80},
      {std::string(50, 'w'), {std::string(50, 'w')}, 80},
      {"aa\t \nbb", {"aa bb"}, 80},
      {std::string(19, 'a') + " " + std::string(18, 'b'), {std::string(19, 'a') + " " + std::string(18, 'b')}, 80},
      {std::string(19, 'a') + " " + std::string(19, 'b'), {std::string(19, 'a'), std::string(19, 'b')}, 80},
      {"x " + std::string(50, 'w') + " y", {"x", std::string(50, 'w'), "y"}, 92},
      {forty_words, {seven, seven, seven, seven, seven, "abcd abcd abcd abcd abcd"}, 128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const MessageLines wrapped = wrap_message_lines(menu.glyphs, c.text);
    EXPECT_EQ(wrapped.lines, c.lines);
    EXPECT_EQ(wrapped.height, c.height);
    // The width limit is checked only on lines with a space in them, because a single long word
    // may be wider: 50 letters are 300.
    for (const std::string& line : wrapped.lines)
      if (line.find(' ') != std::string::npos) {
        EXPECT_LE(vn2_text_width(menu.glyphs, line), 230);
      }
  }
}

// Panel, title and buttons share one geometry: the interior starts 10 in from the left and is 22
// narrower than the panel. Each function appends to the list it gets, so the test clears the list
// between calls, and the order of quads is the order of drawing.
TEST(AppFrontendVn2Text, PanelTitleAndButtons) {
  FrontendVn2 menu = loaded_menu();
  const SpriteRect bar = menu.sprites[72];
  std::vector<ruv::render::UiQuad> quads;
  // A panel at (100, 50), 114 wide, with a body of 80, at scale 2. The expected rectangles are
  // these frame numbers doubled: the body is 114 - 22 = 92 wide, drawn 184.
  frontend_vn2_panel_quads(menu.sprites, 100, 50, 114, 80, 2, quads);
  ASSERT_EQ(quads.size(), 5u);
  EXPECT_EQ(quads[0].rect, (std::array<float, 4>{220, 108, 184, 160}));  // body from y + 6 - 2
  // An empty uv names no area of the atlas; the quad's colour comes from its tint.
  EXPECT_EQ(quads[0].uv, (std::array<float, 4>{}));
  EXPECT_EQ(quads[0].tint, kVn2PanelBody);
  EXPECT_EQ(quads[1].rect, (std::array<float, 4>{220, 108, 2, 160}));
  EXPECT_EQ(quads[2].rect, (std::array<float, 4>{2 * (100 + 114 - 12), 108, 2, 160}));
  EXPECT_EQ(quads[2].tint, kVn2PanelEdge);
  // The bars are drawn after the body. It starts 2 above the lower edge of the top bar, so the bar
  // covers that overlap.
  EXPECT_EQ(quads[3].rect, (std::array<float, 4>{200, 100, 228, 12}));
  EXPECT_EQ(quads[3].uv, (std::array<float, 4>{bar.x, bar.y, bar.width, bar.height}));
  // The lower bar sits at y + h, here 50 + 80 = 130, so the whole panel is taller than its body
  // height by the bars.
  EXPECT_EQ(quads[4].rect, (std::array<float, 4>{200, 260, 228, 12}));
  // A closed body keeps its bars; without sprite 72 the bars are 12 high and not drawn.
  quads.clear();
  frontend_vn2_panel_quads(menu.sprites, 100, 50, 114, 0, 1, quads);
  EXPECT_EQ(quads.size(), 2u);
  quads.clear();
  // The first 72 sprites are ids 0 to 71, so id 72 is past the end of the list and must be handled
  // as absent, not read.
  const std::vector<SpriteRect> few(menu.sprites.begin(), menu.sprites.begin() + 72);
  frontend_vn2_panel_quads(few, 100, 50, 114, 80, 1, quads);
  ASSERT_EQ(quads.size(), 3u);
  // The bar height falls back to 12, so the body starts at 50 + 12 - 2 = 60 where it was 54 with
  // the sprite.
  EXPECT_EQ(quads[0].rect[1], 50 + 12 - 2);

  // "T413" is 24 wide: centred at x + 10 + 34, y + 14, in ink.
  quads.clear();
  // The title function gets no width: it centres within 92, so (92 - 24) / 2 = 34 is added to the
  // interior's left edge.
  frontend_vn2_title_quads(menu, 413, 100, 50, 1, quads);
  ASSERT_EQ(quads.size(), 4u);
  EXPECT_EQ(quads[0].rect[0], 144);
  EXPECT_EQ(quads[0].rect[1], 64);
  EXPECT_EQ(quads[0].tint, kVn2Ink);
  quads.clear();
  // There are 430 texts, so 430 is the first number past the end. It draws nothing and does not
  // fail.
  frontend_vn2_title_quads(menu, 430, 100, 50, 1, quads);
  EXPECT_TRUE(quads.empty());

  // OK's box is (x + 15, y + h - 28) 42 x 28, left and top edges inside.
  const auto drawn = [&](float px, float py) {
    std::vector<ruv::render::UiQuad> out;
    frontend_vn2_button_quads(menu.sprites, 100, 50, 80, px, py, 1, out);
    std::vector<std::array<float, 4>> uvs;
    for (const auto& q : out) uvs.push_back(q.uv);
    return uvs;
  };
  const auto uv = [&](size_t id) {
    const SpriteRect& r = menu.sprites[id];
    return std::array<float, 4>{r.x, r.y, r.width, r.height};
  };
  // OK covers x from 115 up to but not including 157 and Cancel starts at (163, 100). The four
  // points are OK's first corner, the first x past OK, Cancel's first corner and half a pixel
  // above it.
  EXPECT_EQ(drawn(115, 102), (std::vector<std::array<float, 4>>{uv(71), uv(68)}));
  EXPECT_EQ(drawn(157, 102), (std::vector<std::array<float, 4>>{uv(70), uv(68)}));
  EXPECT_EQ(drawn(163, 100), (std::vector<std::array<float, 4>>{uv(70), uv(69)}));
  EXPECT_EQ(drawn(163, 99.5f), (std::vector<std::array<float, 4>>{uv(70), uv(68)}));
}

// --- Pages ---------------------------------------------------------------------------------------------------

// A click at a frame point in a 640 x 480 window (scale 1, no offset).
std::optional<std::string_view> click(FrontendVn2& menu, float x, float y) {
  return frontend_vn2_main_click(menu, 640, 480, x, y);
}

// Gives null both with no page and with a page of another type. The pointer leads into menu.page,
// so it must not be used once that page has closed or been replaced.
template <class Page>
const Page* page_as(const FrontendVn2& menu) {
  return menu.page ? std::get_if<Page>(&*menu.page) : nullptr;
}

// Row 2 is the one occupied row, so the slot tests can tell a used slot from an empty one by
// position alone.
std::vector<SlotRow> eight_rows() {
  std::vector<SlotRow> rows;
  for (int i = 0; i < 8; ++i) rows.push_back({"Empty", false});
  rows[2] = {"Old", true};
  return rows;
}

// A click on the main screen ends in one of four ways: button 0 leaves an action, button 6 opens
// the quit panel, buttons 1, 2, 3 and 5 return a word for the caller to open the page with, and
// the rest return nothing. The value 9 means no button was hit, and it makes no sound.
TEST(AppFrontendVn2Menu, MainButtons) {
  struct Case {
    float x, y;
    uint8_t hit;
    std::optional<std::string_view> word;
  };
  const std::vector<Case> cases = {
      {10, 10, 9, std::nullopt},       {283, 100, 0, std::nullopt},  {300, 100, 1, "name"},
      {400, 100, 2, "network"},        {210, 200, 3, "save"},         {400, 200, 5, "load"},
      {300, 30, 6, std::nullopt},      {206, 67, 0, std::nullopt},    {205.9f, 67, 9, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    EXPECT_EQ(frontend_vn2_main_hit(c.x, c.y), c.hit);
    // A default menu without art is enough, because hit testing uses fixed frame coordinates and
    // not the sprites.
    FrontendVn2 menu;
    EXPECT_EQ(click(menu, c.x, c.y), c.word);
    EXPECT_EQ(menu.cues, c.hit == 9 ? Cues{} : Cues{kVn2ClickCue});
    EXPECT_EQ(menu.action.has_value(), c.hit == 0);
    EXPECT_EQ(page_as<Vn2QuitConfirm>(menu) != nullptr, c.hit == 6);
  }
  // Buttons 4, 7 and 8 sound and print their note each time; nothing else changes.
  FrontendVn2 menu;
  // An action is put in beforehand to show that these buttons neither clear nor replace one that
  // is still waiting.
  menu.action = Vn2WorldMap{};
  testing::internal::CaptureStdout();
  for (auto [x, y] : {std::pair{410.0f, 240.0f}, std::pair{300.0f, 170.0f}, std::pair{186.0f, 260.0f}})
    EXPECT_FALSE(click(menu, x, y));
  const std::string note = "main menu: that button is not part of this remake (yet)\n";
  EXPECT_EQ(testing::internal::GetCapturedStdout(), note + note + note);
  EXPECT_EQ(menu.cues, Cues(3, kVn2ClickCue));
  EXPECT_FALSE(menu.page);
  EXPECT_TRUE(std::holds_alternative<Vn2WorldMap>(*menu.action));
}

// The scale is the smaller of width / 640 and height / 480, and the rest is split evenly. For 1920
// x 1080 that is the smaller of 3 and 2.25; the picture is 1440 wide and (1920 - 1440) / 2 = 240
// is left on each side. Clicks are mapped back through the same numbers, so drawing and hit
// testing must change together.
TEST(AppFrontendVn2Menu, LetterboxMapsThePointer) {
  // 1920 x 1080: scale 2.25, origin (240, 0); 1280 x 960: scale 2, origin (0, 0). Button 6 at (300, 30).
  for (auto [w, h, px, py] : {std::array<float, 4>{1920, 1080, 240 + 300 * 2.25f, 30 * 2.25f},
                              std::array<float, 4>{1280, 960, 600, 60}}) {
    FrontendVn2 menu;
    EXPECT_FALSE(frontend_vn2_main_click(menu, w, h, px, py));
    EXPECT_TRUE(page_as<Vn2QuitConfirm>(menu));
  }
  FrontendVn2 menu;
  // The background is drawn first even by a menu with no art loaded, so its rectangle shows the
  // mapping by itself.
  const auto quads = frontend_vn2_draw(menu, 1920, 1080, 0, 0);
  ASSERT_FALSE(quads.empty());
  EXPECT_EQ(quads[0].rect, (std::array<float, 4>{240, 0, 1440, 1080}));
  EXPECT_EQ(quads[0].uv, (std::array<float, 4>{0, 0, 640, 480}));
}

// Escape on the bare menu opens the quit panel without a sound; on the panel it acts as Cancel and
// clicks. Enter acts as OK. Leaving takes both steps, and the result is an action for the frame to
// carry out, not an exit from here.
TEST(AppFrontendVn2Menu, EscapeChainAndQuit) {
  FrontendVn2 menu;
  frontend_vn2_escape(menu);
  EXPECT_TRUE(page_as<Vn2QuitConfirm>(menu));
  EXPECT_TRUE(menu.cues.empty());
  frontend_vn2_escape(menu);
  EXPECT_FALSE(menu.page);
  EXPECT_EQ(menu.cues, Cues{kVn2ClickCue});
  frontend_vn2_escape(menu);
  frontend_vn2_enter(menu);
  EXPECT_FALSE(menu.page);
  ASSERT_TRUE(menu.action);
  EXPECT_TRUE(std::holds_alternative<Vn2Quit>(*menu.action));
  // The quit panel's OK at (295 + 15, 26 + 80 - 28), its Cancel at (295 + 63, 26 + 80 - 30).
  menu = {};
  frontend_vn2_escape(menu);
  // Cancel closes the panel and must leave no action behind.
  click(menu, 358, 76);
  EXPECT_FALSE(menu.page);
  EXPECT_FALSE(menu.action);
  frontend_vn2_escape(menu);
  click(menu, 310, 78);
  ASSERT_TRUE(menu.action);
  EXPECT_TRUE(std::holds_alternative<Vn2Quit>(*menu.action));
}

// Names are turned to upper case, hold up to 12 characters and take letters, digits and spaces.
// Typing makes no sound, while confirming does.
TEST(AppFrontendVn2Menu, NameEntry) {
  FrontendVn2 menu;
  frontend_vn2_begin_name_entry(menu, "Zo\xC3\xAB");
  // The last character is two bytes in UTF-8 and one backspace removes both; taking a single byte
  // would leave an invalid tail.
  frontend_vn2_backspace(menu);
  EXPECT_EQ(page_as<Vn2NameEntry>(menu)->text, "Zo");
  frontend_vn2_begin_name_entry(menu, "");
  // The '!' is dropped and the twelve others fill the name exactly. Looping over a string literal
  // also sends its terminating null, which must add nothing.
  for (char32_t c : U"abc 9!xyzwvut") frontend_vn2_type_char(menu, c);
  EXPECT_EQ(page_as<Vn2NameEntry>(menu)->text, "ABC 9XYZWVUT");
  EXPECT_TRUE(menu.cues.empty());
  frontend_vn2_enter(menu);
  EXPECT_FALSE(menu.page);
  ASSERT_TRUE(menu.action);
  EXPECT_EQ(std::get<Vn2PlayerName>(*menu.action).name, "ABC 9XYZWVUT");
  EXPECT_EQ(menu.cues, Cues{kVn2ClickCue});
}

// The save page (mode 1) edits a label before it saves. Choosing a row starts the edit, the first
// Enter puts the text into the row, and the second confirms the slot. Until the panel has opened
// to 200, clicks on it do nothing and are silent.
TEST(AppFrontendVn2Menu, SaveSlotFlow) {
  FrontendVn2 menu;
  // The page opens with its body closed and grows frame by frame. No frame runs here, so the test
  // sets `open` itself to get past the slide.
  frontend_vn2_open_slot_page(menu, 1, eight_rows());
  // Sliding in: row 2 (78 + 10, 192 + 32) and OK (78 + 15, 332) are ignored.
  click(menu, 90, 226);
  click(menu, 95, 335);
  EXPECT_TRUE(menu.cues.empty());
  EXPECT_FALSE(page_as<Vn2SlotPage>(menu)->selected);
  std::get<Vn2SlotPage>(*menu.page).open = 200;
  click(menu, 90, 226);
  const Vn2SlotPage* page = page_as<Vn2SlotPage>(menu);
  // Rows are 16 high from y = 192, so y = 226 is 34 down and falls in row 34 / 16 = 2.
  EXPECT_EQ(page->selected, 2u);
  EXPECT_EQ(page->edit, "Old");
  frontend_vn2_backspace(menu);
  // Backspace leaves "Ol", 'X' and 'y' are added with their case kept, and the hyphen and the
  // literal's terminating null are refused, giving "OlXy".
  for (char32_t c : U"X-y") frontend_vn2_type_char(menu, c);
  frontend_vn2_enter(menu);
  EXPECT_EQ(page->rows[2].label, "OlXy");
  EXPECT_FALSE(page->edit);
  EXPECT_FALSE(menu.action);
  frontend_vn2_enter(menu);
  ASSERT_TRUE(menu.action);
  EXPECT_EQ(std::get<Vn2SaveSlot>(*menu.action).slot, 2u);
  EXPECT_FALSE(menu.page);
  // The row click and the two Enter presses make two cues between them; the typing and the
  // backspace add none.
  EXPECT_EQ(menu.cues, Cues(2, kVn2ClickCue));
  // An empty row starts an empty label.
  frontend_vn2_open_slot_page(menu, 1, eight_rows());
  std::get<Vn2SlotPage>(*menu.page).open = 200;
  click(menu, 90, 192 + 16 * 7 + 1);
  EXPECT_EQ(page_as<Vn2SlotPage>(menu)->selected, 7u);
  // The row shows "Empty", but that word is a placeholder and does not become the start of the new
  // label.
  EXPECT_EQ(page_as<Vn2SlotPage>(menu)->edit, "");
}

// The load page (mode 0) lets only occupied rows be chosen and has no edit step, so OK confirms at
// once.
TEST(AppFrontendVn2Menu, LoadSlotFlow) {
  FrontendVn2 menu;
  frontend_vn2_open_slot_page(menu, 0, eight_rows());
  std::get<Vn2SlotPage>(*menu.page).open = 200;
  // An empty row is ignored without a sound. In save mode the same kind of row can be chosen.
  click(menu, 460, 193);  // row 0, empty
  EXPECT_TRUE(menu.cues.empty());
  EXPECT_FALSE(page_as<Vn2SlotPage>(menu)->selected);
  click(menu, 448 + 15, 332);  // OK without a selection: a click, the page stays
  EXPECT_EQ(menu.cues, Cues{kVn2ClickCue});
  EXPECT_TRUE(page_as<Vn2SlotPage>(menu));
  click(menu, 460, 226);  // row 2
  EXPECT_EQ(page_as<Vn2SlotPage>(menu)->selected, 2u);
  EXPECT_FALSE(page_as<Vn2SlotPage>(menu)->edit);
  frontend_vn2_type_char(menu, U'a');  // nothing is edited in load mode
  click(menu, 448 + 15, 332);
  ASSERT_TRUE(menu.action);
  EXPECT_EQ(std::get<Vn2LoadSlot>(*menu.action).slot, 2u);
  // Cancel at (448 + 63, 330).
  frontend_vn2_open_slot_page(menu, 0, eight_rows());
  std::get<Vn2SlotPage>(*menu.page).open = 200;
  click(menu, 511, 330);
  EXPECT_FALSE(menu.page);
}

// With recent addresses the form opens in join mode with three fields: address, port and
// passphrase. Enter moves through them and submits from the last one, so pressing it repeatedly
// fills in the form from top to bottom.
TEST(AppFrontendVn2Menu, NetFormJoin) {
  FrontendVn2 menu;
  frontend_vn2_open_net_form(menu, {"host.example:4000", "10.0.0.2"}, "7777", "7000", "pw");
  // A reference into the open page. It is valid while the form is open, so nothing reads it after
  // the Enter that submits.
  const NetForm& form = page_as<Vn2NetForm>(menu)->form;
  EXPECT_EQ(form.address, "host.example");
  // The port of the first recent address goes before the remembered join port 7000.
  EXPECT_EQ(form.join_port, "4000");
  EXPECT_EQ(form.host_port, "7777");
  EXPECT_FALSE(form.host_mode);
  // Three steps lead from field 0 through 1 and 2 back to 0.
  for (int i = 0; i < 3; ++i) frontend_vn2_next_field(menu);
  EXPECT_EQ(form.focus, 0);
  // The second recent address has no port: the join port empties and the passphrase has the focus.
  click(menu, 226, 223);
  EXPECT_EQ(form.address, "10.0.0.2");
  EXPECT_EQ(form.join_port, "");
  EXPECT_EQ(form.focus, 2);
  frontend_vn2_next_field(menu);
  EXPECT_EQ(form.focus, 0);
  // Two presses move the focus from 0 to 2; with the focus on the last field, the third one below
  // submits.
  frontend_vn2_enter(menu);
  frontend_vn2_enter(menu);
  EXPECT_EQ(form.focus, 2);
  EXPECT_FALSE(menu.action);
  frontend_vn2_enter(menu);
  ASSERT_TRUE(menu.action);
  const Vn2Join& join = std::get<Vn2Join>(*menu.action);
  EXPECT_EQ(join.address, "10.0.0.2");
  // An empty port does not stop the join. It is passed on as it is, and only an empty address
  // holds the form back.
  EXPECT_EQ(join.port, "");
  EXPECT_EQ(join.passphrase, "pw");
  EXPECT_FALSE(menu.page);
  // An empty address keeps the page (the click still sounds).
  menu = {};
  frontend_vn2_open_net_form(menu, {"x"}, "1", "2", "");
  // The focus starts on the address, so one backspace empties "x".
  frontend_vn2_backspace(menu);
  click(menu, 226, 245);
  EXPECT_TRUE(page_as<Vn2NetForm>(menu));
  EXPECT_FALSE(menu.action);
  EXPECT_EQ(menu.cues, Cues{kVn2ClickCue});
  click(menu, 380, 243);  // Cancel
  EXPECT_FALSE(menu.page);
  EXPECT_EQ(menu.cues, Cues(2, kVn2ClickCue));
}

// Without recent addresses the form opens in host mode, which has two fields, port and passphrase.
// The join port keeps its remembered value because no recent address replaces it.
TEST(AppFrontendVn2Menu, NetFormHost) {
  FrontendVn2 menu;
  frontend_vn2_open_net_form(menu, {}, "7777", "7000", "pw");
  const NetForm& form = page_as<Vn2NetForm>(menu)->form;
  EXPECT_TRUE(form.host_mode);
  EXPECT_EQ(form.address, "");
  EXPECT_EQ(form.join_port, "7000");
  // In join mode this point is the third field. The layout depends on the mode, so the click must
  // do nothing here and make no sound.
  click(menu, 226, 189);  // field row 2: none in host mode
  click(menu, 226, 209);  // a recent row: none in host mode
  EXPECT_TRUE(menu.cues.empty());
  click(menu, 226, 174);
  EXPECT_EQ(form.focus, 1);
  click(menu, 331, 141);  // the join tab
  EXPECT_FALSE(form.host_mode);
  // Changing the tab sends the focus back to the first field; a focus of 2 would have no field in
  // host mode.
  EXPECT_EQ(form.focus, 0);
  click(menu, 251, 141);  // the host tab
  EXPECT_TRUE(form.host_mode);
  EXPECT_EQ(menu.cues, Cues(3, kVn2ClickCue));
  // Two steps come back to 0 because host mode has only two fields.
  frontend_vn2_next_field(menu);
  frontend_vn2_next_field(menu);
  EXPECT_EQ(form.focus, 0);
  frontend_vn2_enter(menu);
  frontend_vn2_enter(menu);
  ASSERT_TRUE(menu.action);
  EXPECT_EQ(std::get<Vn2Host>(*menu.action).port, "7777");
  EXPECT_EQ(std::get<Vn2Host>(*menu.action).passphrase, "pw");
}

// The connecting page takes no input: Escape, Enter, Cancel and clicks leave it open and silent.
// It closes through frontend_vn2_close_waiting, which leaves other pages alone, so a late result
// of the connection cannot close a panel the player has opened since.
TEST(AppFrontendVn2Menu, ConnectingAndMessage) {
  FrontendVn2 menu;
  frontend_vn2_open_connecting(menu);
  frontend_vn2_escape(menu);
  frontend_vn2_enter(menu);
  frontend_vn2_cancel(menu);
  click(menu, 440, 80);
  EXPECT_TRUE(page_as<Vn2Connecting>(menu));
  EXPECT_TRUE(menu.cues.empty());
  frontend_vn2_close_waiting(menu);
  EXPECT_FALSE(menu.page);
  frontend_vn2_escape(menu);
  frontend_vn2_close_waiting(menu);
  EXPECT_TRUE(page_as<Vn2QuitConfirm>(menu));
  // A message box of height 80: OK at (205, 202).
  frontend_vn2_open_message(menu, "no route");
  // One pixel left of the OK button: the box stays open and no cue is added, which is why a single
  // cue is expected at the end.
  click(menu, 204, 203);
  EXPECT_TRUE(page_as<Vn2Message>(menu));
  click(menu, 205, 202);
  EXPECT_FALSE(menu.page);
  EXPECT_EQ(menu.cues, Cues{kVn2ClickCue});
}

// Typing goes to the focused text of the open page, and each kind of text has its own characters
// and length: 12 for a name, 15 for a label, 40 for an address, 5 for a port and 24 for a
// passphrase. Refused characters leave the text as it was, and no typing makes a sound.
TEST(AppFrontendVn2Menu, TypedTextRules) {
  enum Field { name, slot_label, address, host_port, join_port, passphrase, quit, slot_no_edit, none };
  struct Case {
    Field field;
    std::string before;
    char32_t c;
    std::string after;
  };
  const std::vector<Case> cases = {
      {name, "", U'q', "Q"},           {name, "", U'Q', "Q"},          {name, "", U'7', "7"},
      {name, "", U' ', " "},           {name, "", U'!', ""},           {name, "", U'\u00e9', ""},
      {name, std::string(12, 'A'), U'B', std::string(12, 'A')},
      {slot_label, "", U'q', "q"},     {slot_label, "", U' ', " "},    {slot_label, "", U'-', ""},
      {slot_label, std::string(15, 'a'), U'b', std::string(15, 'a')},
      {address, "", U'[', "["},        {address, "", U']', "]"},       {address, "", U':', ":"},
      {address, "", U'.', "."},        {address, "", U'-', "-"},       {address, "", U' ', ""},
      {address, "", U'_', ""},         {address, std::string(40, 'a'), U'b', std::string(40, 'a')},
      {host_port, "", U'5', "5"},      {host_port, "", U'a', ""},      {host_port, "12345", U'6', "12345"},
      {join_port, "1234", U'5', "12345"}, {join_port, "12345", U'6', "12345"},
      {passphrase, "", U'?', "?"},     {passphrase, "", U'_', "_"},    {passphrase, "", U'!', "!"},
      {passphrase, "", U':', ""},      {passphrase, "", U' ', ""},
      {passphrase, std::string(24, 'p'), U'q', std::string(24, 'p')},
      {quit, "", U'a', ""},            {slot_no_edit, "", U'a', ""},   {none, "", U'a', ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.field) + " " + c.before + " " + std::to_string(static_cast<uint32_t>(c.c)));
    FrontendVn2 menu;
    // Reads the text after typing. The default serves the cases without a text field, where the
    // expected result is also empty.
    std::function<std::string()> read = [] { return std::string(); };
    switch (c.field) {
      case name:
        frontend_vn2_begin_name_entry(menu, c.before);
        read = [&] { return page_as<Vn2NameEntry>(menu)->text; };
        break;
      case slot_label:
      case slot_no_edit: {
        frontend_vn2_open_slot_page(menu, 1, eight_rows());
        // The edit is set directly, with no row chosen and the panel still closed: typing depends
        // on `edit` alone. The slot_no_edit case leaves it unset, so the character has nowhere to
        // go.
        if (c.field == slot_label) std::get<Vn2SlotPage>(*menu.page).edit = c.before;
        read = [&] { return page_as<Vn2SlotPage>(menu)->edit.value_or(""); };
        break;
      }
      case address:
      case host_port:
      case join_port:
      case passphrase: {
        // The form chooses its mode from the recent addresses: an empty list gives host mode, one
        // entry gives join mode. Field 0 is the host port in the first and the address in the
        // second.
        const bool host = c.field == host_port;
        frontend_vn2_open_net_form(menu, host ? std::vector<std::string>{} : std::vector<std::string>{"a"}, "", "", "");
        NetForm& form = std::get<Vn2NetForm>(*menu.page).form;
        form.focus = c.field == join_port ? 1 : c.field == passphrase ? 2 : 0;
        (c.field == address ? form.address : host ? form.host_port : c.field == join_port ? form.join_port
                                                                                           : form.passphrase) = c.before;
        // `host` is captured by value because it belongs to this block, which has ended by the
        // time `read` is called. The menu and the case outlive the call and can stay references.
        read = [&, host] {
          const NetForm& f = page_as<Vn2NetForm>(menu)->form;
          return c.field == address ? f.address : host ? f.host_port : c.field == join_port ? f.join_port : f.passphrase;
        };
        break;
      }
      case quit: frontend_vn2_escape(menu); break;
      case none: break;
    }
    frontend_vn2_type_char(menu, c.c);
    EXPECT_EQ(read(), c.after);
    EXPECT_TRUE(menu.cues.empty());
  }
}

// The text is split at its last colon, and only if digits and nothing else follow. "a:b:99" gives
// "a:b" and "99", while "[::1]" stays whole because "1]" is not a number. When there is no split,
// the whole text is the host, with a trailing colon kept, and the port is empty.
TEST(AppFrontendVn2Menu, SplitHostPort) {
  const std::vector<std::array<std::string, 3>> cases = {
      {"host:123", "host", "123"},   {"a:b:99", "a:b", "99"},  {"[::1]:7777", "[::1]", "7777"},
      {"host:", "host:", ""},        {"host:12a", "host:12a", ""}, {"host", "host", ""},
      {"", "", ""},                  {":80", "", "80"},        {"[::1]", "[::1]", ""},
  };
  for (const auto& [text, host, port] : cases) EXPECT_EQ(split_host_port(text), std::pair(host, port)) << text;
}

// --- Drawing -------------------------------------------------------------------------------------------------

// Whether a quad draws sprite `id` at frame point (x, y) in a 640 x 480 window.
bool draws_sprite(const std::vector<ruv::render::UiQuad>& quads, const FrontendVn2& menu, size_t id, float x, float y) {
  const SpriteRect& r = menu.sprites.at(id);
  for (const auto& q : quads)
    if (q.uv == std::array<float, 4>{r.x, r.y, r.width, r.height} && q.rect[0] == x && q.rect[1] == y) return true;
  return false;
}

TEST(AppFrontendVn2Draw, BareMenuAnimationsHoverAndPointer) {
  FrontendVn2 menu = loaded_menu();
  struct Case {
    float clock;
    std::array<size_t, 4> frames;
  };
  // floor(25 t): 0 at t <= 0, 12 at t = 0.5; each animation shows first + n mod its length.
  for (const Case& c : {Case{0, {1, 9, 17, 26}}, Case{-3, {1, 9, 17, 26}}, Case{0.5f, {5, 13, 20, 29}}}) {
    SCOPED_TRACE(c.clock);
    menu.clock = c.clock;
    const auto quads = frontend_vn2_draw(menu, 640, 480, 215, 170);  // over button 3
    // The background, four animations, sprite 66, the lit button 3 and the pointer make eight.
    // Away from a button there is one less.
    ASSERT_EQ(quads.size(), 8u);
    EXPECT_EQ(quads[0].rect, (std::array<float, 4>{0, 0, 640, 480}));
    EXPECT_TRUE(draws_sprite(quads, menu, c.frames[0], 17, 159));
    EXPECT_TRUE(draws_sprite(quads, menu, c.frames[1], 531, 156));
    EXPECT_TRUE(draws_sprite(quads, menu, c.frames[2], 154, 308));
    EXPECT_TRUE(draws_sprite(quads, menu, c.frames[3], 482, 308));
    EXPECT_TRUE(draws_sprite(quads, menu, 66, 185, 232));
    EXPECT_TRUE(draws_sprite(quads, menu, 54, 200, 157));
    EXPECT_TRUE(draws_sprite(quads, menu, 39, 215, 170));
  }
  // Connecting animates the pointer: 40 + n mod 10.
  menu.clock = 0.5f;
  frontend_vn2_open_connecting(menu);
  const auto quads = frontend_vn2_draw(menu, 640, 480, 5, 6);
  // The pointer's frame is 40 + 12 mod 10 = 42, in place of the still sprite 39.
  EXPECT_TRUE(draws_sprite(quads, menu, 42, 5, 6));
  EXPECT_FALSE(draws_sprite(quads, menu, 39, 5, 6));
}

// Most checks compare quad counts. The animations add one quad each at any clock, so a change in
// the count comes from the page or the cursor.
TEST(AppFrontendVn2Draw, PagesAndCursor) {
  FrontendVn2 menu = loaded_menu();
  const auto count = [&](float clock) {
    menu.clock = clock;
    return frontend_vn2_draw(menu, 640, 480, 0, 0).size();
  };
  // Name entry: the cursor "_" shows while floor(4 t) is even.
  frontend_vn2_begin_name_entry(menu, "AB");
  // floor(4 t) is 0 at t = 0, 1 at 0.3 and 2 at 0.5, so the middle clock is the one without a
  // cursor and serves as the base.
  EXPECT_EQ(count(0), count(0.3f) + 1);
  EXPECT_EQ(count(0.5f), count(0.3f) + 1);
  // The slot page: the title once the body is taller than 17, the rows and buttons once open.
  frontend_vn2_open_slot_page(menu, 0, eight_rows());
  const size_t closed = count(0.3f);
  // 18 is the first whole height above 17, and the rows and buttons are not drawn yet, so the
  // difference is exactly the body and the title.
  std::get<Vn2SlotPage>(*menu.page).open = 18;
  EXPECT_EQ(count(0.3f), closed + 3 + 4);  // the body's three quads and "T421"
  std::get<Vn2SlotPage>(*menu.page).open = 200;
  const auto open = frontend_vn2_draw(menu, 640, 480, 0, 0);
  EXPECT_TRUE(draws_sprite(open, menu, 70, 448 + 15, 332));
  EXPECT_TRUE(draws_sprite(open, menu, 68, 448 + 63, 330));
  // The network form: OK and Cancel lit under the pointer.
  frontend_vn2_open_net_form(menu, {"a:1"}, "", "", "");
  EXPECT_TRUE(draws_sprite(frontend_vn2_draw(menu, 640, 480, 230, 250), menu, 71, 225, 244));
  EXPECT_TRUE(draws_sprite(frontend_vn2_draw(menu, 640, 480, 380, 250), menu, 69, 379, 242));
  // A message: the OK at (205, 150 + 80 - 28).
  frontend_vn2_open_message(menu, "hello there");
  EXPECT_TRUE(draws_sprite(frontend_vn2_draw(menu, 640, 480, 0, 0), menu, 70, 205, 202));
}

// --- The front-end frame ---------------------------------------------------------------------------------------

struct FrameWorld {
  // Members are built in this order. The art is written and loaded through a relative path, so the
  // working folder has to come before the App, and the log before the App whose ports write to it.
  test::TempWorkDir dir{"vn2-frame"};
  test::PortLog log;
  App app;
  EventLoop loop;
  explicit FrameWorld(const test::TestAppParts& parts = {}, bool art = true) : app(test::test_app(log, parts)) {
    if (art) test::write_menu_art("baked/assets/vn2-ui", test::vn2_menu_art());
    app.screen = Screen::main_menu;
  }
  // One frame's output lines and port calls.
  struct Seen {
    std::string out, err;
    std::vector<std::string> calls;
  };
  // Returns one frame's effects alone: the log is cleared first and both streams are captured
  // around the call. Each capture has to be fetched before the next one starts, so a test must not
  // call this inside a capture of its own.
  Seen frame(float dt = 0.02f) {
    log.calls.clear();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    frontend_vn2_frame(app, dt, loop);
    Seen seen;
    seen.out = testing::internal::GetCapturedStdout();
    seen.err = testing::internal::GetCapturedStderr();
    seen.calls = log.calls;
    return seen;
  }
  // Usable only in a world built with a renderer; without one there is nothing to refer to.
  test::FakeRenderer& renderer() { return static_cast<test::FakeRenderer&>(*app.renderer); }
};

// The first frame loads the art, releases the pointer, starts the music and uploads the atlas, in
// that order. Later frames must do none of it again, so the second frame's list of calls is empty.
TEST(AppFrontendVn2Frame, LoadsOnceAndUploadsItsAtlasOnce) {
  FrameWorld w;
  w.app.campaign.emplace();
  w.app.campaign->game = GameId::vn2;
  w.app.campaign->record = new_campaign_record(GameId::vn2);
  const FrameWorld::Seen first = w.frame();
  ASSERT_TRUE(w.app.frontend_vn2);
  const std::string upload = "set_ui_atlas 640x" + std::to_string(w.app.frontend_vn2->atlas_height) + " " +
                             std::to_string(w.app.frontend_vn2->atlas.size());
  EXPECT_EQ(first.calls, (std::vector<std::string>{"release_pointer", "play_music vn2-menu loop", upload}));
  // Records whose atlas the renderer holds. Screens share one atlas slot, and this value is what
  // tells a later frame that no new upload is needed.
  EXPECT_EQ(w.app.uploaded_atlas, kAtlasFrontendVn2);
  EXPECT_EQ(w.frame().calls, std::vector<std::string>{});
  const auto& quads = w.renderer().ui_quads;
  // A black quad over the whole window comes first, to fill the margins around the picture,
  // followed by the menu's seven.
  ASSERT_EQ(quads.size(), 1 + 7u);  // no button under the pointer
  EXPECT_EQ(quads[0].rect, (std::array<float, 4>{0, 0, 640, 480}));
  EXPECT_EQ(quads[0].tint, (std::array<float, 4>{0, 0, 0, 1}));
  EXPECT_EQ(quads[0].uv, (std::array<float, 4>{}));
  // Two frames of 0.02 s: the frame that loads the art moves the clock too.
  EXPECT_NEAR(w.app.frontend_vn2->clock, 0.04f, 1e-6f);
}

// A failed load is not fatal. The reason goes to standard error as a note, no half-loaded menu
// stays in the App, and the game goes on to the world map.
TEST(AppFrontendVn2Frame, MissingArtOpensTheWorldMap) {
  FrameWorld w({}, false);
  w.app.world_map.emplace();  // loaded already: the map's own art is not in this tree
  const FrameWorld::Seen seen = w.frame();
  EXPECT_EQ(seen.err,
            "note: main menu unavailable: baked/assets/vn2-ui/menu-bg.bin: No such file or directory (rebake — epoch "
            "18 adds it) — opening the world map\n");
  EXPECT_FALSE(w.app.frontend_vn2);
  EXPECT_EQ(w.app.screen, Screen::world_map);
}

// The frame plays the waiting cues in order and then empties the list. With sound switched off the
// list is emptied all the same, so old cues do not all play when sound comes back.
TEST(AppFrontendVn2Frame, CuesSlideInAndHeadless) {
  for (const bool sound : {true, false}) {
    FrameWorld w;
    w.app.config.audio.sound = sound;
    // Loads the menu first, so the loading calls are not in the list compared below.
    w.frame();
    w.app.frontend_vn2->cues = {14, 3};
    frontend_vn2_open_slot_page(*w.app.frontend_vn2, 1, eight_rows());
    const FrameWorld::Seen seen = w.frame(0.1f);
    const std::vector<std::string> played = {"own_sound 14", "own_sound 3"};
    EXPECT_EQ(seen.calls, sound ? played : std::vector<std::string>());
    EXPECT_TRUE(w.app.frontend_vn2->cues.empty());
    // The panel opens at 1120 pixels a second: 0.1 s gives 112, and the next step would give 224
    // but stops at 200. The exact comparison below matters because the page takes clicks only when
    // it is fully open.
    EXPECT_NEAR(std::get<Vn2SlotPage>(*w.app.frontend_vn2->page).open, 112, 1e-3);
    w.frame(0.1f);
    EXPECT_EQ(std::get<Vn2SlotPage>(*w.app.frontend_vn2->page).open, 200);
  }
  // No window: laid out for 1280 x 960; no renderer: nothing uploaded, the action still runs.
  FrameWorld w({.renderer = false, .window = false});
  w.frame();
  w.app.frontend_vn2->action = Vn2Quit{};
  w.frame();
  EXPECT_TRUE(w.loop.exit_requested);
  EXPECT_EQ(w.app.uploaded_atlas, kAtlasNone);
  FrameWorld big({.window = false});
  big.frame();
  // 1280 x 960 is exactly twice the frame, so there are no margins and the black quad and the
  // background have the same rectangle.
  EXPECT_EQ(big.renderer().ui_quads.at(0).rect, (std::array<float, 4>{0, 0, 1280, 960}));
  EXPECT_EQ(big.renderer().ui_quads.at(1).rect, (std::array<float, 4>{0, 0, 1280, 960}));
}

// The menu only records what was chosen; the frame carries it out once and clears it. Each case
// sets the action directly, without clicks, and then checks the output, the screen and the
// campaign.
TEST(AppFrontendVn2Frame, CarriesOutActions) {
  struct Case {
    const char* name;
    std::optional<GameId> campaign;
    FrontendVn2Action action;
    std::string out;  // the start of standard output
    Screen screen;
    std::string player;              // the campaign's player name afterwards
    std::optional<uint64_t> slot;    // the campaign's slot afterwards
  };
  // A name is taken only by a second-game campaign and otherwise dropped without output. Slots
  // count from 0 inside and from 1 in the text, so slot 3 prints as "slot 4". Loading a slot with
  // no save in it starts a new game there and opens the map.
  const std::vector<Case> cases = {
      {"world map", GameId::vn2, Vn2WorldMap{}, "", Screen::world_map, "Wanderer", std::nullopt},
      {"name, second game", GameId::vn2, Vn2PlayerName{"MERLIN"}, "player name: MERLIN\n", Screen::main_menu, "MERLIN",
       std::nullopt},
      {"name, first game", GameId::vn1, Vn2PlayerName{"MERLIN"}, "", Screen::main_menu, "Wanderer", std::nullopt},
      {"name, no campaign", std::nullopt, Vn2PlayerName{"MERLIN"}, "", Screen::main_menu, "", std::nullopt},
      {"save", GameId::vn2, Vn2SaveSlot{5}, "campaign saved: ", Screen::main_menu, "Wanderer", 5},
      {"load without play", GameId::vn2, Vn2LoadSlot{3}, "campaign vn2: new game (slot 4)\n", Screen::world_map,
       "Wanderer", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FrameWorld w;
    if (c.campaign) {
      w.app.campaign.emplace();
      w.app.campaign->game = *c.campaign;
      w.app.campaign->record = new_campaign_record(*c.campaign);
    }
    w.app.world_map.emplace();  // loaded already: the map's own art is not in this tree
    // The menu exists only after a first frame, so the action cannot be set before it.
    w.frame();
    w.app.frontend_vn2->action = c.action;
    const FrameWorld::Seen seen = w.frame();
    EXPECT_TRUE(seen.out.starts_with(c.out)) << seen.out;
    // Each text starts with an empty string, so the prefix check above proves nothing for these
    // cases and the output must be compared as a whole.
    if (c.out.empty()) {
      EXPECT_EQ(seen.out, "");
    }
    EXPECT_EQ(seen.err, "");
    EXPECT_EQ(w.app.screen, c.screen);
    // The action must be gone, or the next frame would carry it out again.
    EXPECT_FALSE(w.app.frontend_vn2->action);
    EXPECT_EQ(w.app.campaign ? campaign_player_name(*w.app.campaign) : std::string(), c.player);
    if (w.app.campaign) {
      EXPECT_EQ(w.app.campaign->slot, c.slot);
    }
  }
}

// --- Routing of the window's events ------------------------------------------------------------------------------

TEST(AppFrontendVn2Route, WindowEventsReachTheMenu) {
  FrameWorld w;
  w.frame();
  const auto event = [&](ruv::render::WindowEvent e) { app_window_event(w.app, w.loop, e); };
  // Sends the press alone, with no release after it. The text is separate from the logical key, as
  // typed characters are taken from the text.
  const auto key = [&](ruv::render::LogicalKey logical, std::string text = "") {
    ruv::render::KeyInput k;
    k.logical = logical;
    k.text = std::move(text);
    k.pressed = true;
    event(k);
  };
  using ruv::render::LogicalKey;
  // Stays valid because the App keeps this menu for the whole test.
  FrontendVn2& menu = *w.app.frontend_vn2;
  key(LogicalKey::escape);
  EXPECT_TRUE(page_as<Vn2QuitConfirm>(menu));
  key(LogicalKey::escape);
  EXPECT_FALSE(menu.page);
  // Escape was used up by the quit panel and must not also end the program.
  EXPECT_FALSE(w.loop.exit_requested);
  // Button 1 (name) in the 640 x 480 window: the page opens with the campaign's name.
  w.app.campaign.emplace();
  w.app.campaign->game = GameId::vn2;
  w.app.campaign->record = new_campaign_record(GameId::vn2);
  // A mouse press carries no position, so the click lands at the last place the cursor moved to.
  event(ruv::render::CursorMoved{300, 100});
  event(ruv::render::MouseInput{true, ruv::render::MouseButton::left});
  ASSERT_TRUE(page_as<Vn2NameEntry>(menu));
  EXPECT_EQ(page_as<Vn2NameEntry>(menu)->text, "Wanderer");
  key(LogicalKey::backspace);
  key(LogicalKey::space, " ");
  // One key event can bring several characters. Both are typed and turned to upper case, so
  // "Wandere" and a space become "Wandere AB".
  key(LogicalKey::character, "ab");
  EXPECT_EQ(page_as<Vn2NameEntry>(menu)->text, "Wandere AB");
  key(LogicalKey::enter);
  EXPECT_TRUE(std::holds_alternative<Vn2PlayerName>(*menu.action));
  // Save (button 3): eight rows of the second game's slots, all empty here.
  event(ruv::render::CursorMoved{210, 200});
  event(ruv::render::MouseInput{true, ruv::render::MouseButton::left});
  const Vn2SlotPage* page = page_as<Vn2SlotPage>(menu);
  ASSERT_TRUE(page);
  // Mode 1 is the save page and 0 the load page.
  EXPECT_EQ(page->mode, 1);
  ASSERT_EQ(page->rows.size(), 8u);
  EXPECT_EQ(page->rows[7].label, "Empty");
  EXPECT_FALSE(page->rows[7].occupied);
  // Tab moves the network form's focus.
  frontend_vn2_open_net_form(menu, {}, "1", "2", "");
  key(LogicalKey::tab);
  EXPECT_EQ(page_as<Vn2NetForm>(menu)->form.focus, 1);
  // A first-game campaign's menu is not this one's.
  w.app.campaign->game = GameId::vn1;
  // The menu is still loaded and the screen has not changed; the campaign's game alone decides
  // that input goes elsewhere.
  EXPECT_FALSE(frontend_vn2_takes_input(w.app));
}

}  // namespace

}  // namespace frontend_vn2_test
