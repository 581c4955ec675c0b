#include "formats/oblr_writer.hpp"

#include <zstd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/files.hpp"

namespace ruv::formats {

namespace {

constexpr size_t kPlainBufferBytes = 8192;

std::string system_text(int error) { return std::strerror(error); }

}  // namespace

struct RecordingSink {
  std::FILE* file = nullptr;
  bool compressed = false;
  std::string buffer;            // plain: whole lines not yet written to the file
  ZSTD_CCtx* zstd = nullptr;     // compressed: the encoder of the one frame
  std::vector<char> out;         // compressed: the encoder's output before it goes to the file
  bool line_open = false;        // a line was written whose line feed is still owed
  bool failed = false;           // a write failed: what reached the file is left as it is
};

namespace {

// Writes every byte; an interrupted write is retried.
Status write_all(RecordingSink& sink, const char* data, size_t size) {
  const int fd = ::fileno(sink.file);
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return make_error(system_text(errno));
    }
    if (n == 0) return make_error("failed to write whole buffer");
    data += n;
    size -= static_cast<size_t>(n);
  }
  return {};
}

Status write_out_plain(RecordingSink& sink) {
  Status written = write_all(sink, sink.buffer.data(), sink.buffer.size());
  sink.buffer.clear();
  return written;
}

// Runs the encoder over `data` with `mode`; everything it produces goes to the file. A flush or
// an end returns once the encoder holds nothing more.
Status run_encoder(RecordingSink& sink, std::string_view data, ZSTD_EndDirective mode) {
  ZSTD_inBuffer in{data.data(), data.size(), 0};
  for (;;) {
    ZSTD_outBuffer out{sink.out.data(), sink.out.size(), 0};
    const size_t left = ZSTD_compressStream2(sink.zstd, &out, &in, mode);
    if (ZSTD_isError(left)) return make_error(ZSTD_getErrorName(left));
    if (out.pos > 0) {
      if (Status s = write_all(sink, sink.out.data(), out.pos); !s) return s;
    }
    const bool done = mode == ZSTD_e_continue ? in.pos == in.size : left == 0;
    if (done) return {};
  }
}

// After a failed write nothing more is written: bytes after a gap would tear the file.
Status sink_guard(RecordingSink& sink, Status done) {
  if (!done) sink.failed = true;
  return done;
}

Status sink_failed() { return make_error("an earlier write to this recording failed"); }

// The plain buffer holds whole lines only, so the file never holds part of a line but its last.
Status sink_write(RecordingSink& sink, std::string_view bytes) {
  if (sink.failed) return sink_failed();
  if (sink.compressed) return sink_guard(sink, run_encoder(sink, bytes, ZSTD_e_continue));
  if (sink.buffer.size() + bytes.size() > kPlainBufferBytes) {
    if (Status s = sink_guard(sink, write_out_plain(sink)); !s) return s;
  }
  if (bytes.size() >= kPlainBufferBytes) return sink_guard(sink, write_all(sink, bytes.data(), bytes.size()));
  sink.buffer.append(bytes);
  return {};
}

Status sink_flush(RecordingSink& sink) {
  if (sink.failed) return sink_failed();
  if (sink.compressed) return sink_guard(sink, run_encoder(sink, {}, ZSTD_e_flush));
  return sink_guard(sink, write_out_plain(sink));
}

// Ends the file's content: the last line's line feed, then the plain buffer written out, or the
// frame ended.
Status sink_end(RecordingSink& sink) {
  if (sink.line_open) {
    if (Status s = sink_write(sink, "\n"); !s) return s;
    sink.line_open = false;
  }
  if (sink.failed) return sink_failed();
  if (sink.compressed) return sink_guard(sink, run_encoder(sink, {}, ZSTD_e_end));
  return sink_guard(sink, write_out_plain(sink));
}

Status sink_close(RecordingSink* sink) {
  Status closed;
  if (sink->zstd != nullptr) ZSTD_freeCCtx(sink->zstd);
  if (sink->file != nullptr && std::fclose(sink->file) != 0) closed = make_error(system_text(errno));
  delete sink;
  return closed;
}

}  // namespace

void RecordingSinkDrop::operator()(RecordingSink* sink) const {
  if (!sink->failed) (void)sink_flush(*sink);
  (void)sink_close(sink);
}

bool recording_path_is_plain(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  return name.compare(dot + 1, std::string::npos, "jsonl") == 0;
}

Result<RecordingWriter> create_recording(const std::filesystem::path& path, const JsonValue& header) {
  return create_recording_at_level(path, kRecordingZstdLevel, header);
}

Result<RecordingWriter> create_recording_at_level(const std::filesystem::path& path, int level,
                                                  const JsonValue& header) {
  auto file = platform::open_write_stream(path);
  if (!file.ok()) return file.error_context(path.string());
  auto* sink = new RecordingSink;
  sink->file = *file;
  sink->compressed = !recording_path_is_plain(path);
  if (sink->compressed) {
    sink->zstd = ZSTD_createCCtx();
    std::string fault = sink->zstd == nullptr ? "allocation failed" : "";
    if (fault.empty()) {
      const size_t set = ZSTD_CCtx_setParameter(sink->zstd, ZSTD_c_compressionLevel, level);
      if (ZSTD_isError(set)) fault = ZSTD_getErrorName(set);
    }
    if (!fault.empty()) {
      (void)sink_close(sink);
      return make_error(path.string() + ": zstd: " + fault);
    }
    sink->out.resize(ZSTD_CStreamOutSize());
  } else {
    sink->buffer.reserve(kPlainBufferBytes);
  }
  RecordingWriter writer;
  writer.sink.reset(sink);
  if (Status s = write_record_line(writer, header); !s) return s.error();
  // The header reaches the file at once: from here on the file is a take, if an unfinished one.
  if (Status s = sink_flush(*writer.sink); !s) return s.error();
  return writer;
}

Status write_tick_row(RecordingWriter& writer, const JsonValue& row) {
  if (Status s = write_record_line(writer, row); !s) return s;
  return count_row_and_flush(writer);
}

Status write_record_line(RecordingWriter& writer, const JsonValue& value) {
  return write_line_bytes(writer, to_json_text(value));
}

Status write_line_bytes(RecordingWriter& writer, std::string_view bytes) {
  RUV_ASSERT(writer.sink != nullptr);
  RecordingSink& sink = *writer.sink;
  // The line feed that ends the line before goes with this one: only a finished file ends in a
  // line feed, and the plain buffer takes each line whole.
  std::string line;
  line.reserve(bytes.size() + 1);
  if (sink.line_open) line += '\n';
  line += bytes;
  if (Status s = sink_write(sink, line); !s) return s;
  sink.line_open = true;
  return {};
}

Status count_row_and_flush(RecordingWriter& writer) {
  writer.rows += 1;
  writer.rows_since_flush += 1;
  if (writer.rows_since_flush < kRecordingFlushRows) return {};
  writer.rows_since_flush = 0;
  return sink_flush(*writer.sink);
}

Status finish_recording(RecordingWriter&& writer) {
  RUV_ASSERT(writer.sink != nullptr);
  RecordingSink* sink = writer.sink.release();
  Status ended = sink_end(*sink);
  Status closed = sink_close(sink);
  return ended ? closed : ended;
}

}  // namespace ruv::formats
