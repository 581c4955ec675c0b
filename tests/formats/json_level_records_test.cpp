/*
 * Checks the JSON readers and writers for the records of a level package: metadata, things,
 * generator parameters, level header, wizards and stages. One table sends each document through
 * `read_member`, which picks the parser by a `Member` tag and returns "ok" or the exact fault
 * text. Further tests look at the parsed values, at what absent, null and empty fields turn into,
 * and at the wording of package errors. The last one fixes which fields the writers leave out and
 * reads a written record back to show that nothing is lost by it.
 */
#include <gtest/gtest.h>

#include <string>

#include "formats/json_record.hpp"
#include "formats/level_records.hpp"

namespace json_level_records_test {

namespace {

using namespace ruv::formats;
using ruv::sim::GameId;

// Tags a table row with the parser it is meant for. A new value also needs a case in
// `read_member`, or its rows come back as "?".
enum class Member { meta, things, gen, hdr, wiz, stg };

// Gives success and failure the same string form for comparison, and copies the value to `out`
// only on success. The unnamed namespace keeps it local to this source file, so a helper of the
// same name elsewhere in the program does not clash with it.
template <class T>
std::string outcome(const ruv::Result<T>& result, T* out = nullptr) {
  if (!result.ok()) return result.error().message;
  if (out != nullptr) *out = result.value();
  return "ok";
}

// The parsers return different result types, so a table cannot hold their results directly;
// turning them into strings here lets rows for six record kinds share one loop. Parsed values are
// dropped, and only the verdict is kept.
std::string read_member(Member member, std::string_view bytes) {
  switch (member) {
    case Member::meta: return outcome(parse_meta(bytes));
    case Member::things: return outcome(parse_things(bytes));
    case Member::gen: return outcome(parse_gen_params(bytes));
    case Member::hdr: return outcome(parse_level_header(bytes));
    case Member::wiz: return outcome(parse_wizards(bytes));
    case Member::stg: return outcome(parse_stages(bytes));
  }
  // Reached only for a tag without a case. No row expects "?", so such a row fails instead of
  // passing unnoticed.
  return "?";
}

TEST(FormatsJsonLevel, MemberDocuments) {
  struct Case {
    Member member;
    std::string input;
    std::string expected;  // "ok" or the fault's text
  };
  // In array form `source` must be present, if only as null, although its key may be left out:
  // four `Meta` values give length 4. With five, the missing `overlay` is filled in and the fault
  // moves to `importer`, index 6. `GenParams` likewise fills index 0 and reports length 1 for
  // `[]`. Some fields answer to two keys, such as `basic_height` and `unk05`; using both is a
  // duplicate, reported under the main name. Repeating an unknown key, like `zz`, is accepted.
  const Case cases[] = {
      {Member::meta, R"({"format_version":2,"bake_epoch":29,"game":"vn1","level":3,"source":{"archive":"LEVELS.DAT","entry":3,"entry_sha256":"00"},"importer":{"name":"ruv-import","version":"0.1.0"}})", "ok"},
      {Member::meta, R"({"format_version":2,"game":"vn2","level":3,"importer":{"name":"ruv-import","version":"0.1.0"}})", "ok"},
      {Member::meta, R"({"format_version":2,"game":"vn2","level":3,"source":null,"overlay":null,"importer":{"name":"ruv-import","version":"0.1.0"}})", "ok"},
      {Member::meta, R"({"format_version":2,"game":"vn2","level":3})", "missing field `importer` at line 1 column 43"},
      // Of several absent required fields the first in table order is named.
      {Member::meta, R"({"level":3})", "missing field `format_version` at line 1 column 11"},
      {Member::meta, R"({"format_version":2,"level":3})", "missing field `game` at line 1 column 30"},
      {Member::meta, R"([2,29,"vn1",3,null,null,{"name":"ruv-import","version":"0.1.0"}])", "ok"},
      {Member::meta, R"([2,29,"vn1",3,null,null])", "invalid length 6, expected struct Meta with 7 elements at line 1 column 24"},
      {Member::meta, R"([2,29,"vn1",3,null])", "invalid length 6, expected struct Meta with 7 elements at line 1 column 19"},
      {Member::meta, R"([2,29,"vn1",3])", "invalid length 4, expected struct Meta with 7 elements at line 1 column 14"},
      {Member::meta, R"({"format_version":2,"game":"vn4"})", "unknown variant `vn4`, expected one of `vn1`, `vn1uf`, `vn2` at line 1 column 32"},
      {Member::meta, R"({"format_version":2,"game":1})", "expected value at line 1 column 28"},
      {Member::meta, R"({"format_version":2,"game":{"vn1uf":null},"level":0,"importer":["a","b"]})", "ok"},
      {Member::meta, R"({"format_version":2,"source":{"archive":"a","entry":-1}})", "invalid value: integer `-1`, expected u32 at line 1 column 54"},
      {Member::meta, R"({"format_version":2,"bake_epoch":29,"game":"vn1","level":3,"source":{"archive":"LEVELS.DAT","entry":3,"entry_sha256":"00"},"importer":{"name":"ruv-import","version":"0.1.0"}} x)", "trailing characters at line 1 column 176"},
      {Member::meta, R"({"format_version":2,"bake_epoch":29,"game":"vn1","level":3,"source":{"archive":"LEVELS.DAT","entry":3,"entry_sha256":"00"},"importer":{"name":"ruv-import","version":"0.1.0"}} 
	
 )", "ok"},
      {Member::things, R"({"things":[]})", "ok"},
      {Member::things, R"({})", "missing field `things` at line 1 column 2"},
      {Member::things, R"([])", "invalid length 0, expected struct Things with 1 element at line 1 column 2"},
      {Member::things, R"({"things":[{"slot":5,"kind":"entity","class":2,"model":1,"x":10,"y":20,"dis_id":0,"swi_sz":0,"swi_id":0,"parent":0,"child":0}]})", "ok"},
      {Member::things, R"([[[5,"marker",2,1,10,20,0,0,0,0,0]]])", "ok"},
      {Member::things, R"([[[5,"marker",2,1,10,20,0,0,0,0,0,7,8]]])", "trailing characters at line 1 column 37"},
      {Member::things, R"({"things":[{"slot":5,"kind":"entity","class":2,"model":1,"x":65536}]})", "invalid value: integer `65536`, expected u16 at line 1 column 66"},
      {Member::things, R"({"things":[{"slot":5,"kind":"entity","class":2,"model":1,"x":-1}]})", "invalid value: integer `-1`, expected u16 at line 1 column 63"},
      {Member::things, R"({"things":[{"slot":5,"kind":"entity","class":2,"model":1,"x":5.0}]})", "invalid type: floating point `5.0`, expected u16 at line 1 column 64"},
      {Member::things, R"({"things":[{"slot":5,"kind":"entity","class":2,"model":1,"x":"5"}]})", R"(invalid type: string "5", expected u16 at line 1 column 64)"},
      {Member::things, R"({"things":[{"slot":5,"kind":"Entity"}]})", "unknown variant `Entity`, expected `entity` or `marker` at line 1 column 36"},
      {Member::things, R"({"things":[{"slot":5,"kind":{"marker":0}}]})", "invalid type: integer `0`, expected unit at line 1 column 39"},
      {Member::things, R"({"things":[{"slot":5,"slot":5}]})", "duplicate field `slot` at line 1 column 27"},
      {Member::things, R"({"things":[{"zz":1,"zz":[2],"slot":5,"kind":{"marker":null},"class":2,"model":1,"x":10,"y":20,"dis_id":0,"swi_sz":0,"swi_id":0,"parent":0,"child":0,"par3":9}]})", "ok"},
      {Member::gen, R"({"seed":1,"off":2,"raise":-2147483648,"gnarl":4,"river":5,"sourc":6,"snlin":7,"snflt":8,"bhlin":9,"bhflt":10,"rkste":11})", "ok"},
      {Member::gen, R"([])", "invalid length 1, expected struct GenParams with 14 elements at line 1 column 2"},
      {Member::gen, R"({"seed":1,"off":2,"raise":2147483648,"gnarl":4,"river":5,"sourc":6,"snlin":7,"snflt":8,"bhlin":9,"bhflt":10,"rkste":11})", "invalid value: integer `2147483648`, expected i32 at line 1 column 36"},
      {Member::gen, R"({"seed":1,"off":2,"raise":-2147483648,"gnarl":4,"river":5,"sourc":6,"snlin":7,"snflt":8,"bhlin":9,"bhflt":10,"rkste":11,"footer":[1,2,3,4,5]})", "invalid length 5, expected an array of length 6 at line 1 column 140"},
      {Member::gen, R"({"seed":1,"off":2,"raise":-2147483648,"gnarl":4,"river":5,"sourc":6,"snlin":7,"snflt":8,"bhlin":9,"bhflt":10,"rkste":11,"footer":[1,2,3,4,5,6,7]})", "trailing characters at line 1 column 143"},
      {Member::gen, R"({"seed":1,"off":2,"raise":-2147483648,"gnarl":4,"river":5,"sourc":6,"snlin":7,"snflt":8,"bhlin":9,"bhflt":10,"rkste":11,"footer":null,"pre_header":null,"lriver":3})", "ok"},
      {Member::gen, R"({"seed":1,"off":2,"raise":-2147483648,"gnarl":4,"river":5,"sourc":6,"snlin":7,"snflt":8,"bhlin":9,"bhflt":10,"rkste":11,"footer":[1,2,3,4,5,65535]})", "ok"},
      {Member::gen, R"([null,1,2,-1,4,5,null,6,7,8,9,10,11])", "ok"},
      {Member::hdr, R"({"level_id":3,"gfx_type":1,"map_type":"night","players":[0,1,-1,127,-128,0,0,0],"basic_height":4,"unk07":-5,"number_of_players":2})", "ok"},
      {Member::hdr, R"({"level_id":3,"gfx_type":1,"map_type":"night","players":[0,1,-1,127,-128,0,0,0],"unk05":4,"unk07":-5,"unk09":2})", "ok"},
      {Member::hdr, R"({"level_id":3,"gfx_type":1,"map_type":"night","players":[0,1,-1,127,-128,0,0,0],"basic_height":4,"unk05":4,"unk07":-5,"number_of_players":2})", "duplicate field `basic_height` at line 1 column 104"},
      {Member::hdr, R"({"level_id":3,"gfx_type":1,"map_type":"night","players":[0,1,-1,127,-128,0,0,0],"basic_height":4,"unk07":-5,"unk09":1,"number_of_players":2})", "duplicate field `number_of_players` at line 1 column 137"},
      {Member::hdr, R"({"level_id":3,"gfx_type":1,"map_type":"night","players":[0,1,-1,127,-128,0,0],"basic_height":4,"unk07":-5,"number_of_players":2})", "invalid length 7, expected an array of length 8 at line 1 column 77"},
      {Member::hdr, R"({"level_id":3,"gfx_type":1,"map_type":"night","players":[0,1,-1,127,-128,0,0,0,0],"basic_height":4,"unk07":-5,"number_of_players":2})", "trailing characters at line 1 column 80"},
      {Member::hdr, R"({"level_id":3,"gfx_type":1,"map_type":"night","players":[0,1,-1,128,-128,0,0,0],"basic_height":4,"unk07":-5,"number_of_players":2})", "invalid value: integer `128`, expected i8 at line 1 column 67"},
      {Member::hdr, R"({"level_id":3,"gfx_type":1,"map_type":"night","players":[0,1,-1,127,-129,0,0,0],"basic_height":4,"unk07":-5,"number_of_players":2})", "invalid value: integer `-129`, expected i8 at line 1 column 72"},
      {Member::hdr, R"({"level_id":3,"gfx_type":1,"map_type":"Night","players":[0,1,-1,127,-128,0,0,0],"basic_height":4,"unk07":-5,"number_of_players":2})", "unknown variant `Night`, expected one of `day`, `night`, `cave` at line 1 column 45"},
      {Member::hdr, R"({"level_id":3,"gfx_type":1,"map_type":{"cave":null},"players":[0,1,-1,127,-128,0,0,0],"basic_height":4,"unk07":-5,"number_of_players":2})", "ok"},
      {Member::wiz, R"({"wizards":[]})", "ok"},
      {Member::wiz, R"({})", "missing field `wizards` at line 1 column 2"},
      {Member::wiz, R"({"wizards":[{"aggression":-3,"starting_spells":[1,2]}],"player_count":4,"tail_38800":null})", "ok"},
      {Member::wiz, R"({"wizards":[[-3,null,null,null]]})", "invalid length 4, expected struct WizardConfig with 11 elements at line 1 column 31"},
      {Member::wiz, R"({"wizards":[[-3,null,null,null,[1]]]})", "ok"},
      {Member::wiz, R"({"wizards":[{"aggression":1,"starting_spells":[],"starting_spell_levels":null}]})", "invalid type: null, expected a sequence at line 1 column 77"},
      {Member::wiz, R"({"wizards":[{"aggression":1,"starting_spells":[],"unknown_spells":[1],"starting_spell_levels":[2]}]})", "duplicate field `starting_spell_levels` at line 1 column 93"},
      {Member::wiz, R"({"wizards":[{"aggression":1,"starting_spells":[],"unknown_spells":[1],"allowed_spells":[]}]})", "ok"},
      {Member::stg, R"({"checkpoints":[],"variables":[]})", "ok"},
      {Member::stg, R"({"checkpoints":[]})", "missing field `variables` at line 1 column 18"},
      {Member::stg, R"({"checkpoints":[[-1,-300,5,6]],"variables":[{"index":1,"stage":-2,"x":255,"y":0,"data":4294967295}]})", "ok"},
      {Member::stg, R"({"checkpoints":[],"variables":[[1,2,3,4,4294967296]]})", "invalid value: integer `4294967296`, expected u32 at line 1 column 50"},
      {Member::stg, R"({"checkpoints":[],"variables":[[1,2,256,4,5]]})", "invalid value: integer `256`, expected u8 at line 1 column 39"},
  };
  // Rows are independent, so a mismatch is recorded and the loop continues. The input is printed
  // because many rows differ in one value only.
  for (const Case& c : cases) EXPECT_EQ(read_member(c.member, c.input), c.expected) << c.input;
}

TEST(FormatsJsonLevel, ValuesAndDefaults) {
  Meta meta;
  ASSERT_EQ(outcome(parse_meta(R"({"format_version":2,"game":"vn2","level":3,"source":null,"importer":["a","b"]})"), &meta),
            "ok");
  // Absent in the document, so the default applies.
  EXPECT_EQ(meta.bake_epoch, 0u);
  EXPECT_EQ(meta.game, GameId::vn2);
  // `source` is null in the text and `overlay` has no key at all; both must end up empty.
  EXPECT_FALSE(meta.source);
  EXPECT_FALSE(meta.overlay);
  // The importer was given as the array `["a","b"]`, which fills name and then version.
  EXPECT_EQ(meta.importer.version, "b");

  // Stops after a comma so that both spellings of the remaining fields can be added to the same
  // start.
  const std::string header = R"({"level_id":3,"gfx_type":1,"map_type":"night","players":[0,1,-1,127,-128,0,0,0],)";
  LevelHeader a, b;
  ASSERT_EQ(outcome(parse_level_header(header + R"("basic_height":4,"unk07":-5,"number_of_players":2})"), &a), "ok");
  // Uses the other key names, in reverse order. Equality with `a` shows that `unk05` and `unk09`
  // fill the same fields as `basic_height` and `number_of_players`, and that order has no effect.
  ASSERT_EQ(outcome(parse_level_header(header + R"("unk09":2,"unk07":-5,"unk05":4})"), &b), "ok");
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.map_type, MapType::night);
  // The lowest value an i8 can hold; the table shows -129 and 128 being refused.
  EXPECT_EQ(a.players[4], -128);

