#pragma once
// First-game rival wizards: their records live in World::rivals (RivalVn1), one per computer
// wizard; a rival's index there is its rival index. Here: the sprite setting that the wizard
// things, castles and effects of the first game share; the level set-up that gives the human
// seats their vaskels and spells and makes the rivals; and the rivals' rules: planning (which goal
// and target), hate, alerts and spending, casting (arming a spell token), the token steps that
// perform the spells, the per-tick update of the wizard with its goal execution, and its death and
// respawn.
//
// Identities: a human wizard is named by its seat's tag (g.human_tag), a rival by its wizard
// entity's slot. Entity slots read from records, mail and tokens are checked against the pool
// and count as absent outside it; wizard numbers (below 8) and parameter rows are invariants.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "sim/engine/world.hpp"

namespace ruv::sim {

// Sets sprite `sprite` (below 286) on the entity: type86, frame 0, the frame count of its model
// row, and the box from its size pair (A, B): f80 = f82 = A / 2, f78 = f84 = B / 2. The pair comes
// from the world's first-game size table when it has a row for the sprite, else from the model
// row (the world's baked model table).
void set_vn1_sprite(World& world, uint16_t slot, uint16_t sprite);

// A rival's level configuration for one wizard number (52 bytes). spells[0] == 2 means that no
// rival is made for the wizard number.
struct RivalConfigVn1 {
  std::array<uint8_t, 24> spells{};     // non-zero: starts with the spell
  std::array<uint8_t, 24> learnable{};  // copied into the rival
  uint8_t temper = 0;
  uint8_t accuracy = 0;
  uint8_t skill = 0;
  uint8_t castle_level = 0;  // 0 none, else 1..8 (larger counts as 8) with Create Castle
  bool operator==(const RivalConfigVn1&) const = default;
};
static_assert(sizeof(RivalConfigVn1) == 52);

// The order in which spells are handed out at set-up.
inline constexpr std::array<uint8_t, 24> book_order = {0, 3, 2, 16, 1, 14, 4, 12, 6, 9, 7, 8,
                                                       15, 18, 17, 19, 13, 5, 11, 10, 20, 21, 22, 23};

// The bytes of `list`, in its order, that also occur in `wanted`.
std::vector<uint8_t> collect_listed_spells(std::span<const uint8_t> list, std::span<const uint8_t> wanted);

// Reserves the seat's vaskel entity (cleared but for its random word) and places the seat at the
// centre of its wizard's start marker cell, 256 above the ground. A seat that has one is left alone.
void create_vn1_seat_vaskel(World& world, uint8_t seat);

// Creates the rival of wizard number `wizard` (below 8): wizard entity, record, starting spell
// tokens and, when configured, its castle. Nothing when the pool is full.
void spawn_vn1_rival(World& world, uint8_t wizard, const RivalConfigVn1& config);

// The level set-up: for wizard numbers 0..7, a human seat gets its vaskel and the starting spells
// in book_order; the others get rivals until `count` of them were tried.
void setup_vn1_rivals_by_wizard(World& world, std::span<const uint8_t> starting_spells,
                                const std::array<RivalConfigVn1, 8>& configs, uint8_t count);
// The same over wizard numbers 0..min(count, 8) - 1; a lone human on wizard 0 only gets its spells.
void setup_vn1_rivals_in_order(World& world, std::span<const uint8_t> starting_spells,
                               const std::array<RivalConfigVn1, 8>& configs, uint16_t count);

// ---- Shared terms ----

inline constexpr uint16_t kRivalRestingHate = 24607;
inline constexpr uint16_t kRivalTruceHate = 40927;

// The rival whose wizard entity is `wizard` (the first in list order).
std::optional<size_t> rival_index_of_wizard(const World& world, uint16_t wizard);

// The think period of a skill: max(64 - skill / 4, 1), the skill read unsigned.
int32_t rival_think_period(int16_t skill);

// The token's running word: its timer (f26) for a class-12 token, raw48 for any other class
// (f26 with RUV_NO_VN1_TOKEN_RAW48 set, or for class 0 with RUV_NO_VN1_TOKEN_RAW48_NATIVE set);
// 0 for a slot outside the pool.
int16_t rival_running_word(const World& world, uint16_t token);

// The hate test of the rival toward wizard number wn whose mana capacity is M.
bool rival_hate_test(const RivalVn1& rival, uint8_t wizard, int32_t capacity);

// Rebuilds the rival's token table (and known spells) from its token list.
void rebuild_rival_tokens(const World& world, RivalVn1& rival);

// Writes the entity into the first empty entry of the rival's token list (nothing when full).
void rival_slot_list_add(RivalVn1& rival, uint16_t token);

// Every rival (but the one of `self`) hates wizard number `wizard` at the truce level: those met
// on the wizard chain, or every rival with RUV_NO_VN1_TRUCE_ROSTER set.
void truce_rivals_toward_wizard(World& world, uint8_t wizard, uint16_t self);

// ---- Planning ----

// Chooses the rival's goal and target (castle stages, then hunting stages, then Home or Cruise).
void replan_vn1_rival(World& world, size_t rival, uint16_t wizard, bool think);
// goal, target and target_tag; the wizard's target (f146) too when the target is not 0.
void set_rival_target(World& world, size_t rival, RivalGoal goal, uint16_t target);
// A 16-bit code of the identity that changes when its slot is reused.
uint16_t target_code_of(const World& world, uint16_t identity);
// The rival's castle: castle_reg by wizard number (RUV_NO_VN1_HOME_CASTLE_REGISTER: the first
// castle its wizard owns).
std::optional<uint16_t> rival_home_castle(const World& world, size_t rival);
// The first visible castle (class 3, model 2) in pool order owned by the wizard entity.
std::optional<uint16_t> find_wizard_castle(const World& world, uint16_t wizard);

struct OwnerWizardInfo {
  bool found = false;
  uint8_t wizard_number = 0;
  int32_t capacity = 0;
  bool operator==(const OwnerWizardInfo&) const = default;
};
OwnerWizardInfo owner_wizard_info(const World& world, uint16_t owner);
// The mana capacity of the wizard that plays the number (seat, rival of either game, else 0).
int32_t wizard_seat_max_mana(const World& world, uint8_t wizard);

struct WizardSeatPose {
  uint16_t x = 0;
  uint16_t y = 0;
  int16_t z = 0;
  bool alive = false;
  bool operator==(const WizardSeatPose&) const = default;
};
WizardSeatPose wizard_seat_pose(const World& world, uint8_t wizard);

// Steers the rival toward (x, y) (and z when `with_height`); true when the wizard is within
// `near` of it.
bool rival_approach(World& world, size_t rival, uint16_t wizard, uint16_t x, uint16_t y, bool with_height, int16_t z,
                    int32_t near, int32_t far);
// Keeps a speed token going: true while it runs or once re-armed.
bool rival_rearm_token(World& world, size_t rival, uint16_t wizard, uint16_t token, bool rearm);

// ---- Hate, alerts and spending ----

void add_rival_hate(std::vector<RivalVn1>& rivals, size_t rival, uint8_t wizard, uint16_t amount);
void mark_rival_enemy(std::vector<RivalVn1>& rivals, size_t rival, uint8_t wizard);
// A spell became known: rivals that may learn it start a learning countdown of 200.
void refresh_rival_alerts(World& world, uint8_t spell);

// The attack spell to use: castable 1 = cast `spell` now; 0 = cast nothing (save up).
struct RivalSpend {
  uint8_t castable = 0;
  std::optional<uint8_t> spell;
  bool operator==(const RivalSpend&) const = default;
};
RivalSpend rival_can_spend(World& world, size_t rival, bool roll);

// ---- Casting ----

// The cone of an accuracy: 472 at 0, 290 at 128, 113 at 255.
uint32_t rival_cone(int16_t accuracy);
// The angle between the wizard's heading and its aim heading, 0..1024.
uint16_t rival_aim_angle(const Entity& wizard);

bool rival_may_cast(World& world, size_t rival, uint8_t spell);
bool rival_cast_spell(World& world, size_t rival, uint16_t wizard, uint8_t spell);
struct RivalLiveToken {
  bool live = false;
  uint16_t token = 0;
  bool operator==(const RivalLiveToken&) const = default;
};
RivalLiveToken rival_live_token(const World& world, size_t rival, uint8_t spell);
void arm_rival_token(EngineGlobals& g, uint16_t token);
bool rival_place_castle(World& world, size_t rival);

// ---- Token steps (a class-12 token held by a rival's wizard, state 200..223) ----

bool rival_token_gate(World& world, size_t rival, uint8_t spell, bool first);
void tick_vn1_rival_heal(World& world, uint16_t token, size_t rival);
void tick_vn1_rival_speed(World& world, uint16_t token, size_t rival, uint8_t spell);
void tick_vn1_rival_shield(World& world, uint16_t token, size_t rival);
void tick_vn1_rival_invisible(World& world, uint16_t token, size_t rival);
void tick_vn1_rival_rebound(World& world, uint16_t token, size_t rival);
void rival_cast_vn1_castle(World& world, uint16_t token, size_t rival);
void rival_cast_vn1_spell(World& world, uint16_t token, size_t rival, uint8_t spell);

// ---- The rival tick ----

// One tick of the rival whose wizard entity is `wizard` (nothing when none is).
void tick_vn1_rival(World& world, uint16_t wizard);
// Hate drifts back toward its resting level 24607 by the rival's temper; a declared enemy's hate
// above it stays.
void drift_rival_hate(RivalVn1& rival);
// The wizard's heading after one turn toward `aim`: the angle over (255 - skill) / 16 + 8, kept
// within the row's turn steps, the direction by the shorter way (RUV_NO_TURN_TIE: toward
// increasing angles at a tie), never past the aim when compared as raw values.
uint16_t rival_turn_heading(uint16_t heading, uint16_t aim, int16_t skill, int16_t step_min, int16_t step_max);
// Turns the wizard toward its attacker (f38), at most 22 units, pitch 0.
void face_attacker(World& world, uint16_t wizard);
// The current goal for one tick, then replanning and the purse published on the wizard.
void execute_vn1_rival_goal(World& world, size_t rival, uint16_t wizard);
void rival_cruise(World& world, size_t rival, uint16_t wizard);
// One descent step of the wizard's height toward `target`.
void step_altitude_toward(World& world, uint16_t wizard, int16_t target);
// The falling wizard (state 2) and the dead one (state 3).
void vn1_rival_fall_step(World& world, size_t rival, uint16_t wizard);
void vn1_rival_dead_step(World& world, size_t rival, uint16_t wizard);

}  // namespace ruv::sim
