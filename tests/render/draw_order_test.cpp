// The painter order of the world sprites, the translucent order and the health-bar instances,
// and the instance streams built from the frame's records.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "render/draw_order.hpp"
#include "render/instance_streams.hpp"
#include "render/renderer.hpp"
#include "render/renderer_gpu.hpp"

namespace ruv::render::draw_order_test {
namespace {

// Builds one body member standing at (x, z). The link's first value is 0 for each member made
// here, so members in a case differ by rank, id and parent. A follower names its parent by id, not
// by its place in the list.
Billboard member_at(float x, float z, std::uint16_t rank, std::uint16_t id, std::uint16_t parent) {
  Billboard b;
  b.x = x;
  b.z = z;
  b.member = MemberLink{0, rank, id, parent};
  return b;
}

// A follower at plan distance `distance` from (100, 100), `separation` tiles from the point
// (100, 100 - head_distance).
Billboard follower_near(float head_distance, float distance, float separation, std::uint16_t id,
                        std::uint16_t parent) {
  // Put the viewer at the origin and the head at distance H straight along -z. With b the
  // follower's reach along -z and a its sideways offset, a² + b² = d² and a² + (b - H)² = s², and
  // subtracting gives b = (d² + H² - s²) / 2H. For H 5, d 4.8 and s 1, b is 4.704 and a about
  // 0.955. H must not be 0.
  const double b = (double{distance} * distance + double{head_distance} * head_distance -
                    double{separation} * separation) / (2.0 * head_distance);
  // The three lengths must be able to form a triangle. Otherwise the difference is negative, the
  // root is NaN and the follower has no usable place.
  const double a = std::sqrt(double{distance} * distance - b * b);
  return member_at(static_cast<float>(100 + a), static_cast<float>(100 - b), 1, id, parent);
}

// A member's key is its plan distance from the viewer less half a tile, and smaller keys are
// nearer. A follower can pull its parent to one step below its own key, but by no more than one
// tile: in the limited case the parent stops at 5 - 1 = 4.0 instead of reaching 3 - step.
TEST(RenderDrawOrder, PainterKeysOfBodies) {
  // The margin by which a pulled parent lands in front of its follower.
  constexpr float step = 1.0f / 1024.0f;
  struct Case {
    const char* name;
    std::vector<Billboard> billboards;
    bool segment_order;
    // Expected keys stand in the order of the billboards, not in drawing order.
    std::vector<float> keys;
  };
  // With no member link this one must get -1, the mark for no painter key, although its distance
  // of 10 tiles would otherwise give 9.5.
  Billboard plain;
  plain.x = 100;
  plain.z = 90;
  const std::vector<Case> cases = {
      // Head at 5.0 (d 4.5), follower at 4.8 (d 4.3) one tile away: the head is pulled in front.
      {"head pulled over its follower",
       {member_at(100, 95, 0, 1, 0), follower_near(5.0f, 4.8f, 1.0f, 2, 1)},
       true,
       {4.3f - step, 4.3f}},
      // Straight behind at 6 against 4: distance difference 2 > half the separation 2.
      {"head far behind keeps its key", {member_at(100, 94, 0, 1, 0), member_at(100, 96, 1, 2, 1)}, true, {5.5f, 3.5f}},
      // Parent d 5 and follower d 3, far apart sideways: pulled at most one tile ahead.
      {"pull limited to one tile", {member_at(100, 94.5f, 0, 1, 0), follower_near(5.5f, 3.5f, 5.0f, 2, 1)}, true,
       {4.0f, 3.0f}},
      // Two members share id 7: the later one is the parent.
      {"duplicate ids: the later one",
       {member_at(100, 89.5f, 0, 7, 0), member_at(100, 96.5f, 0, 7, 0), follower_near(3.5f, 3.3f, 1.0f, 8, 7)},
       true,
       {10.0f, 2.8f - step, 2.8f}},
      {"unknown parent ignored", {member_at(100, 95, 1, 1, 9)}, true, {4.5f}},
      {"rank 0 never pulls its parent", {member_at(100, 95, 0, 1, 0), member_at(100, 95.2f, 0, 2, 1)}, true,
       {4.5f, 4.3f}},
      {"non-member and segment order off", {plain, member_at(100, 95, 0, 1, 0)}, false, {-1.0f, -1.0f}},
      {"non-member with segment order on", {plain}, true, {-1.0f}},
  };
  for (const Case& c : cases) {
    const std::vector<float> keys = painter_keys(c.billboards, 100, 100, c.segment_order);
    ASSERT_EQ(keys.size(), c.keys.size()) << c.name;
    // The tolerance absorbs float rounding in the follower's computed place, yet is about fifty
    // times smaller than the step of 1/1024, so a missing or reversed step still fails.
    for (std::size_t i = 0; i < keys.size(); ++i) EXPECT_NEAR(keys[i], c.keys[i], 2e-5) << c.name << " #" << i;
  }
}

TEST(RenderDrawOrder, MemberDistanceAcrossTheSeam) {
  // 255.5 seen from 0.5 is one tile away (at -0.5), not 255.
  const std::vector<Billboard> one = {member_at(255.5f, 0.5f, 0, 1, 0)};
  // One tile less the half tile gives 0.5. A distance taken without the wrap at 256 would give
  // 254.5.
  EXPECT_FLOAT_EQ(painter_keys(one, 0.5f, 0.5f, true)[0], 0.5f);
}

// The default key of -1 means no painter key, which leaves the order to the anchor tile. The
// braces zero the fields not set here.
BillboardInstance at(float x, float z, float chain, float key = -1.0f) {
  BillboardInstance i{};
  i.pos = {x, 0, z};
  i.chain = chain;
  i.key = key;
  return i;
}

// Larger keys are drawn first, then lower chains, then list order. Without a painter key the sort
// key is the distance to the centre of the anchor tile less half a tile: the sprite at x 20.5 gets
// 20 - 0.5 = 19.5 and so follows the one whose painter key is 30.
TEST(RenderDrawOrder, TranslucentOrder) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    std::vector<BillboardInstance> list;
    std::vector<float> chains_in_order;  // each instance told apart by its chain
  };
  const std::vector<Case> cases = {
      {"same tile: lower chain first", {at(10.2f, 10.7f, 0.7f), at(10.6f, 10.1f, 0.2f)}, {0.2f, 0.7f}},
      {"far first whatever the list order", {at(3.5f, 0.5f, 0.1f), at(10.5f, 0.5f, 0.9f)}, {0.9f, 0.1f}},
      {"equal keys and chains keep list order", {at(5.1f, 0.5f, 0.5f, 2.0f), at(4.0f, 0.5f, 0.5f, 2.0f)}, {0.5f, 0.5f}},
      {"painter key before anchor tile", {at(20.5f, 0.5f, 0.3f), at(1.5f, 0.5f, 0.4f, 30.0f)}, {0.4f, 0.3f}},
      {"a NaN painter key falls back to its tile", {at(1.5f, 0.5f, 0.2f, nan), at(9.5f, 0.5f, 0.3f)}, {0.3f, 0.2f}},
      {"a NaN place has a fixed place: first", {at(1.5f, 0.5f, 0.1f), at(nan, 0.5f, 0.2f), at(9.5f, 0.5f, 0.3f)},
       {0.2f, 0.3f, 0.1f}},
  };
  for (const Case& c : cases) {
    std::vector<BillboardInstance> list = c.list;
    // The sort works in place, hence the copy of the constant case. The viewer stands at the
    // centre of tile (0, 0), so tiles along x lie at whole distances.
    sort_translucent(list, 0.5f, 0.5f);
    ASSERT_EQ(list.size(), c.chains_in_order.size()) << c.name;
    for (std::size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list[i].chain, c.chains_in_order[i]) << c.name << " #" << i;
  }
  // Stability: the two equal entries above are told apart by their x.
  std::vector<BillboardInstance> equal = {at(5.1f, 0.5f, 0.5f, 2.0f), at(4.0f, 0.5f, 0.5f, 2.0f)};
  sort_translucent(equal, 0.5f, 0.5f);
  EXPECT_EQ(equal[0].pos[0], 5.1f);
  // The anchor tile's centre decides, not the sprite's own place in it.
  EXPECT_FLOAT_EQ(translucent_sort_key(at(3.9f, 0.0f, 0), 0.5f, 0.5f), 2.5f);
}

