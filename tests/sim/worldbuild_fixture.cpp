// Writes the inputs of the world-build driver check: worldbuild_fixture <out dir> writes
//   vn1.obll, vn1uf.obll (the synthetic first-game record baked for each game),
//   vn2.obll, vn2-cave.obll (the synthetic second-game record as a day and a cave level),
//   tables/ with search.bin, build.tab.bin, build.dat.bin, bldgprm.bin, spells.bin and the
//   synthetic model tables vn1-models.bin and vn2-models.bin.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "import/bake.hpp"
#include "import/bake_vn1_level.hpp"
#include "import/level_package.hpp"
#include "import/level_vn2.hpp"
#include "platform/files.hpp"
#include "support/model_tables.hpp"
#include "support/vn1_level_record.hpp"
#include "support/vn2_level_record.hpp"
#include "support/world_tables.hpp"

namespace {

using namespace ruv;
namespace fs = std::filesystem;

// Takes the bake's result as it comes, so main can nest the bake call in the argument. A failed
// bake is reported and returns false before the output file is created, so it leaves no new file
// behind.
bool write_package(const fs::path& path, const Result<import::LevelPackage>& package) {
  if (!package) {
    std::fprintf(stderr, "error: %s\n", package.error().message.c_str());
    return false;
  }
  auto file = import::create_output_file(path);
  if (!file) return false;
  // The open file is moved into the writer, so it must not be used after this call.
  const Status written = import::write_level_package(std::move(*file), *package);
  if (!written) std::fprintf(stderr, "error: %s: %s\n", path.c_str(), written.error().message.c_str());
  return written.ok();
}

bool write_bytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
  // The string is built from the iterator range, so zero bytes inside a table are kept and do not
  // end it early.
  return platform::write_file(path, std::string(bytes.begin(), bytes.end())).ok();
}

import::LevelOrigin origin(const std::vector<uint8_t>& bytes, uint32_t member) {
  import::LevelOrigin o;
  // The member number goes in twice, here and in the source below. The hash there covers the whole
  // record passed in, before any baking.
  o.member = member;
  o.source = formats::Source{"LEVELS/LEVELS.DAT", member, import::sha256_hex(bytes)};
  return o;
}

