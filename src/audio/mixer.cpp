/*
 * Decides which sounds get a mixer voice, and how loud, from distance, bearing and a policy per
 * sound id. sndmix_request works out volume, pan and tag and leaves at most one pending request
 * per id in SndmixState. resolve_sound_requests then frees finished channels, moves the loops and
 * ramps, and starts voices from what is pending. The channel table is the only record of what each
 * voice plays, so it must change together with each start or stop command.
 */
#include "audio/mixer.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <numbers>
#include <string>

#include "platform/diag.hpp"
#include "platform/env.hpp"
#include "platform/result.hpp"

namespace ruv::audio {

namespace {

// Both ends are included: {3, 4} names two ids, {9, 9} one.
struct IdRange {
  uint8_t first;
  uint8_t last;
};

using PolicyTable = std::array<SoundPolicy, kSoundIds>;

struct PolicyRow {
  SoundPolicy policy;
  std::initializer_list<IdRange> ids;
};

// Every id is named by exactly one row (checked when the table is built).
PolicyTable make_policy_table(std::initializer_list<PolicyRow> rows) {
  PolicyTable table{};
  std::array<bool, kSoundIds> seen{};
  for (const PolicyRow& row : rows) {
    for (IdRange r : row.ids) {
      // The counter is wider than the uint8_t bounds, so a range ending at 255 could not wrap and
      // loop forever.
      for (uint32_t id = r.first; id <= r.last; ++id) {
        RUV_ASSERT(id < kSoundIds && !seen[id]);
        seen[id] = true;
        table[id] = row.policy;
      }
    }
  }
  for (bool s : seen) RUV_ASSERT(s);
  return table;
}

const PolicyTable& first_game_policies() {
  static const PolicyTable table = make_policy_table({
      {SoundPolicy::Restart, {{3, 4}, {9, 9}, {15, 16}, {18, 28}, {30, 30}, {40, 40}, {42, 45}}},
      {SoundPolicy::Keep, {{7, 8}, {10, 13}, {17, 17}, {32, 39}, {41, 41}}},
      {SoundPolicy::RestartPlayerOnly, {{14, 14}, {29, 29}}},
      {SoundPolicy::Loop, {{1, 2}, {5, 5}, {31, 31}}},
      {SoundPolicy::Drop, {{0, 0}, {6, 6}, {46, 69}}},
  });
  return table;
}

const PolicyTable& second_game_policies() {
  static const PolicyTable table = make_policy_table({
      {SoundPolicy::Restart,
       {{3, 4}, {6, 6}, {9, 11}, {15, 15}, {18, 28}, {30, 30}, {38, 38}, {40, 41}, {48, 48}, {50, 53}, {60, 61},
        {63, 64}}},
      {SoundPolicy::Keep,
       {{7, 8}, {12, 13}, {16, 17}, {32, 34}, {37, 37}, {39, 39}, {42, 44}, {46, 46}, {54, 59}, {62, 62},
        {65, 69}}},
      {SoundPolicy::RestartPlayerOnly, {{14, 14}, {29, 29}}},
      {SoundPolicy::Loop, {{1, 2}, {5, 5}, {31, 31}}},
      {SoundPolicy::Feed, {{47, 47}, {49, 49}}},
      {SoundPolicy::Drop, {{0, 0}, {35, 36}, {45, 45}}},
  });
  return table;
}

// Under the second game's rules these ids share one channel whatever their source.
bool shares_one_channel(uint32_t id) {
  switch (id) {
    case 7: case 32: case 38: case 42: case 43: case 44: case 46: case 47:
    case 49: case 50: case 51: case 52: case 53: case 58: case 59: case 62:
      return true;
    default:
      return false;
  }
}

struct AmbientLoop {
  uint8_t sound;
  uint32_t volume;  // in units of 256
};
// The order matches the flags in ambient_loops. These ids have the Loop policy under both rule
// sets, so only the flags start them, not requests.
constexpr std::array<AmbientLoop, kAmbientLoops> kAmbient{{{1, 70}, {2, 70}, {5, 120}, {31, 85}}};

constexpr int64_t kCullDistanceSquared = 150994944;  // 12288^2

void trace(const std::string& line) {
  if (sound_trace_enabled()) platform::trace_line(line);
}

// Rounds down: 99 gives 9. The floating-point root is just a first guess, and the two loops
// correct it by whole steps.
int64_t isqrt(int64_t v) {
  auto r = static_cast<int64_t>(std::sqrt(static_cast<double>(v)));
  while (r > 0 && r * r > v) --r;
  while ((r + 1) * (r + 1) <= v) ++r;
  return r;
}

// Null for an id beyond the bank or an empty handle. The pointer refers into the table, and
// callers pass a copy of the handle to start.
const Pcm8* table_sample(const SampleTable& table, uint32_t id) {
  if (id >= table.samples.size() || !table.samples[id]) return nullptr;
  return &table.samples[id];
}

// Working view of one resolve call. The busy mask is the one passed in and does not follow
// commands sent during the call; limit is the last channel index that new sounds may take,
// inclusive.
struct Resolver {
  SndmixState& s;
  const SampleTable& table;
  uint32_t busy;
  CommandSender& sender;
  uint32_t limit;

