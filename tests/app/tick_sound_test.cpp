// The sound of a tick: the narration tables, the requests handed to the audio system with the
// listener of the tick's start, the flags, speech and subtitle, the world drained without a
// device, and the simulation's hashes untouched by any of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <tuple>
#include <vector>

#include "app/play/frame_loop.hpp"
#include "app/play/tick_sound.hpp"
#include "sim/state_hash.hpp"
#include "support/app_fakes.hpp"
#include "support/play_app.hpp"
#include "support/level_package_fixture.hpp"
#include "support/bundle_dir.hpp"
#include "support/baked_tree.hpp"

namespace tick_sound_test {

namespace {

using namespace ruv::app;
using namespace std::chrono_literals;
using ruv::sim::GameId;

struct CueCase {
  uint32_t level;
  uint8_t cue;
  bool campaign;
  std::optional<uint32_t> entry;
  std::pair<uint32_t, uint32_t> clip;
};

// A first-game level being played with the recording audio port; the text table holds entry 48.
struct SoundRig {
  ruv::test::ScriptedClock clock;
  ruv::test::PortLog log;
  App app;
  ruv::test::FakeAudio* audio = nullptr;

  explicit SoundRig(bool with_audio = true) {
    app = ruv::test::play_app(ruv::test::load_play_level(ruv::test::play_tree_root() / "baked", GameId::vn1), Config{},
                              clock);
    if (with_audio) {
      auto port = std::make_unique<ruv::test::FakeAudio>(log);
      audio = port.get();
      app.audio = std::move(port);
    }
    LoadedLevel& level = app.level_state->level;
    level.level_number = 0;
    level.text_table.assign(300, "");
    level.text_table[48] = "The first words.";
    world().g.sounds.clear();  // what the level's start queued
    log.calls.clear();
  }
  ruv::sim::World& world() { return *app.level_state->session.world; }
  std::vector<std::string> sounds() const {
    std::vector<std::string> out;
    for (const std::string& call : log.calls)
      if (call.starts_with("sound ") || call.starts_with("speech ")) out.push_back(call);
    return out;
  }
};

}  // namespace

TEST(AppTickSound, CuesChooseTheirSubtitleAndSpeechClip) {
  const std::vector<CueCase> cases = {
      {0, 1, false, 48, {0, 1}},     {0, 9, false, 53, {0, 9}},     {24, 9, false, 158, {24, 9}},
      {32, 9, false, 101, {10, 9}},  {32, 3, false, 51, {0, 4}},    {5, 128, false, 284, {25, 0}},
      {5, 128, true, 285, {26, 0}},  {27, 2, false, std::nullopt, {27, 2}}, {0, 0, false, std::nullopt, {0, 0}},
      {3, 10, false, std::nullopt, {3, 10}}, {40, 1, false, std::nullopt, {40, 1}}, {7, 8, false, 86, {7, 8}},
  };
  for (const CueCase& c : cases) {
    SCOPED_TRACE("level " + std::to_string(c.level) + " cue " + std::to_string(c.cue));
    EXPECT_EQ(subtitle_entry(c.level, c.cue, c.campaign), c.entry);
    EXPECT_EQ(speech_clip(c.level, c.cue, c.campaign), c.clip);
  }
}

TEST(AppTickSound, CampaignFlagNeedsAnOpenedOrWonBonusPortal) {
  SoundRig rig;
  EXPECT_FALSE(campaign_bonus_flag(rig.app));
  CampaignState campaign;
  campaign.game = GameId::vn2;
  campaign.record = new_campaign_record(GameId::vn2);
  rig.app.campaign = campaign;
  EXPECT_FALSE(campaign_bonus_flag(rig.app));  // every portal of a new campaign is still locked
  std::get<Vn2CampaignRecord>(rig.app.campaign->record).portals[1].state = 2;
  EXPECT_TRUE(campaign_bonus_flag(rig.app));
}

// The tick's requests in order: one at a place, one of the local seat (heard without a place), one
// of another seat (never heard); all placed from the pose the tick began with.
TEST(AppTickSound, RequestsGoToTheAudioSystemFromTheListenerBeforeTheTick) {
  SoundRig rig;
  ruv::sim::World& world = rig.world();
  const uint16_t own = world.g.human_tag[0];
  world.g.sounds = {{0x1200, 0x3400, 0x10, 0xFFFF, 7, 0}, {0, 0, 0, own, 14, 1},
                    {0, 0, 0, static_cast<uint16_t>(own + 1), 15, 1}};
  world.g.player_danger[0] = 5;
  const QuantizedPose before = {0x0100, 0x0200, 0x0300, 0x0040, 0, 0};
  tick_sound(rig.app, before);
  EXPECT_EQ(rig.sounds(), (std::vector<std::string>{"sound 7 at 4608 13312 65535 from 256 512 768 64",
                                                   "sound 14 from 256 512 768 64"}));
  EXPECT_TRUE(world.g.sounds.empty());
  EXPECT_EQ(rig.audio->alarm, std::optional<bool>(true));
  EXPECT_EQ(rig.audio->rebuilds, 1u);

  // Without the listener of the tick's start, the sounds are placed from where the seat stands now.
  const ruv::sim::FlightState& f = rig.app.level_state->session.flight_states[0];
  const QuantizedPose after = quantize_pose(f.x, f.height, f.y, f.yaw, f.pitch);
  world.g.sounds = {{0, 0, 0, own, 14, 1}};
  rig.log.calls.clear();
  tick_sound(rig.app, std::nullopt);
  EXPECT_EQ(rig.sounds(), (std::vector<std::string>{"sound 14 from " + std::to_string(int16_t(after[0])) + " " +
                                                   std::to_string(int16_t(after[1])) + " " +
                                                   std::to_string(int16_t(after[2])) + " " + std::to_string(after[3])}));
}

TEST(AppTickSound, SoundOffSilencesRequestsAndSpeechButNotTheAlarmOrSubtitle) {
  SoundRig rig;
  rig.app.config.audio.sound = false;
  ruv::sim::World& world = rig.world();
  world.g.sounds = {{0, 0, 0, world.g.human_tag[0], 14, 1}};
  world.speech_cue = {1, 1};
  world.g.player_danger[0] = 1;
  tick_sound(rig.app, QuantizedPose{});
  EXPECT_TRUE(rig.sounds().empty());
  EXPECT_EQ(rig.audio->alarm, std::optional<bool>(true));
  EXPECT_EQ(rig.app.subtitle_text, std::optional<std::string>("The first words."));
  EXPECT_EQ(rig.app.subtitle_ticks, kSubtitleTicks);
}

TEST(AppTickSound, SpeechPlaysWithItsSubtitleAndAFailureIsANote) {
  SoundRig rig;
  rig.world().speech_cue = {1, 1};
  rig.audio->speech_error = "no speech clip for row 0 segment 1";
  testing::internal::CaptureStderr();
  tick_sound(rig.app, QuantizedPose{});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "note: speech: no speech clip for row 0 segment 1\n");
  EXPECT_EQ(rig.sounds(), (std::vector<std::string>{"speech 0 1"}));
  EXPECT_EQ(rig.app.subtitle_text, std::optional<std::string>("The first words."));

