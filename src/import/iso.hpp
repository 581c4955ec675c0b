#pragma once
// ISO 9660 CD images of 2048-byte sectors or raw 2352-byte CD sectors: the primary volume
// descriptor at sector 16 and its directory tree, indexed once when the image is opened.
// Member paths are the upper-cased names from the root down, joined by "/" (for example
// GAME/LEVELS/LEV00001.DAT), without version suffixes; lookups ignore ASCII letter case.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace ruv::import {

inline constexpr std::uint32_t kIsoSectorBytes = 2048;
inline constexpr std::uint32_t kRawSectorBytes = 2352;
inline constexpr std::uint32_t kRawDataOffset = 16;  // after the sync pattern and the header
// Deepest directory nesting an image may have below its root.
inline constexpr std::size_t kIsoMaxDepth = 64;

struct IsoMember {
  std::uint32_t first_sector = 0;
  std::uint32_t size = 0;

  friend bool operator==(const IsoMember&, const IsoMember&) = default;
};

struct IsoImage {
  std::filesystem::path path;  // reopened for every member read
  std::uint32_t data_offset = 0;
  std::uint32_t sector_size = kIsoSectorBytes;
  std::map<std::string, IsoMember> index;  // files only, ordered by the bytes of the path

  friend bool operator==(const IsoImage&, const IsoImage&) = default;
};

// The bytes of an image wherever they are held: positioned exact reads over `size` bytes.
struct IsoBytes {
  const void* context = nullptr;
  std::uint64_t size = 0;
  Status (*read_at)(const void* context, std::uint64_t offset, std::span<std::uint8_t> out) = nullptr;
};

struct IsoDirRecord {
  std::uint8_t record_length = 0;
  std::uint32_t first_sector = 0;
  std::uint32_t data_length = 0;
  bool directory = false;
  std::string name;  // normalised

  friend bool operator==(const IsoDirRecord&, const IsoDirRecord&) = default;
};

// A name from a directory record: the entries for the directory itself and its parent (one
// byte 0 or 1) become empty; otherwise decoded as UTF-8, cut at the first ";", trailing dots
// removed, ASCII letters upper-cased.
std::string normalize_iso_name(std::span<const std::uint8_t> name);

// The record at the start of `available`, or none when it does not fit or is too short.
std::optional<IsoDirRecord> parse_iso_dir_record(std::span<const std::uint8_t> available);

// `byte_count` bytes of user data from `first_sector` on. The whole range is checked against
// the image size before anything is read or allocated ("failed to fill whole buffer").
Result<std::vector<std::uint8_t>> read_iso_extent(const IsoBytes& image, std::uint32_t data_offset,
                                                  std::uint32_t sector_size, std::uint32_t first_sector,
                                                  std::uint64_t byte_count);

// Opens the image file, recognises its sector layout, reads the descriptor, indexes the tree
// (passing over records whose name holds a "/" or "\\") and closes the file. Errors: the
// system's text; "failed to fill whole buffer"; "{path}: no ISO9660 volume descriptor";
// "bad root record"; and for a tree that loops or is absurd,
// "{path}: directory {member} refers back to an ancestor",
// "{path}: directory {member} nests deeper than 64 levels",
// "{path}: directory extents add up to more than the image".
Result<IsoImage> open_iso_image(const std::filesystem::path& path);
// The same over bytes held elsewhere; `path` is what the image records and messages name.
Result<IsoImage> index_iso_image(const IsoBytes& bytes, const std::filesystem::path& path);

// Whether the index holds the path (ASCII letters compared without case).
bool iso_has_member(const IsoImage& image, std::string_view member_path);
// The member's bytes; "{path}: no {member_path} in image" when the index does not hold it.
Result<std::vector<std::uint8_t>> read_iso_member(const IsoImage& image, std::string_view member_path);

}  // namespace ruv::import
