/*
 * Bakes the sound effects and songs of the first game into one bundle, split into a planning pass
 * and steps run later. Planning reads and parses the sources in a fixed order, pinning them in the
 * writer's list, and adds steps to a BakePlan. A song's render step puts its FLAC data or its
 * error into that song's own DeferredOutput, and a second function of the step flushes this into
 * the shared member list. The steps hold references into one Vn1AudioBake owned by the plan, so
 * its elements must keep their addresses while songs are being added.
 */
#include "import/bundle_vn1_audio.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <functional>
#include <utility>

#include "formats/bundle_records.hpp"
#include "import/adlib.hpp"
#include "import/bake_pool.hpp"
#include "import/flac_encoder.hpp"
#include "import/sound.hpp"
#include "platform/diag.hpp"
#include "platform/files.hpp"

namespace ruv::import {

namespace {

constexpr std::string_view kBundle = "vn1-audio";
// Bank numbers 0 to 13 are tried; a number without a DAT file is skipped.
constexpr uint32_t kSoundBanks = 14;
constexpr uint32_t kMusicBanks = 2;
constexpr uint32_t kSoundRate = 22050;
constexpr uint32_t kMusicRate = 44100;
constexpr uint8_t kVolumeController = 7;
constexpr float kGmPeak = 30000.0f;
// The largest tick rate a Standard MIDI File's division holds as ticks per quarter note.
constexpr uint32_t kMaxMidiDivision = 32767;

// Channels count from 0 here, as they are stored in the events.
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
// Kind 0 is the bank rendered by the FM synthesiser and kind 2 its General-MIDI arrangements:
// music_path(1, 2, "TAB") gives "DATA/MUSIC1-2.TAB".
std::string music_path(uint32_t b, uint32_t kind, std::string_view ext) {
  return "DATA/MUSIC" + std::to_string(b) + "-" + std::to_string(kind) + "." + std::string(ext);
}

// A sample value times the gain as a signed 16-bit sample.
int16_t scaled_sample(float value, float gain) {
  const float scaled = value * gain;
  // Clamping would pass a NaN through, and converting a NaN or an out-of-range float to an integer
  // is undefined, so both are dealt with before the cast.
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

std::optional<BakeError> read_sound_banks(Writer& w, const GameSource& source, formats::SoundSamples& sounds) {
  // The samples in `banks` point into these bytes, so `files` has to live until build_sound_index
  // has made its own result.
  std::vector<SoundBankFiles> files;
  for (uint32_t n = 0; n < kSoundBanks; ++n) {
    const std::string dat_path = sound_path(n, "DAT");
    if (!source_file_exists(source, dat_path)) continue;
    BakeResult<std::vector<uint8_t>> dat = read_pinned_source(source, dat_path, w.sources);
    if (!dat.ok()) return dat.error();
    // Once a bank's DAT exists its TAB is required, and a failed read ends the bake.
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
  ResultOf<formats::SoundSamples, SoundBlobOverflow> built = build_sound_index(banks, kSoundRate);
  if (!built.ok()) return bake_level_error(sound_path(built.error().bank, "DAT"), 0, to_string(built.error()));
  sounds = std::move(built).value();
  return std::nullopt;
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
  // Empty when no SoundFont was found; the songs are then rendered through FM alone.
  std::optional<SoundFontFile> soundfont;
};

// The General-MIDI arrangements of bank `b`, all parsed before the bank's first render. A failure
// names the bank's own file, DATA/MUSIC{b}-2.DAT, not a bank-less "DATA/MUSIC-2.DAT" that no
// install holds.
BakeResult<std::vector<Arrangement>> read_arrangements(Writer& w, const GameSource& source, uint32_t b) {
  std::vector<Arrangement> list;
  const std::string dat_path = music_path(b, 2, "DAT");
  // A bank without arrangements is normal and gives an empty list; its songs get no General-MIDI
  // tracks.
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
    // Without a "." find gives npos and the whole name is the key. "tune.hmp" gives "tune", which
    // plan_music_bank compares with the song's stem, case included.
    list.push_back({entry.name.substr(0, entry.name.find('.')), std::move(song).value()});
  }
  return list;
}

// One music bank as read: its arrangements are referred to by the bank's songs.
struct MusicBank {
  std::vector<Arrangement> arrangements;
};

// One song of a music bank: what its renders need, its track, and what its three works leave
// to write: the FM base, the FM danger layer and the General-MIDI pair.
struct Song {
  std::string dat_path;
  std::string entry;
  HmpSong song;
  // Tested on the FM song, while gm_danger is tested on the arrangement: the two are separate
  // data, and one may have a danger layer without the other.
  bool danger = false;
  // Points into the arrangements of the song's MusicBank; null when there is no SoundFont or no
  // arrangement of that name.
  const Arrangement* arrangement = nullptr;
  bool gm_danger = false;
  formats::MusicTrack track;
  // Each work has an output of its own, so works that run side by side don't write to the same
  // object.
  DeferredOutput fm_base;
  DeferredOutput fm_danger;
  DeferredOutput gm;
};

// Everything the steps of the bundle refer to, held by the plan.
struct Vn1AudioBake {
  Writer w;
  formats::SoundSamples sounds;
  Synths synths;
  // Deques, because adding at the end of a deque leaves references to earlier elements valid. The
  // steps and Song::arrangement depend on that; a vector could move the songs when it grows.
  std::deque<MusicBank> banks;
  std::deque<Song> songs;
  formats::MusicIndex music;
};

// Renders one mono FM track and encodes it. A failure is stored in `out` and not returned, so that
// it surfaces when the step's output is flushed.
void render_fm(Song& s, const Synths& synths, DeferredOutput& out, const ChannelVolumeOverrides& table, const std::string& name) {
  Result<std::vector<int16_t>> samples = render_fm_music(s.song, synths.melodic, synths.percussion, kMusicRate, table);
  if (!samples.ok()) {
    out.error = song_error(s.dat_path, s.entry, samples.error().message);
    return;
  }
  Result<std::vector<uint8_t>> flac = encode_flac(*samples, 1, kMusicRate);
  if (!flac.ok()) {
    out.error = song_error(s.dat_path, s.entry, flac.error().message);
    return;
  }
  out.member(name, std::move(flac).value());
}

void render_gm(Song& s, const SoundFontFile& soundfont, unsigned workers) {
  std::optional<std::string> failed = bake_gm_pair(
      [&](bool danger) {
        // The base render silences channels 3 to 5 only if the arrangement has a danger layer;
        // otherwise they are ordinary music and stay as written.
        return render_hmp_gm(s.arrangement->song, soundfont,
                             danger ? danger_volume_table() : base_volume_table(s.gm_danger));
      },
      s.gm_danger, *s.track.gm_file, s.track.gm_danger_file, workers, s.gm);
  // A failed danger encoding can leave the base member in s.gm beside this error.
  if (failed) s.gm.error = song_error(s.dat_path, s.entry, *failed);
}

// The steps of one song: its progress line with the FM base, the FM danger layer, the
// General-MIDI pair; the last one collects its track.
void plan_song(BakePlan& plan, Vn1AudioBake& bake, Song& s, std::string line) {
  Writer& w = bake.w;
  const Synths& synths = bake.synths;
  // Only this first step carries the progress line; the later steps of the song pass an empty one.
  plan.add({std::move(line), [&s, &synths] { render_fm(s, synths, s.fm_base, base_volume_table(s.danger), s.track.file); },
            [&s, &w] { return flush_deferred(s.fm_base, w.dir, w.members); }});
  if (s.danger) {
    plan.add({"", [&s, &synths] { render_fm(s, synths, s.fm_danger, danger_volume_table(), *s.track.danger_file); },
              [&s, &w] { return flush_deferred(s.fm_danger, w.dir, w.members); }});
  }
  // Stays empty for a song without an arrangement. The step is added all the same, because its
  // second function collects the track.
  std::function<void()> gm;
  // The SoundFont can be dereferenced here because an arrangement is set only when one was found.
  if (s.arrangement != nullptr) gm = [&s, &synths, workers = plan.workers] { render_gm(s, *synths.soundfont, workers); };
  plan.add({"", std::move(gm), [&s, &w, &music = bake.music]() -> std::optional<BakeError> {
              if (auto failed = flush_deferred(s.gm, w.dir, w.members)) return failed;
              // The renders take their file names from s.track, so it may be moved away only in
              // the song's last step.
              music.tracks.push_back(std::move(s.track));
              return std::nullopt;
            }});
}

// Reads bank `b` and plans its songs; false when a failure ended the plan.
bool plan_music_bank(BakePlan& plan, Vn1AudioBake& bake, const GameSource& source, uint32_t b) {
  Writer& w = bake.w;
  const std::string dat_path = music_path(b, 0, "DAT");
  // A missing bank is no failure: nothing is planned for it and planning goes on.
  if (!source_file_exists(source, dat_path)) return true;
  BakeResult<std::vector<uint8_t>> dat = read_pinned_source(source, dat_path, w.sources);
  if (!dat.ok()) return plan.fail(dat.error());
  BakeResult<std::vector<uint8_t>> tab = read_pinned_source(source, music_path(b, 0, "TAB"), w.sources);
  if (!tab.ok()) return plan.fail(tab.error());
  Result<SampleBank> bank = read_sample_bank(b, *tab, *dat, false);
  if (!bank.ok()) return plan.fail(bake_level_error(dat_path, 0, bank.error().message));

  MusicBank& music = bake.banks.emplace_back();
  // The arrangement files are read, and thus pinned, only when there is a SoundFont, so the
  // bundle's list of sources depends on whether one was found.
  if (bake.synths.soundfont) {
    BakeResult<std::vector<Arrangement>> read = read_arrangements(w, source, b);
    if (!read.ok()) return plan.fail(read.error());
    music.arrangements = std::move(read).value();
  }
  const size_t n = bank->entries.size();
  for (size_t i = 0; i < n; ++i) {
    const SampleEntry& entry = bank->entries[i];
    const std::string stem = music_stem(entry.name);
    // The stem becomes a file name inside "music/"; a separator would place it elsewhere.
    if (stem.find_first_of("/\\") != std::string::npos) {
      return plan.fail(bake_level_error(dat_path, 0, entry.name + ": song name is not a plain file name"));
    }
    std::string line = "vn1 music: rendering " + stem + " (" + std::to_string(i + 1) + "/" + std::to_string(n) +
                       " of bank " + std::to_string(b) + (bake.synths.soundfont ? ", FM + GM" : ", FM") + ")…\n";
    Result<HmpSong> song = parse_hmp(entry.sample);
    if (!song.ok()) {
      // The line is printed even though no render follows, so the output shows which song the
      // failure belongs to.
      plan.print(std::move(line));
      return plan.fail(song_error(dat_path, entry.name, song.error().message));
    }
    Song& s = bake.songs.emplace_back();
    s.dat_path = dat_path;
    s.entry = entry.name;
    s.song = std::move(song).value();
    s.danger = song_has_danger_layer(s.song);
    // The bank number keeps songs of the same name apart: "tune" in both banks gives
    // music/0-tune.flac and music/1-tune.flac.
    const std::string prefix = "music/" + std::to_string(b) + "-" + stem;
    s.track.bank = b;
    s.track.name = stem;
    s.track.file = prefix + ".flac";
    s.track.source = "MUSIC" + std::to_string(b) + "-0 " + upper_ascii(stem) + ".HMP";
    if (s.danger) s.track.danger_file = prefix + "-danger.flac";
    // Takes the first arrangement with this key; a later one with the same key is not used.
    const auto arrangement = std::find_if(music.arrangements.begin(), music.arrangements.end(),
                                          [&](const Arrangement& a) { return a.key == stem; });
    if (bake.synths.soundfont && arrangement != music.arrangements.end()) {
      // This address stays valid because the bank's list was filled before and does not change
      // afterwards.
      s.arrangement = &*arrangement;
      s.gm_danger = song_has_danger_layer(arrangement->song);
      s.track.gm_file = prefix + "-gm.flac";
      if (s.gm_danger) s.track.gm_danger_file = prefix + "-gm-danger.flac";
    }
    plan_song(plan, bake, s, std::move(line));
  }
  return true;
}

std::optional<BakeError> make_directory(const std::filesystem::path& dir) {
  if (Status made = platform::create_directories(dir); !made.ok()) return bake_io_error(dir.string(), made.error().message);
  return std::nullopt;
}

}  // namespace

bool song_has_danger_layer(const HmpSong& song) {
  // An empty entry means that no volume has been seen on the channel yet. It does not compare
  // equal to 0, so a note before the first volume controller does not count as danger.
  std::array<std::optional<uint8_t>, 16> first_volume{};
  for (const HmpEvent& e : song.events) {
    const auto channel = static_cast<size_t>(e.channel & 15);
    // The low byte of data is the controller number and the next byte its value: 0x0007 sets
    // volume 0, 0x6407 sets volume 100. Only the first one per channel is kept.
    if (e.kind == HmpEventKind::controller && (e.data & 0xFF) == kVolumeController) {
      if (!first_volume[channel]) first_volume[channel] = static_cast<uint8_t>(e.data >> 8);
    } else if (e.kind == HmpEventKind::note_on && is_danger_channel(e.channel) && first_volume[channel] == 0) {
      return true;
    }
  }
  return false;
}

// The default table leaves the volumes as written. With danger, channels 3 to 5 get volume 0,
// which complements danger_volume_table: together the two renders cover all 16 channels.
ChannelVolumeOverrides base_volume_table(bool danger) {
  ChannelVolumeOverrides table;
  if (!danger) return table;
  for (uint8_t c = 3; c <= 5; ++c) table.channels[c] = {1, 0};
  return table;
}

ChannelVolumeOverrides danger_volume_table() {
  ChannelVolumeOverrides table;
  // A danger channel may start at volume 0 in the song itself, so it needs a volume above 0 here
  // to be heard at all.
  for (uint8_t c = 0; c < 16; ++c) table.channels[c] = {1, static_cast<uint8_t>(is_danger_channel(c) ? 126 : 0)};
  return table;
}

// Scales both renders by one gain so that their balance survives when they are played together.
// With base 0.5 and danger 0.25 at the loudest point the peak is 0.75 and the gain 40000, giving
// 20000 and 10000, which sum to 30000. Both inputs are left empty.
GmRenders normalise_gm_renders(std::vector<float>&& base, std::optional<std::vector<float>>&& danger) {
  float peak = 0.0f;
  if (danger) {
    const size_t length = std::max(base.size(), danger->size());
    base.resize(length, 0.0f);
    danger->resize(length, 0.0f);
    for (size_t i = 0; i < length; ++i) {
      // The peak is that of the sum, so one render alone can exceed it where the two have opposite
      // signs: 1.0 and -0.5 sum to 0.5, and if that is the peak, the base scales to 60000 and is
      // clamped to 32767.
      const float sum = base[i] + (*danger)[i];
      if (!std::isnan(sum)) peak = std::max(peak, std::fabs(sum));
    }
  } else {
    for (float v : base) {
      if (!std::isnan(v)) peak = std::max(peak, std::fabs(v));
    }
  }
  // A silent track has peak 0, and dividing by it would give an infinite gain.
  const float gain = peak > 0.0f ? kGmPeak / peak : 1.0f;
  GmRenders out;
  out.base = scaled(base, gain);
  if (danger) out.danger = scaled(*danger, gain);
  base = {};
  danger.reset();
  return out;
}

std::optional<std::string> bake_gm_pair(const std::function<Result<std::vector<float>>(bool danger)>& render,
                                        bool danger, const std::string& base_name,
                                        const std::optional<std::string>& danger_name, unsigned workers,
                                        DeferredOutput& output) {
  std::optional<Result<std::vector<float>>> base;
  std::optional<Result<std::vector<float>>> layer;
  // Each task fills its own variable. The results are checked only after both calls, base first,
  // so the reported error does not depend on which task ended first.
  run_both(workers, [&] { base = render(false); }, [&] {
    if (danger) layer = render(true);
  });
  if (!base->ok()) return base->error().message;
  if (layer && !layer->ok()) return layer->error().message;
  std::optional<std::vector<float>> danger_samples;
  if (layer) danger_samples = std::move(*layer).value();
  GmRenders renders = normalise_gm_renders(std::move(*base).value(), std::move(danger_samples));
  // Drops what is left of the float renders before the encoders start; from here on only the
  // 16-bit samples in `renders` are used.
  base.reset();
  layer.reset();

  std::optional<Result<std::vector<uint8_t>>> base_flac;
  std::optional<Result<std::vector<uint8_t>>> danger_flac;
  // The samples are interleaved stereo, hence 2 channels, where the FM tracks are encoded with 1.
  run_both(workers, [&] { base_flac = encode_flac(renders.base, 2, kMusicRate); }, [&] {
    if (renders.danger) danger_flac = encode_flac(*renders.danger, 2, kMusicRate);
  });
  if (!base_flac->ok()) return base_flac->error().message;
  output.member(base_name, std::move(*base_flac).value());
  if (!danger_flac) return std::nullopt;
  if (!danger_flac->ok()) return danger_flac->error().message;
  // A caller that asks for the danger layer must also give its file name.
  RUV_ASSERT(danger_name.has_value());
  output.member(*danger_name, std::move(*danger_flac).value());
  return std::nullopt;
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
  // Case matters and one suffix is removed: "tune.hmp" gives "tune", while "tune.HMP" stays whole.
  if (entry_name.ends_with(".hmp")) entry_name.remove_suffix(4);
  return std::string(entry_name);
}

bool plan_vn1_audio_bundle(BakePlan& plan, const GameSource& source, const std::filesystem::path& out,
                           BakeEntriesDone done) {
  // The plan owns the bake, so the references captured by the steps stay valid after this function
  // returns. `source` is used only while planning and isn't captured by the steps.
  Vn1AudioBake& bake = plan.hold<Vn1AudioBake>();
  Writer& w = bake.w;
  w.dir = out / "assets" / std::string(kBundle);
  plan.then([&w] { return make_directory(w.dir); });
  plan.print("vn1 audio: extracting sound banks…\n");
  if (auto failed = read_sound_banks(w, source, bake.sounds)) return plan.fail(std::move(*failed));
  plan.then([&w, &sounds = bake.sounds]() -> std::optional<BakeError> {
    if (auto failed = w.put("sounds.bin", sounds.data)) return failed;
    return w.put("sounds.json", formats::serialize_sound_index(sounds.index));
  });
  // Comes before any song step, since those write their files into this directory.
  plan.then([&w] { return make_directory(w.dir / "music"); });

  // Both instrument banks are required and a failure ends the plan, whereas a missing SoundFont
  // only costs the General-MIDI tracks.
  BakeResult<AdlibBank> melodic = read_adlib_bank(source, "DATA/INST.BNK", w.sources);
  if (!melodic.ok()) return plan.fail(melodic.error());
  bake.synths.melodic = *melodic;
  BakeResult<AdlibBank> percussion = read_adlib_bank(source, "DATA/DRUM.BNK", w.sources);
  if (!percussion.ok()) return plan.fail(percussion.error());
  bake.synths.percussion = *percussion;
  // Must be settled before the music banks are planned, because it decides whether their
  // arrangements are read and which tracks each song gets.
  Result<SoundFontFile> soundfont = find_soundfont();
  if (soundfont.ok()) {
    bake.synths.soundfont = std::move(soundfont).value();
  } else {
    plan.print("note: vn1 music: no GM render (" + soundfont.error().message + ") — FM only\n");
  }

  for (uint32_t b = 0; b < kMusicBanks; ++b) {
    if (!plan_music_bank(plan, bake, source, b)) return false;
  }
  // Planned after all song steps, because each song adds its track to the index in its own last
  // step.
  plan.then([&w, &music = bake.music] { return w.put("music.json", formats::serialize_music_index(music)); });
  plan_finish_bundle(plan, w, kBundle, sim::GameId::vn1, std::move(done));
  return true;
}

BakeResult<std::vector<ManifestEntry>> bake_vn1_audio_bundle(const GameSource& source, const std::filesystem::path& out,
                                                             unsigned workers) {
  return run_planned_bundle(workers, [&](BakePlan& plan, BakeEntriesDone done) {
    return plan_vn1_audio_bundle(plan, source, out, std::move(done));
  });
}

}  // namespace ruv::import
