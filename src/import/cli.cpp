/*
 * Turns the command line into one of six commands and prints what each one finds. dispatch checks
 * the command word and its argument count and calls the matching function, which returns 0 or 1;
 * anything else gets the usage text and 2. Files are read whole through read_whole, archives are
 * opened through open_archive_files, and the two single-entry commands share open_entry. Loops
 * that print to standard output stop at the first write that does not succeed and return 0;
 * import_cli_main asks afterwards whether that was a real failure and then raises the code to 1.
 */
#include "import/cli.hpp"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "import/bake_install.hpp"
#include "import/bake_vn1_level.hpp"
#include "import/dattab.hpp"
#include "import/iso.hpp"
#include "import/rnc.hpp"
#include "platform/diag.hpp"
#include "platform/files.hpp"

namespace ruv::import {

namespace {

namespace fs = std::filesystem;
using platform::OutStatus;

void err(const std::string& text) { platform::write_stderr(text); }
// Hands back the status so that a loop can stop once its output has ended. Callers that cast it to
// void leave a failure for import_cli_main to notice at the end.
OutStatus out(const std::string& text) { return platform::write_stdout(text).status; }

// The buffer is fixed at 512 bytes, and snprintf cuts a longer result at 511 characters and a NUL.
// It suits short numeric fields; paths, names and error texts are joined as std::string, outside
// this limit.
template <class... Args>
std::string format(const char* pattern, Args... args) {
  char text[512];
  std::snprintf(text, sizeof text, pattern, args...);
  return text;
}

// Built from a range and not from a C string, so NUL bytes inside the data survive on their way to
// write_file.
std::string as_text(std::span<const uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

void usage() {
  err("ruv-import — Derezaz data importer/baker\n\n");
  err("Usage:\n");
  err("  ruv-import scan <dir>             recursively find and verify RNC containers\n");
  err("  ruv-import unpack <file> [out]    decompress one RNC file (default: <file>.unpacked)\n");
  err("  ruv-import archive <DAT> <TAB>    list a DAT/TAB archive's entries\n");
  err("  ruv-import extract <DAT> <TAB> <index> <out>  extract one archive entry\n");
  err("  ruv-import level <DAT> <TAB> <index>  inspect an VN1 level\n");
  err("  ruv-import bake <gamedata> <out>  bake all levels into .obll packages\n");
}

// Prints its own error line, so a caller only has to pass the failure on. A file read as zero
// bytes gives an empty vector, which is not the same as nullopt.
std::optional<std::vector<uint8_t>> read_whole(const std::string& path) {
  platform::FileRead read = platform::read_file(path);
  if (!read.ok) {
    err("error: cannot read " + path + ": " + read.error.message + "\n");
    return std::nullopt;
  }
  return std::vector<uint8_t>(read.bytes.begin(), read.bytes.end());
}

// Stops at the first failure, so at most one error line appears. Errors from open_dattab are
// labelled with the DAT path, whichever of the two files caused them.
std::optional<DatTabArchive> open_archive_files(const std::string& dat_path, const std::string& tab_path) {
  auto dat = read_whole(dat_path);
  if (!dat) return std::nullopt;
  auto tab = read_whole(tab_path);
  if (!tab) return std::nullopt;
  DatTabOpen opened = open_dattab(*dat, *tab);
  if (!opened.ok) {
    err("error: " + dat_path + ": " + to_string(opened.error) + "\n");
    return std::nullopt;
  }
  return std::move(opened.archive);
}

// An unsigned 64-bit decimal number with one optional leading "+".
std::optional<uint64_t> parse_index(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  // Catches a lone "+" as well as an empty argument; either would otherwise skip the loop and read
  // as 0.
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<uint64_t>(c - '0');
    // Tests before multiplying that value * 10 + digit still fits in 64 bits. UINT64_MAX is
    // 18446744073709551615: with value at 1844674407370955161 a digit 5 passes, because
    // (UINT64_MAX - 5) / 10 is that same number, while a digit 6 lowers the limit by one and is
    // refused.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// ---- scan

struct ScanCounters {
  // Plain files and members of disc images are counted together, so the three can add up to more
  // than the number of files in the summary. Whatever could not be read is in none of them.
  uint32_t rnc_ok = 0;
  uint32_t rnc_failed = 0;
  uint32_t non_rnc = 0;
};

// The files below `dir`, links followed; a link back to a directory being walked is not
// followed again. False when a directory cannot be listed.
bool collect_files(const fs::path& dir, std::vector<platform::PathInfo>& ancestors, std::vector<fs::path>& files,
                   std::string& error) {
  auto listing = platform::list_directory(dir);
  if (!listing) {
    error = listing.error().message;
    return false;
  }
  for (const platform::DirEntry& entry : listing.value()) {
    const platform::PathInfo info = platform::path_info(entry.path);
    // Anything that is not a directory is listed without a further check; scan reports it later if
    // it cannot be read.
    if (info.kind != platform::PathKind::directory) {
      files.push_back(entry.path);
      continue;
    }
    // Device and inode identify a directory whatever path led to it. Only the directories on the
    // current path are compared: a link to a parent, which would recurse without end, is skipped,
    // while a link to a sibling is walked and its files are listed again under the second path.
    const bool loops = std::any_of(ancestors.begin(), ancestors.end(), [&](const platform::PathInfo& a) {
      return a.device == info.device && a.inode == info.inode;
    });
    if (loops) continue;
    // ancestors holds just the chain from the starting directory down to the one being listed, so
    // each push is undone when its subtree is done. The early return skips the pop because a
    // failure ends the whole walk.
    ancestors.push_back(info);
    if (!collect_files(entry.path, ancestors, files, error)) return false;
    ancestors.pop_back();
  }
  return true;
}

// Only RNC data gets a line; other data is counted and answered with ok so that the caller's loop
// goes on. A failed unpack is counted too, and the result is still the status of the write, so one
// damaged container does not end the scan.
OutStatus scan_blob(ScanCounters& counters, const std::string& label, std::span<const uint8_t> bytes) {
  if (!is_rnc(bytes)) {
    ++counters.non_rnc;
    return OutStatus::ok;
  }
  auto unpacked = rnc_unpack(bytes);
  if (!unpacked) {
    ++counters.rnc_failed;
    return out("  FAIL   " + label + "  " + to_string(unpacked.error()) + "\n");
  }
  ++counters.rnc_ok;
  const auto header = rnc_header(bytes);
  // The header is parsed again just to show the method number; 0 is printed if that fails.
  const unsigned method = header ? header.value().method : 0;
  return out("  OK     " + label + "  " + std::to_string(bytes.size()) + " -> " +
             std::to_string(unpacked.value().size()) + " bytes (method " + std::to_string(method) + ")\n");
}

int scan(const std::string& dir) {
  std::vector<fs::path> files;
  // Seeded with the starting directory so that a link back to it counts as a loop.
  std::vector<platform::PathInfo> ancestors{platform::path_info(dir)};
  std::string error;
  if (!collect_files(dir, ancestors, files, error)) {
    err("error: cannot read " + dir + ": " + error + "\n");
    return 1;
  }
  // Sorted over the whole tree, so the order of the report does not depend on the order of the
  // walk.
  std::sort(files.begin(), files.end());
  ScanCounters counters;
  for (const fs::path& path : files) {
    const std::string label = path.string();
    platform::FileRead read = platform::read_file(path);
    if (!read.ok) {
      err("  ERROR  " + label + " (unreadable)\n");
      continue;
    }
    const auto* data = reinterpret_cast<const uint8_t*>(read.bytes.data());
    if (scan_blob(counters, label, {data, read.bytes.size()}) != OutStatus::ok) return 0;
    // Each file is also tried as a disc image, whatever its name, after being counted as a blob
    // itself. Those that do not open as one are passed over without a message; members of the
    // others are labelled "image!member".
    auto image = open_iso_image(path);
    if (!image) continue;
    for (const auto& [member, extent] : image->index) {
      auto bytes = read_iso_member(image.value(), member);
      if (!bytes) {
        err("  ERROR  " + label + "!" + member + " (unreadable)\n");
        continue;
      }
      if (scan_blob(counters, label + "!" + member, bytes.value()) != OutStatus::ok) return 0;
    }
  }
  (void)out("\n" + std::to_string(files.size()) + " files scanned: " + std::to_string(counters.rnc_ok) + " RNC ok, " +
            std::to_string(counters.rnc_failed) + " RNC failed, " + std::to_string(counters.non_rnc) + " non-RNC\n");
  // Only a failed unpack makes the code 1; unreadable files and members print an ERROR line and
  // leave it at 0.
  return counters.rnc_failed != 0 ? 1 : 0;
}

// ---- unpack, archive, extract, level

int unpack(const std::string& file, const std::optional<std::string>& out_arg) {
  auto bytes = read_whole(file);
  if (!bytes) return 1;
  auto unpacked = rnc_unpack(*bytes);
  if (!unpacked) {
    err("error: " + file + ": " + to_string(unpacked.error()) + "\n");
    return 1;
  }
  // Reached only after unpacking has succeeded, so bad input leaves an existing output file
  // untouched.
  const std::string out_path = out_arg ? *out_arg : file + ".unpacked";
  if (Status written = platform::write_file(out_path, as_text(unpacked.value())); !written) {
    err("error: cannot write " + out_path + ": " + written.error().message + "\n");
    return 1;
  }
  (void)out(file + " -> " + out_path + " (" + std::to_string(unpacked.value().size()) + " bytes)\n");
  return 0;
}

int archive(const std::string& dat, const std::string& tab) {
  auto opened = open_archive_files(dat, tab);
  if (!opened) return 1;
  uint64_t non_empty = 0, failures = 0;
  for (const DatTabEntry& entry : opened->entries) {
    // Empty entries are left out of the list but keep their place in the numbering, so the indexes
    // printed are the ones extract and level take.
    if (entry.length == 0) continue;
    ++non_empty;
    const std::span<const uint8_t> stored = entry_bytes(*opened, entry);
    // The part shared by all three outcomes: index, offset in the unpacked DAT and stored length.
    // Packed entries are really unpacked below, which gives their full size and shows up damaged
    // ones.
    const std::string head = format("  %4" PRIu64 "  @%-8" PRIu32 "  %8" PRIu32, entry.index, entry.offset, entry.length);
    std::string line;
    if (!is_rnc(stored)) {
      line = head + " bytes (raw)\n";
    } else if (auto unpacked = read_entry(*opened, entry)) {
      line = head + format(" -> %8zu bytes (RNC)\n", unpacked.value().size());
    } else {
      ++failures;
      line = head + " bytes  FAIL: " + to_string(unpacked.error()) + "\n";
    }
    if (out(line) != OutStatus::ok) return 0;
  }
  (void)out("\n" + std::to_string(opened->entries.size()) + " entries (" + std::to_string(non_empty) + " non-empty, " +
            std::to_string(failures) + " extraction failures)\n");
  return failures != 0 ? 1 : 0;
}

// The archive, the index and the entry's bytes of `extract` and `level`.
struct EntryRead {
  // When false, the error has already been printed and the other fields keep their defaults.
  bool ok = false;
  uint64_t index = 0;
  std::vector<uint8_t> bytes;
};

// Checks the archive, the form of the index, its range and the unpacking in that order, and prints
// the first problem itself. show_range only decides whether the range message also shows the entry
// count. The bytes returned are a copy, so they outlive the archive opened here.
EntryRead open_entry(const std::string& dat, const std::string& tab, const std::string& index_text, bool show_range) {
  EntryRead result;
  auto opened = open_archive_files(dat, tab);
  if (!opened) return result;
  const auto index = parse_index(index_text);
  if (!index) {
    err("error: bad index " + index_text + "\n");
    return result;
  }
  const uint64_t count = opened->entries.size();
  // Must come before entries[*index], which checks no bounds. With 10 entries, 9 is accepted and
  // 10 is refused.
  if (*index >= count) {
    err("error: index " + std::to_string(*index) + " out of range" +
        (show_range ? " (0.." + std::to_string(count) + ")" : std::string()) + "\n");
    return result;
  }
  auto bytes = read_entry(*opened, opened->entries[*index]);
  if (!bytes) {
    err("error: entry " + std::to_string(*index) + ": " + to_string(bytes.error()) + "\n");
    return result;
  }
  result.ok = true;
  result.index = *index;
  result.bytes = std::move(bytes).value();
  return result;
}

int extract(const std::string& dat, const std::string& tab, const std::string& index, const std::string& out_path) {
  EntryRead entry = open_entry(dat, tab, index, true);
  if (!entry.ok) return 1;
  if (Status written = platform::write_file(out_path, as_text(entry.bytes)); !written) {
    err("error: cannot write " + out_path + ": " + written.error().message + "\n");
    return 1;
  }
  (void)out("entry " + std::to_string(entry.index) + " -> " + out_path + " (" + std::to_string(entry.bytes.size()) +
            " bytes)\n");
  return 0;
}

int level(const std::string& dat, const std::string& tab, const std::string& index) {
  EntryRead entry = open_entry(dat, tab, index, false);
  if (!entry.ok) return 1;
  auto parsed = parse_vn1_level(entry.bytes);
  if (!parsed) {
    err("error: entry " + std::to_string(entry.index) + ": " + parsed.error().message + "\n");
    return 1;
  }
  const Vn1LevelRecord& r = parsed.value();
  (void)out(format("GEN_MAP  seed=%u off=%u raise=%d gnarl=%u\n", r.seed, r.off, r.raise, r.gnarl));
  (void)out(format("         river=%u sourc=%u snlin=%u snflt=%u\n", r.river, r.sourc, r.snlin, r.snflt));
  (void)out(format("         bhlin=%u bhflt=%u rkste=%u (pre-header %u)\n", r.bhlin, r.bhflt, r.rkste, r.pre_header));
  std::string footer = "footer   [";
  for (size_t i = 0; i < r.footer.size(); ++i) footer += (i > 0 ? ", " : "") + std::to_string(r.footer[i]);
  (void)out(footer + "]\n");
  if (r.reserved_nonzero) (void)out("note: reserved block is NOT all zeros\n");

  uint32_t active = 0, markers = 0, junk = 0;
  // Keyed by class_ and then model. The map keeps its keys sorted, so the list comes out in that
  // order and not in slot order.
  std::map<std::pair<uint16_t, uint16_t>, uint32_t> tally;
  for (const Vn1Slot& slot : r.slots) {
    // Only active slots enter the tally. Markers and junk appear as totals, and empty slots are
    // not reported.
    switch (classify_entity_slot(slot)) {
      case SlotClass::active:
        ++active;
        ++tally[{slot.class_, slot.model}];
        break;
      case SlotClass::marker:
        ++markers;
        break;
      case SlotClass::junk:
        ++junk;
        break;
      case SlotClass::empty:
        break;
    }
  }
  (void)out(format("\nentities (%u active, %u markers, %u junk slots):\n", active, markers, junk));
  for (const auto& [kind, count] : tally) {
    if (out(format("  %4u  ", count) + thing_kind_name(kind.first, kind.second) + "\n") != OutStatus::ok) return 0;
  }
  return 0;
}

int bake(const std::string& gamedata, const std::string& out_dir) {
  auto baked = bake_and_install(gamedata, out_dir);
  if (!baked) {
    err("error: " + baked.error().message + "\n");
    return 1;
  }
  // An empty result is not an error: it prints this note and the code stays 0.
  if (baked->empty()) (void)out("0 packages baked — no game data found under " + gamedata + "\n");
  return 0;
}

int dispatch(std::span<const std::string> args) {
  if (args.empty()) {
    usage();
    return 2;
  }
  const std::string& command = args[0];
  // Counts the arguments after the command word, so args[1] to args[n] exist. The test for empty
  // args has to come first, or the subtraction would wrap. A known command with the wrong count
  // matches no line below and ends in the usage text, like an unknown one.
  const size_t n = args.size() - 1;
  if (command == "scan" && n == 1) return scan(args[1]);
  if (command == "unpack" && (n == 1 || n == 2)) {
    return unpack(args[1], n == 2 ? std::optional<std::string>(args[2]) : std::nullopt);
  }
  if (command == "archive" && n == 2) return archive(args[1], args[2]);
  if (command == "extract" && n == 4) return extract(args[1], args[2], args[3], args[4]);
  if (command == "level" && n == 3) return level(args[1], args[2], args[3]);
  if (command == "bake" && n == 2) return bake(args[1], args[2]);
  usage();
  return 2;
}

}  // namespace

int import_cli_main(std::span<const std::string> args) {
  const int code = dispatch(args);
  // A reader that went away is no failure; a full disk or a broken device is.
  const platform::OutWrite failure = platform::stdout_failure();
  if (failure.status == OutStatus::failed) {
    err("error: cannot write standard output: " + failure.error + "\n");
    // A command that has already failed keeps its own code, so a refused command line stays 2;
    // only a 0 becomes 1.
    return code == 0 ? 1 : code;
  }
  return code;
}

}  // namespace ruv::import
