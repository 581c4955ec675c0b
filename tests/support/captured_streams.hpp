#pragma once
// Standard output and error of one step, captured by GoogleTest, and their lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace ruv::test {

struct Streams {
  std::string out, err;
};

template <class Step>
Streams captured(Step step) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  step();
  Streams s;
  s.out = testing::internal::GetCapturedStdout();
  s.err = testing::internal::GetCapturedStderr();
  return s;
}

// The text's lines without their line ends (a last line without one counts).
inline std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const size_t end = std::min(text.find('\n'), text.size());
    lines.emplace_back(text.substr(0, end));
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return lines;
}

}  // namespace ruv::test
