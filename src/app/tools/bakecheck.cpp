/*
 * Decides whether a baked tree can be used and, when it cannot, replaces it through
 * import::bake_and_install. ensure_baked_data derives the tree's root from the level path, runs
 * check_tree, and on failure finds the game data, asks check_bake_root for permission, bakes and
 * checks again. bake_worker takes the same permission and bake steps without checking the result,
 * while check_and_bake only reports. The first failing check supplies the message that the caller
 * gets.
 */
#include "app/tools/bakecheck.hpp"

#include <algorithm>
#include <string>
#include <system_error>

#include "app/config/ui.hpp"
#include "app/level/level_package.hpp"
#include "formats/bundle_records.hpp"
#include "formats/level_records.hpp"
#include "formats/save_archive.hpp"
#include "import/bake.hpp"
#include "import/bake_install.hpp"
#include "platform/diag.hpp"
#include "platform/env.hpp"
#include "platform/files.hpp"

namespace ruv::app {

namespace fs = std::filesystem;

// A save records the bake epoch of the build that wrote it; the save format cannot see the
// importer, so the two constants are held together here.
static_assert(formats::kSaveBakeEpoch == import::kBakeEpoch);

namespace {

// The wanted format comes from the caller because levels and bundles are versioned apart: a level
// of format 1 reads "baked as format 1 ..., this build wants 2/...".
std::string versions_text(uint32_t format, uint32_t epoch, uint32_t wanted_format) {
  return "baked as format " + std::to_string(format) + " epoch " + std::to_string(epoch) + ", this build wants " +
         std::to_string(wanted_format) + "/" + std::to_string(import::kBakeEpoch);
}

bool is_game_folder(const std::string& name) { return name == "vn1" || name == "vn1uf" || name == "vn2"; }

// The three checks in order; the first failure is the reason.
Status check_tree(const fs::path& level, const fs::path& root) {
  if (Status s = check_baked_level(level); !s) return s;
  if (Status s = check_asset_bundles(root); !s) return s;
  return verify_baked_manifest(root);
}

// The path with links and "." / ".." resolved as far as it exists.
fs::path resolved(const fs::path& path) {
  // A failed absolute() keeps the path as given, and a failed weakly_canonical() leaves a purely
  // textual clean-up. The weak form is needed because a bake root may not exist yet.
  std::error_code ec;
  fs::path abs = fs::absolute(path, ec);
  if (ec) abs = path;
  fs::path canon = fs::weakly_canonical(abs, ec);
  return ec ? abs.lexically_normal() : canon;
}

// Whether `inner` is `outer` or lies below it (both resolved), component by component.
bool is_within(const fs::path& inner, const fs::path& outer) {
  // Comparing components instead of characters keeps /data/baked2 from counting as part of
  // /data/baked.
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // a trailing separator
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

}  // namespace

Status check_baked_level(const fs::path& level) {
  Result<platform::InputFile> file = platform::open_input_file(level);
  if (!file) return make_error(level.string() + " is not baked yet");
  PackageResult<formats::Meta> meta = read_level_meta(std::move(*file));
  if (!meta) return make_error(level.string() + ": unreadable (" + formats::to_string(meta.error()) + ")");
  if (meta->format_version == kWantedLevelFormat && meta->bake_epoch == import::kBakeEpoch) return {};
  return make_error(level.string() + ": " + versions_text(meta->format_version, meta->bake_epoch, kWantedLevelFormat));
}

Status check_asset_bundles(const fs::path& root) {
  const fs::path assets = root / "assets";
  // Shared by a missing assets folder and by one in which no bundle.json could be read.
  const std::string none = assets.string() + ": no asset bundles baked";
  Result<std::vector<platform::DirEntry>> listing = platform::list_directory(assets);
  if (!listing) return make_error(none);
  std::sort(listing->begin(), listing->end(),
            [](const platform::DirEntry& a, const platform::DirEntry& b) { return a.name < b.name; });
  size_t good = 0;
  for (const platform::DirEntry& entry : *listing) {
    const fs::path manifest_path = entry.path / "bundle.json";
    platform::FileRead read = platform::read_file(manifest_path);
    // A stray file or folder is passed over, but once a bundle.json has been read, a parse error
    // or a wrong version ends the check.
    if (!read.ok) continue;
    Result<formats::BundleManifest> manifest = formats::parse_bundle_manifest(read.bytes);
    if (!manifest) return make_error(manifest_path.string() + ": unreadable (" + manifest.error().message + ")");
    if (manifest->format_version != kWantedBundleFormat || manifest->bake_epoch != import::kBakeEpoch)
      return make_error("bundle " + manifest->variant + ": " +
                        versions_text(manifest->format_version, manifest->bake_epoch, kWantedBundleFormat));
    ++good;
  }
  if (good == 0) return make_error(none);
  return {};
}

// The views point into `text`, which must outlive them. "ab12  vn1/level-000.obll\r\n" gives
// "vn1/level-000.obll"; splitting at the first gap only keeps double spaces inside a path.
std::vector<std::string_view> manifest_listed_paths(std::string_view text) {
  std::vector<std::string_view> paths;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    const bool ended = end != std::string_view::npos;
    // A last line without a line feed still counts, and start then becomes size + 1, which ends
    // the loop. Its carriage return, if present, stays in the path.
    if (!ended) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (ended && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    const size_t gap = line.find("  ");
    if (gap != std::string_view::npos) paths.push_back(line.substr(gap + 2));
    start = end + 1;
  }
  return paths;
}

// Tests presence only: the text before each gap is not compared with the file contents. A manifest
// that lists nothing passes.
Status verify_baked_manifest(const fs::path& root) {
  const fs::path manifest = root / "manifest.sha256";
  platform::FileRead read = platform::read_file(manifest);
  if (!read.ok || !platform::is_valid_utf8(read.bytes))
    return make_error(manifest.string() + ": missing — the previous bake did not run to completion");
  for (std::string_view listed : manifest_listed_paths(read.bytes)) {
    const fs::path relative{std::string(listed)};
    // Joining an absolute path would replace the root, and ".." would leave it.
    bool inside = !listed.empty() && !relative.has_root_path();
    for (const fs::path& part : relative)
      if (part == "..") inside = false;
    // `inside` is tested first, so a path leading out of the root is not looked up on disk.
    if (!inside || platform::path_kind(root / relative) != platform::PathKind::file)
      return make_error(std::string(listed) + ": listed in manifest.sha256 but missing from the baked tree");
  }
  return {};
}

std::optional<fs::path> gamedata_root(const std::optional<std::string>& configured) {
  fs::path chosen;
  if (configured) {
    chosen = *configured;
  } else if (std::optional<std::string> env = platform::env_bytes("RUV_GAMEDATA")) {
    chosen = *env;
  } else {
    chosen = "gamedata";
  }
  if (chosen.empty() || platform::path_kind(chosen) != platform::PathKind::directory) return std::nullopt;
  return chosen;
}

Status check_bake_root(const fs::path& root, const fs::path& gamedata) {
  const auto refuse = [&](const char* why) { return make_error("refusing to bake into " + root.string() + ": " + why); };
  // Resolving first lets the comparisons below work on links and relative paths. From
  // /home/u/game, a root of "." is the working folder and is refused, while "baked" lies below it
  // and goes on to the next test.
  const fs::path target = resolved(root);
  std::error_code ec;
  const fs::path cwd = resolved(fs::current_path(ec));
  if (!ec && is_within(cwd, target)) return refuse("it is the working folder or one of its parents");
  // With root data and game data in data/gamedata, the swap would delete the bake's own source.
  if (is_within(resolved(gamedata), target)) return refuse("it holds the game data");
  const platform::PathKind kind = platform::path_kind(root);
  if (kind == platform::PathKind::none) return {};
  // One marker is enough, since an incomplete tree may lack the other. An existing folder with
  // neither, even an empty one, is refused.
  if (kind == platform::PathKind::directory &&
      (platform::path_kind(root / "manifest.sha256") != platform::PathKind::none ||
       platform::path_kind(root / "assets") != platform::PathKind::none))
    return {};
  return refuse("it is not a baked tree (no manifest.sha256 or assets/)");
}

Status ensure_baked_data(const fs::path& level_path, const std::optional<std::string>& configured_gamedata) {
  const fs::path game_dir = level_path.parent_path();
  // For baked/vn1/level-000.obll the game folder is vn1 and the root is baked. A path outside this
  // layout is accepted as soon as something exists there, with no version check.
  if (!is_game_folder(game_dir.filename().string())) {
    if (platform::path_kind(level_path) != platform::PathKind::none) return {};
    return make_error(level_path.string() +
                      ": not found, and the path does not follow <root>/<game>/level-NNN.obll, so there is no baked "
                      "tree to (re)generate for it. Try `--level vn1:0` or a path under baked/.");
  }
  // vn1/level-000.obll leaves the parent of vn1 empty, which stands for the working folder. The
  // checks work there, but check_bake_root refuses to bake into it.
  const fs::path root = game_dir.parent_path().empty() ? fs::path(".") : game_dir.parent_path();
  Status first = check_tree(level_path, root);
  if (first) return {};
  const std::optional<fs::path> gamedata = gamedata_root(configured_gamedata);
  if (!gamedata)
    return make_error("baked data needs (re)generating (" + first.error().message +
                      "), but no game data was found.\nPoint the game at your original store install(s): set "
                      "`gamedata` in the\nconfig file, set RUV_GAMEDATA, or place them under gamedata/ (see\n"
                      "gamedata/README.md for the expected layout).");
  if (Status allowed = check_bake_root(root, *gamedata); !allowed) return allowed;
  platform::write_stdout("baking game data (" + first.error().message + ")\n");
  platform::write_stdout("  " + gamedata->string() + " -> " + root.string() +
                         "  (first run does everything, including music rendering — this can take a while)\n");
  Result<std::vector<import::ManifestEntry>> baked = import::bake_and_install(*gamedata, root);
  if (!baked) return baked.error();
  // An empty list is a successful call that found no game, so it needs its own error.
  if (baked->empty())
    return make_error("no game data found under " + gamedata->string() +
                      " — nothing baked. Point `gamedata` in the\nconfig or RUV_GAMEDATA at your original store "
                      "install(s).");
  // A bake can succeed without producing this level, for example when its game is not among the
  // installs.
  if (Status again = check_tree(level_path, root); !again)
    return make_error("bake completed but the requested data is still unavailable: " + again.error().message);
  return {};
}

// Takes the source first and the tree second, the reverse of check_bake_root; both are plain
// paths, so a swap would compile.
Status bake_worker(const fs::path& gamedata, const fs::path& root) {
  if (Status allowed = check_bake_root(root, gamedata); !allowed) return allowed;
  platform::write_stdout("baking game data: " + gamedata.string() + " -> " + root.string() + "\n");
  Result<std::vector<import::ManifestEntry>> baked = import::bake_and_install(gamedata, root);
  if (!baked) return baked.error();
  if (baked->empty()) return make_error("no game data found under " + gamedata.string());
  return {};
}

BakeStatus check_and_bake(const fs::path& root) {
  BakeStatus result;
  result.status = check_asset_bundles(root);
  if (result.status) result.status = verify_baked_manifest(root);
  // Returning before the loop leaves every `available` entry false when a check has failed.
  if (!result.status) return result;
  for (uint32_t game = 0; game < result.available.size(); ++game)
    result.available[game] = game_has_baked_levels(std::nullopt, game, root);
  return result;
}

}  // namespace ruv::app
