// Netplay inputs from untrusted peers through the game host: every PortInput a client sends ends
// up, unchanged, in the host's host_step (and in every other client's session), so no input may
// stop the simulation. A level of each game is started once with two seats and a rival; each
// input runs a copy of one of them for up to 8 ticks.
//
// Input: byte 0 chooses the game; then per tick a header byte (bit 7: the seat in bits 0-2 is
// listed as left) and 39 bytes per seat: five floats as raw bits, the stick, a byte of flags, a
// byte telling which optional fields are present, and their values.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "app/config/config.hpp"
#include "app/config/rules.hpp"
#include "app/net/host_game.hpp"
#include "support/baked_tree.hpp"
#include "support/play_app.hpp"
#include "support/python_ref.hpp"
#include "harness.hpp"

namespace fuzz_app_net_host_input {

namespace {

using ruv::formats::PortInput;
using ruv::sim::GameId;

constexpr GameId kGames[] = {GameId::vn1, GameId::vn1uf, GameId::vn2};
constexpr size_t kSeats = 2;
constexpr int kMaxTicks = 8;

// The three hosts, each just after its start.
std::vector<ruv::app::net::HostedGame>& started_hosts() {
  static std::vector<ruv::app::net::HostedGame> hosts = [] {
    const std::filesystem::path root = ruv::test::temp_path("fuzz-host-tree");
    ruv::test::write_seated_play_tree(root / "baked");
    ruv::app::Config config = ruv::app::default_config();
    config.sim.parameters.entity_pool_size = 1000;
    std::vector<ruv::app::net::HostedGame> out(3);
    for (size_t g = 0; g < 3; ++g) {
      ruv::app::net::HostStartRequest request;
      request.seats = {0, 1};
      request.names = {"a", "b"};
      request.models = {ruv::formats::JsonValue{}, ruv::formats::JsonValue{}};
      request.level = (root / "baked" / std::string(ruv::sim::to_string(kGames[g])) / "level-000.obll").string();
      request.rules = ruv::app::session_rules_of(config);
      request.ai = 1;
      if (const ruv::Status started = out[g].host_start_level(request); !started) {
        std::fprintf(stderr, "error: %s\n", started.error().message.c_str());
        std::abort();
      }
    }
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    return out;
  }();
  return hosts;
}

struct Bytes {
  const uint8_t* p;
  size_t n;
  template <class T>
  T take() {
    T v{};
    if (n >= sizeof(T)) {
      std::memcpy(&v, p, sizeof(T));
      p += sizeof(T);
      n -= sizeof(T);
    } else {
      n = 0;
    }
    return v;
  }
};

PortInput read_input(Bytes& b) {
  PortInput in;
  for (float* f : {&in.thrust, &in.strafe, &in.lift, &in.yaw_delta, &in.pitch_delta}) *f = b.take<float>();
  in.stick_x = b.take<int16_t>();
  in.stick_y = b.take<int16_t>();
  const uint8_t flags = b.take<uint8_t>();
  in.fire_left = flags & 1;
  in.fire_right = flags & 2;
  in.full_stop = flags & 4;
  in.respawn = flags & 8;
  in.demolish = flags & 16;
  in.barrel_roll = flags & 32;
  in.vn2_park = flags & 64;
  in.suicide = flags & 128;
  const uint8_t present = b.take<uint8_t>();
  const uint8_t equip_left = b.take<uint8_t>(), equip_right = b.take<uint8_t>();
  const std::array<uint8_t, 3> select{b.take<uint8_t>(), b.take<uint8_t>(), b.take<uint8_t>()};
  const std::array<uint8_t, 2> ring{b.take<uint8_t>(), b.take<uint8_t>()};
  in.raw_dx = b.take<int16_t>();
  const uint8_t move = b.take<uint8_t>();
  const int16_t speed = b.take<int16_t>();
  const uint8_t cheat = b.take<uint8_t>();
  if (present & 1) in.equip_left = equip_left;
  if (present & 2) in.equip_right = equip_right;
  if (present & 4) in.vn2_select = select;
  if (present & 8) in.spell_ring = ring;
  if (present & 16) in.vn1_move_byte = move;
  if (present & 32) in.vn2_cmd_speed = speed;
  if (present & 64) in.cheat = cheat;
  return in;
}

}  // namespace

RUV_FUZZ_ENTRY(data, size) {
  if (size < 1) return 0;
  // Assigned over a kept copy, so that the World's buffers are reused rather than allocated anew.
  static std::vector<ruv::app::net::HostedGame> work = started_hosts();
  ruv::app::net::HostedGame& host = work[data[0] % 3];
  host = started_hosts()[data[0] % 3];
  Bytes b{data + 1, size - 1};
  for (int tick = 0; tick < kMaxTicks && b.n > 0; ++tick) {
    const uint8_t header = b.take<uint8_t>();
    std::vector<uint8_t> left;
    if (header & 0x80) left.push_back(header & 7);
    std::vector<PortInput> inputs;
    for (size_t s = 0; s < kSeats; ++s) inputs.push_back(read_input(b));
    host.host_step(inputs, left);
  }
  return 0;
}

}  // namespace fuzz_app_net_host_input
