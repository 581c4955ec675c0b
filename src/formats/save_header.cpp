/*
 * Turns a SaveHeader into the text of save.json and parses that text back. Reading is driven by
 * the field tables, while writing is done by hand, one entry writer after another on a shared
 * JsonWriter. The two sides are joined only by their key strings, so a new or renamed field has to
 * be changed in the struct, in its table and in the writer together.
 */
#include "formats/save_header.hpp"

#include "formats/json_record.hpp"

namespace ruv::formats {

namespace {

constexpr auto kHeaderDefault = JsonAbsent::defaulted;

// The two model names must stay defaulted, because ser_in_level leaves out their keys when they
// hold no value.
constexpr JsonFieldDesc kInLevelFields[] = {
    json_field<&InLevel::bundle>("bundle"),
    json_field<&InLevel::entry_sha256>("entry_sha256"),
    json_field<&InLevel::snapshot_version>("snapshot_version"),
    json_field<&InLevel::tick>("tick", kHeaderDefault),
    json_field<&InLevel::mana_pct>("mana_pct", kHeaderDefault),
    json_field<&InLevel::thrust_model>("thrust_model", kHeaderDefault),
    json_field<&InLevel::altitude_model>("altitude_model", kHeaderDefault),
};
constexpr JsonRecordDesc kInLevel{"InLevel", kInLevelFields};

// The last four entries must stay defaulted, since the writer omits them when they are absent or
// empty. The others marked so are always written, but a text without them is still accepted.
constexpr JsonFieldDesc kSaveHeaderFields[] = {
    json_field<&SaveHeader::save_version>("save_version"),
    json_field<&SaveHeader::game>("game"),
    json_field<&SaveHeader::label>("label"),
    json_field<&SaveHeader::saved_unix>("saved_unix", kHeaderDefault),
    json_field<&SaveHeader::campaign_level>("campaign_level"),
    json_field<&SaveHeader::level>("level", kHeaderDefault),
    json_field<&SaveHeader::bake_epoch>("bake_epoch", kHeaderDefault),
    json_field<&SaveHeader::resume>("resume", kHeaderDefault),
    json_field<&SaveHeader::vn1_spell_ring>("vn1_spell_ring", kHeaderDefault),
    json_field<&SaveHeader::vn1_quick_keys>("vn1_quick_keys", kHeaderDefault),
    json_field<&SaveHeader::vn2_map_stats>("vn2_map_stats", kHeaderDefault),
};
constexpr JsonRecordDesc kSaveHeader{"SaveHeader", kSaveHeaderFields};

}  // namespace

void ser_field_u32(JsonWriter& w, std::string_view key, uint32_t value) {
  w.key(key);
  w.u64(value);
}

void ser_field_u64(JsonWriter& w, std::string_view key, uint64_t value) {
  w.key(key);
  w.u64(value);
}

void ser_field_string(JsonWriter& w, std::string_view key, std::string_view value) {
  w.key(key);
  w.string(value);
}

// Stores the game by its text name, not its enum number, so reordering the enumerators leaves
// existing saves readable.
void ser_field_game_id(JsonWriter& w, std::string_view key, sim::GameId value) {
  w.key(key);
  w.string(sim::to_string(value));
}

// Goes out as a number just as stored; no limit of 100 is applied here.
void ser_field_mana_pct(JsonWriter& w, std::string_view key, uint8_t value) {
  w.key(key);
  w.u64(value);
}

// The null branch is not reached from ser_in_level, which calls this only when a name is present.
void ser_field_model_name(JsonWriter& w, std::string_view key, const std::optional<std::string>& value) {
  w.key(key);
  if (value) {
    w.string(*value);
  } else {
    w.null();
  }
}

// Writes no key, so the caller must have placed one first, as ser_field_resume does, or be at a
// spot where a bare value fits.
void ser_in_level(const InLevel& in_level, JsonWriter& w) {
  w.begin_object();
  ser_field_string(w, "bundle", in_level.bundle);
  ser_field_string(w, "entry_sha256", in_level.entry_sha256);
  ser_field_u32(w, "snapshot_version", in_level.snapshot_version);
  ser_field_u64(w, "tick", in_level.tick);
  ser_field_mana_pct(w, "mana_pct", in_level.mana_pct);
  if (in_level.thrust_model) ser_field_model_name(w, "thrust_model", in_level.thrust_model);
  if (in_level.altitude_model) ser_field_model_name(w, "altitude_model", in_level.altitude_model);
  w.end_object();
}

void ser_field_resume(JsonWriter& w, std::string_view key, const std::optional<InLevel>& value) {
  w.key(key);
  if (value) {
    ser_in_level(*value, w);
  } else {
    w.null();
  }
}

// A present ring gives 24 numbers, zeros included; null stands for the whole ring being absent.
void ser_field_spell_ring(JsonWriter& w, std::string_view key, const std::optional<std::array<uint8_t, 24>>& value) {
  w.key(key);
  if (!value) {
    w.null();
    return;
  }
  w.begin_array();
  for (uint8_t slot : *value) w.u64(slot);
  w.end_array();
}

// Null has two levels here: in place of the array when there are no keys at all, and inside it for
// an empty slot. The inner nulls keep positions fixed: 5 in the first slot, nothing in the second
// and 7 in the third begin the array with 5, null, 7.
void ser_field_quick_keys(JsonWriter& w, std::string_view key,
                          const std::optional<std::array<std::optional<uint8_t>, 10>>& value) {
  w.key(key);
  if (!value) {
    w.null();
    return;
  }
  w.begin_array();
  for (const std::optional<uint8_t>& slot : *value) {
    if (slot) {
      w.u64(*slot);
    } else {
      w.null();
    }
  }
  w.end_array();
}

// Has no null form: an empty list would give an empty array, though the header writer skips the
// entry in that case.
void ser_field_map_stats(JsonWriter& w, std::string_view key, const std::vector<uint32_t>& value) {
  w.key(key);
  w.begin_array();
  for (uint32_t stat : value) w.u64(stat);
  w.end_array();
}

// The order of the calls is the order of the keys in the text. No value is checked, so
// save_version is written as the caller set it.
std::string write_save_header_json(const SaveHeader& header) {
  JsonWriter w(JsonWriter::Style::pretty);
  w.begin_object();
  ser_field_u32(w, "save_version", header.save_version);
  ser_field_game_id(w, "game", header.game);
  ser_field_string(w, "label", header.label);
  ser_field_u64(w, "saved_unix", header.saved_unix);
  ser_field_u32(w, "campaign_level", header.campaign_level);
  ser_field_u32(w, "level", header.level);
  ser_field_u32(w, "bake_epoch", header.bake_epoch);
  if (header.resume) ser_field_resume(w, "resume", header.resume);
  if (header.vn1_spell_ring) ser_field_spell_ring(w, "vn1_spell_ring", header.vn1_spell_ring);
  if (header.vn1_quick_keys) ser_field_quick_keys(w, "vn1_quick_keys", header.vn1_quick_keys);
  if (!header.vn2_map_stats.empty()) ser_field_map_stats(w, "vn2_map_stats", header.vn2_map_stats);
  w.end_object();
  return w.take();
}

// Other source files reach these two through json_type. Being constinit, they are ready before any
// dynamic initialisation runs, so start-up order between files does not matter.
constinit const JsonType kSaveHeaderJson = json_record_type(kSaveHeader);
constinit const JsonType kInLevelJson = json_record_type(kInLevel);

// Does not compare save_version with the supported one; read_header_member does that before it
// calls this.
Result<SaveHeader> parse_save_header(std::string_view bytes) {
  return parse_json_document<SaveHeader>(bytes);
}

}  // namespace ruv::formats
