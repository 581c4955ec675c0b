#pragma once
// What is drawn in screen space over the world: the map of the current screen
// (the radar in flight, the book map on the book screen) with its uniforms, and
// the marker quads projected onto it: level map dots with their halos, icon
// stamps, the guide path, objective marks and the target arrow. The markers
// travel with the application's UI quads in one instance buffer.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "render/frame.hpp"
#include "render/records.hpp"
#include "render/renderer.hpp"
#include "render/shader_interface.hpp"

namespace ruv::render {

// The map rectangle of the current screen and how world offsets land on it.
struct MapView {
  bool round = false;                    // the radar: circular, in flight
  float cx = 0, cy = 0, ex = 0, ey = 0;  // centre and half-size, pixels
  float aspect = 1;                      // 1 in flight; width / height on the book screen
  float zoom = 0;                        // tiles across the shorter side
  float unit = 0;                        // pixels of one base pixel of marker art
  float dot_base = 128;                  // the map size at which a dot's size is its side in pixels
  float heading = 0;                     // the camera's yaw
  float camera_x = 0, camera_z = 0;
};

MapView map_view(const Renderer &renderer, const Camera &camera, const FrameGeometry &frame);

// The 64 bytes of "minimap globals" (in flight) or "map globals" (book screen).
MapGlobals map_globals(const Renderer &renderer, const Camera &camera, const MapView &view, const FrameGeometry &frame);

// The pixel of a world offset from the camera; with `on_map`, none unless it
// lies on the map.
std::optional<std::array<float, 2>> project_to_map(const MapView &view, float dx, float dz, bool on_map);

// Appends the dotted guide line; nothing without a path or with a unit of 0 or
// less.
void project_guide_path(std::vector<UiQuad> &out, const MapView &view, const std::optional<GuidePath> &path);

// The marker quads of the frame in their drawing order.
std::vector<UiQuad> build_marker_quads(const Renderer &renderer, const MapView &view);

struct OverlayCounts {
  std::uint32_t ui = 0;
  std::uint32_t markers = 0;
};

// Writes the map uniforms, the "ui quads" buffer, the UI uniforms and, in
// flight with markers, the marker layer and its uniforms.
OverlayCounts upload_overlays(Renderer &renderer, const Camera &camera, const FrameGeometry &frame);

}  // namespace ruv::render
