// worldbuild_driver <level.obll> <tables directory> [--ticks N [--slots]]: builds the World of a
// baked level and prints what the level build made of it: the census of live entities by (class,
// model), the misfits, the eight start markers, the item-change flag and the SHA-256 of each
// terrain plane after the build.
//
// With --ticks N it then runs N world ticks with scripted controls for seat 0 and prints, per
// tick, the labels of the tick's phases (with --slots also the walk's per-slot labels) and the
// session state hash after the tick (the World held by a session, whose tick counts the world
// ticks), in hexadecimal.
//
// The tables directory holds the world bundle's search.bin, build.tab.bin and build.dat.bin, and
// optionally bldgprm.bin, spells.bin and the model table of each game family (vn1-models.bin,
// vn2-models.bin). Bad input: "error: ..." on standard error, exit 2.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/level_package.hpp"
#include "formats/level_records.hpp"
#include "import/bake.hpp"
#include "platform/files.hpp"
#include "sim/engine/mirror.hpp"
#include "sim/engine/model_tables.hpp"
#include "sim/engine/tick.hpp"
#include "sim/engine/sim_vars.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/session.hpp"
#include "sim/session_world.hpp"
#include "sim/state_hash.hpp"
#include "sim/engine/tables.hpp"
#include "sim/engine/world_build.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ruv;

int fail(const std::string& text) {
  std::fprintf(stderr, "error: %s\n", text.c_str());
  return 2;
}

std::span<const uint8_t> as_bytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// A table member of the bundle directory; `present` false when it is absent and optional.
struct Member {
  bool present = false;
  std::string bytes;
};
Result<Member> read_member(const fs::path& dir, const char* name, bool required) {
  platform::FileRead r = platform::read_file(dir / name);
  if (r.ok) return Member{true, std::move(r.bytes)};
  if (r.error.not_found && !required) return Member{};
  return make_error(std::string(name) + ": " + r.error.message);
}

Result<sim::BakedTables> read_tables(const fs::path& dir, sim::GameId game) {
  Member members[6];
  const char* names[6] = {"search.bin", "build.tab.bin", "build.dat.bin", "bldgprm.bin", "spells.bin",
                          sim::is_vn2(game) ? "vn2-models.bin" : "vn1-models.bin"};
  for (int i = 0; i < 6; ++i) {
    Result<Member> m = read_member(dir, names[i], i < 3);
    if (!m) return m.error();
    members[i] = std::move(*m);
  }
  Result<sim::BakedTables> tables =
      sim::build_search_grid(as_bytes(members[0].bytes), as_bytes(members[1].bytes), as_bytes(members[2].bytes), game);
  if (!tables) return tables.error();
  if (members[3].present) {
    tables = sim::install_bldgprm_table(std::move(*tables), as_bytes(members[3].bytes));
    if (!tables) return tables.error_context("bldgprm.bin");
  }
  if (members[4].present) {
    tables = sim::install_spell_table(std::move(*tables), as_bytes(members[4].bytes));
    if (!tables) return tables.error_context("spells.bin");
  }
  if (members[5].present) {
    tables = sim::install_model_table(std::move(*tables), game, as_bytes(members[5].bytes));
    if (!tables) return tables.error_context(names[5]);
  }
  return tables;
}

// The least of the application's level set-up that a build needs: the package's planes and things,
// its seed, the game's standard chassis, the night flag, seat 0 as wizard 0.
struct MinimalLevelSetup {
  sim::TerrainPlanes planes;
  std::vector<sim::LevelThing> things;
  uint32_t seed = 0;
  sim::GameId game = sim::GameId::vn1;
  uint8_t night = 0;
};

Result<MinimalLevelSetup> minimal_level_setup(app::LevelPackage package) {
  if (!package.height || !package.type || !package.shading || !package.angle)
    return make_error("the package lacks terrain planes (height, type, shading and angle are needed)");
  MinimalLevelSetup s;
  s.planes.height = std::move(*package.height);
  s.planes.type = std::move(*package.type);
  s.planes.shading = std::move(*package.shading);
  s.planes.angle = std::move(*package.angle);
  if (package.ceiling) s.planes.ceiling = std::move(*package.ceiling);
  if (Status planes = sim::check_terrain_planes(s.planes); !planes) return planes.error();
  for (const formats::Thing& t : package.things) {
    sim::LevelThing l;
    if (t.par3) l.par3 = static_cast<int16_t>(*t.par3);
    l.slot = t.slot;
    l.class_ = t.class_;
    l.model = t.model;
    l.x = t.x;
    l.y = t.y;
    l.dis_id = t.dis_id;
    l.swi_sz = t.swi_sz;
    l.swi_id = t.swi_id;
    l.parent = t.parent;
    l.child = t.child;
    l.kind = static_cast<uint8_t>(t.kind);
    s.things.push_back(l);
  }
  s.seed = package.genparams ? package.genparams->seed : 0;
  s.game = package.meta.game;
  s.night = sim::is_vn2(s.game) && package.level && package.level->map_type != formats::MapType::day ? 1 : 0;
  return s;
}

