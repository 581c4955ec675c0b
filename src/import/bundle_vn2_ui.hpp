#pragma once
// The second game's interface bundle "assets/vn2-ui/": world-map, main-menu and lobby art with
// the lobby portraits and the world-map border, all from DATA/SCREENS/HSCREEN0.DAT, plus the
// interface font (DATA/FONT1.DAT/.TAB) and the language texts (LANGUAGE/L2.TXT) when present.
#include <filesystem>
#include <vector>

#include "import/bake.hpp"
#include "import/bundle.hpp"
#include "import/source.hpp"

namespace ruv::import {

// Writes the bundle below `out` and gives its members as "assets/vn2-ui/{member}" entries in
// writing order, bundle.json last. Without HSCREEN0.DAT: a note on standard error and no entries
// (no directory made). A missing font file or L2.TXT is a note each; their members are left out.
BakeResult<std::vector<ManifestEntry>> bake_vn2_ui_bundle(const GameSource& source, const std::filesystem::path& out);

}  // namespace ruv::import
