#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/engine/pool.hpp"
#include "sim/vn1/area_mail.hpp"
#include "support/child.hpp"
#include "support/sim_world.hpp"

namespace area_mail_test {

namespace {

using namespace ruv::sim;
using ruv::test::child_report;
using ruv::test::make_test_world;
using ruv::test::spawn_test_thing;

constexpr uint16_t kOwner = 900;
constexpr uint16_t kAt = 10 * 256 + 128;  // the middle of cell (10, 10)

struct AreaWorld {
  World w;
  uint16_t poster = 0;
  explicit AreaWorld(GameId game = GameId::vn1, uint16_t x = kAt, uint16_t half = 200, uint16_t y = kAt)
      : w(make_test_world({.game = game})) {
    w.g.seat_view[0] = SeatView{0, 0, 60000, 60000, 0, 0, 0, 0};  // far from everything
    poster = *spawn_test_thing(w, kClassEffect, 0, x, y, 0);
    Entity& p = thing(w.g, poster);
    p.id24 = kOwner;
    p.f80 = p.f82 = p.f84 = half;
    p.f66 = p.f67 = 0xFF;
  }
  // A receiver that takes general mail on every channel.
  uint16_t receiver(uint8_t class64, uint8_t model, uint16_t x, uint16_t y = kAt, uint16_t half = 50) {
    const uint16_t r = *spawn_test_thing(w, class64, model, x, y, 0);
    Entity& e = thing(w.g, r);
    e.flags |= kEntMail;
    e.f28 = 0xFFFF;
    e.f80 = e.f82 = e.f84 = half;
    e.id24 = r;
    return r;
  }
  uint16_t castle(uint16_t x, uint16_t owner) {
    const uint16_t c = receiver(kClassWizard, 2, x);
    thing(w.g, c).id24 = owner;
    w.g.wiz_chain.ids.push_back(c);
    return c;
  }
  void seat_at(uint16_t x, uint16_t y) { w.g.seat_view[0] = SeatView{0, 0, x, y, 0, 0, 0, 0}; }
  uint32_t deliver(int channel, int32_t amount, bool with_context = true, bool tenth = false, bool mark = false) {
    const TickContext context{};
    return deliver_area_mail(w, poster, channel, amount, with_context ? &context : nullptr, tenth, mark);
  }
  const MailSlot& mail(uint16_t slot, int channel) const { return thing(w.g, slot).mail(channel); }
  const MailSlot& seat_mail(int channel) const { return w.g.player_mail[0].slots[static_cast<size_t>(channel)]; }
};

TEST(SimAreaMail, WindowRadiusAndCentre) {
  struct Case {
    const char* name;
    uint16_t poster_x;
    uint16_t poster_half;
    uint16_t receiver_x;
    int channel;
    bool reached;
  };
  const Case cases[] = {
      // Half width 0: one cell; a neighbour whose box reaches over is not looked at.
      {"box 0, neighbour cell", kAt, 0, 11 * 256 + 10, 0, false},
      {"box 0, own cell", kAt, 0, kAt + 10, 0, true},
      {"box 1: 3 x 3 cells", kAt, 1, 11 * 256 + 10, 0, true},
      {"box 256: still 3 x 3", kAt, 256, 12 * 256 + 10, 0, false},
      {"box 257: 5 x 5", kAt, 257, 12 * 256 + 10, 0, true},
      // x = 40000: channel 0 centres on column 156 (truncation toward zero of a negative x).
      {"x 40000 ch0, column 156", 40000, 0, 156 * 256 + 200, 0, true},
      {"x 40000 ch0, column 155", 40000, 0, 155 * 256 + 250, 0, false},
      {"x 40000 ch1, column 156", 40000, 0, 156 * 256 + 200, 1, true},
      // x = 40064: channel 0 centres on 156, channel 1 on 157.
      {"x 40064 ch0, column 158", 40064, 1, 158 * 256 + 10, 0, false},
      {"x 40064 ch1, column 158", 40064, 1, 158 * 256 + 10, 1, true},
  };
  for (const Case& c : cases) {
    // Far along x, y is taken as far too, so that both channels put the window on the same rows.
    const uint16_t y = c.poster_x >= 32768 ? c.poster_x : kAt;
    AreaWorld a(GameId::vn1, c.poster_x, c.poster_half, y);
    const uint16_t r = a.receiver(kClassCreature, 3, c.receiver_x, y, 1000);
    const uint32_t n = a.deliver(c.channel, 77);
    EXPECT_EQ(n, c.reached ? 1u : 0u) << c.name;
    EXPECT_EQ(a.mail(r, c.channel).amt, c.reached ? 77 : 0) << c.name;
    if (c.reached) {
      EXPECT_EQ(a.mail(r, c.channel).src, kOwner) << c.name;
    }
  }
}

TEST(SimAreaMail, ReceiverFilters) {
  struct Case {
    const char* name;
    uint8_t class64 = kClassCreature, model = 3;
    uint8_t hit_class = 0xFF, hit_model = 0xFF;
    bool same_owner = false, no_bit3 = false, far = false;
    uint16_t mask = 0xFFFF;
    int channel = 0;
    bool reached = true;
  };
  const Case cases[] = {
      {.name = "any"},
      {.name = "same owner", .same_owner = true, .reached = false},
      {.name = "flag bit 3 clear", .no_bit3 = true, .reached = false},
      {.name = "boxes apart", .far = true, .reached = false},
      {.name = "class filter passes", .hit_class = kClassCreature},
      {.name = "class filter refuses", .hit_class = kClassScenery, .reached = false},
      {.name = "model filter refuses", .hit_model = 4, .reached = false},
      {.name = "mask lacks channel 0", .mask = 0xFFFE, .reached = false},
      {.name = "mask lacks channel 0, channel 1", .mask = 0xFFFE, .channel = 1},
      {.name = "castle on channel 1", .class64 = kClassWizard, .model = 2, .channel = 1},
  };
  for (const Case& c : cases) {
    AreaWorld a;
    Entity& p = thing(a.w.g, a.poster);
    p.f66 = c.hit_class;
    p.f67 = c.hit_model;
    const uint16_t r = a.receiver(c.class64, c.model, c.far ? kAt + 260 : kAt + 100);
    Entity& e = thing(a.w.g, r);
    if (c.same_owner) e.id24 = kOwner;
    if (c.no_bit3) e.flags &= ~kEntMail;
    e.f28 = c.mask;
    EXPECT_EQ(a.deliver(c.channel, 5), c.reached ? 1u : 0u) << c.name;
    EXPECT_EQ(a.mail(r, c.channel).amt, c.reached ? 5 : 0) << c.name;
  }
}

TEST(SimAreaMail, CastlesSceneryTenthAndSeats) {
  AreaWorld a;
  const uint16_t own = a.castle(kAt + 40, kOwner);
  const uint16_t foe = a.castle(kAt - 40, 555);
  const uint16_t away = a.castle(kAt + 2000, 555);
  const uint16_t tree = a.receiver(kClassScenery, 0, kAt + 60);
  const uint16_t rock = a.receiver(kClassScenery, 1, kAt - 60);
  a.seat_at(kAt, kAt);
  // Channel 0 with the castle mark: both castles in reach get f50 = 30, only the foe's is mailed,
  // and once (the general pass leaves castles out); scenery of model 0 gets a tenth, a seat all.
  EXPECT_EQ(a.deliver(0, 125, true, true, true), 4u);
  EXPECT_EQ(thing(a.w.g, own).f50, 30);
  EXPECT_EQ(a.mail(own, 0).src, 0u);
  EXPECT_EQ(thing(a.w.g, foe).f50, 30);
  EXPECT_EQ(a.mail(foe, 0).amt, 125);
  EXPECT_EQ(thing(a.w.g, away).f50, 0);
  EXPECT_EQ(a.mail(tree, 0).amt, 12);
  EXPECT_EQ(a.mail(rock, 0).amt, 125);
  EXPECT_EQ(a.seat_mail(0).amt, 125);
  EXPECT_EQ(a.seat_mail(0).src, kOwner);

  // Without a context no seat receives anything.
  AreaWorld b;
  b.seat_at(kAt, kAt);
  EXPECT_EQ(b.deliver(0, 125, false), 0u);
  EXPECT_EQ(b.seat_mail(0).src, 0u);
  // A seat outside the poster's box, or one that is the poster's owner, is left out.
  AreaWorld c;
  c.seat_at(kAt + 400, kAt);
  EXPECT_EQ(c.deliver(0, 1), 0u);
  AreaWorld d;
  d.seat_at(kAt, kAt);
  d.w.g.human_tag[0] = kOwner;
  EXPECT_EQ(d.deliver(0, 1), 0u);
  // Posts add up in a sourced slot.
  AreaWorld e;
  const uint16_t r = e.receiver(kClassCreature, 3, kAt);
  e.deliver(0, 10);
  e.deliver(0, 15);
  EXPECT_EQ(e.mail(r, 0).amt, 25);
}

TEST(SimAreaMail, SecondGameDrainChannelsFirstPostWins) {
  AreaWorld a(GameId::vn2);
  const uint16_t wizard = a.receiver(kClassWizard, 1, kAt + 30);
  const uint16_t fresh = a.receiver(kClassWizard, 1, kAt - 30);
  const uint16_t creature = a.receiver(kClassCreature, 3, kAt);
  thing(a.w.g, wizard).mail3 = MailSlot{40, 7, 0};
  EXPECT_EQ(a.deliver(3, 99), 1u);
  EXPECT_EQ(a.mail(wizard, 3).amt, 40) << "already sourced: kept";
  EXPECT_EQ(a.mail(wizard, 3).src, 7u);
  EXPECT_EQ(a.mail(fresh, 3).amt, 99);
  EXPECT_EQ(a.mail(creature, 3).src, 0u) << "only class 3 on this path";
  // Channel 1 of the second game is the general delivery again.
  EXPECT_EQ(a.deliver(1, 3), 3u);
}

// ---- Trace lines: run as child tests by vn1_rule_traces.cmake ----

TEST(DISABLED_SimAreaMailChild, Traces) {
  AreaWorld a;
  a.castle(kAt + 40, 555);
  const uint16_t r = a.receiver(kClassCreature, 3, kAt + 20);
  a.seat_at(kAt, kAt);
  thing(a.w.g, a.poster).f26 = 4;
  a.deliver(0, 125);
  child_report("receiver " + std::to_string(r));
}

}  // namespace

}  // namespace area_mail_test
