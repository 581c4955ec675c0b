/*
 * Builds synthetic capture images and one decoded view from a single small scene, so that tests
 * for both games work on the same four things. The capture functions start from a zeroed image and
 * write kScene into it at each game's own offsets, while vn2_scene_view fills the decoded
 * structure directly. The second game's image and view share one record writer and the same base
 * addresses, so a change to the scene reaches both.
 */
#include "support/capture_images.hpp"

#include <algorithm>
#include <span>

namespace ruv::test {

namespace {

// Links are slot numbers, with 0 meaning no neighbour, so slot 0 can't be a scene thing.
struct SceneThing {
  uint16_t slot;
  uint8_t class_;
  uint8_t model;
  uint16_t x;
  uint16_t y;
  int16_t z;
  uint16_t next;
  uint16_t prev;
  uint32_t row;  // parameter-table row
};

// The high bytes of x and y are 0x40 and 0x20 for slots 5, 7 and 9, which puts them in one cell
// and makes the chain 5 -> 7 -> 9 consistent; slot 12 has 0x10 and 0x30. Moving a thing to another
// cell means relinking next and prev too.
constexpr SceneThing kScene[] = {
    {5, 3, 0, 0x4080, 0x2040, 300, 7, 0, 7},
    {7, 5, 1, 0x4010, 0x2001, 280, 9, 5, 3},
    {9, 5, 2, 0x40F0, 0x20FF, 260, 0, 7, 4},
    {12, 2, 1, 0x1010, 0x3030, 100, 0, 0, 0},
};

constexpr uint32_t kBase = 0x00500000;
constexpr uint32_t kAnchor = kBase - 736026;

// A scene thing's second-game record: alive, on the map, in its chain, at its parameter row.
void put_vn2_scene_thing(std::span<uint8_t> r, const SceneThing& t) {
  // Offsets count from the start of the record, so the same code serves a slice of the image and a
  // separate record of the view.
  r[sim::vn2_thing::class_] = t.class_;
  r[sim::vn2_thing::model] = t.model;
  sim::cap_put_u32(r, sim::vn2_thing::life, 1000);
  sim::cap_put_u32(r, sim::vn2_thing::flags, 0x4);
  sim::cap_put_u16(r, 32, t.next);
  sim::cap_put_u16(r, 34, t.prev);
  sim::cap_put_u16(r, sim::vn2_thing::word76, t.x);
  sim::cap_put_u16(r, sim::vn2_thing::word78, t.y);
  sim::cap_put_u16(r, 80, static_cast<uint16_t>(t.z));
  // Rows are 34 bytes apart: row 7 of slot 5 gives kAnchor + 238, and row 0 gives kAnchor itself.
  sim::cap_put_u32(r, sim::vn2_thing::type_link, kAnchor + 34 * t.row);
}

bool in_scene(size_t slot) {
  for (const SceneThing& t : kScene)
    if (t.slot == slot) return true;
  return false;
}

}  // namespace

ImageBytes blank_vn1_image() { return ImageBytes(sim::kVn1ImageBytes, 0); }

ImageBytes blank_vn2_image(uint16_t players) {
  ImageBytes b(sim::kVn2ImageBytes, 0);
  put_u16(b, sim::vn2_image::player_count, players);
  return b;
}

// at() throws for an offset past the end, whereas put_u32 would lengthen the image with filler.
void put_u8(ImageBytes& b, size_t at, uint8_t v) { b.at(at) = v; }
void put_u16(ImageBytes& b, size_t at, uint16_t v) {
  put_u8(b, at, static_cast<uint8_t>(v));
  put_u8(b, at + 1, static_cast<uint8_t>(v >> 8));
}

void put_vn1_list(ImageBytes& b, bool list_b, const std::vector<uint32_t>& addresses) {
  const size_t count_at = list_b ? sim::vn1_image::count_b : sim::vn1_image::count_a;
  const size_t list_at = list_b ? sim::vn1_image::list_b : sim::vn1_image::list_a;
  // Readers take entries 0 to count, so a count of 0 still means one entry. An empty list
  // therefore gets 1000 instead of size - 1; three addresses give 2.
  put_u32(b, count_at, addresses.empty() ? 1000u : static_cast<uint32_t>(addresses.size() - 1));
  for (size_t k = 0; k < addresses.size(); ++k) put_u32(b, list_at + 4 * k, addresses[k]);
}

void put_vn2_list(ImageBytes& b, bool list_b, const std::vector<uint32_t>& addresses) {
  const size_t count_at = list_b ? sim::vn2_image::count_b : sim::vn2_image::count_a;
  const size_t list_at = list_b ? sim::vn2_image::list_b : sim::vn2_image::list_a;
  put_u32(b, count_at, addresses.empty() ? 1000u : static_cast<uint32_t>(addresses.size() - 1));
  for (size_t k = 0; k < addresses.size(); ++k) put_u32(b, list_at + 4 * k, addresses[k]);
}

void put_vn2_thing(ImageBytes& b, size_t i, uint8_t class_, uint8_t model) {
  // Just these two bytes change; life, flags and links keep what the image held.
  put_u8(b, vn2_thing_at(i) + sim::vn2_thing::class_, class_);
  put_u8(b, vn2_thing_at(i) + sim::vn2_thing::model, model);
}

ImageBytes vn1_capture_scene() {
  ImageBytes b = blank_vn1_image();
  constexpr uint32_t kTableBase = 0x10000;
  put_u32(b, sim::vn1_image::word4, 0x12345678);
  put_u16(b, vn1_player_at(0) + sim::vn1_player::mount, 5);
  for (const SceneThing& t : kScene) {
    const size_t o = vn1_thing_at(t.slot);
    put_u8(b, o + 64, t.class_);
    put_u8(b, o + 65, t.model);
    put_u32(b, o + 12, 1000);
    put_u32(b, o + 16, 0x4);
    put_u16(b, o + 20, t.next);
    put_u16(b, o + 22, t.prev);
    put_u16(b, o + 72, t.x);
    put_u16(b, o + 74, t.y);
    put_u16(b, o + 76, static_cast<uint16_t>(t.z));
    // Row 0 is written as a null link here, unlike in the second game; row 7 gives 0x10000 + 224 =
    // 0x100E0.
    put_u32(b, o + 156, t.row == 0 ? 0 : kTableBase + 32 * t.row);
  }
  std::vector<uint32_t> free;
  // Testing before the decrement runs from kCaptureThings - 1 down to 1, so slot 0 never enters
  // the list.
  for (size_t slot = sim::kCaptureThings; slot-- > 1;)
    if (!in_scene(slot)) free.push_back(vn1_thing_address(slot));
  put_vn1_list(b, false, free);
  put_vn1_list(b, true, {});
  return b;
}

ImageBytes vn2_capture_scene() {
  ImageBytes b = blank_vn2_image();
  put_u32(b, sim::vn2_image::rng, 0x9ABCDEF0);
  put_u16(b, vn2_player_at(0) + sim::vn2_player::mount, 5);
  put_u16(b, vn2_player_at(0) + sim::vn2_player::hand_left, 0xFFFF);
  put_u16(b, vn2_player_at(0) + sim::vn2_player::hand_right, 0xFFFF);
  std::vector<uint32_t> live;
  for (const SceneThing& t : kScene) {
    put_vn2_scene_thing(std::span<uint8_t>(b).subspan(vn2_thing_at(t.slot), sim::kVn2ThingBytes), t);
    // The list holds addresses, not slot numbers: slot 5 becomes 0x00500000 + 840 = 0x00500348.
    live.push_back(kBase + 168 * t.slot);
  }
  put_vn2_list(b, false, live);
  put_vn2_list(b, true, {});
  put_u32(b, sim::vn2_image::base160, kAnchor);
  return b;
}

sim::Vn2StructImage vn2_scene_view(uint16_t players) {
  sim::Vn2StructImage v;
  v.rng = 0x9ABCDEF0;
  v.player_count = players;
  // The count above keeps the requested number, but the records stop at kVn2MaxPlayers, so the two
  // can differ.
  v.players.resize(std::min<size_t>(players, sim::kVn2MaxPlayers));
  v.things.resize(sim::kCaptureThings);
  v.word_table.resize(sim::kVn2WordTableRows);
  v.thing_base_found = true;
  v.thing_base = kBase;
  v.base160 = kAnchor;
  // With zero players there is no record to put the mount and hands in.
  if (!v.players.empty()) {
    sim::cap_put_u16(v.players[0], sim::vn2_player::mount, 5);
    sim::cap_put_u16(v.players[0], sim::vn2_player::hand_left, 0xFFFF);
    sim::cap_put_u16(v.players[0], sim::vn2_player::hand_right, 0xFFFF);
  }
  for (const SceneThing& t : kScene) put_vn2_scene_thing(v.things[t.slot], t);
  for (size_t slot = sim::kCaptureThings; slot-- > 1;)
    if (!in_scene(slot)) v.list_a.push_back(static_cast<uint16_t>(slot));
  return v;
}

}  // namespace ruv::test
