/*
 * Builds audio containers as byte vectors in memory. Small writers make one record, track or
 * chunk; larger ones append these to a growing vector, note each part's offset as the vector's
 * size just before the append, and fill the directories from those notes. Ready-made sets join the
 * pieces: vn1_audio_files fills an InstallFiles map with sample, AdLib and song banks, while
 * vn2_music_dat and vn2_sound_dat each give one file.
 */
#include "support/audio_data.hpp"

#include <algorithm>
#include <cstring>

#include "support/music_bytes.hpp"
#include "support/rnc_packer.hpp"
#include "support/world_install.hpp"

namespace ruv::test {

namespace {

// Overwrites four bytes, low byte first, and never grows the vector, so at + 3 must lie inside it;
// put_le32 appends instead.
void set32(Bytes& b, std::size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }
Bytes b(std::initializer_list<int> values) {
  Bytes out;
  for (int v : values) out.push_back(static_cast<uint8_t>(v));
  return out;
}

}  // namespace

Bytes tab_record(const std::string& name, uint32_t offset, uint32_t length) {
  Bytes r(32, 0);
  std::memcpy(r.data(), name.data(), std::min<std::size_t>(name.size(), 18));
  set32(r, 18, offset);
  set32(r, 22, 0xA5A5A5A5);
  set32(r, 26, length);
  r[30] = 0x5A;
  r[31] = 0x5A;
  return r;
}

RawBank raw_bank(const std::vector<Member>& members, const std::string& record0, uint32_t trailer) {
  RawBank out;
  out.tab = tab_record(record0, 0, 0);
  for (const Member& m : members) {
    // The offset is the DAT's size before this member goes in, so the record must be made before
    // the inserts. Members of 300 and 120 bytes with a trailer of 16 get offset 0, length 316 and
    // offset 316, length 136.
    Bytes r = tab_record(m.name, static_cast<uint32_t>(out.dat.size()), static_cast<uint32_t>(m.bytes.size() + trailer));
    out.tab.insert(out.tab.end(), r.begin(), r.end());
    out.dat.insert(out.dat.end(), m.bytes.begin(), m.bytes.end());
    out.dat.insert(out.dat.end(), trailer, 0x7F);
  }
  return out;
}

Bytes sound_dat(std::array<uint16_t, 6> counts, const std::vector<SlotBank>& banks) {
  Bytes file = {'F', 'I', 'L', 'L', 'E', 'R', '!', '!'};
  struct Placed {
    uint32_t tab, base, tab_len;
  };
  std::vector<Placed> placed;
  for (const SlotBank& bank : banks) {
    // Member offsets count from this base, while the directory holds the base and the TAB position
    // counted from the start of the file. The first base is 8, after the leading filler.
    const auto base = static_cast<uint32_t>(file.size());
    std::vector<uint32_t> starts;
    for (const Member& m : bank.members) {
      starts.push_back(static_cast<uint32_t>(file.size()) - base);
      file.insert(file.end(), m.bytes.begin(), m.bytes.end());
    }
    const auto tab = static_cast<uint32_t>(file.size());
    Bytes r0 = tab_record(bank.record0, 0, 0);
    file.insert(file.end(), r0.begin(), r0.end());
    for (std::size_t i = 0; i < bank.members.size(); ++i) {
      Bytes r = tab_record(bank.members[i].name, starts[i], static_cast<uint32_t>(bank.members[i].bytes.size()));
      file.insert(file.end(), r.begin(), r.end());
    }
    file.insert(file.end(), bank.tab_tail, 0xEE);
    placed.push_back({tab, base, static_cast<uint32_t>(file.size()) - tab});
  }
  const auto directory = static_cast<uint32_t>(file.size());
  int rows = 0;
  for (uint16_t c : counts) {
    put16(file, c);
    // Counts are taken as signed, so 0xFFFF means -1 and adds no row; the largest count sets how
    // many rows the directory has.
    rows = std::max<int>(rows, static_cast<int16_t>(c));
  }
  file.insert(file.end(), static_cast<std::size_t>(rows) * 96, 0xFF);
  for (std::size_t i = 0; i < banks.size(); ++i) {
    // Row 1, slot 2 lands 12 + 96 + 32 = 140 bytes into the directory. The row must be below the
    // largest count and the slot below 6, since set32 needs bytes that are already there.
    const std::size_t at = directory + 12 + 96 * banks[i].row + 16 * banks[i].slot;
    set32(file, at, placed[i].tab);
    set32(file, at + 4, placed[i].base);
    set32(file, at + 8, placed[i].tab_len);
    set32(file, at + 12, 0);
  }
  put_le32(file, directory);
  return file;
}

Bytes adlib_bank_file(uint16_t declared, uint32_t names, uint32_t records, const std::vector<uint16_t>& name_indices,
                      const std::vector<std::array<uint8_t, 30>>& instruments) {
  Bytes out = {0x00, 0x01, 'A', 'D', 'L', 'I', 'B', '-'};
  out.push_back(static_cast<uint8_t>(declared));
  out.push_back(static_cast<uint8_t>(declared >> 8));
  out.push_back(0);
  out.push_back(0);
  put_le32(out, names);
  put_le32(out, records);
  // Grows the file with zeros up to the end of the piece, so names and records may come in either
  // order and with gaps between. Where ranges overlap, the later write wins.
  const auto place = [&out](uint64_t at, const uint8_t* bytes, size_t size) {
    if (out.size() < at + size) out.resize(at + size);
    std::copy(bytes, bytes + size, out.begin() + static_cast<std::ptrdiff_t>(at));
  };
  for (size_t i = 0; i < name_indices.size(); ++i) {
    uint8_t entry[12] = {static_cast<uint8_t>(name_indices[i]), static_cast<uint8_t>(name_indices[i] >> 8), 'n', 'a',
                         'm', 'e'};
    place(names + 12 * i, entry, 12);
  }
  for (size_t x = 0; x < instruments.size(); ++x) place(records + 30 * x, instruments[x].data(), 30);
  return out;
}

std::array<uint8_t, 30> adlib_record(std::array<uint8_t, 13> mod, std::array<uint8_t, 13> car, uint8_t mod_wave,
                                     uint8_t car_wave) {
  std::array<uint8_t, 30> r{};
  std::copy(mod.begin(), mod.end(), r.begin() + 2);
  std::copy(car.begin(), car.end(), r.begin() + 15);
  r[28] = mod_wave;
  r[29] = car_wave;
  return r;
}

Bytes sine_adlib_bank() {
  //                                KSL MULT FB AR SL EG DR RR TL AM VIB KSR CON
  const auto voice = adlib_record({0, 1, 0, 15, 0, 1, 0, 5, 63, 0, 0, 0, 0}, {0, 1, 0, 15, 2, 1, 2, 5, 0, 0, 0, 0, 0}, 0, 0);
  // The 128 name entries share index 0 and so one instrument record. Names fill bytes 20 to 1555,
  // the record starts at 1556, and the file is 1586 bytes long.
  return adlib_bank_file(128, 20, 20 + 12 * 128, std::vector<uint16_t>(128, 0), {voice});
}

Bytes hmp_track(uint32_t end, const std::vector<std::pair<uint32_t, Bytes>>& events) {
  Bytes out;
  uint32_t at = 0;
  for (const auto& [tick, bytes] : events) {
    // Deltas are unsigned differences, so ticks must not go down and end must not be below the
    // last one. With end 120, events at 0, 0, 60 and 60 get deltas 0, 0, 60 and 0, and the end of
    // track gets 60.
    out = out + hmp_delta(tick - at) + bytes;
    at = tick;
  }
  return out + hmp_delta(end - at) + b({0xFF, 0x2F, 0x00});
}

Bytes plain_hmp_song(uint32_t rate, uint32_t end) {
  return hmp_file(rate, {hmp_track(end, {{0, b({0xC0, 0x00, 0x80, 0xB0, 0x07, 0x7F})},
                                         {0, b({0x90, 0x45, 0x64})},
                                         {end / 2, b({0x80, 0x45, 0x00})},
                                         {end / 2, b({0x90, 0x48, 0x64})}})});
}

Bytes danger_hmp_song(uint32_t rate, uint32_t end) {
  // The second track sets channel 4 to volume 0 before its note starts at tick 1. That note stops
  // at end - 1, so end must be at least 2; with 60 the deltas are 0, 1, 58 and 1.
  return hmp_file(rate, {hmp_track(end, {{0, b({0xC0, 0x00, 0x80, 0xB0, 0x07, 0x7F})},
                                         {0, b({0x90, 0x40, 0x50})},
                                         {end / 2, b({0x80, 0x40, 0x00})}}),
                         hmp_track(end, {{0, b({0xC4, 0x30, 0x80, 0xB4, 0x07, 0x00})},
                                         {1, b({0x94, 0x4C, 0x7F})},
                                         {end - 1, b({0x84, 0x4C, 0x00})}})});
}

void add_raw_bank(InstallFiles& files, const std::string& stem, const std::vector<Member>& members, uint32_t trailer) {
  const RawBank bank = raw_bank(members, "BANK", trailer);
  files[stem + ".DAT"] = bank.dat;
  files[stem + ".TAB"] = bank.tab;
}

InstallFiles vn1_audio_files() {
  InstallFiles files;
  add_raw_bank(files, "DATA/SNDS0-1", {{"FIRE.RAW", Bytes(300, 0x90)}, {"ICE.RAW", Bytes(120, 0x70)}}, 16);
  add_raw_bank(files, "DATA/SNDS2-1", {{"WIND.RAW", Bytes(200, 0x88)}}, 16);
  add_raw_bank(files, "DATA/SNDS5-1", {{"SAME.RAW", Bytes(300, 0x90)}}, 16);
  files["DATA/INST.BNK"] = rnc_pack(sine_adlib_bank(), {});
  files["DATA/DRUM.BNK"] = sine_adlib_bank();
  add_raw_bank(files, "DATA/MUSIC0-0",
               {{"INTRO.HMP", plain_hmp_song(120, 120)},
                {"BATTLE.HMP", danger_hmp_song(60, 60)},
                {"THEME.MID", plain_hmp_song(120, 24)}},
               0);
  // Lengths tell these arrangements from bank 0's songs: INTRO.HMP has 96 ticks against 120,
  // BATTLE.HMP 120 against 60. INTRO.XMI and THEME.MID hold HMP data despite their suffixes.
  add_raw_bank(files, "DATA/MUSIC0-2",
               {{"INTRO.HMP", plain_hmp_song(120, 96)},
                {"INTRO.XMI", danger_hmp_song(120, 96)},
                {"BATTLE.HMP", danger_hmp_song(120, 120)},
                {"THEME.MID", plain_hmp_song(120, 24)}},
               0);
  return files;
}

Bytes xmi_song_form(const Bytes& events) { return iff("FORM", text("XMID") + iff("EVNT", events)); }

Bytes xmi_directory(int songs) {
  return iff("FORM", text("XDIR") + iff("INFO", Bytes{static_cast<uint8_t>(songs), 0}));
}

Bytes xmi_container(const std::vector<Bytes>& events) {
  // A single song follows the directory directly, without a CAT. An empty list takes the path
  // below and gives count 0 and a CAT with just its type.
  if (events.size() == 1) return xmi_directory(1) + xmi_song_form(events[0]);
  Bytes forms = text("XMID");
  for (const Bytes& e : events) forms = forms + xmi_song_form(e);
  return xmi_directory(static_cast<int>(events.size())) + iff("CAT ", forms);
}

Bytes music_header_block(const std::vector<std::string>& names) {
  // Room for six names: the sixth starts at 192 and the block ends at 224. Names are copied uncut,
  // so the caller keeps them to their field.
  Bytes out(32 + 32 * 6, 0);
  for (std::size_t k = 0; k < names.size(); ++k) {
    std::copy(names[k].begin(), names[k].end(), out.begin() + static_cast<std::ptrdiff_t>(32 + 32 * k));
  }
  return out;
}

Bytes music_dat(int16_t count, const std::vector<GmBank>& banks) {
  Bytes file = text("MUSICDAT");
  std::vector<uint32_t> fields;
  for (const GmBank& bank : banks) {
    // Four values per bank are pushed in the order the entry stores them: header offset, blob
    // offset, header size, blob size. Each offset has to be taken before its append.
    fields.push_back(static_cast<uint32_t>(file.size()));
    file = file + bank.header;
    fields.push_back(static_cast<uint32_t>(file.size()));
    file = file + bank.blob;
    fields.push_back(static_cast<uint32_t>(bank.header.size()));
    fields.push_back(static_cast<uint32_t>(bank.blob.size()));
  }
  const auto section = static_cast<uint32_t>(file.size());
  // One entry is made even with no banks, so the count has bytes to go into. The count is the
  // caller's and need not match the banks given.
  file.resize(file.size() + 64 * std::max<std::size_t>(banks.size(), 1), 0xCC);
  file[section] = static_cast<uint8_t>(count);
  file[section + 1] = static_cast<uint8_t>(static_cast<uint16_t>(count) >> 8);
  for (std::size_t i = 0; i < banks.size(); ++i) {
    set32(file, section + 64 * i + 8, fields[4 * i]);
    set32(file, section + 64 * i + 12, fields[4 * i + 1]);
    set32(file, section + 64 * i + 16, fields[4 * i + 2]);
    set32(file, section + 64 * i + 20, fields[4 * i + 3]);
  }
  put_le32(file, section);
  return file;
}

// An XMI song: a note on channel 0, and with `layer` notes on channels 2 and 9 that carried
// controller 119.
Bytes vn2_xmi_events(bool layer, uint8_t note) {
  // An XMI note-on carries its own length, here 0x3C or 60 ticks, so no note-off follows. The 0x3C
  // before the end mark is a delay that lets the notes finish.
  Bytes events = {0xC0, 0x00, 0x90, note, 0x64, 0x3C};
  if (layer) events = events + Bytes{0xB2, 119, 1, 0xB9, 119, 1, 0x92, 0x48, 0x64, 0x3C, 0x99, 0x26, 0x64, 0x3C};
  return events + Bytes{0x3C, 0xFF, 0x2F, 0x00};
}

Bytes vn2_music_dat(size_t songs) {
  std::vector<Bytes> events;
  std::vector<std::string> names;
  for (size_t i = 0; i < songs; ++i) {
    events.push_back(vn2_xmi_events(i == 1, static_cast<uint8_t>(0x3C + i)));
    names.push_back("SONG" + std::to_string(i));
  }
  Bytes blob;
  // Songs are joined as separate one-song containers, not as one CAT. The header block has six
  // name fields, so songs must not exceed 6.
  for (const Bytes& e : events) blob = blob + xmi_container({e});
  return music_dat(1, {{music_header_block(names), blob}});
}

Bytes vn2_sound_dat() {
  // A WAVE member: mono, 22050 Hz, 8 bits, 100 samples.
  Bytes wave = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 1, 0};
  put_le32(wave, 22050);
  put_le32(wave, 22050);
  wave = wave + Bytes{1, 0, 8, 0, 'd', 'a', 't', 'a', 100, 0, 0, 0} + Bytes(100, 0x81);
  return sound_dat({1, 0, 0, 0, 0, 0}, {{0, 0, {{"BOOM.WAV", wave}}}});
}

}  // namespace ruv::test
