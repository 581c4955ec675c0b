#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/tick.hpp"
#include "sim/vn1/area_mail.hpp"
#include "support/child.hpp"
#include "support/sim_world.hpp"

namespace area_mail_test {

namespace {

using namespace ruv::sim;
using ruv::test::child_report;
using ruv::test::make_test_world;
using ruv::test::spawn_test_thing;
using ruv::test::TestShape;
using ruv::test::add_test_vaskel;
using ruv::test::run_child_test;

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

// ---- Through the world tick ----

// A first-game world whose seat 0 rides its vaskel (slot 1) far from the things, ticked as the
// game ticks it; effects post area mail from the walk.
struct AreaTick {
  World w = make_test_world({.game = GameId::vn1});
  uint16_t vaskel = 0;
  std::vector<TickInput> inputs = std::vector<TickInput>(1);
  AreaTick() { vaskel = *add_test_vaskel(w, 0, 60000, kAt, 0); }
  // A first-game effect in `state` (12 posts `amount` on channel 1 each tick, 23 on channel 0
  // once) at (x, kAt), owned by kOwner, its box 200 each way.
  uint16_t poster(uint8_t state, uint16_t x, uint16_t amount) {
    const uint16_t p = *spawn_test_thing(w, kClassEffect, 0, x, kAt, 0);
    Entity& e = thing(w.g, p);
    e.f70 = state;
    e.act_life = 5;
    e.f44 = amount;
    e.id24 = kOwner;
    e.f80 = e.f82 = e.f84 = 200;
    e.f66 = e.f67 = 0xFF;
    return p;
  }
  // A stone that takes area mail on every channel and takes no step of its own.
  uint16_t stone(uint16_t x) {
    const uint16_t r = *spawn_test_thing(w, kClassScenery, 1, x, kAt, 0);
    Entity& e = thing(w.g, r);
    e.flags |= kEntMail;
    e.f28 = 0xFFFF;
    e.f80 = e.f82 = e.f84 = 50;
    return r;
  }
  void tick() {
    const Entity& v = w.g.ent[vaskel];
    inputs[0].pose = TickPose{v.x, v.y, v.z, 0, 0, 0};
    world_tick_core(w, inputs);
  }
};

// The mail trace of a watched thing (RUV_MAIL_SLOT) in the walk: a blast (state 23, slot 3) posts
// 125 on channel 0 and a pulse (state 12, slot 4) 9 on channel 1 to the stone in slot 2. Both area
// posts are traced; the posting itself is traced for channel 0 only. Captured and reported by the
// child.
TEST(DISABLED_SimAreaMailChild, WatchedThingInTheTick) {
  AreaTick a;
  const uint16_t watched = a.stone(kAt + 20);
  a.poster(23, kAt, 125);
  a.poster(12, kAt - 20, 9);
  testing::internal::CaptureStderr();
  a.tick();
  const std::string err = testing::internal::GetCapturedStderr();
  for (size_t at = 0, end; (end = err.find('\n', at)) != std::string::npos; at = end + 1)
    child_report(err.substr(at, end - at));
  child_report("mail " + std::to_string(thing(a.w.g, watched).mail0.amt) + " " +
               std::to_string(thing(a.w.g, watched).mail1.amt));
}

TEST(SimAreaMailTick, TheWatchedThingsPostsAreTracedOnChannelZero) {
  const auto r = run_child_test("DISABLED_SimAreaMailChild.WatchedThingInTheTick",
                                {{"RUV_MAIL_TRACE", "0:10"}, {"RUV_MAIL_SLOT", "2"}});
  EXPECT_EQ(r.out,
            "[mail] t=0 AREA poster 3 (10,0) act=23 at (2688,2688,0) ch=0 amt=125 src=900\n"
            "[mail] t=0 AREA->slot amt=125 src=900\n"
            "[mail] t=0 AREA poster 4 (10,0) act=12 at (2668,2688,0) ch=1 amt=9 src=900\n"
            "mail 125 9\n");
  // Another thing watched: the stone's posts print nothing.
  const auto other = run_child_test("DISABLED_SimAreaMailChild.WatchedThingInTheTick",
                                    {{"RUV_MAIL_TRACE", "0:10"}, {"RUV_MAIL_SLOT", "5"}});
  EXPECT_EQ(other.out, "mail 125 9\n");
}

// A seat that flew into the next cell this tick is off its tile record until its own step
// relinks it, so a blast stepped before it (slot 1, below the vaskel) mails the seat as a seat:
// into its mail holder, its vaskel, by default; with RUV_NO_HUMAN_MAIL_IN_RECORD into the seat's
// own mail row. Either way the seat's next step drains it. Reports where the 125 stands after
// the tick, and the seat's life after the next.
std::string seat_mail_report() {
  World w = make_test_world({.game = GameId::vn1});
  const uint16_t blast = *spawn_test_thing(w, kClassEffect, 0, kAt, kAt, 0);
  Entity& b = thing(w.g, blast);
  b.f70 = 23;
  b.act_life = 5;
  b.f44 = 125;
  b.id24 = kOwner;
  b.f80 = b.f82 = b.f84 = 200;
  b.f66 = b.f67 = 0xFF;
  const uint16_t vaskel = *add_test_vaskel(w, 0, 9 * 256 + 200, kAt, 0);
  w.player[0].grace = 0;
  std::vector<TickInput> inputs(1);
  inputs[0].pose = TickPose{kAt + 30, kAt, 0, 0, 0, 0};
  world_tick_core(w, inputs);
  const std::string where = "vaskel=" + std::to_string(thing(w.g, vaskel).mail0.amt) +
                            " row=" + std::to_string(w.g.player_mail[0].slots[0].amt);
  world_tick_core(w, inputs);
  return where + " life=" + std::to_string(seat_life_mirrored(w, 0));
}

TEST(DISABLED_SimAreaMailChild, SeatMail) { child_report(seat_mail_report()); }

TEST(SimAreaMailTick, SeatMailGoesToTheVaskelOrTheSeatsRow) {
  EXPECT_EQ(run_child_test("DISABLED_SimAreaMailChild.SeatMail", {}).out, "vaskel=125 row=0 life=9875\n");
  EXPECT_EQ(run_child_test("DISABLED_SimAreaMailChild.SeatMail", {{"RUV_NO_HUMAN_MAIL_IN_RECORD", "1"}}).out,
            "vaskel=0 row=125 life=9875\n");
}

// The second game's castle-pad pass: a blast's channel-0 mail reaches each building of the tick's
// building list whose box meets the blast's, unless the cell its footprint is probed at (the
// centre, or its left neighbour on odd cell parity) is no cell (255); the pads need neither the
// mail flag nor a channel mask, and the general delivery does not mail them again.
TEST(SimAreaMailTick, SecondGameBlastsMailCastlePadsByTheirFootprint) {
  struct Case {
    const char* what;
    uint16_t blast_x;
    uint16_t pad_x;
    bool takes_mail;  // the mail flag and every channel's bit
    int32_t mailed;
  };
  const uint16_t at = 40 * 256;
  const Case cases[] = {{"even parity: the centre cell", at, at, false, 125},
                        {"a pad that takes mail is mailed once", at, at, true, 125},
                        {"odd parity: the no-cell beside it", static_cast<uint16_t>(at + 256), at + 256, false, 0},
                        {"boxes apart", at, static_cast<uint16_t>(at + 700), false, 0}};
  for (const Case& c : cases) {
    World w = make_test_world({.game = GameId::vn2});
    add_test_vaskel(w, 0, 60000, 60000, 0);
    // A 3 x 3 footprint: the centre a cell, its left neighbour a no-cell.
    TestShape shape{3, 3, {}};
    for (int i = 0; i < 9; ++i) shape.stream.insert(shape.stream.end(), {static_cast<uint8_t>(i == 3 ? 255 : 9), 9});
    ruv::test::install_castle_shapes(w, {shape});
    const uint16_t pad = *spawn_test_thing(w, kClassEffect, 45, c.pad_x, at, 0);
    Entity& p = thing(w.g, pad);
    p.f70 = 56;  // a state that takes no step
    p.f71 = 0;
    p.flags = c.takes_mail ? (p.flags | kEntMail) : (p.flags & ~kEntMail);
    p.f28 = c.takes_mail ? 0xFFFF : 0;
    p.f80 = p.f82 = p.f84 = 300;
    const uint16_t blast = *spawn_test_thing(w, kClassEffect, 0, c.blast_x, at, 0);
    Entity& b = thing(w.g, blast);
    b.f70 = 23;
    b.act_life = 5;
    b.f140 = 125;
    b.id24 = kOwner;
    b.f80 = b.f82 = b.f84 = 300;
    b.f66 = b.f67 = 0xFF;
    std::vector<TickInput> inputs(1);
    inputs[0].pose = TickPose{60000, 60000, 0, 0, 0, 0};
    world_tick_core(w, inputs);
    EXPECT_EQ(thing(w.g, pad).mail0.amt, c.mailed) << c.what;
    EXPECT_EQ(thing(w.g, pad).mail0.src, c.mailed != 0 ? kOwner : 0) << c.what;
  }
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
