#pragma once
// Small synthetic worlds for simulation tests, and the pool invariant checker.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "sim/engine/pool.hpp"
#include "sim/engine/world.hpp"
#include "sim/seat_drive.hpp"
#include "sim/session.hpp"
#include "sim/vn1/rivals.hpp"
#include "sim/vn2/rivals.hpp"

namespace ruv::test {

struct TestWorldSpec {
  sim::GameId game = sim::GameId::vn1;
  std::optional<uint64_t> pool_slots = std::nullopt;  // the game's standard chassis value when absent
  uint8_t ground = 0;                  // every height byte
  bool cave = false;                   // with a ceiling plane
  uint32_t seed = 12345;
};

// Flat terrain planes (65,536 bytes each; a ceiling plane only for a cave).
sim::TerrainPlanes flat_planes(uint8_t ground, bool cave);

// A World of the game with its standard chassis (pool size replaced when asked), flat terrain,
// empty baked tables and one seat: what the level build makes before it populates anything.
sim::World make_test_world(const TestWorldSpec& options = {});

// Allocates a slot, gives it the class and model and links it at (x, y, z); none when the pool is
// full.
std::optional<uint16_t> spawn_test_thing(sim::World& world, uint8_t class64, uint8_t model65, uint16_t x, uint16_t y,
                                         int16_t z = 0);

// Gives the seat a vaskel (class 3, model 0) at (x, y, z): the game's vaskel list and the engine's
// pinned slot name it, the seat's tag is its slot, its life 10000 of 10000 and its mana 1000 of
// 1000; with the tile-link fix on, the seat's player_chain names its cell and successor, as the
// level set-up links a seat. A seat whose vaskel the level build made gets that slot. None when the pool is full.
std::optional<uint16_t> add_test_vaskel(sim::World& world, uint8_t seat, uint16_t x, uint16_t y, int16_t z = 0);

// The session of the world with seat 0 starting where its vaskel stands, as the level start
// places the seat (heading 0, at rest).
sim::SimSession start_test_session(sim::World world);

// The tick lists of a first-game world as the tick head builds them, in slot order: the creature
// chain of each model below 20 (alive, not a tethered segment), ball_chain (effects of models 39
// and 40), bldg_chain (effects of model 45) and wiz_chain (class 3, alive); every cursor unlimited.
void rebuild_test_chains(sim::World& world);

// Gives the world a first-game sprite size table: sprite i measures (4i + 8, 6i + 12), so its box
// from set_vn1_sprite is f80 = f82 = 2i + 4 and f78 = f84 = 3i + 6.
void install_test_sprite_sizes(sim::World& world);

// Gives the world its game's model table, as a level load installs it from the world bundle:
// synthetic_vn1_model_table(0) (row 177, the castle: (369, 400)) or synthetic_vn2_model_table(0).
void install_test_model_table(sim::World& world);

// A search grid of 32 rings: ring k holds the offsets at Chebyshev distance k, row by row.
std::vector<std::vector<sim::RingOffset>> chebyshev_rings();

// A castle footprint for the shape table: its extent and its run-length stream.
struct TestShape {
  uint8_t width = 0;
  uint8_t height = 0;
  std::vector<uint8_t> stream;
};

// A solid width x height footprint of one shape code.
TestShape solid_test_shape(uint8_t width, uint8_t height, uint8_t code);

// A world of the game with the tables a loaded level always carries: the search grid, the model
// table, castle shapes (the second game's test castles and spells).
sim::World make_level_like_test_world(sim::GameId game, uint64_t pool_slots);

// The map cell of (column, row), both taken modulo 256.
constexpr uint16_t map_cell(int column, int row) {
  return static_cast<uint16_t>(((row & 255) << 8) | (column & 255));
}

// Replaces the world's castle shape table: row i is shapes[i], the streams laid one after another
// in shape_blob.
void install_castle_shapes(sim::World& world, const std::vector<TestShape>& shapes);

// Checks the pool and map-cell invariants: table sizes; every free-stack entry is a free slot
// inside the pool, listed once, and free stack plus live slots make up slots 1..pool-1 (but for a
// seat's vaskel, made cleared until the next tick's record mirror); the live-slot index holds
// exactly the live slots; every cell
// list is a well-formed doubly linked list (heads have prev22 0, back links match, no self links,
// no cycles) of linked entities lying in that cell (a freed slot that a stale chain link moved is
// still listed until its next allocation); every linked entity is in exactly one list. Only what
// the rules leave off its cell by design may lie elsewhere: the fire spreader a first-game
// earthquake shot releases, and a first-game seat's vaskel still cleared in the cell its seat link
// names. Returns the first violation found, or an empty string. A hole (a capture import's slot
// for the human's vaskel) may be neither live nor free, and may lie in its cell list while empty.
std::string check_pool_invariants(const sim::EngineGlobals& g, std::span<const uint16_t> holes = {});
// The same but where listed entities lie: what a World restored from outside bytes keeps, as the
// restore's check (find_cell_link_fault) takes any listed entity wherever it lies.
std::string check_restored_pool_invariants(const sim::EngineGlobals& g);

// A first-game level as the level load sets one up: flat ground of height byte `ground` on tile
// `tile`, the search grid, the model table and the castle shapes 3x3..19x19, a start marker for
// each wizard number given one (cell column, row), then setup_vn1_rivals_by_wizard with the
// starting spells of the human seats and the rival configurations given (a wizard number without
// one gets no rival) for up to 8 rivals. Seat 0 plays wizard 0 and gets its vaskel at wizard 0's
// marker.
struct Vn1LevelSetup {
  sim::GameId game = sim::GameId::vn1;
  uint64_t pool_slots = 1000;
  uint8_t ground = 4;
  uint8_t tile = 0;
  std::array<std::optional<std::pair<uint8_t, uint8_t>>, 8> markers{};
  std::vector<uint8_t> starting_spells{};
  std::array<std::optional<sim::RivalConfigVn1>, 8> rivals{};
};
sim::World make_test_vn1_level(const Vn1LevelSetup& setup);
// A rival's configuration that starts with the spells listed, learns nothing, and has the temper,
// accuracy, skill and castle level given.
sim::RivalConfigVn1 test_rival_config(std::initializer_list<uint8_t> spells, uint8_t temper = 255,
                                      uint8_t accuracy = 200, uint8_t skill = 255, uint8_t castle_level = 0);

// The session's step of a world whose seat 0 sits still: world_tick with seat 0's entry, `ticks`
// times; the pose (first taken where the world holds the seat, parked_test_seat_pose) goes into
// each tick and comes back from it.
sim::SeatPose parked_test_seat_pose(const sim::World& world);
void tick_with_parked_seat(sim::World& world, sim::SeatPose& pose, int ticks = 1);

// The headless rival run's world: a flat first-game map (height byte 4), pool 1000, the castle
// shapes 3x3..19x19, seat 0 (wizard 0) parked at its marker cell (110, 95) with a castle at
// (8192, 16384) (which bars rival 0's first site, so it builds at (24320, 24320) near the seat)
// and a balloon at (4096, 4096) holding 299000 mana (a capacity of 300000: rich enough for the
// rivals to hate the seat), and two rivals, wizards 1 and 2 at cells (80, 80)
// and (80, 176), each holding Fireball and Create Castle (temper 255, accuracy 200, skill 200).
// A `rival_castle_level` of 1..8 gives the second rival (wizard 2) a start castle of that level (a
// castle of level 1 stands with f26 0).
inline constexpr uint8_t kRivalRunGround = 4;
inline constexpr int32_t kRivalRunSeatCapacity = 300000;
sim::World make_test_rival_run_world(uint8_t rival_castle_level = 0);

}  // namespace ruv::test

