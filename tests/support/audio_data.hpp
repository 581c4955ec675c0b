#pragma once
// Byte builders for the audio originals of both games, made at test time: the first game's
// 32-byte-record DAT/TAB sample banks and AdLib instrument banks, the second game's SOUND.DAT
// of WAVE members and its MUSIC.DAT of XMI songs. No byte comes from an original game.
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/world_install.hpp"

namespace ruv::test {

using Bytes = std::vector<uint8_t>;

// --- Sample banks ---------------------------------------------------------------------------------

// One 32-byte TAB record: name (cut to 18 bytes), offset at 18, length at 26, filler elsewhere.
Bytes tab_record(const std::string& name, uint32_t offset, uint32_t length);

struct Member {
  std::string name;
  Bytes bytes;
};

// A first-game bank: record 0 named `record0`, then one record per member; each member in the
// DAT is followed by `trailer` bytes 0x7F that its record's length covers.
struct RawBank {
  Bytes tab;
  Bytes dat;
};
RawBank raw_bank(const std::vector<Member>& members, const std::string& record0 = "BANK", uint32_t trailer = 16);

// A bank of SOUND.DAT placed in directory row `row`, slot `slot`.
struct SlotBank {
  int row = 0;
  int slot = 0;
  std::vector<Member> members;
  std::size_t tab_tail = 0;               // bytes after the whole records
  std::string record0 = "\xff\xfe-HEADER";  // never read by the second game
};

// SOUND.DAT: leading filler, each bank's members then its TAB, the directory (six counts, one
// 96-byte row per bank row, unused slots 0xFFFFFFFF), and the directory's offset last.
Bytes sound_dat(std::array<uint16_t, 6> counts, const std::vector<SlotBank>& banks);

// --- AdLib banks ------------------------------------------------------------------------------------

// A bank file: header, then name entries at `names`, instrument records at `records`.
Bytes adlib_bank_file(uint16_t declared, uint32_t names, uint32_t records, const std::vector<uint16_t>& name_indices,
                      const std::vector<std::array<uint8_t, 30>>& instruments);

// Record bytes from the modulator's and carrier's 13 fields and the two waveforms.
// Fields: KSL MULT FB AR SL EG DR RR TL AM VIB KSR CON.
std::array<uint8_t, 30> adlib_record(std::array<uint8_t, 13> mod, std::array<uint8_t, 13> car, uint8_t mod_wave,
                                     uint8_t car_wave);

// A bank of 128 melodic instruments, all one sine voice (silent modulator).
Bytes sine_adlib_bank();

// --- HMP songs ------------------------------------------------------------------------------------------

// An HMP track: each (tick, MIDI bytes) event after its delta, then the end of track at `end`.
// Events inside one entry are separated by in-line deltas (0x80 for none).
Bytes hmp_track(uint32_t end, const std::vector<std::pair<uint32_t, Bytes>>& events);
// A melody on channel 0 (full volume, notes at 0 and at half the song), `end` ticks at `rate`.
Bytes plain_hmp_song(uint32_t rate, uint32_t end);
// A melody on channel 0 and a danger layer on channel 4 (first volume 0, then a note).
Bytes danger_hmp_song(uint32_t rate, uint32_t end);

// --- A first-game audio install ---------------------------------------------------------------------

// A raw bank's "{stem}.DAT" and "{stem}.TAB" (record 0 named "BANK").
void add_raw_bank(InstallFiles& files, const std::string& stem, const std::vector<Member>& members, uint32_t trailer);

// Sound banks 0, 2 and 5 (FIRE and SAME alike); AdLib banks of sine voices (INST.BNK RNC-packed);
// bank 0's songs INTRO.HMP (plain, 120 ticks at 120 Hz), BATTLE.HMP (danger layer, 60 at 60) and
// THEME.MID (plain, 24 at 120); their General-MIDI arrangements INTRO.HMP, INTRO.XMI (a second key
// "intro", with a danger layer), BATTLE.HMP (danger layer) and THEME.MID (key "theme").
InstallFiles vn1_audio_files();

// --- XMI songs and MUSIC.DAT --------------------------------------------------------------------------

// "FORM" "XMID" holding one "EVNT" chunk of the events.
Bytes xmi_song_form(const Bytes& events);
// "FORM" "XDIR" with the song count.
Bytes xmi_directory(int songs);
// One container: its directory and one song form, or a CAT of several.
Bytes xmi_container(const std::vector<Bytes>& events);

// The header block of a General-MIDI bank: six 18-byte name fields at 32 + 32 * k (Latin-1 bytes).
Bytes music_header_block(const std::vector<std::string>& names);

struct GmBank {
  Bytes header;
  Bytes blob;
};

// MUSIC.DAT: filler, each bank's header block and blob, the section (bank count, then a 64-byte
// entry per bank), the section's offset last.
Bytes music_dat(int16_t count, const std::vector<GmBank>& banks);

// --- Second-game audio originals ----------------------------------------------------------------------

// An XMI song: a note on channel 0, and with `layer` notes on channels 2 and 9 that carried
// controller 119.
Bytes vn2_xmi_events(bool layer, uint8_t note);
// MUSIC.DAT of one General-MIDI bank of `songs` songs named SONG0, SONG1, … (song 1 with the layer).
Bytes vn2_music_dat(size_t songs);
// SOUND.DAT of one bank holding BOOM.WAV (mono, 22050 Hz, 8 bits, 100 samples).
Bytes vn2_sound_dat();

}  // namespace ruv::test
