/*
 * Loads the art of the first game's lobby and keeps the screen's state between frames: the
 * server's view, the arena list's scroll, the open prompt, the notice and the queued actions.
 * Views and rule rows are pushed in by the caller, and the status line and panel rows are worked
 * out from them on demand. Text keys edit or close the prompt; a commit or cancel may queue an
 * action, which waits until the caller takes the queue.
 */
#include "app/screens/lobby_vn1.hpp"

#include <algorithm>
#include <utility>

#include "app/config/level_paths.hpp"
#include "app/config/ui.hpp"
#include "app/play/hud_texts.hpp"
#include "present/sheets.hpp"

namespace ruv::app {

namespace {

// Wizard slots run from 0 to 7. Higher ones count as misplaced in the status line and are capped
// when a default name is chosen.
constexpr uint8_t kLobbyVn1LastSlot = 7;

Result<std::array<uint8_t, kMenuPaletteBytes>> lobby_palette_member(const MenuArtSource& source,
                                                                     std::string_view name) {
  Result<std::vector<uint8_t>> bytes = read_lobby_member(source, name);
  if (!bytes) return bytes.error();
  // The size must match exactly, since the copy below would run past the fixed array on a longer
  // file.
  if (bytes->size() != kMenuPaletteBytes) return Error{std::string(name) + ": wrong size"};
  std::array<uint8_t, kMenuPaletteBytes> palette{};
  std::copy(bytes->begin(), bytes->end(), palette.begin());
  return palette;
}

// The arena names of the folder's "arena-names.json", when it holds a usable list for the game.
std::vector<std::string> lobby_vn1_listed_arenas(const MenuArtSource& source, sim::GameId game) {
  // The list is optional: a missing, unreadable or unusable file gives an empty list, and
  // vn1_arena_names_default takes it from there.
  const platform::FileRead read = source.read("arena-names.json");
  if (!read.ok) return {};
  Result<formats::JsonValue> doc = formats::parse_json_value(
      std::string_view(reinterpret_cast<const char*>(read.bytes.data()), read.bytes.size()));
  if (!doc) return {};
  return arena_names_for_game(*doc, game).value_or(std::vector<std::string>{});
}

// The result points into view.members, so it holds only as long as that view is not changed.
const net::Member* lobby_vn1_member(const net::LobbyView& view, uint32_t id) {
  const auto it = std::find_if(view.members.begin(), view.members.end(),
                               [id](const net::Member& m) { return m.id == id; });
  return it == view.members.end() ? nullptr : &*it;
}

}  // namespace

Result<std::vector<uint8_t>> read_lobby_member(const std::filesystem::path& folder, std::string_view name) {
  return read_lobby_member(menu_art_folder(folder), name);
}

Result<std::vector<uint8_t>> read_lobby_member(const MenuArtSource& source, std::string_view name) {
  platform::FileRead read = source.read(std::string(name));
  if (!read.ok)
    return Error{(source.folder / name).string() + ": " + read.error.message + " (rebake — epoch 29 adds it)"};
  return std::vector<uint8_t>(read.bytes.begin(), read.bytes.end());
}

// All or nothing: one entry that is not a string discards the whole list. An arena's level follows
// from its position, so skipping an entry would shift every later name. An empty array is still a
// list.
std::optional<std::vector<std::string>> arena_names_for_game(const formats::JsonValue& doc, sim::GameId game) {
  const formats::JsonValue* list = formats::json_member(doc, sim::to_string(game));
  if (!list || !list->is_array()) return std::nullopt;
  std::vector<std::string> names;
  names.reserve(list->size());
  for (const formats::JsonValue& item : *list) {
    if (!item.is_string()) return std::nullopt;
    names.push_back(item.get<std::string>());
  }
  return names;
}

// The search starts from the largest possible distance, so a real palette entry takes over from
// the placeholder index 0. Components are on the palette's own scale, where the callers pass 63
// for full white.
uint8_t lobby_vn1_nearest_colour(std::span<const uint8_t, kMenuPaletteBytes> palette, uint8_t r, uint8_t g,
                                 uint8_t b) {
  return static_cast<uint8_t>(present::nearest_palette_fold(palette, 0, 256, {r, g, b}, {UINT32_MAX, 0}).index);
}

Result<LobbyVn1> load_lobby_vn1(const std::filesystem::path& folder, bool expansion) {
  return load_lobby_vn1(menu_art_folder(folder), expansion);
}

// The lobby background, both palettes and four sprite sets are required, and the first failure
// among them ends the load. The scroll background, arena names and pointer sprites may be absent.
Result<LobbyVn1> load_lobby_vn1(const MenuArtSource& source, bool expansion) {
  Result<std::vector<uint8_t>> background = read_lobby_member(source, "pmulti-bg.bin");
  if (!background) return background.error();
  Result<std::array<uint8_t, kMenuPaletteBytes>> lobby_palette = lobby_palette_member(source, "pmulti-pal.bin");
  if (!lobby_palette) return lobby_palette.error();
  if (background->size() != kMenuFrameBytes) return Error{"pmulti-bg.bin: wrong size"};
  Result<std::array<uint8_t, kMenuPaletteBytes>> menu_palette = lobby_palette_member(source, "menu-pal.bin");
  if (!menu_palette) return menu_palette.error();

  LobbyVn1 lobby;
  lobby.background = std::move(*background);
  lobby.lobby_palette = *lobby_palette;
  lobby.menu_palette = *menu_palette;
  // A missing or wrongly sized file leaves scroll_bg at its default instead of failing the load.
  if (platform::FileRead scroll = source.read("scroll-bg.bin"); scroll.ok && scroll.bytes.size() == kMenuFrameBytes)
    lobby.scroll_bg = std::vector<uint8_t>(scroll.bytes.begin(), scroll.bytes.end());
  const sim::GameId game = expansion ? sim::GameId::vn1uf : sim::GameId::vn1;
  lobby.arena_names = vn1_arena_names_default(lobby_vn1_listed_arenas(source, game), game);

  // The pointers lead into the local `lobby`, so the loop has to fill the sets before it is
  // returned.
  const std::pair<SpriteSet*, std::string_view> sets[] = {{&lobby.seat_sprites, "pmulti-sprites"},
                                                          {&lobby.small_font, "sfont1"},
                                                          {&lobby.font, "font"},
                                                          {&lobby.menu_sprites, "menu-sprites"}};
  for (const auto& [set, name] : sets) {
    Result<SpriteSet> loaded = load_sprite_set(source, std::string(name) + ".bin", std::string(name) + ".json");
    if (!loaded) return loaded.error();
    *set = std::move(*loaded);
  }
  if (Result<SpriteSet> pointers = load_sprite_set(source, "pointer-sprites.bin", "pointer-sprites.json"); pointers)
    lobby.pointer_sprites = std::move(*pointers);

  // The two palettes are searched separately, as the same colour can sit at a different index in
  // each.
  lobby.menu_white = lobby_vn1_nearest_colour(lobby.menu_palette, 63, 63, 63);
  lobby.lobby_white = lobby_vn1_nearest_colour(lobby.lobby_palette, 63, 63, 63);
  lobby.lobby_brown = lobby_vn1_nearest_colour(lobby.lobby_palette, 26, 18, 13);
  lobby.lobby_black = lobby_vn1_nearest_colour(lobby.lobby_palette, 0, 0, 0);
  lobby.lobby_gold = lobby_vn1_nearest_colour(lobby.lobby_palette, 60, 54, 35);
  lobby.frame.assign(kMenuFrameBytes, 0);
  return lobby;
}

// Stores the view and, when the level has changed, scrolls the arena list just far enough to show
// it.
void lobby_vn1_set_view(LobbyVn1& lobby, const net::LobbyView& view) {
  if (!lobby.view || !(*lobby.view == view)) lobby.view = view;
  const std::optional<uint32_t> level = parse_level_stem(std::filesystem::path(view.level));
  if (!level) {
    // Forgetting the level makes the next readable one count as a change, so it is scrolled into
    // view.
    lobby.current_level.reset();
    return;
  }
  if (lobby.current_level == level) return;  // a scroll the user made stays
  lobby.current_level = level;
  // Guards the unsigned subtraction below, which would wrap for a level before the first arena.
  if (*level < lobby.first_arena_level) return;
  const uint32_t k = *level - lobby.first_arena_level;
  if (k >= lobby.arena_names.size()) return;
  // An arena above the window becomes its first row, one below it the last. If five rows were
  // visible, scroll 0 and k = 7 would give 0 + 5 <= 7 and a new scroll of 3, showing 3 to 7. The
  // sum is widened so that it cannot wrap.
  if (lobby.arena_scroll > k)
    lobby.arena_scroll = k;
  else if (uint64_t{lobby.arena_scroll} + kLobbyVn1VisibleArenas <= k)
    lobby.arena_scroll = k - static_cast<uint32_t>(kLobbyVn1VisibleArenas - 1);
}

void lobby_vn1_set_rules_rows(LobbyVn1& lobby, std::vector<LobbyRulesRow> rows,
                              std::optional<std::string> passphrase_label) {
  lobby.rules_rows = std::move(rows);
  lobby.passphrase_label = std::move(passphrase_label);
}

void lobby_vn1_advance(LobbyVn1& lobby, float dt) {
  lobby.clock += dt;
  lobby_notice_countdown(lobby.notice, dt);
}

// The exchange leaves an empty queue, so each action is handed out once.
std::vector<LobbyAction> lobby_vn1_take_actions(LobbyVn1& lobby) { return std::exchange(lobby.actions, {}); }

bool lobby_vn1_is_admin(const net::LobbyView& view) { return view.admin && *view.admin == view.you; }

// The first condition that holds decides: a game in progress, then misplaced wizards, then the
// text for the admin or for a member.
std::string lobby_vn1_status_line(const LobbyVn1& lobby) {
  if (!lobby.view) return "";
  const net::LobbyView& view = *lobby.view;
  if (view.playing) return "Waiting for the game to finish";
  // The comparison comes first so that the shift is made only for slots 0 to 7.
  const bool misplaced = std::any_of(view.members.begin(), view.members.end(), [&](const net::Member& m) {
    return m.wizard > kLobbyVn1LastSlot || (view.open >> m.wizard & 1) == 0;
  });
  if (misplaced) return "Too many players for this arena";
  if (lobby_vn1_is_admin(view)) {
    size_t others = 0, others_agreed = 0;
    for (const net::Member& m : view.members) {
      // The admin is left out of both counts: with three others of whom two agreed, the line ends
      // in "(2 of 3)".
      if (m.id == *view.admin) continue;
      ++others;
      if (m.agreed) ++others_agreed;
    }
    if (others == 0) return "Waiting for players to join";
    // Unlike the counts above, this includes the admin's own entry.
    const bool all_agreed =
        std::all_of(view.members.begin(), view.members.end(), [](const net::Member& m) { return m.agreed; });
    if (view.members.size() >= 2 && all_agreed) return "Everyone agreed - press START";
    return "Waiting for agreement (" + std::to_string(others_agreed) + " of " + std::to_string(others) + ")";
  }
  if (const net::Member* own = lobby_vn1_member(view, view.you); own && own->agreed) return "Agreed - waiting for the host";
  return "Press START to agree";
}

// The passphrase and player rows come before the rules rows, so with both present the first rules
// row is at index 2, not 0.
std::vector<LobbyRulesRow> lobby_vn1_panel_rows(const LobbyVn1& lobby) {
  std::vector<LobbyRulesRow> rows;
  // No label means no row at all, while an empty one shows as "none".
  if (lobby.passphrase_label)
    rows.emplace_back("Passphrase", lobby.passphrase_label->empty() ? "none" : *lobby.passphrase_label);
  if (lobby.view)
    rows.emplace_back("Players", std::to_string(lobby.view->members.size()) + " of " +
                                     std::to_string(lobby.view->capacity));
  rows.insert(rows.end(), lobby.rules_rows.begin(), lobby.rules_rows.end());
  return rows;
}

std::string lobby_vn1_member_name(const LobbyVn1& lobby, uint32_t member_id) {
  if (!lobby.view) return "";
  const net::Member* member = lobby_vn1_member(*lobby.view, member_id);
  if (!member) return "";
  if (!member->name.empty()) return member->name;
  // A nameless member gets the default name of the slot, capped to the last one: slot 9 is named
  // as slot 7.
  return default_wizard_name(false, std::min(member->wizard, kLobbyVn1LastSlot));
}

void lobby_vn1_set_notice(LobbyVn1& lobby, std::string text) {
  lobby.notice = LobbyNotice{std::move(text), kLobbyNoticeSeconds};
}

void lobby_vn1_text_type(LobbyVn1& lobby, char32_t c) {
  if (!lobby.prompt) return;
  auto* entry = std::get_if<LobbyPassphraseEntry>(&*lobby.prompt);
  // Accepted characters are ASCII, so the cast to char loses nothing.
  if (entry && lobby_passphrase_takes(entry->text, c)) entry->text.push_back(static_cast<char>(c));
}

void lobby_vn1_text_backspace(LobbyVn1& lobby) {
  if (!lobby.prompt) return;
  auto* entry = std::get_if<LobbyPassphraseEntry>(&*lobby.prompt);
  // Typed characters take one byte each, so this removes a whole one.
  if (entry && !entry->text.empty()) entry->text.pop_back();
}

// Escape closes an open prompt first; only without one does it ask to leave the lobby.
void lobby_vn1_text_cancel(LobbyVn1& lobby) {
  if (lobby.prompt)
    lobby.prompt.reset();
  else
    lobby_vn1_queue(lobby, LobbyActionKind::leave);
}

void lobby_vn1_text_commit(LobbyVn1& lobby) {
  if (!lobby.prompt) return;
  // The prompt is closed before its kind is looked at, so the rules panel, which queues nothing,
  // closes as well.
  const LobbyPrompt prompt = *std::exchange(lobby.prompt, std::nullopt);
  if (const auto* kick = std::get_if<LobbyKickConfirm>(&prompt))
    lobby_vn1_queue(lobby, LobbyActionKind::kick, kick->member_id);
  else if (const auto* entry = std::get_if<LobbyPassphraseEntry>(&prompt))
    lobby_vn1_queue(lobby, LobbyActionKind::set_passphrase, 0, false, entry->text);
}

}  // namespace ruv::app
