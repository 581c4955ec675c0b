#pragma once
// The first game's AdLib instrument banks (INST.BNK, DRUM.BNK) and the FM driver that plays an
// HMP song on an OPL3 chip: voice allocation, pitch and volume, register writes between ticks.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "import/hmp.hpp"
#include "import/smf.hpp"
#include "platform/result.hpp"

namespace ruv::import {

// The OPL register images of one two-operator instrument, in bank order.
struct AdlibInstrument {
  uint8_t modulator_20 = 0;  // AM, VIB, EG, KSR, MULT
  uint8_t carrier_20 = 0;
  uint8_t modulator_40 = 0;  // KSL, TL
  uint8_t carrier_40 = 0;
  uint8_t modulator_60 = 0;  // AR, DR
  uint8_t carrier_60 = 0;
  uint8_t modulator_80 = 0;  // SL, RR
  uint8_t carrier_80 = 0;
  uint8_t modulator_e0 = 0;  // waveform
  uint8_t carrier_e0 = 0;
  uint8_t feedback_connection = 0;  // the 0xC0 value without output bits

  friend bool operator==(const AdlibInstrument&, const AdlibInstrument&) = default;
};
static_assert(sizeof(AdlibInstrument) == 11);

using AdlibBank = std::array<AdlibInstrument, 128>;

// Entry i is the instrument of name-list entry i; entries beyond the declared count are zero.
// Errors: "not an ADLIB- bank", "name entry {} out of range", "instrument record {} out of range".
Result<AdlibBank> parse_adlib_bank(std::span<const uint8_t> bytes);

// The chip the driver plays on, held with its table of operations: the emulator in a render,
// a recorder in tests.
struct FmChip {
  void* self = nullptr;
  void (*write)(void* self, uint16_t reg, uint8_t value) = nullptr;
  // Produces out.size() stereo frames and keeps each frame's left sample.
  Status (*left_frames)(void* self, std::span<int16_t> out) = nullptr;
};

// The longest render: 20 minutes, where the audio front end stops decoding a file anyway.
inline constexpr uint64_t kMaxRenderSeconds = 1200;

// The number of mono frames a render of the song at `rate` gives.
uint64_t fm_render_frames(const HmpSong& song, uint32_t rate);

// Plays the song on `chip` and returns its mono samples. Errors: a render longer than
// kMaxRenderSeconds, or the chip's own error text.
Result<std::vector<int16_t>> drive_fm_song(const HmpSong& song, const AdlibBank& melodic, const AdlibBank& percussion,
                                           uint32_t rate, const ChannelVolumeOverrides& overrides, FmChip chip);

// The song through the OPL3 core (opl3_chip.hpp) at `rate`: mono signed 16-bit samples. Errors: those
// of drive_fm_song, or a rate the core refuses.
Result<std::vector<int16_t>> render_fm_music(const HmpSong& song, const AdlibBank& melodic,
                                             const AdlibBank& percussion, uint32_t rate,
                                             const ChannelVolumeOverrides& overrides);

}  // namespace ruv::import
