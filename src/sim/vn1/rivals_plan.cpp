// First-game rival planning: the shared terms and queries, the castle stages (Build, early Home,
// Upgrade, RaidCastle), the hunting stages (AttackWizard, RaidBalloon, Possess, HuntMana) and the
// fall-back to Home or Cruise, the approach routine and the speed token's re-arm.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <string>

#include "sim/engine/arith.hpp"
#include "sim/engine/castle_sites.hpp"
#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/sim_vars.hpp"
#include "sim/vn1/combat.hpp"
#include "sim/vn1/homing.hpp"
#include "sim/vn1/mobs.hpp"
#include "sim/vn1/rivals.hpp"
#include "sim/vn1/wizard_mana.hpp"
#include "sim/wrap.hpp"

namespace ruv::sim {
namespace {

// Chooses what a rival does next and steers it towards a point. replan_vn1_rival tries the stages
// in a fixed order and stops at the first that succeeds, so an earlier stage beats a later one
// however near the later target is. The stages walk the tick lists, filter by hate, mana or place,
// and pass what remains to PlanNearest; the winner is normally stored through set_rival_target.
// rival_approach works apart from the choice and turns a destination into heading, speed and use
// of the speed spell. Many tests have two forms, chosen by fix_on, that read different sources for
// the same fact.
constexpr uint32_t kPlanHidden = 0x400;
constexpr uint8_t kSpellCreateCastle = 16;
// Holding a token for at least one of these spells opens the raid, attack, balloon and mana
// hunting stages. A rival with none of them can still build, upgrade, possess or go home.
constexpr std::array<uint8_t, 6> kAttackSpells = {0, 7, 8, 15, 17, 20};

// The entries of a tick list that its readers see.
std::span<const uint16_t> plan_chain(const IdChain& chain) {
  // The smaller of cursor and size is taken, so a cursor beyond the stored ids cannot make the
  // span run past the vector.
  const auto n = static_cast<size_t>(std::min<uint64_t>(chain.cursor, chain.ids.size()));
  return std::span<const uint16_t>(chain.ids.data(), n);
}

// The 16-bit differences take the short way round the wrapping map: 100 and 65500 are 136 apart.
// Each square is at most 2^30, so the sum fits in 32 unsigned bits.
uint32_t plan_sq_distance(uint16_t ax, uint16_t ay, uint16_t bx, uint16_t by) {
  const int32_t dx = static_cast<int16_t>(static_cast<uint16_t>(ax - bx));
  const int32_t dy = static_cast<int16_t>(static_cast<uint16_t>(ay - by));
  return static_cast<uint32_t>(dx * dx) + static_cast<uint32_t>(dy * dy);
}

// The nearest-choice rule: the first eligible candidate, replaced only by a strictly nearer one.
struct PlanNearest {
  // A separate flag is needed because a distance of 0 is a real result and cannot stand for no
  // choice yet.
  bool found = false;
  uint16_t id = 0;
  uint32_t d2 = 0;
  void offer(uint16_t candidate, uint32_t distance) {
    if (found && distance >= d2) return;
    found = true;
    id = candidate;
    d2 = distance;
  }
};

bool plan_is_castle(const Entity& e) { return e.class64 == kClassWizard && e.model65 == 2 && (e.flags & kPlanHidden) == 0; }

bool attack_capable(const RivalVn1& r) {
  return std::any_of(kAttackSpells.begin(), kAttackSpells.end(), [&](uint8_t s) { return r.tokens[s] != 0; });
}

const CreatureParamsVn1& plan_params(const Entity& wizard) {
  RUV_ASSERT(wizard.type_row < 31);
  return shot_params_row(wizard.type_row);
}

int32_t sight_range(const Entity& wizard) { return plan_params(wizard).scan_range; }

// The seat position of a seat identity: its vaskel, else its point row.
SeatPoint plan_seat_point(const World& w, uint8_t seat) { return seat_point(w, seat); }

const char* goal_name(uint8_t goal) {
  static constexpr const char* kNames[] = {"Fresh",        "Upgrade",     "Build",    "Possess", "RaidCastle",
                                           "AttackWizard", "RaidBalloon", "HuntMana", "Home",    "Cruise"};
  return goal < 10 ? kNames[goal] : "?";
}

std::string some_or_none(std::optional<uint16_t> v) { return v ? "Some(" + std::to_string(*v) + ")" : "None"; }

// A live vaskel of the seat (the larger of its two vaskel entries): class 3, model 0.
bool seat_has_class3_vaskel(const World& w, uint8_t seat) {
  const uint16_t v = pinned_vaskel_slot(w.g, seat);
  const Entity* e = v != 0 ? find_thing(w.g, v) : nullptr;
  return e != nullptr && e->class64 == kClassWizard && e->model65 == 0;
}

// When all three switches are on, a human's class 3 vaskel is handled in the walk over wiz_chain.
// The seat loops then skip it, so that it is not offered twice.
bool human_record_on_chain() {
  return fix_on(Fix::HUMAN_ON_WIZ_CHAIN) && fix_on(Fix::HUMAN_RECORD_CLASS3) && fix_on(Fix::HUMAN_RECORD_MIRROR);
}

// The seat whose vaskel (either entry) is the slot.
std::optional<uint8_t> seat_of_vaskel(const World& w, uint16_t slot) {
  // Slot 0 means no vaskel, so it must be turned away before it matches a seat that has none.
  if (slot == 0) return std::nullopt;
  for (size_t s = 0; s < seat_count(w); ++s)
    if (pinned_vaskel_slot(w.g, s) == slot) return static_cast<uint8_t>(s);
  return std::nullopt;
}

// ---- Stage 1: the scout ----

bool scout_affordable(const World& w, const RivalVn1& r, bool has_castle) {
  const uint16_t t = r.tokens[kSpellCreateCastle];
  const Entity* token = t != 0 ? find_thing(w.g, t) : nullptr;
  // With the switch on, the castle register decides whether a castle exists and the token must be
  // there to give the price. Otherwise a live castle found by search blocks building, the spell
  // must be known, and the price is 1000 unless a visible token gives its own. Both forms compare
  // the price with mana_max, not with the mana in hand.
  if (fix_on(Fix::VN1_CASTLE_ARM_REGISTERS)) {
    if (token == nullptr || w.g.castle_reg[r.wizard_number & 7] != 0) return false;
    return static_cast<uint32_t>(r.mana_max) >= static_cast<uint32_t>(token->f136);
  }
  if (has_castle || r.known[kSpellCreateCastle] != 1) return false;
  uint32_t cost = 1000;
  if (token != nullptr && token->class64 == kClassVn1Spell && (token->flags & kPlanHidden) == 0)
    cost = static_cast<uint32_t>(std::max(token->f136, 0));
  return static_cast<uint32_t>(r.mana_max) >= cost;
}

bool scout_site(World& w, size_t ri, bool trace) {
  RivalVn1& r = w.rivals[ri];
  Entity& wizard = thing(w.g, r.wizard);
  // The map is tried as 4 by 4 cells of 16384, starting from the wizard's quarter and wrapping
  // round. An x of 20000 gives qx 1 and the columns 16384, 32768, 49152 and 0. Each cell offers
  // its corner and a point 7936 further on both axes.
  const int32_t qx = static_cast<int16_t>(wizard.x) / 16384;
  const int32_t qy = static_cast<int16_t>(wizard.y) / 16384;
  for (int32_t j = 0; j < 4; ++j) {
    for (int32_t k = 0; k < 4; ++k) {
      const auto bx = static_cast<uint16_t>((qx + k) * 16384);
      const auto by = static_cast<uint16_t>((qy + j) * 16384);
      for (int c = 0; c < 2; ++c) {
        const auto cx = static_cast<uint16_t>(bx + (c == 0 ? 0 : 7936));
        const auto cy = static_cast<uint16_t>(by + (c == 0 ? 0 : 7936));
        // Slot 0 of the pool is the probe: its position is overwritten for each candidate, and its
        // z is copied to site_z when a site is taken.
        Entity& probe = w.g.ent[0];
        probe.x = cx;
        probe.y = cy;
        PlanNearest near;
        for (const uint16_t id : plan_chain(w.g.wiz_chain)) {
          const Entity* e = find_thing(w.g, id);
          if (e == nullptr || e->model65 != 2 || e->id24 == r.wizard) continue;
          near.offer(id, plan_sq_distance(e->x, e->y, cx, cy));
        }
        bool ok = !near.found;
        if (near.found) {
          const Entity& n = thing(w.g, near.id);
          // Only the nearest foreign castle is tested, and the larger of the two axis gaps must be
          // at least 12289. With no foreign castle on the list, the first candidate passes.
          ok = std::max(wrapped_gap(n.x, cx), wrapped_gap(n.y, cy)) >= 12289;
        }
        if (trace)
          std::fprintf(stderr, "[scout t=%" PRIu64 "] cand=(%u,%u) near=%s ok=%s\n", trace_tick(), unsigned{cx},
                       unsigned{cy}, some_or_none(near.found ? std::optional<uint16_t>(near.id) : std::nullopt).c_str(),
                       ok ? "true" : "false");
        if (!ok) continue;
        r.site_x = cx;
        r.site_y = cy;
        Entity& wz = thing(w.g, r.wizard);
        wz.dest_x = cx;
        wz.dest_y = cy;
        wz.site_z = w.g.ent[0].z;
        // The goal is written directly rather than through set_rival_target, because a building
        // site is a point and not a thing. The first passing site wins, not the nearest. r.target
        // keeps its old value.
        r.goal = static_cast<uint8_t>(RivalGoal::Build);
        return true;
      }
    }
  }
  return false;
}

// ---- Stage 3: Upgrade ----

bool plan_upgrade(World& w, size_t ri) {
  RivalVn1& r = w.rivals[ri];
  const uint16_t c = w.g.castle_reg[r.wizard_number & 7];
  const uint16_t t = r.tokens[kSpellCreateCastle];
  // Upgrading needs a registered castle and a token that is neither running nor waiting on its
  // recast counter. The castle must also be able to grow and be in state 4.
  if (c == 0 || t == 0) return false;
  const Entity* token = find_thing(w.g, t);
  if (token != nullptr && rival_running_word(w, t) != 0) return false;
  if (r.recast[kSpellCreateCastle] != 0) return false;
  if (c >= w.g.ent.size() || !vn1_castle_can_grow(w, c)) return false;
  const Entity& castle = thing(w.g, c);
  // The price comes either from the token's f136 or from the capacity of the castle's current
  // level. In the second form a missing token thing does not stop the upgrade.
  if (fix_on(Fix::VN1_CASTLE_ARM_REGISTERS)) {
    if (token == nullptr || static_cast<uint32_t>(r.mana_max) < static_cast<uint32_t>(token->f136)) return false;
  } else {
    const auto level = static_cast<size_t>(std::clamp<int32_t>(castle.f26, 0, 7));
    if (static_cast<uint32_t>(r.mana_max) < static_cast<uint32_t>(kCastleCapacity[level])) return false;
  }
  if (castle.f70 != 4) return false;
  set_rival_target(w, ri, RivalGoal::Upgrade, c);
  return true;
}

// ---- Stage 4: RaidCastle ----

struct OwnerPlace {
  bool has = false;
  uint16_t x = 0, y = 0;
  int16_t z = 0;
};

bool plan_raid_castle(World& w, size_t ri) {
  const RivalVn1& r = w.rivals[ri];
  const uint16_t own_castle = w.g.castle_reg[r.wizard_number & 7];
  uint32_t own = 0;
  if (own_castle != 0) {
    const Entity* c = find_thing(w.g, own_castle);
    // The rival's own stock, held in its castle's f140, is the yardstick for every target below. A
    // rival that could build but has no castle leaves here, so building comes before raiding.
    own = c != nullptr ? static_cast<uint32_t>(std::max(c->f140, 0)) : 0;
  } else if (r.tokens[kSpellCreateCastle] != 0) {
    return false;
  }
  const Entity& wizard = thing(w.g, r.wizard);
  PlanNearest best;
  for (const uint16_t id : plan_chain(w.g.wiz_chain)) {
    const Entity* e = find_thing(w.g, id);
    if (e == nullptr || e->model65 != 2 || e->id24 == r.wizard) continue;
    const OwnerWizardInfo info = owner_wizard_info(w, e->id24);
    if (!info.found) continue;
    const bool hate_ok = rival_hate_test(r, info.wizard_number, info.capacity);
    const auto seat = seat_of_tag(w, e->id24);
    OwnerPlace at;
    // The owner's place comes from its seat or raw entity, or from wizard_seat_pose, which gives
    // no place for a rival that is not in state 1. If the place is unknown, the distance test
    // below is skipped.
    if (fix_on(Fix::RAID_OWNER_RAW_POS)) {
      if (seat) {
        const SeatPoint p = plan_seat_point(w, *seat);
        at = {true, p.x, p.y, p.z};
      } else if (const Entity* o = find_thing(w.g, e->id24)) {
        at = {true, o->x, o->y, o->z};
      }
    } else {
      const WizardSeatPose p = wizard_seat_pose(w, info.wizard_number);
      if (p.alive) at = {true, p.x, p.y, p.z};
    }
    bool at_home = false;
    if (seat) {
      // A seat's position is tested against the castle box by hand, with margins of 119 on x and y
      // and 100 on height. Other owners are tested as things.
      at_home = at.has && wrapped_gap(at.x, e->x) < int32_t{e->f80} + 119 && wrapped_gap(at.y, e->y) < int32_t{e->f82} + 119 &&
                std::abs(int32_t{e->z} + int32_t{e->f78} - at.z - 100) < int32_t{e->f84} + 100;
    } else if (e->id24 < w.g.ent.size()) {
      at_home = things_boxes_overlap(w, e->id24, id);
    }
    bool raidable = !at_home;
    // 58982401 is 7680 squared plus one, so an owner within 7680 of its castle, that distance
    // included, counts as close enough to defend it.
    if (at.has && plan_sq_distance(at.x, at.y, e->x, e->y) < 58982401u) raidable = false;
    // A low temper makes a target look dearer. A castle holding 10000 seen with temper 245 weighs
    // 10000 + 10 * 640 = 16400, and temper 255 adds nothing. The sum is made in 64 bits and capped
    // so that it cannot wrap to a small value.
    const uint64_t sum = uint64_t{static_cast<uint32_t>(std::max(e->f140, 0))} +
                         static_cast<uint32_t>(wrapping_mul<int32_t>(255 - int32_t{r.temper}, 640));
    const auto value = static_cast<uint32_t>(std::min<uint64_t>(sum, 4294967295u));
    // A hated owner's castle is eligible if it is undefended or worth less than the rival's own
    // stock. Without enough hate, only the lower value makes it eligible.
    const bool eligible = hate_ok ? (raidable || value < own) : value < own;
    if (eligible) best.offer(id, plan_sq_distance(e->x, e->y, wizard.x, wizard.y));
  }
  const int32_t sight = sight_range(wizard);
  if (!best.found || static_cast<int32_t>(best.d2) >= sight * sight) return false;
  set_rival_target(w, ri, RivalGoal::RaidCastle, best.id);
  return true;
}

// ---- Stage 5: AttackWizard ----

struct WizardCandidate {
  uint16_t identity = 0;
  uint16_t x = 0, y = 0;
  uint8_t wizard_number = 0;
  bool invisible = false;
  int64_t capacity = 0;  // M as unsigned 32-bit
  int64_t mana = 0;      // m, signed or unsigned as the purse
  // True for a wizard that holds the spell 16 token but has no registered castle. Such a wizard
  // can also be attacked for having little mana.
  bool builder = false;
};

// The reading matters only for a negative purse: -1 stays -1 when signed and becomes 4294967295
// when unsigned.
int64_t purse_value(int32_t mana) {
  return fix_on(Fix::VN1_RIVAL_BULLY_SIGNED_PURSE) ? int64_t{mana} : int64_t{static_cast<uint32_t>(mana)};
}

bool token_running(const World& w, uint16_t token) {
  if (token == 0) return false;
  // One form reads f26 from whatever thing the slot holds. The other goes through
  // rival_running_word, which may read raw48 when the slot holds no spell token.
  if (!fix_on(Fix::VN1_INVIS_WORD48)) {
    const Entity* t = find_thing(w.g, token);
    return t != nullptr && t->f26 > 0;
  }
  return rival_running_word(w, token) > 0;
}

WizardCandidate seat_candidate(const World& w, uint8_t seat) {
  WizardCandidate c;
  c.identity = w.g.human_tag[seat];
  const SeatPoint p = plan_seat_point(w, seat);
  c.x = p.x;
  c.y = p.y;
  c.wizard_number = static_cast<uint8_t>(seat_wizard_number(w, seat) & 7);
  const SeatRecord& rec = seat_record(w, seat);
  // The ghost option hides every seat, whatever its invisibility spell is doing. Otherwise the
  // answer comes from the seat's flag or from its token for spell 12.
  if (w.ghost_option != 0) {
    c.invisible = true;
  } else if (!fix_on(Fix::VN1_INVIS_LIVE_TOKEN)) {
    c.invisible = seat_invisible_flag(w, seat);
  } else {
    c.invisible = token_running(w, rec.ring_tokens[12]);
  }
  int32_t capacity = rec.mana_capacity, mana = rec.mana;
  const uint16_t v = pinned_vaskel_slot(w.g, seat);
  // Capacity and mana are replaced together, from the vaskel's f136 and f140, so the two figures
  // come from the same source.
  if (fix_on(Fix::HUMAN_MANA_ON_RECORD) && v != 0 && v < w.g.ent.size()) {
    capacity = w.g.ent[v].f136;
    mana = w.g.ent[v].f140;
  }
  c.capacity = static_cast<uint32_t>(capacity);
  c.mana = purse_value(mana);
  c.builder = w.g.castle_reg[c.wizard_number] == 0 && rec.ring_tokens[16] != 0;
  return c;
}

WizardCandidate rival_candidate(const World& w, const RivalVn1& o, uint16_t id) {
  WizardCandidate c;
  c.identity = id;
  const Entity& e = thing(w.g, id);
  c.x = e.x;
  c.y = e.y;
  c.wizard_number = static_cast<uint8_t>(o.wizard_number & 7);
  c.invisible = !fix_on(Fix::VN1_INVIS_LIVE_TOKEN) ? o.invisible_up != 0 : token_running(w, o.tokens[12]);
  c.capacity = static_cast<uint32_t>(o.mana_max);
  c.mana = purse_value(o.mana);
  c.builder = w.g.castle_reg[c.wizard_number] == 0 && o.tokens[16] != 0;
  return c;
}

// C++ division rounds towards zero, so a negative inexact quotient is lowered by one: -7 over 2
// gives -4, not -3.
int64_t floor_div(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

bool plan_attack_wizard(World& w, size_t ri) {
  const RivalVn1& r = w.rivals[ri];
  if (r.tokens[kSpellCreateCastle] != 0 && w.g.castle_reg[r.wizard_number & 7] == 0) return false;
  // The mana limit for attacking a builder. At temper 255 it equals the rival's own purse, since
  // 32 * 255 = 8160; with 5000 mana and temper 155 it falls to 1800.
  const int64_t bully = purse_value(r.mana) + 32 * int64_t{r.temper} - 8160;
  const Entity& wizard = thing(w.g, r.wizard);
  std::vector<WizardCandidate> candidates;
  const auto seats = static_cast<uint8_t>(w.player.size() & 0xFF);
  const auto chain = plan_chain(w.g.wiz_chain);
  for (uint8_t s = 0; s < seats && s < seat_count(w); ++s) {
    if (seat_has_class3_vaskel(w, s) && human_record_on_chain()) continue;
    if (!seat_alive_at_head(w, s)) continue;
    if (fix_on(Fix::VN1_HUMAN_ON_WIZ_ROSTER)) {
      const uint16_t v = w.vn1_seat_vaskels[s];
      // lower_bound relies on the ids being sorted. It searches the whole vector, but the seat
      // counts only if its place lies before the cursor, in the part that readers see.
      const auto place = static_cast<size_t>(std::lower_bound(w.g.wiz_chain.ids.begin(), w.g.wiz_chain.ids.end(), v) -
                                             w.g.wiz_chain.ids.begin());
      if (place >= chain.size()) continue;
    }
    candidates.push_back(seat_candidate(w, s));
  }
  for (const uint16_t id : chain) {
    const Entity* e = find_thing(w.g, id);
    if (e == nullptr) continue;
    // A seat's vaskel is turned back into a seat candidate, so identity, position and mana are
    // read from the seat. Model 1 entries then stand for rivals, and this rival and eliminated
    // ones are skipped.
    if (const auto seat = seat_of_vaskel(w, id)) {
      candidates.push_back(seat_candidate(w, *seat));
      continue;
    }
    if (e->model65 != 1 || e->id24 == r.wizard) continue;
    const auto other = rival_index_of_wizard(w, id);
    if (!other || w.rivals[*other].eliminated != 0) continue;
    candidates.push_back(rival_candidate(w, w.rivals[*other], id));
  }
  PlanNearest best;
  for (const WizardCandidate& c : candidates) {
    if (c.invisible) continue;
    // A marked enemy is taken at once, with no test of distance, hate or sight. If several are
    // marked, the first in list order wins; only invisibility protects one.
    if (r.enemy[c.wizard_number] == 1) {
      set_rival_target(w, ri, RivalGoal::AttackWizard, c.identity);
      return true;
    }
    // The hate needed falls as the target's capacity and this rival's temper rise. A capacity of
    // 100000 with temper 51 gives 50000 - 10000 * 51 / 255 = 48000.
    const int64_t threshold = 50000 - floor_div((c.capacity / 10) * int64_t{r.temper}, 255);
    const int64_t hate = r.hate[c.wizard_number];
    const bool eligible = c.builder ? (c.mana < bully || hate >= threshold) : hate >= threshold;
    if (eligible) best.offer(c.identity, plan_sq_distance(c.x, c.y, wizard.x, wizard.y));
  }
  const int32_t reach = sight_range(wizard) + 10;
  if (!best.found || static_cast<int32_t>(best.d2) >= reach * reach) return false;
  set_rival_target(w, ri, RivalGoal::AttackWizard, best.id);
  return true;
}

// ---- Stage 6: RaidBalloon ----

bool plan_raid_balloon(World& w, size_t ri) {
  const RivalVn1& r = w.rivals[ri];
  // The least cargo worth a raid falls with temper, from 2750 at temper 0 to 200 at temper 255. A
  // balloon must carry more than this, not just as much.
  const int32_t vt = (275 - int32_t{r.temper}) * 10;
  const Entity& wizard = thing(w.g, r.wizard);
  PlanNearest best;
  for (const uint16_t id : plan_chain(w.g.wiz_chain)) {
    const Entity* e = find_thing(w.g, id);
    if (e == nullptr || e->model65 != 3 || e->id24 == r.wizard) continue;
    const auto wn = wizard_number_of(w, e->id24);
    if (!wn) continue;
    const uint8_t k = *wn & 7;
    if (!rival_hate_test(r, k, wizard_seat_max_mana(w, k))) continue;
    if (static_cast<uint32_t>(std::max(e->f140, 0)) <= static_cast<uint32_t>(vt)) continue;
    const uint16_t castle = w.g.castle_reg[k] < w.g.ent.size() ? w.g.castle_reg[k] : uint16_t{0};
    // A balloon whose box overlaps its owner's castle is left alone, even when its owner is hated
    // and its cargo is large enough.
    if (things_boxes_overlap(w, id, castle)) continue;
    best.offer(id, plan_sq_distance(e->x, e->y, wizard.x, wizard.y));
  }
  const int32_t sight = sight_range(wizard);
  if (!best.found || static_cast<int32_t>(best.d2) >= sight * sight) return false;
  set_rival_target(w, ri, RivalGoal::RaidBalloon, best.id);
  return true;
}

// ---- Stage 7: Possess (the ball pick) ----

// Whether the ball is guarded: the nearest other wizard within 5120, or a foreign castle over it.
bool ball_guarded(World& w, const RivalVn1& r, uint16_t ball, uint16_t castle_owner, bool has_castle) {
  const Entity& b = thing(w.g, ball);
  const uint16_t tag = b.id24;
  PlanNearest guard, foreign;
  // Under this switch, the seat named by the ball's id24 does not guard the ball against itself.
  // Both of the seat's identities are compared, its tag and its vaskel.
  auto own_id = [&](uint8_t s) {
    return fix_on(Fix::BALL_GUARD_OWN_ID) &&
           (w.g.human_tag[s] == tag || (w.vn1_seat_vaskels[s] != 0 && w.vn1_seat_vaskels[s] == tag));
  };
  for (uint8_t s = 0; s < seat_count(w); ++s) {
    if (own_id(s)) continue;
    if (fix_on(Fix::BALL_GUARD_BUCKET)) {
      // A seat whose vaskel is on the list is left to the second loop, which puts the seat's
      // position in place of the entity's before measuring.
      if (seat_has_class3_vaskel(w, s) && human_record_on_chain()) continue;
      if (w.ghost_option != 0) continue;
      if (!seat_on_wiz_chain(w, s, seat_alive_at_head(w, s))) continue;
    } else if (seat_state(w, s) != 0) {
      continue;
    }
    const SeatPoint p = plan_seat_point(w, s);
    guard.offer(w.g.human_tag[s], plan_sq_distance(p.x, p.y, b.x, b.y));
  }
  for (const uint16_t id : plan_chain(w.g.wiz_chain)) {
    const Entity* e = find_thing(w.g, id);
    if (e == nullptr) continue;
    uint16_t x = e->x, y = e->y;
    if (const auto seat = seat_of_vaskel(w, id)) {
      if (!fix_on(Fix::BALL_GUARD_BUCKET)) continue;
      if (!(e->class64 == kClassWizard && e->model65 == 0 && human_record_on_chain() && w.ghost_option == 0 &&
            !own_id(*seat) && e->id24 != tag))
        continue;
      const SeatPoint p = plan_seat_point(w, *seat);
      x = p.x;
      y = p.y;
    } else if (e->id24 == tag) {
      continue;
    }
    // Models 0 and 1 are offered as guards and model 2 as foreign castles. Without a castle of its
    // own, the rival has each model 2 entry that gets this far treated as foreign.
    if (e->model65 < 2 && e->id24 != r.wizard) guard.offer(id, plan_sq_distance(x, y, b.x, b.y));
    if (e->model65 == 2 && (!has_castle || e->id24 != castle_owner)) foreign.offer(id, plan_sq_distance(x, y, b.x, b.y));
  }
  // 26214401 is 5120 squared plus one, so a guard at exactly 5120 still protects the ball. Finding
  // no other wizard also gives true, and the caller then skips the ball.
  if (!guard.found || guard.d2 < 26214401u) return true;
  return foreign.found && things_boxes_overlap(w, ball, foreign.id);
}

bool plan_possess(World& w, size_t ri) {
  const RivalVn1& r = w.rivals[ri];
  const uint16_t t = r.tokens[kSpellCreateCastle];
  // Balls are sought only while mana_max is no greater than the price on the spell 16 token. A
  // rival without that token always passes this test.
  bool low = true;
  if (t != 0) {
    const Entity* token = find_thing(w.g, t);
    const int32_t price = token != nullptr ? std::max(token->f136, 0) : 0;
    low = static_cast<uint32_t>(r.mana_max) <= static_cast<uint32_t>(price);
  }
  // The Possess token word read unsigned: 0 = none, so every slot of a large pool can hold it.
  const bool gate = fix_on(Fix::VN1_POSSESS_ARM_REGISTER) ? r.tokens[3] != 0 : r.known[3] == 1;
  if (!low || !gate) return false;
  const uint16_t c_slot = w.g.castle_reg[r.wizard_number & 7] < w.g.ent.size() ? w.g.castle_reg[r.wizard_number & 7] : 0;
  const bool has_castle = w.g.castle_reg[r.wizard_number & 7] != 0;
  const Entity& castle = thing(w.g, c_slot);
  const Entity& wizard = thing(w.g, r.wizard);
  const bool trace = rival_trace();
  PlanNearest best;
  for (const uint16_t ball : plan_chain(w.g.ball_chain)) {
    const Entity* b = find_thing(w.g, ball);
    if (b == nullptr) continue;
    const uint16_t holder = b->f144;
    if (trace) {
      const std::string so_far =
          best.found ? "Some((" + std::to_string(best.id) + ", " + std::to_string(best.d2) + "))" : "None";
      std::fprintf(stderr, "[bpick t=%" PRIu64 "] ri=%zu ball=%u tag=%u best=%s\n", trace_tick(), ri, unsigned{ball},
                   unsigned{holder}, so_far.c_str());
    }
    const Entity* h = find_thing(w.g, holder);
    // A ball is unheld when f144 names neither a seat nor a class 3 thing. Such a ball is offered
    // without any test of hate or guards.
    const bool unheld = !seat_of_tag(w, holder) && !(h != nullptr && h->class64 == kClassWizard);
    if (unheld) {
      best.offer(ball, plan_sq_distance(b->x, b->y, wizard.x, wizard.y));
      continue;
    }
    if (holder == r.wizard) continue;
    const OwnerWizardInfo info = owner_wizard_info(w, holder);
    // A ball of a hated holder is measured from the rival's castle, the others from the wizard.
    // Both kinds compete in the same choice, so a ball near the castle can win while the wizard is
    // far away.
    if (info.found && rival_hate_test(r, info.wizard_number, info.capacity)) {
      best.offer(ball, plan_sq_distance(b->x, b->y, castle.x, castle.y));
      continue;
    }
    if (ball_guarded(w, r, ball, castle.id24, has_castle)) continue;
    best.offer(ball, plan_sq_distance(b->x, b->y, wizard.x, wizard.y));
  }
  if (!best.found) return false;
  set_rival_target(w, ri, RivalGoal::Possess, best.id);
  return true;
}

// ---- Stage 8: HuntMana ----

bool plan_hunt_mana(World& w, size_t ri) {
  const RivalVn1& r = w.rivals[ri];
  const Entity& wizard = thing(w.g, r.wizard);
  uint16_t ox = wizard.x, oy = wizard.y;
  // The search is centred on the home castle when there is one, so the prey chosen is near the
  // castle and not necessarily near the wizard. No range limit follows.
  if (const auto home = rival_home_castle(w, ri)) {
    ox = w.g.ent[*home].x;
    oy = w.g.ent[*home].y;
  }
  PlanNearest best;
  for (size_t n = 0; n < w.g.mob_chains.chains.size(); ++n) {
    const auto slice = mob_chain_slice(w.g.mob_chains, n);
    if (!slice) continue;
    for (const uint16_t id : *slice) {
      const Entity* e = find_thing(w.g, id);
      if (e == nullptr || e->id24 == r.wizard || e->f140 <= 0) continue;
      best.offer(id, plan_sq_distance(e->x, e->y, ox, oy));
    }
  }
  if (!best.found) return false;
  set_rival_target(w, ri, RivalGoal::HuntMana, best.id);
  return true;
}

// The speed token must be a visible spell 2 token that belongs to this wizard, in state 6 or in a
// state from 200 up. A slot number alone proves nothing, since the slot may now hold something
// else.
bool live_accelerate(const World& w, const RivalVn1& r, uint16_t a) {
  const Entity* t = a != 0 ? find_thing(w.g, a) : nullptr;
  return t != nullptr && t->class64 == kClassVn1Spell && t->model65 == 2 && t->f144 == r.wizard &&
         (t->flags & kPlanHidden) == 0 && (t->f70 == 6 || t->f70 >= 200);
}

}  // namespace

// ---- Shared terms ----

std::optional<size_t> rival_index_of_wizard(const World& world, uint16_t wizard) {
  for (size_t i = 0; i < world.rivals.size(); ++i)
    if (world.rivals[i].wizard == wizard) return i;
  return std::nullopt;
}

// More skill gives a shorter period: skill 0 gives 64, skill 100 gives 39 and skill 255 gives 1. A
// negative skill is read as a large unsigned number, so it also ends at the minimum of 1, which
// keeps the result usable as a divisor.
int32_t rival_think_period(int16_t skill) {
  return std::max<int32_t>(64 - int32_t{static_cast<uint16_t>(skill)} / 4, 1);
}

// A spell token's running count is in f26. Once the slot holds another kind of thing, the switches
// decide whether f26 or the raw word is read, and a slot with no thing gives 0.
int16_t rival_running_word(const World& world, uint16_t token) {
  const Entity* t = find_thing(world.g, token);
  if (t == nullptr) return 0;
  if (t->class64 == kClassVn1Spell || !fix_on(Fix::VN1_TOKEN_RAW48) ||
      (t->class64 == kClassFree && !fix_on(Fix::VN1_TOKEN_RAW48_NATIVE)))
    return t->f26;
  return static_cast<int16_t>(t->raw48);
}

bool rival_hate_test(const RivalVn1& rival, uint8_t wizard, int32_t capacity) {
  RUV_ASSERT(wizard < 8);
  const int32_t hate = rival.hate[wizard];
  // Both forms lower a base of 50000 as capacity and temper rise: capacity 127500 with temper 200
  // gives 50000 - 10000 = 40000, which hate must exceed. This form lets the signed product wrap;
  // the other treats negative capacity as 0 and stops the threshold at 0.
  if (fix_on(Fix::VN1_HATE_SIGNED_WRAP)) {
    const int32_t product = wrapping_mul<int32_t>(capacity / 10, rival.temper);
    const int32_t threshold = wrapping_add<int32_t>(50000, product / -255);
    return threshold < hate;
  }
  const uint32_t t = wrapping_mul<uint32_t>(static_cast<uint32_t>(std::max(capacity, 0)) / 10,
                                            static_cast<uint32_t>(static_cast<int32_t>(rival.temper))) /
                     255u;
  const int64_t threshold = t > 50000 ? 0 : 50000 - int64_t{t};
  return threshold < hate;
}

void rebuild_rival_tokens(const World& world, RivalVn1& rival) {
  // The table is cleared first, so a spell missing from the list ends with no token, while its
  // known mark stays set. If two entries have the same model, the later one wins.
  rival.tokens.fill(0);
  for (const int32_t v : rival.token_list) {
    if (v <= 0 || static_cast<uint64_t>(v) >= world.g.ent.size()) continue;
    const auto m = static_cast<int8_t>(world.g.ent[static_cast<size_t>(v)].model65);
    const auto word = static_cast<uint16_t>(v);
    if (m >= 0 && m < 24) {
      rival.tokens[static_cast<size_t>(m)] = word;
      rival.known[static_cast<size_t>(m)] = 1;
    } else if (fix_on(Fix::VN1_OWNED_REBUILD_OVERFLOW)) {
      // The original record kept learn_timer just before tokens and recast just after it.
      if (m >= -24 && m < 0) rival.learn_timer[static_cast<size_t>(m + 24)] = word;
      // A model from 24 to 47 lands in recast, so a ball (model 39) in the list writes its slot
      // number to recast[15].
      if (m >= 24 && m < 48) rival.recast[static_cast<size_t>(m - 24)] = word;
    }
  }
}

// Only an entry of exactly 0 is free; the -1 marks left by a scatter are not reused. When the list
// is full, the token is not recorded.
void rival_slot_list_add(RivalVn1& rival, uint16_t token) {
  const auto it = std::find(rival.token_list.begin(), rival.token_list.end(), 0);
  if (it != rival.token_list.end()) *it = token;
}

void truce_rivals_toward_wizard(World& world, uint8_t wizard, uint16_t self) {
  RUV_ASSERT(wizard < 8);
  // One form reaches every rival record, the other only rivals still on the wizard list. The
  // wizard named by self keeps its own hate values in both.
  if (!fix_on(Fix::VN1_TRUCE_ROSTER)) {
    for (RivalVn1& r : world.rivals)
      if (r.wizard != self) r.hate[wizard] = kRivalTruceHate;
    return;
  }
  for (const uint16_t id : plan_chain(world.g.wiz_chain)) {
    if (id == self) continue;
    if (const auto other = rival_index_of_wizard(world, id)) world.rivals[*other].hate[wizard] = kRivalTruceHate;
  }
}

// ---- Queries ----

uint16_t target_code_of(const World& world, uint16_t identity) {
  if (identity == 0) return 0;
  if (seat_of_tag(world, identity)) return identity == 65535 ? 65535 : static_cast<uint16_t>(identity + 384);
  const Entity* e = find_thing(world.g, identity);
  if (e == nullptr) return 0;
  uint16_t owner = e->id24;
  if (const auto seat = seat_of_tag(world, owner)) {
    RUV_ASSERT(*seat < world.vn1_seat_vaskels.size());
    if (world.vn1_seat_vaskels[*seat] != 0) owner = world.vn1_seat_vaskels[*seat];
  }
  return static_cast<uint16_t>(owner + e->model65 + e->class64 * 128u);
}

// Keeps goal, target and target code in step, so a caller should not set the target alone. A
// target of 0 clears the rival's fields but leaves the wizard's f146 untouched.
void set_rival_target(World& world, size_t rival, RivalGoal goal, uint16_t target) {
  RUV_ASSERT(rival < world.rivals.size());
  RivalVn1& r = world.rivals[rival];
  r.goal = static_cast<uint8_t>(goal);
  r.target = target;
  r.target_tag = target_code_of(world, target);
  if (target != 0)
    if (Entity* wz = find_thing(world.g, r.wizard)) wz->f146 = target;
}

std::optional<uint16_t> find_wizard_castle(const World& world, uint16_t wizard) {
  for (const size_t i : live_slots(world))
    if (plan_is_castle(world.g.ent[i]) && world.g.ent[i].id24 == wizard) return static_cast<uint16_t>(i);
  return std::nullopt;
}

std::optional<uint16_t> rival_home_castle(const World& world, size_t rival) {
  RUV_ASSERT(rival < world.rivals.size());
  const RivalVn1& r = world.rivals[rival];
  // The search returns a visible castle that names this wizard as its owner. The register form
  // checks only that the slot is in range, so the two can disagree about whether a home exists.
  if (!fix_on(Fix::VN1_HOME_CASTLE_REGISTER)) return find_wizard_castle(world, r.wizard);
  const uint16_t c = world.g.castle_reg[r.wizard_number & 7];
  if (c == 0 || c >= world.g.ent.size()) return std::nullopt;
  return c;
}

int32_t wizard_seat_max_mana(const World& world, uint8_t wizard) {
  // Seats are looked up before first-game rivals, and those before second-game ones, so a wizard
  // number present in more than one group is answered by the first. An unknown number gives 0.
  for (size_t s = 0; s < seat_count(world); ++s) {
    if (world.g.human_seat[s] != wizard) continue;
    const auto seat = static_cast<uint8_t>(s);
    if (fix_on(Fix::HUMAN_MANA_ON_RECORD))
      if (const auto v = seat_vaskel_thing(world, seat)) return world.g.ent[*v].f136;
    return seat_record(world, seat).mana_capacity;
  }
  for (const RivalVn1& r : world.rivals)
    if (r.wizard_number == wizard) return r.mana_max;
  for (const RivalVn2& r : world.vn2_rivals)
    if (r.wizard_number == wizard) return r.max_purse;
  return 0;
}

WizardSeatPose wizard_seat_pose(const World& world, uint8_t wizard) {
  for (size_t s = 0; s < seat_count(world); ++s) {
    if (world.g.human_seat[s] != wizard) continue;
    const SeatPoint p = seat_point(world, static_cast<uint8_t>(s));
    return WizardSeatPose{p.x, p.y, p.z, seat_state(world, static_cast<uint8_t>(s)) == 0};
  }
  auto of_entity = [&](uint16_t slot) {
    const Entity* e = find_thing(world.g, slot);
    // A rival has a pose only in state 1, which the respawn sets and the landing ends. Its height
    // is reported as 0, not as its real z.
    if (e == nullptr || e->f70 != 1) return WizardSeatPose{};
    return WizardSeatPose{e->x, e->y, 0, true};
  };
  for (const RivalVn1& r : world.rivals)
    if (r.wizard_number == wizard) return of_entity(r.wizard);
  for (const RivalVn2& r : world.vn2_rivals)
    if (r.wizard_number == wizard) return of_entity(r.wizard);
  return WizardSeatPose{};
}

OwnerWizardInfo owner_wizard_info(const World& world, uint16_t owner) {
  if (const auto seat = seat_of_tag(world, owner)) {
    const auto wn = static_cast<uint8_t>(seat_wizard_number(world, *seat) & 7);
    return OwnerWizardInfo{true, wn, wizard_seat_max_mana(world, wn)};
  }
  for (const RivalVn1& r : world.rivals)
    if (r.wizard == owner) return OwnerWizardInfo{true, r.wizard_number, wizard_seat_max_mana(world, r.wizard_number)};
  if (owner != 0)
    for (const RivalVn2& r : world.vn2_rivals)
      if (r.wizard == owner) return OwnerWizardInfo{true, r.wizard_number, wizard_seat_max_mana(world, r.wizard_number)};
  // With the switch on, an unknown owner is still reported as found, as wizard 0 with the entity's
  // f136 as capacity. Callers then test it against the hate for wizard 0 instead of skipping it.
  if (!fix_on(Fix::VN1_DEFAULT_WIZEXT_TEAM)) return OwnerWizardInfo{};
  const Entity* e = find_thing(world.g, owner);
  return OwnerWizardInfo{true, 0, e != nullptr ? e->f136 : 0};
}

// ---- Planning ----

void replan_vn1_rival(World& world, size_t rival, uint16_t wizard, bool think) {
  World& w = world;
  RUV_ASSERT(rival < w.rivals.size());
  RivalVn1& r = w.rivals[rival];
  RUV_ASSERT(r.wizard_number < 8);
  (void)wizard;
  const auto has_castle = find_wizard_castle(w, r.wizard);
  if (rival_trace()) {
    const Entity& wz = thing(w.g, r.wizard);
    std::fprintf(stderr,
                 "[rsel t=%" PRIu64 "] ri=%zu state=%s think=%s castle=%s known16=%s mana_max=%d mana=%d target=%u f63=%u\n",
                 trace_tick(), rival, goal_name(r.goal), think ? "true" : "false", some_or_none(has_castle).c_str(),
                 r.known[16] == 1 ? "true" : "false", r.mana_max, r.mana, unsigned{r.target}, unsigned{wz.f63});
  }
  const auto home = rival_home_castle(w, rival);

  // Building is tried on every call, thinking or not, and comes even before the retreat of a
  // wounded wizard. An affordable castle with no acceptable site falls through to the later
  // stages.
  if (scout_affordable(w, r, has_castle.has_value()) && scout_site(w, rival, rival_trace())) return;

  const Entity& wz = thing(w.g, r.wizard);
  // Below half health the rival goes home whether or not it is due to think, but only if it has a
  // home castle.
  if (home && wz.act_life < static_cast<int32_t>(wz.max_life / 2)) {
    set_rival_target(w, rival, RivalGoal::Home, *home);
    return;
  }
  if (!think) return;
  if (plan_upgrade(w, rival)) return;
  const bool attack = attack_capable(r);
  if (attack && plan_raid_castle(w, rival)) return;
  if (attack && plan_attack_wizard(w, rival)) return;
  if (attack && plan_raid_balloon(w, rival)) return;
  if (plan_possess(w, rival)) return;
  if (attack && plan_hunt_mana(w, rival)) return;
  const Entity& again = thing(w.g, r.wizard);
  // Reached when no stage found a target: a lesser wound is then reason enough to go home. Cruise
  // sets only the goal, so the old target and its code remain.
  if (home && int64_t{again.act_life} < int64_t{static_cast<int32_t>(again.max_life)}) {
    set_rival_target(w, rival, RivalGoal::Home, *home);
    return;
  }
  r.goal = static_cast<uint8_t>(RivalGoal::Cruise);
}

bool rival_rearm_token(World& world, size_t rival, uint16_t wizard, uint16_t token, bool rearm) {
  RUV_ASSERT(rival < world.rivals.size());
  RivalVn1& r = world.rivals[rival];
  Entity* t = find_thing(world.g, token);
  const int16_t word = t != nullptr ? rival_running_word(world, token) : int16_t{0};
  // True means the speed token is running or has been accepted for running. A missing thing, a
  // call without rearm or too little mana gives false, and the caller then sets plain speed.
  if (word > 0) return true;
  if (!rearm || t == nullptr) return false;
  if (r.mana < t->f136) return false;
  if (Entity* wz = find_thing(world.g, wizard)) wz->flags &= ~0x100u;
  // Only a word of exactly 0 is restarted, from f50. A negative word is left as it is and still
  // gives true. The mana is compared with the price but not taken here.
  if (word == 0) {
    if (t->class64 == kClassVn1Spell)
      t->f26 = t->f50;
    else
      t->raw48 = static_cast<uint16_t>(t->f50);
    r.recast[2] = 32;
  }
  return true;
}

bool rival_approach(World& world, size_t rival, uint16_t wizard, uint16_t x, uint16_t y, bool with_height, int16_t z,
                    int32_t near, int32_t far) {
  World& w = world;
  RUV_ASSERT(rival < w.rivals.size());
  RivalVn1& r = w.rivals[rival];
  // A steer of 0 on return means that this call left the speed alone because the speed spell is
  // running or was just cast. The paths that write r.speed set it to 1.
  r.steer = 0;
  Entity& wz = thing(w.g, wizard);
  const auto dx = static_cast<int16_t>(static_cast<uint16_t>(x - wz.x));
  const auto dy = static_cast<int16_t>(static_cast<uint16_t>(y - wz.y));
  const auto dz = static_cast<int16_t>(static_cast<uint16_t>(z - wz.z));
  uint32_t d2 = static_cast<uint32_t>(dx * dx) + static_cast<uint32_t>(dy * dy);
  if (with_height) d2 += static_cast<uint32_t>(dz * dz);
  wz.f34 = atan2_2048(dx, dy);
  const int64_t distance = isqrt(d2);
  // Arrival includes a distance equal to near, and it is the only case that returns true. The
  // heading is already stored by then, so the wizard faces the point even as it stops.
  if (d2 == 0 || distance <= near) {
    r.speed = 0;
    r.steer = 1;
    return true;
  }
  const uint16_t a = r.tokens[2];
  bool check_running = true;
  // This branch handles a speed slot that holds no live token of this wizard. The slot may still
  // be re-armed when the point is beyond far; failing that, the wizard moves at its f128 speed.
  // With no usable slot, the check for a running spell is skipped and the cast test below decides.
  if (fix_on(Fix::VN1_RIVAL_BLIND_SPEED) && !live_accelerate(w, r, a)) {
    if (a == 0 || a >= w.g.ent.size()) {
      check_running = false;
    } else {
      if (rival_rearm_token(w, rival, wizard, a, distance > far)) return false;
      r.speed = thing(w.g, wizard).f128;
      r.steer = 1;
      return false;
    }
  }
  if (check_running && live_accelerate(w, r, a) && w.g.ent[a].f26 > 0) return false;
  // The speed spell is cast only beyond far, so a short approach does not spend it. Between near
  // and far the wizard moves at its f128 speed.
  if (distance > far && rival_may_cast(w, rival, 2)) {
    rival_cast_spell(w, rival, wizard, 2);
    return false;
  }
  r.speed = thing(w.g, wizard).f128;
  r.steer = 1;
  return false;
}

}  // namespace ruv::sim
