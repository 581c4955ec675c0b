// The multi-part creatures' layout: the model 22 body (constructor, resize, sprites, sizes and
// segment placement), the model 27 constructor, and the family's wizard colour and pitch rules.
#include "sim/vn2/multipart.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>

#include "sim/engine/arith.hpp"
#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/tables.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/vn2/mobs.hpp"
#include "sim/vn2/narrow.hpp"

namespace ruv::sim {

namespace {

// 176 and 180 are phases 0 and 4 of model 22, so lead and segments both reach that model's tick.
// 233 and 234 lie outside the block of model 27 (216 to 223), and tick_vn2_mob skips them.
constexpr uint8_t kM22Lead = 176;
constexpr uint8_t kM22Segment = 180;
constexpr uint8_t kM27Head = 233;
constexpr uint8_t kM27Neck = 234;

// Sprite offsets of a model 22 body by row min(length / 2, 7) and column min(|offset|, 7).
constexpr std::array<std::array<uint8_t, 8>, 8> kM22SpriteOffsets{{
    {0, 0, 0, 0, 0, 0, 0, 0},
    {1, 0, 0, 0, 0, 0, 0, 0},
    {2, 1, 0, 0, 0, 0, 0, 0},
    {3, 2, 1, 0, 0, 0, 0, 0},
    {4, 3, 2, 1, 0, 0, 0, 0},
    {5, 4, 3, 3, 1, 0, 0, 0},
    {6, 5, 4, 3, 2, 1, 0, 0},
    {7, 6, 5, 4, 3, 2, 1, 0},
}};

// Wizard colour order by colour index.
constexpr std::array<uint8_t, 8> kM22ColourOrder = {0, 1, 4, 3, 2, 5, 7, 6};

// f71 has two meanings: on the lead it is the body length, on a segment the signed place in the
// chain stored in a byte, where 253 reads as -3. Use this on segments.
int32_t m22_offset(const Entity& e) { return static_cast<int8_t>(e.f71); }

uint16_t m22_sprite(const World& world, uint16_t lead, int32_t offset) {
  const Entity& l = thing(world.g, lead);
  // Length 15 gives row 7, and offset -2 gives column 2, whose entry is 5; with base 52 the sprite
  // is 57. The sign of the offset does not matter, so both arms look alike.
  const size_t row = std::min<size_t>(l.f71 / 2u, 7);
  const size_t column = std::min<size_t>(static_cast<size_t>(std::abs(offset)), 7);
  return static_cast<uint16_t>((kM22SpriteOffsets[row][column] + wizard_sprite_base(world, l.f144)) % 347u);
}

// The size word of the sprite's built-in row that the body reads: its height (the width word is 0
// in every row).
uint16_t builtin_height(const World& world, uint16_t sprite) { return vn2_model_extent(world.g.assets, sprite).second; }

void show_m22_sprite(World& world, uint16_t slot, uint16_t sprite) {
  Entity& e = thing(world.g, slot);
  e.type86 = sprite;
  if (fix_on(Fix::VN2_FRAMES89)) e.frames89 = vn2_sprite_frames(sprite);
  e.f78 = static_cast<uint16_t>(builtin_height(world, sprite) / 2);
}

void size_m22_part(World& world, uint16_t slot, uint16_t sprite) {
  Entity& e = thing(world.g, slot);
  // The radius is 55 percent of the sprite height, rounded down: 200 gives 110. The product is
  // made in 32 bits because it can exceed 16. place_m22_segment uses f80 as the spacing between
  // parts.
  const auto r = static_cast<uint16_t>(uint32_t{builtin_height(world, sprite)} * 550u / 1000u);
  e.f80 = r;
  e.f82 = r;
  e.f84 = r;
}

// Sprite with the half sizes of the world's entry, or the given fallback when the table is
// shorter.
void show_m27_sprite(World& world, uint16_t slot, uint16_t sprite, uint16_t fallback_half) {
  Entity& e = thing(world.g, slot);
  e.type86 = sprite;
  e.frame88 = 0;
  if (fix_on(Fix::VN2_FRAMES89)) e.frames89 = vn2_sprite_frames(sprite);
  const auto& sizes = world.g.assets.vn2_sprite_sizes;
  if (sprite < sizes.size()) {
    e.f78 = static_cast<uint16_t>(sizes[sprite].second / 2);
    e.f84 = e.f78;
    e.f80 = static_cast<uint16_t>(sizes[sprite].first / 2);
    e.f82 = e.f80;
  } else {
    e.f78 = fallback_half;
    e.f80 = 0;
    e.f82 = 0;
    e.f84 = fallback_half;
  }
}

}  // namespace

// ---- Model 22 ----

std::optional<uint16_t> spawn_vn2_mob_m22(World& world, uint16_t x, uint16_t y, int16_t, uint32_t count) {
  EngineGlobals& g = world.g;
  // At least 15 free slots are required: one for the lead and up to 14 segments for the longest
  // body of 15. The height argument is unused, as the body is placed 384 above the ground.
  if (g.free.size() <= 14) return std::nullopt;
  const std::optional<uint16_t> slot = alloc_thing_slot(world);
  if (!slot) return std::nullopt;
  const uint16_t lead = *slot;
  {
    Entity& e = thing(g, lead);
    e.class64 = kClassCreature;
    e.model65 = 22;
    e.f70 = kM22Lead;
    e.f28 = 3;
    e.f130 = 16;
    e.f126 = 16;
    e.f128 = 128;
    const auto heading = static_cast<uint16_t>((step_thing_rand(g, lead) & 2047u) - 1u);
    e.f34 = heading;
    e.f30 = heading;
    e.f32 = heading;
    // The spawn counter of this model goes into f63, which sets successive bodies apart in tests
    // on that field. It also varies f58 from 24 down to 5, repeating after 20 spawns.
    const uint8_t k = g.vn2_spawn_ord[22];
    g.vn2_spawn_ord[22] = static_cast<uint8_t>(k + 1u);
    e.max_life = 2000;
    e.f36 = 0;
    e.type_row = 90;
    e.f63 = k;
    e.f66 = 3;
    e.f144 = 0;
    e.f78 = 0;
    e.f44 = 11;
    e.f46 = 0;
    e.f56 = 0;
    e.f146 = 1024;
    e.f38 = 0;
    e.f71 = 15;
    e.frame88 = 0;
    e.f58 = static_cast<int16_t>(24 - k % 20);
  }
  place_thing(world, lead, x, y, static_cast<int16_t>(terrain_height_at(g.t.height, x, y) + 384));
  {
    Entity& e = thing(g, lead);
    e.f140 = static_cast<int32_t>(e.max_life / 2);
    e.act_life = static_cast<int32_t>(e.max_life);
    // f71 holds 15 while the lead is placed and gets the real length here, before the sprite and
    // size passes that read it.
    e.f71 = static_cast<uint8_t>(count);
  }
  uint16_t previous = lead;
  // Segments come in pairs, so counts 8 and 9 both make 8 of them.
  const uint64_t attempts = uint64_t{count / 2} * 2;
  for (uint64_t i = 0; i < attempts; ++i) {
    const std::optional<uint16_t> part = alloc_thing_slot(world);
    if (!part) {
      // Nothing is freed while the body is made: every later attempt fails the same way. The
      // failures are counted without running a count taken from the level table to the end.
      const uint64_t left = attempts - i - 1;
      g.exhausted = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{g.exhausted} + left, UINT32_MAX));
      break;
    }
    // The offsets run 1, -1, 2, -2 and so on along the chain, so two arms grow from the lead in
    // one linked list. place_m22_segment relies on this order.
    const auto v = static_cast<int32_t>(i / 2 + 1);
    insert_m22_segment(world, lead, previous, *part, static_cast<int16_t>(i % 2 == 0 ? v : -v));
    previous = *part;
  }
  // Sizes have to be set before placement, which spaces parts by f80. Placement follows the chain
  // so that each segment's reference part already stands in its final place.
  set_m22_body_sprites(world, lead);
  set_m22_body_sizes(world, lead);
  for_each_chain_part(world, lead, [&](uint16_t s) { place_m22_segment(world, s); });
  return lead;
}

