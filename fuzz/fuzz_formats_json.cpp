// The JSON reader and every record reader over arbitrary bytes. The first byte picks the reader;
// the rest is the document. What reads is written back and must read again to the same value.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "formats/bundle_records.hpp"
#include "formats/impostor_records.hpp"
#include "formats/json_record.hpp"
#include "formats/level_records.hpp"
#include "formats/port_input.hpp"
#include "formats/save_header.hpp"
#include "harness.hpp"

namespace fuzz_formats_json {

namespace {

using namespace ruv::formats;

void check(bool ok) {
  if (!ok) __builtin_trap();
}

// A record that reads must read again, equal, from both written forms.
template <class T>
void round_trip(const ruv::Result<T>& first, ruv::Result<T> (*parse)(std::string_view)) {
  if (!first.ok()) {
    check(!first.error().message.empty());
    return;
  }
  for (auto style : {JsonWriter::Style::compact, JsonWriter::Style::pretty}) {
    const auto again = parse(to_json_text(*first, style));
    if constexpr (std::is_same_v<T, ImpostorIndex>) {
      // A float beyond the single-precision range reads as infinity, which is written as null.
      if (again.ok()) check(*again == *first);
    } else {
      check(again.ok());
      check(*again == *first);
    }
  }
}

void value_round_trip(std::string_view doc) {
  auto value = parse_json_value(doc);
  if (!value.ok()) return;
  const std::string text = to_json_text(*value);
  auto again = parse_json_value(text);
  check(again.ok());
  check(to_json_text(*again) == text);
  check(parse_json_value(to_json_text(*value, JsonWriter::Style::pretty)).ok());
  // The tree as a per-tick input, as a tick row holds it.
  auto input = port_input_from_value(*value);
  if (input.ok()) {
    JsonWriter w;
    ser_port_input(*input, w);
    auto content = parse_json_value_in_text_order(w.text());
    check(content.ok());
    (void)de_port_input_map(*content);
    check(port_input_from_value(port_input_to_value(*input)).ok() ||
          !std::isfinite(input->thrust) || !std::isfinite(input->strafe) || !std::isfinite(input->lift) ||
          !std::isfinite(input->yaw_delta) || !std::isfinite(input->pitch_delta));
  }
}

}  // namespace

RUV_FUZZ_ENTRY(data, size) {
  if (size == 0) return 0;
  const std::string_view doc(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 16) {
    case 0: value_round_trip(doc); break;
    case 1: {
      auto v = parse_json_value_in_text_order(doc);
      if (v.ok()) (void)de_port_input_map(*v);
      break;
    }
    case 2: round_trip(parse_bundle_manifest(doc), parse_bundle_manifest); break;
    case 3: round_trip(parse_sprite_index(doc), parse_sprite_index); break;
    case 4: round_trip(parse_terrain_atlas_info(doc), parse_terrain_atlas_info); break;
    case 5: round_trip(parse_sound_index(doc), parse_sound_index); break;
    case 6: round_trip(parse_music_index(doc), parse_music_index); break;
    case 7: round_trip(parse_speech_index(doc), parse_speech_index); break;
    case 8: round_trip(parse_impostor_index(doc), parse_impostor_index); break;
    case 9: round_trip(parse_meta(doc), parse_meta); break;
    case 10: round_trip(parse_things(doc), parse_things); break;
    case 11: round_trip(parse_gen_params(doc), parse_gen_params); break;
    case 12: round_trip(parse_level_header(doc), parse_level_header); break;
    case 13: round_trip(parse_wizards(doc), parse_wizards); break;
    case 14: round_trip(parse_stages(doc), parse_stages); break;
    case 15: {
      auto h = parse_save_header(doc);
      if (h.ok()) check(parse_save_header(write_save_header_json(*h)).ok());
      (void)parse_etext(doc);
      (void)parse_movie_index(doc);
      auto raw = parse_json_document<JsonRaw>(doc);
      if (raw.ok()) check(raw->text.size() <= doc.size() && doc.find(raw->text) != std::string_view::npos);
      break;
    }
  }
  return 0;
}

}  // namespace fuzz_formats_json
