/*
 * Turns the game thread's audio requests into mixer commands and keeps the state needed to repeat
 * them on a new stream. Music, speech and sample calls look up their data in the loaded bundle,
 * which must come first, and send it through the output's command channel; the mixer answers
 * through status words alone. Those words lag behind what was sent, so starts are remembered with
 * the callback counter and merged with the published mask. The per-frame service runs the
 * watchdog, then sound requests, the danger layer and the duck.
 */
#include "audio/audio.hpp"

#include <algorithm>
#include <cmath>

#include "platform/diag.hpp"

namespace ruv::audio {

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kSampleTableIds = 256;  // sound ids are one byte
constexpr float kSpeechDuck = 0.33333334f;
// From 1/3 the duck is back at full after 17 service calls: 16 steps reach about 0.968 and the
// 17th would pass 1, where it is capped.
constexpr float kDuckRecovery = 0.03968254f;  // 5/126 per frame
// With the default steps the level rises from 0 to 126 in 26 service calls and falls back in 76.
constexpr float kDangerTop = 126.0f;

void send(AudioSystem& a, AudioCommand command) { a.output.sender.send(std::move(command)); }

// The counter wraps, so callers compare two readings by unsigned subtraction or inequality, never
// by order.
uint32_t callbacks(const AudioSystem& a) { return a.output.status->callbacks.load(std::memory_order_relaxed); }

// Whether commands reach a mixer (no device: they are dropped, and nothing will ever sound).
bool mixer_connected(const AudioSystem& a) { return a.output.sender.connected(); }

// Forgets remembered starts that belong to an older stream.
void sync_recent(AudioSystem& a) {
  // A rebuilt stream never receives commands sent to its predecessor, so starts noted for the old
  // generation would report voices that cannot sound.
  if (a.recent.generation != a.output.generation) {
    a.recent = RecentStarts{};
    a.recent.generation = a.output.generation;
  }
}

// Stamps each voice in the mask with the current callback count. A voice started again gets a
// fresh stamp, which restarts its wait of two callbacks.
void note_voice_starts(AudioSystem& a, uint32_t voices) {
  if (voices == 0 || !mixer_connected(a)) return;
  sync_recent(a);
  const uint32_t now = callbacks(a);
  a.recent.voices |= voices;
  for (uint32_t i = 0; i < kVoiceCount; ++i) {
    if (voices & (1u << i)) a.recent.voice_counter[i] = now;
  }
}

// Whether the mixer may still be about to start, or be playing, speech we sent.
bool speech_sounding(AudioSystem& a) {
  if (a.output.status->speech_playing.load(std::memory_order_relaxed)) return true;
  sync_recent(a);
  if (!a.recent.speech) return false;
  // One callback may already be under way when the command is sent and miss it, so only the second
  // proves that the status flag is up to date. Speech sent at count 10 is assumed to sound at 10
  // and 11, and from 12 on the flag alone decides.
  if (!mixer_connected(a) || callbacks(a) - a.recent.speech_counter >= 2) {
    a.recent.speech = false;
    return false;
  }
  return true;
}

// Drops the entries of voices that have finished on their own (or whose stream is gone), so
// their slots serve again and a stop never reaches a voice that another sound now uses. Kept
// entries of finished one-shot samples would fill all 32 slots for good and silence every later
// sample, so a slot comes back when its voice ends; only 32 voices that still sound refuse a
// sample, and that refusal is reported rather than passed off as played.
void prune_finished_samples(AudioSystem& a) {
  // Without a mixer the mask is 0, so every entry is dropped and the table cannot fill up while
  // nothing sounds.
  const uint32_t busy = mixer_connected(a) ? effective_busy_voices(a) : 0;
  std::erase_if(a.active_voices, [&](const ActiveSample& s) { return (busy & (1u << s.slot)) == 0; });
}

const formats::SoundBankIndex* find_bank(const formats::SoundIndex& index, uint32_t bank) {
  for (const formats::SoundBankIndex& b : index.banks) {
    if (b.bank == bank) return &b;
  }
  return nullptr;
}

Status no_bundle() { return Error{"no audio bundle loaded"}; }

// Needs current_music to be set. The handles are copied, not moved, so the samples stay here for a
// resend after a rebuild or for the cache after a stop.
void send_current_music(AudioSystem& a) {
  const CurrentMusic& m = *a.current_music;
  send(a, AudioCommand::play_music(m.main, m.danger, m.rate, m.channels, m.looping));
}

// The first step of the per-frame service.
void watchdog(AudioSystem& a, Clock::time_point now) {
  poll_audio_output(a.output);
  AudioWatchdog& w = a.watchdog;
  const uint32_t counter = callbacks(a);
  bool stalled = false;
  // Any change counts as progress, including the wrap from the highest value to 0.
  if (counter != w.last_counter) {
    w.last_counter = counter;
    w.last_progress = now;
  } else {
    stalled = now - w.last_progress >= kAudioStallTime;
  }
  // The first rebuild has no earlier one to wait for, so it counts as cooled down.
  const bool cooled = !w.last_rebuild || now - *w.last_rebuild >= kAudioRebuildCooldown;
  const bool requested = a.output.status->rebuild_requested.load(std::memory_order_relaxed);
  if (!cooled || !(requested || stalled)) return;
  // Stamped before the attempt, so a failed reopen also waits out the cooldown instead of being
  // tried again every frame.
  w.last_rebuild = now;
  if (!reopen_audio_output(a.output)) return;
  platform::trace_line("audio: output stream rebuilt");
  // The counter is read again and the clock restarted so that the new stream gets the full stall
  // time before it is judged.
  w.last_counter = callbacks(a);
  w.last_progress = now;
  send_stored_state(a);
}

}  // namespace