void insert_m22_segment(World& world, uint16_t lead, uint16_t after, uint16_t added, int16_t offset) {
  EngineGlobals& g = world.g;
  Entity& s = thing(g, added);
  // The new part starts as a copy of the one before it, and the fields that belong to that part
  // are then reset. The linked flag must go because it describes the other slot, not this one.
  s = thing(g, after);
  s.w146 = 0;
  s.f52 = after;
  thing(g, after).f54 = added;
  // The new part becomes the end of the chain, so `after` has to be the last part: inserting in
  // the middle would cut off what follows.
  s.f54 = 0;
  s.f63 = static_cast<uint8_t>(offset & 1);
  s.flags &= ~kEntLinked;
  s.f71 = static_cast<uint8_t>(offset);
  s.f70 = kM22Segment;
  s.f44 = 0;
  s.f144 = 0;
  s.f140 = 0;
  s.f146 = lead;
  const Entity& l = thing(g, lead);
  // The lead's position is a starting point; the segment gets its real place from
  // place_m22_segment.
  place_thing(world, added, l.x, l.y, l.z);
  Entity& placed = thing(g, added);
  placed.act_life = static_cast<int32_t>(placed.max_life);
}

void resize_m22_body(World& world, uint16_t lead, uint32_t count) {
  EngineGlobals& g = world.g;
  if (count > 15) return;
  // Lengths are kept odd, a lead plus whole pairs: a request for 8 becomes 9 and 0 becomes 1.
  count |= 1u;
  if (thing(g, lead).f71 == count) return;
  uint16_t last = lead;
  for_each_chain_part(world, lead, [&](uint16_t s) { last = s; });
  if (thing(g, lead).f71 < count) {
    const std::optional<uint16_t> a = alloc_thing_slot(world);
    if (!a) return;
    const std::optional<uint16_t> b = alloc_thing_slot(world);
    if (!b) {
      // A single segment would leave one arm longer, so if the second slot is not to be had the
      // first is hidden and the length stays.
      thing(g, *a).flags |= kEntHidden;
      return;
    }
    // The last segment has the largest distance: after -3 the new pair gets 4 and -4.
    const int32_t m = std::abs(m22_offset(thing(g, last)));
    insert_m22_segment(world, lead, last, *a, static_cast<int16_t>(m + 1));
    insert_m22_segment(world, lead, *a, *b, static_cast<int16_t>(-(m + 1)));
  } else {
    // Shrinking removes pairs from the end, two for a change from 9 to 5. The part before each
    // pair becomes the new end, and reaching the lead, whose f52 is 0, stops the loop.
    const uint32_t times = (thing(g, lead).f71 - count) / 2;
    uint16_t e = last;
    for (uint32_t i = 0; i < times; ++i) {
      const uint16_t p = thing(g, e).f52;
      if (p == 0) break;
      const uint16_t q = thing(g, p).f52;
      thing(g, q).f54 = 0;
      thing(g, p).flags |= kEntHidden;
      thing(g, e).flags |= kEntHidden;
      e = q;
    }
  }
  // The length must be stored before the two passes, because the sprite row depends on it and the
  // sizes depend on the sprite.
  thing(g, lead).f71 = static_cast<uint8_t>(count);
  set_m22_body_sprites(world, lead);
  set_m22_body_sizes(world, lead);
}

