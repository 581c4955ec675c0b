// A synthetic second-game record baked into a level package, written and read back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "formats/level_records.hpp"
#include "import/level_package.hpp"
#include "import/level_vn2.hpp"
#include "import/vn2_terrain.hpp"
#include "support/vn2_level_record.hpp"
#include "support/zip_members.hpp"

namespace level_vn2_bake_test {

namespace {

using namespace ruv::import;
namespace fm = ruv::formats;
using Members = ruv::test::ZipMembers;

// The member number goes into both the origin and its source. The 64 characters match the length
// of a SHA-256 digest in hex. The overlay stays unset, and a test that wants one sets it
// afterwards.
Vn2LevelOrigin origin_of(uint32_t member) {
  Vn2LevelOrigin o;
  o.member = member;
  o.source = fm::Source{"LEVELS/LEVELS.DAT", member, std::string(64, 'a')};
  return o;
}

// Writes the package through the level-package writer and reads the archive's members back.
Members write_and_read(const LevelPackage& package) {
  const auto path = std::filesystem::temp_directory_path() / ("ruv_vn2_bake_" + std::to_string(::getpid()) + ".obll");
  auto file = create_output_file(path);
  EXPECT_TRUE(file.ok());
  // The check above does not stop the function, so this return avoids taking a file out of a
  // failed result. Callers then see an archive without members.
  if (!file.ok()) return {};
  const auto written = write_level_package(std::move(file.value()), package);
  EXPECT_TRUE(written.ok()) << written.error().message;
  std::ifstream in(path, std::ios::binary);
  // The extra parentheses around the first iterator stop the line from being parsed as a function
  // declaration. istreambuf_iterator reads raw characters, so bytes that look like whitespace are
  // kept.
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove(path);

  return ruv::test::read_stored_zip_members(bytes);
}

std::vector<std::string> names(const Members& members) {
  std::vector<std::string> out;
  for (const auto& m : members) out.push_back(m.first);
  return out;
}

// Returns a reference into members, so the list must stay alive while it is used.
const std::string& member(const Members& members, const std::string& name) {
  for (const auto& m : members)
    if (m.first == name) return m.second;
  // The static string gives the missing case something valid to refer to after the return. The
  // failure is recorded and the caller goes on with empty text.
  static const std::string none;
  ADD_FAILURE() << "no member " << name;
  return none;
}

std::string as_text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(ImportLevelVn2Bake, CaveRecordBecomesACompletePackage) {
  const std::vector<uint8_t> bytes = ruv::test::vn2_sample_record(2);
  Vn2LevelOrigin origin = origin_of(12);
  origin.overlay = "vn2/levels/lev00012.dat";
  auto package = vn2_level_package(bytes, origin);
  ASSERT_TRUE(package.ok()) << package.error().message;

  const LevelPackage& p = package.value();
  EXPECT_EQ(p.meta.format_version, 2u);
  EXPECT_EQ(p.meta.bake_epoch, 30u);
  EXPECT_EQ(p.meta.game, ruv::sim::GameId::vn2);
  // The level number is the member number from the origin, not the level_id stored in the record,
  // which is 17 in this sample.
  EXPECT_EQ(p.meta.level, 12u);
  EXPECT_EQ(p.meta.source, origin.source);
  EXPECT_EQ(p.meta.overlay, origin.overlay);
  EXPECT_EQ(p.meta.importer, (fm::Importer{"ruv-import", "0.1.0"}));

  const Members members = write_and_read(p);
  // Map type 2 is a cave, so all eleven members are expected, with the ceiling last.
  EXPECT_EQ(names(members),
            (std::vector<std::string>{"meta.json", "things.json", "genparams.json", "level.json", "wizards.json",
                                      "stages.json", "terrain/height.bin", "terrain/type.bin", "terrain/shading.bin",
                                      "terrain/angle.bin", "terrain/ceiling.bin"}));

  // Every record reads back as the bake built it from the record.
  auto record = parse_vn2_level(bytes);
  // The record is parsed again from the same bytes, so the values read from the archive are
  // compared with fresh conversions and not with the package that was written.
  ASSERT_TRUE(record.ok());
  auto meta = fm::parse_meta(member(members, "meta.json"));
  ASSERT_TRUE(meta.ok()) << meta.error().message;
  EXPECT_EQ(meta.value(), p.meta);
  auto header = fm::parse_level_header(member(members, "level.json"));
  ASSERT_TRUE(header.ok()) << header.error().message;
  // Checked apart from the whole header, because the comparison below would also pass if the
  // conversion itself gave the wrong map type.
  EXPECT_EQ(header->map_type, fm::MapType::cave);
  EXPECT_EQ(header.value(), vn2_level_header(record.value()).value());
  auto things = fm::parse_things(member(members, "things.json"));
  ASSERT_TRUE(things.ok()) << things.error().message;
  EXPECT_EQ(things.value(), vn2_things(record.value()));
  EXPECT_EQ(things->things.size(), 3u);  // slots 0, 3 and 7 of the fixture
  auto wizards = fm::parse_wizards(member(members, "wizards.json"));
  ASSERT_TRUE(wizards.ok()) << wizards.error().message;
  EXPECT_EQ(wizards.value(), vn2_wizards(record.value()));
  auto stages = fm::parse_stages(member(members, "stages.json"));
  ASSERT_TRUE(stages.ok()) << stages.error().message;
  EXPECT_EQ(stages.value(), vn2_stages(record.value()));
  auto gen = fm::parse_gen_params(member(members, "genparams.json"));
  ASSERT_TRUE(gen.ok()) << gen.error().message;
  EXPECT_EQ(gen.value(), vn2_gen_params(record.value()));

  // The planes are the generator's, byte for byte.
  const Vn2TerrainPlanes planes = decode_vn2_terrain(record.value());
  // The decoder's result holds the ceiling as a plain vector, whereas in the package it is
  // optional. For this cave map all five planes must arrive in the archive.
  EXPECT_EQ(member(members, "terrain/height.bin"), as_text(planes.height));
  EXPECT_EQ(member(members, "terrain/type.bin"), as_text(planes.type));
  EXPECT_EQ(member(members, "terrain/shading.bin"), as_text(planes.shading));
  EXPECT_EQ(member(members, "terrain/angle.bin"), as_text(planes.angle));
  EXPECT_EQ(member(members, "terrain/ceiling.bin"), as_text(planes.ceiling));
}

TEST(ImportLevelVn2Bake, DayAndNightHaveNoCeiling) {
  for (uint8_t map_type : {uint8_t{0}, uint8_t{1}}) {
    auto package = vn2_level_package(ruv::test::vn2_sample_record(map_type), origin_of(3));
    ASSERT_TRUE(package.ok()) << package.error().message;
    // origin_of sets no overlay, so the package must not claim one.
    EXPECT_FALSE(package->meta.overlay.has_value());
    ASSERT_TRUE(package->terrain.has_value());
    EXPECT_FALSE(package->terrain->ceiling.has_value());
    const Members members = write_and_read(package.value());
    // These are the eleven members of the cave package without the ceiling. Stopping here on a
    // wrong count also keeps back() from being called on an empty list.
    ASSERT_EQ(members.size(), 10u);
    EXPECT_EQ(members.back().first, "terrain/angle.bin");
  }
}

TEST(ImportLevelVn2Bake, RefusedRecordsNameTheLevel) {
  std::vector<uint8_t> shortened = ruv::test::vn2_sample_record(0);
  // Cuts 116 bytes off the end of a valid record, so the length is what is wrong with it.
  shortened.resize(26000);
  ruv::test::Vn2RecordBuilder old_version;
  old_version.version(1);
  ruv::test::Vn2RecordBuilder unknown_map;
  unknown_map.map_type(7);
  // The prefix is made of the source path and the member number from the origin, followed by the
  // inner error. The size and version errors come from parse_vn2_level. The map type error comes
  // later, from the header conversion, since the parser accepts type 7 and holds it as unknown.
  const std::pair<std::vector<uint8_t>, std::string> cases[] = {
      {shortened, "LEVELS/LEVELS.DAT level 41: VN2 level must be 26116 bytes, got 26000"},
      {{}, "LEVELS/LEVELS.DAT level 41: VN2 level must be 26116 bytes, got 0"},
      {old_version.bytes(), "LEVELS/LEVELS.DAT level 41: VN2 level version must be 2, got 1"},
      {unknown_map.bytes(), "LEVELS/LEVELS.DAT level 41: unknown map type"},
  };
  // Every case uses member 41, which is where the number in the messages comes from; the refused
  // records themselves cannot supply it.
  for (const auto& [bytes, message] : cases) {
    auto package = vn2_level_package(bytes, origin_of(41));
    ASSERT_FALSE(package.ok());
    EXPECT_EQ(package.error().message, message);
  }
}

}  // namespace

}  // namespace level_vn2_bake_test
