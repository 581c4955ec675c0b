/*
 * Runs the launcher from its construction to the start of a campaign. launcher_new checks the
 * baked tree and may start a bake on a second thread; each launcher_step then collects a finished
 * bake, takes the pending action and either draws, starts a campaign or asks to exit. The two
 * threads share the BakeOutcome, whose finished flag orders the handover. After a bake the tree is
 * checked before the pictures and the selection are redone, since both depend on which games are
 * available.
 */
#include "app/screens/launcher_screen.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "app/config/ui.hpp"
#include "app/level/campaign.hpp"
#include "app/play/app.hpp"
#include "app/play/toggle_keys.hpp"
#include "app/screens/launcher_draw.hpp"
#include "app/screens/movie_player.hpp"
#include "app/screens/transitions.hpp"
#include "formats/bundle.hpp"
#include "formats/bundle_records.hpp"
#include "platform/diag.hpp"
#include "platform/files.hpp"
#include "present/sheets.hpp"

namespace ruv::app {

namespace fs = std::filesystem;

BakeThread& BakeThread::operator=(BakeThread&& other) noexcept {
  if (this != &other) {
    // Assigning over a joinable std::thread ends the program, so the old one is let go first.
    let_go();
    thread = std::move(other.thread);
    outcome = std::move(other.outcome);
    started = other.started;
  }
  return *this;
}

BakeThread::~BakeThread() { let_go(); }

// Destroying a joinable std::thread ends the program too, so it must be joined or detached. It is
// joined only once finished() holds, when the wait is short; otherwise it runs on detached, and
// its own share of the outcome keeps the slot it writes to alive.
void BakeThread::let_go() {
  if (!thread.joinable()) return;
  if (finished()) {
    thread.join();
  } else {
    thread.detach();
  }
}

namespace {

std::chrono::nanoseconds steady_now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

bool any_available(const LauncherScreen& launcher) {
  return std::any_of(launcher.check.available.begin(), launcher.check.available.end(), [](bool b) { return b; });
}

// The bake's thread: the work on its own copies of the paths; everything it throws is caught.
BakeThread start_bake(const LauncherBakeFn& bake, fs::path gamedata, fs::path root, std::chrono::nanoseconds now) {
  BakeThread t;
  t.outcome = std::make_shared<BakeOutcome>();
  t.started = now;
  try {
    t.thread = std::thread([bake, gamedata = std::move(gamedata), root = std::move(root), out = t.outcome] {
      try {
        out->result = bake(gamedata, root);
      } catch (...) {
        // An empty result is how launcher_poll_bake tells a throw from a bake that returned an
        // error.
        out->result.reset();
      }
      // Release pairs with the acquire in finished(): whoever sees true also sees the result.
      // Raised any earlier, it would let the main thread read a result still being written.
      out->finished.store(true, std::memory_order_release);
    });
  } catch (const std::system_error&) {
    std::fputs("error: failed to spawn thread\n", stderr);
    std::abort();
  }
  return t;
}

// The tile picture of game g, or the reason it has none.
Result<LauncherArt> read_launcher_art(const fs::path& baked_root, const LauncherGame& game) {
  const fs::path folder = baked_root / game.art_folder;
  const platform::FileRead index_bytes = platform::read_file(folder / "movies.json");
  if (!index_bytes.ok) return make_error("movies.json: " + index_bytes.error.message);
  Result<formats::MovieIndex> index = formats::parse_movie_index(index_bytes.bytes);
  if (!index) return index.error().context("movies.json");
  const auto entry = std::find_if(index->movies.begin(), index->movies.end(),
                                  [&](const formats::MovieEntry& e) { return e.name == game.art_movie; });
  if (entry == index->movies.end()) return make_error("no " + std::string(game.art_movie) + " movie baked");
  std::error_code ec;
  // The file name comes out of movies.json, so it is checked against the resolved folder before
  // the movie is read.
  const fs::path base = fs::canonical(folder, ec);
  if (ec) return make_error(folder.string() + ": " + ec.message());
  if (std::optional<std::string> why = formats::outside_bundle(base, entry->file))
    return make_error("movies.json: file: " + *why);
  const platform::FileRead movie = platform::read_file(folder / entry->file);
  if (!movie.ok) return make_error(entry->file + ": " + movie.error.message);
  Result<FmvDecoder> opened = fmv_open_seeded(std::vector<uint8_t>(movie.bytes.begin(), movie.bytes.end()), std::nullopt);
  if (!opened) return opened.error();
  FmvDecoder& d = *opened;
  // Decoding stops once frames_decoded reaches frame_count - 1, so 9 for a movie of 10 frames; a
  // count of 0 gives 0 instead of wrapping round. A movie that runs out earlier is shown as far as
  // it got, while a decode error gives no picture.
  const uint32_t wanted = d.frame_count > 0 ? d.frame_count - 1u : 0u;
  std::string error;
  while (d.frames_decoded < wanted) {
    const DecodeEnd end = decode_next_picture(d, error);
    if (end == DecodeEnd::failed) return make_error(error);
    if (end == DecodeEnd::exhausted) break;
  }
  if (!d.palette_set) return make_error(std::string(game.art_movie) + ": no palette");
  LauncherArt art;
  art.rgb = present::indexed_to_rgb_bytes({}, d.canvas, d.palette, {});
  art.width = d.width;
  art.height = d.height;
  return art;
}

void start_campaign(App& app, EventLoop& loop, uint8_t game_index) {
  const LauncherGame& game = kLauncherGames[game_index];
  // Opened before the App is changed, so a failure leaves it as it was apart from the exit
  // request.
  Result<CampaignState> campaign = campaign_open(game.game, std::nullopt, false);
  if (!campaign) {
    platform::write_stderr("error: cannot start the " + std::string(game.id) + " campaign: " +
                           campaign.error().message + "\n");
    return request_exit(loop);
  }
  platform::write_stdout("launcher: starting the " + std::string(game.id) + " campaign\n");
  app.campaign = std::move(*campaign);
  // Destroys the launcher that launcher_step still holds a reference to, so that function must
  // return without touching it again. A bake still running is detached here.
  app.launcher_screen.reset();
  apply_selector_layout(app, selector_layout(game.game, app.config.gameplay.enhancement.spell_selector));
  if (app.config.audio.sound || app.config.audio.music) open_audio_if_closed(app);
  if (app.window) app.window->set_title("Derezaz — " + std::string(game.id) + " campaign");
  set_fullscreen(app.config.render.preference.fullscreen, app.window.get());
  app.screen = Screen::main_menu;
  app.uploaded_atlas = kAtlasNone;
  app.title_pending = true;
}

void draw_launcher_frame(App& app, LauncherScreen& launcher, uint32_t width, uint32_t height) {
  launcher.monitor_size = app.window ? app.window->monitor_size() : std::nullopt;
  LauncherDrawing drawing = launcher_draw(launcher, static_cast<float>(width), static_cast<float>(height),
                                          app.cursor.x, app.cursor.y, app.config);
  if (!app.renderer) return;
  if (drawing.image) {
    app.renderer->set_ui_atlas(launcher.draw_cache->width, launcher.draw_cache->height, *drawing.image);
    app.uploaded_atlas = kAtlasLauncher;
    app.renderer->set_ui_quads(std::move(drawing.quads));
  } else if (app.uploaded_atlas == kAtlasLauncher) {
    app.renderer->set_ui_quads(std::move(drawing.quads));
  } else {
    // Another atlas has replaced the launcher's picture and no new one was drawn. Forgetting the
    // cache key makes the next frame draw and upload it again; this frame sets no quads.
    launcher.draw_cache.reset();
  }
}

}  // namespace

std::string bake_clock_text(std::chrono::nanoseconds elapsed) {
  // Negative times count as 0, and minutes are not split into hours: 75 s gives 1:15 and 3600 s
  // gives 60:00.
  const int64_t seconds = std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(elapsed).count());
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                static_cast<long long>(seconds % 60));
  return text;
}