// The lead is handled apart with offset 0, since its f71 is the length and would be misread as an
// offset.
void set_m22_body_sprites(World& world, uint16_t lead) {
  show_m22_sprite(world, lead, m22_sprite(world, lead, 0));
  for_each_chain_part(world, lead, [&](uint16_t s) {
    show_m22_sprite(world, s, m22_sprite(world, lead, m22_offset(thing(world.g, s))));
  });
}

void set_m22_part_sprite(World& world, uint16_t lead, uint16_t part, int32_t offset) {
  show_m22_sprite(world, part, m22_sprite(world, lead, offset));
}

void set_m22_body_sizes(World& world, uint16_t lead) {
  size_m22_part(world, lead, m22_sprite(world, lead, 0));
  for_each_chain_part(world, lead, [&](uint16_t s) {
    size_m22_part(world, s, m22_sprite(world, lead, m22_offset(thing(world.g, s))));
  });
}

void place_m22_segment(World& world, uint16_t segment) {
  EngineGlobals& g = world.g;
  const uint16_t lead = thing(g, segment).f146;
  if (lead == 0 || lead >= g.ent.size() || g.ent[lead].class64 == kClassFree) return;
  const Entity& l = g.ent[lead];
  Entity& s = thing(g, segment);
  const int32_t v = m22_offset(s);
  // At length 15 the bend per place equals frame88, and each missing part adds one. With frame88
  // at 4 and v = 2, c is 8 at length 15 and 20 at length 9.
  const int32_t c = (int32_t{l.frame88} - int32_t{l.f71} + 15) * std::abs(v);
  const bool curl = (l.f56 & 2u) != 0;
  int32_t d = 0;
  // The arms are mirrored: with c = 8 the curled angles are 8 and 1016, the others 2040 and 1032.
  // The lead's f46 then turns the whole body, and the mask brings the sum back into one turn.
  if (v < 0)
    d = curl ? 1024 - c : 1024 + c;
  else
    d = curl ? c : 2048 - c;
  s.f44 = static_cast<uint16_t>(static_cast<uint32_t>(d + l.f46) & 2047u);
  const uint16_t before = s.f52;
  if (before == 0 || before >= g.ent.size()) return;
  // Since the arms alternate in the chain, the neighbour on the same arm is two links back: 2
  // hangs on 1 and -2 on -1. The first pair hangs on the lead.
  const uint16_t reference = g.ent[before].f52 != 0 && g.ent[before].f52 < g.ent.size() ? g.ent[before].f52 : before;
  const Entity& r = g.ent[reference];
  // The distance is the sum of both radii, so neighbours touch. The height makes z + f80 equal for
  // both: radii 110 and 90 give a distance of 200 and a z that is 20 higher.
  const int32_t o = int32_t{r.f80} + int32_t{s.f80};
  const size_t a = s.f44;
  const auto x = narrow_u16(r.x + (static_cast<int32_t>(int64_t{o} * SIN_TABLE[a]) >> 16));
  const auto y = narrow_u16(r.y - (static_cast<int32_t>(int64_t{o} * COS_TABLE[a]) >> 16));
  const auto z = narrow_i16(int32_t{r.z} + r.f80 - s.f80);
  move_thing(world, segment, x, y, z);
}

