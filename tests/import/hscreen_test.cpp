// The interface screens file: every screen of a synthetic HSCREEN0.DAT decoded back, the error of
// each piece, the mirrored border stream and the language string table.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "import/hscreen.hpp"
#include "support/hscreen_file.hpp"

namespace hscreen_test {

namespace {

using namespace ruv::import;
using ruv::test::HscreenContent;
using ruv::test::HscreenSlot;
using ruv::test::TestSprite;
using Bytes = std::vector<uint8_t>;

// One content and its file, made once for the whole suite (packing takes a moment).
const HscreenContent& content() {
  // A function-local static is built on the first call and shared by the later ones. It is const,
  // so a test that wants damage has to change its own copy.
  static const HscreenContent c = ruv::test::hscreen_content(7);
  return c;
}
const Bytes& file() {
  // Packed from content() itself, so the decoded screens can be compared with that same object.
  static const Bytes f = ruv::test::hscreen_file(content());
  return f;
}

// Compares sprites by position, each with exactly one frame. The ASSERTs guard the indexing below
// them, but in a helper they return only from the helper: the calling test goes on to its next
// check.
void expect_sprites(const std::vector<DecodedSprite>& got, const std::vector<TestSprite>& want, const char* what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].width, want[i].width) << what << " " << i;
    EXPECT_EQ(got[i].height, want[i].height) << what << " " << i;
    ASSERT_EQ(got[i].frames.size(), 1u) << what << " " << i;
    EXPECT_EQ(got[i].frames[0], want[i].pixels) << what << " " << i;
  }
}

TEST(ImportHscreen, DecodesEveryScreenOfTheFile) {
  const HscreenContent& c = content();
  const auto map = decode_hscreen_world_map(file());
  ASSERT_TRUE(map.ok()) << map.error().message;
  EXPECT_EQ(map->background, c.map_background);
  EXPECT_EQ(map->palette, c.map_palette);
  expect_sprites(map->sprites, c.map_sprites, "map");

  const auto menu = decode_hscreen_menu(file());
  ASSERT_TRUE(menu.ok()) << menu.error().message;
  EXPECT_EQ(menu->background, c.menu_background);
  EXPECT_EQ(menu->palette, c.menu_palette);
  expect_sprites(menu->sprites, c.menu_sprites, "menu");

  const auto lobby = decode_hscreen_lobby(file());
  ASSERT_TRUE(lobby.ok()) << lobby.error().message;
  EXPECT_EQ(lobby->background, c.lobby_background);
  EXPECT_EQ(lobby->palette, c.lobby_palette);
  expect_sprites(lobby->sprites, c.lobby_sprites, "lobby");
  // The count has to hold before the loop indexes the portraits.
  ASSERT_EQ(lobby->portraits.size(), 8u);
  for (size_t i = 0; i < 8; ++i) {
    const LobbyPortrait& p = lobby->portraits[i];
    const ruv::test::PortraitSlot& slot = ruv::test::kPortraitSlots[i];
    EXPECT_EQ(p.image, c.portraits[i]) << i;
    EXPECT_EQ(p.palette, c.portrait_palettes[i]) << i;
    EXPECT_EQ(std::vector<int>({p.x, p.y, p.w, p.h}), std::vector<int>({slot.x, slot.y, slot.w, slot.h})) << i;
  }

  const auto font = decode_hscreen_fmv_font(file());
  ASSERT_TRUE(font.ok()) << font.error().message;
  expect_sprites(*font, c.font_sprites, "font");

  const auto border = decode_hscreen_border(file());
  ASSERT_TRUE(border.ok()) << border.error().message;
  // Only the size is checked here, 640 x 480 = 307200; the pixels are covered by the border stream
  // tests.
  EXPECT_EQ(border->size(), 307200u);
}

