#pragma once
// The state hash and the sectioned digest of a session: 64-bit FNV-1a over one fixed byte stream
// of the session's state (its tick, flight tier, flags, free-flight map and World). Netplay peers,
// replays and recordings compare the hash; the digest cuts the same stream into named sections so
// that two digests name where two copies part.
//
// The stream is written once, over a sink: a plain hash word, a SectionHasher or a ByteTap (the
// bytes and section starts, for tests). Hash, digest and tap therefore feed the same bytes.
//
// Feed rules: integers little-endian at their stored width; lengths and declared array lengths as
// u64 counts; enumerations and option tags as u64 discriminants; f32 by bit pattern (-0 differs
// from +0); maps in key order; some members only when not at their default, some behind a marker
// byte; padding and members not listed never.
//
// The value is the same on every processor: the vector path (fnv1a.hpp) feeds the same bytes and
// computes the same FNV-1a; RUV_HASH_PLAIN (read once) keeps a process on the plain path.
//
// RUV_HASH_EXCLUDE_VASKEL (read once): the World body is fed from a copy in which seat 0's vaskel
// is unlinked, its mail moved to seat 0's mail row when it holds the seat's mail, and blanked.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim/engine/world.hpp"
#include "sim/fnv1a.hpp"
#include "sim/session.hpp"

namespace ruv::sim {

struct SectionRow {
  std::string name;
  uint64_t hash = kFnvOffsetBasis;
  bool operator==(const SectionRow&) const = default;
};
// Rows in the order their sections were opened; names are unique.
using SectionDigest = std::vector<SectionRow>;

// The working state of a digest: every byte goes into the running total and, while a section is
// open, into the open section's hash.
struct SectionHasher {
  SectionDigest finished;
  std::optional<std::string> open_name;
  uint64_t open_hash = kFnvOffsetBasis;
  uint64_t total = kFnvOffsetBasis;