std::optional<SampleTable> build_sample_table(const formats::AudioBundle& bundle, uint32_t bank) {
  if (!bundle.sounds) return std::nullopt;
  const formats::SoundBankIndex* b = find_bank(bundle.sounds->index, bank);
  if (b == nullptr) return std::nullopt;
  const std::vector<uint8_t>& data = bundle.sounds->data;
  // The table reaches up to the highest usable id and holds at least one slot: ids 3 and 10 give
  // 11 slots, and those without an entry keep empty handles.
  uint32_t length = 1;
  for (const formats::SoundEntry& e : b->entries) {
    if (e.id < kSampleTableIds) length = std::max(length, e.id + 1);
  }
  SampleTable table;
  table.sample_rate = bundle.sounds->index.sample_rate;
  table.samples.resize(length);
  for (const formats::SoundEntry& e : b->entries) {
    if (e.id >= kSampleTableIds) continue;
    // Added in 64 bits, because a 32-bit sum of offset and length could wrap and pass the bounds
    // check.
    const uint64_t end = uint64_t{e.offset} + e.len;
    if (end > data.size()) continue;  // the loader refuses such bundles
    table.samples[e.id] = Pcm8(std::vector<uint8_t>(data.begin() + e.offset, data.begin() + static_cast<ptrdiff_t>(end)));
  }
  return table;
}

// Works from the values stored in AudioSystem, not from past commands. A setting survives a
// rebuild only if its setter stores it and this function sends it.
void send_stored_state(AudioSystem& a) {
  // The new mixer starts empty. Voices and speech are not restored; the request channels forget
  // theirs so that ambient loops start again on the new stream.
  send(a, AudioCommand::set_volumes(a.sfx_volume, a.music_volume, a.speech_volume));
  send(a, AudioCommand::set_paused(a.paused));
  send(a, AudioCommand::set_duck(a.duck));
  const float level = a.danger_level / kDangerTop;
  // The mix is the square of the level, as in the per-frame service: level 63 of 126 gives 0.25.
  send(a, AudioCommand::set_danger_mix(level * level));
  if (a.current_track && a.current_music) send_current_music(a);
  for (SoundChannel& c : a.sndmix.channels) c = SoundChannel{};
  a.active_voices.clear();
}

