// The presentation's table work against the Python models of present_oracle.py.
#include <gtest/gtest.h>

#include <bit>
#include <filesystem>
#include <limits>
#include <nlohmann/json.hpp>

#include "present/chase_camera.hpp"
#include "present/bolts.hpp"
#include "present/common.hpp"
#include "present/fire.hpp"
#include "present/level_things.hpp"
#include "present/sheets.hpp"
#include "present/ui_atlas.hpp"
#include "sim/engine/model_tables.hpp"
#include "support/bundle_dir.hpp"
#include "support/model_tables.hpp"
#include "support/python_ref.hpp"
#include "support/ui_sheets.hpp"

namespace ruv::present {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Writes a JSON value compactly as one file of the test's directory. The Python command is given
// just a directory, so the file names used by the callers are part of the contract with it.
void write_json(const fs::path& dir, const char* name, const json& value) {
  test::write_member(dir, name, value.dump());
}

// The script makes the comparison itself and reports through its exit code, so inputs and results
// must be in the directory before this call. A mismatch is a non-fatal failure, which lets a
// caller's loop go on to its next case.
void expect_oracle(const char* command, const fs::path& dir) {
  const test::PythonRun run =
      test::run_python(RUV_PYTHON3, RUV_TEST_SOURCE_DIR "/present_oracle.py", {command, dir.string()}, "");
  EXPECT_EQ(run.exit_code, 0) << run.out;
  // Printed on success too, so a passing log still shows what the script reported.
  std::fputs(run.out.c_str(), stdout);
}

// A linear congruential step that wraps modulo 2^32, so a seed gives the same inputs on any
// platform. The low 8 bits are dropped because they repeat with short periods, leaving 0 to 2^24 -
// 1. State 7 becomes 1025555898 and returns 4006077.
uint32_t next_random(uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return state >> 8;
}

TEST(PresentOracle, LevelThingBillboards) {
  const std::vector<uint8_t> table = test::synthetic_vn1_model_table(3);
  const Result<std::vector<sim::Vn1SpriteRow>> rows = sim::read_vn1_model_table(table);
  // Fatal, because the rows are dereferenced in the loop below.
  ASSERT_TRUE(rows.ok());
  // Every (class, model) pair of classes 0-15 and models 0-40, several times over with their own
  // slots, places and switch ids, the odd marker among them.
  std::vector<formats::Thing> things;
  // The data depends on the order of the draws: adding or removing one changes the things after
  // it.
  uint32_t state = 7;
  for (int round = 0; round < 4; ++round) {
    for (uint16_t c = 0; c < 16; ++c) {
      for (uint16_t m = 0; m < 41; ++m) {
        formats::Thing t;
        t.slot = next_random(state) * 977u + static_cast<uint32_t>(round);
        t.kind = next_random(state) % 23 == 0 ? formats::ThingKind::marker : formats::ThingKind::entity;
        t.class_ = c;
        t.model = m;
        // Round 3 pins x to the last column and round 2, below, pins y to the first row. The
        // pinned value takes no draw.
        t.x = static_cast<uint16_t>(round == 3 ? 255 : next_random(state) % 256);
        t.y = static_cast<uint16_t>(round == 2 ? 0 : next_random(state) % 256);
        // Six ids over 4 x 16 x 41 = 2624 things, so many things share one.
        t.swi_id = static_cast<uint16_t>(next_random(state) % 6);
        things.push_back(t);
      }
    }
  }
  for (bool with_plane : {true, false}) {
    // The second pass is not an empty plane but one of 300 bytes, far short of the 256 x 256
    // cells. The script gets the same short file and has to treat it alike.
    const std::vector<uint8_t> plane = with_plane ? test::pattern_bytes(65536, 9) : std::vector<uint8_t>(300, 9);
    const std::vector<render::Billboard> got =
        level_thing_billboards(sim::GameId::vn1, things, plane, {*rows, {}}, nullptr);
    test::TempDir dir;
    json rows_json = json::array();
    // Rows are positional here and in the other tests, so the order of the fields is the file
    // format. The kind goes out as its number, which ties the file to the enumerator values.
    for (const formats::Thing& t : things)
      rows_json.push_back({t.slot, static_cast<int>(t.kind), t.class_, t.model, t.x, t.y, t.swi_id});
    write_json(dir.path(), "things.json", rows_json);
    test::write_member(dir.path(), "plane.bin", plane);
    test::write_member(dir.path(), "models.bin", table);
    json result = json::array();
    // Floats widen to double exactly and are dumped with enough digits to read back the same
    // value, so plain numbers lose nothing here.
    for (const render::Billboard& b : got)
      result.push_back({{"x", b.x},
                        {"y", b.y},
                        {"z", b.z},
                        {"heading", b.heading},
                        {"height", b.height},
                        {"stretch", b.stretch},
                        {"chain", b.chain},
                        {"roll", b.roll},
                        {"sprite_base", b.sprite_base},
                        {"draw_type", b.draw_type},
                        {"pose", b.pose},
                        {"translucency", b.translucency},
                        {"hold_frame", b.hold_frame},
                        {"member", b.member.has_value()},
                        {"distance_fade", b.distance_fade}});
    write_json(dir.path(), "result.json", result);
    // Guards against an empty agreement: two empty lists would also match.
    EXPECT_GT(got.size(), 300u);
    expect_oracle("billboards", dir.path());
  }
}

TEST(PresentOracle, BrightenRemapTable) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    std::vector<uint8_t> palette(768);
    uint32_t state = seed;
    // Components stay in 0 to 63, the 6-bit palette range.
    for (uint8_t& c : palette) c = static_cast<uint8_t>(next_random(state) % 64);
    // Raises one channel of every seventh entry to 49 to 63. For i = 29 that is entry 203, channel
    // 2, byte 611, value 63, still inside the 768 bytes.
    for (size_t i = 0; i < 30; ++i) palette[3 * (7 * i) + i % 3] = static_cast<uint8_t>(49 + i % 15);  // saturating
    // Bytes 300 to 329 are entries 100 to 109, made ten identical whites. It runs after the line
    // above and overwrites what that put in entry 105.
    if (seed == 3) std::fill(palette.begin() + 300, palette.begin() + 330, uint8_t{63});               // many ties
    const std::array<uint8_t, 256> got = brighten_remap_table(palette);
    test::TempDir dir;
    test::write_member(dir.path(), "palette.bin", palette);
    test::write_member(dir.path(), "result.bin", std::span<const uint8_t>(got));
    expect_oracle("brighten", dir.path());
  }
}

