// The decision tick of a second-game rival wizard and its goal machine: castle site, retreat,
// upgrade, castle raid, wizard attack, balloon raid, disguise, possession, mana hunt and the
// fallback, each stage in this order, the first that sets a goal ending the call.
#include <cinttypes>
#include <cstdio>
#include <limits>
#include <vector>

#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/sim_vars.hpp"
#include "sim/vn1/combat.hpp"
#include "sim/vn1/rivals.hpp"
#include "sim/vn2/castle.hpp"
#include "sim/vn2/rivals.hpp"
#include "sim/vn2/rivals_common.hpp"
#include "sim/vn2/spells.hpp"

namespace ruv::sim {
namespace {

// Holding one of these seven is required for attacking wizards, raiding balloons and hunting mana;
// a castle raid also accepts the two extras below.
constexpr std::array<uint8_t, 7> kAttackSetA7 = {kSpellFireball,    kSpellLightning, kSpellVolcano, kSpellCrater,
                                                 kSpellGravityWell, kSpellWhirlwind, kSpellMeteor};
constexpr std::array<uint8_t, 2> kAttackSetA9Extra = {kSpellEarthquake, kSpellSummonArmy};

// True if one of the listed spells has a non-zero token slot.
bool rv2d_holds(const RivalVn2& r, std::span<const uint8_t> spells) {
  for (const uint8_t s : spells)
    if (r.book.tokens[s] != 0) return true;
  return false;
}
bool rv2d_holds_a7(const RivalVn2& r) { return rv2d_holds(r, kAttackSetA7); }
bool rv2d_holds_a9(const RivalVn2& r) { return rv2d_holds_a7(r) || rv2d_holds(r, kAttackSetA9Extra); }

// The castle (or possess) spell: by its token, or by the owned flag with the cascade gate off.
bool rv2d_has_spell(const RivalVn2& r, uint8_t spell) {
  return fix_on(Fix::RIVAL_CASCADE_TOKEN_GATE) ? r.book.tokens[spell] != 0 : r.owned[spell] != 0;
}

// The owner lookup: seat ids, then the first game's rivals, then the second game's.
enum class OwnerKind : uint8_t { seat, vn1_rival, vn2_rival };
struct Rv2Owner {
  uint8_t wizard = 0;
  OwnerKind kind = OwnerKind::seat;
  size_t index = 0;  // the seat or the rival index
};
std::optional<Rv2Owner> rv2d_owner(const World& w, uint16_t id) {
  if (const auto seat = seat_of_tag(w, id)) return Rv2Owner{seat_wizard_number(w, *seat), OwnerKind::seat, *seat};
  for (size_t i = 0; i < w.rivals.size(); ++i)
    if (w.rivals[i].wizard == id) return Rv2Owner{w.rivals[i].wizard_number, OwnerKind::vn1_rival, i};
  for (size_t i = 0; i < w.vn2_rivals.size(); ++i)
    if (w.vn2_rivals[i].wizard == id) return Rv2Owner{w.vn2_rivals[i].wizard_number, OwnerKind::vn2_rival, i};
  return std::nullopt;
}

// More mana and a higher trait_hate both lower the bar. With max_mana 100000 and trait 255 it is
// 50000 - 10000 = 40000; with trait 0 it stays at 50000. It stops at 0, where a hate of 1 is
// enough.
int64_t rv2d_hate_threshold(const RivalVn2& r, int32_t max_mana) {
  return std::max<int64_t>(0, 50000 - int64_t{max_mana / 10} * r.trait_hate / 255);
}
bool rv2d_hates(const RivalVn2& r, uint8_t wizard, int32_t max_mana) {
  return wizard < 8 && r.hate[wizard] > rv2d_hate_threshold(r, max_mana);
}
bool rv2d_hates_number(const World& w, const RivalVn2& r, uint8_t wizard) {
  return rv2d_hates(r, wizard, wizard_seat_max_mana(w, wizard));
}

// The target check of the decision tick (a goal with a target).
bool rv2d_target_holds(const World& w, const RivalVn2& r) {
  if (r.target == 0) return false;
  if (!fix_on(Fix::VN2_TARGET_ALIVE_HUMAN_LIVENESS)) {
    if (const auto seat = seat_of_tag(w, r.target); seat && seat_state(w, *seat) != 0) return false;
  }
  // The signature saved when the target was chosen must still match in its low 16 bits, otherwise
  // the id no longer stands for the same target.
  return (vn2_target_signature(w, r.target) & 0xFFFFu) == r.target_sig;
}

// For these goals decide_vn2_rival checks the target before running the goal. Home is absent
// although it is stored with a castle as target, so it runs unchecked.
bool rv2d_goal_has_target(uint8_t goal) {
  switch (static_cast<RivalGoal>(goal)) {
    case RivalGoal::Upgrade:
    case RivalGoal::Possess:
    case RivalGoal::RaidCastle:
    case RivalGoal::AttackWizard:
    case RivalGoal::RaidBalloon:
    case RivalGoal::HuntMana:
    case RivalGoal::Defense:
      return true;
    default:
      return false;
  }
}

// Changes the goal alone; target and signature keep their old values, unlike in
// trace_k1_transition.
void rv2d_store(World& w, size_t ri, RivalGoal goal) { w.vn2_rivals[ri].goal = static_cast<uint8_t>(goal); }

// Whether the owner of castle c (wizard number `owner`) is at home.
bool rv2d_owner_at_home(const World& w, const Rv2Owner& owner, const Entity& c) {
  const WizardSeatPose pose = wizard_seat_pose(w, owner.wizard);
  if (pose.alive && rv2::sq_dist(c.x, c.y, pose.x, pose.y) <= 7680u * 7680u) return true;
  if (owner.kind == OwnerKind::seat) {
    const auto seat = static_cast<uint8_t>(owner.index);
    if (seat_state(w, seat) != 0) return false;
    const SeatPoint p = rv2::seat_place(w, seat);
    // The seat's box is taken as 121 to each side and 200 high, centred 100 above its position.
    return std::abs(rv2::diff16(p.x, c.x)) < c.f80 + 121 && std::abs(rv2::diff16(p.y, c.y)) < c.f82 + 121 &&
           std::abs(int32_t{c.z} + c.f78 - p.z - 100) < c.f84 + 100;
  }
  if (owner.kind == OwnerKind::vn2_rival) {
    const uint16_t wizard = w.vn2_rivals[owner.index].wizard;
    // The slot is worked out from the address, so c must refer to an element of w.g.ent; a copy
    // would give a meaningless index.
    const uint16_t castle = static_cast<uint16_t>(&c - w.g.ent.data());
    return find_thing(w.g, wizard) != nullptr && things_boxes_overlap(w, wizard, castle);
  }
  return false;
}

// Picks the nearest castle of another wizard that is weak enough or left unguarded, within scan
// radius. On equal distance the one earlier on the chain stays.
std::optional<uint16_t> rv2d_raid_castle(const World& w, const RivalVn2& r, uint16_t e, std::optional<uint16_t> own) {
  if (!rv2d_holds_a9(r)) return std::nullopt;
  const bool castleless = !own.has_value();
  const bool castle_gate = fix_on(Fix::RIVAL_RAID_CASTLELESS_TOKEN) ? r.book.tokens[kSpellCastle] != 0
                                                                    : r.owned[kSpellCastle] != 0;
  // A rival without a castle that can still cast one does not raid; building comes first.
  if (castleless && castle_gate) return std::nullopt;
  const int64_t own_mana = own ? std::max(thing(w.g, *own).f140, 0) : 0;
  const Entity& me = thing(w.g, e);
  const int64_t reach = rv2::row_of(me)[kMobScanRadius];
  std::optional<uint16_t> best;
  uint32_t best_sq = 0;
  for (const uint16_t id : rv2::live(w.g.wiz_chain)) {
    const Entity* c = find_thing(w.g, id);
    if (c == nullptr || c->model65 != 2 || c->id24 == r.wizard) continue;
    const auto owner = rv2d_owner(w, c->id24);
    if (!owner) continue;
    const bool home = rv2d_owner_at_home(w, *owner, *c);
    // A low trait_hate makes castles look richer and so puts the rival off: trait 255 adds
    // nothing, trait 155 adds 100 * 640 = 64000.
    const int64_t value = std::min<int64_t>(std::max(c->f140, 0) + (255 - int64_t{r.trait_hate}) * 640,
                                            std::numeric_limits<uint32_t>::max());
    // A hated owner's castle is passed over only if it is both rich and guarded; for others, being
    // rich is enough. A castleless raider has own_mana 0, so it is left with hated owners who are
    // away.
    if (rv2d_hates_number(w, r, owner->wizard)) {
      if (value >= own_mana && home) continue;
    } else if (value >= own_mana) {
      continue;
    }
    if (c->act_life < 0 && !fix_on(Fix::VN2_DEMOLISH_PHASE)) continue;
    const uint32_t sq = rv2::sq_dist(me.x, me.y, c->x, c->y);
    if (static_cast<int64_t>(sq) >= reach * reach) continue;
    if (!best || sq < best_sq) {
      best = id;
      best_sq = sq;
    }
  }
  return best;
}

// With the window gate on, invisibility lasts while the token's f26 is above 0; otherwise the
// rival's own flag decides.
bool rv2d_rival_invisible(const World& w, const RivalVn2& o) {
  if (!fix_on(Fix::RIVAL_INVIS_WINDOW)) return o.invisible_on != 0;
  const uint16_t t = o.book.tokens[kSpellInvisible];
  const Entity* token = find_thing(w.g, t);
  return t != 0 && token != nullptr && token->f26 > 0;
}

// Describes another rival in the same form view_seat_target uses for seats, so rv2d_attack_wizard
// can weigh both alike.
WizardTarget rv2d_rival_target(const World& w, const RivalVn2& r, const RivalVn2& o) {
  WizardTarget t;
  t.mana = std::max(o.purse, 0);
  t.id = o.wizard;
  if (const Entity* e = find_thing(w.g, o.wizard)) {
    t.x = e->x;
    t.y = e->y;
  }
  t.castleless = vn2_rival_castle(w, o.wizard) ? 0 : 1;
  t.hate_lock = r.hate_lock[o.wizard_number & 7];
  t.hated = rv2d_hates(r, o.wizard_number & 7, o.max_purse) ? 1 : 0;
  t.has_castle_token = o.book.tokens[kSpellCastle] != 0 ? 1 : 0;
  return t;
}

// Lists possible victims in a fixed order, which matters because the first hate-locked one wins
// and distance ties keep the earlier entry. Seats with id 0 come first, then the chain with
// off-chain seats fitted in, then the seats left over. The taken flags keep a seat from being
// listed twice.
std::vector<WizardTarget> rv2d_wizard_candidates(const World& w, size_t ri) {
  const RivalVn2& r = w.vn2_rivals[ri];
  std::vector<K1SeatPoint> points = collect_k1_points(w, 0, static_cast<uint8_t>(w.player.size()));
  std::vector<uint8_t> taken(points.size(), 0);
  std::vector<WizardTarget> out;
  for (size_t i = 0; i < points.size(); ++i) {
    if (points[i].valid != 0 && points[i].id == 0) {
      out.push_back(view_seat_target(w, ri, points[i].seat));
      taken[i] = 1;
    }
  }
  for (const uint16_t t : rv2::live(w.g.wiz_chain)) {
    bool on_chain_named = false, any_named = false;
    for (size_t i = 0; i < points.size(); ++i) {
      const K1SeatPoint& p = points[i];
      if (p.id == t) any_named = true;
      if (p.on_chain == 1 && p.id == t) {
        on_chain_named = true;
        taken[i] = 1;
        if (p.valid != 0) out.push_back(view_seat_target(w, ri, p.seat));
      } else if (p.on_chain == 0 && p.id != 0 && p.id < t && taken[i] == 0 && p.valid != 0) {
        out.push_back(view_seat_target(w, ri, p.seat));
        taken[i] = 1;
      }
    }
    // An id that belongs to a seat is never treated as a rival as well.
    if (on_chain_named || any_named || t == r.wizard) continue;
    for (size_t k = 0; k < w.vn2_rivals.size(); ++k) {
      const RivalVn2& o = w.vn2_rivals[k];
      if (k == ri || o.banished != 0 || o.wizard != t) continue;
      const Entity* body = find_thing(w.g, t);
      // An invisible rival, or one whose body is not in the living state 1, is left out.
      if (!rv2d_rival_invisible(w, o) && body != nullptr && body->f70 == 1) out.push_back(rv2d_rival_target(w, r, o));
      break;
    }
  }
  // Picks up off-chain seats that no chain id exceeded, which includes the case of an empty chain.
  for (size_t i = 0; i < points.size(); ++i) {
    const K1SeatPoint& p = points[i];
    if (p.valid != 0 && taken[i] == 0 && p.on_chain == 0 && p.id != 0) {
      out.push_back(view_seat_target(w, ri, p.seat));
      taken[i] = 1;
    }
  }
  return out;
}

std::optional<uint16_t> rv2d_attack_wizard(const World& w, size_t ri, uint16_t e, std::optional<uint16_t> own) {
  const RivalVn2& r = w.vn2_rivals[ri];
  if (!rv2d_holds_a7(r)) return std::nullopt;
  // As with castle raids, a castleless rival holding the castle token goes to build instead.
  if (fix_on(Fix::RIVAL_ATTACK_CASTLELESS_GATE) && !own && r.book.tokens[kSpellCastle] != 0) return std::nullopt;
  const std::vector<WizardTarget> candidates = rv2d_wizard_candidates(w, ri);
  // A hate lock wins outright here, with no check of distance or mana.
  if (fix_on(Fix::RIVAL_WAR_EARLYOUT)) {
    for (const WizardTarget& c : candidates)
      if (c.hate_lock != 0) return c.id;
  }
  const Entity& me = thing(w.g, e);
  const int64_t purse = std::max(r.purse, 0);
  const int64_t bonus = (255 - int64_t{r.trait_hate}) * 32;
  const int64_t reach = rv2::row_of(me)[kMobScanRadius] + 10;
  std::optional<uint16_t> best;
  uint32_t best_sq = 0;
  for (const WizardTarget& c : candidates) {
    // True when the lock, the hate or both are set.
    bool eligible = (c.hate_lock != 0) != (c.hated != 0) || (c.hate_lock != 0 && c.hated != 0);
    if (c.hate_lock == 0 && c.hated == 0) {
      const bool token_ok = !fix_on(Fix::RIVAL_BULLY_CASTLE_SPELL) || c.has_castle_token != 0;
      const int64_t sum = std::min<int64_t>(int64_t{c.mana} + bonus, std::numeric_limits<int32_t>::max());
      // Someone neither locked nor hated is attacked only when castleless and clearly poorer. With
      // trait_hate 155 the bonus is 3200, so a purse of 5000 picks on those holding under 1800.
      eligible = c.castleless != 0 && token_ok && sum < purse;
    }
    if (!eligible) continue;
    const uint32_t sq = rv2::sq_dist(me.x, me.y, c.x, c.y);
    if (static_cast<int64_t>(sq) >= reach * reach) continue;
    if (!best || sq < best_sq) {
      best = c.id;
      best_sq = sq;
    }
  }
  return best;
}

// Looks for the nearest loaded balloon of a hated owner within scan radius.
std::optional<uint16_t> rv2d_raid_balloon(const World& w, const RivalVn2& r, uint16_t e) {
  if (!rv2d_holds_a7(r)) return std::nullopt;
  const Entity& me = thing(w.g, e);
  const int64_t reach = rv2::row_of(me)[kMobScanRadius];
  std::optional<uint16_t> best;
  uint32_t best_sq = 0;
  for (const uint16_t id : rv2::live(w.g.wiz_chain)) {
    const Entity* b = find_thing(w.g, id);
    if (b == nullptr || b->model65 != 3 || b->id24 == r.wizard) continue;
    const auto owner = rv2d_owner(w, b->id24);
    if (!owner || !rv2d_hates_number(w, r, owner->wizard)) continue;
    // The load must exceed a minimum that falls as trait_hate rises: 200 at trait 255, 2000 at
    // trait 75.
    if (std::max(b->f140, 0) <= (275 - int64_t{r.trait_hate}) * 10) continue;
    // A balloon touching its owner's castle is not worth chasing and is skipped.
    if (const auto castle = scan_owned_castle(w, b->id24); castle && things_boxes_overlap(w, id, *castle)) continue;
    const uint32_t sq = rv2::sq_dist(me.x, me.y, b->x, b->y);
    if (static_cast<int64_t>(sq) >= reach * reach) continue;
    if (!best || sq < best_sq) {
      best = id;
      best_sq = sq;
    }
  }
  return best;
}

// 3-D distance for the disguise: integer square root, or the plain squared sum (z unwrapped)
// with RUV_NO_VN2_DIST3D_ISQRT set to "1".
uint64_t rv2d_dist3(const Entity& a, uint16_t x, uint16_t y, int16_t z) {
  const int64_t dx = rv2::diff16(a.x, x), dy = rv2::diff16(a.y, y);
  if (!fix_on(Fix::VN2_DIST3D_ISQRT)) {
    const int64_t dz = int64_t{z} - a.z;
    return static_cast<uint64_t>(dx * dx + dy * dy + dz * dz);
  }
  const int64_t dz = static_cast<int16_t>(static_cast<uint16_t>(z - a.z));
  return isqrt(static_cast<uint32_t>(dx * dx + dy * dy + dz * dz));
}
// The same reach of 5120 in whichever unit rv2d_dist3 returns: plain distance, or its square. The
// two must change together.
uint64_t rv2d_defense_limit() { return fix_on(Fix::VN2_DIST3D_ISQRT) ? 5120 : 26214400; }

// Disguises the rival when an enemy wizard is near and a creature stands close to that enemy. It
// sets the goal itself, so the caller just stops on true.
bool rv2d_defense(World& w, size_t ri, uint16_t e) {
  const RivalVn2& r = w.vn2_rivals[ri];
  const uint16_t t = r.book.tokens[kSpellMorph];
  if (t == 0) return false;
  const Entity* token = find_thing(w.g, t);
  // A disguise still running on a valid target is kept, without choosing a new creature.
  if (token != nullptr && token->f26 > 0 && rv2d_target_holds(w, r)) {
    rv2d_store(w, ri, RivalGoal::Defense);
    return true;
  }
  const auto q = nearest_enemy_wizard(w, e);
  const uint64_t limit = rv2d_defense_limit();
  if (!q || q->distance > limit) return false;
  std::optional<uint16_t> best;
  uint64_t best_d = 0;
  uint8_t best_model = 0;
  // Distance is measured from the enemy wizard, not from the rival. Ties keep the earlier offer,
  // so the model order 2, 19, 25, 16 ranks equals.
  const auto offer = [&](uint16_t id, uint8_t model) {
    const Entity& c = thing(w.g, id);
    const uint64_t d = rv2d_dist3(c, q->x, q->y, q->z);
    if (!best || d < best_d) {
      best = id;
      best_d = d;
      best_model = model;
    }
  };
  for (const uint8_t model : {uint8_t{2}, uint8_t{19}, uint8_t{25}, uint8_t{16}}) {
    if (fix_on(Fix::RIVAL_ANCHOR_ROSTER)) {
      const auto bucket = mob_chain_entries(w, model);
      if (!bucket) continue;
      for (const uint16_t id : *bucket)
        if (find_thing(w.g, id) != nullptr && thing(w.g, id).id24 != r.wizard) offer(id, model);
    } else {
      for (const size_t id : live_slots(w)) {
        const Entity& c = w.g.ent[id];
        if (c.class64 != kClassCreature || c.model65 != model || c.act_life < 0) continue;
        if (c.f70 == 180 || c.f70 == 232 || c.f70 == 234 || c.id24 == r.wizard) continue;
        if (!fix_on(Fix::RIVAL_DISGUISE_ANCHOR_LIST) && entity_hidden(c)) continue;
        offer(static_cast<uint16_t>(id), model);
      }
    }
  }
  // The enemy may stand exactly at the limit, but the creature must be strictly inside it.
  if (!best || best_d >= limit) return false;
  // The chosen model sets the token's level: 25 gives 1, 16 gives 2, and 2 or 19 gives 0.
  const int32_t level = best_model == 25 ? 1 : (best_model == 16 ? 2 : 0);
  set_vn2_token_level(w, t, level, r.wizard);
  trace_k1_transition(w, ri, RivalGoal::Defense, *best);
  return true;
}

// Takes the price from the castle token's max_life if possible, else from the ladder by the
// castle's tier. A castleless rival pays tier 0.
int64_t rv2d_castle_price(const World& w, const RivalVn2& r, std::optional<uint16_t> own) {
  const uint16_t token = r.book.tokens[kSpellCastle];
  int64_t price = 0;
  if (fix_on(Fix::RIVAL_CASTLE_TOKEN_PRICE) && token != 0 && find_thing(w.g, token) != nullptr) {
    price = static_cast<int32_t>(thing(w.g, token).max_life);
  } else {
    const int32_t tier = own ? std::clamp<int32_t>(thing(w.g, *own).f26, 0, 7) : 0;
    price = kCastlePriceLadder[static_cast<size_t>(tier)];
  }
  return std::max<int64_t>(price, 0);
}

// The enemies of the possess test: live seats and the other living, unbanished rivals.
bool rv2d_enemy_within(const World& w, const RivalVn2& r, const Entity& n, bool& any) {
  // Returns whether the nearest enemy is within 5120 of n. `any` tells "none near" from "none at
  // all"; it is never set to false here, so the caller must initialise it.
  bool near = false;
  std::optional<uint32_t> best;
  const auto offer = [&](uint16_t x, uint16_t y) {
    any = true;
    const uint32_t sq = rv2::sq_dist(n.x, n.y, x, y);
    if (!best || sq < *best) best = sq;
  };
  for (size_t s = 0; s < w.player.size(); ++s) {
    const auto seat = static_cast<uint8_t>(s);
    if (seat_state(w, seat) != 0) continue;
    const SeatPoint p = rv2::seat_place(w, seat);
    offer(p.x, p.y);
  }
  for (const RivalVn2& o : w.vn2_rivals) {
    if (&o == &r || o.banished != 0) continue;
    const Entity* body = find_thing(w.g, o.wizard);
    if (body == nullptr || body->f70 != 1) continue;
    offer(body->x, body->y);
  }
  if (best) near = *best <= 26214400u;
  return near;
}

// Tests the box of n against the nearest foreign castle alone, on all three axes; with no such
// castle the answer is false.
bool rv2d_overlaps_nearest_castle(const World& w, const RivalVn2& r, const Entity& n) {
  const Entity* best = nullptr;
  uint32_t best_sq = 0;
  for (const uint16_t id : rv2::live(w.g.wiz_chain)) {
    const Entity* c = find_thing(w.g, id);
    if (c == nullptr || c->model65 != 2 || c->id24 == r.wizard) continue;
    const uint32_t sq = rv2::sq_dist(n.x, n.y, c->x, c->y);
    if (best == nullptr || sq < best_sq) {
      best = c;
      best_sq = sq;
    }
  }
  if (best == nullptr) return false;
  return std::abs(rv2::diff16(n.x, best->x)) < n.f80 + best->f80 &&
         std::abs(rv2::diff16(n.y, best->y)) < n.f82 + best->f82 &&
         std::abs((int32_t{n.z} + n.f78) - (int32_t{best->z} + best->f78)) < n.f84 + best->f84;
}

std::optional<uint16_t> rv2d_possess(World& w, size_t ri, uint16_t e, std::optional<uint16_t> own) {
  const RivalVn2& r = w.vn2_rivals[ri];
  if (!rv2d_has_spell(r, kSpellPossess)) return std::nullopt;
  // Once the purse limit exceeds the next castle price, more mana capacity is not sought.
  if (rv2d_has_spell(r, kSpellCastle) && r.max_purse > rv2d_castle_price(w, r, own)) return std::nullopt;
  // Without a castle, slot 0 serves as home; pick_vn2_castle_site may have left the last site it
  // tried there.
  const Entity& home = own ? thing(w.g, *own) : thing(w.g, 0);
  const uint16_t hx = home.x, hy = home.y;
  const Entity& me = thing(w.g, e);
  std::optional<uint16_t> best;
  uint32_t best_sq = 0;
  for (const uint16_t id : rv2::live(w.g.ball_chain)) {
    const Entity* n = find_thing(w.g, id);
    if (n == nullptr || n->f144 == r.wizard) continue;
    // For model 57 a draw may end the walk, keeping the best found so far. The remainder is 0 to
    // 254, so trait_aim 255 ends it every time and 0 never does. Each such entry reached uses up a
    // draw.
    if (n->model65 == 57 && rv2::draw(w) % 255 < r.trait_aim) break;
    const auto owner = rv2d_owner(w, n->f144);
    std::optional<uint32_t> sq;
    if (!owner) {
      sq = rv2::sq_dist(me.x, me.y, n->x, n->y);
    } else if (rv2d_hates_number(w, r, owner->wizard)) {
      // A hated owner's entry is measured from home, the other cases from the rival itself, and
      // the results compete directly.
      sq = rv2::sq_dist(hx, hy, n->x, n->y);
    } else {
      bool any = false;
      const bool near = rv2d_enemy_within(w, r, *n, any);
      // For an owner who is not hated, enemies must exist but none be within 5120 of the entry,
      // and it must lie clear of the nearest foreign castle.
      if (any && !near && !rv2d_overlaps_nearest_castle(w, r, *n)) sq = rv2::sq_dist(me.x, me.y, n->x, n->y);
    }
    if (sq && (!best || *sq < best_sq)) {
      best = id;
      best_sq = *sq;
    }
  }
  if (best) return best;
  // The model 22 chain is tried only when the walk above found nothing, and takes the nearest one
  // not the rival's own.
  const auto bucket = mob_chain_entries(w, 22);
  if (!bucket) return std::nullopt;
  for (const uint16_t id : *bucket) {
    const Entity* n = find_thing(w.g, id);
    if (n == nullptr || n->f144 == r.wizard) continue;
    const uint32_t sq = rv2::sq_dist(me.x, me.y, n->x, n->y);
    if (!best || sq < best_sq) {
      best = id;
      best_sq = sq;
    }
  }
  return best;
}

// Nearest mana carrier not its own, across the chains of all models and with no limit on range.
// Distance counts from the castle, or from the rival if it has none.
std::optional<uint16_t> rv2d_hunt_mana(const World& w, const RivalVn2& r, uint16_t e, std::optional<uint16_t> own) {
  if (!rv2d_holds_a7(r)) return std::nullopt;
  const Entity& home = own ? thing(w.g, *own) : thing(w.g, e);
  std::optional<uint16_t> best;
  uint32_t best_sq = 0;
  for (size_t model = 0; model < w.g.mob_chains.chains.size(); ++model) {
    const auto bucket = mob_chain_slice(w.g.mob_chains, model);
    if (!bucket) continue;
    for (const uint16_t id : *bucket) {
      const Entity* c = find_thing(w.g, id);
      if (c == nullptr || c->id24 == r.wizard || c->f140 < 1) continue;
      const uint32_t sq = rv2::sq_dist(home.x, home.y, c->x, c->y);
      if (!best || sq < best_sq) {
        best = id;
        best_sq = sq;
      }
    }
  }
  return best;
}

}  // namespace

const char* vn2_goal_name(uint8_t goal) {
  // Indexed by goal number, so the names must stay in the enum's order; a number past the end
  // gives "?".
  static constexpr const char* kNames[] = {"Fresh",       "Upgrade",  "Build", "Possess", "RaidCastle", "AttackWizard",
                                           "RaidBalloon", "HuntMana", "Home",  "Cruise",  "Defense"};
  return goal < std::size(kNames) ? kNames[goal] : "?";
}

std::optional<size_t> vn2_rival_of_wizard_entity(const World& world, uint16_t wizard) {
  for (size_t i = 0; i < world.vn2_rivals.size(); ++i)
    if (world.vn2_rivals[i].wizard == wizard) return i;
  return std::nullopt;
}

// Searches all live slots rather than the wizard chain, and returns the first visible castle with
// this owner.
std::optional<uint16_t> vn2_rival_castle(const World& world, uint16_t wizard) {
  for (const size_t i : live_slots(world)) {
    const Entity& c = world.g.ent[i];
    if (c.class64 == kClassWizard && c.model65 == 2 && !entity_hidden(c) && c.id24 == wizard)
      return static_cast<uint16_t>(i);
  }
  return std::nullopt;
}

WizardTarget view_seat_target(const World& world, size_t r, uint8_t seat) {
  const World& w = world;
  const RivalVn2& rival = w.vn2_rivals[r];
  WizardTarget t;
  t.mana = seat_mana_mirrored(w, seat);
  // Capacity, not present mana, feeds the hate threshold.
  const int32_t capacity = seat_mana_capacity(w, seat);
  t.id = seat_row(w.g.human_tag, seat);
  const SeatPoint p = rv2::seat_place(w, seat);
  t.x = p.x;
  t.y = p.y;
  t.castleless = scan_owned_castle(w, t.id) ? 0 : 1;
  const uint8_t wn = seat_wizard_number(w, seat) & 7;
  t.hate_lock = rival.hate_lock[wn];
  t.hated = rv2d_hates(rival, wn, capacity) ? 1 : 0;
  // A seat with no entry in the book list counts as having no castle token.
  t.has_castle_token = seat < w.vn2_book.books.size() && w.vn2_book.books[seat].tokens[kSpellCastle] != 0 ? 1 : 0;
  return t;
}

// Tries the 16 points of a 4 by 4 grid spaced 16384 apart, starting near the rival, and takes the
// first one far enough from foreign castles. Success also sets the goal to Build.
bool pick_vn2_castle_site(World& w, size_t ri, uint16_t e) {
  const RivalVn2& r = w.vn2_rivals[ri];
  const Entity& wz = thing(w.g, e);
  int32_t x0 = static_cast<int16_t>(wz.x), y0 = static_cast<int16_t>(wz.y);
  // The mask below rounds down to a multiple of 16384, and this shift moves the upper half first.
  // For x 20000 the first column is 16384; x 40000 reads as -25536, becomes -9151 and lands on
  // 49152.
  if (x0 < 0) x0 += 16385;
  if (y0 < 0) y0 += 16385;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      const auto cx = static_cast<uint16_t>((x0 + 16384 * j) & 49152);
      const auto cy = static_cast<uint16_t>((y0 + 16384 * i) & 49152);
      if (fix_on(Fix::VN2_AUTHORED_SCRATCH_SITE) && w.g.ent.size() > 1) {
        // The scratch entity's fields are written directly: linking slot 0 would end every cell list.
        w.g.ent[0].x = cx;
        w.g.ent[0].y = cy;
      }
      std::optional<uint16_t> near;
      uint32_t near_sq = 0;
      for (const uint16_t id : rv2::live(w.g.wiz_chain)) {
        const Entity* c = find_thing(w.g, id);
        if (c == nullptr || c->model65 != 2 || c->id24 == r.wizard) continue;
        const uint32_t sq = rv2::sq_dist(cx, cy, c->x, c->y);
        if (!near || sq < near_sq) {
          near = id;
          near_sq = sq;
        }
      }
      if (near) {
        const Entity& c = thing(w.g, *near);
        const int32_t span = std::max(std::abs(rv2::diff16(cx, c.x)), std::abs(rv2::diff16(cy, c.y)));
        // The nearest castle must be more than 12288 away on at least one axis, three quarters of
        // the grid spacing.
        if (span <= 12288) continue;
      }
      RivalVn2& rw = w.vn2_rivals[ri];
      rw.castle_site_x = cx;
      rw.castle_site_y = cy;
      if (rv2::valid_slot(w, e)) {
        Entity& me = thing(w.g, e);
        me.dest_x = cx;
        me.dest_y = cy;
        // The site's height comes from slot 0, whatever it holds at that moment.
        me.site_z = w.g.ent.empty() ? int16_t{0} : w.g.ent[0].z;
      }
      rw.goal = static_cast<uint8_t>(RivalGoal::Build);
      return true;
    }
  }
  return false;
}

