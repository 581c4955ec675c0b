#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "import/bake_overlays.hpp"
#include "import/iso.hpp"
#include "support/bundle_dir.hpp"
#include "support/game_data.hpp"

namespace iso_test {

namespace {

using namespace ruv::import;
namespace fs = std::filesystem;

std::vector<uint8_t> text_bytes(std::string_view text) { return {text.begin(), text.end()}; }

std::vector<uint8_t> read_all(const IsoImage& image, std::string_view path) {
  auto bytes = read_iso_member(image, path);
  EXPECT_TRUE(bytes.ok()) << path;
  return bytes ? bytes.value() : std::vector<uint8_t>{};
}

// A tree with nested folders, lower-case names, a name ending in a dot and a member that
// spans several sectors, as xorriso lays it out.
struct ImportIsoXorriso : ::testing::Test {
  ruv::test::TempDir dir;
  std::vector<uint8_t> big;
  fs::path iso, raw;

  void SetUp() override {
    const fs::path tree = dir.path() / "tree";
    big.resize(5000);
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7 + i / 2048);
    ruv::test::write_bytes(tree, "Game/levels/deep/readme.txt", text_bytes("hello\n"));
    ruv::test::write_bytes(tree, "Game/LEV00001.DAT", big);
    ruv::test::write_bytes(tree, "top", text_bytes("t"));  // stored as "top.;1"
    ruv::test::write_bytes(tree, "empty.bin", {});
    iso = dir.path() / "a.iso";
    raw = dir.path() / "a.bin";
    ruv::test::make_iso(tree, iso);
    ruv::test::make_raw_image(RUV_PYTHON3, std::string(RUV_TEST_SOURCE_DIR) + "/raw_cd_image.py", iso, raw);
  }
};

TEST_F(ImportIsoXorriso, IndexAndMembersOfBothLayouts) {
  for (const fs::path& path : {iso, raw}) {
    SCOPED_TRACE(path.string());
    auto opened = open_iso_image(path);
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    const IsoImage& image = opened.value();
    EXPECT_EQ(image.sector_size, path == raw ? 2352u : 2048u);
    EXPECT_EQ(image.data_offset, path == raw ? 16u : 0u);
    std::vector<std::string> keys;
    for (const auto& [key, member] : image.index) keys.push_back(key);
    // Files only, upper-cased, without versions or trailing dots, in byte order.
    EXPECT_EQ(keys, (std::vector<std::string>{"EMPTY.BIN", "GAME/LEV00001.DAT", "GAME/LEVELS/DEEP/README.TXT", "TOP"}));
    EXPECT_EQ(read_all(image, "GAME/LEV00001.DAT"), big);
    for (const char* name : {"GAME/LEVELS/DEEP/README.TXT", "game/levels/deep/readme.txt", "Game/Levels/Deep/ReadMe.Txt"}) {
      EXPECT_TRUE(iso_has_member(image, name));
      EXPECT_EQ(read_all(image, name), text_bytes("hello\n"));
    }
    EXPECT_EQ(read_all(image, "top"), text_bytes("t"));
    EXPECT_TRUE(read_all(image, "EMPTY.BIN").empty());
    EXPECT_FALSE(iso_has_member(image, "GAME"));
    EXPECT_FALSE(iso_has_member(image, "GAME/LEVELS"));
    for (const char* name : {"GAME\\LEV00001.DAT", "/GAME/LEV00001.DAT", "GAME/LEV00001.DAT;1"}) {
      auto missing = read_iso_member(image, name);
      ASSERT_FALSE(missing.ok());
      EXPECT_EQ(missing.error().message, path.string() + ": no " + name + " in image");
    }
  }
}

TEST_F(ImportIsoXorriso, MemberReadsFailWhenTheImageShrinks) {
  auto opened = open_iso_image(raw);
  ASSERT_TRUE(opened.ok());
  // Cut the file inside the last sector of the big member.
  const IsoMember big_member = opened->index.at("GAME/LEV00001.DAT");
  fs::resize_file(raw, 16 + 2352ull * (big_member.first_sector + 2) + 100);
  auto bytes = read_iso_member(opened.value(), "GAME/LEV00001.DAT");
  ASSERT_FALSE(bytes.ok());
  EXPECT_EQ(bytes.error().message, "failed to fill whole buffer");
  EXPECT_TRUE(read_iso_member(opened.value(), "GAME/LEVELS/DEEP/README.TXT").ok() ||
              opened->index.at("GAME/LEVELS/DEEP/README.TXT").first_sector > big_member.first_sector);
}

// Hand-made images of 2048-byte sectors held in memory.
struct HandImage {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(2048 * 24, 0);

