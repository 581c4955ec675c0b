/*
 * Answers which game is in force and routes pointer grabs to the window, or clears the App's own
 * flags without one.
 */
#include "app/app.hpp"

namespace ruv::app {

uint8_t g_local_seat = 0;

sim::GameId current_game(const App& app) {
  if (app.level_state) return app.level_state->level.game;
  if (app.campaign) return app.campaign->game;
  return sim::GameId::vn1;
}

void grab_pointer(App& app, bool grab) {
  if (app.window) {
    app.window->grab_pointer(app, grab);
  } else if (!grab) {
    app.pointer_grabbed = false;
    app.grab_waits_for_focus = false;
  }
}

void release_pointer(App& app) {
  if (app.window) {
    app.window->release_pointer(app);
  } else {
    // Unlike grab_pointer with false, this leaves grab_waits_for_focus as it was.
    app.pointer_grabbed = false;
  }
}

}  // namespace ruv::app
