/*
 * Plays a queue of movies and then runs the follow-up the caller asked for. Each movie passes
 * through fade in, playing, an optional hold and fade out, after which start_next_movie opens the
 * next one or marks the player finished. While playing, movie_player_tick runs the script events
 * due for a frame and then decodes it; sound is queued as requests, which movie_step hands to the
 * app's audio afterwards. The picture stays in palette indices until rebuild_picture turns it into
 * RGBA, which happens when `dirty` is set. play_movies must have installed a player before
 * movie_step runs, since that uses it unchecked.
 */
#include "app/screens/movie_player.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <utility>

#include "app/config/ui.hpp"
#include "app/play/app.hpp"
#include "app/play/frame_loop.hpp"
#include "app/screens/transitions.hpp"
#include "audio/audio.hpp"
#include "formats/bundle.hpp"
#include "formats/fmv.hpp"
#include "platform/diag.hpp"
#include "platform/files.hpp"
#include "present/common.hpp"

namespace ruv::app {
namespace {

constexpr float kFadeInSeconds = 0.26666668f;
constexpr float kFadeOutSeconds = 0.13333334f;
// Bounds the catching up within one tick. At rate 1 a quarter second makes 24 frames due; 8 are
// stepped now and the remaining time waits in frame_clock.
constexpr uint32_t kMaxStepsPerTick = 8;

// `self` must be the FmvDecoder that decode_next_picture put into the FmvCanvas; nothing here can
// check the cast.
std::span<uint8_t> decoder_pixels(void* self) { return static_cast<FmvDecoder*>(self)->canvas; }

void decoder_palette(void* self, std::span<const uint8_t> payload) {
  FmvDecoder& d = *static_cast<FmvDecoder*>(self);
  formats::apply_fmv_palette(payload, d.palette);
  // palette_set stays on for the rest of the movie and lets rebuild_picture show colours instead
  // of black. palette_changed is cleared before each decode in movie_player_tick, so there it
  // speaks of the latest step alone.
  d.palette_set = true;
  d.palette_changed = true;
}

constexpr formats::FmvCanvasOps kDecoderCanvasOps{decoder_pixels, decoder_palette};

}  // namespace

DecodeEnd decode_next_picture(FmvDecoder& d, std::string& error) {
  // Repeats until a step yields a picture, since a step may yield none; only pictures count in
  // frames_decoded. Fewer than 16 bytes left ends the movie as exhausted, not as failed.
  while (d.frames_decoded < d.frame_count && d.position + 16 <= d.file.size()) {
    Result<formats::FmvStep> step =
        formats::decode_fmv_frame(d.file, d.position, d.width, d.height, formats::FmvCanvas{&d, &kDecoderCanvasOps});
    if (!step) {
      // position and frames_decoded stay as they were, so another call tries the same place again.
      error = step.error().message;
      return DecodeEnd::failed;
    }
    d.position = step->next;
    if (step->picture) {
      ++d.frames_decoded;
      return DecodeEnd::picture;
    }
  }
  return DecodeEnd::exhausted;
}

namespace {

// Both following states measure from zero, hence the clock reset. Without a hold time the movie
// goes straight to the fade.
void end_movie(CurrentMovie& movie) {
  movie.state = movie.hold > 0 ? MoviePlayState::holding : MoviePlayState::fade_out;
  movie.clock = 0;
}

std::optional<std::vector<uint8_t>> read_bytes(const std::filesystem::path& path, std::string& error) {
  platform::FileRead read = platform::read_file(path);
  if (!read.ok) {
    error = path.string() + ": " + read.error.message;
    return std::nullopt;
  }
  return std::vector<uint8_t>(read.bytes.begin(), read.bytes.end());
}

// The palette index nearest to the 6-bit colour, the lowest index winning ties.
uint8_t nearest_index(const std::array<uint8_t, 768>& palette, int r, int g, int b) {
  uint32_t best = 0;
  int best_distance = INT32_MAX;
  for (uint32_t i = 0; i < 256; ++i) {
    // Masking to 6 bits matches what rebuild_picture shows. The largest distance is 3 * 63 * 63 =
    // 11907, so entry 0 always beats the starting value.
    const int dr = (palette[i * 3] & 63) - r, dg = (palette[i * 3 + 1] & 63) - g, db = (palette[i * 3 + 2] & 63) - b;
    const int distance = dr * dr + dg * dg + db * db;
    if (distance < best_distance) {
      best_distance = distance;
      best = i;
    }
  }
  return static_cast<uint8_t>(best);
}

// Holds a view and a reference, so picture and font must outlive the pen. `body` and `edge` are
// the indices drawn for atlas bytes 1 and 2, and x_limit is the first column not drawn.
struct TextPen {
  std::span<uint8_t> picture;  // 320 x 200 indices
  const MovieFont& font;
  uint8_t body = 255, edge = 0;
  uint32_t x_limit = kMovieWidth;
};

// The glyph of code point c, slot c - 31, or none outside the table.
const MovieGlyph* glyph_of(const MovieFont& font, char32_t c) {
  // The lower bound is tested first because the subtraction is unsigned and would wrap. 'A' (65)
  // is slot 34.
  if (c < 31 || c - 31 >= font.glyphs.size()) return nullptr;
  const MovieGlyph& glyph = font.glyphs[c - 31];
  return glyph.present ? &glyph : nullptr;
}

// The characters of a subtitle text, which the bake writes as UTF-8.
std::u32string characters_of(std::string_view text) {
  // One element per character, so widths and breaks count characters and not UTF-8 bytes.
  std::u32string characters;
  for (size_t at = 0; at < text.size();) {
    const present::Utf8Char c = present::next_utf8_char(text, at);
    characters.push_back(c.code);
    at += c.length;
  }
  return characters;
}

void draw_glyph(const TextPen& pen, const MovieGlyph& glyph, uint32_t x, uint32_t y) {
  const MovieFont& font = pen.font;
  if (glyph.width == 0 || glyph.height == 0) return;
  // A glyph whose rectangle leaves the atlas draws nothing.
  if (uint64_t{glyph.x} + glyph.width > font.atlas_width ||
      (uint64_t{glyph.y} + glyph.height) * font.atlas_width > font.atlas.size())
    return;
  // Positions are unsigned, so only the bottom and right edges need clipping. x_limit must not
  // exceed the picture's width, or pixels would spill into the next row.
  for (uint32_t gy = 0; gy < glyph.height && y + gy < kMovieHeight; ++gy) {
    for (uint32_t gx = 0; gx < glyph.width && x + gx < pen.x_limit; ++gx) {
      const uint8_t p = font.atlas[(uint64_t{glyph.y} + gy) * font.atlas_width + glyph.x + gx];
      // Bytes other than 1 and 2 leave the movie's pixel showing.
      if (p == 1) pen.picture[(y + gy) * kMovieWidth + x + gx] = pen.body;
      if (p == 2) pen.picture[(y + gy) * kMovieWidth + x + gx] = pen.edge;
    }
  }
}

void draw_subtitle_vn1(TextPen pen, const std::string& text, uint32_t line_height) {
  // The pen came by value, so the narrower limit ends with this call.
  pen.x_limit = 310;
  const std::vector<std::string> lines = movie_subtitle_lines(text);
  for (size_t k = 0; k < lines.size(); ++k) {
    // With a line height of 14 the lines start at rows 159, 173 and 187; a fourth would start at
    // 201 and ends the loop.
    const uint64_t y = 159 + uint64_t{k} * line_height;
    if (y >= kMovieHeight) break;
    uint32_t x = 10;
    for (const char32_t c : characters_of(lines[k])) {
      if (x >= 310) break;
      const MovieGlyph* glyph = glyph_of(pen.font, c);
      if (!glyph) {
        x += 4;
        continue;
      }
      draw_glyph(pen, *glyph, x, static_cast<uint32_t>(y));
      // Neighbouring glyphs share a column: a width of 7 advances by 6. The max keeps a width of 0
      // or 1 moving by one pixel instead of wrapping below zero.
      x += std::max<uint32_t>(glyph->width, 2) - 1;
    }
  }
}

// Greedy wrapping at spaces, counted in characters: a line that would grow past the width breaks
// at the space that began the word, which starts the next line.
std::vector<std::u32string_view> wrap_subtitle_vn2(std::u32string_view text, uint32_t advance) {
  // Both sides of the comparison are doubled pixels. With an advance of 7 the room is 588, so a
  // line may hold 588 / 14 = 42 characters. Signed arithmetic lets an advance above 105 give a
  // negative room instead of a huge one.
  const int64_t room = 630 - 6 * int64_t{advance};
  std::vector<std::u32string_view> lines;
  size_t start = 0, word_start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != U' ') continue;
    // Looks at a word once its end is reached. word_start > start demands an earlier space on this
    // line, so a single word longer than the line stays whole.
    if (static_cast<int64_t>(i - start) * 2 * advance > room && word_start > start) {
      lines.push_back(text.substr(start, word_start - start));
      // The new line keeps the space as its first character, which therefore counts in its length
      // and in the centring.
      start = word_start;
    }
    word_start = i;
  }
  // The rest is added even when empty, so there is at least one line; the drawing skips lines of
  // one character or fewer.
  lines.push_back(text.substr(start));
  return lines;
}

