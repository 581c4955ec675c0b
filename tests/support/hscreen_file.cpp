/*
 * Makes the content of a screen file from one seed, then lays it out as the file's bytes.
 * hscreen_content yields the decoded pieces, which a test can keep to compare against;
 * hscreen_file encodes the sprites, packs the pieces that are stored packed and puts each one in
 * its slot. Palettes, sprites and border all draw from one generator, so moving, adding or
 * dropping a draw changes every later one for the same seed.
 */
#include "support/hscreen_file.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "support/rnc_packer.hpp"

namespace ruv::test {

namespace {

// A small deterministic generator (xorshift32).
struct Noise {
  // Must not start at 0: shifts and XORs of 0 give 0, and the generator would return nothing else.
  uint32_t state;
  uint8_t next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return static_cast<uint8_t>(state >> 24);
  }
};

std::vector<uint8_t> palette(Noise& noise) {
  std::vector<uint8_t> bytes(768);
  for (uint8_t& b : bytes) b = noise.next();
  bytes[0] = 0;  // never "RNC"
  return bytes;
}

// Bands of colour that pack well: every `band` pixels the index changes.
std::vector<uint8_t> picture(uint32_t width, uint32_t height, uint32_t band, uint32_t seed) {
  std::vector<uint8_t> bytes(size_t{width} * height);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      // Flat blocks with repeated rows are what lets the packed picture fit its slot, such as
      // 307200 bytes into 168081 for the menu. With band 16 and seed 1, pixel (20, 40) is 1 * 7 +
      // 2 * 13 + 1 = 34.
      bytes[size_t{y} * width + x] = static_cast<uint8_t>((x / band) * 7 + (y / band) * 13 + seed);
    }
  }
  return bytes;
}

std::vector<TestSprite> sprites(Noise& noise, size_t count, uint8_t max_side) {
  std::vector<TestSprite> out;
  for (size_t i = 0; i < count; ++i) {
    TestSprite s;
    // Sides run from 1 to max_side. A side of 0 would leave no first pixel to set below.
    s.width = static_cast<uint8_t>(1 + noise.next() % max_side);
    s.height = static_cast<uint8_t>(1 + noise.next() % max_side);
    s.pixels.resize(size_t{s.width} * s.height);
    // Some transparent runs, the rest coloured (never all 0, so no substitution question).
    for (uint8_t& p : s.pixels) p = noise.next() % 4 == 0 ? 0 : static_cast<uint8_t>(1 + noise.next() % 255);
    // Makes sure that at least one pixel is coloured, and gives each sprite of a bank a different
    // first pixel.
    s.pixels[0] = static_cast<uint8_t>(1 + i);
    out.push_back(std::move(s));
  }
  return out;
}

std::vector<uint8_t> border(Noise& noise) {
  std::vector<uint8_t> stream;
  auto word = [&](int16_t w) {
    // A negative word is stored in two's complement, low byte first: -280 is 0xFEE8 and goes out
    // as E8 FE.
    const uint16_t u = static_cast<uint16_t>(w);
    stream.push_back(static_cast<uint8_t>(u & 0xFF));
    stream.push_back(static_cast<uint8_t>(u >> 8));
  };
  // A positive word counts the pixels that follow it, a negative one the pixels to skip, and 0
  // ends the row. Each row adds up to 320: row 0 has 4, 280 and 36. The second run never drops
  // below 18 (320 - 12 - 290), so it cannot be mistaken for a skip or a row end. The whole stream
  // takes 10329 bytes of the slot's 13195.
  for (int row = 0; row < 240; ++row) {
    const int16_t first = static_cast<int16_t>(4 + row % 9);
    const int16_t skip = static_cast<int16_t>(280 + row % 11);
    const int16_t second = static_cast<int16_t>(320 - first - skip);
    word(first);
    for (int16_t i = 0; i < first; ++i) stream.push_back(static_cast<uint8_t>(1 + noise.next() % 255));
    word(static_cast<int16_t>(-skip));
    word(second);
    for (int16_t i = 0; i < second; ++i) stream.push_back(static_cast<uint8_t>(1 + noise.next() % 255));
    word(0);
  }
  return stream;
}

// The packed length is what has to fit the slot, not the length of `bytes`.
void place_packed(std::vector<uint8_t>& file, HscreenSlot slot, std::span<const uint8_t> bytes) {
  place_piece(file, slot, rnc_packed(bytes));
}

}  // namespace

