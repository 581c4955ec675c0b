/*
 * Checks the reading and writing of retail campaign saves for two games, vn1 and vn2. Images made
 * by a Python script are parsed into records, compared with the values in its manifest, encoded
 * again and compared byte for byte. The other tests build their vn2 data in memory: they cover how
 * statistics decide the image length, how the spellbook passes between a record and a
 * Vn2SpellCarry, and how a level's tally becomes a statistics row.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/level/saves_retail.hpp"
#include "platform/files.hpp"
#include "support/python_ref.hpp"

namespace saves_retail_test {

namespace {

using namespace ruv::app;
namespace fs = std::filesystem;

// A failed read marks the test as failed but does not stop it; the caller still gets whatever
// bytes were read.
std::vector<uint8_t> file_bytes(const fs::path& path) {
  const auto read = ruv::platform::read_file(path);
  EXPECT_TRUE(read.ok) << path;
  return {read.bytes.begin(), read.bytes.end()};
}

// Every image made by retail_images.py from the layouts' offsets: read, checked against the
// fields the script put in, written back and compared with `cmp` against the bytes it expects.
TEST(AppSavesRetail, ImagesFromTheLayoutsReadAndWriteBack) {
  const std::string dir = ruv::test::temp_path("ruv-retail-images");
  const auto run = ruv::test::run_python(RUV_PYTHON3, RUV_TEST_SOURCE_DIR "/retail_images.py", {dir}, "");
  // The script writes the manifest and the images, so nothing below can run unless it succeeded.
  ASSERT_EQ(run.exit_code, 0) << run.out;
  std::ifstream manifest(fs::path(dir) / "cases.json");
  const nlohmann::json cases = nlohmann::json::parse(manifest);
  // Without a lower bound, a manifest with few or no cases would let the loop pass while checking
  // next to nothing.
  ASSERT_GE(cases.size(), 20u);
  for (const nlohmann::json& c : cases) {
    const std::string name = c["name"];
    SCOPED_TRACE(name);
    const std::vector<uint8_t> image = file_bytes(fs::path(dir) / (name + ".gam"));
    std::vector<uint8_t> back;
    if (c["game"] == "vn1") {
      auto record = parse_vn1_retail_save(image);
      // A case with an error ends once its message matches, so it needs no field values and no
      // .back file.
      if (c.contains("error")) {
        ASSERT_FALSE(record.ok());
        EXPECT_EQ(record.error().message, c["error"]);
        continue;
      }
      ASSERT_TRUE(record.ok()) << record.error().message;
      EXPECT_EQ(record->name, c["label"]);
      EXPECT_EQ(record->campaign_level, c["campaign_level"]);
      EXPECT_EQ(std::vector<uint8_t>(record->spells_held.begin(), record->spells_held.end()),
                c["spells"].get<std::vector<uint8_t>>());
      EXPECT_EQ(record->progress_a, c["progress"][0]);
      EXPECT_EQ(record->progress_b, c["progress"][1]);
      back = encode_vn1_retail_save(*record);
    } else {
      auto record = parse_vn2_retail_save(image);
      if (c.contains("error")) {
        ASSERT_FALSE(record.ok());
        EXPECT_EQ(record.error().message, c["error"]);
        continue;
      }
      ASSERT_TRUE(record.ok()) << record.error().message;
      EXPECT_EQ(record->name, c["label"]);
      EXPECT_EQ(record->wizard_name, c["wizard"]);
      EXPECT_EQ(record->campaign_level, c["campaign_level"]);
      // Only the two level numbers of each portal are compared here; the manifest values are not
      // checked against the portals' other fields.
      for (size_t p = 0; p < 6; ++p) {
        EXPECT_EQ(record->portals[p].parent_level, c["portals"][p][0]);
        EXPECT_EQ(record->portals[p].bonus_level, c["portals"][p][1]);
      }
      EXPECT_EQ(std::vector<int32_t>(record->earned_xp.begin(), record->earned_xp.end()),
                c["earned_xp"].get<std::vector<int32_t>>());
      EXPECT_EQ(std::vector<uint8_t>(record->level_caps.begin(), record->level_caps.end()),
                c["caps"].get<std::vector<uint8_t>>());
      EXPECT_EQ(record->hands[0], c["hands"][0]);
      EXPECT_EQ(record->hands[1], c["hands"][1]);
      EXPECT_EQ(std::vector<int32_t>(record->bonus_results[4].values.begin(), record->bonus_results[4].values.end()),
                c["bonus_result"].get<std::vector<int32_t>>());
      std::vector<int32_t> stats;
      for (const Vn2StatsRow& row : record->level_stats) stats.insert(stats.end(), row.begin(), row.end());
      // The rows are joined in order into one list. A case that lists no statistics must read as
      // 360 values of -1.
      EXPECT_EQ(stats, c.contains("stats") ? c["stats"].get<std::vector<int32_t>>() : std::vector<int32_t>(360, -1));
      back = encode_vn2_retail_save(*record);
    }
    const fs::path written = fs::path(dir) / (name + ".written");
    ASSERT_TRUE(ruv::platform::write_file(written, {reinterpret_cast<const char*>(back.data()), back.size()}).ok());
    // The expected bytes come from the .back file, not from the .gam image that was read, so the
    // two may differ. cmp exits with 0 only when both files are identical.
    const std::string cmp = "cmp -s '" + written.string() + "' '" + (fs::path(dir) / (name + ".back")).string() + "'";
    EXPECT_EQ(std::system(cmp.c_str()), 0);
  }
  // Reached only when no ASSERT has failed, since a failed ASSERT returns from the test at once
  // and leaves the directory on disk.
  fs::remove_all(dir);
}

TEST(AppSavesRetail, SecondGameStatisticsDecideTheLength) {
  Vn2CampaignRecord record;
  record.name = "Stats";
  record.portals = new_vn2_portals();
  // A value of -1 means no statistic. With every value at -1 the encoder writes the shorter image.
  for (Vn2StatsRow& row : record.level_stats) row.fill(-1);
  EXPECT_EQ(encode_vn2_retail_save(record).size(), kVn2ImageBytes);
  // One value other than -1 is enough for the longer image, and 0 counts as a value.
  record.level_stats[27][5] = 0;
  const std::vector<uint8_t> extended = encode_vn2_retail_save(record);
  ASSERT_EQ(extended.size(), kVn2ExtendedBytes);
  auto again = parse_vn2_retail_save(extended);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, record);
  // The retail copy: the same record without statistics.
  auto retail = parse_vn2_retail_save(std::span(extended).first(kVn2ImageBytes));
  ASSERT_TRUE(retail.ok());
  // This was the only statistic set, so putting it back to -1 gives the record that the shortened
  // image must read as.
  record.level_stats[27][5] = -1;
  EXPECT_EQ(*retail, record);
  // A new campaign's portals.
  EXPECT_EQ(record.portals[3].parent_level, 17);
  EXPECT_EQ(record.portals[3].bonus_level, 33);
  EXPECT_EQ(record.portals[3].x, 395);
  EXPECT_EQ(record.portals[3].y, 114);
  EXPECT_EQ(record.portals[3].state, 3);
  EXPECT_EQ(record.portals[3].marker, 270);
  // new_vn2_portals leaves this slot at its default values.
  EXPECT_EQ(record.portals[5], Vn2Portal{});
}

TEST(AppSavesRetail, SpellCarryReadsAndWritesTheSpellbook) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  struct HandCase {
    int16_t stored;
    int8_t read;
  };
  // Hands are stored in 16 bits and read into 8. Negative values become -1, 0 to 25 are kept and
  // larger ones become 25. The limit has to come before the narrowing: the low byte of 32767 alone
  // would read as -1.
  const HandCase hands[] = {{-7, -1}, {-1, -1}, {0, 0}, {24, 24}, {25, 25}, {40, 25}, {32767, 25}};
  for (const HandCase& h : hands) {
    Vn2CampaignRecord record;
    record.hands = {h.stored, 5};
    EXPECT_EQ(read_vn2_spell_carry(record).hands[0], h.read) << h.stored;
  }

  Vn2CampaignRecord record;
  // The carry's xp is earned plus granted, held within the 32-bit range. Here the sum is kMax +
  // 353 and reads as kMax; the next pair gives kMin - 5 and reads as kMin; the third is 100 + 23 =
  // 123.
  record.earned_xp[0] = kMax - 647;
  record.granted_xp[0] = 1000;
  record.earned_xp[1] = kMin + 5;
  record.granted_xp[1] = -10;
  record.earned_xp[2] = 100;
  record.granted_xp[2] = 23;
  record.level_caps[3] = 3;
  record.owned_markers[4] = 7;  // owned by its marker alone
  record.owned_flags[5] = 9;    // owned by its flag alone
  record.levels_reached[6] = 2;
  record.current_levels[6] = 1;
  // Not part of what the carry changes; it is set so that the check after the write can show it
  // was left alone.
  record.carried_474[0] = 0x5A;
  const Vn2SpellCarry carry = read_vn2_spell_carry(record);
  EXPECT_EQ(carry.xp[0], kMax);
  EXPECT_EQ(carry.xp[1], kMin);
  EXPECT_EQ(carry.xp[2], 123);
  // A stored cap of 3 is read as 2.
  EXPECT_EQ(carry.cap[3], 2);
  EXPECT_EQ(carry.owned[4], 1);
  EXPECT_EQ(carry.owned[5], 1);
  // Having reached a level does not make a spell owned; only a marker or a flag does.
  EXPECT_EQ(carry.owned[6], 0);
  EXPECT_EQ(carry.reached[6], 2);
  EXPECT_EQ(carry.current[6], 1);

  Vn2SpellCarry changed = carry;
  // The limit of 2 holds for writing too: this 3 is stored as 2, which is why changed.cap[7] is
  // set to 2 before the final comparison.
  changed.cap[7] = 3;
  changed.hands = {-1, 25};
  write_vn2_spell_carry(record, changed);
  EXPECT_EQ(record.earned_xp[0], kMax);
  // The write puts the whole sum in earned_xp and clears granted_xp. If the grant stayed, the next
  // read would add it again, giving 146 instead of 123 for the third spell.
  EXPECT_EQ(record.granted_xp[0], 0);
  EXPECT_EQ(record.earned_xp[2], 123);
  EXPECT_EQ(record.level_caps[3], 2);
  EXPECT_EQ(record.level_caps[7], 2);
  // Ownership is written to both fields as 1, whichever of them held it before and whatever its
  // value was, here a marker of 7 and a flag of 9.
  EXPECT_EQ(record.owned_markers[4], 1);
  EXPECT_EQ(record.owned_flags[4], 1);
  EXPECT_EQ(record.owned_markers[5], 1);
  EXPECT_EQ(record.owned_flags[5], 1);
  EXPECT_EQ(record.hands[0], -1);
  EXPECT_EQ(record.hands[1], 25);
  EXPECT_EQ(record.carried_474[0], 0x5A);
  const std::vector<uint8_t> image = encode_vn2_retail_save(record);
  EXPECT_EQ(image[708], 0xFF);  // -1 as a 16-bit value
  EXPECT_EQ(image[709], 0xFF);
  changed.cap[7] = 2;
  EXPECT_EQ(read_vn2_spell_carry(record), changed);
}

TEST(AppSavesRetail, StatisticsRowTakesTheViewInItsOrder) {
  ruv::sim::LevelStatsTally stats;
  stats.kills = {10, 1, 2, 3, 4, 5, 6, 7};
  stats.nature_kills = 100;
  stats.alive = 200;
  stats.spells_total = 12;
  stats.spells_found = 9;
  stats.shots = 50;
  stats.hits = 40;
  stats.mana_total = 9000;
  stats.mana_owned = 4000;
  stats.mana_in_castle = 3000;
  // The first value is the total of all kills: 10 + 28 + 100 = 138, where 28 is the sum of
  // kills[1] to kills[7]. The inputs differ from one another, so two fields in the wrong order
  // would show; hits, for instance, come before shots.
  EXPECT_EQ(vn2_level_stats_row(stats), (Vn2StatsRow{138, 10, 28, 100, 200, 9, 40, 50, 4000, 12, 9000, 3000}));

  // Values of 2^31 - 1 and above, as unsigned, are capped.
  stats = {};
  // Without the cap, 4294967295 would turn into -1 as a signed 32-bit value, which the encoder
  // takes for a missing statistic. The largest value below the limit, 2147483646, must pass
  // unchanged.
  stats.alive = 4294967295u;
  stats.hits = 2147483648u;
  stats.shots = 2147483647u;
  stats.mana_total = 2147483646u;
  const Vn2StatsRow row = vn2_level_stats_row(stats);
  EXPECT_EQ(row[4], 2147483647);
  EXPECT_EQ(row[6], 2147483647);
  EXPECT_EQ(row[7], 2147483647);
  EXPECT_EQ(row[10], 2147483646);
}

}  // namespace

}  // namespace saves_retail_test
