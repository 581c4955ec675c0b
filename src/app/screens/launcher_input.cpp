/*
 * Turns key events and window points into changes of the launcher's state. Points are first mapped
 * into reference units, so the hit tests can compare them with fixed coordinates, while keys move
 * a focus and act on what it rests on. Both routes meet in apply_display_settings for the Display
 * rows and in pending_action for starting or quitting, which launcher_step carries out later. An
 * open notice takes input first, and nothing beneath it reacts until it is closed.
 */
#include "app/screens/launcher_input.hpp"

#include <array>
#include <optional>

#include "app/config/settings.hpp"
#include "app/screens/launcher_draw.hpp"
#include "platform/result.hpp"

namespace ruv::app {

namespace {

// Half-open intervals [lo, hi).
bool within(float v, float lo, float hi) { return v >= lo && v < hi; }

struct RefPoint {
  float x = 0, y = 0;
};
// Undoes the frame's scale and offset: in a 1280 x 960 window s is 4/3 with no offset, so (640,
// 480) becomes (480, 360). The frame keeps s at 0.01 or more, so the division never meets zero.
RefPoint to_reference(float width, float height, float x, float y) {
  const LauncherFrame f = launcher_frame(width, height);
  return {(x - f.ox) / f.s, (y - f.oy) / f.s};
}

constexpr std::array<float, 3> kRowTops = {428, 480, 532};

const PresetGroup& row_group(uint32_t row) { return row == 1 ? controls_preset_group : render_preset_group; }

bool game_available(const LauncherScreen& launcher, uint32_t game) {
  return game < 3 && launcher.check.available[game];
}

// The focus chain Games -> row 0 -> row 1 -> row 2 -> Buttons as positions 0..4.
uint32_t focus_position(const LauncherFocus& focus) {
  switch (focus.kind) {
    case LauncherFocusKind::games: return 0;
    case LauncherFocusKind::row: return 1u + focus.row;
    case LauncherFocusKind::buttons: return 4;
  }
  return 0;
}
// Inverse of focus_position for 0 to 4. Side goes back to 1 on each move, so reaching the buttons
// by keyboard lands on Start, not Exit.
LauncherFocus focus_at(uint32_t position) {
  if (position == 0) return {LauncherFocusKind::games, 1, 0};
  if (position == 4) return {LauncherFocusKind::buttons, 1, 0};
  return {LauncherFocusKind::row, 1, static_cast<uint8_t>(position - 1)};
}

void move_focus(LauncherScreen& launcher, bool down) {
  const uint32_t at = focus_position(launcher.focus);
  // Stops at both ends instead of wrapping; the test for 0 keeps the unsigned subtraction from
  // running below zero.
  launcher.focus = focus_at(down ? std::min(at + 1, 4u) : (at == 0 ? 0 : at - 1));
}

void step_selection(LauncherScreen& launcher, bool right) {
  if (!launcher.selection) return;
  // Adding 2 modulo 3 is one step left. From game 0 leftwards the candidates are 2, then (2 + 2) %
  // 3 = 1; when neither is available the selection stays.
  const uint32_t step = right ? 1 : 2;
  uint32_t candidate = (*launcher.selection + step) % 3;
  if (!game_available(launcher, candidate)) candidate = (candidate + step) % 3;
  if (!game_available(launcher, candidate)) return;
  launcher.selection = static_cast<uint8_t>(candidate);
}

void arrow_key(LauncherScreen& launcher, bool right, Config& config) {
  switch (launcher.focus.kind) {
    case LauncherFocusKind::games: return step_selection(launcher, right);
    case LauncherFocusKind::row: return apply_display_settings(launcher, launcher.focus.row, right, config);
    case LauncherFocusKind::buttons: launcher.focus.side = right ? 1 : 0; return;
  }
}

}  // namespace

LauncherHit launcher_hit_test(float width, float height, float x, float y) {
  const RefPoint p = to_reference(width, height, x, y);
  if (within(p.y, 150, 379)) {
    // Tiles start at 25, 340 and 655 and are 280 wide, so the 35 units between them hit nothing.
    for (uint8_t i = 0; i < 3; ++i) {
      const float left = 25.0f + 315.0f * i;
      if (within(p.x, left, left + 280)) return {LauncherHitKind::game_tile, 0, i};
    }
  }
  for (uint8_t r = 0; r < 3; ++r) {
    if (!within(p.y, kRowTops[r], kRowTops[r] + 40)) continue;
    if (within(p.x, 395, 665)) return {LauncherHitKind::row_value, 0, r};
    if (within(p.x, 350, 390)) return {LauncherHitKind::row_arrow, 0, r};
    if (within(p.x, 670, 710)) return {LauncherHitKind::row_arrow, 1, r};
  }
  if (within(p.y, 618, 676)) {
    if (within(p.x, 250, 450)) return {LauncherHitKind::button, 0, 0};
    if (within(p.x, 510, 710)) return {LauncherHitKind::button, 1, 0};
  }
  return {};
}

// This rectangle overlaps the third Display row (y 554 to 572 lies in both), so a point alone
// cannot tell which is meant; launcher_click looks at notice_open first.
bool launcher_notice_ok_hit(float width, float height, float x, float y) {
  const RefPoint p = to_reference(width, height, x, y);
  return within(p.x, 380, 580) && within(p.y, 554, 612);
}

void launcher_key(LauncherScreen& launcher, const render::KeyInput& key, Config& config) {
  if (!key.pressed) return;
  using render::LogicalKey;
  const bool enter = key.logical == LogicalKey::enter || key.physical == render::key::keypad_enter;
  const bool escape = key.logical == LogicalKey::escape;
  if (launcher.notice_open) {
    if (enter || escape || key.logical == LogicalKey::space) launcher.notice_open = false;
    return;
  }
  if (escape) {
    launcher.pending_action = LauncherAction::quit;
  } else if (enter) {
    const bool on_exit = launcher.focus.kind == LauncherFocusKind::buttons && launcher.focus.side == 0;
    if (on_exit) {
      launcher.pending_action = LauncherAction::quit;
    } else {
      start_selected_game(launcher);
    }
  } else if (key.logical == LogicalKey::tab || key.physical == render::key::down) {
    move_focus(launcher, true);
  } else if (key.physical == render::key::up) {
    move_focus(launcher, false);
  } else if (key.physical == render::key::left || key.physical == render::key::right) {
    arrow_key(launcher, key.physical == render::key::right, config);
  }
}

void launcher_click(LauncherScreen& launcher, float width, float height, float x, float y, Config& config) {
  if (launcher.notice_open) {
    if (launcher_notice_ok_hit(width, height, x, y)) launcher.notice_open = false;
    return;
  }
  const LauncherHit hit = launcher_hit_test(width, height, x, y);
  switch (hit.kind) {
    case LauncherHitKind::game_tile:
      if (game_available(launcher, hit.index)) {
        launcher.selection = hit.index;
        launcher.focus = {LauncherFocusKind::games, launcher.focus.side, launcher.focus.row};
      }
      return;
    case LauncherHitKind::row_arrow:
    case LauncherHitKind::row_value:
      // A click on the value itself steps forward, the same as the right arrow.
      apply_display_settings(launcher, hit.index, hit.kind == LauncherHitKind::row_value || hit.side == 1, config);
      launcher.focus = {LauncherFocusKind::row, launcher.focus.side, hit.index};
      return;
    case LauncherHitKind::button:
      if (hit.side == 0) {
        launcher.pending_action = LauncherAction::quit;
      } else {
        start_selected_game(launcher);
      }
      return;
    case LauncherHitKind::notice_ok:
    case LauncherHitKind::nothing:
      return;
  }
}

void apply_display_settings(LauncherScreen& launcher, uint32_t row, bool forward, Config& config) {
  RUV_ASSERT(row <= 2);
  if (row == 0) {
    RenderPreference& pref = config.render.preference;
    const uint32_t size = static_cast<uint32_t>(pref.window_size);
    // Fullscreen is choice 7 in a ring of 8, after window sizes 0 to 6; a stored size outside
    // those counts as 0. Adding 7 modulo 8 steps back, so back from size 0 gives fullscreen and
    // forward from fullscreen gives size 0.
    const uint32_t current = pref.fullscreen ? 7 : (size < 7 ? size : 0);
    const uint32_t next = forward ? (current + 1) % 8 : (current + 7) % 8;
    if (next == 7) {
      pref.fullscreen = true;
    } else {
      pref.window_size = static_cast<WindowSize>(next);
      pref.fullscreen = false;
    }
    // Both keys are recorded even when one kept its value, as window_size does on the way into
    // fullscreen.
    launcher.changed_keys.emplace_back("render.preference.fullscreen");
    launcher.changed_keys.emplace_back("render.preference.window_size");
    return;
  }
  const PresetGroup& group = row_group(row);
  const std::optional<Config>& snapshot = launcher.custom_snapshots[row];
  // The third choice joins the ring only when there is a snapshot to restore. A detected value
  // past the ring is taken as its last choice: with two choices a detected 2 becomes 1, and either
  // direction then leads to 0.
  const uint32_t choices = snapshot ? 3 : 2;
  const uint32_t detected = detect_preset(group, config);
  const uint32_t current = detected < choices ? detected : choices - 1;
  const uint32_t next = forward ? (current + 1) % choices : (current + choices - 1) % choices;
  if (next == kPresetCustom) {
    merge_config_paths(group, config, *snapshot);
  } else {
    group.apply(config, next);
  }
  launcher.changed_keys.emplace_back(group.key);
}

std::string display_row_value(const LauncherScreen& launcher, uint32_t row, const Config& config) {
  RUV_ASSERT(row <= 2);
  if (row == 0) {
    const RenderPreference& pref = config.render.preference;
    if (pref.fullscreen) return "Fullscreen";
    const std::array<uint32_t, 2> size = window_pixels(pref.window_size);
    std::string text = "Window " + std::to_string(size[0]) + " \u00d7 " + std::to_string(size[1]);
    // One dimension too large is enough for the remark; without a known monitor size it is left
    // out.
    if (launcher.monitor_size && (launcher.monitor_size->first < size[0] || launcher.monitor_size->second < size[1]))
      text += " (larger than screen)";
    return text;
  }
  switch (detect_preset(row_group(row), config)) {
    case kPresetEnhanced: return "Enhanced";
    case kPresetClassic: return "Classic";
    default: return "Custom";
  }
}

}  // namespace ruv::app
