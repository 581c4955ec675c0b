/*
 * Builds small worlds, calls the slot pool's operations on them and compares the free stack,
 * recycle list, chain cursors, cell lists and seat links with values worked out by hand. Slots
 * come from the free stack or, in a full pool, from the recycle list; linking puts them at the
 * head of the list for their cell, and freeing takes them out again. Tests often write
 * EngineGlobals directly to reach a state, so order matters: a record needs a class to count as
 * live. Behaviour behind an environment switch is tested through DISABLED_ tests run in a child
 * process. The random and checker tests rely on check_pool_invariants, which returns an empty
 * string for a sound pool.
 */
#include "sim/engine/pool.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>

#include "sim/engine/features.hpp"
#include "sim/vn1/combat.hpp"
#include "sim/vn1/rivals.hpp"
#include "sim/vn1/shots.hpp"
#include "sim/vn2/scenery.hpp"
#include "support/child.hpp"
#include "support/sim_world.hpp"

namespace pool_test {

namespace {

using namespace ruv::sim;
using ruv::test::check_pool_invariants;
using ruv::test::make_test_world;
using ruv::test::spawn_test_thing;

// The slots of a cell's list, head first.
std::vector<uint16_t> cell_list(const EngineGlobals& g, uint32_t cell) {
  std::vector<uint16_t> out;
  // Slot 0 ends a list, so it can never be a member. The size bound stops the walk on a cyclic
  // list, which then comes back longer than the pool and fails the comparison instead of hanging.
  for (uint16_t s = g.map_entity[cell]; s != 0 && out.size() <= g.ent.size(); s = g.ent[s].next20) out.push_back(s);
  return out;
}

// Gives a listed entity the form of the fire spreader a first-game earthquake shot releases.
void make_quake_fire_spreader(Entity& e) {
  // The checker accepts a spreader listed off its cell in this form alone: class, model, f70 and a
  // clear mail bit all count, as the checker test at the end shows by changing them one at a time.
  e.class64 = kClassEffect;
  e.model65 = 15;
  e.f70 = 15;
  e.flags &= ~kEntMail;
}

TEST(SimPoolAlloc, FreeStackPopsFromItsEnd) {
  World w = make_test_world();
  // Replacing the whole stack leaves two slots to hand out, so the third call must fail and be
  // counted in exhausted.
  w.g.free = {5, 3};
  EXPECT_EQ(alloc_thing_slot(w), 3);
  EXPECT_EQ(alloc_thing_slot(w), 5);
  EXPECT_EQ(alloc_thing_slot(w), std::nullopt);
  EXPECT_EQ(w.g.exhausted, 1u);
  w.g.exhausted = 0xFFFFFFFF;
  EXPECT_EQ(alloc_thing_slot(w), std::nullopt);
  EXPECT_EQ(w.g.exhausted, 0xFFFFFFFFu);  // saturates
}

TEST(SimPoolAlloc, FreedSlotIsHandedOutFirstAndRebuildRestoresAscendingOrder) {
  World w = make_test_world();
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(spawn_test_thing(w, kClassScenery, 0, 0, 0), i);
  // The stack is last in, first out: after freeing 2 and then 4, slot 4 comes back first.
  free_thing_slot(w, 2);
  free_thing_slot(w, 4);
  EXPECT_EQ(alloc_thing_slot(w), 4);
  // Allocation returns a record with class64 zero, so the class is written by hand to make the
  // slot live before it is freed again.
  thing(w.g, 4).class64 = kClassScenery;
  free_thing_slot(w, 4);
  // The rebuild forgets the order of the frees and stacks the slots from highest to lowest.
  // Popping from the end then gives 2, 4 and 6, since 1, 3 and 5 are still live.
  rebuild_free_lists(w, {});
  EXPECT_EQ(alloc_thing_slot(w), 2);
  EXPECT_EQ(alloc_thing_slot(w), 4);
  EXPECT_EQ(alloc_thing_slot(w), 6);
}

TEST(SimPoolAlloc, NewRecordGetsItsDefaults) {
  for (GameId game : {GameId::vn1, GameId::vn2}) {
    SCOPED_TRACE(std::string(to_string(game)));
    // The seed has its high half set so that the 16-bit cut shows: 0xFFFFFFF0 plus slot 1 is
    // 0xFFFFFFF1, of which the second game keeps 0xFFF1.
    World w = make_test_world({.game = game, .seed = 0xFFFFFFF0});
    // Leave stale values in slot 1, as a freed slot keeps them.
    Entity& stale = w.g.ent[1];
    // The fill pattern tells fields that allocation writes from those it leaves alone: whatever
    // still reads 0xA5 afterwards was not touched.
    std::memset(static_cast<void*>(&stale), 0xA5, sizeof stale);
    // With its flags at zero the junk record does not count as linked, so allocation has no reason
    // to follow its meaningless list links.
    stale.flags = 0;
    const auto slot = alloc_thing_slot(w);
    ASSERT_EQ(slot, 1);
    const Entity& e = w.g.ent[1];
    for (int i = 0; i < 6; ++i) {
      EXPECT_EQ(e.mail(i).amt, 0);
      EXPECT_EQ(e.mail(i).src, 0);
      EXPECT_EQ(e.mail(i).spare, 0xA5A5) << "the spare word keeps its value";
    }
    EXPECT_EQ(e.b167, 0xA5) << "the last byte keeps its value";
    EXPECT_EQ(e.max_life, 300u);
    EXPECT_EQ(e.flags, kEntMail);
    EXPECT_EQ(e.f126, 16);
    EXPECT_EQ(e.f44, 100);
    EXPECT_EQ(e.f68, 10);
    EXPECT_EQ(e.type_row, is_vn2(game) ? 59 : 0);
    EXPECT_EQ(e.id24, 1);
    EXPECT_EQ(e.f58, 250);
    EXPECT_EQ(e.f66, 0xFF);
    EXPECT_EQ(e.f67, 0xFF);
    EXPECT_EQ(e.f63, 1);
    // rand = world rand + slot, cut to 16 bits when the chassis says so.
    EXPECT_EQ(e.rand, is_vn2(game) ? 0xFFF1u : 0xFFFFFFF1u);
    EXPECT_EQ(e.act_life, 0);
    EXPECT_EQ(e.class64, 0);
    EXPECT_EQ(e.model65, 0);
    EXPECT_EQ(e.value, 0);
    EXPECT_EQ(e.x, 0);
    EXPECT_EQ(e.site_z, 0);
    EXPECT_EQ(w.g.slot_gen[1], 1u);
  }
}

// Slot 258 is 0x102, so f63 receives 0x02 while id24 holds the full number. The generation wraps
// from 0xFFFFFFFF to 0, unlike the exhausted counter, which stays at its maximum.
TEST(SimPoolAlloc, HighSlotsSetTheLowByteOfF63AndGenerationWraps) {
  World w = make_test_world({.pool_slots = 300});
  w.g.free = {258};
  w.g.slot_gen[258] = 0xFFFFFFFF;
  ASSERT_EQ(alloc_thing_slot(w), 258);
  EXPECT_EQ(w.g.ent[258].f63, 2);
  EXPECT_EQ(w.g.ent[258].id24, 258);
  EXPECT_EQ(w.g.slot_gen[258], 0u);
}

TEST(SimPoolAlloc, ReusedSlotLowersChainCursors) {
  World w = make_test_world();
  w.g.free = {12};
  // Slot 12 sits at index 4, so the cursor drops from unlimited to 5, just past the reused entry.
  // In general it becomes the smaller of its old value and the last matching index plus one.
  w.g.wiz_chain = {{2, 5, 7, 9, 12, 14}, kUnlimitedCursor};
  w.g.ball_chain = {{12, 12, 12}, 2};         // equal entries: the last one counts, cursor min(2, 3)
  w.g.proj_chain = {{1, 2, 3}, kUnlimitedCursor};  // not listed: untouched
  // The first mob chain lists 12 at index 1 and gets cursor 2; the second would get 1 but keeps
  // its lower 0, because reuse does not raise a cursor.
  w.g.mob_chains.chains = {{3, 12}, {12}};
  w.g.mob_chains.cursors = {kUnlimitedCursor, 0};
  // The slot sits linked in a cell and on the claim sets.
  w.g.ent[12].class64 = 0;
  // Marks belong to the thing that held the slot, so reuse must drop those of 12 or the new thing
  // would inherit them. The mark on 13 proves that the rest of the set survives.
  w.g.vn2_aura_claim[12] = 1;
  w.g.vn2_aura_claim[13] = 1;
  w.g.vn2_allied[12] = 2;
  ASSERT_EQ(alloc_thing_slot(w), 12);
  EXPECT_EQ(w.g.wiz_chain.cursor, 5u);
  EXPECT_EQ(w.g.ball_chain.cursor, 2u);
  EXPECT_EQ(w.g.proj_chain.cursor, kUnlimitedCursor);
  EXPECT_EQ(w.g.mob_chains.cursors, (std::vector<uint64_t>{2, 0}));
  EXPECT_EQ(w.g.vn2_aura_claim.count(12), 0u);
  EXPECT_EQ(w.g.vn2_aura_claim.count(13), 1u);
  EXPECT_EQ(w.g.vn2_allied.count(12), 0u);
}

TEST(SimPoolAlloc, AllocationUnlinksAStillLinkedRecord) {
  World w = make_test_world();
  // A cell number is the high byte of y followed by the high byte of x, so 0x0100, 0x0100 lies in
  // cell 0x0101. New things are linked at the head, which makes b the head and a the tail.
  const auto a = spawn_test_thing(w, kClassScenery, 0, 0x0100, 0x0100);
  const auto b = spawn_test_thing(w, kClassScenery, 0, 0x0100, 0x0100);
  // A slot put back on the stack by hand while still linked (as a snapshot may leave it).
  w.g.ent[*b].class64 = 0;
  w.g.free.push_back(*b);
  // Allocation has to take the old record out of its cell before resetting it; otherwise the list
  // of 0x0101 would still lead to the new, blank record.
  ASSERT_EQ(alloc_thing_slot(w), *b);
  EXPECT_EQ(cell_list(w.g, 0x0101), std::vector<uint16_t>{*a});
}

// Fills the pool and marks every live slot recyclable (and hidden where asked).
World full_recyclable_world(GameId game, uint64_t slots) {
  World w = make_test_world({.game = game, .pool_slots = slots});
  // The loop spawns until the pool refuses, which leaves slots 1 to slots - 1 live in cell 0x4040.
  // No recyclable or hidden flag is set here; tests set those flags on the slots they need.
  while (spawn_test_thing(w, kClassCreature, 1, 0x4000, 0x4000)) {
  }
  // The refused spawn that ended the loop was itself counted, so the counter is cleared to let
  // tests count from zero.
  w.g.exhausted = 0;
  // That refused spawn may also leave a remembered fruitless scan, and a flag written straight
  // into a record does not cancel it. Without this call a later allocation could overlook things
  // marked by hand.
  forget_recycle_scan(w.g);  // the tests mark things by hand, as between ticks
  return w;
}

TEST(SimPoolRecycle, FirstGameTakesFromTheEndAndBlanksFourChains) {
  World w = full_recyclable_world(GameId::vn1, 8);
  // Entries are tried from the end: 5, 99 and 0 are dropped in turn, and 3 is the first that names
  // a live slot. The list ends up empty.
  w.g.vn2_recycle = {3, 0, 99, 5};
  w.g.ent[5].class64 = 0;  // a free entry: dropped
  w.g.ball_chain = {{1}, 9};
  w.g.wiz_chain = {{1}, 9};
  w.g.proj_chain = {{1}, 9};
  w.g.bldg_chain = {{1}, 9};
  // Slot 3 is at index 1, so the ordinary lowering gives 2. Blanking would give 0, which is how
  // the test shows that the first game leaves this chain out of it.
  w.g.paint_chain = {{1, 3}, 9};
  w.g.mob_chains.chains = {{}};
  w.g.mob_chains.cursors = {7};
  const auto slot = alloc_thing_slot(w);
  ASSERT_EQ(slot, 3);  // 5 is free, 99 outside the pool, 0 none
  EXPECT_TRUE(w.g.vn2_recycle.empty());
  EXPECT_EQ(w.g.recycle_taken, 1u);
  EXPECT_EQ(w.g.ball_chain.cursor, 0u);
  EXPECT_EQ(w.g.wiz_chain.cursor, 0u);
  EXPECT_EQ(w.g.proj_chain.cursor, 0u);
  EXPECT_EQ(w.g.bldg_chain.cursor, 0u);
  EXPECT_EQ(w.g.paint_chain.cursor, 2u);  // only because slot 3 is listed there
  EXPECT_EQ(w.g.mob_chains.cursors[0], 0u);
  EXPECT_EQ(w.g.ent[3].class64, 0);
  // Seven things shared the cell and slot 3 has left. Slot 5 is still counted, because the test
  // cleared its class without unlinking it.
  EXPECT_EQ(cell_list(w.g, 0x4040).size(), 6u);  // taken out of its cell
}

TEST(SimPoolRecycle, MaskCheckRejectsEntriesWithoutTheFlags) {
  World w = full_recyclable_world(GameId::vn1, 8);
  w.g.recycle_mask_check = true;
  w.g.ent[2].flags |= kEntHidden;      // 0x400 meets the first game's mask 0x20400
  w.g.ent[4].flags |= kEntRecyclable;  // 0x20000 too
  // Tried from the end, 6 carries neither flag and is rejected, then 4 is taken. The second call
  // takes 2, and the third finds the list empty and counts an exhaustion.
  w.g.vn2_recycle = {2, 4, 6};
  EXPECT_EQ(alloc_thing_slot(w), 4);
  EXPECT_EQ(w.g.recycle_rejected, 1u);
  EXPECT_EQ(alloc_thing_slot(w), 2);
  EXPECT_EQ(alloc_thing_slot(w), std::nullopt);
  EXPECT_EQ(w.g.exhausted, 1u);

  World v = full_recyclable_world(GameId::vn2, 8);
  // Rebuilding is turned off so that the outcome rests on the one entry listed below and not on a
  // fresh scan of the pool.
  v.g.recycle_rebuild = false;
  v.g.recycle_mask_check = true;
  v.g.ent[2].flags |= kEntHidden;  // 0x400 is not in the second game's mask
  v.g.vn2_recycle = {2};
  EXPECT_EQ(alloc_thing_slot(v), std::nullopt);
  EXPECT_EQ(v.g.recycle_rejected, 1u);
}

TEST(SimPoolRecycle, SecondGameRebuildsTheListOnceWhenItRunsEmpty) {
  World w = full_recyclable_world(GameId::vn2, 8);
  ASSERT_TRUE(w.g.recycle_rebuild);
  w.g.ent[3].flags |= kEntRecyclable;
  w.g.ent[6].flags |= kEntRecyclable;
  // This chain does not list slot 3, so taking that slot over cannot lower its cursor by position;
  // a cursor of 0 can come from blanking alone.
  w.g.paint_chain = {{6}, 9};
  EXPECT_EQ(alloc_thing_slot(w), 3);  // rebuilt as {6, 3}: the lowest pops first
  EXPECT_EQ(w.g.vn2_recycle, std::vector<uint16_t>{6});
  EXPECT_EQ(w.g.paint_chain.cursor, 0u);  // the second game blanks all five
  // The taken slot comes back without a class, so it is made live again as a caller would do. The
  // next call then uses the 6 left in the list.
  thing(w.g, 3).class64 = kClassCreature;
  EXPECT_EQ(alloc_thing_slot(w), 6);
  // Slot 3 has lost its recyclable flag with its reset; nothing is left.
  EXPECT_EQ(alloc_thing_slot(w), std::nullopt);
  EXPECT_EQ(w.g.exhausted, 1u);
}

TEST(SimPoolRecycle, FullPoolTakesOverWhatGainedTheRecyclableBitAfterAFruitlessScan) {
  // Second-game scenery that marks itself at its tick: standing (models 0 and 1) and hanging, intact.
  struct Case {
    uint8_t model, state;
  };
  // Each case pairs a model with the f70 state in which the scenery's own tick sets the recyclable
  // bit.
  for (const Case c : {Case{0, 0}, Case{1, 0}, Case{6, 18}}) {
    SCOPED_TRACE(c.model);
    World w = ruv::test::make_vn2_test_world();
    const uint16_t scenery = *spawn_test_thing(w, kClassScenery, c.model, 0x4080, 0x4080);
    thing(w.g, scenery).f70 = c.state;
    // Creatures take all remaining slots, so a later allocation can succeed only by taking a thing
    // over.
    while (spawn_test_thing(w, kClassCreature, 1, 0x5000, 0x5000)) {
    }
    ASSERT_EQ(thing(w.g, scenery).flags & kEntRecyclable, 0u);
    // Both calls find nothing to recycle. Such a failure may be remembered to spare further scans,
    // but it must not outlive the moment when a thing gains the bit.
    EXPECT_EQ(alloc_thing_slot(w), std::nullopt);
    EXPECT_EQ(alloc_thing_slot(w), std::nullopt);
    // The bit is set here by the game rule itself and not by hand, so forget_recycle_scan is not
    // called: the rule's own path has to make the next allocation look again.
    tick_vn2_scenery(w, scenery);
    ASSERT_NE(thing(w.g, scenery).flags & kEntRecyclable, 0u);
    EXPECT_EQ(alloc_thing_slot(w), scenery);
  }
}

// A second-game take-over of slot 3 with chains that do not list it, then a beam-time move: the
// chain cursors, whether slot 3 is still allied, and whether the moved thing is linked.
std::string vn2_takeover_and_beam_move() {
  World w = full_recyclable_world(GameId::vn2, 8);
  // The chains below hold slot 1 and not 3, so their cursors stay at 9 and 7 unless the take-over
  // blanks them.
  w.g.vn2_recycle = {3};
  for (IdChain* chain : {&w.g.ball_chain, &w.g.wiz_chain, &w.g.proj_chain, &w.g.bldg_chain, &w.g.paint_chain})
    *chain = {{1}, 9};
  w.g.mob_chains.chains = {{1}};
  w.g.mob_chains.cursors = {7};
  w.g.vn2_allied[3] = 1;
  EXPECT_EQ(alloc_thing_slot(w), 3);
  std::string out = "cursors=";
  for (const IdChain* chain : {&w.g.ball_chain, &w.g.wiz_chain, &w.g.proj_chain, &w.g.bldg_chain, &w.g.paint_chain})
    out += std::to_string(chain->cursor) + ",";
  out += std::to_string(w.g.mob_chains.cursors[0]) + " allied=" + std::to_string(w.g.vn2_allied.count(3));
  // With a beam set, the move writes thing 2's position but leaves it out of the cell lists. The
  // target 0x7000, 0x7100 prints x as 28672 and belongs to cell 0x7170, whose head reads 0, or 2
  // if the thing was linked after all.
  w.g.vn2_beam_defer.beam = 1;
  move_thing(w, 2, 0x7000, 0x7100, 4);
  const Entity& e = thing(w.g, 2);
  out += " beam_linked=" + std::to_string((e.flags & kEntLinked) != 0) + " at=" + std::to_string(e.x) + "," +
         std::to_string(w.g.map_entity[0x7170]);
  return out;
}

// GoogleTest skips DISABLED_ names in a normal run. The next test starts this one by name in a
// child process with a switch variable set, and compares the line it reports.
TEST(DISABLED_SimPoolChild, Vn2TakeoverAndBeamMove) { ruv::test::child_report(vn2_takeover_and_beam_move()); }

TEST(SimPoolRecycle, SecondGameSwitchesForBlankingAlliesAndBeamMoves) {
  // Switches on: five chains and the mob cursors blanked, the ally mark dropped, the beam move
  // leaves the thing unlinked at its new position.
  EXPECT_EQ(vn2_takeover_and_beam_move(), "cursors=0,0,0,0,0,0 allied=0 beam_linked=0 at=28672,0");
  struct Case {
    const char* variable;
    const char* expect;
  };
  // Each switch changes its own part of the report and leaves the others as they were, so a row
  // also shows that the switches are independent.
  const Case cases[] = {
      {"RUV_NO_VN2_SEIZE_BLANK", "cursors=9,9,9,9,9,7 allied=0 beam_linked=0 at=28672,0"},
      {"RUV_NO_VN2_ALLY_SEAT_RECYCLE", "cursors=0,0,0,0,0,0 allied=1 beam_linked=0 at=28672,0"},
      {"RUV_NO_BEAM_UNLINK", "cursors=0,0,0,0,0,0 allied=0 beam_linked=1 at=28672,2"},
  };
  for (const Case& c : cases) {
    const auto r = ruv::test::run_child_test("DISABLED_SimPoolChild.Vn2TakeoverAndBeamMove", {{c.variable, "1"}});
    EXPECT_EQ(r.exit_code, 0) << c.variable;
    EXPECT_EQ(r.out, std::string(c.expect) + "\n") << c.variable;
  }
}

TEST(SimPoolFree, RecycleEntryIsReplacedByTheLastAndFirstGameTokenKeepsItsTimer) {
  World w = full_recyclable_world(GameId::vn2, 8);
  w.g.ent[2].flags |= kEntRecyclable;
  // Freeing removes one entry: the first 2, at index 1, is overwritten by the last entry, 7, and
  // the list gets one shorter. The second 2 stays, so a recycle list may name a free slot, and
  // allocation has to drop such entries.
  w.g.vn2_recycle = {4, 2, 5, 2, 7};
  free_thing_slot(w, 2);
  EXPECT_EQ(w.g.vn2_recycle, (std::vector<uint16_t>{4, 7, 5, 2}));
  EXPECT_EQ(w.g.ent[2].class64, 0);
  EXPECT_EQ(w.g.free.back(), 2);

  World v = make_test_world({.game = GameId::vn1});
  const auto token = spawn_test_thing(v, kClassVn1Spell, 3, 0, 0);
  // A negative timer shows that the copy keeps the low 16 bits: -2 becomes 0xFFFE in raw48.
  v.g.ent[*token].f26 = -2;
  free_thing_slot(v, *token);
  EXPECT_EQ(v.g.ent[*token].raw48, 0xFFFE);
  EXPECT_EQ(v.g.ent[*token].model65, 3) << "nothing else is cleared";
}

TEST(DISABLED_SimPoolChild, TokenRaw48Native) {
  World v = make_test_world({.game = GameId::vn1});
  const auto token = spawn_test_thing(v, kClassVn1Spell, 3, 0, 0);
  // The timer is nonzero so that the parent can tell the outcomes apart: a copy would print 9, and
  // the switch makes it 0.
  v.g.ent[*token].f26 = 9;
  free_thing_slot(v, *token);
  ruv::test::child_report("raw48=" + std::to_string(v.g.ent[*token].raw48));
}

TEST(SimPoolFree, TokenTimerCopyFollowsItsSwitch) {
  const auto r = ruv::test::run_child_test("DISABLED_SimPoolChild.TokenRaw48Native",
                                           {{"RUV_NO_VN1_TOKEN_RAW48_NATIVE", "1"}});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "raw48=0\n");
}

TEST(SimPoolRebuild, SecondGameFreesHiddenThingsAndRefillsTheRecycleList) {
  World w = make_test_world({.game = GameId::vn2, .pool_slots = 10});
  for (int i = 0; i < 6; ++i) spawn_test_thing(w, kClassCreature, 1, 0x0100, 0x0100);
  w.g.ent[2].flags |= kEntHidden;
  w.g.ent[3].flags |= kEntHidden;
  w.g.ent[4].flags |= kEntRecyclable;
  w.g.ent[5].flags |= kEntRecyclable;
  // The keep list works in two ways: hidden thing 3 is not freed, and slot 8, which is already
  // free, is held back from the free stack.
  const uint16_t keep[] = {3, 8};
  rebuild_free_lists(w, keep);
  EXPECT_EQ(w.g.ent[2].class64, 0);
  EXPECT_EQ(w.g.ent[3].class64, kClassCreature) << "kept";
  // Slots 7 to 9 were unused and hidden thing 2 has just been freed; without the kept 8, that
  // leaves 9, 7 and 2 from the highest down.
  EXPECT_EQ(w.g.free, (std::vector<uint16_t>{9, 7, 2}));
  EXPECT_EQ(w.g.vn2_recycle, (std::vector<uint16_t>{5, 4}));
  EXPECT_EQ(cell_list(w.g, 0x0101), (std::vector<uint16_t>{6, 5, 4, 3, 1}));

  World v = make_test_world({.game = GameId::vn1, .pool_slots = 10});
  for (int i = 0; i < 3; ++i) spawn_test_thing(v, kClassCreature, 1, 0, 0);
  // Both flags are set to show that neither matters in the first game: the thing stays live, and
  // the recycle list is emptied without being refilled.
  v.g.ent[2].flags |= kEntHidden | kEntRecyclable;
  v.g.vn2_recycle = {1, 2};
  rebuild_free_lists(v, {});
  EXPECT_EQ(v.g.ent[2].class64, kClassCreature) << "the first game frees nothing here";
  EXPECT_TRUE(v.g.vn2_recycle.empty());
  EXPECT_EQ(v.g.free, (std::vector<uint16_t>{9, 8, 7, 6, 5, 4}));
}

TEST(SimPoolRebuild, CollectorsRunFromTheHighestSlotDown) {
  std::vector<Entity> pool(8);
  for (size_t i : {1, 2, 5, 6}) pool[i].class64 = 3;
  pool[2].flags = 0x20000;
  pool[6].flags = 0x30000;
  pool[7].flags = 0x20000;  // free: never recyclable
  const uint16_t keep[] = {4};
  EXPECT_EQ(collect_free_slots(keep, pool, 1, 8), (std::vector<uint16_t>{7, 3}));
  // The range includes its start and excludes its end. Starting at 0 collects slot 0 as well, so a
  // caller that wants the null slot kept out has to start at 1.
  EXPECT_EQ(collect_free_slots({}, pool, 0, 4), (std::vector<uint16_t>{3, 0}));
  EXPECT_EQ(collect_recyclable_things(pool, 0x20000, 1, 8), (std::vector<uint16_t>{6, 2}));
  // A thing qualifies by having the mask's bit among its flags: 0x30000 on slot 6 meets both
  // masks, while 0x20000 on slot 2 does not meet 0x10000.
  EXPECT_EQ(collect_recyclable_things(pool, 0x10000, 1, 8), (std::vector<uint16_t>{6}));
  EXPECT_TRUE(collect_recyclable_things(pool, 0x20000, 5, 5).empty());
}

TEST(SimPoolCells, MovingWithinACellTouchesOnlyThePosition) {
  World w = make_test_world();
  const auto slot = alloc_thing_slot(w);
  Entity& e = thing(w.g, *slot);
  e.class64 = kClassScenery;
  // Writing the position directly leaves the record unlinked. It lies in cell 0x0512, and the move
  // below to 0x12FF, 0x05FF stays in that cell, so nothing gets linked.
  e.x = 0x1234;
  e.y = 0x0500;
  move_thing(w, *slot, 0x12FF, 0x05FF, 7);
  EXPECT_EQ(e.x, 0x12FF);
  EXPECT_EQ(e.z, 7);
  EXPECT_FALSE(e.flags & kEntLinked) << "never linked, still not linked";
  EXPECT_EQ(w.g.map_entity[0x0512], 0);
  EXPECT_EQ(w.g.vn2_pred_axis, (PredAxis{0x12FF, 0x05FF, 7}));

  // To another cell: linked at the head there.
  const auto other = spawn_test_thing(w, kClassScenery, 0, 0x2000, 0x3000);
  // The cell changes from 0x0512 to 0x3020, and a move across cells links the thing even though it
  // was in no list before.
  move_thing(w, *slot, 0x2010, 0x3020, 1);
  EXPECT_TRUE(e.flags & kEntLinked);
  EXPECT_EQ(cell_list(w.g, 0x3020), (std::vector<uint16_t>{*slot, *other}));
  EXPECT_EQ(check_pool_invariants(w.g), "");
}

TEST(SimPoolCells, PlaceLeavesALinkedThingAloneAndRelinkGoesToTheHead) {
  World w = make_test_world();
  const auto a = spawn_test_thing(w, kClassScenery, 0, 0x0800, 0x0800, 3);
  const auto b = spawn_test_thing(w, kClassScenery, 0, 0x0800, 0x0800, 3);
  // Placing acts on unlinked things. Since a is already in a list, the call must change neither
  // its position nor its place in that list.
  place_thing(w, *a, 0x9000, 0x9000, 5);
  EXPECT_EQ(thing(w.g, *a).x, 0x0800);
  EXPECT_EQ(thing(w.g, *a).z, 3);
  EXPECT_EQ(cell_list(w.g, 0x0808), (std::vector<uint16_t>{*b, *a}));
  relink_thing(w, *a);
  EXPECT_EQ(cell_list(w.g, 0x0808), (std::vector<uint16_t>{*a, *b}));
  unlink_thing(w, *a);
  unlink_thing(w, *a);  // nothing for an unlinked thing
  EXPECT_EQ(cell_list(w.g, 0x0808), std::vector<uint16_t>{*b});
  // These values are stale once a thing is unlinked, so the linked flag, not next20, tells whether
  // it is in a list.
  EXPECT_EQ(thing(w.g, *a).next20, *b) << "links keep their old values";
}

TEST(SimPoolCells, UnlinkRepointsSeatLinksAndAVaskelHeadUsesItsSeatCell) {
  World w = make_test_world();
  const auto a = spawn_test_thing(w, kClassScenery, 0, 0x0100, 0x0100);
  const auto b = spawn_test_thing(w, kClassScenery, 0, 0x0100, 0x0100);
  // The seat link names a as its next thing. When a leaves, the link must step on to a's own
  // successor, here 0 because a was the tail, or it would point at a thing outside the list.
  w.g.player_chain[0] = {0x0101, *a};
  unlink_thing(w, *a);
  EXPECT_EQ(w.g.player_chain[0].next, 0);  // a's next20
  w.g.player_chain[0] = {0x0101, *b};
  // b heads cell 0x0101; as seat 0's vaskel, the seat's link cell is the one whose head changes.
  w.g.vn1_pinned[0] = *b;
  w.g.player_chain[0].cell = 0x0202;
  // Two cells now claim b as head. Unlinking follows the seat's link cell for a vaskel, so 0x0202
  // receives b's successor, 0, and 0x0101 is left untouched.
  w.g.map_entity[0x0202] = *b;
  unlink_thing(w, *b);
  EXPECT_EQ(w.g.map_entity[0x0202], 0);
  EXPECT_EQ(w.g.map_entity[0x0101], *b) << "the cell of its position keeps the stale head";
}

// The rules move some entities by writing their position (what an earthquake shot leaves behind
// walks so): such an entity stays in the list of the cell it was linked in, which is a sound World,
// and freeing it, at the head of that list or further down, takes it out of that list and leaves
// the list of the cell it lies in whole.
TEST(SimPoolCells, AnEntityThatWalkedOffItsCellLeavesTheListThatHoldsIt) {
  for (const bool head : {true, false}) {
    SCOPED_TRACE(head ? "at the head" : "down the list");
    World w = make_test_world({.pool_slots = 16});
    const auto a = spawn_test_thing(w, kClassScenery, 0, 0x0100, 0x0100);
    const auto b = spawn_test_thing(w, kClassScenery, 0, 0x0100, 0x0100);
    const auto there = spawn_test_thing(w, kClassScenery, 0, 0x0900, 0x0900);
    // The later spawn is the head, so b covers removal at the head and a covers removal further
    // down, where the previous record is patched instead of the cell.
    const uint16_t walker = head ? *b : *a, stays = head ? *a : *b;
    make_quake_fire_spreader(thing(w.g, walker));
    // The new position belongs to cell 0x0909 while the links still belong to 0x0101. Going by
    // position when freeing a head would overwrite the head of the wrong list and lose the thing
    // standing there.
    thing(w.g, walker).x = 0x0910;
    thing(w.g, walker).y = 0x0920;
    EXPECT_EQ(check_pool_invariants(w.g), "");
    free_thing_slot(w, walker);
    EXPECT_EQ(cell_list(w.g, 0x0101), std::vector<uint16_t>{stays});
    EXPECT_EQ(cell_list(w.g, 0x0909), std::vector<uint16_t>{*there});
    EXPECT_EQ(check_pool_invariants(w.g), "");
  }
}

TEST(SimPoolSeatLink, FixOnMovesTheVaskelWithTheLink) {
  World w = make_test_world();
  const auto vaskel = spawn_test_thing(w, kClassWizard, 0, 0x0100, 0x0100);
  const auto other = spawn_test_thing(w, kClassScenery, 0, 0x0500, 0x0600);
  w.g.vn2_pinned[0] = *vaskel;
  w.g.player_chain[0] = {0x0101, 0};
  // The target lies in cell 0x0605. The link takes that cell and its former head, other, as next,
  // and the vaskel is relinked in front of it.
  update_seat_tile_link(w, 0, 0x0510, 0x0620);
  EXPECT_EQ(w.g.player_chain[0], (SeatLink{0x0605, *other}));
  EXPECT_EQ(cell_list(w.g, 0x0605), (std::vector<uint16_t>{*vaskel, *other}));
  EXPECT_EQ(thing(w.g, *vaskel).x, 0x0100) << "the position is not written";
  EXPECT_TRUE(cell_list(w.g, 0x0101).empty());
  thing(w.g, *vaskel).x = 0x0510;  // the caller moves the vaskel itself
  thing(w.g, *vaskel).y = 0x0620;

  // Same cell, vaskel unlinked: linked again at the head.
  unlink_thing(w, *vaskel);
  update_seat_tile_link(w, 0, 0x0500, 0x0600);
  EXPECT_EQ(cell_list(w.g, 0x0605), (std::vector<uint16_t>{*vaskel, *other}));

  // restore puts it just before the link's next, or at the tail.
  const auto third = spawn_test_thing(w, kClassScenery, 0, 0x0500, 0x0600);  // head now
  EXPECT_EQ(cell_list(w.g, 0x0605), (std::vector<uint16_t>{*third, *vaskel, *other}));
  // The link's next decides where restoring puts the vaskel: naming third moves it from the middle
  // to the head, and 0 then sends it to the tail.
  w.g.player_chain[0].next = *third;
  restore_seat_tile_link(w, 0);
  EXPECT_EQ(cell_list(w.g, 0x0605), (std::vector<uint16_t>{*vaskel, *third, *other}));
  w.g.player_chain[0].next = 0;
  restore_seat_tile_link(w, 0);
  EXPECT_EQ(cell_list(w.g, 0x0605), (std::vector<uint16_t>{*third, *other, *vaskel}));

  // rebuild reads the link back from the lists.
  w.g.player_chain[0] = {kNoCell, 0};
  rebuild_seat_tile_link(w, 0);
  EXPECT_EQ(w.g.player_chain[0], (SeatLink{0x0605, 0}));
  EXPECT_EQ(check_pool_invariants(w.g), "");
}

TEST(DISABLED_SimPoolChild, SeatLinkRetail) {
  World w = make_test_world();
  const auto vaskel = spawn_test_thing(w, kClassWizard, 0, 0x0100, 0x0100);
  const auto other = spawn_test_thing(w, kClassScenery, 0, 0x0500, 0x0600);
  w.g.vn2_pinned[0] = *vaskel;
  w.g.player_chain[0] = {0x0101, 0};
  update_seat_tile_link(w, 0, 0x0510, 0x0620);
  std::string out = "link=" + std::to_string(w.g.player_chain[0].cell) + "," +
                    std::to_string(w.g.player_chain[0].next) + " other=" + std::to_string(*other);
  out += " heads=" + std::to_string(w.g.map_entity[0x0101]) + "," + std::to_string(w.g.map_entity[0x0605]);
  w.g.player_chain[0].next = 0;
  restore_seat_tile_link(w, 0);
  // The values 7, 7 are a marker: if they are still there after the rebuild call, the rebuild did
  // nothing.
  w.g.player_chain[0] = {7, 7};
  rebuild_seat_tile_link(w, 0);
  out += " after=" + std::to_string(w.g.map_entity[0x0605]) + "," + std::to_string(w.g.player_chain[0].cell) +
         "," + std::to_string(w.g.player_chain[0].next);
  ruv::test::child_report(out);
}

// With either switch set, the update still writes the link, cell 0x0605 (1541) and next 2, but the
// vaskel keeps heading its old cell. Restore and rebuild then change nothing, so head 2 and the
// marker 7, 7 remain.
TEST(SimPoolSeatLink, RetailKeepsOnlyTheLink) {
  for (const char* variable : {"RUV_NO_HUMAN_TILE_LINK", "RUV_NO_HUMAN_RECORD_MIRROR"}) {
    const auto r = ruv::test::run_child_test("DISABLED_SimPoolChild.SeatLinkRetail", {{variable, "1"}});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "link=1541,2 other=2 heads=1,2 after=2,7,7\n") << variable;
  }
}

