/*
 * Loads the menu's art from a source of named byte members, checks it, and draws it into a 320 x
 * 200 frame of palette indices. The overloads that take a folder wrap it in a MenuArtSource and
 * forward, so one set of loaders serves folders and memory alike. load_frontend_vn1 ties the
 * loaders together: the first required member that fails ends the load with its error, while
 * optional members fall back quietly. Sprites and text are drawn through walk_sprite, which does
 * the clipping and leaves the write of each pixel to a callback; animation sheets have their own
 * loop and mask.
 */
#include "app/screens/menu_art_vn1.hpp"

#include <algorithm>
#include <numeric>

#include "formats/bundle_records.hpp"
#include "formats/json.hpp"
#include "present/common.hpp"
#include "present/sheets.hpp"

namespace ruv::app {

namespace {

// NetForm::focus counts along these lists, so their order is the focus order, and a focus of 2 is
// in range for the join list but not for the host list.
constexpr std::array<NetField, 2> kHostFields = {NetField::HostPort, NetField::Passphrase};
constexpr std::array<NetField, 3> kJoinFields = {NetField::Address, NetField::JoinPort, NetField::Passphrase};

// Errors here carry the bare member name; read_ui_member is the variant that puts the folder in
// front.
Result<std::vector<uint8_t>> read_art_file(const MenuArtSource& source, std::string_view name) {
  platform::FileRead read = source.read(std::string(name));
  if (!read.ok) return Error{std::string(name) + ": " + read.error.message};
  return art_member_bytes(read);
}

// A key of the sheet's object holding a non-negative integer.
std::optional<uint64_t> sheet_key(const formats::JsonValue& doc, std::string_view key) {
  const formats::JsonValue* value = formats::json_member(doc, key);
  // A negative number, a fraction or a string counts as missing, the same as an absent key.
  if (!value || !value->is_number_unsigned()) return std::nullopt;
  return value->get<uint64_t>();
}

// The first term is widened to 32 bits, so three bytes cannot wrap; 6-bit entries give at most 3 *
// 63 = 189.
uint32_t menu_sum(std::span<const uint8_t> palette, size_t i) {
  return uint32_t{palette[3 * i]} + palette[3 * i + 1] + palette[3 * i + 2];
}

// The atlas byte of a sprite pixel; none outside the atlas.
std::optional<uint8_t> atlas_pixel(const SpriteSet& set, const SpriteSlot& slot, uint32_t i, uint32_t j) {
  // The column is checked by itself because the flat offset would hide an overrun: with row_length
  // 64, atlas_x 60 and j 5, u is 65, which would otherwise read column 1 of the next row. The
  // 64-bit sum keeps a large atlas_x from wrapping past the test.
  const uint64_t u = uint64_t{slot.atlas_x} + j;
  if (u >= set.row_length) return std::nullopt;
  const uint64_t at = (uint64_t{slot.atlas_y} + i) * set.row_length + u;
  if (at >= set.atlas.size()) return std::nullopt;
  return set.atlas[at];
}

// Sprite numbers reach this unchecked, from text or from callers, so a number past the end is an
// ordinary case and gives null. The pointer aims into set.slots and holds only while that vector
// is unchanged.
const SpriteSlot* drawable_slot(const SpriteSet& set, size_t n) {
  if (n >= set.slots.size()) return nullptr;
  const SpriteSlot& slot = set.slots[n];
  if (!slot.present || slot.width == 0 || slot.height == 0) return nullptr;
  return &slot;
}

// Walks the sprite's pixels that land in the frame and in the window (x0..x1, y0..y1), handing
// each source byte and its frame offset to `put`.
template <class Put>
void walk_sprite(const SpriteSet& set, size_t n, int32_t x, int32_t y, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                 Put put) {
  const SpriteSlot* slot = drawable_slot(set, n);
  if (!slot) return;
  for (uint32_t i = 0; i < slot->height; ++i) {
    // The sums are 64-bit because x and y may lie near the ends of the int32 range. A sprite at y
    // = -3 simply has its rows 0 to 2 skipped.
    const int64_t dy = int64_t{y} + i;
    if (dy < y0 || dy >= y1) continue;
    for (uint32_t j = 0; j < slot->width; ++j) {
      const int64_t dx = int64_t{x} + j;
      if (dx < x0 || dx >= x1) continue;
      const std::optional<uint8_t> p = atlas_pixel(set, *slot, i, j);
      // The offset is in range only because callers pass a window that lies inside the frame; the
      // largest is then 199 * 320 + 319 = 63999. A wider window would write past the frame.
      if (p) put(*p, static_cast<size_t>(dy * kMenuFrameWidth + dx));
    }
  }
}

}  // namespace

// The span views a constant array of static lifetime, so it may be kept.
std::span<const NetField> net_form_fields(bool host_mode) {
  if (host_mode) return kHostFields;
  return kJoinFields;
}

std::string& net_field_text(NetForm& form, NetField field) {
  switch (field) {
    case NetField::Address: return form.address;
    case NetField::HostPort: return form.host_port;
    case NetField::JoinPort: return form.join_port;
    // Passphrase leaves the switch and shares the final return, so a value outside the enum also
    // yields a valid reference.
    case NetField::Passphrase: break;
  }
  return form.passphrase;
}

const std::string& net_field_text(const NetForm& form, NetField field) {
  // The cast is sound because the other overload picks a member without writing to the form, and
  // the result goes out as const again.
  return net_field_text(const_cast<NetForm&>(form), field);
}

std::string_view net_field_name(NetField field) {
  switch (field) {
    case NetField::Address: return "Address";
    case NetField::HostPort:
    case NetField::JoinPort: return "Port";
    case NetField::Passphrase: break;
  }
  return "Passphrase";
}

MenuColours derive_menu_colours(std::span<const uint8_t, kMenuPaletteBytes> palette) {
  MenuColours out;
  out.highlight_map = present::brighten_remap_table(palette);
  size_t text = 0;
  // The >= lets the highest index win among equally bright entries: if 15 and 255 are both full
  // white, the text colour is 255.
  for (size_t i = 1; i < 256; ++i)
    if (menu_sum(palette, i) >= menu_sum(palette, text)) text = i;
  out.text_colour = static_cast<uint8_t>(text);
  std::array<uint8_t, 256> order{};
  std::iota(order.begin(), order.end(), uint8_t{0});
  // Ranks the 256 indices by brightness. The stable sort leaves equal entries in index order, so
  // the entry at rank 170, about two thirds along, is the same on each run.
  std::stable_sort(order.begin(), order.end(),
                   [&](uint8_t a, uint8_t b) { return present::palette_brightness_less(palette, a, b); });
  out.dim_colour = order[170];
  // Ink is whichever palette entry lies nearest to a dark brown, (22, 13, 6) on the 6-bit scale,
  // so it follows the palette that was loaded.
  const present::PaletteMatch ink = present::nearest_palette_fold(palette, 0, 256, {22, 13, 6}, {UINT32_MAX, 0});
  out.ink_colour = static_cast<uint8_t>(ink.index);
  return out;
}

// Does not look at read.ok; the loaders here test it before they call.
std::vector<uint8_t> art_member_bytes(const platform::FileRead& read) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(read.bytes.data());
  return std::vector<uint8_t>(bytes, bytes + read.bytes.size());
}

