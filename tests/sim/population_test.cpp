/*
 * Checks how rows of a level table become entities in a simulation world, for both games. Most
 * tests write a row into a world's table, run populate_level on its index, then look at the pool
 * slot that was next to be handed out, the misfit list and the world fields the row may touch.
 * Others call the class 14 constructor, the spell-row helpers and the census predicates directly.
 * Behaviour behind switches is checked in pairs: a DISABLED_ test prints its findings from a child
 * run, and an enabled test starts that run with the switches set and compares the text.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "sim/engine/level_things.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/population.hpp"
#include "support/child.hpp"
#include "support/sim_world.hpp"

namespace population_test {

namespace {

using namespace ruv::sim;
using ruv::test::check_pool_invariants;
using ruv::test::child_report;
using ruv::test::make_test_world;
using ruv::test::run_child_test;

// Fills in only class, model and cell; the other words keep LevelTableRow's defaults, so a test
// that needs them sets them afterwards. The default cell (3, 4) is what the 768 in the "vn2 effect
// 84 switched" case rests on.
LevelTableRow row_of(uint16_t class_, uint16_t model, uint16_t x = 3, uint16_t y = 4) {
  LevelTableRow r;
  r.class_ = class_;
  r.model = model;
  r.x = x;
  r.y = y;
  return r;
}

// Populates `row` as row 5 of a fresh world; the entity made (the first slot the pool hands out,
// a chain's head), if any.
struct Populated {
  // The world is held by value and the entity is named by slot number, not by pointer, so a
  // Populated can be returned and moved without leaving the slot dangling.
  World w;
  std::optional<uint16_t> slot;
};
// The table is filled and populated in one go, so a test that must change the world in between
// (sprite sizes, strict_retail, objectives) builds its own world instead of calling this.
Populated populate(GameId game, const LevelTableRow& row, bool corner = false, bool cave = false) {
  Populated p{make_test_world({.game = game, .pool_slots = 64, .ground = 3, .cave = cave}), std::nullopt};
  p.w.table[5] = row;
  // Must be read before populate_level, which takes its slot from the back of the free list;
  // afterwards back() would name a different slot.
  const uint16_t first = p.w.g.free.back();
  populate_level(p.w, 5, corner);
  // A class64 of 0 marks a slot still unused, so slot stays empty both for a misfit and for a row
  // that was declined.
  if (p.w.g.ent[first].class64 != 0) p.slot = first;
  EXPECT_EQ(check_pool_invariants(p.w.g), "");
  return p;
}

// The two failures differ in what they leave behind: a misfit adds an entry to the misfit list,
// while nothing leaves neither an entity nor an entry. Start markers and constructors that decline
// belong to the latter.
enum class Outcome { made, misfit, nothing };

TEST(SimPopulation, TableByGameClassAndModel) {
  struct Case {
    GameId game;
    uint16_t class_, model;
    Outcome outcome;
  };
  // Many rows sit in pairs on either side of a range's end, such as first-game class 5 with model
  // 16 made and 17 a misfit, or second-game class 11 with 44 made and 45 a misfit. Moving a limit
  // by one therefore breaks exactly one row here.
  const Case cases[] = {
      // First game.
      {GameId::vn1, 2, 0, Outcome::made},     {GameId::vn1, 2, 5, Outcome::made},
      {GameId::vn1, 2, 6, Outcome::misfit},   {GameId::vn1, 3, 0, Outcome::made},
      {GameId::vn1, 3, 3, Outcome::made},     {GameId::vn1, 3, 4, Outcome::nothing},  // a start marker
      {GameId::vn1uf, 3, 11, Outcome::nothing}, {GameId::vn1, 3, 12, Outcome::misfit},
      {GameId::vn1, 5, 0, Outcome::made},     {GameId::vn1, 5, 16, Outcome::made},
      {GameId::vn1, 5, 17, Outcome::misfit},  {GameId::vn1, 7, 200, Outcome::made},
      {GameId::vn1, 9, 18, Outcome::made},    {GameId::vn1, 10, 0, Outcome::made},
      {GameId::vn1, 10, 61, Outcome::made},   {GameId::vn1, 10, 62, Outcome::misfit},
      {GameId::vn1, 10, 24, Outcome::nothing},  // the effect constructor declines
      {GameId::vn1, 11, 31, Outcome::made},   {GameId::vn1, 11, 32, Outcome::misfit},
      {GameId::vn1, 12, 0, Outcome::made},    {GameId::vn1, 12, 24, Outcome::made},
      {GameId::vn1uf, 12, 300, Outcome::made}, {GameId::vn1, 14, 0, Outcome::misfit},
      {GameId::vn1, 15, 0, Outcome::misfit},  {GameId::vn1, 1, 0, Outcome::misfit},
      // Second game.
      {GameId::vn2, 2, 5, Outcome::made},     {GameId::vn2, 2, 9, Outcome::misfit},
      {GameId::vn2, 2, 8, Outcome::nothing},  // loose objects are refused on a cave level
      {GameId::vn2, 3, 4, Outcome::nothing},  {GameId::vn2, 3, 0, Outcome::misfit},
      {GameId::vn2, 5, 4, Outcome::made},     {GameId::vn2, 5, 5, Outcome::misfit},
      {GameId::vn2, 5, 9, Outcome::nothing},  // its footprint probe refuses water (tile 0)
      {GameId::vn2, 5, 10, Outcome::made},
      {GameId::vn2, 5, 11, Outcome::misfit},  {GameId::vn2, 5, 28, Outcome::made},
      {GameId::vn2, 7, 0, Outcome::misfit},   {GameId::vn2, 9, 13, Outcome::made},
      {GameId::vn2, 9, 12, Outcome::misfit},  {GameId::vn2, 10, 7, Outcome::misfit},
      {GameId::vn2, 10, 8, Outcome::nothing}, {GameId::vn2, 10, 30, Outcome::misfit},
      {GameId::vn2, 10, 45, Outcome::made},   {GameId::vn2, 10, 80, Outcome::made},
      {GameId::vn2, 10, 87, Outcome::made},   {GameId::vn2, 10, 88, Outcome::misfit},
      {GameId::vn2, 11, 4, Outcome::made},    {GameId::vn2, 11, 5, Outcome::misfit},
      {GameId::vn2, 11, 44, Outcome::made},   {GameId::vn2, 11, 45, Outcome::misfit},
      {GameId::vn2, 12, 0, Outcome::misfit},  {GameId::vn2, 14, 5, Outcome::made},
      {GameId::vn2, 14, 6, Outcome::misfit},  {GameId::vn2, 15, 25, Outcome::made},
      {GameId::vn2, 15, 26, Outcome::misfit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.game)) + " class " + std::to_string(c.class_) + " model " +
                 std::to_string(c.model));
    // Second-game rows run on a cave level and first-game rows on land. The cave setting is part
    // of the expectation for rows such as class 2 model 8, which is declined for that reason.
    const Populated p = populate(c.game, row_of(c.class_, c.model), false, is_vn2(c.game));
    const bool misfit = !p.w.g.misfits.empty();
    EXPECT_EQ(p.slot.has_value(), c.outcome == Outcome::made);
    EXPECT_EQ(misfit, c.outcome == Outcome::misfit);
    if (misfit) {
      // The world is fresh for each case, so the count is 1 and the entry is the first in the
      // list.
      EXPECT_EQ(p.w.g.misfits[0], (Misfit{c.class_, c.model, 1}));
    }
    if (p.slot) {
      const Entity& e = thing(p.w.g, *p.slot);
      EXPECT_EQ(e.class64, c.class_);
      // The entity keeps only the low byte of the model: the row with model 300 is made and ends
      // up with 300 - 256 = 44.
      EXPECT_EQ(e.model65, static_cast<uint8_t>(c.model));
      EXPECT_EQ(e.w146, 5) << "the level-row word";
    }
  }
}

// Runs the same row on two maps that differ only in their tile type. On tile 0 the row makes
// nothing and on tile 2 it makes an entity; neither counts as a misfit, since the model itself is
// valid.
TEST(SimPopulation, Vn2Model9StandsOnLandOnly) {
  for (const uint8_t tile : {uint8_t{0}, uint8_t{2}}) {
    SCOPED_TRACE("tile " + std::to_string(tile));
    World w = make_test_world({.game = GameId::vn2, .pool_slots = 64, .ground = 3, .cave = true});
    // The whole map is overwritten, so every cell the footprint probe may read has the same type,
    // wherever the footprint reaches.
    std::fill(w.g.t.type.begin(), w.g.t.type.end(), tile);
    w.table[5] = row_of(5, 9);
    const uint16_t first = w.g.free.back();
    populate_level(w, 5, false);
    EXPECT_EQ(w.g.ent[first].class64 != 0, tile != 0);
    EXPECT_TRUE(w.g.misfits.empty());
  }
}

// A cell is 256 units wide. Cell (3, 4) has its corner at 3 x 256 = 768 and 4 x 256 = 1024, and
// its centre 128 further on each axis, at 896 and 1152. The height is the ground level 3 times 32.
TEST(SimPopulation, PositionAtCentreOrCorner) {
  const Populated centre = populate(GameId::vn1, row_of(7, 1, 3, 4));
  EXPECT_EQ(thing(centre.w.g, *centre.slot).x, 896);
  EXPECT_EQ(thing(centre.w.g, *centre.slot).y, 1152);
  EXPECT_EQ(thing(centre.w.g, *centre.slot).z, 3 * 32);
  const Populated corner = populate(GameId::vn1, row_of(7, 1, 3, 4), true);
  EXPECT_EQ(thing(corner.w.g, *corner.slot).x, 768);
  EXPECT_EQ(thing(corner.w.g, *corner.slot).y, 1024);
  // Each axis is pushed to 256 on its own, so both bounds are checked. The row has class 1, which
  // the table test lists as a misfit for model 0 on the map, so an empty list here shows that
  // position is judged before class.
  for (const auto& [x, y] : {std::pair{256, 0}, std::pair{0, 256}}) {
    const Populated off = populate(GameId::vn1, row_of(1, 1, static_cast<uint16_t>(x), static_cast<uint16_t>(y)));
    EXPECT_FALSE(off.slot);
    EXPECT_TRUE(off.w.g.misfits.empty()) << "a row off the map is no misfit";
  }
}

// Misfits are keyed by class and model, not by row: rows 1 and 3 share (10, 7) and give one entry
// with count 2. Row 2 is declined by its constructor and leaves the list as it was.
TEST(SimPopulation, MisfitsCountedPerClassAndModel) {
  World w = make_test_world({.game = GameId::vn2, .pool_slots = 16});
  w.table[1] = row_of(10, 7);
  w.table[2] = row_of(10, 8);
  w.table[3] = row_of(10, 7);
  populate_level(w, 1, false);
  EXPECT_EQ(w.g.misfits, (std::vector<Misfit>{{10, 7, 1}}));
  populate_level(w, 2, false);
  EXPECT_EQ(w.g.misfits, (std::vector<Misfit>{{10, 7, 1}}));
  populate_level(w, 3, false);
  EXPECT_EQ(w.g.misfits, (std::vector<Misfit>{{10, 7, 2}}));
  // With the placeholder flag a misfit row gets a scenery placeholder carrying its row.
  w.placeholder_flag = 1;
  // Cleared so that the 1 expected at the end can only come from the placeholder run and not from
  // the earlier calls.
  w.item_changed = 0;
  populate_level(w, 3, false);
  bool found = false;
  // The whole pool is searched because the placeholder has the scenery class and model 4, not the
  // row's own 10 and 7. Only w146 still ties it to row 3.
  for (const Entity& e : w.g.ent) {
    if (e.class64 == kClassScenery && e.model65 == 4) {
      found = true;
      EXPECT_EQ(e.w146, 3);
    }
  }
  EXPECT_TRUE(found);
  EXPECT_EQ(w.item_changed, 1);
}

// Both rows are model 5 and land in start_markers[1], so the second overwrites the first instead
// of being added beside it.
TEST(SimPopulation, FirstGameStartMarkerReplacesTheEarlierOne) {
  World w = make_test_world({.pool_slots = 16});
  w.table[1] = row_of(3, 5, 10, 11);
  w.table[2] = row_of(3, 5, 20, 21);
  populate_level(w, 1, false);
  EXPECT_EQ(w.start_markers[1], (StartMarker{1, 10, 11}));
  populate_level(w, 2, false);
  EXPECT_EQ(w.start_markers[1], (StartMarker{1, 20, 21}));
  // A pool of 16 slots starts with 15 free, as slot 0 is not handed out, so 15 left means that
  // neither marker row took one.
  EXPECT_EQ(w.g.free.size(), 15u) << "no entity made";
}

// The DISABLED_ prefix keeps googletest from running this in a normal pass; it is meant to be
// started by name from the test below, with the switches set.
TEST(DISABLED_SimPopulationChild, RetailConstructors) {
  // RUV_NO_VN1_LAST_START_MARKER: a marker row is made as a wizard thing; RUV_NO_VN1_JAR_CTOR: a
  // first-game token takes the generic constructor.
  const Populated marker = populate(GameId::vn1, row_of(3, 5));
  const Populated token = populate(GameId::vn1, row_of(12, 2));
  const Entity& t = thing(token.w.g, *token.slot);
  // The order of these fields is a contract with the parent test, which compares the whole line as
  // one string. Adding or moving a field means changing the expected text there as well.
  child_report(std::to_string(marker.slot.has_value()) + " " + std::to_string(marker.w.start_markers[1].present) + " " +
               std::to_string(t.type86) + " " + std::to_string(t.f78) + " " + std::to_string(t.f80) + " " +
               std::to_string(t.f82) + " " + std::to_string(t.f84) + " " + std::to_string(t.frames89) + " " +
               std::to_string(t.flags & 1));
}

// Reading the expected line from the left: the marker row made an entity (1) and recorded no start
// marker (0); the rest describes the token. The 75 and 92 in the numbers below are half of 150 and
// half of 184.
TEST(SimPopulation, RetailConstructorsBehindTheirSwitches) {
  const auto r = run_child_test("DISABLED_SimPopulationChild.RetailConstructors",
                                {{"RUV_NO_VN1_LAST_START_MARKER", "1"}, {"RUV_NO_VN1_JAR_CTOR", "1"}});
  EXPECT_EQ(r.exit_code, 0);
  // Built-in extents (184, 150): f78 75, f80 = f82 = 4 x 92, f84 = 4 x 75.
  EXPECT_EQ(r.out, "1 0 77 75 368 368 300 1 1\n");
}

TEST(SimPopulation, GenericConstructorOfShotsAndTokens) {
  const Populated shot = populate(GameId::vn1, row_of(9, 3));
  EXPECT_EQ(thing(shot.w.g, *shot.slot).f70, 254);
  EXPECT_NE(thing(shot.w.g, *shot.slot).flags & (kEntLevelBuilt | kEntLinked), 0u);
  // This world is built by hand because the sprite sizes have to be in place before the token is
  // constructed.
  LevelTableRow big = row_of(12, 30);
  Populated token{make_test_world({.pool_slots = 16}), std::nullopt};
  // With 78 entries index 77 exists, which is the type86 of a plain token in the other tests. The
  // extent (10, 20) then replaces the built-in one: f78 is 20 / 2 = 10, f80 is 4 x 5 = 20 and f84
  // is 4 x 10 = 40.
  token.w.g.assets.sprite_sizes.assign(78, SpriteExtent{10, 20});
  token.w.table[2] = big;
  populate_level(token.w, 2, false);
  // Slot 1 is the first one a fresh pool hands out.
  const Entity& t = thing(token.w.g, 1);
  EXPECT_EQ(t.f78, 10);
  EXPECT_EQ(t.f80, 20);
  EXPECT_EQ(t.f84, 40);
}

// Covers what populate_level does after construction, when the row's extra words are copied or
// scaled into fields whose meaning depends on class and model. Each case brings its own reader,
// which prints just the fields that its row affects.
TEST(SimPopulation, PostSteps) {
  struct Case {
    const char* name;
    GameId game;
    LevelTableRow row;
    bool cave;
    // A plain function pointer, so the readers in the table must be lambdas without captures.
    std::string (*read)(const Entity&);
    std::string expect;
  };
  // The arguments are in the order dis_id, swi_sz, swi_id, parent, child, par3. Using a different
  // number for each word, as most cases do, shows which word reached which field.
  const auto words = [](uint16_t class_, uint16_t model, uint16_t dis, uint16_t sz, uint16_t id, uint16_t parent,
                        uint16_t child, uint16_t par3) {
    LevelTableRow r = row_of(class_, model);
    r.dis_id = dis;
    r.swi_sz = sz;
    r.swi_id = id;
    r.parent = parent;
    r.child = child;
    r.par3 = par3;
    return r;
  };
  // Sizes and cells are scaled by 256: swi_sz 3 in "effect 4" gives 3 x 256 = 768, and "effect 34"
  // takes x from child, 6 x 256 + 128 = 1664, and y from parent, 5 x 256 + 128 = 1408. The cave
  // shapes keep swi_sz in cells, so 100 stays 100 while 0x1234 and 0xFFFF become 128. Effect 84
  // also sits on the cell corner, x = 768, although the corner argument is false.
  const Case cases[] = {
      {"switch armed", GameId::vn1, words(11, 3, 0, 0x1205, 77, 0, 0, 0), false,
       [](const Entity& e) { return std::to_string(e.id24) + " " + std::to_string(e.f80) + " " + std::to_string(e.f82) + " " + std::to_string(e.f84) + " " + std::to_string(e.flags & 1); },
       "77 1280 1280 4096 1"},
      {"vn2 switch 32", GameId::vn2, words(11, 32, 0, 9, 66, 7, 0, 0), false,
       [](const Entity& e) { return std::to_string(e.id24) + " " + std::to_string(e.f71) + " " + std::to_string(e.f80) + " " + std::to_string(e.flags & 1); },
       "66 7 0 1"},
      {"token swi_id 4", GameId::vn1, words(12, 30, 0, 0, 4, 0, 0, 0), false,
       [](const Entity& e) { return std::to_string(e.f70) + " " + std::to_string(e.type86) + " " + std::to_string((e.flags >> 18) & 1); },
       "1 280 1"},
      {"token swi_id 2", GameId::vn1, words(12, 30, 0, 0, 2, 0, 0, 0), false,
       [](const Entity& e) { return std::to_string(e.f70) + " " + std::to_string(e.type86) + " " + std::to_string((e.flags >> 18) & 1); },
       "2 77 0"},
      {"effect 4", GameId::vn1, words(10, 4, 0, 3, 9, 0, 0, 0), false,
       [](const Entity& e) { return std::to_string(e.id24) + " " + std::to_string(e.f80) + " " + std::to_string(e.f84); },
       "9 768 768"},
      {"effect 34", GameId::vn1, words(10, 34, 0, 0, 0, 5, 6, 0), false,
       [](const Entity& e) { return std::to_string(e.dest_x) + " " + std::to_string(e.dest_y); }, "1664 1408"},
      {"vn2 effect 45", GameId::vn2, words(10, 45, 0, 0, 0, 5, 6, 0), false,
       // The house stands on its footprint's mean height (ground 3).
       [](const Entity& e) { return std::to_string(e.f66) + " " + std::to_string(e.z); }, "6 96"},
      {"vn2 effect 82 unswitched", GameId::vn2, words(10, 82, 0xFFFF, 0, 0, 3, 4, 5), true,
       [](const Entity& e) { return std::to_string(e.f67) + " " + std::to_string(e.f68) + " " + std::to_string(e.f71); },
       "3 4 5"},
      // A cave shape's radius is at most 128 cells: wider ones would sweep the map again and again.
      {"vn2 effect 84 switched", GameId::vn2, words(10, 84, 2, 0x1234, 0, 0, 0, 77), true,
       [](const Entity& e) { return std::to_string(e.x) + " " + std::to_string(e.dest_x) + " " + std::to_string(e.z); },
       "768 128 77"},
      {"vn2 effect 85 switched", GameId::vn2, words(10, 85, 2, 100, 0, 0, 0, 7), true,
       [](const Entity& e) { return std::to_string(e.dest_x); }, "100"},
      {"vn2 effect 83", GameId::vn2, words(10, 83, 2, 0xFFFF, 0, 0, 0, 0), true,
       [](const Entity& e) { return std::to_string(e.dest_x); }, "128"},
      {"class 14 model 1", GameId::vn2, words(14, 1, 0, 0, 0, 8, 9, 0), false,
       [](const Entity& e) { return std::to_string(e.f71) + " " + std::to_string(e.f26); }, "8 9"},
      {"class 14 model 2", GameId::vn2, words(14, 2, 0, 0, 0, 8, 9, 10), true,
       [](const Entity& e) { return std::to_string(e.f44) + " " + std::to_string(e.f146) + " " + std::to_string(e.act_life); },
       "8 10 0"},
      // The token of spell 3 starts in state 9 (three per spell) and the row raises it by 2.
      {"token class 15 raised", GameId::vn2, words(15, 3, 0, 0, 2, 0, 0, 0), false,
       [](const Entity& e) { return std::to_string(e.f70); }, "11"},
      {"token class 15 capped", GameId::vn2, words(15, 3, 0, 0, 3, 0, 0, 0), false,
       [](const Entity& e) { return std::to_string(e.f70); }, "253"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Populated p = populate(c.game, c.row, false, c.cave);
    // Stops the test here if no entity was made, because the next line dereferences the slot.
    ASSERT_TRUE(p.slot);
    EXPECT_EQ(c.read(thing(p.w.g, *p.slot)), c.expect);
  }
}

TEST(SimPopulation, LevelOfModel54AndSpellRows) {
  // One step of the id, from 14 to 15, adds 8 to the life. The current and maximum life are set
  // together, and f26 keeps the id.
  for (const auto& [id, life] : {std::pair{14, 128}, std::pair{15, 136}}) {
    World w = make_test_world({.game = GameId::vn2, .pool_slots = 16});
    const uint16_t s = *ruv::test::spawn_test_thing(w, kClassEffect, 54, 0, 0);
    set_model54_level(w, s, static_cast<uint16_t>(id));
    EXPECT_EQ(thing(w.g, s).act_life, life);
    EXPECT_EQ(thing(w.g, s).max_life, static_cast<uint32_t>(life));
    EXPECT_EQ(thing(w.g, s).f26, id);
  }
  World w = make_test_world({.game = GameId::vn2, .pool_slots = 16});
  w.g.assets.spells.resize(22);
  // Spell 21 is the last row of a table of 22. The amount is read low byte first, so 0x10 and 0x20
  // make 0x2010, and byte 24 is signed, so 0xFB is 251 - 256 = -5.
  SpellRecord& whirl = w.g.assets.spells[21];
  whirl.levels[2][0] = 0x10;  // amount 0x2010 at level 2
  whirl.levels[2][1] = 0x20;
  whirl.levels[2][24] = 0xFB;  // mode -5
  whirl.levels[1][24] = 6;
  const uint16_t s = *ruv::test::spawn_test_thing(w, kClassEffect, 22, 0, 0);
  apply_level_spell_row_m22(w, s, 7, 0);  // parent 7 selects level 2
  EXPECT_EQ(thing(w.g, s).f140, 0x2010);
  EXPECT_EQ(thing(w.g, s).act_life, 0) << "a negative mode gives life 0";
  // Parent 1 selects level 1, whose mode byte is 6; the life becomes 6 x 8 = 48.
  apply_level_spell_row_m22(w, s, 1, 0);
  EXPECT_EQ(thing(w.g, s).act_life, 48);
  // A table of 21 rows has no spell 21: nothing changes.
  w.g.assets.spells.resize(21);
  // A value that neither earlier call produced (0 and 48), so finding 5 again proves that the
  // helper returned without writing.
  thing(w.g, s).act_life = 5;
  apply_level_spell_row_m22(w, s, 1, 0);
  EXPECT_EQ(thing(w.g, s).act_life, 5);
}

// Row 5 makes an entity, and only the objective with kind 1 and value 5 receives it as its target.
// Objective 2 has the same value but kind 3, which shows that a matching value alone is not
// enough.
TEST(SimPopulation, ObjectivesAndItemFlag) {
  World w = make_test_world({.pool_slots = 16});
  w.objectives.resize(3);
  w.objectives[0].kind = 1;
  w.objectives[0].value = 5;
  w.objectives[1].kind = 2;
  w.objectives[1].value = 6;
  w.objectives[2].kind = 3;
  w.objectives[2].value = 5;
  w.table[5] = row_of(10, 39);  // a census effect
  populate_level(w, 5, false);
  EXPECT_EQ(w.objectives[0].target_tag, 1);
  EXPECT_EQ(w.objectives[0].target, 1);
  EXPECT_EQ(w.objectives[1].target_tag, 0);
  EXPECT_EQ(w.objectives[2].target_tag, 0);
  EXPECT_EQ(w.item_changed, 1);
  // A first-game effect outside the census leaves the flag alone.
  World quiet = make_test_world({.pool_slots = 16});
  // Model 3 appears in the table test below as neither census nor item class, so the flag must
  // stay at 0 even though the row is populated in the same way.
  quiet.table[5] = row_of(10, 3);
  populate_level(quiet, 5, false);
  EXPECT_EQ(quiet.item_changed, 0);
}

// The two predicates are separate. Each census case listed also changes the items, but not the
// reverse: first-game class 11 and second-game class 3 change the items without being counted. The
// game matters too, as effect 52 counts only in the first game and effect 22 only in the second.
TEST(SimPopulation, CensusAndItemClasses) {
  struct Case {
    GameId game;
    uint8_t class_, model;
    bool census, items;
  };
  const Case cases[] = {
      {GameId::vn1, 10, 45, true, true},  {GameId::vn2, 10, 45, true, true},  {GameId::vn1, 10, 52, true, true},
      {GameId::vn2, 10, 52, false, false}, {GameId::vn2, 10, 22, true, true}, {GameId::vn1, 10, 22, false, false},
      {GameId::vn1, 9, 18, false, false},  {GameId::vn1, 9, 17, true, true},  {GameId::vn2, 14, 0, true, true},
      {GameId::vn2, 14, 2, false, false},  {GameId::vn2, 14, 3, true, true},  {GameId::vn1, 14, 3, false, false},
      {GameId::vn2, 15, 7, true, true},    {GameId::vn1, 15, 7, false, false}, {GameId::vn1, 11, 0, false, true},
      {GameId::vn2, 3, 2, false, true},    {GameId::vn1, 10, 3, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.game)) + " " + std::to_string(c.class_) + ":" + std::to_string(c.model));
    EXPECT_EQ(counts_in_census(c.game, c.class_, c.model), c.census);
    EXPECT_EQ(changes_level_items(c.game, c.class_, c.model), c.items);
  }
}

// Calls the constructor directly, without a table row. It returns an empty optional when it makes
// nothing, as for model 2 on land or when the pool has no slot left.
TEST(SimPopulation, Class14Constructor) {
  // Model 2 outside a cave makes nothing; in a cave no sprite by default, life 0.
  World land = make_test_world({.game = GameId::vn2, .pool_slots = 8});
  EXPECT_FALSE(spawn_class14_thing(land, 2, 0, 10, 10, 0));
  World cave = make_test_world({.game = GameId::vn2, .pool_slots = 8, .cave = true});
  const uint16_t pillar = *spawn_class14_thing(cave, 2, 0, 10, 10, 0);
  EXPECT_EQ(thing(cave.g, pillar).act_life, 0);
  EXPECT_EQ(thing(cave.g, pillar).type86, 0);
  EXPECT_EQ(thing(cave.g, pillar).f70, 7);
  // Model 0 with a short sprite table: f78 75, the box 384.
  const uint16_t gate = *spawn_class14_thing(land, 0, 0, 10, 10, 0);
  const Entity& g = thing(land.g, gate);
  EXPECT_EQ(g.f78, 75);
  EXPECT_EQ(g.f80, 384);
  EXPECT_EQ(g.f82, 384);
  EXPECT_EQ(g.f84, 384);
  EXPECT_EQ(g.type86, 77);
  EXPECT_EQ(g.frames89, 1);
  EXPECT_NE(g.flags & kEntLinked, 0u);
  // Model 5: the scroll box, flag 0 with the no-experience flag.
  land.level_flags[1] = 1;
  const uint16_t scroll = *spawn_class14_thing(land, 5, 0, 10, 10, 0);
  EXPECT_EQ(thing(land.g, scroll).f80, 768);
  EXPECT_EQ(thing(land.g, scroll).f84, 1280);
  EXPECT_EQ(thing(land.g, scroll).f70, 10);
  EXPECT_EQ(thing(land.g, scroll).flags & 1u, 1u);
  // Markers 3 and 4: flag 0 set, never the hidden-marker bit 5 by default.
  const uint16_t marker = *spawn_class14_thing(land, 4, 7, 10, 10, 0);
  EXPECT_EQ(thing(land.g, marker).f70, 9);
  // The mask 0x21 picks out bits 0 and 5, so the result 1 means bit 0 is set and bit 5 clear. The
  // switched run further down expects the opposite, 32.
  EXPECT_EQ(thing(land.g, marker).flags & 0x21u, 1u);
  EXPECT_EQ(thing(land.g, marker).type86, 339);
  // A full pool.
  World full = make_test_world({.game = GameId::vn2, .pool_slots = 1});
  EXPECT_FALSE(spawn_class14_thing(full, 0, 0, 10, 10, 0));
}

// Started by name from the next test. The pillar and the marker share one cave world because model
// 2 is not made on land.
TEST(DISABLED_SimPopulationChild, RetailClass14) {
  World w = make_test_world({.game = GameId::vn2, .pool_slots = 8, .cave = true});
  const Entity& pillar = thing(w.g, *spawn_class14_thing(w, 2, 0, 10, 10, 0));
  const Entity& marker = thing(w.g, *spawn_class14_thing(w, 3, 1, 10, 10, 0));
  child_report(std::to_string(pillar.type86) + " " + std::to_string(pillar.f78) + " " + std::to_string(pillar.frames89) +
               " " + std::to_string(marker.flags & 0x21u));
}

TEST(SimPopulation, RetailClass14BehindItsSwitches) {
  const auto r = run_child_test("DISABLED_SimPopulationChild.RetailClass14",
                                {{"RUV_NO_VN2_PILLAR_NO_SPRITE", "1"},
                                 {"RUV_NO_VN2_FRAMES89", "1"},
                                 {"RUV_NO_VN2_CLASS14_MARKER_HIDE_BIT", "1"}});
  EXPECT_EQ(r.exit_code, 0);
  // With the switches set the pillar has sprite 280, f78 37 and frames89 0, where the default has
  // sprite 0. The last number, 32, is the marker's bit 5 alone.
  EXPECT_EQ(r.out, "280 37 0 32\n");
}

}  // namespace

TEST(SimPopulation, LevelSpellTokensAreRealTokens) {
  // A class-12 row is the spell's token with its row's values, in state 0 (3 x spell in a replay).
  for (const uint8_t strict : {0, 1}) {
    Populated p{make_test_world({.game = GameId::vn1, .pool_slots = 64, .ground = 3}), std::nullopt};
    // Set between building the world and populating it, which is why populate() is not used here.
    // With it on, spell 7 starts in state 3 x 7 = 21; with it off, in state 0.
    p.w.strict_retail = strict;
    p.w.table[5] = row_of(kClassVn1Spell, 7);
    const uint16_t first = p.w.g.free.back();
    populate_level(p.w, 5, false);
    const Entity& e = thing(p.w.g, first);
    EXPECT_EQ(e.class64, kClassVn1Spell);
    EXPECT_EQ(e.f70, strict ? 21 : 0);
    EXPECT_EQ(e.f136, 10000);  // Meteor's cost
    EXPECT_EQ(e.f50, 11);
    EXPECT_EQ(e.type86, 77);
    EXPECT_EQ(e.w146, 5);
  }
}

// A first-game castle site is set up at the level its row's parent gives, 16 above it (the child
// word lies above the 16 bits the level keeps).
TEST(SimPopulation, FirstGameCastleSiteTakesItsLevelFromTheRow) {
  World w = make_test_world({.pool_slots = 16, .ground = 3});
  // The castle shapes are installed before the row is populated, as the site is set up during that
  // call.
  ruv::test::install_castle_shapes(w, {ruv::test::solid_test_shape(3, 3, 7)});
  LevelTableRow row = row_of(kClassEffect, 45, 20, 21);
  // Parent 3 gives f71 = 16 + 3 = 19. The child word is set to a nonzero value so that the test
  // would notice if it leaked into the level.
  row.parent = 3;
  row.child = 5;
  w.table[5] = row;
  const uint16_t first = w.g.free.back();
  populate_level(w, 5, false);
  const Entity& e = thing(w.g, first);
  ASSERT_EQ(e.model65, 45);
  EXPECT_EQ(e.f71, 19);
  EXPECT_EQ(e.f26, 2);
  EXPECT_EQ(e.act_life, 30);
}

// A second-game secret switch (model 31) starts the level-end countdown as it is made; other
// switches and the first game's model 31 leave it alone.
TEST(SimPopulation, SecretSwitchStartsTheLevelEndCountdown) {
  struct Case {
    GameId game;
    uint16_t model;
    uint8_t countdown;
  };
  for (const Case& c : {Case{GameId::vn2, 31, 1}, Case{GameId::vn2, 30, 0}, Case{GameId::vn1, 31, 0}}) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.game)) + " model " + std::to_string(c.model));
    const Populated p = populate(c.game, row_of(kClassSwitch, c.model));
    // Making sure the switch exists in all three cases means that a countdown of 0 cannot be the
    // result of a declined row.
    ASSERT_TRUE(p.slot);
    EXPECT_EQ(p.w.level_end_countdown, c.countdown);
  }
}

}  // namespace population_test
