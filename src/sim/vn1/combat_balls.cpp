// Mana balls: lying mana, sized by its amount and coloured by its holder.
#include <algorithm>
#include <array>

#include "sim/engine/arith.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/tables.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/engine/fixes.hpp"
#include "sim/vn1/combat.hpp"

namespace ruv::sim {

namespace {

constexpr uint16_t kUncolouredBase = 52;
constexpr std::array<uint8_t, 8> kSecondGameColours = {0, 1, 4, 3, 2, 5, 7, 6};
constexpr std::array<uint16_t, 8> kSecondGameBox = {13, 28, 42, 56, 70, 84, 98, 112};

// The holder's colour 0..7, or none for an uncoloured ball.
std::optional<uint8_t> holder_colour(const World& world, uint16_t holder) {
  const EngineGlobals& g = world.g;
  if (movement_verb(world) != 0 || !fix_on(Fix::VN1_BALL_OWNER_SEAT)) {
    if (const auto seat = seat_of_tag(world, holder)) return seat_wizard_number(world, *seat);
    // Tested before the loop so that holder 0 cannot match an empty rival_ents entry, but after
    // the seat lookup, so a matching seat tag still wins.
    if (holder == 0) return std::nullopt;
    for (uint8_t k = 0; k < 8; ++k)
      if (g.rival_ents[k] == holder) return k;
    return std::nullopt;
  }
  // With fewer than two seats the human's colour is 0, whatever wizard number the seat has.
  if (const auto seat = seat_of_tag(world, holder))
    return g.human_seat.size() >= 2 ? seat_wizard_number(world, *seat) : uint8_t{0};
  const Entity* e = find_thing(g, holder);
  if (holder == 0 || e == nullptr || e->class64 != kClassWizard) return std::nullopt;
  return wizard_number_of_thing(world, holder).value_or(0);
}

// The entity's word stepped once, cut to 16 bits when the 16-bit mode is exactly 1.
uint32_t step_rand_exact_mode(EngineGlobals& g, uint16_t slot) {
  // From a word of 0 the steps give 9439, then 88518942, or 45342 when cut to 16 bits. The cut
  // word is stored, so it also feeds the next step.
  uint32_t& r = thing(g, slot).rand;
  r = r * 9377u + 9439u;
  if (g.chassis.ent_rand_width == 1) r &= 0xFFFFu;
  return r;
}

}  // namespace

uint8_t mana_ball_tier(int32_t mana) {
  // Catches zero and negative mana before the unsigned cast below, which would turn a negative
  // amount into the top tier. Each limit belongs to its own tier: 512 gives 1 and 513 gives 2.
  if (mana <= 256) return 0;
  const auto m = static_cast<uint32_t>(mana);
  static constexpr std::array<uint32_t, 6> kTops = {512, 1024, 2048, 4096, 9192, 18384};
  for (size_t i = 0; i < kTops.size(); ++i)
    if (m <= kTops[i]) return static_cast<uint8_t>(i + 1);
  return 7;
}

std::optional<uint16_t> spawn_mana_ball(World& world, uint16_t x, uint16_t y, int16_t z) {
  const std::optional<uint16_t> slot = alloc_thing_slot(world);
  if (!slot) return std::nullopt;
  Entity& e = thing(world.g, *slot);
  e.class64 = kClassEffect;
  e.model65 = 39;
  e.f66 = kClassEffect;
  e.f67 = 39;
  e.f70 = 41;
  e.f140 = 512;
  e.f46 = 128;
  e.f126 = 32;
  e.f28 = 3;
  e.f58 = 128;
  if (movement_verb(world) != 0) e.f56 = 3;
  place_thing(world, *slot, x, y, z);
  e.act_life = static_cast<int32_t>(e.max_life);
  // Needs f140 to be set already: 512 mana is tier 1, so a ball without a holder colour gets
  // sprite 53.
  refresh_mana_ball(world, *slot);
  return slot;
}

void refresh_mana_ball(World& world, uint16_t ball) {
  Entity& e = thing(world.g, ball);
  const uint8_t tier = mana_ball_tier(e.f140);
  std::optional<uint8_t> colour = holder_colour(world, e.f144);
  if (colour && movement_verb(world) != 0 && *colour < 8) colour = kSecondGameColours[*colour];
  // Each colour has eight sprites in tier order. Colour 2 at tier 3 is 105 + 16 + 3 = 124 in the
  // first game; in the second, colour 2 first maps to 4 and gives 140.
  const auto sprite = static_cast<uint16_t>((colour ? 105u + 8u * *colour : kUncolouredBase) + tier);
  // A sprite number fixes both colour and tier, so an unchanged sprite means the box need not be
  // rewritten.
  if (e.type86 == sprite) return;
  RUV_ASSERT(sprite < kVn1SpriteRows);
  const Vn1SpriteRow row = vn1_model_row(world.g.assets, sprite);
  const auto& sizes = world.g.assets.sprite_sizes;
  const SpriteExtent size = sizes.size() > sprite ? sizes[sprite] : SpriteExtent{row.half_width, row.half_height};
  e.frame88 = 0;
  e.type86 = sprite;
  e.frames89 = vn1_sprite_frame_count(row);
  e.f78 = e.f84 = static_cast<uint16_t>(size.second / 2);
  e.f80 = e.f82 = static_cast<uint16_t>(size.first / 2);
  if (movement_verb(world) != 0) {
    e.f78 = e.f80 = e.f82 = e.f84 = kSecondGameBox[tier];
  } else if (e.f140 > 256) {
    // Above tier 0 the half sizes are a quarter of the sprite, while f78 stays at half its height,
    // so the box shrinks around the same centre.
    e.f80 = e.f82 = static_cast<uint16_t>(size.first / 4);
    e.f84 = static_cast<uint16_t>(size.second / 4);
  }
}

void drop_thing_mana(World& world, uint16_t slot) {
  EngineGlobals& g = world.g;
  if (thing(g, slot).f140 <= 0) return;
  // Steps the source's word before the allocation, so the draw is spent even when the pool is
  // full.
  step_thing_rand(g, slot);
  const Entity& from = thing(g, slot);
  // Copied before the spawn, because the allocation may hand back this same slot and overwrite the
  // record.
  uint16_t x = from.x, y = from.y, heading = from.f30, holder = from.f144;
  int16_t z = from.z;
  int32_t mana = from.f140;
  if (const std::optional<uint16_t> made = spawn_mana_ball(world, x, y, z)) {
    const uint16_t b = *made;
    if (self_seize_check(world, b, slot)) {
      const Entity& fresh = thing(g, b);
      x = fresh.x, y = fresh.y, z = fresh.z, heading = fresh.f30, mana = fresh.f140, holder = fresh.f144;
    }
    thing(g, b).f140 = mana;
    thing(g, b).f144 = holder;
    const uint32_t a = step_rand_exact_mode(g, b);
    const uint32_t c = step_rand_exact_mode(g, b);
    Entity& ball = thing(g, b);
    // Turns the heading by -56 to 56 and wraps it: heading 10 with a remainder of 0 gives 2002.
    ball.f30 = static_cast<uint16_t>((a % 113u + heading - 56u) & 2047u);
    ball.f126 = static_cast<int16_t>(c % 48u + 16u);
    // dest_x and dest_y hold the hop's speed split along the heading, not a point on the map.
    ball.dest_x = static_cast<uint16_t>((ball.f126 * SIN_TABLE[ball.f30]) >> 16);
    ball.dest_y = static_cast<uint16_t>(-((ball.f126 * COS_TABLE[ball.f30]) >> 16));
    const auto above = static_cast<int16_t>(static_cast<uint16_t>(z - terrain_height_at(g.t.height, x, y)));
    // On the ground this gives 128, the value a new ball has; 512 above it gives 64, and beyond
    // 1024 it turns negative.
    ball.f46 = static_cast<int16_t>((1024 - int32_t{above}) / 8);
  }
  // Runs even when no ball could be made. The source's f140 is not changed here, so the caller
  // must not take it as spent.
  thing(g, slot).f144 = 0;
}

}  // namespace ruv::sim
