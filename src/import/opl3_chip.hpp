#pragma once
// The OPL3 chip the FM driver plays on: the Nuked OPL3 core that Debian ships in libadplug
// (adplug/nukedopl.h), a cycle-exact emulation of the YMF262 at its own rate of 49716 Hz that
// resamples to the output rate. The renderer needs three things of it: a chip made for an output
// rate, register writes 0x000-0x1FF, and the next stereo frame.
#include <array>
#include <cstdint>
#include <memory>

#include "platform/result.hpp"

namespace ruv::import {

// The output rates the core serves well. It steps its resampler by rate / 49716 in whole 1/1024
// parts (908 at 44100 Hz, 0.04 % off), which below 8 kHz shifts every pitch by more than half a
// percent and below 49 Hz never gives a frame at all; no output needs more than 384 kHz
// (8 × 48 kHz), and far above it the core's 32-bit interpolation overflows.
inline constexpr uint32_t kOpl3MinRate = 8000;
inline constexpr uint32_t kOpl3MaxRate = 384000;

class Opl3Chip {
 public:
  // A chip after reset (every channel silent, OPL2 register bank mode) giving frames at `rate`.
  // Error: "OPL3 output rate {} Hz outside 8000..384000".
  static Result<Opl3Chip> create(uint32_t rate);

  // Writes `value` to register `reg` & 0x1FF (0x100-0x1FF: the second register bank).
  void write(uint16_t reg, uint8_t value);
  // The next stereo frame at the output rate: left, right.
  std::array<int16_t, 2> next_frame();

 private:
  struct Core;
  struct Free {
    void operator()(Core* core) const;
  };
  explicit Opl3Chip(std::unique_ptr<Core, Free> core) : core_(std::move(core)) {}
  std::unique_ptr<Core, Free> core_;
};

}  // namespace ruv::import
