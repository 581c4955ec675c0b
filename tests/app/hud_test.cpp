// The HUD of a play frame on the recording renderer: what the dying seat keeps, the screen's grey,
// jar icons within reach, the quick keys bound to newly found spells, the colour helpers, the
// texts (players' names in world messages, the subtitle's greedy wrap), the wizard table's rows and
// the spell pane's view of the seat in both games.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numeric>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/level/level_load.hpp"
#include "app/play/frame_present.hpp"
#include "app/play/hud_compose.hpp"
#include "app/play/hud_texts.hpp"
#include "app/play/window_events.hpp"
#include "present/flight_overlays.hpp"
#include "present/hud_quads.hpp"
#include "present/text.hpp"
#include "present/wizard_table.hpp"
#include "render/window.hpp"
#include "sim/engine/queries_hud.hpp"
#include "sim/engine/seat_views.hpp"
#include "sim/engine/selection_rows.hpp"
#include "sim/engine/wizard_names.hpp"
#include "sim/vn1/spells.hpp"
#include "sim/vn2/spells.hpp"
#include "support/app_fakes.hpp"
#include "support/captured_streams.hpp"
#include "support/play_app.hpp"
#include "support/python_ref.hpp"

namespace hud_test {

namespace {

using namespace ruv::app;
using ruv::sim::GameId;
namespace render = ruv::render;

std::array<uint8_t, 3> rgb(const render::OverlayArea& a) { return {a.red, a.green, a.blue}; }

// A first-game level with its HUD atlas, played on the recording renderer (no window: 1280 x 960).
struct HudRig {
  ruv::test::ScriptedClock clock;
  ruv::test::PortLog log;
  App app;
  ruv::test::FakeRenderer* renderer = nullptr;
  render::Camera camera;

  explicit HudRig(GameId game = GameId::vn1, uint32_t level_number = 0) {
    LoadedLevel level = ruv::test::load_play_level(ruv::test::play_tree_root() / "baked", game, 1000, level_number);
    ruv::test::give_hud_atlas(level);
    app = ruv::test::play_app(std::move(level), Config{}, clock);
    auto port = std::make_unique<ruv::test::FakeRenderer>(log);
    renderer = port.get();
    app.renderer = std::move(port);
    camera.x = 128;
    camera.y = 10;
    camera.z = 128;
    camera.vfov = 1.0471976f;
  }
  ruv::sim::World& world() { return *app.level_state->session.world; }
  const ruv::present::UiAtlas& atlas() const { return *app.level_state->level.ui_atlas; }
  std::vector<render::UiQuad> compose() {
    renderer->ui_quads.clear();
    compose_hud(app, camera);
    return renderer->ui_quads;
  }
};

bool same_quads(const std::vector<render::UiQuad>& a, const std::vector<render::UiQuad>& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const render::UiQuad& x, const render::UiQuad& y) {
           return x.rect == y.rect && x.uv == y.uv && x.tint == y.tint;
         });
}

size_t jar_backings(const std::vector<render::UiQuad>& quads) {
  return static_cast<size_t>(std::ranges::count_if(quads, [](const render::UiQuad& q) {
    return q.uv[2] == 0 && q.tint == std::array<float, 4>{0, 0, 0, 0.45f};
  }));
}

}  // namespace

TEST(AppHud, GreyscaleFollowsTheSeatState) {
  const std::vector<float> dying = {0.75f, 0.5f, 0.25f, 0, 0, 0, 1, 1, 1, 1, 1, 1, 0.75f};
  for (uint64_t t = 0; t < dying.size(); ++t) EXPECT_EQ(hud_greyscale(false, 1, 100 * 12 + t), dying[t]) << t;
  EXPECT_EQ(hud_greyscale(false, 0, 7), 0.0f);
  EXPECT_EQ(hud_greyscale(false, 2, 0), 1.0f);
  for (uint8_t state : {0, 1, 2}) EXPECT_EQ(hud_greyscale(true, state, 6), 0.0f);
}

// Dying takes away the panels and overlays, while the pause bars and the dialog stay.
TEST(AppHud, DyingDropsThePanelsButKeepsPauseAndDialog) {
  HudRig rig;
  rig.app.paused = true;
  rig.app.quit_prompt = true;
  rig.app.config.render.preference.crosshair = false;
  std::vector<render::UiQuad> expected = ruv::present::hud_pause_icon_quads(1280, 960);
  const std::vector<render::UiQuad> dialog =
      ruv::present::confirm_dialog_quads(rig.atlas(), "Abandon level?", 1280, 960, 0, 0);
  expected.insert(expected.end(), dialog.begin(), dialog.end());

  const std::vector<render::UiQuad> alive = rig.compose();
  EXPECT_GT(alive.size(), expected.size() + 10);  // the status bar comes first
  EXPECT_FALSE(same_quads(alive, expected));
  ASSERT_TRUE(rig.renderer->greyscale.has_value());
  EXPECT_EQ(*rig.renderer->greyscale, 0.0f);

  rig.world().player[0].state = 1;
  rig.app.level_state->session.tick = 12;
  const std::vector<render::UiQuad> dying = rig.compose();
  EXPECT_TRUE(same_quads(dying, expected)) << dying.size() << " quads, expected " << expected.size();
  EXPECT_EQ(*rig.renderer->greyscale, 0.75f);

  rig.world().player[0].banish_parked = 1;  // a ghost never turns grey
  rig.compose();
  EXPECT_EQ(*rig.renderer->greyscale, 0.0f);
}

TEST(AppHud, TheCrosshairShowsInFlightWhileAlive) {
  HudRig rig;
  rig.camera = seat_camera(rig.app, 1.0f);
  rig.app.config.render.debug.autoaim_hints = true;  // no target: no lock marker
  rig.app.config.render.preference.crosshair = false;
  const size_t without = rig.compose().size();
  rig.app.config.render.preference.crosshair = true;
  EXPECT_GT(rig.compose().size(), without);
  rig.app.exit_blend_active = true;
  EXPECT_EQ(rig.compose().size(), without);
}

