// The second game's lobby: the art loader's refusals and its packed atlas (sheets, portraits,
// member-panel masks), the portrait fade, the passphrase entry and the prompt keys, then the drawn
// frame (letterbox, member colours, names, rules panel, prompts, status line) and the pointer's
// hotspots, kicks, capacity and rules clicks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "app/screens/lobby_vn2.hpp"
#include "formats/bundle_records.hpp"
#include "formats/json.hpp"
#include "support/bundle_dir.hpp"
#include "support/menu_art_vn2.hpp"
#include "support/world_map_art.hpp"
#include "support/work_dir.hpp"

namespace lobby_vn2_test {

namespace {

using namespace ruv::app;
using ruv::Result;
namespace fs = std::filesystem;
namespace test = ruv::test;
using Bytes = std::vector<uint8_t>;
using Quads = std::vector<ruv::render::UiQuad>;
using Kind = LobbyActionKind;

// The bytes are the characters alone, with no terminating zero, so a written file ends where its
// text ends.
Bytes text_bytes(const std::string& text) { return {text.begin(), text.end()}; }

// Reads the index back from the fixture's own JSON, so a test can change one number or compute an
// expected rectangle without repeating the fixture's layout. The view borrows the bytes held in
// `files`, which stay put while the parser runs.
ruv::formats::SpriteIndex art_index(const test::MenuArtFiles& files, const std::string& name) {
  const Bytes& json = files.at(name + ".json");
  return ruv::formats::parse_sprite_index(std::string_view(reinterpret_cast<const char*>(json.data()), json.size()))
      .value();
}

// Replaces the JSON alone. A caller that changes the atlas size must also fit the matching .bin to
// it, or the loader may stop at the length before it reaches what the case is about.
void set_index(test::MenuArtFiles& files, const std::string& name, const ruv::formats::SpriteIndex& index) {
  files[name + ".json"] = text_bytes(test::sprite_index_json(index));
}

// The portrait list with one change to entry `k`.
void change_portrait(test::MenuArtFiles& files, size_t k, const std::string& key, uint64_t value) {
  // The list is parsed, edited and written out again, so the other entries and the other keys of
  // entry `k` keep their values.
  const Bytes& json = files.at("lobby-portraits.json");
  ruv::formats::JsonValue list =
      ruv::formats::parse_json_value(std::string_view(reinterpret_cast<const char*>(json.data()), json.size())).value();
  list.at(k)[key] = ruv::formats::JsonValue(value);
  files["lobby-portraits.json"] = text_bytes(ruv::formats::serialize_free_json(list));
}

// The folder is emptied first because the refusal cases share one: a file that this case erased
// would otherwise still lie there from the case before and the load would find it. remove_all
// accepts a folder that does not exist yet, as on the first call.
Result<LobbyVn2> load_art(const test::MenuArtFiles& files, const fs::path& folder) {
  fs::remove_all(folder);
  test::write_menu_art(folder, files);
  return load_lobby_vn2(folder);
}

// ASSERT macros return void and can't be used in a function with a result, so a failed load is
// recorded with ADD_FAILURE and an empty lobby is handed back. The temporary folder object ends
// with this function; the tests work on the atlas held in memory.
LobbyVn2 loaded_lobby() {
  const test::TempFolder dir("vn2-lobby");
  Result<LobbyVn2> lobby = load_art(test::vn2_lobby_art(), dir.dir / "vn2-ui");
  if (!lobby) ADD_FAILURE() << lobby.error().message;
  return lobby ? std::move(*lobby) : LobbyVn2{};
}

// `wizard` is the member's slot counted from 0, not a colour. An empty name makes the lobby fall
// back to the slot's default name.
ruv::app::net::Member member(uint32_t id, uint8_t wizard, bool agreed, std::string name = "") {
  ruv::app::net::Member m;
  m.id = id;
  m.wizard = wizard;
  m.agreed = agreed;
  m.name = std::move(name);
  return m;
}

// Admin 1 on slot 0 ("Ann") with member 2 on slot 1 ("Bob", not agreed); seen by `you`.
ruv::app::net::LobbyView two_view(uint32_t you) {
  // `open` keeps its default here. Cases that need a smaller level set it as a bit mask of slots:
  // 0b01 leaves slot 0 alone, which puts Bob on slot 1 outside the level.
  ruv::app::net::LobbyView view;
  view.you = you;
  view.admin = 1;
  view.capacity = 4;
  view.members = {member(1, 0, true, "Ann"), member(2, 1, false, "Bob")};
  return view;
}

// Texels are four bytes each in rows of atlas_width, so (5, 1) in a 1024-wide atlas starts at byte
// (1024 + 5) * 4 = 4116. Coordinates are floats because the sprite rectangles are; the fraction is
// dropped.
std::array<uint8_t, 4> texel(const LobbyVn2& lobby, float x, float y) {
  const size_t at = (static_cast<size_t>(y) * lobby.atlas_width + static_cast<size_t>(x)) * 4;
  return {lobby.atlas_pixels[at], lobby.atlas_pixels[at + 1], lobby.atlas_pixels[at + 2], lobby.atlas_pixels[at + 3]};
}

// Palette components run to 63 and are scaled by 4, so 63 becomes 252 and not 255. A component of
// 64 or more would wrap in the cast to a byte.
std::array<uint8_t, 4> opaque(const Bytes& palette, size_t entry) {
  return {static_cast<uint8_t>(palette[3 * entry] * 4), static_cast<uint8_t>(palette[3 * entry + 1] * 4),
          static_cast<uint8_t>(palette[3 * entry + 2] * 4), 255};
}

// The frame point of a window point in a 640 x 480 window is the point itself.
constexpr float kW = 640, kH = 480;

// Exact float comparison works because the expected corners are whole numbers at scale 1. The
// first match in drawing order is returned, and the pointer refers into `quads`, so the list must
// outlive it unchanged.
const ruv::render::UiQuad* quad_at(const Quads& quads, float x, float y) {
  for (const auto& quad : quads)
    if (quad.rect[0] == x && quad.rect[1] == y) return &quad;
  return nullptr;
}

// --- Loading ----------------------------------------------------------------------------------------------------

struct LoadCase {
  const char* name;
  // Gets a fresh copy of the complete art set, so each case breaks that set in its own way alone.
  std::function<void(test::MenuArtFiles&)> change;
  std::string error;  // "{folder}" stands for the art folder; a trailing '*' matches any rest; empty: loads
};

TEST(AppLobbyVn2Load, RefusalsNameTheFile) {
  const test::TempFolder dir("vn2-lobby-load");
  const fs::path folder = dir.dir / "vn2-ui";
  const std::string missing = ": No such file or directory (rebake — epoch 28 adds it)";
  // The sheet's bytes are resized together with its width, so the file is as long as its index
  // asks and the width is what gets refused: 1025 is one texel more than the atlas holds.
  const auto widen = [](auto& f) {
    auto index = art_index(f, "lobby-sprites");
    index.atlas_width = 1025;
    f["lobby-sprites.bin"].resize(size_t{1025} * index.atlas_height);
    set_index(f, "lobby-sprites", index);
  };
  // The numbers sit just past a limit. Portrait 7 is 17 x 12, so an offset of size - 204 + 1 makes
  // it end one byte beyond the pictures. A palette takes 768 bytes, so 1000 bytes hold the first
  // portrait's and not the second's. The last two cases, with an empty error, must load although
  // the list holds no usable entries.
  const std::vector<LoadCase> cases = {
      {"no background", [](auto& f) { f.erase("lobby-bg.bin"); }, "{folder}/lobby-bg.bin" + missing},
      {"no portrait palettes", [](auto& f) { f.erase("lobby-portrait-pals.bin"); },
       "{folder}/lobby-portrait-pals.bin" + missing},
      {"background a byte short", [](auto& f) { f["lobby-bg.bin"].pop_back(); },
       "lobby-bg.bin / lobby-pal.bin: wrong size"},
      {"palette a byte short", [](auto& f) { f["lobby-pal.bin"].pop_back(); },
       "lobby-bg.bin / lobby-pal.bin: wrong size"},
      {"menu palette short", [](auto& f) { f["menu-pal.bin"].resize(767); }, "menu-pal.bin: wrong size"},
      {"menu palette missing after the menu sheet",
       [](auto& f) {
         // With both files gone the error must name the palette, which pins that it is looked for
         // before the menu sheet's index.
         f.erase("menu-pal.bin");
         f.erase("menu-sprites.json");
       },
       "{folder}/menu-pal.bin" + missing},
      {"sprite index cut", [](auto& f) { f["lobby-sprites.json"] = text_bytes("{\"atlas_width\": "); },
       "lobby-sprites.json: *"},
      {"sheet wider than the atlas", widen, "lobby-sprites.bin: wider than 1024"},
      {"font a byte short", [](auto& f) { f["font.bin"].pop_back(); }, "font.bin: shorter than its index"},
      {"portrait list not JSON", [](auto& f) { f["lobby-portraits.json"] = text_bytes("[{"); },
       "lobby-portraits.json: *"},
      {"portrait past the pictures",
       [](auto& f) { change_portrait(f, 7, "offset", f["lobby-portraits.bin"].size() - 17 * 12 + 1); },
       "lobby-portraits.bin: short"},
      {"portrait rows overflowing 64 bits",
       [](auto& f) {
         // 1024 * 2^60 is 2^70, which wraps to 0 in 64 bits. A plain product would ask for no
         // bytes and pass the length check, so this case fails if the check multiplies without
         // guarding. The width of 1024 is still allowed.
         change_portrait(f, 1, "w", 1024);
         change_portrait(f, 1, "h", uint64_t{1} << 60);
       },
       "lobby-portraits.bin: short"},
      {"second portrait with 1000 bytes of palettes", [](auto& f) { f["lobby-portrait-pals.bin"].resize(1000); },
       "lobby-portrait-pals.bin: short"},
      {"portrait wider than the atlas", [](auto& f) { change_portrait(f, 2, "w", 1025); },
       "lobby-portraits.json: portrait 2 wider than 1024"},
      {"an empty portrait taller than the atlas",
       [](auto& f) {
         // Zero width means zero bytes, so the portrait passes the length check whatever its
         // height. The row limit has to catch it, and the height of 10^12 does not fit in 32 bits,
         // so the message also shows that it was not truncated.
         change_portrait(f, 0, "w", 0);
         change_portrait(f, 0, "h", 1'000'000'000'000);
       },
       "lobby art: 1000000000000 atlas rows, more than 8192"},
      {"sheets that pack past 8192 rows",
       [](auto& f) {
         // One column of 8190 rows with exactly 8190 bytes is within the limit by itself. The
         // refusal must come from the total after packing with the other images, and that total is
         // left to the '*'.
         auto index = art_index(f, "font");
         index.atlas_width = 1;
         index.atlas_height = 8190;
         f["font.bin"] = Bytes(8190, 1);
         set_index(f, "font", index);
       },
       "lobby art: * atlas rows, more than 8192"},
      {"portrait entries without their numbers", [](auto& f) { f["lobby-portraits.json"] = text_bytes("[{}, 5]"); }, ""},
      {"portrait list not an array", [](auto& f) { f["lobby-portraits.json"] = text_bytes("{}"); }, ""},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.name);
    test::MenuArtFiles files = test::vn2_lobby_art();
    c.change(files);
    const Result<LobbyVn2> lobby = load_art(files, folder);
    // The error text is streamed on failure alone, so reading lobby.error() here does not touch a
    // lobby that loaded.
    if (c.error.empty()) {
      EXPECT_TRUE(lobby.ok()) << lobby.error().message;
      continue;
    }
    // An ASSERT, because the lines below read the error, which a successful result does not have.
    ASSERT_FALSE(lobby.ok());
    std::string want = c.error;
    // 8 is the length of "{folder}". The real path is known only at run time, since the folder is
    // temporary.
    if (const size_t at = want.find("{folder}"); at != std::string::npos) want.replace(at, 8, folder.string());
    // The star may stand at the end or inside the text. The message must begin with what precedes
    // it and end with what follows; for a trailing star the second part is empty and matches
    // anything.
    if (const size_t star = want.find('*'); star != std::string::npos) {
      EXPECT_TRUE(lobby.error().message.starts_with(want.substr(0, star))) << lobby.error().message;
      EXPECT_TRUE(lobby.error().message.ends_with(want.substr(star + 1))) << lobby.error().message;
    } else {
      EXPECT_EQ(lobby.error().message, want);
    }
  }
}

TEST(AppLobbyVn2Load, EightHalfWidthImagesPackInFourShelves) {
  const std::vector<std::array<uint32_t, 2>> eight(8, {512, 100});
  // Images are placed in the order given, left to right, and a new shelf starts when the next one
  // would pass 1024. Two images of 512 fill a shelf exactly, so eight take four shelves of 100
  // rows.
  const LobbyAtlasPacking packed = pack_lobby_atlas(eight);
  const std::vector<std::array<uint32_t, 2>> want = {{0, 0},   {512, 0},   {0, 100}, {512, 100},
                                                     {0, 200}, {512, 200}, {0, 300}, {512, 300}};
  EXPECT_EQ(packed.positions, want);
  EXPECT_EQ(packed.height, 400u);
  // A shelf is as tall as its tallest image; an image ending exactly at 1024 stays on its shelf.
  const std::vector<std::array<uint32_t, 2>> mixed = {{600, 10}, {500, 30}, {524, 5}, {1, 7}, {0, 0}};
  // 600 + 500 passes 1024, so the second image opens a shelf at y 10. 500 + 524 is exactly 1024
  // and stays there. The next one, 1 wide, no longer fits and goes to y 10 + 30 = 40. The empty
  // image takes no room but still gets a position, so results stay in step with the input. The
  // height is 40 + 7 = 47.
  const LobbyAtlasPacking shelves = pack_lobby_atlas(mixed);
  const std::vector<std::array<uint32_t, 2>> want_mixed = {{0, 0}, {0, 10}, {500, 10}, {0, 40}, {1, 40}};
  EXPECT_EQ(shelves.positions, want_mixed);
  EXPECT_EQ(shelves.height, 47u);
}

TEST(AppLobbyVn2Load, AtlasHoldsEveryImageWhereItsRectangleSays) {
  const test::MenuArtFiles files = test::vn2_lobby_art();
  const LobbyVn2 lobby = loaded_lobby();
  ASSERT_EQ(lobby.atlas_width, 1024u);
  // The texel checks below index into this buffer without a bounds check, so a wrong size has to
  // end the test here.
  ASSERT_EQ(lobby.atlas_pixels.size(), size_t{1024} * lobby.atlas_height * 4);
  const Bytes& bg = files.at("lobby-bg.bin");
  const Bytes& lobby_pal = files.at("lobby-pal.bin");
  const Bytes& menu_pal = files.at("menu-pal.bin");
  // The background at (0, 0), index 0 opaque.
  EXPECT_EQ(texel(lobby, 0, 0), opaque(lobby_pal, 0));
  // Index 645 is row 1, column 5 of the 640-wide background. It is compared at the same point of
  // the 1024-wide atlas, which shows that rows are copied with the atlas's stride.
  EXPECT_EQ(texel(lobby, 5, 1), opaque(lobby_pal, bg[645]));

  // The sheets and the images after them follow the packing of their sizes.
  std::vector<std::array<uint32_t, 2>> sizes = {{640, 480}};
  // The order is part of the contract: background, three sheets, portraits, then masks. Shelf
  // packing depends on order, so a loader that packs in another one would give different
  // rectangles. It also fixes the indices used below: 1 is the lobby sheet and 4 is portrait 0.
  for (const char* sheet : {"lobby-sprites", "menu-sprites", "font"}) {
    const auto index = art_index(files, sheet);
    sizes.push_back({index.atlas_width, index.atlas_height});
  }
  for (uint32_t k = 0; k < test::kVn2LobbyPortraits; ++k) sizes.push_back({10 + k, 12});
  // Eight rows with two masks each would be 16, but row 7 has no mask B, which leaves 15. Even
  // places are mask A and odd ones mask B, so the list ends with row 7's A.
  for (uint32_t m = 0; m < 15; ++m)
    sizes.push_back(m % 2 ? std::array<uint32_t, 2>{test::kVn2LobbyMaskBW, test::kVn2LobbyMaskBH}
                          : std::array<uint32_t, 2>{test::kVn2LobbyMaskAW, test::kVn2LobbyMaskAH});
  // The expected places come from the same packing function that is checked against literal
  // positions in the test above, so here the question is whether the loader uses it with these
  // sizes in this order.
  const LobbyAtlasPacking packed = pack_lobby_atlas(sizes);
  EXPECT_EQ(lobby.atlas_height, packed.height);

  // Lobby sprite 5: its first column is transparent, the rest its lobby-palette colour.
  const auto lobby_index = art_index(files, "lobby-sprites");
  ASSERT_EQ(lobby.lobby_sprites.size(), test::kVn2LobbySprites);
  // A sprite without a picture keeps its place in the list, so sprite numbers remain valid as
  // indices.
  EXPECT_FALSE(lobby.lobby_sprites[0].present);
  const SpriteRect& five = lobby.lobby_sprites[5];
  EXPECT_EQ(five, (SpriteRect{1, static_cast<float>(packed.positions[1][0] + lobby_index.sprites[5].frames[0].x),
                              static_cast<float>(packed.positions[1][1] + lobby_index.sprites[5].frames[0].y), 11, 6}));
  // A transparent texel is zero in its colour bytes as well as in its alpha.
  EXPECT_EQ(texel(lobby, five.x, five.y), (std::array<uint8_t, 4>{0, 0, 0, 0}));
  EXPECT_EQ(texel(lobby, five.x + 1, five.y + 2), opaque(lobby_pal, 6));
  // Menu sprites in the menu palette, font glyphs white.
  const SpriteRect& bar = lobby.menu_sprites.at(72);
  EXPECT_EQ(texel(lobby, bar.x + 1, bar.y), opaque(menu_pal, 73));
  // Glyphs are indexed by character code plus one. They are stored white so that a quad's tint
  // alone decides the text's colour.
  const SpriteRect& a = lobby.glyphs.at('A' + 1);
  EXPECT_EQ(texel(lobby, a.x, a.y), (std::array<uint8_t, 4>{255, 255, 255, 255}));
  EXPECT_EQ(texel(lobby, a.x + 5, a.y), (std::array<uint8_t, 4>{0, 0, 0, 0}));

  // Portraits: their own palette, indices 0 and 255 transparent, placed from the list.
  ASSERT_EQ(lobby.portraits.size(), test::kVn2LobbyPortraits);
  // Palettes lie one after another, 256 entries of 3 bytes each, so portrait 7's starts at byte 7
  // * 768 = 5376. The checks use portraits 0 and 7 to tell a palette per portrait from one shared
  // by all.
  const Bytes& pals = files.at("lobby-portrait-pals.bin");
  const LobbyVn2Image& p0 = lobby.portraits[0];
  const LobbyVn2Image& p7 = lobby.portraits[7];
  EXPECT_EQ(p0, (LobbyVn2Image{{1, static_cast<float>(packed.positions[4][0]), static_cast<float>(packed.positions[4][1]),
                                10, 12},
                               300, 200}));
  EXPECT_EQ(texel(lobby, p0.rect.x, p0.rect.y), (std::array<uint8_t, 4>{0, 0, 0, 0}));
  EXPECT_EQ(texel(lobby, p0.rect.x + 1, p0.rect.y), opaque(Bytes(pals.begin(), pals.begin() + 768), 1));
  // Neighbouring texels with indices 255 and 254 pin the upper border of transparency: 255 is
  // clear and 254 still takes its palette colour.
  EXPECT_EQ(texel(lobby, p7.rect.x + 15, p7.rect.y + 1), (std::array<uint8_t, 4>{0, 0, 0, 0}));  // index 255
  EXPECT_EQ(texel(lobby, p7.rect.x + 14, p7.rect.y + 1), opaque(Bytes(pals.begin() + 7 * 768, pals.end()), 254));

  // Masks: bounding boxes of their colour, white only where the background holds it.
  for (uint32_t r = 0; r < 8; ++r) {
    SCOPED_TRACE(r);
    // Mask A has the shape of an L, so a point inside its bounding box but off the strokes must be
    // clear. That tells a real mask from a filled rectangle.
    const LobbyVn2Image& mask_a = lobby.member_rows[r][0];
    EXPECT_EQ(mask_a.x, static_cast<float>(test::kVn2LobbyMaskAX + test::kVn2LobbyRowStep * r));
    EXPECT_EQ(mask_a.y, static_cast<float>(test::kVn2LobbyMaskAY));
    EXPECT_EQ(mask_a.rect.width, static_cast<float>(test::kVn2LobbyMaskAW));
    EXPECT_EQ(mask_a.rect.height, static_cast<float>(test::kVn2LobbyMaskAH));
    EXPECT_EQ(texel(lobby, mask_a.rect.x, mask_a.rect.y)[3], 255);       // left column
    EXPECT_EQ(texel(lobby, mask_a.rect.x + 5, mask_a.rect.y)[3], 0);     // inside the L
    EXPECT_EQ(texel(lobby, mask_a.rect.x + 29, mask_a.rect.y + 15)[3], 255);  // bottom row
    const LobbyVn2Image& mask_b = lobby.member_rows[r][1];
    EXPECT_EQ(mask_b.rect.present, r < 7 ? 1u : 0u);
    // An absent mask has no texels of its own, so its rectangle must not be used for sampling.
    if (r < 7) {
      EXPECT_EQ(texel(lobby, mask_b.rect.x + 33, mask_b.rect.y + 9), (std::array<uint8_t, 4>{255, 255, 255, 255}));
    }
  }
  // Loading fills in the art and leaves the lobby's state empty: no view, prompt, notice, portrait
  // or passphrase. The tests below set these themselves.
  EXPECT_FALSE(lobby.view || lobby.prompt || lobby.notice || lobby.shown_portrait || lobby.passphrase);
  EXPECT_EQ(lobby.portrait_fade, 0.0f);
}

// Lent members and an earlier atlas's memory give the lobby that read members give; the spare of
// exactly the atlas's size is taken and whatever it held is cleared.
TEST(AppLobbyVn2Load, LentMembersAndSpareMemoryComposeTheSameLobby) {
  const test::MenuArtFiles files = test::vn2_lobby_art();
  const LobbyVn2 read = loaded_lobby();
  ASSERT_FALSE(read.atlas_pixels.empty());
  AtlasSpares spares;
  // Filled with a nonzero byte so that a texel the loader fails to clear or write shows up in the
  // comparison with the other atlas.
  spares.memory.emplace_back(read.atlas_pixels.size(), 0xAB);
  // Taken before the load, because the load moves the spare out of the list. Moving a vector keeps
  // its buffer, so the same address in the result proves that the memory was reused and not
  // copied.
  const uint8_t* spare = spares.memory.back().data();
  Result<LobbyVn2> lent = load_lobby_vn2(test::lending_art_source(files), spares);
  ASSERT_TRUE(lent) << lent.error().message;
  EXPECT_EQ(lent->atlas_pixels.data(), spare);
  EXPECT_TRUE(spares.memory.empty());
  EXPECT_EQ(lent->atlas_height, read.atlas_height);
  EXPECT_TRUE(lent->atlas_pixels == read.atlas_pixels);
  EXPECT_EQ(lent->lobby_sprites, read.lobby_sprites);
  EXPECT_EQ(lent->menu_sprites, read.menu_sprites);
  EXPECT_EQ(lent->glyphs, read.glyphs);
  EXPECT_EQ(lent->portraits, read.portraits);
  EXPECT_EQ(lent->member_rows, read.member_rows);
}

// --- State ------------------------------------------------------------------------------------------------------

TEST(AppLobbyVn2State, PortraitFadesOutThenTheNewOneIn) {
  // A lobby without art is enough here: view, fade, clock and prompts do not depend on the atlas.
  LobbyVn2 lobby;
  auto view = two_view(2);
  lobby_vn2_set_view(lobby, view);
  // A tick of 0.01 s moves the fade by 0.0439: a whole fade takes 23 ticks (0.228 s).
  const float dt = 0.01f;
  lobby_vn2_tick(lobby, dt);  // nothing shown yet: the local member's colour (slot 1 -> 2) at once
  EXPECT_EQ(lobby.shown_portrait, std::optional<uint8_t>(2));
  EXPECT_EQ(lobby.portrait_fade, 0.0f);
  int ticks = 0;
  // The limit of 100 ticks turns a fade that never moves into a failed count instead of an endless
  // loop.
  while (lobby.portrait_fade < 1.0f && ticks < 100) {
    lobby_vn2_tick(lobby, dt);
    ++ticks;
  }
  // A tick adds 0.01 * 70 * 16 / 255 = 0.04392. After 22 ticks the fade is at 0.966, and the 23rd
  // takes it past 1.
  EXPECT_EQ(ticks, 23);
  // The member changes to slot 3 (colour 6): the old portrait fades to 0, then the new one shows.
  view.members[1].wizard = 3;
  // Setting the view leaves the shown portrait alone. It is the tick that compares it with the
  // local member's colour and fades it out before it changes.
  lobby_vn2_set_view(lobby, view);
  ticks = 0;
  while (lobby.shown_portrait == std::optional<uint8_t>(2) && ticks < 100) {
    // While the old portrait is still shown its fade must be above 0; the change happens in the
    // very tick that brings it to 0, so no tick shows an invisible old portrait.
    EXPECT_GT(lobby.portrait_fade, 0.0f);
    lobby_vn2_tick(lobby, dt);
    ++ticks;
  }
  EXPECT_EQ(ticks, 23);
  EXPECT_EQ(lobby.shown_portrait, std::optional<uint8_t>(6));
  EXPECT_EQ(lobby.portrait_fade, 0.0f);
  lobby_vn2_tick(lobby, dt);
  // The tick that switched portraits left the fade at 0, so the new one gains its first step here.
  EXPECT_NEAR(lobby.portrait_fade, dt * 70 * 16 / 255, 1e-6);
  // Without the local member the portrait fades out and none is shown.
  view.members.pop_back();
  lobby_vn2_set_view(lobby, view);
  // The new portrait has gained a single step, so two ticks are enough to take it back to 0 and
  // drop it.
  for (int i = 0; i < 2; ++i) lobby_vn2_tick(lobby, dt);
  EXPECT_FALSE(lobby.shown_portrait);
}

TEST(AppLobbyVn2State, ClockNoticeViewAndRulesRows) {
  LobbyVn2 lobby;
  lobby.notice = LobbyNotice{"left", kLobbyNoticeSeconds};
  // The notice is still there after 4 seconds and gone after the fifth, so its time runs down with
  // the ticks. The clock counts the same 5 seconds upwards.
  for (int i = 0; i < 4; ++i) lobby_vn2_tick(lobby, 1.0f);
  EXPECT_TRUE(lobby.notice);
  lobby_vn2_tick(lobby, 1.0f);
  EXPECT_FALSE(lobby.notice);
  EXPECT_EQ(lobby.clock, 5.0f);

  lobby_vn2_set_view(lobby, two_view(1));
  // The second call replaces the whole view and does not merge it with the first.
  EXPECT_EQ(lobby.view, two_view(1));
  lobby_vn2_set_view(lobby, two_view(2));
  EXPECT_EQ(lobby.view->you, 2u);

  const std::vector<LobbyRulesRow> rules = {{"Fog", "4"}, {"AI wizards", "0"}};
  // Three states of the passphrase are told apart: nullopt gives no row, an empty text gives a row
  // reading "none", and a text is shown as it is. The row comes first and moves the rules down by
  // one, which clicks on the rows have to allow for.
  lobby_vn2_set_rules_rows(lobby, rules, std::nullopt);
  EXPECT_EQ(lobby_vn2_rules_rows(lobby), rules);
  lobby_vn2_set_rules_rows(lobby, rules, "");
  EXPECT_EQ(lobby_vn2_rules_rows(lobby).front(), (LobbyRulesRow{"Passphrase", "none"}));
  lobby_vn2_set_rules_rows(lobby, {}, "sesame");
  EXPECT_EQ(lobby_vn2_rules_rows(lobby), (std::vector<LobbyRulesRow>{{"Passphrase", "sesame"}}));
}

TEST(AppLobbyVn2State, PassphraseEntryTakesItsCharactersUpTo24) {
  LobbyVn2 lobby;
  // Typing without a prompt must do nothing, and typing into the kick prompt must leave it as it
  // was: text goes to the passphrase entry alone.
  lobby_vn2_text_type(lobby, U'a');  // no prompt
  lobby.prompt = LobbyKickConfirm{"Bob", 2};
  lobby_vn2_text_type(lobby, U'a');
  EXPECT_EQ(lobby.prompt, LobbyPrompt(LobbyKickConfirm{"Bob", 2}));
  lobby.prompt = LobbyPassphraseEntry{};
  lobby_vn2_text_backspace(lobby);  // empty: nothing
  // Letters, digits and - _ . ! ? are accepted. The space, #, é and the no-break space are dropped
  // without ending the entry, which leaves 8 characters.
  for (char32_t c : std::u32string(U"Ab9 -_.!?#é\u00a0")) lobby_vn2_text_type(lobby, c);
  EXPECT_EQ(std::get<LobbyPassphraseEntry>(*lobby.prompt).text, "Ab9-_.!?");
  // 8 characters and 20 more would make 28; the last four are refused and the length stays at 24.
  for (int i = 0; i < 20; ++i) lobby_vn2_text_type(lobby, U'x');
  EXPECT_EQ(std::get<LobbyPassphraseEntry>(*lobby.prompt).text.size(), 24u);
  // Deleting one of the 24 makes room for exactly one more, so the text ends in the last kept x
  // and the new z.
  lobby_vn2_text_backspace(lobby);
  lobby_vn2_text_type(lobby, U'z');
  EXPECT_TRUE(std::get<LobbyPassphraseEntry>(*lobby.prompt).text.ends_with("xz"));
  EXPECT_TRUE(lobby.actions.empty() && lobby.cues.empty());
}

TEST(AppLobbyVn2State, EscapeAndEnterCloseThePromptWithTheirActionAndCue) {
  struct Case {
    const char* name;
    std::optional<LobbyPrompt> prompt;
    bool enter;
    std::vector<LobbyAction> actions;
    std::vector<uint8_t> cues;
  };
  // Both keys close an open prompt with cue 14, but only Enter queues an action: the kick carries
  // the member's id, the passphrase its text. An empty passphrase is sent too and not treated as a
  // cancel. Without a prompt, Escape leaves the lobby and Enter does nothing.
  const std::vector<Case> cases = {
      {"Escape, no prompt: Leave without a cue", std::nullopt, false, {lobby_vn2_action(Kind::leave)}, {}},
      {"Escape, kick prompt: only the cue", LobbyKickConfirm{"Bob", 2}, false, {}, {14}},
      {"Escape, passphrase: only the cue", LobbyPassphraseEntry{"abc"}, false, {}, {14}},
      {"Enter, no prompt: nothing", std::nullopt, true, {}, {}},
      {"Enter, kick prompt", LobbyKickConfirm{"Bob", 2}, true, {lobby_vn2_action(Kind::kick, 2)}, {14}},
      {"Enter, passphrase", LobbyPassphraseEntry{"abc"}, true, {lobby_vn2_action(Kind::set_passphrase, 0, false, "abc")}, {14}},
      {"Enter, empty passphrase", LobbyPassphraseEntry{}, true, {lobby_vn2_action(Kind::set_passphrase)}, {14}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LobbyVn2 lobby;
    lobby.prompt = c.prompt;
    c.enter ? lobby_vn2_text_commit(lobby) : lobby_vn2_text_cancel(lobby);
    EXPECT_FALSE(lobby.prompt);
    // Taking the actions or the cues hands over the queue and empties it, so an action is not
    // delivered twice. The last check of the loop confirms this.
    EXPECT_EQ(lobby_vn2_take_actions(lobby), c.actions);
    EXPECT_EQ(lobby_vn2_take_cues(lobby), c.cues);
    EXPECT_TRUE(lobby.actions.empty() && lobby.cues.empty());
  }
}

TEST(AppLobbyVn2State, MemberNamesFallBackToTheSlotsDefault) {
  LobbyVn2 lobby;
  // With no view there are no members, and the name is empty; the same holds for an unknown id
  // such as 5 below.
  EXPECT_EQ(lobby_vn2_member_name(lobby, 1), "");
  auto view = two_view(1);
  view.members.push_back(member(3, 2, false));
  // Slot 9 has no default name of its own and is clamped to slot 7, so an out-of-range slot from a
  // view does not read past the table.
  view.members.push_back(member(4, 9, false));
  lobby_vn2_set_view(lobby, view);
  EXPECT_EQ(lobby_vn2_member_name(lobby, 1), "Ann");
  EXPECT_EQ(lobby_vn2_member_name(lobby, 3), "Ulmira");  // slot 2's
  EXPECT_EQ(lobby_vn2_member_name(lobby, 4), "Ymber");   // slot 9 as slot 7
  EXPECT_EQ(lobby_vn2_member_name(lobby, 5), "");
}

// --- Drawing ----------------------------------------------------------------------------------------------------

TEST(AppLobbyVn2Draw, LetterboxMapsQuadsAndThePointer) {
  LobbyVn2 lobby = loaded_lobby();
  // 1280 x 1024: s = 2, ox = 0, oy = 32; the pointer (600, 300) is the frame point (300, 134).
  const Quads quads = lobby_vn2_step(lobby, 1280, 1024, 600, 300, "");
  ASSERT_FALSE(quads.empty());
  // The background comes first and the pointer last: quads are drawn in list order, so the pointer
  // stays above everything.
  const auto& bg = quads.front();
  EXPECT_EQ(bg.rect, (std::array<float, 4>{0, 32, 1280, 960}));
  EXPECT_EQ(bg.uv, (std::array<float, 4>{0, 0, 640, 480}));
  // The pointer's corner stays at the window position it was given, while its size follows the
  // scale of 2.
  const SpriteRect& pointer = lobby.lobby_sprites[15];
  EXPECT_EQ(quads.back().rect, (std::array<float, 4>{600, 300, pointer.width * 2, pointer.height * 2}));
  // 1920 x 1080: s = 2.25, the frame centred at (240, 0).
  const Quads wide = lobby_vn2_step(lobby, 1920, 1080, 0, 0, "");
  // 1080 / 480 = 2.25 is smaller than 1920 / 640 = 3 and wins. The frame is then 1440 wide, which
  // leaves (1920 - 1440) / 2 = 240 on each side.
  EXPECT_EQ(wide.front().rect, (std::array<float, 4>{240, 0, 1440, 1080}));
  // The admin's capacity box at frame (210, 26) is window (420, 84) in 1280 x 1024.
  lobby_vn2_set_view(lobby, two_view(1));
  // The click takes window coordinates and undoes the letterbox: 420 / 2 = 210 and (84 - 32) / 2 =
  // 26.
  lobby_vn2_click(lobby, 1280, 1024, 420, 84);
  EXPECT_EQ(lobby_vn2_take_actions(lobby), (std::vector<LobbyAction>{lobby_vn2_action(Kind::cycle_capacity)}));
}

TEST(AppLobbyVn2Draw, MemberRowsTintedInLinearLight) {
  LobbyVn2 lobby = loaded_lobby();
  // Turns a palette component of 0..63 into linear light: scale by 4 and by the brightness, clamp,
  // truncate to a whole step of 255, then undo the sRGB curve. Truncation comes before the curve,
  // so a dimmed 63 is 252 * 0.4 = 100.8 and counts as 100.
  const auto srgb = [](int v, double b) {
    const double t = std::trunc(std::clamp(4.0 * v * b, 0.0, 255.0)) / 255.0;
    return t <= 0.04045 ? t / 12.92 : std::pow((t + 0.055) / 1.055, 2.4);
  };
  struct Case {
    uint8_t colour;
    bool dimmed;
    // Palette components for mask A and mask B, each 0..63. Every colour has two shades, one per
    // mask.
    std::array<int, 3> a, b;
  };
  const std::vector<Case> cases = {{0, false, {54, 54, 54}, {34, 34, 34}},
                                   {4, false, {63, 15, 40}, {49, 0, 25}},
                                   {4, true, {63, 15, 40}, {49, 0, 25}},
                                   {7, true, {63, 31, 0}, {60, 28, 0}}};
  for (const Case& c : cases) {
    // Packs colour and dimming into one number for the trace, so colour 4 appears as 8 when bright
    // and 9 when dimmed.
    SCOPED_TRACE(int{c.colour} * 2 + c.dimmed);
    Quads quads;
    lobby_vn2_draw_member_row(lobby.member_rows, 1, c.colour, c.dimmed, 2, quads);
    ASSERT_EQ(quads.size(), 2u);
    const LobbyVn2Image& mask_a = lobby.member_rows[1][0];
    EXPECT_EQ(quads[0].rect, (std::array<float, 4>{mask_a.x * 2, mask_a.y * 2, mask_a.rect.width * 2, mask_a.rect.height * 2}));
    // The destination is scaled by 2 but the source rectangle stays in atlas texels.
    EXPECT_EQ(quads[0].uv, (std::array<float, 4>{mask_a.rect.x, mask_a.rect.y, mask_a.rect.width, mask_a.rect.height}));
    for (size_t k = 0; k < 3; ++k) {
      EXPECT_NEAR(quads[0].tint[k], srgb(c.a[k], c.dimmed ? 0.4 : 1.0), 1e-6);
      EXPECT_NEAR(quads[1].tint[k], srgb(c.b[k], c.dimmed ? 0.4 : 1.0), 1e-6);
    }
    // Dimming darkens the colour and leaves alpha at 1, so the background does not show through
    // the row.
    EXPECT_EQ(quads[0].tint[3], 1.0f);
  }
  // Row 7 lacks mask B: one quad. A row past the eighth draws nothing.
  Quads quads;
  // Quads are appended to the list, not replaced, so after both calls the count is row 7's single
  // quad plus nothing for row 8.
  lobby_vn2_draw_member_row(lobby.member_rows, 7, 1, false, 1, quads);
  lobby_vn2_draw_member_row(lobby.member_rows, 8, 1, false, 1, quads);
  EXPECT_EQ(quads.size(), 1u);
}

TEST(AppLobbyVn2Draw, FrameShowsRowsPortraitNamesAndCounts) {
  LobbyVn2 lobby = loaded_lobby();
  auto view = two_view(2);
  view.members[0].name = std::string(30, 'W');  // shortened to row 0's 2 * (72 - 8) + 4 = 132: 22 glyphs
  lobby_vn2_set_view(lobby, view);
  // Portrait and fade are set directly, which spares the test the ticks that would otherwise bring
  // them there.
  lobby.shown_portrait = 2;
  lobby.portrait_fade = 0.5f;
  const Quads quads = lobby_vn2_step(lobby, kW, kH, 0, 0, "");
  // Rows 0 and 1 for the first two members, then row 7 for the local member (slot 1 -> colour 2).
  const LobbyVn2Image& own = lobby.member_rows[7][0];
  // The local member appears twice: in the row of their place in the list and again in row 7,
  // which is reserved for them.
  const auto* own_quad = quad_at(quads, own.x, own.y);
  ASSERT_TRUE(own_quad);
  EXPECT_NEAR(own_quad->tint[0], std::pow((180.0 / 255 * 0.4 + 0.055) / 1.055, 2.4), 1e-3);  // not agreed: 45 * 4 * 0.4 = 72
  const LobbyVn2Image& portrait = lobby.portraits[2];
  // Portrait 2 stands at x 300 + 2 in this art and is 12 wide.
  const auto* portrait_quad = quad_at(quads, 302, 200);
  ASSERT_TRUE(portrait_quad);
  EXPECT_EQ(portrait_quad->uv, (std::array<float, 4>{portrait.rect.x, portrait.rect.y, 12, 12}));
  // The fade scales the colour and keeps alpha at 1, so a portrait fades to black rather than to
  // what lies behind it.
  EXPECT_EQ(portrait_quad->tint, (std::array<float, 4>{0.5f, 0.5f, 0.5f, 1}));
  // Row 0's name under its masks (y1 + 2 = 438), centred on x 8..72, 22 glyphs of 6; row 1's above
  // its masks (y0 - 8 - 1 = 411) in white, being the local member's.
  size_t row0 = 0;
  for (const auto& quad : quads) row0 += quad.rect[1] == 438 ? 1 : 0;
  EXPECT_EQ(row0, 22u);
  // The name may be wider than its cell: centred on 40 and 22 * 6 = 132 wide, it starts at 40 - 66
  // = -26, outside the frame's left edge.
  EXPECT_TRUE(quad_at(quads, 40 - 66, 438));
  // Row 1 starts at 8 + 78 = 86 and its middle is 32 further on, at 118. "Bob" is 18 wide, so it
  // starts 9 before that, at 109.
  const auto* bob = quad_at(quads, 8 + 78 + 32 - 9, 411);
  ASSERT_TRUE(bob);
  EXPECT_EQ(bob->tint, kVn2White);
  // Two members of capacity 4, each one glyph centred in its 16-wide box at y 18.
  EXPECT_TRUE(quad_at(quads, 382 + 5, 18));
  // This is the capacity box, the one the admin can click at (202, 18); the box at 382 holds the
  // number of members. A glyph 6 wide in a box of 16 leaves 5 on each side.
  EXPECT_TRUE(quad_at(quads, 202 + 5, 18));
}

TEST(AppLobbyVn2Draw, LevelLabelIsCutTo109) {
  LobbyVn2 lobby = loaded_lobby();
  // 19 glyphs of 6 = 114 > 109: the last is cut; 18 fit at 108.
  const Quads quads = lobby_vn2_step(lobby, kW, kH, 0, 0, std::string(19, 'L'));
  size_t label = 0;
  for (const auto& quad : quads) label += quad.rect[1] == 14 ? 1 : 0;
  EXPECT_EQ(label, 18u);
  // The 18th glyph, the last one kept, starts at 246 + 17 * 6 = 348 and ends at 354, one short of
  // the limit at 355.
  EXPECT_TRUE(quad_at(quads, 246 + 17 * 6, 14));
}

TEST(AppLobbyVn2Draw, HotspotsLightOnlyWhenEnabled) {
  LobbyVn2 lobby = loaded_lobby();
  // One point in each hotspot, in the order of the indices that the hover returns: level back,
  // level on, leave, agree, wizard back, wizard on. The `enabled` flags and the sprite table below
  // use the same order.
  const std::array<std::array<float, 2>, 6> centres = {{{299, 7}, {297, 39}, {131, 121}, {469, 120}, {194, 334}, {439, 333}}};
  // Both open slots are taken, so the local member has no slot to change to and the two wizard
  // hotspots go dark. Agreeing remains possible even though this member has agreed already.
  const auto full = [] {
    auto v = two_view(2);
    v.members[1].agreed = true;
    v.open = 0b11;
    return v;
  };
  const auto with = [](std::function<void(ruv::app::net::LobbyView&)> change) {
    auto v = two_view(1);
    change(v);
    return v;
  };
  struct Case {
    const char* name;
    std::optional<ruv::app::net::LobbyView> view;
    std::array<bool, 6> enabled;
  };
  // The level hotspots belong to the admin. Leaving needs just a view. A member may agree at any
  // time here, but the admin must wait until the other member has agreed and stands on a slot
  // inside the level. Changing wizard needs a listed member and a free open slot.
  const std::vector<Case> cases = {
      {"no view", std::nullopt, {false, false, false, false, false, false}},
      {"admin, member not agreed", two_view(1), {true, true, true, false, true, true}},
      {"admin, all agreed", with([](auto& v) { v.members[1].agreed = true; }), {true, true, true, true, true, true}},
      {"admin, member on slot 8", with([](auto& v) { v.members[1] = member(2, 8, true); }), {true, true, true, false, true, true}},
      {"admin, slot outside the level", with([](auto& v) {
         v.members[1].agreed = true;
         v.open = 0b01;
       }),
       {true, true, true, false, false, false}},
      {"member", two_view(2), {false, false, true, true, true, true}},
      {"member, no free slot", full(), {false, false, true, true, false, false}},
      {"not listed", with([](auto& v) { v.you = 9; }), {false, false, true, true, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same lobby serves all cases; replacing the view is enough, because what is enabled is
    // worked out from it on each call.
    lobby.view = c.view;
    for (size_t k = 0; k < 6; ++k) {
      // The hover takes frame coordinates and no window size, unlike the step and the click. In a
      // 640 x 480 window both are the same numbers.
      const bool lit = lobby_vn2_hover(lobby, centres[k][0], centres[k][1]) == k;
      EXPECT_EQ(lit, c.enabled[k]) << k;
      const Quads quads = lobby_vn2_step(lobby, kW, kH, centres[k][0], centres[k][1], "");
      const std::array<size_t, 6> sprites = {4, 5, 1, 2, 6, 7};
      const SpriteRect& s = lobby.lobby_sprites[sprites[k]];
      // The lit sprite is recognised by its source rectangle in the atlas, so this does not depend
      // on where the sprite is placed in the frame.
      const bool drawn = std::any_of(quads.begin(), quads.end(), [&](const auto& q) { return q.uv[0] == s.x && q.uv[1] == s.y && q.rect[2] == s.width; });
      EXPECT_EQ(drawn, c.enabled[k]) << k;
    }
  }
  // Edges: the rectangles are half-open.
  lobby.view = two_view(1);
  // The left and top edges at (284, 2) belong to the hotspot, while x 314 is already outside. The
  // leave hotspot likewise runs from y 101 up to but not including 141.
  EXPECT_EQ(lobby_vn2_hover(lobby, 284, 2), 0);
  EXPECT_EQ(lobby_vn2_hover(lobby, 314, 2), kLobbyVn2NoHotspot);
  EXPECT_EQ(lobby_vn2_hover(lobby, 111, 141), kLobbyVn2NoHotspot);
}

TEST(AppLobbyVn2Draw, StatusLineFollowsTheLobbysState) {
  const auto view = [](uint32_t you, std::function<void(ruv::app::net::LobbyView&)> change) {
    auto v = two_view(you);
    change(v);
    return v;
  };
  const auto same = [](auto&) {};
  struct Case {
    const char* name;
    std::optional<ruv::app::net::LobbyView> view;
    std::string status;
  };
  // The cases pin an order of precedence: a running game comes first, then a member without a
  // usable slot, then the admin's or the member's own state. The count leaves out the admin, so
  // four members give "of 3" although the admin has agreed as well. Without a known admin,
  // everyone gets the members' text.
  const std::vector<Case> cases = {
      {"no view", std::nullopt, ""},
      {"playing", view(1, [](auto& v) { v.playing = true; }), "Waiting for the current game to finish"},
      {"slot 8", view(2, [](auto& v) { v.members[1].wizard = 8; }), "Too many players for this arena"},
      {"slot outside the level", view(1, [](auto& v) { v.open = 0b01; }), "Too many players for this arena"},
      {"admin alone", view(1, [](auto& v) { v.members.pop_back(); }), "Waiting for players to join"},
      {"admin, one of three agreed",
       view(1, [](auto& v) {
         v.members.push_back(member(3, 2, true));
         v.members.push_back(member(4, 3, false));
       }),
       "Waiting for agreement (1 of 3)"},
      {"admin, all agreed", view(1, [](auto& v) { v.members[1].agreed = true; }), "Everyone agreed - press Play"},
      {"member agreed", view(2, [](auto& v) { v.members[1].agreed = true; }), "You agreed - waiting for the host"},
      {"member", view(2, same), "Press Play to agree to the rules"},
      {"no admin known", view(1,
                               [](auto& v) {
                                 v.admin.reset();
                                 // Taking back Ann's agreement is needed here: as an ordinary
                                 // member who had agreed she would get the text about waiting for
                                 // the host.
                                 v.members[0].agreed = false;
                               }),
       "Press Play to agree to the rules"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No art is loaded, so there are no member rows for the pointer to hit and the text depends on
    // the view alone.
    LobbyVn2 lobby;
    lobby.view = c.view;
    EXPECT_EQ(lobby_vn2_status_line(lobby, 0, 0), c.status);
  }
  // The member under the pointer, unless a prompt is open; a notice before everything.
  LobbyVn2 lobby = loaded_lobby();
  lobby.view = two_view(1);
  const float over_bob_x = 38 + 78 + 1, over_bob_y = 425;
  EXPECT_EQ(lobby_vn2_status_line(lobby, over_bob_x, over_bob_y), "Bob");
  // An open prompt turns off the name under the pointer, and the line falls back to the lobby's
  // state.
  lobby.prompt = LobbyPassphraseEntry{};
  EXPECT_EQ(lobby_vn2_status_line(lobby, over_bob_x, over_bob_y), "Waiting for agreement (0 of 1)");
  // The prompt is still open and the pointer still on Bob, so this shows that a notice outranks
  // both.
  lobby.notice = LobbyNotice{"hosting: press again to leave", 1};
  EXPECT_EQ(lobby_vn2_status_line(lobby, over_bob_x, over_bob_y), "hosting: press again to leave");
}

TEST(AppLobbyVn2Draw, RulesPanelRowsAndTheAdminsUnderline) {
  LobbyVn2 lobby = loaded_lobby();
  lobby_vn2_set_rules_rows(lobby, {{"Fog", "4"}, {"AI wizards", "12"}}, "pw");
  const SpriteRect& bar = lobby.menu_sprites[72];
  for (const uint32_t you : {1u, 2u}) {
    SCOPED_TRACE(you);
    lobby.view = two_view(you);
    const bool admin = you == 1;
    // y 200 falls in row 1: rows start at 182 and are 15 high, so row 1 covers 197 up to 212.
    const Quads quads = lobby_vn2_step(lobby, kW, kH, 500, 200, "");
    // The panel (452, 148, 184, 3 * 15 + 40): its body from the bar's height - 2, its bars.
    const auto* body = quad_at(quads, 462, 148 + bar.height - 2);
    ASSERT_TRUE(body);
    EXPECT_EQ(body->rect[3], 85);
    EXPECT_TRUE(quad_at(quads, 452, 148 + 85));
    // Labels at 464 in brown; values right-aligned at 624: "< pw >" (6 glyphs) or "pw".
    for (int row = 0; row < 3; ++row) {
      const auto* label = quad_at(quads, 464, 182 + 15.0f * row);
      ASSERT_TRUE(label) << row;
      EXPECT_EQ(label->tint, kVn2Ink);
    }
    // Only the admin sees the arrows, since only the admin can change a rule. "< pw >" is 36 wide
    // and starts at 588, while the bare "pw" starts at 612; both end at 624.
    const auto* value = quad_at(quads, admin ? 624 - 36 : 624 - 12, 182);
    ASSERT_TRUE(value);
    EXPECT_EQ(value->tint, admin ? kVn2White : kVn2Ink);
    // The pointer on row 1 underlines it for the admin only.
    const auto* underline = quad_at(quads, 464, 197 + 13);
    EXPECT_EQ(underline != nullptr, admin);
    if (underline) {
      EXPECT_EQ(underline->tint, (Vn2Tint{1, 1, 1, 0.6f}));
    }
  }
}

TEST(AppLobbyVn2Draw, PromptsWithTheirTitlesButtonsAndCursor) {
  LobbyVn2 lobby = loaded_lobby();
  lobby.view = two_view(1);
  const SpriteRect& ok = lobby.menu_sprites[70];
  const SpriteRect& ok_lit = lobby.menu_sprites[71];
  const SpriteRect& cancel_lit = lobby.menu_sprites[69];
  // Gives -1 where no quad exists, so a missing button fails the comparison instead of reading
  // through a null pointer.
  const auto uv_at = [](const Quads& quads, float x, float y) {
    const auto* quad = quad_at(quads, x, y);
    return quad ? quad->uv : std::array<float, 4>{-1, -1, -1, -1};
  };
  lobby.prompt = LobbyPassphraseEntry{"ab"};
  struct Case {
    float clock, px, py;
    bool cursor;
    const SpriteRect* ok_sprite;
  };
  // The cursor shows at 0.1 s, is gone at 0.3 s and is back at 0.5 s, so it blinks with the
  // lobby's clock. The pointer positions cover no button, the inside of OK, and its last column
  // and a low row at (296, 229).
  for (const Case& c : {Case{0.1f, 0, 0, true, &ok}, Case{0.3f, 260, 210, false, &ok_lit}, Case{0.5f, 296, 229, true, &ok_lit}}) {
    SCOPED_TRACE(c.clock);
    lobby.clock = c.clock;
    const Quads quads = lobby_vn2_step(lobby, kW, kH, c.px, c.py, "");
    // "New passphrase": 14 glyphs, 84 wide, centred on 240..400 at y 164.
    EXPECT_TRUE(quad_at(quads, 278, 164));
    EXPECT_TRUE(quad_at(quads, 255 + 6, 184));
    // The cursor stands right after the text: two glyphs of 6 from 255 put it at 267.
    EXPECT_EQ(quad_at(quads, 255 + 12, 184) != nullptr, c.cursor);
    EXPECT_EQ(uv_at(quads, 255, 202)[0], c.ok_sprite->x);
  }
  lobby.prompt = LobbyKickConfirm{"Bob", 2};
  const Quads kick = lobby_vn2_step(lobby, kW, kH, 350, 200, "");
  EXPECT_TRUE(quad_at(kick, 240 + (160 - 54) / 2, 164));  // "Kick Bob?"
  EXPECT_EQ(uv_at(kick, 349, 200)[0], cancel_lit.x);
  // No hotspot lights while a prompt is open.
  const Quads leave = lobby_vn2_step(lobby, kW, kH, 131, 121, "");
  EXPECT_FALSE(quad_at(leave, 111, 101));
}

// --- Pointer ----------------------------------------------------------------------------------------------------

struct ClickCase {
  const char* name;
  uint32_t you;
  std::function<void(LobbyVn2&)> setup;
  // Frame coordinates. They can be passed to the click as they are because the window is exactly
  // the size of the frame.
  float fx, fy;
  std::vector<LobbyAction> actions;
  // True stands for exactly one cue, number 14; false for none at all.
  bool cue;
  // The prompt expected after the click; empty means that none was opened.
  std::optional<LobbyPrompt> prompt;
};

TEST(AppLobbyVn2Click, ClicksQueueActionsAndOpenPrompts) {
  // Loaded once and copied for each case, so that no queue, prompt or view carries over and the
  // art is not read again.
  const LobbyVn2 art = loaded_lobby();
  const auto none = [](LobbyVn2&) {};
  // The setups reach into the view, so it must be assigned before they run.
  const auto playing = [](LobbyVn2& l) { l.view->playing = true; };
  const auto agreed = [](LobbyVn2& l) { l.view->members[1].agreed = true; };
  // The passphrase row moves the rules down: Fog is at y 197 and AI wizards at 212. The actions
  // still number the rules without that row, so a click on Fog gives 0 and on AI wizards 1. The
  // passphrase prompt opens empty and does not show the current "pw".
  const auto pass = [](LobbyVn2& l) { lobby_vn2_set_rules_rows(l, {{"Fog", "4"}, {"AI wizards", "12"}}, "pw"); };
  const auto rules = [](LobbyVn2& l) { lobby_vn2_set_rules_rows(l, {{"Fog", "4"}, {"AI wizards", "12"}}, std::nullopt); };
  const float bob_x = 38 + 78 + 1, bob_y = 425, ann_x = 9, ann_y = 435;
  // "< 12 >" is 36 wide: its left half is 588..606.
  const std::vector<ClickCase> cases = {
      {"level back", 1, none, 299, 7, {lobby_vn2_action(Kind::level_prev)}, true, {}},
      {"level on", 1, none, 297, 39, {lobby_vn2_action(Kind::level_next)}, true, {}},
      {"leave", 2, none, 131, 121, {lobby_vn2_action(Kind::leave)}, true, {}},
      {"agree as a member", 2, none, 469, 120, {lobby_vn2_action(Kind::agree)}, true, {}},
      {"play as the admin", 1, agreed, 469, 120, {lobby_vn2_action(Kind::agree)}, true, {}},
      {"play before agreement", 1, none, 469, 120, {}, false, {}},
      {"wizard back", 2, none, 194, 334, {lobby_vn2_action(Kind::wizard_prev)}, true, {}},
      {"wizard on", 2, none, 439, 333, {lobby_vn2_action(Kind::wizard_next)}, true, {}},
      {"level as a member", 2, none, 299, 7, {}, false, {}},
      {"leave while playing", 2, playing, 131, 121, {lobby_vn2_action(Kind::leave)}, true, {}},
      {"agree while playing", 2, playing, 469, 120, {}, false, {}},
      {"wizard while playing", 1, playing, 194, 334, {}, false, {}},
      {"kick", 1, none, bob_x, bob_y, {}, true, LobbyKickConfirm{"Bob", 2}},
      {"kick while playing", 1, playing, bob_x, bob_y, {}, true, LobbyKickConfirm{"Bob", 2}},
      {"own row", 1, none, ann_x, ann_y, {}, false, {}},
      {"kick as a member", 2, none, ann_x, ann_y, {}, false, {}},
      {"capacity", 1, none, 202, 18, {lobby_vn2_action(Kind::cycle_capacity)}, true, {}},
      {"capacity's far edge", 1, none, 218, 18, {}, false, {}},
      {"capacity as a member", 2, none, 210, 26, {}, false, {}},
      {"passphrase row", 1, pass, 500, 182, {}, true, LobbyPassphraseEntry{}},
      {"row after the passphrase, on its label", 1, pass, 470, 200, {lobby_vn2_action(Kind::rule, 0, true)}, true, {}},
      {"AI row, value's left half", 1, pass, 590, 212, {lobby_vn2_action(Kind::rule, 1, false)}, true, {}},
      {"AI row, value's right half", 1, pass, 606, 212, {lobby_vn2_action(Kind::rule, 1, true)}, true, {}},
      {"AI row without a passphrase", 1, rules, 600, 197, {lobby_vn2_action(Kind::rule, 1, false)}, true, {}},
      {"below the rows", 1, rules, 600, 212, {}, false, {}},
      {"right of the rows", 1, rules, 624, 182, {}, false, {}},
      {"rules as a member", 2, pass, 600, 212, {}, false, {}},
      {"rules while playing", 1,
       [&](LobbyVn2& l) {
         // Rules may still be changed during a game, and so may a kick be prepared, while agreeing
         // and changing wizard are blocked.
         playing(l);
         pass(l);
       },
       470, 200, {lobby_vn2_action(Kind::rule, 0, true)}, true, {}},
  };
  for (const ClickCase& c : cases) {
    SCOPED_TRACE(c.name);
    LobbyVn2 lobby = art;
    lobby.view = two_view(c.you);
    c.setup(lobby);
    lobby_vn2_click(lobby, kW, kH, c.fx, c.fy);
    EXPECT_EQ(lobby_vn2_take_actions(lobby), c.actions);
    EXPECT_EQ(lobby_vn2_take_cues(lobby), c.cue ? std::vector<uint8_t>{14} : std::vector<uint8_t>{});
    EXPECT_EQ(lobby.prompt, c.prompt);
  }
}

TEST(AppLobbyVn2Click, PromptButtons) {
  // One lobby serves all cases: the prompt is set anew each time, and taking the actions and cues
  // empties what the last click left.
  LobbyVn2 lobby = loaded_lobby();
  lobby.view = two_view(1);
  struct Case {
    LobbyPrompt prompt;
    float x, y;
    std::vector<LobbyAction> actions;
    bool closes;
  };
  // OK ends after x 296 and Cancel starts at 349. A click on either closes the prompt with a cue,
  // and only OK queues an action. A click elsewhere is swallowed: the prompt stays open and the
  // leave hotspot beneath it does not react.
  const std::vector<Case> cases = {
      {LobbyPassphraseEntry{"new"}, 255, 202, {lobby_vn2_action(Kind::set_passphrase, 0, false, "new")}, true},
      {LobbyKickConfirm{"Bob", 2}, 296, 229, {lobby_vn2_action(Kind::kick, 2)}, true},
      {LobbyKickConfirm{"Bob", 2}, 297, 229, {}, false},  // between the buttons
      {LobbyKickConfirm{"Bob", 2}, 349, 200, {}, true},
      {LobbyPassphraseEntry{"new"}, 387, 229, {}, true},
      {LobbyPassphraseEntry{"new"}, 131, 121, {}, false},  // the leave hotspot under the prompt
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    lobby.prompt = c.prompt;
    lobby_vn2_click(lobby, kW, kH, c.x, c.y);
    EXPECT_EQ(lobby_vn2_take_actions(lobby), c.actions);
    EXPECT_EQ(lobby_vn2_take_cues(lobby), c.closes ? std::vector<uint8_t>{14} : std::vector<uint8_t>{});
    EXPECT_EQ(lobby.prompt.has_value(), !c.closes);
  }
}

TEST(AppLobbyVn2Click, OnlyTheFirstSevenMembersHaveRows) {
  LobbyVn2 lobby = loaded_lobby();
  auto view = two_view(1);
  // Seven more members make nine, with ids 1 to 9 in list order. They share slot 0, which does not
  // matter here because rows follow the place in the list and not the slot.
  for (uint32_t id = 3; id <= 9; ++id) view.members.push_back(member(id, 0, false));
  lobby.view = view;
  // Row 7 belongs to the local member: the ninth member's place is never a kick.
  const float row7_x = 8 + 78 * 7 + 1, row6_x = 8 + 78 * 6 + 1;
  lobby_vn2_click(lobby, kW, kH, row7_x, 430);
  EXPECT_FALSE(lobby.prompt);
  // Row 6 shows the seventh member, who has id 7. Without a name of their own they get slot 0's
  // default, "Corvane", in the prompt. The click just asks; the kick is queued once the prompt is
  // confirmed.
  lobby_vn2_click(lobby, kW, kH, row6_x, 430);
  EXPECT_EQ(lobby.prompt, LobbyPrompt(LobbyKickConfirm{"Corvane", 7}));
  // The frame draws seven names and the local row, whatever the count.
  EXPECT_NO_FATAL_FAILURE((void)lobby_vn2_step(lobby, kW, kH, 0, 0, ""));
}

}  // namespace

}  // namespace lobby_vn2_test
