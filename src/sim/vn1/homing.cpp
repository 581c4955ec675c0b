/*
 * Picks a target for a guided shot and steers the shot toward it. acquire_shot_target offers
 * seats, then the wizard chain, then optionally the creature chains to one TargetSearch, which
 * scores what passes the filters through score_cone_candidate and keeps the lowest score. The
 * winner goes into the shot's f146, as a seat's tag or an entity slot, with its aim in f34 and
 * f36. home_shot reads f146 back, works out the aim afresh and moves f30 and f32 toward it in
 * limited steps. Angles are 2048ths of a circle and positions wrap at 16 bits.
 */
#include "sim/vn1/homing.hpp"

#include <algorithm>
#include <optional>
#include <span>
#include <vector>

#include "sim/engine/arith.hpp"
#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/vn2/mobs.hpp"
#include "sim/wrap.hpp"

namespace ruv::sim {

namespace {

constexpr uint8_t kWizardParamsRow = 7;
constexpr uint32_t kConeReach = 5120;
constexpr uint16_t kChainPitchLimit = 113;
constexpr size_t kCreatureBuckets = 20;

struct Aim {
  uint16_t yaw = 0;
  uint16_t pitch = 0;
  uint32_t dist = 0;
};

// Heading, flat distance and pitch from (x, y, z) to the point.
Aim aim_from(uint16_t x, uint16_t y, int16_t z, const SeatPoint& p) {
  // The differences are cut to signed 16 bits, so they go the shorter way across the wrap: from x
  // 65500 to x 100 gives dx 136.
  const int16_t dx = low16_signed(p.x - x);
  const int16_t dy = low16_signed(p.y - y);
  Aim a;
  a.yaw = atan2_2048(dx, dy);
  // Each square can reach 2^30, so the two are added as unsigned; a signed sum of 2^31 would
  // overflow.
  a.dist = isqrt(static_cast<uint32_t>(int32_t{dx} * dx) + static_cast<uint32_t>(int32_t{dy} * dy));
  a.pitch = atan2_2048(low16_signed(z - p.z), low16_signed(-static_cast<int32_t>(a.dist)));
  return a;
}

// (dist cos d >> 16)^2 + (4 dist sin d >> 16)^2.
int64_t cone_term(uint32_t dist, uint16_t d) {
  // The tables are scaled by 65536. For dist 1000 the term is 1000000 at d 0, but about 940^2 +
  // 1359^2, or 2.73 million, at d 113, so a candidate off the line loses to a rather more distant
  // one on it.
  const int64_t along = (int64_t{dist} * COS_TABLE[d & 2047u]) >> 16;
  const int64_t across = (4 * int64_t{dist} * SIN_TABLE[d & 2047u]) >> 16;
  return along * along + across * across;
}

bool homing_vaskel(const EngineGlobals& g, uint16_t slot) {
  if (slot == 0 || slot >= g.ent.size()) return false;
  const Entity& e = g.ent[slot];
  return e.class64 == kClassWizard && e.model65 == 0;
}

// The wizard chain's seat vaskels are scored in the chain pass when the seat stands at its record.
bool seat_vaskel_in_chain_pass(const EngineGlobals& g, uint16_t engine_slot) {
  // The seat pass and the chain pass both ask this, so a seat is scored in one of them and not in
  // both.
  return homing_vaskel(g, engine_slot) && fix_on(Fix::HUMAN_SEAT_AT_RECORD) && fix_on(Fix::HUMAN_TILE_LINK) &&
         fix_on(Fix::ACQUIRE_HUMAN_BUCKET0);
}

std::optional<uint8_t> seat_with_tag(const World& w, uint16_t tag) {
  const auto& tags = w.g.human_tag;
  const auto it = std::find(tags.begin(), tags.end(), tag);
  if (it == tags.end()) return std::nullopt;
  return static_cast<uint8_t>(it - tags.begin());
}

SeatPoint homing_lifted(SeatPoint p, int32_t dz) {
  p.z = low16_signed(p.z + dz);
  return p;
}

// The running best of one search. It holds references to the shot's pool entry and the context, so
// both must stay in place while it lives. range_ starts at 0, so set_range has to come before the
// first range test.
class TargetSearch {
 public:
  TargetSearch(World& w, uint16_t shot, const TickContext& context, uint16_t yaw_limit)
      : w_(w), context_(context), shot_(thing(w.g, shot)), yaw_limit_(yaw_limit) {}

  void set_range(int64_t range) { range_ = range; }

  // Scores the candidate; pitch_limit bounds its pitch distance.
  void consider(const SeatPoint& p, uint16_t id, uint16_t pitch_limit) {
    const std::optional<ConeAim> a =
        score_cone_candidate(shot_.x, shot_.y, shot_.z, shot_.f30, shot_.f32, p, yaw_limit_, pitch_limit);
    // Only a strictly lower score replaces the best, so on a tie the candidate offered first stays
    // and the order of the passes matters.
    if (a && (!best_ || a->score < best_aim_.score)) {
      best_ = id;
      best_aim_ = *a;
    }
  }

