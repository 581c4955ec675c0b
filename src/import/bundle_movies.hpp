#pragma once
// The movie bundles "assets/vn1-movies/" and "assets/vn2-movies/": the FMV streams found under
// INTRO/ copied unchanged, their index, and the subtitle font and texts of the movie screens.
#include <filesystem>
#include <string_view>
#include <vector>

#include "import/bake.hpp"
#include "import/bundle.hpp"
#include "import/source.hpp"
#include "sim/game_id.hpp"

namespace ruv::import {

// The movie name of a listed stream path: its file name without the last extension (a name
// without a dot, or whose only dot leads it, stays whole), lower-cased.
std::string movie_name(std::string_view path);

// Writes the bundle `bundle` of `game` below `out` and gives its members as
// "assets/{bundle}/{member}" entries in writing order, bundle.json last. Without an FMV stream
// under INTRO/: a note on standard error and no entries (no directory made). Streams whose
// names coincide are written once, the last in path order; each one left out gets a note.
BakeResult<std::vector<ManifestEntry>> bake_movie_bundle(const GameSource& source, const std::filesystem::path& out,
                                                         std::string_view bundle, sim::GameId game);

}  // namespace ruv::import