// A palette piece may be RNC-packed; it counts once unpacked.
TEST(ImportHscreen, PackedPaletteIsUnpackedFirst) {
  Bytes grey(768);
  // Dividing by 3 gives each colour three equal components: bytes 0 to 2 are 0, bytes 765 to 767
  // are 255.
  for (size_t i = 0; i < grey.size(); ++i) grey[i] = static_cast<uint8_t>(i / 3);
  Bytes f = file();
  ruv::test::place_piece(f, ruv::test::kMenuPaletteSlot, ruv::test::rnc_packed(grey));
  // The menu palette sits at offset 0, so the first byte of the file shows that the packed form
  // really was placed; with a raw palette the test would prove nothing about unpacking.
  ASSERT_EQ(f[0], 'R');
  const auto menu = decode_hscreen_menu(f);
  ASSERT_TRUE(menu.ok()) << menu.error().message;
  EXPECT_EQ(menu->palette, grey);
}

enum class Decoder { map, menu, lobby, border, font };

// Brings the decoders' different result types down to one string, so a single table can drive
// them. Success gives an empty string, which matches no expected message, so a case that wrongly
// decodes fails its comparison.
std::string decode_error(Decoder which, const Bytes& f) {
  switch (which) {
    case Decoder::map: {
      const auto r = decode_hscreen_world_map(f);
      return r.ok() ? "" : r.error().message;
    }
    case Decoder::menu: {
      const auto r = decode_hscreen_menu(f);
      return r.ok() ? "" : r.error().message;
    }
    case Decoder::lobby: {
      const auto r = decode_hscreen_lobby(f);
      return r.ok() ? "" : r.error().message;
    }
    case Decoder::border: {
      const auto r = decode_hscreen_border(f);
      return r.ok() ? "" : r.error().message;
    }
    case Decoder::font: {
      const auto r = decode_hscreen_fmv_font(f);
      return r.ok() ? "" : r.error().message;
    }
  }
  // Reached only by a value outside the enum; the switch returns for each named decoder.
  return "unknown decoder";
}

// Returns the change instead of making it, so the table can hold it until its case runs. The size
// is captured by value because the lambda outlives this call.
std::function<void(Bytes&)> truncate_to(size_t size) {
  return [size](Bytes& f) { f.resize(size); };
}
// Slot and bytes are copied into the lambda, which outlives the arguments. Packing happens when
// the change is applied, not when the table is built.
std::function<void(Bytes&)> packed_piece(HscreenSlot slot, Bytes unpacked) {
  return [slot, unpacked](Bytes& f) { ruv::test::place_piece(f, slot, ruv::test::rnc_packed(unpacked)); };
}
// Places the bytes without packing them, for pieces the decoder should find in stored form.
std::function<void(Bytes&)> raw_piece(HscreenSlot slot, Bytes bytes) {
  return [slot, bytes](Bytes& f) { ruv::test::place_piece(f, slot, bytes); };
}

