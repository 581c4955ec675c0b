// Runs one walk step of a stolen second-game spell token per case read from standard input, for
// the model stolen_token_model.py to check.
//
// Input: one case per line, "ground x y z counter row_x row_y row_z row_yaw row_pitch target
// tx ty tz theading", where target is 0 (alive), 1 (none), 2 (dead) or 3 (hidden). Output: one
// line per case, "x y z state counter thief_target".
#include <cstdint>
#include <cstdio>

#include "sim/engine/pool.hpp"
#include "sim/engine/spell_tokens.hpp"
#include "support/sim_world.hpp"
#include "dump_main.hpp"

namespace stolen_token_dump {

RUV_SIM_DUMP_MAIN("ruv_sim_stolen_token_dump") {
  using namespace ruv::sim;
  int ground, x, y, z, counter, rx, ry, rz, ryaw, rpitch, target, tx, ty, tz, theading;
  while (std::scanf("%d %d %d %d %d %d %d %d %d %d %d %d %d %d %d", &ground, &x, &y, &z, &counter, &rx, &ry, &rz,
                    &ryaw, &rpitch, &target, &tx, &ty, &tz, &theading) == 15) {
    World w = ruv::test::make_test_world({.game = GameId::vn2, .ground = static_cast<uint8_t>(ground)});
    const uint16_t thief = *ruv::test::add_test_vaskel(w, 0, 1000, 1000, 0);
    const uint16_t token = *ruv::test::spawn_test_thing(w, kClassVn2Token, 4, static_cast<uint16_t>(x),
                                                        static_cast<uint16_t>(y), static_cast<int16_t>(z));
    const uint16_t prey = *ruv::test::spawn_test_thing(w, kClassWizard, 1, static_cast<uint16_t>(tx),
                                                       static_cast<uint16_t>(ty), static_cast<int16_t>(tz));
    Entity& p = w.g.ent[prey];
    p.f30 = static_cast<uint16_t>(theading);
    p.act_life = target == 2 ? -1 : 100;
    if (target == 3) p.flags |= kEntHidden;
    Entity& t = w.g.ent[token];
    t.f70 = 78;
    t.id24 = thief;
    t.f50 = static_cast<int16_t>(counter);
    t.f40 = target == 1 ? 0 : prey;
    TickInput in;
    in.pose = TickPose{static_cast<uint16_t>(rx), static_cast<uint16_t>(ry), static_cast<int16_t>(rz),
                       static_cast<uint16_t>(ryaw), static_cast<uint16_t>(rpitch), 0};
    tick_vn2_spell_token(w, token, std::span<const TickInput>(&in, 1));
    const Entity& e = w.g.ent[token];
    std::printf("%u %u %d %u %d %u\n", unsigned{e.x}, unsigned{e.y}, int{e.z}, unsigned{e.f70}, int{e.f50},
                unsigned{e.f40});
  }
  return 0;
}

}  // namespace stolen_token_dump
