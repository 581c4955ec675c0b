#pragma once
// Reading members of a ZIP archive (libzip) from an open file or from bytes in memory. Every
// member's declared sizes are judged against the archive and against the caller's cap before
// any memory is reserved for it, and a member is read to its end so that its checksum counts.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.hpp"
#include "platform/result.hpp"

struct zip;  // libzip's archive handle (zip_t)

namespace ruv::formats {

// Why a ZIP read stopped: the archive or a lookup was refused (`container`), or a member's
// sizes or contents were (`io`). `detail` is the text; member faults begin with the name.
struct ZipFault {
  enum class Kind : uint8_t { container, io };
  Kind kind = Kind::container;
  std::string detail;
};
inline std::string to_string(const ZipFault& fault) { return fault.detail; }

template <class T>
using ZipResult = ResultOf<T, ZipFault>;

struct ZipArchiveCloser {
  void operator()(::zip* archive) const;
};

// An open archive and the length of the bytes it lies in.
struct ZipArchive {
  std::unique_ptr<::zip, ZipArchiveCloser> handle;
  uint64_t size = 0;
};

// Opens the archive on a file, which it takes over and closes (on success and on failure). An
// empty file is no archive.
ZipResult<ZipArchive> open_zip_file(platform::InputFile file);
// Opens the archive over bytes that the caller keeps alive while the archive is open.
ZipResult<ZipArchive> open_zip_bytes(std::string_view bytes);

// How much of a member the caller takes: any length up to `cap`, or (exact) exactly `cap`.
struct ZipMemberLimit {
  uint64_t cap = 0;
  bool exact = false;
};

// One member as read: absent, its bytes, or (exact limit) present with a declared length other
// than the cap, in which case it has been read to its end but nothing of it is kept.
struct ZipMember {
  bool present = false;
  bool wrong_size = false;
  std::vector<uint8_t> bytes;
};

// Reads one member by its exact name. Absent is no fault; a failed lookup is `container`; a
// declared size that the archive cannot hold, that passes the cap or that the content does not
// match is `io`, as is a failed read or checksum.
ZipResult<ZipMember> read_zip_member(ZipArchive& archive, std::string_view name, ZipMemberLimit limit);

}  // namespace ruv::formats