AudioSystem audio_system_new() {
  AudioSystem a;
  a.output = open_audio_output();
  // Without this the first service call would measure the stall from the clock's epoch and could
  // take a new stream for a dead one.
  a.watchdog.last_progress = Clock::now();
  a.recent.generation = a.output.generation;
  return a;
}

// Also forgets starts that are old enough, which is why it needs a mutable system. A voice sent at
// count 40 is added to the mask at 40 and 41; from 42 on the published bit alone counts.
uint32_t effective_busy_voices(AudioSystem& a) {
  uint32_t mask = a.output.status->busy_voices.load(std::memory_order_relaxed);
  sync_recent(a);
  if (a.recent.voices == 0) return mask;
  if (!mixer_connected(a)) {
    a.recent.voices = 0;
    return mask;
  }
  const uint32_t now = callbacks(a);
  for (uint32_t i = 0; i < kVoiceCount; ++i) {
    const uint32_t bit = 1u << i;
    if ((a.recent.voices & bit) == 0) continue;
    if (now - a.recent.voice_counter[i] >= 2) {
      a.recent.voices &= ~bit;  // the mask has seen it by now
    } else {
      mask |= bit;
    }
  }
  return mask;
}

Status load_audio_bundle(AudioSystem& a, const std::filesystem::path& dir, uint32_t bank) {
  // The bundle is moved out first, so a failed read leaves none loaded, and one from another
  // directory is freed before the new one is read.
  std::optional<formats::AudioBundle> old = std::move(a.bundle);
  a.bundle.reset();
  formats::AudioBundle bundle;
  if (old && old->dir == dir) {
    bundle = std::move(*old);
  } else {
    old.reset();
    formats::BundleResult<formats::AudioBundle> read = formats::read_audio_bundle(dir);
    if (!read) return Error{formats::bundle_error_display(read.error())};
    bundle = std::move(read).value();
  }
  // Replaced even when the bank is missing: the bundle then stays loaded without a table, and
  // request_sound ignores its calls. The bank used by play_sample is not touched here;
  // select_sample_bank sets it.
  a.sample_table = build_sample_table(bundle, bank);
  a.bundle = std::move(bundle);
  if (!a.sample_table) return Error{dir.string() + ": no sample bank " + std::to_string(bank)};
  return {};
}

Status play_music(AudioSystem& a, const std::string& name, bool looping) {
  // Compares the name alone, so asking for the playing track with another looping value changes
  // nothing.
  if (a.current_track && *a.current_track == name) return {};
  if (!a.bundle) return no_bundle();
  if (!a.bundle->music) return Error{"bundle has no music"};
  const formats::MusicTrack* track = nullptr;
  for (const formats::MusicTrack& t : a.bundle->music->tracks) {
    if (t.name == name) {
      track = &t;
      break;
    }
  }
  if (track == nullptr) return Error{"no music track named " + name};

  CurrentMusic next;
  next.looping = looping;
  // The cache is used up by any start that gets this far, whether it matches or not.
  std::optional<MusicCache> cache = std::move(a.music_cache);
  a.music_cache.reset();
  // The preference is part of the key because the same track name can stand for two different
  // recordings.
  if (cache && cache->name == name && cache->gm_preferred == a.gm_preferred) {
    next.main = std::move(cache->main);
    next.danger = std::move(cache->danger);
    next.rate = cache->rate;
    next.channels = cache->channels;
  } else {
    cache.reset();
    // A track without a gm_file falls back to its ordinary file. The danger layer is chosen by the
    // same test, so both layers come from the same set.
    const bool gm = a.gm_preferred && track->gm_file.has_value();
    const std::string& main_file = gm ? *track->gm_file : track->file;
    const std::optional<std::string>& danger_file = gm ? track->gm_danger_file : track->danger_file;
    Result<DecodedAudio> main = decode_flac_file(a.bundle->dir / main_file);
    if (!main) return main.error();
    next.main = std::move(main->samples);
    next.rate = main->rate;
    next.channels = main->channels;
    if (danger_file) {
      Result<DecodedAudio> danger = decode_flac_file(a.bundle->dir / *danger_file);
      if (!danger) return danger.error();
      next.danger = std::move(danger->samples);
    }
  }
  // Reached only after every needed file has decoded, so a failed start leaves the previous track
  // playing and recorded. It must be stored before the send, which reads it from here.
  a.current_music = std::move(next);
  send_current_music(a);
  a.current_track = name;
  return {};
}

