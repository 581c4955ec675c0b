/*
 * Gives the session narrow access to the World's per-seat rows and runs the World's tick on the
 * seats' drives. The take functions deliver a request once and reset its row, so the session must
 * act on the result. world_tick turns the drives into inputs, runs the core, loads the resulting
 * position back into the poses and then refreshes the records that depend on them.
 */
#include "sim/session_world.hpp"

#include <algorithm>

#include "sim/engine/arith.hpp"
#include "sim/engine/fixes.hpp"
#include "sim/engine/mirror.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/terrain.hpp"

namespace ruv::sim {

int32_t world_ceiling_at(const World& w, uint16_t x, uint16_t y) { return terrain_height_at(w.g.t.ceiling, x, y); }

// Scans the whole height map, and gives 0 for an empty one. The session wraps the call in a
// lambda, so the scan costs nothing unless the clearance law asks for it.
uint8_t world_height_peak(const World& w) {
  const auto& h = w.g.t.height;
  return h.empty() ? 0 : *std::max_element(h.begin(), h.end());
}

bool seat_ghost(const World& w, size_t seat) { return w.player[seat].banish_parked != 0; }
void set_seat_ghost(World& w, size_t seat, bool on) { w.player[seat].banish_parked = on ? 1 : 0; }
bool seat_banished(const World& w, size_t seat) { return w.player[seat].banished != 0; }
float seat_boost_value(const World& w, size_t seat) { return w.player[seat].accel_rate; }
bool seat_boost_lock(const World& w, size_t seat) { return w.player[seat].accel_mag != 0; }

// The position of the seat's thing when it has one, otherwise the stored fallback point.
FlightPos seat_world_position(const World& w, size_t seat) {
  if (const auto v = seat_vaskel_thing(w, static_cast<uint8_t>(seat))) {
    const Entity& e = thing(w.g, *v);
    return {e.x, e.y, e.z};
  }
  const SeatPoint& p = w.seat_fallback[seat];
  return {p.x, p.y, p.z};
}

uint16_t take_seat_spin(World& w, size_t seat) {
  const uint16_t turn = w.g.player_spin[seat];
  w.g.player_spin[seat] = 0;
  return turn;
}

void set_thrust_key(World& w, size_t seat, bool forward) {
  if (forward) {
    w.accel_veto[seat].second = 1;
  } else {
    w.accel_veto[seat].first = 1;
  }
}

// Tag 0 means no request. The speed is kept as a raw word, and the cast restores its sign.
std::optional<int16_t> take_speed_request(World& w, size_t seat) {
  OptPair16& row = w.speed_request[seat];
  if (row.tag == 0) return std::nullopt;
  const int16_t speed = static_cast<int16_t>(row.a);
  row = OptPair16{};
  return speed;
}

std::optional<TeleportRequest> take_teleport_request(World& w, size_t seat) {
  PendingRespawn& row = w.pending_respawn[seat];
  if (row.present == 0) return std::nullopt;
  const TeleportRequest t{row.x, row.y, row.z};
  row = PendingRespawn{};
  return t;
}

void clear_tick_marker(World& w, size_t seat) { w.seat_step_results[seat].set = 0; }

// The row's state is returned as the kind, and 2 marks it as empty. The coordinates are copied
// even then, so a caller must check the kind before using them.
PositionRequest take_position_request(World& w, size_t seat) {
  PendingTeleport& row = w.pending_teleport[seat];
  const PositionRequest r{row.x, row.y, row.z, row.state};
  row.state = 2;
  return r;
}

bool take_stop_request(World& w, size_t seat) {
  const bool set = w.stop_request[seat] != 0;
  w.stop_request[seat] = 0;
  return set;
}

// Only bit 0 of present counts. The row is read without being cleared, so the hold lasts for as
// long as the World keeps that bit set.
HoldPose seat_hold_pose(const World& w, size_t seat) {
  const SeatEventRow& row = w.seat_event[seat];
  return HoldPose{(row.present & 1u) != 0, row.x, row.y, row.z, row.yaw};
}

void clear_model_switch_latch(World& w, size_t seat) { w.vn1_v14[seat] = 0; }

namespace {

// The turn still to be made, in heading steps; 0 for a seat without a float controller.
int16_t yaw_offset_of(const SeatDrive& d) {
  if (d.controller == nullptr || d.controller->pending_yaw == nullptr) return 0;
  return yaw_to_heading(*d.controller->pending_yaw);
}

bool has_flight_model(const SeatDrive& d) { return d.controller != nullptr && d.controller->pending_yaw != nullptr; }

}  // namespace

// The World is shown the heading including the pending turn: yaw 10 with an offset of -16 becomes
// 2042. The inputs keep pointers to the drives, so the entries must outlive them and stay in
// place.
std::vector<TickInput> build_tick_inputs(std::span<SeatTickEntry> entries) {
  std::vector<TickInput> inputs(entries.size());
  for (size_t k = 0; k < entries.size(); ++k) {
    SeatTickEntry& e = entries[k];
    TickInput& in = inputs[k];
    const SeatPose& p = *e.drive.pose;
    uint16_t yaw = p.yaw;
    if (has_flight_model(e.drive)) yaw = static_cast<uint16_t>((p.yaw + static_cast<uint16_t>(yaw_offset_of(e.drive))) & 0x7FFu);
    in.pose = TickPose{p.x, p.y, p.z, yaw, p.aim_pitch, p.act_speed};
    in.controller = &e.drive;
    in.seat = e.seat;
    in.context.seat = e.seat;
    in.buttons = e.commands;
  }
  return inputs;
}

void world_tick(World& w, std::span<SeatTickEntry> entries, const TickObserver* observer) {
  {
    std::vector<TickInput> inputs = build_tick_inputs(entries);
    world_tick_core(w, inputs, observer);
  }
  for (SeatTickEntry& e : entries) {
    const uint8_t s = e.seat;
    SeatDrive& c = e.drive;
    SeatPose& pose = *c.pose;
    // Read after the core has run, so it reflects the pending yaw as the tick left it.
    const int16_t offset = yaw_offset_of(c);
    if (fix_on(Fix::HUMAN_POSE_LOAD_BACK)) {
      const bool flood_fixes = fix_on(Fix::VN2_FLOOD_RECORD_WRITE) && fix_on(Fix::VN2_FLOOD_HUMAN_SEAT) &&
                               fix_on(Fix::VN2_FLOOD_WALK_POSE);
      const auto v = seat_vaskel_thing(w, s);
      // A seat without a controller row takes its thing's position here; one with a row does so
      // only in the second game with all three flood fixes on.
      if (v && (c.controller_row == nullptr || (is_vn2(w.game) && flood_fixes))) {
        const Entity& e2 = thing(w.g, *v);
        pose.x = e2.x;
        pose.y = e2.y;
        pose.z = e2.z;
        adopt_seat_heading(w, s, pose.yaw, pose.aim_pitch, offset);
      }
    }
    // Computed after the load-back, which may have changed pose.yaw. The record and the cast row
    // below both receive this heading, pending turn included.
    uint16_t yaw = pose.yaw;
    if (has_flight_model(c)) yaw = static_cast<uint16_t>((pose.yaw + static_cast<uint16_t>(offset)) & 0x7FFu);
    if (!is_vn2(w.game) && fix_on(Fix::VN1_CAST_AIM_ON_RECORD)) {
      if (const auto v = seat_vaskel_thing(w, s)) {
        Entity& e2 = thing(w.g, *v);
        e2.f30 = yaw;
        e2.f32 = pose.aim_pitch;
      }
    }
    RUV_ASSERT(s < w.vn1_cast_pose.size());
    CastPose& row = w.vn1_cast_pose[s];
    row = CastPose{pose.x, pose.y, pose.z, yaw, pose.aim_pitch, static_cast<uint16_t>(pose.act_speed)};
    if (c.controller_row == nullptr && fix_on(Fix::VN1_ABOVE_VASKEL_SPEED_CAST_POSE)) {
      RUV_ASSERT(s < w.speed_request.size());
      // A waiting speed request replaces the pose's speed in the cast row. It is only read here,
      // so the session can still take it after the tick.
      if (w.speed_request[s].tag == 1) row.word = w.speed_request[s].a;
    }
    sync_human_record(w, s);
  }
}

}  // namespace ruv::sim
