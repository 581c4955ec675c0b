#pragma once
// Level overlays: files in <gamedata>/overlay/<game>/levels/ named LEVnnnnn.DAT, each baked in
// place of archive member nnnnn of that game's levels. The overlay tree is the user's: it is
// only read, every unexpected name in it is warned about (on standard error) and skipped, and
// only names of the one accepted pattern are ever joined to a path.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"
#include "sim/game_id.hpp"

namespace ruv::import {

// One accepted overlay file.
struct LevelOverlay {
  uint32_t member = 0;           // the five-digit number of its name
  std::filesystem::path path;    // the levels directory joined with the name
  std::string display_name;      // "{game}/levels/{name as found}"

  friend bool operator==(const LevelOverlay&, const LevelOverlay&) = default;
};

// The overlay root <gamedata>/overlay when it is a directory, else none. Warns about every
// entry of the root that is not a game directory (vn1, vn1uf, vn2, exact case) and about every
// entry of a game directory other than "levels". Never fails.
std::optional<std::filesystem::path> scan_overlays(const std::filesystem::path& gamedata);

// The overlay files of one game, ordered by member: a missing levels directory gives none; a
// name not of the form LEVnnnnn.DAT (any letter case) is warned about and skipped. Two files
// for one member fail with "overlay/{game}/levels: {earlier} and {later} both target member {n}".
Result<std::vector<LevelOverlay>> apply_level_overlay(const std::filesystem::path& root, sim::GameId game);

// The member number of an overlay file name: "LEV" + five decimal digits + ".DAT" in any
// ASCII letter case, exactly 12 characters; none for any other name.
std::optional<uint32_t> overlay_member_of(std::string_view name);

// The names of every entry of a directory, as UTF-8 text with each invalid sequence replaced
// by U+FFFD, sorted by their bytes. A directory that cannot be read gives none.
std::vector<std::string> sorted_dir_names(const std::filesystem::path& dir);

// Names skipped silently anywhere in the overlay tree: a leading dot, or, in upper case, a
// beginning of README or LICENSE.
bool is_ignored_overlay_name(std::string_view name);

// The overlays of one game by member, for the level bakes to look archive members up in.
std::map<uint32_t, LevelOverlay> index_overlays(std::span<const LevelOverlay> overlays);

// What the level bakes report of an overlay:
// "{game}: level {member:03} OVERLAY {display name}" (standard output),
std::string overlay_used_line(std::string_view game, uint32_t member, std::string_view display_name);
// "{game}/level-{member:03}.obll <- {display name}" (a line of the modded marker),
std::string overlay_applied_line(std::string_view game, uint32_t member, std::string_view display_name);
// "warning: overlay {display name} NOT applied — {archive} has no bakeable member {member}"; the
// level bakes name their game id text ("vn1", "vn1uf", "vn2") as the archive.
std::string overlay_not_applied_warning(std::string_view display_name, std::string_view archive, uint32_t member);

// "{s}" with every invalid UTF-8 sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view s);

}  // namespace ruv::import
