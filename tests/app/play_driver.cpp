// A scripted play run through the App without a window: a baked tree written into the given
// folder, its level played over frames of random length (from a seed), the vaskel flown forward
// and turning, the local player killed and risen again. Prints, per frame, the frame's time, the
// session's tick and hash, after the program's own lines of that frame.
//
//   play_driver <folder> [--game vn1|vn1uf|vn2] [--seed N] [--frames N]
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/config/level_paths.hpp"
#include "platform/diag.hpp"
#include "sim/engine/seats.hpp"
#include "sim/state_hash.hpp"
#include "support/play_app.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ruv;

int usage() {
  std::fprintf(stderr, "usage: play_driver <folder> [--game vn1|vn1uf|vn2] [--seed N] [--frames N]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  sim::GameId game = sim::GameId::vn1;
  uint64_t seed = 1;
  int frames = 300;
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string_view option = argv[i];
    if (option == "--game") {
      Result<sim::GameId> parsed = app::game_id_from_text(argv[i + 1]);
      if (!parsed) return usage();
      game = *parsed;
    } else if (option == "--seed") {
      seed = std::strtoull(argv[i + 1], nullptr, 10);
    } else if (option == "--frames") {
      frames = std::atoi(argv[i + 1]);
    } else {
      return usage();
    }
  }
  const fs::path folder = argv[1];
  fs::create_directories(folder);
  test::write_play_tree(folder / "baked");
  fs::current_path(folder);

  test::ScriptedClock clock;
  app::App app = test::play_app(test::load_play_level("baked", game), app::Config{}, clock);
  app.pointer_grabbed = true;  // as the window grabs it for flight
  uint64_t state = seed;
  for (int frame = 0; frame < frames; ++frame) {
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
    platform::write_stdout(line);
    if (exit) break;
  }
  return 0;
}
