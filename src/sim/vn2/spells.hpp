#pragma once
// The second game's spell book: a seat's spells are tokens (class-15 entities whose model is the
// spell) kept in its SpellBook. Levels come from experience, prices from the spell table (CASTLE
// from the castle price ladder), and tokens are bound into the book and the two hands, granted,
// selected, stolen, started by a button press and ended when their timer runs out.
//
// Spell ids: 0 FIREBALL, 1 POSSESS, 2 CASTLE, 3 SPEED UP, 4 MORPH, 5 HEAL, 6 SHIELD, 7 LIGHTNING,
// 8 REBOUND, 9 METEOR, 10 TELEPORT, 11 INVISIBLE, 12 BEYOND SIGHT, 13 STEAL MANA, 14 DUEL,
// 15 TREMOR, 16 CRATER, 17 EARTHQUAKE, 18 VOLCANO, 19 SUMMON ARMY, 20 GRAVITY WELL, 21 WHIRLWIND,
// 22 FOOL'S MANA, 23 MAGIC MINE, 24 ALLIANCE, 25 CAVE IN.
//
// Token fields: f70 state (3 x spell held, 78 flying to a thief), f71 level, id24 owner tag,
// max_life price, f136 castle cost, f140 price per charge step, f26 cast timer (> 0 running),
// f28 charge steps, f30 duration, f59 re-press allowed while held, f44 parked level + 1, f36 hand
// marker of a steal, f54 steal lock, f56 POSSESS re-press, f40 the entity it was stolen from,
// dest_x/dest_y/site_z the TELEPORT saved point.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "sim/engine/tables.hpp"
#include "sim/engine/world.hpp"

namespace ruv::sim {

inline constexpr uint8_t kVn2Spells = 26;
inline constexpr uint8_t kNoHandSpell = 255;
inline constexpr uint8_t kStolenTokenState = 78;

// The castle price ladder by castle tier 0..7.
inline constexpr std::array<int64_t, 8> kCastlePriceLadder{1000, 10000, 20000, 40000, 80000, 160000, 320000,
                                                           300000000};

// The spell's record when the table has one.
const SpellRecord* vn2_spell_record(const World& world, uint8_t spell);
// The record's level count, read as a signed byte.
int8_t vn2_level_count(const SpellRecord& record);
// Level row min(level, 2) of the spell; all zero when the table has no record for it.
SpellLevelRow vn2_level_row(const World& world, uint8_t spell, int level);

// ---- Levels and experience ----

void refresh_spell_level(World& world, uint8_t seat, uint8_t spell, bool announce);
void award_spell_xp(World& world, uint16_t player_id, uint8_t spell, int32_t amount);

// ---- Hands, prices, levels of a token ----

void set_hand_spell(World& world, uint8_t seat, uint8_t hand, uint8_t spell);
int32_t vn2_spell_price(const World& world, uint8_t seat, uint8_t spell, uint8_t level,
                        std::optional<uint16_t> castle);
std::optional<uint16_t> find_seat_castle(const World& world, uint8_t seat);
// The first live castle (class 3, model 2, not done) whose owner is the tag.
std::optional<uint16_t> scan_owned_castle(const World& world, uint16_t owner);
void apply_spell_level(World& world, uint8_t seat, uint16_t token, uint8_t level, std::optional<uint16_t> castle);
void reprice_spell_token(World& world, uint8_t seat, uint16_t token);

// ---- Binding, granting, selecting ----

void bind_spell_token(World& world, uint8_t seat, uint16_t token, uint8_t spell);
std::optional<uint16_t> grant_spell_token(World& world, uint8_t seat, uint8_t spell);
void grant_starting_spells(World& world, uint8_t seat);
void select_vn2_spell(World& world, uint8_t seat, uint8_t spell, uint8_t level_cap, bool hand);

// ---- Options and campaign set-up (second-game worlds only) ----

struct SpellXpEntry {
  uint8_t spell = 0;
  int32_t xp = 0;
};
void set_granted_spell_xp(World& world, uint8_t seat, std::span<const SpellXpEntry> entries);
void set_spellbook_xp(World& world, uint8_t seat, std::span<const SpellXpEntry> entries);
void apply_spell_level_caps(World& world, uint8_t seat, const std::array<uint8_t, 26>& levels,
                            const std::array<uint8_t, 26>& caps, uint8_t hand0, uint8_t hand1);

// ---- Casting from the book ----

bool vn2_spell_affordable(const World& world, uint8_t seat, uint16_t token);
void start_vn2_spell_cast(World& world, uint8_t seat, uint8_t spell, uint8_t hand);
void break_seat_invisibility(World& world, uint8_t seat, uint8_t spell);
void end_vn2_spell_effect(World& world, uint8_t seat, uint8_t spell, uint16_t token);
void steal_hand_spell_token(World& world, uint16_t victim, uint8_t hand);

// The seat's mana as the book pays with it: the vaskel's f140, or the record's with
// RUV_NO_HUMAN_MANA_ON_RECORD set or without a vaskel.
int32_t vn2_book_mana(const World& world, uint8_t seat);
// Whether the level has a cave layer (a ceiling plane).
bool level_has_cave_layer(const World& world);

// ---- Texts ----

// Text ids 159..265 of the second game's text table; empty outside.
std::string_view vn2_text(int32_t id);
std::string spell_level_name(const World& world, uint8_t spell, uint8_t level);
std::string format_spell_improved_message(uint8_t spell);

// ---- The HUD's copy of the book ----

struct SpellbookViewRow {
  bool held = false;
  bool active = false;
  bool expiring = false;
  int32_t total_xp = 0;
  std::array<int32_t, 3> thresholds{};
  std::array<bool, 3> castle_can_pay{};
  int32_t price = 0;
  std::array<int32_t, 3> level_prices{};
  bool operator==(const SpellbookViewRow&) const = default;
};
struct SpellbookView {
  std::array<SpellbookViewRow, 26> spells{};
  std::array<uint8_t, 26> reached_level{};
  std::array<uint8_t, 26> current_level{};
  std::array<uint8_t, 26> level_cap{};
  uint8_t hand0 = kNoHandSpell;
  uint8_t hand1 = kNoHandSpell;
  bool cave_layer = false;
  bool operator==(const SpellbookView&) const = default;
};
SpellbookView vn2_spellbook_view(const World& world, uint8_t seat);

}  // namespace ruv::sim
