#pragma once
// What the terrain generators of both games share: the 256 x 256 map whose neighbours wrap in
// both directions, the 16-bit random recurrence, and the passes whose rules are the same in both
// games (their thresholds, which the games take from different parameter words, are arguments).
// Every pass visits the cells in increasing index order and changes its plane in place, so a
// cell sees what the pass already did to the cells before it.
#include <array>
#include <cstdint>
#include <vector>

namespace ruv::import::terrain {

inline constexpr uint32_t kCells = 65536;

// One byte per cell; cell (column x, row y) at y * 256 + x.
using Plane = std::array<uint8_t, kCells>;

// The cell at (row, column), both taken modulo 256.
constexpr uint32_t cell_at(int row, int col) {
  return (static_cast<uint32_t>(row & 0xFF) << 8) | static_cast<uint32_t>(col & 0xFF);
}
constexpr int row_of(uint32_t c) { return static_cast<int>(c >> 8); }
constexpr int col_of(uint32_t c) { return static_cast<int>(c & 0xFF); }

// Neighbour k of a cell in the order N, NE, E, SE, S, SW, W, NW.
uint32_t neighbour(uint32_t c, int k);
inline uint32_t north(uint32_t c) { return cell_at(row_of(c) - 1, col_of(c)); }
inline uint32_t south(uint32_t c) { return cell_at(row_of(c) + 1, col_of(c)); }
inline uint32_t east(uint32_t c) { return cell_at(row_of(c), col_of(c) + 1); }
inline uint32_t west(uint32_t c) { return cell_at(row_of(c), col_of(c) - 1); }
inline uint32_t south_east(uint32_t c) { return cell_at(row_of(c) + 1, col_of(c) + 1); }
inline uint32_t north_west(uint32_t c) { return cell_at(row_of(c) - 1, col_of(c) - 1); }
// The quad of a cell: itself, E, SE, S.
inline std::array<uint32_t, 4> quad(uint32_t c) { return {c, east(c), south_east(c), south(c)}; }

// x <- x * 9377 + 9439 in 16 bits; a step yields the new state.
struct TerrainRand {
  uint16_t x = 0;
  uint16_t step() {
    x = static_cast<uint16_t>(static_cast<uint32_t>(x) * 9377u + 9439u);
    return x;
  }
};

// The fractal height field, one signed 16-bit value per cell: the value `raise` at the cell
// `off`, then diamond and square passes over grids of spacing 256 down to 2, all anchored at
// `off`, each new point the wrapped 16-bit mean of its four neighbours plus noise of both
// random ranges. One draw per visited point, used or not.
std::vector<int16_t> fractal_field(uint16_t seed, uint16_t off, int16_t raise, uint16_t gnarl);

// The field scaled so that its largest value (at least -32000) maps to 196, clamped to 0..196.
std::vector<uint8_t> scale_heights(const std::vector<int16_t>& field);

// Terrain class: bits 0-2 of the class byte.
inline uint8_t class_of(const Plane& t, uint32_t c) { return static_cast<uint8_t>(t[c] & 7); }

// Highest minus lowest height over the cell and its N, E, S, W neighbours.
int cross_slope(const Plane& h, uint32_t c);

struct HeightRange {
  int lo;
  int hi;
};
// Lowest and highest height over the cell and its eight neighbours.
HeightRange window_range(const Plane& h, uint32_t c);

// The walk of one river from `source`: each cell of the course is stamped in `visited`; the walk
// moves to the lowest neighbour not yet on the course (the first in neighbour order on a tie),
// lowering it to the river's level, and ends at water, at level 0 or where it is boxed in. Every
// cell of the course becomes class 0. `stamp` must differ from every stamp of earlier walks.
void carve_river(Plane& h, Plane& t, uint32_t source, uint32_t stamp, std::array<uint32_t, kCells>& visited,
                 std::vector<uint32_t>& course);

// Whole sweeps until one changes nothing: a quad of four class-0 cells of unequal heights
// drops to its lowest height.
void level_water(Plane& h, const Plane& t);

// Class 5 becomes 3 where the cross slope is below `limit`, 4 where it equals it.
void mark_flat_land(Plane& t, const Plane& h, uint32_t limit);

// A quad without class 2 that holds a 3 and a 5: its 3s become 4.
void part_flat_from_land(Plane& t);

// A cell not of class 0 whose window's highest height is below `height_limit` and whose
// window slope is at most `slope_limit` becomes class 5.
void mark_low_land(Plane& t, const Plane& h, uint8_t height_limit, uint8_t slope_limit);

// Per quad, from the classes 0, 3 and 5 it held when reached: with 3 and 5 its 5s become 4;
// with 3 and 0 its (then) 3s become 4; with 0 and 5 every cell not of class 0 becomes 4.
void mark_transitions(Plane& t);

// A class-5 cell whose eight neighbours are all of class 2 or 5 and whose window keeps to the
// limits of mark_low_land becomes class 2.
void mark_plains(Plane& t, const Plane& h, uint8_t height_limit, uint8_t slope_limit);

// A cell takes its N neighbour's class when that is not 0 and the seven others share it.
void take_north_majority(Plane& t);

// Heights of land cells that stand out of their window by 5 or more move to the mean of their
// eight neighbours (by 11 or more) or halfway to it.
void smooth_heights(Plane& h, const Plane& t);

// Where E, SE or S is water, one of them is class 4 and the lowest of the cell and its water
// neighbours is at height 0, the whole quad drops to 0.
void lower_shores(Plane& h, const Plane& t);

// Bit 3 of the class byte: set where the cell and its eight neighbours lie at height 0 and the
// tiles of the cell and its W, NW, N neighbours are tile 0; cleared elsewhere.
void mark_covered_cells(Plane& t, const Plane& h, const Plane& tiles);

// Shading 28..47 from the height difference across the NW-SE diagonal; an even diagonal takes
// 28..36 from its own recurrence started at 0. Dark maps store 64 minus the value.
void shade(Plane& c, const Plane& h, bool dark);

}  // namespace ruv::import::terrain
