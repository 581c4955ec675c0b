#pragma once
// Read-only queries the application makes between ticks for its HUD, save records and debug
// overlay, and the elimination test the objective rules share. None changes the World; each
// returns a fresh result. Positions are map cells (world units / 256). Every query taking a seat
// wants one below the seat count.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/engine/world.hpp"

namespace ruv::sim {

struct ObjectiveMarker {
  float x = 0;
  float y = 0;
  uint8_t nearest = 0;  // 1 on the marker nearest to the seat
  uint8_t point = 0;    // 1 for a point objective
  bool operator==(const ObjectiveMarker&) const = default;
};

struct ItemMarker {
  float x = 0;
  float y = 0;
  float radius = 0;     // cells, at least 0.5
  uint8_t hostile = 0;  // the switch brings a hostile creature or effect
  bool operator==(const ItemMarker&) const = default;
};

struct SwitchView {
  float x = 0;
  float y = 0;
  uint8_t model = 0;
  bool operator==(const SwitchView&) const = default;
};

struct SeatStatus {
  int32_t life = 0;  // 0..10000
  int32_t max_life = 10000;
  int16_t grace = 0;
  uint8_t alert_kind = 0;
  uint8_t alert_ticks = 0;
  uint8_t countdown = 0;
  uint8_t state = 0;
  uint8_t lost = 0;
  bool castle_alert = false;
  bool player_alert = false;
  bool balloon_alert = false;
  bool has_castle = false;
  bool operator==(const SeatStatus&) const = default;
};

struct BalloonGauge {
  uint32_t present = 0;
  float life = 0;  // fractions 0..1
  float mana = 0;
  bool operator==(const BalloonGauge&) const = default;
};

struct SpellPanel {
  std::vector<BalloonGauge> balloons;  // empty without a castle
  uint32_t has_castle = 0;
  int32_t castle_mana = 0;
  int32_t castle_capacity = 0;
  uint8_t castle_level = 0;
  std::array<bool, 24> owned{};
  std::array<bool, 24> ready{};
  std::array<bool, 24> castable{};
  std::array<float, 24> charge{};
  std::array<int32_t, 24> cost{};
  std::array<uint8_t, 24> level_caps{};
  uint32_t has_castle_life = 0;  // has_castle again, with the castle's life pair
  int32_t castle_life = 0;       // castle life and maximum: meaningful only with a castle
  int32_t castle_max_life = 1;
  int32_t mana = 0;
  int32_t mana_capacity = 0;
  int32_t owned_mana = 0;
  uint32_t world_mana = 0;
  OptByte hand0;
  OptByte hand1;
  uint16_t objective_percent = 0;
  uint8_t won = 0;
  bool operator==(const SpellPanel&) const = default;
};

// The markers of the current open objective row, the one nearest the seat flagged.
std::vector<ObjectiveMarker> hud_objective_markers(const World& world, uint8_t seat);
// The seat's mana capacity above the starting 1000 as a percentage of the world's mana, 0..100.
uint32_t mana_percent(const World& world, uint8_t seat);
SeatStatus hud_seat_status(const World& world, uint8_t seat);
SpellPanel hud_spell_panel(const World& world, uint8_t seat);
// The screen flash of the seat's event row: 0 without one, falling from 1 for kind 11, 1 above.
float seat_flash_level(const World& world, uint8_t seat);
// The visible switches whose items are bound or bring something hostile.
std::vector<ItemMarker> hud_level_item_markers(const World& world);
// The visible switches of the models the HUD draws.
std::vector<SwitchView> list_things_for_hud(const World& world);

// The building types of a chain: the type itself (none for 0), then each entry's next type in the
// bldgprm table, stopping at 0, a repeat, a type outside the table or after 8 types.
std::vector<uint32_t> building_chain_types(const World& world, uint32_t type);

// A dying or dead seat without a castle (first game: seat_castle_thing; second game: no visible
// castle carrying the seat's tag).
bool seat_is_eliminated(const World& world, uint8_t seat);

// "c<class>m<model> drilldown: total N, ring-family N; states S×N ...; owners O×N ..." over the
// entities of the class and model: the three commonest states and owners.
std::string count_things_by_state(const World& world, uint8_t class64, uint8_t model65);

}  // namespace ruv::sim
