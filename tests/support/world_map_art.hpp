#pragma once
// The second game's baked world-map art ("assets/vn2-ui") made at test time, small where it may
// be and invented: the 1280 x 960 background, its palette, the map sprites, a border, a font and
// a string table. Tests use it as it is or with members changed or left out.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/screens/menu_art_vn1.hpp"

namespace ruv::test {

using MapArtFiles = std::map<std::string, std::vector<uint8_t>>;

// Background pixel (x, y) is 1 + (x / 2 + 7 (y / 2)) mod 250, so 2 x 2 blocks share an index;
// palette entry i is (i mod 64, (i / 4) mod 64, 63 - i mod 64). 320 map sprites, shelf-packed
// 512 wide, every pixel 1 + n mod 250 but the top-left one (0, see-through); sizes: 10 x 10 but
// sprite 37 (the landmark) 24 x 16, 139 (route dot) 6 x 6, 239 (pointer) 8 x 8, the corner
// buttons 246-253 59 x 53, the panel frame 254 114 x 12, Cancel 255-256 39 x 30, OK 257-258
// 42 x 28, the card's tiles 274-275 16 x 16. Border: 4 rows of 640. Font: 128 glyphs, glyph of
// character c at entry c + 1, 6 x 10 (space 3 x 10, 'A' 7 x 10), entries 0-32 but the space
// without a frame. Strings: 470 entries "S{i}", with 421 "Load", 422 "Save", 467 "Restart",
// 384 blank and entry 28 (level 5's narration) "one two three".
MapArtFiles vn2_map_art();

// The files read from memory, with `folder` naming them in errors.
app::MenuArtSource map_art_source(const MapArtFiles& files, const std::filesystem::path& folder = "vn2-ui");
// The same source also lending the files where they lie (so they must outlive it), as a source
// holding its members may.
app::MenuArtSource lending_art_source(const MapArtFiles& files, const std::filesystem::path& folder = "vn2-ui");


}  // namespace ruv::test
