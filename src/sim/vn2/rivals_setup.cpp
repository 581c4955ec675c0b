// The second game's level set-up of wizards: the seats' vaskels and starting spells, and the rival
// wizards with their records, spell tokens and authored castles.
#include <algorithm>
#include <optional>
#include <span>

#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/sound.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/vn2/build_sites.hpp"
#include "sim/vn2/castle.hpp"
#include "sim/vn2/mobs.hpp"
#include "sim/vn2/rivals.hpp"
#include "sim/vn2/seat_vaskel.hpp"
#include "sim/vn2/spells.hpp"
#include "sim/vn2/tokens.hpp"

namespace ruv::sim {

// Readies a token in its idle state and sets the level last. set_vn2_token_level merely parks a
// level in f44 while f26 is above 0, so f26 and f44 must be zeroed before that call, or price,
// amount and charge steps would not be written.
void dress_vn2_rival_token(World& world, uint16_t token, uint8_t spell, uint16_t wizard, int32_t level, bool free) {
  Entity& t = thing(world.g, token);
  if (free) {
    t.f136 = 0;
    t.f140 = 1;
  }
  // rival_token_cutoff recognises a token by model65 equal to the spell and f70 equal to three
  // times the spell, so spell 4 has to carry 12.
  t.f70 = static_cast<uint8_t>(3 * spell);
  if (!fix_on(Fix::VN2_PICKUP_ONLY_STEAL_LOCK)) t.f54 = 64;
  t.id24 = wizard;
  t.f26 = 0;
  t.f44 = 0;
  set_vn2_token_level(world, token, level, wizard);
}

namespace {

// Sprite offsets of wizard numbers 1..7 from 272 (number 0 shows sprite 44).
constexpr std::array<uint16_t, 8> kRivalSpriteColour = {0, 1, 4, 3, 2, 5, 7, 6};

// The smaller of cursor and storage size bounds the span: a cursor of 12 over 10 ids gives 10
// entries, not a read past the end.
std::span<const uint16_t> rv2s_live(const IdChain& chain) {
  const auto n = static_cast<size_t>(std::min<uint64_t>(chain.cursor, chain.ids.size()));
  return std::span<const uint16_t>(chain.ids.data(), n);
}

// The first seat that plays the wizard number.
std::optional<uint8_t> rv2s_seat_of_number(const World& w, uint8_t wizard) {
  for (size_t s = 0; s < w.g.human_seat.size(); ++s)
    if (w.g.human_seat[s] == wizard) return static_cast<uint8_t>(s);
  return std::nullopt;
}

void rv2s_give_seat_its_start(World& w, uint8_t seat) {
  // Read before the create call, so that starting spells go only to a seat whose row was 0 on
  // entry.
  const bool had_none = seat_row(w.vn2_seat_vaskels, seat) == 0;
  create_vn2_seat_vaskel(w, seat);
  if (had_none) grant_starting_spells(w, seat);
}

void rv2s_grant_tokens(World& w, RivalVn2& r, uint16_t e, const RivalConfigVn2& config) {
  for (uint8_t s = 0; s < kVn2Spells; ++s) {
    // A blocked spell stays out even when it is also listed as a starting spell.
    if (!config.starting_spells[s] || config.blocked_spells[s]) continue;
    r.owned[s] = 1;
    r.book.level_reached[s] = std::min<uint8_t>(config.starting_spell_levels[s], 2);
    // Spells are visited by rising number, so the lowest granted one takes a free left hand, the
    // next a free right hand, and later ones change neither.
    if (fix_on(Fix::VN2_RIVAL_AUTHORED_HANDS)) {
      if (r.book.left_hand == kNoHandSpell)
        r.book.left_hand = s;
      else if (r.book.right_hand == kNoHandSpell)
        r.book.right_hand = s;
    }
    r.book.level[s] = 0;
    const Entity& wizard = thing(w.g, e);
    const auto made = spawn_spell_token(w, s, wizard.x, wizard.y, wizard.z);
    // Without a token slot the spell still counts as owned, with its reached level; just the token
    // entry is left as it was.
    if (!made) continue;
    dress_vn2_rival_token(w, *made, s, e, 0, w.cheat_bytes[1] == 1);
    r.book.tokens[s] = *made;
  }
}

// The authored castle of `start_castle` levels at the wizard's cell. A level without castle shape
// rows has no footprint to measure: the castle is skipped.
void rv2s_authored_castle(World& w, uint16_t e, uint8_t start_castle) {
  const auto& shapes = w.g.assets.castle_shapes;
  if (shapes.empty()) return;
  const auto made = alloc_thing_slot(w);
  if (!made) return;
  const uint16_t c = *made;
  {
    Entity& castle = thing(w.g, c);
    castle.class64 = kClassWizard;
    castle.model65 = 2;
    castle.f70 = 4;
    castle.max_life = 40000;
    if (fix_on(Fix::VN2_CASTLE_CH_MASK)) castle.f28 = 33;
    castle.id24 = e;
  }
  const Entity& wizard = thing(w.g, e);
  const uint16_t cx = wizard.x / 256, cy = wizard.y / 256;
  // Moves one cell along x when the cell coordinates add up to an odd number, so the castle sits
  // on an even sum. Cell (5, 8) becomes (6, 8), x 1536; from x cell 255 the product 65536 wraps to
  // 0.
  const auto dest_x = static_cast<uint16_t>((cx + (cx + cy) % 2) * 256u);
  const auto dest_y = static_cast<uint16_t>(cy * 256u);
  const CastleShapeRow& row = shapes[shapes.size() > 1 ? 1 : 0];
  // The byte casts wrap the footprint's corner around the map: cell 0 less half of width 5 is -2,
  // which becomes 254.
  const uint8_t edge = rect_edge_min_height(w.g.t.height, static_cast<uint8_t>(dest_x / 256 - row.width / 2),
                                            static_cast<uint8_t>(dest_y / 256 - row.height / 2), row.height, row.width);
  // z is the height used for linking and stamping; site_z below is edge * 32 in either case.
  const auto z = static_cast<int16_t>(fix_on(Fix::VN2_AUTHORED_CASTLE_LINK_Z)
                                          ? terrain_height_at(w.g.t.height, wizard.x, wizard.y)
                                          : edge * 32);
  {
    Entity& castle = thing(w.g, c);
    castle.dest_x = dest_x;
    castle.dest_y = dest_y;
    castle.site_z = static_cast<int16_t>(edge * 32);
  }
  if ((thing(w.g, c).flags & kEntLinked) == 0) place_thing(w, c, dest_x, dest_y, z);
  {
    Entity& castle = thing(w.g, c);
    castle.act_life = static_cast<int32_t>(castle.max_life);
    const auto& sizes = w.g.assets.vn2_sprite_sizes;
    // Index 177 is read, so the table needs at least 178 entries; a shorter one gets fixed
    // extents.
    if (sizes.size() >= 178) {
      castle.f78 = sizes[177].second / 2;
      castle.f80 = sizes[177].first / 2;
      castle.f82 = sizes[177].first / 2;
      castle.f84 = sizes[177].second / 2;
    } else {
      castle.f78 = 200;
      castle.f80 = 0;
      castle.f82 = 0;
      castle.f84 = 200;
    }
    castle.type86 = 177;
    castle.frame88 = 0;
    if (fix_on(Fix::VN2_FRAMES89)) castle.frames89 = 1;
    // f26 counts tiers from 0 and stops at 7: start_castle 3 gives 2, and 9 gives 7. The caller
    // has ruled out 0.
    castle.f26 = static_cast<int16_t>(std::min(start_castle - 1, 7));
  }
  // Tiers are stamped one on top of the other from 0 upward, so start_castle 3 stamps 0, 1 and 2.
  for (uint8_t k = 0; k < start_castle; ++k) {
    if (fix_on(Fix::VN2_AUTHORED_SCRATCH_SITE)) {
      // The scratch entity's fields are written directly: linking slot 0 would end every cell list.
      Entity& scratch = thing(w.g, 0);
      scratch.x = dest_x;
      scratch.y = dest_y;
      scratch.z = z;
      scratch.model65 = 0;
      scratch.f26 = 0;
      scratch.f71 = k;
    }
    stamp_castle_tier(w, dest_x, dest_y, z, k, e);
  }
  {
    Entity& castle = thing(w.g, c);
    castle.f70 = 5;
    castle.f59 = 0;
    castle.f50 = 0;
    // Replaces three of the sprite extents when the tier has a shape row; a width of 7 gives f80 =
    // 6.
    if (shapes.size() > static_cast<size_t>(castle.f26)) {
      const CastleShapeRow& tier = shapes[static_cast<size_t>(castle.f26)];
      castle.f80 = static_cast<uint16_t>((tier.width + 5) / 2);
      castle.f82 = static_cast<uint16_t>((tier.height + 5) / 2);
      castle.f84 = 16384;
    }
  }
  set_castle_tier_stats(w, c);
  rebuild_castle_pieces(w, c);
  Entity& castle = thing(w.g, c);
  // Taken after the tier stats and pieces are done, so the final f136 is what gets limited to
  // 0..320000.
  castle.f140 = std::clamp(castle.f136, 0, 320000);
  request_sound_at_thing(w, 30, c);
  w.g.terrain_dirty = 1;
}

}  // namespace

// Life is a fraction of 256, and 0 stands for the full 256. The grace of 100 makes the first 100
// alive ticks discard incoming mail, unless reaching the castle resets it.
RivalVn2 init_vn2_rival_record(uint8_t wizard_number, uint16_t wizard, const RivalConfigVn2& config) {
  RivalVn2 r;
  r.book = default_spellbook();
  r.purse = 1000;
  r.max_purse = 1000;
  r.hate.fill(kVn2RestingHate);
  r.wizard = wizard;
  r.trait_hate = config.aggression;
  r.trait_aim = config.perception;
  r.trait_pace = config.reflexes;
  r.life = config.life == 0 ? 256 : config.life;
  r.grace = 100;
  r.wizard_number = wizard_number;
  r.weave_dir = fix_on(Fix::VN2_RIVAL_WEAVE_DIR_ZERO) ? 0 : 1;
  return r;
}

void setup_vn2_rival(World& world, uint8_t wizard, const RivalConfigVn2& config) {
  World& w = world;
  RUV_ASSERT(wizard < 8);
  const StartMarker& marker = w.start_markers[wizard];
  // Without a start marker the wizard begins in cell (0, 0). The added 128 puts it mid-cell, so
  // cell 10 gives 2688.
  const uint16_t cx = marker.present != 0 ? static_cast<uint16_t>(marker.x) : 0;
  const uint16_t cy = marker.present != 0 ? static_cast<uint16_t>(marker.y) : 0;
  const auto x = static_cast<uint16_t>(cx * 256u + 128u);
  const auto y = static_cast<uint16_t>(cy * 256u + 128u);
  const int32_t ground = terrain_height_at(w.g.t.height, x, y);
  const auto made = alloc_thing_slot(w);
  if (!made) return;
  const uint16_t e = *made;
  {
    Entity& wz = thing(w.g, e);
    wz.class64 = kClassWizard;
    wz.model65 = 1;
    wz.f70 = 1;
    wz.max_life = 10000;
    wz.type_row = kVn2RivalTypeRow;
    wz.f128 = 80;
    wz.id24 = e;
    wz.f28 = 29;
  }
  if ((thing(w.g, e).flags & kEntLinked) == 0) place_thing(w, e, x, y, static_cast<int16_t>(ground + 256));
  set_vn2_sprite(w, e, wizard == 0 ? 44 : static_cast<uint16_t>(272 + kRivalSpriteColour[wizard]));
  RivalVn2 r = init_vn2_rival_record(wizard, e, config);
  {
    Entity& wz = thing(w.g, e);
    // Life 128 gives 128 * 10000 / 256 = 5000; the 10000 set above is replaced.
    wz.max_life = std::max<uint32_t>(1, uint32_t{r.life} * 10000u / 256u);
    wz.act_life = static_cast<int32_t>(wz.max_life);
    if (fix_on(Fix::VN2_RIVAL_START_PURSE)) {
      wz.f136 = 1000;
      wz.f140 = 1000;
    }
  }
  // Staggers the first castle casts by wizard number: wizard 3 waits 12 alive ticks.
  if (fix_on(Fix::VN2_CASTLE_COLOUR_COOLDOWN)) r.cooldown[kSpellCastle] = static_cast<uint8_t>(4 * wizard);
  w.g.vn2_life_scale[wizard] = r.life;
  if (fix_on(Fix::VN2_WIZ_BLOCK_AT_BIRTH)) w.g.rival_ents[wizard] = e;
  if (fix_on(Fix::VN2_RIVAL_AUTHORED_LEVELS))
    for (size_t s = 0; s < kVn2Spells; ++s) r.book.level_reached[s] = std::min<uint8_t>(config.starting_spell_levels[s], 2);
  rv2s_grant_tokens(w, r, e, config);
  // start_castle counts only for a rival that was granted the castle spell above, so blocking that
  // spell also blocks the authored castle.
  if (config.start_castle > 0 && r.owned[kSpellCastle] == 1) rv2s_authored_castle(w, e, config.start_castle);
  // The new record is not in the list yet, so only earlier rivals change their hate towards the
  // newcomer.
  if (fix_on(Fix::VN2_RIVAL_TRUCE_ROSTER)) {
    for (const uint16_t d : rv2s_live(w.g.wiz_chain)) {
      if (d == e) continue;
      if (const auto other = vn2_rival_of_wizard_entity(w, d)) w.vn2_rivals[*other].hate[wizard] = kVn2TruceHate;
    }
  } else {
    for (RivalVn2& other : w.vn2_rivals) other.hate[wizard] = kVn2TruceHate;
  }
  w.g.rival_ents[wizard] = e;
  // The list stores a copy, so each change to r has to come before this line.
  w.vn2_rivals.push_back(r);
  w.item_changed = 1;
}

// count limits rivals, not wizard numbers: with count 2, a seat on 0 and configs for 1, 2 and 3,
// rivals 1 and 2 are made.
void setup_vn2_rivals_by_wizard(World& world, const RivalConfigsVn2& configs, uint8_t count) {
  for (uint8_t wn = 0; wn < 8; ++wn) {
    if (const auto seat = rv2s_seat_of_number(world, wn)) {
      rv2s_give_seat_its_start(world, *seat);
    } else if (count > 0 && configs[wn]) {
      setup_vn2_rival(world, wn, *configs[wn]);
      --count;
    }
  }
}

// Here count is a range of wizard numbers, so seats and missing configs use it up: count 4 with a
// seat on 0 makes at most three rivals.
void setup_vn2_rivals_in_order(World& world, const RivalConfigsVn2& configs, uint16_t count) {
  const auto n = static_cast<uint8_t>(std::min<uint16_t>(count, 8));
  const bool lone_seat = rv2s_seat_of_number(world, 0).has_value() && world.player.size() == 1;
  for (uint8_t wn = 0; wn < n; ++wn) {
    if (const auto seat = rv2s_seat_of_number(world, wn)) {
      if (!lone_seat) rv2s_give_seat_its_start(world, *seat);
    } else if (configs[wn]) {
      setup_vn2_rival(world, wn, *configs[wn]);
    }
  }
}

}  // namespace ruv::sim
