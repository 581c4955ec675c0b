#pragma once
// Diagnostic lines on standard error: notices begin "note: ", errors "error: ".
// Trace lines are written whole; a failure to write them is ignored.
#include <cstdint>
#include <string>
#include <string_view>

namespace ruv::platform {

void note(std::string_view text);
void error_line(std::string_view text);
// Writes the line (a newline is added) to standard error in one write.
void trace_line(std::string_view text);
// Writes the line (a newline is added) to standard output, for the few traces that go there.
void out_line(std::string_view text);

// Exact text on the standard streams, written whole with retries, unbuffered.
enum class OutStatus : std::uint8_t {
  ok,
  closed,  // the reader went away (a closed pipe)
  failed,  // any other failure (a full disk, an input/output error)
};
struct OutWrite {
  OutStatus status = OutStatus::ok;
  std::string error;  // the system's text when not ok
};
OutWrite write_stdout(std::string_view text);
void write_stderr(std::string_view text);
// The first failure of write_stdout in this process that was not a closed pipe (status
// `failed`), or `ok` when there was none.
OutWrite stdout_failure();
// A write to a closed pipe then fails with an error instead of ending the process.
void ignore_broken_pipe();

}  // namespace ruv::platform