void trace_k1_transition(World& world, size_t r, RivalGoal goal, uint16_t target) {
  RivalVn2& rival = world.vn2_rivals[r];
  const auto g = static_cast<uint8_t>(goal);
  // Printed before the fields change, so the line shows the old goal and target beside the new.
  if (k1_trace() && g != rival.goal)
    std::fprintf(stderr, "[k1/state] t=%" PRIu64 " ri=%zu ent=%u %s -> %s target %u -> %u\n", trace_tick(), r,
                 unsigned{rival.wizard}, vn2_goal_name(rival.goal), vn2_goal_name(g), unsigned{rival.target},
                 unsigned{target});
  rival.goal = g;
  rival.target = target;
  // Saved together with the target; rv2d_target_holds later compares against it, so setting a
  // target without it would make that check fail.
  rival.target_sig = static_cast<uint16_t>(vn2_target_signature(world, target));
  if (rv2::valid_slot(world, rival.wizard)) world.g.ent[rival.wizard].f146 = target;
}

void add_rival_hate_vn2(std::vector<RivalVn2>& rivals, size_t r, uint8_t wizard, uint32_t amount) {
  RUV_ASSERT(r < rivals.size());
  RivalVn2& rival = rivals[r];
  if (wizard > 7 || wizard == rival.wizard_number) return;
  // Added in 64 bits and capped: 65000 plus 1000 gives 65535 instead of wrapping to a small hate.
  rival.hate[wizard] = static_cast<uint16_t>(std::min<uint64_t>(uint64_t{rival.hate[wizard]} + amount, 65535));
}