TEST(SimPoolMobChains, ResetResizesAndSlicesStopAtTheCursor) {
  MobChains chains;
  reset_mob_chains(chains, 20);
  chains.chains[3] = {4, 8, 15};
  chains.cursors[3] = 2;
  // A reset replaces the contents as well as the size: the entries and cursor written to chain 3
  // must be gone afterwards.
  reset_mob_chains(chains, 29);
  ASSERT_EQ(chains.chains.size(), 29u);
  ASSERT_EQ(chains.cursors.size(), 29u);
  for (size_t n = 0; n < 29; ++n) {
    EXPECT_TRUE(mob_chain_slice(chains, n)->empty());
    EXPECT_EQ(chains.cursors[n], kUnlimitedCursor);
  }
  // An index past the last chain gives no slice at all, which callers can tell from the empty
  // slice of a chain without entries.
  EXPECT_EQ(mob_chain_slice(chains, 29), std::nullopt);
  chains.chains[3] = {4, 8, 15};
  // The cursor is the number of entries that may be read: 2 lets 4 and 8 through and hides 15.
  chains.cursors[3] = 2;
  const auto slice = mob_chain_slice(chains, 3);
  EXPECT_EQ(std::vector<uint16_t>(slice->begin(), slice->end()), (std::vector<uint16_t>{4, 8}));
}

