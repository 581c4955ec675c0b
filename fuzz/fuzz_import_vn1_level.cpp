// First-game level records: the reader and the package records on the raw bytes, and the
// terrain generator on every parameter block the bytes give (laid over a valid record).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "import/bake_vn1_level.hpp"
#include "import/vn1_terrain.hpp"
#include "harness.hpp"

namespace fuzz_import_vn1_level {

RUV_FUZZ_ENTRY(data, size) {
  const std::span<const uint8_t> input(data, size);
  if (auto parsed = ruv::import::parse_vn1_level(input); parsed.ok()) {
    (void)ruv::import::vn1_things(parsed.value());
    (void)ruv::import::vn1_wizards(parsed.value());
  }

  // The generator reads the parameter block (bytes 0..47) only; the first input byte picks
  // the game, the rest is laid over the block.
  if (size == 0) return 0;
  std::vector<uint8_t> record(ruv::import::kVn1LevelBytes, 0);
  for (size_t i = 1; i < size && i - 1 < 48; ++i) record[i - 1] = data[i];
  auto parsed = ruv::import::parse_vn1_level(record);
  if (!parsed.ok()) __builtin_trap();
  const auto planes = ruv::import::generate_vn1_terrain(ruv::import::vn1_gen_params(parsed.value()), data[0] & 1);
  for (size_t i = 0; i < planes.height.size(); ++i) {
    if (planes.height[i] > 196 || planes.shading[i] < 28 || planes.shading[i] > 47 || (planes.angle[i] & 7) > 6) {
      __builtin_trap();
    }
  }
  return 0;
}

}  // namespace fuzz_import_vn1_level
