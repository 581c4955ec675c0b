/*
 * Puts a first-game sprite on an entity by rewriting its sprite number, frame count and box
 * together and restarting at frame 0, so that no frame index or extent of the previous sprite
 * survives the change.
 */
#include "sim/vn1/rivals.hpp"

#include "platform/result.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/tables.hpp"

namespace ruv::sim {

void set_vn1_sprite(World& world, uint16_t slot, uint16_t sprite) {
  RUV_ASSERT(sprite < kVn1SpriteRows);
  Entity& e = thing(world.g, slot);
  const Vn1SpriteRow row = vn1_model_row(world.g.assets, sprite);
  const auto& sizes = world.g.assets.sprite_sizes;
  const SpriteExtent size = sprite < sizes.size() ? sizes[sprite] : SpriteExtent{row.half_width, row.half_height};
  e.frame88 = 0;
  e.type86 = sprite;
  e.frames89 = vn1_sprite_frame_count(row);
  e.f80 = e.f82 = static_cast<uint16_t>(size.first / 2);
  e.f78 = e.f84 = static_cast<uint16_t>(size.second / 2);
}

}  // namespace ruv::sim
