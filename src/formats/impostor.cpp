/*
 * Builds, repacks, checks and queries sets of sprite rectangles that stand for models seen in
 * several poses and headings. A lookup follows one chain of indices: a model found by binary
 * search on its key, a cell chosen by pose, pitch and sector, the cell's clip, then one of the
 * clip's images. build_impostor_set creates that chain over an unchanged sheet;
 * pack_impostor_atlas then moves the rectangles to a new atlas without touching models or clips,
 * because image numbers stay the same. The validators check the chain's links and the atlas size,
 * and the lookup tests the indices it follows again.
 */
#include "formats/impostor.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numeric>
#include <unordered_map>

#include "formats/bundle.hpp"

namespace ruv::formats {

namespace {

std::string num(uint64_t value) { return std::to_string(value); }

// Poses and heading sectors of a draw type.
struct Layout {
  uint16_t poses;
  uint16_t sectors;
};

// These ranges and those in view_sprite must change together: the sector count keeps k inside the
// 16-entry tables there, and the pose count bounds j. Type 25 has 25 - 20 = 5 poses; 0, 1, 21 and
// everything above 36 fall through to a single view.
Layout layout_of(uint8_t draw_type) {
  if (draw_type >= 2 && draw_type <= 16) return {draw_type, 1};
  if (draw_type >= 17 && draw_type <= 20) return {1, 16};
  if (draw_type >= 22 && draw_type <= 36) return {static_cast<uint16_t>(draw_type - 20), 1};
  return {1, 1};
}

struct ViewSprite {
  uint32_t offset;
  bool mirror;
};

// The sprite offset from the model's first sprite and the mirror flag of pose j, sector k.
ViewSprite view_sprite(uint8_t draw_type, uint32_t j, uint32_t k) {
  // Reads the same from both ends, so sectors 5 and 10 both take offset 3, the latter mirrored.
  static constexpr uint8_t kFiveFrames[16] = {0, 1, 1, 2, 2, 3, 3, 4, 4, 3, 3, 2, 2, 1, 1, 0};
  // Not the same from both ends (sector 2 gives 0, sector 13 gives 1), so a fold on 15 - k cannot
  // replace it.
  static constexpr uint8_t kThreeFrames[16] = {0, 0, 0, 1, 1, 1, 2, 2, 2, 2, 2, 1, 1, 1, 0, 0};
  switch (draw_type) {
    // Eight sprites cover the turn by folding its second half back: sector 10 takes offset 15 - 10
    // = 5, mirrored.
    case 17: return {k < 8 ? k : 15 - k, k >= 8};
    case 18: return {k, false};
    case 19: return {kFiveFrames[k], k >= 8};
    case 20: return {kThreeFrames[k], k >= 8};
    default: break;
  }
  if ((draw_type >= 2 && draw_type <= 16) || (draw_type >= 22 && draw_type <= 36)) return {j, false};
  return {0, false};
}

uint32_t to_u32(size_t value) {
  RUV_ASSERT(value <= UINT32_MAX);
  return static_cast<uint32_t>(value);
}

// Mixes one whole u32 at a time by xor, then multiply, so the order of x, y, w and h matters. The
// map still compares the full arrays, so a collision costs time but never merges two rectangles.
struct RectHash {
  size_t operator()(const std::array<uint32_t, 4>& r) const {
    uint64_t h = 0xcbf29ce484222325ull;
    for (uint32_t v : r) {
      h ^= v;
      h *= 0x100000001b3ull;
    }
    return static_cast<size_t>(h);
  }
};

uint64_t atlas_bytes_wanted(const ImpostorIndex& index) {
  // Widened before multiplying, as width times height may exceed 32 bits. A 256 x 128 rgba8 atlas
  // wants 32768 * 5 = 163840 bytes.
  return uint64_t{index.atlas_width} * index.atlas_height * impostor_texel_bytes(index.pixels);
}

// The first image that does not lie inside the index's atlas.
std::optional<size_t> first_image_outside(const ImpostorIndex& index) {
  for (size_t i = 0; i < index.images.size(); ++i) {
    const ImpostorImage& im = index.images[i];
    // The sums are taken in 64 bits so that a large x plus w cannot wrap to a small number and
    // pass. Touching the edge is allowed: x 200 with w 56 fits a width of 256.
    if (uint64_t{im.x} + im.w > index.atlas_width || uint64_t{im.y} + im.h > index.atlas_height) return i;
  }
  return std::nullopt;
}

// 2π and 2048 / 2π as the nearest f32.
constexpr float kTwoPi = 6.2831855f;
constexpr float kUnitsPerRadian = 325.94931f;

// The heading sector of a relative yaw (radians) among `sectors` equal sectors.
uint32_t yaw_sector(float yaw, uint32_t sectors) {
  // fmod keeps the sign of its input, hence the shift by a full turn below. With 16 sectors, yaw
  // -1 becomes about 5.283, then 1722 units, and 1722 * 16 >> 11 gives sector 13.
  float r = std::fmod(yaw, kTwoPi);
  if (r < 0.0f) r = r + kTwoPi;
  const float scaled = r * kUnitsPerRadian;
  int64_t units = 0;
  // A non-number (from an infinite or non-number yaw) gives 0; r is below 2π otherwise.
  if (scaled == scaled) units = static_cast<int64_t>(scaled);
  const int64_t sector = (units * int64_t{sectors}) >> 11;
  // A tiny negative remainder plus 2π can round to 2π itself, which gives 2048 units and a sector
  // one too high; the clamp keeps it in the last one. `sectors` must be at least 1, which
  // impostor_lookup ensures.
  return static_cast<uint32_t>(std::clamp<int64_t>(sector, 0, int64_t{sectors} - 1));
}

// The pitch entry nearest to `pitch`; ties go to the earlier entry and a non-number difference
// loses to any number (magnitudes compared by their bit patterns).
size_t nearest_pitch(const std::vector<float>& pitches, float pitch) {
  size_t best = 0;
  uint32_t best_bits = UINT32_MAX;
  for (size_t i = 0; i < pitches.size(); ++i) {
    const float diff = std::fabs(pitches[i] - pitch);
    // With the sign bit cleared, float bits sort as the magnitudes do, and non-numbers sort above
    // infinity. For pitches 0, 30 and 60, a pitch of 45 is 15 from the last two, and 30 wins as
    // the earlier.
    const uint32_t bits = std::bit_cast<uint32_t>(diff) & 0x7fffffffu;
    if (i == 0 || bits < best_bits) {
      best = i;
      best_bits = bits;
    }
  }
  return best;
}

}  // namespace

std::string to_string(const ModelKey& key) {
  return "ModelKey { sprite_base: " + num(key.sprite_base) + ", draw_type: " + num(key.draw_type) + " }";
}

// For rgba8 this is 4 colour bytes plus 1 material byte. The planes are stored apart, so use it
// for total sizes, not as the step between texels.
uint32_t impostor_texel_bytes(ImpostorPixels pixels) { return pixels == ImpostorPixels::rgba8 ? 5 : 1; }

std::vector<ImpostorModel> collect_impostor_models(std::span<const ModelKey> keys,
                                                   std::span<const SpriteEntry> sprites,
                                                   std::vector<ImpostorImage>& images,
                                                   std::vector<Clip>& clips) {
  // Also remembers sprites that yield no clip, as an empty optional. It lives for one call only,
  // so a second call on the same vectors appends its sprites' images again.
  std::unordered_map<uint32_t, std::optional<uint32_t>> clip_of_sprite;
  std::vector<ImpostorModel> models;
  models.reserve(keys.size());
  for (const ModelKey& key : keys) {
    const Layout layout = layout_of(key.draw_type);
    ImpostorModel model;
    model.key = key;
    model.yaw_sectors = layout.sectors;
    model.pitches = {0.0f};
    model.poses = layout.poses;
    model.cells.reserve(size_t{layout.poses} * layout.sectors);
    // Poses outside and sectors inside give the cell order that impostor_lookup computes; with the
    // single pitch above, the pitch axis adds nothing.
    for (uint32_t j = 0; j < layout.poses; ++j) {
      for (uint32_t k = 0; k < layout.sectors; ++k) {
        const ViewSprite view = view_sprite(key.draw_type, j, k);
        // Added in 32 bits: a base near 65535 plus an offset goes past the table and gets no clip,
        // instead of wrapping round to an unrelated low sprite.
        const uint32_t sprite = uint32_t{key.sprite_base} + view.offset;
        auto found = clip_of_sprite.find(sprite);
        if (found == clip_of_sprite.end()) {
          std::optional<uint32_t> clip;
          if (sprite < sprites.size() && !sprites[sprite].frames.empty()) {
            const SpriteEntry& entry = sprites[sprite];
            const bool looping = (entry.flags & 1u) != 0;
            // Without the looping flag only the first frame is kept, even when the sprite has
            // more.
            const size_t n = looping ? entry.frames.size() : 1;
            const uint32_t first = to_u32(images.size());
            for (size_t i = 0; i < n; ++i) {
              images.push_back(ImpostorImage{entry.frames[i].x, entry.frames[i].y, entry.width, entry.height, {0.5f, 0.0f}});
            }
            // Called for its assertion alone: the end of the new run must fit a u32 too, not just
            // its start.
            to_u32(images.size());
            clip = to_u32(clips.size());
            clips.push_back(Clip{first, to_u32(n), looping ? ClipPlayback::flc_loop : ClipPlayback::still});
          }
          found = clip_of_sprite.emplace(sprite, clip).first;
        }
        // Mirroring belongs to the cell and not the clip, so sectors 5 and 10 of draw type 17
        // share one clip and differ only in this flag.
        model.cells.push_back(Cell{found->second, view.mirror});
      }
    }
    models.push_back(std::move(model));
  }
  return models;
}

std::vector<uint32_t> dedup_impostor_images(std::span<const ImpostorImage> images,
                                            std::vector<ImpostorImage>& distinct) {
  std::unordered_map<std::array<uint32_t, 4>, uint32_t, RectHash> slot_of;
  std::vector<uint32_t> slots;
  slots.reserve(images.size());
  for (const ImpostorImage& im : images) {
    const std::array<uint32_t, 4> rect{im.x, im.y, im.w, im.h};
    // The map's size before insertion is the next free slot, and is ignored for a known rectangle:
    // rectangles A, B, A give slots 0, 1, 0. Slots index `distinct` directly only if it was empty
    // at the start.
    auto [it, fresh] = slot_of.try_emplace(rect, to_u32(slot_of.size()));
    if (fresh) distinct.push_back(im);
    slots.push_back(it->second);
  }
  return slots;
}

std::vector<ImpostorImage> collect_impostor_images(std::span<const ImpostorImage> images,
                                                   std::span<const uint32_t> slots,
                                                   std::span<const std::array<uint32_t, 2>> places) {
  RUV_ASSERT(slots.size() == images.size());
  std::vector<ImpostorImage> out;
  out.reserve(images.size());
  for (size_t i = 0; i < images.size(); ++i) {
    RUV_ASSERT(slots[i] < places.size());
    ImpostorImage im = images[i];
    im.x = places[slots[i]][0];
    im.y = places[slots[i]][1];
    out.push_back(im);
  }
  return out;
}

ImpostorPack build_impostor_set(const SpriteIndex& sprites, std::span<const uint8_t> atlas,
                                std::span<const ModelKey> keys) {
  std::vector<ModelKey> sorted(keys.begin(), keys.end());
  // std::unique drops only neighbouring repeats, so the sort must come first. The strictly
  // ascending order then carries over to the models, where the lookup's binary search relies on
  // it.
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());

