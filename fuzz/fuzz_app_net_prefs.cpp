// The netplay preferences reader over arbitrary file bytes. Whatever it accepts must write back
// as a text that reads to the same preferences; a join on top of them keeps at most five
// addresses, the joined one first and only once.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/net/prefs.hpp"
#include "harness.hpp"

namespace fuzz_app_net_prefs {

RUV_FUZZ_ENTRY(data, size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const ruv::app::net::NetPrefs prefs = ruv::app::net::parse_net_prefs(bytes);
  const std::string text = ruv::app::net::net_prefs_text(prefs);
  if (text.empty() || text.back() != '\n') std::abort();
  if (!(ruv::app::net::parse_net_prefs(text) == prefs)) std::abort();
  ruv::app::net::NetPrefs joined = prefs;
  const std::string_view address = bytes.substr(0, 8);
  ruv::app::net::prefs_joined(joined, address, "", "");
  if (joined.recent.size() > ruv::app::net::kRecentAddresses || joined.recent.front() != address) std::abort();
  if (std::count(joined.recent.begin(), joined.recent.end(), address) != 1) std::abort();
  return 0;
}

}  // namespace fuzz_app_net_prefs