  // An empty entry, or subtitles off, leave the subtitle as it was.
  rig.app.subtitle_text = "earlier";
  rig.world().speech_cue = {1, 2};
  tick_sound(rig.app, QuantizedPose{});
  EXPECT_EQ(rig.app.subtitle_text, std::optional<std::string>("earlier"));
  rig.app.config.audio.subtitles = Subtitles::off;
  rig.world().speech_cue = {1, 1};
  tick_sound(rig.app, QuantizedPose{});
  EXPECT_EQ(rig.app.subtitle_text, std::optional<std::string>("earlier"));
}

TEST(AppTickSound, WithoutADeviceTheWorldIsStillDrained) {
  SoundRig rig(false);
  ruv::sim::World& world = rig.world();
  world.g.sounds = {{0, 0, 0, world.g.human_tag[0], 14, 1}};
  world.speech_cue = {1, 1};
  tick_sound(rig.app, QuantizedPose{});
  EXPECT_TRUE(world.g.sounds.empty());
  EXPECT_EQ(world.speech_cue.present, 0);
  EXPECT_FALSE(rig.app.subtitle_text.has_value());
}

// Taking the tick's sound for the local seat's real listener, with an audio system behind it,
// leaves every tick's hash where a program without audio has it.
TEST(AppTickSound, TheSimulationHashesDoNotDependOnTheAudio) {
  SoundRig heard;
  SoundRig silent(false);
  for (SoundRig* rig : {&heard, &silent}) {
    rig->app.forward = true;
    rig->app.fire_left_held = true;
  }
  for (int frame = 0; frame < 40; ++frame) {
    for (SoundRig* rig : {&heard, &silent}) {
      FramePacing pacing;
      pacing.dt = frame_seconds(50ms);
      run_play_ticks(rig->app, pacing);
    }
    ASSERT_EQ(heard.app.level_state->session.tick, silent.app.level_state->session.tick);
    ASSERT_EQ(ruv::sim::session_hash(heard.app.level_state->session),
              ruv::sim::session_hash(silent.app.level_state->session))
        << "frame " << frame;
  }
  EXPECT_GT(heard.app.level_state->session.tick, 40u);
  EXPECT_GT(heard.audio->rebuilds, 40u);
}

