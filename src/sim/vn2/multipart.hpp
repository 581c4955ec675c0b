#pragma once
// The second game's multi-part creatures: the model 22 creature (a lead with a body of paired
// segments) and the model 27 creature (a walking body with five heads on nine-segment necks),
// their constructors, the model 22 body's resize, sprites and placement, the model 27 body's
// state machine and walker, and its heads and necks.
//
// Parts of one creature are class 5 entities chained from the lead: f54 the next part (0 ends),
// f52 the previous. States outside model x 8 + phase: 180 model 22 segment, 233 model 27 head,
// 234 model 27 neck segment.
#include <cstdint>
#include <optional>

#include "sim/engine/tick_context.hpp"
#include "sim/engine/world.hpp"

namespace ruv::sim {

// Calls f(part) for the parts after the lead in chain order (f54 links); a damaged chain that loops
// is walked at most once round the pool. f may change the part's own link.
template <class F>
void for_each_chain_part(World& world, uint16_t lead, F&& f) {
  uint16_t part = lead < world.g.ent.size() ? world.g.ent[lead].f54 : 0;
  for (size_t steps = 0; part != 0 && part < world.g.ent.size() && steps < world.g.ent.size(); ++steps) {
    const uint16_t next = world.g.ent[part].f54;
    f(part);
    part = next;
  }
}

// ---- Model 22 ----

// A model 22 lead 384 above the ground at (x, y) with count / 2 pairs of segments; nothing unless
// more than 14 pool slots are free.
std::optional<uint16_t> spawn_vn2_mob_m22(World& world, uint16_t x, uint16_t y, int16_t ignored, uint32_t count);
// Grows by one pair or shrinks toward the body length count (made odd; above 15 nothing).
void resize_m22_body(World& world, uint16_t lead, uint32_t count);
// Entity `added` becomes a copy of `after` made a segment of the lead with the signed offset.
void insert_m22_segment(World& world, uint16_t lead, uint16_t after, uint16_t added, int16_t offset);
void set_m22_body_sprites(World& world, uint16_t lead);
// The body sprite of the element at the signed offset (0 the lead) in the lead's colours, shown on
// `part` (frame and curl untouched).
void set_m22_part_sprite(World& world, uint16_t lead, uint16_t part, int32_t offset);
void set_m22_body_sizes(World& world, uint16_t lead);
// Moves one segment around its predecessor's predecessor by the lead's curl and heading.
void place_m22_segment(World& world, uint16_t segment);

// ---- Shared operations of the family ----

// The first sprite of the colour set of an owner id: a seat's or one of the eight wizards', else
// the uncoloured set 52.
uint16_t wizard_sprite_base(const World& world, uint16_t id);
// The pitch from packed point a to packed point b (x in bits 0-15, y in 16-31, z above).
uint16_t pitch_between_points(uint64_t a, uint64_t b);

// ---- Model 27 ----

// A model 27 body at (x, y, z) with its five heads and 45 neck segments as the pool allows;
// nothing on a level with a ceiling plane or with 50 or fewer free slots.
std::optional<uint16_t> spawn_vn2_mob_m27(World& world, uint16_t x, uint16_t y, int16_t z);

// One tick of the body: the latch bookkeeping, the state machine, then the heads (not in states
// 220 to 222).
void tick_m27_body(World& world, uint16_t body, const TickContext& context);

// Outcomes of the body's walker.
enum class M27Walk : uint8_t { within_cell = 1, free = 2, turned = 3, gave_up = 4 };
// One walk of the body along f30 (moving only when `walk`), the heading search when blocked, the
// turn toward f34 and the grounding; gave_up puts the body into state 216.
M27Walk tick_multipart_flags(World& world, uint16_t body, bool walk);
// Whether the pitch from the body to the packed point exceeds the limits of its type row.
bool m27_slope_blocked(const World& world, uint16_t body, uint64_t point);

// The heads' step of one body: each head's state machine, placement, neck and spitting.
void tick_multipart_creature(World& world, uint16_t body, const TickContext& context);
void sway_m27_head(World& world, uint16_t head);
void offset_m27_head(World& world, uint16_t body, uint16_t head);
void place_m27_head(World& world, uint16_t body, uint16_t head);
void adjust_m27_head(World& world, uint16_t body, uint16_t head);
void place_m27_neck(World& world, uint16_t body, uint16_t head);

}  // namespace ruv::sim
