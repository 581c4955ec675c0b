#pragma once
// Entity: the 168-byte record of the world's entity pool. Every simulated thing of a level
// (vaskels, creatures, castles, balloons, spells, shots, effects, scenery, switches, painters) is
// one record, addressed by its u16 slot. Slot 0 is never live and stands for "none"; a record
// whose class64 is 0 is a free slot. Field names are those of the write trace.
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "platform/result.hpp"

namespace ruv::sim {

// Mana and damage mail addressed to an entity or a seat.
struct MailSlot {
  int32_t amt = 0;
  uint16_t src = 0;  // sending entity (0 = none)
  uint16_t spare = 0;
  bool operator==(const MailSlot&) const = default;
};
static_assert(sizeof(MailSlot) == 8);

struct Entity {
  MailSlot mail0, mail1, mail2, mail3, mail4, mail5;
  uint32_t rand = 0;  // the entity's own random word
  uint32_t max_life = 0;
  int32_t act_life = 0;  // below 0 = dead
  uint32_t flags = 0;    // kEnt* bits below
  int32_t value = 0;     // class-specific; the 32-bit working copy of f26
  int32_t f136 = 0;      // mana capacity of a vaskel
  int32_t f140 = 0;      // mana of a vaskel
  uint16_t next20 = 0;   // next entity of the same map cell's list (0 = end)
  uint16_t prev22 = 0;   // previous entity of that list (0 = this is the head)
  uint16_t id24 = 0;     // identity tag: own slot, or the owner's tag
  uint16_t f38 = 0;      // a vaskel keeps its killer's owner tag here
  uint16_t f40 = 0;
  int16_t f46 = 0;
  int16_t f50 = 0;
  uint16_t f144 = 0;
  int16_t f26 = 0;  // class-specific timer or level (a castle's level)
  int16_t f2e = 0;
  uint16_t w96 = 0;  // class-specific word without a trace label
  uint16_t raw48 = 0;
  uint16_t link42 = 0;
  uint16_t f28 = 0;
  uint16_t f30 = 0;  // heading 0..2047
  uint16_t f32 = 0;  // second angle word
  uint16_t f44 = 0;
  uint16_t f34 = 0;
  uint16_t f36 = 0;
  uint16_t f52 = 0;
  uint16_t f54 = 0;
  uint16_t f56 = 0;
  int16_t f58 = 0;
  uint16_t x = 0;  // position in world units (cell = high byte)
  uint16_t y = 0;
  int16_t z = 0;
  uint16_t f78 = 0;
  uint16_t f80 = 0;
  uint16_t f82 = 0;
  uint16_t f84 = 0;
  uint16_t type86 = 0;
  int16_t f126 = 0;
  int16_t f128 = 0;
  int16_t f130 = 0;
  uint16_t f146 = 0;  // target entity
  uint16_t w146 = 0;  // the level-table row that created the entity (0 = made later)
  uint16_t dest_x = 0;
  uint16_t dest_y = 0;
  int16_t site_z = 0;
  uint8_t f68 = 0;
  uint8_t f69 = 0;
  uint8_t f59 = 0;
  uint8_t f63 = 0;
  uint8_t class64 = 0;  // 0 = free slot
  uint8_t model65 = 0;
  uint8_t f66 = 0;
  uint8_t f67 = 0;
  uint8_t f70 = 0;  // state
  uint8_t f71 = 0;  // sub-state
  uint8_t frame88 = 0;
  uint8_t frames89 = 0;
  uint8_t type_row = 0;  // row of the game's creature parameter table
  uint8_t b167 = 0;      // spare

  // Mail slot i (0..5).
  MailSlot& mail(int i);
  const MailSlot& mail(int i) const;

  bool operator==(const Entity&) const = default;
};

inline constexpr MailSlot Entity::*kEntityMailSlots[6] = {&Entity::mail0, &Entity::mail1, &Entity::mail2,
                                                          &Entity::mail3, &Entity::mail4, &Entity::mail5};
inline MailSlot& Entity::mail(int i) {
  RUV_ASSERT(i >= 0 && i < 6);
  return this->*kEntityMailSlots[i];
}
inline const MailSlot& Entity::mail(int i) const {
  RUV_ASSERT(i >= 0 && i < 6);
  return this->*kEntityMailSlots[i];
}

// Snapshots, hashes and the allocator's reset rely on this layout.
static_assert(std::is_standard_layout_v<Entity> && std::is_trivially_copyable_v<Entity>);
static_assert(sizeof(Entity) == 168);
static_assert(alignof(Entity) == 4);
static_assert(offsetof(Entity, mail0) == 0 && offsetof(Entity, mail5) == 40);
static_assert(offsetof(Entity, rand) == 48);
static_assert(offsetof(Entity, flags) == 60);
static_assert(offsetof(Entity, value) == 64);
static_assert(offsetof(Entity, f140) == 72);
static_assert(offsetof(Entity, next20) == 76);
static_assert(offsetof(Entity, id24) == 80);
static_assert(offsetof(Entity, f26) == 92);
static_assert(offsetof(Entity, f30) == 104);
static_assert(offsetof(Entity, x) == 122);
static_assert(offsetof(Entity, z) == 126);
static_assert(offsetof(Entity, type86) == 136);
static_assert(offsetof(Entity, f146) == 144);
static_assert(offsetof(Entity, site_z) == 152);
static_assert(offsetof(Entity, f68) == 154);
static_assert(offsetof(Entity, class64) == 158);
static_assert(offsetof(Entity, f70) == 162);
static_assert(offsetof(Entity, type_row) == 166);
static_assert(offsetof(Entity, b167) == 167);

// Entity classes the engine core names.
inline constexpr uint8_t kClassFree = 0;
inline constexpr uint8_t kClassScenery = 2;
inline constexpr uint8_t kClassWizard = 3;  // vaskel (model 0), castle (model 2), balloons
inline constexpr uint8_t kClassCreature = 5;
inline constexpr uint8_t kClassShot = 9;
inline constexpr uint8_t kClassEffect = 10;
inline constexpr uint8_t kClassSwitch = 11;
inline constexpr uint8_t kClassVn1Spell = 12;
inline constexpr uint8_t kClassVn2Cave = 14;
inline constexpr uint8_t kClassVn2Token = 15;

// `flags` bits named by the engine.
inline constexpr uint32_t kEntLevelBuilt = 0x1;
inline constexpr uint32_t kEntLinked = 0x4;  // in its map cell's list
inline constexpr uint32_t kEntMail = 0x8;    // set at allocation
inline constexpr uint32_t kEntInvisible = 0x20;
inline constexpr uint32_t kEntAccelerating = 0x80;
inline constexpr uint32_t kEntCastHand = 0x300;  // casting hand + 1
inline constexpr uint32_t kEntHidden = 0x400;    // dead or finished, waiting to be reaped
inline constexpr uint32_t kEntSeatBit12 = 0x1000;
inline constexpr uint32_t kEntShield = 0x4000;
inline constexpr uint32_t kEntRebound = 0x8000;

// A level row's switch id when it has none.
inline constexpr uint16_t kNoSwitch = 0xFFFF;

inline bool entity_hidden(const Entity& e) { return (e.flags & kEntHidden) != 0; }
inline constexpr uint32_t kEntRecyclable = 0x20000;  // on the vn2_recycle list
inline constexpr uint32_t kEntGrounded = 0x20000;    // kept on the ground (same bit, other entities)
inline constexpr uint32_t kEntVn2Shield = 0x100000;  // second-game shield armed

}  // namespace ruv::sim
