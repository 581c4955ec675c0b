/*
 * Checks which things of a simulated world get a record in the render view of a seat, and what
 * those records hold. Cases spawn things into a small test world, overwrite raw entity fields, run
 * `extract_render_view` and look the thing up again by its pool slot. A missing record means "not
 * drawn", so selection tests only ask whether a record exists, while the others compare its
 * fields. The view is a snapshot: after a change to the world it has to be extracted again. Many
 * tests run the same setup under both game ids, because the rules differ between them.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "sim/engine/render_view.hpp"
#include "sim/engine/seats.hpp"
#include "support/sim_world.hpp"

namespace render_view_test {

namespace {

using namespace ruv::sim;
using ruv::test::add_test_vaskel;
using ruv::test::make_test_world;
using ruv::test::spawn_test_thing;

// The default pool of 1000 slots leaves room for the longest chains built below, which need a few
// hundred entities.
World game_world(GameId game, uint64_t pool = 1000) {
  return make_test_world({.game = game, .pool_slots = pool});
}

// Linear search by pool slot. The record is returned by value, so callers may pass a temporary
// view and keep the result after that view is gone. A slot without a record gives an empty
// optional, which must be checked before it is dereferenced.
std::optional<RenderThing> record_of(const std::vector<RenderThing>& view, uint16_t slot) {
  for (const RenderThing& r : view)
    if (r.index == slot) return r;
  return std::nullopt;
}

// Extracts a fresh view on each call, so a test can change one field and ask again.
bool drawn(const World& w, uint16_t slot, uint8_t seat = 0) {
  return record_of(extract_render_view(w, seat), slot).has_value();
}

TEST(SimRenderView, SelectionByGameClassModelStateAndFlags) {
  struct Case {
    GameId game;
    uint8_t class64, model65, state;
    uint32_t flags;
    bool drawn;
  };
  // Columns are game, class, model, state, flags and the expected result. Neighbouring rows differ
  // in one input to pin a boundary: class 12 is drawn in state 199 and gone in state 200, and
  // class 10 model 52 is drawn in the first game while model 57 is drawn in the second. Flag 0x1
  // hides the class 5 creature in the second game but not in the first.
  const Case cases[] = {
      {GameId::vn1, 2, 7, 0, 0, true},        {GameId::vn1, 5, 3, 0, 0, true},
      {GameId::vn1, 9, 18, 0, 0, false},      {GameId::vn1, 9, 17, 0, 0, true},
      {GameId::vn1, 10, 45, 0, 0, true},      {GameId::vn1, 10, 3, 0, 0, false},
      {GameId::vn1, 10, 52, 0, 0, true},      {GameId::vn2, 10, 52, 0, 0, false},
      {GameId::vn2, 10, 57, 0, 0, true},      {GameId::vn1, 10, 57, 0, 0, false},
      {GameId::vn1, 11, 0, 0, 0, false},      {GameId::vn2, 14, 0, 0, 0, true},
      {GameId::vn2, 14, 1, 0, 0, false},      {GameId::vn1, 14, 0, 0, 0, false},
      {GameId::vn2, 14, 3, 0, 0x1, false},    {GameId::vn2, 14, 5, 0, 0x1, true},
      {GameId::vn2, 15, 30, 0, 0, true},      {GameId::vn1, 15, 30, 0, 0, false},
      {GameId::vn1, 12, 3, 199, 0, true},     {GameId::vn1, 12, 3, 200, 0, false},
      {GameId::vn1, 2, 7, 0, 0x20, false},    {GameId::vn2, 5, 3, 0, 0x1, false},
      {GameId::vn1, 5, 3, 0, 0x1, true},      {GameId::vn2, 10, 25, 0, 0x1, false},
      {GameId::vn2, 10, 25, 0, 0, true},
  };
  for (const Case& c : cases) {
    // A new world per row keeps the things of earlier rows out of the view.
    World w = game_world(c.game);
    const uint16_t e = *spawn_test_thing(w, c.class64, c.model65, 0x3000, 0x3000);
    w.g.ent[e].f70 = c.state;
    // OR-ing keeps the flag bits that spawning may have set, so the row adds to a normal thing
    // instead of replacing its flags.
    w.g.ent[e].flags |= c.flags;
    EXPECT_EQ(drawn(w, e), c.drawn) << "game " << int(c.game) << " class " << int(c.class64) << " model "
                                    << int(c.model65) << " state " << int(c.state) << " flags " << c.flags;
  }
}

TEST(SimRenderView, TokensAndPickupsOfOwnedSpellsHideUnlessGranted) {
  World w = game_world(GameId::vn1);
  const uint16_t pickup = *spawn_test_thing(w, kClassVn1Spell, 5, 0x3000, 0x3000);
  EXPECT_TRUE(drawn(w, pickup));
  // The array is indexed by the pickup's model, here 5. A nonzero entry means the seat already
  // owns that spell, which hides the pickup.
  w.player[0].ring_tokens[5] = 77;
  EXPECT_FALSE(drawn(w, pickup));
  // The mask has one bit per spell model, so bit 5 brings back the pickup of model 5 although the
  // spell is still owned.
  w.granted_spells = 1u << 5;
  EXPECT_TRUE(drawn(w, pickup));
  // The grant from the step before is still set, so this shows that strict mode together with flag
  // 0x1 hides even a granted pickup.
  w.strict_retail = 1;
  w.g.ent[pickup].flags |= 0x1;
  EXPECT_FALSE(drawn(w, pickup));

  World v = game_world(GameId::vn2);
  const uint16_t token = *spawn_test_thing(v, kClassVn2Token, 4, 0x3000, 0x3000);
  v.g.ent[token].f70 = 12;  // 3 x model
  EXPECT_TRUE(drawn(v, token));  // its own tag
  // A token whose `id24` names something other than its own slot is hidden.
  v.g.ent[token].id24 = 9;
  EXPECT_FALSE(drawn(v, token));
  // Restores the token's own tag first; otherwise the next check would pass because of the foreign
  // tag and prove nothing about the spell book.
  v.g.ent[token].id24 = token;
  v.vn2_book.books[0].tokens[4] = token;
  EXPECT_FALSE(drawn(v, token));
  v.granted_spells = 1u << 4;
  EXPECT_TRUE(drawn(v, token));
}

TEST(SimRenderView, VaskelsOfTheLocalSeatAndOfBanishedOrDeadSeats) {
  for (GameId game : {GameId::vn1, GameId::vn2}) {
    World w = game_world(game);
    ASSERT_TRUE(add_seat(w, 1));
    const uint16_t mine = *add_test_vaskel(w, 0, 0x3000, 0x3000);
    const uint16_t theirs = *add_test_vaskel(w, 1, 0x5000, 0x3000);
    // A seat does not see its own vaskel, but the other seat does. Both directions are checked so
    // that a rule tied to seat 0 instead of to the viewing seat would fail.
    EXPECT_FALSE(drawn(w, mine, 0));
    EXPECT_TRUE(drawn(w, theirs, 0));
    EXPECT_TRUE(drawn(w, mine, 1));
    w.g.ent[theirs].f70 = 3;  // dead vaskel: seat state 2
    w.player[1].state = 2;
    // The games differ here: the second still draws the vaskel of a dead seat, the first drops it.
    EXPECT_EQ(drawn(w, theirs, 0), is_vn2(game)) << int(game);
    // Both death fields go back to 0 so that banishment alone accounts for the hidden vaskel that
    // follows.
    w.g.ent[theirs].f70 = 0;
    w.player[1].state = 0;
    w.player[1].banished = 1;
    EXPECT_FALSE(drawn(w, theirs, 0));
  }
}

TEST(SimRenderView, SpectralEffectOnlyForItsOwnerOrWithSight) {
  World w = game_world(GameId::vn2);
  add_test_vaskel(w, 0, 0x2000, 0x2000);
  const uint16_t effect = *spawn_test_thing(w, kClassEffect, 78, 0x3000, 0x3000);
  const uint16_t sight = *spawn_test_thing(w, kClassVn2Token, 12, 0x4000, 0x4000);
  // The three values of `f52` that let seat 0 see the effect: no owner, the effect itself, and the
  // seat's own tag. The zero is spelled `uint16_t{0}` because the element type of the braced list
  // is deduced, and a plain 0 would be an int that conflicts with the others.
  for (uint16_t f52 : {uint16_t{0}, effect, w.g.human_tag[0]}) {
    w.g.ent[effect].f52 = f52;
    EXPECT_TRUE(drawn(w, effect)) << f52;
  }
  // 500 matches none of the three accepted values, so from here on only the sight token can reveal
  // the effect.
  w.g.ent[effect].f52 = 500;
  EXPECT_FALSE(drawn(w, effect));
  // Holding the token is not enough. With `f71` at 1 the effect stays hidden, and it appears once
  // `f71` is 2.
  w.vn2_book.books[0].tokens[12] = sight;
  w.g.ent[sight].f26 = 1;
  w.g.ent[sight].f71 = 1;
  EXPECT_FALSE(drawn(w, effect));
  w.g.ent[sight].f71 = 2;
  EXPECT_TRUE(drawn(w, effect));
}

TEST(SimRenderView, LifeBarsAndLossMeters) {
  struct Case {
    GameId game;
    uint8_t class64, model65, state;
    uint16_t f44;
    uint32_t max_life;
    int32_t act_life;
    uint32_t has_bar;
    float fraction;
  };
  // The fraction is `act_life` over a divisor, clamped to 0..1. In row one the divisor is 3 x
  // 1000, so 1500 gives 0.5 and the 9999 in `max_life` is ignored. In row two the divisor is the
  // bare 3, and 1500 / 3 = 500 is clamped to 1. With `f44` at 0 the divisor is `max_life`: 1500 /
  // 3000 = 0.5. A `max_life` of 0 must give 0 and not a division by zero, and a life of -5 also
  // gives 0.
  const Case cases[] = {
      {GameId::vn2, 10, 45, 52, 3, 9999, 1500, 1, 0.5f},   // f44 x 1000
      {GameId::vn1, 10, 45, 52, 3, 9999, 1500, 1, 1.0f},   // divisor 3
      {GameId::vn1, 10, 45, 52, 0, 3000, 1500, 1, 0.5f},
      {GameId::vn1, 10, 45, 51, 0, 3000, 1500, 0, 0.0f},
      {GameId::vn2, 10, 45, 51, 3, 3000, 750, 1, 0.25f},   // not in state 52: max_life
      {GameId::vn2, 10, 79, 0, 0, 0, 750, 1, 0.0f},
      {GameId::vn2, 5, 3, 0, 0, 400, -5, 1, 0.0f},
      {GameId::vn1, 5, 3, 120, 0, 400, 100, 0, 0.0f},      // attached
      {GameId::vn1, 3, 3, 0, 0, 400, 100, 1, 0.25f},
      {GameId::vn1, 3, 4, 0, 0, 400, 100, 0, 0.0f},
  };
  for (const Case& c : cases) {
    World w = game_world(c.game);
    const uint16_t e = *spawn_test_thing(w, c.class64, c.model65, 0x3000, 0x3000);
    Entity& t = w.g.ent[e];
    t.f70 = c.state;
    t.f44 = c.f44;
    t.max_life = c.max_life;
    t.act_life = c.act_life;
    const auto r = record_of(extract_render_view(w, 0), e);
    // Fatal on purpose: the lines after it dereference the optional.
    ASSERT_TRUE(r) << int(c.model65);
    EXPECT_EQ(r->has_life_bar, c.has_bar) << int(c.game) << " " << int(c.class64) << "/" << int(c.model65);
    // The fraction is compared only when a bar is expected; the rows without one carry 0.0 as
    // filler.
    if (c.has_bar) {
      EXPECT_FLOAT_EQ(r->life_fraction, c.fraction) << int(c.game) << " " << int(c.model65);
    }
  }
  World w = game_world(GameId::vn2);
  const uint16_t meter = *spawn_test_thing(w, kClassEffect, 19, 0x3000, 0x3000);
  w.g.ent[meter].max_life = 800;
  // Life above the maximum: 800 - 900 would be -100, and the meter reports 0 instead. With life
  // 200 the loss is 800 - 200 = 600.
  w.g.ent[meter].act_life = 900;
  auto r = record_of(extract_render_view(w, 0), meter);
  EXPECT_EQ(r->has_loss_meter, 1u);
  EXPECT_FLOAT_EQ(r->life_lost, 0.0f);
  EXPECT_FLOAT_EQ(r->life_max, 800.0f);
  w.g.ent[meter].act_life = 200;
  EXPECT_FLOAT_EQ(record_of(extract_render_view(w, 0), meter)->life_lost, 600.0f);
  // Only the game id changes; the same entity then loses its meter, which belongs to the second
  // game.
  w.game = GameId::vn1;
  EXPECT_EQ(record_of(extract_render_view(w, 0), meter)->has_loss_meter, 0u);
}

TEST(SimRenderView, WizardColoursOfOwnedEffects) {
  struct Case {
    uint16_t owner;
    uint8_t swap;
    uint16_t type86;
    uint16_t sprite;  // 0 = no override
  };
  // Seat 0 is wizard 2 with tag 40; rival wizard 6 tags its entities 70.
  const Case cases[] = {
      {40, 0, 53, 105 + 16 + 1}, {40, 1, 53, 105 + 32 + 1}, {70, 0, 52, 105 + 48},
      {70, 1, 52, 105 + 56},     {0, 0, 107, 52 + 2},       {99, 0, 107, 52 + 2},
      {40, 0, 60, 0},            {40, 0, 122, 0},  // 122 is already wizard 2's frame 1
  };
  for (const Case& c : cases) {
    World w = game_world(GameId::vn1);
    w.g.human_seat[0] = 2;
    w.g.human_tag[0] = 40;
    w.g.rival_ents[6] = 70;
    w.g.verbs.bytes[1] = c.swap;
    const uint16_t e = *spawn_test_thing(w, kClassEffect, 39, 0x3000, 0x3000);
    w.g.ent[e].f144 = c.owner;
    w.g.ent[e].type86 = c.type86;
    const auto r = record_of(extract_render_view(w, 0), e);
    EXPECT_EQ(r->sprite_override, c.sprite != 0 ? 1 : 0) << c.owner << " " << c.type86;
    if (c.sprite != 0) {
      EXPECT_EQ(r->override_sprite, c.sprite) << c.owner << " " << int(c.swap);
    }
    // Flag 0x2000 switches the override off, also for the rows that had one a moment ago.
    w.g.ent[e].flags |= 0x2000;
    EXPECT_EQ(record_of(extract_render_view(w, 0), e)->sprite_override, 0);
  }
}

// A second-game model-22 creature takes the colour set of its pose entity's owner: a lead its own,
// a segment (state 180) its lead's. Seat 0 is wizard 2 of two seats (colour 4 in the creature's
// order: set 137), tag 40. No override for a lead in its recolour ripple (177) or a segment of one,
// a segment whose link is no model-22 creature or lies past the pool, a sprite outside both sets,
// nor in the first game.
TEST(SimRenderView, Model22TakesItsPoseEntitysWizardColours) {
  struct Case {
    const char* name;
    GameId game;
    uint8_t state;       // of the drawn creature
    uint8_t lead_state;  // of the entity its f146 names
    uint8_t lead_model;
    bool link_past_pool;
    uint16_t type86;
    uint16_t sprite;  // 0 = no override
  };
  // The result keeps the frame and changes the set: 105 + 8 x 3 + 6 is frame 6 of colour 3 and
  // becomes 137 + 6. The row that starts at 137 + 1 already has the right sprite, so no override
  // is reported. Each segment row that expects 0 breaks one link condition and leaves the rest
  // valid.
  const Case cases[] = {
      {"a wild lead, its own colours", GameId::vn2, 176, 178, 22, false, 53, 137 + 1},
      {"a lead's frame of a coloured set", GameId::vn2, 178, 178, 22, false, 105 + 8 * 3 + 6, 137 + 6},
      {"a segment, its lead's colours", GameId::vn2, 180, 178, 22, false, 54, 137 + 2},
      {"a segment of a rippling lead", GameId::vn2, 180, 177, 22, false, 54, 0},
      {"a segment of a segment", GameId::vn2, 180, 180, 22, false, 54, 0},
      {"a segment linked to another model", GameId::vn2, 180, 178, 21, false, 54, 0},
      {"a segment linked past the pool", GameId::vn2, 180, 178, 22, true, 54, 0},
      {"a rippling lead", GameId::vn2, 177, 178, 22, false, 53, 0},
      {"a sprite outside both sets", GameId::vn2, 178, 178, 22, false, 60, 0},
      {"already its colours", GameId::vn2, 178, 178, 22, false, 137 + 1, 0},
      {"the first game", GameId::vn1, 176, 178, 22, false, 53, 0},
  };
  for (const Case& c : cases) {
    World w = game_world(c.game);
    ASSERT_TRUE(add_seat(w, 5));
    w.g.human_seat[0] = 2;
    w.g.human_tag[0] = 40;
    const uint16_t lead = *spawn_test_thing(w, kClassCreature, c.lead_model, 0x3000, 0x3000);
    // Only state 180 needs a second entity. In the other rows the lead is itself the drawn
    // creature, and `lead_state` and `link_past_pool` go unused.
    const uint16_t e = c.state == 180 ? *spawn_test_thing(w, kClassCreature, 22, 0x3100, 0x3000) : lead;
    Entity& t = w.g.ent[e];
    t.f70 = c.state;
    t.type86 = c.type86;
    if (c.state == 180) {
      w.g.ent[lead].f70 = c.lead_state;
      w.g.ent[lead].f144 = 40;
      t.f144 = 99;  // a segment's own owner word is not read
      // The pool size is one more than the last valid slot, the smallest link that must be
      // rejected before the pool is indexed with it.
      t.f146 = c.link_past_pool ? static_cast<uint16_t>(w.g.ent.size()) : lead;
    } else {
      t.f144 = 40;
    }
    // Viewed from seat 1 although the owner tag belongs to seat 0: the colours follow the owner,
    // not the viewer.
    const auto r = record_of(extract_render_view(w, 1), e);
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(r->sprite_override, c.sprite != 0 ? 1 : 0) << c.name;
    if (c.sprite != 0) {
      EXPECT_EQ(r->override_sprite, c.sprite) << c.name;
    }
  }
}

// Draw modes (2 for the class-10 models 13 and 14 in both games; in the second game 2 for flags bit
// 23, else 3 for bit 24), the doomsday glow (second game, counter above 0, sprite 341) with the
// counter in every record, and the alternate look of class-10 things (a model-45 building without
// an owner word, model 2, and in the first game models 54 and 55).
TEST(SimRenderView, DrawModesDoomsdayGlowAndVariants) {
  struct Case {
    const char* name;
    GameId game;
    uint8_t class64, model65;
    uint32_t flags;
    uint16_t type86, f144;
    int16_t doomsday;
    uint8_t draw_mode, lit, variant;
  };
  // 0x800000 is bit 23, 0x1000000 is bit 24 and 0x1800000 is both. The first row sets bit 24 on
  // model 13, so it also shows that the model's mode 2 wins over the bit's mode 3. Owner word 7 in
  // the model 2, 54 and 55 rows shows that their alternate look does not depend on a missing
  // owner, unlike that of model 45.
  const Case cases[] = {
      {"vn2 model 13", GameId::vn2, 10, 13, 0x1000000, 0, 0, 0, 2, 0, 0},
      {"vn1 model 14", GameId::vn1, 10, 14, 0, 0, 0, 0, 2, 0, 0},
      {"vn2 bit 23", GameId::vn2, 5, 3, 0x800000, 0, 0, 0, 2, 0, 0},
      {"vn2 bits 23 and 24", GameId::vn2, 5, 3, 0x1800000, 0, 0, 0, 2, 0, 0},
      {"vn2 bit 24", GameId::vn2, 2, 7, 0x1000000, 0, 0, 0, 3, 0, 0},
      {"vn1 bits 23 and 24", GameId::vn1, 5, 3, 0x1800000, 0, 0, 0, 0, 0, 0},
      {"vn2 doomsday glow", GameId::vn2, 5, 10, 0, 341, 0, 3, 0, 1, 0},
      {"vn2 doomsday over, sprite 341", GameId::vn2, 5, 10, 0, 341, 0, 0, 0, 0, 0},
      {"vn2 doomsday below zero", GameId::vn2, 5, 10, 0, 341, 0, -2, 0, 0, 0},
      {"vn2 doomsday, another sprite", GameId::vn2, 5, 3, 0, 340, 0, 3, 0, 0, 0},
      {"vn1 counter, sprite 341", GameId::vn1, 5, 3, 0, 341, 0, 3, 0, 0, 0},
      {"vn2 building without an owner word", GameId::vn2, 10, 45, 0, 0, 0, 0, 0, 0, 1},
      {"vn1 building with an owner word", GameId::vn1, 10, 45, 0, 0, 7, 0, 0, 0, 0},
      {"vn1 model 2", GameId::vn1, 10, 2, 0, 0, 7, 0, 0, 0, 1},
      {"vn2 model 2", GameId::vn2, 10, 2, 0, 0, 7, 0, 0, 0, 1},
      {"vn1 model 54", GameId::vn1, 10, 54, 0, 0, 7, 0, 0, 0, 1},
      {"vn1 model 55", GameId::vn1, 10, 55, 0, 0, 7, 0, 0, 0, 1},
      {"vn1 model 52", GameId::vn1, 10, 52, 0, 0, 7, 0, 0, 0, 0},
      {"vn2 model 57", GameId::vn2, 10, 57, 0, 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    World w = game_world(c.game);
    w.doomsday_counter = c.doomsday;
    const uint16_t e = *spawn_test_thing(w, c.class64, c.model65, 0x3000, 0x3000);
    Entity& t = w.g.ent[e];
    t.flags |= c.flags;
    t.type86 = c.type86;
    t.f144 = c.f144;
    const auto r = record_of(extract_render_view(w, 0), e);
    ASSERT_TRUE(r) << c.name;
    // Comparing the three values as one vector makes a failure print them together. The braces
    // reject narrowing conversions, hence the cast.
    EXPECT_EQ(std::vector<int>({r->draw_mode, static_cast<int>(r->doomsday_lit), r->variant}),
              std::vector<int>({c.draw_mode, c.lit, c.variant}))
        << c.name;
    // Checked for every row, including the negative counter and the first game, where the glow
    // itself is off.
    EXPECT_EQ(r->doomsday_counter, static_cast<float>(c.doomsday)) << c.name;
  }
}

TEST(SimRenderView, OwnersAndLocalFlags) {
  World w = game_world(GameId::vn1);
  w.g.human_seat[0] = 3;
  w.g.human_tag[0] = 40;
  w.rivals.resize(2);
  // The rival sits at index 1 but has wizard number 5, so a result taken from the list index would
  // be caught.
  w.rivals[1].wizard = 80;
  w.rivals[1].wizard_number = 5;
  const uint16_t mine = *spawn_test_thing(w, kClassCreature, 1, 0x3000, 0x3000);
  const uint16_t rivals = *spawn_test_thing(w, kClassCreature, 1, 0x3000, 0x3000);
  const uint16_t ball = *spawn_test_thing(w, kClassEffect, 45, 0x3000, 0x3000);
  // Creatures name their owner in `id24`, while the class of the ball uses `f144`. The values are
  // the tags set above: 40 for seat 0 and 80 for the rival.
  w.g.ent[mine].id24 = 40;
  w.g.ent[rivals].id24 = 80;
  w.g.ent[ball].f144 = 40;
  const auto view = extract_render_view(w, 0);
  const auto a = record_of(view, mine), b = record_of(view, rivals), c = record_of(view, ball);
  EXPECT_EQ(std::vector<int>({a->has_wizard, a->wizard_number, a->local_owned}), std::vector<int>({1, 3, 1}));
  EXPECT_EQ(std::vector<int>({b->has_wizard, b->wizard_number, b->local_owned}), std::vector<int>({1, 5, 0}));
  EXPECT_EQ(std::vector<int>({c->has_wizard, c->wizard_number, c->local_owned}), std::vector<int>({1, 3, 1}));
}

TEST(SimRenderView, ARivalWithoutAWizardOwnsNothing) {
  // A replayed capture leaves a rival whose wizard it could not place with wizard word 0: an
  // unowned creature (owner tag 0) is not that rival's, in either game.
  for (const GameId game : {GameId::vn1, GameId::vn2}) {
    World w = game_world(game);
    if (game == GameId::vn2) {
      w.vn2_rivals.resize(1);
      // The rival gets a number but no wizard word. If tag 0 were matched against that word, the
      // stray would be reported as owned by wizard 6.
      w.vn2_rivals[0].wizard_number = 6;
    } else {
      w.rivals.resize(1);
      w.rivals[0].wizard_number = 6;
    }
    const uint16_t stray = *spawn_test_thing(w, kClassCreature, 1, 0x3000, 0x3000);
    w.g.ent[stray].id24 = 0;
    const auto r = record_of(extract_render_view(w, 0), stray);
    ASSERT_TRUE(r.has_value()) << to_string(game);
    EXPECT_EQ(r->has_wizard, 0) << to_string(game);
  }
}

TEST(SimRenderView, CellSpreadFollowsTheCellList) {
  World w = game_world(GameId::vn1);
  // All four positions that begin with 0x30 in both coordinates share one map cell; the low bytes
  // only place the things within it.
  const uint16_t a = *spawn_test_thing(w, kClassScenery, 1, 0x3010, 0x3020);
  const uint16_t b = *spawn_test_thing(w, kClassScenery, 1, 0x30F0, 0x3020);
  // The switch joins the same cell list but is not drawn, so it must not take a share of the
  // spread.
  const uint16_t hidden = *spawn_test_thing(w, kClassSwitch, 1, 0x3040, 0x3040);
  const uint16_t c = *spawn_test_thing(w, kClassScenery, 1, 0x3080, 0x30FF);
  const uint16_t lone = *spawn_test_thing(w, kClassScenery, 1, 0x5000, 0x5000);
  (void)hidden;
  const auto view = extract_render_view(w, 0);
  std::vector<float> in_list_order;
  // Walks the cell's own list, so the expectation does not depend on whether spawning adds at the
  // front or the back. Entities without a record are skipped.
  for (uint16_t l = w.g.map_entity[map_cell_of(0x3000, 0x3000)]; l != 0; l = w.g.ent[l].next20)
    if (const auto r = record_of(view, l)) in_list_order.push_back(r->cell_spread);
  // The k-th of n drawn things gets k / (n + 1). Three things give 0.25, 0.5 and 0.75; counting
  // the hidden switch would have given steps of 0.2. A thing alone in its cell gets 1 / 2.
  EXPECT_EQ(in_list_order, (std::vector<float>{0.25f, 0.5f, 0.75f}));
  EXPECT_EQ(record_of(view, lone)->cell_spread, 0.5f);
  // A cyclic cell list ends after as many steps as the pool has slots.
  w.g.ent[c].next20 = w.g.map_entity[map_cell_of(0x3000, 0x3000)];
  // With `a` and `b` both leading to `c`, and `c` leading back to the list head, a walk from the
  // head never meets the terminating 0.
  w.g.ent[a].next20 = c;
  w.g.ent[b].next20 = c;
  // Returning at all is the real check here; an unbounded walk would hang.
  EXPECT_FALSE(extract_render_view(w, 0).empty());
}

// A creature attached through `passes` pass-through creatures to a scenery thing.
struct Chain {
  // The world travels with the slots because they have meaning only in its pool.
  World w;
  uint16_t head = 0, end = 0;
};
// Builds the chain backwards from the scenery thing, each new creature pointing at the one before
// through `f52`, so the last one spawned is the head. There are `passes` + 1 creatures: the head
// itself is not a pass-through. With `passes` at 0 the head is attached directly to the end.
Chain attached_chain(GameId game, int passes) {
  Chain c{game_world(game), 0, 0};
  // The attached state has a different number in each game: 233 in the second, 120 in the first.
  const uint8_t state = is_vn2(game) ? 233 : 120;
  c.end = *spawn_test_thing(c.w, kClassScenery, 1, 0x6000, 0x6000);
  uint16_t next = c.end;
  for (int i = 0; i <= passes; ++i) {
    // The modulo keeps the x coordinate within 16 bits for long chains: the largest value is 199 x
    // 0x100 = 0xC700.
    const uint16_t s = *spawn_test_thing(c.w, kClassCreature, 2, static_cast<uint16_t>(0x100 * (i % 200)), 0x1000);
    c.w.g.ent[s].f70 = state;
    c.w.g.ent[s].f52 = next;
    next = s;
  }
  c.head = next;
  return c;
}

TEST(SimRenderView, AttachedLinksPassThroughAtMostTheGameLimit) {
  struct Case {
    GameId game;
    int passes;
    bool linked;
  };
  // Pairs on either side of each limit: 255 pass-throughs still resolve in the second game and 256
  // in the first, and one more gives no link.
  for (const Case& k : {Case{GameId::vn2, 255, true}, Case{GameId::vn2, 256, false}, Case{GameId::vn1, 256, true},
                        Case{GameId::vn1, 257, false}}) {
    Chain c = attached_chain(k.game, k.passes);
    const auto view = extract_render_view(c.w, 0);
    const auto head = record_of(view, c.head);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->has_link, k.linked ? 1 : 0) << int(k.game) << " " << k.passes;
    if (k.linked) {
      EXPECT_EQ(head->link_target, c.end);
      // Hops count the links followed, one more than the creatures passed: 255 passes make 256
      // hops.
      EXPECT_EQ(head->link_hops, k.passes + 1);
      EXPECT_EQ(head->link_start, c.head);
      EXPECT_EQ(head->link_first, c.w.g.ent[c.head].f52);
      const auto end = record_of(view, c.end);
      // The end of the chain is not attached to anything and links to itself with 0 hops.
      EXPECT_EQ(std::vector<int>({end->has_link, end->link_target, end->link_hops, end->link_start, end->link_first}),
                std::vector<int>({1, c.end, 0, c.end, c.end}));
    }
  }
  // A cycle of attached creatures gives up.
  Chain c = attached_chain(GameId::vn2, 3);
  const uint16_t second = c.w.g.ent[c.head].f52;
  // The head and the second creature now point at each other, so neither can reach the scenery
  // thing.
  c.w.g.ent[second].f52 = c.head;
  const auto view = extract_render_view(c.w, 0);
  EXPECT_EQ(record_of(view, c.head)->has_link, 0);
  EXPECT_EQ(record_of(view, second)->has_link, 0);
}

TEST(SimRenderView, ChainScaleWalkStopsAfterThirtyTwo) {
  World w = game_world(GameId::vn2);
  const uint16_t root = *spawn_test_thing(w, kClassEffect, 76, 0x3000, 0x3000);
  // 480 x 4 / 480 = 4, whose root is the scale 2. The small 10 in `f130` leaves no trace in the
  // exact result.
  w.g.ent[root].f128 = 480 * 4;  // sqrt(4) = 2
  w.g.ent[root].f130 = 10;
  std::vector<uint16_t> chain;
  uint16_t prev = root;
  for (int i = 0; i < 34; ++i) {
    const uint16_t s = *spawn_test_thing(w, kClassScenery, 1, 0x4000, 0x4000);
    // The chain runs through `f54`, starting at the root. It has 34 members so that there are some
    // beyond the limit.
    w.g.ent[prev].f54 = s;
    chain.push_back(s);
    prev = s;
  }
  auto view = extract_render_view(w, 0);
  EXPECT_EQ(record_of(view, chain[0])->chain_scale, 2.0f);
  EXPECT_EQ(record_of(view, chain[31])->chain_scale, 2.0f);
  // Index 31 is the 32nd member and the last one scaled; index 32 keeps the neutral 1.0.
  EXPECT_EQ(record_of(view, chain[32])->chain_scale, 1.0f);
  // Raising `f130` alone is enough to change the scale: the root of 40 is about 6.3, which the cap
  // brings down to 3.
  w.g.ent[root].f130 = 480 * 40;  // capped at 3
  EXPECT_EQ(record_of(extract_render_view(w, 0), chain[5])->chain_scale, 3.0f);
  w.g.ent[root].flags |= 0x400;
  EXPECT_EQ(record_of(extract_render_view(w, 0), chain[5])->chain_scale, 1.0f);
  // Clears the flag again so that only the change of game explains the neutral scale in the last
  // check.
  w.g.ent[root].flags &= ~0x400u;
  w.game = GameId::vn1;
  EXPECT_EQ(record_of(extract_render_view(w, 0), chain[5])->chain_scale, 1.0f);
}

TEST(SimRenderView, CreaturePosesMarkersAndSizes) {
  struct Case {
    uint8_t model;
    uint16_t type86;
    uint8_t state, sub;
    int16_t f26;
    uint16_t f84;
    uint8_t marker_on, marker_value, variant;
    float size;
  };
  // The marker value is compared even where the marker is off, so it must be filled in there too:
  // 255, 7 and 35 in such rows. The value 1536 in `f84` doubles the size in the row with state 226
  // and sub 6, but leaves it at 1.0 in the row with state 225.
  const Case cases[] = {
      {10, 344, 0, 0, 4, 0, 1, 10, 0, 1.0f},    {10, 344, 0, 0, 15, 0, 0, 255, 0, 1.0f},
      {10, 350, 0, 0, 0, 0, 0, 7, 0, 1.0f},     {28, 291, 226, 6, 0, 1536, 1, 24, 0, 2.0f},
      {28, 291, 226, 4, 20, 700, 1, 3, 0, 1.0f}, {28, 291, 226, 5, 23, 0, 0, 0, 1, 1.0f},
      {28, 291, 225, 5, 20, 1536, 0, 35, 0, 1.0f},
  };
  for (const Case& c : cases) {
    World w = game_world(GameId::vn2);
    const uint16_t e = *spawn_test_thing(w, kClassCreature, c.model, 0x3000, 0x3000);
    Entity& t = w.g.ent[e];
    t.type86 = c.type86;
    t.f70 = c.state;
    t.f71 = c.sub;
    t.f26 = c.f26;
    t.f84 = c.f84;
    const auto r = record_of(extract_render_view(w, 0), e);
    EXPECT_EQ(std::vector<int>({r->marker_on, r->marker_value, r->variant}),
              std::vector<int>({c.marker_on, c.marker_value, c.variant}))
        << int(c.model) << " " << c.type86 << " " << c.f26;
    EXPECT_FLOAT_EQ(r->size_scale, c.size);
  }
}

TEST(SimRenderView, PositionsHeadingsAndFires) {
  World w = game_world(GameId::vn1);
  // Positions are in 1/256 of a cell: 0xFF80 / 256 = 255.5 and 0x0180 / 256 = 1.5. The x value has
  // its top bit set and must be read as unsigned, while the height is signed, so -128 becomes
  // -0.5.
  const uint16_t e = *spawn_test_thing(w, kClassScenery, 1, 0xFF80, 0x0180, -128);
  // A full turn is 2048 steps. The extra 2048 must wrap away, leaving 512 steps, a quarter turn.
  w.g.ent[e].f30 = 2048 + 512;
  const auto r = record_of(extract_render_view(w, 0), e);
  EXPECT_EQ(std::vector<float>({r->x, r->y, r->z}), std::vector<float>({255.5f, 1.5f, -0.5f}));
  EXPECT_FLOAT_EQ(r->heading, 512 * 0.0030679617f);
  EXPECT_EQ(r->slot_generation, w.g.slot_gen[e]);

  const uint16_t fire = *spawn_test_thing(w, kClassEffect, 17, 0x0200, 0x0300);
  const uint16_t out = *spawn_test_thing(w, kClassEffect, 17, 0x0200, 0x0300);
  w.g.ent[fire].max_life = 300;
  w.g.ent[fire].act_life = 100;
  // A fire with no maximum life is left out, which is why one view is expected from two fires.
  w.g.ent[out].max_life = 0;
  auto fires = collect_thing_views(w);
  // Fatal, since indexing an empty vector on the next line would be undefined.
  ASSERT_EQ(fires.size(), 1u);
  // The life figures are the loss, 300 - 100 = 200, followed by the maximum of 300. The key is 301
  // in the first game and 300 in the second for the same fire.
  EXPECT_EQ(fires[0], (FireView{w.g.slot_gen[fire], 2.0f, 3.0f, 0.0f, 200.0f, 300.0f, 301, fire}));
  w.game = GameId::vn2;
  EXPECT_EQ(collect_thing_views(w)[0].fire_key, 300u);
}

TEST(SimRenderViewDeath, SeatOutsideTheListsAborts) {
  // The test world starts with one seat, so seat 1 is the first index out of range. It is a
  // precondition of the caller: the process aborts with a message containing "invariant" instead
  // of returning an empty view.
  World w = game_world(GameId::vn1);
  EXPECT_DEATH(extract_render_view(w, 1), "invariant");
}

}  // namespace

}  // namespace render_view_test
