#pragma once
// The UI atlas the picture tests draw with: the synthetic interface sheets and the DejaVu
// fixture font.
#include <gtest/gtest.h>

#include "present/ui_atlas.hpp"
#include "support/font_sheet.hpp"
#include "support/ui_sheets.hpp"

namespace ruv::present {

inline UiAtlas fixture_atlas(bool first_game) {
  test::UiSheets sheets = test::synthetic_ui_sheets();
  Result<formats::SpriteAtlas> font = test::dejavu_font_sheet(14, 256);
  EXPECT_TRUE(font.ok()) << font.error().message;
  if (font.ok()) sheets.font = std::move(*font);
  return build_ui_atlas(sheets.ui, sheets.palette, std::span<const uint8_t>(*sheets.blend_lut), first_game,
                        sheets.font ? &*sheets.font : nullptr, &*sheets.web);
}

}  // namespace ruv::present
