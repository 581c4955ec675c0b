#pragma once
// The recording writer: the header line, then one line per tick row, each a JSON value tree
// written compactly with its object keys in ascending order. A path whose extension is exactly
// "jsonl" is written as plain text through an 8192-byte buffer; any other path as one zstd frame.
// Every 32 rows the output is flushed, so a file cut short reads back to its last flush.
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
// Dropping a sink that was not finished still ends the file: the plain buffer is written out,
// the zstd frame is ended (failures then are ignored).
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

// Creates (or empties) the file and writes the header line. Faults: "{path}: {system text}",
// "{path}: zstd: {text}", or the header write's text.
Result<RecordingWriter> create_recording(const std::filesystem::path& path, const JsonValue& header);
Result<RecordingWriter> create_recording_at_level(const std::filesystem::path& path, int level,
                                                  const JsonValue& header);

// One tick row: the line, then the count and the flush every kRecordingFlushRows rows.
Status write_tick_row(RecordingWriter& writer, const JsonValue& row);
// The value as one line, not counted.
Status write_record_line(RecordingWriter& writer, const JsonValue& value);
// The bytes and a line feed.
Status write_line_bytes(RecordingWriter& writer, std::string_view bytes);
Status count_row_and_flush(RecordingWriter& writer);
// Ends the file (the plain buffer written out, or the zstd frame ended) and closes it; the
// writer is used up whatever the outcome.
Status finish_recording(RecordingWriter&& writer);

}  // namespace ruv::formats
