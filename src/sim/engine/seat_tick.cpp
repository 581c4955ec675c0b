/*
 * Advances one seat by one tick. tick_seat takes the world's marker request, which can start a
 * carry; while the seat's event row is present, the carry state machine moves the seat, otherwise
 * the normal step casts, drains mail, drives the controller, handles death and applies income and
 * regeneration. Both paths end by publishing the pose and the dead mark. walk_seat_poses_vn2
 * applies hurl, flood and whirl displacements by comparing an entity slot with the seat's vaskel
 * slot, and the remaining functions supply poses, the castle and a random teleport target.
 */
#include "sim/engine/seat_tick.hpp"

#include <algorithm>
#include <cstdlib>

#include "sim/engine/arith.hpp"
#include "sim/engine/drive_probes.hpp"
#include "sim/engine/fixes.hpp"
#include "sim/engine/human_drive.hpp"
#include "sim/engine/mail.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/queries.hpp"
#include "sim/engine/seat_life.hpp"
#include "sim/engine/seat_phases.hpp"
#include "sim/engine/sound.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/engine/tick_support.hpp"
#include "sim/vn1/mobs.hpp"
#include "sim/vn2/cast_phases.hpp"

namespace ruv::sim {
namespace {

// Bounds-checked access to a per-seat row. The result is a reference, so writes go straight into
// the world.
template <class T>
T& tick_row(std::vector<T>& rows, size_t seat) {
  RUV_ASSERT(seat < rows.size());
  return rows[seat];
}

constexpr uint32_t kTickWhirlGrab = 0x04000000;  // a vaskel's flag bit 26: held by a whirlwind
constexpr uint8_t kCarryTargetClass = 14;
// This is 384 squared, one and a half cells at 256 units a cell.
constexpr int32_t kCarryArrival = 0x24000;  // squared distance to the carry's target that ends the run

// Returns 0 for a seat without a usable vaskel. Slot 0 stands for no entity here, which is why the
// entity scans start at 1.
uint16_t seat_tick_vaskel(const World& w, uint8_t seat) {
  RUV_ASSERT(seat < w.vn2_seat_vaskels.size());
  const uint16_t v = w.vn2_seat_vaskels[seat];
  return v < w.g.ent.size() ? v : 0;
}

// Puts x in bits 0 to 15, y in 16 to 31 and z in 32 to 47. A negative z goes through uint16_t
// first, or its sign bits would fill the top of the word.
uint64_t carry_pack(uint16_t x, uint16_t y, int16_t z) {
  return uint64_t{x} | uint64_t{y} << 16 | uint64_t{static_cast<uint16_t>(z)} << 32;
}

// Gains 8 a tick and is held between 0 and 200. From 100 it reads 108, 116 and so on to 196, then
// 200 on the thirteenth step.
int16_t carry_speed_step(int16_t speed) {
  return static_cast<int16_t>(std::clamp<int32_t>(static_cast<int16_t>(static_cast<uint16_t>(speed + 8)), 0, 200));
}

// A heading is one of 2048 steps round the circle and the tables are 16.16 fixed point. Positive y
// runs against the cosine, so it is subtracted. The 16-bit casts let a position wrap round the map
// edge.
void carry_move(SeatEventRow& row, int32_t distance, uint16_t heading) {
  const size_t h = heading & 0x7FFu;
  row.x = static_cast<uint16_t>(row.x + static_cast<uint32_t>((distance * SIN_TABLE[h]) >> 16));
  row.y = static_cast<uint16_t>(row.y - static_cast<uint32_t>((distance * COS_TABLE[h]) >> 16));
}

// C++ division rounds toward zero; this rounds down, so -3 over 2 gives -2 and not -1. The divisor
// must not be zero.
int32_t floor_div(int32_t a, int32_t b) {
  const int32_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// The settling drift of the end states: one unit a tick along the yaw (floored), two at the most.
void carry_drift(SeatEventRow& row) {
  // Rounding down makes the drift uneven: a sine of 20000 moves x by 0, a sine of -20000 moves it
  // by -1.
  const size_t h = row.yaw & 0x7FFu;
  row.x = static_cast<uint16_t>(row.x + static_cast<uint32_t>(floor_div(SIN_TABLE[h], 32768)));
  row.y = static_cast<uint16_t>(row.y - static_cast<uint32_t>(floor_div(COS_TABLE[h], 32768)));
}

uint16_t carry_bearing(const World& w, const SeatEventRow& row) {
  if (row.target == 0 || row.target >= w.g.ent.size()) return 0;
  const Entity& t = w.g.ent[row.target];
  // Reading the wrapped 16-bit difference as signed picks the shorter way round the map: from x
  // 65000 to x 200 is +736, not -64800.
  return static_cast<uint16_t>(atan2_2048(static_cast<int16_t>(static_cast<uint16_t>(t.x - row.x)),
                                          static_cast<int16_t>(static_cast<uint16_t>(t.y - row.y))) &
                               0x7FFu);
}

// The lowest visible slot of the wanted kind wins. With no match the result is 0, which later
// states read as having no target.
uint16_t carry_first_target(const World& w, uint8_t kind) {
  for (size_t i = 1; i < w.g.ent.size(); ++i) {
    const Entity& e = w.g.ent[i];
    if (e.class64 == kCarryTargetClass && e.model65 == kind && (e.flags & kEntHidden) == 0) return static_cast<uint16_t>(i);
  }
  return 0;
}

// One state of the carry. Returns false when the move toward the target was refused (the row then
// keeps its height).
bool run_carry_state(World& w, uint8_t seat, SeatEventRow& row) {
  const bool has_target = row.target != 0;
  const uint8_t state = row.kind;
  switch (state) {
    case 0: {
      request_seat_sound(w, seat, 41);
      const uint16_t token = tick_row(w.vn2_book.books, seat).tokens[3];
      if (token != 0 && token < w.g.ent.size()) w.g.ent[token].f26 = 0;
      row.target = carry_first_target(w, row.kind_arg);
      row.kind = 1;
      return true;
    }
    // Coasts to a stop, losing 4 units of speed a tick. A refused move leaves base at 0, so a seat
    // going at 40 rebounds at -4 and stops on the next tick. Speeds under 5 either way become 0,
    // which leads to the turn if there is a target and straight to the wait if not.
    case 1: {
      const int16_t s = row.word;
      SeatEventRow to = row;
      carry_move(to, s, row.yaw);
      const CaveProbeResult p = drive_cave_probe(w, carry_pack(row.x, row.y, row.z), carry_pack(to.x, to.y, to.z));
      int32_t base = 0;
      if (p.ok != 0) {
        row.x = p.x;
        row.y = p.y;
        row.z = static_cast<int16_t>(p.z);
        if (p.turn != 0) row.yaw = static_cast<uint16_t>((row.yaw + p.turn) & 0x7FF);
        base = s;
      }
      int32_t next = 0;
      if (std::abs(int32_t{s}) >= 5) next = s > 0 ? base - 4 : base + 4;
      row.word = static_cast<int16_t>(next);
      row.kind = next != 0 ? 1 : (has_target ? 3 : 4);
      return true;
    }
    case 3: {
      const uint16_t b = carry_bearing(w, row);
      // The error is measured both ways round the circle: yaw 2040 against bearing 5 gives 2035
      // one way and 13 the other, so 13 counts. Below 12 the yaw snaps to the bearing, which ends
      // the turning without overshoot.
      const int32_t e = (row.yaw - b) & 0x7FF;
      if (std::min(e, 2048 - e) >= 12) {
        row.yaw = static_cast<uint16_t>((row.yaw + turn_toward_angle(row.yaw, b, 11)) & 0x7FF);
      } else {
        row.yaw = b;
        row.kind = 4;
      }
      return true;
    }
    // Sets up a pause of 11 ticks in state 5, after which the seat runs at its target or, without
    // one, straight ahead.
    case 4:
      row.timer = 11;
      row.kind = 5;
      return true;
    case 5:
      row.timer -= 1;
      if (row.timer <= 0) {
        row.timer = 0;
        row.kind = has_target ? 6 : 8;
      }
      return true;
    case 6:
    // State 6 arms the run and makes its first move in the same tick; state 7 continues it with
    // the bearing taken afresh each tick. The timer ends a run that has not arrived.
    case 7: {
      if (state == 6) {
        row.timer = 511;
        row.word = 100;
      } else {
        row.timer -= 1;
        if (row.timer <= 0) {
          row.kind = 10;
          return true;
        }
      }
      const uint16_t b = carry_bearing(w, row);
      SeatEventRow to = row;
      // The move uses the speed from before the step, so the first tick covers 100 units and the
      // second 108.
      carry_move(to, row.word, b);
      row.word = carry_speed_step(row.word);
      const CaveProbeResult p = drive_cave_probe(w, carry_pack(row.x, row.y, row.z), carry_pack(to.x, to.y, to.z));
      // A blocked run turns to face the target and goes to the settling states. Returning false
      // keeps carry_step from adjusting the height.
      if (p.ok == 0) {
        row.yaw = b;
        row.kind = 10;
        return false;
      }
      row.x = p.x;
      row.y = p.y;
      row.z = static_cast<int16_t>(p.z);
      row.yaw = static_cast<uint16_t>((b + p.turn) & 0x7FF);
      // Left at 0 when the target slot is out of range, so such a run counts as arrived and ends.
      // The sum needs 64 bits, as two differences of -32768 would overflow 32.
      int64_t d2 = 0;
      if (row.target < w.g.ent.size()) {
        const Entity& t = w.g.ent[row.target];
        const int64_t dx = static_cast<int16_t>(static_cast<uint16_t>(t.x - row.x));
        const int64_t dy = static_cast<int16_t>(static_cast<uint16_t>(t.y - row.y));
        d2 = dx * dx + dy * dy;
      }
      row.kind = d2 < kCarryArrival ? 10 : 7;
      if (state == 6) request_seat_sound(w, seat, 19);
      return true;
    }
    // The run without a target keeps its yaw and makes its moves without the cave probe. It ends
    // on the timer alone, after 127 ticks of state 9.
    case 8:
    case 9: {
      if (state == 8) {
        row.timer = 127;
        row.word = 100;
        request_seat_sound(w, seat, 19);
      } else {
        row.timer -= 1;
        if (row.timer <= 0) {
          row.kind = 10;
          return true;
        }
        if (row.word == 0) {
          row.word = 8;
          return true;
        }
      }
      carry_move(row, row.word, row.yaw);
      row.word = carry_speed_step(row.word);
      row.kind = 9;
      return true;
    }
    // Drifts once here and then in state 11 while the timer is 2 or more, which makes 30 drifts in
    // all before state 12.
    case 10:
      row.timer = 31;
      carry_drift(row);
      row.kind = 11;
      return true;
    case 11:
      row.timer -= 1;
      if (row.timer < 2) {
        row.kind = 12;
      } else {
        carry_drift(row);
      }
      return true;
    // These states stay as they are and leave the row present, so the end mark is raised again on
    // each tick until the row is changed elsewhere.
    case 2:
    case 12:
      w.carry_ended = 1;
      return true;
    default:
      return true;
  }
}

// The carry step: the seat follows its carry row and its own controls are ignored.
void carry_step(World& w, TickInput& in, SeatEventRow& row) {
  const uint8_t seat = in.seat;
  // Must be read before run_carry_state, which turns kind 0 into 1 on the first tick.
  const bool fresh = row.kind == 0;
  if (fresh) {
    SeatKnock& knock = tick_row(w.g.player_knock, seat);
    knock.step = 0;
    if (!fix_on(Fix::VN2_KNOCK_DIR_KEEP)) knock.heading = 0;
  }
  if (run_carry_state(w, seat, row)) {
    const int32_t h = terrain_height_at(w.g.t.height, row.x, row.y);
    int32_t z = row.z;
    // Moves the height toward a band from the ground to 256 above it. With ground at 1000, a z of
    // 1500 sinks to 1372 and 900 rises to 1028, while anything from 1000 to 1256 is set to 1128.
    if (z > h + 256) {
      z -= 128;
    } else if (z < h) {
      z += 128;
    } else {
      z = h + 128;
    }
    row.z = static_cast<int16_t>(z);
  }
  if ((row.present & 1u) == 0) invariant_failed("carry row ticked above, never cleared", __FILE__, __LINE__);
  // The row is the source of the pose during a carry. It is copied to the input and to the
  // controller's pose, so normal driving resumes from where the carry left the seat.
  in.pose.x = row.x;
  in.pose.y = row.y;
  in.pose.z = row.z;
  in.pose.yaw = row.yaw;
  in.pose.act_speed = row.word;
  if (in.controller != nullptr && in.controller->pose != nullptr) {
    SeatPose& pose = *in.controller->pose;
    if (fresh) {
      pose.strafe = 0;
      if (ControllerRow* c = in.controller->controller_row) {
        c->damp = 0;
        c->slow = 0;
        c->slow_timer = 0;
      }
    }
    pose.x = row.x;
    pose.y = row.y;
    pose.z = row.z;
    pose.yaw = row.yaw;
    pose.act_speed = row.word;
    // Roll loses an eighth and pitch a quarter each tick, so a roll of 80 becomes 70. Integer
    // division leaves a roll under 8 or a pitch under 4 in size unchanged.
    pose.roll_f = static_cast<int16_t>(pose.roll_f - pose.roll_f / 8);
    pose.pitch_f = static_cast<int16_t>(pose.pitch_f - pose.pitch_f / 4);
  }
  adopt_seat_pose(w, seat, PackedPose{in.pose.x, in.pose.y, in.pose.z, in.pose.yaw}, in.context);
  // Life of exactly 0 is not dead here; it has to be negative.
  tick_row(w.g.seat_view, seat).dead = seat_life_mirrored(w, seat) < 0 ? 1 : 0;
}

// The armed gate's shrine scan: shrines above the threshold hold the warp point, the others the
// seat's test point.
bool gated_shrine_scan(const World& w, const DolmenGate& gate, SeatPoint warp, SeatPoint here) {
  for (size_t i = 1; i < w.g.ent.size(); ++i) {
    const Entity& e = w.g.ent[i];
    if (e.class64 != kClassScenery || e.model65 != 2 || (e.flags & kEntHidden) != 0) continue;
    const SeatPoint at = i > gate.threshold ? warp : here;
    if (point_in_seat_box(e, at.x, at.y, at.z)) return true;
  }
  return false;
}

SeatPoint tick_point(const TickPose& p) { return SeatPoint{p.x, p.y, p.z}; }

// The order matters. Castle and shrine are tested before the drive, so income and life
// regeneration at the end use where the seat stood at the start or its pending destination, not
// where the drive took it.
void normal_step(World& w, TickInput& in) {
  const uint8_t seat = in.seat;
  const uint16_t vaskel = seat_tick_vaskel(w, seat);
  const bool has_vaskel = vaskel != 0;
  const bool has_controller = in.controller != nullptr;
  const TickPose mail_pose = fix_on(Fix::VN2_FLOOD_MAIL_SEAT) ? seat_flood_pose(w, seat, in.pose) : in.pose;

  SeatPoint p;
  const PendingRespawn& target = tick_row(w.pending_respawn, seat);
  // A pending respawn takes precedence as the test point. The row is just read here; it is
  // consumed further down, right before the drive.
  if (target.present != 0) {
    p = SeatPoint{float_cells_to_units(target.x), float_cells_to_units(target.y), teleport_row_height(target.z)};
  } else if (has_controller) {
    p = tick_point(mail_pose);
  } else {
    p = seat_point(w, seat);  // a seat without a controller stands where its vaskel (or position row) is
  }
  auto [in_castle, at_shrine] = seat_castle_shrine_test(w, seat, p.x, p.y, p.z);
  bool latched = false;
  if (fix_on(Fix::VN2_SHRINE_LATCH) && has_vaskel) {
    // The vaskel's latch bit replaces the position test for the shrine, while the castle result
    // stays.
    at_shrine = seat_flag_bit12(w, seat);
    latched = true;
  }
  if (has_vaskel)
    cast_ring_command_word(w, seat, in.alive != 0, in.fire_left_edge != 0, in.fire_right_edge != 0, in.buttons, in.pose);
  if (fix_on(Fix::VN2_TELEPORT_REGEN)) {
    const PendingTeleport& warp = tick_row(w.pending_teleport, seat);
    // Any state but 2 means a teleport is pending, so castle and shrine are tested at its
    // destination. Bit 0 says that the row carries its own height; without it the height of the
    // current test point is used.
    if (warp.state != 2) {
      const SeatPoint at{float_cells_to_units(warp.x), float_cells_to_units(warp.y),
                         (warp.state & 1u) != 0 ? teleport_row_height(warp.z) : p.z};
      const auto [castle_there, shrine_there] = seat_castle_shrine_test(w, seat, at.x, at.y, at.z);
      in_castle = castle_there;
      const DolmenGate gate = tick_row(w.seat_dolmen_gate, seat);
      if (!fix_on(Fix::VN2_WARP_DOLMEN_PHASE) || gate.armed == 0) {
        // With the latch in use, either the shrine at the destination or the flag bit is enough.
        // The bit is read again because the cast step has run since the first read.
        at_shrine = (!latched || shrine_there) ? shrine_there : seat_flag_bit12(w, seat);
      } else {
        at_shrine = gated_shrine_scan(w, gate, at, p) || (latched && seat_flag_bit12(w, seat));
      }
    }
  }
  drain_seat_mail(w, seat, mail_pose.x, mail_pose.y, in_castle);
  if (!has_controller) duel_tether_input(w, seat, p);
  const bool not_grabbed = !(has_vaskel && (w.g.ent[vaskel].flags & kTickWhirlGrab) != 0 && fix_on(Fix::VN2_WW_HUMAN_GRAB));
  bool moved = false;
  if (has_controller) {
    if (has_vaskel && in.controller->pose != nullptr) {
      PendingRespawn& row = tick_row(w.pending_respawn, seat);
      // The row is copied and cleared first, so a respawn target is applied once.
      const PendingRespawn taken = row;
      row = PendingRespawn{};
      if (taken.present != 0) {
        SeatPose& pose = *in.controller->pose;
        pose.x = float_cells_to_units(taken.x);
        pose.y = float_cells_to_units(taken.y);
        pose.z = teleport_row_height(taken.z);
        pose.tgt_speed = 0;
        pose.strafe = 0;
        // The drive loads the pose back from the vaskel first: the vaskel goes along, or the
        // consumed target would be lost.
        set_seat_position(w, seat, SeatPoint{pose.x, pose.y, pose.z});
      }
    }
    in.pose = drive_human_seats(w, in);
    moved = true;
  }
  // A world with caves is one with a ceiling plane.
  if (in.alive != 0 || seat_state(w, seat) != 2) {
    uint8_t& grab = tick_row(w.g.ww_walk_published, seat);
    // A set byte is used up and skips this tick's random step. That step feeds the world's shared
    // random state, so adding, dropping or reordering it changes later draws.
    if (grab != 0) {
      grab = 0;
    } else if (!w.g.t.ceiling.empty()) {
      w.g.rand = w.g.rand * 9377u + 9439u + w.vn2_turn;
    }
  }
  // The pinned lane is the input's own: a seat ticked without a controller (the single-seat tick).
  const bool relink = moved || in.pinned != 0;
  if (relink && fix_on(Fix::VN1_FALL_RELINK_FIRST)) update_seat_tile_link(w, seat, in.pose.x, in.pose.y);
  if (in.alive == 0 && has_vaskel) {
    const uint8_t state = seat_state(w, seat);
    if (state == 1) {
      vn2_seat_death_phase(w, seat, in.pose, not_grabbed);
    } else if (state == 2) {
      place_seat_corpse(w, seat, in.pose.x, in.pose.y);
    }
  }
  // Comes after the death step, so the pose published is the one in the input once driving and
  // dying are done.
  if (relink) adopt_seat_pose(w, seat, PackedPose{in.pose.x, in.pose.y, in.pose.z, in.pose.yaw}, in.context);
  tick_row(w.g.seat_view, seat).dead = seat_life_mirrored(w, seat) < 0 ? 1 : 0;
  if (has_vaskel) apply_seat_mana_income(w, seat, in_castle, at_shrine);
  regen_seat_life(w, seat, in_castle, at_shrine);
}

}  // namespace

void tick_seat(World& world, TickInput& input) {
  World& w = world;
  const uint8_t seat = input.seat;
  SeatEventRow& row = tick_row(w.seat_event, seat);
  // The request belongs to the world, not to a seat: the first seat ticked takes it, and it is
  // dropped if that seat is already being carried.
  const OptByte trigger = w.marker_request;
  w.marker_request = OptByte{};
  if (trigger.present != 0 && (row.present & 1u) == 0) {
    // spare1 is the one field that survives the reset of the row.
    const uint32_t spare = row.spare1;
    row = SeatEventRow{};
    row.present = 1;
    row.kind = 0;
    row.kind_arg = trigger.value;
    // The speed at the start becomes the speed that state 1 coasts down from. The new row is
    // stepped in this same tick.
    row.word = input.pose.act_speed;
    row.x = input.pose.x;
    row.y = input.pose.y;
    row.z = input.pose.z;
    row.yaw = input.pose.yaw;
    row.spare1 = spare;
  }
  if ((row.present & 1u) != 0) {
    carry_step(w, input, row);
    return;
  }
  normal_step(w, input);
}

// Computes the pushed pose on a copy and leaves the request in place, so clearing it or marking it
// done is up to the caller.
TickPose seat_hurl_pose(const World& world, uint8_t seat, TickPose pose) {
  RUV_ASSERT(seat < world.g.player_hurl.size());
  const HurlRequest hurl = read_hurl_request(world.g.player_hurl[seat]);
  if (hurl.pending == 0 || !fix_on(Fix::VN2_HURL_WALK_POSE)) return pose;
  SeatPoint p = tick_point(pose);
  push_seat_pose(world, p, nullptr, hurl.direction, hurl.distance);
  pose.x = p.x;
  pose.y = p.y;
  pose.z = p.z;
  return pose;
}

// Gives the pose moved by the flood row without changing the row, so the mail step and the pose
// walk can both call it. Depending on the fix, the shift comes ready per axis or is worked out
// from heading and step.
TickPose seat_flood_pose(const World& world, uint8_t seat, TickPose pose) {
  RUV_ASSERT(seat < world.g.player_flood_pull.size());
  const SeatFloodRow flood = read_flood_row(world.g.player_flood_pull[seat]);
  if (flood.moved == 0 || !fix_on(Fix::VN2_FLOOD_WALK_POSE)) return pose;
  if (fix_on(Fix::VN2_FLOOD_HUMAN_SEAT)) {
    pose.x = static_cast<uint16_t>(pose.x + static_cast<uint32_t>(flood.x_shift));
    pose.y = static_cast<uint16_t>(pose.y + static_cast<uint32_t>(flood.y_shift));
  } else {
    const size_t h = flood.heading & 0x7FFu;
    pose.x = static_cast<uint16_t>(pose.x + static_cast<uint32_t>((int64_t{flood.step} * SIN_TABLE[h]) >> 16));
    pose.y = static_cast<uint16_t>(pose.y - static_cast<uint32_t>((int64_t{flood.step} * COS_TABLE[h]) >> 16));
  }
  // Clamped rather than wrapped: a z of -32000 pulled down by 1000 stops at -32768 instead of
  // jumping to a large positive height.
  pose.z = static_cast<int16_t>(std::clamp<int64_t>(int64_t{pose.z} - flood.z_pull, -32768, 32767));
  return pose;
}

// Applies the displacements in a fixed order: hurl, flood, then whirl. With a controller pose the
// hurl and whirl change that pose, which the drive continues from; without one the hurl goes to
// the published pose alone. The done marks live in the input, so further calls with the same input
// do not repeat a push.
void walk_seat_poses_vn2(World& world, TickInput& input, uint16_t slot) {
  World& w = world;
  const uint8_t seat = input.seat;
  SeatDrive* const drive = input.controller != nullptr && input.controller->pose != nullptr ? input.controller : nullptr;
  const auto apply = [&](const TickPose& p) {
    adopt_seat_pose(w, seat, PackedPose{p.x, p.y, p.z, p.yaw}, input.context);
  };

  if (fix_on(Fix::VN2_HURL_WALK_REPUBLISH)) {
    auto& bytes = tick_row(w.g.player_hurl, seat);
    const HurlRequest hurl = read_hurl_request(bytes);
    if (hurl.pending == 1) {
      if (drive != nullptr) {
        // Cleared before the push because the controller pose keeps the result; a request left
        // pending would push it again on the next call.
        bytes = {};
        SeatPose& pose = *drive->pose;
        SeatPoint p{pose.x, pose.y, pose.z};
        push_seat_pose(w, p, nullptr, hurl.direction, hurl.distance);
        pose.x = p.x;
        pose.y = p.y;
        pose.z = p.z;
        input.pose = seat_drive_pose(*drive);
        apply(input.pose);
      } else if (input.hurl_pose_done == 0) {
        input.hurl_pose_done = 1;
        apply(seat_hurl_pose(w, seat, input.pose));
      }
    }
  }

  if (fix_on(Fix::VN2_FLOOD_WALK_POSE)) {
    auto& bytes = tick_row(w.g.player_flood_pull, seat);
    SeatFloodRow flood = read_flood_row(bytes);
    if (flood.moved != 0) {
      const bool per_seat = fix_on(Fix::VN2_FLOOD_HUMAN_SEAT);
      bool once = false;
      if (per_seat && flood.moved_again != 0) {
        flood.moved_again = 0;
        once = true;
      } else if (!per_seat && input.flood_pose_done == 0) {
        input.flood_pose_done = 1;
        once = true;
      }
      // Starts from the input pose and does not store the result there, so a second application
      // does not add to the first.
      if (once) apply(seat_flood_pose(w, seat, input.pose));
      // The pose went to the vaskel's record: the drive loads it back and must not move it sideways again.
      if (fix_on(Fix::VN2_FLOOD_RECORD_WRITE) && per_seat && seat_tick_vaskel(w, seat) != 0) flood.spare = 1;
      write_flood_row(bytes, flood);
    }
  }

  const uint16_t vaskel_slot = tick_row(w.vn2_seat_vaskels, seat);
  // Handles the whirl once the given slot is past the seat's vaskel. The row is emptied even if it
  // turns out to be unarmed or of funnel 2.
  if (fix_on(Fix::VN2_WHIRL_ABOVE_SEAT) && drive != nullptr && vaskel_slot < slot) {
    PlayerWhirl& row = tick_row(w.g.player_whirl, seat);
    const PlayerWhirl whirl = row;
    row = PlayerWhirl{};
    if (whirl.armed != 0 && whirl.funnel != 2) {
      SeatPose& pose = *drive->pose;
      // Funnel 1 supplies a finished position. Otherwise the seat is moved by the whirl's speed
      // along its heading, which also becomes the yaw.
      if (whirl.funnel == 1) {
        pose.x = whirl.pose_a.x;
        pose.y = whirl.pose_a.y;
        pose.z = whirl.pose_a.z;
        if ((whirl.crank_flag & 1u) != 0) pose.act_speed = 80;
      } else {
        pose.act_speed = 80;
        pose.yaw = whirl.mid_heading & 0x7FFu;
        const int32_t distance = static_cast<int16_t>(whirl.speed);
        pose.x = static_cast<uint16_t>(pose.x + static_cast<uint32_t>((distance * SIN_TABLE[pose.yaw]) >> 16));
        pose.y = static_cast<uint16_t>(pose.y - static_cast<uint32_t>((distance * COS_TABLE[pose.yaw]) >> 16));
      }
      if (fix_on(Fix::VN2_WHIRL_ROLL_CRANK)) {
        w.whirl_roll_count += whirl.bumps;
        if (drive->controller_row != nullptr) {
          ControllerRow& crow = *drive->controller_row;
          // Capped because the field is one byte: 250 plus 10 stays at 255 and would otherwise
          // wrap to 4.
          crow.crank = static_cast<uint8_t>(std::min(crow.crank + whirl.bumps, 255));
        }
      }
      if (fix_on(Fix::VN2_WHIRL_SEAT_REPUBLISH)) {
        input.pose = seat_drive_pose(*drive);
        apply(input.pose);
      }
    }
  }

  // The opposite order, with the vaskel still ahead of the slot. It republishes the whirl's
  // position but neither clears the row nor touches the controller pose, so the row stays for the
  // later block.
  if (fix_on(Fix::VN2_WHIRL_BELOW_SEAT_REPUBLISH) && vaskel_slot > slot && slot < w.g.ent.size()) {
    const Entity& e = w.g.ent[slot];
    const PlayerWhirl& whirl = tick_row(w.g.player_whirl, seat);
    if (e.class64 == kClassEffect && e.model65 == 22 && whirl.armed != 0 && whirl.funnel == 1) {
      input.pose.x = whirl.pose_a.x;
      input.pose.y = whirl.pose_a.y;
      input.pose.z = whirl.pose_a.z;
      apply(input.pose);
    }
  }
}

// With the fix on, the castle comes from the shared lookup. Otherwise the lowest visible slot with
// the seat's tag is taken, so seats that share a tag get the same castle.
SeatSlot seat_castle_for_cast(const World& world, uint8_t seat) {
  if (fix_on(Fix::VN2_PORT_CASTLE_REGISTER)) return seat_castle_thing(world, seat);
  RUV_ASSERT(seat < world.g.human_tag.size());
  const uint16_t tag = world.g.human_tag[seat];
  for (size_t i = 1; i < world.g.ent.size(); ++i) {
    const Entity& e = world.g.ent[i];
    if (e.class64 == kClassWizard && e.model65 == 2 && e.id24 == tag && (e.flags & kEntHidden) == 0)
      return SeatSlot{true, static_cast<uint16_t>(i)};
  }
  return SeatSlot{};
}

// Picks a point on a circle round the given one, using the low 11 bits of the draw as the heading.
// A full table value of 65536 shifted right by 2 is 16384 units, or 64 cells, and the coordinates
// wrap at the map edge.
void random_teleport_offset(World& world, uint8_t seat, uint16_t entity, const TickPose& point) {
  const uint32_t r = step_thing_rand(world.g, entity);
  const size_t a = r & 0x7FFu;
  const auto x = static_cast<uint16_t>(point.x + static_cast<uint32_t>(SIN_TABLE[a] >> 2));
  const auto y = static_cast<uint16_t>(point.y - static_cast<uint32_t>(COS_TABLE[a] >> 2));
  Entity& e = thing(world.g, entity);
  if (fix_on(Fix::VN2_TELEPORT_RANDOM_AXIS)) {
    e.dest_x = x;
    e.dest_y = y;
    e.site_z = point.z;
  }
  e.f146 = 0;
  PendingTeleport& warp = tick_row(world.pending_teleport, seat);
  // Stored in cells. A 16-bit value over 256 is exact in a float, so converting back loses
  // nothing.
  warp.x = static_cast<float>(x) / 256.0f;
  warp.y = static_cast<float>(y) / 256.0f;
  // State 0 marks the teleport as pending without a height of its own, so normal_step tests the
  // destination at the seat's current height.
  warp.state = 0;
}

}  // namespace ruv::sim
