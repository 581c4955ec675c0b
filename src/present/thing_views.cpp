/*
 * Turns the simulation's thing views into billboards in two steps: views of two ticks are blended
 * by entity index, then each one is resolved through the model table to a sprite, height and shade
 * row. Both the per-view path and the single-model path use the same lookup, so a key that
 * resolves to nothing is left out of either. Views keep their height in z while billboards keep it
 * in y, so the axes are swapped on the way. Nothing is remembered between calls.
 */
#include "present/thing_views.hpp"

#include <numbers>
#include <string>

#include "platform/diag.hpp"
#include "platform/env.hpp"
#include "present/common.hpp"

namespace ruv::present {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kTurn = 2.0f * kPi;
constexpr float kWorldTiles = 256.0f;
constexpr size_t kVn1DrawnKeys = 285;
constexpr size_t kVn2Keys = 347;
constexpr uint16_t kVn2UndrawnKey = 346;

}  // namespace

std::optional<ModelSprite> model_sprite(sim::GameId game, uint16_t key, const ModelRows& rows,
                                        const formats::SpriteIndex* sprite_set) {
  if (!sim::is_vn2(game)) {
    // The fixed limit excludes later keys even if the table has rows for them; the size test
    // covers a short or empty table. The sprite set is not consulted for this game, so it may be
    // null.
    if (key >= kVn1DrawnKeys || key >= rows.vn1.size()) return std::nullopt;
    const sim::Vn1SpriteRow& row = rows.vn1[key];
    return ModelSprite{row.sprite, row.half_height, static_cast<uint8_t>(row.flags >> 8)};
  }
  if (key >= kVn2Keys || key == kVn2UndrawnKey || sprite_set == nullptr || key >= rows.vn2.size()) return std::nullopt;
  const sim::Vn2SpriteRow& row = rows.vn2[key];
  if (row.sprite >= sprite_set->sprites.size()) return std::nullopt;
  const formats::SpriteEntry& entry = sprite_set->sprites[row.sprite];
  if (entry.width == 0 || entry.height == 0) return std::nullopt;
  // The shade row comes from the sprite set's entry here, not from the model row; a flags value of
  // 0x0300 gives 3.
  return ModelSprite{row.sprite, row.second, static_cast<uint8_t>(entry.flags >> 8)};
}

namespace {

// Effects that draw in place of the sprite when enhanced.
bool replaced_by_effect(const ThingView& v, const BillboardSwitches& switches) {
  const uint8_t c = v.class64, m = v.model65;
  if (switches.fire_enhanced) {
    if (c == 9 && (m == 0 || m == 28)) return true;
    if (c == 10 && (m == 0 || m == 1 || m == 77)) return true;
    // These models give up their sprite only while has_loss_meter is set; otherwise they stay
    // billboards even with enhanced fire on.
    if (c == 10 && (m == 6 || m == 19 || m == 23) && v.has_loss_meter != 0) return true;
  }
  return switches.lightning_enhanced && c == 9 && m == 9;
}

}  // namespace

ModelRows model_rows_of(const sim::BakedTables& tables) { return {tables.vn1_model_rows, tables.vn2_model_rows}; }

ThingView blend_thing_views(const ThingView& previous, const ThingView& current, float t) {
  // Starting from the current view means that keys, flags, frames and all else not blended below
  // take the newer tick's value.
  ThingView v = current;
  if (previous.slot_generation != current.slot_generation) return v;
  // The override is blended only if it was lit in both ticks: 100 to 200 at t = 0.25 gives 125.
  // This comes before the jump test, so an entity that jumps still gets a blended override.
  if (previous.doomsday_lit == 1 && (current.doomsday_lit & 1u) != 0) {
    v.doomsday_lit = 1;
    v.doomsday_counter = previous.doomsday_counter + (current.doomsday_counter - previous.doomsday_counter) * t;
  }
  // Folding picks the short way round: from x = 255 to 1 the difference -254 becomes 2, and half
  // way lands on 256, wrapped to 0. Height has no seam and is not folded.
  const float dx = fold_half(current.x - previous.x, kWorldTiles / 2);
  const float dy = fold_half(current.y - previous.y, kWorldTiles / 2);
  const float dz = current.z - previous.z;
  if (dx * dx + dy * dy + dz * dz > 64.0f) return v;  // a jump of more than 8 tiles
  v.x = wrap_period(previous.x + dx * t, kWorldTiles);
  v.y = wrap_period(previous.y + dy * t, kWorldTiles);
  v.z = previous.z + dz * t;
  // The same folding for angles: from 6.2 to 0.1 radians turns forward by about 0.18 instead of
  // back by 6.1.
  const float dh = fold_half(current.heading - previous.heading, kPi);
  v.heading = wrap_period(previous.heading + dh * t, kTurn);
  return v;
}

