#pragma once
// Spell choice in play: the ten quick keys, the selector pane held open with Ctrl, the map
// screen's spellbook and cycling a hand through its spells. Each choice becomes an equip request
// of the App that the next flight input carries into the World; while the game is paused (and no
// recording runs or waits) the requests reach the World at once.
#include <array>
#include <cstdint>

#include "app/level/campaign.hpp"
#include "app/play/app.hpp"

namespace ruv::app {

// The selector surfaces of the loaded level's game (else the campaign's, else the first game's)
// under gameplay.enhancement.spell_selector; the hover and pick cleared, the renderer's map screen
// told whether it shows a spellbook.
void setup_spell_selector(App& app);

// Digit key of slot `slot` (0..9, slot 9 is key 0): over the map screen's spellbook, binds the
// hovered spell to it (and stores the keys in a first-game campaign); elsewhere equips its spell,
// in the right hand while Ctrl is held.
void quick_key(App& app, uint8_t slot);

// Ctrl pressed or released: opens or closes the selector pane. With no pane nothing happens.
void selector_key(App& app, bool pressed);

// A left (hand 0) or right (hand 1) button over the open selector: a press on an available row
// starts a pick (or with Shift requests a level cap), the release with the same hand equips it.
void selector_button(App& app, uint8_t hand, bool pressed);

// A left (hand 0) or right (hand 1) button over the map screen's spellbook: a press on an
// available spell equips it and closes the map screen.
void spellbook_button(App& app, uint8_t hand, bool pressed);

// The next (or previous) spell of the hand's ring (marked for that hand, 1 left or 2 right) that
// the seat owns becomes its request; nothing when none qualifies or without a session.
void cycle_spell_ring(App& app, uint8_t hand, bool backward);

// Equips the spell of selector row `row` in the hand at `level`; nothing with no pane or a row
// outside the pane.
void selector_equip(App& app, uint8_t row, uint8_t hand, uint8_t level);

// While paused, with no recording running or waiting, and with a session: the pending requests go
// to the World and are cleared. Otherwise they wait for the next flight input.
void apply_equip_requests(App& app);

// Whether the local seat may choose the spell: owned in the second game's book, available in the
// first game's spell panel. False without a session or for a spell outside the game.
bool is_spell_available(const LevelState* state, bool second_game, uint8_t spell);
// The first game's 24 availability bytes (1 = available) of the local seat; all 0 without a session.
std::array<uint8_t, 24> spell_panel_availability(const LevelState* state);
// The spell's level count in the second game (the number of levels its spell record has), its
// level cap in the first game; 0 without a session or for a spell outside the game.
uint8_t spell_level_count(const LevelState* state, uint8_t spell);

// The campaign keeps the ten quick keys, or none when no key is bound.
void store_quick_keys(CampaignState& campaign, const std::array<QuickKey, 10>& slots);

}  // namespace ruv::app