// An absent rectangle becomes [0] and a present one starts with 1, so each keeps its place and the
// position in the list remains the sprite or glyph number.
json rects_json(const std::vector<SheetRectF>& rects) {
  // Made an array explicitly: a default json value is null, and an empty list would then be
  // written as null instead of [].
  json out = json::array();
  for (const SheetRectF& r : rects) out.push_back(r.present ? json{1, r.x, r.y, r.width, r.height} : json{0});
  return out;
}

// N is deduced, so one function serves slot and level cells whatever their number per record. The
// result nests as record, cell, then x, y, width, height.
template <size_t N>
json cells_json(const std::vector<std::array<CellRect, N>>& records) {
  json out = json::array();
  for (const auto& record : records) {
    json one = json::array();
    for (const CellRect& c : record) one.push_back({c.x, c.y, c.width, c.height});
    out.push_back(one);
  }
  return out;
}

// The inputs of a build, written for the model.
void write_inputs(const fs::path& dir, const test::UiSheets& s, bool first_game) {
  test::write_sheet(dir, "ui", s.ui);
  // A missing font, web sheet or table leaves no file at all. That works because each case writes
  // to its own new directory, where no earlier case can have left one.
  if (s.font) test::write_sheet(dir, "font", *s.font);
  if (s.web) test::write_sheet(dir, "web", *s.web);
  if (s.blend_lut) test::write_member(dir, "lut.bin", *s.blend_lut);
  std::vector<uint8_t> palette;
  // Flattens the palette entries into one run of bytes.
  for (const auto& e : s.palette) palette.insert(palette.end(), e.begin(), e.end());
  test::write_member(dir, "palette.bin", palette);
  write_json(dir, "args.json", {{"first_game", first_game}});
}

// The span and both pointers refer into the sheets, so these must outlive the call. A missing font
// or web sheet is passed as null and a missing table as an empty optional.
UiAtlas build(const test::UiSheets& s, bool first_game) {
  std::optional<std::span<const uint8_t>> lut;
  if (s.blend_lut) lut = std::span<const uint8_t>(*s.blend_lut);
  return build_ui_atlas(s.ui, s.palette, lut, first_game, s.font ? &*s.font : nullptr, s.web ? &*s.web : nullptr);
}