std::vector<ThingView> interpolate_thing_views(std::span<const ThingView> previous, std::span<const ThingView> current,
                                               float t) {
  // Entity indexes are 16-bit: the table of previous views is addressed by them directly.
  constexpr uint32_t kNone = UINT32_MAX;
  // One slot for each 16-bit index, so no lookup can fall outside. If two previous views share an
  // index, the later one wins.
  std::vector<uint32_t> previous_of(size_t{UINT16_MAX} + 1, kNone);
  for (size_t i = 0; i < previous.size(); ++i) previous_of[previous[i].index] = static_cast<uint32_t>(i);
  std::vector<ThingView> out;
  out.reserve(current.size());
  for (const ThingView& v : current) {
    const uint32_t p = previous_of[v.index];
    out.push_back(p == kNone ? v : blend_thing_views(previous[p], v, t));
  }
  return out;
}

std::vector<render::Billboard> build_billboards(sim::GameId game, std::span<const ThingView> views,
                                                const ModelRows& rows, const formats::SpriteIndex* sprite_set,
                                                const BillboardSwitches& switches) {
  std::vector<render::Billboard> out;
  out.reserve(views.size());
  for (const ThingView& v : views) {
    if (v.variant != 0 || replaced_by_effect(v, switches)) continue;
    // The override key goes through the same model lookup as type86, so it is subject to the same
    // limits.
    const uint16_t key = switches.ball_owner_recolor && v.sprite_override != 0 ? v.override_sprite : v.type86;
    const std::optional<ModelSprite> sprite = model_sprite(game, key, rows, sprite_set);
    if (!sprite) continue;
    render::Billboard b;
    b.x = v.x;
    b.y = v.z;
    b.z = v.y;
    b.heading = v.heading;
    // Either source is in 1/256 units, and a lit override replaces the sprite's height outright:
    // 384 gives 1.5.
    b.height = (v.doomsday_lit != 0 ? v.doomsday_counter : static_cast<float>(sprite->height)) / 256.0f;
    b.stretch = v.size_scale;
    b.chain = v.cell_spread;
    b.roll = 0;
    b.sprite_base = sprite->sprite;
    b.hold_frame = v.marker_on != 0;
    b.frame = v.marker_value;
    if (v.has_link != 0) b.member = render::MemberLink{v.link_target, v.link_hops, v.link_start, v.link_first};
    b.draw_type = sprite->shade_row;
    b.pose = v.frame88;
    b.translucency = v.draw_mode;
    // Second game only: class 5 model 26 fades regardless of the switches, model 23 only with
    // dweller_invisibility on.
    b.distance_fade =
        sim::is_vn2(game) && v.class64 == 5 && (v.model65 == 26 || (v.model65 == 23 && switches.dweller_invisibility));
    out.push_back(b);
  }
  return out;
}

std::optional<render::Billboard> model_billboard(sim::GameId game, uint16_t model_key, float x, float height, float y,
                                                 float heading, uint8_t draw_byte, const ModelRows& rows,
                                                 const formats::SpriteIndex* sprite_set) {
  const std::optional<ModelSprite> sprite = model_sprite(game, model_key, rows, sprite_set);
  if (!sprite) return std::nullopt;
  render::Billboard b;
  b.x = wrap_period(x, kWorldTiles);
  b.y = height;
  b.z = wrap_period(y, kWorldTiles);
  b.heading = heading;
  b.height = static_cast<float>(sprite->height) / 256.0f;
  // Fixed values stand in for the size_scale and cell_spread that a thing view would supply.
  b.stretch = 1.0f;
  b.chain = 0.5f;
  b.sprite_base = sprite->sprite;
  b.draw_type = sprite->shade_row;
  b.pose = 0;
  b.translucency = draw_byte;
  return b;
}

std::optional<formats::ImpostorPack> load_impostor_pack(const std::optional<formats::ImpostorPack>& bundle_pack) {
  // A pack that fails to load is not fatal: the message is written and control falls through to
  // the bundle's pack, which may itself be empty.
  if (const std::optional<std::string> dir = platform::env_bytes("RUV_IMPOSTOR_PACK")) {
    formats::BundleResult<formats::ImpostorPack> pack = formats::load_impostors(*dir);
    if (pack) return std::move(pack).value();
    platform::write_stderr("impostors: " + *dir + " unusable (" + formats::to_string(pack.error()) +
                           "); drawing the bundle's pack\n");
  }
  return bundle_pack;
}

std::vector<JarSpellAnchor> collect_jar_spell_anchors(std::span<const ThingView> views) {
  std::vector<JarSpellAnchor> out;
  // The anchor's second field is the height, so z is passed before y. The subtype is stored as the
  // spell without a range check, so users must bound it before indexing.
  for (const ThingView& v : views)
    if (v.class64 == 12 || v.class64 == 15) out.push_back({v.x, v.z, v.y, v.model65});
  return out;
}

}  // namespace ruv::present
