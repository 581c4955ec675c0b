#pragma once
// World: the whole simulation state of one level. It has two parts: `g`, the engine globals that
// the engine core of both games works on, and the level and seat fields around it. The World owns
// everything it holds; entities refer to each other by u16 slot, never by address. One thread
// touches it.
//
// Per-seat vectors hold exactly one row per seat (1 to 8 seats); a row is appended to all of them
// at once by append_seat_rows. Tables indexed by wizard number have eight entries.
#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/result.hpp"
#include "sim/engine/entity.hpp"
#include "sim/engine/tables.hpp"
#include "sim/game_id.hpp"

namespace ruv::sim {

inline constexpr size_t kMapCells = 65536;    // 256 x 256 cells of 256 position units
inline constexpr size_t kPlaneBytes = 65536;  // one byte per map cell
inline constexpr size_t kMaxSeats = 8;
inline constexpr size_t kCornerWords = 2401;
inline constexpr uint64_t kNoCell = std::numeric_limits<uint64_t>::max();
inline constexpr uint64_t kUnlimitedCursor = std::numeric_limits<uint64_t>::max();
// The sound queue keeps at most this many requests between two takes (the newest).
inline constexpr size_t kSoundQueueCap = 4096;

// The map cell of a position: row = high byte of y, column = high byte of x.
constexpr uint32_t map_cell_of(uint16_t x, uint16_t y) { return (uint32_t{y} & 0xFF00u) | (uint32_t{x} >> 8); }

// The five terrain planes, in this order. Angle byte: bits 0-2 terrain class, bit 3 covered,
// bits 4-6 variant, bit 7 locked. The ceiling plane is empty unless the level is a cave.
struct TerrainPlanes {
  std::vector<uint8_t> height;
  std::vector<uint8_t> type;  // tile ids
  std::vector<uint8_t> shading;
  std::vector<uint8_t> angle;
  std::vector<uint8_t> ceiling;
  bool operator==(const TerrainPlanes&) const = default;
};

// Refuses planes that are not 65,536 bytes (the ceiling plane may also be empty), for the level
// load to report.
Status check_terrain_planes(const TerrainPlanes& planes);

// The engine's shape. A snapshot restores only into a world of the same shape.
struct Chassis {
  uint64_t pool_slots = 1000;
  uint64_t level_table_slots = 0;
  uint64_t bucket_models = 0;    // creatures of a model below it are listed in mob_chains
  uint16_t win_streak_ticks = 0; // run length that wins a first-game level
  uint32_t awake_gate_sq = 0;    // squared distance within which first-game creatures wake
  uint8_t ent_rand_width = 0;    // 1 = entity random words cut to 16 bits after each step
  std::vector<uint8_t> exempt_states;  // creature states left out of the chains and scans
  bool operator==(const Chassis&) const = default;
};

// The standard chassis of a game (vn1 and vn1uf share the first game's).
Chassis standard_chassis(GameId game);

// The eight per-game behaviour bytes, in this order. A value other than 1 selects the first
// game's behaviour.
enum class Verb : uint8_t {
  AwakeVerb,
  MovementVerb,
  DamageVerb,
  ObjectiveVerb,
  CorpseVerb,
  CommitGateVerb,
  FlightVerb,
  TargetingVerb,
};
struct VerbSet {
  std::array<uint8_t, 8> bytes{};
  uint8_t operator[](Verb verb) const { return bytes[static_cast<size_t>(verb)]; }
  uint8_t& operator[](Verb verb) { return bytes[static_cast<size_t>(verb)]; }
  bool operator==(const VerbSet&) const = default;
};
static_assert(sizeof(VerbSet) == 8);

// The verb row of a game: vn1 all 0; vn1uf all 0 but TargetingVerb 2; vn2 all 1.
VerbSet game_verbs(GameId game);

// An id list of one class, rebuilt by the tick head in ascending slot order; readers see only the
// first `cursor` entries.
struct IdChain {
  std::vector<uint16_t> ids;
  uint64_t cursor = kUnlimitedCursor;
  bool operator==(const IdChain&) const = default;
};

// The creature chains, one per model below chassis.bucket_models, with one cursor each.
struct MobChains {
  std::vector<std::vector<uint16_t>> chains;
  std::vector<uint64_t> cursors;
  bool operator==(const MobChains&) const = default;
};

// The residue latch of the second game's multi-part creature rules: a residue value some rule left
// behind (armed), a saved pair, and a pending entity slot whose live neighbours disarm it.
struct M27V34Slot {
  uint32_t armed = 0;   // nonzero: value holds a residue
  uint32_t value = 0;
  uint32_t saved_armed = 0;
  uint32_t saved_value = 0;
  uint16_t pending = 0;
  uint16_t slot = 0;    // the entity slot pending refers to
  uint8_t mark = 0;
  bool operator==(const M27V34Slot&) const = default;
};

// Owner tag -> the slots registered for it.
using OwnerRegister = std::map<uint16_t, std::vector<uint16_t>>;
// Ordered entity-slot sets; each slot carries one word (0 where the user keeps none).
using SlotMap = std::map<uint16_t, uint16_t>;

// A seat's six mail slots, when its mail is not held by its vaskel entity.
struct SeatMail {
  std::array<MailSlot, 6> slots{};
  bool operator==(const SeatMail&) const = default;
};

struct SeatKnock {
  uint16_t heading = 0;
  uint16_t step = 0;
  bool operator==(const SeatKnock&) const = default;
};

// A pose in a seat's whirlwind record.
struct WhirlPose {
  uint16_t x = 0;
  uint16_t y = 0;
  int16_t z = 0;
  uint16_t heading = 0;
  bool operator==(const WhirlPose&) const = default;
};

// A seat's whirlwind record (player_whirl), written by the whirlwind and consumed by the seat's
// drive: funnel 1 places the seat at pose_a, funnel 0 pushes it along mid_heading at speed (2: no
// record). pose_b is the seat's pose when the record was armed; crank_flag and bumps feed the
// seat's crank.
struct PlayerWhirl {
  uint16_t funnel = 0;
  WhirlPose pose_a;
  uint16_t mid_heading = 0;
  uint16_t speed = 0;
  WhirlPose pose_b;
  uint8_t armed = 0;
  uint8_t crank_flag = 0;
  uint8_t bumps = 0;
  uint8_t spare = 0;
  bool operator==(const PlayerWhirl&) const = default;
};
static_assert(sizeof(PlayerWhirl) == 26);

// The seat's scratch row that tick-time seat queries read when the seat's state is not taken
// from its vaskel entity.
struct SeatView {
  int32_t mana = 0;
  int32_t capacity = 0;
  uint16_t x = 0;
  uint16_t y = 0;
  uint16_t z = 0;
  uint16_t heading = 0;
  uint8_t dead = 0;
  uint8_t dead_copy = 0;  // the dead flag again; position lists leave such seats out
  bool operator==(const SeatView&) const = default;
};
static_assert(sizeof(SeatView) == 20);

struct M22SegResidue {
  uint16_t word = 0;
  uint32_t a = 2;
  uint32_t b = 0;
  bool operator==(const M22SegResidue&) const = default;
};

struct ByteFlagPair {
  uint8_t first = 0;
  uint8_t second = 0;
  bool operator==(const ByteFlagPair&) const = default;
};

// The seat's virtual map-cell link: the cell of its vaskel (kNoCell = none) and its successor.
struct SeatLink {
  uint64_t cell = kNoCell;
  uint16_t next = 0;
  bool operator==(const SeatLink&) const = default;
};

struct PendingKill {
  uint16_t victim = 0;
  uint16_t killer = 0;
  bool operator==(const PendingKill&) const = default;
};

// Sets the killer credited for a victim: the first pair with that victim is rewritten, else a pair
// is appended.
inline void set_small_pair_map(std::vector<PendingKill>& pairs, uint16_t victim, uint16_t killer) {
  for (PendingKill& p : pairs) {
    if (p.victim == victim) {
      p.killer = killer;
      return;
    }
  }
  pairs.push_back({victim, killer});
}

// The level's statistics and spell census, kept by the kill bookkeeping.
struct LevelStats {
  std::vector<PendingKill> pending_kills;      // (victim slot, killer tag), consumed by record_kill
  // The level's spell census: 26 little-endian u32 counters, one per second-game spell. In a
  // first-game world bytes 0..23 are its per-spell enable bytes, and the recount of switch 0 adds
  // to the u32 at byte offset m for a spell item of model m (census_spell_add).
  std::array<uint8_t, 104> census_spells{};
  uint32_t creature_total = 0;
  std::array<uint32_t, 9> kills{};  // by wizard number 0..7, then by nature
  uint32_t collected_spells = 0;
  uint32_t allowed_spells = 0;
  uint32_t missing_spells = 0;
  std::array<uint32_t, 2> counters{};  // the further pair of counters
  uint8_t recompute_spells = 0;        // set when the census restarts; the tick takes it up
  bool operator==(const LevelStats&) const = default;
};

// The u32 of the spell census that starts at byte `offset` (at most 100), little-endian.
inline uint32_t census_spell_word(const LevelStats& stats, size_t offset) {
  RUV_ASSERT(offset + 4 <= stats.census_spells.size());
  const auto& b = stats.census_spells;
  return uint32_t{b[offset]} | uint32_t{b[offset + 1]} << 8 | uint32_t{b[offset + 2]} << 16 |
         uint32_t{b[offset + 3]} << 24;
}
// Adds one (wrapping) to that u32.
inline void census_spell_add(LevelStats& stats, size_t offset) {
  const uint32_t v = census_spell_word(stats, offset) + 1u;
  for (size_t i = 0; i < 4; ++i) stats.census_spells[offset + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A level row that had no constructor, counted per (class, model).
struct Misfit {
  uint16_t class_ = 0;
  uint16_t model = 0;
  uint32_t count = 0;
  bool operator==(const Misfit&) const = default;
};

// A sound the simulation asks for: at an entity (flag 0) or for a seat (flag 1, no position).
struct SoundRequest {
  uint16_t x = 0;
  uint16_t y = 0;
  uint16_t z = 0;
  uint16_t entity = 0;
  uint8_t sound = 0;
  uint8_t flag = 0;
  bool operator==(const SoundRequest&) const = default;
};
static_assert(sizeof(SoundRequest) == 10);

struct CastXp {
  uint16_t seat_id = 0;
  uint16_t spell = 0;
  uint32_t xp = 0;
  bool operator==(const CastXp&) const = default;
};
static_assert(sizeof(CastXp) == 8);

struct SeatMailRow {
  uint16_t id = 0;
  uint8_t value = 0;
  uint8_t spare = 0;
  bool operator==(const SeatMailRow&) const = default;
};
static_assert(sizeof(SeatMailRow) == 4);

struct BeamDefer {
  uint8_t beam = 0;  // set while a second-game beam is traced: move_thing unlinks without relinking
  std::array<uint8_t, 18> deferred{};
  bool operator==(const BeamDefer&) const = default;
};

struct PredAxis {
  uint16_t x = 0;
  uint16_t y = 0;
  int16_t z = 0;
  bool operator==(const PredAxis&) const = default;
};

// The castle ladder register row of an owner: for tiers 1..7 (index tier - 1) the CASTLE spell
// level's first value (life multiplier) and its mode byte (the castle pieces' kind).
struct CastleLadderRegister {
  uint16_t owner = 0;
  std::array<uint8_t, 7> value{};
  std::array<uint8_t, 7> kind{};
  bool operator==(const CastleLadderRegister&) const = default;
};
static_assert(sizeof(CastleLadderRegister) == 16);

struct CastleWatchdog {
  uint32_t count = 0;
  uint64_t tick = 0;
  bool operator==(const CastleWatchdog&) const = default;
};

// The engine globals, in declaration order.
// What the last recycle rebuild found, kept to spare a full pool the same fruitless scan: `dry`
// when it found nothing and no thing has been made, or given the recyclable bit, since. Derived
// from the pool, never hashed or saved, and no part of a world's identity (it compares equal).
struct RecycleScanMemo {
  bool dry = false;
  bool operator==(const RecycleScanMemo&) const { return true; }
};

// The slots that may hold a thing, one bit per slot, so that passes over the pool visit only those,
// in ascending order: every slot whose class is not 0 has its bit. A slot gets it when it is taken
// and loses it when it is freed; a freshly taken slot still of class 0 keeps it. Derived from the
// pool: rebuilt on world build and restore, never hashed or saved, and no part of a world's
// identity (it compares equal).
struct LiveSlotIndex {
  std::vector<uint64_t> words;
  bool operator==(const LiveSlotIndex&) const { return true; }
};

struct EngineGlobals {
  TerrainPlanes t;
  BakedTables assets;
  std::vector<uint16_t> retile;      // corner words, one per corner-table row
  std::vector<uint16_t> map_entity;  // head of each map cell's list, 0 = empty
  std::vector<Entity> ent;           // the entity pool, chassis.pool_slots records
  std::vector<uint32_t> slot_gen;    // per-slot generation counters
  std::vector<uint16_t> free;        // free-slot stack, popped from the end
  IdChain ball_chain, wiz_chain, proj_chain, bldg_chain, paint_chain;
  MobChains mob_chains;
  std::vector<uint16_t> vn2_recycle;
  uint32_t recycle_taken = 0;
  uint32_t recycle_rejected = 0;
  bool recycle_rebuild = false;
  bool recycle_mask_check = false;
  RecycleScanMemo recycle_scan;
  LiveSlotIndex live_slots;
  M27V34Slot m27_v34_slot;
  std::vector<uint16_t> vn2_pinned;  // per seat
  std::vector<uint16_t> vn1_pinned;  // per seat
  OwnerRegister vn1_guard_reg;
  OwnerRegister vn1_balloon_reg;
  std::vector<uint8_t> human_seat;   // per seat: wizard number, at most 7
  std::vector<uint16_t> human_tag;   // per seat (0xFFFF)
  uint32_t rand = 0;
  uint16_t pseudo = 0;
  uint32_t crt_rand = 1;
  std::array<uint8_t, 20> spawn_count{};
  std::vector<SeatMail> player_mail;         // per seat
  std::vector<uint64_t> player_damage;       // per seat
  uint16_t erupting = 0;
  uint16_t plume = 0;
  std::vector<SeatKnock> player_knock;       // per seat
  uint32_t vn1_buffet_post = 0;  // a creature's knock for a rival wizard: its entity | heading << 16
  std::vector<uint16_t> player_spin;         // per seat
  std::vector<PlayerWhirl> player_whirl;     // per seat
  std::vector<uint8_t> ww_walk_published;    // per seat
  std::vector<SeatView> seat_view;           // per seat
  M22SegResidue m22_seg_residue;
  std::vector<std::array<uint8_t, 6>> player_hurl;         // per seat
  std::vector<std::array<uint8_t, 20>> player_flood_pull;  // per seat
  std::vector<uint32_t> player_deflect_debit;              // per seat
  std::vector<ByteFlagPair> vn2_debuffs;                   // per seat
  std::array<uint16_t, 8> rival_ents{};      // by wizard number: owner tag of the rival's entities
  std::array<uint16_t, 8> castle_reg{};      // by wizard number: its castle entity
  std::array<uint16_t, 8> vn2_life_scale{256, 256, 256, 256, 256, 256, 256, 256};
  std::vector<uint16_t> player_aggro;        // per seat
  std::array<uint8_t, 16> rival_wanted{};
  std::vector<uint8_t> player_invisible;     // per seat
  uint8_t player_ghost = 0;
  std::vector<std::array<uint8_t, 4>> player_vel;  // per seat
  uint8_t vn2_flyers_clear = 0;
  uint8_t skeletons_convert_traders = 0;
  std::vector<uint16_t> human_roll_0x20;     // per seat
  std::vector<uint8_t> player_rebound_reg;   // per seat
  std::vector<SeatLink> player_chain;        // per seat
  std::vector<uint32_t> kills, shots, hits;  // per seat each
  LevelStats stats;
  std::vector<uint16_t> player_danger;       // per seat
  std::vector<uint32_t> banked_houses;       // per seat
  std::array<uint32_t, 8> rival_banked_houses{};
  std::vector<uint8_t> castle_alert, player_alert, balloon_alert;  // per seat each
  uint32_t pal_flash = 0;
  uint32_t exhausted = 0;  // allocations that found no slot, saturating
  CastleWatchdog castle_watchdog_fired;
  Chassis chassis;
  VerbSet verbs;
  uint8_t verb_fallbacks = 0;
  std::vector<Misfit> misfits;
  std::vector<SoundRequest> sounds;  // at most kSoundQueueCap rows, the newest
  uint32_t sounds_dropped = 0;       // oldest rows dropped at the cap, saturating
  uint8_t terrain_dirty = 0;
  uint8_t vn2_night_shade = 0;
  std::array<uint8_t, 32> vn2_spawn_ord{};
  std::vector<uint32_t> vn2_player_drain;    // per seat
  uint32_t vn2_rival_leech = 0;
  std::vector<uint32_t> vn2_scrolls;         // per seat
  std::vector<uint32_t> vn2_spell_tokens;    // per seat
  std::vector<CastXp> vn2_cast_xp;
  std::vector<uint16_t> vn2_ladder_sync;
  std::vector<uint16_t> vn2_spare_list;      // empty at build
  std::vector<SeatMailRow> vn2_castle_lock_mail;
  std::vector<SeatMailRow> vn2_steal_mail;
  std::vector<std::array<uint8_t, 14>> bolt_fx;
  std::vector<uint16_t> volcano_blind;
  uint16_t vn1_aim_latch = 0;
  BeamDefer vn2_beam_defer;
  PredAxis vn2_pred_axis;
  SlotMap vn2_aura_claim;
  SlotMap vn2_wanted;
  std::vector<uint32_t> vn2_rebound_precise;  // per seat
  SlotMap vn2_allied;
  std::vector<CastleLadderRegister> vn2_castle_research;
  std::vector<uint32_t> vn2_mobilize;        // per seat
  std::vector<uint32_t> vn2_slow;            // per seat

  bool operator==(const EngineGlobals&) const = default;
};

// ---- Records of the level and seat fields ----

// A second-game objective row.
struct ObjectiveRow {
  uint16_t target_tag = 0;  // bit 0 set = target present
  uint16_t target = 0;
  uint32_t value = 0;
  int16_t x = 0;
  int16_t y = 0;
  uint8_t pulse = 0;
  uint8_t kind = 0;
  uint8_t state = 0;  // 1 open, 2 complete
  uint8_t item = 0;
  bool operator==(const ObjectiveRow&) const = default;
};
static_assert(sizeof(ObjectiveRow) == 16);


// A second-game stage variable (row 0 is an empty row; at most 11 rows).
struct StageVarRow {
  int16_t x = 0;         // kinds 1 and 2: cell column x 256
  int16_t y = 0;         // kinds 1 and 2: cell row x 256
  uint16_t thing_id = 0; // level-thing index x + 256 y
  uint16_t value = 0;
  uint16_t watched = 0;  // entity of the thing named by value, once bound
  uint16_t argument = 0; // a kind-7 row's switch key
  uint8_t kind = 0;      // 1..15, 0 = empty row
  uint8_t flags = 0;     // bit 0 by model, bit 1 by-model watch, bit 2 fired, bits 3-4 fired by key, bits 5-6 trigger mode
  uint8_t next = 0;
  uint8_t trigger_count = 0;
  uint8_t thing_model = 0;
  uint8_t watched_model = 0;
  bool operator==(const StageVarRow&) const = default;
};
static_assert(sizeof(StageVarRow) == 18);

// A creature watched by a stage variable.
struct StageWatch {
  uint16_t thing = 0;
  uint16_t argument = 0;  // kind 6: the row's argument; later the resolved watched thing
  uint16_t row = 0;       // only the low byte is used
  bool operator==(const StageWatch&) const = default;
};
static_assert(sizeof(StageWatch) == 6);

// A rival's goal (Defense only in the second game).
enum class RivalGoal : uint8_t {
  Fresh,
  Upgrade,
  Build,
  Possess,
  RaidCastle,
  AttackWizard,
  RaidBalloon,
  HuntMana,
  Home,
  Cruise,
  Defense,
};

// A first-game rival wizard, one per computer wizard in `rivals` (its index there is its rival
// index). Arrays of 24 are indexed by first-game spell, arrays of 8 by wizard number.
struct RivalVn1 {
  std::array<uint8_t, 24> known{};        // 1 = owns the spell
  std::array<uint8_t, 24> learnable{};    // non-zero = may be alerted to the spell
  std::array<uint8_t, 8> enemy{};         // 1 = declared enemy: hate does not fall back
  std::array<uint16_t, 24> tokens{};      // the spell's token entity, 0 = none
  std::array<int32_t, 24> token_list{};   // tokens in order of creation (spell numbers, -1 = none, while dead)
  std::array<uint16_t, 24> learn_timer{};
  std::array<uint16_t, 24> recast{};      // ticks before the spell may be cast again
  int32_t mana = 0;
  int32_t mana_max = 0;
  int32_t mana_delta = 0;                 // added to mana at the next rival tick
  std::array<uint16_t, 8> hate{};         // 24607 at rest
  uint16_t site_x = 0;                    // planned castle site
  uint16_t site_y = 0;
  int32_t life_delta = 0;                 // life added to the wizard entity per tick
  uint16_t wizard = 0;                    // the wizard entity, 0 = none
  int16_t temper = 0;
  int16_t accuracy = 0;
  int16_t skill = 0;
  int16_t hold = 0;                       // negative: attack held off
  uint16_t target = 0;
  uint16_t target_tag = 0;
  int16_t jink = 0;
  uint16_t knock_heading = 0;
  int16_t knock = 0;
  int16_t speed = 0;
  uint16_t mail_guard = 0;                // non-zero: the wizard's mail is discarded
  uint16_t hurt = 0;
  uint8_t poor = 0;
  uint8_t steer = 0;
  uint8_t eliminated = 0;
  uint8_t shield_up = 0;
  uint8_t invisible_up = 0;
  uint8_t rebound_up = 0;
  uint8_t husk_watch = 0;
  uint8_t goal = 0;                       // a RivalGoal
  uint8_t wizard_number = 0;
  bool operator==(const RivalVn1&) const = default;
};
static_assert(sizeof(RivalVn1) == 368);

// One row of the HUD's message queue (`messages`, oldest first).
struct WorldMessage {
  std::string text;
  uint8_t from_seat = 0;  // 1: the message concerns `seat`
  uint8_t seat = 0;
  uint16_t ticks = 0;     // display time left; the row leaves the queue at 0
  uint8_t kind = 0;       // 0, 1 or 2: which older rows the row replaces
  uint32_t colour = 0;    // 24-bit colour for the HUD
  bool operator==(const WorldMessage&) const = default;
};

// A seat's second-game spellbook (340 bytes), one per seat (also made for first-game seats and
// left untouched there). Arrays are indexed by the second-game spell id 0..25.
struct SpellBook {
  std::array<int32_t, 26> earned_xp{};   // experience earned by casting
  std::array<int32_t, 26> granted_xp{};  // experience granted by campaign carry or set-up
  std::array<uint16_t, 26> tokens{};     // token entity of the spell, 0 = not owned
  std::array<uint8_t, 26> level_reached{};
  std::array<uint8_t, 26> level{};
  std::array<uint8_t, 26> level_cap{};   // 0..2
  uint8_t left_hand = 255;               // spell id, 255 = none
  uint8_t right_hand = 255;
  bool operator==(const SpellBook&) const = default;
};
static_assert(sizeof(SpellBook) == 340);

// A fresh spellbook: all zero, both hands empty (255).
SpellBook default_spellbook();
// Whether the book still holds the fresh contents (tokens, experience, levels and caps all zero,
// both hands 255).
bool spellbook_row_is_default(const SpellBook& book);

// A second-game rival wizard, one per computer wizard in `vn2_rivals`. Arrays of 26 are indexed by
// second-game spell, arrays of 8 by wizard number.
struct RivalVn2 {
  uint32_t duel_on = 0;         // bit 0: tethered by a duel the rival cast
  int32_t duel_tether = 0;      // tether length 1024..3072
  uint16_t duel_partner = 0;
  uint8_t duel_level = 0;
  std::array<uint8_t, 8> hate_lock{};  // bit 0: hate toward that wizard does not decay
  SpellBook book;
  std::array<uint16_t, 26> cooldown{};
  int32_t purse = 0;
  int32_t max_purse = 0;
  int32_t mana_rate = 0;
  int32_t life_rate = 0;
  std::array<uint16_t, 8> hate{};  // 24607 at rest
  uint16_t castle_site_x = 0;
  uint16_t castle_site_y = 0;
  std::array<uint8_t, 26> owned{};
  uint16_t wizard = 0;
  uint16_t trait_hate = 0;
  uint16_t trait_aim = 0;
  uint16_t trait_pace = 0;
  uint16_t life = 0;            // life scale, 256 = 10000 life
  int16_t burst = 0;            // rapid-fire counter; negative = pause ticks left
  uint16_t target = 0;
  uint16_t target_sig = 0;
  int16_t strafe = 0;
  int16_t speed = 0;
  uint16_t knock_heading = 0;
  int16_t knock_speed = 0;
  uint16_t grace = 0;           // mail-immunity ticks
  uint8_t poverty_latch = 0;
  uint8_t speed_set = 0;
  uint8_t ceiling_latch = 0;
  uint8_t banished = 0;
  uint8_t shield_on = 0;
  uint8_t invisible_on = 0;
  uint8_t rebound_on = 0;
  uint8_t goal = 0;             // 0..10, 0 = Fresh
  uint8_t wizard_number = 0;
  uint8_t weave_step = 0;
  uint8_t weave_dir = 0;
  uint8_t shield_state = 0;
  uint8_t cave_mode = 0;
  uint8_t cave_dir = 0;
  bool operator==(const RivalVn2&) const = default;
};
static_assert(sizeof(RivalVn2) == 516);

struct StagePair {
  uint16_t entity = 0;
  uint16_t row = 0;
  bool operator==(const StagePair&) const = default;
};

struct Vn2StageVars {
  std::vector<StageVarRow> rows;
  std::vector<StageWatch> watches;
  std::vector<StagePair> pairs;
  bool operator==(const Vn2StageVars&) const = default;
};

// The seat's first-game start and token-cast pose.
struct CastPose {
  uint16_t x = 0;
  uint16_t y = 0;
  int16_t z = 0;
  uint16_t angle_a = 0;
  uint16_t angle_b = 0;
  uint16_t word = 0;
  bool operator==(const CastPose&) const = default;
};
static_assert(sizeof(CastPose) == 12);

struct PendingTeleport {
  float x = 0;
  float y = 0;
  uint32_t state = 2;  // 2 = none
  float z = 0;
  bool operator==(const PendingTeleport&) const = default;
};

// An optional pair of words: tag 0 = none.
struct OptPair16 {
  uint16_t tag = 0;
  uint16_t a = 0;
  uint16_t b = 0;
  bool operator==(const OptPair16&) const = default;
};

struct SeatPoint {
  uint16_t x = 0;
  uint16_t y = 0;
  int16_t z = 0;
  bool operator==(const SeatPoint&) const = default;
};

// The state of one wizard seat (168 bytes), made by add_seat. While the seat's vaskel entity
// exists several values live on it instead (life, mana, state, flag bits) and the record copy may
// be stale: read them through the seat accessors.
struct SeatRecord {
  uint16_t teleport_tag = 0;  // remembered teleport point (first-game Teleport): 1 = present
  uint16_t teleport_x = 0;
  uint16_t teleport_y = 0;
  int16_t teleport_z = 0;
  std::array<uint8_t, 24> jar{};          // per first-game spell: regrant pending (set at death)
  std::array<uint8_t, 24> spell_marks{};  // per first-game spell: the lost token's flag bit 18
  int32_t mana = 1000;
  int32_t mana_capacity = 1000;
  int32_t income = 0;      // signed mana change waiting to be applied
  int32_t owned_mana = 0;  // counted by the tick's census
  int32_t census = 0;      // the effective copy carries the world's mana_census_total
  std::array<uint16_t, 24> ring_tokens{};  // per first-game spell: the seat's token entity
  float accel_rate = 0;    // rate of the running speed effect or barrel roll (the boost value)
  int32_t life = 10000;
  int32_t regen_step = 0;  // life added per regeneration step
  int32_t timer = 0;       // record copy of the second-game vaskel's f26 word
  uint8_t hand0_present = 0;  // left hand: spell held when present
  uint8_t hand0_spell = 0;
  uint8_t hand1_present = 0;  // right hand
  uint8_t hand1_spell = 0;
  uint16_t grace = 100;       // respawn grace in ticks
  int16_t regen_delay = 0;    // ticks before life regeneration resumes
  int16_t death_timer = 0;    // death-phase timer (the fall speed of a dying seat)
  uint16_t f38 = 0;           // record copy of the vaskel's f38: the seat's killer
  uint8_t flag14 = 0;         // bit 0: first-game shield (vaskel flag bit 14)
  uint8_t shield = 0;         // bit 0: second-game shield (vaskel flag bit 20)
  uint8_t invisible = 0;      // bit 0 (vaskel flag bit 5)
  uint8_t rebound_on = 0;
  uint8_t beyond_sight_on = 0;
  uint8_t heal_on = 0;
  uint8_t speed_on = 0;
  uint8_t lost = 0;           // the effective copy carries the world's lost flag
  uint8_t banished = 0;
  uint8_t banish_parked = 0;  // the ghost flag: a banished seat reached the dead state once
  uint8_t state = 0;          // 0 alive, 1 dying, 2 dead
  uint8_t accel_dir = 0;      // 1 forward, 0xFF backward, 0 none
  uint8_t accel_mag = 0;      // the boost lock: level 1..8 of a running second-game Speed Up, 0 none
  uint8_t invisible_spell_on = 0;
  uint8_t morph_on = 0;
  uint8_t countdown = 0;      // hit marker: 5 at every hit, lowered by the tick tail
  bool operator==(const SeatRecord&) const = default;
};
static_assert(sizeof(SeatRecord) == 168);

struct Vn2Books {
  std::vector<SpellBook> books;                      // per seat
  std::vector<std::array<uint8_t, 24>> level_caps;   // per seat: the first game's spell caps 0..2
  bool operator==(const Vn2Books&) const = default;
};

struct PendingRespawn {
  uint8_t present = 0;
  float x = 0;
  float y = 0;
  float z = 0;
  bool operator==(const PendingRespawn&) const = default;
};

// The seat's optional event (flash) row: bit 0 of `present` = open. While it is open the World
// holds the seat at the pose it carries (the session's hold pose).
struct SeatEventRow {
  uint8_t present = 0;
  uint8_t kind = 0;
  uint8_t kind_arg = 0;  // the byte after the kind
  uint8_t spare0 = 0;
  int32_t timer = 0;
  uint16_t target = 0;
  int16_t word = 0;
  uint16_t x = 0;  // the held pose
  uint16_t y = 0;
  int16_t z = 0;
  uint16_t yaw = 0;
  uint32_t spare1 = 0;
  bool operator==(const SeatEventRow&) const = default;
};
static_assert(sizeof(SeatEventRow) == 24);

// The result of the seat's last first-game dying-fall step; the first word is the set flag, which
// the session clears after every world tick (its tick marker).
struct SeatStepResult {
  uint16_t set = 0;
  uint16_t x = 0;
  uint16_t y = 0;
  int16_t z = 0;
  bool operator==(const SeatStepResult&) const = default;
};
static_assert(sizeof(SeatStepResult) == 8);

struct StartMarker {
  uint16_t present = 0;
  int16_t x = 0;  // cells
  int16_t y = 0;
  bool operator==(const StartMarker&) const = default;
};

// The gate of a second-game seat's shrine scan when it lands from a warp: while armed, shrines
// above the entity-index threshold are tested at the warp point, the others where the seat is.
struct DolmenGate {
  uint8_t armed = 0;
  uint16_t threshold = 0;
  bool operator==(const DolmenGate&) const = default;
};

// The pull of a seat's duel grip toward its partner, as the tick head computes it with the
// original's grip (RUV_NO_VN1_DUEL_GRIP_EXACT): the heading toward the partner and the pull.
struct DuelGripPull {
  uint16_t heading = 0;
  uint16_t pull = 0;
  bool operator==(const DuelGripPull&) const = default;
};
static_assert(sizeof(DuelGripPull) == 4);

struct OptByte {
  uint8_t present = 0;
  uint8_t value = 0;
  bool operator==(const OptByte&) const = default;
};

struct SnapshotRequest {
  uint16_t armed = 0;
  uint16_t slot = 0;
  bool operator==(const SnapshotRequest&) const = default;
};

// A beam the doomsday pyramid points at the first seat: its heading and width, and (on the
// one-shot record) the flag that asks for it to be drawn once.
struct DoomBeamRecord {
  uint16_t heading = 0;
  uint16_t width = 0;
  uint8_t flag = 0;
  bool operator==(const DoomBeamRecord&) const = default;
};

struct World {
  EngineGlobals g;

  std::vector<ObjectiveRow> objectives;
  Vn2StageVars vn2_stagevars;
  std::vector<uint8_t> vn2_vaskel_stall;           // per seat
  std::vector<uint16_t> vn2_seat_vaskels;          // per seat
  std::vector<uint16_t> vn1_seat_vaskels;          // per seat
  std::vector<uint32_t> seat_flags;                // per seat
  std::vector<CastPose> vn1_cast_pose;             // per seat
  std::vector<std::array<int32_t, 24>> vn1_acq;    // per seat
  std::vector<LevelTableRow> table;
  std::vector<LevelTableRow> table_as_built;
  std::vector<PendingTeleport> pending_teleport;   // per seat
  // Seat state rows of the drive, casting and death phases (per seat each).
  std::vector<OptPair16> warp_row;                 // tag 1 = a teleport sent the seat; a = the sending slot
  std::vector<uint8_t> stop_request;               // stop the seat (taken by the session)
  std::vector<OptPair16> speed_request;            // tag 1 = a speed to impose, a = the speed (i16)
  std::vector<uint8_t> vn1_v14;                    // the model-switch latch
  std::vector<uint16_t> controller_slot;
  std::vector<uint8_t> seat_can_trigger;           // the alive byte: life >= 0 at the tick head; initial 1
  std::vector<uint8_t> seat_flag_bit12;            // written by set_seat_flag_bit12
  std::vector<OptPair16> seat_pair_c;
  std::vector<SeatStepResult> seat_step_results;
  std::vector<uint16_t> seat_start_z;              // the seat's height at the start of the tick
  std::vector<SeatRecord> player;                  // per seat
  std::vector<RivalVn1> rivals;
  std::vector<RivalVn2> vn2_rivals;
  std::vector<SeatPoint> seat_fallback;            // per seat
  std::vector<uint8_t> seat_jar_poll_flag;         // per seat, initial 1
  std::vector<SeatPoint> human_pose_prev;          // per seat
  std::vector<uint16_t> human_yaw;                 // per seat
  std::vector<uint16_t> human_yaw_prev;            // per seat
  std::vector<uint8_t> fallen_rivals;              // wizard numbers in order of death (note_fallen_rival)
  std::vector<std::array<uint8_t, 12>> duel_grip;  // per seat
  std::vector<std::array<uint8_t, 12>> spell_effect_rows;  // per seat
  Vn2Books vn2_book;
  std::vector<uint16_t> win_streak;                // per seat
  std::vector<uint8_t> won;                        // per seat
  std::vector<ByteFlagPair> prev_buttons;          // per seat
  std::vector<ByteFlagPair> accel_veto;            // per seat
  std::vector<PendingRespawn> pending_respawn;     // per seat
  std::vector<WorldMessage> messages;              // at most 8
  std::vector<SeatEventRow> seat_event;            // per seat (the hold pose)
  std::vector<uint8_t> castle_surcharge;           // per seat
  std::vector<DolmenGate> seat_dolmen_gate;        // per seat
  std::vector<DuelGripPull> duel_grip_pull;        // per seat
  std::optional<std::vector<uint8_t>> height_copy;
  std::optional<std::vector<Entity>> midwalk_snapshot;
  std::array<StartMarker, 8> start_markers{};      // by wizard number
  std::unordered_map<uint16_t, uint8_t> token_hand_map;  // only looked up, never iterated
  uint64_t objective_index = 0;
  std::array<uint8_t, 8> wiz_charge{};
  std::array<std::array<uint16_t, 8>, 8> kill_tally{};  // by wizard number of the victim
  SnapshotRequest snapshot_request;
  std::array<uint8_t, 28> rule_options{};
  uint32_t vn2_turn = 0;
  uint32_t vn1_frame = 0;
  uint32_t mana_census_total = 0;
  uint32_t granted_spells = 0;
  OptByte speech_cue;
  OptByte marker_request;
  int16_t objective_pause = 0;
  int16_t doomsday_counter = 0;
  uint16_t vn1_objective_pct = 0;
  uint8_t volcano_flag = 0;
  uint8_t vn1_hud_drawn = 1;
  std::array<uint8_t, 3> level_flags{};  // doomsday, no-experience, castle-death purge
  uint8_t placeholder_flag = 0;
  uint8_t terrain_changed = 0;
  uint8_t item_changed = 0;
  uint8_t lost = 0;
  uint8_t grant_mode = 0;
  std::array<uint8_t, 2> cheat_bytes{};  // the second is the free-spells flag
  uint8_t strict_retail = 0;
  uint8_t measured_terrain = 0;
  uint8_t height_copy_request = 0;
  uint8_t pending_restart = 0;
  uint8_t further_byte_a = 0;
  uint8_t ghost_option = 0;
  uint8_t trigger_off = 0;
  uint8_t further_byte_b = 0;
  GameId game = GameId::vn1;
  uint8_t level_end_countdown = 0;
  uint8_t delayed_rebuild_countdown = 0;
  uint8_t invincible = 0;  // the application's invincibility option: seats total damage mail only
  // Roll counts of whirlwinds carrying a seat, summed by the walk. The original kept one count
  // for the whole process (shared by two worlds of a netplay host); each World keeps its own.
  uint32_t whirl_roll_count = 0;
  // Where a second-game seat's fall puff was last made while the seat was free to move; a seat
  // held by a whirlwind puffs there instead.
  SeatPoint fall_puff_anchor;
  // The last seat position a flood/quake carried; nothing reads it, and it stays out of hashes.
  SeatPoint flood_carried_seat;
  // Set when a seat's carry (seat_event) reached its end state.
  uint8_t carry_ended = 0;
  // The doomsday pyramid's marks: its ring of sinking terrain has run, the level's mana spheres
  // were taken, and the beam records (one-shot by default; the plain one without the fix).
  uint8_t doom_ring_done = 0;
  uint8_t doom_sink_done = 0;
  DoomBeamRecord doom_beam_oneshot;
  DoomBeamRecord doom_beam;
  // Set by a second-game creature's behaviour: low 16 bits the tag of a wizard that loses mana,
  // applied by the walk right after the step (0 = none).
  uint32_t pending_mana_hit = 0;
  // Set when a seat that has won the level asks to respawn: the application leaves the level.
  uint8_t exit_request = 0;
  // Set when a dead seat that has won respawns without a castle; holds every seat's autofire.
  uint8_t level_won = 0;
  // While set, the model 9 creature also hunts model 14 (see split_m9_on_prey); 0 at build.
  uint8_t m9_extra_prey = 0;
};

// The random words, each stepped x := x * 9377 + 9439 (wrapping) unless said otherwise; each
// returns the new value.
inline uint32_t step_world_rand(EngineGlobals& g) { return g.rand = g.rand * 9377u + 9439u; }
inline uint16_t step_pseudo(EngineGlobals& g) { return g.pseudo = static_cast<uint16_t>(g.pseudo * 9377u + 9439u); }
// The second generator: x := x * 1103515245 + 12345; yields (x >> 16) & 0x7FFF.
inline uint32_t step_crt_rand(EngineGlobals& g) {
  g.crt_rand = g.crt_rand * 1103515245u + 12345u;
  return (g.crt_rand >> 16) & 0x7FFFu;
}
// The level's movement verb (0 or 1).
inline uint8_t movement_verb(const EngineGlobals& g) { return g.verbs[Verb::MovementVerb]; }
inline uint8_t movement_verb(const World& w) { return movement_verb(w.g); }

// An entity's own word, cut to its low 16 bits when the chassis selects 16-bit entity words.
inline uint32_t step_thing_rand(EngineGlobals& g, uint16_t slot) {
  RUV_ASSERT(slot < g.ent.size());
  uint32_t& r = g.ent[slot].rand;
  r = r * 9377u + 9439u;
  if (g.chassis.ent_rand_width != 0) r &= 0xFFFFu;
  return r;
}

// An entity's own word stepped in full 32 bits, whatever the chassis says.
inline uint32_t step_thing_rand32(EngineGlobals& g, uint16_t slot) {
  RUV_ASSERT(slot < g.ent.size());
  uint32_t& r = g.ent[slot].rand;
  return r = r * 9377u + 9439u;
}

// The engine globals of a new level: the planes taken over (checked by the caller with
// check_terrain_planes), the baked tables, the random seed, the chassis and the verb row; the
// painter seed from the height plane, the corner words, an all-zero pool whose free stack hands
// out slot 1 first, and one row for seat 0 in every per-seat vector.
EngineGlobals new_world_base(TerrainPlanes planes, BakedTables baked, uint32_t seed, Chassis chassis, VerbSet verbs);

// A World of the game around `g`, with the initial values of the level and seat fields, one seat
// (wizard 0) and an all-empty level table of chassis.level_table_slots rows. Every per-seat
// vector of `g` must hold one row.
World new_world(GameId game, EngineGlobals g);

// A deep copy of the engine globals.
EngineGlobals clone_world(const World& world);

// The number of seats (the length of every per-seat vector).
size_t seat_count(const World& world);

// Appends one default row to every per-seat vector, for wizard number `wizard` (clamped to 7).
// add_seat (which checks the wizard number) is the seats' constructor.
void append_seat_rows(World& world, uint8_t wizard);

// The lengths of every per-seat vector, by name, in declaration order (71 of them).
std::vector<std::pair<std::string_view, size_t>> per_seat_lengths(const World& world);

// A landing that finds no room for a grave repeats every tick, and every landing lists its wizard
// again, as the originals do; the list stops growing at this many entries, far beyond any level's
// deaths, so a pool that stays full cannot grow it without end.
inline constexpr size_t kFallenRivalsCap = 65536;

inline void note_fallen_rival(World& world, uint8_t wizard_number) {
  if (world.fallen_rivals.size() < kFallenRivalsCap) world.fallen_rivals.push_back(wizard_number);
}

}  // namespace ruv::sim
