// The games' model tables: the checks that take a table whole or refuse it, the installer, and the
// sprite setting and extent builders reading the installed rows.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "sim/engine/model_tables.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/tables.hpp"
#include "sim/vn2/mobs.hpp"
#include "sim/vn1/rivals.hpp"
#include "support/model_tables.hpp"
#include "support/sim_world.hpp"

namespace model_tables_test {

namespace {

using namespace ruv::sim;
using ruv::test::make_test_world;
using ruv::test::model_word;
using ruv::test::set_model_word;
using ruv::test::spawn_test_thing;
using ruv::test::synthetic_vn1_model_table;
using ruv::test::synthetic_vn2_model_table;
using Bytes = std::vector<uint8_t>;

TEST(SimModelTables, SyntheticTablesOfBothGamesPassEveryCheck) {
  const Bytes vn1 = synthetic_vn1_model_table(7);
  const auto rows = read_vn1_model_table(vn1);
  ASSERT_TRUE(rows.ok()) << rows.error().message;
  ASSERT_EQ(rows->size(), 286u);
  // The last field packs two bytes: the draw type in the high one and a free byte in the low one.
  // Row 0 holds (20 << 8) | 7 = 5127, so draw type 20 with free byte 7.
  EXPECT_EQ((*rows)[0], (Vn1SpriteRow{8, 161, 250, (20 << 8) | 7}));
  EXPECT_EQ((*rows)[7], (Vn1SpriteRow{94, 250, 250, (36 << 8) | 14}));
  EXPECT_EQ((*rows)[177].half_width, 369);
  EXPECT_EQ((*rows)[285], Vn1SpriteRow{});
  std::set<Vn1ModelKey> keys;
  // The shift drops the free low byte, so rows that differ only there share one key. The all-zero
  // last row is included too, which means (sprite 0, draw type 0) has to be among the known keys
  // for the sets to match.
  for (const Vn1SpriteRow& r : *rows) keys.insert({r.sprite, static_cast<uint8_t>(r.flags >> 8)});
  EXPECT_EQ(keys, (std::set<Vn1ModelKey>(vn1_model_keys().begin(), vn1_model_keys().end())));
  // The comparison above goes through a set and would hide a repeated key, so the length of the
  // list is checked separately.
  EXPECT_EQ(vn1_model_keys().size(), 157u);

  const Bytes vn2 = synthetic_vn2_model_table(3);
  const auto rows2 = read_vn2_model_table(vn2);
  ASSERT_TRUE(rows2.ok()) << rows2.error().message;
  ASSERT_EQ(rows2->size(), 347u);
  EXPECT_EQ((*rows2)[0], (Vn2SpriteRow{8, 0, 250}));
  EXPECT_EQ((*rows2)[11], (Vn2SpriteRow{63, 0, 150}));
  EXPECT_EQ((*rows2)[35].second, 800);
  EXPECT_EQ((*rows2)[346], Vn2SpriteRow{});
  EXPECT_EQ(vn2_model_sprites().size(), 144u);

  EXPECT_TRUE(model_table_lead_at(GameId::vn1, vn1, 0));
  // Offset 8 is exactly one row into the table: well aligned, but the rows found there are not the
  // leading ones.
  EXPECT_FALSE(model_table_lead_at(GameId::vn1, vn1, 8));
  EXPECT_TRUE(model_table_lead_at(GameId::vn2, vn2, 0));
  // Twelve rows of 14 bytes are 168 bytes; with 167 the lead no longer fits and the answer is
  // false, although every byte present is right.
  EXPECT_FALSE(model_table_lead_at(GameId::vn2, std::span<const uint8_t>(vn2).first(12 * 14 - 1), 0));
  // An offset beyond the end of the data has to give false, not a read outside the span.
  EXPECT_FALSE(model_table_lead_at(GameId::vn1, vn1, vn1.size() + 1));
}

// Every row of `table` holding word 0 == sprite (and, for the first game, draw type `draw`)
// rewritten to sprite 0 with draw type 0.
void drop_key(Bytes& table, size_t row_bytes, uint16_t sprite, int draw) {
  for (size_t r = 0; r < table.size() / row_bytes; ++r) {
    if (model_word(table, row_bytes, r, 0) != sprite) continue;
    // A negative `draw` turns this test off and also leaves word 3 alone below; the second game's
    // rows are matched by sprite only, and their word 3 is a width.
    if (draw >= 0 && (model_word(table, row_bytes, r, 3) >> 8) != draw) continue;
    // Sprite 0 (with draw type 0 in the first game) is itself a known model, so the rewritten rows
    // still pass the per-row check and the reader gets as far as reporting the key that is now in
    // no row.
    set_model_word(table, row_bytes, r, 0, 0);
    if (draw >= 0) set_model_word(table, row_bytes, r, 3, 0);
  }
}

// Each case makes one change to a fresh valid table and expects the exact message of the check
// that catches it. The same bytes then go through the installer, which must accept or refuse them
// just as the reader does.
TEST(SimModelTables, NearMissesAreRefusedWithTheFailedCheck) {
  struct Case {
    const char* what;
    GameId game;
    std::function<void(Bytes&)> change;
    std::string error;  // empty: still accepted
  };
  // The returned closure copies row, word and value, because it runs long after this call's
  // parameters are gone. A first-game row is 8 bytes, or four 16-bit words.
  const auto vn1_word = [](size_t row, size_t word, uint16_t v) {
    return [=](Bytes& t) { set_model_word(t, 8, row, word, v); };
  };
  // Same helper for the second game's rows of 14 bytes, or seven words, of which word 0 is the
  // sprite, word 3 the width and word 4 the height.
  const auto vn2_word = [](size_t row, size_t word, uint16_t v) {
    return [=](Bytes& t) { set_model_word(t, 14, row, word, v); };
  };
  // The sizes in the messages are rows times row bytes: 286 * 8 = 2288 and 347 * 14 = 4858.
  // Messages about the first rows print the expected triple, not the one read: writing 152 into
  // row 3 still reports (38, 151, 150). Changing only the draw type of row 0 passes that triple
  // check and is caught later as an unknown key.
  const Case cases[] = {
      {"one byte short", GameId::vn1, [](Bytes& t) { t.pop_back(); }, "2287 bytes, expected 2288"},
      {"one byte more", GameId::vn1, [](Bytes& t) { t.push_back(0); }, "2289 bytes, expected 2288"},
      {"a first row off by one", GameId::vn1, vn1_word(3, 1, 152), "row 3 is not (38, 151, 150)"},
      {"first rows' flag low bytes are free", GameId::vn1, vn1_word(2, 3, (17 << 8) | 0xEE), ""},
      {"a first row's draw type counts as a key", GameId::vn1, vn1_word(0, 3, 0), "row 0: key (sprite 8, draw type 0) is not a known model"},
      {"last row not zero", GameId::vn1, vn1_word(285, 3, 1), "row 285 is not all zeros"},
      {"an unknown draw type", GameId::vn1, vn1_word(100, 3, 99 << 8),
       "row 100: key (sprite " + std::to_string(model_word(synthetic_vn1_model_table(), 8, 100, 0)) +
           ", draw type 99) is not a known model"},
      {"an unknown sprite", GameId::vn1, vn1_word(200, 0, 600), "row 200: key (sprite 600, draw type " +
           std::to_string(model_word(synthetic_vn1_model_table(), 8, 200, 3) >> 8) + ") is not a known model"},
      {"a key in no row", GameId::vn1, [](Bytes& t) { drop_key(t, 8, 325, 11); },
       "key (sprite 325, draw type 11) is in no row"},
      {"extents of other rows are free", GameId::vn1, vn1_word(150, 2, 1), ""},

      {"one byte short", GameId::vn2, [](Bytes& t) { t.pop_back(); }, "4857 bytes, expected 4858"},
      {"a first row's height", GameId::vn2, vn2_word(9, 4, 51), "row 9 is not (63, 0, 50)"},
      {"a first row's width", GameId::vn2, vn2_word(2, 3, 1), "row 2 is not (0, 0, 150)"},
      {"words 1, 2, 5 and 6 are free", GameId::vn2,
       [](Bytes& t) {
         // Row 0 is one of the rows with a fixed triple, so this also shows that these four words
         // take no part in that comparison.
         for (size_t word : {1, 2, 5, 6}) set_model_word(t, 14, 0, word, 0xBEEF);
       },
       ""},
      {"last row not zero", GameId::vn2, vn2_word(346, 6, 1), "row 346 is not all zeros"},
      {"an unknown sprite", GameId::vn2, vn2_word(100, 0, 7), "row 100: sprite 7 is not a known model"},
      {"a sprite in no row", GameId::vn2, [](Bytes& t) { drop_key(t, 14, 496, -1); }, "sprite 496 is in no row"},
      {"telling row 207", GameId::vn2, vn2_word(207, 4, 1499), "row 207 has extents (0, 1499), expected (0, 1500)"},
      {"telling row 233", GameId::vn2, vn2_word(233, 3, 1), "row 233 has extents (1, 700), expected (0, 700)"},
      {"telling row 345", GameId::vn2, vn2_word(345, 4, 1100), "row 345 has extents (0, 1100), expected (0, 1200)"},
  };
  for (const Case& c : cases) {
    Bytes table = is_vn2(c.game) ? synthetic_vn2_model_table() : synthetic_vn1_model_table();
    c.change(table);
    // Stays empty when the reader accepts the table, which is what a case with an empty `error`
    // expects.
    std::string got;
    if (is_vn2(c.game)) {
      const auto rows = read_vn2_model_table(table);
      if (!rows.ok()) got = rows.error().message;
    } else {
      const auto rows = read_vn1_model_table(table);
      if (!rows.ok()) got = rows.error().message;
    }
    EXPECT_EQ(got, c.error) << to_string(c.game) << ": " << c.what;
    const auto installed = install_model_table(BakedTables{}, c.game, table);
    EXPECT_EQ(installed.ok(), c.error.empty()) << c.what;
  }
}

// The vn1uf game takes the same 286-row table as vn1. The second install starts from the first
// one's result, so it shows that adding one game's rows keeps the other's.
TEST(SimModelTables, InstallFillsTheGamesRowsOnly) {
  const auto first = install_model_table(BakedTables{}, GameId::vn1uf, synthetic_vn1_model_table(1));
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first->vn1_model_rows.size(), 286u);
  EXPECT_TRUE(first->vn2_model_rows.empty());
  const auto second = install_model_table(*first, GameId::vn2, synthetic_vn2_model_table(1));
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second->vn2_model_rows.size(), 347u);
  EXPECT_EQ(second->vn1_model_rows, first->vn1_model_rows);
  // A first-game table is not a second-game one.
  EXPECT_EQ(install_model_table(BakedTables{}, GameId::vn2, synthetic_vn1_model_table()).error().message,
            "2288 bytes, expected 4858");
}