// The ambient flags as the ticks hand them to the audio system: whether the seat is over ground of
// tile type 0 (water) and its negation, an effect in state 6 within reach (a standing fire) and a
// house site while it stands in state 52 (it gets there after 30 ticks and leaves it 10 ticks
// later). Things 8 tiles away are out of reach; with sound off no flag is handed over, while the
// alarm still is.
TEST(AppTickSound, TheTicksHandTheAmbientFlagsToTheAudioSystem) {
  ruv::test::TempDir dir;
  const std::filesystem::path baked = dir.path() / "baked";
  ruv::test::write_play_tree(baked);
  struct Row {
    const char* what;
    uint16_t offset;  // tiles between the seat's start and the fire and the house site
    bool things;      // the fire and the house site are there
    bool tile0;       // the start moved into water, ground of tile type 0
    bool sound;
  };
  const Row rows[] = {
      {"beside the seat", 1, true, false, true},
      {"8 tiles away", 8, true, false, true},
      {"in water", 1, false, true, true},
      {"sound off", 1, true, false, false},
  };
  std::optional<std::pair<uint16_t, uint16_t>> water;  // a tile of type 0 amid others, from the first World
  for (uint32_t level = 0; level < std::size(rows); ++level) {
    const Row& row = rows[level];
    SCOPED_TRACE(row.what);
    ruv::import::LevelPackage package = ruv::test::sample_play_package(GameId::vn1);
    auto [x, y] = ruv::test::map_marker_centre(GameId::vn1);
    if (row.tile0) {
      ASSERT_TRUE(water);
      std::tie(x, y) = *water;
      for (ruv::formats::Thing& t : package.things.things)
        if (t.class_ == 3 && t.model == 4) t.x = x, t.y = y;  // the local seat's start marker
    }
    uint16_t slot = 0;
    for (const auto& t : package.things.things) slot = std::max(slot, static_cast<uint16_t>(t.slot + 1));
    for (const uint16_t model : {6, 45}) {
      if (!row.things) break;
      ruv::formats::Thing t = ruv::test::entity_thing(10, model, x, static_cast<uint16_t>(y + row.offset));
      t.slot = slot++;
      package.things.things.push_back(t);
    }
    ruv::test::write_package_file(baked / "vn1" / ("level-00" + std::to_string(level + 2) + ".obll"), package);
    ruv::test::ScriptedClock clock;
    ruv::test::PortLog log;
    Config config;
    config.audio.sound = row.sound;
    App app = ruv::test::play_app(ruv::test::load_play_level(baked, GameId::vn1, 1000, level + 2), config, clock);
    auto port = std::make_unique<ruv::test::FakeAudio>(log);
    ruv::test::FakeAudio& audio = *port;
    app.audio = std::move(port);
    const ruv::sim::World& world = *app.level_state->session.world;
    if (!water) {
      const auto all_water = [&](int cx, int cy) {
        for (int dy = -2; dy <= 2; ++dy)
          for (int dx = -2; dx <= 2; ++dx)
            if (world.g.t.type[static_cast<size_t>((cy + dy) * 256 + cx + dx)] != 0) return false;
        return true;
      };
      for (int cy = 16; cy < 240 && !water; ++cy)
        for (int cx = 16; cx < 240 && !water; ++cx)
          if (all_water(cx, cy)) water = {static_cast<uint16_t>(cx), static_cast<uint16_t>(cy)};
    }
    bool house_seen = false, house_gone = false;
    while (app.level_state->session.tick < 45) {
      const uint64_t before = app.level_state->session.tick;
      FramePacing pacing;
      pacing.dt = frame_seconds(20ms);
      run_play_ticks(app, pacing);
      if (app.level_state->session.tick == before) continue;  // a frame without a tick hands nothing
      bool house_52 = false;
      for (const ruv::sim::Entity& e : world.g.ent)
        house_52 = house_52 || (e.class64 == 10 && e.model65 == 45 && e.f70 == 52);
      house_seen = house_seen || house_52;
      house_gone = house_gone || (house_seen && !house_52);
      const bool near = row.things && row.offset == 1;
      const std::array<bool, 4> want =
          row.sound ? std::array<bool, 4>{row.tile0, !row.tile0, near, near && house_52}
                    : std::array<bool, 4>{};
      ASSERT_EQ(audio.ambient, want) << "tick " << app.level_state->session.tick;
      EXPECT_EQ(audio.alarm, std::optional<bool>(false));
    }
    EXPECT_EQ(house_seen && house_gone, row.things);
  }
}

}  // namespace tick_sound_test
