/*
 * Cuts known pieces out of one screens file and turns them into pictures, palettes and sprites.
 * Every piece goes through read_hscreen_chunk, which checks its bounds and unpacks it if needed;
 * the helpers above it add size checks and sprite decoding, and the screen decoders combine them.
 * A screen is returned whole or not at all, since the first failing piece ends the decoding with
 * its error. The border has its own run-length decoder, and the language table is read from a
 * separate byte buffer.
 */
#include "import/hscreen.hpp"

#include <utility>

#include "import/hspr.hpp"
#include "import/rnc.hpp"

namespace ruv::import {

namespace {

std::string hex(uint64_t value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string digits;
  // The loop body runs once even for 0, which gives "0x0".
  do {
    digits.insert(digits.begin(), kDigits[value & 0xF]);
    value >>= 4;
  } while (value != 0);
  return "0x" + digits;
}

Error fail(std::string text) { return Error{"HSCREEN0: " + std::move(text)}; }

Result<std::vector<uint8_t>> read_piece(std::span<const uint8_t> file, const HscreenPiece& piece) {
  return read_hscreen_chunk(file, piece.offset, piece.stored, piece.label);
}

// The background piece, which must decode to `want` bytes; `what` names it in the message.
Result<std::vector<uint8_t>> read_background(std::span<const uint8_t> file, const HscreenPiece& piece,
                                             uint64_t want, std::string_view what) {
  Result<std::vector<uint8_t>> bytes = read_piece(file, piece);
  if (!bytes.ok()) return bytes;
  // The check is on the unpacked size, as the stored length says nothing about the picture's size.
  // Later code can then index the picture by width and height.
  if (bytes->size() != want) {
    return fail(std::string(what) + " decoded to " + std::to_string(bytes->size()) + " bytes (want " +
                std::to_string(want) + ")");
  }
  return bytes;
}

// The sprites of a pool and index piece pair; an HSPR failure reads "HSCREEN0: {what}: {error}".
Result<std::vector<DecodedSprite>> read_sprite_bank(std::span<const uint8_t> file, const HscreenPiece& pool,
                                                    const HscreenPiece& index, std::string_view what) {
  Result<std::vector<uint8_t>> dat = read_piece(file, pool);
  if (!dat.ok()) return dat.error();
  Result<std::vector<uint8_t>> tab = read_piece(file, index);
  if (!tab.ok()) return tab.error();
  // The last argument turns substitution off, so a sprite whose literal pixels are all 0 keeps
  // them. The sprites own their pixels, so both buffers may go away on return.
  ResultOf<std::vector<DecodedSprite>, HsprError> sprites = decode_hspr(*dat, *tab, 0);
  if (!sprites.ok()) return fail(std::string(what) + ": " + to_string(sprites.error()));
  return std::move(sprites).value();
}

constexpr int64_t kPictureBytes = static_cast<int64_t>(kHscreenScreenBytes);

// Drops writes outside the picture instead of failing, because the mirrored positions of the
// border decoder can run past either end.
void put(std::vector<uint8_t>& picture, int64_t at, uint8_t value) {
  if (at >= 0 && at < kPictureBytes) picture[static_cast<size_t>(at)] = value;
}

// Rows of the top half whose row end also fills the centre column (while this many or more rows
// are still to draw).
constexpr int64_t kCentreColumnRows = 222;

}  // namespace

Result<std::vector<uint8_t>> read_hscreen_chunk(std::span<const uint8_t> file, uint64_t offset, uint64_t stored,
                                                std::string_view label) {
  // The offset is tested first so that the subtraction cannot wrap, and offset + stored is never
  // formed because that sum could overflow. A piece of 0 bytes at the very end of the file passes.
  if (offset > file.size() || stored > file.size() - offset) {
    return fail(std::string(label) + " chunk " + hex(offset) + "+" + hex(stored) + " out of bounds");
  }
  const std::span<const uint8_t> piece = file.subspan(static_cast<size_t>(offset), static_cast<size_t>(stored));
  // An unpacked piece is copied, so the result never refers to the caller's file buffer.
  if (!is_rnc(piece)) return std::vector<uint8_t>(piece.begin(), piece.end());
  RncResult<std::vector<uint8_t>> unpacked = rnc_unpack(piece);
  if (!unpacked.ok()) return fail(std::string(label) + ": RNC: " + to_string(unpacked.error()));
  return std::move(unpacked).value();
}

Result<std::vector<uint8_t>> read_hscreen_palette(std::span<const uint8_t> file, uint64_t offset, uint64_t stored,
                                                  std::string_view label) {
  Result<std::vector<uint8_t>> bytes = read_hscreen_chunk(file, offset, stored, label);
  if (!bytes.ok()) return bytes;
  // Applies to the bytes after any unpacking.
  if (bytes->size() != kHscreenPaletteBytes) return fail(std::string(label) + " chunk is not 768 bytes");
  return bytes;
}

Result<HscreenScreen> decode_hscreen_world_map(std::span<const uint8_t> file) {
  HscreenScreen screen;
  // The pieces are read in a fixed order, background, palette, then sprites, so a file with
  // several bad pieces reports the first of these. This background is 1280 x 960, four times the
  // area of the menu and lobby ones.
  Result<std::vector<uint8_t>> background = read_background(file, kHscreenMapBackground, kHscreenMapBytes, "background");
  if (!background.ok()) return background.error();
  screen.background = std::move(background).value();
  const HscreenPiece& pal = kHscreenMapPalette;
  Result<std::vector<uint8_t>> palette = read_hscreen_palette(file, pal.offset, pal.stored, pal.label);
  if (!palette.ok()) return palette.error();
  screen.palette = std::move(palette).value();
  Result<std::vector<DecodedSprite>> sprites =
      read_sprite_bank(file, kHscreenMapSpritePool, kHscreenMapSpriteIndex, "sprite bank");
  if (!sprites.ok()) return sprites.error();
  screen.sprites = std::move(sprites).value();
  return screen;
}

Result<HscreenScreen> decode_hscreen_menu(std::span<const uint8_t> file) {
  HscreenScreen screen;
  // Same steps as the world map, but with a 640 x 480 background.
  Result<std::vector<uint8_t>> background =
      read_background(file, kHscreenMenuBackground, kHscreenScreenBytes, "menu background");
  if (!background.ok()) return background.error();
  screen.background = std::move(background).value();
  const HscreenPiece& pal = kHscreenMenuPalette;
  Result<std::vector<uint8_t>> palette = read_hscreen_palette(file, pal.offset, pal.stored, pal.label);
  if (!palette.ok()) return palette.error();
  screen.palette = std::move(palette).value();
  Result<std::vector<DecodedSprite>> sprites =
      read_sprite_bank(file, kHscreenMenuSpritePool, kHscreenMenuSpriteIndex, "menu sprite bank");
  if (!sprites.ok()) return sprites.error();
  screen.sprites = std::move(sprites).value();
  return screen;
}

Result<std::vector<LobbyPortrait>> decode_hscreen_portraits(std::span<const uint8_t> file) {
  std::vector<LobbyPortrait> portraits;
  portraits.reserve(kHscreenPortraits.size());
  for (size_t i = 0; i < kHscreenPortraits.size(); ++i) {
    const HscreenPortraitRow& row = kHscreenPortraits[i];
    Result<std::vector<uint8_t>> image =
        read_hscreen_chunk(file, row.picture_offset, row.picture_stored, kHscreenPortraitLabel);
    if (!image.ok()) return image.error();
    // The size comes from the table and not from the picture data: the first row wants 136 x 348 =
    // 47328 bytes. Widening to size_t first keeps the product out of int arithmetic.
    if (image->size() != size_t{row.w} * row.h) {
      return fail("portrait " + std::to_string(i) + " decoded to " + std::to_string(image->size()) +
                  " bytes (want " + std::to_string(row.w) + "\u00d7" + std::to_string(row.h) + ")");
    }
    // The table stores no length for palettes, so each one is taken as 768 bytes.
    Result<std::vector<uint8_t>> palette =
        read_hscreen_palette(file, row.palette_offset, kHscreenPaletteBytes, kHscreenPortraitPaletteLabel);
    if (!palette.ok()) return palette.error();
    // The braces fill LobbyPortrait by position, so this order must follow the order of its
    // fields.
    portraits.push_back({std::move(image).value(), std::move(palette).value(), row.x, row.y, row.w, row.h});
  }
  return portraits;
}

Result<LobbyScreen> decode_hscreen_lobby(std::span<const uint8_t> file) {
  LobbyScreen lobby;
  Result<std::vector<uint8_t>> background =
      read_background(file, kHscreenLobbyBackground, kHscreenScreenBytes, "lobby background");
  if (!background.ok()) return background.error();
  lobby.background = std::move(background).value();
  const HscreenPiece& pal = kHscreenLobbyPalette;
  Result<std::vector<uint8_t>> palette = read_hscreen_palette(file, pal.offset, pal.stored, pal.label);
  if (!palette.ok()) return palette.error();
  lobby.palette = std::move(palette).value();
  Result<std::vector<DecodedSprite>> sprites =
      read_sprite_bank(file, kHscreenLobbySpritePool, kHscreenLobbySpriteIndex, "lobby sprite bank");
  if (!sprites.ok()) return sprites.error();
  lobby.sprites = std::move(sprites).value();
  // One bad portrait fails the whole lobby, even though the background and sprites have decoded by
  // now.
  Result<std::vector<LobbyPortrait>> portraits = decode_hscreen_portraits(file);
  if (!portraits.ok()) return portraits.error();
  lobby.portraits = std::move(portraits).value();
  return lobby;
}

Result<std::vector<uint8_t>> decode_hscreen_border(std::span<const uint8_t> file) {
  Result<std::vector<uint8_t>> stream = read_piece(file, kHscreenBorder);
  if (!stream.ok()) return stream;
  return decode_border_stream(*stream);
}

// The stream draws the left half of the top 240 rows; every byte also lands at its mirror
// positions in the right half and in the bottom half. Positions are held in 64 bits and may
// leave the picture: only writes inside it happen.
Result<std::vector<uint8_t>> decode_border_stream(std::span<const uint8_t> stream) {
  // Four cursors move together: the left ones run rightwards, the right ones leftwards. The top
  // pair starts in row 0 and moves down, the bottom pair starts in row 479 and moves up, so 240
  // row ends bring them to the middle. Pixels that nothing draws stay 0.
  std::vector<uint8_t> picture(kHscreenScreenBytes, 0);
  int64_t top_left = 0;
  int64_t bottom_left = kPictureBytes - kHscreenScreenWidth;
  int64_t top_right = kHscreenScreenWidth;
  int64_t bottom_right = kPictureBytes;
  int64_t last_literal = 0;
  int64_t rows_left = kHscreenScreenHeight / 2;
  int64_t covered = 0;
  size_t p = 0;
  while (rows_left > 0) {
    // `p` never passes the stream's size, so the subtraction cannot wrap. Each word is a
    // little-endian signed count: above 0 copies that many bytes, below 0 skips, and 0 ends the
    // row. Bytes after the last row end are ignored.
    if (stream.size() - p < 2) return fail("border stream truncated");
    const int16_t word = static_cast<int16_t>(static_cast<uint16_t>(stream[p] | stream[p + 1] << 8));
    const size_t word_at = p;
    p += 2;
    if (word > 0) {
      for (int64_t j = 0; j < word; ++j) {
        if (p >= stream.size()) return fail("border literal truncated");
        const uint8_t value = stream[p++];
        put(picture, top_left + j, value);
        put(picture, bottom_left + j, value);
        // The mirror axis is column 320: column j goes to 640 - j, so column 1 lands on column
        // 639. Column 0 lands one past its row, which for the bottom row is position 307200,
        // outside the picture.
        put(picture, top_right - j, value);
        put(picture, bottom_right - j, value);
      }
      top_left += word;
      bottom_left += word;
      top_right -= word;
      bottom_right -= word;
      // Kept until the next skip or row end, where it is added to `covered`.
      last_literal = word;
    } else if (word < 0) {
      // Widened before negating, so that -32768 becomes 32768 without overflow.
      const int64_t skip = -int64_t{word};
      covered += last_literal + skip;
      top_left += skip;
      bottom_left += skip;
      top_right -= skip;
      bottom_right -= skip;
    } else {
      // When the left half has drawn columns 0 to 319, its mirror ends at column 321 and column
      // 320 is still empty. The last byte before this row-end word fills it. With `rows_left`
      // counting down from 240, this happens in the first 19 rows and their bottom counterparts.
      // The test on `word_at` guards a stream that opens with a row end.
      if (rows_left >= kCentreColumnRows && word_at > 0) {
        const uint8_t centre = stream[word_at - 1];
        put(picture, top_left, centre);
        put(picture, bottom_left, centre);
      }
      // Undoes the row's movement and steps one row. For literal 3, skip 2, literal 4, `covered`
      // is 3 + 2 + 4 = 9: `top_left` goes from 9 to 640 and `top_right` from 631 to 1280, while
      // the bottom pair moves up by 640. The sum relies on each skip having a literal on both
      // sides.
      covered += last_literal;
      top_left += kHscreenScreenWidth - covered;
      bottom_left -= covered + kHscreenScreenWidth;
      top_right += covered + kHscreenScreenWidth;
      bottom_right += covered - kHscreenScreenWidth;
      covered = 0;
      --rows_left;
    }
  }
  return picture;
}

Result<std::vector<DecodedSprite>> decode_hscreen_fmv_font(std::span<const uint8_t> file) {
  return read_sprite_bank(file, kHscreenFontPool, kHscreenFontIndex, "FMV font");
}

// Copies valid sequences through and never fails. The result can be longer than the input, since
// one bad byte becomes the three bytes of U+FFFD.
std::string utf8_with_replacement(std::span<const uint8_t> bytes) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string text;
  text.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    const uint8_t lead = bytes[i];
    if (lead < 0x80) {
      text.push_back(static_cast<char>(lead));
      ++i;
      continue;
    }
    // Continuation bytes wanted after the lead, and the range of the first of them.
    size_t need = 0;
    // The narrowed ranges reject overlong forms (after E0 and F0), surrogates (after ED) and
    // values above U+10FFFF (after F4). Leads outside the three branches keep `need` at 0 and are
    // replaced on their own.
    uint8_t low = 0x80;
    uint8_t high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      need = 2;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      need = 3;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    }
    size_t end = i + 1;
    size_t got = 0;
    while (got < need && end < bytes.size()) {
      const uint8_t b = bytes[end];
      const bool fits = got == 0 ? (b >= low && b <= high) : (b >= 0x80 && b <= 0xBF);
      if (!fits) break;
      ++end;
      ++got;
    }
    if (need != 0 && got == need) {
      text.append(reinterpret_cast<const char*>(bytes.data() + i), end - i);
    } else {
      text.append(kReplacement);
    }
    // Resumes at the byte that did not fit, so it is judged again as a lead: E2 82 41 gives one
    // U+FFFD for the first two bytes and then "A".
    i = end;
  }
  return text;
}

std::vector<std::string> read_language_strings(std::span<const uint8_t> bytes) {
  std::vector<std::string> texts;
  // Also keeps the subspans below from starting past the end of the data.
  if (bytes.size() <= kLanguageStringsSkip) return texts;
  size_t start = kLanguageStringsSkip;
  for (size_t p = start; p < bytes.size() && texts.size() < kLanguageStringsMax; ++p) {
    if (bytes[p] != 0) continue;
    // Two 0 bytes in a row give an empty text, which is kept so that later texts hold their index.
    // After the skipped part, "A", 0, 0, "B" gives "A" and "", and "B" is dropped.
    texts.push_back(utf8_with_replacement(bytes.subspan(start, p - start)));
    start = p + 1;
  }
  return texts;
}

}  // namespace ruv::import
