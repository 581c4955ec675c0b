/*
 * Assembles installs in memory as maps from a file's path to its bytes. The pictures and palettes
 * made here follow simple arithmetic patterns, so a test can work out the expected pixel from its
 * position. The globe and timer movies start as copies of the menu background and change only a
 * small rectangle, which confines the difference between movie and background to a known place.
 */
#include "support/frontend_install.hpp"

#include "support/exe_names.hpp"

namespace ruv::test {

namespace {

using Bytes = std::vector<uint8_t>;

Bytes filled(size_t size, uint8_t seed, uint8_t step) {
  Bytes b(size);
  // The sum wraps at 256: seed 5 and step 11 give 5, 16, 27 and so on. The odd steps used below
  // run through all 256 values before the pattern repeats.
  for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(i * step + seed);
  return b;
}

}  // namespace

Bytes menu_palette() {
  Bytes p(768);
  for (size_t i = 0; i < 256; ++i) {
    p[3 * i] = static_cast<uint8_t>(i);
    p[3 * i + 1] = static_cast<uint8_t>(255 - i);
    p[3 * i + 2] = static_cast<uint8_t>(i / 2);
  }
  return p;
}

Bytes menu_background() {
  Bytes b(64000);
  // The remainder plus 1 stays within 1 to 251, so the background has no pixel of 0.
  for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>((i * 7) % 251 + 1);
  return b;
}

std::vector<std::string> vaskel_arena_names() { return invented_names("Arena", 20); }
std::vector<std::string> umbrin_arena_names() { return invented_names("Pit", 10); }
std::vector<std::string> vaskel_level_names() { return invented_names("Vale", 50); }
std::vector<std::string> umbrin_level_names() { return invented_names("Fen", 50); }

InstallFiles vn1_ui_files() {
  InstallFiles files;
  const std::string s = "DATA/SCREENS/";
  const Bytes palette = menu_palette();
  const Bytes background = menu_background();
  files[s + "MAINMENU.DAT"] = background;
  files[s + "MAINMENU.PAL"] = palette;
  // Every pixel belongs to region 3 except the timer's rectangle, which the loops below set to 11.
  Bytes regions(64000, 3);
  for (uint32_t y = kTimerY; y < kTimerY + kTimerH; ++y) {
    for (uint32_t x = kTimerX; x < kTimerX + kTimerW; ++x) regions[y * 320 + x] = 11;
  }
  files[s + "MMMASK.DAT"] = regions;
  add_pair(files, s + "MMSPR", hspr_set(hspr_pictures(12, 60)));

  std::vector<Bytes> globe;
  for (uint8_t k = 0; k < 3; ++k) {
    Bytes f = background;
    for (uint32_t y = kGlobeY; y < kGlobeY + kGlobeH; ++y) {
      // The largest value is 59 + 45 + 100 = 204, so nothing wraps, and each frame's square is 50
      // above the one before at every pixel.
      for (uint32_t x = kGlobeX; x < kGlobeX + kGlobeW; ++x) f[y * 320 + x] = static_cast<uint8_t>(x + y + 50 * k);
    }
    globe.push_back(std::move(f));
  }
  files[s + "GLOBE.DAT"] = fmv_movie(320, 200, globe, palette);

  Bytes timer = background;
  for (uint32_t y = kTimerY; y < kTimerY + kTimerH; ++y) {
    for (uint32_t x = kTimerX; x < kTimerX + kTimerW; ++x) {
      // A background of 99 becomes 200 and one of 100 becomes 20, so old and new are at least 80
      // apart.
      timer[y * 320 + x] = background[y * 320 + x] < 100 ? 200 : 20;  // far from its colour, never 0
    }
  }
  Bytes timer2 = timer;
  // This is the one pixel in which the two timer frames differ, and the only 0 in either of them.
  timer2[(kTimerY + 1) * 320 + kTimerX + 1] = 0;
  files[s + "TIMER.DAT"] = fmv_movie(320, 200, {timer, timer2}, palette);

  Bytes scroll_palette = palette;
  // Flipping the lowest bit moves the first component of each entry by 1 and leaves the other two:
  // entry 5 goes from (5, 250, 2) to (4, 250, 2). The palette thus differs from the menu's in
  // every entry.
  for (size_t i = 0; i < 768; i += 3) scroll_palette[i] = static_cast<uint8_t>(scroll_palette[i] ^ 1);
  std::vector<Bytes> scroll;
  for (uint8_t k = 0; k < 4; ++k) scroll.push_back(filled(160 * 100, static_cast<uint8_t>(k * 9), 3));
  files[s + "SCROLL.DAT"] = fmv_movie(160, 100, scroll, scroll_palette);

  files[s + "PPERF.DAT"] = filled(64000, 5, 11);
  files[s + "PPERF.PAL"] = filled(768, 6, 13);
  add_pair(files, s + "SFONT2", hspr_set(hspr_pictures(30, 61)));
  files[s + "PMULTI.DAT"] = filled(64000, 7, 17);
  files[s + "PMULTI.PAL"] = filled(768, 8, 19);
  add_pair(files, s + "PMULTSPR", hspr_set(hspr_pictures(9, 62)));
  add_pair(files, s + "SFONT1", hspr_set(hspr_pictures(40, 63)));
  add_pair(files, "DATA/FONT1", hspr_set(hspr_pictures(20, 64)));
  add_pair(files, "DATA/POINTERS", hspr_set(hspr_pictures(6, 65)));
  files["VASKEL.EXE"] = name_table_executable(vaskel_arena_names(), vaskel_level_names());
  files["UMBRIN.EXE"] = name_table_executable(umbrin_arena_names(), umbrin_level_names());
  return files;
}

InstallFiles intro_files(uint8_t seed) {
  InstallFiles files;
  std::vector<Bytes> intro;
  for (uint8_t k = 0; k < 3; ++k) intro.push_back(filled(32 * 20, static_cast<uint8_t>(seed + k), 5));
  files["INTRO/INTRO.FMV"] = fmv_movie(32, 20, intro, filled(768, seed, 1));
  // No palette is passed, so this movie holds COPY chunks alone. Both frames begin with the same
  // byte and part from the second on, through their different steps.
  files["INTRO/Sub/Logo.Fmv"] = fmv_movie(16, 8, {filled(128, seed, 3), filled(128, seed, 7)});
  const std::string text = "not a movie";
  files["INTRO/README.TXT"] = Bytes(text.begin(), text.end());
  return files;
}

}  // namespace ruv::test
