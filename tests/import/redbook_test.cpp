#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "import/dattab.hpp"
#include "import/redbook.hpp"
#include "support/child.hpp"

namespace redbook_test {

namespace {

using namespace ruv::import;

TEST(ImportDatTab, Offsets) {
  const std::vector<uint8_t> ten = {0x00, 0x00, 0x00, 0x00, 0x10, 0x32, 0x54, 0xF6, 0xAA, 0xBB};
  EXPECT_EQ(tab_offsets(ten), (std::vector<uint32_t>{0, 0xF6543210}));
  EXPECT_TRUE(tab_offsets(std::vector<uint8_t>{1, 2, 3}).empty());
  EXPECT_TRUE(tab_offsets({}).empty());
}

TEST(ImportRedbook, SamplesFromBytes) {
  const std::vector<uint8_t> bytes = {0x01, 0x00, 0xFF, 0xFF, 0x00, 0x80, 0xFF, 0x7F, 0x42};
  EXPECT_EQ(samples_from_le_bytes(bytes), (std::vector<int16_t>{1, -1, -32768, 32767}));
  EXPECT_TRUE(samples_from_le_bytes({}).empty());
  EXPECT_TRUE(samples_from_le_bytes(std::vector<uint8_t>{7}).empty());
}

TEST(ImportRedbook, BlockCountAndLimit) {
  std::vector<int16_t> samples(kCdSectorSamples * 300 + 500, 1);
  EXPECT_EQ(sector_features(samples, kCdSectorSamples, 300).size(), 300u);
  EXPECT_EQ(sector_features(samples, kCdSectorSamples, 1000).size(), 300u);
  EXPECT_EQ(sector_features(samples, kCdSectorSamples, 7).size(), 7u);
  samples.resize(1000);
  EXPECT_TRUE(sector_features(samples, kCdSectorSamples, 300).empty());
  EXPECT_TRUE(sector_features(samples, 0, 300).empty());
}

TEST(ImportRedbook, Features) {
  const size_t n = kCdSectorSamples;
  std::vector<int16_t> block(n, 0);
  auto one = [](const std::vector<int16_t>& x) { return sector_features(x, x.size(), 1).at(0); };

  // Silence.
  SectorFeatures f = one(block);
  EXPECT_EQ(f.rms, 0.0f);
  EXPECT_EQ(f.zcr, 0.0f);
  EXPECT_EQ(f.lr_correlation, 0.0f);

  // 100, -100, ...: every step crosses, each channel is constant.
  for (size_t i = 0; i < n; ++i) block[i] = i % 2 ? -100 : 100;
  f = one(block);
  EXPECT_FLOAT_EQ(f.rms, 100.0f);
  EXPECT_FLOAT_EQ(f.zcr, static_cast<float>(n - 1) / n);
  EXPECT_EQ(f.lr_correlation, 0.0f);

  // Identical channels correlate 1, negated ones -1.
  for (size_t i = 0; i < n / 2; ++i) {
    const auto v = static_cast<int16_t>((i * 37) % 2000 - 1000);
    block[2 * i] = v;
    block[2 * i + 1] = v;
  }
  EXPECT_NEAR(one(block).lr_correlation, 1.0f, 1e-6);
  for (size_t i = 0; i < n / 2; ++i) block[2 * i + 1] = static_cast<int16_t>(-block[2 * i]);
  EXPECT_NEAR(one(block).lr_correlation, -1.0f, 1e-6);

  // Zero counts as positive: 0 -> -1 crosses, -1 -> 0 crosses, 0 -> 5 does not.
  f = one(std::vector<int16_t>{0, -1, 0, 5});
  EXPECT_FLOAT_EQ(f.zcr, 0.5f);
  // The extremes stay exact in double precision.
  f = one(std::vector<int16_t>{-32768, -32768, -32768, -32768});
  EXPECT_FLOAT_EQ(f.rms, 32768.0f);
  EXPECT_EQ(f.zcr, 0.0f);
}

TEST(ImportRedbook, OddBlockLength) {
  // Three samples: left {a, c}, right {b}. Means divide by the pair count (1), so the left mean
  // is a + c; the spreads still run over every sample of each channel.
  const std::vector<int16_t> x = {1, 2, 3};
  const SectorFeatures f = sector_features(x, 3, 1).at(0);
  // Right channel has one value: its spread is (2 - 2)^2 = 0, so the correlation is 0.
  EXPECT_EQ(f.lr_correlation, 0.0f);
  EXPECT_FLOAT_EQ(f.rms, static_cast<float>(std::sqrt(14.0 / 3)));
  // A single sample has no pair at all.
  EXPECT_EQ(sector_features(std::vector<int16_t>{5}, 1, 1).at(0).lr_correlation, 0.0f);
  // Five samples: L = {1, 4, 9}, R = {2, 3}; EL = 14/2 = 7, ER = 5/2 = 2.5.
  // C = (1-7)(2-2.5) + (4-7)(3-2.5) = 3 - 1.5 = 1.5
  // GL = 36 + 9 + 4 = 49, GR = 0.25 + 0.25 = 0.5 -> 1.5 / sqrt(24.5)
  const SectorFeatures g = sector_features(std::vector<int16_t>{1, 2, 4, 3, 9}, 5, 1).at(0);
  EXPECT_FLOAT_EQ(g.lr_correlation, static_cast<float>(1.5 / std::sqrt(24.5)));
}

// Prints the features of the raw s16le file named by RUV_TEST_REDBOOK_RAW, one line per block
// ("@@ rms zcr lr"), for redbook_oracle.py. The block length and limit come from
// RUV_TEST_REDBOOK_BLOCK and RUV_TEST_REDBOOK_LIMIT.
TEST(ImportRedbookOracle, DISABLED_PrintFeatures) {
  const char* path = std::getenv("RUV_TEST_REDBOOK_RAW");
  const char* block = std::getenv("RUV_TEST_REDBOOK_BLOCK");
  const char* limit = std::getenv("RUV_TEST_REDBOOK_LIMIT");
  ASSERT_TRUE(path && block && limit);
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << path;
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto samples = samples_from_le_bytes(bytes);
  for (const SectorFeatures& f : sector_features(samples, std::stoul(block), std::stoul(limit))) {
    char line[128];
    std::snprintf(line, sizeof line, "%.9g %.9g %.9g", f.rms, f.zcr, f.lr_correlation);
    ruv::test::child_report(line);
  }
}

}  // namespace

}  // namespace redbook_test
