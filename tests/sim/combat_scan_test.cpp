#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/vn1/combat.hpp"
#include "support/child.hpp"
#include "support/sim_world.hpp"

namespace combat_scan_test {

namespace {

using namespace ruv::sim;
using ruv::test::child_report;
using ruv::test::make_test_world;
using ruv::test::run_child_test;
using ruv::test::spawn_test_thing;

constexpr uint16_t kAt = 10 * 256 + 128;  // the shot's x and y: inside cell (10, 10)
constexpr uint32_t kSeatCell = (10u << 8) | 10u;

World scan_world(GameId game = GameId::vn1) {
  World w = make_test_world({.game = game});
  w.g.assets.rings = ruv::test::chebyshev_rings();
  return w;
}

void set_box(World& w, uint16_t slot, uint16_t half) {
  Entity& e = thing(w.g, slot);
  e.f80 = e.f82 = e.f84 = half;
  e.f78 = 0;
}

uint16_t make_shot(World& w, uint8_t hit_class = 0xFF, uint8_t hit_model = 0xFF) {
  const uint16_t s = *spawn_test_thing(w, kClassShot, 0, kAt, kAt, 1000);
  set_box(w, s, 100);
  thing(w.g, s).id24 = 999;
  thing(w.g, s).f66 = hit_class;
  thing(w.g, s).f67 = hit_model;
  return s;
}

// The seat held at its record: seat 0 without a vaskel, its point from its scratch row.
void hold_seat_at(World& w, uint16_t x, uint16_t y, int16_t z) {
  w.g.seat_view[0].x = x;
  w.g.seat_view[0].y = y;
  w.g.seat_view[0].z = static_cast<uint16_t>(z);
}

TEST(SimCombatScan, Filters) {
  struct Case {
    const char* name;
    uint8_t class64, model65;
    uint8_t hit_class, hit_model;
    bool same_owner = false;
    bool unhittable = false;
    bool capture = false;
    bool far = false;
    bool hit = true;
  };
  const std::vector<Case> cases = {
      {"any", kClassCreature, 6, 0xFF, 0xFF},
      {"class filter passes", kClassCreature, 6, kClassCreature, 0xFF},
      {"class filter refuses", kClassCreature, 6, kClassWizard, 0xFF, false, false, false, false, false},
      {"model filter refuses", kClassCreature, 6, 0xFF, 7, false, false, false, false, false},
      {"model filter passes", kClassCreature, 6, 0xFF, 6},
      {"same owner", kClassCreature, 6, 0xFF, 0xFF, true, false, false, false, false},
      {"bit 3 clear", kClassCreature, 6, 0xFF, 0xFF, false, true, false, false, false},
      {"class 14 without a capture", kClassVn2Cave, 0, 0xFF, 0xFF, false, false, false, false, false},
      {"class 14 with a capture", kClassVn2Cave, 0, 0xFF, 0xFF, false, false, true},
      {"boxes apart", kClassCreature, 6, 0xFF, 0xFF, false, false, false, true, false},
  };
  for (const Case& c : cases) {
    World w = scan_world();
    hold_seat_at(w, 40000, 40000, 0);
    const uint16_t shot = make_shot(w, c.hit_class, c.hit_model);
    const uint16_t e = *spawn_test_thing(w, c.class64, c.model65, c.far ? kAt + 300 : kAt + 60, kAt, 1000);
    set_box(w, e, 50);
    if (c.same_owner) thing(w.g, e).id24 = 999;
    if (c.unhittable) thing(w.g, e).flags &= ~kEntMail;
    TickContext context;
    context.strict_retail = c.capture ? 1 : 0;
    const ShotHit hit = scan_shot_hits(w, shot, context);
    const ShotHit want = c.hit ? ShotHit{ShotHit::Kind::Thing, e} : ShotHit{};
    EXPECT_EQ(hit, want) << c.name;
  }
}

// Second-game things of the shot's own owner: one letter each, T hit or N skipped, for a token,
// effects 42, 57, 78 and 41, and a creature.
std::string own_owner_hits() {
  std::string out;
  for (const auto& [class64, model65] : std::vector<std::pair<uint8_t, uint8_t>>{
           {kClassVn2Token, 3}, {kClassEffect, 42}, {kClassEffect, 57}, {kClassEffect, 78}, {kClassEffect, 41},
           {kClassCreature, 5}}) {
    World w = scan_world(GameId::vn2);
    hold_seat_at(w, 40000, 40000, 0);
    const uint16_t shot = make_shot(w);
    const uint16_t e = *spawn_test_thing(w, class64, model65, kAt + 60, kAt, 1000);
    set_box(w, e, 50);
    thing(w.g, e).id24 = 999;  // the shot's owner
    thing(w.g, e).flags |= kEntMail;
    out += scan_shot_hits(w, shot, {}).kind == ShotHit::Kind::Thing ? "T" : "N";
  }
  return out;
}

TEST(DISABLED_SimCombatScanChild, OwnOwner) { child_report(own_owner_hits()); }

TEST(SimCombatScan, SecondGameThingsCountByTheirOwnIndex) {
  EXPECT_EQ(own_owner_hits(), "TTTTNN");
  for (const auto& [variable, want] : std::vector<std::pair<std::string, std::string>>{
           {"RUV_NO_PROBE_ID_UNFUSE", "NNNNNN"}, {"RUV_NO_MINE_SWALLOW", "TTTNNN"}}) {
    const auto r = run_child_test("DISABLED_SimCombatScanChild.OwnOwner", {{variable, "1"}});
    EXPECT_EQ(r.exit_code, 0) << variable;
    EXPECT_EQ(r.out, want + "\n") << variable;
  }
}

TEST(SimCombatScan, VisitingOrder) {
  World w = scan_world();
  hold_seat_at(w, 40000, 40000, 0);
  const uint16_t shot = make_shot(w);
  // Ring 0 is the cell (11, 11) nearest the shot's corner; (10, 10) is in ring 1.
  const uint16_t far_ring = *spawn_test_thing(w, kClassCreature, 1, kAt, kAt, 1000);
  const uint16_t near_ring = *spawn_test_thing(w, kClassCreature, 1, kAt + 200, kAt + 200, 1000);
  set_box(w, far_ring, 300);
  set_box(w, near_ring, 300);
  EXPECT_EQ(scan_shot_hits(w, shot, {}), (ShotHit{ShotHit::Kind::Thing, near_ring}));
  // In one cell the head of its list (the latest linked) comes first.
  World one = scan_world();
  hold_seat_at(one, 40000, 40000, 0);
  const uint16_t s = make_shot(one);
  const uint16_t older = *spawn_test_thing(one, kClassCreature, 1, kAt, kAt, 1000);
  const uint16_t newer = *spawn_test_thing(one, kClassCreature, 1, kAt + 10, kAt, 1000);
  set_box(one, older, 50);
  set_box(one, newer, 50);
  EXPECT_EQ(scan_shot_hits(one, s, {}), (ShotHit{ShotHit::Kind::Thing, newer}));
}

TEST(SimCombatScan, CellsAround) {
  World w = scan_world();
  // Rings 0 and 1 around (11, 11) without ring 1's final offset.
  const std::vector<uint32_t> first = cells_around(w, kAt, kAt, 1, false);
  ASSERT_EQ(first.size(), 1u + 7u);
  EXPECT_EQ(first[0], (11u << 8) | 11u);
  EXPECT_EQ(first[1], kSeatCell);
  EXPECT_EQ(cells_around(w, 0, 0, 1, false)[1], (255u << 8) | 255u) << "wraps";
  EXPECT_EQ(cells_around(w, kAt, kAt, 40, false).size(), size_t{63 * 63 - 1}) << "at most ring 31";

  World vn2 = scan_world(GameId::vn2);
  const std::vector<uint32_t> square = cells_around(vn2, kAt, kAt, 0, false);
  ASSERT_EQ(square.size(), 9u) << "radius at least 1";
  EXPECT_EQ(square.front(), (9u << 8) | 9u) << "no rounding to the corner";
  EXPECT_EQ(square.back(), (11u << 8) | 11u);
  EXPECT_EQ(cells_around(vn2, kAt, kAt, 1, true), first) << "a bound capture walks the rings";
  EXPECT_EQ(collect_cell_indices({{-1, 2}, {0, 0}}, 0, 255), (std::vector<uint32_t>{(1u << 8) | 255u, 255u << 8}));
}

// Seat scenarios, each one letter: T the entity, S the seat, N nothing.
//   1 entity and seat overlap in the seat's cell, the tile record names the entity
//   2 as 1, the tile record names the chain's end
//   3 the seat alone, its tile record in its cell
//   4 as 3 with a shot that may hit only model 5
//   5 as 3 with the seat's own shot
//   6 as 2 with the tile record in another cell
//   7 as 3 with the tile record in another cell
std::string seat_scenarios() {
  std::string out;
  for (int scenario = 1; scenario <= 7; ++scenario) {
    World w = scan_world();
    hold_seat_at(w, kAt, kAt, 900);
    const uint16_t shot = make_shot(w, 0xFF, scenario == 4 ? 5 : 0xFF);
    w.g.human_tag[0] = scenario == 5 ? 999 : 500;
    uint16_t entity = 0;
    if (scenario == 1 || scenario == 2 || scenario == 6) {
      entity = *spawn_test_thing(w, kClassCreature, 1, kAt, kAt, 1000);
      set_box(w, entity, 50);
    }
    const bool elsewhere = scenario == 6 || scenario == 7;
    w.g.player_chain[0] = {elsewhere ? kSeatCell + 1 : kSeatCell, scenario == 1 ? entity : uint16_t{0}};
    const ShotHit hit = scan_shot_hits(w, shot, {});
    out += hit.kind == ShotHit::Kind::Thing ? (hit.index == entity ? "T" : "?") : hit.kind == ShotHit::Kind::Seat ? "S" : "N";
  }
  return out;
}

TEST(DISABLED_SimCombatScanChild, Seats) { child_report(seat_scenarios()); }

TEST(SimCombatScan, HeldSeatModes) {
  EXPECT_EQ(seat_scenarios(), "STSNNTS") << "chain mode";
  struct Mode {
    const char* name;
    std::vector<std::pair<std::string, std::string>> env;
    const char* want;
  };
  const std::vector<Mode> modes = {
      {"tail mode", {{"RUV_NO_PLAYER_CHAIN_SEAT", "1"}}, "TTSNNTS"},
      {"tested before the chain", {{"RUV_NO_PLAYER_CHAIN_SEAT", "1"}, {"RUV_NO_PLAYER_CELL_TAIL", "1"}}, "SSSNNSS"},
      {"chain mode without the tail", {{"RUV_NO_PLAYER_CELL_TAIL", "1"}}, "STSNNSS"},
      {"closed window: after every cell", {{"RUV_NO_PROBE_WINDOW_PLAYER", "1"}}, "TTSNNTS"},
  };
  for (const Mode& m : modes) {
    const auto r = run_child_test("DISABLED_SimCombatScanChild.Seats", m.env);
    EXPECT_EQ(r.exit_code, 0) << m.name;
    EXPECT_EQ(r.out, std::string(m.want) + "\n") << m.name;
  }
}

TEST(SimCombatScan, HeldSeatIsTheFirstOffItsRecord) {
  World w = make_test_world();
  w.g.assets.rings = ruv::test::chebyshev_rings();
  ASSERT_TRUE(add_seat(w, 3));
  // Seat 0 stands on its tile record (its linked vaskel in the recorded cell); seat 1 is held.
  const uint16_t v = *ruv::test::add_test_vaskel(w, 0, 40000, 40000, 0);
  w.g.player_chain[0] = {map_cell_of(40000, 40000), 0};
  ASSERT_TRUE(seat_on_tile_record(w, 0));
  w.g.human_tag[1] = 600;
  w.g.vn1_pinned[1] = 0;
  const uint16_t shot = make_shot(w);
  // The context seat is seat 1: its point comes from its scratch row.
  w.g.seat_view[1].x = kAt;
  w.g.seat_view[1].y = kAt;
  w.g.seat_view[1].z = 900;
  w.g.player_chain[1] = {kSeatCell, 0};
  TickContext context;
  context.seat = 1;
  EXPECT_EQ(scan_shot_hits(w, shot, context), (ShotHit{ShotHit::Kind::Seat, 1}));
  EXPECT_NE(v, 0);
}

}  // namespace

}  // namespace combat_scan_test
