/*
 * Runs down the timed lobby notice and decides which typed characters a passphrase accepts.
 */
#include "app/screens/lobby_common.hpp"

#include "app/screens/menu_art_vn1.hpp"

namespace ruv::app {

void lobby_notice_countdown(std::optional<LobbyNotice>& notice, float dt) {
  if (!notice) return;
  notice->remaining -= dt;
  if (notice->remaining <= 0.0f) notice.reset();
}

bool lobby_passphrase_takes(const std::string& text, char32_t c) {
  // A 23-byte text still takes one more character and then stands at the limit of 24.
  if (text.size() >= kLobbyPassphraseMax) return false;
  const bool digit = c >= U'0' && c <= U'9';
  const bool letter = (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
  return digit || letter || is_name_symbol(c);
}

}  // namespace ruv::app
