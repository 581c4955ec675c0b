/*
 * Writes level packages to temporary files, reads the archives back, and compares member names,
 * member text and parsed records with what went in. The usual path is write_package, then
 * read_members, then names_of to check the order or member to fetch one entry, with
 * expect_reads_back comparing whole records. Packages come from fixtures or are baked here from
 * synthetic records of both games. The last tests cover refused planes, failed writes and the
 * numbering of package names. The tests share no objects, but write_package uses one file name, so
 * its calls must run one after another.
 */
#include "import/level_package.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "import/bake.hpp"
#include "import/bake_vn1_level.hpp"
#include "import/level_vn2.hpp"
#include "import/vn2_terrain.hpp"
#include "support/level_package_fixture.hpp"
#include "support/vn1_level_record.hpp"
#include "support/vn2_level_record.hpp"
#include "support/zip_members.hpp"
#include "support/file_bytes.hpp"

namespace ruv::import::level_package_test {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Members = ruv::test::ZipMembers;

// The process id keeps test processes that run at the same time apart. Within one process the same
// name gives the same path, so the callers remove the file when they are done.
std::filesystem::path temp_path(const std::string& name) {
  return std::filesystem::temp_directory_path() /
         ("ruv_level_package_" + std::to_string(::getpid()) + "_" + name);
}

// Writes the package to a file and returns the file's bytes.
Bytes write_package(const LevelPackage& package) {
  const auto path = temp_path("write.obll");
  auto file = create_output_file(path);
  EXPECT_TRUE(file.ok());
  // EXPECT_TRUE records the failure and carries on, so this return is what keeps file.value() from
  // being used without a file. The caller then gets an empty vector.
  if (!file.ok()) return {};
  // The open file is moved into the writer, so the bytes are read back through the path
  // afterwards. The error text is evaluated just when the check fails, because gtest streams the
  // message on that branch alone.
  auto status = write_level_package(std::move(file.value()), package);
  EXPECT_TRUE(status.ok()) << status.error().message;
  Bytes bytes = ruv::test::read_file_bytes(path);
  std::filesystem::remove(path);
  return bytes;
}

Members read_members(const Bytes& archive) { return ruv::test::read_stored_zip_members(archive); }

// Keeps the order in which the members were read, so comparing the result with a list checks
// order, missing names and extra names at once.
std::vector<std::string> names_of(const Members& members) {
  std::vector<std::string> names;
  for (const auto& m : members) names.push_back(m.first);
  return names;
}

// Returns a pointer into members, or null when the name is absent. The callers here dereference it
// directly, so the name must be in the archive and the list must outlive the pointer.
const std::string* member(const Members& members, const std::string& name) {
  for (const auto& m : members) {
    if (m.first == name) return &m.second;
  }
  return nullptr;
}

// Members are strings while planes are byte vectors. Building from the iterator range keeps zero
// bytes, which a C string constructor would stop at.
std::string as_text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Every member reads back with the game's record readers into the records written.
void expect_reads_back(const LevelPackage& package, const Members& members) {
  // ASSERT needs a void function and leaves just this helper when it fails; the calling test goes
  // on to its next statement.
  auto meta = formats::parse_meta(*member(members, "meta.json"));
  ASSERT_TRUE(meta.ok()) << meta.error().message;
  EXPECT_EQ(meta.value(), package.meta);
  auto things = formats::parse_things(*member(members, "things.json"));
  ASSERT_TRUE(things.ok()) << things.error().message;
  EXPECT_EQ(things.value(), package.things);
  // The optional parts are looked up when the package holds them. A member that should not be
  // there goes unnoticed here, which is why the callers that care also compare names_of with a
  // full list.
  if (package.genparams) {
    auto g = formats::parse_gen_params(*member(members, "genparams.json"));
    ASSERT_TRUE(g.ok()) << g.error().message;
    EXPECT_EQ(g.value(), *package.genparams);
  }
  if (package.header) {
    auto h = formats::parse_level_header(*member(members, "level.json"));
    ASSERT_TRUE(h.ok()) << h.error().message;
    EXPECT_EQ(h.value(), *package.header);
  }
  if (package.wizards) {
    auto w = formats::parse_wizards(*member(members, "wizards.json"));
    ASSERT_TRUE(w.ok()) << w.error().message;
    EXPECT_EQ(w.value(), *package.wizards);
  }
  if (package.stages) {
    auto s = formats::parse_stages(*member(members, "stages.json"));
    ASSERT_TRUE(s.ok()) << s.error().message;
    EXPECT_EQ(s.value(), *package.stages);
  }
  // Height and type exist whenever terrain does, while the ceiling is optional in itself. Shading
  // and angle are not compared here; the first-game bake test does that separately.
  if (package.terrain) {
    EXPECT_EQ(*member(members, "terrain/height.bin"), as_text(package.terrain->height));
    EXPECT_EQ(*member(members, "terrain/type.bin"), as_text(package.terrain->type));
    if (package.terrain->ceiling) {
      EXPECT_EQ(*member(members, "terrain/ceiling.bin"), as_text(*package.terrain->ceiling));
    }
  }
}

TEST(ImportLevelPackage, WritesMembersInOrderAndTheyReadBack) {
  struct Case {
    const char* name;
    LevelPackage package;
    std::vector<std::string> members;
  };
  // The three lists fix one order: meta, things, genparams, level, wizards, stages, then the
  // planes height, type, shading, angle, ceiling. A part the package lacks is left out and the
  // rest close up, as in the first game, which has no level.json or stages.json.
  const Case cases[] = {
      {"first game", test::sample_vn1_package(),
       {"meta.json", "things.json", "genparams.json", "wizards.json", "terrain/height.bin", "terrain/type.bin",
        "terrain/shading.bin", "terrain/angle.bin"}},
      {"second game", test::sample_vn2_package(),
       {"meta.json", "things.json", "genparams.json", "level.json", "wizards.json", "stages.json",
        "terrain/height.bin", "terrain/type.bin", "terrain/shading.bin", "terrain/angle.bin", "terrain/ceiling.bin"}},
      {"bare", test::bare_level_package(), {"meta.json", "things.json"}},
  };
  for (const Case& c : cases) {
    // Adds the case name to failures reported inside write_package and expect_reads_back, whose
    // own messages do not say which package was in use.
    SCOPED_TRACE(c.name);
    const Bytes bytes = write_package(c.package);
    const Members members = read_members(bytes);
    EXPECT_EQ(names_of(members), c.members);
    expect_reads_back(c.package, members);
  }
}

TEST(ImportLevelPackage, TwoWritesAreByteIdentical) {
  const Bytes first = write_package(test::sample_vn2_package());
  const Bytes second = write_package(test::sample_vn2_package());
  // write_package returns an empty vector on failure, and two empty vectors would compare equal,
  // so the comparison needs this check first.
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first, second);
}

