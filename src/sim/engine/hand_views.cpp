#include "sim/engine/hand_views.hpp"

#include <algorithm>

#include "sim/engine/arith.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/vn1/hand_aim.hpp"
#include "sim/vn2/mobs.hpp"
#include "sim/vn2/aim.hpp"

namespace ruv::sim {
namespace {

// The creature type of a human seat's wizard, whose scan radius the second-game search uses. The
// type lookup by owner tag gives it for every tag among the seats' own tags, which a seat's tag
// always is.
constexpr uint8_t kHumanWizardType = 67;
constexpr int32_t kShotSpeed = 384;

struct HandShotRow {
  uint8_t kind = 0;
  uint8_t flight_ticks = 0;
};

// The second game's shot of a hand spell for the level byte s of its record; none for spells
// without a marker.
std::optional<HandShotRow> vn2_hand_shot(uint8_t spell, uint8_t s) {
  switch (spell) {
    case 0: return HandShotRow{static_cast<uint8_t>(s >= 2 ? 28 : 0), 21};   // FIREBALL
    case 1: return HandShotRow{static_cast<uint8_t>(s != 0 ? 17 : 1), 10};   // POSSESS
    case 7: return (s == 1 || s == 2) ? HandShotRow{12, 5} : HandShotRow{9, 9};  // LIGHTNING
    case 9: return HandShotRow{3, 21};    // METEOR
    case 13: return HandShotRow{8, 21};   // STEAL MANA
    case 14: return HandShotRow{7, 21};   // DUEL
    case 15: return HandShotRow{23, 21};  // TREMOR
    case 16: return HandShotRow{5, 21};   // CRATER
    case 17: return HandShotRow{2, 21};   // EARTHQUAKE
    case 18: return HandShotRow{4, 21};   // VOLCANO
    case 19: return HandShotRow{24, 20};  // SUMMON ARMY
    case 20: return HandShotRow{22, 21};  // GRAVITY WELL
    case 21: return HandShotRow{26, 21};  // WHIRLWIND
    case 23: return HandShotRow{29, 10};  // MAGIC MINE
    case 24: return HandShotRow{25, 10};  // ALLIANCE
    case 25: return HandShotRow{30, 21};  // CAVE IN
    default: return std::nullopt;
  }
}

// The first game's aim mode of a hand spell; none for spells without a marker.
std::optional<uint8_t> vn1_hand_mode(uint8_t spell) {
  switch (spell) {
    case 0: case 7: case 8: case 15: case 23: return 0;  // Fireball, Meteor, Volcano, Lightning Bolt, Rapid Fireball
    case 3: return 1;                                    // Possess
    case 11: case 13: case 17: return 2;                 // Duel to the Death, Steal Mana, Undead Army
    default: return std::nullopt;
  }
}
constexpr uint8_t kVn1Volcano = 8;

// Byte 24 of the spell's level row for the seat's level of it (at most 2); 0 without a record.
uint8_t spell_level_byte(const World& world, const SpellBook& book, uint8_t spell) {
  const auto& spells = world.g.assets.spells;
  if (spell >= spells.size()) return 0;
  return spells[spell].levels[std::min<uint8_t>(book.level[spell], 2)][24];
}

}  // namespace

HandAim hand_aim(const World& world, uint8_t seat, const HandAimPose& pose, uint8_t hand) {
  RUV_ASSERT(hand < 2);
  RUV_ASSERT(seat < world.vn2_book.books.size() && seat < world.player.size() && seat < world.g.human_tag.size());
  const uint32_t side = (pose.heading + (hand == 0 ? 1536u : 512u)) & 2047u;
  uint16_t x = static_cast<uint16_t>(pose.x + (SIN_TABLE[side] >> 8));
  uint16_t y = static_cast<uint16_t>(pose.y - (COS_TABLE[side] >> 8));
  if (pose.z < terrain_height_at(world.g.t.height, x, y)) {
    x = pose.x;
    y = pose.y;
  }
  const int32_t height = pose.z + 100;

  const SpellBook& book = world.vn2_book.books[seat];
  const uint8_t book_spell = hand == 0 ? book.left_hand : book.right_hand;
  if (book_spell < 128) {
    if (book_spell > 25) return std::monostate{};
    const auto shot = vn2_hand_shot(book_spell, spell_level_byte(world, book, book_spell));
    if (!shot) return std::monostate{};
    AimSearch q;
    q.scan_radius = vn2_mob_type_row(kHumanWizardType)[kMobScanRadius];
    q.range = shot->flight_ticks * kShotSpeed;
    q.x = x;
    q.y = y;
    q.height = height;
    q.heading = pose.heading;
    q.pitch = pose.pitch;
    q.owner = world.g.human_tag[seat];
    q.shot_kind = shot->kind;
    return q;
  }

  const SeatRecord& record = world.player[seat];
  const uint8_t selected = hand == 0 ? record.hand0_present : record.hand1_present;
  if (selected == 0) return std::monostate{};
  const uint8_t spell = hand == 0 ? record.hand0_spell : record.hand1_spell;
  const auto mode = vn1_hand_mode(spell);
  if (!mode) return std::monostate{};
  const uint16_t pitch = spell == kVn1Volcano ? static_cast<uint16_t>((pose.pitch + 96u) & 2047u) : pose.pitch;
  return HandSpellSearch{x, y, height, pose.heading, pitch, *mode};
}

HandView hand_target_view(const World& world, uint16_t target) {
  RUV_ASSERT(target < world.g.ent.size());
  const Entity& e = world.g.ent[target];
  const int32_t z = e.model65 == 2 ? e.z : e.z + e.f78;
  return HandView{1, static_cast<float>(e.x) / 256.0f, static_cast<float>(e.y) / 256.0f, static_cast<float>(z) / 256.0f};
}

std::array<HandView, 2> seat_hand_views(const World& world, uint8_t seat, const HandAimPose& pose) {
  std::array<HandView, 2> views{};
  for (uint8_t hand = 0; hand < 2; ++hand) {
    const HandAim aim = hand_aim(world, seat, pose, hand);
    std::optional<uint16_t> target;
    if (const auto* q = std::get_if<AimSearch>(&aim)) {
      const AimQuery query{q->scan_radius, q->range, q->x, q->y, static_cast<int16_t>(q->height),
                           q->heading, q->pitch, q->owner, q->shot_kind};
      if (const AimPick pick = select_aim_target(world, query, {}); pick.found) target = pick.target;
    }
    if (const auto* q = std::get_if<HandSpellSearch>(&aim))
      target = seat_hand_spell_view(world, seat, q->x, q->y, q->z, q->heading, q->pitch, q->mode);
    if (target) views[hand] = hand_target_view(world, *target);
  }
  return views;
}

}  // namespace ruv::sim
