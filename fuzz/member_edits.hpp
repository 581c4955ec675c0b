#pragma once
// For harnesses over a set of named members (an art folder, a bundle): the input read as bytes,
// words and floats, and up to three edits of a small valid member set that replace or drop
// members, so that the fuzzer reaches the rules behind each member without building the rest.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ruv::fuzz {

// Reads the input front to back; past its end every read gives zeros.
struct InputReader {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  uint8_t byte() { return at < size ? data[at++] : 0; }
  uint32_t word() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | byte();
    return v;
  }
  float number() {
    const uint32_t bits = word();
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }
};

using Members = std::map<std::string, std::vector<uint8_t>>;

// A valid member set seen through the input's edits, so that big members are not copied for each
// input.
struct EditedMembers {
  const Members& base;
  std::map<std::string, std::optional<std::vector<uint8_t>>> edits;  // none: the member is dropped

  const std::vector<uint8_t>* find(const std::string& name) const {
    if (const auto edit = edits.find(name); edit != edits.end()) return edit->second ? &*edit->second : nullptr;
    const auto member = base.find(name);
    return member == base.end() ? nullptr : &member->second;
  }
};

inline const std::vector<uint8_t>* find_member(const Members& members, const std::string& name) {
  const auto member = members.find(name);
  return member == members.end() ? nullptr : &member->second;
}
inline const std::vector<uint8_t>* find_member(const EditedMembers& members, const std::string& name) {
  return members.find(name);
}
inline void drop_member(Members& members, const std::string& name) { members.erase(name); }
inline void drop_member(EditedMembers& members, const std::string& name) { members.edits[name] = std::nullopt; }
inline void put_member(Members& members, const std::string& name, std::vector<uint8_t> bytes) {
  members[name] = std::move(bytes);
}
// An edit ends where its memory does, so that a read past it is caught when a loader borrows it.
inline void put_member(EditedMembers& members, const std::string& name, std::vector<uint8_t> bytes) {
  bytes.shrink_to_fit();
  members.edits[name] = std::move(bytes);
}

// `edits` edits: a member of `names` and a length (0xFFFF drops the member), then that many bytes.
// A short member may keep the valid member's tail, so that sizes and headers can still match.
template <class Set>
void edit_members(InputReader& in, Set& members, std::span<const char* const> names, int edits) {
  for (int edit = 0; edit < edits; ++edit) {
    const std::string name = names[in.byte() % names.size()];
    const size_t length = size_t{in.byte()} << 8 | in.byte();
    if (length == 0xFFFF) {
      drop_member(members, name);
      continue;
    }
    std::vector<uint8_t> bytes;
    while (bytes.size() < length && in.at < in.size) bytes.push_back(in.byte());
    if (const std::vector<uint8_t>* old = find_member(members, name); old && bytes.size() < old->size() && in.byte() % 2)
      bytes.insert(bytes.end(), old->begin() + static_cast<std::ptrdiff_t>(bytes.size()), old->end());
    put_member(members, name, std::move(bytes));
  }
}

// Up to three edits, their number read first.
template <class Set>
void edit_members(InputReader& in, Set& members, std::span<const char* const> names) {
  edit_members(in, members, names, in.byte() % 4);
}

}  // namespace ruv::fuzz
