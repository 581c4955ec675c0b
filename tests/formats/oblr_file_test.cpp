// Recordings on disk: the writer's choice of form, its flushes and faults, takes read back in
// both forms, and the zstd program's and python's view of what was written.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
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
  sim["snapshot_b64"] = JsonValue(encode_base64(snapshot));
  sim["thrust_model"] = JsonValue("classic");
  sim["pool"] = JsonValue(static_cast<uint64_t>(20000));
  h["sim"] = std::move(sim);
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
  row["t"] = JsonValue(static_cast<uint64_t>(k));
  row["input"] = port_input_to_value(in);
  char hash[17];
  std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(k * 0x9E3779B97F4A7C15ull));
  row["hash"] = JsonValue(hash);
  if (k % 17 == 4) {
    JsonValue set = JsonValue::object();
    set["zoom"] = JsonValue(static_cast<double>(1.25));
    set["label"] = JsonValue("caf\u00e9 \u2603 \x01\t\"q\"\\");
    set["big"] = JsonValue(static_cast<uint64_t>(UINT64_MAX));
    set["neg"] = json_integer(INT64_MIN);
    set["tiny"] = JsonValue(static_cast<double>(5e-324));
    set["huge"] = JsonValue(static_cast<double>(1e300));
    row["set"] = std::move(set);
  }
  return row;
}

// The tick record that reading port_row(k) must give.
TickRecord expected_tick(uint64_t k) {
  JsonValue row = port_row(k);
  TickRecord t;
  t.t = k;
  t.input = *json_member(row, "input");
  t.hash = k * 0x9E3779B97F4A7C15ull;
  if (const JsonValue* set = json_member(row, "set")) t.set = *set;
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
  bool unfinished = false;  // the reader's word at the end
};

Take read_from(Result<RecordingReader> r) {
  Take take;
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
  take.unfinished = r->unfinished;
  return take;
}

Take read_take(const fs::path& path) { return read_from(open_recording(path)); }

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
    EXPECT_FALSE(take.unfinished);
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
  row["t"] = JsonValue(static_cast<uint64_t>(5));
  row["input"] = JsonValue::object();
  row["hash"] = JsonValue("00000000000000ff");
  auto w = create_recording(dir / "r.jsonl", JsonValue::object());
  ASSERT_TRUE(write_tick_row(*w, row).ok());
  ASSERT_TRUE(finish_recording(std::move(*w)).ok());
  EXPECT_EQ(file_bytes(dir / "r.jsonl"), "{}\n{\"hash\":\"00000000000000ff\",\"input\":{},\"t\":5}\n");
}

// The header reaches the file at once and the rows every 32 rows; the file as it stands, with the
// writer still open, is a take that says it was not finished, until it is.
TEST(FormatsOblrWriter, FlushesTheHeaderAndEvery32ndRow) {
  ScratchDir dir;
  for (const char* name : {"f.jsonl", "f.oblr"}) {
    SCOPED_TRACE(name);
    const fs::path path = dir / name;
    auto w = create_recording(path, port_header());
    ASSERT_TRUE(w.ok());
    Take opened = read_take(path);
    ASSERT_EQ(opened.open_error, "");
    EXPECT_EQ(opened.header_tree, port_header());
    EXPECT_TRUE(opened.ticks.empty());
    EXPECT_TRUE(opened.unfinished);
    const uint64_t header_size = fs::file_size(path);
    for (uint64_t k = 1; k <= 31; ++k) ASSERT_TRUE(write_tick_row(*w, port_row(k)).ok());
    EXPECT_EQ(w->rows, 31u);
    EXPECT_EQ(w->rows_since_flush, 31u);
    EXPECT_EQ(fs::file_size(path), header_size);  // no row reached the file yet
    ASSERT_TRUE(write_tick_row(*w, port_row(32)).ok());
    EXPECT_EQ(w->rows, 32u);
    EXPECT_EQ(w->rows_since_flush, 0u);
    Take partial = read_take(path);
    ASSERT_EQ(partial.open_error, "");
    EXPECT_EQ(partial.ticks.size(), 32u);
    EXPECT_FALSE(partial.error);
    EXPECT_TRUE(partial.unfinished);
    ASSERT_TRUE(write_tick_row(*w, port_row(33)).ok());
    EXPECT_EQ(w->rows_since_flush, 1u);
    ASSERT_TRUE(finish_recording(std::move(*w)).ok());
    Take whole = read_take(path);
    EXPECT_EQ(whole.ticks.size(), 33u);
    EXPECT_FALSE(whole.error);
    EXPECT_FALSE(whole.unfinished);
  }
}

