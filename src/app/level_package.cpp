#include "app/level_package.hpp"

#include <zip.h>

#include <algorithm>
#include <memory>
#include <string>

namespace ruv::app {

namespace {

using formats::LevelPackageError;
using Kind = LevelPackageError::Kind;

// The largest expansion a Deflate stream can reach (a 258-byte match per two bits or so),
// rounded up; a member that declares more than this over its compressed bytes is a bomb.
constexpr uint64_t kMaxDeflateRatio = 1032;

LevelPackageError package_error(Kind kind, std::string detail) {
  LevelPackageError error;
  error.kind = kind;
  error.detail = std::move(detail);
  return error;
}

std::string zip_text(zip_error_t* error) { return zip_error_strerror(error); }

struct ArchiveCloser {
  void operator()(zip_t* zip) const { zip_discard(zip); }
};

// An open archive and the length of the bytes it lies in.
struct Archive {
  std::unique_ptr<zip_t, ArchiveCloser> zip;
  uint64_t size = 0;
};

// Opens the archive over a source, which it owns from then on (also on failure).
PackageResult<Archive> open_archive(zip_source_t* source) {
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_source_stat(source, &stat) < 0 || (stat.valid & ZIP_STAT_SIZE) == 0) {
    std::string text = zip_text(zip_source_error(source));
    zip_source_free(source);
    return package_error(Kind::container, "cannot measure the archive: " + text);
  }
  zip_error_t error;
  if (stat.size == 0) {
    // The ZIP reader takes an empty file for an empty archive; a package is never empty.
    zip_error_init_with_code(&error, ZIP_ER_NOZIP);
    std::string text = zip_text(&error);
    zip_error_fini(&error);
    zip_source_free(source);
    return package_error(Kind::container, text);
  }
  zip_error_init(&error);
  zip_t* zip = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (zip == nullptr) {
    std::string text = zip_text(&error);
    zip_error_fini(&error);
    zip_source_free(source);
    return package_error(Kind::container, text);
  }
  zip_error_fini(&error);
  Archive archive;
  archive.zip.reset(zip);
  archive.size = stat.size;
  return archive;
}

PackageResult<Archive> open_archive_file(platform::InputFile file) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_filep_create(file.get(), 0, -1, &error);
  if (source == nullptr) {
    std::string text = zip_text(&error);
    zip_error_fini(&error);
    return package_error(Kind::container, text);  // `file` is still ours and closes here
  }
  zip_error_fini(&error);
  (void)file.release();  // the source closes it
  return open_archive(source);
}

PackageResult<Archive> open_archive_bytes(std::string_view bytes) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (source == nullptr) {
    std::string text = zip_text(&error);
    zip_error_fini(&error);
    return package_error(Kind::container, text);
  }
  zip_error_fini(&error);
  return open_archive(source);
}

// One member as read: absent, its bytes, or (for a plane) present with a declared length
// other than the plane's, in which case its bytes are not read at all.
struct Entry {
  bool present = false;
  bool wrong_size = false;
  std::vector<uint8_t> bytes;
};

// How much of a member the caller takes: any length up to a cap, or exactly one length.
struct EntryLimit {
  uint64_t cap = 0;
  bool exact = false;
};

