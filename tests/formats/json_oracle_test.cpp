// The writers' text checked by Python's json module: accepted, equal value for value to what this
// library reads from it, and, for the pretty and compact texts without floats, byte-identical to
// Python's own dump of the same value.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "formats/bundle_records.hpp"
#include "formats/impostor_records.hpp"
#include "formats/json_record.hpp"
#include "formats/level_records.hpp"
#include "formats/port_input.hpp"
#include "formats/save_header.hpp"
#include "support/python_ref.hpp"

namespace json_oracle_test {

namespace {

using namespace ruv::formats;
using ruv::sim::GameId;

// The canonical form of json_oracle.py.
void canon_string(std::string& out, std::string_view s) {
  // The input must be well-formed UTF-8: the length of a sequence is taken from its lead byte
  // alone, and the bytes after it are read unchecked. The result is pure ASCII with no raw line
  // break, so one canonical value fits on one line.
  static constexpr char kHex[] = "0123456789abcdef";
  auto escape16 = [&](uint32_t u) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(u >> shift) & 15];
  };
  out += '"';
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1Fu) : len == 3 ? (c & 0x0Fu) : (c & 0x07u);
    for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3Fu);
    // The index moves on before the switch, because the continue in each escape case goes straight
    // to the next character of the loop.
    i += len;
    switch (cp) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\b': out += "\\b"; continue;
      case '\f': out += "\\f"; continue;
      default: break;
    }
    if (cp >= 0x20 && cp < 0x7F) {
      out += static_cast<char>(cp);
    } else if (cp < 0x10000) {
      escape16(cp);
    } else {
      escape16(0xD800 + ((cp - 0x10000) >> 10));
      escape16(0xDC00 + ((cp - 0x10000) & 0x3FF));
    }
  }
  out += '"';
}

// Appends to out and calls itself for array elements and object members, with no spaces between
// tokens. Two values get the same line only if types, numbers, strings and member order agree, so
// an integer 1 and a float 1.0 stay apart.
void canon(std::string& out, const JsonValue& v) {
  switch (v.type()) {
    case JsonValue::value_t::null: out += "null"; return;
    case JsonValue::value_t::boolean: out += v.get<bool>() ? "true" : "false"; return;
    // Unsigned and signed integers are fetched through their own 64-bit types, so that values
    // above the signed maximum keep their digits.
    case JsonValue::value_t::number_unsigned: out += std::to_string(v.get<uint64_t>()); return;
    case JsonValue::value_t::number_integer: out += std::to_string(v.get<int64_t>()); return;
    // A float is shown by its bit pattern, which leaves no room for differences in decimal
    // formatting and tells -0.0 from 0.0. For example 1.0 becomes f3ff0000000000000. The letter,
    // sixteen digits and the terminator take 18 of the 20 bytes.
    case JsonValue::value_t::number_float: {
      const double f = v.get<double>();
      uint64_t bits;
      std::memcpy(&bits, &f, 8);
      char buf[20];
      std::snprintf(buf, sizeof buf, "f%016llx", static_cast<unsigned long long>(bits));
      out += buf;
      return;
    }
    case JsonValue::value_t::string: canon_string(out, v.get_ref<const std::string&>()); return;
    case JsonValue::value_t::array:
      out += '[';
      for (size_t k = 0; k < v.size(); ++k) {
        if (k > 0) out += ',';
        canon(out, v[k]);
      }
      out += ']';
      return;
    case JsonValue::value_t::object: {
      out += '{';
      bool first = true;
      // Members follow the iteration order of the parsed tree; nothing is sorted here, so the
      // expected line depends on the order the parser leaves them in.
      for (auto m = v.begin(); m != v.end(); ++m) {
        if (!first) out += ',';
        first = false;
        canon_string(out, m.key());
        out += ':';
        canon(out, m.value());
      }
      out += '}';
      return;
    }
    default: return;
  }
}