  void feed(const uint8_t* p, size_t n) {
    uint64_t t = total, s = open_hash;
    for (size_t i = 0; i < n; ++i) {
      t = (t ^ p[i]) * kFnvPrime;
      s = (s ^ p[i]) * kFnvPrime;
    }
    total = t;
    if (open_name) open_hash = s;
  }
};

// Closes the open section (appending its row) and opens `name` at the offset basis, which it returns.
uint64_t open_section(SectionHasher& h, std::string name);
// Closes the open section; returns the running total and the rows.
struct FinishedDigest {
  uint64_t total = kFnvOffsetBasis;
  SectionDigest rows;
};
FinishedDigest finish_digest(SectionHasher h);

// Every byte fed, with the offset at which each section starts.
struct ByteTap {
  std::vector<uint8_t> bytes;
  std::vector<std::pair<std::string, size_t>> sections;
};

// ---- The World ----

// Feeds the World body (terrain, baked tables, pool and the engine's lists and registers) into
// `state`, continuing it. The World itself, never the exclusion copy.
void world_state_hash(const World& world, uint64_t& state);
// The body's "g." sections; the last, "g.vn2_slow", is left open.
void world_group_digest(const World& world, SectionHasher& h);
// FNV-1a of the body (or its exclusion copy) and the level table, seat records, rivals, kill
// tally, seat positions, duel rows, start markers, latches, stages, spellbooks, spell rings,
// cheats, second-game rivals and stage variables, then the world's tail ("world_tail": the further
// members the tick reads and the snapshot's members no earlier section feeds).
uint64_t world_hash(const World& world);
// The same bytes as world_hash in sections; opens its own sections and leaves the last open.
void world_section_digest(const World& world, SectionHasher& h);

// ---- The session ----

uint64_t session_hash(const SimSession& session);
// The session's rows ("sim.tick" ... "world"), then, with a World, the World's sections.
SectionDigest session_section_digest(const SimSession& session);
// One line per section where "here" and "there" part: "{name}", "{name}: here {brief} / there
// {brief}" for an entity, "{name}: here only", "{name}: there only". The "world" row is skipped.
std::vector<std::string> diff_section_digests(const SimSession& here, const SimSession& there);

// The bytes that session_hash feeds (the World enters them as its world_hash), with the starts
// of the session rows; and the bytes that world_hash feeds, with the starts of the World's
// sections (the "g." ones are world_state_hash's).
ByteTap tap_session_bytes(const SimSession& session);
ByteTap tap_world_bytes(const World& world);

// ---- Either path ----

// The entry points above take the process's hash_path(); these take the path, so that one process
// can compare the plain and the vector path (which needs fnv1a_wide_available()). The tap's bytes
// are packed along the path.
uint64_t world_hash(const World& world, HashPath path);
uint64_t session_hash(const SimSession& session, HashPath path);
ByteTap tap_session_bytes(const SimSession& session, HashPath path);
ByteTap tap_world_bytes(const World& world, HashPath path);

// ---- Record feeds (hash word and sectioned twin feed the same bytes) ----

void hash_spellbook(const SpellBook& book, uint64_t& state);
void digest_spellbook(const SpellBook& book, SectionHasher& h);
void hash_seat_ring(const std::array<uint16_t, 24>& ring, uint64_t& state);
void digest_seat_ring(const std::array<uint16_t, 24>& ring, SectionHasher& h);
void hash_tally_row(const std::array<uint16_t, 8>& row, uint64_t& state);
void digest_tally_row(const std::array<uint16_t, 8>& row, SectionHasher& h);
void hash_level_table_rows(const std::vector<LevelTableRow>& rows, uint64_t& state);
void digest_level_table_rows(const std::vector<LevelTableRow>& rows, SectionHasher& h);
void hash_vn1_rivals(const std::vector<RivalVn1>& rivals, uint64_t& state);
void digest_vn1_rivals(const std::vector<RivalVn1>& rivals, SectionHasher& h);
void hash_vn2_rivals(const std::vector<RivalVn2>& rivals, uint64_t& state);
void digest_vn2_rivals(const std::vector<RivalVn2>& rivals, SectionHasher& h);
void hash_stage_var_rows(const std::vector<StageVarRow>& rows, uint64_t& state);
void digest_stage_var_rows(const std::vector<StageVarRow>& rows, SectionHasher& h);
void hash_spell_records(const std::vector<SpellRecord>& spells, uint64_t& state);
void digest_spell_records(const std::vector<SpellRecord>& spells, SectionHasher& h);
void hash_seat_mail(const SeatMail& mail, uint64_t& state);
void digest_mail_slots(const SeatMail& mail, SectionHasher& h);
void hash_whirl_record(const PlayerWhirl& whirl, uint64_t& state);
void digest_whirl_record(const PlayerWhirl& whirl, SectionHasher& h);
void hash_chassis(const Chassis& chassis, uint64_t& state);
void digest_chassis(const Chassis& chassis, SectionHasher& h);
void digest_controller_row(const ControllerRow& row, SectionHasher& h);

// Slice feeders: the list's elements, no length; the marker ones skip zeros.
void hash_player_damage(const std::vector<uint64_t>& list, SectionHasher& h);
void hash_player_knock(const std::vector<SeatKnock>& list, SectionHasher& h);
void hash_player_deflect_debit(const std::vector<uint32_t>& list, SectionHasher& h);
void hash_vn2_player_drain(const std::vector<uint32_t>& list, SectionHasher& h);
void hash_vn2_scrolls(const std::vector<uint32_t>& list, SectionHasher& h);
void hash_vn2_spell_tokens(const std::vector<uint32_t>& list, SectionHasher& h);
void hash_vn2_rebound_precise(const std::vector<uint32_t>& list, SectionHasher& h);
void hash_vn2_mobilize(const std::vector<uint32_t>& list, SectionHasher& h);

}  // namespace ruv::sim
