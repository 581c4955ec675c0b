#pragma once
// The level bakes: every usable member of a game's level archive becomes one level package
// "<game>/level-NNN.obll" under the output directory, with community overlay files taking the
// place of the members they name.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "import/bake.hpp"
#include "import/bake_overlays.hpp"
#include "import/source.hpp"
#include "sim/game_id.hpp"

namespace ruv::import {

// What a level bake produced, or the error that ended it (files already written stay).
struct LevelBake {
  bool ok = false;
  std::vector<ManifestEntry> entries;  // the packages written, in member order
  std::vector<std::string> applied;    // "{game}/level-NNN.obll <- {overlay}", one per overlay used
  std::vector<uint32_t> skipped;       // second game: members of another size than a record
  BakeError error;
};

// The first game's level set of `game` (vn1 or vn1uf, `game_text` its id text) from the archive
// "{stem}.DAT" / "{stem}.TAB" of the source.
LevelBake bake_vn1_levels(sim::GameId game, std::string_view game_text, const GameSource& source,
                          std::string_view stem, const std::filesystem::path& out,
                          std::span<const LevelOverlay> overlays);

// The second game's levels from LEVELS/LEVELS.DAT and LEVELS/LEVELS.TAB; members whose unpacked
// size is not a record's are passed over and listed in `skipped`.
LevelBake bake_vn2_levels(const GameSource& source, const std::filesystem::path& out,
                          std::span<const LevelOverlay> overlays);

}  // namespace ruv::import
