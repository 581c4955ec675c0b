/*
 * Turns thing views, or a level's raw things, into flat lists of coloured dots and positioned
 * stamps for the map. Dot colours come from per-game tables keyed on class and model, with an
 * owner's colour pair taking the place of the default where there is one. Stamps are copies of
 * templates held in a MapIconSet, so that set has to be filled before the stamp and label
 * functions can yield anything. Apart from the sight areas, whose markers the caller keeps between
 * calls, each list is built afresh from the arguments, and blinking depends only on the tick
 * passed in.
 */
#include "present/map_markers.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "present/common.hpp"
#include "present/wizard_table.hpp"

namespace ruv::present {

namespace {

using Pair = std::array<uint8_t, 2>;

// The second game's stamp slots by owner seat.
constexpr std::array<uint8_t, 8> kVn2StampSlot = {0, 1, 4, 3, 2, 5, 7, 6};

// What one view contributes: its colour, size and halo reference (none: no halo).
struct DotLook {
  uint8_t colour = 0;
  uint8_t size = 1;
  std::optional<uint8_t> halo;
};

// An owner's two map colours; the pair counts only while `owned` is set, so callers may fill it
// from a meaningless seat number for unowned things.
struct Owner {
  bool owned = false;
  Pair pair{};
  // The owner's first colour when owned, else `fallback`.
  uint8_t first_or(uint8_t fallback) const { return owned ? pair[0] : fallback; }
  uint8_t second_or(uint8_t fallback) const { return owned ? pair[1] : fallback; }
};

DotLook look(uint8_t colour, uint8_t size = 1) { return {colour, size, std::nullopt}; }
// `reference` is a palette index handed on with the dot; it may equal the dot's own colour.
DotLook haloed(uint8_t colour, uint8_t reference) { return {colour, 1, reference}; }

bool in_range(uint8_t v, uint8_t lo, uint8_t hi) { return v >= lo && v <= hi; }

// The named colours as palette indices, looked up once per list.
struct Named {
  uint8_t white, black, red, green, blue, magenta, teal, grey;  // second game (cube or search)
  uint8_t g1, l1, m1, r1, white1;  // first game's searches
};

// The initialisers are positional and must follow the field order of Named. The first eight go
// through the cube when there is one, the last five always search the palette.
Named named_colours(const MapPalette& c) {
  const std::span<const uint8_t> p = c.palette;
  return {map_colour_index(c, kMapWhite),   map_colour_index(c, kMapBlack), map_colour_index(c, kMapRed),
          map_colour_index(c, kMapGreen),   map_colour_index(c, kMapBlue),  map_colour_index(c, kMapMagenta),
          map_colour_index(c, kMapTeal),    map_colour_index(c, kMapGrey),  nearest_palette_index(p, {12, 12, 12}),
          nearest_palette_index(p, {12, 12, 255}), nearest_palette_index(p, {255, 12, 255}),
          nearest_palette_index(p, {255, 12, 28}), nearest_palette_index(p, {255, 255, 255})};
}

// Picks the second game's dot from class, then model; nullopt means the thing leaves no dot.
// Unowned things fall back to colours that may depend on the lighting variant.
std::optional<DotLook> vn2_dot(const ThingView& v, const Owner& o, const Named& n, const MapDotOptions& options,
                               sim::GameId game) {
  const uint8_t variant = options.variant;
  const bool blink = map_blink_on(options.tick);
  // Literal numbers here and below are direct palette indices, used without a search, while the
  // `n` members were looked up for the current palette.
  const uint8_t base = variant == 0 ? 28 : variant == 1 ? 132 : n.green;
  const uint8_t plain = variant == 0 ? n.black : n.white;
  const uint8_t unowned = variant == 2 ? 28 : 232;
  const uint8_t magenta = n.magenta;
  const uint8_t sub = v.model65;
  // The dot alternates between the owner's two colours while the halo reference stays on the
  // first, so in the on phase both are the same. An unowned thing does not blink and refers to its
  // own colour.
  const auto owner_blink = [&](uint8_t unowned_colour) {
    const uint8_t c = o.owned ? (blink ? o.pair[0] : o.pair[1]) : unowned_colour;
    return haloed(c, o.first_or(c));
  };
  switch (v.class64) {
    case 2:
      if (sub == 0) return v.state == 2 ? std::nullopt : std::optional(look(base));
      if (sub == 1) return blink ? std::optional(look(n.teal)) : std::nullopt;
      // Tests bit 1 of the tick, a faster rhythm than map_blink_on: ticks 0 and 1 give `base`, 2
      // and 3 grey, 4 and 5 `base` again.
      if (sub == 2) return look((options.tick & 2u) != 0 ? n.grey : base);
      if (sub == 3) return std::nullopt;
      return look(base);
    case 3:
      if (sub != 2) return std::nullopt;
      return look(o.first_or(magenta), 2);
    case 5: {
      // Models 12 to 14 go without a halo; when owned they still show the owner's second colour,
      // as the other models do.
      const bool small = in_range(sub, 12, 14);
      const uint8_t c = o.owned ? o.pair[1] : small ? n.blue : plain;
      return small ? look(c) : haloed(c, o.first_or(c));
    }
    case 9:
      return look(o.first_or(magenta));
    case 10:
      if (sub == 18 || sub == 86 || sub == 87) return std::nullopt;
      if (sub == 34) return look(o.first_or(magenta), 2);
      if (sub == 39 || sub == 57) return owner_blink(unowned);
      if (sub == 45) return owner_blink(magenta);
      if (sub == 78) {
        // Stays off the map until its reveal byte is set, then alternates between two colours.
        // Without an owner the on phase borrows seat 0's first colour and the off phase a fixed
        // index per variant.
        if (v.reveal == 0) return std::nullopt;
        if (blink) return look(o.first_or(seat_map_colours(game, variant, 0)[0]));
        return look(o.second_or(variant == 2 ? 88 : variant == 1 ? 170 : 100));
      }
      return look(o.first_or(magenta));
    case 11:
      if (sub != 12 && sub != 31) return std::nullopt;
      return look(n.white, 2);
    case 12:
    case 15: {
      const uint8_t red = n.red;
      return haloed(red, o.first_or(red));
    }
    case 14:
      if (sub != 5) return std::nullopt;
      return look(blink ? n.red : n.white);
    default:
      return std::nullopt;
  }
}

// The first game's counterpart of vn2_dot. It ignores the lighting variant, and `magenta` already
// holds the owner's first colour when there is an owner.
std::optional<DotLook> vn1_dot(const ThingView& v, const Owner& o, const Named& n, const MapDotOptions& options) {
  const uint8_t grey = n.g1;
  const uint8_t magenta = o.first_or(n.m1);
  const uint8_t sub = v.model65;
  switch (v.class64) {
    case 2:
      // Two model keys of this model are left out; the rest take the fixed index 28.
      if (sub == 0) return v.type86 == 226 || v.type86 == 227 ? std::nullopt : std::optional(look(28));
      if (sub == 1 || sub == 3) return look(grey);
      return look(28);
    case 5:
      if (in_range(sub, 12, 14)) return look(o.second_or(n.l1));
      // The dot takes the owner's second colour and the halo the first, so an owned creature shows
      // both at once.
      return haloed(o.second_or(grey), o.first_or(grey));
    case 9:
      return look(magenta);
    case 10:
      if (sub == 34) return look(magenta, 2);
      if (sub == 39 || sub == 57) {
        // Swaps every eight ticks rather than every three: ticks 0 to 7 show the first colour, 8
        // to 15 the second.
        const uint8_t c = o.owned ? ((options.tick & 8u) == 0 ? o.pair[0] : o.pair[1]) : 232;
        return haloed(c, o.first_or(232));
      }
      if (sub == 45) {
        // With the option off these get no dot at all; with it on, unowned ones are drawn too, in
        // plain magenta.
        if (!options.owned_buildings) return std::nullopt;
        const uint8_t c = o.owned ? (map_blink_on(options.tick) ? o.pair[0] : o.pair[1]) : magenta;
        return haloed(c, magenta);
      }
      if (sub == 54) return look(n.white1);
      return look(magenta);
    case 12: {
      const uint8_t red = n.r1;
      return haloed(red, o.first_or(red));
    }
    default:
      return std::nullopt;
  }
}

render::OverlayDot to_dot(float x, float y, const DotLook& d) { return {x, y, d.colour, d.size, d.halo}; }

// Returns a copy, so a caller can set the position without touching the template in the map.
std::optional<render::MapStamp> stamp_from(const std::unordered_map<uint16_t, render::MapStamp>& map, uint16_t key,
                                           bool enabled) {
  if (!enabled || map.empty()) return std::nullopt;
  const auto it = map.find(key);
  return it == map.end() ? std::nullopt : std::optional(it->second);
}

}  // namespace

uint8_t nearest_palette_index(std::span<const uint8_t> palette, std::array<uint8_t, 3> rgb) {
  // 768 is 256 entries of three bytes; a shorter palette could not be searched over the full index
  // range.
  if (palette.size() < 768) return 0;
  const PaletteMatch best = nearest_palette_fold(palette, 0, 256, rgb, {std::numeric_limits<uint32_t>::max(), 0});
  return static_cast<uint8_t>(best.index);
}

uint8_t map_colour_index(const MapPalette& colours, const MapColour& colour) {
  // Each component must be at most 15: white gives 15 * 256 + 15 * 16 + 15 = 4095, the last entry,
  // and teal gives 0 + 128 + 8 = 136. A cube of another size is ignored in favour of the search.
  if (colours.cube && colours.cube->size() == 4096)
    return (*colours.cube)[size_t{colour.rgb444[0]} * 256 + size_t{colour.rgb444[1]} * 16 + colour.rgb444[2]];
  return nearest_palette_index(colours.palette, colour.rgb);
}

std::array<uint8_t, 2> seat_map_colours(sim::GameId game, uint8_t variant, uint8_t seat) {
  // The clamp keeps the pair inside the 16 entries: seat 3 reads entries 6 and 7, seat 7 and above
  // read 14 and 15.
  const size_t s = std::min<uint8_t>(seat, 7);
  const std::array<uint8_t, 16> colours = wizard_colour_indices(game, variant);
  return {colours[2 * s], colours[2 * s + 1]};
}

// Ticks 0 to 2 are off, 3 to 5 on, 6 to 8 off again, a full cycle of six ticks.
bool map_blink_on(uint64_t tick) { return ((tick / 3) & 1u) != 0; }

std::optional<render::MapStamp> ui_icon_template(const std::vector<SheetRect>* sprites, uint64_t id) {
  if (!sprites || id >= sprites->size()) return std::nullopt;
  const SheetRect& r = (*sprites)[id];
  if (r.present == 0 || r.width == 0 || r.height == 0) return std::nullopt;
  // Both sides are scaled against the longer one to keep the proportions, so a 24 x 12 sprite
  // becomes 12 x 6. The uv rectangle below keeps the full sprite size.
  const uint32_t longer = std::max(r.width, r.height);
  render::MapStamp t;
  t.flags = 1;
  t.size = {map_icon_side(r.width, longer, 1.0f), map_icon_side(r.height, longer, 1.0f)};
  t.uv_pos = {static_cast<float>(r.x), static_cast<float>(r.y)};
  t.uv_size = {static_cast<float>(r.width), static_cast<float>(r.height)};
  t.anchor = {0.5f, 1.0f};
  t.tint = {1, 1, 1, 1};
  return t;
}

std::vector<std::optional<render::MapStamp>> spell_icon_templates(sim::GameId game, uint32_t first, uint32_t end,
                                                                  const std::vector<SheetRect>* sprites) {
  std::vector<std::optional<render::MapStamp>> out;
  // Slots without an icon still add an empty element, so element i always belongs to slot first +
  // i.
  for (uint32_t slot = first; slot < end; ++slot) {
    if (sim::is_vn2(game) && slot <= 25) out.push_back(ui_icon_template(sprites, 97 + uint64_t{slot}));
    else if (!sim::is_vn2(game) && slot < 24) out.push_back(ui_icon_template(sprites, 6 + uint64_t{slot}));
    else out.emplace_back();
  }
  return out;
}

// Overwrites the ten kinds of entry it covers even when `sprites` is null, which leaves them
// absent; the other members of the set are untouched.
void fill_seat_and_item_templates(MapIconSet& icons, const std::vector<SheetRect>* sprites) {
  for (uint32_t slot = 0; slot < 8; ++slot) {
    icons.castles[slot] = ui_icon_template(sprites, kCastleIconSprite + slot);
    icons.seat_markers[slot] = ui_icon_template(sprites, kSeatMarkerIconSprite + slot);
  }
  icons.item_orb = ui_icon_template(sprites, kItemOrbIconSprite);
  icons.item_31 = ui_icon_template(sprites, kItem31IconSprite);
}

std::vector<GlyphTemplate> glyph_templates(const std::vector<SheetRectF>* glyphs) {
  std::vector<GlyphTemplate> out(256);
  if (!glyphs) return out;
  for (size_t c = 0; c < out.size(); ++c) {
    // Entry 0 of the table is never read: code 65 uses entry 66. Later codes would lie past the
    // end as well, hence the break, and their templates stay absent.
    if (c + 1 >= glyphs->size()) break;
    const SheetRectF& g = (*glyphs)[c + 1];
    // Tested after truncation, so a glyph 0.5 wide is dropped. The uv rectangle and the advance
    // keep the fractional values.
    const uint32_t w = saturating_u32(g.width), h = saturating_u32(g.height);
    if (g.present == 0 || w == 0 || h == 0) continue;
    render::MapStamp t;
    t.flags = 1;
    t.size = {w, h};
    t.uv_pos = {g.x, g.y};
    t.uv_size = {g.width, g.height};
    t.tint = {1, 1, 1, 1};
    out[c] = {t, g.width};
  }
  return out;
}

std::vector<render::OverlayDot> build_map_dots(sim::GameId game, std::span<const ThingView> views,
                                               const MapPalette& colours, const MapDotOptions& options,
                                               const std::unordered_set<uint16_t>& icon_keys) {
  std::vector<render::OverlayDot> dots;
  const bool vn2 = sim::is_vn2(game);
  // Done once before the loop because a colour may cost a search of the whole palette.
  const Named named = named_colours(colours);
  for (const ThingView& v : views) {
    // `icon_keys` holds the same model keys that stamp_from looks up, which keeps a thing from
    // being drawn both as a dot and as a stamp.
    if (v.off_map != 0 || icon_keys.contains(v.type86)) continue;
    const Owner owner{v.has_wizard != 0, seat_map_colours(game, options.variant, v.wizard_number)};
    const std::optional<DotLook> d =
        vn2 ? vn2_dot(v, owner, named, options, game) : vn1_dot(v, owner, named, options);
    if (d) dots.push_back(to_dot(v.x, v.y, *d));
  }
  return dots;
}

std::vector<render::OverlayDot> level_thing_map_dots(std::span<const formats::Thing> things,
                                                     std::span<const uint8_t> palette) {
  std::vector<render::OverlayDot> dots;
  const uint8_t creature_12_14 = nearest_palette_index(palette, {12, 28, 12});
  const uint8_t creature = nearest_palette_index(palette, {28, 12, 12});
  const uint8_t jar = nearest_palette_index(palette, {255, 12, 28});
  for (const formats::Thing& t : things) {
    if (t.kind != formats::ThingKind::entity) continue;
    std::optional<DotLook> d;
    if (t.class_ == 2) d = look(28);
    else if (t.class_ == 3 && t.model == 2) d = look(113);
    else if (t.class_ == 5 && t.model >= 12 && t.model <= 14) d = look(creature_12_14);
    else if (t.class_ == 5) d = look(creature);
    else if (t.class_ == 12) d = look(jar);
    // Has to precede the halo assignment, which dereferences `d`.
    if (!d) continue;
    // Halo for creatures outside 12..14 and jars; the reference is the colour itself.
    const bool halo = (t.class_ == 5 && (t.model < 12 || t.model > 14)) || t.class_ == 12;
    d->halo = halo ? std::optional(d->colour) : std::nullopt;
    dots.push_back(to_dot(static_cast<float>(t.x) + 0.5f, static_cast<float>(t.y) + 0.5f, *d));
  }
  return dots;
}

std::vector<render::MapStamp> build_map_stamps(sim::GameId game, std::span<const ThingView> views,
                                               const MapIconSet& icons, const MapStampOptions& options) {
  std::vector<std::pair<uint8_t, render::MapStamp>> keyed;
  for (const ThingView& v : views) {
    // Unowned things share slot 0 with seat 0, and the second game's table also maps 0 to 0.
    uint8_t slot = v.has_wizard != 0 ? std::min<uint8_t>(v.wizard_number, 7) : 0;
    // The table swaps 2 with 4 and 6 with 7, so seat 2 takes the template in slot 4. The clamp
    // above keeps the lookup within its eight entries.
    if (sim::is_vn2(game)) slot = kVn2StampSlot[slot];
    std::optional<render::MapStamp> stamp;
    const bool jar = v.class64 == 12 || v.class64 == 15;
    if (v.class64 == 2) {
      stamp = stamp_from(icons.scenery, v.type86, options.marker_icons);
    } else if (v.class64 == 3 && v.model65 == 2) {
      stamp = icons.castles[slot];
    } else if (v.class64 == 3 && v.model65 == 3) {
      // Shown for every seat when the local seat's reveal is on, otherwise only for views whose
      // own reveal byte is set.
      if (options.seat_reveal || v.reveal != 0) stamp = icons.seat_markers[slot];
    } else if (v.class64 == 10 && v.model65 == 34) {
      stamp = stamp_from(icons.effects_34, v.type86, options.marker_icons);
    } else if (v.class64 == 10 && v.model65 == 40) {
      stamp = stamp_from(icons.effects_40, v.type86, options.marker_icons);
    } else if (jar && options.expose_jar_spells) {
      // A jar whose spell has no icon gets no stamp here; it does not fall back to the jar
      // templates, and `marker_icons` plays no part.
      if (v.model65 < icons.spells.size()) stamp = icons.spells[v.model65];
    } else if (jar) {
      stamp = stamp_from(icons.jars, v.type86, options.marker_icons);
    }
    if (!stamp) continue;
    stamp->x = v.x;
    stamp->z = v.y;
    keyed.emplace_back(jar ? 1 : 0, *stamp);
  }
  // The sort must be stable: the key only separates jars from the rest, and view order has to
  // survive within both groups.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<render::MapStamp> stamps;
  stamps.reserve(keyed.size());
  for (const auto& [key, stamp] : keyed) stamps.push_back(stamp);
  return stamps;
}

std::vector<render::MapStamp> item_marker_stamps(std::span<const sim::SwitchView> items, const MapIconSet& icons) {
  std::vector<render::MapStamp> stamps;
  for (const sim::SwitchView& item : items) {
    std::optional<render::MapStamp> stamp;
    if (item.model >= 9 && item.model <= 12) stamp = icons.item_orb;
    else if (item.model == 31) stamp = icons.item_31;
    // Also skips items whose model matched but whose template is absent.
    if (!stamp) continue;
    stamp->x = item.x;
    stamp->z = item.y;
    stamps.push_back(*stamp);
  }
  return stamps;
}

// Lays out each name as one stamp per character, all at the rival's map position and told apart by
// a growing horizontal offset.
RivalMarks rival_map_labels(sim::GameId game, std::span<const sim::OpponentSummary> rivals,
                            std::optional<uint8_t> beyond_sight, uint8_t variant, std::span<const uint8_t> palette,
                            const MapIconSet& icons) {
  RivalMarks marks;
  if (!beyond_sight) return marks;
  const bool vn2 = sim::is_vn2(game);
  for (const sim::OpponentSummary& rival : rivals) {
    if (rival.active == 0) continue;
    uint8_t colour = 0;
    float offset = 2;
    if (vn2) {
      // Level 0 is stopped by either concealment byte, level 1 by the token alone, and level 2 by
      // neither. The first game does not consult them.
      if (*beyond_sight == 0 && (rival.invisible != 0 || rival.token_active != 0)) continue;
      if (*beyond_sight == 1 && rival.token_active != 0) continue;
      colour = seat_map_colours(game, variant, rival.wizard_number)[0];
      marks.dots.push_back({rival.x, rival.y, colour, 1, colour});
      offset = 4;
    } else {
      // The first game's label uses the owner's second colour and has no dot, so its text starts
      // at offset 2 instead of 4.
      colour = seat_map_colours(game, variant, rival.wizard_number)[1];
    }
    std::array<float, 4> tint{0, 0, 0, 1};
    // With a short palette the tint stays opaque black.
    if (palette.size() >= 768)
      for (size_t k = 0; k < 3; ++k) tint[k] = srgb_to_linear(palette[size_t{colour} * 3 + k]);
    for (size_t at = 0; at < rival.name.size();) {
      const Utf8Char ch = next_utf8_char(rival.name, at);
      at += ch.length;
      // Codes outside ASCII are replaced by 63, the question mark.
      const size_t glyph = ch.code < 128 ? ch.code : 63;
      if (glyph >= icons.glyphs.size() || !icons.glyphs[glyph].stamp) {
        // A character without a template leaves a gap of 6 so that the rest of the name does not
        // close up.
        offset += 6;
        continue;
      }
      render::MapStamp stamp = *icons.glyphs[glyph].stamp;
      stamp.x = rival.x;
      stamp.z = rival.y;
      stamp.offset = {offset, 0};
      stamp.tint = tint;
      marks.stamps.push_back(stamp);
      offset += icons.glyphs[glyph].advance;
    }
  }
  return marks;
}

void track_sight_areas(std::vector<SightAreaMarker>& markers, std::span<const sim::ItemMarker> areas, bool rebuild) {
  if (rebuild) {
    markers.clear();
    for (const sim::ItemMarker& a : areas) markers.push_back({a.x, a.y, a.radius, 1.0f, a.hostile, true});
    return;
  }
  // Only markers present before this call are compared, so identical new areas each add their own
  // marker.
  const size_t kept = markers.size();
  for (SightAreaMarker& m : markers) m.alive = false;
  for (const sim::ItemMarker& a : areas) {
    // The comparison is exact, so an area that moves or changes radius counts as new: its old
    // marker fades out while another fades in.
    const auto same = [&](const SightAreaMarker& m) {
      return m.x == a.x && m.y == a.y && m.radius == a.radius && m.kind == a.hostile;
    };
    bool found = false;
    for (size_t i = 0; i < kept; ++i)
      if (same(markers[i])) {
        // Only the flag changes. A marker that was fading out at 0.4 climbs again from 0.4 instead
        // of restarting.
        markers[i].alive = true;
        found = true;
      }
    if (!found) markers.push_back({a.x, a.y, a.radius, 0.0f, a.hostile, true});
  }
}

void fade_sight_areas(std::vector<SightAreaMarker>& markers, float dt) {
  // A full fade takes a total dt of 1.2; with dt 0.3 the step is 0.25, so four calls.
  const float step = dt / 1.2f;
  for (SightAreaMarker& m : markers)
    m.fade = m.alive ? std::min(1.0f, m.fade + step) : std::max(0.0f, m.fade - step);
  // The alive test protects markers just added by track_sight_areas, which may still be at 0 when
  // dt is 0.
  std::erase_if(markers, [](const SightAreaMarker& m) { return !m.alive && m.fade <= 0.0f; });
}

}  // namespace ruv::present
