#include "import/redbook.hpp"

#include <cmath>

namespace ruv::import {

namespace {

SectorFeatures measure(std::span<const int16_t> x) {
  const size_t n = x.size();
  SectorFeatures out;

  double squares = 0;
  for (int16_t v : x) squares += static_cast<double>(v) * v;
  out.rms = static_cast<float>(std::sqrt(squares / static_cast<double>(n)));

  size_t crossings = 0;
  for (size_t i = 1; i < n; ++i) crossings += (x[i - 1] < 0) != (x[i] < 0);
  out.zcr = static_cast<float>(static_cast<double>(crossings) / static_cast<double>(n));

  // Left samples at even positions, right at odd ones. For an odd block the left channel has
  // one sample more: its mean and spread still take every left sample, divided by the pair count.
  const size_t left_count = (n + 1) / 2, right_count = n / 2;
  const size_t pairs = right_count;
  if (pairs == 0) return out;
  double sum_l = 0, sum_r = 0;
  for (size_t i = 0; i < left_count; ++i) sum_l += x[2 * i];
  for (size_t i = 0; i < right_count; ++i) sum_r += x[2 * i + 1];
  const double mean_l = sum_l / static_cast<double>(pairs), mean_r = sum_r / static_cast<double>(pairs);
  double cov = 0, var_l = 0, var_r = 0;
  for (size_t i = 0; i < pairs; ++i) cov += (x[2 * i] - mean_l) * (x[2 * i + 1] - mean_r);
  for (size_t i = 0; i < left_count; ++i) var_l += (x[2 * i] - mean_l) * (x[2 * i] - mean_l);
  for (size_t i = 0; i < right_count; ++i) var_r += (x[2 * i + 1] - mean_r) * (x[2 * i + 1] - mean_r);
  const double spread = var_l * var_r;
  out.lr_correlation = spread > 0 ? static_cast<float>(cov / std::sqrt(spread)) : 0.0f;
  return out;
}

}  // namespace

std::vector<int16_t> samples_from_le_bytes(std::span<const uint8_t> bytes) {
  std::vector<int16_t> samples(bytes.size() / 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<int16_t>(static_cast<uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
  }
  return samples;
}

std::vector<SectorFeatures> sector_features(std::span<const int16_t> samples, size_t block, size_t limit) {
  std::vector<SectorFeatures> out;
  if (block == 0) return out;
  const size_t blocks = std::min(samples.size() / block, limit);
  out.reserve(blocks);
  for (size_t b = 0; b < blocks; ++b) out.push_back(measure(samples.subspan(b * block, block)));
  return out;
}

}  // namespace ruv::import
