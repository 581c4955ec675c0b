/*
 * Checks what the overhead map shows for things and rivals: coloured dots, icon stamps, spelled
 * names and fading trigger areas. A view's class, subtype, owner and flags pick its dot colour,
 * which is a fixed palette index, an entry of the owner's seat pair or the nearest match to a
 * wanted colour; a view whose key is among the icon keys loses its dot. Stamps are copied from
 * templates cut out of sprite rectangles, so the tests mark a template with a number and look for
 * it in the output.
 */
#include "present/map_markers.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace ruv::present {
namespace {

using sim::GameId;

// A black palette with a few named entries; 50 and 60 are both pure white.
std::vector<uint8_t> test_palette() {
  // These are 256 RGB triples. Entries left out stay black, and as ties go to the lowest index a
  // search for black finds 0, so an expected colour such as 28 or 232 must be a fixed index and
  // not a search result.
  std::vector<uint8_t> p(768, 0);
  const auto set = [&p](size_t i, uint8_t r, uint8_t g, uint8_t b) {
    p[i * 3] = r;
    p[i * 3 + 1] = g;
    p[i * 3 + 2] = b;
  };
  set(40, 12, 12, 12);
  set(41, 12, 12, 255);
  set(42, 255, 12, 255);
  set(43, 255, 12, 28);
  set(44, 0, 255, 0);
  set(45, 0, 136, 136);
  set(46, 136, 136, 136);
  set(47, 0, 0, 255);
  set(48, 255, 0, 0);
  set(49, 255, 0, 255);
  set(50, 255, 255, 255);
  set(60, 255, 255, 255);
  set(61, 12, 28, 12);
  set(62, 28, 12, 12);
  return p;
}

// The coordinates are exact in a float, so tests can compare them for equality. Seat 0 is a real
// owner, which is why having no owner is a separate state and not a number.
ThingView view(uint8_t class_, uint8_t sub, std::optional<uint8_t> owner = std::nullopt) {
  ThingView v;
  v.class64 = class_;
  v.model65 = sub;
  v.x = 10.5f;
  v.y = 20.25f;
  v.type86 = 100;
  if (owner) {
    v.has_wizard = 1;
    v.wizard_number = *owner;
  }
  return v;
}

// The parts of an overlay dot that the tables compare. A missing halo differs from a halo in the
// dot's own colour: {47, 1} and {47, 1, 47} are not equal.
struct Dot {
  uint8_t colour = 0, size = 0;
  std::optional<uint8_t> halo;
  bool operator==(const Dot&) const = default;
};

std::optional<Dot> one_dot(GameId game, const ThingView& v, const MapDotOptions& options,
                           const std::unordered_set<uint16_t>& keys = {}) {
  const std::vector<uint8_t> palette = test_palette();
  const std::vector<render::OverlayDot> dots = build_map_dots(game, {&v, 1}, {palette, std::nullopt}, options, keys);
  if (dots.empty()) return std::nullopt;
  EXPECT_EQ(dots.size(), 1u);
  EXPECT_EQ(dots[0].x, v.x);
  EXPECT_EQ(dots[0].y, v.y);
  return Dot{dots[0].color, dots[0].size, dots[0].halo_color};
}

const std::optional<Dot> none;
std::optional<Dot> dot(uint8_t colour, uint8_t size, std::optional<uint8_t> halo = std::nullopt) {
  return Dot{colour, size, halo};
}

// A view, the dot options and the dot it should get (none: no dot).
struct DotRow {
  ThingView v;
  MapDotOptions o;
  std::optional<Dot> want;
};

TEST(PresentMapMarkers, ColourSearchCubeAndSeatPairs) {
  const std::vector<uint8_t> palette = test_palette();
  EXPECT_EQ(nearest_palette_index(palette, {255, 255, 255}), 50);  // tie with 60: the lower index
  EXPECT_EQ(nearest_palette_index(palette, {13, 12, 11}), 40);
  // A palette under 768 bytes is not searched at all: white at 50 lies within the first 700 bytes,
  // yet the answer is 0.
  EXPECT_EQ(nearest_palette_index(std::span<const uint8_t>(palette).first(700), {255, 255, 255}), 0);

  std::vector<uint8_t> cube(4096, 7);
  // The cube has one byte per colour with four bits a channel, at red * 256 + green * 16 + blue.
  // Full magenta is 15, 0, 15, so 3855.
  cube[15 * 256 + 0 * 16 + 15] = 201;  // magenta
  EXPECT_EQ(map_colour_index({palette, std::span<const uint8_t>(cube)}, kMapMagenta), 201);
  EXPECT_EQ(map_colour_index({palette, std::span<const uint8_t>(cube)}, kMapTeal), 7);
  // One byte short, the cube is ignored and the palette search takes over, finding magenta at 49.
  EXPECT_EQ(map_colour_index({palette, std::span<const uint8_t>(cube).first(4095)}, kMapMagenta), 49);
  EXPECT_EQ(map_colour_index({palette, std::nullopt}, kMapTeal), 45);

  struct Row {
    GameId game;
    uint8_t variant, seat;
    std::array<uint8_t, 2> pair;
  };
  // The second game's pairs depend on the variant as well as the seat. Seat 200 still yields a
  // pair, so a large seat number does not leave a dot without a colour.
  const Row rows[] = {
      {GameId::vn1, 0, 0, {183, 113}}, {GameId::vn1uf, 2, 3, {7, 90}},   {GameId::vn1, 0, 200, {16, 14}},
      {GameId::vn2, 0, 0, {96, 100}},  {GameId::vn2, 0, 6, {118, 160}}, {GameId::vn2, 1, 0, {164, 170}},
      {GameId::vn2, 2, 0, {224, 88}},  {GameId::vn2, 2, 5, {215, 221}}, {GameId::vn2, 1, 9, {201, 207}},
  };
  for (const Row& r : rows) EXPECT_EQ(seat_map_colours(r.game, r.variant, r.seat), r.pair) << int(r.seat);

  // Blink: on while tick / 3 is odd.
  for (uint64_t n : {0u, 1u, 2u, 6u, 7u, 8u}) EXPECT_FALSE(map_blink_on(n)) << n;
  for (uint64_t n : {3u, 4u, 5u, 9u}) EXPECT_TRUE(map_blink_on(n)) << n;
}

TEST(PresentMapMarkers, SecondGameDotTable) {
  ThingView state2 = view(2, 0);
  state2.state = 2;
  // Revealed but unowned, this subtype blinks between the pair of seat 0 for the variant, such as
  // 96 and 100 in variant 0.
  ThingView revealed = view(10, 78);
  revealed.reveal = 1;
  ThingView revealed_owned = view(10, 78, 3);
  revealed_owned.reveal = 1;
  // Fields are the owned-buildings switch, the variant and the tick. Ticks 3 and 4 fall in the lit
  // blink phase, 0 and 2 do not; grey_tick serves subtype 2, which turns grey at tick 2 but not at
  // tick 0 of the same variant.
  const MapDotOptions day{false, 0, 0}, night{false, 1, 0}, cave{false, 2, 0};
  const MapDotOptions day_blink{false, 0, 3}, cave_blink{false, 2, 4}, grey_tick{false, 1, 2};
  // Rows for owned views draw on the seat's pair. For seat 1 that is 123 and 119: class 10 subtype
  // 39 shows 123 in the lit phase and 119 otherwise, while its halo stays on 123.
  const DotRow rows[] = {
      {view(2, 0), day, dot(28, 1)},
      {view(2, 0), night, dot(132, 1)},
      {view(2, 0), cave, dot(44, 1)},
      {state2, day, none},
      {view(2, 1), day, none},
      {view(2, 1), day_blink, dot(45, 1)},
      {view(2, 2), grey_tick, dot(46, 1)},
      {view(2, 2), night, dot(132, 1)},
      {view(2, 3), day, none},
      {view(2, 9), night, dot(132, 1)},
      {view(3, 2), day, dot(49, 2)},
      {view(3, 2, 1), day, dot(123, 2)},
      {view(3, 3), day, none},
      {view(5, 1), day, dot(0, 1, 0)},        // black, haloed on itself
      {view(5, 1), night, dot(50, 1, 50)},    // white
      {view(5, 13), day, dot(47, 1)},         // blue, no halo
      {view(5, 1, 2), day, dot(24, 1, 28)},   // owner's second, halo on its first
      {view(5, 14, 2), day, dot(24, 1)},
      {view(9, 0), day, dot(49, 1)},
      {view(10, 18), day, none},
      {view(10, 86), day, none},
      {view(10, 87), day, none},
      {view(10, 34, 4), day, dot(154, 2)},
      {view(10, 39), day, dot(232, 1, 232)},
      {view(10, 57), cave, dot(28, 1, 28)},
      {view(10, 39, 1), day_blink, dot(123, 1, 123)},
      {view(10, 39, 1), day, dot(119, 1, 123)},
      {view(10, 45), day, dot(49, 1, 49)},  // an unclaimed dwelling: magenta
      {view(10, 45, 1), day, dot(119, 1, 123)},
      {view(10, 78), day_blink, none},  // not revealed
      {revealed, day_blink, dot(96, 1)},
      {revealed, cave_blink, dot(224, 1)},
      {revealed, day, dot(100, 1)},
      {revealed, night, dot(170, 1)},
      {revealed, cave, dot(88, 1)},
      {revealed_owned, day_blink, dot(91, 1)},
      {revealed_owned, day, dot(87, 1)},
      {view(10, 5), day, dot(49, 1)},
      {view(11, 12), day, dot(50, 2)},
      {view(11, 31), day, dot(50, 2)},
      {view(11, 9), day, none},
      {view(12, 3), day, dot(48, 1, 48)},
      {view(15, 3, 6), day, dot(48, 1, 118)},
      {view(14, 5), day, dot(50, 1)},
      {view(14, 5), day_blink, dot(48, 1)},
      {view(14, 4), day, none},
      {view(7, 0), day, none},
  };
  for (const DotRow& r : rows)
    EXPECT_EQ(one_dot(GameId::vn2, r.v, r.o), r.want)
        << int(r.v.class64) << "/" << int(r.v.model65) << " variant " << int(r.o.variant) << " tick " << r.o.tick;
}

TEST(PresentMapMarkers, FirstGameDotTable) {
  ThingView key226 = view(2, 0);
  key226.type86 = 226;
  ThingView key227_other = view(2, 5);
  key227_other.type86 = 227;
  // bit3 is tick 8, where 8 / 3 = 2 is even and the ordinary blink is off. Class 10 subtype 57
  // still changes from 7 to 90 there, so its phase does not follow map_blink_on.
  const MapDotOptions plain{false, 0, 0}, bit3{false, 0, 8}, owned_on{true, 0, 0}, owned_blink{true, 0, 3};
  const DotRow rows[] = {
      {view(2, 0), plain, dot(28, 1)},
      {key226, plain, none},
      {key227_other, plain, dot(28, 1)},
      {view(2, 1), plain, dot(40, 1)},
      {view(2, 3), plain, dot(40, 1)},
      {view(3, 2), plain, none},
      {view(5, 12), plain, dot(41, 1)},
      {view(5, 12, 0), plain, dot(113, 1)},
      {view(5, 3), plain, dot(40, 1, 40)},
      {view(5, 3, 1), plain, dot(122, 1, 125)},
      {view(9, 0), plain, dot(42, 1)},
      {view(9, 0, 2), plain, dot(157, 1)},
      {view(10, 34), plain, dot(42, 2)},
      {view(10, 39), plain, dot(232, 1, 232)},
      {view(10, 57, 3), plain, dot(7, 1, 7)},
      {view(10, 57, 3), bit3, dot(90, 1, 7)},
      {view(10, 45), plain, none},  // a dwelling only with map_owned_buildings
      {view(10, 45), owned_on, dot(42, 1, 42)},
      {view(10, 45, 4), owned_on, dot(27, 1, 29)},
      {view(10, 45, 4), owned_blink, dot(29, 1, 29)},
      {view(10, 54), plain, dot(50, 1)},
      {view(10, 7), plain, dot(42, 1)},
      {view(10, 7, 5), plain, dot(221, 1)},
      {view(12, 0), plain, dot(43, 1, 43)},
      {view(12, 0, 6), plain, dot(43, 1, 60)},
      {view(15, 0), plain, none},
      {view(11, 12), plain, none},
  };
  for (const DotRow& r : rows)
    EXPECT_EQ(one_dot(GameId::vn1, r.v, r.o), r.want) << int(r.v.class64) << "/" << int(r.v.model65);
}

TEST(PresentMapMarkers, OffMapAndIconKeyViewsGetNoDot) {
  ThingView jar = view(12, 4);
  // The same jar is dotted, then not, as its key joins the icon keys. The last check passes no
  // keys again, so off_map alone has to remove the dot.
  jar.type86 = 77;
  EXPECT_TRUE(one_dot(GameId::vn1, jar, {}).has_value());
  EXPECT_FALSE(one_dot(GameId::vn1, jar, {}, {77}).has_value());
  jar.off_map = 1;
  EXPECT_FALSE(one_dot(GameId::vn1, jar, {}).has_value());
}

TEST(PresentMapMarkers, LevelThingsWithoutAWorldAreDottedByClassAndModel) {
  const std::vector<uint8_t> palette = test_palette();
  // The thing sits on the last row, so the expected 255.5 shows that the half-tile shift to the
  // centre does not wrap.
  const auto thing = [](uint16_t class_, uint16_t model, formats::ThingKind kind = formats::ThingKind::entity) {
    formats::Thing t;
    t.class_ = class_;
    t.model = model;
    t.kind = kind;
    t.x = 7;
    t.y = 255;
    return t;
  };
  struct Row {
    formats::Thing t;
    std::optional<Dot> want;
  };
  // The function takes just things and a palette, with no game or tick, so nothing here blinks.
  // The last row repeats the first with another kind, which alone must remove the dot.
  const Row rows[] = {
      {thing(2, 9), Dot{28, 1, {}}},
      {thing(3, 2), Dot{113, 1, {}}},
      {thing(3, 0), std::nullopt},
      {thing(5, 12), Dot{61, 1, {}}},
      {thing(5, 14), Dot{61, 1, {}}},
      {thing(5, 15), Dot{62, 1, 62}},
      {thing(12, 3), Dot{43, 1, 43}},
      {thing(10, 3), std::nullopt},
      {thing(2, 9, static_cast<formats::ThingKind>(1)), std::nullopt},
  };
  for (const Row& r : rows) {
    const std::vector<render::OverlayDot> dots = level_thing_map_dots({&r.t, 1}, palette);
    if (!r.want) {
      EXPECT_TRUE(dots.empty()) << r.t.class_ << "/" << r.t.model;
      continue;
    }
    ASSERT_EQ(dots.size(), 1u) << r.t.class_ << "/" << r.t.model;
    EXPECT_EQ((Dot{dots[0].color, dots[0].size, dots[0].halo_color}), *r.want) << r.t.class_ << "/" << r.t.model;
    EXPECT_EQ(dots[0].x, 7.5f);
    EXPECT_EQ(dots[0].y, 255.5f);
  }
}

// Uses halo_alpha as a name tag. This works as long as the code under test copies the template's
// halo_alpha into the stamp unchanged.
render::MapStamp tagged(float tag) {
  render::MapStamp s;
  s.halo_alpha = tag;
  return s;
}

TEST(PresentMapMarkers, StampsFollowOptionsAndJarStampsComeLast) {
  MapIconSet icons;
  // Tags run from 10 to 17 for castles and 20 to 27 for seat markers, so the tens digit names the
  // table and the units digit the slot.
  for (size_t i = 0; i < 8; ++i) {
    icons.castles[i] = tagged(10.0f + static_cast<float>(i));
    icons.seat_markers[i] = tagged(20.0f + static_cast<float>(i));
  }
  icons.scenery[100] = tagged(1);
  icons.effects_34[100] = tagged(2);
  icons.effects_40[100] = tagged(3);
  icons.jars[100] = tagged(4);
  // Spell 1 has no icon; the (12, 1) view below must then be left out and not fall back to the jar
  // icon.
  icons.spells = {tagged(30), std::nullopt, tagged(32)};

  // The jar views sit first, third and eighth, so finding their stamps last proves a reordering.
  std::vector<ThingView> views = {view(12, 2), view(2, 0), view(15, 0), view(3, 2, 2), view(10, 34), view(10, 40),
                                  view(3, 3, 1), view(12, 1), view(2, 0)};
  views[8].type86 = 101;  // not in the map
  // Captures views and icons by reference, so later calls see the changes made to both further
  // down.
  const auto tags = [&](GameId game, MapStampOptions o) {
    std::vector<float> out;
    for (const render::MapStamp& s : build_map_stamps(game, views, icons, o)) {
      EXPECT_EQ(s.x, 10.5f);
      EXPECT_EQ(s.z, 20.25f);
      out.push_back(s.halo_alpha);
    }
    return out;
  };
  EXPECT_EQ(tags(GameId::vn1, {}), (std::vector<float>{12}));
  EXPECT_EQ(tags(GameId::vn2, {}), (std::vector<float>{14}));  // owner 2 takes slot 4
  EXPECT_EQ(tags(GameId::vn1, {true, false, false}), (std::vector<float>{12, 21}));
  EXPECT_EQ(tags(GameId::vn2, {true, false, false}), (std::vector<float>{14, 21}));
  EXPECT_EQ(tags(GameId::vn1, {false, false, true}), (std::vector<float>{1, 12, 2, 3, 4, 4, 4}));
  // The jar views ask for spells 2, 0 and 1 in that order; 1 is missing, which leaves 32 and 30.
  EXPECT_EQ(tags(GameId::vn1, {false, true, true}), (std::vector<float>{1, 12, 2, 3, 32, 30}));
  views[6].reveal = 1;  // the marker's own reveal flag
  EXPECT_EQ(tags(GameId::vn1, {}), (std::vector<float>{12, 21}));

  icons.jars.clear();  // an empty map is not usable
  EXPECT_EQ(tags(GameId::vn1, {false, false, true}), (std::vector<float>{1, 12, 2, 3, 21}));
}

TEST(PresentMapMarkers, ItemStampsByModel) {
  MapIconSet icons;
  icons.item_orb = tagged(1);
  // Each item is x, z and a model. Models 9 and 12 take the orb, 31 its own icon and 13 none;
  // without an icon for 31 the item is skipped, not given the orb, and the input order is kept.
  const std::vector<sim::SwitchView> items = {{1, 2, 9}, {3, 4, 31}, {5, 6, 12}, {7, 8, 13}};
  std::vector<render::MapStamp> stamps = item_marker_stamps(items, icons);
  ASSERT_EQ(stamps.size(), 2u);
  EXPECT_EQ(stamps[1].x, 5.0f);
  EXPECT_EQ(stamps[1].z, 6.0f);
  icons.item_31 = tagged(2);
  stamps = item_marker_stamps(items, icons);
  ASSERT_EQ(stamps.size(), 3u);
  EXPECT_EQ(stamps[1].halo_alpha, 2.0f);
}

TEST(PresentMapMarkers, SeatAndItemTemplatesComeFromTheirUiSprites) {
  // UI sprite n sits at (n, 2n), 20 + n % 5 wide and 10 tall; sprite 61 has a zero height and
  // sprite 84 lies beyond a shorter table.
  std::vector<SheetRect> sprites(85);
  for (uint32_t n = 0; n < sprites.size(); ++n) sprites[n] = {1, n, 2 * n, 20 + n % 5, 10};
  sprites[61].height = 0;
  MapIconSet icons;
  fill_seat_and_item_templates(icons, &sprites);
  const auto from = [](const std::optional<render::MapStamp>& stamp, uint32_t n) {
    return stamp && stamp->uv_pos == std::array<float, 2>{float(n), float(2 * n)} &&
           stamp->uv_size == std::array<float, 2>{float(20 + n % 5), 10} && stamp->size[0] == 12 &&
           stamp->anchor == std::array<float, 2>{0.5f, 1.0f} && stamp->flags == 1;
  };
  for (uint32_t slot = 0; slot < 8; ++slot) {
    // Slot 3 would take sprite 58 + 3 = 61, the one without height.
    if (slot == 3) {
      EXPECT_FALSE(icons.castles[slot]);
    } else {
      EXPECT_TRUE(from(icons.castles[slot], 58 + slot)) << slot;
    }
    EXPECT_TRUE(from(icons.seat_markers[slot], 66 + slot)) << slot;
  }
  EXPECT_TRUE(from(icons.item_orb, 83));
  EXPECT_TRUE(from(icons.item_31, 84));
  // Index 84 is now one past the end. The icon set already holds a template for it, so the call
  // must clear what it cannot fill.
  sprites.resize(84);
  fill_seat_and_item_templates(icons, &sprites);
  EXPECT_TRUE(from(icons.item_orb, 83));
  EXPECT_FALSE(icons.item_31);
  fill_seat_and_item_templates(icons, nullptr);
  EXPECT_FALSE(icons.castles[0] || icons.seat_markers[7] || icons.item_orb);
}

TEST(PresentMapMarkers, RivalLabelsSpellNamesWithGlyphStamps) {
  const std::vector<uint8_t> palette = test_palette();
  MapIconSet icons;
  icons.glyphs.resize(256);
  for (char c : std::string("AB?")) icons.glyphs[static_cast<uint8_t>(c)] = {tagged(static_cast<float>(c)), 5.0f};
  sim::OpponentSummary rival;
  // The literal is split because a hex escape takes in each hex digit that follows, and C and B
  // are hex digits. The two bytes of e-acute count as one character and are drawn as a single '?'.
  rival.name = "A\xC3\xA9" "CB";  // A, e-acute, C (no glyph), B
  rival.x = 3;
  rival.y = 4;
  rival.active = 1;
  rival.wizard_number = 1;

  EXPECT_TRUE(rival_map_labels(GameId::vn2, {&rival, 1}, std::nullopt, 0, palette, icons).stamps.empty());

  RivalMarks vn1 = rival_map_labels(GameId::vn1, {&rival, 1}, 0, 0, palette, icons);
  EXPECT_TRUE(vn1.dots.empty());
  ASSERT_EQ(vn1.stamps.size(), 3u);
  EXPECT_EQ(vn1.stamps[0].halo_alpha, 'A');
  EXPECT_EQ(vn1.stamps[1].halo_alpha, '?');
  EXPECT_EQ(vn1.stamps[2].halo_alpha, 'B');
  // Names start 2 to the right and move on by each advance: A at 2, '?' at 7, the gap for C at 12,
  // B at 12 + 6 = 18.
  EXPECT_EQ(vn1.stamps[0].offset[0], 2.0f);
  EXPECT_EQ(vn1.stamps[1].offset[0], 7.0f);
  EXPECT_EQ(vn1.stamps[2].offset[0], 18.0f);  // 'C' has no glyph: 6
  EXPECT_EQ(vn1.stamps[2].x, 3.0f);
  EXPECT_EQ(vn1.stamps[2].z, 4.0f);
  EXPECT_EQ(vn1.stamps[0].tint, (std::array<float, 4>{0, 0, 0, 1}));  // colour 122 is black here

  RivalMarks vn2 = rival_map_labels(GameId::vn2, {&rival, 1}, 0, 2, palette, icons);
  ASSERT_EQ(vn2.dots.size(), 1u);
  EXPECT_EQ(vn2.dots[0].color, 119);
  EXPECT_EQ(vn2.dots[0].halo_color, std::optional<uint8_t>(119));
  EXPECT_EQ(vn2.stamps[0].offset[0], 4.0f);
  rival.wizard_number = 0;
  rival.x = 0;
  std::vector<uint8_t> white = palette;
  // The tint is the palette colour of the dot's index scaled to 0 to 1, so entry 224 is turned
  // white to tell it from the black seen so far.
  white[224 * 3] = white[224 * 3 + 1] = white[224 * 3 + 2] = 255;
  vn2 = rival_map_labels(GameId::vn2, {&rival, 1}, 2, 2, white, icons);
  EXPECT_EQ(vn2.dots[0].color, 224);
  EXPECT_EQ(vn2.stamps[0].tint, (std::array<float, 4>{1, 1, 1, 1}));

  // Concealment: level 0 hides either byte, level 1 only the second, level 2 shows all.
  struct Row {
    uint8_t invisible, token, level;
    bool shown;
  };
  const Row rows[] = {{1, 0, 0, false}, {0, 1, 0, false}, {1, 0, 1, true},
                      {0, 1, 1, false}, {1, 1, 2, true},  {0, 0, 0, true}};
  for (const Row& r : rows) {
    rival.invisible = r.invisible;
    rival.token_active = r.token;
    EXPECT_EQ(rival_map_labels(GameId::vn2, {&rival, 1}, r.level, 0, palette, icons).dots.size(), r.shown ? 1u : 0u)
        << int(r.invisible) << int(r.token) << int(r.level);
    // The first game ignores both bytes, so the three glyphs appear at each level.
    EXPECT_EQ(rival_map_labels(GameId::vn1, {&rival, 1}, r.level, 0, palette, icons).stamps.size(), 3u);
  }
  rival.active = 0;
  EXPECT_TRUE(rival_map_labels(GameId::vn1, {&rival, 1}, 2, 0, palette, icons).stamps.empty());
}

TEST(PresentMapMarkers, TriggerAreasMatchExactlyAndFade) {
  std::vector<SightAreaMarker> markers;
  const std::vector<sim::ItemMarker> first = {{10, 10, 2, 0}, {30, 30, 1, 1}};
  track_sight_areas(markers, first, true);
  ASSERT_EQ(markers.size(), 2u);
  EXPECT_EQ(markers[1], (SightAreaMarker{30, 30, 1, 1.0f, 1, true}));

  // The first area moves by a hair: a new one.
  const std::vector<sim::ItemMarker> moved = {{10.001f, 10, 2, 0}, {30, 30, 1, 1}};
  // Without a rebuild, areas are matched by exact equality. An unmatched old one stays in the list
  // as not alive so that it can fade out, and a new one is appended at fade 0.
  track_sight_areas(markers, moved, false);
  ASSERT_EQ(markers.size(), 3u);
  EXPECT_FALSE(markers[0].alive);
  EXPECT_TRUE(markers[1].alive);
  EXPECT_EQ(markers[2], (SightAreaMarker{10.001f, 10, 2, 0.0f, 0, true}));
  // A step of 0.6 moves the fade by 0.5, down for dead areas and up for live ones, with 1 as the
  // ceiling. A second step brings the dead area to 0, which removes it and shifts the later ones
  // down.
  fade_sight_areas(markers, 0.6f);
  EXPECT_FLOAT_EQ(markers[0].fade, 0.5f);
  EXPECT_FLOAT_EQ(markers[2].fade, 0.5f);
  EXPECT_EQ(markers[1].fade, 1.0f);
  fade_sight_areas(markers, 0.6f);
  ASSERT_EQ(markers.size(), 2u);  // the old area has faded out
  EXPECT_EQ(markers[1].x, 10.001f);
  EXPECT_FLOAT_EQ(markers[1].fade, 1.0f);

  // A kind change is a new area too; a rebuild with none empties the list.
  const std::vector<sim::ItemMarker> rekind = {{30, 30, 1, 0}};
  track_sight_areas(markers, rekind, false);
  EXPECT_EQ(markers.size(), 3u);
  track_sight_areas(markers, {}, true);
  EXPECT_TRUE(markers.empty());
}

TEST(PresentMapMarkers, SpellIconAndGlyphTemplates) {
  std::vector<SheetRect> sprites(123);
  const auto sprite = [&](size_t id, uint32_t w, uint32_t h) { sprites[id] = {1, 5, 6, w, h}; };
  sprite(97, 48, 24);
  sprite(98, 10, 8);
  sprite(99, 96, 4);
  sprite(100, 0, 8);
  sprite(122, 13, 13);
  sprite(6, 24, 48);
  sprite(29, 12, 12);
  sprite(30, 12, 12);
  sprite(31, 12, 12);

  // In the second game spell n uses sprite 97 + n, and the longer side is brought down to 12: 48
  // by 24 becomes 12 by 6, while 10 by 8 already fits and is not enlarged. For 96 by 4 the height
  // works out at 0.5 and comes out as 1, so the icon does not vanish.
  const auto vn2 = spell_icon_templates(GameId::vn2, 0, 27, &sprites);
  ASSERT_EQ(vn2.size(), 27u);
  ASSERT_TRUE(vn2[0] && vn2[1] && vn2[2] && vn2[25]);
  EXPECT_EQ(vn2[0]->size, (std::array<uint32_t, 2>{12, 6}));
  EXPECT_EQ(vn2[1]->size, (std::array<uint32_t, 2>{10, 8}));
  EXPECT_EQ(vn2[2]->size, (std::array<uint32_t, 2>{12, 1}));
  EXPECT_FALSE(vn2[3]);  // zero width
  EXPECT_EQ(vn2[25]->size, (std::array<uint32_t, 2>{12, 12}));  // sprite 122
  EXPECT_FALSE(vn2[26]);
  EXPECT_EQ(vn2[0]->uv_pos, (std::array<float, 2>{5, 6}));
  EXPECT_EQ(vn2[0]->uv_size, (std::array<float, 2>{48, 24}));
  EXPECT_EQ(vn2[0]->anchor, (std::array<float, 2>{0.5f, 1.0f}));
  EXPECT_EQ(vn2[0]->tint, (std::array<float, 4>{1, 1, 1, 1}));
  EXPECT_EQ(vn2[0]->flags, 1u);

  // The first game counts from sprite 6, so spell 23 is sprite 29. Sprites 30 and 31 have sizes
  // above, so the missing spells 24 and 25 show a limit on the spell number, not an empty
  // rectangle.
  const auto vn1 = spell_icon_templates(GameId::vn1uf, 0, 27, &sprites);
  EXPECT_EQ(vn1[0]->size, (std::array<uint32_t, 2>{6, 12}));
  EXPECT_TRUE(vn1[23]);
  EXPECT_FALSE(vn1[24]);  // sprite 30 exists, but the first game has no spell 24
  EXPECT_FALSE(vn1[25]);
  for (const auto& t : spell_icon_templates(GameId::vn1, 0, 27, nullptr)) EXPECT_FALSE(t);

  std::vector<SheetRectF> glyphs(67);
  // Glyph entries sit at the character code plus one: 'A' is 65, so 66. The stamp size drops the
  // fraction, 7.9 by 9.2 giving 7 by 9, but the texture size and the advance keep it.
  glyphs[66] = {1, 3.0f, 4.0f, 7.9f, 9.2f};  // 'A'
  glyphs[34] = {1, 0, 0, 0.6f, 9.0f};  // '!' truncates to 0 wide
  const std::vector<GlyphTemplate> t = glyph_templates(&glyphs);
  ASSERT_EQ(t.size(), 256u);
  ASSERT_TRUE(t['A'].stamp);
  EXPECT_EQ(t['A'].stamp->size, (std::array<uint32_t, 2>{7, 9}));
  EXPECT_EQ(t['A'].stamp->uv_size, (std::array<float, 2>{7.9f, 9.2f}));
  EXPECT_EQ(t['A'].stamp->anchor, (std::array<float, 2>{0, 0}));
  EXPECT_EQ(t['A'].advance, 7.9f);
  EXPECT_FALSE(t['!'].stamp);
  EXPECT_FALSE(t['B'].stamp);  // beyond the table
  EXPECT_FALSE(glyph_templates(nullptr)[65].stamp);
}

}  // namespace
}  // namespace ruv::present
