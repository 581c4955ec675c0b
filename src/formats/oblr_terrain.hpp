#pragma once
// The terrain planes of a recording: created from the header's declaration, changed by the base
// and delta of every tick line in order, and read out by name after each tick.
//
// Base: the planes' bytes one after another in declared order. Delta: per plane in declared
// order a u32 count, then `count` entries of a u16 cell index and a u8 value (little-endian).
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "formats/oblr.hpp"
#include "formats/oblr_records.hpp"

namespace ruv::formats {

// The most plane bytes a declaration may ask for.
inline constexpr uint64_t kMaxRecordedTerrainBytes = uint64_t{64} << 20;

struct RecordedTerrain {
  TerrainDecl decl;
  uint64_t cells = 0;  // cells per plane
  std::vector<ByteBuffer> planes;
  bool has_base = false;
};

// All planes zero, no base yet. A declaration of more than kMaxRecordedTerrainBytes plane bytes
// fails with "terrain declaration too large: {} planes of {} × {} cells".
Result<RecordedTerrain> new_recorded_terrain(const TerrainDecl& decl);

// Applies a tick line's base (first) and delta. A base of the wrong length changes nothing; a
// delta is checked whole before any cell is written.
Status apply_terrain_record(RecordedTerrain& terrain, const TerrainBlobs& blobs);

// The plane of the first declared name equal to `name`, base or not.
std::optional<std::span<const uint8_t>> terrain_plane_by_name(const RecordedTerrain& terrain, std::string_view name);

struct TerrainCorePlanes {
  std::span<const uint8_t> height;
  std::span<const uint8_t> type;
  std::optional<std::span<const uint8_t>> ceiling;
  std::optional<std::span<const uint8_t>> angle;
};
// None before the first base, or when "height" or "type" is not declared.
std::optional<TerrainCorePlanes> terrain_core_planes(const RecordedTerrain& terrain);

}  // namespace ruv::formats
