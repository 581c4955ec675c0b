// A plain driver for a libFuzzer harness: runs LLVMFuzzerTestOneInput once over each input, without
// fuzzing. Arguments are files or folders (every regular file in a folder, in name order). Each
// input lies in a heap buffer of exactly its size, as the fuzzer gives it, so that the sanitizers
// see a read past its end. Exit 0 when every input ran, 1 when an argument cannot be read or the
// arguments hold no input at all; a harness that finds a fault aborts the process itself.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

bool collect(const fs::path& path, std::vector<fs::path>& inputs) {
  std::error_code ec;
  if (fs::is_regular_file(path, ec)) {
    inputs.push_back(path);
    return true;
  }
  if (!fs::is_directory(path, ec)) {
    std::fprintf(stderr, "error: %s: not a file or folder\n", path.c_str());
    return false;
  }
  std::vector<fs::path> files;
  for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file(ec)) files.push_back(it->path());
  if (ec) {
    std::fprintf(stderr, "error: %s: %s\n", path.c_str(), ec.message().c_str());
    return false;
  }
  std::sort(files.begin(), files.end());
  inputs.insert(inputs.end(), files.begin(), files.end());
  return true;
}

bool run(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) {
    std::fprintf(stderr, "error: %s: cannot be read\n", path.c_str());
    return false;
  }
  std::fprintf(stderr, "note: %s (%zu bytes)\n", path.c_str(), bytes.size());
  const auto copy = std::make_unique<std::uint8_t[]>(bytes.size());
  std::copy(bytes.begin(), bytes.end(), copy.get());
  LLVMFuzzerTestOneInput(copy.get(), bytes.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<fs::path> inputs;
  for (int i = 1; i < argc; ++i)
    if (!collect(argv[i], inputs)) return 1;
  if (inputs.empty()) {
    std::fprintf(stderr, "error: no inputs\n");
    return 1;
  }
  for (const fs::path& path : inputs)
    if (!run(path)) return 1;
  std::printf("%zu inputs ran\n", inputs.size());
  return 0;
}
