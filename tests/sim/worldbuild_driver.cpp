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
// vn2-models.bin). The World is built as the program's level load builds it: the application's
// level set-up (rivals, level items, stage variables) and build_world_from_setup. Bad input:
// "error: ..." on standard error, exit 2.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/level/level_load.hpp"
#include "app/level/level_package.hpp"
#include "app/level/level_setup.hpp"
#include "app/level/level_spellbook.hpp"
#include "formats/level_records.hpp"
#include "import/bake.hpp"
#include "platform/files.hpp"
#include "sim/engine/mirror.hpp"
#include "sim/engine/tick.hpp"
#include "sim/engine/sim_vars.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/session.hpp"
#include "sim/session_world.hpp"
#include "sim/state_hash.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ruv;

int fail(const std::string& text) {
  std::fprintf(stderr, "error: %s\n", text.c_str());
  return 2;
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

// The world bundle's engine tables as the level load finds them in a bundle.
Result<formats::AssetBundle> read_table_bundle(const fs::path& dir, sim::GameId game) {
  formats::AssetBundle bundle;
  bundle.manifest.variant = dir.filename().string();
  struct Slot {
    const char* name;
    std::optional<std::vector<uint8_t>>* member;
    bool required;
  };
  const Slot slots[] = {{"search.bin", &bundle.search, true},
                        {"build.tab.bin", &bundle.build_tab, true},
                        {"build.dat.bin", &bundle.build_dat, true},
                        {"bldgprm.bin", &bundle.bldgprm, false},
                        {"spells.bin", &bundle.spells, false},
                        {sim::is_vn2(game) ? "vn2-models.bin" : "vn1-models.bin", &bundle.models, false}};
  for (const Slot& slot : slots) {
    Result<Member> m = read_member(dir, slot.name, slot.required);
    if (!m) return m.error();
    if (m->present) *slot.member = std::vector<uint8_t>(m->bytes.begin(), m->bytes.end());
  }
  return bundle;
}

// The level set-up that the program's level load assembles for seat 0 alone with the default
// spellbook choice; the tables directory stands in for the tileset bundle and its assets folder.
Result<app::LevelSetup> level_setup_of(const app::LevelPackage& package, const fs::path& tables_dir) {
  if (!package.height || !package.type || !package.shading || !package.angle)
    return make_error("the package lacks terrain planes (height, type, shading and angle are needed)");
  Result<formats::AssetBundle> bundle = read_table_bundle(tables_dir, package.meta.game);
  if (!bundle) return bundle.error();
  app::LoadRequest request;
  request.seats = {0};
  std::vector<uint8_t> vn1_book;
  if (!sim::is_vn2(package.meta.game))
    vn1_book = app::vn1_starting_spellbook(package, request.spellbook, {}, nullptr, 0, false).spells;
  Result<std::optional<app::LevelSetup>> setup = app::assemble_level_setup(request, package, *bundle, tables_dir, vn1_book);
  if (!setup) return setup.error();
  if (!*setup) return make_error("the level load made no world of it");
  return std::move(**setup);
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
  Result<app::LevelSetup> setup = level_setup_of(*package, argv[2]);
  if (!setup) return fail(std::string(argv[2]) + ": " + setup.error().message);

  sim::World w = app::build_world_from_setup(*setup);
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
