/*
 * Pins the exact text of a save header and the rules for reading one. The tests start from a
 * common header, set the optional parts they care about, compare the written text or pieces of it,
 * and in most cases parse it again and compare the result. A table of small inputs then fixes what
 * the reader accepts, fills in or refuses, down to the column in the error. The layout is checked
 * character by character, so a change in entry order, indent or escapes fails here.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "formats/save_header.hpp"

namespace json_save_header_test {

namespace {

using namespace ruv::formats;
using ruv::sim::GameId;

// Sets just the seven plain entries, which are written in any case. The optional parts stay empty,
// so each test adds only what it is about.
SaveHeader base_header() {
  SaveHeader h;
  h.save_version = 2;
  h.game = GameId::vn1uf;
  h.label = "Slot";
  h.saved_unix = 1700000000;
  h.campaign_level = 4;
  h.level = 7;
  h.bake_epoch = 29;
  return h;
}

// The last entry has no comma and the text ends at the brace without a line break.
TEST(FormatsJsonSaveHeader, SevenEntriesWhenNothingOptional) {
  EXPECT_EQ(write_save_header_json(base_header()),
            "{\n"
            "  \"save_version\": 2,\n"
            "  \"game\": \"vn1uf\",\n"
            "  \"label\": \"Slot\",\n"
            "  \"saved_unix\": 1700000000,\n"
            "  \"campaign_level\": 4,\n"
            "  \"level\": 7,\n"
            "  \"bake_epoch\": 29\n"
            "}");
}

TEST(FormatsJsonSaveHeader, OptionalEntriesAndValueForms) {
  SaveHeader h = base_header();
  // 5 * 4294967296 + 1 = 21474836481, where the final 1 would vanish if the number lost its low
  // digits.
  h.saved_unix = 4294967296ull * 5 + 1;
  // The empty hash is still written, as "", while the absent thrust model leaves no entry. The
  // comma before altitude_model must therefore not depend on its neighbour.
  h.resume = InLevel{"vn1-temperate", "", 30, 4294967296ull, 0, std::nullopt, "Faithful"};
  std::array<std::optional<uint8_t>, 10> keys{};
  for (size_t k = 0; k < keys.size(); ++k) {
    // Slots 2 and 5 stay empty and must appear as null, so that the later keys keep their
    // positions. The others hold 25 times their index, up to 200 in slot 8.
    if (k != 2 && k != 5) keys[k] = static_cast<uint8_t>(k * 25);
  }
  // Replaces the 225 from the loop with the largest value a byte can hold.
  keys[9] = 255;
  h.vn1_quick_keys = keys;
  const std::string text = write_save_header_json(h);
  EXPECT_EQ(text,
            "{\n"
            "  \"save_version\": 2,\n"
            "  \"game\": \"vn1uf\",\n"
            "  \"label\": \"Slot\",\n"
            "  \"saved_unix\": 21474836481,\n"
            "  \"campaign_level\": 4,\n"
            "  \"level\": 7,\n"
            "  \"bake_epoch\": 29,\n"
            "  \"resume\": {\n"
            "    \"bundle\": \"vn1-temperate\",\n"
            "    \"entry_sha256\": \"\",\n"
            "    \"snapshot_version\": 30,\n"
            "    \"tick\": 4294967296,\n"
            "    \"mana_pct\": 0,\n"
            "    \"altitude_model\": \"Faithful\"\n"
            "  },\n"
            "  \"vn1_quick_keys\": [\n"
            "    0,\n    25,\n    null,\n    75,\n    100,\n    null,\n    150,\n    175,\n    200,\n    255\n"
            "  ]\n"
            "}");
  auto back = parse_save_header(text);
  ASSERT_TRUE(back.ok()) << back.error().message;
  // The whole header is compared, so a field that was written but not read back would show here.
  EXPECT_EQ(*back, h);

  SaveHeader r = base_header();
  std::array<uint8_t, 24> ring{};
  // Only the last element differs from zero, which proves that the ring is written to its end.
  ring[23] = 255;
  r.vn1_spell_ring = ring;
  for (uint32_t k = 0; k < 24; ++k) r.vn2_map_stats.push_back(k * 1000);
  // The byte 255 goes out as it is, with no cap at 100. With no altitude model, thrust_model
  // closes the object and has no comma.
  r.resume = InLevel{"b", "ab", 30, 1, 255, "Enhanced", std::nullopt};
  const std::string rtext = write_save_header_json(r);
  EXPECT_NE(rtext.find("    \"mana_pct\": 255,\n    \"thrust_model\": \"Enhanced\"\n  },\n"), std::string::npos);
  EXPECT_NE(rtext.find("  \"vn1_spell_ring\": [\n    0,\n"), std::string::npos);
  EXPECT_NE(rtext.find("    255\n  ],\n  \"vn2_map_stats\": [\n    0,\n    1000,\n"), std::string::npos);
  // Four spaces, five digits, two line breaks, the indented bracket and the brace make up the 15
  // characters.
  EXPECT_EQ(rtext.substr(rtext.size() - 15), "    23000\n  ]\n}");
  // Those 69 lines have 68 breaks between them, because none follows the closing brace.
  EXPECT_EQ(std::count(rtext.begin(), rtext.end(), '\n'), 68);  // 69 lines: { , 7 entries, resume 8, 26 + 26, }
  auto rback = parse_save_header(rtext);
  ASSERT_TRUE(rback.ok()) << rback.error().message;
  EXPECT_EQ(*rback, r);
}

TEST(FormatsJsonSaveHeader, LabelEscapes) {
  SaveHeader h = base_header();
  // The literal is split after \x01, because a hex escape takes in all hex digits that follow and
  // would read "\x01e" as one character.
  h.label = std::string("a\"b\\c\nd\x01") + "e\x1f\x7f/\b\f\r\t caf\xC3\xA9 \xF0\x9F\x98\x80";
  const std::string text = write_save_header_json(h);
  EXPECT_NE(text.find(R"(  "label": "a\"b\\c\nd\u0001e\u001f)" "\x7f" R"(/\b\f\r\t caf)" "\xC3\xA9 \xF0\x9F\x98\x80\",\n"),
            std::string::npos)
      << text;
}

// What the header reader accepts, defaults and refuses ("ok" or the fault's text).
TEST(FormatsJsonSaveHeader, ReadingRulesOfTheHeader) {
  // An object left open on purpose: each case adds its entries and the closing brace. It is 61
  // characters long, and the columns expected below count on that.
  const std::string head = R"({"save_version":2,"game":"vn1","label":"L","campaign_level":4)";
  const auto ones = [](int n) {
    std::string list;
    for (int k = 0; k < n; ++k) list += k == 0 ? "1" : ",1";
    return "[" + list + "]";
  };
  struct Case {
    std::string input;
    std::string expected;
  };
  // The columns follow from the text. With the 18 characters of the ring's key, the bracket of a
  // ring is at column 80; 24 ones and 23 commas run to 127, the next comma is at 128, and the
  // twenty-fifth element is refused at 129. A missing field is reported at the closing brace of
  // its own object. Null counts as absent for optional entries, and an unknown entry is skipped.
  const Case cases[] = {
      {head + "}", "ok"},
      {head + R"(,"vn1_spell_ring":)" + ones(24) + "}", "ok"},
      {head + R"(,"vn1_spell_ring":)" + ones(23) + "}",
       "invalid length 23, expected an array of length 24 at line 1 column 126"},
      {head + R"(,"vn1_spell_ring":)" + ones(25) + "}", "trailing characters at line 1 column 129"},
      {head + R"(,"vn1_spell_ring":[256])" + "}", "invalid value: integer `256`, expected u8 at line 1 column 83"},
      {head + R"(,"vn1_quick_keys":[null,1,2,3,4,5,6,7,8]})",
       "invalid length 9, expected an array of length 10 at line 1 column 101"},
      {R"({"save_version":2,"label":"L","campaign_level":4})", "missing field `game` at line 1 column 49"},
      {R"({"save_version":2,"game":"vn1","campaign_level":4})", "missing field `label` at line 1 column 50"},
      {R"({"save_version":2,"game":"vn1","label":"L"})", "missing field `campaign_level` at line 1 column 43"},
      {head + R"(,"saved_unix":18446744073709551615})", "ok"},
      {head + R"(,"saved_unix":18446744073709551616})",
       "invalid value: integer `18446744073709551616`, expected u64 at line 1 column 95"},
      {head + R"(,"resume":{"entry_sha256":"","snapshot_version":32}})", "missing field `bundle` at line 1 column 112"},
      {head + R"(,"resume":{"bundle":"b","snapshot_version":32}})",
       "missing field `entry_sha256` at line 1 column 107"},
      {head + R"(,"resume":{"bundle":"b","entry_sha256":""}})",
       "missing field `snapshot_version` at line 1 column 103"},
      {head + R"(,"resume":{"bundle":"b","entry_sha256":"","snapshot_version":32,"thrust_model":null,)"
              R"("altitude_model":null}})",
       "ok"},
      {head + R"(,"resume":null,"vn1_spell_ring":null,"vn1_quick_keys":null,"later":{"x":[1]}})", "ok"},
  };
  for (const Case& c : cases) {
    auto read = parse_save_header(c.input);
    EXPECT_EQ(read.ok() ? std::string("ok") : read.error().message, c.expected) << c.input;
  }

  // Absent entries take their defaults.
  auto plain = parse_save_header(head + "}");
  ASSERT_TRUE(plain.ok());
  // One sum covers three unsigned fields; campaign_level is not among them because it is required.
  EXPECT_EQ(plain->saved_unix + plain->level + plain->bake_epoch, 0u);
  EXPECT_FALSE(plain->resume || plain->vn1_spell_ring || plain->vn1_quick_keys);
  EXPECT_TRUE(plain->vn2_map_stats.empty());
  auto resume = parse_save_header(head + R"(,"resume":{"bundle":"b","entry_sha256":"","snapshot_version":32}})");
  ASSERT_TRUE(resume.ok() && resume->resume);
  // Only bundle, entry_sha256 and snapshot_version are required in resume; tick and mana_pct
  // become 0 and both models stay absent.
  EXPECT_EQ(*resume->resume, (InLevel{"b", "", 32, 0, 0, std::nullopt, std::nullopt}));

  // Ten absent quick keys are written as ten nulls and read back as ten nothings.
  SaveHeader keys = base_header();
  // Creates an array that is present but holds ten empty slots. This differs from having no array,
  // for which no entry is written.
  keys.vn1_quick_keys.emplace();
  const std::string text = write_save_header_json(keys);
  std::string nulls;
  for (int k = 0; k < 10; ++k) nulls += k == 0 ? "    null" : ",\n    null";
  // The keys come right after bake_epoch, since the optional entries between them are absent and
  // leave no trace.
  EXPECT_NE(text.find("  \"bake_epoch\": 29,\n  \"vn1_quick_keys\": [\n" + nulls + "\n  ]\n}"), std::string::npos)
      << text;
  auto back = parse_save_header(text);
  ASSERT_TRUE(back.ok()) << back.error().message;
  EXPECT_EQ(back->vn1_quick_keys, (std::array<std::optional<uint8_t>, 10>{}));
}

}  // namespace

}  // namespace json_save_header_test