// Reads one member by its exact name. Absent is no error; a failed lookup is a container
// error; a declared size that the archive cannot hold, that passes the cap, or that the
// content does not match is an io error, as is a failed read or checksum.
PackageResult<Entry> read_package_entry(Archive& archive, std::string_view name, EntryLimit limit) {
  zip_t* zip = archive.zip.get();
  const std::string name_text(name);
  const zip_int64_t index = zip_name_locate(zip, name_text.c_str(), ZIP_FL_ENC_RAW);
  if (index < 0) {
    zip_error_t* error = zip_get_error(zip);
    if (zip_error_code_zip(error) == ZIP_ER_NOENT) {
      zip_error_clear(zip);
      return Entry{};
    }
    std::string text = zip_text(error);
    zip_error_clear(zip);
    return package_error(Kind::container, name_text + ": " + text);
  }
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(zip, static_cast<zip_uint64_t>(index), 0, &stat) < 0) {
    std::string text = zip_text(zip_get_error(zip));
    zip_error_clear(zip);
    return package_error(Kind::container, name_text + ": " + text);
  }
  constexpr zip_uint64_t kNeeded = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD;
  if ((stat.valid & kNeeded) != kNeeded)
    return package_error(Kind::io, name_text + ": the archive does not state the member's sizes");

  // Every declared size is judged before anything is reserved for it.
  const uint64_t declared = stat.size;
  const uint64_t stored = stat.comp_size;
  auto refuse = [&name_text](const std::string& why) { return package_error(Kind::io, name_text + ": " + why); };
  if (stored > archive.size)
    return refuse("declares " + std::to_string(stored) + " stored bytes in an archive of " +
                  std::to_string(archive.size));
  if (stat.comp_method == ZIP_CM_STORE && declared != stored)
    return refuse("declares " + std::to_string(declared) + " bytes but stores " + std::to_string(stored));
  if (stat.comp_method == ZIP_CM_DEFLATE && declared / kMaxDeflateRatio > stored)
    return refuse("declares " + std::to_string(declared) + " bytes from " + std::to_string(stored) +
                  " compressed, beyond what Deflate can expand to");
  Entry entry;
  entry.present = true;
  const bool wrong_size = limit.exact && declared != limit.cap;
  if (!wrong_size && declared > limit.cap)
    return refuse("declares " + std::to_string(declared) + " bytes, more than the " + std::to_string(limit.cap) +
                  " allowed");

  zip_file_t* file = zip_fopen_index(zip, static_cast<zip_uint64_t>(index), 0);
  if (file == nullptr) {
    std::string text = zip_text(zip_get_error(zip));
    zip_error_clear(zip);
    return package_error(Kind::io, name_text + ": " + text);
  }
  auto read_error = [&](zip_file_t* f) {
    std::string text = zip_text(zip_file_get_error(f));
    zip_fclose(f);
    return package_error(Kind::io, name_text + ": " + text);
  };
  uint8_t chunk[16384];
  if (wrong_size) {
    // A member of another length is dropped, but only after it has been read to its end: a
    // damaged one is a read failure like any other. Nothing of it is kept.
    for (;;) {
      const zip_int64_t n = zip_fread(file, chunk, sizeof chunk);
      if (n < 0) return read_error(file);
      if (n == 0) break;
    }
    if (const int closed = zip_fclose(file); closed != 0) {
      zip_error_t error;
      zip_error_init_with_code(&error, closed);
      std::string text = zip_text(&error);
      zip_error_fini(&error);
      return refuse(text);
    }
    entry.wrong_size = true;
    return entry;
  }
  // Reserved at the declared size, filled only as far as the content really goes.
  entry.bytes.reserve(static_cast<size_t>(declared));
  uint64_t got = 0;
  while (got < declared) {
    const zip_int64_t n = zip_fread(file, chunk, std::min<uint64_t>(sizeof chunk, declared - got));
    if (n < 0) return read_error(file);
    if (n == 0) break;
    entry.bytes.insert(entry.bytes.end(), chunk, chunk + n);
    got += static_cast<uint64_t>(n);
  }
  // One more read reaches the end of the member, where the checksum is verified; it must
  // find nothing beyond the declared size.
  uint8_t extra = 0;
  const zip_int64_t more = got == declared ? zip_fread(file, &extra, 1) : 0;
  if (more < 0) return read_error(file);
  const int closed = zip_fclose(file);
  if (got < declared)
    return refuse("ends after " + std::to_string(got) + " of its declared " + std::to_string(declared) + " bytes");
  if (more > 0) return refuse("holds more than its declared " + std::to_string(declared) + " bytes");
  if (closed != 0) {
    zip_error_t error;
    zip_error_init_with_code(&error, closed);
    std::string text = zip_text(&error);
    zip_error_fini(&error);
    return refuse(text);
  }
  return entry;
}

