// Whole buffers through zstd: what we compress the zstd program reads, what the zstd program
// compresses we read, and the decoder's cap holds against a small frame of a huge content.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <thread>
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

// Our decoder and the zstd program both read `packed` as `data`.
void expect_read_back(const ScratchDir& dir, const std::string& name, const Bytes& packed, const Bytes& data) {
  const Result<Bytes> back = zstd_decompress_capped(packed, data.size());
  ASSERT_TRUE(back.ok()) << name << ": " << back.error().message;
  EXPECT_TRUE(*back == data) << name;
  const fs::path ours = dir.path / (name + ".zst");
  ASSERT_TRUE(platform::write_file(ours, text(packed)).ok());
  const test::PythonRun dc = test::run_python(RUV_PYTHON3, kOracle, {"zstd-dc", ours.string()}, "");
  ASSERT_EQ(dc.exit_code, 0) << name;
  EXPECT_TRUE(dc.out == text(data)) << name;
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
    // We and the zstd program read ours.
    expect_read_back(dir, row.name, packed, row.data);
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

// A resync snapshot's shape: a dense head over a few pieces, then mostly zeros.
Bytes snapshot_like() {
  Bytes out = noise(kZstdPieceBytes * 5 / 2);
  out.resize(out.size() + 6 * kZstdPieceBytes + 123, 0);
  out[out.size() - 50] = 7;
  return out;
}

// The pieces one after another, each its own frame, all on this thread.
Bytes frames_in_order(const Bytes& data) {
  Bytes out;
  for (size_t at = 0; at < data.size(); at += kZstdPieceBytes) {
    const Bytes frame = zstd_compress_bytes(std::span(data).subspan(at, std::min(kZstdPieceBytes, data.size() - at)));
    out.insert(out.end(), frame.begin(), frame.end());
  }
  return out;
}

Bytes joined(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(FormatsZstdBytes, PiecesAreFramesInOrderOnAnyNumberOfThreads) {
  ScratchDir dir;
  const struct {
    const char* name;
    Bytes data;
  } rows[] = {{"empty", {}},
              {"one byte", {42}},
              {"one piece", pattern(kZstdPieceBytes)},
              {"a piece and a byte", pattern(kZstdPieceBytes + 1)},
              {"snapshot-like", snapshot_like()},
              {"noise", noise(200'000)}};
  for (const auto& row : rows) {
    // Up to one piece, the single frame of the whole, also for nothing at all.
    const Bytes packed = zstd_compress_pieces(row.data);
    const bool single = row.data.size() <= kZstdPieceBytes;
    EXPECT_TRUE(packed == (single ? zstd_compress_bytes(row.data) : frames_in_order(row.data))) << row.name;
    expect_read_back(dir, row.name, packed, row.data);
  }
  // Callers racing: one shares the kept threads, the others compress alone; all get the same bytes.
  const Bytes data = snapshot_like(), expected = frames_in_order(data);
  std::vector<Bytes> got(4);
  std::vector<std::thread> callers;
  for (Bytes& mine : got) {
    callers.emplace_back([&data, &mine] {
      for (int round = 0; round < 5; ++round) mine = zstd_compress_pieces(data);
    });
  }
  for (std::thread& t : callers) t.join();
  for (const Bytes& mine : got) EXPECT_TRUE(mine == expected);
}

TEST(FormatsZstdBytes, TheDecoderKeepsItsCapAndRefusesBrokenInput) {
  const Bytes data = pattern(300'000);
  const Bytes packed = zstd_compress_bytes(data);
  // A few kilobytes that claim 64 MiB of zeros, as one frame and as many.
  const Bytes zeros(64u << 20, 0);
  const Bytes bomb = zstd_compress_bytes(zeros), bombs = zstd_compress_pieces(zeros);
  EXPECT_LT(bomb.size(), 4096u);
  const Bytes head = snapshot_like(), many = zstd_compress_pieces(head);
  const size_t first_frame = zstd_compress_bytes(std::span(head).first(kZstdPieceBytes)).size();
  const struct {
    const char* name;
    Bytes in;
    size_t cap;
    std::string error;
  } rows[] = {
      {"one frame, exact fit", packed, data.size(), "ok"},
      {"one frame, a byte over", packed, data.size() - 1, "zstd: more than 299999 bytes"},
      {"one frame, no room", packed, 0, "zstd: more than 0 bytes"},
      {"one frame of a bomb", bomb, 1u << 20, "zstd: more than 1048576 bytes"},
      {"one frame cut short", Bytes(packed.begin(), packed.end() - 3), data.size(),
       "zstd: the data ends inside a frame"},
      {"a frame's header only", Bytes(packed.begin(), packed.begin() + 6), data.size(),
       "zstd: the data ends inside a frame"},
      {"no frame", {}, 100, "zstd: the data ends inside a frame"},
      {"not zstd", bytes("not zstd at all"), 100, "zstd: Unknown frame descriptor"},
      {"frames, exact fit", many, head.size(), "ok"},
      // Every frame is below the cap; their sum is not.
      {"frames, a byte over", many, head.size() - 1,
       "zstd: more than " + std::to_string(head.size() - 1) + " bytes"},
      {"frames of a bomb", bombs, 1u << 20, "zstd: more than 1048576 bytes"},
      {"frames, another after", joined(many, zstd_compress_bytes(bytes("x"))), head.size(),
       "zstd: more than " + std::to_string(head.size()) + " bytes"},
      {"frames, junk after", joined(many, bytes("junk after the frames")), head.size(),
       "zstd: Unknown frame descriptor"},
      {"frames, a magic's start after", joined(many, Bytes(packed.begin(), packed.begin() + 3)), head.size(),
       "zstd: the data ends inside a frame"},
      {"frames, the last cut short", Bytes(many.begin(), many.end() - 3), head.size(),
       "zstd: the data ends inside a frame"},
      {"frames, the first cut short", Bytes(many.begin(), many.begin() + first_frame - 1), head.size(),
       "zstd: the data ends inside a frame"},
  };
  for (const auto& row : rows) EXPECT_EQ(decoded_error(row.in, row.cap), row.error) << row.name;
  // Frames one after another give their contents one after another.
  const Bytes two = joined(zstd_compress_bytes(bytes("first ")), zstd_compress_bytes(bytes("second")));
  const Result<Bytes> both = zstd_decompress_capped(two, 12);
  ASSERT_TRUE(both.ok());
  EXPECT_EQ(text(*both), "first second");
  const Result<Bytes> whole = zstd_decompress_capped(many, head.size());
  ASSERT_TRUE(whole.ok());
  EXPECT_TRUE(*whole == head);
}

// The decoder's state and room are kept between calls: whatever the last call left (a frame
// half read, a full room, a refusal), the next one reads its own bytes and only them.
TEST(FormatsZstdBytes, EachDecodeStartsAfresh) {
  const Bytes data = pattern(300'000), packed = zstd_compress_bytes(data);
  const Bytes small = bytes("after"), small_packed = zstd_compress_bytes(small);
  const Bytes bomb = zstd_compress_bytes(Bytes(8u << 20, 0));
  const struct {
    const char* name;
    Bytes in;
    size_t cap;
  } before[] = {
      {"cut inside a frame", Bytes(packed.begin(), packed.end() - 3), data.size()},
      {"a frame's header only", Bytes(packed.begin(), packed.begin() + 6), data.size()},
      {"over the cap", packed, data.size() - 1},
      {"a bomb past the kept room", bomb, 6u << 20},
      {"a longer one that fits", packed, data.size()},
  };
  for (const auto& row : before) {
    (void)zstd_decompress_capped(row.in, row.cap);
    const Result<Bytes> next = zstd_decompress_capped(small_packed, small.size());
    ASSERT_TRUE(next.ok()) << row.name << ": " << next.error().message;
    EXPECT_EQ(text(*next), "after") << row.name;
    (void)zstd_decompress_capped(row.in, row.cap);
    EXPECT_EQ(decoded_error(bytes("not zstd at all"), 100), "zstd: Unknown frame descriptor") << row.name;
    const Result<Bytes> whole = zstd_decompress_capped(packed, data.size());
    ASSERT_TRUE(whole.ok()) << row.name << ": " << whole.error().message;
    EXPECT_TRUE(*whole == data) << row.name;
  }
}

}  // namespace
}  // namespace ruv::formats::zstd_bytes_test
