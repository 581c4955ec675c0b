/*
 * Puts SDL2's video start-up, window calls and event queue behind plain functions. video_start
 * belongs before window_new, because its hints are read while the video subsystem initialises.
 * Most of the other window functions pass a raw handle straight to SDL, which holds all the state.
 * Events flow one way: poll_window_events gathers a batch and translate_events turns it into
 * records, looking ahead in the batch to pair a key press with its text and to spot a keyboard
 * reset.
 */
#include "render/window.hpp"

#include <SDL.h>

#include <algorithm>
#include <string>

#include "platform/env.hpp"
#include "render/renderer.hpp"

namespace ruv::render {

namespace {

LogicalKey logical_of(SDL_Keycode sym) {
  switch (sym) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      return LogicalKey::enter;
    case SDLK_ESCAPE:
      return LogicalKey::escape;
    case SDLK_BACKSPACE:
      return LogicalKey::backspace;
    case SDLK_SPACE:
      return LogicalKey::space;
    case SDLK_TAB:
      return LogicalKey::tab;
    default:
      // Printable ASCII without the space, 0x21 to 0x7E. Keys that have no character carry a high
      // bit in their SDL keycode and so end up as other, as do Delete (0x7F) and letters beyond
      // ASCII.
      return sym >= 0x21 && sym < 0x7F ? LogicalKey::character : LogicalKey::other;
  }
}

bool is_focus_lost(const SDL_Event& e) {
  return e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_FOCUS_LOST;
}

// The key releases from `i` on are SDL's keyboard reset: a run of releases ending in a focus loss.
bool reset_release(std::span<const SDL_Event> events, size_t i) {
  for (size_t j = i; j < events.size(); ++j) {
    if (is_focus_lost(events[j])) return true;
    // Another kind of event in between breaks the run: key up, key up, focus lost is a reset for
    // both releases, but key up, motion, focus lost is not.
    if (events[j].type != SDL_KEYUP) return false;
  }
  // A run that reaches the end of the batch counts as ordinary releases.
  return false;
}

MouseButton button_of(uint8_t button) {
  switch (button) {
    case SDL_BUTTON_LEFT: return MouseButton::left;
    case SDL_BUTTON_RIGHT: return MouseButton::right;
    case SDL_BUTTON_MIDDLE: return MouseButton::middle;
    default: return MouseButton::other;
  }
}

}  // namespace

Status video_start() {
  // SDL turns no signal into a quit event: the program catches SIGINT and SIGTERM itself where it
  // can end in order (platform/signals.hpp), and elsewhere they end it as usual.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // Wayland is passed over when no compositor can be reached (its library would complain on the
  // console).
  if (!platform::env_present("SDL_VIDEODRIVER") && !platform::env_present("WAYLAND_DISPLAY") &&
      !platform::env_present("XDG_RUNTIME_DIR")) {
    // A comma-separated list in SDL's own order of preference: x11, wayland, offscreen becomes
    // "x11,offscreen".
    std::string drivers;
    for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
      const std::string name = SDL_GetVideoDriver(i);
      if (name != "wayland") drivers += (drivers.empty() ? "" : ",") + name;
    }
    // Must precede SDL_InitSubSystem, which picks the driver.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
  }
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return make_error(SDL_GetError());
  // Without a display SDL falls back on drivers that show nothing; they serve only when asked for.
  const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
  if ((driver == "offscreen" || driver == "dummy") && platform::env_text("SDL_VIDEODRIVER") != driver) {
    // Undoes the successful start above, so an error return leaves no video reference behind. The
    // driver name is a copy and outlives the shutdown.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return make_error("no display (SDL found only its " + driver + " video driver)");
  }
  return {};
}

