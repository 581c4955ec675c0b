/*
 * Builds small synthetic worlds for simulation tests and checks the entity pool for corruption. A
 * world starts from flat planes and empty tables, then fixtures swap in shapes, sprite sizes,
 * spells and model tables, and helpers place things through the pool. The level and rival set-ups
 * read start markers, so those are filled in before the set-up calls run. Ticking goes through
 * tick_test_world, which hands world_tick a single seat entry pointing at the caller's pose. The
 * checker runs in stages that end at the first violation, on a patched copy of the state when
 * holes are given.
 */
#include "support/sim_world.hpp"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "sim/engine/fixes.hpp"
#include "sim/engine/model_tables.hpp"
#include "sim/engine/population.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/session_world.hpp"
#include "sim/vn1/combat.hpp"
#include "sim/vn1/mobs.hpp"
#include "sim/vn1/rivals.hpp"
#include "sim/vn2/effects.hpp"
#include "support/model_tables.hpp"

namespace ruv::test {

using namespace ruv::sim;

TerrainPlanes flat_planes(uint8_t ground, bool cave) {
  TerrainPlanes planes;
  planes.height.assign(kPlaneBytes, ground);
  planes.type.assign(kPlaneBytes, 0);
  planes.shading.assign(kPlaneBytes, 0);
  planes.angle.assign(kPlaneBytes, 0);
  if (cave) planes.ceiling.assign(kPlaneBytes, 255);
  return planes;
}

World make_test_world(const TestWorldSpec& options) {
  Chassis chassis = standard_chassis(options.game);
  // The override has to go into the chassis before new_world_base takes it, since pool_fault later
  // demands that ent.size() equals chassis.pool_slots.
  if (options.pool_slots) chassis.pool_slots = *options.pool_slots;
  EngineGlobals g =
      new_world_base(flat_planes(options.ground, options.cave), BakedTables{}, options.seed, chassis, game_verbs(options.game));
  if (is_vn2(options.game)) g.recycle_rebuild = true;
  return new_world(options.game, std::move(g));
}

std::optional<uint16_t> spawn_test_thing(World& world, uint8_t class64, uint8_t model65, uint16_t x, uint16_t y,
                                         int16_t z) {
  // A full pool ends here with nothing changed, so callers can treat an empty result as a spawn
  // that never began.
  const std::optional<uint16_t> slot = alloc_thing_slot(world);
  if (!slot) return std::nullopt;
  Entity& e = thing(world.g, *slot);
  e.class64 = class64;
  e.model65 = model65;
  place_thing(world, *slot, x, y, z);
  return slot;
}

std::optional<uint16_t> add_test_vaskel(World& world, uint8_t seat, uint16_t x, uint16_t y, int16_t z) {
  // A seat that has its vaskel slot from the level build keeps that slot.
  const uint16_t reserved = is_vn2(world.game) ? world.vn2_seat_vaskels.at(seat) : world.vn1_seat_vaskels.at(seat);
  std::optional<uint16_t> slot;
  // Slot 0 stands for no reservation. The reserved slot is used only while it is cleared or
  // already a class 3, model 0 thing. If it holds anything else, a fresh slot is allocated and the
  // seat's lists are pointed at that one further down.
  if (reserved != 0 && reserved < world.g.ent.size() &&
      (world.g.ent[reserved].class64 == kClassFree ||
       (world.g.ent[reserved].class64 == kClassWizard && world.g.ent[reserved].model65 == 0))) {
    slot = reserved;
    Entity& e = thing(world.g, reserved);
    e.class64 = kClassWizard;
    e.model65 = 0;
    unlink_thing(world, reserved);  // from the cell its seat link names
    // The position is written by hand because place_thing is skipped when the tile-link fix is on.
    // In that case update_seat_tile_link ties the seat to the cell at the end, once the seat lists
    // name the slot.
    e.x = x;
    e.y = y;
    e.z = z;
    if (!fix_on(Fix::HUMAN_TILE_LINK)) place_thing(world, reserved, x, y, z);
  } else {
    slot = spawn_test_thing(world, kClassWizard, 0, x, y, z);
  }
  if (!slot) return std::nullopt;
  Entity& e = thing(world.g, *slot);
  e.max_life = 10000;
  e.act_life = 10000;
  e.f136 = 1000;
  e.f140 = 1000;
  if (is_vn2(world.game)) {
    world.vn2_seat_vaskels.at(seat) = *slot;
    world.g.vn2_pinned.at(seat) = *slot;
  } else {
    world.vn1_seat_vaskels.at(seat) = *slot;
    world.g.vn1_pinned.at(seat) = *slot;
  }
  world.g.human_tag.at(seat) = *slot;
  // As the level set-up leaves a seat: the seat link names the vaskel's cell and its successor there
  // (the unlink of a vaskel heading its list goes by that cell).
  if (fix_on(Fix::HUMAN_TILE_LINK)) update_seat_tile_link(world, seat, x, y);
  return slot;
}

SimSession start_test_session(World world) {
  const uint16_t vaskel = is_vn2(world.game) ? world.vn2_seat_vaskels.at(0) : world.vn1_seat_vaskels.at(0);
  // Taken by value because the world is moved into the session on the next line. Seat 0 should
  // have its vaskel by now: with slot 0 in the list, the start position would come from record 0.
  const Entity v = world.g.ent.at(vaskel);
  SimSession s = session_new(std::move(world));
  FlightState start;
  // World positions count 256 units to a cell, while the flight state counts in cells: x 28288
  // becomes 110.5.
  start.x = static_cast<float>(v.x) / 256.0f;
  start.y = static_cast<float>(v.y) / 256.0f;
  start.height = static_cast<float>(v.z) / 256.0f;
  s.flight_states[0] = start;
  publish_seat_pose(s, 0);
  return s;
}

void rebuild_test_chains(World& world) {
  EngineGlobals& g = world.g;
  // The 20 chains requested here match the model < 20 test in the loop below, which keeps the
  // index into chains in range.
  reset_mob_chains(g.mob_chains, 20);
  for (IdChain* c : {&g.ball_chain, &g.wiz_chain, &g.proj_chain, &g.bldg_chain, &g.paint_chain}) {
    c->ids.clear();
    c->cursor = kUnlimitedCursor;
  }
  // Slot 0 is the null link of the lists, so the walk starts at 1. Going up in slot order is what
  // gives each chain its order.
  for (size_t i = 1; i < g.ent.size(); ++i) {
    const Entity& e = g.ent[i];
    const auto slot = static_cast<uint16_t>(i);
    if (e.class64 == kClassEffect && (e.model65 == 39 || e.model65 == 40)) g.ball_chain.ids.push_back(slot);
    if (e.class64 == kClassEffect && e.model65 == 45) g.bldg_chain.ids.push_back(slot);
    if (e.class64 == kClassWizard && e.act_life >= 0) g.wiz_chain.ids.push_back(slot);
    // A life of exactly 0 still counts as alive; only a negative one drops the creature. State 120
    // marks the tethered segments, which stay out of the model chains.
    if (e.class64 == kClassCreature && e.act_life >= 0 && e.f70 != 120 && e.model65 < 20)
      g.mob_chains.chains[e.model65].push_back(slot);
  }
}

void install_test_sprite_sizes(World& world) {
  std::vector<SpriteExtent> sizes(kVn1SpriteRows);
  // Width and height differ for each row, so a test can tell which sprite was applied: sprite 10
  // measures 48 by 72.
  for (size_t i = 0; i < sizes.size(); ++i) sizes[i] = {static_cast<uint16_t>(4 * i + 8), static_cast<uint16_t>(6 * i + 12)};
  world.g.assets.sprite_sizes = std::move(sizes);
}

void install_test_model_table(World& world) {
  const std::vector<uint8_t> table =
      is_vn2(world.game) ? synthetic_vn2_model_table(0) : synthetic_vn1_model_table(0);
  // The installer takes the current assets and hands back a whole set, which replaces the world's
  // only after the result has been checked.
  Result<BakedTables> installed = install_model_table(world.g.assets, world.game, table);
  RUV_ASSERT(installed.ok());
  world.g.assets = std::move(installed).value();
}

// Each ring is found by scanning the full square of side 2k + 1 and keeping its border. Ring 0 is
// the single offset (0, 0) and ring k holds 8k offsets, so ring 1 runs (-1,-1), (0,-1), (1,-1),
// (-1,0), (1,0) and so on. The largest distance, 31, fits the int8_t fields.
std::vector<std::vector<RingOffset>> chebyshev_rings() {
  std::vector<std::vector<RingOffset>> rings(32);
  for (int k = 0; k < 32; ++k)
    for (int dy = -k; dy <= k; ++dy)
      for (int dx = -k; dx <= k; ++dx)
        if (std::max(std::abs(dx), std::abs(dy)) == k)
          rings[static_cast<size_t>(k)].push_back({static_cast<int8_t>(dx), static_cast<int8_t>(dy)});
  return rings;
}

// Each row is one run: a count byte, that many copies of the code, then a 0 that ends the row. A 3
// x 2 shape of code 1 gives 3 1 1 1 0 3 1 1 1 0, so a stream is height * (width + 2) bytes long.
TestShape solid_test_shape(uint8_t width, uint8_t height, uint8_t code) {
  TestShape shape{width, height, {}};
  for (int row = 0; row < height; ++row) {
    shape.stream.push_back(width);
    shape.stream.insert(shape.stream.end(), width, code);
    shape.stream.push_back(0);
  }
  return shape;
}

void install_castle_shapes(World& world, const std::vector<TestShape>& shapes) {
  auto& assets = world.g.assets;
  assets.castle_shapes.clear();
  assets.shape_blob.clear();
  for (const TestShape& shape : shapes) {
    // The offset is the blob size before this stream is appended, so the row must be pushed first.
    // Solid 3x3 and 5x5 shapes take 15 and 35 bytes and start at offsets 0 and 15.
    assets.castle_shapes.push_back({static_cast<uint32_t>(assets.shape_blob.size()), shape.width, shape.height});
    assets.shape_blob.insert(assets.shape_blob.end(), shape.stream.begin(), shape.stream.end());
  }
}

namespace {
std::string at(const char* what, size_t index) { return std::string(what) + " " + std::to_string(index); }

// What the rules list away from its cell by design. The fire spreader that the first game's
// earthquake shot (model 2) releases (class 10, model 15 in state 15, without the mail bit) walks
// by writing its position; the level's fire spreaders of either game walk so too but are never
// linked. A first-game seat's vaskel is made cleared (class 0) and linked in the cell its seat link
// names; the record mirror gives it its form and place on the next tick.
bool listed_off_its_cell_by_design(const EngineGlobals& g, uint16_t slot, uint32_t cell) {
  const Entity& e = g.ent[slot];
  if (movement_verb(g) == 0 && e.class64 == kClassEffect && e.model65 == 15 && e.f70 == 15 && (e.flags & kEntMail) == 0)
    return true;
  if (e.class64 != 0) return false;
  // Both arrays are indexed by seat, so the shorter one bounds the loop. The pin alone is not
  // enough: the exemption holds only in the very cell that the seat link names.
  for (size_t seat = 0; seat < g.player_chain.size() && seat < g.vn1_pinned.size(); ++seat)
    if (g.vn1_pinned[seat] == slot && g.player_chain[seat].cell == cell) return true;
  return false;
}

// What the rules leave cleared (class 0) yet off the free stack by design: a seat's vaskel as its
// game's rule makes it, before the record mirror of the next tick gives it its form (and as a
// snapshot saved then restores it). The first game's rule (create_vn1_seat_vaskel,
// vn1/rivals_setup.cpp) names it in vn1_pinned, the second game's (create_vn2_seat_vaskel,
// vn2/seat_vaskel.cpp) in vn2_pinned, each a cleared record: life 0, where a slot taken off the
// free stack holds a reset record (life 300) and a vaskel the mirror formed holds 10000. The first
// game's rule also links it in the cell its seat link names (unless RUV_NO_NATIVE_HUMAN_SEAT or
// RUV_NO_HUMAN_TILE_LINK keeps it unlinked); the second game's links the seat, not the vaskel. With
// RUV_NO_HUMAN_RECORD_CLASS3 or RUV_NO_HUMAN_RECORD_MIRROR the mirror never gives it its class. A slot
// a seat names in any other form is lost.
bool cleared_by_design(const EngineGlobals& g, uint16_t slot) {
  for (size_t seat = 0; seat < g.vn1_pinned.size() && seat < g.vn2_pinned.size(); ++seat) {
    if (pinned_vaskel_slot(g, seat) != slot) continue;
    // With either fix off the vaskel can stay cleared for good, so its life and link are not
    // looked at.
    if (!fix_on(Fix::HUMAN_RECORD_MIRROR) || !fix_on(Fix::HUMAN_RECORD_CLASS3)) return true;
    const Entity& e = g.ent[slot];
    // Only a life of 0 is the seat rule's own record. A reset record with life 300 or a formed one
    // with 10000 that has lost its class falls through and is reported as a lost slot.
    if (e.max_life != 0) continue;
    const bool rule_links =
        g.vn2_pinned[seat] != slot && fix_on(Fix::NATIVE_HUMAN_SEAT) && fix_on(Fix::HUMAN_TILE_LINK);
    // When the first game's rule should have linked the vaskel, a cleared but unlinked record is
    // not excused. For the second game, or with a linking fix off, the link flag does not matter.
    if (!rule_links || (e.flags & kEntLinked) != 0) return true;
  }
  return false;
}

// The pool invariants; with `positions` also where the listed entities lie, but for `unplaced`.
std::string pool_fault(const EngineGlobals& g, bool positions, std::span<const uint16_t> unplaced) {
  // The stages lean on one another: table sizes are settled before slots index them, free entries
  // are bounds-checked before ent is read, and the cell lists are checked as lists before the
  // position walk follows them. Keep that order when adding a check.
  const size_t pool = g.ent.size();
  if (pool != g.chassis.pool_slots) return "pool size " + std::to_string(pool) + " is not chassis.pool_slots";
  if (g.slot_gen.size() != pool) return "slot_gen size differs from the pool";
  if (g.map_entity.size() != kMapCells) return "map_entity does not have 65536 heads";

  std::vector<uint8_t> on_free(pool, 0);
  for (size_t i = 0; i < g.free.size(); ++i) {
    const uint16_t slot = g.free[i];
    // Slot 0 ends the cell lists, so it must never be handed out by the free stack.
    if (slot == 0 || slot >= pool) return at("free stack entry", i) + " is slot " + std::to_string(slot);
    if (on_free[slot]) return at("slot", slot) + " is on the free stack twice";
    if (g.ent[slot].class64 != 0) return at("slot", slot) + " is on the free stack but live";
    on_free[slot] = 1;
  }
  // The loop above showed that free entries are distinct and cleared. This one finds the opposite
  // fault, a cleared slot that nothing can allocate again.
  for (size_t slot = 1; slot < pool; ++slot) {
    if (!on_free[slot] && g.ent[slot].class64 == 0 && !cleared_by_design(g, static_cast<uint16_t>(slot)))
      return at("slot", slot) + " is neither live nor on the free stack";
  }
  // With every slot live or free, the live-slot index holds exactly the live slots.
  if (const std::optional<std::string> fault = live_slot_index_fault(g)) return *fault;
  for (size_t slot = 1; slot < pool; ++slot) {
    // The search starts at the slot itself, so getting the same number back means the slot is in
    // the index.
    if (on_free[slot] && next_live_slot(g, slot) == slot) return at("slot", slot) + " is free but in the live-slot index";
  }

  if (const std::optional<CellLinkFault> fault = find_cell_link_fault(g, true)) return fault->text;
  if (!positions) return {};
  // The lists are whole, so each walk ends. A cell of a position as the pool links by it (map_cell_of).
  for (uint32_t cell = 0; cell < kMapCells; ++cell) {
    for (uint16_t slot = g.map_entity[cell]; slot != 0; slot = g.ent[slot].next20) {
      const Entity& e = g.ent[slot];
      const uint32_t lies = map_cell_of(e.x, e.y);
      // The exemptions are consulted only on a mismatch, so the linear search through `unplaced`
      // costs nothing for entities that lie where they are listed.
      if (lies != cell && !listed_off_its_cell_by_design(g, slot, cell) &&
          std::find(unplaced.begin(), unplaced.end(), slot) == unplaced.end())
        return at("slot", slot) + " (class " + std::to_string(e.class64) + ", model " + std::to_string(e.model65) +
               ", state " + std::to_string(e.f70) + ") is listed in " + at("cell", cell) + " but lies in " + at("cell", lies);
    }
  }
  return {};
}
}  // namespace

std::string check_pool_invariants(const EngineGlobals& g, std::span<const uint16_t> holes) {
  if (holes.empty()) return pool_fault(g, true, {});
  // An empty hole counts as live, and lies wherever it is listed. The copy keeps its buffers between
  // calls (fuzzers call this on every run).
  static thread_local EngineGlobals copy;
  static thread_local std::vector<uint16_t> emptied;
  copy = g;
  emptied.clear();
  for (uint16_t h : holes) {
    // A hole outside the pool or already live needs no patch and gets no exemption from the
    // position check. A hole given twice is live by its second turn, so it is recorded once.
    if (h >= copy.ent.size() || copy.ent[h].class64 != 0) continue;
    // Giving the hole a class makes the lost-slot test pass. It does not hide a hole that is also
    // on the free stack, which is then reported as free but live.
    copy.ent[h].class64 = kClassWizard;
    // One index word covers 64 slots, so slot 130 is in word 2. The guard keeps an index that is
    // too short from being written past its end, leaving the fault for the checker to find.
    if (h / 64u < copy.live_slots.words.size()) mark_live_slot(copy, h);
    emptied.push_back(h);
  }
  return pool_fault(copy, true, emptied);
}

std::string check_restored_pool_invariants(const EngineGlobals& g) { return pool_fault(g, false, {}); }

sim::World make_test_vn1_level(const Vn1LevelSetup& setup) {
  using namespace sim;
  World w = make_test_world({.game = setup.game, .pool_slots = setup.pool_slots, .ground = setup.ground});
  std::fill(w.g.t.type.begin(), w.g.t.type.end(), setup.tile);
  install_test_model_table(w);
  w.g.assets.rings = chebyshev_rings();
  std::vector<TestShape> shapes;
  // The nine sides run 3, 5, 7 and so on up to 19.
  for (uint8_t i = 0; i < 9; ++i)
    shapes.push_back(solid_test_shape(static_cast<uint8_t>(2 * i + 3), static_cast<uint8_t>(2 * i + 3), 1));
  install_castle_shapes(w, shapes);
  for (size_t n = 0; n < 8; ++n)
    if (setup.markers[n]) w.start_markers[n] = StartMarker{1, setup.markers[n]->first, setup.markers[n]->second};
  std::array<RivalConfigVn1, 8> configs{};
  uint8_t count = 0;
  for (size_t n = 0; n < 8; ++n) {
    // This default remains only for a wizard number without a rival, as a given configuration
    // replaces the whole entry, spells[0] included.
    configs[n].spells[0] = 2;
    if (!setup.rivals[n]) continue;
    configs[n] = *setup.rivals[n];
    // The count is how many rivals were given, not the highest wizard number: rivals 1 and 2 give
    // a count of 2 while the array stays indexed by wizard number.
    ++count;
  }
  // Runs last because the tiles, tables, castle shapes and start markers must be in place when the
  // set-up makes the seat's vaskel and the rivals.
  setup_vn1_rivals_by_wizard(w, setup.starting_spells, configs, count);
  return w;
}

sim::RivalConfigVn1 test_rival_config(std::initializer_list<uint8_t> spells, uint8_t temper, uint8_t accuracy,
                                      uint8_t skill, uint8_t castle_level) {
  sim::RivalConfigVn1 c;
  // Listing a spell twice has no further effect, since the entry is set to 1 and not counted up.
  for (const uint8_t s : spells) c.spells.at(s) = 1;
  c.temper = temper;
  c.accuracy = accuracy;
  c.skill = skill;
  c.castle_level = castle_level;
  return c;
}

sim::SeatPose parked_test_seat_pose(const sim::World& world) {
  const sim::FlightPos at = sim::seat_world_position(world, 0);
  sim::SeatPose pose;
  pose.x = at.x;
  pose.y = at.y;
  pose.z = at.z;
  return pose;
}

void tick_with_parked_seat(sim::World& world, sim::SeatPose& pose, int ticks) {
  for (int t = 0; t < ticks; ++t) tick_test_world(world, pose);
}

sim::World make_test_rival_run_world(uint8_t rival_castle_level) {
  using namespace sim;
  Vn1LevelSetup setup;
  setup.ground = kRivalRunGround;
  setup.markers[0] = std::pair<uint8_t, uint8_t>{110, 95};
  setup.markers[1] = std::pair<uint8_t, uint8_t>{80, 80};
  setup.markers[2] = std::pair<uint8_t, uint8_t>{80, 176};
  // Both wizards get the same configuration here; only wizard 2's copy then takes the castle
  // level, so wizard 1 starts without a castle.
  setup.rivals[1] = setup.rivals[2] = test_rival_config({0, 16}, 255, 200, 200);  // Fireball, Create Castle
  setup.rivals[2]->castle_level = rival_castle_level;
  World w = make_test_vn1_level(setup);
  // The seat's castle bars rival 0's first site; its balloon holds its wealth (the mana census
  // counts it into the seat's capacity).
  const auto castle = spawn_vn1_wizard_thing(w, 2, 8192, 16384, kRivalRunGround * 32);
  const auto balloon = spawn_vn1_wizard_thing(w, 3, 4096, 4096, kRivalRunGround * 32 + 600);
  RUV_ASSERT(castle.has_value() && balloon.has_value());
  // The seat's tag exists only once the level set-up has run, so the castle and the balloon are
  // tied to the seat after make_test_vn1_level.
  w.g.ent[*castle].id24 = w.g.human_tag[0];
  w.g.castle_reg[0] = *castle;
  w.g.ent[*balloon].id24 = w.g.human_tag[0];
  w.g.ent[*balloon].f136 = kRivalRunSeatCapacity;
  w.g.ent[*balloon].f140 = kRivalRunSeatCapacity - 1000;
  // The capacity is written to the balloon, the player record and the vaskel alike, so the three
  // agree from the first tick.
  w.player[0].mana_capacity = kRivalRunSeatCapacity;
  // Slot 0 means the seat has no vaskel; without the test this would write into record 0.
  if (const uint16_t v = w.vn1_seat_vaskels[0]; v != 0) w.g.ent[v].f136 = kRivalRunSeatCapacity;
  return w;
}

}  // namespace ruv::test

