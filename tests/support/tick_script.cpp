/*
 * Ticks a small scripted world of each of three games under generated seat controls and folds the
 * outcome into one 64-bit hash per game. scripted_runs owns the loop: it builds a world from a
 * seed, drives one seat through world_tick and hands the session to a callback after each tick.
 * The two public functions differ in that callback: one hashes raw world memory, the other
 * session_hash values. Script values come from seeded ScriptGen sequences, so adding, dropping or
 * reordering a draw shifts the later ones and changes the results.
 */
#include "support/tick_script.hpp"

#include "sim/engine/pool.hpp"
#include "sim/session.hpp"
#include "sim/session_world.hpp"
#include "sim/state_hash.hpp"
#include "support/sim_world.hpp"

namespace ruv::test {
namespace {

using namespace ruv::sim;

// The state carries over between calls, so several calls hash like one call over their bytes
// joined together.
struct Fnv {
  uint64_t h = 0xcbf29ce484222325ull;
  void bytes(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; ++i) {
      h ^= b[i];
      h *= 0x100000001b3ull;
    }
  }
};

// A linear congruential step modulo 2^32; the low 8 bits, which repeat with short periods under
// such a modulus, are dropped.
struct ScriptGen {
  uint32_t s;
  uint32_t next() {
    s = s * 1664525u + 1013904223u;
    return s >> 8;
  }
};

World scripted_world(GameId game, uint32_t seed) {
  World w = make_test_world({.game = game, .pool_slots = 400, .cave = is_vn2(game), .seed = seed});
  for (size_t i = 0; i < w.g.t.height.size(); ++i) w.g.t.height[i] = static_cast<uint8_t>((i * 7 + (i >> 8) * 3) % 40);
  add_test_vaskel(w, 0, 0x8000, 0x8000, 2000);
  w.g.assets.rings = chebyshev_rings();  // the search grid of the shots' hit scans
  ScriptGen g{seed};
  // Things of the walk's classes and a spread of models and states; first-game creatures take
  // their real step.
  for (int i = 0; i < 120; ++i) {
    static constexpr uint8_t kClasses[] = {kClassCreature, kClassEffect, kClassSwitch, kClassShot, kClassScenery,
                                           kClassWizard};
    const uint8_t cls = kClasses[g.next() % 6];
    const auto model = static_cast<uint8_t>(cls == kClassCreature ? 1 + g.next() % 16 : g.next() % 40);
    const auto x = static_cast<uint16_t>(0x7000 + g.next() % 0x2000);
    const auto y = static_cast<uint16_t>(0x7000 + g.next() % 0x2000);
    const auto slot = spawn_test_thing(w, cls, model, x, y, 600);
    if (!slot) break;
    Entity& e = thing(w.g, *slot);
    e.act_life = e.max_life = 500 + g.next() % 1000;
    e.rand = g.next();
    // Only switches and effects take this extra draw, so a thing's class decides where the next
    // thing's draws begin.
    if (cls == kClassSwitch) e.f70 = static_cast<uint8_t>(13 + g.next() % 20);
    if (cls == kClassEffect) e.f70 = static_cast<uint8_t>(g.next() % 3 == 0 ? 30 : 0);
    if (cls == kClassCreature) e.f70 = static_cast<uint8_t>(model * 6);
  }
  return w;
}

// The scripted run of each game; `after_tick` sees the World after every tick.
template <class AfterTick>
void scripted_runs(int ticks, AfterTick&& after_tick) {
  uint32_t seed = 11;
  for (GameId game : {GameId::vn1, GameId::vn1uf, GameId::vn2}) {
    // The session's own flight tier stays as made (one row); only its World is ticked.
    SimSession session = session_default();
    session.world.emplace(scripted_world(game, seed++));
    World& w = *session.world;
    SeatPose pose;
    pose.x = pose.y = 0x8000;
    pose.z = 2000;
    ControllerRow row;
    uint8_t flag = 0;
    // seed has already been incremented above: the first game builds its world from 11 and its
    // controls from 12 * 77 = 924.
    ScriptGen g{seed * 77};
    for (int t = 0; t < ticks; ++t) {
      // The entry is new each tick, while pose, row and flag live outside the loop and keep
      // whatever a tick writes to them.
      SeatTickEntry entry;
      entry.drive.pose = &pose;
      entry.drive.controller_row = is_vn2(game) ? &row : nullptr;
      entry.drive.flag_cell = &flag;
      entry.drive.controls.stick_x = static_cast<int16_t>(static_cast<int>(g.next() % 255) - 127);
      entry.drive.controls.stick_y = static_cast<int16_t>(static_cast<int>(g.next() % 255) - 127);
      entry.drive.controls.forward = g.next() % 3 != 0;
      entry.drive.controls.backward = g.next() % 13 == 0;
      entry.commands.fire_left = g.next() % 5 == 0;
      world_tick(w, std::span<SeatTickEntry>(&entry, 1));
      ++session.tick;
      // The flag marks a game's last tick; with ticks at 0 the callback never runs and both
      // results are empty.
      after_tick(game, session, t == ticks - 1);
    }
  }
}

}  // namespace

std::vector<uint64_t> scripted_tick_digests(int ticks) {
  std::vector<uint64_t> out;
  Fnv d;
  scripted_runs(ticks, [&](GameId, const SimSession& session, bool last) {
    const World& w = *session.world;
    // Entities are hashed as raw memory, so a change to the struct's layout alters the digest even
    // if the run plays out the same.
    d.bytes(w.g.ent.data(), w.g.ent.size() * sizeof(Entity));
    for (uint32_t word : {w.g.rand, uint32_t{w.g.pseudo}, w.g.crt_rand}) d.bytes(&word, sizeof word);
    if (!last) return;
    for (const auto* plane : {&w.g.t.height, &w.g.t.type, &w.g.t.shading, &w.g.t.angle, &w.g.t.ceiling})
      d.bytes(plane->data(), plane->size());
    out.push_back(d.h);
    // Without this reset the next game's digest would also depend on this game's run.
    d = Fnv{};
  });
  return out;
}

std::vector<uint64_t> scripted_hash_trails(int ticks) {
  std::vector<uint64_t> out;
  Fnv d;
  scripted_runs(ticks, [&](GameId, const SimSession& session, bool last) {
    const uint64_t h = session_hash(session);
    uint8_t le[8];
    for (size_t i = 0; i < 8; ++i) le[i] = static_cast<uint8_t>(h >> (8 * i));
    d.bytes(le, 8);
    if (!last) return;
    out.push_back(d.h);
    d = Fnv{};
  });
  return out;
}

}  // namespace ruv::test

#ifdef RUV_SCRIPTED_VALUES_MAIN
// The committed values of the scripted runs (scripts/scripted_tick_values.sh): the tick digests,
// then the state-hash trails, one line per game.
#include <cstdio>
int main() {
  for (uint64_t h : ruv::test::scripted_tick_digests(2000)) std::printf("digest %016llx\n", static_cast<unsigned long long>(h));
  for (uint64_t h : ruv::test::scripted_hash_trails(2000)) std::printf("trail %016llx\n", static_cast<unsigned long long>(h));
  return 0;
}
#endif
