// Replaying a capture of the original games: the tick's input recovered from two successive state
// images, paused frames stepping only the world's random word, and a re-anchor (the captured state
// imported into the World) wherever the capture has a gap.
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "app/play/app.hpp"
#include "app/replay/replay.hpp"
#include "formats/capture_image.hpp"
#include "formats/capture_obs.hpp"
#include "formats/capture_recovery.hpp"
#include "platform/diag.hpp"
#include "sim/engine/capture_import.hpp"
#include "sim/engine/seat_views.hpp"
#include "sim/engine/tick_support.hpp"
#include "sim/pose_diff.hpp"
#include "sim/vn1/spells.hpp"

namespace ruv::app {

namespace {

constexpr uint32_t kRetailRandMul = 9377;
constexpr uint32_t kRetailRandAdd = 9439;

// Unsigned arithmetic wraps at 2^32, so every word has a successor. From 1 the next word is 9377 +
// 9439 = 18816.
uint32_t retail_rand_step(uint32_t r) { return r * kRetailRandMul + kRetailRandAdd; }

// How an observed first-game thing compares with its row in the previous image; a slot outside the
// image's rows matches nothing.
bool observed_thing_unchanged(const formats::EntObsVn1& seen, const sim::Vn1StructImage& previous, bool tick_may_skip) {
  if (seen.slot >= previous.things.size()) return false;
  const sim::Vn1ThingBytes& row = previous.things[seen.slot];
  const uint8_t class_ = sim::cap_u8(row, sim::vn1_thing::class_);
  // Class 0 in the previous row never matches, even if the observation also says 0, so such a row
  // cannot pass as an unchanged thing.
  if (class_ == 0 || class_ != seen.class_ || sim::cap_u8(row, sim::vn1_thing::model) != seen.model) return false;
  if (sim::cap_u32(row, sim::vn1_thing::rand) != seen.rand) return false;
  const uint8_t tick = sim::cap_u8(row, sim::vn1_thing::tick_byte);
  // With tick_may_skip a tick byte two ahead also counts as unchanged. The cast keeps the sum
  // within a byte: after 255 the accepted values are 255 and 1.
  return seen.tick_byte == tick || (tick_may_skip && seen.tick_byte == static_cast<uint8_t>(tick + 2));
}

// A first-game frame in which only the random word moved: the observation's word is the previous
// one stepped once and every observed thing is as it was.
bool vn1_paused_frame(const std::optional<formats::ObsVn1>& obs, const sim::Vn1StructImage& previous) {
  // An observation without things proves nothing about a pause, so it counts as an ordinary tick.
  // One changed thing is also enough to rule a pause out.
  if (!obs || obs->rng != retail_rand_step(previous.word4) || obs->entities.empty()) return false;
  for (const formats::EntObsVn1& seen : obs->entities)
    if (!observed_thing_unchanged(seen, previous, false)) return false;
  return true;
}

// The capture advanced exactly one frame: the word stepped once and at most two observed things
// look unchanged.
bool vn1_paced(const std::optional<formats::ObsVn1>& obs, const sim::Vn1StructImage& previous) {
  if (!obs || obs->rng != retail_rand_step(previous.word4)) return false;
  size_t unchanged = 0;
  for (const formats::EntObsVn1& seen : obs->entities)
    if (observed_thing_unchanged(seen, previous, true)) ++unchanged;
  // Two unchanged things still pass and three do not. Unlike the pause test, an observation with
  // no things passes here once the word has stepped.
  return unchanged <= 2;
}

// The tick's input from the recovered record: the move byte is the control word's low byte, which
// for the second game also carries the barrel roll in bit 7.
sim::FlightInput input_of_recovery(const formats::RecoveredInput& r, bool second_game) {
  sim::FlightInput in;
  // Only the low byte is kept: a control word of 0x0190 gives move 0x90. In the second game that
  // also sets barrel_roll, while bit 7 stays in the move byte.
  const uint8_t move = static_cast<uint8_t>(r.control & 0xFF);
  in.vn1_move_byte = move;
  if (second_game) {
    in.vn2_select = r.vn2_select;
    in.barrel_roll = (move & 0x80) != 0;
  }
  in.equip_left = r.equip_left;
  in.equip_right = r.equip_right;
  // A stick axis that could not be recovered is replayed as centred; retail_row has already
  // counted the miss.
  in.stick_x = r.stick_x.value_or(0);
  in.stick_y = r.stick_y.value_or(0);
  in.fire_left = r.fire_left;
  in.fire_right = r.fire_right;
  in.spell_ring = r.spell_ring;
  in.respawn = r.respawn;
  in.demolish = r.demolish;
  in.vn2_park = r.vn2_park;
  // Codes 0 to 10 pass through, and a larger one becomes kCheatNone instead of reaching the
  // simulation.
  in.cheat = r.cheat <= 10 ? r.cheat : sim::kCheatNone;
  return in;
}

// Carries the reason a re-anchor failed; retail_row adds the tick and ends the replay with it.
struct RetailRowError {
  std::string message;
};

// The capture's mount and player rows the grading and the seat rebuild read, or why they are missing.
template <typename Image>
std::optional<std::string> capture_rows_fault(const Image& image, uint16_t human_slot, const sim::SimSession& session) {
  // Must pass before rebuild_seat_from runs, since that function indexes the image's things and
  // players without checking. Valid slots run from 0 to size - 1.
  if (human_slot >= image.things.size())
    return "human mount " + std::to_string(human_slot) + " outside the capture's " +
           std::to_string(image.things.size()) + " things";
  if (image.local_player >= image.players.size())
    return "local player " + std::to_string(image.local_player) + " outside the capture's " +
           std::to_string(image.players.size()) + " players";
  // Each of these containers is later indexed by the local seat, so each length is tested on its
  // own. Passing also guarantees that session.world is set, which the callers rely on when they
  // dereference it.
  if (g_local_seat >= session.poses.size() || g_local_seat >= session.controller_rows.size() ||
      g_local_seat >= session.flags.size() || !session.world || g_local_seat >= session.world->prev_buttons.size())
    return "local seat " + std::to_string(g_local_seat) + " has no flight row";
  return std::nullopt;
}

// A field of the seat's pose (or the controller's water counter) set to the captured value the
// grading compares it with.
void set_pose_field(sim::SeatPose& pose, sim::ControllerRow& controller, const sim::PoseDiffRow& row) {
  // The captured value is cut to 16 bits first and then read as signed where the field is signed,
  // so 65535 becomes -1 in pose.z but stays 65535 in pose.x. A row whose name is not listed here
  // is ignored.
  const int64_t v = row.capture;
  const std::string_view name = row.name;
  const auto u16 = static_cast<uint16_t>(v);
  const auto i16 = static_cast<int16_t>(u16);
  if (name == "pose.x") pose.x = u16;
  else if (name == "pose.y") pose.y = u16;
  else if (name == "pose.z") pose.z = i16;
  else if (name == "pose.yaw") pose.yaw = u16;
  else if (name == "pose.aim_pitch") pose.aim_pitch = u16;
  else if (name == "pose.eff_pitch") pose.eff_pitch = u16;
  else if (name == "pose.act_speed") pose.act_speed = i16;
  else if (name == "pose.tgt_speed") pose.tgt_speed = i16;
  else if (name == "pose.strafe") pose.strafe = i16;
  else if (name == "pose.roll_f") pose.roll_f = i16;
  else if (name == "pose.pitch_f") pose.pitch_f = i16;
  else if (name == "pose.tick_ctr") pose.tick_ctr = static_cast<uint8_t>(v);
  else if (name == "pose.rand") pose.rand = static_cast<uint32_t>(v);
  else if (name == "pose.water_ctr") controller.water_ctr = static_cast<uint8_t>(v);
}

// std::visit needs an overload for every alternative of CaptureImage. An empty image is reported
// as a fault, which keeps it from reaching the rebuild.
std::optional<std::string> capture_rows_fault(const std::monostate&, uint16_t, const sim::SimSession&) {
  return "no image";
}

// The local seat rebuilt from the capture after an import: the World's button bytes from bits 4 and
// 5 of the captured control byte, the pose from the compared rows, a fresh controller row (the cave
// limits under a ceiling in the second game).
void rebuild_seat(sim::SimSession& session, uint8_t control, std::span<const sim::PoseDiffRow> rows, bool cave_limits) {
  sim::World& world = *session.world;
  // A control byte of 0x10 gives the pair 1, 0 and 0x30 gives 1, 1; the other bits are not used
  // here.
  world.prev_buttons[g_local_seat] =
      sim::ByteFlagPair{static_cast<uint8_t>((control >> 4) & 1), static_cast<uint8_t>((control >> 5) & 1)};
  world.further_byte_a = world.further_byte_b = 1;
  sim::SeatPose pose;
  sim::ControllerRow controller;
  if (cave_limits) {
    controller.band = 3072;
    controller.descent = -8;
  }
  // Pose and controller start from their defaults, so a field that no row names keeps its default
  // and nothing carries over from before the gap.
  for (const sim::PoseDiffRow& row : rows) set_pose_field(pose, controller, row);
  session.poses[g_local_seat] = pose;
  session.controller_rows[g_local_seat] = controller;
}

// Exists only so that std::visit compiles for the empty alternative; capture_rows_fault has
// already turned that case away.
void rebuild_seat_from(sim::SimSession&, const std::monostate&, uint16_t) {}

// At most one branch applies, since the variant holds one image. With no previous image the ghost
// is left as it was.
void refresh_ghost_of_previous(ReplayState& replay) {
  if (const auto* vn1 = std::get_if<sim::Vn1StructImage>(&replay.previous)) refresh_replay_ghost(replay, *vn1);
  if (const auto* vn2 = std::get_if<sim::Vn2StructImage>(&replay.previous)) refresh_replay_ghost(replay, *vn2);
}

void rebuild_seat_from(sim::SimSession& session, const sim::Vn1StructImage& image, uint16_t human_slot) {
  const sim::Vn1PlayerBytes& player = image.players[image.local_player];
  // The first argument is left empty because only the capture column of the resulting rows is
  // used, by set_pose_field.
  rebuild_seat(session, sim::cap_u8(player, sim::vn1_player::control),
               sim::pose_diff_vn1({}, sim::widen_vn1_thing(image.things[human_slot]), sim::widen_vn1_player(player)),
               false);
}

void rebuild_seat_from(sim::SimSession& session, const sim::Vn2StructImage& image, uint16_t human_slot) {
  const sim::Vn2PlayerBytes& player = image.players[image.local_player];
  rebuild_seat(session, sim::cap_u8(player, sim::vn2_player::control),
               sim::pose_diff_vn2({}, {}, sim::widen_vn2_thing(image.things[human_slot]), sim::widen_vn2_player(player)),
               !session.world->g.t.ceiling.empty());
}

// The captured state imported into the World and the local seat rebuilt from it; the row's image
// becomes the previous one.
std::optional<RetailRowError> retail_reanchor(ReplayState& replay, sim::SimSession& session, const formats::TickRecord& row,
                                       CaptureImage image) {
  if (!session.world || !replay.start_terrain) return RetailRowError{"no world"};
  sim::World& world = *session.world;
  // The start planes go back before the import, and the planes gathered from the take's terrain
  // records are laid over them after it, so the later state wins.
  if (Status restored = sim::apply_terrain_planes(world, *replay.start_terrain); !restored)
    return RetailRowError{"terrain: " + restored.error().message};
  // A placeholder that one of the two branches below replaces.
  Result<sim::CaptureImportReport> imported = make_error("no image");
  if (const auto* vn1 = std::get_if<sim::Vn1StructImage>(&image)) {
    imported = sim::bind_take_to_world(world, *vn1);
  } else {
    // The caller passes a freshly decoded image, so what is not a first-game image is a
    // second-game one; an empty variant would make std::get throw.
    const auto& vn2 = std::get<sim::Vn2StructImage>(image);
    if (replay.level_table) sim::replace_level_table(world, *replay.level_table);
    // The capture's campaign gate is the World's no-experience flag: the level build gives the
    // gate's witness its bit exactly when the flag is set.
    world.level_flags[1] = replay.campaign_gate ? 1 : 0;
    imported = sim::apply_take_tick(world, vn2);
  }
  if (!imported) return RetailRowError{"import: " + imported.error().message};
  if (replay.recorded_terrain) {
    if (std::optional<formats::TerrainCorePlanes> core = formats::terrain_core_planes(*replay.recorded_terrain)) {
      if (Status put = sim::apply_static_terrain(world, core->height, core->type, core->ceiling, core->angle); !put)
        return RetailRowError{"terrain: " + put.error().message};
    }
  }
  // Shading is passed on only if the take declared it and recorded terrain exists; otherwise the
  // seeding gets no plane.
  std::optional<std::span<const uint8_t>> shading;
  if (replay.shading_declared && replay.recorded_terrain)
    shading = formats::terrain_plane_by_name(*replay.recorded_terrain, "shading");
  // The third argument says whether the row carried a terrain random word, so an absent word,
  // passed as 0, can be told from a recorded 0.
  if (Status seeded = sim::apply_replay_seeds(world, shading, row.terrain_rand ? 1 : 0, row.terrain_rand.value_or(0));
      !seeded)
    return RetailRowError{"capture lanes: " + seeded.error().message};
  const uint16_t human_slot = imported->vaskel_slot;
  // The slot comes from the import that just ran, so it has to be checked against this image
  // before the seat is rebuilt from it.
  const std::optional<std::string> fault =
      std::visit([&](const auto& img) { return capture_rows_fault(img, human_slot, session); }, image);
  if (fault) return RetailRowError{*fault};
  std::visit([&](const auto& img) { rebuild_seat_from(session, img, human_slot); }, image);
  session.flags[g_local_seat] = 0;
  // Runs after rebuild_seat_from has written the seat's pose row and the flags are cleared.
  sim::load_seat_pose(session, g_local_seat);
  // Reached only when every step above succeeded, so a failed re-anchor leaves the segment count,
  // the mount slot and the previous image alone. The World may be partly changed by then, but the
  // caller ends the replay on such a failure.
  replay.segments += 1;
  // Tells the consumer of the next input that the World was replaced; replay_check uses it to stop
  // a recording at the gap.
  replay.resynced = true;
  replay.human_slot = human_slot;
  replay.previous = std::move(image);
  replay.previous_tick = row.t;
  refresh_ghost_of_previous(replay);
  return std::nullopt;
}

// What one row of the capture gives: a tick's input, nothing (read the next row), or the end.
struct RetailRow {
  enum class Kind : uint8_t { next, tick, end } kind = Kind::next;
  sim::FlightInput input;
};

RetailRow retail_end_row() { return RetailRow{RetailRow::Kind::end, {}}; }

// Turns one captured row into an input, or into nothing when the row only anchors, pauses or lacks
// an image. The row's image is compared with replay.previous to recover what the player pressed,
// then takes its place. The input is not stepped here; the caller does that.
RetailRow retail_row(ReplayState& replay, sim::SimSession& session, formats::TickRecord& row) {
  // Marks the take as cut short, which tells a failure apart from a normal end of the rows, and
  // names the tick in the message.
  const auto fail = [&](const std::string& message) {
    replay.cut_short = true;
    platform::write_stderr("replay: t=" + std::to_string(row.t) + ": " + message + "\n");
    return retail_end_row();
  };
  // Applied before the image is looked at, so rows without an image also keep the recorded terrain
  // current for a later re-anchor. A bad terrain record is reported but does not end the replay.
  if (replay.recorded_terrain && row.terrain) {
    if (Status applied = formats::apply_terrain_record(*replay.recorded_terrain, *row.terrain); !applied)
      platform::write_stderr("replay: t=" + std::to_string(row.t) + ": terrain: " + applied.error().message + "\n");
  }
  if (!row.state_image) {
    // With the previous image dropped, the next row that has one cannot count as following and
    // re-anchors.
    replay.previous = std::monostate{};
    return {};
  }
  CaptureImage image;
  if (replay.second_game) {
    Result<sim::Vn2StructImage> decoded = formats::decode_vn2_struct_image(*row.state_image);
    if (!decoded) return fail(decoded.error().message);
    image = std::move(*decoded);
  } else {
    Result<sim::Vn1StructImage> decoded = formats::decode_vn1_struct_image(*row.state_image);
    if (!decoded) return fail(decoded.error().message);
    image = std::move(*decoded);
  }
  const formats::JsonValue* recorded = row.input ? &*row.input : nullptr;
  // The tracker is fed before the test for a gap, so clicks on rows that only re-anchor are seen
  // too. For the first game the call is skipped.
  const bool click = replay.second_game && formats::recover_click_event(replay.click_tracker, recorded);

  // The request is taken once. It forces a re-anchor on this row even when its tick directly
  // follows the last one.
  const bool resync = std::exchange(replay.permadeath_pending, false);
  if (resync) {
    replay.permadeath_resyncs += 1;
    if (!replay.second_game && session.world) sim::reset_level_table(*session.world);
  }
  // A row follows only if the last image was of the same game and exactly one tick earlier: after
  // tick 41, row 42 follows and row 44 re-anchors. Testing row.t > 0 first keeps the subtraction
  // from going below zero.
  const bool follows = !resync && replay.previous.index() == image.index() && row.t > 0 &&
                       replay.previous_tick == row.t - 1;
  if (!follows) {
    // The anchoring row gives no input, since recovery needs two successive images; the first
    // input comes from a later row.
    if (std::optional<RetailRowError> error = retail_reanchor(replay, session, row, std::move(image)))
      return fail(error->message);
    return {};
  }

  formats::RecoveredInput recovered;
  bool paused = false;
  std::optional<formats::ObsVn1> obs;
  if (const auto* vn1 = std::get_if<sim::Vn1StructImage>(&image)) {
    const auto& previous = std::get<sim::Vn1StructImage>(replay.previous);
    if (row.obs) {
      // If the observation is missing or does not parse, obs stays empty. Both first-game tests
      // then fail, so the row is a normal tick with skipped pacing.
      if (Result<formats::ObsVn1> parsed = formats::read_obs_vn1(*row.obs)) obs = std::move(*parsed);
    }
    recovered = formats::recover_vn1_input(previous, *vn1, recorded);
    paused = vn1_paused_frame(obs, previous);
  } else {
    const auto& vn2 = std::get<sim::Vn2StructImage>(image);
    const auto& previous = std::get<sim::Vn2StructImage>(replay.previous);
    recovered = formats::recover_vn2_input(previous, vn2, click, recorded);
    paused = formats::capture_rng_step_matches(previous, vn2);
  }
  // The mount slot dates from the last re-anchor, so it is checked against this row's image as
  // well. The check also covers the World dereferenced next.
  if (std::optional<std::string> fault =
          std::visit([&](const auto& img) { return capture_rows_fault(img, replay.human_slot, session); }, image))
    return fail(*fault);
  sim::World& world = *session.world;

  // A paused frame moves the random word on without a session step. In the first game a spell
  // choice made during the pause is still applied, because no input will carry it.
  if (paused) {
    sim::frame_rand_step(world);
    if (!replay.second_game && (recovered.equip_left || recovered.equip_right))
      sim::grant_selected_spells(world, g_local_seat, recovered.equip_left ? 1 : 0, recovered.equip_left.value_or(0),
                                 recovered.equip_right ? 1 : 0, recovered.equip_right.value_or(0));
    replay.paused += 1;
  } else {
    if (replay.second_game) {
      const auto& current = std::get<sim::Vn2StructImage>(image);
      const auto& previous = std::get<sim::Vn2StructImage>(replay.previous);
      if (std::optional<sim::AutosaveReport> report = sim::replay_autosave_hook(world, previous, current)) {
        char mask[16];
        std::snprintf(mask, sizeof mask, "%#x", static_cast<unsigned>(report->rebind_mask));
        platform::write_stderr("replay: t=" + std::to_string(row.t) + ": level-start autosave — free stack rebuilt (" +
                               std::to_string(report->free_stack) + " deep), " + std::to_string(report->watching) +
                               " StageVar watch row(s) severed, retail fired mask " + mask + " (not applied)\n");
      }
    }
    // One missing axis is enough to count a miss, and a tick counts once even if both are missing.
    if (!recovered.stick_x || !recovered.stick_y) replay.recovery_misses += 1;
    const uint8_t move = static_cast<uint8_t>(recovered.control & 0xFF);
    // 48 is 0x30, bits 4 and 5 together. A non-zero strafe is then moved 4 away from zero before
    // the step: 10 becomes 14, -10 becomes -14, and 0 stays.
    if (!replay.second_game && move == 48) {
      int16_t& strafe = session.poses[g_local_seat].strafe;
      if (strafe > 0) strafe = static_cast<int16_t>(strafe + 4);
      if (strafe < 0) strafe = static_cast<int16_t>(strafe - 4);
    }
    bool paced = false;
    if (replay.second_game) {
      paced = formats::capture_counter_steps_by_one(std::get<sim::Vn2StructImage>(replay.previous),
                                                     std::get<sim::Vn2StructImage>(image));
    } else {
      paced = vn1_paced(obs, std::get<sim::Vn1StructImage>(replay.previous));
    }
    replay.pacing = paced ? Pacing::one_frame : Pacing::skipped;
    replay.ticks += 1;
  }
  // Done for paused rows too; otherwise the next row would not follow and would force a needless
  // re-anchor.
  replay.previous = std::move(image);
  replay.previous_tick = row.t;
  refresh_ghost_of_previous(replay);
  if (paused) return {};
  return RetailRow{RetailRow::Kind::tick, input_of_recovery(recovered, replay.second_game)};
}

}  // namespace

// One call may read many rows, since anchors, pauses and rows without an image give no input. An
// empty result means the rows ran out or a row failed; replay.cut_short is set in the second case.
std::optional<sim::FlightInput> conformance_step(ReplayState& replay, sim::SimSession& session) {
  for (;;) {
    std::optional<formats::TickRecord> read = next_replay_row(replay);
    if (!read) return std::nullopt;
    RetailRow produced = retail_row(replay, session, *read);
    if (produced.kind == RetailRow::Kind::end) return std::nullopt;
    if (produced.kind == RetailRow::Kind::tick) return produced.input;
  }
}

}  // namespace ruv::app
