// A plain driver for the libFuzzer harnesses, all linked into this one program: runs the harness its
// first argument names once over each input, without fuzzing. The other arguments are files or
// folders (every regular file in a folder, in name order). Each input lies in a heap buffer of
// exactly its size, as the fuzzer gives it, so that the sanitizers see a read past its end. Exit 0
// when every input ran, 1 when the harness is unknown, an argument cannot be read or the arguments
// hold no input at all; a harness that finds a fault aborts the process itself.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "harness.hpp"

namespace {

namespace fs = std::filesystem;

// Harness name -> entry, filled by the harnesses' static initialisers.
std::map<std::string, ruv::fuzz::HarnessEntry, std::less<>>& harnesses() {
  static std::map<std::string, ruv::fuzz::HarnessEntry, std::less<>> table;
  return table;
}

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

bool run(ruv::fuzz::HarnessEntry entry, const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) {
    std::fprintf(stderr, "error: %s: cannot be read\n", path.c_str());
    return false;
  }
  std::fprintf(stderr, "note: %s (%zu bytes)\n", path.c_str(), bytes.size());
  const auto copy = std::make_unique<std::uint8_t[]>(bytes.size());
  std::copy(bytes.begin(), bytes.end(), copy.get());
  entry(copy.get(), bytes.size());
  return true;
}

}  // namespace

namespace ruv::fuzz {

bool register_harness(const char* file, HarnessEntry entry) {
  std::string name = fs::path(file).stem().string();
  if (name.starts_with("fuzz_")) name.erase(0, 5);
  if (!harnesses().emplace(name, entry).second) {
    std::fprintf(stderr, "error: two harnesses named %s\n", name.c_str());
    std::abort();
  }
  return true;
}

}  // namespace ruv::fuzz

int main(int argc, char** argv) {
  const auto harness = argc > 1 ? harnesses().find(std::string_view(argv[1])) : harnesses().end();
  if (harness == harnesses().end()) {
    std::fprintf(stderr, "error: %s: no such harness; usage: %s HARNESS INPUT...; harnesses:", argc > 1 ? argv[1] : "(none)",
                 argv[0]);
    for (const auto& entry : harnesses()) std::fprintf(stderr, " %s", entry.first.c_str());
    std::fprintf(stderr, "\n");
    return 1;
  }
  std::vector<fs::path> inputs;
  for (int i = 2; i < argc; ++i)
    if (!collect(argv[i], inputs)) return 1;
  if (inputs.empty()) {
    std::fprintf(stderr, "error: no inputs\n");
    return 1;
  }
  for (const fs::path& path : inputs)
    if (!run(harness->second, path)) return 1;
  std::printf("%zu inputs ran\n", inputs.size());
  return 0;
}