// Scripted controls for tick t: a small linear congruential walk, the same in every process.
sim::SeatControls scripted_controls(uint32_t& state) {
  auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return state >> 16;
  };
  sim::SeatControls c;
  c.stick_x = static_cast<int16_t>(static_cast<int>(next() % 255) - 127);
  c.stick_y = static_cast<int16_t>(static_cast<int>(next() % 255) - 127);
  c.forward = next() % 3 != 0;
  c.backward = next() % 11 == 0;
  c.left = next() % 7 == 0;
  c.right = next() % 7 == 0;
  return c;
}

void run_ticks(sim::SimSession& session, int ticks, bool slots) {
  sim::World& w = *session.world;
  sim::SeatPose pose;
  pose.x = 0x8000;
  pose.y = 0x8000;
  pose.z = static_cast<int16_t>(sim::terrain_height_at(w.g.t.height, pose.x, pose.y) + 512);
  sim::ControllerRow row;
  uint8_t flag = 0;
  uint32_t script = 7;
  const bool second = w.g.verbs[sim::Verb::FlightVerb] != 0;
  auto print_phase = [&](std::string_view label) {
    if (!slots && (label.starts_with("slot ") || label.starts_with("vaskel_dispatch") || label.starts_with("spell steal")))
      return;
    std::printf("  %.*s\n", static_cast<int>(label.size()), label.data());
  };
  const sim::FnRef<void(std::string_view)> phase = print_phase;
  const sim::TickObserver observer{&phase, nullptr};
  for (int t = 0; t < ticks; ++t) {
    sim::set_trace_tick(static_cast<uint64_t>(t));
    sim::SeatTickEntry entry;
    entry.seat = 0;
    entry.drive.pose = &pose;
    entry.drive.controller_row = second ? &row : nullptr;
    entry.drive.flag_cell = &flag;
    entry.drive.controls = scripted_controls(script);
    std::printf("tick %d\n", t);
    sim::world_tick(w, std::span<sim::SeatTickEntry>(&entry, 1), &observer);
    ++session.tick;
    std::printf("digest %016llx\n", static_cast<unsigned long long>(sim::session_hash(session)));
  }
}

}  // namespace

int main(int argc, char** argv) {
  int ticks = 0;
  bool slots = false;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--slots") {
      slots = true;
    } else if (a == "--ticks" && i + 1 < argc) {
      const std::string n = argv[++i];
      if (n.empty() || n.size() > 7 || n.find_first_not_of("0123456789") != std::string::npos)
        return fail("--ticks: not a tick count: " + n);
      ticks = std::stoi(n);
    } else {
      args.push_back(a);
    }
  }
  if (args.size() != 2) return fail("usage: worldbuild_driver <level.obll> <tables directory> [--ticks N [--slots]]");
  argv[1] = args[0].data();
  argv[2] = args[1].data();
  Result<platform::InputFile> file = platform::open_input_file(argv[1]);
  if (!file) return fail(std::string(argv[1]) + ": " + file.error().message);
  app::PackageResult<app::LevelPackage> package = app::read_level_package(std::move(*file));
  if (!package) return fail(std::string(argv[1]) + ": " + formats::to_string(package.error()));
  Result<sim::BakedTables> tables = read_tables(argv[2], package->meta.game);
  if (!tables) return fail(std::string(argv[2]) + ": " + tables.error().message);
  Result<MinimalLevelSetup> setup = minimal_level_setup(std::move(*package));
  if (!setup) return fail(std::string(argv[1]) + ": " + setup.error().message);

  sim::World w = sim::build_world_from_level(std::move(setup->planes), setup->things, setup->seed,
                                                   std::move(*tables), sim::standard_chassis(setup->game), setup->game,
                                                   setup->night, 0);
  std::printf("game %s\n", std::string(sim::to_string(w.game)).c_str());
  for (const sim::CensusRow& row : sim::census_by_class(w, w.g.ent.size()))
    std::printf("census (%u,%u) x%llu\n", unsigned{row.class_}, unsigned{row.model},
                static_cast<unsigned long long>(row.count));
  for (const sim::Misfit& m : w.g.misfits)
    std::printf("misfit (%u,%u) x%u\n", unsigned{m.class_}, unsigned{m.model}, m.count);
  for (size_t i = 0; i < w.start_markers.size(); ++i) {
    const sim::StartMarker& m = w.start_markers[i];
    if (m.present) {
      std::printf("start %zu (%d,%d)\n", i, m.x, m.y);
    } else {
      std::printf("start %zu none\n", i);
    }
  }
  std::printf("item_changed %u\n", unsigned{w.item_changed});
  const std::pair<const char*, const std::vector<uint8_t>*> planes[] = {
      {"height", &w.g.t.height}, {"type", &w.g.t.type}, {"shading", &w.g.t.shading},
      {"angle", &w.g.t.angle},   {"ceiling", &w.g.t.ceiling}};
  for (const auto& [name, plane] : planes) std::printf("plane %s %s\n", name, import::sha256_hex(*plane).c_str());
  if (ticks > 0) {
    // The session's own flight tier stays as made; only its World is ticked.
    sim::SimSession session = sim::session_default();
    session.world.emplace(std::move(w));
    run_ticks(session, ticks, slots);
  }
  return 0;
}