void draw_subtitle_vn2(const TextPen& pen, const std::string& text, uint32_t advance, uint32_t line_height) {
  // The lines below are views into this string, so it has to live until they are drawn.
  const std::u32string characters = characters_of(text);
  const std::vector<std::u32string_view> lines = wrap_subtitle_vn2(characters, advance);
  for (size_t k = 0; k < lines.size(); ++k) {
    const uint64_t y = 170 + uint64_t{k} * line_height;
    if (y >= kMovieHeight) break;
    const std::u32string_view line = lines[k];
    if (line.size() <= 1) continue;
    // Centres the line in 315 pixels: 20 characters of 7 give (315 - 140) / 2 = 87. A line that is
    // too wide starts at column 0 and is cut off at the right.
    uint64_t x = static_cast<uint64_t>(std::max<int64_t>(315 - static_cast<int64_t>(line.size() * advance), 0) / 2);
    for (const char32_t c : line) {
      if (x >= kMovieWidth) break;
      if (const MovieGlyph* glyph = glyph_of(pen.font, c)) draw_glyph(pen, *glyph, static_cast<uint32_t>(x), static_cast<uint32_t>(y));
      // The advance is fixed, so a missing glyph leaves a gap of a full cell.
      x += advance;
    }
  }
}

void draw_subtitle(const MoviePlayer& player, std::span<uint8_t> picture) {
  // Uses player.movie further down without a test; rebuild_picture calls this only after it has
  // returned for a missing movie.
  if (!player.font || !player.subtitle || *player.subtitle >= player.font->lines.size()) return;
  const MovieFont& font = *player.font;
  TextPen pen{picture, font};
  const FmvDecoder& d = player.movie->decoder;
  // The text is drawn in the movie's own palette, with the entries nearest to white and black, so
  // it fades along with the picture. Before a palette arrives the pen's defaults stand.
  if (d.palette_set) {
    pen.body = nearest_index(d.palette, 63, 63, 63);
    pen.edge = nearest_index(d.palette, 0, 0, 0);
  }
  // Slot 34 is the 'A' (65 - 31). Its height spaces the lines of both games, and its width is the
  // fixed advance of the second game.
  const MovieGlyph& cell = font.glyphs[34];
  const uint32_t advance = cell.present ? cell.width : 7;
  const uint32_t line_height = cell.present ? cell.height : 14;
  const std::string& text = font.lines[*player.subtitle];
  if (player.second_game) return draw_subtitle_vn2(pen, text, advance, line_height);
  draw_subtitle_vn1(pen, text, line_height);
}

