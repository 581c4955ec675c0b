/*
 * Serialises one baked level into a ZIP archive held in memory, then writes that archive to an
 * already open file. write_level_package checks the planes, renders the JSON records to strings
 * and passes views of both to stored_zip, which returns the finished bytes. The views borrow from
 * the package and from local strings, so these must stay alive and unmoved until the archive is
 * closed. Constant stamps and modes keep the time of the bake out of the member headers.
 */
#include "import/level_package.hpp"

#include <zip.h>

#include <cerrno>
#include <cstring>
#include <span>
#include <string_view>
#include <utility>

#include "formats/json.hpp"
#include "platform/files.hpp"

namespace ruv::import {

namespace {

// Every member: stored, stamped 1980-01-01 00:00:00 (DOS date 0x0021, time 0), a regular
// file with mode 0644.
constexpr std::uint16_t kDosDate = 0x0021;
constexpr std::uint16_t kDosTime = 0;
// Octal: the regular-file type bits plus rw-r--r--. ZIP keeps a Unix mode in the upper 16 bits of
// the external attributes, hence the shift by 16 where it is used.
constexpr std::uint32_t kUnixMode = 0100644;

struct StoredMember {
  std::string_view name;
  std::span<const std::uint8_t> bytes;
};

// Uses up the error: the text is copied first because it belongs to the error object, which is
// then finalised.
std::string zip_error_text(zip_error_t* error) {
  std::string text = zip_error_strerror(error);
  zip_error_fini(error);
  return text;
}

// The whole archive in memory: libzip writes it into a buffer source, which is then read out.
Result<std::vector<std::uint8_t>> stored_zip(std::span<const StoredMember> members) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (buffer == nullptr) return make_error("zip: " + zip_error_text(&error));
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  if (archive == nullptr) {
    // A failed open leaves the source with the caller, so it is freed here.
    zip_source_free(buffer);
    return make_error("zip: " + zip_error_text(&error));
  }
  zip_error_fini(&error);
  zip_source_keep(buffer);  // outlives zip_close, which writes the archive into it
  // Reads the message before zip_discard destroys the archive, then drops the extra reference to
  // the buffer. The archive is gone afterwards, so callers must return at once.
  auto fail = [&](std::string what) -> Error {
    std::string text = "zip: " + what + ": " + zip_strerror(archive);
    zip_discard(archive);
    zip_source_free(buffer);
    return make_error(std::move(text));
  };
  for (const StoredMember& m : members) {
    const std::string name(m.name);
    // The final 0 means libzip does not take over the bytes. It reads them during zip_close, so
    // they must last until then.
    zip_source_t* data = zip_source_buffer(archive, m.bytes.data(), m.bytes.size(), 0);
    if (data == nullptr) return fail(name);
    const zip_int64_t index = zip_file_add(archive, name.c_str(), data, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      // The archive owns the source only after a successful add.
      zip_source_free(data);
      return fail(name);
    }
    const auto i = static_cast<zip_uint64_t>(index);
    if (zip_set_file_compression(archive, i, ZIP_CM_STORE, 0) != 0 ||
        zip_file_set_dostime(archive, i, kDosTime, kDosDate, 0) != 0 ||
        zip_file_set_external_attributes(archive, i, 0, ZIP_OPSYS_UNIX, kUnixMode << 16) != 0) {
      return fail(name);
    }
  }
  // A failed zip_close leaves the archive open, so fail can still read its error and discard it.
  if (zip_close(archive) != 0) return fail("finish");

  std::vector<std::uint8_t> bytes;
  zip_stat_t stat;
  zip_stat_init(&stat);
  // The open comes last in the chain, so a close is owed only when the whole condition holds.
  bool read = zip_source_stat(buffer, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE) != 0 && zip_source_open(buffer) == 0;
  if (read) {
    bytes.resize(stat.size);
    read = zip_source_read(buffer, bytes.data(), stat.size) == static_cast<zip_int64_t>(stat.size);
    zip_source_close(buffer);
  }
  // Fetched before the source is freed, since the error lives inside it.
  std::string text = read ? std::string() : zip_error_strerror(zip_source_error(buffer));
  zip_source_free(buffer);
  if (!read) return make_error("zip: reading the archive back: " + text);
  return bytes;
}

}  // namespace

