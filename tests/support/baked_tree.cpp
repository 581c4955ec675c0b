/*
 * Writes small baked trees to disk. Package files and world bundles go in first, and the manifest
 * comes last because it lists what it finds under the root at that moment. Failures to create or
 * write a package surface as exceptions, so a test stops at its setup.
 */
#include "support/baked_tree.hpp"

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/bundle_dir.hpp"
#include "support/level_package_fixture.hpp"
#include "support/model_tables.hpp"
#include "support/world_tables.hpp"

namespace ruv::test {

namespace fs = std::filesystem;

void write_package_file(const fs::path& path, const import::LevelPackage& package) {
  fs::create_directories(path.parent_path());
  auto out = import::create_output_file(path);
  if (!out) throw std::runtime_error(out.error().message);
  if (Status written = import::write_level_package(std::move(*out), package); !written)
    throw std::runtime_error(written.error().message);
}

void write_world_bundle_with_tables(const fs::path& dir, std::string_view variant) {
  write_minimal_world_bundle(dir, variant);
  // The tab and dat members come from one call, so they belong to the same pair of tables.
  const CastleTables castle = castle_table_bytes();
  write_member(dir, "search.bin", search_grid_bytes());
  write_member(dir, "build.tab.bin", castle.tab);
  write_member(dir, "build.dat.bin", castle.dat);
  write_member(dir, "bldgprm.bin", bldgprm_bytes());
  write_member(dir, "spells.bin", spell_table_bytes());
  write_member(dir, "models.bin",
               variant.starts_with("vn2") ? synthetic_vn2_model_table() : synthetic_vn1_model_table());
}

void write_tree_manifest(const fs::path& root) {
  std::vector<std::string> paths;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file() && entry.path().filename() != "manifest.sha256")
      paths.push_back(entry.path().lexically_relative(root).generic_string());
  // Directory iteration has no fixed order; sorting makes the manifest the same from run to run.
  std::sort(paths.begin(), paths.end());
  std::ofstream out(root / "manifest.sha256", std::ios::binary);
  for (const std::string& p : paths) out << std::string(64, '0') << "  " << p << "\n";
}

void write_current_baked_tree(const fs::path& root, std::initializer_list<std::string_view> games) {
  // A name other than "vn2" gets the first game's sample, which is how "vn1uf" is served. The
  // level set in the package has to agree with the number in its file name.
  for (std::string_view game : games) {
    import::LevelPackage package = game == "vn2" ? sample_vn2_package() : sample_vn1_package();
    package.meta.level = 0;
    write_package_file(root / game / "level-000.obll", package);
  }
  write_minimal_world_bundle(root / "assets/vn1-temperate", "vn1-temperate");
  write_minimal_world_bundle(root / "assets/vn2-day", "vn2-day");
  write_tree_manifest(root);
}

}  // namespace ruv::test
