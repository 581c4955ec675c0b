// Plays a synthetic audio bundle through SDL's disk audio driver along a fixed timeline, for
// disk_oracle.py to measure. The timeline counts the frames the driver has written to its file
// (SDL_DISKAUDIOFILE), not wall time, so a loaded machine that starves the device thread moves
// nothing in the output:
//   0.30 s  sound 3 requested from an entity to the listener's right (a 0.25 s tone)
//   0.80 s  music "theme" (a constant level on both sides)
//   1.30 s  music stopped (a 2.5 ms fade)
//   1.50 s  speech row 0 segment 0 (0.3 s, 1 kHz, mono)
//   2.10 s  end
// Usage: ruv_audio_disk_play BUNDLE_DIR (created). Prints "format RATE CHANNELS".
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
  int step = 0;
  bool ok = true;
  for (;;) {
    const double t = written_seconds();
    if (steady_clock::now() > give_up) {
      std::fprintf(stderr, "error: the disk driver wrote only %.3f s in a minute\n", t);
      return 1;
    }
    if (step == 0 && t >= 0.30) {
      ruv::audio::request_sound(a, 3, ruv::audio::SoundEmitter{true, 1000, 0, 0, 9}, ruv::audio::SoundListener{});
      ++step;
    } else if (step == 1 && t >= 0.80) {
      ok = check(ruv::audio::play_music(a, "theme", true)) && ok;
      ++step;
    } else if (step == 2 && t >= 1.30) {
      ruv::audio::stop_music(a);
      ++step;
    } else if (step == 3 && t >= 1.50) {
      ok = check(ruv::audio::play_speech(a, 0, 0)) && ok;
      ++step;
    } else if (step == 4 && t >= 2.10) {
      break;
    }
    ruv::audio::rebuild_audio_output(a);
    std::this_thread::sleep_for(milliseconds(5));
  }
  return ok ? 0 : 1;
}