TEST(SimPoolMisfits, CountsPerClassAndModel) {
  World w = make_test_world();
  count_misfit_pair(w, 7, 1);
  count_misfit_pair(w, 7, 2);
  count_misfit_pair(w, 7, 1);
  // The fields are class, model and count: the repeated pair 7, 1 raises its entry to 2 and does
  // not add another.
  EXPECT_EQ(w.g.misfits, (std::vector<Misfit>{{7, 1, 2}, {7, 2, 1}}));
}

TEST(SimPoolLookup, FindThingRefusesSlotsOutsideThePool) {
  World w = make_test_world({.pool_slots = 10});
  EXPECT_EQ(find_thing(w.g, 9), &w.g.ent[9]);
  // The lookup answers null for a slot outside the pool, where move_thing aborts in the death test
  // below.
  EXPECT_EQ(find_thing(w.g, 10), nullptr);
  EXPECT_EQ(find_thing(w.g, 0xFFFFFFFFFFull), nullptr);
}

TEST(SimPoolDeath, SlotOutsideThePoolAborts) {
  World w = make_test_world({.pool_slots = 10});
  EXPECT_DEATH(move_thing(w, 10, 0, 0, 0), "invariant");
  // Slot 0 lies inside the storage but stands for no thing, so freeing it aborts as well.
  // EXPECT_DEATH runs its statement in a child process, which leaves this world unchanged.
  EXPECT_DEATH(free_thing_slot(w, 0), "invariant");
}

