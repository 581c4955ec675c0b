#pragma once
// The games' model tables, as the importer finds them in the user's executables and stores them
// in each world bundle ("models.bin"): the first game's sprite table (286 rows of 8 bytes: sprite
// number, half-width, half-height, flags) and the second game's extent table (347 rows of 14
// bytes: word 0 the sprite number, words 3 and 4 the extent pair). A table is taken only when
// every check holds: its known first rows, an all-zero last row, and exactly the known set of
// model keys (first game) or sprite numbers with the known telling rows (second game).
#include <compare>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/result.hpp"
#include "sim/engine/tables.hpp"
#include "sim/game_id.hpp"

namespace ruv::sim {

inline constexpr size_t kVn1ModelRowBytes = 8;
inline constexpr size_t kVn2ModelRowBytes = 14;
inline constexpr size_t kVn1ModelTableBytes = kVn1SpriteRows * kVn1ModelRowBytes;  // 2288
inline constexpr size_t kVn2ModelTableBytes = kVn2SpriteRows * kVn2ModelRowBytes;  // 4858
// The rows a table is located by: the first game's first 8, the second game's first 12.
inline constexpr size_t kVn1LeadRows = 8;
inline constexpr size_t kVn2LeadRows = 12;

// A first-game model key: a row's sprite number and its draw type (the flags' high byte).
struct Vn1ModelKey {
  uint16_t sprite = 0;
  uint8_t draw_type = 0;
  auto operator<=>(const Vn1ModelKey&) const = default;
};

// The 157 distinct keys of the first game's table, ascending.
std::span<const Vn1ModelKey> vn1_model_keys();
// The 144 distinct sprite numbers of the second game's table, ascending.
std::span<const uint16_t> vn2_model_sprites();

// The bytes of one table of the game (kVn1ModelTableBytes or kVn2ModelTableBytes).
size_t model_table_bytes(GameId game);
// Whether the table's known first rows begin at `offset` of `bytes` (the first game's flags
// words are not compared). Rows cut by the end of `bytes` do not match.
bool model_table_lead_at(GameId game, std::span<const uint8_t> bytes, size_t offset);

// The rows of one whole table (exactly its size) when every check holds, else the first check
// that failed, as a short reason ("row 285 is not all zeros", ...).
Result<std::vector<Vn1SpriteRow>> read_vn1_model_table(std::span<const uint8_t> bytes);
Result<std::vector<Vn2SpriteRow>> read_vn2_model_table(std::span<const uint8_t> bytes);

// The world bundle's models.bin of the game checked and installed as the tables' model rows
// (vn1_model_rows for vn1 and vn1uf, vn2_model_rows for vn2). Errors: the reason from the readers.
Result<BakedTables> install_model_table(BakedTables tables, GameId game, std::span<const uint8_t> bytes);

}  // namespace ruv::sim
