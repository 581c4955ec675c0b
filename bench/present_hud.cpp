// Every HUD builder of one 1280 x 960 frame on the fixture atlas: the status bar of both games,
// the flashes, pause sign, aim markers, a rival label and the message box; the map screen's
// spellbook, wizard table and dialog; both spell panes with the pointer on a cell; and the whole
// frame's lists one after another.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "present/flight_overlays.hpp"
#include "present/spell_panels.hpp"
#include "present/status_bar.hpp"
#include "present/text.hpp"
#include "present/wizard_table.hpp"
#include "support/ui_sheets.hpp"

namespace {

using namespace ruv::present;
using Quads = std::vector<ruv::render::UiQuad>;
constexpr float kW = 1280, kH = 960;

// The blend table, font and web are dereferenced without a check, so the synthetic sheets must
// supply all three, whichever game the atlas is for.
UiAtlas atlas_of(bool first_game) {
  const ruv::test::UiSheets s = ruv::test::synthetic_ui_sheets();
  return build_ui_atlas(s.ui, s.palette, std::span<const uint8_t>(*s.blend_lut), first_game, &*s.font, &*s.web);
}

// Both atlases are member initialisers and the sample state is filled in the constructor, so
// everything the builders read exists before flight(), map() or pane() runs. Those three are const
// and build fresh lists, so repeated iterations see the same input.
struct Frame {
  UiAtlas vn1 = atlas_of(true), vn2 = atlas_of(false);
  ruv::sim::SpellPanel panel;
  ruv::sim::SeatStatus status;
  ruv::sim::SpellbookView view;
  std::array<std::optional<WizardTableRow>, 8> rows;
  SpellPaneLayout layout1, layout2;
  SpellPaneState state1, state2;

  Frame() {
    panel.has_castle = 1, panel.castle_level = 2, panel.castle_life = 60, panel.castle_max_life = 100;
    panel.castle_capacity = 900, panel.owned_mana = 500, panel.world_mana = 3000;
    panel.mana = 2500, panel.mana_capacity = 3000, panel.objective_percent = 70;
    panel.balloons = {{1, 0.5f, 0.5f}, {1, 1, 0.2f}, {1, 0.3f, 1}};
    panel.hand0 = {1, 4}, panel.hand1 = {1, 9};
    for (size_t i = 0; i < 24; ++i) {
      panel.owned[i] = panel.castable[i] = true;
      panel.charge[i] = 0.5f, panel.cost[i] = 30;
    }
    status.life = 7000, status.grace = 50, status.countdown = 4, status.alert_kind = 3, status.alert_ticks = 5;
    view.hand0 = 3, view.hand1 = 7;
    for (auto& s : view.spells) s.price = 40, s.castle_can_pay = {true, true, false};
    // Fills all eight optional rows, so the table is built at its fullest. The last value grows
    // with the row: 0 for w = 0, 7000 for w = 7.
    for (size_t w = 0; w < 8; ++w)
      rows[w] = WizardTableRow{"Wizard " + std::to_string(w), {1, 2, 3, 4, 5, 6, 7, 8}, {1, 1, 0, 1}, {0, 0, 1, 1},
                               1000u * static_cast<uint32_t>(w)};
    layout1 = {std::vector<uint8_t>(kHudSpellOrder.begin(), kHudSpellOrder.end()), 12, 1, SpellPaneKind::FirstGame};
    // The item list starts empty and the loop below appends ids 0 to 25, as many as the 26 spells
    // given to state2.
    layout2 = {{}, 13, 3, SpellPaneKind::SecondGame};
    for (uint8_t i = 0; i < 26; ++i) layout2.items.push_back(i);
    for (SpellPaneState* st : {&state1, &state2}) {
      // Comparing the pointer with &state1 picks the size: 24 spells for the first game's pane, 26
      // for the second's. The resize must come before the loop that fills the entries, which would
      // otherwise run over an empty list.
      st->spells.resize(st == &state1 ? 24 : 26);
      for (SpellPaneSpell& f : st->spells)
        f = {true, true, {true, true, false}, 1, 2, 0, 30, {30, 60, 90}, 150, false, false, {0, 100, 300}};
      st->mana = 2500;
      st->hand0 = {true, 1}, st->hand1 = {true, 2};
    }
  }