TEST(ImportLevelPackage, TerrainMembersFollowThePlanesPresent) {
  const std::vector<std::uint8_t> plane(kMapPlaneBytes, 3);
  struct Case {
    std::optional<LevelTerrain> terrain;
    std::vector<std::string> planes;
  };
  // The five values are height, type, shading, angle and ceiling. An empty {} for one of the last
  // three leaves the optional without a value, so no member is expected, as opposed to a member of
  // zero bytes.
  const Case cases[] = {
      {std::nullopt, {}},
      {LevelTerrain{plane, plane, {}, {}, {}}, {"terrain/height.bin", "terrain/type.bin"}},
      {LevelTerrain{plane, plane, {}, {}, plane}, {"terrain/height.bin", "terrain/type.bin", "terrain/ceiling.bin"}},
      {LevelTerrain{plane, plane, {}, plane, {}}, {"terrain/height.bin", "terrain/type.bin", "terrain/angle.bin"}},
  };
  for (const Case& c : cases) {
    LevelPackage p = test::bare_level_package();
    p.terrain = c.terrain;
    std::vector<std::string> expected = {"meta.json", "things.json"};
    // The bare package always gives meta.json and things.json, so the expected list is those two
    // followed by the planes of the case.
    expected.insert(expected.end(), c.planes.begin(), c.planes.end());
    EXPECT_EQ(names_of(read_members(write_package(p))), expected);
  }
}

TEST(ImportLevelPackage, JsonMembersArePrettyWithOneClosingLineFeed) {
  LevelPackage p = test::bare_level_package();
  formats::WizardConfig w;
  // The bits 0xFFFF are -1 as a signed 16-bit value, and the JSON below must show -1 and not
  // 65535.
  w.aggression = static_cast<std::int16_t>(0xFFFF);
  w.starting_spells = {};
  // This optional holds an empty list, which differs from holding nothing: the expected text has
  // "allowed_spells": [], while optional fields left unset, such as reflexes, have no key.
  w.allowed_spells = std::vector<std::uint8_t>{};
  // The values after the wizard list are player_count, left unset and so missing from the text,
  // and tail_38800, which is 2.
  p.wizards = formats::Wizards{{w}, std::nullopt, 2};
  const Members members = read_members(write_package(p));
  // Comparing the whole text fixes key order, the two-space indent and the single line feed at the
  // end. The package has no source or overlay, so neither key appears.
  EXPECT_EQ(*member(members, "meta.json"),
            "{\n"
            "  \"format_version\": 2,\n"
            "  \"bake_epoch\": 30,\n"
            "  \"game\": \"vn1uf\",\n"
            "  \"level\": 0,\n"
            "  \"importer\": {\n"
            "    \"name\": \"ruv-import\",\n"
            "    \"version\": \"0.1.0\"\n"
            "  }\n"
            "}\n");
  EXPECT_EQ(*member(members, "things.json"), "{\n  \"things\": []\n}\n");
  EXPECT_EQ(*member(members, "wizards.json"),
            "{\n"
            "  \"wizards\": [\n"
            "    {\n"
            "      \"aggression\": -1,\n"
            "      \"starting_spells\": [],\n"
            "      \"allowed_spells\": []\n"
            "    }\n"
            "  ],\n"
            "  \"tail_38800\": 2\n"
            "}\n");
}