// Moves the buffers into the cache so that the same track can restart without decoding. A second
// stop finds no current track and leaves the cache as it is.
void stop_music(AudioSystem& a) {
  send(a, AudioCommand::stop_music());
  if (a.current_track && a.current_music) {
    CurrentMusic& m = *a.current_music;
    a.music_cache = MusicCache{*a.current_track, a.gm_preferred, std::move(m.main), std::move(m.danger), m.rate,
                               m.channels};
  }
  a.current_track.reset();
  a.current_music.reset();
}

Status play_speech(AudioSystem& a, uint32_t row, uint32_t segment) {
  if (!a.bundle) return no_bundle();
  if (!a.bundle->speech) return Error{"bundle has no speech"};
  const formats::SpeechClip* clip = nullptr;
  for (const formats::SpeechClip& c : a.bundle->speech->clips) {
    if (c.row == row && c.segment == segment) {
      clip = &c;
      break;
    }
  }
  if (clip == nullptr) return {};  // not every cue has a clip: nothing to say
  Result<DecodedAudio> speech = decode_flac_file(a.bundle->dir / clip->file);
  if (!speech) return speech.error();
  // The samples are handed over without a copy kept here, so speech cannot be resent after a
  // rebuild.
  send(a, AudioCommand::play_speech(std::move(speech->samples), speech->rate, speech->channels));
  if (mixer_connected(a)) {
    sync_recent(a);
    a.recent.speech = true;
    a.recent.speech_counter = callbacks(a);
  }
  a.duck = kSpeechDuck;
  send(a, AudioCommand::set_duck(a.duck));
  return {};
}

void stop_speech(AudioSystem& a) {
  send(a, AudioCommand::stop_speech());
  // Forgets the remembered start so that it no longer counts as sounding. The duck then jumps
  // straight to full instead of climbing in steps.
  a.recent.speech = false;
  a.duck = 1.0f;
  send(a, AudioCommand::set_duck(1.0f));
}

void set_audio_volumes(AudioSystem& a, float sfx, float music, float speech) {
  a.sfx_volume = sfx;
  a.music_volume = music;
  a.speech_volume = speech;
  send(a, AudioCommand::set_volumes(sfx, music, speech));
}

void set_audio_paused(AudioSystem& a, bool paused) {
  a.paused = paused;
  send(a, AudioCommand::set_paused(paused));
}

// Stops only voices listed in active_voices, that is, those started by play_sample_in_bank; voices
// of sound requests are not in that list.
void select_sample_bank(AudioSystem& a, uint32_t bank) {
  if (bank == a.bank) return;
  prune_finished_samples(a);
  for (const ActiveSample& s : a.active_voices) send(a, AudioCommand::stop_voice(s.slot));
  a.active_voices.clear();
  a.bank = bank;
}

