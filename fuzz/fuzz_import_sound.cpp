// Sound banks over arbitrary bytes. The first byte chooses the reader: even, a DAT/TAB bank whose
// TAB share of the rest is given by the next two bytes (bit 1 of the first byte is the trim flag);
// odd, a whole SOUND.DAT. Every bank read is baked into a blob and index, whose entries must lie
// inside the blob.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "import/sound.hpp"
#include "harness.hpp"

namespace fuzz_import_sound {

namespace {

void bake(const std::vector<ruv::import::SampleBank>& banks) {
  const auto built = ruv::import::build_sound_index(banks, 22050);
  if (!built) return;
  const auto& baked = *built;
  for (const auto& bank : baked.index.banks) {
    for (const auto& entry : bank.entries) {
      if (uint64_t{entry.offset} + entry.len > baked.data.size()) std::abort();
    }
  }
}

}  // namespace

RUV_FUZZ_ENTRY(data, size) {
  using namespace ruv::import;
  if (size < 3) return 0;
  if (data[0] & 1) {
    auto banks = read_vn2_sound_dat(std::span(data + 1, size - 1));
    if (banks) bake(*banks);
    return 0;
  }
  const size_t rest = size - 3;
  const size_t tab_size = ((static_cast<size_t>(data[1]) << 8) | data[2]) % (rest + 1);
  const std::span<const uint8_t> tab(data + 3, tab_size);
  const std::span<const uint8_t> dat(data + 3 + tab_size, rest - tab_size);
  auto bank = read_sample_bank(data[0] >> 2, tab, dat, (data[0] & 2) != 0);
  if (bank) bake({*bank});
  return 0;
}

}  // namespace fuzz_import_sound
