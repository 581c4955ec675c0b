// Fires second-game rival spells for the oracle script vn2_rival_launch_oracle.py to check.
//
// Input (text on standard input): a count, then per case 17 integers: spell, mode byte, amount,
// token level, has-record flag, wizard x, y, z, f78, f126, heading, pitch, token f140, token f30,
// launch charge, wizard random word, 16-bit random flag.
// Output: "K kind <fields>" for every shot kind of the table (a fresh shot at the origin), then per
// case "C index wizard token", one "N slot class model x y z <fields>" line per entity the launch
// made, and "R rand charge" (the wizard's random word and the launch charge afterwards). <fields>:
// id24 f68 f69 f140 f44 f71 f30 f32 f34 f36 f126 f40 f26 dest_x dest_y site_z f52 f54 f144.
#include <cinttypes>
#include <cstdio>
#include <vector>

#include "sim/engine/pool.hpp"
#include "sim/engine/world.hpp"
#include "sim/vn2/proj.hpp"
#include "sim/vn2/rivals.hpp"
#include "support/sim_world.hpp"
#include "dump_main.hpp"

namespace vn2_rival_launch_oracle_dump {

namespace {

using namespace ruv::sim;

void print_fields(const Entity& e) {
  std::printf(" %u %u %u %d %u %u %u %u %u %u %d %u %d %u %u %d %u %u %u\n", unsigned{e.id24}, unsigned{e.f68},
              unsigned{e.f69}, e.f140, unsigned{e.f44}, unsigned{e.f71}, unsigned{e.f30}, unsigned{e.f32},
              unsigned{e.f34}, unsigned{e.f36}, int{e.f126}, unsigned{e.f40}, int{e.f26}, unsigned{e.dest_x},
              unsigned{e.dest_y}, int{e.site_z}, unsigned{e.f52}, unsigned{e.f54}, unsigned{e.f144});
}

World flat_world() {
  World w = ruv::test::make_vn2_test_world({.pool_slots = 200});
  std::fill(w.g.t.height.begin(), w.g.t.height.end(), ruv::test::kVn2TestGround);
  return w;
}

}  // namespace

RUV_SIM_DUMP_MAIN("ruv_sim_vn2_rival_launch_dump") {
  for (uint8_t kind = 0; kind <= 30; ++kind) {
    World w = flat_world();
    const auto s = spawn_vn2_shot(w, kind, 0, 0, 0);
    if (!s) continue;
    std::printf("K %u", unsigned{kind});
    print_fields(w.g.ent[*s]);
  }
  int count = 0;
  if (std::scanf("%d", &count) != 1) return 1;
  for (int i = 0; i < count; ++i) {
    long long v[17];
    for (long long& x : v)
      if (std::scanf("%lld", &x) != 1) return 1;
    const auto spell = static_cast<uint8_t>(v[0]);
    World w = flat_world();
    auto table = ruv::test::default_vn2_test_spells();
    for (auto& level : table[spell].levels) {
      level.amount = static_cast<int32_t>(v[2]);
      level.mode = static_cast<uint8_t>(v[1]);
    }
    ruv::test::install_vn2_test_spells(w, table);
    RivalConfigVn2 config;
    config.starting_spells[spell] = true;
    const size_t ri = ruv::test::spawn_test_vn2_rival(w, 1, 60, 60, config);
    if (v[4] == 0) w.g.assets.spells.resize(spell);
    const uint16_t e = w.vn2_rivals[ri].wizard;
    const uint16_t t = w.vn2_rivals[ri].book.tokens[spell];
    move_thing(w, e, static_cast<uint16_t>(v[5]), static_cast<uint16_t>(v[6]), static_cast<int16_t>(v[7]));
    Entity& wz = w.g.ent[e];
    wz.f78 = static_cast<uint16_t>(v[8]);
    wz.f126 = static_cast<int16_t>(v[9]);
    wz.f30 = static_cast<uint16_t>(v[10]);
    wz.f32 = static_cast<uint16_t>(v[11]);
    wz.id24 = e;
    Entity& token = w.g.ent[t];
    token.f71 = static_cast<uint8_t>(v[3]);
    token.f140 = static_cast<int32_t>(v[12]);
    token.f30 = static_cast<uint16_t>(v[13]);
    w.wiz_charge[1] = static_cast<uint8_t>(v[14]);
    wz.rand = static_cast<uint32_t>(v[15]);
    w.g.chassis.ent_rand_width = static_cast<uint8_t>(v[16]);
    std::vector<bool> live(w.g.ent.size());
    for (size_t k = 0; k < w.g.ent.size(); ++k) live[k] = w.g.ent[k].class64 != 0;
    rival_launch_vn2_spell(w, ri, e, spell, wz.f30, wz.f32);
    std::printf("C %d %u %u\n", i, unsigned{e}, unsigned{t});
    for (size_t k = 1; k < w.g.ent.size(); ++k) {
      const Entity& n = w.g.ent[k];
      if (live[k] || n.class64 == 0) continue;
      std::printf("N %zu %u %u %u %u %d", k, unsigned{n.class64}, unsigned{n.model65}, unsigned{n.x}, unsigned{n.y},
                  int{n.z});
      print_fields(n);
    }
    std::printf("R %" PRIu32 " %u\n", w.g.ent[e].rand, unsigned{w.wiz_charge[1]});
  }
  return 0;
}

}  // namespace vn2_rival_launch_oracle_dump