  Wizards w;
  // The first wizard uses keys and leaves out what it can, while the second is an array covering
  // all 11 positions. Index 4 is `starting_spells`, 5 is `starting_spell_levels`, 8 is `tempo` and
  // 10 is `allowed_spells`.
  ASSERT_EQ(outcome(parse_wizards(R"({"wizards":[{"aggression":-3,"starting_spells":[1,2]},)"
                                  R"([-3,null,null,null,[1],[4],[],null,7,null,[]]],"player_count":4})"),
                    &w),
            "ok");
  // Guards the two index accesses below.
  ASSERT_EQ(w.wizards.size(), 2u);
  const WizardConfig& first = w.wizards[0];
  EXPECT_FALSE(first.reflexes || first.perception || first.life || first.accuracy || first.tempo ||
               first.castle_level || first.allowed_spells);
  // These lists are plain vectors, so a missing key simply leaves them empty. They have no null
  // state, which is why the table refuses null for `starting_spell_levels`.
  EXPECT_TRUE(first.starting_spell_levels.empty() && first.blocked_spells.empty());
  EXPECT_EQ(w.wizards[1].starting_spell_levels, std::vector<uint8_t>{4});
  EXPECT_EQ(w.wizards[1].tempo, 7);
  // An optional list keeps "absent" apart from "present but empty". Here `[]` gives a set optional
  // holding no elements, unlike the first wizard, where the field is unset.
  EXPECT_EQ(w.wizards[1].allowed_spells, std::optional<std::vector<uint8_t>>(std::vector<uint8_t>{}));
  EXPECT_EQ(w.player_count, 4);
  EXPECT_FALSE(w.tail_38800);

