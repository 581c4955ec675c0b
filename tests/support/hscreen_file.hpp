#pragma once
// A synthetic DATA/SCREENS/HSCREEN0.DAT for the interface screen tests: the decoded content of
// every screen, and the file that holds it, each piece at its fixed offset, pictures, portraits
// and sprite indexes RNC-packed to fit their stored lengths, palettes and sprite pools as stored.
// The layout below is written down here on its own, apart from the importer's table.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace ruv::test {

// Offsets and stored lengths of the pieces.
struct HscreenSlot {
  uint64_t offset;
  uint64_t stored;
};
inline constexpr HscreenSlot kMenuPaletteSlot{0, 768};
inline constexpr HscreenSlot kMenuBackgroundSlot{768, 168081};
inline constexpr HscreenSlot kMenuPoolSlot{168849, 102213};
inline constexpr HscreenSlot kMenuIndexSlot{271062, 411};
inline constexpr HscreenSlot kLobbyPaletteSlot{271473, 768};
inline constexpr HscreenSlot kLobbyBackgroundSlot{272241, 82233};
inline constexpr HscreenSlot kLobbyPoolSlot{354474, 21216};
inline constexpr HscreenSlot kLobbyIndexSlot{375690, 148};
inline constexpr HscreenSlot kMapPoolSlot{492477, 103577};
inline constexpr HscreenSlot kMapIndexSlot{596054, 1027};
inline constexpr HscreenSlot kMapBackgroundSlot{732231, 556419};
inline constexpr HscreenSlot kMapPaletteSlot{1288650, 768};
inline constexpr HscreenSlot kBorderSlot{1318533, 13195};
inline constexpr HscreenSlot kFontPoolSlot{1462221, 860};
inline constexpr HscreenSlot kFontIndexSlot{1463081, 548};
inline constexpr uint64_t kHscreenFileSize = 1463081 + 548;

struct PortraitSlot {
  uint64_t picture;
  uint64_t stored;
  uint64_t palette;
  uint16_t x, y, w, h;
};
inline constexpr std::array<PortraitSlot, 8> kPortraitSlots{{
    {375838, 13008, 486333, 244, 133, 136, 348},
    {388846, 12930, 487101, 208, 129, 180, 352},
    {401776, 15331, 487869, 226, 144, 150, 337},
    {417107, 17078, 488637, 224, 111, 164, 370},
    {434185, 12329, 489405, 236, 112, 156, 369},
    {446514, 11913, 490173, 224, 135, 180, 352},
    {458427, 15324, 490941, 221, 132, 165, 349},
    {473751, 12582, 491709, 240, 139, 140, 342},
}};

// One sprite picture (width x height palette indices, 0 transparent).
struct TestSprite {
  uint8_t width = 0;
  uint8_t height = 0;
  std::vector<uint8_t> pixels;
};

struct HsprBankBytes {
  std::vector<uint8_t> dat;
  std::vector<uint8_t> tab;
};
// The sprites run-length encoded one after another in the DAT (runs of 0 as skips, a row's
// trailing 0 pixels left to its row end), their 6-byte records in the TAB.
HsprBankBytes hspr_bank(const std::vector<TestSprite>& sprites);

struct HscreenContent {
  std::vector<uint8_t> menu_palette;
  std::vector<uint8_t> menu_background;  // 640 x 480
  std::vector<TestSprite> menu_sprites;
  std::vector<uint8_t> lobby_palette;
  std::vector<uint8_t> lobby_background;  // 640 x 480
  std::vector<TestSprite> lobby_sprites;
  std::array<std::vector<uint8_t>, 8> portraits;  // w x h of their slots
  std::array<std::vector<uint8_t>, 8> portrait_palettes;
  std::vector<TestSprite> map_sprites;
  std::vector<uint8_t> map_background;  // 1280 x 960
  std::vector<uint8_t> map_palette;
  std::vector<uint8_t> border_stream;
  std::vector<TestSprite> font_sprites;
};

// Content that decodes cleanly; `seed` varies every picture, palette and sprite. The border
// stream draws rows of the form literal, skip, literal covering the left half.
HscreenContent hscreen_content(uint32_t seed);

// The whole file of `content`; gaps between the pieces are 0.
std::vector<uint8_t> hscreen_file(const HscreenContent& content);

// Puts `bytes` at the slot's offset and zeroes the rest of the slot; throws when they do not fit.
void place_piece(std::vector<uint8_t>& file, HscreenSlot slot, std::span<const uint8_t> bytes);
// `bytes` RNC-packed (method 1).
std::vector<uint8_t> rnc_packed(std::span<const uint8_t> bytes);

}  // namespace ruv::test