// ---- Family operations ----

uint16_t wizard_sprite_base(const World& world, uint16_t id) {
  const auto& tags = world.g.human_tag;
  for (size_t k = 0; k < tags.size(); ++k) {
    if (tags[k] != id) continue;
    const auto& colours = world.g.human_seat;
    // With fewer than two seat colours listed, colour 0 is used. Each colour has a block of 8
    // sprites, matching offsets 0 to 7: colour 2 is fourth in order and starts at 105 + 32 = 137.
    const uint32_t c = colours.size() < 2 || k >= colours.size() ? 0 : colours[k];
    return static_cast<uint16_t>(105 + 8 * (c < 8 ? kM22ColourOrder[c] : c));
  }
  // Empty rival entries are 0 and are skipped, so an id of 0 cannot match one. An id that belongs
  // to no wizard gets base 52.
  for (size_t w = 0; w < 8; ++w)
    if (world.g.rival_ents[w] != 0 && world.g.rival_ents[w] == id) return static_cast<uint16_t>(105 + 8 * kM22ColourOrder[w]);
  return 52;
}

uint16_t pitch_between_points(uint64_t a, uint64_t b) {
  const Position pa = unpack_position(a), pb = unpack_position(b);
  const int32_t dx = narrow_i16(int32_t{static_cast<uint16_t>(pb.x)} - static_cast<uint16_t>(pa.x));
  const int32_t dy = int32_t{static_cast<uint16_t>(pb.y)} - static_cast<uint16_t>(pa.y);
  // dy can reach 65535 either way, so it is squared unsigned; dx fits 16 bits and its square fits
  // a signed value.
  const uint32_t sq = static_cast<uint32_t>(dx * dx) + static_cast<uint32_t>(dy) * static_cast<uint32_t>(dy);
  const auto h = static_cast<int32_t>(isqrt(sq));
  return static_cast<uint16_t>(atan2_2048(narrow_i16(int32_t{pa.z} - pb.z), narrow_i16(-h)) & 2047u);
}

// ---- Model 27 ----