// A small linear congruential generator, so a given seed yields the same sequence wherever it
// runs. A change to the number or order of draws changes the values drawn after it.
struct Rng {
  uint64_t state;
  uint32_t next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    // The upper bits are used because the low bits of such a generator repeat quickly. The shift
    // leaves 31 bits, so results stay below 2147483648 and the top bit of the 32-bit result is
    // clear.
    return static_cast<uint32_t>(state >> 33);
  }
  // n must not be zero, since it is the divisor; the result lies in 0 to n - 1.
  uint32_t below(uint32_t n) { return next() % n; }
  bool coin() { return (next() & 1) != 0; }
  // Joins zero to seven pieces. Each piece is a complete character, so whatever the order, the
  // result is valid UTF-8, as canon_string needs. A NUL can't come from here, because the pieces
  // are appended as C strings.
  std::string text() {
    static const char* const kPieces[] = {"a", "Z", " ", "\"", "\\", "/", "\n", "\r", "\t", "\b", "\f", "\x01",
                                          "\x1f", "\x7f", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
                                          "\xE2\x80\xA8", "\xC2\x85", "{", "]", ":", ","};
    std::string s;
    const uint32_t n = below(8);
    for (uint32_t k = 0; k < n; ++k) s += kPieces[below(sizeof kPieces / sizeof kPieces[0])];
    return s;
  }
  float f32() {
    // Values that strain number formatting: both zeros, fractions with no exact binary form, the
    // largest finite float and, as 1e-45f, the smallest subnormal. The 10 in the next line has to
    // follow the length of this list.
    static const float kSpecial[] = {0.0f, -0.0f, 0.1f, 1.0f, 0.5f, -2.5f, 1e20f, 1.5e-7f, 3.4028235e38f, 1e-45f};
    if (coin()) return kSpecial[below(10)];
    uint32_t bits = next();
    float f;
    std::memcpy(&f, &bits, 4);
    // JSON has no form for infinity or NaN, so such bit patterns are swapped for a plain finite
    // number. As next() leaves the sign bit clear, negative results come only from the list above.
    return std::isfinite(f) ? f : 1.25f;
  }
};

// Each optional part is present about half the time, so the 60 headers made from this mix entries
// that are written with entries that are left out.
SaveHeader random_header(Rng& rng) {
  SaveHeader h;
  h.save_version = 2;
  h.game = static_cast<GameId>(rng.below(3));
  h.label = rng.text();
  h.saved_unix = (uint64_t{rng.next()} << 32) | rng.next();
  h.campaign_level = rng.next();
  h.level = rng.below(50);
  h.bake_epoch = 29;
  if (rng.coin()) {
    // The factor 7 lifts many ticks past the 32-bit range, as 2000000000 * 7 = 14000000000 shows,
    // so a writer that cut the tick to 32 bits would be caught.
    InLevel in{rng.text(), "ab01", 30, uint64_t{rng.next()} * 7, static_cast<uint8_t>(rng.below(256)), {}, {}};
    if (rng.coin()) in.thrust_model = rng.coin() ? "Vn1" : rng.text();
    if (rng.coin()) in.altitude_model = "ExtendedLift";
    h.resume = in;
  }
  if (rng.coin()) {
    std::array<uint8_t, 24> ring{};
    for (auto& b : ring) b = static_cast<uint8_t>(rng.below(256));
    h.vn1_spell_ring = ring;
  }
  if (rng.coin()) {
    // Single slots may be empty inside an array that is itself present, which gives null elements
    // rather than a missing entry.
    std::array<std::optional<uint8_t>, 10> keys{};
    for (auto& k : keys) {
      if (rng.coin()) k = static_cast<uint8_t>(rng.below(256));
    }
    h.vn1_quick_keys = keys;
  }
  // A third of the headers get an empty list on purpose; a plain below(30) would give one in only
  // about 1 of 30.
  const uint32_t stats = rng.below(3) == 0 ? 0 : rng.below(30);
  for (uint32_t k = 0; k < stats; ++k) h.vn2_map_stats.push_back(rng.next());
  return h;
}

