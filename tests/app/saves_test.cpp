/*
 * Checks how campaign saves are kept in numbered slots, each an archive (.obls) with a
 * retail-format copy (.gam) beside it, and how the slots are summarised. The helpers encode a
 * retail image from a record and wrap it in an archive; the tests save that through
 * write_save_slot, or place files by hand, then read the files back or ask describe_save_slot and
 * list_save_slots. The slot paths are relative, so the tests that touch files need the fixture's
 * temporary working directory. The last test runs the disabled one in a child process, and both
 * must build the same new save.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/level/saves.hpp"
#include "app/level/saves_retail.hpp"
#include "platform/files.hpp"
#include "support/child.hpp"
#include "support/python_ref.hpp"
#include "support/work_dir.hpp"

namespace saves_test {

namespace {

using namespace ruv::app;
using ruv::formats::InLevel;
using ruv::formats::SaveArchive;
using ruv::sim::GameId;
namespace fs = std::filesystem;

// Runs the test in a fresh temporary working directory, removed afterwards.
class AppSaves : public ::testing::Test {
 protected:
  // Declared before dir_, which is bound to this object's path; members are initialised in order
  // of declaration.
  ruv::test::TempWorkDir work_{"ruv-saves"};
  const fs::path& dir_ = work_.path();
};

// The view borrows the vector's storage. Passing a temporary vector is fine within one call
// expression, but the result must not be kept beyond it.
std::string_view text_of(const std::vector<uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::vector<uint8_t> vn1_image(const std::string& name, uint16_t level) {
  Vn1CampaignRecord record;
  record.name = name;
  record.campaign_level = level;
  record.progress_a = 1;
  record.carried_24[3] = 0x77;
  return encode_vn1_retail_save(record);
}

// Every stats row starts at -1 and with_stats fills only the first. That choice changes what
// reaches the retail file: an image with stats is 2763 bytes and only its first 1319 are exported,
// while one without is expected there whole.
std::vector<uint8_t> vn2_image(const std::string& name, int32_t level, bool with_stats) {
  Vn2CampaignRecord record;
  record.name = name;
  record.wizard_name = "Vaskel";
  record.campaign_level = level;
  record.portals = new_vn2_portals();
  for (Vn2StatsRow& row : record.level_stats) row.fill(-1);
  if (with_stats) record.level_stats[0] = Vn2StatsRow{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  return encode_vn2_retail_save(record);
}

// The 4 and 9 come back in a slot summary as campaign level 4 and level 9. They differ from the
// levels the tests put in the images, so a summary shows which source it was read from.
SaveArchive archive_of(GameId game, const std::string& label, std::vector<uint8_t> campaign) {
  SaveArchive archive;
  archive.header = ruv::formats::new_save_header(game, label, 4, 9);
  archive.header.saved_unix = 1700000000;  // the same in a child process
  archive.campaign = std::move(campaign);
  return archive;
}

// A failed read gives an empty vector, the same as an empty file, so a missing file shows up as a
// mismatch with the expected image.
std::vector<uint8_t> file_bytes(const fs::path& path) {
  const auto read = ruv::platform::read_file(path);
  if (!read.ok) return {};
  return {read.bytes.begin(), read.bytes.end()};
}

TEST(AppSavesPaths, SlotFilesPerGame) {
  EXPECT_EQ(save_slot_count(GameId::vn1), 6u);
  EXPECT_EQ(save_slot_count(GameId::vn1uf), 6u);
  EXPECT_EQ(save_slot_count(GameId::vn2), 8u);
  EXPECT_EQ(retail_save_path("saves", GameId::vn1, 0), fs::path("saves/vn1/vaskdd00.gam"));
  EXPECT_EQ(retail_save_path("/x", GameId::vn1uf, 5), fs::path("/x/vn1uf/vaskdd05.gam"));
  // The number in the name is two hexadecimal digits, so 26 becomes 1a. The path is built even
  // though this game has six slots: the index is not limited here.
  EXPECT_EQ(retail_save_path("saves", GameId::vn1, 26), fs::path("saves/vn1/vaskdd1a.gam"));
  // The second game's files count from one, so slot 7 is SAVE8.
  EXPECT_EQ(retail_save_path("saves", GameId::vn2, 7), fs::path("saves/vn2/SAVE8.GAM"));
  EXPECT_EQ(save_slot_path(GameId::vn2, 0), fs::path("saves/vn2/SAVE1.obls"));
  EXPECT_EQ(save_slot_path(GameId::vn1uf, 3), fs::path("saves/vn1uf/vaskdd03.obls"));
}

TEST_F(AppSaves, SavingWritesTheArchiveAndTheRetailCopy) {
  const SaveArchive vn2 = archive_of(GameId::vn2, "Second", vn2_image("Second", 6, true));
  // Stops the test on a short image, since the comparison below takes an iterator 1319 bytes in.
  ASSERT_EQ(vn2.campaign.size(), 2763u);
  ASSERT_TRUE(write_save_slot(GameId::vn2, 0, vn2).ok());
  auto loaded = ruv::formats::load_save_archive_from(ruv::platform::read_file("saves/vn2/SAVE1.obls").bytes);
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(*loaded, vn2);
  const std::vector<uint8_t> retail = file_bytes("saves/vn2/SAVE1.GAM");
  EXPECT_EQ(retail, std::vector<uint8_t>(vn2.campaign.begin(), vn2.campaign.begin() + 1319));

  const SaveArchive vn1 = archive_of(GameId::vn1, "First", vn1_image("First", 3));
  ASSERT_TRUE(write_save_slot(GameId::vn1, 5, vn1).ok());
  EXPECT_EQ(file_bytes("saves/vn1/vaskdd05.gam"), vn1.campaign);
  EXPECT_TRUE(fs::is_regular_file("saves/vn1/vaskdd05.obls"));
  // Saving again replaces both files, and nothing else is left in the folder.
  const SaveArchive again = archive_of(GameId::vn1, "Again", vn1_image("Again", 4));
  ASSERT_TRUE(write_save_slot(GameId::vn1, 5, again).ok());
  EXPECT_EQ(file_bytes("saves/vn1/vaskdd05.gam"), again.campaign);
  EXPECT_EQ(describe_save_slot(GameId::vn1, 5).label, "Again");
  // The two entries are the archive and the retail copy; a leftover temporary file would make
  // three.
  EXPECT_EQ(std::distance(fs::directory_iterator("saves/vn1"), fs::directory_iterator()), 2);
}

TEST_F(AppSaves, EveryKindOfSlotIsListed) {
  EXPECT_EQ(list_save_slots(GameId::vn2), std::vector<SlotSummary>(8));  // no "saves" folder at all

  SaveArchive mid = archive_of(GameId::vn2, "Mid", vn2_image("Image name", 6, false));
  // Resuming inside a level is what makes the summary mid-level, and the 42 here is the mana it
  // shows.
  mid.header.resume = InLevel{"vn2-world", "", 30, 480, 42, std::nullopt, std::nullopt};
  mid.snapshot = std::vector<uint8_t>{1, 2, 3};
  ASSERT_TRUE(write_save_slot(GameId::vn2, 1, mid).ok());
  // A failed ASSERT leaves only this lambda, so the test is marked as failed but carries on with
  // the next file.
  const auto write = [](const fs::path& path, std::string_view bytes) {
    ASSERT_TRUE(ruv::platform::write_file(path, bytes).ok());
  };
  write("saves/vn2/SAVE3.GAM", text_of(vn2_image("Retail", 8, false)));
  write("saves/vn2/SAVE4.GAM", std::string(100, 'x'));
  // With save version 3 the levels are taken from the campaign image, 12 here, and not from the
  // header's 9 and 4. The image's name is used as well unless it is blank, as in this one, where
  // the header's label stands in.
  SaveArchive version3 = archive_of(GameId::vn2, "Probe label", vn2_image(" \t\xE3\x80\x80 ", 12, false));
  version3.header.save_version = 3;
  write("saves/vn2/SAVE5.obls", text_of(*ruv::formats::write_save(version3)));
  version3.campaign = vn2_image("Named", 13, true);
  write("saves/vn2/SAVE6.obls", text_of(*ruv::formats::write_save(version3)));
  write("saves/vn2/SAVE7.obls", "PK but not a ZIP archive");
  // A good retail file beside a broken archive does not rescue the slot: it is still listed as
  // unreadable, without the name "Beside".
  write("saves/vn2/SAVE7.GAM", text_of(vn2_image("Beside", 1, false)));

  auto summary = [](std::string label, uint32_t level, uint32_t campaign_level, bool mid_level, uint8_t mana,
                    bool occupied, bool archive, bool unreadable, bool recovered) {
    return SlotSummary{std::move(label), level, campaign_level, mid_level, mana, occupied, archive, unreadable,
                       recovered};
  };
  const std::vector<SlotSummary> expected = {
      summary("", 0, 0, false, 0, false, false, false, false),                // empty
      summary("Mid", 9, 4, true, 42, true, true, false, false),               // archive: the header's two fields
      summary("Retail", 8, 8, false, 0, true, false, false, false),           // retail file only
      summary("", 0, 0, false, 0, true, false, true, false),                  // 100-byte retail file
      summary("Probe label", 12, 12, false, 0, true, true, false, true),      // version 3, blank image name
      summary("Named", 13, 13, false, 0, true, true, false, true),            // version 3, named image
      summary("", 0, 0, false, 0, true, true, true, false),                   // not a ZIP archive
      summary("", 0, 0, false, 0, false, false, false, false),                // empty
  };
  const std::vector<SlotSummary> listed = list_save_slots(GameId::vn2);
  ASSERT_EQ(listed.size(), expected.size());
  for (size_t slot = 0; slot < expected.size(); ++slot) EXPECT_EQ(listed[slot], expected[slot]) << "slot " << slot;
  // The first game's slots are apart.
  EXPECT_EQ(list_save_slots(GameId::vn1), std::vector<SlotSummary>(6));
}

TEST_F(AppSaves, OnlyTheFirstBytesOfABigRetailFileAreRead) {
  std::vector<uint8_t> big = vn1_image("Big", 2);
  // Pads the image to 3 MiB with filler after the real record; the summary must come out as if the
  // filler were not there.
  big.resize(3u << 20, 0xEE);
  ASSERT_TRUE(ruv::platform::create_directories("saves/vn1uf").ok());
  ASSERT_TRUE(ruv::platform::write_file("saves/vn1uf/vaskdd00.gam", text_of(big)).ok());
  const SlotSummary slot = describe_save_slot(GameId::vn1uf, 0);
  EXPECT_EQ(slot.label, "Big");
  EXPECT_EQ(slot.campaign_level, 2u);
  EXPECT_TRUE(slot.occupied);
}

TEST_F(AppSaves, FailedRetailExportStillSaves) {
  ASSERT_TRUE(ruv::platform::create_directories("saves/vn1/vaskdd01.gam").ok());  // a folder in the way
  const SaveArchive archive = archive_of(GameId::vn1, "Blocked", vn1_image("Blocked", 1));
  testing::internal::CaptureStderr();
  const ruv::Status saved = write_save_slot(GameId::vn1, 1, archive);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(saved.ok());
  // rfind with position 0 matches only at the start, so this tests for a prefix and leaves the
  // system's own wording after it open.
  EXPECT_EQ(err.rfind("save: retail export to saves/vn1/vaskdd01.gam failed: ", 0), 0u) << err;
  EXPECT_EQ(err.back(), '\n');
  // The retail path is a folder, so this label can only have come from the archive.
  EXPECT_EQ(describe_save_slot(GameId::vn1, 1).label, "Blocked");

  // A folder in the archive's place fails the save with the path and the system's text.
  ASSERT_TRUE(ruv::platform::create_directories("saves/vn1/vaskdd02.obls").ok());
  const ruv::Status refused = write_save_slot(GameId::vn1, 2, archive);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message.rfind("saves/vn1/vaskdd02.obls: ", 0), 0u) << refused.error().message;
  // When the archive cannot be written, no retail copy may appear either, or the two files of the
  // slot would disagree.
  EXPECT_FALSE(fs::exists("saves/vn1/vaskdd02.gam"));
}

// The child: saves the new campaign into the working directory it is given.
TEST(AppSavesChild, DISABLED_SaveNew) {
  // Must come before the save, because the slot path is relative to the working directory.
  fs::current_path(std::getenv("SAVES_TEST_DIR"));
  // Keep these arguments equal to those of new_save in the parent test, which compares the archive
  // written here with its own.
  const ruv::Status saved = write_save_slot(GameId::vn2, 2, archive_of(GameId::vn2, "New", vn2_image("New", 2, true)));
  ruv::test::child_report(saved.ok() ? "ok" : saved.error().message);
}

// A save interrupted at each file operation leaves the old or the new save, each whole.
TEST_F(AppSaves, InterruptedSaveLeavesTheOldOrTheNew) {
  const SaveArchive old_save = archive_of(GameId::vn2, "Old", vn2_image("Old", 1, false));
  const SaveArchive new_save = archive_of(GameId::vn2, "New", vn2_image("New", 2, true));
  const std::vector<uint8_t> new_retail(new_save.campaign.begin(), new_save.campaign.begin() + 1319);
  bool completed = false;
  int interrupted = 0;
  // Each round moves the fault one file operation further on. Once op is past the last operation
  // of a save, the child finishes untouched and the loop ends; ten rounds are the limit for that.
  for (int op = 1; op <= 10 && !completed; ++op) {
    SCOPED_TRACE("operation " + std::to_string(op));
    // Puts the old save back before each round, so that a new save left by the previous round
    // cannot pass for this one's result.
    ASSERT_TRUE(write_save_slot(GameId::vn2, 2, old_save).ok());
    const auto child = ruv::test::run_child_test(
        "AppSavesChild.DISABLED_SaveNew", {{"RUV_FAULT_FILE_OP", std::to_string(op)}, {"SAVES_TEST_DIR", dir_}});
    // The child exits with 0 even when its save fails, as it reports the failure in its output;
    // another code means that it broke down.
    ASSERT_EQ(child.exit_code, 0);
    auto loaded = ruv::formats::load_save_archive_from(ruv::platform::read_file("saves/vn2/SAVE3.obls").bytes);
    ASSERT_TRUE(loaded.ok()) << to_string(loaded.error());
    EXPECT_TRUE(*loaded == old_save || *loaded == new_save);
    const std::vector<uint8_t> retail = file_bytes("saves/vn2/SAVE3.GAM");
    EXPECT_TRUE(retail == old_save.campaign || retail == new_retail);
    EXPECT_EQ(std::distance(fs::directory_iterator("saves/vn2"), fs::directory_iterator()), 2);
    // A third outcome matches neither branch: "ok" with the old retail copy, when the fault hit
    // only the export. The save counts as made, but the round is neither complete nor interrupted,
    // and the loop goes on.
    if (child.out == "ok\n" && retail == new_retail) {
      EXPECT_EQ(*loaded, new_save);
      completed = true;
    } else if (child.out != "ok\n") {
      EXPECT_NE(child.out.find("injected fault"), std::string::npos) << child.out;
      // A save that reports failure must have left the old archive in place.
      EXPECT_EQ(*loaded, old_save);
      ++interrupted;
    }
  }
  EXPECT_TRUE(completed);
  // Guards against a fault that never fires, with which the first round would complete and the
  // checks above would prove nothing.
  EXPECT_GE(interrupted, 2);
}

}  // namespace

}  // namespace saves_test
