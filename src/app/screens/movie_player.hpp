#pragma once
// The movie screen: plays a playlist of the baked movie bundle's FMV movies, one after another,
// with fades, the built-in event scripts' music and sample requests, and narration subtitles.
#include <array>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/screens/movie_scripts.hpp"
#include "formats/bundle_records.hpp"
#include "platform/result.hpp"
#include "render/records.hpp"

namespace ruv::app {

struct App;
struct EventLoop;
enum class AfterMovie : uint8_t;

// One movie of a playlist.
struct MovieRequest {
  std::string name;
  float hold_seconds = 0;  // how long the last frame stays
  bool skippable = true;

  friend bool operator==(const MovieRequest&, const MovieRequest&) = default;
};

struct MovieGlyph {
  bool present = false;
  uint32_t x = 0, y = 0, width = 0, height = 0;
};

// The subtitle font: an atlas of one byte per pixel (1 body, 2 edge), the glyph of code point c in
// slot c - 31, and the narration lines.
struct MovieFont {
  std::vector<uint8_t> atlas;
  uint32_t atlas_width = 0;
  std::array<MovieGlyph, 256> glyphs{};
  std::vector<std::string> lines;
};

// An open movie file and its decoding state.
struct FmvDecoder {
  std::vector<uint8_t> file;
  std::vector<uint8_t> canvas;  // width x height colour indices
  uint16_t width = 0, height = 0, frame_count = 0;
  std::array<uint8_t, 768> palette{};  // 6-bit components
  uint64_t position = 12;
  uint32_t frames_decoded = 0;
  bool palette_set = false;
  bool palette_changed = false;
};

// The header checked, the canvas `seed` (width x height bytes) or all 0.
Result<FmvDecoder> fmv_open_seeded(std::vector<uint8_t> file, std::optional<std::span<const uint8_t>> seed);

// Decodes records onto the canvas up to the next picture, while pictures remain by the header's
// count and at least 16 bytes remain to read. On a failure `error` holds the text.
enum class DecodeEnd : uint8_t { picture, exhausted, failed };
DecodeEnd decode_next_picture(FmvDecoder& d, std::string& error);

enum class MoviePlayState : uint8_t { fade_in = 0, playing = 1, holding = 2, fade_out = 3 };

enum class MovieAudioKind : uint8_t { music = 0, music_off = 1, bank = 2, sample = 3, sample_off = 4, all_samples_off = 5 };

struct MovieAudioRequest {
  MovieAudioKind kind = MovieAudioKind::music_off;
  bool loop = false;
  uint32_t argument = 0;
  std::string name;

  friend bool operator==(const MovieAudioRequest&, const MovieAudioRequest&) = default;
};

struct CurrentMovie {
  FmvDecoder decoder;
  std::string name;
  float hold = 0;
  bool skippable = true;
  std::span<const MovieEvent> script;
  size_t next_event = 0;
  float clock = 0;  // seconds in the current state
  uint16_t rate = 5;
  MoviePlayState state = MoviePlayState::fade_in;
};

inline constexpr uint32_t kMovieWidth = 320, kMovieHeight = 200;

struct MoviePlayer {
  std::filesystem::path folder;
  std::vector<formats::MovieEntry> entries;
  std::optional<MovieFont> font;
  std::deque<MovieRequest> queue;
  std::vector<uint8_t> picture = std::vector<uint8_t>(kMovieWidth * kMovieHeight * 4, 0);  // RGBA
  std::vector<MovieAudioRequest> audio;
  std::optional<CurrentMovie> movie;
  std::optional<uint32_t> subtitle;  // the line shown
  float frame_clock = 0;             // seconds towards the next frame
  float fade = 0;                    // 0 black .. 1 full brightness
  bool dirty = true;
  bool second_game = false;
  bool subtitles_visible = false;  // the band below the picture is open
  bool movie_subtitles = true;
  bool win2_movie_score = true;
  bool finished = false;
};

// The playlist's playable movies started, or none (the index unreadable, noted; nothing playable).
std::optional<MoviePlayer> open_movie_player(const std::filesystem::path& folder, std::vector<MovieRequest> requests,
                                             bool second_game, bool movie_subtitles, bool win2_movie_score);
// The requests named by some entry, in playlist order.
std::vector<MovieRequest> filter_movie_requests(const std::vector<MovieRequest>& requests,
                                                const std::vector<formats::MovieEntry>& entries);
// Ends the current movie and starts the next playable request, or finishes the playlist.
void start_next_movie(MoviePlayer& player);
// Runs the script's events due before the frame after the last decoded one; returns the subtitle
// flag as the events leave it.
bool run_movie_events(CurrentMovie& movie, std::vector<MovieAudioRequest>& audio, std::optional<uint32_t>& subtitle,
                      bool subtitle_flag);
void movie_player_tick(MoviePlayer& player, float dt);
// Skips a skippable movie or a held last picture: the playlist goes on.
void movie_skip(MoviePlayer& player);

struct MovieFrame {
  std::span<const uint8_t> picture;  // 320 x 200 RGBA, borrowed from the player
  std::vector<render::UiQuad> quads;
};
MovieFrame draw_movie_frame(MoviePlayer& player, uint32_t width, uint32_t height);

// The font of a movie bundle's "font.bin", "font.json" and "subtitles.json", or none.
std::optional<MovieFont> load_movie_font(const std::filesystem::path& folder);

// The App's movie screen: starts a playlist (or runs `after` at once when none can play), steps it
// each frame (audio requests applied, picture drawn, `after` run at its end) and skips.
void play_movies(App& app, std::vector<MovieRequest> requests, AfterMovie after, EventLoop& loop);
void movie_step(App& app, float step, EventLoop& loop);
void movie_skip(App& app);

}  // namespace ruv::app
