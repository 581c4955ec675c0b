/*
 * Builds the named soak levels and plays them with a scripted seat, to see whether a long run
 * stays sound and survives snapshots. A level name selects game, night and cave; planes, things
 * and baked tables are made from that, the World is built, rivals join it, and the session takes
 * it over. The run then steps tick by tick, swaps the session for a restored copy at the ticks
 * asked for, and at regular steps checks the pool and records a hash. A separate salvo helper
 * fires shots of chosen models into a World, drawing from the caller's generator.
 */
#include "support/soak_levels.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "sim/engine/model_tables.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/population.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/engine/world_build.hpp"
#include "sim/snapshot.hpp"
#include "sim/state_hash.hpp"
#include "sim/vn1/combat.hpp"
#include "sim/vn1/rivals.hpp"
#include "sim/vn2/proj.hpp"
#include "sim/vn2/rivals.hpp"
#include "support/model_tables.hpp"
#include "support/sim_world.hpp"

namespace ruv::test {
namespace {

using namespace ruv::sim;

// Each name accepted here must also be understood by soak_level(), which takes any name other than
// the two first-game ones for a second-game level.
constexpr std::array<std::string_view, 5> kLevels = {"vn1", "vn1uf", "vn2-day", "vn2-night", "vn2-cave"};
// How many models stand in for a population row that has no upper end.
constexpr uint16_t kOpenEndedModels = 3;

struct SoakGen {
  uint32_t s;
  uint32_t next() {
    s = s * 1664525u + 1013904223u;
    return s >> 8;
  }
  // The bound must not be 0, since there is no guard against the division.
  uint32_t below(uint32_t n) { return next() % n; }
};

struct SoakLevel {
  GameId game = GameId::vn1;
  bool night = false;
  bool cave = false;
};

SoakLevel soak_level(std::string_view name) {
  RUV_ASSERT(is_soak_level(name));
  if (name == "vn1") return {GameId::vn1, false, false};
  if (name == "vn1uf") return {GameId::vn1uf, false, false};
  // "vn2-day" matches neither comparison, so it has no night and no cave.
  return {GameId::vn2, name == "vn2-night", name == "vn2-cave"};
}

// Hills of heights 20..62 over land (tile 2), a lake of tile-0 water in one corner; a cave's
// ceiling stands at 160.
TerrainPlanes soak_planes(bool cave) {
  TerrainPlanes p;
  p.height.resize(kPlaneBytes);
  p.type.assign(kPlaneBytes, 2);
  p.angle.assign(kPlaneBytes, 2);
  for (size_t i = 0; i < kPlaneBytes; ++i) {
    const size_t column = i & 255, row = i >> 8;
    // The product term varies the slope from row to row. Column 3, row 2 gives 20 + (21 + 26 + 6)
    // % 43 = 30.
    p.height[i] = static_cast<uint8_t>(20 + (column * 7 + row * 13 + column * row) % 43);
    // The lake covers 20 by 20 cells. It changes type and angle but keeps the height computed
    // above, so its bed is as uneven as the land.
    if (column < 20 && row < 20) {
      p.type[i] = 0;
      p.angle[i] = 0;
    }
  }
  p.shading.assign(kPlaneBytes, 32);
  if (cave) p.ceiling.assign(kPlaneBytes, 160);
  return p;
}

std::vector<LevelThing> level_things(std::string_view level) {
  SoakGen g{0x50a4u};
  std::vector<LevelThing> things;
  for (const SoakThing& s : soak_level_things(level)) {
    LevelThing t;
    // Slots start at 1 here, one above the thing's index in the list.
    t.slot = static_cast<uint32_t>(things.size() + 1);
    t.class_ = s.class_;
    t.model = s.model;
    // Start markers around the middle, where the wizards meet; the rest anywhere but the edge.
    const bool marker = s.class_ == kClassWizard && s.model >= 4 && s.model <= 11;
    // Markers spread from x = 96 to 152 and y = 116 to 128: model 5 stands at (104, 116). They
    // take no draws, so they don't disturb the positions of the other things, which fall between 8
    // and 247.
    t.x = static_cast<uint16_t>(marker ? 96 + 8 * (s.model - 4) : 8 + g.below(240));
    t.y = static_cast<uint16_t>(marker ? 128 - 6 * (s.model % 3) : 8 + g.below(240));
    things.push_back(t);
  }
  return things;
}

// The level's baked tables, made by the test installers on a scratch World: the search grid, the
// game's model table and sprite sizes, castle shapes and, in the second game, the spell table
// (the castle fixture's castle spell, every other spell from the default table).
BakedTables soak_tables(GameId game) {
  // The scratch World lives just long enough to collect assets, so two pool slots are enough for
  // it.
  World scratch = make_test_world({.game = game, .pool_slots = 2});
  scratch.g.assets.rings = chebyshev_rings();
  install_test_model_table(scratch);
  if (is_vn2(game)) {
    std::vector<SpriteExtent> sizes(347);
    for (size_t i = 0; i < sizes.size(); ++i)
      sizes[i] = {static_cast<uint16_t>(2 * i + 64), static_cast<uint16_t>(4 * i + 128)};
    scratch.g.assets.vn2_sprite_sizes = std::move(sizes);
    install_vn2_test_castles(scratch);
    // Taken as a copy before the spell installer runs, because that would replace the record; it
    // goes back in afterwards.
    const SpellRecord castle = scratch.g.assets.spells[kSpellCastle];
    install_vn2_test_spells(scratch, default_vn2_test_spells());
    scratch.g.assets.spells[kSpellCastle] = castle;
  } else {
    install_test_sprite_sizes(scratch);
    std::vector<TestShape> shapes;
    // Nine solid shapes with sides of 3, 5 and so on up to 19.
    for (uint8_t i = 0; i < 9; ++i)
      shapes.push_back(solid_test_shape(static_cast<uint8_t>(2 * i + 3), static_cast<uint8_t>(2 * i + 3), 1));
    install_castle_shapes(scratch, shapes);
  }
  // The explicit move is needed: a member of a local object is not moved by a plain return, and
  // the tables would be copied.
  return std::move(scratch.g.assets);
}

void setup_vn1_soak_rivals(World& w) {
  RivalConfigVn1 rival;
  for (const uint8_t spell : {0, 3, 7, 16}) rival.spells[spell] = 1;  // Fireball, Create Castle among them
  rival.temper = 255;
  rival.accuracy = 200;
  rival.skill = 200;
  std::array<RivalConfigVn1, 8> configs{};
  // All eight entries get this base first; entries 1 to 3 are then replaced by the full rival, and
  // the last of them also starts with a castle level.
  for (RivalConfigVn1& c : configs) c.spells[0] = 2;
  configs[1] = configs[2] = configs[3] = rival;
  configs[3].castle_level = 2;
  setup_vn1_rivals_by_wizard(w, std::vector<uint8_t>{0, 3, 16}, configs, 3);
}

void setup_vn2_soak_rivals(World& w) {
  RivalConfigVn2 rival;
  for (const uint8_t spell : {kSpellFireball, kSpellCastle, kSpellLightning, kSpellHeal, kSpellMeteor})
    rival.starting_spells[spell] = true;
  rival.aggression = 200;
  rival.perception = 200;
  rival.reflexes = 200;
  RivalConfigsVn2 configs{};
  // The entries must hold a value before the arrow below reaches into one. Entry 0 and those above
  // 3 stay empty.
  configs[1] = configs[2] = configs[3] = rival;
  configs[2]->start_castle = 1;
  setup_vn2_rivals_by_wizard(w, configs, 3);
}

// Folds a 64-bit value into an FNV-1a hash byte by byte, lowest byte first, so the result doesn't
// depend on the byte order of the machine.
void fnv_word(uint64_t& h, uint64_t value) {
  for (int i = 0; i < 8; ++i) {
    h ^= static_cast<uint8_t>(value >> (8 * i));
    h *= 0x100000001b3ull;
  }
}

// Carries the session through a snapshot into a freshly built session of the level. The framed
// form, as a peer resyncs: it also carries the recycle list and the seats' banishment bytes, which
// a save slot's plain form leaves to the restoring world. What went wrong, or empty: a refused
// snapshot leaves the session as it was.
std::string restore_in_fresh_session(SimSession& s, std::string_view level, uint64_t pool) {
  const std::vector<uint8_t> snapshot = write_framed_snapshot(s);
  SimSession restored = soak_level_session(level, pool);
  if (const SnapshotStatus status = restore_framed_snapshot(restored, snapshot); !status)
    return "refused: " + snapshot_error_display(status.error());
  std::string note;
  // The comparison must come before the move below, which replaces the played session with the
  // restored one. A difference is reported by section but doesn't stop the swap, so the run goes
  // on with the restored state.
  if (session_hash(restored) != session_hash(s)) {
    note = "the restored session parts in";
    for (const std::string& part : diff_section_digests(s, restored)) note += " [" + part + "]";
  }
  s = std::move(restored);
  return note;
}

// A salvo walks these lists in order. In the second one, models 20 and 21 stand at the end because
// they are fired from an earlier shot and can't open a salvo.
constexpr std::array<uint8_t, 17> kVn1ShotModels = {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 16, 17, 18};
constexpr std::array<uint8_t, 23> kVn2ShotModels = {0,  1,  2,  3,  4,  5,  7,  8,  9,  10, 12, 17,
                                                    22, 23, 24, 25, 26, 28, 29, 30, 13, 20, 21};

// The first game's shots that no rival spell makes, as their casters make them: model, state,
// speed, life, parameter row, sprite.
struct Vn1ShotRow {
  uint8_t model, state;
  int16_t speed;
  uint32_t life;
  uint8_t row;
  uint16_t sprite;
};
// State and model mostly agree, but not for models 14 and 18, whose states are 15 and 19.
constexpr std::array<Vn1ShotRow, 9> kVn1CasterShots = {{
    {0, 0, 384, 21, 5, 42},
    {3, 3, 384, 21, 1, 76},
    {8, 8, 384, 21, 4, 214},
    {9, 9, 384, 9, 4, 216},
    {10, 10, 384, 21, 1, 18},
    {12, 12, 384, 5, 1, 216},
    {13, 13, 384, 13, 0, 195},
    {14, 15, 128, 32, 0, 196},
    {18, 19, 384, 21, 5, 42},
}};

// Model 16 has a spawner of its own and the table covers nine more, which leaves 1, 2, 4, 5, 7, 11
// and 17 to the spell shots.
std::optional<uint16_t> make_vn1_shot(World& w, uint8_t model, uint16_t x, uint16_t y, int16_t z) {
  if (model == 16) return spawn_wall_of_fire_shot(w, x, y, z);
  for (const Vn1ShotRow& r : kVn1CasterShots)
    if (r.model == model) return spawn_shot(w, r.model, r.state, x, y, z, r.speed, r.life, r.row, r.sprite);
  return spawn_spell_shot(w, model, x, y, z);
}

std::optional<uint16_t> make_vn2_shot(World& w, uint8_t model, uint16_t x, uint16_t y, int16_t z,
                                      std::optional<uint16_t> previous) {
  if (model == 13) return spawn_vn2_arrow(w, x, y, z);
  if (model != 20 && model != 21) return spawn_vn2_shot(w, model, x, y, z);
  // Fired from the previous shot at itself, into the slot on top of the free stack.
  if (!previous || w.g.free.empty()) return std::nullopt;
  // The firing calls report success but not the slot, so the top of the free stack is noted
  // beforehand. This holds as long as the shot is the first thing they allocate. The shot starts
  // at its source and is then moved to the requested place.
  const uint16_t shot = w.g.free.back();
  const bool made = model == 20 ? fire_creature_shot_b(w, *previous, *previous, TickContext{})
                                : fire_creature_shot_c(w, *previous, *previous, TickContext{});
  if (!made) return std::nullopt;
  move_thing(w, shot, x, y, z);
  return shot;
}

}  // namespace

std::span<const uint8_t> soak_shot_models(std::string_view level) {
  if (is_vn2(soak_level(level).game)) return kVn2ShotModels;
  return kVn1ShotModels;
}

// Cycles through the models, so with 17 of them the 18th shot has the first model again. It stops
// at the first shot that can't be made, for instance when the pool is full, and returns how many
// were made, which may be less than the count.
size_t fire_soak_salvo(World& w, std::mt19937& rng, size_t count, std::span<const uint8_t> models) {
  RUV_ASSERT(!models.empty());
  std::optional<uint16_t> previous;
  size_t made = 0;
  for (size_t i = 0; i < count; ++i) {
    const auto x = static_cast<uint16_t>(rng()), y = static_cast<uint16_t>(rng());
    // Between 400 and 1199 above the ground at that point.
    const auto z = static_cast<int16_t>(ground_height_at(w, x, y) + 400 + static_cast<int32_t>(rng() % 800));
    const uint8_t model = models[i % models.size()];
    const std::optional<uint16_t> shot =
        is_vn2(w.game) ? make_vn2_shot(w, model, x, y, z, previous) : make_vn1_shot(w, model, x, y, z);
    if (!shot) break;
    Entity& e = thing(w.g, *shot);
    e.f30 = static_cast<uint16_t>(rng() & 2047);
    e.f32 = static_cast<uint16_t>(rng() % 256);
    previous = shot;
    ++made;
  }
  return made;
}

std::span<const std::string_view> soak_level_names() { return kLevels; }

bool is_soak_level(std::string_view level) { return std::find(kLevels.begin(), kLevels.end(), level) != kLevels.end(); }

// Rows marked for the second game go to its levels, all others to both first-game levels.
std::vector<SoakThing> soak_level_things(std::string_view level) {
  const bool vn2 = is_vn2(soak_level(level).game);
  std::vector<SoakThing> out;
  for (const PopulationRow& row : population_table()) {
    if ((row.games == PopulationGames::second) != vn2) continue;
    // Matters just for rows whose last model is 0xFFFF: one that starts at 4 yields 4, 5 and 6.
    // Rows with a real end are walked in full, however long.
    const uint32_t last = std::min<uint32_t>(row.last_model, uint32_t{row.first_model} + kOpenEndedModels - 1);
    for (uint32_t model = row.first_model; model <= (row.last_model == 0xFFFF ? last : row.last_model); ++model)
      out.push_back({row.class_, static_cast<uint16_t>(model)});
  }
  return out;
}

// Rivals are set up on the finished World, before the session takes it over.
SimSession soak_level_session(std::string_view name, uint64_t pool) {
  const SoakLevel level = soak_level(name);
  Chassis chassis = standard_chassis(level.game);
  chassis.pool_slots = pool;
  World w = build_world_from_level(soak_planes(level.cave), level_things(name), 0x5eed, soak_tables(level.game),
                                   chassis, level.game, level.night ? 1 : 0, 0);
  if (is_vn2(level.game)) {
    setup_vn2_soak_rivals(w);
  } else {
    setup_vn1_soak_rivals(w);
  }
  return session_new(std::move(w));
}

// Depends on nothing but level and tick, so a run with restores gets the same inputs as one
// without.
FlightInput soak_input(std::string_view level, uint64_t tick) {
  SoakGen g{static_cast<uint32_t>(tick * 2654435761u) ^ 0x9e37u};
  FlightInput in;
  // Long sweeps of thrust and turn, with bursts of strafing, so that the seat crosses the map.
  const uint64_t phase = tick / 250 % 4;
  in.thrust = phase == 3 ? -0.3f : 0.8f;
  in.yaw_delta = phase == 1 ? 0.02f : phase == 2 ? -0.015f : 0.0f;
  in.strafe = tick % 90 < 15 ? 0.5f : 0.0f;
  // In each 400 ticks, 40 of rise are followed by 40 of descent, so the two cancel out in the
  // input.
  in.lift = tick % 400 < 40 ? 0.5f : tick % 400 < 80 ? -0.5f : 0.0f;
  in.stick_x = static_cast<int16_t>(static_cast<int>(g.below(121)) - 60);
  in.stick_y = static_cast<int16_t>(static_cast<int>(g.below(81)) - 40);
  in.raw_dx = static_cast<int16_t>(static_cast<int>(g.below(11)) - 5);
  in.fire_left = tick % 37 < 3;
  in.fire_right = tick % 53 < 2;
  // Backing up takes precedence over the strafing bursts: tick 810 gives 2, although its strafe is
  // set.
  if (!is_vn2(soak_level(level).game)) in.vn1_move_byte = static_cast<uint8_t>(phase == 3 ? 2 : tick % 90 < 15 ? 9 : 1);
  return in;
}

// Ticks count from 1 to the given number inclusive, so a restore asked for at tick 0 doesn't take
// place. With 1000 ticks and a step of 250 the trail has four hashes.
SoakRun run_soak(std::string_view level, uint64_t ticks, std::span<const uint64_t> restore_at, uint64_t pool,
                 uint64_t trail_step) {
  RUV_ASSERT(trail_step > 0);
  SoakRun run;
  run.trail_hash = 0xcbf29ce484222325ull;
  SimSession s = soak_level_session(level, pool);
  for (uint64_t tick = 1; tick <= ticks; ++tick) {
    session_step_single(s, soak_input(level, tick));
    if (std::find(restore_at.begin(), restore_at.end(), tick) != restore_at.end()) {
      // The restore comes after the step and before the hash, so the trail can be compared with
      // that of a run without restores. A note is kept, but the run continues.
      if (std::string note = restore_in_fresh_session(s, level, pool); !note.empty())
        run.restore_notes.push_back("restore at tick " + std::to_string(tick) + ": " + note);
    }
    if (tick % trail_step != 0) continue;
    // A broken pool ends the run before its hash is taken, so the trail stops at the last sound
    // check.
    if (std::string broken = check_pool_invariants(s.world->g); !broken.empty()) {
      run.fault = "tick " + std::to_string(tick) + ": " + broken;
      break;
    }
    run.trail.push_back(session_hash(s));
    fnv_word(run.trail_hash, run.trail.back());
  }
  return run;
}

}  // namespace ruv::test