  HandImage() {
    uint8_t* pvd = sector(16);
    pvd[0] = 1;
    std::memcpy(pvd + 1, "CD001", 5);
    record_at(pvd + 156, "\0", 18, 2048, true);
  }
  uint8_t* sector(size_t n) {
    if (bytes.size() < (n + 1) * 2048) bytes.resize((n + 1) * 2048);
    return bytes.data() + n * 2048;
  }
  // Writes a record and returns its length.
  static size_t record_at(uint8_t* at, std::string_view name, uint32_t first, uint32_t length, bool dir) {
    const size_t len = 33 + name.size() + (name.size() % 2 == 0 ? 1 : 0);
    std::memset(at, 0, len);
    at[0] = static_cast<uint8_t>(len);
    for (int i = 0; i < 4; ++i) {
      at[2 + i] = static_cast<uint8_t>(first >> (8 * i));
      at[10 + i] = static_cast<uint8_t>(length >> (8 * i));
    }
    at[25] = dir ? 2 : 0;
    at[32] = static_cast<uint8_t>(name.size());
    std::memcpy(at + 33, name.data(), name.size());
    return len;
  }
  // Fills directory sector `n` with records, each {name, first, length, dir}, after "." and "..".
  struct Rec {
    std::string name;
    uint32_t first;
    uint32_t length;
    bool dir;
  };
  void directory(size_t n, const std::vector<Rec>& records, size_t start = 0) {
    uint8_t* s = sector(n);
    size_t pos = start;
    if (start == 0) {
      pos += record_at(s + pos, std::string_view("\0", 1), static_cast<uint32_t>(n), 2048, true);
      pos += record_at(s + pos, std::string_view("\1", 1), 18, 2048, true);
    }
    for (const Rec& r : records) pos += record_at(s + pos, r.name, r.first, r.length, r.dir);
  }
  ruv::Result<IsoImage> open() const {
    IsoBytes source{this, bytes.size(), [](const void* self, uint64_t offset, std::span<uint8_t> out) -> ruv::Status {
                      const auto& b = static_cast<const HandImage*>(self)->bytes;
                      if (offset > b.size() || out.size() > b.size() - offset) {
                        return ruv::make_error("failed to fill whole buffer");
                      }
                      std::memcpy(out.data(), b.data() + offset, out.size());
                      return {};
                    }};
    return index_iso_image(source, "hand.iso");
  }
};

std::vector<std::string> keys(const IsoImage& image) {
  std::vector<std::string> out;
  for (const auto& [key, member] : image.index) out.push_back(key);
  return out;
}

TEST(ImportIso, DescriptorAndRootFailures) {
  ruv::test::TempDir dir;
  ruv::test::write_bytes(dir.path(), "short.iso", std::vector<uint8_t>(11, 0));
  auto tiny = open_iso_image(dir.path() / "short.iso");
  ASSERT_FALSE(tiny.ok());
  EXPECT_EQ(tiny.error().message, "failed to fill whole buffer");
  EXPECT_FALSE(open_iso_image(dir.path() / "missing.iso").ok());

  HandImage supplementary;
  supplementary.sector(16)[0] = 2;
  ASSERT_FALSE(supplementary.open().ok());
  EXPECT_EQ(supplementary.open().error().message, "hand.iso: no ISO9660 volume descriptor");

  HandImage wrong_id;
  wrong_id.sector(16)[3] = 'X';
  EXPECT_EQ(wrong_id.open().error().message, "hand.iso: no ISO9660 volume descriptor");

  HandImage short_root;
  short_root.sector(16)[156] = 33;
  EXPECT_EQ(short_root.open().error().message, "bad root record");

  HandImage no_sector_16;
  no_sector_16.bytes.resize(2048 * 16 + 100);
  EXPECT_EQ(no_sector_16.open().error().message, "failed to fill whole buffer");
}

TEST(ImportIso, DirectoryWalkRules) {
  HandImage image;
  // Root: a file, a short record that ends this sector's walk is not reached because the
  // records stop and zeros follow; the walk goes on in the next sector of the extent.
  image.directory(18, {{"A.DAT;1", 22, 3, false}, {"SUB", 20, 2048, true}});
  image.directory(19, {{"B.DAT;1", 22, 2, false}}, 0);
  image.sector(16)[156 + 10] = 0x00;  // root length 4096: sectors 18 and 19
  image.sector(16)[156 + 11] = 0x10;
  // SUB: two records that normalise to one name (the later wins), then a record of length 33
  // that ends the walk of this directory, then a record never seen.
  {
    uint8_t* s = image.sector(20);
    size_t pos = 0;
    pos += HandImage::record_at(s + pos, std::string_view("\0", 1), 20, 2048, true);
    pos += HandImage::record_at(s + pos, "c.dat;1", 22, 1, false);
    pos += HandImage::record_at(s + pos, "C.DAT;2", 22, 4, false);
    s[pos] = 33;
    HandImage::record_at(s + pos + 33, "NEVER", 22, 1, false);
  }
  std::memcpy(image.sector(22), "abcd", 4);
  auto opened = image.open();
  ASSERT_TRUE(opened.ok()) << opened.error().message;
  EXPECT_EQ(keys(opened.value()), (std::vector<std::string>{"A.DAT", "B.DAT", "SUB/C.DAT"}));
  EXPECT_EQ(opened->index.at("SUB/C.DAT"), (IsoMember{22, 4}));
}

// A name that holds a path separator is no name of its directory: such a record, file or
// folder, is passed over, so that no member path climbs out of the folder a caller writes it to.
TEST(ImportIso, NamesHoldingASeparatorAreNoMembers) {
  HandImage image;
  image.directory(18, {{"..\\..\\EVIL.DAT;1", 22, 3, false},
                       {"A/../../B.DAT;1", 22, 3, false},
                       {"SUB\\DIR", 20, 2048, true},
                       {"KEPT.DAT;1", 22, 3, false}});
  image.directory(20, {{"INNER.DAT;1", 22, 3, false}});
  auto opened = image.open();
  ASSERT_TRUE(opened.ok()) << opened.error().message;
  EXPECT_EQ(keys(opened.value()), (std::vector<std::string>{"KEPT.DAT"}));
}

TEST(ImportIso, HostileTreesAreRefused) {
  // A directory that names its own ancestor.
  HandImage loop;
  loop.directory(18, {{"A", 19, 2048, true}});
  loop.directory(19, {{"BACK", 18, 2048, true}});
  ASSERT_FALSE(loop.open().ok());
  EXPECT_EQ(loop.open().error().message, "hand.iso: directory A/BACK refers back to an ancestor");

  // Nesting far too deep: each level in its own sector.
  HandImage deep;
  for (uint32_t level = 0; level < 70; ++level) deep.directory(18 + level, {{"D", 19 + level, 2048, true}});
  deep.directory(18 + 70, {});
  ASSERT_FALSE(deep.open().ok());
  EXPECT_NE(deep.open().error().message.find("nests deeper than 64 levels"), std::string::npos);

  // Many names for one directory extent: the walk would multiply, the extents add up past
  // the image first.
  HandImage fan;
  std::vector<HandImage::Rec> fan_out;
  for (int i = 0; i < 30; ++i) fan_out.push_back({"D" + std::to_string(i), 19, 2048 * 4, true});
  fan.directory(18, fan_out);
  fan.directory(19, {});
  ASSERT_FALSE(fan.open().ok());
  EXPECT_EQ(fan.open().error().message, "hand.iso: directory extents add up to more than the image");

  // A directory extent past the image's end is refused before it is read or allocated.
  HandImage huge;
  huge.directory(18, {{"BIG", 20, 0xFFFFFFF0u, true}});
  EXPECT_EQ(huge.open().error().message, "hand.iso: directory extents add up to more than the image");

  // A file whose extent lies past the end is indexed; reading it fails cleanly.
  HandImage far_file;
  far_file.directory(18, {{"FAR.DAT", 0xFFFFFFF0u, 0xFFFFFFF0u, false}});
  ASSERT_TRUE(far_file.open().ok());
  IsoBytes none{nullptr, 100, nullptr};
  EXPECT_EQ(read_iso_extent(none, 0, 2048, 0xFFFFFFF0u, 0xFFFFFFF0u).error().message, "failed to fill whole buffer");
  EXPECT_EQ(read_iso_extent(none, 16, 2352, 0, 90).error().message, "failed to fill whole buffer");
}

TEST(ImportIso, NameNormalisation) {
  const auto norm = [](std::string_view name) {
    return normalize_iso_name({reinterpret_cast<const uint8_t*>(name.data()), name.size()});
  };
  EXPECT_EQ(norm(std::string_view("\0", 1)), "");
  EXPECT_EQ(norm(std::string_view("\1", 1)), "");
  EXPECT_EQ(norm("game.dat;1"), "GAME.DAT");
  EXPECT_EQ(norm("README."), "README");
  EXPECT_EQ(norm("A..;5"), "A");
  EXPECT_EQ(norm("\xC3\xA9t\xC3\xA9"), "\xC3\xA9T\xC3\xA9");  // only ASCII letters change
  EXPECT_EQ(norm("a\xFFz"), "A\xEF\xBF\xBDZ");
  // Maximal subparts: one replacement for a truncated sequence, one per stray byte.
  EXPECT_EQ(utf8_lossy("\xE2\x82"), "\xEF\xBF\xBD");
  EXPECT_EQ(utf8_lossy("\xE2\x82x"), "\xEF\xBF\xBDx");
  EXPECT_EQ(utf8_lossy("\x80\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(utf8_lossy("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
  EXPECT_EQ(utf8_lossy("\xF0\x9F\x98\x80"), "\xF0\x9F\x98\x80");
}

}  // namespace

}  // namespace iso_test
