#pragma once
// Small conversions that every presentation module shares: palette colours as the linear RGB the
// renderer blends in, and UTF-8 text read character by character the way the HUD lays it out.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "formats/bundle.hpp"

namespace ruv::present {

// A byte colour component through the sRGB transfer function: c = byte / 255, then c / 12.92
// when c <= 0.04045, else ((c + 0.055) / 1.055)^2.4.
float srgb_to_linear(uint8_t byte);

// Palette entry `index` (its red, green and blue bytes) as linear RGB with alpha 1.
std::array<float, 4> palette_linear_rgba(const formats::Palette& palette, uint8_t index);

// v brought into [0, period) by adding or removing whole periods (the world's 256 tiles, a full
// turn); a value that is not finite gives 0.
float wrap_period(float v, float period);

// A difference d brought into [-period / 2, period / 2): fmod(d + period / 2, period), plus a
// period when negative, minus period / 2. The short way across the world's seam or round a turn.
float fold_period(float d, float period);

// A difference brought into [-half, half] by one period of 2 * half: the short way across the
// world's seam (half 128) or round a turn (half pi).
float fold_half(float d, float half);

// The value truncated toward zero into 0..4,294,967,295: NaN and negatives give 0, values past
// the top saturate.
uint32_t saturating_u32(float value);

// The hash behind every flicker, offset and branch of the fire and lightning looks, a value in
// [0, 1) drawn from an integer key: h = k * 2654435769; h ^= h >> 15; h *= 2246822507;
// h ^= h >> 13 (all wrapping); the result is (h & 0xFFFF) / 65536.
float hash_unit(uint32_t key);

// One character of UTF-8 text: its code point and the bytes it takes.
struct Utf8Char {
  char32_t code = 0;
  uint8_t length = 0;
};

// The code point a byte that starts no well-formed sequence stands for.
inline constexpr char32_t kInvalidUtf8 = 0xFFFD;

// The character at `at` (below text.size()). A byte that does not begin a well-formed sequence
// (a stray continuation byte, an overlong form, a surrogate, a value past U+10FFFF or a sequence
// cut short) is one character of its own, kInvalidUtf8, one byte long.
Utf8Char next_utf8_char(std::string_view text, size_t at);

// The number of characters of the text, counted as next_utf8_char steps through it.
size_t utf8_char_count(std::string_view text);

}  // namespace ruv::present
