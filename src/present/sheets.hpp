#pragma once
// Sheet rectangles and art-palette colours: the rectangles of a sprite index's first frames inside
// a composed RGBA atlas, the conversions of palette-indexed pixels to RGBA8 and RGB8 bytes, and
// the palette colour searches of the screens. Pure functions; none keeps state.
//
// An art palette is 768 bytes, 256 entries of (r, g, b) with 6-bit components (0..63) as the
// original games store them. An index outside the palette given is an invariant violation.
#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "formats/bundle.hpp"

namespace ruv::present {

// A sheet rectangle in atlas texels, integer form; x, y, width and height mean nothing unless
// `present` is 1.
struct SheetRect {
  uint32_t present = 0;
  uint32_t x = 0, y = 0, width = 0, height = 0;
  bool operator==(const SheetRect&) const = default;
};

// A sheet rectangle in atlas texels, float form.
struct SheetRectF {
  uint32_t present = 0;
  float x = 0, y = 0, width = 0, height = 0;
  bool operator==(const SheetRectF&) const = default;
};

// --- Sheet rectangles: one per entry, in index order ----------------------------------------------

// Present when the entry has a frame; (first frame x, y, width, height).
std::vector<SheetRect> ui_sprite_rects(std::span<const formats::SpriteEntry> entries);
// Present when the entry has a frame and no zero side; the first frame moved by (dx, dy) before
// the conversion to floats.
std::vector<SheetRectF> offset_sheet_rects(std::span<const formats::SpriteEntry> entries, uint32_t dx, uint32_t dy);
// The users of the float form, each with the offset of its sheet in its atlas.
std::vector<SheetRectF> sheet_glyph_rects(std::span<const formats::SpriteEntry> entries, uint32_t dy);
std::vector<SheetRectF> worldmap_sprite_rects(std::span<const formats::SpriteEntry> entries);  // (0, 960)
std::vector<SheetRectF> worldmap_sprite_frames(std::span<const formats::SpriteEntry> entries, uint32_t dy);
std::vector<SheetRectF> frontend_vn2_sprite_rects(std::span<const formats::SpriteEntry> entries, uint32_t dy);
std::vector<SheetRectF> lobby_vn2_sprite_rects(std::span<const formats::SpriteEntry> entries, uint32_t dx, uint32_t dy);

// --- Palette pixels ----------------------------------------------------------------------------------

// RGBA8, 4 bytes per source byte; components (c << 2) & 255, alpha 255.
// Every index is the opaque colour.
std::vector<uint8_t> palette_rgba_opaque(std::span<const uint8_t> indices, std::span<const uint8_t> palette);
// Index 0 is (0, 0, 0, 0); other indices are white with `white`, else the opaque colour.
std::vector<uint8_t> palette_rgba_keyed(std::span<const uint8_t> indices, std::span<const uint8_t> palette, bool white);
// The same written into an image: rows of `width` indices land `stride` bytes apart in `out`.
void palette_rgba_opaque_rows(std::span<uint8_t> out, size_t stride, std::span<const uint8_t> indices, size_t width,
                              std::span<const uint8_t> palette);
void palette_rgba_keyed_rows(std::span<uint8_t> out, size_t stride, std::span<const uint8_t> indices, size_t width,
                             std::span<const uint8_t> palette, bool white);
// Indices 0 and 255 are (0, 0, 0, 0); the others the opaque colour.
std::vector<uint8_t> palette_rgba_two_keys(std::span<const uint8_t> indices, std::span<const uint8_t> palette);
// The prefix, 3 bytes per source byte with components (c << 2) | (c >> 4), then the suffix.
std::vector<uint8_t> indexed_to_rgb_bytes(std::span<const uint8_t> prefix, std::span<const uint8_t> indices,
                                          std::span<const uint8_t> palette, std::span<const uint8_t> suffix);

// --- Palette searches -------------------------------------------------------------------------------

// Per index the entry nearest (lowest index on ties) to its colour brightened by 13/10, each
// component capped at 63.
std::array<uint8_t, 256> brighten_remap_table(std::span<const uint8_t> palette);

struct PaletteMatch {
  uint32_t distance = 0;  // squared distance on the palette's bytes
  uint32_t index = 0;
  bool operator==(const PaletteMatch&) const = default;
};
// The entries start..end-1 (end at most 256) folded into `best`: an entry replaces it only when
// strictly nearer to (r, g, b), so the first minimum wins.
PaletteMatch nearest_palette_fold(std::span<const uint8_t> palette, uint32_t start, uint32_t end,
                                  std::array<uint8_t, 3> target, PaletteMatch best);
// Whether entry a sorts before entry b: r + g + b smaller.
bool palette_brightness_less(std::span<const uint8_t> palette, uint8_t a, uint8_t b);

struct IndexCount {
  uint32_t count = 0;
  uint32_t index = 0;
  bool operator==(const IndexCount&) const = default;
};
// The largest count and its index; ties go to the higher index.
IndexCount most_common_index(const std::array<uint32_t, 256>& counts);

}  // namespace ruv::present
