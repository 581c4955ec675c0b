#include "sim/engine/queries_hud.hpp"

#include <algorithm>

#include "sim/engine/seats.hpp"

namespace ruv::sim {

std::vector<uint32_t> building_chain_types(const World& world, uint32_t type) {
  std::vector<uint32_t> types;
  const auto& table = world.g.assets.bldgprm;
  while (type != 0 && types.size() < 8 && std::find(types.begin(), types.end(), type) == types.end()) {
    types.push_back(type);
    type = type < table.size() ? table[type].link : 0;
  }
  return types;
}

bool seat_is_eliminated(const World& world, uint8_t seat) {
  const uint8_t state = seat_state(world, seat);
  if (state != 1 && state != 2) return false;
  if (!is_vn2(world.game)) return !seat_castle_thing(world, seat).ok;
  RUV_ASSERT(seat < world.g.human_tag.size());
  const uint16_t tag = world.g.human_tag[seat];
  const auto& pool = world.g.ent;
  for (size_t i = 1; i < pool.size(); ++i) {
    const Entity& e = pool[i];
    if (e.class64 == kClassWizard && e.model65 == 2 && e.id24 == tag && (e.flags & kEntHidden) == 0) return false;
  }
  return true;
}

}  // namespace ruv::sim