// Bars keep their list order. Each is moved to its copy nearest the viewer, takes a fixed height
// of 0.09 beside its own width, and has its fill clamped to 0..1, as -1 and 7 show.
TEST(RenderDrawOrder, HealthBarInstances) {
  const std::vector<HealthBar> bars = {{255.9f, 2, 3, 0.8f, 0.5f}, {0.4f, 1, 200.0f, 0.3f, -1.0f}, {1, 1, 1, 1, 7.0f}};
  const std::vector<BarInstance> out = build_bar_instances(bars, 0.5f, 0.5f);
  ASSERT_EQ(out.size(), 3u);
  // Only this place needs a tolerance, because 255.9 has no exact float. The others are whole
  // numbers, such as 200 - 256 = -56.
  EXPECT_NEAR(out[0].pos[0], -0.1f, 1e-4);
  EXPECT_EQ(out[0].pos[1], 2.0f);
  EXPECT_EQ(out[0].pos[2], 3.0f);
  EXPECT_EQ(out[0].size, (std::array<float, 2>{0.8f, 0.09f}));
  EXPECT_EQ(out[0].frac, 0.5f);
  EXPECT_EQ(out[1].pos[2], -56.0f);
  EXPECT_EQ(out[1].frac, 0.0f);
  EXPECT_EQ(out[2].frac, 1.0f);
}

