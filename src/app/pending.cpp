#include "app/pending.hpp"

#include <string>

#include "app/screens/transitions.hpp"
#include "app/session_start.hpp"
#include "sim/session.hpp"
#include "platform/diag.hpp"
#include "present/common.hpp"
#include "sim/engine/wizard_names.hpp"

namespace ruv::app {

void spawn_connect_thread_pending(App&, const std::string&, const std::string&, const std::string&) {}

Status run_headless_tool_pending(std::string_view tool) {
  return make_error(std::string(tool) + " is not available in this build");
}

Result<FrontendVn2> load_frontend_vn2_pending(const std::filesystem::path& folder) {
  return make_error(folder.string() + ": the main menu is not available in this build");
}

void load_frontend_ui_assets_pending(App&) {}

std::vector<render::UiQuad> layout_vn2_text_pending(std::span<const SpriteRect> glyphs, std::string_view text,
                                                    float x, float y, const std::array<float, 4>& tint, float scale) {
  std::vector<render::UiQuad> quads;
  float pen = x;
  for (size_t at = 0; at < text.size();) {
    const present::Utf8Char c = present::next_utf8_char(text, at);
    at += c.length;
    const size_t glyph = size_t{c.code} + 1;
    if (glyph >= glyphs.size() || !glyphs[glyph].present) {
      pen += 4;
      continue;
    }
    const SpriteRect& g = glyphs[glyph];
    if (c.code != U' ') {
      render::UiQuad quad;
      quad.rect = {pen * scale, y * scale, g.width * scale, g.height * scale};
      quad.uv = {g.x, g.y, g.width, g.height};
      quad.tint = tint;
      quads.push_back(quad);
    }
    pen += g.width;
  }
  return quads;
}

float vn2_text_width_pending(std::span<const SpriteRect> glyphs, std::string_view text) {
  float width = 0;
  for (size_t at = 0; at < text.size();) {
    const present::Utf8Char c = present::next_utf8_char(text, at);
    at += c.length;
    const size_t glyph = size_t{c.code} + 1;
    width += glyph < glyphs.size() && glyphs[glyph].present ? glyphs[glyph].width : 4.0f;
  }
  return width;
}

Result<StatsScreen> load_stats_screen_pending(const std::filesystem::path& folder, LevelEndStats) {
  return make_error(folder.string() + ": the performance screen is not available in this build");
}

void enter_lobby_pending(App&, NetClient) {
  platform::write_stderr("net: the lobby is unavailable: lobbies are not available in this build\n");
}

Status film_capture_pending(App&, const render::Camera&) {
  return make_error("film frames cannot be written in this build");
}

std::optional<sim::FlightInput> conformance_step_pending(ReplayState&, sim::SimSession&) {
  platform::write_stderr("replay: captures of the original games cannot be replayed in this build (input recovery is "
                         "not built)\n");
  return std::nullopt;
}

void frontend_step_pending(App&, float, EventLoop&) {}

void stats_step_pending(App&, float, EventLoop&) {}


void stats_advance_pending(App&) {}


void menu_escape_pending(App&, EventLoop&) {}

void menu_text_key_pending(App&, const std::string&, uint8_t, EventLoop&) {}

void menu_click_pending(App&, bool, EventLoop&) {}


}  // namespace ruv::app