HsprBankBytes hspr_bank(const std::vector<TestSprite>& sprites) {
  HsprBankBytes bank;
  for (const TestSprite& s : sprites) {
    // The sprite's start in the pool, taken before its rows are added. With the width and height
    // it forms the 6-byte record.
    const uint32_t offset = static_cast<uint32_t>(bank.dat.size());
    for (int k = 0; k < 4; ++k) bank.tab.push_back(static_cast<uint8_t>(offset >> (8 * k)));
    bank.tab.push_back(s.width);
    bank.tab.push_back(s.height);
    for (size_t y = 0; y < s.height; ++y) {
      const uint8_t* row = s.pixels.data() + y * s.width;
      // Ends up just past the last coloured pixel. A fully transparent row gets 0 here and is
      // stored as its row end alone.
      size_t end = s.width;
      while (end > 0 && row[end - 1] == 0) --end;
      size_t x = 0;
      while (x < end) {
        const bool clear = row[x] == 0;
        // The pixel at x always matches, so a run is at least 1 long: the loop advances, and no
        // count of 0 is written that would read as a row end. The cap of 127 keeps a count and its
        // negative within a signed byte; longer runs are split.
        size_t run = 0;
        while (x + run < end && (row[x + run] == 0) == clear && run < 127) ++run;
        if (clear) {
          // A skip is stored as a negative byte, 3 pixels as 253. The row 0 0 0 5 6 0 becomes 253,
          // 2, 5, 6 and the row end 0.
          bank.dat.push_back(static_cast<uint8_t>(-static_cast<int>(run)));
        } else {
          bank.dat.push_back(static_cast<uint8_t>(run));
          bank.dat.insert(bank.dat.end(), row + x, row + x + run);
        }
        x += run;
      }
      bank.dat.push_back(0);
    }
  }
  return bank;
}

HscreenContent hscreen_content(uint32_t seed) {
  // The + 1 makes seed 0 start from state 1 instead of 0.
  Noise noise{seed * 2654435761u + 1};
  HscreenContent c;
  c.menu_palette = palette(noise);
  c.menu_background = picture(640, 480, 16, seed);
  c.menu_sprites = sprites(noise, 6, 48);
  c.lobby_palette = palette(noise);
  c.lobby_background = picture(640, 480, 32, seed + 1);
  c.lobby_sprites = sprites(noise, 3, 24);
  for (size_t i = 0; i < kPortraitSlots.size(); ++i) {
    c.portraits[i] = picture(kPortraitSlots[i].w, kPortraitSlots[i].h, 8, static_cast<uint32_t>(seed + i * 5));
    c.portrait_palettes[i] = palette(noise);
  }
  c.map_sprites = sprites(noise, 9, 64);
  c.map_background = picture(1280, 960, 16, seed + 2);
  c.map_palette = palette(noise);
  c.border_stream = border(noise);
  // Small sides keep the pool within its slot: a row of 6 pixels encodes to at most 10 bytes, so 8
  // sprites of 6 rows need at most 480 of the 860.
  c.font_sprites = sprites(noise, 8, 6);
  return c;
}

void place_piece(std::vector<uint8_t>& file, HscreenSlot slot, std::span<const uint8_t> bytes) {
  // Checked before anything is written, so a piece that does not fit leaves the file as it was.
  if (bytes.size() > slot.stored || slot.offset + slot.stored > file.size()) {
    throw std::logic_error("piece of " + std::to_string(bytes.size()) + " bytes does not fit at " +
                           std::to_string(slot.offset));
  }
  // Clearing the whole slot first lets a shorter piece replace a longer one without leaving its
  // tail behind. For the same reason `bytes` must not point into this slot of `file`.
  std::fill(file.begin() + static_cast<ptrdiff_t>(slot.offset),
            file.begin() + static_cast<ptrdiff_t>(slot.offset + slot.stored), uint8_t{0});
  std::copy(bytes.begin(), bytes.end(), file.begin() + static_cast<ptrdiff_t>(slot.offset));
}

std::vector<uint8_t> rnc_packed(std::span<const uint8_t> bytes) { return rnc_pack(bytes, RncPackOptions{}); }

std::vector<uint8_t> hscreen_file(const HscreenContent& c) {
  std::vector<uint8_t> file(kHscreenFileSize, 0);
  // The pool is stored plain and the index packed. Both come from the same hspr_bank call, so the
  // offsets in the index match the pool.
  auto bank = [&](const std::vector<TestSprite>& s, HscreenSlot pool, HscreenSlot index) {
    const HsprBankBytes b = hspr_bank(s);
    place_piece(file, pool, b.dat);
    place_packed(file, index, b.tab);
  };
  place_piece(file, kMenuPaletteSlot, c.menu_palette);
  place_packed(file, kMenuBackgroundSlot, c.menu_background);
  bank(c.menu_sprites, kMenuPoolSlot, kMenuIndexSlot);
  place_piece(file, kLobbyPaletteSlot, c.lobby_palette);
  place_packed(file, kLobbyBackgroundSlot, c.lobby_background);
  bank(c.lobby_sprites, kLobbyPoolSlot, kLobbyIndexSlot);
  for (size_t i = 0; i < kPortraitSlots.size(); ++i) {
    const PortraitSlot& p = kPortraitSlots[i];
    // A portrait's picture and palette lie in separate areas of the file, so each gets a slot of
    // its own, and the picture's stored length differs from portrait to portrait.
    place_packed(file, {p.picture, p.stored}, c.portraits[i]);
    place_piece(file, {p.palette, 768}, c.portrait_palettes[i]);
  }
  bank(c.map_sprites, kMapPoolSlot, kMapIndexSlot);
  place_packed(file, kMapBackgroundSlot, c.map_background);
  place_piece(file, kMapPaletteSlot, c.map_palette);
  place_piece(file, kBorderSlot, c.border_stream);
  bank(c.font_sprites, kFontPoolSlot, kFontIndexSlot);
  return file;
}

}  // namespace ruv::test
