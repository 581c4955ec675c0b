// Sound-request emulation against a recording sender.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "audio/mixer.hpp"
#include "audio_test_util.hpp"
#include "support/child.hpp"

namespace sndmix_test {

namespace {

using ruv::audio::AudioCommand;
using ruv::audio::AudioCommandKind;
using ruv::audio::ChannelRamp;
using ruv::audio::Pcm8;
using ruv::audio::SampleTable;
using ruv::audio::SndmixState;
using ruv::audio::SoundEmitter;
using ruv::audio::SoundListener;
using ruv::audio::SoundPolicy;
using ruv::audio::test::RecordingSender;

// The tag tells sound sources apart; tests that do not care about the source share tag 5.
SoundEmitter at(int16_t x, int16_t y, uint16_t tag = 5) { return SoundEmitter{true, x, y, 0, tag}; }
// A default emitter has no position and counts as the player, which is heard at full volume in the
// centre.
SoundEmitter player() { return SoundEmitter{}; }
const SoundListener kOrigin{};

// A table with a one-byte sample for every id 0..69 at 11025 Hz.
SampleTable full_table() {
  SampleTable t;
  t.sample_rate = 11025;
  // The single byte of each sample is its own id, so a command can be traced back to its sound
  // through the buffer it carries.
  for (int id = 0; id < 70; ++id) t.samples.emplace_back(std::vector<uint8_t>{static_cast<uint8_t>(id)});
  return t;
}

// A compact view of one command: "start slot id vol pan loop rate", "vol slot v", "stop slot".
std::string describe(const AudioCommand& c) {
  char buf[96];
  switch (c.kind()) {
    case AudioCommandKind::StartVoice:
      // The id is read from the first sample, so the buffer must not be empty. That holds because
      // sounds with an empty sample start nothing.
      std::snprintf(buf, sizeof buf, "start %d id%d v%d p%d%s r%u", c.slot(), c.pcm8().samples()[0], c.volume(),
                    c.pan(), c.looping() ? " loop" : "", c.rate());
      return buf;
    case AudioCommandKind::SetVoiceVolume:
      std::snprintf(buf, sizeof buf, "vol %d %d", c.slot(), c.volume());
      return buf;
    case AudioCommandKind::StopVoice:
      std::snprintf(buf, sizeof buf, "stop %d", c.slot());
      return buf;
    default:
      return "other";
  }
}

struct Rig {
  SndmixState state;
  SampleTable table = full_table();
  RecordingSender rec;
  uint32_t busy = 0;  // the busy-voice mask handed to every frame

