/*
 * Prepares a level for drawing: it builds the terrain mesh, turns the 256 x 256 byte planes into
 * textures and derives the shore distances, water types and mirror cut-outs from them. The upper
 * functions work on plain spans with wrapped coordinates; the lower ones store results in the
 * Renderer and its GPU objects. upload_level creates everything in dependency order, and
 * reupload_level_tiles later rewrites those textures in place, using the kept tile types and
 * cut-out mask to find what changed. Whenever the index lists for culled terrain go stale,
 * cull_current is set to false.
 */
#include "render/level.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "render/grade.hpp"
#include "render/overhead_map.hpp"
#include "render/renderer_gpu.hpp"
#include "render/settings.hpp"

namespace ruv::render {

namespace {

constexpr std::size_t atlas_width = 256;
constexpr std::size_t atlas_row_bytes = 8192;  // one row of eight 32 x 32 cells
constexpr std::size_t atlas_cell_bytes = 1024;
constexpr std::size_t sky_bytes = 65536;

// Rounds towards minus infinity, where C++ division rounds towards zero: -1 over 256 gives -1, not
// 0. Exact multiples need no correction, hence the remainder test.
std::int64_t floor_div(std::int64_t value, std::int64_t period) {
  const std::int64_t q = value / period;
  return (value % period != 0 && (value < 0) != (period < 0)) ? q - 1 : q;
}

// For a positive period the result is in 0..period - 1, also for negative values: -1 with period
// 256 gives 255.
std::int64_t floor_mod(std::int64_t value, std::int64_t period) { return value - floor_div(value, period) * period; }

// Row-major offset into a plane, wrapped on both axes, so callers may step over an edge: (-1, 0)
// reads tile 255 and (256, 1) reads tile 256.
std::size_t tile_at(std::int64_t x, std::int64_t y) {
  return static_cast<std::size_t>(floor_mod(y, 256) * 256 + floor_mod(x, 256));
}

// ceil(value) as an integer, saturating at +-2^31; NaN gives 0.
std::int64_t saturating_ceil(float value) {
  if (std::isnan(value)) return 0;
  const float c = std::ceil(value);
  // The limits are tested before the cast, because converting a float outside the integer's range
  // is undefined. Infinities end here as well.
  if (c <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
  if (c >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int64_t>(c);
}

// copy_dst is added for every caller, since the contents arrive through write_buffer after
// creation.
gpu::BufferRef filled_buffer(const gpu::Device& device, const char* label, std::uint32_t usage,
                             std::span<const std::byte> bytes) {
  gpu::BufferRef buffer = gpu::create_buffer(device, {label, bytes.size(), usage | gpu::buffer_usage::copy_dst});
  gpu::write_buffer(device, *buffer, 0, bytes);
  return buffer;
}

// The integer format hands the shader the stored byte itself instead of a fraction between 0 and
// 1.
gpu::TextureRef plane_texture(const gpu::Device& device, const char* label, std::span<const std::uint8_t> plane) {
  return make_filled_texture(device, label, 256, 256, gpu::TextureFormat::R8Uint, plane);
}

void check_plane(std::span<const std::uint8_t> plane) { RUV_ASSERT(plane.size() == plane_size); }

// The terrain, its mirror image and the ceiling share this layout and differ only in globals and
// height texture. The other textures are taken from gpu as they are at the call, so they must be
// created first, and replacing one calls for a new group.
gpu::BindGroupRef terrain_group(const RendererGpu& gpu, const char* label, const gpu::BufferRef& globals,
                                const gpu::TextureRef& heights) {
  return gpu::create_bind_group(gpu.device, label, gpu.layouts.group(GroupLayoutId::Terrain),
                                {{0, gpu::BufferBinding{globals}},
                                 {1, gpu.tile_types},
                                 {2, gpu.tile_shading},
                                 {3, gpu.colour_grade},
                                 {4, gpu.tile_colors},
                                 {5, gpu.terrain_atlas},
                                 {6, gpu.tile_angles},
                                 {7, heights},
                                 {8, gpu.shore_field},
                                 {9, gpu.grade_sampler}});
}

gpu::BindGroupRef map_group(const RendererGpu& gpu, const char* label, const gpu::BufferRef& globals) {
  return gpu::create_bind_group(gpu.device, label, gpu.layouts.group(GroupLayoutId::Map),
                                {{0, gpu::BufferBinding{globals}},
                                 {1, gpu.overhead_map},
                                 {2, gpu.sight_field},
                                 {3, gpu.sight_sampler}});
}

}  // namespace

// ---- Rules ----

std::vector<TerrainVertex> terrain_vertices(std::span<const std::uint8_t> height, bool has_shading) {
  check_plane(height);
  const auto h = [&](std::int64_t x, std::int64_t y) { return static_cast<float>(height[tile_at(x, y)]); };
  std::vector<TerrainVertex> vertices;
  vertices.reserve(terrain_vertex_count);
  // There are 257 points per side, so the last row and column repeat the first ones through the
  // wrap in tile_at and the edges meet without a light seam. The y coordinate stays 0, as heights
  // are uploaded as a separate texture.
  for (std::int64_t r = 0; r <= 256; ++r) {
    for (std::int64_t c = 0; c <= 256; ++c) {
      float light = 1.0f;
      if (!has_shading) {
        // Central differences over two tiles, with 8 height units to a tile; the 4 under the root
        // below is that run of 2 squared. Flat ground gives n = 0.5 and facing = 0.799, so light
        // is about 0.989. Ground rising towards +x and +z gets brighter.
        const float dx = (h(c + 1, r) - h(c - 1, r)) / 8.0f;
        const float dz = (h(c, r + 1) - h(c, r - 1)) / 8.0f;
        const float n = 1.0f / std::sqrt(dx * dx + dz * dz + 4.0f);
        const float facing = n * (0.44943854f * dx + 2.0f * 0.79900193f + 0.39950097f * dz);
        light = 0.55f + 0.55f * std::max(0.0f, facing);
      }
      vertices.push_back({{static_cast<float>(c), 0.0f, static_cast<float>(r)}, light});
    }
  }
  return vertices;
}

std::vector<std::uint32_t> terrain_indices() {
  std::vector<std::uint32_t> indices;
  indices.reserve(terrain_index_total);
  for (std::uint32_t i = 0; i < 256; ++i) {
    for (std::uint32_t j = 0; j < 256; ++j) {
      const std::uint32_t x = i * 257 + j;
      // The diagonal alternates like a chessboard: even cells are split from x to x + 258, odd
      // ones from x + 1 to x + 257. cull_terrain_cells must produce the same split, or the surface
      // would change shape between the full and the culled list.
      if ((i + j) % 2 == 0) {
        indices.insert(indices.end(), {x, x + 258, x + 1, x, x + 257, x + 258});
      } else {
        indices.insert(indices.end(), {x, x + 257, x + 1, x + 1, x + 257, x + 258});
      }
    }
  }
  return indices;
}

std::vector<std::uint8_t> indexed_texels(std::span<const std::uint8_t> indices, std::span<const std::uint8_t> palette,
                                         std::span<const std::uint8_t> glow) {
  RUV_ASSERT(palette.size() == 768 && glow.size() == 256);
  std::vector<std::uint8_t> texels(indices.size() * 4);
  for (std::size_t i = 0; i < indices.size(); ++i) {
    const std::size_t p = indices[i];
    texels[i * 4] = palette[p * 3];
    texels[i * 4 + 1] = palette[p * 3 + 1];
    texels[i * 4 + 2] = palette[p * 3 + 2];
    // The fourth byte carries flags instead of opacity: bit 0 for glow, bit 1 for indices below
    // 12. A glowing index 5 gives 3, a glowing index 200 gives 1. This relies on glow holding only
    // 0 or 1.
    texels[i * 4 + 3] = static_cast<std::uint8_t>(glow[p] + (p < 12 ? 2 : 0));
  }
  return texels;
}

// Lists the cells within radius of the camera's cell, grouped by the torus copy they fall in.
// Range number is copy x + 3 * copy z + 4, so the home copy is 4 and the one to its left is 3.
// Indices always name vertices of the base grid; only the range number tells which copy is meant.
std::array<IndexRange, 9> cull_terrain_cells(std::uint32_t grid, std::int32_t camera_x, std::int32_t camera_z,
                                             float radius, std::vector<std::uint32_t>& out) {
  out.clear();
  std::array<IndexRange, 9> ranges{};
  if (grid == 0) return ranges;
  const std::int64_t a = grid;
  const std::int64_t cx = floor_mod(camera_x, a);
  const std::int64_t cz = floor_mod(camera_z, a);
  // Half the window's width in cells: a radius of 10.2 gives 12 and a window of 25. The cap at
  // half the grid, with the limit on n, keeps a cell from appearing twice.
  const std::int64_t k = std::clamp<std::int64_t>(saturating_ceil(radius) + 1, 0, a / 2);
  const std::int64_t n = std::min(a, 2 * k + 1);
  // A NaN radius makes this NaN, so every comparison with it fails and no cell is kept.
  const double reach = static_cast<double>(radius) * static_cast<double>(radius);
  // Per window column and row: the squared distance along that axis from the camera cell's
  // centre to the cell, the torus copy and the wrapped coordinate.
  struct Line {
    double d2;
    std::int64_t copy;
    std::uint32_t wrapped;
  };
  const auto lines = [&](std::int64_t camera) {
    std::vector<Line> out_lines(static_cast<std::size_t>(n));
    const double centre = static_cast<double>(camera) + 0.5;
    for (std::int64_t i = 0; i < n; ++i) {
      const std::int64_t low = camera - k + i;
      // Clamping the centre into the cell finds the cell's nearest point. From camera cell 10 the
      // centre is 10.5, and cell 13 starts at 13, so d is 2.5; the camera's own cell has 0.
      const double d = std::clamp(centre, static_cast<double>(low), static_cast<double>(low + 1)) - centre;
      // With a grid of 256, cell -3 becomes copy -1 and wrapped coordinate 253. The window reaches
      // at most half a grid past either edge, so copies stay within -1..1 and the range number
      // within 0..8.
      out_lines[static_cast<std::size_t>(i)] = {d * d, floor_div(low, a), static_cast<std::uint32_t>(floor_mod(low, a))};
    }
    return out_lines;
  };
  const std::vector<Line> columns = lines(cx);
  const std::vector<Line> rows = lines(cz);
  // Count, then fill each region's range in scan order.
  std::array<std::uint32_t, 9> counts{};
  for (const Line& row : rows) {
    for (const Line& column : columns) {
      if (row.d2 + column.d2 <= reach) ++counts[static_cast<std::size_t>(column.copy + 3 * row.copy + 4)];
    }
  }
  std::uint32_t start = 0;
  for (std::size_t r = 0; r < 9; ++r) {
    // Running sums lay the nine ranges end to end, six indices per cell, so the output can be
    // sized once and filled in a single pass.
    ranges[r] = {start, counts[r] * 6};
    start += counts[r] * 6;
  }
  out.resize(start);
  std::array<std::uint32_t, 9> cursor{};
  for (std::size_t r = 0; r < 9; ++r) cursor[r] = ranges[r].start;
  const auto side = static_cast<std::uint32_t>(a + 1);
  for (const Line& row : rows) {
    for (const Line& column : columns) {
      // This test must stay the same as the one in the counting loop; otherwise a region would
      // write past its range into the next.
      if (!(row.d2 + column.d2 <= reach)) continue;
      const std::uint32_t xm = column.wrapped;
      const std::uint32_t zm = row.wrapped;
      const std::uint32_t r0 = xm + zm * side;
      const std::uint32_t s0 = r0 + side;
      // The parity of the wrapped cell picks the diagonal. With t = 0 the cell is r0, s0 + 1, r0 +
      // 1, r0, s0, s0 + 1, the even pattern of terrain_indices; t = 1 gives the odd one.
      const std::uint32_t t = (xm + zm) % 2;
      std::uint32_t& at = cursor[static_cast<std::size_t>(column.copy + 3 * row.copy + 4)];
      std::uint32_t* cell = out.data() + at;
      // drop_discarded_cells finds the cell from this first index, so it has to remain the
      // top-left corner.
      cell[0] = r0;
      cell[1] = s0 + 1 - t;
      cell[2] = r0 + 1;
      cell[3] = r0 + t;
      cell[4] = s0;
      cell[5] = s0 + 1;
      at += 6;
    }
  }
  return ranges;
}

// Stores 4 x 4 texels per tile, each the distance to the nearest land square, from 0 on land to
// 255 at 2.5 tiles or more. Only texels of the given rectangle are written, which lets a single
// tile be baked again. The rectangle wraps past tile 255, while types is read up to three tiles
// beyond it.
void bake_shore_field(std::span<const std::uint8_t> types, std::span<std::uint8_t> field, std::uint32_t x0,
                      std::uint32_t y0, std::uint32_t width, std::uint32_t height) {
  check_plane(types);
  RUV_ASSERT(field.size() == shore_side * shore_side);
  std::array<std::array<std::int64_t, 2>, 49> land{};
  for (std::uint32_t ty = 0; ty < height; ++ty) {
    for (std::uint32_t tx = 0; tx < width; ++tx) {
      const std::int64_t x = (std::int64_t{x0} + tx) % 256;
      const std::int64_t y = (std::int64_t{y0} + ty) % 256;
      std::size_t found = 0;
      if (types[tile_at(x, y)] != 0) {
        // A land tile is at distance 0 from itself everywhere.
        for (std::size_t j = 0; j < 4; ++j) {
          std::fill_n(field.begin() + static_cast<std::ptrdiff_t>((static_cast<std::size_t>(y) * 4 + j) * shore_side +
                                                                   static_cast<std::size_t>(x) * 4),
                      4, std::uint8_t{0});
        }
        continue;
      }
      // Three tiles each way are enough: from inside a tile, a square four tiles off is more than
      // 3 away, beyond the 2.5 limit, while one three tiles off can be as near as 2.125. The 7 x 7
      // window can fill all 49 entries of land.
      for (std::int64_t dy = -3; dy <= 3; ++dy) {
        for (std::int64_t dx = -3; dx <= 3; ++dx) {
          if (types[tile_at(x + dx, y + dy)] != 0) land[found++] = {dx, dy};
        }
      }
      for (std::size_t j = 0; j < 4; ++j) {
        for (std::size_t k = 0; k < 4; ++k) {
          std::uint8_t texel = 255;
          if (found > 0) {
            // The point relative to the tile's corner; land squares at their unwrapped offsets.
            const double px = (static_cast<double>(k) + 0.5) / 4.0;
            const double py = (static_cast<double>(j) + 0.5) / 4.0;
            double d = 2.5;
            for (std::size_t i = 0; i < found; ++i) {
              const auto [lx, ly] = land[i];
              // Zero when the point lies within the square's span on this axis, otherwise the gap
              // to its nearer edge. With land directly to the right, the last texel has a gap of 1
              // - 0.875 = 0.125, which is stored as 13.
              const double qx = std::clamp(px, static_cast<double>(lx), static_cast<double>(lx + 1)) - px;
              const double qy = std::clamp(py, static_cast<double>(ly), static_cast<double>(ly + 1)) - py;
              d = std::min(d, std::sqrt(qx * qx + qy * qy));
            }
            texel = static_cast<std::uint8_t>(std::clamp(std::round(d / 2.5 * 255.0), 0.0, 255.0));
          }
          field[(static_cast<std::size_t>(y) * 4 + j) * shore_side + static_cast<std::size_t>(x) * 4 + k] = texel;
        }
      }
    }
  }
}

std::vector<std::uint8_t> shore_dirty_tiles(std::span<const std::uint8_t> before, std::span<const std::uint8_t> after) {
  check_plane(before);
  check_plane(after);
  std::vector<std::uint8_t> dirty(plane_size, 0);
  for (std::size_t i = 0; i < plane_size; ++i) {
    // Raw types are compared, so a swap between two land types marks tiles as well, although the
    // field then comes out the same.
    if (before[i] == after[i]) continue;
    const auto x = static_cast<std::int64_t>(i % 256);
    const auto y = static_cast<std::int64_t>(i / 256);
    // The same reach of three tiles as in bake_shore_field. If that window grows, this one must
    // grow with it, or tiles near a change would keep old distances.
    for (std::int64_t dy = -3; dy <= 3; ++dy) {
      for (std::int64_t dx = -3; dx <= 3; ++dx) dirty[tile_at(x + dx, y + dy)] = 1;
    }
  }
  return dirty;
}

// One direction of a two-pass blur. The two spans must not overlap, since a pixel still reads
// neighbours that would already have been overwritten. Reads wrap around the edges, so the image
// still tiles without a seam.
void blur_sky_pass(std::span<const std::uint8_t> in, std::span<std::uint8_t> out, bool horizontal) {
  RUV_ASSERT(in.size() == sky_bytes * 4 && out.size() == sky_bytes * 4);
  // A Gaussian with a standard deviation of one pixel, exp(-k * k / 2). The total below is the sum
  // of the seven weights, so dividing by it leaves an even colour unchanged.
  constexpr std::array<float, 7> weights = {0.011109f, 0.135335f, 0.606531f, 1.0f, 0.606531f, 0.135335f, 0.011109f};
  constexpr float total = 2.5059502f;
  for (std::int64_t y = 0; y < 256; ++y) {
    for (std::int64_t x = 0; x < 256; ++x) {
      const std::size_t at = tile_at(x, y) * 4;
      for (std::size_t c = 0; c < 3; ++c) {
        float sum = 0.0f;
        for (std::int64_t k = -3; k <= 3; ++k) {
          const std::size_t from = horizontal ? tile_at(x + k, y) : tile_at(x, y + k);
          sum += weights[static_cast<std::size_t>(k + 3)] * static_cast<float>(in[from * 4 + c]);
        }
        out[at + c] = static_cast<std::uint8_t>(std::clamp(std::round(sum / total), 0.0f, 255.0f));
      }
      out[at + 3] = 255;
    }
  }
}

std::vector<std::uint8_t> blurred_sky(std::span<const std::uint8_t> sky, std::span<const std::uint8_t> palette) {
  RUV_ASSERT(sky.size() == sky_bytes && "sky.bin must be 256x256");
  // This palette has four bytes per entry, unlike the 768-byte level palette. The fourth byte is
  // not used; alpha is set to 255.
  RUV_ASSERT(palette.size() == 1024);
  std::vector<std::uint8_t> image(sky_bytes * 4);
  for (std::size_t i = 0; i < sky_bytes; ++i) {
    const std::size_t p = sky[i];
    image[i * 4] = palette[p * 4];
    image[i * 4 + 1] = palette[p * 4 + 1];
    image[i * 4 + 2] = palette[p * 4 + 2];
    image[i * 4 + 3] = 255;
  }
  std::vector<std::uint8_t> across(image.size());
  // The first pass goes into a second image and the next one comes back, so the finished result is
  // in image again.
  blur_sky_pass(image, across, true);
  blur_sky_pass(across, image, false);
  return image;
}

// ---- GPU objects ----

std::array<std::uint8_t, 256> all_water_types(std::span<const std::uint8_t> tile_colors,
                                              std::span<const std::uint8_t> atlas) {
  RUV_ASSERT(tile_colors.size() == 256 && atlas.size() % atlas_row_bytes == 0);
  constexpr std::uint8_t water_below = 12;
  const std::size_t cells = atlas.size() / atlas_cell_bytes;
  std::array<std::uint8_t, 256> water{};
  for (std::size_t type = 0; type < 256; ++type) {
    // A type without an atlas cell is judged by its flat tile colour instead. With an empty atlas
    // this holds for all 256 types.
    if (type >= cells) {
      water[type] = tile_colors[type] < water_below ? 1 : 0;
      continue;
    }
    bool all = true;
    // Cells sit eight to a row: type 10 is in row 1, column 2, so it starts at 8192 + 64 = 8256.
    const std::size_t corner = (type / 8) * atlas_row_bytes + (type % 8) * 32;
    for (std::size_t row = 0; row < 32; ++row) {
      const auto line = atlas.subspan(corner + row * atlas_width, 32);
      all = all && std::all_of(line.begin(), line.end(), [](std::uint8_t p) { return p < water_below; });
    }
    water[type] = all ? 1 : 0;
  }
  return water;
}

// Marks the cells that the mirror pass can leave out: level at all four corners, no higher than 4
// units, and with nothing but water types in the 3 x 3 tiles around. One sloping corner or one
// land neighbour keeps the cell.
std::vector<std::uint8_t> mirror_discarded_cells(std::span<const std::uint8_t> types,
                                                 std::span<const std::uint8_t> heights,
                                                 const std::array<std::uint8_t, 256>& water_types) {
  RUV_ASSERT(types.size() == plane_size && heights.size() == plane_size);
  constexpr std::uint8_t below_six_tenths = 4;  // 4 / 8 = 0.5 tiles
  const auto at = [](std::span<const std::uint8_t> plane, std::size_t x, std::size_t z) {
    return plane[(z & 255) * 256 + (x & 255)];
  };
  std::vector<std::uint8_t> discarded(plane_size, 0);
  for (std::size_t z = 0; z < 256; ++z) {
    for (std::size_t x = 0; x < 256; ++x) {
      const std::uint8_t h = at(heights, x, z);
      bool cut = h <= below_six_tenths && at(heights, x + 1, z) == h && at(heights, x, z + 1) == h &&
                 at(heights, x + 1, z + 1) == h;
      for (std::size_t dz = 0; dz < 3 && cut; ++dz) {
        // Adding 255 and masking in `at` steps one tile back without an unsigned value going below
        // zero: x = 0 with dx = 0 reads column 255.
        for (std::size_t dx = 0; dx < 3; ++dx) cut = cut && water_types[at(types, x + 255 + dx, z + 255 + dz)] != 0;
      }
      discarded[z * 256 + x] = cut ? 1 : 0;
    }
  }
  return discarded;
}

// Copies the culled list without the marked cells, keeping the order and the nine separate ranges.
// The corner arithmetic assumes rows of 257 vertices, so the list must come from a grid of 256.
// `out` is cleared first and must not be the storage behind `culled`.
std::array<IndexRange, 9> drop_discarded_cells(std::span<const std::uint32_t> culled,
                                               const std::array<IndexRange, 9>& ranges,
                                               std::span<const std::uint8_t> discarded,
                                               std::vector<std::uint32_t>& out) {
  RUV_ASSERT(discarded.size() == plane_size);
  out.clear();
  std::array<IndexRange, 9> kept{};
  for (std::size_t r = 0; r < 9; ++r) {
    kept[r].start = static_cast<std::uint32_t>(out.size());
    RUV_ASSERT(std::size_t{ranges[r].start} + ranges[r].count <= culled.size() && ranges[r].count % 6 == 0);
    for (std::uint32_t i = ranges[r].start; i < ranges[r].start + ranges[r].count; i += 6) {
      // A cell's first index is its top-left corner.
      const std::uint32_t corner = culled[i];
      // Converts a vertex number to a tile number: corner 519 is row 2, column 5, which is tile 2
      // * 256 + 5 = 517.
      if (discarded[(corner / 257) * 256 + corner % 257] != 0) continue;
      out.insert(out.end(), culled.begin() + i, culled.begin() + i + 6);
    }
    kept[r].count = static_cast<std::uint32_t>(out.size()) - kept[r].start;
  }
  return kept;
}

gpu::TextureRef upload_indexed_texture(const Renderer& renderer, const std::string& label,
                                       std::span<const std::uint8_t> indices, std::uint32_t width,
                                       std::uint32_t height) {
  RUV_ASSERT(indices.size() == std::size_t{width} * height);
  // The colours come from the renderer's own palette and glow, so both must be stored before this
  // is called.
  const std::vector<std::uint8_t> texels = indexed_texels(indices, renderer.palette, renderer.glow);
  return make_filled_texture(renderer.gpu->device, label, width, height, gpu::TextureFormat::Rgba8Uint, texels);
}

void upload_level(Renderer& renderer, const LevelTerrain& terrain, const MapOverlay& overlay) {
  check_plane(terrain.height);
  check_plane(terrain.type);
  RUV_ASSERT(terrain.palette.size() == 768 && terrain.tile_colors.size() == 256);
  RUV_ASSERT(!terrain.shading || terrain.shading->size() == plane_size);
  RUV_ASSERT(!terrain.angle || terrain.angle->size() == plane_size);
  RUV_ASSERT(!terrain.ceiling || terrain.ceiling->size() == plane_size);
  RendererGpu& gpu = *renderer.gpu;
  const gpu::Device& device = gpu.device;
  renderer.water_waves = terrain.water_waves;

  const std::vector<TerrainVertex> vertices = terrain_vertices(terrain.height, terrain.shading.has_value());
  const std::vector<std::uint32_t> indices = terrain_indices();
  gpu.terrain_vertices =
      filled_buffer(device, "terrain vertices", gpu::buffer_usage::vertex, std::as_bytes(std::span(vertices)));
  gpu.terrain_indices =
      filled_buffer(device, "terrain indices", gpu::buffer_usage::index, std::as_bytes(std::span(indices)));
  // Sized for the whole mesh: culling emits each cell at most once, so no camera position or
  // radius needs more room.
  gpu.terrain_cull_indices = gpu::create_buffer(
      device, {"terrain cull indices", indices.size() * sizeof(std::uint32_t),
               gpu::buffer_usage::index | gpu::buffer_usage::copy_dst});
  gpu.terrain_mirror_cull_indices = gpu::create_buffer(
      device, {"terrain mirror cull indices", indices.size() * sizeof(std::uint32_t),
               gpu::buffer_usage::index | gpu::buffer_usage::copy_dst});
  renderer.terrain_index_count = static_cast<std::uint32_t>(indices.size());
  // The new culling buffers have no contents yet, so any earlier result no longer applies.
  renderer.cull_current = false;

  gpu.tile_types = plane_texture(device, "tile types", terrain.type);
  // Without a shading plane every tile gets 32, and terrain_vertices bakes the slope light into
  // the vertices. With a plane the vertex light is 1, so light is not applied twice.
  const std::vector<std::uint8_t> flat_shading(plane_size, 32);
  gpu.tile_shading = plane_texture(device, "tile shading", terrain.shading ? *terrain.shading : flat_shading);

  const ColourGrade grade = build_grade(terrain.palette, terrain.shade_lut);
  gpu.colour_grade = make_filled_texture(device, "colour grade", grade_width, grade_height,
                                         gpu::TextureFormat::Rgba8Unorm, grade.table, 2);
  // This copy and the glow flags have to come before the tile colours and the atlas, which are
  // converted through them.
  std::copy(terrain.palette.begin(), terrain.palette.end(), renderer.palette.begin());
  renderer.glow = grade.glow;

  gpu.tile_colors = upload_indexed_texture(renderer, "tile colors", terrain.tile_colors, 256, 1);
  // An empty atlas counts as none.
  if (terrain.terrain_atlas && !terrain.terrain_atlas->empty()) {
    const std::span<const std::uint8_t> atlas = *terrain.terrain_atlas;
    RUV_ASSERT(atlas.size() % atlas_row_bytes == 0 && "ragged atlas");
    gpu.terrain_atlas = upload_indexed_texture(renderer, "terrain atlas", atlas, atlas_width,
                                               static_cast<std::uint32_t>(atlas.size() / atlas_width));
    renderer.atlas_cells = static_cast<std::uint32_t>(atlas.size() / atlas_cell_bytes);
  } else {
    const std::uint8_t none = 0;
    gpu.terrain_atlas = upload_indexed_texture(renderer, "terrain atlas", {&none, 1}, 1, 1);
    renderer.atlas_cells = 0;
  }
  // Must come before the mirror cut-outs, which look up each tile's type here.
  renderer.water_types = all_water_types(
      terrain.tile_colors, terrain.terrain_atlas ? *terrain.terrain_atlas : std::span<const std::uint8_t>{});
  renderer.mirror_discarded = mirror_discarded_cells(terrain.type, terrain.height, renderer.water_types);
  const std::vector<std::uint8_t> zeros(plane_size, 0);
  gpu.tile_angles = plane_texture(device, "tile angles", terrain.angle ? *terrain.angle : zeros);
  gpu.tile_heights = plane_texture(device, "tile heights", terrain.height);
  gpu.ceiling_heights = terrain.ceiling ? plane_texture(device, "ceiling heights", *terrain.ceiling) : nullptr;

  // Kept as the state that reupload_level_tiles compares against, so it must match the types the
  // shore field is baked from.
  renderer.kept_types.assign(terrain.type.begin(), terrain.type.end());
  renderer.shore_field.assign(shore_side * shore_side, 255);
  bake_shore_field(renderer.kept_types, renderer.shore_field, 0, 0, 256, 256);
  build_water_mask(renderer, renderer.kept_types);
  gpu.shore_field = make_filled_texture(device, "shore field", shore_side, shore_side, gpu::TextureFormat::R8Unorm,
                                        renderer.shore_field);

  upload_sprite_atlas(renderer);
  refresh_sky_textures(renderer);
  rebuild_billboard_bind_groups(renderer);

  // Made only now because the groups take in the shading, grade, atlas and shore textures created
  // above.
  gpu.terrain_group = terrain_group(gpu, "terrain", gpu.uniforms.globals, gpu.tile_heights);
  gpu.terrain_mirror_group = terrain_group(gpu, "terrain mirror", gpu.uniforms.mirror_globals, gpu.tile_heights);
  gpu.terrain_ceiling_group =
      gpu.ceiling_heights ? terrain_group(gpu, "terrain ceiling", gpu.uniforms.ceiling_globals, gpu.ceiling_heights)
                          : nullptr;

  gpu::TextureDesc map;
  map.label = "overhead map";
  map.width = static_cast<std::uint32_t>(map_side);
  map.height = static_cast<std::uint32_t>(map_side);
  map.format = gpu::TextureFormat::Rgba8UnormSrgb;
  map.usage = gpu::texture_usage::texture_binding | gpu::texture_usage::copy_dst;
  gpu.overhead_map = gpu::create_texture(device, map);
  refresh_map_image(renderer, terrain, overlay);
  gpu.map_group = map_group(gpu, "map", gpu.uniforms.map_globals);
  gpu.minimap_group = map_group(gpu, "minimap", gpu.uniforms.minimap_globals);
}

void reupload_level_tiles(Renderer& renderer, const LevelTerrain& terrain, const MapOverlay& overlay) {
  RendererGpu& gpu = *renderer.gpu;
  // Without tile textures there is nothing to rewrite.
  if (!gpu.tile_types) return;
  check_plane(terrain.type);
  check_plane(terrain.height);
  const gpu::Device& device = gpu.device;
  // Rewriting the contents keeps the texture objects, so the bind groups made in upload_level
  // remain usable.
  rewrite_texture(device, *gpu.tile_types, terrain.type);
  rewrite_texture(device, *gpu.tile_heights, terrain.height);
  if (terrain.shading) rewrite_texture(device, *gpu.tile_shading, *terrain.shading);
  if (terrain.angle) rewrite_texture(device, *gpu.tile_angles, *terrain.angle);
  // A ceiling is refreshed only if one was uploaded with the level; no texture or group is created
  // for it here.
  if (terrain.ceiling && gpu.ceiling_heights) rewrite_texture(device, *gpu.ceiling_heights, *terrain.ceiling);
  std::vector<std::uint8_t> discarded = mirror_discarded_cells(terrain.type, terrain.height, renderer.water_types);
  // Culled lists are made stale only when the mask really differs, so most kinds of edit leave
  // them alone. The water types are reused, as they depend on the atlas and tile colours and not
  // on the map.
  if (discarded != renderer.mirror_discarded) {
    renderer.mirror_discarded = std::move(discarded);
    renderer.cull_current = false;
  }

  if (!std::equal(terrain.type.begin(), terrain.type.end(), renderer.kept_types.begin(), renderer.kept_types.end())) {
    // Needs the old types, so it has to run before kept_types is overwritten. Each marked tile is
    // then baked from the new types.
    const std::vector<std::uint8_t> dirty = shore_dirty_tiles(renderer.kept_types, terrain.type);
    for (std::size_t i = 0; i < plane_size; ++i) {
      if (dirty[i] != 0) {
        bake_shore_field(terrain.type, renderer.shore_field, static_cast<std::uint32_t>(i % 256),
                         static_cast<std::uint32_t>(i / 256), 1, 1);
      }
    }
    renderer.kept_types.assign(terrain.type.begin(), terrain.type.end());
    // Baking was limited to the marked tiles, but the upload sends the whole field.
    rewrite_texture(device, *gpu.shore_field, renderer.shore_field);
    build_water_mask(renderer, renderer.kept_types);
  }
  refresh_map_image(renderer, terrain, overlay);
}

void clear_level(Renderer& renderer) {
  RendererGpu& gpu = *renderer.gpu;
  gpu.terrain_vertices = nullptr;
  gpu.terrain_indices = nullptr;
  gpu.terrain_cull_indices = nullptr;
  gpu.terrain_mirror_cull_indices = nullptr;
  renderer.terrain_index_count = 0;
  renderer.cull_current = false;
  renderer.billboards.clear();
  renderer.health_bars.clear();
  renderer.lights.clear();
  renderer.fire_particles.clear();
  renderer.bolts.clear();
  renderer.map_stamps.clear();
  renderer.marker_dots.clear();
  renderer.map_dots.clear();
  renderer.map_dot_blink = 0;
  // Also rebuilds the reflection bind groups, so that they no longer refer to the old sky.
  clear_sky(renderer);
  renderer.water_waves = 0;
  gpu.map_group = nullptr;
  gpu.minimap_group = nullptr;
  renderer.guide_path.reset();
  renderer.book_screen = false;
}

void set_sky(Renderer& renderer, std::span<const std::uint8_t> sky, std::span<const std::uint8_t> palette) {
  RUV_ASSERT(sky.size() == sky_bytes && "sky.bin must be 256x256");
  // The blurred image is kept on the CPU as well as uploaded, and clear_sky empties it.
  renderer.sky_image = blurred_sky(sky, palette);
  RendererGpu& gpu = *renderer.gpu;
  gpu.sky = make_filled_texture(gpu.device, "sky", 256, 256, gpu::TextureFormat::Rgba8UnormSrgb, renderer.sky_image);
  const auto group = [&](const gpu::BufferRef& globals) {
    return gpu::create_bind_group(gpu.device, "sky", gpu.layouts.group(GroupLayoutId::Sky),
                                  {{0, gpu::BufferBinding{globals}}, {1, gpu.sky}, {2, gpu.sky_sampler}});
  };
  // Both groups show the same texture and differ only in the globals they read, the normal view's
  // or the mirrored one's.
  gpu.sky_group = group(gpu.uniforms.globals);
  gpu.sky_mirror_group = group(gpu.uniforms.mirror_globals);
  refresh_sky_textures(renderer);
  // Comes after gpu.sky is replaced, so the rebuilt groups can pick up the new texture.
  rebuild_reflection_bind_groups(renderer);
}

void clear_sky(Renderer& renderer) {
  RendererGpu& gpu = *renderer.gpu;
  gpu.sky_group = nullptr;
  gpu.sky_mirror_group = nullptr;
  gpu.sky = nullptr;
  renderer.sky_image.clear();
  // Runs last, when the sky texture is already null, so the rebuild sees that there is none.
  rebuild_reflection_bind_groups(renderer);
}

}  // namespace ruv::render
