#pragma once
// The drive of a human seat's vaskel in the tick: the pending movement requests of the seat (speed,
// warp, halt, knock), the first game's flight with its duel grip, the dying fall and the dead
// seat's spin toward its killer; and the small routines around it (speed stop, the second game's
// duel tether term, the pose probe trace, terrain copies, a set test).
//
// Per-seat rows used here: speed request speed_request, warp request pending_teleport, halt flag
// stop_request, knock g.player_knock (heading = direction, step = strength), duel grip duel_grip
// (state u32, thing u16, ticks u16, value u32), duel tether spell_effect_rows (active u32,
// rest length u32, partner u16, level u8, spare), fall row seat_pair_c (tag = set, a = z), step
// result seat_step_results. Second game: hurl g.player_hurl, flood g.player_flood_pull, whirlwind
// g.player_whirl (PlayerWhirl), debuff hits g.vn2_debuffs (first = slow, second = stagger), grab mark
// g.ww_walk_published, stagger and slow copies g.vn2_mobilize and g.vn2_slow. Both games: the
// speed-cancel byte vn2_vaskel_stall.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/engine/tick.hpp"
#include "sim/engine/world.hpp"

namespace ruv::sim {

// A seat's duel grip row (duel_grip), little-endian: written by a rival hit by the seat's knock,
// read by the seat's own drive.
struct DuelGrip {
  uint32_t state = 0;  // 1 once written
  uint16_t thing = 0;  // the rival wizard entity that was hit
  uint16_t ticks = 0;
  uint32_t value = 0;  // the distance 1024..3072
};
static_assert(sizeof(DuelGrip) == 12);
DuelGrip read_duel_grip(const std::array<uint8_t, 12>& bytes);
void write_duel_grip(std::array<uint8_t, 12>& bytes, const DuelGrip& grip);

// The second game's per-seat movement rows, little-endian in their byte arrays.
struct HurlRequest {  // g.player_hurl
  uint16_t direction = 0;
  int16_t distance = 0;
  uint8_t pending = 0;
  uint8_t spare = 0;
};
static_assert(sizeof(HurlRequest) == 6);
// g.player_flood_pull: written by the flood/quake's carry, read by the seat drive and the walk's
// flood pose. The walk's "active" byte is `moved`, its pending byte `moved_again`; the seat drive
// treats a spare byte of 2 as no row.
struct SeatFloodRow {
  int32_t z_pull = 0;
  int32_t x_shift = 0;
  int32_t y_shift = 0;
  uint16_t heading = 0;
  uint16_t step = 0;
  uint8_t moved = 0;
  uint8_t moved_again = 0;
  uint8_t spin = 0;
  uint8_t spare = 0;  // 2 = none; bit 0: no sideways move
};
static_assert(sizeof(SeatFloodRow) == 20);
HurlRequest read_hurl_request(const std::array<uint8_t, 6>& bytes);
void write_hurl_request(std::array<uint8_t, 6>& bytes, const HurlRequest& row);
SeatFloodRow read_flood_row(const std::array<uint8_t, 20>& bytes);
void write_flood_row(std::array<uint8_t, 20>& bytes, const SeatFloodRow& row);

// Whether the seat's last drive asked to cancel its running speed spell.
bool seat_speed_cancel(const World& world, uint8_t seat);

// The killer a dead second-game seat turns toward: the seat's killer word when it is not 0 and
// inside the pool (with RUV_NO_VN2_CORPSE_RAW_KILLER set, also of a class other than 0).
std::optional<uint16_t> vn2_seat_corpse_killer(const World& world, uint8_t seat);

// The pose the drive hands back: the controller's flight pose, its yaw turned by the flight
// model's yaw offset when there is one.
TickPose seat_drive_pose(const SeatDrive& drive);

// Moves the seat's vaskel pose (the input's controller) for one tick and returns the seat's new
// pose; an input without a controller keeps its pose.
TickPose drive_human_seats(World& world, TickInput& input);

// The knock handed to the flight step this tick (none when the strength is 0); the stored
// strength decays by 4 toward 0 and is dropped below 4.
std::optional<HeadingPush> take_knock_decay(World& world, uint8_t seat);

// The yaw turned toward (x, y) from (from_x, from_y) by at most 22 units.
uint16_t spin_toward(uint16_t yaw, uint16_t from_x, uint16_t from_y, uint16_t x, uint16_t y);

// Stops the seat's speed effect: direction and rate cleared and, with the fix, its second-game
// SPEED UP token's timer.
void stop_seat_speed(World& world, uint8_t seat);

// The second game's duel tether term at the seat's position: heading toward the partner and pull
// (d - rest) / 8 clamped to -120..120; none without a tether, and the tether breaks (none) when
// its token ran out, the partner died or is out of reach.
struct TetherTerm {
  uint16_t heading = 0;
  int16_t pull = 0;
  bool operator==(const TetherTerm&) const = default;
};
std::optional<TetherTerm> duel_tether_input(World& world, uint8_t seat, SeatPoint at);

// The probe line of a pose "x,y,z g=G floor=F ceil=C" with the floor margin m.
std::string format_probe_pose(const World& world, int32_t margin, SeatPoint at);
// With RUV_VASKEL_PROBE "a-b" and the trace tick inside it: one "VASKEL" line on standard output.
void trace_vaskel_pose(const World& world, SeatPoint before, SeatPoint after);

// Copies the height, angle, shading and type planes out; each buffer must have its plane's length.
// The buffers take TerrainPlanes' names: `angle` gets the per-cell bits, `type` the tile ids, and
// the callers hand each plane's own buffer.
void copy_terrain_planes_out(const World& world, std::span<uint8_t> height, std::span<uint8_t> angle,
                             std::span<uint8_t> shading, std::span<uint8_t> type);
// Whether some listed entity's variant byte (f71) is among the values.
bool any_thing_in_set(const World& world, std::span<const uint16_t> things, std::span<const int32_t> values);

}  // namespace ruv::sim
