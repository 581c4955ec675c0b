/*
 * Turns quick keys, selector clicks, spellbook clicks and ring cycling into requests for the local
 * seat's hands and level caps. The handlers do not touch the World themselves: they fill optional
 * request fields in the App and call apply_equip_requests, which carries them out at once if the
 * game is paused and not recording, and otherwise leaves them set. Selector picks span two events,
 * as the press remembers a row and the release equips it. The availability queries at the end read
 * the same World through seat_world, which yields null when the local player has no seat.
 */
#include "app/play/spell_input.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/config/level_paths.hpp"
#include "platform/diag.hpp"
#include "render/renderer.hpp"
#include "sim/engine/queries_hud.hpp"
#include "sim/engine/seats.hpp"
#include "sim/vn1/spells.hpp"
#include "sim/vn2/spells.hpp"

namespace ruv::app {

namespace {

// Bounds hovered spell numbers before they index the first game's names and availability, which
// has the same 24 entries.
constexpr uint8_t kVn1Spells = 24;

// The running World with a seat for this program's player.
sim::World* seat_world(LevelState* state) {
  // Each caller has to handle null: there may be no level, a free flight session without a World,
  // or a local seat beyond the World's player rows.
  if (!state || !state->session.world || g_local_seat >= state->session.world->player.size()) return nullptr;
  return &*state->session.world;
}
const sim::World* seat_world(const LevelState* state) { return seat_world(const_cast<LevelState*>(state)); }

bool second_game(const App& app) { return sim::is_vn2(current_game(app)); }

// The App's flag alone does not suffice; the renderer must also be showing the map screen.
bool map_spellbook_shown(const App& app) {
  return app.in_map_spellbook && app.renderer && app.renderer->map_screen_showing();
}

void clear_fire_held(App& app) { app.fire_left_held = app.fire_right_held = false; }

// A later request for the same hand overwrites one not yet carried out, so the last choice wins.
void request_equip(App& app, uint8_t hand, uint8_t spell) {
  (hand == 0 ? app.equip_left_request : app.equip_right_request) = spell;
}

const char* hand_name(uint8_t hand) { return hand == 0 ? "left" : "right"; }

// A hand's spells as ring cycling walks them: per spell the owned flag, the ring mark (which
// hand's ring holds it: 1 the left, 2 the right, 0 neither; the spell's level-cap byte, which the
// Shift-clicks of the selector set) and the current level; and the hand's spell.
struct HandRing {
  std::vector<bool> owned;
  std::vector<uint8_t> mark;
  std::vector<uint8_t> level;
  int32_t start = -1;
};

HandRing hand_ring(const sim::World& world, bool vn2, uint8_t hand) {
  HandRing ring;
  if (vn2) {
    const sim::SpellbookView view = sim::vn2_spellbook_view(world, g_local_seat);
    for (size_t s = 0; s < view.spells.size(); ++s) {
      ring.owned.push_back(view.spells[s].held);
      ring.mark.push_back(view.level_cap[s]);
      ring.level.push_back(view.current_level[s]);
    }
    const uint8_t current = hand == 0 ? view.hand0 : view.hand1;
    // A hand value outside the spell list means no spell there, and start stays -1.
    if (current < view.spells.size()) ring.start = current;
    return ring;
  }
  const sim::SpellPanel panel = sim::hud_spell_panel(world, g_local_seat);
  ring.owned.assign(panel.owned.begin(), panel.owned.end());
  ring.mark.assign(panel.level_caps.begin(), panel.level_caps.end());
  // The first game's ring carries no levels; the zeros keep the three lists equally long.
  ring.level.assign(panel.owned.size(), 0);
  const sim::OptByte current = hand == 0 ? panel.hand0 : panel.hand1;
  if (current.present != 0 && current.value < panel.owned.size()) ring.start = current.value;
  return ring;
}

}  // namespace

void setup_spell_selector(App& app) {
  const SpellSelector setting = app.config.gameplay.enhancement.spell_selector;
  const sim::GameId game = current_game(app);
  apply_selector_layout(app, selector_layout(game, setting));
  if (sim::is_vn2(game) && (setting == SpellSelector::vn1 || setting == SpellSelector::vn1_vn2))
    platform::write_stdout("spell-selector: VN2 has no in-map spellbook — using the faithful CTRL pane\n");
  // Hover and pick hold row numbers of the old layout, which could point at another spell in the
  // new one.
  app.selector_hover.reset();
  app.selector_pick.reset();
}

void quick_key(App& app, uint8_t slot) {
  if (slot >= app.quick_keys.size()) return;
  // The same key does two jobs: over the open map spellbook it binds the hovered spell, elsewhere
  // it equips the bound one.
  if (map_spellbook_shown(app)) {
    if (!app.spellbook_hover_valid || app.spellbook_hover_spell >= kVn1Spells) return;
    const uint8_t spell = app.spellbook_hover_spell;
    // Other slots holding the spell are emptied first, so a spell sits on one key at most.
    // Pressing 3 over a spell bound to 1 moves it.
    for (QuickKey& key : app.quick_keys)
      if (key.bound && key.spell == spell) key = {};
    app.quick_keys[slot] = {true, spell};
    // Slots count from 0 but are shown as keys: slot 0 prints 1, slot 8 prints 9 and slot 9 prints
    // 0.
    platform::write_stdout("quick key " + std::to_string(slot == 9 ? 0 : slot + 1) + ": " +
                           std::string(kVn1SpellNames[spell]) + "\n");
    if (app.campaign && !sim::is_vn2(app.campaign->game)) store_quick_keys(*app.campaign, app.quick_keys);
    return;
  }
  const QuickKey key = app.quick_keys[slot];
  if (!key.bound) return;
  request_equip(app, app.ctrl_held ? 1 : 0, key.spell);
  apply_equip_requests(app);
}

void selector_key(App& app, bool pressed) {
  if (app.selector_mode == 2) return;
  if (pressed) {
    // A repeated press must stop here, because the pointer is free by then and selector_regrab
    // would be overwritten with false, leaving it ungrabbed on release.
    if (app.selector_open) return;
    app.selector_open = true;
    app.selector_regrab = app.pointer_grabbed;
    // Without a level atlas the selector still counts as open, but the pointer stays with the
    // game.
    if (app.level_state && app.level_state->level.ui_atlas) {
      grab_pointer(app, false);
      clear_fire_held(app);
    }
    return;
  }
  if (!app.selector_open) return;
  app.selector_open = false;
  app.selector_hover.reset();
  app.selector_pick.reset();
  // Grabbed again only if it was grabbed when the selector opened, and not while the map spellbook
  // needs a free pointer.
  if (app.selector_regrab && !map_spellbook_shown(app)) grab_pointer(app, true);
}

void selector_button(App& app, uint8_t hand, bool pressed) {
  if (hand > 1) return;
  if (!pressed) {
    // Only the button that made the pick completes it; releasing the other one leaves the pick
    // waiting.
    if (app.selector_pick && app.selector_pick_hand == hand) {
      const uint8_t row = *app.selector_pick;
      uint8_t level = 0;
      // The row comes from the press and the level from where the pointer is on release. If no
      // level is hovered, the level last chosen for that spell is used, or 0.
      if (app.selector_hover && app.selector_hover->level) {
        level = *app.selector_hover->level;
      } else if (row < app.selector_rows.size() && app.selector_rows[row] < app.spell_levels.size()) {
        level = app.spell_levels[app.selector_rows[row]];
      }
      selector_equip(app, row, hand, level);
      app.selector_pick.reset();
    }
    clear_fire_held(app);
    return;
  }
  if (app.selector_hover && app.selector_hover->row < app.selector_rows.size()) {
    const uint8_t row = app.selector_hover->row;
    const uint8_t spell = app.selector_rows[row];
    const bool vn2 = second_game(app);
    if (app.config.gameplay.cheat.dev_spells || is_spell_available(app.level_state.get(), vn2, spell)) {
      if (app.shift_held) {
        // Shift-clicking toggles. In the first game, where the count is the spell's cap byte, a
        // left click on a spell marked 1 sends 0, and on one marked 0 or 2 it sends 1.
        const uint8_t cap = spell_level_count(app.level_state.get(), spell) == hand + 1 ? 0 : hand + 1;
        app.level_cap_request = std::array<uint8_t, 2>{spell, cap};
        apply_equip_requests(app);
      } else if (!app.selector_pick) {
        app.selector_pick = row;
        app.selector_pick_hand = hand;
      }
    }
  }
  clear_fire_held(app);
}

void spellbook_button(App& app, uint8_t hand, bool pressed) {
  // The range test has to come before the availability lookup, which is indexed by the hovered
  // spell. A failed test still clears the held fire below.
  if (pressed && hand <= 1 && app.spellbook_hover_valid && app.spellbook_hover_spell < kVn1Spells &&
      spell_panel_availability(app.level_state.get())[app.spellbook_hover_spell] != 0) {
    request_equip(app, hand, app.spellbook_hover_spell);
    if (app.renderer) app.renderer->set_map_screen(false);
    grab_pointer(app, true);
    apply_equip_requests(app);
  }
  clear_fire_held(app);
}

void cycle_spell_ring(App& app, uint8_t hand, bool backward) {
  const sim::World* world = seat_world(app.level_state.get());
  if (!world || hand > 1) return;
  const bool vn2 = sim::is_vn2(app.level_state->level.game);
  HandRing ring = hand_ring(*world, vn2, hand);
  // Developer spells lift the ownership test only; a spell still needs this hand's ring mark to be
  // reached.
  if (app.config.gameplay.cheat.dev_spells) std::fill(ring.owned.begin(), ring.owned.end(), true);
  const int32_t count = static_cast<int32_t>(ring.owned.size());
  int32_t index = ring.start;
  // One full turn at most, ending on the starting spell itself, so an empty ring changes nothing.
  // Of 26 spells, going forward from 25 wraps to 0; from a start of -1, forward begins at 0 and
  // backward at 25.
  for (int32_t step = 0; step < count; ++step) {
    index += backward ? -1 : 1;
    if (index >= count) index = 0;
    if (index < 0) index = count - 1;
    const size_t at = static_cast<size_t>(index);
    if (ring.mark[at] != hand + 1 || !ring.owned[at]) continue;
    const uint8_t spell = static_cast<uint8_t>(index);
    if (vn2) {
      app.select_vn2 = std::array<uint8_t, 3>{spell, ring.level[spell], hand};
    } else {
      request_equip(app, hand, spell);
    }
    apply_equip_requests(app);
    return;
  }
}

void selector_equip(App& app, uint8_t row, uint8_t hand, uint8_t level) {
  if (app.selector_mode == 2 || row >= app.selector_rows.size() || hand > 1) return;
  const uint8_t spell = app.selector_rows[row];
  const bool vn2 = second_game(app);
  if (spell >= (vn2 ? kVn2SpellNames.size() : kVn1SpellNames.size())) return;
  app.last_selected[hand] = spell;
  std::string name;
  if (vn2) {
    app.select_vn2 = std::array<uint8_t, 3>{spell, level, hand};
    apply_equip_requests(app);
    if (const sim::World* world = seat_world(app.level_state.get())) name = sim::spell_level_name(*world, spell, level);
    if (name.empty()) name = kVn2SpellNames[spell];
  } else {
    // Remembered so that a later pick of this spell without a hovered level, in selector_button,
    // takes the same level.
    app.spell_levels[spell] = level;
    request_equip(app, hand, spell);
    apply_equip_requests(app);
    name = kVn1SpellNames[spell];
  }
  std::string line = "selector: " + std::string(hand_name(hand)) + " hand = " + name;
  if (app.selector_row_kind >= 2) line += " level " + std::to_string(level + 1);
  platform::write_stdout(line + "\n");
}

void apply_equip_requests(App& app) {
  // Requests are carried out here only in a paused game with no recording open or about to open;
  // in other cases they stay set in the App.
  if (!app.paused || app.recorder || app.pending_record_path) return;
  sim::World* world = seat_world(app.level_state.get());
  if (!world) return;
  if (app.equip_left_request || app.equip_right_request) {
    // Emptied as they are read, so each request is applied once. The separate presence flags are
    // needed because 0 is a spell number too.
    const std::optional<uint8_t> left = std::exchange(app.equip_left_request, std::nullopt);
    const std::optional<uint8_t> right = std::exchange(app.equip_right_request, std::nullopt);
    sim::grant_selected_spells(*world, g_local_seat, left ? 1 : 0, left.value_or(0), right ? 1 : 0, right.value_or(0));
  }
  if (const auto select = std::exchange(app.select_vn2, std::nullopt))
    sim::select_vn2_spell(*world, g_local_seat, (*select)[0], (*select)[1], (*select)[2] != 0);
  if (const auto cap = std::exchange(app.level_cap_request, std::nullopt))
    sim::set_spell_level_cap(*world, g_local_seat, (*cap)[0], (*cap)[1]);
}

bool is_spell_available(const LevelState* state, bool second_game, uint8_t spell) {
  const sim::World* world = seat_world(state);
  if (!world) return false;
  if (second_game) {
    // Checked before the lookup, since the spell indexes the view's list directly.
    if (spell >= sim::kVn2Spells) return false;
    return sim::vn2_spellbook_view(*world, g_local_seat).spells[spell].held;
  }
  return spell < kVn1Spells && spell_panel_availability(state)[spell] != 0;
}

std::array<uint8_t, 24> spell_panel_availability(const LevelState* state) {
  std::array<uint8_t, 24> available{};
  const sim::World* world = seat_world(state);
  if (!world) return available;
  const sim::SpellPanel panel = sim::hud_spell_panel(*world, g_local_seat);
  for (size_t s = 0; s < available.size(); ++s) available[s] = panel.owned[s] ? 1 : 0;
  return available;
}

uint8_t spell_level_count(const LevelState* state, uint8_t spell) {
  const sim::World* world = seat_world(state);
  if (!world) return 0;
  if (sim::is_vn2(state->level.game)) {
    const sim::SpellRecord* record = spell < sim::kVn2Spells ? sim::vn2_spell_record(*world, spell) : nullptr;
    // The answer depends on the game: the second game gives the number of levels, with a negative
    // count returned as 0, while the first game gives the cap byte that also serves as ring mark.
    return record ? static_cast<uint8_t>(std::max<int8_t>(sim::vn2_level_count(*record), 0)) : 0;
  }
  return spell < kVn1Spells ? sim::hud_spell_panel(*world, g_local_seat).level_caps[spell] : 0;
}

void store_quick_keys(CampaignState& campaign, const std::array<QuickKey, 10>& slots) {
  // With no slot bound the campaign stores no keys at all rather than ten empty ones, and
  // campaign_keeps_quick_keys then reports false.
  if (std::none_of(slots.begin(), slots.end(), [](const QuickKey& k) { return k.bound; })) {
    campaign.quick_keys.reset();
    return;
  }
  Vn1QuickKeys keys{};
  // Unbound slots stay empty optionals, so a stored spell 0 remains distinct from a free key when
  // the next level reads them back.
  for (size_t k = 0; k < slots.size(); ++k)
    if (slots[k].bound) keys[k] = slots[k].spell;
  campaign.quick_keys = keys;
}

}  // namespace ruv::app
