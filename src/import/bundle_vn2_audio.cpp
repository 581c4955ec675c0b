#include "import/bundle_vn2_audio.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "formats/bundle_records.hpp"
#include "import/bundle_vn1_audio.hpp"
#include "import/flac_encoder.hpp"
#include "import/sound.hpp"
#include "import/vn2_speech.hpp"
#include "platform/diag.hpp"
#include "platform/env.hpp"
#include "platform/files.hpp"

namespace ruv::import {

namespace {

constexpr std::string_view kVn2AudioBundle = "vn2-audio";
constexpr std::string_view kSoundPath = "SOUND/SOUND.DAT";
constexpr std::string_view kMusicPath = "SOUND/MUSIC.DAT";
constexpr uint32_t kVn2SoundRate = 22050;
constexpr uint32_t kVn2MusicRate = 44100;

// The songs of General-MIDI bank 0 that become tracks, by index, in this order.
struct TrackRow {
  size_t song = 0;
  std::string_view name;
};
constexpr TrackRow kTracks[] = {
    {0, "vn2-night"}, {1, "vn2-day"}, {2, "vn2-cave"}, {3, "vn2-menu"}, {4, "vn2-intro"}, {5, "vn2-cuts"},
};

void vn2_audio_out_text(const std::string& text) { (void)platform::write_stdout(text); }

std::optional<std::filesystem::path> first_image(const GameSource& source) {
  for (const SourceLayer& layer : source.layers) {
    if (layer.kind == SourceLayer::Kind::cd_image) return layer.path;
  }
  return std::nullopt;
}

// The cue sheet's text, or none when it cannot be read or is not UTF-8.
std::optional<std::string> read_cue_sheet(const std::filesystem::path& path) {
  platform::FileRead read = platform::read_file(path);
  if (!read.ok || !platform::is_valid_utf8(read.bytes)) return std::nullopt;
  return std::move(read.bytes);
}

using Writer = BundleWriter;

BakeResult<std::vector<uint8_t>> read_original(Writer& w, const GameSource& source, std::string_view path) {
  Result<std::vector<uint8_t>> bytes = read_source_file(source, path);
  if (!bytes.ok()) return bake_io_error(std::string(path), bytes.error().message);
  const std::string_view file = path.substr(path.rfind('/') + 1);
  w.sources.push_back({std::string(file), sha256_hex(*bytes)});
  return std::move(bytes).value();
}

BakeError track_error(std::string_view track, const std::string& text) {
  return bake_level_error(std::string(kMusicPath), 0, std::string(track) + ": " + text);
}

std::optional<BakeError> write_flac(Writer& w, const std::string& name, std::span<const int16_t> samples,
                                    std::string_view track) {
  Result<std::vector<uint8_t>> flac = encode_flac(samples, 2, kVn2MusicRate);
  if (!flac.ok()) return track_error(track, flac.error().message);
  return w.put(name, *flac);
}

BakeResult<formats::MusicTrack> bake_track(Writer& w, const NamedXmiSong& song, const SoundFontFile& soundfont,
                                           std::string_view name) {
  formats::MusicTrack track;
  track.bank = 0;
  track.name = std::string(name);
  track.file = "music/" + track.name + ".flac";
  track.source = "MUSIC.DAT G bank 0 " + song.name;
  const bool danger = song.song.layer_mask != 0;
  Result<std::vector<float>> base = render_xmi_gm(song, soundfont, danger ? XmiLayer::base : XmiLayer::all);
  if (!base.ok()) return track_error(name, base.error().message);
  std::optional<std::vector<float>> layer;
  if (danger) {
    Result<std::vector<float>> rendered = render_xmi_gm(song, soundfont, XmiLayer::danger);
    if (!rendered.ok()) return track_error(name, rendered.error().message);
    layer = std::move(rendered).value();
  }
  GmRenders renders = normalise_gm_renders(std::move(base).value(), std::move(layer));
  if (auto failed = write_flac(w, track.file, renders.base, name)) return *failed;
  if (renders.danger) {
    track.danger_file = "music/" + track.name + "-danger.flac";
    if (auto failed = write_flac(w, *track.danger_file, *renders.danger, name)) return *failed;
  }
  return track;
}

std::optional<BakeError> bake_music(Writer& w, std::span<const uint8_t> file, const SoundFontFile& soundfont,
                                    std::vector<formats::MusicTrack>& tracks) {
  Result<std::vector<NamedXmiSong>> songs = read_vn2_music_dat(file, 0);
  if (!songs.ok()) return bake_level_error(std::string(kMusicPath), 0, songs.error().message);
  for (const TrackRow& row : kTracks) {
    if (row.song >= songs->size()) {
      return bake_level_error(std::string(kMusicPath), 0, "GM bank 0 has no sub-song " + std::to_string(row.song));
    }
    vn2_audio_out_text("vn2 music: rendering " + std::string(row.name) + " (GM)…\n");
    BakeResult<formats::MusicTrack> track = bake_track(w, (*songs)[row.song], soundfont, row.name);
    if (!track.ok()) return track.error();
    tracks.push_back(std::move(track).value());
  }
  return std::nullopt;
}

}  // namespace

Result<std::vector<float>> render_xmi_gm(const NamedXmiSong& song, const SoundFontFile& soundfont, XmiLayer layer) {
  return render_gm_music(soundfont.bytes, write_xmi_smf(song.song, layer), kVn2MusicRate);
}

BakeResult<std::vector<ManifestEntry>> bake_vn2_audio_bundle(const GameSource& source,
                                                             const std::filesystem::path& out) {
  const std::optional<std::filesystem::path> image = first_image(source);
  if (!image) return std::vector<ManifestEntry>{};
  const std::filesystem::path cue_path = std::filesystem::path(*image).replace_extension("ins");
  std::optional<std::string> cue = read_cue_sheet(cue_path);
  if (!cue) {
    platform::write_stderr("note: vn2: no cue sheet at " + cue_path.string() +
                           " — speech clips will not be baked (sounds + music proceed)\n");
  }

  Writer w{out / "assets" / std::string(kVn2AudioBundle), {}, {}};
  const std::filesystem::path music_dir = w.dir / "music";
  if (Status made = platform::create_directories(music_dir); !made.ok()) {
    return bake_io_error(music_dir.string(), made.error().message);
  }
  {
    BakeResult<std::vector<uint8_t>> file = read_original(w, source, kSoundPath);
    if (!file.ok()) return file.error();
    vn2_audio_out_text("vn2 audio: extracting sound samples…\n");
    Result<std::vector<SampleBank>> banks = read_vn2_sound_dat(*file);
    if (!banks.ok()) return bake_level_error(std::string(kSoundPath), 0, banks.error().message);
    const formats::SoundSamples sounds = build_sound_index(*banks, kVn2SoundRate);
    if (auto failed = w.put("sounds.bin", sounds.data)) return *failed;
    if (auto failed = w.put("sounds.json", formats::serialize_sound_index(sounds.index))) return *failed;
  }

  formats::MusicIndex music;
  {
    BakeResult<std::vector<uint8_t>> file = read_original(w, source, kMusicPath);
    if (!file.ok()) return file.error();
    Result<SoundFontFile> soundfont = find_soundfont();
    if (!soundfont.ok()) {
      vn2_audio_out_text("note: vn2 music: no GM render (" + soundfont.error().message + ") — music skipped\n");
    } else if (auto failed = bake_music(w, *file, *soundfont, music.tracks)) {
      return *failed;
    }
  }
  if (auto failed = w.put("music.json", formats::serialize_music_index(music))) return *failed;

  formats::SpeechIndex speech;
  if (cue) {
    BakeResult<std::vector<formats::SpeechClip>> clips = rip_vn2_speech_clips(*image, cue_path, *cue, w.dir, w.members);
    if (!clips.ok()) return clips.error();
    speech.clips = std::move(clips).value();
  }
  if (auto failed = w.put("speech.json", formats::serialize_speech_index(speech))) return *failed;

  const std::string image_name = image->filename().string() + " (redbook tracks)";
  if (cue) {
    w.sources.push_back({image_name, sha256_hex({reinterpret_cast<const uint8_t*>(cue->data()), cue->size()})});
  } else {
    w.sources.push_back({image_name + " — cue sheet MISSING, speech clips not baked", ""});
  }

  return finish_bundle(w, kVn2AudioBundle, sim::GameId::vn2);
}

}  // namespace ruv::import
