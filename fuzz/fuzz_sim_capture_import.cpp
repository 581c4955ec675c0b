// Capture imports over arbitrary bytes. The first byte picks the game (even: first, odd: second)
// and, for the second game, the number of player records; the next two the local player and the
// human's vaskel slot. The rest is read as patches of the decoded view: a selector byte (below 200 a
// thing record, else a player record or a list entry), a 16-bit index, an offset byte, a length byte
// and that many bytes. The view is imported into a 64-slot world of its game; the pool invariants
// must hold (the human's slot a hole) and two world ticks run.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "sim/engine/capture_import.hpp"
#include "sim/engine/pool.hpp"
#include "sim/session.hpp"
#include "support/sim_world.hpp"
#include "harness.hpp"

namespace fuzz_sim_capture_import {

namespace {

using namespace ruv::sim;

void check(bool ok) {
  if (!ok) __builtin_trap();
}

struct Input {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  uint8_t next() { return at < size ? data[at++] : 0; }
  uint16_t next16() { return static_cast<uint16_t>(next() | next() << 8); }
  bool more() const { return at < size; }
};

template <size_t N>
void patch(std::array<uint8_t, N>& record, Input& in) {
  const size_t offset = in.next() % N;
  const size_t length = in.next() % 16;
  for (size_t k = 0; k < length && in.more(); ++k) record[(offset + k) % N] = in.next();
}

template <class View>
void read_patches(View& v, Input& in) {
  while (in.more()) {
    const uint8_t selector = in.next();
    const uint16_t index = in.next16();
    if (selector < 200) {
      patch(v.things[index % v.things.size()], in);
    } else if (selector < 230) {
      if (!v.players.empty()) patch(v.players[index % v.players.size()], in);
    } else if (selector < 243) {
      v.list_a.push_back(index);
    } else {
      v.list_b.push_back(index);
    }
  }
}

}  // namespace

RUV_FUZZ_ENTRY(data, size) {
  // Each run starts from copies of fresh sessions and blank views; assigning into the same objects
  // keeps their buffers, so a run costs copies, not page faults.
  static const SimSession fresh_vn1 = session_new(ruv::test::make_level_like_test_world(GameId::vn1, 64));
  static const SimSession fresh_vn2 = session_new(ruv::test::make_level_like_test_world(GameId::vn2, 64));
  static const Vn1StructImage blank_vn1 = [] {
    Vn1StructImage v;
    v.players.resize(kVn1Players);
    v.things.resize(kCaptureThings);
    v.links.resize(kCaptureThings);
    return v;
  }();
  static const Vn2StructImage blank_vn2 = [] {
    Vn2StructImage v;
    v.things.resize(kCaptureThings);
    v.word_table.resize(kVn2WordTableRows);
    return v;
  }();
  static SimSession session;
  static Vn1StructImage v1;
  static Vn2StructImage v2;
  Input in{data, size};
  const uint8_t game = in.next();
  const bool second = (game & 1) != 0;
  const uint8_t local = in.next() % 10;
  const uint16_t mount = static_cast<uint16_t>(in.next() % 70);
  session = second ? fresh_vn2 : fresh_vn1;
  World& world = *session.world;
  ruv::Result<CaptureImportReport> report = ruv::make_error("none");
  if (!second) {
    v1 = blank_vn1;
    v1.local_player = local;
    if (local < 8) cap_put_u16(v1.players[local], vn1_player::mount, mount);
    v1.things[mount][vn1_thing::class_] = kClassWizard;
    read_patches(v1, in);
    report = bind_take_to_world(world, v1);
  } else {
    v2 = blank_vn2;
    v2.players.resize((game >> 1) % 9);
    v2.local_player = local;
    if (local < v2.players.size()) cap_put_u16(v2.players[local], vn2_player::mount, mount);
    v2.things[mount][vn2_thing::class_] = kClassWizard;
    read_patches(v2, in);
    report = apply_take_tick(world, v2);
  }
  check(world.strict_retail == 1);
  if (!report.ok()) return 0;
  const uint16_t hole = report->vaskel_slot;
  check(ruv::test::check_pool_invariants(world.g, {&hole, 1}).empty());
  for (int t = 0; t < 2; ++t) session_step_single(session, FlightInput{});
  return 0;
}

}  // namespace fuzz_sim_capture_import