// Fields that are skipped keep their defaults, which the writers leave out, so the set of members
// changes from one input to the next.
PortInput random_port_input(Rng& rng) {
  PortInput p;
  if (rng.coin()) p.thrust = rng.f32();
  if (rng.coin()) p.strafe = rng.f32();
  if (rng.coin()) p.lift = rng.f32();
  if (rng.coin()) p.yaw_delta = rng.f32();
  if (rng.coin()) p.pitch_delta = rng.f32();
  // The cast keeps the low 16 bits, so negative values do occur although next() is never negative:
  // 40000 turns into -25536.
  if (rng.coin()) p.stick_x = static_cast<int16_t>(rng.next());
  if (rng.coin()) p.stick_y = static_cast<int16_t>(rng.next());
  p.fire_left = rng.coin();
  p.fire_right = rng.coin();
  if (rng.coin()) p.equip_left = static_cast<uint8_t>(rng.next());
  if (rng.coin()) p.equip_right = static_cast<uint8_t>(rng.next());
  if (rng.coin()) p.vn2_select = std::array<uint8_t, 3>{static_cast<uint8_t>(rng.below(26)), 2, 1};
  if (rng.coin()) p.spell_ring = std::array<uint8_t, 2>{static_cast<uint8_t>(rng.next()), 5};
  p.full_stop = rng.coin();
  p.respawn = rng.coin();
  p.demolish = rng.coin();
  p.barrel_roll = rng.coin();
  if (rng.coin()) p.raw_dx = static_cast<int16_t>(rng.next());
  if (rng.coin()) p.vn1_move_byte = static_cast<uint8_t>(rng.below(16));
  if (rng.coin()) p.vn2_cmd_speed = static_cast<int16_t>(rng.next());
  p.vn2_park = rng.coin();
  p.suicide = rng.coin();
  if (rng.coin()) p.cheat = static_cast<uint8_t>(rng.below(13));
  return p;
}

// One text for the script, with the mode that is sent ahead of it: pretty, compact, sorted or
// value.
struct Doc {
  std::string mode;
  std::string text;
};