Result<std::shared_ptr<SDL_Window>> window_new(const WindowDesc& desc) {
  // High-DPI mode lets the drawable have more pixels than the window has screen units, so the two
  // sizes must not be mixed.
  uint32_t flags = renderer_window_flags() | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (desc.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  // The size asked for is in screen units; the cap also keeps the casts to int from going
  // negative.
  SDL_Window* window = SDL_CreateWindow(desc.title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                        static_cast<int>(std::min<uint32_t>(desc.width, 16384)),
                                        static_cast<int>(std::min<uint32_t>(desc.height, 16384)), flags);
  if (window == nullptr) return make_error(SDL_GetError());
  // The deleter ties the window's life to the last shared owner; the raw pointers taken by the
  // functions below own nothing.
  return std::shared_ptr<SDL_Window>(window, SDL_DestroyWindow);
}

std::pair<uint32_t, uint32_t> window_inner_size(SDL_Window* window) {
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(window, &w, &h);
  return {static_cast<uint32_t>(std::max(w, 0)), static_cast<uint32_t>(std::max(h, 0))};
}

std::optional<std::pair<uint32_t, uint32_t>> window_monitor_size(SDL_Window* window) {
  const int display = SDL_GetWindowDisplayIndex(window);
  SDL_Rect bounds{};
  // The index is tested first, so a failed lookup never reaches the bounds query.
  if (display < 0 || SDL_GetDisplayBounds(display, &bounds) != 0 || bounds.w <= 0 || bounds.h <= 0) return std::nullopt;
  return std::pair<uint32_t, uint32_t>{static_cast<uint32_t>(bounds.w), static_cast<uint32_t>(bounds.h)};
}

bool window_has_focus(SDL_Window* window) { return (SDL_GetWindowFlags(window) & SDL_WINDOW_INPUT_FOCUS) != 0; }

// SDL's desktop fullscreen value includes this bit, so the test holds for both kinds of
// fullscreen.
bool window_is_fullscreen(SDL_Window* window) { return (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0; }

void window_set_fullscreen(SDL_Window* window, bool on) {
  SDL_SetWindowFullscreen(window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
}

void window_set_inner_size(SDL_Window* window, uint32_t width, uint32_t height) {
  if ((SDL_GetWindowFlags(window) & SDL_WINDOW_MAXIMIZED) != 0) SDL_RestoreWindow(window);
  // The window's size is in screen units; the drawable may hold more pixels on a high-density display.
  int units_w = 0, units_h = 0, pixels_w = 0, pixels_h = 0;
  SDL_GetWindowSize(window, &units_w, &units_h);
  SDL_GL_GetDrawableSize(window, &pixels_w, &pixels_h);
  const auto scaled = [](uint32_t want, int units, int pixels) {
    // Scales pixels back to units: with a window of 800 units and 1600 pixels, a wish for 1280
    // gives 1280 * 800 / 1600 = 640. The product is 64-bit so that it cannot overflow; without
    // extra density the wish passes unchanged.
    const uint64_t v = units > 0 && pixels > units ? uint64_t{want} * static_cast<uint64_t>(units) / static_cast<uint64_t>(pixels) : want;
    // A wish of 0 becomes 1, so SDL gets a positive size.
    return static_cast<int>(std::clamp<uint64_t>(v, 1, 16384));
  };
  SDL_SetWindowSize(window, scaled(width, units_w, pixels_w), scaled(height, units_h, pixels_h));
}

void window_set_title(SDL_Window* window, const std::string& title) { SDL_SetWindowTitle(window, title.c_str()); }

void window_request_focus(SDL_Window* window) { SDL_RaiseWindow(window); }

bool window_lock_pointer(bool on) {
  return SDL_SetRelativeMouseMode(on ? SDL_TRUE : SDL_FALSE) == 0 && (SDL_GetRelativeMouseMode() == SDL_TRUE) == on;
}

bool window_confine_pointer(SDL_Window* window, bool on) {
  // This call returns nothing, so reading the grab back is how a refusal shows.
  SDL_SetWindowGrab(window, on ? SDL_TRUE : SDL_FALSE);
  return (SDL_GetWindowGrab(window) == SDL_TRUE) == on;
}

void window_show_cursor(bool on) { SDL_ShowCursor(on ? SDL_ENABLE : SDL_DISABLE); }

void window_warp_cursor(SDL_Window* window, float x, float y) {
  SDL_WarpMouseInWindow(window, static_cast<int>(x), static_cast<int>(y));
}

std::vector<WindowEvent> poll_window_events(uint32_t wait_ms) {
  std::vector<SDL_Event> events;
  SDL_Event e;
  // A timeout returns 0 and leaves the event unset, so it is not stored. The whole queue is
  // gathered before translation because the translation looks ahead.
  if (SDL_WaitEventTimeout(&e, static_cast<int>(wait_ms)) != 0) events.push_back(e);
  while (SDL_PollEvent(&e) != 0) events.push_back(e);
  return translate_events(events);
}

std::vector<WindowEvent> translate_events(std::span<const SDL_Event> events) {
  std::vector<WindowEvent> out;
  for (size_t i = 0; i < events.size(); ++i) {
    const SDL_Event& e = events[i];
    switch (e.type) {
      case SDL_WINDOWEVENT:
        switch (e.window.event) {
          case SDL_WINDOWEVENT_SIZE_CHANGED:
            // SDL reports this size in screen units; window_inner_size gives the pixels.
            out.emplace_back(Resized{static_cast<uint32_t>(std::max(e.window.data1, 0)),
                                     static_cast<uint32_t>(std::max(e.window.data2, 0))});
            break;
          case SDL_WINDOWEVENT_CLOSE: out.emplace_back(CloseRequested{}); break;
          case SDL_WINDOWEVENT_FOCUS_GAINED: out.emplace_back(Focused{true}); break;
          case SDL_WINDOWEVENT_FOCUS_LOST: out.emplace_back(Focused{false}); break;
          default: break;
        }
        break;
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        const bool pressed = e.type == SDL_KEYDOWN;
        // Drops just this release; the next ones in the run are each tested from their own index.
        if (!pressed && reset_release(events, i)) break;
        KeyInput key;
        // SDL numbers its scancodes by USB HID usage, so the value matches the codes in the key
        // namespace without a table.
        if (e.key.keysym.scancode != SDL_SCANCODE_UNKNOWN) key.physical = static_cast<uint16_t>(e.key.keysym.scancode);
        key.logical = logical_of(e.key.keysym.sym);
        key.pressed = pressed;
        key.repeat = e.key.repeat != 0;
        if (pressed && i + 1 < events.size() && events[i + 1].type == SDL_TEXTINPUT) {
          key.text = events[i + 1].text.text;
          // Consumes the text event along with its press. A text event that does not directly
          // follow a press reaches the default case and yields no record.
          ++i;
        } else if (key.logical == LogicalKey::character) {
          // Without a text event, the keycode itself serves, and it ignores Shift: Shift+A may
          // press with "A" but releases with "a". The character range checked in logical_of makes
          // the cast to char lossless.
          key.text = std::string(1, static_cast<char>(e.key.keysym.sym));
        }
        out.emplace_back(std::move(key));
        break;
      }
      case SDL_MOUSEMOTION:
        // One SDL motion gives two records, the relative one first.
        out.emplace_back(RawMotion{static_cast<double>(e.motion.xrel), static_cast<double>(e.motion.yrel)});
        out.emplace_back(CursorMoved{static_cast<float>(e.motion.x), static_cast<float>(e.motion.y)});
        break;
      case SDL_MOUSEWHEEL: {
        // Undoes the sign reversal of flipped scrolling, so that positive y keeps one meaning.
        const float flip = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
        out.emplace_back(MouseWheel{false, flip * e.wheel.preciseX, flip * e.wheel.preciseY});
        break;
      }
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        out.emplace_back(MouseInput{e.type == SDL_MOUSEBUTTONDOWN, button_of(e.button.button)});
        break;
      default:
        break;
    }
  }
  return out;
}

}  // namespace ruv::render
