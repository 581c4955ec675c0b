/*
 * Checks the services that act on entities and seats: recognising owned spell tokens, releasing
 * entities, grounding one and moving its links, rebuilding after a load, and finding each seat's
 * castle. Most tests fill entity fields directly, call one service and read back the flags, class
 * or links it left. Ownership runs through several of them, since an entity belongs to a seat when
 * one of its fields holds that seat's tag. The castle lookup is tested both through its register
 * and, behind a switch in a child process, by searching the pool.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/world_services.hpp"
#include "support/child.hpp"
#include "support/sim_world.hpp"

namespace world_services_test {

namespace {

using namespace ruv::sim;
using ruv::test::add_test_vaskel;
using ruv::test::child_report;
using ruv::test::make_test_world;
using ruv::test::run_child_test;
using ruv::test::spawn_test_thing;

// A first-game seat whose ring holds a token of spell 4 (state 200, owned by the seat's tag).
struct TokenWorld {
  World w = make_test_world({.pool_slots = 16});
  uint16_t token = 0;
  TokenWorld() {
    // The seat's tag; the token's f144 must hold the same number to count as this seat's.
    w.g.human_tag[0] = 9;
    w.rule_options[7] = 1;
    token = *spawn_test_thing(w, kClassVn1Spell, 4, 100, 100);
    thing(w.g, token).f70 = 200;
    thing(w.g, token).f144 = 9;
    // The token sits in ring place 3 although its spell is 4.
    w.vn1_acq[0][3] = token;
  }
};

TEST(SimWorldServices, OwnedSpellTokens) {
  TokenWorld t;
  EXPECT_TRUE(is_owned_spell_token(t.w, t.token));
  // Hidden first, so that the release can be seen to show the token again.
  thing(t.w.g, t.token).flags |= kEntHidden;
  release_thing(t.w, t.token);
  // A class of 0 would mean a freed slot; an owned token keeps its class and does not raise the
  // item flag.
  EXPECT_EQ(thing(t.w.g, t.token).class64, kClassVn1Spell) << "kept alive";
  EXPECT_EQ(thing(t.w.g, t.token).flags & kEntHidden, 0u);
  EXPECT_EQ(t.w.item_changed, 0);
  // Not owned: in conformance mode, without the option, state 199, another tag, out of the ring.
  const auto owned_after = [](void (*change)(TokenWorld&)) {
    TokenWorld c;
    change(c);
    return is_owned_spell_token(c.w, c.token);
  };
  EXPECT_FALSE(owned_after([](TokenWorld& c) { c.w.strict_retail = 1; }));
  // The option has to be 1 here; another nonzero value does not turn ownership on.
  EXPECT_FALSE(owned_after([](TokenWorld& c) { c.w.rule_options[7] = 2; }));
  EXPECT_FALSE(owned_after([](TokenWorld& c) { thing(c.w.g, c.token).f70 = 199; }));
  EXPECT_FALSE(owned_after([](TokenWorld& c) { thing(c.w.g, c.token).f144 = 8; }));
  EXPECT_FALSE(owned_after([](TokenWorld& c) { c.w.vn1_acq[0][3] = 0; }));
  // Slot 500 lies past the 16 slots, and the answer must be no without indexing the pool.
  EXPECT_FALSE(is_owned_spell_token(t.w, 500)) << "outside the pool";
  // Second game: a class-15 token in state 3 x model listed in a seat's spellbook.
  World v = make_test_world({.game = GameId::vn2, .pool_slots = 16});
  v.rule_options[7] = 1;
  const uint16_t tok = *spawn_test_thing(v, kClassVn2Token, 5, 0, 0);
  // The state for model 5 is 3 * 5 = 15, so the 16 tried at the end belongs to no model.
  thing(v.g, tok).f70 = 15;
  // The right state is not enough: the token is refused until the spellbook lists it.
  EXPECT_FALSE(is_owned_spell_token(v, tok));
  v.vn2_book.books[0].tokens[5] = tok;
  EXPECT_TRUE(is_owned_spell_token(v, tok));
  thing(v.g, tok).f70 = 16;
  EXPECT_FALSE(is_owned_spell_token(v, tok));
}

TEST(SimWorldServices, ReleaseRaisesTheItemFlagForItems) {
  struct Case {
    GameId game;
    uint8_t class_, model;
    uint8_t flag;
  };
  // Columns are game, class, model and expected flag. Class 10 model 52 counts as an item in the
  // first game only, and class 14 depends on the model: 4 raises the flag, 1 does not.
  const Case cases[] = {{GameId::vn1, 10, 52, 1}, {GameId::vn2, 10, 52, 0}, {GameId::vn1, 10, 3, 0},
                        {GameId::vn2, 10, 3, 0},  {GameId::vn1, 11, 0, 1},  {GameId::vn2, 14, 1, 0},
                        {GameId::vn2, 14, 4, 1},  {GameId::vn1, 9, 18, 0},  {GameId::vn1, 5, 1, 1}};
  for (const Case& c : cases) {
    World w = make_test_world({.game = c.game, .pool_slots = 8});
    const uint16_t s = *spawn_test_thing(w, c.class_, c.model, 0, 0);
    release_thing(w, s);
    // Unlike an owned token, each of these is really freed, which leaves class 0, whether or not
    // the flag is raised.
    EXPECT_EQ(thing(w.g, s).class64, 0);
    EXPECT_EQ(w.item_changed, c.flag) << int(c.class_) << ":" << int(c.model);
  }
}

TEST(SimWorldServices, GroundThingAndFixLinks) {
  World w = make_test_world({.pool_slots = 16, .ground = 6});
  const uint16_t wizard = *spawn_test_thing(w, kClassWizard, 1, 0, 0);
  const uint16_t creature = *spawn_test_thing(w, kClassCreature, 1, 0, 0);
  // Makes an entity at height 999 with mail from the given sender, and a follower whose f144
  // points at it. The sender alone decides what happens to the mail, the entity and the follower.
  const auto make = [&](uint16_t sender) {
    const uint16_t t = *spawn_test_thing(w, kClassEffect, 7, 500, 500, 999);
    thing(w.g, t).mail1 = {30, sender, 0};
    const uint16_t follower = *spawn_test_thing(w, kClassEffect, 8, 0, 0);
    thing(w.g, follower).f144 = t;
    return std::pair{t, follower};
  };
  const auto [t1, f1] = make(wizard);
  ground_thing_and_fix_links(w, t1);
  // The ground height of 6 is scaled by 32, so the entity drops from 999 to 192.
  EXPECT_EQ(thing(w.g, t1).z, 6 * 32);
  EXPECT_EQ(thing(w.g, t1).mail1, MailSlot{});
  EXPECT_NE(thing(w.g, t1).flags & kEntHidden, 0u);
  EXPECT_EQ(thing(w.g, f1).f144, wizard) << "handed to the wizard that mailed it";
  // A creature sender that is no seat's tag: the mail is cleared and the entity hidden, no link moves.
  const auto [t2, f2] = make(creature);
  ground_thing_and_fix_links(w, t2);
  EXPECT_NE(thing(w.g, t2).flags & kEntHidden, 0u);
  EXPECT_EQ(thing(w.g, f2).f144, t2);
  // No sender: only grounded.
  const auto [t3, f3] = make(0);
  ground_thing_and_fix_links(w, t3);
  EXPECT_EQ(thing(w.g, t3).flags & kEntHidden, 0u);
  // The mail is left untouched when its sender is 0, so the amount is still 30.
  EXPECT_EQ(thing(w.g, t3).mail1.amt, 30);
}

TEST(SimWorldServices, RebuildAfterLoadKeepsTheSeatVaskels) {
  World w = make_test_world({.game = GameId::vn2, .pool_slots = 8});
  const uint16_t vaskel = *add_test_vaskel(w, 0, 0, 0);
  const uint16_t other = *spawn_test_thing(w, kClassEffect, 3, 0, 0);
  thing(w.g, other).flags |= kEntHidden;
  // Both entities are hidden, so belonging to a seat is the only thing that saves this one.
  thing(w.g, vaskel).flags |= kEntHidden;
  w.g.vn2_recycle = {5};
  rebuild_after_load(w);
  EXPECT_EQ(thing(w.g, other).class64, 0) << "a hidden entity is freed";
  EXPECT_EQ(thing(w.g, vaskel).class64, kClassWizard) << "the seat's vaskel is kept";
  // The list of slots to recycle must not survive the load, since its entries refer to the pool as
  // it was before.
  EXPECT_TRUE(w.g.vn2_recycle.empty());
}

// ---- Seats and castles ----

TEST(SimSeatCastle, CastleTableTakesTheLowestVisibleCastle) {
  World w = make_test_world({.pool_slots = 64});
  // Gives tag 77 to register 2; register 0 belongs to seat 0, whose tag is still 0xFFFF.
  w.g.rival_ents[2] = 77;
  const auto castle = [&](uint16_t slot, uint16_t owner, int16_t level, bool hidden = false) {
    Entity& e = thing(w.g, slot);
    e.class64 = kClassWizard;
    e.model65 = 2;
    e.id24 = owner;
    e.f26 = level;
    if (hidden) e.flags |= kEntHidden;
  };
  // Slots 40 and 12 share an owner, and 12 wins for its lower slot despite its lower level. Slots
  // 5 and 6 are lower still but are ruled out by level and by being hidden.
  castle(40, 77, 3);
  castle(12, 77, 1);
  castle(5, 77, 0);         // level 0: never registered
  castle(6, 77, 4, true);   // hidden
  castle(7, 0xFFFF, 2);     // seat 0's tag
  castle(8, 55, 2);         // nobody's
  rebuild_castle_table(w);
  EXPECT_EQ(w.g.castle_reg, (std::array<uint16_t, 8>{7, 0, 12, 0, 0, 0, 0, 0}));
  EXPECT_EQ(seat_castle_thing(w, 0), (SeatSlot{true, 7}));
  w.g.castle_reg[0] = 0;
  EXPECT_EQ(seat_castle_thing(w, 0), (SeatSlot{false, 0}));
  // The first slot past the pool of 64: the lookup reports failure but still hands back the number
  // it found.
  w.g.castle_reg[0] = 64;
  EXPECT_EQ(seat_castle_thing(w, 0), (SeatSlot{false, 64})) << "beyond the pool";
}

TEST(SimSeatCastle, NightPatchesSpellRows) {
  // Night changes the mode byte from 2 to 19 and moves each text number up by one, 198 to 199 and
  // 244 to 245.
  for (const auto& [night, mode, text4, text19] : {std::tuple{false, 2, 198, 244}, std::tuple{true, 19, 199, 245}}) {
    World w = make_test_world({.game = GameId::vn2, .pool_slots = 4});
    w.g.assets.spells.resize(26);
    EXPECT_EQ(set_vn2_night(w, night), mode);
    EXPECT_EQ(w.g.vn2_night_shade, night ? 1 : 0);
    const auto& r4 = w.g.assets.spells[4].levels[0];
    const auto& r19 = w.g.assets.spells[19].levels[0];
    EXPECT_EQ(r4[24], mode);
    // The text number is stored low byte first, in bytes 20 and 21 of the row.
    EXPECT_EQ(r4[20] | r4[21] << 8, text4);
    EXPECT_EQ(r19[24], mode);
    EXPECT_EQ(r19[20] | r19[21] << 8, text19);
    EXPECT_EQ(w.g.assets.spells[4].levels[1][24], 0) << "level 0 only";
  }
  World w = make_test_world({.game = GameId::vn2, .pool_slots = 4});
  // With 10 rows, row 4 is patched and row 19 does not exist; it must be skipped and the table not
  // enlarged.
  w.g.assets.spells.resize(10);
  set_vn2_night(w, true);
  EXPECT_EQ(w.g.assets.spells[4].levels[0][24], 19);
  EXPECT_EQ(w.g.assets.spells.size(), 10u);
}

TEST(SimSeatCastle, SeatSettersAndHeading) {
  World w = make_test_world({.pool_slots = 8});
  const uint16_t v = *add_test_vaskel(w, 0, 0, 0);
  w.ghost_option = 1;
  set_seat_invisible(w, 0, true);
  EXPECT_NE(thing(w.g, v).flags & kEntInvisible, 0u);
  set_seat_invisible(w, 0, false);
  EXPECT_NE(thing(w.g, v).flags & kEntInvisible, 0u) << "the ghost option keeps the vaskel invisible";
  // The seat's own setting is cleared even though the entity's flag stays, so the two can differ.
  EXPECT_EQ(w.player[0].invisible, 0);
  set_seat_flag_bit12(w, 0, 1);
  EXPECT_NE(thing(w.g, v).flags & kEntSeatBit12, 0u);
  EXPECT_EQ(w.seat_flag_bit12[0], 1);
  // Heading 5 with an offset of 10 adopts yaw 2043; the first game also takes the aim pitch.
  thing(w.g, v).f30 = 5;
  thing(w.g, v).f32 = 300;
  uint16_t yaw = 0, pitch = 0;
  adopt_seat_heading(w, 0, yaw, pitch, 10);
  // Headings wrap at 2048: 5 - 10 is -5, which becomes 2043.
  EXPECT_EQ(yaw, 2043);
  EXPECT_EQ(pitch, 300);
  // No vaskel: nothing.
  World bare = make_test_world({.pool_slots = 8});
  yaw = 1;
  adopt_seat_heading(bare, 0, yaw, pitch, 10);
  EXPECT_EQ(yaw, 1);
}

TEST(SimSeatCastle, CeilingHeight) {
  World land = make_test_world({.pool_slots = 4});
  EXPECT_FALSE(ceiling_height_at(land, 100, 100));
  World cave = make_test_world({.pool_slots = 4, .cave = true});
  // The result is 8160 - 384 = 7776; the land world above has no ceiling and gives no value at
  // all.
  EXPECT_EQ(ceiling_height_at(cave, 100, 100), 255 * 32 - 384);
}

TEST(DISABLED_SimSeatCastleChild, SearchedCastle) {
  World w = make_test_world({.pool_slots = 16});
  w.g.human_tag[0] = 33;
  const uint16_t c = *spawn_test_thing(w, kClassWizard, 2, 0, 0);
  thing(w.g, c).id24 = 33;
  // No register is filled here, so a hit can only come from searching the pool for an entity with
  // the seat's tag.
  const SeatSlot found = seat_castle_thing(w, 0);
  thing(w.g, c).flags |= kEntHidden;
  const SeatSlot none = seat_castle_thing(w, 0);
  child_report(std::to_string(found.ok) + " " + std::to_string(found.slot) + " " + std::to_string(none.ok) + " " +
               std::to_string(none.slot));
}

TEST(SimSeatCastle, SearchedCastleBehindItsSwitch) {
  // The castle is found in slot 1, the first one handed out. Once hidden it is not found, and the
  // slot reported is then the pool size, 16.
  EXPECT_EQ(run_child_test("DISABLED_SimSeatCastleChild.SearchedCastle", {{"RUV_NO_CASTLE_BIND_REGISTER", "1"}}).out,
            "1 1 0 16\n");
}

}  // namespace

}  // namespace world_services_test
