/*
 * Turns one human seat's controls and queued requests into its pose for the tick.
 * drive_human_seats sends a seat with a controller row to drive_vn2_seat and runs the first-game
 * flight itself for the others. Either path may load the pose back from the seat's vaskel entity,
 * then takes the one-shot rows for speed, warp, stop and knock, runs the flight step, applies the
 * dying fall and publishes the speed-cancel byte. Those rows are cleared as they are read, so a
 * second call in a tick finds them empty. Dead seats return early and mainly turn toward their
 * killer.
 */
#include "sim/engine/human_drive.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "sim/engine/arith.hpp"
#include "sim/engine/drive_probes.hpp"
#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/sim_vars.hpp"
#include "sim/engine/sound.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/engine/tick_support.hpp"
#include "sim/engine/queries.hpp"
#include "sim/vn2/rivals.hpp"
#include "sim/wrap.hpp"

namespace ruv::sim {
namespace {

// Returns a reference so that callers can read a seat's row and clear it in place. The index is
// asserted against the row count first.
template <class T>
T& drive_row(std::vector<T>& rows, size_t seat) {
  RUV_ASSERT(seat < rows.size());
  return rows[seat];
}

bool drive_has_flight_model(const SeatDrive& d) { return d.controller != nullptr && d.controller->pending_yaw != nullptr; }

// Turn that the flight model holds outside pose.yaw, in heading units. It is passed to
// adopt_seat_heading on loading and added again by seat_drive_pose on the way out; without a
// flight model it is 0.
int16_t drive_yaw_offset(const SeatDrive& d) {
  return drive_has_flight_model(d) ? yaw_to_heading(*d.controller->pending_yaw) : int16_t{0};
}


// The duel tether row: active (u32), rest length (u32), partner (u16), level (u8), spare.
struct TetherRow {
  uint32_t active = 0;
  uint32_t rest_length = 0;
  uint16_t partner = 0;
  uint8_t level = 0;
  uint8_t spare = 0;
};
// The row lives as raw bytes in spell_effect_rows and is copied by sizeof, so a change of size
// would read or write the wrong bytes.
static_assert(sizeof(TetherRow) == 12);

void consume_speed_request(World& w, uint8_t seat, const SeatDrive& d, SeatPose& pose) {
  OptPair16& request = drive_row(w.speed_request, seat);
  const bool pending = request.tag != 0;
  // Cleared even when a flight model is attached, so a request made then is dropped, not held for
  // a later tick.
  request.tag = 0;
  if (pending && !drive_has_flight_model(d)) pose.tgt_speed = pose.act_speed = static_cast<int16_t>(request.a);
}

// State 2 means no request, and the row is set back to 2 on each call. Any other state moves x and
// y, and an odd one sets z too: state 0 keeps the current height, state 1 replaces it.
void consume_warp_request(World& w, uint8_t seat, SeatPose& pose) {
  PendingTeleport& warp = drive_row(w.pending_teleport, seat);
  const uint32_t mode = warp.state;
  warp.state = 2;
  if (mode == 2) return;
  pose.x = float_cells_to_units(warp.x);
  pose.y = float_cells_to_units(warp.y);
  if ((mode & 1u) != 0) pose.z = teleport_row_height(warp.z);
}

// The first game's duel grip: the partner as a steering target while it lasts.
std::optional<SteerTarget> first_game_grip(World& w, uint8_t seat, const SeatPose& pose) {
  auto& bytes = drive_row(w.duel_grip, seat);
  DuelGrip grip = read_duel_grip(bytes);
  if (grip.state == 0) return std::nullopt;
  // Slot 0 and slots past the pool cannot be held, so the grip is released and the release written
  // back before anything indexes the pool.
  if (grip.thing == 0 || grip.thing >= w.g.ent.size()) {
    grip.state = 0;
    write_duel_grip(bytes, grip);
    return std::nullopt;
  }
  const Entity& t = w.g.ent[grip.thing];
  const uint64_t a = pack_position(Position{static_cast<int16_t>(pose.x), static_cast<int16_t>(pose.y), pose.z});
  const uint64_t b = pack_position(Position{static_cast<int16_t>(t.x), static_cast<int16_t>(t.y), t.z});
  const uint32_t d = isqrt_distance_3d(a, b);
  // The grip ends at a count of 1000, when the partner's act_life drops below 0, or at a distance
  // of 5120 units (20 map cells) or more. Otherwise the count goes up by one and the grip stays in
  // state 1.
  if (grip.ticks == 1000 || t.act_life < 0) {
    grip.state = 0;
  } else if (d < 5120) {
    grip.state = 1;
    grip.ticks = static_cast<uint16_t>(grip.ticks + 1);
  } else {
    grip.state = 0;
  }
  write_duel_grip(bytes, grip);
  // The tick that releases the grip still returns the target. From the next call on, state 0
  // returns nothing.
  return SteerTarget{static_cast<int32_t>(grip.value), FlightPos{t.x, t.y, t.z}, 80, fix_on(Fix::VN1_DUEL_YAW_DRAG)};
}

// The retail duel drag (with RUV_NO_VN1_DUEL_GRIP_EXACT): the yaw turns toward a held partner by
// at most 130 units.
void retail_duel_drag(const World& w, uint8_t seat, SeatPose& pose) {
  RUV_ASSERT(seat < w.duel_grip.size());
  const DuelGrip grip = read_duel_grip(w.duel_grip[seat]);
  if (grip.state != 1 || grip.thing >= w.g.ent.size()) return;
  const Entity& t = w.g.ent[grip.thing];
  const uint16_t target = static_cast<uint16_t>(
      atan2_2048(static_cast<int16_t>(static_cast<uint16_t>(t.x - pose.x)), static_cast<int16_t>(static_cast<uint16_t>(t.y - pose.y))) & 0x7FFu);
  const uint16_t yaw = pose.yaw & 0x7FFu;
  if (target == yaw) return;
  // Shortest way round the 2048-unit circle. With yaw 2000 and target 100, e is 1900 and the
  // distance 148; the sign is +1 and the turn is capped at 130, so the new yaw is 2130 & 2047 =
  // 82.
  const int32_t e = (yaw - target) & 0x7FF;
  const int32_t distance = std::min(e, 2048 - e);
  int32_t sign;
  // The two branches differ only when the target lies exactly half a turn below the yaw, a
  // difference of -1024: the fix turns down, the other branch turns up.
  if (fix_on(Fix::TURN_TIE)) {
    int32_t diff = target - yaw;
    if (diff >= 1025) diff -= 2048;
    if (diff <= -1025) diff += 2048;
    sign = diff >= 0 ? 1 : -1;
  } else {
    sign = ((target - yaw) & 0x7FF) < 1025 ? 1 : -1;
  }
  pose.yaw = static_cast<uint16_t>((pose.yaw + sign * std::min(distance, 130)) & 0x7FF);
}

// The dying fall: the fall speed grows by 2 a tick (at most 256), never below `floor` above the
// terrain.
void dying_fall(World& w, uint8_t seat, SeatPose& pose, int32_t floor) {
  SeatRecord& r = drive_row(w.player, seat);
  // This tick moves by the speed from before the update, so a fall that starts with the timer at 0
  // moves 0, then -2, then -4 units.
  const int16_t v = r.death_timer;
  const int32_t next = int32_t{v} - 2;
  r.death_timer = next < 0 ? static_cast<int16_t>(std::max(next, -256)) : int16_t{0};
  // Records the height from before this tick's fall, so it has to come before pose.z changes.
  drive_row(w.seat_pair_c, seat) = OptPair16{1, static_cast<uint16_t>(pose.z), 0};
  const int32_t ground = terrain_height_at(w.g.t.height, pose.x, pose.y) + floor;
  pose.z = static_cast<int16_t>(std::min(std::max(int32_t{pose.z} + v, ground), 32767));
}

// Leaves freeze at its default. Only drive_vn2_seat sets it, for a dying seat.
FlightKeys drive_keys(const SeatControls& c) {
  FlightKeys keys;
  keys.stick_x = c.stick_x;
  keys.stick_y = c.stick_y;
  keys.thrust = c.forward;
  keys.decel = c.backward;
  keys.strafe_left = c.left;
  keys.strafe_right = c.right;
  return keys;
}

SeatPoint point_of(const SeatPose& p) { return SeatPoint{p.x, p.y, p.z}; }

// z goes through uint16_t first; a negative height would otherwise sign-extend and fill the top 16
// bits of the packed word.
uint64_t pack_flight_pos(FlightPos p) {
  return uint64_t{p.x} | uint64_t{p.y} << 16 | uint64_t{static_cast<uint16_t>(p.z)} << 32;
}

constexpr uint32_t kDriveWhirlGrab = 0x04000000;  // a vaskel's flag bit 26: held by a whirlwind

void write_speed_cancel(World& w, uint8_t seat, bool cancel) { drive_row(w.vn2_vaskel_stall, seat) = cancel ? 1 : 0; }

// The hurl, flood and whirlwind rows of the seat, each consumed whether or not it acts.
void apply_vn2_movement_rows(World& w, uint8_t seat, SeatPose& pose, ControllerRow& crow) {
  // The row is copied and then zeroed before the test, so a hurl acts for one tick at most. The
  // flood and whirl rows below follow the same pattern.
  auto& hurl_bytes = drive_row(w.g.player_hurl, seat);
  const HurlRequest hurl = read_hurl_request(hurl_bytes);
  hurl_bytes = {};
  if (hurl.pending != 0) {
    SeatPoint p = point_of(pose);
    push_seat_pose(w, p, nullptr, hurl.direction, hurl.distance);
    pose.x = p.x;
    pose.y = p.y;
    pose.z = p.z;
  }
  auto& flood_bytes = drive_row(w.g.player_flood_pull, seat);
  const SeatFloodRow flood = read_flood_row(flood_bytes);
  flood_bytes = {};
  // A spare value of 2 disables the row. Otherwise bit 0 of spare suppresses only the shift, and
  // spin can still push the nose down.
  if (flood.spare != 2 && (flood.moved != 0 || flood.spin != 0)) {
    if ((flood.spare & 1u) == 0) {
      // x and y wrap at the map edge, so 65530 plus 10 becomes 4. Height must not wrap, or a
      // strong pull would turn a low seat into a very high one, so it is clamped.
      pose.x = static_cast<uint16_t>(pose.x + static_cast<uint32_t>(flood.x_shift));
      pose.y = static_cast<uint16_t>(pose.y + static_cast<uint32_t>(flood.y_shift));
      pose.z = static_cast<int16_t>(std::clamp<int64_t>(int64_t{pose.z} - flood.z_pull, -32768, 32767));
    }
    // The flood's lift pitches the flight straight down this tick.
    if (flood.spin == 1) crow.nose_down = 1;
  }
  PlayerWhirl& whirl_row = drive_row(w.g.player_whirl, seat);
  const PlayerWhirl whirl = whirl_row;
  whirl_row = PlayerWhirl{};
  if (whirl.funnel == 2 || whirl.armed == 0) return;
  if (fix_on(Fix::VN2_WHIRL_ROLL_CRANK)) {
    // The crank saturates at 255 to fit its byte, while whirl_roll_count adds the full number of
    // bumps.
    crow.crank = static_cast<uint8_t>(std::min(crow.crank + whirl.bumps, 255));
    w.whirl_roll_count += whirl.bumps;
  }
  // Funnel 1 places the seat at the given pose, and funnel 0 moves it along mid_heading from where
  // it is. Any other value leaves the pose alone, though the crank above has already been counted.
  if (whirl.funnel == 1) {
    if ((whirl.crank_flag & 1u) != 0) pose.act_speed = 80;
    pose.x = whirl.pose_a.x;
    pose.y = whirl.pose_a.y;
    pose.z = whirl.pose_a.z;
    pose.yaw = whirl.pose_a.heading & 0x7FFu;
  } else if (whirl.funnel == 0) {
    pose.act_speed = 80;
    pose.yaw = whirl.mid_heading & 0x7FFu;
    const auto distance = static_cast<int16_t>(whirl.speed);
    if (distance != 0) {
      // The tables are fixed point with 16 fraction bits, hence the shift. x grows with the sine
      // and y falls with the cosine, so heading 0 runs toward smaller y.
      pose.x = static_cast<uint16_t>(pose.x + static_cast<uint32_t>((int32_t{distance} * SIN_TABLE[pose.yaw]) >> 16));
      pose.y = static_cast<uint16_t>(pose.y - static_cast<uint32_t>((int32_t{distance} * COS_TABLE[pose.yaw]) >> 16));
    }
  }
}

// The second game's drive of a seat with a controller row.
TickPose drive_vn2_seat(World& w, TickInput& input) {
  SeatDrive& d = *input.controller;
  SeatPose& pose = *d.pose;
  ControllerRow& crow = *d.controller_row;
  const uint8_t seat = input.seat;
  // A controller row flies the seat of a first-game world too, but only a second-game seat is loaded back.
  if (is_vn2(w.game) && fix_on(Fix::VN2_FLOOD_RECORD_WRITE) && fix_on(Fix::VN2_FLOOD_HUMAN_SEAT) &&
      fix_on(Fix::VN2_FLOOD_WALK_POSE)) {
    // The entity's position replaces the pose before any request is applied; loading it later
    // would undo a warp or a push.
    if (const auto vaskel = seat_vaskel_thing(w, seat)) {
      const Entity& v = thing(w.g, *vaskel);
      pose.x = v.x;
      pose.y = v.y;
      pose.z = v.z;
      adopt_seat_heading(w, seat, pose.yaw, pose.aim_pitch, drive_yaw_offset(d));
    }
  }

  // State 2 skips the flight and returns before the speed, warp and movement rows are read, so
  // those stay queued. Only the knock is dropped here, and its heading survives when
  // VN2_KNOCK_DIR_KEEP is on.
  if (seat_state(w, seat) == 2) {
    SeatKnock& knock = drive_row(w.g.player_knock, seat);
    knock.step = 0;
    if (!fix_on(Fix::VN2_KNOCK_DIR_KEEP)) knock.heading = 0;
    const int32_t ground = terrain_height_at(w.g.t.height, pose.x, pose.y);
    if (const auto killer = vn2_seat_corpse_killer(w, seat)) {
      const Entity& k = thing(w.g, *killer);
      if (is_vn2(w.game) && fix_on(Fix::VN2_HUMAN_DEATH_SPIN_AIM))
        set_seat_roll(w, seat, atan2_2048(static_cast<int16_t>(static_cast<uint16_t>(k.x - pose.x)),
                                          static_cast<int16_t>(static_cast<uint16_t>(k.y - pose.y))));
      pose.yaw = spin_toward(pose.yaw, pose.x, pose.y, k.x, k.y);
      pose.z = static_cast<int16_t>(ground);
    } else {
      // Without a killer the view circles by 5 units a tick, 256 units above the ground; with one
      // it sits on the ground and turns toward the killer.
      pose.yaw = static_cast<uint16_t>((pose.yaw + 5) & 0x7FF);
      pose.z = static_cast<int16_t>(ground + 256);
    }
    pose.aim_pitch = 0;
    pose.roll_f = 0;
    pose.pitch_f = 0;
    return seat_drive_pose(d);
  }

  const SeatPoint before = point_of(pose);
  consume_speed_request(w, seat, d, pose);
  // With this fix off, the warp and stop rows are neither acted on nor cleared here. The stop row
  // acts only on the value 1, where the first-game path accepts any nonzero value.
  if (fix_on(Fix::VN2_TELEPORT_PHASE)) {
    consume_warp_request(w, seat, pose);
    uint8_t& halt = drive_row(w.stop_request, seat);
    if (halt == 1) pose.tgt_speed = 0;
    halt = 0;
  }
  // Read after the stop request but before the flight step. A stall in that step clears the flag
  // and its cell again further down.
  const bool speed_running = drive_row(w.player, seat).accel_rate != 0.0f;
  d.boost_flag = speed_running;
  if (d.flag_cell != nullptr) *d.flag_cell = speed_running ? 1 : 0;
  apply_vn2_movement_rows(w, seat, pose, crow);

  const uint16_t vaskel = drive_row(w.vn2_seat_vaskels, seat);
  const bool grabbed = vaskel != 0 && vaskel < w.g.ent.size() && (w.g.ent[vaskel].flags & kDriveWhirlGrab) != 0 &&
                       fix_on(Fix::VN2_WW_HUMAN_GRAB);
  std::optional<HeadingPush> knock;
  // A knock that is not taken keeps its full strength, since the decay happens inside
  // take_knock_decay. With both fixes on, a seat held by a whirlwind is therefore pushed after it
  // is let go.
  if (!grabbed || !fix_on(Fix::VN2_STOP_VETO_KNOCK)) knock = take_knock_decay(w, seat);

  ByteFlagPair& debuffs = drive_row(w.g.vn2_debuffs, seat);
  // Each queued hit adds one damp level up to 3 and restarts its timer: five hits on an undamped
  // seat give damp 3 and timer 8. A count of 0 leaves a running timer untouched.
  for (uint8_t i = 0; i < debuffs.first; ++i) {
    crow.damp = static_cast<uint8_t>(std::min(crow.damp + 1, 3));
    crow.damp_timer = 8;
  }
  if (debuffs.second != 0) {
    crow.slow = 1;
    crow.slow_timer = 10;
  }
  debuffs = ByteFlagPair{};

  std::optional<HeadingPush> leash;
  // Measured from the pose after the warp and the movement rows, so the tether pulls from where
  // the seat now stands.
  if (const auto tether = duel_tether_input(w, seat, point_of(pose))) leash = HeadingPush{tether->heading, tether->pull};
  // The grab and the dying latch are not copied into the drive record: nothing reads them there.
  if (grabbed) {
    // Cleared only after the knock decision above has used it. A whirlwind has to set the bit
    // again to hold the seat next tick.
    w.g.ent[vaskel].flags &= ~kDriveWhirlGrab;
    drive_row(w.g.ww_walk_published, seat) = 1;
  }

  auto terrain = [&](uint16_t x, uint16_t y) { return static_cast<int16_t>(drive_height_probe(w, x, y)); };
  auto ceiling = [&](uint16_t x, uint16_t y) -> std::optional<int16_t> {
    const auto c = drive_ceiling_height(w, x, y);
    if (!c) return std::nullopt;
    return static_cast<int16_t>(*c);
  };
  // Adapts the cave probe to the flight step. pass is filled only when the probe says ok, and then
  // carries the probe's position and turn; without it the step gets no position to accept.
  auto gate = [&](FlightPos from, FlightPos to) {
    const CaveProbeResult p = drive_cave_probe(w, pack_flight_pos(from), pack_flight_pos(to));
    GateResult g;
    if (p.ok != 0) g.pass = GatePass{FlightPos{p.x, p.y, static_cast<int16_t>(p.z)}, p.turn};
    g.wet = p.in_cave != 0;
    g.zero = p.blocked != 0;
    return g;
  };
  auto under = [&](FlightPos at, bool was_under) { return drive_under_ceiling(w, at.x, at.y, was_under); };
  FlightController* fc = d.controller;
  auto model = [fc](SeatPose& p, uint8_t, uint8_t, bool, AltitudeFn altitude) { return flight_model_step(*fc, p, altitude); };
  const FlightDriver driver(model);
  FlightKeys keys = drive_keys(d.controls);
  // Set apart from drive_keys because the first-game path lets a dying seat keep flying on its
  // sticks.
  keys.freeze = d.controls.dying;
  const ClassicControlsResult step = classic_flight_controls(pose, crow, keys, false, 0.0f, knock, leash, terrain, ceiling,
                                                             gate, under, fc != nullptr ? &driver : nullptr);
  write_speed_cancel(w, seat, step.speed_stepped);
  if (step.stalled) {
    stop_seat_speed(w, seat);
    d.boost_flag = false;
    if (d.flag_cell != nullptr) *d.flag_cell = 0;
  }
  // Runs after the flight step so that the fall works on the height the step produced. The
  // clearance is 256 units here and 128 in the first-game path.
  if (d.controls.dying) dying_fall(w, seat, pose, 256);
  // With VN2_REVIVE_TICK_TURN on, a seat whose controls still say dead but whose state is already
  // 0 is not turned.
  if (d.controls.dead && (!fix_on(Fix::VN2_REVIVE_TICK_TURN) || seat_state(w, seat) != 0)) {
    if (const auto killer = vn2_seat_corpse_killer(w, seat)) {
      const Entity& k = thing(w.g, *killer);
      pose.yaw = spin_toward(pose.yaw, pose.x, pose.y, k.x, k.y);
    }
  }
  // The names cross: vn2_mobilize receives the slow flag and vn2_slow receives the damp level.
  // They are copied after the flight step so that they show its changes.
  drive_row(w.g.vn2_mobilize, seat) = crow.slow;
  drive_row(w.g.vn2_slow, seat) = crow.damp;
  trace_vaskel_pose(w, before, point_of(pose));
  return seat_drive_pose(d);
}

}  // namespace

// Adds the pending yaw to the returned copy only; pose.yaw stays as it was, so the turn is not
// counted twice. A yaw of 2040 with an offset of 20 comes out as 12.
TickPose seat_drive_pose(const SeatDrive& drive) {
  const SeatPose& p = *drive.pose;
  uint16_t yaw = p.yaw;
  if (drive_has_flight_model(drive))
    yaw = static_cast<uint16_t>((p.yaw + static_cast<uint16_t>(drive_yaw_offset(drive))) & 0x7FFu);
  return TickPose{p.x, p.y, p.z, yaw, p.aim_pitch, p.act_speed};
}

// The rows are plain byte arrays, so these helpers copy them with memcpy, which needs no
// alignment. Each struct must match its array's size, since sizeof the struct sets how much is
// copied.
HurlRequest read_hurl_request(const std::array<uint8_t, 6>& bytes) {
  HurlRequest r;
  std::memcpy(&r, bytes.data(), sizeof r);
  return r;
}
void write_hurl_request(std::array<uint8_t, 6>& bytes, const HurlRequest& r) { std::memcpy(bytes.data(), &r, sizeof r); }
SeatFloodRow read_flood_row(const std::array<uint8_t, 20>& bytes) {
  SeatFloodRow r;
  std::memcpy(&r, bytes.data(), sizeof r);
  return r;
}
void write_flood_row(std::array<uint8_t, 20>& bytes, const SeatFloodRow& r) { std::memcpy(bytes.data(), &r, sizeof r); }

bool seat_speed_cancel(const World& world, uint8_t seat) {
  RUV_ASSERT(seat < world.vn2_vaskel_stall.size());
  return world.vn2_vaskel_stall[seat] != 0;
}

// Slot 0 and slots past the pool mean no killer. With VN2_CORPSE_RAW_KILLER on, an entity whose
// class64 is 0 still counts as one; with it off, it is refused.
std::optional<uint16_t> vn2_seat_corpse_killer(const World& world, uint8_t seat) {
  const uint16_t k = seat_vaskel_f38(world, seat);
  if (k == 0 || k >= world.g.ent.size()) return std::nullopt;
  if (!fix_on(Fix::VN2_CORPSE_RAW_KILLER) && world.g.ent[k].class64 == 0) return std::nullopt;
  return k;
}

DuelGrip read_duel_grip(const std::array<uint8_t, 12>& bytes) {
  DuelGrip g;
  std::memcpy(&g, bytes.data(), sizeof g);
  return g;
}
void write_duel_grip(std::array<uint8_t, 12>& bytes, const DuelGrip& g) { std::memcpy(bytes.data(), &g, sizeof g); }

// Returns this tick's push and stores a weaker one. A strength of 200 pushes 128 and leaves 124; 8
// pushes 8 and leaves 4; 6 pushes 6 and leaves 0, because a rest under 4 is dropped. Negative
// strengths mirror this.
std::optional<HeadingPush> take_knock_decay(World& world, uint8_t seat) {
  SeatKnock& knock = drive_row(world.g.player_knock, seat);
  const auto strength = static_cast<int16_t>(knock.step);
  if (strength == 0) return std::nullopt;
  const int32_t s = std::clamp<int32_t>(strength, -128, 128);
  const int32_t r = s - 4 * (s > 0 ? 1 : -1);
  knock.step = static_cast<uint16_t>(static_cast<int16_t>(std::abs(r) < 4 ? 0 : r));
  return HeadingPush{knock.heading, static_cast<int16_t>(s)};
}

// Turns by at most 22 units a call along the shorter way. From yaw 10 toward 2040 the raw
// difference 2030 becomes -18, and the result wraps to 2040. An exact half turn goes upward.
uint16_t spin_toward(uint16_t yaw, uint16_t from_x, uint16_t from_y, uint16_t x, uint16_t y) {
  const uint16_t a = atan2_2048(static_cast<int16_t>(static_cast<uint16_t>(x - from_x)),
                                static_cast<int16_t>(static_cast<uint16_t>(y - from_y)));
  int32_t d = (a - yaw) & 0x7FF;
  if (d >= 1025) d -= 2048;
  return static_cast<uint16_t>((yaw + std::clamp(d, -22, 22)) & 0x7FF);
}

TickPose drive_human_seats(World& world, TickInput& input) {
  World& w = world;
  // Without a drive or a pose the input pose passes through unchanged and no request row is
  // touched.
  if (input.controller == nullptr || input.controller->pose == nullptr) return input.pose;
  SeatDrive& d = *input.controller;
  if (d.controller_row != nullptr) return drive_vn2_seat(w, input);
  SeatPose& pose = *d.pose;
  const uint8_t seat = input.seat;
  const auto vaskel = seat_vaskel_thing(w, seat);
  if (vaskel) {
    const Entity& v = thing(w.g, *vaskel);
    pose.x = v.x;
    pose.y = v.y;
    pose.z = v.z;
  }
  adopt_seat_heading(w, seat, pose.yaw, pose.aim_pitch, drive_yaw_offset(d));

  consume_speed_request(w, seat, d, pose);
  // Must follow the load from the entity above, which would otherwise overwrite the warped
  // position.
  consume_warp_request(w, seat, pose);
  uint8_t& halt = drive_row(w.stop_request, seat);
  if (halt != 0) pose.tgt_speed = 0;
  halt = 0;

  const uint16_t vn1_vaskel = drive_row(w.vn1_seat_vaskels, seat);
  if (d.controls.dead) {
    const auto last = static_cast<uint16_t>(w.g.ent.empty() ? 0 : w.g.ent.size() - 1);
    // Clamped to the last slot instead of refused, so a dead seat without a killer turns toward
    // slot 0's position.
    const uint16_t killer = std::min(seat_vaskel_f38(w, seat), last);
    const Entity& k = thing(w.g, killer);
    pose.yaw = spin_toward(pose.yaw, pose.x, pose.y, k.x, k.y);
    pose.aim_pitch = 0;
    pose.roll_f = 0;
    pose.pitch_f = 0;
    pose.tick_ctr = static_cast<uint8_t>(pose.tick_ctr + 1);
    // The pose carries the random word for the seat, so it goes back to the entity on this early
    // return as well as at the normal end.
    if (vn1_vaskel != 0 && vn1_vaskel < w.g.ent.size()) w.g.ent[vn1_vaskel].rand = pose.rand;
    return seat_drive_pose(d);
  }

  const SeatPoint before = point_of(pose);
  const std::optional<HeadingPush> knock = take_knock_decay(w, seat);
  std::optional<SteerTarget> grip;
  // With the exact fix on, the grip steers inside the flight step. With it off, the row is not
  // advanced here, and retail_duel_drag may turn the yaw after the step instead.
  if (fix_on(Fix::VN1_DUEL_GRIP_EXACT)) grip = first_game_grip(w, seat, pose);

  auto terrain = [&](uint16_t x, uint16_t y) { return static_cast<int16_t>(drive_height_probe(w, x, y)); };
  // A move is taken whole or refused: a blocked line of sight returns nothing, never a shortened
  // move.
  auto mover = [&](FlightPos from, FlightPos to) -> std::optional<FlightPos> {
    const SightResult sight = drive_line_of_sight(w, ProbePoint{from.x, from.y, from.z}, ProbePoint{to.x, to.y, to.z});
    if (sight.clear) return to;
    return std::nullopt;
  };
  FlightController* fc = d.controller;
  auto model = [fc](SeatPose& p, uint8_t, uint8_t, bool, AltitudeFn altitude) { return flight_model_step(*fc, p, altitude); };
  const FlightDriver driver(model);
  // A dying seat still flies (the session has left it only its sticks), then falls.
  const ClassicStepResult step =
      classic_flight_step(pose, drive_keys(d.controls), false, 0.0f, knock, grip, terrain, mover, fc != nullptr ? &driver : nullptr);
  if (!fix_on(Fix::VN1_DUEL_GRIP_EXACT) && fix_on(Fix::VN1_DUEL_YAW_DRAG)) retail_duel_drag(w, seat, pose);
  // The speed-cancel byte: a key against the running speed spell's direction, or a stepped speed.
  bool cancel = false;
  if (!drive_has_flight_model(d)) {
    const uint8_t dir = drive_row(w.player, seat).accel_dir;
    const bool latched = d.controls.dying;
    // While a speed spell runs, only the key against it cancels: backward for direction 1, forward
    // for 0xFF, and neither when dying. With no spell direction, a stepped speed counts. A flight
    // model leaves the byte at 0.
    if (dir == 1) {
      cancel = !latched && d.controls.backward;
    } else if (dir == 0xFF) {
      cancel = !latched && d.controls.forward;
    } else {
      cancel = step.speed_stepped;
    }
  }
  if (step.idle_sound) request_seat_sound(w, seat, 46);
  if (d.controls.dying) {
    dying_fall(w, seat, pose, 128);
    // Publishes the position from the flight step's result, not the pose that dying_fall has just
    // lowered.
    drive_row(w.seat_step_results, seat) = SeatStepResult{1, step.pos.x, step.pos.y, step.pos.z};
  }
  write_speed_cancel(w, seat, cancel);
  if (vn1_vaskel != 0 && vn1_vaskel < w.g.ent.size()) w.g.ent[vn1_vaskel].rand = pose.rand;
  trace_vaskel_pose(w, before, point_of(pose));
  return seat_drive_pose(d);
}

void stop_seat_speed(World& world, uint8_t seat) {
  SeatRecord& r = drive_row(world.player, seat);
  r.accel_dir = 0;
  r.accel_rate = 0.0f;
  if (!fix_on(Fix::VN2_GATE_KILLS_SPEED)) return;
  RUV_ASSERT(seat < world.vn2_book.books.size());
  // Zeroing f26 ends the token of spell 3, as f26 is also the field that duel_tether_input tests
  // to see whether a token still runs. Slot 0 means there is no token.
  const uint16_t token = world.vn2_book.books[seat].tokens[3];
  if (token != 0 && token < world.g.ent.size()) world.g.ent[token].f26 = 0;
}

// Besides computing the pull, this applies the leech to the partner and may release the tether, so
// a second call in one tick would leech twice.
std::optional<TetherTerm> duel_tether_input(World& world, uint8_t seat, SeatPoint at) {
  World& w = world;
  auto& bytes = drive_row(w.spell_effect_rows, seat);
  TetherRow t;
  std::memcpy(&t, bytes.data(), sizeof t);
  if ((t.active & 1u) == 0) return std::nullopt;
  RUV_ASSERT(seat < w.vn2_book.books.size());
  const uint16_t token = w.vn2_book.books[seat].tokens[14];
  const bool running = token != 0 && token < w.g.ent.size() && w.g.ent[token].f26 != 0;
  bool alive = false;
  uint16_t px = 0, py = 0;
  int16_t pz = 0;
  if (t.partner < w.g.ent.size()) {
    const Entity& p = w.g.ent[t.partner];
    alive = p.act_life >= 0;
    px = p.x;
    py = p.y;
    pz = p.z;
  }
  // The 16-bit wrap picks the short way across the map edge: a partner at 10 seen from 65530 is 16
  // units away. Height does not wrap, so dz stays 32-bit.
  const auto dx = static_cast<int16_t>(static_cast<uint16_t>(px - at.x));
  const auto dy = static_cast<int16_t>(static_cast<uint16_t>(py - at.y));
  const int32_t dz = int32_t{pz} - int32_t{at.z};
  // Summed unsigned because dz can reach 65535, whose square does not fit a signed 32-bit value.
  const uint32_t sum = static_cast<uint32_t>(int32_t{dx} * dx) + static_cast<uint32_t>(int32_t{dy} * dy) +
                       static_cast<uint32_t>(dz) * static_cast<uint32_t>(dz);
  const uint32_t d = sum == 0 ? 0 : isqrt(sum);
  const uint8_t level = std::min<uint8_t>(t.level, 2);
  int32_t reach = 5120;
  int32_t leech = level;
  // Row 14 exists only with at least 15 spells; otherwise the reach is 5120 and the leech equals
  // the level. Bytes 0 to 3 of the row are the reach, low byte first, and byte 24 is a signed
  // leech held to 0 to 2.
  if (w.g.assets.spells.size() >= 15) {
    const auto& row = w.g.assets.spells[14].levels[level];
    reach = static_cast<int32_t>(uint32_t{row[0]} | uint32_t{row[1]} << 8 | uint32_t{row[2]} << 16 | uint32_t{row[3]} << 24);
    leech = std::clamp<int32_t>(static_cast<int8_t>(row[24]), 0, 2);
  }
  if (running && alive && static_cast<int32_t>(d) < reach) {
    const uint16_t heading = atan2_2048(dx, dy);
    // 32-bit wrapping, as the original's: a rest length above 2^31 reads as negative.
    const int32_t stretch = wrapping_sub(static_cast<int32_t>(d), static_cast<int32_t>(t.rest_length));
    // One eighth of the stretch, at most 120. A distance of 1000 with a rest length of 200 pulls
    // by 100, and 2000 would give 225 and is cut to 120. A partner nearer than the rest length
    // gives a negative pull, away from it.
    const int32_t pull = std::clamp<int32_t>(stretch / 8, -120, 120);
    if (leech != 0) apply_vn2_leech(w, t.partner, static_cast<uint8_t>(leech));
    return TetherTerm{heading, static_cast<int16_t>(pull)};
  }
  // Reached when the token has ended, the partner is dead or outside the pool, or it is out of
  // reach. Only active is cleared, and later calls then stop at the first test.
  t.active = 0;
  std::memcpy(bytes.data(), &t, sizeof t);
  return std::nullopt;
}

std::string format_probe_pose(const World& world, int32_t margin, SeatPoint at) {
  const int32_t g = terrain_height_at(world.g.t.height, at.x, at.y);
  std::string ceiling = "-";
  if (!world.g.t.ceiling.empty()) ceiling = std::to_string(terrain_height_at(world.g.t.ceiling, at.x, at.y) - 384);
  return std::to_string(at.x) + "," + std::to_string(at.y) + "," + std::to_string(at.z) + " g=" + std::to_string(g) +
         " floor=" + std::to_string(margin + g) + " ceil=" + ceiling;
}

void trace_vaskel_pose(const World& world, SeatPoint before, SeatPoint after) {
  // Tested first, so a tick outside the trace window builds no strings.
  if (!in_trace_window(vaskel_probe())) return;
  const int32_t margin = is_vn2(world.game) ? 256 : 128;
  std::string line = "VASKEL t=" + std::to_string(trace_tick()) + " pre " + format_probe_pose(world, margin, before) +
                     " | post " + format_probe_pose(world, margin, after) +
                     " dz=" + std::to_string(int32_t{after.z} - int32_t{before.z});
  for (const uint16_t cell : probe_cells()) {
    // A cell holds x in its low byte and y in its high byte. One outside a plane prints as 0
    // instead of being read.
    const uint8_t h = cell < world.g.t.height.size() ? world.g.t.height[cell] : 0;
    const uint8_t ty = cell < world.g.t.type.size() ? world.g.t.type[cell] : 0;  // the tile id
    line += "  h(" + std::to_string(cell & 0xFFu) + "," + std::to_string(cell >> 8) + ")=" + std::to_string(h) +
            " ty=" + std::to_string(ty);
  }
  line += "\n";
  std::fputs(line.c_str(), stdout);
}

void copy_terrain_planes_out(const World& world, std::span<uint8_t> height, std::span<uint8_t> angle,
                             std::span<uint8_t> shading, std::span<uint8_t> type) {
  const TerrainPlanes& t = world.g.t;
  // The spans must match the planes exactly; the copies below check no length themselves. The
  // ceiling plane is not copied.
  RUV_ASSERT(height.size() == t.height.size() && angle.size() == t.angle.size() && shading.size() == t.shading.size() &&
             type.size() == t.type.size());
  std::copy(t.height.begin(), t.height.end(), height.begin());
  std::copy(t.angle.begin(), t.angle.end(), angle.begin());
  std::copy(t.shading.begin(), t.shading.end(), shading.begin());
  std::copy(t.type.begin(), t.type.end(), type.begin());
}

// Compares each listed entity's f71 with the values and stops at the first match. An empty list on
// either side gives false.
bool any_thing_in_set(const World& world, std::span<const uint16_t> things, std::span<const int32_t> values) {
  for (const uint16_t i : things) {
    RUV_ASSERT(i < world.g.ent.size());
    const int32_t variant = world.g.ent[i].f71;
    if (std::find(values.begin(), values.end(), variant) != values.end()) return true;
  }
  return false;
}

}  // namespace ruv::sim
