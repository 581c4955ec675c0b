#pragma once
// Synthetic interface and movie originals, made at test time: FMV movies (support/fmv_file.hpp),
// every file of the first game's interface bundle (menu screens, menu movies, statistics and
// lobby art, executables holding invented name tables) and INTRO/ streams for the movie bundles.
// No byte comes from an original game.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/fmv_file.hpp"
#include "support/world_install.hpp"

namespace ruv::test {

// The places the interface files below animate at.
inline constexpr uint32_t kGlobeX = 40, kGlobeY = 30, kGlobeW = 20, kGlobeH = 16;  // globe's changing square
inline constexpr uint32_t kTimerX = 200, kTimerY = 10, kTimerW = 12, kTimerH = 6;  // region 11, recoloured

// The menu palette: entry i is (i, 255 - i, i / 2).
std::vector<uint8_t> menu_palette();
// The menu background: pixel i = (i * 7) mod 251 + 1.
std::vector<uint8_t> menu_background();

// Every original the first game's interface bundle reads: DATA/SCREENS/ MAINMENU.DAT/.PAL,
// MMMASK.DAT (region 11 at the timer's square), MMSPR, GLOBE.DAT (3 frames, the menu palette),
// TIMER.DAT (2 frames: the timer's square recoloured, then one more pixel), SCROLL.DAT (4 frames
// of 160 x 100 with a palette of its own), PPERF, SFONT2, PMULTI, PMULTSPR and SFONT1; DATA/FONT1
// and DATA/POINTERS; VASKEL.EXE (20 arena and 50 level names, invented) and UMBRIN.EXE (10 and 50).
InstallFiles vn1_ui_files();

// The arena and level names that vn1_ui_files puts in the executables.
std::vector<std::string> vaskel_arena_names();
std::vector<std::string> umbrin_arena_names();
std::vector<std::string> vaskel_level_names();
std::vector<std::string> umbrin_level_names();

// Movie streams under INTRO/ (INTRO/INTRO.FMV of 3 frames 32 x 20, INTRO/Sub/Logo.Fmv of 2 frames
// 16 x 8, and INTRO/README.TXT, which is no stream), seeded.
InstallFiles intro_files(uint8_t seed);

}  // namespace ruv::test
