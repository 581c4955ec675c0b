#pragma once
// A font sheet rasterised at test time with FreeType from the system's DejaVu Sans, in the form a
// bundle stores its font: entry k is the glyph of character code k - 1, each glyph an advance-wide,
// line-high box whose covered pixels hold a non-zero palette index.
#include <cstdint>
#include <string>

#include "formats/bundle.hpp"
#include "platform/result.hpp"

namespace ruv::test {

inline constexpr const char* kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Characters 32 to 126 at `pixel_height` pixels per em, packed into a sheet `width` wide; the other
// entries of 0..128 have no frame. A pixel is `ink` where the glyph covers at least half of it.
Result<formats::SpriteAtlas> dejavu_font_sheet(uint32_t pixel_height, uint32_t width, uint8_t ink = 15,
                                               const std::string& font_path = kDejaVuSans);

}  // namespace ruv::test
