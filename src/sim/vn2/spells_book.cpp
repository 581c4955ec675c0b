// The second game's spell book in play: affordability, the button press that starts a cast, the
// end of a sustained spell, the theft of a hand's token, the spell texts and the HUD's view.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>

#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/seat_phases.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/sound.hpp"
#include "sim/vn2/spells.hpp"

namespace ruv::sim {
namespace {

SpellBook& spells_book_row(World& w, uint8_t seat) {
  RUV_ASSERT(seat < w.vn2_book.books.size());
  return w.vn2_book.books[seat];
}

// The second game's text table, ids 159..265.
constexpr std::array<std::string_view, 107> kVn2Texts{
    "Your ability to cast %s has improved.",
    "FIREBALL", "POSSESS", "CASTLE", "SPEED UP", "MORPH", "HEAL", "SHIELD", "LIGHTNING", "REBOUND", "METEOR",
    "TELEPORT", "INVISIBLE", "BEYOND SIGHT", "STEAL MANA", "DUEL", "TREMOR", "CRATER", "EARTHQUAKE", "VOLCANO",
    "SUMMON ARMY", "GRAVITY WELL", "WHIRLWIND", "FOOL'S MANA", "MAGIC MINE", "ALLIANCE", "CAVE IN",
    "FireBall", "Rapid Fire", "Fire Storm",
    "Possession", "Mana Magnet", "Mana Lock",
    "Castle", "Fire Tower", "Lightning Tower",
    "Speed Up", "Super Speed", "Super Speed II",
    "Bee Morph", "Firefly Morph", "Varrowan Morph", "Wyvern Morph",
    "Heal", "Aid", "Constitution",
    "Shield", "Shield II", "Invulnerable",
    "Lightning", "Thunderbolt", "Thunderstorm",
    "Rebound", "Rebound II", "Amplify",
    "Meteor", "Meteor II", "Meteor III",
    "Teleport", "Teleport II", "Castle Port",
    "Invisible", "Possess Invisible", "Attack Invisible",
    "Beyond Sight", "See Invisible", "See All",
    "Steal Mana", "Double Steal", "Burgle",
    "Duel", "Mana Drain", "Health Drain",
    "Tremor", "Tremor II", "Tremor III",
    "Crater", "Crater II", "Crater III",
    "Earthquake", "Earthquake II", "Earthquake III",
    "Volcano", "Volcano II", "Volcano III",
    "Bee Army", "Firefly Army", "Varrowan Army", "Wyvern Army",
    "Gravity Well", "Gravity Well II", "Gravity Well III",
    "Whirlwind", "Whirlwind II", "Whirlwind III",
    "Fool's Mana", "Rapid Fire", "Lightning Fire",
    "Magic Mine", "Magic Mine II", "Magic Mine III",
    "Alliance", "Alliance II", "Alliance III",
    "Cave In", "Cave In II", "Cave In III",
};
// Entry 0 is the message template, so the name of spell s has id 160 + s (CAVE IN, 25, is 185) and
// the level names start at 186.
constexpr int32_t kFirstTextId = 159;

// Spells whose running effect the HUD shows as expiring in its last 31 steps.
bool sustained_spell(uint8_t spell) {
  switch (spell) {
    case 3: case 4: case 6: case 8: case 11: case 12: case 14: return true;
    default: return false;
  }
}

int32_t book_spell_price_at_least_0(const World& w, uint8_t seat, uint8_t spell, uint8_t level,
                                    std::optional<uint16_t> castle) {
  return std::max(vn2_spell_price(w, seat, spell, level, castle), 0);
}

}  // namespace

// ---- Casting from the book ----

bool vn2_spell_affordable(const World& world, uint8_t seat, uint16_t token) {
  if (seat_state(world, seat) != 0) return false;
  const Entity& e = thing(world.g, token);
  // The castle cost is checked against the castle's own mana, its f140, so a level with such a
  // cost needs a live castle. This test is not limited to the first step of a cast.
  if (e.f136 > 0) {
    RUV_ASSERT(seat < world.g.human_tag.size());
    const std::optional<uint16_t> castle = scan_owned_castle(world, world.g.human_tag[seat]);
    if (!castle || thing(world.g, *castle).f140 < e.f136) return false;
  }
  // The full price is tested only while the timer still holds the value start_vn2_spell_cast gave
  // it. With 10 charge steps that is at f26 = 10; from 9 down the cast passes.
  if (int32_t{e.f26} != std::max<int32_t>(e.f28, 1)) return true;
  if (world.grant_mode != 0) return true;
  return static_cast<uint32_t>(vn2_book_mana(world, seat)) >= e.max_life;
}

void start_vn2_spell_cast(World& world, uint8_t seat, uint8_t spell, uint8_t hand) {
  if (spell >= kVn2Spells) return;
  const uint16_t token = spells_book_row(world, seat).tokens[spell];
  if (token == 0) return;
  if (spell == 25 && !level_has_cave_layer(world)) return;
  Entity& e = thing(world.g, token);
  const bool running = e.f26 > 0;
  const auto record_hand = [&] {
    set_seat_cast_hand(world, seat, (int32_t{hand} + 1) * 256);
    world.token_hand_map[token] = hand;
  };
  if (running) {
    // For a running spell, a case that breaks goes on to a fresh start with the mana test and a
    // full timer; a case that returns skips both.
    switch (spell) {
      case 0:
        // FIREBALL restarts at levels 0 and 1; from level 2 a press during the cast is ignored.
        // LIGHTNING below does the same from level 1.
        if (e.f71 >= 2) return;
        break;
      case 1:
        // A second POSSESS press raises f56 and records the hand again, but the timer is left
        // alone and no mana is tested.
        e.f56 = 1;
        record_hand();
        break_seat_invisibility(world, seat, spell);
        return;
      case 2:
        request_seat_sound(world, seat, 29);
        return;
      case 3: case 5: case 25:
        break;
      case 4:
        // MORPH is set to 7 steps however many were left, instead of being ended at once.
        e.f26 = 7;
        return;
      case 6: case 8: case 11: case 12: case 14:
        // The timer goes to 1, not 0, so the token still counts as running; end_vn2_spell_effect
        // is not called here.
        e.f26 = 1;
        return;
      case 7:
        if (e.f71 >= 1) return;
        break;
      default:
        return;
    }
  }
  // This only tests that the mana is there; nothing is deducted here. Grant mode skips the test.
  if (world.grant_mode == 0 && static_cast<uint32_t>(vn2_book_mana(world, seat)) < e.max_life) {
    request_seat_sound(world, seat, 29);
    return;
  }
  Entity& t = thing(world.g, token);
  // At least 1, because a level without charge steps would otherwise get 0, which means not
  // running.
  t.f26 = static_cast<int16_t>(std::max<int32_t>(t.f28, 1));
  record_hand();
  thing(world.g, token).f56 = 0;
  break_seat_invisibility(world, seat, spell);
}

void break_seat_invisibility(World& world, uint8_t seat, uint8_t spell) {
  SeatRecord& rec = seat_record(world, seat);
  const uint8_t level = rec.invisible_spell_on;
  // Level 1 invisibility ends on whichever spell is passed, level 2 on all but POSSESS, and other
  // values are left untouched.
  if (!(level == 1 || (level == 2 && spell != 1))) return;
  set_seat_invisible(world, seat, false);
  seat_record(world, seat).invisible_spell_on = 0;
  if (const uint16_t t = spells_book_row(world, seat).tokens[11]; t != 0) thing(world.g, t).f26 = 0;
}

void end_vn2_spell_effect(World& world, uint8_t seat, uint8_t spell, uint16_t token) {
  // A level parked during the cast is taken up now. f26 must no longer be above 0 at this point,
  // or apply_spell_level parks the level again.
  if (Entity& e = thing(world.g, token); e.f44 != 0) {
    const auto level = static_cast<uint8_t>(e.f44 - 1);
    e.f44 = 0;
    apply_spell_level(world, seat, token, level, find_seat_castle(world, seat));
  }
  SeatRecord& rec = seat_record(world, seat);
  switch (spell) {
    case 3:
      rec.accel_dir = 0;
      rec.accel_mag = 0;
      break;
    case 4: {
      // The token's f146 is the slot of the creature to hide; the class test leaves an entity of
      // another kind in that slot alone.
      Entity& t = thing(world.g, token);
      if (t.f146 != 0 && t.f146 < world.g.ent.size() && world.g.ent[t.f146].class64 == kClassCreature)
        world.g.ent[t.f146].flags |= kEntHidden;
      t.f146 = 0;
      rec.morph_on = 0;
      if (fix_on(Fix::METAMORPH_CLOAK)) {
        set_seat_invisible(world, seat, false);
        // Written after set_seat_invisible so that the ghost option has the last word on this
        // flag.
        seat_row(world.g.player_invisible, seat) = world.ghost_option;
      }
      request_seat_sound(world, seat, 60);
      break;
    }
    case 5:
      rec.heal_on = 0;
      break;
    case 6:
      set_seat_flag_bit14(world, seat, false);
      set_seat_shield(world, seat, 0);
      break;
    case 8:
      rec.rebound_on = 0;
      seat_row(world.g.vn2_rebound_precise, seat) = 0;
      break;
    case 10:
      seat_row(world.stop_request, seat) = 1;
      break;
    case 11:
      set_seat_invisible(world, seat, false);
      seat_record(world, seat).invisible_spell_on = 0;
      break;
    case 12:
      rec.beyond_sight_on = 0;
      break;
    case 14:
      // With the fix off, the first four bytes of the seat's effect row are cleared here; with it
      // on they are left as they are.
      if (!fix_on(Fix::VN2_DUEL_EXPIRE_LAG)) std::fill_n(seat_row(world.spell_effect_rows, seat).begin(), 4, uint8_t{0});
      break;
    default:
      break;
  }
}

void steal_hand_spell_token(World& world, uint16_t victim, uint8_t hand) {
  uint8_t seat = 0;
  if (victim < world.g.ent.size()) seat = seat_of_tag(world, world.g.ent[victim].f146).value_or(0);
  SpellBook& book = spells_book_row(world, seat);
  const uint8_t spell = hand == 1 ? book.right_hand : book.left_hand;
  if (spell >= kVn2Spells) return;
  const uint16_t token = book.tokens[spell];
  if (token == 0 || thing(world.g, token).f54 != 0) return;
  Entity& e = thing(world.g, token);
  e.f40 = victim;
  e.f70 = kStolenTokenState;
  // With the fix on, the cast timer is kept through the theft, and bind_spell_token tests the same
  // fix so as to keep it too.
  if (fix_on(Fix::VN2_STOLEN_ARC_KEEPS_CAST_STATE))
    e.f50 = 0;
  else
    e.f26 = 0;
  const SeatPoint p = seat_point(world, seat);
  move_thing(world, token, p.x, p.y, p.z);
  book.tokens[spell] = 0;
  seat_row(world.g.vn2_spell_tokens, seat) &= ~(1u << spell);
  Entity& t = thing(world.g, token);
  // The marker tells bind_spell_token which hand to fill for the new owner: 1 right, 2 left. A
  // spell in both hands empties both and ends with 2, since the left is tested last.
  t.f36 = 0;
  if (book.right_hand == spell) {
    t.f36 = 1;
    set_hand_spell(world, seat, 1, kNoHandSpell);
  }
  if (spells_book_row(world, seat).left_hand == spell) {
    thing(world.g, token).f36 = 2;
    set_hand_spell(world, seat, 0, kNoHandSpell);
  }
  world.item_changed = 1;
}

// ---- Texts ----

std::string_view vn2_text(int32_t id) {
  if (id < kFirstTextId || id >= kFirstTextId + static_cast<int32_t>(kVn2Texts.size())) return {};
  return kVn2Texts[static_cast<size_t>(id - kFirstTextId)];
}

std::string spell_level_name(const World& world, uint8_t spell, uint8_t level) {
  if (vn2_spell_record(world, spell) == nullptr) return {};
  return std::string(vn2_text(vn2_level_row(world, spell, level).text_id));
}

std::string format_spell_improved_message(uint8_t spell) {
  // Names follow the template in spell order: LIGHTNING, spell 7, is id 167.
  const std::string_view name = vn2_text(int32_t{spell} + 160);
  std::string out;
  const std::string_view templ = vn2_text(kFirstTextId);
  // Puts the name in place of each %s; a percent sign followed by something else is copied as it
  // stands.
  for (size_t i = 0; i < templ.size(); ++i) {
    if (templ[i] == '%' && i + 1 < templ.size() && templ[i + 1] == 's') {
      out += name;
      ++i;
    } else {
      out += templ[i];
    }
  }
  return out;
}

// ---- The HUD's copy of the book ----

SpellbookView vn2_spellbook_view(const World& world, uint8_t seat) {
  RUV_ASSERT(seat < world.vn2_book.books.size());
  const SpellBook& book = world.vn2_book.books[seat];
  const std::optional<uint16_t> castle = find_seat_castle(world, seat);
  RUV_ASSERT(seat < world.g.human_tag.size());
  // Two lookups, because find_seat_castle depends on a fix: its castle gives the mana and the
  // row's current price, while the per-level CASTLE prices use the one the scan finds.
  const std::optional<uint16_t> live_castle = scan_owned_castle(world, world.g.human_tag[seat]);
  const int32_t castle_mana = castle ? thing(world.g, *castle).f140 : 0;
  SpellbookView v;
  for (uint8_t s = 0; s < kVn2Spells; ++s) {
    SpellbookViewRow& row = v.spells[s];
    // A token number outside the entity table leaves t null, so the spell shows as held but not
    // active.
    const Entity* t = book.tokens[s] != 0 && book.tokens[s] < world.g.ent.size() ? &world.g.ent[book.tokens[s]] : nullptr;
    row.held = book.tokens[s] != 0;
    row.active = row.held && t != nullptr && t->f26 > 0;
    row.expiring = row.held && t != nullptr && sustained_spell(s) && t->f26 > 0 && t->f26 < 32;
    // Added as unsigned so that an overflow wraps, like the total refresh_spell_level compares
    // with the thresholds.
    row.total_xp = static_cast<int32_t>(static_cast<uint32_t>(book.earned_xp[s]) + static_cast<uint32_t>(book.granted_xp[s]));
    for (int l = 0; l < 3; ++l) {
      const SpellLevelRow r = vn2_level_row(world, s, l);
      row.thresholds[static_cast<size_t>(l)] = r.xp_threshold;
      // A level without a castle cost counts as payable even with no castle; with a cost of 500
      // and no castle, castle_mana is 0 and the test fails.
      row.castle_can_pay[static_cast<size_t>(l)] = r.castle_value <= 0 || castle_mana >= r.castle_value;
      row.level_prices[static_cast<size_t>(l)] =
          s == 2 ? book_spell_price_at_least_0(world, seat, s, static_cast<uint8_t>(l), live_castle) : std::max(r.price, 0);
    }
    // The row's price is for the reached level, at most 2, not for the level currently selected.
    row.price = book_spell_price_at_least_0(world, seat, s, std::min<uint8_t>(book.level_reached[s], 2), castle);
  }
  v.reached_level = book.level_reached;
  v.current_level = book.level;
  v.level_cap = book.level_cap;
  v.hand0 = book.left_hand;
  v.hand1 = book.right_hand;
  v.cave_layer = level_has_cave_layer(world);
  return v;
}

}  // namespace ruv::sim
