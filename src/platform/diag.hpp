#pragma once
// Diagnostic lines on standard error: notices begin "note: ", errors "error: ".
// Trace lines are written whole; a failure to write them is ignored.
#include <string_view>

namespace ruv::platform {

void note(std::string_view text);
void error_line(std::string_view text);
// Writes the line (a newline is added) to standard error in one write.
void trace_line(std::string_view text);
// Writes the line (a newline is added) to standard output, for the few traces that go there.
void out_line(std::string_view text);

}  // namespace ruv::platform
