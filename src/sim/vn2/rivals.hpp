#pragma once
// Second-game rival wizards: a class 3 model 1 entity (the body) plus one RivalVn2 record in
// World::vn2_rivals (mind and purse; its index there is the rival index). Here: the level set-up,
// the per-tick update of a living wizard, the decision machine that picks the goal and target,
// the goal bodies and the cave steering, and the small utilities (duel leech, target signature,
// height step, cave probe, nearest enemy wizard).
//
// All rivals share one random word (g.crt_rand); every draw happens in the order written here.
// Identities: a seat is named by its tag (g.human_tag), any other wizard by its entity slot.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/engine/world.hpp"

namespace ruv::sim {

inline constexpr uint16_t kVn2RestingHate = 24607;
inline constexpr uint16_t kVn2TruceHate = 40927;
inline constexpr uint8_t kVn2RivalTypeRow = 67;

// Second-game spell ids the rival rules name.
enum Vn2Spell : uint8_t {
  kSpellFireball = 0,
  kSpellPossess = 1,
  kSpellCastle = 2,
  kSpellSpeedUp = 3,
  kSpellMorph = 4,
  kSpellHeal = 5,
  kSpellShield = 6,
  kSpellLightning = 7,
  kSpellRebound = 8,
  kSpellMeteor = 9,
  kSpellInvisible = 11,
  kSpellStealMana = 13,
  kSpellDuel = 14,
  kSpellCrater = 16,
  kSpellEarthquake = 17,
  kSpellVolcano = 18,
  kSpellSummonArmy = 19,
  kSpellGravityWell = 20,
  kSpellWhirlwind = 21,
  kSpellFoolsMana = 22,
};

// A level's configuration of one rival (slot = wizard number).
struct RivalConfigVn2 {
  std::array<bool, 26> starting_spells{};
  std::array<bool, 26> blocked_spells{};
  uint16_t life = 0;                          // life scale, 0 = 256
  std::array<uint8_t, 26> starting_spell_levels{};  // above 2 counts as 2
  uint8_t aggression = 0;
  uint8_t perception = 0;
  uint8_t reflexes = 0;
  uint8_t start_castle = 0;  // castle levels raised at set-up, 0 = none (the header's `players` entry of the wizard)
  bool operator==(const RivalConfigVn2&) const = default;
};
using RivalConfigsVn2 = std::array<std::optional<RivalConfigVn2>, 8>;

// ---- Set-up ----

// A fresh record: start values, hands empty, weave side 1 with RUV_NO_VN2_RIVAL_WEAVE_DIR_ZERO set.
RivalVn2 init_vn2_rival_record(uint8_t wizard_number, uint16_t wizard, const RivalConfigVn2& config);
// Creates the rival of wizard number `wizard` (above 7 aborts); nothing when the pool is full.
void setup_vn2_rival(World& world, uint8_t wizard, const RivalConfigVn2& config);
// Wizard numbers 0..7: a seated number gets its vaskel (and starting spells when it had none);
// a free one with a configuration gets a rival while `count` lasts (empty slots use none of it).
void setup_vn2_rivals_by_wizard(World& world, const RivalConfigsVn2& configs, uint8_t count);
// Wizard numbers 0..min(count, 8) - 1; a lone seat on wizard 0 gets no vaskel here.
void setup_vn2_rivals_in_order(World& world, const RivalConfigsVn2& configs, uint16_t count);

// ---- Tick ----

// One tick of the rival whose wizard is `wizard` (nothing when no rival has it).
void tick_vn2_rival(World& world, uint16_t wizard);
// The alive state of rival r (wizard e), steps 1 to 20.
void tick_vn2_rival_alive(World& world, size_t r, uint16_t e);
// Alive step 10: the skip flag, the ground clamp, the move along f30 with the strafe, f126 toward
// the speed and the turn toward f34.
void vn2_rival_move_step(World& world, size_t r, uint16_t e);
// Alive step 15: z kept between the type row's clearance and height ceiling above the ground.
void vn2_rival_altitude_band(World& world, uint16_t e);
// The token cut-off that ends every state but the banished one.
void rival_token_cutoff(World& world, size_t r, uint16_t e);
// Hate drifts toward 24607 by the rival's trait_hate; a locked wizard's excess stays.
void drift_vn2_rival_hate(RivalVn2& rival);
// The wizard's heading after one turn toward f34 (type row words 3 and 4, trait_pace).
uint16_t vn2_rival_turn_heading(uint16_t heading, uint16_t wanted, uint16_t trait_pace, int16_t step_min,
                                int16_t step_max);
// The threat-scan period max(64 - trait_pace / 4, 1).
uint32_t vn2_rival_scan_period(uint16_t trait_pace);

// ---- Decisions ----

// The goal's name as the trace prints it ("?" beyond Defense).
const char* vn2_goal_name(uint8_t goal);
void decide_vn2_rival(World& world, size_t r, uint16_t e);
void k1_vn2_rival(World& world, size_t r, uint16_t e, bool think);
void trace_k1_transition(World& world, size_t r, RivalGoal goal, uint16_t target);
// The castle-site stage: the first of the 16 quarter corners (rows outer) with no other owner's
// castle within 12288 on both axes becomes the site and the goal is stored as Build.
bool pick_vn2_castle_site(World& world, size_t r, uint16_t e);
void add_rival_hate_vn2(std::vector<RivalVn2>& rivals, size_t r, uint8_t wizard, uint32_t amount);
// The first rival (in list order) whose wizard is `wizard`.
std::optional<size_t> vn2_rival_of_wizard_entity(const World& world, uint16_t wizard);
// The rival's own castle: the first live class 3 model 2 entity from slot 1 owned by its wizard.
std::optional<uint16_t> vn2_rival_castle(const World& world, uint16_t wizard);

// One wizard-attack candidate.
struct WizardTarget {
  int32_t mana = 0;
  uint16_t id = 0;
  uint16_t x = 0;
  uint16_t y = 0;
  uint8_t castleless = 0;
  uint8_t hate_lock = 0;
  uint8_t hated = 0;
  uint8_t has_castle_token = 0;
  bool operator==(const WizardTarget&) const = default;
};
static_assert(sizeof(WizardTarget) == 16);

// One seat as the wizard searches see it.
struct K1SeatPoint {
  uint16_t id = 0;  // the seat's vaskel entry
  uint8_t on_chain = 0;
  uint8_t seat = 0;
  uint8_t valid = 0;
  uint8_t spare = 0;
  bool operator==(const K1SeatPoint&) const = default;
};
static_assert(sizeof(K1SeatPoint) == 6);

std::vector<K1SeatPoint> collect_k1_points(const World& world, uint8_t first, uint8_t last);
WizardTarget view_seat_target(const World& world, size_t r, uint8_t seat);

// ---- Goal execution and steering ----

bool rival_fly_to(World& world, size_t r, uint16_t e, uint16_t x, uint16_t y, int32_t near, int32_t far);
bool rival_home_possess(World& world, size_t r, uint16_t e);
bool inside_castle_box(const std::vector<Entity>& entities, uint16_t n, uint16_t m);
uint64_t vn2_rival_default_mask();
// The goal body of the goal `goal` (decision step 3).
void run_vn2_rival_goal(World& world, size_t r, uint16_t e, uint8_t goal, bool think);
// The cave steering (decision step 4).
void steer_vn2_rival_in_cave(World& world, size_t r, uint16_t e);
// The cave steering's wall walk: `steps` steps from (x, y) along `side` starting with `code`; the
// end cell and its code. Cells wrap at 256 unless RUV_NO_VN2_STEER_TILE_WRAP is set.
struct CaveWalkEnd {
  int32_t x = 0;
  int32_t y = 0;
  uint16_t code = 0;
  bool operator==(const CaveWalkEnd&) const = default;
};
CaveWalkEnd cave_wall_walk(const std::vector<uint8_t>& plane, int32_t x, int32_t y, uint8_t side, uint16_t code,
                           int steps);
// The wall-follow heading of a code on a side, none where the table has no entry.
std::optional<uint16_t> cave_wall_heading(uint8_t side, uint8_t code);

// ---- Utilities ----

void apply_vn2_leech(World& world, uint16_t entity, uint8_t mode);
uint32_t vn2_target_signature(const World& world, uint16_t entity);
void step_z_toward(std::vector<Entity>& entities, uint16_t entity, int32_t height);
uint16_t probe_cave_neighbours(const std::vector<uint8_t>& plane, uint8_t x, uint8_t y, bool flag, uint16_t prev);

struct NearestWizard {
  uint16_t entity = 0;
  uint16_t x = 0;
  uint16_t y = 0;
  int16_t z = 0;
  uint64_t distance = 0;
  bool operator==(const NearestWizard&) const = default;
};
std::optional<NearestWizard> nearest_enemy_wizard(const World& world, uint16_t me);

// ---- Falling, death and respawn ----

// The ticks a dead rival waits at its standing castle before it is reborn.
inline constexpr int16_t kVn2DeathWait = 1200;

// The falling state (f70 2): momentum, knock-back, the duel tether, the cave walls, the drop and
// its dust, and the landing when the wizard reaches the ground.
void tick_vn2_rival_falling(World& world, size_t r, uint16_t e);
// The landing: free lists, the kill credited and the death listed and announced, tokens scattered,
// the grave (state 3, timer 1200) or, with no room for one, another whole landing next tick.
void land_vn2_rival(World& world, size_t r, uint16_t e);
// The dead state (f70 3): the wait at a standing castle and the respawn, or the banishment.
void tick_vn2_rival_dead(World& world, size_t r, uint16_t e);
// A banished rival's corpse: only the knock-back clear and the residue latch, and only in state 3.
void tick_vn2_rival_banished(World& world, size_t r, uint16_t e);
// The rebirth at castle c: fresh life, purse and tokens, and the others' hostility.
void respawn_vn2_rival(World& world, size_t r, uint16_t e, uint16_t castle);
// The name of a wizard number in the death messages ("?" above 7).
std::string vn2_wizard_label(const World& world, uint8_t wizard);

}  // namespace ruv::sim