Status play_sample_in_bank(AudioSystem& a, uint32_t bank, uint32_t id, bool looping) {
  if (!a.bundle) return no_bundle();
  if (!a.bundle->sounds) return Error{"bundle has no samples"};
  const formats::SoundSamples& sounds = *a.bundle->sounds;
  const formats::SoundBankIndex* b = find_bank(sounds.index, bank);
  const formats::SoundEntry* entry = nullptr;
  if (b != nullptr) {
    for (const formats::SoundEntry& e : b->entries) {
      if (e.id == id) {
        entry = &e;
        break;
      }
    }
  }
  const std::string which = std::to_string(bank) + ":" + std::to_string(id);
  if (entry == nullptr) return Error{"no sample " + std::to_string(id) + " in bank " + std::to_string(bank)};
  const uint64_t end = uint64_t{entry->offset} + entry->len;
  if (end > sounds.data.size()) return Error{"sample " + which + " overruns the blob"};
  if (entry->len == 0) return Error{"sample " + which + " is empty"};  // it could never sound

  // Must come before the slot search, since it frees the slots of samples that have ended.
  prune_finished_samples(a);
  int slot = -1;
  // Searches from voice 31 downwards: with 31 and 30 taken, the sample gets 29.
  for (int s = static_cast<int>(kVoiceCount) - 1; s >= 0 && slot < 0; --s) {
    const bool used = std::any_of(a.active_voices.begin(), a.active_voices.end(),
                                  [&](const ActiveSample& v) { return v.slot == s; });
    if (!used) slot = s;
  }
  if (slot < 0) {
    return Error{"no free voice for sample " + std::to_string(id) + " in bank " + std::to_string(bank)};
  }
  // The bytes are copied out of the bundle, so the voice can go on after the bundle is replaced.
  Pcm8 pcm(std::vector<uint8_t>(sounds.data.begin() + entry->offset, sounds.data.begin() + static_cast<ptrdiff_t>(end)));
  const auto voice = static_cast<uint8_t>(slot);
  send(a, AudioCommand::start_voice(voice, std::move(pcm), sounds.index.sample_rate, 32767, 32767, looping));
  // Without this note the next prune could find the voice missing from the published mask and drop
  // the entry added below, and a later stop would not reach it.
  note_voice_starts(a, 1u << voice);
  a.active_voices.push_back(ActiveSample{voice, id});
  return {};
}

Status play_sample(AudioSystem& a, uint32_t id, bool looping) { return play_sample_in_bank(a, a.bank, id, looping); }

// Matches by id alone: every listed voice with that id stops, whichever bank it came from.
void stop_sample(AudioSystem& a, uint32_t id) {
  prune_finished_samples(a);
  for (const ActiveSample& s : a.active_voices) {
    if (s.id == id) send(a, AudioCommand::stop_voice(s.slot));
  }
  std::erase_if(a.active_voices, [&](const ActiveSample& s) { return s.id == id; });
}

void stop_all_samples(AudioSystem& a) {
  prune_finished_samples(a);
  for (const ActiveSample& s : a.active_voices) send(a, AudioCommand::stop_voice(s.slot));
  a.active_voices.clear();
}

void request_sound(AudioSystem& a, uint8_t id, const SoundEmitter& emitter, const SoundListener& listener) {
  if (a.sample_table) sndmix_request(a.sndmix, id, emitter, listener);
}

void reset_sound_requests(AudioSystem& a) { clear_sndmix_state(a.sndmix, a.output.sender); }

void rebuild_audio_output(AudioSystem& a) { rebuild_audio_output(a, Clock::now()); }

void rebuild_audio_output(AudioSystem& a, Clock::time_point now) {
  // Comes first because a rebuild resets the sound channels and the mixer; requests resolved below
  // then go to the new stream.
  watchdog(a, now);

  if (a.sample_table) {
    resolve_sound_requests(a.sndmix, *a.sample_table, effective_busy_voices(a), a.output.sender);
    // Notes these starts so that the next frame's mask already includes them, even if no callback
    // has run in between.
    note_voice_starts(a, a.sndmix.started_voices);
  }

  const float target = a.danger_wanted ? kDangerTop : 0.0f;
  // The tolerance stops the commands once the level has arrived. The clamp below makes it land
  // exactly: 125 plus 5 becomes 126, not 130.
  if (std::fabs(a.danger_level - target) > 1.1920929e-7f) {
    a.danger_level += a.danger_wanted ? a.danger_step_up : a.danger_step_down;
    a.danger_level = std::clamp(a.danger_level, 0.0f, kDangerTop);
    const float level = a.danger_level / kDangerTop;
    send(a, AudioCommand::set_danger_mix(level * level));
  }

  // Speech is checked only while ducked, and the duck holds its value until the speech has ended.
  if (a.duck < 1.0f && !speech_sounding(a)) {
    a.duck = std::min(a.duck + kDuckRecovery, 1.0f);
    send(a, AudioCommand::set_duck(a.duck));
  }
}

}  // namespace ruv::audio
