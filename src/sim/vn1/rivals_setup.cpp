// The first game's level set-up of wizards: the human seats' vaskels and starting spells, and the
// rival wizards with their records, tokens and castles.
#include <algorithm>
#include <optional>

#include "sim/engine/castle_sites.hpp"
#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/sound.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/vn1/mobs.hpp"
#include "sim/vn1/rivals.hpp"
#include "sim/vn1/spells.hpp"
#include "sim/vn1/wizard_mana.hpp"

namespace ruv::sim {
namespace {

// Places the wizards when a level starts. For each wizard number from 0 up, the seat that plays it
// receives a vaskel entity and its starting spells; a number without a seat can become a rival
// built from its config. A rival is assembled in a fixed order: wizard entity, local record, spell
// tokens, then a castle if spell 16 is known, and the record joins w.rivals last. The two set-up
// functions at the end differ mainly in what their count limits.
constexpr std::array<int32_t, 8> kStartCastleLife = {40000, 20000, 40000, 40000, 60000, 60000, 80000, 80000};

// Cells are 256 units wide, so cell 10 gives 10 * 256 + 128 = 2688; the result wraps to 16 bits.
uint16_t marker_centre(int16_t cell) { return static_cast<uint16_t>(static_cast<uint16_t>(cell) * 256u + 128u); }

// The first seat that plays the wizard number.
std::optional<uint8_t> seat_of_wizard_number(const World& w, uint8_t wizard) {
  for (size_t s = 0; s < w.g.human_seat.size(); ++s)
    if (w.g.human_seat[s] == wizard) return static_cast<uint8_t>(s);
  return std::nullopt;
}

void grant_start_spells(World& w, uint8_t seat, std::span<const uint8_t> starting_spells) {
  if (starting_spells.empty()) return;
  // The book decides the order of granting, whatever order the caller used, and repeats in
  // starting_spells collapse to one.
  const std::vector<uint8_t> ordered = collect_listed_spells(book_order, starting_spells);
  grant_vn1_seat_spells(w, seat, ordered);
}

// The spells are granted even when no vaskel was made, for example because the seat already has
// one.
void give_seat_its_start(World& w, uint8_t seat, std::span<const uint8_t> starting_spells) {
  create_vn1_seat_vaskel(w, seat);
  grant_start_spells(w, seat, starting_spells);
}

// A 2 in the first spell entry marks a config that yields no rival.
bool config_makes_rival(const RivalConfigVn1& c) { return c.spells[0] != 2; }

void add_rival_token(World& w, RivalVn1& r, uint8_t spell) {
  const Entity& wizard = thing(w.g, r.wizard);
  // Spell 16 starts in state 48 under strict_retail and 216 otherwise; guard_flag accepts both
  // forms.
  const uint8_t state = w.strict_retail != 0 ? static_cast<uint8_t>(spell * 3) : static_cast<uint8_t>(spell + 200);
  const auto token = spawn_vn1_spell_token(w, spell, state, wizard.x, wizard.y, wizard.z);
  if (!token) return;
  Entity& t = thing(w.g, *token);
  t.flags |= 0x1u;
  t.f26 = 0;
  t.f144 = r.wizard;
  r.tokens[spell] = *token;
  // Zero marks a free entry. With the list full, the token is still reachable through r.tokens.
  const auto empty = std::find(r.token_list.begin(), r.token_list.end(), 0);
  if (empty != r.token_list.end()) *empty = *token;
}

// Requires castle_level of at least 1, which the caller checks, because the level is turned into a
// table index by subtracting one: 3 becomes 2, and anything above 8 becomes 7.
void add_start_castle(World& w, RivalVn1& r, uint8_t wizard_number, uint8_t castle_level) {
  const Entity& wizard = thing(w.g, r.wizard);
  const uint16_t x = wizard.x, y = wizard.y;
  const uint8_t level = static_cast<uint8_t>(std::min(castle_level - 1, 7));
  const auto z = static_cast<int16_t>(terrain_height_at(w.g.t.height, x, y));
  const auto made = spawn_vn1_wizard_thing(w, 2, x, y, z);
  if (!made) return;
  const uint16_t slot = *made;
  {
    Entity& c = thing(w.g, slot);
    c.id24 = r.wizard;
    c.f26 = level;
  }
  set_vn1_sprite(w, slot, 177);
  Entity& c = thing(w.g, slot);
  c.frame88 = 0;
  c.frames89 = 1;
  // No castles-changed mark is kept beside the castle: nothing reads one.
  build_vn1_castle(w, level, static_cast<uint8_t>((x + 128) >> 8), static_cast<uint8_t>((y + 128) >> 8), z >> 5);
  uint8_t width = 0, height = 0;
  // The modulo keeps the index in range when there are fewer shapes than levels. Without shapes
  // both sizes stay 0 and the extents below come to 640; a width of 6 gives 1408.
  if (const auto& shapes = w.g.assets.castle_shapes; !shapes.empty()) {
    width = shapes[level % shapes.size()].width;
    height = shapes[level % shapes.size()].height;
  }
  c.f78 = 0xE000;
  c.f80 = static_cast<uint16_t>(width * 128 + 640);
  c.f82 = static_cast<uint16_t>(height * 128 + 640);
  c.f84 = 16384;
  c.max_life = static_cast<uint32_t>(kStartCastleLife[level]);
  c.act_life = kStartCastleLife[level];
  c.site_z = c.z;
  c.f136 = kCastleCapacity[level];
  // The castle starts full, except that the stock never exceeds 320000.
  c.f140 = std::min<int32_t>(kCastleCapacity[level], 320000);
  // The register is indexed by wizard number, while id24 above holds the wizard's entity slot.
  w.g.castle_reg[wizard_number] = slot;
  request_sound_at_thing(w, 30, slot);
}

}  // namespace

// Filters list by membership in wanted and keeps the order of list: {5, 2, 9} with wanted {9, 5,
// 5} gives {5, 9}.
std::vector<uint8_t> collect_listed_spells(std::span<const uint8_t> list, std::span<const uint8_t> wanted) {
  std::vector<uint8_t> out;
  for (const uint8_t b : list)
    if (std::find(wanted.begin(), wanted.end(), b) != wanted.end()) out.push_back(b);
  return out;
}

void create_vn1_seat_vaskel(World& world, uint8_t seat) {
  World& w = world;
  if (!fix_on(Fix::VN1_NATIVE_HUMAN_RECORD) || is_vn2(w.game)) return;
  RUV_ASSERT(seat < w.vn1_seat_vaskels.size());
  // A second call for the same seat changes nothing.
  if (w.vn1_seat_vaskels[seat] != 0) return;
  // The clamp keeps the marker index within the eight wizard numbers.
  const uint8_t wizard = std::min<uint8_t>(w.g.human_seat[seat], 7);
  uint16_t x = 0, y = 0;
  if (const StartMarker& m = w.start_markers[wizard]; m.present != 0) {
    x = marker_centre(m.x);
    y = marker_centre(m.y);
  } else if (!fix_on(Fix::VN1_MARKERLESS_HUMAN_SEAT)) {
    return;
  }
  const auto made = alloc_thing_slot(w);
  if (!made) return;
  const uint16_t v = *made;
  Entity& e = thing(w.g, v);
  // Only rand survives the clearing of the slot; the other fields return to their defaults.
  const uint32_t rand = e.rand;
  e = Entity{};
  e.rand = rand;
  const auto z = static_cast<int16_t>(terrain_height_at(w.g.t.height, x, y) + 256);
  // One point seeds the fallback, the previous pose and the cast pose, so the three agree from the
  // start.
  const SeatPoint at{x, y, z};
  w.seat_fallback[seat] = at;
  w.human_pose_prev[seat] = at;
  CastPose& pose = w.vn1_cast_pose[seat];
  pose.x = x;
  pose.y = y;
  pose.z = z;
  w.vn1_seat_vaskels[seat] = v;
  w.g.vn1_pinned[seat] = v;
  if (fix_on(Fix::HUMAN_SLOT_TAG)) {
    w.g.human_tag[seat] = v;
    e.id24 = v;
  } else {
    w.g.human_tag[seat] = 0xFFFF;
  }
  // The entity stays cleared (class 0) until the record mirror of the next tick gives it its
  // vaskel form.
  if (fix_on(Fix::NATIVE_HUMAN_SEAT)) update_seat_tile_link(w, seat, x, y);
}

// Every early return comes before the record is pushed, so a failed spawn leaves no entry in
// w.rivals or rival_ents.
void spawn_vn1_rival(World& world, uint8_t wizard, const RivalConfigVn1& config) {
  World& w = world;
  RUV_ASSERT(wizard < 8);
  uint16_t x = 0, y = 0;
  if (const StartMarker& m = w.start_markers[wizard]; m.present != 0) {
    x = marker_centre(m.x);
    // Without a marker of its own the rival starts at marker 0, or not at all if that is absent
    // too. With VN1_MARKERLESS_ORIGIN_SEAT on it starts at 0, 0 instead.
    y = marker_centre(m.y);
  } else if (!fix_on(Fix::VN1_MARKERLESS_ORIGIN_SEAT)) {
    const StartMarker& first = w.start_markers[0];
    if (first.present == 0) return;
    x = marker_centre(first.x);
    y = marker_centre(first.y);
  }
  const auto z = static_cast<int16_t>(terrain_height_at(w.g.t.height, x, y) + 256);
  const auto made = spawn_vn1_wizard_thing(w, 1, x, y, z);
  if (!made) return;
  const uint16_t slot = *made;
  set_vn1_sprite(w, slot, wizard == 0 ? 44 : static_cast<uint16_t>(272 + wizard));
  {
    Entity& e = thing(w.g, slot);
    e.act_life = static_cast<int32_t>(e.max_life);
    // Must not be below the record's mana of 1000, since alive_step lowers the record to this
    // value when it is smaller.
    e.f140 = 1000;
  }

  RivalVn1 r;
  r.learnable = config.learnable;
  r.temper = config.temper;
  r.accuracy = config.accuracy;
  r.skill = config.skill;
  r.wizard = slot;
  r.wizard_number = wizard;
  r.mana = r.mana_max = 1000;
  r.hate.fill(kRivalRestingHate);
  // Counts down by one per live tick, so the rivals' delays are staggered: wizard 3 starts with
  // 12.
  r.recast[16] = static_cast<uint16_t>(4 * wizard);
  // Mail is discarded while this lasts; alive_step resets it to 2 when the rival stands at its
  // castle.
  r.mail_guard = 100;
  r.goal = static_cast<uint8_t>(RivalGoal::Fresh);

  std::array<uint8_t, 24> order = book_order;
  if (!fix_on(Fix::VN1_RIVAL_BOOK_ORDER))
    for (uint8_t s = 0; s < 24; ++s) order[s] = s;
  for (const uint8_t s : order) {
    if (config.spells[s] == 0) continue;
    // Set before the token is spawned, so the spell counts as known even if no token could be
    // made.
    r.known[s] = 1;
    add_rival_token(w, r, s);
  }
  if (config.castle_level != 0 && r.known[16] == 1) add_start_castle(w, r, wizard, config.castle_level);

  truce_rivals_toward_wizard(w, wizard, slot);
  w.g.rival_ents[wizard] = slot;
  w.rivals.push_back(r);  // nor a wizards-changed mark: nothing reads one either
}

// Here count limits the rivals, not the wizard numbers. With count 2, a seat on 0 and no rival in
// config 1, wizards 2 and 3 are spawned.
void setup_vn1_rivals_by_wizard(World& world, std::span<const uint8_t> starting_spells,
                                const std::array<RivalConfigVn1, 8>& configs, uint8_t count) {
  uint8_t left = count;
  for (uint8_t wn = 0; wn < 8; ++wn) {
    if (const auto seat = seat_of_wizard_number(world, wn)) {
      give_seat_its_start(world, *seat, starting_spells);
    } else if (left != 0 && config_makes_rival(configs[wn])) {
      spawn_vn1_rival(world, wn, configs[wn]);
      --left;
    }
  }
}

// Here count limits the wizard numbers visited: 3 covers 0, 1 and 2, whether they are seats or
// rivals.
void setup_vn1_rivals_in_order(World& world, std::span<const uint8_t> starting_spells,
                               const std::array<RivalConfigVn1, 8>& configs, uint16_t count) {
  const auto n = static_cast<uint8_t>(std::min<uint16_t>(count, 8));
  const auto lone = seat_of_wizard_number(world, 0);
  // A lone player on wizard 0 gets spells but no vaskel from this path, and gets them even when
  // count is 0.
  if (lone && world.player.size() == 1) {
    grant_start_spells(world, *lone, starting_spells);
    for (uint8_t wn = 0; wn < n; ++wn)
      if (!seat_of_wizard_number(world, wn) && config_makes_rival(configs[wn])) spawn_vn1_rival(world, wn, configs[wn]);
    return;
  }
  for (uint8_t wn = 0; wn < n; ++wn) {
    if (const auto seat = seat_of_wizard_number(world, wn)) {
      give_seat_its_start(world, *seat, starting_spells);
    } else if (config_makes_rival(configs[wn])) {
      spawn_vn1_rival(world, wn, configs[wn]);
    }
  }
}

}  // namespace ruv::sim