TEST(PresentOracle, UiAtlasOfBothGames) {
  struct Case {
    bool first_game;
    test::UiSheetOptions options;
  };
  // The options are filled by position, so a field inserted into their struct would silently
  // change what these cases test.
  const Case cases[] = {
      {true, {}},
      {true, {256, true, false, false, false, 1}},
      {false, {}},
      {false, {256, true, true, true, false, 2}},  // no LUT: plain blends, silhouettes of 166
      {false, {256, false, true, true, true, 3}},  // no sprites 89 and 161: default cells
      {false, {256, false, false, false, false, 4}},
      {false, {200, true, true, true, true, 5}},   // perA 4
      {false, {40, false, true, false, true, 6}},  // 48-wide cells in a 40-wide sheet
  };
  for (const Case& c : cases) {
    const test::UiSheets s = test::synthetic_ui_sheets(c.options);
    const UiAtlas a = build(s, c.first_game);
    test::TempDir dir;
    write_inputs(dir.path(), s, c.first_game);
    test::write_member(dir.path(), "atlas.bin", a.pixels);
    json sprites = json::array();
    // Written out here because these are SheetRect, while rects_json takes SheetRectF; the layout
    // is the same.
    for (const SheetRect& r : a.sprites) sprites.push_back(r.present ? json{1, r.x, r.y, r.width, r.height} : json{0});
    write_json(dir.path(), "tables.json",
               {{"width", a.width},
                {"height", a.height},
                {"sprites", sprites},
                {"glyphs", rects_json(a.glyphs)},
                {"web_sprites", rects_json(a.web_sprites)},
                {"slot_cells", cells_json(a.slot_cells)},
                {"level_cells", cells_json(a.level_cells)},
                {"line_height", a.line_height},
                {"pointer_base", a.pointer_base}});
    expect_oracle("ui_atlas", dir.path());
  }
}

TEST(PresentOracle, MapIconsAppendedToBothGamesAtlases) {
  // Icons of 24 x 16, 6 x 4 and 1 x 1 (scale 0.375) among others, and sprites that cannot be icons.
  const std::pair<uint16_t, uint16_t> sizes[] = {{24, 16}, {6, 4}, {1, 1}, {300, 2}, {0, 5}, {40, 30}, {3, 50}};
  const formats::SpriteAtlas world = test::pack_sheet(
      sizes, 320,
      [](uint32_t n, uint32_t col, uint32_t row, uint8_t) {
        // Zero on every fourth diagonal, shifted by the sprite number; other pixels are 1 to 250,
        // so zero comes from the diagonals alone. Sprite 0 at column 1, row 0 gives 4.
        return static_cast<uint8_t>((col + row + n) % 4 == 0 ? 0 : 1 + (n * 40 + col * 3 + row * 7) % 250);
      },
      0);
  // Id 7 is one past the seven sizes above. Id 0 comes back last at another scale, after other
  // icons have been added.
  const std::pair<uint16_t, float> icons[] = {{0, 1},    {1, 1},    {2, 0.375f}, {3, 1},    {4, 1},
                                              {5, 0.5f}, {6, 2.5f}, {7, 1},      {0, 0.25f}};
  for (bool first_game : {true, false}) {
    const test::UiSheets s = test::synthetic_ui_sheets({256, true, true, true, !first_game, 8});
    // Not const: each append below changes this atlas, so the order of the icons matters and the
    // pixels are written once the loop is done.
    UiAtlas a = build(s, first_game);
    test::TempDir dir;
    write_inputs(dir.path(), s, first_game);
    test::write_sheet(dir.path(), "world", world);
    json list = json::array(), stamps = json::array();
    for (const auto& [id, scale] : icons) {
      // Scales travel as their bit patterns, 0.375 as 1052770304, so the script starts from the
      // identical float. Two numbers in braces make an array; a JSON object would need pairs that
      // start with a string.
      list.push_back({id, std::bit_cast<uint32_t>(scale)});
      const std::optional<render::MapStamp> m = append_map_icon(a, world.index, world.pixels, id, s.palette, scale);
      if (!m) {
        // A null keeps the stamps in step with the icon list, so entry i of one answers entry i of
        // the other.
        stamps.push_back(nullptr);
        continue;
      }
      stamps.push_back({{"flags", m->flags},
                        {"color",
                         {std::bit_cast<uint32_t>(m->color[0]), std::bit_cast<uint32_t>(m->color[1]),
                          std::bit_cast<uint32_t>(m->color[2])}},
                        {"halo_alpha", std::bit_cast<uint32_t>(m->halo_alpha)},
                        {"x", m->x},
                        {"z", m->z},
                        {"size", m->size},
                        {"uv_pos", m->uv_pos},
                        {"uv_size", m->uv_size},
                        {"anchor", m->anchor},
                        {"offset", m->offset},
                        {"tint", m->tint}});
    }
    write_json(dir.path(), "icons.json", list);
    write_json(dir.path(), "icons.json.out", stamps);
    test::write_member(dir.path(), "icons_atlas.bin", a.pixels);
    expect_oracle("map_icons", dir.path());
  }
}

