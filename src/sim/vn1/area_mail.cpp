/*
 * Posts one amount of mail from a poster to what its box meets, in a fixed order: castles from the
 * wizard chain, pads from the building chain, entities found through the map cells, then seats by
 * position. The poster supplies the window of cells to search and the owner tag written as the
 * mail's source. Walks over the map only collect receivers, and the posts follow once the walk is
 * done, so no cell list is being followed while mail goes out. Channels 3 and 4 of the second game
 * branch off to a routine that writes the slots directly and keeps an earlier post.
 */
#include "sim/vn1/area_mail.hpp"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "sim/engine/fixes.hpp"
#include "sim/engine/mail.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/sim_vars.hpp"
#include "sim/vn1/combat.hpp"

namespace ruv::sim {

namespace {

// The window of map cells around the poster: centre (cx, cy), radius r cells.
struct MailWindow {
  int32_t cx = 0;
  int32_t cy = 0;
  int32_t r = 0;
  // Whether a cell column (or row) c lies in centre - r .. centre + r, modulo 256.
  static bool covers(int32_t centre, int32_t r, uint32_t c) {
    // Shifting by r turns the two-sided range into one unsigned compare that also works across the
    // map edge. With centre 2 and r 3, cell 255 gives 256 & 255 = 0, which is inside 0..6, while
    // cell 6 gives 7 and is out.
    return static_cast<uint32_t>((static_cast<int32_t>(c) - centre + r) & 255) <= static_cast<uint32_t>(2 * r);
  }
  // The high byte of a coordinate is its cell, 256 units to a cell.
  bool holds(uint16_t x, uint16_t y) const { return covers(cx, r, x >> 8u) && covers(cy, r, y >> 8u); }
};

// The centre may come out negative or as 256; both users of the window reduce it modulo 256, so it
// needs no wrapping here.
MailWindow area_window(const Entity& p, int channel, uint8_t movement_verb) {
  MailWindow w;
  // Rounds up to whole cells: an f80 of 0 gives 0, 256 gives 1 and 257 gives 2.
  w.r = (int32_t{p.f80} + 255) / 256;
  if (channel == 0 && movement_verb == 0) {
    // Signed coordinates, division truncating toward zero.
    w.cx = (int32_t{static_cast<int16_t>(p.x)} - 128) / 256;
    w.cy = (int32_t{static_cast<int16_t>(p.y)} - 128) / 256;
  } else {
    // Unsigned coordinates, rounded to the nearest cell border: 0x0180 gives cell 2, and 0xFF80
    // gives 256, which wraps to cell 0.
    w.cx = (int32_t{p.x} + 128) / 256;
    w.cy = (int32_t{p.y} + 128) / 256;
  }
  return w;
}

// Calls visit(slot) for every entity linked in the window's cells, rows outer, columns inner.
template <class Visit>
void walk_window(const World& world, const MailWindow& w, Visit&& visit) {
  const EngineGlobals& g = world.g;
  for (int32_t dy = -w.r; dy <= w.r; ++dy) {
    for (int32_t dx = -w.r; dx <= w.r; ++dx) {
      // Row in the high byte, column in the low byte; the masks carry a window that crosses the
      // map edge over to the other side.
      const uint32_t cell = (static_cast<uint32_t>(w.cy + dy) & 255u) << 8 | (static_cast<uint32_t>(w.cx + dx) & 255u);
      RUV_ASSERT(cell < g.map_entity.size());
      uint16_t e = g.map_entity[cell];
      // A damaged list could loop: at most one pool's worth of entries per cell.
      for (size_t steps = 0; e != 0 && steps <= g.ent.size(); ++steps) {
        // The link is read before the visit, so the walk doesn't depend on what the visitor does
        // to the entity.
        const uint16_t next = thing(g, e).next20;
        visit(e);
        e = next;
      }
    }
  }
}

uint64_t packed_xyz(const SeatPoint& p) {
  // z is signed: without the cast to 16 bits a negative height would fill bits 48 to 63 with ones.
  return uint64_t{p.x} | uint64_t{p.y} << 16 | uint64_t{static_cast<uint16_t>(p.z)} << 32;
}

// The ids of chain entries below the chain's cursor.
std::span<const uint16_t> chain_entries(const IdChain& chain) {
  // The cursor can be larger than the id array, so the length is capped at the array's size.
  const size_t n = static_cast<size_t>(std::min<uint64_t>(chain.cursor, chain.ids.size()));
  return {chain.ids.data(), n};
}

// seat_out is written only when the result is true.
bool is_seat_engine_entity(const World& world, uint16_t slot, uint8_t& seat_out) {
  const size_t seats = world.g.human_tag.size();
  for (size_t s = 0; s < seats; ++s) {
    if (pinned_vaskel_slot(world.g, s) == slot) {
      seat_out = static_cast<uint8_t>(s);
      return true;
    }
  }
  return false;
}

bool area_at_record_fixes() {
  return fix_on(Fix::HUMAN_AREA_AT_RECORD) && fix_on(Fix::HUMAN_SEAT_AT_RECORD) && fix_on(Fix::HUMAN_MAIL_IN_RECORD);
}

// A seat's mail slot on the channel: its holder entity's or its player_mail row's.
MailSlot& seat_slot(World& world, uint8_t seat, int channel) {
  const SeatSlot holder = seat_mail_holder(world, seat);
  if (holder.ok) return thing(world.g, holder.slot).mail(channel);
  RUV_ASSERT(seat < world.g.player_mail.size());
  return world.g.player_mail[seat].slots[static_cast<size_t>(channel)];
}

// Channels 3 and 4 of the second game: the first post wins, nothing adds up.
uint32_t deliver_first_post_wins(World& world, uint16_t poster, int channel, int32_t amount,
                                 const TickContext* context, const MailWindow& window) {
  // Runs in two steps, wizard entities in the window and then seats by position, and returns only
  // the posts that found a free slot.
  const uint16_t owner = thing(world.g, poster).id24;
  std::vector<uint16_t> found;
  walk_window(world, window, [&](uint16_t slot) {
    const Entity& e = thing(world.g, slot);
    if (e.id24 == owner || e.class64 != kClassWizard) return;
    uint8_t seat = 0;
    if (is_seat_engine_entity(world, slot, seat)) {
      const SeatSlot holder = seat_mail_holder(world, seat);
      // A seat's own entity is taken here only when it is linked and also holds the seat's mail.
      // The seat loop below passes over a seat in that state, so one post can't reach it by both
      // ways.
      if (!area_at_record_fixes() || (e.flags & kEntLinked) == 0 || !holder.ok || holder.slot != slot) return;
    }
    if (things_boxes_overlap(world, poster, slot)) found.push_back(slot);
  });
  uint32_t written = 0;
  for (const uint16_t slot : found) {
    MailSlot& m = thing(world.g, slot).mail(channel);
    // A nonzero source marks the slot as taken. If 5 was posted first and 7 comes next, the slot
    // keeps 5 and the second post isn't counted.
    if (m.src != 0) continue;
    m.amt = amount;
    m.src = owner;
    ++written;
  }
  if (context == nullptr) return written;
  const size_t seats = world.g.human_tag.size();
  for (size_t s = 0; s < seats; ++s) {
    const auto seat = static_cast<uint8_t>(s);
    if (fix_on(Fix::HUMAN_AREA_AT_RECORD) && fix_on(Fix::HUMAN_SEAT_AT_RECORD)) {
      const uint16_t v = pinned_vaskel_slot(world.g, s);
      const Entity* ve = find_thing(world.g, v);
      const SeatSlot holder = seat_mail_holder(world, seat);
      if (v != 0 && ve != nullptr && (ve->flags & kEntLinked) != 0 && holder.ok && holder.slot == v) continue;
    }
    const SeatPoint p = seat_position(world, *context, seat);
    // Unless both fixes are on, the window is not consulted and the box test alone decides.
    if (fix_on(Fix::VN2_AREA_WINDOW) && fix_on(Fix::VN2_AREA_WINDOW_CH34) && !window.holds(p.x, p.y)) continue;
    if (world.g.human_tag[s] == owner) continue;
    if (!thing_box_contains_point(world, poster, packed_xyz(p))) continue;
    MailSlot& m = seat_slot(world, seat, channel);
    if (m.src != 0) continue;
    m.amt = amount;
    m.src = owner;
    ++written;
  }
  return written;
}

}  // namespace

uint32_t deliver_area_mail(World& world, uint16_t poster, int channel, int32_t amount, const TickContext* context,
                           bool scenery_tenth, bool mark_castles, CallSite site) {
  RUV_ASSERT(channel >= 0 && channel < 6);
  const uint8_t movement_verb = world.g.verbs[Verb::MovementVerb];
  const bool second_game = movement_verb == 1;
  // Window and owner are taken before the first post, so all passes work from the same values
  // whatever the posts change.
  const MailWindow window = area_window(thing(world.g, poster), channel, movement_verb);
  const uint16_t owner = thing(world.g, poster).id24;
  uint32_t written = 0;

  // Castles of the wizard chain.
  if (channel == 0) {
    const std::span<const uint16_t> chain = chain_entries(world.g.wiz_chain);
    // A copy, because the loop posts mail as it goes and must not depend on the chain staying as
    // it was.
    const std::vector<uint16_t> castles(chain.begin(), chain.end());
    for (const uint16_t c : castles) {
      if (c == poster || thing(world.g, c).model65 != 2 || !things_boxes_overlap(world, poster, c)) continue;
      Entity& castle = thing(world.g, c);
      // Comes before the owner test on purpose of order: the poster's own castles are marked too,
      // though they get no mail.
      if (mark_castles) castle.f50 = 30;
      if (castle.id24 == owner) continue;
      post_mail(world, MailTarget::thing_at(c), 0, amount, owner);
      ++written;
      if (area_trace()) {
        const Entity& p = thing(world.g, poster);
        std::fprintf(stderr, "[area] poster %u (%u,%u) at (%u,%u,%d) f26=%d f80=%u f84=%u amt=%" PRId32 " -> castle %u\n",
                     unsigned{poster}, unsigned{p.class64}, unsigned{p.model65}, unsigned{p.x}, unsigned{p.y}, int{p.z},
                     int{p.f26}, unsigned{p.f80}, unsigned{p.f84}, amount, unsigned{c});
      }
    }
  }

  // Castle pads of the building chain (second game).
  bool pad_pass = false;
  if (channel == 0 && second_game && !scenery_tenth && !mark_castles) {
    // Tells the window pass below to leave out effects of model 45, which would otherwise be
    // posted to a second time.
    pad_pass = true;
    const Entity& p = thing(world.g, poster);
    const auto& shapes = world.g.assets.castle_shapes;
    const auto& blob = world.g.assets.shape_blob;
    std::vector<uint16_t> pads;
    for (const uint16_t b : chain_entries(world.g.bldg_chain)) {
      const Entity& e = thing(world.g, b);
      // The difference wraps at 16 bits, so positions 10 and 65530 are 16 apart. The test below is
      // strict: boxes that only touch don't meet.
      const int32_t dx = std::abs(int32_t{static_cast<int16_t>(static_cast<uint16_t>(e.x - p.x))});
      const int32_t dy = std::abs(int32_t{static_cast<int16_t>(static_cast<uint16_t>(e.y - p.y))});
      if (dx >= int32_t{e.f80} + p.f80 || dy >= int32_t{e.f82} + p.f82 || size_t{e.f71} >= shapes.size()) continue;
      const CastleShapeRow& row = shapes[e.f71];
      const int32_t w = row.width, h = row.height;
      // Looks up the middle cell of the shape, at two bytes a cell, moved back one when the parity
      // is odd. For a 5 by 5 shape and a poster in cell (10, 11), parity is (21 - 2 - 2) & 1 = 1
      // and the probe is 2 * (10 + 2 - 1) = 22 past the row's offset. A value of 255 or a negative
      // probe rejects the pad; a probe past the end of the blob lets it through.
      const int32_t parity = ((p.x >> 8) + (p.y >> 8) - w / 2 - h / 2) & 1;
      const int64_t probe = 2 * (int64_t{h / 2} * w + w / 2 - parity) + row.offset;
      if (probe < 0 || (static_cast<uint64_t>(probe) < blob.size() && blob[static_cast<size_t>(probe)] == 255)) continue;
      pads.push_back(b);
    }
    for (const uint16_t b : pads) {
      post_mail(world, MailTarget::thing_at(b), 0, amount, owner);
      ++written;
    }
  }

  // The passes above act on channel 0 only, so written is still 0 here.
  if ((channel == 3 || channel == 4) && second_game)
    return written + deliver_first_post_wins(world, poster, channel, amount, context, window);

  // Every other entity of the window.
  struct Receiver {
    uint16_t slot;
    // Kept per receiver, since scenery may get a tenth.
    int32_t amount;
  };
  std::vector<Receiver> receivers;
  // With both fixes on, the kinds listed below are compared with the owner by slot instead of by
  // tag. A token in slot 300 with tag 12 is then no longer passed over when the owner is 12.
  const bool unfuse = second_game && fix_on(Fix::VN2_AREA_ID_UNFUSE) && fix_on(Fix::PROBE_ID_UNFUSE);
  const uint8_t hit_class = thing(world.g, poster).f66, hit_model = thing(world.g, poster).f67;
  walk_window(world, window, [&](uint16_t slot) {
    const Entity& e = thing(world.g, slot);
    uint16_t id = e.id24;
    if (unfuse && e.id24 != slot &&
        (e.class64 == kClassVn2Token || (e.class64 == kClassEffect && (e.model65 == 42 || e.model65 == 57)) ||
         (e.class64 == kClassEffect && e.model65 == 78 && fix_on(Fix::MINE_SWALLOW))))
      id = slot;
    // f28 holds one bit per channel: a value of 5 accepts channels 0 and 2.
    if (id == owner || (e.flags & kEntMail) == 0 || ((e.f28 >> (channel % 16)) & 1u) == 0) return;
    // The poster can limit its mail to one class and one model; 0xFF in either stands for no
    // limit.
    if (hit_class != 0xFF && hit_class != e.class64) return;
    if (hit_model != 0xFF && hit_model != e.model65) return;
    // The castle pass has already dealt with these, and a second post would reach them twice.
    if (channel == 0 && e.class64 == kClassWizard && e.model65 == 2) return;
    if (pad_pass && e.class64 == kClassEffect && e.model65 == 45) return;
    if (!things_boxes_overlap(world, poster, slot)) return;
    const bool tenth = scenery_tenth && e.class64 == kClassScenery && e.model65 == 0;
    // The remainder is dropped: 1005 becomes 100, and an amount below 10 becomes 0 but is still
    // posted and counted.
    receivers.push_back({slot, tenth ? static_cast<int32_t>(static_cast<uint32_t>(amount) / 10u) : amount});
  });
  for (const Receiver& r : receivers) {
    if (r.slot == mail_slot()) {
      if (const MailTraceRange range = mail_trace_range(); range.on) {
        const Entity& p = thing(world.g, poster);
        std::fprintf(stderr,
                     "[mail] t=%" PRIu64 " AREA poster %u (%u,%u) act=%u at (%u,%u,%d) ch=%d amt=%" PRId32 " src=%u\n",
                     range.tick, unsigned{poster}, unsigned{p.class64}, unsigned{p.model65}, unsigned{p.f70},
                     unsigned{p.x}, unsigned{p.y}, int{p.z}, channel, r.amount, unsigned{owner});
      }
    }
    post_mail(world, MailTarget::thing_at(r.slot), channel, r.amount, owner);
    ++written;
  }

  if (context == nullptr) return written;
  const size_t seats = world.g.human_tag.size();
  for (size_t s = 0; s < seats; ++s) {
    const auto seat = static_cast<uint8_t>(s);
    if (seat_on_tile_record(world, seat)) continue;
    const SeatPoint sp = seat_position(world, *context, seat);
    // The first game always applies the window to seats, the second only with the fix on.
    if ((!second_game || fix_on(Fix::VN2_AREA_WINDOW)) && !window.holds(sp.x, sp.y)) continue;
    if (world.g.human_tag[s] == owner) continue;
    // For the poster's class and model limits a seat counts as a wizard of model 0.
    if ((hit_class != 0xFF && hit_class != kClassWizard) || (hit_model != 0xFF && hit_model != 0)) continue;
    if (!thing_box_contains_point(world, poster, packed_xyz(sp))) continue;
    if (channel == 0) {
      if (const MailTraceRange range = mail_trace_range(); range.on) {
        const Entity& p = thing(world.g, poster);
        std::fprintf(stderr,
                     "[mail] t=%" PRIu64
                     " ^player-post from slot %u (%u,%u) at (%u,%u,%d) f80=%u f84=%u f78=%u ctx=(%u,%u,%d) amt=%" PRId32
                     " <- %s:%" PRIu32 ":%" PRIu32 "\n",
                     range.tick, unsigned{poster}, unsigned{p.class64}, unsigned{p.model65}, unsigned{p.x},
                     unsigned{p.y}, int{p.z}, unsigned{p.f80}, unsigned{p.f84}, unsigned{p.f78}, unsigned{sp.x},
                     unsigned{sp.y}, int{sp.z}, amount, site.file, site.line, site.column);
      }
    }
    // Seats get the full amount; the tenth applies to scenery only.
    post_mail(world, MailTarget::player(seat), channel, amount, owner);
    ++written;
  }
  return written;
}

}  // namespace ruv::sim
