/*
 * Moves a seat's flight pose forward by one tick. Keys and stick change speed, strafe, roll and
 * pitch; an altitude rule turns pitch, speed and height above ground into a climb or drop; the
 * summed candidate position then goes to a callback that may refuse it, and the pose takes a new
 * position from what comes back. classic_flight_step works from the pose alone, while
 * classic_flight_controls also consumes the pushes, slowdowns and counters held in a
 * ControllerRow. Either can hand the forward move to a driver, which receives the altitude rule as
 * a callback. The barrel roll at the end is a separate state machine.
 */
#include "sim/flight.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/diag.hpp"
#include "sim/engine/arith.hpp"
#include "sim/engine/fixes.hpp"
#include "sim/engine/sim_vars.hpp"
#include "sim/vn1/mobs.hpp"
#include "sim/wrap.hpp"

namespace ruv::sim {
namespace {

// Angles run 2048 to a turn; the mask lets callers pass unwrapped sums or negative angles.
int32_t tsin(uint32_t a) { return SIN_TABLE[a & 2047]; }
int32_t tcos(uint32_t a) { return COS_TABLE[a & 2047]; }

// (a * b) >> 16 on 32 bits: the product wraps like the original's, the shift is arithmetic.
int32_t mul_shr16(int32_t a, int32_t b) { return wrapping_mul(a, b) >> 16; }

// The sum is made unsigned so that leaving the map's edge wraps: 65530 + 10 gives 4.
uint16_t add16(uint16_t a, int32_t d) { return static_cast<uint16_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(d)); }
int16_t add16s(int16_t a, int32_t d) {
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(d)));
}

// Moves a position along heading `h` by `d`: x += (sin h * d) >> 16, y -= (cos h * d) >> 16.
void move_along(FlightPos& p, uint32_t h, int32_t d) {
  p.x = add16(p.x, mul_shr16(tsin(h), d));
  // Heading 0 points to smaller y. The shift rounds down, so negating before it instead of after
  // would change inexact results by one.
  p.y = add16(p.y, -mul_shr16(tcos(h), d));
}

// Horizontal distance and drop of a move of length v at pitch e.
struct Pitched {
  int32_t h;
  // Positive is down, so callers subtract it from z. Flying backwards flips its sign.
  int32_t dz;
};
Pitched pitched(uint32_t e, int32_t v) {
  e &= 2047;
  if (e == 0) return {v, 0};
  return {mul_shr16(tcos(e), v), mul_shr16(v, tsin(e))};
}

int sign(int32_t v) { return (v > 0) - (v < 0); }

// Speed keys: +16 / -16 within -80..80 (the later key wins); returns whether a key stepped.
bool speed_keys(SeatPose& pose, const FlightKeys& keys) {
  // With both keys held decel wins, except at -80, where it is blocked and thrust steps up. The
  // clamp also pulls in an analog target beyond the range: 160 with decel becomes 80.
  int d = 0;
  if (keys.thrust && pose.tgt_speed < 80) d = 1;
  if (keys.decel && pose.tgt_speed > -80) d = -1;
  if (d == 0) return false;
  pose.tgt_speed = static_cast<int16_t>(std::clamp(pose.tgt_speed + 16 * d, -80, 80));
  return true;
}

// A held key builds sideways speed by 16 per tick, right winning over left. With no key it decays
// by 4 and stops at 0 without crossing it, so 80 fades in 20 ticks.
void strafe_keys(SeatPose& pose, const FlightKeys& keys) {
  int step = 0;
  if (keys.strafe_left) step = -16;
  if (keys.strafe_right) step = 16;
  if (step != 0) {
    pose.strafe = static_cast<int16_t>(std::clamp(pose.strafe + step, -80, 80));
  } else if (pose.strafe > 0) {
    pose.strafe = static_cast<int16_t>(std::max(pose.strafe - 4, 0));
  } else if (pose.strafe < 0) {
    pose.strafe = static_cast<int16_t>(std::min(pose.strafe + 4, 0));
  }
}

