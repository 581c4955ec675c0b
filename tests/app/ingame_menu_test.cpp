// The in-game menu: the slot panel's geometry, items, rows and quads; saving a running game into
// a slot and resuming it through the window's events on a level of each game (the archive read
// apart by python3's zipfile, the session hash equal after the resume and 200 ticks on); the
// refusals that leave the running game and campaign alone; the hub return and the slot actions.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "app/level/campaign.hpp"
#include "app/level/saves.hpp"
#include "app/screens/ingame_menu.hpp"
#include "formats/save_archive.hpp"
#include "platform/files.hpp"
#include "sim/engine/wizard_names.hpp"
#include "sim/engine/world.hpp"
#include "sim/session.hpp"
#include "sim/state_hash.hpp"
#include "support/app_fakes.hpp"
#include "support/captured_streams.hpp"
#include "support/play_app.hpp"
#include "support/python_ref.hpp"
#include "support/window_input.hpp"
#include "support/work_dir.hpp"

namespace ingame_menu_test {

namespace {

using namespace ruv::app;
using ruv::Result;
using ruv::Status;
namespace present = ruv::present;
namespace render = ruv::render;
namespace fs = std::filesystem;
namespace test = ruv::test;
using ruv::sim::GameId;
using test::captured;
using test::Streams;

// Carries a line height and nothing else, which is enough for the panel's geometry and hit test.
present::UiAtlas line_atlas(float line_height) {
  present::UiAtlas atlas;
  atlas.line_height = line_height;
  return atlas;
}

// Describes a readable slot of the current version without a resume. `level` counts from 0, while
// the row text shows it from 1.
SlotSummary row_of(std::string label, uint32_t level) {
  SlotSummary s;
  s.label = std::move(label);
  s.level = level;
  s.occupied = s.has_archive = true;
  return s;
}

TEST(AppIngameMenuPanel, Layout) {
  // The fields are the rows, a netplay marker and the page. Page 2 is the button page, 0 the Load
  // list and 1 the Save list; the marker 1 leaves only Options and Leave on the button page.
  const SlotPanel buttons{{}, 0, 2};
  const SlotPanelLayout l = slot_panel_layout(buttons, 1280, 960, 10);
  EXPECT_FLOAT_EQ(l.x0, 985.6f);
  EXPECT_FLOAT_EQ(l.x0 + l.width, 1254.4f);
  EXPECT_FLOAT_EQ(l.y0, 134.4f);
  EXPECT_FLOAT_EQ(l.scale, 2);
  // An item is two scaled lines high, 2 * 2 * 10 = 40, and items follow each other every 52, so a
  // gap of 12 lies between them. The three buttons with 16 above and below make a panel 188 high.
  EXPECT_FLOAT_EQ(l.item_height, 40);
  EXPECT_FLOAT_EQ(l.top, 16);
  EXPECT_FLOAT_EQ(l.height, 16 + 3 * 52 + 16);
  // A small window keeps scale 1, a short line height counts as 8; a list page starts 1.5 r down.
  const SlotPanel list{{row_of("a", 0), row_of("b", 1)}, 0, 1};
  const SlotPanelLayout small = slot_panel_layout(list, 320, 200, 4);
  EXPECT_FLOAT_EQ(small.scale, 1);
  // The line height 4 is raised to 8, so an item is 2 * 1 * 8 = 16 high and the list's top inset
  // is 1.5 * 16 = 24. The two rows and Back make three items.
  EXPECT_FLOAT_EQ(small.item_height, 16);
  EXPECT_FLOAT_EQ(small.top, 24);
  EXPECT_EQ(small.items, 3u);
  EXPECT_EQ(slot_panel_layout(SlotPanel{{}, 1, 2}, 1280, 960, 10).items, 2u);
}

// At every window size the settings offer, with line heights up to the tallest font, every item of
// both games' pages lies inside the window and answers the hit test at its centre; a panel that fits
// as it is keeps its scale, one that would not shrinks only its items and their text.
TEST(AppIngameMenuPanel, EveryItemStaysInsideTheWindow) {
  // Six and eight rows are the slot counts of the two games, so with Back the lists have seven and
  // nine items.
  std::vector<SlotSummary> vn1_rows(6, row_of("s", 0)), vn2_rows(8, row_of("s", 0));
  const std::vector<SlotPanel> panels = {
      {{}, 0, 2}, {{}, 1, 2}, {vn1_rows, 0, 0}, {vn1_rows, 0, 1}, {vn2_rows, 0, 0}, {vn2_rows, 0, 1}};
  // Walks the raw enum values from 0, so w3840x2160 must stay the last size; one added after it
  // would not be covered.
  for (uint8_t size = 0; size <= static_cast<uint8_t>(WindowSize::w3840x2160); ++size) {
    const auto [w, h] = window_pixels(static_cast<WindowSize>(size));
    const float width = static_cast<float>(w), height = static_cast<float>(h);
    for (const float line : {8.0f, 12.0f, 16.0f, 24.0f}) {
      const present::UiAtlas atlas = line_atlas(line);
      for (const SlotPanel& panel : panels) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " line " + std::to_string(line) + " rows " +
                     std::to_string(panel.rows.size()));
        const SlotPanelLayout l = slot_panel_layout(panel, width, height, line);
        EXPECT_LE(l.y0 + l.height, height + 1e-3f);  // a squeezed panel ends at the bottom, to rounding
        const float full = 2 * l.scale * std::max(line, 8.0f);
        EXPECT_FLOAT_EQ(l.text_scale * full, l.scale * l.item_height);
        EXPECT_LE(l.item_height, full);
        for (size_t i = 0; i < l.items; ++i) {
          // Takes the middle of the item's pitch, counted from the top inset. On an unsqueezed
          // button page with a 10-pixel line at 1280 x 960, item 0 is probed at 150.4 + 26 =
          // 176.4.
          const float centre = l.y0 + l.top + l.pitch * (static_cast<float>(i) + 0.5f);
          const SlotPanelHit hit = slot_panel_hit_test(atlas, panel, width, height, l.x0 + l.width / 2, centre);
          // Which button sits at an index depends on the netplay marker, so here it is enough that
          // some button answers. On the lists the index decides: rows first, then Back as the item
          // after the last row.
          if (panel.page == 2) {
            EXPECT_NE(hit.item, SlotPanelItem::none) << i;
          } else if (i < panel.rows.size()) {
            EXPECT_EQ(hit, (SlotPanelHit{SlotPanelItem::row, i}));
          } else {
            EXPECT_EQ(hit, (SlotPanelHit{SlotPanelItem::back, 0}));
          }
        }
      }
    }
  }
  // The second game's Save page at 1280 x 960 with a 16-pixel line: 995.2 tall at full size, so
  // its items shrink to end at the window's bottom.
  const SlotPanelLayout save = slot_panel_layout(panels[5], 1280, 960, 16);
  EXPECT_NEAR(save.y0 + save.height, 960, 1e-3);
  EXPECT_LT(save.text_scale, save.scale);
  // The first game's list with a 10-pixel line ends at 134.4 + 60 + 7 * 52 + 16 = 574.4, well
  // inside the window, so the text keeps the full scale of 2.
  EXPECT_FLOAT_EQ(slot_panel_layout(panels[3], 1280, 960, 10).text_scale, 2);
}

