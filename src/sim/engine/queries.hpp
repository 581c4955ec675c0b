#pragma once
// Queries on one seat or on the whole World that the rules and the application share: the first
// game's castability and token-ownership tests, handing a seat its pose, the rivals' truce, and the
// read-only views of the overhead map and the probe tools.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "sim/engine/tick_context.hpp"
#include "sim/engine/world.hpp"

namespace ruv::sim {

// Whether the seat may cast the first-game spell (0..23) now: always in grant mode; never for a
// seat that is not alive; the castle's mana must reach the spell's castle need unless the seat's
// token carries flag bit 18; then the seat's mana must reach the cost (Create Castle: 1000, or its
// token's f136 when positive), compared unsigned.
bool vn1_spell_castable(const World& world, uint8_t seat, uint8_t spell);

// The seat that owns a first-game spell token: by its holder tag (f144), else by the seats' ring
// tokens, as the token-owner switches choose. None without a match.
std::optional<uint8_t> vn1_token_owner_seat(const World& world, uint16_t token, uint8_t spell);

struct PackedPose {
  uint16_t x = 0;
  uint16_t y = 0;
  int16_t z = 0;
  uint16_t heading = 0;
};

// Hands the seat its pose for the tick: the context's seat, the scratch row, the vaskel and pose
// row, the heading (unless RUV_NO_HUMAN_HEADING_AT_ADOPT is set), the map-cell link, then
// sync_human_record.
void adopt_seat_pose(World& world, uint8_t seat, PackedPose pose, TickContext& context);

// Moves the pose `step` units along the heading through the cave sweep; with `counter`, a move that
// ends in a cave cell counts 1. A taken move keeps z at least 256 above the ground.
void push_seat_pose(const World& world, SeatPoint& pose, uint32_t* counter, uint16_t heading, int16_t step);

// A respawning first-game seat's truce: the rivals' hate toward its wizard number becomes 40927.
void truce_rivals_toward(World& world, uint8_t seat);

struct MapMarker {
  float x = 0;  // cells
  float y = 0;
  float radius = 0;
  uint8_t kind = 0;  // 0 switch, 1 creature switch, 2 exit, 3 effect 36, 4 objective
  bool operator==(const MapMarker&) const = default;
};
// The overhead map's markers: entities in slot order, then the open objective rows.
std::vector<MapMarker> collect_map_markers(const World& world);

// One entity as the flocking probe lists it.
struct ThingView {
  uint64_t slot = 0;
  int32_t life = 0;
  uint32_t flags = 0;
  uint16_t owner = 0;
  uint16_t x = 0;
  uint16_t y = 0;
  int16_t z = 0;
  uint16_t heading = 0;
  uint16_t aim_heading = 0;
  int16_t speed = 0;
  int16_t cruise_speed = 0;
  int16_t speed_bonus = 0;
  int16_t awake = 0;
  int16_t site_z = 0;
  uint16_t leader = 0;
  uint16_t chain_next = 0;
  uint16_t target = 0;
  uint16_t hit_source = 0;
  uint8_t state = 0;
  uint8_t frame_counter = 0;
  uint8_t variant = 0;
  bool operator==(const ThingView&) const = default;
};
ThingView thing_view(const World& world, uint16_t slot);

// The flock probe's view of one entity: its slot and its block map, one byte per map cell (y * 256 + x)
// for its type row: bit 0 too steep, bit 1 a tile its type may not enter.
struct ThingProbeView {
  uint16_t slot = 0;
  std::vector<uint8_t> block_map;
  bool operator==(const ThingProbeView&) const = default;
};

// The first entity of the class and model with act_life >= 0 (hidden or not), as the probe views it.
std::optional<ThingProbeView> find_thing_by_class(const World& world, uint8_t class64, uint8_t model65);
// Every entity of the class and model that is not hidden (flag 0x400), in slot order.
std::vector<ThingView> find_things_by_class(const World& world, uint8_t class64, uint8_t model65);

// The names of the verbs whose fallback bit is set, by increasing bit.
std::vector<std::string_view> active_verb_names(const World& world);

}  // namespace ruv::sim