// ---- Instance streams ----

// Model 1 shows image 0, model 2 image 1 mirrored; one view each.
formats::ImpostorPack two_model_pack() {
  formats::ImpostorPack pack;
  pack.index.atlas_width = 64;
  pack.index.atlas_height = 64;
  // Both images are half as wide as they are high, so either gives the same billboard width for a
  // given height. Both anchors have x 0.25, which makes the mirrored one recognisable by its
  // change to 0.75.
  pack.index.images = {{4, 8, 16, 32, {0.25f, 0.1f}}, {20, 8, 10, 20, {0.25f, 0.0f}}};
  pack.index.clips = {{0, 1, formats::ClipPlayback::still}, {1, 1, formats::ClipPlayback::still}};
  formats::ImpostorModel one;
  one.key = {1, 0};
  one.pitches = {0};
  one.cells = {formats::Cell{0, false}};
  // The copy keeps the single pitch of the first model; only the key and the cell are replaced.
  formats::ImpostorModel two = one;
  two.key = {2, 0};
  two.cells = {formats::Cell{1, true}};
  pack.index.models = {one, two};
  // One byte per texel, so the length must follow the atlas width and height set above.
  pack.atlas.assign(64 * 64, 1);
  return pack;
}

Billboard sprite(float x, float z, std::uint8_t translucency = 0, std::uint16_t model = 1) {
  Billboard b;
  b.x = x;
  b.z = z;
  b.height = 2;
  // Stretch applies to the height alone. With the images of the pack above, a sprite is 2 x 0.5 =
  // 1 wide and 2 x 1.5 = 3 high.
  b.stretch = 1.5f;
  b.sprite_base = model;
  b.translucency = translucency;
  return b;
}

// Looking along -z from (0.5, 0, 0.5).
Camera ahead_camera() { return Camera{0.5f, 0, 0.5f, 0, 0, 0, 1}; }