  explicit Rig(bool second = false) { state.second_game_rules = second; }
  void request(uint8_t id, SoundEmitter e, SoundListener l = kOrigin) { ruv::audio::sndmix_request(state, id, e, l); }
  // One frame; returns its commands. Voices started count as busy from then on.
  std::vector<std::string> frame() {
    // The resolver sees the mask as it stood before this frame.
    ruv::audio::resolve_sound_requests(state, table, busy, rec.sender);
    std::vector<std::string> out;
    for (const AudioCommand& c : rec.take()) {
      out.push_back(describe(c));
      // Bits are only set here and never cleared, not even by a stop command. A test that wants
      // voices to end has to clear busy itself.
      if (c.kind() == AudioCommandKind::StartVoice) busy |= 1u << c.slot();
    }
    return out;
  }
};

using Lines = std::vector<std::string>;

TEST(AudioSndmix, PolicyTablesNameEveryId) {
  using P = SoundPolicy;
  struct Case {
    uint32_t id;
    P first;
    P second;
  };
  // The cases include ids whose policy differs between the two rule sets, such as 47, which is
  // dropped in one and fed in the other. Id 70 is the first one past the table and is dropped
  // under both.
  const Case cases[] = {{0, P::Drop, P::Drop},     {1, P::Loop, P::Loop},          {6, P::Drop, P::Restart},
                        {14, P::RestartPlayerOnly, P::RestartPlayerOnly},          {16, P::Restart, P::Keep},
                        {35, P::Keep, P::Drop},    {41, P::Keep, P::Restart},      {45, P::Restart, P::Drop},
                        {47, P::Drop, P::Feed},    {49, P::Drop, P::Feed},         {69, P::Drop, P::Keep},
                        {70, P::Drop, P::Drop}};
  for (const Case& c : cases) {
    EXPECT_EQ(ruv::audio::sound_policy(c.id, false), c.first) << c.id;
    EXPECT_EQ(ruv::audio::sound_policy(c.id, true), c.second) << c.id;
  }
  EXPECT_EQ(ruv::audio::to_string(P::RestartPlayerOnly), "restart-player-only");
  EXPECT_EQ(ruv::audio::to_string(P::Drop), "DROP:policy");
}

TEST(AudioSndmix, DistanceDirectionLoudnessAndPan) {
  struct Case {
    int16_t dx, dy;
    uint16_t heading;
    bool kept;
    uint16_t vol, pan;
  };
  // Volume falls in a straight line to zero at a reach that depends on direction: 12288 ahead,
  // 9216 to the side and 6144 behind. At distance 1000 that gives 32767 * 11288 / 12288 = 30100
  // ahead and 32767 * 8216 / 9216 = 29211 to the side. Headings have 2048 units per turn, and
  // negative y lies ahead at heading 0.
  const Case cases[] = {
      {0, -12288, 0, false, 0, 0},     // straight ahead at full reach: volume 0, quiet
      {0, -12289, 0, false, 0, 0},     // culled
      {0, 6144, 0, false, 0, 0},       // straight behind at half reach: quiet
      {0, 0, 0, true, 32767, 32767},   // at the listener
      {1000, 0, 0, true, 29211, 65535},  // rel 512: fully right
      {-1000, 0, 0, true, 29211, 0},     // rel 1536: fully left
      {320, 0, 0, true, 31629, 32767},   // closer than 321: centred
      {0, -1000, 0, true, 30100, 32767},
      {700, -700, 0, true, 29752, 49151},
      {-3000, 2000, 0, true, 18118, 12287},
      {5000, 3000, 0, true, 9356, 54271},
      {1000, 0, 512, true, 30100, 32767},  // turned toward it
  };
  for (const Case& c : cases) {
    Rig rig;
    // The listener stands away from the origin and the emitter is moved by the same amount, so
    // only the difference between the two may matter.
    SoundListener l{100, -200, 0, c.heading};
    rig.request(3, at(static_cast<int16_t>(100 + c.dx), static_cast<int16_t>(-200 + c.dy)), l);
    const auto& r = rig.state.requests[3];
    EXPECT_EQ(r.pending, c.kept) << c.dx << "," << c.dy;
    if (c.kept) {
      EXPECT_EQ(r.vol, c.vol) << c.dx << "," << c.dy;
      EXPECT_EQ(r.pan, c.pan) << c.dx << "," << c.dy;
      EXPECT_EQ(r.tag, 5);
      EXPECT_FALSE(r.player);
    }
  }
}

TEST(AudioSndmix, PositionsWrapInSixteenBits) {
  Rig rig;
  // 32767 - (-32768) is 65535, which is -1 in 16 bits, so the distance is 1 and the sound is
  // centred. In wider arithmetic it would be far out of reach and culled.
  rig.request(3, at(32767, 0), SoundListener{-32768, 0, 0, 0});  // one unit apart across the wrap
  EXPECT_TRUE(rig.state.requests[3].pending);
  EXPECT_EQ(rig.state.requests[3].pan, 32767);
}

TEST(AudioSndmix, PlayerRequestsAreFullAndCentred) {
  Rig rig;
  rig.request(14, player());
  const auto& r = rig.state.requests[14];
  EXPECT_TRUE(r.pending && r.player && r.restart);
  EXPECT_EQ(r.vol, 32767);
  EXPECT_EQ(r.pan, 32767);
  Rig positional;
  positional.request(14, at(10, 10));  // restart-player-only: positional requests are dropped
  EXPECT_FALSE(positional.state.requests[14].pending);
}

TEST(AudioSndmix, LaterRequestWinsUnlessMoreThanEightQuieter) {
  struct Case {
    int16_t second_dx;
    uint16_t want_vol;
  };
  // First request at dx 1000 (vol 29211). 1002 gives 29204 (7 quieter, wins); 1003 gives 29200.
  const Case cases[] = {{1002, 29204}, {1003, 29211}, {10, 32731}};
  // There is one pending request per id, so two requests before a frame compete. A later one loses
  // only if it is more than 8 quieter: 29211 - 29204 = 7 wins, 29211 - 29200 = 11 loses. A louder
  // one, as at dx 10, wins.
  for (const Case& c : cases) {
    Rig rig;
    rig.request(3, at(1000, 0));
    rig.request(3, at(c.second_dx, 0));
    EXPECT_EQ(rig.state.requests[3].vol, c.want_vol) << c.second_dx;
  }
}

TEST(AudioSndmix, KeepPlaysOncePerSourceRestartStartsAgain) {
  Rig rig;
  rig.request(7, at(0, 0, 11));
  EXPECT_EQ(rig.frame(), (Lines{"start 0 id7 v32767 p32767 r11025"}));
  rig.request(7, at(0, 0, 11));  // same source while playing: ignored
  EXPECT_EQ(rig.frame(), Lines{});
  rig.request(7, at(0, 0, 12));  // another source plays at once beside it
  EXPECT_EQ(rig.frame(), (Lines{"start 1 id7 v32767 p32767 r11025"}));

  rig.request(3, at(0, 0, 11));
  EXPECT_EQ(rig.frame(), (Lines{"start 2 id3 v32767 p32767 r11025"}));
  rig.request(3, at(0, 0, 11));
  // The restart stops the old voice and takes the next channel. Voice 2 is still marked busy at
  // this point, so the new sound goes to 3 and not back to 2.
  EXPECT_EQ(rig.frame(), (Lines{"stop 2", "start 3 id3 v32767 p32767 r11025"}));

  rig.busy = 0;  // every voice has finished: channels are free again
  rig.request(7, at(0, 0, 11));
  // With its voice finished, source 11 no longer holds the keep sound back, and the lowest free
  // channel is used.
  EXPECT_EQ(rig.frame(), (Lines{"start 0 id7 v32767 p32767 r11025"}));
}

TEST(AudioSndmix, LoopAndDropPoliciesNeverPlayThroughRequests) {
  Rig rig;
  // The list mixes dropped ids, the loop id 1 and ids beyond the table up to 255. Loops are
  // started through ambient_loops, not through requests.
  for (uint8_t id : {0, 1, 2, 5, 6, 31, 46, 69, 70, 255}) rig.request(id, player());
  EXPECT_EQ(rig.frame(), Lines{});
}

TEST(AudioSndmix, MissingSampleStartsNothing) {
  Rig rig;
  // The table now ends at id 3, whose sample is empty, so id 3 tests an empty buffer and id 9 an
  // id past the end.
  rig.table.samples.resize(4);
  rig.table.samples[3] = Pcm8();
  rig.request(3, player());
  rig.request(9, player());
  EXPECT_EQ(rig.frame(), Lines{});
  // The channel must stay free as well; claiming it without a voice would leave it blocked.
  EXPECT_FALSE(rig.state.channels[0].active);
}

TEST(AudioSndmix, SecondGameUsesTenVoicesAndPlayerHitsTakeOverTheQuietest) {
  Rig rig(true);
  // Ten restart sounds from ten sources at falling volumes fill channels 0..9.
  const uint8_t ids[] = {3, 4, 6, 9, 10, 11, 15, 18, 19, 20};
  // The ids differ because each id holds only one pending request, and the tags differ so that no
  // source matches another. Each step of 100 to the side makes the sound quieter.
  for (int i = 0; i < 10; ++i) rig.request(ids[i], at(static_cast<int16_t>(100 * i), 0, static_cast<uint16_t>(i + 1)));
  EXPECT_EQ(rig.frame().size(), 10u);
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(rig.state.channels[i].active);
  rig.request(21, at(0, 0, 40));
  // Source 40 is new and louder than most, but under these rules a sound does not push another out
  // just by being louder.
  EXPECT_EQ(rig.frame(), Lines{});  // DROP:full
  rig.request(41, at(0, 0, 40));    // a positional 41 does not take over
  EXPECT_EQ(rig.frame(), Lines{});
  rig.request(41, player());
  // The quietest channel is the farthest source: channel 9 (dx 900).
  EXPECT_EQ(rig.frame(), (Lines{"start 9 id41 v32767 p32767 r11025"}));
  // Channel 9 now plays at full volume, so the quietest is channel 8 at dx 800. No stop comes
  // first: the start replaces the voice in that slot.
  rig.request(61, player());
  EXPECT_EQ(rig.frame(), (Lines{"start 8 id61 v32767 p32767 r11025"}));
}

TEST(AudioSndmix, FirstGameUsesAllThirtyTwoVoices) {
  Rig rig;
  for (int i = 0; i < 32; ++i) {
    // The frame is resolved after every request, since requests for one id would otherwise
    // overwrite each other. Different tags keep the restart policy from stopping the earlier
    // voices.
    rig.request(3, at(0, 0, static_cast<uint16_t>(i + 1)));
    rig.frame();
  }
  EXPECT_EQ(rig.busy, UINT32_MAX);
  rig.request(3, at(0, 0, 100));
  // All 32 bits are taken, so the 33rd source gets nothing.
  EXPECT_EQ(rig.frame(), Lines{});
}

TEST(AudioSndmix, SecondGameSharedIdsUseOneChannelAndVaryPitch) {
  Rig rig(true);
  rig.request(42, at(0, 0, 7));
  // The source tag is dropped for a shared id, so requests from sources 7 and 8 count as the same
  // sound.
  EXPECT_EQ(rig.state.requests[42].tag, 0);
  // seed 1 -> 18816; 18816 mod 30 = 6 -> offset -9 -> 91% of 11025.
  EXPECT_EQ(rig.frame(), (Lines{"start 0 id42 v32767 p32767 r10032"}));
  rig.request(42, at(0, 0, 8));  // keep: the shared channel is still playing
  EXPECT_EQ(rig.frame(), Lines{});
  // The random seed moves on only when a sound starts; the ignored request left it alone.
  EXPECT_EQ(rig.state.seed, 18816u);
}

TEST(AudioSndmix, FeedFollowsItsRequestsAndFadesWhenTheyStop) {
  Rig rig(true);
  // The request is fully to the right, yet the feed sound starts in the centre; just its volume
  // follows the distance.
  rig.request(47, at(1000, 0));
  EXPECT_EQ(rig.frame(), (Lines{"start 0 id47 v29211 p32767 loop r11025"}));
  // The running loop gets a new volume instead of a new start, so it does not jump back to its
  // beginning.
  rig.request(47, at(0, 0));
  EXPECT_EQ(rig.frame(), (Lines{"vol 0 32767"}));
  // No request: the fade begins, 2048 per frame, and stops at 4096 or less.
  Lines all;
  // 20 frames cover the whole fade: one to arm it, 13 volume steps from 30719 down to 6143, and
  // the stop. The next step would be 4095, which is under the limit.
  for (int f = 0; f < 20; ++f) {
    for (auto& l : rig.frame()) all.push_back(l);
  }
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.front(), "vol 0 30719");
  EXPECT_EQ(all.back(), "stop 0");
  EXPECT_EQ(all[all.size() - 2], "vol 0 6143");
  EXPECT_FALSE(rig.state.channels[0].active);
}

TEST(AudioSndmix, QuietFeedFadeStopsInsteadOfWrappingLoud) {
  Rig rig(true);
  // The volume is 32767 * 288 / 12288 = 767, less than one fade step.
  rig.request(47, at(0, -12000));  // far ahead: a quiet feed sound
  const uint16_t vol = rig.state.requests[47].vol;
  ASSERT_LT(vol, 2048);
  ASSERT_EQ(rig.frame().size(), 1u);
  EXPECT_EQ(rig.frame(), Lines{});  // the fade is armed
  // 767 - 2048 would wrap to a huge unsigned value and turn the quiet sound loud. The level has to
  // end at 0 with a stop instead.
  EXPECT_EQ(rig.frame(), Lines{"stop 0"});
  EXPECT_EQ(rig.state.channels[0].current, 0u);
  EXPECT_EQ(rig.frame(), Lines{});
}

TEST(AudioSndmix, AmbientLoopFadesInAndOut) {
  Rig rig;
  rig.state.ambient_loops[2] = true;  // sound 5 at 120 x 256 = 30720
  Lines in = rig.frame();
  ASSERT_EQ(in.size(), 2u);
  EXPECT_EQ(in[0], "start 0 id5 v0 p32767 loop r11025");
  // The start is silent and the first step follows in the same frame, so this frame already counts
  // as the first of the ramp.
  EXPECT_EQ(in[1], "vol 0 2048");
  int frames = 1;
  while (rig.state.channels[0].ramp == ChannelRamp::Up) {
    rig.frame();
    ++frames;
  }
  EXPECT_EQ(frames, 15);  // ceil(30720 / 2048)
  // The level settles one below the target, and the later fade counts down from here: 30719 - 2048
  // = 28671.
  EXPECT_EQ(rig.state.channels[0].current, 30719u);
  EXPECT_EQ(rig.frame(), Lines{"vol 0 30719"});  // held at its volume, re-armed every frame
  rig.busy = 0;                                  // a held channel survives a silent voice
  EXPECT_EQ(rig.frame(), Lines{"vol 0 30719"});
  EXPECT_TRUE(rig.state.channels[0].active);

  // Clearing the flag on a held loop starts a fade with the same step and limit as a feed sound
  // has.
  rig.state.ambient_loops[2] = false;
  Lines out;
  for (int f = 0; f < 20; ++f) {
    for (auto& l : rig.frame()) out.push_back(l);
  }
  EXPECT_EQ(out.front(), "vol 0 28671");
  EXPECT_EQ(out[out.size() - 2], "vol 0 6143");
  EXPECT_EQ(out.back(), "stop 0");
}

TEST(AudioSndmix, AmbientLoopUnwantedWhileRampingStopsAtOnce) {
  Rig rig;
  rig.state.ambient_loops[0] = true;
  rig.frame();  // started, current 2048
  rig.state.ambient_loops[0] = false;
  // The loop was still ramping up, so it is cut off without a fade. At 2048 it is already under
  // the 4096 limit at which fades end.
  EXPECT_EQ(rig.frame(), Lines{"stop 0"});
}

TEST(AudioSndmix, ClearStopsHeldVoicesAndForgetsRequests) {
  Rig rig;
  rig.state.ambient_loops[1] = true;
  rig.request(3, player());
  rig.frame();
  // No frame follows this request, so it is still pending when the state is cleared and must not
  // play later.
  rig.request(4, player());
  ruv::audio::clear_sndmix_state(rig.state, rig.rec.sender);
  Lines stops;
  // The stops come straight from the clear call, so they are taken from the sender without running
  // a frame.
  for (const AudioCommand& c : rig.rec.take()) stops.push_back(describe(c));
  EXPECT_EQ(stops, (Lines{"stop 0", "stop 1"}));
  EXPECT_FALSE(rig.state.requests[4].pending);
  EXPECT_FALSE(rig.state.ambient_loops[1]);
  for (const auto& c : rig.state.channels) EXPECT_FALSE(c.active);
}

// Runs with RUV_SOUND_TRACE set; reports the trace lines written to standard error.
TEST(DISABLED_AudioSndmixChild, Trace) {
  // mkstemp writes the final name into this array, so it has to be a writable buffer and not a
  // pointer to a literal.
  char path[] = "/tmp/ruv-sndmix-trace-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  const int saved = dup(2);
  // Descriptor 2 itself is redirected, so trace lines reach the file whichever way the code writes
  // to standard error. The saved copy puts it back afterwards.
  dup2(fd, 2);
  Rig rig(true);
  rig.request(80, player());
  rig.request(3, at(0, -12289));
  rig.request(3, at(0, 6144));
  rig.request(1, player());
  // This sound is the eleventh candidate for the ten channels, next to the ten ids 18 to 27
  // requested below.
  rig.request(3, at(1000, 0, 9));
  for (int i = 0; i < 10; ++i) rig.request(static_cast<uint8_t>(18 + i), at(0, 0, static_cast<uint16_t>(i)));
  rig.frame();
  dup2(saved, 2);
  close(saved);
  close(fd);
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) ruv::test::child_report(line);
  std::remove(path);
}

