/*
 * Converts the campaign saves of both games between fixed little-endian byte images and record
 * structs. Parsing checks the length and the leading word before it reads the fields, since the
 * byte helpers do no bounds checks; encoding fills a zeroed buffer at the same offsets. The bytes
 * held in the carried_ fields pass through unchanged, so a save that is read and written again
 * keeps them. The second game's record also converts to and from a simpler spell carry, and its
 * statistics rows, stored in an optional block after the image, to and from level tallies.
 */
#include "app/level/saves_retail.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string_view>

#include "import/bake_overlays.hpp"  // utf8_lossy

namespace ruv::app {

namespace {

// Reading byte by byte makes the result independent of the host's byte order and of alignment,
// which offsets such as 214 and 1323 do not have. The caller must have checked the length.
uint32_t get_u32(std::span<const uint8_t> b, size_t at) {
  return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}
int32_t get_i32(std::span<const uint8_t> b, size_t at) { return static_cast<int32_t>(get_u32(b, at)); }
uint16_t get_u16(std::span<const uint8_t> b, size_t at) {
  return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

void put_u32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (size_t i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void put_i32(std::vector<uint8_t>& b, size_t at, int32_t v) { put_u32(b, at, static_cast<uint32_t>(v)); }
void put_u16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

template <size_t N>
void get_bytes(std::span<const uint8_t> b, size_t at, std::array<uint8_t, N>& out) {
  std::copy_n(b.begin() + static_cast<std::ptrdiff_t>(at), N, out.begin());
}
template <size_t N>
void put_bytes(std::vector<uint8_t>& b, size_t at, const std::array<uint8_t, N>& in) {
  std::copy(in.begin(), in.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
}

// A zero-padded text field: the bytes up to the first zero (all of them when none), decoded with
// each invalid UTF-8 sequence replaced by U+FFFD.
std::string get_text(std::span<const uint8_t> b, size_t at, size_t width) {
  const auto field = b.subspan(at, width);
  const auto end = std::find(field.begin(), field.end(), uint8_t{0});
  const std::string_view raw(reinterpret_cast<const char*>(field.data()), static_cast<size_t>(end - field.begin()));
  return import::utf8_lossy(raw);
}

// The text's first width - 1 bytes (cut even inside a character); the rest of the field stays zero.
void put_text(std::vector<uint8_t>& b, size_t at, size_t width, const std::string& text) {
  // Stopping one byte short keeps a terminating zero in the zeroed field: a 20-byte name holds at
  // most 19 bytes of text. A character cut in half comes back from get_text as U+FFFD.
  const size_t n = std::min(text.size(), width - 1);
  std::memcpy(b.data() + at, text.data(), n);
}

// First game.
constexpr uint32_t kVn1Magic = 4;
constexpr size_t kVn1Name = 4, kVn1NameWidth = 20;
// The spells fill bytes 104 to 127, one for each id 0..23, right up to the two counters.
constexpr size_t kVn1Progress = 100, kVn1Spells = 104, kVn1ProgressA = 128, kVn1ProgressB = 129;

// Second game.
constexpr uint32_t kVn2Signature = 0xFFFFFFF7u;  // -9
constexpr size_t kVn2Name = 4, kVn2NameWidth = 20, kVn2Wizard = 24, kVn2WizardWidth = 32;
constexpr size_t kVn2Portals = 88, kVn2PortalBytes = 17, kVn2CampaignLevel = 206;
// The tables leave no gaps: 26 four-byte values from 214 end at 318, 26 more end at 422, and 26
// two-byte markers end at 474, where a carried block starts.
constexpr size_t kVn2EarnedXp = 214, kVn2GrantedXp = 318, kVn2OwnedMarkers = 422, kVn2Caps = 552;
constexpr size_t kVn2OwnedFlags = 604, kVn2Reached = 656, kVn2Current = 682, kVn2Hands = 708;
// 25 rows of 20 bytes run from 719 to 1219, and 5 more end at 1319, the size of the image.
constexpr size_t kVn2LevelResults = 719, kVn2BonusResults = 1219, kVn2ResultBytes = 20;
constexpr size_t kVn2Extension = kVn2ImageBytes, kVn2Rows = kVn2ImageBytes + 4;
constexpr char kVn2ExtensionMagic[4] = {'O', 'B', 'X', '3'};
constexpr uint8_t kMaxCap = 2;
constexpr int32_t kRowCap = std::numeric_limits<int32_t>::max();

template <size_t N>
void get_results(std::span<const uint8_t> b, size_t at, std::array<Vn2LevelResult, N>& out) {
  for (size_t r = 0; r < N; ++r)
    for (size_t v = 0; v < 5; ++v) out[r].values[v] = get_i32(b, at + r * kVn2ResultBytes + v * 4);
}
template <size_t N>
void put_results(std::vector<uint8_t>& b, size_t at, const std::array<Vn2LevelResult, N>& in) {
  for (size_t r = 0; r < N; ++r)
    for (size_t v = 0; v < 5; ++v) put_i32(b, at + r * kVn2ResultBytes + v * 4, in[r].values[v]);
}

// Adding in 64 bits avoids signed overflow: 2147483000 + 1000 is 2147484000, which is clamped to
// 2147483647.
int32_t saturating_add(int32_t a, int32_t b) {
  const int64_t sum = int64_t{a} + int64_t{b};
  return static_cast<int32_t>(std::clamp<int64_t>(sum, std::numeric_limits<int32_t>::min(), kRowCap));
}

// Capping before the cast keeps large counts from turning negative, where they would look like the
// -1 of a row without statistics: 3000000000 becomes 2147483647.
int32_t row_value(uint32_t value) { return static_cast<int32_t>(std::min<uint32_t>(value, kRowCap)); }

}  // namespace

Result<Vn1CampaignRecord> parse_vn1_retail_save(std::span<const uint8_t> bytes) {
  if (bytes.size() < kVn1ImageBytes)
    return make_error("VN1 save: " + std::to_string(bytes.size()) + " bytes (need " + std::to_string(kVn1ImageBytes) +
                      ")");
  const uint32_t magic = get_u32(bytes, 0);
  if (magic != kVn1Magic) return make_error("VN1 save: bad magic " + std::to_string(magic) + " (want 4)");
  Vn1CampaignRecord record;
  record.name = get_text(bytes, kVn1Name, kVn1NameWidth);
  get_bytes(bytes, 24, record.carried_24);
  get_bytes(bytes, 88, record.carried_88);
  get_bytes(bytes, 96, record.carried_96);
  get_bytes(bytes, 130, record.carried_130);
  get_bytes(bytes, 138, record.carried_138);
  get_bytes(bytes, kVn1Spells, record.spells_held);
  record.progress_a = bytes[kVn1ProgressA];
  record.progress_b = bytes[kVn1ProgressB];
  // The progress word is four times the level plus both counters; a remainder is dropped.
  const int64_t level = int64_t{get_u32(bytes, kVn1Progress) / 4} - record.progress_a - record.progress_b;
  // A word of 52 with counters 2 and 1 gives 13 - 3 = 10. In signed 64-bit arithmetic, counters
  // larger than the quotient give a negative level, which the clamp turns into 0 instead of a huge
  // number.
  record.campaign_level = static_cast<uint16_t>(std::clamp<int64_t>(level, 0, 65535));
  return record;
}

std::vector<uint8_t> encode_vn1_retail_save(const Vn1CampaignRecord& record) {
  std::vector<uint8_t> b(kVn1ImageBytes, 0);
  put_u32(b, 0, kVn1Magic);
  put_text(b, kVn1Name, kVn1NameWidth, record.name);
  put_bytes(b, 24, record.carried_24);
  put_bytes(b, 88, record.carried_88);
  put_bytes(b, 96, record.carried_96);
  put_bytes(b, 130, record.carried_130);
  put_bytes(b, 138, record.carried_138);
  put_bytes(b, kVn1Spells, record.spells_held);
  b[kVn1ProgressA] = record.progress_a;
  b[kVn1ProgressB] = record.progress_b;
  // The inverse of the parser's sum: level 10 with counters 2 and 1 is stored as 13 * 4 = 52.
  put_u32(b, kVn1Progress, (uint32_t{record.campaign_level} + record.progress_a + record.progress_b) * 4);
  return b;
}

// Five portals come from the table, whose columns are parent level, bonus level, x and y: the
// first pairs level 4 with bonus level 30 at (287, 656). The sixth entry keeps its default values
// and gets neither the state nor the marker set here.
std::array<Vn2Portal, 6> new_vn2_portals() {
  constexpr uint16_t kNotReachable = 3, kUnwon = 270;
  std::array<Vn2Portal, 6> portals{};
  const uint16_t rows[5][4] = {{4, 30, 287, 656}, {7, 31, 879, 614}, {11, 32, 854, 400},
                               {17, 33, 395, 114}, {19, 34, 365, 504}};
  for (size_t p = 0; p < 5; ++p) {
    portals[p].parent_level = rows[p][0];
    portals[p].bonus_level = rows[p][1];
    portals[p].x = rows[p][2];
    portals[p].y = rows[p][3];
    portals[p].state = kNotReachable;
    portals[p].marker = kUnwon;
  }
  return portals;
}

Result<Vn2CampaignRecord> parse_vn2_retail_save(std::span<const uint8_t> bytes) {
  if (bytes.size() < kVn2ImageBytes)
    return make_error("VN2 save: " + std::to_string(bytes.size()) + " bytes (need " + std::to_string(kVn2ImageBytes) +
                      ")");
  const uint32_t signature = get_u32(bytes, 0);
  if (signature != kVn2Signature) {
    char text[48];
    std::snprintf(text, sizeof text, "VN2 save: bad signature 0x%08x", static_cast<unsigned>(signature));
    return make_error(text);
  }
  Vn2CampaignRecord r;
  r.name = get_text(bytes, kVn2Name, kVn2NameWidth);
  r.wizard_name = get_text(bytes, kVn2Wizard, kVn2WizardWidth);
  get_bytes(bytes, 56, r.carried_56);
  // A portal is packed without padding: four bytes, six two-byte words and one last byte make 17.
  // The fields are therefore read one by one instead of copying the struct.
  for (size_t p = 0; p < r.portals.size(); ++p) {
    const size_t at = kVn2Portals + p * kVn2PortalBytes;
    Vn2Portal& portal = r.portals[p];
    portal.carried_0 = get_i32(bytes, at);
    portal.parent_level = get_u16(bytes, at + 4);
    portal.bonus_level = get_u16(bytes, at + 6);
    portal.x = get_u16(bytes, at + 8);
    portal.y = get_u16(bytes, at + 10);
    portal.state = get_u16(bytes, at + 12);
    portal.marker = get_u16(bytes, at + 14);
    portal.carried_16 = bytes[at + 16];
  }
  get_bytes(bytes, 190, r.carried_190);
  r.campaign_level = get_i32(bytes, kVn2CampaignLevel);
  get_bytes(bytes, 210, r.carried_210);
  for (size_t s = 0; s < kVn2Spells; ++s) {
    r.earned_xp[s] = get_i32(bytes, kVn2EarnedXp + 4 * s);
    r.granted_xp[s] = get_i32(bytes, kVn2GrantedXp + 4 * s);
    r.owned_markers[s] = get_u16(bytes, kVn2OwnedMarkers + 2 * s);
  }
  get_bytes(bytes, 474, r.carried_474);
  get_bytes(bytes, kVn2Caps, r.level_caps);
  get_bytes(bytes, 578, r.carried_578);
  get_bytes(bytes, kVn2OwnedFlags, r.owned_flags);
  get_bytes(bytes, 630, r.carried_630);
  get_bytes(bytes, kVn2Reached, r.levels_reached);
  get_bytes(bytes, kVn2Current, r.current_levels);
  // The cast to a signed type makes a stored 0xFFFF read as -1.
  r.hands[0] = static_cast<int16_t>(get_u16(bytes, kVn2Hands));
  r.hands[1] = static_cast<int16_t>(get_u16(bytes, kVn2Hands + 2));
  get_bytes(bytes, 712, r.carried_712);
  get_results(bytes, kVn2LevelResults, r.level_results);
  get_results(bytes, kVn2BonusResults, r.bonus_results);
  // Every value starts as -1, meaning no statistics, and is replaced only when the input has both
  // the full extended length and the tag. Without them the image still parses.
  for (Vn2StatsRow& row : r.level_stats) row.fill(-1);
  if (bytes.size() >= kVn2ExtendedBytes &&
      std::equal(std::begin(kVn2ExtensionMagic), std::end(kVn2ExtensionMagic), bytes.begin() + kVn2Extension)) {
    for (size_t row = 0; row < kVn2StatsRows; ++row)
      for (size_t v = 0; v < 12; ++v) r.level_stats[row][v] = get_i32(bytes, kVn2Rows + (row * 12 + v) * 4);
  }
  return r;
}

std::vector<uint8_t> encode_vn2_retail_save(const Vn2CampaignRecord& r) {
  // One non-negative value in any row is enough to write the extension block. A row of zeros
  // therefore counts as statistics, while rows of -1 alone leave the plain 1319-byte image.
  bool any_stats = false;
  for (const Vn2StatsRow& row : r.level_stats)
    for (int32_t v : row) any_stats = any_stats || v >= 0;
  std::vector<uint8_t> b(any_stats ? kVn2ExtendedBytes : kVn2ImageBytes, 0);
  put_u32(b, 0, kVn2Signature);
  put_text(b, kVn2Name, kVn2NameWidth, r.name);
  put_text(b, kVn2Wizard, kVn2WizardWidth, r.wizard_name);
  put_bytes(b, 56, r.carried_56);
  for (size_t p = 0; p < r.portals.size(); ++p) {
    const size_t at = kVn2Portals + p * kVn2PortalBytes;
    const Vn2Portal& portal = r.portals[p];
    put_i32(b, at, portal.carried_0);
    put_u16(b, at + 4, portal.parent_level);
    put_u16(b, at + 6, portal.bonus_level);
    put_u16(b, at + 8, portal.x);
    put_u16(b, at + 10, portal.y);
    put_u16(b, at + 12, portal.state);
    put_u16(b, at + 14, portal.marker);
    b[at + 16] = portal.carried_16;
  }
  put_bytes(b, 190, r.carried_190);
  put_i32(b, kVn2CampaignLevel, r.campaign_level);
  put_bytes(b, 210, r.carried_210);
  for (size_t s = 0; s < kVn2Spells; ++s) {
    put_i32(b, kVn2EarnedXp + 4 * s, r.earned_xp[s]);
    put_i32(b, kVn2GrantedXp + 4 * s, r.granted_xp[s]);
    put_u16(b, kVn2OwnedMarkers + 2 * s, r.owned_markers[s]);
  }
  put_bytes(b, 474, r.carried_474);
  put_bytes(b, kVn2Caps, r.level_caps);
  put_bytes(b, 578, r.carried_578);
  put_bytes(b, kVn2OwnedFlags, r.owned_flags);
  put_bytes(b, 630, r.carried_630);
  put_bytes(b, kVn2Reached, r.levels_reached);
  put_bytes(b, kVn2Current, r.current_levels);
  put_u16(b, kVn2Hands, static_cast<uint16_t>(r.hands[0]));
  put_u16(b, kVn2Hands + 2, static_cast<uint16_t>(r.hands[1]));
  put_bytes(b, 712, r.carried_712);
  put_results(b, kVn2LevelResults, r.level_results);
  put_results(b, kVn2BonusResults, r.bonus_results);
  if (any_stats) {
    std::copy(std::begin(kVn2ExtensionMagic), std::end(kVn2ExtensionMagic), b.begin() + kVn2Extension);
    for (size_t row = 0; row < kVn2StatsRows; ++row)
      for (size_t v = 0; v < 12; ++v) put_i32(b, kVn2Rows + (row * 12 + v) * 4, r.level_stats[row][v]);
  }
  return b;
}

// Reduces the stored record to one set of values per spell. The two experience figures are added,
// a spell is owned when either its flag or its marker is set, and caps above 2 and hands above 25
// are lowered to those limits.
Vn2SpellCarry read_vn2_spell_carry(const Vn2CampaignRecord& r) {
  Vn2SpellCarry carry;
  for (size_t s = 0; s < kVn2Spells; ++s) {
    carry.xp[s] = saturating_add(r.earned_xp[s], r.granted_xp[s]);
    carry.reached[s] = r.levels_reached[s];
    carry.current[s] = r.current_levels[s];
    carry.cap[s] = std::min(r.level_caps[s], kMaxCap);
    carry.owned[s] = r.owned_flags[s] != 0 || r.owned_markers[s] != 0 ? 1 : 0;
  }
  for (size_t h = 0; h < 2; ++h) {
    const int16_t stored = r.hands[h];
    carry.hands[h] = static_cast<int8_t>(stored < 0 ? -1 : std::min<int16_t>(stored, 25));
  }
  return carry;
}

void write_vn2_spell_carry(Vn2CampaignRecord& r, const Vn2SpellCarry& carry) {
  for (size_t s = 0; s < kVn2Spells; ++s) {
    r.earned_xp[s] = carry.xp[s];
    // The carried experience already includes the granted part, so that part is zeroed. 300 earned
    // and 50 granted read as 350, are written as 350 and 0, and read as 350 again, not 400.
    r.granted_xp[s] = 0;
    // Both marks get the same value because the reader accepts either one: a stale marker would
    // keep a spell owned that the carry says is not.
    const uint8_t owned = carry.owned[s] != 0 ? 1 : 0;
    r.owned_markers[s] = owned;
    r.owned_flags[s] = owned;
    r.level_caps[s] = std::min(carry.cap[s], kMaxCap);
    r.levels_reached[s] = carry.reached[s];
    r.current_levels[s] = carry.current[s];
  }
  for (size_t h = 0; h < 2; ++h) r.hands[h] = carry.hands[h];
}

// The column order is part of the saved format, and vn2_level_stats_tally reads the columns by
// index, so the two functions must change together.
Vn2StatsRow vn2_level_stats_row(const sim::LevelStatsTally& s) {
  return {row_value(sim::stats_creatures_killed(s)), row_value(s.kills[0]), row_value(sim::stats_kills_by_rivals(s)),
          row_value(s.nature_kills),                 row_value(s.alive),    row_value(s.spells_found),
          row_value(s.hits),                         row_value(s.shots),    row_value(s.mana_owned),
          row_value(s.spells_total),                 row_value(s.mana_total), row_value(s.mana_in_castle)};
}

// Undoes vn2_level_stats_row as far as the row allows. Column 0 is skipped because it is a figure
// computed from the tally, and column 2 goes whole into kills[1]. Negative values read as 0, so a
// row of -1 gives zero in each field set here.
sim::LevelStatsTally vn2_level_stats_tally(const Vn2StatsRow& row) {
  const auto v = [&row](size_t i) { return row[i] < 0 ? 0u : static_cast<uint32_t>(row[i]); };
  sim::LevelStatsTally s;
  s.kills[0] = v(1);
  s.kills[1] = v(2);
  s.nature_kills = v(3);
  s.alive = v(4);
  s.spells_found = v(5);
  s.hits = v(6);
  s.shots = v(7);
  s.mana_owned = v(8);
  s.spells_total = v(9);
  s.mana_total = v(10);
  s.mana_in_castle = v(11);
  return s;
}

}  // namespace ruv::app