TEST(RenderInstanceStreams, BillboardPicturesAndPlaces) {
  const formats::ImpostorPack pack = two_model_pack();
  const Camera camera = ahead_camera();
  Billboard mirrored = sprite(0.5f, -5, 0, 2);
  mirrored.chain = 0.4f;
  mirrored.roll = 0.3f;
  // The third sprite names model 9, which the pack does not hold. It comes last, so dropping it
  // leaves the indices of the first two unchanged.
  const std::vector<Billboard> list = {sprite(0.5f, -5), mirrored, sprite(0.5f, -5, 0, 9)};
  const BillboardStream stream = build_billboard_instances(list, &pack, camera, false, 0);
  ASSERT_EQ(stream.instances.size(), 2u) << "a model the pack lacks is dropped";
  const BillboardInstance& a = stream.instances[0];
  EXPECT_EQ(a.size, (std::array<float, 2>{1.0f, 3.0f}));  // 2 x 16 / 32, 2 x 1.5
  EXPECT_EQ(a.uv_pos, (std::array<float, 2>{4, 8}));
  EXPECT_EQ(a.uv_size, (std::array<float, 2>{16, 32}));
  EXPECT_EQ(a.flags, (std::array<std::uint32_t, 2>{0, 32}));
  EXPECT_EQ(a.anchor, (std::array<float, 2>{0.25f, 0.1f}));
  EXPECT_EQ(a.key, -1.0f);
  const BillboardInstance& b = stream.instances[1];
  EXPECT_EQ(b.flags, (std::array<std::uint32_t, 2>{1, 32}));
  // Mirroring turns the anchor's x into 1 - 0.25 = 0.75 and leaves its y alone.
  EXPECT_EQ(b.anchor, (std::array<float, 2>{0.75f, 0.0f}));
  EXPECT_EQ(b.chain, 0.4f);
  EXPECT_EQ(b.roll, 0.3f);
  EXPECT_TRUE(build_billboard_instances(list, nullptr, camera, false, 0).instances.empty());
}

// Depth is measured along the view direction and must be greater than 0.25. From z 0.5, a sprite
// at z 0.25 is exactly 0.25 ahead and is dropped, while one at 0.24 is 0.26 ahead and stays.
TEST(RenderInstanceStreams, BillboardCulling) {
  const formats::ImpostorPack pack = two_model_pack();
  struct Case {
    const char* name;
    Camera camera;
    Billboard billboard;
    // The expected x after wrapping, or empty when the billboard must be culled.
    std::optional<float> drawn_x;
  };
  Camera west = ahead_camera();
  west.yaw = -1.5707964f;  // looking along -x
  const std::vector<Case> cases = {
      {"exactly 0.25 ahead", ahead_camera(), sprite(0.5f, 0.25f), std::nullopt},
      {"just beyond 0.25", ahead_camera(), sprite(0.5f, 0.24f), 0.5f},
      {"behind", ahead_camera(), sprite(0.5f, 3), std::nullopt},
      {"across the seam", west, sprite(255.5f, 0.5f), -0.5f},
  };
  for (const Case& c : cases) {
    const BillboardStream stream = build_billboard_instances(std::vector{c.billboard}, &pack, c.camera, false, 0);
    ASSERT_EQ(stream.instances.size(), c.drawn_x ? 1u : 0u) << c.name;
    if (c.drawn_x) {
      EXPECT_FLOAT_EQ(stream.instances[0].pos[0], *c.drawn_x) << c.name;
    }
  }
}

