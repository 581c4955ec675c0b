// Level packages from untrusted bytes on their way to a World: the package read, the seat
// checks, the spellbook checks and books, and the assembly of the world-build request (rival
// rows, stage rows, the chassis) over a bundle whose engine tables are valid, must refuse or
// accept without crashing. The same bytes also go through the manifest line splitter.
//
// An input that begins with 'S' is a list of members packed into a well-formed archive first
// (as in fuzz_app_level_package), so that the fuzzer reaches the records without solving
// checksums; the last byte chooses the seats and the spellbook choice.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/level/level_load.hpp"
#include "app/tools/bakecheck.hpp"
#include "support/model_tables.hpp"
#include "zip_pack.hpp"
#include "harness.hpp"

namespace fuzz_app_level_setup {

namespace {

constexpr std::array<const char*, 11> kNames = {
    "meta.json",         "things.json",         "genparams.json",    "level.json",
    "wizards.json",      "stages.json",         "terrain/height.bin", "terrain/type.bin",
    "terrain/shading.bin", "terrain/angle.bin", "terrain/ceiling.bin",
};

// A bundle with valid search and castle tables and the game's synthetic model table; nothing is
// read from disk for it.
const ruv::formats::AssetBundle& tables_bundle(ruv::sim::GameId game) {
  static const auto make = [](ruv::sim::GameId g) {
    ruv::formats::AssetBundle b;
    std::vector<uint8_t> search(1024);
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x)
        search[static_cast<size_t>(y * 32 + x)] = static_cast<uint8_t>(std::max(std::abs(x - 16), std::abs(y - 16)));
    b.search = search;
    b.build_tab = std::vector<uint8_t>{0, 0, 0, 0, 1, 1};
    b.build_dat = std::vector<uint8_t>{1, 7, 0};
    b.models = ruv::sim::is_vn2(g) ? ruv::test::synthetic_vn2_model_table() : ruv::test::synthetic_vn1_model_table();
    return b;
  };
  static const ruv::formats::AssetBundle vn1 = make(ruv::sim::GameId::vn1), vn2 = make(ruv::sim::GameId::vn2);
  return ruv::sim::is_vn2(game) ? vn2 : vn1;
}

// The archive of a layout, valid until the next input. Written in place: with its planes an
// archive is over 300 KiB, and copying that through libzip and fresh buffers for every input
// cost most of the harness's time.
std::string_view pack(std::string_view layout) {
  static ruv::fuzz::StoredZipWriter zip;
  zip.begin();
  for (;;) {
    const size_t sep = layout.find("|@|");
    std::string_view chunk = layout.substr(0, sep);
    if (!chunk.empty()) {
      const size_t which = static_cast<uint8_t>(chunk[0]) % kNames.size();
      chunk.remove_prefix(1);
      if (zip.begin_member(kNames[which])) {
        if (which >= 6) {  // a plane: the content repeated to 65536 bytes
          zip.append(chunk.empty() ? std::string_view("\0", 1) : chunk);
          zip.repeat_to(ruv::app::kPlaneBytes);
        } else {
          zip.append(chunk);
        }
        zip.end_member();
      }
    }
    if (sep == std::string_view::npos) break;
    layout.remove_prefix(sep + 3);
  }
  return zip.finish();
}

void assemble(std::string_view archive, uint8_t choice) {
  auto read = ruv::app::read_level_package_from(archive);
  if (!read.ok() || !read->has_terrain()) return;
  const ruv::app::LevelPackage& package = *read;
  ruv::app::LoadRequest request;
  request.seats = {static_cast<uint8_t>(choice & 7)};
  if (choice & 8) request.seats.push_back(static_cast<uint8_t>((choice >> 4) & 7));
  request.netplay_seating = (choice & 0x80) != 0;
  request.rival_count = choice;
  ruv::app::SpellbookChoice book;
  if (choice & 0x40) book = {ruv::app::SpellbookChoice::Kind::list, {{static_cast<uint8_t>(choice % 30), 0}}};
  (void)ruv::app::check_level_seats(request, package);
  if (book.kind == ruv::app::SpellbookChoice::Kind::list &&
      !ruv::app::validate_spellbook_list(package.meta.game, book.list).ok())
    return;
  const auto vn1 = ruv::app::vn1_starting_spellbook(package, book, {}, nullptr, request.seats.front(),
                                                    request.netplay_seating);
  (void)ruv::app::vn2_blocked_flags(package);
  auto setup = ruv::app::assemble_level_setup(request, package, tables_bundle(package.meta.game), "/nonexistent-fuzz-assets", vn1.spells);
  if (setup.ok() && *setup) {
    const ruv::app::LevelSetup& s = **setup;
    if (s.planes.height.size() != ruv::app::kPlaneBytes || s.things.size() != package.things.size()) std::abort();
    // The second game's count is clamped to 1..8; the first game's is its player count up to 8,
    // which may be 0.
    const uint16_t fewest = ruv::sim::is_vn2(package.meta.game) ? 1 : 0;
    if (s.rival_config_count < fewest || s.rival_config_count > 8) std::abort();
    if (s.other_seats.size() + 1 != request.seats.size()) std::abort();
  }
}

}  // namespace

RUV_FUZZ_ENTRY(data, size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (std::string_view path : ruv::app::manifest_listed_paths(bytes)) {
    if (path.find('\n') != std::string_view::npos) std::abort();
    if (path.data() < bytes.data() || path.data() + path.size() > bytes.data() + bytes.size()) std::abort();
  }
  if (size < 2) return 0;
  const auto choice = static_cast<uint8_t>(bytes.back());
  const std::string_view body = bytes.substr(0, size - 1);
  if (body[0] == 'S') {
    const std::string_view archive = pack(body.substr(1));
    if (!archive.empty()) assemble(archive, choice);
  } else {
    assemble(body, choice);
  }
  return 0;
}

}  // namespace fuzz_app_level_setup
