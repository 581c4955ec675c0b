/*
 * Pins down the text form of the netplay messages from both ends: which bodies decode_msg accepts
 * or refuses, and what msg_json and debug_text write. The first test feeds raw bodies through
 * outcome, which folds a decoded message or an error into one string, so a single table covers
 * both. The next two start from message values and compare the JSON and the debug text letter by
 * letter. The last takes its messages from a Python script and sends them through reading, writing
 * and reading again. The tests share no mutable state, so they can run in any order.
 */
#include "app/net/message.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/python_ref.hpp"

namespace net_message_test {

namespace {

using namespace ruv::app::net;
using ruv::formats::JsonValue;
using ruv::formats::PortInput;

// "ok: {debug text}" for a body that reads, "error: {text}" for one that does not.
std::string outcome(const std::string& body) {
  auto decoded = decode_msg(body);
  // The prefix keeps the two results apart: a refused body cannot match a row that expects a
  // message, nor the other way round. The error is only read when there is no value.
  return decoded ? "ok: " + debug_text(*decoded) : "error: " + decoded.error().message;
}

// Exact sizes matter to the callers. The long rules row takes 32766 pieces that end in a comma and
// adds the last element by hand, since repeat puts its piece down unchanged each time. With n of 0
// the result is empty.
std::string repeat(const std::string& piece, size_t n) {
  std::string out;
  for (size_t k = 0; k < n; ++k) out += piece;
  return out;
}

// Builds a JSON array of n equal elements; element must already be JSON text, so a string needs
// its own quotes. The length is n times the element, plus n - 1 commas and 2 brackets: 32767 zeros
// give 32767 + 32766 + 2 = 65535 bytes, the most zeros that fit in 65536.
std::string list_of(const std::string& element, size_t n) {
  std::string out = "[";
  // The comma goes in front of every element but the first, because JSON allows none after the
  // last. With n of 0 the loop adds nothing and the result is "[]".
  for (size_t k = 0; k < n; ++k) out += (k > 0 ? "," : "") + element;
  return out + "]";
}

// Arrays inside arrays with nothing in the innermost. The body's own object counts as a level too:
// a depth of 126 makes 127 levels and reads, while 127 makes 128 and fails. That row's error names
// column 161 because 34 characters come before the brackets and the 127th bracket is the one
// refused.
std::string nested_arrays(size_t depth) { return repeat("[", depth) + repeat("]", depth); }

// The tags as the unknown variant error lists them. The text is compared whole, so a tag that is
// added, renamed or moved in that list has to change here as well.
const std::string kAllTags =
    "`hello`, `refuse`, `lobby`, `notice`, `wizard`, `agree`, `withdraw`, `models`, `set_level`, `set_ai`, "
    "`set_rules`, `set_capacity`, `set_passphrase`, `kick`, `play`, `start`, `leave`, `input`, `turn`, `resync`, "
    "`snapshot`, `bye`";

// Debug text of an input whose fields all keep their defaults, in the order debug_text writes
// them. One row keeps the tail from substr(36), which starts at ", lift": "PortInput { " is 12
// characters, "thrust: 0.0, " 13 and "strafe: 0.0" 11. A change to the first two fields moves that
// offset.
const std::string kZeroInput =
    "PortInput { thrust: 0.0, strafe: 0.0, lift: 0.0, yaw_delta: 0.0, pitch_delta: 0.0, stick_x: 0, stick_y: 0, "
    "fire_left: false, fire_right: false, equip_left: None, equip_right: None, vn2_select: None, spell_ring: None, "
    "full_stop: false, respawn: false, demolish: false, barrel_roll: false, raw_dx: 0, vn1_move_byte: None, "
    "vn2_cmd_speed: None, vn2_park: false, suicide: false, cheat: None }";

// Each row is a body and the exact outcome for it. Errors found while the JSON is read and the tag
// is looked up end in a line and column; errors in a message's fields have none. In the array form
// the reported length leaves out the tag, so ["wizard",3,4] has length 2.
TEST(AppNetMessage, DecodeTable) {
  // Left open on purpose: each row adds its optional members and then the closing brace, so the
  // rows differ only in what follows the name.
  const std::string hello4 = R"({"msg":"hello","protocol":7,"build":"b","passphrase":"p","name":"Ann")";
  // Expected for a game left out, a null game and the array form alike, which shows that the three
  // read as the same message.
  const std::string hello_none =
      "ok: Hello { protocol: 7, build: \"b\", passphrase: <hidden>, name: \"Ann\", game: None, admin_key: <none>, "
      "switches: \"\" }";
  // Shared by the spellings of one game: the plain string, a map with a null or empty map as its
  // value, and the sixth element of the array form.
  const std::string hello_vn2 =
      "ok: Hello { protocol: 7, build: \"b\", passphrase: <hidden>, name: \"Ann\", game: Some(Vn2), admin_key: <none>, "
      "switches: \"\" }";
  // Expected whether check is absent or null, and for the array form that stops after the inputs.
  // An empty input object has to come out as the all-default input.
  const std::string turn5 = "ok: Turn { tick: 5, inputs: [" + kZeroInput + "], check: None, left: [], over: None }";
  // With its quotes this is 61442 bytes, under the limit of 65536 for one JSON value. The start
  // row sends three of them, 184326 bytes together, and must be accepted: the limit holds for each
  // model, not for their sum.
  const std::string sixty_kib = "\"" + std::string(60 * 1024, 'm') + "\"";
  const struct {
    // Some bodies are short but would grow when written. 10000 times 1e15 takes 50001 bytes here,
    // yet each element writes as 1000000000000000.0, 18 characters, which makes 180000 + 9999 + 2
    // = 190001 bytes and is refused.
    std::string body;
    // Columns count from 1 and point at the last character taken in. For the unknown tag Wizard, 7
    // characters come before the value and the quoted tag has 8, hence column 15. At the end of
    // the text, the column is that of the last character.
    std::string want;
  } cases[] = {
      // Object and array forms; the tag anywhere; unknown members skipped.
      {R"({"msg":"play"})", "ok: Play"},
      {R"(["play"])", "ok: Play"},
      {R"({"a":[1,{"b":null}],"msg":"play","c":"d"})", "ok: Play"},
      {R"(["play",1])", "error: invalid length 1, expected unit variant Msg::Play"},
      {R"({"want":3,"msg":"wizard"})", "ok: Wizard { want: 3 }"},
      {R"(["wizard",3])", "ok: Wizard { want: 3 }"},
      {R"(["wizard",3,4])", "error: invalid length 2, expected struct variant Msg::Wizard with 1 element"},
      {R"(["wizard"])", "error: invalid length 0, expected struct variant Msg::Wizard with 1 element"},
      {R"({"msg":"notice","text":"x","extra":[1,2],"more":{"k":[]}})", "ok: Notice { text: \"x\" }"},
      // The tag: stage-one errors carry their place.
      {R"({"msg":"Wizard","want":3})",
       "error: unknown variant `Wizard`, expected one of " + kAllTags + " at line 1 column 15"},
      {"{}", "error: missing field `msg` at line 1 column 2"},
      {"[]", "error: missing field `msg` at line 1 column 2"},
      {R"({"want":3})", "error: missing field `msg` at line 1 column 10"},
      {R"({"msg":"play","msg":"play"})", "error: duplicate field `msg` at line 1 column 20"},
      {R"({"msg":"play","msg":)", "error: duplicate field `msg` at line 1 column 20"},  // refused after its colon
      {R"({"msg":"play","msg" 1})", "error: expected `:` at line 1 column 21"},
      {R"({"msg":)", "error: expected value at line 1 column 7"},
      {R"(["play",)", "error: EOF while parsing a value at line 1 column 8"},
      {R"({"msg":5})", "error: invalid type: integer `5`, expected a message tag at line 1 column 8"},
      {R"([null])", "error: invalid type: null, expected a message tag at line 1 column 5"},
      {"5", "error: invalid type: integer `5`, expected internally tagged enum Msg at line 1 column 1"},
      {R"("play")", "error: invalid type: string \"play\", expected internally tagged enum Msg at line 1 column 6"},
      {"", "error: EOF while parsing a value at line 1 column 0"},
      {"{\n  \"msg\": \"nope\"\n}",
       "error: unknown variant `nope`, expected one of " + kAllTags + " at line 2 column 15"},
      {R"({"msg":"play",})", "error: trailing comma at line 1 column 15"},
      {R"({"msg":"play"} x)", "error: trailing characters at line 1 column 16"},
      {"{\"msg\":\"play\"} \n\t\r ", "ok: Play"},
      {R"({"msg":"notice","text":"\x"})", "error: invalid escape at line 1 column 26"},
      {R"({"msg":"notice","text":1e400})", "error: number out of range at line 1 column 28"},
      // Nesting: the body is the first level; a 128th level fails wherever it is.
      {R"({"msg":"notice","text":"t","deep":)" + nested_arrays(126) + "}", "ok: Notice { text: \"t\" }"},
      {R"({"msg":"notice","text":"t","deep":)" + nested_arrays(127) + "}",
       "error: recursion limit exceeded at line 1 column 161"},
      // Fields: stage-two errors carry no place.
      {R"({"msg":"wizard"})", "error: missing field `want`"},
      {R"({"msg":"kick","id":1,"id":2})", "error: duplicate field `id`"},
      {R"({"msg":"wizard","want":256})", "error: invalid value: integer `256`, expected u8"},
      {R"({"msg":"wizard","want":-1})", "error: invalid value: integer `-1`, expected u8"},
      {R"({"msg":"wizard","want":3.0})", "error: invalid type: floating point `3.0`, expected u8"},
      {R"({"msg":"wizard","want":"3"})", "error: invalid type: string \"3\", expected u8"},
      {R"({"msg":"agree","rev":4294967296})", "error: invalid value: integer `4294967296`, expected u32"},
      // hello: game and admin_key may be left out; null is no game but no admin key.
      {hello4 + "}", hello_none},
      {hello4 + R"(,"game":null})", hello_none},
      {hello4 + R"(,"game":"vn2"})", hello_vn2},
      {hello4 + R"(,"game":{"vn2":null}})", hello_vn2},
      {hello4 + R"(,"game":{"vn2":{}}})", hello_vn2},
      {hello4 + R"(,"game":{"vn2":1}})", "error: invalid type: integer `1`, expected unit"},
      {hello4 + R"(,"game":{"vn2":{"a":1}}})", "error: invalid type: map, expected unit"},
      {hello4 + R"(,"game":{}})", "error: invalid value: a map without exactly one member, expected enum GameId"},
      {hello4 + R"(,"game":{"vn1":null,"vn2":null}})",
       "error: invalid value: a map without exactly one member, expected enum GameId"},
      {hello4 + R"(,"game":"VN2"})", "error: unknown variant `VN2`, expected one of `vn1`, `vn1uf`, `vn2`"},
      {hello4 + R"(,"game":2})", "error: invalid type: integer `2`, expected enum GameId"},
      {hello4 + R"(,"admin_key":null})", "error: invalid type: null, expected a string"},
      {hello4 + R"(,"admin_key":"k"})",
       "ok: Hello { protocol: 7, build: \"b\", passphrase: <hidden>, name: \"Ann\", game: None, admin_key: <given>, "
       "switches: \"\" }"},
      // hello: the switches are one text, left out when there are none.
      {hello4 + R"(,"switches":"RUV_NO_BEAM_UNLINK RUV_M27_V34_SEED=5"})",
       "ok: Hello { protocol: 7, build: \"b\", passphrase: <hidden>, name: \"Ann\", game: None, admin_key: <none>, "
       "switches: \"RUV_NO_BEAM_UNLINK RUV_M27_V34_SEED=5\" }"},
      {hello4 + R"(,"switches":null})", "error: invalid type: null, expected a string"},
      {hello4 + R"(,"switches":["RUV_NO_BEAM_UNLINK"]})", "error: invalid type: sequence, expected a string"},
      {R"(["hello",7,"b","p","Ann"])", hello_none},
      {R"(["hello",7,"b","p","Ann","vn2"])", hello_vn2},
      {R"(["hello",7,"b","p"])", "error: invalid length 3, expected struct variant Msg::Hello with 7 elements"},
      {R"(["hello",7,"b","p","Ann",null,"","",0])",
       "error: invalid length 8, expected struct variant Msg::Hello with 7 elements"},
      {R"({"msg":"hello","protocol":7,"build":"b","passphrase":"p"})", "error: missing field `name`"},
      // turn: check, left and over default.
      {R"({"msg":"turn","tick":5,"inputs":[{}]})", turn5},
      {R"({"msg":"turn","tick":5,"inputs":[{}],"check":null})", turn5},
      {R"(["turn",5,[{}]])", turn5},
      {R"({"msg":"turn","tick":24,"inputs":[],"check":[24,18446744073709551615],"left":[1],"over":"Ann won"})",
       "ok: Turn { tick: 24, inputs: [], check: Some((24, 18446744073709551615)), left: [1], over: Some(\"Ann won\") "
       "}"},
      {R"({"msg":"turn","tick":5,"inputs":[],"check":[5]})", "error: invalid length 1, expected a tuple of size 2"},
      {R"({"msg":"turn","tick":5,"inputs":[],"check":[5,6,7]})", "error: invalid length 3, expected a tuple of size 2"},
      {R"({"msg":"turn","tick":5,"inputs":[],"left":null})", "error: invalid type: null, expected a sequence"},
      {R"({"msg":"turn","tick":5,"inputs":null})", "error: invalid type: null, expected a sequence"},
      {R"({"msg":"turn","tick":5,"inputs":[{"thrust":1,"thrust":2}]})", "error: duplicate field `thrust`"},
      {R"({"msg":"turn","tick":-5,"inputs":[]})", "error: invalid value: integer `-5`, expected u64"},
      // 64-bit values over their whole range; never as a fraction or a string.
      {R"({"msg":"snapshot","tick":0,"hash":18446744073709551615,"data":"QQ=="})",
       "ok: Snapshot { tick: 0, hash: 18446744073709551615, data: \"QQ==\" }"},
      {R"({"msg":"snapshot","tick":0,"hash":18446744073709551616,"data":""})",
       "error: invalid value: integer `18446744073709551616`, expected u64"},
      {R"({"msg":"snapshot","tick":0,"hash":18446744073709551615.0,"data":""})",
       "error: invalid type: floating point `1.8446744073709552e19`, expected u64"},
      {R"({"msg":"snapshot","tick":0,"hash":"18446744073709551615","data":""})",
       "error: invalid type: string \"18446744073709551615\", expected u64"},
      // Inputs that would not read back unchanged.
      {R"({"msg":"input","tick":1,"input":{"thrust":1e39}})",
       "error: invalid value: `thrust` lies beyond the f32 range, expected a finite f32"},
      {R"({"msg":"input","tick":1,"input":{"pitch_delta":-3.5e38}})",
       "error: invalid value: `pitch_delta` lies beyond the f32 range, expected a finite f32"},
      {R"({"msg":"input","tick":1,"input":{"lift":-0.0}})",
       "error: invalid value: `lift` is -0.0, expected a finite f32 other than -0.0"},
      {R"({"msg":"input","tick":1,"input":[0,0,0,-1e-60]})",
       "error: invalid value: `yaw_delta` is -0.0, expected a finite f32 other than -0.0"},
      {R"({"msg":"input","tick":1,"input":{"thrust":3.4028235e38,"strafe":1e-60}})",
       "ok: Input { tick: 1, input: PortInput { thrust: 3.4028235e38, strafe: 0.0" + kZeroInput.substr(36) + " }"},
      {R"({"msg":"input","tick":1,"input":{"stick_x":40000}})", "error: invalid value: integer `40000`, expected i16"},
      // What a body could multiply is refused before it is built.
      {R"({"msg":"set_rules","rules":")" + std::string(65 * 1024, 'r') + "\"}",
       "error: invalid value: a JSON value of 66562 bytes, expected at most 65536"},
      {R"({"msg":"models","models":)" + list_of("1e15", 10000) + "}",
       "error: invalid value: a JSON value that writes as 190001 bytes, expected at most 65536"},
      {R"({"msg":"input","tick":1,"input":{"note":")" + std::string(65 * 1024, 'i') + "\"}}",
       "error: invalid value: an input of 66571 bytes, expected at most 65536"},
      {R"({"msg":"set_rules","rules":)" + list_of("0", 32767) + "}",
       "ok: SetRules { rules: Array [" + repeat("Number(0), ", 32766) + "Number(0)] }"},
      {R"({"msg":"start","seats":[],"names":[],"models":[)" + sixty_kib + "," + sixty_kib + "," + sixty_kib +
           R"(],"ai":0,"local":0,"level":"l","rules":null})",
       "ok: Start { seats: [], names: [], models: [String(\"" + std::string(60 * 1024, 'm') + "\"), String(\"" +
           std::string(60 * 1024, 'm') + "\"), String(\"" + std::string(60 * 1024, 'm') +
           "\")], ai: 0, local: 0, level: \"l\", rules: Null }"},
      {R"({"msg":"turn","tick":1,"inputs":)" + list_of("{}", 65) + "}",
       "error: invalid length 65, expected at most 64 elements"},
      {R"({"msg":"turn","tick":1,"inputs":[],"left":)" + list_of("1", 65) + "}",
       "error: invalid length 65, expected at most 64 elements"},
      {R"({"msg":"start","seats":)" + list_of("0", 65) +
           R"(,"names":[],"models":[],"ai":0,"local":0,"level":"","rules":0})",
       "error: invalid length 65, expected at most 64 elements"},
      {R"({"msg":"start","seats":[],"names":)" + list_of("\"\"", 65) +
           R"(,"models":[],"ai":0,"local":0,"level":"","rules":0})",
       "error: invalid length 65, expected at most 64 elements"},
      {R"({"msg":"lobby","view":{"you":1,"rev":0,"game":"vn1","level":"","rules":null,"members":)" +
           list_of(R"([1,0,"",null,false])", 65) + R"(,"capacity":8}})",
       "error: invalid length 65, expected at most 64 elements"},
      // A lobby view's own rules (the records' tables are in the lobby tests).
      {R"({"msg":"lobby","view":{"you":1,"rev":0,"game":"vn1","level":"","rules":null,"members":null,"capacity":8}})",
       "error: invalid type: null, expected a sequence"},
      {R"({"msg":"lobby","view":[1,0,"vn1","",null,[],null,null]})",
       "error: invalid length 8, expected struct LobbyView with 12 elements"},
      {R"({"msg":"lobby","view":[1,0,"vn1","l",null,[],null,"pw",8]})",
       "ok: Lobby { view: LobbyView { you: 1, rev: 0, game: Vn1, level: \"l\", rules: Null, members: [], admin: None, "
       "passphrase: Some(<hidden>), capacity: 8, ai: 0, playing: false, open: 255 } }"},
  };
  // A failing row does not stop the others. Only the first 200 characters of its body are printed,
  // since some bodies run to many kilobytes.
  for (const auto& c : cases) EXPECT_EQ(outcome(c.body), c.want) << c.body.substr(0, 200);
}

