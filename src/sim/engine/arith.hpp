#pragma once
// Engine arithmetic: headings of 2048 units per turn (0 toward -y, 512 toward +x), 16.16 sine and
// cosine tables, the table arctangent, the integer square root, 3-D distance, the step along a
// heading and pitch, the mean footprint height and the flight model's yaw in heading units.
//
// Every rounding, truncation and wrap here belongs to the games' behaviour: results must match the
// original tick for tick. All but yaw_to_heading are integer-only.
#include <array>
#include <cstdint>
#include <span>

namespace ruv::sim {

// Entry i = round(sin(2*pi*i/2048) * 65536).
extern const std::array<int32_t, 2048> SIN_TABLE;
// Entry i = round(cos(2*pi*i/2048) * 65536).
extern const std::array<int32_t, 2048> COS_TABLE;
// Entry i (0..256) = trunc(atan(i/256) * 1024/pi); entry 257 is 0 and never read.
extern const std::array<uint16_t, 258> ATAN_TABLE;
// Seed k = floor(sqrt(2^(k+1))) capped at 65535, indexed by the highest set bit of the argument.
extern const std::array<uint32_t, 32> ISQRT_SEEDS;

// x and y: 256 units per terrain cell on a map that wraps at 65536; z: 32 units per height step.
struct Position {
  int16_t x = 0;
  int16_t y = 0;
  int16_t z = 0;
  bool operator==(const Position&) const = default;
};

// A position as one word: x in bits 0-15, y in bits 16-31, z in bits 32-47.
constexpr uint64_t pack_position(Position p) {
  return static_cast<uint64_t>(static_cast<uint16_t>(p.x)) |
         static_cast<uint64_t>(static_cast<uint16_t>(p.y)) << 16 |
         static_cast<uint64_t>(static_cast<uint16_t>(p.z)) << 32;
}

constexpr Position unpack_position(uint64_t packed) {
  return {static_cast<int16_t>(static_cast<uint16_t>(packed)),
          static_cast<int16_t>(static_cast<uint16_t>(packed >> 16)),
          static_cast<int16_t>(static_cast<uint16_t>(packed >> 32))};
}

// Heading of the displacement (dx, dy), 0..2048. Not reduced: a displacement just west of due -y
// gives 2048; callers mask before indexing.
uint16_t atan2_2048(int16_t dx, int16_t dy);

// floor(sqrt(v)).
uint32_t isqrt(uint32_t v);

// Distance between two packed positions: x and y differences taken the short way across the map's
// wrap, z plain; the squared sum wraps at 32 bits.
uint32_t isqrt_distance_3d(uint64_t a, uint64_t b);
// Distance from (x1, y1) to (x2, y2), the differences taken as signed 16-bit values (no wrap
// folding beyond that).
uint32_t isqrt_distance_2d(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2);

// Moves the position `length` units along heading and pitch (2048 units a turn; a positive pitch
// lowers z). Coordinates wrap at 16 bits.
void offset_by_heading(Position& position, uint16_t heading, int16_t pitch, int16_t length);

// Mean of the four corner heights of the footprint at column x, row y spanning `row_extent` rows and
// `column_extent` columns (coordinates wrap at 256). The plane is 256 x 256, index y * 256 + x.
uint8_t footprint_mean_height(std::span<const uint8_t, 65536> heights, uint8_t x, uint8_t y, uint8_t row_extent,
                              uint8_t column_extent);

// The flight model's pending yaw (single-precision radians) in heading units: divided by pi/1024 in
// single precision, rounded half away from zero, saturated to 16 bits (NaN gives 0). Not masked.
int16_t yaw_to_heading(float pending_yaw);

}  // namespace ruv::sim