  // Both tests are needed: a channel released in this call may have a voice that still sounds, and
  // it is not offered again until a later mask shows that voice idle.
  bool is_free(uint32_t i) const { return !s.channels[i].active && (busy & (1u << i)) == 0; }
  int first_free() const {
    for (uint32_t i = 0; i <= limit; ++i) {
      if (is_free(i)) return static_cast<int>(i);
    }
    return -1;
  }
  // Searches all channels, not just those up to limit. Tag and sound must both match, so two
  // entities can play the same sound on separate channels.
  int find(uint16_t tag, uint32_t sound) const {
    for (uint32_t i = 0; i < kVoiceCount; ++i) {
      const SoundChannel& c = s.channels[i];
      if (c.active && c.tag == tag && c.sound_id == sound) return static_cast<int>(i);
    }
    return -1;
  }
  // The caller must fill in the channel entry straight afterwards, or first_free would hand out
  // the same slot again.
  void start(int slot, Pcm8 pcm, uint32_t rate, uint16_t volume, uint16_t pan, bool looping) {
    sender.send(AudioCommand::start_voice(static_cast<uint8_t>(slot), std::move(pcm), rate, volume, pan, looping));
    s.started_voices |= 1u << slot;
  }
  void set_volume(uint32_t slot, uint32_t volume) {
    sender.send(AudioCommand::set_voice_volume(static_cast<uint8_t>(slot),
                                               static_cast<uint16_t>(std::min<uint32_t>(volume, 32767))));
  }
};

}  // namespace

std::string_view to_string(SoundPolicy policy) {
  switch (policy) {
    case SoundPolicy::Restart: return "restart";
    case SoundPolicy::Keep: return "keep";
    case SoundPolicy::RestartPlayerOnly: return "restart-player-only";
    case SoundPolicy::Loop: return "loop";
    case SoundPolicy::Feed: return "feed";
    case SoundPolicy::Drop: return "DROP:policy";
  }
  return "DROP:policy";
}

SoundPolicy sound_policy(uint32_t id, bool second_game_rules) {
  if (id >= kSoundIds) return SoundPolicy::Drop;
  return second_game_rules ? second_game_policies()[id] : first_game_policies()[id];
}

bool sound_trace_enabled() {
  static const bool enabled = platform::env_present("RUV_SOUND_TRACE");
  return enabled;
}

void sndmix_request(SndmixState& s, uint8_t id, const SoundEmitter& emitter, const SoundListener& listener) {
  const std::string sid = std::to_string(id);
  if (id >= kSoundIds) {
    trace("SNDMIX id=" + sid + " DROP:range");
    return;
  }
  // A sound at the player keeps these values: full volume, centred pan and tag 0.
  int64_t vol = 32767;
  int64_t pan = 32767;
  uint16_t tag = 0;
  bool player = true;
  if (emitter.positional) {
    // Subtracting modulo 65536 makes coordinates wrap around: x 32760 heard from -32760 gives -16,
    // not 65520.
    const auto dx = static_cast<int16_t>(static_cast<uint16_t>(emitter.x) - static_cast<uint16_t>(listener.x));
    const auto dy = static_cast<int16_t>(static_cast<uint16_t>(emitter.y) - static_cast<uint16_t>(listener.y));
    const int64_t d2 = int64_t{dx} * dx + int64_t{dy} * dy;
    const int64_t dist = isqrt(d2);
    if (d2 > kCullDistanceSquared) {
      trace("SNDMIX id=" + sid + " DROP:cull dist=" + std::to_string(dist) + " units");
      return;
    }
    // Bearing 0 points toward negative y and 512 toward positive x.
    double bearing = std::atan2(static_cast<double>(dx), static_cast<double>(-dy)) / (2.0 * std::numbers::pi) * 2048.0;
    if (bearing < 0.0) bearing += 2048.0;
    const auto bearing_units = static_cast<int64_t>(bearing);
    // The second modulo keeps the result in 0..2047: bearing 100 with heading 300 gives -200, then
    // 1848. Folding turns that into 200 units off the facing direction.
    const int64_t rel = (((bearing_units - listener.heading) % 2048) + 2048) % 2048;
    const int64_t fold = rel <= 1024 ? rel : 2048 - rel;
    // Hearing reaches 12288 units ahead but 6144 behind, and volume falls linearly to 0 there. At
    // distance 3072 that gives 24575 ahead and 16383 behind. Beyond reach the volume is negative,
    // which the quiet test also drops.
    const int64_t reach = (1024 - fold / 2) * 12;
    vol = (reach - dist) * 32767 / reach;
    if (vol < 512) {
      trace("SNDMIX id=" + sid + " DROP:quiet dist=" + std::to_string(dist) + " vol=" + std::to_string(vol));
      return;
    }
    vol = std::min<int64_t>(vol, 32767);
    if (dist < 321 || rel == 0 || rel == 1024) {
      pan = 32767;
    } else {
      // The offset peaks at a right angle: rel 512 gives pan 65535, and rel 1536 gives 0 after the
      // clamp, so both fit uint16_t.
      int64_t side = std::min(fold, 1024 - fold) * 64;
      if (rel >= 1024) side = -side;
      pan = 32767 + std::max<int64_t>(side, -32767);
    }
    // With tag 0, find matches a shared sound whichever entity asked for it.
    tag = s.second_game_rules && shares_one_channel(id) ? 0 : emitter.tag;
    player = false;
  }
  const SoundPolicy policy = sound_policy(id, s.second_game_rules);
  trace("SNDMIX id=" + sid + " vol=" + std::to_string(vol) + " pan=" + std::to_string(pan) +
        " tag=" + std::to_string(tag) + " player=" + (player ? "true" : "false") +
        " policy=" + std::string(to_string(policy)));
  if (policy == SoundPolicy::Loop || policy == SoundPolicy::Drop) return;
  PendingSoundRequest& slot = s.requests[id];
  // A pending request gives way unless it is louder by more than 8: 1000 is replaced by 992 but
  // not by 991. Under the second game's rules, ids from 65 up take the latest request.
  if (!(s.second_game_rules && id >= 65) && slot.pending && int64_t{slot.vol} - 8 > vol) return;
  if (policy == SoundPolicy::RestartPlayerOnly && !player) return;
  slot.vol = static_cast<uint16_t>(vol);
  slot.pan = static_cast<uint16_t>(pan);
  slot.tag = tag;
  slot.player = player;
  slot.pending = true;
  slot.restart = policy == SoundPolicy::Restart || policy == SoundPolicy::RestartPlayerOnly;
}

// The order of the steps matters: finished channels are released before anything looks for a free
// one, and a loop started in step 2 gets its first volume in step 3 of the same call.
void resolve_sound_requests(SndmixState& s, const SampleTable& table, uint32_t busy_voices, CommandSender& sender) {
  Resolver r{s, table, busy_voices, sender, s.second_game_rules ? 9u : 31u};
  s.started_voices = 0;

  // 1. Channels whose voice has finished on its own.
  for (uint32_t i = 0; i < kVoiceCount; ++i) {
    SoundChannel& c = s.channels[i];
    // Held channels are skipped even when their voice is silent; a completed fade-out or
    // clear_sndmix_state releases them.
    if (c.active && !c.held && (busy_voices & (1u << i)) == 0) {
      c.active = false;
      c.ramp = ChannelRamp::None;
    }
  }

  // 2. Ambient loops.
  for (uint32_t l = 0; l < kAmbientLoops; ++l) {
    const AmbientLoop& loop = kAmbient[l];
    const bool wanted = s.ambient_loops[l];
    const uint32_t target = loop.volume * 256;
    const int found = r.find(0, loop.sound);
    if (found >= 0) {
      SoundChannel& c = s.channels[static_cast<uint32_t>(found)];
      if (wanted) {
        // The current volume is left alone, so a loop wanted again during its fade climbs from
        // where it is.
        if (c.ramp != ChannelRamp::Up || c.target != target) {
          c.ramp = ChannelRamp::Up;
          c.target = target;
        }
      } else if (c.ramp != ChannelRamp::FadeOut) {
        c.ramp = ChannelRamp::FadeOut;
      }
    } else if (wanted) {
      const int slot = r.first_free();
      if (slot < 0) continue;
      const Pcm8* sample = table_sample(table, loop.sound);
      if (sample == nullptr) continue;
      r.start(slot, *sample, table.sample_rate, 0, 32767, true);
      s.channels[static_cast<uint32_t>(slot)] = SoundChannel{ChannelRamp::Up, target, 0, true, 0, loop.sound, true};
    }
  }

  // 3. Volume ramps. The fade-out subtracts without wrapping below zero: a wrapped volume would
  // read as loud and keep the voice from ever being stopped.
  for (uint32_t i = 0; i < kVoiceCount; ++i) {
    SoundChannel& c = s.channels[i];
    if (c.ramp == ChannelRamp::Up) {
      // The ramp ends one below the target: volume 70 gives target 17920 and ceiling 17919,
      // reached from 0 in nine calls.
      const uint32_t ceiling = c.target > 0 ? c.target - 1 : 0;
      c.current = std::min(std::min(c.current, 32767u) + 2048u, ceiling);
      c.current = std::min(c.current, 32767u);
      r.set_volume(i, c.current);
      if (c.current >= ceiling || c.current >= 32767) c.ramp = ChannelRamp::None;
    } else if (c.ramp == ChannelRamp::FadeOut) {
      c.current = c.current > 2048 ? c.current - 2048 : 0;
      // At 4096 or less the voice is stopped instead of fading to zero. From 17919 the seventh
      // step gives 3583 and stops it.
      if (c.current > 4096) {
        r.set_volume(i, c.current);
      } else {
        sender.send(AudioCommand::stop_voice(static_cast<uint8_t>(i)));
        c.ramp = ChannelRamp::None;
        c.current = 0;
        c.active = false;
        c.held = false;
      }
    }
  }

  // 4. Requests in id order.
  std::array<bool, kSoundIds> fed{};
  // When channels run short, lower ids get them first.
  for (uint32_t id = 0; id < kSoundIds; ++id) {
    PendingSoundRequest req = s.requests[id];
    if (!req.pending) continue;
    // Cleared before any decision, so a request that finds no channel or sample is lost, not
    // retried next frame.
    s.requests[id] = PendingSoundRequest{};
    const SoundPolicy policy = sound_policy(id, s.second_game_rules);
    if (policy == SoundPolicy::Feed) {
      fed[id] = true;
      const int found = r.find(0, id);
      if (found >= 0) {
        SoundChannel& c = s.channels[static_cast<uint32_t>(found)];
        // Feeding sets the volume directly and cancels a fade-out that step 5 may have begun.
        c.current = req.vol;
        c.ramp = ChannelRamp::None;
        r.set_volume(static_cast<uint32_t>(found), req.vol);
        continue;
      }
      const int slot = r.first_free();
      if (slot < 0) continue;
      const Pcm8* sample = table_sample(table, id);
      if (sample == nullptr) continue;
      r.start(slot, *sample, table.sample_rate, req.vol, 32767, true);
      s.channels[static_cast<uint32_t>(slot)] =
          SoundChannel{ChannelRamp::None, 0, req.vol, true, 0, static_cast<uint8_t>(id), true};
      continue;
    }
    const int found = r.find(req.tag, id);
    if (found >= 0) {
      // Without restart the sound already playing goes on untouched, at its old volume and pan.
      if (!req.restart) continue;
      sender.send(AudioCommand::stop_voice(static_cast<uint8_t>(found)));
      s.channels[static_cast<uint32_t>(found)].active = false;
    }
    int slot = r.first_free();
    // With no channel free, a player's 41 or 61 takes over the quietest active channel, sparing
    // held ones and those playing 41 or 61. Equal volumes go to the lowest index.
    if (slot < 0 && s.second_game_rules && req.player && (id == 41 || id == 61)) {
      for (uint32_t i = 0; i <= 9; ++i) {
        const SoundChannel& c = s.channels[i];
        if (!c.active || c.held || c.sound_id == 41 || c.sound_id == 61) continue;
        if (slot < 0 || c.current < s.channels[static_cast<uint32_t>(slot)].current) slot = static_cast<int>(i);
      }
    }
    if (slot < 0) {
      trace("SNDMIX id=" + std::to_string(id) + " DROP:full");
      continue;
    }
    const Pcm8* sample = table_sample(table, id);
    if (sample == nullptr) continue;
    uint32_t rate = table.sample_rate;
    if (s.second_game_rules && (id == 42 || id == 43 || id == 44 || id == 46)) {
      // Varies the rate by -15 to +14 percent, or -10 to +9 for id 46. Seed 1 becomes 18816: for
      // id 42 the remainder 6 gives -9 percent, so a rate of 10000 plays at 9100.
      s.seed = s.seed * 9377u + 9439u;
      const int64_t offset = id == 46 ? int64_t{s.seed % 20} - 10 : int64_t{s.seed % 30} - 15;
      rate = static_cast<uint32_t>(std::max<int64_t>((100 + offset) * int64_t{rate} / 100, 1));
    }
    r.start(slot, *sample, rate, req.vol, req.pan, false);
    s.channels[static_cast<uint32_t>(slot)] =
        SoundChannel{ChannelRamp::None, 0, req.vol, true, req.tag, static_cast<uint8_t>(id), false};
  }

  // 5. Feed sounds that were not fed this frame begin to fade out.
  if (s.second_game_rules) {
    for (SoundChannel& c : s.channels) {
      // Only the ramp is set here; the volume first drops in step 3 of the next call, unless a new
      // request feeds the sound before then.
      if (c.active && c.tag == 0 && sound_policy(c.sound_id, true) == SoundPolicy::Feed && !fed[c.sound_id] &&
          c.held && c.ramp != ChannelRamp::FadeOut) {
        c.ramp = ChannelRamp::FadeOut;
      }
    }
  }
}

void clear_sndmix_state(SndmixState& s, CommandSender& sender) {
  for (uint32_t i = 0; i < kVoiceCount; ++i) {
    SoundChannel& c = s.channels[i];
    if (c.active) sender.send(AudioCommand::stop_voice(static_cast<uint8_t>(i)));
    // Step 3 looks at the ramp alone, so one left set would keep sending commands for a released
    // voice. Tag and sound id can stay, as they are read only on active channels.
    c.ramp = ChannelRamp::None;
    c.current = 0;
    c.active = false;
    c.held = false;
  }
  s.requests = {};
  s.ambient_loops = {};
}

}  // namespace ruv::audio
