/*
 * Keeps the netplay preferences between runs as a small JSON file. Loading never fails outward: a
 * file that can't be opened, read or parsed gives the defaults. prefs_hosted and prefs_joined
 * change only the record in memory, so the caller must save it afterwards, while
 * remember_lobby_passphrase does the whole load, change and save itself.
 */
#include "app/net/prefs.hpp"

#include <algorithm>

#include "formats/json_record.hpp"
#include "platform/diag.hpp"
#include "platform/files.hpp"

namespace ruv::app::net {

namespace {

using formats::json_field;
using formats::JsonAbsent;

constexpr formats::JsonFieldDesc kFields[] = {
    json_field<&NetPrefs::recent>("recent", JsonAbsent::defaulted),
    json_field<&NetPrefs::port>("port", JsonAbsent::defaulted),
    json_field<&NetPrefs::join_port>("join_port", JsonAbsent::defaulted),
    json_field<&NetPrefs::passphrase>("passphrase", JsonAbsent::defaulted),
};
constexpr formats::JsonRecordDesc kNetPrefs{"NetPrefs", kFields};
constexpr formats::JsonType kNetPrefsJson = formats::json_record_type(kNetPrefs);

}  // namespace

NetPrefs parse_net_prefs(std::string_view bytes) {
  Result<NetPrefs> read = formats::parse_json_document<NetPrefs>(bytes, kNetPrefsJson);
  // A parse error discards the whole document; no fields read before the error are kept.
  return read ? std::move(*read) : NetPrefs{};
}

std::string net_prefs_text(const NetPrefs& prefs) {
  formats::JsonWriter w(formats::JsonWriter::Style::pretty);
  formats::write_json_record(w, kNetPrefs, prefs);
  std::string text = w.take();
  text += '\n';
  return text;
}

NetPrefs load_net_prefs() {
  Result<platform::InputFile> file = platform::open_input_file(std::filesystem::path(kNetPrefsFile));
  if (!file) return {};
  Result<uint64_t> size = platform::input_file_size(*file);
  // The size is tested before the buffer is allocated, so an oversized file costs no memory.
  if (!size || *size > kNetPrefsMaxBytes) return {};
  std::string bytes(static_cast<size_t>(*size), '\0');
  std::span<uint8_t> out(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size());
  if (!platform::read_exact_at(*file, 0, out)) return {};
  return parse_net_prefs(bytes);
}

void save_net_prefs(const NetPrefs& prefs) {
  (void)platform::create_directories(std::filesystem::path(kNetPrefsFolder));
  // Mode 0600 limits the file to its owner, as it holds the passphrase in plain text. A failure is
  // only noted, and the caller isn't told.
  if (Status written = platform::write_file_replace(std::filesystem::path(kNetPrefsFile), net_prefs_text(prefs), 0600);
      !written) {
    platform::note(std::string(kNetPrefsFile) + ": " + written.error().message);
  }
}

bool ends_in_port(std::string_view text) {
  const size_t colon = text.rfind(':');
  // The second test is needed because all_of is true for an empty range: "host:" has no port,
  // "host:80" has one.
  if (colon == std::string_view::npos || colon + 1 == text.size()) return false;
  return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(colon) + 1, text.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

std::string join_address_text(std::string_view host, std::string_view port) {
  // A port typed into the host wins: "host:80" with port "90" stays "host:80", while "host"
  // becomes "host:90".
  if (port.empty() || ends_in_port(host)) return std::string(host);
  std::string address(host);
  address += ':';
  address += port;
  return address;
}

void prefs_hosted(NetPrefs& prefs, std::string_view port, std::string_view passphrase) {
  prefs.port = port;
  prefs.passphrase = passphrase;
}

void prefs_joined(NetPrefs& prefs, std::string_view address, std::string_view port, std::string_view passphrase) {
  // Erasing first keeps each address once and moves a repeated one to the front: joining c with a,
  // b, c stored gives c, a, b.
  std::erase(prefs.recent, address);
  prefs.recent.insert(prefs.recent.begin(), std::string(address));
  if (prefs.recent.size() > kRecentAddresses) prefs.recent.resize(kRecentAddresses);
  // An empty port keeps the stored one, whereas an empty passphrase replaces the stored one.
  if (!port.empty()) prefs.join_port = port;
  prefs.passphrase = passphrase;
}

void remember_lobby_passphrase(std::string_view passphrase) {
  // Loaded afresh so that the other stored fields survive the save.
  NetPrefs prefs = load_net_prefs();
  prefs.passphrase = passphrase;
  save_net_prefs(prefs);
}

}  // namespace ruv::app::net
