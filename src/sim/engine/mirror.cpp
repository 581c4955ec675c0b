/*
 * Copies a seat's state onto its vaskel entity and, as a separate job, counts live entities by
 * class and model. sync_human_record gathers every value through the seat readers first and only
 * then writes the entity, since some sources may be fields of the very record being overwritten.
 * Switches read through fix_on decide for several values whether the vaskel or the seat's own
 * record supplies them, and one more switch ends the copy before the wider set of fields. The
 * census functions only read the pool and return sorted rows.
 */
#include "sim/engine/mirror.hpp"

#include <algorithm>
#include <cmath>

#include "platform/result.hpp"
#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/vn1/rivals.hpp"
#include "sim/vn2/mobs.hpp"

namespace ruv::sim {

namespace {

// The vaskel state of a seat state; 12 for a second-game seat whose carry row is open.
uint8_t mirrored_state(const World& w, uint8_t seat) {
  RUV_ASSERT(seat < w.seat_event.size());
  if (is_vn2(w.game) && (w.seat_event[seat].present & 1u) != 0) return 12;
  // Indexed by seat_state, so 0 stays 0, 1 becomes 2 and 2 becomes 3; the assert below keeps the
  // index inside the table.
  static constexpr uint8_t kVaskelState[3] = {0, 2, 3};
  const uint8_t state = seat_state(w, seat);
  RUV_ASSERT(state <= 2);
  return kVaskelState[state];
}

// The vaskel sprite of a wizard number; the second game maps numbers below 8 first.
uint16_t wizard_sprite(GameId game, uint8_t wizard) {
  static constexpr uint8_t kVn2Order[8] = {0, 1, 4, 3, 2, 5, 7, 6};
  // The test against 8 also guards the table index. Wizard 2 becomes 4 in the second game and so
  // sprite 276, while the first game keeps 2 and gets 274.
  const uint8_t n = is_vn2(game) && wizard < 8 ? kVn2Order[wizard] : wizard;
  return n == 0 ? 44 : static_cast<uint16_t>(272 + n);
}

struct Heading {
  uint16_t yaw = 0;
  uint16_t pitch = 0;
};

// The words that end up in f30 and f32. With the switch on and a vaskel present they come from the
// vaskel itself, so the mirror then keeps its heading; the second game takes the second word from
// seat_roll either way.
Heading seat_heading_words(const World& w, uint8_t seat, const Entity* vaskel) {
  if (is_vn2(w.game)) {
    RUV_ASSERT(seat < w.human_yaw.size());
    const uint16_t yaw = vaskel != nullptr && fix_on(Fix::HUMAN_HEADING_ON_RECORD) ? vaskel->f30 : w.human_yaw[seat];
    return {yaw, seat_roll(w, seat)};
  }
  if (vaskel != nullptr && fix_on(Fix::VN1_CAST_AIM_ON_RECORD)) return {vaskel->f30, vaskel->f32};
  RUV_ASSERT(seat < w.vn1_cast_pose.size());
  return {w.vn1_cast_pose[seat].angle_a, w.vn1_cast_pose[seat].angle_b};
}

// With the switch off the seat record decides. With it on the vaskel's flag decides, and bit 0 of
// the register stands in when the seat has no vaskel slot.
bool seat_rebound(const World& w, uint8_t seat) {
  RUV_ASSERT(seat < w.player.size() && seat < w.g.player_rebound_reg.size());
  if (!fix_on(Fix::HUMAN_REBOUND_ON_RECORD)) return w.player[seat].rebound_on != 0;
  if (const SeatSlot v = seat_vaskel_for_rebound(w, seat); v.ok) return (thing(w.g, v.slot).flags & kEntRebound) != 0;
  return (w.g.player_rebound_reg[seat] & 1u) != 0;
}

void set_bit(uint32_t& flags, uint32_t bit, bool on) { flags = on ? (flags | bit) : (flags & ~bit); }

}  // namespace

void sync_human_record(World& world, uint8_t seat) {
  if (!fix_on(Fix::HUMAN_RECORD_MIRROR)) return;
  const auto& list = is_vn2(world.game) ? world.vn2_seat_vaskels : world.vn1_seat_vaskels;
  RUV_ASSERT(seat < list.size() && seat < world.player.size());
  const uint16_t slot = list[seat];
  if (slot == 0 || slot >= world.g.ent.size()) return;
  {
    // A slot held by any other kind of entity is left untouched, so a stale list entry cannot
    // overwrite it.
    const Entity& e = world.g.ent[slot];
    if (!(e.class64 == kClassFree || (e.class64 == kClassWizard && e.model65 == 0))) return;
  }
  const SeatRecord& r = world.player[seat];
  const auto found = seat_vaskel_thing(world, seat);
  const Entity* vaskel = found ? &thing(world.g, *found) : nullptr;

  RUV_ASSERT(seat < world.seat_fallback.size());
  const SeatPoint point = vaskel != nullptr ? SeatPoint{vaskel->x, vaskel->y, vaskel->z} : world.seat_fallback[seat];
  const uint8_t state = mirrored_state(world, seat);
  const int32_t life = seat_life_mirrored(world, seat);
  // One condition selects the source of both mana and capacity, so the pair is never mixed from
  // two records.
  const bool mana_on_vaskel = vaskel != nullptr && fix_on(Fix::HUMAN_MANA_ON_RECORD);
  const int32_t mana = mana_on_vaskel ? vaskel->f140 : r.mana;
  const int32_t capacity = mana_on_vaskel ? vaskel->f136 : r.mana_capacity;
  const Heading heading = seat_heading_words(world, seat, vaskel);
  const bool rebound = seat_rebound(world, seat);
  const bool shield = seat_shield_flag(world, seat);
  const bool armed = seat_shield_armed(world, seat);
  const bool bit12 = seat_flag_bit12(world, seat);
  const uint16_t killer = seat_vaskel_f38(world, seat);
  const uint32_t timer = seat_vaskel_f30(world, seat);
  const uint32_t hand = seat_cast_hand(world, seat);
  const bool invisible = seat_invisible_flag(world, seat) || world.ghost_option != 0;

  Entity& e = world.g.ent[slot];
  // Runs only while the entity is not yet a wizard; later calls leave f128, f28, type_row and the
  // sprite as they are.
  if (fix_on(Fix::HUMAN_RECORD_CLASS3) && e.class64 != kClassWizard) {
    e.class64 = kClassWizard;
    mark_live_slot(world.g, slot);  // the seat's slot may have been free
    e.f128 = 80;
    e.f28 = 29;
    e.type_row = is_vn2(world.game) ? 67 : 7;
    RUV_ASSERT(seat < world.g.human_seat.size());
    const uint16_t sprite = wizard_sprite(world.game, world.g.human_seat[seat]);
    if (is_vn2(world.game)) {
      set_vn2_sprite(world, slot, sprite);
    } else {
      set_vn1_sprite(world, slot, sprite);
    }
  }
  e.model65 = 0;
  e.x = point.x;
  e.y = point.y;
  e.z = point.z;
  e.f30 = heading.yaw;
  e.f32 = heading.pitch;
  e.max_life = 10000;
  e.act_life = life;
  e.f136 = capacity;
  e.f140 = mana;
  e.f70 = state;
  // The three bits are cleared first so that a state that has ended does not linger; hand is
  // combined as a ready-made mask, not as a yes or no.
  e.flags = (e.flags & ~(kEntInvisible | kEntCastHand | kEntRebound)) | hand | (invisible ? kEntInvisible : 0u) |
            (rebound ? kEntRebound : 0u);
  // The class test matters because the slot can still be free here when the class switch is off.
  if (e.class64 == kClassWizard && fix_on(Fix::HUMAN_POOL_VICTIM)) e.flags |= kEntMail;
  // The fields below keep their old values when the wide mirror is off.
  if (!fix_on(Fix::HUMAN_MIRROR_WIDE)) return;
  set_bit(e.flags, kEntShield, shield);
  if (is_vn2(world.game)) {
    set_bit(e.flags, kEntVn2Shield, armed);
  } else {
    set_bit(e.flags, kEntSeatBit12, bit12);
  }
  e.f38 = killer;
  // Only the low 16 bits survive: 0x18000 is stored as -32768.
  if (is_vn2(world.game)) e.f26 = static_cast<int16_t>(static_cast<uint16_t>(timer));
}

uint32_t seat_vaskel_f30(const World& world, uint8_t seat) {
  if (is_vn2(world.game) && wide_mirror_on()) {
    // The cast to unsigned undoes the signed storage, so -1 reads as 65535 and is not
    // sign-extended to 32 bits.
    if (const auto v = seat_vaskel_thing(world, seat)) return static_cast<uint16_t>(thing(world.g, *v).f26);
  }
  RUV_ASSERT(seat < world.player.size());
  return static_cast<uint32_t>(world.player[seat].timer);
}

float terrain_height_at_float(std::span<const uint8_t> plane, float x, float y) {
  auto to_units = [](float cells) {
    // fmod keeps the sign of its input, hence the shift: -0.5 cells becomes 255.5, which is 65408
    // units.
    float v = std::fmod(cells, 256.0f);
    if (v < 0.0f) v += 256.0f;
    // A tiny negative value plus 256 can round to exactly 256, or 65536 units; the clamp keeps it
    // within 16 bits.
    return static_cast<uint16_t>(std::clamp(v * 256.0f, 0.0f, 65535.0f));
  };
  return static_cast<float>(terrain_height_at(plane, to_units(x), to_units(y))) / 256.0f;
}

std::vector<CensusRow> collect_census_entries(const CensusCounts& counts) {
  std::vector<CensusRow> rows;
  rows.reserve(counts.size());
  for (const auto& [key, count] : counts)
    rows.push_back(CensusRow{static_cast<uint8_t>(key >> 8), static_cast<uint8_t>(key & 0xFF), count});
  // Comparing all three fields makes the order independent of the hash map's iteration order.
  std::sort(rows.begin(), rows.end(), [](const CensusRow& a, const CensusRow& b) {
    if (a.count != b.count) return a.count > b.count;
    if (a.class_ != b.class_) return a.class_ < b.class_;
    return a.model < b.model;
  });
  return rows;
}

std::vector<CensusRow> census_by_class(const World& world, size_t limit) {
  if (limit == 0) return {};
  CensusCounts counts;
  for (const Entity& e : world.g.ent)
    if (e.class64 != kClassFree) ++counts[static_cast<uint16_t>(e.class64 << 8 | e.model65)];
  std::vector<CensusRow> rows = collect_census_entries(counts);
  // Cutting after the sort keeps the largest counts.
  if (rows.size() > limit) rows.resize(limit);
  return rows;
}

}  // namespace ruv::sim