namespace ruv::test {

// The second game's test ground: flat height 20 on tile 2 (class 2), a ridge of height 150 along
// column 100, a square of tile-0 water over cells 0..15 on both axes, a pool of pool_slots slots,
// 347 sprite sizes (sprite i measures (2i + 64, 4i + 128)), the 32-ring search grid and one seat
// without a thing.
struct Vn2TestWorldSpec {
  uint64_t pool_slots = 64;
  uint32_t seed = 12345;
  bool cave = false;
};
inline constexpr uint8_t kVn2TestGround = 20;
inline constexpr uint8_t kVn2TestRidgeColumn = 100;
inline constexpr uint8_t kVn2TestRidgeHeight = 150;
inline constexpr uint8_t kVn2TestLandTile = 2;
inline constexpr uint8_t kVn2TestWaterCells = 16;
sim::World make_vn2_test_world(const Vn2TestWorldSpec& options = {});
// Uneven ground for terrain rules: the cells within `radius` columns and rows of (cx, cy) get
// heights 30..120 from a fixed mix of slopes and bumps (class and tile left as they are).
void raise_vn2_test_hills(sim::World& world, uint8_t cx, uint8_t cy, uint8_t radius);

// A hand-placed class 5 creature of the model with the type row, heading (f30 and f34) and speed
// f126 at (x, y, z), alive (life 100); none when the pool is full.
std::optional<uint16_t> place_test_vn2_mob(sim::World& world, uint8_t model, uint8_t type_row, uint16_t x, uint16_t y,
                                           int16_t z, uint16_t heading = 0, int16_t speed = 0);

// A level's thing record of the slot, class and model at the map cell (x, y), bound to the switch
// key `dis` (0: none), every other field 0.
sim::LevelThing level_thing(uint32_t slot, uint16_t class_, uint16_t model, uint16_t x, uint16_t y, uint16_t dis = 0);

// Row 5 of the world's level table becomes a row of the class and model at the centre of the cell
// (column, row), with the row's parent word (a model 22 creature's body length), and the level
// population makes its thing; the slot it took first (the lead or body of a multi-part creature),
// none when it made nothing. The creature form makes a class 5 row.
std::optional<uint16_t> populate_test_vn2_row(sim::World& world, uint16_t class_, uint16_t model, uint8_t column,
                                              uint8_t row, uint16_t parent = 0);
std::optional<uint16_t> populate_test_vn2_creature(sim::World& world, uint16_t model, uint8_t column, uint8_t row,
                                                   uint16_t parent = 0);

// Seat `seat` of the second-game test world gets the player id `id` and stands alive at (x, y, z)
// (its scratch row; no vaskel thing).
void place_test_vn2_seat(sim::World& world, uint8_t seat, uint16_t id, uint16_t x, uint16_t y, int16_t z);
// One world tick of a one-seat world, seat 0 flying at `pose` with the commands (the session's
// seat entry; the tick writes the seat's pose back into it).
void tick_test_world(sim::World& world, sim::SeatPose& pose, const sim::SeatCommands& commands = {});
// Seat 0 of a one-seat world, flying at (30000, 30000, 2000), asks to die on one world tick; the
// next tick's head takes its alive byte as 0.
void kill_test_seat_through_the_tick(sim::World& world);
// Appends the creature to the model bucket of its model (29 buckets, every entry live).
void bucket_test_vn2_mob(sim::World& world, uint16_t slot);
// A second-game mana ball of the kind (39 plain, 57 fool's) resting on the ground at (x, y): not
// hopping, unclaimed, holding `mana`, sized for it; none when the pool is full.
std::optional<uint16_t> place_test_vn2_mana_ball(sim::World& world, uint16_t x, uint16_t y, int32_t mana,
                                                 uint8_t kind = 39);

// The second game's castle fixture: eight shape rows of (type, height) pairs, tier t a square of
// side 2t + 3 whose cells are (9, 4t + 8) (a locking tile) but its first cell, a no-cell (255, 255); 26 spell
// records in which every level of CASTLE (2) has first value 2 and mode 1 (pieces firing
// FIREBALL), and FIREBALL, LIGHTNING and METEOR have first value 600 and mode 0.
inline constexpr uint8_t vn2_test_castle_side(uint8_t tier) { return static_cast<uint8_t>(2 * tier + 3); }
inline constexpr uint8_t vn2_test_castle_height(uint8_t tier) { return static_cast<uint8_t>(4 * tier + 8); }
void install_vn2_test_castles(sim::World& world);

// The second game's house fixture: building row 0 a 4 x 4 dwelling (value 128: 1000 mana), row 1
// a 6 x 6 house that is no dwelling and holds no mana (value 256, kind 3). The shape rows replace
// the world's castle shape table (their cells are (9, 8) pairs).
inline constexpr uint8_t kVn2TestDwelling = 0;
inline constexpr uint8_t kVn2TestBarn = 1;
void install_vn2_test_houses(sim::World& world);
// The spell records of that fixture alone.
void install_vn2_test_castles_spells_only(sim::World& world);

// A second-game rival of the wizard number made by the level set-up at the centre of cell
// (cell_x, cell_y) (its start marker); returns its rival index. The pool must have room.
size_t spawn_test_vn2_rival(sim::World& world, uint8_t wizard, uint8_t cell_x, uint8_t cell_y,
                            const sim::RivalConfigVn2& config = {});

}  // namespace ruv::test

