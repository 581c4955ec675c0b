#pragma once
// Packs members into a well-formed ZIP archive in memory, for harnesses that want the fuzzer to
// reach the rules behind an archive reader without solving its checksums.
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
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

// Writes stored (uncompressed) ZIP archives straight into a buffer kept from one input to the
// next, for harnesses whose members are large: no copy through libzip and no fresh pages per
// input. The archive has what libzip writes for stored members (local headers, the central
// directory, its end record; no extra fields), so a consistency-checking reader accepts it. As
// with pack_zip, a member whose name is already in the archive is skipped and an archive without
// members is empty.
class StoredZipWriter {
 public:
  void begin() {
    out_.clear();
    central_.clear();
    names_.clear();
  }

  // Starts a member and returns false (writing nothing) when its name is already present; the
  // caller then appends the contents with append() and ends the member with end_member().
  bool begin_member(std::string_view name) {
    for (const std::string& n : names_)
      if (n == name) return false;
    names_.emplace_back(name);
    header_at_ = out_.size();
    local_header(out_, name, 0, 0);
    data_at_ = out_.size();
    return true;
  }
  void append(std::string_view bytes) { out_.append(bytes); }
  // Repeats the member's contents so far (at least one byte) until it is `length` bytes long,
  // or cuts them there.
  void repeat_to(size_t length) {
    size_t have = out_.size() - data_at_;
    if (have >= length) {
      out_.resize(data_at_ + length);
      return;
    }
    out_.reserve(data_at_ + length);  // the copies below read from the buffer they extend
    while (have < length) {
      const size_t n = std::min(have, length - have);
      out_.append(out_.data() + data_at_, n);
      have += n;
    }
  }
  void end_member() {
    const std::string_view name = names_.back();
    const size_t size = out_.size() - data_at_;
    const uint32_t crc = static_cast<uint32_t>(
        crc32_z(crc32_z(0, nullptr, 0), reinterpret_cast<const Bytef*>(out_.data() + data_at_), size));
    std::string header;
    local_header(header, name, crc, static_cast<uint32_t>(size));
    out_.replace(header_at_, header.size(), header);
    central_entry(name, crc, static_cast<uint32_t>(size), static_cast<uint32_t>(header_at_));
  }

  // The archive's bytes, valid until the next begin(); empty without members.
  std::string_view finish() {
    if (names_.empty()) return {};
    const size_t central_at = out_.size();
    out_.append(central_);
    put32(out_, 0x06054b50);
    put16(out_, 0);
    put16(out_, 0);
    put16(out_, static_cast<uint16_t>(names_.size()));
    put16(out_, static_cast<uint16_t>(names_.size()));
    put32(out_, static_cast<uint32_t>(central_.size()));
    put32(out_, static_cast<uint32_t>(central_at));
    put16(out_, 0);
    return out_;
  }

 private:
  static constexpr uint16_t kVersion = 20;
  static constexpr uint16_t kUtf8Flag = 0x0800;
  static constexpr uint16_t kDosDate = 0x21;  // 1980-01-01

  static void put16(std::string& s, uint16_t v) {
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>(v >> 8));
  }
  static void put32(std::string& s, uint32_t v) {
    put16(s, static_cast<uint16_t>(v & 0xFFFF));
    put16(s, static_cast<uint16_t>(v >> 16));
  }
  static void local_header(std::string& s, std::string_view name, uint32_t crc, uint32_t size) {
    put32(s, 0x04034b50);
    put16(s, kVersion);
    put16(s, kUtf8Flag);
    put16(s, 0);  // stored
    put16(s, 0);  // time
    put16(s, kDosDate);
    put32(s, crc);
    put32(s, size);
    put32(s, size);
    put16(s, static_cast<uint16_t>(name.size()));
    put16(s, 0);
    s.append(name);
  }
  void central_entry(std::string_view name, uint32_t crc, uint32_t size, uint32_t offset) {
    std::string& s = central_;
    put32(s, 0x02014b50);
    put16(s, kVersion);  // made by (MS-DOS)
    put16(s, kVersion);
    put16(s, kUtf8Flag);
    put16(s, 0);
    put16(s, 0);
    put16(s, kDosDate);
    put32(s, crc);
    put32(s, size);
    put32(s, size);
    put16(s, static_cast<uint16_t>(name.size()));
    put16(s, 0);
    put16(s, 0);
    put16(s, 0);
    put16(s, 0);
    put32(s, 0);
    put32(s, offset);
    s.append(name);
  }

  std::string out_;
  std::string central_;
  std::vector<std::string> names_;
  size_t header_at_ = 0;
  size_t data_at_ = 0;
};

}  // namespace ruv::fuzz
