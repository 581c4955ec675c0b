/*
 * Turns one row of a level's table into an entity in the world's pool. populate_level works out
 * the row's map point, population_row finds the kTable entry for the game, class and model, and
 * that entry's constructor adapter spawns the thing. The new slot is then tied back to the row
 * through w146 and the objectives, and run_post_step applies the row's remaining fields, which
 * needs the entity to exist already. A row without a table entry goes to count_misfit instead.
 * world.item_changed is the shared signal that a change touched the level's items.
 */
#include "sim/engine/population.hpp"

#include <algorithm>
#include <array>

#include "sim/engine/castle_sites.hpp"
#include "sim/engine/cheats.hpp"
#include "sim/engine/effects.hpp"
#include "sim/engine/fixes.hpp"
#include "sim/engine/level_things.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/switches.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/vn1/mobs.hpp"
#include "sim/vn1/spells.hpp"
#include "sim/vn2/cave.hpp"
#include "sim/vn2/effects.hpp"
#include "sim/vn2/houses.hpp"
#include "sim/vn2/flood.hpp"
#include "sim/vn2/volcano.hpp"
#include "sim/vn2/pyramid.hpp"
#include "sim/vn2/risers.hpp"
#include "sim/vn2/scenery.hpp"
#include "sim/vn2/orb.hpp"
#include "sim/vn2/proj.hpp"
#include "sim/vn2/whirlwind.hpp"
#include "sim/vn2/mobs.hpp"
#include "sim/vn2/multipart.hpp"
#include "sim/vn2/stagevars.hpp"

