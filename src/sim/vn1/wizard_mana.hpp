#pragma once
// Wizards by identity: which wizard an identity names, mana credited to whoever owns an identity,
// the Create Castle price that follows the owner's castle level, and the two checks of a rival's
// spending (spell readiness, rebound roll).
//
// A wizard is named by a seat's tag (human_tag) or by the slot of a rival's wizard entity; every
// other entity carries its owner's identity in id24.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "sim/engine/world.hpp"

namespace ruv::sim {

// The castle mana capacity of each castle level 0..7.
inline constexpr std::array<int32_t, 8> kCastleCapacity = {5000, 10000, 20000, 40000, 80000, 160000, 320000, 30000000};

// The wizard number that the identity itself names: a seat's tag, a first-game rival's wizard, a
// second-game rival's wizard entity (the owner is not followed). None otherwise.
std::optional<uint8_t> wizard_number_of(const World& world, uint16_t identity);

// The wizard number of an identity: a seat's, a rival wizard entity's, or the owner of any other
// entity (one step, never the owner's owner). None when nothing matches.
std::optional<uint8_t> seat_of_wizard_thing(const World& world, uint16_t identity);

// Credits the amount to the wizard of the identity: a seat (its vaskel or record), a first-game
// rival, a second-game rival's purse. First-game worlds credit raw (uncapped) unless
// RUV_NO_VN1_RAW_STEAL_CREDIT is set; otherwise the result is capped at the capacity (unsigned).
void add_wizard_mana(World& world, uint16_t identity, uint32_t amount);

// The owner of the castle pays for Create Castle what the castle's level holds (its f26): the
// token's cost becomes the level's capacity (0 beyond level 7) and its per-step price cost / f50.
void reprice_owner_castle_spell(World& world, uint16_t castle);

// 1: the rival may cast the spell now; 0: affordable once it may cast; 2: not available.
uint8_t rival_spell_readiness(World& world, size_t rival, uint8_t spell);

// Whether the rival's target deflects this shot: only while the target's Rebound runs, then a roll
// of the rival random word below the rival's accuracy (RUV_VN1_CRT_TRACE prints a "[crt]" line).
bool rival_rebound_roll(World& world, size_t rival, bool enabled);

}  // namespace ruv::sim
