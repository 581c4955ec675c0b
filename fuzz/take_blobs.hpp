#pragma once
// Long strings of a take (a start snapshot, a capture's state image) kept out of the fuzz input:
// the input names one as the JSON string "@N", and the harness puts back line N of the table file
// that RUV_TAKE_BLOBS names. Without the variable the input is the take as it stands.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace ruv::fuzz {

// The table's lines, read once.
inline const std::vector<std::string>& take_blobs() {
  static const std::vector<std::string> table = [] {
    std::vector<std::string> lines;
    const char* path = std::getenv("RUV_TAKE_BLOBS");
    if (path == nullptr) return lines;
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) {
      std::fprintf(stderr, "error: RUV_TAKE_BLOBS: cannot open %s\n", path);
      std::abort();
    }
    std::string line;
    for (int c; (c = std::fgetc(f)) != EOF;) {
      if (c != '\n') {
        line += static_cast<char>(c);
        continue;
      }
      lines.push_back(std::move(line));
      line.clear();
    }
    if (!line.empty()) lines.push_back(std::move(line));
    std::fclose(f);
    return lines;
  }();
  return table;
}

// The input with each "@N" naming a table line replaced by that line in quotes.
inline std::string_view expand_take_blobs(std::string_view input, std::string& out) {
  const std::vector<std::string>& table = take_blobs();
  if (table.empty() || input.find("\"@") == std::string_view::npos) return input;
  // The named lines, found once to size the text and once to build it.
  const auto each_name = [&](auto&& use) {
    for (size_t at = input.find("\"@"); at != std::string_view::npos; at = input.find("\"@", at + 1)) {
      size_t end = at + 2;
      size_t n = 0;
      while (end < input.size() && end < at + 6 && input[end] >= '0' && input[end] <= '9')
        n = n * 10 + static_cast<size_t>(input[end++] - '0');
      if (end == at + 2 || end >= input.size() || input[end] != '"' || n >= table.size()) continue;
      use(at, end, table[n]);
      at = end;
    }
  };
  size_t bytes = input.size();
  each_name([&](size_t, size_t, const std::string& line) { bytes += line.size(); });
  out.clear();
  out.reserve(bytes);
  size_t from = 0;
  each_name([&](size_t at, size_t end, const std::string& line) {
    out.append(input.substr(from, at + 1 - from));
    out.append(line);
    from = end;
  });
  out.append(input.substr(from));
  return out;
}

}  // namespace ruv::fuzz
