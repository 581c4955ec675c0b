#pragma once
// The bake driver: everything the system uses from the user's original installs, baked into one
// output directory in a fixed order (first game's level sets and bundles, then the second
// game's), with the MODDED marker when overlays were mixed in and the manifest.sha256 list.
#include <filesystem>
#include <vector>

#include "import/bake.hpp"
#include "platform/result.hpp"

namespace ruv::import {

// Bakes into `out` (an existing directory). Returns the manifest entries sorted by path, then
// digest; an empty list when nothing was found (no manifest then), or the error text of the
// first failing step. Progress lines go to standard output, notes to standard error. The slow
// steps run on `workers` workers (the first form: bake_workers(), with a note when
// RUV_BAKE_THREADS was refused); the files, lines and result are the same for any number.
Result<std::vector<ManifestEntry>> bake_all(const std::filesystem::path& gamedata, const std::filesystem::path& out);
Result<std::vector<ManifestEntry>> bake_all(const std::filesystem::path& gamedata, const std::filesystem::path& out,
                                            unsigned workers);

// The manifest's order: path, then digest, each compared byte by byte.
bool manifest_order(const ManifestEntry& a, const ManifestEntry& b);

}  // namespace ruv::import
