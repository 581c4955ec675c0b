#include "import/bake_driver.hpp"

#include <algorithm>
#include <string>

#include "import/bake_levels.hpp"
#include "import/bake_overlays.hpp"
#include "import/bundle_movies.hpp"
#include "import/bundle_vn1_audio.hpp"
#include "import/bundle_vn1_ui.hpp"
#include "import/bundle_vn2_audio.hpp"
#include "import/bundle_vn2_ui.hpp"
#include "import/source.hpp"
#include "import/world_bundle.hpp"
#include "platform/diag.hpp"
#include "platform/files.hpp"

namespace ruv::import {

namespace {

void out_text(const std::string& text) { (void)platform::write_stdout(text); }
void err_text(const std::string& text) { platform::write_stderr(text); }

struct Vn1LevelSet {
  const char* game_text;
  sim::GameId game;
  const char* stem;
};
constexpr Vn1LevelSet kVn1LevelSets[] = {
    {"vn1", sim::GameId::vn1, "LEVELS/LEVELS"},
    {"vn1uf", sim::GameId::vn1uf, "LEVELS/DDLEVELS"},
};

std::string index_list(const std::vector<uint32_t>& indices) {
  std::string text = "[";
  for (size_t i = 0; i < indices.size(); ++i) {
    if (i > 0) text += ", ";
    text += std::to_string(indices[i]);
  }
  return text + "]";
}

// The whole bake's state while it runs.
struct Bake {
  std::vector<ManifestEntry> entries;
  std::vector<std::string> applied;
};

void append(std::vector<ManifestEntry>& to, std::vector<ManifestEntry>& from) {
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

Result<std::vector<LevelOverlay>> overlays_of(const std::optional<std::filesystem::path>& root, sim::GameId game) {
  if (!root) return std::vector<LevelOverlay>{};
  return apply_level_overlay(*root, game);
}

Status bake_vn1(const GameSource& source, const std::optional<std::filesystem::path>& overlay_root,
                const std::filesystem::path& out, Bake& bake) {
  for (const Vn1LevelSet& set : kVn1LevelSets) {
    const std::string dat = std::string(set.stem) + ".DAT";
    if (!source_file_exists(source, dat)) {
      err_text("note: " + dat + " not found — skipping " + set.game_text + "\n");
      continue;
    }
    out_text(std::string(set.game_text) + ": baking levels…\n");
    auto overlays = overlays_of(overlay_root, set.game);
    if (!overlays) return overlays.error();
    LevelBake levels = bake_vn1_levels(set.game, set.game_text, source, set.stem, out, overlays.value());
    if (!levels.ok) return to_error(levels.error);
    out_text(std::string(set.game_text) + ": baked " + std::to_string(levels.entries.size()) + " levels\n");
    append(bake.entries, levels.entries);
    bake.applied.insert(bake.applied.end(), levels.applied.begin(), levels.applied.end());
  }

  if (source_file_exists(source, "DATA/PAL0-0.DAT")) {
    out_text("vn1: baking asset bundles…\n");
    auto world = bake_vn1_world_bundles(source, out);
    if (!world.ok()) return to_error(world.error());
    out_text("vn1: baked asset bundles vn1-temperate + vn1-arctic (" + std::to_string(world->size()) +
             " members)\n");
    append(bake.entries, *world);
  } else {
    err_text("note: vn1 DATA/PAL0-0.DAT not found — skipping asset bundles\n");
  }
  if (source_file_exists(source, "DATA/SNDS0-1.DAT")) {
    out_text("vn1: baking the audio bundle — the slow part of a first run…\n");
    auto audio = bake_vn1_audio_bundle(source, out);
    if (!audio.ok()) return to_error(audio.error());
    out_text("vn1: baked audio bundle vn1-audio (" + std::to_string(audio->size()) + " members)\n");
    append(bake.entries, *audio);
  } else {
    err_text("note: vn1 DATA/SNDS0-1.DAT not found — skipping audio bundle\n");
  }
  auto ui = bake_vn1_ui_bundle(source, out);
  if (!ui.ok()) return to_error(ui.error());
  if (!ui->empty()) {
    out_text("vn1: baked frontend bundle vn1-ui (" + std::to_string(ui->size()) + " members)\n");
    append(bake.entries, *ui);
  }
  auto movies = bake_movie_bundle(source, out, "vn1-movies", sim::GameId::vn1);
  if (!movies.ok()) return to_error(movies.error());
  if (!movies->empty()) {
    out_text("vn1: baked movie bundle vn1-movies (" + std::to_string(movies->size()) + " members)\n");
    append(bake.entries, *movies);
  }
  return {};
}

Status bake_vn2(const GameSource& source, const std::optional<std::filesystem::path>& overlay_root,
                const std::filesystem::path& out, Bake& bake) {
  out_text("vn2: baking levels…\n");
  auto overlays = overlays_of(overlay_root, sim::GameId::vn2);
  if (!overlays) return overlays.error();
  LevelBake levels = bake_vn2_levels(source, out, overlays.value());
  if (!levels.ok) return to_error(levels.error);
  out_text("vn2: baked " + std::to_string(levels.entries.size()) + " levels\n");
  if (!levels.skipped.empty()) {
    out_text("vn2: skipped " + std::to_string(levels.skipped.size()) + " extended-format dev leftovers (indices " +
             index_list(levels.skipped) + ")\n");
  }
  append(bake.entries, levels.entries);
  bake.applied.insert(bake.applied.end(), levels.applied.begin(), levels.applied.end());

  if (source_file_exists(source, "DATA/PALD-0.DAT")) {
    out_text("vn2: baking asset bundles…\n");
    auto world = bake_vn2_world_bundles(source, out, vn2_world_variants());
    if (!world.ok()) return to_error(world.error());
    out_text("vn2: baked asset bundles vn2-day/night/night-fog/cave (" + std::to_string(world->size()) +
             " members)\n");
    append(bake.entries, *world);
  } else {
    err_text("note: vn2 DATA/PALD-0.DAT not found (CD catalogs missing) — skipping vn2 bundles\n");
  }
  out_text("vn2: baking the audio bundle (music render + CD speech rip)…\n");
  auto audio = bake_vn2_audio_bundle(source, out);
  if (!audio.ok()) return to_error(audio.error());
  if (!audio->empty()) {
    out_text("vn2: baked audio bundle vn2-audio (" + std::to_string(audio->size()) + " members)\n");
    append(bake.entries, *audio);
  }
  BakeResult<std::vector<ManifestEntry>> ui = bake_vn2_ui_bundle(source, out);
  if (!ui.ok()) return to_error(ui.error());
  if (!ui->empty()) {
    out_text("vn2: baked world-map bundle vn2-ui (" + std::to_string(ui->size()) + " members)\n");
    append(bake.entries, *ui);
  }
  auto movies = bake_movie_bundle(source, out, "vn2-movies", sim::GameId::vn2);
  if (!movies.ok()) return to_error(movies.error());
  if (!movies->empty()) {
    out_text("vn2: baked movie bundle vn2-movies (" + std::to_string(movies->size()) + " members)\n");
    append(bake.entries, *movies);
  }
  return {};
}

const std::string kModdedHeader[] = {
    "# MODDED bake: community-overlay files were applied (docs/MODDING.md).",
    "# Not a faithful fixture — goldens and conformance refuse this tree.",
    "# For a pristine tree, delete baked/ and rebake without gamedata/overlay/.",
};

}  // namespace

bool manifest_order(const ManifestEntry& a, const ManifestEntry& b) {
  if (a.path != b.path) return a.path < b.path;
  return a.sha256 < b.sha256;
}

Result<std::vector<ManifestEntry>> bake_all(const std::filesystem::path& gamedata, const std::filesystem::path& out) {
  const GameSources sources = find_game_sources(gamedata);
  if (sources.vn1) {
    out_text("vn1 source: " + sources.vn1->description + "\n");
  } else {
    err_text("note: no VN1 data under " + gamedata.string() + " — skipping\n");
  }
  if (sources.vn2) {
    out_text("vn2 source: " + sources.vn2->description + "\n");
  } else {
    err_text("note: no VN2 data under " + gamedata.string() + " — skipping\n");
  }
  const std::optional<std::filesystem::path> overlay_root = scan_overlays(gamedata);
  if (overlay_root) out_text("overlay: " + overlay_root->string() + "\n");

  Bake bake;
  if (sources.vn1) {
    if (Status done = bake_vn1(*sources.vn1, overlay_root, out, bake); !done) return done.error();
  }
  if (sources.vn2) {
    if (Status done = bake_vn2(*sources.vn2, overlay_root, out, bake); !done) return done.error();
  }

  const std::filesystem::path modded = out / "MODDED";
  if (bake.applied.empty()) {
    (void)platform::remove_file(modded);  // a stale marker goes; its absence is no failure
  } else {
    std::stable_sort(bake.applied.begin(), bake.applied.end());
    std::string text;
    append_lines(kModdedHeader, text);
    append_lines(bake.applied, text);
    if (Status written = platform::write_file(modded, text); !written) {
      return make_error("cannot write " + modded.string() + ": " + written.error().message);
    }
    out_text("MODDED bake: " + std::to_string(bake.applied.size()) + " overlay file(s) applied — not a faithful fixture (" +
             modded.string() + ")\n");
  }

  if (bake.entries.empty()) return bake.entries;
  std::stable_sort(bake.entries.begin(), bake.entries.end(), manifest_order);
  const std::filesystem::path manifest = out / "manifest.sha256";
  std::string text;
  manifest_text(bake.entries, text);
  if (Status written = platform::write_file(manifest, text); !written) {
    return make_error("cannot write " + manifest.string() + ": " + written.error().message);
  }
  out_text(std::to_string(bake.entries.size()) + " packages, manifest: " + manifest.string() + "\n");
  return bake.entries;
}

}  // namespace ruv::import
