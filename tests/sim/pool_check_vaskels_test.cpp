// The tests' pool check (tests/support/sim_world.cpp) and the seats' vaskels: a slot neither live nor
// on the free stack is named, but for a seat's vaskel as its game's rule makes it, a cleared record
// until the record mirror gives it its form: the first game's create_vn1_seat_vaskel makes it so,
// linked in its seat's cell, and the second game's create_vn2_seat_vaskel too, unlinked. A seat's
// slot in any other form is lost, and named.
#include <gtest/gtest.h>

#include <string>

#include "sim/engine/mirror.hpp"
#include "sim/engine/pool.hpp"
#include "sim/vn1/rivals.hpp"
#include "sim/vn2/seat_vaskel.hpp"
#include "support/sim_world.hpp"

namespace pool_check_vaskels_test {

namespace {

using namespace ruv::sim;
using ruv::test::check_pool_invariants;

// A World of the game whose seat 0 has its vaskel from the game's rule, still cleared.
World world_with_seat_vaskel(GameId game) {
  World w = ruv::test::make_test_world({.game = game, .pool_slots = 64, .ground = 3});
  w.start_markers[w.g.human_seat[0]] = StartMarker{1, 20, 30};
  if (is_vn2(game)) {
    create_vn2_seat_vaskel(w, 0);
  } else {
    create_vn1_seat_vaskel(w, 0);
  }
  return w;
}

TEST(SimPoolChecker, NamesALostSeatVaskelSlotButWhatTheRulesMake) {
  struct Case {
    const char* what;
    void (*edit)(World&, uint16_t vaskel);
    bool named_in_first_game;
    bool named_in_second_game;
  };
  const Case cases[] = {
      {"as the rule made it", [](World&, uint16_t) {}, false, false},
      {"given its form by the record mirror", [](World& w, uint16_t) { sync_human_record(w, 0); }, false, false},
      {"freed, then taken off the free stack again",
       [](World& w, uint16_t v) {
         free_thing_slot(w, v);
         ASSERT_EQ(alloc_thing_slot(w), std::optional<uint16_t>(v));
       },
       true, true},
      {"formed, then cleared without a free",
       [](World& w, uint16_t v) {
         sync_human_record(w, 0);
         w.g.ent[v].class64 = 0;
         clear_live_slot(w.g, v);
       },
       true, true},
      // The second game's rule leaves its vaskel unlinked (it links the seat).
      {"unlinked from its seat's cell", [](World& w, uint16_t v) { unlink_thing(w, v); }, true, false},
  };
  for (const GameId game : {GameId::vn1, GameId::vn2}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(is_vn2(game) ? "second game: " : "first game: ") + c.what);
      World w = world_with_seat_vaskel(game);
      const uint16_t v = is_vn2(game) ? w.g.vn2_pinned[0] : w.g.vn1_pinned[0];
      ASSERT_NE(v, 0);
      ASSERT_EQ(v, is_vn2(game) ? w.vn2_seat_vaskels[0] : w.vn1_seat_vaskels[0]);
      ASSERT_EQ(w.g.ent[v].class64, 0) << "the rule leaves the vaskel cleared";
      c.edit(w, v);
      const std::string fault = check_pool_invariants(w.g);
      if (is_vn2(game) ? c.named_in_second_game : c.named_in_first_game) {
        EXPECT_EQ(fault, "slot " + std::to_string(v) + " is neither live nor on the free stack");
      } else {
        EXPECT_EQ(fault, "");
      }
    }
  }
}

}  // namespace

}  // namespace pool_check_vaskels_test