TEST(PresentOracle, PoseBlends) {
  // Random poses over the whole plane and beyond a turn, blend times before, inside and past the
  // second, NaN among them.
  uint32_t state = 11;
  // Steps of 0.00001 from 0 to 0.99999; 1 itself does not occur.
  const auto unit = [&state] { return static_cast<float>(next_random(state) % 100000) / 100000.0f; };
  json cases = json::array(), out = json::array();
  for (int n = 0; n < 400; ++n) {
    // Braced initialisers are evaluated left to right, so each field gets a fixed draw. As
    // arguments of a function call the order would be unspecified and the poses could differ
    // between compilers.
    const auto pose = [&] {
      return render::Camera{unit() * 256, unit() * 40 - 5, unit() * 256, unit() * 20 - 10,
                            unit() * 3 - 1.5f, unit() * 8 - 4, unit() * 2};
    };
    const render::Camera a = pose(), b = pose();
    // Every fiftieth case, eight in all, is NaN and takes no draw; the others run from -0.3 to
    // just under 1.3.
    const float t = n % 50 == 0 ? std::numeric_limits<float>::quiet_NaN() : unit() * 1.6f - 0.3f;
    // Bit patterns are needed because JSON has no NaN, which the library would dump as null. They
    // also make the comparison exact, down to the sign of zero.
    const auto bits = [](const render::Camera& c) {
      return json{std::bit_cast<uint32_t>(c.x),     std::bit_cast<uint32_t>(c.y),    std::bit_cast<uint32_t>(c.z),
                  std::bit_cast<uint32_t>(c.yaw),   std::bit_cast<uint32_t>(c.pitch),
                  std::bit_cast<uint32_t>(c.roll),  std::bit_cast<uint32_t>(c.vfov)};
    };
    cases.push_back({{"a", bits(a)}, {"b", bits(b)}, {"t", std::bit_cast<uint32_t>(t)}});
    out.push_back(bits(interpolate_pose(a, b, t)));
  }
  test::TempDir dir;
  write_json(dir.path(), "poses.json", cases);
  write_json(dir.path(), "poses.json.out", out);
  expect_oracle("poses", dir.path());
}

