#pragma once
// The single entry to baking: the bake runs into a staging directory beside the output tree
// ("<out>.baking") and, only when it produced files, is swapped into the tree's place, the
// previous tree passing through "<out>.old". A reader of the tree sees the previous complete
// tree or the new one; a swap cut short is repaired by the next call. One bake of a tree at a
// time: an advisory lock on "<out>.lock" refuses a second.
#include <filesystem>
#include <vector>

#include "import/bake.hpp"
#include "platform/result.hpp"

namespace ruv::import {

// The manifest entries of the installed tree (empty when nothing was found to bake, and then
// the tree is untouched), or an error text: the bake driver's own, or "cannot resolve {out}:
// {cause}", or "cannot {lock|restore|clear|create|retire|install} {path}: {cause}".
Result<std::vector<ManifestEntry>> bake_and_install(const std::filesystem::path& gamedata,
                                                    const std::filesystem::path& out);

}  // namespace ruv::import
