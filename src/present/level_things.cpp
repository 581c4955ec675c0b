/*
 * Turns a level's thing records into billboards, and answers where a seat starts and how high the
 * ground is. pair_keys maps class and model to a model key and a rule for variants; the slot
 * number then seeds a short LCG chain for nudge, variant and heading, so the same records give the
 * same choices on each call. Every billboard, body pieces included, takes its height from
 * sample_plane_bilinear at its own position. The order of the records matters, both for
 * alternating variants and for the choice among several start markers.
 */
#include "present/level_things.hpp"

#include <cmath>
#include <numbers>
#include <unordered_map>

#include "present/common.hpp"
#include "present/thing_views.hpp"

namespace ruv::present {

namespace {

// How a (class, model) pair chooses between its key K and its alternative A.
enum class Variety : uint8_t {
  fixed,        // K
  scattered,    // nudged by the slot's LCG; A when the heading seed is odd
  sevenths,     // A when the first LCG step mod 7 is 4 or more
  alternating,  // A for every other thing of the pair
  jar,          // 77 when swi_id is below 3, else 280
};

// `alt` has a meaning only for the scattered, sevenths and alternating rules; jar leaves both keys
// 0 and takes its key from swi_id later.
struct PairKeys {
  uint16_t key = 0;
  uint16_t alt = 0;
  Variety variety = Variety::fixed;
};

// An empty result means the thing gets no billboard and is not counted.
std::optional<PairKeys> pair_keys(uint16_t class_, uint16_t model) {
  const auto fixed = [](uint16_t k) { return std::optional<PairKeys>{PairKeys{k, 0, Variety::fixed}}; };
  switch (class_) {
    case 2:
      switch (model) {
        case 0: return PairKeys{83, 84, Variety::scattered};
        case 1: return fixed(79);
        case 2: return fixed(39);
        case 3: return fixed(270);
        case 4:
        case 5: return fixed(48);
        default: return std::nullopt;
      }
    case 3:
      switch (model) {
        case 0:
        case 1: return fixed(44);
        case 2: return fixed(177);
        case 3: return fixed(169);
        default: return std::nullopt;
      }
    case 5: {
      // Indexed by model. Entries 7 and 13 are never read, because the two lines below return
      // first; change those models there.
      static constexpr uint16_t kKeys[17] = {40, 86, 3, 88, 0, 185, 49, 199, 47, 220, 208, 200, 221, 217, 219, 0, 207};
      if (model == 7) return PairKeys{199, 85, Variety::alternating};
      if (model == 13) return PairKeys{217, 218, Variety::sevenths};
      return model < 17 ? fixed(kKeys[model]) : std::nullopt;
    }
    case 9: {
      static constexpr uint16_t kKeys[20] = {42, 209, 211, 76,  210, 211, 212, 213, 214, 216,
                                             18, 281, 216, 195, 196, 215, 42,  209, 42,  42};
      return model < 20 ? fixed(kKeys[model]) : std::nullopt;
    }
    case 10: return model == 34 ? fixed(223) : std::nullopt;
    case 12: return model < 24 ? std::optional<PairKeys>{PairKeys{0, 0, Variety::jar}} : std::nullopt;
    default: return std::nullopt;
  }
}

// Unsigned arithmetic wraps modulo 2^32, which the generator relies on. lcg(1) is 18816.
uint32_t lcg(uint32_t s) { return s * 9377u + 9439u; }

// The keys of the body pieces that follow a class-5 thing of this model, in order.
std::span<const uint16_t> body_piece_keys(uint16_t model) {
  static constexpr uint16_t kSnake[16] = {19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34};
  static constexpr uint16_t kWorm[16] = {89, 90, 91, 92, 93, 94, 95, 96, 97, 98, 99, 100, 101, 102, 103, 104};
  static constexpr uint16_t kPair[2] = {50, 193};
  switch (model) {
    case 0: return kSnake;
    case 3: return kWorm;
    case 6: return kPair;
    default: return {};
  }
}

// Seat 0 is model 4. pair_keys has no class 3 model above 3, so start markers are not drawn.
bool is_start_marker(const formats::Thing& t, uint8_t seat) {
  return t.class_ == 3 && t.model == uint16_t{seat} + 4 && t.kind == formats::ThingKind::entity;
}

}  // namespace

std::vector<render::Billboard> level_thing_billboards(sim::GameId game, std::span<const formats::Thing> things,
                                                      std::span<const uint8_t> height_plane, const ModelRows& rows,
                                                      const formats::SpriteIndex* sprite_set) {
  std::vector<render::Billboard> out;
  const auto add = [&](uint16_t key, double x, double y, float heading) {
    const auto fx = static_cast<float>(x), fy = static_cast<float>(y);
    if (std::optional<render::Billboard> b = model_billboard(
            game, key, fx, sample_plane_bilinear(height_plane, fx, fy), fy, heading, 0, rows, sprite_set))
      out.push_back(*b);
  };
  std::unordered_map<uint32_t, uint32_t> seen;  // things so far per (class, model)
  for (const formats::Thing& t : things) {
    if (t.kind != formats::ThingKind::entity) continue;
    const std::optional<PairKeys> keys = pair_keys(t.class_, t.model);
    if (!keys) continue;
    // Class in the high half and model in the low half keep pairs apart. The count is read before
    // it grows, so the first thing of a pair sees 0 and the second 1.
    const uint32_t n = seen[(uint32_t{t.class_} << 16) | t.model]++;
    const uint32_t s = t.slot, s1 = lcg(s), s2 = lcg(s1), s3 = lcg(s2), s4 = lcg(s3);
    double x = t.x + 0.5, y = t.y + 0.5;
    uint32_t seed = s;
    uint16_t key = keys->key;
    switch (keys->variety) {
      case Variety::fixed: break;
      case Variety::scattered:
        // Six bits give -32 to 31, so the nudge stays within an eighth of a tile of the cell's
        // centre. For slot 1, s2 & 63 is 31 and x moves by -1/256.
        x += (static_cast<double>(s2 & 63u) - 32.0) / 256.0;
        y += (static_cast<double>(s3 & 63u) - 32.0) / 256.0;
        seed = s4;
        if ((seed & 1u) != 0) key = keys->alt;
        break;
      case Variety::sevenths:
        seed = s1;
        // Remainders 4, 5 and 6 take the alternative. Slot 1 gives 18816 % 7 = 0 and keeps K.
        if (s1 % 7 >= 4) key = keys->alt;
        break;
      case Variety::alternating:
        if ((n & 1u) != 0) key = keys->alt;
        break;
      case Variety::jar: key = t.swi_id < 3 ? 77 : 280; break;
    }
    // A full turn is 2048 steps. With seed 1 the sum is 2432, masked to 384, which is 67.5
    // degrees. The seed must be final by here, since scattered and sevenths replace the slot with
    // a later LCG value.
    const uint32_t turn = (seed * 1185u + 1247u) & 2047u;
    const auto heading = static_cast<float>(turn * 2.0 * std::numbers::pi / 2048.0);
    add(key, x, y, heading);
    if (t.class_ != 5) continue;
    const std::span<const uint16_t> pieces = body_piece_keys(t.model);
    for (size_t m = 1; m <= pieces.size(); ++m) {
      // Pieces stand 0.35 tiles apart in a straight line from the thing, the sixteenth at 5.6. At
      // heading 0 they run towards larger y, and all share the thing's heading.
      const double step = 0.35 * static_cast<double>(m);
      add(pieces[m - 1], x - std::sin(double{heading}) * step, y + std::cos(double{heading}) * step, heading);
    }
  }
  return out;
}

std::optional<std::pair<float, float>> find_seat_start_marker(std::span<const formats::Thing> things, uint8_t seat) {
  const formats::Thing* found = nullptr;
  // Markers with dis_id 0 are preferred, and among them the last in the list wins. Only if there
  // is none does the forward pass below take the first marker of any dis_id.
  for (auto it = things.rbegin(); it != things.rend() && !found; ++it)
    if (is_start_marker(*it, seat) && it->dis_id == 0) found = &*it;
  for (auto it = things.begin(); it != things.end() && !found; ++it)
    if (is_start_marker(*it, seat)) found = &*it;
  if (!found) return std::nullopt;
  return std::pair{static_cast<float>(found->x) + 0.5f, static_cast<float>(found->y) + 0.5f};
}

float sample_plane_bilinear(std::span<const uint8_t> plane, float x, float y) {
  // The plane must be exactly 256 x 256 bytes; any other size, an empty one included, reads as
  // flat ground at 0.
  if (plane.size() != 65536) return 0.0f;
  const float wx = wrap_period(x, 256.0f);
  const float wy = wrap_period(y, 256.0f);
  const auto i = static_cast<uint32_t>(wx) & 255u;
  const auto j = static_cast<uint32_t>(wy) & 255u;
  const float fx = wx - std::floor(wx);
  const float fy = wy - std::floor(wy);
  const auto at = [&](uint32_t col, uint32_t row) {
    // Masking both indices makes column 255 blend into column 0, and rows likewise, so there is no
    // step at the map's seam. A byte of 8 is height 1.
    return static_cast<float>(plane[(row & 255u) * 256u + (col & 255u)]) * 0.125f;
  };
  const float a = at(i, j), b = at(i + 1, j), c = at(i, j + 1), d = at(i + 1, j + 1);
  // The four weights sum to 1. A quarter of the way from a byte of 8 to one of 16 along x, with fy
  // 0, the height is 0.75 * 1 + 0.25 * 2 = 1.25.
  return (1 - fx) * (1 - fy) * a + fx * (1 - fy) * b + (1 - fx) * fy * c + fx * fy * d;
}

}  // namespace ruv::present