// Seeded random sequences of allocate, free, move, place, relink and unlink, with the invariants
// checked after every step.
TEST(SimPoolRandom, InvariantsHoldAfterEveryStep) {
  for (const GameId game : {GameId::vn1, GameId::vn2}) {
    for (uint32_t seed = 1; seed <= 6; ++seed) {
      SCOPED_TRACE(std::string(to_string(game)) + " seed " + std::to_string(seed));
      World w = make_test_world({.game = game, .pool_slots = 64});
      std::mt19937 rng(seed);
      // This is the test's own record of live slots, from which the operations below pick, so they
      // are not called on a free slot.
      std::vector<uint16_t> live;
      // Positions crowd into a few cells so that lists grow long.
      const auto coord = [&] { return static_cast<uint16_t>((rng() % 4) * 0x100 + rng() % 0x100); };
      for (int step = 0; step < 1500; ++step) {
        // Two of the seven values spawn and one frees, so the pool tends to fill up and the
        // full-pool paths are exercised too.
        const uint32_t op = rng() % 7;
        if (op <= 1 || live.empty()) {
          if (const auto slot = spawn_test_thing(w, kClassCreature, 1, coord(), coord())) {
            // A full second-game pool takes over a recyclable live slot.
            if (std::find(live.begin(), live.end(), *slot) == live.end()) live.push_back(*slot);
            // Marking about a quarter of the spawned things gives a full second-game pool
            // something to take over.
            if (rng() % 4 == 0) thing(w.g, *slot).flags |= kEntRecyclable;
          }
        } else {
          const size_t pick = rng() % live.size();
          const uint16_t slot = live[pick];
          switch (op) {
            case 2:
              free_thing_slot(w, slot);
              live.erase(live.begin() + static_cast<std::ptrdiff_t>(pick));
              break;
            case 3:
            case 4: move_thing(w, slot, coord(), coord(), static_cast<int16_t>(rng() % 100)); break;
            // An unlinked thing stays live and is still a sound state; a later move to another
            // cell, place or relink can put it back into a list.
            case 5: unlink_thing(w, slot); break;
            default:
              if (rng() % 2)
                relink_thing(w, slot);
              else
                place_thing(w, slot, coord(), coord(), 0);
              break;
          }
        }
        const std::string problem = check_pool_invariants(w.g);
        ASSERT_EQ(problem, "") << "after step " << step;
      }
      // A rebuild keeps them too, and hands out the lowest free slot next.
      rebuild_free_lists(w, {});
      ASSERT_EQ(check_pool_invariants(w.g), "");
      if (!w.g.free.empty()) {
        const uint16_t lowest = *std::min_element(w.g.free.begin(), w.g.free.end());
        // The stack runs from high to low after a rebuild, so its end is the lowest free slot,
        // whatever order the random frees had left.
        EXPECT_EQ(alloc_thing_slot(w), lowest);
      }
    }
  }
}