TEST(AppHud, NoAtlasLeavesTheRendererAsItWas) {
  HudRig rig;
  rig.app.level_state->level.ui_atlas.reset();
  rig.renderer->ui_quads = {render::UiQuad{}};
  compose_hud(rig.app, rig.camera);
  EXPECT_EQ(rig.renderer->ui_quads.size(), 1u);
  EXPECT_FALSE(rig.renderer->greyscale.has_value());
  EXPECT_FALSE(rig.renderer->end_fade.has_value());
}

// The fade of the level's end is a black quad over the HUD and the renderer's fade, which darkens
// the radar's markers with it; without one both are clear.
TEST(AppHud, TheFadeReachesTheRenderer) {
  HudRig rig;
  rig.compose();
  ASSERT_TRUE(rig.renderer->end_fade.has_value());
  EXPECT_EQ(*rig.renderer->end_fade, 0.0f);
  rig.app.level_end_timer = {.active = true, .count = 0.375f};
  const std::vector<render::UiQuad> quads = rig.compose();
  EXPECT_EQ(*rig.renderer->end_fade, 0.375f);
  EXPECT_TRUE(std::ranges::any_of(quads, [](const render::UiQuad& q) {
    return q.uv[2] == 0 && q.tint == std::array<float, 4>{0, 0, 0, 0.375f} && q.rect[2] == 1280 && q.rect[3] == 960;
  }));
}

// A jar at the reach (0.95 of the fog distance) is shown, one beyond it not; without fog every jar
// in view is.
TEST(AppHud, JarIconsWithinReach) {
  HudRig rig;
  rig.app.config.render.enhancement.expose_jar_spells = true;
  rig.app.config.render.preference.crosshair = false;
  const float reach = 0.95f * 90.0f;
  rig.app.jar_list = {{128, 128 - reach, 3, 10}, {128, 128 - reach - 0.25f, 4, 10}};
  EXPECT_EQ(jar_backings(rig.compose()), 1u);
  rig.app.config.render.preference.fog_distance = 0;
  EXPECT_EQ(jar_backings(rig.compose()), 2u);
  rig.app.jar_list = {{128, 128 + 5.0f, 3, 10}};  // behind the eye
  EXPECT_EQ(jar_backings(rig.compose()), 0u);
}

// On "auto", name tags float over rivals in second-game levels only.
TEST(AppHud, RivalTagsOnAutoShowInSecondGameLevelsOnly) {
  for (GameId game : {GameId::vn1, GameId::vn2}) {
    SCOPED_TRACE(std::string(ruv::sim::to_string(game)));
    HudRig rig(game);
    rig.app.config.render.preference.crosshair = false;
    ruv::sim::OpponentSummary rival;
    rival.name = "Rival";
    rival.x = 128;
    rival.y = 118;
    rival.z = 9;
    rival.life_fraction = 0.5f;
    rival.wizard_number = 3;
    rival.active = 1;
    rig.app.rival_tags = {rival};
    rig.app.config.render.preference.rival_tags = RivalTags::off;
    const size_t off = rig.compose().size();
    rig.app.config.render.preference.rival_tags = RivalTags::auto_;
    const size_t on_auto = rig.compose().size();
    if (game == GameId::vn1) {
      EXPECT_EQ(on_auto, off);
    } else {
      EXPECT_GT(on_auto, off + 4);
    }
    rig.app.config.render.preference.rival_tags = RivalTags::on;
    EXPECT_GT(rig.compose().size(), off + 4);
  }
}

TEST(AppHud, NewlyFoundSpellsTakeTheFreeQuickKeys) {
  HudRig rig;
  rig.app.in_map_spellbook = true;
  ruv::sim::SeatRecord& seat = rig.world().player[0];
  seat.ring_tokens = {};
  seat.ring_tokens[3] = 1;
  seat.ring_tokens[0] = 1;
  auto_bind_quick_keys(rig.app);
  EXPECT_EQ(rig.app.quick_keys[0], (QuickKey{true, 0}));
  EXPECT_EQ(rig.app.quick_keys[1], (QuickKey{true, 3}));
  EXPECT_FALSE(rig.app.quick_keys[2].bound);

  // With every key bound a new spell stays unbound, and is not bound once a key is freed.
  for (uint8_t k = 2; k < 10; ++k) rig.app.quick_keys[k] = {true, static_cast<uint8_t>(10 + k)};
  seat.ring_tokens[2] = 1;
  auto_bind_quick_keys(rig.app);
  rig.app.quick_keys[9].bound = false;
  auto_bind_quick_keys(rig.app);
  EXPECT_FALSE(rig.app.quick_keys[9].bound);
  EXPECT_EQ(std::ranges::count_if(rig.app.quick_keys, [](const QuickKey& k) { return k.bound && k.spell == 2; }), 0);
}

TEST(AppHud, ColourRampsAndMapMarkerColours) {
  ruv::formats::Palette palette{};
  palette[183] = {255, 0, 0, 9};
  palette[113] = {0, 0, 255, 9};
  palette[224] = {0, 255, 0, 9};
  const auto vn1 = hud_colour_ramps(hud_ramp_pairs(GameId::vn1, 0), palette);
  EXPECT_EQ(vn1[0][0], (std::array<float, 4>{1, 0, 0, 1}));
  EXPECT_EQ(vn1[0][1], (std::array<float, 4>{0, 0, 1, 1}));
  const auto cave = hud_ramp_pairs(GameId::vn2, 2);
  EXPECT_EQ(cave[0], (std::pair<uint8_t, uint8_t>{224, 88}));
  EXPECT_EQ(cave[1], hud_ramp_pairs(GameId::vn2, 1)[1]);
  EXPECT_EQ(hud_ramp_pairs(GameId::vn2, 0)[7], (std::pair<uint8_t, uint8_t>{61, 58}));

  const auto areas = colour_map_markers({{1, 1, 1, 6}, {1, 1, 1, 2}, {1, 1, 1, 10}});
  EXPECT_EQ(rgb(areas[0]), (std::array<uint8_t, 3>{0, 0, 0}));
  EXPECT_EQ(rgb(areas[1]), (std::array<uint8_t, 3>{64, 208, 255}));
  EXPECT_EQ(rgb(areas[2]), rgb(areas[1]));  // kind 10 repeats kind 2
}

