/*
 * Decides what is drawn in front of what on a map that repeats every 256 tiles, and builds the bar
 * instances. Billboards first get painter keys, with -1 for those outside a body. The translucent
 * sort then takes an instance's key as it stands when it is 0 or more, and falls back to a tile
 * distance when it is negative. The sign is therefore part of the contract, and member keys are
 * held at 0 or above.
 */
#include "render/draw_order.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <cstdint>
#include <unordered_map>

namespace ruv::render {

float wrap_offset(float d) {
  if (d > 128.0f) return d - 256.0f;
  if (d < -128.0f) return d + 256.0f;
  return d;
}

namespace {

// x' = camera + ((x - camera + 128) mod 256) - 128, the modulo non-negative.
float wrap_by_modulo(float v, float camera) {
  // fmod keeps the sign of its dividend, hence the added 256 below. With camera 250 and v 3, -119
  // becomes 137 and the result is 259, nine tiles ahead of the camera.
  float m = std::fmod(v - camera + 128.0f, 256.0f);
  if (m < 0) m += 256.0f;
  return camera + m - 128.0f;
}

// std::fmin and std::fmax return the other operand when one is NaN.
float nan_min(float a, float b) { return std::fmin(a, b); }
float nan_max(float a, float b) { return std::fmax(a, b); }

}  // namespace

std::vector<float> painter_keys(std::span<const Billboard> billboards, float camera_x, float camera_z,
                                bool segment_order) {
  std::vector<float> keys(billboards.size(), -1.0f);
  if (!segment_order) return keys;
  struct Member {
    std::size_t index;
    float x, z, d;
  };
  std::vector<Member> members;
  std::unordered_map<std::uint16_t, std::size_t> by_id;  // id -> place in `members`
  for (std::size_t i = 0; i < billboards.size(); ++i) {
    const Billboard& b = billboards[i];
    if (!b.member) continue;
    const float x = wrap_by_modulo(b.x, camera_x);
    const float z = wrap_by_modulo(b.z, camera_z);
    const float d = std::max(0.0f, std::hypot(x - camera_x, z - camera_z) - 0.5f);
    keys[i] = d;
    // A repeated id overwrites the earlier place, so links resolve to the last member that carries
    // it.
    by_id[b.member->id] = members.size();
    members.push_back({i, x, z, d});
  }
  std::vector<std::size_t> order(members.size());
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
  // Highest rank first: a parent's key is derived from its follower's, so a higher-ranked follower
  // must have its final key before its parent's own link is handled.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return billboards[members[a].index].member->rank > billboards[members[b].index].member->rank;
  });
  for (const std::size_t k : order) {
    const Member& follower = members[k];
    const MemberLink& link = *billboards[follower.index].member;
    if (link.rank == 0) continue;
    const auto found = by_id.find(link.parent);
    if (found == by_id.end()) continue;
    const Member& parent = members[found->second];
    const float separation = std::hypot(parent.x - follower.x, parent.z - follower.z);
    // Only links lying mostly across the view are adjusted. With parent distance 5, follower 4.5
    // and separation 1.5, 0.75 covers the gap of 0.5, so the parent's key drops to 4.5 - 1/1024;
    // the floor is its own distance minus 1.
    if (0.5f * separation >= std::fabs(parent.d - follower.d)) {
      float& key = keys[parent.index];
      key = nan_max(0.0f, nan_max(nan_min(key, keys[follower.index] - 1.0f / 1024.0f), parent.d - 1.0f));
    }
  }
  return keys;
}

float translucent_sort_key(const BillboardInstance& instance, float camera_x, float camera_z) {
  if (instance.key >= 0) return instance.key;
  return std::hypot(std::floor(instance.pos[0]) + 0.5f - camera_x, std::floor(instance.pos[2]) + 0.5f - camera_z) -
         0.5f;
}

void sort_translucent(std::vector<BillboardInstance>& instances, float camera_x, float camera_z) {
  struct Keyed {
    float key;
    BillboardInstance instance;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(instances.size());
  for (const BillboardInstance& instance : instances)
    keyed.push_back({translucent_sort_key(instance, camera_x, camera_z), instance});
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    // The operands are swapped for descending order. strong_order also ranks NaN, which plain <
    // cannot, so the comparator stays valid for the sort.
    const std::strong_ordering by_key = std::strong_order(b.key, a.key);
    if (by_key != 0) return by_key < 0;
    return std::strong_order(a.instance.chain, b.instance.chain) < 0;
  });
  for (std::size_t i = 0; i < keyed.size(); ++i) instances[i] = keyed[i].instance;
}

std::vector<BarInstance> build_bar_instances(std::span<const HealthBar> bars, float camera_x, float camera_z) {
  std::vector<BarInstance> out;
  out.reserve(bars.size());
  for (const HealthBar& bar : bars) {
    BarInstance instance{};
    instance.pos = {camera_x + wrap_offset(bar.x - camera_x), bar.y, camera_z + wrap_offset(bar.z - camera_z)};
    instance.size = {bar.width, 0.09f};
    instance.frac = std::clamp(bar.fraction, 0.0f, 1.0f);
    out.push_back(instance);
  }
  return out;
}

}  // namespace ruv::render
