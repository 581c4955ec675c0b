#pragma once
// The first game's interface bundle "assets/vn1-ui/": the main menu (background, palette, region
// mask, sprites, pointers, the globe and timer animations), the scroll backdrop, the statistics
// backdrop and font, the lobby art, the arena and level names of VASKEL.EXE and UMBRIN.EXE, and
// the main font.
#include <filesystem>
#include <vector>

#include "import/bake.hpp"
#include "import/bundle.hpp"
#include "import/source.hpp"

namespace ruv::import {

// Writes the bundle below `out` and gives its members as "assets/vn1-ui/{member}" entries in
// writing order, bundle.json last. Without DATA/SCREENS/MAINMENU.DAT: a note on standard error
// and no entries (no directory made). Optional groups (pointers, statistics backdrop and font,
// lobby art, name tables) are left out when their originals are absent.
BakeResult<std::vector<ManifestEntry>> bake_vn1_ui_bundle(const GameSource& source, const std::filesystem::path& out);

}  // namespace ruv::import
