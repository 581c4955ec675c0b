/*
 * Checks what one call of take_audio_cues hands to the sound side for a listener: the queued sound
 * requests, cave drips, the speech cue, and flags about the listener's surroundings. Each case
 * sets up a small world, takes the cues and compares them. Taking consumes the request queue and
 * the speech cue's present mark, so tests that call it twice on one world depend on the order,
 * while the random word must come through unchanged.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/engine/audio_cues.hpp"
#include "sim/engine/sound.hpp"
#include "support/child.hpp"
#include "support/sim_world.hpp"

namespace audio_cues_test {

namespace {

using namespace ruv::sim;
using ruv::test::make_test_world;
using ruv::test::spawn_test_thing;

TEST(SimAudioCues, QueueIsTakenFilteredAndResolvedToOwners) {
  World w = make_test_world();
  w.g.human_tag[0] = 0x0042;
  const uint16_t loud = *spawn_test_thing(w, kClassCreature, 1, 0x1000, 0x2000, 3);
  const uint16_t silent = *spawn_test_thing(w, kClassCreature, 1, 0x1000, 0x2000);
  w.g.ent[loud].id24 = 0x0077;
  w.g.ent[silent].flags |= kEntAccelerating;
  request_sound_at_thing(w, 4, loud);
  request_sound_at_thing(w, 5, silent);
  request_seat_sound(w, 0, 6);
  w.g.sounds.push_back({1, 2, 3, static_cast<uint16_t>(w.g.ent.size() + 5), 7, 0});  // outside the pool
  w.g.sounds.push_back({0, 0, 0, silent, 8, 1});  // a seat request whatever its word
  const AudioCues cues = take_audio_cues(w, 0, 0x1000, 0x2000, 0);
  // Order is kept. The first request's word has turned from a slot into that thing's id24, 0x0077,
  // and the accelerating thing's sound 5 is gone. A slot beyond the pool passes through as it is.
  // The last entry names the same accelerating thing but survives, because its final field of 1
  // marks a seat request, whose word is not looked up.
  const std::vector<SoundRequest> want = {{0x1000, 0x2000, 3, 0x0077, 4, 0},
                                          {0, 0, 0, 0x0042, 6, 1},
                                          {1, 2, 3, static_cast<uint16_t>(w.g.ent.size() + 5), 7, 0},
                                          {0, 0, 0, silent, 8, 1}};
  EXPECT_EQ(cues.requests, want);
  EXPECT_TRUE(w.g.sounds.empty());
  EXPECT_TRUE(take_audio_cues(w, 0, 0x1000, 0x2000, 0).requests.empty());
}

TEST(SimAudioCues, CaveDripsFollowTheRandomWord) {
  struct Case {
    bool cave;
    uint32_t rand;
    int sound;  // -1 = no drip
  };
  // The expected sounds follow the word's remainder by 131: 262 leaves 0 and gives 65, 921 leaves
  // 4 and gives 69, and 136 leaves 5 and gives none.
  for (const Case& c : {Case{true, 262, 65}, Case{true, 136, -1}, Case{true, 131 * 7 + 4, 69}, Case{false, 262, -1}}) {
    World w = make_test_world({.game = GameId::vn2, .cave = c.cave});
    w.g.human_tag[0] = 0x0033;
    w.g.rand = c.rand;
    const AudioCues cues = take_audio_cues(w, 0, 0x1000, 0x1000, 0);
    if (c.sound < 0) {
      EXPECT_TRUE(cues.requests.empty()) << c.rand;
    } else {
      EXPECT_EQ(cues.requests, (std::vector<SoundRequest>{{0, 0, 0, 0x0033, static_cast<uint8_t>(c.sound), 1}}));
    }
    EXPECT_EQ(w.g.rand, c.rand);  // read, not advanced
  }
}

// Returns the request count, then the speech cue's present mark and value. The word 262 guarantees
// a drip in a cave, so the count shows whether drips are on.
std::string drips_and_speech() {
  World w = make_test_world({.game = GameId::vn2, .cave = true});
  w.g.rand = 262;
  w.speech_cue = {1, 9};
  const AudioCues cues = take_audio_cues(w, 0, 0, 0, 0);
  return std::to_string(cues.requests.size()) + " " + std::to_string(cues.speech_cue.present) + " " +
         std::to_string(cues.speech_cue.value);
}

TEST(DISABLED_SimAudioCuesChild, Drips) { ruv::test::child_report(drips_and_speech()); }

TEST(SimAudioCues, DripSwitchRemovesOnlyTheDrips) {
  EXPECT_EQ(drips_and_speech(), "1 1 9");
  // The switch is an environment variable, so the same function runs once here without it and once
  // in a child process with it set. The DISABLED_ prefix keeps the child's test out of ordinary
  // runs.
  const auto r = ruv::test::run_child_test("DISABLED_SimAudioCuesChild.Drips", {{"RUV_NO_VN2_CAVE_DRIPS", "1"}});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "0 1 9\n");
}

TEST(SimAudioCues, SpeechCueIsTakenOnce) {
  World w = make_test_world();
  w.speech_cue = {1, 0x80};
  EXPECT_EQ(take_audio_cues(w, 0, 0, 0, 0).speech_cue, (OptByte{1, 0x80}));
  EXPECT_EQ(take_audio_cues(w, 0, 0, 0, 0).speech_cue.present, 0);
  // Only the present mark is cleared, so a reader must test it before using the value.
  EXPECT_EQ(w.speech_cue.value, 0x80);  // the value byte stays
}

TEST(SimAudioCues, ListenerSurroundings) {
  struct Case {
    GameId game;
    uint8_t model, state, sub;
    uint32_t flags;
    int dx, dy, dz;
    uint8_t near6, near52;
  };
  // The reach is a straight-line distance below 1536: offsets 1000, 1100 and 200 give exactly 1500
  // and count, though they add up to 2300. A thing with flag 0x400 is passed over, and state 52
  // counts for model 45 but not 44.
  const Case cases[] = {
      {GameId::vn1, 3, 6, 0, 0, 1535, 0, 0, 1, 0},   {GameId::vn1, 3, 6, 0, 0, 1536, 0, 0, 0, 0},
      {GameId::vn1, 3, 6, 0, 0, 0, 0, -1535, 1, 0},  {GameId::vn1, 3, 6, 0, 0x400, 10, 0, 0, 0, 0},
      {GameId::vn1, 45, 52, 0, 0, 0, 1535, 0, 0, 1}, {GameId::vn1, 3, 6, 0, 0, 1000, 1100, 200, 1, 0},
      {GameId::vn2, 45, 52, 0, 0, 0, 10, 0, 0, 0},   {GameId::vn2, 45, 52, 1, 0, 0, 10, 0, 0, 1},
      {GameId::vn2, 45, 52, 9, 0, 0, 10, 0, 0, 0},   {GameId::vn1, 44, 52, 0, 0, 0, 10, 0, 0, 0},
  };
  for (const Case& c : cases) {
    World w = make_test_world({.game = c.game});
    // In the second game the thing's f71 picks a row here: row 1 with its middle value set counts,
    // row 0 does not, and 9 is past the end and must be refused. The first game's row 0 case
    // counts regardless.
    w.g.assets.bldgprm = {{0, 0, 0}, {0, 1, 0}};
    const uint16_t lx = 0xFF00, ly = 0x8000, lz = 0x0010;  // x wraps past 65535
    // With dx 1535 the thing lands at x 1279, so the distance has to be taken on the wrapped
    // difference.
    const uint16_t e = *spawn_test_thing(w, kClassEffect, c.model, static_cast<uint16_t>(lx + c.dx),
                                         static_cast<uint16_t>(ly + c.dy));
    w.g.ent[e].z = static_cast<int16_t>(lz + c.dz);
    w.g.ent[e].f70 = c.state;
    w.g.ent[e].f71 = c.sub;
    w.g.ent[e].flags |= c.flags;
    const AudioCues at = take_audio_cues(w, 0, lx, ly, lz);
    EXPECT_EQ(std::vector<int>({at.near_effect_state6, at.near_ball_state52}), std::vector<int>({c.near6, c.near52}))
        << int(c.game) << " " << int(c.model) << " " << c.dx << "," << c.dy << "," << c.dz;
  }
  World w = make_test_world();
  // Only cell (5, 7) gets a nonzero type; x 0x0610 is in the next column, still type 0.
  w.g.t.type[map_cell_of(0x0510, 0x0720)] = 3;
  EXPECT_EQ(take_audio_cues(w, 0, 0x0510, 0x0720, 0).listener_on_tile0, 0);
  EXPECT_EQ(take_audio_cues(w, 0, 0x0610, 0x0720, 0).listener_on_tile0, 1);
  w.g.player_danger[0] = 100;
  EXPECT_EQ(take_audio_cues(w, 0, 0, 0, 0).danger, 1);
  // The stored word is unsigned but judged as a signed 16-bit number, so 0x8000 is -32768 and
  // means no danger.
  w.g.player_danger[0] = 0x8000;  // negative
  EXPECT_EQ(take_audio_cues(w, 0, 0, 0, 0).danger, 0);
}

TEST(SimAudioCuesDeath, ListenerSeatOutsideTheListsAborts) {
  World w = make_test_world();
  // A bad seat index must stop the program rather than read past the seat lists; EXPECT_DEATH runs
  // the call in a separate process and matches its error output.
  EXPECT_DEATH(take_audio_cues(w, 1, 0, 0, 0), "invariant");
}

}  // namespace

}  // namespace audio_cues_test
