#pragma once
// DAT/TAB archives of the original games: a TAB of offsets into a DAT of members.
#include <cstdint>
#include <span>
#include <vector>

namespace ruv::import {

// The TAB's 32-bit little-endian offsets in file order; 1 to 3 trailing bytes are ignored.
std::vector<uint32_t> tab_offsets(std::span<const uint8_t> tab);

}  // namespace ruv::import
