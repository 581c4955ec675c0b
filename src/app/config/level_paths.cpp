/*
 * Converts command-line text to values and back to names, with failures returned as errors instead
 * of printed. Level paths come from one builder: parse_level_arg uses it to turn a game and index
 * into a path, and is_baked_level_text uses it again to rebuild a text and compare. The spellbook
 * and camera parsers walk their lists alike, cutting at each comma and trimming the piece, so an
 * empty value still counts as one empty piece. The functions share no changing state, only the
 * constant spell name tables, and can be called in any order.
 */
#include "app/config/level_paths.hpp"

#include <algorithm>
#include <cstdio>
#include <initializer_list>

#include "app/config/cli_number.hpp"
#include "app/level/campaign.hpp"
#include "platform/env.hpp"
#include "platform/files.hpp"

namespace ruv::app {

namespace {

// Joins the pieces into one text.
std::string cat(std::initializer_list<std::string_view> pieces) {
  // The pieces are only views. Temporaries such as std::to_string results stay alive until the
  // caller's full expression ends, so they are still readable here.
  std::string text;
  for (auto piece : pieces) text.append(piece);
  return text;
}

std::string level_file_name(uint32_t level) {
  // The width in %03u is a minimum: 7 gives "level-007.obll" and 1234 gives "level-1234.obll". The
  // longest uint32_t has ten digits, making 21 characters plus the terminator, so 32 bytes never
  // truncate.
  char name[32];
  std::snprintf(name, sizeof name, "level-%03u.obll", static_cast<unsigned>(level));
  return name;
}

}  // namespace

// A name's position is its spell id, so reordering entries changes what spell_id_listing tells the
// user.
const std::array<std::string_view, 24> kVn1SpellNames = {
    "Fireball",      "Heal",          "Accelerate",      "Possess",         "Shield",        "Beyond Sight",
    "Earthquake",    "Meteor",        "Volcano",         "Crater",          "Teleport",      "Duel to the Death",
    "Invisible",     "Steal Mana",    "Rebound",         "Lightning Bolt",  "Create Castle", "Undead Army",
    "Lightning Storm", "Mana Magnet", "Wall of Fire",    "Accelerate Backwards", "Global Death", "Rapid Fireball",
};

// Ids are not shared with the table above: id 1 is "Heal" there and "Possession" here. The last
// index, 25, is also the limit that parse_spellbook_list enforces.
const std::array<std::string_view, 26> kVn2SpellNames = {
    "Fireball",   "Possession",  "Castle",     "Speed Up",     "Metamorph",    "Heal",       "Shield",
    "Lightning",  "Rebound",     "Meteor",     "Teleport",     "Invisible",    "Beyond Sight", "Steal Mana",
    "Duel",       "Tremor",      "Crater",     "Earthquake",   "Volcano",      "Summon Army", "Gravity Well",
    "Whirlwind",  "Fool's Mana", "Magic Mine", "Alliance",     "Cave-In",
};

Result<sim::GameId> game_id_from_text(std::string_view text) {
  if (auto game = sim::game_id_from_string(text)) return *game;
  return make_error(cat({"unknown game ", text, " (vn1, vn1uf or vn2)"}));
}

std::string_view game_title(sim::GameId game) {
  switch (game) {
    case sim::GameId::vn1: return "Derezaz";
    case sim::GameId::vn1uf: return "Derezaz: Vuradirar";
    case sim::GameId::vn2: return "Derezaz 2";
  }
  // Reached only for a value outside the enumerators; it keeps the function from ending without a
  // result.
  return "Derezaz";
}

std::optional<sim::GameId> parse_game_id(const std::filesystem::path& level) {
  const std::filesystem::path parent = level.parent_path();
  // A bare file name such as "level-003.obll" has an empty parent path, so there is no folder to
  // read a game from.
  if (parent.empty()) return std::nullopt;
  const std::string name = parent.filename().string();
  if (!platform::is_valid_utf8(name)) return std::nullopt;
  auto game = game_id_from_text(name);
  // The error text is dropped, because an unrelated folder name is an ordinary case here.
  if (!game) return std::nullopt;
  return *game;
}

std::filesystem::path baked_level_path(sim::GameId game, uint32_t level) {
  return std::filesystem::path("baked") / std::string(sim::to_string(game)) / level_file_name(level);
}

std::string baked_level_path_of_game(sim::GameId game, uint32_t level) {
  // Every component is ASCII, so the path is always valid text.
  return baked_level_path(game, level).string();
}

bool is_baked_level_text(std::string_view text, sim::GameId game) {
  const std::string prefix = cat({"baked/", sim::to_string(game), "/level-"});
  constexpr std::string_view kSuffix = ".obll";
  // The strict size test demands at least one character between prefix and suffix, and keeps the
  // length subtraction below from wrapping around.
  if (text.size() <= prefix.size() + kSuffix.size() || text.substr(0, prefix.size()) != prefix ||
      text.substr(text.size() - kSuffix.size()) != kSuffix) {
    return false;
  }
  auto number = parse_u32(text.substr(prefix.size(), text.size() - prefix.size() - kSuffix.size()));
  // Parsing alone would accept other spellings of a number. "level-0003.obll" reads as 3, is
  // rebuilt with "level-003.obll" and so does not match.
  return number && baked_level_path_of_game(game, *number) == text;
}

std::optional<uint32_t> parse_level_stem(const std::filesystem::path& path) {
  const std::string stem = path.stem().string();
  if (!platform::is_valid_utf8(stem)) return std::nullopt;
  constexpr std::string_view kPrefix = "level-";
  // substr clamps its length, so a stem shorter than the prefix just compares unequal.
  if (std::string_view(stem).substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  auto number = parse_u32(std::string_view(stem).substr(kPrefix.size()));
  if (!number) return std::nullopt;
  return *number;
}

Result<std::filesystem::path> parse_level_arg(std::string_view value) {
  const size_t colon = value.find(':');
  if (colon == std::string_view::npos) return std::filesystem::path(std::string(value));
  const std::string_view game_part = value.substr(0, colon);
  const std::string_view index_part = value.substr(colon + 1);
  // Once a known game stands before the first colon, the value is committed to the game:index
  // form: "vn2:3" becomes the path of level 3, while "vn2:abc" is an error and not a path.
  if (auto game = sim::game_id_from_string(game_part)) {
    auto index = parse_u32(index_part);
    if (!index)
      return make_error(cat({"--level ", value, ": bad level index: ", index.error().message}));
    return baked_level_path(*game, *index);
  }
  // A number after the colon shows that game:index was meant, so "vn3:5" is reported as an unknown
  // game. Other text with a colon, such as a path with a drive letter, falls through and stays a
  // path.
  if (parse_u32(index_part))
    return make_error(cat({"--level ", value, ": unknown game ", game_part, " (vn1, vn1uf or vn2)"}));
  return std::filesystem::path(std::string(value));
}

std::string parse_net_address(std::string_view address, std::string_view default_host) {
  const std::string port = std::to_string(kDefaultNetPort);
  if (address.empty()) return cat({default_host, ":", port});
  // A number above 65535 fails this test and, having no colon, is taken as a host name at the end.
  if (parse_u16(address)) return cat({default_host, ":", address});
  if (address.find(':') != std::string_view::npos) return std::string(address);
  return cat({address, ":", port});
}

Result<std::vector<SpellbookEntry>> parse_spellbook_list(std::string_view value) {
  std::vector<SpellbookEntry> book;
  size_t start = 0;
  for (;;) {
    const size_t comma = value.find(',', start);
    const std::string_view piece =
        trim_space(value.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    // Also catches an empty value, a doubled comma and a trailing comma, since the loop runs once
    // more after the last comma.
    if (piece.empty()) return make_error("empty entry");
    std::string_view id_text = piece;
    int32_t experience = 0;
    if (const size_t colon = piece.find(':'); colon != std::string_view::npos) {
      id_text = trim_space(piece.substr(0, colon));
      auto xp = parse_i32(trim_space(piece.substr(colon + 1)));
      if (!xp || *xp < 0) return make_error(cat({"`", piece, "`: xp must be a non-negative integer"}));
      experience = *xp;
    }
    auto id = parse_u8(id_text);
    if (!id) return make_error(cat({"`", piece, "` is not a spell id"}));
    // The game is not known here, so the limit is that of the larger table; 24 and 25 pass
    // although the first game's table ends at 23.
    if (*id > 25) return make_error(cat({"spell id ", std::to_string(*id), " is out of range"}));
    bool seen = false;
    for (auto& entry : book) {
      if (entry.spell == *id) {
        // The entry keeps its place and takes the new experience, even the default: "0:4,7,0"
        // gives spell 0 with 0, then spell 7.
        entry.experience = experience;
        seen = true;
      }
    }
    if (!seen) book.push_back({*id, experience});
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return book;
}

std::string spell_id_listing() {
  std::string text =
      "--set-spellbook takes a comma-separated list of in-level spell ids, e.g. `--set-spellbook 0,4,7`. VN2 "
      "entries may carry banked experience as `id:xp` (default 0; a campaign scroll banks 4 XP into every owned "
      "spell, and the level's SPELLS `xpos1` ladder turns the bank into the tier). Ids by game:\n"
      "  VN1 / UF (0..23):\n";
  // Each row shows the table index as the id. The ranges in the headings are fixed text and must
  // be changed by hand if a table's size changes.
  auto line = [&text](size_t index, std::string_view name) {
    char head[16];
    std::snprintf(head, sizeof head, "    %2zu  ", index);
    text.append(head).append(name).push_back('\n');
  };
  for (size_t i = 0; i < kVn1SpellNames.size(); ++i) line(i, kVn1SpellNames[i]);
  text += "  VN2 (0..25):\n";
  for (size_t i = 0; i < kVn2SpellNames.size(); ++i) line(i, kVn2SpellNames[i]);
  return text;
}

Result<std::array<float, 5>> parse_camera_list(std::string_view value) {
  std::array<float, 5> camera{};
  size_t count = 0;
  size_t start = 0;
  for (;;) {
    const size_t comma = value.find(',', start);
    auto number = parse_f32(
        trim_space(value.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start)));
    if (!number) return number.error().context("--camera");
    // Extra values are parsed and counted but not stored, so a sixth one cannot write past the
    // array and is refused by the count check after the loop.
    if (count < camera.size()) camera[count] = *number;
    ++count;
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (count != camera.size()) return make_error("--camera needs exactly 5 values");
  return camera;
}

Result<FilmState> film_range_check(const std::filesystem::path& directory, uint64_t from_turn, uint64_t to_turn,
                                   uint32_t frames_per_turn) {
  // Tested before the directory is made, so a bad range leaves nothing on disk. Equal turns are
  // refused too.
  if (from_turn >= to_turn)
    return make_error(
        cat({"--film-to (", std::to_string(to_turn), ") must be after --film-from (", std::to_string(from_turn), ")"}));
  if (auto made = platform::create_directories(directory); !made) return made.error().context(directory.string());
  FilmState film;
  film.directory = directory;
  film.from_turn = from_turn;
  film.to_turn = to_turn;
  // Zero is raised to 1, because the phase, starting at 0, has to stay below this number.
  film.frames_per_turn = frames_per_turn == 0 ? 1 : frames_per_turn;
  return film;
}

std::vector<std::pair<uint8_t, std::string>> seat_player_names(std::span<const uint8_t> seats,
                                                               std::span<const std::string> names) {
  std::vector<std::pair<uint8_t, std::string>> out;
  const size_t n = std::min(seats.size(), names.size());
  // One index serves both lists, so a skipped name does not shift later ones: seats 0, 1, 2 with
  // names "A", "", "B" give (0, "A") and (2, "B").
  for (size_t i = 0; i < n; ++i)
    if (!names[i].empty()) out.emplace_back(seats[i], names[i]);
  return out;
}

Status check_record_target(const std::filesystem::path& record, const std::filesystem::path& take) {
  const platform::PathInfo a = platform::path_info(record);
  const platform::PathInfo b = platform::path_info(take);
  // Device and inode identify the file itself, so another spelling of the path or a hard link is
  // also caught. A record target that does not exist yet has kind none and passes.
  if (a.kind != platform::PathKind::none && a.kind == b.kind && a.device == b.device && a.inode == b.inode)
    return make_error(record.string() + " is the take being replayed");
  return {};
}

}  // namespace ruv::app
