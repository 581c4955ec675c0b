/*
 * Binds the observation structs to their JSON keys through constant tables, and reads and writes
 * them with the shared record code. Each field table feeds a record description, which serves
 * twice: wrapped as a JsonType for the header's json_type overloads, and passed directly to that
 * record's writer. A new field therefore needs a change in the struct and in its one table.
 */
#include "formats/capture_obs.hpp"

#include "formats/json_record.hpp"

namespace ruv::formats {

namespace {

// Given to the fields held in std::optional and to no others. When a field changes between plain
// and optional, change this mark with it.
constexpr JsonAbsent kObjectOnly = JsonAbsent::object_only;

// Entries follow the order of the struct's members, which matters for the array form, where a
// value has no key to identify it. Insert a new field at the same place in both. The member is
// class_ because class is a C++ keyword; the key has no underscore.
constexpr JsonFieldDesc kEntObsFields[] = {
    json_field<&EntObsVn1::slot>("slot"),           json_field<&EntObsVn1::class_>("class"),
    json_field<&EntObsVn1::model>("model"),         json_field<&EntObsVn1::sclass>("sclass"),
    json_field<&EntObsVn1::smodel>("smodel"),       json_field<&EntObsVn1::flags>("flags"),
    json_field<&EntObsVn1::id>("id"),               json_field<&EntObsVn1::life>("life"),
    json_field<&EntObsVn1::max_life>("max_life"),   json_field<&EntObsVn1::x>("x"),
    json_field<&EntObsVn1::y>("y"),                 json_field<&EntObsVn1::z>("z"),
    json_field<&EntObsVn1::heading>("heading"),     json_field<&EntObsVn1::pitch>("pitch"),
    json_field<&EntObsVn1::target_yaw>("target_yaw"), json_field<&EntObsVn1::speed>("speed"),
    json_field<&EntObsVn1::mana>("mana"),           json_field<&EntObsVn1::mana_max>("mana_max"),
    json_field<&EntObsVn1::chase>("chase"),         json_field<&EntObsVn1::owner_ptr>("owner_ptr"),
    json_field<&EntObsVn1::tick_byte>("tick_byte"), json_field<&EntObsVn1::rand>("rand"),
};
constexpr JsonRecordDesc kEntObs{"EntObsVn1", kEntObsFields};

// Embedded by both WizardVn1 and PlayerJoinVn1 under the key flight, so a change here alters both.
constexpr JsonFieldDesc kFlightFields[] = {
    json_field<&FlightVn1::cmd_speed>("cmd_speed"), json_field<&FlightVn1::strafe>("strafe"),
    json_field<&FlightVn1::roll_acc>("roll_acc"),   json_field<&FlightVn1::pitch_acc>("pitch_acc"),
};
constexpr JsonRecordDesc kFlight{"FlightVn1", kFlightFields};

// An absent hand stays empty in the struct, which keeps it apart from a recorded 0.
constexpr JsonFieldDesc kWizardFields[] = {
    json_field<&WizardVn1::index>("index"),
    json_field<&WizardVn1::play_index>("play_index"),
    json_field<&WizardVn1::hand_left>("hand_left", kObjectOnly),
    json_field<&WizardVn1::hand_right>("hand_right", kObjectOnly),
    json_field<&WizardVn1::castle>("castle"),
    json_field<&WizardVn1::flight>("flight"),
};
constexpr JsonRecordDesc kWizard{"WizardVn1", kWizardFields};

// Describes both the elements of the observation's control list and the player's own optional
// control. The two aim fields are signed bytes, -128 to 127, unlike the opcode and parameter bytes
// beside them.
constexpr JsonFieldDesc kControlFields[] = {
    json_field<&ControlVn1::player>("player"),           json_field<&ControlVn1::opcode>("opcode"),
    json_field<&ControlVn1::param1>("param1"),           json_field<&ControlVn1::param2>("param2"),
    json_field<&ControlVn1::aim_yaw>("aim_yaw"),         json_field<&ControlVn1::aim_pitch>("aim_pitch"),
    json_field<&ControlVn1::move_fire>("move_fire"),     json_field<&ControlVn1::thrust>("thrust"),
    json_field<&ControlVn1::decel>("decel"),             json_field<&ControlVn1::strafe_left>("strafe_left"),
    json_field<&ControlVn1::strafe_right>("strafe_right"), json_field<&ControlVn1::fire_left>("fire_left"),
    json_field<&ControlVn1::fire_right>("fire_right"),
};
constexpr JsonRecordDesc kControl{"ControlVn1", kControlFields};

// Here control is one optional record, while the same key in the observation holds a list.
constexpr JsonFieldDesc kPlayerFields[] = {
    json_field<&PlayerJoinVn1::vaskel_slot>("vaskel_slot"),
    json_field<&PlayerJoinVn1::life>("life"),
    json_field<&PlayerJoinVn1::max_life>("max_life"),
    json_field<&PlayerJoinVn1::mana>("mana"),
    json_field<&PlayerJoinVn1::mana_max>("mana_max"),
    json_field<&PlayerJoinVn1::x>("x"),
    json_field<&PlayerJoinVn1::y>("y"),
    json_field<&PlayerJoinVn1::z>("z"),
    json_field<&PlayerJoinVn1::heading>("heading"),
    json_field<&PlayerJoinVn1::pitch>("pitch"),
    json_field<&PlayerJoinVn1::speed>("speed"),
    json_field<&PlayerJoinVn1::hand_left>("hand_left", kObjectOnly),
    json_field<&PlayerJoinVn1::hand_right>("hand_right", kObjectOnly),
    json_field<&PlayerJoinVn1::castle>("castle"),
    json_field<&PlayerJoinVn1::flight>("flight"),
    json_field<&PlayerJoinVn1::control>("control", kObjectOnly),
};
constexpr JsonRecordDesc kPlayer{"PlayerJoinVn1", kPlayerFields};

// The three lists are plain vectors without the optional mark: they may be empty, but that is not
// the same as being left out.
constexpr JsonFieldDesc kObsFields[] = {
    json_field<&ObsVn1::rng>("rng"),
    json_field<&ObsVn1::n_active>("n_active"),
    json_field<&ObsVn1::local_player>("local_player"),
    json_field<&ObsVn1::player_count>("player_count"),
    json_field<&ObsVn1::wizards>("wizards"),
    json_field<&ObsVn1::control>("control"),
    json_field<&ObsVn1::player>("player", kObjectOnly),
    json_field<&ObsVn1::entities>("entities"),
};
constexpr JsonRecordDesc kObs{"ObsVn1", kObsFields};

}  // namespace

// constinit rejects run-time initialisation, so static initialisers in other source files can use
// these objects. They are const and get their external linkage from the extern declarations in the
// header.
constinit const JsonType kEntObsVn1Json = json_record_type(kEntObs);
constinit const JsonType kFlightVn1Json = json_record_type(kFlight);
constinit const JsonType kWizardVn1Json = json_record_type(kWizard);
constinit const JsonType kControlVn1Json = json_record_type(kControl);
constinit const JsonType kPlayerJoinVn1Json = json_record_type(kPlayer);
constinit const JsonType kObsVn1Json = json_record_type(kObs);

// The writers use the same descriptions as the JsonType objects, so the keys cannot drift apart
// between reading and writing.
void write_json(JsonWriter& w, const EntObsVn1& v) { write_json_record(w, kEntObs, v); }
void write_json(JsonWriter& w, const FlightVn1& v) { write_json_record(w, kFlight, v); }
void write_json(JsonWriter& w, const WizardVn1& v) { write_json_record(w, kWizard, v); }
void write_json(JsonWriter& w, const ControlVn1& v) { write_json_record(w, kControl, v); }
void write_json(JsonWriter& w, const PlayerJoinVn1& v) { write_json_record(w, kPlayer, v); }
void write_json(JsonWriter& w, const ObsVn1& v) { write_json_record(w, kObs, v); }

Result<ObsVn1> read_obs_vn1(std::string_view text) {
  // The type argument selects the description, and a failure comes back as the Result's error
  // instead of a partly filled observation.
  return parse_json_document<ObsVn1>(text);
}

}  // namespace ruv::formats
