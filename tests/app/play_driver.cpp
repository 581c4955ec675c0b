// A scripted play run through the App without a window: a baked tree written into the given
// folder, its level played over frames of random length (from a seed), the vaskel flown forward
// and turning, the local player killed and risen again. Prints, per frame, the frame's time, the
// session's tick and hash, after the program's own lines of that frame.
//
// --level and --pool choose the level of the tree and the entity pool's slots (1000). With
// --save-at F the level is played as a campaign's level: after frame F the game is saved to the
// campaign's first slot (under <folder>/saves), the first rival's castle and the pool's refusals
// are printed and the session goes on for --trail ticks of a fixed input, each printed with its
// hash. With --resume the run plays nothing: it resumes that slot (a later process over the same
// folder) and prints the same lines, which must equal the saving run's.
//
//   play_driver <folder> [--game vn1|vn1uf|vn2] [--level N] [--pool N] [--seed N] [--frames N]
//               [--save-at F | --resume] [--trail N]
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/config/level_paths.hpp"
#include "app/level/campaign.hpp"
#include "app/level/level_load.hpp"
#include "app/play/session_start.hpp"
#include "app/screens/ingame_menu.hpp"
#include "platform/diag.hpp"
#include "sim/engine/seats.hpp"
#include "sim/session.hpp"
#include "sim/state_hash.hpp"
#include "support/play_app.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ruv;

int usage() {
  std::fprintf(stderr,
               "usage: play_driver <folder> [--game vn1|vn1uf|vn2] [--level N] [--pool N] [--seed N] "
               "[--frames N] [--save-at F | --resume] [--trail N]\n");
  return 2;
}

struct Run {
  sim::GameId game = sim::GameId::vn1;
  uint32_t level = 0;
  uint64_t seed = 1;
  int frames = 300;
  std::optional<int> save_at;
  bool resume = false;
  int trail = 0;
  uint64_t pool = 1000;
};

void print(const std::string& line) { platform::write_stdout(line); }

std::string hex(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "%016" PRIx64, value);
  return text;
}

// The campaign the slot runs save and resume: a new one of the game, at the run's level.
app::CampaignState slot_campaign(const Run& run) {
  app::CampaignState campaign;
  campaign.game = run.game;
  campaign.record = app::new_campaign_record(run.game);
  campaign.slot = 0;
  campaign.campaign_level = run.level;
  if (auto* vn1 = std::get_if<app::Vn1CampaignRecord>(&campaign.record))
    vn1->campaign_level = static_cast<uint16_t>(run.level);
  return campaign;
}

app::LoadOptions slot_load_options(const Run& run) {
  app::LoadOptions options;
  options.pool_slots = run.pool;
  return options;
}

// The first rival's castle: its register entry and, when that names a thing, the castle's level;
// and the allocations the pool refused so far.
void print_rival_castle(const sim::World& world) {
  if (world.rivals.empty()) return print("rival castle: no rival\n");
  const uint8_t wizard = world.rivals.front().wizard_number & 7;
  const uint16_t castle = world.g.castle_reg[wizard];
  std::string line = "rival castle: wizard " + std::to_string(wizard) + " slot " + std::to_string(castle);
  if (castle != 0 && castle < world.g.ent.size()) line += " level " + std::to_string(world.g.ent[castle].f26);
  print(line + ", pool refusals " + std::to_string(world.g.exhausted) + "\n");
}

// Ticks of a fixed input (thrust, a slow turn, the left hand firing now and then), each printed
// with the session's hash before it.
void print_trail(sim::SimSession& session, int ticks) {
  for (int i = 0; i < ticks; ++i) {
    print("trail tick " + std::to_string(session.tick) + " hash " + hex(sim::session_hash(session)) + "\n");
    sim::FlightInput in;
    in.thrust = 1.0f;
    in.yaw_delta = 0.02f;
    in.fire_left = i % 40 < 3;
    sim::session_step_single(session, in);
  }
  print("trail end tick " + std::to_string(session.tick) + " hash " + hex(sim::session_hash(session)) + "\n");
}