LauncherScreen launcher_new(const fs::path& baked_root, const Config& config, LauncherHooks hooks) {
  LauncherScreen launcher;
  launcher.font = load_launcher_font();
  launcher.check = check_and_bake(baked_root);
  launcher.baked_root = baked_root;
  launcher.now = hooks.now ? std::move(hooks.now) : MonotonicClock(steady_now);
  // Taken before the Display page can change anything, since stepping to a preset overwrites the
  // values that Custom has to bring back.
  for (uint32_t row = 1; row < 3; ++row) launcher.custom_snapshots[row] = launcher_custom_snapshot(row, config);
  if (!launcher.check.status) {
    if (std::optional<fs::path> gamedata = gamedata_root(config.gamedata)) {
      platform::write_stderr("launcher: the baked data needs preparing (" + launcher.check.status.error().message +
                             ")\n");
      const LauncherBakeFn bake = hooks.bake ? std::move(hooks.bake) : LauncherBakeFn(bake_worker);
      launcher.bake.emplace(start_bake(bake, *gamedata, launcher.baked_root, launcher.now()));
    } else {
      launcher.status_text = "No game data found. Place your store installs under gamedata/ (see gamedata/README.md).";
    }
  }
  check_launcher_media(launcher);
  // The notice stays shut while a bake runs, as games may yet appear; launcher_poll_bake decides
  // again when it ends.
  launcher.notice_open = !any_available(launcher) && !launcher.bake;
  return launcher;
}

