// Recordings over arbitrary bytes. The first byte picks the entry:
//   0: a whole file through the reader, as it stands or (when the second byte is odd) packed
//      into a zstd frame first, so that packed inputs reach the line reader too;
//   1: one tick line;
//   2: the recorded terrain: a declaration from the first bytes, then a base and a delta.
#include <zstd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "formats/oblr.hpp"
#include "formats/oblr_reader.hpp"
#include "formats/oblr_terrain.hpp"
#include "harness.hpp"

namespace fuzz_formats_recording {

namespace {

using namespace ruv::formats;

void check(bool ok) {
  if (!ok) __builtin_trap();
}

void whole_file(std::string_view data) {
  std::string packed;
  if (!data.empty() && (static_cast<uint8_t>(data[0]) & 1) != 0) {
    data.remove_prefix(1);
    packed.resize(ZSTD_compressBound(data.size()));
    static ZSTD_CCtx* const cctx = ZSTD_createCCtx();
    const size_t n = ZSTD_compressCCtx(cctx, packed.data(), packed.size(), data.data(), data.size(), 1);
    check(!ZSTD_isError(n));
    packed.resize(n);
    data = packed;
  } else if (!data.empty()) {
    data.remove_prefix(1);
  }
  auto reader = open_recording_bytes(data);
  if (!reader.ok()) {
    check(!reader.error().message.empty());
    return;
  }
  (void)capture_volcano_guard(*reader);
  (void)game_family_of(reader->header.game);
  for (int k = 0; k < 10000; ++k) {
    const uint64_t before = reader->line_number;
    auto next = read_next_tick(*reader);
    if (next.ok() && !next->has_value()) break;
    check(reader->line_number >= before);
    check(reader->line.size() <= kMaxRecordingLineBytes + 1);
  }
}

void tick_line(std::string_view data) {
  auto tick = parse_tick_record(data, 2);
  auto state = parse_row_state_only(data);
  if (tick.ok() && tick->state_image) {
    // A line that decodes whole also reads for its state alone, to the same image.
    check(state.ok() && state->state && state->state->struct_b64);
    auto image = decode_base64_field(*state->state->struct_b64);
    check(image.ok() && *image == *tick->state_image);
    check(encode_base64(*image) == *state->state->struct_b64);
  }
}

void terrain(std::string_view data) {
  if (data.size() < 9) return;
  const auto* p = reinterpret_cast<const uint8_t*>(data.data());
  TerrainDecl decl;
  static const char* const kNames[] = {"height", "type", "ceiling", "angle", "shading", "type"};
  for (int k = 0; k < p[0] % 7; ++k) decl.planes.push_back(kNames[(p[0] / 7 + k) % 6]);
  std::memcpy(&decl.dims[0], p + 1, 4);
  std::memcpy(&decl.dims[1], p + 5, 4);
  data.remove_prefix(9);
  const unsigned __int128 bytes = static_cast<unsigned __int128>(decl.dims[0]) * decl.dims[1] * decl.planes.size();
  auto t = new_recorded_terrain(decl);
  check(t.ok() == (bytes <= kMaxRecordedTerrainBytes));
  if (!t.ok() || bytes > (1u << 16)) return;  // large planes only slow the search down
  // The rest: a flags byte, a base length (two bytes), the base, the delta.
  if (data.size() < 3) return;
  const uint8_t flags = static_cast<uint8_t>(data[0]);
  size_t base_len = static_cast<uint8_t>(data[1]) | (static_cast<size_t>(static_cast<uint8_t>(data[2])) << 8);
  data.remove_prefix(3);
  TerrainBlobs blobs;
  if ((flags & 1) != 0) {
    // Either the exact length of all planes or what the input holds.
    if ((flags & 4) != 0) base_len = static_cast<size_t>(bytes);
    base_len = std::min(base_len, data.size());
    blobs.base = ByteBuffer(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(base_len));
    data.remove_prefix(base_len);
  }
  if ((flags & 2) != 0) blobs.delta = ByteBuffer(data.begin(), data.end());
  const RecordedTerrain before = *t;
  auto applied = apply_terrain_record(*t, blobs);
  if (!applied.ok() && !(blobs.base && blobs.base->size() == bytes)) check(t->planes == before.planes);
  for (const auto& plane : t->planes) check(plane.size() == t->cells);
  if (auto core = terrain_core_planes(*t)) check(core->height.size() == t->cells);
}

// Executions per entry, printed when the process ends.
uint64_t g_runs[3] = {};
void print_runs() {
  std::fprintf(stderr, "runs per entry: file %llu, tick line %llu, terrain %llu\n",
               static_cast<unsigned long long>(g_runs[0]), static_cast<unsigned long long>(g_runs[1]),
               static_cast<unsigned long long>(g_runs[2]));
}

}  // namespace

RUV_FUZZ_ENTRY(data, size) {
  static const bool registered = std::atexit(print_runs) == 0;
  (void)registered;
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  ++g_runs[data[0] % 3];
  switch (data[0] % 3) {
    case 0: whole_file(rest); break;
    case 1: tick_line(rest); break;
    case 2: terrain(rest); break;
  }
  return 0;
}

}  // namespace fuzz_formats_recording
