#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/engine/pool.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/engine/tick_context.hpp"
#include "sim/vn2/houses.hpp"
#include "sim/vn2/mobs.hpp"
#include "support/child.hpp"
#include "support/sim_world.hpp"

namespace vn2_houses_test {

namespace {

using namespace ruv::sim;
using ruv::test::bucket_test_vn2_mob;
using ruv::test::child_report;
using ruv::test::install_vn2_test_houses;
using ruv::test::kVn2TestBarn;
using ruv::test::kVn2TestDwelling;
using ruv::test::make_vn2_test_world;
using ruv::test::place_test_vn2_mob;
using ruv::test::place_test_vn2_seat;
using ruv::test::run_child_test;

World house_world() {
  World w = make_vn2_test_world();
  install_vn2_test_houses(w);
  return w;
}

uint16_t make_house(World& w, uint8_t k, uint16_t x = 40 * 256, uint16_t y = 40 * 256) {
  const auto h = spawn_vn2_effect_kind45(w, x, y, k);
  EXPECT_TRUE(h.has_value());
  w.g.ent[*h].f70 = 52;
  return *h;
}

// The random word that the next entity random step turns into `value` (9377 is odd, so the step
// is a bijection modulo 2^32).
uint32_t rand_before(uint32_t value) {
  uint32_t inverse = 9377;
  for (int i = 0; i < 5; ++i) inverse *= 2u - 9377u * inverse;
  return (value - 9439u) * inverse;
}

size_t creatures_of(const World& w, uint8_t model) {
  size_t n = 0;
  for (const Entity& e : w.g.ent)
    if (e.class64 == kClassCreature && e.model65 == model) ++n;
  return n;
}

TEST(SimVn2Houses, ConstructorTakesItsFootprintAndParameters) {
  World w = house_world();
  const uint16_t a = *spawn_vn2_effect_kind45(w, 40 * 256 + 77, 40 * 256 + 99, kVn2TestDwelling);
  const Entity& d = w.g.ent[a];
  EXPECT_EQ(d.x, 40 * 256) << "(38 + 38) is even: no parity step";
  EXPECT_EQ(d.y, 40 * 256);
  EXPECT_EQ(d.f70, 51);
  EXPECT_EQ(d.f128, 4);
  EXPECT_EQ(d.f80, (4 * 256 + 1280) / 2);
  EXPECT_EQ(d.f82, (4 * 256 + 1280) / 2);
  EXPECT_EQ(d.f84, 256);
  EXPECT_EQ(d.f140, 1000);
  EXPECT_EQ(d.f56, 33 | 2);
  EXPECT_EQ(d.f26, 2);
  EXPECT_EQ(d.type86, 177);
  EXPECT_EQ(d.z, ruv::test::kVn2TestGround * 32) << "the footprint's mean height";

  const uint16_t b = *spawn_vn2_effect_kind45(w, 41 * 256, 40 * 256, kVn2TestBarn);
  const Entity& n = w.g.ent[b];
  EXPECT_EQ(n.x, 42 * 256) << "(38 + 37) is odd: one cell east";
  EXPECT_EQ(n.f140, 0);
  EXPECT_EQ(n.f56, 33);
  EXPECT_EQ(n.f46, 3);
  EXPECT_EQ(n.f44, 256);

  const uint16_t c = *spawn_vn2_effect_kind45(w, 50 * 256, 50 * 256, 9);
  const Entity& o = w.g.ent[c];
  EXPECT_EQ(o.f128, 0);
  EXPECT_EQ(o.f80, 640);
  EXPECT_EQ(o.f82, 640);
  EXPECT_EQ(o.f84, 256);
  EXPECT_EQ(o.f140, 0);
  EXPECT_EQ(o.f56, 33 | 2) << "a row beyond the table holds (no) mana";
  EXPECT_EQ(ruv::test::check_pool_invariants(w.g), "");
}

TEST(SimVn2Houses, DwellerDrawsByTheHousesRandomWord) {
  struct Case {
    uint32_t value;
    uint8_t model;
    uint8_t state;
  };
  const Case cases[] = {{12, 4, 33}, {13, 4, 33}, {26, 14, 113}, {20, 13, 105}, {21, 12, 97}, {35, 12, 97}};
  for (const Case& c : cases) {
    World w = house_world();
    const uint16_t h = make_house(w, kVn2TestDwelling);
    w.g.ent[h].rand = rand_before(c.value);
    const auto made = spawn_random_townsfolk(w, h, 30000, 30000, 640);
    ASSERT_TRUE(made.has_value()) << c.value;
    EXPECT_EQ(w.g.ent[*made].model65, c.model) << c.value;
    EXPECT_EQ(w.g.ent[*made].f70, c.state) << c.value;
  }
}

// A hit releases one archer per hit down to a population of 2, only from a dwelling, and marks the
// attacker wanted; a fatal hit fells the house.
TEST(SimVn2Houses, HitsReleaseArchersDownToTwo) {
  struct Case {
    uint8_t row;
    int16_t population;
    int32_t damage;
    int16_t after;
    size_t archers;
    bool wanted;
    uint8_t state;
  };
  const Case cases[] = {{kVn2TestDwelling, 2, 5, 2, 0, false, 52},
                        {kVn2TestDwelling, 3, 5, 2, 1, true, 52},
                        {kVn2TestDwelling, 7, 5, 6, 1, true, 52},
                        {kVn2TestBarn, 3, 5, 2, 0, true, 52},
                        {kVn2TestDwelling, 3, 31, 3, 0, false, 53}};
  for (const Case& c : cases) {
    World w = house_world();
    place_test_vn2_seat(w, 0, 0x7F00, 1000, 1000, 0);
    w.g.player_aggro.assign(1, 0);
    const uint16_t h = make_house(w, c.row);
    Entity& e = w.g.ent[h];
    e.f26 = c.population;
    e.mail0 = MailSlot{c.damage, 0x7F00, 0};
    tick_house_claims(w, h, TickContext{});
    EXPECT_EQ(w.g.ent[h].f26, c.after) << c.population;
    EXPECT_EQ(w.g.ent[h].f70, c.state);
    EXPECT_EQ(creatures_of(w, 4), c.archers) << c.population;
    EXPECT_EQ(w.g.player_aggro[0], c.wanted ? 200 : 0) << c.population;
    for (const Entity& a : w.g.ent)
      if (a.class64 == kClassCreature) {
        EXPECT_EQ(a.f70, 33);
        EXPECT_EQ(a.mail0.src, 0x7F00);
        EXPECT_EQ(a.mail0.amt, 1);
        EXPECT_EQ(a.x, static_cast<uint16_t>(w.g.ent[h].x + w.g.ent[h].f80));
      }
    if (c.state == 53) {
      EXPECT_EQ(w.g.ent[h].f38, 0x7F00);
    }
  }
}

TEST(SimVn2Houses, ClaimsChangeOwnerAndColour) {
  struct Case {
    const char* what;
    bool claimed_before;  // flag bit 29
    uint16_t owner;
    uint16_t claimant;
    int32_t amount;
    bool changes;
  };
  const uint16_t seat_id = 0x7F00;
  const Case cases[] = {
      {"zero amount, never claimed", false, 0, seat_id, 0, true},
      {"zero amount, claimed before", true, 99, seat_id, 0, false},
      {"amount, claimed before", true, 99, seat_id, 5, true},
      {"the current claimant", false, seat_id, seat_id, 5, false},
  };
  for (const Case& c : cases) {
    World w = house_world();
    place_test_vn2_seat(w, 0, seat_id, 1000, 1000, 0);
    w.g.human_seat.assign(1, 2);  // wizard 2
    const uint16_t h = make_house(w, kVn2TestDwelling);
    Entity& e = w.g.ent[h];
    if (c.claimed_before) e.flags |= 1u << 29;
    e.f144 = c.owner;
    e.mail1 = MailSlot{c.amount, c.claimant, 0};
    const size_t sounds = w.g.sounds.size();
    tick_house_claims(w, h, TickContext{});
    const Entity& a = w.g.ent[h];
    EXPECT_EQ(a.mail1.src, 0) << c.what;
    EXPECT_EQ(a.f144, c.changes ? c.claimant : c.owner) << c.what;
    EXPECT_EQ(a.type86, c.changes ? 177 + 2 : 177) << c.what << ": the raw wizard number by default";
    EXPECT_EQ(w.g.sounds.size(), sounds + (c.changes ? 1 : 0)) << c.what;
    EXPECT_EQ((a.flags & (1u << 29)) != 0, c.claimed_before || (c.changes && c.amount != 0)) << c.what;
  }
  // Rules byte 15 (the house-flag colour patch) maps wizard numbers through the claim permutation;
  // rivals count by their index. Byte 24, the leviathan's lunge, leaves the colours alone.
  World w = house_world();
  TickContext mapped;
  mapped.rule_options[15] = 1;
  TickContext lunge;
  lunge.rule_options[24] = 1;
  const uint8_t want[] = {0, 1, 4, 3, 2, 5, 7, 6};
  for (uint8_t n = 0; n < 8; ++n) {
    w.g.rival_ents[n] = static_cast<uint16_t>(300 + n);
    EXPECT_EQ(house_claim_colour(w, static_cast<uint16_t>(300 + n), mapped), want[n]) << int(n);
    EXPECT_EQ(house_claim_colour(w, static_cast<uint16_t>(300 + n), TickContext{}), n) << int(n);
    EXPECT_EQ(house_claim_colour(w, static_cast<uint16_t>(300 + n), lunge), n) << int(n);
  }
  EXPECT_EQ(house_claim_colour(w, 999, mapped), 0);
}

// Settles a creature's height with one motionless step, then puts it `gap` units east of the house
// at the same height.
void stand_east_of(World& w, uint16_t mob, uint16_t house, int gap) {
  Entity& e = w.g.ent[mob];
  e.f126 = 0;
  e.f63 = 1;
  advance_vn2_mob(w, mob);
  Entity& m = w.g.ent[mob];
  m.f63 = 0;
  move_thing(w, mob, static_cast<uint16_t>(w.g.ent[house].x + gap), w.g.ent[house].y, m.z);
  w.g.ent[house].z = w.g.ent[mob].z;
}

TEST(SimVn2Houses, TownsfolkGoInWithinReachWhileThereIsRoom) {
  struct Case {
    int gap;
    int16_t population;
    uint8_t state;
    int16_t after;
    bool keeps_target;
  };
  const Case cases[] = {{2048, 2, 108, 3, true}, {2049, 2, 105, 2, true}, {2048, 4, 105, 4, false}};
  for (const Case& c : cases) {
    World w = house_world();
    const uint16_t h = make_house(w, kVn2TestDwelling);
    w.g.ent[h].f26 = c.population;
    const uint16_t t = *spawn_vn2_mob_m13(w, 30000, 30000, 0);
    stand_east_of(w, t, h, c.gap);
    w.g.ent[t].f70 = 105;
    w.g.ent[t].f146 = h;
    tick_vn2_townsfolk(w, t, TickContext{});
    const Entity& e = w.g.ent[t];
    EXPECT_EQ(e.f70, c.state) << c.gap << " " << c.population;
    EXPECT_EQ(w.g.ent[h].f26, c.after) << c.gap;
    EXPECT_EQ(e.f146, c.keeps_target ? h : 0) << c.gap << " " << c.population;
    if (c.state == 108) {
      EXPECT_EQ(e.f26, 1);
      tick_vn2_townsfolk(w, t, TickContext{});
      EXPECT_NE(w.g.ent[t].flags & kEntHidden, 0u) << "gone inside";
    }
  }
}

TEST(SimVn2Houses, ArchersEnterTheirHouseWithin4096) {
  struct Case {
    const char* what;
    int gap;
    bool hit;
    bool house_target;
    uint8_t state;
  };
  const Case cases[] = {{"at 4096", 4096, false, true, 36},
                        {"at 4097", 4097, false, true, 33},
                        {"hit on arrival", 4096, true, true, 34},
                        {"not a house", 100, false, false, 33}};
  for (const Case& c : cases) {
    World w = house_world();
    const uint16_t h = make_house(w, kVn2TestDwelling);
    const uint16_t other = *spawn_vn2_mob_m13(w, 20000, 20000, 0);
    const uint16_t a = *spawn_vn2_mob_m4(w, 30000, 30000, 0);
    stand_east_of(w, a, h, c.gap);
    Entity& e = w.g.ent[a];
    e.f70 = 33;
    e.f146 = c.house_target ? h : other;
    if (c.hit) e.mail0 = MailSlot{1, other, 0};
    tick_vn2_m4(w, a, TickContext{});
    const Entity& after = w.g.ent[a];
    EXPECT_EQ(after.f70, c.state) << c.what;
    EXPECT_EQ(w.g.ent[h].f26, c.state == 36 ? 3 : 2) << c.what;
    if (!c.house_target) {
      EXPECT_EQ(after.f146, 0) << c.what;
    }
    if (c.hit) {
      EXPECT_EQ(after.f146, other) << c.what;
    }
    if (c.state == 36) {
      tick_vn2_m4(w, a, TickContext{});
      EXPECT_NE(w.g.ent[a].flags & kEntHidden, 0u) << "gone home without a kill";
    }
  }
}

// A townsperson that is hit flees from its attacker at its fast speed and reports the attacker by
// the wanted rule: a seat always, a wizard entity unless only seats are reported, anything else
// never; one that is killed reports its killer as it dies, unless its f26 is nonzero (2 from its
// constructor, 1 once inside a house): then it only vanishes. One row per case: the state after
// the tick (after two ticks for a kill; "gone" when removed), the target, the seat's wanted timer
// and the wizard's mark.
TEST(DISABLED_SimVn2HousesChild, TownsfolkReportRows) {
  struct Case {
    const char* name;
    int attacker;  // 0 the seat, 1 the wizard, 2 a model 9 creature
    int32_t damage;
    int16_t f26;
  };
  const Case cases[] = {{"seat-hit", 0, 1, 2},      {"wizard-hit", 1, 1, 2},     {"creature-hit", 2, 1, 2},
                        {"seat-kill", 0, 5000, 0},  {"wizard-kill", 1, 5000, 0}, {"fresh-kill", 0, 5000, 2}};
  constexpr uint16_t kSeat = 900;
  std::string out;
  for (const Case& c : cases) {
    World w = make_vn2_test_world();
    place_test_vn2_seat(w, 0, kSeat, 1000, 1000, 0);
    w.g.player_aggro.assign(w.g.human_tag.size(), 0);
    const uint16_t wizard = *ruv::test::spawn_test_thing(w, kClassWizard, 1, 2000, 2000, 0);
    const uint16_t beast = *place_test_vn2_mob(w, 9, 80, 3000, 3000, 0);
    const uint16_t t = *spawn_vn2_mob_m13(w, 30000, 30000, 0);
    const uint16_t attacker = c.attacker == 0 ? kSeat : c.attacker == 1 ? wizard : beast;
    Entity& e = w.g.ent[t];
    e.f70 = 105;
    e.f26 = c.f26;
    e.mail0 = MailSlot{c.damage, attacker, 0};
    tick_vn2_townsfolk(w, t, TickContext{});
    if (c.damage > 1) tick_vn2_townsfolk(w, t, TickContext{});
    const Entity& after = w.g.ent[t];
    const auto mark = w.g.vn2_wanted.find(wizard);
    const bool gone = (after.flags & kEntHidden) != 0;
    out += std::string(c.name) + "=" + (gone ? "gone" : std::to_string(after.f70)) + "," +
           (after.f146 == attacker ? "attacker" : std::to_string(after.f146)) + "," +
           (after.f70 == 110 && after.f126 == after.f128 ? "fast," : "") + std::to_string(w.g.player_aggro[0]) + "," +
           (mark != w.g.vn2_wanted.end() ? std::to_string(mark->second) : "-") + " ";
  }
  child_report(out);
}

TEST(SimVn2Houses, TownsfolkFleeAndReportTheirAttacker) {
  EXPECT_EQ(run_child_test("DISABLED_SimVn2HousesChild.TownsfolkReportRows", {}).out,
            "seat-hit=110,attacker,fast,200,- wizard-hit=110,attacker,fast,0,200 creature-hit=110,attacker,fast,0,- "
            "seat-kill=109,0,200,- wizard-kill=109,0,0,200 fresh-kill=gone,0,0,- \n");
  EXPECT_EQ(run_child_test("DISABLED_SimVn2HousesChild.TownsfolkReportRows", {{"RUV_NO_WANTED_ANY_WIZARD", "1"}}).out,
            "seat-hit=110,attacker,fast,200,- wizard-hit=110,attacker,fast,0,- creature-hit=110,attacker,fast,0,- "
            "seat-kill=109,0,200,- wizard-kill=109,0,0,- fresh-kill=gone,0,0,- \n");
}

// The prey of a wandering archer on its scan tick (f63 0; row 75: scan radius 5120, cone 512),
// standing still at heading 0: a seat straight ahead is prey only while it is wanted; else the
// nearest model 9 creature within the radius, from model 9's bucket by default. One row per case:
// the seat's wanted timer, the model 9 creature's distance east (0: none) and whether it is in the
// bucket, and the distance east of a model 3 creature (0: none).
TEST(DISABLED_SimVn2HousesChild, ArcherPreyRows) {
  struct Case {
    const char* name;
    uint16_t wanted;
    int m9_gap;
    bool listed;
    int m3_gap;
  };
  const Case cases[] = {
      {"wanted-seat", 1, 2000, true, 0}, {"unwanted-seat", 0, 2000, true, 0}, {"edge", 0, 5120, true, 0},
      {"beyond", 0, 5121, true, 0},      {"unlisted", 0, 2000, false, 0},     {"model3", 0, 0, false, 2000},
  };
  constexpr uint16_t kSeat = 900, kAt = 60 * 256 + 128;
  std::string out;
  for (const Case& c : cases) {
    World w = make_vn2_test_world();
    place_test_vn2_seat(w, 0, kSeat, kAt, static_cast<uint16_t>(kAt - 3000), 0);
    w.g.player_aggro.assign(w.g.human_tag.size(), 0);
    w.g.player_aggro[0] = c.wanted;
    const uint16_t a = *spawn_vn2_mob_m4(w, kAt, kAt, 0);
    Entity& e = w.g.ent[a];
    e.f70 = 33;
    e.f146 = 0;
    e.f63 = 0;
    e.f30 = e.f34 = 0;
    e.f126 = 0;
    std::optional<uint16_t> m9, m3;
    if (c.m9_gap != 0) {
      m9 = place_test_vn2_mob(w, 9, 80, static_cast<uint16_t>(kAt + c.m9_gap), kAt, 0);
      w.g.ent[*m9].f70 = 73;
      if (c.listed) bucket_test_vn2_mob(w, *m9);
    }
    if (c.m3_gap != 0) {
      m3 = place_test_vn2_mob(w, 3, 74, static_cast<uint16_t>(kAt + c.m3_gap), kAt, 0);
      w.g.ent[*m3].f70 = 25;
    }
    tick_vn2_m4(w, a, TickContext{});
    const Entity& after = w.g.ent[a];
    std::string prey = "none";
    if (after.f70 == 34) {
      prey = after.f146 == kSeat ? "seat" : m9 && after.f146 == *m9 ? "m9" : m3 && after.f146 == *m3 ? "m3"
                                                                                                  : std::to_string(after.f146);
    }
    out += std::string(c.name) + "=" + prey + " ";
  }
  child_report(out);
}

TEST(SimVn2Houses, ArcherPreyIsAWantedWizardOrAModel9) {
  EXPECT_EQ(run_child_test("DISABLED_SimVn2HousesChild.ArcherPreyRows", {}).out,
            "wanted-seat=seat unwanted-seat=m9 edge=m9 beyond=none unlisted=none model3=none \n");
  // With the switch the pool is scanned, and model 3 is the prey when no model 9 lives at all.
  EXPECT_EQ(run_child_test("DISABLED_SimVn2HousesChild.ArcherPreyRows", {{"RUV_NO_VN2_ARCHER_SCANB_M9_ONLY", "1"}}).out,
            "wanted-seat=seat unwanted-seat=m9 edge=m9 beyond=none unlisted=m9 model3=m3 \n");
}

// In the test world: townsfolk look for the nearest dwelling, walk there and fill it; a hit on the
// full house sends archers out; a claim recolours it; archers sent home walk back into it.
TEST(SimVn2Houses, HousesFillReleaseAndTakeArchersHome) {
  World w = house_world();
  place_test_vn2_seat(w, 0, 0x7F00, 1000, 1000, 0);
  w.g.player_aggro.assign(1, 0);
  w.g.human_seat.assign(1, 3);
  const uint16_t barn = make_house(w, kVn2TestBarn, 60 * 256, 60 * 256);
  const uint16_t h = make_house(w, kVn2TestDwelling, 70 * 256, 60 * 256);
  std::vector<uint16_t> folk;
  for (int i = 0; i < 3; ++i) folk.push_back(*spawn_vn2_mob_m13(w, static_cast<uint16_t>((50 + 4 * i) * 256), 50 * 256, 0));
  for (int t = 0; t < 600; ++t)
    for (const uint16_t f : folk) {
      if ((w.g.ent[f].flags & kEntHidden) != 0) continue;
      w.g.ent[f].f63 = static_cast<uint8_t>(w.g.ent[f].f63 + 1);
      tick_vn2_townsfolk(w, f, TickContext{});
    }
  EXPECT_EQ(w.g.ent[h].f26, 4) << "the dwelling filled to its capacity of 4";
  EXPECT_EQ(w.g.ent[barn].f26, 2) << "no townsperson goes to a house that is no dwelling";

  Entity& full = w.g.ent[h];
  full.mail0 = MailSlot{1, 0x7F00, 0};
  full.mail1 = MailSlot{100, 0x7F00, 0};
  tick_house_claims(w, h, TickContext{});
  EXPECT_EQ(w.g.ent[h].f26, 3);
  EXPECT_EQ(w.g.ent[h].f144, 0x7F00);
  EXPECT_EQ(w.g.ent[h].type86, 177 + 3) << "the colour of wizard 3";
  EXPECT_EQ(w.g.player_aggro[0], 200);
  std::optional<uint16_t> archer;
  for (size_t i = 1; i < w.g.ent.size(); ++i)
    if (w.g.ent[i].class64 == kClassCreature && w.g.ent[i].model65 == 4) archer = static_cast<uint16_t>(i);
  ASSERT_TRUE(archer.has_value());
  Entity& a = w.g.ent[*archer];
  a.mail0 = MailSlot{};
  move_thing(w, *archer, 90 * 256, 60 * 256, a.z);
  a.f146 = h;
  bool home = false;
  for (int t = 0; t < 600 && !home; ++t) {
    w.g.ent[*archer].f63 = static_cast<uint8_t>(w.g.ent[*archer].f63 + 1);
    tick_vn2_m4(w, *archer, TickContext{});
    home = (w.g.ent[*archer].flags & kEntHidden) != 0;
  }
  EXPECT_TRUE(home);
  EXPECT_EQ(w.g.ent[h].f26, 4);
  EXPECT_EQ(ruv::test::check_pool_invariants(w.g), "");
}

// ---- Houses in the world tick ----

// A house world whose seat flies far away, with row 1 (6 x 6, capacity 9) made a dwelling.
struct TickHouses {
  World w = house_world();
  SeatPose pose;
  TickHouses() {
    w.g.assets.bldgprm[kVn2TestBarn].flags |= 0x01;
    place_test_vn2_seat(w, 0, 0x7F00, 200 * 256, 200 * 256, 0);
    pose.x = pose.y = 200 * 256;
  }
  void tick() { ruv::test::tick_test_world(w, pose); }
  size_t folk() const {
    return creatures_of(w, 4) + creatures_of(w, 12) + creatures_of(w, 13) + creatures_of(w, 14);
  }
};

// A full dwelling of more than five draws once every 32 ticks and lets a townsperson out beside it
// when the draw modulo its capacity p lies above p - p / 16 - 2; the tick it does, the residue latch
// is reset with its saved armed word 0 (1 on every other tick), its saved value 29.
TEST(SimVn2Houses, AFullDwellingLetsATownspersonOutByItsDraw) {
  for (const uint32_t draw : {8u, 7u}) {  // p = 9: above 7 or not
    SCOPED_TRACE(draw);
    TickHouses f;
    const uint16_t h = make_house(f.w, kVn2TestBarn, 60 * 256, 60 * 256);
    Entity& house = f.w.g.ent[h];
    ASSERT_EQ(house.f128, 9);
    house.f26 = 9;
    int emigration_tick = -1;
    for (int tick = 0; tick < 40 && emigration_tick < 0; ++tick) {
      const bool drawing = f.w.g.ent[h].f63 % 32 == 0;  // the counter moves on after the house's step
      if (drawing) f.w.g.ent[h].rand = rand_before(draw);
      const size_t before = f.folk();
      f.tick();
      const M27V34Slot& latch = f.w.g.m27_v34_slot;
      EXPECT_EQ(latch.saved_value, 29u);
      if (f.folk() > before) {
        emigration_tick = tick;
        EXPECT_TRUE(drawing);
        EXPECT_EQ(latch.saved_armed, 0u);
      } else {
        EXPECT_EQ(latch.saved_armed, 1u) << tick;
      }
    }
    EXPECT_EQ(emigration_tick >= 0, draw == 8u);
    EXPECT_EQ(f.w.g.ent[h].f26, 9) << "the population stays";
  }
}

// A house whose life has run out falls in the tick: state 53 on the ground, the latch reset with
// its saved armed word 1.
TEST(SimVn2Houses, AHouseOutOfLifeFallsAndResetsTheLatch) {
  TickHouses f;
  const uint16_t h = make_house(f.w, kVn2TestDwelling, 60 * 256, 60 * 256);
  f.w.g.ent[h].mail0 = MailSlot{40, 0x7F00, 0};  // more than its life of 30
  f.tick();
  const Entity& e = f.w.g.ent[h];
  EXPECT_EQ(e.f70, 53);
  EXPECT_EQ(e.f38, 0x7F00);
  EXPECT_EQ(e.z, terrain_height_at(f.w.g.t.height, e.x, e.y));
  EXPECT_EQ(f.w.g.m27_v34_slot.saved_armed, 1u);
  EXPECT_EQ(f.w.g.m27_v34_slot.saved_value, 29u);
  EXPECT_EQ(f.w.g.m27_v34_slot.pending, 0);
}

// An archer standing guard preys on the first wizard its scan meets only while that wizard is
// wanted: a rival wizard that a townsperson reported for hitting it is; one nobody reported is not,
// nor is a castle met first, whatever its owner did.
TEST(SimVn2Houses, ArchersPreyOnAWizardATownspersonReported) {
  struct Case {
    const char* name;
    bool reported, castle_first;
    bool preys;
  };
  for (const Case& c : {Case{"reported", true, false, true}, Case{"not reported", false, false, false},
                        Case{"a castle met first", true, true, false}}) {
    SCOPED_TRACE(c.name);
    TickHouses f;
    const size_t ri = ruv::test::spawn_test_vn2_rival(f.w, 1, 60, 54);  // 1536 north of the archer
    const uint16_t wizard = f.w.vn2_rivals[ri].wizard;
    std::optional<uint16_t> castle;
    if (c.castle_first) {
      castle = ruv::test::spawn_test_thing(f.w, kClassWizard, 2, 60 * 256 + 128, 58 * 256, 0);
      f.w.g.ent[*castle].id24 = wizard;
    }
    const uint16_t folk = *spawn_vn2_mob_m13(f.w, 64 * 256, 60 * 256, 0);
    if (c.reported) f.w.g.ent[folk].mail0 = MailSlot{1, wizard, 0};
    const uint16_t archer = *spawn_vn2_mob_m4(f.w, 60 * 256 + 128, 60 * 256 + 128, ruv::test::kVn2TestGround * 32);
    Entity& a = f.w.g.ent[archer];
    a.f70 = 33;
    a.f30 = a.f34 = 0;  // facing north
    a.f63 = 0;          // it scans on this tick, after the townsperson's step
    f.tick();
    EXPECT_EQ(scan_vn2_mob_targets(f.w, archer, TickContext{}), castle ? *castle : wizard) << "the first it meets";
    EXPECT_EQ(f.w.g.vn2_wanted.count(wizard) != 0, c.reported);
    const bool preyed = f.w.g.ent[archer].f70 == 34 && f.w.g.ent[archer].f146 == wizard;
    EXPECT_EQ(preyed, c.preys);
  }
}

}  // namespace

}  // namespace vn2_houses_test