// Every "players" byte of a level record, held as signed in the header as the second-game
// bake holds it, is written so that the game's reader takes it back.
TEST(ImportLevelPackage, PlayersBytesReadBackAsTheRecordHeldThem) {
  // Steps of 8 give 32 packages that together cover every byte value once: the first holds 0 to 7,
  // the last 248 to 255.
  for (unsigned start = 0; start < 256; start += 8) {
    std::array<std::uint8_t, 8> bytes{};
    for (unsigned i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(start + i);
    LevelPackage p = test::bare_level_package();
    p.header = formats::LevelHeader{};
    // Values from 128 up turn negative here, for example 200 becomes -56. The cast back to
    // unsigned in the final check restores 200, so the comparison is made on the original byte.
    for (unsigned i = 0; i < 8; ++i) p.header->players[i] = static_cast<std::int8_t>(bytes[i]);
    const Members members = read_members(write_package(p));
    auto header = formats::parse_level_header(*member(members, "level.json"));
    ASSERT_TRUE(header.ok()) << start << ": " << header.error().message;
    for (unsigned i = 0; i < 8; ++i) EXPECT_EQ(static_cast<std::uint8_t>(header.value().players[i]), bytes[i]);
  }
}

// A second-game record whose players bytes and wizard words use their top bit bakes into a
// package that the game's readers load back unchanged.
TEST(ImportLevelPackage, SecondGameRecordBakesToAPackageThatLoads) {
  test::Vn2RecordBuilder builder;
  const std::vector<std::uint8_t> sample = test::vn2_sample_record(1);
  // Copies the sample into the builder byte by byte, so the setters below change a few fields of
  // an otherwise complete record.
  for (std::size_t i = 0; i < sample.size(); ++i) builder.u8(i, sample[i]);
  // As signed bytes these are -128, -1 and -56, which is how the header will hold them.
  builder.player(0, 0x80).player(5, 0xFF).player(7, 0xC8);
  test::Vn2RecordBuilder::Wizard w;
  w.aggression = 0xFFFF;
  // 0x8000 is -32768, the lowest signed 16-bit value, and the aggression above becomes -1.
  w.life = 0x8000;
  builder.wizard(3, w);
  auto record = parse_vn2_level(builder.bytes());
  ASSERT_TRUE(record.ok()) << record.error().message;

  LevelPackage p = test::bare_level_package();
  // The bare package is marked as vn1uf, so the game has to be set for a second-game record.
  p.meta.game = sim::GameId::vn2;
  // The header conversion returns a result because it refuses an unknown map type. The conversions
  // below return their records directly.
  auto header = vn2_level_header(record.value());
  ASSERT_TRUE(header.ok()) << header.error().message;
  p.header = header.value();
  p.things = vn2_things(record.value());
  p.wizards = vn2_wizards(record.value());
  p.stages = vn2_stages(record.value());
  p.genparams = vn2_gen_params(record.value());
  Vn2TerrainPlanes planes = decode_vn2_terrain(record.value());
  // The sample was built with map type 1, night, which has no ceiling, so that plane is left
  // without a value.
  p.terrain = LevelTerrain{planes.height, planes.type, planes.shading, planes.angle, std::nullopt};

  const Members members = read_members(write_package(p));
  expect_reads_back(p, members);
  auto read = formats::parse_level_header(*member(members, "level.json"));
  ASSERT_TRUE(read.ok());
  // expect_reads_back compares with the header the conversion produced. These checks go back to
  // the bytes given to the builder, so a wrong conversion shows up as well.
  EXPECT_EQ(static_cast<std::uint8_t>(read.value().players[0]), 0x80);
  EXPECT_EQ(static_cast<std::uint8_t>(read.value().players[5]), 0xFF);
  EXPECT_EQ(static_cast<std::uint8_t>(read.value().players[7]), 0xC8);
}

// A synthetic first-game record (every kind of entity slot, wizards with words of 0xFFFF)
// becomes a complete package with its four planes, which the game's readers load back.
TEST(ImportLevelPackage, FirstGameRecordBakesToACompletePackage) {
  const std::vector<std::uint8_t> bytes = test::vn1_sample_record();
  LevelOrigin origin;
  origin.member = 7;
  // The source holds the archive path, the member number and the digest of the record bytes. The
  // digest is looked for below as entry_sha256 in meta.json.
  origin.source = formats::Source{"LEVELS/LEVELS.DAT", 7, sha256_hex(bytes)};
  auto package = vn1_level_package(bytes, sim::GameId::vn1, origin);
  ASSERT_TRUE(package.ok()) << package.error().message;
  const Members members = read_members(write_package(package.value()));
  EXPECT_EQ(names_of(members),
            (std::vector<std::string>{"meta.json", "things.json", "genparams.json", "wizards.json", "terrain/height.bin",
                                      "terrain/type.bin", "terrain/shading.bin", "terrain/angle.bin"}));
  expect_reads_back(package.value(), members);
  // These two planes are not covered by expect_reads_back. The name list above has already shown
  // that both members exist.
  EXPECT_EQ(*member(members, "terrain/shading.bin"), as_text(*package->terrain->shading));
  EXPECT_EQ(*member(members, "terrain/angle.bin"), as_text(*package->terrain->angle));

  const std::string& meta = *member(members, "meta.json");
  EXPECT_NE(meta.find("\"entry_sha256\": \"" + sha256_hex(bytes) + "\""), std::string::npos) << meta;
  const std::string& things = *member(members, "things.json");
  // The comma ends the number; without it, a search for slot 8 would also match slot 80.
  EXPECT_EQ(things.find("\"slot\": 8,"), std::string::npos);  // class 1: dropped
  EXPECT_NE(things.find("\"slot\": 7,"), std::string::npos);
  EXPECT_NE(things.find("\"kind\": \"marker\""), std::string::npos);
  EXPECT_EQ(things.find("par3"), std::string::npos);
  const std::string& wizards = *member(members, "wizards.json");
  EXPECT_NE(wizards.find("\"aggression\": -1,"), std::string::npos);
  EXPECT_EQ(wizards.find("starting_spell_levels"), std::string::npos);
  // 4660 is 0x1234. Including the closing brace in the search shows that these two keys are the
  // last in the object and in this order.
  EXPECT_NE(wizards.find("\"player_count\": 2,\n  \"tail_38800\": 4660\n}\n"), std::string::npos) << wizards;
}

TEST(ImportLevelPackage, RefusesAPlaneOfTheWrongSizeBeforeWriting) {
  LevelPackage p = test::sample_vn1_package();
  // Takes one byte off a full plane, 65536 - 1 = 65535, the size named in the expected message.
  p.terrain->angle->pop_back();
  const auto path = temp_path("short-plane.obll");
  auto file = create_output_file(path);
  ASSERT_TRUE(file.ok());
  auto status = write_level_package(std::move(file.value()), p);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message, "terrain/angle.bin: a terrain plane must be 65536 bytes, got 65535");
  // create_output_file has already opened the path, so a refusal before writing leaves a file with
  // no bytes, not a partial archive.
  EXPECT_TRUE(ruv::test::read_file_bytes(path).empty());
  std::filesystem::remove(path);
}

TEST(ImportLevelPackage, ReportsAFileThatCannotBeWritten) {
  // Linux offers this device, which opens normally but fails writes with "No space left on
  // device". Where it is absent, the whole test is skipped, including the missing-directory check.
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  auto file = create_output_file("/dev/full");
  ASSERT_TRUE(file.ok());
  auto status = write_level_package(std::move(file.value()), test::sample_vn1_package());
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message, "write: No space left on device");

  // Here the failure comes from opening the file, so the message lacks the "write: " prefix seen
  // above.
  auto missing = create_output_file(temp_path("no/such/dir/level-001.obll"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message, "No such file or directory");
}

// Numbers below 100 are padded with zeros to three digits, and longer ones keep all their digits,
// as 1234 does.
TEST(ImportLevelPackage, NamesCarryAtLeastThreeDigits) {
  EXPECT_EQ(level_package_name(0), "level-000.obll");
  EXPECT_EQ(level_package_name(7), "level-007.obll");
  EXPECT_EQ(level_package_name(1234), "level-1234.obll");
}

}  // namespace
}  // namespace ruv::import::level_package_test