namespace ruv::sim {

namespace {

// Upper end of an inclusive model range in kTable. Models are 16 bits wide, so a range ending here
// takes in every model from its first one up.
constexpr uint16_t kAnyModel = 0xFFFF;

// Second-game creatures; the multi-part model 22 takes the row's (parent, child) as its body length
// word.
std::optional<uint16_t> vn2_mob_ctor(World& world, const LevelSpawn& at) {
  // The kTable ranges that lead here end at model 28, so the cut to a byte loses nothing.
  const auto model = static_cast<uint8_t>(at.row.model);
  // Parent fills the low 16 bits and child the high 16: parent 3 with child 1 gives 0x00010003, or
  // 65539.
  if (model == 22)
    return spawn_vn2_mob_m22(world, at.x, at.y, at.z, uint32_t{at.row.parent} | uint32_t{at.row.child} << 16);
  if (model == 27) return spawn_vn2_mob_m27(world, at.x, at.y, at.z);
  // A model sent here by kTable without a constructor of its own aborts, so widening a creature
  // range in the table needs a matching constructor first. Models 22 and 27 have left by this
  // point and are not tested.
  RUV_ASSERT(vn2_mob_has_constructor(model));
  return spawn_vn2_mob(world, model, at.x, at.y, at.z);
}

// These adapters give the spawn functions the one signature that a table row's constructor pointer
// needs. An adapter whose row covers a single model leaves the model out of the call; those
// serving a range, such as 4 to 5 or 7 to 8, pass it on as a byte.
std::optional<uint16_t> vn2_scenery_sub0_ctor(World& w, const LevelSpawn& at) { return spawn_vn2_scenery_sub0(w, at.x, at.y, at.z); }
std::optional<uint16_t> vn2_scenery_sub1_ctor(World& w, const LevelSpawn& at) { return spawn_vn2_scenery_sub1(w, at.x, at.y, at.z); }
std::optional<uint16_t> vn2_scenery_sub2_ctor(World& w, const LevelSpawn& at) { return spawn_vn2_scenery_sub2(w, at.x, at.y, at.z); }
std::optional<uint16_t> vn2_scenery_sub3_ctor(World& w, const LevelSpawn& at) { return spawn_vn2_scenery_sub3(w, at.x, at.y, at.z); }
std::optional<uint16_t> vn2_scenery_sub4_ctor(World& w, const LevelSpawn& at) {
  return spawn_vn2_scenery_sub4(w, static_cast<uint8_t>(at.row.model), at.x, at.y, at.z);
}
std::optional<uint16_t> vn2_scenery_sub6_ctor(World& w, const LevelSpawn& at) { return spawn_vn2_scenery_sub6(w, at.x, at.y, at.z); }
std::optional<uint16_t> vn2_scenery_surface_ctor(World& w, const LevelSpawn& at) {
  return spawn_vn2_scenery_surface(w, static_cast<uint8_t>(at.row.model), at.x, at.y, at.z);
}
std::optional<uint16_t> vn2_arrow_ctor(World& w, const LevelSpawn& at) { return spawn_vn2_arrow(w, at.x, at.y, at.z); }
std::optional<uint16_t> granted_spell_token_ctor(World& w, const LevelSpawn& at) {
  return spawn_granted_spell_token(w, static_cast<uint8_t>(at.row.model), at.x, at.y, at.z);
}
std::optional<uint16_t> vn2_effect_kind0_ctor(World& w, const LevelSpawn& at) { return spawn_vn2_effect_kind0(w, at.x, at.y, at.z); }
std::optional<uint16_t> vn2_effect_kind1_ctor(World& w, const LevelSpawn& at) { return spawn_vn2_effect_kind1(w, at.x, at.y, at.z); }

std::optional<uint16_t> vn1_scenery_ctor(World& world, const LevelSpawn& at) {
  return spawn_vn1_scenery(world, at.row.model, at.x, at.y, at.z);
}
std::optional<uint16_t> vn1_wizard_thing_ctor(World& world, const LevelSpawn& at) {
  return spawn_vn1_wizard_thing(world, at.row.model, at.x, at.y, at.z);
}
// A start-marker row made as a thing (the marker switch set): the class-3 entity of the marker's model,
// placed at the row's point. The wizard constructor's fields are those of models 0 to 3; a marker
// model has none of its own.
std::optional<uint16_t> vn1_start_marker_thing_ctor(World& world, const LevelSpawn& at) {
  const std::optional<uint16_t> slot = alloc_thing_slot(world);
  // With the pool exhausted nothing has been written yet, so the caller can simply drop the row.
  if (!slot) return std::nullopt;
  Entity& e = thing(world.g, *slot);
  e.class64 = kClassWizard;
  e.model65 = static_cast<uint8_t>(at.row.model);
  // A freshly allocated record is unlinked, which place_thing requires: it leaves a linked entity
  // alone. The entity goes to the head of its cell list, so the order in which rows are populated
  // shows in later searches of that cell.
  place_thing(world, *slot, at.x, at.y, at.z);
  return slot;
}
std::optional<uint16_t> vn1_creature_ctor(World& world, const LevelSpawn& at) {
  return spawn_vn1_creature(world, at.row.model, at.x, at.y, at.z);
}

std::optional<uint16_t> effect_of_kind_ctor(World& world, const LevelSpawn& at) {
  // The height is handed over as its 16-bit pattern, so a z of -1 arrives as 65535.
  return spawn_effect_of_kind(world, at.row.model, at.x, at.y, static_cast<uint16_t>(at.z));
}

std::optional<uint16_t> class11_ctor(World& world, const LevelSpawn& at) {
  const std::optional<uint16_t> slot = spawn_class11_thing(world, static_cast<uint8_t>(at.row.model), at.x, at.y, at.z);
  // The countdown starts only when the switch was really made, so a full pool leaves it alone. The
  // game test matters because the first game's class-11 range also contains model 31.
  if (slot && is_vn2(world.game) && at.row.model == 31 && fix_on(Fix::VN2_SECRET_NARRATION))
    world.level_end_countdown = 1;
  return slot;
}

std::optional<uint16_t> vn1_token_ctor(World& world, const LevelSpawn& at) {
  // With the fix off, a first-game token is built as a plain level thing, and the sprite sizes
  // come from the spell branch of spawn_generic_level_thing.
  if (!fix_on(Fix::VN1_JAR_CTOR)) return spawn_generic_level_thing(world, at);
  const auto spell = static_cast<uint8_t>(at.row.model);
  // Under strict_retail the starting state is three times the spell number, otherwise 0. The table
  // sends models 0 to 23 here, so the largest value is 69 and fits the byte. run_post_step adjusts
  // the state afterwards from the row's swi_id.
  const auto state = static_cast<uint8_t>(world.strict_retail != 0 ? 3 * spell : 0);
  return spawn_vn1_spell_token(world, spell, state, at.x, at.y, at.z);
}

std::optional<uint16_t> class14_ctor(World& world, const LevelSpawn& at) {
  // dis_id takes the low half and swi_sz the high half: dis_id 5 with swi_sz 2 gives 0x00020005.
  const uint32_t word = uint32_t{at.row.dis_id} | uint32_t{at.row.swi_sz} << 16;
  return spawn_class14_thing(world, static_cast<uint8_t>(at.row.model), word, at.x, at.y, at.z);
}

std::optional<uint16_t> volcano_ctor(World& world, const LevelSpawn& at) {
  // Cleared before the spawn, so the flag is 0 even when no slot is left for the volcano.
  world.volcano_flag = 0;
  return spawn_volcano(world, at.x, at.y, at.z);
}

std::optional<uint16_t> pyramid_ctor(World& w, const LevelSpawn& at) { return spawn_pyramid(w, at.x, at.y, at.z); }

std::optional<uint16_t> riser_trigger_ctor(World& w, const LevelSpawn& at) {
  return spawn_riser_trigger(w, static_cast<uint8_t>(at.row.model), at.x, at.y, at.z);
}

std::optional<uint16_t> flood_quake_ctor(World& world, const LevelSpawn& at) {
  return spawn_flood_quake(world, at.x, at.y, at.z);
}

// The house's building row is the low byte of the row's (parent, child) word.
std::optional<uint16_t> kind45_ctor(World& world, const LevelSpawn& at) {
  // Only the low byte of parent is used, so 0x0102 selects 2. The row's child is not lost:
  // run_post_step stores it in f66 once the entity exists.
  return spawn_vn2_effect_kind45(world, at.x, at.y, static_cast<uint8_t>(at.row.parent));
}

// Second-game effects.
std::optional<uint16_t> splash_ctor(World& w, const LevelSpawn& at) { return spawn_splash(w, at.x, at.y, at.z); }
std::optional<uint16_t> effect_sub6_ctor(World& w, const LevelSpawn& at) { return spawn_effect_sub6(w, at.x, at.y, at.z); }
std::optional<uint16_t> flame_ctor(World& w, const LevelSpawn& at) { return spawn_flame(w, at.x, at.y, at.z); }
std::optional<uint16_t> random_life_ctor(World& w, const LevelSpawn& at) {
  return spawn_level_effect_random_life(w, static_cast<uint8_t>(at.row.model), at.x, at.y, at.z);
}
std::optional<uint16_t> fire_spreader_ctor(World& w, const LevelSpawn& at) { return spawn_fire_spreader(w, at.x, at.y, at.z); }
std::optional<uint16_t> meteor_ctor(World& w, const LevelSpawn& at) { return spawn_meteor(w, at.x, at.y, at.z); }
std::optional<uint16_t> blast_ctor(World& w, const LevelSpawn& at) { return spawn_blast(w, at.x, at.y, at.z); }
std::optional<uint16_t> area_burst_ctor(World& w, const LevelSpawn& at) { return spawn_area_burst(w, at.x, at.y, at.z); }
// Level rows 28, 29 and 31 make states 30, 31 and 33; row 50 state 54.
std::optional<uint16_t> level_effect_ctor(World& w, const LevelSpawn& at) {
  const auto model = static_cast<uint8_t>(at.row.model);
  const auto state = static_cast<uint8_t>(model == 50 ? 54 : model + 2);
  return spawn_level_effect(w, model, state, at.x, at.y, at.z);
}
std::optional<uint16_t> portal_ctor(World& w, const LevelSpawn& at) { return spawn_portal(w, at.x, at.y, at.z); }
std::optional<uint16_t> mana_ball_ctor(World& w, const LevelSpawn& at) {
  return spawn_vn2_mana_ball(w, static_cast<uint8_t>(at.row.model), at.x, at.y, at.z);
}
std::optional<uint16_t> effect_sub51_ctor(World& w, const LevelSpawn& at) { return spawn_effect_sub51(w, at.x, at.y, at.z); }
std::optional<uint16_t> effect_sub52_ctor(World& w, const LevelSpawn& at) { return spawn_effect_sub52(w, at.x, at.y, at.z); }
std::optional<uint16_t> aura_ctor(World& w, const LevelSpawn& at) { return spawn_aura(w, at.x, at.y, at.z); }
std::optional<uint16_t> effect_state64_ctor(World& w, const LevelSpawn& at) {
  return spawn_effect_state64(w, static_cast<uint8_t>(at.row.model), at.x, at.y, at.z);
}
std::optional<uint16_t> orb_ctor(World& w, const LevelSpawn& at) { return spawn_orb_with_satellites(w, at.x, at.y, at.z); }
std::optional<uint16_t> whirlwind_ctor(World& w, const LevelSpawn& at) { return spawn_whirlwind(w, at.x, at.y, at.z); }
std::optional<uint16_t> effect_sub71_ctor(World& w, const LevelSpawn& at) { return spawn_effect_sub71(w, at.x, at.y, at.z); }

std::optional<uint16_t> cave_marker_ctor(World& w, const LevelSpawn& at) { return spawn_cave_marker(w, at.x, at.y, at.z); }
std::optional<uint16_t> cave_tunnel_ctor(World& w, const LevelSpawn& at) { return spawn_cave_tunnel(w, at.x, at.y, at.z); }
std::optional<uint16_t> cave_pit_ctor(World& w, const LevelSpawn& at) { return spawn_cave_pit(w, at.x, at.y, at.z); }
// The dome and the two hollows are spawned at height 0, not at the terrain height in at.z. Their
// shape data follows in run_post_step, under models 83 to 85.
std::optional<uint16_t> cave_dome_ctor(World& w, const LevelSpawn& at) { return spawn_cave_dome(w, at.x, at.y, 0); }
std::optional<uint16_t> cave_hollow_a_ctor(World& w, const LevelSpawn& at) { return spawn_cave_hollow_a(w, at.x, at.y, 0); }
std::optional<uint16_t> cave_hollow_b_ctor(World& w, const LevelSpawn& at) { return spawn_cave_hollow_b(w, at.x, at.y, 0); }
std::optional<uint16_t> cave_drip_ctor(World& w, const LevelSpawn& at) { return spawn_cave_drip(w, at.x, at.y); }

using G = PopulationGames;
using A = PopulationAction;

// Model ranges are inclusive at both ends, and within one game and class they do not overlap, so
// the order of the rows does not affect a lookup. Keep it that way when adding one, since
// population_row returns the first match. A gap is meaningful: second-game creature model 5 has no
// row and is counted as a misfit, whereas an A::nothing row is a known model that makes nothing
// and is not counted. Only A::nothing rows may have a null constructor; a start marker still needs
// one for when its fix is off.
constexpr PopulationRow kTable[] = {
    // First game (vn1, vn1uf).
    {G::first, 2, 0, 5, A::construct, vn1_scenery_ctor, "spawn_vn1_scenery"},
    {G::first, 3, 0, 3, A::construct, vn1_wizard_thing_ctor, "spawn_vn1_wizard_thing"},
    {G::first, 3, 4, 11, A::start_marker, vn1_start_marker_thing_ctor, "spawn_vn1_wizard_thing (a start marker)"},
    {G::first, 5, 0, 16, A::construct, vn1_creature_ctor, "spawn_vn1_creature"},
    {G::first, 7, 0, kAnyModel, A::construct, spawn_generic_level_thing, "generic"},
    {G::first, 9, 0, kAnyModel, A::construct, spawn_generic_level_thing, "generic"},
    {G::first, 10, 0, 61, A::construct, effect_of_kind_ctor, "spawn_effect_of_kind"},
    {G::first, 11, 0, 31, A::construct, class11_ctor, "spawn_class11_thing"},
    {G::first, 12, 0, 23, A::construct, vn1_token_ctor, "spawn_vn1_spell_token"},
    {G::first, 12, 24, kAnyModel, A::construct, spawn_generic_level_thing, "generic"},
    // Second game (vn2).
    {G::second, 2, 0, 0, A::construct, vn2_scenery_sub0_ctor, "spawn_vn2_scenery_sub0"},
    {G::second, 2, 1, 1, A::construct, vn2_scenery_sub1_ctor, "spawn_vn2_scenery_sub1"},
    {G::second, 2, 2, 2, A::construct, vn2_scenery_sub2_ctor, "spawn_vn2_scenery_sub2"},
    {G::second, 2, 3, 3, A::construct, vn2_scenery_sub3_ctor, "spawn_vn2_scenery_sub3"},
    {G::second, 2, 4, 5, A::construct, vn2_scenery_sub4_ctor, "spawn_vn2_scenery_sub4"},
    {G::second, 2, 6, 6, A::construct, vn2_scenery_sub6_ctor, "spawn_vn2_scenery_sub6"},
    {G::second, 2, 7, 8, A::construct, vn2_scenery_surface_ctor, "spawn_vn2_scenery_surface"},
    {G::second, 3, 4, 11, A::nothing, nullptr, "start marker"},
    {G::second, 5, 0, 4, A::construct, vn2_mob_ctor, "spawn_vn2_mob_m0..m4"},
    {G::second, 5, 9, 9, A::construct, vn2_mob_ctor, "spawn_vn2_mob_m9"},
    {G::second, 5, 10, 10, A::construct, pyramid_ctor, "spawn_pyramid"},
    {G::second, 5, 12, 28, A::construct, vn2_mob_ctor, "spawn_vn2_mob_m12..m28"},
    {G::second, 9, 13, 13, A::construct, vn2_arrow_ctor, "spawn_vn2_arrow"},
    {G::second, 10, 0, 0, A::construct, vn2_effect_kind0_ctor, "spawn_vn2_effect_kind0"},
    {G::second, 10, 1, 1, A::construct, vn2_effect_kind1_ctor, "spawn_vn2_effect_kind1"},
    {G::second, 10, 5, 5, A::construct, splash_ctor, "spawn_splash"},
    {G::second, 10, 6, 6, A::construct, effect_sub6_ctor, "spawn_effect_sub6"},
    {G::second, 10, 8, 8, A::nothing, nullptr, "nothing"},
    {G::second, 10, 9, 9, A::construct, volcano_ctor, "spawn_volcano"},
    {G::second, 10, 11, 11, A::construct, flame_ctor, "spawn_flame"},
    {G::second, 10, 13, 14, A::construct, random_life_ctor, "spawn_level_effect_random_life"},
    {G::second, 10, 15, 15, A::construct, fire_spreader_ctor, "spawn_fire_spreader"},
    {G::second, 10, 17, 17, A::construct, meteor_ctor, "spawn_meteor"},
    {G::second, 10, 22, 22, A::construct, whirlwind_ctor, "spawn_whirlwind"},
    {G::second, 10, 23, 23, A::construct, blast_ctor, "spawn_blast"},
    {G::second, 10, 25, 25, A::construct, area_burst_ctor, "spawn_area_burst"},
    {G::second, 10, 28, 29, A::construct, level_effect_ctor, "spawn_level_effect (30, 31)"},
    {G::second, 10, 31, 31, A::construct, level_effect_ctor, "spawn_level_effect (33)"},
    {G::second, 10, 34, 34, A::construct, portal_ctor, "spawn_portal"},
    {G::second, 10, 39, 39, A::construct, mana_ball_ctor, "spawn_vn2_mana_ball"},
    {G::second, 10, 45, 45, A::construct, kind45_ctor, "spawn_vn2_effect_kind45"},
    {G::second, 10, 50, 50, A::construct, level_effect_ctor, "spawn_level_effect (54)"},
    {G::second, 10, 51, 51, A::construct, effect_sub51_ctor, "spawn_effect_sub51"},
    {G::second, 10, 52, 52, A::construct, effect_sub52_ctor, "spawn_effect_sub52"},
    {G::second, 10, 54, 54, A::construct, aura_ctor, "spawn_aura"},
    {G::second, 10, 57, 58, A::construct, mana_ball_ctor, "spawn_vn2_mana_ball"},
    {G::second, 10, 59, 60, A::construct, effect_state64_ctor, "spawn_effect_state64"},
    {G::second, 10, 63, 64, A::construct, riser_trigger_ctor, "spawn_riser_trigger"},
    {G::second, 10, 67, 67, A::construct, flood_quake_ctor, "spawn_flood_quake"},
    {G::second, 10, 71, 71, A::construct, effect_sub71_ctor, "spawn_effect_sub71"},
    {G::second, 10, 76, 76, A::construct, orb_ctor, "spawn_orb_with_satellites"},
    {G::second, 10, 80, 80, A::construct, cave_marker_ctor, "spawn_cave_marker"},
    {G::second, 10, 81, 81, A::construct, cave_tunnel_ctor, "spawn_cave_tunnel"},
    {G::second, 10, 82, 82, A::construct, cave_pit_ctor, "spawn_cave_pit"},
    {G::second, 10, 83, 83, A::construct, cave_dome_ctor, "spawn_cave_dome"},
    {G::second, 10, 84, 84, A::construct, cave_hollow_a_ctor, "spawn_cave_hollow_a"},
    {G::second, 10, 85, 85, A::construct, cave_hollow_b_ctor, "spawn_cave_hollow_b"},
    {G::second, 10, 86, 86, A::construct, cave_drip_ctor, "spawn_cave_drip"},
    {G::second, 10, 87, 87, A::construct, random_life_ctor, "spawn_level_effect_random_life"},
    {G::second, 11, 0, 4, A::construct, class11_ctor, "spawn_class11_thing"},
    {G::second, 11, 12, 44, A::construct, class11_ctor, "spawn_class11_thing"},
    {G::second, 14, 0, 5, A::construct, class14_ctor, "spawn_class14_thing"},
    {G::second, 15, 0, 25, A::construct, granted_spell_token_ctor, "spawn_granted_spell_token"},
};

bool one_of(uint16_t v, std::initializer_list<uint16_t> set) { return std::find(set.begin(), set.end(), v) != set.end(); }

void count_misfit(World& world, const LevelSpawn& at) {
  count_misfit_pair(world, at.row.class_, at.row.model);
  if (world.placeholder_flag != 1) return;
  // Works on a copy, so the caller's row keeps its own class and model. The copy keeps the point
  // and becomes scenery of model 4, made by the first-game constructor in either game.
  LevelSpawn placeholder = at;
  placeholder.row.class_ = kClassScenery;
  placeholder.row.model = 4;
  if (const std::optional<uint16_t> slot = vn1_scenery_ctor(world, placeholder)) {
    // The placeholder carries the index of the row it replaces. It gets no objective target and no
    // post-step, because populate_level returns right after this call.
    thing(world.g, *slot).w146 = at.row_index;
    world.item_changed = 1;
  }
}

// The row's class post-step; false when the tail ends there (a second-game-only row in a
// first-game world).
bool run_post_step(World& world, uint16_t slot, uint16_t index, const LevelTableRow& row) {
  const bool vn2 = is_vn2(world.game);
  Entity& e = thing(world.g, slot);
  switch (row.class_) {
    case kClassCreature:
      // A world without stage-variable rows has nothing to bind, so the call is skipped.
      if (!world.vn2_stagevars.rows.empty()) bind_thing_stage_var(world, slot, index);
      world.item_changed = 1;
      return true;
    case kClassScenery:
    case kClassWizard: world.item_changed = 1; return true;
    case kClassSwitch:
      world.item_changed = 1;
      // The second game's model 32 keeps the row's switch id and parent itself and starts at full
      // life; other switches are set up from swi_sz and swi_id by arm_level_switch.
      if (vn2 && row.model == 32) {
        e.id24 = row.swi_id;
        e.f71 = static_cast<uint8_t>(row.parent);
        e.act_life = static_cast<int32_t>(e.max_life);
        e.flags |= kEntLevelBuilt;
      } else {
        arm_level_switch(world, slot, row.swi_sz, row.swi_id);
      }
      return true;
    case kClassVn1Spell:
      adjust_level_token_state(world, slot, row.swi_id);
      world.item_changed = 1;
      return true;
    case kClassVn2Cave:
      if (!vn2) return false;
      // The same columns land in different fields by model: model 1 takes parent and child, model
      // 2 takes parent and par3, and the remaining models use none of them here.
      if (row.model == 1) {
        e.f71 = static_cast<uint8_t>(row.parent);
        e.f26 = static_cast<int16_t>(row.child);
      } else if (row.model == 2) {
        e.f44 = row.parent;
        e.f146 = row.par3;
      }
      return true;
    case kClassVn2Token:
      if (!vn2) return false;
      // A swi_id of 0 to 2 is added to the f70 the constructor left, so 1 becomes 3 for a swi_id
      // of 2. Any larger id replaces the value with 253.
      e.f70 = row.swi_id < 3 ? static_cast<uint8_t>(e.f70 + row.swi_id) : uint8_t{253};
      return true;
    // Effects need a second choice, by model, in the switch below.
    case kClassEffect: break;
    default: return true;
  }
  switch (row.model) {
    case 4:
      e.id24 = row.swi_id;
      // Converts map cells to position units, 256 to a cell, and gives the three extents the same
      // size: swi_sz 3 becomes 768.
      e.f80 = e.f82 = e.f84 = static_cast<uint16_t>(row.swi_sz * 256u);
      e.act_life = static_cast<int32_t>(e.max_life);
      return true;
    case 9:
    case 11:
    case 15:
      if (!vn2) return false;
      apply_level_spell_row(world, slot, static_cast<uint8_t>(row.model), row.parent, row.child);
      return true;
    case 17:
      // For models 17, 67 and 71 the row's parent and child are applied only when dis_id names a
      // switch. Without one the effect stays as its constructor made it.
      if (vn2 && row.dis_id != kNoSwitch) apply_level_spell_row_m17(world, slot, row.parent, row.child);
      return true;
    case 22:
      if (!vn2) return false;
      apply_level_spell_row_m22(world, slot, row.parent, row.child);
      return true;
    case 34:
      // Child is the target column and parent the target row; adding 128 aims at the middle of the
      // cell. Child 10 and parent 20 give the point (2688, 5248). This applies in both games.
      e.dest_x = static_cast<uint16_t>(row.child * 256u + 128u);
      e.dest_y = static_cast<uint16_t>(row.parent * 256u + 128u);
      return true;
    case 45:
      if (vn2) {
        e.f66 = static_cast<uint8_t>(row.child);
      } else {
        // The level is cut to 16 bits, so the child term, a multiple of 65536, drops out and
        // parent alone decides: parent 4 gives level 20.
        const uint32_t level = uint32_t{row.parent} + uint32_t{row.child} * 65536u + 16u;
        init_vn1_castle(world, slot, static_cast<uint16_t>(level));
      }
      return true;
    case 54:
      // Model 54 belongs to the census in the first game only, which matches counts_in_census. In
      // the second game the row's swi_id sets its level instead.
      if (!vn2) {
        world.item_changed = 1;
        return true;
      }
      set_model54_level(world, slot, row.swi_id);
      return true;
    case 67:
      if (vn2 && row.dis_id != kNoSwitch) apply_level_spell_row_m67(world, slot, row.parent, row.child);
      return true;
    case 71:
      if (vn2 && row.dis_id != kNoSwitch) apply_level_spell_row_m71(world, slot, row.parent, row.child);
      return true;
    case 82:
      // The test is the reverse of the one for models 17, 67 and 71: the row's values are copied
      // only when no switch is named.
      if (vn2 && row.dis_id == kNoSwitch) {
        e.f67 = static_cast<uint8_t>(row.parent);
        e.f68 = static_cast<uint8_t>(row.child);
        e.f71 = static_cast<uint8_t>(row.par3);
      }
      return true;
    case 83:
      if (!vn2) return false;
      // For this model dest_x holds a radius derived from the row, not a map coordinate.
      e.dest_x = level_cave_shape_radius(row);
      return true;
    case 84:
    case 85:
      if (!vn2) return false;
      place_level_cave_piece(world, slot, row);
      return true;
    default: return true;
  }
}

}  // namespace

std::span<const PopulationRow> population_table() { return kTable; }

// Scans the table for a range holding the model and returns a pointer into static storage, valid
// for the whole run. In the second game class 10 model 29 finds the 28 to 29 row, while model 30
// finds nothing and gives null; in the first game model 30 falls in the 0 to 61 row.
const PopulationRow* population_row(GameId game, uint16_t class_, uint16_t model) {
  const PopulationGames games = is_vn2(game) ? PopulationGames::second : PopulationGames::first;
  for (const PopulationRow& row : kTable) {
    if (row.games == games && row.class_ == class_ && model >= row.first_model && model <= row.last_model) return &row;
  }
  return nullptr;
}

std::optional<uint16_t> spawn_generic_level_thing(World& world, const LevelSpawn& at) {
  const std::optional<uint16_t> slot = alloc_thing_slot(world);
  if (!slot) return std::nullopt;
  Entity& e = thing(world.g, *slot);
  e.class64 = static_cast<uint8_t>(at.row.class_);
  e.model65 = static_cast<uint8_t>(at.row.model);
  e.f70 = at.row.class_ == kClassShot ? 254 : 0;
  place_thing(world, *slot, at.x, at.y, at.z);
  // Life starts at the maximum that the reset record holds, since nothing here sets max_life.
  e.act_life = static_cast<int32_t>(e.max_life);
  e.flags |= kEntLevelBuilt;
  if (at.row.class_ == kClassVn1Spell) {
    e.frame88 = 0;
    e.frames89 = 1;
    e.type86 = 77;
    const auto& sizes = world.g.assets.sprite_sizes;
    // Index 77 exists only when at least 78 sizes are loaded. With a shorter table the fixed
    // extent 184 by 150 stands in, so the result never depends on reading past the end.
    const SpriteExtent ab = sizes.size() >= 78 ? sizes[77] : SpriteExtent{184, 150};
    e.f78 = static_cast<uint16_t>(ab.second / 2);
    // Halving comes before the multiplication, so an odd size loses one first: a width of 185
    // gives 4 * 92 = 368, the same as 184. The fallback extent yields f78 = 75, f80 = f82 = 368
    // and f84 = 300.
    e.f80 = e.f82 = static_cast<uint16_t>(4 * (ab.first / 2));
    e.f84 = static_cast<uint16_t>(4 * (ab.second / 2));
  }
  return slot;
}

bool counts_in_census(GameId game, uint8_t class_, uint8_t model) {
  // The models in this list count in both games, as do shots other than model 18. What follows
  // differs by game: effect 54 counts only in the first, effect 57 only in the second.
  if (class_ == kClassEffect &&
      one_of(model, {0, 1, 2, 5, 6, 13, 14, 16, 19, 23, 25, 26, 34, 38, 39, 40, 43, 45}))
    return true;
  if (class_ == kClassShot && model != 18) return true;
  if (!is_vn2(game)) return class_ == kClassEffect && one_of(model, {52, 54, 55});
  if (class_ == kClassEffect) return one_of(model, {22, 57, 75, 77, 78, 79});
  // Cave things of models 1 and 2 are the ones left out.
  if (class_ == kClassVn2Cave) return model == 0 || model >= 3;
  return class_ == kClassVn2Token;
}

bool changes_level_items(GameId game, uint8_t class_, uint8_t model) {
  // These five classes count whatever their model, and they are the ones for which run_post_step
  // raises item_changed. Keep the two in step.
  return one_of(class_, {kClassScenery, kClassWizard, kClassCreature, kClassSwitch, kClassVn1Spell}) ||
         counts_in_census(game, class_, model);
}

void populate_level(World& world, uint16_t index, bool corner) {
  RUV_ASSERT(index < world.table.size());
  // A copy, so the values stay fixed while constructors and post-steps change the world.
  const LevelTableRow row = world.table[index];
  // A row off the 256 by 256 cell map is dropped without being counted as a misfit.
  if (row.x > 255 || row.y > 255) return;
  // Chooses the cell's corner or its middle: column 10 becomes 2560 or 2688. The largest result,
  // 255 * 256 + 128 = 65408, still fits 16 bits.
  const uint16_t h = corner ? 0 : 128;
  LevelSpawn at;
  at.row_index = index;
  at.row = row;
  at.x = static_cast<uint16_t>(row.x * 256u + h);
  at.y = static_cast<uint16_t>(row.y * 256u + h);
  at.z = static_cast<int16_t>(terrain_height_at(world.g.t.height, at.x, at.y));

  const PopulationRow* choice = population_row(world.game, row.class_, row.model);
  if (choice == nullptr) {
    count_misfit(world, at);
    return;
  }
  if (choice->action == PopulationAction::nothing) return;
  if (choice->action == PopulationAction::start_marker && fix_on(Fix::VN1_LAST_START_MARKER)) {
    // Markers of models 4 to 11 map to entries 0 to 7, stored in cells and not in position units.
    // A later row of the same model overwrites the earlier one, and no entity is made. With the
    // fix off, control falls through to the constructor.
    world.start_markers[row.model - 4] = {1, static_cast<int16_t>(row.x), static_cast<int16_t>(row.y)};
    return;
  }
  const std::optional<uint16_t> made = choice->ctor(world, at);
  // A constructor that found no slot ends the row here: objectives keep their old target and the
  // misfit count does not change.
  if (!made) return;
  const uint16_t slot = *made;

  thing(world.g, slot).w146 = index;
  // An objective refers to a level row, and only now is the slot for that row known. There is no
  // early exit, because several objectives may name the same row.
  for (ObjectiveRow& objective : world.objectives) {
    if ((objective.kind == 1 || objective.kind == 2) && objective.value == index) {
      objective.target_tag = 1;
      objective.target = slot;
    }
  }
  if (!run_post_step(world, slot, index, row)) return;
  // Class and model are read from the entity after its post-step, not from the row. In the first
  // game only effects raise the flag here, so a shot that counts in the census does not.
  const Entity& e = thing(world.g, slot);
  if ((is_vn2(world.game) || e.class64 == kClassEffect) && counts_in_census(world.game, e.class64, e.model65))
    world.item_changed = 1;
}

}  // namespace ruv::sim
