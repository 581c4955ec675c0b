/*
 * Small helpers for the bake steps: digests and their hexadecimal text, manifest lines, and errors
 * that carry the kind of step that failed. The text functions append to the caller's string, so a
 * file can be built from several calls before it is written. The error makers fill one common
 * struct, which to_string turns into the line shown to the user.
 */
#include "import/bake.hpp"

#include <openssl/evp.h>

#include <utility>

namespace ruv::import {

std::string hex_encode(std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

std::array<uint8_t, 32> sha256(std::span<const uint8_t> bytes) {
  std::array<uint8_t, 32> digest{};
  unsigned int length = 0;
  const int ok = EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
  // A digest failure is treated as a broken program, not as a bake error, so callers have no
  // result to check.
  RUV_ASSERT(ok == 1 && length == digest.size());
  return digest;
}

std::string sha256_hex(std::span<const uint8_t> bytes) { return hex_encode(sha256(bytes)); }

void manifest_text(std::span<const ManifestEntry> entries, std::string& out) {
  // Digest, two spaces, path: the layout that sha256sum reads.
  for (const ManifestEntry& e : entries) out.append(e.sha256).append("  ").append(e.path).push_back('\n');
}

void append_lines(std::span<const std::string> lines, std::string& out) {
  for (const std::string& line : lines) out.append(line).push_back('\n');
}

BakeError bake_io_error(std::string path, std::string system_error) {
  return {BakeError::Kind::io, std::move(path), 0, std::move(system_error)};
}
BakeError bake_archive_error(std::string path, std::string archive_error) {
  return {BakeError::Kind::archive, std::move(path), 0, std::move(archive_error)};
}
BakeError bake_level_error(std::string path, uint32_t level, std::string message) {
  return {BakeError::Kind::level, std::move(path), level, std::move(message)};
}
BakeError bake_package_format_error(std::string path, std::string format_error) {
  return {BakeError::Kind::package_format, std::move(path), 0, std::move(format_error)};
}
BakeError bake_impostor_error(std::string name, std::string atlas_error) {
  return {BakeError::Kind::impostor_atlas, std::move(name), 0, std::move(atlas_error)};
}

std::string to_string(const BakeError& error) {
  // Only this kind prints its number, even when it is 0; elsewhere the field is unused.
  if (error.kind == BakeError::Kind::level) {
    return error.path + " level " + std::to_string(error.level) + ": " + error.message;
  }
  return error.path + ": " + error.message;
}

}  // namespace ruv::import
