#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "app/config/live_settings.hpp"
#include "app/play/flight_input.hpp"
#include "app/play/spell_input.hpp"
#include "sim/vn1/spells.hpp"
#include "sim/vn2/spells.hpp"
#include "support/app_fakes.hpp"
#include "support/captured_streams.hpp"
#include "support/play_app.hpp"

namespace spell_input_test {

namespace {

using namespace ruv::app;
using ruv::sim::GameId;
using ruv::test::captured;
using ruv::test::PortLog;
using ruv::test::Streams;

// A level in play over recording fakes, the pointer grabbed, with a UI atlas.
struct Playing {
  PortLog log;
  ruv::test::ScriptedClock clock;
  App app;
  explicit Playing(GameId game, SpellSelector selector = SpellSelector::auto_)
      : app(ruv::test::play_app(ruv::test::load_play_level(ruv::test::play_tree_root() / "baked", game), config_of(selector),
                                clock)) {
    ruv::test::attach_fakes(app, log);
    app.level_state->level.ui_atlas = ruv::test::test_level_state(game, 4)->level.ui_atlas;
    app.pointer_grabbed = true;
    log.calls.clear();
  }
  static Config config_of(SpellSelector selector) {
    Config c;
    c.gameplay.enhancement.spell_selector = selector;
    return c;
  }
  ruv::sim::World& world() { return *app.level_state->session.world; }
  ruv::sim::SeatRecord& seat() { return world().player[0]; }
  ruv::test::FakeRenderer& renderer() { return static_cast<ruv::test::FakeRenderer&>(*app.renderer); }
  // The first game: exactly these spells owned, the hands as given.
  void own_vn1(const std::vector<uint8_t>& spells, std::optional<uint8_t> left = {}, std::optional<uint8_t> right = {}) {
    seat().ring_tokens.fill(0);
    for (const uint8_t s : spells) ASSERT_TRUE(ruv::sim::grant_vn1_seat_token(world(), 0, s)) << int(s);
    seat().hand0_present = left ? 1 : 0;
    seat().hand0_spell = left.value_or(0);
    seat().hand1_present = right ? 1 : 0;
    seat().hand1_spell = right.value_or(0);
  }
};

// The equip requests of the left and right hand.
struct Requests {
  std::optional<uint8_t> left, right;
  friend bool operator==(const Requests&, const Requests&) = default;
};
Requests requests(const App& app) { return {app.equip_left_request, app.equip_right_request}; }

}  // namespace

// Over the map screen's spellbook a digit binds the hovered spell, taking it off any other key and
// storing the keys in the first-game campaign; in flight a bound key asks for its spell, in the
// right hand only with Ctrl.
TEST(AppSpellSelection, QuickKeysBindAndEquip) {
  Playing p(GameId::vn1);
  ASSERT_TRUE(p.app.in_map_spellbook);
  p.app.campaign.emplace();
  p.app.campaign->game = GameId::vn1;
  p.renderer().map_screen = true;
  p.app.quick_keys[6] = {true, 5};
  p.app.spellbook_hover_valid = true;
  p.app.spellbook_hover_spell = 5;
  Streams s = captured([&] { quick_key(p.app, 2); });
  EXPECT_EQ(s.out, "quick key 3: Beyond Sight\n");
  EXPECT_EQ(p.app.quick_keys[2], (QuickKey{true, 5}));
  EXPECT_EQ(p.app.quick_keys[6], QuickKey{});
  ASSERT_TRUE(p.app.campaign->quick_keys);
  Vn1QuickKeys stored{};
  stored[2] = 5;
  EXPECT_EQ(*p.app.campaign->quick_keys, stored);
  s = captured([&] { quick_key(p.app, 9); });
  EXPECT_EQ(s.out, "quick key 0: Beyond Sight\n");
  EXPECT_FALSE(p.app.quick_keys[2].bound);
  p.app.spellbook_hover_valid = false;
  s = captured([&] { quick_key(p.app, 4); });
  EXPECT_EQ(s.out, "");
  EXPECT_FALSE(p.app.quick_keys[4].bound);
  EXPECT_EQ(requests(p.app), Requests{});

  p.renderer().map_screen = false;
  struct Row {
    const char* name;
    bool ctrl, shift;
    uint8_t slot;
    Requests expected;
  };
  for (const Row& row : std::vector<Row>{{"alone", false, false, 9, {5, {}}},
                                         {"with Ctrl", true, false, 9, {{}, 5}},
                                         {"with Shift", false, true, 9, {5, {}}},
                                         {"unbound", true, false, 3, {}}}) {
    SCOPED_TRACE(row.name);
    p.app.ctrl_held = row.ctrl;
    p.app.shift_held = row.shift;
    quick_key(p.app, row.slot);
    EXPECT_EQ(requests(p.app), row.expected);
    const ruv::sim::FlightInput in = build_live_flight_input(p.app);
    EXPECT_EQ(in.equip_left, row.expected.left);
    EXPECT_EQ(in.equip_right, row.expected.right);
    EXPECT_EQ(requests(p.app), Requests{});
  }

  CampaignState none;
  store_quick_keys(none, {});
  EXPECT_FALSE(none.quick_keys);
}

// While paused the requests reach the World at once, unless a recording runs or waits to start.
TEST(AppSpellSelection, PausedChoicesReachTheWorldAtOnce) {
  Playing p(GameId::vn1);
  p.own_vn1({0, 5});
  p.app.quick_keys[0] = {true, 5};
  p.app.paused = true;
  p.app.pending_record_path = "take.oblr";
  quick_key(p.app, 0);
  EXPECT_EQ(p.app.equip_left_request, 5);
  EXPECT_EQ(p.seat().hand0_present, 0);
  p.app.pending_record_path.reset();
  apply_equip_requests(p.app);
  EXPECT_EQ(requests(p.app), Requests{});
  EXPECT_EQ(p.seat().hand0_present, 1);
  EXPECT_EQ(p.seat().hand0_spell, 5);

  p.app.level_cap_request = std::array<uint8_t, 2>{5, 2};
  apply_equip_requests(p.app);
  EXPECT_FALSE(p.app.level_cap_request);
  EXPECT_EQ(p.world().vn2_book.level_caps[0][5], 2);
}

// Cycling a hand walks the spells of that hand's ring (the spells marked with the hand's number,
// 1 left, 2 right) that the seat owns, from the hand's spell and wrapping both ways; a spell owned
// but in no ring, or in the other hand's, is passed over, and with nothing to take nothing is
// asked. Dev spells count every spell as owned, not as ringed.
TEST(AppSpellSelection, RingCyclingWalksTheHandsRing) {
  struct Row {
    const char* name;
    std::vector<uint8_t> owned, ring, other_ring;
    std::optional<uint8_t> held;
    uint8_t hand;
    bool backward;
    bool dev_spells;
    Requests expected;
  };
  const std::vector<Row> rows = {
      {"empty ring", {}, {}, {}, {}, 0, false, false, {}},
      {"owned, in no ring", {7}, {}, {}, {}, 0, false, false, {}},
      {"owned, in the other hand's ring", {7}, {}, {7}, {}, 0, false, false, {}},
      {"one spell, empty hand", {7}, {7}, {}, {}, 0, false, false, {7, {}}},
      {"one spell, already held", {7}, {7}, {}, 7, 1, true, false, {{}, 7}},
      {"forward", {2, 5, 9}, {2, 5, 9}, {}, 5, 0, false, false, {9, {}}},
      {"backward", {2, 5, 9}, {2, 5, 9}, {}, 5, 0, true, false, {2, {}}},
      {"forward wraps", {2, 5, 9}, {2, 5, 9}, {}, 9, 1, false, false, {{}, 2}},
      {"backward wraps", {2, 5, 9}, {2, 5, 9}, {}, 2, 1, true, false, {{}, 9}},
      {"backward from an empty hand", {2, 5, 9}, {2, 5, 9}, {}, {}, 0, true, false, {9, {}}},
      {"past the other hand's spells", {2, 5, 9, 11}, {2, 9}, {5, 11}, 9, 0, false, false, {2, {}}},
      {"past a ringed spell not owned", {2, 9}, {2, 5, 9}, {}, 2, 1, false, false, {{}, 9}},
      {"dev spells, nothing owned", {}, {4}, {}, 23, 0, false, true, {4, {}}},
      {"dev spells, nothing ringed", {}, {}, {}, 23, 0, false, true, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Playing p(GameId::vn1);
    p.own_vn1(row.owned, row.hand == 0 ? row.held : std::nullopt, row.hand == 1 ? row.held : std::nullopt);
    std::array<uint8_t, 24>& marks = p.world().vn2_book.level_caps[0];
    marks.fill(0);
    for (const uint8_t s : row.ring) marks[s] = static_cast<uint8_t>(row.hand + 1);
    for (const uint8_t s : row.other_ring) marks[s] = static_cast<uint8_t>(2 - row.hand);
    p.app.config.gameplay.cheat.dev_spells = row.dev_spells;
    cycle_spell_ring(p.app, row.hand, row.backward);
    EXPECT_EQ(requests(p.app), row.expected);
  }

  // The second game reads the rings from the spellbook and asks for the spell at its current
  // level in that hand.
  Playing p(GameId::vn2);
  ruv::sim::SpellBook& book = p.world().vn2_book.books[0];
  for (const uint8_t s : {4, 11, 13}) ASSERT_TRUE(ruv::sim::grant_spell_token(p.world(), 0, s));
  book.right_hand = 11;
  book.level[4] = 1;
  book.level_cap.fill(0);
  cycle_spell_ring(p.app, 1, false);
  EXPECT_FALSE(p.app.select_vn2) << "owned spells in no ring";
  book.level_cap[11] = book.level_cap[4] = 2;
  book.level_cap[13] = 1;  // the left hand's
  cycle_spell_ring(p.app, 1, false);
  EXPECT_EQ(p.app.select_vn2, (std::array<uint8_t, 3>{4, 1, 1}));

  App bare;  // no session
  cycle_spell_ring(bare, 0, false);
  EXPECT_EQ(requests(bare), Requests{});
}

// Ctrl opens the pane and frees the pointer; a press on an available row picks it, the release of
// the same button equips it, another button's release does not; letting go of Ctrl closes the pane
// and grabs the pointer again. Without a pane Ctrl does nothing.
TEST(AppSpellSelection, SelectorOpensChoosesAndCloses) {
  Playing p(GameId::vn1, SpellSelector::vn2);
  ASSERT_EQ(p.app.selector_mode, 0);
  p.own_vn1({0});
  p.app.fire_left_held = true;
  selector_key(p.app, true);
  selector_key(p.app, true);  // the key repeats
  EXPECT_TRUE(p.app.selector_open && p.app.selector_regrab);
  EXPECT_FALSE(p.app.pointer_grabbed || p.app.fire_left_held);
  EXPECT_EQ(p.log.calls, std::vector<std::string>{"grab_pointer false"});

  const uint8_t fireball_row = 0, possess_row = 1;  // the pane's first rows: spells 0 and 3
  p.app.selector_hover = SelectorHover{possess_row, {}};
  selector_button(p.app, 0, true);  // not owned
  EXPECT_FALSE(p.app.selector_pick);
  p.app.selector_hover = SelectorHover{fireball_row, {}};
  selector_button(p.app, 0, true);
  ASSERT_EQ(p.app.selector_pick, fireball_row);
  selector_button(p.app, 1, true);  // a pick is pending
  EXPECT_EQ(p.app.selector_pick_hand, 0);
  Streams s = captured([&] { selector_button(p.app, 1, false); });
  EXPECT_EQ(s.out, "");
  EXPECT_EQ(requests(p.app), Requests{});
  s = captured([&] { selector_button(p.app, 0, false); });
  EXPECT_EQ(s.out, "selector: left hand = Fireball\n");
  EXPECT_EQ(requests(p.app), (Requests{0, {}}));
  EXPECT_EQ(p.app.last_selected[0], 0);
  EXPECT_FALSE(p.app.selector_pick);

  p.log.calls.clear();
  selector_key(p.app, false);
  EXPECT_FALSE(p.app.selector_open || p.app.selector_hover);
  EXPECT_EQ(p.log.calls, std::vector<std::string>{"grab_pointer true"});

  Playing plain(GameId::vn1);  // no pane
  selector_key(plain.app, true);
  EXPECT_FALSE(plain.app.selector_open);
  EXPECT_TRUE(plain.log.calls.empty());
}

// The second game's pane carries levels: the hovered level is equipped and printed; Shift+click
// asks for a level cap that toggles off when the level count equals the hand's cap.
TEST(AppSpellSelection, SecondGameLevelsAndCaps) {
  Playing p(GameId::vn2);
  ASSERT_EQ(p.app.selector_mode, 1);
  auto& records = p.world().g.assets.spells;
  ASSERT_GE(records.size(), 26u);
  records[3].level_count = 2;
  records[9].level_count = 3;
  p.app.config.gameplay.cheat.dev_spells = true;
  p.app.selector_open = true;

  p.app.selector_hover = SelectorHover{9, 1};
  selector_button(p.app, 1, true);
  const Streams s = captured([&] { selector_button(p.app, 1, false); });
  EXPECT_EQ(p.app.select_vn2, (std::array<uint8_t, 3>{9, 1, 1}));
  const std::string level_name = ruv::sim::spell_level_name(p.world(), 9, 1);  // none without the text table
  EXPECT_EQ(s.out, "selector: right hand = " + (level_name.empty() ? "Meteor" : level_name) + " level 2\n");
  p.app.select_vn2.reset();

  struct Row {
    uint8_t spell, hand;
    std::array<uint8_t, 2> request;
  };
  p.app.shift_held = true;
  for (const Row& row : std::vector<Row>{{3, 1, {3, 0}}, {9, 1, {9, 2}}, {3, 0, {3, 1}}}) {
    p.app.selector_hover = SelectorHover{row.spell, {}};
    selector_button(p.app, row.hand, true);
    EXPECT_EQ(p.app.level_cap_request, row.request) << int(row.spell) << " " << int(row.hand);
    EXPECT_FALSE(p.app.selector_pick);
  }
}

// A press on an available spell of the map screen's spellbook equips it and closes the map;
// an unavailable one does nothing but let go of the buttons.
TEST(AppSpellSelection, SpellbookClickEquipsAndClosesTheMap) {
  Playing p(GameId::vn1);
  p.own_vn1({4});
  p.renderer().map_screen = true;
  p.app.spellbook_hover_valid = true;
  p.app.spellbook_hover_spell = 6;
  p.app.fire_right_held = true;
  spellbook_button(p.app, 1, true);
  EXPECT_EQ(requests(p.app), Requests{});
  EXPECT_TRUE(p.renderer().map_screen);
  EXPECT_FALSE(p.app.fire_right_held);
  p.app.spellbook_hover_spell = 4;
  spellbook_button(p.app, 1, true);
  EXPECT_EQ(requests(p.app), (Requests{{}, 4}));
  EXPECT_FALSE(p.renderer().map_screen);
  EXPECT_EQ(p.log.calls, (std::vector<std::string>{"set_map_screen false", "grab_pointer true"}));
}

// The selector setting picks the pane per game; the second game keeps its pane and says so for a
// first-game setting, once per change.
TEST(AppSpellSelection, SelectorSetupFollowsTheSetting) {
  struct Row {
    GameId game;
    SpellSelector setting;
    uint8_t mode;
    bool map_spellbook;
    bool notice;
  };
  for (const Row& row : std::vector<Row>{{GameId::vn1, SpellSelector::auto_, 2, true, false},
                                         {GameId::vn1, SpellSelector::vn2, 0, false, false},
                                         {GameId::vn1uf, SpellSelector::vn1_vn2, 0, true, false},
                                         {GameId::vn2, SpellSelector::auto_, 1, false, false},
                                         {GameId::vn2, SpellSelector::vn1, 1, false, true}}) {
    SCOPED_TRACE(std::string(enum_name(row.setting)) + " " + std::string(ruv::sim::to_string(row.game)));
    Playing p(row.game == GameId::vn1uf ? GameId::vn1 : row.game);
    p.app.level_state->level.game = row.game;
    p.app.selector_hover = SelectorHover{};
    p.app.selector_pick = 2;
    p.app.config.gameplay.enhancement.spell_selector = row.setting;
    const Streams s = captured([&] { apply_setting(p.app, "gameplay.enhancement.spell_selector"); });
    EXPECT_EQ(p.app.selector_mode, row.mode);
    EXPECT_EQ(p.app.in_map_spellbook, row.map_spellbook);
    EXPECT_EQ(p.app.selector_pane_enabled, row.mode != 2);
    EXPECT_EQ(s.out, row.notice ? "spell-selector: VN2 has no in-map spellbook — using the faithful CTRL pane\n" : "");
    EXPECT_FALSE(p.app.selector_hover || p.app.selector_pick);
  }
}

}  // namespace spell_input_test
