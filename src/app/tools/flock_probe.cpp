/*
 * Runs a level's simulation with a scripted player pose and records what one class and model of
 * creature does. run_flock_probe builds the world, fires the requested switches, and then loops:
 * it reads the creatures, clusters them, lets follow_flock update the pose, ticks the world with
 * it, and reads the creatures again for counting and output. Rows go to a CSV file, two map planes
 * to files beside it, and summaries to standard output. Poses and clusters are in tiles on a
 * 256-tile torus, while a ThingView holds 1/256 tiles.
 */
#include "app/tools/flock_probe.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <numbers>
#include <numeric>
#include <optional>

#include "app/config/cli_number.hpp"
#include "app/config/ui.hpp"
#include "app/level/level_setup.hpp"
#include "app/tools/image_tools.hpp"
#include "platform/diag.hpp"
#include "sim/engine/queries.hpp"
#include "sim/engine/switches.hpp"

namespace ruv::app {

namespace {

constexpr float kFlockJoinTiles = 6.0f;
constexpr float kApproachArrive = 1.0f;
constexpr float kOrbitArrive = 4.0f;
constexpr float kOrbitRadius = 4.0f;
// Radians per tick: at radius 4 the pose covers 0.08 tiles a tick and needs about 314 ticks for a
// full circle.
constexpr float kOrbitStep = 0.02f;
constexpr float kTravelStep = 0.3125f;
constexpr float kClimbStep = 0.1f;
constexpr uint32_t kFlockBlockLatch = 1u << 27;
constexpr uint32_t kFlockSummaryEvery = 500;
constexpr size_t kProbeRoles = 9;
constexpr size_t kProbeBuckets = 4;
constexpr size_t kFlockPlaneBytes = 65536;
constexpr size_t kFlockCsvBuffer = 8192;
// Indexed by probe_role, so the order must follow the state minus 8, with the last entry for
// everything beyond. summary_line picks its columns from the same order by number.
constexpr const char* kProbeRoleNames[kProbeRoles] = {"patrol", "wander", "chase", "FOLLOW", "prekill",
                                                      "kill",   "flee",   "role7", "other"};

// Turns a difference into the shortest signed way round the torus, within -128..128. fmod keeps
// the sign of its input, hence the correction: 200 gives 328, then 72, then -56; -200 gives -72,
// then 184, then 56.
float wrap_axis(float d) {
  float m = std::fmod(d + 128.0f, 256.0f);
  if (m < 0) m += 256.0f;
  return m - 128.0f;
}

float wrap_tile(float v) {
  float m = std::fmod(v, 256.0f);
  if (m < 0) m += 256.0f;
  // A tiny negative value plus 256 can round to exactly 256.0f, which is the same place as 0.
  return m >= 256.0f ? 0.0f : m;
}

std::string system_text() { return std::strerror(errno); }

Status write_plane(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so a full disk may show only here; the test after it catches both
  // stages.
  if (out) out.close();
  if (!out) return make_error(path.string() + ": " + system_text());
  return {};
}

// The vaskel of the probe: where it flies and how it follows the flock.
struct ProbePose {
  std::string mode;
  float x = 0, y = 0, altitude = 0, offset = 2.0f, angle = 0;
  bool travelling = false;
};

Result<ProbePose> parse_probe_pose(const std::string& text, const StartPosition& start) {
  ProbePose pose;
  const size_t colon = text.find(':');
  pose.mode = text.substr(0, colon);
  if (colon != std::string::npos) {
    Result<float> alt = parse_f32(std::string_view(text).substr(colon + 1));
    if (!alt) return make_error("--probe-pose " + text + ": bad altitude: " + alt.error().message);
    pose.offset = *alt;
  }
  pose.x = start.found ? start.x : 128.0f;
  pose.altitude = start.found ? start.z : 20.0f;
  pose.y = start.found ? start.y : 160.0f;
  if (pose.mode == "far") {
    pose.x = pose.y = 2.0f;
    pose.altitude = 40.0f;
  } else if (pose.mode == "approach" || pose.mode == "orbit") {
    pose.travelling = true;
  } else if (pose.mode != "start" && pose.mode != "hover") {
    return make_error("--probe-pose " + text + ": unknown mode (far|start|hover[:ALT]|approach[:ALT]|orbit[:ALT])");
  }
  return pose;
}

// Modes "start" and "far" leave the pose untouched, and "hover" jumps to the centre. "approach"
// and "orbit" travel first; once `travelling` is cleared it is not set again, so a flock that
// speeds away afterwards is followed in jumps.
void follow_flock(ProbePose& pose, TorusPoint centre, float mean_height) {
  const float target = mean_height + pose.offset;
  const bool approach = pose.mode == "approach", orbit = pose.mode == "orbit";
  if (pose.mode == "hover") {
    pose.x = centre.x, pose.y = centre.y, pose.altitude = target;
    return;
  }
  if (!approach && !orbit) return;
  const float d = wrapped_distance({pose.x, pose.y}, centre);
  // Both arrival distances are positive, so the divisions by d below cannot meet zero.
  if (pose.travelling && d > (approach ? kApproachArrive : kOrbitArrive)) {
    const float step = std::min(d, kTravelStep);
    // The wrapped difference takes the short way over the edge: from x 250 to a centre at 10 with
    // equal y, d is 16 and the step leads to 250.3125.
    pose.x = wrap_tile(pose.x + wrap_axis(centre.x - pose.x) / d * step);
    pose.y = wrap_tile(pose.y + wrap_axis(centre.y - pose.y) / d * step);
    pose.altitude += std::clamp(target - pose.altitude, -kClimbStep, kClimbStep);
    return;
  }
  pose.travelling = false;
  // On arrival the height snaps to the target, however far the climb of 0.1 a tick had got.
  pose.altitude = target;
  if (approach) {
    pose.x = centre.x, pose.y = centre.y;
    return;
  }
  pose.angle += kOrbitStep;
  pose.x = wrap_tile(centre.x + kOrbitRadius * std::cos(pose.angle));
  pose.y = wrap_tile(centre.y + kOrbitRadius * std::sin(pose.angle));
}

TorusPoint view_point(const sim::ThingView& v) { return {v.x / 256.0f, v.y / 256.0f}; }

// The live views' positions as cluster points.
std::vector<TorusPoint> torus_points(std::span<const std::pair<float, float>> positions) {
  std::vector<TorusPoint> points;
  points.reserve(positions.size());
  for (const auto& [x, y] : positions) points.push_back({x, y});
  return points;
}

// Counters of creature-ticks by role and speed bucket.
struct Attribution {
  std::array<std::array<uint64_t, kProbeBuckets>, kProbeRoles> counts{};
  uint64_t creature_ticks = 0, latch_ticks = 0;
};

// Unpacks the word from the low end: index, signed stage, x, y, then 32 bits of data.
// 0x000000052010FF03 prints index 0x03, stage -1, x 16, y 32 and data 0x00000005.
std::string stage_var_line(size_t slot, uint64_t row) {
  const auto index = static_cast<uint8_t>(row);
  const auto stage = static_cast<int8_t>(row >> 8);
  char line[160];
  std::snprintf(line, sizeof line, "stagevar slot=%zu index=0x%02x stage=%d x=%u y=%u data=0x%08x\n", slot, index,
                stage, static_cast<unsigned>(static_cast<uint8_t>(row >> 16)),
                static_cast<unsigned>(static_cast<uint8_t>(row >> 24)), static_cast<unsigned>(row >> 32));
  return line;
}

std::string summary_line(uint32_t t, std::span<const sim::ThingView> views, size_t n, size_t clusters,
                         const ProbePose& pose) {
  std::array<uint64_t, kProbeRoles> roles{};
  std::array<uint64_t, kProbeBuckets> buckets{};
  uint64_t alive = 0, fast = 0;
  for (const sim::ThingView& v : views) {
    if (v.life < 0) continue;
    ++alive;
    ++roles[probe_role(v.state)];
    ++buckets[probe_speed_bucket(v.speed)];
    if (probe_speed_bucket(v.speed) > 0) ++fast;
  }
  const uint64_t others = roles[4] + roles[5] + roles[7] + roles[8];
  char line[512];
  std::snprintf(line, sizeof line,
                "t=%u: alive=%llu/%zu clusters=%zu roles[patrol=%llu wander=%llu chase=%llu FOLLOW=%llu flee=%llu "
                "other=%llu] speed[<=18:%llu 19-36:%llu 37-53:%llu >=54:%llu] fast=%llu player=(%.0f,%.0f)\n",
                t, static_cast<unsigned long long>(alive), n, clusters, static_cast<unsigned long long>(roles[0]),
                static_cast<unsigned long long>(roles[1]), static_cast<unsigned long long>(roles[2]),
                static_cast<unsigned long long>(roles[3]), static_cast<unsigned long long>(roles[6]),
                static_cast<unsigned long long>(others), static_cast<unsigned long long>(buckets[0]),
                static_cast<unsigned long long>(buckets[1]), static_cast<unsigned long long>(buckets[2]),
                static_cast<unsigned long long>(buckets[3]), static_cast<unsigned long long>(fast),
                static_cast<double>(pose.x), static_cast<double>(pose.y));
  return line;
}

// The argument order must match the header that run_flock_probe writes. Some columns are named
// differently from their fields: min_speed is cruise_speed, max_speed speed_bonus, hold site_z and
// attacker hit_source. x, y, px and py are in 1/256 tiles, but pdist is in tiles.
bool write_csv_row(std::FILE* csv, uint32_t t, const sim::ThingView& v, const ProbePose& pose) {
  const float pdist = wrapped_distance(view_point(v), {pose.x, pose.y});
  return std::fprintf(csv, "%u,%llu,%u,%u,%u,%d,%u,%u,%d,%d,%d,%u,%u,%d,%d,%d,%u,%u,%u,%u,%u,%.1f,%.1f,%.2f,%u\n", t,
                      static_cast<unsigned long long>(v.slot), v.owner, v.x, v.y, v.z, v.heading, v.aim_heading,
                      v.speed, v.cruise_speed, v.speed_bonus, v.state, probe_role_byte(v.state), v.site_z, v.life,
                      v.awake, v.leader, v.target, v.hit_source, v.frame_counter, v.variant,
                      static_cast<double>(pose.x * 256.0f), static_cast<double>(pose.y * 256.0f),
                      static_cast<double>(pdist), (v.flags & kFlockBlockLatch) != 0 ? 1u : 0u) >= 0;
}

// The CSV file, closed on every path.
struct CsvFile {
  std::FILE* file = nullptr;
  ~CsvFile() {
    if (file) std::fclose(file);
  }
};

}  // namespace

// Each axis is wrapped on its own: (255, 0) and (1, 0) are 2 apart, not 254.
float wrapped_distance(TorusPoint a, TorusPoint b) {
  return std::hypot(wrap_axis(a.x - b.x), wrap_axis(a.y - b.y));
}

// Union-find over every pair, so membership chains: points at x 0, 5 and 10 with equal y form one
// cluster although the ends are 10 apart. The cost grows with the square of the number of points.
std::vector<std::vector<size_t>> cluster_positions(std::span<const TorusPoint> points) {
  std::vector<size_t> parent(points.size());
  std::iota(parent.begin(), parent.end(), size_t{0});
  const auto root = [&](size_t i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
  };
  for (size_t i = 0; i < points.size(); ++i)
    for (size_t j = i + 1; j < points.size(); ++j)
      if (wrapped_distance(points[i], points[j]) <= kFlockJoinTiles) {
        const size_t a = root(i), b = root(j);
        // The lower index stays root, so a cluster's root is its smallest member whatever the
        // order of the merges.
        if (a != b) parent[std::max(a, b)] = std::min(a, b);
      }
  std::vector<std::vector<size_t>> groups;
  std::vector<size_t> group_of(points.size(), SIZE_MAX);
  for (size_t i = 0; i < points.size(); ++i) {
    // `g` refers into group_of, not groups, so emplace_back cannot invalidate it. SIZE_MAX marks a
    // root that has no group yet.
    size_t& g = group_of[root(i)];
    if (g == SIZE_MAX) {
      g = groups.size();
      groups.emplace_back();
    }
    groups[g].push_back(i);
  }
  sort_clusters_by_size(groups);
  return groups;
}

// Averages directions on a circle, since a plain mean fails at the edge: x 250 and 6 would give
// 128, but their sines cancel and their cosines add up, giving 0. Empty input ends in atan2(0, 0)
// and gives (0, 0).
TorusPoint circular_centre(std::span<const std::pair<float, float>> positions) {
  constexpr double kTurn = 2.0 * std::numbers::pi;
  double sx = 0, cx = 0, sy = 0, cy = 0;
  for (const auto& [x, y] : positions) {
    sx += std::sin(x / 256.0 * kTurn), cx += std::cos(x / 256.0 * kTurn);
    sy += std::sin(y / 256.0 * kTurn), cy += std::cos(y / 256.0 * kTurn);
  }
  const auto axis = [&](double s, double c) {
    double v = std::fmod(std::atan2(s, c) / kTurn * 256.0, 256.0);
    if (v < 0) v += 256.0;
    return static_cast<float>(v) >= 256.0f ? 0.0f : static_cast<float>(v);
  };
  return {axis(sx, cx), axis(sy, cy)};
}

// Wraps below 8: state 11 gives 3, FOLLOW, while state 5 gives 253, which probe_role caps at 8,
// other.
uint8_t probe_role_byte(uint8_t state) { return static_cast<uint8_t>(state - 8); }

size_t probe_role(uint8_t state) { return std::min<size_t>(probe_role_byte(state), kProbeRoles - 1); }

size_t probe_speed_bucket(int16_t speed) {
  // Widening to int first gives -32768 a valid magnitude. A speed of -40 falls in bucket 2.
  const int magnitude = std::abs(int{speed});
  return magnitude <= 18 ? 0 : magnitude <= 36 ? 1 : magnitude <= 53 ? 2 : 3;
}

// Builds a fresh setup that keeps the terrain and level settings but takes its things from
// probe_species_rows. Fields not assigned here, such as stage_vars, keep the defaults of
// LevelSetup instead of the level's own values.
LevelSetup stripped_probe_setup(const LevelSetup& setup, uint8_t class64, uint8_t model65) {
  LevelSetup s;
  s.planes = clone_level_planes(setup.planes);
  s.baked = clone_baked_tables(setup.baked);
  s.chassis = setup.chassis;
  s.seed = setup.seed;
  s.night = setup.night;
  s.fog = setup.fog;
  s.graphics_flag_2 = setup.graphics_flag_2;
  s.replay_without_spell_xp = setup.replay_without_spell_xp;
  s.second_game = setup.second_game;
  s.game = setup.game;
  s.things = probe_species_rows(setup.things, class64, model65);
  s.netplay_seating = false;
  s.footer_word = 0;
  s.rival_config_count = 1;
  s.local_seat = 0;
  return s;
}

Status run_flock_probe(const LoadedLevel& level, const FlockProbeRequest& request) {
  if (!level.setup) return make_error("--flock-probe needs the living world (do not pass --no-terrain-features)");
  const LevelSetup setup = request.strip ? stripped_probe_setup(*level.setup, request.class64, request.model65)
                                         : *level.setup;
  for (size_t slot = 0; slot < setup.stage_vars.size(); ++slot) {
    const auto index = static_cast<uint8_t>(setup.stage_vars[slot]);
    // Index 0xff and any index whose low four bits are zero are left out: 0x13 is printed, 0x10 is
    // not.
    if (index != 255 && (index & 0x0F) != 0) platform::write_stdout(stage_var_line(slot, setup.stage_vars[slot]));
  }
  sim::World world = build_world_from_setup(setup);
  for (uint16_t id : request.switches) {
    sim::fire_level_switch(world, id);
    platform::write_stdout("fired disposition " + std::to_string(id) + "\n");
  }
  Result<ProbePose> parsed = parse_probe_pose(request.pose, level.start);
  if (!parsed) return parsed.error();
  ProbePose pose = std::move(*parsed);

  CsvFile csv{std::fopen(request.csv.c_str(), "wb")};
  if (!csv.file) return make_error(request.csv.string() + ": " + system_text());
  // setvbuf must come before any other operation on the stream.
  std::setvbuf(csv.file, nullptr, _IOFBF, kFlockCsvBuffer);
  std::fputs("tick,slot,id,x,y,z,yaw,aim,speed,min_speed,max_speed,state,role,hold,life,awake,leader,target,attacker,"
             "cadence,sub,px,py,pdist,blocked\n",
             csv.file);

  const uint8_t c = request.class64, m = request.model65;
  const size_t n = sim::find_things_by_class(world, c, m).size();
  // When nothing matches, no planes are written and the run still goes on. For out.csv the files
  // are out.blockmap and out.heights.
  if (std::optional<sim::ThingProbeView> probe = sim::find_thing_by_class(world, c, m)) {
    std::filesystem::path blocks = request.csv, heights = request.csv;
    blocks.replace_extension("blockmap");
    heights.replace_extension("heights");
    if (Status w = write_plane(blocks, probe->block_map); !w) return w;
    const std::vector<uint8_t>& plane = world.g.t.height;
    if (Status w = write_plane(heights, std::span(plane).first(std::min(plane.size(), kFlockPlaneBytes))); !w)
      return w;
    const auto rough = std::count_if(probe->block_map.begin(), probe->block_map.end(), [](uint8_t b) { return b & 1; });
    const auto typed = std::count_if(probe->block_map.begin(), probe->block_map.end(), [](uint8_t b) { return b & 2; });
    platform::write_stdout("block map: " + std::to_string(rough) + " rough / " + std::to_string(typed) +
                           " type-blocked of 65536 tiles -> " + blocks.string() + "\n");
  }
  platform::write_stdout("flock probe: (" + std::to_string(c) + "," + std::to_string(m) + ") n=" + std::to_string(n) +
                         " pose=" + request.pose + " ticks=" + std::to_string(request.ticks) +
                         " strip=" + (request.strip ? "true" : "false") + " -> " + request.csv.string() + "\n");

  // A request of 0 would make the modulo in the loop divide by zero.
  const uint32_t every = std::max(request.every, 1u);
  Attribution attribution;
  for (uint32_t t = 1; t <= request.ticks; ++t) {
    std::vector<sim::ThingView> views = sim::find_things_by_class(world, c, m);
    const std::vector<std::pair<float, float>> positions = probe_positions(views);
    const std::vector<std::vector<size_t>> groups = cluster_positions(torus_points(positions));
    if (!groups.empty()) {
      const std::vector<float> heights = probe_heights(views);
      double height_sum = 0;
      for (const float h : heights) height_sum += h;
      // The mean is taken over all heights returned for the views, while the centre below comes
      // from the first cluster only.
      const float mean = static_cast<float>(height_sum / static_cast<double>(heights.size()));
      follow_flock(pose, circular_centre(probe_index_lookup(groups.front(), positions)), mean);
    }
    // The pose is settled before the tick and logged after it, so a row pairs the creatures' new
    // state with the player position used in that tick.
    tick_posed_seat(world, pose.x, pose.y, pose.altitude);

    views = sim::find_things_by_class(world, c, m);
    for (const sim::ThingView& v : views) {
      // Creatures with negative life are left out of the counts but still get CSV rows.
      if (v.life < 0) continue;
      ++attribution.counts[probe_role(v.state)][probe_speed_bucket(v.speed)];
      ++attribution.creature_ticks;
      if (v.flags & kFlockBlockLatch) ++attribution.latch_ticks;
    }
    if (t % every == 0)
      for (const sim::ThingView& v : views)
        if (!write_csv_row(csv.file, t, v, pose) || std::ferror(csv.file)) return make_error(system_text());
    if (t % kFlockSummaryEvery == 0 || t == request.ticks)
      platform::write_stdout(
          summary_line(t, views, n, cluster_positions(torus_points(probe_positions(views))).size(), pose));
  }

  char line[256];
  // The divisor is at least 1, so a run that counted no creatures reports 0.00%.
  std::snprintf(line, sizeof line, "\nterrain fence: %llu/%llu goat-ticks with the block latch set (%.2f%%)\n",
                static_cast<unsigned long long>(attribution.latch_ticks),
                static_cast<unsigned long long>(attribution.creature_ticks),
                100.0 * static_cast<double>(attribution.latch_ticks) /
                    static_cast<double>(std::max<uint64_t>(attribution.creature_ticks, 1)));
  std::string report = line;
  report += "attribution (goat-ticks by role x speed bucket):\n  role         <=18     19-36    37-53    >=54\n";
  for (size_t r = 0; r < kProbeRoles; ++r) {
    const auto& row = attribution.counts[r];
    if (std::all_of(row.begin(), row.end(), [](uint64_t v) { return v == 0; })) continue;
    std::snprintf(line, sizeof line, "  %-10s %8llu %8llu %8llu %8llu\n", kProbeRoleNames[r],
                  static_cast<unsigned long long>(row[0]), static_cast<unsigned long long>(row[1]),
                  static_cast<unsigned long long>(row[2]), static_cast<unsigned long long>(row[3]));
    report += line;
  }
  platform::write_stdout(report);
  // Buffered rows may fail to reach the disk only now, so both results are checked before success
  // is reported. The handle is taken out of `csv` before fclose, or the destructor would close the
  // stream a second time.
  const bool flushed = std::fflush(csv.file) == 0;
  std::FILE* file = std::exchange(csv.file, nullptr);
  const bool closed = std::fclose(file) == 0;
  if (!flushed || !closed) return make_error(system_text());
  platform::write_stdout("wrote " + request.csv.string() + "\n");
  return {};
}

}  // namespace ruv::app