  ImpostorPack pack;
  ImpostorIndex& index = pack.index;
  index.version = 1;
  index.atlas_width = sprites.atlas_width;
  index.atlas_height = sprites.atlas_height;
  index.pixels = ImpostorPixels::indexed8;
  index.models = collect_impostor_models(sorted, sprites.sprites, index.images, index.clips);
  pack.atlas.assign(atlas.begin(), atlas.end());
  return pack;
}

Result<ImpostorPack> pack_impostor_atlas(const ImpostorPack& pack, uint32_t width) {
  const ImpostorIndex& src = pack.index;
  const uint64_t src_wanted = atlas_bytes_wanted(src);
  // This check and the next one keep the row copies at the end within the source bytes.
  if (pack.atlas.size() != src_wanted) {
    return make_error("atlas holds " + num(pack.atlas.size()) + " bytes, want " + num(src_wanted));
  }
  if (auto outside = first_image_outside(src)) return make_error("image " + num(*outside) + " outside the atlas");

  std::vector<ImpostorImage> distinct;
  const std::vector<uint32_t> slots = dedup_impostor_images(src.images, distinct);

  std::vector<uint32_t> order(distinct.size());
  std::iota(order.begin(), order.end(), 0u);
  // Tallest first, so a shelf opened earlier is high enough for each later rectangle. The stable
  // sort keeps equal heights in slot order, which makes the layout repeatable.
  std::stable_sort(order.begin(), order.end(),
                   [&](uint32_t a, uint32_t b) { return distinct[a].h > distinct[b].h; });

  struct Shelf {
    uint64_t y;
    uint32_t height;
    uint64_t used;
  };
  std::vector<Shelf> shelves;
  uint64_t total_height = 0;
  std::vector<std::array<uint32_t, 2>> places(distinct.size());
  // Each rectangle goes on the first shelf with room, else on a new one below. At width 100, 60x40
  // lands at (0, 0), 50x30 opens a shelf at y 40, and 40x20 fills the first shelf at (60, 0); the
  // atlas is 70 high.
  for (uint32_t slot : order) {
    const ImpostorImage& rect = distinct[slot];
    if (rect.w > width) return make_error("impostor image " + num(rect.w) + " wide > atlas " + num(width));
    Shelf* shelf = nullptr;
    for (Shelf& s : shelves) {
      if (s.height >= rect.h && s.used + rect.w <= width) {
        shelf = &s;
        break;
      }
    }
    if (shelf == nullptr) {
      shelves.push_back(Shelf{total_height, rect.h, 0});
      total_height += rect.h;
      if (total_height > UINT32_MAX) {
        return make_error("impostor atlas " + num(total_height) + " texels high, more than a u32 holds");
      }
      // Taken after push_back, which may move the shelves and leave older pointers dangling.
      shelf = &shelves.back();
    }
    places[slot] = {static_cast<uint32_t>(shelf->used), static_cast<uint32_t>(shelf->y)};
    shelf->used += rect.w;
  }

  ImpostorPack out;
  ImpostorIndex& dst = out.index;
  dst.version = src.version;
  dst.atlas_width = width;
  dst.atlas_height = static_cast<uint32_t>(total_height);
  dst.pixels = src.pixels;
  dst.clips = src.clips;
  dst.models = src.models;
  dst.images = collect_impostor_images(src.images, slots, places);

  const uint64_t dst_texels = uint64_t{width} * total_height;
  const uint64_t src_texels = uint64_t{src.atlas_width} * src.atlas_height;
  const bool rgba = src.pixels == ImpostorPixels::rgba8;
  // Zero fill gives the gaps beside and below the rectangles a fixed value.
  out.atlas.assign(static_cast<size_t>(dst_texels * impostor_texel_bytes(src.pixels)), 0);
  // Colour bytes per texel of the first plane; rgba8 has a one-byte material plane after it.
  const uint64_t colour = rgba ? 4 : 1;
  for (size_t slot = 0; slot < distinct.size(); ++slot) {
    const ImpostorImage& rect = distinct[slot];
    for (uint64_t row = 0; row < rect.h; ++row) {
      const uint64_t src_texel = (uint64_t{rect.y} + row) * src.atlas_width + rect.x;
      const uint64_t dst_texel = (uint64_t{places[slot][1]} + row) * width + places[slot][0];
      std::memcpy(out.atlas.data() + dst_texel * colour, pack.atlas.data() + src_texel * colour, rect.w * colour);
      if (rgba) {
        // The material plane starts after all colour bytes, at a different offset in each atlas.
        // In a 100 x 70 destination it starts at 28000, so texel 160 has its colour at byte 640
        // and its material at 28160.
        std::memcpy(out.atlas.data() + dst_texels * 4 + dst_texel, pack.atlas.data() + src_texels * 4 + src_texel, rect.w);
      }
    }
  }
  return out;
}

