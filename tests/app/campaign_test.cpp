/*
 * Checks how a campaign is opened from a save slot, listed, saved and opened again, and how the
 * level picker's labels are built. A Python script writes the slot files into a temporary working
 * folder, and the application code is then called with paths relative to it. Printed text is
 * captured and compared together with the returned state or error. Slot indexes passed to the code
 * count from 0 while the messages count from 1, so index 3 is reported as slot 4.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/level/campaign.hpp"
#include "app/level/saves.hpp"
#include "platform/files.hpp"
#include "support/python_ref.hpp"
#include "support/work_dir.hpp"

namespace campaign_test {

namespace {

using namespace ruv::app;
using ruv::Result;
using ruv::sim::GameId;
namespace fs = std::filesystem;

// Runs the test in a fresh temporary working folder, removed afterwards.
class AppCampaign : public ::testing::Test {
 protected:
  // The slots of campaign_slots.py under saves/.
  void write_slots() { python({"slots", dir_.string()}); }
  // A fatal assertion leaves only the function it stands in, so a failing script marks the test as
  // failed while the calling test body carries on.
  void python(const std::vector<std::string>& args) {
    const auto run = ruv::test::run_python(RUV_PYTHON3, RUV_TEST_SOURCE_DIR "/campaign_slots.py", args, "");
    ASSERT_EQ(run.exit_code, 0) << run.out;
  }
  // Must stay declared before dir_: members are initialised in declaration order, and dir_ is a
  // reference bound to what work_.path() returns.
  ruv::test::TempWorkDir work_{"ruv-campaign"};
  const fs::path& dir_ = work_.path();
};

// Uses EXPECT because gtest's fatal assertions cannot stand in a function that returns a value.
std::string file_text(const fs::path& path) {
  const auto read = ruv::platform::read_file(path);
  EXPECT_TRUE(read.ok) << path;
  return read.bytes;
}

// campaign_open with its standard output.
struct Opened {
  Result<CampaignState> campaign;
  std::string out;
};
// The result goes into a local first, so the open has finished printing before the capture is
// read.
Opened open_capturing(GameId game, std::optional<uint64_t> slot, bool new_game) {
  testing::internal::CaptureStdout();
  Result<CampaignState> campaign = campaign_open(game, slot, new_game);
  return {std::move(campaign), testing::internal::GetCapturedStdout()};
}

TEST_F(AppCampaign, OpensEveryKindOfSlot) {
  write_slots();
  const std::string done = " is a completed campaign — relaunch with --new-game to start over";
  const struct {
    GameId game;
    std::optional<uint64_t> slot;
    bool new_game;
    // Compared for refused rows too: the first row prints the slot line and is then refused as
    // completed.
    std::string out;
    std::string error;  // empty: opens
    uint32_t level;
    std::function<void(const CampaignState&)> check = nullptr;
  } rows[] = {
      {GameId::vn1, 0, false, "campaign vn1: slot 1 \"Fifty\" at level 50\n", "campaign vn1: slot 1" + done, 0},
      {GameId::vn1, 0, true, "campaign vn1: new game (slot 1)\n", "", 0,
       [](const CampaignState& c) {
         // new_game wins over the finished save in this slot: the record equals a fresh one.
         EXPECT_EQ(campaign_player_name(c), "Wanderer");
         EXPECT_EQ(std::get<Vn1CampaignRecord>(c.record), std::get<Vn1CampaignRecord>(new_campaign_record(GameId::vn1)));
         EXPECT_TRUE(fs::exists("saves/vn1/vaskdd00.obls"));  // left for the next save to overwrite
       }},
      {GameId::vn1uf, 0, false, "campaign vn1uf: slot 1 \"Done\" at level 25\n", "campaign vn1uf: slot 1" + done, 0},
      {GameId::vn1uf, 1, false, "campaign vn1uf: slot 2 \"Nearly\" at level 24\n", "", 24},
      {GameId::vn1, 1, false, "campaign vn1: slot 2 \"Quarter\" at level 25\n", "", 25},
      {GameId::vn1, 3, false,
       "campaign vn1: slot 4 imported from the retail save saves/vn1/vaskdd03.gam\n"
       "campaign vn1: slot 4 \"Merlin\" at level 5\n",
       "", 5, [](const CampaignState& c) { EXPECT_TRUE(c.map_stats.empty() && !c.quick_keys && !c.spell_ring); }},
      {GameId::vn1, 4, false, "campaign vn1: slot 5 holds a mid-level save\ncampaign vn1: slot 5 \"Midway\" at level 4\n",
       "", 4},
      {GameId::vn1, 5, false, "campaign vn1: slot 6 \"Skipper\" at level 17\n", "", 18,
       [](const CampaignState& c) {
         // Fatal, because the lines below dereference both optionals; it leaves just this lambda,
         // not the test.
         ASSERT_TRUE(c.quick_keys && c.spell_ring);
         EXPECT_EQ((*c.quick_keys)[1], 3);
         EXPECT_EQ((*c.quick_keys)[9], 0);
         EXPECT_FALSE((*c.quick_keys)[0]);
         EXPECT_EQ((*c.spell_ring)[23], 23);
         EXPECT_EQ(std::get<Vn1CampaignRecord>(c.record).campaign_level, 17);  // the record keeps its level
       }},
      {GameId::vn1uf, 2, false, "", "vn1uf slot 3: VN1 save: bad magic 5 (want 4)", 0},
      {GameId::vn2, 0, false,
       "campaign vn2: slot 1 \"Finished\" — 25 level(s) completed\ncampaign vn2: the campaign is complete — free play\n",
       "", 25},
      {GameId::vn2, 1, false, "campaign vn2: slot 2 \"Portal\" — 9 level(s) completed\n", "", 200,
       [](const CampaignState& c) { EXPECT_EQ(c.map_stats, (std::vector<uint32_t>{4, 5, 6})); }},
      {GameId::vn2, 2, false,
       "campaign vn2: slot 3 was written by save version 3 — progress recovered, the in-level resume was dropped\n"
       "campaign vn2: slot 3 \"Later\" — 12 level(s) completed\n",
       "", 12},
      {GameId::vn2, 3, false, "", "vn2 slot 4: VN2 save: bad signature 0x00000004", 0},
      {GameId::vn2, 4, false, "campaign vn2: slot 5 \"Negative\" — -3 level(s) completed\n", "", 0},
      {GameId::vn2, 6, false, "campaign vn2: new game (slot 7)\n", "", 0,
       [](const CampaignState& c) {
         const auto& record = std::get<Vn2CampaignRecord>(c.record);
         EXPECT_EQ(record.name, "Wanderer");
         EXPECT_EQ(record.wizard_name, "Wanderer");
         EXPECT_EQ(record.portals, new_vn2_portals());
         EXPECT_EQ(record.campaign_level, 0);
       }},
      {GameId::vn1, std::nullopt, false,
       "campaign vn1: new game (virtual slot 0 — save from the menu to keep progress)\n", "", 0},
      {GameId::vn2, std::nullopt, true,
       "campaign vn2: new game (virtual slot 0 — save from the menu to keep progress)\n", "", 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(ruv::sim::to_string(row.game)) + " slot index " +
                 (row.slot ? std::to_string(*row.slot) : "none") + (row.new_game ? " new game" : ""));
    const Opened opened = open_capturing(row.game, row.slot, row.new_game);
    EXPECT_EQ(opened.out, row.out);
    if (!row.error.empty()) {
      ASSERT_FALSE(opened.campaign.ok());
      EXPECT_EQ(opened.campaign.error().message, row.error);
      continue;
    }
    ASSERT_TRUE(opened.campaign.ok()) << opened.campaign.error().message;
    const CampaignState& c = *opened.campaign;
    EXPECT_EQ(c.game, row.game);
    EXPECT_EQ(c.slot, row.slot);
    EXPECT_EQ(c.campaign_level, row.level);
    EXPECT_EQ(c.pending_outcome, PendingOutcome::none);
    EXPECT_EQ(c.next_level, 0u);
    EXPECT_TRUE(c.pending_stat_cards.empty());
    // An empty std::function throws when called, so rows without a check are skipped.
    if (row.check) row.check(c);
  }
}

TEST_F(AppCampaign, ADamagedSlotIsRefusedWhileTheListShowsEverySlot) {
  write_slots();
  const Opened damaged = open_capturing(GameId::vn1, 2, false);
  ASSERT_FALSE(damaged.campaign.ok());
  // rfind with position 0 matches only at the start, so the detail after the container prefix is
  // left open.
  EXPECT_EQ(damaged.campaign.error().message.rfind("saves/vn1/vaskdd02.obls: container: ", 0), 0u)
      << damaged.campaign.error().message;
  EXPECT_EQ(damaged.out, "");

  // Indexed by slot. The number after L is one above the level, so Merlin at level 5 shows as L6.
  // The unreadable slot is named by its number counted from 1 (index 2 gives 3), and its flag is
  // true, unlike that of an empty slot.
  const std::vector<std::pair<std::string, bool>> vn1 = {
      {"Fifty  L51", true},  {"Quarter  L26", true},     {"3 unreadable", true},
      {"Merlin  L6", true},  {"Midway  L5 37%", true},   {"Slot  L18", true},  // a blank label takes the fallback
  };
  for (uint32_t slot = 0; slot < vn1.size(); ++slot)
    EXPECT_EQ(slot_summary_text(GameId::vn1, slot, "(empty)", "Slot"), vn1[slot]) << "slot " << slot;
  EXPECT_EQ(slot_summary_text(GameId::vn1uf, 3, "(empty)", "Slot"), (std::pair<std::string, bool>{"Elder  L7 old", true}));
  EXPECT_EQ(slot_summary_text(GameId::vn2, 2, "(empty)", "Slot"), (std::pair<std::string, bool>{"Later  L13", true}));
  EXPECT_EQ(slot_summary_text(GameId::vn1uf, 5, "(empty)", "Slot"), (std::pair<std::string, bool>{"(empty)", false}));
}

TEST_F(AppCampaign, AnImportedRetailSaveIsSavedAsAnArchiveBesideIt) {
  write_slots();
  const std::string retail = file_text("saves/vn1/vaskdd03.gam");
  Opened opened = open_capturing(GameId::vn1, 3, false);
  ASSERT_TRUE(opened.campaign.ok());

  testing::internal::CaptureStdout();
  campaign_save(*opened.campaign);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "campaign saved: saves/vn1/vaskdd03.obls\n");
  // Takes the campaign.bin member out of the archive into a file of its own, to compare it byte
  // for byte with the retail save.
  python({"member", (dir_ / "saves/vn1/vaskdd03.obls").string(), "campaign.bin", (dir_ / "campaign.bin").string()});
  EXPECT_EQ(file_text("campaign.bin"), retail);
  EXPECT_EQ(file_text("saves/vn1/vaskdd03.gam"), retail);

  // The slot now opens from its archive, with the same campaign.
  const Opened again = open_capturing(GameId::vn1, 3, false);
  // No import line this time: with both files present, the archive is chosen over the .gam beside
  // it.
  EXPECT_EQ(again.out, "campaign vn1: slot 4 \"Merlin\" at level 5\n");
  ASSERT_TRUE(again.campaign.ok());
  EXPECT_EQ(*again.campaign, *opened.campaign);
}

TEST_F(AppCampaign, ArchiveContentsAndSaving) {
  CampaignState vn1;
  vn1.game = GameId::vn1uf;
  vn1.slot = 2;
  vn1.record = new_campaign_record(GameId::vn1uf);
  // One below campaign_level, so a mix-up of the two header fields checked below would show.
  std::get<Vn1CampaignRecord>(vn1.record).campaign_level = 17;
  vn1.campaign_level = 18;
  vn1.quick_keys = Vn1QuickKeys{};  // all unbound: not written
  vn1.spell_ring = Vn1SpellRing{5};
  ruv::formats::SaveArchive archive = campaign_record_bytes(vn1);
  EXPECT_EQ(archive.header.game, GameId::vn1uf);
  EXPECT_EQ(archive.header.label, "Wanderer");
  EXPECT_EQ(archive.header.campaign_level, 17u);  // the record's progress counter ...
  EXPECT_EQ(archive.header.level, 18u);           // ... and the level the campaign plays next
  EXPECT_EQ(archive.header.save_version, 2u);
  EXPECT_EQ(archive.header.bake_epoch, 30u);
  EXPECT_FALSE(archive.header.vn1_quick_keys);
  EXPECT_EQ(archive.header.vn1_spell_ring, vn1.spell_ring);
  EXPECT_EQ(archive.campaign.size(), kVn1ImageBytes);
  EXPECT_FALSE(archive.snapshot);
  vn1.quick_keys->at(4) = 7;
  EXPECT_EQ(campaign_record_bytes(vn1).header.vn1_quick_keys, vn1.quick_keys);

  CampaignState vn2;
  vn2.game = GameId::vn2;
  vn2.slot = 7;
  vn2.record = new_campaign_record(GameId::vn2);
  vn2.map_stats = {9, 8};
  archive = campaign_record_bytes(vn2);
  EXPECT_EQ(archive.campaign.size(), kVn2ImageBytes);
  EXPECT_EQ(archive.header.vn2_map_stats, vn2.map_stats);
  EXPECT_FALSE(archive.header.vn1_spell_ring || archive.header.vn1_quick_keys);
  // Filling the statistics of one level switches the image from kVn2ImageBytes to
  // kVn2ExtendedBytes.
  std::get<Vn2CampaignRecord>(vn2.record).level_stats[3].fill(1);
  EXPECT_EQ(campaign_record_bytes(vn2).campaign.size(), kVn2ExtendedBytes);  // statistics kept in the archive

  // Saved and opened again, each campaign comes back (the first game at its record's level).
  for (CampaignState* campaign : {&vn1, &vn2}) {
    testing::internal::CaptureStdout();
    campaign_save(*campaign);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "campaign saved: " + save_slot_path(campaign->game, static_cast<uint32_t>(*campaign->slot)).string() + "\n");
    const Opened opened = open_capturing(campaign->game, campaign->slot, false);
    ASSERT_TRUE(opened.campaign.ok());
    EXPECT_EQ(opened.campaign->record, campaign->record);
    EXPECT_EQ(opened.campaign->map_stats, campaign->map_stats);
  }
  // The slot lists show the level the campaign plays next, counted from 1.
  EXPECT_EQ(slot_summary_text(GameId::vn1uf, 2, "--", "Slot"), (std::pair<std::string, bool>{"Wanderer  L19", true}));
  // Slot index 7 is file SAVE8, as this name counts from 1, while vaskdd03 belongs to index 3. The
  // statistics filled above are still set, yet this file keeps the base size.
  EXPECT_EQ(file_text("saves/vn2/SAVE8.GAM").size(), kVn2ImageBytes);  // the retail copy stays the original's size
}

TEST_F(AppCampaign, TheVirtualSlotIsNeverWrittenAndAFailedSaveSaysSo) {
  // slot stays unset, which makes it virtual: saving it prints nothing and does not even create
  // the saves folder.
  CampaignState virtual_slot;
  virtual_slot.game = GameId::vn2;
  virtual_slot.record = new_campaign_record(GameId::vn2);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  campaign_save(virtual_slot);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(fs::exists("saves"));

  // A plain file named saves keeps the folder saves/vn2 from being created, which forces the save
  // to fail.
  ASSERT_TRUE(ruv::platform::write_file("saves", "a file where the folder goes").ok());
  CampaignState numbered = virtual_slot;
  numbered.slot = 0;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  campaign_save(numbered);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.rfind("error: campaign save: saves/vn2: ", 0), 0u) << err;
}

// The number in the file name is lowered by 49. The first game's form stops at 0, so level-052
// gives arena 3 and level-003 gives arena 0. The second game's form adds a name looked up by the
// unlowered number: level-050 becomes 1 with entry 50, and level-005 becomes 0 with entry 5, whose
// text already begins with "6. ". A file name without a level number gives an empty label.
TEST(AppCampaignLabels, LevelPickerLabels) {
  const struct {
    const char* path;
    std::string label;
  } cases[] = {
      {"baked/vn1/level-052.obll", "arena 3"},
      {"baked/vn1uf/level-050.obll", "arena 1"},
      {"baked/vn1/level-003.obll", "arena 0"},
      {"level-052.obll", "arena 3"},  // no game folder: the first game's form
      {"baked/vn2/level-050.obll", "1. Copper Basin"},
      {"baked/vn2/level-059.obll", "10. Windward Cliff"},
      {"baked/vn2/level-060.obll", "11. 1"},
      {"baked/vn2/level-061.obll", "12. "},
      {"baked/vn2/level-4294967295.obll", "4294967246. "},
      {"baked/vn2/level-005.obll", "0. 6. Stonemoor"},
      {"baked/vn2/arena.obll", ""},
      {"baked/vn1/level-x.obll", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(level_picker_label(c.path), c.label) << c.path;
}

// Checks the shape of the name table rather than its wording. Entries below 30 carry their own
// number, counted from 1, while entries 50 to 59 do not and get one from the picker.
TEST(AppCampaignLabels, SecondGameLevelNames) {
  for (size_t n = 0; n < kVn2LevelNames.size(); ++n) {
    SCOPED_TRACE(n);
    const std::string name(kVn2LevelNames[n]);
    const std::string number = std::to_string(n + 1) + ". ";
    EXPECT_LE(name.size(), 14u);
    if (n < 30) {
      EXPECT_EQ(name.rfind(number, 0), 0u);
      // From index 9 the text ends in a space; from index 25 just the number is left, such as "26.
      // ".
      EXPECT_EQ(name.back() == ' ', n >= 9);
      EXPECT_EQ(name == number, n >= 25);
    } else if (n >= 35 && n < 50) {
      EXPECT_EQ(name, number);
    } else if (n == 60) {
      EXPECT_TRUE(name.size() == 1 && name[0] >= '0' && name[0] <= '9');
    } else {
      // These entries must not begin with a digit, or the picker's labels would show two numbers
      // in a row.
      EXPECT_TRUE(!name.empty() && !(name[0] >= '0' && name[0] <= '9'));
    }
  }
}

}  // namespace

}  // namespace campaign_test
