/*
 * Checks the base a simulated world is built on: game names and bytes, the fixed sizes and rules
 * per game, the initial state, the random generators, the per-seat rows, cloning and the
 * validation of terrain planes. Most tests start from a freshly made world and compare it with
 * literal numbers, so a changed default has to be changed here too. The entity pool is the state
 * most of them share: slot 0 is kept back, and free slots are taken from the end of a list.
 */
#include "sim/engine/world.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "sim/engine/pool.hpp"
#include "sim/game_id.hpp"
#include "support/sim_world.hpp"

namespace world_test {

namespace {

using namespace ruv::sim;
using ruv::test::make_test_world;

TEST(SimWorldGameId, NamesAndBytesRoundTrip) {
  for (GameId game : {GameId::vn1, GameId::vn1uf, GameId::vn2}) {
    EXPECT_EQ(game_id_from_string(to_string(game)), game);
    EXPECT_EQ(game_id_from_byte(static_cast<uint8_t>(game)), game);
  }
  EXPECT_EQ(to_string(GameId::vn1uf), "vn1uf");
  EXPECT_EQ(static_cast<uint8_t>(GameId::vn2), 2);
  // Names are matched with their case, so capitals are refused and not folded.
  EXPECT_EQ(game_id_from_string("VN1"), std::nullopt);
  EXPECT_EQ(game_id_from_string(""), std::nullopt);
  // The first byte after vn2, which is 2, and so the first that names no game.
  EXPECT_EQ(game_id_from_byte(3), std::nullopt);
}

TEST(SimWorldChassis, StandardValuesAndVerbRows) {
  const Chassis vn1 = standard_chassis(GameId::vn1);
  // Both first-game variants share all sizes and rules here; they differ only in their verbs,
  // checked below.
  EXPECT_EQ(vn1, standard_chassis(GameId::vn1uf));
  EXPECT_EQ(vn1.pool_slots, 1000u);
  EXPECT_EQ(vn1.level_table_slots, 2096u);
  EXPECT_EQ(vn1.bucket_models, 20u);
  EXPECT_EQ(vn1.win_streak_ticks, 16);
  // This is 6144 squared, so distances can be compared without taking a root.
  EXPECT_EQ(vn1.awake_gate_sq, 37748736u);
  EXPECT_EQ(vn1.ent_rand_width, 0);
  EXPECT_EQ(vn1.exempt_states, std::vector<uint8_t>{120});
  const Chassis vn2 = standard_chassis(GameId::vn2);
  EXPECT_EQ(vn2.pool_slots, 1000u);
  EXPECT_EQ(vn2.level_table_slots, 1200u);
  EXPECT_EQ(vn2.bucket_models, 29u);
  EXPECT_EQ(vn2.win_streak_ticks, 1);
  EXPECT_EQ(vn2.awake_gate_sq, 37748736u);
  EXPECT_EQ(vn2.ent_rand_width, 1);
  EXPECT_EQ(vn2.exempt_states, (std::vector<uint8_t>{180, 232, 234}));

  EXPECT_EQ(game_verbs(GameId::vn1).bytes, (std::array<uint8_t, 8>{}));
  // Differs from the plain first game in the last byte alone, and the next check shows that this
  // byte is the targeting verb.
  EXPECT_EQ(game_verbs(GameId::vn1uf).bytes, (std::array<uint8_t, 8>{0, 0, 0, 0, 0, 0, 0, 2}));
  EXPECT_EQ(game_verbs(GameId::vn1uf)[Verb::TargetingVerb], 2);
  EXPECT_EQ(game_verbs(GameId::vn2).bytes, (std::array<uint8_t, 8>{1, 1, 1, 1, 1, 1, 1, 1}));
}

TEST(SimWorldEntity, NewPoolRecordsAreZero) {
  const World world = make_test_world();
  ASSERT_EQ(world.g.ent.size(), 1000u);
  Entity zero;
  // Clears the record byte by byte, so the expected value does not depend on the type's own
  // default values. The cast to void* tells the compiler that raw bytes are meant.
  std::memset(static_cast<void*>(&zero), 0, sizeof zero);
  for (const Entity& e : world.g.ent) ASSERT_EQ(e, zero);
  Entity& e = const_cast<World&>(world).g.ent[7];
  // The accessor has to return a reference: writing through mail(3) must change mail3 itself.
  e.mail(3).amt = -5;
  EXPECT_EQ(e.mail3.amt, -5);
}

TEST(SimWorldBase, EachGameGetsItsShapeAndInitialValues) {
  for (GameId game : {GameId::vn1, GameId::vn1uf, GameId::vn2}) {
    SCOPED_TRACE(std::string(to_string(game)));
    const World w = make_test_world({.game = game, .seed = 0xDEADBEEF});
    EXPECT_EQ(w.game, game);
    EXPECT_EQ(w.g.chassis, standard_chassis(game));
    EXPECT_EQ(w.g.verbs, game_verbs(game));
    EXPECT_EQ(w.g.ent.size(), 1000u);
    EXPECT_EQ(w.g.slot_gen, std::vector<uint32_t>(1000, 0));
    EXPECT_EQ(w.g.map_entity.size(), kMapCells);
    EXPECT_EQ(w.g.retile.size(), kCornerWords);
    // One fewer than the pool's 1000 slots, because slot 0 is never handed out and can stand for
    // no entity.
    ASSERT_EQ(w.g.free.size(), 999u);
    // The list runs from high to low, and slots are taken from its end.
    EXPECT_EQ(w.g.free.front(), 999);
    EXPECT_EQ(w.g.free.back(), 1);  // slot 1 is handed out first
    EXPECT_EQ(w.g.rand, 0xDEADBEEFu);
    EXPECT_EQ(w.g.crt_rand, 1u);
    EXPECT_EQ(w.g.m22_seg_residue.a, 2u);
    EXPECT_EQ(w.g.vn2_life_scale, (std::array<uint16_t, 8>{256, 256, 256, 256, 256, 256, 256, 256}));
    EXPECT_EQ(w.g.wiz_chain.cursor, kUnlimitedCursor);
    EXPECT_TRUE(w.g.t.ceiling.empty());
    EXPECT_EQ(w.table.size(), standard_chassis(game).level_table_slots);
    // The table is kept twice, and both copies must start out equal.
    EXPECT_EQ(w.table_as_built, w.table);
    EXPECT_EQ(w.vn1_hud_drawn, 1);
    ASSERT_EQ(seat_count(w), 1u);
    // A seat without an entity carries the tag 0xFFFF, not 0.
    EXPECT_EQ(w.g.human_tag[0], 0xFFFF);
    EXPECT_EQ(w.g.player_chain[0], (SeatLink{kNoCell, 0}));
    EXPECT_EQ(w.player[0].mana, 1000);
    EXPECT_EQ(w.player[0].mana_capacity, 1000);
    EXPECT_EQ(w.player[0].life, 10000);
    EXPECT_EQ(w.player[0].grace, 100);
    EXPECT_EQ(w.pending_teleport[0].state, 2u);
    EXPECT_EQ(w.seat_jar_poll_flag[0], 1);
    EXPECT_EQ(w.seat_can_trigger[0], 1);
    EXPECT_EQ(w.vn2_book.books[0].right_hand, 0xFF);
    EXPECT_EQ(w.vn2_book.books[0].level_cap[25], 0);
    EXPECT_EQ(ruv::test::check_pool_invariants(w.g), "");
  }
}

TEST(SimWorldBase, PainterSeedStepsOncePerCellWithEqualDiagonals) {
  // Flat ground: every one of the 65,536 cells steps the seed.
  uint16_t a = 0;
  for (int i = 0; i < 65536; ++i) a = static_cast<uint16_t>(a * 9377u + 9439u);
  EXPECT_EQ(make_test_world().g.pseudo, a);

  // Heights equal to their cell's x: the diagonal neighbours of every cell differ, except where
  // x - 1 and x + 1 wrap to the same value (never on a 256-wide map).
  TerrainPlanes planes = ruv::test::flat_planes(0, false);
  // The low byte of the index is the cell's x, so cell 0x0305 gets height 5.
  for (size_t i = 0; i < kPlaneBytes; ++i) planes.height[i] = static_cast<uint8_t>(i & 255);
  const EngineGlobals g = new_world_base(std::move(planes), {}, 1, standard_chassis(GameId::vn1), {});
  EXPECT_EQ(g.pseudo, 0);
}

TEST(SimWorldRandom, WordsStepByTheirGenerators) {
  World w = make_test_world({.game = GameId::vn1, .seed = 1});
  // From the seed 1 this is 9377 + 9439 = 18816.
  EXPECT_EQ(step_world_rand(w.g), 1u * 9377 + 9439);
  w.g.rand = 0xFFFFFFFF;
  // The product wraps at 32 bits. 0xFFFFFFFF acts as -1, so the result is -9377 + 9439 = 62.
  EXPECT_EQ(step_world_rand(w.g), 0xFFFFFFFFu * 9377u + 9439u);
  w.g.pseudo = 0xFFFF;
  // The same sum cut to 16 bits: 0xFFFF acts as -1 there and also gives 62.
  EXPECT_EQ(step_pseudo(w.g), static_cast<uint16_t>(0xFFFFu * 9377u + 9439u));
  // crt_rand starts at 1: the C library's first rand() values.
  EXPECT_EQ(step_crt_rand(w.g), 16838u);
  EXPECT_EQ(step_crt_rand(w.g), 5758u);

  // 32-bit entity words in the first game, 16-bit ones in the second.
  for (GameId game : {GameId::vn1, GameId::vn2}) {
    World v = make_test_world({.game = game});
    const auto slot = alloc_thing_slot(v);
    // Starts at the largest 16-bit value, so a word that keeps more than 16 bits soon grows past
    // it.
    v.g.ent[*slot].rand = 0xFFFF;
    for (int i = 0; i < 1000; ++i) {
      const uint32_t r = step_thing_rand(v.g, *slot);
      if (is_vn2(game)) {
        // Checked on each of the 1000 steps, since a single result above 16 bits would break the
        // second game's sequence.
        ASSERT_LE(r, 0xFFFFu);
      }
    }
    if (!is_vn2(game)) {
      EXPECT_GT(v.g.ent[*slot].rand, 0xFFFFu);
    }
  }
}

TEST(SimWorldBase, PoolsOfOneAndTwoSlots) {
  World one = make_test_world({.pool_slots = 1});
  // The only slot is slot 0, which is kept back, so nothing is free.
  EXPECT_TRUE(one.g.free.empty());
  EXPECT_EQ(alloc_thing_slot(one), std::nullopt);
  // A failed allocation returns no slot and is counted.
  EXPECT_EQ(one.g.exhausted, 1u);
  World two = make_test_world({.pool_slots = 2});
  EXPECT_EQ(two.g.free, std::vector<uint16_t>{1});
  // In a pool of two, slot 1 is the only one that can be handed out.
  EXPECT_EQ(alloc_thing_slot(two), 1);
}

TEST(SimWorldSeats, AppendingASeatGrowsEveryPerSeatVectorInOneStep) {
  World w = make_test_world({.game = GameId::vn2});
  auto lengths = per_seat_lengths(w);
  // The total is fixed on purpose: adding a per-seat vector to the list makes this fail until the
  // number is updated.
  EXPECT_EQ(lengths.size(), 71u);
  for (const auto& [name, length] : lengths) EXPECT_EQ(length, 1u) << name;
  append_seat_rows(w, 9);
  EXPECT_EQ(seat_count(w), 2u);
  // Every vector must have grown together, because a seat number indexes all of them and a short
  // one would be read past its end.
  for (const auto& [name, length] : per_seat_lengths(w)) EXPECT_EQ(length, 2u) << name;
  EXPECT_EQ(w.g.human_seat[1], 7);  // clamped
  EXPECT_EQ(w.g.human_tag[1], 0xFFFF);
  EXPECT_EQ(w.g.player_chain[1].cell, kNoCell);
  EXPECT_EQ(w.player[1], SeatRecord{});
}

TEST(SimWorldClone, DeepCopyIsEqualAndIndependent) {
  World w = make_test_world({.game = GameId::vn2});
  const auto a = ruv::test::spawn_test_thing(w, kClassCreature, 4, 0x1234, 0x5678, 10);
  // The slot is used as a key and an index further down, so the test stops if the spawn failed.
  ASSERT_TRUE(a);
  // Fills nested lists, a map entry and a terrain cell, since these are what a shallow copy would
  // share.
  w.g.vn1_guard_reg[7] = {1, 2, 3};
  w.g.vn2_allied[*a] = 3;
  w.g.sounds.push_back({1, 2, 3, *a, 9, 0});
  w.g.mob_chains.chains = {{1, 2}, {}};
  w.g.mob_chains.cursors = {kUnlimitedCursor, 0};
  w.g.t.height[42] = 17;

  EngineGlobals copy = clone_world(w);
  // Compared before the edits below, which make the two differ on purpose.
  EXPECT_EQ(copy, w.g);
  copy.ent[*a].x = 1;
  copy.vn1_guard_reg[7].push_back(4);
  copy.vn2_allied.clear();
  copy.mob_chains.chains[0].push_back(9);
  copy.t.height[42] = 0;
  copy.free.pop_back();
  // Also rewrites the copy's map cells, so the original's cell must still name the entity
  // afterwards.
  unlink_thing(copy, *a);
  EXPECT_EQ(w.g.ent[*a].x, 0x1234);
  EXPECT_EQ(w.g.vn1_guard_reg[7].size(), 3u);
  EXPECT_EQ(w.g.vn2_allied.size(), 1u);
  EXPECT_EQ(w.g.mob_chains.chains[0].size(), 2u);
  EXPECT_EQ(w.g.t.height[42], 17);
  EXPECT_EQ(w.g.map_entity[map_cell_of(0x1234, 0x5678)], *a);
  EXPECT_EQ(ruv::test::check_pool_invariants(w.g), "");
}

TEST(SimWorldTerrain, PlanesOfTheWrongSizeAreRefused) {
  EXPECT_TRUE(check_terrain_planes(ruv::test::flat_planes(0, false)).ok());
  // Both variants of the flat planes pass, as the ceiling may be missing or full-sized.
  EXPECT_TRUE(check_terrain_planes(ruv::test::flat_planes(0, true)).ok());
  struct Case {
    const char* what;
    // Spoils one plane of an otherwise valid set, so the message can name only that plane.
    void (*edit)(TerrainPlanes&);
    const char* message;
  };
  const Case cases[] = {
      {"short height", [](TerrainPlanes& p) { p.height.resize(65535); },
       "terrain height plane: expected 65536 bytes, got 65535"},
      {"empty type", [](TerrainPlanes& p) { p.type.clear(); }, "terrain type plane: expected 65536 bytes, got 0"},
      {"long shading", [](TerrainPlanes& p) { p.shading.resize(65537); },
       "terrain shading plane: expected 65536 bytes, got 65537"},
      {"short angle", [](TerrainPlanes& p) { p.angle.resize(1); }, "terrain angle plane: expected 65536 bytes, got 1"},
      {"partial ceiling", [](TerrainPlanes& p) { p.ceiling.resize(256); },
       "terrain ceiling plane: expected 0 or 65536 bytes, got 256"},
  };
  for (const Case& c : cases) {
    // Made afresh for each case, so the damage of one does not reach the next.
    TerrainPlanes planes = ruv::test::flat_planes(0, false);
    c.edit(planes);
    const ruv::Status status = check_terrain_planes(planes);
    // Stops here on an unexpected success, because the error read below exists only for a failed
    // status.
    ASSERT_FALSE(status.ok()) << c.what;
    EXPECT_EQ(status.error().message, c.message);
  }
}

}  // namespace

}  // namespace world_test
