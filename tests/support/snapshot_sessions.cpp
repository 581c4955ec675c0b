/*
 * Turns a kind name into a ready session: names with the soak prefix go to the soak builder, the
 * rest become a synthetic level or a free flight. A level is put together in a fixed order: pool
 * size, planes and things, World, extra seats, vaskels, and last the session that takes the World
 * over. Decoration then overwrites a session in place from one seeded stream, so its values depend
 * on the order of the draws, and the pool slots it stores are drawn against the size of the built
 * pool. Inputs use a generator restarted for each tick, so they don't depend on earlier ticks.
 */
#include "support/snapshot_sessions.hpp"

#include <array>
#include <utility>

#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/world_build.hpp"
#include "support/sim_world.hpp"
#include "support/soak_levels.hpp"

namespace ruv::test {
namespace {

using namespace ruv::sim;

// A linear congruential generator modulo 2^32; all helpers pull from the one state, so an added or
// removed draw changes the values that follow it.
struct SessionGen {
  uint32_t s;
  // The low 8 bits of the state are dropped because the low bits of such a generator repeat after
  // short periods, which leaves 24 bits. From state 7 the new state is 1025555898 and the result
  // 4006077.
  uint32_t next() {
    s = s * 1664525u + 1013904223u;
    return s >> 8;
  }
  // A bound of 0 yields 0 without a draw and avoids a division by zero; otherwise the result is 0
  // to n - 1.
  uint32_t below(uint32_t n) { return n == 0 ? 0 : next() % n; }
  uint8_t byte() { return static_cast<uint8_t>(next()); }
  uint16_t word() { return static_cast<uint16_t>(next()); }
  // One draw has 24 bits, too few for a full word, so two are combined: the shifted one supplies
  // the top byte.
  uint32_t u32() { return next() << 8 ^ next(); }
  uint8_t bit() { return static_cast<uint8_t>(next() & 1u); }
  // The numerator runs from -10000 to 10000, so the result stays within about -103.1 to 103.1,
  // mostly with a fractional part.
  float real() { return static_cast<float>(static_cast<int32_t>(next() % 20001) - 10000) / 97.0f; }
};

// Heights run from 20 to 42, well under the cave's ceiling of 140. Index 256, the first cell of
// the second row, gives 20 + (1792 + 13) % 23 = 31. Without a cave the ceiling plane stays empty.
TerrainPlanes hilly_planes(bool cave) {
  TerrainPlanes p;
  p.height.resize(kPlaneBytes);
  for (size_t i = 0; i < kPlaneBytes; ++i) p.height[i] = static_cast<uint8_t>(20 + (i * 7 + (i >> 8) * 13) % 23);
  p.type.assign(kPlaneBytes, 0);
  p.shading.assign(kPlaneBytes, 32);
  p.angle.assign(kPlaneBytes, 1);
  if (cave) p.ceiling.assign(kPlaneBytes, 140);
  return p;
}

// Places 46 things in the second game and 52 in the others, at positions from a fixed seed; the
// first thing gets x = 4006077 % 256 = 189. The class 12 things come last, so the ones before them
// have the same slots and positions in each game.
std::vector<LevelThing> level_things(GameId game) {
  SessionGen g{7};
  std::vector<LevelThing> things;
  const auto add = [&](uint16_t class_, uint16_t model) {
    LevelThing t;
    // Slots are numbered from 0 in the order of the calls, so the size must be read before the
    // push.
    t.slot = static_cast<uint32_t>(things.size());
    t.class_ = class_;
    t.model = model;
    t.x = static_cast<uint16_t>(g.below(256));
    t.y = static_cast<uint16_t>(g.below(256));
    things.push_back(t);
  };
  for (int i = 0; i < 12; ++i) add(2, static_cast<uint16_t>(i % 3));
  for (int i = 0; i < 24; ++i) add(5, static_cast<uint16_t>(1 + i % 8));
  for (int i = 0; i < 6; ++i) add(10, 39);
  for (int i = 0; i < 4; ++i) add(11, 3);
  if (!is_vn2(game))
    for (int i = 0; i < 6; ++i) add(12, static_cast<uint16_t>(i * 3));
  return things;
}

// Writes 0 or 1 to each element, one draw apiece.
template <size_t N>
void fill_flags(SessionGen& g, std::array<uint8_t, N>& a) {
  for (auto& x : a) x = g.bit();
}
// The cast keeps the low bits that fit T. A 32-bit element stays below 2^24, since next() returns
// 24 bits; u32() is the one to use where the top byte matters.
template <class T, size_t N>
void fill_words(SessionGen& g, std::array<T, N>& a) {
  for (auto& x : a) x = static_cast<T>(g.next());
}

}  // namespace

// The pool must hold the level's things as well as one vaskel per seat; a pool that is too small
// trips the assertion below.
SimSession snapshot_level_session(const SnapshotLevel& level) {
  Chassis chassis = standard_chassis(level.game);
  chassis.pool_slots = level.pool;
  // The search grid's rings, as a level's bundle brings them (the creatures' shot searches walk them).
  BakedTables tables;
  // The rings must be in place before the tables are moved into the build.
  tables.rings = chebyshev_rings();
  World w = build_world_from_level(hilly_planes(level.cave), level_things(level.game), 4242, std::move(tables), chassis,
                                   level.game, 0, 0);
  // Seats are added from 1 on, while the loop after it gives a vaskel to seat 0 too. The vaskels
  // stand apart: seat 0 at (0x2000, 0x3000), seat 1 at (0x3800, 0x3900), seat 2 at (0x5000,
  // 0x4200).
  for (uint8_t seat = 1; seat < level.seats; ++seat) add_seat(w, seat);
  for (uint8_t seat = 0; seat < level.seats; ++seat) {
    const auto vaskel = add_test_vaskel(w, seat, static_cast<uint16_t>(0x2000 + 0x1800 * seat),
                                        static_cast<uint16_t>(0x3000 + 0x900 * seat), 2000);
    RUV_ASSERT(vaskel.has_value());  // the pool must leave room for the seats
  }
  return session_new(std::move(w));
}

SimSession snapshot_free_flight_session() {
  std::vector<uint8_t> heights(kPlaneBytes);
  // Heights cycle through 0 to 63; the row term shifts the pattern from one row to the next.
  for (size_t i = 0; i < heights.size(); ++i) heights[i] = static_cast<uint8_t>((i * 5 + (i >> 8) * 3) % 64);
  return session_free_flight(std::move(heights));
}

// The level kinds start from the defaults of SnapshotLevel, and each branch changes what differs.
// "vn1" has no branch because it is that default, and a name that matches nothing ends up there as
// well.
SimSession snapshot_kind_session(std::string_view kind) {
  if (kind == "free") return snapshot_free_flight_session();
  if (kind == "flat") return session_free_flight({});
  SnapshotLevel level;
  level.pool = 160;
  level.seats = 2;
  if (kind == "vn1uf") {
    level.game = GameId::vn1uf;
    level.seats = 1;
  }
  if (kind == "vn2") {
    level.game = GameId::vn2;
    level.seats = 3;
  }
  // Seats stay at 2 here, unlike the 3 of "vn2".
  if (kind == "vn2cave") {
    level.game = GameId::vn2;
    level.cave = true;
  }
  return snapshot_level_session(level);
}

// Overwrites the session in place: first the per-seat rows, then the World if there is one. New
// draws are best added at the end, since one put in the middle changes the values of all members
// filled after it.
void decorate_snapshot_session(SimSession& s, uint32_t seed) {
  SessionGen g{seed};
  s.tick = g.u32();
  for (FlightState& f : s.flight_states) f = {g.real(), g.real(), g.real(), g.real(), g.real(), g.real(), g.real(), g.real(), g.real()};
  for (ThrustModel& m : s.thrust_models) m = static_cast<ThrustModel>(g.bit());
  for (AltitudeModel& m : s.altitude_models) m = static_cast<AltitudeModel>(g.bit());
  for (SeatPose& p : s.poses) {
    // The pose is assigned whole first, because that resets the members set one by one below it.
    p = SeatPose{g.u32(), g.word(), g.word(), static_cast<int16_t>(g.word()), static_cast<uint16_t>(g.below(2048))};
    p.roll_f = static_cast<int16_t>(g.word());
    p.eff_pitch = g.word();
    p.tick_ctr = g.byte();
  }
  for (ControllerRow& c : s.controller_rows) {
    c.damp = g.byte();
    c.push_y = static_cast<int16_t>(g.word());
    c.water_ctr = g.word();
    c.under_ceiling = g.bit() != 0;
    c.descent = -8;
  }
  for (uint8_t& f : s.flags) f = g.bit();
  for (float& y : s.yaw_rates) y = g.real();
  for (float& y : s.pending_yaws) y = g.real();
  for (uint16_t& c : s.clearances) c = g.word();
  for (BarrelRoll& b : s.barrel_rolls) b = {g.word(), static_cast<int16_t>(g.word()), static_cast<uint8_t>(g.below(8)), -1};
  // A session without a World is finished here, with its per-seat rows filled; everything below
  // works on the World.
  if (!s.world) return;

  World& w = *s.world;
  EngineGlobals& e = w.g;
  // Yields an index from 0 to the entity count minus 1, so a stored slot stays within the pool; 0
  // can come up.
  const auto slot = [&]() { return static_cast<uint16_t>(g.below(static_cast<uint32_t>(e.ent.size()))); };
  // Entities: every stored field but the links and the position of linked ones.
  for (Entity& t : e.ent) {
    t.rand = g.u32();
    t.f28 = g.word();
    t.f2e = static_cast<int16_t>(g.word());
    t.f126 = static_cast<int16_t>(g.word());
    t.w146 = g.word();
    t.site_z = static_cast<int16_t>(g.word());
    // The right side of an assignment is evaluated first, so the mail's content is drawn before
    // the index of the box. One of six boxes is written per entity.
    t.mail(static_cast<int>(g.below(6))) = MailSlot{static_cast<int32_t>(g.u32()), g.word(), 0};
  }
  for (uint32_t& x : e.slot_gen) x = g.u32();
  e.rand = g.u32();
  e.pseudo = g.word();
  fill_words(g, e.spawn_count);
  for (SeatMail& m : e.player_mail) m.slots[g.below(6)] = MailSlot{static_cast<int32_t>(g.u32()), g.word(), 0};
  // Two draws make up the 64 bits, so both halves get values.
  for (uint64_t& d : e.player_damage) d = uint64_t{g.u32()} << 32 | g.u32();
  e.erupting = g.word();
  e.plume = g.word();
  for (SeatKnock& k : e.player_knock) k = {g.word(), g.word()};
  for (ByteFlagPair& d : e.vn2_debuffs) d = {g.byte(), g.byte()};
  fill_words(g, e.rival_ents);
  fill_words(g, e.vn2_life_scale);
  for (uint16_t& a : e.player_aggro) a = g.word();
  fill_words(g, e.rival_wanted);
  for (uint8_t& b : e.player_invisible) b = g.bit();
  for (uint8_t& b : e.player_rebound_reg) b = g.bit();
  // The pointers in such a braced list must share one type, so arrays of another type need a loop
  // of their own, like the byte arrays below.
  for (auto* list : {&e.kills, &e.shots, &e.hits, &e.banked_houses, &e.vn2_player_drain, &e.vn2_scrolls,
                     &e.vn2_spell_tokens, &e.vn2_rebound_precise})
    for (uint32_t& x : *list) x = g.u32();
  for (uint16_t& x : e.player_danger) x = g.word();
  for (auto* list : {&e.castle_alert, &e.player_alert, &e.balloon_alert})
    for (uint8_t& x : *list) x = g.byte();
  // Two drawn bytes fill bits 8 to 23; the lowest and the highest byte stay zero.
  e.pal_flash = uint32_t{g.byte()} << 8 | uint32_t{g.byte()} << 16;
  e.exhausted = g.u32();
  e.verb_fallbacks = g.byte();
  e.misfits = {{g.word(), g.word(), g.u32()}, {g.word(), g.word(), g.u32()}};
  // Two entries of different shape: one with drawn words, one of mostly zeros. The fourth value is
  // a pool slot in both.
  e.sounds = {{g.word(), g.word(), g.word(), slot(), g.byte(), 0}, {0, 0, 0, slot(), g.byte(), 1}};
  e.terrain_dirty = g.bit();
  e.vn2_night_shade = g.bit();
  fill_words(g, e.vn2_spawn_ord);
  e.vn2_rival_leech = g.u32();
  e.vn2_cast_xp = {{g.word(), g.word(), g.u32()}};
  e.vn2_ladder_sync = {g.word(), g.word(), g.word()};
  e.vn2_steal_mail = {{g.word(), g.byte(), 0}, {g.word(), g.byte(), 0}};
  e.vn2_aura_claim = {{7, g.word()}, {3, g.word()}, {5, g.word()}};
  e.vn2_wanted = {{slot(), g.word()}};
  e.vn2_allied = {{slot(), 0}, {slot(), 1}};
  e.vn2_castle_research = {{g.word(), {1, 2, 3, 4, 5, 6, 7}, {0, 1, 0, 1, 0, 1, 0}}};
  // The first entry lists two slots and the second none, so that an empty inner list is carried as
  // well.
  e.vn1_guard_reg = {{g.word(), {slot(), slot()}}, {g.word(), {}}};
  e.vn1_balloon_reg = {{g.word(), {slot()}}};
  for (uint8_t& h : e.human_seat) h = static_cast<uint8_t>(g.below(8));

  w.objectives = {{1, slot(), g.u32(), static_cast<int16_t>(g.word()), static_cast<int16_t>(g.word()), 1, 4, 1, 9},
                  {0, 0, g.u32(), 5, 6, 0, 2, 2, 3}};
  // The bound matches the two objectives assigned above; change both together, or the index may
  // point past the list.
  w.objective_index = g.below(2);
  // A default row sits before a filled one whose twelve values all differ, so a swap of two
  // columns would show.
  w.vn2_stagevars.rows = {StageVarRow{}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}};
  w.vn2_stagevars.watches = {{slot(), g.word(), static_cast<uint16_t>(g.below(256))}};
  w.vn2_stagevars.pairs = {{slot(), static_cast<uint16_t>(g.below(256))}};
  w.objective_pause = static_cast<int16_t>(g.word());
  w.level_end_countdown = g.byte();
  w.speech_cue = {1, g.byte()};
  // A constant 1 is sure to differ from zero, whereas a drawn bit comes out 0 about half the time.
  w.volcano_flag = 1;
  w.vn2_turn = g.u32();
  w.doomsday_counter = static_cast<int16_t>(g.word());
  w.level_flags = {g.bit(), g.bit(), 1};
  w.placeholder_flag = g.bit();
  for (LevelTableRow& row : w.table) row.par3 = g.word();
  w.terrain_changed = 1;
  w.item_changed = 1;
  // Even entries have 1 as their third value and a drawn fourth, odd entries 0 for both, so the
  // two forms alternate along the array.
  for (size_t i = 0; i < w.pending_teleport.size(); ++i)
    w.pending_teleport[i] = i % 2 == 0 ? PendingTeleport{g.real(), g.real(), 1, g.real()} : PendingTeleport{g.real(), g.real(), 0, 0};
  for (uint8_t& b : w.stop_request) b = g.bit();
  for (OptPair16& o : w.speed_request) o = {1, g.word(), 0};
  for (uint8_t& b : w.vn1_v14) b = g.bit();
  for (size_t seat = 0; seat < w.player.size(); ++seat) {
    SeatRecord& r = w.player[seat];
    r.income = static_cast<int32_t>(g.u32());
    r.owned_mana = static_cast<int32_t>(g.u32());
    r.hand0_present = 1;
    r.hand0_spell = g.byte();
    fill_words(g, r.ring_tokens);
    r.rebound_on = 1;
    r.accel_dir = 0xFF;
    r.accel_mag = g.byte();
    r.morph_on = g.byte();
    r.accel_rate = g.real();
    r.teleport_tag = 1;
    r.teleport_x = g.word();
    // A negative constant here, as in knock below, shows whether the sign survives the trip.
    r.teleport_z = -5;
    r.grace = g.word();
    r.regen_delay = static_cast<int16_t>(g.word());
    r.regen_step = static_cast<int32_t>(g.u32());
    r.death_timer = static_cast<int16_t>(g.word());
    fill_flags(g, r.jar);
    fill_flags(g, r.spell_marks);
    r.countdown = g.byte();
  }
  w.mana_census_total = g.u32();
  w.lost = 1;
  RivalVn1 r1;
  fill_flags(g, r1.known);
  fill_words(g, r1.token_list);
  fill_words(g, r1.recast);
  r1.goal = 9;
  r1.wizard_number = 5;
  r1.wizard = slot();
  r1.husk_watch = 1;
  r1.knock = -3;
  // A filled record is followed by a default one, so the list covers both; the second game's
  // rivals below do the same.
  w.rivals = {r1, RivalVn1{}};
  RivalVn2 r2;
  // The default book goes in first, since it would overwrite the experience and the left hand set
  // after it.
  r2.book = default_spellbook();
  fill_words(g, r2.book.earned_xp);
  r2.book.left_hand = 3;
  fill_words(g, r2.cooldown);
  fill_flags(g, r2.owned);
  r2.goal = 10;
  r2.duel_on = 1;
  r2.duel_tether = 2048;
  r2.duel_partner = slot();
  r2.duel_level = 2;
  r2.weave_dir = 2;
  r2.cave_dir = 7;
  r2.rebound_on = 1;
  w.vn2_rivals = {r2, RivalVn2{}};
  for (auto& row : w.kill_tally) fill_words(g, row);
  for (size_t seat = 0; seat < w.seat_fallback.size(); ++seat) w.seat_fallback[seat] = {g.word(), g.word(), static_cast<int16_t>(g.word())};
  w.fallen_rivals = {3, 1, 6};
  for (auto& row : w.duel_grip) row = {1, 0, 0, 0, 7, 0, 200, 0, 0, 4, 0, 0};
  for (auto& row : w.spell_effect_rows) row = {1, 0, 0, 0, 0, 8, 0, 0, 9, 0, 2, 0};
  for (SpellBook& b : w.vn2_book.books) {
    for (uint16_t& token : b.tokens) token = slot();  // pool slots, as a restore requires
    fill_words(g, b.granted_xp);
    b.right_hand = 4;
  }
  for (auto& caps : w.vn2_book.level_caps) fill_words(g, caps);
  // Written by index, so the array needs at least six entries.
  w.start_markers[2] = {1, -4, 9};
  w.start_markers[5] = {0, 0, 0};
  w.vn1_objective_pct = g.word();
  for (uint16_t& x : w.win_streak) x = g.word();
  for (uint8_t& b : w.won) b = g.bit();
  w.grant_mode = 1;
  for (ByteFlagPair& p : w.prev_buttons) p = {g.bit(), g.bit()};
  for (ByteFlagPair& p : w.accel_veto) p = {g.bit(), 1};
  for (PendingRespawn& p : w.pending_respawn) p = {1, g.real(), g.real(), g.real()};
  w.vn1_hud_drawn = 0;
  w.measured_terrain = 1;
  w.pending_restart = 1;
  for (SeatEventRow& r : w.seat_event) r = {1, g.byte(), g.byte(), 0, static_cast<int32_t>(g.u32()), slot(), -2, g.word(), g.word(), -9, 77, 0};
  w.marker_request = {1, 4};
  for (uint8_t& b : w.castle_surcharge) b = g.bit();
  fill_words(g, w.wiz_charge);
  for (auto& ring : w.vn1_acq) fill_words(g, ring);
  w.granted_spells = g.u32();
  w.ghost_option = 1;
  w.trigger_off = g.bit();
  w.vn1_frame = g.u32();
  // A reference into the engine globals: the writes below land in the World itself.
  LevelStats& st = e.stats;
  st.creature_total = g.u32();
  fill_words(g, st.census_spells);
  fill_words(g, st.kills);
  st.pending_kills = {{slot(), g.word()}, {slot(), g.word()}};
  st.recompute_spells = 1;
  st.collected_spells = g.u32();
  st.missing_spells = g.u32();
  st.counters = {g.u32(), g.u32()};
  // The world's tail.
  e.crt_rand = g.u32();
  e.m22_seg_residue = {g.word(), g.u32(), g.u32()};
  e.vn1_aim_latch = g.word();
  e.vn2_pred_axis = {g.word(), g.word(), static_cast<int16_t>(g.word())};
  e.vn2_spare_list = {slot(), 0, slot()};
  for (uint32_t& x : e.vn2_slow) x = g.u32();
  for (auto& hurl : e.player_hurl) fill_words(g, hurl);
  for (uint16_t& x : e.human_roll_0x20) x = g.word();
  for (uint8_t& x : w.vn2_vaskel_stall) x = g.byte();
  for (CastPose& p : w.vn1_cast_pose) p = {g.word(), g.word(), static_cast<int16_t>(g.word()), g.word(), g.word(), g.word()};
  for (OptPair16& o : w.warp_row) o = {1, slot(), g.word()};
  for (uint8_t& x : w.seat_flag_bit12) x = g.bit();
  for (OptPair16& o : w.seat_pair_c) o = {g.word(), g.word(), g.word()};
  // Kept below 2048, like the other yaws and the last value of the seat poses above.
  for (uint16_t& x : w.human_yaw) x = static_cast<uint16_t>(g.below(2048));
  for (DuelGripPull& p : w.duel_grip_pull) p = {g.word(), g.word()};
  w.fall_puff_anchor = {g.word(), g.word(), static_cast<int16_t>(g.word())};
  w.doom_ring_done = 1;
  w.doom_sink_done = g.bit();
  w.doom_beam_oneshot = {g.word(), g.word(), 1};
  w.doom_beam = {g.word(), g.word(), 0};
  w.exit_request = 1;
  w.m9_extra_prey = 1;
  w.delayed_rebuild_countdown = g.byte();
  w.token_hand_map = {{slot(), 0}, {slot(), 1}};
  // The cast hand, on the seat's vaskel too when it has one (as the seat's hand setter keeps it).
  const std::vector<uint16_t>& vaskels = is_vn2(w.game) ? w.vn2_seat_vaskels : w.vn1_seat_vaskels;
  for (size_t seat = 0; seat < w.seat_flags.size(); ++seat) {
    // Puts 0 to 3 into bits 8 and 9: a draw of 2 gives 0x200.
    const uint32_t hand = g.below(4) << 8;
    w.seat_flags[seat] = hand;
    // Slot 0 means the seat has no vaskel, and a slot past the pool is skipped. The old hand bits
    // are cleared before the new ones go in, and the entity's other flags are kept.
    if (vaskels[seat] != 0 && vaskels[seat] < e.ent.size())
      e.ent[vaskels[seat]].flags = (e.ent[vaskels[seat]].flags & ~kEntCastHand) | hand;
  }
  w.cheat_bytes = {1, g.bit()};
  // Like slot() but without 0: with 160 entities it yields 1 to 159. It needs a pool of at least
  // two entities.
  const auto live_slot = [&]() { return static_cast<uint16_t>(1 + g.below(static_cast<uint32_t>(e.ent.size() - 1))); };
  // About half the entries stay 0. A slot is drawn just for the others, so the number of draws
  // here depends on the bits.
  for (uint16_t& c : e.castle_reg) c = g.bit() != 0 ? slot() : uint16_t{0};
  // A second pass over the seat records: moving these two draws into the first loop would shift
  // all the values drawn in between.
  for (size_t seat = 0; seat < w.player.size(); ++seat) {
    w.player[seat].banished = g.bit();
    w.player[seat].banish_parked = g.bit();
  }
  for (uint16_t& x : e.player_spin) x = g.word();
  for (PlayerWhirl& x : e.player_whirl)
    x = {g.word(), {g.word(), g.word(), -7, g.word()}, g.word(), g.word(), {g.word(), g.word(), 12, g.word()}, 1, g.byte(), g.byte(), g.byte()};
  for (uint32_t& x : e.player_deflect_debit) x = g.u32();
  for (uint32_t& x : e.vn2_mobilize) x = g.u32();
  w.whirl_roll_count = g.u32();
  e.vn2_recycle = {live_slot(), live_slot()};
  // What a tick leaves for the next.
  for (SeatPoint& p : w.human_pose_prev) p = {g.word(), g.word(), static_cast<int16_t>(g.word())};
  for (uint16_t& x : w.human_yaw_prev) x = static_cast<uint16_t>(g.below(2048));
  for (uint16_t& x : w.seat_start_z) x = g.word();
  for (SeatStepResult& x : w.seat_step_results) x = {0, g.word(), g.word(), static_cast<int16_t>(g.word())};
  w.level_won = 1;
  w.carry_ended = 1;
  w.flood_carried_seat = {g.word(), g.word(), static_cast<int16_t>(g.word())};
  for (SeatView& v : e.seat_view)
    v = {static_cast<int32_t>(g.u32()), static_cast<int32_t>(g.u32()), g.word(), g.word(), g.word(), g.word(), 1, g.bit()};
  for (auto& vel : e.player_vel) fill_words(g, vel);
  e.m27_v34_slot = {1, g.u32(), g.bit(), g.u32(), 1, slot(), g.byte()};
  // Each chain gets two slots and a number from 0 to 2, which is at most the length of its list.
  for (IdChain* c : {&e.ball_chain, &e.wiz_chain, &e.proj_chain, &e.bldg_chain, &e.paint_chain})
    *c = IdChain{{slot(), slot()}, g.below(3)};
  // Chains of no, one and three slots, with cursors to match: the unlimited one, one at the end of
  // its single slot, and one drawn from 0 to 3.
  e.mob_chains.chains = {{}, {slot()}, {slot(), slot(), slot()}};
  e.mob_chains.cursors = {kUnlimitedCursor, 1, g.below(4)};
  // The two entries must exist before the fills below index them.
  e.bolt_fx = {{}, {}};
  fill_words(g, e.bolt_fx[0]);
  fill_words(g, e.bolt_fx[1]);
  e.volcano_blind = {live_slot()};
  // Visits slots 1, 8, 15 and so on, so slot 0 and the entities in between keep these members as
  // they were.
  for (size_t i = 1; i < e.ent.size(); i += 7) {
    Entity& t = e.ent[i];
    t.value = static_cast<int32_t>(g.u32());
    t.w96 = g.word();
    t.raw48 = g.word();
    t.link42 = g.word();
    t.b167 = g.byte();
  }
}

