/*
 * Chooses the sprites that get impostors, trims one picture to its visible part, and packs the
 * result into an atlas. bake_impostor_pack drives the rest: it gets the model keys, takes an
 * adjusted copy of the sprite index and builds the impostor set from both. The set is built once,
 * and only the packing is repeated at growing widths. The caller's sprite index and atlas are left
 * unchanged.
 */
#include "import/impostor_bake.hpp"

#include <algorithm>
#include <limits>
#include <optional>

#include "sim/engine/model_tables.hpp"

namespace ruv::import {

namespace {

using formats::ModelKey;

// The title picture the second game keeps among its world sprites: cut to what it shows.
constexpr uint32_t kCroppedSprite = 452;
constexpr uint32_t kCropWidth = 320;
constexpr uint32_t kCropHeight = 200;

// The smallest box around the non-zero pixels of the frame at (x, y); none when the picture
// reaches past the atlas or shows nothing.
struct Box {
  // All four edges are inclusive, so a single visible pixel has left == right and top == bottom.
  uint32_t left, top, right, bottom;
};
std::optional<Box> visible_box(std::span<const uint8_t> atlas, uint64_t atlas_width, uint64_t x, uint64_t y) {
  std::optional<Box> box;
  for (uint32_t r = 0; r < kCropHeight; ++r) {
    const uint64_t row = (y + r) * atlas_width + x;
    // Tests the row's last pixel, so the reads below stay inside the atlas. A late row that fails
    // also discards the box found so far.
    if (row + kCropWidth - 1 >= atlas.size()) return std::nullopt;
    std::optional<uint32_t> first, last;
    for (uint32_t c = 0; c < kCropWidth; ++c) {
      if (atlas[row + c] == 0) continue;
      if (!first) first = c;
      last = c;
    }
    if (!first) continue;
    if (!box) {
      box = Box{*first, r, *last, r};
    } else {
      box->left = std::min(box->left, *first);
      box->right = std::max(box->right, *last);
      // Rows are visited from top to bottom, so the latest non-empty row is the lowest, and `top`
      // keeps the first one.
      box->bottom = r;
    }
  }
  return box;
}

}  // namespace

std::vector<ModelKey> impostor_model_keys(sim::GameId game, const formats::SpriteIndex& sprites,
                                          std::span<const uint8_t> model_table) {
  std::vector<ModelKey> keys;
  if (sim::is_vn2(game)) {
    std::vector<uint16_t> numbers;
    if (model_table.empty()) {
      const std::span<const uint16_t> known = sim::vn2_model_sprites();
      numbers.assign(known.begin(), known.end());
    } else {
      Result<std::vector<sim::Vn2SpriteRow>> rows = sim::read_vn2_model_table(model_table);
      RUV_ASSERT(rows.ok());  // the search took only a table that passes its checks
      for (const sim::Vn2SpriteRow& row : *rows) numbers.push_back(row.sprite);
    }
    for (const uint16_t d : numbers) {
      // Numbers without a sprite, or with an empty one, are left out, so there can be fewer keys
      // than numbers. The order is kept, and the draw type comes from the second byte of the
      // sprite's flags.
      if (d >= sprites.sprites.size()) continue;
      const formats::SpriteEntry& sprite = sprites.sprites[d];
      if (sprite.width == 0 || sprite.height == 0) continue;
      keys.push_back({d, static_cast<uint8_t>(sprite.flags >> 8)});
    }
    return keys;
  }
  // Unlike the branch above, these keys are not checked against `sprites`, and the draw type comes
  // from the model list or table.
  if (model_table.empty()) {
    for (const sim::Vn1ModelKey& key : sim::vn1_model_keys()) keys.push_back({key.sprite, key.draw_type});
    return keys;
  }
  Result<std::vector<sim::Vn1SpriteRow>> rows = sim::read_vn1_model_table(model_table);
  RUV_ASSERT(rows.ok());  // the search took only a table that passes its checks
  for (const sim::Vn1SpriteRow& row : *rows) keys.push_back({row.sprite, static_cast<uint8_t>(row.flags >> 8)});
  return keys;
}

formats::SpriteIndex impostor_sprite_views(sim::GameId game, const formats::SpriteIndex& sprites,
                                           std::span<const uint8_t> atlas) {
  // Works on a copy, which is returned as it stands whenever the picture is absent, has another
  // shape or yields no box.
  formats::SpriteIndex views = sprites;
  if (!sim::is_vn2(game) || views.sprites.size() <= kCroppedSprite) return views;
  formats::SpriteEntry& title = views.sprites[kCroppedSprite];
  if (title.width != kCropWidth || title.height != kCropHeight || title.frames.size() != 1) return views;
  formats::FramePos& at = title.frames[0];
  const std::optional<Box> box = visible_box(atlas, views.atlas_width, at.x, at.y);
  if (!box) return views;
  // The pixels stay where they are in the atlas; only the window onto them shrinks. A box from
  // column 10 to 109 moves x by 10 and gives a width of 109 - 10 + 1 = 100.
  at.x += box->left;
  at.y += box->top;
  title.width = static_cast<uint16_t>(box->right - box->left + 1);
  title.height = static_cast<uint16_t>(box->bottom - box->top + 1);
  return views;
}

Result<formats::ImpostorPack> bake_impostor_pack(sim::GameId game, const formats::SpriteIndex& sprites,
                                                 std::span<const uint8_t> atlas, uint32_t start_width,
                                                 uint32_t limit, std::span<const uint8_t> model_table) {
  const std::vector<ModelKey> keys = impostor_model_keys(game, sprites, model_table);
  const formats::SpriteIndex views = impostor_sprite_views(game, sprites, atlas);
  const formats::ImpostorPack set = formats::build_impostor_set(views, atlas, keys);
  uint32_t width = start_width;
  Result<formats::ImpostorPack> pack = formats::pack_impostor_atlas(set, width);
  // Doubles the width until the height fits or the width reaches the limit: from 1024 with a limit
  // of 4096, it tries 1024, 2048 and 4096 at most. A failed packing ends the loop and is returned,
  // and so is a pack that is still too tall at the last width.
  while (pack.ok() && width < limit && pack->index.atlas_height > limit) {
    // Stops before doubling would wrap the 32-bit width.
    if (width > std::numeric_limits<uint32_t>::max() / 2) break;
    width *= 2;
    pack = formats::pack_impostor_atlas(set, width);
  }
  return pack;
}

}  // namespace ruv::import
