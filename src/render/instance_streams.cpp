/*
 * Turns the renderer's lists into flat instance records placed around the camera and writes them
 * to GPU buffers. Horizontal positions become the camera's position plus a wrapped offset, so an
 * object across the map's seam lands in the copy beside the camera. Billboards also pass a depth
 * test, a picture lookup and an opacity step, and end up as an opaque run followed by a sorted
 * translucent run. upload_world_instances builds all the streams first, then uploads them and
 * returns the counts that tell how much of each buffer is current.
 */
#include "render/instance_streams.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "render/camera.hpp"
#include "render/draw_order.hpp"
#include "render/renderer.hpp"
#include "render/renderer_gpu.hpp"

namespace ruv::render {

namespace {

constexpr float visible_alpha = 0.004f;
constexpr float min_ahead = 0.25f;  // tiles in front of the camera

// The negated comparison makes NaN give 0 as well. The upper test uses 2^64, which a float holds
// exactly; from there on the cast would be undefined, so the value saturates.
std::uint64_t saturated_tick(float clock) {
  if (!(clock > 0)) return 0;
  if (clock >= 18446744073709551616.0f) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(clock);
}

}  // namespace

float billboard_alpha(const Billboard& billboard, float squared_distance) {
  float alpha = 1.0f;
  switch (billboard.translucency) {
    case 2: alpha = 1.0f / 3.0f; break;
    case 3: alpha = 2.0f / 3.0f; break;
    case 4: alpha = 1.0f / 6.0f; break;
    default: break;
  }
  if (billboard.distance_fade) {
    // Full opacity up to 15 tiles (squared 225), nothing from 19 tiles (squared 361). At squared
    // distance 293 the factor is 68 / 136 = 0.5, so mode 2 ends at 1/6.
    const float fade = std::clamp((361.0f - squared_distance) / 136.0f, 0.0f, 1.0f);
    if (!(fade > 0)) return 0;
    alpha *= fade;
  }
  return alpha;
}

BillboardStream build_billboard_instances(std::span<const Billboard> billboards, const formats::ImpostorPack* pack,
                                          const Camera& camera, bool segment_order, float anim_clock) {
  BillboardStream stream;
  if (pack == nullptr) return stream;
  // Keys are computed for the whole list before anything is dropped, so that index i still names
  // the same billboard in the loop.
  const std::vector<float> keys = painter_keys(billboards, camera.x, camera.z, segment_order);
  const Vec3 forward = camera_axes(camera).forward;
  const std::uint64_t tick = saturated_tick(anim_clock);
  std::vector<BillboardInstance> translucent;
  for (std::size_t i = 0; i < billboards.size(); ++i) {
    const Billboard& b = billboards[i];
    const float dx = wrap_offset(b.x - camera.x);
    const float dz = wrap_offset(b.z - camera.z);
    const float dy = b.y - camera.y;
    // Depth along the view axis, not plain distance. A NaN offset fails the comparison and is
    // dropped too.
    if (!(forward[0] * dx + forward[1] * dy + forward[2] * dz > min_ahead)) continue;
    // Degrees, positive when the camera is above the billboard: 2 up at 2 across gives 45.
    const float pitch = std::atan2(camera.y - b.y, std::sqrt(dx * dx + dz * dz)) * 57.29578f;
    const auto view = formats::impostor_lookup(*pack, b.sprite_base, b.draw_type, b.pose, b.heading - camera.yaw,
                                               pitch, b.hold_frame, b.frame, tick);
    if (!view) continue;
    const float alpha = billboard_alpha(b, dx * dx + dy * dy + dz * dz);
    if (!(alpha > 0)) continue;
    const formats::ImpostorImage& image = view->image;
    const float w = static_cast<float>(image.w);
    const float h = static_cast<float>(image.h);
    BillboardInstance instance{};
    instance.pos = {camera.x + dx, b.y, camera.z + dz};
    // Width follows the picture's proportions from the unstretched height: height 2 with a 64 x 32
    // picture gives width 4. The stretch changes the vertical side only.
    instance.size = {b.height * w / h, b.height * b.stretch};
    instance.uv_pos = {static_cast<float>(image.x), static_cast<float>(image.y)};
    instance.uv_size = {w, h};
    instance.flags = {view->mirror ? 1u : 0u, 32u};
    instance.alpha = alpha;
    instance.chain = b.chain;
    instance.roll = b.roll;
    instance.key = i < keys.size() ? keys[i] : -1.0f;
    // Mirroring flips the picture, so its anchor moves with it: 0.3 becomes 0.7.
    instance.anchor = {view->mirror ? 1.0f - image.anchor[0] : image.anchor[0], image.anchor[1]};
    if (alpha < 1.0f) {
      translucent.push_back(instance);
    } else {
      stream.instances.push_back(instance);
    }
  }
  // Taken before the translucent instances are appended, so it marks where they begin.
  stream.opaque = static_cast<std::uint32_t>(stream.instances.size());
  sort_translucent(translucent, camera.x, camera.z);
  stream.instances.insert(stream.instances.end(), translucent.begin(), translucent.end());
  return stream;
}

std::vector<FireInstance> build_fire_instances(std::span<const FireParticle> particles, float camera_x,
                                               float camera_z) {
  std::vector<FireInstance> out;
  for (const FireParticle& p : particles) {
    if (!(p.alpha > visible_alpha)) continue;
    out.push_back({{camera_x + wrap_offset(p.x - camera_x), p.y, camera_z + wrap_offset(p.z - camera_z)},
                   {p.half_width, p.half_height},
                   p.heat,
                   p.alpha,
                   p.seed});
  }
  return out;
}

std::vector<BoltInstance> build_bolt_instances(std::span<const BoltSegment> segments, float camera_x,
                                               float camera_z) {
  std::vector<BoltInstance> out;
  for (const BoltSegment& s : segments) {
    if (!(s.alpha > visible_alpha && s.energy > visible_alpha)) continue;
    // One shift, taken from the anchor, moves both ends. Wrapping each end on its own could tear a
    // segment apart at the seam.
    const float shift_x = camera_x + wrap_offset(s.anchor_x - camera_x) - s.anchor_x;
    const float shift_z = camera_z + wrap_offset(s.anchor_z - camera_z) - s.anchor_z;
    out.push_back({{s.p0[0] + shift_x, s.p0[1], s.p0[2] + shift_z},
                   {s.p1[0] + shift_x, s.p1[1], s.p1[2] + shift_z},
                   s.width,
                   s.energy,
                   s.alpha,
                   s.seed});
  }
  return out;
}

std::uint64_t instance_capacity(std::uint64_t bytes) { return std::bit_ceil(bytes); }

void upload_instances(const gpu::Device& device, gpu::BufferRef& buffer, const std::string& label,
                      std::span<const std::byte> bytes) {
  if (bytes.empty()) return;
  // Buffers only grow: 1000 bytes create one of 1024, which then serves until more than 1024 are
  // needed.
  if (buffer == nullptr || buffer->desc.size < bytes.size()) {
    buffer = gpu::create_buffer(device, {label, instance_capacity(bytes.size()),
                                         gpu::buffer_usage::vertex | gpu::buffer_usage::copy_dst});
  }
  gpu::write_buffer(device, *buffer, 0, bytes);
}

StreamCounts upload_world_instances(Renderer& renderer, const Camera& camera) {
  RendererGpu& gpu = *renderer.gpu;
  const formats::ImpostorPack* pack = renderer.impostor_pack ? &*renderer.impostor_pack : nullptr;
  const BillboardStream billboards =
      build_billboard_instances(renderer.billboards, pack, camera, renderer.segment_order, renderer.anim_clock);
  const std::vector<FireInstance> fire = build_fire_instances(renderer.fire_particles, camera.x, camera.z);
  const std::vector<BoltInstance> bolts = build_bolt_instances(renderer.bolts, camera.x, camera.z);
  const std::vector<BarInstance> bars = build_bar_instances(renderer.health_bars, camera.x, camera.z);
  upload_instances(gpu.device, gpu.billboard_instances, "billboard instances", std::as_bytes(std::span(billboards.instances)));
  upload_instances(gpu.device, gpu.fire_instances, "fire instances", std::as_bytes(std::span(fire)));
  upload_instances(gpu.device, gpu.bolt_instances, "bolt instances", std::as_bytes(std::span(bolts)));
  upload_instances(gpu.device, gpu.bar_instances, "bar instances", std::as_bytes(std::span(bars)));
  // The second count includes the opaque ones, so the translucent run spans from the first count
  // to the second.
  return {billboards.opaque, static_cast<std::uint32_t>(billboards.instances.size()),
          static_cast<std::uint32_t>(fire.size()), static_cast<std::uint32_t>(bolts.size()),
          static_cast<std::uint32_t>(bars.size())};
}

}  // namespace ruv::render
