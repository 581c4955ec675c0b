#pragma once
// A level's things drawn without a World: the decoration billboards made straight from the level
// package's things, the start position of a seat, and bilinear sampling of the 256 x 256 byte
// planes for their heights.
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "formats/level_records.hpp"
#include "present/thing_views.hpp"
#include "render/records.hpp"
#include "sim/engine/tables.hpp"
#include "sim/game_id.hpp"

namespace ruv::present {

// The billboards of the things of kind entity, in file order: each listed (class, model) pair
// becomes a model key of the first game's numbering, which the second game shares (some pairs
// vary it, their position or their heading by the thing's slot, its swi_id or its count so far),
// standing on the height plane; the long-bodied creatures add their body pieces behind them. The
// keys are drawn through the game's model rows as model_billboard draws them (the second game
// with the level's sprite set). Unlisted pairs and keys without a sprite draw nothing.
std::vector<render::Billboard> level_thing_billboards(sim::GameId game, std::span<const formats::Thing> things,
                                                      std::span<const uint8_t> height_plane, const ModelRows& rows,
                                                      const formats::SpriteIndex* sprite_set);

// The seat's start marker (class 3, model seat + 4, kind entity): the last one with dis_id 0,
// else the first one; its centre (x + 0.5, y + 0.5) in tiles.
std::optional<std::pair<float, float>> find_seat_start_marker(std::span<const formats::Thing> things, uint8_t seat);

// The plane at (x, y) in tiles, wrapped, mixed bilinearly from its four corners, each value
// scaled by 1/8; 0 unless the plane holds 65,536 bytes.
float sample_plane_bilinear(std::span<const uint8_t> plane, float x, float y);

}  // namespace ruv::present
