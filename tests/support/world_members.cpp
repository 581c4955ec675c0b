/*
 * Compares two sessions, worlds or engine globals by expanding one member list per record into a
 * call of compare for each member. Overload resolution picks how a member is compared: a general
 * template, or a special form for the entity pool, the globals and the optional world. The session
 * comparison thus descends into the world and from there into the globals, and all of them append
 * lines to one result. The same lists feed structured bindings, which tie them to the records at
 * compile time.
 */
#include "support/world_members.hpp"

#include <array>
#include <optional>
#include <type_traits>

#include "sim/engine/tick_trace.hpp"

namespace ruv::test {
namespace {

using namespace ruv::sim;

// The members of each record in declaration order: FIRST names the first, NEXT each further one.
#define RUV_SESSION_MEMBERS(FIRST, NEXT)                                                                              \
  FIRST(world) NEXT(flight_states) NEXT(thrust_models) NEXT(altitude_models) NEXT(poses) NEXT(controller_rows)      \
  NEXT(flags) NEXT(pending_yaws) NEXT(yaw_rates) NEXT(clearances) NEXT(barrel_rolls) NEXT(terrain_heights)          \
  NEXT(tick) NEXT(weightless)

// The order here is the order of the reported lines. As g comes first, differences in the engine
// globals precede those of the world's other members.
#define RUV_WORLD_MEMBERS(FIRST, NEXT)                                                                                \
  FIRST(g) NEXT(objectives) NEXT(vn2_stagevars) NEXT(vn2_vaskel_stall) NEXT(vn2_seat_vaskels) NEXT(vn1_seat_vaskels) \
  NEXT(seat_flags) NEXT(vn1_cast_pose) NEXT(vn1_acq) NEXT(table) NEXT(table_as_built) NEXT(pending_teleport)         \
  NEXT(warp_row) NEXT(stop_request) NEXT(speed_request) NEXT(vn1_v14) NEXT(controller_slot) NEXT(seat_can_trigger)  \
  NEXT(seat_flag_bit12) NEXT(seat_pair_c) NEXT(seat_step_results) NEXT(seat_start_z) NEXT(player) NEXT(rivals)      \
  NEXT(vn2_rivals) NEXT(seat_fallback) NEXT(seat_jar_poll_flag) NEXT(human_pose_prev) NEXT(human_yaw)               \
  NEXT(human_yaw_prev) NEXT(fallen_rivals) NEXT(duel_grip) NEXT(spell_effect_rows) NEXT(vn2_book) NEXT(win_streak)  \
  NEXT(won) NEXT(prev_buttons) NEXT(accel_veto) NEXT(pending_respawn) NEXT(messages) NEXT(seat_event)               \
  NEXT(castle_surcharge) NEXT(seat_dolmen_gate) NEXT(duel_grip_pull) NEXT(height_copy) NEXT(midwalk_snapshot)       \
  NEXT(start_markers) NEXT(token_hand_map) NEXT(objective_index) NEXT(wiz_charge) NEXT(kill_tally)                  \
  NEXT(snapshot_request) NEXT(rule_options) NEXT(vn2_turn) NEXT(vn1_frame) NEXT(mana_census_total)                  \
  NEXT(granted_spells) NEXT(speech_cue) NEXT(marker_request) NEXT(objective_pause) NEXT(doomsday_counter)           \
  NEXT(vn1_objective_pct) NEXT(volcano_flag) NEXT(vn1_hud_drawn) NEXT(level_flags) NEXT(placeholder_flag)           \
  NEXT(terrain_changed) NEXT(item_changed) NEXT(lost) NEXT(grant_mode) NEXT(cheat_bytes) NEXT(strict_retail)        \
  NEXT(measured_terrain) NEXT(height_copy_request) NEXT(pending_restart) NEXT(further_byte_a) NEXT(ghost_option)    \
  NEXT(trigger_off) NEXT(further_byte_b) NEXT(game) NEXT(level_end_countdown) NEXT(delayed_rebuild_countdown)       \
  NEXT(invincible) NEXT(whirl_roll_count) NEXT(fall_puff_anchor) NEXT(flood_carried_seat) NEXT(carry_ended)         \
  NEXT(doom_ring_done) NEXT(doom_sink_done) NEXT(doom_beam_oneshot) NEXT(doom_beam) NEXT(pending_mana_hit)          \
  NEXT(exit_request) NEXT(level_won) NEXT(m9_extra_prey)

// These names are reported with the prefix "g.", which the globals overload of compare adds.
#define RUV_GLOBALS_MEMBERS(FIRST, NEXT)                                                                              \
  FIRST(t) NEXT(assets) NEXT(retile) NEXT(map_entity) NEXT(ent) NEXT(slot_gen) NEXT(free) NEXT(ball_chain)          \
  NEXT(wiz_chain) NEXT(proj_chain) NEXT(bldg_chain) NEXT(paint_chain) NEXT(mob_chains) NEXT(vn2_recycle)            \
  NEXT(recycle_taken) NEXT(recycle_rejected) NEXT(recycle_rebuild) NEXT(recycle_mask_check) NEXT(recycle_scan)      \
  NEXT(live_slots) NEXT(m27_v34_slot) NEXT(vn2_pinned) NEXT(vn1_pinned) NEXT(vn1_guard_reg) NEXT(vn1_balloon_reg)   \
  NEXT(human_seat) NEXT(human_tag) NEXT(rand) NEXT(pseudo) NEXT(crt_rand) NEXT(spawn_count) NEXT(player_mail)       \
  NEXT(player_damage) NEXT(erupting) NEXT(plume) NEXT(player_knock) NEXT(vn1_buffet_post) NEXT(player_spin)         \
  NEXT(player_whirl) NEXT(ww_walk_published) NEXT(seat_view) NEXT(m22_seg_residue) NEXT(player_hurl)                \
  NEXT(player_flood_pull) NEXT(player_deflect_debit) NEXT(vn2_debuffs) NEXT(rival_ents) NEXT(castle_reg)            \
  NEXT(vn2_life_scale) NEXT(player_aggro) NEXT(rival_wanted) NEXT(player_invisible) NEXT(player_ghost)              \
  NEXT(player_vel) NEXT(vn2_flyers_clear) NEXT(skeletons_convert_traders) NEXT(human_roll_0x20)                     \
  NEXT(player_rebound_reg) NEXT(player_chain) NEXT(kills) NEXT(shots) NEXT(hits) NEXT(stats) NEXT(player_danger)    \
  NEXT(banked_houses) NEXT(rival_banked_houses) NEXT(castle_alert) NEXT(player_alert) NEXT(balloon_alert)           \
  NEXT(pal_flash) NEXT(exhausted) NEXT(castle_watchdog_fired) NEXT(chassis) NEXT(verbs) NEXT(verb_fallbacks)        \
  NEXT(misfits) NEXT(sounds) NEXT(sounds_dropped) NEXT(terrain_dirty) NEXT(vn2_night_shade) NEXT(vn2_spawn_ord)     \
  NEXT(vn2_player_drain) NEXT(vn2_rival_leech) NEXT(vn2_scrolls) NEXT(vn2_spell_tokens) NEXT(vn2_cast_xp)           \
  NEXT(vn2_ladder_sync) NEXT(vn2_spare_list) NEXT(vn2_castle_lock_mail) NEXT(vn2_steal_mail) NEXT(bolt_fx)          \
  NEXT(volcano_blind) NEXT(vn1_aim_latch) NEXT(vn2_beam_defer) NEXT(vn2_pred_axis) NEXT(vn2_aura_claim)             \
  NEXT(vn2_wanted) NEXT(vn2_rebound_precise) NEXT(vn2_allied) NEXT(vn2_castle_research) NEXT(vn2_mobilize)          \
  NEXT(vn2_slow)

// Structured bindings need exactly as many names as the record has members: these fail to compile
// when a list above misses a member (or names one too many).
#define RUV_BIND_FIRST(m) m
// The comma is why the lists take two macros: the first name goes without one, giving "world,
// flight_states, ...". Uses that need no separator pass the same macro twice.
#define RUV_BIND_NEXT(m) , m
// Never called; compiling it is the whole check. A binding checks only the number of names and
// that none repeats, while the comparison macros check that each name exists, since they expand to
// a.m and b.m. Neither notices a changed order, which would only reorder the report.
[[maybe_unused]] void session_list_is_complete(SimSession& s) {
  [[maybe_unused]] auto& [RUV_SESSION_MEMBERS(RUV_BIND_FIRST, RUV_BIND_NEXT)] = s;
}
[[maybe_unused]] void world_list_is_complete(World& w) {
  [[maybe_unused]] auto& [RUV_WORLD_MEMBERS(RUV_BIND_FIRST, RUV_BIND_NEXT)] = w;
}
[[maybe_unused]] void globals_list_is_complete(EngineGlobals& g) {
  [[maybe_unused]] auto& [RUV_GLOBALS_MEMBERS(RUV_BIND_FIRST, RUV_BIND_NEXT)] = g;
}

// These traits let compare choose at compile time between naming an element and naming the whole
// member. Other containers count as plain values.
template <class T>
struct is_std_array : std::false_type {};
template <class T, size_t N>
struct is_std_array<std::array<T, N>> : std::true_type {};
template <class T>
struct is_std_vector : std::false_type {};
template <class T, class A>
struct is_std_vector<std::vector<T, A>> : std::true_type {};

// An empty result means the value has no short form, and callers then print the name alone.
// Integers, bools and enums go through int64_t, so a uint8_t of 17 reads "17" and true reads "1";
// floating-point values give the empty string too.
template <class T>
std::string shown(const T& v) {
  if constexpr (std::is_integral_v<T>) {
    return std::to_string(static_cast<int64_t>(v));
  } else if constexpr (std::is_enum_v<T>) {
    return std::to_string(static_cast<int64_t>(v));
  } else {
    return {};
  }
}

// "name" when the two differ; for a list, "name[i]" of the first differing element (its values when
// they are numbers) or "name: length a != b".
template <class T>
void compare(std::string_view name, const T& a, const T& b, std::vector<std::string>& out) {
  // Equality is the type's own operator==, so whatever that operator ignores is never reported.
  if (a == b) return;
  std::string line(name);
  if constexpr (is_std_array<T>::value || is_std_vector<T>::value) {
    // Arrays of one type share their length, so this can only be true for vectors. Checking it
    // first keeps the loop below within both lists.
    if (a.size() != b.size()) {
      out.push_back(line + ": length " + std::to_string(a.size()) + " != " + std::to_string(b.size()));
      return;
    }
    // Stops at the first difference: {0, 5, 6} against {0, 7, 8} gives "name[1]: 5 != 7", with no
    // word of index 2. Elements that are records or lists themselves give only "name[1]".
    for (size_t i = 0; i < a.size(); ++i) {
      if (a[i] == b[i]) continue;
      line += "[" + std::to_string(i) + "]";
      const std::string va = shown(a[i]);
      if (!va.empty()) line += ": " + va + " != " + shown(b[i]);
      break;
    }
  } else {
    const std::string va = shown(a);
    if (!va.empty()) line += ": " + va + " != " + shown(b);
  }
  out.push_back(line);
}

// Upper limit on the pool slots reported in one comparison; further differing slots are left out
// without a note.
constexpr size_t kPoolSlotsNamed = 4;

// The first few differing slots of the pool, each with its differing traced fields.
void compare(std::string_view name, const std::vector<Entity>& a, const std::vector<Entity>& b,
             std::vector<std::string>& out) {
  // Being no template, this overload wins over the general one for a vector of Entity, which would
  // name just one slot and none of its fields.
  if (a.size() != b.size()) {
    out.push_back(std::string(name) + ": length " + std::to_string(a.size()) + " != " + std::to_string(b.size()));
    return;
  }
  size_t named = 0;
  for (size_t slot = 0; slot < a.size() && named < kPoolSlotsNamed; ++slot) {
    if (a[slot] == b[slot]) continue;
    ++named;
    std::string line = std::string(name) + "[" + std::to_string(slot) + "]:";
    // The first session is passed as the old side, so the values read in the same order as in the
    // other lines.
    const std::vector<FieldDiff> fields = diff_thing_fields(a[slot], b[slot]);
    for (const FieldDiff& f : fields)
      line += " " + std::string(f.name) + " " + std::to_string(f.old_value) + " != " + std::to_string(f.new_value);
    // The slots compared unequal although no traced field differs; without this the line would end
    // at the colon and give no reason.
    if (fields.empty()) line += " an untraced word";
    out.push_back(line);
  }
}

// The passed name is dropped, and each member brings its own, such as "g.rand". There is no early
// return on equal globals, as equal members add nothing.
void compare(std::string_view, const EngineGlobals& a, const EngineGlobals& b, std::vector<std::string>& out) {
#define RUV_COMPARE_G(m) compare("g." #m, a.m, b.m, out);
  RUV_GLOBALS_MEMBERS(RUV_COMPARE_G, RUV_COMPARE_G)
#undef RUV_COMPARE_G
}

void compare(std::string_view name, const std::optional<World>& a, const std::optional<World>& b,
             std::vector<std::string>& out) {
  // With a world on one side only there are no members to compare, so a single line such as
  // "world: present 1 != 0" stands for it. Two absent worlds add nothing.
  if (a.has_value() != b.has_value()) {
    out.push_back(std::string(name) + ": present " + std::to_string(a.has_value()) + " != " +
                  std::to_string(b.has_value()));
  } else if (a) {
    // The world's lines are taken over unchanged, so its members appear without a "world." prefix.
    for (std::string& line : world_member_diffs(*a, *b)) out.push_back(std::move(line));
  }
}

}  // namespace

// Every unequal member adds at least one line, so an empty result means that all members compared
// equal.
std::vector<std::string> world_member_diffs(const World& a, const World& b) {
  std::vector<std::string> out;
#define RUV_COMPARE_W(m) compare(#m, a.m, b.m, out);
  RUV_WORLD_MEMBERS(RUV_COMPARE_W, RUV_COMPARE_W)
#undef RUV_COMPARE_W
  return out;
}

// The world heads the session list, so its lines come before those of members such as
// flight_states and tick.
std::vector<std::string> session_member_diffs(const SimSession& a, const SimSession& b) {
  std::vector<std::string> out;
#define RUV_COMPARE_S(m) compare(#m, a.m, b.m, out);
  RUV_SESSION_MEMBERS(RUV_COMPARE_S, RUV_COMPARE_S)
#undef RUV_COMPARE_S
  return out;
}

}  // namespace ruv::test
