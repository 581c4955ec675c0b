#pragma once
// The baked-data check: whether the level packages, asset bundles and manifest of the baked tree
// are present and of the version this build reads, and the bake that the start-up and the
// launcher screen run when they are not. The checks only read the file system; a bake goes
// through import::bake_and_install.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace ruv::app {

// The versions this build reads, compared for equality.
inline constexpr uint32_t kWantedLevelFormat = 2;
inline constexpr uint32_t kWantedBundleFormat = 1;

// Success when the package opens and its meta.json carries the wanted format and bake epoch.
// Reasons: "{} is not baked yet", "{}: unreadable ({})", "{}: baked as format {} epoch {}, this
// build wants 2/29".
Status check_baked_level(const std::filesystem::path& level);

// Success when at least one bundle under <root>/assets carries a bundle.json and every one that
// does carries the wanted format and epoch. Bundles are visited in name order, so the first
// failing bundle is the same on every system. Reasons: "{}: no asset bundles baked",
// "{}: unreadable ({})", "bundle {}: baked as format {} epoch {}, this build wants 1/29".
Status check_asset_bundles(const std::filesystem::path& root);

// The listed path of every line of manifest.sha256 that has two consecutive spaces: all that
// follows the first such pair, unchanged. Lines end at line feeds; one carriage return before
// a line feed is dropped.
std::vector<std::string_view> manifest_listed_paths(std::string_view text);

// Success when <root>/manifest.sha256 reads as UTF-8 and every listed path names a regular file
// under the root. An absolute path or one with a ".." component counts as missing. Reasons:
// "{}: missing — the previous bake did not run to completion", "{}: listed in manifest.sha256
// but missing from the baked tree".
Status verify_baked_manifest(const std::filesystem::path& root);

// The folder holding the user's installs: the configured `gamedata` when given, else
// RUV_GAMEDATA when set (even empty), else "gamedata" in the working folder; none unless the
// chosen path is a directory. No fall-through once a source is chosen.
std::optional<std::filesystem::path> gamedata_root(const std::optional<std::string>& configured);

// Whether a bake may replace `root`: the bake swaps the whole tree and deletes the old one, so a
// root is refused unless it is absent or a baked tree (it holds manifest.sha256 or assets/), is
// neither the working folder nor one of its parents, and does not contain `gamedata`. Error:
// "refusing to bake into {root}: {why}".
Status check_bake_root(const std::filesystem::path& root, const std::filesystem::path& gamedata);

// Makes sure the level's baked tree is current before the level loads, baking in this thread
// when it is not (progress lines on standard output). `configured_gamedata`: the configuration's
// `gamedata`. Errors are the texts the start-up reports after "error: ".
Status ensure_baked_data(const std::filesystem::path& level_path,
                         const std::optional<std::string>& configured_gamedata);

// The body of the launcher's background bake: one bake, no check after it. Errors: the bake's
// text, "no game data found under {}", a refused root.
Status bake_worker(const std::filesystem::path& gamedata, const std::filesystem::path& root);

// What the launcher screen shows: the tree-wide checks (bundles, then manifest) and, when they
// pass, which games have a current level 0 (vn1, vn1uf, vn2). Runs no bake.
struct BakeStatus {
  Status status;
  std::array<bool, 3> available{};
};
BakeStatus check_and_bake(const std::filesystem::path& root);

}  // namespace ruv::app
