/*
 * Indexes an ISO 9660 image as a map from member path to extent, then serves member bytes by
 * seeking back into the image. Indexing detects the sector layout, reads the descriptor and walks
 * the directory tree recursively. Directories and members alike are fetched through
 * read_iso_extent, which turns logical sectors into file offsets with the layout kept in IsoImage.
 * IsoBytes hides where the bytes live, so the same walk serves files and other sources. No handle
 * stays open between calls, so the image file must stay in place, unchanged, for as long as its
 * index is used.
 */
#include "import/iso.hpp"

#include <algorithm>
#include <cstring>

#include "import/bake_overlays.hpp"  // utf8_lossy
#include "platform/files.hpp"

namespace ruv::import {

namespace {

constexpr std::uint8_t kSync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
// The volume descriptor embeds the root directory's own record at this byte, in the same format as
// any other directory record.
constexpr std::size_t kRootRecordAt = 156;

// Assembled byte by byte, so neither the host's byte order nor the alignment of p matters. The
// caller guarantees four readable bytes.
std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Index keys and lookups both go through this function, so they must keep folding alike. Bytes of
// multi-byte UTF-8 sequences fall outside a-z and pass unchanged.
std::string upper_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// Adapter for IsoBytes::read_at; the context has to be a platform::InputFile.
Status read_file_at(const void* context, std::uint64_t offset, std::span<std::uint8_t> out) {
  return platform::read_exact_at(*static_cast<const platform::InputFile*>(context), offset, out);
}

// The result borrows the file by address, so the file must neither move nor die while the IsoBytes
// is in use.
IsoBytes file_bytes(const platform::InputFile& file, std::uint64_t size) { return IsoBytes{&file, size, &read_file_at}; }

// The image file opened for reading, with its size.
struct OpenImage {
  platform::InputFile file;
  std::uint64_t size = 0;
};
Result<OpenImage> open_image(const std::filesystem::path& path) {
  auto file = platform::open_input_file(path);
  if (!file) return file.error();
  auto size = platform::input_file_size(file.value());
  if (!size) return size.error();
  return OpenImage{std::move(file).value(), size.value()};
}

// The walk of one image: the index it fills and the limits that keep a hostile tree finite.
struct Walk {
  const IsoBytes& bytes;
  const std::filesystem::path& path;
  IsoImage& image;
  std::vector<std::uint32_t> ancestors;  // first sectors of the directories being walked
  std::uint64_t directory_bytes = 0;     // extent bytes of every directory walked so far
};

std::string image_text(const std::filesystem::path& path) { return path.string(); }

Status walk_iso_directory(Walk& walk, std::uint32_t first_sector, std::uint32_t length, const std::string& dir_path) {
  // In a sound image the directories are disjoint extents, so they add up to less than the
  // image; anything beyond that is a tree that refers to its own parts over and over.
  walk.directory_bytes += length;
  if (walk.directory_bytes > walk.bytes.size) {
    return make_error(image_text(walk.path) + ": directory extents add up to more than the image");
  }
  auto extent = read_iso_extent(walk.bytes, walk.image.data_offset, walk.image.sector_size, first_sector, length);
  if (!extent) return extent.error();
  const std::vector<std::uint8_t>& data = extent.value();
  // Pushed only once the extent is read and popped on the normal way out. Error returns skip the
  // pop, which does no harm because an error ends the whole walk.
  walk.ancestors.push_back(first_sector);
  std::size_t pos = 0;
  while (pos < data.size()) {
    // Records do not straddle sectors, so a zero length byte means the rest of this sector is
    // padding. From pos 2000 the walk goes on at 2048, and from 2048 at 4096, so it moves forward
    // each time.
    if (data[pos] == 0) {
      pos = (pos / kIsoSectorBytes + 1) * kIsoSectorBytes;
      continue;
    }
    auto record = parse_iso_dir_record(std::span<const std::uint8_t>(data).subspan(pos));
    // A malformed record ends this directory without an error; the entries indexed before it stay.
    if (!record) break;
    // Advanced before the tests below, so that their continue statements cannot revisit the same
    // record.
    pos += record->record_length;
    // The entries for the directory itself and its parent normalise to an empty name; following
    // them would loop.
    if (record->name.empty()) continue;
    // A name that holds a path separator names nothing of this directory: the record is passed
    // over, so that every member path is made of plain names and none climbs out of the folder
    // that a caller writes it to.
    if (record->name.find_first_of("/\\") != std::string::npos) continue;
    std::string member = dir_path.empty() ? record->name : dir_path + "/" + record->name;
    if (record->directory) {
      // The list includes the directory being read, so a self-reference is caught too. Two
      // siblings sharing one extent are no cycle; only the byte total limits them.
      if (std::find(walk.ancestors.begin(), walk.ancestors.end(), record->first_sector) != walk.ancestors.end()) {
        return make_error(image_text(walk.path) + ": directory " + member + " refers back to an ancestor");
      }
      // The root counts as one entry. With 64 entries the current directory is 63 levels down and
      // its child, at level 64, is still accepted; with 65 the child is refused.
      if (walk.ancestors.size() > kIsoMaxDepth) {
        return make_error(image_text(walk.path) + ": directory " + member + " nests deeper than " +
                          std::to_string(kIsoMaxDepth) + " levels");
      }
      if (Status nested = walk_iso_directory(walk, record->first_sector, record->data_length, member); !nested) {
        return nested;
      }
    } else {
      // When two records normalise to the same path, such as A.DAT;1 and A.DAT;2, the later one
      // replaces the earlier.
      walk.image.index[std::move(member)] = IsoMember{record->first_sector, record->data_length};
    }
  }
  walk.ancestors.pop_back();
  return {};
}

}  // namespace

std::string normalize_iso_name(std::span<const std::uint8_t> name) {
  if (name.size() == 1 && (name[0] == 0 || name[0] == 1)) return {};
  std::string text = utf8_lossy(std::string_view(reinterpret_cast<const char*>(name.data()), name.size()));
  // The version goes before the dots: "README.;1" becomes "README." and then "README". In the
  // other order the dot would survive.
  if (const auto semicolon = text.find(';'); semicolon != std::string::npos) text.resize(semicolon);
  while (!text.empty() && text.back() == '.') text.pop_back();
  return upper_ascii(text);
}

std::optional<IsoDirRecord> parse_iso_dir_record(std::span<const std::uint8_t> available) {
  if (available.empty()) return std::nullopt;
  const std::size_t length = available[0];
  // A record has 33 fixed bytes before its name, so 34 is the shortest length accepted.
  if (length <= 33 || length > available.size()) return std::nullopt;
  const std::size_t name_length = available[32];
  if (name_length + 33 > available.size()) return std::nullopt;
  IsoDirRecord record;
  record.record_length = static_cast<std::uint8_t>(length);
  // The format stores these numbers twice, little-endian first; only that first copy is read.
  record.first_sector = le32(available.data() + 2);
  record.data_length = le32(available.data() + 10);
  record.directory = (available[25] & 0x02) != 0;
  record.name = normalize_iso_name(available.subspan(33, name_length));
  return record;
}

Result<std::vector<std::uint8_t>> read_iso_extent(const IsoBytes& image, std::uint32_t data_offset,
                                                  std::uint32_t sector_size, std::uint32_t first_sector,
                                                  std::uint64_t byte_count) {
  const Error short_image = make_error("failed to fill whole buffer");
  // This bounds the allocation by the image size and keeps the rounding below from wrapping.
  if (byte_count > image.size) return short_image;
  // Rounded up: 2048 bytes take one sector, 2049 take two, and 0 takes none.
  const std::uint64_t sectors = (byte_count + kIsoSectorBytes - 1) / kIsoSectorBytes;
  // With plain sectors the user data is contiguous, so a single read is enough.
  if (sector_size == kIsoSectorBytes) {
    const std::uint64_t start = static_cast<std::uint64_t>(first_sector) * kIsoSectorBytes;
    if (start + byte_count > image.size) return short_image;
    std::vector<std::uint8_t> out(byte_count);
    if (Status read = image.read_at(image.context, start, out); !read) return read.error();
    return out;
  }
  if (sectors > 0) {
    // Every touched sector's 2048 bytes of user data must lie in the image, the last too.
    const std::uint64_t last = static_cast<std::uint64_t>(first_sector) + sectors - 1;
    // For one raw sector at 16 the image must reach 16 + 2352 * 16 + 2048 = 39696 bytes. What
    // follows the user data in the last sector may be absent.
    if (data_offset + static_cast<std::uint64_t>(sector_size) * last + kIsoSectorBytes > image.size) {
      return short_image;
    }
  }
  std::vector<std::uint8_t> out(byte_count);
  std::uint8_t sector[kIsoSectorBytes];
  std::uint64_t taken = 0;
  for (std::uint64_t k = 0; taken < byte_count; ++k) {
    const std::uint64_t at = data_offset + static_cast<std::uint64_t>(sector_size) * (first_sector + k);
    if (Status read = image.read_at(image.context, at, std::span<std::uint8_t>(sector)); !read) return read.error();
    // The last sector may be used in part: 3000 bytes are taken as 2048 and then 952.
    const std::uint64_t take = std::min<std::uint64_t>(kIsoSectorBytes, byte_count - taken);
    std::memcpy(out.data() + taken, sector, take);
    taken += take;
  }
  return out;
}

Result<IsoImage> index_iso_image(const IsoBytes& bytes, const std::filesystem::path& path) {
  IsoImage image;
  image.path = path;
  std::uint8_t head[12];
  if (Status read = bytes.read_at(bytes.context, 0, std::span<std::uint8_t>(head)); !read) return read.error();
  // A match selects the raw layout; otherwise the defaults of IsoImage stand. This has to be
  // settled before the first read_iso_extent call, which depends on both values.
  if (std::memcmp(head, kSync, sizeof kSync) == 0) {
    image.sector_size = kRawSectorBytes;
    image.data_offset = kRawDataOffset;
  }
  auto descriptor = read_iso_extent(bytes, image.data_offset, image.sector_size, 16, kIsoSectorBytes);
  if (!descriptor) return descriptor.error();
  const std::vector<std::uint8_t>& pvd = descriptor.value();
  // Type 1 and the standard's identifier mark a primary descriptor. Only sector 16 is tried.
  if (pvd[0] != 1 || std::memcmp(pvd.data() + 1, "CD001", 5) != 0) {
    return make_error(image_text(path) + ": no ISO9660 volume descriptor");
  }
  auto root = parse_iso_dir_record(std::span<const std::uint8_t>(pvd).subspan(kRootRecordAt));
  if (!root) return make_error("bad root record");
  // The walk holds references, so it fills `image` in place.
  Walk walk{bytes, path, image, {}, 0};
  if (Status walked = walk_iso_directory(walk, root->first_sector, root->data_length, ""); !walked) {
    return walked.error();
  }
  return image;
}

Result<IsoImage> open_iso_image(const std::filesystem::path& path) {
  auto image = open_image(path);
  if (!image) return image.error();
  // Only numbers and the path are kept in the index, so the file can close on return.
  return index_iso_image(file_bytes(image->file, image->size), path);
}

bool iso_has_member(const IsoImage& image, std::string_view member_path) {
  return image.index.count(upper_ascii(member_path)) != 0;
}

Result<std::vector<std::uint8_t>> read_iso_member(const IsoImage& image, std::string_view member_path) {
  const auto found = image.index.find(upper_ascii(member_path));
  if (found == image.index.end()) {
    return make_error(image_text(image.path) + ": no " + std::string(member_path) + " in image");
  }
  // Opened only after the lookup succeeds. The size is measured again, so the extent is checked
  // against the file as it is now.
  auto file = open_image(image.path);
  if (!file) return file.error();
  return read_iso_extent(file_bytes(file->file, file->size), image.data_offset, image.sector_size, found->second.first_sector,
                         found->second.size);
}

}  // namespace ruv::import