TEST(AppIngameMenuPanel, HitTest) {
  const present::UiAtlas atlas = line_atlas(10);
  const SlotPanel single{{}, 0, 2}, netplay{{}, 1, 2};
  const SlotPanel list{{row_of("a", 0), row_of("b", 1)}, 0, 0};
  // Items start at y0 + t: 150.4 on the button page, 194.4 on a list page; the pitch is 52.
  const struct {
    const char* name;
    const SlotPanel* panel;
    float x, y;
    SlotPanelHit hit;
  } cases[] = {
      {"left of the panel", &single, 985, 160, {}},
      {"in the top inset", &single, 1000, 140, {}},
      {"Save", &single, 1000, 150.4f, {SlotPanelItem::save, 0}},
      {"Load", &single, 1254, 202.4f, {SlotPanelItem::load, 0}},  // a lower edge belongs to the next item
      {"Options", &single, 1000, 300, {SlotPanelItem::options, 0}},
      {"below the items", &single, 1000, 310, {}},
      {"netplay Options", &netplay, 1000, 160, {SlotPanelItem::options, 0}},
      {"netplay Leave", &netplay, 1000, 210, {SlotPanelItem::leave, 0}},
      {"row 1", &list, 1000, 250, {SlotPanelItem::row, 1}},
      {"Back", &list, 1000, 300, {SlotPanelItem::back, 0}},
      {"right edge", &list, 1254.4f, 250, {}},
  };
  // The item is the whole number of pitches below the first one. On the button page y = 300 gives
  // (300 - 150.4) / 52 = 2.9, item 2, Options; y = 310 gives 3.1, past the third button. On the
  // list y = 250 gives 1.1, row 1, and y = 300 gives 2.03, the item after both rows, Back. The gap
  // under an item counts as part of it, the top edge belongs to the item and the right edge lies
  // outside the panel.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(slot_panel_hit_test(atlas, *c.panel, 1280, 960, c.x, c.y), c.hit);
  }
}

