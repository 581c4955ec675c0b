#pragma once
// Soak levels: one synthetic level of each game and sky ("vn1", "vn1uf", "vn2-day", "vn2-night",
// "vn2-cave") built by the level build over hilly ground, holding a thing of every (class, model)
// the population table knows (a few models of the open-ended rows), three rivals with castles to
// build and spells to cast, and the human seat on wizard 0 driven by a scripted input. A soak run
// ticks such a session, checks the pool invariants and records the session hash every 100 ticks,
// and can carry the session through a snapshot into a freshly built one on the way.
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sim/session.hpp"

namespace ruv::test {

inline constexpr uint64_t kSoakPool = 1000;
inline constexpr uint64_t kSoakTrailStep = 100;  // ticks between trail entries and invariant checks

// "vn1", "vn1uf", "vn2-day", "vn2-night", "vn2-cave".
std::span<const std::string_view> soak_level_names();
bool is_soak_level(std::string_view level);

// The (class, model) pairs placed on the level, one thing each: every model of each population row
// of the level's game, the first three of an open-ended row.
struct SoakThing {
  uint16_t class_ = 0;
  uint16_t model = 0;
};
std::vector<SoakThing> soak_level_things(std::string_view level);

// The freshly built session of the level with a pool of `pool` slots; the same arguments give the
// same session. An unknown level aborts.
sim::SimSession soak_level_session(std::string_view level, uint64_t pool = kSoakPool);

// The human seat's input on tick `tick` (a function of the tick alone): flying, turning, strafing,
// firing both hands and, in the first game, the move keys.
sim::FlightInput soak_input(std::string_view level, uint64_t tick);

// Every shot model of the level's game: the first game's models 0 to 18 but 6 and 15 (none is made);
// the second game's shot kinds, the arrow (13) and the creature shots 20 and 21.
std::span<const uint8_t> soak_shot_models(std::string_view level);

// A salvo over the whole map: `count` shots of `models` in turn, each at a random point 400 to
// 1,199 above the ground, flying off at a random heading and a pitch up to an eighth of a turn down.
// Each model is made by its own constructor (the first game's rival spell shots as the rivals make
// them); the creature shots 20 and 21 are fired by the salvo's previous shot (so never first) and
// then moved to their point. Stops at the first shot not made (a full pool); returns the number made.
size_t fire_soak_salvo(sim::World& world, std::mt19937& rng, size_t count, std::span<const uint8_t> models);

struct SoakRun {
  std::vector<uint64_t> trail;  // session_hash after every trail step: tick 100, 200, ...
  uint64_t trail_hash = 0;      // FNV-1a 64 of the trail, each value as 8 little-endian bytes
  std::string fault;            // the first pool invariant broken ("tick N: ..."), or empty
  // Per restore: "restore at tick N: ..." when the restored session's hash is not the one snapshot.
  std::vector<std::string> restore_notes;
};

// Runs `ticks` ticks of the level's session; after each tick listed in `restore_at` the session is
// snapshot and restored into a freshly built session of the level, which carries on. Stops at the
// first broken pool invariant. A shorter trail step (down to 1) finds the tick where two runs part.
SoakRun run_soak(std::string_view level, uint64_t ticks, std::span<const uint64_t> restore_at = {},
                 uint64_t pool = kSoakPool, uint64_t trail_step = kSoakTrailStep);

}  // namespace ruv::test
