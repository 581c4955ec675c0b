#pragma once
// The save-slot manager: where each numbered slot of a game lives under "saves/<game id>/",
// writing a slot (the save archive and, beside it, the original game's own save file) and
// describing each slot for the slot lists.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/save_archive.hpp"
#include "platform/result.hpp"
#include "sim/game_id.hpp"

namespace ruv::app {

// The largest retail save file read when describing a slot (the images are 142 and 1319 bytes).
inline constexpr uint64_t kMaxRetailSaveBytes = uint64_t{64} << 10;

// 6 slots for the first game and its expansion, 8 for the second game.
uint32_t save_slot_count(sim::GameId game);

// "<saves>/<game id>/vaskddNN.gam" (NN two lower-case hex digits) for the first game and its
// expansion, "<saves>/vn2/SAVE<slot + 1>.GAM" for the second.
std::filesystem::path retail_save_path(const std::filesystem::path& saves, sim::GameId game, uint32_t slot);
// The retail path under "saves" of the current directory, with the extension "obls".
std::filesystem::path save_slot_path(sim::GameId game, uint32_t slot);

// The first kMaxRetailSaveBytes of a retail save file. Error: the system's text.
Result<std::vector<uint8_t>> read_retail_save(const std::filesystem::path& path);

// Writes the archive, then the retail copy (the second game's first 1319 bytes of the campaign
// record), each through a temporary file renamed over the old one. A failed retail copy prints
// "save: retail export to {} failed: {}" and the save still succeeds. The caller checks the slot
// number against the slot count.
Status write_save_slot(sim::GameId game, uint32_t slot, const formats::SaveArchive& archive);

struct SlotSummary {
  std::string label;
  uint32_t level = 0;
  uint32_t campaign_level = 0;
  bool mid_level = false;
  uint8_t mana_pct = 0;
  bool occupied = false;
  bool has_archive = false;
  bool unreadable = false;
  bool recovered = false;      // the archive's progress was read without its full header
  bool older_version = false;  // recovered from an archive of an older save version

  friend bool operator==(const SlotSummary&, const SlotSummary&) = default;
};

// Never fails: a read failure gives the empty, unreadable or recovered summary.
SlotSummary describe_save_slot(sim::GameId game, uint32_t slot);
std::vector<SlotSummary> list_save_slots(sim::GameId game);

}  // namespace ruv::app
