#pragma once
// The second game's baked menu art ("assets/vn2-ui") made at test time, small and invented: the
// 640 x 480 background, its palette, the menu sprites, a fixed-width font and strings.json. Tests
// write it with write_menu_art as it is or with one member changed or left out.
#include <cstdint>
#include <string>

#include "support/menu_art_vn1.hpp"

namespace ruv::test {

// Sheet widths and heights of the art below.
inline constexpr uint32_t kVn2ArtSpriteSheetWidth = 128;
inline constexpr uint32_t kVn2ArtFontSheetWidth = 96;
inline constexpr uint32_t kVn2ArtGlyphWidth = 6, kVn2ArtGlyphHeight = 8;
inline constexpr uint32_t kVn2ArtSprites = 107;

// Background pixel i is i mod 17 (so index 0 appears). Palette entry i holds the raw bytes
// (i, (3 i) mod 256, 255 - i), most of them above 63. Menu sprite n (0..106) is (4 + n mod 5) x
// (3 + n mod 4) with pixel value 0 in its first column and (n mod 250) + 1 elsewhere; sprite 3 has
// no frame; sprite 72 (the panel bar) is 20 x 6. Font: the glyphs of characters 32..125 are 6 x 8,
// pixel non-zero in the first 4 columns of the first 7 rows; '~' and every other entry have no
// frame. strings.json holds 430 texts, text i being "T{i}".
MenuArtFiles vn2_menu_art();

}  // namespace ruv::test
