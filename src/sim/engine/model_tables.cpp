/*
 * Holds the known contents of both games' model tables and accepts a block of bytes as a table
 * only if it agrees with them. The readers decode the rows, then compare the lead rows, the last
 * row and the whole set of models, and return the first disagreement as an error. The model sets
 * are stored as compact runs, expanded once on first use into ascending lists that the readers
 * search by bisection. model_table_lead_at does the cheap test of the first rows at an offset, and
 * install_model_table puts checked rows into the baked tables.
 */
#include "sim/engine/model_tables.hpp"

#include <algorithm>
#include <array>
#include <string>

namespace ruv::sim {

namespace {

// Inclusive runs of sprite numbers.
struct Run {
  // Both ends belong to the run: {139, 141} stands for 139, 140 and 141, and a single sprite has
  // equal ends.
  uint16_t first;
  uint16_t last;
};

// The span refers to one of the constant arrays below and owns nothing.
struct KeyRuns {
  uint8_t draw_type;
  std::span<const Run> runs;
};

// The distinct keys of the first game's model table, by draw type.
constexpr Run kVn1Draw0[] = {{0, 0},     {130, 130}, {139, 141}, {143, 172}, {228, 228},
                             {276, 276}, {299, 301}, {308, 308}, {336, 336}, {457, 457}};
constexpr Run kVn1Draw1[] = {{116, 116}, {142, 142}, {263, 263}, {286, 286}, {518, 518}, {520, 520}, {528, 528}};
constexpr Run kVn1Draw11[] = {{325, 325}};
constexpr Run kVn1Draw16[] = {{290, 290}, {343, 343}, {358, 358}, {373, 373}, {388, 388},
                              {403, 403}, {418, 418}, {433, 433}, {448, 448}};
constexpr Run kVn1Draw17[] = {{0, 0},     {14, 14},   {22, 22},   {30, 30},   {38, 38},   {46, 46},
                              {54, 54},   {62, 62},   {70, 70},   {78, 78},   {86, 86},   {173, 173},
                              {181, 181}, {201, 201}, {220, 220}, {232, 232}, {462, 462}, {470, 470},
                              {478, 478}, {486, 486}, {494, 494}, {502, 502}, {510, 510}};
constexpr Run kVn1Draw19[] = {{193, 193}, {215, 215}, {240, 240}};
constexpr Run kVn1Draw20[] = {{8, 8},     {11, 11},   {119, 119}, {198, 198}, {209, 209}, {212, 212}, {229, 229},
                              {248, 248}, {251, 251}, {254, 254}, {257, 257}, {270, 270}, {273, 273}, {287, 287},
                              {302, 302}, {305, 305}, {337, 337}, {340, 340}, {352, 352}, {355, 355}, {367, 367},
                              {370, 370}, {382, 382}, {385, 385}, {397, 397}, {400, 400}, {412, 412}, {415, 415},
                              {427, 427}, {430, 430}, {442, 442}, {445, 445}, {458, 458}};
constexpr Run kVn1Draw21[] = {{110, 115}, {117, 118}, {122, 129}, {131, 138}, {191, 192},
                              {260, 262}, {264, 267}, {461, 461}, {519, 519}, {527, 527}};
constexpr Run kVn1Draw36[] = {{94, 94}, {277, 277}};

// A sprite may appear under more than one draw type, as 0 does under 0 and 17; each pairing is a
// key of its own. The order of the groups is free, since vn1_model_keys sorts the expanded keys.
constexpr KeyRuns kVn1Keys[] = {{0, kVn1Draw0},   {1, kVn1Draw1},   {11, kVn1Draw11},
                                {16, kVn1Draw16}, {17, kVn1Draw17}, {19, kVn1Draw19},
                                {20, kVn1Draw20}, {21, kVn1Draw21}, {36, kVn1Draw36}};

// The distinct sprite numbers of the second game's model table.
constexpr Run kVn2Sprites[] = {
    {0, 0},     {8, 8},     {11, 11},   {14, 14},   {22, 22},   {30, 30},   {38, 38},   {54, 105},  {110, 110},
    {113, 113}, {116, 116}, {121, 121}, {124, 124}, {132, 132}, {135, 135}, {138, 138}, {141, 141}, {144, 152},
    {155, 155}, {158, 159}, {168, 169}, {178, 180}, {183, 183}, {186, 186}, {197, 199}, {202, 203}, {211, 211},
    {219, 219}, {227, 227}, {235, 235}, {243, 243}, {251, 251}, {259, 263}, {271, 271}, {279, 279}, {287, 287},
    {295, 295}, {303, 303}, {311, 311}, {319, 319}, {327, 328}, {336, 336}, {344, 344}, {352, 352}, {360, 360},
    {368, 368}, {376, 376}, {384, 384}, {392, 394}, {402, 402}, {410, 411}, {419, 426}, {437, 437}, {445, 445},
    {453, 453}, {461, 464}, {472, 472}, {480, 480}, {488, 488}, {496, 496}};

// (sprite, first word, second word) of the rows a table starts with.
struct LeadRow {
  // The two words are half-width and half-height in the first game and the extent pair in the
  // second.
  uint16_t sprite;
  uint16_t first;
  uint16_t second;
};
constexpr std::array<LeadRow, kVn1LeadRows> kVn1Lead = {{{8, 161, 250},
                                                         {11, 166, 250},
                                                         {46, 179, 150},
                                                         {38, 151, 150},
                                                         {38, 151, 150},
                                                         {38, 151, 150},
                                                         {38, 151, 150},
                                                         {94, 250, 250}}};
constexpr std::array<LeadRow, kVn2LeadRows> kVn2Lead = {{{8, 0, 250},
                                                         {11, 0, 250},
                                                         {0, 0, 150},
                                                         {14, 0, 150},
                                                         {14, 0, 150},
                                                         {14, 0, 150},
                                                         {14, 0, 150},
                                                         {38, 0, 250},
                                                         {60, 0, 150},
                                                         {63, 0, 50},
                                                         {63, 0, 100},
                                                         {63, 0, 150}}};

// The second game's rows whose extents are known: (row, first, second).
struct TellingRow {
  // The row is used as an index without a range check, so it must stay below kVn2SpriteRows. The
  // largest one listed, 346, is the table's last row.
  uint16_t row;
  uint16_t first;
  uint16_t second;
};
constexpr TellingRow kVn2Telling[] = {
    {0, 0, 250},    {35, 0, 800},   {207, 0, 1500}, {228, 0, 50},   {229, 0, 150},  {230, 0, 300},
    {231, 0, 450},  {232, 0, 600},  {233, 0, 700},  {234, 0, 800},  {235, 0, 950},  {341, 0, 1200},
    {342, 0, 1200}, {343, 0, 1200}, {344, 0, 1200}, {345, 0, 1200}, {346, 0, 0}};

// Reads the low byte first, so the bytes FA 00 give 250. There is no bounds check: the caller must
// make sure that offset + 1 lies inside the span.
uint16_t word_at(std::span<const uint8_t> bytes, size_t offset) {
  return static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

std::string triple(uint16_t a, uint16_t b, uint16_t c) {
  return std::string("(").append(std::to_string(a)) + ", " + std::to_string(b) + ", " + std::to_string(c) + ")";
}

std::string key_text(const Vn1ModelKey& key) {
  return "key (sprite " + std::to_string(key.sprite) + ", draw type " + std::to_string(key.draw_type) + ")";
}

Error size_error(size_t actual, size_t expected) {
  return make_error(std::to_string(actual) + " bytes, expected " + std::to_string(expected));
}

bool all_zero(std::span<const uint8_t> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
}

}  // namespace

// The list is built on the first call and lives until the program ends, so the returned span stays
// valid. Later calls only hand out the same storage.
std::span<const Vn1ModelKey> vn1_model_keys() {
  static const std::vector<Vn1ModelKey> keys = [] {
    std::vector<Vn1ModelKey> all;
    for (const KeyRuns& group : kVn1Keys) {
      for (const Run& run : group.runs) {
        // The 32-bit counter can pass a last value of 65535 and end the loop, where a 16-bit one
        // would wrap to 0.
        for (uint32_t s = run.first; s <= run.last; ++s) all.push_back({static_cast<uint16_t>(s), group.draw_type});
      }
    }
    // Keys compare by sprite first and draw type second, which is not the order in which the
    // groups produce them. read_vn1_model_table bisects this list and would miss keys if it were
    // unsorted.
    std::sort(all.begin(), all.end());
    return all;
  }();
  return keys;
}

// Built once like the first game's keys, but without a sort: the runs must therefore stay
// ascending and must not overlap, because read_vn2_model_table bisects the result.
std::span<const uint16_t> vn2_model_sprites() {
  static const std::vector<uint16_t> sprites = [] {
    std::vector<uint16_t> all;
    for (const Run& run : kVn2Sprites) {
      for (uint32_t s = run.first; s <= run.last; ++s) all.push_back(static_cast<uint16_t>(s));
    }
    return all;
  }();
  return sprites;
}

size_t model_table_bytes(GameId game) { return is_vn2(game) ? kVn2ModelTableBytes : kVn1ModelTableBytes; }

// Compares three words of each lead row and stops at the first difference. A match says nothing
// about the rest of the table; the readers check that.
bool model_table_lead_at(GameId game, std::span<const uint8_t> bytes, size_t offset) {
  const bool vn2 = is_vn2(game);
  const size_t row_bytes = vn2 ? kVn2ModelRowBytes : kVn1ModelRowBytes;
  const std::span<const LeadRow> lead = vn2 ? std::span<const LeadRow>(kVn2Lead) : std::span<const LeadRow>(kVn1Lead);
  // The offset is tested first so that the subtraction cannot wrap below zero. The lead takes 8
  // rows of 8 bytes, 64 in all, in the first game and 12 rows of 14 bytes, 168 in all, in the
  // second.
  if (offset > bytes.size() || bytes.size() - offset < lead.size() * row_bytes) return false;
  // Word positions of the pair: 1 and 2 in the first game's rows, 3 and 4 in the second's.
  const size_t first_at = vn2 ? 6 : 2;
  for (size_t r = 0; r < lead.size(); ++r) {
    const size_t at = offset + r * row_bytes;
    if (word_at(bytes, at) != lead[r].sprite || word_at(bytes, at + first_at) != lead[r].first ||
        word_at(bytes, at + first_at + 2) != lead[r].second) {
      return false;
    }
  }
  return true;
}

// Checks run from cheap and specific to complete: size, lead rows, last row, unknown keys, then
// keys that no row uses. The caller gets either all rows or one error, never a partly checked
// table.
Result<std::vector<Vn1SpriteRow>> read_vn1_model_table(std::span<const uint8_t> bytes) {
  // The exact size is what keeps the unchecked word_at calls below in range: the last row starts
  // at 2280 and its final word ends at byte 2287.
  if (bytes.size() != kVn1ModelTableBytes) return size_error(bytes.size(), kVn1ModelTableBytes);
  std::vector<Vn1SpriteRow> rows(kVn1SpriteRows);
  for (size_t r = 0; r < rows.size(); ++r) {
    const size_t at = r * kVn1ModelRowBytes;
    rows[r] = {word_at(bytes, at), word_at(bytes, at + 2), word_at(bytes, at + 4), word_at(bytes, at + 6)};
  }
  for (size_t r = 0; r < kVn1Lead.size(); ++r) {
    const LeadRow& want = kVn1Lead[r];
    if (rows[r].sprite != want.sprite || rows[r].half_width != want.first || rows[r].half_height != want.second) {
      return make_error("row " + std::to_string(r) + " is not " + triple(want.sprite, want.first, want.second));
    }
  }
  // The zero row still goes through the key check below and passes, because sprite 0 with draw
  // type 0 is one of the known keys.
  if (!all_zero(bytes.subspan(kVn1ModelTableBytes - kVn1ModelRowBytes))) {
    return make_error("row " + std::to_string(kVn1SpriteRows - 1) + " is not all zeros");
  }
  const std::span<const Vn1ModelKey> known = vn1_model_keys();
  std::vector<bool> seen(known.size(), false);
  for (size_t r = 0; r < rows.size(); ++r) {
    // The low byte of the flags takes no part in the key: flags of 0x1401 give draw type 20.
    const Vn1ModelKey key{rows[r].sprite, static_cast<uint8_t>(rows[r].flags >> 8)};
    const auto found = std::lower_bound(known.begin(), known.end(), key);
    // lower_bound gives the first key that is not smaller, which may be a neighbour of the one
    // sought or the end of the list, so equality has to be tested as well.
    if (found == known.end() || *found != key) {
      return make_error("row " + std::to_string(r) + ": " + key_text(key) + " is not a known model");
    }
    // Several rows may share one key; they mark the same entry.
    seen[static_cast<size_t>(found - known.begin())] = true;
  }
  // The loop above rejects keys outside the known set and this one rejects a table that lacks a
  // known key. Together they demand exactly the same set.
  for (size_t k = 0; k < known.size(); ++k) {
    if (!seen[k]) return make_error(key_text(known[k]) + " is in no row");
  }
  return rows;
}

// Follows the same sequence as the first game's reader, with the sprite number alone as the key
// and one more check of selected extents at the end.
Result<std::vector<Vn2SpriteRow>> read_vn2_model_table(std::span<const uint8_t> bytes) {
  if (bytes.size() != kVn2ModelTableBytes) return size_error(bytes.size(), kVn2ModelTableBytes);
  std::vector<Vn2SpriteRow> rows(kVn2SpriteRows);
  for (size_t r = 0; r < rows.size(); ++r) {
    const size_t at = r * kVn2ModelRowBytes;
    // Bytes 6 and 8 are words 3 and 4. The other words of a row are not kept and are looked at
    // only in the last row, by the zero check.
    rows[r] = {word_at(bytes, at), word_at(bytes, at + 6), word_at(bytes, at + 8)};
  }
  for (size_t r = 0; r < kVn2Lead.size(); ++r) {
    const LeadRow& want = kVn2Lead[r];
    if (rows[r].sprite != want.sprite || rows[r].first != want.first || rows[r].second != want.second) {
      return make_error("row " + std::to_string(r) + " is not " + triple(want.sprite, want.first, want.second));
    }
  }
  if (!all_zero(bytes.subspan(kVn2ModelTableBytes - kVn2ModelRowBytes))) {
    return make_error("row " + std::to_string(kVn2SpriteRows - 1) + " is not all zeros");
  }
  const std::span<const uint16_t> known = vn2_model_sprites();
  std::vector<bool> seen(known.size(), false);
  for (size_t r = 0; r < rows.size(); ++r) {
    // The same bisection as for the first game's keys; it relies on the ascending order of the run
    // list.
    const auto found = std::lower_bound(known.begin(), known.end(), rows[r].sprite);
    if (found == known.end() || *found != rows[r].sprite) {
      return make_error("row " + std::to_string(r) + ": sprite " + std::to_string(rows[r].sprite) +
                        " is not a known model");
    }
    seen[static_cast<size_t>(found - known.begin())] = true;
  }
  // Reports the smallest sprite number that no row carries.
  for (size_t k = 0; k < known.size(); ++k) {
    if (!seen[k]) return make_error("sprite " + std::to_string(known[k]) + " is in no row");
  }
  // The set check ignores which row holds which extents, so these rows pin some extents to their
  // row numbers; row 35, for example, must hold (0, 800).
  for (const TellingRow& t : kVn2Telling) {
    const Vn2SpriteRow& row = rows[t.row];
    if (row.first != t.first || row.second != t.second) {
      return make_error("row " + std::to_string(t.row) + " has extents (" + std::to_string(row.first) + ", " +
                        std::to_string(row.second) + "), expected (" + std::to_string(t.first) + ", " +
                        std::to_string(t.second) + ")");
    }
  }
  return rows;
}

// The tables come in by value and go back only on success; on an error the caller receives just
// the reason. The other game's rows pass through unchanged.
Result<BakedTables> install_model_table(BakedTables tables, GameId game, std::span<const uint8_t> bytes) {
  if (is_vn2(game)) {
    Result<std::vector<Vn2SpriteRow>> rows = read_vn2_model_table(bytes);
    if (!rows.ok()) return rows.error();
    tables.vn2_model_rows = std::move(rows).value();
  } else {
    Result<std::vector<Vn1SpriteRow>> rows = read_vn1_model_table(bytes);
    if (!rows.ok()) return rows.error();
    tables.vn1_model_rows = std::move(rows).value();
  }
  return tables;
}

}  // namespace ruv::sim
