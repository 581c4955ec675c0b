#pragma once
// The launcher screen's picture: drawn on the CPU into one RGBA image the size of the window,
// laid out in a 960 x 720 reference frame scaled uniformly and centred, with anti-aliased,
// kerned text of the compiled-in typeface. The image is drawn again only when something it
// shows has changed; otherwise the step resubmits the one full-window quad.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/config/config.hpp"
#include "app/screens/launcher_screen.hpp"
#include "render/records.hpp"

namespace ruv::app {

// The typeface's bytes as built into the program.
std::span<const uint8_t> launcher_font_bytes();

// The parsed typeface; aborts with "the launcher font is compiled in" when it does not parse.
std::shared_ptr<LauncherFont> load_launcher_font();

struct Rgba {
  uint8_t r = 0, g = 0, b = 0, a = 255;
};

// The image being drawn: RGBA8 rows top-down, and the reference frame's scale and offsets.
struct LauncherCanvas {
  std::vector<uint8_t> pixels;
  uint32_t width = 1, height = 1;
  float s = 1, ox = 0, oy = 0;
};

// The reference frame in a w x h window: s = min(w / 960, h / 720) (a ratio that is not a number
// gives way to the other), at least 0.01, centred.
struct LauncherFrame {
  float s = 1, ox = 0, oy = 0;
};
LauncherFrame launcher_frame(float width, float height);

// A canvas of the window's whole pixels (each at least 1), all zero.
LauncherCanvas launcher_canvas(float width, float height);

// A reference rectangle blended with partial coverage at its edges.
void fill_rect_blend(LauncherCanvas& canvas, float x, float y, float w, float h, Rgba colour);
// The unavailable tile's cross stroke from (x0, 168) to (x1, 307).
void draw_cross_stroke(LauncherCanvas& canvas, float x0, float x1);
// A filled triangle of reference points, its edge anti-aliased by the centre's distance inside.
void fill_triangle_blend(LauncherCanvas& canvas, std::array<std::array<float, 2>, 3> points, Rgba colour);
// UTF-8 text with its baseline at reference y, centred on x or ending at x.
void draw_launcher_text(LauncherCanvas& canvas, LauncherFont& font, std::string_view text, float x, float y,
                        float size, Rgba colour, bool right_aligned);
// One rasterised pixel of a glyph: weight A / 255 x |coverage|.
void blend_glyph_coverage(LauncherCanvas& canvas, int64_t column, int64_t row, float coverage, Rgba colour);
// The text's advance width at `size` reference units: advances and pair kerning.
float launcher_text_width(LauncherFont& font, std::string_view text, float size);

// The notice's lines wrapped to at most `room` units: style 0 by words at Unicode white space
// (a longer word stays whole), style 1 by characters.
std::vector<std::string> wrap_notice_line(LauncherFont& font, const NoticeLine& line, float size, float room);

// The status line and the notice's lines as the launcher shows them now.
std::string launcher_status_line(const LauncherScreen& launcher);
std::vector<NoticeLine> launcher_notice_lines(const LauncherScreen& launcher);

struct LauncherDrawing {
  std::optional<std::vector<uint8_t>> image;  // present when drawn anew
  std::vector<render::UiQuad> quads;           // always the one full-window quad
};
// The launcher's frame in a w x h window with the pointer at (px, py): the hover updated, the
// image drawn unless it shows what the last one showed.
LauncherDrawing launcher_draw(LauncherScreen& launcher, float width, float height, float px, float py,
                              const Config& config);

}  // namespace ruv::app
