/*
 * Turns JSON lines with Base64 fields into typed tick and init records, and converts bytes to and
 * from Base64. A line is first split into raw optional fields; decode_row_blobs then decodes the
 * blobs and converts the plain values, for tick and init lines alike. A blob that does not decode
 * fails the whole record with an error naming its key, while an optional plain value of the wrong
 * type is just left empty. Apart from constant lookup tables no state is shared between calls.
 */
#include "formats/oblr.hpp"

#include <cstring>
#include <utility>

namespace ruv::formats {

namespace {

// The literal also holds a terminating zero, so its size is 65; loops over the symbols must stop
// at 64.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Symbol values by byte; 0xFF for bytes outside the alphabet.
constexpr std::array<uint8_t, 256> make_symbol_table() {
  std::array<uint8_t, 256> table{};
  // 0xFF cannot clash with a real value, since symbols go no higher than 63. The padding sign "="
  // keeps 0xFF too, which is what ends the symbol run in decode_base64.
  for (auto& v : table) v = 0xFF;
  for (uint8_t k = 0; k < 64; ++k) table[static_cast<unsigned char>(kAlphabet[k])] = k;
  return table;
}
constexpr std::array<uint8_t, 256> kSymbolValue = make_symbol_table();

Base64Error symbol_error(Base64Error::Kind kind, uint8_t symbol, uint64_t offset) {
  Base64Error e;
  e.kind = kind;
  e.symbol = symbol;
  e.offset = offset;
  return e;
}

uint16_t word_le(const ByteBuffer& b, size_t at) {
  // Low byte first: bytes 0x34, 0x12 give 0x1234. There is no bounds check, so the caller must
  // make sure that at + 1 is inside the buffer.
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

std::optional<std::array<uint16_t, 2>> word_pair(const std::optional<ByteBuffer>& blob) {
  // An absent blob and one under four bytes look the same to the caller; bytes after the fourth
  // are ignored.
  if (!blob || blob->size() < 4) return std::nullopt;
  return std::array<uint16_t, 2>{word_le(*blob, 0), word_le(*blob, 2)};
}

std::optional<uint16_t> single_word(const std::optional<ByteBuffer>& blob) {
  if (!blob || blob->size() < 2) return std::nullopt;
  return word_le(*blob, 0);
}

// "+" once at most, then one or more hexadecimal digits, below 2^64.
std::optional<uint64_t> hex_hash(const JsonValue& v) {
  if (!v.is_string()) return std::nullopt;
  std::string_view text = v.get_ref<const std::string&>();
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  // Catches both an empty string and a lone "+", which would otherwise come out as hash 0.
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    uint64_t digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<uint64_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<uint64_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<uint64_t>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    // Tested before the shift, which would push the top four bits out. Sixteen "f" digits pass, a
    // seventeenth is refused; leading zeros do not count towards the limit.
    if (value > (UINT64_MAX >> 4)) return std::nullopt;
    value = (value << 4) | digit;
  }
  return value;
}

// Decodes the named blob into `out`; false with `error` set on a fault.
bool decode_blob(std::string_view key, const std::optional<std::string>& text, std::optional<ByteBuffer>& out,
                 Error& error) {
  // Absent text is a success that leaves `out` empty, so callers need no test for missing fields.
  auto decoded = decode_base64_ctx(key, text);
  if (!decoded.ok()) {
    error = decoded.error();
    return false;
  }
  out = std::move(*decoded);
  return true;
}

}  // namespace

// --- Base64 -----------------------------------------------------------------------------------

std::string encode_base64(std::span<const uint8_t> bytes) {
  // Two symbols per lookup: a table of every 12-bit value's pair.
  static const std::array<std::array<char, 2>, 4096> pairs = [] {
    std::array<std::array<char, 2>, 4096> t{};
    // The upper six bits choose the first character and the lower six the second: 65 is 1 * 64 + 1
    // and gives "BB".
    for (size_t v = 0; v < t.size(); ++v) t[v] = {kAlphabet[v >> 6], kAlphabet[v & 63]};
    return t;
  }();
  // Each started group of three bytes takes four characters, so 4 bytes take 8 and none take 0.
  // Filling with "=" up front means the tail code writes symbols only.
  std::string out((bytes.size() + 2) / 3 * 4, '=');
  char* o = out.data();
  const uint8_t* in = bytes.data();
  const size_t whole = bytes.size() / 3 * 3;
  for (size_t k = 0; k < whole; k += 3, o += 4) {
    // Three bytes form a 24-bit number, written as two 12-bit halves of two symbols each.
    const uint32_t v = (uint32_t{in[k]} << 16) | (uint32_t{in[k + 1]} << 8) | in[k + 2];
    std::memcpy(o, pairs[v >> 12].data(), 2);
    std::memcpy(o + 2, pairs[v & 0xFFF].data(), 2);
  }
  // One or two bytes left: two or three symbols, the "=" already in place.
  const size_t rest = bytes.size() - whole;
  if (rest > 0) {
    // Missing bytes count as zero, so the unused bits of the last symbol are zero, as
    // decode_base64 demands. The single byte 0x41 gives symbols 16 and 16, "QQ==".
    const uint32_t v = (uint32_t{in[whole]} << 16) | (rest == 2 ? uint32_t{in[whole + 1]} << 8 : 0u);
    o[0] = kAlphabet[(v >> 18) & 63];
    o[1] = kAlphabet[(v >> 12) & 63];
    if (rest == 2) o[2] = kAlphabet[(v >> 6) & 63];
  }
  return out;
}

std::string to_string(const Base64Error& error) {
  switch (error.kind) {
    case Base64Error::Kind::invalid_symbol:
      // The symbol is an integer, so it prints as its byte value: "=" appears as 61.
      return "Invalid symbol " + std::to_string(error.symbol) + ", offset " + std::to_string(error.offset) + ".";
    case Base64Error::Kind::invalid_length:
      return "Invalid input length: " + std::to_string(error.length);
    case Base64Error::Kind::invalid_padding:
      return "Invalid padding";
    case Base64Error::Kind::invalid_last_symbol:
      return "Invalid last symbol " + std::to_string(error.symbol) + ", offset " + std::to_string(error.offset) +
             ".";
  }
  return {};
}

ResultOf<ByteBuffer, Base64Error> decode_base64(std::string_view text) {
  // Symbols first, then padding signs to the end; a symbol after a padding sign is refused at
  // the first padding sign.
  size_t symbols = 0;
  while (symbols < text.size() && kSymbolValue[static_cast<unsigned char>(text[symbols])] != 0xFF) ++symbols;
  // Any byte that is neither symbol nor padding is reported at its own place, unless a symbol
  // after padding comes first. "QQ=Q" fails with "=" at offset 2, "QQ=!" with byte 33 at offset 3.
  for (size_t k = symbols; k < text.size(); ++k) {
    const auto c = static_cast<unsigned char>(text[k]);
    if (c == '=') continue;
    if (kSymbolValue[c] != 0xFF) {
      return symbol_error(Base64Error::Kind::invalid_symbol, '=', symbols);
    }
    return symbol_error(Base64Error::Kind::invalid_symbol, c, k);
  }
  const size_t padding = text.size() - symbols;
  const size_t rest = symbols % 4;
  // A text of 4k + 3 characters cannot be canonical whatever its padding: a length error, as for
  // one symbol over.
  if (rest == 1 || text.size() % 4 == 3) {
    Base64Error e;
    e.kind = Base64Error::Kind::invalid_length;
    e.length = text.size();
    return e;
  }
  // Padding must fill the last group exactly: "QQ" and "====" are both refused, the first for want
  // of two signs, the second because no group is open.
  const size_t wanted_padding = rest == 0 ? 0 : 4 - rest;
  if (padding != wanted_padding) {
    Base64Error e;
    e.kind = Base64Error::Kind::invalid_padding;
    return e;
  }
  if (rest != 0) {
    // Two symbols carry one byte (4 bits over), three carry two (2 bits over).
    const auto last = static_cast<unsigned char>(text[symbols - 1]);
    // The bits left over must be zero, so that each byte sequence has just one accepted text.
    // "QQ==" passes as Q is 16; "QR==" fails as R is 17, whose lowest bit would be lost.
    const uint8_t unused_mask = rest == 2 ? 0x0F : 0x03;
    if ((kSymbolValue[last] & unused_mask) != 0) {
      return symbol_error(Base64Error::Kind::invalid_last_symbol, last, symbols - 1);
    }
  }
  // Sized once and written in place: capture rows decode tens of kilobytes per tick.
  ByteBuffer out(symbols / 4 * 3 + (rest == 0 ? 0 : rest - 1));
  uint8_t* o = out.data();
  // The scan above has shown that every position below `symbols` holds a valid symbol, so 0xFF
  // cannot turn up here.
  auto value = [&](size_t at) { return uint32_t{kSymbolValue[static_cast<unsigned char>(text[at])]}; };
  size_t k = 0;
  for (; k + 4 <= symbols; k += 4) {
    const uint32_t v = (value(k) << 18) | (value(k + 1) << 12) | (value(k + 2) << 6) | value(k + 3);
    *o++ = static_cast<uint8_t>(v >> 16);
    *o++ = static_cast<uint8_t>(v >> 8);
    *o++ = static_cast<uint8_t>(v);
  }
  // k now stands at the first symbol of the open group. The shifts match those of a full group, so
  // the bytes are taken from the same positions.
  if (rest == 2) {
    const uint32_t v = (value(k) << 18) | (value(k + 1) << 12);
    *o++ = static_cast<uint8_t>(v >> 16);
  } else if (rest == 3) {
    const uint32_t v = (value(k) << 18) | (value(k + 1) << 12) | (value(k + 2) << 6);
    *o++ = static_cast<uint8_t>(v >> 16);
    *o++ = static_cast<uint8_t>(v >> 8);
  }
  return out;
}

Result<ByteBuffer> decode_base64_field(std::string_view text) {
  auto decoded = decode_base64(text);
  // For callers that have no key to name; decode_base64_ctx puts the key in front of the same
  // text.
  if (!decoded.ok()) return make_error("bad base64: " + to_string(decoded.error()));
  return std::move(*decoded);
}

Result<std::optional<ByteBuffer>> decode_base64_ctx(std::string_view key, const std::optional<std::string>& text) {
  // Absent text is not a fault and gives an empty optional, whereas text that is present but empty
  // gives a buffer of length zero.
  if (!text) return std::optional<ByteBuffer>{};
  auto decoded = decode_base64(*text);
  if (!decoded.ok()) {
    std::string message(key);
    message.append(": bad base64: ").append(to_string(decoded.error()));
    return make_error(std::move(message));
  }
  return std::optional<ByteBuffer>{std::move(*decoded)};
}

// --- Game family ------------------------------------------------------------------------------

Result<GameFamily> game_family_of(std::string_view game) {
  // Two game names share one family, so the family cannot be turned back into the name. The match
  // is exact, case included.
  if (game == "vn1" || game == "vn1uf") return GameFamily::Vn1;
  if (game == "vn2") return GameFamily::Vn2;
  // The text quoted as fault messages quote found strings: quotes, backslashes and control
  // characters (those beyond ASCII included) escaped.
  return make_error("unknown game family " + quote_debug_text(game));
}

// --- Tick lines -------------------------------------------------------------------------------

Result<TickRecord> decode_row_blobs(RawRow&& row, uint64_t t) {
  TickRecord rec;
  Error error;
  if (row.state) {
    if (!decode_blob("struct_b64", row.state->struct_b64, rec.state_image, error)) return error;
    if (row.state->ext) {
      const RawExt& raw = *row.state->ext;
      std::optional<ByteBuffer> cursor, lbtn, rbtn, latch, press;
      RecordedExt ext;
      // The chain stops at the first blob that fails, so `error` describes that one and later
      // blobs are not decoded.
      if (!decode_blob("keys_b64", raw.keys_b64, ext.keys, error) ||
          !decode_blob("cursor_b64", raw.cursor_b64, cursor, error) ||
          !decode_blob("lbtn_b64", raw.lbtn_b64, lbtn, error) ||
          !decode_blob("rbtn_b64", raw.rbtn_b64, rbtn, error) ||
          !decode_blob("latch_b64", raw.latch_b64, latch, error) ||
          !decode_blob("press_b64", raw.press_b64, press, error)) {
        return error;
      }
      // A blob that decodes but is too short leaves its member empty without failing the row.
      ext.cursor = word_pair(cursor);
      ext.lbtn = single_word(lbtn);
      ext.rbtn = single_word(rbtn);
      ext.latch = word_pair(latch);
      ext.press = word_pair(press);
      rec.ext = std::move(ext);
    }
  }
  if (row.terrain) {
    TerrainBlobs blobs;
    if (!decode_blob("base_b64", row.terrain->base_b64, blobs.base, error) ||
        !decode_blob("delta_b64", row.terrain->delta_b64, blobs.delta, error)) {
      return error;
    }
    rec.terrain = std::move(blobs);
  }
  // The tick number comes from the caller; row.t is not consulted here, because init lines are
  // decoded with a fixed 0.
  rec.t = t;
  if (row.obs) rec.obs = std::string(row.obs->text);
  if (row.input) rec.input = std::move(*row.input);
  // The type is tested before the read, so a negative number or a string leaves the member empty
  // and the row still succeeds. The same holds for hash, set and terrain_rand below.
  if (row.wallclock && row.wallclock->is_number_unsigned()) rec.wallclock = row.wallclock->get<uint64_t>();
  if (row.hash) rec.hash = hex_hash(*row.hash);
  if (row.set && row.set->is_object()) rec.set = std::move(*row.set);
  // The range test comes before the narrowing cast; 65536 would otherwise be stored as 0.
  if (row.terrain_rand && row.terrain_rand->is_number_unsigned() && row.terrain_rand->get<uint64_t>() <= 0xFFFF) {
    rec.terrain_rand = static_cast<uint16_t>(row.terrain_rand->get<uint64_t>());
  }
  return rec;
}

Result<TickRecord> parse_tick_record(std::string_view line, uint64_t line_number) {
  auto raw = parse_raw_row(line);
  if (!raw.ok()) return raw.error_context("line " + std::to_string(line_number));
  // Unlike the optional values, t is required: a missing, negative or non-numeric one fails the
  // line.
  if (!raw->t || !raw->t->is_number_unsigned()) return make_error("tick record without a numeric \"t\"");
  // Read before the row is moved from in the call below.
  const uint64_t t = raw->t->get<uint64_t>();
  return decode_row_blobs(std::move(*raw), t);
}

Result<InitRecord> parse_init_record(std::string_view line, uint64_t line_number) {
  const std::string context = "line " + std::to_string(line_number) + ": init record";
  // The line is parsed twice, once for the fields found only in init records and once as an
  // ordinary row. Faults from either parse get the line number as context.
  auto init = parse_raw_init(line);
  if (!init.ok()) return init.error_context(context);
  auto raw = parse_raw_row(line);
  if (!raw.ok()) return raw.error_context(context);
  // An init record is stored as tick 0, whatever t its line may hold.
  auto tick = decode_row_blobs(std::move(*raw), 0);
  if (!tick.ok()) return tick.error();
  InitRecord rec;
  rec.tick = std::move(*tick);
  auto terrain = decode_base64_ctx("terrain_b64", init->terrain_b64);
  if (!terrain.ok()) return terrain.error();
  auto building = decode_base64_ctx("building_f2cd0_b64", init->building_f2cd0_b64);
  if (!building.ok()) return building.error();
  rec.terrain = std::move(*terrain);
  rec.building = std::move(*building);
  // A missing counter and a counter of 0 cannot be told apart afterwards.
  rec.counter = init->counter.value_or(0);
  return rec;
}

}  // namespace ruv::formats
