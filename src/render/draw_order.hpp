#pragma once
// The order in which the world is drawn: painter keys of the sprites of multipart bodies, the
// far-to-near order of the translucent sprites, and the health-bar instances. Pure functions
// over the frame's records; the frame encoding calls them while it packs its instances.
#include <span>
#include <vector>

#include "render/records.hpp"
#include "render/shader_interface.hpp"

namespace ruv::render {

// An x or z offset from the camera brought to the nearest torus copy: above 128 loses 256,
// below -128 gains 256 (once).
float wrap_offset(float d);

// One key per billboard: -1 (the anchor tile decides) unless `segment_order` is on and the
// billboard is a member of a body, in which case its plan distance from the camera, with
// parents pulled just in front of their followers.
std::vector<float> painter_keys(std::span<const Billboard> billboards, float camera_x, float camera_z,
                                bool segment_order);

// The key the translucent order sorts by: the painter key when it is 0 or more, else the plan
// distance of the centre of the instance's anchor tile minus half a tile.
float translucent_sort_key(const BillboardInstance& instance, float camera_x, float camera_z);

// Far to near (larger sort key first), equal keys by chain (smaller first); stable, and both
// comparisons follow the IEEE total order of floats.
void sort_translucent(std::vector<BillboardInstance>& instances, float camera_x, float camera_z);

// One instance per bar, in order: position wrapped to the camera, size (width, 0.09), fraction
// clamped to 0..1.
std::vector<BarInstance> build_bar_instances(std::span<const HealthBar> bars, float camera_x, float camera_z);

}  // namespace ruv::render
