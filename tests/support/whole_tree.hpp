#pragma once
// A game-data tree of both games with every original the whole bake reads, made at test time
// from the world, audio, interface and movie generators: the levels and all twelve bundles come
// out of one bake of it. No byte comes from an original game.
#include <filesystem>
#include <string>

namespace ruv::test {

// Seconds of the second game's CD audio track.
inline constexpr uint32_t kWholeTreeTrackSeconds = 12;

// Writes under `root`:
//   vn1/  a flat first-game install: levels (one per game), the world, audio, interface and movie
//         originals (INTRO/, DATA/SCREENS/SFONT1, DATA/ETEXT.DAT);
//   vn2/  a second-game store install: GAME/DUSKLND with the world originals (CDATA/),
//         HSCREEN0.DAT, LANGUAGE/L2.TXT, SOUND/MUSIC.DAT and INTRO/; game.gog, a raw image of the
//         data track (LEVELS/LEVELS.DAT and .TAB, SOUND/SOUND.DAT) followed by an audio track; and
//         its cue sheet game.ins.
// The image is made with xorriso and re-sectored by `raw_cd_script` run with `python3`.
void write_whole_bake_tree(const std::filesystem::path& root, const std::string& python3,
                           const std::string& raw_cd_script);

}  // namespace ruv::test