TEST(SimModelTables, SpriteSettingTakesTheInstalledRows) {
  const Bytes table = synthetic_vn1_model_table(9);
  World w = make_test_world();
  w.g.assets = *install_model_table(w.g.assets, GameId::vn1, table);
  const uint16_t e = *spawn_test_thing(w, kClassWizard, 2, 5, 5);
  // Row 285 must stay last: the zero check after the loop reads the box this final setting leaves
  // behind.
  for (const uint16_t row : {0, 1, 2, 3, 4, 5, 6, 7, 100, 177, 284, 285}) {
    set_vn1_sprite(w, e, row);
    const Entity& t = thing(w.g, e);
    // The box fields are half the table's values, rounded down: row 0 has a half width of 161,
    // giving 161 / 2 = 80, and a half height of 250, giving 125.
    const uint16_t half_width = model_word(table, 8, row, 1);
    const uint16_t half_height = model_word(table, 8, row, 2);
    EXPECT_EQ(t.type86, row);
    EXPECT_EQ(t.f80, half_width / 2) << row;
    EXPECT_EQ(t.f82, half_width / 2) << row;
    EXPECT_EQ(t.f78, half_height / 2) << row;
    EXPECT_EQ(t.f84, half_height / 2) << row;
  }
  EXPECT_EQ(thing(w.g, e).f80, 0) << "row 285 is all zeros";
  set_vn1_sprite(w, e, 0);
  EXPECT_EQ(thing(w.g, e).f80, 80);
  EXPECT_EQ(thing(w.g, e).f78, 125);

  // Sizes that reproduce the rows give no sheet extents; rows of a shared sprite with other
  // extents make all 286 pairs.
  const auto& rows = w.g.assets.vn1_model_rows;
  std::set<uint16_t> seen;
  std::vector<Vn1SpriteRow> unique;
  // Indexed by sprite number, so it must be longer than the highest sprite in the table.
  std::vector<SpriteSize> sizes(600);
  for (const Vn1SpriteRow& r : rows) {
    // The height is tested first so that a row without one does not mark its sprite as seen. After
    // that only the first row of each sprite is kept, and its extents become that sprite's size.
    if (r.half_height == 0 || !seen.insert(r.sprite).second) continue;
    unique.push_back(r);
    sizes[r.sprite] = {r.half_width, r.half_height};
  }
  EXPECT_TRUE(vn1_sprite_sheet_extents(unique, sizes).empty());
  // The result is all or nothing: it has a pair for each of the 286 rows, including those whose
  // extents agree with the sizes.
  EXPECT_EQ(vn1_sprite_sheet_extents(rows, sizes).size(), 286u);

  // The second game: the world's size table first, the model table's pair for the rest.
  World v = make_test_world({.game = GameId::vn2});
  v.g.assets = *install_model_table(v.g.assets, GameId::vn2, synthetic_vn2_model_table());
  const uint16_t m = *spawn_test_thing(v, 5, 0, 5, 5);
  set_vn2_sprite(v, m, 35);
  // Row 35 has extents (0, 800), so the height field becomes 400 and the width field 0.
  EXPECT_EQ(thing(v.g, m).f84, 400);
  EXPECT_EQ(thing(v.g, m).f80, 0);
  set_vn2_sprite(v, m, 207);
  EXPECT_EQ(thing(v.g, m).f78, 750);
  // Until this install the size table is empty and the setting falls back to the model rows, where
  // row 207 is (0, 1500).
  v.g.assets = install_vn2_sprite_size_table(v.g.assets, vn2_sprite_extents(v.g.assets.vn2_model_rows, {}));
  ASSERT_EQ(v.g.assets.vn2_sprite_sizes.size(), 347u);
  // No sprite sizes: 255 x 255, so the width follows the height.
  EXPECT_EQ(v.g.assets.vn2_sprite_sizes[207], (SpriteExtent{1500, 1500}));
  // Installing tables changes only the assets, so the sprite has to be set again before the
  // thing's box can follow: its width field is now 1500 / 2 = 750, where the model row's width of
  // 0 would give 0.
  set_vn2_sprite(v, m, 207);
  EXPECT_EQ(thing(v.g, m).f80, 750);
}

}  // namespace

}  // namespace model_tables_test