void decide_vn2_rival(World& world, size_t r, uint16_t e) {
  World& w = world;
  // Full thinking happens when f63 is a multiple of the period: with a period of 8, at 0, 8, 16.
  // The period must not be 0.
  const bool think = thing(w.g, e).f63 % vn2_rival_scan_period(w.vn2_rivals[r].trait_pace) == 0;
  const uint8_t g0 = w.vn2_rivals[r].goal;
  // A goal whose target is gone is not run this tick, but a new goal can still be chosen below.
  if (!rv2d_goal_has_target(g0) || rv2d_target_holds(w, w.vn2_rivals[r])) run_vn2_rival_goal(w, r, e, g0, think);
  steer_vn2_rival_in_cave(w, r, e);
  k1_vn2_rival(w, r, e, think);
  // g0 was read before anything ran, so a Fresh rival decides twice in one tick, and the second
  // pass may replace the first one's goal.
  if (g0 == static_cast<uint8_t>(RivalGoal::Fresh)) k1_vn2_rival(w, r, e, think);
}

void k1_vn2_rival(World& world, size_t r, uint16_t e, bool think) {
  World& w = world;
  const RivalVn2& rival = w.vn2_rivals[r];
  const auto own = vn2_rival_castle(w, rival.wizard);
  // Castle site and retreat come before the think test, so they are considered on every tick. The
  // site pick must stay last in the chain because it already changes the goal.
  if (!own && rv2d_has_spell(rival, kSpellCastle) && rival_can_afford_castle(w, r) &&
      pick_vn2_castle_site(w, r, e))
    return;
  const Entity& me = thing(w.g, e);
  // Retreat starts below half life: with max_life 10000, at 4999 but not at 5000.
  if (own && me.act_life < static_cast<int32_t>(me.max_life / 2)) {
    trace_k1_transition(w, r, RivalGoal::Home, *own);
    return;
  }
  if (!think) return;
  if (own) {
    Entity& c = thing(w.g, *own);
    // Upgrading needs the spell off cooldown and its token held, the castle in state 4 with f50 at
    // 0 and below tier 7, enough mana, and the rival facing its aim.
    if (rival.cooldown[kSpellCastle] == 0 && c.f70 == 4 && c.f50 == 0 && rival.book.tokens[kSpellCastle] != 0 &&
        castle_can_grow(w, *own) && thing(w.g, *own).f26 < 7 && rival_can_afford_castle(w, r) &&
        rival_faces_aim(w, r)) {
      trace_k1_transition(w, r, RivalGoal::Upgrade, *own);
      return;
    }
  }
  if (const auto c = rv2d_raid_castle(w, w.vn2_rivals[r], e, own)) {
    trace_k1_transition(w, r, RivalGoal::RaidCastle, *c);
    return;
  }
  if (const auto t = rv2d_attack_wizard(w, r, e, own)) {
    trace_k1_transition(w, r, RivalGoal::AttackWizard, *t);
    return;
  }
  if (const auto b = rv2d_raid_balloon(w, w.vn2_rivals[r], e)) {
    trace_k1_transition(w, r, RivalGoal::RaidBalloon, *b);
    return;
  }
  // No transition call here, because rv2d_defense has already stored the goal.
  if (rv2d_defense(w, r, e)) return;
  if (const auto n = rv2d_possess(w, r, e, own)) {
    trace_k1_transition(w, r, RivalGoal::Possess, *n);
    return;
  }
  if (const auto m = rv2d_hunt_mana(w, w.vn2_rivals[r], e, own)) {
    trace_k1_transition(w, r, RivalGoal::HuntMana, *m);
    return;
  }
  const Entity& wz = thing(w.g, e);
  // With nothing better to do, even slight damage sends a rival with a castle home.
  if (own && wz.act_life < static_cast<int32_t>(wz.max_life)) {
    trace_k1_transition(w, r, RivalGoal::Home, *own);
    return;
  }
  // Cruise needs no target, so the old one is left in place.
  rv2d_store(w, r, RivalGoal::Cruise);
}

}  // namespace ruv::sim
