/*
 * Checks the image side of the app: the conversion of positions and heights to 16-bit words, the
 * HUD opacity setting, pixel enlargement, camera choice, PNG writing, and the still and map dumps
 * built on them. The small helpers are called directly with tables of inputs and expected results.
 * The dump tests load a level from a baked play tree, change one thing about it and then run the
 * whole command into a temporary folder. Console text is compared exactly, so each capture is
 * opened just before the call and collected before the next one starts.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "app/tools/image_tools.hpp"
#include "app/tools/png_write.hpp"
#include "formats/bundle.hpp"
#include "support/play_app.hpp"
#include "support/ui_sheets.hpp"
#include "support/work_dir.hpp"

namespace image_tools_test {

using ruv::app::altitude_word;
using ruv::app::tile_position_word;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Positions wrap onto the map before scaling; what lies beyond the word saturates, NaN is 0.
TEST(AppImageTools, PoseWordsWrapAndSaturate) {
  // A tile is 256 units of the word and the map is 256 tiles round, so 300.25 wraps to 44.25 and
  // gives 44.25 * 256 = 11328, while -0.5 wraps to 255.5 and gives 65408. The fraction is cut, not
  // rounded: 255.999 * 256 is about 65535.7, and rounding up would leave the 16-bit range. An
  // infinity has no place on the map and gives 0, like NaN.
  const struct {
    float tiles;
    uint16_t word;
  } positions[] = {{0, 0},          {128, 32768},   {-0.5f, 65408},  {256, 0},     {-256, 0},
                   {300.25f, 11328}, {255.999f, 65535}, {kNaN, 0}, {kInf, 0}, {-kInf, 0}};
  for (const auto& row : positions) EXPECT_EQ(tile_position_word(row.tiles), row.word) << row.tiles;
  // Heights use the same 256 units but are signed and do not wrap: 2.5 gives 640, and anything
  // outside the range stops at 32767 or -32768. Here an infinity saturates, unlike in a position;
  // only NaN becomes 0.
  const struct {
    float height;
    int16_t word;
  } heights[] = {{2.5f, 640}, {-1, -256}, {1e9f, 32767}, {-1e9f, -32768}, {kNaN, 0}, {kInf, 32767}, {-kInf, -32768}};
  for (const auto& row : heights) EXPECT_EQ(altitude_word(row.height), row.word) << row.height;
}

TEST(AppImageTools, HudOpaqueValues) {
  const struct {
    std::optional<std::string> text;
    std::optional<float> value;
    bool complaint;
  } rows[] = {{"1", 1.0f, false},   {"on", 1.0f, false},     {"true", 1.0f, false}, {"0", 0.81f, false},
              {"off", 0.81f, false}, {"false", 0.81f, false}, {"", 0.81f, false},    {std::nullopt, std::nullopt, false},
              {"yes", std::nullopt, true}, {"ON", std::nullopt, true}};
  // The words are matched by case, so "on" is accepted and "ON" is refused. An unset variable and
  // a refused one both give no value, and only the refused one prints a complaint. The expected
  // text reads the optional only in rows that complain, which is why the unset row can share the
  // loop.
  for (const auto& row : rows) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(ruv::app::hud_opaque_value(row.text), row.value) << row.text.value_or("(unset)");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, row.complaint ? "RUV_HUD_OPAQUE=" + *row.text + " not understood (use 0/1); using config\n" : "");
  }
}

// Output pixel (r, c) of an enlargement by s is source pixel (r / s, c / s).
TEST(AppImageTools, EnlargementSamplesTheNearestPixel) {
  std::vector<uint8_t> source(2 * 2 * 4);
  // The bytes run 1, 8, 15 up to 106, each different, so a swapped row, column or channel cannot
  // go unnoticed.
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i * 7 + 1);
  // The source is 2 pixels wide and the scale 3, giving a 6 x 6 image. Output pixel (4, 2) comes
  // from source pixel (1, 0): output byte 104 must equal source byte 8, which is 57.
  const std::vector<uint8_t> out = ruv::app::enlarge_nearest(source, 2, 3);
  ASSERT_EQ(out.size(), 6u * 6 * 4);
  for (size_t r = 0; r < 6; ++r)
    for (size_t c = 0; c < 6; ++c)
      for (size_t k = 0; k < 4; ++k)
        ASSERT_EQ(out[(r * 6 + c) * 4 + k], source[((r / 3) * 2 + c / 3) * 4 + k]) << r << "," << c;
  EXPECT_EQ(ruv::app::enlarge_nearest(source, 2, 1), source);
}

// --camera 128,20,160,0,-11.459156 is the default camera of a level without a start; a start
// places the camera level at the start.
TEST(AppImageTools, StillCamera) {
  const ruv::render::Camera fallback = ruv::app::screenshot_camera({}, std::nullopt);
  // A start is passed along with the explicit camera to show that the explicit one wins. Its
  // angles are in degrees, and -11.459156 degrees is -0.2 radians; the conversion rounds, so pitch
  // alone is compared with a tolerance.
  const ruv::render::Camera given =
      ruv::app::screenshot_camera({true, 5, 6, 7}, std::array<float, 5>{128, 20, 160, 0, -11.459156f});
  EXPECT_EQ(std::make_tuple(given.x, given.y, given.z, given.yaw, given.roll, given.vfov),
            std::make_tuple(fallback.x, fallback.y, fallback.z, fallback.yaw, fallback.roll, fallback.vfov));
  EXPECT_NEAR(given.pitch, fallback.pitch, 1e-6f);
  EXPECT_EQ(fallback.pitch, -0.2f);
  const ruv::render::Camera start = ruv::app::screenshot_camera({true, 5, 6, 7}, std::nullopt);
  // The camera's y is the height: the start's third number, 7, becomes y and its second, 6,
  // becomes z.
  EXPECT_EQ(std::make_tuple(start.x, start.y, start.z, start.pitch), std::make_tuple(5.0f, 7.0f, 6.0f, 0.0f));
}

TEST(AppImageTools, FilmFramesAreNumbered) {
  EXPECT_EQ(ruv::app::film_frame_name(0), "000000.png");
  EXPECT_EQ(ruv::app::film_frame_name(42), "000042.png");
  EXPECT_EQ(ruv::app::film_frame_name(999999), "999999.png");
  // Six digits are a minimum width, so the millionth frame gets a longer name instead of reusing
  // an earlier one.
  EXPECT_EQ(ruv::app::film_frame_name(1000000), "1000000.png");
}

// The writer's failures: a folder at the path names the path, an empty image is the encoder's
// own text; a frame that fails is not counted.
TEST(AppImageTools, PngWriteFailures) {
  const ruv::test::TempFolder folder("ruv-png-write");
  const std::vector<uint8_t> pixel = {1, 2, 3, 4};
  const ruv::Status on_folder = ruv::app::write_png_rgba(folder.dir, 1, 1, pixel);
  ASSERT_FALSE(on_folder);
  EXPECT_EQ(on_folder.error().message, folder.dir.string() + ": Is a directory");
  const ruv::Status empty = ruv::app::write_png_rgba(folder.dir / "empty.png", 0, 0, {});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message, "Invalid IHDR data");

  ruv::app::FilmState film;
  // The failed frame must leave the counter at 0, since the counter names the next file: the
  // following success is then written as 000000.png and the sequence has no gap.
  film.directory = folder.dir / "missing";
  EXPECT_FALSE(ruv::app::film_frame_png(film, 1, 1, pixel));
  EXPECT_EQ(film.frames_written, 0u);
  film.directory = folder.dir;
  EXPECT_TRUE(ruv::app::film_frame_png(film, 1, 1, pixel));
  EXPECT_EQ(film.frames_written, 1u);
  EXPECT_TRUE(std::filesystem::exists(folder.dir / "000000.png"));
}

// A world bundle's UI sheet of no size (width 0 and no pixels, which the bundle reader takes) gives
// the level an empty HUD atlas; the still is drawn all the same.
TEST(AppImageTools, AStillOverAUiSheetOfNoSize) {
  const ruv::test::TempFolder folder("ruv-still-empty-ui");
  const std::filesystem::path baked = folder.dir / "baked";
  // This test writes its own play tree because it replaces a sheet in it. The sheet has to be in
  // place before the level is loaded, as the atlas is read from there.
  ruv::test::write_play_tree(baked);
  ruv::test::write_sheet(baked / "assets" / "vn1-temperate", "ui-sprites", ruv::formats::SpriteAtlas{});
  ruv::app::LoadedLevel level = ruv::test::load_play_level(baked, ruv::sim::GameId::vn1);
  ASSERT_TRUE(level.ui_atlas);
  EXPECT_EQ(level.ui_atlas->width, 0u);
  ruv::app::ScreenshotRequest request;
  request.path = folder.dir / "still.png";
  testing::internal::CaptureStdout();
  const ruv::Status shot = ruv::app::run_screenshot(level, request, ruv::app::Config{});
  // The capture is collected before the status is asserted, because a failed ASSERT leaves the
  // test at once and would leave stdout captured for the next one.
  const std::string said = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(shot) << shot.error().message;
  EXPECT_EQ(said, level.label + " -> " + request.path.string() + " (1280x960)\n");
  EXPECT_TRUE(std::filesystem::exists(request.path));
}

// Settling needs the living world; with it, the second game's world raises its terrain and the
// map shows the settled planes.
TEST(AppImageTools, MapSettling) {
  const ruv::test::TempFolder folder("ruv-map-settle");
  ruv::app::LoadedLevel bare = ruv::test::load_play_level(ruv::test::play_tree_root() / "baked", ruv::sim::GameId::vn1);
  // Without its world the level is refused only when settling turns, the last argument, are asked
  // for; with 0 turns the same level is dumped.
  bare.world.reset();
  testing::internal::CaptureStdout();
  const ruv::Status refused = ruv::app::run_map_dump(bare, folder.dir / "a.png", 1, false, 1);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "--map-settle needs the living world (do not pass --no-terrain-features)");
  EXPECT_TRUE(ruv::app::run_map_dump(bare, folder.dir / "a.png", 1, false, 0));
  // One capture spans both calls, so this exact match also shows that the refused dump printed
  // nothing to stdout.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), bare.label + " -> " + (folder.dir / "a.png").string() + " (256x256)\n");

  ruv::app::LoadedLevel level = ruv::test::load_play_level(ruv::test::play_tree_root() / "baked", ruv::sim::GameId::vn2);
  ASSERT_TRUE(level.world);
  // The dump advances the level it is given and not a copy, so the turn has to be read beforehand;
  // 8 settling turns must add exactly 8.
  const uint32_t turn_before = level.world->vn2_turn;
  testing::internal::CaptureStdout();
  EXPECT_TRUE(ruv::app::run_map_dump(level, folder.dir / "b.png", 2, true, 8));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(level.world->vn2_turn, turn_before + 8);
  // The level keeps its own height plane beside the world's. They agree only if the settled
  // heights were carried back to the level, which is what the map is drawn from.
  EXPECT_EQ(level.terrain.height, level.world->g.t.height);
  EXPECT_EQ(std::filesystem::file_size(folder.dir / "b.png") > 0, true);
}

}  // namespace image_tools_test