MenuArtSource menu_art_folder(const std::filesystem::path& folder) {
  // The lambda holds its own copy of the folder, so the source may outlive the caller's path.
  // `lend` stays empty, which makes fetch_art_member read.
  return {folder, [folder](const std::string& name) { return platform::read_file(folder / name); }};
}

ArtMember fetch_art_member(const MenuArtSource& source, const std::string& name) {
  ArtMember member;
  // An empty std::function throws when called, hence the test. A source may also lend some members
  // and decline others; those that it declines are read.
  if (source.lend) member.lent = source.lend(name);
  if (!member.lent) member.read = source.read(name);
  return member;
}

bool art_member_found(const ArtMember& member) { return member.lent || member.read.ok; }

// The result is a view, either of the source's own memory or of member.read.bytes, so the member
// and its source must both outlive it. Test art_member_found first, since a failed read is not
// told apart here.
std::span<const uint8_t> art_member_span(const ArtMember& member) {
  if (member.lent) return *member.lent;
  return {reinterpret_cast<const uint8_t*>(member.read.bytes.data()), member.read.bytes.size()};
}

std::string_view art_member_text(const ArtMember& member) {
  const std::span<const uint8_t> bytes = art_member_span(member);
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::vector<uint8_t> take_atlas_memory(AtlasSpares* spares, size_t bytes) {
  if (spares) {
    for (auto it = spares->memory.begin(); it != spares->memory.end(); ++it) {
      // Capacity is compared, not size: the assign below then fits without a new allocation, and
      // the atlas has no spare room behind its last byte.
      if (it->capacity() != bytes) continue;
      std::vector<uint8_t> atlas = std::move(*it);
      // Erasing invalidates the iterator, so the vector is moved out first and the loop is left
      // straight afterwards.
      spares->memory.erase(it);
      atlas.assign(bytes, 0);
      return atlas;
    }
  }
  return std::vector<uint8_t>(bytes);
}

void keep_atlas_memory(AtlasSpares& spares, std::vector<uint8_t> atlas) {
  constexpr size_t kAtlasSparesKept = 4;
  // A vector without memory would take up one of the four places and could never help a later
  // load.
  if (atlas.capacity() == 0) return;
  // The oldest spare sits at the front, so a fifth atlas pushes out the first.
  if (spares.memory.size() == kAtlasSparesKept) spares.memory.erase(spares.memory.begin());
  spares.memory.push_back(std::move(atlas));
}

Result<std::vector<uint8_t>> read_ui_member(const std::filesystem::path& folder, std::string_view name) {
  return read_ui_member(menu_art_folder(folder), name);
}

Result<std::vector<uint8_t>> read_ui_member(const MenuArtSource& source, std::string_view name) {
  platform::FileRead read = source.read(std::string(name));
  if (!read.ok)
    return Error{(source.folder / name).string() + ": " + read.error.message + " (rebake — epoch 18 adds it)"};
  return art_member_bytes(read);
}

Result<SpriteSheet> parse_sprite_sheet(const std::filesystem::path& folder, std::string_view bin_name,
                                       std::string_view mask_name, std::string_view json_name) {
  return parse_sprite_sheet(menu_art_folder(folder), bin_name, mask_name, json_name);
}

Result<SpriteSet> load_sprite_set(const std::filesystem::path& folder, std::string_view bin_name,
                                  std::string_view json_name) {
  return load_sprite_set(menu_art_folder(folder), bin_name, json_name);
}

Result<FrontendVn1> load_frontend_vn1(const std::filesystem::path& folder) {
  return load_frontend_vn1(menu_art_folder(folder));
}

Result<SpriteSheet> parse_sprite_sheet(const MenuArtSource& source, std::string_view bin_name,
                                       std::string_view mask_name, std::string_view json_name) {
  // The json comes first because its sizes and frame count decide how many bytes the bin must
  // hold.
  Result<std::vector<uint8_t>> json = read_art_file(source, json_name);
  if (!json) return json.error();
  Result<formats::JsonValue> doc =
      formats::parse_json_value(std::string_view(reinterpret_cast<const char*>(json->data()), json->size()));
  if (!doc) return Error{std::string(json_name) + ": " + doc.error().message};
  std::array<uint64_t, 5> keys{};
  constexpr std::array<std::string_view, 5> kKeys = {"x", "y", "w", "h", "frames"};
  for (size_t k = 0; k < kKeys.size(); ++k) {
    const std::optional<uint64_t> value = sheet_key(*doc, kKeys[k]);
    if (!value) return Error{std::string(json_name) + ": missing " + std::string(kKeys[k])};
    keys[k] = *value;
  }
  // The names must follow the order of kKeys. The test below subtracts from the limit instead of
  // adding, so huge json values cannot wrap: x = 300 with w = 30 fails because 30 > 320 - 300.
  const auto [x, y, w, h, frames] = keys;
  // A sheet is drawn unclipped, so it must lie inside the frame.
  if (x > kMenuFrameWidth || w > kMenuFrameWidth - x || y > kMenuFrameHeight || h > kMenuFrameHeight - y)
    return Error{std::string(json_name) + ": sheet outside the frame"};
  Result<std::vector<uint8_t>> bin = read_art_file(source, bin_name);
  if (!bin) return bin.error();
  const uint64_t frame_bytes = w * h;  // at most 64000: the sheet lies inside the frame
  // An empty frame must come with an empty bin, and that case is split off so nothing divides by
  // zero. Otherwise a 16 x 16 sheet of 10 frames needs exactly 2560 bytes. Dividing the file size
  // avoids the product of w * h and an unchecked frame count, which could overflow.
  if (frame_bytes == 0 ? !bin->empty() : (bin->size() % frame_bytes != 0 || bin->size() / frame_bytes != frames))
    return Error{std::string(bin_name) + ": " + std::to_string(bin->size()) + " bytes for " + std::to_string(frames) +
                 " " + std::to_string(w) + "x" + std::to_string(h) + " frames"};
  SpriteSheet sheet;
  sheet.x = static_cast<uint32_t>(x);
  sheet.y = static_cast<uint32_t>(y);
  sheet.w = static_cast<uint32_t>(w);
  sheet.h = static_cast<uint32_t>(h);
  // Read directly, since a failure here is no error. After either branch the mask holds w * h
  // bytes and lines up with the frames.
  platform::FileRead mask = source.read(std::string(mask_name));
  if (mask.ok && mask.bytes.size() == frame_bytes)
    sheet.mask.assign(mask.bytes.begin(), mask.bytes.end());
  else
    sheet.mask.assign(frame_bytes, 1);
  // With empty frames the frame count is whatever the json says; they draw nothing, so none are kept.
  if (frame_bytes != 0) {
    // The size check above proved that the bin holds exactly this many frames, so the last slice
    // ends at the end of the bin.
    for (uint64_t f = 0; f < frames; ++f)
      sheet.frames.emplace_back(bin->begin() + static_cast<ptrdiff_t>(f * frame_bytes),
                                bin->begin() + static_cast<ptrdiff_t>((f + 1) * frame_bytes));
  }
  return sheet;
}

Result<SpriteSet> load_sprite_set(const MenuArtSource& source, std::string_view bin_name, std::string_view json_name) {
  Result<std::vector<uint8_t>> bin = read_art_file(source, bin_name);
  if (!bin) return bin.error();
  Result<std::vector<uint8_t>> json = read_art_file(source, json_name);
  if (!json) return json.error();
  Result<formats::SpriteIndex> index =
      formats::parse_sprite_index(std::string_view(reinterpret_cast<const char*>(json->data()), json->size()));
  if (!index) return Error{std::string(json_name) + ": " + index.error().message};
  SpriteSet set;
  set.atlas = std::move(*bin);
  set.row_length = index->atlas_width;
  set.slots.reserve(index->sprites.size());
  // Each index entry gets a slot, even one without a place in the atlas, because sprites are found
  // by position: dropping one would shift the later ones, and the font's "code point + 1" would
  // pick wrong glyphs.
  for (const formats::SpriteEntry& entry : index->sprites) {
    SpriteSlot slot;
    slot.placed = !entry.frames.empty();
    slot.present = slot.placed && entry.width != 0 && entry.height != 0;
    if (slot.placed) {
      // An entry with several frames is represented by its first.
      slot.atlas_x = entry.frames.front().x;
      slot.atlas_y = entry.frames.front().y;
      slot.width = entry.width;
      slot.height = entry.height;
    }
    set.slots.push_back(slot);
  }
  return set;
}

Result<FrontendVn1> load_frontend_vn1(const MenuArtSource& source) {
  Result<std::vector<uint8_t>> bg = read_ui_member(source, "menu-bg.bin");
  if (!bg) return bg.error();
  Result<std::vector<uint8_t>> mask = read_ui_member(source, "menu-mask.bin");
  if (!mask) return mask.error();
  Result<std::vector<uint8_t>> palette = read_ui_member(source, "menu-pal.bin");
  if (!palette) return palette.error();
  // The exact palette size is what lets the copy below fill the fixed 768-byte array without a
  // bound of its own.
  if (bg->size() != kMenuFrameBytes || mask->size() != kMenuFrameBytes || palette->size() != kMenuPaletteBytes)
    return Error{"vn1-ui menu members have unexpected sizes"};

  FrontendVn1 menu;
  menu.menu_bg = std::move(*bg);
  menu.menu_mask = std::move(*mask);
  // The scroll background is optional: if it is absent or of another size, scroll_bg stays empty
  // and the load goes on.
  if (platform::FileRead scroll = source.read("scroll-bg.bin");
      scroll.ok && scroll.bytes.size() == kMenuFrameBytes)
    menu.scroll_bg = std::vector<uint8_t>(scroll.bytes.begin(), scroll.bytes.end());
  std::copy(palette->begin(), palette->end(), menu.palette.begin());

  Result<SpriteSheet> globe = parse_sprite_sheet(source, "globe.bin", "globe-mask.bin", "globe.json");
  if (!globe) return globe.error();
  menu.globe = std::move(*globe);
  Result<SpriteSheet> timer = parse_sprite_sheet(source, "timer.bin", "timer-mask.bin", "timer.json");
  if (!timer) return timer.error();
  menu.timer = std::move(*timer);
  Result<SpriteSet> sprites = load_sprite_set(source, "menu-sprites.bin", "menu-sprites.json");
  if (!sprites) return sprites.error();
  menu.menu_sprites = std::move(*sprites);
  // The pointer atlas is optional too, and its error is dropped.
  if (Result<SpriteSet> pointers = load_sprite_set(source, "pointer-sprites.bin", "pointer-sprites.json"); pointers)
    menu.pointer_sprites = std::move(*pointers);
  Result<SpriteSet> font = load_sprite_set(source, "font.bin", "font.json");
  if (!font) return font.error();
  menu.font = std::move(*font);

  // Has to follow the copy into menu.palette, from which the colours are derived.
  const MenuColours colours = derive_menu_colours(menu.palette);
  menu.highlight_map = colours.highlight_map;
  menu.text_colour = colours.text_colour;
  menu.dim_colour = colours.dim_colour;
  menu.ink_colour = colours.ink_colour;
  menu.frame.assign(kMenuFrameBytes, 0);
  return menu;
}

void draw_sheet_frame(const SpriteSheet& sheet, uint64_t counter, MenuFrame frame) {
  // Also keeps the modulo below from dividing by zero. With 3 frames, counter 7 shows frame 1.
  if (sheet.frames.empty()) return;
  const std::vector<uint8_t>& pixels = sheet.frames[counter % sheet.frames.size()];
  // The loader keeps the sheet inside the frame; a hand-built one is clipped all the same.
  for (uint32_t i = 0; i < sheet.h; ++i) {
    const uint64_t dy = uint64_t{sheet.y} + i;
    if (dy >= static_cast<uint64_t>(kMenuFrameHeight)) break;
    for (uint32_t j = 0; j < sheet.w; ++j) {
      const uint64_t dx = uint64_t{sheet.x} + j;
      const size_t at = size_t{i} * sheet.w + j;
      if (dx >= static_cast<uint64_t>(kMenuFrameWidth) || at >= pixels.size() || at >= sheet.mask.size()) continue;
      if (sheet.mask[at] != 0) frame[dy * kMenuFrameWidth + dx] = pixels[at];
    }
  }
}

void blit_sprite(const SpriteSet& set, size_t n, int32_t x, int32_t y, MenuFrame frame) {
  walk_sprite(set, n, x, y, 0, 0, kMenuFrameWidth, kMenuFrameHeight, [&](uint8_t p, size_t at) {
    if (p != 0) frame[at] = p;
  });
}

void blit_sprite_ramp(const SpriteSet& set, size_t n, int32_t x, int32_t y, std::span<const uint8_t> ramp,
                      const ClipRect& clip, MenuFrame frame) {
  // The clip is cut down to the frame first, as walk_sprite needs: an x1 of 400 becomes 320. A
  // clip that is empty after that draws nothing.
  walk_sprite(set, n, x, y, std::max(clip.x0, 0), std::max(clip.y0, 0), std::min(clip.x1, kMenuFrameWidth),
              std::min(clip.y1, kMenuFrameHeight), [&](uint8_t p, size_t at) {
                // Byte 0 is transparent, so colours start at byte 1: with a ramp of 3, bytes 1 to
                // 3 are drawn and 4 leaves the frame as it was.
                if (p != 0 && size_t{p} - 1 < ramp.size()) frame[at] = ramp[p - 1];
              });
}

void draw_menu_text(const SpriteSet& font, std::string_view text, int32_t x, int32_t y, uint8_t colour,
                    MenuFrame frame) {
  // The pen is 64-bit so a long text cannot overflow it. Characters beyond the int32 range are not
  // drawn, as walk_sprite takes 32-bit positions.
  int64_t pen = x;
  for (size_t at = 0; at < text.size();) {
    const present::Utf8Char c = present::next_utf8_char(text, at);
    at += c.length;
    if (c.code != U' ' && pen >= INT32_MIN && pen <= INT32_MAX)
      walk_sprite(font, size_t{c.code} + 1, static_cast<int32_t>(pen), y, 0, 0, kMenuFrameWidth, kMenuFrameHeight,
                  [&](uint8_t p, size_t to) {
                    if (p != 0) frame[to] = colour;
                  });
    // Spaces and missing glyphs move the pen as well, by the same rule that menu_text_width adds
    // up, so a measured width matches what is drawn.
    pen += menu_glyph_advance(font, c.code);
  }
}

int32_t menu_glyph_advance(const SpriteSet& font, char32_t c) {
  // Widened before adding 1, so the largest code point cannot wrap to slot 0. 'A' (65) is slot 66.
  // A slot with a zero side is not present and advances by 4, whatever its width.
  const uint64_t n = uint64_t{c} + 1;
  if (n < font.slots.size() && font.slots[n].present) return font.slots[n].width;
  return 4;
}

int32_t menu_text_width(const SpriteSet& font, std::string_view text) {
  int64_t width = 0;
  for (size_t at = 0; at < text.size();) {
    const present::Utf8Char c = present::next_utf8_char(text, at);
    at += c.length;
    width += menu_glyph_advance(font, c.code);
  }
  return static_cast<int32_t>(std::min<int64_t>(width, INT32_MAX));
}

bool is_name_symbol(char32_t c) { return c == U'-' || c == U'_' || c == U'.' || c == U'!' || c == U'?'; }

void erase_last_char(std::string& text) {
  size_t last = 0;
  // Walks from the front and remembers where the latest character began. For "aé" that is byte 1,
  // so both bytes of the é go; an empty text leaves last at 0 and erases nothing.
  for (size_t at = 0; at < text.size(); at += present::next_utf8_char(text, at).length) last = at;
  text.erase(std::min(last, text.size()));
}

}  // namespace ruv::app
