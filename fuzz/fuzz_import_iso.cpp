// The ISO 9660 reader over arbitrary image bytes: the descriptor, the directory walk with its
// loop, depth and size limits, and reads of every indexed member. Each input is tried as an
// image on its own, and as the sectors from 16 on of a 2048-byte image and of a raw image, so
// that the fuzzer reaches the directory walk without growing 32 KiB inputs.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "import/iso.hpp"
#include "harness.hpp"

namespace fuzz_import_iso {

namespace {

struct Image {
  const uint8_t* data;
  size_t size;
};

ruv::Status read_at(const void* context, uint64_t offset, std::span<uint8_t> out) {
  const Image& image = *static_cast<const Image*>(context);
  if (offset > image.size || out.size() > image.size - offset) return ruv::make_error("failed to fill whole buffer");
  if (!out.empty()) std::memcpy(out.data(), image.data + offset, out.size());
  return {};
}

void index_and_read(const uint8_t* data, size_t size) {
  using namespace ruv::import;
  const Image image{data, size};
  const IsoBytes bytes{&image, size, &read_at};
  auto opened = index_iso_image(bytes, "fuzz.iso");
  if (!opened) return;
  for (const auto& [path, member] : opened->index) {
    (void)read_iso_extent(bytes, opened->data_offset, opened->sector_size, member.first_sector, member.size);
  }
}

}  // namespace

RUV_FUZZ_ENTRY(data, size) {
  index_and_read(data, size);

  std::vector<uint8_t> cooked(16 * 2048, 0);
  cooked.insert(cooked.end(), data, data + size);
  index_and_read(cooked.data(), cooked.size());

  const size_t sectors = 16 + (size + 2047) / 2048;
  std::vector<uint8_t> raw(sectors * 2352, 0);
  static constexpr uint8_t kSync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
  std::memcpy(raw.data(), kSync, sizeof kSync);
  for (size_t at = 0; at < size; at += 2048) {
    const size_t take = size - at < 2048 ? size - at : 2048;
    std::memcpy(raw.data() + (16 + at / 2048) * 2352 + 16, data + at, take);
  }
  index_and_read(raw.data(), raw.size());
  return 0;
}

}  // namespace fuzz_import_iso
