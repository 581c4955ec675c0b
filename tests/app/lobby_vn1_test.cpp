// The first game's lobby screen: loading its art folder (errors, optional members, arena names,
// colours), following the view (level and arena scroll), the status line, the rules-panel rows,
// the members' names, the passphrase entry and prompt keys, and the drawn frame and pointer
// presses in the 320 x 200 frame (letterbox, hit boxes, seats, prompts, probed pixels).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/screens/lobby_vn1.hpp"
#include "sim/engine/wizard_names.hpp"
#include "support/menu_art_vn1.hpp"
#include "support/work_dir.hpp"

namespace lobby_vn1_test {

namespace {

using namespace ruv::app;
using ruv::Result;
namespace fs = std::filesystem;
namespace test = ruv::test;
using Bytes = std::vector<uint8_t>;
using Actions = std::vector<LobbyAction>;

// Copies the characters as they are, without a closing zero, so the bytes equal the file contents
// a case wants written to the art folder.
Bytes text_bytes(const std::string& text) { return {text.begin(), text.end()}; }

// Fills the fields in declaration order: kind, number, forward, text. Arguments left out stand for
// 0, false and empty text, so a case that names just a kind also expects the other fields to be at
// rest.
LobbyAction act(LobbyActionKind kind, uint32_t number = 0, bool forward = false, std::string text = "") {
  return {kind, number, forward, std::move(text)};
}

// Owns one temporary folder and rebuilds the art inside it on every load, so a single object can
// serve a whole table of cases.
struct LobbyArt {
  test::TempFolder dir{"lobby-vn1"};
  fs::path folder() const { return dir.dir / "assets" / "vn1-ui"; }
  // The folder is wiped before it is written. A file that a case erased from the map would
  // otherwise survive on disk from the load before, and the missing-file cases would find it.
  // Removing a folder that does not exist yet is no error, so the first load takes the same path.
  Result<LobbyVn1> load(const test::MenuArtFiles& files, bool expansion = false) const {
    fs::remove_all(folder());
    test::write_menu_art(folder(), files);
    return load_lobby_vn1(folder(), expansion);
  }
};

// The lobby of the synthetic art, loaded once.
const LobbyVn1& art_lobby() {
  // A function-local static runs the lambda once, on first use. The art folder object ends with
  // the lambda, so the lobby has to hold everything it needs in memory by then. ADD_FAILURE is
  // used because the ASSERT macros return without a value and cannot stand in a function that
  // returns one.
  static const LobbyVn1 lobby = [] {
    const LobbyArt art;
    Result<LobbyVn1> loaded = art.load(test::vn1_lobby_art());
    if (!loaded) ADD_FAILURE() << loaded.error().message;
    return std::move(loaded).value();
  }();
  return lobby;
}

// Sets the four fields the lobby tests vary; anything else in the member keeps its default.
net::Member member(uint32_t id, uint8_t wizard, std::string name, bool agreed) {
  net::Member m;
  m.id = id;
  m.wizard = wizard;
  m.name = std::move(name);
  m.agreed = agreed;
  return m;
}

// The defaults describe a quiet lobby: four places, every slot open and no game running. The open
// argument holds one bit per slot, lowest bit for slot 0, so 0xFF opens all eight and 0xDF lacks
// slot 5. The level is the first arena, number 50, which is already in the list at scroll 0, so
// handing over this view does not move the list.
net::LobbyView view_of(uint32_t you, std::optional<uint32_t> admin, std::vector<net::Member> members,
                       uint8_t capacity = 4, uint8_t open = 0xFF, bool playing = false) {
  net::LobbyView view;
  view.you = you;
  view.admin = admin;
  view.members = std::move(members);
  view.capacity = capacity;
  view.open = open;
  view.playing = playing;
  view.level = "baked/vn1/level-050.obll";
  return view;
}

// The admin (id 1, slot 0, "Ann") and a member who has not agreed (id 2, slot 1, "Bo").
net::LobbyView pair_view(uint32_t you, bool bo_agreed = false) {
  // Ann has agreed in both variants, so the admin's own flag never holds the start back here; only
  // Bo's does.
  return view_of(you, 1, {member(1, 0, "Ann", true), member(2, 1, "Bo", bo_agreed)});
}

// Works on a copy of the shared lobby, so a test may change palettes, prompts or clock without
// touching the next test. The view goes in through lobby_vn1_set_view and not by assignment,
// because that call also derives the current level and the arena scroll. Without a view the lobby
// stays as loaded.
LobbyVn1 lobby_with(std::optional<net::LobbyView> view) {
  LobbyVn1 lobby = art_lobby();
  if (view) lobby_vn1_set_view(lobby, *view);
  return lobby;
}

// --- Loading -----------------------------------------------------------------------------------------

struct LoadCase {
  const char* name;
  // Edits a fresh copy of the complete art before it is written: erasing a key makes the file
  // missing, adding or dropping one byte makes its size wrong.
  std::function<void(test::MenuArtFiles&)> change;
  std::string error;  // "{folder}/" stands for the art folder; empty: the lobby loads
};

// Splits the art into files the lobby cannot do without, which must fail with a message naming the
// file, and files it can do without, which must still load. Pointer sprites, scroll background and
// arena names are in the second group.
TEST(AppLobbyVn1Load, ErrorTable) {
  const LobbyArt art;
  // This longer text is expected for the background and the two palettes, together with the full
  // path. The other required files are expected to fail with their bare file name and the plain
  // system text.
  const std::string rebake = ": No such file or directory (rebake — epoch 29 adds it)";
  // Messages are compared by their beginning, so an entry may stop early. The bad seat index stops
  // after the file name and colon, which leaves the wording of the JSON error open.
  const std::vector<LoadCase> cases = {
      {"background missing", [](auto& f) { f.erase("pmulti-bg.bin"); }, "{folder}/pmulti-bg.bin" + rebake},
      {"lobby palette missing", [](auto& f) { f.erase("pmulti-pal.bin"); }, "{folder}/pmulti-pal.bin" + rebake},
      {"menu palette missing", [](auto& f) { f.erase("menu-pal.bin"); }, "{folder}/menu-pal.bin" + rebake},
      {"palette checked before background",
       [](auto& f) {
         // Both files are made wrong in one case, one byte too long and one byte too short. Just
         // one error can come back, so the expected name fixes the order of the checks.
         f["pmulti-pal.bin"].push_back(0);
         f["pmulti-bg.bin"].pop_back();
       },
       "pmulti-pal.bin: wrong size"},
      {"short lobby palette", [](auto& f) { f["pmulti-pal.bin"].pop_back(); }, "pmulti-pal.bin: wrong size"},
      {"short background", [](auto& f) { f["pmulti-bg.bin"].pop_back(); }, "pmulti-bg.bin: wrong size"},
      {"long menu palette", [](auto& f) { f["menu-pal.bin"].push_back(0); }, "menu-pal.bin: wrong size"},
      {"seat index missing", [](auto& f) { f.erase("pmulti-sprites.json"); },
       "pmulti-sprites.json: No such file or directory"},
      {"small font missing", [](auto& f) { f.erase("sfont1.bin"); }, "sfont1.bin: No such file or directory"},
      {"font index missing", [](auto& f) { f.erase("font.json"); }, "font.json: No such file or directory"},
      {"menu sprites missing", [](auto& f) { f.erase("menu-sprites.bin"); },
       "menu-sprites.bin: No such file or directory"},
      {"bad seat index", [](auto& f) { f["pmulti-sprites.json"] = text_bytes("{\"atlas_width\": "); },
       "pmulti-sprites.json: "},
      {"pointers missing", [](auto& f) { f.erase("pointer-sprites.bin"); }, ""},
      {"scroll background short", [](auto& f) { f["scroll-bg.bin"].pop_back(); }, ""},
      {"no arena names", [](auto& f) { f.erase("arena-names.json"); }, ""},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new copy for each case keeps the damage of one case out of the next.
    test::MenuArtFiles files = test::vn1_lobby_art();
    c.change(files);
    const Result<LobbyVn1> lobby = art.load(files);
    // An empty error marks a case that has to load. The continue is needed because the checks
    // below demand a failure and read the error. The streamed message is evaluated only when the
    // expectation fails, so error() is not called on a good result.
    if (c.error.empty()) {
      EXPECT_TRUE(lobby.ok()) << lobby.error().message;
      continue;
    }
    ASSERT_FALSE(lobby.ok());
    std::string want = c.error;
    // The marker "{folder}/" is 9 characters long, so substr(9) leaves the file name with its
    // message, and joining puts the real temporary path in front. The path is known only at run
    // time and so cannot stand in the table.
    if (want.starts_with("{folder}/")) want = (art.folder() / want.substr(9)).string();
    EXPECT_TRUE(lobby.error().message.starts_with(want)) << lobby.error().message;
  }
}

// Loads twice: first with complete art, to pin what a new lobby holds before any view arrives,
// then with both optional pictures damaged, to show that they drop out while the load still
// succeeds.
TEST(AppLobbyVn1Load, OptionalMembersAndStartingState) {
  const LobbyArt art;
  test::MenuArtFiles files = test::vn1_lobby_art();
  Result<LobbyVn1> lobby = art.load(files);
  ASSERT_TRUE(lobby.ok()) << lobby.error().message;
  EXPECT_TRUE(lobby->scroll_bg && lobby->pointer_sprites);
  EXPECT_TRUE(lobby_vn1_draws_pointer(*lobby));
  // The slots fall into one spare and three runs of eight, one picture per seat: from 1 the seat
  // that cannot be taken, from 9 the free or not yet agreed seat, from 17 the agreed one. The
  // drawing tests rely on these offsets.
  EXPECT_EQ(lobby->seat_sprites.slots.size(), 25u);
  // The scratch frame has its full size from the load on, which lets a later draw write into it
  // without allocating.
  EXPECT_EQ(lobby->frame, Bytes(kMenuFrameBytes, 0));
  EXPECT_FALSE(lobby->view || lobby->current_level || lobby->passphrase_label || lobby->notice || lobby->prompt);
  EXPECT_TRUE(lobby->actions.empty() && lobby->rules_rows.empty());
  EXPECT_EQ(lobby->arena_scroll, 0u);
  // Arena rows and level numbers are tied together by this base: row index 0 is level 50, index 7
  // is level 57.
  EXPECT_EQ(lobby->first_arena_level, 50u);
  EXPECT_EQ(lobby->clock, 0.0f);

  // One byte too many is enough to drop the scroll background. For the pointers just the index
  // goes missing while the picture file stays, the reverse of the case in the error table: either
  // half alone is useless.
  files["scroll-bg.bin"].push_back(0);
  files.erase("pointer-sprites.json");
  lobby = art.load(files);
  ASSERT_TRUE(lobby.ok());
  EXPECT_FALSE(lobby->scroll_bg || lobby->pointer_sprites);
  EXPECT_FALSE(lobby_vn1_draws_pointer(*lobby));
}

// The names file is optional and may be wrong in several ways, and the list must still come out at
// its full length: 20 names, or 10 for the expansion. Positions the file does not fill get a
// numbered default.
TEST(AppLobbyVn1Load, ArenaNames) {
  const LobbyArt art;
  std::string many = "[";
  // Builds ["N1","N2", up to "N25"], longer than either game's list. The comma goes before every
  // name but the first, so the text stays valid JSON.
  for (int i = 1; i <= 25; ++i) many += (i > 1 ? ",\"N" : "\"N") + std::to_string(i) + "\"";
  many += "]";
  struct Case {
    const char* name;
    // An absent value erases the file, which differs from a file with unusable text; both must end
    // in the default names.
    std::optional<std::string> json;  // none: no file
    bool expansion;
    std::vector<std::string> first;  // the first names, then the default names follow
    // Default names are checked from this index on. It is 0 for the list with a number in it: one
    // bad element rejects the whole list, so even the good "Lava Pit" before it is not kept. For a
    // list that was cut it equals the full length, and no default is expected.
    size_t listed;                   // how many of the names come from the file
  };
  const std::vector<Case> cases = {
      {"three names", R"({"vn1": ["Lava Pit", "Ice Field", "Marsh"]})", false, {"Lava Pit", "Ice Field", "Marsh"}, 3},
      {"expansion", R"({"vn1": ["Lava Pit"], "vn1uf": ["Uno"]})", true, {"Uno"}, 1},
      {"25 names keep 20", "{\"vn1\": " + many + "}", false, {"N1", "N2"}, 20},
      {"25 names keep 10", "{\"vn1uf\": " + many + "}", true, {"N1"}, 10},
      {"no file", std::nullopt, false, {}, 0},
      {"bad json", R"({"vn1": ["Lava Pit")", false, {}, 0},
      {"not an object", R"(["Lava Pit"])", false, {}, 0},
      {"no member for the game", R"({"vn1uf": ["Uno"]})", false, {}, 0},
      {"a string, not a list", R"({"vn1": "Lava Pit"})", false, {}, 0},
      {"a number among the names", R"({"vn1": ["Lava Pit", 2]})", false, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::MenuArtFiles files = test::vn1_lobby_art();
    if (c.json)
      files["arena-names.json"] = text_bytes(*c.json);
    else
      files.erase("arena-names.json");
    const Result<LobbyVn1> lobby = art.load(files, c.expansion);
    ASSERT_TRUE(lobby.ok()) << lobby.error().message;
    // This must stop the test when it fails, since the loops below index the list by the expected
    // names.
    ASSERT_EQ(lobby->arena_names.size(), c.expansion ? 10u : 20u);
    for (size_t i = 0; i < c.first.size(); ++i) EXPECT_EQ(lobby->arena_names[i], c.first[i]);
    // Defaults are numbered by position and count from 1. With three names in the file, index 3 is
    // the first default and reads "Arena 4".
    for (size_t i = c.listed; i < lobby->arena_names.size(); ++i)
      EXPECT_EQ(lobby->arena_names[i], "Arena " + std::to_string(i + 1));
  }
}

// Checks the colours picked at load against the synthetic palettes, then the search itself on a
// palette built by hand: smallest squared distance over red, green and blue, and the lowest index
// on a tie.
TEST(AppLobbyVn1Load, NearestColours) {
  const LobbyVn1& lobby = art_lobby();
  EXPECT_EQ(lobby.lobby_white, test::kLobbyArtWhite);
  EXPECT_EQ(lobby.lobby_brown, test::kLobbyArtBrown);
  EXPECT_EQ(lobby.lobby_black, test::kLobbyArtBlack);
  EXPECT_EQ(lobby.lobby_gold, test::kLobbyArtGold);
  EXPECT_EQ(lobby.menu_white, test::kLobbyArtMenuWhite);

  std::array<uint8_t, kMenuPaletteBytes> palette{};
  // Every entry is now equally far from black, 3 * 400 = 1200, so the first query is decided by
  // the tie rule alone.
  palette.fill(20);
  EXPECT_EQ(lobby_vn1_nearest_colour(palette, 0, 0, 0), 0) << "equal entries: the lowest index";
  // An entry is three consecutive bytes, so entry 9 starts at byte 27. Components run from 0 to
  // 63.
  const auto set = [&](size_t i, uint8_t r, uint8_t g, uint8_t b) {
    palette[3 * i] = r;
    palette[3 * i + 1] = g;
    palette[3 * i + 2] = b;
  };
  set(9, 10, 10, 10);    // distance 3 * 100 to (0, 0, 0)
  set(7, 0, 0, 17);      // 289: nearer
  set(200, 17, 0, 0);    // 289 too: the lower index keeps it
  set(255, 63, 63, 63);  // white at the last entry
  // Entry 9 comes to 300, entries 7 and 200 both to 17 * 17 = 289. The pair beats 300, and the
  // lower index wins between them.
  EXPECT_EQ(lobby_vn1_nearest_colour(palette, 0, 0, 0), 7);
  EXPECT_EQ(lobby_vn1_nearest_colour(palette, 63, 63, 63), 255);
  // There is no exact match here. White is off by 3, 9 and 28, which gives 9 + 81 + 784 = 874,
  // while the grey entries give 1600 + 1156 + 225 = 2981. The last entry must be within the search
  // for this to hold.
  EXPECT_EQ(lobby_vn1_nearest_colour(palette, 60, 54, 35), 255);
}

// --- View, status line, rows and names -------------------------------------------------------------

TEST(AppLobbyVn1View, LevelTrackingAndScroll) {
  // One view handed to the lobby, with what must follow. The steps of a case run on the same
  // lobby, so a later step sees the level and scroll the earlier ones left.
  struct Step {
    const char* level;
    // An empty value leaves the scroll where the previous step put it. Setting it by hand stands
    // for a player who scrolled the list.
    std::optional<uint32_t> scroll_before;  // set by hand before the view is handed over
    // Empty when the file name does not give a number: it must be "level-", then digits that fit
    // 32 bits. A plus sign is accepted, a minus sign is not, and 4294967296 is one too large.
    std::optional<uint32_t> current;
    uint32_t scroll;
  };
  struct Case {
    const char* name;
    bool expansion;
    std::vector<Step> steps;
  };
  // The list shows five rows, and it scrolls just far enough to bring a newly set level into view.
  // Level 57 is index 7, so 7 - 4 = 3 becomes the top row; level 69 is index 19 and gives 15.
  // Level 51 at scroll 6 lies above the window, so its index 1 becomes the top. A number outside
  // the arenas is remembered but moves nothing. A level equal to the current one does not scroll
  // either, which protects a manual scroll.
  const std::vector<Case> cases = {
      {"level-057 scrolls to 3, the same view keeps a manual scroll",
       false,
       {{"baked/vn1/level-057.obll", 0, 57, 3}, {"baked/vn1/level-057.obll", 10, 57, 10}}},
      {"a visible arena does not scroll", false, {{"baked/vn1/level-052.obll", 0, 52, 0}}},
      {"an arena above the list scrolls up to it", false, {{"baked/vn1/level-051.obll", 6, 51, 1}}},
      {"the last arena", false, {{"baked/vn1/level-069.obll", 0, 69, 15}}},
      {"below the first arena", false, {{"baked/vn1/level-049.obll", 4, 49, 4}}},
      {"past the arenas", false, {{"baked/vn1/level-070.obll", 4, 70, 4}}},
      {"past the expansion's arenas", true, {{"baked/vn1uf/level-060.obll", 0, 60, 0}}},
      {"a plus sign", false, {{"level-+55.obll", 0, 55, 1}}},
      {"level- alone", false, {{"baked/vn1/level-057.obll", 0, 57, 3}, {"baked/vn1/level-.obll", std::nullopt, std::nullopt, 3}}},
      {"level-x", false, {{"baked/vn1/level-x.obll", 0, std::nullopt, 0}}},
      {"another prefix", false, {{"baked/vn1/map-057.obll", 0, std::nullopt, 0}}},
      {"a minus sign", false, {{"level--5.obll", 0, std::nullopt, 0}}},
      {"too large", false, {{"level-4294967296.obll", 0, std::nullopt, 0}}},
      {"empty path", false, {{"", 0, std::nullopt, 0}}},
      {"a cleared level then the same level scrolls again",
       false,
       {{"level-057.obll", 0, 57, 3}, {"level-x.obll", 0, std::nullopt, 0}, {"level-057.obll", std::nullopt, 57, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The expansion flag is fixed at load time, so these cases load their own lobby and do not
    // copy the shared one.
    const LobbyArt art;
    test::MenuArtFiles files = test::vn1_lobby_art();
    Result<LobbyVn1> loaded = art.load(files, c.expansion);
    ASSERT_TRUE(loaded.ok());
    LobbyVn1& lobby = *loaded;
    net::LobbyView view = pair_view(1);
    for (const Step& step : c.steps) {
      SCOPED_TRACE(step.level);
      if (step.scroll_before) lobby.arena_scroll = *step.scroll_before;
      view.level = step.level;
      lobby_vn1_set_view(lobby, view);
      EXPECT_EQ(lobby.current_level, step.current);
      EXPECT_EQ(lobby.arena_scroll, step.scroll);
      ASSERT_TRUE(lobby.view);
      // The view has to be kept whole, also when its level text could not be read as a number.
      EXPECT_TRUE(*lobby.view == view);
    }
  }
}

// The line is chosen by the first rule that applies: a running game, then a member on a slot the
// level lacks, then the admin's or the member's own state. Several views satisfy more than one
// rule on purpose, so that the order is tested and not just the texts.
TEST(AppLobbyVn1View, StatusLineRules) {
  struct Case {
    const char* name;
    std::optional<net::LobbyView> view;
    std::string line;
  };
  // The admin is alone here, so without the rule for a running game this view would read "Waiting
  // for players to join".
  const auto playing = view_of(1, 1, {member(1, 0, "Ann", true)}, 4, 0xFF, true);
  // The mask 0xDF has bit 5 cleared and Bo sits in slot 5. Bo has agreed and is the local member,
  // so the arena warning has to win over "Agreed - waiting for the host".
  const auto closed_slot = view_of(2, 1, {member(1, 0, "Ann", true), member(2, 5, "Bo", true)}, 4, 0xDF);
  // All eight bits are set, yet slot 9 has no bit of its own and must count as a slot the level
  // lacks.
  const auto slot_nine = view_of(2, 1, {member(1, 0, "Ann", true), member(2, 9, "Bo", true)});
  // The admin is left out of both numbers: of three members with Bo agreed and Cy not, the line
  // says 1 of 2. The admin's own agreement still matters, for with Ann not agreed it stays at "1
  // of 1" and does not offer START. With no admin known, or when the local id is not in the list,
  // the member's texts are used.
  const std::vector<Case> cases = {
      {"no view", std::nullopt, ""},
      {"playing comes first", playing, "Waiting for the game to finish"},
      {"a slot the level lacks", closed_slot, "Too many players for this arena"},
      {"a slot above 7", slot_nine, "Too many players for this arena"},
      {"admin alone", view_of(1, 1, {member(1, 0, "Ann", true)}), "Waiting for players to join"},
      {"admin, one not agreed", pair_view(1), "Waiting for agreement (0 of 1)"},
      {"admin not agreed, the other agreed", view_of(1, 1, {member(1, 0, "Ann", false), member(2, 1, "Bo", true)}),
       "Waiting for agreement (1 of 1)"},
      {"everyone agreed", pair_view(1, true), "Everyone agreed - press START"},
      {"three, one of two agreed",
       view_of(1, 1, {member(1, 0, "Ann", true), member(2, 1, "Bo", true), member(3, 2, "Cy", false)}),
       "Waiting for agreement (1 of 2)"},
      {"a member who agreed", pair_view(2, true), "Agreed - waiting for the host"},
      {"a member who has not", pair_view(2), "Press START to agree"},
      {"no admin known", view_of(2, std::nullopt, {member(2, 1, "Bo", false)}), "Press START to agree"},
      {"no admin known, agreed", view_of(2, std::nullopt, {member(2, 1, "Bo", true)}),
       "Agreed - waiting for the host"},
      {"not among the members", view_of(5, 1, {member(1, 0, "Ann", true)}), "Press START to agree"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lobby_vn1_status_line(lobby_with(c.view)), c.line);
  }
}

// The panel puts its own rows above the rules: the passphrase if it is known, then the player
// count if there is a view. The presses on the panel depend on this order, because they find a row
// by its position.
TEST(AppLobbyVn1View, PanelRows) {
  LobbyVn1 lobby = lobby_with(std::nullopt);
  const std::vector<LobbyRulesRow> rules = {{"Fog", "far"}, {"AI wizards", "2"}};
  // With neither a view nor a passphrase value nothing is put in front, and the rules come back
  // unchanged.
  lobby_vn1_set_rules_rows(lobby, rules, std::nullopt);
  EXPECT_EQ(lobby_vn1_panel_rows(lobby), rules);

  lobby_vn1_set_view(lobby, view_of(1, 1, {member(1, 0, "Ann", true), member(2, 1, "", false)}, 6));
  // An empty passphrase differs from an absent one: empty adds the row and shows "none", absent
  // leaves the row out.
  lobby_vn1_set_rules_rows(lobby, rules, "");
  EXPECT_EQ(lobby_vn1_panel_rows(lobby),
            (std::vector<LobbyRulesRow>{{"Passphrase", "none"}, {"Players", "2 of 6"}, {"Fog", "far"}, {"AI wizards", "2"}}));
  // The new rows replace the old ones, so "AI wizards" must be gone from the result.
  lobby_vn1_set_rules_rows(lobby, {{"Fog", "near"}}, "open-sesame");
  EXPECT_EQ(lobby_vn1_panel_rows(lobby),
            (std::vector<LobbyRulesRow>{{"Passphrase", "open-sesame"}, {"Players", "2 of 6"}, {"Fog", "near"}}));
}

// Members are found by id, not by slot; the ids and slots are chosen to differ. A given name is
// used as it is, an empty one falls back to the default name of the member's slot.
TEST(AppLobbyVn1View, MemberNames) {
  const auto& defaults = ruv::sim::wizard_name_table(ruv::sim::GameId::vn1);
  const LobbyVn1 lobby = lobby_with(
      view_of(1, 1, {member(1, 0, "Ann", true), member(2, 2, "", false), member(3, 9, "", false), member(4, 3, "Dee", false)}));
  EXPECT_EQ(lobby_vn1_member_name(lobby, 1), "Ann");
  EXPECT_EQ(lobby_vn1_member_name(lobby, 2), defaults[2]);
  EXPECT_EQ(lobby_vn1_member_name(lobby, 3), defaults[7]) << "slot 9 takes the name of slot 7";
  EXPECT_EQ(lobby_vn1_member_name(lobby, 4), "Dee");
  // An unknown id, like a lobby without a view, gives an empty name and no failure.
  EXPECT_EQ(lobby_vn1_member_name(lobby, 8), "");
  EXPECT_EQ(lobby_vn1_member_name(lobby_with(std::nullopt), 1), "");
}

// --- Keys, notice and queue ------------------------------------------------------------------------

TEST(AppLobbyVn1Text, PassphraseEntryCharacters) {
  // Text input reaches the lobby whatever is on screen, so the first checks cover no prompt and
  // the wrong prompt before the entry is opened.
  LobbyVn1 lobby = lobby_with(pair_view(1));
  lobby_vn1_text_type(lobby, U'a');
  EXPECT_FALSE(lobby.prompt) << "typing without the entry open does nothing";
  lobby.prompt = LobbyRulesPanel{};
  lobby_vn1_text_type(lobby, U'a');
  // Typing must neither close the rules panel nor turn it into an entry.
  EXPECT_TRUE(std::holds_alternative<LobbyRulesPanel>(*lobby.prompt));

  lobby.prompt = LobbyPassphraseEntry{};
  // Letters, digits and the marks - _ . ! ? are kept. The space, the hash, the accented letter and
  // the tab are dropped one by one without ending the input, so the z after them still arrives.
  // Nine characters remain.
  for (char32_t c : std::u32string(U"Ab9 #-_.!?\u00e9\tz")) lobby_vn1_text_type(lobby, c);
  EXPECT_EQ(std::get<LobbyPassphraseEntry>(*lobby.prompt).text, "Ab9-_.!?z");
  // The entry holds 24 characters: of the 30 typed here, 15 fit after the 9 already there and the
  // rest are ignored.
  for (int i = 0; i < 30; ++i) lobby_vn1_text_type(lobby, U'x');
  EXPECT_EQ(std::get<LobbyPassphraseEntry>(*lobby.prompt).text, "Ab9-_.!?z" + std::string(15, 'x'));
  // Removes 23 of the 24 characters, which leaves the first.
  for (int i = 0; i < 23; ++i) lobby_vn1_text_backspace(lobby);
  EXPECT_EQ(std::get<LobbyPassphraseEntry>(*lobby.prompt).text, "A");
  lobby_vn1_text_backspace(lobby);
  // The text is already empty at this call, so it must do nothing.
  lobby_vn1_text_backspace(lobby);
  EXPECT_EQ(std::get<LobbyPassphraseEntry>(*lobby.prompt).text, "");
  // Editing queues nothing; the passphrase is sent on only when the entry is confirmed.
  EXPECT_TRUE(lobby.actions.empty());
}

// Enter confirms and Escape dismisses the prompt that is open. Escape leaves the lobby only when
// there is none, so one key press never does both.
TEST(AppLobbyVn1Text, CommitAndCancel) {
  struct Case {
    const char* name;
    std::optional<LobbyPrompt> prompt;
    bool commit;  // else cancel (Escape)
    // The whole queue is compared, so an empty list means that the key must not ask for anything.
    // An empty entry still sends set_passphrase with empty text.
    Actions queued;
  };
  const std::vector<Case> cases = {
      {"Enter on an empty entry", LobbyPassphraseEntry{}, true, {act(LobbyActionKind::set_passphrase, 0, false, "")}},
      {"Enter on a typed entry", LobbyPassphraseEntry{"x1"}, true, {act(LobbyActionKind::set_passphrase, 0, false, "x1")}},
      {"Enter on the kick question", LobbyKickConfirm{"Bo", 2}, true, {act(LobbyActionKind::kick, 2)}},
      {"Enter on the rules panel", LobbyRulesPanel{}, true, {}},
      {"Enter with nothing open", std::nullopt, true, {}},
      {"Escape on the rules panel", LobbyRulesPanel{}, false, {}},
      {"Escape on the kick question", LobbyKickConfirm{"Bo", 2}, false, {}},
      {"Escape with nothing open", std::nullopt, false, {act(LobbyActionKind::leave)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LobbyVn1 lobby = lobby_with(pair_view(1));
    lobby.prompt = c.prompt;
    if (c.commit)
      lobby_vn1_text_commit(lobby);
    else
      lobby_vn1_text_cancel(lobby);
    // Whatever the key and the prompt, nothing may be left open afterwards.
    EXPECT_FALSE(lobby.prompt);
    // Taking the actions also empties the queue, which the next line checks; otherwise the same
    // request would be handed out twice.
    EXPECT_EQ(lobby_vn1_take_actions(lobby), c.queued);
    EXPECT_TRUE(lobby.actions.empty());
  }
  LobbyVn1 lobby = lobby_with(pair_view(1));
  lobby.prompt = LobbyRulesPanel{};
  // The first Escape uses itself up on the panel. The second finds nothing open and queues the
  // leave.
  lobby_vn1_text_cancel(lobby);
  lobby_vn1_text_cancel(lobby);
  EXPECT_EQ(lobby_vn1_take_actions(lobby), (Actions{act(LobbyActionKind::leave)})) << "Escape twice leaves";
}

// A second notice replaces the first and does not wait behind it. A notice lasts 5 seconds, and
// reaching zero already removes it.
TEST(AppLobbyVn1Text, ClockAndNotice) {
  LobbyVn1 lobby = lobby_with(pair_view(1));
  lobby_vn1_set_notice(lobby, "first");
  lobby_vn1_set_notice(lobby, "second");
  // The steps 4.75 and 0.25 are exact in binary floating point, so the sum is exactly 5 and the
  // test hits the limit itself and not a value near it.
  lobby_vn1_advance(lobby, 4.75f);
  ASSERT_TRUE(lobby.notice);
  EXPECT_EQ(lobby.notice->text, "second");
  lobby_vn1_advance(lobby, 0.25f);
  EXPECT_FALSE(lobby.notice) << "gone at zero";
  EXPECT_EQ(lobby.clock, 5.0f);
}

// --- Pointer presses -------------------------------------------------------------------------------

// A press in a 320 x 200 window, where window and frame points agree.
void press(LobbyVn1& lobby, float x, float y) { lobby_vn1_click(lobby, 320, 200, x, y); }

// The 320 x 200 frame is scaled by the smaller of the two window ratios and centred, and presses
// go through the inverse. Window 1280 x 960 gives min(4, 4.8) = 4, so the picture is 800 high with
// 80 above it.
TEST(AppLobbyVn1Click, LetterboxMapping) {
  LobbyVn1 lobby = lobby_with(pair_view(2));
  // Undoing the mapping: 1160 / 4 = 290 and (600 - 80) / 4 = 130.
  lobby_vn1_click(lobby, 1280, 960, 1160, 600);  // frame point (290, 130): START
  EXPECT_EQ(lobby_vn1_take_actions(lobby), (Actions{act(LobbyActionKind::agree)}));
  // The picture starts at row 80, so row 79 is the last one in the bar, and a press there must not
  // be pulled onto the frame.
  lobby_vn1_click(lobby, 1280, 960, 1160, 79);  // above the frame
  EXPECT_TRUE(lobby.actions.empty());
  // Here the scale is 3.125 and the picture 625 high. The spare 375 rows halve to 187.5, and the
  // offset is cut to the whole pixel 187.
  lobby_vn1_click(lobby, 1000, 1000, 290 * 3.125f, 187 + 130 * 3.125f);
  EXPECT_EQ(lobby_vn1_take_actions(lobby), (Actions{act(LobbyActionKind::agree)}));

  struct Quad {
    float w, h;
    std::array<float, 4> rect;
  };
  // The third window is too wide and not too high: the scale is 1 and the bars are 160 on each
  // side. Drawing and pressing have to agree on these rectangles, or the boxes would sit beside
  // their pictures.
  for (const Quad& q : {Quad{1280, 960, {0, 80, 1280, 800}}, Quad{1000, 1000, {0, 187, 1000, 625}},
                        Quad{640, 200, {160, 0, 320, 200}}}) {
    const LobbyVn1Drawn drawn = lobby_vn1_step(lobby, q.w, q.h, 0, 0);
    ASSERT_EQ(drawn.quads.size(), 1u);
    EXPECT_EQ(drawn.quads[0].rect, q.rect);
    EXPECT_EQ(drawn.quads[0].uv, (std::array<float, 4>{0, 0, 320, 200}));
    EXPECT_EQ(drawn.quads[0].tint, (std::array<float, 4>{1, 1, 1, 1}));
  }
}

TEST(AppLobbyVn1Click, LobbyBoxes) {
  // Names the situations a press can meet, so the table below stays short and each case gets a
  // newly built view.
  enum class Who { none, admin, member, admin_alone, admin_all_agreed, playing };
  const auto view_for = [](Who who) -> std::optional<net::LobbyView> {
    switch (who) {
      case Who::none: return std::nullopt;
      case Who::admin: return pair_view(1);
      case Who::member: return pair_view(2);
      case Who::admin_alone: return view_of(1, 1, {member(1, 0, "Ann", true)});
      case Who::admin_all_agreed: return pair_view(1, true);
      case Who::playing: return view_of(1, 1, {member(1, 0, "Ann", true)}, 4, 0xFF, true);
    }
    // Reached only with a value outside the enumeration; it gives the lambda a result on every
    // path.
    return std::nullopt;
  };
  // One press and its full outcome. The defaults mean that no panel opens, the list stays at the
  // top and no notice appears, so a case lists just what it changes.
  struct Case {
    const char* name;
    Who who;
    float x, y;
    Actions queued;
    bool rules_opened = false;
    // The scroll stops at 0 and at 15, which is 20 arenas less the 5 visible rows. Scrolling needs
    // no view, unlike choosing an arena.
    uint32_t scroll_before = 0, scroll_after = 0;
    // The admin's START before everyone agreed sends nothing; it shows the status line as a notice
    // to say why.
    std::optional<std::string> notice = std::nullopt;
  };
  // Box edges count in whole pixels: x 256.9 still hits Leave and 257 does not. Arena rows are 12
  // high from y 72, so y 84 is row 1, and at scroll 2 that is level 50 + 2 + 1 = 53. At y 132 the
  // division gives row 5, which is capped at the last row 4, so level 54. At scroll 16 the last
  // row would be index 20, past the list, and nothing is sent. NAN fits no box.
  const std::vector<Case> cases = {
      {"Leave without a view", Who::none, 236, 156, {act(LobbyActionKind::leave)}},
      {"Leave while playing", Who::playing, 256.9f, 176.9f, {act(LobbyActionKind::leave)}},
      {"past Leave", Who::member, 257, 160, {}},
      {"Rules while playing", Who::playing, 200, 50, {}},
      {"Rules without a view", Who::none, 176, 46, {}, true},
      {"Rules at its lower edge beats scroll-up", Who::member, 200, 58.5f, {}, true},
      {"START without a view", Who::none, 290, 130, {}},
      {"START by the admin before agreement", Who::admin, 290, 130, {}, false, 0, 0, "Waiting for agreement (0 of 1)"},
      {"START by the admin alone", Who::admin_alone, 284, 126, {}, false, 0, 0, "Waiting for players to join"},
      {"START by the admin after agreement", Who::admin_all_agreed, 303.5f, 145.5f, {act(LobbyActionKind::agree)}},
      {"START by a member", Who::member, 290, 130, {act(LobbyActionKind::agree)}},
      {"scroll up at the top", Who::member, 200, 60, {}, false, 0, 0},
      {"scroll up", Who::none, 200, 71.9f, {}, false, 3, 2},
      {"scroll down", Who::none, 200, 140, {}, false, 0, 1},
      {"scroll down at the end", Who::member, 200, 148, {}, false, 15, 15},
      {"arena row 1 by the admin", Who::admin, 180, 84, {act(LobbyActionKind::set_level, 53)}, false, 2, 2},
      {"arena row capped at the fifth", Who::admin, 262, 132, {act(LobbyActionKind::set_level, 54)}},
      {"arena row past the list", Who::admin, 180, 120, {}, false, 16, 16},
      {"arena row by a member", Who::member, 180, 84, {}},
      {"arena row without a view", Who::none, 180, 84, {}},
      {"between the arena list and scroll-down", Who::admin, 180, 133.5f, {}},
      {"nowhere", Who::admin, 5, 5, {}},
      {"not a number", Who::admin, NAN, NAN, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LobbyVn1 lobby = lobby_with(view_for(c.who));
    // Set after the view has been handed over, because lobby_vn1_set_view may move the scroll
    // itself.
    lobby.arena_scroll = c.scroll_before;
    press(lobby, c.x, c.y);
    EXPECT_EQ(lobby_vn1_take_actions(lobby), c.queued);
    EXPECT_EQ(lobby.prompt, c.rules_opened ? std::optional<LobbyPrompt>(LobbyRulesPanel{}) : std::nullopt);
    EXPECT_EQ(lobby.arena_scroll, c.scroll_after);
    EXPECT_EQ(lobby.notice ? std::optional(lobby.notice->text) : std::nullopt, c.notice);
    // A fresh notice must have its full 5 seconds. Without a notice the fallback value makes the
    // comparison hold.
    EXPECT_EQ(lobby.notice ? lobby.notice->remaining : 5.0f, 5.0f);
  }
}

// Starts with the hit test alone, then the meaning of a press on a seat, which depends on who sits
// there, whether the local member is the admin, and whether the lobby is full.
TEST(AppLobbyVn1Click, Seats) {
  // Seat k's sprite is 20 x 30 at its table corner; slot 7 has no free-seat sprite, so its seat is 24 x 44.
  EXPECT_EQ(lobby_vn1_seat_at(art_lobby().seat_sprites, 51, 47), 0);
  // Seat 0 has its corner at (51, 47) and covers 51 to 70 and 47 to 76, so this is a point in its
  // last pixel. At x 71 the seat has ended.
  EXPECT_EQ(lobby_vn1_seat_at(art_lobby().seat_sprites, 70.9f, 76.9f), 0);
  EXPECT_EQ(lobby_vn1_seat_at(art_lobby().seat_sprites, 71, 50), std::nullopt);
  EXPECT_EQ(lobby_vn1_seat_at(art_lobby().seat_sprites, 102, 129.9f), 6);
  // This seat starts at x 129 and is 24 wide, so 152 is its last column and 153 is outside.
  EXPECT_EQ(lobby_vn1_seat_at(art_lobby().seat_sprites, 152.5f, 142.5f), 7);
  EXPECT_EQ(lobby_vn1_seat_at(art_lobby().seat_sprites, 153, 120), std::nullopt);
  // The last pixel of seat 0 at the fallback size: 51 + 23 = 74 and 47 + 43 = 90.
  EXPECT_EQ(lobby_vn1_seat_at(SpriteSet{}, 74, 90), 0) << "no sprites: every seat 24 x 44";

  // Seats 0 to 2 are held, the rest are free. Capacity 3 makes the lobby full, and 0xEF removes
  // slot 4 from the level. Bo has no name, so the kick question has to find one.
  const auto three = [](uint32_t you, uint8_t capacity, uint8_t open) {
    return view_of(you, 1, {member(1, 0, "Ann", true), member(2, 1, "", false), member(3, 2, "Cy", true)}, capacity,
                   open);
  };
  // Five pixels inside the corner lies within the seat at either sprite size.
  const auto seat_point = [](size_t k) {
    return std::array<float, 2>{static_cast<float>(kLobbyVn1Seats[k][0]) + 5, static_cast<float>(kLobbyVn1Seats[k][1]) + 5};
  };
  struct Case {
    const char* name;
    std::optional<net::LobbyView> view;
    size_t seat;
    Actions queued;
    // Pressing a held seat as the admin only opens the question; nothing is queued until it is
    // confirmed.
    std::optional<LobbyKickConfirm> kick = std::nullopt;
  };
  // The question carries the name as shown, here the default for slot 1, together with the
  // member's id for the later kick action.
  const std::string bo = std::string(ruv::sim::wizard_name_table(ruv::sim::GameId::vn1)[1]);
  // In a full lobby a member may still move to a free seat, as that adds nobody. The admin's press
  // there raises the capacity by one instead, from 3 to 4, and does not move the admin.
  const std::vector<Case> cases = {
      {"the admin on another's seat", three(1, 4, 0xFF), 1, {}, LobbyKickConfirm{bo, 2}},
      {"the admin on its own seat", three(1, 4, 0xFF), 0, {}},
      {"a member on another's seat", three(2, 4, 0xFF), 2, {}},
      {"a member on a free seat", three(2, 4, 0xFF), 4, {act(LobbyActionKind::pick_wizard, 4)}},
      {"a member on a free seat of a full lobby", three(2, 3, 0xFF), 4, {act(LobbyActionKind::pick_wizard, 4)}},
      {"the admin on a free seat", three(1, 4, 0xFF), 5, {act(LobbyActionKind::pick_wizard, 5)}},
      {"the admin on a free seat of a full lobby", three(1, 3, 0xFF), 5, {act(LobbyActionKind::set_capacity, 4)}},
      {"a seat the level lacks", three(2, 4, 0xEF), 4, {}},
      {"no view", std::nullopt, 3, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LobbyVn1 lobby = lobby_with(c.view);
    const auto [x, y] = seat_point(c.seat);
    press(lobby, x, y);
    EXPECT_EQ(lobby_vn1_take_actions(lobby), c.queued);
    if (c.kick) {
      // Stops here when no prompt is open, since the next line reads the optional.
      ASSERT_TRUE(lobby.prompt);
      EXPECT_EQ(std::get<LobbyKickConfirm>(*lobby.prompt), *c.kick);
    } else {
      EXPECT_FALSE(lobby.prompt);
    }
  }
  LobbyVn1 lobby = lobby_with(three(2, 4, 0xFF));
  // Called directly, because no point on the screen leads to such a slot. Slot 8 is the first one
  // past the end of the eight-bit open mask.
  lobby_vn1_seat_click(lobby, 8);
  lobby_vn1_seat_click(lobby, 200);
  EXPECT_TRUE(lobby.actions.empty()) << "slots past 7 are never picked";
}

TEST(AppLobbyVn1Click, Prompts) {
  // Panel rows are 9 high from y 80. With a passphrase row the players row is at 89 and the first
  // rule at 98; without it both move up by one row. The rows run from x 86 to 235. Rule numbers
  // count the rules alone, so the first rule is 0 wherever it stands.
  struct Case {
    const char* name;
    bool admin;
    // An empty optional removes the passphrase row; an empty string keeps it. Presses at the same
    // height therefore mean different rows.
    std::optional<std::string> passphrase;  // the rules panel's passphrase label
    LobbyPrompt prompt;
    // The right half of a value steps forward, everything left of it backward. The OK box takes
    // its edge, 81, but not 81.5, unlike the lobby boxes, which count whole pixels. The cancel box
    // also closes the rules panel, although no button is drawn there.
    float x, y;
    Actions queued;
    // The prompt expected after the press. Stepping a value leaves the panel open, while OK and
    // cancel close it. Presses that hit nothing, and a member's presses on the rows, leave it as
    // it was and do not reach the lobby below.
    std::optional<LobbyPrompt> after;
    // Varied for one case: stepping back from 0 must send 0 again, as an unsigned 8-bit value
    // would otherwise wrap to 255.
    uint8_t capacity = 4;
  };
  // "< 2 of 4 >" is 42 wide at 194..236: its right half starts at 215.
  const std::vector<Case> cases = {
      {"OK closes the rules panel", true, std::nullopt, LobbyRulesPanel{}, 70, 110, {}, std::nullopt},
      {"OK on the kick question", true, std::nullopt, LobbyKickConfirm{"Bo", 2}, 70, 110, {act(LobbyActionKind::kick, 2)},
       std::nullopt},
      {"OK edges", true, std::nullopt, LobbyKickConfirm{"Bo", 2}, 81, 116, {act(LobbyActionKind::kick, 2)}, std::nullopt},
      {"past OK", true, std::nullopt, LobbyKickConfirm{"Bo", 2}, 81.5f, 110, {}, LobbyKickConfirm{"Bo", 2}},
      {"OK on the entry", true, std::nullopt, LobbyPassphraseEntry{"ab"}, 68, 106,
       {act(LobbyActionKind::set_passphrase, 0, false, "ab")}, std::nullopt},
      {"cancel on the kick question", true, std::nullopt, LobbyKickConfirm{"Bo", 2}, 250, 115, {}, std::nullopt},
      {"cancel on the rules panel", true, std::nullopt, LobbyRulesPanel{}, 240, 105, {}, std::nullopt},
      {"the passphrase row", true, "", LobbyRulesPanel{}, 100, 80, {}, LobbyPassphraseEntry{}},
      {"players forward", true, "", LobbyRulesPanel{}, 215, 89, {act(LobbyActionKind::set_capacity, 5)},
       LobbyRulesPanel{}},
      {"players backward", true, "", LobbyRulesPanel{}, 214.5f, 97.9f, {act(LobbyActionKind::set_capacity, 3)},
       LobbyRulesPanel{}},
      {"players backward from 0", true, "", LobbyRulesPanel{}, 90, 90, {act(LobbyActionKind::set_capacity, 0)},
       LobbyRulesPanel{}, 0},
      {"first rule forward", true, "", LobbyRulesPanel{}, 235, 98, {act(LobbyActionKind::rule, 0, true)},
       LobbyRulesPanel{}},
      {"second rule backward", true, "", LobbyRulesPanel{}, 86, 107, {act(LobbyActionKind::rule, 1, false)},
       LobbyRulesPanel{}},
      {"players without a passphrase row", true, std::nullopt, LobbyRulesPanel{}, 230, 80,
       {act(LobbyActionKind::set_capacity, 5)}, LobbyRulesPanel{}},
      {"first rule without a passphrase row", true, std::nullopt, LobbyRulesPanel{}, 230, 89,
       {act(LobbyActionKind::rule, 0, true)}, LobbyRulesPanel{}},
      {"below the rows", true, "", LobbyRulesPanel{}, 150, 116, {}, LobbyRulesPanel{}},
      {"at the right edge", true, "", LobbyRulesPanel{}, 236, 89, {}, LobbyRulesPanel{}},
      {"a member on the rows", false, "", LobbyRulesPanel{}, 215, 89, {}, LobbyRulesPanel{}},
      {"rows of the kick question", true, "", LobbyKickConfirm{"Bo", 2}, 100, 80, {}, LobbyKickConfirm{"Bo", 2}},
      {"the seats under an overlay", true, std::nullopt, LobbyRulesPanel{}, 80, 50, {}, LobbyRulesPanel{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Ann is the admin with id 1, so looking through id 2 gives an ordinary member.
    net::LobbyView view = pair_view(c.admin ? 1 : 2);
    view.capacity = c.capacity;
    LobbyVn1 lobby = lobby_with(view);
    lobby_vn1_set_rules_rows(lobby, {{"Fog", "far"}, {"AI wizards", "2"}}, c.passphrase);
    // Set directly to start from the wanted prompt without the presses that would open it.
    lobby.prompt = c.prompt;
    press(lobby, c.x, c.y);
    EXPECT_EQ(lobby_vn1_take_actions(lobby), c.queued);
    EXPECT_EQ(lobby.prompt, c.after);
  }
}

// --- The drawn frame -------------------------------------------------------------------------------

using Rgb = std::array<uint8_t, 3>;

// The picture has 4 bytes per pixel in rows of 320, so (54, 26) starts at byte 4 * (26 * 320 + 54)
// = 33496. Alpha is left out of the comparison.
Rgb rgb_at(const LobbyVn1Drawn& drawn, int x, int y) {
  const size_t at = 4 * (static_cast<size_t>(y) * 320 + static_cast<size_t>(x));
  return {drawn.rgba[at], drawn.rgba[at + 1], drawn.rgba[at + 2]};
}
// Palette components run from 0 to 63 and are multiplied by 4 for the 8-bit picture, so the
// brightest value is 252 and not 255. This has to match the conversion in the drawing code.
Rgb colour(const std::array<uint8_t, kMenuPaletteBytes>& palette, uint8_t index) {
  return {static_cast<uint8_t>(palette[3 * index] * 4), static_cast<uint8_t>(palette[3 * index + 1] * 4),
          static_cast<uint8_t>(palette[3 * index + 2] * 4)};
}
// Repeats the pattern of the synthetic background, so a test can tell that a pixel was left alone.
// The indices run from 1 to 13; at (5, 180) the sum 365 leaves 1, which gives index 2.
uint8_t background_at(int x, int y) { return static_cast<uint8_t>(1 + (x + 2 * y) % 13); }

// A frame at 320 x 200 with the pointer at (px, py).
LobbyVn1Drawn draw(LobbyVn1& lobby, float px = -50, float py = -50) { return lobby_vn1_step(lobby, 320, 200, px, py); }

TEST(AppLobbyVn1Draw, WithoutAViewAndTheImage) {
  LobbyVn1 lobby = lobby_with(std::nullopt);
  // With no pointer picture nothing can cover the probed corner at (0, 0).
  lobby.pointer_sprites.reset();
  // Keeps the address of the buffer. If it is the same after drawing, the frame was neither
  // replaced nor reallocated.
  const uint8_t* frame = lobby.frame.data();
  const LobbyVn1Drawn drawn = draw(lobby);
  ASSERT_EQ(drawn.rgba.size(), 256000u);
  EXPECT_EQ(lobby.frame.data(), frame) << "the scratch frame is reused";
  // Every pixel must be opaque. ASSERT ends the test at the first bad one, where EXPECT could
  // report 64000.
  for (size_t i = 3; i < drawn.rgba.size(); i += 4) ASSERT_EQ(drawn.rgba[i], 255);
  const auto& pal = lobby.lobby_palette;
  for (const auto [x, y] : {std::array{0, 0}, std::array{319, 199}, std::array{5, 180}, std::array{120, 170}})
    EXPECT_EQ(rgb_at(drawn, x, y), colour(pal, background_at(x, y))) << x << "," << y;
  // Without a view no seat can be taken, so seat k shows picture k + 1, the first run of eight.
  for (size_t k = 0; k < 8; ++k)
    EXPECT_EQ(rgb_at(drawn, kLobbyVn1Seats[k][0], kLobbyVn1Seats[k][1]),
              colour(pal, static_cast<uint8_t>(test::kLobbyArtSeatBase + k + 1)))
        << "seat " << k;
  EXPECT_EQ(rgb_at(drawn, 26, 170), colour(pal, background_at(26, 170))) << "no status line";
}

TEST(AppLobbyVn1Draw, SeatsBlinkAndFreeSeats) {
  // Ann (admin, slot 0), Bo (slot 1, not agreed), Cy (slot 2, agreed); slot 3 open, slot 4 closed.
  const net::LobbyView view =
      view_of(2, 1, {member(1, 0, "Ann", false), member(2, 1, "Bo", false), member(3, 2, "Cy", true)}, 4, 0xEF);
  // The pictures follow the runs at 1, 9 and 17. Ann has not agreed but shows 17, as the admin
  // counts as agreed. Bo changes between 10 and 18, and Cy stays at 19. Free slot 3 shows 12, or 4
  // once the lobby is full, and closed slot 4 shows 5.
  struct Case {
    const char* name;
    // In seconds, at 70 ticks a second; the picture changes every 16 ticks. The cases aim at the
    // middle of a tick, such as 15.5 / 70, so rounding cannot move them into the next one.
    float clock;
    uint8_t capacity;
    std::array<size_t, 5> sprites;  // slots 0..4
  };
  const std::vector<Case> cases = {
      {"tick 0", 0, 4, {17, 10, 19, 12, 5}},
      {"tick 15", 15.5f / 70, 4, {17, 10, 19, 12, 5}},
      {"tick 16 shows the agreed picture", 16.5f / 70, 4, {17, 18, 19, 12, 5}},
      {"tick 32", 32.5f / 70, 4, {17, 10, 19, 12, 5}},
      {"a full lobby", 0, 3, {17, 10, 19, 4, 5}},
      {"a negative clock counts as tick 0", -3, 4, {17, 10, 19, 12, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    net::LobbyView v = view;
    // Three members with capacity 3 fill the lobby; with 4 one place is left.
    v.capacity = c.capacity;
    LobbyVn1 lobby = lobby_with(v);
    lobby.clock = c.clock;
    const LobbyVn1Drawn drawn = draw(lobby);
    // Probes the last pixel of the 20 x 30 sprite, which shows that the picture is drawn to its
    // far corner.
    for (size_t k = 0; k < c.sprites.size(); ++k)
      EXPECT_EQ(rgb_at(drawn, kLobbyVn1Seats[k][0] + 19, kLobbyVn1Seats[k][1] + 29),
                colour(lobby.lobby_palette, static_cast<uint8_t>(test::kLobbyArtSeatBase + c.sprites[k])))
          << "seat " << k;
  }
}

TEST(AppLobbyVn1Draw, NamesWithOutlines) {
  // "Ann" is 15 wide (5 per glyph, its pixels in each glyph's first column): over seat 0 (20 wide)
  // it starts at 51 + 10 - 7 = 54 on row 26.
  LobbyVn1 lobby = lobby_with(view_of(2, 1, {member(1, 0, "Ann", true), member(2, 5, "ABCDEFGHIJKL", false),
                                            member(3, 7, "Z", false)}));
  const LobbyVn1Drawn drawn = draw(lobby);
  const auto& pal = lobby.lobby_palette;
  // Other members' names are gold, the local member's is white, and both get a black outline.
  const Rgb gold = colour(pal, test::kLobbyArtGold), white = colour(pal, test::kLobbyArtWhite),
            black = colour(pal, test::kLobbyArtBlack);
  EXPECT_EQ(rgb_at(drawn, 54, 26), gold);
  // The glyph's lowest row; together with row 26 above it the letter is 7 rows high.
  EXPECT_EQ(rgb_at(drawn, 54, 32), gold);
  EXPECT_EQ(rgb_at(drawn, 59, 26), gold) << "the second glyph";
  // The four neighbours of the lit column: left, right, above and below it.
  for (const auto [x, y] : {std::array{53, 26}, std::array{55, 26}, std::array{54, 25}, std::array{54, 33}})
    EXPECT_EQ(rgb_at(drawn, x, y), black) << x << "," << y;
  // The local member's 12 letters are cut to 9 (45 of at most 48), centred over seat 5 at
  // 77 + 10 - 22 = 65 on row 157; the tenth letter would start at 110.
  EXPECT_EQ(rgb_at(drawn, 65, 157), white);
  // The ninth letter starts at 65 + 8 * 5 = 105 and is the last one drawn.
  EXPECT_EQ(rgb_at(drawn, 105, 157), white);
  EXPECT_EQ(rgb_at(drawn, 110, 157), colour(pal, background_at(110, 157)));
  // Slot 7 lacks its free-seat sprite: the name is centred on half of 24, 129 + 12 - 2.
  EXPECT_EQ(rgb_at(drawn, 139, 157), gold);
}

TEST(AppLobbyVn1Draw, LabelsArenasAndBottomLine) {
  LobbyVn1 lobby = lobby_with(view_of(1, 1, {member(1, 0, "Ann", true)}));
  lobby.view->level = "baked/vn1/level-051.obll";
  // The edited view is handed over again because the white row follows the current level, which is
  // derived here and not while drawing.
  lobby_vn1_set_view(lobby, *lobby.view);
  const auto& pal = lobby.lobby_palette;
  const Rgb white = colour(pal, test::kLobbyArtWhite), brown = colour(pal, test::kLobbyArtBrown),
            black = colour(pal, test::kLobbyArtBlack);

  // Small glyphs are 5 wide and advance 4: column 0 the text colour, 1 the shadow, 2 not drawn.
  LobbyVn1Drawn drawn = draw(lobby);
  // The middle of the box is 218, and half of 20 is 10, so the text starts at 208. The arena names
  // share that middle: 32 wide starts at 202, 36 wide at 200.
  EXPECT_EQ(rgb_at(drawn, 208, 42), brown) << "\"Rules\" (20 wide) centred in 173..263";
  EXPECT_EQ(rgb_at(drawn, 209, 42), black);
  // The third column of a glyph is left undrawn, so the background must show through and not a
  // filled box.
  EXPECT_EQ(rgb_at(drawn, 210, 42), colour(pal, background_at(210, 42)));
  EXPECT_EQ(rgb_at(drawn, 202, 72), brown) << "\"Lava Pit\" at rest";
  EXPECT_EQ(rgb_at(drawn, 200, 84), white) << "\"Ice Field\", the current arena, one line of 12 down";
  EXPECT_EQ(rgb_at(drawn, 72, 170), white) << "\"Waiting for players to join\" (108 wide) centred in 20..232";
  EXPECT_EQ(rgb_at(drawn, 73, 170), black);

  drawn = draw(lobby, 200, 50);
  EXPECT_EQ(rgb_at(drawn, 208, 42), white) << "the pointer lights \"Rules\"";
  drawn = draw(lobby, 55, 50);
  EXPECT_EQ(rgb_at(drawn, 106, 170), white) << "\"Ann (host)\" (40 wide) for the seat under the pointer";
  // The status line would have started here, so the seat's text replaces it and is not drawn over
  // it.
  EXPECT_EQ(rgb_at(drawn, 72, 170), colour(pal, background_at(72, 170)));

  // Too long on purpose. The pointer stays on the seat for the next draw, so the result also shows
  // that a notice goes before the seat's text.
  lobby_vn1_set_notice(lobby, std::string(60, 'N'));
  drawn = draw(lobby, 55, 50);
  EXPECT_EQ(rgb_at(drawn, 20, 170), white) << "a notice cut to 53 letters (212) starts at 20";
  EXPECT_EQ(rgb_at(drawn, 21, 170), black);
  EXPECT_EQ(rgb_at(drawn, 22, 170), colour(pal, background_at(22, 170)));

  // Rules cannot be pressed during a game, so it must not light up either.
  lobby.view->playing = true;
  drawn = draw(lobby, 200, 50);
  EXPECT_EQ(rgb_at(drawn, 208, 42), brown) << "not lit while playing";
}

// The pointer on a held seat names its member on the bottom line: " (host)" after the admin, else
// " (agreed)" after a member who has agreed, nothing after one who has not; a free seat leaves the
// status line. Each line reads as the same text shown as a notice does.
TEST(AppLobbyVn1Draw, TheSeatUnderThePointerNamesItsMember) {
  const std::string default_two = std::string(ruv::sim::wizard_name_table(ruv::sim::GameId::vn1)[2]);
  // The bytes from row 170 to the end, starting at 4 * 320 * 170 = 217600. The bottom line lies in
  // these rows, so comparing them compares its text.
  const auto bottom_rows = [](const LobbyVn1Drawn& drawn) {
    return std::vector<uint8_t>(drawn.rgba.begin() + 4 * 320 * 170, drawn.rgba.end());
  };
  struct Case {
    const char* name;
    bool bo_agreed;
    size_t seat;
    std::string line;  // empty: the status line
  };
  const Case cases[] = {
      {"the admin", false, 0, "Ann (host)"},
      {"a member who agreed", true, 1, "Bo (agreed)"},
      {"a member who has not agreed", false, 1, "Bo"},
      {"an agreed member without a name", false, 2, default_two + " (agreed)"},
      {"a free seat", true, 3, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    net::LobbyView view = pair_view(2, c.bo_agreed);
    // A third member without a name who has agreed, in slot 2; the default name must be used
    // together with the suffix.
    view.members.push_back(member(3, 2, "", true));
    LobbyVn1 lobby = lobby_with(view);
    const float x = static_cast<float>(kLobbyVn1Seats[c.seat][0]) + 5;
    const float y = static_cast<float>(kLobbyVn1Seats[c.seat][1]) + 5;
    // Drawn before the notice is set, because a notice would hide the seat's text.
    const std::vector<uint8_t> hovered = bottom_rows(draw(lobby, x, y));
    // The second picture is the reference. For the free seat it shows the status line's own text,
    // so equal pictures mean that the line was left alone. The pointer stays in place, so its
    // sprite is the same in both.
    lobby_vn1_set_notice(lobby, c.line.empty() ? lobby_vn1_status_line(lobby) : c.line);
    EXPECT_EQ(hovered, bottom_rows(draw(lobby, x, y)));
  }
}

TEST(AppLobbyVn1Draw, Overlays) {
  LobbyVn1 lobby = lobby_with(pair_view(1));
  // No passphrase is given, so "Players" is the first row and stands at y 80.
  lobby_vn1_set_rules_rows(lobby, {{"Fog", "far"}}, std::nullopt);
  // Overlays are coloured by the menu palette, not by the lobby palette used for the screen below
  // them.
  const auto& menu = lobby.menu_palette;
  const Rgb white = colour(menu, test::kLobbyArtMenuWhite);
  // The index of the synthetic scroll background depends on the column alone, so one argument is
  // enough.
  const auto scroll_at = [&](int x) { return colour(menu, static_cast<uint8_t>(30 + x % 7)); };

  lobby.prompt = LobbyRulesPanel{};
  LobbyVn1Drawn drawn = draw(lobby);
  EXPECT_EQ(rgb_at(drawn, 3, 3), scroll_at(3)) << "the scroll background";
  EXPECT_EQ(rgb_at(drawn, 128, 70), white) << "\"Session rules\" (63 wide) centred in 65..254";
  EXPECT_EQ(rgb_at(drawn, 86, 80), white) << "\"Players\"";
  EXPECT_EQ(rgb_at(drawn, 194, 80), white) << "\"< 2 of 4 >\" ends at 236";
  EXPECT_EQ(rgb_at(drawn, 66, 104), colour(menu, 105)) << "OK";
  EXPECT_EQ(rgb_at(drawn, 238, 104), scroll_at(238)) << "no cancel button on the rules panel";

  // Changes just the local id, which turns the same panel into a member's view of it.
  lobby.view->you = 2;
  drawn = draw(lobby);
  EXPECT_EQ(rgb_at(drawn, 194, 80), scroll_at(194)) << "a member sees the bare value";
  // The value keeps its right edge at 236, so without the brackets it starts later, at 210.
  EXPECT_EQ(rgb_at(drawn, 210, 80), white);

  lobby.prompt = LobbyKickConfirm{"Bo", 2};
  drawn = draw(lobby);
  EXPECT_EQ(rgb_at(drawn, 238, 104), colour(menu, 106)) << "cancel";
  EXPECT_EQ(rgb_at(drawn, 140, 92), white) << "\"Kick Bo?\" (38 wide) centred";
  // One column before the text is untouched, which fixes the centring to the pixel.
  EXPECT_EQ(rgb_at(drawn, 139, 92), scroll_at(139));

  lobby.prompt = LobbyPassphraseEntry{"ab"};
  lobby.scroll_bg.reset();
  // The caret is shown during the first quarter second and hidden during the second, so 0.2 and
  // 0.3 fall on the two sides of the change.
  lobby.clock = 0.2f;
  drawn = draw(lobby);
  EXPECT_EQ(rgb_at(drawn, 3, 3), colour(menu, 0)) << "no scroll background: black";
  EXPECT_EQ(rgb_at(drawn, 117, 90), white);
  EXPECT_EQ(rgb_at(drawn, 122, 90), white) << "the caret";
  lobby.clock = 0.3f;
  drawn = draw(lobby);
  EXPECT_EQ(rgb_at(drawn, 122, 90), colour(menu, 0)) << "the caret's hidden quarter second";
}

TEST(AppLobbyVn1Draw, Pointer) {
  struct Case {
    const char* name;
    bool prompt;
    // In the third case (601 / 4, (681 - 80) / 4) is (150.25, 150.25), so the picture lands at the
    // whole pixel 150. A position that is not a number is drawn at the corner and must not index
    // outside the frame.
    float w, h, px, py;
    int x, y;  // where the 2 x 2 pointer lands
  };
  const std::vector<Case> cases = {
      {"over the lobby", false, 320, 200, 150, 150, 150, 150},
      {"over an overlay", true, 320, 200, 150, 150, 150, 150},
      {"letterboxed", false, 1280, 960, 601, 681, 150, 150},
      {"not a number", false, 320, 200, NAN, NAN, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LobbyVn1 lobby = lobby_with(pair_view(1));
    if (c.prompt) lobby.prompt = LobbyRulesPanel{};
    const LobbyVn1Drawn drawn = lobby_vn1_step(lobby, c.w, c.h, c.px, c.py);
    // The pointer takes its colour from the menu palette on the lobby screen too, although the
    // pixels around it use the lobby palette.
    const Rgb pointer = colour(lobby.menu_palette, 200);
    EXPECT_EQ(rgb_at(drawn, c.x, c.y), pointer);
    EXPECT_EQ(rgb_at(drawn, c.x + 1, c.y + 1), pointer);
    // The pixel diagonally past the 2 x 2 picture must not belong to it, so the size is bounded
    // and not just the position.
    EXPECT_NE(rgb_at(drawn, c.x + 2, c.y + 2), pointer);
  }
  LobbyVn1 lobby = lobby_with(pair_view(1));
  // The pointer is picture 7 of its set. When that one is absent the rest of the set is no help:
  // the lobby reports that it draws no pointer, and the pixel keeps the background.
  lobby.pointer_sprites->slots[7].present = false;
  EXPECT_FALSE(lobby_vn1_draws_pointer(lobby));
  EXPECT_EQ(rgb_at(draw(lobby, 150, 150), 150, 150), colour(lobby.lobby_palette, background_at(150, 150)));
}

}  // namespace

}  // namespace lobby_vn1_test