  bool within_range(uint16_t x, uint16_t y, int16_t z) const { return int64_t{distance_3d(shot_, x, y, z)} <= range_; }

  // Checks 4.3 and 4.5 of a seat and scores it.
  void consider_seat(uint8_t seat) {
    if (seat_is_invisible(w_, seat)) return;
    const SeatPoint p = seat_position(w_, context_, seat);
    // Range is measured to the seat's own position, while the cone test aims 100 higher. The id
    // recorded is the seat's tag.
    if (!within_range(p.x, p.y, p.z)) return;
    consider(homing_lifted(p, 100), w_.g.human_tag[seat], kChainPitchLimit);
  }

  std::optional<uint16_t> best() const { return best_; }
  const ConeAim& best_aim() const { return best_aim_; }

 private:
  World& w_;
  const TickContext& context_;
  const Entity& shot_;
  uint16_t yaw_limit_;
  int64_t range_ = 0;
  std::optional<uint16_t> best_;
  ConeAim best_aim_;
};

std::span<const uint16_t> wizard_chain_entries(const IdChain& chain) {
  // The cursor may exceed the number of stored ids, so the length is clamped to what the array
  // holds.
  const auto n = static_cast<size_t>(std::min<uint64_t>(chain.cursor, chain.ids.size()));
  return {chain.ids.data(), n};
}

}  // namespace

std::optional<ConeAim> score_cone_candidate(uint16_t x, uint16_t y, int16_t z, uint16_t heading, uint16_t pitch,
                                            const SeatPoint& point, uint16_t yaw_limit, uint16_t pitch_limit) {
  const Aim a = aim_from(x, y, z, point);
  const uint16_t d_yaw = heading_distance(heading, a.yaw);
  // The limits are inclusive: a point exactly yaw_limit off, or exactly 5120 away, still counts.
  if (d_yaw > yaw_limit) return std::nullopt;
  const uint16_t d_pitch = heading_distance(pitch, a.pitch);
  if (a.dist > kConeReach || d_pitch > pitch_limit) return std::nullopt;
  // Both terms contain the distance, so a point dead ahead at 1000 scores 2000000. The reach cap
  // keeps each term to about 16 * 5120^2, or 419 million, so the sum fits 32 bits.
  return ConeAim{a.yaw, a.pitch, a.dist, static_cast<uint32_t>(cone_term(a.dist, d_yaw) + cone_term(a.dist, d_pitch))};
}

SeatPoint shot_aim_point(const Entity& e) { return {e.x, e.y, low16_signed(e.z + (e.model65 == 2 ? 0 : e.f78))}; }

uint16_t heading_distance(uint16_t a, uint16_t b) {
  // The mask takes the difference round the circle: 10 and 2040 give 18, and so do 2040 and 10
  // after the fold at 1024.
  const uint32_t f = static_cast<uint32_t>(a - b) & 2047u;
  return static_cast<uint16_t>(f <= 1024 ? f : 2048 - f);
}

uint16_t turn_step(uint16_t current, uint16_t wanted, int16_t rate) {
  if (current == wanted) return current;
  // The mask carries a turn across zero: 2045 turned toward 10 by 8 comes out as 5.
  return static_cast<uint16_t>((current + turn_toward_angle(current, wanted, rate)) & 2047);
}

const CreatureParamsVn1& shot_params_row(uint8_t row) {
  static const CreatureParamsVn1 kZeroRow{};
  // Row 30 is the table's zero row; a second-game type row (a vn2 world's shot without the
  // projectile flag, or its owner) lies beyond the first game's table and reads as that row.
  if (row >= kVn1ParamsRows) return kZeroRow;
  return vn1_creature_params(row);
}

void acquire_shot_target(World& w, uint16_t shot, const TickContext& context, uint16_t yaw_limit,
                         bool scan_creatures, uint16_t pitch_limit) {
  EngineGlobals& g = w.g;
  {
    Entity& s = thing(g, shot);
    // The cap applies whether or not a target is found afterwards.
    if (s.f26 > 16) s.f26 = 16;
  }
  const Entity& s = thing(g, shot);
  const uint16_t owner = s.id24;
  TargetSearch search(w, shot, context, yaw_limit);
  // For model 9 the range is f128 times max_life, multiplied in 64 bits. Other shots take the scan
  // range of their owner's row, or row 7 when the owner is a seat or lies outside the pool; that
  // bounds test must come before the owner is looked up.
  if (s.model65 == 9) {
    search.set_range(int64_t{s.f128} * int64_t{s.max_life});
  } else {
    const bool wizard_owner = seat_with_tag(w, owner).has_value() || owner >= g.ent.size();
    search.set_range(shot_params_row(wizard_owner ? kWizardParamsRow : thing(g, owner).type_row).scan_range);
  }
  const bool out_of_play_counts = fix_on(Fix::ACQUIRE_HUMAN_BUCKET0);
  const size_t seats = g.human_tag.size();

  for (size_t i = 0; i < seats; ++i) {
    const auto seat = static_cast<uint8_t>(i);
    if (seat_vaskel_in_chain_pass(g, pinned_vaskel_slot(g, seat))) continue;
    // A seat's out-of-play byte is the world's lost flag, which every seat's record carries.
    if (g.human_tag[seat] == owner || (out_of_play_counts && w.lost != 0)) continue;
    if (!seat_thing_on_wiz_chain(w, seat)) continue;
    search.consider_seat(seat);
  }

  const std::span<const uint16_t> chain = wizard_chain_entries(g.wiz_chain);
  // The loop runs over a copy, so it does not depend on the chain staying unchanged meanwhile.
  const std::vector<uint16_t> wizards(chain.begin(), chain.end());
  for (const uint16_t id : wizards) {
    if (id >= g.ent.size()) continue;  // a chain read from a snapshot
    std::optional<uint8_t> engine_seat;
    for (size_t i = 0; i < seats; ++i) {
      if (pinned_vaskel_slot(g, i) == id) {
        engine_seat = static_cast<uint8_t>(i);
        break;
      }
    }
    // A vaskel pinned to a seat is never scored as an entity: it stands for its seat here, or is
    // skipped because the seat pass dealt with it.
    if (engine_seat) {
      if (seat_vaskel_in_chain_pass(g, id) && g.human_tag[*engine_seat] != owner) search.consider_seat(*engine_seat);
      continue;
    }
    const Entity& e = g.ent[id];
    // Model 0 entries that no seat has pinned are passed over, as are invisible ones and the
    // owner's own.
    if (e.model65 == 0 || (e.flags & kEntInvisible) != 0 || e.id24 == owner) continue;
    if (search.within_range(e.x, e.y, e.z)) search.consider(shot_aim_point(e), id, kChainPitchLimit);
  }

  if (scan_creatures) {
    const size_t buckets = std::min(kCreatureBuckets, g.mob_chains.chains.size());
    for (size_t b = 0; b < buckets; ++b) {
      const auto slice = mob_chain_slice(g.mob_chains, b);
      if (!slice) continue;
      const std::vector<uint16_t> creatures(slice->begin(), slice->end());
      for (const uint16_t id : creatures) {
        if (id >= g.ent.size()) continue;
        const Entity& e = g.ent[id];
        if (e.f58 == 0 || e.id24 == owner) continue;
        // Creatures get no within_range test; only the cone's 5120 flat reach and the caller's
        // pitch_limit bound them.
        search.consider(shot_aim_point(e), id, pitch_limit);
      }
    }
  }

  const std::optional<uint16_t> best = search.best();
  if (!best) return;
  Entity& out = thing(g, shot);
  out.f146 = *best;
  out.f34 = search.best_aim().yaw;
  out.f36 = search.best_aim().pitch;
  // A winning seat was recorded by its tag, so the tag is turned back into a seat index to raise
  // its danger.
  if (const auto seat = seat_with_tag(w, *best)) {
    const bool lightning_quiet = out.model65 == 9 && fix_on(Fix::VN1_DANGER_ACQUIRE_CASES);
    if (!lightning_quiet) {
      RUV_ASSERT(*seat < g.player_danger.size());
      g.player_danger[*seat] = 100;
    }
  }
}

void home_shot(World& w, uint16_t shot, const TickContext& context) {
  EngineGlobals& g = w.g;
  const uint16_t target = thing(g, shot).f146;
  SeatPoint p;
  // The tag lookup comes before the bounds check, so a seat's tag need not be a valid pool slot. A
  // target of 0 or one past the pool leaves the shot's course unchanged.
  if (const auto seat = seat_with_tag(w, target)) {
    p = homing_lifted(seat_position(w, context, *seat), 100);
  } else if (target == 0 || target >= g.ent.size()) {
    return;
  } else {
    p = shot_aim_point(g.ent[target]);
  }
  Entity& s = thing(g, shot);
  const Aim a = aim_from(s.x, s.y, s.z, p);
  int16_t yaw_rate = 0, pitch_rate = 0;
  if (g.verbs[Verb::MovementVerb] == 0) {
    const CreatureParamsVn1& row = shot_params_row(s.type_row);
    yaw_rate = row.turn_rate;
    pitch_rate = row.pitch_turn_rate;
  } else {
    const MobTypeRow& row = vn2_mob_type_row(s.type_row);
    yaw_rate = row[kMobTurnRate];
    pitch_rate = row[kMobPitchRate];
  }
  // f34 and f36 take the full aim at once, while f30 and f32 move by at most their rates: with f30
  // 100, a wanted yaw of 200 and a rate of 20, f34 becomes 200 and f30 becomes 120.
  s.f34 = a.yaw;
  s.f36 = a.pitch;
  s.f30 = turn_step(s.f30, a.yaw, yaw_rate);
  s.f32 = turn_step(s.f32, a.pitch, pitch_rate);
}

}  // namespace ruv::sim