// A first-game level: creatures, scenery, effects, tokens, a switch and the rows bound to it, start
// markers, wall, marker and direction lines, castle sites and point features, and a misfit.
// Row = slot + 1, so parent and child words name slot + 1.
std::vector<uint8_t> vn1_level() {
  test::Vn1RecordBuilder b;
  b.gen(test::vn1_varied_gen_params());
  size_t slot = 0;
  // Each call fills the next slot, so the order of the calls fixes the row numbers. A row added
  // before a chain is harmless, because the chain's links are computed from slot; a row added
  // inside a chain breaks its links.
  const auto put = [&](std::array<uint16_t, 9> words) { b.slot(slot++, words); };
  // Gives x from 29 (m = 1) to 92 (m = 8), in slots 0 to 7. The cast is needed because the sum is
  // an int, which a braced uint16_t list does not accept without one.
  for (uint16_t m = 1; m <= 8; ++m) put({5, m, static_cast<uint16_t>(20 + 9 * m), 40, 0, 0, 0, 0, 0});
  for (uint16_t m = 0; m <= 5; ++m) put({2, m, static_cast<uint16_t>(30 + 7 * m), 60, 0, 0, 0, 0, 0});
  put({10, 39, 80, 80, 0, 0, 0, 0, 0});
  put({10, 3, 82, 80, 0, 0, 0, 0, 0});
  put({12, 4, 84, 80, 0, 0, 4, 0, 0});
  put({12, 7, 86, 80, 0, 0, 1, 0, 0});
  // The 5 in the seventh word is matched by the 5 in the fifth word of the next two rows; that
  // number binds them to this switch, so change all three together.
  put({11, 3, 90, 90, 0, 0x0203, 5, 0, 0});
  put({5, 2, 92, 90, 5, 0, 0, 0, 0});
  put({5, 3, 94, 90, 5, 0, 0, 0, 0});
  put({3, 4, 100, 101, 0, 0, 0, 0, 0});
  put({3, 6, 140, 141, 0, 0, 0, 0, 0});
  put({13, 1, 50, 50, 0, 0, 0, 0, 0});
  // A wall line of three rows (slots 21..23 are rows 22..24).
  const auto first = static_cast<uint16_t>(slot + 1);
  // 24 rows come before this one, so first is 25 and the chain is rows 25, 26 and 27. The last two
  // words are parent and child: 0 and 26, then 25 and 27, then 26 and 0, where 0 ends the chain.
  put({10, 28, 150, 150, 0xFFFF, 0, 1, 0, static_cast<uint16_t>(first + 1)});
  put({10, 28, 175, 152, 0xFFFF, 0, 1, first, static_cast<uint16_t>(first + 2)});
  put({10, 28, 180, 170, 0xFFFF, 0, 1, static_cast<uint16_t>(first + 1), 0});
  const auto markers = static_cast<uint16_t>(slot + 1);
  // Same linking with two rows: markers is 28, so row 28 has child 29 and row 29 has parent 28.
  put({10, 29, 160, 200, 0xFFFF, 0, 1, 0, static_cast<uint16_t>(markers + 1)});
  put({10, 29, 163, 205, 0xFFFF, 0, 1, markers, 0});
  const auto line = static_cast<uint16_t>(slot + 1);
  put({10, 31, 60, 200, 0xFFFF, 0, 1, 0, static_cast<uint16_t>(line + 1)});
  put({10, 31, 70, 230, 0xFFFF, 0, 1, line, 0});
  put({10, 45, 120, 120, 0xFFFF, 0, 0, 2, 0});
  put({10, 9, 200, 60, 0xFFFF, 0, 0, 0, 0});
  put({10, 40, 210, 60, 0xFFFF, 0, 0, 0, 0});
  b.tail(0, 1, {0, 0, 0, 0, 0, 0, 0, 0});
  return b.bytes();
}