std::string_view as_text(const std::vector<uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// A JSON member into its record: none when absent.
template <class T, class Parse>
PackageResult<std::optional<T>> read_json_member(Archive& archive, std::string_view name, Parse parse) {
  auto entry = read_package_entry(archive, name, {kMaxJsonMemberBytes, false});
  if (!entry) return entry.error();
  if (!entry->present) return std::optional<T>();
  auto record = parse(as_text(entry->bytes));
  if (!record) return package_error(Kind::json, std::string(name) + ": " + record.error().message);
  return std::optional<T>(std::move(*record));
}

PackageResult<formats::Meta> read_meta(Archive& archive) {
  auto meta = read_json_member<formats::Meta>(archive, "meta.json", formats::parse_meta);
  if (!meta) return meta.error();
  if (!meta->has_value()) return package_error(Kind::missing_member, "meta.json");
  return std::move(**meta);
}

// A plane member: whether it is there, and its bytes when it is exactly kPlaneBytes long.
struct Plane {
  bool present = false;
  std::optional<std::vector<uint8_t>> bytes;  // present with exactly kPlaneBytes
};

PackageResult<Plane> read_plane(Archive& archive, std::string_view name) {
  auto entry = read_package_entry(archive, name, {kPlaneBytes, true});
  if (!entry) return entry.error();
  Plane plane;
  plane.present = entry->present;
  if (entry->present && !entry->wrong_size) plane.bytes = std::move(entry->bytes);
  return plane;
}

PackageResult<LevelPackage> read_package(PackageResult<Archive> opened) {
  if (!opened) return opened.error();
  Archive& archive = *opened;
  LevelPackage package;

  auto meta = read_meta(archive);
  if (!meta) return meta.error();
  if (meta->format_version > formats::kLevelPackageFormatVersion) {
    LevelPackageError error = package_error(Kind::unsupported_version, {});
    error.version = meta->format_version;
    return error;
  }
  package.meta = std::move(*meta);

  auto things = read_json_member<formats::Things>(archive, "things.json", formats::parse_things);
  if (!things) return things.error();
  if (!things->has_value()) return package_error(Kind::missing_member, "things.json");
  package.things = std::move((*things)->things);

  auto genparams = read_json_member<formats::GenParams>(archive, "genparams.json", formats::parse_gen_params);
  if (!genparams) return genparams.error();
  package.genparams = std::move(*genparams);
  auto level = read_json_member<formats::LevelHeader>(archive, "level.json", formats::parse_level_header);
  if (!level) return level.error();
  package.level = std::move(*level);
  auto wizards = read_json_member<formats::Wizards>(archive, "wizards.json", formats::parse_wizards);
  if (!wizards) return wizards.error();
  package.wizards = std::move(*wizards);
  auto stages = read_json_member<formats::Stages>(archive, "stages.json", formats::parse_stages);
  if (!stages) return stages.error();
  package.stages = std::move(*stages);

  auto height = read_plane(archive, "terrain/height.bin");
  if (!height) return height.error();
  auto type = read_plane(archive, "terrain/type.bin");
  if (!type) return type.error();
  // The optional planes of another length are dropped without a word.
  auto shading = read_plane(archive, "terrain/shading.bin");
  if (!shading) return shading.error();
  auto angle = read_plane(archive, "terrain/angle.bin");
  if (!angle) return angle.error();
  auto ceiling = read_plane(archive, "terrain/ceiling.bin");
  if (!ceiling) return ceiling.error();

  // Height and type come as a pair of full planes, or not at all.
  if (height->present || type->present) {
    if (!height->bytes || !type->bytes) return package_error(Kind::missing_member, std::string(kTerrainPairMember));
    package.height = std::move(height->bytes);
    package.type = std::move(type->bytes);
  }
  package.shading = std::move(shading->bytes);
  package.angle = std::move(angle->bytes);
  package.ceiling = std::move(ceiling->bytes);
  return package;
}

PackageResult<formats::Meta> read_meta_only(PackageResult<Archive> opened) {
  if (!opened) return opened.error();
  return read_meta(*opened);
}

}  // namespace

PackageResult<LevelPackage> read_level_package(platform::InputFile file) {
  return read_package(open_archive_file(std::move(file)));
}

PackageResult<LevelPackage> read_level_package_from(std::string_view bytes) {
  return read_package(open_archive_bytes(bytes));
}

PackageResult<formats::Meta> read_level_meta(platform::InputFile file) {
  return read_meta_only(open_archive_file(std::move(file)));
}

PackageResult<formats::Meta> read_level_meta_from(std::string_view bytes) {
  return read_meta_only(open_archive_bytes(bytes));
}

}  // namespace ruv::app
