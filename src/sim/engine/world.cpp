/*
 * Builds the state of a level and keeps its per-seat vectors equally long. Planes go through
 * check_terrain_planes, then new_world_base makes the engine globals, new_world wraps them with
 * the level fields, and append_seat_rows adds further seats. Two visitor functions list the
 * per-seat vectors with their default rows; the first row, later rows and the length report all go
 * through them, so one list serves all three uses.
 */
#include "sim/engine/world.hpp"

#include <algorithm>
#include <string>

#include "sim/engine/pool.hpp"
#include "sim/vn1/corners.hpp"

namespace ruv::sim {

// Reports the first plane of the wrong size as an error the caller can show, whereas
// new_world_base merely asserts, and on the height plane alone.
Status check_terrain_planes(const TerrainPlanes& planes) {
  const std::pair<const char*, const std::vector<uint8_t>*> named[] = {
      {"height", &planes.height}, {"type", &planes.type}, {"shading", &planes.shading}, {"angle", &planes.angle}};
  for (const auto& [name, plane] : named) {
    if (plane->size() != kPlaneBytes)
      return make_error(std::string("terrain ") + name + " plane: expected 65536 bytes, got " +
                        std::to_string(plane->size()));
  }
  if (!planes.ceiling.empty() && planes.ceiling.size() != kPlaneBytes)
    return make_error("terrain ceiling plane: expected 0 or 65536 bytes, got " + std::to_string(planes.ceiling.size()));
  return {};
}

Chassis standard_chassis(GameId game) {
  Chassis c;
  c.pool_slots = 1000;
  c.awake_gate_sq = 37748736;  // (24 x 256)^2
  if (is_vn2(game)) {
    c.level_table_slots = 1200;
    c.bucket_models = 29;
    c.win_streak_ticks = 1;
    c.ent_rand_width = 1;
    c.exempt_states = {180, 232, 234};
  } else {
    c.level_table_slots = 2096;
    c.bucket_models = 20;
    c.win_streak_ticks = 16;
    c.ent_rand_width = 0;
    c.exempt_states = {120};
  }
  return c;
}

VerbSet game_verbs(GameId game) {
  // Starts all zero, which is already the vn1 row; vn1uf changes a single byte of it.
  VerbSet v;
  switch (game) {
    case GameId::vn1: break;
    case GameId::vn1uf: v[Verb::TargetingVerb] = 2; break;
    case GameId::vn2: v.bytes.fill(1); break;
  }
  return v;
}

SpellBook default_spellbook() { return SpellBook{}; }

bool spellbook_row_is_default(const SpellBook& book) { return book == default_spellbook(); }

namespace {

// Calls f(name, vector, default row) for every per-seat vector of the engine globals (35), in
// declaration order.
template <class G, class F>
void visit_g_seat_vectors(G& g, uint8_t wizard, F&& f) {
  // A new per-seat vector in EngineGlobals must be listed here too, or it stays empty while the
  // others grow. The names and their order are what per_seat_lengths returns.
  f("vn2_pinned", g.vn2_pinned, uint16_t{0});
  f("vn1_pinned", g.vn1_pinned, uint16_t{0});
  // The one default that depends on the wizard number. The clamp keeps it a valid index into the
  // eight-entry wizard tables: 9 is stored as 7.
  f("human_seat", g.human_seat, static_cast<uint8_t>(std::min<uint8_t>(wizard, 7)));
  f("human_tag", g.human_tag, uint16_t{0xFFFF});
  f("player_mail", g.player_mail, SeatMail{});
  f("player_damage", g.player_damage, uint64_t{0});
  f("player_knock", g.player_knock, SeatKnock{});
  f("player_spin", g.player_spin, uint16_t{0});
  f("player_whirl", g.player_whirl, PlayerWhirl{});
  f("ww_walk_published", g.ww_walk_published, uint8_t{0});
  f("seat_view", g.seat_view, SeatView{});
  f("player_hurl", g.player_hurl, std::array<uint8_t, 6>{});
  f("player_flood_pull", g.player_flood_pull, std::array<uint8_t, 20>{});
  f("player_deflect_debit", g.player_deflect_debit, uint32_t{0});
  f("vn2_debuffs", g.vn2_debuffs, ByteFlagPair{});
  f("player_aggro", g.player_aggro, uint16_t{0});
  f("player_invisible", g.player_invisible, uint8_t{0});
  f("player_vel", g.player_vel, std::array<uint8_t, 4>{});
  f("human_roll_0x20", g.human_roll_0x20, uint16_t{0});
  f("player_rebound_reg", g.player_rebound_reg, uint8_t{0});
  f("player_chain", g.player_chain, SeatLink{});
  f("kills", g.kills, uint32_t{0});
  f("shots", g.shots, uint32_t{0});
  f("hits", g.hits, uint32_t{0});
  f("player_danger", g.player_danger, uint16_t{0});
  f("banked_houses", g.banked_houses, uint32_t{0});
  f("castle_alert", g.castle_alert, uint8_t{0});
  f("player_alert", g.player_alert, uint8_t{0});
  f("balloon_alert", g.balloon_alert, uint8_t{0});
  f("vn2_player_drain", g.vn2_player_drain, uint32_t{0});
  f("vn2_scrolls", g.vn2_scrolls, uint32_t{0});
  f("vn2_spell_tokens", g.vn2_spell_tokens, uint32_t{0});
  f("vn2_rebound_precise", g.vn2_rebound_precise, uint32_t{0});
  f("vn2_mobilize", g.vn2_mobilize, uint32_t{0});
  f("vn2_slow", g.vn2_slow, uint32_t{0});
}

// The same for the 36 per-seat vectors of the level and seat fields.
template <class W, class F>
void visit_level_seat_vectors(W& w, F&& f) {
  f("vn2_vaskel_stall", w.vn2_vaskel_stall, uint8_t{0});
  f("vn2_seat_vaskels", w.vn2_seat_vaskels, uint16_t{0});
  f("vn1_seat_vaskels", w.vn1_seat_vaskels, uint16_t{0});
  f("seat_flags", w.seat_flags, uint32_t{0});
  f("vn1_cast_pose", w.vn1_cast_pose, CastPose{});
  f("vn1_acq", w.vn1_acq, std::array<int32_t, 24>{});
  // The type's own default matters here: it has state 2, meaning no teleport, which a zeroed row
  // would not.
  f("pending_teleport", w.pending_teleport, PendingTeleport{});
  f("warp_row", w.warp_row, OptPair16{});
  f("stop_request", w.stop_request, uint8_t{0});
  f("speed_request", w.speed_request, OptPair16{});
  f("vn1_v14", w.vn1_v14, uint8_t{0});
  f("controller_slot", w.controller_slot, uint16_t{0});
  f("seat_can_trigger", w.seat_can_trigger, uint8_t{1});
  f("seat_flag_bit12", w.seat_flag_bit12, uint8_t{0});
  f("seat_pair_c", w.seat_pair_c, OptPair16{});
  f("seat_step_results", w.seat_step_results, SeatStepResult{});
  f("seat_start_z", w.seat_start_z, uint16_t{0});
  f("player", w.player, SeatRecord{});
  f("seat_fallback", w.seat_fallback, SeatPoint{});
  f("seat_jar_poll_flag", w.seat_jar_poll_flag, uint8_t{1});
  f("human_pose_prev", w.human_pose_prev, SeatPoint{});
  f("human_yaw", w.human_yaw, uint16_t{0});
  f("human_yaw_prev", w.human_yaw_prev, uint16_t{0});
  f("duel_grip", w.duel_grip, std::array<uint8_t, 12>{});
  f("spell_effect_rows", w.spell_effect_rows, std::array<uint8_t, 12>{});
  f("vn2_book.books", w.vn2_book.books, default_spellbook());
  f("vn2_book.level_caps", w.vn2_book.level_caps, std::array<uint8_t, 24>{});
  f("win_streak", w.win_streak, uint16_t{0});
  f("won", w.won, uint8_t{0});
  f("prev_buttons", w.prev_buttons, ByteFlagPair{});
  f("accel_veto", w.accel_veto, ByteFlagPair{});
  f("pending_respawn", w.pending_respawn, PendingRespawn{});
  f("seat_event", w.seat_event, SeatEventRow{});
  f("castle_surcharge", w.castle_surcharge, uint8_t{0});
  f("seat_dolmen_gate", w.seat_dolmen_gate, DolmenGate{});
  f("duel_grip_pull", w.duel_grip_pull, DuelGripPull{});
}

}  // namespace

size_t seat_count(const World& world) { return world.g.human_seat.size(); }

namespace {
constexpr auto push_row = [](std::string_view, auto& vec, auto row) { vec.push_back(std::move(row)); };
}

void append_seat_rows(World& world, uint8_t wizard) {
  // Tested before the row is added: 7 seats pass and become 8, while 8 seats fail.
  RUV_ASSERT(seat_count(world) < kMaxSeats);
  visit_g_seat_vectors(world.g, wizard, push_row);
  // Both visits are needed for each seat; with only one, the engine's vectors and the level's
  // would differ in length.
  visit_level_seat_vectors(world, push_row);
}

std::vector<std::pair<std::string_view, size_t>> per_seat_lengths(const World& world) {
  std::vector<std::pair<std::string_view, size_t>> out;
  // Ignores the default row, so the wizard number passed below has no effect. The name views point
  // at string literals and stay valid after the world is gone.
  const auto note = [&](std::string_view name, const auto& vec, const auto&) { out.emplace_back(name, vec.size()); };
  visit_g_seat_vectors(world.g, 0, note);
  visit_level_seat_vectors(world, note);
  return out;
}

EngineGlobals new_world_base(TerrainPlanes planes, BakedTables baked, uint32_t seed, Chassis chassis, VerbSet verbs) {
  RUV_ASSERT(planes.height.size() == kPlaneBytes);
  // Slots are held as uint16_t, so 65536 is the most that can be addressed.
  RUV_ASSERT(chassis.pool_slots <= 65536);
  EngineGlobals g;
  // Painter seed: one step for every cell whose two diagonal neighbours have the same height.
  uint16_t a = 0;
  for (uint32_t index = 0; index < kPlaneBytes; ++index) {
    const uint32_t x = index & 255, y = index >> 8;
    // Neighbours wrap round the map edges: for index 0, before is cell 65535 (255, 255) and after
    // is cell 257 (1, 1).
    const uint32_t before = (((y - 1) & 255) << 8) | ((x - 1) & 255);
    const uint32_t after = (((y + 1) & 255) << 8) | ((x + 1) & 255);
    // The first match turns 0 into 9439, the second gives 45342. A flat plane matches at all 65536
    // cells, the generator's full period, and so ends at 0 again.
    if (planes.height[before] == planes.height[after]) a = static_cast<uint16_t>(a * 9377u + 9439u);
  }
  g.pseudo = a;
  // The planes are moved away here, so the seed loop has to come first.
  g.t = std::move(planes);
  g.assets = std::move(baked);
  g.retile = vn1_corner_flags();
  g.map_entity.assign(kMapCells, 0);
  const size_t slots = static_cast<size_t>(chassis.pool_slots);
  g.ent.assign(slots, Entity{});
  g.slot_gen.assign(slots, 0);
  // The live-slot index is derived from the pool, so the pool must have its final size by now.
  rebuild_live_slots(g);
  // With no slots, slots - 1 would wrap round to a huge count.
  if (slots >= 2) {
    g.free.reserve(slots - 1);
    // Pushed from high to low because the stack is popped from its end: 1000 slots give 999 down
    // to 1, and slot 1 leaves first. Slot 0 is left out since 0 marks an empty cell list.
    for (size_t slot = slots - 1; slot >= 1; --slot) g.free.push_back(static_cast<uint16_t>(slot));
  }
  // Gives seat 0 its row, with wizard number 0.
  visit_g_seat_vectors(g, 0, push_row);
  g.rand = seed;
  g.crt_rand = 1;
  g.chassis = std::move(chassis);
  g.verbs = verbs;
  return g;
}

World new_world(GameId game, EngineGlobals g) {
  // One level row is added below, so globals that already hold more seats would leave the two
  // groups of vectors unequal.
  RUV_ASSERT(g.human_seat.size() == 1);
  World world;
  world.g = std::move(g);
  world.game = game;
  visit_level_seat_vectors(world, push_row);
  world.table.assign(static_cast<size_t>(world.g.chassis.level_table_slots), LevelTableRow{});
  // A separate copy, so later changes to the table leave the as-built rows intact. At this point
  // both hold only empty rows.
  world.table_as_built = world.table;
  return world;
}

// Returning by value copies the globals with all their vectors; the level and seat fields outside
// g are not included.
EngineGlobals clone_world(const World& world) { return world.g; }

}  // namespace ruv::sim
