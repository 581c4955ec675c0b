#pragma once
// The recording writer: the header line, then one line per tick row, each a JSON value tree
// written compactly with its object keys in ascending order. A path whose extension is exactly
// "jsonl" is written as plain text through an 8192-byte buffer; any other path as one zstd frame.
//
// The file is a readable take from its creation on, even if the program never finishes it: the
// header is flushed at once, then the rows every 32 rows. Only finish_recording ends the file (the
// last line's line feed, and the zstd frame's end), which is how a reader tells a finished take
// from one cut short (oblr_reader.hpp). The plain file receives whole lines only, so a cut can
// tear no line but the last; the same holds for the text of a zstd stream cut anywhere. After a
// failed write nothing more is written.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

#include "formats/json.hpp"
#include "platform/result.hpp"

namespace ruv::formats {

inline constexpr int kRecordingZstdLevel = 9;
inline constexpr uint32_t kRecordingFlushRows = 32;

struct RecordingSink;
// Dropping a writer that was not finished flushes its whole rows (unless a write failed) and
// leaves the file unfinished; failures then are ignored.
struct RecordingSinkDrop {
  void operator()(RecordingSink* sink) const;
};

struct RecordingWriter {
  std::unique_ptr<RecordingSink, RecordingSinkDrop> sink;
  uint64_t rows = 0;              // tick rows written; the header is not counted
  uint32_t rows_since_flush = 0;
};

// Whether the writer stores `path` as plain text: its last component's extension (after the last
// dot, none for a name that begins with its only dot) is exactly "jsonl".
bool recording_path_is_plain(const std::filesystem::path& path);

// Creates (or empties) the file and writes the header line through to it. Faults: "{path}:
// {system text}", "{path}: zstd: {text}", or the header write's text.
Result<RecordingWriter> create_recording(const std::filesystem::path& path, const JsonValue& header);
Result<RecordingWriter> create_recording_at_level(const std::filesystem::path& path, int level,
                                                  const JsonValue& header);

// One tick row: the line, then the count and the flush every kRecordingFlushRows rows.
Status write_tick_row(RecordingWriter& writer, const JsonValue& row);
// The value as one line, not counted.
Status write_record_line(RecordingWriter& writer, const JsonValue& value);
// The bytes as the next line (the line feed that ends it is written with the next line, or by
// finish_recording).
Status write_line_bytes(RecordingWriter& writer, std::string_view bytes);
Status count_row_and_flush(RecordingWriter& writer);
// Ends the file (the last line feed, the plain buffer written out, or the zstd frame ended) and
// closes it; the writer is used up whatever the outcome.
Status finish_recording(RecordingWriter&& writer);

}  // namespace ruv::formats
