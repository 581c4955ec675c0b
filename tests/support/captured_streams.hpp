#pragma once
// Standard output and error of one step, captured by GoogleTest.
#include <gtest/gtest.h>

#include <string>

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

}  // namespace ruv::test
