/*
 * Holds the shared arithmetic of the presentation code: colour conversion, wrapping of coordinates
 * and angles, hashing, and UTF-8 decoding. The functions keep no state, and the numeric ones
 * define results for awkward input such as NaN or a rounding edge where a caller would otherwise
 * index or cast badly.
 */
#include "present/common.hpp"

#include <cmath>

namespace ruv::present {

float srgb_to_linear(uint8_t byte) {
  const double c = static_cast<double>(byte) / 255.0;
  // Bytes 0 to 10 fall on the straight piece, 11 and up on the power curve.
  return static_cast<float>(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
}

std::array<float, 4> palette_linear_rgba(const formats::Palette& palette, uint8_t index) {
  const std::array<uint8_t, 4>& entry = palette[index];
  return {srgb_to_linear(entry[0]), srgb_to_linear(entry[1]), srgb_to_linear(entry[2]), 1.0f};
}

// Corrects by one period at most, so d must lie within three halves of zero; the difference of two
// wrapped positions does.
float fold_half(float d, float half) {
  if (d > half) return d - 2.0f * half;
  if (d < -half) return d + 2.0f * half;
  return d;
}

float wrap_period(float v, float period) {
  if (!std::isfinite(v)) return 0.0f;
  float w = std::fmod(v, period);
  if (w < 0.0f) w += period;
  return w >= period ? 0.0f : w;  // -tiny + period rounds to period
}

float fold_period(float d, float period) {
  const float half = period * 0.5f;
  // With period 256, d = 200 gives fmod(328, 256) - 128 = -56. The remainder takes the dividend's
  // sign, hence the correction below.
  float w = std::fmod(d + half, period);
  if (w < 0.0f) w += period;
  return w - half;
}

uint32_t saturating_u32(float value) {
  if (!(value > 0.0f)) return 0;
  // Casting a float of 2^32 or more to uint32_t is undefined, so it is caught first.
  if (value >= 4294967296.0f) return UINT32_MAX;
  return static_cast<uint32_t>(value);
}

float hash_unit(uint32_t key) {
  uint32_t h = key * 2654435769u;
  h ^= h >> 15;
  h *= 2246822507u;
  h ^= h >> 13;
  return static_cast<float>(h & 0xFFFFu) / 65536.0f;
}

Utf8Char next_utf8_char(std::string_view text, size_t at) {
  const auto lead = static_cast<uint8_t>(text[at]);
  if (lead < 0x80) return {lead, 1};
  uint8_t length = 0;
  char32_t code = 0;
  char32_t least = 0;  // the smallest code point that needs this many bytes
  if ((lead & 0xE0) == 0xC0) {
    length = 2, code = lead & 0x1Fu, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, code = lead & 0x0Fu, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, code = lead & 0x07u, least = 0x10000;
  } else {
    return {kInvalidUtf8, 1};
  }
  if (text.size() - at < length) return {kInvalidUtf8, 1};
  for (size_t k = 1; k < length; ++k) {
    const auto next = static_cast<uint8_t>(text[at + k]);
    if ((next & 0xC0) != 0x80) return {kInvalidUtf8, 1};
    code = (code << 6) | (next & 0x3Fu);
  }
  // Rejects overlong forms: E0 80 AF decodes to 0x2F, below the 0x800 that three bytes require.
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {kInvalidUtf8, 1};
  return {code, length};
}

size_t utf8_char_count(std::string_view text) {
  size_t count = 0;
  for (size_t at = 0; at < text.size(); at += next_utf8_char(text, at).length) ++count;
  return count;
}

}  // namespace ruv::present
