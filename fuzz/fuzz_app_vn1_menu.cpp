// The first game's menu art over arbitrary member bytes: the fuzz input replaces or drops members
// of a small valid art set, the menu loads from memory, and a loaded menu composes one frame in a
// page, dialog, clock and pointer the input also picks. Loading may fail; nothing may crash or
// read outside its buffers, and a frame is always 320 x 200 RGBA with one quad.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/screens/frontend_vn1_frame.hpp"
#include "app/screens/menu_art_vn1.hpp"
#include "support/menu_art_vn1.hpp"

namespace {

const char* const kMembers[] = {"menu-bg.bin",         "menu-mask.bin",        "menu-pal.bin",   "scroll-bg.bin",
                                "globe.bin",           "globe-mask.bin",       "globe.json",     "timer.bin",
                                "timer-mask.bin",      "timer.json",           "menu-sprites.bin", "menu-sprites.json",
                                "pointer-sprites.bin", "pointer-sprites.json", "font.bin",       "font.json"};
constexpr size_t kMemberCount = sizeof kMembers / sizeof kMembers[0];

struct Reader {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  uint8_t byte() { return at < size ? data[at++] : 0; }
  float number() {
    uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) bits = bits << 8 | byte();
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const ruv::test::MenuArtFiles base = ruv::test::vn1_menu_art();
  ruv::test::MenuArtFiles files = base;
  Reader in{data, size};
  // Up to three edits: a member and a length (0xFFFF drops it), then that many bytes.
  for (int edit = 0, edits = in.byte() % 4; edit < edits; ++edit) {
    const std::string name = kMembers[in.byte() % kMemberCount];
    const size_t length = size_t{in.byte()} << 8 | in.byte();
    if (length == 0xFFFF) {
      files.erase(name);
      continue;
    }
    std::vector<uint8_t> bytes;
    while (bytes.size() < length && in.at < in.size) bytes.push_back(in.byte());
    // A short member keeps the valid member's tail, so that sizes can match.
    if (const auto old = files.find(name); old != files.end() && bytes.size() < old->second.size() && in.byte() % 2)
      bytes.insert(bytes.end(), old->second.begin() + static_cast<std::ptrdiff_t>(bytes.size()), old->second.end());
    files[name] = std::move(bytes);
  }
  const ruv::app::MenuArtSource source{"fuzz", [&files](const std::string& name) {
                                         ruv::platform::FileRead read;
                                         const auto found = files.find(name);
                                         read.ok = found != files.end();
                                         if (read.ok) read.bytes.assign(found->second.begin(), found->second.end());
                                         else read.error.message = "No such file or directory";
                                         return read;
                                       }};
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