TEST(AppHud, WorldMessagesNameThePlayers) {
  const auto& names = ruv::sim::wizard_name_table(GameId::vn1);
  const std::string two(names[2]), five(names[5]);
  const std::vector<std::pair<uint8_t, std::string>> seats = {{2, "Ann " + five}, {5, "Bob"}};
  // Colour 2's name everywhere in one pass; colour 5's pass then runs over the text as it stands.
  EXPECT_EQ(with_player_names(two + " beat " + two, seats, GameId::vn1), "Ann Bob beat Ann Bob");
  EXPECT_EQ(with_player_names("nobody", seats, GameId::vn1), "nobody");
  const std::vector<std::pair<uint8_t, std::string>> high = {{9, "Zed"}};  // colour above 7: the eighth name
  EXPECT_EQ(with_player_names(std::string(names[7]) + "!", high, GameId::vn1), "Zed!");
}

TEST(AppHud, ReadoutsStackAtTheBottomLeftAndTheReplayLineShowsDivergence) {
  HudRig rig;
  rig.app.config.render.debug.entities = true;
  const float w = 1280, h = 960;
  const auto quads_tinted = [&](const std::array<float, 4>& tint) {
    std::vector<render::UiQuad> out;
    append_hud_readouts(rig.app, rig.atlas(), w, h, out);
    std::vector<render::UiQuad> hit;
    std::ranges::copy_if(out, std::back_inserter(hit), [&](const render::UiQuad& q) { return q.tint == tint; });
    return hit;
  };
  const std::array<float, 4> white = {1, 1, 1, 1}, exact = {0.6f, 1.0f, 0.6f, 1}, diverged = {1.0f, 0.6f, 0.4f, 1};
  const std::vector<render::UiQuad> ents = quads_tinted(white);
  ASSERT_FALSE(ents.empty());
  EXPECT_TRUE(quads_tinted(exact).empty());

  rig.app.replay.emplace();
  rig.app.replay->status = "REPLAY t=5 - hash-exact (5 graded)";
  const std::vector<render::UiQuad> replay_line = quads_tinted(exact);
  ASSERT_FALSE(replay_line.empty());
  // One row (2s x (line height + 4)) above the entity line, both at the left margin.
  const float row = 2 * ruv::present::hud_scale(w, h) * (rig.atlas().line_height + 4);
  EXPECT_FLOAT_EQ(replay_line.front().rect[1], ents.front().rect[1] - row);
  EXPECT_FLOAT_EQ(replay_line.front().rect[0], ents.front().rect[0]);

  rig.app.replay->status = "REPLAY t=9 - diverged since t=7 (hash)";
  EXPECT_FALSE(quads_tinted(diverged).empty());
  EXPECT_TRUE(quads_tinted(exact).empty());
}

TEST(AppHud, SubtitlesWrapGreedilyAndALongWordStaysWhole) {
  HudRig rig;
  const ruv::present::UiAtlas& atlas = rig.atlas();
  const std::string word(80, 'w');
  EXPECT_EQ(wrap_words(atlas, word, 50), std::vector<std::string>{word});
  const float a = hud_text_width(atlas, "aa");
  EXPECT_EQ(hud_text_width(atlas, "\xc3\xa9"), hud_text_width(atlas, "?"));
  const float limit = hud_text_width(atlas, "aa aa");
  EXPECT_EQ(wrap_words(atlas, "aa aa\taa\n aa", limit), (std::vector<std::string>{"aa aa", "aa aa"}));
  EXPECT_EQ(wrap_words(atlas, " aa aa aa ", a), (std::vector<std::string>{"aa", "aa", "aa"}));
  EXPECT_TRUE(wrap_words(atlas, "  \t ", 100).empty());
}

// Random texts over the level's font (words of letters and one non-ASCII letter, runs of spaces,
// tabs and line breaks, limits from below one glyph to several words) wrap as an independent model
// of the greedy rule wraps them.
TEST(AppHud, SubtitleWrapAgreesWithAModelOverRandomWords) {
  HudRig rig;
  const ruv::present::UiAtlas& atlas = rig.atlas();
  auto hex = [](std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (const unsigned char b : bytes) out += {kDigits[b >> 4], kDigits[b & 15]};
    return out;
  };
  std::ostringstream input;
  for (int c = 0; c < 128; ++c) input << hud_text_width(atlas, std::string(1, static_cast<char>(c))) << ' ';
  input << '\n';
  std::mt19937 rng(20261216);
  const std::vector<std::string> pieces = {"a", "m", "W", "i", "7", ".", "\xc3\xa9"};
  const std::vector<std::string> gaps = {" ", " ", " ", "  ", "\t", "\n", " \n "};
  std::vector<std::pair<float, std::string>> cases;
  for (int n = 0; n < 400; ++n) {
    std::string text = rng() % 4 == 0 ? gaps[rng() % gaps.size()] : "";
    const int words = static_cast<int>(rng() % 12);
    for (int w = 0; w < words; ++w) {
      if (w > 0) text += gaps[rng() % gaps.size()];
      for (int len = 1 + static_cast<int>(rng() % 9); len > 0; --len) text += pieces[rng() % pieces.size()];
    }
    const float limit = static_cast<float>(rng() % 240) / 2;
    cases.emplace_back(limit, text);
    input << limit << ' ' << hex(text) << '\n';
  }
  const ruv::test::PythonRun run =
      ruv::test::run_python(RUV_PYTHON3, RUV_TEST_SOURCE_DIR "/subtitle_wrap_model.py", {}, input.str());
  ASSERT_EQ(run.exit_code, 0);
  std::istringstream out(run.out);
  for (const auto& [limit, text] : cases) {
    std::string expected;
    ASSERT_TRUE(std::getline(out, expected)) << "model ended early";
    std::string got;
    for (const std::string& line : wrap_words(atlas, text, limit)) got += (got.empty() ? "" : " ") + hex(line);
    EXPECT_EQ(got.empty() ? "-" : got, expected) << "limit " << limit << " text \"" << text << '"';
  }
}

