#pragma once
// The observation records of first-game captures: a tick line's `obs` member, read whole by the
// common record rules (object or array form, unknown keys skipped at every level). The replay's
// conformance step uses only `rng` and, of each observed thing, its slot, class, model, random word
// and tick byte; every other field is still checked for presence and type.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "formats/json.hpp"
#include "platform/result.hpp"

namespace ruv::formats {

struct EntObsVn1 {
  uint16_t slot = 0;
  uint8_t class_ = 0;
  uint8_t model = 0;
  uint8_t sclass = 0;
  uint8_t smodel = 0;
  uint32_t flags = 0;
  uint16_t id = 0;
  int32_t life = 0;
  uint32_t max_life = 0;
  double x = 0;
  double y = 0;
  int16_t z = 0;
  uint16_t heading = 0;
  uint16_t pitch = 0;
  uint16_t target_yaw = 0;
  int16_t speed = 0;
  uint32_t mana = 0;
  uint32_t mana_max = 0;
  uint16_t chase = 0;
  uint32_t owner_ptr = 0;
  uint8_t tick_byte = 0;
  uint32_t rand = 0;
};

struct FlightVn1 {
  int16_t cmd_speed = 0;
  int16_t strafe = 0;
  uint16_t roll_acc = 0;
  uint16_t pitch_acc = 0;
};

struct WizardVn1 {
  uint16_t index = 0;
  uint16_t play_index = 0;
  std::optional<uint16_t> hand_left;
  std::optional<uint16_t> hand_right;
  uint16_t castle = 0;
  FlightVn1 flight;
};

struct ControlVn1 {
  uint16_t player = 0;
  uint8_t opcode = 0;
  uint8_t param1 = 0;
  uint8_t param2 = 0;
  int8_t aim_yaw = 0;
  int8_t aim_pitch = 0;
  uint8_t move_fire = 0;
  bool thrust = false;
  bool decel = false;
  bool strafe_left = false;
  bool strafe_right = false;
  bool fire_left = false;
  bool fire_right = false;
};

struct PlayerJoinVn1 {
  uint16_t vaskel_slot = 0;
  int32_t life = 0;
  uint32_t max_life = 0;
  uint32_t mana = 0;
  uint32_t mana_max = 0;
  double x = 0;
  double y = 0;
  int16_t z = 0;
  uint16_t heading = 0;
  uint16_t pitch = 0;
  int16_t speed = 0;
  std::optional<uint16_t> hand_left;
  std::optional<uint16_t> hand_right;
  uint16_t castle = 0;
  FlightVn1 flight;
  std::optional<ControlVn1> control;
};

struct ObsVn1 {
  uint32_t rng = 0;
  uint32_t n_active = 0;
  uint16_t local_player = 0;
  uint16_t player_count = 0;
  std::vector<WizardVn1> wizards;
  std::vector<ControlVn1> control;
  std::optional<PlayerJoinVn1> player;
  std::vector<EntObsVn1> entities;
};

extern const JsonType kEntObsVn1Json;
constexpr const JsonType& json_type(EntObsVn1*) { return kEntObsVn1Json; }
extern const JsonType kFlightVn1Json;
constexpr const JsonType& json_type(FlightVn1*) { return kFlightVn1Json; }
extern const JsonType kWizardVn1Json;
constexpr const JsonType& json_type(WizardVn1*) { return kWizardVn1Json; }
extern const JsonType kControlVn1Json;
constexpr const JsonType& json_type(ControlVn1*) { return kControlVn1Json; }
extern const JsonType kPlayerJoinVn1Json;
constexpr const JsonType& json_type(PlayerJoinVn1*) { return kPlayerJoinVn1Json; }
extern const JsonType kObsVn1Json;
constexpr const JsonType& json_type(ObsVn1*) { return kObsVn1Json; }
// Writers, for the record tables (nothing writes observations).
void write_json(JsonWriter& w, const EntObsVn1& v);
void write_json(JsonWriter& w, const FlightVn1& v);
void write_json(JsonWriter& w, const WizardVn1& v);
void write_json(JsonWriter& w, const ControlVn1& v);
void write_json(JsonWriter& w, const PlayerJoinVn1& v);
void write_json(JsonWriter& w, const ObsVn1& v);

// One observation from the raw text of a tick line's `obs`: one value, then only white space.
Result<ObsVn1> read_obs_vn1(std::string_view text);

}  // namespace ruv::formats