TEST(PresentOracle, LightningHashesPolylinesAndSegments) {
  uint32_t state = 11;
  // Multiples of 1/16 are exact in a float. A range of 256 gives 0 to 255.9375.
  const auto coordinate = [&](uint32_t range) { return static_cast<float>(next_random(state) % (range * 16)) / 16.0f; };
  json hashes = json::array();
  for (uint32_t key : {0u, 1u, 0x5555u, 0xB1A5u, 0xFFFFFFFFu}) hashes.push_back({key, hash_unit(key)});
  for (int i = 0; i < 200; ++i) {
    // The draw has 24 bits; the wrapping multiplication spreads the keys over all 32.
    const uint32_t key = next_random(state) * 2654435761u;
    hashes.push_back({key, hash_unit(key)});
  }
  BoltStrikes strikes;
  // A seam strike, a zero-length one and an upright one among random strikes of every age.
  strikes.strikes.push_back({{255.0f, 1.0f, 3.0f}, {257.0f, 0.0f, -2.0f}, 1.0f, 7u});
  strikes.strikes.push_back({{40.0f, 2.0f, 40.0f}, {40.0f, 2.0f, 40.0f}, 1.0f, 8u});
  strikes.strikes.push_back({{60.0f, 9.0f, 60.0f}, {60.0f, 0.0f, 60.0f}, 0.0f, 9u});
  for (int i = 0; i < 40; ++i) {
    const BoltPoint start = {coordinate(256), coordinate(8) - 2.0f, coordinate(256)};
    // The end lies within 8 of the start in x and z and is not wrapped, so it can run from -8 to
    // 263.875, past either edge of the plane.
    const BoltPoint end = {start[0] + coordinate(16) - 8.0f, coordinate(8) - 2.0f, start[2] + coordinate(16) - 8.0f};
    strikes.strikes.push_back({start, end, static_cast<float>(i % 4), next_random(state) * 40503u});
  }
  json strikes_json = json::array();
  for (const BoltStrike& s : strikes.strikes) strikes_json.push_back({s.start, s.end, s.age, s.seed});
  json polylines = json::array();
  // The first twelve strikes include the three handmade ones. Levels 0 to 5 each come up twice, as
  // for strikes 1 and 7 with level 1.
  for (size_t i = 0; i < 12; ++i) {
    const BoltStrike& s = strikes.strikes[i];
    const int levels = static_cast<int>(i % 6);
    polylines.push_back({s.start, s.end, s.seed, levels, bolt_polyline(s.start, s.end, s.seed, levels)});
  }
  const float t = 123.4f;
  json frames = json::array();
  for (const float f : {0.0f, 0.17f, 0.5f, 0.83f, 1.0f}) {
    json rows = json::array();
    for (const render::BoltSegment& b : build_bolt_segments(strikes, f, t))
      rows.push_back({b.anchor_x, b.anchor_z, b.p0[0], b.p0[1], b.p0[2], b.p1[0], b.p1[1], b.p1[2], b.width,
                      b.energy, b.alpha, b.seed});
    frames.push_back({f, rows});
  }
  test::TempDir dir;
  write_json(dir.path(), "bolts.json",
             {{"t", t}, {"hashes", hashes}, {"strikes", strikes_json}, {"polylines", polylines}, {"frames", frames}});
  expect_oracle("bolts", dir.path());
}

// Keeps the order in which the particles were produced, so the script sees order as well as
// values.
json particle_rows(const std::vector<render::FireParticle>& particles) {
  json rows = json::array();
  for (const render::FireParticle& p : particles)
    rows.push_back({p.x, p.y, p.z, p.half_width, p.half_height, p.heat, p.alpha, p.seed});
  return rows;
}

// Sets identity, class, subtype and position; the remaining fields keep their defaults until a
// caller changes them.
sim::RenderThing fire_view(uint16_t index, uint32_t generation, uint8_t class_, uint8_t sub, float x, float y, float z) {
  sim::RenderThing v;
  v.index = index;
  v.slot_generation = generation;
  v.class64 = class_;
  v.model65 = sub;
  v.x = x;
  v.y = y;
  v.z = z;
  return v;
}

