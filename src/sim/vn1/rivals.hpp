#pragma once
// First-game rival wizards: their records live in World::rivals (RivalVn1). Here: the sprite
// setting that the wizard things, castles and effects of the first game share, and the level
// set-up that gives the human seats their vaskels and spells and makes the rivals.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "sim/engine/world.hpp"

namespace ruv::sim {

// Sets sprite `sprite` (below 286) on the entity: type86, frame 0, the frame count of its model
// row, and the box from its size pair (A, B): f80 = f82 = A / 2, f78 = f84 = B / 2. The pair comes
// from the world's first-game size table when it has a row for the sprite, else from the model
// row (the world's baked model table).
void set_vn1_sprite(World& world, uint16_t slot, uint16_t sprite);

// A rival's level configuration for one wizard number (52 bytes). spells[0] == 2 means that no
// rival is made for the wizard number.
struct RivalConfigVn1 {
  std::array<uint8_t, 24> spells{};     // non-zero: starts with the spell
  std::array<uint8_t, 24> learnable{};  // copied into the rival
  uint8_t temper = 0;
  uint8_t accuracy = 0;
  uint8_t skill = 0;
  uint8_t castle_level = 0;  // 0 none, else 1..8 (larger counts as 8) with Create Castle
  bool operator==(const RivalConfigVn1&) const = default;
};
static_assert(sizeof(RivalConfigVn1) == 52);

// The order in which spells are handed out at set-up.
inline constexpr std::array<uint8_t, 24> book_order = {0, 3, 2, 16, 1, 14, 4, 12, 6, 9, 7, 8,
                                                       15, 18, 17, 19, 13, 5, 11, 10, 20, 21, 22, 23};

// The bytes of `list`, in its order, that also occur in `wanted`.
std::vector<uint8_t> collect_listed_spells(std::span<const uint8_t> list, std::span<const uint8_t> wanted);

// Reserves the seat's vaskel entity (cleared but for its random word) and places the seat at the
// centre of its wizard's start marker cell, 256 above the ground. A seat that has one is left alone.
void create_vn1_seat_vaskel(World& world, uint8_t seat);

// Creates the rival of wizard number `wizard` (below 8): wizard entity, record, starting spell
// tokens and, when configured, its castle. Nothing when the pool is full.
void spawn_vn1_rival(World& world, uint8_t wizard, const RivalConfigVn1& config);

// The level set-up: for wizard numbers 0..7, a human seat gets its vaskel and the starting spells
// in book_order; the others get rivals until `count` of them were tried.
void setup_vn1_rivals_by_wizard(World& world, std::span<const uint8_t> starting_spells,
                                const std::array<RivalConfigVn1, 8>& configs, uint8_t count);
// The same over wizard numbers 0..min(count, 8) - 1; a lone human on wizard 0 only gets its spells.
void setup_vn1_rivals_in_order(World& world, std::span<const uint8_t> starting_spells,
                               const std::array<RivalConfigVn1, 8>& configs, uint16_t count);

}  // namespace ruv::sim