// The world messages start where the corner panel ends: with 41 sprites or more, right of sprite
// 40 (8 pixels on) and below sprite 41, or below sprite 40 when 41 is missing or empty; with fewer
// than 41 sprites, or sprite 40 empty, at 132 and 45.
TEST(AppHud, WorldMessagesStartBesideTheCornerPanel) {
  HudRig rig;
  rig.world().messages = {{"hello", 0, 0, 100, 0, 0x123456}};
  const std::array<float, 4> tint = {0x12 / 255.0f, 0x34 / 255.0f, 0x56 / 255.0f, 1};
  const auto first_glyph = [&](const ruv::present::UiAtlas& atlas) {
    std::vector<render::UiQuad> out;
    append_hud_texts(rig.app, atlas, 1280, 960, out);
    for (const render::UiQuad& q : out)
      if (q.tint == tint) return std::array<float, 2>{q.rect[0], q.rect[1]};
    ADD_FAILURE() << "no message glyph";
    return std::array<float, 2>{};
  };
  const ruv::present::SheetRect corner{1, 0, 0, 100, 30}, row{1, 0, 0, 20, 60};
  struct Row {
    const char* name;
    size_t sprites;
    std::optional<ruv::present::SheetRect> s40, s41;
    float left, unit;
  };
  const std::vector<Row> rows = {
      {"40 sprites", 40, {}, {}, 132, 45},
      {"41 sprites", 41, corner, {}, 108, 30},
      {"41 sprites, sprite 40 empty", 41, ruv::present::SheetRect{1, 0, 0, 0, 30}, {}, 132, 45},
      {"42 sprites", 42, corner, row, 108, 60},
      {"42 sprites, sprite 41 empty", 42, corner, ruv::present::SheetRect{1, 0, 0, 20, 0}, 108, 30},
  };
  ruv::present::UiAtlas base = rig.atlas();
  base.sprites.resize(40);
  const std::array<float, 2> origin = first_glyph(base);
  const float s = 2.0f;  // 1280 x 960
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ruv::present::UiAtlas atlas = rig.atlas();
    atlas.sprites.resize(r.sprites);
    if (r.s40) atlas.sprites[40] = *r.s40;
    if (r.s41) atlas.sprites[41] = *r.s41;
    const std::array<float, 2> at = first_glyph(atlas);
    EXPECT_FLOAT_EQ(at[0] - origin[0], (r.left - 132) * s);
    EXPECT_FLOAT_EQ(at[1] - origin[1], (r.unit - 45) * s);
  }
}

