// Writes the original-data fixtures that the command-line checks (cli_check.py) run the
// importer on:
//   import_fixture install <root>   a flat first-game install in <root>/first (levels 0 and 2,
//                                   member 1 empty, level 2 RNC-packed; one expansion level) and
//                                   a hard-disk-only second-game install in <root>/second
//                                   (levels 0 and 2, member 1 an extended-format leftover)
//   import_fixture archive <dir>    small DAT/TAB pairs for the archive, extract and level commands
//   import_fixture scan <dir>       a tree of RNC files, broken ones, short ones and an ISO image
//   import_fixture broken <root>    a flat first-game install whose level member 0 does not unpack
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/game_data.hpp"
#include "support/rnc_packer.hpp"
#include "support/vn1_level_record.hpp"
#include "support/vn2_level_record.hpp"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using namespace ruv::test;

Bytes filler(size_t n, uint8_t seed) {
  Bytes out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(i * 7 + seed);
  return out;
}

Bytes vn1_level(uint32_t seed) {
  Vn1RecordBuilder b;
  Vn1RecordBuilder::GenParams g = vn1_varied_gen_params();
  g.seed = seed;
  b.gen(g);
  const Bytes sample = vn1_sample_record();
  Bytes out = sample;
  for (size_t i = 0; i < 48; ++i) out[i] = b.bytes()[i];
  return out;
}

void install(const fs::path& root) {
  write_vn1_flat_install(root / "first", {vn1_level(11), {}, rnc_pack(vn1_level(22), {})}, {vn1_level(33)});
  write_vn2_hard_disk_install(root / "second",
                              {vn2_sample_record(0), filler(30000, 3), rnc_pack(vn2_sample_record(2), {.method = 2})});
}

void archive(const fs::path& dir) {
  // 8-byte TAB of offsets 0 and 10 over 25 DAT bytes.
  write_bytes(dir, "small.DAT", filler(25, 1));
  write_bytes(dir, "small.TAB", tab_bytes({0, 10}));
  // Raw, empty, packed, broken, level, raw members.
  Bytes broken = rnc_pack(filler(500, 9), {});
  broken[broken.size() - 2] ^= 0x5A;
  const DatTabPair mixed =
      dattab_pair({filler(40, 2), {}, rnc_pack(filler(3000, 4), {}), broken, vn1_sample_record(), filler(12, 5)});
  write_bytes(dir, "mixed.DAT", mixed.dat);
  write_bytes(dir, "mixed.TAB", mixed.tab);
  write_bytes(dir, "bad.TAB", Bytes(6, 0));
  write_bytes(dir, "packed.rnc", rnc_pack(filler(777, 6), {.method = 2}));
}

void scan(const fs::path& dir) {
  write_bytes(dir, "a/one.rnc", rnc_pack(filler(1000, 1), {}));
  Bytes broken = rnc_pack(filler(300, 2), {});
  broken[broken.size() - 1] ^= 0x33;
  write_bytes(dir, "a/broken.rnc", broken);
  write_bytes(dir, "b/short.bin", Bytes{'R', 'N', 'C', 1, 0, 0, 0, 0, 0, 0});
  write_bytes(dir, "b/plain.txt", filler(50, 3));
  const fs::path tree = dir.parent_path() / (dir.filename().string() + "-iso");
  write_bytes(tree, "data/first.rnc", rnc_pack(filler(2000, 4), {.method = 2}));
  write_bytes(tree, "data/second.rnc", rnc_pack(filler(4000, 5), {}));
  write_bytes(tree, "readme.txt", filler(10, 6));
  make_iso(tree, dir / "c" / "disc.iso");
  fs::remove_all(tree);
  fs::create_directory_symlink(fs::absolute(dir / "a"), dir / "a" / "loop");  // a cycle
}

void broken(const fs::path& root) {
  Bytes level = rnc_pack(vn1_level(5), {});
  level[level.size() / 2] ^= 0xFF;
  // Four bytes of no member come first, so that the DAT itself does not begin "RNC".
  write_vn1_flat_install(root / "first", {});
  Bytes dat = {0, 0, 0, 0};
  dat.insert(dat.end(), level.begin(), level.end());
  write_bytes(root / "first", "LEVELS/LEVELS.DAT", dat);
  write_bytes(root / "first", "LEVELS/LEVELS.TAB", tab_bytes({4}));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: import_fixture install|archive|scan|broken <dir>\n");
    return 2;
  }
  const std::string what = argv[1];
  const fs::path dir = argv[2];
  fs::create_directories(dir);
  if (what == "install") {
    install(dir);
  } else if (what == "archive") {
    archive(dir);
  } else if (what == "scan") {
    scan(dir);
  } else if (what == "broken") {
    broken(dir);
  } else {
    return 2;
  }
  return 0;
}
