// Built with -ffp-contract=off (src/render/CMakeLists.txt): the sums stay separate products.
#include "render/grade.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

#include "platform/result.hpp"

namespace ruv::render {

namespace {

constexpr double classify_lambda = 0.0;
constexpr double layer_lambda = 255.0 * 255.0 / 2.0;  // 32512.5
constexpr int classify_rounds = 4;
constexpr int splat_reach = 4;            // grid steps each way around a member's centre
constexpr double splat_cutoff = 576.0;    // 24 colour units, squared
constexpr double splat_width = 128.0;     // w = exp(-d^2 / 128)
constexpr double weight_floor = 0.02;
constexpr std::size_t grid_points = std::size_t{grade_grid} * grade_grid * grade_grid;

using Rgb = std::array<double, 3>;

Rgb palette_colour(std::span<const std::uint8_t> palette, std::size_t index) {
  return {double(palette[index * 3]), double(palette[index * 3 + 1]), double(palette[index * 3 + 2])};
}

Rgb apply_fit(const GradeFit& m, const Rgb& c) {
  Rgb out;
  for (int k = 0; k < 3; ++k) {
    out[k] = m[k * 4] * c[0] + m[k * 4 + 1] * c[1] + m[k * 4 + 2] * c[2] + m[k * 4 + 3] * 255.0;
  }
  return out;
}

// Rounded half away from zero, clamped to a byte. The value is clamped to -1..256 first (which
// changes no result) so that the whole part fits an int; v - trunc(v) is exact.
std::uint8_t to_byte(double value) {
  const double v = std::clamp(value, -1.0, 256.0);
  const auto whole = static_cast<int>(v);
  const double part = v - whole;
  const int rounded = whole + (part >= 0.5 ? 1 : part <= -0.5 ? -1 : 0);
  return static_cast<std::uint8_t>(std::clamp(rounded, 0, 255));
}

// The palette's colours (index i at i) and, per row, the colour shown for each index.
struct Samples {
  std::array<Rgb, 256> source;
  std::vector<std::array<Rgb, 256>> target;  // by row
};

Samples gather(std::span<const std::uint8_t> palette, std::span<const std::uint8_t> shade) {
  Samples s;
  for (std::size_t i = 0; i < 256; ++i) s.source[i] = palette_colour(palette, i);
  s.target.resize(grade_rows);
  for (int row = 0; row < grade_rows; ++row) {
    for (std::size_t i = 0; i < 256; ++i) {
      s.target[row][i] = palette_colour(palette, shade[std::size_t(row) * 256 + i]);
    }
  }
  return s;
}

// Fit of one row over indices 1..255 (index 0 is never a sample).
GradeFit fit_row(const Samples& s, int row, std::span<const double, 256> weights, double lambda) {
  return fit_grade(std::span(s.source).subspan(1), std::span(s.target[row]).subspan(1), weights.subspan(1), lambda);
}

void build_layer(const Samples& s, std::span<const std::size_t> members, std::uint8_t* layer) {
  std::array<double, 256> weights{};
  for (const std::size_t i : members) weights[i] = 1.0;
  const auto build_row = [&](int row, std::vector<double>& w, std::vector<Rgb>& e, std::vector<std::size_t>& t) {
    const GradeFit m = fit_row(s, row, weights, layer_lambda);
    // w and e hold the floor and zero everywhere between rows: each row puts back what it
    // touched.
    std::vector<std::size_t>& touched = t;
    touched.clear();
    for (const std::size_t i : members) {
      const Rgb& src = s.source[i];
      const Rgb predicted = apply_fit(m, src);
      Rgb error;
      for (int k = 0; k < 3; ++k) error[k] = s.target[row][i][k] - predicted[k];
      // Per channel, the grid points in reach and their squared distances, in the order the
      // sum d2 = dr^2 + dg^2 + db^2 takes them.
      std::array<std::array<int, 2 * splat_reach + 1>, 3> q{};
      std::array<std::array<double, 2 * splat_reach + 1>, 3> sq{};
      std::array<int, 3> n{};
      for (int k = 0; k < 3; ++k) {
        const int centre = static_cast<int>(std::round(src[k] / grade_step));
        for (int d = -splat_reach; d <= splat_reach; ++d) {
          const int at = centre + d;
          if (at < 0 || at >= grade_grid) continue;
          const double offset = at * grade_step - src[k];
          q[k][n[k]] = at;
          sq[k][n[k]++] = offset * offset;
        }
      }
      for (int ir = 0; ir < n[0]; ++ir) {
        const double d2r = 0.0 + sq[0][ir];
        for (int ig = 0; ig < n[1]; ++ig) {
          const double d2rg = d2r + sq[1][ig];
          if (d2rg > splat_cutoff) continue;  // adding db^2 cannot bring it back
          for (int ib = 0; ib < n[2]; ++ib) {
            const double d2 = d2rg + sq[2][ib];
            if (d2 > splat_cutoff) continue;
            const double weight = std::exp(-d2 / splat_width);
            const std::size_t at = (std::size_t(q[2][ib]) * grade_grid + q[1][ig]) * grade_grid + q[0][ir];
            if (w[at] == weight_floor) touched.push_back(at);  // every weight is above 0
            w[at] += weight;
            for (int k = 0; k < 3; ++k) e[at][k] += weight * error[k];
          }
        }
      }
    }
    // The fit at every grid point, as apply_fit sums it, from products made once per axis.
    std::array<std::array<Rgb, grade_grid>, 3> product;
    for (int i = 0; i < grade_grid; ++i) {
      for (int axis = 0; axis < 3; ++axis) {
        for (int k = 0; k < 3; ++k) product[axis][i][k] = m[k * 4 + axis] * (i * grade_step);
      }
    }
    for (int b = 0; b < grade_grid; ++b) {
      for (int g = 0; g < grade_grid; ++g) {
        for (int r = 0; r < grade_grid; ++r) {
          const std::size_t at = (std::size_t(b) * grade_grid + g) * grade_grid + r;
          Rgb colour;
          for (int k = 0; k < 3; ++k) {
            colour[k] = product[0][r][k] + product[1][g][k] + product[2][b][k] + m[k * 4 + 3] * 255.0;
          }
          const std::size_t x = std::size_t(b) * grade_grid + r;
          const std::size_t y = std::size_t(row) * grade_grid + g;
          std::uint8_t* texel = layer + (y * grade_width + x) * 4;
          for (int k = 0; k < 3; ++k) texel[k] = to_byte(colour[k] + e[at][k] / w[at]);
          texel[3] = 255;
        }
      }
    }
    for (const std::size_t at : touched) {
      w[at] = weight_floor;
      e[at] = Rgb{};
    }
  };
  // Rows are independent: a few workers take every n-th row.
  const unsigned workers = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
  const auto run = [&](unsigned first) {
    std::vector<double> w(grid_points, weight_floor);
    std::vector<Rgb> e(grid_points);
    std::vector<std::size_t> touched;
    for (int row = static_cast<int>(first); row < grade_rows; row += static_cast<int>(workers)) {
      build_row(row, w, e, touched);
    }
  };
  std::vector<std::thread> threads;
  for (unsigned t = 1; t < workers; ++t) threads.emplace_back(run, t);
  run(0);
  for (auto& thread : threads) thread.join();
}

}  // namespace

GradeFit fit_grade(std::span<const std::array<double, 3>> samples, std::span<const std::array<double, 3>> targets,
                   std::span<const double> weights, double lambda) {
  RUV_ASSERT(samples.size() == targets.size() && samples.size() == weights.size());
  double a[4][4] = {};
  double rhs[3][4] = {};
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const double w = weights[i];
    if (w == 0.0) continue;
    const double x[4] = {samples[i][0], samples[i][1], samples[i][2], 255.0};
    for (int r = 0; r < 4; ++r) {
      for (int c = 0; c < 4; ++c) a[r][c] += w * x[r] * x[c];
      for (int ch = 0; ch < 3; ++ch) rhs[ch][r] += w * x[r] * targets[i][ch];
    }
  }
  for (int k = 0; k < 4; ++k) a[k][k] += lambda;

