/*
 * Turns the members of a level archive into package files on disk and gathers their manifest
 * entries. Both bakes take the same path: open the DAT and TAB pair, create the game's directory,
 * index the overlays by member, then walk the archive's entries, settling on a record, checking
 * its size, noting its origin and writing the package. The helpers hand back small structs whose
 * ok flag must be tested before the rest is used, and the first error ends the walk. Overlays that
 * matched nothing are warned about after a completed walk.
 */
#include "import/bake_levels.hpp"

#include <map>
#include <set>

#include "import/bake_vn1_level.hpp"
#include "import/dattab.hpp"
#include "import/level_package.hpp"
#include "import/level_vn2.hpp"
#include "platform/diag.hpp"
#include "platform/files.hpp"

namespace ruv::import {

namespace {

// The result carries the error alone: ok stays false, and the entries, applied lines and skipped
// members the caller had gathered are dropped with its own result.
LevelBake failed(BakeError error) {
  LevelBake out;
  out.error = std::move(error);
  return out;
}

// The opened archive of a level set, or the error of reading or opening it.
struct OpenedArchive {
  bool ok = false;
  DatTabArchive archive;
  BakeError error;
};

// A read failure names the file that could not be read; a failure of open_dattab is reported under
// the DAT path, even when the table is what it refused.
OpenedArchive open_level_archive(const GameSource& source, const std::string& dat_path, const std::string& tab_path) {
  OpenedArchive out;
  auto dat = read_source_file(source, dat_path);
  if (!dat) {
    out.error = bake_io_error(dat_path, dat.error().message);
    return out;
  }
  auto tab = read_source_file(source, tab_path);
  if (!tab) {
    out.error = bake_io_error(tab_path, tab.error().message);
    return out;
  }
  DatTabOpen opened = open_dattab(dat.value(), tab.value());
  if (!opened.ok) {
    out.error = bake_archive_error(dat_path, to_string(opened.error));
    return out;
  }
  out.archive = std::move(opened.archive);
  out.ok = true;
  return out;
}

// The part after the last slash: "LEVELS/LEVELS.DAT" gives "LEVELS.DAT", and a path without a
// slash comes back whole.
std::string final_name(std::string_view path) {
  const size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Writes the package file, reads it back and names it in the manifest.
struct Written {
  bool ok = false;
  ManifestEntry entry;
  BakeError error;
};

// The digest is taken from the bytes read back from disk, not from the package in memory, so the
// manifest entry describes the stored file.
Written write_package(const LevelPackage& package, const std::filesystem::path& dir, std::string_view game_text,
                      uint32_t member) {
  Written out;
  const std::string name = level_package_name(member);
  const std::filesystem::path path = dir / name;
  auto file = create_output_file(path);
  if (!file) {
    out.error = bake_io_error(path.string(), file.error().message);
    return out;
  }
  if (Status written = write_level_package(std::move(file).value(), package); !written) {
    out.error = bake_package_format_error(path.string(), written.error().message);
    return out;
  }
  const platform::FileRead back = platform::read_file(path);
  if (!back.ok) {
    out.error = bake_io_error(path.string(), back.error.message);
    return out;
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(back.bytes.data());
  // The manifest path is joined with "/" rather than taken from the filesystem path, so it reads
  // the same on every platform: member 7 of vn1 is "vn1/level-007.obll".
  out.entry = ManifestEntry{std::string(game_text) + "/" + name, sha256_hex({bytes, back.bytes.size()})};
  out.ok = true;
  return out;
}

// Returns the status for the caller's test and fills `error` on failure alone.
Status create_game_dir(const std::filesystem::path& dir, BakeError& error) {
  if (Status made = platform::create_directories(dir); !made) {
    error = bake_io_error(dir.string(), made.error().message);
    return made;
  }
  return {};
}

// An overlay file as the bake can use it: its length, and its bytes when that is a record's.
struct OverlayRead {
  // ok means the file could be examined, not that it fits: a file of another length also gives ok,
  // with `bytes` empty. Callers must compare `length` with the record size before they use the
  // bytes.
  bool ok = false;
  uint64_t length = 0;
  std::vector<uint8_t> bytes;
  BakeError error;
};

// An overlay file is whatever lies in the overlay folder. One that is there but is no plain file
// is refused before it is opened (a pipe would never answer, a device never end), and the length
// is taken from the file before anything is read, so that only a file of exactly `record_bytes`
// is read at all.
OverlayRead read_overlay(const std::filesystem::path& path, uint64_t record_bytes) {
  OverlayRead out;
  const platform::PathKind kind = platform::path_kind(path);
  // A missing file passes this test on purpose, so that the open below fails and supplies the
  // system's own message.
  if (kind != platform::PathKind::file && kind != platform::PathKind::none) {
    out.error = bake_io_error(path.string(), "not a regular file");
    return out;
  }
  auto file = platform::open_input_file(path);
  if (!file) {
    out.error = bake_io_error(path.string(), file.error().message);
    return out;
  }
  auto length = platform::input_file_size(file.value());
  if (!length) {
    out.error = bake_io_error(path.string(), length.error().message);
    return out;
  }
  out.length = length.value();
  if (out.length == record_bytes) {
    out.bytes.resize(static_cast<size_t>(record_bytes));
    if (Status read = platform::read_exact_at(file.value(), 0, out.bytes); !read) {
      out.error = bake_io_error(path.string(), read.error().message);
      return out;
    }
  }
  out.ok = true;
  return out;
}

std::string size_message(const char* game, uint64_t want, uint64_t got) {
  return std::string(game) + " level must be " + std::to_string(want) + " bytes, got " + std::to_string(got);
}

// Covers overlays whose member is absent from the archive, is empty or, for the second game, was
// skipped for its size. The warnings follow the order of `overlays`.
void warn_unapplied(std::span<const LevelOverlay> overlays, const std::set<uint32_t>& applied, std::string_view game_text) {
  for (const LevelOverlay& overlay : overlays) {
    if (applied.count(overlay.member) == 0) {
      platform::write_stderr(overlay_not_applied_warning(overlay.display_name, game_text, overlay.member) + "\n");
    }
  }
}

}  // namespace

// An overlay is looked up before the member is unpacked, so a member that cannot be unpacked does
// not stop the bake when an overlay replaces it. The second game's bake differs: it unpacks the
// member first.
LevelBake bake_vn1_levels(sim::GameId game, std::string_view game_text, const GameSource& source,
                          std::string_view stem, const std::filesystem::path& out,
                          std::span<const LevelOverlay> overlays) {
  const std::string dat_path = std::string(stem) + ".DAT";
  const std::string tab_path = std::string(stem) + ".TAB";
  OpenedArchive opened = open_level_archive(source, dat_path, tab_path);
  if (!opened.ok) return failed(std::move(opened.error));
  const DatTabArchive& archive = opened.archive;

  const std::filesystem::path dir = out / std::string(game_text);
  BakeError error;
  if (!create_game_dir(dir, error)) return failed(std::move(error));

  const std::map<uint32_t, LevelOverlay> by_member = index_overlays(overlays);
  std::set<uint32_t> applied;
  LevelBake result;
  for (const DatTabEntry& entry : archive.entries) {
    // An empty member gets no package, and an overlay that names it stays out of `applied` and is
    // warned about at the end.
    if (entry.length == 0) continue;
    const auto member = static_cast<uint32_t>(entry.index);
    const auto overlay = by_member.find(member);
    std::vector<uint8_t> record;
    // Kept apart from record.size() because an overlay of the wrong size arrives with no bytes;
    // its true length must still reach the size message.
    uint64_t length = 0;
    std::string sha;
    std::string record_path = dat_path;
    if (overlay != by_member.end()) {
      OverlayRead read = read_overlay(overlay->second.path, kVn1LevelBytes);
      if (!read.ok) return failed(std::move(read.error));
      length = read.length;
      record = std::move(read.bytes);
      sha = sha256_hex(record);
      record_path = overlay->second.path.string();
    } else {
      // The digest covers the entry's bytes before read_entry unpacks them, whereas for an overlay
      // it covers the file's record.
      sha = sha256_hex(entry_bytes(archive, entry));
      auto unpacked = read_entry(archive, entry);
      if (!unpacked) return failed(bake_level_error(dat_path, member, to_string(unpacked.error())));
      record = std::move(unpacked).value();
      length = record.size();
    }
    if (length != kVn1LevelBytes) {
      return failed(bake_level_error(record_path, member, size_message("VN1", kVn1LevelBytes, length)));
    }
    LevelOrigin origin;
    origin.member = member;
    // The source names the archive and member even when an overlay supplied the record; the digest
    // is then the overlay's, and origin.overlay tells the two cases apart.
    origin.source = formats::Source{final_name(dat_path), member, sha};
    if (overlay != by_member.end()) {
      origin.overlay = overlay->second.display_name;
      // Printed before the package is built, so an overlay that vn1_level_package then refuses has
      // already been announced.
      platform::write_stdout(overlay_used_line(game_text, member, overlay->second.display_name) + "\n");
      result.applied.push_back(overlay_applied_line(game_text, member, overlay->second.display_name));
      applied.insert(member);
    }
    auto package = vn1_level_package(record, game, origin);
    if (!package) return failed(bake_level_error(record_path, member, package.error().message));
    Written written = write_package(package.value(), dir, game_text, member);
    if (!written.ok) return failed(std::move(written.error));
    result.entries.push_back(std::move(written.entry));
  }
  warn_unapplied(overlays, applied, game_text);
  result.ok = true;
  return result;
}

// The archive decides which members exist: each one must unpack, and to a record's size, before
// its overlay is considered. An overlay therefore cannot stand in for a member that fails to
// unpack or is skipped.
LevelBake bake_vn2_levels(const GameSource& source, const std::filesystem::path& out,
                          std::span<const LevelOverlay> overlays) {
  const std::string dat_path = "LEVELS/LEVELS.DAT";
  OpenedArchive opened = open_level_archive(source, dat_path, "LEVELS/LEVELS.TAB");
  if (!opened.ok) return failed(std::move(opened.error));
  const DatTabArchive& archive = opened.archive;

  const std::filesystem::path dir = out / "vn2";
  BakeError error;
  if (!create_game_dir(dir, error)) return failed(std::move(error));

  const std::map<uint32_t, LevelOverlay> by_member = index_overlays(overlays);
  std::set<uint32_t> applied;
  LevelBake result;
  for (const DatTabEntry& entry : archive.entries) {
    if (entry.length == 0) continue;
    const auto member = static_cast<uint32_t>(entry.index);
    std::string sha = sha256_hex(entry_bytes(archive, entry));
    auto unpacked = read_entry(archive, entry);
    if (!unpacked) return failed(bake_level_error(dat_path, member, to_string(unpacked.error())));
    std::vector<uint8_t> record = std::move(unpacked).value();
    // Stands before the overlay lookup, so an overlay for a skipped member is not applied and ends
    // in warn_unapplied.
    if (record.size() != kVn2LevelBytes) {
      result.skipped.push_back(member);  // an extended-format leftover of development
      continue;
    }
    std::string record_path = dat_path;
    const auto overlay = by_member.find(member);
    if (overlay != by_member.end()) {
      OverlayRead read = read_overlay(overlay->second.path, kVn2LevelBytes);
      if (!read.ok) return failed(std::move(read.error));
      record_path = overlay->second.path.string();
      // The archive's record has passed its size check above, so only the overlay's length remains
      // to be tested here.
      if (read.length != kVn2LevelBytes) {
        return failed(bake_level_error(record_path, member, size_message("VN2", kVn2LevelBytes, read.length)));
      }
      record = std::move(read.bytes);
      // Replaces the archive member's digest, which must not describe a record that came from
      // elsewhere.
      sha = sha256_hex(record);
    }
    // The record's own refusals name the file it came from.
    auto parsed = parse_vn2_level(record);
    if (!parsed) return failed(bake_level_error(record_path, member, parsed.error().message));
    // The level and its header are built here only to see whether they are refused; the package
    // below is made from `record`. Doing this before the overlay is announced keeps a refused one
    // out of the output and of `applied`.
    if (auto header = vn2_level_header(parsed.value()); !header) {
      return failed(bake_level_error(record_path, member, header.error().message));
    }
    LevelOrigin origin;
    origin.member = member;
    origin.source = formats::Source{final_name(dat_path), member, sha};
    if (overlay != by_member.end()) {
      origin.overlay = overlay->second.display_name;
      platform::write_stdout(overlay_used_line("vn2", member, overlay->second.display_name) + "\n");
      result.applied.push_back(overlay_applied_line("vn2", member, overlay->second.display_name));
      applied.insert(member);
    }
    auto package = vn2_level_package(record, origin);
    if (!package) return failed(bake_level_error(record_path, member, package.error().message));
    Written written = write_package(package.value(), dir, "vn2", member);
    if (!written.ok) return failed(std::move(written.error));
    result.entries.push_back(std::move(written.entry));
  }
  // Reached only when the whole archive was walked; a bake that fails gives no such warnings,
  // since later members might still have matched.
  warn_unapplied(overlays, applied, "vn2");
  result.ok = true;
  return result;
}

}  // namespace ruv::import
