#include "formats/oblr_reader.hpp"

#include <zstd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/env.hpp"
#include "platform/files.hpp"

namespace ruv::formats {

namespace {

constexpr size_t kReadBufferBytes = 8192;

}  // namespace

// The bytes of a recording: a file or memory, read raw or through a zstd decoder, behind one
// read buffer that lines are cut from.
struct RecordingSource {
  platform::InputFile file;
  std::string_view memory;
  size_t memory_pos = 0;

  ZSTD_DStream* zstd = nullptr;
  std::unique_ptr<char[]> zstd_in;  // compressed bytes read ahead of the decoder
  size_t zstd_in_size = 0;
  ZSTD_inBuffer in{nullptr, 0, 0};
  bool raw_ended = false;
  bool frame_open = false;  // the decoder is inside a frame, or holds output not yet taken
  bool cut = false;         // the input ended inside a frame
  bool unterminated = false;  // the last line read had no line feed

  std::array<char, kReadBufferBytes> buf;  // not cleared: only bytes up to `len` are read
  size_t pos = 0;
  size_t len = 0;
  bool ended = false;  // nothing more is read: the end of the input, or a fault
};

void RecordingSourceClose::operator()(RecordingSource* source) const {
  if (source->zstd != nullptr) ZSTD_freeDStream(source->zstd);
  delete source;
}

namespace {

using SourcePtr = std::unique_ptr<RecordingSource, RecordingSourceClose>;

// One read of at most `size` raw bytes; 0 at the end.
Result<size_t> raw_read(RecordingSource& s, char* dst, size_t size) {
  if (!s.file) {
    const size_t n = std::min(size, s.memory.size() - s.memory_pos);
    std::memcpy(dst, s.memory.data() + s.memory_pos, n);
    s.memory_pos += n;
    return n;
  }
  const size_t n = std::fread(dst, 1, size, s.file.get());
  if (n == 0 && std::ferror(s.file.get())) return make_error(std::strerror(errno));
  return n;
}

// Decoded bytes into the read buffer, frame after frame; 0 at the end of the input.
Result<size_t> zstd_fill(RecordingSource& s) {
  for (;;) {
    if (s.in.pos == s.in.size && !s.raw_ended) {
      auto n = raw_read(s, s.zstd_in.get(), s.zstd_in_size);
      if (!n.ok()) return n.error();
      s.in = ZSTD_inBuffer{s.zstd_in.get(), *n, 0};
      if (*n == 0) s.raw_ended = true;
    }
    const bool input_left = s.in.pos < s.in.size;
    if (!input_left && !s.frame_open) return size_t{0};
    ZSTD_outBuffer out{s.buf.data(), s.buf.size(), 0};
    const size_t hint = ZSTD_decompressStream(s.zstd, &out, &s.in);
    if (ZSTD_isError(hint)) return make_error(ZSTD_getErrorName(hint));
    s.frame_open = hint != 0;
    if (out.pos > 0) return out.pos;
    if (!input_left && s.frame_open) {
      // Cut inside the frame: the writer never ended it. What was decoded stands.
      s.cut = true;
      return size_t{0};
    }
  }
}

Result<size_t> fill(RecordingSource& s) {
  if (s.zstd != nullptr) return zstd_fill(s);
  return raw_read(s, s.buf.data(), s.buf.size());
}

// Appends the next line, up to and including its line feed, to `line`; false when the input had
// no byte left. `number` names the line in the too-long fault.
Result<bool> read_line(RecordingSource& s, std::string& line, uint64_t number) {
  if (s.ended) return false;
  bool got = false;
  for (;;) {
    if (s.pos == s.len) {
      auto n = fill(s);
      if (!n.ok()) {
        s.ended = true;
        return n.error();
      }
      s.pos = 0;
      s.len = *n;
      if (s.len == 0) {
        s.ended = true;
        s.unterminated = got;
        break;
      }
    }
    const char* start = s.buf.data() + s.pos;
    const size_t avail = s.len - s.pos;
    const auto* feed = static_cast<const char*>(std::memchr(start, '\n', avail));
    const size_t take = feed != nullptr ? static_cast<size_t>(feed - start) + 1 : avail;
    const size_t content = feed != nullptr ? take - 1 : take;
    if (line.size() + content > kMaxRecordingLineBytes) {
      s.ended = true;
      return make_error("line " + std::to_string(number) + ": longer than " +
                        std::to_string(kMaxRecordingLineBytes) + " bytes");
    }
    line.append(start, take);
    s.pos += take;
    got = true;
    if (feed != nullptr) break;
  }
  if (!got) return false;
  if (!platform::is_valid_utf8(line)) {
    line.clear();
    // A last line after the header without its line feed may be cut inside a character: it is
    // left out.
    if (s.unterminated && number > 1) return false;
    return make_error("stream did not contain valid UTF-8");
  }
  return true;
}

// The input ended before its writer finished it: cut inside a zstd frame, or its last line has
// no line feed.
bool source_unfinished(const RecordingSource& s) { return s.cut || s.unterminated; }

Result<RecordingReader> open_source(SourcePtr source) {
  RecordingSource& s = *source;
  // The first four bytes, in one read, decide the form; then back to the start.
  std::array<char, 4> head{};
  auto got = raw_read(s, head.data(), head.size());
  if (!got.ok()) return got.error();
  if (s.file) {
    if (std::fseek(s.file.get(), 0, SEEK_SET) != 0) return make_error(std::strerror(errno));
  } else {
    s.memory_pos = 0;
  }
  uint32_t magic = 0;
  std::memcpy(&magic, head.data(), 4);
  if (*got == 4 && magic == kZstdFrameMagic) {
    s.zstd = ZSTD_createDStream();
    if (s.zstd == nullptr) return make_error("allocation failed");
    const size_t init = ZSTD_initDStream(s.zstd);
    if (ZSTD_isError(init)) return make_error(ZSTD_getErrorName(init));
    s.zstd_in_size = ZSTD_DStreamInSize();
    s.zstd_in.reset(new char[s.zstd_in_size]);
  }

  RecordingReader reader;
  reader.source = std::move(source);
  auto first = read_line(*reader.source, reader.line, 1);
  if (!first.ok()) return first.error();
  reader.unfinished = source_unfinished(*reader.source);
  if (!*first) return make_error("empty recording");
  auto header = parse_recording_header(reader.line);
  if (!header.ok()) return header.error_context("header parse");
  if (header->format != 1 && header->format != 2) {
    return make_error("unsupported .oblr format " + std::to_string(header->format));
  }
  auto tree = parse_json_value(reader.line);
  if (!tree.ok()) return tree.error_context("header parse");
  reader.header = std::move(*header);
  reader.header_tree = std::move(*tree);
  reader.line_number = 1;
  reader.pending = false;

  auto second = read_recording_line(reader);
  if (!second.ok()) return second.error();
  if (*second) {
    if (reader.line.starts_with(kInitLineMarker)) {
      auto init = parse_init_record(reader.line, reader.line_number);
      if (!init.ok()) return init.error();
      reader.init = std::move(*init);
    } else {
      reader.pending = true;
    }
  }
  return reader;
}

}  // namespace

Result<RecordingReader> open_recording(const std::filesystem::path& path) {
  auto file = platform::open_input_file(path);
  if (!file.ok()) return file.error_context(path.string());
  SourcePtr source(new RecordingSource);
  source->file = std::move(*file);
  return open_source(std::move(source));
}

Result<RecordingReader> open_recording_bytes(std::string_view bytes) {
  SourcePtr source(new RecordingSource);
  source->memory = bytes;
  return open_source(std::move(source));
}

Result<bool> read_recording_line(RecordingReader& reader) {
  if (reader.pending) {
    reader.pending = false;
    return true;
  }
  for (;;) {
    reader.line.clear();
    auto got = read_line(*reader.source, reader.line, reader.line_number + 1);
    reader.unfinished = source_unfinished(*reader.source);
    if (!got.ok()) return got.error();
    if (!*got) return false;
    reader.line_number += 1;
    if (!platform::trim_unicode_space(reader.line).empty()) return true;
  }
}

Result<std::optional<TickRecord>> read_next_tick(RecordingReader& reader) {
  auto got = read_recording_line(reader);
  if (!got.ok()) return got.error();
  if (!*got) return std::optional<TickRecord>{};
  auto tick = parse_tick_record(reader.line, reader.line_number);
  if (!tick.ok()) {
    // The last line of an unfinished take, cut inside its text, is no row: the take ends before it.
    if (last_line_unterminated(reader)) return std::optional<TickRecord>{};
    return tick.error();
  }
  return std::optional<TickRecord>{std::move(*tick)};
}

bool last_line_unterminated(const RecordingReader& reader) {
  return reader.unfinished && !reader.line.ends_with('\n');
}

bool capture_volcano_guard(const RecordingReader& reader) {
  const JsonValue* capture = json_member(reader.header_tree, "capture");
  const JsonValue* exe = capture == nullptr ? nullptr : json_member(*capture, "exe");
  const JsonValue* guard = exe == nullptr ? nullptr : json_member(*exe, "volcano_guard");
  return guard != nullptr && guard->is_boolean() && guard->get<bool>();
}

}  // namespace ruv::formats
