// The world map's art over arbitrary member bytes and arbitrary campaign records through the map's
// step, input and drawing: the input replaces or drops members of a small valid art set, the map
// loads from memory, then a campaign record, the screen's state and a window size taken from the
// input go through a tick, a press and one frame's picture with its statistics card. Loading may
// fail; nothing may crash or read outside its buffers, and the scroll stays inside the map.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/campaign.hpp"
#include "app/screens/world_map.hpp"
#include "support/world_map_art.hpp"

namespace {

const char* const kMembers[] = {"worldmap-bg.bin",  "worldmap-pal.bin", "worldmap-sprites.bin", "worldmap-sprites.json",
                                "worldmap-border.bin", "font.bin",       "font.json",            "strings.json"};
constexpr size_t kMemberCount = sizeof kMembers / sizeof kMembers[0];

struct Reader {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  uint8_t byte() { return at < size ? data[at++] : 0; }
  uint32_t word() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | byte();
    return v;
  }
  // A finite value in -2048..2048 with a 1/16 step: window pixels, map pixels and seconds.
  float number() { return static_cast<float>(static_cast<int32_t>(word() % 65536) - 32768) / 16.0f; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const ruv::test::MapArtFiles base = ruv::test::vn2_map_art();
  static const ruv::app::WorldMapScreen valid = *ruv::app::load_world_map_art(ruv::test::map_art_source(base));
  Reader in{data, size};
  ruv::app::WorldMapScreen map;
  // Up to two edits of the art: a member and a length (0xFFFF drops it), then that many bytes.
  if (const int edits = in.byte() % 3; edits == 0) {
    map = valid;
  } else {
    ruv::test::MapArtFiles files = base;
    for (int edit = 0; edit < edits; ++edit) {
      const std::string name = kMembers[in.byte() % kMemberCount];
      const size_t length = size_t{in.byte()} << 8 | in.byte();
      if (length == 0xFFFF) {
        files.erase(name);
        continue;
      }
      std::vector<uint8_t> bytes;
      while (bytes.size() < length && in.at < in.size) bytes.push_back(in.byte());
      if (const auto old = files.find(name); old != files.end() && bytes.size() < old->second.size() && in.byte() % 2)
        bytes.insert(bytes.end(), old->second.begin() + static_cast<std::ptrdiff_t>(bytes.size()), old->second.end());
      files[name] = std::move(bytes);
    }
    ruv::Result<ruv::app::WorldMapScreen> loaded = ruv::app::load_world_map_art(ruv::test::map_art_source(files));
    if (!loaded) return 0;
    map = std::move(*loaded);
  }
  if (map.atlas.size() != size_t{map.atlas_height} * 1280 * 4) std::abort();

  ruv::app::Vn2CampaignRecord record =
      std::get<ruv::app::Vn2CampaignRecord>(ruv::app::new_campaign_record(ruv::sim::GameId::vn2));
  record.campaign_level = static_cast<int32_t>(in.word());
  for (ruv::app::Vn2Portal& portal : record.portals) {
    portal.state = in.byte() % 5;
    portal.bonus_level = 28 + in.byte() % 10;
  }
  for (auto& row : record.level_stats)
    for (int32_t& v : row) v = static_cast<int32_t>(in.word());
  for (auto& result : record.level_results)
    for (int32_t& v : result.values) v = static_cast<int32_t>(in.word());
  for (auto& result : record.bonus_results)
    for (int32_t& v : result.values) v = static_cast<int32_t>(in.word());

  ruv::app::worldmap_sync(map, record);
  ruv::app::worldmap_set_route(map, record, in.byte() % 2 != 0, in.word() % 64);
  map.figure = {in.number(), in.number()};
  map.clock = std::fabs(in.number());
  if (in.byte() % 2) map.card = in.word() % 64;
  if (in.byte() % 2) map.card_queue.push_back(in.word() % 64);
  if (const uint8_t mode = in.byte(); mode < 3) ruv::app::open_slot_panel(map, mode, {{"SLOT 1", true}, {"Empty", false}});
  const float w = std::fabs(in.number()), h = std::fabs(in.number()), px = in.number(), py = in.number();
  ruv::app::worldmap_tick(map, static_cast<float>(in.byte()) / 1020.0f, record);
  ruv::app::worldmap_edge_scroll(map, in.byte() % 3 - 1, in.byte() % 3 - 1, 0.02f);
  ruv::app::worldmap_scroll_by(map, in.number(), in.number());
  if (in.byte() % 2) {
    (void)ruv::app::worldmap_select(map, record, w, h, px, py);
  } else {
    (void)ruv::app::worldmap_click(map, record, w, h, px, py);
  }
  ruv::app::worldmap_tick(map, 0.02f, record);
  (void)ruv::app::worldmap_update(map, record, w, h, px, py);
  if (!(map.scroll.x >= 0 && map.scroll.x <= 640 && map.scroll.y >= 0 && map.scroll.y <= 480)) std::abort();
  return 0;
}
