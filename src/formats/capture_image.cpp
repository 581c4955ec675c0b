/*
 * Turns the raw bytes of a first-game or second-game state image into a typed view, and judges
 * whole takes and image pairs. Both decoders check the size once, then read at fixed offsets and
 * turn stored 32-bit addresses into thing indices. Thing 0 has a fixed address in the first game;
 * in the second it must be searched for, so that decoder reads its address lists and finds the
 * base before it resolves lists, target slots and linked entries. The probe reads raw images line
 * by line, while the pair tests take decoded views.
 */
#include "formats/capture_image.hpp"

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "formats/oblr.hpp"
#include "formats/oblr_records.hpp"
#include "sim/engine/fixes.hpp"

namespace ruv::formats {

namespace {

using sim::cap_u16;
using sim::cap_u32;
using sim::cap_u8;

// Signed code below casts this to int32_t first, because int32_t % uint32_t would turn a negative
// difference into a large positive one.
constexpr uint32_t kVn2ThingBytes32 = sim::kVn2ThingBytes;
constexpr int64_t kVn2PoolSpan = int64_t{kVn2ThingBytes32} * sim::kCaptureThings;  // 168000

// The addresses of a thing list: entries 0 to count inclusive, none for a count of 1000 or more.
std::vector<uint32_t> list_addresses(std::span<const uint8_t> image, size_t count_at, size_t list_at) {
  std::vector<uint32_t> out;
  const uint32_t count = cap_u32(image, count_at);
  if (count >= sim::kCaptureThings) return out;
  out.reserve(size_t{count} + 1);
  // The count is the index of the last entry, so 0 still yields one address and 999 yields 1000.
  for (size_t k = 0; k <= count; ++k) out.push_back(cap_u32(image, list_at + 4 * k));
  return out;
}

// Reads the class byte straight from the image, so the base search can run before the things are
// copied out.
bool vn2_live(std::span<const uint8_t> image, int64_t slot) {
  return cap_u8(image, sim::vn2_image::things + sim::kVn2ThingBytes * static_cast<size_t>(slot) +
                           sim::vn2_thing::class_) != 0;
}

bool vn2_thing_live(const sim::Vn2ThingBytes& t) { return t[sim::vn2_thing::class_] != 0; }

// The second game's list rule.
std::vector<uint16_t> vn2_list_things(const std::vector<uint32_t>& addresses, uint32_t base) {
  // Order and duplicates are kept, but dropped entries make the result shorter than the address
  // list.
  std::vector<uint16_t> out;
  for (uint32_t a : addresses) {
    // The subtraction wraps and the cast makes it signed. With base 5000, address 5336 gives 336
    // and slot 2, while 4832 gives -168 and slot -1, which the range test drops.
    const auto d = static_cast<int32_t>(a - base);
    if (d % static_cast<int32_t>(kVn2ThingBytes32) != 0) continue;
    const int32_t q = d / static_cast<int32_t>(kVn2ThingBytes32);
    if (q >= 0 && q < static_cast<int32_t>(sim::kCaptureThings)) out.push_back(static_cast<uint16_t>(q));
  }
  return out;
}

// X − base is a multiple of 168 within (lo, hi) (bounds as given, inclusive or not by the caller).
std::optional<uint16_t> vn2_pool_index(uint32_t x, uint32_t base, int64_t lo, int64_t hi) {
  // Widening to 64 bits keeps the difference exact on either side of the base. Both bounds are
  // accepted here, and the two callers pass ranges that admit slots 1 to 999.
  const int64_t d = int64_t{x} - int64_t{base};
  if (d < lo || d > hi || d % kVn2ThingBytes32 != 0) return std::nullopt;
  return static_cast<uint16_t>(d / kVn2ThingBytes32);
}

// base160 from the live things when the image holds 0.
uint32_t recover_base160(const sim::Vn2StructImage& v, uint32_t recorded) {
  // A non-zero recorded value wins. The floor on thing_base keeps the subtraction below from
  // wrapping.
  if (recorded != 0 || !sim::fix_on(sim::Fix::VN2_BASE160_RECOVER) || !v.thing_base_found ||
      v.thing_base < 736026u)
    return recorded;
  const uint32_t candidate = v.thing_base - 736026u;
  // One live thing that disagrees rejects the candidate, and at least one must agree, so a pool
  // with no live thing proves nothing.
  bool met = false;
  for (size_t i = 1; i < v.things.size(); ++i) {
    const auto& t = v.things[i];
    if (!vn2_thing_live(t)) continue;
    // The link must lie a whole number of steps of 34 from the candidate: a distance of 68 gives 2
    // and passes, 3332 gives 98 and fails.
    const auto d = static_cast<int32_t>(cap_u32(t, sim::vn2_thing::type_link) - candidate);
    if (d % 34 != 0) return recorded;
    const int32_t q = d / 34;
    if (q < -59 || q > 97) return recorded;
    met = true;
  }
  return met ? candidate : recorded;
}

bool vn2_linked_kind(uint8_t kind) { return kind == 3 || kind == 4 || kind == 5 || kind == 8 || kind == 9; }

}  // namespace

std::optional<uint16_t> vn1_thing_of_address(uint32_t address) {
  // Compared before subtracting, because the unsigned difference would wrap for an address below
  // thing 0.
  if (address < sim::vn1_image::thing0_address) return std::nullopt;
  const uint32_t d = address - sim::vn1_image::thing0_address;
  if (d >= sim::kVn1ThingBytes * sim::kCaptureThings || d % sim::kVn1ThingBytes != 0) return std::nullopt;
  return static_cast<uint16_t>(d / sim::kVn1ThingBytes);
}

Result<sim::Vn1StructImage> decode_vn1_struct_image(std::span<const uint8_t> image) {
  if (image.size() != sim::kVn1ImageBytes)
    return make_error("VN1 struct image is " + std::to_string(image.size()) + " bytes, want " +
                      std::to_string(sim::kVn1ImageBytes));
  namespace at = sim::vn1_image;
  sim::Vn1StructImage v;
  v.word4 = cap_u32(image, at::word4);
  v.local_player = cap_u16(image, at::local_player);
  v.word10 = cap_u16(image, at::word10);
  std::copy_n(image.begin() + at::block12, v.block12.size(), v.block12.begin());
  std::copy_n(image.begin() + at::block36, v.block36.size(), v.block36.begin());
  // Entries that name no thing are skipped, so a position in list_a or list_b need not match the
  // position in the image.
  for (auto [count_at, list_at, list] : {std::tuple{at::count_a, at::list_a, &v.list_a},
                                          std::tuple{at::count_b, at::list_b, &v.list_b}}) {
    for (uint32_t a : list_addresses(image, count_at, list_at))
      if (const auto t = vn1_thing_of_address(a)) list->push_back(*t);
  }
  v.players.resize(sim::kVn1Players);
  for (size_t p = 0; p < sim::kVn1Players; ++p)
    std::copy_n(image.begin() + at::players + sim::kVn1PlayerBytes * p, sim::kVn1PlayerBytes, v.players[p].begin());
  v.things.resize(sim::kCaptureThings);
  v.links.resize(sim::kCaptureThings);
  for (size_t i = 0; i < sim::kCaptureThings; ++i) {
    std::copy_n(image.begin() + at::things + sim::kVn1ThingBytes * i, sim::kVn1ThingBytes, v.things[i].begin());
    // The first four bytes of a thing hold an address. Index 0 stands both for thing 0 and for an
    // address that names no thing.
    v.links[i] = vn1_thing_of_address(cap_u32(v.things[i], 0)).value_or(0);
  }
  v.word232707 = cap_u16(image, at::word232707);
  return v;
}

ThingBase find_vn2_thing_base(std::span<const uint8_t> image, std::span<const uint32_t> addresses, BaseTest test) {
  RUV_ASSERT(image.size() == sim::kVn2ImageBytes);
  if (addresses.empty()) return {};
  const int64_t b = addresses.front();
  // Slots relative to the first address, so 0 is among them. Addresses b, b + 336 and b - 168 give
  // 0, 2 and -1.
  std::vector<int64_t> rel;
  rel.reserve(addresses.size());
  for (uint32_t a : addresses) {
    const int64_t d = int64_t{a} - b;
    if (d % kVn2ThingBytes32 != 0) return {};
    rel.push_back(d / kVn2ThingBytes32);
  }
  std::sort(rel.begin(), rel.end());
  rel.erase(std::unique(rel.begin(), rel.end()), rel.end());
  const int64_t lo = rel.front();
  const int64_t hi = rel.back();
  // k is the slot tried for the first address, and the bounds keep every k + r within 1 to 999.
  // With offsets from -1 to 2, k runs from 2 to 997; offsets spanning more than 998 leave nothing
  // to try.
  for (int64_t k = 1 - lo; k <= 999 - hi; ++k) {
    const bool pass = std::all_of(rel.begin(), rel.end(), [&](int64_t r) {
      const int64_t slot = k + r;
      if (!vn2_live(image, slot)) return false;
      if (test == BaseTest::plain) return true;
      const size_t byte14 = sim::vn2_image::things + sim::kVn2ThingBytes * static_cast<size_t>(slot) + 14;
      return (cap_u8(image, byte14) & 0x02u) != 0;
    });
    if (!pass) continue;
    const int64_t base = b - int64_t{kVn2ThingBytes32} * k;
    // A larger k would only move the base lower, so the search can stop here.
    if (base < 0) return {};
    return {true, static_cast<uint32_t>(base)};
  }
  return {};
}

Result<sim::Vn2StructImage> decode_vn2_struct_image(std::span<const uint8_t> image) {
  if (image.size() != sim::kVn2ImageBytes)
    return make_error("VN2 struct image is " + std::to_string(image.size()) + " bytes, want " +
                      std::to_string(sim::kVn2ImageBytes));
  namespace at = sim::vn2_image;
  sim::Vn2StructImage v;
  v.rng = cap_u32(image, at::rng);
  v.local_player = cap_u16(image, at::local_player);
  v.player_count = cap_u16(image, at::player_count);
  std::copy_n(image.begin() + at::block16, v.block16.size(), v.block16.begin());
  std::copy_n(image.begin() + at::block49, v.block49.size(), v.block49.begin());

  const std::vector<uint32_t> a = list_addresses(image, at::count_a, at::list_a);
  const std::vector<uint32_t> b = list_addresses(image, at::count_b, at::list_b);
  ThingBase base = find_vn2_thing_base(image, a, BaseTest::plain);
  // The second list is tried only when the first gives no base, and with the stricter test.
  if (!base.found && sim::fix_on(sim::Fix::VN2_SAC_BIT)) base = find_vn2_thing_base(image, b, BaseTest::flagged);
  v.thing_base_found = base.found;
  v.thing_base = base.base;

  // player_count keeps the recorded number and only the copied records are capped, so check an
  // index against players.size().
  const size_t players = std::min<size_t>(v.player_count, sim::kVn2MaxPlayers);
  v.players.resize(players);
  for (size_t p = 0; p < players; ++p)
    std::copy_n(image.begin() + at::players + at::player_stride * p, sim::kVn2PlayerBytes, v.players[p].begin());
  v.things.resize(sim::kCaptureThings);
  for (size_t i = 0; i < sim::kCaptureThings; ++i)
    std::copy_n(image.begin() + at::things + sim::kVn2ThingBytes * i, sim::kVn2ThingBytes, v.things[i].begin());

  if (base.found) {
    v.list_a = vn2_list_things(a, base.base);
    v.list_b = vn2_list_things(b, base.base);
  }
  // Must follow the base assignment and the copying of the things, since the recovery reads both
  // from v.
  v.base160 = recover_base160(v, cap_u32(image, at::base160));

  v.word196304 = cap_u16(image, at::word196304);
  v.word_table.resize(sim::kVn2WordTableRows);
  for (size_t r = 0; r < sim::kVn2WordTableRows; ++r)
    for (size_t w = 0; w < 10; ++w) v.word_table[r][w] = cap_u16(image, at::word_table + 20 * r + 2 * w);
  v.word222534 = cap_u16(image, at::word222534);

  for (size_t s = 0; s < sim::kVn2TargetSlots; ++s) {
    sim::Vn2TargetSlot& slot = v.targets[s];
    const size_t o = at::targets + 10 * s;
    std::copy_n(image.begin() + o, slot.raw.size(), slot.raw.begin());
    slot.kind = cap_u8(image, o);
    slot.flag = cap_u8(image, o + 1);
    // For kinds 1 to 4 this value is an address and needs the base. For kind 6 it is the thing
    // index itself, so it resolves even when no base was found.
    const uint32_t target = cap_u32(image, o + 6);
    slot.low16 = static_cast<uint16_t>(target);
    if (slot.kind >= 1 && slot.kind <= 4 && base.found) {
      slot.thing = vn2_pool_index(target, base.base, kVn2ThingBytes32, kVn2PoolSpan - kVn2ThingBytes32);
    } else if (slot.kind == 6 && target >= 1 && target <= 999) {
      slot.thing = static_cast<uint16_t>(target);
    }
  }
  std::copy_n(image.begin() + at::block222620, v.block222620.size(), v.block222620.begin());
  std::copy_n(image.begin() + at::linked, v.linked_raw.size(), v.linked_raw.begin());
  for (size_t k = 0; k < sim::kVn2LinkedEntries; ++k) {
    const size_t o = at::linked + 8 * k;
    // The low four bits of the first byte give the kind, and bit 1 of the second byte rules the
    // entry out. An address that passes these tests but names no thing from 1 to 999 becomes 0.
    if (!base.found || !vn2_linked_kind(cap_u8(image, o) & 0x0Fu) || (cap_u8(image, o + 1) & 0x02u) != 0) continue;
    v.linked[k] = vn2_pool_index(cap_u32(image, o + 4), base.base, 1, kVn2PoolSpan - 1).value_or(0);
  }
  return v;
}

Result<bool> probe_vn2_capture(RecordingReader& reader) {
  // Kept across lines without an image and across skipped images, so the next usable block is
  // compared with the last one seen.
  std::optional<std::array<uint8_t, 104>> previous;
  bool changed = false;
  while (true) {
    auto got = read_recording_line(reader);
    if (!got.ok()) return got.error();
    if (!*got) break;
    auto row = parse_row_state_only(reader.line);
    // Has to come before the error return: a parse failure here ends the take normally, while
    // elsewhere it is a fault.
    if (!row.ok() && last_line_unterminated(reader)) break;  // cut short inside its last line
    if (!row.ok()) return make_error("line " + std::to_string(reader.line_number) + ": " + row.error().message);
    if (!row->state || !row->state->struct_b64) continue;
    auto bytes = decode_base64(*row->state->struct_b64);
    if (!bytes.ok()) return make_error("struct_b64: bad base64: " + to_string(bytes.error()));
    const ByteBuffer& image = *bytes;
    if (image.size() != sim::kVn2ImageBytes)
      return make_error("VN2 struct image is " + std::to_string(image.size()) + " bytes, want " +
                        std::to_string(sim::kVn2ImageBytes));
    // The first such thing decides the result at once from bit 0 of its byte 12, even if blocks
    // already differed, and later lines stay unread.
    for (size_t i = 0; i < sim::kCaptureThings; ++i) {
      const size_t t = sim::vn2_image::things + sim::kVn2ThingBytes * i;
      if (image[t + sim::vn2_thing::class_] == 14 && image[t + sim::vn2_thing::model] == 5)
        return (image[t + 12] & 1u) != 0;
    }
    // A capturing player whose block would reach past the image is not compared.
    const size_t player = cap_u16(image, sim::vn2_image::local_player);
    const size_t block = sim::vn2_image::players + sim::vn2_image::player_stride * player + sim::vn2_player::block1713;
    if (block + 104 > image.size()) continue;
    std::array<uint8_t, 104> now{};
    std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(block), now.size(), now.begin());
    // A change does not end the loop, because a later image may still hold the thing that
    // overrides this comparison.
    if (previous && *previous != now) changed = true;
    previous = now;
  }
  // A single compared block counts as unchanged and gives true.
  return previous.has_value() && !changed;
}

