// The first game's lobby over arbitrary art bytes and views: the fuzz input replaces or drops
// members of a small valid art set, the lobby loads from memory, and a loaded lobby takes a view
// made from the input (any names, slots, ids, members, masks and level paths), rules rows and an
// overlay, then runs steps, presses and keys at points the input picks. Loading may fail; nothing
// may crash or read outside its buffers, a frame is always 320 x 200 RGBA with one quad, and the
// passphrase entry never holds more than 24 bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/screens/lobby_vn1.hpp"
#include "menu_art_input.hpp"
#include "support/menu_art_vn1.hpp"
#include "harness.hpp"

namespace fuzz_app_vn1_lobby {

namespace {

const char* const kMembers[] = {"pmulti-bg.bin",      "pmulti-pal.bin",     "menu-pal.bin",       "scroll-bg.bin",
                                "pmulti-sprites.bin", "pmulti-sprites.json", "sfont1.bin",        "sfont1.json",
                                "font.bin",           "font.json",          "menu-sprites.bin",   "menu-sprites.json",
                                "pointer-sprites.bin", "pointer-sprites.json", "arena-names.json"};

std::string input_text(ruv::fuzz::InputReader& in, size_t most) {
  std::string text;
  for (size_t n = in.byte() % (most + 1); text.size() < n && in.at < in.size;) text.push_back(static_cast<char>(in.byte()));
  return text;
}

ruv::app::net::LobbyView input_view(ruv::fuzz::InputReader& in) {
  ruv::app::net::LobbyView view;
  view.you = in.byte() % 12;
  if (in.byte() % 4 != 0) view.admin = in.byte() % 12;
  view.capacity = in.byte();
  view.open = in.byte();
  view.playing = in.byte() % 4 == 0;
  view.level = in.byte() % 2 ? "baked/vn1/level-0" + std::to_string(in.byte()) + ".obll" : input_text(in, 24);
  for (size_t m = 0, count = in.byte() % 12; m < count; ++m) {
    ruv::app::net::Member member;
    member.id = in.byte() % 12;
    member.wizard = in.byte() % 12;
    member.agreed = in.byte() % 2 != 0;
    member.name = input_text(in, 40);
    view.members.push_back(std::move(member));
  }
  return view;
}

}  // namespace

RUV_FUZZ_ENTRY(data, size) {
  static const ruv::test::MenuArtFiles base = ruv::test::vn1_lobby_art();
  ruv::fuzz::EditedMembers files{base, {}};
  ruv::fuzz::InputReader in{data, size};
  ruv::fuzz::edit_members(in, files, kMembers);
  const ruv::app::MenuArtSource source = ruv::fuzz::memory_menu_art(files);
  ruv::Result<ruv::app::LobbyVn1> loaded = ruv::app::load_lobby_vn1(source, in.byte() % 2 != 0);
  if (!loaded) return 0;
  ruv::app::LobbyVn1& lobby = *loaded;
  lobby.arena_scroll = in.word();
  lobby.clock = in.number();
  if (in.byte() % 4 != 0) ruv::app::lobby_vn1_set_view(lobby, input_view(in));
  std::vector<ruv::app::LobbyRulesRow> rows;
  for (size_t r = 0, count = in.byte() % 6; r < count; ++r) rows.emplace_back(input_text(in, 12), input_text(in, 12));
  std::optional<std::string> passphrase;
  if (in.byte() % 2) passphrase = input_text(in, 30);
  ruv::app::lobby_vn1_set_rules_rows(lobby, std::move(rows), std::move(passphrase));
  switch (in.byte() % 5) {
    case 0: lobby.prompt = ruv::app::LobbyRulesPanel{}; break;
    case 1: lobby.prompt = ruv::app::LobbyKickConfirm{input_text(in, 60), in.word()}; break;
    case 2: lobby.prompt = ruv::app::LobbyPassphraseEntry{}; break;
    default: break;
  }
  if (in.byte() % 3 == 0) ruv::app::lobby_vn1_set_notice(lobby, input_text(in, 80));
  for (int round = 0; round < 4 && in.at < in.size; ++round) {
    const float w = in.number(), h = in.number(), px = in.number(), py = in.number();
    switch (in.byte() % 6) {
      case 0: ruv::app::lobby_vn1_click(lobby, w, h, px, py); break;
      case 1: ruv::app::lobby_vn1_text_type(lobby, in.word()); break;
      case 2: ruv::app::lobby_vn1_text_backspace(lobby); break;
      case 3: ruv::app::lobby_vn1_text_commit(lobby); break;
      case 4: ruv::app::lobby_vn1_text_cancel(lobby); break;
      default: ruv::app::lobby_vn1_advance(lobby, in.number()); break;
    }
    const ruv::app::LobbyVn1Drawn drawn = ruv::app::lobby_vn1_step(lobby, w, h, px, py);
    if (drawn.rgba.size() != 256000 || drawn.quads.size() != 1 || lobby.frame.size() != 64000) std::abort();
    if (lobby.prompt)
      if (const auto* entry = std::get_if<ruv::app::LobbyPassphraseEntry>(&*lobby.prompt); entry && entry->text.size() > 24)
        std::abort();
  }
  (void)ruv::app::lobby_vn1_take_actions(lobby);
  return 0;
}

}  // namespace fuzz_app_vn1_lobby
