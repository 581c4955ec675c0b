// The UI atlas and map icons over arbitrary sprite indexes, sheets (also shorter than their index
// says and with frames outside them), palettes and blend tables of both games: nothing may read
// outside a sheet, and the atlas must stay as large as its size says. Byte 0: bit 0 the first
// game, bit 1 a blend table, bits 2 and 3 a font and web sprites, bits 4 to 7 all set the index's
// own sprites 89 and 161 in a sheet at most 24 wide (else small ones that fit the sheet).
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "present/ui_atlas.hpp"
#include "harness.hpp"

namespace fuzz_present_ui_atlas {

namespace {

// Bytes of the input, read from the front; zeros once it runs out.
struct Reader {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  uint8_t byte() { return at < size ? data[at++] : 0; }
  uint16_t word() { return static_cast<uint16_t>(byte() | (byte() << 8)); }
  uint32_t u32() { return word() | (uint32_t{word()} << 16); }
};

// A sheet with up to `max_entries` sprites whose frames may lie outside it, and pixels from the
// input that may fall short of width x height.
ruv::formats::SpriteAtlas sheet(Reader& in, uint32_t max_entries) {
  ruv::formats::SpriteAtlas s;
  s.index.atlas_width = in.byte() % 80;
  s.index.atlas_height = in.byte() % 64;
  s.index.pointer_base = in.byte() % 4 == 0 ? 0 : in.word() % 300;
  const uint32_t entries = in.word() % (max_entries + 1);
  for (uint32_t n = 0; n < entries; ++n) {
    ruv::formats::SpriteEntry e;
    const uint8_t shape = in.byte();
    e.width = static_cast<uint16_t>(shape % 25);
    e.height = static_cast<uint16_t>((shape / 25) % 21);
    e.flags = in.byte();
    if (shape % 7 != 0) {
      const uint8_t place = in.byte();
      e.frames.push_back({place % (s.index.atlas_width + 4), (place / 16u) % (s.index.atlas_height + 4)});
    }
    s.index.sprites.push_back(e);
  }
  uint64_t bytes = uint64_t{s.index.atlas_width} * s.index.atlas_height;
  if (in.byte() % 5 == 0) bytes -= std::min<uint64_t>(bytes, in.byte());
  s.pixels.resize(static_cast<size_t>(bytes));
  for (uint8_t& p : s.pixels) p = in.byte() % 3 == 0 ? 0 : in.byte();
  return s;
}

}  // namespace

RUV_FUZZ_ENTRY(data, size) {
  Reader in{data, size};
  const uint8_t flags = in.byte();
  ruv::formats::Palette palette{};
  for (auto& entry : palette) entry = {in.byte(), in.byte(), in.byte(), 0};
  // A fixed pseudo-random table with entries the input sets; 0 entries leave pixels clear.
  static const std::vector<uint8_t> base_lut = [] {
    std::vector<uint8_t> t(65536);
    uint32_t state = 1;
    for (uint8_t& v : t) v = static_cast<uint8_t>((state = state * 1664525u + 1013904223u) >> 24);
    return t;
  }();
  std::vector<uint8_t> lut;
  if (flags & 2) {
    lut = base_lut;
    for (int i = 0; i < 32; ++i) lut[in.word()] = in.byte();
  }
  ruv::formats::SpriteAtlas ui = sheet(in, 300);
  if ((flags & 0xF0) != 0xF0 || ui.index.atlas_width > 24) {
    // Small slot and level cells from sprites 89 and 161 inside the sheet, so that most runs
    // compose cells quickly; the default 48 x 40 ones come only in narrow sheets, where they
    // overhang the atlas.
    if (ui.index.sprites.size() < 162) ui.index.sprites.resize(162);
    for (const size_t n : {size_t{89}, size_t{161}}) {
      ruv::formats::SpriteEntry& e = ui.index.sprites[n];
      e.width = static_cast<uint16_t>(std::min<uint32_t>(ui.index.atlas_width, 1 + in.byte() % 12));
      e.height = static_cast<uint16_t>(std::min<uint32_t>(ui.index.atlas_height, 1 + in.byte() % 10));
      e.frames = {{0, 0}};
    }
  }
  const std::optional<ruv::formats::SpriteAtlas> font =
      flags & 4 ? std::optional<ruv::formats::SpriteAtlas>(sheet(in, 130)) : std::nullopt;
  const std::optional<ruv::formats::SpriteAtlas> web =
      flags & 8 ? std::optional<ruv::formats::SpriteAtlas>(sheet(in, 30)) : std::nullopt;
  std::optional<std::span<const uint8_t>> table;
  if (flags & 2) table = std::span<const uint8_t>(lut);
  ruv::present::UiAtlas atlas = ruv::present::build_ui_atlas(ui, palette, table, (flags & 1) != 0,
                                                             font ? &*font : nullptr, web ? &*web : nullptr);
  if (atlas.pixels.size() != size_t{atlas.width} * atlas.height * 4 || atlas.sprites.size() != ui.index.sprites.size())
    __builtin_trap();
  if (((flags & 1) != 0) != atlas.slot_cells.empty() || ((flags & 1) == 0 && atlas.level_cells.size() != 78))
    __builtin_trap();

  const ruv::formats::SpriteAtlas world = sheet(in, 40);
  for (int icon = 0; icon < 4; ++icon) {
    const uint16_t id = in.byte() % 48;
    float scale;
    const uint32_t bits = in.u32();
    std::memcpy(&scale, &bits, sizeof scale);
    const uint32_t before = atlas.height;
    const std::optional<ruv::render::MapStamp> stamp =
        ruv::present::append_map_icon(atlas, world.index, world.pixels, id, palette, scale);
    if (atlas.pixels.size() != size_t{atlas.width} * atlas.height * 4) __builtin_trap();
    if (stamp && (stamp->size[0] == 0 || stamp->size[1] == 0 || stamp->uv_pos[1] != static_cast<float>(before)))
      __builtin_trap();
    if (!stamp && atlas.height != before) __builtin_trap();
  }
  return 0;
}

}  // namespace fuzz_present_ui_atlas
