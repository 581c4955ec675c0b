#include "sim/engine/world_snapshot_checks.hpp"

#include <vector>

#include "sim/engine/pool.hpp"
#include "sim/vn1/magic_mine.hpp"
#include "sim/vn1/mobs.hpp"
#include "sim/vn2/mobs.hpp"

namespace ruv::sim {
namespace {

using Fault = std::optional<const char*>;

// The free stack: free slots, each listed once, and every free slot listed (but a seat's vaskel
// made before the World's first tick, which is still class 0).
Fault free_stack_fault(const EngineGlobals& g) {
  std::vector<uint8_t> listed(g.ent.size(), 0);
  for (const uint16_t slot : g.free) {
    if (slot == 0 || slot >= g.ent.size() || g.ent[slot].class64 != 0 || listed[slot]++ != 0) return "free";
  }
  for (size_t slot = 1; slot < g.ent.size(); ++slot) {
    if (g.ent[slot].class64 == 0 && listed[slot] == 0 && !is_pinned_vaskel_slot(g, static_cast<uint16_t>(slot)))
      return "free";
  }
  return std::nullopt;
}

// A seat's vaskel is never hidden by play (a wizard that dies keeps its vaskel): the reap would free
// the slot while the seat goes on steering it, into whatever the slot is made next.
Fault seat_vaskel_fault(const EngineGlobals& g) {
  for (size_t seat = 0; seat < g.vn1_pinned.size() && seat < g.vn2_pinned.size(); ++seat) {
    const uint16_t v = pinned_vaskel_slot(g, seat);
    if (v != 0 && v < g.ent.size() && g.ent[v].class64 != 0 && entity_hidden(g.ent[v])) return "ent.flags";
  }
  return std::nullopt;
}

// The seats' spellbooks name their tokens by pool slot (0 = not owned), and a cast from the book
// takes its token without a look (a rival's book is read with one).
Fault seat_book_fault(const World& w) {
  const size_t pool = w.g.ent.size();
  for (const SpellBook& book : w.vn2_book.books)
    for (const uint16_t token : book.tokens)
      if (token >= pool) return "vn2_book.tokens";
  return std::nullopt;
}

// The first game's rival wizards steer by their row of the creature table, or by the zero row just
// past it: its turn steps and altitude band must not be inverted.
bool vn1_steering_row(uint8_t row) {
  if (row == kVn1ParamsRows) return true;
  if (row > kVn1ParamsRows) return false;
  const CreatureParamsVn1& p = vn1_creature_params(row);
  return p.w4 <= p.turn_rate && p.floor <= p.clearance;
}

bool vn2_steering_row(uint8_t row) {
  if (row >= kVn2MobTypeRows) return false;
  const MobTypeRow& r = vn2_mob_type_row(row);
  return r[kMobMinTurnRate] <= r[kMobTurnRate] && r[kMobClearance] <= r[kMobHeightCeiling];
}

bool is_wizard_body(const Entity& e) { return e.class64 == kClassWizard && e.model65 <= 1; }

// A rival's wizard entity, when the tick steps it as that rival's.
template <class Rival>
const Entity* stepped_wizard(const World& w, const Rival& r) {
  const Entity* e = r.wizard == 0 ? nullptr : find_thing(w.g, r.wizard);
  return e != nullptr && is_wizard_body(*e) ? e : nullptr;
}

Fault rival_fault(const World& w) {
  const bool vn2 = is_vn2(w.game);
  for (const RivalVn1& r : w.rivals) {
    if (r.wizard_number >= 8) return "rivals.wizard_number";
    if (vn2) continue;
    if (const Entity* e = stepped_wizard(w, r)) {
      if (!vn1_steering_row(e->type_row)) return "ent.type_row";
      if (static_cast<int32_t>(e->max_life) < -1) return "ent.max_life";
    }
  }
  for (const RivalVn2& r : w.vn2_rivals) {
    if (r.wizard_number >= 8) return "vn2_rivals.wizard_number";
    if (!vn2) continue;
    if (const Entity* e = stepped_wizard(w, r)) {
      if (!vn2_steering_row(e->type_row)) return "ent.type_row";
      if (static_cast<int32_t>(e->max_life) < -1) return "ent.max_life";
    }
  }
  return std::nullopt;
}

Fault vn1_entity_fault(const World& w, const Entity& e) {
  const size_t pool = w.g.ent.size();
  switch (e.class64) {
    case kClassCreature:
      if (e.type_row >= kVn1ParamsRows) return "ent.type_row";
      if (e.f52 >= pool) return "ent.f52";  // the leader, or the segment ahead
      if (e.f54 >= pool) return "ent.f54";  // the segment behind
      return std::nullopt;
    default: return std::nullopt;
  }
}

// Every second-game entity carries a row of the type table (a new slot takes row 59), and not only
// creatures and balloons steer by it: shots home and castle balls turn by their row's rates, and the
// kin search and the multi-part heads read the row of another entity, whatever its class.
Fault vn2_entity_fault(const World&, const Entity& e) {
  if (e.type_row >= kVn2MobTypeRows) return "ent.type_row";
  return std::nullopt;
}

Fault entity_fault(const World& w) {
  const bool vn2 = is_vn2(w.game);
  for (size_t slot = 1; slot < w.g.ent.size(); ++slot) {
    const Entity& e = w.g.ent[slot];
    if (e.class64 == 0) continue;
    // Both games step a magic mine with the same rules.
    if (e.class64 == kClassEffect && e.f70 == kEffectMagicMine && !magic_mine_bob_in_range(e)) return "ent.f69";
    if (const Fault f = vn2 ? vn2_entity_fault(w, e) : vn1_entity_fault(w, e)) return f;
  }
  return std::nullopt;
}

}  // namespace

std::optional<const char*> find_unplayable_member(const World& world) {
  const EngineGlobals& g = world.g;
  if (const std::optional<CellLinkFault> fault = find_cell_link_fault(g, true)) return fault->member;
  for (const auto check : {free_stack_fault(g), seat_vaskel_fault(g), seat_book_fault(world), entity_fault(world),
                           rival_fault(world)})
    if (check) return check;
  return std::nullopt;
}

}  // namespace ruv::sim
