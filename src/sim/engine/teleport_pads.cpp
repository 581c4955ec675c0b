/*
 * Steps one teleport pad per call: it plays the first-tick sound, counts down the lifetime, tests
 * wizards against the pad's box and heading, and sets the pad on the ground. Seats are not moved
 * here: a hit writes the seat's pending_teleport and warp_row entries, while the first game's
 * rivals move at once. The box tests run before settle_pad, so they use the height the pad had
 * when its tick began.
 */
#include "sim/engine/teleport_pads.hpp"

#include <array>
#include <cstdlib>

#include "sim/engine/arith.hpp"
#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/sound.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/engine/tick_support.hpp"
#include "sim/vn1/combat.hpp"
#include "sim/vn2/latch.hpp"
#include "sim/wrap.hpp"

namespace ruv::sim {
namespace {

constexpr std::array<int16_t, 31> kVn1PadHeightOffsets = {0, 0,   0, 0,   0,  0, 0, 128, 128, 512, 0, 512, 0, 512, 51, 0,
                                                          0, 0,   0, 0,   0,  0, 0, 0,   0,   256, 0, 0,   0, 0,   0};

// The pad's box test against a wizard's point; `margin` widens x and y.
bool in_pad_box(const Entity& pad, uint16_t x, uint16_t y, int16_t z, int32_t margin) {
  // All three tests are strict. With f80 at 128 and a margin of 119, a gap of 246 hits and 247
  // misses. In z the pad's z + f78 is compared with a point 100 above the given z.
  return wrapped_gap(pad.x, x) < pad.f80 + margin && wrapped_gap(pad.y, y) < pad.f82 + margin &&
         std::abs(int32_t{pad.z} + pad.f78 - z - 100) < int32_t{pad.f84} + 100;
}

// Writes the seat's pending teleport (state 1, with height) and its warp row.
void send_seat(World& w, uint8_t seat, uint16_t pad, int32_t height) {
  RUV_ASSERT(seat < w.pending_teleport.size() && seat < w.warp_row.size());
  const Entity& e = thing(w.g, pad);
  // Converts 256 units per cell to float cells, so a dest_x of 0x180 becomes 1.5. Bit 0 of the
  // state tells the first-game peek below that the height is to be used.
  w.pending_teleport[seat] = PendingTeleport{static_cast<float>(e.dest_x) / 256.0f, static_cast<float>(e.dest_y) / 256.0f,
                                             1, static_cast<float>(height) / 256.0f};
  w.warp_row[seat] = OptPair16{1, pad, 0};
}

void settle_pad(World& w, uint16_t pad) {
  Entity& e = thing(w.g, pad);
  const auto z = static_cast<int16_t>(terrain_height_at(w.g.t.height, e.x, e.y));
  if (z != e.z) w.item_changed = 1;
  e.z = z;
}

// The pad's first tick announces it.
void announce(World& w, uint16_t pad) {
  Entity& e = thing(w.g, pad);
  // Flag 0x2 is the latch: clearing it elsewhere would make the pad announce itself again.
  if ((e.flags & 0x2u) != 0) return;
  e.flags |= 0x2u;
  request_sound_at_thing(w, 21, pad);
}

void tick_vn1_pad(World& w, uint16_t pad, std::span<const SeatPoseRow> rows) {
  announce(w, pad);
  {
    Entity& e = thing(w.g, pad);
    // A lifetime of 0 never runs out. A lifetime of 1 reaches 0 here and the tick ends, so a pad
    // sends nobody on its last tick.
    if (e.act_life > 0 && --e.act_life == 0) {
      e.flags |= kEntHidden;
      request_sound_at_thing(w, 20, pad);
      return;
    }
  }
  const Entity& e = thing(w.g, pad);
  const int32_t dest = terrain_height_at(w.g.t.height, e.dest_x, e.dest_y) + vn1_pad_height_offset(e.type_row);
  for (const SeatPoseRow& r : rows) {
    uint16_t x = r.pose.x, y = r.pose.y;
    int16_t z = r.pose.z;
    // With this fix a seat that counts as ahead is tested at its pending_teleport position, unless
    // the state is 2, so a pad can catch a wizard that another pad has just sent onto it. The
    // heading still comes from the input pose.
    if (fix_on(Fix::VN1_VORTEX_CHAIN_PEEK)) {
      RUV_ASSERT(r.seat < w.vn1_seat_vaskels.size() && r.seat < w.warp_row.size());
      const uint16_t vaskel = w.vn1_seat_vaskels[r.seat];
      const OptPair16& warp = w.warp_row[r.seat];
      const bool ahead = vaskel == 0 || pad < vaskel || (warp.tag != 0 && vaskel < warp.a);
      const PendingTeleport& t = w.pending_teleport[r.seat];
      if (ahead && t.state != 2) {
        x = float_cells_to_units(t.x);
        y = float_cells_to_units(t.y);
        if ((t.state & 1u) != 0) z = teleport_row_height(t.z);
      }
    }
    // trigger_off holds back the seats only; the rivals below are still tested.
    if (w.trigger_off != 0) continue;
    const Entity& p = thing(w.g, pad);
    if (!in_pad_box(p, x, y, z, 119) || !faces_point(x, y, r.pose.yaw, p.x, p.y)) continue;
    thing(w.g, pad).site_z = static_cast<int16_t>(dest);
    send_seat(w, r.seat, pad, dest);
    request_sound_at_thing(w, 22, pad);
  }
  for (const RivalVn1& rival : w.rivals) {
    const uint16_t wizard = rival.wizard;
    if (wizard == 0 || wizard >= w.g.ent.size()) continue;
    if (!things_boxes_overlap(w, pad, wizard)) continue;
    const Entity& wiz = thing(w.g, wizard);
    const Entity& p = thing(w.g, pad);
    if (!faces_point(wiz.x, wiz.y, wiz.f30, p.x, p.y)) continue;
    thing(w.g, pad).site_z = static_cast<int16_t>(dest);
    request_sound_at_thing(w, 22, pad);
    // Takes effect at once, so a pad stepped later finds the rival at its destination.
    move_thing(w, wizard, p.dest_x, p.dest_y, static_cast<int16_t>(dest));
  }
  settle_pad(w, pad);
}

void tick_vn2_pad(World& w, uint16_t pad, std::span<const SeatPoseRow> rows) {
  announce(w, pad);
  bool expired = false;
  {
    Entity& e = thing(w.g, pad);
    if (e.act_life >= 1 && --e.act_life == 0) {
      e.flags |= kEntHidden;
      request_sound_at_thing(w, 20, pad);
      // No return here, unlike the first game: an expired pad skips the sends and the settling but
      // still reaches arm_pad_residue.
      expired = true;
    }
  }
  if (!expired) {
    if (w.trigger_off == 0) {
      const int32_t margin = fix_on(Fix::VN2_TRIGGER_UF) ? 121 : 119;
      for (const SeatPoseRow& r : rows) {
        const Entity& p = thing(w.g, pad);
        if (!in_pad_box(p, r.pose.x, r.pose.y, r.pose.z, margin) || !faces_point(r.pose.x, r.pose.y, r.pose.yaw, p.x, p.y))
          continue;
        const int32_t dest = terrain_height_at(w.g.t.height, p.dest_x, p.dest_y);
        if (fix_on(Fix::VN2_PAD_STAMP)) thing(w.g, pad).site_z = static_cast<int16_t>(dest);
        send_seat(w, r.seat, pad, dest);
        request_seat_sound(w, r.seat, 22);
      }
    }
    settle_pad(w, pad);
  }
  arm_pad_residue(w, pad, false);
}

}  // namespace

int32_t vn1_pad_height_offset(uint8_t type_row) {
  // A restored snapshot may carry any index: past the table reads the last row.
  return kVn1PadHeightOffsets[type_row < kVn1PadHeightOffsets.size() ? type_row : kVn1PadHeightOffsets.size() - 1];
}

bool faces_point(uint16_t x, uint16_t y, uint16_t yaw, uint16_t px, uint16_t py) {
  // The differences wrap to signed 16 bits, so a point across the map edge is taken the short way:
  // from x 65500 to px 20 is 56. A yaw of 10 against a direction of 2040 gives d = 18, which
  // counts as facing.
  const uint16_t toward = atan2_2048(static_cast<int16_t>(static_cast<uint16_t>(px - x)),
                                     static_cast<int16_t>(static_cast<uint16_t>(py - y)));
  const uint32_t d = (uint32_t{yaw} - toward) & 0x7FFu;
  return (d < 1024 ? d : 2048 - d) < 170;
}

void tick_teleport_pad(World& world, uint16_t pad, std::span<const TickInput> inputs) {
  RUV_ASSERT(pad < world.g.ent.size());
  const std::vector<SeatPoseRow> rows = pack_tick_input_rows(inputs);
  if (is_vn2(world.game))
    tick_vn2_pad(world, pad, rows);
  else
    tick_vn1_pad(world, pad, rows);
}

}  // namespace ruv::sim
