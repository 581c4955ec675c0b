#pragma once
// The built-in event scripts of the movies: at given frame numbers they start music and samples,
// change the frame rate and show narration lines.
#include <cstdint>
#include <span>
#include <string_view>

namespace ruv::app {

enum class MovieEventKind : uint16_t {
  rate = 0,
  music = 1,
  music_loop = 2,
  music_off = 3,
  bank = 4,
  sample = 5,
  sample_loop = 6,
  sample_off = 7,
  subtitles_on = 8,
  subtitles_off = 9,
  line = 10,
};

// One script row: due when `frame` is about to be shown; rows of one frame run in table order.
struct MovieEvent {
  uint16_t frame = 0;
  MovieEventKind kind = MovieEventKind::rate;
  uint16_t rate = 0;      // for rate
  uint32_t argument = 0;  // bank, sample id or line number
  std::string_view name;  // music track, for music and music_loop
};

// The script of a movie by its exact name (empty when it has none): "intro" of the second game has
// its own; "levelw2" plays the "levelw1" script unless `win2_movie_score` is on.
std::span<const MovieEvent> movie_script(std::string_view name, bool second_game, bool win2_movie_score);

}  // namespace ruv::app
