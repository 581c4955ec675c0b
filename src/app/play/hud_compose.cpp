/*
 * Composes the flat overlay of a play frame as one list of quads in drawing order, later ones over
 * earlier ones. compose_hud reads the World's panel and status once, lets the steps append their
 * quads, and hands the list with the grey and fade levels to the renderer at the end. Drawing also
 * writes to App: the selector and the spellbook record what lies under the pointer.
 * selector_pane_state and wizard_table_rows turn both games' World data into one shape for the
 * panels. auto_bind_quick_keys draws nothing and is not part of that pass.
 */
#include "app/play/hud_compose.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/config/options_menu.hpp"
#include "app/play/flight_input.hpp"
#include "app/play/frame_loop.hpp"
#include "app/play/frame_present.hpp"
#include "app/play/hud_texts.hpp"
#include "app/play/level_completion.hpp"
#include "app/play/tick_sound.hpp"
#include "app/play/window_events.hpp"
#include "app/screens/ingame_menu.hpp"
#include "present/common.hpp"
#include "present/flight_overlays.hpp"
#include "present/hud_frame.hpp"
#include "present/spell_panels.hpp"
#include "present/status_bar.hpp"
#include "present/text.hpp"
#include "present/wizard_table.hpp"
#include "render/camera.hpp"
#include "render/renderer.hpp"
#include "sim/engine/hand_views.hpp"
#include "sim/engine/queries_hud.hpp"
#include "sim/engine/seat_views.hpp"
#include "sim/engine/selection_rows.hpp"
#include "sim/engine/world_scalars.hpp"
#include "sim/vn1/spells.hpp"
#include "sim/vn2/spells.hpp"

