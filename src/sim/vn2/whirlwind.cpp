#include "sim/vn2/whirlwind.hpp"

#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/vn2/effects.hpp"
#include "sim/vn2/mobs.hpp"

namespace ruv::sim {

namespace {

// The height word of a sprite's row in the World's sprite-size table (0 when it has no row).
uint32_t whirl_sprite_height(const World& w, uint16_t sprite) {
  const auto& sizes = w.g.assets.vn2_sprite_sizes;
  return sprite < sizes.size() ? sizes[sprite].second : 0u;
}

}  // namespace

std::optional<uint16_t> spawn_whirlwind(World& w, uint16_t x, uint16_t y, int16_t z) {
  if (free_slot_count(w) < 12) return std::nullopt;
  const std::optional<uint16_t> head = alloc_thing_slot(w);
  if (!head) return std::nullopt;
  const bool admit = fix_on(Fix::VN2_ADMIT_MASK_BOTH_HOMES);
  {
    Entity& h = thing(w.g, *head);
    h.class64 = kClassEffect;
    h.model65 = 22;
    h.f70 = 22;
    h.f44 = 0;
    h.f46 = 1;
    h.f130 = 10;
    h.f126 = 50;
    h.f128 = 20;
    h.max_life = 500;
    h.f140 = 1000;
    h.flags &= ~kEntMail;
    h.f56 = 1;
    if (admit) h.f28 = 1;
    h.x = x;
    h.y = y;
    h.z = z;
  }
  const uint32_t r = step_thing_rand(w.g, *head);
  {
    Entity& h = thing(w.g, *head);
    const auto angle = static_cast<uint16_t>((r - 1u) & 2047u);
    h.f34 = angle;
    h.f30 = angle;
    h.f32 = angle;
    h.act_life = 500;
  }
  uint16_t previous = *head;
  for (uint8_t i = 0; i < kWhirlwindTailParts; ++i) {
    const std::optional<uint16_t> part = alloc_thing_slot(w);
    if (!part) break;
    const Entity& h = thing(w.g, *head);
    Entity& p = thing(w.g, *part);
    p.class64 = kClassEffect;
    p.model65 = 75;
    p.f70 = 82;
    p.max_life = 500;
    p.act_life = h.act_life;
    p.id24 = h.id24;
    p.rand = h.rand;
    p.f30 = h.f30;
    p.f34 = h.f34;
    p.f36 = h.f36;
    p.f46 = h.f46;
    p.f56 = h.f56;
    p.f126 = h.f126;
    p.f128 = h.f128;
    p.f130 = h.f130;
    p.f140 = h.f140;
    if (admit) p.f28 = h.f28;
    p.flags &= ~kEntMail;
    p.f44 = static_cast<uint16_t>(i + 1);
    p.f52 = previous;
    p.f54 = 0;
    p.f63 = i;
    thing(w.g, previous).f54 = *part;
    place_thing(w, *part, x, y, z);
    previous = *part;
  }
  place_thing(w, *head, x, y, z);
  // Dress: sprite 293 + rank, the box from that sprite's height, the members stacked upward.
  const int32_t ground = terrain_height_at(w.g.t.height, x, y);
  int32_t stack = 0;
  uint16_t at = *head;
  for (size_t steps = 0; at != 0 && steps < w.g.ent.size(); ++steps) {
    const auto sprite = static_cast<uint16_t>(293 + thing(w.g, at).f44);
    set_vn2_sprite(w, at, sprite);
    const uint32_t t = whirl_sprite_height(w, sprite);
    Entity& m = thing(w.g, at);
    m.f80 = static_cast<uint16_t>(t * 550u / 1000u);
    m.f82 = m.f80;
    m.f84 = static_cast<uint16_t>(t * 450u / 1000u);
    m.z = static_cast<int16_t>(ground + stack);
    m.f50 = static_cast<int16_t>(stack);
    stack += 2 * m.f84;
    const uint16_t next = m.f54;
    if (next == at) break;
    at = next;
  }
  return head;
}

}  // namespace ruv::sim
