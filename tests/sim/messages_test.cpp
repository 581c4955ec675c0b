// The world message queue: supersession, the eight-row cap and ageing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/engine/messages.hpp"
#include "support/sim_world.hpp"

namespace messages_test {

namespace {

using namespace ruv::sim;
using ruv::test::make_test_world;

// The defaults let a case name only what matters to it. Rows are written positionally, so the
// order of these fields must not change: {"x", 2} is text and kind.
struct Msg {
  std::string text;
  uint8_t kind = 0;
  bool from_seat = false;
  uint8_t seat = 0;
  uint16_t ticks = 100;
};

// Msg lists its fields in another order than post_world_message takes them, so this is the one
// place that maps them.
void post(World& w, const Msg& m) { post_world_message(w, m.text, m.ticks, 0xFF, m.kind, m.from_seat, m.seat); }

std::vector<std::string> texts(const World& w) {
  std::vector<std::string> out;
  for (const WorldMessage& m : w.messages) out.push_back(m.text);
  return out;
}

// What a new message supersedes depends on its kind: kind 0 replaces kind 0 of the same sender,
// kind 1 replaces the older kind 1, and kind 2 replaces only the same text from the same sender.
// The superseded row is removed and the new one goes to the end.
TEST(SimMessages, QueueCases) {
  struct Case {
    const char* name;
    std::vector<Msg> posts;
    std::vector<std::string> want;
  };
  std::vector<Msg> eight_deaths;
  for (int i = 0; i < 8; ++i) eight_deaths.push_back({"death " + std::to_string(i), 2});
  std::vector<Msg> ninth = eight_deaths;
  ninth.push_back({"death 8", 2});
  std::vector<Msg> superseding = eight_deaths;
  // The old "death 3" goes first, leaving seven rows, so the new one fits as the eighth and "death
  // 0" is not dropped.
  superseding.push_back({"death 3", 2});
  std::vector<Msg> notice_in_full = eight_deaths;
  // Takes the place of "death 4", which is why that text is missing from the expected list.
  notice_in_full[4] = {"volume 3", 1};
  notice_in_full.push_back({"volume 4", 1});

  const Case cases[] = {
      {"a ninth message drops the oldest", ninth,
       {"death 1", "death 2", "death 3", "death 4", "death 5", "death 6", "death 7", "death 8"}},
      {"a full queue with a superseded row loses only that row", superseding,
       {"death 0", "death 1", "death 2", "death 4", "death 5", "death 6", "death 7", "death 3"}},
      {"a kind-1 notice replaces the older one inside a full queue", notice_in_full,
       {"death 0", "death 1", "death 2", "death 3", "death 5", "death 6", "death 7", "volume 4"}},
      {"two kind-1 notices: the newest stays", {{"music on", 1}, {"volume 2", 1}}, {"volume 2"}},
      {"two deaths of different wizards both stay", {{"Ann has died.", 2}, {"Bob has died.", 2}},
       {"Ann has died.", "Bob has died."}},
      {"the same death text twice leaves one, the newest", {{"Ann has died.", 2, true, 1}, {"x", 2}, {"Ann has died.", 2, true, 1}},
       {"x", "Ann has died."}},
      {"kind 0 for seat 1 leaves kind 0 of seat 2", {{"Fireball", 0, true, 2}, {"Heal", 0, true, 1}},
       {"Fireball", "Heal"}},
      {"kind 0 of the same seat is replaced", {{"Fireball", 0, true, 2}, {"Heal", 0, true, 2}}, {"Heal"}},
      {"a seat's text does not replace the same text without a seat", {{"hello", 2}, {"hello", 2, true, 0}},
       {"hello", "hello"}},
      {"kind 0 and kind 1 of one sender are kept apart", {{"a", 0}, {"b", 1}}, {"a", "b"}},
      {"kind 2 does not replace other kind-2 rows of its sender", {{"a", 2, true, 3}, {"b", 2, true, 3}}, {"a", "b"}},
  };
  for (const Case& c : cases) {
    World w = make_test_world();
    for (const Msg& m : c.posts) post(w, m);
    EXPECT_EQ(texts(w), c.want) << c.name;
    EXPECT_LE(w.messages.size(), kMaxWorldMessages) << c.name;
  }
}

TEST(SimMessages, PostKeepsTheRowFields) {
  World w = make_test_world();
  post_world_message(w, "has died.", 100, 0xFF, 2, true, 3);
  // Stops the test on a wrong size, because the next line indexes the first row.
  ASSERT_EQ(w.messages.size(), 1u);
  EXPECT_EQ(w.messages[0], (WorldMessage{"has died.", 1, 3, 100, 2, 0xFF}));
}

// After 5 ticks the rows hold 0, 15 and 1, so only "a" goes and "c" moves up to index 1.
TEST(SimMessages, AgeingRemovesExpiredRowsInOrder) {
  World w = make_test_world();
  post(w, {"a", 2, false, 0, 5});
  post(w, {"b", 2, false, 0, 20});
  post(w, {"c", 2, false, 0, 6});
  decay_marker_counters(w, 0);
  EXPECT_EQ(texts(w), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(w.messages[0].ticks, 5);
  decay_marker_counters(w, 5);
  EXPECT_EQ(texts(w), (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(w.messages[1].ticks, 1);
  // Far more than the 15 and 1 ticks left. A plain 16-bit subtraction would turn 15 into 16 and
  // keep the row, so the count has to stop at zero.
  decay_marker_counters(w, 65535);
  EXPECT_TRUE(w.messages.empty());
}

}  // namespace

}  // namespace messages_test
