/*
 * Converts level records into what the simulation takes and builds a World from the finished
 * LevelSetup. Wizard records first become rival rows indexed by wizard number, with out-of-range
 * values clamped and incomplete rows left empty; at build time those rows become the simulation's
 * own rival configurations. Stage checkpoints and variables travel as packed 64-bit rows whose
 * layouts the packing and unpacking functions must share. The build works on a const request and
 * hands copies of the planes and tables to the simulation, so one request can produce a World
 * repeatedly.
 */
#include "app/level/level_setup.hpp"

#include <algorithm>

#include "sim/engine/seat_phases.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/world_build.hpp"
#include "sim/vn1/rivals.hpp"
#include "sim/vn2/rivals.hpp"
#include "sim/vn2/stagevars.hpp"

namespace ruv::app {

namespace {

constexpr uint32_t kAwakeGateCap = 2147483647u;
constexpr uint64_t kRetailPoolSlots = 1000;

// Clamping comes before the narrowing cast, which would otherwise wrap: 300 gives 255 rather than
// 44, and -5 gives 0 rather than 251.
uint8_t clamp_byte(int32_t value) { return static_cast<uint8_t>(std::clamp<int32_t>(value, 0, 255)); }

// Lists in the records may be shorter than the game's spell count; entries past the end read as 0.
uint8_t entry_or_zero(const std::vector<uint8_t>& list, size_t i) { return i < list.size() ? list[i] : 0; }

// A missing record or a missing count means 1 player, and counts above 8 come down to the 8
// available rows.
uint16_t player_count_clamped(const std::optional<formats::Wizards>& wizards) {
  if (!wizards || !wizards->player_count) return 1;
  return std::min<uint16_t>(*wizards->player_count, 8);
}

// The second game's rows as the simulation takes them. The row's last field, the wizard's entry of
// the level header's `players`, is the one the rival set-up takes last as its starting castle (the
// castle levels raised for the rival, 0 = none): the two ends name the one byte differently. The
// second game's wizard records carry no castle level, so none is read from them.
sim::RivalConfigsVn2 sim_rival_configs_vn2(const std::array<std::optional<RivalConfigVn2>, 8>& rivals) {
  sim::RivalConfigsVn2 out;
  for (size_t i = 0; i < 8; ++i) {
    // An absent row leaves its slot in the result unassigned, so wizard numbers keep their
    // positions.
    if (!rivals[i]) continue;
    const RivalConfigVn2& r = *rivals[i];
    sim::RivalConfigVn2 c;
    c.starting_spells = r.starting_spells;
    c.blocked_spells = r.blocked_spells;
    // Negative life is raised to 0 before the unsigned cast; -1 would otherwise turn into 65535.
    c.life = static_cast<uint16_t>(std::max<int16_t>(r.life, 0));
    c.starting_spell_levels = r.spell_levels;
    c.aggression = r.aggression;
    c.perception = r.perception;
    c.reflexes = r.reflexes;
    c.start_castle = r.player_entry;
    out[i] = c;
  }
  return out;
}

// The rival set-up's configuration bytes of the decoded wizards: a missing one is marked absent
// (2 in its first spell byte).
std::array<sim::RivalConfigVn1, 8> sim_rival_configs(const std::array<std::optional<RivalConfigVn1>, 8>& rivals) {
  std::array<sim::RivalConfigVn1, 8> out{};
  for (size_t i = 0; i < 8; ++i) {
    sim::RivalConfigVn1& c = out[i];
    if (!rivals[i]) {
      c.spells[0] = 2;
      continue;
    }
    const RivalConfigVn1& r = *rivals[i];
    for (size_t s = 0; s < 24; ++s) {
      // Flags are written as 0 or 1 alone, so a present row can never look like the 2 that marks
      // an absent one.
      c.spells[s] = r.starting_spells[s] ? 1 : 0;
      c.learnable[s] = r.allowed_spells[s] ? 1 : 0;
    }
    // Two fields change name on the way across: aggression becomes temper and tempo becomes skill.
    c.temper = r.aggression;
    c.accuracy = r.accuracy;
    c.skill = r.tempo;
    c.castle_level = r.castle_level;
  }
  return out;
}

}  // namespace

RivalRows<RivalConfigVn1> vn1_rival_rows(const std::optional<formats::Wizards>& wizards) {
  RivalRows<RivalConfigVn1> rows;
  rows.count = player_count_clamped(wizards);
  if (!wizards) return rows;
  for (size_t i = 0; i < 8 && i < wizards->wizards.size(); ++i) {
    const formats::WizardConfig& w = wizards->wizards[i];
    // These three fields are optional in the shared wizard record but required for a first-game
    // row. Without one of them the row stays empty, and later wizards keep their own index.
    if (!w.accuracy || !w.tempo || !w.allowed_spells) continue;
    RivalConfigVn1 c;
    for (size_t s = 0; s < 24; ++s) {
      c.allowed_spells[s] = entry_or_zero(*w.allowed_spells, s) != 0;
      // A starting spell counts just when it is also allowed. With allowed {1, 0} and starting {1,
      // 1}, spell 0 is held and spell 1 is not.
      c.starting_spells[s] = c.allowed_spells[s] && entry_or_zero(w.starting_spells, s) != 0;
    }
    c.aggression = clamp_byte(w.aggression);
    c.accuracy = clamp_byte(*w.accuracy);
    c.tempo = clamp_byte(*w.tempo);
    c.castle_level = w.castle_level.value_or(0);
    rows.configs[i] = c;
  }
  return rows;
}

RivalRows<RivalConfigVn2> vn2_rival_rows(const std::optional<formats::Wizards>& wizards,
                                         const std::optional<formats::LevelHeader>& header) {
  RivalRows<RivalConfigVn2> rows;
  // The rows need both records, because the player count and the `players` entries come from the
  // header. Without either, the result has no rows and the default count of 1.
  if (!wizards || !header) return rows;
  rows.count = static_cast<uint16_t>(std::clamp<int16_t>(header->number_of_players, 1, 8));
  for (size_t i = 0; i < 8 && i < wizards->wizards.size(); ++i) {
    const formats::WizardConfig& w = wizards->wizards[i];
    if (!w.reflexes || !w.perception) continue;
    RivalConfigVn2 c;
    for (size_t s = 0; s < 26; ++s) {
      c.starting_spells[s] = entry_or_zero(w.starting_spells, s) != 0;
      c.blocked_spells[s] = entry_or_zero(w.blocked_spells, s) != 0;
      // Levels above 2 are cut to 2, which keeps the bound stated for spell_levels.
      c.spell_levels[s] = std::min<uint8_t>(entry_or_zero(w.starting_spell_levels, s), 2);
    }
    c.life = std::max<int16_t>(w.life.value_or(0), 0);
    c.aggression = clamp_byte(w.aggression);
    c.perception = clamp_byte(*w.perception);
    c.reflexes = clamp_byte(*w.reflexes);
    // The header's entry is signed; a negative one becomes 0, meaning no castle levels.
    c.player_entry = static_cast<uint8_t>(std::max<int8_t>(header->players[i], 0));
    rows.configs[i] = c;
  }
  return rows;
}

// Works on squared distance in units of 1/256 tile: a range of 24 gives 6144 squared, or
// 37,748,736.
uint32_t awake_gate_sq(uint32_t awake_range) {
  // Compared before multiplying: 182 tiles and more already pass the cap.
  if (awake_range == 0 || awake_range > 181) return kAwakeGateCap;
  const uint64_t reach = uint64_t{awake_range} * 256;
  // The largest range that gets here is 181, giving 46336 squared = 2,147,024,896, just under the
  // cap. A range of 182 would give 2,170,814,464.
  return static_cast<uint32_t>(std::min<uint64_t>(reach * reach, kAwakeGateCap));
}

// Starts from the game's standard chassis and changes just the overridden fields. Notices are
// returned rather than printed, so the caller must output them.
ChassisChoice level_chassis(sim::GameId game, std::optional<uint64_t> pool_slots, std::optional<uint32_t> awake_range) {
  ChassisChoice choice{sim::standard_chassis(game), {}};
  // Asking for the standard 1000 slots counts as no override and adds no notice.
  if (pool_slots && *pool_slots != kRetailPoolSlots) {
    choice.notices.push_back("chassis: pool_slots " + std::to_string(*pool_slots) + " (retail " +
                             std::to_string(kRetailPoolSlots) + "; G-class — not a faithful run)\n");
    choice.chassis.pool_slots = *pool_slots;
  }
  if (awake_range) {
    const std::string range = *awake_range == 0 ? "off (always awake)" : std::to_string(*awake_range) + " tiles";
    choice.notices.push_back("chassis: awake_range " + range + " (faithful = 24 tiles; G-class — not a faithful run)\n");
    choice.chassis.awake_gate_sq = awake_gate_sq(*awake_range);
  }
  return choice;
}

// Signed fields pass through the unsigned type of their own width first, since sign extension of a
// negative x would overwrite the index and y bits. Stage 2, x 10, index 1, y 20 pack to
// 0x00140001000A0002; bits 40-47 stay zero.
uint64_t level_item_row(const formats::StageCheckpoint& c) {
  return uint64_t{static_cast<uint16_t>(c.stage)} | uint64_t{static_cast<uint16_t>(c.x)} << 16 |
         uint64_t{static_cast<uint8_t>(c.index)} << 32 | uint64_t{static_cast<uint16_t>(c.y)} << 48;
}

std::vector<sim::LevelCheckpoint> level_checkpoints(std::span<const uint64_t> rows) {
  std::vector<sim::LevelCheckpoint> out;
  out.reserve(rows.size());
  // Reverses level_item_row, pushing index, x, stage and y in that order. The signed casts restore
  // negative values, and a stage of 258 comes back as 2 because just its low byte is taken.
  for (const uint64_t r : rows)
    out.push_back({static_cast<int8_t>(static_cast<uint8_t>(r >> 32)), static_cast<int16_t>(static_cast<uint16_t>(r >> 16)),
                   static_cast<int8_t>(static_cast<uint8_t>(r)), static_cast<int16_t>(static_cast<uint16_t>(r >> 48))});
  return out;
}

// Index 3, stage 1, x 5, y 6 and data 100 pack to 0x0000006406050103. The byte casts keep a
// negative index or stage from spilling into its neighbours.
uint64_t stage_var_row(const formats::StageVar& v) {
  return uint64_t{static_cast<uint8_t>(v.index)} | uint64_t{static_cast<uint8_t>(v.stage)} << 8 | uint64_t{v.x} << 16 |
         uint64_t{v.y} << 24 | uint64_t{v.data} << 32;
}

// One record comes out per thing, in the same order and with nothing filtered out.
std::vector<sim::LevelThing> level_things(const std::vector<formats::Thing>& things) {
  std::vector<sim::LevelThing> out;
  out.reserve(things.size());
  for (const formats::Thing& t : things) {
    sim::LevelThing l;
    // Without a par3 the record keeps its own default for that field.
    if (t.par3) l.par3 = static_cast<int16_t>(*t.par3);
    l.slot = t.slot;
    l.class_ = t.class_;
    l.model = t.model;
    l.x = t.x;
    l.y = t.y;
    l.dis_id = t.dis_id;
    l.swi_sz = t.swi_sz;
    l.swi_id = t.swi_id;
    l.parent = t.parent;
    l.child = t.child;
    l.kind = static_cast<uint8_t>(t.kind);
    out.push_back(l);
  }
  return out;
}

// Returning by value makes the copy, which the build can then consume while the LevelSetup keeps
// its own planes.
sim::TerrainPlanes clone_level_planes(const sim::TerrainPlanes& planes) { return planes; }
sim::BakedTables clone_baked_tables(const sim::BakedTables& tables) { return tables; }

// The base World comes first, then the additional human seats, then the game's own settings, and
// the rivals last. For the first game, a footer word of 0 leaves the World's existing objective
// percentage in place.
sim::World build_world_from_setup(const LevelSetup& setup) {
  sim::World world = sim::build_world_from_level(clone_level_planes(setup.planes), setup.things, setup.seed,
                                                 clone_baked_tables(setup.baked), setup.chassis, setup.game,
                                                 setup.night ? 1 : 0, setup.local_seat);
  for (uint8_t wizard : setup.other_seats) {
    // A seat that cannot be added is a broken invariant here, not an error for the caller: the
    // seat list must have been validated before the request was built.
    if (!sim::add_seat(world, wizard)) invariant_failed("load_level validated the netplay seats", __FILE__, __LINE__);
  }
  if (setup.second_game) {
    sim::set_vn2_night(world, setup.night);
    // The no-experience level flag; fog and graphics flag 2 have no reader in the World yet and stay
    // with the request.
    world.level_flags[1] = setup.replay_without_spell_xp ? 1 : 0;
    if (!setup.level_items.empty()) sim::install_level_items(world, level_checkpoints(setup.level_items));
    if (!setup.stage_vars.empty()) sim::load_stage_vars(world, setup.stage_vars);
    // Network seating sets rivals up by wizard number and passes rival_count; otherwise they are
    // set up in order with rival_config_count. The two counts are separate fields and must not be
    // swapped.
    if (setup.netplay_seating) {
      sim::setup_vn2_rivals_by_wizard(world, sim_rival_configs_vn2(setup.vn2_rivals), setup.rival_count);
    } else {
      sim::setup_vn2_rivals_in_order(world, sim_rival_configs_vn2(setup.vn2_rivals), setup.rival_config_count);
    }
  } else {
    // The first game's footer word: the share of the world's mana a seat must pass to win.
    if (setup.footer_word != 0) world.vn1_objective_pct = setup.footer_word;
    if (setup.netplay_seating) {
      sim::setup_vn1_rivals_by_wizard(world, setup.vn1_spellbook, sim_rival_configs(setup.vn1_rivals), setup.rival_count);
    } else {
      sim::setup_vn1_rivals_in_order(world, setup.vn1_spellbook, sim_rival_configs(setup.vn1_rivals),
                                     setup.rival_config_count);
    }
  }
  return world;
}

}  // namespace ruv::app
