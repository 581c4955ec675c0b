#pragma once
// An OPL3 (YMF262) FM synthesiser in integer arithmetic, as the chip computes it: log-sine and
// exponent tables, 20-bit phase counters, 9-bit envelope attenuation stepped by a global timer.
// Built: two-operator channels on both register banks, the eight waveforms, feedback, both
// connections, tremolo, vibrato, key scaling and the output bits. Not built: rhythm mode and
// four-operator channels (their registers are accepted and ignored).
// The chip runs at its own rate (14.31818 MHz / 288 = 49716 Hz); frames at the caller's rate are
// interpolated linearly between chip samples.
#include <array>
#include <cstdint>

namespace ruv::import {

inline constexpr uint32_t kOplChipRate = 49716;

struct OplOperator {
  uint32_t phase = 0;      // 20 bits; the top 10 index one period of the waveform
  uint16_t envelope = 511; // attenuation in 0.1875 dB steps, 511 = silent
  uint8_t stage = 3;       // 0 attack, 1 decay, 2 sustain, 3 release
  int32_t last_out[2] = {0, 0};  // the two latest outputs, for feedback
  uint8_t reg_20 = 0, reg_40 = 0, reg_60 = 0, reg_80 = 0, reg_e0 = 0;
  // Derived from the registers and the channel's frequency whenever either is written.
  uint8_t attack_rate = 0, decay_rate = 0, release_rate = 0;  // effective rates 0-63
  uint16_t sustain_level = 0;      // envelope value where decay ends
  uint16_t level_attenuation = 0;  // total level and key scaling, in envelope steps
  uint32_t phase_step = 0;         // per chip sample, without vibrato
};

struct OplChannel {
  uint16_t fnum = 0;   // 10 bits
  uint8_t block = 0;   // 3 bits
  bool key = false;
  uint8_t reg_c0 = 0;  // output bits, feedback, connection
};

struct Opl3 {
  std::array<OplOperator, 36> operators{};  // 18 per bank, in register-offset order
  std::array<OplChannel, 18> channels{};    // 9 per bank
  bool opl3_mode = false;       // 0x105 bit 0
  bool waveform_select = false; // 0x01 bit 5 (OPL2 mode only)
  bool note_select = false;     // 0x08 bit 6
  bool deep_tremolo = false;    // 0xBD bit 7
  bool deep_vibrato = false;    // 0xBD bit 6
  uint32_t timer = 0;           // chip samples produced, drives envelopes and LFOs
  // Output resampling.
  uint32_t rate = kOplChipRate;
  uint32_t fraction = 0;        // position between the two chip samples, in 1/rate steps
  std::array<int32_t, 2> previous{};
  std::array<int32_t, 2> next{};
  bool primed = false;
};

// A silent chip producing frames at `rate` (0 is taken as the chip's own rate).
Opl3 opl3_create(uint32_t rate);
// Writes `value` to register 0x000-0x1FF; higher bits of `reg` are ignored.
void opl3_write(Opl3& chip, uint16_t reg, uint8_t value);
// The next stereo frame at the output rate: left, right.
std::array<int16_t, 2> opl3_next_frame(Opl3& chip);

}  // namespace ruv::import