// Builds 931 documents: 61 headers, 480 records in two styles, 120 texts with floats and 270
// bundle members. Their order matters, because the test pairs output line k with element k.
std::vector<Doc> oracle_documents() {
  std::vector<Doc> docs;
  Rng rng{12345};
  // save.json: the fixed cases of the header text, then random ones.
  SaveHeader fixed;
  fixed.save_version = 2;
  // The NUL is added as a single character, since building the string from one literal would stop
  // at it and lose the rest.
  fixed.label = std::string("q\"b\\s\nc\x01 \x1f\x7f/caf\xC3\xA9 \xE2\x82\xAC\xF0\x9F\x98\x80") + '\0' + "end";
  // Three times 2 to the 32nd, 12884901888, can't be held in 32 bits.
  fixed.saved_unix = 4294967296ull * 3;
  docs.push_back({"pretty", write_save_header_json(fixed)});
  for (int k = 0; k < 60; ++k) docs.push_back({"pretty", write_save_header_json(random_header(rng))});

  // Level-package and bundle records: pretty and compact texts without floats.
  for (int k = 0; k < 20; ++k) {
    // Initialisers inside braces are evaluated from left to right, so the draws happen in field
    // order with any compiler.
    Meta meta{2, 29, static_cast<GameId>(rng.below(3)), rng.next(), std::nullopt, std::nullopt, {rng.text(), rng.text()}};
    if (rng.coin()) meta.source = Source{rng.text(), rng.next(), rng.text()};
    if (rng.coin()) meta.overlay = rng.text();
    Things things;
    for (uint32_t n = rng.below(4); n > 0; --n) {
      Thing t{rng.next(), rng.coin() ? ThingKind::marker : ThingKind::entity,
              static_cast<uint16_t>(rng.next()), static_cast<uint16_t>(rng.next()), 1, 2, 3, 4, 5, 6, 7, std::nullopt};
      if (rng.coin()) t.par3 = static_cast<uint16_t>(rng.next());
      things.things.push_back(t);
    }
    WizardConfig wc;
    wc.aggression = static_cast<int16_t>(rng.next());
    if (rng.coin()) wc.life = -1;
    wc.starting_spells = {1, 2, 255};
    if (rng.coin()) wc.blocked_spells = {9};
    // The list is set to an explicitly empty one about half the time and otherwise keeps its
    // default, so both states reach the writer.
    if (rng.coin()) wc.allowed_spells = std::vector<uint8_t>{};
    Wizards wizards{{wc, WizardConfig{}}, std::nullopt, static_cast<uint16_t>(rng.next())};
    GenParams gen{};
    gen.raise = static_cast<int32_t>(rng.next());
    if (rng.coin()) gen.footer = std::array<uint16_t, 6>{1, 2, 3, 4, 5, 65535};
    // The fixed numbers here and below sit on the edges of integer types, such as -128 and 127,
    // 65535 and 4294967295, where a wrong width or sign in a writer would change the digits.
    LevelHeader header{3, 1, MapType::cave, {-128, 127, 0, 1, 2, 3, 4, 5}, 9, -5, 2};
    Stages stages{{{-1, -300, 5, 6}}, {{1, -2, 255, 0, 4294967295u}}};
    BundleManifest manifest{1, 29, rng.text(), GameId::vn2, {"ruv-import", "0.1.0"}, {{rng.text(), "ab"}}};
    SpriteIndex sprites{256, 128, {{1, 2, 3, 4, 1, {{5, 6}, {7, 8}}}}, 0};
    MusicTrack track{1, rng.text(), "a.flac", std::nullopt, rng.text(), std::nullopt, "MUSIC.XMI"};
    MusicIndex music{{track}};
    SoundIndex sounds{22050, "pcm8", {{0, {{1, rng.text(), 0, 2048}}}}};
    SpeechIndex speech{{{1, 0, "s.flac", 4294967295u, "CD"}}};
    MovieIndex movies{{{"intro", "intro.flc", 300, 320, 200, "INTRO/A.FLC"}}};
    // The same records are written in both styles, so a difference between the two texts can only
    // come from the layout. Twelve records in two styles give 24 documents a round.
    for (auto style : {JsonWriter::Style::pretty, JsonWriter::Style::compact}) {
      const std::string mode = style == JsonWriter::Style::pretty ? "pretty" : "compact";
      for (std::string text :
           {to_json_text(meta, style), to_json_text(things, style), to_json_text(wizards, style),
            to_json_text(gen, style), to_json_text(header, style), to_json_text(stages, style),
            to_json_text(manifest, style), to_json_text(sprites, style), to_json_text(music, style),
            to_json_text(sounds, style), to_json_text(speech, style), to_json_text(movies, style)}) {
        docs.push_back({mode, text});
      }
    }
  }

  // Texts with floats: impostor indexes and per-tick inputs, checked value for value.
  for (int k = 0; k < 40; ++k) {
    ImpostorIndex index;
    index.atlas_width = rng.next();
    index.pixels = rng.coin() ? ImpostorPixels::rgba8 : ImpostorPixels::indexed8;
    index.images = {{1, 2, 3, 4, {rng.f32(), rng.f32()}}};
    index.clips = {{0, 1, ClipPlayback::flc_loop}};
    index.models = {{{7, 17}, 1, {rng.f32(), 0.0f}, 1, {{std::nullopt, true}, {0, false}}}};
    docs.push_back({"value", impostor_index_json(index)});
    // One input passes through both writers, which print floats differently: the message writer
    // gives 0.1f as 0.1, while the value tree widens it to double and gives 0.10000000149011612.
    // That is why these texts are checked by value and not by bytes.
    const PortInput p = random_port_input(rng);
    JsonWriter w;
    ser_port_input(p, w);
    docs.push_back({"value", w.text()});
    docs.push_back({"value", to_json_text(port_input_to_value(p))});
  }
  // Bundle members: each serialiser's bytes equal Python's indent=2 dump (sort_keys for the
  // free-form values, built here with their keys out of order and a repeated key).
  for (int k = 0; k < 30; ++k) {
    BundleManifest manifest{1, 29, rng.text(), static_cast<GameId>(rng.below(3)), {"ruv-import", "0.1.0"}, {}};
    for (uint32_t n = rng.below(3); n > 0; --n) manifest.sources.push_back({rng.text(), rng.text()});
    docs.push_back({"pretty", serialize_bundle_manifest(manifest)});
    // Both this list and the frames of each entry may stay empty, so empty arrays occur at two
    // depths.
    SpriteIndex sprites{rng.next(), rng.below(9), {}, rng.below(2)};
    for (uint32_t n = rng.below(3); n > 0; --n) {
      SpriteEntry e{rng.next(), rng.next(), static_cast<uint16_t>(rng.next()), 7, 65535, {}};
      for (uint32_t f = rng.below(3); f > 0; --f) e.frames.push_back({rng.next(), rng.next()});
      sprites.sprites.push_back(e);
    }
    docs.push_back({"pretty", serialize_sprite_index(sprites)});
    docs.push_back({"pretty", serialize_terrain_atlas_info({32, rng.next(), rng.next()})});
    SoundIndex sounds{22050, rng.text(), {}};
    // The two independent draws give no bank, an empty bank, a filled bank, or the empty one
    // followed by the filled one.
    if (rng.coin()) sounds.banks.push_back({rng.next(), {}});
    if (rng.coin()) sounds.banks.push_back({1, {{2, rng.text(), rng.next(), rng.next()}}});
    docs.push_back({"pretty", serialize_sound_index(sounds)});
    MusicIndex music;
    for (uint32_t n = rng.below(3); n > 0; --n) {
      MusicTrack t{rng.next(), rng.text(), rng.text(), std::nullopt, std::nullopt, std::nullopt, rng.text()};
      // The three optional names are drawn separately, so a track can carry any mix of them.
      if (rng.coin()) t.danger_file = rng.text();
      if (rng.coin()) t.gm_file = rng.text();
      if (rng.coin()) t.gm_danger_file = rng.text();
      music.tracks.push_back(t);
    }
    docs.push_back({"pretty", serialize_music_index(music)});
    SpeechIndex speech;
    if (rng.coin()) speech.clips.push_back({rng.next(), rng.next(), rng.text(), rng.next(), rng.text()});
    docs.push_back({"pretty", serialize_speech_index(speech)});
    MovieIndex movies;
    if (rng.coin()) movies.movies.push_back({rng.text(), rng.text(), rng.next(), 640, 480, rng.text()});
    docs.push_back({"pretty", serialize_movie_index(movies)});
    std::vector<std::string> strings;
    for (uint32_t n = rng.below(4); n > 0; --n) strings.push_back(rng.text());
    docs.push_back({"pretty", serialize_string_list(strings)});

    JsonValue list = JsonValue::array();
    for (uint32_t n = rng.below(4); n > 0; --n) {
      JsonValue item = JsonValue::object();
      // The second "x" overwrites the first through the same key, so the last value drawn stays
      // and the member appears once. "Z" sorts before the lower-case keys and the accented one
      // after them, in byte order as in code point order.
      for (const char* key : {"y", "x", "w", "offset", "h", "\xC3\xA9", "Z", "x"}) {
        if (rng.coin()) item[key] = JsonValue(static_cast<uint64_t>(rng.next()));
      }
      if (rng.coin()) item["names"] = JsonValue::array();
      if (rng.coin()) item["a"] = JsonValue(rng.text());
      list.push_back(item);
    }
    JsonValue top = JsonValue::object();
    top["tiles"] = list;
    top["empty"] = JsonValue::object();
    top["count"] = JsonValue(static_cast<uint64_t>(rng.below(100)));
    // The outermost value is either the object or the bare list, and that list may be empty.
    docs.push_back({"sorted", serialize_free_json(rng.coin() ? top : list)});
  }
  return docs;
}

