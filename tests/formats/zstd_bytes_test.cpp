// Whole buffers through zstd: what we compress the zstd program reads, what the zstd program
// compresses we read, and the decoder's cap holds against a small frame of a huge content.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/zstd_bytes.hpp"
#include "platform/files.hpp"
#include "support/python_ref.hpp"

namespace ruv::formats::zstd_bytes_test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

const std::string kOracle = std::string(RUV_TEST_SOURCE_DIR) + "/oblr_oracle.py";

struct ScratchDir {
  fs::path path{test::temp_path("ruv-zstd-bytes")};
  ScratchDir() { fs::create_directories(path); }
  ~ScratchDir() { fs::remove_all(path); }
};

Bytes noise(size_t n) {
  Bytes out(n);
  uint32_t x = 0x9E3779B9u;
  for (uint8_t& b : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<uint8_t>(x);
  }
  return out;
}

Bytes pattern(size_t n) {
  Bytes out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>((i / 7) % 13);
  return out;
}

std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }
Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

std::string decoded_error(const Bytes& in, size_t cap) {
  const Result<Bytes> out = zstd_decompress_capped(in, cap);
  return out ? "ok" : out.error().message;
}

TEST(FormatsZstdBytes, AgreesWithTheZstdProgramBothWays) {
  ScratchDir dir;
  const struct {
    const char* name;
    Bytes data;
  } rows[] = {{"empty", {}},
              {"one byte", {42}},
              {"noise", noise(200'000)},
              {"pattern", pattern(1'500'000)},
              {"short after long", bytes("after the long ones")}};
  for (const auto& row : rows) {
    const Bytes packed = zstd_compress_bytes(row.data);
    ASSERT_GE(packed.size(), 4u) << row.name;
    EXPECT_EQ(text(Bytes(packed.begin(), packed.begin() + 4)), "\x28\xb5\x2f\xfd") << row.name;
    const Result<Bytes> back = zstd_decompress_capped(packed, row.data.size());
    ASSERT_TRUE(back.ok()) << row.name << ": " << back.error().message;
    EXPECT_TRUE(*back == row.data) << row.name;
    // The zstd program reads ours.
    const fs::path ours = dir.path / (std::string(row.name) + ".zst");
    ASSERT_TRUE(platform::write_file(ours, text(packed)).ok());
    const test::PythonRun dc = test::run_python(RUV_PYTHON3, kOracle, {"zstd-dc", ours.string()}, "");
    ASSERT_EQ(dc.exit_code, 0) << row.name;
    EXPECT_TRUE(dc.out == text(row.data)) << row.name;
    // We read the zstd program's.
    const fs::path plain = dir.path / row.name, theirs = dir.path / (std::string(row.name) + ".prog.zst");
    ASSERT_TRUE(platform::write_file(plain, text(row.data)).ok());
    ASSERT_EQ(test::run_python(RUV_PYTHON3, kOracle, {"zstd", plain.string(), theirs.string()}, "").exit_code, 0);
    const Result<Bytes> read = zstd_decompress_capped(bytes(platform::read_file(theirs).bytes), row.data.size());
    ASSERT_TRUE(read.ok()) << row.name << ": " << read.error().message;
    EXPECT_TRUE(*read == row.data) << row.name;
  }
  // Level 3 packs a repetitive buffer well.
  EXPECT_LT(zstd_compress_bytes(pattern(1'500'000)).size(), 20'000u);
}

TEST(FormatsZstdBytes, TheDecoderKeepsItsCapAndRefusesBrokenInput) {
  const Bytes data = pattern(300'000);
  const Bytes packed = zstd_compress_bytes(data);
  EXPECT_EQ(decoded_error(packed, data.size()), "ok");
  EXPECT_EQ(decoded_error(packed, data.size() - 1), "zstd: more than 299999 bytes");
  EXPECT_EQ(decoded_error(packed, 0), "zstd: more than 0 bytes");
  // A few kilobytes that claim 64 MiB of zeros stop at the cap.
  const Bytes bomb = zstd_compress_bytes(Bytes(64u << 20, 0));
  EXPECT_LT(bomb.size(), 4096u);
  EXPECT_EQ(decoded_error(bomb, 1u << 20), "zstd: more than 1048576 bytes");
  // Cut short, no frame at all, not zstd.
  EXPECT_EQ(decoded_error(Bytes(packed.begin(), packed.end() - 3), data.size()), "zstd: the data ends inside a frame");
  EXPECT_EQ(decoded_error(Bytes(packed.begin(), packed.begin() + 6), data.size()), "zstd: the data ends inside a frame");
  EXPECT_EQ(decoded_error({}, 100), "zstd: the data ends inside a frame");
  EXPECT_EQ(decoded_error(bytes("not zstd at all"), 100), "zstd: Unknown frame descriptor");
  // Frames one after another give their contents one after another.
  Bytes two = zstd_compress_bytes(bytes("first "));
  const Bytes second = zstd_compress_bytes(bytes("second"));
  two.insert(two.end(), second.begin(), second.end());
  const Result<Bytes> both = zstd_decompress_capped(two, 12);
  ASSERT_TRUE(both.ok());
  EXPECT_EQ(text(*both), "first second");
}

}  // namespace
}  // namespace ruv::formats::zstd_bytes_test
