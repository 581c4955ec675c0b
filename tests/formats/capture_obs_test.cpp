// Observation records of first-game captures: object and array forms, object-only fields, the
// widths and kinds of every field type, and refusals anywhere inside the observation.
#include <gtest/gtest.h>

#include <string>

#include "formats/capture_obs.hpp"

namespace ruv::formats::capture_obs_test {
namespace {

const std::string kFlight = R"({"cmd_speed":-3,"strafe":0,"roll_acc":1,"pitch_acc":2})";
// The two aim values sit at the ends of the signed 8-bit range, so each successful read also
// checks that the limits are accepted.
const std::string kControl =
    R"({"player":0,"opcode":1,"param1":2,"param2":3,"aim_yaw":-128,"aim_pitch":127,"move_fire":9,)"
    R"("thrust":true,"decel":false,"strafe_left":false,"strafe_right":true,"fire_left":false,"fire_right":false})";
const std::string kWizard = R"({"index":1,"play_index":2,"castle":3,"flight":)" + kFlight + "}";

// The overrides are appended before the closing brace and must begin with a comma. They add keys
// and do not replace any, so naming a key that is already present makes a repeated key, which the
// reader refuses.
std::string entity(const std::string& overrides = "") {
  return R"({"slot":7,"class":5,"model":2,"sclass":0,"smodel":0,"flags":4,"id":7,"life":-5,"max_life":100,)"
         R"("x":12,"y":1.5e2,"z":-3,"heading":10,"pitch":20,"target_yaw":30,"speed":-4,"mana":0,"mana_max":0,)"
         R"("chase":0,"owner_ptr":4294967295,"tick_byte":255,"rand":305419896)" +
         overrides + "}";
}

// Leaves out the optional control and hand fields, so the bare record tests their absence and a
// caller adds them through extra, again with a leading comma.
std::string player(const std::string& extra = "") {
  return R"({"vaskel_slot":5,"life":1,"max_life":2,"mana":3,"mana_max":4,"x":1,"y":2,"z":3,"heading":4,)"
         R"("pitch":5,"speed":6,"castle":7,"flight":)" +
         kFlight + extra + "}";
}

// The entities text goes in as raw JSON, and an empty string gives an empty list. n_active stays 4
// whatever the list holds, so the accepted reads show that the reader does not compare the two.
std::string obs(const std::string& entities, const std::string& extra = "") {
  return R"({"rng":18816,"n_active":4,"local_player":0,"player_count":1,"wizards":[)" + kWizard +
         R"(],"control":[)" + kControl + R"(],"entities":[)" + entities + "]" + extra + "}";
}

TEST(FormatsCaptureObs, ReadsTheFieldsTheConformanceStepUses) {
  auto got = read_obs_vn1(obs(entity()));
  ASSERT_TRUE(got.ok()) << got.error().message;
  EXPECT_EQ(got->rng, 18816u);
  ASSERT_EQ(got->entities.size(), 1u);
  const EntObsVn1& e = got->entities[0];
  EXPECT_EQ(e.slot, 7);
  EXPECT_EQ(e.class_, 5);
  EXPECT_EQ(e.model, 2);
  EXPECT_EQ(e.rand, 305419896u);
  EXPECT_EQ(e.tick_byte, 255);
  EXPECT_EQ(e.life, -5);
  EXPECT_EQ(e.x, 12.0);
  // Coordinates may be written with an exponent: 1.5e2 reads as 150. Integer fields are stricter,
  // as the tick_byte case further down shows.
  EXPECT_EQ(e.y, 150.0);
  EXPECT_FALSE(got->player.has_value());
  EXPECT_FALSE(got->wizards[0].hand_left.has_value());
  EXPECT_TRUE(got->control[0].thrust);
}

TEST(FormatsCaptureObs, PlayerIsObjectOnlyAndItsOptionalsMayBeMissing) {
  // An explicit null and a missing key both give an empty player; the test above covers the
  // missing key.
  auto with_null = read_obs_vn1(obs("", R"(,"player":null)"));
  ASSERT_TRUE(with_null.ok());
  EXPECT_FALSE(with_null->player.has_value());
  auto with_player = read_obs_vn1(obs("", R"(,"player":)" + player()));
  ASSERT_TRUE(with_player.ok()) << with_player.error().message;
  ASSERT_TRUE(with_player->player.has_value());
  EXPECT_FALSE(with_player->player->control.has_value());
  EXPECT_FALSE(with_player->player->hand_left.has_value());
  auto with_control = read_obs_vn1(obs("", R"(,"player":)" + player(R"(,"hand_right":9,"control":)" + kControl)));
  ASSERT_TRUE(with_control.ok()) << with_control.error().message;
  EXPECT_EQ(with_control->player->hand_right, std::optional<uint16_t>(9));
  ASSERT_TRUE(with_control->player->control.has_value());

  // The array form: the seventh element must stand there, null or a record.
  const std::string head = R"([1,2,3,4,[],[],)";
  EXPECT_TRUE(read_obs_vn1(head + "null,[]]").ok());
  // Seven elements with the player left out: the entity list then stands in the player's place and
  // is refused, not shifted to the next field.
  EXPECT_FALSE(read_obs_vn1(R"([1,2,3,4,[],[],[]])").ok());
  // The forms can be mixed: an entity in object form is read inside an observation in array form.
  auto array_form = read_obs_vn1(head + "null,[" + entity() + "]]");
  ASSERT_TRUE(array_form.ok());
  EXPECT_EQ(array_form->entities[0].rand, 305419896u);
}

TEST(FormatsCaptureObs, UnknownKeysAreSkippedAtEveryLevel) {
  const std::string text =
      R"({"zz":[1,{"a":"b"}],"rng":5,"n_active":0,"local_player":0,"player_count":0,"wizards":[],"control":[],)"
      R"("entities":[)" + entity(R"(,"extra":{"deep":[null]})") + "]}";
  auto got = read_obs_vn1(text);
  ASSERT_TRUE(got.ok()) << got.error().message;
  EXPECT_EQ(got->rng, 5u);
  EXPECT_TRUE(read_obs_vn1(obs("")).ok());
}

TEST(FormatsCaptureObs, EveryFaultRefusesTheWholeObservation) {
  // Each value breaks one rule of its field: 256 and 65536 are one past 8 and 16 bits, -1 goes to
  // an unsigned field, and 2147483648 is one past the signed 32-bit range. A coordinate with a
  // fraction, a quoted number and an integer written as 1.0 are refused as well.
  const std::string bad_entity_fields[] = {
      R"(,"class":256)",      R"(,"slot":65536)",    R"(,"max_life":-1)", R"(,"life":2147483648)",
      R"(,"z":12.5)",         R"(,"rand":"1")",      R"(,"x":"1")",       R"(,"tick_byte":1.0)",
  };
  for (const std::string& field : bad_entity_fields) {
    // A repeated key is refused too, so each override goes into a record without its own key.
    std::string e = entity();
    // Cuts the key out from between its quotes: for ,"class":256 the name starts at index 2 and
    // the closing quote is at 7, which leaves 5 characters.
    const std::string key = field.substr(2, field.find('"', 2) - 2);
    // The search includes the opening quote, so "life" does not match inside "max_life".
    const size_t at = e.find("\"" + key + "\":");
    ASSERT_NE(at, std::string::npos) << key;
    // An entity's values are plain scalars without commas, so the next comma or brace ends the old
    // value.
    const size_t end = e.find_first_of(",}", at);
    e = e.substr(0, at) + field.substr(1) + e.substr(end);
    EXPECT_FALSE(read_obs_vn1(obs(e)).ok()) << e;
  }
  std::string control = kControl;
  // The length 13 is that of "thrust":true with its quotes, and a number in place of a boolean
  // must fail. Both lengths, here and in the aim_yaw loop, have to follow any change to kControl.
  control.replace(control.find(R"("thrust":true)"), 13, R"("thrust":1)");
  EXPECT_FALSE(read_obs_vn1(R"({"rng":1,"n_active":0,"local_player":0,"player_count":0,"wizards":[],"control":[)" +
                            control + R"(],"entities":[]})")
                   .ok());
  for (const char* aim : {R"("aim_yaw":128)", R"("aim_yaw":-129)"}) {
    std::string c = kControl;
    c.replace(c.find(R"("aim_yaw":-128)"), 14, aim);
    EXPECT_FALSE(read_obs_vn1(R"({"rng":1,"n_active":0,"local_player":0,"player_count":0,"wizards":[],"control":[)" +
                              c + R"(],"entities":[]})")
                     .ok())
        << aim;
  }
  EXPECT_FALSE(read_obs_vn1(obs("", R"(,"rng":1)")).ok());         // rng twice
  // The text must hold exactly one value, while white space around it is allowed, as the last
  // check of this group shows.
  EXPECT_FALSE(read_obs_vn1(obs("") + " {}").ok());                // a second value
  EXPECT_FALSE(read_obs_vn1(R"({"rng":1})").ok());                 // missing fields
  EXPECT_FALSE(read_obs_vn1(obs("", R"(,"player":{"vaskel_slot":1})")).ok());
  EXPECT_TRUE(read_obs_vn1(" " + obs("") + "\n\t").ok());

  // An entity in the array form: 22 values read like the object, 21 fail.
  const std::string values = "[7,5,2,0,0,4,7,-5,100,12,150,-3,10,20,30,-4,0,0,0,4294967295,255,305419896";
  EXPECT_TRUE(read_obs_vn1(obs(values + "]")).ok());
  // Cutting at the last comma removes rand, the 22nd value. A short array is refused; no default
  // is filled in.
  EXPECT_FALSE(read_obs_vn1(obs(values.substr(0, values.rfind(',')) + "]")).ok());

  // The value of a skipped key does not count toward the depth limit.
  std::string deep = "0";
  // Builds 130 nested arrays around a 0, as the value of a key the reader does not know.
  for (int k = 0; k < 130; ++k) deep = "[" + deep + "]";
  EXPECT_TRUE(read_obs_vn1(obs("", R"(,"zz":)" + deep)).ok());
}

}  // namespace
}  // namespace ruv::formats::capture_obs_test
