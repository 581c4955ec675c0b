#pragma once
// The replay's pose comparison: a seat's pose against the capture's own records of its mount
// (the wide thing record) and of the capturing player (the wide player record), row by row, and the
// POSE line printed for ticks inside RUV_POSE_WINDOW.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sim/engine/capture_image.hpp"
#include "sim/flight.hpp"

namespace ruv::sim {

// One compared field: its name ("pose.x"), the capture's value and the session's.
struct PoseDiffRow {
  std::string_view name;
  int64_t capture = 0;
  int64_t session = 0;
  bool operator==(const PoseDiffRow&) const = default;
};

// 13 rows.
std::vector<PoseDiffRow> pose_diff_vn1(const SeatPose& pose, const Vn1WideThing& mount, const Vn1WidePlayer& player);
// 12 rows.
std::vector<PoseDiffRow> pose_diff_vn2(const SeatPose& pose, const ControllerRow& controller, const Vn2WideThing& mount,
                                       const Vn2WidePlayer& player);

// The extra pairs of a second-game line: "f2c" (the mount's i16 at 112) and "action45" (its byte
// at 173).
std::vector<std::pair<std::string_view, int64_t>> pose_extras_vn2(const Vn2WideThing& mount);

// The POSE line of the tick: "POSE t={tick}", " {name}={value}" or " {name}={capture}|{session}"
// per row ("pose." removed), " {name}={value}" per extra pair, then "  <-- DIRTY {names}" when a row
// differs.
std::string format_pose_divergence(uint64_t tick, std::span<const PoseDiffRow> rows,
                                   std::span<const std::pair<std::string_view, int64_t>> extras);
// Prints that line on standard output when the tick lies in RUV_POSE_WINDOW.
void print_pose_divergence(uint64_t tick, std::span<const PoseDiffRow> rows,
                           std::span<const std::pair<std::string_view, int64_t>> extras);

}  // namespace ruv::sim