TEST(ImportHscreen, ErrorsNameTheirPiece) {
  using ruv::test::kPortraitSlots;
  const ruv::test::PortraitSlot& p3 = kPortraitSlots[3];
  // Seven bytes are one whole 6-byte entry and one byte over.
  const Bytes bad_tab(7, 0);
  struct Case {
    const char* name;
    Decoder decoder;
    std::function<void(Bytes&)> change;
    std::string message;
  };
  // Each truncation cuts exactly one byte off the end of the named piece: 0xb2c47 + 0x87d83 is
  // 1288650, so a file of 1288649 bytes is the longest that must fail. The pieces lie at rising
  // offsets, so those before it still fit and the error has to name this one. The size cases do
  // the same after unpacking: portrait 3 wants 164 x 370 = 60680 bytes and gets 60679. Portrait 0
  // without a packed piece yields its 13008 stored bytes.
  const std::vector<Case> cases = {
      {"map background short", Decoder::map, truncate_to(1288649),
       "HSCREEN0: world-map background chunk 0xb2c47+0x87d83 out of bounds"},
      {"map palette short", Decoder::map, truncate_to(1289417), "HSCREEN0: palette chunk 0x13a9ca+0x300 out of bounds"},
      {"menu background short", Decoder::menu, truncate_to(168848),
       "HSCREEN0: main-menu background chunk 0x300+0x29091 out of bounds"},
      {"menu pool short", Decoder::menu, truncate_to(271061),
       "HSCREEN0: menu sprite pool chunk 0x29391+0x18f45 out of bounds"},
      {"menu index short", Decoder::menu, truncate_to(271472),
       "HSCREEN0: menu sprite index chunk 0x422d6+0x19b out of bounds"},
      {"lobby background short", Decoder::lobby, truncate_to(354473),
       "HSCREEN0: lobby background chunk 0x42771+0x14139 out of bounds"},
      {"lobby pool short", Decoder::lobby, truncate_to(375689),
       "HSCREEN0: lobby sprite pool chunk 0x568aa+0x52e0 out of bounds"},
      {"lobby index short", Decoder::lobby, truncate_to(375837),
       "HSCREEN0: lobby sprite index chunk 0x5bb8a+0x94 out of bounds"},
      {"first portrait short", Decoder::lobby, truncate_to(388845),
       "HSCREEN0: lobby portrait chunk 0x5bc1e+0x32d0 out of bounds"},
      {"first portrait palette short", Decoder::lobby, truncate_to(487100),
       "HSCREEN0: portrait palette chunk 0x76bbd+0x300 out of bounds"},
      {"border short", Decoder::border, truncate_to(1318533 + 13195 - 1),
       "HSCREEN0: border frame chunk 0x141e85+0x338b out of bounds"},
      {"font pool short", Decoder::font, truncate_to(1463080),
       "HSCREEN0: FMV font pool chunk 0x164fcd+0x35c out of bounds"},
      {"font index short", Decoder::font, truncate_to(1463628),
       "HSCREEN0: FMV font index chunk 0x165329+0x224 out of bounds"},
      {"map background of screen size", Decoder::map, packed_piece(ruv::test::kMapBackgroundSlot, Bytes(307200, 5)),
       "HSCREEN0: background decoded to 307200 bytes (want 1228800)"},
      {"menu background of map size", Decoder::menu, packed_piece(ruv::test::kMenuBackgroundSlot, Bytes(1228800, 5)),
       "HSCREEN0: menu background decoded to 1228800 bytes (want 307200)"},
      {"lobby background one short", Decoder::lobby, packed_piece(ruv::test::kLobbyBackgroundSlot, Bytes(307199, 5)),
       "HSCREEN0: lobby background decoded to 307199 bytes (want 307200)"},
      {"packed menu palette of 700", Decoder::menu, packed_piece(ruv::test::kMenuPaletteSlot, Bytes(700, 1)),
       "HSCREEN0: menu palette chunk is not 768 bytes"},
      {"packed map palette of 769", Decoder::map, packed_piece(ruv::test::kMapPaletteSlot, Bytes(769, 1)),
       "HSCREEN0: palette chunk is not 768 bytes"},
      {"packed lobby palette of 384", Decoder::lobby, packed_piece(ruv::test::kLobbyPaletteSlot, Bytes(384, 1)),
       "HSCREEN0: lobby palette chunk is not 768 bytes"},
      {"packed portrait palette of 10", Decoder::lobby, packed_piece({kPortraitSlots[5].palette, 768}, Bytes(10, 1)),
       "HSCREEN0: portrait palette chunk is not 768 bytes"},
      {"portrait 3 one byte short", Decoder::lobby, packed_piece({p3.picture, p3.stored}, Bytes(164 * 370 - 1, 9)),
       "HSCREEN0: portrait 3 decoded to 60679 bytes (want 164\u00d7370)"},
      {"portrait 0 stored raw", Decoder::lobby, raw_piece({kPortraitSlots[0].picture, kPortraitSlots[0].stored}, {}),
       "HSCREEN0: portrait 0 decoded to 13008 bytes (want 136\u00d7348)"},
      {"map bank TAB of 7", Decoder::map, packed_piece(ruv::test::kMapIndexSlot, bad_tab),
       "HSCREEN0: sprite bank: HSPR TAB is 7 bytes (not 6-byte entries)"},
      {"menu bank TAB of 7", Decoder::menu, packed_piece(ruv::test::kMenuIndexSlot, bad_tab),
       "HSCREEN0: menu sprite bank: HSPR TAB is 7 bytes (not 6-byte entries)"},
      {"lobby bank TAB of 7", Decoder::lobby, packed_piece(ruv::test::kLobbyIndexSlot, bad_tab),
       "HSCREEN0: lobby sprite bank: HSPR TAB is 7 bytes (not 6-byte entries)"},
      {"font entry overruns", Decoder::font,
       [](Bytes& f) {
         // A literal of 5 pixels, while the index record placed next gives the sprite a width of 4
         // and a height of 1, so the first run already leaves its row.
         ruv::test::place_piece(f, ruv::test::kFontPoolSlot, Bytes{5, 1, 1, 1, 1, 1, 0});
         ruv::test::place_piece(f, ruv::test::kFontIndexSlot, ruv::test::rnc_packed(Bytes{0, 0, 0, 0, 4, 1}));
       },
       "HSCREEN0: FMV font: HSPR entry 0: RLE overruns row or data"},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case, since the changes cut or overwrite the file and would otherwise
    // add up.
    Bytes f = file();
    c.change(f);
    EXPECT_EQ(decode_error(c.decoder, f), c.message) << c.name;
  }
}

