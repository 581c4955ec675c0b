// A headless first-game run with two rival wizards, for rival_run_check.py: a flat map, pool 1000,
// a parked seat (wizard 0, rich: capacity 300000, so the rivals hate it enough to attack) and two
// rivals (wizards 1 and 2) holding Fireball and Create Castle, stepped through world_tick. It prints
// one line per event to standard error, between the rival traces (RUV_RIVAL_TRACE), each stamped
// with the tick: goals, castles, shots, wizard states, messages, respawns, and the driver's own
// pushes. The seat, parked, cannot hurt anyone, so the run needs two pushes, both damage mail from
// the seat to rival 0's wizard: half its life and 1000 more at tick kHalfPush, then 20000 on every
// tick from kKillPush until it falls (it shrugs them off while it sits in its castle). After its
// respawn the seat posts 100 damage on each tick for 120 ticks, to show the mail guard.
//
// Usage: ruv_sim_rival_run <ticks> [--dump <file>]
//   --dump writes the final state (World snapshot body, entity pool, random words) to the file and
//   prints its FNV-1a digest.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "sim/engine/mail.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/sim_vars.hpp"
#include "sim/engine/world_snapshot.hpp"
#include "sim/fn_ref.hpp"
#include "sim/session_world.hpp"
#include "sim/state_hash.hpp"
#include "sim/vn1/rivals.hpp"
#include "support/sim_world.hpp"
#include "dump_main.hpp"

