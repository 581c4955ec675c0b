#include "sim/engine/arith.hpp"

#include <bit>
#include <cmath>

#include "sim/wrap.hpp"

namespace ruv::sim {

namespace {

// The tables are computed at compile time in double precision. Every sine entry lies at least 1e-3
// from a rounding boundary and every arctangent entry at least 1e-4 from an integer, far more than
// the error of these series (a few units in the last place), so the results are exact.
constexpr double kPi = 3.14159265358979323846;

// Taylor series; accurate to double precision for |x| <= pi/4.
constexpr double series_sin(double x) {
  double term = x;
  double sum = x;
  for (int n = 1; n < 14; ++n) {
    term *= -x * x / static_cast<double>((2 * n) * (2 * n + 1));
    sum += term;
  }
  return sum;
}

constexpr double series_cos(double x) {
  double term = 1.0;
  double sum = 1.0;
  for (int n = 1; n < 14; ++n) {
    term *= -x * x / static_cast<double>((2 * n - 1) * (2 * n));
    sum += term;
  }
  return sum;
}

// Accurate to double precision for |x| <= 0.42.
constexpr double series_atan(double x) {
  double power = x;
  double sum = x;
  for (int n = 1; n < 30; ++n) {
    power *= -x * x;
    sum += power / static_cast<double>(2 * n + 1);
  }
  return sum;
}

// sin(r * pi / 1024) for r in 0..512 (a quarter turn).
constexpr double quarter_sin(int r) {
  return r <= 256 ? series_sin(r * kPi / 1024) : series_cos((512 - r) * kPi / 1024);
}

constexpr int32_t round_nearest(double v) {
  return v >= 0 ? static_cast<int32_t>(v + 0.5) : -static_cast<int32_t>(-v + 0.5);
}

constexpr std::array<int32_t, 2048> make_sin_table() {
  std::array<int32_t, 2048> table{};
  for (int i = 0; i < 2048; ++i) {
    const int quadrant = i / 512;
    const int r = i % 512;
    const double s = (quadrant % 2 == 0) ? quarter_sin(r) : quarter_sin(512 - r);
    table[static_cast<size_t>(i)] = round_nearest(65536 * (quadrant < 2 ? s : -s));
  }
  return table;
}

constexpr std::array<int32_t, 2048> make_cos_table(const std::array<int32_t, 2048>& sin_table) {
  // cos(a) = sin(a + a quarter turn), exactly, so the rounded entries agree too.
  std::array<int32_t, 2048> table{};
  for (size_t i = 0; i < 2048; ++i) table[i] = sin_table[(i + 512) & 0x7FF];
  return table;
}

constexpr std::array<uint16_t, 258> make_atan_table() {
  std::array<uint16_t, 258> table{};
  for (int i = 0; i <= 256; ++i) {
    const double x = i / 256.0;
    // Above tan(pi/8), atan(x) = pi/4 + atan((x - 1) / (x + 1)); in units of pi/1024 that is 256 + ...
    const double units = x <= 0.4142 ? series_atan(x) * 1024 / kPi : 256 + series_atan((x - 1) / (x + 1)) * 1024 / kPi;
    table[static_cast<size_t>(i)] = static_cast<uint16_t>(units);
  }
  table[257] = 0;
  return table;
}

constexpr std::array<uint32_t, 32> make_isqrt_seeds() {
  std::array<uint32_t, 32> table{};
  for (int k = 0; k < 32; ++k) {
    const uint64_t v = uint64_t{1} << (k + 1);
    uint64_t root = 0;
    while ((root + 1) * (root + 1) <= v) ++root;
    table[static_cast<size_t>(k)] = static_cast<uint32_t>(root > 65535 ? 65535 : root);
  }
  return table;
}

constexpr auto kSin = make_sin_table();
constexpr auto kCos = make_cos_table(kSin);
constexpr auto kAtan = make_atan_table();
constexpr auto kSeeds = make_isqrt_seeds();

static_assert(kSin[0] == 0 && kSin[1] == 201 && kSin[512] == 65536 && kSin[1024] == 0 && kSin[1536] == -65536);
static_assert(kCos[0] == 65536 && kCos[1] == 65536 && kCos[2] == 65535 && kCos[512] == 0);
static_assert(kAtan[0] == 0 && kAtan[256] == 256 && kAtan[257] == 0);
static_assert(kSeeds == std::array<uint32_t, 32>{1,     2,     2,     4,     5,     8,     11,    16,
                                                 22,    32,    45,    64,    90,    128,   181,   256,
                                                 362,   512,   724,   1024,  1448,  2048,  2896,  4096,
                                                 5792,  8192,  11585, 16384, 23170, 32768, 46340, 65535});

// Bits 16-31 of a 32-bit product, as a 16-bit value.
uint16_t product_high16(int32_t a, int32_t b) {
  return static_cast<uint16_t>(static_cast<uint32_t>(wrapping_mul(a, b)) >> 16);
}

uint32_t isqrt_from_seed(uint32_t v) {
  if (v == 0) return 0;
  uint32_t r = ISQRT_SEEDS[static_cast<size_t>(std::bit_width(v) - 1)];
  for (;;) {
    const uint32_t q = v / r;
    if (q >= r) return r;
    r = (q + r) / 2;
  }
}

}  // namespace

constinit const std::array<int32_t, 2048> SIN_TABLE = kSin;
constinit const std::array<int32_t, 2048> COS_TABLE = kCos;
constinit const std::array<uint16_t, 258> ATAN_TABLE = kAtan;
constinit const std::array<uint32_t, 32> ISQRT_SEEDS = kSeeds;

uint16_t atan2_2048(int16_t dx, int16_t dy) {
  if (dx == 0 && dy == 0) return 0;
  const int32_t x = dx;
  const int32_t y = dy;
  const int32_t a = x < 0 ? -x : x;
  const int32_t b = y < 0 ? -y : y;
  // t(n, d): the table arctangent of n/d for n <= d, d > 0.
  auto t = [](int32_t n, int32_t d) -> int32_t { return ATAN_TABLE[static_cast<size_t>(256 * n / d)]; };
  int32_t heading;
  if (x >= 0 && y >= 0) {
    heading = x < y ? 1024 - t(x, y) : 512 + t(y, x);
  } else if (x >= 0) {
    heading = x < b ? t(x, b) : 512 - t(b, x);
  } else if (y >= 0) {
    heading = a < y ? 1024 + t(a, y) : 1536 - t(y, a);
  } else {
    heading = b > a ? 2048 - t(a, b) : 1536 + t(b, a);
  }
  return static_cast<uint16_t>(heading);
}

uint32_t isqrt(uint32_t v) { return isqrt_from_seed(v); }

uint32_t isqrt_distance_3d(uint64_t a, uint64_t b) {
  const Position pa = unpack_position(a);
  const Position pb = unpack_position(b);
  const auto dx = static_cast<int16_t>(static_cast<uint16_t>(pb.x - pa.x));
  const auto dy = static_cast<int16_t>(static_cast<uint16_t>(pb.y - pa.y));
  const auto dz = static_cast<uint32_t>(static_cast<int32_t>(pb.z) - static_cast<int32_t>(pa.z));
  const uint32_t sum = static_cast<uint32_t>(dx * dx) + static_cast<uint32_t>(dy * dy) + dz * dz;
  return isqrt_from_seed(sum);
}

uint32_t isqrt_distance_2d(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2) {
  const int64_t dx = static_cast<int16_t>(static_cast<uint16_t>(x2 - x1));
  const int64_t dy = static_cast<int16_t>(static_cast<uint16_t>(y2 - y1));
  const auto sum = static_cast<uint32_t>(dx * dx + dy * dy);
  return sum == 0 ? 0 : isqrt_from_seed(sum);
}

void offset_by_heading(Position& position, uint16_t heading, int16_t pitch, int16_t length) {
  if (length == 0) return;
  const size_t h = heading & 0x7FFu;
  const size_t p = static_cast<uint16_t>(pitch) & 0x7FFu;
  int32_t c = length;
  uint16_t d = 0;
  if (p != 0) {
    c = sar(wrapping_mul(int32_t{length}, COS_TABLE[p]), 16);
    d = product_high16(length, SIN_TABLE[p]);
  }
  auto add16 = [](int16_t v, uint16_t delta) { return static_cast<int16_t>(static_cast<uint16_t>(v) + delta); };
  position.x = add16(position.x, product_high16(c, SIN_TABLE[h]));
  position.y = add16(position.y, static_cast<uint16_t>(-product_high16(c, COS_TABLE[h])));
  position.z = add16(position.z, static_cast<uint16_t>(-d));
}

uint8_t footprint_mean_height(std::span<const uint8_t, 65536> heights, uint8_t x, uint8_t y, uint8_t row_extent,
                              uint8_t column_extent) {
  const auto x2 = static_cast<uint8_t>(x + column_extent);
  const auto y2 = static_cast<uint8_t>(y + row_extent);
  auto at = [&](uint8_t cx, uint8_t cy) -> unsigned { return heights[size_t{cy} * 256 + cx]; };
  return static_cast<uint8_t>((at(x, y) + at(x2, y) + at(x2, y2) + at(x, y2)) / 4);
}

int16_t yaw_to_heading(float pending_yaw) {
  // The single-precision value nearest to pi, divided by 1024 (exact: a power of two).
  constexpr float kHeadingUnit = 3.14159265358979323846f / 1024.0f;
  const float units = std::round(pending_yaw / kHeadingUnit);  // halfway cases away from zero
  if (std::isnan(units)) return 0;
  if (units < -32768.0f) return -32768;
  if (units > 32767.0f) return 32767;
  return static_cast<int16_t>(units);
}

}  // namespace ruv::sim
