/*
 * Turns what the world wants heard in a tick into calls of the audio system. tick_sound drives it:
 * it drains the world's cues, places the listener through quantize_pose and sound_listener,
 * filters each request through request_emitter and passes a narration cue to narrate. narrate asks
 * speech_clip for the clip and subtitle_entry for the text; both take the flag that
 * campaign_bonus_flag reads from the campaign. The subtitle and its countdown are left in the App.
 */
#include "app/play/tick_sound.hpp"

#include <algorithm>
#include <cmath>
#include <variant>

#include "app/play/app.hpp"
#include "platform/diag.hpp"
#include "sim/engine/audio_cues.hpp"
#include "sim/flight_float.hpp"

namespace ruv::app {

namespace {

// Clamped into lo..hi and truncated; NaN counts as 0.
int32_t clamp_to(float v, float lo, float hi) {
  // Both range checks are false for NaN, and converting NaN to an integer is undefined, so it has
  // to be caught first.
  if (std::isnan(v)) return 0;
  if (v < lo) return static_cast<int32_t>(lo);
  if (v > hi) return static_cast<int32_t>(hi);
  return static_cast<int32_t>(v);
}

// 300.5 cells wraps to 44.5 and becomes 11392. The clamp keeps a product that rounds up to 65536
// within 16 bits.
uint16_t map_word(float v) { return static_cast<uint16_t>(clamp_to(sim::wrap_float(v, 256.0f) * 256.0f, 0, 65535)); }

// Half a turn gives 1024. The mask folds a value that rounds up to a full 2048 back to 0.
uint16_t angle_word(float v) {
  return static_cast<uint16_t>(clamp_to(sim::wrap_float(v, sim::kTwoPi) * sim::kInvAngleUnit, 0, 65535) & 0x7FF);
}

}  // namespace

QuantizedPose quantize_pose(float x, float height, float y, float yaw, float pitch) {
  // Goes through a signed word so that heights below zero keep their bits: -1.0 becomes -256,
  // stored as 0xFF00, and sound_listener casts it back. A height of 200 would be 51200 and stops
  // at 32767.
  const int16_t h = static_cast<int16_t>(clamp_to(height * 256.0f, -32768, 32767));
  return {map_word(x), map_word(y), static_cast<uint16_t>(h), angle_word(yaw), angle_word(-pitch), 0};
}

audio::SoundListener sound_listener(const QuantizedPose& pose) {
  return {static_cast<int16_t>(pose[0]), static_cast<int16_t>(pose[1]), static_cast<int16_t>(pose[2]), pose[3]};
}

namespace {

// The first and the last subtitle entry of each level 0..24: cues 1..8 run from the first, cue 9 is the last.
constexpr std::array<uint16_t, 25> kFirstSubtitle = {48,  54,  60,  66,  69,  72,  77,  79,  86,  92,  97,  102, 105,
                                                     110, 115, 118, 124, 126, 131, 133, 136, 140, 143, 151, 156};
constexpr std::array<uint16_t, 25> kLastSubtitle = {53,  59,  65,  68,  71,  76,  78,  85,  91,  96,  101, 104, 109,
                                                    114, 117, 123, 125, 130, 132, 135, 139, 142, 150, 156, 158};

bool bonus_level(uint32_t level) { return level >= 30 && level <= 34; }

// The world's request as the audio system plays it: the local seat's own sounds without a
// position, another seat's never, anything else where it was made.
std::optional<audio::SoundEmitter> request_emitter(const sim::World& world, const sim::SoundRequest& request) {
  if (request.flag != 0) {
    // The range check must stand before the index: a local seat without a tag hears none of the
    // flagged sounds.
    if (g_local_seat >= world.g.human_tag.size() || request.entity != world.g.human_tag[g_local_seat])
      return std::nullopt;
    return audio::SoundEmitter{};
  }
  return audio::SoundEmitter{true, static_cast<int16_t>(request.x), static_cast<int16_t>(request.y),
                             static_cast<int16_t>(request.z), request.entity};
}

// Speech needs both the sound and the speech switch, subtitles just their own setting, so a muted
// game still shows the line. A clip that fails to play is reported and the subtitle follows
// regardless.
void narrate(App& app, const LoadedLevel& level, uint8_t cue) {
  const bool campaign = campaign_bonus_flag(app);
  const AudioConfig& audio = app.config.audio;
  if (audio.sound && audio.speech) {
    const auto [row, segment] = speech_clip(level.level_number, cue, campaign);
    if (Status played = app.audio->play_speech(row, segment); !played)
      platform::write_stderr("note: speech: " + played.error().message + "\n");
  }
  if (audio.subtitles != Subtitles::on) return;
  const std::optional<uint32_t> entry = subtitle_entry(level.level_number, cue, campaign);
  // An entry outside the table or an empty text returns before the App is touched, so a subtitle
  // already showing runs on.
  if (!entry || *entry >= level.text_table.size() || level.text_table[*entry].empty()) return;
  app.subtitle_text = level.text_table[*entry];
  app.subtitle_ticks = kSubtitleTicks;
}

}  // namespace

std::optional<uint32_t> subtitle_entry(uint32_t level, uint8_t cue, bool campaign_flag) {
  if (cue == kCampaignCue) return 284u + (campaign_flag ? 1u : 0u);
  // Must precede the size check, since levels 30..34 lie beyond the tables. They borrow lines: 101
  // is level 10's last entry, and 51 is level 0's cue 4 (48 + 4 - 1). speech_clip borrows the same
  // two, as {10, 9} and {0, 4}.
  if (bonus_level(level)) return cue == 9 ? 101u : 51u;
  if (level >= kFirstSubtitle.size()) return std::nullopt;
  // Level 5 with cue 3 gives 72 + 3 - 1 = 74.
  if (cue >= 1 && cue <= 8) return kFirstSubtitle[level] + cue - 1u;
  if (cue == 9) return kLastSubtitle[level];
  return std::nullopt;
}

std::pair<uint32_t, uint32_t> speech_clip(uint32_t level, uint8_t cue, bool campaign_flag) {
  if (cue == kCampaignCue) return {25u + (campaign_flag ? 1u : 0u), 0u};
  if (bonus_level(level)) return cue == 9 ? std::pair<uint32_t, uint32_t>{10, 9} : std::pair<uint32_t, uint32_t>{0, 4};
  return {level, cue};
}

bool campaign_bonus_flag(const App& app) {
  if (!app.campaign) return false;
  const auto* record = std::get_if<Vn2CampaignRecord>(&app.campaign->record);
  if (!record) return false;
  return std::ranges::any_of(record->portals, [](const Vn2Portal& p) {
    return p.bonus_level != 0 && (p.state == 1 || p.state == 2);
  });
}

void tick_sound(App& app, const std::optional<QuantizedPose>& listener_before) {
  sim::World* world = app.level_state && app.level_state->session.world ? &*app.level_state->session.world : nullptr;
  if (!app.audio) {
    // The cues are taken and dropped, so zeros do for the seat and position.
    if (world) (void)sim::take_audio_cues(*world, 0, 0, 0, 0);
    return;
  }
  if (world) {
    const sim::SimSession& session = app.level_state->session;
    RUV_ASSERT(g_local_seat < session.flight_states.size() && "the local seat has a flight row");
    const sim::FlightState& f = session.flight_states[g_local_seat];
    const QuantizedPose after = quantize_pose(f.x, f.height, f.y, f.yaw, f.pitch);
    const sim::AudioCues cues = sim::take_audio_cues(*world, g_local_seat, after[0], after[1], after[2]);
    if (app.config.audio.sound) {
      // The listener stands at the pose before the tick when one is given, although the cues were
      // taken with the pose after it.
      const audio::SoundListener listener = sound_listener(listener_before.value_or(after));
      for (const sim::SoundRequest& request : cues.requests)
        if (std::optional<audio::SoundEmitter> emitter = request_emitter(*world, request))
          app.audio->request_sound(request.sound, *emitter, listener);
      const bool tile0 = cues.listener_on_tile0 != 0;
      app.audio->set_ambient_flags({tile0, !tile0, cues.near_effect_state6 != 0, cues.near_ball_state52 != 0});
    }
    // Outside the sound switch, so the alarm state follows the world even while sound is off.
    app.audio->set_seat_alarm(cues.danger != 0);
    if (cues.speech_cue.present != 0) narrate(app, app.level_state->level, cues.speech_cue.value);
  }
  // Runs without a world too, so the output is also serviced when no level is loaded.
  app.audio->rebuild_output();
}

}  // namespace ruv::app
