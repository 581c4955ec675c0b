#include "sim/engine/features_state.hpp"

#include <map>

#include "sim/engine/pool.hpp"
#include "sim/snapshot_records.hpp"

namespace ruv::sim {
namespace {

// A terrain plane as a byte string. The reader refuses a length other than `expected` with
// DifferentWorld `what` before it reads the bytes.
template <class Wire>
void walk_plane(Wire& v, std::vector<uint8_t>& plane, size_t expected, const char* what) {
  if constexpr (!Wire::reading) {
    wire_byte_string(v, plane);
  } else {
    const uint32_t n = v.r.count();
    if (v.failed()) return;
    if (n != expected) {
      v.r.fail(snapshot_different_world(what));
      return;
    }
    plane.resize(n);
    if (n != 0) v.raw(plane.data(), n);
  }
}

// A counted list whose length the World fixes: refused with DifferentWorld `what` when the count
// differs; the elements are read in place.
template <class Wire, class T>
bool fixed_list_count(Wire& v, const std::vector<T>& list, const char* what) {
  const uint32_t n = v.count(list.size());
  if constexpr (Wire::reading) {
    if (v.failed()) return false;
    if (n != list.size()) {
      v.r.fail(snapshot_different_world(what));
      return false;
    }
  }
  return true;
}

template <class Wire, class T, class Elem>
void walk_fixed_list(Wire& v, std::vector<T>& list, const char* what, Elem&& elem) {
  if (!fixed_list_count(v, list, what)) return;
  for (T& x : list) {
    if (v.failed()) return;
    elem(x);
  }
}

// The same for a list of words, carried whole.
template <class Wire>
void walk_fixed_words(Wire& v, std::vector<uint16_t>& list, const char* what) {
  if (fixed_list_count(v, list, what)) v.u16s(list.data(), list.size());
}
template <class Wire>
void walk_fixed_words(Wire& v, std::vector<uint32_t>& list, const char* what) {
  if (fixed_list_count(v, list, what)) v.u32s(list.data(), list.size());
}

template <class Wire>
void walk_slot_map(Wire& v, SlotMap& map) {
  if constexpr (!Wire::reading) {
    v.count(map.size());
    for (auto& [key, value] : map) {
      uint16_t k = key;
      v.u16(k);
      v.u16(value);
    }
  } else {
    const uint32_t n = v.count(0);
    SlotMap fresh;
    for (uint32_t i = 0; i < n && !v.failed(); ++i) {
      uint16_t k = 0, value = 0;
      v.u16(k);
      v.u16(value);
      fresh[k] = value;  // a repeated key keeps the later value
    }
    if (!v.failed()) map = std::move(fresh);
  }
}

// Ordered map u16 -> list of u16; the reader refuses listed slots outside the pool (OutOfRange
// `what`).
template <class Wire>
void walk_register(Wire& v, OwnerRegister& reg, size_t pool, const char* what) {
  if constexpr (!Wire::reading) {
    v.count(reg.size());
    for (auto& [key, list] : reg) {
      uint16_t k = key;
      v.u16(k);
      v.count(list.size());
      for (uint16_t& x : list) v.u16(x);
    }
  } else {
    const uint32_t n = v.count(0);
    OwnerRegister fresh;
    for (uint32_t i = 0; i < n && !v.failed(); ++i) {
      uint16_t k = 0;
      v.u16(k);
      std::vector<uint16_t> list;
      wire_counted(v, list, 2, [&](uint16_t& x) { v.u16(x); });
      for (const uint16_t slot : list)
        if (slot >= pool) v.r.fail(snapshot_out_of_range(what));
      fresh[k] = std::move(list);
    }
    if (!v.failed()) reg = std::move(fresh);
  }
}

template <class Wire>
void walk_feature_state(Wire& v, EngineGlobals& g) {
  constexpr bool reading = Wire::reading;
  const size_t terrain = g.t.height.size();
  const size_t pool = g.ent.size();

  // 1. The planes: height, type, shading, angle, ceiling.
  walk_plane(v, g.t.height, terrain, "terrain size");
  walk_plane(v, g.t.type, terrain, "terrain size");
  walk_plane(v, g.t.shading, terrain, "terrain size");
  walk_plane(v, g.t.angle, terrain, "terrain size");
  walk_plane(v, g.t.ceiling, g.t.ceiling.empty() ? 0 : terrain, "cave ceiling");
  // 2, 3. Cell heads and the pool, then the links between them.
  walk_fixed_words(v, g.map_entity, "map cells");
  walk_fixed_list(v, g.ent, "pool size", [&](Entity& e) {
    if constexpr (reading) e = Entity{};
    walk_entity(v, e);
  });
  if constexpr (reading) {
    if (!v.failed()) {
      if (const std::optional<CellLinkFault> fault = find_cell_link_fault(g, false))
        v.r.fail(snapshot_out_of_range(fault->member));
    }
  }
  // 4, 5. Slot generations and the free stack.
  walk_fixed_words(v, g.slot_gen, "slot generations");
  wire_counted(v, g.free, 2, [&](uint16_t& x) {
    v.u16(x);
    if constexpr (reading) {
      if (x == 0 || x >= pool) v.r.fail(snapshot_out_of_range("free"));
    }
  });
  // 6 to 8.
  v.u32(g.rand);
  v.u16(g.pseudo);
  wire_bytes(v, g.spawn_count);
  // 9 to 13.
  for (SeatMail& m : g.player_mail)
    for (MailSlot& slot : m.slots) walk_mail_slot(v, slot);
  for (uint64_t& d : g.player_damage) v.u64(d);
  v.u16(g.erupting);
  v.u16(g.plume);
  for (SeatKnock& k : g.player_knock) {
    v.u16(k.heading);
    v.u16(k.step);
  }
  for (ByteFlagPair& d : g.vn2_debuffs) {
    v.u8(d.first);
    v.u8(d.second);
  }
  // 14 to 26.
  wire_u16s(v, g.rival_ents);
  wire_u16s(v, g.vn2_life_scale);
  for (uint16_t& a : g.player_aggro) v.u16(a);
  wire_bytes(v, g.rival_wanted);  // eight i16, as their little-endian bytes
  for (uint8_t& b : g.player_invisible) v.flag(b);
  for (uint8_t& b : g.player_rebound_reg) v.flag(b);
  for (uint32_t& x : g.kills) v.u32(x);
  for (uint32_t& x : g.shots) v.u32(x);
  for (uint32_t& x : g.hits) v.u32(x);
  for (uint16_t& x : g.player_danger) v.u16(x);
  for (uint32_t& x : g.banked_houses) v.u32(x);
  for (uint8_t& b : g.castle_alert) v.u8(b);
  for (uint8_t& b : g.player_alert) v.u8(b);
  for (uint8_t& b : g.balloon_alert) v.u8(b);
  // 27. The two tick bytes: bytes 1 and 2 of the palette-flash record, whose tag byte (byte 0)
  // a reader clears.
  {
    uint8_t a = static_cast<uint8_t>(g.pal_flash >> 8), b = static_cast<uint8_t>(g.pal_flash >> 16);
    v.u8(a);
    v.u8(b);
    if constexpr (reading) g.pal_flash = uint32_t{a} << 8 | uint32_t{b} << 16;
  }
  // 28 to 32.
  v.u32(g.exhausted);
  v.u8(g.verb_fallbacks);
  wire_counted(v, g.misfits, 8, [&](Misfit& m) {
    v.u16(m.class_);
    v.u16(m.model);
    v.u32(m.count);
  });
  wire_counted(v, g.sounds, 10, [&](SoundRequest& s) {
    v.u8(s.sound);
    v.u16(s.x);
    v.u16(s.y);
    v.u16(s.z);
    v.u16(s.entity);
    v.flag(s.flag);
  });
  v.flag(g.terrain_dirty);
  v.flag(g.vn2_night_shade);
  // 33 to 40.
  wire_bytes(v, g.vn2_spawn_ord);
  for (uint32_t& x : g.vn2_player_drain) v.u32(x);
  v.u32(g.vn2_rival_leech);
  for (uint32_t& x : g.vn2_scrolls) v.u32(x);
  for (uint32_t& x : g.vn2_spell_tokens) v.u32(x);
  wire_counted(v, g.vn2_cast_xp, 8, [&](CastXp& c) {
    v.u16(c.seat_id);
    v.u16(c.spell);
    v.u32(c.xp);
  });
  wire_counted(v, g.vn2_ladder_sync, 2, [&](uint16_t& x) { v.u16(x); });
  wire_counted(v, g.vn2_steal_mail, 3, [&](SeatMailRow& m) {
    v.u16(m.id);
    v.u8(m.value);
    if constexpr (reading) m.spare = 0;
  });
  // 41 to 46.
  walk_slot_map(v, g.vn2_aura_claim);
  walk_slot_map(v, g.vn2_wanted);
  for (uint32_t& x : g.vn2_rebound_precise) v.u32(x);
  walk_slot_map(v, g.vn2_allied);
  wire_counted(v, g.vn2_castle_research, 16, [&](CastleLadderRegister& c) {
    v.u16(c.owner);
    wire_bytes(v, c.value);
    wire_bytes(v, c.kind);
  });
  walk_register(v, g.vn1_guard_reg, pool, "vn1_guard_reg");
  walk_register(v, g.vn1_balloon_reg, pool, "vn1_balloon_reg");
  for (uint8_t& w : g.human_seat) {
    v.u8(w);
    if constexpr (reading) {
      if (w > 7) v.r.fail(snapshot_out_of_range("human_seat"));
    }
  }
}

}  // namespace

void write_feature_state(const EngineGlobals& g, std::vector<uint8_t>& out) {
  WireOut v{SnapshotWriter{out}};
  walk_feature_state(v, const_cast<EngineGlobals&>(g));  // a WireOut only reads what it visits
}

void read_feature_state(EngineGlobals& g, SnapshotReader& r) {
  WireIn v{r};
  walk_feature_state(v, g);
}

}  // namespace ruv::sim
