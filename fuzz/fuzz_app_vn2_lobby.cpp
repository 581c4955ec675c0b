// The second game's lobby over arbitrary art and views: the fuzz input replaces or drops members
// of a small valid lobby art set and the lobby loads from memory. A loaded lobby then takes a view
// the input makes up (any member count, ids, slots and name bytes, any admin and seat mask), rules
// rows, a prompt, and a run of ticks, keys, clicks and frames at window sizes and pointers the
// input also picks. Loading may fail; nothing may crash or read outside its buffers, and the atlas
// always holds its stated size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "app/screens/lobby_vn2.hpp"
#include "menu_art_input.hpp"
#include "support/menu_art_vn2.hpp"
#include "harness.hpp"

namespace fuzz_app_vn2_lobby {

namespace {

const char* const kLobbyMembers[] = {"lobby-bg.bin",        "lobby-pal.bin",           "lobby-sprites.bin",
                                     "lobby-sprites.json",  "menu-sprites.bin",        "menu-pal.bin",
                                     "menu-sprites.json",   "font.bin",                "font.json",
                                     "lobby-portraits.bin", "lobby-portrait-pals.bin", "lobby-portraits.json"};

std::string fuzz_text(ruv::fuzz::InputReader& in, size_t most) {
  std::string text;
  for (size_t n = in.byte() % (most + 1); text.size() < n;) text.push_back(static_cast<char>(in.byte()));
  return text;
}

ruv::app::net::LobbyView fuzz_view(ruv::fuzz::InputReader& in) {
  ruv::app::net::LobbyView view;
  view.you = in.byte() % 12;
  if (in.byte() % 4) view.admin = in.byte() % 12;
  view.capacity = in.byte();
  view.open = in.byte();
  view.playing = in.byte() % 4 == 0;
  for (int m = 0, count = in.byte() % 11; m < count; ++m) {
    ruv::app::net::Member member;
    member.id = in.byte() % 12;
    member.wizard = in.byte() % 11;
    member.agreed = in.byte() % 2;
    member.name = fuzz_text(in, 40);
    view.members.push_back(std::move(member));
  }
  return view;
}

}  // namespace

RUV_FUZZ_ENTRY(data, size) {
  static const ruv::test::MenuArtFiles base = ruv::test::vn2_lobby_art();
  // Earlier atlases' memory: fresh pages are dear under the sanitizers.
  static ruv::app::AtlasSpares spares;
  ruv::fuzz::EditedMembers files{base, {}};
  ruv::fuzz::InputReader in{data, size};
  ruv::fuzz::edit_members(in, files, kLobbyMembers);
  ruv::Result<ruv::app::LobbyVn2> loaded = ruv::app::load_lobby_vn2(ruv::fuzz::memory_menu_art(files), spares);
  if (!loaded) return 0;
  ruv::app::LobbyVn2& lobby = *loaded;
  if (lobby.atlas_pixels.size() != size_t{lobby.atlas_width} * lobby.atlas_height * 4) std::abort();
  std::vector<ruv::app::LobbyRulesRow> rows;
  for (int r = 0, count = in.byte() % 4; r < count; ++r) rows.emplace_back(fuzz_text(in, 12), fuzz_text(in, 12));
  std::optional<std::string> passphrase;
  if (in.byte() % 2) passphrase = fuzz_text(in, 24);
  ruv::app::lobby_vn2_set_rules_rows(lobby, std::move(rows), std::move(passphrase));
  const std::string label = fuzz_text(in, 40);
  for (int op = 0, ops = in.byte() % 16; op < ops; ++op) {
    switch (in.byte() % 9) {
      case 0: ruv::app::lobby_vn2_set_view(lobby, fuzz_view(in)); break;
      case 1: ruv::app::lobby_vn2_tick(lobby, in.number()); break;
      case 2: ruv::app::lobby_vn2_text_type(lobby, static_cast<char32_t>(in.word())); break;
      case 3: ruv::app::lobby_vn2_text_backspace(lobby); break;
      case 4: ruv::app::lobby_vn2_text_cancel(lobby); break;
      case 5: ruv::app::lobby_vn2_text_commit(lobby); break;
      case 6: {
        const float w = in.number(), h = in.number();
        ruv::app::lobby_vn2_click(lobby, w, h, in.number(), in.number());
        break;
      }
      case 7:
        if (in.byte() % 2)
          lobby.prompt = ruv::app::LobbyPassphraseEntry{fuzz_text(in, 30)};
        else
          lobby.notice = ruv::app::LobbyNotice{fuzz_text(in, 30), in.number()};
        break;
      default: {
        // Windows of ordinary sizes, pointers anywhere in them.
        const float w = static_cast<float>(in.byte() * 8), h = static_cast<float>(in.byte() * 8);
        (void)ruv::app::lobby_vn2_step(lobby, w, h, in.number(), in.number(), label);
        break;
      }
    }
  }
  (void)ruv::app::lobby_vn2_take_actions(lobby);
  (void)ruv::app::lobby_vn2_take_cues(lobby);
  ruv::app::keep_atlas_memory(spares, std::move(lobby.atlas_pixels));
  return 0;
}

}  // namespace fuzz_app_vn2_lobby
