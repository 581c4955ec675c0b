// Small operations of the second game's rival wizards: the duel leech, the target signature, the
// height step, the cave-wall probe, the seat points and the nearest enemy wizard.
#include <limits>
#include <vector>

#include "sim/engine/fixes.hpp"
#include "sim/vn2/rivals.hpp"
#include "sim/vn2/rivals_common.hpp"

namespace ruv::sim {
namespace {

constexpr uint8_t kCaveCell = 8;

bool rv2u_cave(const std::vector<uint8_t>& plane, uint8_t x, uint8_t y) {
  const size_t i = size_t{y} * 256 + x;
  return i < plane.size() && plane[i] == kCaveCell;
}

// The INVISIBLE token of a seat's book runs.
bool rv2u_seat_token_running(const World& w, uint8_t seat, uint8_t spell) {
  if (seat >= w.vn2_book.books.size()) return false;
  const Entity* t = find_thing(w.g, w.vn2_book.books[seat].tokens[spell]);
  return w.vn2_book.books[seat].tokens[spell] != 0 && t != nullptr && t->f26 > 0;
}

}  // namespace

void apply_vn2_leech(World& world, uint16_t entity, uint8_t mode) {
  World& w = world;
  if (const auto seat = seat_of_tag(w, entity)) {
    const SeatRecord& rec = seat_record(w, *seat);
    const int64_t mana = seat_mana_mirrored(w, *seat);
    const int64_t left = mana - rec.income;
    set_seat_mana(w, *seat, left >= 9 ? static_cast<int32_t>(left - 8) : 0);
    if (mode == 2) {
      const int64_t life = int64_t{seat_life_mirrored(w, *seat)} - seat_record(w, *seat).regen_step - 2;
      set_seat_life(w, *seat, static_cast<int32_t>(static_cast<uint32_t>(life)));
    }
    return;
  }
  const auto r = vn2_rival_of_wizard_entity(w, entity);
  if (!r) return;
  RivalVn2& rival = w.vn2_rivals[*r];
  const int64_t left = int64_t{rival.purse} - rival.mana_rate;
  rival.purse = left >= 9 ? static_cast<int32_t>(static_cast<uint32_t>(left - 8)) : 0;
  Entity* e = find_thing(w.g, entity);
  if (e == nullptr) return;
  if (fix_on(Fix::VN2_WIZ_PURSE_IS_ENTITY)) e->f140 = rival.purse;
  if (mode == 2) e->act_life = static_cast<int32_t>(static_cast<uint32_t>(e->act_life) - static_cast<uint32_t>(rival.life_rate) - 2u);
}

uint32_t vn2_target_signature(const World& world, uint16_t entity) {
  if (entity == 0) return 0;
  if (const auto seat = seat_of_tag(world, entity)) return uint32_t{seat_row(world.vn2_seat_vaskels, *seat)} + 384u;
  const Entity* e = find_thing(world.g, entity);
  if (e == nullptr) return 0;
  const uint32_t base = uint32_t{e->class64} * 128u + e->model65;
  if (e->class64 == kClassEffect && e->model65 == 57 && fix_on(Fix::VN2_M57_SIG_IS_SLOT)) return base + entity;
  if (const auto seat = seat_of_tag(world, e->id24)) return base + seat_row(world.vn2_seat_vaskels, *seat);
  return base + e->id24;
}

void step_z_toward(std::vector<Entity>& entities, uint16_t entity, int32_t height) {
  RUV_ASSERT(entity < entities.size());
  Entity& e = entities[entity];
  int32_t step = std::abs(int32_t{vn2_mob_type_row(e.type_row)[kMobFallStep]});
  if (step < 2) step = 1;
  if (e.z < height) e.z = static_cast<int16_t>(std::min<int32_t>(e.z + step, std::numeric_limits<int16_t>::max()));
  else if (e.z > height) e.z = static_cast<int16_t>(std::max<int32_t>(e.z - step, std::numeric_limits<int16_t>::min()));
}

uint16_t probe_cave_neighbours(const std::vector<uint8_t>& plane, uint8_t x, uint8_t y, bool flag, uint16_t prev) {
  const auto xm = static_cast<uint8_t>(x - 1), xp = static_cast<uint8_t>(x + 1);
  const auto ym = static_cast<uint8_t>(y - 1), yp = static_cast<uint8_t>(y + 1);
  uint16_t v = 0;
  if (rv2u_cave(plane, x, ym))
    v = 1;
  else if (rv2u_cave(plane, x, yp))
    v = 4;
  const bool right = rv2u_cave(plane, xp, y), left = rv2u_cave(plane, xm, y);
  if (flag) {
    if (right) return v | 2;
    if (left) return v | 8;
  } else {
    if (left) return v | 8;
    if (right) return v | 2;
  }
  if (v != 0) return v;
  struct Diagonal {
    uint8_t x, y;
    uint16_t answer;
  };
  std::optional<Diagonal> d;
  if (flag) {
    if (prev == 1 || prev == 9) d = Diagonal{xm, ym, 0x608};
    else if (prev == 2 || prev == 3) d = Diagonal{xp, ym, 0xC01};
    else if (prev == 4 || prev == 6) d = Diagonal{xp, yp, 0x902};
    else if (prev == 8 || prev == 12) d = Diagonal{xm, yp, 0x304};
  } else {
    if (prev == 1 || prev == 3) d = Diagonal{xp, ym, 0x302};
    else if (prev == 2 || prev == 6) d = Diagonal{xp, yp, 0x604};
    else if (prev == 4) d = Diagonal{xm, yp, 0xC08};
    else if (prev == 8 || prev == 9) d = Diagonal{xm, ym, 0x901};
  }
  if (d && rv2u_cave(plane, d->x, d->y)) return d->answer;
  return 0;
}

std::vector<K1SeatPoint> collect_k1_points(const World& world, uint8_t first, uint8_t last) {
  const World& w = world;
  std::vector<K1SeatPoint> points;
  for (uint8_t seat = first; seat < last; ++seat) {
    K1SeatPoint p;
    p.id = seat_row(w.vn2_seat_vaskels, seat);
    p.seat = seat;
    const Entity* v = find_thing(w.g, pinned_vaskel_slot(w.g, seat));
    p.on_chain = fix_on(Fix::HUMAN_ON_WIZ_CHAIN) && p.id != 0 && v != nullptr && v->class64 == kClassWizard &&
                         v->model65 == 0
                     ? 1
                     : 0;
    bool invisible = w.ghost_option != 0;
    if (!invisible)
      invisible = fix_on(Fix::RIVAL_INVIS_WINDOW) ? rv2u_seat_token_running(w, seat, kSpellInvisible)
                                                  : seat_invisible_flag(w, seat);
    const bool alive = fix_on(Fix::RIVAL_HUMAN_CHAIN_TOP) ? seat_alive_at_head(w, seat) : seat_state(w, seat) == 0;
    if (p.on_chain != 0)
      p.valid = invisible ? 0 : 1;
    else
      p.valid = alive && !invisible && (p.id == 0 || w.g.wiz_chain.ids.size() <= w.g.wiz_chain.cursor) ? 1 : 0;
    points.push_back(p);
  }
  return points;
}

std::optional<NearestWizard> nearest_enemy_wizard(const World& world, uint16_t me) {
  const World& w = world;
  const Entity& m = thing(w.g, me);
  const uint16_t owner = m.id24;
  const bool squared = !fix_on(Fix::VN2_DIST3D_ISQRT);
  std::optional<NearestWizard> best;
  const auto offer = [&](uint16_t id, uint16_t x, uint16_t y, int16_t z) {
    const int64_t dx = rv2::diff16(m.x, x), dy = rv2::diff16(m.y, y);
    const int64_t dz = static_cast<int16_t>(static_cast<uint16_t>(z - m.z));
    const int64_t sum = dx * dx + dy * dy + dz * dz;
    const uint64_t d = squared ? static_cast<uint64_t>(sum) : isqrt(static_cast<uint32_t>(sum));
    if (!best || d < best->distance) best = NearestWizard{id, x, y, z, d};
  };
  std::vector<K1SeatPoint> points = collect_k1_points(w, 0, static_cast<uint8_t>(w.player.size()));
  std::vector<uint8_t> seen(points.size(), 0);
  const auto consider = [&](size_t i) {
    if (seen[i] != 0) return;
    seen[i] = 1;
    if (points[i].valid == 0) return;
    const SeatPoint p = rv2::seat_place(w, points[i].seat);
    offer(seat_row(w.g.human_tag, points[i].seat), p.x, p.y, p.z);
  };
  for (size_t i = 0; i < points.size(); ++i)
    if (points[i].id == 0) consider(i);
  for (const uint16_t c : rv2::live(w.g.wiz_chain)) {
    // Every seat off the chain whose thing lies below the entry comes before it; then a seat met
    // through the entry stands in its place.
    for (size_t i = 0; i < points.size(); ++i)
      if (points[i].on_chain == 0 && points[i].id != 0 && points[i].id < c) consider(i);
    bool named = false;
    for (size_t i = 0; i < points.size(); ++i) {
      if (points[i].id != c) continue;
      named = true;
      if (points[i].on_chain != 0) consider(i);
    }
    if (named || c == me) continue;
    const Entity* e = find_thing(w.g, c);
    if (e == nullptr || e->class64 != kClassWizard || e->model65 > 1 || e->id24 == owner) continue;
    offer(c, e->x, e->y, e->z);
  }
  for (size_t i = 0; i < points.size(); ++i)
    if (points[i].id != 0 && points[i].on_chain == 0) consider(i);
  return best;
}

}  // namespace ruv::sim
