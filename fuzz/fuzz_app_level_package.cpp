// Level packages from untrusted bytes (a user's baked tree, level overlays): the whole-package
// read and the meta-only read must refuse anything malformed without crashing, and a package
// they accept must keep its invariants.
//
// An input is tried as archive bytes as it stands. An input that begins with 'S' is also read
// as a list of members (separated by "|@|"; each begins with a byte choosing the member's name
// and, for a terrain plane, one choosing a length of 65535, 65536 or 65537 bytes filled with the
// member's content, or the content as it stands), which are packed into a well-formed archive first, so that the fuzzer
// reaches the JSON records and the plane rules without solving checksums.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/level/level_package.hpp"
#include "zip_pack.hpp"
#include "harness.hpp"

namespace fuzz_app_level_package {

namespace {

constexpr std::array<const char*, 12> kNames = {
    "meta.json",          "things.json",      "genparams.json",      "level.json",
    "wizards.json",       "stages.json",      "terrain/height.bin",  "terrain/type.bin",
    "terrain/shading.bin", "terrain/angle.bin", "terrain/ceiling.bin", "notes.txt",
};

void check(std::string_view bytes) {
  auto package = ruv::app::read_level_package_from(bytes);
  if (package.ok()) {
    const auto& p = *package;
    if (p.meta.format_version > 2) std::abort();
    if (p.height.has_value() != p.type.has_value()) std::abort();
    for (const auto* plane : {&p.height, &p.type, &p.shading, &p.angle, &p.ceiling})
      if (plane->has_value() && (*plane)->size() != ruv::app::kPlaneBytes) std::abort();
  } else {
    (void)to_string(package.error());
  }
  auto meta = ruv::app::read_level_meta_from(bytes);
  if (package.ok() && !meta.ok()) std::abort();
}

// Packs the members into a stored ZIP archive in memory; empty when libzip refuses.
std::string pack(std::string_view layout) {
  std::vector<std::string> contents;
  std::vector<const char*> names;
  for (;;) {
    const size_t sep = layout.find("|@|");
    std::string_view chunk = layout.substr(0, sep);
    if (!chunk.empty()) {
      const size_t which = static_cast<uint8_t>(chunk[0]) % kNames.size();
      chunk.remove_prefix(1);
      std::string content(chunk);
      if (which >= 6 && which <= 10 && !chunk.empty() && static_cast<uint8_t>(chunk[0]) % 4 != 3) {
        const size_t length = ruv::app::kPlaneBytes - 1 + static_cast<uint8_t>(chunk[0]) % 4;
        chunk.remove_prefix(1);
        content.assign(chunk.empty() ? std::string_view("\0", 1) : chunk);
        while (content.size() * 2 <= length) content += content;
        content += std::string_view(content).substr(0, length - content.size());
      }
      contents.push_back(std::move(content));
      names.push_back(kNames[which]);
    }
    if (sep == std::string_view::npos) break;
    layout.remove_prefix(sep + 3);
  }

  std::vector<ruv::fuzz::ZipPackMember> members;
  for (size_t i = 0; i < names.size(); ++i) members.push_back({names[i], std::move(contents[i]), true});
  return ruv::fuzz::pack_zip(members);
}

}  // namespace

RUV_FUZZ_ENTRY(data, size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  check(bytes);
  if (!bytes.empty() && bytes[0] == 'S') {
    const std::string archive = pack(bytes.substr(1));
    if (!archive.empty()) check(archive);
  }
  return 0;
}

}  // namespace fuzz_app_level_package