// A writer dropped unfinished leaves every row it was given in the file, whole, and the file says
// it was not finished: the zstd frame stays open.
TEST(FormatsOblrWriter, ADroppedWriterLeavesItsRowsUnfinished) {
  ScratchDir dir;
  for (const char* name : {"d.jsonl", "d.oblr"}) {
    SCOPED_TRACE(name);
    {
      auto w = create_recording(dir / name, port_header());
      ASSERT_TRUE(w.ok());
      for (uint64_t k = 1; k <= 40; ++k) ASSERT_TRUE(write_tick_row(*w, port_row(k)).ok());
    }
    Take take = read_take(dir / name);
    ASSERT_EQ(take.ticks.size(), 40u);
    EXPECT_EQ(take.ticks.back(), expected_tick(40));
    EXPECT_FALSE(take.error);
    EXPECT_TRUE(take.unfinished);
  }
  EXPECT_FALSE(file_bytes(dir / "d.jsonl").ends_with("\n"));
  EXPECT_EQ(oracle({"zstd-t", (dir / "d.oblr").string()}).out, "refused\n");
}

TEST(FormatsOblrWriter, FaultsNameThePathOrTheSystem) {
  ScratchDir dir;
  const fs::path missing = dir / "no-such-dir" / "take.oblr";
  auto w = create_recording(missing, port_header());
  ASSERT_FALSE(w.ok());
  EXPECT_EQ(w.error().message, missing.string() + ": No such file or directory");

  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  // The header goes through to the file at creation, so a full disk shows there.
  fs::create_symlink("/dev/full", dir / "full.jsonl");
  for (const fs::path& path : {dir / "full.jsonl", fs::path("/dev/full")}) {
    SCOPED_TRACE(path);
    auto w = create_recording(path, port_header());
    ASSERT_FALSE(w.ok());
    EXPECT_EQ(w.error().message, "No space left on device");
  }
}

// In a child process: a take of 32 rows, then a row past a file-size limit. Exits 0 when every
// expectation held, else 1 with the failed ones on standard error.
[[noreturn]] void write_past_a_size_limit(const fs::path& path, const std::string& noise) {
  std::string faults;
  const auto expect = [&](bool ok, const std::string& what) {
    if (!ok) faults += what + "\n";
  };
  std::signal(SIGXFSZ, SIG_IGN);
  auto w = create_recording(path, port_header());
  expect(w.ok(), "created");
  for (uint64_t k = 1; k <= 32; ++k) expect(write_tick_row(*w, port_row(k)).ok(), "row");
  const uint64_t flushed = fs::file_size(path);
  rlimit limit{};
  limit.rlim_cur = static_cast<rlim_t>(flushed + 100);
  limit.rlim_max = RLIM_INFINITY;
  expect(setrlimit(RLIMIT_FSIZE, &limit) == 0, "limit");
  JsonValue big = port_row(33);
  big["pad"] = JsonValue(noise);  // more than any buffer holds back
  Status failed = write_tick_row(*w, big);
  expect(!failed.ok() && failed.error().message == "File too large", "the write past the limit fails");
  Status next = write_tick_row(*w, port_row(34));
  expect(!next.ok() && next.error().message == "an earlier write to this recording failed", "next row");
  expect(!finish_recording(std::move(*w)).ok(), "the finish fails");
  expect(fs::file_size(path) <= flushed + 100, "nothing past the limit");
  Take take = read_take(path);
  expect(take.open_error.empty() && !take.error && take.unfinished, "read as unfinished");
  expect(take.ticks.size() == 32 && take.ticks.back() == expected_tick(32), "the 32 rows");
  std::fputs(faults.c_str(), stderr);
  std::_Exit(faults.empty() ? 0 : 1);
}

