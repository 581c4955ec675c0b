#pragma once
// The save archive of a save slot: a ZIP archive of "save.json" (the header), "campaign.bin"
// (the campaign record in the original game's save layout) and, for a save taken during play,
// "snapshot.bin" (the session's snapshot bytes, opaque here). Written in memory in one piece;
// read from an open file or from bytes, with a recovery read that needs only the progress.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/save_header.hpp"
#include "formats/zip_reader.hpp"
#include "platform/files.hpp"
#include "platform/result.hpp"
#include "sim/game_id.hpp"
#include "sim/snapshot_wire.hpp"

namespace ruv::formats {

inline constexpr uint32_t kSaveVersion = 2;           // written into every header; the only one read in full
inline constexpr uint32_t kSaveBakeEpoch = 30;        // the importer's bake epoch, written into new headers
inline constexpr uint32_t kSaveSnapshotVersion = sim::kSnapshotVersion;  // for InLevel::snapshot_version

// The most bytes each member may declare; anything larger is refused before memory is reserved.
inline constexpr uint64_t kMaxSaveJsonBytes = uint64_t{16} << 20;
inline constexpr uint64_t kMaxCampaignBytes = uint64_t{64} << 10;
inline constexpr uint64_t kMaxSnapshotBytes = uint64_t{256} << 20;

// What one slot holds.
struct SaveArchive {
  SaveHeader header;
  std::vector<uint8_t> campaign;                 // "campaign.bin"
  std::optional<std::vector<uint8_t>> snapshot;  // "snapshot.bin", for a mid-level save

  friend bool operator==(const SaveArchive&, const SaveArchive&) = default;
};

// Read from "save.json" before the full header.
struct VersionProbe {
  uint32_t save_version = 0;
};

// What a damaged or foreign "save.json" may still yield.
struct RecoveryProbe {
  uint32_t save_version = 0;
  std::string label;
  uint32_t campaign_level = 0;
};

struct SaveError {
  enum class Kind : uint8_t { io, container, json, missing_member, unsupported_version };
  Kind kind = Kind::io;
  std::string detail;    // the carried error text, or the missing member's name
  uint32_t version = 0;  // unsupported_version: the save version found
};
// "io: {}", "container: {}", "json: {}", "missing required member {}",
// "save version {} unsupported (this build knows 2)".
std::string save_error_display(const SaveError& error);
inline std::string to_string(const SaveError& error) { return save_error_display(error); }

template <class T>
using SaveResult = ResultOf<T, SaveError>;

// A fresh header: version 2, bake epoch 29, saved now (0 before 1970), no optional parts.
SaveHeader new_save_header(sim::GameId game, std::string label, uint32_t campaign_level, uint32_t level);

// The whole archive as bytes, built in memory.
SaveResult<std::vector<uint8_t>> write_save(const SaveArchive& archive);

// The progress of a slot whose full read failed, and its campaign bytes.
struct SaveRecovery {
  RecoveryProbe probe;
  std::vector<uint8_t> campaign;
};

// The readers take over the open file and close it when they return. The "_from" forms read
// bytes in memory (borrowed for the call).
SaveResult<SaveHeader> read_save_header(platform::InputFile file);
SaveResult<SaveArchive> load_save_archive(platform::InputFile file);
SaveResult<SaveRecovery> read_save_recovery(platform::InputFile file);
SaveResult<SaveHeader> read_save_header_from(std::string_view bytes);
SaveResult<SaveArchive> load_save_archive_from(std::string_view bytes);
SaveResult<SaveRecovery> read_save_recovery_from(std::string_view bytes);

// The two steps the reads share. A member is none when the archive has no such name; its
// declared size is held to the member's cap (unknown names to the smallest).
SaveResult<std::optional<std::vector<uint8_t>>> read_save_member(ZipArchive& archive, std::string_view name);
SaveResult<SaveHeader> read_header_member(ZipArchive& archive);

Result<VersionProbe> parse_version_probe(std::string_view bytes);
Result<RecoveryProbe> parse_recovery_probe(std::string_view bytes);

}  // namespace ruv::formats
