// Recordings on disk: the writer's choice of form, its flushes and faults, takes read back in
// both forms, and the zstd program's and python's view of what was written.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "formats/oblr.hpp"
#include "formats/oblr_reader.hpp"
#include "formats/oblr_writer.hpp"
#include "formats/port_input.hpp"
#include "support/python_ref.hpp"

namespace ruv::formats::oblr_file_test {
namespace {

namespace fs = std::filesystem;
using ::testing::StartsWith;

const std::string kOracle = std::string(RUV_TEST_SOURCE_DIR) + "/oblr_oracle.py";

test::PythonRun oracle(const std::vector<std::string>& args, const std::string& input = "") {
  return test::run_python(RUV_PYTHON3, kOracle, args, input);
}

// A scratch directory removed at the end of the test.
struct ScratchDir {
  fs::path path{test::temp_path("ruv-oblr")};
  ScratchDir() { fs::create_directories(path); }
  ~ScratchDir() { fs::remove_all(path); }
  fs::path operator/(const std::string& name) const { return path / name; }
};

std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void put_file(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool starts_with_zstd_magic(const std::string& bytes) { return bytes.rfind("\x28\xb5\x2f\xfd", 0) == 0; }

JsonValue value_of(std::string_view text) {
  auto v = parse_json_value(text);
  EXPECT_TRUE(v.ok()) << text;
  return v.ok() ? *v : JsonValue{};
}

// The header of a session of this program, with a start snapshot in "sim".
JsonValue port_header() {
  JsonValue h = value_of(
      R"({"format":1,"game":"vn2","level":3,"source":"port","tick_hz":24,"build":"0.1 \"dev\"",)"
      R"("channels":{"input":"exact","obs":false,"state":false,"hash":true,"terrain":null},)"
      R"("tool":{"name":"vivivide","version":"0.1"}})");
  const ByteBuffer snapshot = {'O', 'B', 'L', 'S', 30, 0, 0, 0, 0xFF, 0x80};
  JsonValue sim = JsonValue::object();
  sim.set("snapshot_b64", JsonValue::string(encode_base64(snapshot)));
  sim.set("thrust_model", JsonValue::string("classic"));
  sim.set("pool", JsonValue::unsigned_int(20000));
  h.set("sim", std::move(sim));
  return h;
}

// Tick row k of a take: t, the seat's input, the hash as 16 hex digits, and now and then "set".
JsonValue port_row(uint64_t k) {
  PortInput in;
  in.thrust = static_cast<float>(k % 7) * 0.1f;
  in.yaw_delta = -static_cast<float>(k) / 3.0f;
  in.stick_x = static_cast<int16_t>(k * 911 % 65536 - 32768);
  in.fire_left = k % 3 == 0;
  if (k % 5 == 0) in.spell_ring = std::array<uint8_t, 2>{static_cast<uint8_t>(k), 255};
  if (k % 11 == 0) in.cheat = 0;
  JsonValue row = JsonValue::object();
  row.set("t", JsonValue::unsigned_int(k));
  row.set("input", port_input_to_value(in));
  char hash[17];
  std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(k * 0x9E3779B97F4A7C15ull));
  row.set("hash", JsonValue::string(hash));
  if (k % 17 == 4) {
    JsonValue set = JsonValue::object();
    set.set("zoom", JsonValue::number(1.25));
    set.set("label", JsonValue::string("caf\u00e9 \u2603 \x01\t\"q\"\\"));
    set.set("big", JsonValue::unsigned_int(UINT64_MAX));
    set.set("neg", JsonValue::signed_int(INT64_MIN));
    set.set("tiny", JsonValue::number(5e-324));
    set.set("huge", JsonValue::number(1e300));
    row.set("set", std::move(set));
  }
  return row;
}

// The tick record that reading port_row(k) must give.
TickRecord expected_tick(uint64_t k) {
  JsonValue row = port_row(k);
  TickRecord t;
  t.t = k;
  t.input = *row.find("input");
  t.hash = k * 0x9E3779B97F4A7C15ull;
  if (const JsonValue* set = row.find("set")) t.set = *set;
  return t;
}

// Writes `rows` tick rows; `sizes_after_flush[k]` is the file size right after row k flushed.
void write_take(const fs::path& path, uint64_t rows, std::vector<uint64_t>* sizes_after_flush = nullptr) {
  auto w = create_recording(path, port_header());
  ASSERT_TRUE(w.ok()) << w.error().message;
  for (uint64_t k = 1; k <= rows; ++k) {
    ASSERT_TRUE(write_tick_row(*w, port_row(k)).ok());
    if (sizes_after_flush != nullptr && k % kRecordingFlushRows == 0) sizes_after_flush->push_back(fs::file_size(path));
  }
  EXPECT_EQ(w->rows, rows);
  ASSERT_TRUE(finish_recording(std::move(*w)).ok());
}

struct Take {
  std::optional<Header> header;
  JsonValue header_tree;
  std::vector<TickRecord> ticks;
  std::optional<std::string> error;  // the fault that ended reading, if any
  std::string open_error;
};

Take read_take(const fs::path& path) {
  Take take;
  auto r = open_recording(path);
  if (!r.ok()) {
    take.open_error = r.error().message;
    return take;
  }
  take.header = r->header;
  take.header_tree = r->header_tree;
  for (;;) {
    auto next = read_next_tick(*r);
    if (!next.ok()) {
      take.error = next.error().message;
      break;
    }
    if (!next->has_value()) break;
    take.ticks.push_back(std::move(**next));
  }
  return take;
}

// --- Writer -------------------------------------------------------------------------------------

TEST(FormatsOblrWriter, TheFileNameChoosesPlainOrZstd) {
  ScratchDir dir;
  const std::pair<std::string, bool> names[] = {
      {"take.jsonl", true}, {"take.oblr.jsonl", true}, {"a.b.c.jsonl", true},
      {"take.oblr", false}, {"take.JSONL", false},     {"take", false},
      {".jsonl", false},    {"take.jsonl.oblr", false}, {"take.jsonlx", false},
  };
  for (const auto& [name, plain] : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(recording_path_is_plain(dir / name), plain);
    write_take(dir / name, 3);
    const std::string bytes = file_bytes(dir / name);
    EXPECT_EQ(starts_with_zstd_magic(bytes), !plain);
    Take take = read_take(dir / name);
    ASSERT_EQ(take.open_error, "");
    EXPECT_FALSE(take.error);
    EXPECT_EQ(take.ticks.size(), 3u);
  }
}

TEST(FormatsOblrWriter, HeaderOnlyTakesHoldOneSortedLine) {
  ScratchDir dir;
  for (const char* name : {"h.jsonl", "h.oblr"}) {
    auto w = create_recording(dir / name, port_header());
    ASSERT_TRUE(w.ok());
    EXPECT_EQ(w->rows, 0u);
    ASSERT_TRUE(finish_recording(std::move(*w)).ok());
    Take take = read_take(dir / name);
    ASSERT_EQ(take.open_error, "");
    EXPECT_TRUE(take.ticks.empty());
    EXPECT_FALSE(take.error);
    EXPECT_EQ(take.header_tree, port_header());
    EXPECT_EQ(take.header->level, 3u);
    EXPECT_EQ(take.header->game, "vn2");
  }
  const std::string line = file_bytes(dir / "h.jsonl");
  EXPECT_THAT(line, StartsWith(R"({"build":"0.1 \"dev\"","channels":{"hash":true,"input":"exact","obs":false,"state":false,"terrain":null},"format":1,"game":"vn2","level":3,)"));
  EXPECT_TRUE(line.ends_with(R"("tick_hz":24,"tool":{"name":"vivivide","version":"0.1"}})" "\n"));
  EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
  EXPECT_TRUE(starts_with_zstd_magic(file_bytes(dir / "h.oblr")));

  // Keys come out in ascending order, whatever order they were set in.
  JsonValue row = JsonValue::object();
  row.set("t", JsonValue::unsigned_int(5));
  row.set("input", JsonValue::object());
  row.set("hash", JsonValue::string("00000000000000ff"));
  auto w = create_recording(dir / "r.jsonl", JsonValue::object());
  ASSERT_TRUE(write_tick_row(*w, row).ok());
  ASSERT_TRUE(finish_recording(std::move(*w)).ok());
  EXPECT_EQ(file_bytes(dir / "r.jsonl"), "{}\n{\"hash\":\"00000000000000ff\",\"input\":{},\"t\":5}\n");
}

TEST(FormatsOblrWriter, FlushesAfterEvery32ndRow) {
  ScratchDir dir;
  for (const char* name : {"f.jsonl", "f.oblr"}) {
    SCOPED_TRACE(name);
    const fs::path path = dir / name;
    auto w = create_recording(path, port_header());
    ASSERT_TRUE(w.ok());
    for (uint64_t k = 1; k <= 31; ++k) ASSERT_TRUE(write_tick_row(*w, port_row(k)).ok());
    EXPECT_EQ(w->rows, 31u);
    EXPECT_EQ(w->rows_since_flush, 31u);
    EXPECT_EQ(fs::file_size(path), 0u);  // nothing reached the file yet
    ASSERT_TRUE(write_tick_row(*w, port_row(32)).ok());
    EXPECT_EQ(w->rows, 32u);
    EXPECT_EQ(w->rows_since_flush, 0u);
    // The file as it stands, with the writer still open, reads to the 32nd row.
    Take partial = read_take(path);
    ASSERT_EQ(partial.open_error, "");
    EXPECT_EQ(partial.ticks.size(), 32u);
    if (recording_path_is_plain(path)) {
      EXPECT_FALSE(partial.error);
    } else {
      EXPECT_EQ(partial.error, "incomplete frame");
    }
    ASSERT_TRUE(write_tick_row(*w, port_row(33)).ok());
    EXPECT_EQ(w->rows_since_flush, 1u);
    ASSERT_TRUE(finish_recording(std::move(*w)).ok());
    Take whole = read_take(path);
    EXPECT_EQ(whole.ticks.size(), 33u);
    EXPECT_FALSE(whole.error);
  }
}

TEST(FormatsOblrWriter, ADroppedWriterStillEndsItsFile) {
  ScratchDir dir;
  for (const char* name : {"d.jsonl", "d.oblr"}) {
    SCOPED_TRACE(name);
    {
      auto w = create_recording(dir / name, port_header());
      ASSERT_TRUE(w.ok());
      for (uint64_t k = 1; k <= 40; ++k) ASSERT_TRUE(write_tick_row(*w, port_row(k)).ok());
    }
    Take take = read_take(dir / name);
    EXPECT_EQ(take.ticks.size(), 40u);
    EXPECT_FALSE(take.error);
  }
  EXPECT_EQ(oracle({"zstd-t", (dir / "d.oblr").string()}).out, "accepted\n");
}

TEST(FormatsOblrWriter, FaultsNameThePathOrTheSystem) {
  ScratchDir dir;
  const fs::path missing = dir / "no-such-dir" / "take.oblr";
  auto w = create_recording(missing, port_header());
  ASSERT_FALSE(w.ok());
  EXPECT_EQ(w.error().message, missing.string() + ": No such file or directory");

  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  // The plain buffer and the encoder hold the header back; the fault shows when bytes reach the
  // file, at the latest when it is finished.
  fs::create_symlink("/dev/full", dir / "full.jsonl");
  for (const fs::path& path : {dir / "full.jsonl", fs::path("/dev/full")}) {
    SCOPED_TRACE(path);
    auto w = create_recording(path, port_header());
    ASSERT_TRUE(w.ok());
    Status end = finish_recording(std::move(*w));
    ASSERT_FALSE(end.ok());
    EXPECT_EQ(end.error().message, "No space left on device");
  }

  auto big = create_recording("/dev/full", port_header());
  ASSERT_TRUE(big.ok());
  JsonValue row = port_row(1);
  row.set("pad", JsonValue::string(std::string(1 << 20, 'x')));  // more than the encoder holds back
  Status s = write_tick_row(*big, row);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message, "No space left on device");
  EXPECT_EQ(big->rows, 0u);
}

// --- Takes in both forms ------------------------------------------------------------------------

TEST(FormatsOblrTake, PlainAndCompressedReadBackTheSameRecords) {
  ScratchDir dir;
  constexpr uint64_t kRows = 100;
  write_take(dir / "take.jsonl", kRows);
  write_take(dir / "take.oblr", kRows);
  Take plain = read_take(dir / "take.jsonl");
  Take packed = read_take(dir / "take.oblr");
  ASSERT_EQ(plain.open_error, "");
  ASSERT_EQ(packed.open_error, "");
  EXPECT_FALSE(plain.error);
  EXPECT_FALSE(packed.error);
  EXPECT_EQ(plain.header, packed.header);
  EXPECT_EQ(plain.header_tree, port_header());
  EXPECT_EQ(packed.header_tree, port_header());
  ASSERT_EQ(plain.ticks.size(), kRows);
  ASSERT_EQ(packed.ticks.size(), kRows);
  for (uint64_t k = 1; k <= kRows; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(plain.ticks[k - 1], expected_tick(k));
    EXPECT_EQ(packed.ticks[k - 1], expected_tick(k));
    // The recorded input reads back to the record that was written, bit for bit.
    PortInput in = *port_input_from_value(*plain.ticks[k - 1].input);
    EXPECT_EQ(in, *port_input_from_value(*port_row(k).find("input")));
  }
  // The start snapshot comes back out of "sim".
  const JsonValue* snap = plain.header->sim->find("snapshot_b64");
  ASSERT_NE(snap, nullptr);
  EXPECT_EQ(*decode_base64_field(snap->str), (ByteBuffer{'O', 'B', 'L', 'S', 30, 0, 0, 0, 0xFF, 0x80}));

  // An init line in both forms: the same init record.
  const std::string init_line = R"({"type":"init","counter":99,"terrain_b64":"AAEC","state":{"struct_b64":"QQ=="}})";
  std::string text = file_bytes(dir / "take.jsonl");
  text.insert(text.find('\n') + 1, init_line + "\n");
  put_file(dir / "init.jsonl", text);
  ASSERT_EQ(oracle({"zstd", (dir / "init.jsonl").string(), (dir / "init.oblr").string()}).exit_code, 0);
  auto a = open_recording(dir / "init.jsonl");
  auto b = open_recording(dir / "init.oblr");
  ASSERT_TRUE(a.ok() && b.ok());
  ASSERT_TRUE(a->init && b->init);
  EXPECT_EQ(*a->init, *b->init);
  EXPECT_EQ(a->init->counter, 99u);
  EXPECT_EQ(a->init->terrain, (ByteBuffer{0, 1, 2}));
  EXPECT_EQ(a->init->tick.state_image, ByteBuffer{65});
  auto first = read_next_tick(*b);
  ASSERT_TRUE(first.ok() && first->has_value());
  EXPECT_EQ(**first, expected_tick(1));
  EXPECT_EQ(b->line_number, 3u);
}

// --- The zstd program and python ----------------------------------------------------------------

TEST(FormatsOblrOracle, TheZstdProgramReadsAndWritesTheSameStream) {
  ScratchDir dir;
  write_take(dir / "take.jsonl", 70);
  std::vector<uint64_t> flush_sizes;
  write_take(dir / "take.oblr", 70, &flush_sizes);
  const std::string plain = file_bytes(dir / "take.jsonl");

  auto dc = oracle({"zstd-dc", (dir / "take.oblr").string()});
  ASSERT_EQ(dc.exit_code, 0);
  EXPECT_TRUE(dc.out == plain) << "zstd -dc differs from the plain take";
  EXPECT_EQ(oracle({"zstd-t", (dir / "take.oblr").string()}).out, "accepted\n");

  // Compressed by the program, and two frames joined as `cat` joins them.
  ASSERT_EQ(oracle({"zstd", (dir / "take.jsonl").string(), (dir / "by-zstd.oblr").string()}).exit_code, 0);
  const size_t cut = plain.find('\n', plain.size() / 2) + 1;
  put_file(dir / "part1", plain.substr(0, cut));
  put_file(dir / "part2", plain.substr(cut));
  ASSERT_EQ(oracle({"zstd", (dir / "part1").string(), (dir / "part1.zst").string()}).exit_code, 0);
  ASSERT_EQ(oracle({"zstd", (dir / "part2").string(), (dir / "part2.zst").string()}).exit_code, 0);
  put_file(dir / "joined.oblr", file_bytes(dir / "part1.zst") + file_bytes(dir / "part2.zst"));
  for (const char* name : {"by-zstd.oblr", "joined.oblr"}) {
    SCOPED_TRACE(name);
    Take take = read_take(dir / name);
    ASSERT_EQ(take.open_error, "");
    EXPECT_FALSE(take.error);
    ASSERT_EQ(take.ticks.size(), 70u);
    for (uint64_t k = 1; k <= 70; ++k) EXPECT_EQ(take.ticks[k - 1], expected_tick(k));
  }

  // Copies cut inside the frame read to the last flush before the cut, then fail; so does zstd -t.
  ASSERT_EQ(flush_sizes.size(), 2u);
  const std::string packed = file_bytes(dir / "take.oblr");
  const std::pair<uint64_t, size_t> cuts[] = {
      {flush_sizes[0], 32}, {flush_sizes[0] + 1, 32}, {flush_sizes[1] - 1, 32},
      {flush_sizes[1], 64}, {packed.size() - 1, 64},
  };
  for (const auto& [size, rows] : cuts) {
    SCOPED_TRACE(size);
    put_file(dir / "cut.oblr", std::string_view(packed).substr(0, size));
    Take take = read_take(dir / "cut.oblr");
    ASSERT_EQ(take.open_error, "");
    EXPECT_EQ(take.ticks.size(), rows);
    EXPECT_EQ(take.error, "incomplete frame");
    EXPECT_EQ(oracle({"zstd-t", (dir / "cut.oblr").string()}).out, "refused\n");
  }
}

TEST(FormatsOblrOracle, PythonReadsEveryLineToTheSameValues) {
  ScratchDir dir;
  write_take(dir / "take.jsonl", 40);
  auto run = oracle({"lines", (dir / "take.jsonl").string()});
  ASSERT_EQ(run.exit_code, 0) << run.out;
  std::vector<JsonValue> written = {port_header()};
  for (uint64_t k = 1; k <= 40; ++k) written.push_back(port_row(k));
  std::istringstream lines(run.out);
  std::string line;
  size_t n = 0;
  while (std::getline(lines, line)) {
    ASSERT_LT(n, written.size());
    SCOPED_TRACE(line);
    auto back = parse_json_value(line);
    ASSERT_TRUE(back.ok()) << back.error().message;
    EXPECT_EQ(to_json_text(*back), to_json_text(written[n]));
    ++n;
  }
  EXPECT_EQ(n, written.size());
}

TEST(FormatsOblrOracle, Base64AgreesWithPython) {
  std::mt19937 rng(49);
  std::vector<ByteBuffer> blobs;
  for (size_t n = 0; n < 70; ++n) {
    ByteBuffer b(n < 40 ? n : n * 97);
    for (auto& byte : b) byte = static_cast<uint8_t>(rng());
    blobs.push_back(std::move(b));
  }
  std::string input;
  static constexpr char kHex[] = "0123456789abcdef";
  for (const auto& b : blobs) {
    input += 'x';
    for (uint8_t byte : b) {
      input += kHex[byte >> 4];
      input += kHex[byte & 15];
    }
    input += '\n';
  }
  auto run = oracle({"base64"}, input);
  ASSERT_EQ(run.exit_code, 0);
  std::istringstream lines(run.out);
  std::string text;
  for (const auto& b : blobs) {
    ASSERT_TRUE(std::getline(lines, text));
    EXPECT_EQ(encode_base64(b), text);
    auto back = decode_base64(text);
    ASSERT_TRUE(back.ok()) << to_string(back.error());
    EXPECT_EQ(*back, b);
  }
}

}  // namespace
}  // namespace ruv::formats::oblr_file_test