// One frame of the script; true when the program asked to end.
bool scripted_frame(app::App& app, const test::ScriptedClock& clock, int frame, uint64_t& state) {
  app.forward = true;
  app.arrow_right = (frame / 40) % 2 == 0;
  app.fire_left_held = frame % 7 < 3;
  if (frame == 60) app.suicide_request = true;
  const sim::World* world = app.level_state->session.world ? &*app.level_state->session.world : nullptr;
  if (frame > 60 && world && sim::seat_state(*world, app::g_local_seat) == 2) app.respawn_request = true;
  const std::chrono::nanoseconds step = test::random_frame_time(state);
  const bool exit = test::run_frame(app, clock, step);
  char line[160];
  std::snprintf(line, sizeof line, "frame %d dt %.3f ms tick %" PRIu64 " hash %016" PRIx64 "\n", frame,
                static_cast<double>(step.count()) / 1e6, app.level_state->session.tick,
                sim::session_hash(app.level_state->session));
  print(line);
  return exit;
}

int resume_run(const Run& run, const test::ScriptedClock& clock) {
  app::AppStart start;
  start.config_path = "vivivide.json";
  start.campaign = slot_campaign(run);
  start.load_options = slot_load_options(run);
  app::App app = app::app_new(std::move(start), test::scripted_services(clock));
  Result<bool> resumed = app::resume_save_slot(app, 0);
  if (!resumed || !*resumed || !app.level_state || !app.level_state->session.world) {
    std::fprintf(stderr, "play_driver: no resume: %s\n", resumed ? "no level" : resumed.error().message.c_str());
    return 1;
  }
  print_rival_castle(*app.level_state->session.world);
  print_trail(app.level_state->session, run.trail);
  return 0;
}

int save_run(const Run& run, const test::ScriptedClock& clock) {
  app::AppStart start;
  start.config_path = "vivivide.json";
  start.campaign = slot_campaign(run);
  start.load_options = slot_load_options(run);
  Result<app::LoadedLevel> level =
      app::load_level(app::campaign_level_request(start.load_options, *start.campaign, run.level));
  if (!level) {
    std::fprintf(stderr, "play_driver: %s\n", level.error().message.c_str());
    return 1;
  }
  start.level = std::move(*level);
  app::App app = app::app_new(std::move(start), test::scripted_services(clock));
  app.pointer_grabbed = true;  // as the window grabs it for flight
  uint64_t state = run.seed;
  for (int frame = 0; frame < *run.save_at; ++frame)
    if (scripted_frame(app, clock, frame, state)) return 1;
  Result<bool> saved = app::save_game_to_slot(app, 0);
  if (!saved || !*saved) {
    std::fprintf(stderr, "play_driver: no save: %s\n", saved ? "no resume stored" : saved.error().message.c_str());
    return 1;
  }
  print("saved slot 1 — tick " + std::to_string(app.level_state->session.tick) + "\n");
  print_rival_castle(*app.level_state->session.world);
  print_trail(app.level_state->session, run.trail);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  Run run;
  for (int i = 2; i < argc; ++i) {
    const std::string_view option = argv[i];
    if (option == "--resume") {
      run.resume = true;
      continue;
    }
    if (i + 1 >= argc) return usage();
    const char* value = argv[++i];
    if (option == "--game") {
      Result<sim::GameId> parsed = app::game_id_from_text(value);
      if (!parsed) return usage();
      run.game = *parsed;
    } else if (option == "--level") {
      run.level = static_cast<uint32_t>(std::strtoul(value, nullptr, 10));
    } else if (option == "--seed") {
      run.seed = std::strtoull(value, nullptr, 10);
    } else if (option == "--frames") {
      run.frames = std::atoi(value);
    } else if (option == "--save-at") {
      run.save_at = std::atoi(value);
    } else if (option == "--pool") {
      run.pool = std::strtoull(value, nullptr, 10);
    } else if (option == "--trail") {
      run.trail = std::atoi(value);
    } else {
      return usage();
    }
  }
  if (run.resume && run.save_at) return usage();
  const fs::path folder = argv[1];
  fs::create_directories(folder);
  test::write_play_tree(folder / "baked");
  fs::current_path(folder);

  test::ScriptedClock clock;
  if (run.resume) return resume_run(run, clock);
  if (run.save_at) return save_run(run, clock);
  app::App app =
      test::play_app(test::load_play_level("baked", run.game, run.pool, run.level), app::Config{}, clock);
  app.pointer_grabbed = true;  // as the window grabs it for flight
  uint64_t state = run.seed;
  for (int frame = 0; frame < run.frames; ++frame)
    if (scripted_frame(app, clock, frame, state)) break;
  return 0;
}
