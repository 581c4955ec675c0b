/*
 * Puts synthetic game files on disk. Members are joined in memory into a DAT/TAB pair, write_bytes
 * stores the pair in an install tree, and such a tree can then be turned into a disc image and a
 * raw image by outside programs. A command that fails throws, as does a write that the stream
 * reports as failed, so the caller does not go on with a broken fixture.
 */
#include "support/game_data.hpp"

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>


namespace ruv::test {

namespace fs = std::filesystem;

namespace {

// Within single quotes the shell treats only the single quote itself specially, so each one closes
// the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

void run(const std::string& command) {
  const int status = std::system(command.c_str());
  // Covers a shell that could not be started, one ended by a signal and a non-zero exit. The exit
  // status means something only after WIFEXITED holds, so the order of the tests matters.
  if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("command failed: " + command);
  }
}

void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  // Writes low byte first into bytes that must already exist: 0x01020304 is stored as 04 03 02 01.
  for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

std::vector<uint8_t> tab_bytes(const std::vector<uint32_t>& offsets) {
  std::vector<uint8_t> tab(offsets.size() * 4);
  for (size_t i = 0; i < offsets.size(); ++i) put32(tab, 4 * i, offsets[i]);
  return tab;
}

DatTabPair dattab_pair(const std::vector<std::vector<uint8_t>>& members) {
  DatTabPair pair;
  std::vector<uint32_t> offsets;
  for (const auto& m : members) {
    // Taken before the member is appended, so it is the member's start. Lengths 3, 0, 5 give
    // offsets 0, 3, 3: an empty member shares its offset with the next, and no closing offset
    // follows the last.
    offsets.push_back(static_cast<uint32_t>(pair.dat.size()));
    pair.dat.insert(pair.dat.end(), m.begin(), m.end());
  }
  pair.tab = tab_bytes(offsets);
  return pair;
}

void write_bytes(const fs::path& dir, const std::string& name, std::span<const uint8_t> bytes) {
  const fs::path path = dir / name;
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

void make_iso(const fs::path& tree, const fs::path& iso) {
  fs::create_directories(iso.parent_path());
  // The program's output is thrown away, so its exit status is the only sign of failure.
  run("xorriso -as mkisofs -quiet --norock -allow-lowercase -relaxed-filenames -iso-level 3 -o " + quoted(iso.string()) + " " +
      quoted(tree.string()) + " >/dev/null 2>&1");
}

void make_raw_image(const std::string& python3, const std::string& script, const fs::path& iso, const fs::path& raw) {
  run(quoted(python3) + " " + quoted(script) + " " + quoted(iso.string()) + " " + quoted(raw.string()));
}

void write_vn1_flat_install(const fs::path& dir, const std::vector<std::vector<uint8_t>>& levels,
                            const std::vector<std::vector<uint8_t>>& expansion) {
  const std::vector<uint8_t> tables(64, 7);
  write_bytes(dir, "DATA/DTABLES.DAT", tables);
  const DatTabPair pair = dattab_pair(levels);
  write_bytes(dir, "LEVELS/LEVELS.DAT", pair.dat);
  write_bytes(dir, "LEVELS/LEVELS.TAB", pair.tab);
  // An empty expansion leaves the two files out altogether instead of writing them empty.
  if (!expansion.empty()) {
    const DatTabPair more = dattab_pair(expansion);
    write_bytes(dir, "LEVELS/DDLEVELS.DAT", more.dat);
    write_bytes(dir, "LEVELS/DDLEVELS.TAB", more.tab);
  }
}

void write_vn2_hard_disk_install(const fs::path& dir, const std::vector<std::vector<uint8_t>>& levels) {
  const DatTabPair pair = dattab_pair(levels);
  write_bytes(dir, "GAME/DUSKLND/CLEVELS/LEVELS.DAT", pair.dat);
  write_bytes(dir, "GAME/DUSKLND/CLEVELS/LEVELS.TAB", pair.tab);
}

}  // namespace ruv::test