TEST(FormatsJsonOracle, PythonReadsWhatTheWritersWrite) {
  const std::vector<Doc> docs = oracle_documents();
  std::string input;
  // Each document is framed by its mode and its size in bytes, followed by the text with nothing
  // after it: "{}" in value mode becomes "value 2", a line break and "{}". The size has to count
  // bytes, not characters, because the texts contain line breaks and multi-byte characters.
  for (const Doc& d : docs) input += d.mode + " " + std::to_string(d.text.size()) + "\n" + d.text;
  const auto run = ruv::test::run_python(RUV_PYTHON3, std::string(RUV_TEST_SOURCE_DIR) + "/json_oracle.py", {}, input);
  // With a failed run the lines mean nothing, so the test stops here and shows what the script
  // printed.
  ASSERT_EQ(run.exit_code, 0) << run.out;
  std::istringstream lines(run.out);
  std::string line;
  size_t k = 0;
  for (; std::getline(lines, line) && k < docs.size(); ++k) {
    auto mine = parse_json_value(docs[k].text);
    // Must stop the test on failure, because the parsed value is dereferenced just below.
    ASSERT_TRUE(mine.ok()) << docs[k].text;
    std::string expected;
    canon(expected, *mine);
    // The mode plays no part in this comparison; it appears only in the message. Each document is
    // held to the same canonical form.
    EXPECT_EQ(line, expected) << docs[k].mode << " text:\n" << docs[k].text;
  }
  // Catches output that ends early, which the loop alone would pass over without a failure.
  EXPECT_EQ(k, docs.size());
}

}  // namespace

}  // namespace json_oracle_test