namespace ruv::test {

using namespace ruv::sim;

World make_vn2_test_world(const Vn2TestWorldSpec& options) {
  World world = make_test_world({.game = GameId::vn2, .pool_slots = options.pool_slots, .ground = kVn2TestGround,
                                 .cave = options.cave, .seed = options.seed});
  TerrainPlanes& t = world.g.t;
  std::fill(t.type.begin(), t.type.end(), kVn2TestLandTile);
  // The angle plane carries the terrain class, so it is set together with the tile type here and
  // in the water square.
  std::fill(t.angle.begin(), t.angle.end(), uint8_t{2});
  // Plane bytes are indexed row * 256 + column: row 3 of the ridge is byte 868. The ridge crosses
  // all rows, so it is met at any y.
  for (uint32_t row = 0; row < 256; ++row) t.height[row << 8 | kVn2TestRidgeColumn] = kVn2TestRidgeHeight;
  for (uint32_t row = 0; row < kVn2TestWaterCells; ++row)
    for (uint32_t column = 0; column < kVn2TestWaterCells; ++column) {
      // Water changes the tile and class only. Its height stays 20, and the ridge column lies
      // outside the square.
      t.type[row << 8 | column] = 0;
      t.angle[row << 8 | column] = 0;
    }
  std::vector<SpriteExtent> sizes(347);
  for (size_t i = 0; i < sizes.size(); ++i)
    sizes[i] = {static_cast<uint16_t>(2 * i + 64), static_cast<uint16_t>(4 * i + 128)};
  world.g.assets.vn2_sprite_sizes = std::move(sizes);
  world.g.assets.rings = chebyshev_rings();
  return world;
}

void raise_vn2_test_hills(World& world, uint8_t cx, uint8_t cy, uint8_t radius) {
  for (int32_t dr = -radius; dr <= radius; ++dr) {
    for (int32_t dc = -radius; dc <= radius; ++dc) {
      // Columns and rows wrap at the map edge: with cx 2, an offset of -5 lands in column 253.
      const uint32_t col = static_cast<uint32_t>(cx + dc) & 255u, row = static_cast<uint32_t>(cy + dr) & 255u;
      const int32_t bump = static_cast<int32_t>((col * 37u + row * 91u + col * row * 7u) % 23u);
      // The slope rises by at most 39 across the columns and 19 across the rows, and the bump adds
      // 0 to 22, so the sum stays within 30 to 110 before the clamp. With the centre at (50, 50)
      // and radius 4, cell (54, 50) gets 30 + 35 + 8 + 10 = 83.
      const int32_t slope = (dc + radius) * 40 / (2 * radius + 1) + (dr + radius) * 20 / (2 * radius + 1);
      world.g.t.height[row << 8 | col] = static_cast<uint8_t>(std::clamp(30 + slope + bump, 30, 120));
    }
  }
}

std::optional<uint16_t> place_test_vn2_mob(World& world, uint8_t model, uint8_t type_row, uint16_t x, uint16_t y,
                                           int16_t z, uint16_t heading, int16_t speed) {
  const std::optional<uint16_t> slot = spawn_test_thing(world, kClassCreature, model, x, y, z);
  if (!slot) return std::nullopt;
  Entity& e = thing(world.g, *slot);
  e.type_row = type_row;
  e.f30 = heading;
  e.f34 = heading;
  e.f126 = speed;
  e.max_life = 100;
  e.act_life = 100;
  return slot;
}

LevelThing level_thing(uint32_t slot, uint16_t class_, uint16_t model, uint16_t x, uint16_t y, uint16_t dis) {
  LevelThing t;
  t.slot = slot;
  t.class_ = class_;
  t.model = model;
  t.x = x;
  t.y = y;
  t.dis_id = dis;
  return t;
}

std::optional<uint16_t> populate_test_vn2_row(World& world, uint16_t class_, uint16_t model, uint8_t column,
                                              uint8_t row, uint16_t parent) {
  LevelTableRow level_row;
  level_row.class_ = class_;
  level_row.model = model;
  level_row.x = column;
  level_row.y = row;
  level_row.parent = parent;
  // Row 5 is overwritten, so whatever the level table held there is lost, and a second call reuses
  // the same row.
  RUV_ASSERT(world.table.size() > 5 && !world.g.free.empty());
  world.table[5] = level_row;
  // Allocation takes from the back of the free stack, so its last entry is the slot the population
  // will use first. It must be read before populate_level runs; if that slot is still free
  // afterwards, the row made nothing.
  const uint16_t first = world.g.free.back();
  populate_level(world, 5, false);
  if (world.g.ent[first].class64 == kClassFree) return std::nullopt;
  return first;
}

std::optional<uint16_t> populate_test_vn2_creature(World& world, uint16_t model, uint8_t column, uint8_t row,
                                                   uint16_t parent) {
  return populate_test_vn2_row(world, kClassCreature, model, column, row, parent);
}

void place_test_vn2_seat(World& world, uint8_t seat, uint16_t id, uint16_t x, uint16_t y, int16_t z) {
  RUV_ASSERT(seat < world.g.human_tag.size() && seat < world.g.seat_view.size());
  world.g.human_tag[seat] = id;
  SeatView& view = world.g.seat_view[seat];
  view.x = x;
  view.y = y;
  // The view keeps z unsigned, so a negative height is stored modulo 65536: -1 becomes 65535.
  view.z = static_cast<uint16_t>(z);
  view.dead = view.dead_copy = 0;
}

void tick_test_world(World& world, SeatPose& pose, const SeatCommands& commands) {
  SeatTickEntry entry;
  // The entry points at the caller's pose and lives only for this call, which is how the pose
  // written by one tick feeds the next.
  entry.drive.pose = &pose;
  entry.commands = commands;
  world_tick(world, std::span<SeatTickEntry>(&entry, 1));
}

void kill_test_seat_through_the_tick(World& world) {
  SeatPose pose;
  pose.x = pose.y = 30000;
  pose.z = 2000;
  SeatCommands die;
  die.suicide = true;
  // The death request goes into this tick alone. The second tick runs with default commands and
  // the same pose, so that its head can take up the death.
  tick_test_world(world, pose, die);
  tick_test_world(world, pose);
}

void bucket_test_vn2_mob(World& world, uint16_t slot) {
  MobChains& chains = world.g.mob_chains;
  // Growing keeps the buckets already filled and gives the new ones unlimited cursors. The model
  // must be below 29, and calling this twice for a slot lists it twice.
  if (chains.chains.size() < 29) {
    chains.chains.resize(29);
    chains.cursors.resize(29, kUnlimitedCursor);
  }
  chains.chains[thing(world.g, slot).model65].push_back(slot);
}

std::optional<uint16_t> place_test_vn2_mana_ball(World& world, uint16_t x, uint16_t y, int32_t mana, uint8_t kind) {
  const auto z = static_cast<int16_t>(terrain_height_at(world.g.t.height, x, y));
  const std::optional<uint16_t> slot = spawn_vn2_mana_ball(world, kind, x, y, z);
  if (!slot) return std::nullopt;
  Entity& e = thing(world.g, *slot);
  e.f140 = mana;
  e.f58 = 0;
  e.f46 = 0;
  // The refresh sizes the ball from its mana, so it has to come after f140 is written.
  refresh_mana_ball(world, *slot);
  return slot;
}

size_t spawn_test_vn2_rival(World& world, uint8_t wizard, uint8_t cell_x, uint8_t cell_y,
                            const RivalConfigVn2& config) {
  // The marker is what places the rival, so it must be set before setup_vn2_rival reads it.
  world.start_markers.at(wizard) = StartMarker{1, cell_x, cell_y};
  const size_t before = world.vn2_rivals.size();
  setup_vn2_rival(world, wizard, config);
  // A new rival is appended, so the old size is its index. The assertion catches a set-up that
  // made none.
  RUV_ASSERT(world.vn2_rivals.size() == before + 1);
  return before;
}

void install_vn2_test_houses(World& world) {
  std::vector<TestShape> shapes;
  for (const uint8_t side : {uint8_t{4}, uint8_t{6}}) {
    TestShape shape{side, side, {}};
    // These streams are plain (type, height) pairs without run counts, unlike those of
    // solid_test_shape: 32 bytes for the 4 x 4 house and 72 for the 6 x 6.
    for (int i = 0; i < side * side; ++i) {
      shape.stream.push_back(9);
      shape.stream.push_back(8);
    }
    shapes.push_back(std::move(shape));
  }
  install_castle_shapes(world, shapes);
  // The building rows follow the order of the shape rows just installed. Houses and castles share
  // one shape table, so the fixture installed last wins.
  world.g.assets.bldgprm = {BldgParam{128, 0x01, 0}, BldgParam{256, 0x08, 3}};
}

void install_vn2_test_castles(World& world) {
  std::vector<TestShape> shapes;
  for (uint8_t t = 0; t < 8; ++t) {
    const uint8_t side = vn2_test_castle_side(t);
    TestShape shape{side, side, {}};
    for (int i = 0; i < side * side; ++i) {
      // Only the first cell is the no-cell pair. Tier 0 takes 18 bytes and tier 1 takes 50, so
      // tier 2 starts at offset 68.
      shape.stream.push_back(i == 0 ? 255 : 9);
      shape.stream.push_back(i == 0 ? 255 : vn2_test_castle_height(t));
    }
    shapes.push_back(std::move(shape));
  }
  install_castle_shapes(world, shapes);
  install_vn2_test_castles_spells_only(world);
}

void install_vn2_test_castles_spells_only(World& world) {
  auto& spells = world.g.assets.spells;
  // This clears all 26 records first, so a custom spell table has to be installed after this
  // fixture, not before.
  spells.assign(26, SpellRecord{});
  const auto set = [&](uint8_t spell, int32_t amount, uint8_t mode) {
    for (auto& level : spells[spell].levels) {
      const auto v = static_cast<uint32_t>(amount);
      // The amount is stored low byte first: 600 becomes 88, 2, 0, 0. Byte 24, set below, is the
      // mode, at the same offset vn2_test_spells_bin gives it.
      for (int i = 0; i < 4; ++i) level[static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
      level[24] = mode;
    }
    spells[spell].level_count = 3;
  };
  set(2, 2, 1);
  set(0, 600, 0);
  set(7, 600, 0);
  set(9, 600, 0);
}

}  // namespace ruv::test

namespace ruv::test {

TestSpellTable default_vn2_test_spells() {
  // First text id of each spell's level names; MORPH and SUMMON ARMY have a fourth (the night
  // variant of their second level).
  static constexpr std::array<int16_t, 26> kFirstName{186, 189, 192, 195, 198, 202, 205, 208, 211, 214, 217, 220, 223,
                                                      226, 229, 232, 235, 238, 241, 244, 248, 251, 254, 257, 260, 263};
  TestSpellTable table{};
  for (size_t s = 0; s < table.size(); ++s) {
    const bool four = s == 4 || s == 19;
    for (size_t l = 0; l < 3; ++l) {
      TestSpellLevel& row = table[s].levels[l];
      const auto k = static_cast<int32_t>(l);
      row.amount = 10 * (k + 1);
      row.price = 100 * (k + 1);
      row.xp_threshold = l == 0 ? 0 : (l == 1 ? 100 : 300);
      // In the two spells with four names the third level skips the night variant: spell 4 gets
      // 198, 199 and 201.
      row.text_id = static_cast<int16_t>(kFirstName[s] + k + (four && l == 2 ? 1 : 0));
      row.charge_steps = 20;
    }
  }
  return table;
}

TestSpellTable magic_mine_test_spells() {
  TestSpellTable spells = default_vn2_test_spells();
  // Only amount and mode change; prices, thresholds and text ids keep their default values.
  for (auto& l : spells[23].levels) {
    l.amount = 300;
    l.mode = 1;
  }
  for (auto& l : spells[9].levels) {
    l.amount = 600;
    l.mode = 3;
  }
  return spells;
}

// Values are written low byte first. A level takes five 4-byte values, two 2-byte ones and two
// single bytes, 26 in all; with the 2-byte level count a record is 80 bytes, and 26 records make
// 2080.
std::vector<uint8_t> vn2_test_spells_bin(const TestSpellTable& table) {
  std::vector<uint8_t> out;
  const auto put = [&](uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  for (const TestSpellRecord& r : table) {
    put(static_cast<uint16_t>(r.level_count), 2);
    for (const TestSpellLevel& l : r.levels) {
      put(static_cast<uint32_t>(l.amount), 4);
      put(static_cast<uint32_t>(l.price), 4);
      put(static_cast<uint32_t>(l.castle_cost), 4);
      put(static_cast<uint32_t>(l.xp_threshold), 4);
      // This value has no field in TestSpellLevel, but its four bytes must be written to keep
      // text_id at offset 20 and the mode at 24.
      put(0, 4);
      put(static_cast<uint16_t>(l.text_id), 2);
      put(static_cast<uint16_t>(l.charge_steps), 2);
      put(l.mode, 1);
      put(l.flag, 1);
    }
  }
  return out;
}

void install_vn2_test_spells(World& world, const TestSpellTable& table) {
  const std::vector<uint8_t> bytes = vn2_test_spells_bin(table);
  // Installed into an empty set of tables from which only the spells are copied, so the world's
  // shapes, rings and model table stay as they were.
  Result<BakedTables> installed = install_spell_table(BakedTables{}, bytes);
  RUV_ASSERT(installed.ok());
  world.g.assets.spells = installed->spells;
}

sim::World make_level_like_test_world(sim::GameId game, uint64_t pool_slots) {
  sim::World w = game == sim::GameId::vn2 ? make_vn2_test_world({.pool_slots = pool_slots})
                                          : make_test_world({.game = game, .pool_slots = pool_slots});
  w.g.assets.rings = chebyshev_rings();
  install_test_model_table(w);
  if (game == sim::GameId::vn2) {
    // This also resets the spell records, so a test that wants its own spells installs them after
    // this function returns.
    install_vn2_test_castles(w);
  } else {
    std::vector<TestShape> shapes;
    for (uint8_t i = 0; i < 9; ++i)
      shapes.push_back(solid_test_shape(static_cast<uint8_t>(2 * i + 3), static_cast<uint8_t>(2 * i + 3), 1));
    install_castle_shapes(w, shapes);
  }
  return w;
}

}  // namespace ruv::test