TEST(ImportHscreen, ChunkBoundsAndRncFailures) {
  const Bytes small(100, 0);
  // The bounds check holds in 64 bits: an offset near the top does not wrap round.
  const auto far = read_hscreen_chunk(small, UINT64_MAX - 4, 10, "sprite pool");
  // In wrapping arithmetic UINT64_MAX - 4 + 10 is 5, which would pass as inside the 100 bytes.
  ASSERT_FALSE(far.ok());
  EXPECT_EQ(far.error().message, "HSCREEN0: sprite pool chunk 0xfffffffffffffffb+0xa out of bounds");
  const auto past = read_hscreen_chunk(small, 101, 0, "palette");
  // A length of 0 does not excuse the offset: 101 lies past the end, while 100, just below, is the
  // last offset allowed.
  ASSERT_FALSE(past.ok());
  EXPECT_EQ(past.error().message, "HSCREEN0: palette chunk 0x65+0x0 out of bounds");
  // Empty at the end, and a piece shorter than an RNC header, are given as stored.
  const auto empty = read_hscreen_chunk(small, 100, 0, "palette");
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());
  // These 17 bytes carry the RNC signature but are one short of the 18-byte header, so the length,
  // not the signature, decides that the piece is taken as stored.
  const Bytes rnc_like = {'R', 'N', 'C', 1, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  const auto short_rnc = read_hscreen_chunk(rnc_like, 0, rnc_like.size(), "sprite index");
  ASSERT_TRUE(short_rnc.ok());
  EXPECT_EQ(*short_rnc, rnc_like);
  // A damaged packed piece reports its label and the unpacker's text.
  Bytes f = file();
  // Offset 40 is beyond the 18-byte header, so the signature stays and the piece is still taken as
  // packed. XOR with a nonzero value is sure to change the byte, whatever the packer wrote there.
  f[ruv::test::kLobbyBackgroundSlot.offset + 40] ^= 0x5A;
  // Only the start is compared, as the unpacker's own words depend on which check the damaged byte
  // trips.
  EXPECT_THAT(decode_error(Decoder::lobby, f), testing::StartsWith("HSCREEN0: lobby background: RNC: "));
}

// --- Border ------------------------------------------------------------------------------------

