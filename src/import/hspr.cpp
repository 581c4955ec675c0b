/*
 * Decodes a table of sprite records and their run-length data into separate 8-bit pictures.
 * decode_hspr checks the table's length, then hands each non-empty record to decode_rows, which
 * starts at the record's own offset and checks every run against the row and the data. One bad
 * record fails the whole set.
 */
#include "import/hspr.hpp"

namespace ruv::import {

namespace {

constexpr size_t kTabRecord = 6;

// Decodes one sprite into `pixels` (width x height, all 0); false when its data overruns.
bool decode_rows(std::span<const uint8_t> dat, uint64_t offset, uint32_t width, uint32_t height,
                 uint8_t substitute, std::vector<uint8_t>& pixels) {
  // Positions of literal zeros are remembered because skipped pixels are 0 too and must stay so.
  // With width 4 and substitute 5, the bytes FE 02 00 00 00 skip two, copy two zeros and end the
  // row, giving 0 0 5 5.
  std::vector<uint32_t> zero_literals;
  bool any_colour = false;
  uint64_t p = offset;
  uint32_t x = 0;
  uint32_t y = 0;
  while (y < height) {
    if (p >= dat.size()) return false;
    const int8_t c = static_cast<int8_t>(dat[p]);
    ++p;
    if (c == 0) {
      // Only a 0 byte moves to the next row, so even a full row and the last row need one. A row
      // ended early keeps 0 in its remaining pixels.
      ++y;
      x = 0;
    } else if (c < 0) {
      x += static_cast<uint32_t>(-c);
      if (x > width) return false;
    } else {
      const uint32_t n = static_cast<uint32_t>(c);
      if (x + n > width || n > dat.size() - p) return false;
      for (uint32_t k = 0; k < n; ++k) {
        const uint8_t v = dat[p + k];
        const uint32_t at = y * width + x + k;
        pixels[at] = v;
        if (v == 0) {
          zero_literals.push_back(at);
        } else {
          any_colour = true;
        }
      }
      x += n;
      p += n;
    }
  }
  if (substitute != 0 && !any_colour) {
    for (uint32_t at : zero_literals) pixels[at] = substitute;
  }
  return true;
}

}  // namespace

std::string to_string(const HsprError& error) {
  if (error.kind == HsprError::Kind::bad_tab_length) {
    return "HSPR TAB is " + std::to_string(error.value) + " bytes (not 6-byte entries)";
  }
  return "HSPR entry " + std::to_string(error.value) + ": RLE overruns row or data";
}

ResultOf<std::vector<DecodedSprite>, HsprError> decode_hspr(std::span<const uint8_t> dat,
                                                            std::span<const uint8_t> tab, uint8_t substitute) {
  if (tab.size() % kTabRecord != 0) return HsprError{HsprError::Kind::bad_tab_length, tab.size()};
  std::vector<DecodedSprite> sprites;
  sprites.reserve(tab.size() / kTabRecord);
  for (size_t i = 0; i < tab.size() / kTabRecord; ++i) {
    const uint8_t* rec = tab.data() + i * kTabRecord;
    const uint64_t offset = uint64_t{rec[0]} | uint64_t{rec[1]} << 8 | uint64_t{rec[2]} << 16 | uint64_t{rec[3]} << 24;
    const uint8_t width = rec[4];
    const uint8_t height = rec[5];
    DecodedSprite sprite;
    sprite.id = static_cast<uint32_t>(i);
    sprite.group = static_cast<uint32_t>(i);
    // An empty record's offset is not looked at, but its sprite is still added so that list
    // positions match record numbers.
    if (width != 0 && height != 0) {
      std::vector<uint8_t> pixels(size_t{width} * height, 0);
      if (!decode_rows(dat, offset, width, height, substitute, pixels)) {
        return HsprError{HsprError::Kind::bad_entry, i};
      }
      sprite.width = width;
      sprite.height = height;
      sprite.frames.push_back(std::move(pixels));
    }
    sprites.push_back(std::move(sprite));
  }
  return sprites;
}

}  // namespace ruv::import
