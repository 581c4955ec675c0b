// Every HUD layout against the independent float32 models of hud_oracle.py, over seeded random
// atlases, views and windows (degenerate, odd and very large among them): quad for quad, bit for bit.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "present/chase_camera.hpp"
#include "present/flight_overlays.hpp"
#include "present/spell_panels.hpp"
#include "present/status_bar.hpp"
#include "present/text.hpp"
#include "present/wizard_table.hpp"
#include "support/python_ref.hpp"
#include "support/bundle_dir.hpp"

namespace ruv::present::hud_oracle {

using nlohmann::json;

// A small seeded generator: the same cases on every run.
struct Dice {
  // The whole state of the generator, and also its seed. A test's cases follow from this number
  // and the order of its draws, so adding, dropping or moving a draw changes the cases after it.
  uint32_t state;
  uint32_t next() {
    // The recurrence relies on unsigned arithmetic wrapping modulo 2^32. The shift drops the low
    // eight bits, which repeat with short periods in such a generator, and leaves a value from 0
    // to 16777215.
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  }
  // Gives 0 to n - 1 for one draw. For n = 0 it returns 0 without drawing, so the sequence does
  // not advance.
  uint32_t below(uint32_t n) { return n == 0 ? 0 : next() % n; }
  bool chance(uint32_t percent) { return below(100) < percent; }
  // The bound is 1000001, so both 0 and exactly 1 can come out, and range can reach either of its
  // ends.
  float unit() { return static_cast<float>(below(1000001)) / 1000000.0f; }
  float range(float lo, float hi) { return lo + (hi - lo) * unit(); }
};

// Floats go into the JSON as bit patterns: a decimal dump would turn NaN into null, and the
// comparison has to be exact. 1.0f becomes 1065353216.
uint32_t bits(float v) { return std::bit_cast<uint32_t>(v); }
json bits4(const std::array<float, 4>& v) { return {bits(v[0]), bits(v[1]), bits(v[2]), bits(v[3])}; }
// Keeps the order of the quads, since the lists are compared position by position. Starting from
// json::array() makes an empty layout [] and not null.
json quads_json(const std::vector<render::UiQuad>& quads) {
  json out = json::array();
  for (const render::UiQuad& q : quads) out.push_back({bits4(q.rect), bits4(q.uv), bits4(q.tint)});
  return out;
}

// Besides common sizes there are an empty window, a single pixel, odd sizes, a tall narrow window
// and a flat one. Draws are bounded by kWindows.size(), so a new entry is picked up at once but
// changes the seeded cases.
constexpr std::array<std::pair<float, float>, 10> kWindows = {{{0, 0},
                                                               {1, 1},
                                                               {333, 517},
                                                               {640, 480},
                                                               {1280, 960},
                                                               {1280, 720},
                                                               {1919, 1081},
                                                               {7680, 4320},
                                                               {100, 1000},
                                                               {641, 3}}};

// Fills in sprite rectangles, glyph metrics and cell tables but no pixels, since these tests
// compare quads and draw nothing. Each of the three parts can be missing altogether.
UiAtlas random_atlas(Dice& d) {
  UiAtlas a;
  const uint32_t counts[] = {0, 45, 88, 90, 151, 170, 260};
  // The bound has to match the length of counts. A count of 0 gives an atlas without sprites; with
  // 45, indices from 45 up do not exist.
  const uint32_t n = counts[d.below(7)];
  for (uint32_t i = 0; i < n; ++i) {
    // Width and height become 0 independently, so a sprite may be 0 x 37. Otherwise they run from
    // 1 to 80 and from 1 to 60.
    const uint32_t w = d.chance(8) ? 0 : 1 + d.below(80), h = d.chance(8) ? 0 : 1 + d.below(60);
    // The draws sit in a braced list, which C++ evaluates from left to right. As plain function
    // arguments their order would be unspecified, and the cases could differ between compilers.
    a.sprites.push_back({d.chance(92) ? 1u : 0u, d.below(512), d.below(512), w, h});
  }
  // In 15 percent of the atlases the glyph table stays empty and line_height keeps its default.
  if (!d.chance(15)) {
    for (uint32_t i = 0; i < 129; ++i)
      a.glyphs.push_back({d.chance(90) ? 1u : 0u, static_cast<float>(d.below(400)), static_cast<float>(d.below(64)),
                          static_cast<float>(1 + d.below(12)), static_cast<float>(5 + d.below(10))});
    // The line height is drawn apart from the glyph heights, which run from 5 to 14, so a glyph
    // may be taller than its line, and the line height may be 0.
    const float heights[] = {0, 4, 11, 14, 22};
    a.line_height = heights[d.below(5)];
  }
  // Both cell tables are filled or both stay empty: 26 records of four cells, and 3 * 26 = 78
  // records of three.
  if (d.chance(60)) {
    // Captures the generator by reference so that successive calls advance the same sequence. The
    // cells differ in position and share one size.
    const auto cell = [&d] {
      return CellRect{static_cast<float>(d.below(300)), static_cast<float>(d.below(300)), 48, 40};
    };
    for (int i = 0; i < 26; ++i) a.slot_cells.push_back({cell(), cell(), cell(), cell()});
    for (int i = 0; i < 78; ++i) a.level_cells.push_back({cell(), cell(), cell()});
  }
  return a;
}

// Writes plain numbers where the other helpers write bits: the values random_atlas makes are
// whole, so decimal text loses nothing. A fractional metric added there should go through bits().
// Rectangles are bare arrays, so the place of a value carries its meaning.
json atlas_json(const UiAtlas& a) {
  json sprites = json::array(), glyphs = json::array(), slots = json::array(), levels = json::array();
  for (const SheetRect& r : a.sprites) sprites.push_back({r.present, r.x, r.y, r.width, r.height});
  for (const SheetRectF& r : a.glyphs) glyphs.push_back({r.present, r.x, r.y, r.width, r.height});
  for (const auto& rec : a.slot_cells) {
    json one = json::array();
    for (const CellRect& c : rec) one.push_back({c.x, c.y, c.width, c.height});
    slots.push_back(one);
  }
  for (const auto& rec : a.level_cells) {
    json one = json::array();
    for (const CellRect& c : rec) one.push_back({c.x, c.y, c.width, c.height});
    levels.push_back(one);
  }
  // The JSON library turns a braced list of pairs that start with a string into an object; the
  // lists above start with numbers and become arrays.
  return {{"sprites", sprites}, {"glyphs", glyphs},         {"slot_cells", slots},
          {"level_cells", levels}, {"line_height", a.line_height}};
}

// Text of ASCII, tabs, newlines, well-formed multi-byte characters and stray bytes.
std::string random_text(Dice& d, uint32_t most) {
  // The last five entries are a lone continuation byte, a lead byte without its continuation, an
  // encoded surrogate, an overlong form and the DEL character. Neighbours can combine: "\xC3"
  // followed by "\x80" makes one valid two-byte character.
  static const char* pieces[] = {"A", "b", " ", "\t", "\n", "7", "~", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
                                 "\x80", "\xC3", "\xED\xA0\x80", "\xC0\xAF", "\x7F"};
  std::string s;
  // The limit counts pieces, not bytes: with most = 24 the string has 0 to 24 pieces and up to 96
  // bytes.
  const uint32_t n = d.below(most + 1);
  for (uint32_t i = 0; i < n; ++i) s += pieces[d.below(15)];
  return s;
}
// Text is sent as byte values because the JSON library throws when it dumps a string that is not
// valid UTF-8. The cast matters where char is signed: byte 0x80 must become 128, not -128.
json bytes_json(std::string_view s) {
  json out = json::array();
  for (char c : s) out.push_back(static_cast<uint8_t>(c));
  return out;
}

Tint random_tint(Dice& d) { return {d.unit(), d.unit(), d.unit(), d.unit()}; }

// One draw in twenty gives NaN, one gives lo - 1 and one hi + 1, so a 0 to 1 fraction may arrive
// as -1 or 2. The other seventeen stay within the range.
float odd_float(Dice& d, float lo, float hi) {
  const uint32_t pick = d.below(20);
  if (pick == 0) return std::numeric_limits<float>::quiet_NaN();
  if (pick == 1) return lo - 1;
  if (pick == 2) return hi + 1;
  return d.range(lo, hi);
}

// The fields are drawn independently, so contradictory panels occur, such as no castle but castle
// level 4. The layouts and the model must agree on those as well.
sim::SpellPanel random_panel(Dice& d) {
  sim::SpellPanel p;
  const uint32_t balloons = d.below(5);
  // The present field can be 2, which covers code that tests for 1 as against code that tests for
  // non-zero.
  for (uint32_t i = 0; i < balloons; ++i) p.balloons.push_back({d.below(3), odd_float(d, 0, 1), odd_float(d, 0, 1)});
  p.has_castle = d.chance(70) ? 1 : 0;
  p.castle_level = static_cast<uint8_t>(d.below(5));
  p.castle_capacity = static_cast<int32_t>(d.below(3000));
  // Makes owned mana equal to the capacity in at least a fifth of the panels, a tie that
  // independent draws would rarely hit. Otherwise it may lie on either side of the capacity.
  p.owned_mana = d.chance(20) ? p.castle_capacity : static_cast<int32_t>(d.below(3000));
  for (size_t i = 0; i < 24; ++i) {
    p.owned[i] = d.chance(60);
    p.ready[i] = d.chance(20);
    p.castable[i] = d.chance(70);
    p.charge[i] = d.chance(50) ? 0.0f : d.unit();
    p.cost[i] = static_cast<int32_t>(d.below(5) == 0 ? 0 : d.below(400));
  }
  // Life runs to 1199 and the maximum to 999, so life can exceed its maximum, and the maximum can
  // be 0.
  p.castle_life = static_cast<int32_t>(d.below(1200));
  p.castle_max_life = static_cast<int32_t>(d.below(1000));
  p.mana = d.chance(5) ? -5 : static_cast<int32_t>(d.below(20000));
  p.mana_capacity = static_cast<int32_t>(d.below(20000));
  p.world_mana = d.below(30000);
  p.hand0 = {static_cast<uint8_t>(d.below(2)), static_cast<uint8_t>(d.below(24))};
  p.hand1 = {static_cast<uint8_t>(d.below(2)), static_cast<uint8_t>(d.below(24))};
  // Reaches 199, so percentages above 100 occur too.
  p.objective_percent = static_cast<uint16_t>(d.chance(40) ? 0 : d.below(200));
  return p;
}

// Carries each field that random_panel sets. A field randomised there but not added here would
// change the program's quads without the model knowing why.
json panel_json(const sim::SpellPanel& p) {
  json balloons = json::array();
  for (const sim::BalloonGauge& g : p.balloons) balloons.push_back({g.present, bits(g.life), bits(g.mana)});
  json charge = json::array();
  for (float c : p.charge) charge.push_back(bits(c));
  return {{"balloons", balloons},
          {"has_castle", p.has_castle},
          {"castle_level", p.castle_level},
          {"castle_capacity", p.castle_capacity},
          {"owned_mana", p.owned_mana},
          {"owned", p.owned},
          {"ready", p.ready},
          {"castable", p.castable},
          {"charge", charge},
          {"cost", p.cost},
          {"castle_life", p.castle_life},
          {"castle_max_life", p.castle_max_life},
          {"mana", p.mana},
          {"mana_capacity", p.mana_capacity},
          {"world_mana", p.world_mana},
          {"hand0", {p.hand0.present, p.hand0.value}},
          {"hand1", {p.hand1.present, p.hand1.value}},
          {"objective_percent", p.objective_percent}};
}

sim::SpellbookView random_view(Dice& d) {
  sim::SpellbookView v;
  for (size_t i = 0; i < 26; ++i) {
    sim::SpellbookViewRow& r = v.spells[i];
    r.active = d.chance(50);
    r.expiring = d.chance(20);
    r.price = static_cast<int32_t>(d.below(500));
    // Three independent flags: the third may be set while the first is not.
    r.castle_can_pay = {d.chance(70), d.chance(50), d.chance(30)};
    v.current_level[i] = static_cast<uint8_t>(d.below(4));
  }
  // 0 and 25 are the first and last of the 26 rows. The others lie outside the table, with 127 and
  // 128 on either side of the sign bit of a byte.
  const uint8_t hands[] = {0, 5, 25, 127, 128, 255};
  v.hand0 = hands[d.below(6)];
  v.hand1 = hands[d.below(6)];
  return v;
}

json view_json(const sim::SpellbookView& v) {
  json spells = json::array();
  for (size_t i = 0; i < 26; ++i) {
    const sim::SpellbookViewRow& r = v.spells[i];
    // current_level is a separate array in the view but is folded into the row of its spell here,
    // as the fifth value.
    spells.push_back({r.active, r.expiring, r.price, r.castle_can_pay, v.current_level[i]});
  }
  return {{"spells", spells}, {"hand0", v.hand0}, {"hand1", v.hand1}};
}

// Hands the cases, with the program's own quads inside them, to the Python model and passes if the
// script exits with 0. The directory stays in scope until the end, so the file is there while the
// script reads it.
void expect_model(const json& cases) {
  test::TempDir dir;
  test::write_member(dir.path(), "cases.json", cases.dump());
  const test::PythonRun run =
      test::run_python(RUV_PYTHON3, RUV_TEST_SOURCE_DIR "/hud_oracle.py", {(dir.path() / "cases.json").string()}, "");
  // An expectation and not an assertion, so the script's output is still printed after a failure.
  EXPECT_EQ(run.exit_code, 0) << run.out;
  std::fputs(run.out.c_str(), stdout);
}

TEST(PresentHudOracle, TextLabelsMessageBoxAndDialog) {
  Dice d{71};
  json atlases = json::array(), cases = json::array();
  for (int a = 0; a < 8; ++a) {
    const UiAtlas atlas = random_atlas(d);
    // Cases refer to their atlas by the loop index a, so exactly one atlas must be appended per
    // round to keep index and position equal.
    atlases.push_back(atlas_json(atlas));
    for (int n = 0; n < 40; ++n) {
      const auto [w, h] = kWindows[d.below(kWindows.size())];
      const std::string text = random_text(d, 24);
      // Takes the four layouts in turn, so the 8 * 40 = 320 cases give each of them 80.
      switch (n % 4) {
        case 0: {
          // The draws are finished before the case record is built, so the same values go to the
          // layout and to the model. A tenth of the scales are 0.
          const float x = d.range(-50, 700), y = d.range(-50, 500), scale = d.chance(10) ? 0.0f : d.range(0.01f, 4);
          const Tint tint = random_tint(d);
          cases.push_back({{"fn", "text"}, {"atlas", a}, {"text", bytes_json(text)}, {"x", bits(x)}, {"y", bits(y)},
                           {"tint", bits4(tint)}, {"scale", bits(scale)},
                           {"out", quads_json(layout_text_quads(atlas, text, x, y, tint, scale))}});
          break;
        }
        case 1: {
          const float fraction = odd_float(d, 0, 1), x = d.range(-20, 1000), y = d.range(0, 500);
          const float s = d.range(0, 3), limit = d.chance(5) ? std::numeric_limits<float>::quiet_NaN() : d.range(0, 1300);
          const Tint colour = random_tint(d);
          const std::array<Tint, 4> frame = {random_tint(d), random_tint(d), random_tint(d), random_tint(d)};
          // floating_label_quads appends to the vector it is given, so a fresh one is needed for
          // the record to hold this label alone.
          std::vector<render::UiQuad> out;
          floating_label_quads(out, atlas, text, fraction, colour, frame, x, y, s, limit);
          cases.push_back({{"fn", "label"}, {"atlas", a}, {"text", bytes_json(text)}, {"fraction", bits(fraction)},
                           {"colour", bits4(colour)},
                           {"frame", {bits4(frame[0]), bits4(frame[1]), bits4(frame[2]), bits4(frame[3])}},
                           {"x", bits(x)}, {"y", bits(y)}, {"s", bits(s)}, {"limit", bits(limit)},
                           {"out", quads_json(out)}});
          break;
        }
        case 2: {
          // Zero to three lines, each of which may be empty. With no lines the JSON list stays [].
          std::vector<std::string> lines(d.below(4));
          json lines_json = json::array();
          for (std::string& line : lines) {
            line = random_text(d, 12);
            lines_json.push_back(bytes_json(line));
          }
          cases.push_back({{"fn", "message"}, {"atlas", a}, {"lines", lines_json}, {"w", bits(w)}, {"h", bits(h)},
                           {"out", quads_json(message_lines_quads(atlas, lines, w, h))}});
          break;
        }
        default: {
          // The pointer may lie up to 5 pixels outside the window on any side; for the 0 x 0
          // window it is drawn from -5 to 5.
          const float px = d.range(-5, w + 5), py = d.range(-5, h + 5);
          cases.push_back({{"fn", "dialog"}, {"atlas", a}, {"text", bytes_json(text)}, {"w", bits(w)}, {"h", bits(h)},
                           {"px", bits(px)}, {"py", bits(py)},
                           {"out", quads_json(confirm_dialog_quads(atlas, text, w, h, px, py))}});
        }
      }
    }
  }
  expect_model({{"atlases", atlases}, {"cases", cases}});
}

TEST(PresentHudOracle, StatusBarSpellbookAndPane) {
  Dice d{84};
  json atlases = json::array(), cases = json::array();
  for (int a = 0; a < 8; ++a) {
    const UiAtlas atlas = random_atlas(d);
    atlases.push_back(atlas_json(atlas));
    for (int n = 0; n < 45; ++n) {
      const auto [w, h] = kWindows[d.below(kWindows.size())];
      const sim::SpellPanel panel = random_panel(d);
      switch (n % 3) {
        case 0: {
          sim::SeatStatus st;
          st.life = static_cast<int32_t>(d.below(12000));
          // A third of the maxima are 0. The rest are 10000 while life reaches 11999, so a life
          // above the maximum is covered too.
          st.max_life = static_cast<int32_t>(d.below(3) == 0 ? 0 : 10000);
          st.castle_alert = d.chance(50), st.player_alert = d.chance(50), st.balloon_alert = d.chance(50);
          StatusBarFlags flags{d.chance(30), d.chance(50), d.chance(50), d.chance(40), d.chance(30)};
          // The view is drawn even when it is then withheld, so with_view does not shift the draws
          // that follow. Without it the layout gets a null pointer and the model a JSON null.
          const sim::SpellbookView view = random_view(d);
          const bool with_view = d.chance(80);
          std::optional<MeterColours> meter;
          if (d.chance(40)) meter = MeterColours{random_tint(d), random_tint(d)};
          const std::vector<render::UiQuad> out =
              hud_status_bar_quads(atlas, panel, st, flags, with_view ? &view : nullptr, meter, w, h);
          cases.push_back({{"fn", "status"}, {"atlas", a}, {"panel", panel_json(panel)},
                           {"status", {st.life, st.max_life, st.castle_alert, st.player_alert, st.balloon_alert}},
                           {"flags", {flags.transparency, flags.blink_a, flags.blink_b, flags.vn2, flags.dev_spells}},
                           {"view", with_view ? view_json(view) : json(nullptr)},
                           {"meter", meter ? json{bits4(meter->bright), bits4(meter->dim)} : json(nullptr)},
                           {"w", bits(w)}, {"h", bits(h)}, {"out", quads_json(out)}});
          break;
        }
        case 1: {
          std::array<QuickKeyBinding, 10> keys{};
          json keys_json = json::array();
          for (QuickKeyBinding& k : keys) {
            // A spell is drawn for unbound keys as well, and two keys may carry the same spell.
            k = {d.chance(40), static_cast<uint8_t>(d.below(24))};
            keys_json.push_back({k.bound, k.spell});
          }
          const bool blink = d.chance(50);
          const float mx = d.range(-5, w + 5), my = d.range(-5, h + 5);
          const SpellbookQuads got = hud_spell_panel_quads(atlas, panel, keys, blink, w, h, mx, my);
          // The hover result is recorded beside the quads, so the hit test is checked along with
          // the drawing.
          cases.push_back({{"fn", "spellbook"}, {"atlas", a}, {"panel", panel_json(panel)}, {"keys", keys_json},
                           {"blink", blink}, {"w", bits(w)}, {"h", bits(h)}, {"mx", bits(mx)}, {"my", bits(my)},
                           {"out", quads_json(got.quads)}, {"hover", {got.hover, got.hovered}}});
          break;
        }
        default: {
          const bool second = d.chance(60);
          // The second game's pane lists spells 0 to 25 in order; the first game's follows
          // kHudSpellOrder.
          SpellPaneLayout layout;
          if (second) {
            layout = {{}, 13, 3, SpellPaneKind::SecondGame};
            for (uint8_t i = 0; i < 26; ++i) layout.items.push_back(i);
          } else {
            layout = {std::vector<uint8_t>(kHudSpellOrder.begin(), kHudSpellOrder.end()), 12, 1,
                      SpellPaneKind::FirstGame};
          }
          SpellPaneState st;
          // Spell states run parallel to layout.items, so there must be one for each item.
          st.spells.resize(layout.items.size());
          json spells = json::array();
          for (SpellPaneSpell& f : st.spells) {
            f.owned = d.chance(60), f.usable = d.chance(70);
            f.unlocked = {d.chance(80), d.chance(50), d.chance(30)};
            // Both levels run from 0 to 3 while three prices and three thresholds are given, so 3
            // is one past the last index. The chosen level may also exceed the level reached.
            f.chosen_level = static_cast<uint8_t>(d.below(4));
            f.level_reached = static_cast<uint8_t>(d.below(4));
            f.queue = static_cast<uint8_t>(d.below(4));
            f.price = d.below(6) == 0 ? 0 : d.below(400);
            f.level_prices = {d.below(500), d.below(2000), d.below(8000)};
            f.experience = static_cast<int32_t>(d.below(4000));
            f.flash = d.chance(20), f.campaign = d.chance(30);
            const auto t0 = static_cast<int32_t>(d.below(1000));
            // The thresholds are not sorted, so a later one may be lower than an earlier one.
            f.thresholds = {t0, static_cast<int32_t>(d.below(3000)), static_cast<int32_t>(d.below(5000))};
            spells.push_back({f.owned, f.usable, f.unlocked, f.chosen_level, f.level_reached, f.queue, f.price,
                              f.level_prices, f.experience, f.flash, f.campaign, f.thresholds});
          }
          st.mana = d.below(20000);
          st.hand0 = {d.chance(70), static_cast<uint8_t>(d.below(26))};
          st.hand1 = {d.chance(70), static_cast<uint8_t>(d.below(26))};
          st.blink_a = d.chance(50);
          // The pointer over the pane's band and popup most of the time.
          const float mx = d.range(-5, w + 5), my = d.chance(70) ? d.range(h * 0.6f, h) : d.range(-5, h + 5);
          const bool pressed = d.chance(30);
          // A valid cell index in either game, drawn whether or not the button is pressed.
          const auto pressed_cell = d.below(static_cast<uint32_t>(layout.items.size()));
          const SpellPaneQuads got = hud_bottom_bar_quads(atlas, layout, st, w, h, mx, my, pressed, pressed_cell);
          cases.push_back({{"fn", "pane"}, {"atlas", a}, {"second", second}, {"spells", spells}, {"mana", st.mana},
                           {"hands", {st.hand0.current, st.hand0.spell, st.hand1.current, st.hand1.spell}},
                           {"blink", st.blink_a}, {"w", bits(w)}, {"h", bits(h)}, {"mx", bits(mx)}, {"my", bits(my)},
                           {"pressed", pressed}, {"pressed_cell", pressed_cell}, {"out", quads_json(got.quads)},
                           {"hover",
                            {got.hover.hover, got.hover.cell, got.hover.level_hover, got.hover.level}}});
        }
      }
    }
  }
  expect_model({{"atlases", atlases}, {"cases", cases}});
}

TEST(PresentHudOracle, WizardTableAndFlightOverlays) {
  Dice d{107};
  json atlases = json::array(), cases = json::array();
  for (int a = 0; a < 6; ++a) {
    UiAtlas atlas = random_atlas(d);
    // chance comes first in the condition, so its draw is spent whatever the sprite count. The
    // size check guards index 86. The replacement has to precede atlas_json, or the model would
    // work from a different atlas.
    if (d.chance(50) && atlas.sprites.size() > 86) atlas.sprites[85] = {1, 3, 4, 90, 30}, atlas.sprites[86] = {1, 5, 6, 30, 30};
    atlases.push_back(atlas_json(atlas));
    for (int n = 0; n < 30; ++n) {
      const auto [w, h] = kWindows[d.below(kWindows.size())];
      std::array<std::optional<WizardTableRow>, 8> rows;
      json rows_json = json::array();
      for (auto& row : rows) {
        if (d.chance(40)) {
          // An empty row is written as null and not left out, so the eight JSON entries keep the
          // positions of the eight rows.
          rows_json.push_back(nullptr);
          continue;
        }
        // 4000000000 fits an unsigned 32-bit number but not a signed one, whose limit is
        // 2147483647.
        row = WizardTableRow{random_text(d, 8), {}, random_tint(d), random_tint(d), d.below(3) == 0 ? 4000000000u : d.below(5000)};
        json kills = json::array();
        for (uint16_t& k : row->kills) {
          // 65535 is the largest value a 16-bit count can hold.
          k = static_cast<uint16_t>(d.chance(10) ? 65535 : d.below(1200));
          kills.push_back(k);
        }
        rows_json.push_back({bytes_json(row->name), kills, bits4(row->bright), bits4(row->dim), row->mana});
      }
      const bool vn2 = d.chance(40);
      cases.push_back({{"fn", "wizards"}, {"atlas", a}, {"rows", rows_json}, {"vn2", vn2}, {"w", bits(w)},
                       {"h", bits(h)}, {"out", quads_json(hud_wizard_table_quads(atlas, rows, vn2, w, h))}});

      sim::SeatStatus st;
      // The draw is converted to signed before 32768 is subtracted, which gives -32768 to 32767;
      // in unsigned arithmetic a small draw would wrap round to a huge number.
      st.grace = static_cast<int16_t>(d.chance(30) ? 0 : static_cast<int32_t>(d.below(65536)) - 32768);
      st.countdown = static_cast<uint8_t>(d.chance(50) ? 0 : d.below(256));
      st.alert_kind = static_cast<uint8_t>(d.below(5));
      st.alert_ticks = static_cast<uint8_t>(d.below(256));
      st.state = static_cast<uint8_t>(d.chance(80) ? 0 : 1 + d.below(3));
      const bool grace_meter = d.chance(70);
      // The captures w = w and h = h make plain copies, since structured bindings are not ordinary
      // variables and some compilers refuse to capture them by name.
      const auto marker = [&d, w = w, h = h] {
        return ScreenMarker{d.chance(70) ? 1u : d.below(3), d.range(-20, w + 20), d.range(-20, h + 20)};
      };
      const ScreenMarker cross = marker(), lock0 = marker(), lock1 = marker();
      const float pulse = odd_float(d, 0, 1), px = d.range(-5, w), py = d.range(-5, h), k = d.range(0, 4);
      std::vector<render::UiQuad> aim;
      // Appends to aim, which starts empty so that the record holds the markers alone.
      hud_aim_marker_quads(aim, w, h, cross, lock0, lock1, pulse);
      const auto marker_json = [](const ScreenMarker& m) { return json{m.present, bits(m.x), bits(m.y)}; };
      // One record covers four layouts with shared inputs. The signed grace is sent as its
      // unsigned 16-bit pattern, so -1 is written as 65535.
      cases.push_back({{"fn", "overlays"},
                       {"status", {static_cast<uint16_t>(st.grace), st.countdown, st.alert_kind, st.alert_ticks, st.state}},
                       {"grace_meter", grace_meter},
                       {"w", bits(w)},
                       {"h", bits(h)},
                       {"markers", {marker_json(cross), marker_json(lock0), marker_json(lock1)}},
                       {"pulse", bits(pulse)},
                       {"pointer", {bits(px), bits(py), bits(k)}},
                       {"flash", quads_json(hud_screen_flash_quads(st, w, h, grace_meter))},
                       {"pause", quads_json(hud_pause_icon_quads(w, h))},
                       {"aim", quads_json(aim)},
                       {"arrow", quads_json(hud_pointer_quads(px, py, k))}});
    }
  }
  expect_model({{"atlases", atlases}, {"cases", cases}});
}

// The chase camera over rolling ground with a low cave, the target wandering, turning across the
// seam and now and then jumping, at frame times from 0 to a tenth of a second (and a negative one),
// the state reset every 50 frames: each frame from the program's state before it, against a
// float64 model of the same steps (glibc's and numpy's transcendental functions differ in the last
// bits, so the comparison allows 2e-4).
TEST(PresentHudOracle, ChaseCameraFrames) {
  // A height between 0.3 and 2.7, as the sine and cosine product stays within -1 and 1.
  const GroundQuery ground = [](float x, float y) { return 1.5f + 1.2f * std::sin(0.31f * x) * std::cos(0.17f * y); };
  // The cave covers x from 100 up to but not including 140, with its ceiling 2.2 above the ground;
  // elsewhere there is none. It holds ground by reference, so ground must outlive it.
  const CeilingQuery ceiling = [&ground](float x, float y) -> std::optional<float> {
    if (x >= 100 && x < 140) return ground(x, y) + 2.2f;
    return std::nullopt;
  };
  Dice d{112};
  ChaseCameraState state;
  ChaseTarget target{250, 3, 10, 3.0f, 0.2f};
  json frames = json::array();
  const auto state_json = [](const ChaseCameraState& st) {
    return json{st.valid, bits(st.x), bits(st.height), bits(st.y), bits(st.yaw), bits(st.pitch)};
  };
  for (int n = 0; n < 400; ++n) {
    // Clears the valid flag and leaves the old position and angles in place, so a frame that
    // wrongly used them after a reset would show up.
    if (n % 50 == 0) state.valid = 0;
    if (d.chance(4)) {
      target.x = d.range(0, 256), target.y = d.range(0, 256);  // a jump
    } else {
      // Adding 256 before fmod keeps the result from going negative, since fmod keeps the sign of
      // its first argument: 0.1 - 0.4 + 256 gives 255.7, across the seam.
      target.x = std::fmod(target.x + d.range(-0.4f, 0.6f) + 256.0f, 256.0f);
      target.y = std::fmod(target.y + d.range(-0.5f, 0.5f) + 256.0f, 256.0f);
    }
    // Computed after the move, because it depends on the new position. Inside the cave the target
    // may end up above the ceiling, as 3 is more than 2.2.
    target.height = ground(target.x, target.y) + d.range(0.2f, 3);
    // The small turns add up without being wrapped, so the yaw can leave the range from -3.14 to
    // 3.14.
    target.yaw = d.chance(10) ? d.range(-3.14f, 3.14f) : target.yaw + d.range(-0.3f, 0.3f);
    target.pitch = d.range(-0.8f, 0.8f);
    // The longest step is half a second, and -0.01 runs time backwards.
    const float dts[] = {0, 1.0f / 60, 1.0f / 30, 0.1f, -0.01f, 0.5f};
    const float dt = dts[d.below(6)];
    const float vfov = d.chance(50) ? 1.0471976f : d.range(0.5f, 1.5f);
    // The state has to be recorded before the call below, which updates it in place. As the model
    // restarts from it in each frame, small rounding differences do not build up over the run.
    json frame = {{"before", state_json(state)},
                  {"target", {bits(target.x), bits(target.height), bits(target.y), bits(target.yaw), bits(target.pitch)}},
                  {"vfov", bits(vfov)},
                  {"dt", bits(dt)}};
    const render::Camera pose = chase_camera(state, target, vfov, dt, ground, ceiling);
    frame["pose"] = {bits(pose.x), bits(pose.y), bits(pose.z), bits(pose.yaw), bits(pose.pitch)};
    frame["after"] = state_json(state);
    frames.push_back(frame);
  }
  test::TempDir dir;
  test::write_member(dir.path(), "chase.json", frames.dump());
  // Calls the script directly and not through expect_model, because this check needs the --chase
  // mode and sends a bare list of frames.
  const test::PythonRun run = test::run_python(RUV_PYTHON3, RUV_TEST_SOURCE_DIR "/hud_oracle.py",
                                               {"--chase", (dir.path() / "chase.json").string()}, "");
  EXPECT_EQ(run.exit_code, 0) << run.out;
  std::fputs(run.out.c_str(), stdout);
}

}  // namespace ruv::present::hud_oracle