// Opaque instances come first in list order, followed by the translucent ones from far to near,
// and the opaque count marks the split. Modes 2, 3 and 4 are translucent here; 0, 1, 5 and the
// out-of-range 200 are opaque.
TEST(RenderInstanceStreams, OpacityAndGroups) {
  const formats::ImpostorPack pack = two_model_pack();
  struct Mode {
    std::uint8_t translucency;
    float alpha;
  };
  // Listed nearest first so that the translucent ones must be re-sorted far to near.
  const std::vector<Mode> modes = {{2, 1.0f / 3}, {0, 1}, {3, 2.0f / 3}, {1, 1}, {4, 1.0f / 6}, {5, 1}, {200, 1}};
  std::vector<Billboard> list;
  // Each sprite gets its own z, from -2 to -8, so z tells which list entry an instance came from.
  for (std::size_t i = 0; i < modes.size(); ++i) list.push_back(sprite(0.5f, -2.0f - float(i), modes[i].translucency));
  const BillboardStream stream = build_billboard_instances(list, &pack, ahead_camera(), false, 0);
  ASSERT_EQ(stream.instances.size(), modes.size());
  EXPECT_EQ(stream.opaque, 4u);
  const std::vector<float> want_alpha = {1, 1, 1, 1, 1.0f / 6, 2.0f / 3, 1.0f / 3};
  const std::vector<float> want_z = {-3, -5, -7, -8, -6, -4, -2};
  for (std::size_t i = 0; i < want_alpha.size(); ++i) {
    EXPECT_FLOAT_EQ(stream.instances[i].alpha, want_alpha[i]) << i;
    EXPECT_EQ(stream.instances[i].pos[2], want_z[i]) << i;
  }
}

// The fade is linear in the squared distance between 15 and 19 tiles: (19² - d²) / (19² - 15²). At
// 17 that is (361 - 289) / 136 = 72 / 136, and mode 2 multiplies it by a further third. At 19
// nothing is left and the sprite is dropped.
TEST(RenderInstanceStreams, DistanceFade) {
  const formats::ImpostorPack pack = two_model_pack();
  struct Case {
    float distance;
    std::uint8_t translucency;
    std::optional<float> alpha;
  };
  const std::vector<Case> cases = {{10, 0, 1.0f},
                                   {15, 0, 1.0f},
                                   {17, 0, 72.0f / 136},
                                   {17, 2, 72.0f / 136 / 3},
                                   {19, 0, std::nullopt},
                                   {30, 0, std::nullopt}};
  for (const Case& c : cases) {
    Billboard b = sprite(0.5f, 0.5f - c.distance, c.translucency);
    b.distance_fade = true;
    const BillboardStream stream = build_billboard_instances(std::vector{b}, &pack, ahead_camera(), false, 0);
    ASSERT_EQ(stream.instances.size(), c.alpha ? 1u : 0u) << c.distance;
    if (!c.alpha) continue;
    EXPECT_FLOAT_EQ(stream.instances[0].alpha, *c.alpha) << c.distance;
    // A faded sprite counts as translucent even when its mode is opaque, since the final alpha
    // chooses the group.
    EXPECT_EQ(stream.opaque, *c.alpha < 1 ? 0u : 1u) << c.distance;
  }
}

TEST(RenderInstanceStreams, FireAndBoltFilters) {
  // The two particles differ only in the value at the cut-off and in their seed. A value of 0.004
  // is dropped and 0.0041 kept, so seed 3 identifies the survivor.
  const std::vector<FireParticle> fire = {{255.0f, 1, 2, 0.1f, 0.2f, 0.5f, 0.004f, 1},
                                          {255.0f, 1, 2, 0.1f, 0.2f, 0.5f, 0.0041f, 3}};
  const std::vector<FireInstance> f = build_fire_instances(fire, 1.0f, 1.0f);
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].pos, (std::array<float, 3>{-1.0f, 1, 2}));
  EXPECT_EQ(f[0].size, (std::array<float, 2>{0.1f, 0.2f}));
  EXPECT_EQ(f[0].seed, 3.0f);

  // The anchor at 255 lies across the seam from the camera at 1: the whole bolt moves by -256,
  // even the endpoint at 130 that alone would wrap the other way.
  BoltSegment across{255, 10, {254, 1, 10}, {130, 2, 11}, 0.1f, 0.5f, 0.5f, 7};
  // Each copy lowers one value to the cut-off and leaves the other at 0.5, which shows that either
  // one alone is enough to drop a bolt.
  BoltSegment faint = across;
  faint.energy = 0.004f;
  BoltSegment dim = across;
  dim.alpha = 0.004f;
  const std::vector<BoltInstance> b = build_bolt_instances(std::vector{across, faint, dim}, 1.0f, 10.0f);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].p0, (std::array<float, 3>{-2, 1, 10}));
  EXPECT_EQ(b[0].p1, (std::array<float, 3>{-126, 2, 11}));
  EXPECT_EQ(b[0].seed, 7.0f);
}

