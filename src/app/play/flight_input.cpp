/*
 * Turns the held keys and buttons, pointer motion and one-shot requests gathered in the App into
 * one flight input. A fallen seat's overlays are dropped first, since that changes which controls
 * are locked; then movement, buttons and turning are read, autofire reshapes the fire fields, and
 * the locks blank what is left. Strafe latches, the idle count and the autofire hands live in the
 * App between calls. Requests and pointer motion are used up on the way, so a second call for the
 * same tick would lose them.
 */
#include "app/play/flight_input.hpp"

#include <algorithm>
#include <cmath>

#include "sim/engine/seats.hpp"

namespace ruv::app {

namespace {

// At 24 ticks a second this is 2.2 radians a second.
constexpr float kArrowTurn = 0.09166667f;  // radians a tick
constexpr uint16_t kRecentreInputs = 49;
constexpr uint8_t kAutofireInterval = 6;
constexpr uint8_t kMapCloseSound = 14;

float axis(bool plus, bool minus) { return static_cast<float>(plus) - static_cast<float>(minus); }

// A non-finite value counts as 0 (a recorded NaN could not be read back).
float finite_or_zero(float v) { return std::isfinite(v) ? v : 0.0f; }

int16_t rounded_word(float v) {
  // The clamp comes before the cast because converting an out-of-range float to an integer is
  // undefined: 40000 becomes 32767 and NaN becomes 0.
  return static_cast<int16_t>(std::clamp(std::round(finite_or_zero(v)), -32768.0f, 32767.0f));
}

const sim::World* level_world(const App& app) {
  return app.level_state && app.level_state->session.world ? &*app.level_state->session.world : nullptr;
}

bool map_screen_showing(const App& app) { return app.renderer && app.renderer->map_screen_showing(); }

// A dying or dead local seat that has not risen as a ghost leaves the map screen and the spell
// selector and lets go of both buttons.
void drop_overlays_of_fallen_seat(App& app) {
  const sim::World* world = level_world(app);
  if (app.screen != Screen::playing || !world) return;
  const uint8_t seat = g_local_seat;
  RUV_ASSERT(seat < world->player.size() && "the local seat has a seat record");
  if (!(sim::seat_is_dying(*world, seat) || sim::seat_is_dead(*world, seat)) || world->player[seat].banish_parked != 0)
    return;
  if (map_screen_showing(app)) {
    app.renderer->set_map_screen(false);
    if (app.audio && app.config.audio.sound) app.audio->request_own_sound(kMapCloseSound);
    grab_pointer(app, true);
    // Without this the stick would still hold the deflection it had when the map closed, and the
    // view would turn by it.
    app.stick = {};
  }
  if (app.selector_open) {
    app.selector_open = false;
    app.selector_pick.reset();
    grab_pointer(app, true);
  }
  app.fire_left_held = app.fire_right_held = false;
}

// Gives the strafe direction and notes in the latches which keys this input has seen down. With
// both keys held VN2 strafes right and the other games stay still. The caller must read the
// latches before this call, as they are overwritten here.
float strafe_of(App& app, bool suppressed) {
  const bool left = app.strafe_left, right = app.strafe_right;
  std::array<bool, 2>& latch = app.strafe_latches;
  if (left && !right) {
    latch = {!suppressed, false};
    return -1.0f;
  }
  if (right && !left) {
    latch = {false, !suppressed};
    return 1.0f;
  }
  if (!left && !right) {
    latch = {false, false};
    return 0.0f;
  }
  const float both = sim::is_vn2(current_game(app)) ? 1.0f : 0.0f;
  if (suppressed) {
    latch = {false, false};
  } else {
    latch = {true, true};
  }
  return both;
}

}  // namespace

// Decides whether a hand fires this tick; call it once a tick, as the countdown runs even while
// the button is up. Kind 0 fires as long as the button is held, kind 1 once per press, and the
// others on the press, with kind 3 repeating while the hand stays armed. A hand disarmed during a
// hold needs a new press to repeat.
bool autofire_hand_step(AutofireHand& hand, bool fire, uint8_t kind) {
  const uint8_t before = hand.countdown;
  if (hand.countdown > 0) --hand.countdown;
  if (!fire) {
    hand.armed = false;
    hand.held_last = false;
    return false;
  }
  const bool newly = !hand.held_last;
  hand.held_last = true;
  switch (kind) {
    case 0:
      hand.armed = false;
      return true;
    case 1:
      hand.armed = false;
      return newly;
    default:
      if (newly) {
        hand.armed = true;
        hand.countdown = kAutofireInterval;
        return true;
      }
      // Tests the value from before the decrement: a shot at tick 0 sets 6, tick 1 sees 6, tick 5
      // sees 2, and tick 6 sees 1 and fires again.
      if (kind == 3 && hand.armed && before <= 1) {
        hand.countdown = kAutofireInterval;
        return true;
      }
      return false;
  }
}

sim::FlightInput build_live_flight_input(App& app) {
  sim::FlightInput in;
  drop_overlays_of_fallen_seat(app);

  const bool netplay_panel = app.net_session && app.slot_panel && !app.paused;
  const bool suppressed = app.quit_prompt || netplay_panel;
  // Two strengths of lock: the map's spellbook blocks firing and turning but lets the seat keep
  // moving, while the quit prompt or the netplay panel also stops thrust, strafe and lift.
  const bool locked = (map_screen_showing(app) && app.in_map_spellbook) || suppressed;

  // Strafe and barrel roll: both keys pressed within one tick roll once.
  const bool latched = app.strafe_latches[0] || app.strafe_latches[1];
  in.strafe = strafe_of(app, suppressed);
  if (app.strafe_left && app.strafe_right && !suppressed && !latched)
    in.barrel_roll = !app.config.controls.preferences.disable_barrel_roll;

  if (app.level_state) {
    const sim::SimSession& session = app.level_state->session;
    RUV_ASSERT(g_local_seat < session.barrel_rolls.size() && "the local seat has a flight row");
    // While a roll is under way the sideways stick is cleared in the App itself, so the old
    // deflection does not return when the roll ends.
    if (session.barrel_rolls[g_local_seat].stage != 0) app.stick.x = 0;
  }

  const ControlModels& models = app.config.controls.models;
  in.thrust = axis(app.forward, app.back);
  in.lift = models.altitude == AltitudeModel::enhanced ? axis(app.climb, app.descend) : 0.0f;
  in.fire_left = app.fire_left_held && app.pointer_grabbed && !locked;
  in.fire_right = app.fire_right_held && app.pointer_grabbed && !locked;

  // Each request is taken and reset in one step, so a key press acts on a single tick. Full stop
  // is also held on for as long as the netplay panel is open.
  in.vn2_select = std::exchange(app.select_vn2, std::nullopt);
  in.spell_ring = std::exchange(app.level_cap_request, std::nullopt);
  in.equip_left = std::exchange(app.equip_left_request, std::nullopt);
  in.equip_right = std::exchange(app.equip_right_request, std::nullopt);
  in.full_stop = std::exchange(app.full_stop_request, false) || netplay_panel;
  in.respawn = std::exchange(app.respawn_request, false);
  in.demolish = std::exchange(app.demolish_request, false);
  in.suicide = std::exchange(app.suicide_request, false);
  in.cheat = std::exchange(app.pending_cheat, sim::kCheatNone);
  in.raw_dx = rounded_word(std::exchange(app.raw_dx, 0.0f));

  if (models.thrust == ThrustModel::enhanced) {
    in.yaw_delta = finite_or_zero(app.aim.x) + axis(app.arrow_right, app.arrow_left) * kArrowTurn;
    in.pitch_delta = finite_or_zero(app.aim.y) + axis(app.arrow_up, app.arrow_down) * kArrowTurn;
  } else {
    const bool assistant = app.config.controls.preferences.fly_assistant == FlyAssistant::on;
    // Counts inputs with the stick off centre and no button held, and recentres the stick on the
    // 49th. The fire fields still mean held buttons here; after the autofire step below, the gaps
    // between shots would count as idle.
    if (assistant && !in.fire_left && !in.fire_right) {
      if (app.stick.x != 0 || app.stick.y != 0) {
        if (app.stick_idle_ticks < 65535) ++app.stick_idle_ticks;
        if (app.stick_idle_ticks == kRecentreInputs) {
          app.stick = {};
          app.stick_idle_ticks = 0;
        }
      }
    } else {
      app.stick_idle_ticks = 0;
    }
    in.stick_x = rounded_word(app.stick.x);
    in.stick_y = rounded_word(app.stick.y);
  }

  AutofireState& autofire = app.autofire;
  if (app.config.controls.preferences.autofire && app.level_state) {
    const sim::SimSession& session = app.level_state->session;
    const sim::World* world = level_world(app);
    bool restored = false;
    if (world) {
      RUV_ASSERT(g_local_seat < world->won.size() && "the local seat has a seat record");
      restored = world->won[g_local_seat] != 0;
    }
    // Only the change to restored disarms the hands, so a press made afterwards can arm them
    // again.
    if (restored && !autofire.restored_last)
      for (AutofireHand& hand : autofire.hands) hand.armed = false;
    autofire.restored_last = restored;
    // A locked button arrives here as released, so one still held when the lock ends counts as a
    // new press.
    in.fire_left = autofire_hand_step(autofire.hands[0], in.fire_left, sim::session_autofire(session, g_local_seat, 0));
    in.fire_right =
        autofire_hand_step(autofire.hands[1], in.fire_right, sim::session_autofire(session, g_local_seat, 1));
  } else if (!app.config.controls.preferences.autofire) {
    for (AutofireHand& hand : autofire.hands) hand.armed = false;
  }

  if (locked) {
    in.stick_x = in.stick_y = 0;
    in.yaw_delta = in.pitch_delta = 0;
  }
  if (suppressed) in.thrust = in.strafe = in.lift = 0;
  // Cleared even when locked, or motion made under a lock would turn the view once it ends.
  app.aim = {};
  return in;
}

float seat_aim_yaw(const sim::SimSession& session, uint8_t seat) {
  RUV_ASSERT(seat < session.flight_states.size() && seat < session.thrust_models.size() &&
             seat < session.pending_yaws.size() && "seat within the flight tier");
  const float yaw = session.flight_states[seat].yaw;
  if (session.thrust_models[seat] == sim::ThrustModel::classic) return yaw;
  return yaw + session.pending_yaws[seat];
}

}  // namespace ruv::app
