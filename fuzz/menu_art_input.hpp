#pragma once
// The menu-art harnesses' shared input: a reader over the fuzz bytes, edits of a valid art set
// (members replaced, shortened or dropped) and the set served from memory as a MenuArtSource.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "app/screens/menu_art_vn1.hpp"
#include "support/menu_art_vn1.hpp"

namespace ruv::fuzz {

struct MenuArtReader {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  uint8_t byte() { return at < size ? data[at++] : 0; }
  float number() {
    uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) bits = bits << 8 | byte();
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }
};

// Up to three edits: a member and a length (0xFFFF drops it), then that many bytes. A short
// member may keep the valid member's tail, so that sizes can match.
inline void edit_menu_art(test::MenuArtFiles& files, std::span<const char* const> members, MenuArtReader& in) {
  for (int edit = 0, edits = in.byte() % 4; edit < edits; ++edit) {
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

inline app::MenuArtSource memory_menu_art(const test::MenuArtFiles& files) {
  return {"fuzz", [&files](const std::string& name) {
            platform::FileRead read;
            const auto found = files.find(name);
            read.ok = found != files.end();
            if (read.ok)
              read.bytes.assign(found->second.begin(), found->second.end());
            else
              read.error.message = "No such file or directory";
            return read;
          }};
}

}  // namespace ruv::fuzz
