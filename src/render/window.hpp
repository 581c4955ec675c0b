#pragma once
// The game's window on SDL2: video start-up, one window made for the renderer, its pointer and
// cursor controls, and its events translated into plain records. Physical keys are USB HID usage
// codes (the scancodes of the keyboard), logical keys the key's meaning with its typed text.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/result.hpp"

struct SDL_Window;
union SDL_Event;

namespace ruv::render {

// Physical key codes (USB HID keyboard usage).
namespace key {
inline constexpr uint16_t letter(char c) { return static_cast<uint16_t>(4 + (c - 'a')); }
// 1..9 then 0.
inline constexpr uint16_t digit(int d) { return static_cast<uint16_t>(d == 0 ? 39 : 29 + d); }
inline constexpr uint16_t enter = 40, escape = 41, backspace = 42, tab = 43, space = 44, minus = 45, equals = 46;
inline constexpr uint16_t f1 = 58;  // f1 + n - 1 for Fn, n = 1..12
inline constexpr uint16_t right = 79, left = 80, down = 81, up = 82;
inline constexpr uint16_t keypad_minus = 86, keypad_plus = 87, keypad_enter = 88;
inline constexpr uint16_t left_ctrl = 224, left_shift = 225, left_alt = 226;
inline constexpr uint16_t right_ctrl = 228, right_shift = 229, right_alt = 230;
}  // namespace key

enum class LogicalKey : uint8_t { other, character, enter, escape, backspace, space, tab };

struct Resized {
  uint32_t width = 0, height = 0;
};
struct CloseRequested {};
struct Focused {
  bool focused = false;
};
struct KeyInput {
  std::optional<uint16_t> physical;  // none when the key is not identified
  LogicalKey logical = LogicalKey::other;
  std::string text;  // the typed text of a character key
  bool pressed = false;
  bool repeat = false;
};
struct CursorMoved {
  float x = 0, y = 0;
};
// Positive y: away from the user.
struct MouseWheel {
  bool pixels = false;  // a pixel delta, else lines
  float x = 0, y = 0;
};
enum class MouseButton : uint8_t { left, right, middle, other };
struct MouseInput {
  bool pressed = false;
  MouseButton button = MouseButton::other;
};
// Relative mouse motion, in device units.
struct RawMotion {
  double dx = 0, dy = 0;
};
using WindowEvent =
    std::variant<Resized, CloseRequested, Focused, KeyInput, CursorMoved, MouseWheel, MouseInput, RawMotion>;

// Starts SDL's video; the error carries SDL's text.
Status video_start();

struct WindowDesc {
  std::string title;
  uint32_t width = 640, height = 480;
  bool fullscreen = false;  // borderless, on the current display
};
// A resizable window for the renderer (renderer_window_flags); the error carries SDL's text.
Result<std::shared_ptr<SDL_Window>> window_new(const WindowDesc& desc);

// The drawable size in pixels.
std::pair<uint32_t, uint32_t> window_inner_size(SDL_Window* window);
// The size of the display that holds the window, or none when the system cannot tell.
std::optional<std::pair<uint32_t, uint32_t>> window_monitor_size(SDL_Window* window);
bool window_has_focus(SDL_Window* window);
bool window_is_fullscreen(SDL_Window* window);
void window_set_fullscreen(SDL_Window* window, bool on);
// Restores a maximised window, then sizes it so that its drawable holds width × height pixels.
void window_set_inner_size(SDL_Window* window, uint32_t width, uint32_t height);
void window_set_title(SDL_Window* window, const std::string& title);
void window_request_focus(SDL_Window* window);
// Pointer lock (relative motion with the cursor held in place) and confinement; true when the
// state asked for holds afterwards.
bool window_lock_pointer(bool on);
bool window_confine_pointer(SDL_Window* window, bool on);
void window_show_cursor(bool on);
void window_warp_cursor(SDL_Window* window, float x, float y);

// Waits up to `wait_ms` for the first event, then takes every queued one.
std::vector<WindowEvent> poll_window_events(uint32_t wait_ms);
// SDL's events as records: a key press carries the text typed with it; the key releases that SDL
// sends just before a focus loss (its keyboard reset) are dropped, so that a held key stays held
// until its own release; application quit events are left to the window's close.
std::vector<WindowEvent> translate_events(std::span<const SDL_Event> events);

}  // namespace ruv::render
