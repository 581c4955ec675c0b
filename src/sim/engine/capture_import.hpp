#pragma once
// Capture imports: a decoded state image of an original game put into the World, so that the next
// tick starts from the recorded state, and the operations the replay runs around an import (terrain
// planes, level table, seeds, static terrain, the second game's autosave hook). The replay calls,
// per import: apply_terrain_planes with the capture's base terrain (and, for the second game,
// replace_level_table), the import, then apply_static_terrain and apply_replay_seeds.
//
// Every recorded index that reads the image or becomes a World slot is bounded: out of range is
// none. The human's recorded vaskel slot S is imported as an empty slot that holds seat 0's mail;
// it stays off the free stack and out of the recorded chains, and the seat's tile link puts it back
// at its recorded place in its cell list.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/result.hpp"
#include "sim/engine/capture_image.hpp"
#include "sim/engine/world.hpp"

namespace ruv::sim {

struct CaptureImportReport {
  bool free_stack_rebuilt = false;  // the recorded free list missed a free slot: rebuilt by scanning
  uint64_t recorded_free = 0;       // entries kept from the recorded free list
  uint64_t expected_free = 0;
  uint64_t imported_live = 0;
  uint64_t inexact_type_links = 0;
  uint32_t type_table_base = 0;     // first game: row 0 of the parameter table; second: the anchor
  uint16_t vaskel_slot = 0;         // S
  bool operator==(const CaptureImportReport&) const = default;
};

// Faults: "local player {} out of range", "human vaskel slot {} out of range", "human vaskel slot {}
// is class {}, want 3". On a fault the World has only the capture-imported flag set.
Result<CaptureImportReport> bind_take_to_world(World& world, const Vn1StructImage& image);
Result<CaptureImportReport> apply_take_tick(World& world, const Vn2StructImage& image);

// The first game's parameter-table row of a type link, and whether the link is exact.
struct TypeRow {
  uint8_t row = 0;
  bool exact = true;
};
TypeRow vn1_type_row(uint32_t link, uint32_t table_base);
TypeRow vn2_type_row(uint32_t link, uint32_t anchor);

// ---- Around an import ----

using TerrainPlanesCopy = TerrainPlanes;

TerrainPlanesCopy capture_terrain_planes(const World& world);
// Clears the static-terrain-applied flag, replaces the planes and sets the terrain-dirty flag. Planes
// that check_terrain_planes refuses are refused and the World is left as it was.
Status apply_terrain_planes(World& world, const TerrainPlanesCopy& planes);
std::vector<LevelTableRow> copy_level_table(const World& world);
void replace_level_table(World& world, std::span<const LevelTableRow> rows);
// Seed mode 1 sets the terrain random seed (unless RUV_NO_TRAND_SEED); shading bytes of the plane's
// length replace the shading plane (unless RUV_NO_SHADING_SEED): "measured shading {} cells, want {}".
Status apply_replay_seeds(World& world, std::optional<std::span<const uint8_t>> shading, uint16_t seed_mode,
                          uint16_t seed);
// All checks, then all copies: "measured terrain {}+{} cells, want {}+{}", "measured ceiling {} cells,
// want {}", "measured angle {} cells, want {}". Sets the static-terrain-applied flag.
Status apply_static_terrain(World& world, std::span<const uint8_t> height, std::span<const uint8_t> type,
                            std::optional<std::span<const uint8_t>> ceiling,
                            std::optional<std::span<const uint8_t>> angle);

struct AutosaveReport {
  uint64_t free_stack = 0;
  uint16_t watching = 0;
  uint16_t rebind_mask = 0;
  bool operator==(const AutosaveReport&) const = default;
};
// Fires once, on the tick where the capture's autosave marker becomes non-zero.
std::optional<AutosaveReport> replay_autosave_hook(World& world, const Vn2StructImage& previous,
                                                   const Vn2StructImage& current);

}  // namespace ruv::sim
