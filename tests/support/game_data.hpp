#pragma once
// Original-data fixtures for the importer tests: DAT/TAB pairs, ISO 9660 images made by
// xorriso from a directory tree, raw 2352-byte images made from them by a script, and
// synthetic installs of both games.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace ruv::test {

struct DatTabPair {
  std::vector<uint8_t> dat;
  std::vector<uint8_t> tab;
};
// The members one after another in the DAT, their offsets in the TAB.
DatTabPair dattab_pair(const std::vector<std::vector<uint8_t>>& members);
// `offsets` as 32-bit little-endian words.
std::vector<uint8_t> tab_bytes(const std::vector<uint32_t>& offsets);

// Writes bytes to dir / name, creating the folders of name.
void write_bytes(const std::filesystem::path& dir, const std::string& name, std::span<const uint8_t> bytes);

// `xorriso -as mkisofs` of the tree under `tree` into `iso`, names kept in their case with
// ";1" versions (ISO level 3, no Rock Ridge or Joliet). Throws when xorriso fails.
void make_iso(const std::filesystem::path& tree, const std::filesystem::path& iso);
// A raw image (2352-byte Mode 1 sectors) of a 2048-byte image, by the script
// tests/import/raw_cd_image.py run with `python3`.
void make_raw_image(const std::string& python3, const std::string& script, const std::filesystem::path& iso,
                    const std::filesystem::path& raw);

// A flat first-game install under `dir`: DATA/DTABLES.DAT and LEVELS/LEVELS.DAT/.TAB holding
// `levels` (members of length 0 allowed), plus LEVELS/DDLEVELS.DAT/.TAB when `expansion` is
// not empty.
void write_vn1_flat_install(const std::filesystem::path& dir, const std::vector<std::vector<uint8_t>>& levels,
                            const std::vector<std::vector<uint8_t>>& expansion = {});

// A hard-disk-only second-game install under `dir`: GAME/DUSKLND/CLEVELS/LEVELS.DAT/.TAB.
void write_vn2_hard_disk_install(const std::filesystem::path& dir, const std::vector<std::vector<uint8_t>>& levels);

}  // namespace ruv::test
