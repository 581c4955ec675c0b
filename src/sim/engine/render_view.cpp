/*
 * Turns the World into a flat list of draw records as seen by one local seat. Chain scales are
 * worked out over the whole pool first; then each entity that passes the visibility rules gets a
 * record with position, life, sprite, marker and owner. Two closing passes spread entities sharing
 * a map cell and resolve attachment links. They write into records other than the one being
 * visited, so they need the finished list in a fixed order. Fires are gathered by a separate query
 * that uses neither the seat nor the visibility rules.
 */
#include "sim/engine/render_view.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "sim/engine/seats.hpp"
#include "sim/vn2/multipart.hpp"

namespace ruv::sim {
namespace {

constexpr float kCellsPerUnit = 1.0f / 256.0f;
constexpr float kRadiansPerStep = 0.0030679617f;  // 2 pi / 2048
constexpr uint32_t kFlagInCell = 0x4;
constexpr uint32_t kFlagChainScaleOff = 0x400;

bool one_of(uint8_t v, std::initializer_list<uint8_t> list) { return std::find(list.begin(), list.end(), v) != list.end(); }

// Takes the larger of the two words, so one left at 0 yields to the other; 0 means the seat has no
// entity.
uint16_t seat_vaskel_word(const World& w, uint8_t seat) {
  return std::max(w.g.vn2_pinned[seat], w.g.vn1_pinned[seat]);
}

// Keeps the result in 0..1: negative life counts as 0, and a zero divisor gives an empty bar. The
// divisor is 64 bits wide because a caller passes a value multiplied by 1000.
float clamp_ratio(int32_t life, uint64_t divisor) {
  if (divisor == 0) return 0.0f;
  const float r = static_cast<float>(std::max(life, 0)) / static_cast<float>(divisor);
  return std::min(r, 1.0f);
}

// First gate of the selection: classes and models that have a sprite to draw at all. The first
// class 10 list is shared by both games, and the second depends on the game.
bool class_drawn(GameId game, const Entity& e) {
  const bool vn2 = is_vn2(game);
  switch (e.class64) {
    case 2: case 3: case 5: case 12: return true;
    case 9: return e.model65 != 18;
    case 10:
      if (one_of(e.model65, {0, 1, 2, 5, 6, 13, 14, 16, 19, 23, 25, 26, 34, 38, 39, 40, 43, 45})) return true;
      return vn2 ? one_of(e.model65, {22, 57, 75, 77, 78, 79}) : one_of(e.model65, {52, 54, 55});
    case 14: return vn2 && e.model65 != 1 && e.model65 != 2;
    case 15: return vn2;
    default: return false;
  }
}

// The spellbook token of `spell` of the seat; a token outside the pool is a broken invariant.
uint16_t book_token(const World& w, uint8_t seat, uint8_t spell) {
  // A seat without a book reads as holding no token. Callers index the pool with the result, which
  // is why the range is asserted here; they must keep the spell number within the token row
  // themselves.
  if (seat >= w.vn2_book.books.size()) return 0;
  const uint16_t t = w.vn2_book.books[seat].tokens[spell];
  RUV_ASSERT(t < w.g.ent.size());  // a spellbook token outside the pool
  return t;
}

// Decides whether the local seat sees entity i. The tests are independent vetoes, so an entity is
// drawn when none of them applies.
bool selected(const World& w, uint8_t local, uint16_t i) {
  const Entity& e = w.g.ent[i];
  const bool vn2 = is_vn2(w.game);
  if (e.class64 == 0 || !class_drawn(w.game, e)) return false;
  // The local seat does not see its own entity. A word of 0 matches nothing, as slots are visited
  // from 1.
  if (seat_vaskel_word(w, local) == i) return false;
  // The model bound must come first, since shifting a 32-bit word by 32 or more is undefined.
  const bool granted = [&] { return e.model65 < 32 && ((w.granted_spells >> e.model65) & 1u) != 0; }();
  if (e.class64 == 15) {
    // In the state equal to three times the model (15 for model 5, cut to a byte), only the entity
    // whose id24 is its own slot is drawn.
    if (e.f70 == static_cast<uint8_t>(3u * e.model65) && e.id24 != i) return false;
    if (w.strict_retail != 0 && (e.flags & 1u) != 0) return false;
    // An item whose spell is already in the local seat's book is left out, unless the granted bit
    // for that spell is set. The class 12 branch does the same with the ring tokens.
    if (e.model65 < 26 && book_token(w, local, e.model65) != 0 && !granted) return false;
  }
  if (e.class64 == 12) {
    if (e.f70 > 199) return false;
    if (w.strict_retail != 0 && (e.flags & 1u) != 0) return false;
    if (e.model65 < 24 && w.player[local].ring_tokens[e.model65] != 0 && !granted) return false;
  }
  if (e.class64 == 3) {
    for (size_t s = 0; s < seat_count(w); ++s) {
      // Applies to the entities of other seats: a banished player's is not drawn, nor in the first
      // game one whose seat state is 2.
      if (s == local || seat_vaskel_word(w, static_cast<uint8_t>(s)) != i) continue;
      if (w.player[s].banished != 0) return false;
      if (!vn2 && seat_state(w, static_cast<uint8_t>(s)) == 2) return false;
    }
  }
  if ((e.flags & 0x20u) != 0) return false;
  if ((e.flags & 1u) != 0 && e.class64 == 14 && (e.model65 == 3 || e.model65 == 4)) return false;
  if (vn2) {
    if (e.class64 == 5 && (e.flags & 1u) != 0) return false;
    if (e.class64 == 10 && e.model65 == 25 && (e.flags & 1u) != 0) return false;
    // An entity with f52 at 0, at its own slot or at the local seat's tag is drawn freely.
    // Otherwise the local seat must hold the token of spell 12 with f26 above 0 and f71 of at
    // least 2.
    if (e.class64 == 10 && e.model65 == 78 && e.f52 != 0 && e.f52 != i && e.f52 != w.g.human_tag[local]) {
      const uint16_t token = book_token(w, local, 12);
      const bool sees = token != 0 && w.g.ent[token].f26 > 0 && w.g.ent[token].f71 >= 2;
      if (!sees) return false;
    }
  }
  return true;
}

// States in which a creature hangs on another entity, named by its f52. The life bar and the link
// pass both depend on this test.
bool attached_state(GameId game, const Entity& e) {
  if (e.class64 != 5) return false;
  if (is_vn2(game)) return e.f70 == 180 || (e.f70 >= 232 && e.f70 <= 234);
  return e.f70 == 120;
}

// Attached creatures carry no bar. Class 10 entities get one by model, and in the first game only
// model 45 in state 52 does.
void set_life_bar(GameId game, const Entity& e, bool attached, RenderThing& r) {
  const bool creature_bar = (e.class64 == 5 && !attached) || (e.class64 == 3 && e.model65 < 4);
  if (creature_bar) {
    r.has_life_bar = 1;
    r.life_fraction = clamp_ratio(e.act_life, e.max_life);
    return;
  }
  if (e.class64 != 10) return;
  if (is_vn2(game)) {
    if (!one_of(e.model65, {45, 52, 79})) return;
    r.has_life_bar = 1;
    // In state 52 the second game measures life against f44 thousands: life 1500 with f44 at 3
    // gives 0.5. The first game uses f44 unscaled. When f44 is 0, both fall back to max_life.
    const bool ball = e.model65 == 45 && e.f70 == 52 && e.f44 != 0;
    r.life_fraction = clamp_ratio(e.act_life, ball ? uint64_t{e.f44} * 1000u : e.max_life);
  } else if (e.model65 == 45 && e.f70 == 52) {
    r.has_life_bar = 1;
    r.life_fraction = clamp_ratio(e.act_life, e.f44 != 0 ? e.f44 : e.max_life);
  }
}

// Colour frame of a wizard-coloured sprite, none outside the uncoloured and coloured sets.
std::optional<uint16_t> colour_frame(uint16_t type86) {
  // Both sets hold eight frames per colour. Sprites 52 to 59 map to 0..7, and 105 to 168 repeat
  // that run for eight colours, so 105 and 113 are both frame 0.
  if (type86 >= 52 && type86 <= 59) return static_cast<uint16_t>(type86 - 52);
  if (type86 >= 105 && type86 <= 168) return static_cast<uint16_t>((type86 - 1) & 7);
  return std::nullopt;
}

// Finds the first sprite of the owner's colour, trying seats before rivals. An unknown owner gets
// 52, the uncoloured set.
uint16_t owner_colour_base(const World& w, uint16_t owner) {
  std::optional<uint8_t> colour;
  for (size_t s = 0; s < seat_count(w) && !colour; ++s)
    if (w.g.human_tag[s] == owner) colour = w.g.human_seat[s];
  // Must come before the rival loop, where an unused entry of 0 would otherwise match an unowned
  // entity.
  if (!colour && owner == 0) return 52;
  for (uint8_t n = 0; n < 8 && !colour; ++n)
    if (w.g.rival_ents[n] == owner) colour = n;
  if (!colour) return 52;
  static constexpr uint8_t kSwapped[8] = {0, 1, 4, 3, 2, 5, 7, 6};
  uint8_t c = *colour & 7;
  // The table exchanges colours 2 with 4 and 6 with 7. Colour 2 thus starts at 121 normally and at
  // 137 when swapped.
  if (w.g.verbs.bytes[1] != 0) c = kSwapped[c];
  return static_cast<uint16_t>(105 + 8 * c);
}

// Compares with type86, so the record must have that filled in first; an unchanged sprite leaves
// the override unset.
void set_override(RenderThing& r, uint16_t sprite) {
  if (sprite == r.type86) return;
  r.sprite_override = 1;
  r.override_sprite = sprite;
}

void set_wizard_sprite(const World& w, const Entity& e, RenderThing& r) {
  if (e.class64 == 10 && e.model65 == 39 && (e.flags & 0x2000u) == 0 && e.f70 != 62) {
    // The frame is kept and the colour replaced: sprite 54 is frame 2, and for unswapped colour 3
    // it becomes 105 + 24 + 2 = 131.
    if (const auto frame = colour_frame(e.type86)) set_override(r, static_cast<uint16_t>(owner_colour_base(w, e.f144) + *frame));
    return;
  }
  if (!is_vn2(w.game) || e.class64 != 5 || e.model65 != 22) return;
  const Entity* pose = &e;
  // In state 180 the owner and state come from the creature that f146 names, while the frame still
  // comes from this entity's sprite. Only one step is followed: a creature itself in state 180
  // yields no override.
  if (e.f70 == 180) {
    if (e.f146 >= w.g.ent.size()) return;
    pose = &w.g.ent[e.f146];
    if (pose->class64 != 5 || pose->model65 != 22) return;
  }
  if (pose->f70 == 177 || pose->f70 == 180) return;
  if (const auto frame = colour_frame(e.type86))
    set_override(r, static_cast<uint16_t>(wizard_sprite_base(w, pose->f144) + *frame));
}

// Pose marker (second-game creatures), variant and size.
void set_marker_and_variant(GameId game, const Entity& e, RenderThing& r) {
  enum class Marker { none, on, off } marker = Marker::none;
  if (!is_vn2(game)) {
    r.marker_value = 2;
  } else {
    r.marker_value = static_cast<uint8_t>(e.type86);
    if (e.class64 == 5 && e.model65 == 10) {
      // The sprite sets the start of a countdown by f26: sprite 344 starts at 14, so f26 of 5
      // gives 9. The marker is on while f26 lies between 0 and the start.
      const int base = e.type86 == 343 ? 4 : e.type86 == 344 ? 14 : e.type86 == 345 ? 20 : -1;
      if (base < 0) {
        r.marker_value = static_cast<uint8_t>(e.type86 - 343u);
      } else {
        r.marker_value = static_cast<uint8_t>(static_cast<uint16_t>(base) - static_cast<uint16_t>(e.f26));
        if (e.f26 >= 0 && e.f26 <= base) marker = Marker::on;
      }
    } else if (e.class64 == 5 && e.model65 == 28 && e.type86 == 291 && e.f70 == 226) {
      if (e.f71 == 6) {
        marker = Marker::on;
        r.marker_value = 24;
      } else if ((e.f71 == 4 || e.f71 == 5) && e.f26 < 24) {
        // Counts down from 23 as f26 rises. At f26 of 23 the value reaches 0 and the marker is
        // off, which is distinct from having no marker because it selects variant 1 below.
        r.marker_value = static_cast<uint8_t>(23 - e.f26);
        marker = e.f26 != 23 ? Marker::on : Marker::off;
      }
      // Growth starts above 768: an f84 of 1536 doubles the size, while smaller values keep the
      // default scale.
      if (one_of(e.f71, {4, 5, 6}) && e.f84 > 768) r.size_scale = static_cast<float>(e.f84) / 768.0f;
    }
  }
  r.marker_on = marker == Marker::on ? 1 : 0;
  if (e.class64 == 10 && e.model65 == 45 && e.f144 == 0) r.variant = 1;
  else if (e.class64 == 10 && (e.model65 == 2 || (!is_vn2(game) && (e.model65 == 54 || e.model65 == 55)))) r.variant = 1;
  else if (marker != Marker::none) r.variant = marker == Marker::off ? 1 : 0;
}

// Matches seats first, then first-game rivals, then second-game ones, and stops at the first hit.
// With no match the record keeps its unowned defaults.
void set_owner(const World& w, uint8_t local, const Entity& e, RenderThing& r) {
  const uint16_t tag = w.g.human_tag[local];
  r.local_owned = (e.id24 == tag || (e.class64 == 10 && e.f144 == tag)) ? 1 : 0;
  // These two class 10 models name their owner in f144, the rest in id24. The local_owned test
  // above is broader and accepts f144 for all of class 10.
  const uint16_t owner = (e.class64 == 10 && (e.model65 == 39 || e.model65 == 45)) ? e.f144 : e.id24;
  for (size_t s = 0; s < seat_count(w); ++s)
    if (w.g.human_tag[s] == owner) {
      r.has_wizard = 1;
      r.wizard_number = w.g.human_seat[s];
      return;
    }
  // A rival record whose wizard word is 0 (a replayed capture could not place its wizard) names no
  // wizard entity, so it owns nothing: an unowned entity's tag 0 does not match it.
  for (const RivalVn1& rival : w.rivals)
    if (rival.wizard != 0 && rival.wizard == owner) {
      r.has_wizard = 1;
      r.wizard_number = rival.wizard_number;
      return;
    }
  for (const RivalVn2& rival : w.vn2_rivals) {
    const uint16_t wizard = rival.wizard;
    if (wizard != 0 && wizard == owner) {
      r.has_wizard = 1;
      r.wizard_number = rival.wizard_number;
      return;
    }
  }
}

// Returns one scale per pool slot, 1 by default. In the second game each model 76 head passes its
// scale on to the entities linked through f54, not to itself.
std::vector<float> chain_scales(const World& w) {
  const size_t pool = w.g.ent.size();
  std::vector<float> scale(pool, 1.0f);
  if (!is_vn2(w.game)) return scale;
  for (size_t i = 1; i < pool; ++i) {
    const Entity& e = w.g.ent[i];
    if (e.class64 != 10 || e.model65 != 76 || (e.flags & kFlagChainScaleOff) != 0) continue;
    const int32_t radius = std::max(e.f128, e.f130);
    // A radius of 1920 gives sqrt(4) = 2; the result is held within 1 and 3.
    const float s = std::min(3.0f, std::max(1.0f, std::sqrt(static_cast<float>(radius) / 480.0f)));
    uint16_t l = e.f54;
    // The step limit ends the walk even if the links form a loop.
    for (int steps = 0; l != 0 && l < pool && steps < 32; ++steps) {
      scale[l] = s;
      l = w.g.ent[l].f54;
    }
  }
  return scale;
}

// Gives entities sharing a map cell distinct fractions so they can be told apart when drawn. The
// cell's own list sets the order, and entities without a record are passed over.
void spread_cells(const World& w, std::vector<RenderThing>& out) {
  const size_t pool = w.g.ent.size();
  std::vector<int32_t> record_of(pool, -1);
  for (size_t k = 0; k < out.size(); ++k) record_of[out[k].index] = static_cast<int32_t>(k);
  std::unordered_set<uint32_t> handled;
  std::vector<size_t> members;
  for (const RenderThing& r : out) {
    const Entity& e = w.g.ent[r.index];
    if ((e.flags & kFlagInCell) == 0) continue;
    const uint32_t cell = map_cell_of(e.x, e.y);
    // Every member of a shared cell leads here, but the first insert handles the whole cell and
    // later ones are skipped.
    if (!handled.insert(cell).second || cell >= w.g.map_entity.size()) continue;
    members.clear();
    uint16_t l = w.g.map_entity[cell];
    for (size_t steps = 0; l != 0 && l < pool && steps <= pool; ++steps) {
      if (record_of[l] >= 0) members.push_back(static_cast<size_t>(record_of[l]));
      l = w.g.ent[l].next20;
    }
    if (members.size() < 2) continue;
    // Three members get 0.25, 0.5 and 0.75; the ends 0 and 1 are not used. A lone member keeps its
    // default.
    for (size_t j = 0; j < members.size(); ++j)
      out[members[j]].cell_spread = static_cast<float>(j + 1) / static_cast<float>(members.size() + 1);
  }
}

// Follows f52 from each attached record to the first entity that is not attached. If A hangs on B
// and B on C, then A gets first B, target C and 2 hops.
void resolve_links(const World& w, std::vector<RenderThing>& out) {
  const size_t pool = w.g.ent.size();
  const int max_passes = is_vn2(w.game) ? 255 : 256;
  std::vector<int32_t> record_of(pool, -1);
  for (size_t k = 0; k < out.size(); ++k) record_of[out[k].index] = static_cast<int32_t>(k);
  for (size_t k = 0; k < out.size(); ++k) {
    if (out[k].attached == 0) continue;
    const uint16_t first = w.g.ent[out[k].index].f52;
    uint16_t l = first;
    if (l == 0 || l >= pool) continue;
    int passes = 0;
    bool lost = false;
    while (attached_state(w.game, w.g.ent[l])) {
      const uint16_t next = w.g.ent[l].f52;
      // A chain that ends nowhere or exceeds the pass limit gives no link at all; the limit also
      // stops a loop.
      if (next == 0 || next >= pool || ++passes > max_passes) {
        lost = true;
        break;
      }
      l = next;
    }
    if (lost) continue;
    RenderThing& r = out[k];
    r.has_link = 1;
    r.link_target = l;
    r.link_hops = static_cast<uint16_t>(passes + 1);
    r.link_start = r.index;
    r.link_first = first;
    // The target, if drawn, becomes the root of its own link with 0 hops. It is not attached, so
    // this overwrites no link that the outer loop resolves.
    if (record_of[l] >= 0) {
      RenderThing& t = out[static_cast<size_t>(record_of[l])];
      t.has_link = 1;
      t.link_target = l;
      t.link_hops = 0;
      t.link_start = l;
      t.link_first = l;
    }
  }
}

}  // namespace

std::vector<RenderThing> extract_render_view(const World& w, uint8_t local_seat) {
  RUV_ASSERT(local_seat < seat_count(w) && local_seat < w.player.size() && local_seat < w.g.human_tag.size() &&
             local_seat < w.g.vn1_pinned.size() && local_seat < w.g.vn2_pinned.size());
  // Computed before the loop because a link may sit in a lower slot than its head.
  const std::vector<float> scale = chain_scales(w);
  const float doomsday = static_cast<float>(w.doomsday_counter);
  std::vector<RenderThing> out;
  for (size_t i = 1; i < w.g.ent.size(); ++i) {
    const uint16_t index = static_cast<uint16_t>(i);
    if (!selected(w, local_seat, index)) continue;
    const Entity& e = w.g.ent[i];
    RenderThing r;
    r.index = index;
    r.type86 = e.type86;
    r.class64 = e.class64;
    r.model65 = e.model65;
    r.frame88 = e.frame88;
    r.state = e.f70;
    r.off_map = (e.flags & kFlagInCell) == 0 ? 1 : 0;
    r.reveal = e.f59;
    r.doomsday_counter = doomsday;
    r.doomsday_lit = (is_vn2(w.game) && w.doomsday_counter > 0 && e.type86 == 341) ? 1 : 0;
    r.slot_generation = i < w.g.slot_gen.size() ? w.g.slot_gen[i] : 0;
    r.x = static_cast<float>(e.x) * kCellsPerUnit;
    r.y = static_cast<float>(e.y) * kCellsPerUnit;
    r.z = static_cast<float>(e.z) * kCellsPerUnit;
    // Only the low 11 bits count, a full turn being 2048 steps: 512 is a quarter turn and 2560
    // gives the same angle.
    r.heading = static_cast<float>(e.f30 & 2047u) * kRadiansPerStep;
    r.chain_scale = scale[i];
    const bool attached = attached_state(w.game, e);
    r.attached = attached ? 1 : 0;
    set_life_bar(w.game, e, attached, r);
    // Life lost is the maximum minus current life, floored at 0 when life exceeds the maximum.
    // Entities with no maximum get no meter.
    if (e.class64 == 10 && e.max_life != 0 &&
        (one_of(e.model65, {0, 1, 6, 23}) || (is_vn2(w.game) && e.model65 == 19))) {
      r.has_loss_meter = 1;
      r.life_max = static_cast<float>(e.max_life);
      r.life_lost = std::max(r.life_max - static_cast<float>(e.act_life), 0.0f);
    }
    // The first match wins: the two models come before the flags, and mode 2 beats mode 3 when
    // both flags are set.
    if (e.class64 == 10 && (e.model65 == 13 || e.model65 == 14)) r.draw_mode = 2;
    else if (is_vn2(w.game) && (e.flags & 0x800000u) != 0) r.draw_mode = 2;
    else if (is_vn2(w.game) && (e.flags & 0x1000000u) != 0) r.draw_mode = 3;
    set_marker_and_variant(w.game, e, r);
    set_wizard_sprite(w, e, r);
    set_owner(w, local_seat, e, r);
    out.push_back(r);
  }
  spread_cells(w, out);
  resolve_links(w, out);
  return out;
}

// Lists class 10 model 17 entities, which the drawn classes above leave out, so they do not appear
// in both lists. Entries without a maximum life are skipped.
std::vector<FireView> collect_thing_views(const World& w) {
  std::vector<FireView> out;
  for (size_t i = 1; i < w.g.ent.size(); ++i) {
    const Entity& e = w.g.ent[i];
    if (e.class64 != 10 || e.model65 != 17 || e.max_life == 0) continue;
    FireView v;
    v.slot_generation = i < w.g.slot_gen.size() ? w.g.slot_gen[i] : 0;
    v.x = static_cast<float>(e.x) * kCellsPerUnit;
    v.y = static_cast<float>(e.y) * kCellsPerUnit;
    v.z = static_cast<float>(e.z) * kCellsPerUnit;
    v.life_max = static_cast<float>(e.max_life);
    v.life_lost = std::max(v.life_max - static_cast<float>(e.act_life), 0.0f);
    // The key is built from the maximum life, one higher in the first game: 100 gives 101 there
    // and 100 in the second.
    v.fire_key = is_vn2(w.game) ? e.max_life : e.max_life + 1u;
    v.index = static_cast<uint32_t>(i);
    out.push_back(v);
  }
  return out;
}

}  // namespace ruv::sim