void rebuild_picture(MoviePlayer& player) {
  std::vector<uint8_t>& rgba = player.picture;
  if (!player.movie) {
    for (size_t i = 0; i < rgba.size(); i += 4) rgba[i] = rgba[i + 1] = rgba[i + 2] = 0, rgba[i + 3] = 255;
    return;
  }
  const FmvDecoder& d = player.movie->decoder;
  std::vector<uint8_t> indices(size_t{kMovieWidth} * kMovieHeight, 0);
  // With subtitles visible the picture moves up: at a band of 21, canvas row 21 lands on row 0 and
  // the last 21 rows keep index 0.
  const uint32_t band = player.subtitles_visible ? (player.second_game ? 31 : 21) : 0;
  // Movies of another size: the canvas's own rows, only where it has pixels.
  const uint32_t columns = std::min<uint32_t>(d.width, kMovieWidth);
  for (uint32_t r = 0; r + band < kMovieHeight && r + band < d.height; ++r) {
    std::copy_n(d.canvas.begin() + static_cast<ptrdiff_t>((size_t{r} + band) * d.width), columns,
                indices.begin() + static_cast<ptrdiff_t>(size_t{r} * kMovieWidth));
  }
  // Comes after the canvas rows, which would cover the text, and before the conversion, which
  // gives it colour and fade.
  draw_subtitle(player, indices);
  const float fade = std::clamp(player.fade, 0.0f, 1.0f);
  const auto level = [fade](uint8_t v) {
    // Scales 6-bit levels to bytes: 63 becomes 252 at full fade, and 31 at half fade becomes 62.
    return static_cast<uint8_t>(std::min(std::max(static_cast<float>(v & 63) * 4.0f * fade, 0.0f), 255.0f));
  };
  for (size_t i = 0; i < indices.size(); ++i) {
    const uint8_t* entry = &d.palette[size_t{indices[i]} * 3];
    rgba[i * 4 + 0] = d.palette_set ? level(entry[0]) : 0;
    rgba[i * 4 + 1] = d.palette_set ? level(entry[1]) : 0;
    rgba[i * 4 + 2] = d.palette_set ? level(entry[2]) : 0;
    rgba[i * 4 + 3] = 255;
  }
}

}  // namespace

