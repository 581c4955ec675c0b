/*
 * Turns a ZIP archive, from an open file or from bytes in memory, into a LevelPackage or into its
 * Meta alone. The public functions differ just in how they open the archive; the open result,
 * error included, goes straight to a shared reader that returns an open error unchanged. The full
 * read takes meta first and checks its format version, then the JSON records, then the terrain
 * planes. The first error ends the read, so a caller gets a complete package or none. Archive
 * faults, parse failures and missing members all leave as LevelPackageError.
 */
#include "app/level/level_package.hpp"

#include <memory>
#include <string>

#include "formats/zip_reader.hpp"

namespace ruv::app {

namespace {

using formats::LevelPackageError;
using Kind = LevelPackageError::Kind;

LevelPackageError package_error(Kind kind, std::string detail) {
  LevelPackageError error;
  error.kind = kind;
  error.detail = std::move(detail);
  return error;
}

// Container faults keep their own kind; whatever else the ZIP layer reports becomes io, with the
// detail text carried over.
LevelPackageError package_error(const formats::ZipFault& fault) {
  return package_error(fault.kind == formats::ZipFault::Kind::container ? Kind::container : Kind::io, fault.detail);
}

using formats::ZipArchive;

PackageResult<ZipArchive> open_archive_file(platform::InputFile file) {
  auto opened = formats::open_zip_file(std::move(file));
  if (!opened) return package_error(opened.error());
  return std::move(*opened);
}

PackageResult<ZipArchive> open_archive_bytes(std::string_view bytes) {
  auto opened = formats::open_zip_bytes(bytes);
  if (!opened) return package_error(opened.error());
  return std::move(*opened);
}

PackageResult<formats::ZipMember> read_package_entry(ZipArchive& archive, std::string_view name,
                                                     formats::ZipMemberLimit limit) {
  auto member = formats::read_zip_member(archive, name, limit);
  if (!member) return package_error(member.error());
  return std::move(*member);
}

// The view borrows the vector's memory, so the bytes must outlive it. read_json_member keeps the
// entry alive until the parse has returned.
std::string_view as_text(const std::vector<uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// A JSON member into its record: none when absent.
template <class T, class Parse>
PackageResult<std::optional<T>> read_json_member(ZipArchive& archive, std::string_view name, Parse parse) {
  auto entry = read_package_entry(archive, name, {kMaxJsonMemberBytes, false});
  if (!entry) return entry.error();
  // Absence is a success holding an empty optional, which lets the caller decide whether the
  // member was required. A member that is present but does not parse is an error even where it is
  // optional.
  if (!entry->present) return std::optional<T>();
  auto record = parse(as_text(entry->bytes));
  if (!record) return package_error(Kind::json, std::string(name) + ": " + record.error().message);
  return std::optional<T>(std::move(*record));
}

PackageResult<formats::Meta> read_meta(ZipArchive& archive) {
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

// A plane of the wrong length comes back with present set and bytes empty. That keeps it distinct
// from an absent one, which the pair check in read_package relies on.
PackageResult<Plane> read_plane(ZipArchive& archive, std::string_view name) {
  auto entry = read_package_entry(archive, name, {kPlaneBytes, true});
  if (!entry) return entry.error();
  Plane plane;
  plane.present = entry->present;
  if (entry->present && !entry->wrong_size) plane.bytes = std::move(entry->bytes);
  return plane;
}

PackageResult<LevelPackage> read_package(PackageResult<ZipArchive> opened) {
  if (!opened) return opened.error();
  ZipArchive& archive = *opened;
  LevelPackage package;

  auto meta = read_meta(archive);
  if (!meta) return meta.error();
  // Checked before the other members are read, so a newer package is reported as unsupported
  // rather than as a parse failure in some later record. Equal and lower versions pass, and the
  // error carries the version found.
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

  // From here on the records are optional: an absent member moves an empty optional into the
  // package.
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
    // Either plane being present demands both at full size. With height.bin at 65536 bytes and
    // type.bin at 65535, type is present without bytes and the read fails; with both absent this
    // check is skipped and the package has no terrain.
    if (!height->bytes || !type->bytes) return package_error(Kind::missing_member, std::string(kTerrainPairMember));
    package.height = std::move(height->bytes);
    package.type = std::move(type->bytes);
  }
  package.shading = std::move(shading->bytes);
  package.angle = std::move(angle->bytes);
  package.ceiling = std::move(ceiling->bytes);
  return package;
}

// Shares read_meta with the full read, so a missing or malformed meta.json gives the same error on
// both paths.
PackageResult<formats::Meta> read_meta_only(PackageResult<ZipArchive> opened) {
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