namespace ruv::test {

// A level row of the second game's spells.bin, and a record of three.
struct TestSpellLevel {
  int32_t amount = 0;
  int32_t price = 0;
  int32_t castle_cost = 0;
  int32_t xp_threshold = 0;
  int16_t text_id = 0;
  int16_t charge_steps = 0;
  uint8_t mode = 0;
  uint8_t flag = 0;
};
struct TestSpellRecord {
  int16_t level_count = 3;
  std::array<TestSpellLevel, 3> levels{};
};
using TestSpellTable = std::array<TestSpellRecord, 26>;

// Every spell with three levels: amount 10, 20, 30; price 100, 200, 300; no castle cost; xp
// thresholds 0, 100, 300; the text id of each level's name; 20 charge steps; mode 0, flag 0.
TestSpellTable default_vn2_test_spells();
// The default rows with MAGIC MINE at amount 300, mode 1 and METEOR at amount 600, mode 3 (a
// mine that swallows one shot and fires meteors).
TestSpellTable magic_mine_test_spells();
// The 2080 bytes of spells.bin for the table.
std::vector<uint8_t> vn2_test_spells_bin(const TestSpellTable& table);
// Installs the table through the game's spell-table installer (which the test requires to accept it).
void install_vn2_test_spells(sim::World& world, const TestSpellTable& table);

}  // namespace ruv::test

