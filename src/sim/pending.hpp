#pragma once
// Stand-ins for operations whose rules are not built yet. Each does the least its callers need
// and nothing more; the rule's own code replaces it and every caller is pointed there.
#include <cstdint>
#include <vector>

#include "sim/engine/queries.hpp"
#include "sim/engine/tick_context.hpp"
#include "sim/engine/world.hpp"
#include <optional>

namespace ruv::sim {

// Second-game castle mana theft: answers 0 (nothing stolen) until the castle rules exist.
uint32_t steal_castle_mana_pending(World& world, uint16_t victim_wizard, uint16_t source, uint8_t level);
// Credit of stolen mana to a wizard; not reached while steal_castle_mana_pending answers 0.
void add_wizard_mana_pending(World& world, uint16_t wizard, uint32_t amount);
// Second-game spell experience: nothing is recorded until the experience rules exist.
void award_spell_xp_pending(World& world, uint16_t wizard, uint8_t spell, uint32_t amount);

// A second-game sprite: type86, frame 0, one frame, half sizes from the world's second-game size
// table when it covers the id (the built-in rows are not available yet: 0 otherwise).
void set_vn2_sprite_pending(World& world, uint16_t slot, uint16_t sprite);

// The probe tool's detailed view of one entity; for now its plain ThingView.
ThingView probe_thing_view_pending(const World& world, uint16_t slot);

// The two columns of the first game's spell table that the castability test reads.
struct Vn1SpellNeed {
  int32_t cost = 0;
  int32_t castle_need = 0;
};
// Row `spell` (0..23) of the vn1uf table in a vn1uf world, of the first game's table otherwise.
Vn1SpellNeed vn1_spell_row_pending(GameId game, uint8_t spell);

// spawn_vn2_effect_kind: a class-10 effect of the kind (model and state), max_life = life, f130 30,
// f66 10, f67 = kind, flags bit 3 cleared and bit 17 set, f126 from one step of its own random
// word (mod 53, + 51), placed at the point with the sprite. None when the pool is full.
std::optional<uint16_t> spawn_vn2_effect_kind_pending(World& world, uint8_t kind, uint16_t x, uint16_t y, int16_t z,
                                                      uint32_t life, uint16_t sprite);

// The second game's blast (kind 0) and spray (kind 1) effects: a class-10 entity of that model
// linked at (x, y, z).
std::optional<uint16_t> spawn_vn2_effect_kind0_pending(World& world, uint16_t x, uint16_t y, int16_t z);
std::optional<uint16_t> spawn_vn2_effect_kind1_pending(World& world, uint16_t x, uint16_t y, int16_t z);

// Area mail from the poster: posts nothing yet.
void deliver_area_mail_pending(World& world, uint16_t poster, uint16_t channel, uint16_t amount,
                               const TickContext* context, uint8_t flag_a, uint8_t flag_b, const char* caller);

// The second game's castle of an owner tag: none yet.
std::optional<uint16_t> m25_castle_owner_pending(const World& world, uint16_t owner);

// The second game's model-15 creature: a class-5 model-15 entity linked at (x, y, z).
std::optional<uint16_t> spawn_vn2_mob_m15_pending(World& world, uint16_t x, uint16_t y, int16_t z);

// A level thing whose constructor is not built yet: a slot with the class and model, linked at
// (x, y, z). None when the pool is full.
std::optional<uint16_t> spawn_level_thing_pending(World& world, uint8_t class64, uint8_t model65, uint16_t x, uint16_t y,
                                                  int16_t z);

// Binding a creature to the stage-variable rows that name its level row: binds nothing yet.
void bind_thing_stage_var_pending(World& world, uint16_t slot, uint16_t row);

// The seats' vaskels made at the level build and their starting spells: nothing yet.
void create_vn1_seat_vaskel_pending(World& world, uint8_t seat);
void create_vn2_seat_vaskel_pending(World& world, uint8_t seat);
void grant_starting_spells_pending(World& world, uint8_t seat);

// A building-patch row as the repaint of a building site takes it.
struct BuildPatchRow {
  uint8_t seat = 0;
  uint16_t x = 0;
  uint16_t y = 0;
  int16_t z = 0;
  uint16_t vaskel = 0;
  uint8_t flag = 0;
  uint16_t timer = 0;
  bool operator==(const BuildPatchRow&) const = default;
};
// The repaint of a building site: repaints nothing yet and answers false.
bool repaint_build_site_pending(World& world, uint16_t site, const std::vector<BuildPatchRow>& rows, uint8_t a,
                                uint8_t b);
// Whether a second-game painter (class 10, model 42) among the first min(length, cursor) entries
// of paint_chain overlaps the site's box on x and y.
bool nearest_effect_kind42_pending(const World& world, uint16_t site);

// The wizard entity of a second-game rival record: none (0) until the rival record is laid out.
uint16_t vn2_rival_wizard_pending(const RivalVn2& rival);

// The first game's creature behaviours, each called with the creature, its state base (model * 6)
// and the tick context; they do nothing yet. bee_buzz plays its sound, bee_buzz_silent does not;
// townsfolk_roam_pack is townsfolk_roam with its pack check.
void idle_vn1_creature_pending(World& world, uint16_t slot, uint8_t base, const TickContext& context);
void roam_vn1_creature_pending(World& world, uint16_t slot, uint8_t base, const TickContext& context);
void engage_vn1_creature_pending(World& world, uint16_t slot, uint8_t base, const TickContext& context);
void follow_leader_pending(World& world, uint16_t slot, uint8_t base, const TickContext& context);
void dragon_bob_pending(World& world, uint16_t slot, uint8_t base, const TickContext& context);
void vulture_circle_pending(World& world, uint16_t slot, uint8_t base, const TickContext& context);
void vulture_pick_target_pending(World& world, uint16_t slot, uint8_t base, const TickContext& context);
void bee_buzz_pending(World& world, uint16_t slot, uint8_t base, const TickContext& context);
void bee_buzz_silent_pending(World& world, uint16_t slot, uint8_t base, const TickContext& context);
void bee_match_height_pending(World& world, uint16_t slot, uint8_t base, const TickContext& context);
void bee_engage_pending(World& world, uint16_t slot, uint8_t base, const TickContext& context);
void take_aim_pending(World& world, uint16_t slot, uint8_t base, const TickContext& context);
void archer_roam_pending(World& world, uint16_t slot, uint8_t base, const TickContext& context);
void archer_engage_pending(World& world, uint16_t slot, uint8_t base, const TickContext& context);
void archer_wanted_pending(World& world, uint16_t slot, uint8_t base, const TickContext& context);
void crab_roam_pending(World& world, uint16_t slot, uint8_t base, const TickContext& context);
void regen_crab_pending(World& world, uint16_t slot, uint8_t base, const TickContext& context);
void crab_follow_pending(World& world, uint16_t slot, uint8_t base, const TickContext& context);
void troll_regenerate_pending(World& world, uint16_t slot, uint8_t base, const TickContext& context);
void troll_recover_pending(World& world, uint16_t slot, uint8_t base, const TickContext& context);
void troll_engage_pending(World& world, uint16_t slot, uint8_t base, const TickContext& context);
void griffon_speed_up_pending(World& world, uint16_t slot, uint8_t base, const TickContext& context);
void griffon_engage_pending(World& world, uint16_t slot, uint8_t base, const TickContext& context);
void skeleton_idle_pending(World& world, uint16_t slot, uint8_t base, const TickContext& context);
void skeleton_rise_countdown_pending(World& world, uint16_t slot, uint8_t base, const TickContext& context);
void skeleton_roam_pending(World& world, uint16_t slot, uint8_t base, const TickContext& context);
void skeleton_take_aim_pending(World& world, uint16_t slot, uint8_t base, const TickContext& context);
void genie_vanish_pending(World& world, uint16_t slot, uint8_t base, const TickContext& context);
void genie_roam_pending(World& world, uint16_t slot, uint8_t base, const TickContext& context);
void genie_engage_pending(World& world, uint16_t slot, uint8_t base, const TickContext& context);
void genie_blink_pending(World& world, uint16_t slot, uint8_t base, const TickContext& context);
void builder_build_pending(World& world, uint16_t slot, uint8_t base, const TickContext& context);
void builder_roam_pending(World& world, uint16_t slot, uint8_t base, const TickContext& context);
void builder_walk_pending(World& world, uint16_t slot, uint8_t base, const TickContext& context);
void builder_wait_pending(World& world, uint16_t slot, uint8_t base, const TickContext& context);
void townsfolk_roam_pending(World& world, uint16_t slot, uint8_t base, const TickContext& context);
void townsfolk_roam_pack_pending(World& world, uint16_t slot, uint8_t base, const TickContext& context);
void wanderer_roam_pending(World& world, uint16_t slot, uint8_t base, const TickContext& context);
void wanderer_engage_pending(World& world, uint16_t slot, uint8_t base, const TickContext& context);
void wanderer_face_target_pending(World& world, uint16_t slot, uint8_t base, const TickContext& context);
void wyvern_house_hunt_pending(World& world, uint16_t slot, uint8_t base, const TickContext& context);
void wyvern_engage_pending(World& world, uint16_t slot, uint8_t base, const TickContext& context);

// The kill bookkeeping of a dying entity: nothing is recorded yet.
void record_kill_pending(World& world, uint16_t victim);

}  // namespace ruv::sim
