#include <gtest/gtest.h>

#include <string>

#include "sim/engine/sound.hpp"
#include "support/child.hpp"
#include "support/sim_world.hpp"

namespace sound_test {

namespace {

using namespace ruv::sim;
using ruv::test::child_report;
using ruv::test::make_test_world;
using ruv::test::run_child_test;
using ruv::test::spawn_test_thing;

TEST(SimSound, RequestsQueueInOrderWithTheirRows) {
  World w = make_test_world();
  append_seat_rows(w, 3);
  w.g.human_tag[1] = 0x0123;
  const auto e = spawn_test_thing(w, kClassCreature, 4, 0x1234, 0x5678, -5);
  request_sound_at_thing(w, 7, *e);
  request_sound_at_thing(w, 7, *e);  // duplicates stay
  request_seat_sound(w, 1, 9);
  w.g.ent[*e].flags |= kEntAccelerating;  // a silent emitter is still queued
  request_sound_at_thing(w, 2, *e);
  const SoundRequest at{0x1234, 0x5678, static_cast<uint16_t>(-5), *e, 7, 0};
  const std::vector<SoundRequest> want = {at, at, {0, 0, 0, 0x0123, 9, 1}, {0x1234, 0x5678, 0xFFFB, *e, 2, 0}};
  EXPECT_EQ(w.g.sounds, want);
  EXPECT_EQ(w.g.sounds_dropped, 0u);
  // A deep copy of the world carries the pending requests.
  EXPECT_EQ(clone_world(w).sounds, want);
}

TEST(SimSound, QueueKeepsTheNewestRowsAtItsCap) {
  World w = make_test_world();
  for (size_t i = 0; i < kSoundQueueCap + 5; ++i) request_seat_sound(w, 0, static_cast<uint8_t>(i));
  ASSERT_EQ(w.g.sounds.size(), kSoundQueueCap);
  EXPECT_EQ(w.g.sounds_dropped, 5u);
  EXPECT_EQ(w.g.sounds.front().sound, 5);
  EXPECT_EQ(w.g.sounds.back().sound, static_cast<uint8_t>(kSoundQueueCap + 4));
  // Once taken, the queue fills again from empty.
  w.g.sounds.clear();
  request_seat_sound(w, 0, 1);
  EXPECT_EQ(w.g.sounds.size(), 1u);
}

TEST(SimSoundDeathTest, SlotOutsideThePoolOrSeatOutsideTheTagsAborts) {
  World w = make_test_world({.pool_slots = 10});
  EXPECT_DEATH(request_sound_at_thing(w, 1, 10), "slot 10 beyond the pool at .*sound_test.cpp:[0-9]+:[0-9]+");
  EXPECT_DEATH(request_seat_sound(w, 1, 1), "human_tag.size");
}

// Requests with the trace switch as the process has it; prints the queue length on stdout.
TEST(DISABLED_SimSoundChild, Trace) {
  World w = make_test_world();
  const auto e = spawn_test_thing(w, 9, 4, 0x0100, 0x0100);
  w.g.ent[*e].flags = 0x88;
  testing::internal::CaptureStderr();
  request_sound_at_thing(w, 7, *e);
  request_seat_sound(w, 0, 3);
  const std::string err = testing::internal::GetCapturedStderr();
  std::fputs(err.c_str(), stderr);  // for the ctest case that checks the lines
  child_report("queued=" + std::to_string(w.g.sounds.size()) + " traced=" + std::to_string(!err.empty()));
}

TEST(SimSound, NothingIsPrintedWithTheTraceUnset) {
  const auto r = run_child_test("DISABLED_SimSoundChild.Trace", {});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "queued=2 traced=0\n");
}

}  // namespace

}  // namespace sound_test