// Holding the info key shows the second game's objective instead of the subtitle: the string of
// the cue (objectives counted + 1, or 9 once the objective is done) for the level, none for a
// level without objective texts; the first game shows nothing then, and with the options menu open
// the subtitle stays.
TEST(AppHud, TheInfoKeyShowsTheSecondGamesObjective) {
  struct Row {
    const char* name;
    GameId game;
    uint32_t level;
    uint16_t counted;
    uint8_t done;
    bool menu;
    std::optional<std::string> shown;
  };
  const std::vector<Row> rows = {
      {"level 0, two counted", GameId::vn2, 0, 2, 0, false, "objective fifty"},
      {"level 0, done", GameId::vn2, 0, 2, 1, false, "objective fifty-three"},
      {"bonus level", GameId::vn2, 31, 4, 0, false, "objective fifty-one"},
      {"level 27 has none", GameId::vn2, 27, 2, 0, false, std::nullopt},
      {"first game", GameId::vn1, 0, 2, 0, false, std::nullopt},
      {"options menu open", GameId::vn2, 0, 2, 0, true, "the subtitle"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    HudRig rig(row.game);
    LoadedLevel& level = rig.app.level_state->level;
    level.level_number = row.level;
    level.text_table.assign(110, "");
    level.text_table[50] = "objective fifty";
    level.text_table[51] = "objective fifty-one";
    level.text_table[53] = "objective fifty-three";
    ruv::sim::World& world = rig.world();
    world.messages.clear();
    world.objective_index = row.counted;
    world.won[0] = row.done;
    const auto texts = [&rig] {
      std::vector<render::UiQuad> out;
      append_hud_texts(rig.app, rig.atlas(), 1280, 960, out);
      return out;
    };
    rig.app.subtitle_text.reset();
    const std::vector<render::UiQuad> blank = texts();
    std::vector<render::UiQuad> want = blank;
    if (row.shown) {
      rig.app.subtitle_text = *row.shown;
      want = texts();
      ASSERT_FALSE(same_quads(want, blank));
    }
    rig.app.subtitle_text = "the subtitle";
    rig.app.info_key_held = true;
    if (row.menu) rig.app.options_menu.emplace();
    EXPECT_TRUE(same_quads(texts(), want));
  }
}

TEST(AppHud, RestoredWorldNoticeFallsBelowTheMessages) {
  HudRig rig;
  ruv::sim::World& world = rig.world();
  world.won[0] = 1;
  world.messages.clear();
  const auto first_black_y = [&] {
    const std::vector<render::UiQuad> quads = rig.compose();
    for (const render::UiQuad& q : quads)
      if (q.tint == std::array<float, 4>{0, 0, 0, 1} && q.uv[2] > 0) return q.rect[1];
    return -1.0f;
  };
  const float none = first_black_y();
  ASSERT_GE(none, 0);
  world.messages = {{"one", 0, 0, 100, 0, 0xFF0000}, {"two", 0, 0, 100, 0, 0x00FF00}};
  const float two_rows = first_black_y();
  const float s = 2.0f;  // 1280 x 960
  EXPECT_NEAR(two_rows - none, 2 * 2 * s * rig.atlas().line_height, 2.0f);
}

// The wizard table's rows: the local wizard's shows its own kill row and its mana capacity, which
// spending does not move; a rival's takes name, kills and mana from its summary, a player's name
// before the level's; out of play or banished, the local wizard has no row.
TEST(AppHud, WizardTableRowsTakeTheLocalCapacityAndTheRivalsSummaries) {
  HudRig rig(GameId::vn1, ruv::test::kCastleRivalLevel);
  ruv::sim::World& world = rig.world();
  const uint8_t local = world.g.human_seat[0];
  world.kill_tally[local] = {0, 3, 0, 0, 0, 0, 0, 1000};
  ruv::sim::SpellPanel panel = ruv::sim::hud_spell_panel(world, 0);
  panel.mana = 1200;
  panel.mana_capacity = 4500;
  const ruv::sim::SeatStatus status = ruv::sim::hud_seat_status(world, 0);
  const std::vector<ruv::sim::OpponentSummary> rivals = ruv::sim::collect_rival_views(world);
  ASSERT_EQ(rivals.size(), 1u);
  const ruv::sim::OpponentSummary& rival = rivals[0];
  ASSERT_NE(rival.wizard_number, local);
  rig.app.seat_names = {{rival.wizard_number, "Zed"}};

  const auto rows = wizard_table_rows(rig.app, world, panel, status);
  EXPECT_EQ(std::ranges::count_if(rows, [](const auto& r) { return r.has_value(); }), 2);
  ASSERT_TRUE(rows[local]);
  EXPECT_EQ(rows[local]->mana, 4500u);
  EXPECT_EQ(rows[local]->kills, world.kill_tally[local]);
  ASSERT_TRUE(rows[rival.wizard_number]);
  EXPECT_EQ(rows[rival.wizard_number]->name, "Zed");
  EXPECT_EQ(rows[rival.wizard_number]->mana, static_cast<uint32_t>(rival.mana));
  EXPECT_EQ(rows[rival.wizard_number]->kills, rival.tally_row);

  panel.mana = 200;  // a cast
  EXPECT_EQ(wizard_table_rows(rig.app, world, panel, status)[local]->mana, 4500u);

  ruv::sim::SeatStatus out_of_play = status;
  out_of_play.lost = 1;
  EXPECT_FALSE(wizard_table_rows(rig.app, world, panel, out_of_play)[local]);
  world.player[0].banished = 1;
  const auto banished = wizard_table_rows(rig.app, world, panel, status);
  EXPECT_FALSE(banished[local]);
  EXPECT_TRUE(banished[rival.wizard_number]);
}

// The first game's spell pane: a spell is usable (and each of its levels unlocked) as its castle
// requirement is met, it carries its hand queue and flash from the spell panel, and its price is
// the spell table's cost, not the one a castle token stores.
TEST(AppHud, FirstGameSpellPaneTakesTheSpellPanelsFlags) {
  HudRig rig;
  rig.app.selector_mode = 0;
  rig.app.selector_rows.assign(ruv::present::kHudSpellOrder.begin(), ruv::present::kHudSpellOrder.end());
  rig.app.spell_levels[4] = 2;
  ruv::sim::SpellPanel panel = ruv::sim::hud_spell_panel(rig.world(), 0);
  panel.owned[3] = panel.owned[4] = panel.owned[16] = true;
  panel.castable[3] = false;
  panel.castable[4] = true;
  panel.ready[4] = true;
  panel.level_caps[3] = 1;
  panel.level_caps[4] = 2;
  panel.cost[16] = 1234;  // the price stored on the castle spell's token
  panel.mana = 777;
  panel.hand0 = {1, 16};
  panel.hand1 = {0, 0};

  const ruv::present::SpellPaneState state = selector_pane_state(rig.app, rig.world(), panel);
  ASSERT_EQ(state.spells.size(), 24u);
  EXPECT_EQ(state.mana, 777u);
  struct Case {
    uint8_t spell;
    bool owned, usable, flash;
    uint8_t queue, chosen;
  };
  for (const Case& c : {Case{3, true, false, false, 1, 0}, Case{4, true, true, true, 2, 2},
                        Case{5, false, true, false, 0, 0}, Case{6, false, false, false, 0, 0}}) {
    SCOPED_TRACE(int{c.spell});
    const ruv::present::SpellPaneSpell& row = state.spells[c.spell];
    EXPECT_EQ(row.owned, c.owned);
    EXPECT_EQ(row.usable, c.usable);
    EXPECT_EQ(row.unlocked, (std::array<bool, 3>{c.usable, c.usable, c.usable}));
    EXPECT_EQ(row.flash, c.flash);
    EXPECT_EQ(row.queue, c.queue);
    EXPECT_EQ(row.chosen_level, c.chosen);
    EXPECT_EQ(row.level_reached, 0);
  }
  const auto table_cost = static_cast<uint32_t>(ruv::sim::vn1_spell_row(GameId::vn1, 16).cost);
  EXPECT_EQ(state.spells[16].price, table_cost);
  EXPECT_EQ(state.spells[16].level_prices, (std::array<uint32_t, 3>{table_cost, table_cost, table_cost}));
  EXPECT_TRUE(state.hand0.current);
  EXPECT_EQ(state.hand0.spell, 16);
  EXPECT_FALSE(state.hand1.current);

  rig.app.config.gameplay.cheat.dev_spells = true;
  const ruv::present::SpellPaneState dev = selector_pane_state(rig.app, rig.world(), panel);
  EXPECT_TRUE(dev.spells[6].owned);
  EXPECT_FALSE(dev.spells[6].usable);  // the castle requirement still holds
}

// The second game's spell pane: usable needs the current level unlocked, each level's lock is the
// spellbook's, the hand queue and flash are the view's, the last spell is held only where the
// level lets it be, a spell the campaign owns but the level does not shows the campaign's mark, and
// the hands reach the App's last selection as spells (an empty hand as none). With dev_spells
// every spell is owned at every level.
TEST(AppHud, SecondGameSpellPaneTakesTheSpellbooksFlags) {
  HudRig rig(GameId::vn2);
  ruv::sim::World& world = rig.world();
  ruv::sim::SpellBook& book = world.vn2_book.books[0];
  ASSERT_NE(book.tokens[0], 0);
  ASSERT_NE(book.tokens[1], 0);
  book.tokens[3] = book.tokens[1];
  world.g.ent[book.tokens[1]].f26 = 10;  // spell 3 lasts and is running out
  book.tokens[23] = book.tokens[0];      // needs castle mana the seat has not got
  book.tokens[25] = book.tokens[0];      // the level has no cave layer
  book.level_cap[1] = 2;
  book.left_hand = 0;
  book.right_hand = ruv::sim::kNoHandSpell;
  rig.app.selector_mode = 1;
  rig.app.selector_rows.resize(26);
  std::iota(rig.app.selector_rows.begin(), rig.app.selector_rows.end(), uint8_t{0});
  CampaignState campaign;
  campaign.game = GameId::vn2;
  Vn2CampaignRecord record;
  record.owned_flags[0] = record.owned_flags[5] = record.owned_flags[25] = 1;
  campaign.record = record;
  rig.app.campaign = campaign;
  const ruv::sim::SpellbookView view = ruv::sim::vn2_spellbook_view(world, 0);
  ASSERT_TRUE(view.spells[3].expiring);
  ASSERT_FALSE(view.spells[23].castle_can_pay[0]);
  ASSERT_FALSE(view.cave_layer);

  const ruv::sim::SpellPanel panel = ruv::sim::hud_spell_panel(world, 0);
  const ruv::present::SpellPaneState state = selector_pane_state(rig.app, world, panel);
  ASSERT_EQ(state.spells.size(), 26u);
  struct Case {
    uint8_t spell;
    bool owned, usable, flash, campaign;
    uint8_t queue;
  };
  for (const Case& c : {Case{0, true, true, false, false, 0}, Case{1, true, true, false, false, 2},
                        Case{3, true, true, true, false, 0}, Case{5, false, false, false, true, 0},
                        Case{23, true, false, false, false, 0}, Case{25, false, false, false, true, 0}}) {
    SCOPED_TRACE(int{c.spell});
    const ruv::present::SpellPaneSpell& row = state.spells[c.spell];
    EXPECT_EQ(row.owned, c.owned);
    EXPECT_EQ(row.usable, c.usable);
    EXPECT_EQ(row.flash, c.flash);
    EXPECT_EQ(row.campaign, c.campaign);
    EXPECT_EQ(row.queue, c.queue);
    EXPECT_EQ(row.unlocked, view.spells[c.spell].castle_can_pay);
    EXPECT_EQ(row.level_reached, view.reached_level[c.spell]);
  }
  EXPECT_EQ(state.spells[0].unlocked, (std::array<bool, 3>{true, true, true}));
  EXPECT_LT(view.reached_level[0], 3);
  EXPECT_TRUE(state.hand0.current);
  EXPECT_EQ(state.hand0.spell, 0);
  EXPECT_FALSE(state.hand1.current);

  rig.app.selector_open = true;
  rig.compose();
  EXPECT_EQ(rig.app.last_selected, (std::array<std::optional<uint8_t>, 2>{uint8_t{0}, std::nullopt}));

  rig.app.config.gameplay.cheat.dev_spells = true;
  const ruv::present::SpellPaneState dev = selector_pane_state(rig.app, world, panel);
  for (const uint8_t s : {uint8_t{5}, uint8_t{23}}) {
    EXPECT_TRUE(dev.spells[s].owned && dev.spells[s].usable) << int{s};
    EXPECT_EQ(dev.spells[s].level_reached, 2) << int{s};
    EXPECT_EQ(dev.spells[s].unlocked, (std::array<bool, 3>{true, true, true})) << int{s};
    EXPECT_FALSE(dev.spells[s].campaign) << int{s};
  }
  EXPECT_FALSE(dev.spells[25].owned);
}

namespace {

// The first game's level with `spells` in the seat's book and its HUD atlas, played through the
// events of its window (640 x 480: the reference scale 1) on the recording renderer.
struct KeyedHud {
  ruv::test::ScriptedClock clock;
  ruv::test::PortLog log;
  App app;
  EventLoop loop;
  KeyedHud(std::vector<uint8_t> spells, const Config& config) {
    testing::internal::CaptureStdout();
    LoadedLevel level = ruv::test::load_play_level_with_book(ruv::test::play_tree_root() / "baked", std::move(spells));
    testing::internal::GetCapturedStdout();
    ruv::test::give_hud_atlas(level);
    app = ruv::test::play_app(std::move(level), config, clock);
    ruv::test::attach_fakes(app, log, {.audio = false, .renderer = true, .window = true});
    frame();
  }
  ruv::test::FakeRenderer& renderer() { return static_cast<ruv::test::FakeRenderer&>(*app.renderer); }
  ruv::sim::World& world() { return *app.level_state->session.world; }
  const ruv::present::UiAtlas& atlas() const { return *app.level_state->level.ui_atlas; }
  const std::vector<render::UiQuad>& frame() {
    ruv::test::run_frame(app, clock, std::chrono::milliseconds(42));
    return renderer().ui_quads;
  }
  void key(uint16_t code, bool pressed) { app_window_event(app, loop, render::KeyInput{code, render::LogicalKey::other, "", pressed, false}); }
  void enter() {
    app_window_event(app, loop, render::KeyInput{std::nullopt, render::LogicalKey::enter, "", true, false});
    app_window_event(app, loop, render::KeyInput{std::nullopt, render::LogicalKey::enter, "", false, false});
  }
  void escape() {
    app_window_event(app, loop, render::KeyInput{std::nullopt, render::LogicalKey::escape, "", true, false});
    app_window_event(app, loop, render::KeyInput{std::nullopt, render::LogicalKey::escape, "", false, false});
  }
  void move(float x, float y) { app_window_event(app, loop, render::CursorMoved{x, y}); }
  void button(bool pressed) { app_window_event(app, loop, render::MouseInput{pressed, render::MouseButton::left}); }
};

bool holds_run(const std::vector<render::UiQuad>& quads, const std::vector<render::UiQuad>& run) {
  return std::search(quads.begin(), quads.end(), run.begin(), run.end(), [](const render::UiQuad& a, const render::UiQuad& b) {
           return a.rect == b.rect && a.uv == b.uv && a.tint == b.tint;
         }) != quads.end();
}

std::vector<std::array<float, 4>> rects_tinted(const std::vector<render::UiQuad>& quads, const std::array<float, 4>& tint) {
  std::vector<std::array<float, 4>> rects;
  for (const render::UiQuad& q : quads)
    if (q.uv[2] == 0 && q.tint == tint) rects.push_back(q.rect);
  return rects;
}

}  // namespace

// The names panel shows over the map screen while Alt is held, or while the free pointer lies in
// the bottom band: 64 reference pixels high with the in-map spellbook, 80 without it (the first
// game's CTRL pane in its place). A held pointer, or the flight view, shows none.
TEST(AppHud, TheNamesPanelShowsOverTheMapForAltOrThePointerInTheBottomBand) {
  struct Row {
    const char* name;
    bool spellbook, map, alt, grabbed;
    float y;
    bool shown;
  };
  const std::vector<Row> rows = {
      {"Alt in flight", true, false, true, false, 450, false},
      {"map, pointer above the band", true, true, false, false, 415, false},
      {"map, pointer on the band's top", true, true, false, false, 416, true},
      {"map, Alt held", true, true, true, false, 100, true},
      {"no spellbook, pointer on the wider band's top", false, true, false, false, 400, true},
      {"no spellbook, pointer above it", false, true, false, false, 399, false},
      {"no spellbook, pointer held in the band", false, true, false, true, 450, false},
      {"no spellbook, pointer held, Alt", false, true, true, true, 450, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Config config;
    config.gameplay.enhancement.spell_selector = row.spellbook ? SpellSelector::auto_ : SpellSelector::vn2;
    KeyedHud hud({0}, config);
    ASSERT_EQ(hud.app.in_map_spellbook, row.spellbook);
    if (hud.app.pointer_grabbed) hud.escape();  // frees the pointer
    hud.move(300, row.y);
    if (row.grabbed) hud.button(true), hud.button(false);  // in flight a click takes the free pointer
    if (row.map) hud.enter();
    if (row.alt) hud.key(render::key::left_alt, true);
    ASSERT_EQ(hud.app.pointer_grabbed, row.grabbed);
    ASSERT_EQ(hud.renderer().map_screen, row.map);
    ASSERT_EQ(hud.app.cursor.y, row.y);
    const std::vector<render::UiQuad> quads = hud.frame();
    const ruv::sim::World& world = hud.world();
    const std::vector<render::UiQuad> names = ruv::present::hud_wizard_table_quads(
        hud.atlas(), wizard_table_rows(hud.app, world, ruv::sim::hud_spell_panel(world, 0), ruv::sim::hud_seat_status(world, 0)),
        false, 640, 480);
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(holds_run(quads, names), row.shown);
    if (!row.alt) continue;
    hud.key(render::key::left_alt, false);  // letting go of Alt takes it away again where the band does not hold it
    EXPECT_EQ(holds_run(hud.frame(), names), row.map && !row.grabbed && row.y >= (row.spellbook ? 416 : 400));
  }
}

// Over the map screen the in-map spellbook reports the held spell under the pointer, which a digit
// then binds; a spell not held, a pointer off the book or the flight view report none.
TEST(AppHud, TheInMapSpellbookReportsTheHeldSpellUnderThePointer) {
  KeyedHud hud({0, 5}, Config{});  // Fireball (the book's first cell) and Beyond Sight
  ASSERT_TRUE(hud.app.in_map_spellbook);
  hud.enter();
  ASSERT_TRUE(hud.renderer().map_screen);
  ASSERT_FALSE(hud.app.pointer_grabbed);
  struct Row {
    const char* name;
    float x, y;  // the book's cells are 64 x 37 from (384, 194), four to a row in the HUD's order
    std::optional<uint8_t> spell;
  };
  for (const Row& row : {Row{"Fireball", 384, 194, 0}, Row{"Possess, not held", 448 + 63, 194 + 36, std::nullopt},
                         Row{"Beyond Sight", 448 + 63, 342 + 36, 5}, Row{"beside the book", 383, 194, std::nullopt}}) {
    SCOPED_TRACE(row.name);
    hud.move(row.x, row.y);
    hud.frame();
    EXPECT_EQ(hud.app.spellbook_hover_valid, row.spell.has_value());
    EXPECT_EQ(hud.app.spellbook_hover_spell, row.spell.value_or(0));
    const ruv::test::Streams bound = ruv::test::captured([&] {
      hud.key(render::key::digit(7), true);
      hud.key(render::key::digit(7), false);
    });
    EXPECT_EQ(bound.out, row.spell ? "quick key 7: " + std::string(row.spell == 0 ? "Fireball" : "Beyond Sight") + "\n" : "");
  }
  hud.move(384, 194);
  hud.frame();
  ASSERT_TRUE(hud.app.spellbook_hover_valid);
  hud.enter();  // back to the flight view
  hud.frame();
  EXPECT_FALSE(hud.app.spellbook_hover_valid);
}

// A pressed cell of the first game's CTRL pane stays lit, with the level popup over it, while the
// pointer moves on to another cell, which lights as well; the release puts the pressed cell's spell
// into the hand, and the pane then lights only the cell under the pointer.
TEST(AppHud, APressedCellOfTheFirstGamesPaneStaysLitBesideTheHoveredOne) {
  Config config;
  config.gameplay.enhancement.spell_selector = SpellSelector::vn2;
  KeyedHud hud({0, 3}, config);  // Fireball and Possess: the pane's first two cells
  ASSERT_EQ(hud.app.selector_mode, 0);
  hud.key(render::key::left_ctrl, true);
  ASSERT_TRUE(hud.app.selector_open);
  ASSERT_FALSE(hud.app.pointer_grabbed);
  // Cells of 52 x 37 reference pixels along the bottom edge from x 8: cell 0 at (8, 406), cell 1 at
  // (60, 406); each lit cell has a 2-pixel outline, a usable one its meter's remainder above it.
  const std::array<float, 4> outline = {0.9f, 0.85f, 0.5f, 0.9f}, meter = {0.55f, 0.55f, 0.55f, 1};
  const auto outline_tops = [&](const std::vector<render::UiQuad>& quads) {
    std::vector<std::array<float, 2>> tops;
    for (const std::array<float, 4>& r : rects_tinted(quads, outline))
      if (r[2] == 52 && r[3] == 2 && r[1] == 406) tops.push_back({r[0], r[1]});  // the top strip
    return tops;
  };
  const auto meter_lefts = [&](const std::vector<render::UiQuad>& quads) {
    std::vector<float> lefts;
    for (const std::array<float, 4>& r : rects_tinted(quads, meter))
      if (r[1] == 401 && r[3] == 2) lefts.push_back(r[0]);
    return lefts;
  };
  const ruv::sim::SpellPanel panel = ruv::sim::hud_spell_panel(hud.world(), 0);
  ASSERT_TRUE(panel.owned[0] && panel.owned[3]);
  std::vector<float> usable;
  for (const auto& [spell, left] : {std::pair{0, 11.0f}, std::pair{3, 63.0f}})
    if (panel.castable[spell]) usable.push_back(left);
  ASSERT_FALSE(usable.empty());

  hud.move(20, 420);
  hud.frame();
  ASSERT_TRUE(hud.app.selector_hover && hud.app.selector_hover->row == 0);
  hud.button(true);
  ASSERT_EQ(hud.app.selector_pick, std::optional<uint8_t>(0));
  hud.move(80, 420);
  const std::vector<render::UiQuad> pressed = hud.frame();
  ASSERT_TRUE(hud.app.selector_hover && hud.app.selector_hover->row == 1);
  EXPECT_EQ(outline_tops(pressed), (std::vector<std::array<float, 2>>{{8, 406}, {60, 406}}));
  EXPECT_EQ(meter_lefts(pressed), usable);
  // The press opens the level popup over the pressed cell; with one level it holds only the
  // chosen level's frame (sprite 164), 36 pixels high.
  const auto level_frames = [&](const std::vector<render::UiQuad>& quads) {
    std::vector<std::array<float, 4>> rects;
    for (const render::UiQuad& q : quads)
      if (q.uv == ruv::present::sprite_uv(hud.atlas(), 164)) rects.push_back(q.rect);
    return rects;
  };
  ASSERT_GT(hud.atlas().sprites.size(), 164u);
  EXPECT_EQ(level_frames(pressed), (std::vector<std::array<float, 4>>{{8, 370, 52, 36}}));

  const ruv::test::Streams released = ruv::test::captured([&] { hud.button(false); });
  EXPECT_EQ(released.out, "selector: left hand = Fireball\n");
  EXPECT_FALSE(hud.app.selector_pick);
  const std::vector<render::UiQuad> hovered = hud.frame();
  EXPECT_EQ(outline_tops(hovered), (std::vector<std::array<float, 2>>{{60, 406}}));
  EXPECT_EQ(meter_lefts(hovered), panel.castable[3] ? std::vector<float>{63} : std::vector<float>{});
  EXPECT_TRUE(level_frames(hovered).empty());
}

// From the seat's arrival in the exit the HUD flashes white over the whole window, from 0.85 down
// to nothing at 0.35 s of the exit timer; before the arrival, and after the flash, there is none.
TEST(AppHud, TheExitFlashFadesOverTheFirstThirdOfASecond) {
  HudRig rig(GameId::vn2);
  ruv::sim::World& world = rig.world();
  ruv::sim::SeatEventRow& row = world.seat_event[0];
  row.present = 1;
  row.kind = 3;  // carried toward the exit target, not there yet
  row.target = 1;
  const auto white = [&](float dt) -> std::optional<float> {
    rig.camera = play_camera(rig.app, dt);  // the frame's camera step, then its HUD
    std::optional<float> alpha;
    for (const render::UiQuad& q : rig.compose())
      if (q.uv[2] == 0 && q.tint[0] == 1 && q.tint[1] == 1 && q.tint[2] == 1 &&
          q.rect == std::array<float, 4>{0, 0, 1280, 960}) {
        EXPECT_FALSE(alpha.has_value()) << "one flash";
        alpha = q.tint[3];
      }
    return alpha;
  };
  EXPECT_EQ(white(0.1f), std::nullopt);
  ASSERT_FALSE(rig.app.exit_active);
  row.kind = 10;  // arrived
  for (const float t : {0.0f, 0.1f, 0.2f, 0.3f}) {
    SCOPED_TRACE(t);
    const std::optional<float> alpha = white(0.1f);
    ASSERT_TRUE(rig.app.exit_active);
    ASSERT_NEAR(rig.app.exit_timer, t, 1e-6);
    ASSERT_TRUE(alpha.has_value());
    EXPECT_NEAR(*alpha, (1 - t / 0.35f) * 0.85f, 1e-6);
  }
  EXPECT_EQ(white(0.1f), std::nullopt);
  EXPECT_TRUE(rig.app.exit_active);
}

}  // namespace hud_test
