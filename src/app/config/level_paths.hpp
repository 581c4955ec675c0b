#pragma once
// The small values of the game program's command line (the level argument, netplay
// addresses, the spellbook list and its help text, the camera list), the path of a baked
// level package, the level number of a package file name, the film state that --film starts,
// and the netplay player names by seat. All pure except film_range_check, which creates the
// film directory; none prints.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/result.hpp"
#include "sim/game_id.hpp"

namespace ruv::app {

inline constexpr uint16_t kDefaultNetPort = 7777;
inline constexpr std::string_view kDefaultConfigPath = "vivivide.json";

// A game id written as text, exactly "vn1", "vn1uf" or "vn2"; anything else fails with
// "unknown game {} (vn1, vn1uf or vn2)".
Result<sim::GameId> game_id_from_text(std::string_view text);

// The game's title: "Derezaz", "Derezaz: Vuradirar" or "Derezaz 2".
std::string_view game_title(sim::GameId game);

// The game of a level package path: its parent folder's name read by game_id_from_text ("baked/vn2/level-003.obll"
// gives vn2). None when the path has no parent folder, or the name is not UTF-8 text or not a game id.
std::optional<sim::GameId> parse_game_id(const std::filesystem::path& level);

// "baked/<game>/level-NNN.obll", the number zero-padded to at least three digits.
std::filesystem::path baked_level_path(sim::GameId game, uint32_t level);
std::string baked_level_path_of_game(sim::GameId game, uint32_t level);

// True only for a text that baked_level_path_of_game writes for `game` and some level number:
// no other folder, no "." or ".." component, no doubled separator, no extra leading zero.
bool is_baked_level_text(std::string_view text, sim::GameId game);

// The level number of a package file name "level-NNN.<ext>"; none for any other stem.
std::optional<uint32_t> parse_level_stem(const std::filesystem::path& path);

// The value of --level: "game:index" gives the baked level path, anything else is a path.
// Errors: "--level {}: unknown game {} (vn1, vn1uf or vn2)", "--level {}: bad level index: {}".
Result<std::filesystem::path> parse_level_arg(std::string_view value);

// "host:port" from an address given on the command line: empty -> the default host and 7777;
// a bare port (at most 65535) -> the default host and that port; text with a colon ->
// unchanged; a host alone -> the host and 7777.
std::string parse_net_address(std::string_view address, std::string_view default_host);

// One entry of an exact level-start spellbook.
struct SpellbookEntry {
  uint8_t spell = 0;       // in-level spell id, 0..25
  int32_t experience = 0;  // banked experience, never negative
  friend bool operator==(const SpellbookEntry&, const SpellbookEntry&) = default;
};

// The value of --set-spellbook: "id[:xp],id,...". Ids unique in order of first appearance; a
// repeated id takes the later experience. Errors: "empty entry", "`{}`: xp must be a
// non-negative integer", "`{}` is not a spell id", "spell id {} is out of range" (the option
// adds its prefix and the listing).
Result<std::vector<SpellbookEntry>> parse_spellbook_list(std::string_view value);

// The help text of --set-spellbook: the spell ids and names of both games.
std::string spell_id_listing();

// The spell names by in-level id: 24 of the first game, 26 of the second.
extern const std::array<std::string_view, 24> kVn1SpellNames;
extern const std::array<std::string_view, 26> kVn2SpellNames;

// The value of --camera: five floats x, y, z, yaw, pitch. Errors: "--camera: {}" (the float
// parser's text), "--camera needs exactly 5 values".
Result<std::array<float, 5>> parse_camera_list(std::string_view value);

// Film output of a session: numbered frames on a fixed clock.
struct FilmState {
  std::filesystem::path directory;
  uint64_t from_turn = 0;
  uint64_t to_turn = 0;
  uint64_t frames_written = 0;
  uint32_t frames_per_turn = 1;  // at least 1
  uint32_t phase = 0;            // next frame within the current tick, below frames_per_turn
  bool done = false;
  bool capture_now = false;
};

// Checks the range of --film and creates the directory (with its parents). Errors:
// "--film-to ({}) must be after --film-from ({})", "{}: {}" (directory, system text).
Result<FilmState> film_range_check(const std::filesystem::path& directory, uint64_t from_turn, uint64_t to_turn,
                                   uint32_t frames_per_turn);

// A --record target must not be the take being replayed (the same file, however named); the
// error is "{record} is the take being replayed".
Status check_record_target(const std::filesystem::path& record, const std::filesystem::path& take);

// The players' names by seat of a netplay start: seats and names paired position by position
// up to the shorter list, empty names left out.
std::vector<std::pair<uint8_t, std::string>> seat_player_names(std::span<const uint8_t> seats,
                                                               std::span<const std::string> names);

}  // namespace ruv::app
