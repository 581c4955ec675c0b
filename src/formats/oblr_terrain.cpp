/*
 * Keeps the terrain planes of a recording as one byte buffer per declared plane. The declaration
 * fixes the number and size of the buffers, and later tick records only overwrite bytes inside
 * them. Records must be applied in recording order, since a delta holds just the cells it sets.
 * Lookups by name return views into the same buffers, and the core planes are withheld until a
 * base has been applied.
 */
#include "formats/oblr_terrain.hpp"

#include <algorithm>
#include <string>

namespace ruv::formats {

namespace {

// One decoded delta entry, held back until the whole delta has passed its checks.
struct DeltaEntry {
  uint32_t plane;
  uint16_t cell;
  uint8_t value;
};

std::string plane_text(size_t plane) { return "terrain delta: plane " + std::to_string(plane); }

}  // namespace

Result<RecordedTerrain> new_recorded_terrain(const TerrainDecl& decl) {
  const uint64_t cells = uint64_t{decl.dims[0]} * decl.dims[1];
  uint64_t total = 0;
  // The limit itself is accepted: 4 planes of 4096 × 4096 cells make exactly 67108864 bytes.
  if (__builtin_mul_overflow(cells, uint64_t{decl.planes.size()}, &total) || total > kMaxRecordedTerrainBytes) {
    return make_error("terrain declaration too large: " + std::to_string(decl.planes.size()) + " planes of " +
                      std::to_string(decl.dims[0]) + " \u00d7 " + std::to_string(decl.dims[1]) + " cells");
  }
  RecordedTerrain terrain;
  terrain.decl = decl;
  terrain.cells = cells;
  // With no planes the product may be any size; nothing is allocated then.
  terrain.planes.resize(decl.planes.size());
  for (ByteBuffer& plane : terrain.planes) plane.assign(static_cast<size_t>(cells), 0);
  return terrain;
}

Status apply_terrain_record(RecordedTerrain& terrain, const TerrainBlobs& blobs) {
  const size_t plane_count = terrain.planes.size();
  const auto cells = static_cast<size_t>(terrain.cells);
  if (blobs.base) {
    const size_t want = plane_count * cells;
    if (blobs.base->size() != want) {
      return make_error("terrain base is " + std::to_string(blobs.base->size()) + " bytes, want " +
                        std::to_string(want) + " (" + std::to_string(plane_count) + " planes \u00d7 " +
                        std::to_string(cells) + ")");
    }
    // Plane i starts at byte i * cells, so with 4 cells per plane, plane 2 takes bytes 8 to 11.
    for (size_t i = 0; i < plane_count; ++i) {
      std::copy_n(blobs.base->begin() + static_cast<std::ptrdiff_t>(i * cells), cells, terrain.planes[i].begin());
    }
    terrain.has_base = true;
  }
  // A delta that fails here leaves a base from the same record applied. A delta without any
  // earlier base is written over the zeros, and has_base stays false.
  if (blobs.delta) {
    const ByteBuffer& d = *blobs.delta;
    std::vector<DeltaEntry> entries;
    size_t at = 0;
    for (size_t i = 0; i < plane_count; ++i) {
      // Each advance of `at` is checked against the bytes left, so this subtraction cannot wrap.
      if (d.size() - at < 4) return make_error(plane_text(i) + " count truncated");
      const uint64_t count = uint64_t{d[at]} | (uint64_t{d[at + 1]} << 8) | (uint64_t{d[at + 2]} << 16) |
                             (uint64_t{d[at + 3]} << 24);
      at += 4;
      // The count is 64 bits wide so that the largest u32 count times 3 does not wrap and pass the
      // test.
      if (count * 3 > d.size() - at) return make_error(plane_text(i) + " entries truncated");
      for (uint64_t k = 0; k < count; ++k, at += 3) {
        const auto cell = static_cast<uint16_t>(d[at] | (d[at + 1] << 8));
        // Cell indexes are u16, so in a plane of more than 65536 cells the later ones can change
        // only through a base.
        if (cell >= terrain.cells) {
          return make_error(plane_text(i) + " cell " + std::to_string(cell) + " out of range (< " +
                            std::to_string(terrain.cells) + ")");
        }
        entries.push_back({static_cast<uint32_t>(i), cell, d[at + 2]});
      }
    }
    if (at != d.size()) {
      return make_error("terrain delta: " + std::to_string(d.size() - at) + " trailing bytes after " +
                        std::to_string(plane_count) + " planes");
    }
    // Entries are applied in delta order, so the last one wins when a cell is repeated.
    for (const DeltaEntry& e : entries) terrain.planes[e.plane][e.cell] = e.value;
  }
  return {};
}

std::optional<std::span<const uint8_t>> terrain_plane_by_name(const RecordedTerrain& terrain, std::string_view name) {
  for (size_t i = 0; i < terrain.decl.planes.size(); ++i) {
    // The view shares the terrain's bytes: it shows the changes of later records and must not
    // outlive the buffer.
    if (terrain.decl.planes[i] == name) return std::span<const uint8_t>(terrain.planes[i]);
  }
  return std::nullopt;
}

std::optional<TerrainCorePlanes> terrain_core_planes(const RecordedTerrain& terrain) {
  if (!terrain.has_base) return std::nullopt;
  auto height = terrain_plane_by_name(terrain, "height");
  auto type = terrain_plane_by_name(terrain, "type");
  if (!height || !type) return std::nullopt;
  return TerrainCorePlanes{*height, *type, terrain_plane_by_name(terrain, "ceiling"),
                           terrain_plane_by_name(terrain, "angle")};
}

}  // namespace ruv::formats
