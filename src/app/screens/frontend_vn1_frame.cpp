#include "app/screens/frontend_vn1_frame.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/env.hpp"
#include "present/common.hpp"
#include "present/sheets.hpp"

namespace ruv::app {

namespace {

constexpr int32_t kDialogBoxX = 65, kDialogBoxWidth = 189;
constexpr int32_t kPanelX0 = 61, kPanelX1 = 260, kPanelY0 = 70, kPanelY1 = 124;  // inclusive
constexpr int32_t kMessageWidth = 180, kFieldWidth = 91;

int32_t centred_x(const SpriteSet& font, std::string_view text) {
  return (kDialogBoxWidth - menu_text_width(font, text)) / 2 + kDialogBoxX;
}

void draw_centred(const FrontendVn1& menu, std::string_view text, int32_t y, MenuFrame frame) {
  draw_menu_text(menu.font, text, centred_x(menu.font, text), y, menu.text_colour, frame);
}

// The end of a value that fits the field: leading characters dropped while it is 91 or wider.
std::string field_tail(const SpriteSet& font, std::string value) {
  while (!value.empty() && menu_text_width(font, value) >= kFieldWidth)
    value.erase(0, present::next_utf8_char(value, 0).length);
  return value;
}

void draw_net_form(const FrontendVn1& menu, const NetForm& form, const std::string& caret, MenuFrame frame) {
  const std::span<const NetField> fields = net_form_fields(form.host_mode);
  for (size_t i = 0; i < fields.size(); ++i) {
    const auto y = static_cast<int32_t>(90 + 9 * i);
    draw_menu_text(menu.font, net_field_name(fields[i]), 94, y, menu.text_colour, frame);
    std::string value = net_field_text(form, fields[i]);
    if (i == form.focus) value += caret;
    draw_menu_text(menu.font, field_tail(menu.font, std::move(value)), 144, y, menu.text_colour, frame);
  }
  const auto tab = [&](std::string_view name, bool selected, int32_t x) {
    if (selected)
      draw_menu_text(menu.font, "[" + std::string(name) + "]", x, 80, menu.text_colour, frame);
    else
      draw_menu_text(menu.font, name, x, 80, menu.ink_colour, frame);
  };
  tab("Host", form.host_mode, 112);
  tab("Join", !form.host_mode, 180);
}

void draw_dialog(FrontendVn1& menu, const Vn1Dialog& dialog, MenuFrame frame) {
  if (menu.scroll_bg) {
    std::copy(menu.scroll_bg->begin(), menu.scroll_bg->end(), frame.begin());
  } else {
    for (int32_t y = kPanelY0; y <= kPanelY1; ++y)
      for (int32_t x = kPanelX0; x <= kPanelX1; ++x) {
        uint8_t& p = frame[static_cast<size_t>(y * kMenuFrameWidth + x)];
        p = menu.highlight_map[p];
      }
  }
  const uint32_t blink = menu_whole_count<uint32_t>(menu.clock * 4.0f);
  const std::string caret = blink % 2 == 0 ? "_" : "";
  const size_t sprites = menu.menu_sprites.slots.size();
  const bool connecting = std::holds_alternative<Vn1Connecting>(dialog);
  const bool message = std::holds_alternative<Vn1Message>(dialog);
  if (std::holds_alternative<Vn1QuitConfirm>(dialog) && sprites >= 8) blit_sprite(menu.menu_sprites, 7, 143, 90, frame);
  if (!connecting && sprites >= 6) blit_sprite(menu.menu_sprites, 5, 66, 104, frame);
  if (!connecting && !message && sprites >= 7) blit_sprite(menu.menu_sprites, 6, 238, 104, frame);

  if (const auto* load = std::get_if<Vn1LoadConfirm>(&dialog)) {
    draw_centred(menu, load->slot < menu.slot_rows.size() ? menu.slot_rows[load->slot].label : std::string(), 92,
                 frame);
  } else if (std::holds_alternative<Vn1NewGameConfirm>(dialog)) {
    draw_centred(menu, "New Game? Yes/No", 92, frame);
  } else if (std::holds_alternative<Vn1QuitConfirm>(dialog)) {
    draw_centred(menu, "Quit to DOS", 78, frame);
  } else if (const auto* name = std::get_if<Vn1NameEntry>(&dialog)) {
    draw_centred(menu, "What is your name", 78, frame);
    draw_menu_text(menu.font, name->text + caret, 112, 90, menu.text_colour, frame);
  } else if (const auto* form = std::get_if<NetForm>(&dialog)) {
    draw_net_form(menu, *form, caret, frame);
  } else if (connecting) {
    draw_centred(menu, "Attempting connection", 92, frame);
  } else if (const auto* shown = std::get_if<Vn1Message>(&dialog)) {
    const std::vector<std::string> lines = wrap_menu_message(menu.font, shown->text);
    for (size_t i = 0; i < lines.size(); ++i) draw_centred(menu, lines[i], static_cast<int32_t>(76 + 9 * i), frame);
  }
}

void draw_slot_rows(FrontendVn1& menu, MenuFrame frame) {
  for (size_t i = 0; i < kVn1SlotRects.size(); ++i) {
    const auto [x, y, w, h] = kVn1SlotRects[i];
    const bool have = i < menu.slot_rows.size();
    const std::string_view text = have ? std::string_view(menu.slot_rows[i].label) : std::string_view("--");
    const uint8_t colour = have && menu.slot_rows[i].occupied ? menu.text_colour : menu.dim_colour;
    const auto width = static_cast<float>(menu_text_width(menu.font, text));
    const float tx = (static_cast<float>(w) - width) * 0.5f + static_cast<float>(x);
    const float ty = static_cast<float>(h) * 0.5f + static_cast<float>(y) - 3.0f;
    draw_menu_text(menu.font, text, menu_frame_coord(tx), menu_frame_coord(ty), colour, frame);
  }
}

// The region under the pointer that the page highlights; 0 for none.
uint8_t highlighted_region(const FrontendVn1& menu, std::array<float, 2> point) {
  if (menu.dialog) return 0;
  const auto [x, y] = point;
  if (!(x >= 0 && x < kMenuFrameWidth && y >= 0 && y < kMenuFrameHeight)) return 0;
  const size_t at = static_cast<size_t>(std::floor(y)) * kMenuFrameWidth + static_cast<size_t>(std::floor(x));
  const uint8_t m = at < menu.menu_mask.size() ? menu.menu_mask[at] : 0;
  if (m == 0) return 0;
  if (menu.page != Vn1MenuPage::Main) return m >= 5 && m <= 10 ? m : 0;
  if (m >= 7 && m <= 10) return 0;
  if (m == 11 && !menu.campaign_started) return 0;
  return m;
}

}  // namespace

int32_t menu_frame_coord(float v) {
  if (std::isnan(v)) return 0;
  if (v <= static_cast<float>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  if (v >= static_cast<float>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(v);
}

MenuFrameMapping menu_frame_mapping(float width, float height) {
  return letterbox_mapping(width, height, static_cast<float>(kMenuFrameWidth), static_cast<float>(kMenuFrameHeight));
}

MenuFrameMapping letterbox_mapping(float width, float height, float frame_width, float frame_height) {
  MenuFrameMapping mapping;
  mapping.scale = std::min(width / frame_width, height / frame_height);
  if (std::isnan(mapping.scale)) mapping.scale = width / frame_width;
  mapping.ox = std::floor((width - frame_width * mapping.scale) / 2.0f);
  mapping.oy = std::floor((height - frame_height * mapping.scale) / 2.0f);
  return mapping;
}

std::array<float, 2> menu_frame_point(const MenuFrameMapping& mapping, float px, float py) {
  return {(px - mapping.ox) / mapping.scale, (py - mapping.oy) / mapping.scale};
}

std::vector<std::string> wrap_menu_message(const SpriteSet& font, std::string_view text) {
  std::vector<std::string> lines(1);
  const auto take_word = [&](std::string_view word) {
    std::string& line = lines.back();
    std::string candidate = line.empty() ? std::string(word) : line + " " + std::string(word);
    if (menu_text_width(font, candidate) > kMessageWidth && !line.empty())
      lines.emplace_back(word);
    else
      line = std::move(candidate);
  };
  size_t start = 0;
  for (size_t at = 0; at < text.size();) {
    const present::Utf8Char c = present::next_utf8_char(text, at);
    if (platform::is_unicode_space(c.code)) {
      if (at > start) take_word(text.substr(start, at - start));
      start = at + c.length;
    }
    at += c.length;
  }
  if (text.size() > start) take_word(text.substr(start));
  return lines;
}

MenuFrameOut frontend_vn1_step(FrontendVn1& menu, float width, float height, float px, float py) {
  const MenuFrameMapping mapping = menu_frame_mapping(width, height);
  menu.frame.assign(menu.menu_bg.begin(), menu.menu_bg.end());
  menu.frame.resize(kMenuFrameBytes, 0);
  const MenuFrame frame(menu.frame);

  const uint64_t counter = menu_whole_count<uint64_t>(menu.clock * 15.0f);
  draw_sheet_frame(menu.globe, counter, frame);
  if (menu.campaign_started) draw_sheet_frame(menu.timer, counter / 5, frame);

  if (menu.page == Vn1MenuPage::Main) {
    const size_t sprites = menu.menu_sprites.slots.size();
    if (sprites >= 2) blit_sprite(menu.menu_sprites, 1, 179, 5, frame);
    if (sprites >= 3) blit_sprite(menu.menu_sprites, 2, 168, 43, frame);
  } else {
    draw_slot_rows(menu, frame);
  }
  if (menu.dialog) draw_dialog(menu, *menu.dialog, frame);

  const std::array<float, 2> point = menu_frame_point(mapping, px, py);
  if (menu.pointer_sprites && menu.pointer_sprites->slots.size() >= 8 && menu.pointer_sprites->slots[7].present)
    blit_sprite(*menu.pointer_sprites, 7, menu_frame_coord(point[0]), menu_frame_coord(point[1]), frame);

  if (const uint8_t m = highlighted_region(menu, point); m != 0) {
    for (size_t i = 0; i < std::min(kMenuFrameBytes, menu.menu_mask.size()); ++i)
      if (menu.menu_mask[i] == m) frame[i] = menu.highlight_map[frame[i]];
  }

  MenuFrameOut out;
  out.rgba = present::palette_rgba_opaque(frame, menu.palette);
  out.quads.push_back(render::UiQuad{{mapping.ox, mapping.oy, 320.0f * mapping.scale, 200.0f * mapping.scale},
                                     {0, 0, 320, 200},
                                     {1, 1, 1, 1}});
  return out;
}

}  // namespace ruv::app
