/*
 * Turns a member name in a bundle directory into its bytes in two stages, so that a caller can
 * look at the size before anything is read. Opening yields the path, the stream and the size
 * together, and reading then takes exactly that many bytes. Absence is reported as an empty
 * optional inside a successful result, while every other trouble is an Io error.
 */
#include "formats/bundle_files.hpp"

#include <cerrno>
#include <system_error>

namespace ruv::formats {

BundleError bundle_io_error(const std::filesystem::path& path, int err) {
  return BundleError{BundleErrorKind::Io, path, std::generic_category().message(err)};
}

BundleResult<std::optional<BundleMember>> open_bundle_member(const std::filesystem::path& dir,
                                                             std::string_view name, bool required) {
  BundleMember member;
  member.path = dir / name;
  // fopen need not set errno on failure under the C standard. A stale ENOENT left here would make
  // an unreadable optional member look absent.
  errno = 0;
  member.file.reset(std::fopen(member.path.c_str(), "rb"));
  if (!member.file) {
    const int err = errno != 0 ? errno : EIO;
    // Only ENOENT counts as absence: an optional member refused with EACCES is still an error.
    if (err == ENOENT && !required) return std::optional<BundleMember>{};
    return bundle_io_error(member.path, err);
  }
  // On Linux fopen in "rb" mode succeeds on a directory, so the kind of file is checked after
  // opening.
  std::error_code ec;
  const auto status = std::filesystem::status(member.path, ec);
  if (ec) return BundleError{BundleErrorKind::Io, member.path, ec.message()};
  if (std::filesystem::is_directory(status)) return bundle_io_error(member.path, EISDIR);
  if (!std::filesystem::is_regular_file(status)) {
    return BundleError{BundleErrorKind::Io, member.path, "not a regular file"};
  }
  member.size = std::filesystem::file_size(member.path, ec);
  if (ec) return BundleError{BundleErrorKind::Io, member.path, ec.message()};
  return std::optional<BundleMember>{std::move(member)};
}

BundleResult<std::vector<uint8_t>> read_bundle_member(BundleMember& member) {
  // Matters where size_t is narrower than 64 bits: the cast below would cut the size short.
  if (member.size > SIZE_MAX) return bundle_io_error(member.path, EFBIG);
  std::vector<uint8_t> bytes(static_cast<size_t>(member.size));
  errno = 0;
  // An empty vector's data() may be null, so a member of size 0 skips the read and gives an empty
  // result.
  const size_t got = bytes.empty() ? 0 : std::fread(bytes.data(), 1, bytes.size(), member.file.get());
  if (got != bytes.size()) {
    if (std::ferror(member.file.get())) return bundle_io_error(member.path, errno != 0 ? errno : EIO);
    // End of file came before the recorded size, for example "ended after 1000 of 1024 bytes". A
    // second call on the same non-empty member also ends here, since nothing rewinds the stream.
    return BundleError{BundleErrorKind::Io, member.path,
                       "ended after " + std::to_string(got) + " of " + std::to_string(bytes.size()) + " bytes"};
  }
  return bytes;
}

BundleResult<std::optional<std::vector<uint8_t>>> read_bundle_file(const std::filesystem::path& dir,
                                                                   std::string_view name, bool required) {
  auto opened = open_bundle_member(dir, name, required);
  if (!opened) return opened.error();
  if (!opened.value()) return std::optional<std::vector<uint8_t>>{};
  auto bytes = read_bundle_member(*opened.value());
  if (!bytes) return bytes.error();
  return std::optional<std::vector<uint8_t>>{std::move(bytes).value()};
}

}  // namespace ruv::formats
