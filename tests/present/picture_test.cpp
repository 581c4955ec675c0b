// The UI atlas and HUD quads as the renderer draws them: the atlas at its own size, and at
// 1280 x 960 the web picture, a pointer and a clipped quad, drawn offscreen by the UI pass and
// checked texel by texel by present_oracle.py against the atlas.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "present/hud_frame.hpp"
#include "present/ui_atlas.hpp"
#include "render/renderer.hpp"
#include "render/settings.hpp"
#include "support/bundle_dir.hpp"
#include "support/font_sheet.hpp"
#include "support/plane_png.hpp"
#include "support/python_ref.hpp"
#include "support/ui_sheets.hpp"

namespace ruv::present {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

render::Renderer offscreen(uint32_t w, uint32_t h) {
  Result<render::Renderer> made = render::new_offscreen(w, h);
  if (!made) ADD_FAILURE() << made.error().message;
  return std::move(made).value();
}

// The frame with and without the quads, written as PNG.
void draw(render::Renderer& renderer, const std::vector<render::UiQuad>& quads, const fs::path& frame,
          const fs::path& background) {
  const render::Camera camera{128, 10, 128, 0, 0.2f, 0, 1};
  render::set_ui_quads(renderer, {});
  render::render_frame(renderer, camera);
  const render::CapturedImage empty = render::read_offscreen(renderer);
  ASSERT_TRUE(test::write_rgba_png(background, empty.width, empty.height, empty.pixels));
  render::set_ui_quads(renderer, quads);
  render::render_frame(renderer, camera);
  const render::CapturedImage drawn = render::read_offscreen(renderer);
  ASSERT_TRUE(test::write_rgba_png(frame, drawn.width, drawn.height, drawn.pixels));
}

json quads_json(const std::vector<render::UiQuad>& quads) {
  json out = json::array();
  for (const render::UiQuad& q : quads) out.push_back({{"rect", q.rect}, {"uv", q.uv}, {"tint", q.tint}});
  return out;
}

TEST(PresentPicture, AtlasWebPicturePointerAndClippedQuad) {
  test::UiSheets sheets = test::synthetic_ui_sheets();
  Result<formats::SpriteAtlas> font = test::dejavu_font_sheet(14, 256);
  ASSERT_TRUE(font.ok()) << font.error().message;
  sheets.font = std::move(*font);
  const UiAtlas atlas = build_ui_atlas(sheets.ui, sheets.palette, std::span<const uint8_t>(*sheets.blend_lut), false,
                                       &*sheets.font, &*sheets.web);
  const fs::path out = fs::current_path();
  test::TempDir dir;
  test::write_member(dir.path(), "atlas.bin", atlas.pixels);

  // The atlas at its own size, texel for pixel.
  render::Renderer own = offscreen(atlas.width, atlas.height);
  render::set_ui_atlas(own, atlas.width, atlas.height, atlas.pixels);
  const float w = static_cast<float>(atlas.width), h = static_cast<float>(atlas.height);
  const std::vector<render::UiQuad> whole = {{{0, 0, w, h}, {0, 0, w, h}, {1, 1, 1, 1}}};
  draw(own, whole, out / "present_ui_atlas.png", out / "present_ui_atlas_background.png");

  // At 1280 x 960 (s = 2): the web picture, a pointer at max(s, 1), and the font's rows on a quad
  // hanging off the window's left edge, clipped.
  std::vector<render::UiQuad> hud = hud_aux_quads_b(atlas, 1280, 960);
  ASSERT_EQ(hud.size(), 24u);
  const std::optional<render::UiQuad> pointer =
      pointer_sprite_quad(atlas, 700.4f, 300.6f, std::max(hud_scale(1280, 960), 1.0f), 3);
  ASSERT_TRUE(pointer);
  hud.push_back(*pointer);
  const float font_top = atlas.glyphs[34].y - static_cast<float>(sheets.font->index.sprites[34].frames[0].y);
  std::vector<render::UiQuad> text = {{{-40, 500, 2 * w, 2 * 60}, {0, font_top, w, 60}, {1, 1, 1, 1}}};
  clip_quads_to_rect(text, 1280, 960);
  ASSERT_EQ(text.size(), 1u);
  EXPECT_EQ(text[0].uv, (std::array<float, 4>{20, font_top, w - 20, 60}));
  hud.push_back(text[0]);
  render::Renderer screen = offscreen(1280, 960);
  render::set_ui_atlas(screen, atlas.width, atlas.height, atlas.pixels);
  draw(screen, hud, out / "present_hud.png", out / "present_hud_background.png");

  test::write_member(dir.path(), "pictures.json",
                     json{{"atlas", {atlas.width, atlas.height}},
                          {"pictures",
                           {{{"frame", (out / "present_ui_atlas.png").string()},
                             {"background", (out / "present_ui_atlas_background.png").string()},
                             {"quads", quads_json(whole)}},
                            {{"frame", (out / "present_hud.png").string()},
                             {"background", (out / "present_hud_background.png").string()},
                             {"quads", quads_json(hud)}}}}}
                         .dump());
  const test::PythonRun run =
      test::run_python(RUV_PYTHON3, RUV_TEST_SOURCE_DIR "/present_oracle.py", {"picture", dir.path().string()}, "");
  EXPECT_EQ(run.exit_code, 0) << run.out;
  std::fputs(run.out.c_str(), stdout);
}

}  // namespace
}  // namespace ruv::present