  GenParams g;
  // The nulls at index 0 and 6 stand for optional fields that still take up a position. Counting
  // them, `raise` is index 3, `rkste` index 12 and the footer index 13; a dropped null would shift
  // the later values.
  ASSERT_EQ(outcome(parse_gen_params("[null,1,2,-1,4,5,null,6,7,8,9,10,11,[1,2,3,4,5,65535]]"), &g), "ok");
  EXPECT_EQ(g.raise, -1);
  EXPECT_EQ(g.rkste, 11u);
  // Needs exactly six numbers, as the table refuses five and seven. The last one is the u16
  // maximum.
  EXPECT_EQ(g.footer, (std::array<uint16_t, 6>{1, 2, 3, 4, 5, 65535}));

  // The three members are the kind, a text and a version. This kind prints the version and shows
  // nothing of the text, while the kinds below print the text and leave their 0 out.
  LevelPackageError e{LevelPackageError::Kind::unsupported_version, "", 3};
  EXPECT_EQ(to_string(e), "format version 3 unsupported (this build knows 2)");
  EXPECT_EQ(to_string(LevelPackageError{LevelPackageError::Kind::missing_member, "meta.json", 0}),
            "missing required member meta.json");
  EXPECT_EQ(to_string(LevelPackageError{LevelPackageError::Kind::json, "expected value at line 1 column 1", 0}),
            "json: expected value at line 1 column 1");
  EXPECT_EQ(to_string(LevelPackageError{LevelPackageError::Kind::io, "Permission denied", 0}), "io: Permission denied");
  EXPECT_EQ(to_string(LevelPackageError{LevelPackageError::Kind::container, "Not a zip archive", 0}),
            "container: Not a zip archive");
}

TEST(FormatsJsonLevel, WritersLeaveOutAbsentValues) {
  // `par3`, the twelfth member, is the optional one. Left unset, its key must not appear in the
  // output, not even as null, whereas the zeros before it are written.
  Thing t{5, ThingKind::marker, 2, 1, 10, 20, 0, 0, 0, 0, 0, std::nullopt};
  Things things{{t}};
  EXPECT_EQ(to_json_text(things),
            R"({"things":[{"slot":5,"kind":"marker","class":2,"model":1,"x":10,"y":20,"dis_id":0,"swi_sz":0,)"
            R"("swi_id":0,"parent":0,"child":0}]})");
  // Only two fields are set, which shows three treatments of emptiness: the required
  // `starting_spells` is written as `[]`, the defaulted lists `starting_spell_levels` and
  // `blocked_spells` are left out, and `allowed_spells` is written because it is set, even though
  // it is empty.
  WizardConfig wc;
  wc.aggression = -1;
  wc.allowed_spells = std::vector<uint8_t>{};
  EXPECT_EQ(to_json_text(wc, JsonWriter::Style::pretty),
            "{\n  \"aggression\": -1,\n  \"starting_spells\": [],\n  \"allowed_spells\": []\n}");
  // `level`, `source` and `overlay` are not assigned. The level still appears as 0 because it is
  // required, while the two optionals drop out.
  Meta meta;
  meta.format_version = 2;
  meta.bake_epoch = 29;
  meta.game = GameId::vn1uf;
  meta.importer = {"ruv-import", "0.1.0"};
  // Without a style argument the text comes out on one line with no spaces.
  EXPECT_EQ(to_json_text(meta),
            R"({"format_version":2,"bake_epoch":29,"game":"vn1uf","level":0,"importer":{"name":"ruv-import","version":"0.1.0"}})");
  Meta back;
  // Reads the indented form, so this also shows that layout whitespace is accepted and that
  // left-out keys return as unset optionals, without which `back` would differ from `meta`.
  ASSERT_EQ(outcome(parse_meta(to_json_text(meta, JsonWriter::Style::pretty)), &back), "ok");
  EXPECT_EQ(back, meta);
}

}  // namespace

}  // namespace json_level_records_test
