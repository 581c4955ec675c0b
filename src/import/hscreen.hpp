#pragma once
// The second game's interface screens file DATA/SCREENS/HSCREEN0.DAT: a directory-less file whose
// pieces lie at fixed offsets with fixed stored lengths, most of them RNC-packed. Decoders of the
// world map, main menu, lobby (with its portraits), the mirrored run-length border and the movie
// font, and the reader of the language string table LANGUAGE/L2.TXT.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "import/sprites.hpp"
#include "platform/result.hpp"

namespace ruv::import {

// One piece of HSCREEN0.DAT: where it lies, how many bytes it takes, and the label that names it
// in messages.
struct HscreenPiece {
  uint64_t offset = 0;
  uint64_t stored = 0;
  std::string_view label;
};

inline constexpr HscreenPiece kHscreenMenuPalette{0, 768, "menu palette"};
inline constexpr HscreenPiece kHscreenMenuBackground{768, 168081, "main-menu background"};
inline constexpr HscreenPiece kHscreenMenuSpritePool{168849, 102213, "menu sprite pool"};
inline constexpr HscreenPiece kHscreenMenuSpriteIndex{271062, 411, "menu sprite index"};
inline constexpr HscreenPiece kHscreenLobbyPalette{271473, 768, "lobby palette"};
inline constexpr HscreenPiece kHscreenLobbyBackground{272241, 82233, "lobby background"};
inline constexpr HscreenPiece kHscreenLobbySpritePool{354474, 21216, "lobby sprite pool"};
inline constexpr HscreenPiece kHscreenLobbySpriteIndex{375690, 148, "lobby sprite index"};
inline constexpr HscreenPiece kHscreenMapSpritePool{492477, 103577, "sprite pool"};
inline constexpr HscreenPiece kHscreenMapSpriteIndex{596054, 1027, "sprite index"};
inline constexpr HscreenPiece kHscreenMapBackground{732231, 556419, "world-map background"};
inline constexpr HscreenPiece kHscreenMapPalette{1288650, 768, "palette"};
inline constexpr HscreenPiece kHscreenBorder{1318533, 13195, "border frame"};
inline constexpr HscreenPiece kHscreenFontPool{1462221, 860, "FMV font pool"};
inline constexpr HscreenPiece kHscreenFontIndex{1463081, 548, "FMV font index"};

inline constexpr std::string_view kHscreenPortraitLabel = "lobby portrait";
inline constexpr std::string_view kHscreenPortraitPaletteLabel = "portrait palette";

// One row of the lobby portrait table: the packed picture, its palette, and the portrait's place
// and size on the lobby screen.
struct HscreenPortraitRow {
  uint64_t picture_offset = 0;
  uint64_t picture_stored = 0;
  uint64_t palette_offset = 0;
  uint16_t x = 0;
  uint16_t y = 0;
  uint16_t w = 0;
  uint16_t h = 0;
};

inline constexpr std::array<HscreenPortraitRow, 8> kHscreenPortraits{{
    {375838, 13008, 486333, 244, 133, 136, 348},
    {388846, 12930, 487101, 208, 129, 180, 352},
    {401776, 15331, 487869, 226, 144, 150, 337},
    {417107, 17078, 488637, 224, 111, 164, 370},
    {434185, 12329, 489405, 236, 112, 156, 369},
    {446514, 11913, 490173, 224, 135, 180, 352},
    {458427, 15324, 490941, 221, 132, 165, 349},
    {473751, 12582, 491709, 240, 139, 140, 342},
}};

inline constexpr uint64_t kHscreenPaletteBytes = 768;
inline constexpr uint32_t kHscreenScreenWidth = 640;
inline constexpr uint32_t kHscreenScreenHeight = 480;
inline constexpr uint64_t kHscreenScreenBytes = 640 * 480;
inline constexpr uint64_t kHscreenMapBytes = 1280 * 960;

// Main menu or world map.
struct HscreenScreen {
  std::vector<uint8_t> background;
  std::vector<uint8_t> palette;
  std::vector<DecodedSprite> sprites;
};

struct LobbyPortrait {
  std::vector<uint8_t> image;  // w x h
  std::vector<uint8_t> palette;
  uint16_t x = 0;
  uint16_t y = 0;
  uint16_t w = 0;
  uint16_t h = 0;
};

struct LobbyScreen {
  std::vector<uint8_t> background;
  std::vector<uint8_t> palette;
  std::vector<DecodedSprite> sprites;
  std::vector<LobbyPortrait> portraits;  // in table order
};

// The piece at offset + stored length (checked against the file in 64 bits before anything
// else), unpacked when it holds 18 bytes or more and begins "RNC".
// "HSCREEN0: {label} chunk {offset:#x}+{stored:#x} out of bounds", "HSCREEN0: {label}: RNC: {error}".
Result<std::vector<uint8_t>> read_hscreen_chunk(std::span<const uint8_t> file, uint64_t offset, uint64_t stored,
                                                std::string_view label);
// As read_hscreen_chunk; the piece must be 768 bytes: "HSCREEN0: {label} chunk is not 768 bytes".
Result<std::vector<uint8_t>> read_hscreen_palette(std::span<const uint8_t> file, uint64_t offset, uint64_t stored,
                                                  std::string_view label);

Result<HscreenScreen> decode_hscreen_world_map(std::span<const uint8_t> file);
Result<HscreenScreen> decode_hscreen_menu(std::span<const uint8_t> file);
Result<LobbyScreen> decode_hscreen_lobby(std::span<const uint8_t> file);
// The eight portraits in table order; the first failing one ends the walk.
Result<std::vector<LobbyPortrait>> decode_hscreen_portraits(std::span<const uint8_t> file);
// The 640 x 480 border picture drawn from the "border frame" piece.
Result<std::vector<uint8_t>> decode_hscreen_border(std::span<const uint8_t> file);
// The mirrored run-length border stream itself (the piece's bytes) into a 640 x 480 picture.
Result<std::vector<uint8_t>> decode_border_stream(std::span<const uint8_t> stream);
Result<std::vector<DecodedSprite>> decode_hscreen_fmv_font(std::span<const uint8_t> file);

// The texts of L2.TXT: the first 4785 bytes skipped, then at most 471 texts, each ending at a 0
// byte and decoded as UTF-8 (each maximal invalid subpart replaced by one U+FFFD); a last piece
// without its 0 byte is dropped.
std::vector<std::string> read_language_strings(std::span<const uint8_t> bytes);

inline constexpr size_t kLanguageStringsSkip = 4785;
inline constexpr size_t kLanguageStringsMax = 471;

// `bytes` as UTF-8 with each maximal invalid subpart replaced by one U+FFFD.
std::string utf8_with_replacement(std::span<const uint8_t> bytes);

}  // namespace ruv::import