namespace rival_run_driver {

namespace {

using namespace ruv::sim;

constexpr int kHalfPush = 600;
constexpr int kKillPush = 1000;

const char* rival_goal_name(uint8_t goal) {
  static constexpr const char* kNames[] = {"Fresh",        "Upgrade",     "Build",    "Possess", "RaidCastle",
                                           "AttackWizard", "RaidBalloon", "HuntMana", "Home",    "Cruise"};
  return goal < 10 ? kNames[goal] : "?";
}

struct Watch {
  std::vector<uint8_t> goal, state;
  std::vector<uint16_t> castle;
  size_t messages = 0;
  std::vector<uint8_t> seen_shot;
  std::string others;  // rival 0's row: the others' hate toward it after its step
};

void print_event_lines(const World& w, int t, Watch& watch) {
  for (size_t ri = 0; ri < w.rivals.size(); ++ri) {
    const RivalVn1& r = w.rivals[ri];
    const Entity& e = w.g.ent[r.wizard];
    if (r.goal != watch.goal[ri]) {
      std::fprintf(stderr, "EV goal t=%d ri=%zu goal=%s target=%u life=%d max=%u site=%u,%u\n", t, ri,
                   rival_goal_name(r.goal), unsigned{r.target}, e.act_life, e.max_life, unsigned{r.site_x},
                   unsigned{r.site_y});
      watch.goal[ri] = r.goal;
    }
    const uint16_t castle = w.g.castle_reg[r.wizard_number];
    if (castle != watch.castle[ri]) {
      const Entity& c = w.g.ent[castle];
      std::fprintf(stderr, "EV castle t=%d ri=%zu slot=%u x=%u y=%u\n", t, ri, unsigned{castle}, unsigned{c.x},
                   unsigned{c.y});
      watch.castle[ri] = castle;
    }
    if (e.f70 != watch.state[ri]) {
      std::fprintf(stderr, "EV state t=%d ri=%zu state=%u x=%u y=%u z=%d life=%d\n", t, ri, unsigned{e.f70},
                   unsigned{e.x}, unsigned{e.y}, int{e.z}, e.act_life);
      if (e.f70 == 1 && watch.state[ri] == 3) {
        std::string hate;
        for (const uint16_t h : r.hate) hate += (hate.empty() ? "" : ",") + std::to_string(h);
        std::fprintf(stderr, "EV respawn t=%d ri=%zu castle=%u x=%u y=%u guard=%u hate=%s others=%s\n", t, ri,
                     unsigned{castle}, unsigned{e.x}, unsigned{e.y}, unsigned{r.mail_guard}, hate.c_str(),
                     ri == 0 ? watch.others.c_str() : "-");
      }
      watch.state[ri] = e.f70;
    }
  }
  for (size_t i = 1; i < w.g.ent.size(); ++i) {
    const Entity& s = w.g.ent[i];
    const bool shot = s.class64 == kClassShot && (s.flags & kEntHidden) == 0;
    if (shot && watch.seen_shot[i] == 0) {
      for (size_t ri = 0; ri < w.rivals.size(); ++ri)
        if (s.id24 == w.rivals[ri].wizard)
          std::fprintf(stderr, "EV shot t=%d ri=%zu slot=%zu model=%u owner=%u target=%u\n", t, ri, i,
                       unsigned{s.model65}, unsigned{s.id24}, unsigned{s.f146});
    }
    watch.seen_shot[i] = shot ? 1 : 0;
  }
  if (w.messages.size() != watch.messages || (!w.messages.empty() && t == 0)) {
    for (size_t m = watch.messages < w.messages.size() ? watch.messages : 0; m < w.messages.size(); ++m)
      std::fprintf(stderr, "EV message t=%d text=%s\n", t, w.messages[m].text.c_str());
    watch.messages = w.messages.size();
  }
}

std::vector<uint8_t> final_state_dump(const World& w) {
  std::vector<uint8_t> out;
  encode_world_snapshot(w, out);
  for (const Entity& e : w.g.ent) {
    const auto* p = reinterpret_cast<const uint8_t*>(&e);
    out.insert(out.end(), p, p + sizeof(Entity));
  }
  for (const uint32_t v : {w.g.rand, uint32_t{w.g.pseudo}, w.g.crt_rand})
    for (int b = 0; b < 4; ++b) out.push_back(static_cast<uint8_t>(v >> (8 * b)));
  return out;
}

}  // namespace

RUV_SIM_DUMP_MAIN("ruv_sim_rival_run") {
  if (argc != 2 && argc != 4) {
    std::fprintf(stderr, "usage: ruv_sim_rival_run <ticks> [--dump <file>]\n");
    return 2;
  }
  const int ticks = std::atoi(argv[1]);
  const char* dump = argc == 4 && std::strcmp(argv[2], "--dump") == 0 ? argv[3] : nullptr;
  World w = ruv::test::make_test_rival_run_world();
  const uint16_t vaskel = w.vn1_seat_vaskels[0];
  // The seat starts where the session would place it (its vaskel takes its form at the first tick).
  const FlightPos start = seat_world_position(w, 0);
  SeatPose pose;
  pose.x = start.x;
  pose.y = start.y;
  pose.z = start.z;
  std::vector<SeatTickEntry> entries(1);
  entries[0].seat = 0;
  entries[0].drive.pose = &pose;
  Watch watch;
  watch.goal.assign(w.rivals.size(), 255);
  watch.state.assign(w.rivals.size(), 255);
  watch.castle.assign(w.rivals.size(), 0);
  watch.seen_shot.assign(w.g.ent.size(), 0);
  std::fprintf(stderr, "EV start seat=%u x=%u y=%u rivals=%zu\n", unsigned{vaskel}, unsigned{start.x}, unsigned{start.y},
               w.rivals.size());
  for (size_t ri = 0; ri < w.rivals.size(); ++ri) {
    const RivalVn1& r = w.rivals[ri];
    std::fprintf(stderr, "EV rival ri=%zu wizard=%u number=%u skill=%d x=%u y=%u\n", ri, unsigned{r.wizard},
                 unsigned{r.wizard_number}, int{r.skill}, unsigned{w.g.ent[r.wizard].x}, unsigned{w.g.ent[r.wizard].y});
  }
  bool fallen = false;
  int respawned_at = -1;
  const uint16_t hero = w.rivals[0].wizard;
  // The other rivals' hate toward rival 0 right after its own step (their steps later in the walk
  // let it drift again in the same tick).
  const std::string hero_label = "slot " + std::to_string(hero) + " (";
  auto after_phase = [&](std::string_view label) {
    if (label.rfind(hero_label, 0) != 0) return;
    watch.others.clear();
    for (size_t ri = 1; ri < w.rivals.size(); ++ri)
      watch.others += (watch.others.empty() ? "" : ",") + std::to_string(w.rivals[ri].hate[w.rivals[0].wizard_number]);
  };
  const FnRef<void(std::string_view)> phase_ref(after_phase);
  TickObserver observer;
  observer.phase = &phase_ref;
  for (int t = 1; t <= ticks; ++t) {
    set_trace_tick(static_cast<uint64_t>(t));
    const uint8_t state = w.g.ent[hero].f70;
    if (t == kHalfPush) {
      const int32_t amount = w.g.ent[hero].act_life / 2 + 1000;
      post_mail(w, MailTarget{MailTarget::Kind::Thing, hero}, 0, amount, w.g.human_tag[0]);
      std::fprintf(stderr, "EV push t=%d ri=0 amount=%d\n", t, amount);
    }
    if (t >= kKillPush && !fallen && state != 2 && state != 3) {
      post_mail(w, MailTarget{MailTarget::Kind::Thing, hero}, 0, 20000, w.g.human_tag[0]);
      std::fprintf(stderr, "EV push t=%d ri=0 amount=20000\n", t);
    }
    if (state == 2) fallen = true;
    if (respawned_at > 0 && t <= respawned_at + 120) {
      post_mail(w, MailTarget{MailTarget::Kind::Thing, hero}, 0, 100, w.g.human_tag[0]);
      std::fprintf(stderr, "EV poke t=%d ri=0 life=%d guard=%u\n", t, w.g.ent[hero].act_life,
                   unsigned{w.rivals[0].mail_guard});
    }
    world_tick(w, entries, &observer);
    if (respawned_at < 0 && state == 3 && w.g.ent[hero].f70 == 1) respawned_at = t;
    print_event_lines(w, t, watch);
  }
  std::fprintf(stderr, "EV end ticks=%d\n", ticks);
  if (dump != nullptr) {
    const std::vector<uint8_t> bytes = final_state_dump(w);
    FILE* f = std::fopen(dump, "wb");
    if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
      std::fprintf(stderr, "error: cannot write %s\n", dump);
      return 1;
    }
    std::fclose(f);
    std::printf("digest %016" PRIx64 " bytes %zu\n", fnv1a_bytes(0xcbf29ce484222325ull, bytes.data(), bytes.size()),
                bytes.size());
  }
  return 0;
}

}  // namespace rival_run_driver