  // Joins the flight overlays into one list in the order they are appended. The parameter vn2
  // hides the atlas member of the same name, hence this->vn2 below. The spellbook view is passed
  // for the second game and is null for the first.
  Quads flight(bool vn2) const {
    StatusBarFlags flags;
    flags.vn2 = vn2;
    Quads q = hud_status_bar_quads(vn2 ? this->vn2 : vn1, panel, status, flags, vn2 ? &view : nullptr, std::nullopt,
                                   kW, kH);
    const Quads flash = hud_screen_flash_quads(status, kW, kH, true);
    q.insert(q.end(), flash.begin(), flash.end());
    const Quads pause = hud_pause_icon_quads(kW, kH);
    q.insert(q.end(), pause.begin(), pause.end());
    // This builder appends to q itself, unlike the flash and pause builders, whose returned lists
    // have to be inserted.
    hud_aim_marker_quads(q, kW, kH, {1, 640, 480}, {1, 300, 400}, {1, 900, 500}, 0.5f);
    const std::array<Tint, 4> frame = {Tint{0, 0, 0, 1}, Tint{1, 1, 1, 1}, Tint{0.5f, 0.5f, 0.5f, 1}, Tint{0, 0, 0, 1}};
    // Seven labels at x = 0, 100, ... 600, all with y = 300. Labels and message text take the
    // first-game atlas even when vn2 is set, so the two variants differ in the status bar alone.
    for (int i = 0; i < 7; ++i)
      floating_label_quads(q, vn1, "Rival wizard", 0.5f, {1, 1, 0, 1}, frame, 100.0f * static_cast<float>(i), 300, 2,
                           kW);
    const std::vector<std::string> lines = {"The castle is under attack", "Defend it"};
    const Quads message = message_lines_quads(vn1, lines, kW, kH);
    q.insert(q.end(), message.begin(), message.end());
    return q;
  }
  // Uses the first-game atlas throughout. The spell panel call returns a larger result, of which
  // the quads are kept and then extended with the table and the dialog.
  Quads map() const {
    Quads q = hud_spell_panel_quads(vn1, panel, {}, true, kW, kH, 1100, 700).quads;
    const Quads table = hud_wizard_table_quads(vn1, rows, false, kW, kH);
    q.insert(q.end(), table.begin(), table.end());
    const Quads dialog = confirm_dialog_quads(vn1, "Abandon level?", kW, kH, 600, 460);
    q.insert(q.end(), dialog.begin(), dialog.end());
    return q;
  }
  // The flag selects atlas, layout and state together. They have to match: layout2 lists 26 items
  // and goes with the 26 spells of state2.
  Quads pane(bool vn2) const {
    return hud_bottom_bar_quads(vn2 ? this->vn2 : vn1, vn2 ? layout2 : layout1, vn2 ? state2 : state1, kW, kH, 120,
                                850, false, 0)
        .quads;
  }
};

// Built on the first call and shared by the benchmarks. Each of them calls this before its timing
// loop, so building the two atlases stays out of the measured time.
const Frame& frame() {
  static const Frame f;
  return f;
}

void BM_StatusBarFirstGame(benchmark::State& state) {
  const Frame& f = frame();
  for (auto _ : state)
    benchmark::DoNotOptimize(hud_status_bar_quads(f.vn1, f.panel, f.status, {}, nullptr, std::nullopt, kW, kH));
}
BENCHMARK(BM_StatusBarFirstGame)->Unit(benchmark::kMicrosecond);

// Argument 0 is the first game, 1 the second. The time includes joining the partial lists and
// freeing the result, since flight() returns a new vector on each iteration.
void BM_FlightHud(benchmark::State& state) {
  const Frame& f = frame();
  for (auto _ : state) benchmark::DoNotOptimize(f.flight(state.range(0) != 0));
}
BENCHMARK(BM_FlightHud)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_MapScreen(benchmark::State& state) {
  const Frame& f = frame();
  for (auto _ : state) benchmark::DoNotOptimize(f.map());
}
BENCHMARK(BM_MapScreen)->Unit(benchmark::kMicrosecond);

void BM_SpellPane(benchmark::State& state) {
  const Frame& f = frame();
  for (auto _ : state) benchmark::DoNotOptimize(f.pane(state.range(0) != 0));
}
BENCHMARK(BM_SpellPane)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_PointerAndText(benchmark::State& state) {
  const Frame& f = frame();
  for (auto _ : state) {
    benchmark::DoNotOptimize(hud_pointer_quads(10, 10, 2));
    benchmark::DoNotOptimize(layout_text_quads(f.vn1, "12 fps  8.3 ms", 10, 10, {1, 1, 1, 1}, 2));
  }
}
BENCHMARK(BM_PointerAndText)->Unit(benchmark::kMicrosecond);

// Mixes the games on purpose of coverage: flight and map run on the first-game atlas, the pane on
// the second-game one. The three lists are built in turn and not joined.
void BM_WholeFrame(benchmark::State& state) {
  const Frame& f = frame();
  for (auto _ : state) {
    benchmark::DoNotOptimize(f.flight(false));
    benchmark::DoNotOptimize(f.map());
    benchmark::DoNotOptimize(f.pane(true));
  }
}
BENCHMARK(BM_WholeFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
