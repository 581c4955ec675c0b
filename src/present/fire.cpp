#include "present/fire.hpp"

#include <algorithm>

namespace ruv::present {

void update_fire_emitters(std::vector<FireEmitter>& emitters, std::span<const sim::FireView> reports) {
  for (FireEmitter& e : emitters) e.age += 1.0f;
  for (const sim::FireView& r : reports) {
    const auto generation = static_cast<int32_t>(r.slot_generation);
    const auto index = static_cast<uint16_t>(r.index);
    const auto same = [&](const FireEmitter& e) { return e.index == index && e.generation == generation; };
    const auto found = std::find_if(emitters.begin(), emitters.end(), same);
    if (found != emitters.end()) {
      found->x = r.x, found->y = r.y, found->base_height = r.z, found->age = r.life_lost;
      continue;
    }
    emitters.push_back({generation, r.x, r.y, r.z, r.life_lost, static_cast<float>(r.fire_key), index});
  }
  std::erase_if(emitters, [](const FireEmitter& e) { return e.age >= e.life + kFireLingerTicks; });
}

}  // namespace ruv::present
