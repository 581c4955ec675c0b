/*
 * Runs a complete bake of both games into one output tree. bake_all finds the sources and
 * overlays, has plan_vn1 and plan_vn2 queue their steps in a single BakePlan, runs it, and then
 * writes the MODDED marker and the manifest. The steps share one Bake object, into which they
 * gather manifest entries and applied overlay files. They hold references to it, to the sources
 * and to the output path, so all of these must live until run_bake_plan returns.
 */
#include "import/bake_driver.hpp"

#include <algorithm>
#include <functional>
#include <string>

#include "import/bake_levels.hpp"
#include "import/bake_pool.hpp"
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

// The result is dropped on purpose: a closed or full standard output does not stop a bake.
void out_text(const std::string& text) { (void)platform::write_stdout(text); }
void err_text(const std::string& text) { platform::write_stderr(text); }

struct Vn1LevelSet {
  const char* game_text;
  sim::GameId game;
  // Path of the level archive without its extension; plan_vn1 adds ".DAT" to test whether it is
  // there.
  const char* stem;
};
constexpr Vn1LevelSet kVn1LevelSets[] = {
    {"vn1", sim::GameId::vn1, "LEVELS/LEVELS"},
    {"vn1uf", sim::GameId::vn1uf, "LEVELS/DDLEVELS"},
};

// For the skip note: 3 and 7 give "[3, 7]", and no indices give "[]".
std::string index_list(const std::vector<uint32_t>& indices) {
  std::string text = "[";
  for (size_t i = 0; i < indices.size(); ++i) {
    if (i > 0) text += ", ";
    text += std::to_string(indices[i]);
  }
  return text + "]";
}

