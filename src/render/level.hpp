#pragma once
// Level upload: the terrain mesh of the 256 x 256 torus, the per-tile byte textures, the colour
// grade, the tile colours and texture atlas, the shore-distance field and the overhead map;
// re-uploads after terrain edits; the per-frame culled index list; and the sky image.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "render/renderer.hpp"
#include "render/shader_interface.hpp"

namespace ruv::render {

constexpr std::size_t plane_side = 256;
constexpr std::size_t plane_size = plane_side * plane_side;
constexpr std::size_t terrain_vertex_count = 257 * 257;
constexpr std::size_t terrain_index_total = plane_size * 6;
constexpr std::size_t shore_side = 1024;  // 4 x 4 texels per tile

// Replaces every level object. Plane sizes, a ragged atlas and a shade table of the wrong size
// are invariant violations.
void upload_level(Renderer& renderer, const LevelTerrain& terrain, const MapOverlay& overlay);
// After terrain edits: rewrites the tile textures, re-bakes the shore field around changed
// tiles and refreshes the overhead map. Nothing before the first upload.
void reupload_level_tiles(Renderer& renderer, const LevelTerrain& terrain, const MapOverlay& overlay);
// Drops the mesh, the level's lists, the sky and the map groups.
void clear_level(Renderer& renderer);

// 256 x 256 palette indices expanded through a palette of four bytes an entry, blurred twice;
// any other size aborts with "sky.bin must be 256x256".
void set_sky(Renderer& renderer, std::span<const std::uint8_t> sky, std::span<const std::uint8_t> palette);
void clear_sky(Renderer& renderer);

// An rgba8uint texture of the palette colours of the indices, with the material byte glow
// flag + 2 below index 12.
gpu::TextureRef upload_indexed_texture(const Renderer& renderer, const std::string& label,
                                       std::span<const std::uint8_t> indices, std::uint32_t width,
                                       std::uint32_t height);

// ---- Rules ----

// The mesh: 257 x 257 corners, rows outer; the light from the heights unless the level has a
// shading plane (then 1).
std::vector<TerrainVertex> terrain_vertices(std::span<const std::uint8_t> height, bool has_shading);
// Six indices per cell, rows outer; even cells split top-left to bottom-right.
std::vector<std::uint32_t> terrain_indices();
// The texels of indexed textures: palette colour and material byte per index.
std::vector<std::uint8_t> indexed_texels(std::span<const std::uint8_t> indices, std::span<const std::uint8_t> palette,
                                         std::span<const std::uint8_t> glow);

// The visible cells within the radius of the camera cell, as indices into the mesh, grouped by
// torus copy (region fx + 3 fz + 4); returns each region's range. A camera cell outside
// 0..grid-1 is taken modulo the grid.
std::array<IndexRange, 9> cull_terrain_cells(std::uint32_t grid, std::int32_t camera_x, std::int32_t camera_z,
                                             float radius, std::vector<std::uint32_t>& out);

// Per terrain type, 1 when every texel the terrain shader can read for it is a water texel
// (palette index below 12): the whole atlas cell of a type that has one, else its flat colour.
std::array<std::uint8_t, 256> all_water_types(std::span<const std::uint8_t> tile_colors,
                                              std::span<const std::uint8_t> atlas);
// Per cell (one byte a tile, rows outer), 1 when the mirror draw discards every fragment of it:
// its four corners at one height below 0.6 tiles (flat sea, which the mirror leaves to the
// sky) and the tile and its eight neighbours of all-water types (a fragment on a cell's edge
// may read the neighbour's texel).
std::vector<std::uint8_t> mirror_discarded_cells(std::span<const std::uint8_t> types,
                                                 std::span<const std::uint8_t> heights,
                                                 const std::array<std::uint8_t, 256>& water_types);
// The culled list without the cells that the mirror discards whole, in the same order and
// grouped by the same torus copies; returns each copy's range in `out`.
std::array<IndexRange, 9> drop_discarded_cells(std::span<const std::uint32_t> culled,
                                               const std::array<IndexRange, 9>& ranges,
                                               std::span<const std::uint8_t> discarded,
                                               std::vector<std::uint32_t>& out);

// Bakes the tiles x0..x0+width-1, y0..y0+height-1 (modulo 256) of the 1024 x 1024 field: the
// distance of each texel to the nearest land tile within 3 tiles, 0..2.5 scaled to 0..255.
void bake_shore_field(std::span<const std::uint8_t> types, std::span<std::uint8_t> field, std::uint32_t x0,
                      std::uint32_t y0, std::uint32_t width, std::uint32_t height);
// 1 for every tile within the 7 x 7 tiles around a tile whose type differs (wrapping).
std::vector<std::uint8_t> shore_dirty_tiles(std::span<const std::uint8_t> before, std::span<const std::uint8_t> after);

// One pass of the sky blur over 256 x 256 RGBA: seven Gaussian taps along rows (horizontal) or
// columns, wrapping; alpha 255.
void blur_sky_pass(std::span<const std::uint8_t> in, std::span<std::uint8_t> out, bool horizontal);
// The sky's indices expanded through the palette (four bytes an entry) and blurred both ways.
std::vector<std::uint8_t> blurred_sky(std::span<const std::uint8_t> sky, std::span<const std::uint8_t> palette);

}  // namespace ruv::render
