/*
 * Compares a seat's pose with captured records of the same tick and reports the result as one line
 * of text. A builder for each game pairs captured values with the session's own, row by row. The
 * formatter takes those rows, with optional extras, and marks the values that differ. The printer
 * writes the line only for ticks inside the configured window.
 */
#include "sim/pose_diff.hpp"

#include <cstdio>

#include "sim/engine/sim_vars.hpp"

namespace ruv::sim {

std::vector<PoseDiffRow> pose_diff_vn1(const SeatPose& pose, const Vn1WideThing& mount, const Vn1WidePlayer& player) {
  // Captured angles are reduced to 0..2047, so a captured 2050 matches a session yaw of 2. The
  // session's yaw and aim_pitch are compared unmasked, so a value outside that range shows as a
  // difference; eff_pitch is masked on both sides.
  return {
      {"pose.x", cap_u16(mount, 124), pose.x},
      {"pose.y", cap_u16(mount, 126), pose.y},
      {"pose.z", cap_i16(mount, 128), pose.z},
      {"pose.yaw", cap_u16(mount, 96) & 2047, pose.yaw},
      {"pose.aim_pitch", cap_u16(mount, 98) & 2047, pose.aim_pitch},
      {"pose.eff_pitch", cap_u16(player, 416) & 2047, pose.eff_pitch & 2047},
      {"pose.act_speed", cap_i16(mount, 140), pose.act_speed},
      {"pose.tgt_speed", cap_i16(player, 406), pose.tgt_speed},
      {"pose.strafe", cap_i16(player, 410), pose.strafe},
      {"pose.roll_f", cap_i16(player, 428), pose.roll_f},
      {"pose.pitch_f", cap_i16(player, 430), pose.pitch_f},
      {"pose.tick_ctr", cap_u8(mount, 162), pose.tick_ctr},
      {"pose.rand", cap_u32(mount, 48), pose.rand},
  };
}

std::vector<PoseDiffRow> pose_diff_vn2(const SeatPose& pose, const ControllerRow& controller, const Vn2WideThing& mount,
                                       const Vn2WidePlayer& player) {
  return {
      {"pose.x", cap_u16(mount, 126), pose.x},
      {"pose.y", cap_u16(mount, 128), pose.y},
      {"pose.z", cap_i16(mount, 130), pose.z},
      {"pose.yaw", cap_u16(mount, 96) & 2047, pose.yaw},
      {"pose.aim_pitch", cap_u16(mount, 98) & 2047, pose.aim_pitch},
      {"pose.eff_pitch", cap_u16(player, 460) & 2047, pose.eff_pitch & 2047},
      {"pose.act_speed", cap_i16(mount, 142), pose.act_speed},
      {"pose.tgt_speed", cap_i16(player, 444), pose.tgt_speed},
      {"pose.strafe", cap_i16(player, 450), pose.strafe},
      {"pose.roll_f", cap_i16(player, 462), pose.roll_f},
      {"pose.pitch_f", cap_i16(player, 464), pose.pitch_f},
      {"pose.water_ctr", cap_u8(player, 642), controller.water_ctr & 0xFF},
  };
}

// Captured values with no session counterpart: they are printed for context and cannot mark a line
// dirty.
std::vector<std::pair<std::string_view, int64_t>> pose_extras_vn2(const Vn2WideThing& mount) {
  return {{"f2c", cap_i16(mount, 112)}, {"action45", cap_u8(mount, 173)}};
}

// A captured x of 10 against a session x of 12, with y equal at 3, gives "POSE t=5 x=10|12 y=3
// <-- DIRTY x" for tick 5. Matching rows show one number, and the marker is absent when no row
// differs.
std::string format_pose_divergence(uint64_t tick, std::span<const PoseDiffRow> rows,
                                   std::span<const std::pair<std::string_view, int64_t>> extras) {
  std::string line = "POSE t=" + std::to_string(tick);
  std::string dirty;
  for (const PoseDiffRow& r : rows) {
    std::string_view name = r.name;
    if (name.starts_with("pose.")) name.remove_prefix(5);
    line.append(" ").append(name).append("=").append(std::to_string(r.capture));
    if (r.capture != r.session) {
      line.append("|").append(std::to_string(r.session));
      if (!dirty.empty()) dirty += ',';
      dirty.append(name);
    }
  }
  for (const auto& [name, value] : extras) line.append(" ").append(name).append("=").append(std::to_string(value));
  if (!dirty.empty()) line.append("  <-- DIRTY ").append(dirty);
  return line;
}

void print_pose_divergence(uint64_t tick, std::span<const PoseDiffRow> rows,
                           std::span<const std::pair<std::string_view, int64_t>> extras) {
  const auto& window = pose_window();
  // Tested before formatting, so ticks outside the window, or a run with no window set, build no
  // text.
  if (!window || !window->contains(tick)) return;
  std::printf("%s\n", format_pose_divergence(tick, rows, extras).c_str());
}

}  // namespace ruv::sim