// Moves the strings out, so the entries left in `from` must not be read afterwards.
void append(std::vector<ManifestEntry>& to, std::vector<ManifestEntry>& from) {
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

// The whole bake's state while it runs. A step that fails with an error of its own (not a
// bake step's) keeps it here and stops the run.
struct Bake {
  // This and overlay_root are references to what bake_all holds, not copies.
  const std::filesystem::path& out;
  const std::optional<std::filesystem::path>& overlay_root;
  std::vector<ManifestEntry> entries;
  std::vector<std::string> applied;
  // Set by stop() alone. bake_all looks here first when the plan reports a failure.
  std::optional<Error> failure;

  // Plan steps can return only a BakeError, so the real error is stored and the returned one
  // merely signals the stop. Its own text is never shown, since bake_all prefers `failure`.
  BakeError stop(Error error) {
    failure = std::move(error);
    return bake_io_error("", "");
  }
  // The bundle's entries appended, after `line` with their count.
  BakeEntriesDone collect(std::string line, std::string tail, bool skip_empty = false) {
    // The callback owns its two texts but keeps a pointer to this Bake, so the object must stay
    // where it is once planning has begun.
    return [this, line = std::move(line), tail = std::move(tail), skip_empty](std::vector<ManifestEntry>&& made) {
      // With skip_empty, a bundle that made nothing is passed over without a line such as "(0
      // members)".
      if (!(skip_empty && made.empty())) {
        out_text(line + std::to_string(made.size()) + tail);
        append(entries, made);
      }
      return std::optional<BakeError>();
    };
  }
  // A bundle baked alone when its turn comes, entered as collect() does.
  void then_bundle(BakePlan& plan, std::function<BakeResult<std::vector<ManifestEntry>>()> bake, std::string line,
                   std::string tail) {
    // The bake function is called when the step runs, not while planning. Its error goes back to
    // the plan unchanged, and an empty result is skipped silently, which lets optional bundles be
    // queued without a check for their files.
    plan.then([bake = std::move(bake), done = collect(std::move(line), std::move(tail), true)]() {
      BakeResult<std::vector<ManifestEntry>> made = bake();
      if (!made.ok()) return std::optional<BakeError>(made.error());
      return done(std::move(made).value());
    });
  }
};

Result<std::vector<LevelOverlay>> overlays_of(const std::optional<std::filesystem::path>& root, sim::GameId game) {
  // No overlay folder gives an empty list, so the level bakes take the same path with or without
  // overlays.
  if (!root) return std::vector<LevelOverlay>{};
  return apply_level_overlay(*root, game);
}

// The steps of the first game; false when a failure found while planning ends the plan.
bool plan_vn1(BakePlan& plan, Bake& bake, const GameSource& source) {
  const std::filesystem::path& out = bake.out;
  for (const Vn1LevelSet& set : kVn1LevelSets) {
    const std::string dat = std::string(set.stem) + ".DAT";
    // A missing archive is no error: that level set is noted and skipped, and the other is still
    // planned.
    if (!source_file_exists(source, dat)) {
      plan.print_err("note: " + dat + " not found — skipping " + set.game_text + "\n");
      continue;
    }
    plan.print(std::string(set.game_text) + ": baking levels…\n");
    // Capturing `set` by reference is sound because it names an element of a constant static
    // table, which outlasts the loop.
    plan.then([&bake, &source, &set]() -> std::optional<BakeError> {
      auto overlays = overlays_of(bake.overlay_root, set.game);
      // This error is not a BakeError, so it travels through stop(); the level bake's own error
      // below is returned directly.
      if (!overlays) return bake.stop(overlays.error());
      LevelBake levels = bake_vn1_levels(set.game, set.game_text, source, set.stem, bake.out, overlays.value());
      if (!levels.ok) return levels.error;
      out_text(std::string(set.game_text) + ": baked " + std::to_string(levels.entries.size()) + " levels\n");
      append(bake.entries, levels.entries);
      // The overlay files used are gathered here; a single one is enough to mark the whole tree as
      // modded.
      bake.applied.insert(bake.applied.end(), levels.applied.begin(), levels.applied.end());
      return std::nullopt;
    });
  }

  // One palette file stands for the whole set of asset files: without it the bundles are skipped
  // with a note, and with it any later failure is a real error.
  if (source_file_exists(source, "DATA/PAL0-0.DAT")) {
    plan.print("vn1: baking asset bundles…\n");
    if (!plan_vn1_world_bundles(plan, source, out,
                                bake.collect("vn1: baked asset bundles vn1-temperate + vn1-arctic (", " members)\n"))) {
      return false;
    }
  } else {
    plan.print_err("note: vn1 DATA/PAL0-0.DAT not found — skipping asset bundles\n");
  }
  if (source_file_exists(source, "DATA/SNDS0-1.DAT")) {
    plan.print("vn1: baking the audio bundle — the slow part of a first run…\n");
    if (!plan_vn1_audio_bundle(plan, source, out, bake.collect("vn1: baked audio bundle vn1-audio (", " members)\n"))) {
      return false;
    }
  } else {
    plan.print_err("note: vn1 DATA/SNDS0-1.DAT not found — skipping audio bundle\n");
  }
  // Queued without looking for source files first, as then_bundle stays quiet when nothing is
  // made.
  bake.then_bundle(plan, [&source, &out] { return bake_vn1_ui_bundle(source, out); },
                   "vn1: baked frontend bundle vn1-ui (", " members)\n");
  bake.then_bundle(plan, [&source, &out] { return bake_movie_bundle(source, out, "vn1-movies", sim::GameId::vn1); },
                   "vn1: baked movie bundle vn1-movies (", " members)\n");
  return true;
}

// The steps of the second game; false when a failure found while planning ends the plan.
bool plan_vn2(BakePlan& plan, Bake& bake, const GameSource& source) {
  const std::filesystem::path& out = bake.out;
  plan.print("vn2: baking levels…\n");
  plan.then([&bake, &source]() -> std::optional<BakeError> {
    auto overlays = overlays_of(bake.overlay_root, sim::GameId::vn2);
    if (!overlays) return bake.stop(overlays.error());
    LevelBake levels = bake_vn2_levels(source, bake.out, overlays.value());
    if (!levels.ok) return levels.error;
    out_text("vn2: baked " + std::to_string(levels.entries.size()) + " levels\n");
    // Skipped levels are reported with their indices but do not fail the bake.
    if (!levels.skipped.empty()) {
      out_text("vn2: skipped " + std::to_string(levels.skipped.size()) + " extended-format dev leftovers (indices " +
               index_list(levels.skipped) + ")\n");
    }
    append(bake.entries, levels.entries);
    bake.applied.insert(bake.applied.end(), levels.applied.begin(), levels.applied.end());
    return std::nullopt;
  });

  if (source_file_exists(source, "DATA/PALD-0.DAT")) {
    plan.print("vn2: baking asset bundles…\n");
    if (!plan_world_bundles(plan, source, out, vn2_world_variants(),
                            bake.collect("vn2: baked asset bundles vn2-day/night/night-fog/cave (", " members)\n"))) {
      return false;
    }
  } else {
    plan.print_err("note: vn2 DATA/PALD-0.DAT not found (CD catalogs missing) — skipping vn2 bundles\n");
  }
  plan.print("vn2: baking the audio bundle (music render + CD speech rip)…\n");
  // No file is tested beforehand, unlike the first game's audio, so an empty result is possible
  // and collect() is told to pass over it.
  if (!plan_vn2_audio_bundle(plan, source, out, bake.collect("vn2: baked audio bundle vn2-audio (", " members)\n", true))) {
    return false;
  }
  bake.then_bundle(plan, [&source, &out] { return bake_vn2_ui_bundle(source, out); },
                   "vn2: baked world-map bundle vn2-ui (", " members)\n");
  bake.then_bundle(plan, [&source, &out] { return bake_movie_bundle(source, out, "vn2-movies", sim::GameId::vn2); },
                   "vn2: baked movie bundle vn2-movies (", " members)\n");
  return true;
}

// Full strings rather than views because append_lines takes a span of std::string; it also adds
// the line feeds.
const std::string kModdedHeader[] = {
    "# MODDED bake: community-overlay files were applied (docs/MODDING.md).",
    "# Not a faithful fixture — goldens and conformance refuse this tree.",
    "# For a pristine tree, delete baked/ and rebake without gamedata/overlay/.",
};

}  // namespace

