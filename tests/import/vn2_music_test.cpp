/*
 * Tests the reading of one bank's songs from MUSIC.DAT and the step that unpacks RNC blocks. The
 * helpers build small files from bytes: events go into containers, containers and a header block
 * make a bank, and music_dat joins the banks and ends the file with the offset of its section. The
 * first test expects the same songs and the same notice from several encodings of one bank. The
 * second gives the reader damaged or mismatched files and pins the text of the refusals. The third
 * calls unpack_if_rnc directly, without a music file around it.
 */
#include "import/vn2_music.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/audio_data.hpp"
#include "support/music_bytes.hpp"
#include "support/rnc_packer.hpp"

namespace ruv::import::vn2_music_test {
namespace {

using test::Bytes;
using test::iff;
using test::GmBank;
using test::music_dat;
using test::operator+;

Bytes b(std::initializer_list<int> values) {
  Bytes out;
  for (int v : values) out.push_back(static_cast<uint8_t>(v));
  return out;
}
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }
// Overwrites four bytes in place, low byte first, so at + 4 must not exceed the size.
void set32(Bytes& bytes, std::size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
Bytes packed(const Bytes& data) { return test::rnc_pack(data, {}); }

// The end-of-track meta event. It must stay defined above kOtherBank, whose initialiser uses it
// through program_events: constants of one source file are set up in the order of their
// definitions.
const Bytes kEnd = b({0xFF, 0x2F, 0x00});

// A song whose only event is program `program` on channel 0 at tick `tick`.
Bytes program_events(uint8_t program, uint8_t tick) { return b({tick, 0xC0, program}) + kEnd; }
// What program_events should decode to. The tick appears twice, for the event and for the song,
// because kEnd follows the program change without a delay.
XmiSong program_song(uint8_t program, uint32_t tick) {
  XmiEvent e;
  e.kind = XmiEventKind::program;
  e.data1 = program;
  e.tick = tick;
  return {{e}, tick, 0};
}

// Takes slot 0 while the test reads bank 1, so a reader that ignored the bank number would return
// OTHER with program 9.
const GmBank kOtherBank{test::music_header_block({"OTHER"}), test::xmi_container({program_events(9, 9)})};

TEST(ImportVn2Music, SongsOfABank) {
  // A loop start at tick 5 in the first song.
  const Bytes looped = b({0x05, 0xB0, 116, 0, 0xC0, 0x01}) + kEnd;
  // Two containers serve three name slots: the empty second name has to be skipped, which pairs
  // the third name with the second container.
  const Bytes blob = test::xmi_container({looped}) + test::xmi_container({program_events(2, 7)});
  const Bytes header = test::music_header_block({"Th\xE9me", "", "BATTLE_OF_EIGHTEEN"});
  const std::vector<NamedXmiSong> songs = {{"Th\xC3\xA9me", program_song(1, 5)},
                                           {"BATTLE_OF_EIGHTEEN", program_song(2, 7)}};
  // Only names 0 to 2 are read from a 145-byte header: slot 3 (bytes 128 to 145) is not.
  Bytes short_header = test::music_header_block({"Th\xE9me", "", "BATTLE_OF_EIGHTEEN", "UNREAD"});
  short_header.resize(145);
  // A marker in the blob's last 12 bytes starts no container.
  const Bytes tail_marker = blob + text("FORM") + b({0, 0, 0, 0}) + text("XDIR");

  const struct {
    const char* what;
    Bytes file;
  } cases[] = {
      {"stored", music_dat(2, {kOtherBank, {header, blob}})},
      {"both blocks packed", music_dat(2, {kOtherBank, {packed(header), packed(blob)}})},
      {"short header", music_dat(2, {kOtherBank, {short_header, blob}})},
      {"marker at the end", music_dat(2, {kOtherBank, {header, tail_marker}})},
  };
  for (const auto& c : cases) {
    std::vector<std::string> notices;
    auto got = read_vn2_music_dat(c.file, 1, [&](std::string_view line) { notices.emplace_back(line); });
    ASSERT_TRUE(got.ok()) << c.what << ": " << got.error().message;
    EXPECT_EQ(*got, songs) << c.what;
    // Exactly one notice is expected per file. The loop controller shows up only here, since the
    // expected song holds nothing but its program change.
    EXPECT_EQ(notices, std::vector<std::string>{"note: cc116 FOR-loop start at tick 5 \u2014 mid-song loop "
                                                "flattened (plays through once)"})
        << c.what;
  }
}

TEST(ImportVn2Music, Refusals) {
  const Bytes one = test::xmi_container({program_events(1, 0)});
  const GmBank good{test::music_header_block({"A"}), one};

  Bytes far_section = music_dat(1, {good});
  // The file's last four bytes hold the section offset. It now points at the final byte, where the
  // section's count cannot fit.
  set32(far_section, far_section.size() - 4, static_cast<uint32_t>(far_section.size() - 1));
  Bytes wrapped_section = music_dat(1, {good});
  // Adding anything to this offset in 32 bits wraps to a small number, which a plain comparison
  // with the file size would accept.
  set32(wrapped_section, wrapped_section.size() - 4, 0xFFFFFFFF);
  // A section whose bank entry lies past the end: count 1 and nothing more.
  Bytes short_section = text("XXXX") + b({1, 0, 0xCC, 0xCC});
  // The file is now 12 bytes long with its section at 4, so the entry field at 4 + 8 = 12 lies
  // just past the end.
  test::put_le32(short_section, 4);
  // Bank 1's entry runs into the section offset.
  Bytes short_entry = music_dat(2, {good});
  // With one bank stored, the section takes the 64 bytes before the final offset. The same
  // position holds for the one-bank files below, which differ from this one in the count.
  const std::size_t section = short_entry.size() - 4 - 64;
  Bytes header_wraps = music_dat(1, {good});
  // Only the offset changes; 0xFFFFFFF0 plus a length of 16 or more wraps past zero in 32 bits.
  set32(header_wraps, section + 8, 0xFFFFFFF0);
  Bytes blob_wraps = music_dat(1, {good});
  set32(blob_wraps, section + 12, 0xFFFFFFF0);

  const struct {
    const char* what;
    Bytes file;
    uint32_t bank;
    std::string text;
  } cases[] = {
      {"11 bytes", Bytes(11, 0), 0, "MUSIC.DAT too short"},
      {"section at the last byte", far_section, 0, "driver index out of range"},
      {"section offset wraps", wrapped_section, 0, "driver index out of range"},
      {"bank past the count", music_dat(2, {good, good}), 2, "GM section has 2 banks, wanted 2"},
      {"negative count", music_dat(-1, {good}), 0, "GM section has -1 banks, wanted 0"},
      {"entry past the end", short_section, 0, "MUSIC.DAT truncated at 12"},
      {"second entry past the end", short_entry, 1, "MUSIC.DAT truncated at " + std::to_string(section + 64 + 8)},
      {"header wraps", header_wraps, 0, "header block out of range"},
      {"blob wraps", blob_wraps, 0, "XMI blob out of range"},
      {"short RNC header", music_dat(1, {{text("RNC") + Bytes(14, 1), one}}), 0, "RNC: not an RNC container"},
      {"more markers than names", music_dat(1, {{test::music_header_block({"A"}), one + one}}), 0,
       "header names 1 vs XMI containers 2"},
      {"more names than markers", music_dat(1, {{test::music_header_block({"A", "B"}), one}}), 0,
       "header names 2 vs XMI containers 1"},
      {"two songs in a container",
       music_dat(1, {{test::music_header_block({"Battle"}), test::xmi_container({program_events(1, 0), program_events(2, 0)})}}), 0,
       "Battle: 2 EVNTs in one container"},
      {"a container without songs", music_dat(1, {{test::music_header_block({"Battle"}), test::xmi_directory(0)}}), 0,
       "Battle: not an XMI container"},
      {"a song without end-of-track", music_dat(1, {{test::music_header_block({"Battle"}), test::xmi_container({b({0xC0, 0x01})})}}), 0,
       "Battle: EVNT ended without end-of-track"},
  };
  for (const auto& c : cases) {
    auto got = read_vn2_music_dat(c.file, c.bank, [](std::string_view) {});
    ASSERT_FALSE(got.ok()) << c.what;
    EXPECT_EQ(got.error().message, c.text) << c.what;
  }
}

TEST(ImportVn2Music, UnpackIfRnc) {
  const Bytes data = text("a block that is stored packed, packed, packed");
  const struct {
    const char* what;
    Bytes in;
    Bytes out;
    const char* error;  // the text, or its beginning when `prefix`
    bool prefix = false;
  } cases[] = {
      {"empty", {}, {}, nullptr},
      {"two bytes RN", text("RN"), text("RN"), nullptr},
      {"plain", text("XMIDFORM"), text("XMIDFORM"), nullptr},
      {"packed", packed(data), data, nullptr},
      {"three bytes RNC", text("RNC"), {}, "RNC: not an RNC container"},
      {"17 bytes", text("RNC") + Bytes(14, 0), {}, "RNC: not an RNC container"},
      {"damaged", [&] {
         Bytes p = packed(data);
         // Changes the last packed byte and leaves the header whole, so the block is still
         // recognised and fails on its checksum.
         p.back() ^= 0x55;
         return p;
       }(),
       {}, "RNC: packed CRC mismatch: ", true},
  };
  for (const auto& c : cases) {
    auto got = unpack_if_rnc(c.in);
    // A null error marks input that must succeed. Without the letters RNC in front, bytes pass
    // through unchanged; those three letters alone already commit the input to being a container.
    if (c.error) {
      ASSERT_FALSE(got.ok()) << c.what;
      const std::string message = got.error().message;
      // The checksum message continues after the prefix, so only its beginning is compared.
      EXPECT_EQ(c.prefix ? message.substr(0, std::string(c.error).size()) : message, c.error) << c.what;
    } else {
      ASSERT_TRUE(got.ok()) << c.what << ": " << got.error().message;
      EXPECT_EQ(*got, c.out) << c.what;
    }
  }
}

}  // namespace
}  // namespace ruv::import::vn2_music_test
