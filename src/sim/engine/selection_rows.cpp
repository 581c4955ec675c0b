#include "sim/engine/selection_rows.hpp"

#include <algorithm>

#include "sim/engine/wizard_names.hpp"

namespace ruv::sim {
namespace {

int32_t distance_sq(uint16_t x, uint16_t y, uint16_t px, uint16_t py) {
  const int32_t dx = static_cast<int16_t>(static_cast<uint16_t>(x - px));
  const int32_t dy = static_cast<int16_t>(static_cast<uint16_t>(y - py));
  return static_cast<int32_t>(static_cast<uint32_t>(dx * dx) + static_cast<uint32_t>(dy * dy));
}

const Entity& pool_entity(const World& world, uint16_t slot) {
  RUV_ASSERT(slot < world.g.ent.size());
  return world.g.ent[slot];
}

}  // namespace

void collect_candidate_rows_vn2(const World& world, std::span<const uint16_t> slots, uint16_t px, uint16_t py,
                                std::vector<CandidateRowVn2>& rows) {
  for (uint16_t s : slots) {
    const Entity& e = pool_entity(world, s);
    rows.push_back({s, e.f146, e.x, e.y, distance_sq(e.x, e.y, px, py)});
  }
}

void collect_candidate_rows_vn1(const World& world, std::span<const uint16_t> slots, uint16_t px, uint16_t py,
                                std::vector<CandidateRowVn1>& rows) {
  for (uint16_t s : slots) {
    const Entity& e = pool_entity(world, s);
    rows.push_back({s, e.f146, e.x, e.y, e.z, 0, distance_sq(e.x, e.y, px, py)});
  }
}

void collect_awake_order(const World& world, std::span<const uint8_t> chain_ids, std::vector<uint64_t>& rows) {
  const auto& chains = world.g.mob_chains.chains;
  for (uint8_t id : chain_ids)
    if (id < chains.size()) rows.insert(rows.end(), chains[id].begin(), chains[id].end());
}

void collect_rival_rows(const World& world, std::vector<OpponentSummary>& rows) {
  for (const RivalVn1& rival : world.rivals) {
    const Entity& wizard = pool_entity(world, rival.wizard);
    RUV_ASSERT(rival.wizard_number < 8);
    OpponentSummary o;
    o.wizard_number = rival.wizard_number;
    o.name = std::string(wizard_name_table(world.game)[rival.wizard_number]);
    o.tally_row = world.kill_tally[rival.wizard_number];
    o.x = static_cast<float>(wizard.x) / 256.0f;
    o.y = static_cast<float>(wizard.y) / 256.0f;
    o.z = static_cast<float>(wizard.z) / 256.0f;
    o.mana = rival.mana;
    o.mana_capacity = rival.mana_max;
    o.life_fraction = wizard.max_life == 0 ? 0.0f
                                           : std::min(static_cast<float>(std::max(wizard.act_life, 0)) /
                                                          static_cast<float>(wizard.max_life),
                                                      1.0f);
    o.out = rival.eliminated;
    o.active = wizard.f70 == 1 ? static_cast<uint8_t>(rival.eliminated ^ 1u) : 0;
    o.invisible = rival.invisible_up;
    rows.push_back(std::move(o));
  }
}

std::vector<OpponentSummary> collect_rival_views(const World& world) {
  std::vector<OpponentSummary> rows;
  rows.reserve(world.rivals.size());
  collect_rival_rows(world, rows);
  return rows;
}

}  // namespace ruv::sim