Result<FmvDecoder> fmv_open_seeded(std::vector<uint8_t> file, std::optional<std::span<const uint8_t>> seed) {
  Result<formats::FmvHeader> header = formats::parse_fmv_header(file);
  if (!header) return header.error();
  FmvDecoder d;
  d.width = header->width;
  d.height = header->height;
  d.frame_count = header->frames;
  const size_t size = size_t{d.width} * d.height;
  if (seed) {
    // A seed is the canvas that the first frame is decoded onto, so it must have one byte for each
    // pixel; without one the canvas starts at index 0.
    if (seed->size() != size) return make_error("fmv: seed does not match dimensions");
    d.canvas.assign(seed->begin(), seed->end());
  } else {
    d.canvas.assign(size, 0);
  }
  d.file = std::move(file);
  return d;
}

std::optional<MovieFont> load_movie_font(const std::filesystem::path& folder) {
  platform::FileRead atlas = platform::read_file(folder / "font.bin");
  platform::FileRead index_bytes = platform::read_file(folder / "font.json");
  platform::FileRead lines_bytes = platform::read_file(folder / "subtitles.json");
  // Any failure gives no font, without a note. The movies still play then, as draw_subtitle
  // returns early.
  if (!atlas.ok || !index_bytes.ok || !lines_bytes.ok) return std::nullopt;
  Result<formats::SpriteIndex> index = formats::parse_sprite_index(index_bytes.bytes);
  Result<std::vector<std::string>> lines = formats::parse_etext(lines_bytes.bytes);
  if (!index || !lines) return std::nullopt;
  MovieFont font;
  font.atlas.assign(atlas.bytes.begin(), atlas.bytes.end());
  font.atlas_width = index->atlas_width;
  for (const formats::SpriteEntry& sprite : index->sprites) {
    // The sprite's id picks the slot, not its position in the file, so ids past 255 are dropped
    // before they index the table.
    if (sprite.id > 255 || sprite.frames.empty()) continue;
    font.glyphs[sprite.id] = {true, sprite.frames[0].x, sprite.frames[0].y, sprite.width, sprite.height};
  }
  font.lines = std::move(*lines);
  return font;
}

