#pragma once
// Standard output goes to /dev/null while a QuietStdout lives (level loads, recordings and replays
// print their lines; a benchmark's table stays readable).
#include <fcntl.h>
#include <unistd.h>

namespace ruv::bench {

class QuietStdout {
 public:
  QuietStdout() : saved_(dup(1)) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(null);
  }
  ~QuietStdout() {
    dup2(saved_, 1);
    close(saved_);
  }
  QuietStdout(const QuietStdout&) = delete;
  QuietStdout& operator=(const QuietStdout&) = delete;

 private:
  int saved_;
};

}  // namespace ruv::bench