// A second-game level of the map type: creatures, scenery, a road, a path, cave shapes, markers,
// switches, tokens, start markers, a misfit and a row that makes nothing. Row = slot.
std::vector<uint8_t> vn2_level(uint8_t map_type) {
  test::Vn2RecordBuilder b;
  // Only the map type differs between calls; all rows below are the same for each level made here.
  b.level_id(3).basic_height(60).map_type(map_type).number_of_players(1);
  b.player(0, 1);
  b.gen(test::vn2_varied_gen_params());
  // Starts at 1 because rows are numbered by slot here and a link word of 0 means no parent or
  // child.
  size_t slot = 1;
  const auto put = [&](std::array<uint16_t, 10> words) { b.thing(slot++, words); };
  for (uint16_t m = 1; m <= 4; ++m) put({5, m, static_cast<uint16_t>(20 + 9 * m), 40, 0, 0, 0, 0, 0, 0});
  for (uint16_t m = 0; m <= 2; ++m) put({2, m, static_cast<uint16_t>(30 + 7 * m), 60, 0, 0, 0, 0, 0, 0});
  const auto road = static_cast<uint16_t>(slot);
  // Seven rows fill slots 1 to 7, so road is 8 and the chain runs 8, 9, 10. Parent and child are
  // the eighth and ninth words; this record has a tenth word after them.
  put({10, 28, 100, 100, 0xFFFF, 0, 1, 0, static_cast<uint16_t>(road + 1), 0});
  put({10, 28, 120, 110, 0xFFFF, 0, 1, road, static_cast<uint16_t>(road + 2), 0});
  put({10, 28, 125, 140, 0xFFFF, 0, 1, static_cast<uint16_t>(road + 1), 0, 0});
  const auto path = static_cast<uint16_t>(slot);
  put({10, 29, 60, 150, 0xFFFF, 0, 1, 0, static_cast<uint16_t>(path + 1), 0});
  put({10, 29, 66, 160, 0xFFFF, 0, 1, path, 0, 0});
  const auto tunnel = static_cast<uint16_t>(slot);
  put({10, 80, 180, 180, 0xFFFF, 0, 1, 0, static_cast<uint16_t>(tunnel + 1), 2});
  put({10, 80, 190, 186, 0xFFFF, 0, 1, tunnel, 0, 3});
  put({10, 82, 200, 200, 0xFFFF, 0, 0, 2, 3, 1});
  put({10, 84, 205, 200, 0xFFFF, 40, 0, 0, 0, 9});
  put({14, 0, 70, 70, 0, 0, 0, 0, 0, 0});
  put({14, 2, 72, 70, 0, 0, 0, 4, 0, 6});
  put({14, 3, 74, 70, 0, 0, 0, 0, 0, 0});
  put({15, 3, 76, 70, 0, 0, 1, 0, 0, 0});
  // The 6 in the seventh word pairs with the fifth word of the last row below, as in the
  // first-game level.
  put({11, 3, 78, 70, 0, 0x0304, 6, 0, 0, 0});
  put({11, 31, 80, 70, 0, 0, 0, 0, 0, 0});
  put({10, 54, 82, 70, 0, 0, 16, 0, 0, 0});
  put({10, 7, 84, 70, 0, 0, 0, 0, 0, 0});
  put({10, 8, 86, 70, 0, 0, 0, 0, 0, 0});
  put({3, 4, 110, 111, 0, 0, 0, 0, 0, 0});
  put({3, 5, 130, 131, 0, 0, 0, 0, 0, 0});
  put({5, 2, 90, 90, 6, 0, 0, 0, 0, 0});
  return b.bytes();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: worldbuild_fixture <out dir>\n");
    return 2;
  }
  const fs::path dir = argv[1];
  // Creates the output directory as well as tables, and must run before the writes. Directories
  // that already exist are kept.
  fs::create_directories(dir / "tables");
  const std::vector<uint8_t> vn1 = vn1_level();
  const std::vector<uint8_t> vn2 = vn2_level(0);
  const std::vector<uint8_t> vn2_cave = vn2_level(2);
  // The chain stops at the first failure, so later levels are neither baked nor written, but files
  // already written stay. Both first-game packages come from one record and share member 3; the
  // second-game records use members 4 and 5.
  bool ok = write_package(dir / "vn1.obll", import::vn1_level_package(vn1, sim::GameId::vn1, origin(vn1, 3))) &&
            write_package(dir / "vn1uf.obll", import::vn1_level_package(vn1, sim::GameId::vn1uf, origin(vn1, 3))) &&
            write_package(dir / "vn2.obll", import::vn2_level_package(vn2, origin(vn2, 4))) &&
            write_package(dir / "vn2-cave.obll", import::vn2_level_package(vn2_cave, origin(vn2_cave, 5)));

  const std::vector<uint8_t> search = test::search_grid_bytes();
  // One call gives both castle tables, so the tab and dat files belong together. The two
  // references below point into this object, which must outlive the writes.
  const test::CastleTables castle = test::castle_table_bytes();
  const std::vector<uint8_t>& tab = castle.tab;
  const std::vector<uint8_t>& dat = castle.dat;
  const std::vector<uint8_t> bldgprm = test::bldgprm_bytes();
  const std::vector<uint8_t> spells = test::spell_table_bytes();
  // Starting from ok means no table is written once a level has failed.
  ok = ok && write_bytes(dir / "tables" / "search.bin", search) && write_bytes(dir / "tables" / "build.tab.bin", tab) &&
       write_bytes(dir / "tables" / "build.dat.bin", dat) && write_bytes(dir / "tables" / "bldgprm.bin", bldgprm) &&
       write_bytes(dir / "tables" / "spells.bin", spells) &&
       write_bytes(dir / "tables" / "vn1-models.bin", test::synthetic_vn1_model_table()) &&
       write_bytes(dir / "tables" / "vn2-models.bin", test::synthetic_vn2_model_table());
  // Exit code 1 means a bake or write failed; 2 is kept for wrong arguments.
  return ok ? 0 : 1;
}
