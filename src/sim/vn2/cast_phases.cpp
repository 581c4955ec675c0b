#include "sim/vn2/cast_phases.hpp"

#include <optional>
#include <utility>
#include <vector>

#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/sim_vars.hpp"
#include "sim/vn1/area_mail.hpp"
#include "sim/vn1/effect_tick.hpp"
#include "sim/vn2/cast.hpp"
#include "sim/vn2/rivals.hpp"
#include "sim/vn2/spells.hpp"

namespace ruv::sim {
namespace {

constexpr uint16_t kCphDeathBit = 0x8000;

// One hand: d = a press (or command-word mode), h = the button held.
void cph_hand(World& w, uint8_t seat, uint8_t hand, bool pressed, bool held, bool command_word) {
  const SpellBook& book = seat_row(w.vn2_book.books, seat);
  const uint8_t spell = hand == 0 ? book.left_hand : book.right_hand;
  if (spell >= kVn2Spells || book.tokens[spell] == 0) return;
  if (pressed || !held) {
    if (pressed && (held || !command_word)) start_vn2_spell_cast(w, seat, spell, hand);
    return;
  }
  const Entity* token = find_thing(w.g, book.tokens[spell]);
  if (token != nullptr && token->f59 != 1 && token->f26 > 0) start_vn2_spell_cast(w, seat, spell, hand);
}

// The CASTLE token a changed castle's owner holds: a seat's book token, else the token slot of the
// rival whose wizard is the owner. Answers the slot and the seat (none for a rival).
struct CphCastleToken {
  uint16_t* slot = nullptr;
  std::optional<uint8_t> seat;
};

CphCastleToken cph_castle_token(World& w, uint16_t owner) {
  if (const auto seat = seat_of_tag(w, owner)) return {&seat_row(w.vn2_book.books, *seat).tokens[kSpellCastle], seat};
  if (const auto r = vn2_rival_of_wizard_entity(w, owner)) return {&w.vn2_rivals[*r].book.tokens[kSpellCastle], {}};
  return {};
}

// The castle a seat's CASTLE token is priced against after the change of `changed`.
std::optional<uint16_t> cph_seat_castle(const World& w, uint8_t seat, uint16_t changed, uint16_t given) {
  if (!fix_on(Fix::VN2_LADDER_PRICE_REGISTER)) {
    if (!fix_on(Fix::VN2_RECAST_SURCHARGE)) return scan_owned_castle(w, seat_row(w.g.human_tag, seat));
    return changed;
  }
  if (given != 0) {
    if (given < w.g.ent.size()) return given;
    return std::nullopt;
  }
  return find_seat_castle(w, seat);
}

void cph_reprice(World& w, uint16_t castle, uint16_t given) {
  const uint16_t owner = thing(w.g, castle).id24;
  const CphCastleToken held = cph_castle_token(w, owner);
  if (held.slot == nullptr) return;
  const uint16_t token = *held.slot;
  if (token == 0 || token >= w.g.ent.size() || thing(w.g, token).class64 != kClassVn2Token) return;
  const int16_t timer = thing(w.g, token).f26;
  thing(w.g, token).f26 = 0;
  const uint8_t level = thing(w.g, token).f71;
  if (held.seat) {
    apply_spell_level(w, *held.seat, token, level, cph_seat_castle(w, *held.seat, castle, given));
  } else {
    const uint8_t explicit_castle = fix_on(Fix::VN2_RIVAL_LADDER_PRICE_DYING_CASTLE) ? 1 : 0;
    set_vn2_token_level(w, token, level, owner, explicit_castle != 0, castle);
  }
  thing(w.g, token).f26 = timer;
}

bool cph_counts(uint16_t entry) {
  if (!fix_on(Fix::VN2_CASTLE_DEATH_TOKEN_PURGE)) return false;
  return !fix_on(Fix::VN2_PURGE_ON_DOWNGRADE_ONLY) || (entry & kCphDeathBit) != 0;
}

void cph_purge(World& w, uint16_t castle) {
  const uint16_t owner = thing(w.g, castle).id24;
  if (seat_of_tag(w, owner)) return;
  const Entity* wizard = find_thing(w.g, owner);
  if (wizard == nullptr || wizard->class64 != kClassWizard || wizard->model65 != 1) return;
  if (!vn2_purge_any_level() && w.level_flags[2] == 0) return;
  const auto r = vn2_rival_of_wizard_entity(w, owner);
  if (!r) return;
  uint16_t& slot = w.vn2_rivals[*r].book.tokens[kSpellCastle];
  if (slot == 0 || slot >= w.g.ent.size()) return;
  thing(w.g, slot).flags |= kEntHidden;
  slot = 0;
}

}  // namespace

void cast_held_vn2_tokens(World& world, uint8_t seat, const TickPose& pose) {
  for (uint8_t s = 0; s < kVn2Spells; ++s) {
    const uint16_t t = seat_row(world.vn2_book.books, seat).tokens[s];
    const Entity* token = t != 0 ? find_thing(world.g, t) : nullptr;
    if (token != nullptr && token->class64 == kClassVn2Token && token->model65 == s && token->f70 == s * 3)
      cast_vn2_spell_token(world, seat, s, t, pose);
  }
}

void cast_ring_command_word(World& world, uint8_t seat, bool live, bool fire0, bool fire1, const SeatCommands& controls,
                            const TickPose& pose) {
  World& w = world;
  if (live && seat_state(w, seat) == 0) {
    // Command-word casting is on while a capture of the original games is replayed: its fire bytes
    // are the bits of the recorded control word, a held bit being the press (the first game's
    // capture cast takes the button itself as the edge the same way), and the token hand map is off
    // under the same flag.
    const bool command_word = w.strict_retail == 1 && fix_on(Fix::VN2_COMMAND_WORD_CAST);
    cph_hand(w, seat, 0, fire0 || command_word, controls.fire_left, command_word);
    cph_hand(w, seat, 1, fire1 || command_word, controls.fire_right, command_word);
    if (controls.command_word[0] != 0 && fix_on(Fix::VN2_RING_CAST_BIT) && controls.command_word[1] < kVn2Spells)
      start_vn2_spell_cast(w, seat, controls.command_word[1], 0);
  }
  if (!fix_on(Fix::MANIFESTATION_ORDER)) cast_held_vn2_tokens(w, seat, pose);
}

void tick_duel_tether(World& world, uint16_t slot, const TickContext& context) {
  World& w = world;
  Entity& e = thing(w.g, slot);
  e.f26 = static_cast<int16_t>(static_cast<uint16_t>(e.f26) + 1u);
  if (effect_count_down_expired(e)) {
    w.item_changed = 1;
    return;
  }
  if (fix_on(Fix::VN2_DUEL_TETHER_ANIM)) {
    if (fix_on(Fix::VN2_FRAME_CAP)) {
      if (e.frame88 < e.frames89) ++e.frame88;
    } else if (e.frame88 < 255) {
      ++e.frame88;
    }
  }
  if (deliver_area_mail(w, slot, 4, thing(w.g, slot).f71, &context, false, false) != 0) thing(w.g, slot).act_life = 0;
}

void purge_castle_death_tokens(World& world) {
  World& w = world;
  if (w.g.vn2_ladder_sync.empty()) return;
  std::vector<uint16_t> changes = std::move(w.g.vn2_ladder_sync);
  std::vector<uint16_t> castles = std::move(w.g.vn2_spare_list);
  w.g.vn2_ladder_sync.clear();
  w.g.vn2_spare_list.clear();
  if (castles.size() < changes.size()) castles.resize(changes.size(), 0);
  // An entry naming a slot beyond the pool names no castle.
  for (size_t i = 0; i < changes.size(); ++i) {
    const uint16_t castle = changes[i] & 0x7FFF;
    if (castle < w.g.ent.size()) cph_reprice(w, castle, castles[i]);
  }
  for (const uint16_t entry : changes) {
    const uint16_t castle = entry & 0x7FFF;
    if (!cph_counts(entry) || castle == 0 || castle >= w.g.ent.size()) continue;
    if (thing(w.g, castle).f26 <= 0) cph_purge(w, castle);
  }
}

}  // namespace ruv::sim
