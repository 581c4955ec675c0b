/*
 * Reads original files, writes bundle members and closes a bundle with its manifest. Originals
 * come in through the two read functions, which unpack RNC data, and one of them also records a
 * digest as a pin. Members go out through write_bundle_member, directly or from a DeferredOutput,
 * and each success adds a name and digest to the member list. finish_bundle consumes the pins and
 * the list, so it must run after the last read and write of a bundle.
 */
#include "import/bundle.hpp"

#include <utility>

#include "formats/bundle_records.hpp"
#include "import/rnc.hpp"
#include "platform/diag.hpp"
#include "platform/files.hpp"

namespace ruv::import {

namespace {

// The size test comes first so that the three byte reads stay in range. A 17-byte file beginning
// "RNC" is taken as stored data and returned as it is.
bool is_packed(std::span<const uint8_t> bytes) {
  return bytes.size() >= 18 && bytes[0] == 'R' && bytes[1] == 'N' && bytes[2] == 'C';
}

BakeResult<std::vector<uint8_t>> read_original(const GameSource& source, std::string_view path) {
  Result<std::vector<uint8_t>> read = read_source_file(source, path);
  if (!read.ok()) return bake_io_error(std::string(path), read.error().message);
  return std::move(read).value();
}

}  // namespace

std::optional<BakeError> write_bundle_member(const std::filesystem::path& dir, MemberList& members,
                                             std::string_view name, std::span<const uint8_t> bytes) {
  return write_bundle_member(dir, members, name,
                             std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::optional<BakeError> write_bundle_member(const std::filesystem::path& dir, MemberList& members,
                                             std::string_view name, std::string_view bytes) {
  const std::filesystem::path target = dir / std::filesystem::path(std::string(name));
  Status written = platform::write_file(target, bytes);
  // The member is listed only after its file was written, so the list never names a failed write.
  // The digest is taken from the bytes in memory, not read back. Writing one name twice replaces
  // the file but leaves two entries in the list.
  if (!written.ok()) return bake_io_error(target.string(), written.error().message);
  members.push_back(
      {std::string(name), sha256_hex({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()})});
  return std::nullopt;
}

std::optional<BakeError> flush_deferred(DeferredOutput& output, const std::filesystem::path& dir, MemberList& members) {
  std::optional<BakeError> failed;
  // Items are handled strictly in order and a failed write stops the loop: with a member, a line
  // and a second member, failure of the first means the line is not printed and the second is not
  // written. The items left over are dropped by the clear below.
  for (DeferredOutput::Item& item : output.items) {
    if (item.kind == DeferredOutput::Kind::out_text) {
      (void)platform::write_stdout(item.name);
    } else if (item.kind == DeferredOutput::Kind::err_text) {
      platform::write_stderr(item.name);
    } else if ((failed = write_bundle_member(dir, members, item.name, item.bytes))) {
      break;
    }
  }
  output.items.clear();
  if (failed) return failed;
  // Takes the carried error out of `output`, so flushing the same object again does not report it
  // twice.
  return std::exchange(output.error, std::nullopt);
}

BakeResult<std::vector<uint8_t>> read_source_unpacked(const GameSource& source, std::string_view path) {
  BakeResult<std::vector<uint8_t>> bytes = read_original(source, path);
  // A failed read and a file that is not packed leave by the same return; ok() is tested first
  // because a failed result has no bytes to look at.
  if (!bytes.ok() || !is_packed(*bytes)) return bytes;
  RncResult<std::vector<uint8_t>> unpacked = rnc_unpack(*bytes);
  if (!unpacked.ok()) return bake_level_error(std::string(path), 0, "RNC: " + to_string(unpacked.error()));
  return std::move(unpacked).value();
}

BakeResult<std::vector<uint8_t>> read_pinned_source(const GameSource& source, std::string_view path,
                                                     std::vector<formats::BundleSource>& pins) {
  BakeResult<std::vector<uint8_t>> bytes = read_original(source, path);
  if (!bytes.ok()) return bytes;
  const size_t slash = path.rfind('/');
  // A path without "/" is used whole. Directories are lost, so files of the same name from two
  // directories get the same `file` text.
  const std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // Comes after the read check, so an unreadable file is not pinned, and before unpacking, so the
  // digest describes the stored bytes.
  pins.push_back({std::string(file), sha256_hex(*bytes)});
  if (!is_packed(*bytes)) return bytes;
  RncResult<std::vector<uint8_t>> unpacked = rnc_unpack(*bytes);
  if (!unpacked.ok()) return bake_level_error(std::string(path), 0, to_string(unpacked.error()));
  return std::move(unpacked).value();
}

std::vector<ManifestEntry> to_manifest_entries(std::string_view bundle, MemberList&& members) {
  std::vector<ManifestEntry> entries;
  entries.reserve(members.size());
  for (WrittenMember& m : members) {
    // Bundle "a" with member "b/c.json" gives "assets/a/b/c.json". The digests are moved out,
    // which is why the list is cleared afterwards instead of being left with emptied entries.
    entries.push_back({"assets/" + std::string(bundle) + "/" + m.name, std::move(m.sha256)});
  }
  members.clear();
  return entries;
}

BakeResult<std::vector<ManifestEntry>> finish_bundle(BundleWriter& w, std::string_view bundle, sim::GameId game) {
  // Moves the pins and members out of the writer, so a bundle is finished once and nothing may be
  // put into it afterwards.
  return finish_bundle(w.dir, bundle, game, std::move(w.sources), std::move(w.members));
}

void plan_finish_bundle(BakePlan& plan, BundleWriter& w, std::string_view bundle, sim::GameId game,
                        BakeEntriesDone done) {
  // Runs when the plan reaches this step, so members added by earlier steps are included. The
  // writer is held by reference and `bundle` as a view; both must outlive the run of the plan.
  // `done` is called only when the bundle was finished.
  plan.then([&w, bundle, game, done = std::move(done)]() -> std::optional<BakeError> {
    BakeResult<std::vector<ManifestEntry>> entries = finish_bundle(w, bundle, game);
    if (!entries.ok()) return entries.error();
    return done(std::move(entries).value());
  });
}

std::vector<std::string> split_nul_strings(std::span<const uint8_t> bytes) {
  // Starts with one string, so empty input gives one empty string, and "A", 0, "B", 0 gives "A",
  // "B" and "".
  std::vector<std::string> strings(1);
  for (uint8_t b : bytes) {
    if (b == 0) {
      strings.emplace_back();
    } else if (b < 0x80) {
      strings.back().push_back(static_cast<char>(b));
    } else {
      // Bytes from 0x80 up need exactly two UTF-8 bytes: 0xE9 becomes 0xC3 (0xC0 | 3) and 0xA9
      // (0x80 | 0x29).
      strings.back().push_back(static_cast<char>(0xC0 | (b >> 6)));
      strings.back().push_back(static_cast<char>(0x80 | (b & 0x3F)));
    }
  }
  return strings;
}

BakeResult<std::vector<ManifestEntry>> finish_bundle(const std::filesystem::path& dir, std::string_view bundle,
                                                     sim::GameId game, std::vector<formats::BundleSource> sources,
                                                     MemberList&& members) {
  formats::BundleManifest manifest;
  manifest.format_version = 1;
  manifest.bake_epoch = kBakeEpoch;
  manifest.variant = std::string(bundle);
  manifest.game = game;
  manifest.importer = {std::string(kImporterName), std::string(kImporterVersion)};
  manifest.sources = std::move(sources);
  // This call also appends "bundle.json" to `members`, so it must precede the conversion below for
  // the manifest to get an entry of its own, as the last one.
  if (auto failed = write_bundle_member(dir, members, "bundle.json", formats::serialize_bundle_manifest(manifest))) {
    return *failed;
  }
  return to_manifest_entries(bundle, std::move(members));
}

BakeError hspr_bake_error(std::string path, const HsprError& error) {
  return bake_level_error(std::move(path), 0, to_string(error));
}

}  // namespace ruv::import
