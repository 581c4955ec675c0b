#include "import/impostor_bake.hpp"

#include <algorithm>
#include <limits>
#include <optional>

namespace ruv::import {

namespace {

using formats::ModelKey;

// Inclusive runs of sprite numbers.
struct Run {
  uint16_t first;
  uint16_t last;
};

struct KeyRuns {
  uint8_t draw_type;
  std::span<const Run> runs;
};

// The distinct keys of the first game's model table, by draw type.
constexpr Run kVn1Draw0[] = {{0, 0},     {130, 130}, {139, 141}, {143, 172}, {228, 228},
                             {276, 276}, {299, 301}, {308, 308}, {336, 336}, {457, 457}};
constexpr Run kVn1Draw1[] = {{116, 116}, {142, 142}, {263, 263}, {286, 286}, {518, 518}, {520, 520}, {528, 528}};
constexpr Run kVn1Draw11[] = {{325, 325}};
constexpr Run kVn1Draw16[] = {{290, 290}, {343, 343}, {358, 358}, {373, 373}, {388, 388},
                              {403, 403}, {418, 418}, {433, 433}, {448, 448}};
constexpr Run kVn1Draw17[] = {{0, 0},     {14, 14},   {22, 22},   {30, 30},   {38, 38},   {46, 46},
                              {54, 54},   {62, 62},   {70, 70},   {78, 78},   {86, 86},   {173, 173},
                              {181, 181}, {201, 201}, {220, 220}, {232, 232}, {462, 462}, {470, 470},
                              {478, 478}, {486, 486}, {494, 494}, {502, 502}, {510, 510}};
constexpr Run kVn1Draw19[] = {{193, 193}, {215, 215}, {240, 240}};
constexpr Run kVn1Draw20[] = {{8, 8},     {11, 11},   {119, 119}, {198, 198}, {209, 209}, {212, 212}, {229, 229},
                              {248, 248}, {251, 251}, {254, 254}, {257, 257}, {270, 270}, {273, 273}, {287, 287},
                              {302, 302}, {305, 305}, {337, 337}, {340, 340}, {352, 352}, {355, 355}, {367, 367},
                              {370, 370}, {382, 382}, {385, 385}, {397, 397}, {400, 400}, {412, 412}, {415, 415},
                              {427, 427}, {430, 430}, {442, 442}, {445, 445}, {458, 458}};
constexpr Run kVn1Draw21[] = {{110, 115}, {117, 118}, {122, 129}, {131, 138}, {191, 192},
                              {260, 262}, {264, 267}, {461, 461}, {519, 519}, {527, 527}};
constexpr Run kVn1Draw36[] = {{94, 94}, {277, 277}};

constexpr KeyRuns kVn1Keys[] = {{0, kVn1Draw0},   {1, kVn1Draw1},   {11, kVn1Draw11},
                                {16, kVn1Draw16}, {17, kVn1Draw17}, {19, kVn1Draw19},
                                {20, kVn1Draw20}, {21, kVn1Draw21}, {36, kVn1Draw36}};

// The distinct sprite numbers of the second game's model table.
constexpr Run kVn2Sprites[] = {
    {0, 0},     {8, 8},     {11, 11},   {14, 14},   {22, 22},   {30, 30},   {38, 38},   {54, 105},  {110, 110},
    {113, 113}, {116, 116}, {121, 121}, {124, 124}, {132, 132}, {135, 135}, {138, 138}, {141, 141}, {144, 152},
    {155, 155}, {158, 159}, {168, 169}, {178, 180}, {183, 183}, {186, 186}, {197, 199}, {202, 203}, {211, 211},
    {219, 219}, {227, 227}, {235, 235}, {243, 243}, {251, 251}, {259, 263}, {271, 271}, {279, 279}, {287, 287},
    {295, 295}, {303, 303}, {311, 311}, {319, 319}, {327, 328}, {336, 336}, {344, 344}, {352, 352}, {360, 360},
    {368, 368}, {376, 376}, {384, 384}, {392, 394}, {402, 402}, {410, 411}, {419, 426}, {437, 437}, {445, 445},
    {453, 453}, {461, 464}, {472, 472}, {480, 480}, {488, 488}, {496, 496}};

// The title picture the second game keeps among its world sprites: cut to what it shows.
constexpr uint32_t kCroppedSprite = 452;
constexpr uint32_t kCropWidth = 320;
constexpr uint32_t kCropHeight = 200;

// The smallest box around the non-zero pixels of the frame at (x, y); none when the picture
// reaches past the atlas or shows nothing.
struct Box {
  uint32_t left, top, right, bottom;
};
std::optional<Box> visible_box(std::span<const uint8_t> atlas, uint64_t atlas_width, uint64_t x, uint64_t y) {
  std::optional<Box> box;
  for (uint32_t r = 0; r < kCropHeight; ++r) {
    const uint64_t row = (y + r) * atlas_width + x;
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
      box->bottom = r;
    }
  }
  return box;
}

}  // namespace

std::vector<ModelKey> impostor_model_keys(sim::GameId game, const formats::SpriteIndex& sprites) {
  std::vector<ModelKey> keys;
  if (sim::is_vn2(game)) {
    for (const Run& run : kVn2Sprites) {
      for (uint32_t d = run.first; d <= run.last; ++d) {
        if (d >= sprites.sprites.size()) continue;
        const formats::SpriteEntry& sprite = sprites.sprites[d];
        if (sprite.width == 0 || sprite.height == 0) continue;
        keys.push_back({static_cast<uint16_t>(d), static_cast<uint8_t>(sprite.flags >> 8)});
      }
    }
    return keys;
  }
  for (const KeyRuns& group : kVn1Keys) {
    for (const Run& run : group.runs) {
      for (uint32_t d = run.first; d <= run.last; ++d) keys.push_back({static_cast<uint16_t>(d), group.draw_type});
    }
  }
  return keys;
}

formats::SpriteIndex impostor_sprite_views(sim::GameId game, const formats::SpriteIndex& sprites,
                                           std::span<const uint8_t> atlas) {
  formats::SpriteIndex views = sprites;
  if (!sim::is_vn2(game) || views.sprites.size() <= kCroppedSprite) return views;
  formats::SpriteEntry& title = views.sprites[kCroppedSprite];
  if (title.width != kCropWidth || title.height != kCropHeight || title.frames.size() != 1) return views;
  formats::FramePos& at = title.frames[0];
  const std::optional<Box> box = visible_box(atlas, views.atlas_width, at.x, at.y);
  if (!box) return views;
  at.x += box->left;
  at.y += box->top;
  title.width = static_cast<uint16_t>(box->right - box->left + 1);
  title.height = static_cast<uint16_t>(box->bottom - box->top + 1);
  return views;
}

Result<formats::ImpostorPack> bake_impostor_pack(sim::GameId game, const formats::SpriteIndex& sprites,
                                                 std::span<const uint8_t> atlas, uint32_t start_width,
                                                 uint32_t limit) {
  const std::vector<ModelKey> keys = impostor_model_keys(game, sprites);
  const formats::SpriteIndex views = impostor_sprite_views(game, sprites, atlas);
  const formats::ImpostorPack set = formats::build_impostor_set(views, atlas, keys);
  uint32_t width = start_width;
  Result<formats::ImpostorPack> pack = formats::pack_impostor_atlas(set, width);
  while (pack.ok() && width < limit && pack->index.atlas_height > limit) {
    if (width > std::numeric_limits<uint32_t>::max() / 2) break;
    width *= 2;
    pack = formats::pack_impostor_atlas(set, width);
  }
  return pack;
}

}  // namespace ruv::import