int16_t analog_speed(float analog) {
  float v = analog * 80.0f;
  // NaN passes through clamp unchanged, and converting it to an integer is undefined, so it
  // becomes a standstill here.
  if (v != v) return 0;
  return static_cast<int16_t>(std::clamp(v, -32768.0f, 32767.0f));
}

// The actual speed follows the target by 16 per tick, so braking from 80 to 0 takes five ticks.
// The step is not cut to the remaining gap; key steps from 0 stay on multiples of 16 and therefore
// meet the target exactly.
void step_actual_speed(SeatPose& pose) {
  if (pose.act_speed != pose.tgt_speed) pose.act_speed = add16s(pose.act_speed, 16 * sign(pose.tgt_speed - pose.act_speed));
}

FlightPos pose_pos(const SeatPose& pose) { return {pose.x, pose.y, pose.z}; }

// The pitch flown by the classic rule: the aim when diving, scaled by the height above the
// ground when climbing, the kept eff_pitch with no aim. Updates eff_pitch when aiming.
uint32_t classic_effective_pitch(SeatPose& pose, int32_t speed, int32_t ground) {
  // The limits make the factor (1024 - clr) / 256 run from 1 down to -1. With forward speed and a
  // climbing aim of -200, the pitch flown is -200 at 768 or less above ground, 0 at 1024 and +200,
  // a descent, at 1280 or more.
  const int32_t clr = std::clamp(pose.z - ground, 768, 1280);
  const int32_t sp = signed_angle(pose.aim_pitch);
  uint32_t e;
  if (sp == 0) {
    e = pose.eff_pitch & 2047u;
  } else if (sign(speed) == sign(sp)) {
    // Equal signs mean the move goes down, nose down in forward flight or nose up in reverse, so
    // height does not limit it.
    e = pose.aim_pitch;
  } else {
    e = static_cast<uint32_t>((1024 - clr) * sp / 256) & 2047u;
  }
  if (sp != 0) pose.eff_pitch = static_cast<uint16_t>(e);
  return e;
}

// Sets eff_pitch by the second game's band rule (speed and aim both non-zero).
void band_effective_pitch(SeatPose& pose, int32_t speed, int16_t band, int32_t ground) {
  const int32_t sp = signed_angle(pose.aim_pitch);
  if (speed == 0 || sp == 0) return;
  if (sign(speed) == sign(sp)) {
    pose.eff_pitch = pose.aim_pitch;
    return;
  }
  // A band of 0 never comes from the session (1024 or 3072); treat it as "in the band".
  const int32_t a = band == 0 ? 0 : std::clamp(((pose.z - (ground + band)) * 1024) / band, -256, 256);
  // The result levels out at the band height and reverses above it. With band 1024, a seat 512
  // above ground gets a = -256 and climbs at the full aim; at 1280 above ground a = 256 turns the
  // same aim into a descent. Band 3072 needs a distance of 768 for the full effect.
  pose.eff_pitch = static_cast<uint16_t>(static_cast<uint32_t>(-((a * sp) / 256)) & 2047u);
}

std::string fmt_pos(const FlightPos& p) {
  std::string text = "(";
  text += std::to_string(p.x);
  text += ", ";
  text += std::to_string(p.y);
  text += ", ";
  text += std::to_string(p.z);
  text += ')';
  return text;
}
std::string fmt_push(const std::optional<HeadingPush>& p) {
  if (!p) return "None";
  return "Some((" + std::to_string(p->heading) + ", " + std::to_string(p->magnitude) + "))";
}

}  // namespace

uint16_t turn_heading_toward(uint16_t yaw, uint16_t target) {
  return static_cast<uint16_t>((yaw + turn_toward_angle(yaw, target, 130)) & 2047);
}

