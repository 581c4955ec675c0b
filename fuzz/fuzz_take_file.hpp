#pragma once
// The fuzz input as a take file: the take readers open paths, so each run writes its bytes to one
// file per process under /tmp.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace ruv::fuzz {

inline const std::string& write_take_file(const char* harness, const void* data, std::size_t size) {
  static const std::string path = std::string("/tmp/") + harness + "." + std::to_string(getpid()) + ".jsonl";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
  return path;
}

}  // namespace ruv::fuzz
