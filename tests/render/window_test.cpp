// The window's events as records, from SDL events built here (no display needed).
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <vector>

#include "render/window.hpp"

namespace window_test {

namespace {

using namespace ruv::render;

SDL_Event key_event(bool down, SDL_Scancode code, SDL_Keycode sym, bool repeat = false) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.repeat = repeat ? 1 : 0;
  e.key.keysym.scancode = code;
  e.key.keysym.sym = sym;
  return e;
}

SDL_Event window_event(SDL_WindowEventID id, int data1 = 0, int data2 = 0) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = static_cast<Uint8>(id);
  e.window.data1 = data1;
  e.window.data2 = data2;
  return e;
}

SDL_Event text_event(const char* text) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  std::strncpy(e.text.text, text, sizeof e.text.text - 1);
  return e;
}

const KeyInput& key_at(const std::vector<WindowEvent>& events, size_t i) { return std::get<KeyInput>(events.at(i)); }

}  // namespace

// The key releases of SDL's keyboard reset before a focus loss are dropped; a release followed by
// anything else is kept, as is a release after the focus came back.
TEST(RenderWindowEvents, FocusLossDropsTheResetReleases) {
  const std::vector<SDL_Event> events = {
      key_event(true, SDL_SCANCODE_W, SDLK_w),
      key_event(false, SDL_SCANCODE_E, SDLK_e),  // a real release: the next event is not a release
      text_event("x"),
      key_event(false, SDL_SCANCODE_W, SDLK_w),
      key_event(false, SDL_SCANCODE_LSHIFT, SDLK_LSHIFT),
      window_event(SDL_WINDOWEVENT_FOCUS_LOST),
      window_event(SDL_WINDOWEVENT_FOCUS_GAINED),
      key_event(false, SDL_SCANCODE_W, SDLK_w),
  };
  const std::vector<WindowEvent> out = translate_events(events);
  ASSERT_EQ(out.size(), 5u);
  EXPECT_TRUE(key_at(out, 0).pressed);
  EXPECT_EQ(key_at(out, 0).physical, key::letter('w'));
  EXPECT_EQ(key_at(out, 0).logical, LogicalKey::character);
  EXPECT_FALSE(key_at(out, 1).pressed);
  EXPECT_EQ(key_at(out, 1).physical, key::letter('e'));
  EXPECT_FALSE(std::get<Focused>(out[2]).focused);
  EXPECT_TRUE(std::get<Focused>(out[3]).focused);
  EXPECT_FALSE(key_at(out, 4).pressed);
  EXPECT_EQ(key_at(out, 4).physical, key::letter('w'));
}

// Keys: physical codes are the scancodes, the typed text joins its key press, named keys map to
// their logical keys; buttons, wheel, motion, resize and close.
TEST(RenderWindowEvents, Translation) {
  SDL_Event motion{};
  motion.type = SDL_MOUSEMOTION;
  motion.motion.x = 12;
  motion.motion.y = 34;
  motion.motion.xrel = -3;
  motion.motion.yrel = 4;
  SDL_Event wheel{};
  wheel.type = SDL_MOUSEWHEEL;
  wheel.wheel.preciseY = -1.5f;
  wheel.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
  SDL_Event button{};
  button.type = SDL_MOUSEBUTTONDOWN;
  button.button.button = SDL_BUTTON_RIGHT;
  const std::vector<SDL_Event> events = {
      key_event(true, SDL_SCANCODE_A, SDLK_a), text_event("A"),
      key_event(true, SDL_SCANCODE_RETURN, SDLK_RETURN, true), key_event(true, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE),
      key_event(true, SDL_SCANCODE_KP_MINUS, SDLK_KP_MINUS), key_event(true, SDL_SCANCODE_UNKNOWN, SDLK_UNKNOWN),
      motion, wheel, button, window_event(SDL_WINDOWEVENT_SIZE_CHANGED, 800, 600),
      window_event(SDL_WINDOWEVENT_CLOSE), window_event(SDL_WINDOWEVENT_EXPOSED),
  };
  const std::vector<WindowEvent> out = translate_events(events);
  ASSERT_EQ(out.size(), 11u);
  EXPECT_EQ(key_at(out, 0).text, "A");
  EXPECT_EQ(key_at(out, 1).logical, LogicalKey::enter);
  EXPECT_TRUE(key_at(out, 1).repeat);
  EXPECT_EQ(key_at(out, 1).physical, key::enter);
  EXPECT_EQ(key_at(out, 2).logical, LogicalKey::escape);
  EXPECT_EQ(key_at(out, 3).physical, key::keypad_minus);
  EXPECT_EQ(key_at(out, 4).physical, std::nullopt);
  EXPECT_EQ(std::get<RawMotion>(out[5]).dx, -3);
  EXPECT_EQ(std::get<RawMotion>(out[5]).dy, 4);
  EXPECT_EQ(std::get<CursorMoved>(out[6]).x, 12);
  EXPECT_EQ(std::get<MouseWheel>(out[7]).y, 1.5f);
  EXPECT_FALSE(std::get<MouseWheel>(out[7]).pixels);
  EXPECT_TRUE(std::get<MouseInput>(out[8]).pressed);
  EXPECT_EQ(std::get<MouseInput>(out[8]).button, MouseButton::right);
  EXPECT_EQ(std::get<Resized>(out[9]).width, 800u);
  EXPECT_TRUE(std::holds_alternative<CloseRequested>(out[10]));
}

}  // namespace window_test
