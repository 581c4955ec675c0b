#pragma once
// The games' model tables exist only inside the original executables. The bake finds them there,
// in the user's own files: a table is located by the known bytes of its first rows and taken only
// when every check of sim/engine/model_tables.hpp holds, so a wrong offset or another release of
// the program yields no table. The first game's comes from VASKEL.EXE, else from UMBRIN.EXE; the
// second game's from the first of the install's executables, in name order, that holds one.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "formats/bundle.hpp"
#include "import/source.hpp"
#include "platform/result.hpp"
#include "sim/game_id.hpp"

namespace ruv::import {

// A table inside an executable: its offset and its bytes.
struct FoundModelTable {
  uint64_t offset = 0;
  std::vector<uint8_t> bytes;
};

// The first offset of `exe` at which the game's table begins with its known first rows and
// passes every check. Error, when none does: "no row pattern", or "{n} candidate(s) refused, the
// first at offset {o}: {reason}" (a candidate cut by the end of the file: "cut by the end of the
// file").
Result<FoundModelTable> find_model_table(sim::GameId game, std::span<const uint8_t> exe);

// The game's table as taken from its install: the bytes stored as the world bundles' models.bin,
// the install path of the executable and its pin (file name, digest of the whole file).
struct ModelTableSource {
  std::string path;
  formats::BundleSource pin;
  std::vector<uint8_t> bytes;
};

// The search over the game's executables. Without a table `reasons` names each executable
// searched and why it failed ("VASKEL.EXE: no row pattern; UMBRIN.EXE: not in the install").
struct ModelTableSearch {
  std::optional<ModelTableSource> table;
  std::string reasons;
};

// Reads the game's executables from `source` (whole, as stored) and takes the table. Prints a
// note when none is found, and for the first game when VASKEL.EXE and UMBRIN.EXE both hold one
// and they differ (VASKEL.EXE's is used).
ModelTableSearch search_model_table(const GameSource& source, sim::GameId game);
// The same search with the notes appended to `notes` instead of printed.
ModelTableSearch search_model_table(const GameSource& source, sim::GameId game, std::string& notes);

}  // namespace ruv::import