TEST(PresentOracle, FireBlastsFlamesAndShockwaves) {
  // Lives 6, 7, 12 and 25 at many ages (both waves, both rings, the puffs and their fade), one
  // on the seam, on a ground of 2 with bases below and above it.
  std::vector<FireEmitter> emitters;
  const float lives[] = {6, 7, 12, 25};
  for (int i = 0; i < 16; ++i) {
    const float life = lives[i % 4];
    const float x = i == 5 ? 255.8f : 20.0f + 13.0f * static_cast<float>(i);
    // Ages rise by 1.5 per emitter while the lives repeat every four, so some blasts are at or
    // past their end: i = 4 has age 6 of life 6, i = 8 has age 12 of 6. Indices from 100 keep
    // clear of the views' 1 to 31.
    emitters.push_back({i * 3 - 7, x, 30.0f + 7.0f * static_cast<float>(i), i % 2 == 0 ? 1.0f : 3.0f,
                        static_cast<float>(i * 2) * 0.75f, life, static_cast<uint16_t>(100 + i)});
  }
  // The script receives no plane, just the ground height 2.0 written at the end, so this 16 and
  // that number must change together.
  const std::vector<uint8_t> plane(65536, 16);
  // Fireballs moving, teleporting, new and on a reused slot; glow cores of each subtype, with and
  // without a live effect, one beside a blast.
  std::vector<sim::RenderThing> previous, current;
  // Adds one thing to both ticks. Once a view is added to the current list alone, later pairs sit
  // at different positions in the two lists, so position cannot serve to match them.
  const auto both = [&](sim::RenderThing before, sim::RenderThing now) {
    previous.push_back(before);
    current.push_back(now);
  };
  both(fire_view(1, 4, 9, 0, 10.0f, 10.0f, 2.0f), fire_view(1, 4, 9, 0, 10.6f, 10.3f, 2.2f));
  // From 255.7 to 0.4 is a step of 0.7 across the edge, not a jump of 255.3.
  both(fire_view(2, 4, 9, 28, 255.7f, 3.0f, 2.0f), fire_view(2, 4, 9, 28, 0.4f, 2.5f, 1.0f));  // across the seam
  both(fire_view(3, 4, 9, 0, 40.0f, 40.0f, 2.0f), fire_view(3, 4, 9, 0, 60.0f, 40.0f, 2.0f));  // teleported
  both(fire_view(4, 4, 9, 0, 70.0f, 70.0f, 2.0f), fire_view(4, 5, 9, 0, 71.0f, 70.0f, 2.0f));  // slot reused
  // Has no previous view, so there is nothing to interpolate from. The two lines after it change
  // this same entry through back().
  current.push_back(fire_view(5, 1, 10, 77, 90.0f, 90.0f, 4.0f));
  current.back().heading = 1.3f;
  current.back().chain_scale = 1.7f;
  const uint8_t cores[] = {0, 1, 6, 19, 23};
  // Each subtype comes twice. Views 0 to 4 have the loss meter in both ticks, 7 in neither, and 5,
  // 6, 8 and 9 in the current one alone.
  for (int i = 0; i < 10; ++i) {
    sim::RenderThing before = fire_view(static_cast<uint16_t>(10 + i), 2, 10, cores[i % 5], 150.0f + 2.0f * static_cast<float>(i), 200.0f, 1.0f);
    before.has_loss_meter = i < 5 ? 1 : 0;
    before.life_lost = 3.0f * static_cast<float>(i);
    before.life_max = 40.0f;
    sim::RenderThing now = before;
    now.has_loss_meter = i == 7 ? 0 : 1;
    // The loss grows by 2 in each view, but by 52 in view 3, from 9 to 61 and so beyond the
    // maximum of 40.
    now.life_lost = 3.0f * static_cast<float>(i) + 2.0f + (i == 3 ? 50.0f : 0.0f);
    both(before, now);
  }
  current.push_back(fire_view(30, 1, 10, 0, 20.5f, 30.0f, 1.0f));  // beside the first blast
  current.push_back(fire_view(31, 1, 5, 3, 100.0f, 100.0f, 1.0f));  // not a flame

  const float t = 12.3f;
  json frames = json::array();
  // Both ends of the interval and a point inside it, each with the three particle lists side by
  // side.
  for (const float f : {0.0f, 0.4f, 1.0f}) {
    frames.push_back({f, particle_rows(blast_flame_particles(emitters, plane, f, t)),
                      particle_rows(flame_particles(previous, current, emitters, f, t)),
                      particle_rows(shockwave_particles(emitters, plane, f, t))});
  }
  json emitter_rows = json::array();
  for (const FireEmitter& e : emitters) emitter_rows.push_back({e.generation, e.x, e.y, e.base_height, e.age, e.life, e.index});
  // One layout for both ticks, with the index and generation that identify a slot's occupant
  // first.
  const auto view_rows = [](const std::vector<sim::RenderThing>& views) {
    json rows = json::array();
    for (const sim::RenderThing& v : views)
      rows.push_back({v.index, v.slot_generation, v.class64, v.model65, v.x, v.y, v.z, v.heading, v.chain_scale,
                      v.has_loss_meter, v.life_lost, v.life_max});
    return rows;
  };
  test::TempDir dir;
  write_json(dir.path(), "fire.json",
             {{"t", t}, {"ground", 2.0}, {"emitters", emitter_rows}, {"previous", view_rows(previous)},
              {"current", view_rows(current)}, {"frames", frames}});
  expect_oracle("fire", dir.path());
}

}  // namespace
}  // namespace ruv::present
