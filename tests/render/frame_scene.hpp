#pragma once
// A flight scene over the synthetic level, shared by the frame tests and the frame benchmark:
// sea and land, atlas, sky, a one-picture impostor pack drawn as opaque and translucent sprites
// (three of them one body), fire, a bolt, a health bar, a UI panel, a map stamp, objective marks,
// a level mark and the guide path. Also a populated view of the same level: hills and sea with a
// few hundred sprites, two fireballs, a forked bolt, health bars and a full HUD.
#include <cmath>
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

// From the sea south-east of the first island, looking north-west across its shore at the hills.
inline const Camera populated_camera{148.5f, 6, 150.5f, -1.1f, -0.15f, 0, 1.0f};

// A crowded moment over the populated view: 320 sprites on the ground and the sea in front of
// the camera (every fourth translucent), two fireballs of 40 particles, a bolt of 16 segments
// with a branch, 48 health bars, and a HUD of a bottom panel, 24 icons, two bars, stamps and
// marks. Positions follow a fixed sequence, so every run draws the same frame.
inline void fill_populated_scene(Renderer& renderer, const SyntheticLevel& level) {
  set_impostor_pack(renderer, frame_pack());
  std::uint32_t seed = 12345;
  const auto next = [&seed] {  // 0..1
    seed = seed * 1664525u + 1013904223u;
    return static_cast<float>(seed >> 8) / 16777216.0f;
  };
  const auto ground = [&level](float x, float z) {
    const std::size_t i = (static_cast<std::size_t>(z) & 255) * 256 + (static_cast<std::size_t>(x) & 255);
    return static_cast<float>(level.height[i]) * 0.125f;
  };
  const Camera& cam = populated_camera;
  const float fx = std::sin(cam.yaw), fz = -std::cos(cam.yaw);  // forward in plan
  const auto ahead = [&](float along, float across) {
    return std::array<float, 2>{cam.x + fx * along - fz * across, cam.z + fz * along + fx * across};
  };
  std::vector<Billboard> billboards;
  std::vector<HealthBar> bars;
  for (int i = 0; i < 320; ++i) {
    const float along = 5.0f + 25.0f * next();
    const auto [x, z] = ahead(along, (next() - 0.5f) * 1.4f * along);
    Billboard b;
    b.x = x;
    b.z = z;
    b.y = ground(x, z);
    b.heading = 6.2831853f * next();
    b.height = 0.6f + 1.0f * next();
    b.stretch = 1;
    b.chain = 0.1f + 0.8f * next();
    b.sprite_base = 1;
    b.translucency = static_cast<std::uint8_t>(i % 4 == 3 ? 2 : 0);
    billboards.push_back(b);
    if (i % 7 == 0) bars.push_back({x, b.y + b.height + 0.2f, z, 1, next()});
  }
  set_billboards(renderer, billboards);
  set_health_bars(renderer, bars);
  std::vector<FireParticle> fire;
  for (const float along : {8.0f, 13.0f}) {
    const auto [x, z] = ahead(along, along == 8.0f ? -2.0f : 3.0f);
    const float y = ground(x, z) + 2.0f;
    for (int i = 0; i < 40; ++i) {
      fire.push_back({x + (next() - 0.5f) * 2, y + (next() - 0.5f) * 2, z + (next() - 0.5f) * 2, 0.4f + next(),
                      0.4f + next(), i % 10 == 0 ? -1.0f : next(), 0.5f + 0.5f * next(), next()});
    }
  }
  set_fire_particles(renderer, fire);
  std::vector<BoltSegment> bolt;
  const auto [bx, bz] = ahead(10, 1);
  std::array<float, 3> at = {bx, ground(bx, bz) + 12, bz};
  for (int i = 0; i < 16; ++i) {
    const std::array<float, 3> to = {at[0] + (next() - 0.5f), at[1] - 0.75f, at[2] + (next() - 0.5f)};
    bolt.push_back({bx, bz, at, to, 0.12f, i < 12 ? 1.0f : 0.6f, 1, next()});
    if (i == 6) {
      std::array<float, 3> fork = to;
      for (int k = 0; k < 6; ++k) {
        const std::array<float, 3> end = {fork[0] + 0.6f, fork[1] - 0.6f, fork[2] + 0.3f * (next() - 0.5f)};
        bolt.push_back({bx, bz, fork, end, 0.08f, 0.5f, 1, next()});
        fork = end;
      }
    }
    at = to;
  }
  set_bolts(renderer, bolt);
  const std::vector<std::uint8_t> white(16, 255);
  set_ui_atlas(renderer, 2, 2, white);
  std::vector<UiQuad> hud;
  hud.push_back({{0, 624, 1280, 96}, {0, 0, 0, 0}, {0.05f, 0.05f, 0.08f, 1}});  // bottom panel
  for (int i = 0; i < 24; ++i) {
    const float x = 20 + 50 * static_cast<float>(i);
    hud.push_back({{x, 640, 44, 44}, {0, 0, 2, 2}, {0.3f + 0.02f * static_cast<float>(i), 0.6f, 0.9f, 1}});
  }
  hud.push_back({{20, 700, 600, 10}, {0, 0, 0, 0}, {0.1f, 0.3f, 0.9f, 1}});  // mana
  hud.push_back({{660, 700, 400, 10}, {0, 0, 0, 0}, {0.8f, 0.1f, 0.1f, 1}});  // life
  set_ui_quads(renderer, hud);
  std::vector<MapStamp> stamps;
  for (int i = 0; i < 10; ++i) {
    MapStamp stamp;
    stamp.x = 120 + 6 * static_cast<float>(i);
    stamp.z = 130 + 3 * static_cast<float>(i % 4);
    stamp.size = {6, 6};
    stamp.uv_size = {2, 2};
    stamp.tint = {1, 1, 1, 1};
    stamps.push_back(stamp);
  }
  set_map_stamps(renderer, stamps);
  set_map_dots(renderer, {{170, 100, true, false}, {150, 128, false, true}, {100, 140, false, false}}, 0);
  renderer.guide_path = GuidePath{148, 150, 100, 120, 2};
}

// The synthetic level with a sea that looks like water: the atlas cell of tile type 0 holds
// palette indices below 12 only, which the level upload marks as water texels.
inline SyntheticLevel populated_level() {
  SyntheticLevel level = open_sea_level();
  for (std::size_t row = 0; row < 32; ++row) {
    for (std::size_t column = 0; column < 32; ++column) {
      level.atlas[row * 256 + column] = static_cast<std::uint8_t>((row / 4 + column / 8) % 12);
    }
  }
  return level;
}

inline void load_populated_level(Renderer& renderer, const SyntheticLevel& level) {
  upload_level(renderer, level.terrain(), MapOverlay{{{150, 115, 40, 3, 15}, {95, 125, 60, 4, std::nullopt}}, {}});
  set_sky(renderer, level.sky, level.sky_palette);
  fill_populated_scene(renderer, level);
}

}  // namespace ruv::render::test