bool launcher_poll_bake(LauncherScreen& launcher) {
  if (!launcher.bake || !launcher.bake->finished()) return false;
  // Moved out and cleared first, so the launcher no longer counts as baking while the result is
  // handled. The join is short, since raising finished is the last thing the thread's body does.
  BakeThread bake = std::move(*launcher.bake);
  launcher.bake.reset();
  bake.thread.join();
  const std::optional<Status>& result = bake.outcome->result;
  if (!result) {
    launcher.status_text = "Preparing the game data crashed.";
  } else if (result->ok()) {
    const float seconds = std::chrono::duration<float>(launcher.now() - bake.started).count();
    char text[64];
    std::snprintf(text, sizeof text, "launcher: game data ready (%.0f s)\n", static_cast<double>(seconds));
    platform::write_stderr(text);
  } else {
    platform::write_stderr("error: bake: " + result->error().message + "\n");
    launcher.status_text = "Preparing the game data failed: " + result->error().message;
  }
  // Done after a failed bake too, as an earlier tree may still run some games.
  launcher.check = check_and_bake(launcher.baked_root);
  check_launcher_media(launcher);
  launcher.notice_open = !any_available(launcher);
  return true;
}

void check_launcher_media(LauncherScreen& launcher) {
  for (size_t g = 0; g < kLauncherGames.size(); ++g) {
    // Dropped first, so a game that is no longer available, or whose movie cannot be read now,
    // does not keep an old picture.
    launcher.art[g].reset();
    if (!launcher.check.available[g]) continue;
    Result<LauncherArt> art = read_launcher_art(launcher.baked_root, kLauncherGames[g]);
    if (art) {
      launcher.art[g] = std::move(*art);
    } else {
      platform::note("launcher art for " + std::string(kLauncherGames[g].title) + ": " + art.error().message);
    }
  }
  if (launcher.selection && launcher.check.available[*launcher.selection]) return;
  launcher.selection.reset();
  for (uint8_t g = 0; g < 3; ++g) {
    if (launcher.check.available[g]) {
      launcher.selection = g;
      return;
    }
  }
}

void start_selected_game(LauncherScreen& launcher) {
  // LauncherAction numbers the games 0 to 2 like the game table, so selection 2 casts straight to
  // vn2 and launcher_step casts it back to an index.
  if (launcher.selection && *launcher.selection < 3 && launcher.check.available[*launcher.selection])
    launcher.pending_action = static_cast<LauncherAction>(*launcher.selection);
}

void launcher_step(App& app, EventLoop& loop) {
  uint32_t width = 1280, height = 960;
  if (app.window) std::tie(width, height) = app.window->inner_size();
  if (!app.launcher_screen) return request_exit(loop);
  LauncherScreen& launcher = *app.launcher_screen;
  if (launcher_poll_bake(launcher)) app.ui_bundle_refused.clear();  // the bake may have written it
  // Read and cleared in one step so that each request acts once; left in place, it would be
  // carried out again on the next call.
  const LauncherAction action = std::exchange(launcher.pending_action, LauncherAction::none);
  switch (action) {
    case LauncherAction::quit: return request_exit(loop);
    case LauncherAction::none: return draw_launcher_frame(app, launcher, width, height);
    case LauncherAction::vn1:
    case LauncherAction::vn1uf:
    case LauncherAction::vn2: return start_campaign(app, loop, static_cast<uint8_t>(action));
  }
}

}  // namespace ruv::app
