/*
 * Turns an instrument bank into OPL register images and plays an HMP song with them on a two-bank
 * FM chip. parse_adlib_bank packs the bank's operator bytes once, so a note only has to copy
 * registers and adjust levels. drive_fm_song is the core: it applies all events of a tick to the
 * channel and voice state, then asks the chip for the frames due before the next event. The
 * register writes therefore have to come before the frames they affect. render_fm_music runs that
 * driver on the OPL3 core through the FmChip function table.
 */
#include "import/adlib.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "import/opl3_chip.hpp"

namespace ruv::import {

namespace {

uint32_t u16_at(std::span<const uint8_t> b, uint64_t at) { return b[at] | (uint32_t{b[at + 1]} << 8); }
// Returned as 64 bits so that offsets read from a file can be added to and compared with the file
// size without wrapping at 32 bits. The caller checks the range, here as in u16_at.
uint64_t u32_at(std::span<const uint8_t> b, uint64_t at) {
  return b[at] | (uint32_t{b[at + 1]} << 8) | (uint32_t{b[at + 2]} << 16) | (uint64_t{b[at + 3]} << 24);
}

// One operator's register images from its 13 bank bytes (KSL first).
struct OperatorBytes {
  uint8_t ksl, mult, fb, ar, sl, eg, dr, rr, tl, am, vib, ksr, con;
};

OperatorBytes operator_bytes(std::span<const uint8_t> r) {
  return {r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8], r[9], r[10], r[11], r[12]};
}

uint8_t reg_20(const OperatorBytes& o) {
  return static_cast<uint8_t>(o.am << 7 | o.vib << 6 | o.eg << 5 | o.ksr << 4 | (o.mult & 15));
}
uint8_t reg_40(const OperatorBytes& o) { return static_cast<uint8_t>(o.ksl << 6 | (o.tl & 63)); }
uint8_t reg_60(const OperatorBytes& o) { return static_cast<uint8_t>(o.ar << 4 | (o.dr & 15)); }
uint8_t reg_80(const OperatorBytes& o) { return static_cast<uint8_t>(o.sl << 4 | (o.rr & 15)); }

// FM driver state of one render.
struct Voice {
  // Value of the event counter when the note began; the smallest one marks the oldest note when a
  // voice must be taken over.
  uint64_t start = 0;
  // Last value written to 0xB0. Key off needs it because that register also holds the block and
  // the top frequency bits, which must stay while the note dies away.
  uint8_t reg_b0 = 0;
  bool active = false;
  uint8_t channel = 0;
  uint8_t note = 0;
};

struct MidiChannel {
  uint8_t volume = 127;
  uint8_t program = 0;
  uint16_t bend = 8192;
};

constexpr std::array<uint16_t, 9> kModulatorOffset = {0, 1, 2, 8, 9, 10, 16, 17, 18};

uint16_t bank_offset(int v) { return v < 9 ? 0 : 0x100; }
uint16_t channel_reg(int v, uint16_t group) { return static_cast<uint16_t>(bank_offset(v) + group + v % 9); }
// Voices 0-8 use the first register bank and 9-17 the second. Voice 13's carrier level, for
// example, is 0x100 + 0x40 + 9 + 3 = 0x14C.
uint16_t operator_reg(int v, uint16_t group, bool carrier) {
  return static_cast<uint16_t>(bank_offset(v) + group + kModulatorOffset[v % 9] + (carrier ? 3 : 0));
}

// The 0x40 value with its level scaled by the volume w (1-127).
uint8_t scaled_level(uint8_t value, uint32_t w) {
  // The low six bits are an attenuation (0 loudest, 63 silent), so the level is inverted, scaled
  // and inverted back; the top two bits pass through. With value 0x4A and w = 64: 63 - 10 = 53, 53
  // × 64 / 127 = 26, 63 - 26 = 37, giving 0x65. w = 127 changes nothing.
  return static_cast<uint8_t>((value & 0xC0) | (63 - ((63 - (value & 63u)) * w / 127)));
}

// Writes the voice's frequency with key on and keeps the 0xB0 value.
void write_frequency(FmChip& chip, Voice& voice, int v, uint16_t bend) {
  // The frequency number for block 0. A bend of 8192 is the centre and 4096 steps make a semitone,
  // so the wheel reaches two semitones either way.
  double f = 440.0 * std::pow(2.0, (voice.note + (static_cast<int>(bend) - 8192) / 4096.0 - 69) / 12.0) * 1048576.0 /
             49716.0;
  uint32_t block = 0;
  // Each halving raises the block by one until the number fits ten bits. Note 69 without bend
  // starts near 9280 and ends as 580 in block 4, so 0xA0 gets 0x44 and 0xB0 gets 0x32.
  while (f > 1023 && block < 7) {
    f = f / 2;
    block += 1;
  }
  // Block 7 is the highest, so a pitch still too large there is held at 1023: note 127 arrives
  // here at about 2067.
  const uint32_t fnum = static_cast<uint32_t>(std::clamp(f, 0.0, 1023.0));
  chip.write(chip.self, channel_reg(v, 0xA0), static_cast<uint8_t>(fnum & 0xFF));
  voice.reg_b0 = static_cast<uint8_t>(0x20 | block << 2 | fnum >> 8);
  chip.write(chip.self, channel_reg(v, 0xB0), voice.reg_b0);
}

void key_off(FmChip& chip, const Voice& voice, int v) {
  chip.write(chip.self, channel_reg(v, 0xB0), static_cast<uint8_t>(voice.reg_b0 & ~0x20));
}

// Frames due once tick t is processed: floor((t + 1) × s), limited to the 64-bit range.
uint64_t frames_due(uint64_t t, double s) {
  // Counted from the start of the song rather than added up per tick, so rounding never
  // accumulates. At 367.5 frames per tick, tick 0 ends at 367 and tick 1 at 735.
  const double due = std::floor(static_cast<double>(t + 1) * s);
  if (!(due > 0)) return 0;
  // Converting a double this large would be undefined. A tick rate of 0 with a nonzero sample rate
  // also ends here, and drive_fm_song then refuses the length.
  if (due >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(due);
}

// The song's end plus one second of ticks, which lets the last notes fade out. Widened before
// adding so the sum cannot wrap.
uint64_t last_tick(const HmpSong& song) { return uint64_t{song.end_tick} + song.tick_rate; }

double samples_per_tick(const HmpSong& song, uint32_t rate) {
  return static_cast<double>(rate) / static_cast<double>(song.tick_rate);
}

}  // namespace

Result<AdlibBank> parse_adlib_bank(std::span<const uint8_t> bytes) {
  static constexpr uint8_t kSignature[6] = {'A', 'D', 'L', 'I', 'B', '-'};
  const uint64_t n = bytes.size();
  // The header is read up to byte 19, so at least 20 bytes are needed before any field is touched.
  if (n <= 19 || !std::equal(std::begin(kSignature), std::end(kSignature), bytes.begin() + 2)) {
    return make_error("not an ADLIB- bank");
  }
  const uint32_t count = std::min<uint32_t>(u16_at(bytes, 8), 128);
  const uint64_t names = u32_at(bytes, 12);
  const uint64_t records = u32_at(bytes, 16);
  AdlibBank bank{};
  for (uint32_t i = 0; i < count; ++i) {
    if (names + 12 * (uint64_t{i} + 1) > n) return make_error("name entry " + std::to_string(i) + " out of range");
    // A name entry is 12 bytes and starts with the number of its instrument record, so records may
    // be shared or stand in another order than the names.
    const uint32_t x = u16_at(bytes, names + 12 * uint64_t{i});
    const uint64_t at = records + 30 * uint64_t{x};
    if (at + 30 > n) return make_error("instrument record " + std::to_string(x) + " out of range");
    const auto record = bytes.subspan(at, 30);
    const OperatorBytes mod = operator_bytes(record.subspan(2, 13));
    const OperatorBytes car = operator_bytes(record.subspan(15, 13));
    // A record has the modulator at 2, the carrier at 15 and the two waveforms at 28 and 29.
    // Feedback and connection are taken from the modulator's bytes alone: feedback 5 with
    // connection 1 gives 11.
    bank[i] = AdlibInstrument{
        reg_20(mod), reg_20(car), reg_40(mod), reg_40(car), reg_60(mod), reg_60(car), reg_80(mod), reg_80(car),
        static_cast<uint8_t>(record[28] & 7), static_cast<uint8_t>(record[29] & 7),
        static_cast<uint8_t>(((mod.fb << 1) & 14) | (mod.con & 1)),
    };
  }
  return bank;
}

uint64_t fm_render_frames(const HmpSong& song, uint32_t rate) {
  return frames_due(last_tick(song), samples_per_tick(song, rate));
}

Result<std::vector<int16_t>> drive_fm_song(const HmpSong& song, const AdlibBank& melodic, const AdlibBank& percussion,
                                           uint32_t rate, const ChannelVolumeOverrides& overrides, FmChip chip) {
  // The walk below looks only at the next event to find how far it may render, so ticks must not
  // go backwards. Events of equal tick are applied in list order.
  RUV_ASSERT(std::is_sorted(song.events.begin(), song.events.end(),
                            [](const HmpEvent& a, const HmpEvent& b) { return a.tick < b.tick; }));
  const double s = samples_per_tick(song, rate);
  const uint64_t end = last_tick(song);
  const uint64_t total = frames_due(end, s);
  // Checked before the buffer is reserved, so a huge end tick cannot ask for a huge allocation.
  if (total > uint64_t{rate} * kMaxRenderSeconds) {
    return make_error("music render of " + std::to_string(total) + " frames at " + std::to_string(rate) +
                      " Hz is longer than 20 minutes");
  }

  std::array<Voice, 18> voices{};
  std::array<MidiChannel, 16> channels{};
  uint64_t sequence = 0;
  std::vector<int16_t> out;
  out.reserve(static_cast<size_t>(total));

  // Switches on OPL3 mode, which voices 9-17 in the second bank need; the next write enables
  // waveform selection.
  chip.write(chip.self, 0x105, 0x01);
  chip.write(chip.self, 0x01, 0x20);

  auto note_on = [&](const HmpEvent& e) {
    const uint8_t note = static_cast<uint8_t>(e.data & 0xFF);
    const ChannelVolumeOverride& override = overrides.channels[e.channel & 15];
    uint32_t w = override.present != 0 ? override.value : channels[e.channel & 15].volume;
    // A silent channel starts no note and so takes no voice from one that sounds.
    if (w == 0) return;
    w = std::min<uint32_t>(w, 127);
    MidiChannel& ch = channels[e.channel & 15];
    const AdlibInstrument& ins = (e.channel & 15) == 9 ? percussion[note & 0x7F] : melodic[ch.program & 0x7F];
    int v = -1;
    for (int i = 0; i < 18 && v < 0; ++i) {
      if (!voices[i].active) v = i;
    }
    // All 18 voices are busy, so the note that began first gives way.
    if (v < 0) {
      v = 0;
      for (int i = 1; i < 18; ++i) {
        if (voices[i].start < voices[v].start) v = i;
      }
    }
    Voice& voice = voices[v];
    // An envelope restarts only when key on goes from 0 to 1, so a voice taken over while sounding
    // must be released first.
    key_off(chip, voice, v);
    // With additive connection both operators are heard and both follow the volume. Otherwise the
    // modulator's level shapes the timbre and stays as the bank has it.
    const bool additive = (ins.feedback_connection & 1) != 0;
    const uint8_t mod_40 = additive ? scaled_level(ins.modulator_40, w) : ins.modulator_40;
    const uint8_t car_40 = scaled_level(ins.carrier_40, w);
    for (bool carrier : {false, true}) {
      chip.write(chip.self, operator_reg(v, 0x20, carrier), carrier ? ins.carrier_20 : ins.modulator_20);
      chip.write(chip.self, operator_reg(v, 0x40, carrier), carrier ? car_40 : mod_40);
      chip.write(chip.self, operator_reg(v, 0x60, carrier), carrier ? ins.carrier_60 : ins.modulator_60);
      chip.write(chip.self, operator_reg(v, 0x80, carrier), carrier ? ins.carrier_80 : ins.modulator_80);
      chip.write(chip.self, operator_reg(v, 0xE0, carrier), carrier ? ins.carrier_e0 : ins.modulator_e0);
    }
    chip.write(chip.self, channel_reg(v, 0xC0), static_cast<uint8_t>(ins.feedback_connection | 0x30));
    voice.note = note;
    // Comes after the instrument registers because it sets key on.
    write_frequency(chip, voice, v, ch.bend);
    voice.start = sequence;
    voice.active = true;
    voice.channel = static_cast<uint8_t>(e.channel & 15);
  };

  auto take = [&](const HmpEvent& e) {
    sequence += 1;
    const uint8_t channel = static_cast<uint8_t>(e.channel & 15);
    const uint8_t low = static_cast<uint8_t>(e.data & 0xFF);
    switch (e.kind) {
      case HmpEventKind::note_off:
        for (int v = 0; v < 18; ++v) {
          Voice& voice = voices[v];
          if (voice.active && voice.channel == channel && voice.note == low) {
            key_off(chip, voice, v);
            voice.active = false;
          }
        }
        break;
      case HmpEventKind::program:
        channels[channel].program = low;
        break;
      case HmpEventKind::controller:
        // Controller 7 is the volume. It applies to notes started later; those already sounding
        // keep their level.
        if (low == 7) channels[channel].volume = static_cast<uint8_t>(e.data >> 8);
        break;
      case HmpEventKind::pitch_bend:
        channels[channel].bend = e.data;
        for (int v = 0; v < 18; ++v) {
          // Sounding notes get the new pitch with key on still set, so they glide without a new
          // attack.
          if (voices[v].active && voices[v].channel == channel) write_frequency(chip, voices[v], v, e.data);
        }
        break;
      case HmpEventKind::note_on:
        note_on(e);
        break;
    }
  };

  // Ticks without events produce frames only, so the walk jumps from one event tick to the next;
  // frames_due is monotonic, so the frames come out as if every tick were visited.
  size_t next = 0;
  uint64_t t = 0;
  while (true) {
    while (next < song.events.size() && song.events[next].tick <= t) take(song.events[next++]);
    const bool more = next < song.events.size() && song.events[next].tick <= end;
    // Stops one tick short so that the next event takes effect after the frames before it. Events
    // up to t are already taken, so the next tick is at least 1 and the subtraction cannot wrap.
    const uint64_t until = more ? song.events[next].tick - 1 : end;
    const uint64_t due = std::min(frames_due(until, s), total);
    if (due > out.size()) {
      const size_t from = out.size();
      out.resize(static_cast<size_t>(due));
      Status produced = chip.left_frames(chip.self, std::span<int16_t>(out).subspan(from));
      if (!produced) return produced.error();
    }
    if (!more) break;
    t = song.events[next].tick;
  }
  return out;
}

Result<std::vector<int16_t>> render_fm_music(const HmpSong& song, const AdlibBank& melodic,
                                             const AdlibBank& percussion, uint32_t rate,
                                             const ChannelVolumeOverrides& overrides) {
  Result<Opl3Chip> opl = Opl3Chip::create(rate);
  if (!opl.ok()) return opl.error();
  FmChip chip;
  // The driver keeps this pointer only for the length of the call below, which the local chip
  // outlives.
  chip.self = &*opl;
  chip.write = [](void* self, uint16_t reg, uint8_t value) { static_cast<Opl3Chip*>(self)->write(reg, value); };
  chip.left_frames = [](void* self, std::span<int16_t> out) -> Status {
    Opl3Chip& o = *static_cast<Opl3Chip*>(self);
    for (int16_t& sample : out) sample = o.next_frame()[0];
    return {};
  };
  return drive_fm_song(song, melodic, percussion, rate, overrides, chip);
}

}  // namespace ruv::import