// Adds a pull toward the point to the candidate and returns the turned heading, which the caller
// may apply or drop. The pull runs along the bearing to the point, not along yaw.
uint16_t steer_pose_toward_point(FlightPos& candidate, uint16_t yaw, uint16_t aim_pitch, FlightPos from,
                                 FlightPos point, int32_t stand_off, int16_t rate) {
  // Cutting the difference to signed 16 bits picks the shorter way round the wrapping map: from
  // 65500 to 20 is +56.
  const int16_t dx = static_cast<int16_t>(static_cast<uint16_t>(point.x - from.x));
  const int16_t dy = static_cast<int16_t>(static_cast<uint16_t>(point.y - from.y));
  const int32_t dz = static_cast<int32_t>(point.z) - from.z;
  const uint32_t udz = static_cast<uint32_t>(dz);
  // Summed unsigned, because large offsets can exceed the signed range.
  const uint32_t sum = static_cast<uint32_t>(dx * dx) + static_cast<uint32_t>(dy * dy) + udz * udz;
  const uint32_t dist = isqrt(sum);
  const uint16_t bearing = atan2_2048(dx, dy);
  if (rate != 0) {
    // Speed grows with distance beyond stand_off and saturates at r. Rate 40 gives r = 60 and k =
    // 17, so 800 units too far pulls at 47 and 1020 or more at 60. Inside stand_off the value is
    // negative and pushes away.
    const int32_t r = (3 * static_cast<int32_t>(rate)) / 2;
    const int32_t k = r != 0 ? 1024 / r : 0;
    int64_t v = k != 0 ? (static_cast<int64_t>(dist) - stand_off) / k : 0;
    v = std::clamp<int64_t>(v, -r, r);
    if (v != 0) {
      const Pitched m = pitched(aim_pitch, static_cast<int32_t>(v));
      move_along(candidate, bearing, m.h);
      candidate.z = add16s(candidate.z, -m.dz);
    }
  }
  return turn_heading_toward(yaw, bearing);
}

// The height half of the classic step, for a driver to call: it updates the aim and flown pitch
// but returns the new z without storing it.
int16_t classic_altitude_rule(SeatPose& pose, int16_t speed, TerrainFn terrain) {
  pose.aim_pitch = static_cast<uint16_t>(pose.pitch_f) & 2047u;
  const int32_t ground = terrain(pose.x, pose.y);
  // At rest the seat sinks 8 per tick until it is no more than 1024 above ground.
  if (speed == 0) return pose.z > ground + 1024 ? add16s(pose.z, -8) : pose.z;
  const uint32_t e = classic_effective_pitch(pose, speed, ground);
  return add16s(pose.z, -pitched(e, speed).dz);
}

// Counterpart of classic_altitude_rule for the band: a seat at rest holds its height instead of
// sinking, and a zero aim keeps the last eff_pitch.
int16_t band_altitude_rule(SeatPose& pose, int16_t speed, int16_t band, TerrainFn terrain) {
  pose.aim_pitch = static_cast<uint16_t>(pose.pitch_f) & 2047u;
  const int32_t ground = terrain(pose.x, pose.y);
  if (speed == 0) return pose.z;
  band_effective_pitch(pose, speed, band, ground);
  return add16s(pose.z, -pitched(pose.eff_pitch, speed).dz);
}

