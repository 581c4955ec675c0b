// A movie bundle over arbitrary member bytes: the fuzz input replaces or drops members of a small
// valid bundle (index, movie, subtitle font, subtitle lines), which is written to a scratch
// folder; the player opens it, runs a few frames of the frame loop's lengths, shows a subtitle
// line the input picks (also far beyond the list) and draws, and the launcher reads its tile
// pictures from the same bundle. Nothing may crash or read outside its buffers; a drawn picture is
// always 320 x 200 RGBA with one quad, and a tile picture holds its width x height RGB pixels.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/screens/launcher_screen.hpp"
#include "app/screens/movie_player.hpp"
#include "formats/bundle_records.hpp"
#include "member_edits.hpp"
#include "platform/files.hpp"
#include "support/fmv_file.hpp"
#include "harness.hpp"

namespace fuzz_app_movie_font {

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using ruv::fuzz::Members;

const char* const kMovieMembers[] = {"movies.json", "m.fmv", "font.bin", "font.json", "subtitles.json"};

Bytes text_bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Three 40 x 24 pictures with a palette; the three movies the players and the launcher ask for
// all name it. Glyphs "A" and "B" (one beyond the atlas), two subtitle lines.
Members valid_bundle() {
  Bytes palette(768);
  for (size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<uint8_t>(i % 64);
  std::vector<Bytes> pictures;
  for (uint8_t f = 0; f < 3; ++f) {
    Bytes p(40 * 24);
    for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>(i * 7 + f);
    pictures.push_back(std::move(p));
  }
  Members m;
  m["m.fmv"] = ruv::test::fmv_movie(40, 24, pictures, palette);
  ruv::formats::MovieIndex index;
  for (const char* name : {"intro", "title-01", "intro2"}) index.movies.push_back({name, "m.fmv", 3, 40, 24, name});
  m["movies.json"] = text_bytes(ruv::formats::serialize_movie_index(index));
  ruv::formats::SpriteIndex font;
  font.atlas_width = 4;
  font.atlas_height = 2;
  font.sprites.push_back({34, 0, 3, 2, 0, {{0, 0}}});
  font.sprites.push_back({35, 0, 3, 2, 0, {{3, 1}}});
  m["font.json"] = text_bytes(ruv::formats::serialize_sprite_index(font));
  m["font.bin"] = {1, 1, 2, 0, 2, 1, 1, 0};
  m["subtitles.json"] = text_bytes(ruv::formats::serialize_string_list(std::vector<std::string>{"AB\r\nA", "B A B"}));
  return m;
}

const fs::path& scratch() {
  static const fs::path root = [] {
    fs::path dir = fs::temp_directory_path() / ("fuzz-movie-font-" + std::to_string(getpid()));
    fs::create_directories(dir / "assets" / "vn1-movies");
    return dir;
  }();
  return root;
}

}  // namespace

RUV_FUZZ_ENTRY(data, size) {
  static const Members base = valid_bundle();
  Members members = base;
  ruv::fuzz::InputReader in{data, size};
  ruv::fuzz::edit_members(in, members, kMovieMembers);
  // The folder is rewritten only where a member differs from the previous run's.
  static Members written;
  const fs::path folder = scratch() / "assets" / "vn1-movies";
  for (const char* name : kMovieMembers) {
    const auto now = members.find(name);
    const auto before = written.find(name);
    if (now == members.end()) {
      if (before != written.end()) fs::remove(folder / name);
    } else if (before == written.end() || before->second != now->second) {
      const std::string_view bytes(reinterpret_cast<const char*>(now->second.data()), now->second.size());
      if (!ruv::platform::write_file(folder / name, bytes)) std::abort();
    }
  }
  written = members;
  if (!fs::exists(scratch() / "assets" / "vn2-movies")) fs::create_directory_symlink("vn1-movies", scratch() / "assets" / "vn2-movies");

  const bool second_game = in.byte() % 2;
  const bool subtitles = in.byte() % 2;
  std::optional<ruv::app::MoviePlayer> player =
      ruv::app::open_movie_player(folder, {{second_game ? "intro" : "title-01", 0, true}, {"intro2", 0, true}},
                                  second_game, subtitles, in.byte() % 2);
  if (player) {
    // Frame times as the frame loop gives them: 0 to 0.25 s.
    for (int step = 0, steps = in.byte() % 8; step < steps; ++step) {
      if (in.byte() % 5 == 0) ruv::app::movie_skip(*player);
      ruv::app::movie_player_tick(*player, static_cast<float>(in.byte()) / 1020.0f);
      if (!player->finished && player->movie && in.byte() % 2) {
        player->subtitle = in.word();
        player->subtitles_visible = in.byte() % 2;
        player->dirty = true;
      }
    }
    const ruv::app::MovieFrame frame = ruv::app::draw_movie_frame(*player, in.word() % 5000, in.word() % 5000);
    if (frame.picture.size() != 320u * 200 * 4 || frame.quads.size() != 1) std::abort();
  }

  ruv::app::LauncherScreen launcher;
  launcher.baked_root = scratch();
  launcher.check.available = {true, true, true};
  launcher.selection = 0;
  ruv::app::check_launcher_media(launcher);
  for (const std::optional<ruv::app::LauncherArt>& art : launcher.art) {
    if (art && art->rgb.size() != size_t{art->width} * art->height * 3) std::abort();
  }
  return 0;
}

}  // namespace fuzz_app_movie_font
