#pragma once
// The entities of the running World as the renderer's world sprites: the per-tick thing views
// blended between two ticks, turned into billboards through the game's model table, the single
// billboard of one model (the local seat's own mount seen from outside), the impostor pack to
// draw them with, and the spell-jar anchors.
//
// A thing view is the simulation's RenderThing: x, y and the height z in tiles, the heading in
// radians, and per entity its model key (type86), class (class64) and subtype (model65).
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "formats/bundle.hpp"
#include "formats/impostor.hpp"
#include "render/records.hpp"
#include "sim/engine/render_view.hpp"
#include "sim/engine/tables.hpp"
#include "sim/game_id.hpp"

namespace ruv::present {

using ThingView = sim::RenderThing;

// The game's model table as the level's baked tables carry it (model_tables.hpp); the rows of
// the other game may be empty. A first-game row gives the sprite, the height x 256 (its third
// word) and the shade row (the flags' high byte); a second-game row the index into the level's
// sprite set and the height x 256 (its second extent, word 4 of the stored row).
struct ModelRows {
  std::span<const sim::Vn1SpriteRow> vn1;
  std::span<const sim::Vn2SpriteRow> vn2;
};

// The model rows of a World's tables.
ModelRows model_rows_of(const sim::BakedTables& tables);

// The switches of build_billboards: the enhanced fire and lightning (their effects replace some
// sprites), and the patch arms for the second game's dweller ghost and the owner-coloured ball.
struct BillboardSwitches {
  bool fire_enhanced = false;
  bool lightning_enhanced = false;
  bool dweller_invisibility = false;
  bool ball_owner_recolor = false;
};

// What a model key draws: the sprite, the height x 256 and the shade row.
struct ModelSprite {
  uint16_t sprite = 0;
  uint16_t height = 0;
  uint8_t shade_row = 0;
};

// The sprite of a model key: first game, keys below 285 with a table row; second game, keys
// below 347 but 346 whose sprite the level's sprite set holds with non-zero sides.
std::optional<ModelSprite> model_sprite(sim::GameId game, uint16_t key, const ModelRows& rows,
                                        const formats::SpriteIndex* sprite_set);

// `current` moved from `previous` by the fraction t of a tick: the scale override, position
// (the short way across the world's seam) and heading blend, unless the slot was re-used
// (generation differs) or the entity jumped more than 8 tiles.
ThingView blend_thing_views(const ThingView& previous, const ThingView& current, float t);

// One view per current view, in its order, each blended with the previous view of the same
// entity index when there is one.
std::vector<ThingView> interpolate_thing_views(std::span<const ThingView> previous, std::span<const ThingView> current,
                                               float t);

// One billboard per drawn view, in order. The second game needs the level's sprite set (the
// world bundle's sprite index): a key whose sprite is missing or empty draws nothing.
std::vector<render::Billboard> build_billboards(sim::GameId game, std::span<const ThingView> views,
                                                const ModelRows& rows, const formats::SpriteIndex* sprite_set,
                                                const BillboardSwitches& switches);

// The billboard of model `model_key` at (x, y) wrapped into the world, standing at `height`,
// with `draw_byte` as its translucency; none when the key has no sprite.
std::optional<render::Billboard> model_billboard(sim::GameId game, uint16_t model_key, float x, float height, float y,
                                                 float heading, uint8_t draw_byte, const ModelRows& rows,
                                                 const formats::SpriteIndex* sprite_set);

// The pack to draw with: the one in the directory RUV_IMPOSTOR_PACK names when it is set and
// loads, else a copy of the level bundle's own. A pack that does not load is reported on
// standard error, once per call.
std::optional<formats::ImpostorPack> load_impostor_pack(const std::optional<formats::ImpostorPack>& bundle_pack);

// Where a spell jar stands and the spell it holds.
struct JarSpellAnchor {
  float x = 0, height = 0, y = 0;
  uint8_t spell = 0;
  bool operator==(const JarSpellAnchor&) const = default;
};

// Every view of class 12 or 15, in order.
std::vector<JarSpellAnchor> collect_jar_spell_anchors(std::span<const ThingView> views);

}  // namespace ruv::present
