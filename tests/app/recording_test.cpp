/*
 * Records short takes and checks what lands on disk. A begin call opens the file and hands back a
 * TakeRecorder, take_tick_capture adds a row per tick, and finishing or abandoning consumes the
 * recorder, so the checks on the complete file come after that. Files are compared as text, as
 * parsed JSON or through the recording reader. Run scalars are also tested without a file, by a
 * trip through JSON text. Most tests use a free-flight session, which needs no level; one loads a
 * level because it reads the World's scalars.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "app/play/session_start.hpp"
#include "app/replay/recording.hpp"
#include "formats/json.hpp"
#include "formats/oblr.hpp"
#include "formats/oblr_reader.hpp"
#include "sim/engine/world_scalars.hpp"
#include "sim/snapshot.hpp"
#include "support/play_app.hpp"
#include "support/file_bytes.hpp"
#include "support/python_ref.hpp"
#include "support/work_dir.hpp"

namespace recording_test {

namespace {

using namespace ruv::app;
using ruv::Result;
using ruv::Status;
using ruv::formats::JsonValue;
using ruv::sim::GameId;
namespace fs = std::filesystem;

// The newline that ends the last line gives no extra empty entry, so a take with a header and two
// rows yields three lines.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Keys come in the tree's own iteration order, so a check of the written order must pass a value
// parsed in text order.
template <class Tree>
std::vector<std::string> keys_of(const Tree& object) {
  std::vector<std::string> keys;
  for (auto m = object.begin(); m != object.end(); ++m) keys.push_back(m.key());
  return keys;
}

// A fresh folder per test, removed at the end.
struct Folder : ruv::test::TempFolder {
  Folder() : TempFolder("recording") {}
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    // Directory iteration has no fixed order, so the names are sorted before they are compared
    // with a list.
    std::sort(out.begin(), out.end());
    return out;
  }
};

ruv::sim::SimSession play_session(GameId game) {
  LoadedLevel level = ruv::test::load_play_level(ruv::test::play_tree_root() / "baked", game);
  return new_level_session(level, Config{}, {}, nullptr);
}

}  // namespace

// The header: keys in byte order, `sim` with its five keys when no option or scalar is set and
// with the pool size, wake radius and run scalars when they are; the start snapshot decodes to
// the session's own snapshot.
TEST(AppRecordingHeader, KeysAndSimObject) {
  Folder folder;
  // The 65536 bytes of 3 set this session apart from the empty free flight that the row and file
  // tests use.
  const ruv::sim::SimSession free_flight = ruv::sim::session_free_flight(std::vector<uint8_t>(65536, 3));
  // Two fields off their defaults, which must bring import_pin into the header; the first row
  // passes default scalars and expects no such key.
  ruv::sim::WorldScalars scalars;
  scalars.vn1_hud_drawn = 1;
  scalars.castle_reg[7] = 9;
  struct Row {
    const char* name;
    std::optional<uint64_t> pool;
    std::optional<uint32_t> awake;
    ruv::sim::WorldScalars scalars;
    // The expected members in the order written. The optional ones sort in among the fixed five:
    // awake_range, entity_pool_size and import_pin stand between altitude_model and patches.
    std::vector<std::string> sim_keys;
  };
  const std::vector<Row> rows = {
      {"defaults", std::nullopt, std::nullopt, {},
       {"altitude_model", "patches", "snapshot_version", "start_obls_b64", "thrust_model"}},
      {"options and scalars", 1200, 30, scalars,
       {"altitude_model", "awake_range", "entity_pool_size", "import_pin", "patches", "snapshot_version",
        "start_obls_b64", "thrust_model"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Both rows write to the same path, so the second also relies on the first take being emptied:
    // a leftover header would make two lines.
    const fs::path path = folder.dir / "t.jsonl";
    // The flags ask for enhanced thrust and classic altitude, one each way, so that swapping them
    // would show in the header.
    Result<TakeRecorder> recorder =
        begin_recording(path, free_flight, "vn1uf", 7, true, false, row.pool, row.awake, row.scalars);
    ASSERT_TRUE(recorder.ok()) << recorder.error().message;
    Result<FinishedTake> done = finish_take_recording(std::move(*recorder));
    ASSERT_TRUE(done.ok()) << done.error().message;
    EXPECT_EQ(done->rows, 0u);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"t.jsonl"});
    const std::vector<std::string> lines = lines_of(ruv::test::read_file_text(path));
    ASSERT_EQ(lines.size(), 1u);
    // The header is parsed twice: this form keeps the members in text order for the key checks,
    // the plain JsonValue further down serves to look up values.
    Result<ruv::formats::JsonValueInTextOrder> in_order = ruv::formats::parse_json_value_in_text_order(lines[0]);
    ASSERT_TRUE(in_order.ok());
    EXPECT_EQ(keys_of(*in_order), (std::vector<std::string>{"build", "channels", "format", "game", "level", "sim",
                                                            "source", "tick_hz", "tool"}));
    // Compares the bytes before the sim member exactly and stops there, since what follows differs
    // by row. The build version is part of this text, so a new version means changing it here.
    EXPECT_EQ(lines[0].substr(0, lines[0].find("\"sim\"")),
              "{\"build\":\"0.1.0\",\"channels\":{\"hash\":true,\"input\":\"exact\",\"obs\":false,\"state\":false},"
              "\"format\":1,\"game\":\"vn1uf\",\"level\":7,");
    EXPECT_EQ(keys_of(*ruv::formats::json_member(*in_order, "sim")), row.sim_keys);
    Result<JsonValue> header = ruv::formats::parse_json_value(lines[0]);
    ASSERT_TRUE(header.ok());
    const JsonValue& sim = *ruv::formats::json_member(*header, "sim");
    EXPECT_EQ(ruv::formats::json_member(sim, "thrust_model")->get<std::string>(), "enhanced");
    EXPECT_EQ(ruv::formats::json_member(sim, "altitude_model")->get<std::string>(), "classic");
    EXPECT_EQ(ruv::formats::json_member(sim, "patches")->get<std::string>(), "retail");
    EXPECT_EQ(ruv::formats::json_member(sim, "snapshot_version")->get<uint64_t>(), take_snapshot_version());
    Result<ruv::formats::ByteBuffer> snapshot = ruv::formats::decode_base64_field(ruv::formats::json_member(sim, "start_obls_b64")->get<std::string>());
    ASSERT_TRUE(snapshot.ok());
    // The session is const and never stepped, so a snapshot written now must equal, byte for byte,
    // the one taken when the recording began.
    EXPECT_EQ(*snapshot, ruv::sim::write_session_snapshot(free_flight));
    EXPECT_EQ(std::string(snapshot->begin(), snapshot->begin() + 4), "OBLS");
    // The pool size stands for all three optional keys: a row that sets it must also set awake and
    // non-default scalars, because awake and the import_pin member are dereferenced here without a
    // check.
    if (row.pool) {
      EXPECT_EQ(ruv::formats::json_member(sim, "entity_pool_size")->get<uint64_t>(), *row.pool);
      EXPECT_EQ(ruv::formats::json_member(sim, "awake_range")->get<uint64_t>(), *row.awake);
      EXPECT_EQ(world_scalars_from_value(*ruv::formats::json_member(sim, "import_pin")), row.scalars);
    }
  }
}

// The session form reads the local seat's models and the World's scalars.
TEST(AppRecordingHeader, SessionFormTakesTheSeatModelsAndScalars) {
  Folder folder;
  ruv::sim::SimSession session = play_session(GameId::vn2);
  // Classic thrust with enhanced altitude is the reverse of the header test's pair, so a fixed or
  // swapped value cannot pass both tests.
  ruv::sim::set_seat_thrust_model(session, 0, ruv::sim::ThrustModel::classic);
  ruv::sim::set_seat_altitude_model(session, 0, ruv::sim::AltitudeModel::enhanced);
  const fs::path path = folder.dir / "s.jsonl";
  Result<TakeRecorder> recorder = begin_session_recording(path, session, GameId::vn2, 0, std::nullopt, std::nullopt);
  ASSERT_TRUE(recorder.ok()) << recorder.error().message;
  ASSERT_TRUE(finish_take_recording(std::move(*recorder)).ok());
  Result<JsonValue> header = ruv::formats::parse_json_value(lines_of(ruv::test::read_file_text(path))[0]);
  ASSERT_TRUE(header.ok());
  const JsonValue& sim = *ruv::formats::json_member(*header, "sim");
  EXPECT_EQ(ruv::formats::json_member(sim, "altitude_model")->get<std::string>(), "enhanced");
  EXPECT_EQ(ruv::formats::json_member(sim, "thrust_model")->get<std::string>(), "classic");
  // Nothing has stepped the session since the recording began, so its World still holds the
  // scalars that the header was made from.
  const ruv::sim::WorldScalars scalars = ruv::sim::capture_world_scalars(*session.world);
  // The header leaves import_pin out when every scalar has its default. Either branch therefore
  // shows that no scalar of the level was lost.
  if (const JsonValue* pin = ruv::formats::json_member(sim, "import_pin")) {
    EXPECT_EQ(world_scalars_from_value(*pin), scalars);
  } else {
    EXPECT_EQ(scalars, ruv::sim::WorldScalars{});
  }
}

// The run scalars as written and read back: requests without a height or with non-finite parts,
// values of the wrong form, and the default of an absent "drawn" flag.
TEST(AppRecordingScalars, WrittenAndReadBack) {
  ruv::sim::WorldScalars s;
  s.strict_retail = 1;
  s.vaskel_slot = 513;
  s.human_pose_prev = {65535, 2, -300};
  s.vn1_cast_pose = {1, 2, -3, 4, 5, 0xFFFF};
  s.vn1_acq[0] = -7;
  s.vn1_acq[23] = 2147483647;
  s.accel_veto = {0, 1};
  // The parts are x, y, a flag for the height, and z. With the flag at 0 the 99 is written as null
  // and comes back as 0.
  s.pending_teleport = {1.5f, 2.25f, 0, 99.0f};  // no height
  // Here the leading 1 marks the request and x, y, z follow. NaN and infinity have no JSON form,
  // so both become null and read back as 0, while 3.0 survives.
  s.pending_respawn = {1, std::numeric_limits<float>::quiet_NaN(), 3.0f, std::numeric_limits<float>::infinity()};
  s.wiz_charge = {1, 2, 3, 4, 5, 6, 7, 255};
  const JsonValue v = world_scalars_to_value(s);
  const std::string text = ruv::formats::to_json_text(v);
  EXPECT_NE(text.find("\"pending_teleport\":[1.5,2.25,null]"), std::string::npos) << text;
  EXPECT_NE(text.find("\"pending_respawn\":[null,3.0,null]"), std::string::npos) << text;
  // The last part, 0xFFFF, is written as -1 and must read back as 0xFFFF.
  EXPECT_NE(text.find("\"vn1_cast_pose\":[1,2,-3,4,5,-1]"), std::string::npos) << text;
  // Fields at their defaults are written too. The drawn flag depends on it: its 0 has to stand in
  // the text, since an absent flag reads as 1.
  EXPECT_EQ(v.size(), 20u);
  ruv::sim::WorldScalars back = world_scalars_from_value(*ruv::formats::parse_json_value(text));
  ruv::sim::WorldScalars want = s;
  want.pending_teleport.z = 0;  // a request without a height keeps none
  want.pending_respawn.x = want.pending_respawn.z = 0;
  EXPECT_EQ(back, want);

  struct Row {
    const char* name;
    const char* json;
    ruv::sim::WorldScalars want;
  };
  // The base for every expected result whose object lacks the flag. A value that is no object
  // gives plain defaults instead, with the flag at 0.
  ruv::sim::WorldScalars drawn;
  drawn.vn1_hud_drawn = 1;
  ruv::sim::WorldScalars teleport = drawn;
  // From [4] the missing y and z read as 0, and the height flag is 1: a null third part means no
  // height, a missing one does not.
  teleport.pending_teleport = {4, 0, 1, 0};
  ruv::sim::WorldScalars fields = drawn;
  // 81985529216486895 is 0x0123456789ABCDEF, of which the low 32 bits stay.
  fields.vn1_frame = 0x89ABCDEF;
  // -1 cut to 16 bits is 0xFFFF; 1.5 is no whole number and reads as 0, as does the missing third
  // part.
  fields.human_pose_prev = {0xFFFF, 0, 0};
  // 308 is 0x134, and a byte keeps 0x34.
  fields.wiz_charge[0] = 0x34;
  const std::vector<Row> rows = {
      {"empty object: the drawn flag reads as set", "{}", drawn},
      {"not an object", "[1,2]", {}},
      {"wrong forms read as defaults",
       R"({"vn1_hud_drawn":1,"vaskel_slot":-4,"vn2_turn":1.5,"strict_retail":"yes","castle_reg":{"a":1},)"
       R"("pending_respawn":{"x":1},"accel_veto":[1,true]})",
       [] {
         ruv::sim::WorldScalars w = {};
         w.vn1_hud_drawn = 1;
         // In [1,true] the number 1 is no boolean and reads as 0, while its neighbour true still
         // counts.
         w.accel_veto = {0, 1};
         return w;
       }()},
      {"a short array is a request with a height", R"({"pending_teleport":[4]})", teleport},
      {"wide values are cut to their field",
       R"({"vn1_frame":81985529216486895,"human_pose_prev":[-1,1.5],"wiz_charge":[308]})", fields},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Result<JsonValue> value = ruv::formats::parse_json_value(row.json);
    ASSERT_TRUE(value.ok());
    EXPECT_EQ(world_scalars_from_value(*value), row.want);
  }
}

// Tick rows: keys in order, an all-zero input as an empty object, the cheat code shifted by one
// (none left out), the hash in 16 digits, the live options only when there are some.
TEST(AppRecordingRows, RowsAsWritten) {
  Folder folder;
  const fs::path path = folder.dir / "rows.jsonl";
  const ruv::sim::SimSession session = ruv::sim::session_free_flight({});
  Result<TakeRecorder> recorder =
      begin_recording(path, session, "vn1", 0, false, false, std::nullopt, std::nullopt, {});
  ASSERT_TRUE(recorder.ok());
  ruv::sim::FlightInput zero;
  ruv::sim::FlightInput some;
  some.thrust = 1;
  some.fire_left = true;
  // Code 0 is a real cheat, distinct from the default of none, so it must appear in the row as 1.
  some.cheat = 0;
  std::map<std::string, JsonValue> live;
  live["invincible"] = JsonValue(true);
  live["pause_rand_steps"] = JsonValue(static_cast<uint64_t>(3));
  ASSERT_TRUE(take_tick_capture(*recorder, 0, zero, 0xAB, {}).ok());
  ASSERT_TRUE(take_tick_capture(*recorder, 1, some, 0xFEDCBA9876543210ull, live).ok());
  Result<FinishedTake> done = finish_take_recording(std::move(*recorder));
  ASSERT_TRUE(done.ok());
  EXPECT_EQ(done->rows, 2u);
  const std::vector<std::string> lines = lines_of(ruv::test::read_file_text(path));
  // The header and the two rows.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], R"({"hash":"00000000000000ab","input":{},"t":0})");
  EXPECT_EQ(lines[2], R"({"hash":"fedcba9876543210","input":{"cheat":1,"fire_left":true,"thrust":1.0},)"
                      R"("set":{"invincible":true,"pause_rand_steps":3},"t":1})");
}

// A take is written at its path from the start, with no other file beside it: an older file there
// is emptied, and a recording that is dropped unfinished leaves its rows there, which read as a
// take that was not finished. zstd unless the name ends in "jsonl".
TEST(AppRecordingFiles, TheTakeStandsAtItsPath) {
  Folder folder;
  const ruv::sim::SimSession session = ruv::sim::session_free_flight({});
  const auto begin = [&](const fs::path& path) {
    return begin_recording(path, session, "vn1", 0, false, false, std::nullopt, std::nullopt, {});
  };
  // The folder "no" does not exist, so opening fails, and the message must begin with the full
  // path.
  Result<TakeRecorder> missing = begin(folder.dir / "no" / "t.oblr");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message.rfind((folder.dir / "no" / "t.oblr").string() + ": ", 0), 0u)
      << missing.error().message;

  const fs::path old_take = folder.dir / "old.oblr";
  // These bytes are no recording, so any of them left in front of the new header would make the
  // read below fail.
  ruv::test::write_file_bytes(old_take, std::string("earlier take"));
  Result<TakeRecorder> dropped = begin(old_take);
  ASSERT_TRUE(dropped.ok());
  const auto read_rows = [](const fs::path& path, bool& unfinished) {
    Result<ruv::formats::RecordingReader> reader = ruv::formats::open_recording(path);
    EXPECT_TRUE(reader.ok()) << reader.error().message;
    std::vector<uint64_t> ticks;
    for (;;) {
      auto row = ruv::formats::read_next_tick(*reader);
      EXPECT_TRUE(row.ok()) << row.error().message;
      // A failed expectation does not end the test, so a bad row has to leave the loop here,
      // before it is dereferenced.
      if (!row.ok() || !*row) break;
      ticks.push_back((*row)->t);
    }
    unfinished = reader->unfinished;
    return ticks;
  };
  bool unfinished = false;
  // The recorder is still open and has no ticks yet, so the header must already be readable on
  // disk.
  EXPECT_TRUE(read_rows(old_take, unfinished).empty());  // the header is there at once
  EXPECT_TRUE(unfinished);
  // Each tick number doubles as its hash; the last row read back must be tick 39.
  for (uint64_t t = 0; t < 40; ++t) ASSERT_TRUE(take_tick_capture(*dropped, t, {}, t, {}).ok());
  abandon_take_recording(std::move(*dropped));
  EXPECT_EQ(folder.names(), std::vector<std::string>{"old.oblr"});
  const std::vector<uint64_t> rows = read_rows(old_take, unfinished);
  EXPECT_EQ(rows.size(), 40u);
  EXPECT_EQ(rows.back(), 39u);
  EXPECT_TRUE(unfinished);

  // The ending is matched by case: "plain.JSONL" is compressed like "z.oblr", and only "p.jsonl"
  // is plain text.
  for (const char* name : {"z.oblr", "p.jsonl", "plain.JSONL"}) {
    SCOPED_TRACE(name);
    Result<TakeRecorder> recorder = begin(folder.dir / name);
    ASSERT_TRUE(recorder.ok());
    ASSERT_TRUE(take_tick_capture(*recorder, 0, {}, 1, {}).ok());
    ASSERT_TRUE(finish_take_recording(std::move(*recorder)).ok());
    const std::string bytes = ruv::test::read_file_text(folder.dir / name);
    // These four bytes are the magic number that opens a zstd frame.
    const bool zstd = bytes.size() >= 4 && bytes.compare(0, 4, "\x28\xB5\x2F\xFD") == 0;
    EXPECT_EQ(zstd, std::string(name) != "p.jsonl");
    EXPECT_EQ(read_rows(folder.dir / name, unfinished).size(), 1u);
    EXPECT_FALSE(unfinished);
  }
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"old.oblr", "p.jsonl", "plain.JSONL", "z.oblr"}));
}

}  // namespace recording_test
