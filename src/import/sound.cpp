/*
 * Reads sound samples out of two archive layouts and packs them into one indexed blob. Both
 * readers walk fixed-size TAB records, check each record's range against the data and produce the
 * same bank structure: one takes a separate TAB and DAT, the other finds its banks through a
 * directory inside a single file and unwraps each WAV member. The index builder then takes those
 * banks, stores equal samples once and records where each entry's bytes lie. A reader stops at the
 * first bad record and returns no banks.
 */
#include "import/sound.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "platform/env.hpp"

namespace ruv::import {

namespace {

// The name fills bytes 0 to 17 of a record; the sample's offset follows at byte 18 and its length
// at byte 26.
constexpr std::size_t kNameField = 18;
// A TAB offset with this value marks a directory slot that provides no bank.
constexpr uint32_t kNoBank = 0xFFFFFFFF;
// Each directory row has six 16-byte slots, so a row takes 96 bytes.
constexpr std::size_t kSlots = 6;
constexpr std::size_t kSlotSize = 16;
constexpr std::size_t kRowSize = kSlots * kSlotSize;

uint16_t le16(std::span<const uint8_t> b, uint64_t at) {
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

uint32_t sound_le32(std::span<const uint8_t> b, uint64_t at) {
  return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
         (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// The array type admits just four-character tags plus their terminator. It checks the range
// itself, so a tag cut off by the end of the data does not match.
bool tag_at(std::span<const uint8_t> b, uint64_t at, const char (&tag)[5]) {
  return at + 4 <= b.size() && std::memcmp(b.data() + at, tag, 4) == 0;
}

// The record's name field up to its first zero byte, as stored.
std::string_view record_name(std::span<const uint8_t> record) {
  // The result points into the record and is not zero-terminated: a name that fills the field has
  // no zero byte. The record must hold at least 18 bytes.
  const char* text = reinterpret_cast<const char*>(record.data());
  std::size_t len = 0;
  while (len < kNameField && text[len] != 0) ++len;
  return {text, len};
}

// The stored name with `extension` (exact capitals) cut and ASCII letters lowercased.
std::string entry_name(std::string_view stored, std::string_view extension) {
  // With ".RAW", "KICK.RAW" becomes "kick" but "kick.raw" stays whole. Bytes outside A to Z are
  // left alone, so multi-byte UTF-8 characters survive.
  if (stored.ends_with(extension)) stored.remove_suffix(extension.size());
  std::string name(stored);
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return name;
}

std::string record_prefix(uint32_t bank, uint64_t record) {
  return "bank " + std::to_string(bank) + " record " + std::to_string(record);
}

Error non_ascii_name(uint32_t bank, uint64_t record) { return make_error(record_prefix(bank, record) + ": non-ASCII name"); }

// The "data" chunk of a RIFF WAVE member, checked to be mono 22050 Hz 8-bit.
Result<std::span<const uint8_t>> wave_samples(std::span<const uint8_t> member) {
  const uint64_t size = member.size();
  // 44 bytes is the smallest plain WAV: 12 of RIFF header, 24 of fmt chunk and 8 of data chunk
  // header. This also makes the first chunk header below readable.
  if (size <= 43 || !tag_at(member, 0, "RIFF") || !tag_at(member, 8, "WAVE")) {
    return make_error("not a RIFF WAV");
  }
  bool have_format = false;
  uint64_t at = 12;
  // On each pass the 8-byte chunk header at `at` lies within the member: the size check above
  // ensures it for the first pass, the check at the loop's end for later ones.
  for (;;) {
    const uint32_t chunk = sound_le32(member, at + 4);
    // Must come before the chunk's contents are read or returned. `at` is 64-bit, so a huge chunk
    // length cannot wrap the sum.
    if (at + 8 + chunk > size) return make_error("chunk spans past EOF");
    if (tag_at(member, at, "data")) {
      if (!have_format) return make_error("data chunk before fmt");
      return member.subspan(at + 8, chunk);
    }
    if (tag_at(member, at, "fmt ")) {
      // The fields read below reach up to byte 16 of the chunk.
      if (chunk < 16) return make_error("short fmt chunk");
      const uint16_t channels = le16(member, at + 8 + 2);
      const uint32_t rate = sound_le32(member, at + 8 + 4);
      const uint16_t bits = le16(member, at + 8 + 14);
      if (channels != 1 || rate != 22050 || bits != 8) {
        return make_error("unexpected format: " + std::to_string(channels) + "ch " + std::to_string(rate) + "Hz " +
                          std::to_string(bits) + "bit (schema is pcm8/22050)");
      }
      have_format = true;
    }
    // RIFF pads odd chunks to an even length: a 17-byte chunk advances by 8 + 17 + 1 = 26.
    at += 8 + uint64_t{chunk} + (chunk % 2);
    if (at + 8 > size) return make_error("no data chunk");
  }
}

}  // namespace

Result<SampleBank> read_sample_bank(uint32_t bank, std::span<const uint8_t> tab, std::span<const uint8_t> dat,
                                    bool trim) {
  if (tab.size() % kSoundTabRecordSize != 0) {
    return make_error("bank " + std::to_string(bank) + ": TAB is " + std::to_string(tab.size()) + " bytes, not " +
                      std::to_string(kSoundTabRecordSize) + "-byte records");
  }
  SampleBank out{bank, {}};
  const std::size_t records = tab.size() / kSoundTabRecordSize;
  for (std::size_t j = 0; j < records; ++j) {
    const auto record = tab.subspan(j * kSoundTabRecordSize, kSoundTabRecordSize);
    const std::string_view stored = record_name(record);
    // Checked ahead of the skip below, so a bad name in record 0 also fails the bank.
    if (!platform::is_valid_utf8(stored)) return non_ascii_name(bank, j);
    // Record 0 yields no entry, so entry ids start at 1 and equal the record's position.
    if (j == 0) continue;
    const uint32_t offset = sound_le32(record, 18);
    const uint32_t length = sound_le32(record, 26);
    // Widened to 64 bits because offset plus length can pass 32 bits and wrap to a small sum.
    if (uint64_t{offset} + length > dat.size()) {
      return make_error(record_prefix(bank, j) + " (" + std::string(stored) + "): " + std::to_string(offset) + "+" +
                        std::to_string(length) + " spans past DAT (" + std::to_string(dat.size()) + ")");
    }
    uint32_t kept = length;
    // Trimming cuts the last 16 bytes: 100 becomes 84. A sample shorter than 16 bytes becomes
    // empty but keeps its entry.
    if (trim) kept = length >= 16 ? length - 16 : 0;
    out.entries.push_back({entry_name(stored, ".RAW"), static_cast<uint32_t>(j), dat.subspan(offset, kept)});
  }
  return out;
}

Result<std::vector<SampleBank>> read_vn2_sound_dat(std::span<const uint8_t> file) {
  const uint64_t size = file.size();
  // The least possible file is a 12-byte count table plus the 4-byte directory offset at its very
  // end.
  if (size <= 15) return make_error("SOUND.DAT too short");
  const uint32_t directory = sound_le32(file, size - 4);
  if (uint64_t{directory} + 12 > size) {
    return make_error("directory offset " + std::to_string(directory) + " out of range");
  }
  int16_t counts[kSlots];
  int rows = 0;
  for (std::size_t i = 0; i < kSlots; ++i) {
    // Counts are signed. A negative one provides no rows, as it is below every row number, and
    // `rows` never drops below 0.
    counts[i] = static_cast<int16_t>(le16(file, directory + 2 * i));
    rows = std::max<int>(rows, counts[i]);
  }
  // Just the 12 bytes of counts were checked against the file size, so reads from the rows go
  // through this bounds check.
  auto field = [&](uint64_t at) -> Result<uint32_t> {
    if (at + 4 > size) return make_error("read past EOF at " + std::to_string(at));
    return sound_le32(file, at);
  };

  std::vector<SampleBank> banks;
  for (int m = 0; m < rows; ++m) {
    // Rows follow the counts directly: row 2 begins at directory + 12 + 192.
    const uint64_t row_at = uint64_t{directory} + 12 + kRowSize * static_cast<uint64_t>(m);
    // The first slot that provides this row: a real TAB offset and a count above the row.
    std::optional<uint64_t> slot_at;
    uint32_t tab_offset = 0;
    for (std::size_t i = 0; i < kSlots && !slot_at; ++i) {
      // With counts of 3 and 5 in the first two slots, row 3 passes over slot 0 and tries slot 1.
      // The slot's bytes are not read when its count is too low.
      if (counts[i] <= m) continue;
      const uint64_t at = row_at + kSlotSize * i;
      auto offset = field(at);
      if (!offset) return offset.error();
      if (*offset == kNoBank) continue;
      slot_at = at;
      tab_offset = *offset;
    }
    // A row without a usable slot is left out, but later banks still take their row number, so
    // bank numbers can have gaps.
    if (!slot_at) continue;
    // A slot holds the TAB's offset, then at +4 the base that record offsets count from, then at
    // +8 the TAB's length.
    auto base = field(*slot_at + 4);
    if (!base) return base.error();
    auto tab_length = field(*slot_at + 8);
    if (!tab_length) return tab_length.error();

    const uint32_t bank = static_cast<uint32_t>(m);
    const std::string bank_text = "bank " + std::to_string(bank);
    if (uint64_t{tab_offset} + *tab_length > size) return make_error(bank_text + ": index out of range");
    const auto tab = file.subspan(tab_offset, *tab_length);
    // Tested before the record loop, which would otherwise read packed bytes as names and offsets.
    if (tab.size() >= 3 && std::memcmp(tab.data(), "RNC", 3) == 0) {
      return make_error(bank_text + ": RNC-compressed index \u2014 unsupported (not seen in retail store data)");
    }

    SampleBank out{bank, {}};
    // Division drops a partial record at the end, where read_sample_bank refuses it. A TAB with
    // fewer than two records gives a bank without entries.
    const std::size_t records = tab.size() / kSoundTabRecordSize;
    for (std::size_t j = 1; j < records; ++j) {
      const auto record = tab.subspan(j * kSoundTabRecordSize, kSoundTabRecordSize);
      const std::string_view stored = record_name(record);
      if (!platform::is_valid_utf8(stored)) return non_ascii_name(bank, j);
      const std::string where = record_prefix(bank, j) + " (" + std::string(stored) + ")";
      // Record offsets are relative to the slot's base; the sum is made in 64 bits so that it
      // cannot wrap before the range check.
      const uint64_t start = uint64_t{*base} + sound_le32(record, 18);
      const uint32_t length = sound_le32(record, 26);
      if (start + length > size) return make_error(where + ": data out of range");
      auto samples = wave_samples(file.subspan(start, length));
      // Puts the bank, record and name on an error that wave_samples reports without them.
      if (!samples) return samples.error_context(where);
      out.entries.push_back({entry_name(stored, ".WAV"), static_cast<uint32_t>(j), *samples});
    }
    banks.push_back(std::move(out));
  }
  return banks;
}

std::string to_string(const SoundBlobOverflow& error) {
  return record_prefix(error.bank, error.id) + " (" + error.name + "): sounds.bin would pass " +
         std::to_string(UINT32_MAX) + " bytes";
}

// Works in two passes: the first assigns offsets and finds duplicates, the second copies. Samples
// of 100 bytes A, 50 bytes B and A again get offsets 0, 100 and 0, and the blob is 150 bytes. The
// map's keys and the pieces point into `banks`, which must stay unchanged until the copy is done.
ResultOf<formats::SoundSamples, SoundBlobOverflow> build_sound_index(const std::vector<SampleBank>& banks,
                                                                      uint32_t sample_rate) {
  formats::SoundSamples out;
  out.index.sample_rate = sample_rate;
  out.index.encoding = "pcm8";
  // Keyed by the sample bytes themselves: a lookup compares content, not only a hash.
  std::unordered_map<std::string_view, uint32_t> stored;
  // The blob's samples in order, copied once their length is known to fit.
  std::vector<std::span<const uint8_t>> pieces;
  uint64_t length = 0;
  for (const SampleBank& bank : banks) {
    formats::SoundBankIndex index{bank.bank, {}};
    for (const SampleEntry& entry : bank.entries) {
      const std::string_view bytes(reinterpret_cast<const char*>(entry.sample.data()), entry.sample.size());
      // The 0 is a placeholder, replaced below by the real offset before an index entry uses it.
      auto [it, added] = stored.try_emplace(bytes, 0);
      if (added) {
        // Checked before the offset is narrowed, so offsets and the total length fit in 32 bits. A
        // duplicate adds nothing and cannot overflow.
        if (length + entry.sample.size() > UINT32_MAX) return SoundBlobOverflow{bank.bank, entry.id, entry.name};
        it->second = static_cast<uint32_t>(length);
        length += entry.sample.size();
        pieces.push_back(entry.sample);
      }
      // Duplicates keep their own id and name and share the first copy's offset.
      index.entries.push_back({entry.id, entry.name, it->second, static_cast<uint32_t>(entry.sample.size())});
    }
    out.index.banks.push_back(std::move(index));
  }
  out.data.reserve(static_cast<size_t>(length));
  // Pieces are in the order their offsets were assigned; another order would make the index point
  // at the wrong bytes.
  for (std::span<const uint8_t> piece : pieces) out.data.insert(out.data.end(), piece.begin(), piece.end());
  return out;
}

}  // namespace ruv::import
