/*
 * Checks the JSON readers and writers for bundle records (manifest, sprite and terrain atlases,
 * text list, sound, music, speech and movie indexes) and for the impostor index. Tables pair a
 * document with the exact result its parser must give, either "ok" or the fault text with line and
 * column, and `outcome` reduces a result to that one string. After the tables, chosen documents
 * are parsed with an output pointer so that field values and defaults can be compared. Writers are
 * checked byte for byte, and the impostor text is also read back into an equal record.
 */
#include <gtest/gtest.h>

#include <string>

#include "formats/bundle_records.hpp"
#include "formats/impostor_records.hpp"

namespace json_bundle_records_test {

namespace {

using namespace ruv::formats;
using ruv::sim::GameId;

// Folds a parse result into one string, so a row can expect success or a fault through the same
// comparison. The value is copied to `out` only on success; after a fault `out` keeps what it held
// before, so its fields say something about the document only once "ok" has been seen. `T` is
// deduced from the result, which lets callers leave the pointer out.
template <class T>
std::string outcome(const ruv::Result<T>& result, T* out = nullptr) {
  if (!result.ok()) return result.error().message;
  if (out != nullptr) *out = result.value();
  return "ok";
}

// One table row. The expected text is compared whole, so a change in a parser's wording, or in the
// column it reports, fails the row just as a wrong verdict does.
struct Case {
  std::string input;
  std::string expected;  // "ok" or the fault's text
};

// Must stay defined above `kManifest`: both are built at start-up in the order they appear, and
// `kManifest` copies this string while it is being built.
const std::string kImporter = R"({"name":"ruv-import","version":"0.1.0"})";
// The finished text is 178 characters long, so in the row that appends " x" the space is column
// 179 and the x column 180. Changing the length of a value here or in `kImporter` shifts that
// expected column.
const std::string kManifest = R"({"format_version":1,"bake_epoch":29,"variant":"vn1-audio","game":"vn1uf",)"
                              R"("importer":)" + kImporter +
                              R"(,"sources":[{"file":"DATA/SNDS0-1.DAT","sha256":"ab"}]})";

TEST(FormatsJsonBundle, ManifestDocuments) {
  // A missing field is noticed at the object's closing brace, so `{}` faults at column 2, while a
  // repeated key is refused at its closing quote, before its value is read. Records may also be
  // arrays in field order. There an absent position with a default is filled in, and the reported
  // length is the index of the first one that cannot be: `[1]` gets `bake_epoch` 0 at index 1,
  // then lacks `variant` at index 2, hence "invalid length 2".
  const Case cases[] = {
      {kManifest, "ok"},
      {kManifest + " \n\r\t", "ok"},
      {kManifest + " x", "trailing characters at line 1 column 180"},
      {"{}", "missing field `format_version` at line 1 column 2"},
      {R"({"format_version":1,"bake_epoch":null})", "invalid type: null, expected u32 at line 1 column 37"},
      {R"({"format_version":1,"game":"vn1","importer":)" + kImporter + R"(,"sources":[]})",
       "missing field `variant` at line 1 column 97"},
      {R"({"format_version":1,"variant":"v","importer":)" + kImporter + R"(,"sources":[]})",
       "missing field `game` at line 1 column 98"},
      {R"({"format_version":1,"variant":"v","game":"vn1","sources":[]})", "missing field `importer` at line 1 column 60"},
      {R"({"format_version":1,"variant":"v","game":"vn1","importer":)" + kImporter + "}",
       "missing field `sources` at line 1 column 98"},
      {R"({"format_version":1,"variant":"v","game":"VN1"})",
       "unknown variant `VN1`, expected one of `vn1`, `vn1uf`, `vn2` at line 1 column 46"},
      {R"({"format_version":1,"variant":"v","game":2})", "expected value at line 1 column 42"},
      {R"({"format_version":1,"variant":"v","importer":{"name":"n"}})", "missing field `version` at line 1 column 57"},
      {R"({"format_version":1,"sources":[{"file":"f","sha256":"s","sha256":"s"}]})",
       "duplicate field `sha256` at line 1 column 64"},
      {"[1]", "invalid length 2, expected struct BundleManifest with 6 elements at line 1 column 3"},
      {R"([1, 29, "v", "vn1", ["n", "v"]])", "invalid length 5, expected struct BundleManifest with 6 elements at line 1 column 31"},
      {R"([1, 29, "v", "vn1", ["n", "v"], [], 0])", "trailing characters at line 1 column 37"},
      {R"([1, 29, "v", {"vn2":null}, ["n", "v"], [["f", "s"]]])", "ok"},
      {"5", "invalid type: integer `5`, expected struct BundleManifest at line 1 column 1"},
      // Unknown keys of any shape are skipped; malformed ones are not.
      {R"({"comment":{"a":[1,{"b":null}],"c":"d"},"format_version":1,"variant":"v","game":"vn1",)"
       R"("importer":)" + kImporter + R"(,"sources":[],"comment":[]})",
       "ok"},
      {R"({"comment":[1,,2],"format_version":1})", "expected value at line 1 column 15"},
      {R"({"format_version":1,"x":)" + std::string(300, '[') + std::string(300, ']') +
           R"(,"variant":"v","game":"vn1","importer":)" + kImporter + R"(,"sources":[]})",
       "ok"},
  };
  // A failed EXPECT lets the loop go on, and the streamed input shows which row it was. The last
  // row nests 300 arrays under an unknown key and must pass, so a depth limit below that on
  // skipped values would break it.
  for (const Case& c : cases) EXPECT_EQ(outcome(parse_bundle_manifest(c.input)), c.expected) << c.input;

  BundleManifest m;
  ASSERT_EQ(outcome(parse_bundle_manifest(kManifest), &m), "ok");
  EXPECT_EQ(m.format_version, 1u);
  EXPECT_EQ(m.bake_epoch, 29u);
  EXPECT_EQ(m.variant, "vn1-audio");
  EXPECT_EQ(m.game, GameId::vn1uf);
  EXPECT_EQ(m.importer.version, "0.1.0");
  // Asserted rather than expected because the next line indexes the vector, which is undefined
  // when it is empty.
  ASSERT_EQ(m.sources.size(), 1u);
  EXPECT_EQ(m.sources[0].file, "DATA/SNDS0-1.DAT");

  // Keys in reverse order read the same; an absent bake epoch is 0.
  const std::string reversed = R"({"sources":[{"sha256":"ab","file":"DATA/SNDS0-1.DAT"}],"importer":)" + kImporter +
                               R"(,"game":"vn1uf","variant":"vn1-audio","bake_epoch":29,"format_version":1})";
  BundleManifest r;
  ASSERT_EQ(outcome(parse_bundle_manifest(reversed), &r), "ok");
  // Compares whole records, so a field that depended on key order would show up here even if the
  // single checks above do not cover it.
  EXPECT_EQ(r, m);
  // `outcome` assigns a complete new value, so nothing of the previous document stays in `r`:
  // epoch 29 and its one source must give way to 0 and an empty list.
  ASSERT_EQ(outcome(parse_bundle_manifest(R"({"format_version":1,"variant":"v","game":"vn2","importer":)" + kImporter +
                                          R"(,"sources":[]})"),
                    &r),
            "ok");
  EXPECT_EQ(r.bake_epoch, 0u);
  EXPECT_TRUE(r.sources.empty());
}

TEST(FormatsJsonBundle, SpriteAndTerrainAtlasDocuments) {
  // The two widths differ in range: a sprite's `width` is a u16, so 65535 passes and 65536 faults
  // on its last digit, while `atlas_width` accepts 65536. Keys match by exact case, so `Width` is
  // skipped as unknown and `width` then counts as missing. `pointer_base` comes last and has a
  // default, so `[256, 128, []]` is complete, but `[256, 128]` lacks `sprites` at index 2.
  const Case cases[] = {
      {R"({"atlas_width":256,"atlas_height":128,"sprites":[]})", "ok"},
      {R"({"atlas_width":65536,"atlas_height":128,"sprites":[],"pointer_base":4})", "ok"},
      {R"({"atlas_width":1,"atlas_height":1,"sprites":[{"id":1,"group":0,"width":65535,"height":2,"flags":1,"frames":[]}]})",
       "ok"},
      {R"({"atlas_width":1,"atlas_height":1,"sprites":[{"id":1,"group":0,"width":65536,"height":2,"flags":1,"frames":[]}]})",
       "invalid value: integer `65536`, expected u16 at line 1 column 76"},
      {R"({"atlas_width":1,"atlas_height":1,"sprites":[{"id":1,"group":0,"Width":5,"height":2,"flags":1,"frames":[]}]})",
       "missing field `width` at line 1 column 106"},
      {R"({"atlas_width":1,"atlas_height":1,"sprites":[{"id":1,"group":0,"width":1,"height":2,"flags":1,"frames":[{"x":4294967295,"y":0}]}]})",
       "ok"},
      {R"({"atlas_width":1,"atlas_height":1,"sprites":[{"id":1,"group":0,"width":1,"height":2,"flags":1,"frames":[{"x":4294967296,"y":0}]}]})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 119"},
      {R"({"atlas_width":1,"atlas_height":1,"sprites":[{"id":1,"group":0,"width":1,"height":2,"flags":1,"frames":[[16]]}]})",
       "invalid length 1, expected struct FramePos with 2 elements at line 1 column 108"},
      {R"({"atlas_width":1,"atlas_height":1,"sprites":[{"id":1,"group":0,"width":1,"height":2,"flags":1,"frames":[5]}]})",
       "invalid type: integer `5`, expected struct FramePos at line 1 column 105"},
      {R"({"atlas_width":1,"atlas_height":1,"sprites":[{"id":1,"group":0,"width":1,"height":2,"flags":1,"frames":[{"x":1,"x":1}]}]})",
       "duplicate field `x` at line 1 column 114"},
      {R"({"atlas_width":1,"atlas_height":1,"sprites":{}})", "invalid type: map, expected a sequence at line 1 column 44"},
      {"[256, 128, []]", "ok"},
      {"[256, 128]", "invalid length 2, expected struct SpriteIndex with 4 elements at line 1 column 10"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(parse_sprite_index(c.input)), c.expected) << c.input;

  SpriteIndex s;
  // Array and object forms may be mixed at any depth shown here: the index, its sprite and the
  // first frame are positional, while the second frame uses keys, given y first.
  ASSERT_EQ(outcome(parse_sprite_index(
                        R"([256, 128, [[7, 2, 16, 8, 1, [[16, 32], {"y": 4, "x": 3}]]]])"),
                    &s),
            "ok");
  EXPECT_EQ(s.pointer_base, 0u);
  ASSERT_EQ(s.sprites.size(), 1u);
  // The extra parentheses keep the commas inside the braces from being taken as separators between
  // macro arguments.
  EXPECT_EQ(s.sprites[0].frames, (std::vector<FramePos>{{16, 32}, {3, 4}}));

  TerrainAtlasInfo t;
  ASSERT_EQ(outcome(parse_terrain_atlas_info("[8, 256, 40]"), &t), "ok");
  EXPECT_EQ(t, (TerrainAtlasInfo{8, 256, 40}));
  EXPECT_EQ(outcome(parse_terrain_atlas_info(R"({"cell":8,"width":256})")),
            "missing field `cells` at line 1 column 22");

  std::vector<std::string> etext;
  EXPECT_EQ(outcome(parse_etext("[]"), &etext), "ok");
  EXPECT_TRUE(etext.empty());
  EXPECT_EQ(outcome(parse_etext("[\"a\", \"b\\u00e9\"]"), &etext), "ok");
  EXPECT_EQ(etext, (std::vector<std::string>{"a", "b\xC3\xA9"}));
  EXPECT_EQ(outcome(parse_etext("[\"a\", 5]")), "invalid type: integer `5`, expected a string at line 1 column 7");
  // A lone C3 starts a two-byte sequence that never finishes. The fault is placed at the closing
  // quote: bracket, quote and the stray byte take columns 1 to 3, so it is column 4.
  EXPECT_EQ(outcome(parse_etext("[\"\xC3\"]")), "invalid unicode code point at line 1 column 4");
}

TEST(FormatsJsonBundle, AudioDocuments) {
  // An integer field refuses `2048.0` even though the number is whole, while the unknown `note` is
  // skipped inside a nested entry just as at the top level.
  const Case sounds[] = {
      {R"({"sample_rate":22050,"encoding":"pcm8","banks":[]})", "ok"},
      {R"({"sample_rate":22050,"banks":[]})", "missing field `encoding` at line 1 column 32"},
      {R"({"sample_rate":22050,"encoding":"pcm8","banks":[{"bank":0,"entries":[{"id":1,"name":"a","offset":0,"len":2048,"note":"hand"}]}]})",
       "ok"},
      {R"({"sample_rate":22050,"encoding":"pcm8","banks":[{"bank":0,"entries":[{"id":1,"name":"a","offset":0,"len":2048.0}]}]})",
       "invalid type: floating point `2048.0`, expected u32 at line 1 column 111"},
      {R"({"sample_rate":22050,"encoding":"pcm8","banks":[{"bank":0,"entries":[{"id":1,"name":7,"offset":0,"len":1}]}]})",
       "invalid type: integer `7`, expected a string at line 1 column 85"},
  };
  for (const Case& c : sounds) EXPECT_EQ(outcome(parse_sound_index(c.input)), c.expected) << c.input;

  // Holds the three leading required members without braces, so that rows can append optional keys
  // and `source` in the order they need.
  const std::string base = R"("bank":1,"name":"n","file":"f.flac")";
  // A track has seven positions, with three optional ones before the required `source` at index 6.
  // `[1, "n", "f"]` therefore reports length 6, as the three gaps are filled first, whereas `[1,
  // "n"]` stops at the required `file`, index 2. A null still counts as an occurrence of its key,
  // so a second `danger_file` is a duplicate.
  const Case music[] = {
      {R"({"tracks":[{)" + base + R"(,"source":"s"}]})", "ok"},
      {R"({"tracks":[{)" + base + R"(,"gm_file":null,"source":"s"}]})", "ok"},
      {R"({"tracks":[{)" + base + R"(,"gm_file":5,"source":"s"}]})",
       "invalid type: integer `5`, expected a string at line 1 column 59"},
      {R"({"tracks":[{)" + base + R"(,"danger_file":"d","gm_file":"g","gm_danger_file":"h"}]})",
       "missing field `source` at line 1 column 101"},
      {R"({"tracks":[{)" + base + R"(,"danger_file":null,"danger_file":"d","source":"s"}]})",
       "duplicate field `danger_file` at line 1 column 80"},
      {R"({"tracks":[[1, "n", "f", null, null, null]]})",
       "invalid length 6, expected struct MusicTrack with 7 elements at line 1 column 42"},
      {R"({"tracks":[[1, "n", "f"]]})", "invalid length 6, expected struct MusicTrack with 7 elements at line 1 column 24"},
      {R"({"tracks":[[1, "n", "f", null, "g", null, "s"]]})", "ok"},
      {R"({"tracks":[[1, "n"]]})", "invalid length 2, expected struct MusicTrack with 7 elements at line 1 column 19"},
  };
  for (const Case& c : music) EXPECT_EQ(outcome(parse_music_index(c.input)), c.expected) << c.input;

  MusicIndex m;
  ASSERT_EQ(outcome(parse_music_index(R"({"tracks":[{)" + base + R"(,"gm_file":null,"source":"s"}]})"), &m), "ok");
  // Covers both ways of having no value: `gm_file` is null in the text, and the other two keys are
  // absent.
  EXPECT_FALSE(m.tracks[0].danger_file || m.tracks[0].gm_file || m.tracks[0].gm_danger_file);
  ASSERT_EQ(outcome(parse_music_index(R"({"tracks":[[1, "n", "f", null, "", null, "s"]]})"), &m), "ok");
  // An empty string is a present value, so it must not be folded into the null case.
  EXPECT_EQ(m.tracks[0].gm_file, std::optional<std::string>(""));

  const Case speech[] = {
      {"{}", "missing field `clips` at line 1 column 2"},
      {R"({"clips":[]})", "ok"},
      {R"({"clips":[{"row":1,"segment":0,"file":"f","ms":4294967295,"source":"cd"}]})", "ok"},
      {R"({"clips":[{"row":1,"segment":0,"file":"f","ms":4294967296,"source":"cd"}]})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 57"},
      {R"({"clips":[{"row":1,"segment":0,"file":"f","ms":-1,"source":"cd"}]})",
       "invalid value: integer `-1`, expected u32 at line 1 column 49"},
  };
  for (const Case& c : speech) EXPECT_EQ(outcome(parse_speech_index(c.input)), c.expected) << c.input;

  MovieIndex movies;
  ASSERT_EQ(outcome(parse_movie_index(R"({"movies":[["intro","intro.flc",300,320,200,"INTRO/A.FLC"]]})"), &movies),
            "ok");
  EXPECT_EQ(movies.movies[0].height, 200u);
  // With one field the message uses the singular "element".
  EXPECT_EQ(outcome(parse_movie_index("[]")), "invalid length 0, expected struct MovieIndex with 1 element at line 1 column 2");
}

TEST(FormatsJsonImpostor, IndexDocuments) {
  const std::string image = R"({"x":0,"y":0,"w":4,"h":4,"anchor":[0.5,0.0]})";
  // Ends in a comma, so a row can go straight on with the remaining keys.
  const std::string head = R"({"version":1,"atlas_width":4,"atlas_height":4,"pixels":"indexed8",)";
  // Parsing checks shape, not consistency: clip 3 is accepted although `clips` is empty, as are
  // five cells for 16 yaw sectors. A `playback` value is a name, or an object whose single key is
  // the name and whose value is null; `{"flc_loop":0}` is refused. `{}` is a valid cell but `[]`
  // is not, because `clip` may be missing as a key but not as a position.
  const Case cases[] = {
      {head + R"("images":[],"clips":[],"models":[]})", "ok"},
      {head + R"("images":[],"clips":[]})", "missing field `models` at line 1 column 89"},
      {R"({"version":1,"atlas_width":4,"atlas_height":4,"pixels":"rgb8"})",
       "unknown variant `rgb8`, expected `indexed8` or `rgba8` at line 1 column 61"},
      {head + R"("images":[{"x":0,"y":0,"w":4,"h":4,"anchor":[0.5,0.0,1]}],"clips":[],"models":[]})",
       "trailing characters at line 1 column 120"},
      {head + R"("images":[{"x":0,"y":0,"w":4,"h":4,"anchor":[0.5]}],"clips":[],"models":[]})",
       "invalid length 1, expected an array of length 2 at line 1 column 115"},
      {head + R"("images":[)" + image + R"(],"clips":[{"first":0,"len":1,"playback":{"flc_loop":null}}],"models":[]})",
       "ok"},
      {head + R"("images":[],"clips":[{"first":0,"len":1,"playback":{"flc_loop":0}}],"models":[]})",
       "invalid type: integer `0`, expected unit at line 1 column 130"},
      {head + R"("images":[],"clips":[{"first":0,"len":1,"playback":1}],"models":[]})",
       "expected value at line 1 column 118"},
      {head + R"("images":[],"clips":[],"models":[{"key":{"sprite_base":10,"draw_type":17},"yaw_sectors":16,)"
                  R"("pitches":[0.0],"poses":1,"cells":[{"clip":3},{"mirror":true},[null],[2,true],{}]}]})",
       "ok"},
      {head + R"("images":[],"clips":[],"models":[{"key":[10,17],"yaw_sectors":1,"pitches":[],"poses":1,"cells":[[]]}]})",
       "invalid length 0, expected struct Cell with 2 elements at line 1 column 164"},
      {head + R"("images":[],"clips":[],"models":[{"key":[10,256],"yaw_sectors":1,"pitches":[],"poses":1,"cells":[]}]})",
       "invalid value: integer `256`, expected u8 at line 1 column 113"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(parse_impostor_index(c.input)), c.expected) << c.input;

  ImpostorIndex index;
  ASSERT_EQ(outcome(parse_impostor_index(
                        head + R"("images":[],"clips":[],"models":[{"key":{"sprite_base":10,"draw_type":17},)"
                               R"("yaw_sectors":16,"pitches":[0.0],"poses":1,"cells":[{"clip":3},{"mirror":true},[null],[2,true],{}]}]})"),
                    &index),
            "ok");
  const std::vector<Cell> cells = index.models[0].cells;
  // Shows the two defaults of a cell: no clip and `mirror` false. `[null]` and `{}` arrive at the
  // same value.
  EXPECT_EQ(cells, (std::vector<Cell>{{3, false}, {std::nullopt, true}, {std::nullopt, false}, {2, true},
                                      {std::nullopt, false}}));
  EXPECT_EQ(index.models[0].key, (ModelKey{10, 17}));
}

TEST(FormatsJsonImpostor, CompactWriterReadsBack) {
  ImpostorIndex index;
  index.version = 1;
  index.atlas_width = 64;
  index.atlas_height = 32;
  index.pixels = ImpostorPixels::rgba8;
  index.images = {{0, 0, 8, 8, {0.5f, 0.0f}}, {8, 0, 8, 8, {0.1f, 1.0f}}};
  index.clips = {{0, 2, ClipPlayback::flc_loop}, {1, 1, ClipPlayback::still}};
  // The four cells pair a present or absent clip with `mirror` on or off, so the writer meets each
  // combination.
  index.models = {{{120, 17}, 2, {0.0f, 30.5f}, 1, {{0, false}, {std::nullopt, true}, {1, true}, {std::nullopt, false}}}};
  const std::string text = impostor_index_json(index);
  // Whole floats keep their ".0", and 0.1f is written as 0.1 rather than with the digits of its
  // exact binary value. An absent clip is written as null, while `mirror` appears only when true.
  EXPECT_EQ(text,
            R"({"version":1,"atlas_width":64,"atlas_height":32,"pixels":"rgba8",)"
            R"("images":[{"x":0,"y":0,"w":8,"h":8,"anchor":[0.5,0.0]},{"x":8,"y":0,"w":8,"h":8,"anchor":[0.1,1.0]}],)"
            R"("clips":[{"first":0,"len":2,"playback":"flc_loop"},{"first":1,"len":1,"playback":"still"}],)"
            R"("models":[{"key":{"sprite_base":120,"draw_type":17},"yaw_sectors":2,"pitches":[0.0,30.5],"poses":1,)"
            R"("cells":[{"clip":0},{"clip":null,"mirror":true},{"clip":1,"mirror":true},{"clip":null}]}]})");
  ImpostorIndex back;
  ASSERT_EQ(outcome(parse_impostor_index(text), &back), "ok");
  // Depends on the short float digits parsing back to the same values, and on a left-out `mirror`
  // reading as false.
  EXPECT_EQ(back, index);
}

TEST(FormatsJsonBundle, MemberBytes) {
  // No pins: "sources" is [] on its key's line; nothing after the closing brace.
  const BundleManifest manifest{1, 29, "vn1-movies", GameId::vn1, {"ruv-import", "0.1.0"}, {}};
  EXPECT_EQ(serialize_bundle_manifest(manifest),
            "{\n  \"format_version\": 1,\n  \"bake_epoch\": 29,\n  \"variant\": \"vn1-movies\",\n"
            "  \"game\": \"vn1\",\n  \"importer\": {\n    \"name\": \"ruv-import\",\n"
            "    \"version\": \"0.1.0\"\n  },\n  \"sources\": []\n}");
  // Absent renderings leave their keys out (never null); pointer_base 0 is written.
  const MusicIndex music{{{2, "a", "m.flac", std::nullopt, std::nullopt, std::nullopt, "MUSIC"}}};
  EXPECT_EQ(serialize_music_index(music),
            "{\n  \"tracks\": [\n    {\n      \"bank\": 2,\n      \"name\": \"a\",\n"
            "      \"file\": \"m.flac\",\n      \"source\": \"MUSIC\"\n    }\n  ]\n}");
  // Unlike an absent optional, a zero here is an ordinary value, so `pointer_base` appears
  // although a reader would default it to 0.
  EXPECT_EQ(serialize_sprite_index(SpriteIndex{512, 0, {}, 0}),
            "{\n  \"atlas_width\": 512,\n  \"atlas_height\": 0,\n  \"sprites\": [],\n  \"pointer_base\": 0\n}");
  // Latin-1 letters as UTF-8, short escapes, other control bytes as \u00xx.
  const std::vector<std::string> strings = {"caf\xC3\xA9", std::string("a\x1f\tb\"\\") + '\0', ""};
  EXPECT_EQ(serialize_string_list(strings), "[\n  \"caf\xC3\xA9\",\n  \"a\\u001f\\tb\\\"\\\\\\u0000\",\n  \"\"\n]");
  EXPECT_EQ(serialize_string_list({}), "[]");
  // Free-form values: keys sorted at every level, the last of a repeated key kept.
  JsonValue portrait = JsonValue::object();
  uint64_t given = 0;
  // Assigns 0 to 5 in turn. The second "x" overwrites 1 with 5, while "y", "w", "offset" and "h"
  // keep 0, 2, 3 and 4.
  for (const char* key : {"y", "x", "w", "offset", "h", "x"}) portrait[key] = JsonValue(given++);
  JsonValue list = JsonValue::array();
  list.push_back(portrait);
  EXPECT_EQ(serialize_free_json(list), "[\n  {\n    \"h\": 4,\n    \"offset\": 3,\n    \"w\": 2,\n"
                                       "    \"x\": 5,\n    \"y\": 0\n  }\n]");
}

}  // namespace

}  // namespace json_bundle_records_test
