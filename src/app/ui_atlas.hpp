#pragma once
// The UI atlas: the RGBA8 image that every HUD, dialog, text and pointer quad samples, with the
// tables that say where each piece lies in it. Built from one world bundle's UI sprites, font and
// web sprites; a loaded level owns its own.
#include <array>
#include <cstdint>
#include <vector>

namespace ruv::app {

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

struct CellRect {
  float x = 0, y = 0, width = 0, height = 0;
  bool operator==(const CellRect&) const = default;
};

struct UiAtlas {
  std::vector<uint8_t> pixels;  // RGBA8, width x height x 4, top row first
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<SheetRect> sprites;       // one per UI sprite index entry: UI sprite n
  std::vector<SheetRectF> glyphs;       // one per font entry (character code + 1)
  std::vector<SheetRectF> web_sprites;  // one per web-sprite entry
  std::vector<std::array<CellRect, 4>> slot_cells;   // second game: 26 items x 4 variants
  std::vector<std::array<CellRect, 3>> level_cells;  // second game: 78 records (3 item + level)
  float line_height = 0;
  uint32_t pointer_base = 0;  // UI sprite of mouse pointer 0; 0: no pointer sprites
};

}  // namespace ruv::app