// Compares paths byte by byte, so capitals sort before small letters and "a-b" before "a/b". The
// digest decides between equal paths, which makes the order independent of how the entries came
// in.
bool manifest_order(const ManifestEntry& a, const ManifestEntry& b) {
  if (a.path != b.path) return a.path < b.path;
  return a.sha256 < b.sha256;
}

Result<std::vector<ManifestEntry>> bake_all(const std::filesystem::path& gamedata, const std::filesystem::path& out) {
  const BakeWorkers workers = bake_workers();
  // A refused setting does not stop the bake; it goes on with the count that bake_workers
  // supplied.
  if (workers.refused) {
    err_text("note: RUV_BAKE_THREADS=" + *workers.refused + " is not a whole number from 1 up — baking on " +
             std::to_string(workers.count) + " workers\n");
  }
  return bake_all(gamedata, out, workers.count);
}

Result<std::vector<ManifestEntry>> bake_all(const std::filesystem::path& gamedata, const std::filesystem::path& out,
                                            unsigned workers) {
  const GameSources sources = find_game_sources(gamedata);
  // Either game may be absent. That is noted, and the bake goes on with the other.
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

  // Every step of both games in one plan, so that the second game's renders can start while
  // the first game's are still running.
  Bake bake{out, overlay_root, {}, {}, {}};
  // Declared after the state its steps refer to, so it is destroyed before that state.
  BakePlan plan;
  plan.workers = workers;
  // True also when the first game is absent. If its planning fails, the second game is not
  // planned, but the plan is still handed to run_bake_plan.
  const bool planned = !sources.vn1 || plan_vn1(plan, bake, *sources.vn1);
  if (planned && sources.vn2) (void)plan_vn2(plan, bake, *sources.vn2);
  if (std::optional<BakeError> failed = run_bake_plan(plan)) {
    // Must come before the plan's own error, which in this case is only the signal made by stop().
    if (bake.failure) return *bake.failure;
    return to_error(*failed);
  }

  // The marker is settled before the manifest is written, so a modded tree already carries it when
  // its new manifest appears.
  const std::filesystem::path modded = out / "MODDED";
  if (bake.applied.empty()) {
    (void)platform::remove_file(modded);  // a stale marker goes; its absence is no failure
  } else {
    // Sorted so that the marker's text does not depend on the order in which the steps added their
    // files.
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

  // With nothing baked there is nothing to list: the call succeeds with an empty list and writes
  // no manifest.
  if (bake.entries.empty()) return bake.entries;
  // Puts the entries of both games into one fixed order, for the manifest file and for the
  // returned list alike.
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
