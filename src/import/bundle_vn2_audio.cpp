/*
 * Plans and bakes the sound effects, music and narration of an install that has a CD image.
 * plan_vn2_audio_bundle reads and decodes the sound and song data at once, but queues the
 * rendering and the writing of members as plan steps. Those steps share one Vn2AudioBake owned by
 * the plan, since they run after the planning function has returned. Source digests are gathered
 * during planning, members while the steps run, and the closing step uses both.
 * bake_vn2_audio_bundle runs the same plan on its own.
 */
#include "import/bundle_vn2_audio.hpp"

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "formats/bundle_records.hpp"
#include "import/bake_pool.hpp"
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
// Given to the SoundFont renderer; the sound effects use the separate rate above for their index.
constexpr uint32_t kVn2MusicRate = 44100;

// The songs of General-MIDI bank 0 that become tracks, by index, in this order.
struct TrackRow {
  size_t song = 0;
  std::string_view name;
};
constexpr TrackRow kTracks[] = {
    {0, "vn2-night"}, {1, "vn2-day"}, {2, "vn2-cave"}, {3, "vn2-menu"}, {4, "vn2-intro"}, {5, "vn2-cuts"},
};

// The earliest CD image layer wins; any later ones are ignored.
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

// Reads a file and records its digest in one go, so whatever is read through here is listed as a
// source even if decoding it fails later.
BakeResult<std::vector<uint8_t>> read_original(Writer& w, const GameSource& source, std::string_view path) {
  Result<std::vector<uint8_t>> bytes = read_source_file(source, path);
  if (!bytes.ok()) return bake_io_error(std::string(path), bytes.error().message);
  // Keeps what follows the last slash: in "SOUND/MUSIC.DAT" the slash is at index 5, so the name
  // starts at 6. Without a slash, rfind gives npos, adding 1 wraps to 0, and the whole path is
  // kept.
  const std::string_view file = path.substr(path.rfind('/') + 1);
  w.sources.push_back({std::string(file), sha256_hex(*bytes)});
  return std::move(bytes).value();
}

BakeError track_error(std::string_view track, const std::string& text) {
  return bake_level_error(std::string(kMusicPath), 0, std::string(track) + ": " + text);
}

// One track of the table while the bake makes it.
struct Track {
  // Points into Vn2AudioBake::songs, which must not be changed once the first track is planned.
  const NamedXmiSong* song = nullptr;
  formats::MusicTrack track;
  DeferredOutput output;
};

// Everything the steps of the bundle refer to, held by the plan.
struct Vn2AudioBake {
  Writer w;
  formats::SoundSamples sounds;
  std::optional<SoundFontFile> soundfont;
  std::vector<NamedXmiSong> songs;
  // A deque, because the queued steps hold references to its elements and emplace_back on a deque
  // leaves those valid; a vector could move them when it grows.
  std::deque<Track> tracks;
  formats::MusicIndex music;
  SpeechRip speech;
};

// Renders one track, or a base and danger pair when the song's layer mask is non-zero. It returns
// nothing, so a failure is left in t.output for the step's closing callback to pass to
// flush_deferred.
void render_track(Track& t, const SoundFontFile& soundfont, unsigned workers) {
  const bool danger = t.song->song.layer_mask != 0;
  std::optional<std::string> failed = bake_gm_pair(
      [&](bool layer) {
        // The danger pass takes the danger layer. The other pass takes the base layer if the song
        // has a danger part, and all channels if it has none.
        return render_xmi_gm(*t.song, soundfont, layer ? XmiLayer::danger : danger ? XmiLayer::base : XmiLayer::all);
      },
      danger, t.track.file, t.track.danger_file, workers, t.output);
  if (failed) t.output.error = track_error(t.track.name, *failed);
}

// The music's steps: the notices of reading the songs, then one step per track of the table;
// false when a failure ended the plan.
bool plan_music(BakePlan& plan, Vn2AudioBake& bake, std::span<const uint8_t> file) {
  std::string notices;
  Result<std::vector<NamedXmiSong>> songs =
      read_vn2_music_dat(file, 0, [&notices](std::string_view line) { notices.append(line).push_back('\n'); });
  // Printed before the result is checked, so the notices appear even when reading the songs fails.
  if (!notices.empty()) plan.print_err(std::move(notices));
  if (!songs.ok()) return plan.fail(bake_level_error(std::string(kMusicPath), 0, songs.error().message));
  bake.songs = std::move(songs).value();
  for (const TrackRow& row : kTracks) {
    // Guards the index taken below. With five songs, the rows for 0 to 4 pass and the last row
    // fails with "GM bank 0 has no sub-song 5".
    if (row.song >= bake.songs.size()) {
      return plan.fail(
          bake_level_error(std::string(kMusicPath), 0, "GM bank 0 has no sub-song " + std::to_string(row.song)));
    }
    Track& t = bake.tracks.emplace_back();
    t.song = &bake.songs[row.song];
    t.track.bank = 0;
    t.track.name = std::string(row.name);
    t.track.file = "music/" + t.track.name + ".flac";
    t.track.source = "MUSIC.DAT G bank 0 " + t.song->name;
    if (t.song->song.layer_mask != 0) t.track.danger_file = "music/" + t.track.name + "-danger.flac";
    // The first callback only fills this track's own output, while the second touches the shared
    // member list and music index. The track is moved into the index last, after its files are
    // flushed.
    plan.add({"vn2 music: rendering " + std::string(row.name) + " (GM)…\n",
              [&t, &bake, workers = plan.workers] { render_track(t, *bake.soundfont, workers); },
              [&t, &bake]() -> std::optional<BakeError> {
                if (auto failed = flush_deferred(t.output, bake.w.dir, bake.w.members)) return failed;
                bake.music.tracks.push_back(std::move(t.track));
                return std::nullopt;
              }});
  }
  return true;
}

}  // namespace

