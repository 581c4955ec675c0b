// Reading and writing a level package's things document of about 1 MB, as the importer writes it
// (pretty JSON, keys in declaration order).
#include <benchmark/benchmark.h>

#include <string>

#include "formats/json_record.hpp"
#include "formats/level_records.hpp"

namespace {

using namespace ruv::formats;

// Adds things until their pretty text reaches the wanted size. The size is found by writing out
// the whole document, so it is tested only at every 256th slot, and the result may overshoot by up
// to that many things.
Things things_of_size(size_t bytes) {
  Things things;
  uint32_t state = 7;
  // The state is unsigned and wraps at 32 bits, so the sequence is the same on every run.
  auto next = [&] { return state = state * 1664525u + 1013904223u; };
  for (uint32_t slot = 0;; ++slot) {
    if (slot % 256 == 0 && to_json_text(things, JsonWriter::Style::pretty).size() >= bytes) break;
    // Values in a braced list are evaluated from left to right, so each field gets the same draw
    // under any compiler. Parentheses would not promise that order.
    Thing t{slot, (next() & 1) != 0 ? ThingKind::marker : ThingKind::entity,
            static_cast<uint16_t>(next() % 16), static_cast<uint16_t>(next() % 64),
            static_cast<uint16_t>(next() % 256), static_cast<uint16_t>(next() % 256),
            static_cast<uint16_t>(next() % 1000), static_cast<uint16_t>(next() % 10),
            static_cast<uint16_t>(next() % 500), static_cast<uint16_t>(next() % 2000),
            static_cast<uint16_t>(next() % 2000), std::nullopt};
    // One thing in three carries the optional value, so the reader and the writer meet it both
    // present and absent.
    if (slot % 3 == 0) t.par3 = static_cast<uint16_t>(next());
    things.things.push_back(t);
  }
  return things;
}

// Built on the first call and then kept, so the two reading benchmarks parse the same text. Both
// fetch it before their loops, which keeps its building out of the time.
const std::string& document() {
  static const std::string text = to_json_text(things_of_size(1 << 20), JsonWriter::Style::pretty) + "\n";
  return text;
}

void BM_ReadThings(benchmark::State& state) {
  const std::string& text = document();
  for (auto _ : state) {
    auto things = parse_things(text);
    if (!things.ok()) state.SkipWithError(things.error().message.c_str());
    benchmark::DoNotOptimize(things);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["doc_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ReadThings)->Unit(benchmark::kMillisecond);

// Parses the same text into a generic tree, to set beside the time of the typed reader above.
void BM_ReadThingsAsValueTree(benchmark::State& state) {
  const std::string& text = document();
  for (auto _ : state) {
    auto tree = parse_json_value(text);
    benchmark::DoNotOptimize(tree);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadThingsAsValueTree)->Unit(benchmark::kMillisecond);

void BM_WriteThings(benchmark::State& state) {
  const Things things = things_of_size(1 << 20);
  // Carries the text's size out of the loop. The things do not change, so the last size holds for
  // every pass.
  size_t bytes = 0;
  for (auto _ : state) {
    std::string text = to_json_text(things, JsonWriter::Style::pretty);
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_WriteThings)->Unit(benchmark::kMillisecond);

}  // namespace
