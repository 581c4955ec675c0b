#pragma once
// Synthetic state images of retail captures for tests, fuzzers and benchmarks: blank images of the
// right size, the offsets of their records, little-endian writers, and a small consistent scene per
// game (a capturing player on its vaskel among a few live things, recorded chains and free lists).
#include <cstdint>
#include <vector>

#include "sim/engine/capture_image.hpp"
#include "support/exe_names.hpp"

namespace ruv::test {

using ImageBytes = std::vector<uint8_t>;

ImageBytes blank_vn1_image();
ImageBytes blank_vn2_image(uint16_t players = 8);

constexpr size_t vn1_thing_at(size_t i) { return sim::vn1_image::things + sim::kVn1ThingBytes * i; }
constexpr size_t vn1_player_at(size_t p) { return sim::vn1_image::players + sim::kVn1PlayerBytes * p; }
constexpr size_t vn2_thing_at(size_t i) { return sim::vn2_image::things + sim::kVn2ThingBytes * i; }
constexpr size_t vn2_player_at(size_t p) { return sim::vn2_image::players + sim::vn2_image::player_stride * p; }
// The first game's address of thing i.
constexpr uint32_t vn1_thing_address(size_t i) {
  return sim::vn1_image::thing0_address + static_cast<uint32_t>(sim::kVn1ThingBytes * i);
}

// Little-endian writers (put_u32 is the executables' writer, support/exe_names.hpp).
void put_u8(ImageBytes& b, size_t at, uint8_t v);
void put_u16(ImageBytes& b, size_t at, uint16_t v);

// A thing list (A or B) of addresses: the count word holds size - 1 (entries 0..count are read).
void put_vn1_list(ImageBytes& b, bool list_b, const std::vector<uint32_t>& addresses);
void put_vn2_list(ImageBytes& b, bool list_b, const std::vector<uint32_t>& addresses);

// A live second-game thing: class and model (and flag bits of byte +14 for the flagged base test).
void put_vn2_thing(ImageBytes& b, size_t i, uint8_t class_, uint8_t model);

// The scenes: local player 0 rides its vaskel at slot 5 (class 3, model 0) at (0x4080, 0x2040, 300)
// in one cell with things 7 and 9 (a recorded chain 5 -> 7 -> 9), thing 12 alone in another cell,
// every thing on the map; the recorded free list names every other slot below 1000 in descending
// order. The second game's thing base is 0x00500000 and its type anchor row 59 + 2.
ImageBytes vn1_capture_scene();
ImageBytes vn2_capture_scene();

// The second game's scene as the decoder gives it, for the simulation's imports: `players` player
// records, the 1200 level-table rows (all zero), and the recorded free list naming every other slot
// below 1000 in descending order (the recycle list empty).
sim::Vn2StructImage vn2_scene_view(uint16_t players = 8);

}  // namespace ruv::test