// Returns false once a failure has ended the plan, and true otherwise, including when there is
// nothing to bake.
bool plan_vn2_audio_bundle(BakePlan& plan, const GameSource& source, const std::filesystem::path& out,
                           BakeEntriesDone done) {
  const std::optional<std::filesystem::path> image = first_image(source);
  if (!image) {
    // `done` is still called, with no entries, so a larger plan gets its answer for this bundle.
    plan.then([done = std::move(done)] { return done({}); });
    return true;
  }
  // Owned by the plan, because the callbacks below capture references into it and run after this
  // function's locals are gone.
  Vn2AudioBake& bake = plan.hold<Vn2AudioBake>();
  Writer& w = bake.w;
  w.dir = out / "assets" / std::string(kVn2AudioBundle);
  // Only the extension changes, on a copy of the path: an image "disc.bin" looks for "disc.ins"
  // beside it.
  const std::filesystem::path cue_path = std::filesystem::path(*image).replace_extension("ins");
  std::optional<std::string> cue = read_cue_sheet(cue_path);
  if (!cue) {
    plan.print_err("note: vn2: no cue sheet at " + cue_path.string() +
                   " — speech clips will not be baked (sounds + music proceed)\n");
  }
  // Queued ahead of the steps that write members, since they need the directory to exist.
  plan.then([&w]() -> std::optional<BakeError> {
    const std::filesystem::path music_dir = w.dir / "music";
    if (Status made = platform::create_directories(music_dir); !made.ok()) {
      return bake_io_error(music_dir.string(), made.error().message);
    }
    return std::nullopt;
  });
  {
    BakeResult<std::vector<uint8_t>> file = read_original(w, source, kSoundPath);
    if (!file.ok()) return plan.fail(file.error());
    plan.print("vn2 audio: extracting sound samples…\n");
    Result<std::vector<SampleBank>> banks = read_vn2_sound_dat(*file);
    if (!banks.ok()) return plan.fail(bake_level_error(std::string(kSoundPath), 0, banks.error().message));
    ResultOf<formats::SoundSamples, SoundBlobOverflow> built = build_sound_index(*banks, kVn2SoundRate);
    if (!built.ok()) return plan.fail(bake_level_error(std::string(kSoundPath), 0, to_string(built.error())));
    // Kept in the shared state because `banks` and `file` end with this block, before the queued
    // step writes the samples.
    bake.sounds = std::move(built).value();
    plan.then([&w, &sounds = bake.sounds]() -> std::optional<BakeError> {
      if (auto failed = w.put("sounds.bin", sounds.data)) return failed;
      return w.put("sounds.json", formats::serialize_sound_index(sounds.index));
    });
  }
  {
    BakeResult<std::vector<uint8_t>> file = read_original(w, source, kMusicPath);
    if (!file.ok()) return plan.fail(file.error());
    Result<SoundFontFile> soundfont = find_soundfont();
    // A missing SoundFont is not an error. MUSIC.DAT has already been read and pinned by then, and
    // music.json is still written, with no tracks.
    if (!soundfont.ok()) {
      plan.print("note: vn2 music: no GM render (" + soundfont.error().message + ") — music skipped\n");
    } else {
      bake.soundfont = std::move(soundfont).value();
      if (!plan_music(plan, bake, *file)) return false;
    }
  }
  // Serialized inside a step, not during planning, because the track steps fill bake.music as they
  // finish.
  plan.then([&w, &music = bake.music] { return w.put("music.json", formats::serialize_music_index(music)); });

  if (cue) {
    bake.speech.image = *image;
    bake.speech.cue_path = cue_path;
    bake.speech.bundle_dir = w.dir;
    if (!plan_vn2_speech_clips(plan, bake.speech, *cue, w.members)) return false;
  }
  // Runs with or without a cue sheet, so speech.json is written even when no clip was planned.
  plan.then([&w, &speech = bake.speech]() -> std::optional<BakeError> {
    formats::SpeechIndex index;
    index.clips = std::move(speech.clips);
    return w.put("speech.json", formats::serialize_speech_index(index));
  });

  const std::string image_name = image->filename().string() + " (redbook tracks)";
  if (cue) {
    // The digest recorded for the image is that of its cue sheet text; the image itself is not
    // hashed here.
    w.sources.push_back({image_name, sha256_hex({reinterpret_cast<const uint8_t*>(cue->data()), cue->size()})});
  } else {
    w.sources.push_back({image_name + " — cue sheet MISSING, speech clips not baked", ""});
  }
  plan_finish_bundle(plan, w, kVn2AudioBundle, sim::GameId::vn2, std::move(done));
  return true;
}

Result<std::vector<float>> render_xmi_gm(const NamedXmiSong& song, const SoundFontFile& soundfont, XmiLayer layer) {
  return render_gm_music(soundfont.bytes, write_xmi_smf(song.song, layer), kVn2MusicRate);
}

BakeResult<std::vector<ManifestEntry>> bake_vn2_audio_bundle(const GameSource& source, const std::filesystem::path& out,
                                                             unsigned workers) {
  // The lambda's captured references are used only while planning inside this call; what the later
  // steps need lives in the plan.
  return run_planned_bundle(workers, [&](BakePlan& plan, BakeEntriesDone done) {
    return plan_vn2_audio_bundle(plan, source, out, std::move(done));
  });
}

}  // namespace ruv::import