std::vector<MovieRequest> filter_movie_requests(const std::vector<MovieRequest>& requests,
                                                const std::vector<formats::MovieEntry>& entries) {
  // Keeps the order and any repeats of the requests, so a movie asked for twice plays twice.
  std::vector<MovieRequest> kept;
  for (const MovieRequest& request : requests) {
    if (std::any_of(entries.begin(), entries.end(), [&](const formats::MovieEntry& e) { return e.name == request.name; }))
      kept.push_back(request);
  }
  return kept;
}

std::optional<MoviePlayer> open_movie_player(const std::filesystem::path& folder, std::vector<MovieRequest> requests,
                                             bool second_game, bool movie_subtitles, bool win2_movie_score) {
  const std::filesystem::path index_path = folder / "movies.json";
  platform::FileRead read = platform::read_file(index_path);
  std::optional<std::string> failure;
  Result<formats::MovieIndex> index = make_error("");
  if (!read.ok) {
    failure = index_path.string() + ": " + read.error.message;
  } else {
    index = formats::parse_movie_index(read.bytes);
    if (!index) failure = "movies.json: " + index.error().message;
  }
  if (failure) {
    platform::note("movies unavailable: " + *failure);
    return std::nullopt;
  }
  std::vector<MovieRequest> playable = filter_movie_requests(requests, index->movies);
  // Having nothing to play is no failure, so it is not noted; play_movies then goes straight to
  // the follow-up.
  if (playable.empty()) return std::nullopt;
  MoviePlayer player;
  player.folder = folder;
  player.entries = std::move(index->movies);
  player.font = load_movie_font(folder);
  player.queue.assign(playable.begin(), playable.end());
  player.second_game = second_game;
  player.movie_subtitles = movie_subtitles;
  player.win2_movie_score = win2_movie_score;
  // Must come last, since it uses the folder, entries, queue and flags set above. If no file
  // opens, the player comes back already finished and the first movie_step moves on.
  start_next_movie(player);
  return player;
}

// The decoder of a request's movie file, or none (noted).
std::optional<FmvDecoder> open_request(const MoviePlayer& player, const MovieRequest& request) {
  const auto entry = std::find_if(player.entries.begin(), player.entries.end(),
                                  [&](const formats::MovieEntry& e) { return e.name == request.name; });
  if (entry == player.entries.end()) return std::nullopt;
  // Each step below that fails leaves its cause here, and the single note at the end reports it.
  std::string error;
  std::error_code ec;
  const std::filesystem::path base = std::filesystem::canonical(player.folder, ec);
  if (ec) {
    error = player.folder.string() + ": " + ec.message();
  } else if (std::optional<std::string> why = formats::outside_bundle(base, entry->file)) {
    // The path comes from movies.json, so it is checked against the resolved folder before
    // anything is read; the text returned is the reason for refusing it.
    error = "movies.json: file: " + *why;
  } else if (std::optional<std::vector<uint8_t>> bytes = read_bytes(player.folder / entry->file, error)) {
    Result<FmvDecoder> decoder = fmv_open_seeded(std::move(*bytes), std::nullopt);
    if (decoder) return std::move(*decoder);
    error = decoder.error().message;
  }
  platform::note("movie " + request.name + ": " + error);
  return std::nullopt;
}