ClassicStepResult classic_flight_step(SeatPose& pose, const FlightKeys& keys, bool use_analog, float analog,
                                      const std::optional<HeadingPush>& knock, const std::optional<SteerTarget>& target,
                                      TerrainFn terrain, MoverFn mover, const FlightDriver* driver) {
  ClassicStepResult result;
  FlightPos cand;
  if (driver != nullptr) {
    auto rule = [&](SeatPose& p, int16_t speed) { return classic_altitude_rule(p, speed, terrain); };
    // A driver replaces the whole key, stick and strafe block. The zeros and false stand where
    // classic_flight_controls passes damping, slowdown and nose-down.
    cand = (*driver)(pose, 0, 0, false, AltitudeFn(rule));
  } else {
    // Analog input skips the ramp by setting both speeds. Speed keys run afterwards here, so they
    // can still step the target away from it.
    if (use_analog) pose.tgt_speed = pose.act_speed = analog_speed(analog);
    if (!keys.hold) {
      result.speed_stepped = speed_keys(pose, keys);
      strafe_keys(pose, keys);
    }
    // Roll closes a quarter of the gap to twice the stick each tick: stick 40 gives 20, 35, 46 and
    // so on. Truncating division ends the approach once the gap is under 4.
    pose.roll_f = add16s(pose.roll_f, (2 * keys.stick_x - pose.roll_f) / 4);
    pose.pitch_f = add16s(pose.pitch_f, (2 * keys.stick_y - pose.pitch_f) / 4);
    pose.yaw = static_cast<uint16_t>((pose.yaw + pose.roll_f / 8) & 2047);
    step_actual_speed(pose);
    pose.aim_pitch = static_cast<uint16_t>(pose.pitch_f) & 2047u;
    const int32_t ground = terrain(pose.x, pose.y);
    if (pose.act_speed == 0) {
      cand = pose_pos(pose);
      if (pose.z > ground + 1024) cand.z = add16s(pose.z, -8);
    } else {
      const uint32_t e = classic_effective_pitch(pose, pose.act_speed, ground);
      const Pitched m = pitched(e, pose.act_speed);
      cand = {pose.x, pose.y, add16s(pose.z, -m.dz)};
      move_along(cand, pose.yaw, m.h);
    }
    // A quarter turn to the right of yaw; strafing is level whatever the pitch.
    if (pose.strafe != 0) move_along(cand, (pose.yaw + 512u) & 2047u, pose.strafe);
  }
  if (knock && knock->magnitude != 0) move_along(cand, knock->heading, knock->magnitude);
  if (target) {
    // Distance and bearing are taken from the pose before this tick's move, although the pull is
    // added to the moved candidate. The pull applies even when turn is off.
    const uint16_t h = steer_pose_toward_point(cand, pose.yaw, pose.aim_pitch, pose_pos(pose), target->point,
                                               target->stand_off, static_cast<int16_t>(target->rate));
    if (target->turn) pose.yaw = h;
  }
  // A refused move has no reached position: the floor is taken at the pose's own position.
  const std::optional<FlightPos> reached = mover(pose_pos(pose), cand);
  const FlightPos r = reached ? *reached : pose_pos(pose);
  const int32_t floor = std::min<int32_t>(terrain(r.x, r.y) + 128, 32767);
  const int16_t z = static_cast<int16_t>(std::max<int32_t>(r.z, floor));
  if (reached) {
    pose.x = r.x;
    pose.y = r.y;
    pose.z = z;
  }
  // After a refusal this holds the old x and y with z raised to the floor, while the pose keeps
  // its own z.
  result.pos = {r.x, r.y, z};
  // Runs every 64th tick, and the 8-bit counter's wrap keeps that rhythm. The random state
  // advances just here, so extra draws would shift later idle sounds.
  if ((pose.tick_ctr & 63) == 0) {
    pose.rand = pose.rand * 9377u + 9439u;
    result.idle_sound = pose.rand % 11 == 0;
  }
  pose.tick_ctr = static_cast<uint8_t>(pose.tick_ctr + 1);
  return result;
}

