#pragma once
// Cheat codes, the autofire readiness of a seat's hands, and the spell tokens handed out for
// grants while the free-spell cheat may be on.
#include <cstdint>
#include <optional>

#include "sim/engine/world.hpp"

namespace ruv::sim {

// The cheat codes of both games (the message each prints in the original games).
enum class CheatKind : uint8_t {
  AllSpells = 0,         // ".. CHEAT: access all spells"
  MoreMana = 1,          // ".. CHEAT: more mana"
  DestroyPlayers = 2,    // ".. CHEAT: destroy all players"
  DestroyCastles = 3,    // ".. CHEAT: destroy all castles"
  DestroyBalloons = 4,   // ".. CHEAT: destroy all balloons"
  Heal = 5,              // ".. CHEAT: heal"
  KillCreatures = 6,     // ".. CHEAT: Kill all creatures"
  MoreExperience = 7,    // ".. CHEAT: More Spell Experience Points"
  FreeSpells = 8,        // ".. CHEAT: Free Spell Usage"
  Invincible = 9,        // ".. CHEAT: Invincability"
  WinLevel = 10,         // ".. CHEAT: win level"
};

// Carries out one cheat code for the seat. Every code marks the world as cheated (cheat_bytes[0]);
// only all spells, more mana, heal and win level (both games) and more experience and free spells
// (second game) change anything more, and only they answer true. Codes above 10 are no cheat.
bool apply_cheat(World& world, uint8_t seat, uint8_t cheat);

// A second-game spell token for a grant; free (capacity 0, mana 1) while the free-spell cheat is
// on (cheat_bytes[1]). None when the pool is full.
std::optional<uint16_t> spawn_granted_spell_token(World& world, uint8_t spell, uint16_t x, uint16_t y, int16_t z);

// Autofire status of a seat's hand (0 left, 1 right).
enum AutofireStatus : uint8_t {
  kAutofireNone = 0,      // no auto-fire spell in the hand, or no token for it
  kAutofireHeld = 1,      // the seat may not fire now
  kAutofireNotReady = 2,  // could be fired but is not affordable or ready
  kAutofireReady = 3,
};
uint8_t autofire_seat(const World& world, uint8_t seat, uint8_t hand);

}  // namespace ruv::sim