Status validate_impostor_index(const ImpostorIndex& index) {
  if (index.version != 1) return make_error("impostor version " + num(index.version) + " unsupported");
  if (auto outside = first_image_outside(index)) return make_error("image " + num(*outside) + " outside the atlas");
  for (size_t i = 0; i < index.clips.size(); ++i) {
    const Clip& clip = index.clips[i];
    if (clip.len == 0 || uint64_t{clip.first} + clip.len > index.images.size()) {
      return make_error("clip " + num(i) + " out of range");
    }
  }
  for (size_t i = 0; i < index.models.size(); ++i) {
    const ImpostorModel& model = index.models[i];
    const std::string key = to_string(model.key);
    if (i > 0 && !(index.models[i - 1].key < model.key)) return make_error("models not sorted/unique at " + key);
    // Must precede the count below: an axis of zero would want 0 cells, and a model without cells
    // would pass.
    if (model.yaw_sectors == 0 || model.poses == 0 || model.pitches.empty()) {
      return make_error("model " + key + ": empty axis");
    }
    const uint64_t want = uint64_t{model.poses} * model.yaw_sectors * model.pitches.size();
    if (model.cells.size() != want) {
      return make_error("model " + key + ": " + num(model.cells.size()) + " cells, axes want " + num(want));
    }
    for (const Cell& cell : model.cells) {
      if (cell.clip && *cell.clip >= index.clips.size()) return make_error("model " + key + ": clip out of range");
    }
  }
  return {};
}