// After a failed write the writer writes nothing more, so no bytes follow a gap in the file: later
// rows and the finish fail, and the file reads its whole rows and says it was not finished. The
// write fails past a file-size limit, set in a child process.
TEST(FormatsOblrWriter, AFailedWriteEndsTheWriting) {
  ScratchDir dir;
  std::mt19937 rng(7);
  std::string noise(1 << 20, ' ');
  for (char& c : noise) c = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"[rng() % 64];
  for (const char* name : {"w.jsonl", "w.oblr"}) {
    SCOPED_TRACE(name);
    EXPECT_EXIT(write_past_a_size_limit(dir / name, noise), testing::ExitedWithCode(0), "");
  }
}

// Every cut of a take, plain or compressed, reads the whole rows before the cut, in order and
// without a fault, and says that the take was not finished; a row cut inside its text, or inside
// a character, is left out. The whole file reads as finished.
TEST(FormatsOblrTake, ACutTakeReadsItsWholeRows) {
  ScratchDir dir;
  constexpr uint64_t kRows = 40;  // row 4 holds characters of two and three bytes
  write_take(dir / "take.jsonl", kRows);
  write_take(dir / "take.oblr", kRows);
  const std::string plain = file_bytes(dir / "take.jsonl");
  std::vector<size_t> row_ends;  // where each row's text ends, its line feed not counted
  for (size_t at = plain.find('\n'); at != std::string::npos; at = plain.find('\n', at + 1)) row_ends.push_back(at);
  ASSERT_EQ(row_ends.size(), kRows + 1);
  const size_t header_end = row_ends.front();
  row_ends.erase(row_ends.begin());
  // Cuts around every line feed, and at every byte of row 4.
  std::vector<size_t> cuts;
  for (size_t end : row_ends)
    for (size_t c = end - 2; c <= std::min(end + 2, plain.size()); ++c) cuts.push_back(c);
  for (size_t c = row_ends[2] + 1; c < row_ends[3]; ++c) cuts.push_back(c);
  cuts.push_back(header_end);
  for (size_t cut : cuts) {
    SCOPED_TRACE(cut);
    Take take = read_from(open_recording_bytes(std::string_view(plain).substr(0, cut)));
    ASSERT_EQ(take.open_error, "");
    ASSERT_FALSE(take.error) << *take.error;
    const size_t whole = static_cast<size_t>(std::upper_bound(row_ends.begin(), row_ends.end(), cut) - row_ends.begin());
    ASSERT_EQ(take.ticks.size(), whole);
    if (whole > 0) {
      ASSERT_EQ(take.ticks.back(), expected_tick(whole));
    }
    // Only the finish leaves a line feed at the end of the file; the writer sends it with the next
    // line otherwise.
    ASSERT_EQ(take.unfinished, plain[cut - 1] != '\n');
  }
  // Every byte near the end, where the last rows' block is; every 5th byte before.
  const std::string packed = file_bytes(dir / "take.oblr");
  size_t before = 0;
  for (size_t cut = 4; cut <= packed.size(); cut += cut + 300 < packed.size() ? 5 : 1) {
    SCOPED_TRACE(cut);
    Take take = read_from(open_recording_bytes(std::string_view(packed).substr(0, cut)));
    if (!take.open_error.empty()) {
      ASSERT_EQ(take.open_error, "empty recording");  // the header's block is not all there yet
      continue;
    }
    ASSERT_FALSE(take.error) << *take.error;
    ASSERT_GE(take.ticks.size(), before);
    before = take.ticks.size();
    for (size_t k = 0; k < take.ticks.size(); ++k) ASSERT_EQ(take.ticks[k], expected_tick(k + 1));
    ASSERT_EQ(take.unfinished, cut < packed.size());
  }
  EXPECT_EQ(before, kRows);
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
    EXPECT_EQ(in, *port_input_from_value(*json_member(port_row(k), "input")));
  }
  // The start snapshot comes back out of "sim".
  const JsonValue* snap = json_member(*plain.header->sim, "snapshot_b64");
  ASSERT_NE(snap, nullptr);
  EXPECT_EQ(*decode_base64_field(snap->get<std::string>()), (ByteBuffer{'O', 'B', 'L', 'S', 30, 0, 0, 0, 0xFF, 0x80}));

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

  // Copies cut inside the frame read to the last flush before the cut and say they were not
  // finished; zstd -t refuses them.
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
    EXPECT_FALSE(take.error);
    EXPECT_TRUE(take.unfinished);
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
