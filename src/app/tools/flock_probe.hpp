#pragma once
// The flocking probe: a headless run of a level's world that follows one creature species tick
// by tick into a CSV table, with the vaskel placed by a pose mode, progress summaries, the
// terrain-fence ratio and a role-by-speed attribution on standard output, and the species' block
// map and the terrain heights dumped beside the table.
#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "app/level/level_load.hpp"
#include "platform/result.hpp"

namespace ruv::app {

// A position on the 256 x 256 tile torus, in tiles.
struct TorusPoint {
  float x = 0, y = 0;
};

// The distance on the torus: each axis difference taken into -128..128 first.
float wrapped_distance(TorusPoint a, TorusPoint b);

// Groups of points joined when within 6 tiles (transitively); largest group first, groups of
// equal size by their first member, members ascending.
std::vector<std::vector<size_t>> cluster_positions(std::span<const TorusPoint> points);

// The circular mean of the positions (x, y in tiles) on each axis, in 0..256.
TorusPoint circular_centre(std::span<const std::pair<float, float>> positions);

// The probe's role of a creature: its state byte minus 8, wrapping; 0..7 name roles, the rest are
// "other" (8).
uint8_t probe_role_byte(uint8_t state);
size_t probe_role(uint8_t state);
// The speed bucket of |speed|: <= 18, 19..36, 37..53, >= 54.
size_t probe_speed_bucket(int16_t speed);

// The options of one probe run.
struct FlockProbeRequest {
  std::filesystem::path csv;
  uint32_t ticks = 8000;
  uint32_t every = 1;  // 0 counts as 1
  std::string pose = "start";
  uint8_t class64 = 5, model65 = 1;
  bool strip = false;
  std::vector<uint16_t> switches;
};

// The level's set-up cut down to the species, class 10 model 82 and class 3 model 4 things, with
// no spellbook, other seats, rows or rivals.
LevelSetup stripped_probe_setup(const LevelSetup& setup, uint8_t class64, uint8_t model65);

// Runs the probe. Errors: "--flock-probe needs the living world (do not pass
// --no-terrain-features)", "--probe-pose {}: bad altitude: {}", "--probe-pose {}: unknown mode
// (...)", "{path}: {system text}", and the system's text of a failed CSV write.
Status run_flock_probe(const LoadedLevel& level, const FlockProbeRequest& request);

}  // namespace ruv::app
