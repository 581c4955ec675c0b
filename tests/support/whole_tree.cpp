/*
 * Builds the install trees of two games under one root, so that a single bake can read both. The
 * first game's files are merged in a map, adjusted and written as a flat install. For the second
 * game a data image is made in a scratch folder, an audio track is joined to it, and a cue sheet
 * is written that says where the track starts. Its world, interface and movie files follow in a
 * folder of their own.
 */
#include "support/whole_tree.hpp"

#include <cstdio>
#include <fstream>
#include <vector>

#include "support/audio_data.hpp"
#include "support/exe_names.hpp"
#include "support/frontend_install.hpp"
#include "support/game_data.hpp"
#include "support/hscreen_file.hpp"
#include "support/model_tables.hpp"
#include "support/vn1_level_record.hpp"
#include "support/vn2_level_record.hpp"
#include "support/world_install.hpp"

namespace ruv::test {

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// On a path both maps hold, the bytes of `from` win, so the order of merges decides which content
// survives.
void merge(InstallFiles& into, const InstallFiles& from) {
  for (const auto& [path, bytes] : from) into[path] = bytes;
}

// Binary mode keeps the bytes unchanged. A file that can't be opened gives an empty vector, not an
// error.
Bytes whole_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Interleaved stereo 16-bit samples of a triangle wave.
Bytes audio_track(uint32_t seconds) {
  Bytes track;
  // Four bytes per frame make 176400 bytes a second, or 75 sectors of 2352 bytes, so whole seconds
  // end on a sector boundary.
  const uint32_t frames = seconds * 44100;
  track.reserve(size_t{frames} * 4);
  for (uint32_t i = 0; i < frames; ++i) {
    const uint32_t phase = i % 200;
    // The product is unsigned and wraps below zero; the cast to int16_t brings the sign back.
    // Phase 0 gives -15000 and phase 100 gives 15000.
    const auto v = static_cast<uint16_t>(static_cast<int16_t>((phase < 100 ? phase : 200 - phase) * 300 - 15000));
    for (int channel = 0; channel < 2; ++channel) {
      track.push_back(static_cast<uint8_t>(v));
      track.push_back(static_cast<uint8_t>(v >> 8));
    }
  }
  return track;
}

// Cue sheet time, at 75 sectors a second: sector 5000 becomes 01:06:50.
std::string msf(uint64_t sector) {
  char text[16];
  std::snprintf(text, sizeof text, "%02u:%02u:%02u", static_cast<unsigned>(sector / 4500),
                static_cast<unsigned>(sector / 75 % 60), static_cast<unsigned>(sector % 75));
  return text;
}

Bytes language_text() {
  Bytes b(4785, 'h');
  for (const char* t : {"Start", "Options", "Quit"}) {
    b.insert(b.end(), t, t + std::char_traits<char>::length(t));
    b.push_back(0);
  }
  return b;
}

}  // namespace

void write_whole_bake_tree(const fs::path& root, const std::string& python3, const std::string& raw_cd_script) {
  const fs::path vn1 = root / "vn1";
  write_vn1_flat_install(vn1, {vn1_sample_record()}, {vn1_sample_record()});
  InstallFiles first = vn1_world_files();
  merge(first, vn1_audio_files());
  merge(first, vn1_ui_files());
  // The interface's executables carry the name tables; the real ones hold the model table as well,
  // so it follows their level lists (the world files' executables would otherwise be lost here).
  for (const char* exe : {"VASKEL.EXE", "UMBRIN.EXE"}) {
    // at() throws if no merge supplied the executable, where operator[] would quietly add an empty
    // one.
    Bytes& both = first.at(exe);
    put_bytes(both, both.size() + 16, synthetic_vn1_model_table(0));
  }
  merge(first, intro_files(21));
  write_install(vn1, first);

  const fs::path vn2 = root / "vn2";
  const fs::path work = root / "vn2-image";
  const DatTabPair levels = dattab_pair({vn2_sample_record(0)});
  write_bytes(work / "tree", "LEVELS/LEVELS.DAT", levels.dat);
  write_bytes(work / "tree", "LEVELS/LEVELS.TAB", levels.tab);
  write_bytes(work / "tree", "SOUND/SOUND.DAT", vn2_sound_dat());
  make_iso(work / "tree", work / "data.iso");
  make_raw_image(python3, raw_cd_script, work / "data.iso", work / "data.bin");
  Bytes image = whole_file(work / "data.bin");
  // Counted before the audio is appended, because this number is also the first sector of track 2.
  const uint64_t data_sectors = image.size() / 2352;
  const Bytes track = audio_track(kWholeTreeTrackSeconds);
  image.insert(image.end(), track.begin(), track.end());
  write_bytes(vn2, "game.gog", image);
  // The finished image has been read into memory and written out by now, so the scratch files can
  // go.
  fs::remove_all(work);
  const std::string cue = "FILE \"game.gog\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n"
                          "  TRACK 02 AUDIO\n    INDEX 01 " + msf(data_sectors) + "\n";
  write_bytes(vn2, "game.ins", Bytes(cue.begin(), cue.end()));

  InstallFiles second = vn2_world_files();
  second["DATA/SCREENS/HSCREEN0.DAT"] = hscreen_file(hscreen_content(7));
  second["LANGUAGE/L2.TXT"] = language_text();
  second["SOUND/MUSIC.DAT"] = vn2_music_dat(6);
  merge(second, intro_files(42));
  // The "DATA/" prefix becomes "CDATA/", so the HSCREEN0 file lands in CDATA/SCREENS, while
  // LANGUAGE, SOUND and INTRO paths keep their names.
  write_install(vn2 / "GAME/DUSKLND", second, "CDATA");
}

}  // namespace ruv::test
