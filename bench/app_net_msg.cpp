// Writing and reading the two busiest netplay messages: one tick's turn for eight seats, and the
// lobby view of an eight-member lobby.
#include <benchmark/benchmark.h>

#include "app/net/lobby.hpp"
#include "app/net/message.hpp"

namespace {

using namespace ruv::app::net;

Msg eight_seat_turn() {
  msg::Turn turn;
  turn.tick = 4800;
  // The check pairs a tick with a hash. 4800 is 200 x 24, and the server stamps a hash every 24th
  // tick, so this is the larger kind of turn.
  turn.check = std::pair<uint64_t, uint64_t>{4800, 0x9e3779b97f4a7c15ull};
  for (int seat = 0; seat < 8; ++seat) {
    ruv::formats::PortInput in;
    in.thrust = 0.75f;
    // The values differ from seat to seat, so the eight inputs do not all write the same text:
    // strafe runs from 0 to -1.75 and stick_x from 0 to 8400, well inside int16_t.
    in.strafe = -0.25f * static_cast<float>(seat);
    in.yaw_delta = 0.0123f * static_cast<float>(seat + 1);
    in.pitch_delta = -0.004f;
    in.stick_x = static_cast<int16_t>(1200 * seat);
    in.fire_left = seat % 2 == 0;
    in.equip_left = static_cast<uint8_t>(seat);
    in.spell_ring = std::array<uint8_t, 2>{3, 1};
    turn.inputs.push_back(in);
  }
  return turn;
}

Msg eight_member_lobby() {
  ruv::formats::JsonValue rules = ruv::formats::JsonValue::object();
  // Every rule is simply set to true: the keys give the rules object its bulk, and the values stay
  // as short as they can be.
  for (const char* key : {"sim", "gameplay.patches", "gameplay.cheat", "dev.plausible_spellbook",
                          "render.preference.fog_distance", "render.preference.rival_tags",
                          "render.enhancement.map_owned_buildings", "render.enhancement.expose_jar_spells",
                          "render.enhancement.map_extent_fog", "render.enhancement.map_beyond_sight_areas",
                          "render.debug.health_bars", "render.debug.autoaim_hints", "render.debug.map_trigger_areas"}) {
    rules[key] = ruv::formats::JsonValue(true);
  }
  LobbyState state = lobby_state_new("baked/vn1/level-001.obll", rules, ruv::sim::GameId::vn1);
  for (const char* name : {"Ann", "Bo", "Cy", "Di", "Ed", "Flo", "Gus", "Hal"}) {
    // Joining hands out the id under which the models are then stored, so it has to come first.
    const uint32_t id = lobby_member_joins(state, name).value();
    ruv::formats::JsonValue models = ruv::formats::JsonValue::object();
    models["altitude"] = ruv::formats::JsonValue("classic");
    models["thrust"] = ruv::formats::JsonValue("enhanced");
    lobby_member_models(state, id, models);
  }
  // The view is made for a single recipient, id 3, and only after all eight members and their
  // models are in the state.
  return msg::Lobby{lobby_view_for(state, 3)};
}

// Times both directions together: each iteration writes the message to JSON text and decodes that
// same text. The caller builds the message once, so building it is not counted.
void write_and_read(benchmark::State& state, const Msg& message) {
  for (auto _ : state) {
    const std::string text = msg_json(message);
    auto back = decode_msg(text);
    benchmark::DoNotOptimize(back);
  }
  // Writes the message once more after the loop, to show its size without adding to the measured
  // time.
  state.SetLabel(std::to_string(msg_json(message).size()) + " bytes");
}

void BM_NetTurnEightSeats(benchmark::State& state) { write_and_read(state, eight_seat_turn()); }
void BM_NetLobbyEightMembers(benchmark::State& state) { write_and_read(state, eight_member_lobby()); }

BENCHMARK(BM_NetTurnEightSeats)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NetLobbyEightMembers)->Unit(benchmark::kMicrosecond);

}  // namespace
