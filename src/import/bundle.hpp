#pragma once
// What every bundle writer shares: writing a member into the bundle directory with its digest,
// reading original files (unpacked, and pinned as a source of the bundle), the member list's
// manifest entries, NUL-separated text tables and the bake error of a failed HSPR decode.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/bundle.hpp"
#include "import/bake.hpp"
#include "import/bake_pool.hpp"
#include "import/hspr.hpp"
#include "import/source.hpp"
#include "sim/game_id.hpp"

namespace ruv::import {

// A value or the BakeError that ended the step.
template <class T>
using BakeResult = ResultOf<T, BakeError>;

// One member written: its name inside the bundle directory ("/" separators) and the digest
// text of its bytes.
struct WrittenMember {
  std::string name;
  std::string sha256;

  friend bool operator==(const WrittenMember&, const WrittenMember&) = default;
};
using MemberList = std::vector<WrittenMember>;

// Writes `bytes` as the whole file `dir`/`name` (created or replaced; no directory is created)
// and appends the member to `members`. On failure nothing is appended and the result is the io
// error carrying that file's path.
std::optional<BakeError> write_bundle_member(const std::filesystem::path& dir, MemberList& members,
                                             std::string_view name, std::span<const uint8_t> bytes);
std::optional<BakeError> write_bundle_member(const std::filesystem::path& dir, MemberList& members,
                                             std::string_view name, std::string_view bytes);

// The original file at `path`, unpacked when it is at least 18 bytes and begins "RNC". Errors:
// the read's io error on `path`; an unpack failure as a level-0 error "RNC: {rnc error}".
BakeResult<std::vector<uint8_t>> read_source_unpacked(const GameSource& source, std::string_view path);

// Reads the original file at `path`, pins it (`file` = the path's text after its last "/",
// digest of the bytes as stored),
// then unpacks it as read_source_unpacked does. The pin is appended before unpacking, so a file
// that does not unpack is pinned too; that failure is a level-0 error carrying the RNC text alone.
BakeResult<std::vector<uint8_t>> read_pinned_source(const GameSource& source, std::string_view path,
                                                     std::vector<formats::BundleSource>& pins);

// The manifest entries "assets/{bundle}/{member}" of the members, in order.
std::vector<ManifestEntry> to_manifest_entries(std::string_view bundle, MemberList&& members);

// One bundle being written: its directory, the members written so far and the originals pinned.
struct BundleWriter {
  std::filesystem::path dir;
  MemberList members;
  std::vector<formats::BundleSource> sources;

  std::optional<BakeError> put(std::string_view name, std::span<const uint8_t> bytes) {
    return write_bundle_member(dir, members, name, bytes);
  }
  std::optional<BakeError> put(std::string_view name, std::string_view text) {
    return write_bundle_member(dir, members, name, text);
  }
};

// Members and lines made by a step away from the bake's thread, kept in order until that thread
// writes and prints them, and the error that ended the step after them.
struct DeferredOutput {
  enum class Kind : uint8_t { member, out_text, err_text };
  struct Item {
    Kind kind = Kind::member;
    std::string name;  // the member's name, or the text to print
    std::vector<uint8_t> bytes;
  };
  std::vector<Item> items;
  std::optional<BakeError> error;

  void member(std::string_view name, std::vector<uint8_t>&& bytes) {
    items.push_back({Kind::member, std::string(name), std::move(bytes)});
  }
  void member(std::string_view name, std::span<const uint8_t> bytes) {
    member(name, std::vector<uint8_t>(bytes.begin(), bytes.end()));
  }
  void member(std::string_view name, std::string_view text) {
    member(name, std::vector<uint8_t>(text.begin(), text.end()));
  }
  void out(std::string text) { items.push_back({Kind::out_text, std::move(text), {}}); }
  void err(std::string text) { items.push_back({Kind::err_text, std::move(text), {}}); }
};

// Writes the members into `dir` (appending them to `members`) and prints the lines, in order,
// and empties `output`; the first write that fails ends it with its error, else the result is
// the error `output` carried.
std::optional<BakeError> flush_deferred(DeferredOutput& output, const std::filesystem::path& dir, MemberList& members);

// Writes the bundle's "bundle.json" last (variant `bundle`, this importer and bake epoch, the
// pinned sources) and gives the manifest entries of every member written, that one included.
BakeResult<std::vector<ManifestEntry>> finish_bundle(BundleWriter& w, std::string_view bundle, sim::GameId game);

// The plan's step that finishes the bundle as finish_bundle does and hands its entries to `done`.
void plan_finish_bundle(BakePlan& plan, BundleWriter& w, std::string_view bundle, sim::GameId game,
                        BakeEntriesDone done);

// The strings between 0 bytes (one more than there are 0 bytes; empty ones kept), each byte read
// as one ISO-8859-1 character and given as UTF-8.
std::vector<std::string> split_nul_strings(std::span<const uint8_t> bytes);

// The last step of every bundle writer: writes "bundle.json" (the manifest of `bundle` for
// `game` with the pinned `sources`) and gives the manifest entries of all members, in order.
BakeResult<std::vector<ManifestEntry>> finish_bundle(const std::filesystem::path& dir, std::string_view bundle,
                                                     sim::GameId game, std::vector<formats::BundleSource> sources,
                                                     MemberList&& members);

// The level-0 error on `path` that reports a failed HSPR decode.
BakeError hspr_bake_error(std::string path, const HsprError& error);

}  // namespace ruv::import
