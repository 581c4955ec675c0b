#pragma once
// The second game's main menu in the App: its frame (loaded on first use, stepped, drawn, its
// cues played and its pending action carried out), the pages that netplay opens over it, and the
// window's keys and clicks routed to it.
#include <string>

#include "app/play/app.hpp"
#include "render/window.hpp"

namespace ruv::app {

// One main-menu frame of the second game's front end: loads it from "baked/assets/vn2-ui" when
// absent (failing that: "note: main menu unavailable: {} — opening the world map" and the world
// map), advances its clock and slide-in, draws it behind a black backdrop, plays its cues while
// sound is on, uploads its atlas when the renderer holds another, and carries out its action.
void frontend_vn2_frame(App& app, float dt, EventLoop& loop);

// The connection attempt's page: opened when it starts, closed (when showing) when it ends.
void frontend_vn2_open_connecting(FrontendVn2& menu);
void frontend_vn2_close_waiting(FrontendVn2& menu);
// A reported netplay error's page.
void frontend_vn2_open_message(FrontendVn2& menu, std::string text);

// Whether the main menu's input goes to the second game's front end: it is loaded, no lobby runs
// and there is no campaign or a second-game one.
bool frontend_vn2_takes_input(const App& app);
// A left-button press at the pointer, with the words answered: the name page preset with the
// second-game campaign's player name, the network form from the preferences, the save and load
// pages over the second game's eight slots.
void frontend_vn2_press(App& app);
// A key press other than Escape: Enter, Backspace, Tab, the Space key and typed text.
void frontend_vn2_key(App& app, const render::KeyInput& key);

}  // namespace ruv::app
