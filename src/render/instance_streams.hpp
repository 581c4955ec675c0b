#pragma once
// The world's per-frame instance streams: billboards, fire particles, bolt segments and health
// bars turned into the shaders' instance records, each wrapped to the camera's torus copy,
// with what cannot be seen or has faded out dropped, and uploaded into instance buffers that
// the renderer keeps and grows.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "formats/impostor.hpp"
#include "render/gpu/gpu.hpp"
#include "render/records.hpp"
#include "render/shader_interface.hpp"

namespace ruv::render {

struct Renderer;

// Opaque instances first (list order), then the translucent ones far to near.
struct BillboardStream {
  std::vector<BillboardInstance> instances;
  std::uint32_t opaque = 0;
};

// Opacity of a billboard from its translucency mode (2: 1/3, 3: 2/3, 4: 1/6, else 1) and, when
// it fades with distance, the factor clamp((361 - squared distance) / 136, 0, 1). A result of 0
// or less means the billboard is not drawn.
float billboard_alpha(const Billboard& billboard, float squared_distance);

// No pack: nothing. Billboards less than 0.25 tiles ahead of the camera, without a picture in
// the pack, or faded out are dropped.
BillboardStream build_billboard_instances(std::span<const Billboard> billboards, const formats::ImpostorPack* pack,
                                          const Camera& camera, bool segment_order, float anim_clock);
// Particles with alpha above 0.004, x and z wrapped.
std::vector<FireInstance> build_fire_instances(std::span<const FireParticle> particles, float camera_x,
                                               float camera_z);
// Segments with alpha and energy above 0.004, moved by the wrap of their bolt's anchor.
std::vector<BoltInstance> build_bolt_instances(std::span<const BoltSegment> segments, float camera_x,
                                               float camera_z);

// The smallest power of two not below `bytes`.
std::uint64_t instance_capacity(std::uint64_t bytes);

// Writes the bytes at offset 0, first replacing a missing or too small buffer by one of
// instance_capacity(bytes) (usage vertex and copy destination). Empty bytes write nothing.
void upload_instances(const gpu::Device& device, gpu::BufferRef& buffer, const std::string& label,
                      std::span<const std::byte> bytes);

struct StreamCounts {
  std::uint32_t opaque = 0;
  std::uint32_t billboards = 0;
  std::uint32_t fire = 0;
  std::uint32_t bolts = 0;
  std::uint32_t bars = 0;
};

// Builds the four streams from the renderer's lists and uploads them.
StreamCounts upload_world_instances(Renderer& renderer, const Camera& camera);

}  // namespace ruv::render