TEST(SimPoolChecker, ReportsBrokenLists) {
  World w = make_test_world({.pool_slots = 16});
  const auto a = spawn_test_thing(w, kClassScenery, 0, 0x0100, 0x0100);
  const auto b = spawn_test_thing(w, kClassScenery, 0, 0x0100, 0x0100);
  ASSERT_EQ(check_pool_invariants(w.g), "");
  struct Case {
    const char* what;
    void (*edit)(EngineGlobals&, uint16_t, uint16_t);
    const char* expect;
  };
  // The list is b, then a, so each edit spoils one link or stack entry. In the misplaced case x
  // 0x0900 with y 0x0100 gives cell 0x0109, which is the 265 in the message.
  const Case cases[] = {
      {"cycle", [](EngineGlobals& g, uint16_t a, uint16_t b) { g.ent[a].next20 = b; }, "reached twice"},
      {"self", [](EngineGlobals& g, uint16_t a, uint16_t) { g.ent[a].next20 = a; }, "refers to itself"},
      {"back link", [](EngineGlobals& g, uint16_t a, uint16_t) { g.ent[a].prev22 = 0; }, "prev22"},
      {"misplaced", [](EngineGlobals& g, uint16_t a, uint16_t) { g.ent[a].x = 0x0900; }, "lies in cell 265"},
      {"lost", [](EngineGlobals& g, uint16_t, uint16_t) { g.map_entity[0x0101] = 0; }, "in no cell list"},
      {"double free", [](EngineGlobals& g, uint16_t, uint16_t) { g.free.push_back(g.free.back()); }, "twice"},
      {"live on stack", [](EngineGlobals& g, uint16_t a, uint16_t) { g.free.push_back(a); }, "but live"},
      {"leaked", [](EngineGlobals& g, uint16_t, uint16_t) { g.free.pop_back(); }, "neither live nor"},
  };
  for (const Case& c : cases) {
    // Each edit works on a fresh copy, so the faults do not pile up and the message belongs to the
    // case at hand.
    World copy = w;
    c.edit(copy.g, *a, *b);
    EXPECT_NE(check_pool_invariants(copy.g).find(c.expect), std::string::npos)
        << c.what << ": " << check_pool_invariants(copy.g);
  }
}

