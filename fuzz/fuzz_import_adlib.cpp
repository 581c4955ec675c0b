// AdLib banks, the FM driver and the OPL3 core over arbitrary bytes. The first byte chooses the
// road: 0, a bank file; 1, an HMP file played by the driver at 4 Hz (so that a render stays short)
// on a chip that only counts (volume overrides from the next 16 bytes); 2, up to 256 register
// writes (a 9-bit register and a value) to the core with a few frames after each.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "import/adlib.hpp"
#include "import/opl3_chip.hpp"
#include "harness.hpp"

namespace fuzz_import_adlib {

namespace {

struct CountingChip {
  uint64_t writes = 0;
  uint64_t frames = 0;
};

}  // namespace

RUV_FUZZ_ENTRY(data, size) {
  using namespace ruv::import;
  if (size < 2) return 0;
  const std::span<const uint8_t> rest(data + 1, size - 1);
  switch (data[0] % 3) {
    case 0:
      (void)parse_adlib_bank(rest);
      break;
    case 1: {
      if (rest.size() < 16) return 0;
      ChannelVolumeOverrides overrides;
      for (int c = 0; c < 16; ++c) {
        overrides.channels[c] = {static_cast<uint8_t>(rest[c] >> 7), static_cast<uint8_t>(rest[c] & 0x7F)};
      }
      auto song = parse_hmp(rest.subspan(16));
      if (!song) return 0;
      CountingChip counter;
      FmChip chip;
      chip.self = &counter;
      chip.write = [](void* self, uint16_t reg, uint8_t) {
        if (reg > 0x1FF) std::abort();
        ++static_cast<CountingChip*>(self)->writes;
      };
      chip.left_frames = [](void* self, std::span<int16_t> out) -> ruv::Status {
        static_cast<CountingChip*>(self)->frames += out.size();
        return {};
      };
      AdlibBank bank{};
      auto samples = drive_fm_song(*song, bank, bank, 4, overrides, chip);
      if (samples.ok() && (samples->size() != counter.frames || samples->size() != fm_render_frames(*song, 4))) {
        std::abort();
      }
      break;
    }
    case 2: {
      auto chip = Opl3Chip::create(44100);
      if (!chip.ok()) std::abort();
      for (size_t i = 0; i + 2 < rest.size() && i < 3 * 256; i += 3) {
        chip->write(static_cast<uint16_t>((rest[i] & 1) << 8 | rest[i + 1]), rest[i + 2]);
        for (int f = 0; f < 4; ++f) (void)chip->next_frame();
      }
      break;
    }
  }
  return 0;
}

}  // namespace fuzz_import_adlib
