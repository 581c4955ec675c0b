// The first game's menu art over arbitrary member bytes: the fuzz input replaces or drops members
// of a small valid art set, the menu loads from memory, and a loaded menu composes one frame in a
// page, dialog, clock and pointer the input also picks. Loading may fail; nothing may crash or
// read outside its buffers, and a frame is always 320 x 200 RGBA with one quad.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/screens/frontend_vn1_frame.hpp"
#include "app/screens/menu_art_vn1.hpp"
#include "menu_art_input.hpp"
#include "support/menu_art_vn1.hpp"
#include "harness.hpp"

namespace fuzz_app_vn1_menu {

namespace {

const char* const kMembers[] = {"menu-bg.bin",         "menu-mask.bin",        "menu-pal.bin",   "scroll-bg.bin",
                                "globe.bin",           "globe-mask.bin",       "globe.json",     "timer.bin",
                                "timer-mask.bin",      "timer.json",           "menu-sprites.bin", "menu-sprites.json",
                                "pointer-sprites.bin", "pointer-sprites.json", "font.bin",       "font.json"};

}  // namespace

RUV_FUZZ_ENTRY(data, size) {
  static const ruv::test::MenuArtFiles base = ruv::test::vn1_menu_art();
  ruv::test::MenuArtFiles files = base;
  ruv::fuzz::InputReader in{data, size};
  ruv::fuzz::edit_members(in, files, kMembers);
  const ruv::app::MenuArtSource source = ruv::fuzz::memory_menu_art(files);
  ruv::Result<ruv::app::FrontendVn1> loaded = ruv::app::load_frontend_vn1(source);
  if (!loaded) return 0;
  ruv::app::FrontendVn1& menu = *loaded;
  menu.page = static_cast<ruv::app::Vn1MenuPage>(in.byte() % 3);
  menu.campaign_started = in.byte() % 2;
  menu.clock = in.number();
  for (int r = 0, rows = in.byte() % 8; r < rows; ++r)
    menu.slot_rows.push_back({std::string(in.byte() % 40, static_cast<char>(in.byte())), in.byte() % 2 != 0});
  const std::string text(in.byte() % 64, static_cast<char>(in.byte()));
  switch (in.byte() % 8) {
    case 0: menu.dialog = ruv::app::Vn1LoadConfirm{in.byte()}; break;
    case 1: menu.dialog = ruv::app::Vn1QuitConfirm{}; break;
    case 2: menu.dialog = ruv::app::Vn1NameEntry{text}; break;
    case 3: menu.dialog = ruv::app::NetForm{text, text, text, text, in.byte() % 2 != 0, static_cast<uint8_t>(in.byte() % 2)}; break;
    case 4: menu.dialog = ruv::app::Vn1Message{text}; break;
    case 5: menu.dialog = ruv::app::Vn1Connecting{}; break;
    default: break;
  }
  const float w = in.number(), h = in.number(), px = in.number(), py = in.number();
  const ruv::app::MenuFrameOut out = ruv::app::frontend_vn1_step(menu, w, h, px, py);
  if (out.rgba.size() != 256000 || out.quads.size() != 1) std::abort();
  return 0;
}

}  // namespace fuzz_app_vn1_menu