// The start state mixes seed and tick, so the inputs of a tick can be made without playing the
// ones before. With seed 17 and tick 1 it is 0x9E3779A0. The seats share the generator: a seat's
// input depends on how many draws the seats before it took.
std::vector<FlightInput> snapshot_inputs(const SimSession& session, uint32_t seed, uint64_t tick) {
  SessionGen g{static_cast<uint32_t>(seed ^ (tick * 2654435761u))};
  std::vector<FlightInput> inputs(session_seat_count(session));
  for (FlightInput& in : inputs) {
    // Gives about -0.2, 0.2 or 0.6, so the seats move forward more often than back.
    in.thrust = static_cast<float>(g.below(3)) * 0.4f - 0.2f;
    in.strafe = g.below(4) == 0 ? 0.5f : 0.0f;
    in.yaw_delta = g.below(3) == 0 ? 0.05f : 0.0f;
    // Centred in two of three cases, else -100 to 100; the second draw takes place just in the
    // latter case.
    in.stick_x = static_cast<int16_t>(g.below(3) == 0 ? static_cast<int>(g.below(201)) - 100 : 0);
    in.stick_y = static_cast<int16_t>(g.below(4) == 0 ? static_cast<int>(g.below(201)) - 100 : 0);
    in.raw_dx = static_cast<int16_t>(static_cast<int>(g.below(21)) - 10);
    // In the other five of six cases the byte keeps its default.
    if (g.below(6) == 0) in.vn1_move_byte = static_cast<uint8_t>(g.below(16));
    in.barrel_roll = g.below(60) == 0;
  }
  return inputs;
}

