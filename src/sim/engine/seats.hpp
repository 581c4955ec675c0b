#pragma once
// Wizard seats: their creation and the accessors that answer what the rules ask about a seat.
//
// A seat is represented twice: by its per-seat rows in the World and by its vaskel, an entity of
// class 3 and model 0. With the fidelity fixes on (the default) a seat's state is mirrored into
// its vaskel and read from there; each RUV_NO_HUMAN_* switch named below sends exactly the
// accessors listed with it back to the per-seat rows, as the original games kept them.
//
// V(seat) is the seat's vaskel slot as the engine core keeps it: the larger of vn2_pinned and
// vn1_pinned. A live vaskel is a V other than 0, inside the pool, of class 3 and model 0. A seat
// beyond the per-seat rows, or a V beyond the pool where an entity is read, aborts.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "sim/engine/tick_context.hpp"
#include "sim/engine/world.hpp"

namespace ruv::sim {

// A slot with the verdict of the rule that found it.
struct SeatSlot {
  bool ok = false;
  uint16_t slot = 0;
  bool operator==(const SeatSlot&) const = default;
};

// ---- Seat set-up ----

// Adds a seat for the wizard number: one default row in every per-seat vector (mana 1000 of 1000,
// life 10000, grace 100, empty hands, no vaskel). Refuses (none, nothing changed) a wizard number
// above 7 or one already seated. Returns the new seat number.
std::optional<uint8_t> add_seat(World& world, uint8_t wizard);

// First-game worlds only: the seat's 24 spell caps, each clamped to 2.
void set_vn1_seat_spell_caps(World& world, uint8_t seat, const std::array<uint8_t, 24>& caps);
// The cap (clamped to 2) of one spell of the seat, in its spellbook (second game, spell < 26) or
// its first-game caps (spell < 24), followed by seat sound 14; a spell out of range does nothing.
void set_spell_level_cap(World& world, uint8_t seat, uint8_t spell, uint8_t level);

// A per-seat row; the seat must have one.
template <class T>
T& seat_row(std::vector<T>& rows, uint8_t seat) {
  RUV_ASSERT(seat < rows.size());
  return rows[seat];
}
template <class T>
const T& seat_row(const std::vector<T>& rows, uint8_t seat) {
  RUV_ASSERT(seat < rows.size());
  return rows[seat];
}

// The seat's record; the seat must have one.
SeatRecord& seat_record(World& world, uint8_t seat);
const SeatRecord& seat_record(const World& world, uint8_t seat);
// The seat's first-game acquired-spell ring (vn1_acq).
std::array<int32_t, 24>& seat_ring(World& world, uint8_t seat);
// The seat's ring token of the spell 0..23 when it names a slot of the pool, else none.
const Entity* seat_ring_token(const World& world, uint8_t seat, uint8_t spell);
// The wide values (flags, killer, shield and timer words) live on the vaskel: both switches on.
bool wide_mirror_on();

// The seat whose human tag (g.human_tag) is `tag`, the first such.
std::optional<uint8_t> seat_of_tag(const World& world, uint16_t tag);
// The seat's wizard number (g.human_seat).
uint8_t seat_wizard_number(const World& world, size_t seat);
// The seat's vaskel's position when seat_vaskel_thing finds one, else its pose row (seat_fallback).
SeatPoint seat_point(const World& world, uint8_t seat);

// ---- The seat's vaskel ----

// The seat's vaskel from the game's own vaskel list (vn2_seat_vaskels in a second-game world,
// else vn1_seat_vaskels): found when the entry is non-zero, inside the pool, of class 3 and model
// 0. Never found with RUV_NO_HUMAN_POSE_ON_RECORD or RUV_NO_HUMAN_RECORD_MIRROR set.
std::optional<uint16_t> seat_vaskel_thing(const World& world, uint8_t seat);
// 0 alive, 1 dying, 2 dead: from the vaskel's state (0, 2, 3) unless RUV_NO_HUMAN_STATE_ON_RECORD
// is set, else (or for any other vaskel state) the seat record's.
uint8_t seat_state(const World& world, uint8_t seat);

// slot = V; ok (mirrored) for a live vaskel unless RUV_NO_HUMAN_POSE_ON_RECORD or
// RUV_NO_HUMAN_RECORD_MIRROR is set.
SeatSlot seat_vaskel_slot(const World& world, uint8_t seat);
// slot = V; ok for a live vaskel unless RUV_NO_HUMAN_REBOUND_ON_RECORD is set.
SeatSlot seat_vaskel_for_rebound(const World& world, uint8_t seat);
// slot = V; ok when the mail-in-record fix is on (RUV_NO_HUMAN_MAIL_IN_RECORD and
// RUV_NO_HUMAN_RECORD_MIRROR unset) and V is inside the pool and free (class 0) or a vaskel: then
// the seat's mail lives in that entity, else in player_mail.
SeatSlot seat_mail_holder(const World& world, uint8_t seat);

// ---- Reads ----

// The vaskel's f32 when vn2_pinned alone names a live vaskel (RUV_NO_HUMAN_ROLL_ON_RECORD,
// RUV_NO_HUMAN_RECORD_MIRROR), else human_roll_0x20.
uint16_t seat_roll(const World& world, uint8_t seat);
// The context seat's mana: the vaskel's f140 when mirrored (RUV_NO_HUMAN_LIVE_PURSE,
// RUV_NO_HUMAN_MANA_ON_RECORD), else seat_view.
int32_t context_seat_mana(const World& world, const TickContext& context);
// Same rule, f136 or seat_view's capacity.
int32_t seat_mana_capacity(const World& world, uint8_t seat);
// The context seat: context_seat_mana; any other seat: f140 of entity V.
int32_t seat_mana(const World& world, const TickContext& context, uint8_t seat);
// The context seat: seat_view with RUV_NO_HUMAN_ROSTER_READ set, else context_seat_mana; any other
// seat: f140 of entity V.
int32_t seat_mana_via_roster(const World& world, const TickContext& context, uint8_t seat);
// The vaskel's position when mirrored (RUV_NO_HUMAN_ROSTER_READ), else seat_view's.
SeatPoint context_seat_position(const World& world, const TickContext& context);
// The context seat: context_seat_position; any other seat: the position of entity V.
SeatPoint seat_position(const World& world, const TickContext& context, uint8_t seat);
// The context seat: seat_view's heading with RUV_NO_HUMAN_ROSTER_READ set or not mirrored; else
// the vaskel's f30 unless RUV_NO_HUMAN_HEADING_ON_RECORD (second-game slot) or
// RUV_NO_VN1_CAST_AIM_ON_RECORD (first-game slot) is set. Any other seat: f30 of entity V.
uint16_t seat_heading(const World& world, const TickContext& context, uint8_t seat);
// The context seat: the vaskel's act_life < 0 when mirrored (RUV_NO_HUMAN_ROSTER_READ,
// RUV_NO_HUMAN_LIFE_ON_RECORD), else seat_view's dead byte. Any other seat: entity V's act_life < 0.
bool seat_thing_dead(const World& world, const TickContext& context, uint8_t seat);
// The seat's alive byte (seat_can_trigger): whether its life was not negative when the tick head
// last took it, which it does for every input seat before any rule runs; a seat no tick has taken
// yet counts as alive. Switch presses, the jar poll and the rivals' seat scans read it, not the
// seat's life now, so a seat killed later in the tick still counts as alive until the next head.
bool seat_alive_at_head(const World& world, uint8_t seat);
// The vaskel's flag 0x20 when mirrored (RUV_NO_HUMAN_WIDE_ON_RECORD, RUV_NO_HUMAN_MIRROR_WIDE),
// else bit 0 of player_invisible.
bool seat_is_invisible(const World& world, uint8_t seat);
// The vaskel's flag 0x8000 when seat_vaskel_for_rebound finds it, else bit 0 of player_rebound_reg.
bool seat_rebound_active(const World& world, uint8_t seat);

// ---- Write ----

// The vaskel's f32 (under seat_roll's rule), then always human_roll_0x20.
void set_seat_roll(World& world, uint8_t seat, uint16_t value);

// ---- Mirrored values of the seat (the mirror rule) ----
//
// A setter always writes the seat's own copy and, unless the value's switch sends it back to the
// record, also the copy on the vaskel that seat_vaskel_thing finds. "Wide" values (flags, killer,
// cast hand) follow RUV_NO_HUMAN_WIDE_ON_RECORD and RUV_NO_HUMAN_MIRROR_WIDE together.

// seat_state is 1.
bool seat_is_dying(const World& world, uint8_t seat);
// Record life; the vaskel's act_life unless RUV_NO_HUMAN_LIFE_ON_RECORD is set.
void set_seat_life(World& world, uint8_t seat, int32_t life);
// Record mana; the vaskel's f140 unless RUV_NO_HUMAN_MANA_ON_RECORD is set.
void set_seat_mana(World& world, uint8_t seat, int32_t mana);
// The vaskel's x, y, z whenever there is one, and the seat's pose row (seat_fallback).
void set_seat_position(World& world, uint8_t seat, SeatPoint point);
// With grant mode off, a positive income (the pending debit word) becomes 0.
void clear_seat_pending_credit(World& world, uint8_t seat);
// Record state (0 alive, 1 dying, 2 dead); unless RUV_NO_HUMAN_STATE_ON_RECORD is set the vaskel's
// f70 becomes 0, 2 or 3, or 12 in a second-game world while the seat's event row is open.
void set_seat_state(World& world, uint8_t seat, uint8_t state);
// Bits 8-9 of the word into the seat's cast-hand word (seat_flags) and, wide, the vaskel's flags.
void set_seat_cast_hand(World& world, uint8_t seat, int32_t word);
// The seat's killer: the record's f38 and, wide, the vaskel's f38.
void set_seat_vaskel_f26(World& world, uint8_t seat, uint16_t killer);
// The first-game shield flag: the record's flag14 byte and, wide, the vaskel's flag bit 14.
void set_seat_flag_bit14(World& world, uint8_t seat, bool on);
// Wide, in a first-game world with a vaskel: its flag bit 12; else bit 0 of seat_flag_bit12.
bool seat_flag_bit12(const World& world, uint8_t seat);
// Wide, with a vaskel and player_ghost bit 0 clear: its flag bit 5; else bit 0 of the record's
// invisible byte.
bool seat_invisible_flag(const World& world, uint8_t seat);
// Second game: min(variant, 2) of the seat's Beyond Sight token while its f26 timer runs; first
// game: 0 while beyond_sight_on is set.
std::optional<uint8_t> seat_active_spell_level(const World& world, uint8_t seat);

// ---- Seat charges, readers and the effective seat record ----

// Mana-drain mail reaching the seat: second game, mirrored mana less the amount (never below 0,
// compared unsigned) and the shortfall taken off the income word; first game, the income word
// less min(amount, 2^31 - 1), mana untouched. Wrapping.
void charge_seat_mana(World& world, uint8_t seat, uint32_t amount);
// A spell paid for: nothing in grant mode; else income := min(income, 0) - min(amount, 2^31 - 1).
void queue_seat_mana_debit(World& world, uint8_t seat, uint32_t amount);
// Wide with a vaskel: its flag bit 14; else bit 0 of the record's flag14 byte.
bool seat_shield_flag(const World& world, uint8_t seat);
// Wide, second game, with a vaskel: its flag bit 20; else bit 0 of the record's shield byte.
bool seat_shield_armed(const World& world, uint8_t seat);
// Wide with a vaskel: its flags & 0x300; else seat_flags & 0x300.
uint32_t seat_cast_hand(const World& world, uint8_t seat);
// Mirrored life (act_life unless RUV_NO_HUMAN_LIFE_ON_RECORD) or the record's.
int32_t seat_life_mirrored(const World& world, uint8_t seat);
// Mirrored mana (f140 unless RUV_NO_HUMAN_MANA_ON_RECORD) or the record's.
int32_t seat_mana_mirrored(const World& world, uint8_t seat);
// The seat's killer: wide with a vaskel its f38, else the record's f38 copy.
uint16_t seat_vaskel_f38(const World& world, uint8_t seat);
// seat_state is 2.
bool seat_is_dead(const World& world, uint8_t seat);
// The vaskel's position when seat_vaskel_thing finds one, else the pose row (seat_fallback),
// packed x | y << 16 | z << 32.
uint64_t seat_pose(const World& world, uint8_t seat);
// A copy of the seat record with every mirrored value taken from where it lives now, the
// remembered teleport point normalised (all zero unless its tag is 1), the world's census total
// and lost flag: what snapshots, hashes and the trace watch read.
SeatRecord effective_seat_record(const World& world, uint8_t seat);
// value, with `from` renumbered to `to`.
constexpr uint16_t remap_entity_id(uint16_t from, uint16_t to, uint16_t value) { return value == from ? to : value; }

// ---- World seat and castle operations ----

// The castle of the seat's wizard: castle_reg by wizard number, ok when it lies inside the pool.
// With RUV_NO_CASTLE_BIND_REGISTER set, the first visible class-3 model-2 entity whose id24 is the
// seat's tag (not found: slot 1 for a pool below two slots, else the pool length).
SeatSlot seat_castle_thing(const World& world, uint8_t seat);
// castle_reg from the pool: each visible castle of level 1 or more goes to its owner's wizard
// number (seat tags first, then the rivals' tags); the lowest slot wins. Not what play registers (a
// castle of level 1 stands with f26 0), so a snapshot carries castle_reg itself.
void rebuild_castle_table(World& world);
// The cave ceiling's height at (x, y), sampled like the terrain, minus 384; none without a ceiling.
std::optional<int32_t> ceiling_height_at(const World& world, uint16_t x, uint16_t y);
// Second game: the night flag, and level 0 of spell rows 4 and 19 (when the table has them) set to
// mode 19 (night) or 2 (day) with their night or day text id. Returns the mode.
uint8_t set_vn2_night(World& world, bool night);
// First-game vaskel's flag bit 12 (wide mirror), then the seat's seat_flag_bit12 byte.
void set_seat_flag_bit12(World& world, uint8_t seat, uint8_t value);
// The vaskel's flag bit 5 (wide mirror; switching off keeps it while the ghost option is on), then
// the seat record's invisible byte.
void set_seat_invisible(World& world, uint8_t seat, bool on);
// The seat pose's yaw from its live vaskel's heading less the flight link's heading offset (and,
// in a first-game world, its aim pitch from the vaskel's f32), unless the aim is kept on the
// record (RUV_NO_HUMAN_AIM_ON_RECORD; second game RUV_NO_HUMAN_HEADING_AT_ADOPT or
// RUV_NO_HUMAN_HEADING_ON_RECORD; first game RUV_NO_VN1_CAST_AIM_ON_RECORD).
void adopt_seat_heading(World& world, uint8_t seat, uint16_t& yaw, uint16_t& aim_pitch, int32_t heading_offset);

// ---- Ownership and chains ----

// The wizard number of an owner tag: a seat's (first seat whose human_tag matches), else for a
// non-zero tag the first computer wizard whose rival_ents entry matches; none otherwise.
std::optional<uint8_t> wizard_number_of_thing(const World& world, uint16_t tag);
// Whether the seat's first-game vaskel slot is on the wizard chain below its cursor (true with
// RUV_NO_VN1_HUMAN_SEAT_CUT set).
bool seat_thing_on_wiz_chain(const World& world, uint8_t seat);
// seat_thing_on_wiz_chain when any_model is set, or when the wizard-chain fix is on and V is a
// vaskel; false otherwise.
bool seat_on_wiz_chain(const World& world, uint8_t seat, bool any_model);
// False for a linked V while the seat-at-record fix is on; otherwise whether player_chain's next
// is 0.
bool seat_tile_unset(const World& world, uint8_t seat);
// Whether the seat's linked vaskel (flag 0x8 set) lies in the cell player_chain records; false with
// RUV_NO_HUMAN_POOL_VICTIM set or the seat-at-record fix off.
bool seat_on_tile_record(const World& world, uint8_t seat);

// ---- Copies ----

// Entries first..end-1 of the seats' vaskel lists (empty when end <= first).
std::vector<uint16_t> collect_vn2_seat_vaskels(const World& world, uint8_t first, uint8_t end);
std::vector<uint16_t> collect_vn1_seat_vaskels(const World& world, uint8_t first, uint8_t end);

// ---- Acceleration cancelled by the stick ----

// Cancels the seat's acceleration when the stick value x points against it: a second-game Speed
// Up (magnitude non-zero) stops its token; a first-game Accelerate (direction 1 or 0xFF) stops and
// clears its ring token's charge. x = 0 changes nothing.
void seat_roll_input(World& world, uint8_t seat, float x);
// The same, whatever the stick.
void clear_seat_roll(World& world, uint8_t seat);

}  // namespace ruv::sim
