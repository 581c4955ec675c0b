/*
 * Turns the text of environment variables into the typed switches, windows and lists that the
 * simulation queries. For a read-once variable the header's inline query falls through to a
 * compute function, which runs the matching reader under a once flag, stores the result and marks
 * it done. Readers fetch the text and hand it to the pure parsers, which report malformed input as
 * none or skip the bad item instead of failing. The trace switches near the end bypass that store
 * and consult the environment on each call. The trace tick and volcano-guard flag are process-wide
 * atomics, independent of the environment.
 */
#include "sim/engine/sim_vars.hpp"

#include <mutex>

#include "platform/env.hpp"

namespace ruv::sim {

namespace {

using platform::trim_unicode_space;

// Text before and after the first `sep`; none when `sep` does not occur.
std::optional<std::pair<std::string_view, std::string_view>> split_first(std::string_view text, char sep) {
  // The parts are views into `text`, so they are valid only as long as its storage. A separator at
  // the very end gives an empty second part, and later separators stay inside it: "1-2-3" splits
  // into "1" and "2-3".
  const size_t at = text.find(sep);
  if (at == std::string_view::npos) return std::nullopt;
  return std::pair{text.substr(0, at), text.substr(at + 1)};
}

// Calls `each` for every item of `text` split at every `sep` (an empty text is one empty item).
template <class F>
void for_each_item(std::string_view text, char sep, F each) {
  // Empty items are passed on too: "a;;b" yields "a", "" and "b", and a trailing separator yields
  // one last empty item, so each callback must cope with empty text.
  for (;;) {
    const size_t at = text.find(sep);
    // With no separator left, `at` is npos and substr takes the whole remainder, so the last item
    // is delivered before the loop returns.
    each(text.substr(0, at));
    if (at == std::string_view::npos) return;
    text.remove_prefix(at + 1);
  }
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A patch byte: leading "0x" prefixes removed, then one optional "+" and one or more hex digits,
// value at most 0xFF.
std::optional<uint8_t> parse_hex_byte(std::string_view text) {
  while (text.starts_with("0x")) text.remove_prefix(2);
  // The sign is removed after the "0x" prefixes, so "0x+1F" reads as 31 while "+0x1F" fails at the
  // "x".
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    const int d = hex_digit(c);
    if (d < 0) return std::nullopt;
    value = value * 16 + static_cast<unsigned>(d);
    // Checking after each digit keeps `value` from overflowing on long input, yet still allows
    // leading zeros: "0001F" is 31, "100" is refused.
    if (value > 0xFF) return std::nullopt;
  }
  return static_cast<uint8_t>(value);
}

// Does not trim; callers that tolerate white space trim before calling.
std::optional<uint64_t> parse_u64(std::string_view text) { return parse_unsigned_decimal(text, UINT64_MAX); }

std::optional<uint8_t> parse_u8(std::string_view text) {
  auto value = parse_unsigned_decimal(text, 0xFF);
  if (!value) return std::nullopt;
  return static_cast<uint8_t>(*value);
}

}  // namespace

// ---- Parsers ------------------------------------------------------------------------------------

std::optional<uint64_t> parse_unsigned_decimal(std::string_view text, uint64_t max) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<uint64_t>(c - '0');
    // Tests value * 10 + digit > max without overflowing; the first half keeps max - digit from
    // wrapping below zero. With max 255 and value 25, digit 5 passes since 250 / 10 is 25, but
    // digit 6 fails since 249 / 10 is 24.
    if (digit > max || value > (max - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::optional<TickWindow> parse_dash_window(std::string_view text) {
  // The order of the bounds is not checked: "10-5" parses, and the resulting window contains no
  // tick. A second "-" ends up in the right side and makes it fail.
  auto parts = split_first(text, '-');
  if (!parts) return std::nullopt;
  auto lo = parse_u64(trim_unicode_space(parts->first));
  auto hi = parse_u64(trim_unicode_space(parts->second));
  if (!lo || !hi) return std::nullopt;
  return TickWindow{*lo, *hi};
}

std::optional<TickWindow> parse_colon_window(std::string_view text) {
  auto parts = split_first(text, ':');
  if (!parts) return std::nullopt;
  // No trimming here, unlike the dash form: "10: 20" gives none because the space is not a digit.
  auto lo = parse_u64(parts->first);
  auto hi = parse_u64(parts->second);
  if (!lo || !hi) return std::nullopt;
  return TickWindow{*lo, *hi};
}

std::optional<TickWindow> parse_plife_window(std::string_view text) {
  // Only text with a "-" can fail: "abc" selects every tick, while "5-x" gives none.
  if (text.find('-') == std::string_view::npos) return kEveryTick;
  return parse_dash_window(text);
}

std::optional<std::pair<uint8_t, uint8_t>> parse_probe_cells(std::string_view item) {
  auto parts = split_first(item, ',');
  if (!parts) return std::nullopt;
  // "3, 4" gives (3, 4). "256,0" exceeds a byte, and "1,2,3" fails because the second side is
  // "2,3".
  auto x = parse_u8(trim_unicode_space(parts->first));
  auto y = parse_u8(trim_unicode_space(parts->second));
  if (!x || !y) return std::nullopt;
  return std::pair{*x, *y};
}

CellList parse_probe_cell_list(std::string_view text) {
  CellList cells;
  for_each_item(text, ';', [&](std::string_view item) {
    // Both parts are bytes, so the index fits 16 bits: "3,4" becomes 3 + 256 * 4 = 1027, and
    // "255,255" becomes 65535.
    if (auto cell = parse_probe_cells(item)) cells.push_back(static_cast<uint16_t>(cell->first + 256u * cell->second));
  });
  return cells;
}

ShimList parse_shim_list(std::string_view text) {
  ShimList list;
  // Entries keep their written order and repeated indices are all kept. An item without "=", with
  // a bad index or with another kind is skipped on its own; kinds are compared case-sensitively.
  for_each_item(text, ',', [&](std::string_view item) {
    auto parts = split_first(item, '=');
    if (!parts) return;
    auto index = parse_u64(trim_unicode_space(parts->first));
    if (!index) return;
    const std::string_view kind = trim_unicode_space(parts->second);
    if (kind == "plain") {
      list.push_back({*index, 0});
    } else if (kind == "build") {
      list.push_back({*index, 22});
    }
  });
  return list;
}

// A record reads "column,row@first-last:index=hex,index=hex", the "@" part being optional.
// "12,34@100-200:5=0x1F" sets byte 5 to 31 at column 12, row 34 for ticks 100 to 200. A bad place
// drops the whole record, a bad pair just that pair.
BuildingPatchList parse_building_patches(std::string_view text) {
  BuildingPatchList list;
  for_each_item(text, ';', [&](std::string_view record) {
    if (record.empty()) return;
    auto head_tail = split_first(record, ':');
    if (!head_tail) return;
    auto [head, tail] = *head_tail;

    BuildingPatch patch;
    std::string_view place = head;
    if (auto at = split_first(head, '@')) {
      place = at->first;
      const std::string_view window = at->second;
      // Without a dash both ends name the same text, so "@100" means tick 100 alone.
      std::string_view first = window;
      std::string_view last = window;
      if (auto dash = split_first(window, '-')) {
        first = dash->first;
        last = dash->second;
      }
      // An end that does not parse leaves the window open on that side: "@100-" runs from 100 to
      // UINT64_MAX, and "@x" covers every tick.
      patch.first_tick = parse_u64(first).value_or(0);
      patch.last_tick = parse_u64(last).value_or(UINT64_MAX);
    }

    auto column_row = split_first(place, ',');
    if (!column_row) return;
    // Column and row are not trimmed, unlike the byte pairs below, so a space after the ";"
    // rejects the next record.
    auto column = parse_u8(column_row->first);
    auto row = parse_u8(column_row->second);
    if (!column || !row) return;
    patch.column = *column;
    patch.row = *row;

    for_each_item(tail, ',', [&](std::string_view pair) {
      auto parts = split_first(pair, '=');
      if (!parts) return;
      auto index = parse_u64(trim_unicode_space(parts->first));
      auto byte = parse_hex_byte(trim_unicode_space(parts->second));
      if (index && byte) patch.bytes.emplace_back(*index, *byte);
    });
    // The record is kept even when no pair parsed, so its `bytes` may be empty, as for "12,34:".
    list.push_back(std::move(patch));
  });
  return list;
}

std::optional<WriteTrace> parse_write_trace(std::string_view text) {
  std::string_view slot_text = text;
  std::string_view fields;
  if (auto parts = split_first(text, ':')) {
    slot_text = parts->first;
    fields = parts->second;
  }
  auto slot = parse_u64(slot_text);
  if (!slot) return std::nullopt;
  // The fields are copied into an owned string because `text` may view a temporary, as it does
  // when called through read_parsed.
  return WriteTrace{*slot, std::string(fields)};
}

bool oob_castle_inert_covers(const std::optional<std::string>& text, std::string_view path) {
  if (!text) return false;
  if (*text == "1" || *text == "all") return true;
  bool covered = false;
  for_each_item(*text, ',', [&](std::string_view item) {
    if (trim_unicode_space(item) == path) covered = true;
  });
  return covered;
}

// A non-empty text turns the trace on at every tick unless it holds two valid bounds: "1" and
// "5:x" are always on, "5:10" is on for ticks 5 to 10 inclusive.
bool mail_trace_test(const std::optional<std::string>& text, uint64_t tick) {
  if (!text || text->empty()) return false;
  auto window = split_first(*text, ':');
  if (!window) return true;
  auto lo = parse_u64(window->first);
  auto hi = parse_u64(window->second);
  if (!lo || !hi) return true;
  return *lo <= tick && tick <= *hi;
}

bool h1_trace_matches(const std::optional<std::string>& text, uint64_t slot) {
  // parse_u64 accepts a "+" and leading zeros, so both are refused beforehand: "7" matches slot 7,
  // "+7" and "07" do not, and a lone "0" still matches slot 0.
  if (!text || text->empty() || text->front() == '+') return false;
  if (text->size() > 1 && text->front() == '0') return false;
  auto value = parse_u64(*text);
  return value && *value == slot;
}

// ---- Trace tick and volcano-guard flag ------------------------------------------------------------

namespace detail {
// Starts at 0, so until set_trace_tick is called, trace windows are tested against tick 0.
std::atomic<uint64_t> g_trace_tick{0};
std::atomic<uint8_t> g_volcano_guard{0};
}  // namespace detail

// ---- Read-once variables --------------------------------------------------------------------------

namespace {

std::optional<std::string> read_text(const char* name) { return platform::env_text(name); }

// Readers of the variables, by the shape of their values.
bool read_present(const char* variable) { return platform::env_present(variable); }
// Any value that reads as text turns the flag on, "0" included.
bool read_any_text(const char* variable) { return read_text(variable).has_value(); }

// `fallback` applies just when there is no text; malformed text gets whatever `parse` returns. The
// string dies on return, so the result must not hold views into it.
template <class T, class Parse>
T read_parsed(const char* variable, Parse parse, T fallback) {
  auto value = read_text(variable);
  return value ? parse(*value) : fallback;
}

BuildingPatchList read_build_dat_damage(const char* v) {
  return read_parsed(v, parse_building_patches, BuildingPatchList{});
}
bool read_force_building_patches(const char* v) { return read_present(v); }
bool read_force_volcano_guard(const char* v) { return read_present(v); }
bool read_hash_exclude_vaskel(const char* v) { return read_present(v); }
bool read_hash_plain(const char* v) { return read_present(v); }
// Capping the parser at UINT32_MAX makes the cast lossless. Unset and malformed both arrive as an
// empty optional, so 4294967296 falls back to the default like an absent variable.
uint32_t read_m27_v34_seed(const char* v) {
  auto parse = [](std::string_view t) { return parse_unsigned_decimal(t, UINT32_MAX); };
  auto seed = read_parsed(v, parse, std::optional<uint64_t>{});
  return static_cast<uint32_t>(seed.value_or(268435498));
}
uint64_t read_mail_slot(const char* v) { return read_parsed(v, parse_u64, std::optional<uint64_t>{}).value_or(486); }
CellList read_probe_cells(const char* v) { return read_parsed(v, parse_probe_cell_list, CellList{}); }
ShimList read_row0_shim_class(const char* v) { return read_parsed(v, parse_shim_list, ShimList{}); }
std::optional<std::string> read_vn1_oob_castle_inert(const char* v) { return read_text(v); }
// Only the exact texts "" and "0" mean off; "00" or "false" turn it on.
bool read_vn2_null_victim_ghost(const char* v) {
  auto value = read_text(v);
  return value && !value->empty() && *value != "0";
}
bool read_vn2_purge_any_level(const char* v) { return read_present(v); }
bool read_vn2_ww_reap_skip(const char* v) { return read_present(v); }
bool read_arrow_volley_trace(const char* v) { return read_any_text(v); }
using Window = std::optional<TickWindow>;
Window read_crush_trace(const char* v) { return read_parsed(v, parse_colon_window, Window{}); }
// Unset gives no window, whereas set without a "-" gives every tick.
Window read_plife_trace(const char* v) { return read_parsed(v, parse_plife_window, Window{}); }
Window read_pose_window(const char* v) { return read_parsed(v, parse_dash_window, Window{}); }
bool read_sculpt_trace(const char* v) { return read_present(v); }
bool read_sound_trace(const char* v) { return read_present(v); }
Window read_vaskel_probe(const char* v) { return read_parsed(v, parse_dash_window, Window{}); }
bool read_vn1_crt_trace(const char* v) { return read_present(v); }
bool read_vn2_move_trace(const char* v) { return read_any_text(v); }
std::optional<WriteTrace> read_write_trace(const char* v) {
  return read_parsed(v, parse_write_trace, std::optional<WriteTrace>{});
}
bool read_ww_roll_trace(const char* v) { return read_present(v); }

// Computes the slot's value once per process; concurrent first users wait for that computation.
template <class T>
const T& compute_once(detail::OnceValue<T>& slot, std::once_flag& once, T (*read)(const char*), const char* variable) {
  // If the reader throws, the once flag stays unset and `done` stays 0, so the next query tries
  // again.
  std::call_once(once, [&] {
    slot.value = read(variable);
    // Must follow the write of `value`: the inline query reads `value` without a lock once its
    // acquire load sees 1, and this release store is what makes the finished value visible to it.
    slot.done.store(1, std::memory_order_release);
  });
  return slot.value;
}

}  // namespace

namespace detail {

// constinit guarantees initialization at compile time, so a query made from another unit's static
// constructor finds `done` at 0 and computes the value normally.
#define RUV_SIM_VAR_DEFINE(name, type, variable)                                          \
  constinit OnceValue<type> g_##name;                                                     \
  namespace {                                                                             \
  std::once_flag g_once_##name;                                                           \
  }                                                                                       \
  const type& compute_##name() { return compute_once(g_##name, g_once_##name, read_##name, variable); }
// Expands once per table row, pasting the row's name onto read_. A new row therefore needs a
// reader of that name here, returning exactly the row's type.
RUV_SIM_READ_ONCE_VARS(RUV_SIM_VAR_DEFINE)
#undef RUV_SIM_VAR_DEFINE

}  // namespace detail

// ---- Read-at-use variables --------------------------------------------------------------------------

bool acq_trace() { return platform::env_present("RUV_ACQ_TRACE"); }
bool area_trace() { return platform::env_present("RUV_AREA_TRACE"); }
bool balloon_reg_trace() { return platform::env_present("RUV_BALLOON_REG_TRACE"); }
bool castle_pin_trace() { return platform::env_present("RUV_CASTLE_PIN_TRACE"); }
bool dis_trace() { return platform::env_present("RUV_DIS_TRACE"); }
bool jink_trace() { return platform::env_present("RUV_JINK_TRACE"); }
bool k1_trace() { return platform::env_present("RUV_K1_TRACE"); }
bool regen_trace() { return platform::env_present("RUV_REGEN_TRACE"); }
bool rival_trace() { return platform::env_present("RUV_RIVAL_TRACE"); }
bool shield_probe() { return platform::env_present("RUV_SHIELD_PROBE"); }
bool wake_trace() { return platform::env_present("RUV_WAKE_TRACE"); }

// Looks up and parses the text again on each call, and unset and malformed both come back as none.
std::optional<TickWindow> collapse_probe() {
  auto value = read_text("RUV_COLLAPSE_PROBE");
  return value ? parse_colon_window(*value) : std::nullopt;
}

bool h1_trace_for(uint64_t slot) { return h1_trace_matches(read_text("RUV_H1_TRACE"), slot); }

MailTraceRange mail_trace_range() {
  // The tick is loaded once, so the tick that was tested and the tick returned agree even if
  // set_trace_tick runs in between.
  const uint64_t tick = trace_tick();
  return {mail_trace_test(read_text("RUV_MAIL_TRACE"), tick), tick};
}

}  // namespace ruv::sim
