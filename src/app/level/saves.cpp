/*
 * Stores a game's numbered save slots as two files side by side, an archive and a copy in the
 * original game's format, and summarises a slot for display. Writing puts the archive down first
 * and treats it as the save; the copy follows and may fail without failing the save. Describing
 * goes from the richest source to the poorest: the archive's header, then the campaign record
 * recovered from an archive whose header does not read. The original format's file is consulted
 * only when no archive exists.
 */
#include "app/level/saves.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <span>

#include "app/level/saves_retail.hpp"
#include "platform/files.hpp"

namespace ruv::app {

namespace {

const std::filesystem::path kSavesDir = "saves";

// A view over the same bytes, not a copy, so the vector must outlive it.
std::string_view save_text(const std::vector<uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The first kMaxRetailSaveBytes of a file; none when it cannot be opened or read.
std::optional<std::vector<uint8_t>> read_retail_file(const std::filesystem::path& path) {
  auto bytes = read_retail_save(path);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

// The campaign record's name and progress counter, or none when the bytes are no image.
struct ImageSummary {
  std::string name;
  uint32_t campaign_level = 0;
};

// The parsers check the length and the leading word. Their error text is dropped, as both callers
// merely test for none.
std::optional<ImageSummary> read_image(sim::GameId game, std::span<const uint8_t> bytes) {
  if (sim::is_vn2(game)) {
    auto record = parse_vn2_retail_save(bytes);
    if (!record) return std::nullopt;
    return ImageSummary{record->name, static_cast<uint32_t>(record->campaign_level)};
  }
  auto record = parse_vn1_retail_save(bytes);
  if (!record) return std::nullopt;
  return ImageSummary{record->name, record->campaign_level};
}

// Decodes the code point at `at` of valid UTF-8 and moves past it.
char32_t next_code_point(std::string_view text, size_t& at) {
  const auto b0 = static_cast<uint8_t>(text[at]);
  const size_t length = b0 < 0x80 ? 1 : b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : 4;
  // The mask keeps the lead byte's payload bits: 0x7F >> 3 is 0x0F for a three-byte sequence. E2
  // 80 83 gives 2, then 0x80, then 0x2003, which counts as white space.
  char32_t cp = length == 1 ? b0 : b0 & (0x7F >> length);
  for (size_t i = 1; i < length && at + i < text.size(); ++i) cp = cp << 6 | (static_cast<uint8_t>(text[at + i]) & 0x3F);
  at += length;
  return cp;
}

bool is_unicode_white_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

// Whether valid UTF-8 text holds a character other than white space.
bool has_visible_character(std::string_view text) {
  for (size_t at = 0; at < text.size();)
    if (!is_unicode_white_space(next_code_point(text, at))) return true;
  return false;
}

SlotSummary unreadable_archive() {
  SlotSummary summary;
  summary.occupied = true;
  summary.has_archive = true;
  summary.unreadable = true;
  return summary;
}

SlotSummary describe_retail_only(sim::GameId game, uint32_t slot) {
  SlotSummary summary;
  const auto bytes = read_retail_file(retail_save_path(kSavesDir, game, slot));
  // A file that cannot be opened or read leaves the slot empty, while one that reads but does not
  // parse makes it occupied and unreadable.
  if (!bytes) return summary;
  summary.occupied = true;
  const auto image = read_image(game, *bytes);
  if (!image) {
    summary.unreadable = true;
    return summary;
  }
  summary.label = image->name;
  summary.level = summary.campaign_level = image->campaign_level;
  return summary;
}

// Every failing step here ends in the same occupied but unreadable summary, so a damaged archive
// does not look like a free slot.
SlotSummary describe_recovered(sim::GameId game, const std::filesystem::path& archive_path) {
  auto file = platform::open_input_file(archive_path);
  if (!file) return unreadable_archive();
  auto recovery = formats::read_save_recovery(std::move(*file));
  if (!recovery) return unreadable_archive();
  const auto image = read_image(game, recovery->campaign);
  if (!image) return unreadable_archive();
  SlotSummary summary;
  // A blank name in the record would give an empty-looking label, so the recovered probe's label
  // takes its place.
  summary.label = has_visible_character(image->name) ? image->name : recovery->probe.label;
  summary.level = summary.campaign_level = image->campaign_level;
  summary.occupied = true;
  summary.has_archive = true;
  summary.recovered = true;
  summary.older_version = recovery->probe.save_version < formats::kSaveVersion;
  return summary;
}

}  // namespace

Result<std::vector<uint8_t>> read_retail_save(const std::filesystem::path& path) {
  auto file = platform::open_input_file(path);
  if (!file) return file.error();
  auto size = platform::input_file_size(*file);
  if (!size) return size.error();
  // The cap bounds the allocation whatever the file's size. A short file gives a short vector,
  // which the parsers then reject by its length.
  std::vector<uint8_t> bytes(static_cast<size_t>(std::min(*size, kMaxRetailSaveBytes)));
  if (Status read = platform::read_exact_at(*file, 0, bytes); !read) return read.error();
  return bytes;
}

uint32_t save_slot_count(sim::GameId game) { return sim::is_vn2(game) ? 8 : 6; }

std::filesystem::path retail_save_path(const std::filesystem::path& saves, sim::GameId game, uint32_t slot) {
  char name[32];
  if (sim::is_vn2(game)) {
    std::snprintf(name, sizeof name, "SAVE%u.GAM", static_cast<unsigned>(slot) + 1);
  } else {
    std::snprintf(name, sizeof name, "vaskdd%02x.gam", static_cast<unsigned>(slot));
  }
  return saves / std::string(sim::to_string(game)) / name;
}

std::filesystem::path save_slot_path(sim::GameId game, uint32_t slot) {
  // Both files share a stem: slot 0 of the second game is SAVE1.GAM and SAVE1.obls.
  return retail_save_path(kSavesDir, game, slot).replace_extension("obls");
}

Status write_save_slot(sim::GameId game, uint32_t slot, const formats::SaveArchive& archive) {
  const std::filesystem::path archive_path = save_slot_path(game, slot);
  const std::filesystem::path folder = archive_path.parent_path();
  if (Status made = platform::create_directories(folder); !made) return made.error_context(folder.string());
  // Encoding comes before either file is touched, so an archive that cannot be encoded leaves the
  // slot's old files as they were.
  auto bytes = formats::write_save(archive);
  if (!bytes) return bytes.to_error();
  if (Status written = platform::write_file_replace(archive_path, save_text(*bytes)); !written)
    return written.error_context(archive_path.string());

  const std::filesystem::path retail_path = retail_save_path(kSavesDir, game, slot);
  std::string_view retail = save_text(archive.campaign);
  // A record with statistics is longer than the 1319-byte image (see encode_vn2_retail_save); the
  // copy leaves that block out, and the min covers a shorter record.
  if (sim::is_vn2(game)) retail = retail.substr(0, std::min(retail.size(), kVn2ImageBytes));
  if (Status exported = platform::write_file_replace(retail_path, retail); !exported) {
    std::fprintf(stderr, "save: retail export to %s failed: %s\n", retail_path.c_str(),
                 exported.error().message.c_str());
  }
  return {};
}

SlotSummary describe_save_slot(sim::GameId game, uint32_t slot) {
  const std::filesystem::path archive_path = save_slot_path(game, slot);
  if (platform::path_kind(archive_path) == platform::PathKind::none) return describe_retail_only(game, slot);
  if (auto file = platform::open_input_file(archive_path)) {
    // The open file is moved into the header reader, so describe_recovered has to open the path
    // again.
    if (auto header = formats::read_save_header(std::move(*file))) {
      SlotSummary summary;
      summary.label = header->label;
      summary.level = header->level;
      summary.campaign_level = header->campaign_level;
      summary.mid_level = header->resume.has_value();
      summary.mana_pct = header->resume ? header->resume->mana_pct : 0;
      summary.occupied = true;
      summary.has_archive = true;
      return summary;
    }
  }
  return describe_recovered(game, archive_path);
}

std::vector<SlotSummary> list_save_slots(sim::GameId game) {
  std::vector<SlotSummary> slots;
  for (uint32_t slot = 0; slot < save_slot_count(game); ++slot) slots.push_back(describe_save_slot(game, slot));
  return slots;
}

}  // namespace ruv::app
