/*
 * Generates world files for two games in memory and writes them out as install trees. Small
 * encoders turn pictures, palettes and archive entries into byte vectors, and vn1_world_files and
 * vn2_world_files gather the results in a map from relative path to content. Pictures, palettes
 * and filler come from a seed by plain arithmetic, so the same seed gives the same bytes on every
 * run. write_install puts such a map on disk. Assigning to a path again replaces its content,
 * which is how write_three_game_install swaps filler for valid tables.
 */
#include "support/world_install.hpp"

#include <algorithm>

#include "support/model_tables.hpp"
#include "support/rnc_packer.hpp"
#include "support/vn1_level_record.hpp"
#include "support/vn2_level_record.hpp"
#include "support/world_tables.hpp"

namespace ruv::test {

namespace fs = std::filesystem;

namespace {

// The byte value repeats every 256 positions, and since 31 is odd the 256 bytes of one period all
// differ. Seed 11 starts 11, 42, 73.
std::vector<uint8_t> filler(size_t size, uint8_t seed) {
  std::vector<uint8_t> b(size);
  for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(i * 31 + seed);
  return b;
}

std::vector<uint8_t> text_bytes(std::string_view text) { return {text.begin(), text.end()}; }

// The files shared by both games' rows.
void add_common(InstallFiles& files, const WorldInstallOptions& options, uint8_t seed) {
  files["DATA/SEARCH.DAT"] = filler(1024, seed);
  add_pair(files, "DATA/FONT1", hspr_set(hspr_pictures(20, seed)));
  static constexpr char kText[] = "Level one\0\0Castle \xE9tage\0\0\0";
  // The explicit length keeps the zero bytes inside and at the end of the text, and leaves out
  // just the terminator the compiler adds. Built from the pointer alone, the view would stop after
  // "Level one".
  files["DATA/ETEXT.DAT"] = text_bytes(std::string_view(kText, sizeof kText - 1));
  if (options.pointers) add_pair(files, "DATA/POINTERS", hspr_set(hspr_pictures(6, static_cast<uint8_t>(seed + 1))));
}

}  // namespace

DatTabPair tmaps_archive(const std::vector<TmapsEntrySpec>& entries) {
  DatTabPair pair;
  for (const TmapsEntrySpec& e : entries) {
    put32(pair.tab, e.unpacked);
    // The offset is taken before the entry's bytes are appended, so it marks their start. Stored
    // sizes of 100 and 50 give offsets 0 and 100, and 150 in the end record.
    put32(pair.tab, static_cast<uint32_t>(pair.dat.size()));
    put16(pair.tab, e.group);
    pair.dat.insert(pair.dat.end(), e.stored.begin(), e.stored.end());
  }
  put32(pair.tab, 0);
  put32(pair.tab, static_cast<uint32_t>(pair.dat.size()));
  put16(pair.tab, 0);
  return pair;
}

TmapsEntrySpec tmaps_stored(std::vector<uint8_t> payload, uint16_t group) {
  // Read before the move below, which takes the payload's contents away.
  const auto size = static_cast<uint32_t>(payload.size());
  return {std::move(payload), size, group};
}

TmapsEntrySpec tmaps_packed(const std::vector<uint8_t>& payload, uint16_t group) {
  // The size recorded is that of the payload before packing, while the offsets in the archive
  // advance by the packed length.
  return {rnc_pack(payload, RncPackOptions{}), static_cast<uint32_t>(payload.size()), group};
}

// The image length is not compared with width x height, which lets world_tmaps make an entry with
// too few pixels.
std::vector<uint8_t> texture_payload(uint16_t flags, uint16_t width, uint16_t height, std::span<const uint8_t> image,
                                     std::span<const uint8_t> rest) {
  std::vector<uint8_t> b;
  put16(b, flags);
  put16(b, width);
  put16(b, height);
  b.insert(b.end(), image.begin(), image.end());
  b.insert(b.end(), rest.begin(), rest.end());
  return b;
}

std::vector<uint8_t> picture(uint32_t width, uint32_t height, uint8_t seed) {
  std::vector<uint8_t> p(size_t{width} * height);
  for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>((i * 7 + seed) % 255 + 1);
  return p;
}

std::vector<uint8_t> compact_flc(const std::vector<std::vector<uint8_t>>& pictures) {
  std::vector<uint8_t> area;
  for (const std::vector<uint8_t>& p : pictures) {
    // Both lengths include their own headers: an 8 x 8 picture gives a chunk of 70 bytes in a
    // frame of 86.
    put32(area, static_cast<uint32_t>(16 + 6 + p.size()));
    put16(area, 0xF1FA);
    put16(area, 1);
    // Fills the frame header up to 16 bytes after the 4-byte length, the magic and the chunk
    // count.
    area.insert(area.end(), 8, 0);
    put32(area, static_cast<uint32_t>(6 + p.size()));
    put16(area, 16);
    area.insert(area.end(), p.begin(), p.end());
  }
  std::vector<uint8_t> stream;
  put16(stream, static_cast<uint32_t>(pictures.size()));
  // The length leaves out this 6-byte prefix: three 8 x 8 frames give 258 in a stream of 264
  // bytes.
  put32(stream, static_cast<uint32_t>(area.size()));
  stream.insert(stream.end(), area.begin(), area.end());
  return stream;
}

DatTabPair hspr_set(const std::vector<HsprPicture>& pictures) {
  DatTabPair pair;
  for (const HsprPicture& pic : pictures) {
    put32(pair.tab, static_cast<uint32_t>(pair.dat.size()));
    pair.tab.push_back(pic.width);
    pair.tab.push_back(pic.height);
    // An empty sprite still has its TAB record, so numbering holds, but adds nothing to the DAT.
    // The next sprite then gets the same offset.
    if (pic.width == 0 || pic.height == 0) continue;
    for (uint32_t y = 0; y < pic.height; ++y) {
      const uint8_t* row = pic.pixels.data() + size_t{y} * pic.width;
      uint32_t x = 0;
      while (x < pic.width) {
        // The pixel at x always fits the branch taken, so a run is at least 1 and the loop moves
        // on. The cap of 127 keeps literal counts in 1 to 127 and skip bytes in 0x81 to 0xFF,
        // apart from the 0 that ends a row. A gap of 200 zero pixels becomes skips of 127 and 73.
        uint32_t run = 0;
        if (!pic.literal_zeros && row[x] == 0) {
          while (x + run < pic.width && row[x + run] == 0 && run < 127) ++run;
          // The skip is stored as a negative signed byte: 3 pixels become 0xFD.
          pair.dat.push_back(static_cast<uint8_t>(-static_cast<int>(run)));
        } else {
          while (x + run < pic.width && (pic.literal_zeros || row[x + run] != 0) && run < 127) ++run;
          pair.dat.push_back(static_cast<uint8_t>(run));
          pair.dat.insert(pair.dat.end(), row + x, row + x + run);
        }
        x += run;
      }
      pair.dat.push_back(0);
    }
  }
  return pair;
}

std::vector<HsprPicture> hspr_pictures(uint32_t count, uint8_t seed) {
  std::vector<HsprPicture> out;
  for (uint32_t i = 0; i < count; ++i) {
    HsprPicture pic;
    // Sprite 10 is 5 x 6. The smallest size is 3 high and 4 wide, so pixels[0] below always
    // exists.
    pic.width = static_cast<uint8_t>(4 + i % 9);
    pic.height = static_cast<uint8_t>(3 + i % 7);
    pic.pixels = picture(pic.width, pic.height, static_cast<uint8_t>(seed + i));
    // picture() gives no zeros, so this is the sprite's one transparent pixel and its first row
    // begins with a skip of 1.
    pic.pixels[0] = 0;  // a transparent corner
    out.push_back(std::move(pic));
  }
  return out;
}

std::vector<uint8_t> vga_palette(uint8_t black, uint8_t seed) {
  std::vector<uint8_t> p(768);
  // Starting at 1 leaves entry 0 black from the vector's zero fill.
  for (size_t i = 1; i < 256; ++i) {
    p[3 * i] = static_cast<uint8_t>((i + seed) % 64);
    // Green runs from 1 to 63, which keeps an entry from being black even where red and blue both
    // come out 0.
    p[3 * i + 1] = static_cast<uint8_t>(1 + (i * 5 + seed) % 63);
    p[3 * i + 2] = static_cast<uint8_t>((i * 3) % 64);
  }
  // Must follow the loop, which would otherwise colour the entry again. With `black` 5 this clears
  // bytes 15 to 17.
  if (black != 0) std::fill_n(p.begin() + 3 * black, 3, uint8_t{0});
  return p;
}

DatTabPair world_tmaps(uint8_t seed, uint32_t extra) {
  std::vector<TmapsEntrySpec> entries;
  entries.push_back(tmaps_stored(texture_payload(0, 16, 12, picture(16, 12, seed)), 0));
  const std::vector<std::vector<uint8_t>> frames = {picture(8, 8, static_cast<uint8_t>(seed + 1)),
                                                    picture(8, 8, static_cast<uint8_t>(seed + 2)),
                                                    picture(8, 8, static_cast<uint8_t>(seed + 3))};
  // The still image comes first and the FLC stream is passed as the rest, so the stream starts
  // right after 6 header bytes and 64 pixels.
  entries.push_back(tmaps_stored(texture_payload(1, 8, 8, picture(8, 8, seed), compact_flc(frames)), 1));
  entries.push_back(tmaps_packed(texture_payload(0, 4, 4, picture(4, 4, static_cast<uint8_t>(seed + 4))), 1));
  // The header promises 100 pixels but the picture holds 50. The TAB size matches the short
  // payload, so the mismatch lies inside the entry.
  entries.push_back(tmaps_stored(texture_payload(0, 10, 10, picture(5, 10, seed)), 3));
  entries.push_back(tmaps_stored({}, 4));
  for (uint32_t i = 0; i < extra; ++i) {
    const auto w = static_cast<uint16_t>(8 + (i * 13) % 57);
    const auto h = static_cast<uint16_t>(8 + (i * 7) % 49);
    // Each extra still heads a group of its own, numbered by its place in the archive: the first
    // one is 5, after the five fixed entries.
    const auto index = static_cast<uint16_t>(entries.size());
    entries.push_back(tmaps_stored(texture_payload(0, w, h, picture(w, h, static_cast<uint8_t>(seed + i))), index));
  }
  return tmaps_archive(entries);
}

InstallFiles vn1_world_files(const WorldInstallOptions& options) {
  InstallFiles files;
  add_common(files, options, 11);
  struct Row {
    const char* palette;
    const char* tables;
    const char* blocks;
    const char* tmaps;
    const char* build;
    const char* hspr;
    const char* sky;
  };
  const Row rows[] = {
      {"PAL0-0.DAT", "TABLES.DAT", "BLK0-1.DAT", "TMAPS0-0", "BUILD0-0", "HSPR0-0", "SKY.DAT"},
      {"PAL1-0.DAT", "DTABLES.DAT", "BLK1-1.DAT", "TMAPS1-0", "BUILD1-0", "HSPR1-0", "SKY1-0.DAT"},
  };
  uint8_t seed = 20;
  // The first row uses seed 20 and the second 60, so files of the same kind differ between the
  // rows.
  for (const Row& row : rows) {
    const std::string d = "DATA/";
    files[d + row.palette] = vga_palette(options.black, seed);
    files[d + row.tables] = filler(83456, seed);
    files[d + row.blocks] = filler(155648, seed);
    add_pair(files, d + row.tmaps, world_tmaps(seed, options.extra_sprites));
    files[d + row.build + ".TAB"] = filler(60, seed);
    files[d + row.build + ".DAT"] = filler(100, seed);
    add_pair(files, d + row.hspr, hspr_set(hspr_pictures(options.ui_sprites, seed)));
    files[d + row.sky] = filler(65536, seed);
    seed = static_cast<uint8_t>(seed + 40);
  }
  files["DATA/BOOK.PAL"] = vga_palette(0, 99);
  if (options.executables) {
    const std::vector<uint8_t> table = synthetic_vn1_model_table(0);
    files["VASKEL.EXE"] = le_executable(table, 0x345);
    files["UMBRIN.EXE"] = plain_executable(table, 1001, 8000);
  }
  return files;
}

InstallFiles vn2_world_files(const WorldInstallOptions& options) {
  InstallFiles files;
  add_common(files, options, 12);
  const std::vector<std::string> palettes = {"PALD-0.DAT", "PALN-0.DAT", "PALF-0.DAT", "PALC-0.DAT"};
  const std::vector<std::string> tables = {"TABLESD.DAT", "TABLESN.DAT", "TABLESC.DAT"};
  const std::vector<std::string> blocks = {"BLOCK32.DAT", "BL32N0-0.DAT", "BL32F0-0.DAT", "BL32C0-0.DAT"};
  const std::vector<std::string> tmaps = {"TMAPS0-0", "TMAPS1-0", "TMAPS2-0"};
  const std::vector<std::string> hspr = {"HSPRD0-0", "HSPRN0-0", "HSPRC0-0"};
  const std::vector<std::string> skies = {"SKYD0-0.DAT", "SKYN0-0.DAT"};
  const std::vector<std::string> webs = {"HWEBD0-0", "HWEBN0-0", "HWEBC0-0"};
  const std::vector<std::string> colours = {"CLRD-0.DAT", "CLRN-0.DAT", "CLRC-0.DAT"};
  uint8_t seed = 30;
  // Steps the seed before returning it, so the first palette gets 47 and the next 64. Adding a
  // file in the middle changes the content of those generated after it.
  auto next = [&seed] { return seed = static_cast<uint8_t>(seed + 17); };
  for (const std::string& f : palettes) files["DATA/" + f] = vga_palette(options.black, next());
  for (const std::string& f : tables) files["DATA/" + f] = filler(83456, next());
  for (const std::string& f : blocks) files["DATA/" + f] = filler(155648, next());
  for (const std::string& f : tmaps) add_pair(files, "DATA/" + f, world_tmaps(next(), options.extra_sprites));
  for (const std::string& f : hspr) add_pair(files, "DATA/" + f, hspr_set(hspr_pictures(options.ui_sprites, next())));
  for (const std::string& f : skies) files["DATA/" + f] = filler(65536, next());
  for (const std::string& f : webs) add_pair(files, "DATA/" + f, hspr_set(hspr_pictures(12, next())));
  for (const std::string& f : colours) files["DATA/" + f] = filler(4096, next());
  files["DATA/BUILD0-0.TAB"] = filler(606, next());
  files["DATA/BUILD0-0.DAT"] = filler(300, next());
  files["DATA/BLDGPRM.DAT"] = filler(304, next());
  files["DATA/SPELLS.DAT"] = filler(2080, next());
  if (options.executables) {
    // An empty table is passed here, so this executable carries no model table and WIZARDS.EXE is
    // the one that does.
    files["INSTALL.EXE"] = plain_executable({}, 0, 3000);
    files["WIZARDS.EXE"] = le_executable(synthetic_vn2_model_table(0), 0x777);
  }
  return files;
}

void write_install(const fs::path& root, const InstallFiles& files, std::string_view data_dir) {
  for (const auto& [path, bytes] : files) {
    std::string name = path;
    // substr(4) keeps the slash: "DATA/SKY.DAT" with "CDATA" becomes "CDATA/SKY.DAT". Paths
    // outside DATA, such as the executables, stay as they are.
    if (name.starts_with("DATA/")) name = std::string(data_dir) + name.substr(4);
    write_bytes(root, name, bytes);
  }
}

void write_three_game_install(const fs::path& root) {
  const fs::path vn1 = root / "vn1";
  const fs::path vn2 = root / "vn2";
  // Engine tables the level build accepts in place of the filler bytes.
  const CastleTables castle = castle_table_bytes();
  // Takes the map by value, so the generated files are changed in a copy and handed back.
  const auto with_tables = [&](InstallFiles files) {
    files["DATA/SEARCH.DAT"] = search_grid_bytes();
    for (const char* build : {"DATA/BUILD0-0", "DATA/BUILD1-0"}) {
      // The second game has no BUILD1-0. Without this check the assignments would add files its
      // install should not hold.
      if (!files.contains(std::string(build) + ".TAB")) continue;
      files[std::string(build) + ".TAB"] = castle.tab;
      files[std::string(build) + ".DAT"] = castle.dat;
    }
    // These two exist in the second game's map but not in the first's, so the checks leave the
    // first install without them.
    if (files.contains("DATA/BLDGPRM.DAT")) files["DATA/BLDGPRM.DAT"] = bldgprm_bytes();
    if (files.contains("DATA/SPELLS.DAT")) files["DATA/SPELLS.DAT"] = spell_table_bytes();
    return files;
  };
  write_vn1_flat_install(vn1, {vn1_sample_record()}, {vn1_sample_record()});
  write_install(vn1, with_tables(vn1_world_files()));
  write_vn2_hard_disk_install(vn2, {vn2_sample_record(0)});
  write_install(vn2 / "GAME/DUSKLND", with_tables(vn2_world_files()), "CDATA");
}

// Takes 32 bits but keeps the low 16, so a larger value is cut without warning: 0x12345 is stored
// as 0x45, 0x23.
void put16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

void put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Copies both halves under one base name, replacing any earlier pair there.
void add_pair(InstallFiles& files, const std::string& base, const DatTabPair& pair) {
  files[base + ".DAT"] = pair.dat;
  files[base + ".TAB"] = pair.tab;
}

}  // namespace ruv::test
