// One frame of the world map's picture: a campaign at level 12 with two portals, the figure idle,
// a statistics card and the panel closed, at 1280 x 960.
#include <benchmark/benchmark.h>

#include "app/level/campaign.hpp"
#include "app/screens/world_map.hpp"
#include "support/world_map_art.hpp"

namespace {

void BM_WorldMapUpdate(benchmark::State& state) {
  ruv::app::WorldMapScreen map = *ruv::app::load_world_map_art(ruv::test::map_art_source(ruv::test::vn2_map_art()));
  auto record = std::get<ruv::app::Vn2CampaignRecord>(ruv::app::new_campaign_record(ruv::sim::GameId::vn2));
  record.campaign_level = 12;
  record.portals[0].state = 1;
  record.portals[1].state = 2;
  ruv::app::worldmap_sync(map, record);
  ruv::app::worldmap_set_route(map, record, false, 0);
  map.panning = false;
  map.figure = ruv::app::landmark_anchor(map.sprites, 11);
  map.card = 3;
  for (auto _ : state) {
    map.clock += 1.0f / 60;
    map.cues.clear();
    benchmark::DoNotOptimize(ruv::app::worldmap_update(map, record, 1280, 960, 640, 480));
  }
}
BENCHMARK(BM_WorldMapUpdate);

}  // namespace
