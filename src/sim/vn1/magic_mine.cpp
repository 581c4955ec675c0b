/*
 * Advances a floating mine by one tick as a phase machine on f71, run after a caster check and
 * motion shared between phases. Setup (0) leads through waiting for a spell (1), loading charges
 * (2), a random delay (3) and a search for a wizard (4) to firing (5). The end of a volley goes
 * back to loading while volleys remain, otherwise on to 6, 7 and 9, where the mine sinks and is
 * hidden. Firing sets the heading f30 and bob step f69 that the next tick's motion plays out.
 */
#include "sim/vn1/magic_mine.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>

#include "sim/engine/arith.hpp"
#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/sound.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/vn1/combat.hpp"
#include "sim/vn2/effects.hpp"
#include "sim/vn2/proj.hpp"
#include "sim/vn2/spells.hpp"
#include "sim/wrap.hpp"

namespace ruv::sim {

namespace {

constexpr uint8_t kMineSpell = 23;
// Indexed by the size of the bob step. From step 1 the bob runs up to 6 and then from -5 to 0, so
// the reach goes 0, 153, 307, 445, 491, 512 and back down through the same values.
constexpr std::array<int32_t, 7> kMineBobReach{0, 0, 153, 307, 445, 491, 512};

// The seat whose player id is `id`, the first such.
std::optional<uint8_t> mine_seat_of(const World& w, uint16_t id) {
  for (size_t s = 0; s < w.g.human_tag.size(); ++s)
    if (w.g.human_tag[s] == id) return static_cast<uint8_t>(s);
  return std::nullopt;
}

// A slot outside the pool counts as gone, which also keeps a bad index out of the lookup. Life 0
// still counts as present.
bool mine_entity_gone(const World& w, uint16_t slot) {
  if (slot >= w.g.ent.size()) return true;
  const Entity& e = thing(w.g, slot);
  return e.act_life < 0 || (e.flags & kEntHidden) != 0;
}

// The held spell's level row, when the table has a record for the kind.
std::optional<SpellLevelRow> mine_spell_row(const World& w, uint16_t kind, uint16_t level) {
  if (kind >= w.g.assets.spells.size()) return std::nullopt;
  return spell_level_row(w.g.assets.spells[kind], std::min<int>(level, 2));
}

// What one firing produces: the shot, the payload put in its f68 and f69, and whether the row's
// mode goes into its f71.
struct MineVolley {
  uint8_t shot_kind;
  uint8_t payload_class;
  uint8_t payload_model;
  bool mode_stored;
  uint8_t shots;
  uint8_t sound;
};

// c is the mode of the spell's level row and matters to kinds 0 and 7 alone: kind 7 gives one shot
// for mode 1, two for mode 2 and a different shot otherwise.
std::optional<MineVolley> mine_volley_of(uint16_t kind, int32_t c) {
  switch (kind) {
    case 0: return c >= 2 ? MineVolley{28, 10, 76, false, 1, 9} : MineVolley{0, 10, 0, false, 1, 9};
    case 7:
      if (c == 1) return MineVolley{12, 9, 9, false, 1, 9};
      if (c == 2) return MineVolley{12, 9, 9, false, 2, 9};
      return MineVolley{9, 10, 23, false, 1, 23};
    case 9: return MineVolley{3, 10, 17, true, 1, 15};
    case 13: return MineVolley{8, 10, 25, false, 1, 15};
    case 15: return MineVolley{23, 10, 71, true, 1, 15};
    case 16: return MineVolley{5, 10, 11, true, 1, 15};
    case 17: return MineVolley{2, 10, 15, true, 1, 15};
    case 18: return MineVolley{4, 10, 9, true, 1, 15};
    case 20: return MineVolley{22, 10, 67, true, 1, 15};
    case 21: return MineVolley{26, 10, 22, true, 1, 15};
    case 25: return MineVolley{30, 10, 89, true, 1, 15};
    default: return std::nullopt;
  }
}

// Uses up one volley. With f68 at 2, the first call leaves 1 and returns to phase 2 to reload; the
// second leaves 0 and goes to phase 6.
void mine_end_volley(Entity& e) {
  e.f146 = 0;
  e.f68 = static_cast<uint8_t>(e.f68 - 1);
  e.f71 = e.f68 == 0 ? 6 : 2;
}

// Runs once per tick in phase 5 and spends one charge per shot, so six charges of a one-shot kind
// take six ticks. A target found dead or gone ends the volley and forfeits the remaining charges,
// since phase 2 sets them afresh.
void mine_volley(World& w, uint16_t slot, const TickContext& context) {
  Entity& m = thing(w.g, slot);
  // The tick raises the charged flag before its phase step, so clearing it here leaves it down at
  // the end of a firing tick.
  m.flags &= ~(1u | kEntMineCharged);
  const uint16_t target = m.f146;
  if (target == 0) return mine_end_volley(m);
  SeatPoint aim{};
  if (const std::optional<uint8_t> seat = mine_seat_of(w, target)) {
    if (seat_thing_dead(w, context, *seat)) return mine_end_volley(thing(w.g, slot));
    aim = seat_position(w, context, *seat);
  } else {
    if (mine_entity_gone(w, target)) return mine_end_volley(m);
    const Entity& t = thing(w.g, target);
    aim = {t.x, t.y, static_cast<int16_t>(t.model65 == 2 ? t.z : t.z + t.f78)};
  }
  w.g.vn2_cast_xp.push_back(CastXp{thing(w.g, slot).f52, kMineSpell, 1});

  const uint16_t kind = thing(w.g, slot).f36 & 0x7FFFu;
  int32_t value = 0;
  int32_t mode = 0;
  if (const std::optional<SpellLevelRow> row = mine_spell_row(w, kind, thing(w.g, slot).f54)) {
    value = row->amount;
    mode = static_cast<int8_t>(row->mode);
  }
  // An amount of 900 with mode 3 becomes 300; the test for a positive mode also prevents division
  // by zero.
  if ((kind == 21 || kind == 25) && mode > 0) value /= mode;
  const std::optional<MineVolley> volley = mine_volley_of(kind, mode);
  if (!volley) return;

  bool emptied = false;
  for (uint8_t n = 0; n < volley->shots; ++n) {
    const Entity& mine = thing(w.g, slot);
    const std::optional<uint16_t> shot = spawn_vn2_shot(w, volley->shot_kind, mine.x, mine.y, mine.z);
    if (!shot) break;
    Entity& mm = thing(w.g, slot);
    // The 16-bit difference takes the short way across the coordinate wrap: from 65500 to 100 it
    // is 136, not -65400.
    const auto dx = static_cast<int16_t>(static_cast<uint16_t>(aim.x - mm.x));
    const auto dy = static_cast<int16_t>(static_cast<uint16_t>(aim.y - mm.y));
    const uint16_t h = atan2_2048(dx, dy);
    const uint32_t dist = (dx == 0 && dy == 0) ? 0 : isqrt(static_cast<uint32_t>(int64_t{dx} * dx + int64_t{dy} * dy));
    const uint16_t p = atan2_2048(static_cast<int16_t>(mm.z - aim.z), static_cast<int16_t>(-static_cast<int32_t>(dist)));
    Entity& s = thing(w.g, *shot);
    s.f68 = volley->payload_class;
    s.f69 = volley->payload_model;
    if (band_2a_present(static_cast<uint8_t>(kind))) s.f44 = static_cast<uint16_t>(std::clamp(value, 0, 65535));
    if (volley->mode_stored) s.f71 = static_cast<uint8_t>(std::max(mode, 0));
    s.f126 = static_cast<int16_t>(std::clamp<int32_t>(s.f126, 384, 8192));
    // The shot belongs to the mine's caster, not to the mine.
    s.id24 = mm.f52;
    s.f146 = target;
    s.f34 = h;
    s.f30 = h;
    s.f36 = p;
    s.f32 = p;
    s.z = static_cast<int16_t>(static_cast<uint16_t>(s.z + mm.f78));
    // Flipping bit 10 turns the heading by half of the 2048-unit circle, so the mine recoils away
    // from its target: 300 becomes 1324.
    mm.f30 = static_cast<uint16_t>((h & 2047u) ^ 1024u);
    const auto k = static_cast<int8_t>(mm.f69);
    // A mine at rest starts at step 1. One still bobbing advances, but not beyond 5, so steady
    // fire holds it near full reach instead of letting it swing back.
    mm.f69 = static_cast<uint8_t>(k == 0 ? 1 : std::min<int>(k + 1, 5));
    // A pair leaves about 20 degrees to either side while f34 keeps the direct heading. The mask
    // handles the wrap: 50 - 113 becomes 1985.
    if (volley->shots == 2) s.f30 = static_cast<uint16_t>((n == 0 ? h + 113 : h - 113) & 2047);
    if (const std::optional<uint8_t> seat = mine_seat_of(w, mm.f52))
      request_seat_sound(w, *seat, volley->sound);
    else if (mm.f52 < w.g.ent.size())
      request_sound_at_thing(w, volley->sound, mm.f52);
    Entity& after = thing(w.g, slot);
    // The count is the low byte of f46 and the high byte must survive. A pair fired from one
    // charge takes it through 0 to 255, which is why emptied is remembered and acted on after the
    // loop.
    const auto charges = static_cast<uint8_t>(static_cast<uint8_t>(after.f46) - 1);
    after.f46 = static_cast<int16_t>((static_cast<uint16_t>(after.f46) & 0xFF00u) | charges);
    if (charges == 0) emptied = true;
  }
  if (emptied) mine_end_volley(thing(w.g, slot));
}

}  // namespace

// The tick indexes the reach table without a bounds check, so a step from an outside source has to
// pass this test first.
bool magic_mine_bob_in_range(const Entity& mine) {
  return static_cast<size_t>(std::abs(static_cast<int8_t>(mine.f69))) < kMineBobReach.size();
}

bool tick_magic_mine(World& w, uint16_t slot, const TickContext& context) {
  Entity& m = thing(w.g, slot);
  // Caster check.
  if (fix_on(Fix::MINE_RELAUNCH)) {
    // f52 is tried as a player id first and as an entity slot second; 0 names no caster and does
    // not hide the mine.
    if (const std::optional<uint8_t> seat = mine_seat_of(w, m.f52)) {
      if (seat_thing_dead(w, context, *seat)) {
        thing(w.g, slot).flags |= kEntHidden;
        return false;
      }
    } else if (m.f52 != 0 && mine_entity_gone(w, m.f52)) {
      m.flags |= kEntHidden;
      return false;
    }
  }
  // Bob out along the recoil heading and back.
  {
    Entity& e = thing(w.g, slot);
    const auto k = static_cast<int8_t>(e.f69);
    if (k != 0) {
      const int32_t d = kMineBobReach[static_cast<size_t>(std::abs(k))];
      const auto ox = static_cast<uint16_t>(static_cast<uint32_t>(SIN_TABLE[e.f30 & 2047u] * d) >> 16);
      const auto oy = static_cast<uint16_t>(static_cast<uint32_t>(COS_TABLE[e.f30 & 2047u] * d) >> 16);
      // The offset is applied to the anchor, not the current position, so rounding does not build
      // up and a reach of 0 puts the mine back exactly.
      const auto nx = static_cast<uint16_t>(e.dest_x + static_cast<int16_t>(ox));
      const auto ny = static_cast<uint16_t>(e.dest_y - static_cast<int16_t>(oy));
      move_thing(w, slot, nx, ny, e.z);
      Entity& a = thing(w.g, slot);
      a.f69 = static_cast<uint8_t>(k + 1 < 7 ? k + 1 : -5);
    }
  }
  Entity& e = thing(w.g, slot);
  // Phases 7 and 9 are left out because the life check would throw the mine back to phase 6 and
  // the hover would work against its sinking. A new mine needs a life above 1 here, or it reaches
  // phase 6 before its setup.
  if (e.f71 != 7 && e.f71 != 9) {
    e.act_life = wrapping_sub(e.act_life, 1);
    if (e.act_life <= 0) e.f71 = 6;
    if (fix_on(Fix::MINE_CHARGED_GHOST) && e.f36 != 0 && mine_seat_of(w, e.f52)) e.flags |= kEntMineCharged;
    const int32_t g = terrain_height_at(w.g.t.height, e.x, e.y);
    if (e.z < g) e.z = static_cast<int16_t>(g);
    // Hovers 1024 above the ground in steps of 48, with a dead band of 96: a height of 1200 goes
    // to 1152, then 1104, and stays.
    if (static_cast<int8_t>(e.f69) == 0 && std::abs(e.z - g - 1024) > 96)
      e.z = static_cast<int16_t>(e.z - g > 1024 ? e.z - 48 : e.z + 48);
  }
  if (e.f71 == 0) {
    if (!fix_on(Fix::VN2_MINE)) return false;
    if (w.g.assets.spells.size() >= 24) {
      const SpellLevelRow row = spell_level_row(w.g.assets.spells[kMineSpell], std::min<int>(e.f44, 2));
      e.max_life = static_cast<uint32_t>(std::max(row.amount, 0));
      e.act_life = std::max(row.amount, 0);
      // Modes 0 to 3 give 1, 2, 4 or 8 volleys; a higher mode leaves f68 as it was.
      if (row.mode < 4) e.f68 = static_cast<uint8_t>(1u << row.mode);
    }
    e.dest_x = e.x;
    e.dest_y = e.y;
    e.site_z = e.z;
    e.f71 = 1;
  }
  switch (e.f71) {
    case 1:
      // The whole word is tested, while the kind is its low 15 bits, so kind 0 is noticed only
      // with the top bit set.
      if (fix_on(Fix::MINE_SWALLOW) && e.f36 != 0) e.f71 = 2;
      break;
    case 2:
      if (fix_on(Fix::MINE_SWALLOW)) {
        e.flags &= ~0x8u;
        e.id24 = e.f52;
        const uint16_t kind = e.f36 & 0x7FFFu;
        const std::optional<SpellLevelRow> row = mine_spell_row(w, kind, e.f54);
        const uint8_t charges = row && (row->flags & 1u) != 0 ? 6 : 1;
        e.f46 = static_cast<int16_t>((static_cast<uint16_t>(e.f46) & 0xFF00u) | charges);
        const uint32_t r = step_thing_rand(w.g, slot);
        Entity& a = thing(w.g, slot);
        // A delay of 16 to 65 ticks before the search for a target.
        a.f26 = static_cast<int16_t>(r % 50u + 16u);
        a.f71 = 3;
      }
      break;
    case 3:
      if (fix_on(Fix::MINE_RELAUNCH)) {
        e.f26 = static_cast<int16_t>(e.f26 - 1);
        if (e.f26 == 0) e.f71 = 4;
      }
      break;
    case 4:
      if (fix_on(Fix::MINE_RELAUNCH) && (e.f63 & 15u) == 0) {
        const WizardFind found = nearest_wizard_to_effect(w, slot, context);
        if (found.found) {
          Entity& a = thing(w.g, slot);
          a.f146 = found.id;
          a.f71 = 5;
        }
      }
      break;
    case 5:
      if (fix_on(Fix::MINE_RELAUNCH)) mine_volley(w, slot, context);
      break;
    case 6:
      e.flags &= ~1u;
      // Waits for the bob to finish, so the mine sinks from its anchor.
      if (static_cast<int8_t>(e.f69) == 0) {
        e.f71 = 7;
        e.f26 = 10;
      }
      break;
    case 7:
      e.f26 = static_cast<int16_t>(e.f26 - 1);
      if (e.f26 == 0) {
        e.f71 = 9;
        e.f26 = 3;
      }
      break;
    case 9: {
      const int16_t t = e.f26;
      e.f26 = static_cast<int16_t>(t + 1);
      const int32_t step = fix_on(Fix::MINE_SINK_STEP) ? 0 : 1;
      // The fall speeds up as the timer counts upward from 3: with the fix on it drops 96, then
      // 128, then 160.
      e.z = static_cast<int16_t>(e.z - (t + step) * 32);
      const int32_t g = terrain_height_at(w.g.t.height, e.x, e.y);
      if (g > e.z) {
        e.z = static_cast<int16_t>(g);
        const uint32_t cell = (uint32_t{e.y} / 256u) * 256u + uint32_t{e.x} / 256u;
        RUV_ASSERT(cell < w.g.t.type.size());
        const uint8_t model = w.g.t.type[cell] == 0 ? 5 : 0;  // tile id 0: water
        const uint16_t x = e.x, y = e.y;
        const int16_t z = e.z;
        spawn_effect_thing(w, model, x, y, z);
        thing(w.g, slot).flags |= kEntHidden;
      }
      break;
    }
    default: break;
  }
  return false;
}

}  // namespace ruv::sim