namespace ruv::sim {

// ---- Spell choice, cast requests, tokens, buffs and the launch ----

// The recast wait a request sets, by spell.
inline constexpr std::array<uint16_t, 26> kRivalCooldownTable{2, 10, 40, 32, 300, 1, 1, 1, 1, 4, 1, 1, 0,
                                                              0, 0, 0, 0, 0, 400, 600, 600, 400, 400, 0, 0, 0};

// The aim tolerance (((255 - trait_aim) / 4) * 256 + 5120) / 45 heading units: 472 at 0, 113 at 255.
int32_t rival_aim_tolerance(uint16_t trait_aim);
// Whether the wizard's heading lies within the aim tolerance of its wanted heading.
bool rival_faces_aim(const World& world, size_t r);
// Readiness of spell s: token, purses, recast wait, idle token and aim by the spell's group.
bool rival_can_cast_now(World& world, size_t r, uint8_t spell);
// The level probe: s when level L can be cast and paid, -1 when castable but unpaid, 0 otherwise
// (so a failed FIREBALL probe reads as success). The token keeps level L whatever follows.
int32_t try_spell_level(World& world, size_t r, uint8_t level, uint8_t spell);
// Levels from the reached one down; the first that probes as s asks for the cast. Its answer.
bool rival_cast_best_level(World& world, size_t r, uint16_t e, uint8_t spell);
// The attack spell of the castle list or the wizard list, behind the poverty latch.
std::optional<uint8_t> pick_attack_spell(World& world, size_t r, bool castle_list);
bool rival_can_afford_castle(const World& world, size_t r);
// The pitch from the wizard to its target (f146).
uint16_t rival_aim_pitch(const World& world, uint16_t e);

// The price test of a token: wizard alive, castle mana for a castle cost, purse at the start step.
bool rival_can_afford_token(const World& world, size_t r, uint16_t token);
// The cast request of spell s by wizard e; true when taken.
bool rival_buy_castle_or_spell(World& world, size_t r, uint16_t e, uint8_t spell);
// The tick's token timers, firing and buff states of the rival.
void rival_cast_and_buff_vn2(World& world, size_t r);

// A rival's fresh spell token for `spell` at its wizard: state, steal lock, owner, timers and its
// level's price; `free` (the free-spells cheat) makes it cost nothing.
void dress_vn2_rival_token(World& world, uint16_t token, uint8_t spell, uint16_t wizard, int32_t level, bool free);

// Level L (capped at the record's top) for the token; a running token parks it in f44. The
// CASTLE price follows the owner's castle, or `castle` when explicit and the owner has none.
void set_vn2_token_level(World& world, uint16_t token, int32_t level, uint16_t owner, bool explicit_castle = false,
                         uint16_t castle = 0);
void tick_vn2_rival_token(World& world, uint16_t token, size_t r);
void tick_vn2_rival_speed(World& world, uint16_t token, size_t r);
void rival_fire_at_token_slot(World& world, uint8_t spell, uint16_t token, size_t r);
void rival_heal_step(World& world, size_t r, uint16_t token);

void tick_vn2_rival_buffs(World& world, uint8_t spell, uint16_t token, size_t r);
void rival_buff_bits_step(World& world, size_t r, uint8_t spell, uint16_t token);
void rival_end_buff(World& world, size_t r, uint8_t spell);
void rival_end_morph(World& world, uint16_t token, uint16_t wizard);

// Fires spell s of the rival from wizard e along heading h and pitch p.
void rival_launch_vn2_spell(World& world, size_t r, uint16_t e, uint8_t spell, uint16_t heading, uint16_t pitch);

}  // namespace ruv::sim
