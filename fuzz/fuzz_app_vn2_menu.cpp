// The second game's menu art over arbitrary member bytes: the fuzz input replaces or drops members
// of a small valid art set and the menu loads from memory. A loaded menu then takes a few keys,
// typed characters and clicks the input picks and draws one frame of every page at a clock,
// window size and pointer the input also picks. Loading may fail; nothing may crash or read
// outside its buffers, and the atlas always holds its stated size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/screens/frontend_vn2.hpp"
#include "app/screens/frontend_vn2_menu.hpp"
#include "menu_art_input.hpp"
#include "support/menu_art_vn2.hpp"
#include "harness.hpp"

namespace fuzz_app_vn2_menu {

namespace {

const char* const kMembers[] = {"menu-bg.bin", "menu-pal.bin", "menu-sprites.bin", "menu-sprites.json",
                                "font.bin",    "font.json",    "strings.json"};

void poke(ruv::app::FrontendVn2& menu, ruv::fuzz::InputReader& in, float w, float h) {
  for (int op = 0, ops = in.byte() % 8; op < ops; ++op) {
    switch (in.byte() % 6) {
      case 0: (void)ruv::app::frontend_vn2_main_click(menu, w, h, in.number(), in.number()); break;
      case 1: ruv::app::frontend_vn2_enter(menu); break;
      case 2: ruv::app::frontend_vn2_backspace(menu); break;
      case 3: ruv::app::frontend_vn2_next_field(menu); break;
      case 4: ruv::app::frontend_vn2_escape(menu); break;
      default: ruv::app::frontend_vn2_type_char(menu, static_cast<char32_t>(in.byte())); break;
    }
  }
}

}  // namespace

RUV_FUZZ_ENTRY(data, size) {
  static const ruv::test::MenuArtFiles base = ruv::test::vn2_menu_art();
  ruv::fuzz::EditedMembers files{base, {}};
  ruv::fuzz::InputReader in{data, size};
  ruv::fuzz::edit_members(in, files, kMembers);
  ruv::Result<ruv::app::FrontendVn2> loaded = ruv::app::load_frontend_vn2(ruv::fuzz::memory_menu_art(files));
  if (!loaded) return 0;
  ruv::app::FrontendVn2& menu = *loaded;
  if (menu.atlas.size() != size_t{menu.atlas_width} * menu.atlas_height * 4) std::abort();
  const float w = in.number(), h = in.number(), px = in.number(), py = in.number();
  menu.clock = in.number();
  const std::string text(in.byte() % 80, static_cast<char>(in.byte()));
  std::vector<ruv::app::SlotRow> rows;
  for (int r = 0, count = in.byte() % 10; r < count; ++r) rows.push_back({text.substr(0, in.byte() % 20), in.byte() % 2 != 0});
  for (int page = 0; page < 7; ++page) {
    switch (page) {
      case 0: menu.page.reset(); break;
      case 1: ruv::app::frontend_vn2_begin_name_entry(menu, text); break;
      case 2:
        ruv::app::frontend_vn2_open_slot_page(menu, in.byte() % 2, rows);
        std::get<ruv::app::Vn2SlotPage>(*menu.page).open = in.byte() % 2 ? 200 : in.number();
        break;
      case 3: menu.page = ruv::app::Vn2QuitConfirm{}; break;
      case 4: ruv::app::frontend_vn2_open_net_form(menu, {text, text + ":1"}, text, text, text); break;
      case 5: menu.page = ruv::app::Vn2Connecting{}; break;
      default: menu.page = ruv::app::Vn2Message{text}; break;
    }
    poke(menu, in, w, h);
    (void)ruv::app::frontend_vn2_draw(menu, w, h, px, py);
  }
  return 0;
}

}  // namespace fuzz_app_vn2_menu
