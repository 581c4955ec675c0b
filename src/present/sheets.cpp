/*
 * Converts palette-indexed pixels to RGBA and RGB bytes, turns sprite entries into atlas
 * rectangles, and searches a palette by distance or brightness. Palette reads go through
 * art_colour, which asserts that the index fits. The RGBA converters build a RgbaTable once per
 * call, then convert_rows walks the indices and copies what the caller's lambda picks for each, so
 * keyed indices are decided there. The float rectangle functions all end in offset_sheet_rects.
 * Nothing is kept between calls, so they can come in any order.
 */
#include "present/sheets.hpp"

#include <algorithm>
#include <cstring>

#include "platform/result.hpp"

namespace ruv::present {

namespace {

// Entry `index` of an art palette.
std::array<uint8_t, 3> art_colour(std::span<const uint8_t> palette, uint32_t index) {
  // Widening before the multiply keeps a huge index from wrapping in 32 bits and passing the
  // check. Index 255 reads bytes 765 to 767, so it needs a palette of at least 768 bytes.
  RUV_ASSERT(uint64_t{index} * 3 + 2 < palette.size());
  const size_t at = size_t{index} * 3;
  return {palette[at], palette[at + 1], palette[at + 2]};
}

// A plain shift, so 63 becomes 252 and not 255; indexed_to_rgb_bytes scales differently and does
// reach 255. A component of 64 or more loses its high bits in the cast.
uint8_t shifted_component(uint8_t c) { return static_cast<uint8_t>(c << 2); }

// The differences are signed because either side may be larger. The sum is at most 3 * 255 * 255 =
// 195075, far inside 32 bits.
uint32_t squared_distance(std::array<uint8_t, 3> a, std::array<uint8_t, 3> b) {
  uint32_t sum = 0;
  for (size_t i = 0; i < 3; ++i) {
    const int32_t d = int32_t{a[i]} - int32_t{b[i]};
    sum += static_cast<uint32_t>(d * d);
  }
  return sum;
}

}  // namespace

std::vector<SheetRect> ui_sprite_rects(std::span<const formats::SpriteEntry> entries) {
  std::vector<SheetRect> out;
  out.reserve(entries.size());
  for (const formats::SpriteEntry& e : entries) {
    // An entry without frames still adds an absent rectangle, so result i belongs to entry i.
    if (e.frames.empty()) {
      out.push_back({});
      continue;
    }
    // A zero width or height still counts as present here, unlike in offset_sheet_rects.
    out.push_back({1, e.frames[0].x, e.frames[0].y, e.width, e.height});
  }
  return out;
}

std::vector<SheetRectF> offset_sheet_rects(std::span<const formats::SpriteEntry> entries, uint32_t dx, uint32_t dy) {
  std::vector<SheetRectF> out;
  out.reserve(entries.size());
  for (const formats::SpriteEntry& e : entries) {
    if (e.frames.empty() || e.width == 0 || e.height == 0) {
      out.push_back({});
      continue;
    }
    // The offset is added in 64 bits, so a large coordinate cannot wrap before it becomes a float.
    out.push_back({1, static_cast<float>(uint64_t{e.frames[0].x} + dx),
                   static_cast<float>(uint64_t{e.frames[0].y} + dy), static_cast<float>(e.width),
                   static_cast<float>(e.height)});
  }
  return out;
}

std::vector<SheetRectF> sheet_glyph_rects(std::span<const formats::SpriteEntry> entries, uint32_t dy) {
  return offset_sheet_rects(entries, 0, dy);
}

std::vector<SheetRectF> worldmap_sprite_rects(std::span<const formats::SpriteEntry> entries) {
  return offset_sheet_rects(entries, 0, 960);
}

std::vector<SheetRectF> worldmap_sprite_frames(std::span<const formats::SpriteEntry> entries, uint32_t dy) {
  return offset_sheet_rects(entries, 0, dy);
}

std::vector<SheetRectF> frontend_vn2_sprite_rects(std::span<const formats::SpriteEntry> entries, uint32_t dy) {
  return offset_sheet_rects(entries, 0, dy);
}

std::vector<SheetRectF> lobby_vn2_sprite_rects(std::span<const formats::SpriteEntry> entries, uint32_t dx,
                                               uint32_t dy) {
  return offset_sheet_rects(entries, dx, dy);
}

namespace {

// The opaque RGBA of every palette entry; entries past the palette's end stay out of `entries`.
struct RgbaTable {
  std::array<std::array<uint8_t, 4>, 256> colours{};
  uint32_t entries = 0;
};

RgbaTable opaque_table(std::span<const uint8_t> palette) {
  RgbaTable table;
  // Division drops a trailing partial entry: 100 bytes give 33 entries. Bytes past entry 255 are
  // ignored, since a pixel index cannot reach them.
  table.entries = static_cast<uint32_t>(std::min<size_t>(palette.size() / 3, 256));
  for (uint32_t i = 0; i < table.entries; ++i) {
    const std::array<uint8_t, 3> c = art_colour(palette, i);
    table.colours[i] = {shifted_component(c[0]), shifted_component(c[1]), shifted_component(c[2]), 255};
  }
  return table;
}

// The check is made per pixel used, so a short palette works as long as no pixel names a missing
// entry. The result refers into `table`, which must outlive it.
const std::array<uint8_t, 4>& opaque_colour(const RgbaTable& table, uint8_t index) {
  RUV_ASSERT(index < table.entries);
  return table.colours[index];
}

// Writes the colour `pick` gives each index, rows of `width` indices landing `stride` bytes apart.
template <class Pick>
void convert_rows(std::span<uint8_t> out, size_t stride, std::span<const uint8_t> indices, size_t width, Pick pick) {
  // Guards the division below; the vector forms arrive here with width 0 when their input is
  // empty.
  if (width == 0) return;
  // Indices left over after the last full row are not converted.
  const size_t rows = indices.size() / width;
  // The last row needs only its pixels, not a whole stride: three rows of width 10 at stride 64
  // need 2 * 64 + 40 = 168 bytes. Bytes between rows are left as they were.
  RUV_ASSERT(rows == 0 || (stride >= width * 4 && out.size() >= (rows - 1) * stride + width * 4));
  for (size_t r = 0; r < rows; ++r) {
    uint8_t* to = out.data() + r * stride;
    for (uint8_t p : indices.subspan(r * width, width)) {
      const std::array<uint8_t, 4>& c = pick(p);
      std::memcpy(to, c.data(), 4);
      to += 4;
    }
  }
}

constexpr std::array<uint8_t, 4> kSeeThroughRgba = {0, 0, 0, 0};
constexpr std::array<uint8_t, 4> kWhiteRgba = {255, 255, 255, 255};

}  // namespace

void palette_rgba_opaque_rows(std::span<uint8_t> out, size_t stride, std::span<const uint8_t> indices, size_t width,
                              std::span<const uint8_t> palette) {
  const RgbaTable table = opaque_table(palette);
  convert_rows(out, stride, indices, width,
               [&](uint8_t p) -> const std::array<uint8_t, 4>& { return opaque_colour(table, p); });
}

void palette_rgba_keyed_rows(std::span<uint8_t> out, size_t stride, std::span<const uint8_t> indices, size_t width,
                             std::span<const uint8_t> palette, bool white) {
  const RgbaTable table = opaque_table(palette);
  convert_rows(out, stride, indices, width, [&](uint8_t p) -> const std::array<uint8_t, 4>& {
    // Testing the key before the lookup means index 0 needs no palette entry, and with `white` no
    // pixel needs one.
    if (p == 0) return kSeeThroughRgba;
    return white ? kWhiteRgba : opaque_colour(table, p);
  });
}

std::vector<uint8_t> palette_rgba_opaque(std::span<const uint8_t> indices, std::span<const uint8_t> palette) {
  std::vector<uint8_t> out(indices.size() * 4);
  // The whole input is passed as one row, so the stride is exactly the row's size in bytes.
  palette_rgba_opaque_rows(out, out.size(), indices, indices.size(), palette);
  return out;
}

std::vector<uint8_t> palette_rgba_keyed(std::span<const uint8_t> indices, std::span<const uint8_t> palette,
                                        bool white) {
  std::vector<uint8_t> out(indices.size() * 4);
  palette_rgba_keyed_rows(out, out.size(), indices, indices.size(), palette, white);
  return out;
}

std::vector<uint8_t> palette_rgba_two_keys(std::span<const uint8_t> indices, std::span<const uint8_t> palette) {
  const RgbaTable table = opaque_table(palette);
  std::vector<uint8_t> out(indices.size() * 4);
  convert_rows(out, out.size(), indices, indices.size(), [&](uint8_t p) -> const std::array<uint8_t, 4>& {
    // Both keys are tested before the lookup, so a palette without entry 255 is accepted.
    return p == 0 || p == 255 ? kSeeThroughRgba : opaque_colour(table, p);
  });
  return out;
}

std::vector<uint8_t> indexed_to_rgb_bytes(std::span<const uint8_t> prefix, std::span<const uint8_t> indices,
                                          std::span<const uint8_t> palette, std::span<const uint8_t> suffix) {
  std::vector<uint8_t> out;
  out.reserve(prefix.size() + indices.size() * 3 + suffix.size());
  out.insert(out.end(), prefix.begin(), prefix.end());
  for (uint8_t p : indices) {
    // Copying the top two bits into the low ones spreads 0..63 over 0..255: 63 gives 252 + 3 = 255
    // and 32 gives 128 + 2 = 130.
    for (uint8_t c : art_colour(palette, p)) out.push_back(static_cast<uint8_t>(c * 4 + (c >> 4)));
  }
  out.insert(out.end(), suffix.begin(), suffix.end());
  return out;
}

std::array<uint8_t, 256> brighten_remap_table(std::span<const uint8_t> palette) {
  std::array<uint8_t, 256> table{};
  // Reads all 256 entries, so unlike the RGBA conversions this needs a full 768-byte palette.
  for (uint32_t i = 0; i < 256; ++i) {
    std::array<uint8_t, 3> target = art_colour(palette, i);
    // Integer division rounds down: 5 becomes 6, 48 becomes 62, and anything from 49 up ends at
    // 63.
    for (uint8_t& c : target) c = static_cast<uint8_t>(std::min<uint32_t>(63, uint32_t{c} * 13 / 10));
    // The fold is seeded with entry 0 and its real distance and so starts at 1, which lets entry 0
    // win ties too.
    const PaletteMatch best =
        nearest_palette_fold(palette, 1, 256, target, {squared_distance(art_colour(palette, 0), target), 0});
    table[i] = static_cast<uint8_t>(best.index);
  }
  return table;
}

// An empty range returns `best` unchanged, so a search can be continued over several ranges by
// passing each result on.
PaletteMatch nearest_palette_fold(std::span<const uint8_t> palette, uint32_t start, uint32_t end,
                                  std::array<uint8_t, 3> target, PaletteMatch best) {
  for (uint32_t k = start; k < end; ++k) {
    const uint32_t d = squared_distance(art_colour(palette, k), target);
    if (d < best.distance) best = {d, k};
  }
  return best;
}

// Equal sums compare false both ways, which keeps this a valid strict ordering for sorting; it
// does not separate different colours of the same sum.
bool palette_brightness_less(std::span<const uint8_t> palette, uint8_t a, uint8_t b) {
  const std::array<uint8_t, 3> ca = art_colour(palette, a), cb = art_colour(palette, b);
  return uint32_t{ca[0]} + ca[1] + ca[2] < uint32_t{cb[0]} + cb[1] + cb[2];
}

IndexCount most_common_index(const std::array<uint32_t, 256>& counts) {
  IndexCount best{counts[0], 0};
  // The comparison accepts equality, so later ties win; counts that are all zero give index 255
  // with count 0.
  for (uint32_t i = 1; i < 256; ++i)
    if (best.count <= counts[i]) best = {counts[i], i};
  return best;
}

}  // namespace ruv::present
