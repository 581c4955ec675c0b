// Retail capture images over arbitrary bytes. The first byte picks the entry:
//   0, 1: a first-game or second-game image, the input cut or padded to the image's size and then
//         patched (see `image_of`), through its decoder;
//   2: a whole take through the reader and the capture probe;
//   3: an observation record;
//   4, 5: the input recovery of either game over two images made from the input, with an input
//         record and a click tracker.
// An image is made by laying the input into a zeroed image of the right size, then reading the rest
// as patches: a 24-bit offset, a length byte and that many bytes, so that records deep in the image
// are reached.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formats/capture_image.hpp"
#include "formats/capture_obs.hpp"
#include "formats/capture_recovery.hpp"
#include "formats/json.hpp"
#include "formats/oblr_reader.hpp"
#include "harness.hpp"

namespace fuzz_formats_capture {

namespace {

using namespace ruv;
using namespace ruv::formats;

void check(bool ok) {
  if (!ok) __builtin_trap();
}

// `which` picks one of two buffers kept between runs (a recovery needs two images at once), so a
// run costs a fill, not fresh pages.
const std::vector<uint8_t>& image_of(std::string_view data, size_t size, size_t which = 0) {
  static std::vector<uint8_t> buffers[2];
  std::vector<uint8_t>& image = buffers[which];
  image.assign(size, 0);
  const size_t head = std::min<size_t>(data.size(), 64);
  std::copy_n(data.begin(), head, image.begin());
  for (size_t at = head; at + 4 <= data.size();) {
    const size_t offset = (static_cast<uint8_t>(data[at]) | static_cast<uint8_t>(data[at + 1]) << 8 |
                           static_cast<uint8_t>(data[at + 2]) << 16) % size;
    const size_t length = static_cast<uint8_t>(data[at + 3]);
    at += 4;
    for (size_t k = 0; k < length && at < data.size(); ++k, ++at) image[(offset + k) % size] = static_cast<uint8_t>(data[at]);
  }
  return image;
}

void decode_vn1(std::string_view data) {
  const std::vector<uint8_t> raw(data.begin(), data.end());
  check(!decode_vn1_struct_image(raw).ok() || raw.size() == sim::kVn1ImageBytes);
  auto v = decode_vn1_struct_image(image_of(data, sim::kVn1ImageBytes));
  check(v.ok() && v->players.size() == 8 && v->things.size() == 1000);
  for (uint16_t t : v->list_a) check(t < 1000);
  for (uint16_t t : v->links) check(t < 1000);
}

void decode_vn2(std::string_view data) {
  auto v = decode_vn2_struct_image(image_of(data, sim::kVn2ImageBytes));
  check(v.ok() && v->players.size() <= 8 && v->things.size() == 1000);
  for (uint16_t t : v->list_a) check(t < 1000);
  for (uint16_t t : v->linked) check(t < 1000);
  for (const auto& s : v->targets) check(!s.thing || *s.thing < 1000);
  check(v->list_a.empty() || v->thing_base_found);
}

void probe(std::string_view data) {
  auto reader = open_recording_bytes(data);
  if (!reader.ok()) return;
  auto flag = probe_vn2_capture(*reader);
  check(flag.ok() || !flag.error().message.empty());
}

void obs(std::string_view data) {
  auto o = read_obs_vn1(data);
  check(o.ok() || !o.error().message.empty());
}

void recover(std::string_view data, bool second) {
  const size_t half = data.size() / 3;
  const std::string_view a = data.substr(0, half), b = data.substr(half, half), input = data.substr(2 * half);
  const Result<JsonValue> value = parse_json_value(input);
  const JsonValue* record = value.ok() ? &*value : nullptr;
  if (!second) {
    auto p = decode_vn1_struct_image(image_of(a, sim::kVn1ImageBytes));
    auto c = decode_vn1_struct_image(image_of(b, sim::kVn1ImageBytes, 1));
    check(p.ok() && c.ok());
    const RecoveredInput got = recover_vn1_input(*p, *c, record);
    check(!got.stick_x || (*got.stick_x >= -128 && *got.stick_x <= 127));
    check(got.cheat <= 9 || got.cheat == kNoCheat);
    return;
  }
  auto p = decode_vn2_struct_image(image_of(a, sim::kVn2ImageBytes));
  auto c = decode_vn2_struct_image(image_of(b, sim::kVn2ImageBytes, 1));
  check(p.ok() && c.ok());
  ClickTracker tracker;
  const bool click = recover_click_event(tracker, record);
  const uint32_t cranks = data.empty() ? 1 : static_cast<uint8_t>(data.back());
  const RecoveredInput got = recover_vn2_input_pass(*p, *c, click, record, cranks, (cranks & 1) != 0);
  check(!got.stick_y || (*got.stick_y >= -128 && *got.stick_y <= 127));
  check(!got.vn2_select || (*got.vn2_select)[0] <= 25 || (*got.vn2_select)[0] == 255);
  (void)capture_rng_step_matches(*p, *c);
  (void)capture_counter_steps_by_one(*p, *c);
}

}  // namespace

RUV_FUZZ_ENTRY(bytes, size) {
  if (size == 0) return 0;
  const std::string_view data(reinterpret_cast<const char*>(bytes) + 1, size - 1);
  switch (bytes[0] % 6) {
    case 0: decode_vn1(data); break;
    case 1: decode_vn2(data); break;
    case 2: probe(data); break;
    case 3: obs(data); break;
    case 4: recover(data, false); break;
    default: recover(data, true); break;
  }
  return 0;
}

}  // namespace fuzz_formats_capture
