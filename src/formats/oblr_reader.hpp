#pragma once
// The recording reader: opens a recording of either kind, plain or zstd (told apart by the first
// four bytes alone), reads and checks the header, takes the init line when line 2 is one, and
// hands out the tick lines one by one. Blank lines after the header are skipped but counted.
//
// Faults of the input itself (a read, the zstd decoder, a line that is no UTF-8 or too long)
// come back as their text alone; after such a fault, other than bad UTF-8, the input ends.
//
// A recording whose writer never finished it (the program killed, say) reads as far as it goes,
// and `unfinished` says so: a zstd stream cut inside its frame ends where its decoded text ends,
// and a last line without its line feed is handed out when it reads as a whole row and left out
// when it was cut inside its text. A finished recording ends in a line feed (oblr_writer.hpp).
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
  bool unfinished = false;         // the input ended before its writer finished it (seen so far)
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
// is consumed; the next call reads the line after it. The last line of an unfinished recording
// that fails to decode was cut short: it gives the end.
Result<std::optional<TickRecord>> read_next_tick(RecordingReader& reader);

// The line just read is the last of an unfinished recording and has no line feed: when it does
// not decode, it was cut inside its text and is no row.
bool last_line_unterminated(const RecordingReader& reader);

// capture.exe.volcano_guard of the header when it is a boolean; false otherwise.
bool capture_volcano_guard(const RecordingReader& reader);

}  // namespace ruv::formats