struct BorderStream {
  Bytes s;
  // Goes through uint16_t so that the shift works on the plain bit pattern: -3 is 0xFFFD and is
  // stored as FD FF.
  BorderStream& word(int16_t w) {
    s.push_back(static_cast<uint8_t>(static_cast<uint16_t>(w) & 0xFF));
    s.push_back(static_cast<uint8_t>(static_cast<uint16_t>(w) >> 8));
    return *this;
  }
  // Takes 1 to 32767 bytes. An empty literal would write the word 0, which reads as a row end, and
  // a longer one would turn negative and read as a skip.
  BorderStream& literal(const Bytes& bytes) {
    word(static_cast<int16_t>(bytes.size()));
    s.insert(s.end(), bytes.begin(), bytes.end());
    return *this;
  }
  // k must be above 0, since skip(0) writes a row end.
  BorderStream& skip(int16_t k) { return word(static_cast<int16_t>(-k)); }
  BorderStream& end() { return word(0); }
};

// The picture is stored row by row, 640 bytes each; x and y are not checked.
uint8_t at(const Bytes& picture, int x, int y) { return picture[static_cast<size_t>(y) * 640 + x]; }

// Gives values from 1 to 250, so a drawn pixel never looks like the untouched 0. Row 5, byte 319,
// salt 0: 155 + 2233 = 2388, modulo 250 is 138, plus 1 makes 139. The salt tells apart the
// literals of one row.
Bytes row_bytes(int row, size_t count, int salt) {
  Bytes b(count);
  for (size_t i = 0; i < count; ++i) b[i] = static_cast<uint8_t>(1 + (row * 31 + static_cast<int>(i) * 7 + salt) % 250);
  return b;
}

TEST(ImportHscreenBorder, WholeLiteralRowsFillTheCentreColumnOnlyInTheBars) {
  BorderStream st;
  // The 320 literal bytes fill columns 0 to 319 of the left half, so whatever shows up in column
  // 320 was put there by the decoder's own centre rule.
  for (int row = 0; row < 240; ++row) st.literal(row_bytes(row, 320, 0)).end();
  const auto picture = decode_border_stream(st.s);
  ASSERT_TRUE(picture.ok()) << picture.error().message;
  for (int y = 0; y < 480; ++y) {
    // The bars are the top 19 rows and their mirrors: row 18 maps to 479 - 18 = 461.
    const bool bar = y <= 18 || y >= 461;
    EXPECT_EQ(at(*picture, 320, y) != 0, bar) << "row " << y;
  }
  // The centre pixel takes the row's last literal byte, in the top row and its mirror.
  EXPECT_EQ(at(*picture, 320, 5), row_bytes(5, 320, 0)[319]);
  EXPECT_EQ(at(*picture, 320, 474), row_bytes(5, 320, 0)[319]);
}