TEST(AppIngameMenuPanel, RowTexts) {
  SlotSummary empty;
  SlotSummary unreadable;
  // An unreadable slot is still occupied; without that flag it would be taken for an empty one.
  unreadable.occupied = unreadable.unreadable = true;
  // A label of nothing but white space, the no-break space included, counts as no label and is
  // replaced by the slot's number.
  SlotSummary blank = row_of(" \t\u00a0", 4);
  SlotSummary old = row_of("  Ann ", 2);
  // Both flags are set to fix their order: "old" is shown in place of the resume's percentage. The
  // row also has blanks around its label, which are trimmed.
  old.older_version = old.mid_level = true;
  SlotSummary resume = row_of("Ann", 2);
  resume.mid_level = true;
  resume.mana_pct = 57;
  const SlotSummary plain = row_of("Ann", 0);
  const struct {
    const SlotSummary* row;
    std::string text;
    std::array<float, 4> colour;
  } cases[] = {
      {&empty, "3 empty", {0.45f, 0.45f, 0.48f, 1}},
      {&unreadable, "3 unreadable", {0.5f, 0.42f, 0.42f, 1}},
      {&blank, "3 slot 3  L5", {0.95f, 0.95f, 0.95f, 1}},
      {&old, "3 Ann  L3 old", {0.9f, 0.72f, 0.3f, 1}},
      {&resume, "3 Ann  L3 57%", {0.3f, 1.0f, 0.45f, 1}},
      {&plain, "3 Ann  L1", {0.95f, 0.95f, 0.95f, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto [text, colour] = slot_row_text(*c.row, 2);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(colour, ruv::render::ui_colour(c.colour[0], c.colour[1], c.colour[2], c.colour[3]));
  }
}

TEST(AppIngameMenuPanel, DrawnQuads) {
  const present::UiAtlas atlas = line_atlas(10);  // no glyphs: texts add no quads
  std::vector<render::UiQuad> quads;
  slot_panel_draw(atlas, SlotPanel{{}, 0, 2}, 1280, 960, 1000, 160, quads);
  ASSERT_EQ(quads.size(), 6u);  // background, four borders, the hovered Save's highlight
  // The edges are rounded first and the size is their difference: 985.6 and 1254.4 become 986 and
  // 1254, so the width is 268, where rounding the width 268.8 itself would give 269.
  EXPECT_EQ(quads[0].rect, (std::array<float, 4>{986, 134, 1254 - 986, 322 - 134}));  // 134.4 + 188 rounded
  EXPECT_EQ(quads[0].tint, ruv::render::ui_colour(0.01f, 0.01f, 0.02f, 0.93f));
  EXPECT_EQ(quads[1].rect[3], 2);  // border thickness s
  EXPECT_NEAR(quads[5].rect[1], 134.4f + 16, 0.5f);
  EXPECT_EQ(quads[5].tint, (std::array<float, 4>{1, 1, 1, 0.1f}));
  quads.clear();
  // The pointer at (0, 0) is over no item, so the highlight is missing and the background and four
  // borders remain.
  slot_panel_draw(atlas, SlotPanel{{}, 0, 2}, 1280, 960, 0, 0, quads);
  EXPECT_EQ(quads.size(), 5u);
}

// --- Saving and resuming ---------------------------------------------------------------------------

// A scratch working folder that sees the play tree's "baked" and keeps its own "saves".
struct SaveWorld {
  // Members are built before the constructor body runs, so the scratch folder is already the
  // working folder when the relative link "baked" is made. The tests declare this before their
  // App, so the folder outlives it.
  test::TempWorkDir dir{"ingame-menu"};
  SaveWorld() { fs::create_directory_symlink(test::play_tree_root() / "baked", "baked"); }
};

// An unsaved campaign at its start, assigned to the first slot.
CampaignState fresh_campaign(GameId game) {
  CampaignState campaign;
  campaign.game = game;
  campaign.record = new_campaign_record(game);
  campaign.slot = 0;
  return campaign;
}

// Needs a level in play, as it reads through `level_state` without a check.
uint64_t hash_of(const App& app) { return ruv::sim::session_hash(app.level_state->session); }

// Steps the given session itself, past the app's frames and its pause, and returns the hash after
// the last tick. With neutral input, two sessions in the same state must return the same hash.
uint64_t step_neutral(ruv::sim::SimSession& session, int ticks) {
  for (int i = 0; i < ticks; ++i) ruv::sim::session_step_single(session, ruv::sim::FlightInput{});
  return ruv::sim::session_hash(session);
}

// Sends input through the window's event handling, with one EventLoop kept across all events of a
// test. It refers to the App and must not outlive it.
struct Driver {
  App& app;
  EventLoop loop;
  void key(uint16_t code) { test::press_key(app, loop, code); }
  // A left click on item `i` of the open panel.
  Streams click_item(size_t i) {
    // The point is looked up at the moment of the click, so `i` counts the items of the page that
    // is open then: 0 is Save on the button page and the first slot on a list. The panel must be
    // open.
    const auto point = test::slot_panel_item_point(app, i);
    return captured([&] { test::click(app, loop, point.first, point.second); });
  }
};

std::vector<std::string> zip_check(const fs::path& archive) {
  const test::PythonRun run =
      test::run_python(RUV_PYTHON3, RUV_TEST_SOURCE_DIR "/save_slot_check.py", {archive.string()}, "");
  // EXPECT is used because a function that returns a value cannot contain ASSERT; callers check
  // the number of lines before they index the result.
  EXPECT_EQ(run.exit_code, 0);
  std::vector<std::string> lines;
  std::string line;
  // Only text ended by a newline becomes a line; a rest without one is dropped.
  for (char c : run.out) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  return lines;
}

TEST(AppIngameMenuSave, SaveThenResumeThroughTheMenu) {
  for (const GameId game : {GameId::vn1, GameId::vn2}) {
    SCOPED_TRACE(ruv::sim::to_string(game));
    // Each game gets its own scratch folder, so the second pass finds no saves of the first.
    const SaveWorld here;
    const test::ScriptedClock clock;
    App app = test::play_app(test::load_play_level("baked", game), Config{}, clock);
    app.campaign = fresh_campaign(game);
    // The clicks need an atlas for the panel's geometry; a level that brings none gets one with a
    // line height of 8.
    if (!slot_panel_atlas(app)) app.ui_atlas = line_atlas(8);
    // Thirty frames of 20 ms are 600 ms of play, enough to move the tick off 0, so that a resume
    // cannot be mistaken for a fresh start of the level.
    for (int i = 0; i < 30; ++i) test::run_frame(app, clock, std::chrono::milliseconds(20));
    ASSERT_TRUE(app.level_state);
    ASSERT_GT(app.level_state->session.tick, 0u);

    Driver drive{app, {}};
    drive.key(render::key::letter('p'));
    ASSERT_TRUE(app.slot_panel);
    ASSERT_TRUE(app.paused);
    drive.click_item(0);  // Save
    ASSERT_EQ(app.slot_panel->page, 1);
    ASSERT_EQ(app.slot_panel->rows.size(), save_slot_count(game));
    // Tick and hash are taken before the click that saves. The panel has paused the game, so the
    // saved state is this one.
    const uint64_t saved_tick = app.level_state->session.tick;
    const uint64_t saved_hash = hash_of(app);
    const Streams saved = drive.click_item(0);
    EXPECT_EQ(saved.out, "Saved to slot 1 (resume)\n");
    EXPECT_TRUE(app.slot_panel->rows[0].mid_level);  // the rows were read again

    const fs::path archive = save_slot_path(game, 0);
    const std::vector<std::string> check = zip_check(archive);
    ASSERT_EQ(check.size(), 3u);
    EXPECT_EQ(check[0], "campaign.bin save.json snapshot.bin");
    EXPECT_EQ(check[1], std::to_string(ruv::sim::kSnapshotVersion) + " " + std::to_string(saved_tick) + " " +
                            app.level_state->level.tileset_bundle);
    EXPECT_EQ(check[2], "OBLS");

    // The game goes on; the same 200 ticks later come again after the resume.
    const uint64_t later_hash = step_neutral(app.level_state->session, 200);
    // Guards the comparison below: if 200 ticks left the hash alone, equal hashes after the resume
    // would prove nothing.
    ASSERT_NE(later_hash, saved_hash);
    // Back follows the last row, so its index is the number of slots. It returns to the button
    // page, where item 1 is Load.
    drive.click_item(save_slot_count(game));  // Back
    drive.click_item(1);                      // Load
    ASSERT_EQ(app.slot_panel->page, 0);
    const Streams resumed = drive.click_item(0);
    EXPECT_NE(resumed.out.find("resumed slot 1 — level 0 at "), std::string::npos) << resumed.out;
    EXPECT_EQ(resumed.err, "");
    EXPECT_FALSE(app.slot_panel);
    EXPECT_FALSE(app.paused);
    EXPECT_EQ(app.screen, Screen::playing);
    EXPECT_EQ(app.level_state->session.tick, saved_tick);
    EXPECT_EQ(hash_of(app), saved_hash);
    // Equal hashes at the saved tick cover only what the hash reads. Running the same 200 ticks
    // again also catches state that the snapshot lost and that changes the later course of the
    // game.
    EXPECT_EQ(step_neutral(app.level_state->session, 200), later_hash);
  }
}

// A resumed slot's World counts as reported: the deaths and refused allocations it was saved with
// print nothing again, and a death after the resume prints once.
TEST(AppIngameMenuSave, AResumePrintsNoOldDeathsAndNoFalseDropCounts) {
  const SaveWorld here;
  const test::ScriptedClock clock;
  App app = test::play_app(test::load_play_level("baked", GameId::vn1), Config{}, clock);
  app.campaign = fresh_campaign(GameId::vn1);
  const auto frames = [&](int n) {
    return captured([&] {
      for (int i = 0; i < n; ++i) test::run_frame(app, clock, std::chrono::milliseconds(50));
    });
  };
  const auto& names = ruv::sim::wizard_name_table(GameId::vn1);
  ruv::sim::World& world = *app.level_state->session.world;
  // The world is edited directly to stage two deaths and 40 refused allocations; the next frame
  // reports what has been added since the last report.
  world.fallen_rivals = {1, 2};
  world.g.exhausted += 40;
  const Streams played = frames(1);
  EXPECT_EQ(played.err, std::string(names[1]) + " has died\n" + std::string(names[2]) + " has died\n");
  EXPECT_NE(played.out.find("ERROR: entity pool exhausted — 40 allocation(s) dropped this frame"), std::string::npos)
      << played.out;
  // The value true says that the save holds a resume of the running level, not just the campaign.
  ASSERT_TRUE(save_game_to_slot(app, 0).value());
  frames(5);

  const Streams resumed = captured([&] { EXPECT_TRUE(resume_save_slot(app, 0).value()); });
  EXPECT_EQ(resumed.err, "");
  // If the restored world's deaths and counter were taken as new, these frames would print both
  // names and the 40 drops again.
  const Streams after = frames(5);
  EXPECT_EQ(after.err, "");
  EXPECT_EQ(after.out.find("entity pool exhausted"), std::string::npos) << after.out;
  // Goes through `level_state` again instead of using `world`, since the resume may have put
  // another World in its place.
  app.level_state->session.world->fallen_rivals.push_back(3);
  // Two frames are run and the text must match exactly, so a second print of the same death would
  // fail here.
  EXPECT_EQ(frames(2).err, std::string(names[3]) + " has died\n");
}

// Rewrites the slot's archive through `change`.
template <class Change>
void rewrite_slot(GameId game, uint32_t slot, Change change) {
  // Reads and parses the whole archive, lets `change` edit it in memory and writes it back to the
  // same slot. The edited archive must still be writable, even where it is no longer loadable.
  const ruv::platform::FileRead read = ruv::platform::read_file(save_slot_path(game, slot));
  ASSERT_TRUE(read.ok);
  auto archive = ruv::formats::load_save_archive_from(read.bytes);
  ASSERT_TRUE(archive.ok());
  change(*archive);
  ASSERT_TRUE(write_save_slot(game, slot, *archive).ok());
}

TEST(AppIngameMenuSave, RefusedResumesLeaveTheGameAlone) {
  const SaveWorld here;
  const test::ScriptedClock clock;
  App app = test::play_app(test::load_play_level("baked", GameId::vn1), Config{}, clock);
  app.campaign = fresh_campaign(GameId::vn1);
  for (int i = 0; i < 10; ++i) test::run_frame(app, clock, std::chrono::milliseconds(20));
  ASSERT_TRUE(save_game_to_slot(app, 0).value());

  std::get<Vn1CampaignRecord>(app.campaign->record).name = "Running";
  // Three witnesses of the running game: a copy of the campaign, the address of the level state,
  // which shows whether it was replaced, and the session hash, which shows whether it was changed
  // in place.
  const CampaignState running = *app.campaign;
  const LevelState* level = app.level_state.get();
  step_neutral(app.level_state->session, 5);
  const uint64_t hash = hash_of(app);
  const struct {
    const char* name;
    // A plain function pointer suffices because none of the lambdas captures anything; only the
    // expected texts use values of this test.
    void (*change)(ruv::formats::SaveArchive&);
    std::string error;
  } cases[] = {
      {"rebaked", [](auto& a) { a.header.resume->entry_sha256 = std::string(64, 'f'); },
       "slot 1 was saved in a different build of level 0 — the level package has been rebaked since"},
      {"other bundle", [](auto& a) { a.header.resume->bundle = "vn1-nowhere"; },
       "slot 1 was saved with the vn1-nowhere bundle, this level resolves to " + level->level.tileset_bundle},
      // The archive reader itself refuses a resume without its snapshot.
      {"no payload", [](auto& a) { a.snapshot.reset(); }, "saves/vn1/vaskdd00.obls: missing required member snapshot.bin"},
      // A snapshot written by a build of another snapshot version.
      {"another snapshot version",
       [](auto& a) {
         // The version lies in bytes 4 to 7 of the snapshot, lowest byte first; 300, for example,
         // would be written as 44, 1, 0, 0. The rest of the snapshot stays intact, so the version
         // alone causes the refusal.
         const uint32_t other = ruv::sim::kSnapshotVersion - 1;
         for (size_t i = 0; i < 4; ++i) a.snapshot->at(4 + i) = static_cast<uint8_t>(other >> (8 * i));
       },
       "slot 1: snapshot version " + std::to_string(ruv::sim::kSnapshotVersion - 1) + ", this build reads " +
           std::to_string(ruv::sim::kSnapshotVersion)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Saves a good archive again for each case, because the previous case left its altered one in
    // the slot.
    ASSERT_TRUE(save_game_to_slot(app, 0).value());
    rewrite_slot(GameId::vn1, 0, c.change);
    // Both ways of loading must refuse with the same text. Going to the hub does not continue the
    // level, yet a slot whose resume does not match is turned down there too.
    for (const bool hub : {false, true}) {
      EventLoop loop;
      Status result;
      const Streams s = captured([&] {
        if (hub) {
          result = load_slot_to_hub(app, 0, loop);
        } else {
          Result<bool> resumed = resume_save_slot(app, 0);
          // The two calls return different types, so a failed resume is reduced to its error to
          // share the checks below.
          if (!resumed) result = resumed.error();
        }
      });
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error().message, c.error);
      EXPECT_EQ(*app.campaign, running);
      EXPECT_EQ(app.level_state.get(), level);
      EXPECT_EQ(hash_of(app), hash);
      EXPECT_FALSE(loop.exit_requested);
    }
  }
}

// A snapshot of the right version whose body cannot be restored: the saved level starts afresh
// under the slot's campaign, never half restored, and the resume reports why.
TEST(AppIngameMenuSave, AnUnrestorableSnapshotRestartsTheSavedLevel) {
  const SaveWorld here;
  const test::ScriptedClock clock;
  App app = test::play_app(test::load_play_level("baked", GameId::vn1), Config{}, clock);
  app.campaign = fresh_campaign(GameId::vn1);
  // The campaign is named "Saved" before the save and "Running" after it, so the name at the end
  // tells which of the two the restarted level belongs to.
  std::get<Vn1CampaignRecord>(app.campaign->record).name = "Saved";
  for (int i = 0; i < 10; ++i) test::run_frame(app, clock, std::chrono::milliseconds(20));
  ASSERT_TRUE(save_game_to_slot(app, 0).value());
  // Sixteen bytes keep the version in bytes 4 to 7, so the snapshot passes the version check and
  // fails only when its body is read.
  rewrite_slot(GameId::vn1, 0, [](ruv::formats::SaveArchive& a) { a.snapshot->resize(16); });
  std::get<Vn1CampaignRecord>(app.campaign->record).name = "Running";
  step_neutral(app.level_state->session, 5);
  // The running level must be past tick 0, or the tick 0 checked at the end could also mean that
  // nothing had happened.
  ASSERT_GT(app.level_state->session.tick, 0u);

  Result<bool> resumed = false;
  const Streams s = captured([&] { resumed = resume_save_slot(app, 0); });
  ASSERT_FALSE(resumed.ok());
  const std::string& why = resumed.error().message;
  EXPECT_EQ(why.rfind("slot 1: ", 0), 0u) << why;
  // The returned error and the console line carry the same reason; the restart itself prints the
  // ordinary restart message, and no line claims a resume.
  EXPECT_NE(s.err.find("error: " + why + " — restarting the level\n"), std::string::npos) << s.err;
  EXPECT_NE(s.out.find("level restarted (died without a castle)\n"), std::string::npos) << s.out;
  EXPECT_EQ(s.out.find("resumed slot"), std::string::npos) << s.out;
  ASSERT_TRUE(app.level_state);
  EXPECT_EQ(app.screen, Screen::playing);
  EXPECT_EQ(app.level_state->session.tick, 0u);
  EXPECT_EQ(std::get<Vn1CampaignRecord>(app.campaign->record).name, "Saved");
}

TEST(AppIngameMenuSave, SlotChecksAndTheHub) {
  const SaveWorld here;
  test::PortLog log;
  App app = test::test_app(log);
  EventLoop loop;
  // The app has no campaign yet, so both directions are refused before any slot is touched.
  EXPECT_EQ(save_game_to_slot(app, 0).error().message, "no campaign is running (launch with --campaign)");
  EXPECT_EQ(resume_save_slot(app, 0).error().message, "no campaign is running (launch with --campaign)");
  app.campaign = fresh_campaign(GameId::vn1);
  // Slots are counted from 0 in calls and from 1 in messages. The first game has slots 0 to 5, so
  // 6 is the first index refused, and it is named slot 7.
  EXPECT_EQ(save_game_to_slot(app, 6).error().message, "slot 7 is out of range");
  EXPECT_EQ(resume_save_slot(app, 6).error().message, "slot 7 is out of range");
  // A missing file is not an error: the call succeeds with false, and only a slot that exists but
  // cannot be used gives an error.
  EXPECT_FALSE(resume_save_slot(app, 2).value());  // no file: nothing to resume

  // Saved from a screen without a level: no resume, and loading it from play returns to the hub.
  std::get<Vn1CampaignRecord>(app.campaign->record).name = "Saved";
  Result<bool> saved = false;
  captured([&] { saved = save_game_to_slot(app, 2); });
  // False means that the campaign was saved without a resume, as no level is running; a failed
  // save would be an error instead.
  EXPECT_FALSE(saved.value());
  std::get<Vn1CampaignRecord>(app.campaign->record).name = "Other";
  Status loaded;
  const Streams s = captured([&] { loaded = load_slot_to_hub(app, 2, loop); });
  ASSERT_TRUE(loaded.ok()) << loaded.error().message;
  EXPECT_NE(s.out.find("loaded slot 3 — returning to the hub\n"), std::string::npos) << s.out;
  // The slot's name has replaced "Other", so the campaign was taken from the file and not left as
  // it was.
  EXPECT_EQ(campaign_player_name(*app.campaign), "Saved");
  EXPECT_EQ(app.screen, Screen::main_menu);

  app.campaign = fresh_campaign(GameId::vn2);
  // Index 7 is the last of the second game's eight slots, an index that the first game refuses.
  captured([&] { saved = save_game_to_slot(app, 7); });
  EXPECT_TRUE(saved.ok());
  EXPECT_EQ(describe_save_slot(GameId::vn2, 7).occupied, true);
}

TEST(AppIngameMenuSave, PanelNoticesWithoutCampaignAndEmptyRows) {
  const SaveWorld here;
  const test::ScriptedClock clock;
  App app = test::play_app(test::load_play_level("baked", GameId::vn1), Config{}, clock);
  if (!slot_panel_atlas(app)) app.ui_atlas = line_atlas(8);
  Driver drive{app, {}};
  drive.key(render::key::letter('p'));
  ASSERT_TRUE(app.slot_panel);
  // With no campaign the Save button only gives a notice, and the panel stays on its button page.
  EXPECT_EQ(drive.click_item(0).out, "No campaign running\n");
  EXPECT_EQ(app.slot_panel->page, 2);

  app.campaign = fresh_campaign(GameId::vn1);
  drive.click_item(1);  // Load
  ASSERT_EQ(app.slot_panel->page, 0);
  // Item 3 of the list is slot index 3. An empty slot gives a notice and leaves the panel open.
  EXPECT_EQ(drive.click_item(3).out, "That slot is empty\n");
  // Nothing has been saved in this scratch folder, so the game's folder has to be made before a
  // file can be written into it.
  ASSERT_TRUE(ruv::platform::create_directories("saves/vn1").ok());
  ASSERT_TRUE(ruv::platform::write_file(save_slot_path(GameId::vn1, 3), "not a zip").ok());
  // The list was read before the file appeared. Going Back, item 6 after the six rows, and opening
  // Load again reads the slots anew.
  drive.click_item(6);  // Back
  drive.click_item(1);
  EXPECT_EQ(drive.click_item(3).out, "That slot cannot be read\n");
  EXPECT_TRUE(app.slot_panel);
  drive.click_item(6);
  drive.click_item(2);  // Options
  EXPECT_TRUE(app.options_menu);
}

TEST(AppIngameMenuSave, SlotActions) {
  const SaveWorld here;
  test::PortLog log;
  App app = test::test_app(log);
  CampaignState campaign = fresh_campaign(GameId::vn2);
  // Refers to the local campaign, so the edits have to come before it is copied into the app;
  // later checks read the app's copy.
  auto& record = std::get<Vn2CampaignRecord>(campaign.record);
  record.wizard_name = "Mira";
  // The 7 marks the saved progress: the restart must clear it and the load must bring it back.
  record.level_results[0].values[0] = 7;
  campaign.campaign_level = 4;
  app.campaign = campaign;
  const Streams saved = captured([&] { campaign_slot_action(app, SlotAction::save, 5); });
  // Saving to another slot makes that slot the campaign's own: it moves from 0 to 5.
  EXPECT_EQ(app.campaign->slot, 5u);
  // Only `wizard_name` was set above; the save carries it into the record's `name`.
  EXPECT_EQ(std::get<Vn2CampaignRecord>(app.campaign->record).name, "Mira");
  EXPECT_TRUE(describe_save_slot(GameId::vn2, 5).occupied);

  const Streams restarted = captured([&] { campaign_slot_action(app, SlotAction::restart, 0); });
  EXPECT_EQ(restarted.out, "campaign restarted (unsaved until you save)\n");
  EXPECT_EQ(app.campaign->campaign_level, 0u);
  const auto& fresh = std::get<Vn2CampaignRecord>(app.campaign->record);
  // A restart clears progress but keeps both names. It changes only the campaign in memory, so
  // slot 5 still holds the 7 that the load below finds.
  EXPECT_EQ(fresh.name, "Mira");
  EXPECT_EQ(fresh.wizard_name, "Mira");
  EXPECT_EQ(fresh.level_results[0].values[0], 0);

  const Streams loaded = captured([&] { campaign_slot_action(app, SlotAction::load, 5); });
  EXPECT_EQ(loaded.err, "");
  EXPECT_EQ(std::get<Vn2CampaignRecord>(app.campaign->record).level_results[0].values[0], 7);
  // Index 9 lies beyond the eight slots. The action reports its failure on stderr and not to the
  // caller.
  const Streams missing = captured([&] { campaign_slot_action(app, SlotAction::load, 9); });
  EXPECT_EQ(missing.err.rfind("error: load: ", 0), 0u) << missing.err;
}

// A save that cannot be written shows the writer's error as the notice, on the console and as a
// world message, and the panel stays on its "SAVE TO" page with the rows read again.
TEST(AppIngameMenuSave, AFailedSaveShowsItsErrorAsTheNotice) {
  const SaveWorld here;
  const test::ScriptedClock clock;
  App app = test::play_app(test::load_play_level("baked", GameId::vn1), Config{}, clock);
  app.campaign = fresh_campaign(GameId::vn1);
  if (!slot_panel_atlas(app)) app.ui_atlas = line_atlas(8);
  for (int i = 0; i < 5; ++i) test::run_frame(app, clock, std::chrono::milliseconds(20));

  Driver drive{app, {}};
  captured([&] { drive.key(render::key::letter('p')); });
  drive.click_item(0);  // Save
  ASSERT_EQ(app.slot_panel->page, 1);
  // The slot must start out empty, so that finding it occupied at the end proves that the rows
  // were read again.
  ASSERT_FALSE(app.slot_panel->rows[1].occupied);
  // A folder where slot 2's archive goes: the archive cannot be written there.
  ASSERT_TRUE(ruv::platform::create_directories(save_slot_path(GameId::vn1, 1)).ok());
  const Streams failed = drive.click_item(1);
  const std::string prefix = save_slot_path(GameId::vn1, 1).string() + ": ";
  // The text must be the path, then at least one character of reason, then a newline; the size
  // check excludes a path with no reason after it.
  ASSERT_TRUE(failed.out.starts_with(prefix) && failed.out.ends_with("\n") && failed.out.size() > prefix.size() + 1)
      << failed.out;
  // Drops the newline that the console adds, because the world message holds the text without it.
  const std::string notice = failed.out.substr(0, failed.out.size() - 1);
  EXPECT_EQ(notice.find('\n'), std::string::npos) << "one line";
  const ruv::sim::World& world = *app.level_state->session.world;
  ASSERT_FALSE(world.messages.empty());
  EXPECT_EQ(world.messages.back().text, notice);
  // No frame has run since the click, so the message still has its full 60 ticks.
  EXPECT_EQ(world.messages.back().ticks, 60);
  EXPECT_EQ(world.messages.back().colour, 0xFFFFFFu);
  ASSERT_TRUE(app.slot_panel);
  EXPECT_EQ(app.slot_panel->page, 1);
  ASSERT_EQ(app.slot_panel->rows.size(), save_slot_count(GameId::vn1));
  // The folder counts as something in the slot, but it cannot be read as an archive, so both flags
  // are set.
  EXPECT_TRUE(app.slot_panel->rows[1].occupied && app.slot_panel->rows[1].unreadable) << "read again";
}

}  // namespace

}  // namespace ingame_menu_test