void start_next_movie(MoviePlayer& player) {
  if (player.movie) {
    // These stops go into the queue ahead of the next movie's opening events. The other way round
    // they would silence the sound it has just started.
    player.audio.push_back({MovieAudioKind::all_samples_off, false, 0, {}});
    player.audio.push_back({MovieAudioKind::music_off, false, 0, {}});
    player.movie.reset();
  }
  player.subtitle.reset();
  player.subtitles_visible = false;
  player.frame_clock = 0;
  player.fade = 0;
  player.dirty = true;
  // A movie that cannot be opened is passed over, so one bad file does not end the queue.
  while (!player.queue.empty()) {
    MovieRequest request = std::move(player.queue.front());
    player.queue.pop_front();
    std::optional<FmvDecoder> decoder = open_request(player, request);
    if (!decoder) continue;
    CurrentMovie movie;
    movie.decoder = std::move(*decoder);
    movie.script = movie_script(request.name, player.second_game, player.win2_movie_score);
    // The name is moved only now because the script lookup above still needed it.
    movie.name = std::move(request.name);
    movie.hold = request.hold_seconds;
    movie.skippable = request.skippable;
    player.movie = std::move(movie);
    // Runs the events of frame 1 before its picture is decoded, so the rate, the sound and any
    // first subtitle are in place when the fade in begins.
    const bool flag = run_movie_events(*player.movie, player.audio, player.subtitle, false);
    player.subtitles_visible = flag && player.movie_subtitles;
    // An error is dropped here. The decoder stays at the failing position, so the next decode in
    // movie_player_tick retries it and notes the cause.
    std::string ignored;
    decode_next_picture(player.movie->decoder, ignored);
    return;
  }
  player.finished = true;
}

bool run_movie_events(CurrentMovie& movie, std::vector<MovieAudioRequest>& audio, std::optional<uint32_t>& subtitle,
                      bool subtitle_flag) {
  // Events belong to the frame about to be decoded, hence the + 1.
  const uint16_t due = static_cast<uint16_t>(movie.decoder.frames_decoded + 1);
  // next_event persists between calls, so an event runs once. The script has to be in frame order:
  // with events at frames 1, 1 and 40, the first two run at the start and the third waits until 39
  // frames are decoded.
  for (; movie.next_event < movie.script.size() && movie.script[movie.next_event].frame <= due; ++movie.next_event) {
    const MovieEvent& e = movie.script[movie.next_event];
    switch (e.kind) {
      case MovieEventKind::rate: movie.rate = e.rate; break;
      case MovieEventKind::music: audio.push_back({MovieAudioKind::music, false, 0, std::string(e.name)}); break;
      case MovieEventKind::music_loop: audio.push_back({MovieAudioKind::music, true, 0, std::string(e.name)}); break;
      case MovieEventKind::music_off: audio.push_back({MovieAudioKind::music_off, false, 0, {}}); break;
      case MovieEventKind::bank: audio.push_back({MovieAudioKind::bank, false, e.argument, {}}); break;
      case MovieEventKind::sample: audio.push_back({MovieAudioKind::sample, false, e.argument, {}}); break;
      case MovieEventKind::sample_loop: audio.push_back({MovieAudioKind::sample, true, e.argument, {}}); break;
      case MovieEventKind::sample_off: audio.push_back({MovieAudioKind::sample_off, false, e.argument, {}}); break;
      case MovieEventKind::subtitles_on:
        subtitle_flag = true;
        // Drops the old line, so text from an earlier passage does not come back when subtitles
        // are switched on.
        subtitle.reset();
        break;
      case MovieEventKind::subtitles_off:
        subtitle_flag = false;
        subtitle.reset();
        break;
      case MovieEventKind::line: subtitle = e.argument; break;
    }
  }
  return subtitle_flag;
}

