/*
 * Synthesises FM sound from register writes, with 36 operators paired into 18 channels. opl3_write
 * stores the register values and refreshes the rates, attenuations and phase steps derived from
 * them; chip_sample then uses those to compute one stereo sample at the chip's rate.
 * opl3_next_frame interpolates between two such samples to reach the output rate. All changing
 * state lives in the Opl3 object that the caller passes in, so start with opl3_create and issue
 * writes before fetching the frames they should affect. One chip sample is computed ahead, so a
 * write is heard only from the samples computed after it.
 */
#include "import/opl3.hpp"

#include <algorithm>
#include <cmath>

namespace ruv::import {

namespace {

constexpr uint8_t kAttack = 0, kDecay = 1, kSustain = 2, kRelease = 3;
// Largest envelope attenuation. Scaled by 8 it gives 4088, beyond the 13 octaves at which
// waveform_sample returns 0, so an operator at this value is mute in every waveform.
constexpr uint16_t kSilent = 511;

// Attenuations are kept in 1/256 of an octave (about 0.0235 dB); the envelope's 0.1875 dB step
// is 8 of them.
struct Tables {
  std::array<uint16_t, 256> log_sine{};  // first quarter of a sine period, as attenuation
  std::array<uint16_t, 256> exponent{};  // 4096 × 2^(-i/256)
};

const Tables& tables() {
  // Built once, on the first call, and only read afterwards.
  static const Tables t = [] {
    Tables out;
    for (int i = 0; i < 256; ++i) {
      // The half-step offset keeps the sine above 0, whose logarithm would be infinite. Entry 0
      // becomes 2137, the largest attenuation in the table.
      const double s = std::sin((i + 0.5) * 3.14159265358979323846 / 512.0);
      out.log_sine[i] = static_cast<uint16_t>(std::lround(-std::log2(s) * 256.0));
      out.exponent[i] = static_cast<uint16_t>(std::lround(std::exp2(-i / 256.0) * 4096.0));
    }
    return out;
  }();
  return t;
}

// Multiplier × 2 for MULT 0-15 (0 stands for one half).
constexpr std::array<uint32_t, 16> kMultiplierTwice = {1, 2, 4, 6, 8, 10, 12, 14, 16, 16, 20, 20, 24, 24, 30, 30};

// Key-scale attenuation at block 7 by the F-number's top four bits, in envelope steps, for
// 3 dB per octave; each block below takes 16 off.
constexpr std::array<int32_t, 16> kKeyScaleBlock7 = {0, 64, 80, 90, 96, 102, 106, 110, 112, 116, 118, 120, 122, 124, 126, 128};

// Which of eight timer phases step the envelope, for the four fractional rates.
constexpr uint8_t kRatePattern[4][8] = {
    {0, 1, 0, 1, 0, 1, 0, 1}, {0, 1, 0, 1, 1, 1, 0, 1}, {0, 1, 1, 1, 0, 1, 1, 1}, {0, 1, 1, 1, 1, 1, 1, 1}};

// Operator slot (0-17 within a bank) of a register offset 0x00-0x15, or -1 for the gaps.
int slot_of_offset(uint32_t offset) {
  // Each group of eight offsets holds six operators and two gaps: offset 0x0D gives 1 * 6 + 5 =
  // 11, while 0x06 gives -1.
  if (offset >= 0x16 || offset % 8 >= 6) return -1;
  return static_cast<int>(offset / 8 * 6 + offset % 8);
}

// Slots of channel c (0-8) within its bank: modulator, carrier = modulator + 3.
int modulator_slot(int c) { return c / 3 * 6 + c % 3; }

// The envelope change at this timer value for an effective rate 0-63.
uint32_t envelope_step(uint32_t rate, uint32_t timer) {
  if (rate < 4) return 0;
  const uint32_t high = rate >> 2, low = rate & 3;
  if (high < 12) {
    // Slow rates act only when the low timer bits are all 0. Rate 20 has a shift of 7, so it is
    // considered every 128 samples, and its pattern steps on half of those turns.
    const uint32_t shift = 12 - high;
    if ((timer & ((1u << shift) - 1)) != 0) return 0;
    return kRatePattern[low][(timer >> shift) & 7];
  }
  if (high >= 15) return 8;
  // Fast rates act on every sample, and the pattern doubles the step: rate 52 alternates between 2
  // and 4.
  return (1u << (high - 12)) << kRatePattern[low][timer & 7];
}

// Effective rate of a 4-bit rate value: 4 × R plus the key-scale offset, 0 when R is 0.
uint32_t effective_rate(uint32_t r, const OplOperator& op, const OplChannel& ch, bool note_select) {
  if (r == 0) return 0;
  // The block supplies three bits and the F-number one, bit 8 or bit 9 as note select decides.
  // Block 4 with that bit set gives 9; register bit 0x10 adds all 9 to the rate, otherwise only 9
  // >> 2 = 2 is added.
  const uint32_t key_scale = (uint32_t{ch.block} << 1) | ((note_select ? ch.fnum >> 8 : ch.fnum >> 9) & 1);
  const uint32_t offset = (op.reg_20 & 0x10) != 0 ? key_scale : key_scale >> 2;
  // The cap is needed because a rate value of 15 with the largest offset would reach 75.
  return std::min<uint32_t>(63, 4 * r + offset);
}

// Advances one operator by one sample. The envelope is an attenuation: 0 is full volume and 511
// silence, so attack counts down and the other stages count up.
void step_envelope(OplOperator& op, uint32_t timer) {
  switch (op.stage) {
    case kAttack: {
      if (op.envelope == 0) {
        op.stage = kDecay;
        break;
      }
      // The fastest rates skip the curve and reach full volume at once; decay is entered on the
      // following step.
      if (op.attack_rate >= 60) {
        op.envelope = 0;
        break;
      }
      const int32_t inc = static_cast<int32_t>(envelope_step(op.attack_rate, timer));
      if (inc == 0) break;
      const int32_t env = op.envelope;
      // The step shrinks as the volume grows: from 511 with inc 1 it is 512 / 8 = 64, giving 447.
      // Shifting a negative number rounds down, so at least 1 is always taken off and the attack
      // cannot stall near 0.
      op.envelope = static_cast<uint16_t>(std::max(0, env + ((-(env + 1) * inc) >> 3)));
      break;
    }
    case kDecay: {
      const uint32_t env = op.envelope + envelope_step(op.decay_rate, timer);
      op.envelope = static_cast<uint16_t>(std::min<uint32_t>(env, kSilent));
      if (op.envelope >= op.sustain_level) op.stage = kSustain;
      break;
    }
    case kSustain:
      // With bit 0x20 clear the note fades at the release rate although its key is still held.
      if ((op.reg_20 & 0x20) != 0) break;  // sustained: held until key off
      [[fallthrough]];
    case kRelease: {
      const uint32_t env = op.envelope + envelope_step(op.release_rate, timer);
      op.envelope = static_cast<uint16_t>(std::min<uint32_t>(env, kSilent));
      break;
    }
  }
}

// One waveform sample: phase index (10 bits used) and envelope attenuation give a signed value
// of at most 4096.
int32_t waveform_sample(uint32_t index, uint32_t waveform, uint32_t attenuation) {
  const Tables& t = tables();
  index &= 1023;
  uint32_t level = 0;
  bool negative = false;
  auto sine = [&](uint32_t i) {
    // Bit 0x100 selects the second quarter of the period, which reads the table backwards: index
    // 256 uses entry 255.
    const uint32_t q = (i & 0x100) != 0 ? 255 - (i & 0xFF) : (i & 0xFF);
    return uint32_t{t.log_sine[q]};
  };
  switch (waveform) {
    case 0:
      level = sine(index);
      negative = (index & 0x200) != 0;
      break;
    case 1:
      if ((index & 0x200) != 0) return 0;
      level = sine(index);
      break;
    case 2:
      level = sine(index);
      break;
    case 3:
      if ((index & 0x100) != 0) return 0;
      level = sine(index);
      break;
    case 4:
      if ((index & 0x200) != 0) return 0;
      // Doubling the index fits a whole period into the first half; the sign then changes at bit
      // 0x100 instead of 0x200.
      level = sine(index << 1);
      negative = (index & 0x100) != 0;
      break;
    case 5:
      if ((index & 0x200) != 0) return 0;
      level = sine(index << 1);
      break;
    case 6:
      // The level stays 0, so this is a square wave at full amplitude.
      negative = (index & 0x200) != 0;
      break;
    default:
      negative = (index & 0x200) != 0;
      // Attenuation grows by 8 per index, an exponential fall. The negative half runs mirrored, so
      // indices 511 and 512 both have level 4088 and meet in silence.
      level = (negative ? (~index & 0x1FF) : (index & 0x1FF)) << 3;
      break;
  }
  // Adding attenuations multiplies amplitudes. The low 8 bits pick the table entry and the rest
  // halve it: a total of 512 gives 4096 >> 2 = 1024. From 13 octaves on, even 4096 would shift to
  // 0.
  const uint32_t total = level + (attenuation << 3);
  if (total >= 13 * 256) return 0;
  const int32_t magnitude = t.exponent[total & 0xFF] >> (total >> 8);
  return negative ? -magnitude : magnitude;
}

// Slow modulation values for one sample. Tremolo is shared by the whole chip, while vibrato_step
// is set again for each channel because it scales with the F-number.
struct Lfo {
  uint32_t tremolo = 0;  // envelope steps
  int32_t vibrato_step = 0;  // -2..2 half units
};

uint32_t operator_attenuation(const OplOperator& op, const Lfo& lfo) {
  uint32_t total = op.envelope + uint32_t{op.level_attenuation};
  if ((op.reg_20 & 0x80) != 0) total += lfo.tremolo;
  return std::min<uint32_t>(total, kSilent);
}

void advance_phase(OplOperator& op, const OplChannel& ch, const Lfo& lfo) {
  // Without vibrato the cached step is enough. The phase wraps at 20 bits, of which the top 10
  // index the waveform.
  if ((op.reg_20 & 0x40) == 0) {
    op.phase = (op.phase + op.phase_step) & 0xFFFFF;
    return;
  }
  const int32_t fnum = ch.fnum + lfo.vibrato_step;
  // A small F-number can turn negative under vibrato, so it is held at 0 before the unsigned
  // shift.
  const uint32_t base = (static_cast<uint32_t>(std::max(fnum, 0)) << ch.block);
  op.phase = (op.phase + ((base * kMultiplierTwice[op.reg_20 & 15]) >> 1)) & 0xFFFFF;
}

// Recomputes what an operator derives from its registers and its channel's frequency.
void refresh_operator(OplOperator& op, const OplChannel& ch, bool note_select) {
  op.attack_rate = static_cast<uint8_t>(effective_rate(op.reg_60 >> 4, op, ch, note_select));
  op.decay_rate = static_cast<uint8_t>(effective_rate(op.reg_60 & 15, op, ch, note_select));
  op.release_rate = static_cast<uint8_t>(effective_rate(op.reg_80 & 15, op, ch, note_select));
  uint32_t level = op.reg_80 >> 4;
  // The sustain level counts in 3 dB steps of 16, but the top value jumps to 31 * 16 = 496, close
  // to silence.
  if (level == 15) level = 31;
  op.sustain_level = static_cast<uint16_t>(level << 4);
  int32_t key_scale = 0;
  const uint32_t ksl = op.reg_40 >> 6;
  if (ksl != 0) {
    // F-number 512 reads entry 8, which is 112; at block 4 this leaves 112 - 48 = 64. The selector
    // values are not in order of strength: 1 keeps 3 dB per octave, 2 halves it and 3 doubles it.
    key_scale = std::max(0, kKeyScaleBlock7[ch.fnum >> 6] - 16 * (7 - ch.block));
    if (ksl == 2) key_scale >>= 1;
    if (ksl == 3) key_scale <<= 1;
  }
  op.level_attenuation = static_cast<uint16_t>((uint32_t{op.reg_40 & 63u} << 2) + static_cast<uint32_t>(key_scale));
  // The table holds doubled multipliers, hence the final halving. F-number 512 at block 4 with
  // multiplier 1 gives 8192, so one period takes 128 samples.
  op.phase_step = ((uint32_t{ch.fnum} << ch.block) * kMultiplierTwice[op.reg_20 & 15]) >> 1;
}

// Channel (0-17) of an operator (0-35).
int channel_of(int op) {
  // Reverses modulator_slot for either operator of a pair: operator 28 is slot 10 of bank 1, so 9
  // + 3 + 1 = channel 13.
  const int slot = op % 18;
  return op / 18 * 9 + slot / 6 * 3 + slot % 6 % 3;
}

// Rates, key-scale attenuation and phase step all depend on the channel's frequency, so both
// operators must be recomputed whenever it changes.
void refresh_channel(Opl3& chip, int channel) {
  const int m = channel / 9 * 18 + modulator_slot(channel % 9);
  for (int slot : {m, m + 3}) refresh_operator(chip.operators[slot], chip.channels[channel], chip.note_select);
}

void key_change(Opl3& chip, int channel, bool on) {
  OplChannel& ch = chip.channels[channel];
  // Only a change of the key bit counts; writing it again while the note sounds does not restart
  // the note.
  if (ch.key == on) return;
  ch.key = on;
  const int bank = channel / 9;
  const int mod = bank * 18 + modulator_slot(channel % 9);
  for (int slot : {mod, mod + 3}) {
    OplOperator& op = chip.operators[slot];
    if (on) {
      // The envelope is left alone, so a new attack starts from the current loudness, while the
      // phase starts over.
      op.stage = kAttack;
      op.phase = 0;
    } else {
      op.stage = kRelease;
    }
  }
}

// Computes one stereo sample at the chip's rate and moves every sounding operator and the shared
// timer one step on.
std::array<int32_t, 2> chip_sample(Opl3& chip) {
  Lfo lfo;
  // The position moves every 64 samples and repeats after 210 moves. The triangle peaks at 104,
  // which gives 26 envelope steps (about 4.9 dB) when deep and 6 (about 1.1 dB) otherwise.
  const uint32_t tremolo_pos = (chip.timer >> 6) % 210;
  const uint32_t triangle = tremolo_pos < 105 ? tremolo_pos : 209 - tremolo_pos;
  lfo.tremolo = chip.deep_tremolo ? triangle >> 2 : triangle >> 4;
  static constexpr int32_t kVibrato[8] = {0, 1, 2, 1, 0, -1, -2, -1};
  const int32_t vibrato_phase = kVibrato[(chip.timer >> 10) & 7];

  std::array<int32_t, 2> mix{};
  for (int c = 0; c < 18; ++c) {
    OplChannel& ch = chip.channels[c];
    const int m = c / 9 * 18 + modulator_slot(c % 9);
    OplOperator& mod = chip.operators[m];
    OplOperator& car = chip.operators[m + 3];
    // A fully released channel can be skipped because key on resets its phases. Clearing last_out
    // keeps old feedback out of the next note.
    if (mod.stage == kRelease && car.stage == kRelease && mod.envelope == kSilent && car.envelope == kSilent) {
      mod.last_out[0] = mod.last_out[1] = 0;
      continue;
    }
    // Vibrato depth: 1/128 of the F-number (about 14 cents) deep, 1/256 otherwise, in halves.
    const int32_t depth = ch.fnum >> (chip.deep_vibrato ? 7 : 8);
    // With deep vibrato, F-number 1023 has depth 7: phase 2 shifts it by 7, and phase 1 by 3, as
    // the division drops the fraction.
    lfo.vibrato_step = (depth * vibrato_phase) / 2;

    const uint32_t feedback = (ch.reg_c0 >> 1) & 7;
    // The modulator's last two outputs feed back into its own phase. Setting 1 shifts their sum by
    // 8 and setting 7 by only 2, the strongest effect.
    const int32_t self_mod = feedback != 0 ? (mod.last_out[0] + mod.last_out[1]) >> (9 - feedback) : 0;
    const uint32_t allowed = chip.opl3_mode ? 7u : (chip.waveform_select ? 3u : 0u);
    // A negative offset wraps in unsigned arithmetic, which is harmless because waveform_sample
    // keeps only the low 10 bits.
    const int32_t mod_out = waveform_sample((mod.phase >> 10) + static_cast<uint32_t>(self_mod), mod.reg_e0 & allowed,
                                            operator_attenuation(mod, lfo));
    mod.last_out[1] = mod.last_out[0];
    mod.last_out[0] = mod_out;
    int32_t out = 0;
    // With bit 0 clear the modulator bends the carrier's phase; with it set, both operators are
    // simply added.
    if ((ch.reg_c0 & 1) == 0) {
      out = waveform_sample((car.phase >> 10) + static_cast<uint32_t>(mod_out), car.reg_e0 & allowed,
                            operator_attenuation(car, lfo));
    } else {
      out = mod_out + waveform_sample(car.phase >> 10, car.reg_e0 & allowed, operator_attenuation(car, lfo));
    }
    const bool left = !chip.opl3_mode || (ch.reg_c0 & 0x10) != 0;
    const bool right = !chip.opl3_mode || (ch.reg_c0 & 0x20) != 0;
    if (left) mix[0] += out;
    if (right) mix[1] += out;

    // Stepping comes after the output, so both operators are heard with the state they had at the
    // start of this sample.
    for (OplOperator* op : {&mod, &car}) {
      step_envelope(*op, chip.timer);
      advance_phase(*op, ch, lfo);
    }
  }
  ++chip.timer;
  return mix;
}

// The mix needs limiting: a single channel that adds two full waves already reaches 8192, and 18
// of them exceed 16 bits.
int16_t clamp16(int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767)); }

}  // namespace

