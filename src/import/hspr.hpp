#pragma once
// HSPR sprite sets: a TAB of 6-byte records (u32 offset, u8 width, u8 height) indexing
// row-run-length-encoded pictures in a DAT.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "import/sprites.hpp"
#include "platform/result.hpp"

namespace ruv::import {

struct HsprError {
  enum class Kind : uint8_t { bad_tab_length, bad_entry };
  Kind kind = Kind::bad_tab_length;
  uint64_t value = 0;  // the TAB's length, or the sprite number

  friend bool operator==(const HsprError&, const HsprError&) = default;
};

// "HSPR TAB is {} bytes (not 6-byte entries)" / "HSPR entry {}: RLE overruns row or data".
std::string to_string(const HsprError& error);

// One sprite per TAB record, in TAB order: id = group = record index, flags 0, one frame
// (records of width or height 0 give a 0 x 0 sprite without frames). Rows are runs of signed
// control bytes: c > 0 copies c pixels, c < 0 skips -c (transparent, 0), 0 ends the row.
// With `substitute` not 0, a sprite whose literal pixels are all 0 has them set to `substitute`.
ResultOf<std::vector<DecodedSprite>, HsprError> decode_hspr(std::span<const uint8_t> dat,
                                                            std::span<const uint8_t> tab, uint8_t substitute);

}  // namespace ruv::import