  GradeFit m{};
  for (int ch = 0; ch < 3; ++ch) {
    double m_a[4][4];
    double b[4];
    std::memcpy(m_a, a, sizeof a);
    std::memcpy(b, rhs[ch], sizeof b);
    for (int k = 0; k < 4; ++k) {
      int pivot_row = k;
      for (int j = k + 1; j < 4; ++j) {
        if (std::fabs(m_a[j][k]) >= std::fabs(m_a[pivot_row][k])) pivot_row = j;  // a later row wins a tie
      }
      if (pivot_row != k) {
        for (int c = 0; c < 4; ++c) std::swap(m_a[k][c], m_a[pivot_row][c]);
        std::swap(b[k], b[pivot_row]);
      }
      const double pivot = m_a[k][k];
      if (std::fabs(pivot) < 1e-9) continue;
      for (int j = 0; j < 4; ++j) {
        if (j == k) continue;
        const double factor = m_a[j][k] / pivot;
        for (int c = 0; c < 4; ++c) m_a[j][c] -= factor * m_a[k][c];
        b[j] -= factor * b[k];
      }
    }
    for (int k = 0; k < 4; ++k) m[ch * 4 + k] = std::fabs(m_a[k][k]) > 1e-9 ? b[k] / m_a[k][k] : 0.0;
  }
  return m;
}