std::optional<uint16_t> spawn_vn2_mob_m27(World& world, uint16_t x, uint16_t y, int16_t z) {
  EngineGlobals& g = world.g;
  // The whole creature needs 51 slots: the body and five necks of one head and nine segments each.
  // It is not made in a world with a ceiling.
  if (!g.t.ceiling.empty() || g.free.size() <= 50) return std::nullopt;
  const std::optional<uint16_t> slot = alloc_thing_slot(world);
  if (!slot) return std::nullopt;
  const uint16_t body = *slot;
  const bool zero_44 = fix_on(Fix::VN2_M27_2C_ZERO);
  {
    Entity& b = thing(g, body);
    b.class64 = kClassCreature;
    b.model65 = 27;
    b.f70 = 217;
    if (zero_44) b.f44 = 0;
  }
  place_thing(world, body, x, y, z);
  const auto make_part = [&](uint16_t previous, uint8_t state, int16_t neck) -> std::optional<uint16_t> {
    const std::optional<uint16_t> part = alloc_thing_slot(world);
    if (!part) return std::nullopt;
    Entity& p = thing(g, *part);
    p.class64 = kClassCreature;
    p.model65 = 27;
    p.f70 = state;
    p.f50 = neck;
    p.id24 = body;
    // f52 points each part straight at the body, unlike model 22, where it points at the part
    // before. The order of the parts is kept in f54 alone.
    p.f52 = body;
    p.f54 = 0;
    if (zero_44) p.f44 = 0;
    thing(g, previous).f54 = *part;
    place_thing(world, *part, x, y, z);
    return part;
  };
  uint16_t last = body;
  for (int16_t neck = 0; neck < 5; ++neck) {
    // A missing head ends the build, while a missing segment ends only that neck. Either way the
    // chain made so far is complete, as a part is linked in only once it has a slot.
    const std::optional<uint16_t> head = make_part(last, kM27Head, neck);
    if (!head) break;
    last = *head;
    for (int i = 0; i < 9; ++i) {
      const std::optional<uint16_t> segment = make_part(last, kM27Neck, neck);
      if (!segment) break;
      last = *segment;
    }
  }
  {
    Entity& b = thing(g, body);
    const uint8_t k = g.vn2_spawn_ord[27];
    g.vn2_spawn_ord[27] = static_cast<uint8_t>(k + 1u);
    b.f32 = 0;
    b.f34 = 0;
    b.f36 = 0;
    b.f130 = 0;
    b.f126 = 30;
    b.f128 = 64;
    // On the body f50 is the number of necks; on a part it is the index of its neck, 0 to 4.
    b.f50 = 5;
    b.max_life = 36000;
    b.act_life = 1000000;
    b.f140 = 20000;
    b.f26 = static_cast<int16_t>(body % 100);
    b.f28 = 1;
    b.f30 = 0;
    b.type_row = 97;
    b.f63 = k;
    b.f66 = 3;
    b.f58 = 17;
    b.type86 = 315;
    b.frame88 = 0;
    if (fix_on(Fix::VN2_FRAMES89)) b.frames89 = vn2_sprite_frames(315);
    const auto& sizes = g.assets.vn2_sprite_sizes;
    b.f78 = sizes.size() > 315 ? static_cast<uint16_t>(sizes[315].second / 2) : 400;
    b.f80 = 1024;
    b.f82 = 1024;
    b.f84 = 1536;
  }
  int32_t j = 0;
  for_each_chain_part(world, body, [&](uint16_t part) {
    // Neck parts return early, so j counts heads alone.
    if (thing(g, part).f70 == kM27Neck) {
      show_m27_sprite(world, part, 317, 60);
      return;
    }
    show_m27_sprite(world, part, 316, 130);
    const auto yaw = static_cast<uint16_t>(step_thing_rand(g, part) & 2047u);
    // Yaw is drawn before pitch from the same part's random state; swapping the two lines would
    // change the result.
    const auto pitch = static_cast<uint16_t>(step_thing_rand(g, part) & 2047u);
    Entity& h = thing(g, part);
    h.f34 = yaw;
    h.f36 = pitch;
    h.f126 = 16;
    h.f128 = 16;
    h.type_row = 103;
    h.f28 = 1;
    // The heads get 1380, 1840, 2300, 2760 and 3220 life in chain order.
    h.max_life = static_cast<uint32_t>(1380 + 460 * j);
    h.act_life = 1380 + 460 * j;
    ++j;
    offset_m27_head(world, body, part);
  });
  return body;
}

}  // namespace ruv::sim
