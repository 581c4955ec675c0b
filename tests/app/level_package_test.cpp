/*
 * Checks the game's level package reader against ZIP packages made outside it, both good and
 * broken. A Python script writes the packages once into a shared temporary directory; the fixture
 * tests then read them by name, and shared helpers compare the result with the values and plane
 * bytes the script is expected to have stored. Further tests pin down which packages are refused,
 * with what kind and text, and what the meta-only reader accepts. The last test needs no Python:
 * it writes packages with the importer and compares what the reader returns field by field.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/level/level_package.hpp"
#include "import/level_package.hpp"
#include "platform/files.hpp"
#include "support/level_package_fixture.hpp"
#include "support/python_ref.hpp"

namespace level_package_test {

namespace {

using namespace ruv::app;
using ruv::formats::LevelPackageError;
namespace fs = std::filesystem;

// The packages made by level_package_fixtures.py with Python's zipfile and the zip program.
class AppLevelPackage : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, so the tests share one set of packages and must
  // leave those files as they are.
  static void SetUpTestSuite() {
    dir_ = ruv::test::temp_path("ruv-level-packages");
    // The script gets the target directory as its argument. A nonzero exit fails the setup and
    // prints the script's output.
    const auto run = ruv::test::run_python(RUV_PYTHON3, RUV_TEST_SOURCE_DIR "/level_package_fixtures.py", {dir_}, "");
    ASSERT_EQ(run.exit_code, 0) << run.out;
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }

  static fs::path path(const std::string& name) { return fs::path(dir_) / (name + ".obll"); }

  // Reads through the file entry point and checks that the bytes entry point agrees.
  static PackageResult<LevelPackage> read(const std::string& name) {
    auto file = ruv::platform::open_input_file(path(name));
    // EXPECT rather than ASSERT, because a fatal assertion expands to a plain return and cannot be
    // used in a function that returns a value.
    EXPECT_TRUE(file.ok()) << name;
    auto from_file = read_level_package(std::move(*file));
    const auto bytes = ruv::platform::read_file(path(name));
    auto from_bytes = read_level_package_from(bytes.bytes);
    EXPECT_EQ(from_file.ok(), from_bytes.ok()) << name;
    // error() is looked at only when both results failed; a split outcome has already been
    // reported by the check above. Comparing the texts makes both entry points refuse for the same
    // reason.
    if (!from_file.ok() && !from_bytes.ok()) {
      EXPECT_EQ(to_string(from_file.error()), to_string(from_bytes.error())) << name;
    }
    return from_file;
  }

  // Static because googletest builds a new fixture object for each test and the suite setup is
  // itself static; inline lets the definition stay inside the class.
  static inline std::string dir_;
};

// Rebuilds the expected bytes of a terrain plane from its name. Each kind has its own formula, so
// planes swapped by the reader would not compare equal. A name without a formula gives zeros.
std::vector<uint8_t> plane(const std::string& kind, size_t size = kPlaneBytes) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) {
    // The cast keeps the low eight bits: at i = 37 the product is 259 and the byte is 3.
    if (kind == "height") bytes[i] = static_cast<uint8_t>(i * 7);
    // Constant over runs of 256 bytes: bytes 0 to 255 are 0, byte 256 is 1, and the last byte of a
    // 65536-byte plane is 255.
    if (kind == "type") bytes[i] = static_cast<uint8_t>(i >> 8);
    if (kind == "shading") bytes[i] = static_cast<uint8_t>(i * 3);
    if (kind == "angle") bytes[i] = static_cast<uint8_t>(i);
    // Counts down within each run of 256: 255 at i = 0, 254 at i = 1, 0 at i = 255, then 255
    // again.
    if (kind == "ceiling") bytes[i] = static_cast<uint8_t>(255 - (i & 0xFF));
  }
  return bytes;
}

void expect_minimal_records(const LevelPackage& p) {
  EXPECT_EQ(p.meta.game, ruv::sim::GameId::vn2);
  EXPECT_EQ(p.meta.level, 7u);
  EXPECT_EQ(p.meta.importer.name, "ruv-import");
  // Fatal, since the lines below index both things. It returns from this helper only; the calling
  // test goes on.
  ASSERT_EQ(p.things.size(), 2u);
  EXPECT_EQ(p.things[0].class_, 5);
  // 65535 is the largest uint16_t and must arrive as a present value, distinct from the second
  // thing's absent par3.
  EXPECT_EQ(p.things[0].par3, std::optional<uint16_t>(65535));
  EXPECT_EQ(p.things[1].slot, 3u);
  EXPECT_EQ(p.things[1].kind, ruv::formats::ThingKind::marker);
  EXPECT_EQ(p.things[1].x, 255);
  EXPECT_FALSE(p.things[1].par3.has_value());
}

// Compares a package holding all the optional parts. A false flag means that plane must be absent,
// not merely different, while the rest of the package is still checked in full.
void expect_full(const LevelPackage& p, bool shading = true, bool angle = true, bool ceiling = true) {
  expect_minimal_records(p);
  EXPECT_EQ(p.meta.format_version, 2u);
  EXPECT_EQ(p.meta.bake_epoch, 29u);
  ASSERT_TRUE(p.meta.source.has_value());
  EXPECT_EQ(p.meta.source->entry, 6u);
  EXPECT_EQ(p.meta.overlay, std::optional<std::string>("overlay/vn2/levels/level-007.lev"));
  ASSERT_TRUE(p.genparams.has_value());
  EXPECT_EQ(p.genparams->seed, 12345u);
  EXPECT_EQ(p.genparams->raise, -5);
  EXPECT_EQ(p.genparams->footer, (std::optional<std::array<uint16_t, 6>>({1, 2, 3, 4, 5, 6})));
  ASSERT_TRUE(p.level.has_value());
  EXPECT_EQ(p.level->map_type, ruv::formats::MapType::night);
  EXPECT_EQ(p.level->players[4], -1);
  EXPECT_EQ(p.level->number_of_players, 4);
  ASSERT_TRUE(p.wizards.has_value());
  ASSERT_EQ(p.wizards->wizards.size(), 1u);
  EXPECT_EQ(p.wizards->wizards[0].starting_spells, (std::vector<uint8_t>{0, 4}));
  // A list that is present but empty must stay distinct from an absent one, so the expected
  // optional holds an empty vector.
  EXPECT_EQ(p.wizards->wizards[0].allowed_spells, std::optional<std::vector<uint8_t>>(std::vector<uint8_t>{}));
  EXPECT_EQ(p.wizards->player_count, std::optional<uint16_t>(2));
  ASSERT_TRUE(p.stages.has_value());
  // 4000000000 is above the signed 32-bit maximum of 2147483647, so this fails if the value passes
  // through a signed 32-bit integer.
  EXPECT_EQ(p.stages->variables.at(0).data, 4000000000u);
  EXPECT_EQ(p.stages->checkpoints.at(0).x, -3);
  EXPECT_TRUE(p.has_terrain());
  EXPECT_EQ(p.height, plane("height"));
  EXPECT_EQ(p.type, plane("type"));
  EXPECT_EQ(p.shading, shading ? std::optional(plane("shading")) : std::nullopt);
  EXPECT_EQ(p.angle, angle ? std::optional(plane("angle")) : std::nullopt);
  EXPECT_EQ(p.ceiling, ceiling ? std::optional(plane("ceiling")) : std::nullopt);
}

TEST_F(AppLevelPackage, MetaAndThingsAloneReadWithEverythingElseAbsent) {
  for (const char* name : {"minimal", "minimal_zip"}) {
    auto p = read(name);
    // The streamed message is evaluated only when the assertion fails, so error() is not called on
    // a successful result.
    ASSERT_TRUE(p.ok()) << name << ": " << to_string(p.error());
    expect_minimal_records(*p);
    EXPECT_FALSE(p->genparams || p->level || p->wizards || p->stages) << name;
    EXPECT_FALSE(p->has_terrain() || p->type || p->shading || p->angle || p->ceiling) << name;
  }
}

// Covers versions 0 and 1; version 2 is checked through expect_full, and 3 is the first one
// refused. The epoch may be any number, and an absent one reads as 0.
TEST_F(AppLevelPackage, EveryAcceptedVersionAndAnyBakeEpoch) {
  for (uint32_t version : {0u, 1u}) {
    auto p = read("version" + std::to_string(version));
    ASSERT_TRUE(p.ok()) << to_string(p.error());
    EXPECT_EQ(p->meta.format_version, version);
    EXPECT_EQ(p->meta.bake_epoch, 4000000000u);
  }
  auto no_epoch = read("no_epoch");
  ASSERT_TRUE(no_epoch.ok()) << to_string(no_epoch.error());
  EXPECT_EQ(no_epoch->meta.bake_epoch, 0u);
  EXPECT_TRUE(no_epoch->things.empty());
}

TEST_F(AppLevelPackage, FullPackagesFromBothWriters) {
  for (const char* name : {"full_stored", "full_deflated", "full_zip", "full_zip_stored"}) {
    // Adds the package name to failures raised below, including those inside expect_full, which
    // does not know which package it was given.
    SCOPED_TRACE(name);
    auto p = read(name);
    ASSERT_TRUE(p.ok()) << to_string(p.error());
    expect_full(*p);
  }
  // Terrain is optional as a whole: with none of its planes the package still reads and keeps its
  // other records.
  auto bare = read("no_terrain");
  ASSERT_TRUE(bare.ok()) << to_string(bare.error());
  EXPECT_TRUE(bare->wizards.has_value());
  EXPECT_FALSE(bare->has_terrain() || bare->type || bare->shading || bare->angle || bare->ceiling);
}

// Shading, angle and ceiling are dropped one by one when their length is wrong, and the read still
// succeeds. Height and type differ: a wrong length there refuses the package, as the refusal table
// shows.
TEST_F(AppLevelPackage, OptionalPlanesOfAnotherLengthAreDropped) {
  const struct {
    const char* name;
    bool shading, angle, ceiling;
  } cases[] = {
      {"shading_short", false, true, true},
      {"angle_long_zip", true, false, true},
      {"ceiling_empty", true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = read(c.name);
    ASSERT_TRUE(p.ok()) << to_string(p.error());
    expect_full(*p, c.shading, c.angle, c.ceiling);
  }
}

// Fixes both the error kind and the text. Dropping a plane for its length does not excuse damaged
// data: shading_short_crc is refused as an io error, though a merely short shading plane is
// accepted.
TEST_F(AppLevelPackage, RefusalsAndTheirTexts) {
  // One text serves for either plane of the pair, whether it is missing, too short or too long.
  const std::string pair = "missing required member terrain/*.bin (pair, 65536 B each)";
  const struct {
    const char* name;
    LevelPackageError::Kind kind;
    std::string text;
    bool prefix = false;  // the rest of the text comes from the ZIP or JSON reader
  } cases[] = {
      {"version3", LevelPackageError::Kind::unsupported_version, "format version 3 unsupported (this build knows 2)"},
      {"version_max", LevelPackageError::Kind::unsupported_version,
       "format version 4294967295 unsupported (this build knows 2)"},
      {"no_meta", LevelPackageError::Kind::missing_member, "missing required member meta.json"},
      {"no_things", LevelPackageError::Kind::missing_member, "missing required member things.json"},
      {"height_only", LevelPackageError::Kind::missing_member, pair},
      {"type_only_zip", LevelPackageError::Kind::missing_member, pair},
      {"height_short", LevelPackageError::Kind::missing_member, pair},
      {"height_long", LevelPackageError::Kind::missing_member, pair},
      {"type_short_zip", LevelPackageError::Kind::missing_member, pair},
      {"type_long_zip", LevelPackageError::Kind::missing_member, pair},
      {"bad_wizards", LevelPackageError::Kind::json, "json: wizards.json: ", true},
      {"bad_level", LevelPackageError::Kind::json, "json: level.json: ", true},
      {"bad_genparams", LevelPackageError::Kind::json, "json: genparams.json: ", true},
      {"bad_stages", LevelPackageError::Kind::json, "json: stages.json: ", true},
      {"bad_meta", LevelPackageError::Kind::json, "json: meta.json: ", true},
      {"bad_things", LevelPackageError::Kind::json, "json: things.json: ", true},
      {"not_zip", LevelPackageError::Kind::container, "container: Not a zip archive", false},
      {"empty", LevelPackageError::Kind::container, "container: Not a zip archive", false},
      {"truncated", LevelPackageError::Kind::container, "container: ", true},
      {"crc_damaged", LevelPackageError::Kind::io, "io: things.json: CRC error"},
      {"bomb_declared", LevelPackageError::Kind::io,
       "io: things.json: declares 2147483647 bytes from ", true},
      {"stored_size_lie", LevelPackageError::Kind::io, "io: meta.json: declares 3000000000 bytes but stores ", true},
      {"plane_shrinks", LevelPackageError::Kind::io,
       "io: terrain/height.bin: ends after 65535 of its declared 65536 bytes"},
      {"shading_short_crc", LevelPackageError::Kind::io, "io: terrain/shading.bin: CRC error"},
      {"height_short_crc", LevelPackageError::Kind::io, "io: terrain/height.bin: ", true},
      {"plane_grows", LevelPackageError::Kind::io, "io: terrain/type.bin: holds more than its declared 65536 bytes"},
      {"oversize_json", LevelPackageError::Kind::io,
       "io: things.json: declares 17825807 bytes, more than the 16777216 allowed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = read(c.name);
    ASSERT_FALSE(p.ok());
    EXPECT_EQ(p.error().kind, c.kind);
    const std::string text = to_string(p.error());
    // rfind with position 0 can match only at the start of the text, so it returns 0 for the right
    // prefix and npos otherwise.
    if (c.prefix)
      EXPECT_EQ(text.rfind(c.text, 0), 0u) << text;
    else
      EXPECT_EQ(text, c.text);
  }
}

// Reading the meta alone accepts packages that the full reader refuses, such as version3 and
// no_things, but still reports a missing or malformed meta.json and a broken container.
TEST_F(AppLevelPackage, MetaAloneIsReadWithoutAVersionCheck) {
  // Returns the result unjudged, so the same lambda serves the accepted and the refused packages.
  auto read_meta = [](const std::string& name) {
    auto file = ruv::platform::open_input_file(path(name));
    EXPECT_TRUE(file.ok());
    return read_level_meta(std::move(*file));
  };
  auto v3 = read_meta("version3");
  ASSERT_TRUE(v3.ok()) << to_string(v3.error());
  EXPECT_EQ(v3->format_version, 3u);
  auto no_things = read_meta("no_things");  // only meta.json is looked at
  ASSERT_TRUE(no_things.ok());
  EXPECT_EQ(no_things->bake_epoch, 29u);

  EXPECT_EQ(to_string(read_meta("no_meta").error()), "missing required member meta.json");
  EXPECT_EQ(read_meta("bad_meta").error().kind, LevelPackageError::Kind::json);
  EXPECT_EQ(read_meta("not_zip").error().kind, LevelPackageError::Kind::container);
  EXPECT_EQ(read_meta("stored_size_lie").error().kind, LevelPackageError::Kind::io);
  EXPECT_EQ(read_level_meta_from("").error().kind, LevelPackageError::Kind::container);
}

// What the importer's bake writes, the game reads back unchanged.
TEST(AppLevelPackageWriter, PackagesOfTheBakeReadBackWhole) {
  // These are the importer's own package type, laid out differently from the game's: its header
  // matches level, and its planes sit together in one optional terrain. Hence the comparison goes
  // field by field.
  const std::pair<const char*, ruv::import::LevelPackage> packages[] = {
      {"vn1", ruv::test::sample_vn1_package()},
      {"vn2", ruv::test::sample_vn2_package()},
      {"bare", ruv::test::bare_level_package()},
  };
  for (const auto& [label, written] : packages) {
    SCOPED_TRACE(label);
    const fs::path path = ruv::test::temp_path("ruv-written-package");
    auto out = ruv::import::create_output_file(path);
    ASSERT_TRUE(out.ok()) << out.error().message;
    auto status = ruv::import::write_level_package(std::move(*out), written);
    ASSERT_TRUE(status.ok()) << status.error().message;

    auto file = ruv::platform::open_input_file(path);
    ASSERT_TRUE(file.ok());
    auto read = read_level_package(std::move(*file));
    // Removed before the result is asserted, so a failed read does not leave the file behind.
    fs::remove(path);
    ASSERT_TRUE(read.ok()) << to_string(read.error());
    const LevelPackage& p = *read;
    EXPECT_EQ(p.meta, written.meta);
    EXPECT_EQ(p.things, written.things.things);
    EXPECT_EQ(p.genparams, written.genparams);
    EXPECT_EQ(p.level, written.header);
    EXPECT_EQ(p.wizards, written.wizards);
    EXPECT_EQ(p.stages, written.stages);
    // Fatal, because the branch below dereferences the planes and may do so only if both sides
    // agree that terrain exists.
    ASSERT_EQ(p.has_terrain(), written.terrain.has_value());
    if (written.terrain) {
      EXPECT_EQ(*p.height, written.terrain->height);
      EXPECT_EQ(*p.type, written.terrain->type);
      // The optional planes are compared as optionals, so a plane the importer left out must also
      // be absent after reading.
      EXPECT_EQ(p.shading, written.terrain->shading);
      EXPECT_EQ(p.angle, written.terrain->angle);
      EXPECT_EQ(p.ceiling, written.terrain->ceiling);
    } else {
      EXPECT_FALSE(p.type || p.shading || p.angle || p.ceiling);
    }
  }
}

}  // namespace

}  // namespace level_package_test
