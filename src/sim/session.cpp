/*
 * Advances a session by one tick in three passes over the human seats. The first filters the
 * inputs and, without a World, flies the seats itself; the second lends poses and float state to
 * world_tick by pointer; the third folds the movement back and serves requests the World left. A
 * seat is described twice, by an integer pose (1/256 cell, 1/2048 turn) and by a float state
 * (cells, radians), and the thrust model decides which one leads. The per-seat lists share one
 * index and must not grow while the World tick holds pointers into them.
 */
#include "sim/session.hpp"

#include <algorithm>
#include <cmath>

#include "platform/result.hpp"
#include "sim/flight_altitude.hpp"
#include "sim/seat_drive.hpp"
#include "sim/engine/cheats.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/session_world.hpp"

namespace ruv::sim {
namespace {

// The signed form of a 16-bit angle word: a when a <= 1024, a - 2048 otherwise.
int32_t signed_word(uint16_t a) { return a <= 1024 ? a : static_cast<int32_t>(a) - 2048; }

// Cells to 1/256-cell units on a map 256 cells wide: 1.5 becomes 384. The clamp stops a product
// that reaches 65536 from turning into 0 in the 16-bit cast.
uint16_t position_from_cells(float v) {
  const float scaled = wrap_float(v, 256.0f) * 256.0f;
  return static_cast<uint16_t>(std::clamp<int64_t>(saturate_i64(scaled), 0, 65535));
}

// x, y, z of the pose from the flight state, as publish_seat_pose writes them.
void write_pose_position(const FlightState& f, SeatPose& p) {
  p.x = position_from_cells(f.x);
  p.y = position_from_cells(f.y);
  p.z = saturate_i16(f.height * 256.0f);
}

// Radians to the 2048-step heading: a quarter turn gives 512. The mask folds a result of exactly
// 2048 back to 0.
uint16_t heading_from_yaw(float yaw) {
  const float wrapped = wrap_float(yaw, kTwoPi);
  return static_cast<uint16_t>(std::clamp<int64_t>(saturate_i64(wrapped * kInvAngleUnit), 0, 65535) & 2047);
}

// The high bytes of y and x are the row and column of a 256 by 256 map: x = 0x0380, y = 0x0210
// reads entry 0x0203. An empty map is flat ground at 0; otherwise the index needs all 65,536
// entries.
uint8_t own_map_sample(const std::vector<uint8_t>& heights, uint16_t x, uint16_t y) {
  if (heights.empty()) return 0;
  return heights[(y & 0xFF00u) | (x >> 8)];
}

// The World's ground under a position in cells, the position wrapped and scaled to units.
float world_ground_cells(const World& w, float x, float y) {
  return static_cast<float>(ground_height_at(w, position_from_cells(x), position_from_cells(y))) / 256.0f;
}

// The ten per-seat lists grow together here. A list added to the tier has to be pushed here and
// tested in check_row_index as well, or its index stops matching the seat.
void append_seat_row(SimSession& s, ThrustModel thrust, AltitudeModel altitude) {
  s.flight_states.push_back(FlightState{});
  s.thrust_models.push_back(thrust);
  s.altitude_models.push_back(altitude);
  s.poses.push_back(SeatPose{});
  s.controller_rows.push_back(ControllerRow{});
  s.flags.push_back(0);
  s.pending_yaws.push_back(0.0f);
  s.yaw_rates.push_back(0.0f);
  s.clearances.push_back(0);
  s.barrel_rolls.push_back(BarrelRoll{});
}

[[noreturn]] void tier_misaligned() {
  invariant_failed("the flight tier's seats stay index-aligned", __FILE__, __LINE__);
}

// Meant for the moment right after the row of `seat` was appended, when each list must hold
// exactly seat + 1 entries.
void check_row_index(const SimSession& s, size_t seat) {
  const size_t want = seat + 1;
  if (s.flight_states.size() != want || s.thrust_models.size() != want || s.altitude_models.size() != want ||
      s.poses.size() != want || s.controller_rows.size() != want || s.flags.size() != want ||
      s.pending_yaws.size() != want || s.yaw_rates.size() != want || s.clearances.size() != want ||
      s.barrel_rolls.size() != want)
    tier_misaligned();
}

// The integer flight's controls from an input.
SeatControls controls_of(const FlightInput& in, bool dying, bool dead) {
  SeatControls c;
  c.stick_x = static_cast<int16_t>(std::clamp<int32_t>(in.stick_x, -127, 127));
  c.stick_y = static_cast<int16_t>(std::clamp<int32_t>(in.stick_y, -127, 127));
  // The move byte, when present, replaces the float axes. Its bits are independent, so 9 means
  // forward and right, and 3 sets forward and backward at once, which the signed thrust cannot do.
  if (in.vn1_move_byte) {
    const uint8_t m = *in.vn1_move_byte;
    c.forward = (m & 1) != 0;
    c.backward = (m & 2) != 0;
    c.left = (m & 4) != 0;
    c.right = (m & 8) != 0;
  } else {
    c.forward = in.thrust > 0.0f;
    c.backward = in.thrust < 0.0f;
    c.left = in.strafe < 0.0f;
    c.right = in.strafe > 0.0f;
  }
  // A commanded speed takes the place of the thrust keys; session_step passes it to
  // sync_seat_controller_row, which stores it as the pose's target speed.
  if (in.vn2_cmd_speed) c.forward = c.backward = false;
  c.vn2_park = in.vn2_park;
  c.dying = dying;
  c.dead = dead;
  c.full_stop = in.full_stop;
  return c;
}

FlightKeys keys_of(const SeatControls& c) {
  FlightKeys k;
  k.stick_x = c.stick_x;
  k.stick_y = c.stick_y;
  k.thrust = c.forward;
  k.decel = c.backward;
  k.strafe_left = c.left;
  k.strafe_right = c.right;
  return k;
}

// What the step keeps for each seat between its phases.
struct StepRecord {
  FlightInput input;      // prepared
  FlightInput raw;        // as given (ghost flight)
  SeatPose pose_before;   // before the seat's flight
  bool dying = false;
  bool dead = false;
  bool vn2 = false;
  bool has_world = false;
  bool ghost = false;
};

// clear_input wipes the whole input, so the three fields that must survive are saved first.
// Respawn has to survive because session_step reads it again at the end of the tick for a dead
// seat.
void clear_keep_respawn_sticks(FlightInput& in) {
  const bool respawn = in.respawn;
  const int16_t sx = in.stick_x;
  const int16_t sy = in.stick_y;
  clear_input(in);
  in.respawn = respawn;
  in.stick_x = sx;
  in.stick_y = sy;
}

}  // namespace

SimSession session_default() {
  SimSession s;
  append_seat_row(s, ThrustModel::classic, AltitudeModel::classic);
  return s;
}

// The World is moved in before the first publish, because the clearance computed there samples its
// ground. Seat 0 goes from float state to pose; later seats go the other way, taking their
// position from the World and loading it into the float state. They copy seat 0's control models.
SimSession session_new(World world) {
  SimSession s = session_default();
  s.world.emplace(std::move(world));
  publish_seat_pose(s, 0);
  const uint8_t k = static_cast<uint8_t>(seat_count(*s.world));
  for (uint8_t seat = 1; seat < k; ++seat) {
    append_seat_row(s, s.thrust_models[0], s.altitude_models[0]);
    check_row_index(s, seat);
    const FlightPos at = seat_world_position(*s.world, seat);
    SeatPose pose;
    pose.x = at.x;
    pose.y = at.y;
    pose.z = at.z;
    s.poses[seat] = pose;
    load_seat_pose(s, seat);
  }
  return s;
}

SimSession session_free_flight(std::vector<uint8_t> heights) {
  RUV_ASSERT(heights.empty() || heights.size() == 65536);
  SimSession s = session_default();
  // The map has to be in place before the publish below, which measures the seat's clearance over
  // it.
  s.terrain_heights = std::move(heights);
  publish_seat_pose(s, 0);
  return s;
}

uint8_t session_seat_count(const SimSession& s) { return static_cast<uint8_t>(s.flight_states.size()); }

std::vector<FlightState> session_flight_states(const SimSession& s) {
  const uint8_t n = session_seat_count(s);
  return {s.flight_states.begin(), s.flight_states.begin() + n};
}

float session_terrain_height(const SimSession& s, float x, float y) {
  if (s.world) return world_ground_cells(*s.world, x, y);
  // Map bytes count eighths of a cell, so 40 is a height of 5 cells.
  return static_cast<float>(own_map_entry(s.terrain_heights, x, y)) / 8.0f;
}

uint8_t session_autofire(const SimSession& s, uint8_t seat, uint8_t hand) {
  if (!s.world) return kAutofireNone;
  return autofire_seat(*s.world, seat, hand);
}

// Float state to pose. The pose is rebuilt from defaults, so speeds, strafe, pitch and roll are
// lost; a caller that needs them must write them afterwards, as set_seat_thrust_model does.
void publish_seat_pose(SimSession& s, uint8_t seat) {
  const FlightState& f = s.flight_states[seat];
  SeatPose& p = s.poses[seat];
  p = SeatPose{};
  write_pose_position(f, p);
  p.yaw = heading_from_yaw(f.yaw);
  update_seat_clearance(s, seat);
}

// Pose to float state, the reverse of publish_seat_pose, with the seat at rest. The pitch sign
// flips between the two forms: an aim_pitch of 2038 is -10 as a signed word and loads as +10 angle
// units.
void load_seat_pose(SimSession& s, uint8_t seat) {
  const SeatPose& p = s.poses[seat];
  FlightState& f = s.flight_states[seat];
  f.x = static_cast<float>(p.x) / 256.0f;
  f.height = static_cast<float>(p.z) / 256.0f;
  f.y = static_cast<float>(p.y) / 256.0f;
  f.vx = f.vz = f.vy = 0.0f;
  f.yaw = static_cast<float>(p.yaw) * kAngleUnit;
  f.pitch = -static_cast<float>(signed_word(p.aim_pitch)) * kAngleUnit;
  f.roll = static_cast<float>(p.roll_f) * kAngleUnit;
  update_seat_clearance(s, seat);
}

// Derives the float state from the move q to the current pose. Position is copied, but yaw is
// advanced by the shortest turn, so whole turns already accumulated in f.yaw are kept: from 2040
// to 8 adds 16 units, not -2032.
void flight_state_from_pose_step(SimSession& s, uint8_t seat, const SeatPose& q) {
  const SeatPose& p = s.poses[seat];
  FlightState& f = s.flight_states[seat];
  f.yaw = f.yaw + static_cast<float>(signed_word(static_cast<uint16_t>((p.yaw - q.yaw) & 2047))) * kAngleUnit;
  f.x = static_cast<float>(p.x) / 256.0f;
  f.y = static_cast<float>(p.y) / 256.0f;
  f.height = static_cast<float>(p.z) / 256.0f;
  // Units per tick to cells per second at 24 ticks a second. Narrowing to 16 signed bits keeps a
  // step over the map edge small: from 65530 to 10 is 16 units, hence 1.5 cells per second.
  auto rate = [](int32_t d) { return static_cast<float>(static_cast<int16_t>(static_cast<uint16_t>(d))) / 256.0f * 24.0f; };
  f.vx = rate(p.x - q.x);
  f.vy = rate(p.y - q.y);
  f.vz = rate(p.z - q.z);
  f.pitch = -static_cast<float>(signed_word(p.aim_pitch)) * kAngleUnit;
  f.roll = static_cast<float>(p.roll_f) * kAngleUnit;
}

// Sets the desired clearance to the present height above ground, limited to the range of the
// flight in use. Height 3 over ground 1 gives 512 units; a seat below the ground gets the lower
// limit. Reads the float state, so that must be current before the call.
void update_seat_clearance(SimSession& s, uint8_t seat) {
  const FlightState& f = s.flight_states[seat];
  float g;
  int32_t lo = 128;
  int32_t hi = 1024;
  if (s.world) {
    g = world_ground_cells(*s.world, f.x, f.y);
    // A non-zero verb selects second-game flight, with a floor of one cell instead of half a cell
    // and a higher limit under a ceiling. sync_seat_controller_row writes the same limits into the
    // controller row.
    if (world_flight_verb(*s.world) != 0) {
      lo = 256;
      hi = world_has_ceiling(*s.world) ? 3072 : 1024;
    }
  } else {
    g = static_cast<float>(own_map_entry(s.terrain_heights, f.x, f.y)) / 8.0f;
  }
  const int32_t c = saturate_i32((f.height - g) * 256.0f);
  s.clearances[seat] = static_cast<uint16_t>(std::clamp(c, lo, hi));
}

// Switches the model while carrying the motion over. Towards enhanced, the pose's forward and
// sideways speeds are rotated by the yaw into a velocity: at yaw 0 an act_speed of 64 becomes vy =
// -6 cells per second. Towards classic, the velocity is projected back on the same two axes.
// Asking for the current model changes nothing.
void set_seat_thrust_model(SimSession& s, uint8_t seat, ThrustModel model) {
  if (s.thrust_models[seat] == model) return;
  FlightState& f = s.flight_states[seat];
  const float sn = flight_sin(f.yaw);
  const float cs = flight_cos(f.yaw);
  if (model == ThrustModel::enhanced) {
    const SeatPose& p = s.poses[seat];
    const float fw = static_cast<float>(p.act_speed) * 24.0f / 256.0f;
    const float rt = static_cast<float>(p.strafe) * 24.0f / 256.0f;
    f.vx = rt * cs + fw * sn;
    f.vy = rt * sn - fw * cs;
    f.vz = 0.0f;
  } else {
    // Publishing comes first because it resets the whole pose; the speeds and pitch written below
    // would otherwise be erased. The limit of 80 units per tick applies to forward and sideways
    // speed separately.
    publish_seat_pose(s, seat);
    SeatPose& p = s.poses[seat];
    const float fw = std::clamp((f.vx * sn - f.vy * cs) * kTickSeconds * 256.0f, -80.0f, 80.0f);
    const float rt = std::clamp((f.vy * sn + f.vx * cs) * kTickSeconds * 256.0f, -80.0f, 80.0f);
    p.act_speed = p.tgt_speed = saturate_i16(fw);
    p.strafe = saturate_i16(rt);
    p.pitch_f = saturate_i16(std::clamp(f.pitch / -kAngleUnit, -254.0f, 254.0f));
    // The same angle in the unsigned 2048-step form: a pitch_f of -10 is stored as 2038.
    p.aim_pitch = static_cast<uint16_t>(p.pitch_f) & 2047u;
  }
  // A turn left over from the old model must not be carried out under the new one.
  s.yaw_rates[seat] = 0.0f;
  s.pending_yaws[seat] = 0.0f;
  if (s.world) clear_model_switch_latch(*s.world, seat);
  s.thrust_models[seat] = model;
}

void set_seat_altitude_model(SimSession& s, uint8_t seat, AltitudeModel model) {
  if (s.altitude_models[seat] == model) return;
  s.altitude_models[seat] = model;
  // The enhanced law steers towards the stored clearance, so it is measured afresh here; an old
  // value would move the seat away from its present height.
  if (model == AltitudeModel::enhanced) update_seat_clearance(s, seat);
}

// Prepares the controller row and pose for second-game flight. The pending spin is consumed and
// added to the heading modulo 2048. Without has_speed the target speed keeps its earlier value.
void sync_seat_controller_row(SimSession& s, uint8_t seat, bool has_speed, int16_t speed) {
  SeatPose& p = s.poses[seat];
  if (s.world) {
    World& w = *s.world;
    ControllerRow& row = s.controller_rows[seat];
    const bool cave = world_has_ceiling(w);
    row.descent = cave ? -8 : -16;
    row.band = cave ? 3072 : 1024;
    row.clearance = 256;
    const uint16_t turn = take_seat_spin(w, seat);
    if (turn != 0) p.yaw = static_cast<uint16_t>((p.yaw + turn) & 2047);
  }
  if (has_speed) p.tgt_speed = speed;
}

void session_step_single(SimSession& s, const FlightInput& input) { session_step(s, std::span<const FlightInput>(&input, 1)); }

void session_step(SimSession& s, std::span<const FlightInput> inputs) {
  const uint8_t n = session_seat_count(s);
  if (inputs.size() != n) invariant_failed("one FlightInput per human seat", __FILE__, __LINE__);
  ++s.tick;
  World* w = s.world ? &*s.world : nullptr;
  const bool vn2_flight = w != nullptr && world_flight_verb(*w) != 0;

  std::vector<StepRecord> rec(n);
  for (uint8_t c = 0; c < n; ++c) {
    StepRecord& r = rec[c];
    r.input = inputs[c];
    r.raw = inputs[c];
    r.has_world = w != nullptr;
    r.vn2 = vn2_flight;
    FlightInput& in = r.input;
    FlightState& f = s.flight_states[c];
    SeatPose& pose = s.poses[c];
    const uint8_t state = w != nullptr ? seat_state(*w, c) : 0;
    r.dying = state == 1;
    r.dead = state == 2;
    // The prepared input of a ghost is emptied so that the World sees no controls from it; r.raw
    // still holds the player's input for ghost_flight_step.
    if (w != nullptr && seat_ghost(*w, c)) {
      clear_input(in);
      r.ghost = true;
    }
    // State 1 is dying and 2 is dead. Both lose their controls except respawn and the sticks, and
    // a dead seat that is not a ghost also loses its remaining motion.
    if (state == 1 || state == 2) clear_keep_respawn_sticks(in);
    if (state == 2 && !r.ghost) {
      f.vx = f.vz = f.vy = 0.0f;
      s.pending_yaws[c] = 0.0f;
      s.yaw_rates[c] = 0.0f;
    }
    // Being held comes after the respawn exception above and so clears that request too.
    if (w != nullptr && seat_hold_pose(*w, c).held) clear_input(in);
    BarrelRoll& roll = s.barrel_rolls[c];
    // A roll starts only from stage 0 in second-game flight. The starting tick keeps its steering;
    // on later ticks, while the stage is non-zero, yaw and sideways stick are dropped.
    if (in.barrel_roll && vn2_flight && roll.stage == 0) {
      roll.stage = 1;
    } else if (roll.stage != 0) {
      in.yaw_delta = 0.0f;
      in.stick_x = 0;
    }
    if (w != nullptr) {
      float m = in.thrust;
      if (in.vn1_move_byte) {
        const uint8_t b = *in.vn1_move_byte;
        // Forward wins when both bits are set, so a byte of 3 gives 1.0.
        m = (b & 1) != 0 ? 1.0f : ((b & 2) != 0 ? -1.0f : 0.0f);
      }
      if (!seat_boost_lock(*w, c)) {
        if (m < 0.0f) set_thrust_key(*w, c, false);
        if (m > 0.0f) set_thrust_key(*w, c, true);
      }
      if (s.thrust_models[c] == ThrustModel::enhanced) seat_roll_input(*w, c, m);
    }
    // Done before pose_before is taken, so the stopped speeds are what the World receives and what
    // the third pass compares against.
    if (in.full_stop) {
      pose.act_speed = pose.tgt_speed = 0;
      f.vx = f.vz = f.vy = 0.0f;
      if (w != nullptr) clear_seat_roll(*w, c);
      s.flags[c] = 0;
      s.yaw_rates[c] = 0.0f;
      s.pending_yaws[c] = 0.0f;
    }
    // Taken before sync_seat_controller_row. For an enhanced seat this is the baseline of the
    // third pass, so a spin added to the pose there also reaches the float yaw.
    r.pose_before = pose;
    // With a World the flight itself happens inside world_tick and only the second-game row is
    // prepared here. Without one, the branches below move the seat at once.
    if (w != nullptr) {
      if (vn2_flight) sync_seat_controller_row(s, c, in.vn2_cmd_speed.has_value(), in.vn2_cmd_speed.value_or(0));
    } else if (s.thrust_models[c] == ThrustModel::enhanced) {
      // This step works on the float state alone and is not given the pose. set_seat_thrust_model
      // publishes the pose when the seat returns to classic.
      free_flight_float_step(f, s.pending_yaws[c], s.yaw_rates[c], s.clearances[c], in, s.altitude_models[c],
                             s.terrain_heights, s.weightless);
    } else {
      const auto& map = s.terrain_heights;
      // A map byte is an eighth of a cell, or 32 position units; the largest, 255, gives 8160 and
      // fits the 16-bit result.
      auto ground = [&map](uint16_t x, uint16_t y) { return static_cast<int16_t>(own_map_sample(map, x, y) * 32); };
      // There is no World to collide with, so the candidate position is accepted unchanged.
      auto accept_any_move = [](FlightPos, FlightPos cand) -> std::optional<FlightPos> { return cand; };
      classic_flight_step(pose, keys_of(controls_of(in, false, false)), false, 0.0f, std::nullopt, std::nullopt,
                          ground, accept_any_move, nullptr);
      // The clearance law replaces the height after the classic step has moved the seat, so it
      // samples the ground at the new position. The float state is derived after that and includes
      // the corrected z.
      if (s.altitude_models[c] == AltitudeModel::enhanced) {
        auto peak = [&map] { return height_map_peak(map); };
        const auto out = apply_clearance_law(clearance_law_free_classic(), own_map_sample(map, pose.x, pose.y) * 32,
                                             pose.z, s.clearances[c], in.lift, s.weightless, peak);
        pose.z = static_cast<int16_t>(out.z);
        s.clearances[c] = out.clearance;
      }
      flight_state_from_pose_step(s, c, r.pose_before);
    }
    if (r.ghost) {
      const World& world = *w;
      ghost_flight_step(f, s.pending_yaws[c], s.yaw_rates[c], r.raw, s.altitude_models[c],
                        [&world](float x, float y) { return world_ground_cells(world, x, y); });
    }
  }

  std::vector<SeatPose> before_tick;
  // Sized once, before addresses are taken: the entries point into this vector, and growing it
  // later would leave those pointers dangling.
  std::vector<FlightController> controllers(n);
  std::vector<uint8_t> had_controller(n, 0);
  if (w != nullptr) {
    // The poses as handed over. world_tick moves s.poses in place, and seats without a controller
    // measure their movement against this copy.
    before_tick = s.poses;
    std::vector<SeatTickEntry> entries(n);
    for (uint8_t c = 0; c < n; ++c) {
      const StepRecord& r = rec[c];
      SeatTickEntry& e = entries[c];
      e.seat = c;
      const float boost = seat_boost_value(*w, c);
      e.drive.boost_flag = boost != 0.0f;
      e.drive.boost_value = boost;
      e.drive.pose = &s.poses[c];
      e.drive.controller_row = vn2_flight ? &s.controller_rows[c] : nullptr;
      e.drive.flag_cell = &s.flags[c];
      // Only an enhanced seat that is not a ghost lends its float state to the World. The
      // published_ values record the pose before the tick, against which the World's displacement
      // is measured afterwards.
      if (s.thrust_models[c] == ThrustModel::enhanced && !r.ghost) {
        FlightController& fc = controllers[c];
        fc.boost_flag = e.drive.boost_flag ? 1 : 0;
        fc.boost_value = boost;
        fc.state = &s.flight_states[c];
        fc.pending_yaw = &s.pending_yaws[c];
        fc.yaw_rate = &s.yaw_rates[c];
        fc.input = r.input;
        fc.published_tgt_speed = r.pose_before.tgt_speed;
        fc.published_act_speed = r.pose_before.act_speed;
        fc.published_x = r.pose_before.x;
        fc.published_y = r.pose_before.y;
        fc.published_z = r.pose_before.z;
        fc.published_yaw = r.pose_before.yaw;
        fc.terrain_flag = s.altitude_models[c] == AltitudeModel::classic ? 1 : 0;
        e.drive.controller = &fc;
        had_controller[c] = 1;
      }
      e.drive.controls = controls_of(r.input, r.dying, r.dead);
      const FlightInput& in = r.input;
      // A positional list: it must follow the member order of SeatCommands, where swapping two
      // neighbouring flags would still compile. The empty last element leaves the command word's
      // tag at 0.
      e.commands = SeatCommands{in.fire_left, in.fire_right, in.equip_left, in.equip_right, in.vn2_select,
                                in.spell_ring, in.respawn, in.demolish, in.suicide, in.cheat, {}};
    }
    world_tick(*w, entries);
  }

  for (uint8_t c = 0; c < n; ++c) {
    const StepRecord& r = rec[c];
    FlightState& f = s.flight_states[c];
    SeatPose& pose = s.poses[c];
    const bool enhanced = s.thrust_models[c] == ThrustModel::enhanced;
    // Ghosts are left out because ghost_flight_step has already moved their float state; deriving
    // it from the pose would overwrite that.
    if (w != nullptr && !r.ghost) {
      // The height is settled before the fold-back below, which reads pose.z. Dying and dead seats
      // keep the height the World gave them.
      if (s.altitude_models[c] == AltitudeModel::enhanced && !r.dying && !r.dead) {
        const int32_t g = ground_height_at(*w, pose.x, pose.y);
        auto peak = [w] { return world_height_peak(*w); };
        if (vn2_flight) {
          const ControllerRow& row = s.controller_rows[c];
          // While slow is non-zero, both z and the stored clearance stay as they are.
          if (row.slow == 0) {
            const ClearanceLaw law = clearance_law_second_game(row);
            auto out = apply_clearance_law(law, g, pose.z, s.clearances[c], r.input.lift, s.weightless, peak);
            int32_t z = out.z;
            if (world_has_ceiling(*w)) z = apply_cave_ceiling(z, world_ceiling_at(*w, pose.x, pose.y), g, law.min_clearance);
            pose.z = static_cast<int16_t>(std::max(z, -32768));
            s.clearances[c] = out.clearance;
          }
        } else {
          auto out = apply_clearance_law(clearance_law_first_game(), g, pose.z, s.clearances[c], r.input.lift,
                                         s.weightless, peak);
          pose.z = static_cast<int16_t>(out.z);
          s.clearances[c] = out.clearance;
        }
      }
      // Adds the World's displacement to the float state instead of copying the pose, which keeps
      // fractions finer than 1/256 cell. The baseline is read from fc, which the tick could update
      // through its pointer. d16 handles the map edge: from 65530 to 10 is 0.0625 cells.
      if (had_controller[c]) {
        const FlightController& fc = controllers[c];
        auto d16 = [](int32_t d) { return static_cast<float>(static_cast<int16_t>(static_cast<uint16_t>(d))) / 256.0f; };
        f.x = wrap_float(f.x + d16(pose.x - fc.published_x), 256.0f);
        f.y = wrap_float(f.y + d16(pose.y - fc.published_y), 256.0f);
        f.height = f.height + static_cast<float>(pose.z - fc.published_z) / 256.0f;
        f.yaw = f.yaw + static_cast<float>(signed_angle(static_cast<uint32_t>(pose.yaw - fc.published_yaw))) * kAngleUnit;
        // When the World has brought a non-zero target speed to zero, the float velocity must go
        // too, or the seat would glide on.
        if (pose.tgt_speed == 0 && fc.published_tgt_speed != 0) f.vx = f.vy = 0.0f;
      } else {
        flight_state_from_pose_step(s, c, before_tick[c]);
      }
    }
    // Runs after the fold-back, because flight_state_from_pose_step rewrites f.roll and would undo
    // the angle set here.
    BarrelRoll& roll = s.barrel_rolls[c];
    if (roll.stage != 0) {
      const int16_t bank = enhanced ? saturate_i16(f.roll / kAngleUnit) : pose.roll_f;
      const BarrelRollStep out = step_barrel_roll(roll, bank, r.input.raw_dx);
      if (out.event && w != nullptr) broll_bucket_walk(*w);
      if (out.angle) f.roll = static_cast<float>(*out.angle) * kAngleUnit;
    }
    if (w != nullptr) {
      // The request is taken before the model is tested, so an enhanced seat discards it and it
      // cannot act on a later tick.
      if (const auto speed = take_speed_request(*w, c); speed && !enhanced) pose.tgt_speed = pose.act_speed = *speed;
      // Both models land at rest with a clearance of one cell. An enhanced seat gets a fresh pose,
      // while a classic one keeps its heading and act_speed and loses only target speed and
      // strafe.
      if (const auto t = take_teleport_request(*w, c)) {
        f.x = t->x;
        f.y = t->y;
        f.height = t->height;
        f.vx = f.vz = f.vy = 0.0f;
        if (enhanced) {
          pose = SeatPose{};
          write_pose_position(f, pose);
          pose.yaw = heading_from_yaw(f.yaw);
        } else {
          write_pose_position(f, pose);
          pose.tgt_speed = 0;
          pose.strafe = 0;
        }
        s.clearances[c] = 256;
        s.yaw_rates[c] = 0.0f;
        s.pending_yaws[c] = 0.0f;
      }
      clear_tick_marker(*w, c);
      const PositionRequest pr = take_position_request(*w, c);
      // Kind 2 means nothing is pending and kind 1 also sets the height. Coming after the
      // teleport, this position wins when both are present, and the clearance is measured again at
      // the new spot.
      if (pr.kind != 2) {
        f.x = pr.x;
        f.y = pr.y;
        if (pr.kind == 1) f.height = pr.height;
        write_pose_position(f, pose);
        update_seat_clearance(s, c);
      }
      if (take_stop_request(*w, c)) {
        pose.tgt_speed = 0;
        if (enhanced) f.vx = f.vy = 0.0f;
      }
      // Placed after the other requests so that the held position overrides them. Pitch and roll
      // fade out rather than snap level: two ticks leave 0.5625 of the pitch.
      if (enhanced) {
        const HoldPose hold = seat_hold_pose(*w, c);
        if (hold.held) {
          f.x = static_cast<float>(hold.x) / 256.0f;
          f.y = static_cast<float>(hold.y) / 256.0f;
          f.height = static_cast<float>(hold.z) / 256.0f;
          f.yaw = static_cast<float>(hold.yaw & 2047) * kAngleUnit;
          f.vx = f.vz = f.vy = 0.0f;
          f.pitch = f.pitch * 0.75f;
          f.roll = f.roll * 0.875f;
          write_pose_position(f, pose);
          const float turns = std::fmod(f.yaw, kTwoPi) / kTwoPi * 2048.0f;
          pose.yaw = static_cast<uint16_t>(std::clamp<int64_t>(saturate_i64(turns), 0, 65535) & 2047);
          pose.act_speed = pose.tgt_speed = 0;
        }
      }
      // A banished dead seat that asks to respawn becomes a ghost, raised one cell and at rest.
      // Its ghost flight begins on the next tick, when the first pass sees the flag.
      if (r.input.respawn && !r.ghost && seat_banished(*w, c) && !seat_ghost(*w, c) && seat_state(*w, c) == 2) {
        set_seat_ghost(*w, c, true);
        f.height = f.height + 1.0f;
        f.vx = f.vz = f.vy = 0.0f;
        f.pitch = 0.0f;
        f.roll = 0.0f;
        s.yaw_rates[c] = 0.0f;
      }
    }
  }
}

}  // namespace ruv::sim
