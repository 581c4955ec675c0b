#include "formats/zip_reader.hpp"

#include <zip.h>

#include <algorithm>
#include <string>

namespace ruv::formats {

namespace {

using ZipKind = ZipFault::Kind;

// The largest expansion a Deflate stream can reach (a 258-byte match per two bits or so),
// rounded up; a member that declares more than this over its compressed bytes is a bomb.
constexpr uint64_t kMaxDeflateRatio = 1032;

ZipFault zip_fault(ZipKind kind, std::string detail) { return ZipFault{kind, std::move(detail)}; }

std::string zip_text(zip_error_t* error) { return zip_error_strerror(error); }

std::string zip_code_text(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_text(&error);
  zip_error_fini(&error);
  return text;
}

// Opens the archive over a source, which it owns from then on (also on failure).
ZipResult<ZipArchive> open_archive(zip_source_t* source) {
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_source_stat(source, &stat) < 0 || (stat.valid & ZIP_STAT_SIZE) == 0) {
    std::string text = zip_text(zip_source_error(source));
    zip_source_free(source);
    return zip_fault(ZipKind::container, "cannot measure the archive: " + text);
  }
  if (stat.size == 0) {
    // The ZIP reader takes an empty file for an empty archive; no archive read here is empty.
    zip_source_free(source);
    return zip_fault(ZipKind::container, zip_code_text(ZIP_ER_NOZIP));
  }
  zip_error_t error;
  zip_error_init(&error);
  zip_t* opened = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (opened == nullptr) {
    std::string text = zip_text(&error);
    zip_error_fini(&error);
    zip_source_free(source);
    return zip_fault(ZipKind::container, text);
  }
  zip_error_fini(&error);
  ZipArchive archive;
  archive.handle.reset(opened);
  archive.size = stat.size;
  return archive;
}

}  // namespace

void ZipArchiveCloser::operator()(::zip* archive) const { zip_discard(archive); }

ZipResult<ZipArchive> open_zip_file(platform::InputFile file) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_filep_create(file.get(), 0, -1, &error);
  if (source == nullptr) {
    std::string text = zip_text(&error);
    zip_error_fini(&error);
    return zip_fault(ZipKind::container, text);  // `file` is still ours and closes here
  }
  zip_error_fini(&error);
  (void)file.release();  // the source closes it
  return open_archive(source);
}

ZipResult<ZipArchive> open_zip_bytes(std::string_view bytes) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (source == nullptr) {
    std::string text = zip_text(&error);
    zip_error_fini(&error);
    return zip_fault(ZipKind::container, text);
  }
  zip_error_fini(&error);
  return open_archive(source);
}

ZipResult<ZipMember> read_zip_member(ZipArchive& archive, std::string_view name, ZipMemberLimit limit) {
  zip_t* handle = archive.handle.get();
  const std::string name_text(name);
  const zip_int64_t index = zip_name_locate(handle, name_text.c_str(), ZIP_FL_ENC_RAW);
  if (index < 0) {
    zip_error_t* error = zip_get_error(handle);
    if (zip_error_code_zip(error) == ZIP_ER_NOENT) {
      zip_error_clear(handle);
      return ZipMember{};
    }
    std::string text = zip_text(error);
    zip_error_clear(handle);
    return zip_fault(ZipKind::container, name_text + ": " + text);
  }
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(handle, static_cast<zip_uint64_t>(index), 0, &stat) < 0) {
    std::string text = zip_text(zip_get_error(handle));
    zip_error_clear(handle);
    return zip_fault(ZipKind::container, name_text + ": " + text);
  }
  constexpr zip_uint64_t kNeeded = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD;
  if ((stat.valid & kNeeded) != kNeeded)
    return zip_fault(ZipKind::io, name_text + ": the archive does not state the member's sizes");

  // Every declared size is judged before anything is reserved for it.
  const uint64_t declared = stat.size;
  const uint64_t stored = stat.comp_size;
  auto refuse = [&name_text](const std::string& why) { return zip_fault(ZipKind::io, name_text + ": " + why); };
  if (stored > archive.size)
    return refuse("declares " + std::to_string(stored) + " stored bytes in an archive of " +
                  std::to_string(archive.size));
  if (stat.comp_method == ZIP_CM_STORE && declared != stored)
    return refuse("declares " + std::to_string(declared) + " bytes but stores " + std::to_string(stored));
  if (stat.comp_method == ZIP_CM_DEFLATE && declared / kMaxDeflateRatio > stored)
    return refuse("declares " + std::to_string(declared) + " bytes from " + std::to_string(stored) +
                  " compressed, beyond what Deflate can expand to");
  ZipMember member;
  member.present = true;
  const bool wrong_size = limit.exact && declared != limit.cap;
  if (!wrong_size && declared > limit.cap)
    return refuse("declares " + std::to_string(declared) + " bytes, more than the " + std::to_string(limit.cap) +
                  " allowed");

  zip_file_t* file = zip_fopen_index(handle, static_cast<zip_uint64_t>(index), 0);
  if (file == nullptr) {
    std::string text = zip_text(zip_get_error(handle));
    zip_error_clear(handle);
    return zip_fault(ZipKind::io, name_text + ": " + text);
  }
  auto read_error = [&](zip_file_t* f) {
    std::string text = zip_text(zip_file_get_error(f));
    zip_fclose(f);
    return zip_fault(ZipKind::io, name_text + ": " + text);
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
    if (const int closed = zip_fclose(file); closed != 0) return refuse(zip_code_text(closed));
    member.wrong_size = true;
    return member;
  }
  // Reserved at the declared size, filled only as far as the content really goes.
  member.bytes.reserve(static_cast<size_t>(declared));
  uint64_t got = 0;
  while (got < declared) {
    const zip_int64_t n = zip_fread(file, chunk, std::min<uint64_t>(sizeof chunk, declared - got));
    if (n < 0) return read_error(file);
    if (n == 0) break;
    member.bytes.insert(member.bytes.end(), chunk, chunk + n);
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
  if (closed != 0) return refuse(zip_code_text(closed));
  return member;
}

}  // namespace ruv::formats