// A move that writes an entity's position without relinking it leaves it listed off its cell, and
// the checker names it. It takes only what the rules leave off its cell by design, made by those
// rules: the fire spreader an earthquake shot releases, walked on, and the seat's vaskel, made
// cleared in its marker's cell. In any other form the same entities are named.
TEST(SimPoolChecker, NamesAnEntityListedOffItsCellButWhatTheRulesLeaveThere) {
  // This is the middle of cell 100: 25600 plus 128. The creature below stands 200 further east, at
  // 25928, which is already in cell 101.
  constexpr uint16_t kAt = 100 * 256 + 128;
  World w = make_test_world({.game = GameId::vn1, .pool_slots = 64, .ground = 3});
  w.g.assets.rings = ruv::test::chebyshev_rings();
  ruv::test::install_test_sprite_sizes(w);
  std::fill(w.g.t.type.begin(), w.g.t.type.end(), 1);  // land
  w.g.seat_view[0] = SeatView{0, 0, 60000, 60000, 0, 0, 0, 0};
  w.start_markers[0] = StartMarker{1, 20, 30};
  create_vn1_seat_vaskel(w, 0);
  const uint16_t vaskel = w.vn1_seat_vaskels[0];
  // An ordinary thing for contrast: it belongs to none of the exceptions, so writing its position
  // must be reported.
  const uint16_t tree = *spawn_test_thing(w, kClassScenery, 0, 0x0500, 0x0600);

  // An earthquake shot flying east hits a creature and releases its fire spreader there.
  const uint16_t creature = *spawn_test_thing(w, kClassCreature, 3, kAt + 200, kAt, 500);
  Entity& c = thing(w.g, creature);
  c.flags |= kEntMail;
  c.f80 = c.f82 = c.f84 = 100;
  c.id24 = creature;
  c.f28 = 0xFFFF;
  const uint16_t quake = *spawn_shot(w, 2, 2, kAt, kAt, 500, 256, 21, 7, 42);
  Entity& q = thing(w.g, quake);
  q.f30 = 512;
  q.id24 = 900;
  q.f68 = kClassEffect;
  q.f66 = q.f67 = 0xFF;
  tick_vn1_shot(w, quake, TickContext{});
  // The shot's tick does not return what it released, so the spreader is searched for by class and
  // model.
  uint16_t spreader = 0;
  for (size_t slot = 1; slot < w.g.ent.size(); ++slot)
    if (w.g.ent[slot].class64 == kClassEffect && w.g.ent[slot].model65 == 15) spreader = static_cast<uint16_t>(slot);
  ASSERT_NE(spreader, 0);
  const Entity& s = thing(w.g, spreader);
  const uint32_t born = map_cell_of(s.x, s.y);
  // The spreader moves by its own rule until its position leaves the cell of its birth. The limit
  // of 32 ticks ends the loop if it stands still, and the assertion below then fails.
  for (int tick = 0; tick < 32 && map_cell_of(s.x, s.y) == born; ++tick) tick_feature_thing(w, spreader, nullptr);
  ASSERT_NE(map_cell_of(s.x, s.y), born) << "the spreader walks off the cell it was linked in";
  ASSERT_EQ(s.flags & (kEntLinked | kEntHidden), kEntLinked);
  const Entity& v = thing(w.g, vaskel);
  ASSERT_EQ(v.flags & kEntLinked, kEntLinked);
  ASSERT_NE(map_cell_of(v.x, v.y), w.g.player_chain[0].cell) << "the vaskel lies at (0, 0) until the mirror";
  // Both exceptions are now present at once, spreader and vaskel each listed off its cell, and the
  // pool must still count as sound. This is the baseline for the edits below.
  EXPECT_EQ(check_pool_invariants(w.g), "");

  struct Case {
    const char* what;
    uint16_t named;
    void (*edit)(EngineGlobals&, uint16_t);
    // Most cases expect this text and leave the field out; the last case gives its own, since a
    // cleared record that no seat holds is reported as a lost slot.
    const char* fault = "but lies in cell";
  };
  // Each edit breaks one condition of an exception and leaves the rest standing, which shows that
  // the checker needs all of them. The edits reach EngineGlobals alone, so the second game is
  // expressed there through a verb.
  const Case cases[] = {
      {"a thing moved by writing its position", tree, [](EngineGlobals& g, uint16_t t) { g.ent[t].x += 0x0100; }},
      {"the spreader in another state", spreader, [](EngineGlobals& g, uint16_t t) { g.ent[t].f70 = 11; }},
      {"the spreader of another model", spreader, [](EngineGlobals& g, uint16_t t) { g.ent[t].model65 = 11; }},
      {"the spreader with the mail bit", spreader, [](EngineGlobals& g, uint16_t t) { g.ent[t].flags |= kEntMail; }},
      {"the spreader in the second game", spreader,
       [](EngineGlobals& g, uint16_t) { g.verbs[Verb::MovementVerb] = 1; }},
      {"the vaskel given its form", vaskel, [](EngineGlobals& g, uint16_t t) { g.ent[t].class64 = kClassWizard; }},
      {"the vaskel in a cell its seat link does not name", vaskel,
       [](EngineGlobals& g, uint16_t) { g.player_chain[0].cell ^= 1; }},
      {"the vaskel as the second game's seat", vaskel,
       [](EngineGlobals& g, uint16_t t) {
         // Moving the slot from the first game's pin to the second's takes the exception away: a
         // second-game vaskel is made unlinked, so a linked one off its cell is a fault.
         g.vn1_pinned[0] = 0;
         g.vn2_pinned[0] = t;
       }},
      {"a cleared record no seat holds", vaskel, [](EngineGlobals& g, uint16_t) { g.vn1_pinned[0] = 0; },
       "is neither live nor on the free stack"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    World copy = w;
    k.edit(copy.g, k.named);
    const std::string fault = check_pool_invariants(copy.g);
    // The fault must begin with the slot's number. The space after it keeps slot 1 from matching a
    // message about slot 10.
    EXPECT_EQ(fault.rfind("slot " + std::to_string(k.named) + " ", 0), 0u) << fault;
    EXPECT_NE(fault.find(k.fault), std::string::npos) << fault;
  }
}

}  // namespace

}  // namespace pool_test
