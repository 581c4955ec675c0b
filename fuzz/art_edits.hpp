#pragma once
// The art harnesses' input: a byte reader that gives zeros past the end, and edits of a valid set
// of art members (name to bytes) taken from it.
#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace ruv::fuzz {

struct ArtReader {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  uint8_t byte() { return at < size ? data[at++] : 0; }
  uint32_t word() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | byte();
    return v;
  }
};

// `edits` edits: a member and a length (0xFFFF drops it), then that many bytes; a short member may
// keep the valid member's tail, so that sizes can match.
inline void edit_art_members(ArtReader& in, std::map<std::string, std::vector<uint8_t>>& files,
                             std::span<const char* const> members, int edits) {
  for (int edit = 0; edit < edits; ++edit) {
    const std::string name = members[in.byte() % members.size()];
    const size_t length = size_t{in.byte()} << 8 | in.byte();
    if (length == 0xFFFF) {
      files.erase(name);
      continue;
    }
    std::vector<uint8_t> bytes;
    while (bytes.size() < length && in.at < in.size) bytes.push_back(in.byte());
    if (const auto old = files.find(name); old != files.end() && bytes.size() < old->second.size() && in.byte() % 2)
      bytes.insert(bytes.end(), old->second.begin() + static_cast<std::ptrdiff_t>(bytes.size()), old->second.end());
    files[name] = std::move(bytes);
  }
}

}  // namespace ruv::fuzz