// Order matters throughout: easing amounts are computed before cranks and nose-down alter the
// pose, the counters run down after the move has used them, and the gate sees the sum of all
// moves.
ClassicControlsResult classic_flight_controls(SeatPose& pose, ControllerRow& row, const FlightKeys& keys,
                                              bool use_analog, float analog, const std::optional<HeadingPush>& knock,
                                              const std::optional<HeadingPush>& leash, TerrainFn terrain,
                                              CeilingFn ceiling, GateFn gate, UnderCeilingFn under_ceiling,
                                              const FlightDriver* driver) {
  ClassicControlsResult result;
  const bool trace = vn2_move_trace();
  if (keys.full_stop) pose.act_speed = pose.tgt_speed = 0;
  int32_t rd = 0;
  int32_t pd = 0;
  if (driver == nullptr) {
    if (!keys.hold) {
      result.speed_stepped = speed_keys(pose, keys);
      strafe_keys(pose, keys);
    }
    // Unlike in classic_flight_step, this follows the keys, so analog input overrides their speed
    // step.
    if (use_analog) pose.tgt_speed = pose.act_speed = analog_speed(analog);
    rd = (2 * keys.stick_x - pose.roll_f) / 4;
    pd = (2 * keys.stick_y - pose.pitch_f) / 4;
  } else {
    // With a driver the bank eases back to level and pd stays 0, leaving pitch to the driver.
    rd = -(pose.roll_f / 4);
  }
  // Spends all pending cranks at once, 28 of roll each while roll is at most 255. Ten cranks from
  // level give 280; further ones are dropped.
  auto crank = [&] {
    const int n = row.crank;
    row.crank = 0;
    for (int i = 0; i < n; ++i)
      if (pose.roll_f <= 255) pose.roll_f = add16s(pose.roll_f, 28);
  };
  // The order shows when the seat is frozen: cranking first applies the pending cranks, cranking
  // later leaves them in the row for the next unfrozen tick.
  const bool crank_first = fix_on(Fix::VN2_WW_CRANK_BEFORE_VETO);
  if (crank_first) crank();
  // Remembered before the flag is cleared, because the driver is told about it further down.
  const bool nose_down = row.nose_down != 0;
  if (nose_down) {
    row.nose_down = 0;
    pose.pitch_f = 512;
    pose.aim_pitch = 512;
  }
  // Leaves pushes, timers and position untouched, but the speed keys, full stop and nose-down
  // above have already taken effect.
  if (keys.freeze) return {false, result.speed_stepped};
  if (!crank_first) crank();

  // Each damp level takes away a quarter of the response: level 1 leaves three quarters, level 3
  // one quarter.
  if (row.damp > 0) {
    pose.roll_f = add16s(pose.roll_f, rd * (4 - row.damp) / 4);
    pose.pitch_f = add16s(pose.pitch_f, pd * (4 - row.damp) / 4);
  } else {
    pose.roll_f = add16s(pose.roll_f, rd);
    pose.pitch_f = add16s(pose.pitch_f, pd);
  }
  pose.yaw = static_cast<uint16_t>((pose.yaw + pose.roll_f / 8) & 2047);

  FlightPos cand;
  if (driver != nullptr) {
    const int16_t band = row.band;
    auto rule = [&](SeatPose& p, int16_t speed) { return band_altitude_rule(p, speed, band, terrain); };
    cand = (*driver)(pose, row.damp, row.slow, nose_down, AltitudeFn(rule));
  } else {
    step_actual_speed(pose);
    pose.aim_pitch = static_cast<uint16_t>(pose.pitch_f) & 2047u;
    band_effective_pitch(pose, pose.act_speed, row.band, terrain(pose.x, pose.y));
    int32_t v;
    // Damping is tested first, so a damped seat still moves while slow is set; slow alone stops
    // forward flight and strafing.
    if (row.damp > 0) {
      v = pose.act_speed * (4 - row.damp) / 4;
    } else {
      v = row.slow > 0 ? 0 : pose.act_speed;
    }
    cand = pose_pos(pose);
    if (v != 0) {
      const Pitched m = pitched(pose.eff_pitch, v);
      cand.z = add16s(pose.z, -m.dz);
      move_along(cand, pose.yaw, m.h);
    }
    if (trace) {
      platform::out_line("  fwd yaw=" + std::to_string(pose.yaw) + " eff=" + std::to_string(pose.eff_pitch) +
                         " fwd=" + std::to_string(v) + " -> " + fmt_pos(cand));
    }
    if (pose.strafe != 0) {
      int32_t s;
      if (row.damp > 0) {
        s = pose.strafe * (4 - row.damp) / 4;
      } else {
        s = row.slow > 0 ? 0 : pose.strafe;
      }
      if (s != 0) move_along(cand, (pose.yaw + 512u) & 2047u, s);
      if (trace) platform::out_line("  strafe sf=" + std::to_string(s) + " -> " + fmt_pos(cand));
    }
  }
  if (knock && knock->magnitude != 0) move_along(cand, knock->heading, knock->magnitude);
  cand.x = add16(cand.x, row.push_x);
  cand.y = add16(cand.y, row.push_y);
  cand.z = add16s(cand.z, row.push_z);
  // Pushes last one tick and are spent even if the gate then refuses the move.
  row.push_x = row.push_y = row.push_z = 0;
  // Balanced by the gate below: a wet tick adds one back and holds the count, while wet and zero
  // together raise it by one per tick.
  if (row.water_ctr > 0) --row.water_ctr;
  if (leash) {
    // The leash turns the seat even with magnitude 0, and unlike a knock its pull follows the aim
    // pitch.
    pose.yaw = turn_heading_toward(pose.yaw, leash->heading);
    if (leash->magnitude != 0) {
      const Pitched m = pitched(pose.aim_pitch, leash->magnitude);
      move_along(cand, leash->heading, m.h);
      cand.z = add16s(cand.z, -m.dz);
    }
  }
  if (row.damp > 0) {
    if (--row.damp_timer == 0) {
      --row.damp;
      // Each remaining level gets 8 more ticks, so damping fades stepwise rather than ending at
      // once.
      if (row.damp > 0) row.damp_timer = 8;
    }
  }
  if (row.slow > 0) {
    if (--row.slow_timer == 0) --row.slow;
  }
  if (trace) platform::out_line("  pre-gate cand=" + fmt_pos(cand) + " knock=" + fmt_push(knock) + " leash=" + fmt_push(leash));
  const GateResult g = gate(pose_pos(pose), cand);
  if (trace) {
    std::string pass = "None";
    if (g.pass) pass = "Some((" + fmt_pos(g.pass->pos) + ", " + std::to_string(g.pass->dyaw) + "))";
    platform::out_line("  gate -> pass=" + pass + " wet=" + (g.wet ? "true" : "false") + " zero=" + (g.zero ? "true" : "false"));
  }
  if (g.wet) row.water_ctr = static_cast<uint8_t>(row.water_ctr + 1);
  if (g.zero) {
    row.water_ctr = static_cast<uint8_t>(row.water_ctr + 1);
    // Clears the target alone, so the actual speed still ramps down.
    if (!g.pass) pose.tgt_speed = 0;
  }
  if (!g.pass) {
    if (under_ceiling(pose_pos(pose), row.under_ceiling)) {
      row.under_ceiling = true;
      // Shifting by 9 equals a move of 128 along yaw. This nudge changes x and y directly, without
      // another gate call, and leaves z alone.
      pose.x = add16(pose.x, tsin(pose.yaw) >> 9);
      pose.y = add16(pose.y, -(tcos(pose.yaw) >> 9));
    } else {
      row.under_ceiling = false;
    }
    return {g.zero, result.speed_stepped};
  }
  const GatePass& p = *g.pass;
  pose.yaw = static_cast<uint16_t>((pose.yaw + p.dyaw) & 2047);
  const int32_t floor = terrain(p.pos.x, p.pos.y) + row.clearance;
  int32_t nz = p.pos.z;
  // slow was already counted down above, so its last tick gets no sink of 51.
  if (row.slow > 0) {
    nz -= 51;
  } else if (nz > floor) {
    nz += row.descent;
  }
  int32_t z;
  // The floor wins over the ceiling: where the two leave no room, the seat stays above the ground.
  if (nz < floor) {
    z = floor;
  } else if (const std::optional<int16_t> top = ceiling(p.pos.x, p.pos.y)) {
    z = std::min<int32_t>(nz, *top);
  } else {
    z = nz;
  }
  pose.x = p.pos.x;
  pose.y = p.pos.y;
  pose.z = static_cast<int16_t>(std::clamp(z, -32768, 32767));
  return {false, result.speed_stepped};
}