namespace ruv::app {

namespace {

constexpr uint8_t kLastWizardColour = 7;
constexpr size_t kCaveInSpell = 25;  // held only where the level has a cave layer
constexpr uint8_t kAlive = 0;
constexpr uint8_t kDead = 2;
// Shared by the jar icons, the rival tags and the lock markers: at a fog distance of 20 they reach
// 19 tiles, just short of the fog's.
constexpr float kJarReachShare = 0.95f;
constexpr float kJarLift = 0.6f;
constexpr uint32_t kVn1JarIcon = 6;
constexpr uint32_t kVn2JarIcon = 97;
constexpr float kExitFlashSeconds = 0.35f;
constexpr float kExitFlashPeak = 0.85f;
constexpr float kCrosshairReach = 20;
constexpr float kAimSpread = 0.6f;
constexpr float kAimEyeHeight = 0.5f;
constexpr float kNamesBandMap = 64;
constexpr float kNamesBandFlight = 80;

struct Frame {
  float w = 0, h = 0, s = 1;
  bool map_screen = false;
  uint64_t tick = 0;
};

bool is_even(uint64_t v) { return v % 2 == 0; }

render::UiQuad window_quad(const Frame& f, const present::Tint& tint) {
  return render::UiQuad{{0, 0, std::round(f.w), std::round(f.h)}, {0, 0, 0, 0}, tint};
}

void append(std::vector<render::UiQuad>& out, std::vector<render::UiQuad> more) {
  out.insert(out.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

// Entry k belongs to wizard colour k; its [0] is the bright shade and its [1] the dim one.
std::array<HudColourRamp, 8> level_ramps(const LoadedLevel& level) {
  return hud_colour_ramps(hud_ramp_pairs(level.game, level.lighting), level.bundle_palette);
}

// Step 1: the in-map spellbook, or the corner panel in flight. The spell under the pointer, if any.
std::optional<uint8_t> primary_panel(App& app, const present::UiAtlas& atlas, const Frame& f,
                                     const sim::SpellPanel& panel, const sim::SeatStatus& status,
                                     const sim::World& world, std::vector<render::UiQuad>& out) {
  const LoadedLevel& level = app.level_state->level;
  if (f.map_screen) {
    // On the map with the spellbook off neither panel is drawn, and in flight no hover is
    // reported.
    if (!app.in_map_spellbook) return std::nullopt;
    present::SpellbookQuads book = present::hud_spell_panel_quads(atlas, panel, app.quick_keys, is_even(f.tick), f.w,
                                                                  f.h, app.cursor.x, app.cursor.y);
    append(out, std::move(book.quads));
    return book.hover ? std::optional<uint8_t>(book.hovered) : std::nullopt;
  }
  const bool vn2 = sim::is_vn2(level.game);
  present::StatusBarFlags flags;
  flags.transparency = app.config.render.enhancement.hud_transparency == HudTransparency::on;
  // Over ticks 0 to 3 blink_a reads on, off, on, off and blink_b on, on, off, off.
  flags.blink_a = is_even(f.tick);
  flags.blink_b = is_even(f.tick / 2);
  flags.vn2 = vn2;
  flags.dev_spells = app.config.gameplay.cheat.dev_spells;
  std::optional<sim::SpellbookView> book;
  if (vn2) book = sim::vn2_spellbook_view(world, g_local_seat);
  std::optional<present::MeterColours> meter;
  // A seat outside the table counts as colour 0, and colour 0 leaves `meter` empty, so the bar
  // gets no colours from here. A colour above 7 is cut to 7, the last ramp.
  const uint8_t colour = g_local_seat < world.g.human_seat.size() ? world.g.human_seat[g_local_seat] : 0;
  if (!vn2 && colour != 0) {
    const HudColourRamp ramp = level_ramps(level)[std::min(colour, kLastWizardColour)];
    meter = present::MeterColours{ramp[0], ramp[1]};
  }
  append(out, present::hud_status_bar_quads(atlas, panel, status, flags, book ? &*book : nullptr, meter, f.w, f.h));
  return std::nullopt;
}

// Step 2: the spell pane while the selector is open.
void selector_pane(App& app, const present::UiAtlas& atlas, const Frame& f, const sim::SpellPanel& panel,
                   const sim::World& world, std::vector<render::UiQuad>& out) {
  if (!app.selector_open || app.selector_mode == 2) return;
  const bool vn2 = app.selector_mode == 1;
  const size_t n = app.selector_rows.size();
  present::SpellPaneLayout layout;
  layout.items = app.selector_rows;
  // Two rows: 26 entries take 13 columns, and 25 also take 13, with one cell over.
  layout.columns = static_cast<uint32_t>((n + 1) / 2);
  layout.levels = vn2 ? 3 : 1;
  layout.kind = vn2 ? present::SpellPaneKind::SecondGame : present::SpellPaneKind::FirstGame;
  present::SpellPaneState state = selector_pane_state(app, world, panel);
  state.blink_a = is_even(f.tick);
  if (vn2) {
    const auto spell = [](const present::PaneHand& h) {
      return h.current ? std::optional<uint8_t>(h.spell) : std::nullopt;
    };
    app.last_selected = {spell(state.hand0), spell(state.hand1)};
  }
  present::SpellPaneQuads pane = present::hud_bottom_bar_quads(atlas, layout, state, f.w, f.h, app.cursor.x,
                                                               app.cursor.y, app.selector_pick.has_value(),
                                                               app.selector_pick.value_or(0));
  append(out, std::move(pane.quads));
  // Cleared first, so a pointer that has left the pane leaves no hover behind. With an odd count
  // the spare cell might be pointed at too; the size test drops it, as no row stands behind it.
  app.selector_hover.reset();
  if (pane.hover.hover && pane.hover.cell < app.selector_rows.size())
    app.selector_hover = SelectorHover{static_cast<uint8_t>(pane.hover.cell),
                                       pane.hover.level_hover ? std::optional<uint8_t>(pane.hover.level) : std::nullopt};
}

// Gives an empty string for a colour without a seat name; callers then fall back to a name from
// the World, the campaign or the defaults.
std::string colour_name(const App& app, uint8_t colour) {
  for (const auto& [c, name] : app.seat_names)
    if (c == colour) return name;
  return {};
}

// Step 3: the names panel on the map screen.
void names_panel(const App& app, const present::UiAtlas& atlas, const Frame& f, const sim::SpellPanel& panel,
                 const sim::SeatStatus& status, const sim::World& world, std::vector<render::UiQuad>& out) {
  if (!f.map_screen) return;
  const float band = (app.in_map_spellbook ? kNamesBandMap : kNamesBandFlight) * f.s;
  // Alt shows the panel wherever the pointer is; otherwise a free pointer must be in the bottom
  // band. At scale 2 in a window 960 high, with the spellbook off, the band is 160 and starts at y
  // = 800.
  if (!app.alt_held && (app.pointer_grabbed || app.cursor.y < f.h - band)) return;
  append(out, present::hud_wizard_table_quads(atlas, wizard_table_rows(app, world, panel, status),
                                              sim::is_vn2(app.level_state->level.game), f.w, f.h));
}

// Step 10: the spell icons over jars within reach.
void jar_icons(const App& app, const present::UiAtlas& atlas, const Frame& f, const render::Camera& camera,
               std::vector<render::UiQuad>& out) {
  if (!app.config.render.enhancement.expose_jar_spells || f.map_screen) return;
  const bool vn2 = sim::is_vn2(app.level_state->level.game);
  const float reach = kJarReachShare * static_cast<float>(app.config.render.preference.fog_distance);
  const float m = std::max(f.s, 1.0f);
  for (const JarAnchor& jar : app.jar_list) {
    if (reach > 0) {
      // Folding measures across the world's seam: a jar at x = 255 is 2 tiles from a camera at x =
      // 1.
      const float dx = present::fold_half(jar.x - camera.x, 128);
      const float dz = present::fold_half(jar.y - camera.z, 128);
      const float dy = jar.height - camera.y;
      if (std::sqrt(dx * dx + dy * dy + dz * dz) > reach) continue;
    }
    // The spell number is added to the icon base, so a number past the game's last spell would
    // pick a sprite beyond the spell icons. The first game takes 0..23 (spell 3 is icon 9), the
    // second 0..25 (spell 3 is icon 100).
    if (vn2 ? jar.spell > 25 : jar.spell >= 24) continue;
    const uint64_t icon = (vn2 ? kVn2JarIcon : kVn1JarIcon) + jar.spell;
    if (!present::ui_sprite_usable(atlas, icon)) continue;
    const std::optional<std::array<float, 2>> p =
        render::project_to_screen(camera, f.w, f.h, jar.x, jar.height + kJarLift, jar.y);
    if (!p) continue;
    // The icon is 12 units high, at least 12 pixels in a small window, with the width following
    // the sprite's shape. It is centred on the projected point and has its bottom edge there.
    const float h = 12 * m;
    const float w = h * present::sprite_width(atlas, icon) / present::sprite_height(atlas, icon);
    const float px = (*p)[0], py = (*p)[1];
    // The dark plate goes in first so that the icon lies over it; it is larger by m on each side.
    // At m = 2 the icon is 24 high and the plate 28.
    out.push_back(render::UiQuad{{px - w / 2 - m, py - h - m, w + 2 * m, h + 2 * m}, {0, 0, 0, 0}, {0, 0, 0, 0.45f}});
    out.push_back(render::UiQuad{{px - w / 2, py - h, w, h}, present::sprite_uv(atlas, icon), {1, 1, 1, 1}});
  }
}

// Step 11: the floating name tags over the rival wizards in view.
void rival_tags(const App& app, const present::UiAtlas& atlas, const Frame& f, const render::Camera& camera,
                std::vector<render::UiQuad>& out) {
  const LoadedLevel& level = app.level_state->level;
  const RivalTags setting = app.config.render.preference.rival_tags;
  const bool wanted = setting == RivalTags::on || (setting == RivalTags::auto_ && sim::is_vn2(level.game));
  if (!wanted || f.map_screen || atlas.glyphs.empty() || app.rival_tags.empty()) return;
  const std::array<HudColourRamp, 8> ramps = level_ramps(level);
  const std::array<present::LinearRgba, 4> frame =
      present::rival_tag_colours(level.game, level.lighting, level.bundle_palette);
  const float reach = kJarReachShare * static_cast<float>(app.config.render.preference.fog_distance);
  const float alpha = frame_alpha(app);
  const render::Renderer* gpu = app.renderer ? app.renderer->renderer() : nullptr;
  for (const sim::OpponentSummary& now : app.rival_tags) {
    if (now.invisible != 0 || now.out != 0 || now.wizard_number > kLastWizardColour) continue;
    float x = now.x, y = now.y, height = now.z;
    // Matched by wizard number, since a place in the list may belong to someone else after a tick.
    const auto prev = std::ranges::find_if(app.rival_tags_prev, [&](const sim::OpponentSummary& p) {
      return p.wizard_number == now.wizard_number;
    });
    if (prev != app.rival_tags_prev.end()) {
      // "Within 2 tiles" is taken per axis of the plane: a tag that moved a little is smoothed,
      // one that jumped (a teleport, a respawn) is not.
      const float dx = present::fold_half(now.x - prev->x, 128), dy = present::fold_half(now.y - prev->y, 128);
      if (std::abs(dx) <= 2 && std::abs(dy) <= 2) {
        x = present::wrap_period(prev->x + dx * alpha, 256);
        y = present::wrap_period(prev->y + dy * alpha, 256);
        height = prev->z + (now.z - prev->z) * alpha;
      }
    }
    // As for the jar icons, a fog distance of 0 (no fog) sets no reach.
    if (reach > 0) {
      const float dx = present::fold_half(x - camera.x, 128), dz = present::fold_half(y - camera.z, 128);
      const float dy = height - camera.y;
      if (std::sqrt(dx * dx + dy * dy + dz * dz) > reach) continue;
    }
    std::array<float, 3> anchor = {x, height + kJarLift, y};
    // With a GPU renderer the tag goes to the point found for the sprite's image, an offset added
    // to the wizard's position; otherwise the fixed lift of 0.6 tiles stands.
    if (gpu)
      if (std::optional<render::Vec3> top = render::locate_billboard_image(*gpu, camera, x, height, y))
        anchor = {x + (*top)[0], height + (*top)[1], y + (*top)[2]};
    const std::optional<std::array<float, 2>> p =
        render::project_to_screen(camera, f.w, f.h, anchor[0], anchor[1], anchor[2]);
    // The label is placed 20 units above the point, so a point nearer than that to the top edge is
    // dropped along with those outside the window: 40 pixels at scale 2.
    if (!p || (*p)[0] < 0 || (*p)[0] > f.w || (*p)[1] < 20 * f.s || (*p)[1] > f.h) continue;
    std::string name = colour_name(app, now.wizard_number);
    if (name.empty()) name = now.name;
    present::floating_label_quads(out, atlas, name, now.life_fraction, ramps[now.wizard_number][0], frame, (*p)[0],
                                  (*p)[1] - 20 * f.s, f.s, f.w);
  }
}

// Step 12: the crosshair 20 tiles along the aim, and the two hands' lock markers as debug hints.
void aim_markers(const App& app, const Frame& f, const render::Camera& camera, uint8_t state,
                 std::vector<render::UiQuad>& out) {
  const RenderConfig& render = app.config.render;
  if (!render.preference.crosshair && !render.debug.autoaim_hints) return;
  const LevelState& level = *app.level_state;
  // The aim is worked out from the seat's eye, so it is not drawn while the exit sequence moves
  // the camera away from it.
  if (f.map_screen || state != kAlive || app.exit_blend_active || g_local_seat >= level.session.flight_states.size())
    return;
  const sim::FlightState& now = level.session.flight_states[g_local_seat];
  const sim::FlightState pose = blend_flight(level.local_flight, now, frame_alpha(app));
  // With enhanced thrust the aim may stand at most 0.6 rad to either side of the camera: an aim
  // 0.9 rad past it counts as 0.6. Otherwise the heading after the last tick is used.
  const float yaw = app.config.controls.models.thrust == ThrustModel::enhanced
                        ? camera.yaw + std::clamp(seat_aim_yaw(level.session, g_local_seat) + app.aim.x - camera.yaw,
                                                  -kAimSpread, kAimSpread)
                        : now.yaw;
  present::ScreenMarker point;
  if (render.preference.crosshair) {
    // This is the full pitch, while seat_camera halves its own with classic thrust, so there the
    // crosshair leaves the middle of the view as the pitch grows.
    const float pitch = pose.pitch;
    // A step of 20 tiles along a unit vector: cos(pitch) shortens the part on the plane as
    // sin(pitch) lifts the rest. At yaw 0 and pitch 0 it leads to z - 20.
    const float x = pose.x + kCrosshairReach * std::sin(yaw) * std::cos(pitch);
    const float y = pose.height + kAimEyeHeight + kCrosshairReach * std::sin(pitch);
    const float z = pose.y - kCrosshairReach * std::cos(yaw) * std::cos(pitch);
    if (std::optional<std::array<float, 2>> p = render::project_to_screen(camera, f.w, f.h, x, y, z))
      point = {1, (*p)[0], (*p)[1]};
  }
  std::array<present::ScreenMarker, 2> locks{};
  if (render.debug.autoaim_hints && level.session.world) {
    // The locks use the pose after the last tick, not the blended one, because the World they are
    // looked up in stands at that tick. The yaw is shared with the crosshair.
    const QuantizedPose q = quantize_pose(now.x, now.height, now.y, yaw, now.pitch);
    const sim::HandAimPose aim{q[0], q[1], static_cast<int16_t>(q[2]), q[3], q[4]};
    const std::array<sim::HandView, 2> hands = sim::seat_hand_views(*level.session.world, g_local_seat, aim);
    std::array<present::HandMarker, 2> markers{};
    for (size_t h = 0; h < 2; ++h) markers[h] = {hands[h].present, hands[h].x, hands[h].y, hands[h].z};
    const float reach = kJarReachShare * static_cast<float>(render.preference.fog_distance);
    locks = present::project_hand_markers(markers, camera, reach, f.w, f.h);
  }
  // The remainder keeps the float fine enough: 4095 takes 12 of its 24 bits and leaves 12 for the
  // tick fraction. The sine then gives a pulse in 0..1 with a period of about 15.7 ticks, 0.65 s.
  const float t = static_cast<float>(f.tick % 4096) + frame_alpha(app);
  present::hud_aim_marker_quads(out, f.w, f.h, point, locks[0], locks[1], 0.5f + 0.5f * std::sin(0.4f * t));
}

}  // namespace

present::SpellPaneState selector_pane_state(const App& app, const sim::World& world, const sim::SpellPanel& panel) {
  const bool dev = app.config.gameplay.cheat.dev_spells;
  const size_t n = app.selector_rows.size();
  present::SpellPaneState state;
  state.spells.resize(n);
  // Negative mana becomes 0 before the cast, as -1 would turn into 4294967295.
  state.mana = static_cast<uint32_t>(std::max(panel.mana, 0));
  if (app.selector_mode == 1) {
    const sim::SpellbookView book = sim::vn2_spellbook_view(world, g_local_seat);
    const auto* record = app.campaign ? std::get_if<Vn2CampaignRecord>(&app.campaign->record) : nullptr;
    const std::optional<Vn2SpellCarry> carry =
        record ? std::optional<Vn2SpellCarry>(read_vn2_spell_carry(*record)) : std::nullopt;
    for (size_t s = 0; s < n && s < book.spells.size(); ++s) {
      const sim::SpellbookViewRow& spell = book.spells[s];
      present::SpellPaneSpell& row = state.spells[s];
      // The cheat gives every spell but the cave-in one, which still needs a level with a cave
      // layer.
      row.owned = (spell.held || dev) && (s != kCaveInSpell || book.cave_layer);
      row.chosen_level = book.current_level[s];
      row.level_reached = dev ? 2 : book.reached_level[s];
      for (size_t l = 0; l < 3; ++l) {
        row.unlocked[l] = dev || spell.castle_can_pay[l];
        row.level_prices[l] = static_cast<uint32_t>(std::max(spell.level_prices[l], 0));
      }
      // Whether the castle can pay is held per level, so the chosen level decides; the min keeps a
      // level above 2 inside the three entries.
      row.usable = row.owned && (dev || spell.castle_can_pay[std::min<size_t>(row.chosen_level, 2)]);
      row.queue = book.level_cap[s];
      row.price = static_cast<uint32_t>(std::max(spell.price, 0));
      row.experience = spell.total_xp;
      row.flash = spell.expiring;
      // Marks a spell the seat does not own now but that the campaign record carries.
      row.campaign = !row.owned && carry && carry->owned[s] != 0;
      row.thresholds = spell.thresholds;
    }
    // The spellbook keeps 0..25 in a hand, 255 for none: a byte of 128 or more is an empty hand.
    state.hand0 = {book.hand0 < 128, book.hand0};
    state.hand1 = {book.hand1 < 128, book.hand1};
    return state;
  }
  for (size_t s = 0; s < n && s < panel.owned.size(); ++s) {
    present::SpellPaneSpell& row = state.spells[s];
    row.owned = panel.owned[s] || dev;
    row.usable = panel.castable[s];
    // The first game's rows have one state and one price, so the three level entries repeat the
    // same value here and for the prices.
    row.unlocked = {row.usable, row.usable, row.usable};
    row.chosen_level = s < app.spell_levels.size() ? app.spell_levels[s] : 0;
    row.queue = panel.level_caps[s];
    const uint32_t cost =
        static_cast<uint32_t>(std::max(sim::vn1_spell_row(world.game, static_cast<uint8_t>(s)).cost, 0));
    row.price = cost;
    row.level_prices = {cost, cost, cost};
    row.flash = panel.ready[s];
  }
  state.hand0 = {panel.hand0.present != 0, panel.hand0.value};
  state.hand1 = {panel.hand1.present != 0, panel.hand1.value};
  return state;
}

std::array<std::optional<present::WizardTableRow>, 8> wizard_table_rows(const App& app, const sim::World& world,
                                                                        const sim::SpellPanel& panel,
                                                                        const sim::SeatStatus& status) {
  const LoadedLevel& level = app.level_state->level;
  const bool vn2 = sim::is_vn2(level.game);
  const std::array<HudColourRamp, 8> ramps = level_ramps(level);
  std::array<std::optional<present::WizardTableRow>, 8> rows;
  const auto entry = [&](uint8_t wizard, std::string name, const std::array<uint16_t, 8>& kills, int32_t mana) {
    present::WizardTableRow row;
    row.name = std::move(name);
    row.kills = kills;
    row.mana = static_cast<uint32_t>(std::max(mana, 0));
    row.bright = ramps[wizard][0];
    row.dim = ramps[wizard][1];
    return row;
  };
  const uint8_t local = g_local_seat < world.g.human_seat.size()
                            ? std::min(world.g.human_seat[g_local_seat], kLastWizardColour)
                            : 0;
  const bool banished = g_local_seat < world.player.size() && world.player[g_local_seat].banished != 0;
  // With the local wizard lost or banished the slot stays empty, because the loop below skips the
  // local number too.
  if (status.lost == 0 && !banished) {
    std::string name = colour_name(app, local);
    if (name.empty() && app.campaign) {
      const std::string& player = campaign_player_name(*app.campaign);
      if (player.find_first_not_of(" \t\r\n\f\v") != std::string::npos) name = player;
    }
    if (name.empty()) name = default_wizard_name(vn2, local);
    // The local wizard's own row: its kill row and its mana capacity, which spending leaves alone.
    rows[local] = entry(local, std::move(name), world.kill_tally[local], panel.mana_capacity);
  }
  std::vector<sim::OpponentSummary> others = sim::collect_rival_views(world);
  std::vector<sim::OpponentSummary> seats = sim::collect_opponent_summaries(world, g_local_seat);
  // Rivals come before seats: where both lists name the same number, the rival's row is kept and
  // the seat's skipped.
  others.insert(others.end(), seats.begin(), seats.end());
  for (const sim::OpponentSummary& who : others) {
    if (who.wizard_number == local || who.wizard_number > kLastWizardColour || who.invisible != 0) continue;
    if (rows[who.wizard_number]) continue;
    std::string name = colour_name(app, who.wizard_number);
    rows[who.wizard_number] =
        entry(who.wizard_number, name.empty() ? who.name : std::move(name), who.tally_row, who.mana);
  }
  return rows;
}

std::array<std::pair<uint8_t, uint8_t>, 8> hud_ramp_pairs(sim::GameId game, uint8_t environment) {
  const std::array<uint8_t, 16> indices = present::wizard_colour_indices(game, environment);
  std::array<std::pair<uint8_t, uint8_t>, 8> pairs;
  for (size_t k = 0; k < pairs.size(); ++k) pairs[k] = {indices[2 * k], indices[2 * k + 1]};
  return pairs;
}

std::array<HudColourRamp, 8> hud_colour_ramps(const std::array<std::pair<uint8_t, uint8_t>, 8>& pairs,
                                              const formats::Palette& palette) {
  std::array<HudColourRamp, 8> ramps;
  for (size_t c = 0; c < ramps.size(); ++c) ramps[c] = present::palette_colour_pair(palette, pairs[c].first, pairs[c].second);
  return ramps;
}

float hud_greyscale(bool ghost, uint8_t seat_state, uint64_t tick) {
  if (ghost || seat_state == kAlive) return 0;
  // Dead is fully grey. Other states repeat a cycle of 12 ticks: 0.75, 0.5, 0.25, 0, 0, 0 for
  // ticks 0 to 5, then 1 for ticks 6 to 11. A ghost keeps its colours whatever the state, as it
  // has returned above.
  if (seat_state == kDead || (tick / 6) % 2 == 1) return 1;
  return std::max(1.0f - 0.25f * static_cast<float>(tick % 6 + 1), 0.0f);
}

void auto_bind_quick_keys(App& app) {
  if (!app.level_state || !app.level_state->session.world || !app.in_map_spellbook) return;
  const sim::SpellPanel panel = sim::hud_spell_panel(*app.level_state->session.world, g_local_seat);
  for (uint8_t spell : present::kHudSpellOrder) {
    if (!panel.owned[spell] || app.spell_seen_available[spell] != 0) continue;
    if (std::ranges::any_of(app.quick_keys, [&](const QuickKey& k) { return k.bound && k.spell == spell; })) continue;
    // Without a free key the spell stays unbound, and the loop below still marks it as seen, so a
    // key freed later does not take it unless the spell is lost and gained again.
    const auto free = std::ranges::find_if(app.quick_keys, [](const QuickKey& k) { return !k.bound; });
    if (free != app.quick_keys.end()) *free = {true, spell};
  }
  // Must follow the binding loop, or no spell would look new. As the function returns early while
  // in_map_spellbook is off, spells gained meanwhile still count as new at the next call that gets
  // here.
  for (size_t s = 0; s < app.spell_seen_available.size(); ++s) app.spell_seen_available[s] = panel.owned[s] ? 1 : 0;
}

void compose_hud(App& app, const render::Camera& camera) {
  LevelState& level_state = *app.level_state;
  if (!level_state.session.world || !level_state.level.ui_atlas) return;
  const sim::World& world = *level_state.session.world;
  const present::UiAtlas& atlas = *level_state.level.ui_atlas;
  Frame f;
  const auto [width, height] = screen_size(app);
  f.w = static_cast<float>(width);
  f.h = static_cast<float>(height);
  f.s = present::hud_scale(f.w, f.h);
  f.map_screen = app.renderer && app.renderer->map_screen_showing();
  f.tick = level_state.session.tick;
  const sim::SpellPanel panel = sim::hud_spell_panel(world, g_local_seat);
  const sim::SeatStatus status = sim::hud_seat_status(world, g_local_seat);

  std::vector<render::UiQuad> out;
  const std::optional<uint8_t> hovered = primary_panel(app, atlas, f, panel, status, world, out);
  selector_pane(app, atlas, f, panel, world, out);
  names_panel(app, atlas, f, panel, status, world, out);
  if (!f.map_screen) append(out, present::hud_screen_flash_quads(status, f.w, f.h, app.config.render.debug.grace_meter));
  // Drops everything up to here, panels, names and flash, for a seat that is not alive; what
  // follows is kept, so the pause icon and the menus still show. The steps above run all the same,
  // since they also refresh the hover and the last selected spells.
  if (status.state != kAlive) out.clear();
  if (app.paused) append(out, present::hud_pause_icon_quads(f.w, f.h));
  if (app.slot_panel && !app.options_menu)
    slot_panel_draw(atlas, *app.slot_panel, f.w, f.h, app.cursor.x, app.cursor.y, out);
  if (app.options_menu)
    draw_options_menu(out, atlas, app.config, app.settings_table, *app.options_menu, static_cast<uint32_t>(f.w),
                      static_cast<uint32_t>(f.h), app.cursor.x, app.cursor.y);
  if (app.quit_prompt)
    append(out, present::confirm_dialog_quads(atlas, "Abandon level?", f.w, f.h, app.cursor.x, app.cursor.y));
  jar_icons(app, atlas, f, camera, out);
  rival_tags(app, atlas, f, camera, out);
  aim_markers(app, f, camera, status.state, out);
  append_hud_texts(app, atlas, f.w, f.h, out);
  record_level_completion(app);
  if (app.exit_active) {
    // 0.85 on arrival, 0.425 after 0.175 s, nothing from 0.35 s on.
    const float a = (1 - app.exit_timer / kExitFlashSeconds) * kExitFlashPeak;
    if (a > 0) out.push_back(window_quad(f, {1, 1, 1, a}));
  }
  // The stronger of the two fades wins. The level-end count rises by 1/48 a frame, so alone it
  // reaches full black after 48 frames and goes on past 1 until the delay ends at 1.25.
  const float fade = std::max(sim::seat_flash_level(world, g_local_seat),
                              app.level_end_timer.active ? app.level_end_timer.count : 0.0f);
  if (fade > 0) out.push_back(window_quad(f, {0, 0, 0, fade}));
  // Added after the fade, so the readouts stay readable on black; the pointer goes last, over all
  // else.
  append_hud_readouts(app, atlas, f.w, f.h, out);
  app.spellbook_hover_valid = hovered.has_value();
  // Spell 0 stands for none as well as for itself, so the valid flag must be read first.
  app.spellbook_hover_spell = hovered.value_or(0);
  push_pointer_quads(app, out);
  const bool ghost = g_local_seat < world.player.size() && world.player[g_local_seat].banish_parked != 0;
  // Leaving this late keeps the hover state and the level completion up to date without a
  // renderer.
  if (!app.renderer) return;
  app.renderer->set_greyscale(hud_greyscale(ghost, status.state, f.tick));
  app.renderer->set_end_fade(fade);
  app.renderer->set_ui_quads(std::move(out));
}

}  // namespace ruv::app
