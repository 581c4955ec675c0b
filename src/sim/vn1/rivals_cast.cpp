// First-game rival hate, spell alerts and spending, and casting: whether a rival may cast a spell
// now, the cast that arms its token, and Create Castle's own cast.
#include <algorithm>
#include <cinttypes>
#include <climits>
#include <cstdio>

#include "sim/engine/arith.hpp"
#include "sim/engine/castle_sites.hpp"
#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/sim_vars.hpp"
#include "sim/engine/sound.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/vn1/mobs.hpp"
#include "sim/vn1/rivals.hpp"
#include "sim/vn1/spells.hpp"
#include "sim/vn1/wizard_mana.hpp"
#include "sim/wrap.hpp"

namespace ruv::sim {
namespace {

constexpr uint32_t kCastHidden = 0x400;
// Indexed by spell number: the wait that rival_cast_spell stores in the rival's recast entry once
// a cast goes through. rival_may_cast refuses a spell while its entry is not 0, except spell 2,
// whose entry it does not test.
constexpr std::array<uint16_t, 24> kRecastDelay = {2, 1, 32, 10, 1, 0, 0, 4, 400, 0, 1, 0,
                                                   1, 0, 1, 1, 40, 600, 0, 1, 4, 2, 3, 4};

bool spell_in(uint8_t spell, std::initializer_list<uint8_t> set) {
  return std::find(set.begin(), set.end(), spell) != set.end();
}

// A mana comparison that is signed by default and unsigned with RUV_NO_VN1_RIVAL_CAST_SIGNED_PURSE.
bool cast_purse_covers(int32_t mana, int32_t price) {
  if (fix_on(Fix::VN1_RIVAL_CAST_SIGNED_PURSE)) return mana >= price;
  // Read unsigned, a mana of -1 becomes 4294967295 and covers any price.
  return static_cast<uint32_t>(mana) >= static_cast<uint32_t>(price);
}

// The price of Create Castle: the token's capacity (at least 0) when it is a visible class-12
// token inside the pool, else 1000.
int32_t castle_price(const World& w, uint16_t token) {
  const Entity* t = token != 0 ? find_thing(w.g, token) : nullptr;
  if (t != nullptr && t->class64 == kClassVn1Spell && (t->flags & kCastHidden) == 0) return std::max(t->f136, 0);
  return 1000;
}

}  // namespace

// ---- Hate and alerts ----

void add_rival_hate(std::vector<RivalVn1>& rivals, size_t rival, uint8_t wizard, uint16_t amount) {
  RUV_ASSERT(rival < rivals.size());
  RivalVn1& r = rivals[rival];
  if (wizard > 7) return;
  if (wizard == r.wizard_number && !fix_on(Fix::VN1_SELF_HATE)) return;
  // The sum is formed in 32 bits so that it saturates: 65000 + 1000 gives 65535, where a 16-bit
  // sum would wrap to 464 and turn strong hate into almost none.
  r.hate[wizard] = static_cast<uint16_t>(std::min<uint32_t>(uint32_t{r.hate[wizard]} + amount, 65535));
}

void mark_rival_enemy(std::vector<RivalVn1>& rivals, size_t rival, uint8_t wizard) {
  RUV_ASSERT(rival < rivals.size());
  RivalVn1& r = rivals[rival];
  // The threshold is strict, so a hate of exactly 50000 does not count. The mark is set here and
  // not taken back when the hate is lower on a later call.
  if (wizard <= 7 && wizard != r.wizard_number && r.hate[wizard] > 50000) r.enemy[wizard] = 1;
}

void refresh_rival_alerts(World& world, uint8_t spell) {
  RUV_ASSERT(spell < 24);
  const IdChain& chain = world.g.wiz_chain;
  const auto n = static_cast<size_t>(std::min<uint64_t>(chain.cursor, chain.ids.size()));
  for (size_t i = 0; i < n; ++i) {
    const uint16_t id = chain.ids[i];
    const Entity* e = find_thing(world.g, id);
    if (e == nullptr || e->model65 != 1) continue;
    for (RivalVn1& r : world.rivals) {
      // An eliminated record is passed over without ending the search, so a later record with the
      // same wizard slot can still match. The break below then limits each chain entry to one
      // rival.
      if (r.wizard != id || r.eliminated == 1) continue;
      // A countdown already running is left alone, so repeated alerts for the same spell do not
      // push the learning back to 200.
      if (r.tokens[spell] == 0 && r.learn_timer[spell] == 0 && r.learnable[spell] != 0) r.learn_timer[spell] = 200;
      break;
    }
  }
}

// Works down a fixed priority: poverty first, then spells 17 and 8, then the rebound roll, then 7,
// 20, 0 and 15. A readiness of 2 passes on to the next spell; any other value ends the search and
// is returned as castable, so a preferred spell that answers 0 holds back those after it and the
// rival saves up.
RivalSpend rival_can_spend(World& world, size_t rival, bool roll) {
  RUV_ASSERT(rival < world.rivals.size());
  {
    RivalVn1& r = world.rivals[rival];
    bool below_quarter = false, below_exit = false;
    if (fix_on(Fix::VN1_RIVAL_POVERTY_SIGNED_PURSE)) {
      const int32_t q = r.mana_max / 4;
      // Poverty starts and ends at different levels so that the rival does not flicker between the
      // two. With mana_max 40000 it becomes poor below 10000 and recovers at 16000. With 8000,
      // 2000 + 6000 is not below the maximum, so the exit level is half, 4000.
      const int32_t e = wrapping_add<int32_t>(q, 6000) < r.mana_max ? wrapping_add<int32_t>(q, 6000) : r.mana_max / 2;
      below_quarter = r.mana < q;
      below_exit = r.mana < e;
    } else {
      const auto max = static_cast<uint32_t>(r.mana_max), mana = static_cast<uint32_t>(r.mana);
      const uint32_t q = max >> 2;
      const uint32_t e = q + 6000u < max ? q + 6000u : max >> 1;
      below_quarter = mana < q;
      below_exit = mana < e;
    }
    if (below_quarter) {
      r.poor = 1;
      return RivalSpend{0, std::nullopt};
    }
    if (r.poor != 0) {
      if (below_exit) return RivalSpend{0, std::nullopt};
      r.poor = 0;
    }
  }
  std::optional<bool> early_roll;
  // Rolled here, the roll takes place even when spell 17 or 8 ends the search below; otherwise it
  // waits until both have passed. Whatever it changes in the world therefore depends on this
  // order.
  if (!fix_on(Fix::VN1_CRT_DRAW_SITE)) early_roll = rival_rebound_roll(world, rival, roll);
  for (const uint8_t s : {uint8_t{17}, uint8_t{8}}) {
    const uint8_t ready = rival_spell_readiness(world, rival, s);
    if (ready != 2) return RivalSpend{ready, s};
  }
  const bool rebound = early_roll ? *early_roll : rival_rebound_roll(world, rival, roll);
  // A successful roll commits to spell 15: if its token is missing or it may not be cast, the
  // answer is to save up, not to try 7, 20 or 0.
  if (rebound) {
    // The token word read unsigned: 0 = none, so every slot of a large pool can hold it.
    const uint16_t t = world.rivals[rival].tokens[15];
    if (fix_on(Fix::VN1_RIVAL_BLIND_REGISTER)) {
      if (t != 0 && t < world.g.ent.size()) return RivalSpend{rival_may_cast(world, rival, 15) ? uint8_t{1} : uint8_t{0}, 15};
      return RivalSpend{0, 15};
    }
    if (t == 0) return RivalSpend{0, 15};
    return RivalSpend{rival_may_cast(world, rival, 15) ? uint8_t{1} : uint8_t{0}, 15};
  }
  for (const uint8_t s : {uint8_t{7}, uint8_t{20}, uint8_t{0}, uint8_t{15}}) {
    const uint8_t ready = rival_spell_readiness(world, rival, s);
    if (ready != 2) return RivalSpend{ready, s};
  }
  return RivalSpend{0, 15};
}

// ---- Casting ----

uint32_t rival_cone(int16_t accuracy) {
  // The mask rounds down to steps of 2048, so four neighbouring accuracies share a cone: 0 and 3
  // both give 129024, then (129024 + 40960) / 8 / 45 = 472.
  const uint32_t base = (130560u - 512u * static_cast<uint32_t>(static_cast<int32_t>(accuracy))) & ~2047u;
  return ((base + 40960u) / 8u) / 45u;
}

uint16_t rival_aim_angle(const Entity& wizard) {
  // The mask takes the difference around the 2048-unit circle: heading 10 and aim 2040 give 18.
  // Differences past the half turn are mirrored, so 1900 becomes 148.
  const auto d = static_cast<uint16_t>((wizard.f30 - wizard.f34) & 2047u);
  return d <= 1024 ? d : static_cast<uint16_t>(2048 - d);
}

// A slot in the register may since have passed to another entity, so class, spell and owner must
// all match before the token counts as live. The slot number is returned even when live is false;
// test live before using it.
RivalLiveToken rival_live_token(const World& world, size_t rival, uint8_t spell) {
  RUV_ASSERT(rival < world.rivals.size() && spell < 24);
  const RivalVn1& r = world.rivals[rival];
  const uint16_t t = r.tokens[spell];
  const Entity* e = t != 0 ? find_thing(world.g, t) : nullptr;
  const bool live = e != nullptr && e->class64 == kClassVn1Spell && e->model65 == spell && e->f144 == r.wizard &&
                    (e->flags & kCastHidden) == 0 && (e->f70 >= 200 || e->f70 == spell * 3);
  return RivalLiveToken{live, t};
}

void arm_rival_token(EngineGlobals& g, uint16_t token) {
  Entity& t = thing(g, token);
  if (t.class64 == kClassVn1Spell)
    t.f26 = t.f50;
  else
    t.raw48 = static_cast<uint16_t>(t.f50);
}

// Checks, in order, that a token is registered, the recast wait, the price, a still running token
// and the aim. It takes no mana. The price source differs: Create Castle uses castle_price, and
// other spells use either the token's own f136 or the spell row's cost, with a flat 1000 for spell
// 2 in the latter case.
bool rival_may_cast(World& world, size_t rival, uint8_t spell) {
  World& w = world;
  RUV_ASSERT(rival < w.rivals.size() && spell < 24);
  const RivalVn1& r = w.rivals[rival];
  const uint16_t t = r.tokens[spell];
  if (t == 0) return false;
  const Entity* token = find_thing(w.g, t);
  if (spell == 16) {
    if (r.recast[16] != 0) return false;
    if (!cast_purse_covers(r.mana, castle_price(w, t))) return false;
  } else if (fix_on(Fix::VN1_RIVAL_BLIND_REGISTER)) {
    // The token word read unsigned: 0 = none.
    if (token == nullptr) return false;
    if (spell != 2 && r.recast[spell] != 0) return false;
    if (r.mana < token->f136) return false;
  } else {
    int32_t price = 1000;
    if (spell != 2) {
      if (r.recast[spell] != 0) return false;
      price = vn1_spell_row(w.game, spell).cost;
    }
    if (!cast_purse_covers(r.mana, price)) return false;
  }
  if (spell_in(spell, {3, 4, 7, 8, 12, 14, 17, 20})) {
    if (fix_on(Fix::VN1_RIVAL_BLIND_REGISTER)) {
      if (rival_running_word(w, t) != 0) return false;
    } else {
      const RivalLiveToken live = rival_live_token(w, rival, spell);
      if (live.live && w.g.ent[live.token].f26 > 0) return false;
    }
  }
  // A wizard slot beyond the pool falls back to entity 0, which keeps the lookup within range.
  const Entity& wz = thing(w.g, r.wizard < w.g.ent.size() ? r.wizard : 0);
  const uint16_t aim = rival_aim_angle(wz);
  const uint32_t cone = rival_cone(r.accuracy);
  // This cone follows accuracy, while rival_cast_spell adds fixed limits of 169 or 226 for most of
  // these spells. At accuracy 0 an aim of 300 passes here (below 472) and fails there; at 255 the
  // cone of 113 is the tighter one.
  if (spell_in(spell, {0, 3, 7, 8, 11, 13, 15, 17, 20}) && aim >= cone) return false;
  if (spell != 16) return true;
  std::optional<uint16_t> castle;
  if (fix_on(Fix::VN1_RIVAL_CASTLE_REGISTER)) {
    const uint16_t c = w.g.castle_reg[r.wizard_number & 7];
    // Without a castle the cast would found the first one, which needs neither growing room nor
    // aim. Both are required below once a castle exists.
    if (c == 0 || c >= w.g.ent.size()) return true;
    castle = c;
  } else {
    castle = find_wizard_castle(w, r.wizard);
    if (!castle || (w.g.ent[*castle].flags & 0x2u) == 0) return true;
  }
  const bool space = vn1_castle_can_grow(w, *castle);
  if (rival_trace())
    std::fprintf(stderr, "[cast16 t=%" PRIu64 "] castle=%u space=%s aim=%u cone=%u\n", trace_tick(), unsigned{*castle},
                 space ? "true" : "false", unsigned{aim}, cone);
  return space && aim < cone;
}

// Has two outcomes: with a home castle it starts the token's timer and leaves the rest to the
// token's own steps; without one it creates the castle at once at the rival's chosen site.
bool rival_place_castle(World& world, size_t rival) {
  World& w = world;
  RUV_ASSERT(rival < w.rivals.size());
  const uint16_t t = w.rivals[rival].tokens[16];
  if (fix_on(Fix::VN1_CASTLE_TOKEN_INDEX)) {
    if (t == 0 || t >= w.g.ent.size()) return false;
  } else if (!rival_live_token(w, rival, 16).live) {
    return false;
  }
  Entity& token = w.g.ent[t];
  const int32_t price = (token.class64 == kClassVn1Spell && (token.flags & kCastHidden) == 0) ? std::max(token.f136, 0) : 1000;
  if (!cast_purse_covers(w.rivals[rival].mana, price)) return false;
  // A non-zero timer means that an earlier cast is still in progress, and restarting it would set
  // it back to 101.
  if (token.f26 != 0) return false;
  if (rival_home_castle(w, rival)) {
    token.f26 = 101;
    w.rivals[rival].recast[16] = 40;
    return true;
  }
  const RivalVn1& r = w.rivals[rival];
  const auto z = static_cast<int16_t>(terrain_height_at(w.g.t.height, r.site_x, r.site_y));
  const auto made = spawn_vn1_wizard_thing(w, 2, r.site_x, r.site_y, z);
  if (!made) return false;
  RivalVn1& rr = w.rivals[rival];
  Entity& k = thing(w.g, *made);
  k.id24 = rr.wizard;
  k.f26 = 0;
  k.f70 = 5;
  // Registering the castle by wizard number lets rival_home_castle find it, so the next cast takes
  // the timer path instead of founding a second castle.
  w.g.castle_reg[rr.wizard_number & 7] = *made;
  k.frame88 = 0;
  k.frames89 = 1;
  k.type86 = 177;
  const auto& sizes = w.g.assets.sprite_sizes;
  // The fallback pair gives f80 = f82 = 184 and f78 = f84 = 200, as 369 / 2 rounds down.
  const SpriteExtent size = sizes.size() > 177 ? sizes[177] : SpriteExtent{369, 400};
  k.f80 = k.f82 = static_cast<uint16_t>(size.first / 2);
  k.f78 = k.f84 = static_cast<uint16_t>(size.second / 2);
  request_sound_at_thing(w, 30, *made);
  return true;
}

// Asks rival_may_cast first, then picks the point to aim at, applies the limits of the single
// spell, and last sets the recast wait, the pitch and the token's timer. The spell's effect comes
// later from the token steps; a true result means that the cast was accepted.
bool rival_cast_spell(World& world, size_t rival, uint16_t wizard, uint8_t spell) {
  World& w = world;
  RUV_ASSERT(rival < w.rivals.size() && spell < 24);
  if (spell_in(spell, {18, 19, 21, 22, 23})) return false;
  if (!rival_may_cast(w, rival, spell)) return false;
  Entity& wz = thing(w.g, wizard);
  RivalVn1& r = w.rivals[rival];
  // Without a usable target the aim point lies straight ahead at the wizard's own height, so the
  // pitch comes out level.
  uint16_t px = static_cast<uint16_t>(wz.x + (SIN_TABLE[wz.f30 & 2047u] >> 4));
  uint16_t py = static_cast<uint16_t>(wz.y - (COS_TABLE[wz.f30 & 2047u] >> 4));
  int16_t pz = wz.z;
  if (r.target != 0) {
    // A target may be a human seat's tag or an entity slot, so the tag is tried first.
    if (const auto seat = seat_of_tag(w, r.target)) {
      const SeatPoint p = seat_point(w, *seat);
      px = p.x, py = p.y, pz = p.z;
    } else if (const Entity* e = find_thing(w.g, r.target)) {
      px = e->x, py = e->y, pz = e->z;
    }
  }
  wz.flags &= ~0x100u;
  const uint16_t aim = rival_aim_angle(wz);
  switch (spell) {
    case 0:
    case 15:
      if (r.hold < 0 || aim > 169) return false;
      r.hold = static_cast<int16_t>(r.hold + 1);
      // Spells 0 and 15 share this burst count. From 0, the eighth cast brings it to 8 and it
      // drops below zero, which blocks both until it has been raised again elsewhere. Skill 255
      // gives -1 and skill 0 gives -32, so a skilled rival pauses for less.
      if (r.hold > 7) r.hold = static_cast<int16_t>((r.skill - 255) / 8 - 1);
      break;
    case 2: {
      const RivalLiveToken live = rival_live_token(w, rival, 2);
      // Since rival_may_cast skips the recast wait for spell 2, this timer check is what stops a
      // second cast while the first still runs.
      if (live.live && w.g.ent[live.token].f26 > 0) return false;
      break;
    }
    case 3: case 7: case 8: case 11: case 13: case 17: case 20:
      if (aim > 226) return false;
      break;
    case 16:
      // Returns directly, so the delay table, pitch and arming below do not apply to Create
      // Castle.
      return rival_place_castle(w, rival);
    default:
      break;
  }
  r.recast[spell] = kRecastDelay[spell];
  // Narrowing to 16 bits takes the shorter way around the wrapping map: from 65530 to 10 gives 16,
  // not -65520.
  const auto dx = static_cast<int16_t>(static_cast<uint16_t>(px - wz.x));
  const auto dy = static_cast<int16_t>(static_cast<uint16_t>(py - wz.y));
  // Each square fits a signed int, but two of 32768 add up to 2147483648, so the sum is made
  // unsigned.
  const uint32_t dist = isqrt(static_cast<uint32_t>(dx * dx) + static_cast<uint32_t>(dy * dy));
  const uint16_t pitch = atan2_2048(static_cast<int16_t>(static_cast<uint16_t>(wz.z - pz)),
                                    static_cast<int16_t>(static_cast<uint16_t>(0u - dist)));
  // Spells outside this list leave the wizard's pitch as it was.
  if (spell_in(spell, {0, 3, 7, 8, 11, 13, 15, 17, 20})) wz.f32 = pitch;
  if (fix_on(Fix::VN1_RIVAL_BLIND_REGISTER)) {
    // The token word read unsigned: 0 = none.
    const uint16_t t = r.tokens[spell];
    if (t != 0 && t < w.g.ent.size()) arm_rival_token(w.g, t);
  } else {
    const RivalLiveToken live = rival_live_token(w, rival, spell);
    // Here the timer starts from the spell row's recharge and needs a live token, while
    // arm_rival_token copies the token's own f50.
    if (live.live) w.g.ent[live.token].f26 = static_cast<int16_t>(vn1_spell_row(w.game, spell).recharge);
  }
  return true;
}

}  // namespace ruv::sim
