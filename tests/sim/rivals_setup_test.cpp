/*
 * Checks how a first-game world is furnished with seat vaskels and rival wizards. Each test builds
 * a flat world with eight start markers, passes it one or more rival configurations, and reads
 * back the records, entities and registers that the set-up calls filled in. The markers decide
 * where a wizard lands, and a free pool slot decides whether it is made at all. The switches come
 * from the environment, so the last two tests work as a pair: one prints its results in a child
 * process and the other compares that text for each setting.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sim/engine/mirror.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/vn1/rivals.hpp"
#include "support/child.hpp"
#include "support/sim_world.hpp"

namespace rivals_setup_test {

namespace {

using namespace ruv::sim;

constexpr uint8_t kSetupGround = 2;  // 64 units

World rival_setup_world(std::optional<uint64_t> pool = std::nullopt) {
  World w = ruv::test::make_test_world({.game = GameId::vn1, .pool_slots = pool, .ground = kSetupGround});
  ruv::test::install_test_sprite_sizes(w);
  ruv::test::install_test_model_table(w);
  std::vector<ruv::test::TestShape> shapes;
  // Row i is (i + 1) by (i + 2) cells, so no two rows share a size and the castle test can tell
  // from the extents which row was used.
  for (uint8_t i = 0; i < 9; ++i) shapes.push_back(ruv::test::solid_test_shape(static_cast<uint8_t>(i + 1), static_cast<uint8_t>(i + 2), 1));
  ruv::test::install_castle_shapes(w, shapes);
  // Each wizard number gets its own column: wizard 3 stands at cell 50, which is 50 * 256 + 128 =
  // 12928 in world units, the centre of the cell.
  for (uint8_t wn = 0; wn < 8; ++wn) w.start_markers[wn] = StartMarker{1, static_cast<int16_t>(20 + 10 * wn), 30};
  return w;
}

// Spells become flags indexed by number, so the order in which a caller lists them is lost. Any
// order seen in the tokens later comes from the set-up itself.
RivalConfigVn1 rival_config_with(std::initializer_list<uint8_t> spells, uint8_t castle_level = 0) {
  RivalConfigVn1 c;
  for (const uint8_t s : spells) c.spells[s] = 1;
  c.learnable.fill(1);
  c.temper = 10;
  c.accuracy = 20;
  c.skill = 30;
  c.castle_level = castle_level;
  return c;
}

std::array<RivalConfigVn1, 8> absent_rival_configs() {
  std::array<RivalConfigVn1, 8> c{};
  // A 2 in the first spell entry marks the wizard as absent. A test overwrites just the entries it
  // wants present.
  for (RivalConfigVn1& r : c) r.spells[0] = 2;
  return c;
}

std::vector<uint8_t> rival_wizards(const World& w) {
  std::vector<uint8_t> out;
  for (const RivalVn1& r : w.rivals) out.push_back(r.wizard_number);
  return out;
}

TEST(SimRivalSetup, CollectListedSpellsKeepsTheFirstListsOrder) {
  const std::vector<uint8_t> wanted = {23, 1, 0, 16, 99};
  // The second list only selects. 99 does not occur in book_order and drops out, and the rest
  // follow book_order, not the order they were asked for.
  EXPECT_EQ(collect_listed_spells(book_order, wanted), std::vector<uint8_t>({0, 16, 1, 23}));
  EXPECT_TRUE(collect_listed_spells(book_order, std::vector<uint8_t>{}).empty());
}

TEST(SimRivalSetup, SeatVaskelAtItsMarker) {
  World w = rival_setup_world();
  create_vn1_seat_vaskel(w, 0);
  const uint16_t v = w.vn1_seat_vaskels[0];
  ASSERT_NE(v, 0);
  const Entity& e = thing(w.g, v);
  // Made cleared (class 0) but for its owner: the record mirror of the next tick gives it its
  // vaskel form.
  EXPECT_EQ(std::vector<int>({e.class64, e.model65, e.x, e.y, e.z}), std::vector<int>({0, 0, 0, 0, 0}));
  EXPECT_EQ(e.id24, v);
  EXPECT_EQ(w.g.human_tag[0], v);
  EXPECT_EQ(w.g.vn1_pinned[0], v);
  EXPECT_EQ(w.seat_fallback[0], (SeatPoint{20 * 256 + 128, 30 * 256 + 128, kSetupGround * 32 + 256}));
  EXPECT_EQ(w.vn1_cast_pose[0].x, 20 * 256 + 128);
  // A copy of the whole pool, so the comparison after the second call catches a change to any
  // entity, not just to the vaskel.
  const std::vector<Entity> before = w.g.ent;
  create_vn1_seat_vaskel(w, 0);  // a second call changes nothing
  EXPECT_EQ(w.g.ent, before);
  EXPECT_EQ(w.vn1_seat_vaskels[0], v);
  // This call moves the stored start position into the entity. Until then the position is held in
  // seat_fallback and vn1_cast_pose while the entity itself stays at 0, 0, 0.
  sync_human_record(w, 0);
  EXPECT_EQ(std::vector<int>({e.class64, e.model65}), std::vector<int>({kClassWizard, 0}));
  EXPECT_EQ(std::vector<int>({e.x, e.y, e.z}), std::vector<int>({20 * 256 + 128, 30 * 256 + 128, kSetupGround * 32 + 256}));
  EXPECT_EQ(ruv::test::check_pool_invariants(w.g), "");
}

TEST(SimRivalSetup, SeatVaskelWithoutMarkerOrSlot) {
  World w = rival_setup_world();
  w.start_markers[0].present = 0;
  create_vn1_seat_vaskel(w, 0);
  EXPECT_NE(w.vn1_seat_vaskels[0], 0);
  // Without a marker the seat falls back to the map's origin, still 256 above the ground: 2 * 32 +
  // 256 = 320.
  EXPECT_EQ(w.seat_fallback[0], (SeatPoint{0, 0, kSetupGround * 32 + 256}));

  World full = rival_setup_world(4);
  // Takes slots until none is left, so the next creation has to fail. The seat's earlier fallback
  // point must survive that failure.
  while (alloc_thing_slot(full)) {
  }
  const SeatPoint before = full.seat_fallback[0];
  create_vn1_seat_vaskel(full, 0);
  EXPECT_EQ(full.vn1_seat_vaskels[0], 0);
  EXPECT_EQ(full.seat_fallback[0], before);
}

TEST(SimRivalSetup, RivalRecordAndTokensInBookOrder) {
  World w = rival_setup_world();
  // The spells are listed out of order on purpose: the tokens must come out as 0, 3, 16, 1, 23.
  spawn_vn1_rival(w, 3, rival_config_with({23, 0, 1, 3, 16}));
  ASSERT_EQ(w.rivals.size(), 1u);
  const RivalVn1& r = w.rivals[0];
  const Entity& wizard = thing(w.g, r.wizard);
  EXPECT_EQ(wizard.model65, 1);
  EXPECT_EQ(wizard.type86, 275);
  EXPECT_EQ(wizard.act_life, 10000);
  EXPECT_EQ(wizard.f140, 1000);
  EXPECT_EQ(std::vector<int>({wizard.x, wizard.y}), std::vector<int>({50 * 256 + 128, 30 * 256 + 128}));
  EXPECT_EQ(r.mana, 1000);
  EXPECT_EQ(r.mana_max, 1000);
  EXPECT_TRUE(std::all_of(r.hate.begin(), r.hate.end(), [](uint16_t h) { return h == 24607; }));
  EXPECT_EQ(r.recast[16], 12);
  EXPECT_EQ(r.mail_guard, 100);
  EXPECT_EQ(std::vector<int>({r.temper, r.accuracy, r.skill}), std::vector<int>({10, 20, 30}));
  EXPECT_EQ(w.g.rival_ents[3], r.wizard);
  // book_order: 0, 3, 16, 1, ..., 23
  std::vector<uint8_t> by_slot;
  // Zero entries are empty. The others hold entity indices, which lead to the token and through
  // model65 to its spell.
  for (int32_t t : r.token_list)
    if (t != 0) by_slot.push_back(thing(w.g, static_cast<uint16_t>(t)).model65);
  EXPECT_EQ(by_slot, std::vector<uint8_t>({0, 3, 16, 1, 23}));
  for (const uint8_t s : {0, 1, 3, 16, 23}) {
    EXPECT_EQ(r.known[s], 1);
    const Entity& t = thing(w.g, r.tokens[s]);
    EXPECT_EQ(t.f144, r.wizard);
    EXPECT_EQ(t.f70, static_cast<uint8_t>(s + 200));
    EXPECT_EQ(t.flags & 1u, 1u);
  }
  EXPECT_LT(r.tokens[16], r.tokens[1]);  // entity indices follow book_order
}

// A castle needs both the Create Castle spell and a level above 0. Level n uses index n - 1, so
// level 3 gives index 2, and level 9 is held at index 7. There the shown mana stays at 320000
// although the capacity is 30000000.
TEST(SimRivalSetup, StartingCastleByLevel) {
  struct Case {
    uint8_t castle_level;
    bool create_castle;
    bool castle;
    int16_t index;
    int32_t life, capacity, shown;
  };
  const Case cases[] = {
      {3, false, false, 0, 0, 0, 0},
      {3, true, true, 2, 40000, 20000, 20000},
      {1, true, true, 0, 40000, 5000, 5000},
      {9, true, true, 7, 80000, 30000000, 320000},
      {0, true, false, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    World w = rival_setup_world();
    spawn_vn1_rival(w, 2, c.create_castle ? rival_config_with({0, 16}, c.castle_level) : rival_config_with({0}, c.castle_level));
    const uint16_t castle = w.g.castle_reg[2];
    EXPECT_EQ(castle != 0, c.castle) << int{c.castle_level};
    if (!c.castle) continue;
    const Entity& e = thing(w.g, castle);
    EXPECT_EQ(e.f26, c.index);
    EXPECT_EQ(e.act_life, c.life);
    EXPECT_EQ(e.f136, c.capacity);
    EXPECT_EQ(e.f140, c.shown);
    EXPECT_EQ(e.id24, w.rivals[0].wizard);
    EXPECT_EQ(e.type86, 177);
    // For level 3 the index is 2, so f80 is 3 * 128 + 640 = 1024 and f82 is 4 * 128 + 640 = 1152.
    EXPECT_EQ(e.f80, (c.index + 1) * 128 + 640);  // shape row `index` is (index + 1) x (index + 2)
    EXPECT_EQ(e.f82, (c.index + 2) * 128 + 640);
  }
}

TEST(SimRivalSetup, RivalWithoutMarkerOrSlot) {
  World w = rival_setup_world();
  w.start_markers[4].present = 0;
  spawn_vn1_rival(w, 4, rival_config_with({0}));
  ASSERT_EQ(w.rivals.size(), 1u);
  const Entity& e = thing(w.g, w.rivals[0].wizard);
  EXPECT_EQ(std::vector<int>({e.x, e.y, e.z}), std::vector<int>({0, 0, kSetupGround * 32 + 256}));

  World full = rival_setup_world(4);
  while (alloc_thing_slot(full)) {
  }
  spawn_vn1_rival(full, 1, rival_config_with({0}));
  // When no wizard can be made, no record may be left behind either, since a record names its
  // wizard by slot.
  EXPECT_TRUE(full.rivals.empty());
  EXPECT_EQ(full.g.rival_ents[1], 0);
}

TEST(SimRivalSetup, SetupByWizardAndInOrder) {
  auto configs = absent_rival_configs();
  configs[2] = rival_config_with({0});
  configs[3] = rival_config_with({0});
  configs[5] = rival_config_with({0});
  const std::vector<uint8_t> spells = {1, 0};
  {
    World w = rival_setup_world();
    // With a count of 2, wizards 0 and 1 are passed over as absent, 2 and 3 are made, and 5 is no
    // longer reached.
    setup_vn1_rivals_by_wizard(w, spells, configs, 2);
    EXPECT_EQ(rival_wizards(w), std::vector<uint8_t>({2, 3}));  // absent configurations use no count
    EXPECT_NE(w.vn1_seat_vaskels[0], 0);
    EXPECT_NE(w.player[0].ring_tokens[0], 0);
    EXPECT_LT(w.player[0].ring_tokens[0], w.player[0].ring_tokens[1]);  // book_order: 0 before 1
  }
  {
    World w = rival_setup_world();
    setup_vn1_rivals_in_order(w, spells, configs, 4);  // one seat on wizard 0: no vaskel
    EXPECT_EQ(rival_wizards(w), std::vector<uint8_t>({2, 3}));
    EXPECT_EQ(w.vn1_seat_vaskels[0], 0);
    EXPECT_NE(w.player[0].ring_tokens[1], 0);
  }
  {
    World w = rival_setup_world();
    // The second seat takes wizard 3, so that number is skipped although its configuration is
    // present. With two seats, both get a vaskel.
    ASSERT_TRUE(add_seat(w, 3));
    setup_vn1_rivals_in_order(w, spells, configs, 300);
    EXPECT_EQ(rival_wizards(w), std::vector<uint8_t>({2, 5}));
    EXPECT_NE(w.vn1_seat_vaskels[0], 0);
    EXPECT_NE(w.vn1_seat_vaskels[1], 0);
  }
}

TEST(SimRivalSetup, TruceTowardTheNewcomer) {
  World w = rival_setup_world();
  spawn_vn1_rival(w, 1, rival_config_with({0}));
  spawn_vn1_rival(w, 2, rival_config_with({0}));
  EXPECT_EQ(w.rivals[0].hate[2], 24607);  // the wizard chain is empty before the first tick
  // The truce reaches the rivals through the wizard chain, so the two already present are entered
  // by hand. The newcomer itself starts at the ordinary 24607 toward its own number.
  w.g.wiz_chain.ids = {w.rivals[0].wizard, w.rivals[1].wizard};
  spawn_vn1_rival(w, 5, rival_config_with({0}));
  EXPECT_EQ(w.rivals[0].hate[5], 40927);
  EXPECT_EQ(w.rivals[1].hate[5], 40927);
  EXPECT_EQ(w.rivals[2].hate[5], 24607);
}

}  // namespace

namespace {

// The retail switches of the set-up, each in a child process: rival tokens in spell order, and a
// rival without a marker placed at wizard 0's marker or not made at all.
TEST(DISABLED_SimRivalSetupChild, Switches) {
  World w = rival_setup_world();
  spawn_vn1_rival(w, 3, rival_config_with({1, 16, 3}));
  std::string out;
  for (int32_t t : w.rivals.at(0).token_list)
    if (t != 0) out += std::to_string(thing(w.g, static_cast<uint16_t>(t)).model65) + " ";
  // Removing marker 4 first and markers 0 and 5 afterwards separates two cases: a rival with no
  // marker of its own, and one for which wizard 0's marker is missing as well.
  w.start_markers[4].present = 0;
  spawn_vn1_rival(w, 4, rival_config_with({0}));
  out += std::to_string(thing(w.g, w.rivals.at(1).wizard).x) + " ";
  w.start_markers[0].present = 0;
  w.start_markers[5].present = 0;
  spawn_vn1_rival(w, 5, rival_config_with({0}));
  out += std::to_string(w.rivals.size());
  ruv::test::child_report(out);
}

TEST(SimRivalSetup, RetailSwitches) {
  struct Case {
    const char* variable;
    const char* out;
  };
  // Each text holds the token spells, the x of the markerless rival and the number of rivals. 5248
  // is wizard 0's marker, 20 * 256 + 128. The first variable switches nothing and gives the
  // default result.
  const Case cases[] = {
      {"RUV_TEST_NOTHING_SET", "3 16 1 0 3\n"},
      {"RUV_NO_VN1_RIVAL_BOOK_ORDER", "1 3 16 0 3\n"},
      {"RUV_NO_VN1_MARKERLESS_ORIGIN_SEAT", "3 16 1 5248 2\n"},
  };
  for (const Case& c : cases) {
    const auto r = ruv::test::run_child_test("DISABLED_SimRivalSetupChild.Switches", {{c.variable, "1"}});
    EXPECT_EQ(r.out, c.out) << c.variable;
  }
}

}  // namespace

}  // namespace rivals_setup_test