TEST(RenderInstanceStreams, BufferGrowthAndReuse) {
  struct Capacity {
    std::uint64_t bytes, capacity;
  };
  // Capacity is the byte count rounded up to a power of two, and an exact power stays as it is:
  // 128 remains 128, 129 becomes 256.
  for (const Capacity c : {Capacity{1, 1}, {68, 128}, {128, 128}, {129, 256}, {4096 * 68, 524288}})
    EXPECT_EQ(instance_capacity(c.bytes), c.capacity) << c.bytes;

  auto made = new_offscreen(8, 8);
  ASSERT_TRUE(made) << made.error().message;
  Renderer renderer = std::move(made.value());
  RendererGpu& gpu = *renderer.gpu;
  const Camera camera = ahead_camera();
  // Buffers are made on the first upload that has something to write, so the pointer is still null
  // after this one.
  EXPECT_EQ(upload_world_instances(renderer, camera).bars, 0u);
  EXPECT_TRUE(gpu.bar_instances == nullptr) << "an empty stream writes nothing";

  set_health_bars(renderer, std::vector<HealthBar>(5));  // 120 bytes
  EXPECT_EQ(upload_world_instances(renderer, camera).bars, 5u);
  ASSERT_TRUE(gpu.bar_instances != nullptr);
  EXPECT_EQ(gpu.bar_instances->desc.label, "bar instances");
  EXPECT_EQ(gpu.bar_instances->desc.size, 128u);
  const gpu::BufferRef first = gpu.bar_instances;
  // Two bars take 48 bytes, which would round up to 64 in a new buffer, but the existing 128 bytes
  // suffice and are kept.
  set_health_bars(renderer, std::vector<HealthBar>(2));
  upload_world_instances(renderer, camera);
  EXPECT_TRUE(gpu.bar_instances == first) << "a smaller stream reuses the buffer";
  // The buffer is replaced only once the stream outgrows it: 6 x 24 = 144 bytes exceeds 128, so
  // the capacity becomes 256.
  set_health_bars(renderer, std::vector<HealthBar>(6));  // 144 bytes
  upload_world_instances(renderer, camera);
  EXPECT_EQ(gpu.bar_instances->desc.size, 256u);
  set_health_bars(renderer, {});
  upload_world_instances(renderer, camera);
  EXPECT_EQ(gpu.bar_instances->desc.size, 256u) << "an empty frame keeps the buffer";

  // Without an impostor pack no billboard is drawn and its buffer is never written.
  set_billboards(renderer, {sprite(0.5f, -3)});
  const StreamCounts counts = upload_world_instances(renderer, camera);
  EXPECT_EQ(counts.billboards, 0u);
  EXPECT_TRUE(gpu.billboard_instances == nullptr);
  set_fire_particles(renderer, {{0.5f, 0, -3, 1, 1, 1, 1, 0}});
  set_bolts(renderer, {{0.5f, -3, {0.5f, 0, -3}, {0.5f, 1, -3}, 0.1f, 1, 1, 0}});
  // Fire and bolts need no impostor pack, so both streams are written although the billboards were
  // skipped.
  const StreamCounts more = upload_world_instances(renderer, camera);
  EXPECT_EQ(more.fire, 1u);
  EXPECT_EQ(more.bolts, 1u);
  EXPECT_EQ(gpu.fire_instances->desc.label, "fire instances");
  EXPECT_EQ(gpu.bolt_instances->desc.size, 64u);
}

}  // namespace
}  // namespace ruv::render::draw_order_test
