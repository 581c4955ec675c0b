#pragma once
// Packs members into a well-formed ZIP archive in memory, for harnesses that want the fuzzer to
// reach the rules behind an archive reader without solving its checksums.
#include <zip.h>

#include <string>
#include <vector>

namespace ruv::fuzz {

struct ZipPackMember {
  const char* name = "";
  std::string contents;
  bool stored = true;  // else deflated at level 1
};

// The archive's bytes; empty when libzip refuses.
inline std::string pack_zip(const std::vector<ZipPackMember>& members) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_error_fini(&error);
  if (target == nullptr) return {};
  zip_source_keep(target);
  zip_t* zip = zip_open_from_source(target, ZIP_TRUNCATE, nullptr);
  if (zip == nullptr) {
    zip_source_free(target);
    zip_source_free(target);
    return {};
  }
  for (const ZipPackMember& m : members) {
    zip_source_t* member = zip_source_buffer(zip, m.contents.data(), m.contents.size(), 0);
    if (member == nullptr) continue;
    const zip_int64_t index = zip_file_add(zip, m.name, member, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip_source_free(member);
      continue;
    }
    zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), m.stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                             m.stored ? 0 : 1);
  }
  std::string archive;
  if (zip_close(zip) != 0) {
    zip_discard(zip);
  } else {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_source_stat(target, &stat) == 0 && zip_source_open(target) == 0) {
      archive.resize(static_cast<size_t>(stat.size));
      const zip_int64_t n = zip_source_read(target, archive.data(), archive.size());
      archive.resize(n > 0 ? static_cast<size_t>(n) : 0);
      zip_source_close(target);
    }
  }
  zip_source_free(target);
  return archive;
}

}  // namespace ruv::fuzz