void movie_player_tick(MoviePlayer& player, float dt) {
  if (player.finished) return;
  if (!player.movie) {
    player.finished = true;
    return;
  }
  // This reference dies when start_next_movie replaces the movie, so the fade out returns right
  // after calling it.
  CurrentMovie& movie = *player.movie;
  // A long stall counts as a quarter second, so a pause of 3 seconds does not race through the
  // movie.
  dt = std::min(dt, 0.25f);
  movie.clock += dt;
  switch (movie.state) {
    case MoviePlayState::fade_in:
      player.fade = std::min(movie.clock / kFadeInSeconds, 1.0f);
      player.dirty = true;
      if (movie.clock >= kFadeInSeconds) {
        movie.state = MoviePlayState::playing;
        movie.clock = 0;
        // The first step after the fade therefore waits a full frame delay.
        player.frame_clock = 0;
      }
      return;
    case MoviePlayState::playing: {
      player.frame_clock += dt;
      FmvDecoder& d = movie.decoder;
      for (uint32_t step = 0; step < kMaxStepsPerTick && movie.state == MoviePlayState::playing; ++step) {
        // Rate 8 gives 8 / 120 * 1.25 = 0.083 seconds, or 12 frames a second. Rate 0 counts as 1,
        // so the delay is never zero. It is worked out at each step because an event may have
        // changed the rate.
        const float delay = static_cast<float>(std::max<uint16_t>(movie.rate, 1)) / 120.0f * 1.25f;
        if (player.frame_clock < delay) break;
        player.frame_clock -= delay;
        // Stops one short of the stated count: of 10 frames, 9 are decoded. The max keeps a count
        // of 0 from wrapping round to a huge limit.
        if (d.frames_decoded >= std::max<uint32_t>(d.frame_count, 1) - 1) {
          end_movie(movie);
          break;
        }
        // Goes before the decode, so sounds and lines start together with the picture they belong
        // to.
        const bool flag = run_movie_events(movie, player.audio, player.subtitle, player.subtitles_visible);
        player.subtitles_visible = flag && player.movie_subtitles;
        d.palette_changed = false;
        std::string error;
        switch (decode_next_picture(d, error)) {
          case DecodeEnd::picture: player.dirty = true; break;
          case DecodeEnd::exhausted: end_movie(movie); break;
          case DecodeEnd::failed:
            platform::note("movie " + movie.name + ": decode stopped: " + error);
            // A broken frame ends the movie like a normal end, with its hold and fade, and the
            // queue goes on.
            end_movie(movie);
            break;
        }
      }
      return;
    }
    case MoviePlayState::holding:
      // Nothing is marked dirty in this state, so the last picture simply stays up.
      if (movie.clock >= movie.hold) {
        movie.state = MoviePlayState::fade_out;
        movie.clock = 0;
      }
      return;
    case MoviePlayState::fade_out:
      player.fade = std::max(1.0f - movie.clock / kFadeOutSeconds, 0.0f);
      player.dirty = true;
      if (movie.clock >= kFadeOutSeconds) start_next_movie(player);
      return;
  }
}

void movie_skip(MoviePlayer& player) {
  if (!player.movie) return;
  CurrentMovie& movie = *player.movie;
  // A hold can be cut short even in a movie that is not skippable.
  if (movie.state != MoviePlayState::holding && !movie.skippable) return;
  player.audio.push_back({MovieAudioKind::music_off, false, 0, {}});
  // Skipping again during the fade must not restart its clock, or repeated presses would keep the
  // movie from ending.
  if (movie.state != MoviePlayState::fade_out) {
    movie.state = MoviePlayState::fade_out;
    movie.clock = 0;
  }
}

MovieFrame draw_movie_frame(MoviePlayer& player, uint32_t width, uint32_t height) {
  // A change of window size needs no rebuild, because it affects the quad and not the picture.
  if (player.dirty) {
    rebuild_picture(player);
    player.dirty = false;
  }
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  // The smaller ratio keeps the whole picture visible: 1920 x 1080 gives min(6, 5.4) = 5.4, a
  // picture of 1728 x 1080 that starts at x = 96.
  const float s = std::min(w / 320.0f, h / 200.0f);
  render::UiQuad quad;
  quad.rect = {std::floor((w - 320.0f * s) / 2.0f), std::floor((h - 200.0f * s) / 2.0f), 320.0f * s, 200.0f * s};
  quad.uv = {0, 0, 320, 200};
  quad.tint = {1, 1, 1, 1};
  return {player.picture, {quad}};
}

