#pragma once
// The netplay preferences: what the player last typed on the network page (servers joined
// recently, the hosting and joining ports, the passphrase), kept in "saves/netplay.json" of the
// working folder. They only prefill forms. The file holds the passphrase, so it is written with
// mode 0600 and its content is never printed.
#include <string>
#include <string_view>
#include <vector>

namespace ruv::app::net {

inline constexpr std::string_view kNetPrefsFolder = "saves";
inline constexpr std::string_view kNetPrefsFile = "saves/netplay.json";
// Addresses kept in `recent` at most.
inline constexpr size_t kRecentAddresses = 5;
// A larger file is not read (the preferences then take their defaults).
inline constexpr size_t kNetPrefsMaxBytes = 1024 * 1024;

struct NetPrefs {
  std::vector<std::string> recent;  // most recent first, no two equal
  std::string port;                 // as typed; empty: none remembered
  std::string join_port;
  std::string passphrase;
  friend bool operator==(const NetPrefs&, const NetPrefs&) = default;
};

// The preferences from the file's bytes: an object or an array of the fields; anything malformed
// or ill-typed gives the defaults.
NetPrefs parse_net_prefs(std::string_view bytes);
// The file's text: pretty JSON (two-space indent, fields in order) and a final newline.
std::string net_prefs_text(const NetPrefs& prefs);

// Never fails: a missing, unreadable, oversized or malformed file gives the defaults, silently.
NetPrefs load_net_prefs();
// Creates the folder and replaces the file (mode 0600). A failure is only reported:
// "note: saves/netplay.json: {cause}".
void save_net_prefs(const NetPrefs& prefs);

// The address a join from the menu uses and remembers: the host text alone when the port text is
// empty or the host already ends in ":digits", else "{host}:{port}".
std::string join_address_text(std::string_view host, std::string_view port);
// True when the text ends in a colon and one or more decimal digits.
bool ends_in_port(std::string_view text);

// The edits of hosting and joining from the menu, and of the lobby admin's new passphrase; each
// is applied to freshly loaded preferences, which are then saved.
void prefs_hosted(NetPrefs& prefs, std::string_view port, std::string_view passphrase);
void prefs_joined(NetPrefs& prefs, std::string_view address, std::string_view port, std::string_view passphrase);
void remember_lobby_passphrase(std::string_view passphrase);

}  // namespace ruv::app::net
