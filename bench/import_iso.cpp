// Indexing an ISO 9660 image held in memory (a CD-sized tree of 64 directories of 64 files each)
// and looking members up by path in the index.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "import/iso.hpp"

namespace {

using namespace ruv::import;

// Builds an ISO 9660 image in one zeroed vector, then times indexing it and finding paths in that
// index. make_image lays down the volume descriptor, the root and the directories through
// put_directory and put_record. read_at then serves byte ranges of the vector through the raw
// pointer held in IsoBytes, so the vector has to outlive its use there. The image is built before
// the timed loops, which keeps its cost out of the results.
std::string numbered(const char* pattern, uint32_t a, uint32_t b = 0) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, a, b);
  return text;
}

constexpr uint32_t kDirs = 64;
constexpr uint32_t kFilesPerDir = 64;

// Returns the record's length, padded to an even number: an 11-character name gives 44 bytes, a
// 12-character one 33 + 12 + 1 = 46. The length has to fit the single byte r[0].
size_t put_record(std::vector<uint8_t>& image, size_t at, const std::string& name, uint32_t first, uint32_t length,
                  bool dir) {
  const size_t len = 33 + name.size() + (name.size() % 2 == 0 ? 1 : 0);
  uint8_t* r = image.data() + at;
  r[0] = static_cast<uint8_t>(len);
  for (int i = 0; i < 4; ++i) {
    // Only the little-endian copies of the sector and length are filled in; the big-endian halves
    // after them keep the image's zeros.
    r[2 + i] = static_cast<uint8_t>(first >> (8 * i));
    r[10 + i] = static_cast<uint8_t>(length >> (8 * i));
  }
  r[25] = dir ? 2 : 0;
  r[32] = static_cast<uint8_t>(name.size());
  std::memcpy(r + 33, name.data(), name.size());
  return len;
}

// Directory records packed into sectors: a record never crosses a sector's end.
void put_directory(std::vector<uint8_t>& image, uint32_t sector, uint32_t sectors,
                   const std::vector<std::pair<std::string, std::pair<uint32_t, bool>>>& records) {
  size_t at = static_cast<size_t>(sector) * 2048;
  const size_t end = at + static_cast<size_t>(sectors) * 2048;
  for (const auto& [name, what] : records) {
    // Counts the pad byte even for an odd-length name, so this is at most one more than put_record
    // uses.
    const size_t len = 33 + name.size() + 1;
    // The skipped tail stays zero. The 64 file records of a directory take 2,924 bytes, hence two
    // sectors for each.
    if (at / 2048 != (at + len) / 2048) at = (at / 2048 + 1) * 2048;
    if (at + len > end) break;
    at += put_record(image, at, name, what.first, what.second ? 2048 * 2 : 100, what.second);
  }
}

std::vector<uint8_t> make_image() {
  const uint32_t root = 18, first_dir = 20, first_data = first_dir + 2 * kDirs;
  std::vector<uint8_t> image(static_cast<size_t>(first_data + kDirs * kFilesPerDir) * 2048, 0);
  uint8_t* pvd = image.data() + 16 * 2048;
  pvd[0] = 1;
  std::memcpy(pvd + 1, "CD001", 5);
  // A literal "\0" would convert to an empty string; the explicit count gives the one-byte name
  // the root needs.
  put_record(image, 16 * 2048 + 156, std::string(1, '\0'), root, 2 * 2048, true);
  std::vector<std::pair<std::string, std::pair<uint32_t, bool>>> dirs;
  for (uint32_t d = 0; d < kDirs; ++d) dirs.push_back({numbered("DIR%u", d), {first_dir + 2 * d, true}});
  put_directory(image, root, 2, dirs);
  for (uint32_t d = 0; d < kDirs; ++d) {
    std::vector<std::pair<std::string, std::pair<uint32_t, bool>>> files;
    for (uint32_t f = 0; f < kFilesPerDir; ++f) {
      files.push_back({numbered("FILE%u.DAT;1", f), {first_data + d * kFilesPerDir + f, false}});
    }
    put_directory(image, first_dir + 2 * d, 2, files);
  }
  return image;
}

ruv::Status read_at(const void* context, uint64_t offset, std::span<uint8_t> out) {
  const auto& image = *static_cast<const std::vector<uint8_t>*>(context);
  // Subtracting only after the first test avoids the wrap that offset + out.size() could have.
  if (offset > image.size() || out.size() > image.size() - offset) return ruv::make_error("failed to fill whole buffer");
  std::memcpy(out.data(), image.data() + offset, out.size());
  return {};
}

void BM_IsoIndex(benchmark::State& state) {
  const std::vector<uint8_t> image = make_image();
  const IsoBytes bytes{&image, image.size(), &read_at};
  size_t members = 0;
  for (auto _ : state) {
    auto indexed = index_iso_image(bytes, "bench.iso");
    members = indexed->index.size();
    benchmark::DoNotOptimize(members);
  }
  state.counters["members"] = static_cast<double>(members);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * members));
}
BENCHMARK(BM_IsoIndex);

void BM_IsoLookup(benchmark::State& state) {
  const std::vector<uint8_t> image = make_image();
  const IsoImage indexed = index_iso_image(IsoBytes{&image, image.size(), &read_at}, "bench.iso").value();
  std::vector<std::string> paths;
  // Ten paths (d = 0, 7, ... 63), in lower case and without the ";1" that the image's names carry.
  for (uint32_t d = 0; d < kDirs; d += 7) paths.push_back(numbered("dir%u/file%u.dat", d, d));
  for (auto _ : state) {
    for (const std::string& p : paths) benchmark::DoNotOptimize(iso_has_member(indexed, p));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * paths.size()));
}
BENCHMARK(BM_IsoLookup);

}  // namespace
