#pragma once
// The menu-art harnesses' art set served from memory as a MenuArtSource (the input's edits of it
// are member_edits.hpp's).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/screens/menu_art_vn1.hpp"
#include "member_edits.hpp"
#include "support/menu_art_vn1.hpp"

namespace ruv::fuzz {

// The art set served from memory.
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
