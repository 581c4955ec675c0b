// Recordings: decoding a capture's tick line that carries a 232,713-byte state image, reading a
// zstd take from memory, and writing one tick row into a level-9 zstd stream.
#include <benchmark/benchmark.h>
#include <zstd.h>

#include <filesystem>
#include <string>

#include "formats/oblr.hpp"
#include "formats/oblr_reader.hpp"
#include "formats/oblr_writer.hpp"
#include "formats/port_input.hpp"

namespace {

using namespace ruv::formats;

ByteBuffer state_image() {
  ByteBuffer image(232713);
  uint32_t s = 1;
  for (auto& b : image) {
    s = s * 1664525u + 1013904223u;
    // The top byte decides and the byte below it supplies the value, so the two use separate bits.
    // 160 of 256 top bytes give zero, about 62 percent.
    b = (s >> 24) < 160 ? 0 : static_cast<uint8_t>(s >> 16);  // mostly zeros, as state images are
  }
  return image;
}

const std::string& capture_line() {
  // The image's 232,713 bytes become 310,284 base64 characters, which make up nearly the whole
  // line.
  static const std::string line =
      R"({"t":1234,"obs":{"seat":0,"pos":[1,2,3]},"state":{"struct_b64":")" + encode_base64(state_image()) +
      R"(","ext":{"keys_b64":"AAAAAAAAAAA=","cursor_b64":"AQIDBA==","lbtn_b64":"AAA=","rbtn_b64":"AAA="}},)"
      R"("wallclock":99,"terrain_rand":7})" + "\n";
  return line;
}

// Builds the row of tick k. The input varies with k in cycles of 13, 300 and 4, so a full pattern
// returns only after 3,900 rows, while the hash text is the same in each row.
JsonValue port_row(uint64_t k) {
  PortInput in;
  in.thrust = 0.5f;
  in.yaw_delta = static_cast<float>(k % 13) * 0.37f;
  in.stick_x = static_cast<int16_t>(k % 300);
  in.fire_left = k % 4 == 0;
  JsonValue row = JsonValue::object();
  row["t"] = JsonValue(static_cast<uint64_t>(k));
  row["input"] = port_input_to_value(in);
  row["hash"] = JsonValue("0123456789abcdef");
  return row;
}

// A port take of 24 ticks a second for ten minutes, plain text and its zstd stream.
const std::string& plain_take() {
  static const std::string text = [] {
    std::string t = R"({"channels":{"hash":true,"input":"exact","obs":false,"state":false},"format":1,"game":"vn1","source":"port","tick_hz":24})"
                    "\n";
    // Ticks are numbered from 1, and ten minutes at 24 a second make 14,400 rows.
    for (uint64_t k = 1; k <= 24 * 600; ++k) t += to_json_text(port_row(k)) + "\n";
    return t;
  }();
  return text;
}

const std::string& packed_take() {
  static const std::string packed = [] {
    const std::string& text = plain_take();
    // The buffer starts at zstd's worst-case size, so the packed text always has room, and is then
    // cut to the length the call returns.
    std::string out(ZSTD_compressBound(text.size()), '\0');
    out.resize(ZSTD_compress(out.data(), out.size(), text.data(), text.size(), 9));
    return out;
  }();
  return packed;
}

void BM_DecodeCaptureLine(benchmark::State& state) {
  const std::string& line = capture_line();
  for (auto _ : state) {
    auto tick = parse_tick_record(line, 2);
    if (!tick.ok()) state.SkipWithError(tick.error().message.c_str());
    benchmark::DoNotOptimize(tick);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * line.size()));
}
BENCHMARK(BM_DecodeCaptureLine)->Unit(benchmark::kMicrosecond);

void BM_ReadPackedTake(benchmark::State& state) {
  // This first call also builds the plain text, so neither text is made while the clock runs.
  const std::string& packed = packed_take();
  for (auto _ : state) {
    auto reader = open_recording_bytes(packed);
    uint64_t ticks = 0;
    for (;;) {
      auto next = read_next_tick(*reader);
      // The pass ends at an empty result, which marks the end of the take, or at an error.
      if (!next.ok() || !next->has_value()) break;
      ++ticks;
    }
    benchmark::DoNotOptimize(ticks);
  }
  // Throughput of the decompressed text.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * plain_take().size()));
  state.counters["packed_bytes"] = static_cast<double>(packed.size());
}
BENCHMARK(BM_ReadPackedTake)->Unit(benchmark::kMillisecond);

void BM_WriteRowLevel9(benchmark::State& state) {
  // One writer serves all passes, so rows go into a single running stream and opening it is not
  // timed. The null device discards the output, which leaves disk speed out of the figure.
  auto writer = create_recording("/dev/null", JsonValue::object());  // no extension: zstd
  uint64_t k = 0;
  for (auto _ : state) {
    // Building the row is timed along with writing it. The increment comes first, so ticks start
    // at 1 and rise with every row.
    auto written = write_tick_row(*writer, port_row(++k));
    if (!written.ok()) state.SkipWithError(written.error().message.c_str());
  }
  (void)finish_recording(std::move(*writer));
}
BENCHMARK(BM_WriteRowLevel9)->Unit(benchmark::kMicrosecond);

}  // namespace
