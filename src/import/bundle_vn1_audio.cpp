#include "import/bundle_vn1_audio.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "formats/bundle_records.hpp"
#include "import/adlib.hpp"
#include "import/flac_encoder.hpp"
#include "import/sound.hpp"
#include "platform/diag.hpp"
#include "platform/files.hpp"

namespace ruv::import {

namespace {

constexpr std::string_view kBundle = "vn1-audio";
constexpr uint32_t kSoundBanks = 14;
constexpr uint32_t kMusicBanks = 2;
constexpr uint32_t kSoundRate = 22050;
constexpr uint32_t kMusicRate = 44100;
constexpr uint8_t kVolumeController = 7;
constexpr float kGmPeak = 30000.0f;
// The largest tick rate a Standard MIDI File's division holds as ticks per quarter note.
constexpr uint32_t kMaxMidiDivision = 32767;

void vn1_audio_out_text(const std::string& text) { (void)platform::write_stdout(text); }

bool is_danger_channel(uint8_t channel) { return channel >= 3 && channel <= 5; }

std::string upper_ascii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

std::string sound_path(uint32_t n, std::string_view ext) {
  return "DATA/SNDS" + std::to_string(n) + "-1." + std::string(ext);
}
std::string music_path(uint32_t b, uint32_t kind, std::string_view ext) {
  return "DATA/MUSIC" + std::to_string(b) + "-" + std::to_string(kind) + "." + std::string(ext);
}

// A sample value times the gain as a signed 16-bit sample.
int16_t scaled_sample(float value, float gain) {
  const float scaled = value * gain;
  if (std::isnan(scaled)) return 0;
  return static_cast<int16_t>(std::clamp(scaled, -32767.0f, 32767.0f));
}

std::vector<int16_t> scaled(const std::vector<float>& samples, float gain) {
  std::vector<int16_t> out(samples.size());
  for (size_t i = 0; i < samples.size(); ++i) out[i] = scaled_sample(samples[i], gain);
  return out;
}

// One kept sound bank: its number and the bytes its samples point into.
struct SoundBankFiles {
  uint32_t number = 0;
  std::string dat_path;
  std::vector<uint8_t> tab;
  std::vector<uint8_t> dat;
};

using Writer = BundleWriter;

// A render or encoding failure of one song: "{entry}: {text}" on the bank's file.
BakeError song_error(const std::string& file, std::string_view entry, const std::string& text) {
  return bake_level_error(file, 0, std::string(entry) + ": " + text);
}

std::optional<BakeError> write_flac(Writer& w, const std::string& name, std::span<const int16_t> samples,
                                    uint32_t channels, const std::string& file, std::string_view entry) {
  Result<std::vector<uint8_t>> flac = encode_flac(samples, channels, kMusicRate);
  if (!flac.ok()) return song_error(file, entry, flac.error().message);
  return w.put(name, *flac);
}

std::optional<BakeError> read_sound_banks(Writer& w, const GameSource& source) {
  std::vector<SoundBankFiles> files;
  for (uint32_t n = 0; n < kSoundBanks; ++n) {
    const std::string dat_path = sound_path(n, "DAT");
    if (!source_file_exists(source, dat_path)) continue;
    BakeResult<std::vector<uint8_t>> dat = read_pinned_source(source, dat_path, w.sources);
    if (!dat.ok()) return dat.error();
    BakeResult<std::vector<uint8_t>> tab = read_pinned_source(source, sound_path(n, "TAB"), w.sources);
    if (!tab.ok()) return tab.error();
    files.push_back({n, dat_path, std::move(tab).value(), std::move(dat).value()});
  }
  std::vector<SampleBank> banks;
  for (const SoundBankFiles& f : files) {
    Result<SampleBank> bank = read_sample_bank(f.number, f.tab, f.dat, true);
    if (!bank.ok()) return bake_level_error(f.dat_path, 0, bank.error().message);
    banks.push_back(std::move(bank).value());
  }
  const formats::SoundSamples sounds = build_sound_index(banks, kSoundRate);
  if (auto failed = w.put("sounds.bin", sounds.data)) return failed;
  return w.put("sounds.json", formats::serialize_sound_index(sounds.index));
}

BakeResult<AdlibBank> read_adlib_bank(const GameSource& source, std::string_view path,
                                      std::vector<formats::BundleSource>& sources) {
  BakeResult<std::vector<uint8_t>> bytes = read_pinned_source(source, path, sources);
  if (!bytes.ok()) return bytes.error();
  Result<AdlibBank> bank = parse_adlib_bank(*bytes);
  if (!bank.ok()) return bake_level_error(std::string(path), 0, bank.error().message);
  return *bank;
}

// A General-MIDI arrangement: the entry's name up to its first ".", and its song.
struct Arrangement {
  std::string key;
  HmpSong song;
};

// The music synthesisers of the bundle.
struct Synths {
  AdlibBank melodic{};
  AdlibBank percussion{};
  std::optional<SoundFontFile> soundfont;
};

// The General-MIDI arrangements of bank `b`, all parsed before the bank's first render.
BakeResult<std::vector<Arrangement>> read_arrangements(Writer& w, const GameSource& source, uint32_t b) {
  std::vector<Arrangement> list;
  const std::string dat_path = music_path(b, 2, "DAT");
  if (!source_file_exists(source, dat_path)) return list;
  BakeResult<std::vector<uint8_t>> dat = read_pinned_source(source, dat_path, w.sources);
  if (!dat.ok()) return dat.error();
  BakeResult<std::vector<uint8_t>> tab = read_pinned_source(source, music_path(b, 2, "TAB"), w.sources);
  if (!tab.ok()) return tab.error();
  Result<SampleBank> bank = read_sample_bank(b, *tab, *dat, false);
  if (!bank.ok()) return bake_level_error(dat_path, 0, bank.error().message);
  for (const SampleEntry& entry : bank->entries) {
    Result<HmpSong> song = parse_hmp(entry.sample);
    if (!song.ok()) return song_error(dat_path, entry.name, song.error().message);
    list.push_back({entry.name.substr(0, entry.name.find('.')), std::move(song).value()});
  }
  return list;
}

// Renders, encodes and writes one song's files; gives its track.
BakeResult<formats::MusicTrack> bake_song(Writer& w, const Synths& synths, const std::vector<Arrangement>& arrangements,
                                          uint32_t b, const SampleEntry& entry, const std::string& stem) {
  const std::string dat_path = music_path(b, 0, "DAT");
  const std::string prefix = "music/" + std::to_string(b) + "-" + stem;
  formats::MusicTrack track;
  track.bank = b;
  track.name = stem;
  track.file = prefix + ".flac";
  track.source = "MUSIC" + std::to_string(b) + "-0 " + upper_ascii(stem) + ".HMP";

  Result<HmpSong> song = parse_hmp(entry.sample);
  if (!song.ok()) return song_error(dat_path, entry.name, song.error().message);
  const bool danger = song_has_danger_layer(*song);
  {
    Result<std::vector<int16_t>> base =
        render_fm_music(*song, synths.melodic, synths.percussion, kMusicRate, base_volume_table(danger));
    if (!base.ok()) return song_error(dat_path, entry.name, base.error().message);
    if (auto failed = write_flac(w, track.file, *base, 1, dat_path, entry.name)) return *failed;
  }
  if (danger) {
    Result<std::vector<int16_t>> layer =
        render_fm_music(*song, synths.melodic, synths.percussion, kMusicRate, danger_volume_table());
    if (!layer.ok()) return song_error(dat_path, entry.name, layer.error().message);
    track.danger_file = prefix + "-danger.flac";
    if (auto failed = write_flac(w, *track.danger_file, *layer, 1, dat_path, entry.name)) return *failed;
  }

  if (!synths.soundfont) return track;
  const auto arrangement = std::find_if(arrangements.begin(), arrangements.end(),
                                        [&](const Arrangement& a) { return a.key == stem; });
  if (arrangement == arrangements.end()) return track;
  const bool gm_danger = song_has_danger_layer(arrangement->song);
  Result<std::vector<float>> base = render_hmp_gm(arrangement->song, *synths.soundfont, base_volume_table(gm_danger));
  if (!base.ok()) return song_error(dat_path, entry.name, base.error().message);
  std::optional<std::vector<float>> layer;
  if (gm_danger) {
    Result<std::vector<float>> rendered = render_hmp_gm(arrangement->song, *synths.soundfont, danger_volume_table());
    if (!rendered.ok()) return song_error(dat_path, entry.name, rendered.error().message);
    layer = std::move(rendered).value();
  }
  GmRenders renders = normalise_gm_renders(std::move(base).value(), std::move(layer));
  track.gm_file = prefix + "-gm.flac";
  if (auto failed = write_flac(w, *track.gm_file, renders.base, 2, dat_path, entry.name)) return *failed;
  if (renders.danger) {
    track.gm_danger_file = prefix + "-gm-danger.flac";
    if (auto failed = write_flac(w, *track.gm_danger_file, *renders.danger, 2, dat_path, entry.name)) return *failed;
  }
  return track;
}

std::optional<BakeError> bake_music_bank(Writer& w, const GameSource& source, const Synths& synths, uint32_t b,
                                         std::vector<formats::MusicTrack>& tracks) {
  const std::string dat_path = music_path(b, 0, "DAT");
  if (!source_file_exists(source, dat_path)) return std::nullopt;
  BakeResult<std::vector<uint8_t>> dat = read_pinned_source(source, dat_path, w.sources);
  if (!dat.ok()) return dat.error();
  BakeResult<std::vector<uint8_t>> tab = read_pinned_source(source, music_path(b, 0, "TAB"), w.sources);
  if (!tab.ok()) return tab.error();
  Result<SampleBank> bank = read_sample_bank(b, *tab, *dat, false);
  if (!bank.ok()) return bake_level_error(dat_path, 0, bank.error().message);

  std::vector<Arrangement> arrangements;
  if (synths.soundfont) {
    BakeResult<std::vector<Arrangement>> read = read_arrangements(w, source, b);
    if (!read.ok()) return read.error();
    arrangements = std::move(read).value();
  }
  const size_t n = bank->entries.size();
  for (size_t i = 0; i < n; ++i) {
    const SampleEntry& entry = bank->entries[i];
    const std::string stem = music_stem(entry.name);
    // The stem becomes a file name inside "music/"; a separator would place it elsewhere.
    if (stem.find_first_of("/\\") != std::string::npos) {
      return bake_level_error(dat_path, 0, entry.name + ": song name is not a plain file name");
    }
    vn1_audio_out_text("vn1 music: rendering " + stem + " (" + std::to_string(i + 1) + "/" + std::to_string(n) + " of bank " +
             std::to_string(b) + (synths.soundfont ? ", FM + GM" : ", FM") + ")…\n");
    BakeResult<formats::MusicTrack> track = bake_song(w, synths, arrangements, b, entry, stem);
    if (!track.ok()) return track.error();
    tracks.push_back(std::move(track).value());
  }
  return std::nullopt;
}

}  // namespace

bool song_has_danger_layer(const HmpSong& song) {
  std::array<std::optional<uint8_t>, 16> first_volume{};
  for (const HmpEvent& e : song.events) {
    const auto channel = static_cast<size_t>(e.channel & 15);
    if (e.kind == HmpEventKind::controller && (e.data & 0xFF) == kVolumeController) {
      if (!first_volume[channel]) first_volume[channel] = static_cast<uint8_t>(e.data >> 8);
    } else if (e.kind == HmpEventKind::note_on && is_danger_channel(e.channel) && first_volume[channel] == 0) {
      return true;
    }
  }
  return false;
}

ChannelVolumeOverrides base_volume_table(bool danger) {
  ChannelVolumeOverrides table;
  if (!danger) return table;
  for (uint8_t c = 3; c <= 5; ++c) table.channels[c] = {1, 0};
  return table;
}

ChannelVolumeOverrides danger_volume_table() {
  ChannelVolumeOverrides table;
  for (uint8_t c = 0; c < 16; ++c) table.channels[c] = {1, static_cast<uint8_t>(is_danger_channel(c) ? 126 : 0)};
  return table;
}

GmRenders normalise_gm_renders(std::vector<float>&& base, std::optional<std::vector<float>>&& danger) {
  float peak = 0.0f;
  if (danger) {
    const size_t length = std::max(base.size(), danger->size());
    base.resize(length, 0.0f);
    danger->resize(length, 0.0f);
    for (size_t i = 0; i < length; ++i) {
      const float sum = base[i] + (*danger)[i];
      if (!std::isnan(sum)) peak = std::max(peak, std::fabs(sum));
    }
  } else {
    for (float v : base) {
      if (!std::isnan(v)) peak = std::max(peak, std::fabs(v));
    }
  }
  const float gain = peak > 0.0f ? kGmPeak / peak : 1.0f;
  GmRenders out;
  out.base = scaled(base, gain);
  if (danger) out.danger = scaled(*danger, gain);
  base = {};
  danger.reset();
  return out;
}

Result<std::vector<float>> render_hmp_gm(const HmpSong& song, const SoundFontFile& soundfont,
                                         const ChannelVolumeOverrides& overrides) {
  // The file's division keeps 16 bits, and its top bit would mean a timecode division.
  if (song.tick_rate > kMaxMidiDivision) {
    return make_error("tick rate " + std::to_string(song.tick_rate) + " does not fit a MIDI division");
  }
  return render_gm_music(soundfont.bytes, build_hmp_smf(song, overrides), kMusicRate);
}

std::string music_stem(std::string_view entry_name) {
  if (entry_name.ends_with(".hmp")) entry_name.remove_suffix(4);
  return std::string(entry_name);
}

BakeResult<std::vector<ManifestEntry>> bake_vn1_audio_bundle(const GameSource& source,
                                                             const std::filesystem::path& out) {
  Writer w{out / "assets" / std::string(kBundle), {}, {}};
  if (Status made = platform::create_directories(w.dir); !made.ok()) {
    return bake_io_error(w.dir.string(), made.error().message);
  }
  vn1_audio_out_text("vn1 audio: extracting sound banks…\n");
  if (auto failed = read_sound_banks(w, source)) return *failed;
  const std::filesystem::path music_dir = w.dir / "music";
  if (Status made = platform::create_directories(music_dir); !made.ok()) {
    return bake_io_error(music_dir.string(), made.error().message);
  }

  Synths synths;
  {
    BakeResult<AdlibBank> melodic = read_adlib_bank(source, "DATA/INST.BNK", w.sources);
    if (!melodic.ok()) return melodic.error();
    synths.melodic = *melodic;
    BakeResult<AdlibBank> percussion = read_adlib_bank(source, "DATA/DRUM.BNK", w.sources);
    if (!percussion.ok()) return percussion.error();
    synths.percussion = *percussion;
  }
  Result<SoundFontFile> soundfont = find_soundfont();
  if (soundfont.ok()) {
    synths.soundfont = std::move(soundfont).value();
  } else {
    vn1_audio_out_text("note: vn1 music: no GM render (" + soundfont.error().message + ") — FM only\n");
  }

  formats::MusicIndex music;
  for (uint32_t b = 0; b < kMusicBanks; ++b) {
    if (auto failed = bake_music_bank(w, source, synths, b, music.tracks)) return *failed;
  }
  if (auto failed = w.put("music.json", formats::serialize_music_index(music))) return *failed;

  return finish_bundle(w, kBundle, sim::GameId::vn1);
}

}  // namespace ruv::import
