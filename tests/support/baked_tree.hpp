#pragma once
// Small baked trees for the game program's tests: level packages written where the bake puts
// them, world bundles with the engine tables the level build needs, and a manifest listing the
// files of a tree.
#include <filesystem>
#include <initializer_list>
#include <string_view>

#include "import/level_package.hpp"

namespace ruv::test {

// Writes the package to `path`, creating its folders. Throws when the writer fails.
void write_package_file(const std::filesystem::path& path, const import::LevelPackage& package);

// A minimal world bundle (bundle.json, palette, shade table, tile colours) plus search.bin,
// build.tab.bin, build.dat.bin, bldgprm.bin and spells.bin from world_tables, and models.bin (the
// synthetic model table of the variant's game).
void write_world_bundle_with_tables(const std::filesystem::path& dir, std::string_view variant);

// <root>/manifest.sha256 listing every regular file under the root (not the manifest) with a
// placeholder digest, sorted by path.
void write_tree_manifest(const std::filesystem::path& root);

// A current baked tree: level 0 of each game in `games` ("vn1", "vn1uf", "vn2"), the world bundles
// vn1-temperate and vn2-day, and last the manifest of everything under the root (files written
// before the call, such as movie bundles, included).
void write_current_baked_tree(const std::filesystem::path& root,
                              std::initializer_list<std::string_view> games = {"vn1", "vn2"});

}  // namespace ruv::test
