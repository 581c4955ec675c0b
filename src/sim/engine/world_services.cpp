/*
 * Helpers that change entities and terrain while keeping the references between them valid: they
 * release slots, rebuild the free lists, repaint building sites and hand links over to a new
 * owner. Where something changes that others must notice, they raise item_changed or
 * terrain_changed.
 */
#include "sim/engine/world_services.hpp"

#include <algorithm>
#include <vector>

#include "sim/engine/fixes.hpp"
#include "sim/engine/mirror.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/population.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/sim_vars.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/vn2/build_sites.hpp"
#include "sim/vn2/mobs.hpp"

namespace ruv::sim {

// Tells whether a seat still holds this slot as a spell. Callers then keep the entity, since
// freeing it would leave the seat pointing at a slot that something else could take.
bool is_owned_spell_token(const World& world, uint16_t slot) {
  if (seat_count(world) == 0 || world.rule_options[7] != 1 || world.strict_retail != 0) return false;
  const Entity* t = find_thing(world.g, slot);
  if (t == nullptr) return false;
  if (is_vn2(world.game)) {
    const uint8_t m = t->model65;
    // The state must be three times the model, so a token of model 5 counts only in state 15.
    if (t->class64 != kClassVn2Token || m > 25 || t->f70 != static_cast<uint8_t>(3 * m)) return false;
    return std::any_of(world.vn2_book.books.begin(), world.vn2_book.books.end(),
                       [&](const SpellBook& book) { return book.tokens[m] == slot; });
  }
  if (t->class64 != kClassVn1Spell || t->model65 > 23 || t->f70 <= 199) return false;
  for (size_t seat = 0; seat < world.g.human_tag.size(); ++seat) {
    // Having the owner's tag is not enough: the slot must also be in that seat's ring. If it
    // isn't, the search goes on to the next seat.
    if (world.g.human_tag[seat] != t->f144) continue;
    RUV_ASSERT(seat < world.vn1_acq.size());
    const auto& ring = world.vn1_acq[seat];
    if (std::find(ring.begin(), ring.end(), int32_t{slot}) != ring.end()) return true;
  }
  return false;
}

void release_thing(World& world, uint16_t slot) {
  if (is_owned_spell_token(world, slot)) {
    thing(world.g, slot).flags &= ~kEntHidden;
    return;
  }
  const Entity& e = thing(world.g, slot);
  if (changes_level_items(world.game, e.class64, e.model65)) world.item_changed = 1;
  free_thing_slot(world, slot);
}

void rebuild_after_load(World& world) {
  if (!fix_on(Fix::VN2_LOAD_FREE_REBUILD)) return;
  // The seat vaskels are passed along as slots to keep when the free lists are rebuilt.
  const std::vector<uint16_t> keep = collect_vn2_seat_vaskels(world, 0, static_cast<uint8_t>(seat_count(world)));
  rebuild_free_lists(world, keep);
  world.g.vn2_recycle.clear();
}

void apply_building_patch(World& world, uint16_t site, std::span<const BuildPatchInput> rows) {
  if (nearest_effect_kind42(world, site)) return;
  std::vector<BuildPatchRow> expanded;
  expanded.reserve(rows.size());
  for (const BuildPatchInput& row : rows) {
    RUV_ASSERT(row.seat < world.vn2_seat_vaskels.size());
    // Adds what the painter needs about the seat: its vaskel slot and that vaskel's f30.
    expanded.push_back({row.seat, row.x, row.y, row.z, world.vn2_seat_vaskels[row.seat], row.flag,
                        static_cast<uint16_t>(seat_vaskel_f30(world, row.seat))});
  }
  const uint8_t a = world.strict_retail == 0 ? world.rule_options[10] : 0;
  uint8_t b = world.rule_options[20];
  // In strict mode a nonzero option is replaced by 1 or 0, as force_building_patches decides; a
  // zero stays zero.
  if (b != 0 && world.strict_retail != 0) b = force_building_patches() ? 1 : 0;
  if (repaint_build_site(world, site, expanded, a, b)) {
    world.terrain_changed = 1;
    world.item_changed = 1;
  }
}

void ground_thing_and_fix_links(World& world, uint16_t slot) {
  Entity& t = thing(world.g, slot);
  t.z = static_cast<int16_t>(terrain_height_at(world.g.t.height, t.x, t.y));
  // With no sender only the height is updated, and the entity stays visible.
  const uint16_t h = t.mail1.src;
  if (h == 0) return;
  t.mail1.amt = 0;
  t.mail1.src = 0;
  const auto& tags = world.g.human_tag;
  const bool seat_tag = std::find(tags.begin(), tags.end(), h) != tags.end();
  const Entity* sender = find_thing(world.g, h);
  // Links move only if the sender is a seat or a wizard and this entity has no owner itself. If
  // slot 40 was hit by 7, entities with f144 at 40 now get 7.
  if ((seat_tag || (sender != nullptr && sender->class64 == kClassWizard)) && t.f144 == 0 && world.g.ent.size() > 1) {
    for (size_t i = 1; i < world.g.ent.size(); ++i) {
      Entity& e = world.g.ent[i];
      if (e.f144 == slot && e.class64 != 0) e.f144 = h;
    }
  }
  // Reached for any nonzero sender, even when no link was moved.
  thing(world.g, slot).flags |= kEntHidden;
}

}  // namespace ruv::sim
