/*
 * Answers questions about a World and makes a few small changes to it on behalf of one seat. Only
 * the pose hand-over and the truce write to the World; the other functions take it const and
 * return values, flat copies or, for a push, a changed pose. Seat, spell and wizard numbers are
 * asserted before they index a table, so a bad number stops there. The marker and probe collectors
 * walk the entity pool by index, which makes their output order the slot order.
 */
#include "sim/engine/queries.hpp"

#include <algorithm>

#include "platform/result.hpp"
#include "sim/engine/arith.hpp"
#include "sim/engine/fixes.hpp"
#include "sim/engine/mirror.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/vn1/spells.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/vn2/cave.hpp"
#include "sim/vn2/scatter.hpp"

namespace ruv::sim {

namespace {

inline constexpr uint32_t kEntRegrant = 0x40000;  // a spell token that may always cast
// Written into a rival's hate slot by both branches of truce_rivals_toward.
inline constexpr uint16_t kTruceHate = 40927;

}  // namespace

bool vn1_spell_castable(const World& world, uint8_t seat, uint8_t spell) {
  RUV_ASSERT(spell < 24);
  if (world.grant_mode != 0) return true;
  if (seat_state(world, seat) != 0) return false;
  const Entity* token = seat_ring_token(world, seat, spell);
  const SpellRowVn1& need = vn1_spell_row(world.game, spell);
  // The flag waives only the castle requirement; a token that carries it still has to pass the
  // mana test at the end.
  if ((token == nullptr || (token->flags & kEntRegrant) == 0) && need.castle_need != 0) {
    const SeatSlot castle = seat_castle_thing(world, seat);
    if (!castle.ok) return false;
    // Negative castle mana is raised to 0 first, because the unsigned comparison below would read
    // -1 as 4294967295 and meet any need.
    const int32_t castle_mana = std::max<int32_t>(thing(world.g, castle.slot).f140, 0);
    if (static_cast<uint32_t>(castle_mana) < static_cast<uint32_t>(need.castle_need)) return false;
  }
  const auto mana = static_cast<uint32_t>(seat_mana_mirrored(world, seat));
  int32_t threshold = need.cost;
  // Spell 16 ignores its table cost. The price is 1000 unless the seat's token is a visible spell
  // entity with a positive f136: an f136 of 400 asks for 400 mana, an f136 of 0 leaves 1000.
  if (spell == 16) {
    threshold = 1000;
    if (token != nullptr && token->class64 == kClassVn1Spell && (token->flags & kEntHidden) == 0 && token->f136 > 0)
      threshold = token->f136;
  }
  return mana >= static_cast<uint32_t>(threshold);
}

std::optional<uint8_t> vn1_token_owner_seat(const World& world, uint16_t token, uint8_t spell) {
  RUV_ASSERT(spell < 24);
  const uint16_t holder = thing(world.g, token).f144;
  const auto& tags = world.g.human_tag;
  const bool owner_tag = fix_on(Fix::VN1_TOKEN_OWNER_TAG);
  // With both switches on, the first seat whose tag equals the holder wins without a look at its
  // ring; if no tag matches, the ring scan still runs.
  if (owner_tag && fix_on(Fix::VN1_TOKEN_TAG_FIRST)) {
    const auto it = std::find(tags.begin(), tags.end(), holder);
    if (it != tags.end()) return static_cast<uint8_t>(it - tags.begin());
  }
  // The scan: a seat that lists the token owns it, unless (by default) the holder is some rival's
  // wizard and not the seat's own: a token that a rival has taken over.
  const bool a_rival_holds = std::any_of(world.rivals.begin(), world.rivals.end(),
                                         [&](const RivalVn1& r) { return r.wizard == holder; });
  // A seat passed over because a rival holds its token does not end the scan; a later seat that
  // lists the same token can still match.
  for (size_t s = 0; s < world.player.size(); ++s) {
    if (world.player[s].ring_tokens[spell] != token) continue;
    RUV_ASSERT(s < tags.size());
    if (!owner_tag || tags[s] == holder || !a_rival_holds) return static_cast<uint8_t>(s);
  }
  return std::nullopt;
}

void adopt_seat_pose(World& world, uint8_t seat, PackedPose pose, TickContext& context) {
  context.seat = seat;
  RUV_ASSERT(seat < world.g.seat_view.size() && seat < world.seat_fallback.size() && seat < world.human_yaw.size());
  SeatView& view = world.g.seat_view[seat];
  view.x = pose.x;
  view.y = pose.y;
  view.z = static_cast<uint16_t>(pose.z);
  view.heading = pose.heading;
  // A seat may have no vaskel; the view, fallback point, yaw and tile link are updated all the
  // same.
  const auto vaskel = seat_vaskel_thing(world, seat);
  if (vaskel) {
    Entity& e = thing(world.g, *vaskel);
    e.x = pose.x;
    e.y = pose.y;
    e.z = pose.z;
  }
  world.seat_fallback[seat] = SeatPoint{pose.x, pose.y, pose.z};
  if (fix_on(Fix::HUMAN_HEADING_AT_ADOPT)) {
    // Only the second game also keeps the heading on the entity, and only under its own switch;
    // human_yaw takes it in both games.
    if (is_vn2(world.game) && fix_on(Fix::HUMAN_HEADING_ON_RECORD) && vaskel) thing(world.g, *vaskel).f30 = pose.heading;
    world.human_yaw[seat] = pose.heading;
  }
  update_seat_tile_link(world, seat, pose.x, pose.y);
  sync_human_record(world, seat);
}

// A step of 0 still runs the probe, with the target equal to the start, so z can be lifted and the
// counter raised without any movement.
void push_seat_pose(const World& world, SeatPoint& pose, uint32_t* counter, uint16_t heading, int16_t step) {
  SeatPoint target = pose;
  if (step != 0) {
    // The mask keeps the table index within 0..2047. The product is formed in 64 bits and shifted
    // down by 16: step 256 with a table entry of 32768 moves 128 units. The additions wrap at
    // 65536, so x 65500 plus 100 becomes 64.
    const size_t h = heading & 0x7FFu;
    const auto dx = static_cast<int32_t>((int64_t{step} * SIN_TABLE[h]) >> 16);
    const auto dy = static_cast<int32_t>((int64_t{step} * COS_TABLE[h]) >> 16);
    target.x = static_cast<uint16_t>(pose.x + static_cast<uint32_t>(dx));
    target.y = static_cast<uint16_t>(pose.y - static_cast<uint32_t>(dy));
  }
  // Packs x into bits 0-15, y into 16-31 and z into 32-47. Casting z to unsigned first stops a
  // negative height from spreading its sign into the bits above: x 1, y 2, z -1 gives
  // 0xFFFF00020001.
  auto packed = [](const SeatPoint& p) {
    return uint64_t{p.x} | uint64_t{p.y} << 16 | uint64_t{static_cast<uint16_t>(p.z)} << 32;
  };
  const CaveProbeResult probe =
      probe_cave_cell(world, 100, 256, packed(pose), packed(target), world.ghost_option != 0 ? 1 : 0);
  // Counted before the ok test, so a refused move that reports a cave cell counts too.
  if (counter != nullptr && probe.in_cave) ++*counter;
  // A refused move leaves the caller's pose untouched.
  if (!probe.ok) return;
  pose.x = probe.x;
  pose.y = probe.y;
  // The ground is sampled at the probed position, not the starting one. Over ground 500 the floor
  // is 756: a probed z of 700 rises to 756, while 900 stays.
  const int32_t floor = terrain_height_at(world.g.t.height, probe.x, probe.y) + 256;
  pose.z = static_cast<int16_t>(std::max<int32_t>(floor, static_cast<int16_t>(probe.z)));
}

void truce_rivals_toward(World& world, uint8_t seat) {
  RUV_ASSERT(seat < world.g.human_seat.size());
  const uint8_t w = world.g.human_seat[seat];
  RUV_ASSERT(w < 8);
  if (fix_on(Fix::VN1_TRUCE_ROSTER)) {
    for (RivalVn1& r : world.rivals)
      if (r.wizard != 0 && r.eliminated == 0) r.hate[w] = kTruceHate;
    return;
  }
  const IdChain& chain = world.g.wiz_chain;
  // Reads no further than the cursor or the array's end, whichever comes first.
  const auto n = static_cast<size_t>(std::min<uint64_t>(chain.ids.size(), chain.cursor));
  for (size_t i = 0; i < n; ++i) {
    const uint16_t id = chain.ids[i];
    // 0xFFFF marks an entry without an id. Ids that belong to no rival are passed over below, and
    // unlike the roster branch this one does not test eliminated.
    if (id == 0xFFFF) continue;
    const auto it = std::find_if(world.rivals.begin(), world.rivals.end(), [&](const RivalVn1& r) { return r.wizard == id; });
    if (it != world.rivals.end()) it->hate[w] = kTruceHate;
  }
}

std::vector<MapMarker> collect_map_markers(const World& world) {
  std::vector<MapMarker> markers;
  const auto& pool = world.g.ent;
  for (const Entity& e : pool) {
    // Stays -1 for entities that get no marker, including switches with f70 from 5 to 12 or above
    // 30.
    int kind = -1;
    if (e.class64 == kClassEffect && e.f70 == 36) {
      kind = 3;
    } else if (e.class64 == kClassSwitch) {
      if (e.f70 <= 3) kind = 0;
      else if (e.f70 == 4) kind = 2;
      else if (e.f70 >= 13 && e.f70 <= 30) kind = 1;
    }
    if (kind < 0) continue;
    // Converts to cells with a minimum of half a cell: f80 of 512 gives 2.0, f80 of 64 would give
    // 0.25 and becomes 0.5.
    const float radius = std::max(static_cast<float>(e.f80) / 256.0f, 0.5f);
    markers.push_back(MapMarker{static_cast<float>(e.x) / 256.0f, static_cast<float>(e.y) / 256.0f, radius,
                                static_cast<uint8_t>(kind)});
  }
  for (const ObjectiveRow& row : world.objectives) {
    // Only a row with both coordinates zero counts as having no place; a single zero is a valid
    // map edge.
    if (row.state != 1 || (row.x == 0 && row.y == 0)) continue;
    // The row keeps the checkpoint cell x 256 in a signed word; read back unsigned, it is the map
    // position (a cell beyond 127 would otherwise land off the map).
    markers.push_back(MapMarker{static_cast<float>(static_cast<uint16_t>(row.x)) / 256.0f,
                                static_cast<float>(static_cast<uint16_t>(row.y)) / 256.0f, 3.0f, 4});
  }
  return markers;
}

// The initialiser is positional and must follow the field order of ThingView; swapping two fields
// of the same type would still compile and silently mix up their values.
ThingView thing_view(const World& world, uint16_t slot) {
  const Entity& e = thing(world.g, slot);
  return ThingView{slot,  e.act_life, e.flags, e.id24, e.x,     e.y,   e.z,    e.f30,  e.f34, e.f126, e.f128,
                   e.f130, e.f58,     e.site_z, e.f52, e.f54, e.f146, e.f40, e.f70, e.f63, e.f71};
}

std::optional<ThingProbeView> find_thing_by_class(const World& world, uint8_t class64, uint8_t model65) {
  const auto& pool = world.g.ent;
  for (size_t i = 0; i < pool.size(); ++i) {
    const Entity& e = pool[i];
    if (e.class64 == class64 && e.model65 == model65 && e.act_life >= 0)
      return ThingProbeView{static_cast<uint16_t>(i), probe_thing_view(world, static_cast<uint16_t>(i))};
  }
  return std::nullopt;
}

// Filters on the hidden flag rather than on life, so an entity with negative act_life is listed
// here although find_thing_by_class skips it.
std::vector<ThingView> find_things_by_class(const World& world, uint8_t class64, uint8_t model65) {
  std::vector<ThingView> views;
  const auto& pool = world.g.ent;
  for (size_t i = 0; i < pool.size(); ++i) {
    const Entity& e = pool[i];
    if (e.class64 == class64 && e.model65 == model65 && (e.flags & kEntHidden) == 0)
      views.push_back(thing_view(world, static_cast<uint16_t>(i)));
  }
  return views;
}

// Bit k selects kNames[k], so the array order must follow the bit order: a mask of 5 gives "awake"
// and "targeting". Bits above 7 are ignored. The views point at string literals and stay valid
// after the return.
std::vector<std::string_view> active_verb_names(const World& world) {
  static constexpr std::string_view kNames[8] = {"awake",  "movement", "targeting",   "damage",
                                                 "objective", "corpse", "commit-gate", "flight"};
  std::vector<std::string_view> names;
  for (int k = 0; k < 8; ++k)
    if ((world.g.verb_fallbacks >> k) & 1u) names.push_back(kNames[k]);
  return names;
}

}  // namespace ruv::sim
