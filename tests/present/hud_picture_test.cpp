// The HUD drawn by the renderer's UI pass, offscreen on the fixture atlas: the flight HUD of both
// games, the map screen's spellbook, wizard table and dialog, and both spell panes with the level
// popup, at 1280 x 960 and 640 x 480, each on both blink phases. hud_oracle.py composites the
// quads over the empty frame and checks every pixel, and that the blink phases differ only inside
// the quads that blink. The PNG files stay in the build tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>

#include "present/flight_overlays.hpp"
#include "present/spell_panels.hpp"
#include "present/status_bar.hpp"
#include "present/text.hpp"
#include "present/wizard_table.hpp"
#include "render/renderer.hpp"
#include "render/settings.hpp"
#include "picture_atlas.hpp"
#include "support/bundle_dir.hpp"
#include "support/plane_png.hpp"
#include "support/python_ref.hpp"

namespace ruv::present::hud_picture {

namespace fs = std::filesystem;
using nlohmann::json;
using Quads = std::vector<render::UiQuad>;

// Writes the floats as decimal numbers, not as the bit patterns used for exact comparison. NaN
// would come out as null, so the quads must be finite.
json quad_list(const Quads& quads) {
  json out = json::array();
  for (const render::UiQuad& q : quads) out.push_back({q.rect, q.uv, q.tint});
  return out;
}

// A fixed seat shared by the flight and map pictures. The remainders mix owned, castable and
// charged spells so that different cell states appear side by side.
sim::SpellPanel seat_panel() {
  sim::SpellPanel p;
  p.has_castle = p.has_castle_life = 1;
  p.castle_level = 2;
  p.castle_life = 70;
  p.castle_max_life = 100;
  p.castle_capacity = 600;
  p.owned_mana = 600;  // full: the castle's mana bar blinks
  p.world_mana = 1000;
  p.mana = 450;
  p.mana_capacity = 800;
  p.balloons = {{1, 0.8f, 0.3f}, {1, 0.4f, 0.9f}};
  p.objective_percent = 60;
  for (size_t i = 0; i < 24; ++i) {
    p.owned[i] = i % 3 != 1;
    p.castable[i] = i % 5 != 2;
    p.charge[i] = i % 2 == 0 ? 0.5f : 0.0f;
    p.cost[i] = static_cast<int32_t>(20 + 7 * i);
  }
  p.ready[3] = true;  // hand 0's spell flashes
  // Both hands hold spells that the loop made owned and castable: 3 % 3 = 0 and 8 % 3 = 2 are not
  // 1, and 3 % 5 and 8 % 5 are both 3, not 2. Changing the patterns can alter what the hands show.
  p.hand0 = {1, 3};
  p.hand1 = {1, 8};
  return p;
}

sim::SeatStatus seat_status() {
  sim::SeatStatus st;
  st.life = 6500;
  st.castle_alert = true;
  st.grace = 70;
  st.countdown = 3;
  return st;
}

// Spell 4, in hand 0, is active and expiring; spell 9, in hand 1, is inactive because its index is
// odd. The third payment flag is off for all spells.
sim::SpellbookView spellbook_view() {
  sim::SpellbookView v;
  for (size_t i = 0; i < 26; ++i) {
    v.spells[i].active = i % 2 == 0;
    v.spells[i].price = static_cast<int32_t>(15 + 5 * i);
    v.spells[i].castle_can_pay = {true, i % 3 == 0, false};
    v.current_level[i] = static_cast<uint8_t>(i % 3);
  }
  v.spells[4].expiring = true;
  v.hand0 = 4;
  v.hand1 = 9;
  return v;
}

// The flight HUD of one tick: status bar, screen flashes, pause sign, aim markers, a label and
// the message box.
Quads flight(const UiAtlas& atlas, bool vn2, uint32_t tick, float w, float h) {
  const float s = hud_scale(w, h);
  StatusBarFlags flags;
  // Tick 0 sets both blink flags. Tick 1 clears blink_a alone; blink_b first changes at tick 2.
  flags.blink_a = (tick & 1) == 0;
  flags.blink_b = (tick & 2) == 0;
  flags.vn2 = vn2;
  const sim::SpellbookView view = spellbook_view();
  std::optional<MeterColours> meter;
  if (!vn2) meter = MeterColours{{0.9f, 0.6f, 0.1f, 1}, {0.4f, 0.25f, 0.05f, 1}};
  // The first game gets its own meter colours and no spellbook view, the second game the view and
  // no colours.
  Quads q = hud_status_bar_quads(atlas, seat_panel(), seat_status(), flags, vn2 ? &view : nullptr, meter, w, h);
  const Quads flash = hud_screen_flash_quads(seat_status(), w, h, true);
  q.insert(q.end(), flash.begin(), flash.end());
  const Quads pause = hud_pause_icon_quads(w, h);
  q.insert(q.end(), pause.begin(), pause.end());
  // Appends to q directly, unlike the layouts above that return a list. Marker positions are
  // fractions of the window, so they sit in the same relative place at both sizes.
  hud_aim_marker_quads(q, w, h, {1, w / 2, h / 2}, {1, w * 0.3f, h * 0.6f}, {1, w * 0.7f, h * 0.55f}, 0.75f);
  const std::array<Tint, 4> frame = {Tint{0.13f, 0.13f, 0.13f, 1}, Tint{0.34f, 0.36f, 0.45f, 1},
                                     Tint{0.014f, 0.012f, 0.009f, 1}, Tint{0, 0, 0, 1}};
  floating_label_quads(q, atlas, "Rival", 0.6f, {0.9f, 0.8f, 0.2f, 1}, frame, w * 0.55f, h * 0.4f, s, w);
  // The second line ends in a two-byte UTF-8 character. A hex escape swallows any hex digits after
  // it, so text added behind it would need a separate string literal.
  const std::vector<std::string> lines = {"Castle under attack", "caf\xC3\xA9"};
  const Quads message = message_lines_quads(atlas, lines, w, h);
  q.insert(q.end(), message.begin(), message.end());
  return q;
}

// The map screen's overlays: the spellbook, the wizard table and the question dialog.
Quads map_screen(const UiAtlas& atlas, uint32_t tick, float w, float h) {
  std::array<QuickKeyBinding, 10> keys{};
  keys[0] = {true, 0};
  keys[4] = {true, 2};
  // The pointer offset scales with the window: it lands on 1080, 860 at 1280 x 960 and on 540, 430
  // at 640 x 480.
  Quads q = hud_spell_panel_quads(atlas, seat_panel(), keys, (tick & 1) == 0, w, h, w - 200 * w / 1280,
                                  h - 100 * h / 960)
                .quads;
  // Rows 1 and 2 stay empty between two filled ones, so the table is drawn with a gap in its
  // input.
  std::array<std::optional<WizardTableRow>, 8> rows;
  rows[0] = WizardTableRow{"Zanzamar", {0, 3, 0, 12, 0, 0, 0, 0}, {0.8f, 0.7f, 0.2f, 1}, {0.3f, 0.2f, 0.05f, 1}, 1800};
  rows[3] = WizardTableRow{"Moebius", {1, 0, 0, 0, 0, 0, 0, 0}, {0.2f, 0.5f, 0.9f, 1}, {0.05f, 0.1f, 0.3f, 1}, 900};
  const Quads table = hud_wizard_table_quads(atlas, rows, false, w, h);
  q.insert(q.end(), table.begin(), table.end());
  // The pointer is 10 pixels left of the centre at either size; this offset does not scale.
  const Quads dialog = confirm_dialog_quads(atlas, "Abandon level?", w, h, w / 2 - 10, h / 2);
  q.insert(q.end(), dialog.begin(), dialog.end());
  return q;
}

// A spell pane of either game, the pointer on the second cell (its popup open in the second game).
Quads pane(const UiAtlas& atlas, bool vn2, uint32_t tick, float w, float h) {
  SpellPaneLayout layout;
  SpellPaneState st;
  if (vn2) {
    layout = {{}, 13, 3, SpellPaneKind::SecondGame};
    for (uint8_t i = 0; i < 26; ++i) layout.items.push_back(i);
  } else {
    layout = {std::vector<uint8_t>(kHudSpellOrder.begin(), kHudSpellOrder.end()), 12, 1, SpellPaneKind::FirstGame};
  }
  // The spell states must match layout.items in number, so the resize follows the choice of
  // layout.
  st.spells.resize(layout.items.size());
  for (size_t i = 0; i < st.spells.size(); ++i) {
    SpellPaneSpell& f = st.spells[i];
    f.owned = i % 4 != 3;
    f.usable = i % 5 != 2;
    f.unlocked = {true, i % 2 == 0, false};
    f.level_reached = static_cast<uint8_t>(vn2 ? i % 3 : 0);
    f.price = static_cast<uint32_t>(20 + 3 * i);
    // Prices run up from 20, so with 700 mana the first two levels are affordable and the third is
    // not: even the cheapest is 40 * 20 = 800. The second cell's prices are 23, 46 and 920.
    f.level_prices = {f.price, 2 * f.price, 40 * f.price};
    f.experience = 130;
    f.thresholds = {0, 100, 400};
    f.flash = i == 5;
    // Picks spells 7, 15 and 23, which are all unowned, since their remainder by 4 is 3.
    f.campaign = i % 8 == 7;
  }
  st.mana = 700;
  st.hand0 = {true, 0};
  st.hand1 = {true, 2};
  st.blink_a = (tick & 1) == 0;
  const float s = hud_scale(w, h);
  const float cw = vn2 ? 48.0f : 52.0f, ch = vn2 ? 40.0f : 37.0f;
  // Aims one and a half cells in from the left and up from the bottom. For the second game that is
  // 72 + 8 - 320 = -240 units from the window's centre and 60 above its lower edge, times s. The
  // cell sizes above must match the layout's, or the popup may not open.
  const float mx = w / 2 + (1.5f * cw + 8 - 320) * s, my = h - 1.5f * ch * s;
  return hud_bottom_bar_quads(atlas, layout, st, w, h, mx, my, false, 0).quads;
}

TEST(PresentHudPicture, FlightMapAndPanesOnBothBlinkPhases) {
  const UiAtlas vn1 = fixture_atlas(true);
  const UiAtlas vn2 = fixture_atlas(false);
  const fs::path out = fs::current_path();
  test::TempDir dir;
  test::write_member(dir.path(), "atlas_vn1.bin", vn1.pixels);
  test::write_member(dir.path(), "atlas_vn2.bin", vn2.pixels);
  test::write_member(out, "present_hud_atlas_vn1.bin", vn1.pixels);
  test::write_member(out, "present_hud_atlas_vn2.bin", vn2.pixels);
  // The same camera serves the empty frame and the HUD frames, so the scene behind the quads stays
  // the same.
  const render::Camera camera{128, 10, 128, 0, 0.2f, 0, 1};

  struct Picture {
    const char* name;
    // Chooses the atlas that is uploaded and named for the script, so it must agree with the atlas
    // the quads function uses. Those functions hold the atlases by reference.
    bool second;
    std::function<Quads(uint32_t tick, float w, float h)> quads;
  };
  const Picture pictures[] = {
      {"flight_vn1", false, [&](uint32_t t, float w, float h) { return flight(vn1, false, t, w, h); }},
      {"flight_vn2", true, [&](uint32_t t, float w, float h) { return flight(vn2, true, t, w, h); }},
      {"map_vn1", false, [&](uint32_t t, float w, float h) { return map_screen(vn1, t, w, h); }},
      {"pane_vn1", false, [&](uint32_t t, float w, float h) { return pane(vn1, false, t, w, h); }},
      {"pane_vn2", true, [&](uint32_t t, float w, float h) { return pane(vn2, true, t, w, h); }},
  };
  json list = json::array();
  // Two sizes, five pictures and two ticks give 20 frames, plus one background per size.
  for (const auto& [w, h] : {std::pair{1280u, 960u}, std::pair{640u, 480u}}) {
    Result<render::Renderer> made = render::new_offscreen(w, h);
    ASSERT_TRUE(made.ok()) << made.error().message;
    render::Renderer& renderer = *made;
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    // The background is captured with an empty quad list, before any picture is drawn on this
    // renderer.
    render::set_ui_quads(renderer, {});
    render::render_frame(renderer, camera);
    const render::CapturedImage empty = render::read_offscreen(renderer);
    const fs::path background = out / ("present_hud_" + size + "_background.png");
    ASSERT_TRUE(test::write_rgba_png(background, empty.width, empty.height, empty.pixels));
    for (const Picture& p : pictures) {
      const UiAtlas& atlas = p.second ? vn2 : vn1;
      render::set_ui_atlas(renderer, atlas.width, atlas.height, atlas.pixels);
      json phases = json::array();
      for (uint32_t tick : {0u, 1u}) {
        const Quads quads = p.quads(tick, static_cast<float>(w), static_cast<float>(h));
        // The quads must be set before rendering and the image read after it, or the frame would
        // not match the list recorded for it.
        render::set_ui_quads(renderer, quads);
        render::render_frame(renderer, camera);
        const render::CapturedImage drawn = render::read_offscreen(renderer);
        const fs::path frame = out / ("present_hud_" + std::string(p.name) + "_" + size + "_tick" +
                                      std::to_string(tick) + ".png");
        ASSERT_TRUE(test::write_rgba_png(frame, drawn.width, drawn.height, drawn.pixels));
        // The frame path is absolute because it starts from the current directory, while the atlas
        // below is given by its bare name in the temporary directory passed to the script.
        phases.push_back({{"frame", frame.string()}, {"quads", quad_list(quads)}});
      }
      list.push_back({{"name", std::string(p.name) + " " + size},
                      {"atlas", p.second ? "atlas_vn2.bin" : "atlas_vn1.bin"},
                      {"atlas_size", {atlas.width, atlas.height}},
                      {"background", background.string()},
                      {"phases", phases}});
    }
  }
  // Written once the loops are done, so the script runs a single time over the complete list.
  test::write_member(dir.path(), "pictures.json", list.dump());
  const test::PythonRun run = test::run_python(RUV_PYTHON3, RUV_TEST_SOURCE_DIR "/hud_oracle.py",
                                               {"--pictures", dir.path().string()}, "");
  EXPECT_EQ(run.exit_code, 0) << run.out;
  std::fputs(run.out.c_str(), stdout);
}

}  // namespace ruv::present::hud_picture
