#pragma once
// The recording reader: opens a recording of either kind, plain or zstd (told apart by the first
// four bytes alone), reads and checks the header, takes the init line when line 2 is one, and
// hands out the tick lines one by one. Blank lines after the header are skipped but counted.
//
// Faults of the input itself (a read, the zstd decoder, a line that is no UTF-8 or too long)
// come back as their text alone; after such a fault, other than bad UTF-8, the input ends.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "formats/json.hpp"
#include "formats/oblr.hpp"
#include "formats/oblr_records.hpp"
#include "platform/result.hpp"

namespace ruv::formats {

// The longest line a reader takes, line feed not counted.
inline constexpr uint64_t kMaxRecordingLineBytes = uint64_t{64} << 20;
// 28 B5 2F FD as the first four bytes of a file.
inline constexpr uint32_t kZstdFrameMagic = 0xFD2FB528u;

struct RecordingSource;
struct RecordingSourceClose {
  void operator()(RecordingSource* source) const;
};

struct RecordingReader {
  std::optional<InitRecord> init;
  Header header;
  std::string line;                // the line most recently read, with its line end
  JsonValue header_tree;           // the first line as a value tree
  std::unique_ptr<RecordingSource, RecordingSourceClose> source;
  uint64_t line_number = 0;        // of `line`; 1 after the header
  bool pending = false;            // `line` was read while opening and is still to be handed out
};

// Opens the file. Faults: "{path}: {system text}", "empty recording", "header parse: {fault}",
// "unsupported .oblr format {n}", "line {n}: init record: {fault}", an init blob's
// "{key}: bad base64: {reason}", or a read fault's text alone.
Result<RecordingReader> open_recording(const std::filesystem::path& path);
// The same over bytes in memory, which must outlive the reader.
Result<RecordingReader> open_recording_bytes(std::string_view bytes);

// The next line that holds more than white space, left in `line` and numbered in
// `line_number`; false at the end of the input.
Result<bool> read_recording_line(RecordingReader& reader);

// The next tick line decoded, or none at the end of the recording. A line that fails to decode
// is consumed; the next call reads the line after it.
Result<std::optional<TickRecord>> read_next_tick(RecordingReader& reader);

// capture.exe.volcano_guard of the header when it is a boolean; false otherwise.
bool capture_volcano_guard(const RecordingReader& reader);

}  // namespace ruv::formats
