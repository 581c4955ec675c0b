#pragma once
// Stand-ins for operations whose owners (named beside each) are not built yet. Each does the least its caller needs
// and invents nothing: the start-up's later steps fail the way their own failure path does, the
// world-build calls leave the World as the level build made it, and the presentation lists stay
// empty. The owner's code replaces each one and every caller is pointed there.
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.hpp"
#include "app/level_setup.hpp"
#include "app/net/lobby.hpp"
#include "app/screens/lobby_common.hpp"
#include "platform/result.hpp"
#include "render/camera.hpp"
#include "render/records.hpp"
#include "sim/engine/render_view.hpp"
#include "sim/engine/world.hpp"
#include "sim/game_id.hpp"

namespace ruv::formats {
struct AssetBundle;
}

namespace ruv::app {

struct LevelPackage;

// --- Start-up steps -------------------------------------------------------------------------------

// A headless tool (--map, --flock-probe, --screenshot; the headless tools' own): fails with "{tool} is not available in
// this build".
Status run_headless_tool_pending(std::string_view tool);

// --- The lobby screens ----------------------------------------------------------------------------
// The first game's lobby screen's and the second game's lobby screen's. The records hold only what
// the lobby flow reads and writes; the loaders fail, so no lobby opens in this build; each
// operation a screen takes is recorded in lobby_screen_calls_pending (its name and arguments) so
// that the flow's routing can be followed.

// The first game's lobby screen.
struct LobbyVn1_pending {
  std::vector<LobbyAction> actions;
  std::optional<LobbyNotice> notice;
};
struct LobbyVn1Drawn_pending {
  std::vector<uint8_t> rgba;  // a 320 x 200 frame, or empty: none drawn
  std::vector<render::UiQuad> quads;
};
// Fails with "the first game's lobby is not built yet".
Result<LobbyVn1_pending> load_lobby_vn1_pending(const std::filesystem::path& folder, bool expansion);
void lobby_vn1_set_view_pending(LobbyVn1_pending& lobby, const net::LobbyView& view);
void lobby_vn1_set_rules_rows_pending(LobbyVn1_pending& lobby, std::vector<LobbyRulesRow> rows,
                                      std::optional<std::string> passphrase);
// Counts the notice down.
void lobby_vn1_advance_pending(LobbyVn1_pending& lobby, float dt);
std::vector<LobbyAction> lobby_vn1_take_actions_pending(LobbyVn1_pending& lobby);
// Draws nothing.
LobbyVn1Drawn_pending lobby_vn1_step_pending(LobbyVn1_pending& lobby, float w, float h, float px, float py);
bool lobby_vn1_draws_pointer_pending(const LobbyVn1_pending& lobby);
void lobby_vn1_click_pending(LobbyVn1_pending& lobby, float w, float h, float px, float py);
void lobby_vn1_text_type_pending(LobbyVn1_pending& lobby, char32_t c);
void lobby_vn1_text_backspace_pending(LobbyVn1_pending& lobby);
void lobby_vn1_text_cancel_pending(LobbyVn1_pending& lobby);
void lobby_vn1_text_commit_pending(LobbyVn1_pending& lobby);


// The operations the stand-in screens took, in order ("vn1 click 1280x960 at 10,20").
std::vector<std::string>& lobby_screen_calls_pending();

}  // namespace ruv::app