TEST(AudioSndmix, TraceLinesShowEveryDecision) {
  // The disabled test is run by name in a child process, so the trace variable and the redirected
  // standard error do not touch the other tests.
  auto r = ruv::test::run_child_test("DISABLED_AudioSndmixChild.Trace", {{"RUV_SOUND_TRACE", ""}});
  ASSERT_EQ(r.exit_code, 0);
  std::istringstream lines(r.out);
  std::vector<std::string> got;
  for (std::string l; std::getline(lines, l);) got.push_back(l);
  // This must be an ASSERT: with fewer lines the fixed indexes below would read past the end.
  ASSERT_GE(got.size(), 6u);
  EXPECT_EQ(got[0], "SNDMIX id=80 DROP:range");
  EXPECT_EQ(got[1], "SNDMIX id=3 DROP:cull dist=12289 units");
  // 6144 is within the culling distance, so the reason here is the volume of 0 behind the
  // listener, not the distance.
  EXPECT_EQ(got[2], "SNDMIX id=3 DROP:quiet dist=6144 vol=0");
  // A loop id is traced like an accepted request although its policy keeps it from starting a
  // voice.
  EXPECT_EQ(got[3], "SNDMIX id=1 vol=32767 pan=32767 tag=0 player=true policy=loop");
  EXPECT_EQ(got[4], "SNDMIX id=3 vol=29211 pan=65535 tag=9 player=false policy=restart");
  // Eleven sounds for ten channels: the last one in id order finds none free.
  EXPECT_EQ(got.back(), "SNDMIX id=27 DROP:full");
}

}  // namespace

}  // namespace sndmix_test
