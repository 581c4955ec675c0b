#pragma once
// Synthetic world data of both games, made at test time: every file the world bundles read, at
// the sizes the bake demands, HSPR sets, the mouse pointers, the spellbook palette and small
// TMAPS archives (a still, an animation carried by a compact FLC stream, an RNC-packed entry, a
// corrupt entry and an empty one). No byte comes from an original game.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "support/game_data.hpp"

namespace ruv::test {

// Relative install path ("DATA/PAL0-0.DAT") to content.
using InstallFiles = std::map<std::string, std::vector<uint8_t>>;

// Little-endian appends.
void put16(std::vector<uint8_t>& b, uint32_t v);
void put32(std::vector<uint8_t>& b, uint32_t v);
// The pair as base + ".DAT" and base + ".TAB".
void add_pair(InstallFiles& files, const std::string& base, const DatTabPair& pair);

// --- TMAPS archives ---------------------------------------------------------------------------

struct TmapsEntrySpec {
  std::vector<uint8_t> stored;  // the bytes in the DAT (packed or not)
  uint32_t unpacked = 0;        // the size the TAB promises
  uint16_t group = 0;           // the group head
};
// The entries one after another in the DAT; the TAB holds one 10-byte record per entry and the
// end record whose offset is the DAT's length.
DatTabPair tmaps_archive(const std::vector<TmapsEntrySpec>& entries);
// A stored entry: the TAB's unpacked size is the payload's own.
TmapsEntrySpec tmaps_stored(std::vector<uint8_t> payload, uint16_t group);
// An entry RNC-packed by the test packer.
TmapsEntrySpec tmaps_packed(const std::vector<uint8_t>& payload, uint16_t group);

// u16 flags, u16 width, u16 height, then the image and the rest.
std::vector<uint8_t> texture_payload(uint16_t flags, uint16_t width, uint16_t height, std::span<const uint8_t> image,
                                     std::span<const uint8_t> rest = {});
// A width x height picture: pixel i = (i * 7 + seed) mod 255 + 1 (never 0).
std::vector<uint8_t> picture(uint32_t width, uint32_t height, uint8_t seed);
// A compact FLC stream: u16 frame count, u32 frame-area length, then one frame per picture,
// each a 16-byte frame header (magic 0xF1FA) and one COPY chunk (type 16) of the picture.
std::vector<uint8_t> compact_flc(const std::vector<std::vector<uint8_t>>& pictures);

// --- HSPR sets and palettes ---------------------------------------------------------------------

struct HsprPicture {
  uint8_t width = 0;
  uint8_t height = 0;
  std::vector<uint8_t> pixels;  // width x height; 0 is transparent unless `literal_zeros`
  bool literal_zeros = false;   // every pixel as a literal (a sprite drawn in colour 0)
};
// Rows encoded as skips over 0 pixels and literals of the rest, each row ended by a 0 byte.
DatTabPair hspr_set(const std::vector<HsprPicture>& pictures);
// `count` sprites of sizes (4 + i mod 9) x (3 + i mod 7) with a transparent corner.
std::vector<HsprPicture> hspr_pictures(uint32_t count, uint8_t seed);

// 256 entries of 6-bit red, green, blue. Entry 0 and `black` (when not 0) are black, every
// other entry is not.
std::vector<uint8_t> vga_palette(uint8_t black, uint8_t seed);

// --- Whole installs -------------------------------------------------------------------------------

struct WorldInstallOptions {
  uint8_t black = 5;             // the palettes' black entry after 0 (0: none)
  uint32_t ui_sprites = 40;      // sprites of each interface set
  bool pointers = true;          // DATA/POINTERS.DAT and .TAB
  uint32_t extra_sprites = 0;    // stills appended to every TMAPS archive
  bool executables = true;       // executables holding the game's model table
};

// The TMAPS archive every variant gets (its pictures differ by `seed`): entry 0 a 16 x 12 still,
// 1 an 8 x 8 animation of three FLC frames, 2 a 4 x 4 still RNC-packed in group 1, 3 a corrupt
// 10 x 10 entry (short payload), 4 an empty entry, then `extra` stills of varied sizes.
DatTabPair world_tmaps(uint8_t seed, uint32_t extra);

// Every file the first game's two world rows read (DATA/BOOK.PAL included), and with
// `executables` VASKEL.EXE (an LE file) and UMBRIN.EXE (a plain one), each holding
// synthetic_vn1_model_table(0).
InstallFiles vn1_world_files(const WorldInstallOptions& options = {});
// Every file the second game's four world rows read, and with `executables` INSTALL.EXE (no
// table) and WIZARDS.EXE (an LE file holding synthetic_vn2_model_table(0)).
InstallFiles vn2_world_files(const WorldInstallOptions& options = {});

// Writes the files under `root`, "DATA/" turned into `data_dir` + "/" ("CDATA" for a second-game
// hard-disk install).
void write_install(const std::filesystem::path& root, const InstallFiles& files, std::string_view data_dir = "DATA");

// The three games under `root`: "vn1" a flat first-game install whose level 0 and expansion
// level 0 are the sample first-game record, "vn2" a hard-disk second-game install whose level 0
// is the sample day record; each with every world file of its game, the engine tables (search
// grid, castle footprints, building parameters, spells) valid for the level build.
void write_three_game_install(const std::filesystem::path& root);

}  // namespace ruv::test
