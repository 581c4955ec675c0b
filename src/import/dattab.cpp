#include "import/dattab.hpp"

namespace ruv::import {

std::vector<uint32_t> tab_offsets(std::span<const uint8_t> tab) {
  std::vector<uint32_t> offsets(tab.size() / 4);
  for (size_t i = 0; i < offsets.size(); ++i) {
    const uint8_t* p = tab.data() + 4 * i;
    offsets[i] = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
                 (static_cast<uint32_t>(p[3]) << 24);
  }
  return offsets;
}

}  // namespace ruv::import
