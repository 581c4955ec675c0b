#pragma once
// The impostor pack of a world bundle: the model keys the game draws, the sprite views the
// images are cut from, and the packing, widened until the atlas's height fits.
#include <cstdint>
#include <span>
#include <vector>

#include "formats/bundle.hpp"
#include "formats/impostor.hpp"
#include "platform/result.hpp"
#include "sim/game_id.hpp"

namespace ruv::import {

// The keys of the game's model table (`model_table`, the bytes of a table that passed its
// checks), in table order (repeats kept); without a table, the known distinct keys, which are the
// same set. The first game's do not depend on the sprites; the second game's take a row's sprite
// only when the index holds it with a non-zero size, its draw type being the sprite's flags >> 8.
std::vector<formats::ModelKey> impostor_model_keys(sim::GameId game, const formats::SpriteIndex& sprites,
                                                   std::span<const uint8_t> model_table = {});

// A copy of the index to cut images from. For the second game, sprite 452 when it is a single
// 320 x 200 frame is cropped to its non-zero pixels.
formats::SpriteIndex impostor_sprite_views(sim::GameId game, const formats::SpriteIndex& sprites,
                                           std::span<const uint8_t> atlas);

// The impostor set of the sprites (keys from `model_table`) packed at `start_width`, doubled while the atlas is taller
// than `limit` and the width below it. Errors: those of pack_impostor_atlas.
Result<formats::ImpostorPack> bake_impostor_pack(sim::GameId game, const formats::SpriteIndex& sprites,
                                                 std::span<const uint8_t> atlas, uint32_t start_width,
                                                 uint32_t limit, std::span<const uint8_t> model_table = {});

}  // namespace ruv::import
