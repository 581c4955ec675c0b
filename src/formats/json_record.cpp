#include "formats/json_record.hpp"

namespace ruv::formats {

namespace {

std::string length_text(const JsonRecordDesc& desc) {
  std::string text = "struct ";
  text.append(desc.name).append(" with ").append(std::to_string(desc.fields.size()));
  text += desc.fields.size() == 1 ? " element" : " elements";
  return text;
}

bool read_record_array(JsonReader& r, const JsonRecordDesc& desc, void* record) {
  bool first = true, has = false;
  for (size_t k = 0; k < desc.fields.size(); ++k) {
    if (!r.seq_next(first, has)) return false;
    const JsonFieldDesc& field = desc.fields[k];
    if (!has) {
      if (field.absent == JsonAbsent::defaulted) continue;
      return r.fail_invalid_length(k, length_text(desc));
    }
    if (!field.read(r, record)) return false;
  }
  return true;
}

bool read_record_object(JsonReader& r, const JsonRecordDesc& desc, void* record) {
  RUV_ASSERT(desc.fields.size() <= 64);
  uint64_t seen = 0;
  bool first = true, has = false;
  for (;;) {
    std::string_view key;
    if (!r.map_next_key(first, key, has)) return false;
    if (!has) break;
    size_t k = 0;
    while (k < desc.fields.size() && desc.fields[k].key != key &&
           (desc.fields[k].alias.empty() || desc.fields[k].alias != key)) {
      ++k;
    }
    if (k == desc.fields.size()) {
      if (!r.map_colon() || !r.skip_value()) return false;
      continue;
    }
    const JsonFieldDesc& field = desc.fields[k];
    const uint64_t bit = uint64_t{1} << k;
    if ((seen & bit) != 0) {
      std::string message = "duplicate field `";
      message.append(field.key).append("`");
      return r.fail_data(std::move(message));
    }
    seen |= bit;
    if (!r.map_colon() || !field.read(r, record)) return false;
  }
  for (size_t k = 0; k < desc.fields.size(); ++k) {
    const JsonFieldDesc& field = desc.fields[k];
    if ((seen & (uint64_t{1} << k)) == 0 && field.absent == JsonAbsent::required) {
      std::string message = "missing field `";
      message.append(field.key).append("`");
      return r.fail_data(std::move(message));
    }
  }
  return true;
}

}  // namespace

bool read_json_record(JsonReader& r, const JsonRecordDesc& desc, void* record) {
  int c = r.peek_value();
  if (c < 0) return r.fail_peek(JsonSyntax::eof_while_parsing_value);
  if (c == '[') {
    if (!r.enter()) return false;
    r.eat();
    const bool ok = read_record_array(r, desc, record);
    r.leave();
    return r.end_seq(ok);
  }
  if (c == '{') {
    if (!r.enter()) return false;
    r.eat();
    const bool ok = read_record_object(r, desc, record);
    r.leave();
    return r.end_map(ok);
  }
  std::string expected = "struct ";
  expected.append(desc.name);
  return r.invalid_type(expected);
}

void write_json_record(JsonWriter& w, const JsonRecordDesc& desc, const void* record) {
  w.begin_object();
  for (const JsonFieldDesc& field : desc.fields) {
    if (field.write_when == JsonWrite::unless_empty && field.is_empty(record)) continue;
    w.key(field.key);
    field.write(w, record);
  }
  w.end_object();
}

}  // namespace ruv::formats
