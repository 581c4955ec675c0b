// Plays a synthetic audio bundle through SDL's disk audio driver, for disk_oracle.py to measure.
// The timeline counts the frames the driver has written to its file (SDL_DISKAUDIOFILE), not wall
// time, and each step waits from the frame at which the step before it actually ended, so a loaded
// machine that wakes this thread late only stretches the gaps. Each step prints the frame count it
// began and ended at ("at NAME FIRST LAST": a request, decoding included, takes time) for the
// oracle to tie the output to:
//   0.30 s            "voice": sound 3 requested from an entity to the listener's right (a 0.25 s tone)
//   voice + 0.50 s    "music": music "theme" (a constant level on both sides)
//   music + 0.50 s    "stop": music stopped (a 2.5 ms fade)
//   stop + 0.20 s     "speech": speech row 0 segment 0 (0.3 s, 1 kHz, mono)
//   speech + 0.60 s   end
// Usage: ruv_audio_disk_play BUNDLE_DIR (created). Prints "format RATE CHANNELS" first.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "audio/audio.hpp"
#include "flac_writer.hpp"
#include "support/bundle_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

void write_bundle(const fs::path& dir) {
  using namespace ruv::formats;
  fs::create_directories(dir);
  ruv::test::write_member(dir, "bundle.json", ruv::test::manifest_json("vn1-audio"));
  std::vector<uint8_t> tone(5512);  // 0.25 s at 22050 Hz, 441 Hz
  for (size_t i = 0; i < tone.size(); ++i) {
    tone[i] = static_cast<uint8_t>(128 + std::lround(100 * std::sin(2 * M_PI * 441.0 * i / 22050.0)));
  }
  ruv::test::write_member(dir, "sounds.bin", std::span<const uint8_t>(tone));
  SoundIndex sounds{22050, "u8", {SoundBankIndex{0, {SoundEntry{3, "tone", 0, static_cast<uint32_t>(tone.size())}}}}};
  ruv::test::write_member(dir, "sounds.json", ruv::test::sound_index_json(sounds));
  MusicIndex music;
  music.tracks.push_back(MusicTrack{0, "theme", "theme.flac", std::nullopt, std::nullopt, std::nullopt, "test"});
  ruv::test::write_member(dir, "music.json", ruv::test::music_index_json(music));
  ruv::audio::test::write_flac(dir / "theme.flac", std::vector<int32_t>(44100 * 2 * 2, 8000), 44100, 2);
  SpeechIndex speech;
  speech.clips.push_back(SpeechClip{0, 0, "speech.flac", 300, "test"});
  ruv::test::write_member(dir, "speech.json", ruv::test::speech_index_json(speech));
  std::vector<int32_t> voice(14400);
  for (size_t i = 0; i < voice.size(); ++i) voice[i] = std::lround(6000 * std::sin(2 * M_PI * 1000.0 * i / 48000.0));
  ruv::audio::test::write_flac(dir / "speech.flac", voice, 48000, 1);
}

bool check(const ruv::Status& s) {
  if (!s) std::fprintf(stderr, "error: %s\n", s.error().message.c_str());
  return s.ok();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const char* disk_file = std::getenv("SDL_DISKAUDIOFILE");
  if (disk_file == nullptr) {
    std::fprintf(stderr, "error: SDL_DISKAUDIOFILE is not set\n");
    return 2;
  }
  write_bundle(argv[1]);
  ruv::audio::AudioSystem a = ruv::audio::audio_system_new();
  auto format = ruv::audio::audio_output_format(a.output);
  if (!format) return 1;
  std::printf("format %u %u\n", format->rate, format->channels);
  if (!check(ruv::audio::load_audio_bundle(a, argv[1], 0))) return 1;

  // Seconds of output the driver has written so far.
  const double bytes_per_second = 4.0 * format->channels * format->rate;
  auto written_seconds = [&] {
    std::error_code error;
    const uintmax_t size = fs::file_size(disk_file, error);
    return error ? 0.0 : static_cast<double>(size) / bytes_per_second;
  };
  const auto give_up = steady_clock::now() + seconds(60);
  // Each step: its name, the wait after the step before, what it does.
  struct Step {
    const char* name;
    double wait;
    void (*run)(ruv::audio::AudioSystem&, bool&);
  };
  const Step steps[] = {
      {"voice", 0.30,
       [](ruv::audio::AudioSystem& s, bool&) {
         ruv::audio::request_sound(s, 3, ruv::audio::SoundEmitter{true, 1000, 0, 0, 9}, ruv::audio::SoundListener{});
       }},
      {"music", 0.50, [](ruv::audio::AudioSystem& s, bool& ok) { ok = check(ruv::audio::play_music(s, "theme", true)) && ok; }},
      {"stop", 0.50, [](ruv::audio::AudioSystem& s, bool&) { ruv::audio::stop_music(s); }},
      {"speech", 0.20, [](ruv::audio::AudioSystem& s, bool& ok) { ok = check(ruv::audio::play_speech(s, 0, 0)) && ok; }},
      {"end", 0.60, [](ruv::audio::AudioSystem&, bool&) {}},
  };
  bool ok = true;
  double last = 0.0;
  for (const Step& step : steps) {
    for (;;) {
      const double t = written_seconds();
      if (t >= last + step.wait) {
        step.run(a, ok);
        last = written_seconds();
        std::printf("at %s %.0f %.0f\n", step.name, t * format->rate, last * format->rate);
        break;
      }
      if (steady_clock::now() > give_up) {
        std::fprintf(stderr, "error: the disk driver wrote only %.3f s in a minute\n", t);
        return 1;
      }
      ruv::audio::rebuild_audio_output(a);
      std::this_thread::sleep_for(milliseconds(5));
    }
  }
  return ok ? 0 : 1;
}
