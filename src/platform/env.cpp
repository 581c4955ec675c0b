/*
 * Reads and changes environment variables, and provides the UTF-8 checks and trimming that go with
 * text values. env_text takes its bytes from env_bytes and passes them on only if is_valid_utf8
 * accepts them. trim_unicode_space relies on the same validity, because decode_at does not check
 * what it decodes.
 */
#include "platform/env.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace ruv::platform {

std::optional<std::string> env_bytes(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  // The bytes are copied at once, since a later change to the environment may invalidate the
  // pointer from getenv.
  return std::string(value);
}

std::optional<std::string> env_text(const char* name) {
  auto bytes = env_bytes(name);
  if (!bytes || !is_valid_utf8(*bytes)) return std::nullopt;
  return bytes;
}

bool env_present(const char* name) { return std::getenv(name) != nullptr; }

bool is_valid_utf8(std::string_view bytes) {
  size_t i = 0;
  const size_t n = bytes.size();
  while (i < n) {
    // Eight ASCII bytes at a time.
    if (i + 8 <= n) {
      uint64_t word;
      std::memcpy(&word, bytes.data() + i, sizeof word);
      // The mask picks the top bit of each of the eight bytes; all clear means all ASCII, whatever
      // the byte order. memcpy makes the load valid at any alignment.
      if ((word & 0x8080808080808080u) == 0) {
        i += 8;
        continue;
      }
    }
    const auto b0 = static_cast<uint8_t>(bytes[i]);
    if (b0 < 0x80) {
      ++i;
      continue;
    }
    int len;
    uint32_t cp;
    if ((b0 & 0xE0) == 0xC0) {
      len = 2;
      cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
      len = 3;
      cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
      len = 4;
      cp = b0 & 0x07;
    } else {
      return false;
    }
    // A sequence cut off by the end of the text is invalid, and this test keeps the loop below in
    // bounds.
    if (i + static_cast<size_t>(len) > n) return false;
    for (int k = 1; k < len; ++k) {
      const auto b = static_cast<uint8_t>(bytes[i + static_cast<size_t>(k)]);
      if ((b & 0xC0) != 0x80) return false;
      // Each continuation byte adds six bits: C3 A9 starts as 3, then 3 * 64 + 41 = 233, which is
      // U+00E9.
      cp = (cp << 6) | (b & 0x3F);
    }
    // Rejects overlong forms: C0 80 decodes to 0 in two bytes, but two bytes must carry at least
    // 0x80.
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000)) return false;
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += static_cast<size_t>(len);
  }
  return true;
}

bool is_unicode_space(uint32_t cp) {
  switch (cp) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F:
    case 0x205F: case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

namespace {

// Decodes the code point starting at byte i of valid UTF-8; sets len.
uint32_t decode_at(std::string_view s, size_t i, size_t& len) {
  const auto b0 = static_cast<uint8_t>(s[i]);
  if (b0 < 0x80) { len = 1; return b0; }
  uint32_t cp;
  if ((b0 & 0xE0) == 0xC0) { len = 2; cp = b0 & 0x1F; }
  else if ((b0 & 0xF0) == 0xE0) { len = 3; cp = b0 & 0x0F; }
  else { len = 4; cp = b0 & 0x07; }
  for (size_t k = 1; k < len && i + k < s.size(); ++k) cp = (cp << 6) | (static_cast<uint8_t>(s[i + k]) & 0x3F);
  return cp;
}

}  // namespace

std::string_view trim_unicode_space(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    size_t len;
    if (!is_unicode_space(decode_at(text, begin, len))) break;
    begin += len;
  }
  size_t end = text.size();
  // Text that is all white space has already moved `begin` to the end, so this loop is skipped and
  // the result is empty.
  while (end > begin) {
    // Step back to the start of the last code point.
    size_t start = end - 1;
    while (start > begin && (static_cast<uint8_t>(text[start]) & 0xC0) == 0x80) --start;
    size_t len;
    // For a final E3 80 80, `start` steps back over two continuation bytes to E3; the bytes decode
    // to U+3000, a space, so all three are dropped.
    if (!is_unicode_space(decode_at(text, start, len))) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

void env_set(const char* name, const char* value) { ::setenv(name, value, 1); }
void env_unset(const char* name) { ::unsetenv(name); }

}  // namespace ruv::platform
