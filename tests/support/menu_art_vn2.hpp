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

// The lobby's places in the art below: member row r's mask A (2r) spans the box x 8 + 78 r, y 420,
// 30 x 16, holding the mask's colour on its left column and bottom row only; mask B (2r + 1) fills
// the box x 38 + 78 r, y 424, 34 x 10. Mask 15 (row 7's B) is left out.
inline constexpr uint32_t kVn2LobbyMaskAX = 8, kVn2LobbyMaskBX = 38, kVn2LobbyRowStep = 78;
inline constexpr uint32_t kVn2LobbyMaskAY = 420, kVn2LobbyMaskAW = 30, kVn2LobbyMaskAH = 16;
inline constexpr uint32_t kVn2LobbyMaskBY = 424, kVn2LobbyMaskBW = 34, kVn2LobbyMaskBH = 10;
inline constexpr uint32_t kVn2LobbySprites = 16, kVn2LobbyPortraits = 8;

// The second game's lobby art beside the menu's: vn2_menu_art's members plus the lobby's.
// Background pixel i is i mod 17 but for the masks above (palette index 134 + m). Lobby palette
// entry i is (i mod 64, 5 i mod 64, 63 - i mod 64). Lobby sprite n (0..15) is (6 + n) x (4 + n mod
// 3), pixel 0 in its first column and n + 1 elsewhere; sprite 0 has no frame. Portrait k (0..7) is
// (10 + k) x 12 at (300 + k, 200), pixel (x, y) = (32 k + x + 16 y) mod 256, its palette entry i
// ((i + k) mod 64, i mod 64, k).
MenuArtFiles vn2_lobby_art();

}  // namespace ruv::test
