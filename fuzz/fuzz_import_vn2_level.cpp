// Second-game level records: the reader on the raw bytes, and the terrain generator on every
// parameter the bytes give (the input is laid over a valid record header).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "import/level_vn2.hpp"
#include "import/vn2_terrain.hpp"
#include "harness.hpp"

namespace fuzz_import_vn2_level {

RUV_FUZZ_ENTRY(data, size) {
  const std::span<const uint8_t> input(data, size);
  (void)ruv::import::parse_vn2_level(input);

  // The generator reads the header bytes 4..70 only; lay the input over them.
  std::vector<uint8_t> record(ruv::import::kVn2LevelBytes, 0);
  record[0] = 2;
  for (size_t i = 0; i < size && 4 + i < 71; ++i) record[4 + i] = data[i];
  auto parsed = ruv::import::parse_vn2_level(record);
  if (!parsed.ok()) __builtin_trap();
  const auto planes = ruv::import::decode_vn2_terrain(parsed.value());
  for (uint8_t h : planes.height)
    if (h > 196) __builtin_trap();
  return 0;
}

}  // namespace fuzz_import_vn2_level
