#pragma once
// Impostor atlas: pre-rendered views of the games' models as rectangles of one atlas image,
// with the index that picks the rectangle for a model, pose, heading sector, pitch and clock.
// A pack is stored in a world bundle as "impostors.json" (the index) and "impostors.bin" (the
// atlas bytes). The importer builds, packs and checks a pack; the game loads, checks and looks
// it up once per drawn billboard per frame.
#include <array>
#include <compare>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/result.hpp"

namespace ruv::formats {

struct SpriteEntry;
struct SpriteIndex;

// Texel format of "impostors.bin".
enum class ImpostorPixels : uint8_t { indexed8 = 0, rgba8 = 1 };

// How a clip's run of images is shown.
enum class ClipPlayback : uint8_t { still = 0, flc_loop = 1 };

// One rectangle of the atlas. `anchor` is the point where the object stands: fraction of the
// width from the left edge, fraction of the height from the bottom edge.
struct ImpostorImage {
  uint32_t x = 0;
  uint32_t y = 0;
  uint32_t w = 0;
  uint32_t h = 0;
  std::array<float, 2> anchor{0.5f, 0.0f};

  friend bool operator==(const ImpostorImage&, const ImpostorImage&) = default;
};

// A run of `len` consecutive images starting at `first`.
struct Clip {
  uint32_t first = 0;
  uint32_t len = 0;
  ClipPlayback playback = ClipPlayback::still;

  friend bool operator==(const Clip&, const Clip&) = default;
};

// A drawable model: its first sprite and how its views are laid out. Ordered by
// `sprite_base`, then `draw_type`.
struct ModelKey {
  uint16_t sprite_base = 0;
  uint8_t draw_type = 0;

  friend auto operator<=>(const ModelKey&, const ModelKey&) = default;
};

// What one view of a model shows: a clip (none: nothing drawn), possibly mirrored.
struct Cell {
  std::optional<uint32_t> clip;
  bool mirror = false;

  friend bool operator==(const Cell&, const Cell&) = default;
};

// The views of one model: cell (pose p, pitch q, sector s) is at
// (p * pitches.size() + q) * yaw_sectors + s.
struct ImpostorModel {
  ModelKey key;
  uint16_t yaw_sectors = 1;
  std::vector<float> pitches;
  uint16_t poses = 1;
  std::vector<Cell> cells;

  friend bool operator==(const ImpostorModel&, const ImpostorModel&) = default;
};

// "impostors.json". `models` is strictly ascending by key.
struct ImpostorIndex {
  uint32_t version = 1;
  uint32_t atlas_width = 0;
  uint32_t atlas_height = 0;
  ImpostorPixels pixels = ImpostorPixels::indexed8;
  std::vector<ImpostorImage> images;
  std::vector<Clip> clips;
  std::vector<ImpostorModel> models;

  friend bool operator==(const ImpostorIndex&, const ImpostorIndex&) = default;
};

// An index with its atlas bytes ("impostors.bin", no header): "indexed8" holds
// atlas_width * atlas_height palette indices row by row from the top; "rgba8" holds a colour
// plane of 4 bytes per texel (red, green, blue, alpha) followed by a material plane of 1 byte
// per texel (bit 0: drawn with the glowing colour table).
struct ImpostorPack {
  ImpostorIndex index;
  std::vector<uint8_t> atlas;

  friend bool operator==(const ImpostorPack&, const ImpostorPack&) = default;
};

// What a lookup found: the image to draw and whether to mirror it left to right.
struct ImpostorView {
  ImpostorImage image;
  bool mirror = false;
};

// "ModelKey { sprite_base: 120, draw_type: 17 }".
std::string to_string(const ModelKey& key);

// Bytes per texel of the atlas (both planes for rgba8).
uint32_t impostor_texel_bytes(ImpostorPixels pixels);

// --- Building -------------------------------------------------------------------------------

// One model per key (ascending, no repeats), with their images and clips appended to `images`
// and `clips`. Within the call each sprite number is turned into images and one clip once,
// however many cells reach it.
std::vector<ImpostorModel> collect_impostor_models(std::span<const ModelKey> keys,
                                                   std::span<const SpriteEntry> sprites,
                                                   std::vector<ImpostorImage>& images,
                                                   std::vector<Clip>& clips);

// One slot number per image; images with equal (x, y, w, h) share a slot. The distinct
// rectangles are appended to `distinct` in slot order (as images with the anchor ignored).
std::vector<uint32_t> dedup_impostor_images(std::span<const ImpostorImage> images,
                                            std::vector<ImpostorImage>& distinct);

// The images at their packed places: image i takes the (x, y) of place slots[i] and keeps its
// own size and anchor. Every slot must be below places.size().
std::vector<ImpostorImage> collect_impostor_images(std::span<const ImpostorImage> images,
                                                   std::span<const uint32_t> slots,
                                                   std::span<const std::array<uint32_t, 2>> places);

// The impostor set of a sprite sheet for the given model keys (any order, repeats allowed):
// an "indexed8" pack over a copy of the sheet's atlas bytes. Never fails: a key reaching no
// usable sprite gets cells without a clip.
ImpostorPack build_impostor_set(const SpriteIndex& sprites, std::span<const uint8_t> atlas,
                                std::span<const ModelKey> keys);

// A new pack whose atlas is `width` texels wide and as high as its shelves need, with every
// distinct source rectangle copied once. Refuses (never aborts) a source atlas of the wrong
// size, an image outside the source atlas ("image {} outside the atlas") and an image wider
// than `width` ("impostor image {} wide > atlas {}").
Result<ImpostorPack> pack_impostor_atlas(const ImpostorPack& pack, uint32_t width);

// --- Checks and lookup ----------------------------------------------------------------------

// The first broken rule of the index, as its message.
Status validate_impostor_index(const ImpostorIndex& index);

// validate_impostor_index, then the size of the atlas bytes.
Status validate_impostor_pack(const ImpostorPack& pack);

// The image to draw for one billboard, or none. `yaw` is the object's heading relative to the
// viewer in radians (any value), `pitch` the viewing pitch in degrees; `hold` pins a looping
// clip to image `frame`; `clock` is a free-running animation count. Reads the pack only,
// allocates nothing, and yields none for anything inconsistent.
std::optional<ImpostorView> impostor_lookup(const ImpostorPack& pack, uint16_t sprite_base,
                                            uint8_t draw_type, uint8_t pose, float yaw,
                                            float pitch, bool hold, uint8_t frame, uint64_t clock);

}  // namespace ruv::formats
