#pragma once
// The game of a world and of every baked file: the first game, its expansion and the second game.
// Stored as one byte (0, 1, 2) and serialised as "vn1", "vn1uf", "vn2".
#include <cstdint>
#include <optional>
#include <string_view>

namespace ruv::sim {

enum class GameId : uint8_t { vn1 = 0, vn1uf = 1, vn2 = 2 };

inline constexpr std::string_view to_string(GameId game) {
  switch (game) {
    case GameId::vn1: return "vn1";
    case GameId::vn1uf: return "vn1uf";
    case GameId::vn2: return "vn2";
  }
  return "?";
}

// The game id of its serialised name; none for any other text.
inline constexpr std::optional<GameId> game_id_from_string(std::string_view text) {
  if (text == "vn1") return GameId::vn1;
  if (text == "vn1uf") return GameId::vn1uf;
  if (text == "vn2") return GameId::vn2;
  return std::nullopt;
}

// The game id of its stored byte; none for a byte above 2.
inline constexpr std::optional<GameId> game_id_from_byte(uint8_t byte) {
  if (byte <= 2) return static_cast<GameId>(byte);
  return std::nullopt;
}

// vn1 and vn1uf run the first game's rules; most engine branches ask only this.
inline constexpr bool is_vn2(GameId game) { return game == GameId::vn2; }

}  // namespace ruv::sim
