// Save slots from untrusted bytes (a user's saves folder): the full archive read, the header
// read and the recovery read must refuse anything malformed without crashing, and so must both
// retail image parsers; an image they accept must write back to an image that reads the same.
//
// An input is tried as archive bytes and as a retail image of each game as it stands. An input
// that begins with 'S' is also read as a list of members (separated by "|@|"; each begins with a
// byte choosing the member's name and its compression), which are packed into a well-formed
// archive first, so that the fuzzer reaches the header and the member rules without solving
// checksums.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/level/saves_retail.hpp"
#include "formats/save_archive.hpp"
#include "zip_pack.hpp"
#include "harness.hpp"

namespace fuzz_formats_save {

namespace {

constexpr std::array<const char*, 4> kNames = {"save.json", "campaign.bin", "snapshot.bin", "notes.txt"};

std::span<const uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

void check_images(std::span<const uint8_t> bytes) {
  if (auto vn1 = ruv::app::parse_vn1_retail_save(bytes)) {
    const std::vector<uint8_t> image = ruv::app::encode_vn1_retail_save(*vn1);
    if (image.size() != ruv::app::kVn1ImageBytes) std::abort();
    auto again = ruv::app::parse_vn1_retail_save(image);
    if (!again || again->campaign_level != vn1->campaign_level || again->spells_held != vn1->spells_held) std::abort();
  }
  if (auto vn2 = ruv::app::parse_vn2_retail_save(bytes)) {
    const std::vector<uint8_t> image = ruv::app::encode_vn2_retail_save(*vn2);
    if (image.size() != ruv::app::kVn2ImageBytes && image.size() != ruv::app::kVn2ExtendedBytes) std::abort();
    auto again = ruv::app::parse_vn2_retail_save(image);
    if (!again || again->level_stats != vn2->level_stats || again->portals != vn2->portals) std::abort();
    ruv::app::Vn2CampaignRecord changed = *vn2;
    ruv::app::write_vn2_spell_carry(changed, ruv::app::read_vn2_spell_carry(*vn2));
  }
}

void check_archive(std::string_view bytes) {
  auto archive = ruv::formats::load_save_archive_from(bytes);
  auto header = ruv::formats::read_save_header_from(bytes);
  auto recovery = ruv::formats::read_save_recovery_from(bytes);
  if (archive.ok()) {
    if (!header.ok() || !(*header == archive->header)) std::abort();
    if (archive->header.save_version != ruv::formats::kSaveVersion) std::abort();
    if (archive->header.resume && !archive->snapshot) std::abort();
    if (archive->campaign.size() > ruv::formats::kMaxCampaignBytes) std::abort();
    if (!recovery.ok() || recovery->campaign != archive->campaign) std::abort();
    check_images(archive->campaign);
  } else {
    (void)to_string(archive.error());
  }
  if (recovery.ok()) check_images(recovery->campaign);
}

// Packs the members into a ZIP archive in memory; empty when libzip refuses.
std::string pack(std::string_view layout) {
  std::vector<std::string> contents;
  std::vector<const char*> names;
  std::vector<bool> stored;
  for (;;) {
    const size_t sep = layout.find("|@|");
    std::string_view chunk = layout.substr(0, sep);
    if (!chunk.empty()) {
      const auto choice = static_cast<uint8_t>(chunk[0]);
      chunk.remove_prefix(1);
      contents.emplace_back(chunk);
      names.push_back(kNames[choice % kNames.size()]);
      stored.push_back((choice & 0x80) != 0);
    }
    if (sep == std::string_view::npos) break;
    layout.remove_prefix(sep + 3);
  }

  std::vector<ruv::fuzz::ZipPackMember> members;
  for (size_t i = 0; i < names.size(); ++i) members.push_back({names[i], std::move(contents[i]), stored[i]});
  return ruv::fuzz::pack_zip(members);
}

}  // namespace

RUV_FUZZ_ENTRY(data, size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  check_archive(bytes);
  check_images(bytes_of(bytes));
  if (!bytes.empty() && bytes[0] == 'S') {
    const std::string archive = pack(bytes.substr(1));
    if (!archive.empty()) check_archive(archive);
  }
  return 0;
}

}  // namespace fuzz_formats_save