Result<OutputFile> create_output_file(const std::filesystem::path& path) {
  auto opened = platform::open_write_stream(path);
  if (!opened) return opened.error();
  OutputFile file(opened.value());
  // The buffer must be set before any other operation on the stream. On failure the OutputFile
  // closes it.
  if (std::setvbuf(file.get(), nullptr, _IOFBF, 8192) != 0) return make_error("cannot set the write buffer");
  return file;
}

std::string level_package_name(std::uint32_t level) {
  char text[32];
  // 7 gives level-007.obll and 1234 gives level-1234.obll. Even ten digits need only 22 bytes with
  // the terminator.
  std::snprintf(text, sizeof text, "level-%03u.obll", static_cast<unsigned>(level));
  return text;
}

namespace {

template <class Record>
std::string pretty_json(const Record& record) {
  formats::JsonWriter writer(formats::JsonWriter::Style::pretty);
  formats::write_json(writer, record);
  std::string text = writer.take();
  text += '\n';
  return text;
}

std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

Status write_level_package(OutputFile out, const LevelPackage& package) {
  RUV_ASSERT(out != nullptr);
  // The planes first: a wrong size would make a package the game refuses.
  struct Plane {
    const char* name;
    const std::vector<std::uint8_t>* bytes;
  };
  std::vector<Plane> planes;
  if (package.terrain) {
    const LevelTerrain& t = *package.terrain;
    planes.push_back({"terrain/height.bin", &t.height});
    planes.push_back({"terrain/type.bin", &t.type});
    if (t.shading) planes.push_back({"terrain/shading.bin", &*t.shading});
    if (t.angle) planes.push_back({"terrain/angle.bin", &*t.angle});
    if (t.ceiling) planes.push_back({"terrain/ceiling.bin", &*t.ceiling});
  }
  for (const Plane& p : planes) {
    if (p.bytes->size() != kMapPlaneBytes) {
      return make_error(std::string(p.name) + ": a terrain plane must be 65536 bytes, got " +
                        std::to_string(p.bytes->size()));
    }
  }

  // Each record is serialised whole before the archive is assembled.
  std::vector<std::pair<const char*, std::string>> json;
  json.reserve(6);
  json.emplace_back("meta.json", pretty_json(package.meta));
  json.emplace_back("things.json", pretty_json(package.things));
  if (package.genparams) json.emplace_back("genparams.json", pretty_json(*package.genparams));
  if (package.header) json.emplace_back("level.json", pretty_json(*package.header));
  if (package.wizards) json.emplace_back("wizards.json", pretty_json(*package.wizards));
  if (package.stages) json.emplace_back("stages.json", pretty_json(*package.stages));

  std::vector<StoredMember> members;
  // From here on `json` must not grow: moving its strings could leave these views dangling.
  for (const auto& [name, text] : json) members.push_back({name, bytes_of(text)});
  for (const Plane& p : planes) members.push_back({p.name, *p.bytes});

  auto archive = stored_zip(members);
  if (!archive) return archive.error();
  const std::vector<std::uint8_t>& bytes = archive.value();
  // The flush pushes buffered bytes out, so that a full disk is reported here and not lost.
  if (std::fwrite(bytes.data(), 1, bytes.size(), out.get()) != bytes.size() || std::fflush(out.get()) != 0) {
    return make_error(std::string("write: ") + std::strerror(errno));
  }
  // Released first, so that the close result can be checked and the deleter does not close the
  // file again.
  if (std::fclose(out.release()) != 0) return make_error(std::string("close: ") + std::strerror(errno));
  return {};
}

}  // namespace ruv::import
