#pragma once
// The window and its events as the App takes them: the first resume opens the window and the
// renderer, each window event is routed by the current screen (the key and button maps, the wheel,
// the pointer position, focus, close and redraw), raw mouse motion steers the stick, the aim or
// the fullscreen cursor, and the pointer follows the grab rules. The event loop that drives it
// all runs until a screen asks it to end.
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "app/play/app.hpp"
#include "platform/result.hpp"
#include "render/records.hpp"
#include "render/window.hpp"

namespace ruv::app {

// The first resume: the window (titled for the level, the campaign or the program) and its
// renderer with the configuration's presentation settings, the level handed over, the grab asked
// for in play. A window or renderer that cannot be made is reported and ends the loop. A second
// resume changes nothing.
void app_resumed(App& app, EventLoop& loop);
// One event of the window.
void app_window_event(App& app, EventLoop& loop, const render::WindowEvent& event);
// Raw relative mouse motion.
void app_device_event(App& app, double dx, double dy);
// The redraw: one frame.
void app_redraw(App& app, EventLoop& loop);

// The pointer rules over the window's operations (the system window's grab and release).
void update_pointer_grab(App& app);
// A grab that waits for the focus is made once the window has it; until then, for a few frames
// after the window opened, the focus is asked for again and the cursor hidden again.
void retry_pointer_grab(App& app);

// The software pointer of a fullscreen window without a grab, on play and on the first game's
// menus: the level's pointer sprite, or the drawn arrow.
void push_pointer_quads(const App& app, std::vector<render::UiQuad>& quads);
// The map key's sound at the local seat.
void play_map_toggle_sound(App& app);
// The local seat is dying or dead on play and has not risen as a ghost.
bool local_seat_down(const LevelState* state, Screen screen);
// The window is not fullscreen (also without a window).
bool is_windowed(const WindowPort* window);
// Quitting may go ahead: no hosted server with other players connected, or the prompt was shown
// less than 5 s ago; else the prompt "{} player{} still in this session - {} again to end it for
// everyone" is shown and false returned.
bool net_quit_prompt(App& app, std::string_view action);

// The wheel's whole steps: `steps` is added to `accum`, then up to 26 whole steps are spent
// (positive forward), the fraction kept. A non-finite delta is ignored. The steps spent.
int32_t spend_wheel_steps(float& accum, float steps);
// The cursor moved by raw motion in a window of `width` x `height` (0 in a side of size 0).
float clamp_cursor(float value, uint32_t size);

// The window of the system behind the App's window port, and the event loop over SDL's video:
// video started ("cannot create event loop" on failure), then events until a screen ends it or a
// caught SIGINT or SIGTERM comes (platform/signals.hpp), which ends it as closing the window does.
std::unique_ptr<WindowPort> system_window(std::shared_ptr<SDL_Window> window);
Status event_loop_start();
void run_event_loop(App& app, EventLoop& loop);

}  // namespace ruv::app