namespace {

constexpr std::string_view kSoakPrefix = "soak:";
// The order decides which kind a selector picks, so a reordering changes what stored selectors
// mean. "flat" is accepted by the builder but not listed here.
constexpr std::string_view kFuzzKinds[] = {"free",     "vn1",       "vn1uf",          "vn2",
                                           "vn2cave",  "soak:vn1",  "soak:vn1uf",     "soak:vn2-day",
                                           "soak:vn2-night", "soak:vn2-cave"};

}  // namespace

std::span<const std::string_view> fuzz_snapshot_kinds() { return kFuzzKinds; }

// The prefix is cut off before the soak builder sees the name: "soak:vn2-cave" becomes "vn2-cave".
// An unknown name after the prefix trips the assertion there, while one without a prefix falls
// back to the "vn1" level.
SimSession fuzz_snapshot_session(std::string_view kind) {
  if (kind.starts_with(kSoakPrefix)) return soak_level_session(kind.substr(kSoakPrefix.size()));
  return snapshot_kind_session(kind);
}

// A soak kind gets a list of a single input, as its script drives one seat; the other kinds get
// one input per seat, drawn with the fixed seed 17.
std::vector<FlightInput> fuzz_snapshot_inputs(const SimSession& session, std::string_view kind, uint64_t tick) {
  if (kind.starts_with(kSoakPrefix)) return {soak_input(kind.substr(kSoakPrefix.size()), tick)};
  return snapshot_inputs(session, 17, tick);
}

}  // namespace ruv::test
