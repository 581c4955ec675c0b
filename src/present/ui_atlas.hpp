#pragma once
// The UI atlas: the RGBA8 image that every HUD, dialog, text and pointer quad samples, with the
// tables that say where each piece lies in it. Built from one world bundle's UI sprites, font and
// web sprites (and, for the second game, the spell pane's pre-composed slot and level cells); a
// loaded level owns its own, the front end another. Map icons are appended below.
//
// Image layout, top to bottom, every region from column 0: the UI sheet at its own positions
// (so a UI sprite's frame position is its atlas position), the slot-cell rows and the level-cell
// rows (second game), the font sheet, the web-sprite sheet, then one block per appended icon.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "formats/bundle.hpp"
#include "present/sheets.hpp"
#include "render/records.hpp"

namespace ruv::present {

struct CellRect {
  float x = 0, y = 0, width = 0, height = 0;
  bool operator==(const CellRect&) const = default;
};

struct UiAtlas {
  std::vector<uint8_t> pixels;          // RGBA8, width x height x 4, top row first; unwritten pixels 0
  uint32_t width = 0;                   // the UI sheet's atlas_width
  uint32_t height = 0;                  // rows in use; grows with append_map_icon
  std::vector<SheetRect> sprites;       // one per UI sprite index entry: UI sprite n
  std::vector<SheetRectF> glyphs;       // one per font entry: entry k is character code k - 1
  std::vector<SheetRectF> web_sprites;  // one per web-sprite entry
  // Second game: record i (spell 0..25) holds variants 0 castable, 1 castable and highlighted,
  // 2 held but not castable, 3 not held but marked by the campaign.
  std::vector<std::array<CellRect, 4>> slot_cells;
  // Second game: record 3 * spell + level holds variants 0 unlocked and affordable, 1 not
  // unlocked, 2 unlocked but short of mana.
  std::vector<std::array<CellRect, 3>> level_cells;
  float line_height = 0;      // largest height of the font's entries; 0 without a font
  uint32_t pointer_base = 0;  // UI sprite of mouse pointer 0; 0: no pointer sprites
  bool operator==(const UiAtlas&) const = default;
};

// A sprite's first frame cut from its sheet: width x height palette indices, row by row.
struct SheetSprite {
  uint16_t width = 0;
  uint16_t height = 0;
  std::vector<uint8_t> pixels;
  bool operator==(const SheetSprite&) const = default;
};

// Entry n's first frame; none when n is beyond the entries, the entry has no frame, or the frame
// does not lie inside the sheet (`sheet_width` bytes a row).
std::optional<SheetSprite> cut_sheet_sprite(const formats::SpriteIndex& index, std::span<const uint8_t> sheet,
                                            uint32_t sheet_width, uint32_t n);

// The atlas of a bundle's UI sheet with its index, its palette (index 0 transparent), its blend
// table (65,536 bytes: entry 256 * under + over) when it has one, the game (`first_game` for vn1
// and vn1uf: no cells), and its font and web sprites when it has them. Never fails; pieces that
// are missing or lie outside their sheet are skipped.
UiAtlas build_ui_atlas(const formats::SpriteAtlas& ui, const formats::Palette& palette,
                       std::optional<std::span<const uint8_t>> blend_lut, bool first_game,
                       const formats::SpriteAtlas* font, const formats::SpriteAtlas* web);

// One side of a map icon whose longer side is `longer` (not 0, not below `side`): side x min(12 /
// longer, 1) x scale, truncated, at least 1 and at most 4,294,967,295 (a scale that is not above 0
// counts as 0). Exact, so that at scale 1 the longer side of a large sprite is 12 pixels.
uint32_t map_icon_side(uint32_t side, uint32_t longer, float scale);

// World sprite `id` of `index` (its sheet `sheet`) appended below the atlas as a map icon, and
// its map-stamp template: about 12 pixels on its longer side times `scale`, outlined, coloured by
// the sprite's mean colour, anchored at its bottom centre, world position (0, 0). None, and the
// atlas unchanged, when the sprite is missing, has no frame or a zero side, is wider than the
// atlas, or its frame leaves the sheet.
std::optional<render::MapStamp> append_map_icon(UiAtlas& atlas, const formats::SpriteIndex& index,
                                                std::span<const uint8_t> sheet, uint16_t id,
                                                const formats::Palette& palette, float scale);

}  // namespace ruv::present
