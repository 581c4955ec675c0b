/*
 * Tests reading sampled sounds from SOUND.DAT files and DAT/TAB pairs, and packing them into one
 * blob with an index. A Python script makes the tone files once per run; the tests wrap them in
 * containers, sometimes damaged, and compare the samples read back with the raw tones. The readers
 * return views into the caller's bytes, so the buffers have to outlive the banks, right up to
 * build_sound_index. The script is then run again to check the written blob and index
 * independently.
 */
#include "import/sound.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "formats/bundle_records.hpp"
#include "formats/json_record.hpp"
#include "support/audio_data.hpp"
#include "support/python_ref.hpp"
#include "support/file_bytes.hpp"

namespace ruv::import::sound_test {
namespace {

using Bytes = std::vector<uint8_t>;
using test::Member;
using test::raw_bank;
using test::RawBank;
using test::sound_dat;
using test::tab_record;

const std::string kFixtureScript = std::string(RUV_TEST_SOURCE_DIR) + "/sound_fixture.py";

// Appends in little-endian order, which the sizes and offsets in these containers use.
void put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// Overwrites four bytes in place, so at + 4 must not pass the end of b.
void set32(Bytes& b, std::size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Bytes of a sox-made fixture file ("tone_a.wav", "tone_a.raw", ...), made once per test run.
class SoundFixtures {
 public:
  static const Bytes& file(const std::string& name) {
    static SoundFixtures fixtures;
    auto it = fixtures.files_.find(name);
    EXPECT_NE(it, fixtures.files_.end()) << name;
    return it->second;
  }
  static const std::string& dir() {
    // Asking for a file forces the construction; before that dir_ is still empty.
    file("tone_a.raw");
    return dir_;
  }

 private:
  SoundFixtures() {
    dir_ = test::temp_path("sound-banks");
    const auto run = test::run_python(RUV_PYTHON3, kFixtureScript, {"make", dir_}, "");
    EXPECT_EQ(run.exit_code, 0) << run.out;
    // The contents are read once here, so files a test later writes into the same directory do not
    // show up in the map.
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
      files_[entry.path().filename().string()] = ruv::test::read_file_bytes(entry.path());
    }
  }
  ~SoundFixtures() {
    // With an error code, a failed removal is not thrown out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  // Static, so that dir() can return it without the instance. It is initialised before the tests
  // run and the instance is created during them, so it is still alive when the destructor uses it.
  static inline std::string dir_;
  std::map<std::string, Bytes> files_;
};

const Bytes& fx(const std::string& name) { return SoundFixtures::file(name); }

// --- RIFF WAVE members ---------------------------------------------------------------------------

struct Chunk {
  std::string tag;
  Bytes body;
};

// The chunks of a sox-made WAVE file (found by walking it here, for rebuilding variants).
std::vector<Chunk> wave_chunks(const Bytes& wav) {
  std::vector<Chunk> out;
  // Skips "RIFF", the file size and "WAVE".
  std::size_t at = 12;
  while (at + 8 <= wav.size()) {
    // The top byte is widened first, since shifting it left by 24 as an int could reach the sign
    // bit.
    const uint32_t size = wav[at + 4] | (wav[at + 5] << 8) | (wav[at + 6] << 16) | (uint32_t{wav[at + 7]} << 24);
    out.push_back({std::string(wav.begin() + at, wav.begin() + at + 4),
                   Bytes(wav.begin() + at + 8, wav.begin() + at + 8 + size)});
    // Chunks start at even offsets. An odd size is followed by one padding byte that the size does
    // not count.
    at += 8 + size + (size % 2);
  }
  return out;
}

// The reverse of wave_chunks. "WAVE" goes into the body first because the outer size counts it. A
// padding byte is left out of its chunk's size but included in the outer one, so a 3-byte chunk
// takes 8 + 3 + 1 bytes.
Bytes riff(const std::vector<Chunk>& chunks) {
  Bytes body = {'W', 'A', 'V', 'E'};
  for (const Chunk& c : chunks) {
    body.insert(body.end(), c.tag.begin(), c.tag.end());
    put32(body, static_cast<uint32_t>(c.body.size()));
    body.insert(body.end(), c.body.begin(), c.body.end());
    if (c.body.size() % 2) body.push_back(0);
  }
  Bytes out = {'R', 'I', 'F', 'F'};
  put32(out, static_cast<uint32_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// Returns a copy that the caller may alter. A missing tag fails the test and yields an empty
// chunk.
Chunk chunk_of(const std::string& wav, const std::string& tag) {
  for (const Chunk& c : wave_chunks(fx(wav))) {
    if (c.tag == tag) return c;
  }
  ADD_FAILURE() << wav << " has no " << tag;
  return {};
}

// --- SOUND.DAT -------------------------------------------------------------------------------------

// A one-bank SOUND.DAT holding one member.
Bytes one_member(const std::string& name, const Bytes& member) {
  return sound_dat({1, 0, 0, 0, 0, 0}, {{0, 0, {{name, member}}}});
}

struct WantEntry {
  std::string name;
  uint32_t id;
  Bytes sample;
};
struct WantBank {
  uint32_t bank;
  std::vector<WantEntry> entries;
};

// The size checks guard the indexing below. They return from this helper alone, so the calling
// test goes on. Samples are copied to compare them by content, not by address.
void expect_banks(const std::vector<SampleBank>& got, const std::vector<WantBank>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t b = 0; b < want.size(); ++b) {
    EXPECT_EQ(got[b].bank, want[b].bank);
    ASSERT_EQ(got[b].entries.size(), want[b].entries.size()) << "bank " << want[b].bank;
    for (std::size_t e = 0; e < want[b].entries.size(); ++e) {
      const SampleEntry& g = got[b].entries[e];
      const WantEntry& w = want[b].entries[e];
      EXPECT_EQ(g.name, w.name);
      EXPECT_EQ(g.id, w.id);
      EXPECT_EQ(Bytes(g.sample.begin(), g.sample.end()), w.sample) << w.name;
    }
  }
}

// Rows 0, 1 and 3 hold banks; row 2 has none. Row 1's slot 0 has a bank but a count not
// above 1, its slot 1 is unused, so slot 2 gives the bank. Count 0xFFFF is -1, not 65535 rows.
Bytes main_sound_dat() {
  // The 3-byte LIST needs a padding byte, so a reader that ignores padding would miss the data
  // chunk after it.
  Bytes odd_chunk = riff({chunk_of("tone_a.wav", "fmt "), {"LIST", {'a', 'b', 'c'}}, chunk_of("tone_a.wav", "data")});
  Chunk fmt3 = chunk_of("tone_c.wav", "fmt ");
  // The first field of a fmt chunk is the format tag. The member is still expected to be read:
  // channels, rate and bit depth are what the refusal cases below test.
  fmt3.body[0] = 3;
  const Bytes tag3 = riff({fmt3, chunk_of("tone_c.wav", "data")});
  return sound_dat({1, 4, 4, 0, 0xFFFF, 0},
                   {{0, 0, {{"FIRE.WAV", fx("tone_a.wav")}, {"Fire.wav", fx("tone_b.wav")}}, 4},
                    {1, 0, {{"DECOY.WAV", fx("tone_c.wav")}}},
                    {1, 2, {{"ODD.WAV", odd_chunk}, {"TAG3.WAV", tag3}}},
                    {3, 2, {{"EIGHTEEN_CHARS_ABC", fx("tone_b.wav")}}}});
}

TEST(ImportSound, SoundDatBanksFromRowsAndSlots) {
  const Bytes dat = main_sound_dat();
  auto banks = read_vn2_sound_dat(dat);
  ASSERT_TRUE(banks.ok()) << banks.error().message;
  // An upper-case .WAV is removed and the rest put in lower case. "Fire.wav" keeps its ending,
  // which also keeps it apart from "FIRE.WAV". Record numbers start at 1 in each bank. The
  // 18-character name fills its field in the TAB record completely.
  expect_banks(*banks, {{0, {{"fire", 1, fx("tone_a.raw")}, {"fire.wav", 2, fx("tone_b.raw")}}},
                        {1, {{"odd", 1, fx("tone_a.raw")}, {"tag3", 2, fx("tone_c.raw")}}},
                        {3, {{"eighteen_chars_abc", 1, fx("tone_b.raw")}}}});
  // Samples are views into the file.
  const uint8_t* first = (*banks)[0].entries[0].sample.data();
  EXPECT_TRUE(first >= dat.data() && first < dat.data() + dat.size());
}

TEST(ImportSound, SoundDatRefusals) {
  const Bytes tone = fx("tone_a.wav");
  Bytes not_riff = tone;
  not_riff[3] = 'X';
  // One byte less than the 44 of a plain WAVE header.
  Bytes short_member(tone.begin(), tone.begin() + 43);
  Bytes spans = tone;
  // The samples start at byte 44, so a size equal to the whole file's runs 44 bytes past the end.
  set32(spans, 40, static_cast<uint32_t>(tone.size()));  // the data chunk's size
  Chunk short_fmt = chunk_of("tone_a.wav", "fmt ");
  short_fmt.body.resize(15);
  const Chunk data = chunk_of("tone_a.wav", "data");
  const Chunk fmt = chunk_of("tone_a.wav", "fmt ");
  // The 40-byte filler keeps the member above the minimum length, so the missing data chunk is
  // what gets reported.
  const Bytes no_data = riff({fmt, {"LIST", Bytes(40, 'x')}});
  Bytes rnc_index = one_member("A.WAV", tone);
  // Counts back from the end: 4 bytes of directory offset, one row of six 16-byte slots, and six
  // 2-byte counts. Slot 0 begins 12 bytes into the directory with its TAB offset, followed by the
  // data base.
  const std::size_t directory = rnc_index.size() - 4 - 12 - 96;
  // Two bytes are enough as long as the TAB starts below 65536.
  const uint32_t tab = rnc_index[directory + 12] | (rnc_index[directory + 13] << 8);
  std::memcpy(rnc_index.data() + tab, "RNC", 3);
  Bytes index_wraps = one_member("A.WAV", tone);
  set32(index_wraps, directory + 12, 0xFFFFFFF0);  // + TAB length wraps in 32 bits
  Bytes data_wraps = one_member("A.WAV", tone);
  set32(data_wraps, directory + 12 + 4, 0xFFFFFFF8);  // data base + record offset wraps
  Bytes bad_name = one_member("A\xC3.WAV", tone);
  // Sixteen bytes is the least the reader accepts, as the 15-byte case shows. The last four hold
  // the directory offset.
  Bytes far_directory(16, 0);
  set32(far_directory, 12, 5);  // 5 + 12 > 16
  Bytes wrapped_directory(16, 0);
  set32(wrapped_directory, 12, 0xFFFFFFF8);
  // Only slot 5 provides row 0, and its fields lie past the file's end.
  Bytes past_eof = {'x', 'x', 'x', 'x', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0};
  // The last four bytes place the directory at 4. Its counts take 12 bytes, so the row starts at
  // 16 and slot 5 at 16 + 5 * 16 = 96, the position named in the expected error.
  put32(past_eof, 4);

  const struct {
    const char* what;
    Bytes file;
    std::string text;
  } cases[] = {
      {"15 bytes", Bytes(15, 0), "SOUND.DAT too short"},
      {"directory past the end", far_directory, "directory offset 5 out of range"},
      {"directory offset wraps", wrapped_directory, "directory offset 4294967288 out of range"},
      {"slot fields past the end", past_eof, "read past EOF at 96"},
      {"TAB wraps", index_wraps, "bank 0: index out of range"},
      {"packed TAB", rnc_index, "bank 0: RNC-compressed index \u2014 unsupported (not seen in retail store data)"},
      {"name not UTF-8", bad_name, "bank 0 record 1: non-ASCII name"},
      {"member wraps", data_wraps, "bank 0 record 1 (A.WAV): data out of range"},
      {"not RIFF", one_member("A.WAV", not_riff), "bank 0 record 1 (A.WAV): not a RIFF WAV"},
      {"43 bytes", one_member("A.WAV", short_member), "bank 0 record 1 (A.WAV): not a RIFF WAV"},
      {"chunk past the end", one_member("A.WAV", spans), "bank 0 record 1 (A.WAV): chunk spans past EOF"},
      {"data first", one_member("A.WAV", riff({data, fmt})), "bank 0 record 1 (A.WAV): data chunk before fmt"},
      {"short fmt", one_member("A.WAV", riff({short_fmt, data})), "bank 0 record 1 (A.WAV): short fmt chunk"},
      {"no data", one_member("A.WAV", no_data), "bank 0 record 1 (A.WAV): no data chunk"},
      {"stereo", one_member("S.WAV", fx("stereo.wav")),
       "bank 0 record 1 (S.WAV): unexpected format: 2ch 22050Hz 8bit (schema is pcm8/22050)"},
      {"16 bits", one_member("W.WAV", fx("wide.wav")),
       "bank 0 record 1 (W.WAV): unexpected format: 1ch 22050Hz 16bit (schema is pcm8/22050)"},
      {"44100 Hz", one_member("F.WAV", fx("fast.wav")),
       "bank 0 record 1 (F.WAV): unexpected format: 1ch 44100Hz 8bit (schema is pcm8/22050)"},
  };
  for (const auto& c : cases) {
    auto got = read_vn2_sound_dat(c.file);
    ASSERT_FALSE(got.ok()) << c.what;
    EXPECT_EQ(got.error().message, c.text) << c.what;
  }
}

// --- First-game DAT/TAB banks ---------------------------------------------------------------------

TEST(ImportSound, SampleBankEntries) {
  const RawBank bank = raw_bank({{"FIRE.RAW", fx("tone_a.raw")}, {"Fire.raw", fx("tone_b.raw")},
                                 {"EIGHTEEN_CHARS_ABC", fx("tone_c.raw")}});
  // The last argument asks for the 16 trailing bytes of each member to be cut off. The bank number
  // is passed through to the result.
  auto trimmed = read_sample_bank(4, bank.tab, bank.dat, true);
  ASSERT_TRUE(trimmed.ok()) << trimmed.error().message;
  expect_banks({*trimmed}, {{4, {{"fire", 1, fx("tone_a.raw")}, {"fire.raw", 2, fx("tone_b.raw")},
                                 {"eighteen_chars_abc", 3, fx("tone_c.raw")}}}});

  // Without trimming a member is its whole length (music archives).
  auto whole = read_sample_bank(4, bank.tab, bank.dat, false);
  ASSERT_TRUE(whole.ok());
  Bytes with_trailer = fx("tone_b.raw");
  // raw_bank ends its members with sixteen 0x7F bytes, which show up when nothing is trimmed.
  with_trailer.insert(with_trailer.end(), 16, 0x7F);
  EXPECT_EQ(Bytes(whole->entries[1].sample.begin(), whole->entries[1].sample.end()), with_trailer);

  // A 64-byte TAB gives record 1 only; lengths 10 and 100 trimmed give 0 and 84 bytes.
  Bytes dat = fx("tone_b.raw");
  const struct {
    uint32_t length;
    std::size_t kept;
  } lengths[] = {{10, 0}, {16, 0}, {17, 1}, {100, 84}};
  // Trimming stops at zero instead of wrapping: 10 and 16 bytes both leave nothing, 17 leaves one.
  for (const auto& l : lengths) {
    Bytes tab = tab_record("HEAD", 0, 0);
    Bytes r = tab_record("X.RAW", 5, l.length);
    tab.insert(tab.end(), r.begin(), r.end());
    auto got = read_sample_bank(0, tab, dat, true);
    ASSERT_TRUE(got.ok());
    ASSERT_EQ(got->entries.size(), 1u);
    EXPECT_EQ(got->entries[0].id, 1u);
    EXPECT_EQ(got->entries[0].sample.size(), l.kept) << l.length;
    // Even an emptied sample still points at its place in the DAT.
    EXPECT_EQ(got->entries[0].sample.data(), dat.data() + 5);
  }
}

TEST(ImportSound, SampleBankRefusals) {
  const RawBank good = raw_bank({{"FIRE.RAW", fx("tone_a.raw")}});
  // Record 0 yields no entry, but its name is checked all the same.
  RawBank bad_record0 = raw_bank({{"FIRE.RAW", fx("tone_a.raw")}}, "\x80HEAD");
  Bytes past_end = good.tab;
  // Record 1 starts at byte 32 of the TAB, with its offset field at 18 and its length at 26. The
  // DAT holds this one member, so moving its start to 10 pushes its end past the DAT.
  set32(past_end, 32 + 18, 10);
  Bytes wraps = good.tab;
  // 0xFFFFFFFF + 2 is 1 in 32 bits and would pass a bounds check done in that width.
  set32(wraps, 32 + 18, 0xFFFFFFFF);
  set32(wraps, 32 + 26, 2);
  Bytes odd = good.tab;
  odd.resize(40);

  const struct {
    const char* what;
    Bytes tab;
    Bytes dat;
    std::string text;
  } cases[] = {
      {"TAB of 40 bytes", odd, good.dat, "bank 7: TAB is 40 bytes, not 32-byte records"},
      {"record 0 name", bad_record0.tab, good.dat, "bank 7 record 0: non-ASCII name"},
      {"member past DAT", past_end, good.dat,
       "bank 7 record 1 (FIRE.RAW): 10+237 spans past DAT (" + std::to_string(good.dat.size()) + ")"},
      {"offset wraps", wraps, good.dat,
       "bank 7 record 1 (FIRE.RAW): 4294967295+2 spans past DAT (" + std::to_string(good.dat.size()) + ")"},
  };
  for (const auto& c : cases) {
    auto got = read_sample_bank(7, c.tab, c.dat, true);
    ASSERT_FALSE(got.ok()) << c.what;
    EXPECT_EQ(got.error().message, c.text) << c.what;
  }
}

// --- sounds.bin and sounds.json ---------------------------------------------------------------------

TEST(ImportSound, IndexStoresEachSampleOnceCheckedByPython) {
  // Two records share the same tone and one has no samples, so the index has both a repeat and an
  // empty sample to handle.
  const RawBank raw = raw_bank({{"FIRE.RAW", fx("tone_a.raw")}, {"SAME.RAW", fx("tone_a.raw")},
                                {"EMPTY.RAW", {}}, {"OTHER.RAW", fx("tone_c.raw")}});
  auto vn1 = read_sample_bank(2, raw.tab, raw.dat, true);
  ASSERT_TRUE(vn1.ok());
  const Bytes dat = main_sound_dat();
  auto vn2 = read_vn2_sound_dat(dat);
  ASSERT_TRUE(vn2.ok());
  std::vector<SampleBank> banks = {*vn1};
  // Order matters: a sample is stored where it first appears, so this bank decides the start of
  // the blob. The vn2 samples still point into dat, which has to live until the index is built.
  banks.insert(banks.end(), vn2->begin(), vn2->end());

  auto built = build_sound_index(banks, 22050);
  ASSERT_TRUE(built.ok()) << to_string(built.error());
  const formats::SoundSamples& baked = *built;
  // tone_a, the empty sample, tone_c, tone_b: each once.
  EXPECT_EQ(baked.data.size(), fx("tone_a.raw").size() + fx("tone_c.raw").size() + fx("tone_b.raw").size());
  // The third record comes after tone_a and its repeat, and the repeat added nothing, so the blob
  // is one tone long at that point.
  EXPECT_EQ(baked.index.banks[0].entries[2].offset, fx("tone_a.raw").size());  // empty: blob length then

  const std::string dir = SoundFixtures::dir();
  // Both streams are temporaries closed at the end of their statements, so the Python process
  // started below finds complete files.
  std::ofstream(dir + "/sounds.bin", std::ios::binary)
      .write(reinterpret_cast<const char*>(baked.data.data()), static_cast<std::streamsize>(baked.data.size()));
  std::ofstream(dir + "/sounds.json") << formats::to_json_text(baked.index, formats::JsonWriter::Style::pretty);
  // One list per bank, giving record number, name and the fixture that holds the samples; null
  // marks the empty one.
  const std::string expected = R"([
    [[1, "fire", "tone_a.raw"], [2, "same", "tone_a.raw"], [3, "empty", null], [4, "other", "tone_c.raw"]],
    [[1, "fire", "tone_a.raw"], [2, "fire.wav", "tone_b.raw"]],
    [[1, "odd", "tone_a.raw"], [2, "tag3", "tone_c.raw"]],
    [[1, "eighteen_chars_abc", "tone_b.raw"]]])";
  const auto run = test::run_python(RUV_PYTHON3, kFixtureScript, {"check", dir}, expected);
  EXPECT_EQ(run.exit_code, 0) << run.out;
  // 4 + 2 + 2 + 1 entries make 9. The distinct samples are three tones and the empty one, shared
  // across banks as well as within one.
  EXPECT_NE(run.out.find("ok 9 entries, 4 distinct samples"), std::string::npos) << run.out;
}


// The index keeps 32-bit offsets and lengths, so the distinct samples of one call must fit in
// 4294967295 bytes. A small bank can reach past that: record j of this one is the DAT's first
// 65535 + j bytes, all distinct, 1.5 MiB of TAB over 111 KiB of DAT. The call is refused at
// the record that would pass the limit, before anything is copied.
TEST(ImportSound, IndexPastItsOffsetsIsRefused) {
  // Through record 47975 the lengths add up to 4294865925, which still fits. The last record adds
  // 113511 and brings the sum to 4294979436.
  constexpr uint32_t kRecords = 47976;  // 65536 + ... + 113510 passes 2^32 - 1 at the last
  Bytes tab = tab_record("HEAD", 0, 0);
  for (uint32_t j = 1; j <= kRecords; ++j) {
    // The records all start at offset 0 and overlap. Their lengths differ, so no two samples are
    // equal and none can be merged.
    const Bytes r = tab_record("LOUD.RAW", 0, 65535 + j);
    tab.insert(tab.end(), r.begin(), r.end());
  }
  // Exactly as long as the last record, so the records lie within the DAT and reading the bank
  // succeeds.
  const Bytes dat(65535 + kRecords, 0x80);
  // Trimming must stay off: 16 bytes less per record would take 767616 off the sum and bring it
  // back under the limit.
  auto bank = read_sample_bank(3, tab, dat, false);
  ASSERT_TRUE(bank.ok()) << bank.error().message;
  auto baked = build_sound_index({*bank}, 22050);
  ASSERT_FALSE(baked.ok());
  EXPECT_EQ(to_string(baked.error()), "bank 3 record 47976 (loud): sounds.bin would pass 4294967295 bytes");
  // The bank number is also a field of the error, apart from the text that to_string builds.
  EXPECT_EQ(baked.error().bank, 3u);

}

}  // namespace
}  // namespace ruv::import::sound_test