void build_grade_layer(std::span<const std::uint8_t> palette, std::span<const std::uint8_t> shade,
                       std::span<const std::size_t> members, std::span<std::uint8_t> layer) {
  RUV_ASSERT(shade.size() == grade_shade_bytes && palette.size() == grade_palette_bytes);
  RUV_ASSERT(layer.size() == grade_layer_bytes);
  for (const std::size_t i : members) RUV_ASSERT(i >= 1 && i <= 255);
  build_layer(gather(palette, shade), members, layer.data());
}

ColourGrade build_grade(std::span<const std::uint8_t> palette, std::span<const std::uint8_t> shade) {
  RUV_ASSERT(shade.size() == grade_shade_bytes);
  RUV_ASSERT(palette.size() == grade_palette_bytes);
  const Samples s = gather(palette, shade);

  // Glow classification: an index whose table colour stays near its own colour, where the
  // fit of the other colours would move it, scores near 1.
  std::array<double, 256> score{};
  for (int round = 0; round < classify_rounds; ++round) {
    std::array<double, 256> weights{};
    for (std::size_t i = 1; i < 256; ++i) weights[i] = 1.0 - score[i];
    std::vector<GradeFit> fits(grade_rows);
    for (int row = 0; row < grade_rows; ++row) fits[row] = fit_row(s, row, weights, classify_lambda);
    for (std::size_t i = 1; i < 256; ++i) {
      double num = 0.0, den = 0.0;
      for (int row = 0; row < grade_rows; ++row) {
        const Rgb p = apply_fit(fits[row], s.source[i]);
        for (int k = 0; k < 3; ++k) {
          const double sp = s.source[i][k] - p[k];
          num += sp * (s.target[row][i][k] - p[k]);
          den += sp * sp;
        }
      }
      score[i] = den > 1e-6 ? std::clamp(num / den, 0.0, 1.0) : 0.0;
    }
  }

  ColourGrade grade;
  std::vector<std::size_t> normal, glowing;
  for (std::size_t i = 1; i < 256; ++i) {
    grade.glow[i] = score[i] > 0.5 ? 1 : 0;
    (grade.glow[i] ? glowing : normal).push_back(i);
  }
  grade.table.resize(2 * grade_layer_bytes);
  build_layer(s, normal, grade.table.data());
  if (glowing.empty()) {
    std::memcpy(grade.table.data() + grade_layer_bytes, grade.table.data(), grade_layer_bytes);
  } else {
    build_layer(s, glowing, grade.table.data() + grade_layer_bytes);
  }
  return grade;
}

}  // namespace ruv::render