void play_movies(App& app, std::vector<MovieRequest> requests, AfterMovie after, EventLoop& loop) {
  const bool second_game = sim::is_vn2(current_game(app));
  std::optional<MoviePlayer> player;
  if (app.config.render.preference.movies) {
    const std::filesystem::path folder =
        std::filesystem::path("baked") / "assets" / (second_game ? "vn2-movies" : "vn1-movies");
    player = open_movie_player(folder, std::move(requests), second_game, app.config.render.preference.movie_subtitles,
                               app.config.gameplay.patches.win2_movie_score == PatchArm::patched);
  }
  // Reached when movies are switched off, the index is unusable or no request is known; the
  // follow-up then runs at once and the session is not ended here.
  if (!player) {
    app.movie_player.reset();
    app.uploaded_atlas = kAtlasNone;
    return run_after_movie(app, after, loop);
  }
  end_session(app);
  app.movie_player = std::move(player);
  app.after_movie = after;
  app.screen = Screen::movie;
  app.uploaded_atlas = kAtlasNone;
  grab_pointer(app, false);
  // The opening events of the first movie are already queued but not applied until movie_step, so
  // this stops the earlier music and not the movie's.
  if (app.audio) app.audio->stop_music();
}

namespace {

void apply_movie_audio(App& app, std::vector<MovieAudioRequest> requests) {
  if (!app.audio) return;
  // May be null. Music goes through app.audio and still works then, while banks and samples are
  // skipped.
  audio::AudioSystem* system = app.audio->system();
  for (const MovieAudioRequest& r : requests) {
    switch (r.kind) {
      case MovieAudioKind::music:
        // The music and sound settings hold back starts but not stops, so whatever is running can
        // still be ended.
        if (!app.config.audio.music) break;
        if (Status played = app.audio->play_music(r.name, r.loop); !played)
          platform::note("movie music " + r.name + ": " + played.error().message);
        break;
      case MovieAudioKind::music_off: app.audio->stop_music(); break;
      case MovieAudioKind::bank:
        if (system) audio::select_sample_bank(*system, r.argument);
        break;
      case MovieAudioKind::sample:
        if (!system || !app.config.audio.sound) break;
        if (Status played = audio::play_sample(*system, r.argument, r.loop); !played)
          platform::note("movie sample " + std::to_string(r.argument) + ": " + played.error().message);
        break;
      case MovieAudioKind::sample_off:
        if (system) audio::stop_sample(*system, r.argument);
        break;
      case MovieAudioKind::all_samples_off:
        if (system) audio::stop_all_samples(*system);
        break;
    }
  }
}

}  // namespace

void movie_step(App& app, float step, EventLoop& loop) {
  MoviePlayer& player = *app.movie_player;
  movie_player_tick(player, step);
  // Taking the queue out leaves it empty, so a request is applied once. This precedes the finished
  // test so that the last movie's closing stops still reach the audio.
  apply_movie_audio(app, std::exchange(player.audio, {}));
  if (player.finished) {
    // Leaves `player` dangling, which is why the follow-up is taken from the app.
    app.movie_player.reset();
    app.uploaded_atlas = kAtlasNone;
    return run_after_movie(app, app.after_movie, loop);
  }
  // Without a renderer the movie has still advanced, so the queue ends as usual.
  if (!app.renderer) return;
  const auto [width, height] = screen_size(app);
  MovieFrame frame = draw_movie_frame(player, width, height);
  app.renderer->set_ui_atlas(kMovieWidth, kMovieHeight, frame.picture);
  app.uploaded_atlas = kAtlasMovie;
  // A black quad of the screen's size goes first in the list, ahead of the picture, to fill the
  // bars beside or above and below it.
  render::UiQuad black;
  black.rect = {0, 0, static_cast<float>(width), static_cast<float>(height)};
  black.tint = {0, 0, 0, 1};
  frame.quads.insert(frame.quads.begin(), black);
  app.renderer->set_ui_quads(std::move(frame.quads));
}

void movie_skip(App& app) {
  if (app.movie_player) movie_skip(*app.movie_player);
}

}  // namespace ruv::app