// Rows of the form literal, (skip, literal)..., end cover the left half; the other quarters are
// their mirror images: column 640 - x of the row, and row 479 - y. Column 0 of the bottom half
// takes the first byte of the row after (its mirror lands there first and is drawn over).
TEST(ImportHscreenBorder, WellFormedRowsMirrorIntoTheOtherQuarters) {
  BorderStream st;
  std::vector<Bytes> left(240, Bytes(320, 0));
  for (int row = 0; row < 240; ++row) {
    // The three lengths vary with different periods, 7, 13 and 5, so a decoder that carried a
    // position over from the row before would show up.
    const size_t first = 3 + row % 7;
    const size_t gap = 100 + row % 13;
    const size_t second = 40 + row % 5;
    // Fills the row up to column 311, where the last 9 bytes start. Row 0 has 3 + 100 + 40 + 168 =
    // 311. At the longest lengths, 9, 112 and 44, the gap is still 146, so it never reaches 0 and
    // turns into a row end.
    const size_t gap2 = 320 - first - gap - second - 9;
    const Bytes a = row_bytes(row, first, 1), b = row_bytes(row, second, 2), c = row_bytes(row, 9, 3);
    st.literal(a).skip(static_cast<int16_t>(gap)).literal(b).skip(static_cast<int16_t>(gap2)).literal(c).end();
    std::copy(a.begin(), a.end(), left[row].begin());
    std::copy(b.begin(), b.end(), left[row].begin() + static_cast<ptrdiff_t>(first + gap));
    std::copy(c.begin(), c.end(), left[row].begin() + 311);
  }
  st.literal(Bytes(50, 0xEE)).end();  // after the 240th row end: ignored
  const auto picture = decode_border_stream(st.s);
  ASSERT_TRUE(picture.ok()) << picture.error().message;
  for (int y = 0; y < 240; ++y) {
    for (int x = 0; x < 320; ++x) {
      const uint8_t v = left[y][x];
      ASSERT_EQ(at(*picture, x, y), v) << x << "," << y;
      // Column 0 is left out because its mirror, column 640, is not in the same row: it is column
      // 0 of the next one.
      if (x > 0) {
        ASSERT_EQ(at(*picture, 640 - x, y), v) << x << "," << y;
        ASSERT_EQ(at(*picture, 640 - x, 479 - y), v) << x << "," << y;
        ASSERT_EQ(at(*picture, x, 479 - y), v) << x << "," << y;
      }
    }
    // Column 640 of row 478 is the same byte as column 0 of row 479, so the bottom row shows the
    // first byte of row 1, not of row 0. Picture row 240, where y is 239, has no later source row
    // and keeps its own byte.
    const uint8_t bottom_first = y < 239 ? left[y + 1][0] : left[239][0];
    EXPECT_EQ(at(*picture, 0, 479 - y), bottom_first) << y;
    // Below the top bar the centre column stays 0, even though the last literal reaches column
    // 319.
    EXPECT_EQ(at(*picture, 320, y), y <= 18 ? left[y][319] : 0) << y;
  }
}

TEST(ImportHscreenBorder, TruncatedStreams) {
  struct Case {
    const char* name;
    Bytes stream;
    const char* message;
  };
  BorderStream rows239;
  // Complete rows, but one fewer than the 240 the decoder needs, so it runs out while looking for
  // the next word.
  for (int row = 0; row < 239; ++row) rows239.literal(row_bytes(row, 320, 0)).end();
  BorderStream half_word;
  // A single byte is half a word, which no method of the builder can write.
  half_word.s = {0x05};
  BorderStream short_literal;
  // Announces 10 bytes and supplies 3. word() may reallocate the buffer, but since C++17 the
  // object expression is evaluated before the arguments, so end() is taken from the grown vector.
  short_literal.word(10).s.insert(short_literal.s.end(), {1, 2, 3});
  const std::vector<Case> cases = {
      {"239 row ends", rows239.s, "HSCREEN0: border stream truncated"},
      {"empty", {}, "HSCREEN0: border stream truncated"},
      {"one byte", half_word.s, "HSCREEN0: border stream truncated"},
      {"literal of 10 with 3 bytes", short_literal.s, "HSCREEN0: border literal truncated"},
  };
  for (const Case& c : cases) {
    const auto got = decode_border_stream(c.stream);
    ASSERT_FALSE(got.ok()) << c.name;
    EXPECT_EQ(got.error().message, c.message) << c.name;
  }
}

// Rows of other shapes move the later rows as the positions say; writes off the picture are
// dropped.
TEST(ImportHscreenBorder, WritesOffThePictureAreDropped) {
  BorderStream st;
  st.end();  // the first word a row end: no centre byte, nothing drawn
  // Ten skips of 32767 add up to 327670, more than the 307200 pixels of the whole picture, so what
  // follows in this row cannot land on it.
  for (int i = 0; i < 10; ++i) st.skip(32767);
  st.literal({7, 7}).end();  // every position beyond the picture, centre byte too
  // Starts at 2 because the lone row end and the skipped row count as rows 0 and 1; together they
  // make the 240 row ends needed.
  for (int row = 2; row < 240; ++row) st.literal({9}).end();
  const auto picture = decode_border_stream(st.s);
  ASSERT_TRUE(picture.ok()) << picture.error().message;
  // No pixel may hold 7: not from the literal, its mirrors or the centre byte. The 9 checked below
  // shows that drawing goes on after the dropped writes.
  EXPECT_EQ(std::count(picture->begin(), picture->end(), uint8_t{7}), 0);
  EXPECT_EQ(at(*picture, 0, 0), 0);
  EXPECT_EQ(at(*picture, 0, 2), 9);
}

