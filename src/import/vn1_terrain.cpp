#include "import/vn1_terrain.hpp"

#include <memory>

#include "import/terrain_passes.hpp"
#include "sim/vn1/corners.hpp"

namespace ruv::import {

namespace {

using terrain::class_of;
using terrain::cross_slope;
using terrain::kCells;
using terrain::neighbour;
using terrain::Plane;
using terrain::TerrainRand;

static_assert(kVn1PlaneBytes == kCells);

struct Work {
  Plane height{};
  Plane cls{};    // class byte: class, covered flag, orientation
  Plane marks{};  // tile numbers in the end
  Plane shading{};
  std::array<uint32_t, kCells> visited{};  // number of the last river whose course holds the cell
};

uint8_t low8(uint32_t word) { return static_cast<uint8_t>(word & 0xFF); }

// A river source is drawn among 999 candidates; when none fits, one more draw is made and no
// further river follows. Each river turns at least its source into water, so the loop ends once
// the land runs out even for the largest counts.
void make_rivers(Work& w, const formats::GenParams& params, TerrainRand& rng) {
  const auto rivers = static_cast<int32_t>(params.river);
  const uint8_t sourc = low8(params.sourc);
  std::vector<uint32_t> course;
  for (int32_t river = 1; river <= rivers; ++river) {
    uint32_t source = kCells;
    for (int attempt = 0; attempt < 999; ++attempt) {
      const uint32_t drawn = rng.step();
      const uint32_t candidate = drawn == 65535 ? 0 : drawn;
      if (w.height[candidate] > sourc && w.cls[candidate] != 0) {
        source = candidate;
        break;
      }
    }
    if (source == kCells) {
      rng.step();
      return;
    }
    terrain::carve_river(w.height, w.cls, source, static_cast<uint32_t>(river), w.visited, course);
  }
}

// Among the classes of the eight neighbours: with a 3, also a 2, 4 or 5; without a 3, a 2, or
// both a 4 and a 5.
bool mixed_neighbourhood(const Plane& t, uint32_t c) {
  bool seen[8] = {};
  for (int k = 0; k < 8; ++k) seen[class_of(t, neighbour(c, k))] = true;
  if (seen[3]) return seen[2] || seen[4] || seen[5];
  return seen[2] || (seen[4] && seen[5]);
}

void demote_mixed(Plane& t, uint8_t cls) {
  for (uint32_t c = 0; c < kCells; ++c) {
    if (class_of(t, c) == cls && mixed_neighbourhood(t, c)) t[c] = 1;
  }
}

void rock_and_snow(Work& w, const formats::GenParams& params, bool expansion) {
  Plane& t = w.cls;
  const Plane& h = w.height;
  const uint8_t rock = expansion ? 1 : 6;
  const uint8_t rkste = low8(params.rkste);
  for (uint32_t c = 0; c < kCells; ++c) {
    if (t[c] != 0 && cross_slope(h, c) >= rkste) t[c] = rock;
  }
  if (!expansion) {
    demote_mixed(t, 6);
    return;
  }
  const uint8_t snlin = low8(params.snlin);
  const uint8_t snflt = low8(params.snflt);
  for (uint32_t c = 0; c < kCells; ++c) {
    if (h[c] > snlin && t[c] != 0 && cross_slope(h, c) < snflt) t[c] = 6;
  }
  demote_mixed(t, 6);
}

void lay_tiles(Work& w, TerrainRand& rng) {
  const std::vector<sim::CornerRow> rows = sim::vn1_corner_table_builtin();
  for (uint32_t c = 0; c < kCells; ++c) {
    const auto q = terrain::quad(c);
    const auto key = static_cast<size_t>(sim::corner_index(class_of(w.cls, q[0]), class_of(w.cls, q[1]),
                                                           class_of(w.cls, q[2]), class_of(w.cls, q[3])));
    const sim::CornerRow& row = rows[key];
    if (row.count == 0) {
      w.marks[c] = 1;
      continue;
    }
    uint32_t i = rng.step() % (row.count + 1u);
    if (i == row.count) i = 0;
    w.marks[c] = row.items[i];
    w.cls[c] = static_cast<uint8_t>(class_of(w.cls, c) + row.codes[i]);
  }
}

}  // namespace

Vn1TerrainPlanes vn1_terrain_from_field(const std::vector<int16_t>& field, const formats::GenParams& params,
                                        bool expansion) {
  RUV_ASSERT(field.size() == kCells);
  auto w = std::make_unique<Work>();
  const std::vector<uint8_t> heights = terrain::scale_heights(field);
  for (uint32_t c = 0; c < kCells; ++c) {
    w->height[c] = heights[c];
    w->cls[c] = heights[c] == 0 ? 0 : 5;
  }

  // The rivers and then the tile choices draw from one stream started at the seed.
  TerrainRand stream{static_cast<uint16_t>(params.seed)};
  make_rivers(*w, params, stream);
  terrain::level_water(w->height, w->cls);

  const uint8_t bhlin = low8(params.bhlin);
  const uint8_t bhflt = low8(params.bhflt);
  terrain::mark_flat_land(w->cls, w->height, params.snflt & 0xFFFF);
  terrain::part_flat_from_land(w->cls);
  terrain::mark_low_land(w->cls, w->height, bhlin, bhflt);
  terrain::mark_transitions(w->cls);
  terrain::mark_plains(w->cls, w->height, bhlin, bhflt);
  rock_and_snow(*w, params, expansion);
  terrain::take_north_majority(w->cls);

  // The marks are cleared here; only the tile numbers fill them again.
  w->marks.fill(0);
  terrain::smooth_heights(w->height, w->cls);
  terrain::lower_shores(w->height, w->cls);
  lay_tiles(*w, stream);
  terrain::mark_covered_cells(w->cls, w->height, w->marks);
  terrain::shade(w->shading, w->height, false);

  Vn1TerrainPlanes out;
  out.height.assign(w->height.begin(), w->height.end());
  out.type.assign(w->marks.begin(), w->marks.end());
  out.shading.assign(w->shading.begin(), w->shading.end());
  out.angle.assign(w->cls.begin(), w->cls.end());
  return out;
}

Vn1TerrainPlanes generate_vn1_terrain(const formats::GenParams& params, bool expansion) {
  const auto field = terrain::fractal_field(static_cast<uint16_t>(params.seed), static_cast<uint16_t>(params.off),
                                            static_cast<int16_t>(static_cast<uint16_t>(params.raise)),
                                            static_cast<uint16_t>(params.gnarl));
  return vn1_terrain_from_field(field, params, expansion);
}

}  // namespace ruv::import
