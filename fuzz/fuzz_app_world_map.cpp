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

#include "app/level/campaign.hpp"
#include "app/screens/world_map.hpp"
#include "menu_art_input.hpp"
#include "support/world_map_art.hpp"
#include "harness.hpp"

namespace fuzz_app_world_map {

namespace {

const char* const kMembers[] = {"worldmap-bg.bin",  "worldmap-pal.bin", "worldmap-sprites.bin", "worldmap-sprites.json",
                                "worldmap-border.bin", "font.bin",       "font.json",            "strings.json"};

// A finite value in -2048..2048 with a 1/16 step: window pixels, map pixels and seconds.
float number(ruv::fuzz::InputReader& in) {
  return static_cast<float>(static_cast<int32_t>(in.word() % 65536) - 32768) / 16.0f;
}

}  // namespace

RUV_FUZZ_ENTRY(data, size) {
  static const ruv::test::MapArtFiles base = ruv::test::vn2_map_art();
  static const ruv::app::WorldMapScreen valid = *ruv::app::load_world_map_art(ruv::test::map_art_source(base));
  // Earlier atlases' memory: fresh pages are dear under the sanitizers.
  static ruv::app::AtlasSpares spares;
  ruv::fuzz::InputReader in{data, size};
  ruv::app::WorldMapScreen map;
  // Half the inputs edit the art once or twice; the others reuse the valid art's rectangles and texts.
  if (const int edits = in.byte() % 4; edits >= 2) {
    map.sprites = valid.sprites;
    map.glyphs = valid.glyphs;
    map.strings = valid.strings;
    map.border = valid.border;
  } else {
    ruv::fuzz::EditedMembers files{base, {}};
    ruv::fuzz::edit_members(in, files, kMembers, edits + 1);
    ruv::Result<ruv::app::WorldMapScreen> loaded = ruv::app::load_world_map_art(ruv::fuzz::memory_menu_art(files), spares);
    if (!loaded) return 0;
    map = std::move(*loaded);
    if (map.atlas.size() != size_t{map.atlas_height} * 1280 * 4) std::abort();
  }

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
  map.figure = {number(in), number(in)};
  map.clock = std::fabs(number(in));
  if (in.byte() % 2) map.card = in.word() % 64;
  if (in.byte() % 2) map.card_queue.push_back(in.word() % 64);
  if (const uint8_t mode = in.byte(); mode < 3) ruv::app::open_slot_panel(map, mode, {{"SLOT 1", true}, {"Empty", false}});
  const float w = std::fabs(number(in)), h = std::fabs(number(in)), px = number(in), py = number(in);
  ruv::app::worldmap_tick(map, static_cast<float>(in.byte()) / 1020.0f, record);
  ruv::app::worldmap_edge_scroll(map, in.byte() % 3 - 1, in.byte() % 3 - 1, 0.02f);
  ruv::app::worldmap_scroll_by(map, number(in), number(in));
  if (in.byte() % 2) {
    (void)ruv::app::worldmap_select(map, record, w, h, px, py);
  } else {
    (void)ruv::app::worldmap_click(map, record, w, h, px, py);
  }
  ruv::app::worldmap_tick(map, 0.02f, record);
  (void)ruv::app::worldmap_update(map, record, w, h, px, py);
  if (!(map.scroll.x >= 0 && map.scroll.x <= 640 && map.scroll.y >= 0 && map.scroll.y <= 480)) std::abort();
  ruv::app::keep_atlas_memory(spares, std::move(map.atlas));
  return 0;
}

}  // namespace fuzz_app_world_map
