#pragma once
// Text drawn from the UI atlas's font, one quad per visible glyph, and the three text-bearing
// pieces of the play screen built on it: the floating name label with its bar, the centred
// message box and the yes/no question dialog. Texts may come from peers and save files: they are
// read as UTF-8, a byte that starts no well-formed character drawn as '?'.
#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "present/hud_quads.hpp"
#include "present/ui_atlas.hpp"
#include "render/records.hpp"

namespace ruv::present {

// The glyph table index of a code point: c + 1 below 128, else 64 (the question mark).
uint32_t glyph_index(char32_t code);

// The text's width at scale 1: each character's glyph width, or 6 when its glyph is missing or
// not present; tab and newline count as characters like any other.
float text_advance(const UiAtlas& atlas, std::string_view text);

// The text's glyphs from (x, y), every glyph hanging from its line's top: a tab moves the pen by
// the space glyph's width (6 without one), a newline starts a line `line_height` lower at x.
std::vector<render::UiQuad> layout_text_quads(const UiAtlas& atlas, std::string_view text, float x, float y,
                                              const Tint& tint, float scale);
// The same, appended to `out`.
void append_text_quads(std::vector<render::UiQuad>& out, const UiAtlas& atlas, std::string_view text, float x,
                       float y, const Tint& tint, float scale);

// A name in a bevelled box 18s tall with its top-left at (x, y), a bar of `fraction` along its
// bottom. Frame colours: backing, light bevel, dark bevel, bar backing. A text too long to end
// before right_limit - 4s loses characters from its end; nothing is added for an empty text or
// when even one character does not fit.
void floating_label_quads(std::vector<render::UiQuad>& out, const UiAtlas& atlas, std::string_view text,
                          float fraction, const Tint& text_colour, const std::array<Tint, 4>& frame_colours,
                          float x, float y, float s, float right_limit);

// The message box: the lines in red at twice the HUD scale, centred across the window with the
// box's middle at 32% of its height, framed by UI sprites 171 to 173 or, without them, in grey.
std::vector<render::UiQuad> message_lines_quads(const UiAtlas& atlas, std::span<const std::string> lines,
                                                float window_width, float window_height);

// The OK and Cancel buttons of the question dialog as (x, y, w, h) in window pixels; the dialog
// draws them and the caller tests clicks against them.
std::array<std::array<float, 4>, 2> confirm_dialog_buttons(float window_width, float window_height);

// The question with its OK and Cancel buttons (UI sprites 257 and 258, or drawn boxes with their
// labels), the button under the pointer lit.
std::vector<render::UiQuad> confirm_dialog_quads(const UiAtlas& atlas, std::string_view question,
                                                 float window_width, float window_height, float pointer_x,
                                                 float pointer_y);

}  // namespace ruv::present
