#pragma once
// The save header of a save slot ("save.json"): the records SaveHeader and InLevel, the text
// writer and its entry writers, and the record readers.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/json.hpp"
#include "sim/game_id.hpp"

namespace ruv::formats {

// The resume record of a save taken during play.
struct InLevel {
  std::string bundle;
  std::string entry_sha256;
  uint32_t snapshot_version = 0;
  uint64_t tick = 0;
  uint8_t mana_pct = 0;
  std::optional<std::string> thrust_model;
  std::optional<std::string> altitude_model;

  friend bool operator==(const InLevel&, const InLevel&) = default;
};

struct SaveHeader {
  uint32_t save_version = 0;
  sim::GameId game = sim::GameId::vn1;
  std::string label;
  uint64_t saved_unix = 0;
  uint32_t campaign_level = 0;
  uint32_t level = 0;
  uint32_t bake_epoch = 0;
  std::optional<InLevel> resume;
  std::optional<std::array<uint8_t, 24>> vn1_spell_ring;
  std::optional<std::array<std::optional<uint8_t>, 10>> vn1_quick_keys;
  std::vector<uint32_t> vn2_map_stats;

  friend bool operator==(const SaveHeader&, const SaveHeader&) = default;
};

// The text of "save.json" without its final line feed: pretty JSON with two spaces per level;
// absent optional entries and an empty map-statistics list are left out. Cannot fail.
std::string write_save_header_json(const SaveHeader& header);

// Entry writers: one entry (key and value) of the object open in a pretty writer.
void ser_field_u32(JsonWriter& w, std::string_view key, uint32_t value);
void ser_field_u64(JsonWriter& w, std::string_view key, uint64_t value);
void ser_field_string(JsonWriter& w, std::string_view key, std::string_view value);
void ser_field_game_id(JsonWriter& w, std::string_view key, sim::GameId value);
void ser_field_mana_pct(JsonWriter& w, std::string_view key, uint8_t value);
// null when absent.
void ser_field_model_name(JsonWriter& w, std::string_view key, const std::optional<std::string>& value);
void ser_field_resume(JsonWriter& w, std::string_view key, const std::optional<InLevel>& value);
void ser_field_spell_ring(JsonWriter& w, std::string_view key, const std::optional<std::array<uint8_t, 24>>& value);
void ser_field_quick_keys(JsonWriter& w, std::string_view key,
                          const std::optional<std::array<std::optional<uint8_t>, 10>>& value);
void ser_field_map_stats(JsonWriter& w, std::string_view key, const std::vector<uint32_t>& value);
// The InLevel object at the writer's place.
void ser_in_level(const InLevel& in_level, JsonWriter& w);
inline void write_json(JsonWriter& w, const InLevel& v) { ser_in_level(v, w); }

// Record readers by the common reading rules.
extern const JsonType kSaveHeaderJson;
constexpr const JsonType& json_type(SaveHeader*) { return kSaveHeaderJson; }
extern const JsonType kInLevelJson;
constexpr const JsonType& json_type(InLevel*) { return kInLevelJson; }
Result<SaveHeader> parse_save_header(std::string_view bytes);

}  // namespace ruv::formats
