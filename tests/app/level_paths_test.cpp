/*
 * Checks the helpers that turn paths, addresses and numbers between text and values, along with
 * the film range check and the pairing of seats with names. The path tests fit together: one
 * function writes a baked path, a loose reader takes the level number back out, another reads the
 * game from the folder, and a strict one accepts just the written form. Failures are compared by
 * their message text, so rewording a message breaks these tests. The film test alone works on
 * disk, under a temporary root that it removes at its end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "app/config/cli_number.hpp"
#include "app/config/level_paths.hpp"
#include "support/python_ref.hpp"

namespace level_paths_test {

namespace {

using namespace ruv::app;
using ruv::sim::GameId;
namespace fs = std::filesystem;

// The level number is padded with zeros to three digits but never cut: 12 becomes 012, while 1234
// keeps its four digits.
TEST(AppLevelPaths, BakedPathAndItsLevelNumber) {
  EXPECT_EQ(baked_level_path(GameId::vn1uf, 12), fs::path("baked/vn1uf/level-012.obll"));
  EXPECT_EQ(baked_level_path(GameId::vn2, 1234), fs::path("baked/vn2/level-1234.obll"));
  EXPECT_EQ(baked_level_path_of_game(GameId::vn1, 0), "baked/vn1/level-000.obll");
  EXPECT_EQ(baked_level_path_of_game(GameId::vn1, 4294967295u), "baked/vn1/level-4294967295.obll");

  // The stem reader is looser than the writer. It ignores the folder, accepts a plus sign, missing
  // padding or a missing extension, and strips just the last extension. The prefix is
  // case-sensitive, and 4294967296, one past the uint32_t maximum, gives no level instead of
  // wrapping to 0.
  const struct {
    const char* path;
    std::optional<uint32_t> level;
  } stems[] = {
      {"baked/vn1/level-007.obll", 7},
      {"level-+12.obll", 12},
      {"level-4294967295.obll", 4294967295u},
      {"level-3", 3},
      {"level-3.tar.gz", std::nullopt},  // the stem is "level-3.tar"
      {"level-.obll", std::nullopt},
      {"level-x.obll", std::nullopt},
      {"level-+.obll", std::nullopt},
      {"level--1.obll", std::nullopt},
      {"level-4294967296.obll", std::nullopt},
      {"Level-1.obll", std::nullopt},
      {"level-\xff.obll", std::nullopt},
      {"baked/vn1/", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& s : stems) EXPECT_EQ(parse_level_stem(s.path), s.level) << s.path;
}

// The match is exact, so a trailing space makes the game unknown.
TEST(AppLevelPaths, GameIdFromText) {
  EXPECT_EQ(*game_id_from_text("vn1uf"), GameId::vn1uf);
  auto bad = game_id_from_text("vn1 ");
  ASSERT_FALSE(bad.ok());
  // The rejected text is echoed untrimmed: the first of the two spaces comes from the input, the
  // second from the message.
  EXPECT_EQ(bad.error().message, "unknown game vn1  (vn1, vn1uf or vn2)");
}

// The folder name is compared as written, without resolving the path: in "vn2/../level-001.obll"
// the file's folder is "..", which is no game.
TEST(AppLevelPaths, GameIdOfALevelPathIsItsFolder) {
  const struct {
    const char* path;
    std::optional<GameId> game;
  } cases[] = {
      {"baked/vn2/level-003.obll", GameId::vn2},
      {"/srv/trees/baked/vn1uf/level-050.obll", GameId::vn1uf},
      {"vn1/level-000.obll", GameId::vn1},
      {"vn1/x/level-000.obll", std::nullopt},  // only the folder holding the file counts
      {"level-000.obll", std::nullopt},
      {"/level-000.obll", std::nullopt},
      {"baked/VN1/level-000.obll", std::nullopt},
      {"baked/vn1 /level-000.obll", std::nullopt},
      {"baked/vn\xff/level-000.obll", std::nullopt},
      {"vn2/../level-001.obll", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_game_id(c.path), c.game) << c.path;
}

// Text is compared here, not the file it leads to, so spellings such as "./baked" or "baked//vn2"
// fail although they reach the same place. Numbers must also have the writer's padding: level 50
// passes just as 050, so 50, 0050 and +50 are refused, while 1000 needs no padding.
TEST(AppLevelPaths, OnlyTheTextsOfBakedLevelPathsAreBaked) {
  const struct {
    const char* text;
    GameId game;
    bool baked;
  } cases[] = {
      {"baked/vn2/level-050.obll", GameId::vn2, true},
      {"baked/vn1/level-000.obll", GameId::vn1, true},
      {"baked/vn1uf/level-999.obll", GameId::vn1uf, true},
      {"baked/vn2/level-1000.obll", GameId::vn2, true},
      {"baked/vn2/level-4294967295.obll", GameId::vn2, true},
      {"baked/vn2/level-050.obll", GameId::vn1, false},
      {"baked/vn1uf/level-050.obll", GameId::vn1, false},
      {"/baked/vn2/level-050.obll", GameId::vn2, false},
      {"./baked/vn2/level-050.obll", GameId::vn2, false},
      {"baked/./vn2/level-050.obll", GameId::vn2, false},
      {"baked/vn2/../vn2/level-050.obll", GameId::vn2, false},
      {"baked/../baked/vn2/level-050.obll", GameId::vn2, false},
      {"baked//vn2/level-050.obll", GameId::vn2, false},
      {"baked/vn2//level-050.obll", GameId::vn2, false},
      {"baked/vn2/level-50.obll", GameId::vn2, false},
      {"baked/vn2/level-0050.obll", GameId::vn2, false},
      {"baked/vn2/level-+50.obll", GameId::vn2, false},
      {"baked/vn2/level-4294967296.obll", GameId::vn2, false},
      {"baked/vn2/level-.obll", GameId::vn2, false},
      {"baked/vn2/level-050.obll ", GameId::vn2, false},
      {"baked/vn2/level-050.OBLL", GameId::vn2, false},
      {"baked/vn2/level-050", GameId::vn2, false},
      {"", GameId::vn2, false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_baked_level_text(c.text, c.game), c.baked) << c.text;
}

TEST(AppLevelPaths, NetAddressTakesThePassedDefaultHost) {
  EXPECT_EQ(parse_net_address("", "lobby.example"), "lobby.example:7777");
  // A bare number that fits a port is read as the port, and the host comes from the default.
  EXPECT_EQ(parse_net_address("0", "h"), "h:0");
  // 65536 is one above the largest port, so the text is taken as a host name and gets the default
  // port 7777.
  EXPECT_EQ(parse_net_address("65536", "h"), "65536:7777");
  EXPECT_EQ(parse_net_address("[::1]:9", "h"), "[::1]:9");
}

TEST(AppLevelPaths, FloatsAndSignedNumbers) {
  // A float beyond the range, about 3.4e38, becomes infinity and is no error, unlike the integer
  // parsers below.
  EXPECT_EQ(*parse_f32("1e40"), INFINITY);
  EXPECT_EQ(*parse_f32("-Infinity"), -INFINITY);
  // NaN is unequal even to itself, so an equality check could not pass here.
  EXPECT_TRUE(std::isnan(*parse_f32("NaN")));
  EXPECT_EQ(*parse_f32("0.1"), 0.1f);
  // 16777217 is 2^24 + 1, halfway between two floats, and the tie goes to the even one.
  EXPECT_EQ(*parse_f32("16777217"), 16777216.0f);  // nearest float
  // The whole text must form a number: leftovers such as a space or an f suffix fail, as does a
  // cut-off word.
  for (const char* text : {"1e+", "e5", "1.2.3", "0x10", "infinit", "1 ", "--1", "1f"})
    EXPECT_EQ(parse_f32(text).error().message, kFloatInvalid) << text;

  EXPECT_EQ(*parse_i32("-2147483648"), INT32_MIN);
  EXPECT_EQ(*parse_i32("+2147483647"), INT32_MAX);
  EXPECT_EQ(parse_i32("2147483648").error().message, kIntTooLarge);
  EXPECT_EQ(parse_i32("-2147483649").error().message, kIntTooSmall);
  EXPECT_EQ(parse_i32("-").error().message, kIntInvalidDigit);
  EXPECT_EQ(*parse_u64("18446744073709551615"), UINT64_MAX);
  // Leading zeros do not count toward the range, so four digits still fit in eight bits.
  EXPECT_EQ(*parse_u8("+0255"), 255);
}

TEST(AppLevelPaths, FilmRangeCheck) {
  const fs::path root = ruv::test::temp_path("ruv-film");
  const fs::path dir = root / "a" / "b";

  // The end turn is exclusive, so equal bounds hold no turn. The range is refused before the
  // directory is made, which the exists check below confirms.
  auto empty = film_range_check(dir, 10, 10, 1);
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().message, "--film-to (10) must be after --film-from (10)");
  EXPECT_FALSE(fs::exists(dir));

  // Zero frames per turn is raised to 1, and the missing parent folders are created as well.
  auto film = film_range_check(dir, 0, UINT64_MAX, 0);
  ASSERT_TRUE(film.ok()) << film.error().message;
  EXPECT_TRUE(fs::is_directory(dir));
  EXPECT_EQ(film->directory, dir);
  EXPECT_EQ(film->from_turn, 0u);
  EXPECT_EQ(film->to_turn, UINT64_MAX);
  EXPECT_EQ(film->frames_per_turn, 1u);
  EXPECT_EQ(film->frames_written, 0u);
  EXPECT_EQ(film->phase, 0u);
  EXPECT_FALSE(film->done);
  EXPECT_FALSE(film->capture_now);
  EXPECT_TRUE(film_range_check(dir, 5, 6, 3).ok());  // an existing directory is fine

  // A file where the directory should go.
  const fs::path blocked = root / "file";
  // The temporary stream closes at the end of this statement, so the file is in place before the
  // check runs.
  std::ofstream(blocked) << "x";
  auto refused = film_range_check(blocked / "frames", 0, 1, 1);
  ASSERT_FALSE(refused.ok());
  // Searching backwards from position 0 can match just at the start, so this tests the prefix and
  // leaves the rest of the message open.
  EXPECT_EQ(refused.error().message.rfind((blocked / "frames").string() + ": ", 0), 0u) << refused.error().message;
  fs::remove_all(root);
}

TEST(AppLevelPaths, SeatPlayerNames) {
  // Names pair with seats by position, not by seat number: seat 5 is third in the list and gets
  // "c". Seat 3 is dropped for its empty name, and "d" has no seat left.
  const uint8_t seats[] = {0, 3, 5};
  const std::string names[] = {"a", "", "c", "d"};
  const std::vector<std::pair<uint8_t, std::string>> want{{0, "a"}, {5, "c"}};
  EXPECT_EQ(seat_player_names(seats, names), want);
  EXPECT_TRUE(seat_player_names(seats, {}).empty());
}

}  // namespace

}  // namespace level_paths_test
