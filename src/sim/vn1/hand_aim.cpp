/*
 * Finds the entity that a seat's hand points at from a given eye position, heading and pitch. The
 * pool is scanned with filters that depend on the mode, and each entity that passes goes to one
 * scoring function, which rejects targets outside the cone or range and keeps the lowest score.
 * All scans of a call share one best candidate, so their order settles ties.
 */
#include "sim/vn1/hand_aim.hpp"

#include "sim/engine/arith.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"

namespace ruv::sim {
namespace {

// Angles count 2048 to a full turn, so the cone reaches about 20 degrees to each side, in yaw and
// in pitch alike.
constexpr uint16_t kAimCone = 113;
constexpr uint32_t kAimRange = 5120;
// A 3D limit checked before scoring; the horizontal limit of 5120 still applies to wizards
// afterwards.
constexpr uint32_t kWizardReach = 8192;

// Wraps to the short way around the map: 10 - 65530 gives 16.
int16_t aim_diff16(int32_t a, int32_t b) { return static_cast<int16_t>(static_cast<uint16_t>(a - b)); }

// (a - b) mod 2048, folded to 0..1024.
uint16_t aim_folded_angle(uint16_t a, uint16_t b) {
  // Works in either direction: 100 against 2000 gives 148 directly, 2000 against 100 gives 1900,
  // which folds to 148.
  const uint16_t d = static_cast<uint16_t>((a - b) & 2047u);
  return d > 1024 ? static_cast<uint16_t>(2048 - d) : d;
}

int16_t aim_raised_z(const Entity& e) { return static_cast<int16_t>(static_cast<uint16_t>(e.z + e.f78)); }

uint32_t aim_squared(int32_t v) { return static_cast<uint32_t>(int64_t{v} * v); }

}  // namespace

void score_aim_candidate(AimCandidate& best, SeatPoint eye, uint16_t heading, uint16_t pitch, SeatPoint point,
                         uint16_t index) {
  const int16_t dx = aim_diff16(point.x, eye.x), dy = aim_diff16(point.y, eye.y);
  const uint16_t dyaw = aim_folded_angle(heading, atan2_2048(dx, dy));
  if (dyaw > kAimCone) return;
  const uint32_t g = isqrt(aim_squared(dx) + aim_squared(dy));
  if (g > kAimRange) return;
  const uint16_t q = atan2_2048(aim_diff16(eye.z, point.z), static_cast<int16_t>(-static_cast<int32_t>(g)));
  const uint16_t dpitch = aim_folded_angle(pitch, q);
  if (dpitch > kAimCone) return;
  const int64_t gl = g;
  const auto a = static_cast<int32_t>((gl * COS_TABLE[dyaw]) >> 16);
  // The sine parts are shifted by two bits less than the cosine parts, so they count four times as
  // much, sixteen times once squared. A target near the aim line can thus beat a closer one off to
  // the side.
  const auto b = static_cast<int32_t>((gl * SIN_TABLE[dyaw]) >> 14);
  const auto c = static_cast<int32_t>((gl * COS_TABLE[dpitch]) >> 16);
  const auto d = static_cast<int32_t>((gl * SIN_TABLE[dpitch]) >> 14);
  const uint32_t score = aim_squared(a) + aim_squared(b) + aim_squared(c) + aim_squared(d);
  // The strict comparison keeps the earlier candidate on equal scores.
  if (!best.found || score < best.score) best = AimCandidate{true, index, score};
}

std::optional<uint16_t> seat_hand_spell_view(const World& world, uint8_t seat, uint16_t x, uint16_t y, int32_t z,
                                             uint16_t heading, uint16_t pitch, uint8_t mode) {
  const uint16_t own = seat_row(world.g.human_tag, seat);
  const SeatPoint eye{x, y, static_cast<int16_t>(static_cast<uint16_t>(z))};
  const auto& ent = world.g.ent;
  AimCandidate best;
  if (mode == 1) {
    for (size_t i = 1; i < ent.size(); ++i) {
      const Entity& e = ent[i];
      if (e.class64 != kClassEffect || (e.flags & kEntHidden) != 0) continue;
      // Models 39 and 40 count just while f58 is non-zero; model 45 has no such condition.
      const bool ball = (e.model65 == 39 || e.model65 == 40) && e.f58 != 0;
      if (!ball && e.model65 != 45) continue;
      if (e.f144 == own || e.id24 == own) continue;
      score_aim_candidate(best, eye, heading, pitch, {e.x, e.y, aim_raised_z(e)}, static_cast<uint16_t>(i));
    }
  } else {
    for (size_t i = 1; i < ent.size(); ++i) {
      const Entity& e = ent[i];
      if (e.class64 != kClassWizard || e.model65 == 0 || e.act_life < 0) continue;
      if ((e.flags & (kEntInvisible | kEntHidden)) != 0 || e.id24 == own) continue;
      const int16_t dx = aim_diff16(e.x, eye.x), dy = aim_diff16(e.y, eye.y), dz = aim_diff16(e.z, eye.z);
      const uint32_t reach = isqrt(aim_squared(dx) + aim_squared(dy) + aim_squared(dz));
      if (reach > kWizardReach) continue;
      // Model 2 is aimed at its plain z, the others at z raised by f78.
      const int16_t aim_z = e.model65 == 2 ? e.z : aim_raised_z(e);
      score_aim_candidate(best, eye, heading, pitch, {e.x, e.y, aim_z}, static_cast<uint16_t>(i));
    }
    if (mode == 0) {
      // The outer loop goes by model, so equal scores go to the lower model first and then to the
      // lower slot, and a wizard found earlier beats both.
      for (uint8_t model = 0; model < 20; ++model) {
        for (size_t i = 1; i < ent.size(); ++i) {
          const Entity& e = ent[i];
          if (e.class64 != kClassCreature || e.model65 != model || e.f70 == 120 || e.act_life < 0) continue;
          if (e.f58 == 0 || e.id24 == own) continue;
          const int16_t aim_z = model == 2 ? e.z : aim_raised_z(e);
          score_aim_candidate(best, eye, heading, pitch, {e.x, e.y, aim_z}, static_cast<uint16_t>(i));
        }
      }
    }
  }
  if (!best.found) return std::nullopt;
  return best.index;
}

}  // namespace ruv::sim