Status validate_impostor_pack(const ImpostorPack& pack) {
  if (Status checked = validate_impostor_index(pack.index); !checked) return checked;
  const uint64_t want = atlas_bytes_wanted(pack.index);
  if (pack.atlas.size() != want) {
    return make_error("atlas holds " + num(pack.atlas.size()) + " bytes, want " + num(want));
  }
  return {};
}

std::optional<ImpostorView> impostor_lookup(const ImpostorPack& pack, uint16_t sprite_base,
                                            uint8_t draw_type, uint8_t pose, float yaw,
                                            float pitch, bool hold, uint8_t frame, uint64_t clock) {
  const ImpostorIndex& index = pack.index;
  const ModelKey key{sprite_base, draw_type};
  const auto found = std::lower_bound(index.models.begin(), index.models.end(), key,
                                      [](const ImpostorModel& m, const ModelKey& k) { return m.key < k; });
  if (found == index.models.end() || found->key != key) return std::nullopt;
  const ImpostorModel& model = *found;

  // A pose beyond the last shows the last: pose 9 of a 4-pose model reads pose 3. Raising a zero
  // count to 1 first keeps the subtraction from wrapping.
  const uint64_t pose_index = std::min<uint64_t>(pose, std::max<uint64_t>(model.poses, 1) - 1);
  const uint64_t pitch_index = nearest_pitch(model.pitches, pitch);
  const uint32_t sectors = std::max<uint32_t>(model.yaw_sectors, 1);
  const uint64_t sector = yaw_sector(yaw, sectors);
  const uint64_t pitch_count = std::max<uint64_t>(model.pitches.size(), 1);
  // With 3 pitches and 8 sectors, pose 1, pitch 2, sector 5 is cell (1 * 3 + 2) * 8 + 5 = 45.
  const uint64_t cell_index = (pose_index * pitch_count + pitch_index) * sectors + sector;
  if (cell_index >= model.cells.size()) return std::nullopt;

  const Cell& cell = model.cells[cell_index];
  if (!cell.clip || *cell.clip >= index.clips.size()) return std::nullopt;
  const Clip& clip = index.clips[*cell.clip];
  uint64_t image = clip.first;
  // Running playback skips the clip's first image, which only `hold` with frame 0 shows: at length
  // 5, clocks 0 to 4 give images 1, 2, 3, 4, 1. A length of 1 must stay out, as it would divide by
  // zero. A held frame past the end shows the last image.
  if (clip.playback == ClipPlayback::flc_loop && clip.len >= 2) {
    image += hold ? std::min<uint64_t>(frame, clip.len - 1) : clock % (clip.len - 1) + 1;
  }
  if (image >= index.images.size()) return std::nullopt;
  return ImpostorView{index.images[image], cell.mirror};
}

}  // namespace ruv::formats