Opl3 opl3_create(uint32_t rate) {
  Opl3 chip;
  // A rate of 0 selects the chip's own rate, which also keeps the division in opl3_next_frame
  // defined.
  chip.rate = rate == 0 ? kOplChipRate : rate;
  return chip;
}

void opl3_write(Opl3& chip, uint16_t reg, uint8_t value) {
  const int bank = (reg >> 8) & 1;
  const uint32_t r = reg & 0xFF;
  if (bank == 1 && r == 0x05) {
    chip.opl3_mode = (value & 1) != 0;
    return;
  }
  if (bank == 0) {
    if (r == 0x01) chip.waveform_select = (value & 0x20) != 0;
    if (r == 0x08) {
      chip.note_select = (value & 0x40) != 0;
      // Note select changes which F-number bit feeds the effective rates, so all channels are
      // recomputed.
      for (int c = 0; c < 18; ++c) refresh_channel(chip, c);
    }
    if (r == 0xBD) {
      chip.deep_tremolo = (value & 0x80) != 0;
      chip.deep_vibrato = (value & 0x40) != 0;
      return;
    }
  }
  if ((r >= 0x20 && r < 0xA0) || r >= 0xE0) {
    const int slot = slot_of_offset(r & 0x1F);
    if (slot < 0) return;
    const int index = bank * 18 + slot;
    OplOperator& op = chip.operators[index];
    switch (r & 0xE0) {
      case 0x20: op.reg_20 = value; break;
      case 0x40: op.reg_40 = value; break;
      case 0x60: op.reg_60 = value; break;
      case 0x80: op.reg_80 = value; break;
      default: op.reg_e0 = value; break;
    }
    // The derived values must follow each operator write, since sample generation reads them
    // rather than the raw rate and level registers.
    refresh_operator(op, chip.channels[channel_of(index)], chip.note_select);
    return;
  }
  const uint32_t index = r & 0x0F;
  if (index > 8) return;
  const int channel = bank * 9 + static_cast<int>(index);
  OplChannel& ch = chip.channels[channel];
  switch (r & 0xF0) {
    case 0xA0:
      // Replaces the low eight bits and keeps the two high ones, which arrive through register
      // 0xB0.
      ch.fnum = static_cast<uint16_t>((ch.fnum & 0x300) | value);
      refresh_channel(chip, channel);
      break;
    case 0xB0:
      ch.fnum = static_cast<uint16_t>((ch.fnum & 0xFF) | ((value & 3u) << 8));
      ch.block = static_cast<uint8_t>((value >> 2) & 7);
      refresh_channel(chip, channel);
      // Frequency and key share this register, so a pitch change must repeat bit 0x20 or the note
      // is released.
      key_change(chip, channel, (value & 0x20) != 0);
      break;
    case 0xC0:
      ch.reg_c0 = value;
      break;
    default:
      break;
  }
}

std::array<int16_t, 2> opl3_next_frame(Opl3& chip) {
  // Interpolation needs a sample at each end. Computing them on the first request lets registers
  // written since creation take effect.
  if (!chip.primed) {
    chip.previous = chip_sample(chip);
    chip.next = chip_sample(chip);
    chip.primed = true;
  }
  const int64_t rate = chip.rate;
  const int64_t f = chip.fraction;
  std::array<int16_t, 2> frame{};
  for (int side = 0; side < 2; ++side) {
    // The fraction is the distance from previous to next in units of 1/rate: at a quarter of the
    // rate, previous weighs three quarters.
    frame[side] = clamp16((chip.previous[side] * (rate - f) + chip.next[side] * f) / rate);
  }
  chip.fraction += kOplChipRate;
  // Whole chip samples are consumed and the remainder is carried over, so the pitch does not
  // drift. Output slower than the chip can take several per frame, faster output sometimes none.
  while (chip.fraction >= chip.rate) {
    chip.fraction -= chip.rate;
    chip.previous = chip.next;
    chip.next = chip_sample(chip);
  }
  return frame;
}

}  // namespace ruv::import