Result<bool> probe_vn2_capture(const std::filesystem::path& path) {
  auto reader = open_recording(path);
  if (!reader.ok()) return reader.error();
  return probe_vn2_capture(*reader);
}

bool capture_rng_step_matches(const sim::Vn2StructImage& previous, const sim::Vn2StructImage& next) {
  // The random word must have advanced by exactly one step modulo 2^32: 1 becomes 9377 + 9439 =
  // 18816.
  if (next.rng != previous.rng * 9377u + 9439u) return false;
  const size_t n = std::min(previous.things.size(), next.things.size());
  bool any = false;
  // Only slots live in the previous image are compared, so a newly appeared thing does not matter.
  // With no live thing the answer is false.
  for (size_t i = 1; i < n; ++i) {
    const auto& p = previous.things[i];
    if (!vn2_thing_live(p)) continue;
    any = true;
    const auto& q = next.things[i];
    for (size_t at : {sim::vn2_thing::frame_tick, sim::vn2_thing::class_, sim::vn2_thing::model})
      if (p[at] != q[at]) return false;
  }
  return any;
}

bool capture_counter_steps_by_one(const sim::Vn2StructImage& previous, const sim::Vn2StructImage& next) {
  const size_t n = std::min(previous.things.size(), next.things.size());
  if (n < 2) return false;
  uint64_t ones = 0, twos = 0, zeros = 0;
  for (size_t i = 1; i < n; ++i) {
    const auto& p = previous.things[i];
    const auto& q = next.things[i];
    if (!vn2_thing_live(p) || p[sim::vn2_thing::class_] != q[sim::vn2_thing::class_] ||
        p[sim::vn2_thing::model] != q[sim::vn2_thing::model])
      continue;
    // The cast takes the difference modulo 256, so going from 255 to 0 counts as a step of one.
    const auto d = static_cast<uint8_t>(q[sim::vn2_thing::frame_tick] - p[sim::vn2_thing::frame_tick]);
    if (d == 1) ++ones;
    if (d == 2) ++twos;
    if (d == 0) ++zeros;
  }
  // Ties pass: 3 ones, 3 twos and 1 zero give true. Other differences are not counted.
  return ones != 0 && ones >= twos && ones >= zeros;
}

}  // namespace ruv::formats
