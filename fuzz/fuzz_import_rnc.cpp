// rnc_unpack over arbitrary bytes. Each input is tried as it stands and once more with its
// header repaired (signature, a packed size that fits, the right packed CRC, a modest
// unpacked size), so that the fuzzer reaches the method decoders without solving the CRC.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "import/rnc.hpp"
#include "harness.hpp"

namespace fuzz_import_rnc {

RUV_FUZZ_ENTRY(data, size) {
  using namespace ruv::import;
  const std::span<const std::uint8_t> input(data, size);
  (void)rnc_unpack(input);
  (void)rnc_header(input);

  if (size < kRncHeaderSize) return 0;
  std::vector<std::uint8_t> block(data, data + size);
  block[0] = 'R';
  block[1] = 'N';
  block[2] = 'C';
  const std::uint32_t unpacked = ((std::uint32_t{block[4]} << 24) | (std::uint32_t{block[5]} << 16) |
                                  (std::uint32_t{block[6]} << 8) | block[7]) & 0xFFFF;
  block[4] = block[5] = 0;
  block[6] = static_cast<std::uint8_t>(unpacked >> 8);
  block[7] = static_cast<std::uint8_t>(unpacked);
  const std::uint32_t available = static_cast<std::uint32_t>(std::min<std::size_t>(size - kRncHeaderSize, 0xFFFFFF));
  const std::uint32_t claimed = (std::uint32_t{block[9]} << 16) | (std::uint32_t{block[10]} << 8) | block[11];
  const std::uint32_t packed = std::min(claimed, available);
  block[8] = 0;
  block[9] = static_cast<std::uint8_t>(packed >> 16);
  block[10] = static_cast<std::uint8_t>(packed >> 8);
  block[11] = static_cast<std::uint8_t>(packed);
  const std::uint16_t crc = crc16_arc(std::span<const std::uint8_t>(block).subspan(kRncHeaderSize, packed));
  block[14] = static_cast<std::uint8_t>(crc >> 8);
  block[15] = static_cast<std::uint8_t>(crc);
  auto out = rnc_unpack(block);
  if (out.ok() && out.value().size() < unpacked) __builtin_trap();  // never short of the header's size
  return 0;
}

}  // namespace fuzz_import_rnc
