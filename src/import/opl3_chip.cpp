/*
 * Puts the C emulator core behind an owning handle: create checks the rate, then allocates and
 * resets one core, and write and next_frame act on that same state, so a register write shapes the
 * frames generated after it.
 */
#include "import/opl3_chip.hpp"

// The core is C, and its header declares it without C linkage.
extern "C" {
#include <adplug/nukedopl.h>
}

#include <string>

namespace ruv::import {

struct Opl3Chip::Core {
  opl3_chip chip;
};

// Defined here because Core is complete only in this file.
void Opl3Chip::Free::operator()(Core* core) const { delete core; }

Result<Opl3Chip> Opl3Chip::create(uint32_t rate) {
  if (rate < kOpl3MinRate || rate > kOpl3MaxRate) {
    return make_error("OPL3 output rate " + std::to_string(rate) + " Hz outside " + std::to_string(kOpl3MinRate) +
                      ".." + std::to_string(kOpl3MaxRate));
  }
  std::unique_ptr<Core, Free> core(new Core{});
  OPL3_Reset(&core->chip, rate);
  return Opl3Chip(std::move(core));
}

void Opl3Chip::write(uint16_t reg, uint8_t value) {
  OPL3_WriteReg(&core_->chip, static_cast<Bit16u>(reg & 0x1FF), value);
}

std::array<int16_t, 2> Opl3Chip::next_frame() {
  Bit16s frame[2] = {0, 0};
  OPL3_GenerateResampled(&core_->chip, frame);
  return {frame[0], frame[1]};
}

}  // namespace ruv::import
