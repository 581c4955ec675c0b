#pragma once
// The first game's spells: the spell table and the spell-token constructor.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "sim/engine/world.hpp"

namespace ruv::sim {

// One row of the first game's spell table, by spell number 0..23.
struct SpellRowVn1 {
  int32_t cost = 0;         // mana charged for one cast
  int32_t castle_need = 0;  // mana the seat's castle must hold; 0 = no castle needed
  int32_t duration = 0;     // effect ticks (a token stores at most 65535)
  uint16_t recharge = 0;    // the token casts when its timer equals this
  uint16_t flag = 0;
  bool operator==(const SpellRowVn1&) const = default;
};
static_assert(sizeof(SpellRowVn1) == 16);

extern const std::array<SpellRowVn1, 24> kSpellRowsVn1;    // the first game's table
extern const std::array<SpellRowVn1, 24> kSpellRowsVn1uf;  // the expansion's (Wall of Fire differs)

// The row of the world's game (the expansion's table in a vn1uf world). The spell must be below 24.
const SpellRowVn1& vn1_spell_row(GameId game, uint8_t spell);

// A spell token (class 12, model = spell) with the given state, linked at (x, y, z) with sprite 77
// and its box. None for a spell above 23 or when the pool is full.
std::optional<uint16_t> spawn_vn1_spell_token(World& world, uint8_t spell, uint8_t state, uint16_t x, uint16_t y,
                                              int16_t z);

// ---- The seat's spells: ring, hands, grants ----

// Gives the seat the token of spell s at its vaskel (or its position row), owned by the seat's
// wizard, and writes it into the seat's ring token. None in a second-game world, for s > 23 or
// with a full pool.
std::optional<uint16_t> grant_vn1_seat_token(World& world, uint8_t seat, uint8_t spell);
// Writes the token into the first empty (0 or negative) slot of the seat's ring, unless it is 0,
// already present or the ring is full.
void add_ring_token(std::vector<std::array<int32_t, 24>>& ring, uint8_t seat, uint16_t token);
// Stores the selected hand spells the seat owns (sound 14 once); in grant mode a missing spell is
// granted first and marked in granted_spells.
void grant_selected_spells(World& world, uint8_t seat, uint8_t sel0, uint8_t spell0, uint8_t sel1, uint8_t spell1);
// Grants the listed first-game spells the seat lacks, then picks its default hands.
void grant_vn1_seat_spells(World& world, uint8_t seat, std::span<const uint8_t> spells);
// Takes back a spell that grant mode gave, freeing its token.
void revoke_granted_spell(World& world, uint8_t seat, uint64_t spell);
// Turns the spells waiting in the seat's jar bytes into tokens again, at the pose when given.
void acquire_jar_spell(World& world, uint8_t seat, std::optional<SeatPoint> pose);
// The hand that cast the token: 0, 1, or 2 for none.
uint8_t cast_hand_of(const World& world, uint8_t seat, int16_t token);
uint8_t seat_uses_second_hand(const World& world, uint8_t seat, int16_t token);
// Casting any spell but Invisible ends the seat's invisibility.
void break_seat_cloak(World& world, uint8_t seat, uint8_t spell);

// ---- Casting ----

// The immediate effect of a first-game cast of `spell` from the seat's token: its sound, then the
// spell's shot (set up and aimed from the pose, beside the caster on the hand's side), the
// teleport, the acceleration direction or the castle ball. Spells above 23 do nothing.
void cast_vn1_spell(World& world, uint8_t seat, uint8_t spell, uint16_t token, const CastPose& pose, uint8_t hand);

// Launches the seat's castle ball (both games) toward its castle, or 4096 units ahead to found one:
// bit 0 of `hand` picks the second hand's side, `with_token` (bit 0) binds the second game's spell
// token. True when the ball was made.
bool cast_castle_ball(World& world, uint8_t seat, const CastPose& pose, uint8_t hand, uint8_t with_token,
                      uint16_t token);

// The shot destination `reach` units along the pose's heading and pitch: (dest_x, dest_y, site_z).
SeatPoint vn1_cast_stamp(const CastPose& pose, int32_t reach);

// ---- Hand casting ----

// The price of the seat's Create Castle: its token's capacity (f136) when the token is a live
// class-12 thing priced above 0, else 1000.
int32_t castle_cast_cost(const World& world, uint8_t seat);

// A held fire button of hand `hand` (0 left, 1 right) on spell `spell`: arms the seat's token
// (recharge timer, cast hand, hand map, cloak broken) for its own tick to launch, or launches at
// once (Accelerate both ways, Invisible, and Beyond Sight with RUV_NO_VN1_BEYOND_SIGHT_TOKEN).
// `edge`: the button went down this tick; `pre_mana`: the seat's mana before this tick's mana step.
void cast_vn1_hand(World& world, uint8_t seat, uint8_t spell, uint8_t hand, bool edge, int32_t pre_mana,
                   const CastPose& pose);

// ---- The seat's token step ----

// Whether the seat's token may keep casting this tick: always in grant mode; a live seat with mana
// not below 0 whose token carries flag bit 18, or whose spell needs no castle, or whose castle
// holds the spell's castle need.
bool seat_can_cast_vn1(const World& world, uint8_t seat, uint8_t spell);

// The Heal token's step while its timer runs: +500 life up to 10000 and the full price each tick
// the seat can pay, else the timer is cut to 1; the seat's heal byte follows the timer.
void tick_heal_token(World& world, uint8_t seat, uint16_t token);

// The step of one seat's first-game spell token: the cast on the tick its timer equals the
// recharge (charge, launch), the per-tick gate, the countdown, and the lasting effects of heal,
// speed, shield, sight, teleport stop, cloak and rebound. Create Castle launches its ball on timer
// 101 (RUV_CASTLE_PIN_TRACE prints a "[pin]" line per step).
void cast_from_spell_tokens(World& world, uint8_t seat, uint16_t token, uint8_t spell);

}  // namespace ruv::sim