// --- Language strings --------------------------------------------------------------------------

Bytes language_file(const std::string& tail) {
  // The head is filled with a visible letter, so a reader that skipped too little would show it in
  // the first text.
  Bytes b(kLanguageStringsSkip, 'x');
  b.insert(b.end(), tail.begin(), tail.end());
  return b;
}

TEST(ImportHscreenStrings, SkipsTheHeadCutsAtZeroAndDropsTheTail) {
  EXPECT_TRUE(read_language_strings(Bytes(kLanguageStringsSkip, 'x')).empty());
  // A file shorter than the head gives no texts, and no error either.
  EXPECT_TRUE(read_language_strings(Bytes(10, 0)).empty());
  // The explicit length matters: built from the bare literal, the string would stop at its first
  // zero. B has no closing zero and is dropped.
  EXPECT_EQ(read_language_strings(language_file(std::string("A\0B", 3))), std::vector<std::string>{"A"});
  // Empty texts keep their places, so the index of each later text does not shift.
  EXPECT_EQ(read_language_strings(language_file(std::string("\0\0ok\0", 5))),
            (std::vector<std::string>{"", "", "ok"}));
  std::string many;
  for (int i = 0; i < 500; ++i) many += "t" + std::to_string(i) + std::string(1, '\0');
  const std::vector<std::string> texts = read_language_strings(language_file(many));
  // The table stops at 471 texts, t0 to t470; the other 29 are ignored.
  ASSERT_EQ(texts.size(), 471u);
  EXPECT_EQ(texts.front(), "t0");
  EXPECT_EQ(texts.back(), "t470");
}

TEST(ImportHscreenStrings, InvalidUtf8BecomesOneReplacementPerMaximalSubpart) {
  // U+FFFD, the replacement character, in UTF-8.
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string in;
    std::string out;
  };
  // A maximal subpart is the longest start of a valid sequence. F1 80 80 E1 80 C2 splits into F1
  // 80 80, E1 80 and C2, three replacements. In E0 80 80 the second byte already cannot follow E0,
  // so the three bytes are replaced one by one.
  const std::vector<Case> cases = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"\xF0\x9F\x98\x80!", "\xF0\x9F\x98\x80!"},
      {"\xC3(", r + "("},
      {"\xE2\x82", r},                  // a truncated sequence is one subpart
      {"\xE2\x82(", r + "("},
      {"\xC0\xAF", r + r},              // overlong lead: each byte alone
      {"\xE0\x80\x80", r + r + r},      // E0 needs A0..BF next
      {"\xED\xA0\x80", r + r + r},      // surrogates
      {"\xF0\x80\x80\x80", r + r + r + r},
      {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
      {"\xF4\x8F\xBF", r},
      {"\xF1\x80\x80\xE1\x80\xC2", r + r + r},
      {"\x80\xBF", r + r},
      {"\xFE\xFF", r + r},
  };
  for (const Case& c : cases) {
    const Bytes in(c.in.begin(), c.in.end());
    EXPECT_EQ(utf8_with_replacement(in), c.out) << testing::PrintToString(c.in);
    // The same bytes go through the table reader too, which has to replace them in the same way.
    // No case contains a zero byte, so each stays one text.
    const std::vector<std::string> texts = read_language_strings(language_file(c.in + std::string(1, '\0')));
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], c.out);
  }
}

}  // namespace

}  // namespace hscreen_test
