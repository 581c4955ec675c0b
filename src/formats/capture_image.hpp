#pragma once
// The state images of retail captures: the decoders of both games' images into their views (the
// records and the layout table live in sim/engine/capture_image.hpp), the thing-base search of the
// second game, the probe a replay runs over a whole second-game take, and the two tests that
// compare successive second-game images.
//
// An image is checked only for its exact size; inside a correctly sized image every value is
// accepted and bounded: counts of 1000 or more give empty lists, addresses that name no thing are
// left out or become index 0 or no index, a player count above 8 is cut to 8.
#include <cstdint>
#include <filesystem>
#include <span>

#include "formats/oblr_reader.hpp"
#include "platform/result.hpp"
#include "sim/engine/capture_image.hpp"

namespace ruv::formats {

// "VN1 struct image is {} bytes, want 232713" for any other length.
Result<sim::Vn1StructImage> decode_vn1_struct_image(std::span<const uint8_t> image);
// "VN2 struct image is {} bytes, want 224790" for any other length.
Result<sim::Vn2StructImage> decode_vn2_struct_image(std::span<const uint8_t> image);

// The first game's address rule: the thing an address names, if any.
std::optional<uint16_t> vn1_thing_of_address(uint32_t address);

// How the base search tests a thing: live, or live with bit 1 of its byte +14 set.
enum class BaseTest : uint8_t { plain, flagged };
struct ThingBase {
  bool found = false;
  uint32_t base = 0;
  bool operator==(const ThingBase&) const = default;
};
// The address of thing 0 that puts every listed address on a thing passing the test, the
// smallest such slot for the first address first. `image` must be a second-game image.
ThingBase find_vn2_thing_base(std::span<const uint8_t> image, std::span<const uint32_t> addresses, BaseTest test);

// The capture probe over a whole take: the flag of the first class-14 model-5 thing, else whether
// the capturing player's 104-byte block never changed (false when no image reached that test).
// Faults: the reader's, "line {}: {}", "struct_b64: bad base64: {}", "VN2 struct image is {} bytes,
// want 224790".
Result<bool> probe_vn2_capture(const std::filesystem::path& path);
// The same over an opened reader, from its next line.
Result<bool> probe_vn2_capture(RecordingReader& reader);

// The next image records a frame of the original game in which only the random word moved.
bool capture_rng_step_matches(const sim::Vn2StructImage& previous, const sim::Vn2StructImage& next);
// Most live things' frame counters stepped by one between the images.
bool capture_counter_steps_by_one(const sim::Vn2StructImage& previous, const sim::Vn2StructImage& next);

}  // namespace ruv::formats
