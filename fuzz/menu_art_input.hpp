#pragma once
// The menu-art harnesses' art set served from memory as a MenuArtSource (the input's edits of it
// are member_edits.hpp's).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/screens/menu_art_vn1.hpp"
#include "member_edits.hpp"
#include "support/menu_art_vn1.hpp"

namespace ruv::fuzz {

// The art set served from memory; loaders that borrow members see them where they lie.
template <class Set>
app::MenuArtSource memory_menu_art(const Set& files) {
  return {"fuzz",
          [&files](const std::string& name) {
            platform::FileRead read;
            const std::vector<uint8_t>* found = find_member(files, name);
            read.ok = found != nullptr;
            if (read.ok)
              read.bytes.assign(reinterpret_cast<const char*>(found->data()), found->size());
            else
              read.error.message = "No such file or directory";
            return read;
          },
          [&files](const std::string& name) -> std::optional<std::span<const uint8_t>> {
            const std::vector<uint8_t>* found = find_member(files, name);
            if (!found) return std::nullopt;
            return std::span<const uint8_t>(*found);
          }};
}

}  // namespace ruv::fuzz
