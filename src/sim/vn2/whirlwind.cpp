/*
 * Creates and runs a whirlwind: a head entity and a chain of tail parts, linked through f54, that
 * wanders over the map and carries off things and human seats near its eye. The spawn builds and
 * stacks the chain, and after that the tick of the head drives the rest. A tick moves eye, funnel
 * and tail first, then copies the seats into rows and walks the grid cells around the eye, moving
 * entities directly and humans through their rows, which are published to the seats' whirl records
 * afterwards. The held flag left by one tick selects the distance band in the next. Once the
 * head's life drops below zero, nearby flags are released and the chain is finished.
 */
#include "sim/vn2/whirlwind.hpp"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "sim/engine/arith.hpp"
#include "sim/engine/fixes.hpp"
#include "sim/engine/mail.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/sim_vars.hpp"
#include "sim/engine/sound.hpp"
#include "sim/engine/tables.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/vn2/effects.hpp"
#include "sim/vn2/mobs.hpp"
#include "sim/wrap.hpp"

namespace ruv::sim {

namespace {

// The height word of a sprite's row in the built-in model table (0 when none is installed). The
// dress reads that row itself, not the World's sprite sizes that set_vn2_sprite uses.
uint32_t whirl_sprite_height(const World& w, uint16_t sprite) {
  // A sprite past the table's rows counts as height 0, which gives the part an empty box and adds
  // nothing to the stack.
  return sprite < kVn2SpriteRows ? vn2_model_extent(w.g.assets, sprite).second : 0u;
}

}  // namespace

// Returns the head's slot, or nothing when fewer than 12 slots are free or the head cannot be
// allocated. A tail part that cannot be allocated only cuts the tail short; the head is still
// returned with the parts made so far.
std::optional<uint16_t> spawn_whirlwind(World& w, uint16_t x, uint16_t y, int16_t z) {
  if (free_slot_count(w) < 12) return std::nullopt;
  const std::optional<uint16_t> head = alloc_thing_slot(w);
  if (!head) return std::nullopt;
  const bool admit = fix_on(Fix::VN2_ADMIT_MASK_BOTH_HOMES);
  {
    Entity& h = thing(w.g, *head);
    h.class64 = kClassEffect;
    h.model65 = 22;
    h.f70 = 22;
    h.f44 = 0;
    h.f46 = 1;
    h.f130 = 10;
    h.f126 = 50;
    h.f128 = 20;
    h.max_life = 500;
    h.f140 = 1000;
    h.flags &= ~kEntMail;
    h.f56 = 1;
    if (admit) h.f28 = 1;
    h.x = x;
    h.y = y;
    h.z = z;
  }
  const uint32_t r = step_thing_rand(w.g, *head);
  {
    Entity& h = thing(w.g, *head);
    // The mask keeps the heading in 0..2047 even for a draw of 0, where r - 1 wraps round and
    // gives 2047.
    const auto angle = static_cast<uint16_t>((r - 1u) & 2047u);
    h.f34 = angle;
    h.f30 = angle;
    h.f32 = angle;
    h.act_life = 500;
  }
  uint16_t previous = *head;
  for (uint8_t i = 0; i < kWhirlwindTailParts; ++i) {
    const std::optional<uint16_t> part = alloc_thing_slot(w);
    if (!part) break;
    const Entity& h = thing(w.g, *head);
    Entity& p = thing(w.g, *part);
    p.class64 = kClassEffect;
    p.model65 = 75;
    p.f70 = 82;
    p.max_life = 500;
    p.act_life = h.act_life;
    p.id24 = h.id24;
    // Copied after the head's own draw above, so the parts start from the advanced random state
    // and not from the one the head was allocated with.
    p.rand = h.rand;
    p.f30 = h.f30;
    p.f34 = h.f34;
    p.f36 = h.f36;
    p.f46 = h.f46;
    p.f56 = h.f56;
    p.f126 = h.f126;
    p.f128 = h.f128;
    p.f130 = h.f130;
    p.f140 = h.f140;
    if (admit) p.f28 = h.f28;
    p.flags &= ~kEntMail;
    // The rank: 0 for the head, then 1 upward along the tail. It selects the sprite in the dress
    // loop below and sets how far the part may trail in tick_whirlwind.
    p.f44 = static_cast<uint16_t>(i + 1);
    // f52 points back and f54 forward. The part is made the end of the chain (f54 = 0) before the
    // one in front is linked to it, so the chain is properly terminated even if the next
    // allocation fails.
    p.f52 = previous;
    p.f54 = 0;
    p.f63 = i;
    thing(w.g, previous).f54 = *part;
    place_thing(w, *part, x, y, z);
    previous = *part;
  }
  place_thing(w, *head, x, y, z);
  // Dress: sprite 293 + rank, the box from that sprite's height, the members stacked upward.
  const int32_t ground = terrain_height_at(w.g.t.height, x, y);
  // Height above the ground of the next member's base. A sprite 100 high gets f80 = 55 and f84 =
  // 45, and the stack grows by 2 * 45 = 90, so neighbouring sprites overlap by about a tenth.
  int32_t stack = 0;
  uint16_t at = *head;
  // The step count and the self-link test below keep a damaged chain from looping forever.
  for (size_t steps = 0; at != 0 && steps < w.g.ent.size(); ++steps) {
    const auto sprite = static_cast<uint16_t>(293 + thing(w.g, at).f44);
    set_vn2_sprite(w, at, sprite);
    const uint32_t t = whirl_sprite_height(w, sprite);
    Entity& m = thing(w.g, at);
    m.f80 = static_cast<uint16_t>(t * 550u / 1000u);
    m.f82 = m.f80;
    m.f84 = static_cast<uint16_t>(t * 450u / 1000u);
    m.z = static_cast<int16_t>(ground + stack);
    // The offset is kept because the tick sets a tail part's height to the funnel's ground plus
    // f50. On the head the tick overwrites this field with its starting height.
    m.f50 = static_cast<int16_t>(stack);
    stack += 2 * m.f84;
    const uint16_t next = m.f54;
    if (next == at) break;
    at = next;
  }
  return head;
}

namespace {

constexpr int64_t kWwCoreSq = 262144;      // within 512 of the eye
constexpr int64_t kWwReachSq = 3211264;    // within 1792
constexpr int64_t kWwReleaseSq = 5308416;  // 2304: a held thing is let go
constexpr int32_t kWwGridRings = 12;
constexpr uint8_t kSpellWhirlwindXp = 21;

// Signed shortest difference on a map that wraps at 65536: 100 - 65500 gives 136, not -65400.
// Distances therefore stay right across the map's edge.
int64_t ww_delta(uint16_t a, uint16_t b) { return static_cast<int16_t>(static_cast<uint16_t>(a - b)); }
// Brings a sum or difference of headings back into 0..2047; -1 becomes 2047.
uint16_t ww_turn(int64_t heading) { return static_cast<uint16_t>(heading & 2047); }
// The table value is a fraction of 65536, so the product is shifted back by 16. The shift rounds
// toward minus infinity, and the sum wraps at the map's edge. A speed of 0 leaves the coordinate
// as it is.
uint16_t ww_step_x(uint16_t x, int32_t speed, uint16_t heading) {
  return static_cast<uint16_t>(x + ((int64_t{speed} * SIN_TABLE[heading & 2047u]) >> 16));
}
// The cosine is subtracted, the same convention in which atan2_2048 returns headings, so a step
// along the bearing of a difference goes toward its far end.
uint16_t ww_step_y(uint16_t y, int32_t speed, uint16_t heading) {
  return static_cast<uint16_t>(y - ((int64_t{speed} * COS_TABLE[heading & 2047u]) >> 16));
}

bool ww_is_seat_vaskel(const World& w, uint16_t slot) {
  // Slot 0 means no entity, and a seat without a pinned vaskel also holds 0, so without this test
  // slot 0 could match such a seat.
  if (slot == 0) return false;
  for (size_t s = 0; s < seat_count(w); ++s)
    if (pinned_vaskel_slot(w.g, s) == slot) return true;
  return false;
}

// The map cells of rings 0..12 of the search grid around (cell_x, cell_y), in the grid's order.
std::vector<uint32_t> ww_ring_cells(const World& w, uint32_t cell_x, uint32_t cell_y) {
  std::vector<uint32_t> cells;
  // A cell index is y * 256 + x, with each coordinate wrapped on its own: from cell (255, 3) an
  // offset of (1, 0) gives (0, 3), index 768. Negative offsets work because the unsigned sum is
  // masked to 8 bits.
  for (const RingOffset o : search_grid_offsets(w, 0, kWwGridRings))
    cells.push_back((((cell_y + static_cast<uint32_t>(o.dy)) & 255u) << 8) | ((cell_x + static_cast<uint32_t>(o.dx)) & 255u));
  return cells;
}

// The entity that stands for the seat in a cell chain.
uint16_t ww_seat_stand_in(const World& w, uint8_t seat) {
  // The pinned vaskel stands for the seat only while it is linked into the map and both switches
  // are on; otherwise the entry recorded in the seat's player_chain row does.
  const uint16_t v = pinned_vaskel_slot(w.g, seat);
  if (v != 0 && v < w.g.ent.size() && (w.g.ent[v].flags & kEntLinked) != 0 && fix_on(Fix::HUMAN_SEAT_AT_RECORD) &&
      fix_on(Fix::HUMAN_TILE_LINK))
    return v;
  return seat_row(w.g.player_chain, seat).next;
}

// The tick's working state.
struct WwTick {
  World& w;
  const TickContext& ctx;
  uint16_t head = 0;
  uint16_t owner = 0;
  // Amount of one bill, taken from the head's f140.
  int32_t value = 0;
  // Centre of the pull for this tick. Distances and bands are measured from here, not from the
  // funnel, which circles it.
  uint16_t eye_x = 0;
  uint16_t eye_y = 0;
  int32_t eye_ground = 0;
  int32_t funnel_z = 0;  // Z0: the funnel's height at the start of the tick
  bool ceiling = false;
  std::vector<WhirlwindSeatRow> rows;
  // Number of bills to swirled things and humans this tick, paid to the owner as spell experience
  // at the end.
  uint32_t carried = 0;
};

// One bill of the head's value into mail slot 0: one bill per tick while the single-bill fix is
// on, an accumulating post with it off.
void ww_bill_thing(World& w, uint16_t target, int32_t value, uint16_t owner) {
  if (fix_on(Fix::WHIRLWIND_SINGLE_BILL))
    post_mail_merge(w, MailTarget::thing_at(target), value, owner);
  else
    post_mail(w, MailTarget::thing_at(target), 0, value, owner);
}

// A seat's bill goes to its vaskel entity when the seat lives in that record, and otherwise into
// slot 0 of the seat's own mail row.
void ww_bill_seat(World& w, uint8_t seat, int32_t value, uint16_t owner) {
  const uint16_t v = pinned_vaskel_slot(w.g, seat);
  const bool in_vaskel = v != 0 && v < w.g.ent.size() &&
                         (seat_on_tile_record(w, seat) ||
                          (fix_on(Fix::HUMAN_MAIL_IN_RECORD) && w.g.ent[v].class64 == kClassWizard &&
                           w.g.ent[v].model65 == 0));
  if (in_vaskel) {
    ww_bill_thing(w, v, value, owner);
    return;
  }
  const bool single = fix_on(Fix::WHIRLWIND_SINGLE_BILL);
  // The line names its target by the label the mail posts use for a seat ("player").
  if (v == mail_slot()) {
    if (const MailTraceRange range = mail_trace_range(); range.on)
      std::fprintf(stderr, "[mail] t=%" PRIu64 " %s->player amt=%" PRId32 " src=%u\n", range.tick,
                   single ? "SINGLE" : "AREA", value, unsigned{owner});
  }
  MailSlot& slot = seat_row(w.g.player_mail, seat).slots[0];
  // A non-zero src marks a bill still waiting. In single mode the new value replaces it, so two
  // bills of 1000 leave 1000; otherwise they add up to 2000.
  if (single)
    slot.amt = slot.src != 0 ? value : wrapping_add(slot.amt, value);
  else
    slot.amt = slot.src != 0 ? wrapping_add(slot.amt, value) : value;
  slot.src = owner;
}

// Decides which entities the walk may move. Seat vaskels are refused because humans go through
// ww_handle_human, and wizard-class model 2 because ww_batter deals with castles.
bool ww_swirls(const WwTick& t, uint16_t slot) {
  const Entity& e = t.w.g.ent[slot];
  if (vn2_ww_reap_skip() && (e.flags & kEntHidden) != 0) return false;
  switch (e.class64) {
    case kClassScenery: return e.model65 == 7 || e.model65 == 8;
    case kClassWizard: return e.id24 != t.owner && e.model65 != 2 && !ww_is_seat_vaskel(t.w, slot);
    case kClassCreature:
      return e.f70 != 180 && e.f70 != 232 && e.model65 != 10 && e.model65 != 18 && e.model65 != 27 && e.model65 != 28;
    case kClassEffect: return e.model65 == 13 || e.model65 == 14 || e.model65 == 39 || e.model65 == 57;
    default: return false;
  }
}

// Swirls one thing of the walk: ring, core, held within reach, flung beyond it.
void ww_swirl(WwTick& t, uint16_t slot) {
  World& w = t.w;
  Entity& e = thing(w.g, slot);
  const int64_t dx = ww_delta(e.x, t.eye_x), dy = ww_delta(e.y, t.eye_y);
  const int64_t d2 = dx * dx + dy * dy;
  int32_t speed = 0, fall = 0, h = e.z;
  bool billed = false;
  uint16_t x = e.x, y = e.y;
  switch (whirlwind_band(d2, (e.flags & kEntWhirlHeld) != 0)) {
    case WhirlBand::near:
      e.flags |= kEntWhirlTouched;
      // About a tenth of a turn. Only f30 spins here; travel follows f50, which was fixed when the
      // thing was caught, so a held thing flies off in a straight line while spinning.
      e.f30 = ww_turn(e.f30 + 204);
      speed = 128;
      h = e.z + 114;
      billed = true;
      break;
    case WhirlBand::core: {
      e.flags |= kEntWhirlTouched;
      e.f30 = ww_turn(e.f30 + 204);
      // Carries the thing's height above the funnel over to the eye's ground and lifts it by 57,
      // never below that ground. With eye ground 200, funnel 180 and z 300 the result is 200 + 120
      // + 57 = 377.
      h = std::max(t.eye_ground, t.eye_ground + (e.z - t.funnel_z) + 57);
      const uint32_t r = step_thing_rand(w.g, slot);
      // The height needed to be caught is drawn anew each tick, from 711 to 1478 above the funnel,
      // so things leave the core at different heights. Until then they stay pinned to the eye.
      if (e.z - t.funnel_z >= static_cast<int32_t>(r % 768u) + 711) {
        e.flags |= kEntWhirlHeld;
        e.f50 = static_cast<int16_t>(e.f30);
      }
      x = t.eye_x;
      y = t.eye_y;
      break;
    }
    case WhirlBand::ring: {
      // The bearing away from the eye plus 591, which is a quarter turn (512) and 79 more. The
      // path is thus tilted about 14 degrees inward, and of a step of 96 roughly 23 brings the
      // thing closer to the eye.
      const uint16_t a = ww_turn(atan2_2048(static_cast<int16_t>(dx), static_cast<int16_t>(dy)) + 591);
      e.f30 = a;
      e.f50 = static_cast<int16_t>(a);
      speed = 96;
      break;
    }
    case WhirlBand::flung:
    case WhirlBand::released:
      e.flags |= kEntWhirlTouched;
      fall = vn2_type_word_or_zero(e, kMobFallStep);
      e.f30 = ww_turn(e.f30 + 204);
      // Past 2304 the hold ends, but this tick still moves and bills the thing. From the next tick
      // on it is sorted as not held.
      if (d2 >= kWwReleaseSq) e.flags &= ~kEntWhirlHeld;
      speed = 64;
      billed = true;
      break;
    case WhirlBand::outside: break;
  }
  // Read after the switch because ring and core may just have set f50. In the outside band the
  // speed is 0, so the thing stays in place and only the height limits below apply.
  const auto heading = static_cast<uint16_t>(e.f50);
  x = ww_step_x(x, speed, heading);
  y = ww_step_y(y, speed, heading);
  if (t.ceiling) h = std::min(h, terrain_height_at(w.g.t.ceiling, x, y) - int32_t{e.f84});
  const int32_t g = terrain_height_at(w.g.t.height, x, y);
  const int32_t c = vn2_type_word_or_zero(e, kMobClearance);
  // The fall counts only above ground. The ground clearance is applied last, so it wins over the
  // ceiling where the two conflict.
  const int32_t z = h > g ? std::max(g + c, h + fall) : std::max(g + c, h);
  move_thing(w, slot, x, y, static_cast<int16_t>(z));
  if (billed) {
    ++t.carried;
    ww_bill_thing(w, slot, t.value, t.owner);
  }
}

// Moves the human of row `index`; returns the map cell it moved into when the walk restarts there.
std::optional<uint32_t> ww_handle_human(WwTick& t, size_t index, uint32_t walked_cell) {
  World& w = t.w;
  WhirlwindSeatRow& r = t.rows[index];
  const uint8_t seat = r.seat;
  uint16_t vaskel = pinned_vaskel_slot(w.g, seat);
  // Without a usable pinned slot the row's entity takes over, since f50 and the random state below
  // need a record to live in.
  if (vaskel == 0 || vaskel >= w.g.ent.size()) vaskel = static_cast<uint16_t>(r.entity);
  const int64_t dx = ww_delta(r.x, t.eye_x), dy = ww_delta(r.y, t.eye_y);
  const int64_t d2 = dx * dx + dy * dy;
  auto swirl = static_cast<uint16_t>(static_cast<uint16_t>(thing(w.g, vaskel).f50) & 2047u);
  int32_t speed = 0, fall = 0, z = r.z;
  bool billed = false;
  bool clamp = true;
  uint16_t x = r.x, y = r.y;
  switch (whirlwind_band(d2, r.grab != 0)) {
    case WhirlBand::flung:
    case WhirlBand::released:
      // Humans turn by 56 a tick, far less than the 204 of other things.
      r.heading = ww_turn(r.heading + 56);
      r.grab = d2 < kWwReleaseSq ? 1 : 0;
      speed = 64;
      fall = t.ceiling ? -8 : -16;
      billed = true;
      r.stop = r.seized = 1;
      break;
    case WhirlBand::outside: clamp = fix_on(Fix::VN2_WW_TAIL_BAND); break;
    case WhirlBand::near:
      z = r.z + 114;
      r.heading = ww_turn(r.heading + 56);
      speed = 128;
      billed = true;
      r.stop = r.seized = 1;
      break;
    case WhirlBand::ring:
      // Counts handlings, not ticks: a human moved into a cell that the walk reaches later can be
      // handled again in the same tick. The count stops at 255 so the byte cannot wrap.
      r.crank = static_cast<uint8_t>(std::min(r.crank + 1, 255));
      r.carried = 1;
      swirl = ww_turn(atan2_2048(static_cast<int16_t>(dx), static_cast<int16_t>(dy)) + 591);
      r.heading = swirl;
      r.mid = 1;
      r.mid_heading = swirl;
      speed = 96;
      clamp = fix_on(Fix::VN2_WW_TAIL_BAND);
      break;
    case WhirlBand::core: {
      r.crank = static_cast<uint8_t>(std::min(r.crank + 1, 255));
      r.carried = 1;
      z = std::max(t.eye_ground, t.eye_ground + (r.z - t.funnel_z) + 57);
      const uint32_t roll = step_thing_rand(w.g, vaskel);
      r.heading = ww_turn(r.heading + 56);
      // Same test as for things but with a lower bar, 327 to 710 above the funnel. On capture the
      // current heading becomes the direction of flight.
      if (r.z - t.funnel_z >= static_cast<int32_t>(roll % 384u) + 327) {
        r.grab = 1;
        swirl = r.heading;
      }
      x = t.eye_x;
      y = t.eye_y;
      r.stop = r.seized = 1;
      break;
    }
  }
  x = ww_step_x(x, speed, swirl);
  y = ww_step_y(y, speed, swirl);
  if (clamp) {
    if (t.ceiling) z = std::min(z, terrain_height_at(w.g.t.ceiling, x, y) - 100);
    const int32_t g = terrain_height_at(w.g.t.height, x, y);
    // Fall applies only above the ground, and the human is kept at least 256 over it, even where
    // that is higher than the ceiling limit.
    z = std::max(z + (z > g ? fall : 0), g + 256);
  }
  // The direction of travel is kept on the vaskel because the rows are rebuilt each tick.
  thing(w.g, vaskel).f50 = static_cast<int16_t>(swirl);
  const uint32_t from_cell = map_cell_of(r.x, r.y);
  r.x = x;
  r.y = y;
  r.z = static_cast<int16_t>(z);
  r.visited = 1;
  if (fix_on(Fix::VN2_WW_HUMAN_SEAT_RELINK)) update_seat_tile_link(w, seat, x, y);
  if (billed) {
    ++t.carried;
    ww_bill_seat(w, seat, t.value, t.owner);
  }
  const uint32_t to_cell = map_cell_of(x, y);
  // Which cell counts as the old one matters when the human was met through a chain of another
  // cell: comparing with the walked cell can report a move although the human stayed in its own.
  const uint32_t compare = fix_on(Fix::VN2_WW_HUMAN_MOVE_TEST) ? from_cell : walked_cell;
  if (fix_on(Fix::VN2_WW_HUMAN_RELINK_WALK) && to_cell != compare) return to_cell;
  return std::nullopt;
}

// The row whose seat this chain entry stands for, when its pose lies in the seat's recorded cell.
std::optional<size_t> ww_human_in_chain(const WwTick& t, uint16_t slot) {
  for (size_t i = 0; i < t.rows.size(); ++i) {
    const WhirlwindSeatRow& r = t.rows[i];
    if (r.eligible == 0 || ww_seat_stand_in(t.w, r.seat) != slot) continue;
    // The row holds the pose as moved so far this tick. If it has left the recorded cell, the
    // chain entry is passed over, and ww_human_seat_reached can pick the seat up by position
    // instead.
    if (map_cell_of(r.x, r.y) == seat_row(t.w.g.player_chain, r.seat).cell) return i;
  }
  return std::nullopt;
}

// The head of a cell's chain, past a first entry that is a seat's vaskel.
uint16_t ww_restart_at(const World& w, uint32_t cell) {
  const uint16_t at = w.g.map_entity[cell];
  // Steps over a vaskel at the front so that the human just moved there is not handled again at
  // once. Only the first entry is tested.
  return ww_is_seat_vaskel(w, at) ? w.g.ent[at].next20 : at;
}

// Walks one chain from `at`; `steps` bounds every walk of one grid cell by the pool's size.
void ww_walk_chain(WwTick& t, uint32_t cell, uint16_t at, size_t& steps) {
  World& w = t.w;
  const size_t pool = w.g.ent.size();
  const bool chain_order = fix_on(Fix::VN2_WW_HUMAN_CHAIN_ORDER);
  const bool link_after = fix_on(Fix::VN2_WW_WALK);
  while (at != 0 && at < pool && steps < pool) {
    ++steps;
    // Handling an entity can relink it into another cell. The link saved here continues the old
    // chain; reading next20 afterwards follows the entity into its new one. VN2_WW_WALK chooses
    // between them.
    const uint16_t link_before = w.g.ent[at].next20;
    if (const std::optional<size_t> human = chain_order ? ww_human_in_chain(t, at) : std::nullopt) {
      if (const std::optional<uint32_t> moved = ww_handle_human(t, *human, cell)) {
        // Later comparisons in ww_handle_human must use the new cell. The step count is not reset,
        // so repeated restarts still end.
        cell = *moved;
        at = ww_restart_at(w, cell);
        continue;
      }
    } else if (ww_swirls(t, at)) {
      ww_swirl(t, at);
    }
    at = link_after ? w.g.ent[at].next20 : link_before;
  }
}

void ww_publish(WwTick& t) {
  World& w = t.w;
  for (const WhirlwindSeatRow& r : t.rows) {
    if (r.eligible == 0) continue;
    // A row the walk did not affect leaves the seat's record untouched. One that was merely
    // visited counts only under VN2_WW_TAIL_PUBLISH.
    if (r.seized == 0 && r.mid == 0 && (r.visited == 0 || !fix_on(Fix::VN2_WW_TAIL_PUBLISH))) continue;
    Entity& v = thing(w.g, r.entity);
    if (r.stop != 0) v.flags |= kEntWhirlTouched;
    // Written back so that collect_whirlwind_rows reads the same hold next tick.
    if (r.grab != 0)
      v.flags |= kEntWhirlHeld;
    else
      v.flags &= ~kEntWhirlHeld;
    // 1 publishes the row's absolute pose; 0 keeps the old pose_a and gives a speed of 96 along
    // mid_heading. Seized rows always use 1.
    uint16_t funnel = 1;
    if (r.seized == 0 && (r.mid == 0 || !fix_on(Fix::VN2_WW_MIDRING_ABS)))
      funnel = r.visited != 0 && fix_on(Fix::VN2_WW_TAIL_PUBLISH) ? 1 : 0;
    PlayerWhirl& rec = seat_row(w.g.player_whirl, r.seat);
    uint8_t& published = seat_row(w.g.ww_walk_published, r.seat);
    const PlayerWhirl old = rec;
    const uint8_t same_walk = published;
    // True when the seat's record is armed and already marked as published. The first starting
    // pose is then kept and the bumps are summed, so this whirlwind adds to the earlier result
    // instead of replacing it.
    const bool carry_on = old.armed != 0 && same_walk == 1 && fix_on(Fix::VN2_WW_CRANK_ACCUM);
    PlayerWhirl next;
    next.funnel = funnel;
    next.pose_a = funnel == 1 ? WhirlPose{r.x, r.y, r.z, r.heading} : old.pose_a;
    next.mid_heading = r.mid != 0 ? r.mid_heading : 0;
    next.speed = funnel == 0 ? 96 : 0;
    if (carry_on) {
      next.pose_b = old.pose_b;
    } else {
      const SeatPoint p = seat_position(w, t.ctx, r.seat);
      next.pose_b = {p.x, p.y, p.z, seat_heading(w, t.ctx, r.seat)};
    }
    next.armed = 1;
    next.crank_flag = r.carried != 0 ? 1 : (carry_on ? old.crank_flag : 0);
    uint32_t c = r.crank;
    if (r.seized == 0 && !fix_on(Fix::VN2_WW_CRANK_COUNT)) c = r.crank != 0 ? 1 : 0;
    const uint32_t a = carry_on ? old.bumps : 0;
    // Summed in 32 bits and capped: 200 + 100 gives 255, not 44.
    next.bumps = static_cast<uint8_t>(std::min<uint32_t>(255, c + a));
    rec = next;
    published = 1;
    if (ww_roll_trace())
      std::fprintf(stderr,
                   "[ww] t=%" PRIu64
                   " funnel=%u hcrank=%u carried=%u seized=%u mid=%u vis=%u grab=%u stop=%u prior_armed=%u "
                   "same_walk=%u -> bumps=%u\n",
                   trace_tick(), unsigned{funnel}, unsigned{r.crank}, unsigned{r.carried}, unsigned{r.seized},
                   unsigned{r.mid}, unsigned{r.visited}, unsigned{r.grab}, unsigned{r.stop}, unsigned{old.armed},
                   unsigned{same_walk}, unsigned{next.bumps});
  }
}

// Seats that are not eligible: pushed round the ring, or knocked and spun.
void ww_mid_ring(WwTick& t) {
  World& w = t.w;
  for (const WhirlwindSeatRow& r : t.rows) {
    if (r.eligible != 0) continue;
    const SeatPoint p = seat_position(w, t.ctx, r.seat);
    const int64_t dx = ww_delta(p.x, t.eye_x), dy = ww_delta(p.y, t.eye_y);
    const int64_t d2 = dx * dx + dy * dy;
    // The same limit as the ring band: squared distances from 3211264 up are out of reach.
    if (d2 > kWwReachSq - 1) continue;
    const auto distance = static_cast<int32_t>(isqrt(static_cast<uint32_t>(d2)));
    if (distance > 3327) continue;
    const bool own = seat_row(w.g.human_tag, r.seat) == t.owner;
    const uint16_t outward = ww_turn(atan2_2048(static_cast<int16_t>(dx), static_cast<int16_t>(dy)) + 591);
    if (d2 >= kWwCoreSq && fix_on(Fix::VN2_WW_MIDRING) && !own) {
      PlayerWhirl rec;
      rec.funnel = 0;
      rec.mid_heading = outward;
      rec.speed = 96;
      rec.pose_b = {p.x, p.y, p.z, seat_heading(w, t.ctx, r.seat)};
      rec.armed = 1;
      rec.crank_flag = 1;
      rec.bumps = 1;
      seat_row(w.g.player_whirl, r.seat) = rec;
      continue;
    }
    if (own) continue;
    // Toward the eye, turned by an eighth of a turn, so the push spirals instead of pointing
    // straight in.
    const uint16_t inward = ww_turn(atan2_2048(static_cast<int16_t>(-dx), static_cast<int16_t>(-dy)) + 256);
    // The push weakens with distance, roughly 128 - distance / 26, limited to 80 and to the
    // distance itself. At 400 the formula gives 112, cut to 80; at 1300 it gives 78; at 20 the
    // distance limits it to 20. The next line raises anything under 9 to 8.
    int32_t step = std::min({80, distance, std::max(8, ((851968 - 256 * distance) / 3328) >> 1)});
    if (step < 9) step = 8;
    seat_row(w.g.player_knock, r.seat) = SeatKnock{inward, static_cast<uint16_t>(step)};
    // In the core a constant spin of 56; farther out, the turn from the seat's present heading to
    // the outward one.
    seat_row(w.g.player_spin, r.seat) =
        d2 < kWwCoreSq ? uint16_t{56} : ww_turn(int32_t{outward} - (seat_heading(w, t.ctx, r.seat) & 2047));
  }
}

// Castles and buildings whose boxes overlap the head's.
void ww_batter(WwTick& t) {
  World& w = t.w;
  const Entity& h = w.g.ent[t.head];
  const uint16_t hx = h.x, hy = h.y;
  const int64_t hbx = h.f80, hby = h.f82;
  uint32_t castles = 0;
  // Scans the whole pool because a castle's box can reach the funnel from a cell outside the
  // rings. Slot 0 is skipped as the empty slot.
  for (size_t slot = 1; slot < w.g.ent.size(); ++slot) {
    if (slot == t.head) continue;
    Entity& e = w.g.ent[slot];
    if ((e.flags & kEntHidden) != 0) continue;
    const bool castle = e.class64 == kClassWizard && e.model65 == 2 && e.act_life >= 0;
    const bool building = e.class64 == kClassEffect && e.model65 == 45;
    if (!castle && !building) continue;
    // f80 and f82 are half extents, so boxes overlap when the centres are closer than their sum on
    // both axes. With 55 and 100, a distance of 154 hits and 155 does not.
    if (std::abs(ww_delta(e.x, hx)) >= hbx + e.f80 || std::abs(ww_delta(e.y, hy)) >= hby + e.f82) continue;
    const auto target = static_cast<uint16_t>(slot);
    const bool single = fix_on(Fix::WHIRLWIND_SINGLE_BILL);
    if (castle) {
      e.f50 = 30;
      e.f40 = t.head;
      ++castles;
      if (single) {
        e.mail0.amt = wrapping_add(e.mail0.amt, t.value);
        e.mail0.src = t.owner;
      } else {
        post_mail(w, MailTarget::thing_at(target), 0, t.value, t.owner);
      }
    } else if (single) {
      post_mail_merge(w, MailTarget::thing_at(target), t.value, t.owner);
    } else {
      post_mail(w, MailTarget::thing_at(target), 0, t.value, t.owner);
    }
  }
  // Two points for each castle hit; buildings are billed but earn nothing here.
  credit_effect_xp(w, t.owner, kSpellWhirlwindXp, 2 * castles);
}

// The end: lets go of everything held or touched within the rings, then ends the chain.
void ww_end(World& w, uint16_t head, const TickContext& ctx) {
  const Entity& h = w.g.ent[head];
  // Centred on the head, not the eye. Adding 128 rounds to the nearest cell: x = 383 gives 1, 384
  // gives 2, and 65535 wraps to 0.
  const std::vector<uint32_t> cells =
      ww_ring_cells(w, ((uint32_t{h.x} + 128u) >> 8) & 255u, ((uint32_t{h.y} + 128u) >> 8) & 255u);
  constexpr uint32_t kLetGo = kEntWhirlHeld | kEntWhirlTouched;
  if (fix_on(Fix::VN2_WW_HUMAN_GRAB)) {
    for (uint8_t s = 0; s < seat_count(w); ++s) {
      const uint16_t v = seat_row(w.g.vn2_pinned, s);
      if (v == 0 || v >= w.g.ent.size()) continue;
      const SeatPoint p = seat_position(w, ctx, s);
      // Humans are released by their seat's position rather than by chain membership, which is why
      // the chain loop below leaves seat vaskels alone.
      if (std::find(cells.begin(), cells.end(), map_cell_of(p.x, p.y)) != cells.end()) w.g.ent[v].flags &= ~kLetGo;
    }
  }
  const size_t pool = w.g.ent.size();
  for (const uint32_t cell : cells) {
    uint16_t at = w.g.map_entity[cell];
    for (size_t steps = 0; at != 0 && at < pool && steps < pool; ++steps) {
      if (!ww_is_seat_vaskel(w, at)) w.g.ent[at].flags &= ~kLetGo;
      at = w.g.ent[at].next20;
    }
  }
  finish_effect_chain(w, head);
}

}  // namespace

// Sorts a squared distance into a band; the limits are exclusive. At 1500 (2250000) a held thing
// is near and a free one in the ring; at 2000 (4000000) the held one is flung and the free one
// outside. Held things get neither core nor ring.
WhirlBand whirlwind_band(int64_t d2, bool held) {
  if (held) return d2 < kWwReachSq ? WhirlBand::near : d2 < kWwReleaseSq ? WhirlBand::flung : WhirlBand::released;
  return d2 < kWwCoreSq ? WhirlBand::core : d2 < kWwReachSq ? WhirlBand::ring : WhirlBand::outside;
}

// Builds one row for each seat from first up to, not including, end. The owner's seat is not
// eligible, and no seat is while either switch is off; ww_mid_ring takes the ineligible ones.
std::vector<WhirlwindSeatRow> collect_whirlwind_rows(const World& w, uint16_t owner, const TickContext& context,
                                                     uint8_t first, uint8_t end) {
  std::vector<WhirlwindSeatRow> rows;
  const bool grabbing = fix_on(Fix::VN2_WW_HUMAN_GRAB) && fix_on(Fix::VN2_WW_MIDRING);
  for (uint8_t s = first; s < end; ++s) {
    WhirlwindSeatRow r;
    r.entity = seat_row(w.g.vn2_pinned, s);
    const SeatPoint p = seat_position(w, context, s);
    r.x = p.x;
    r.y = p.y;
    r.z = p.z;
    r.heading = seat_heading(w, context, s);
    r.seat = s;
    const bool in_pool = r.entity != 0 && r.entity < w.g.ent.size();
    r.eligible = grabbing && in_pool && seat_row(w.g.human_tag, s) != owner ? 1 : 0;
    if (in_pool) r.grab = (w.g.ent[r.entity].flags & kEntWhirlHeld) != 0 ? 1 : 0;
    rows.push_back(r);
  }
  return rows;
}

bool ww_human_seat_reached(const std::vector<WhirlwindSeatRow>& rows, const World& w, uint8_t cell_x, uint8_t cell_y,
                           size_t row) {
  RUV_ASSERT(row < rows.size());
  const WhirlwindSeatRow& r = rows[row];
  const uint32_t cell = (uint32_t{cell_y} << 8) | cell_x;
  if (r.eligible == 0 || map_cell_of(r.x, r.y) != cell) return false;
  if (!fix_on(Fix::VN2_WW_HUMAN_SEAT_REACHED)) return true;
  // A seat recorded in this very cell belongs to the chain walk, so only one whose position
  // differs from its record is accepted here.
  return seat_row(w.g.player_chain, r.seat).cell != cell;
}

std::vector<size_t> collect_whirlwind_targets(const std::vector<WhirlwindSeatRow>& rows, const World& w,
                                              uint8_t cell_x, uint8_t cell_y, size_t first, size_t end) {
  std::vector<size_t> out;
  // The indices are gathered before the caller moves anyone, so a move during its loop does not
  // change this cell's list.
  for (size_t i = first; i < std::min(end, rows.size()); ++i)
    if (ww_human_seat_reached(rows, w, cell_x, cell_y, i)) out.push_back(i);
  return out;
}

void tick_whirlwind(World& w, uint16_t slot, const TickContext& context) {
  {
    Entity& h = thing(w.g, slot);
    // The test is for below zero, so a life of 500 gives 500 working ticks (499 down to 0) and the
    // next one ends the whirlwind.
    h.act_life = wrapping_sub(h.act_life, 1);
    if (h.act_life < 0) {
      ww_end(w, slot, context);
      return;
    }
  }
  WwTick t{.w = w, .ctx = context, .head = slot, .owner = 0, .value = 0, .eye_x = 0, .eye_y = 0, .eye_ground = 0,
           .funnel_z = 0, .ceiling = false, .rows = {}, .carried = 0};
  {
    // The eye wanders around the funnel.
    Entity& h = thing(w.g, slot);
    // Saved before the head moves: funnel_z has to be the height at the start of the tick, against
    // which the things' own heights are compared.
    h.f50 = h.z;
    // The draw happens only when the low four bits of f63 are zero. Swapping the two tests would
    // consume a random number every tick and change later draws.
    if ((h.f63 & 15u) == 0 && (step_thing_rand(w.g, slot) & 1u) == 0) h.f46 = wrapping_neg(h.f46);
    h.f34 = ww_turn(int32_t{h.f34} + 11 * int32_t{h.f46});
    // A table value of 65536 shifted by 11 gives 32, so the eye lies about 32 from the head's
    // present position.
    t.eye_x = static_cast<uint16_t>(h.x + (SIN_TABLE[h.f34] >> 11));
    t.eye_y = static_cast<uint16_t>(h.y - (COS_TABLE[h.f34] >> 11));
    h.dest_x = t.eye_x;
    h.dest_y = t.eye_y;
    if (fix_on(Fix::VN2_WHIRLWIND_EYE_Z)) h.site_z = h.z;
    t.owner = h.id24;
    t.value = h.f140;
    t.funnel_z = h.f50;
    // The funnel circles the eye at 120.
    h.f30 = ww_turn(h.f30 + 341);
  }
  const uint16_t fx = ww_step_x(t.eye_x, 120, w.g.ent[slot].f30);
  const uint16_t fy = ww_step_y(t.eye_y, 120, w.g.ent[slot].f30);
  const int32_t ground = terrain_height_at(w.g.t.height, fx, fy);
  move_thing(w, slot, fx, fy, static_cast<int16_t>(ground));
  // The tail follows, each part at most 4 * rank + 24 behind the one before.
  uint16_t previous = slot;
  uint16_t part = w.g.ent[slot].f54;
  for (size_t steps = 0; part != 0 && part != previous && part < w.g.ent.size() && steps < w.g.ent.size(); ++steps) {
    const Entity& p = w.g.ent[previous];
    Entity& e = w.g.ent[part];
    const int64_t dx = ww_delta(p.x, e.x), dy = ww_delta(p.y, e.y);
    e.f30 = atan2_2048(static_cast<int16_t>(dx), static_cast<int16_t>(dy));
    // Each difference fits in 16 signed bits, so the sum of squares is at most 2^31 and fits the
    // unsigned cast.
    const auto r = static_cast<int32_t>(isqrt(static_cast<uint32_t>(dx * dx + dy * dy)));
    const int32_t keep = 4 * int32_t{e.f44} + 24;
    uint16_t x = e.x, y = e.y;
    // Only the excess is closed: at rank 3 the allowance is 36, so a part 50 behind moves 14
    // forward. One within its allowance stays put.
    if (r > keep) {
      x = ww_step_x(x, r - keep, e.f30);
      y = ww_step_y(y, r - keep, e.f30);
    }
    // The whole tail uses the ground under the funnel, not under each part, so the stack keeps its
    // spacing over uneven terrain.
    move_thing(w, part, x, y, static_cast<int16_t>(ground + e.f50));
    previous = part;
    part = w.g.ent[part].f54;
  }
  t.eye_ground = terrain_height_at(w.g.t.height, t.eye_x, t.eye_y);
  t.ceiling = !w.g.t.ceiling.empty();
  t.rows = collect_whirlwind_rows(w, t.owner, context, 0, static_cast<uint8_t>(seat_count(w)));
  // The grab walk over the rings around the eye's cell.
  const uint32_t eye_cx = ((uint32_t{t.eye_x} + 128u) >> 8) & 255u;
  const uint32_t eye_cy = ((uint32_t{t.eye_y} + 128u) >> 8) & 255u;
  for (const uint32_t cell : ww_ring_cells(w, eye_cx, eye_cy)) {
    size_t steps = 0;
    ww_walk_chain(t, cell, w.g.map_entity[cell], steps);
    const auto cx = static_cast<uint8_t>(cell & 255u), cy = static_cast<uint8_t>(cell >> 8);
    // Runs after the cell's chain walk and catches humans whose position is in this cell but whom
    // that walk could not match to a chain entry.
    for (const size_t i : collect_whirlwind_targets(t.rows, w, cx, cy, 0, t.rows.size())) {
      if (const std::optional<uint32_t> moved = ww_handle_human(t, i, cell))
        ww_walk_chain(t, *moved, ww_restart_at(w, *moved), steps);
    }
  }
  // Must follow the walk, which fills the rows. ww_mid_ring then handles only ineligible seats, so
  // the two do not write the same seat's record.
  ww_publish(t);
  ww_mid_ring(t);
  credit_effect_xp(w, t.owner, kSpellWhirlwindXp, t.carried);
  // Castles and buildings are hit only when the low three bits of f63 are zero.
  if ((w.g.ent[slot].f63 & 7u) == 0) ww_batter(t);
  request_sound_at_thing(w, 49, slot);
}

}  // namespace ruv::sim
