#pragma once
// What the application draws and which fires it keeps burning, read from the World as seen by one
// seat. Both calls only read the world: they change nothing and draw no random numbers.
#include <cstdint>
#include <vector>

#include "sim/engine/world.hpp"

namespace ruv::sim {

// One drawn entity. Values behind a clear flag (life_fraction, life_lost/life_max,
// override_sprite, wizard_number) are meaningless.
struct RenderThing {
  uint32_t has_life_bar = 0;
  float life_fraction = 0;
  uint32_t has_loss_meter = 0;
  float life_lost = 0;
  float life_max = 0;
  uint32_t doomsday_lit = 0;
  float doomsday_counter = 0;
  uint16_t sprite_override = 0;
  uint16_t override_sprite = 0;
  uint32_t slot_generation = 0;
  float size_scale = 1.0f;
  float x = 0;  // map cells
  float y = 0;
  float z = 0;
  float heading = 0;  // radians
  float cell_spread = 0.5f;
  float chain_scale = 1.0f;
  uint16_t has_link = 0;
  uint16_t link_target = 0;
  uint16_t link_hops = 0;
  uint16_t link_start = 0;
  uint16_t link_first = 0;
  uint8_t marker_on = 0;
  uint8_t marker_value = 0;
  uint8_t has_wizard = 0;
  uint8_t wizard_number = 0;
  uint16_t index = 0;
  uint16_t type86 = 0;
  uint8_t attached = 0;
  uint8_t local_owned = 0;
  uint8_t variant = 0;
  uint8_t class64 = 0;
  uint8_t model65 = 0;
  uint8_t frame88 = 0;
  uint8_t state = 0;
  uint8_t draw_mode = 0;  // 0 normal, 2 or 3
  uint8_t off_map = 0;    // 1: not linked into a map cell (flags bit 2 clear)
  uint8_t reveal = 0;     // the entity's byte 156 (f59)
  bool operator==(const RenderThing&) const = default;
};

// One burning entity (class 10, model 17).
struct FireView {
  uint32_t slot_generation = 0;
  float x = 0;
  float y = 0;
  float z = 0;
  float life_lost = 0;
  float life_max = 0;
  uint32_t fire_key = 0;  // max_life + 1 in the first game, max_life in the second
  uint32_t index = 0;
  bool operator==(const FireView&) const = default;
};

// The entities to draw for `local_seat`, in ascending slot order. A seat outside the per-seat
// lists aborts.
std::vector<RenderThing> extract_render_view(const World& world, uint8_t local_seat);

// The burning entities, in ascending slot order.
std::vector<FireView> collect_thing_views(const World& world);

}  // namespace ruv::sim
