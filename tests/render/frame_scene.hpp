#pragma once
// A flight scene over the synthetic level, shared by the frame tests and the frame benchmark:
// sea and land, atlas, sky, a one-picture impostor pack drawn as opaque and translucent sprites
// (three of them one body), fire, a bolt, a health bar, a UI panel, a map stamp, objective marks,
// a level mark and the guide path.
#include <cstdint>
#include <vector>

#include "level_fixture.hpp"
#include "render/level.hpp"
#include "render/renderer.hpp"
#include "render/settings.hpp"

namespace ruv::render::test {

// One model of one still 8 x 16 picture in palette index 77.
inline formats::ImpostorPack frame_pack() {
  formats::ImpostorPack pack;
  pack.index.atlas_width = 16;
  pack.index.atlas_height = 16;
  pack.index.images = {{0, 0, 8, 16, {0.5f, 0.0f}}};
  pack.index.clips = {{0, 1, formats::ClipPlayback::still}};
  formats::ImpostorModel model;
  model.key = {1, 0};
  model.pitches = {0};
  model.cells = {formats::Cell{0, false}};
  pack.index.models = {model};
  pack.atlas.assign(16 * 16, 77);
  return pack;
}

// The camera hovers over the sea east of the first island (its shore at x = 140) and looks west
// at it; the sprites, fire, bolt and bar stand over the water between them.
inline const Camera flight_camera{160.5f, 3, 120.5f, -1.4f, -0.2f, 0, 1.0f};

inline void fill_scene(Renderer& renderer) {
  set_impostor_pack(renderer, frame_pack());
  std::vector<Billboard> billboards;
  for (int i = 0; i < 6; ++i) {
    Billboard b;
    b.x = 151.5f - static_cast<float>(i);
    b.z = 117.5f + static_cast<float>(i);
    b.y = 0.5f;
    b.height = 1.5f;
    b.stretch = 1;
    b.chain = 0.5f;
    b.sprite_base = 1;
    b.translucency = static_cast<std::uint8_t>(i % 2 == 0 ? 0 : 2);
    if (i < 3) {  // a body of three members, the head first
      b.member = MemberLink{0, static_cast<std::uint16_t>(i), static_cast<std::uint16_t>(i + 1),
                            static_cast<std::uint16_t>(i)};
    }
    billboards.push_back(b);
  }
  renderer.segment_order = true;
  set_billboards(renderer, billboards);
  set_fire_particles(renderer, {{150.5f, 1.5f, 124, 0.5f, 0.8f, 0.9f, 1, 0.2f}});
  set_bolts(renderer, {{152, 122, {152, 5, 122}, {151, 0.5f, 123}, 0.1f, 1, 1, 0.3f}});
  set_health_bars(renderer, {{151.5f, 2.2f, 117.5f, 1, 0.6f}});
  const std::vector<std::uint8_t> white(16, 255);
  set_ui_atlas(renderer, 2, 2, white);
  UiQuad panel;
  panel.rect = {400, 600, 200, 40};
  panel.tint = {0.1f, 0.8f, 0.2f, 1};
  set_ui_quads(renderer, {panel});
  MapStamp stamp;
  stamp.x = 165;
  stamp.z = 112;
  stamp.size = {6, 6};
  stamp.uv_size = {2, 2};
  stamp.tint = {1, 1, 1, 1};
  set_map_stamps(renderer, {stamp});
  set_map_dots(renderer, {{170, 100, true, false}, {150, 128, false, true}}, 0);
  renderer.guide_path = GuidePath{160, 120, 180, 95, 1};
}

// The synthetic level without its cave ceiling, so that the sea can mirror.
inline SyntheticLevel open_sea_level() {
  SyntheticLevel level;
  level.with_ceiling = false;
  return level;
}

inline void load_flight_level(Renderer& renderer, const SyntheticLevel& level) {
  upload_level(renderer, level.terrain(), MapOverlay{{{150, 115, 40, 3, 15}}, {}});
  set_sky(renderer, level.sky, level.sky_palette);
  fill_scene(renderer);
}

}  // namespace ruv::render::test