// Checks which members the writer leaves out as well as how it writes the rest. Absent optional
// members disappear, while plain ones stay even when empty, such as the passphrase of a hello.
TEST(AppNetMessage, WriterTexts) {
  msg::Turn turn;
  turn.tick = 5;
  // Two inputs with nothing set must still write as [{},{}]: the fields drop out, but the elements
  // stay, so the number of inputs survives.
  turn.inputs.resize(2);
  msg::Hello hello;
  // The expected texts spell the number 7, so raising kProtocolVersion fails these rows until they
  // are changed with it.
  hello.protocol = kProtocolVersion;
  hello.build = "0.1.0+00000000000000ff";
  hello.name = "Ann";
  // Copied before the optional members are filled in, so hello keeps them unset and its row shows
  // them missing from the text.
  msg::Hello hello_full = hello;
  hello_full.game = ruv::sim::GameId::vn1uf;
  hello_full.admin_key = "k";
  hello_full.switches = "RUV_NO_BEAM_UNLINK";
  // The largest 64-bit value has to come out digit for digit. A double holds whole numbers exactly
  // only up to 2 to the 53rd, so a detour through one would change it.
  msg::Snapshot snapshot{18446744073709551615ull, 18446744073709551615ull, "QQ=="};
  msg::Start start;
  start.seats = {3, 0};
  start.names = {"Ann", "Bo"};
  // A model that is null is written as null and not dropped, which keeps the later entries at
  // their positions.
  start.models = {JsonValue{}, JsonValue("m")};
  start.rules = JsonValue::object();
  // Inserted as b and then a, yet expected as a and then b: the keys are written in sorted order.
  // The integer 1 and the fraction 1.0 must also stay different in the text.
  start.rules["b"] = JsonValue(static_cast<uint64_t>(1));
  start.rules["a"] = JsonValue(1.0);
  msg::Turn full;
  full.tick = 48;
  full.check = std::pair<uint64_t, uint64_t>{48, 7};
  full.left = {1};
  full.over = "Nobody is victorious!";
  PortInput moving;
  moving.thrust = 0.5f;
  // Zero is a value here, since the unset state is None. It must be written, unlike a thrust of 0,
  // which is the default and drops out.
  moving.equip_left = 0;
  full.inputs = {moving};
  const struct {
    Msg message;
    // Compared byte for byte, including the order of the members. The notice with special
    // characters expects the quote, backslash, newline and control character escaped, while the
    // slash and the accented letter pass through as they are.
    std::string json;
  } cases[] = {
      {msg::Wizard{3}, R"({"msg":"wizard","want":3})"},
      {msg::Resync{96}, R"({"msg":"resync","tick":96})"},
      {msg::Bye{"left"}, R"({"msg":"bye","why":"left"})"},
      {msg::Play{}, R"({"msg":"play"})"},
      {msg::Notice{""}, R"({"msg":"notice","text":""})"},
      {msg::Notice{"\"\\\n\x01/é"}, "{\"msg\":\"notice\",\"text\":\"\\\"\\\\\\n\\u0001/é\"}"},
      {turn, R"({"msg":"turn","tick":5,"inputs":[{},{}]})"},
      {full,
       R"({"msg":"turn","tick":48,"inputs":[{"thrust":0.5,"equip_left":0}],"check":[48,7],"left":[1],"over":"Nobody is victorious!"})"},
      {hello, R"({"msg":"hello","protocol":7,"build":"0.1.0+00000000000000ff","passphrase":"","name":"Ann"})"},
      {hello_full,
       R"({"msg":"hello","protocol":7,"build":"0.1.0+00000000000000ff","passphrase":"","name":"Ann","game":"vn1uf","admin_key":"k","switches":"RUV_NO_BEAM_UNLINK"})"},
      {snapshot, R"({"msg":"snapshot","tick":18446744073709551615,"hash":18446744073709551615,"data":"QQ=="})"},
      {start,
       R"({"msg":"start","seats":[3,0],"names":["Ann","Bo"],"models":[null,"m"],"ai":0,"local":0,"level":"","rules":{"a":1.0,"b":1}})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(msg_json(c.message), c.json);
    auto back = decode_msg(c.json);
    // Ends the test on failure, because the next line reads the decoded value. The error text is
    // printed to show why our own output was refused.
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_TRUE(*back == c.message) << c.json;
  }
}

TEST(AppNetMessage, DebugTextsHideSecrets) {
  // Filled by position, so the order must follow the fields of Hello. The passphrase and the key
  // have wordings that occur nowhere else in the expected texts, which lets the search below tell
  // a leak from a field name.
  msg::Hello hello{7, "b", "secret words", "Ann", ruv::sim::GameId::vn1, "the admin key", "RUV_NO_BEAM_UNLINK"};
  msg::Turn turn;
  turn.tick = 23;
  msg::Models models{JsonValue::object()};
  models.models["altitude"] = JsonValue("classic");
  // Made as an integer so that it prints as Number(-2), beside the fraction 0.25 in the array
  // below.
  models.models["n"] = ruv::formats::json_integer(-2);
  // Together with the string, the integer and the object around them, these elements cover the
  // kinds of JSON value that debug_text has to name.
  models.models["x"] = JsonValue::array({JsonValue(true), JsonValue(0.25), JsonValue{}});
  const struct {
    Msg message;
    std::string text;
  } cases[] = {
      {msg::Play{}, "Play"},
      {msg::Withdraw{}, "Withdraw"},
      {turn, "Turn { tick: 23, inputs: [], check: None, left: [], over: None }"},
      {hello,
       "Hello { protocol: 7, build: \"b\", passphrase: <hidden>, name: \"Ann\", game: Some(Vn1), admin_key: <given>, "
       "switches: \"RUV_NO_BEAM_UNLINK\" }"},
      {msg::SetPassphrase{"hunter2"}, "SetPassphrase { passphrase: <hidden> }"},
      {msg::Bye{"sent \"x\"\n\t\\"}, "Bye { why: \"sent \\\"x\\\"\\n\\t\\\\\" }"},
      {models,
       "Models { models: Object {\"altitude\": String(\"classic\"), \"n\": Number(-2), \"x\": Array [Bool(true), "
       "Number(0.25), Null]} }"},
  };
  for (const auto& c : cases) EXPECT_EQ(debug_text(c.message), c.text);
  // Repeats the point of the test without relying on the expected texts: if a row were updated to
  // match output that shows a secret, the first loop would pass and this one would still fail.
  for (const auto& c : cases) {
    EXPECT_EQ(debug_text(c.message).find("secret"), std::string::npos);
    EXPECT_EQ(debug_text(c.message).find("hunter2"), std::string::npos);
    // Searched with a space, as the value has it; the field name admin_key has an underscore and
    // does not match.
    EXPECT_EQ(debug_text(c.message).find("admin key"), std::string::npos);
  }
}

// An independent writer (python's json.dumps) and ours agree byte for byte on random messages
// of every kind, and what we read from its text writes back to the same text.
TEST(AppNetMessage, AgreesWithAnIndependentWriter) {
  const auto run =
      ruv::test::run_python(RUV_PYTHON3, RUV_TEST_SOURCE_DIR "/net_oracle.py", {"messages", "600", "73"}, "");
  // Without a clean exit the output may be an error report instead of messages, so the test stops
  // here and prints it.
  ASSERT_EQ(run.exit_code, 0) << run.out;
  std::istringstream lines(run.out);
  std::string line;
  size_t count = 0;
  // One counter for each alternative of Msg, all starting at zero. The size follows the variant,
  // so a new kind of message gets a counter by itself.
  std::vector<size_t> kinds(std::variant_size_v<Msg>);
  while (std::getline(lines, line)) {
    auto decoded = decode_msg(line);
    ASSERT_TRUE(decoded) << decoded.error().message << "\n" << line;
    // The script's text is the reference, so member order, number format, escapes and left-out
    // defaults must all match it exactly.
    EXPECT_EQ(msg_json(*decoded), line);
    // Reads our own text back and compares the values, which covers the message as well as its
    // spelling.
    auto again = decode_msg(msg_json(*decoded));
    ASSERT_TRUE(again);
    EXPECT_TRUE(*again == *decoded) << line;
    ++kinds[decoded->index()];
    ++count;
  }
  // The loop would pass without checking anything if the output were empty or cut short. The count
  // must equal the 600 passed to the script.
  EXPECT_EQ(count, 600u);
  // Fails for a kind the script never produced, such as one added to Msg but not to the script.
  // The number printed is the position of that kind in the variant.
  for (size_t k = 0; k < kinds.size(); ++k) EXPECT_GT(kinds[k], 0u) << "kind " << k;
}

}  // namespace

}  // namespace net_message_test