// Stages 2 and 3 carry the angle round a full turn, 4 to 7 swing past the end and settle. For a
// bank of 100 the angle starts at 191 and the stages end at 1024, 2148, 2216, 2148, 2113 and 2148.
// An event marks the start and the end.
BarrelRollStep step_barrel_roll(BarrelRoll& roll, int16_t bank, int16_t stick) {
  BarrelRollStep out;
  const uint16_t r16 = static_cast<uint16_t>(bank < 0 ? -static_cast<int32_t>(bank) : bank);
  const int32_t r = r16;
  int32_t rate = roll.rate;
  int32_t change = 0;
  bool advance = false;
  auto angle_now = [&] { return static_cast<int32_t>(static_cast<int16_t>(roll.angle)); };
  switch (roll.stage) {
    case 1:
      roll.angle = static_cast<uint16_t>(r + 91);
      roll.dir = bank < 0 ? -1 : 1;
      out.event = true;
      rate = 91;
      change = -2;
      // Stage 1 always moves on: to stage 2, or past it when the angle is already there.
      roll.stage = 2;
      advance = angle_now() >= 1024;
      break;
    case 2:
      roll.angle = static_cast<uint16_t>(roll.angle + rate);
      change = -2;
      advance = angle_now() >= 1024;
      break;
    case 3:
      roll.angle = static_cast<uint16_t>(roll.angle + rate);
      change = 1;
      advance = angle_now() >= r + 2048;
      break;
    case 4:
      roll.angle = static_cast<uint16_t>(roll.angle + rate);
      change = -2;
      advance = angle_now() >= r + 2116;
      break;
    case 5:
      roll.angle = static_cast<uint16_t>(roll.angle - rate);
      change = 3;
      advance = angle_now() <= r + 2048;
      break;
    case 6:
      roll.angle = static_cast<uint16_t>(roll.angle - rate);
      change = -4;
      advance = angle_now() <= r + 2013;
      break;
    case 7:
      roll.angle = static_cast<uint16_t>(roll.angle + rate);
      change = 5;
      advance = angle_now() >= r + 2048;
      break;
    default:
      break;
  }
  if (roll.stage >= 1 && roll.stage <= 7) {
    // The start rate of 91 becomes 89 and is cut to 68, so the second call adds 68.
    rate = std::clamp(rate + change, 11, 68);
    if (advance) {
      ++roll.stage;
      // Halved after the clamp on entering each settling stage, so the stored rate may lie below
      // 11.
      if (roll.stage > 3) rate >>= 1;
    }
    roll.rate = static_cast<int16_t>(rate);
  }
  // The stick can break off the settling but not the main turn. Completing stage 7 reaches 8 in
  // the same call, which therefore returns no angle.
  if (roll.stage > 3 && (std::abs(static_cast<int32_t>(stick)) > 16 || roll.stage >= 8)) {
    roll = BarrelRoll{};
    out.event = true;
    out.angle.reset();
    return out;
  }
  // A left bank mirrors the angle: 191 with dir -1 becomes 1857.
  out.angle = static_cast<uint16_t>((static_cast<int32_t>(roll.angle) * roll.dir) & 2047);
  return out;
}

}  // namespace ruv::sim
