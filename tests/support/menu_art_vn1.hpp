#pragma once
// The first game's baked menu art ("assets/vn1-ui") made at test time, small and invented: a
// background, a region mask, a palette, the globe and timer animations, the menu sprites, the
// pointers and a font. Tests write it as it is or with one member changed or left out.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace ruv::test {

using MenuArtFiles = std::map<std::string, std::vector<uint8_t>>;

// The places of the animations and of the mask's regions.
inline constexpr uint32_t kArtGlobeX = 10, kArtGlobeY = 12, kArtGlobeW = 4, kArtGlobeH = 3, kArtGlobeFrames = 4;
inline constexpr uint32_t kArtTimerX = 30, kArtTimerY = 40, kArtTimerW = 3, kArtTimerH = 2, kArtTimerFrames = 5;

// Frame f of an animation fills every pixel with `base + f`; globe base 40, timer base 60.
// Palette entry i is (i mod 64, (255 - i) mod 64, i / 4). Background pixel i is 1 + i mod 13.
// The mask holds region k (1..4) in the box x 8..39 at y 50 + 10 (k - 1) .. + 9, the slot
// regions 5 + k in the six slot rows' rectangles and region 11 at x 0..7, y 190..199.
// Menu sprites 0..7 are (2 + n) x 2, pixel value n + 100 (sprite 3 has no frame); pointer
// sprite 7 is 2 x 2 of value 200. Font: glyph of character c (33..126) is 5 x 7 with pixels
// of value 1 in its first column and 0 elsewhere; space (32) a 3 x 7 glyph of zeros; other
// entries have no frame.
MenuArtFiles vn1_menu_art();

// The statistics screen's art: background pixel (x, y) is 1 + (x + 3 y) mod 50; palette entry i
// is (i mod 64, (i / 4) mod 64, 63 - i mod 64). Small font (entry c - 31 for code point c):
// entries 1..95 (space to '~') are 4 x 6 of value 200, space 3 x 6, but '{' is 5 x 0, '|' 0 x 6
// and '}' (7 x 6) has no frame; entry 0 is 2 x 2 of value 201; later code points have no glyph.
// Level names: "vn1" Alpha, Beta, Gamma; "vn1uf" Uno.
inline constexpr uint8_t kStatsInk = 200;
MenuArtFiles vn1_stats_art();

// The first game's lobby art: the menu art above (the lobby shares its fonts, menu sprites and
// pointers) with menu palette entry 250 white (63, 63, 63), plus the lobby's members. Lobby
// palette entry i is (16 + i mod 32, 16 + i / 8, 32) but for the four exact colours at 200..203;
// background pixel (x, y) is 1 + (x + 2 y) mod 13; scroll background pixel (x, y) is 30 + x mod 7.
// Seat sprite n (1..24) is 20 x 30 of value 100 + n, but sprite 16 (the free seat of slot 7) has
// no frame; sprite 0 is 2 x 2. Small font (entry c - 31 for code point c, 96 entries): 5 x 14
// glyphs with ramp value 1 in column 0, 2 in column 1 and 3 in column 2; space all 0, entry 0 no
// frame. Arena names: "vn1" Lava Pit, Ice Field, Marsh; "vn1uf" Uno.
inline constexpr uint8_t kLobbyArtWhite = 200, kLobbyArtBrown = 201, kLobbyArtBlack = 202, kLobbyArtGold = 203;
inline constexpr uint8_t kLobbyArtMenuWhite = 250;
inline constexpr uint8_t kLobbyArtSeatBase = 100;
MenuArtFiles vn1_lobby_art();

// Writes the files into `folder` (created).
void write_menu_art(const std::filesystem::path& folder, const MenuArtFiles& files);

}  // namespace ruv::test
