// FMV movie frames and compact FLC streams: one hand-built frame per chunk type and per error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/flc.hpp"
#include "formats/fmv.hpp"

namespace fmv_test {

namespace {

using namespace ruv::formats;
using Bytes = std::vector<uint8_t>;

// Appends the low 16 bits, low byte first, and drops higher bits without a check: 0xF1FA becomes
// FA, F1.
void put16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(Bytes& b, uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// The size field counts its own six header bytes, so chunk(13, {}) is 6, 0, 0, 0, 13, 0. It always
// agrees with the payload; a case that needs a false size patches the bytes afterwards or spells
// them out.
Bytes chunk(uint16_t type, const Bytes& payload) {
  Bytes b;
  put32(b, static_cast<uint32_t>(payload.size() + 6));
  put16(b, type);
  return cat({b, payload});
}
// A frame header (its size field = 16 + chunks + extra) followed by its chunks.
Bytes frame(uint16_t type, std::initializer_list<Bytes> chunks, uint32_t extra_size = 0) {
  Bytes body = cat(chunks);
  Bytes b;
  // extra_size raises the claimed size without adding bytes. A caller that wants the claim to hold
  // has to append them itself.
  put32(b, static_cast<uint32_t>(16 + body.size() + extra_size));
  put16(b, type);
  put16(b, static_cast<uint32_t>(chunks.size()));
  // Size, type and chunk count fill eight bytes; the other eight of the header stay zero.
  b.resize(16, 0);
  return cat({b, body});
}
// Twelve bytes in all. The defaults are the size and magic that the parser accepts, so a test
// overrides only what it wants refused.
Bytes header(uint32_t frames, uint32_t w, uint32_t h, uint32_t size = 12, uint32_t magic = 0xAF12) {
  Bytes b;
  put32(b, size);
  put16(b, magic);
  put16(b, frames);
  put16(b, w);
  put16(b, h);
  return b;
}
// Works on its own copy. An n above the length would pad with zeros instead of cutting.
Bytes prefix(Bytes b, size_t n) {
  b.resize(n);
  return b;
}
// Writes a negative count as its two's complement byte: s8(-2) is 254.
uint8_t s8(int v) { return static_cast<uint8_t>(v); }

// A canvas that records the palette payloads it is handed.
struct TestCanvas {
  Bytes pixels;
  std::vector<Bytes> palettes;
};
// The decoder reaches the canvas through these two calls, with self pointing at the TestCanvas.
// The first hands out the pixels themselves, so decoding writes in place; the second copies the
// payload, because the span is only a view.
const FmvCanvasOps kTestOps{
    [](void* self) { return std::span<uint8_t>(static_cast<TestCanvas*>(self)->pixels); },
    [](void* self, std::span<const uint8_t> p) { static_cast<TestCanvas*>(self)->palettes.emplace_back(p.begin(), p.end()); },
};

// Size and magic are judged once six bytes are there, before the rest of the header is required.
// The six-byte file with size 128 is therefore a bad header, while a good header cut to six bytes
// is truncated.
TEST(FormatsFmvHeader, ChecksInOrder) {
  struct Case {
    Bytes file;
    std::string result;  // "frames width height" or the error
  };
  // 1024 x 1024 passes and one more column does not. A width or height of zero is refused, a frame
  // count of zero is not.
  const Case cases[] = {
      {header(3, 320, 200), "3 320 200"},
      {header(0, 1024, 1024), "0 1024 1024"},
      {header(0, 1025, 1024), "fmv: implausible 1025x1024"},
      {header(1, 0, 5), "fmv: implausible 0x5"},
      {header(1, 5, 0), "fmv: implausible 5x0"},
      {Bytes(5, 0), "fmv: truncated header"},
      {prefix(header(1, 2, 3), 6), "fmv: truncated header"},
      {prefix(header(1, 2, 3), 11), "fmv: truncated header"},
      {header(1, 2, 3, 128, 0xAF12), "fmv: bad header (128, 0xaf12)"},
      {header(1, 2, 3, 12, 0xAF11), "fmv: bad header (12, 0xaf11)"},
      {Bytes{128, 0, 0, 0, 0x12, 0xAF}, "fmv: bad header (128, 0xaf12)"},
  };
  for (const Case& c : cases) {
    const auto h = parse_fmv_header(c.file);
    const std::string got = h.ok() ? std::to_string(h->frames) + " " + std::to_string(h->width) + " " +
                                         std::to_string(h->height)
                                   : h.error().message;
    EXPECT_EQ(got, c.result);
  }
}

TEST(FormatsFmvFrame, ChunkTypesAndErrors) {
  // One packet: skip 2 entries, then set 1 entry to 63, 0, 9.
  const Bytes colour = {1, 0, 2, 1, 63, 0, 9};
  struct Case {
    const char* what;
    uint16_t w, h;
    Bytes start;   // canvas before
    Bytes frames;  // after the header
    Bytes canvas;  // expected after; ignored on error
    // An empty text means that the frame has to decode.
    std::string error;
    // Offsets count from the start of the file. A frame without chunks ends at 12 + 16 = 28, and
    // one with an empty chunk at 12 + 16 + 6 = 34, even when its size field claims 40 more.
    int64_t next = -1;  // expected next offset, -1: end of file
    bool picture = true;
  };
  // The count signs differ by chunk type: in BRUN a positive count is a run and a negative one a
  // literal, in LC the reverse. LC skips are relative to the last packet's end: in row 1 the 8
  // lands at 0, the skip of 2 leads to 3, and only the first of five literal bytes fits. In SS2
  // the word 0xFFFE skips two rows, 0x80AB puts 0xAB in the row's last byte, and counts are in
  // byte pairs. BRUN and LC clip what leaves the row, whereas SS2 reports an error.
  const Case cases[] = {
      {"COPY takes width x height bytes, surplus ignored", 3, 2, Bytes(6, 9),
       frame(0xF1FA, {chunk(16, {1, 2, 3, 4, 5, 6, 7})}), {1, 2, 3, 4, 5, 6}, ""},
      {"COPY short", 3, 2, Bytes(6, 9), frame(0xF1FA, {chunk(16, {1, 2, 3, 4, 5})}), {}, "fmv: COPY short"},
      {"BLACK", 2, 2, {1, 2, 3, 4}, frame(0xF1FA, {chunk(13, {})}), {0, 0, 0, 0}, ""},
      {"BRUN runs, literals, zero run, overlong literal", 4, 3, Bytes(12, 9),
       frame(0xF1FA, {chunk(15, {0, 2, 7, 0, 99, s8(-2), 1, 2,  // 7 7 . . | zero run | 1 2
                                 0, s8(-6), 10, 11, 12, 13,      // copies 4, reads on after them
                                 99, 9, 5})}),                    // run of 9 clipped to 4
       {7, 7, 1, 2, 10, 11, 12, 13, 5, 5, 5, 5}, ""},
      {"BRUN truncated run", 2, 1, {}, frame(0xF1FA, {chunk(15, {0, 2})}), {}, "fmv: BRUN truncated"},
      {"BRUN truncated literal", 2, 1, {}, frame(0xF1FA, {chunk(15, {0, s8(-2), 1})}), {}, "fmv: BRUN truncated"},
      {"BRUN truncated row", 2, 2, {}, frame(0xF1FA, {chunk(15, {0, 2, 1})}), {}, "fmv: BRUN truncated"},
      {"LC literal clipped, read whole; rows clipped to the height", 4, 3, Bytes(12, 0),
       frame(0xF1FA, {chunk(12, {1, 0, 5, 0,                         // rows 1.. (5 asked, 2 exist)
                                 2, 0, 1, 8, 2, 5, 1, 2, 3, 4, 5,    // row 1: 8 at 0, then literal of 5 at 3
                                 2, 0, s8(-3), 7, 1, 1, 6})}),        // row 2: run of 3, then 6 at 4 (off the row)
       {0, 0, 0, 0, 8, 0, 0, 1, 7, 7, 7, 0}, ""},
      {"LC skip past the row writes nothing", 2, 1, {1, 1},
       frame(0xF1FA, {chunk(12, {0, 0, 1, 0, 2, 200, 1, 9, 3, s8(-2), 4})}), {1, 1}, ""},
      {"LC first row beyond the height does nothing", 2, 1, {1, 1}, frame(0xF1FA, {chunk(12, {5, 0, 1, 0})}),
       {1, 1}, ""},
      {"LC truncated header", 2, 1, {}, frame(0xF1FA, {chunk(12, {0, 0, 1})}), {}, "fmv: LC truncated"},
      {"LC truncated row", 2, 1, {}, frame(0xF1FA, {chunk(12, {0, 0, 1, 0})}), {}, "fmv: LC truncated"},
      {"LC truncated packet", 2, 1, {}, frame(0xF1FA, {chunk(12, {0, 0, 1, 0, 1, 0})}), {}, "fmv: LC truncated"},
      {"LC truncated literal", 2, 1, {}, frame(0xF1FA, {chunk(12, {0, 0, 1, 0, 1, 0, 2, 5})}), {},
       "fmv: LC truncated"},
      {"LC truncated run", 2, 1, {}, frame(0xF1FA, {chunk(12, {0, 0, 1, 0, 1, 0, s8(-2)})}), {},
       "fmv: LC truncated"},
      {"SS2 skip words, last byte, literal and pair runs", 4, 4, Bytes(16, 0),
       frame(0xF1FA, {chunk(7, {2, 0, 0xFE, 0xFF, 0xAB, 0x80, 1, 0, 0, 1, 1, 2,  // skip 2, last byte, row 2
                                1, 0, 2, s8(-1), 5, 6})}),                       // row 3
       {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 0, 0xAB, 0, 0, 5, 6}, ""},
      {"SS2 literal past the row", 4, 1, Bytes(4, 0), frame(0xF1FA, {chunk(7, {1, 0, 1, 0, 1, 2, 1, 2, 3, 4})}),
       {}, "fmv: SS2: FLC delta writes outside the canvas"},
      {"SS2 row below the canvas", 4, 1, Bytes(4, 0), frame(0xF1FA, {chunk(7, {1, 0, 0xFF, 0xFF, 0, 0})}), {},
       "fmv: SS2: FLC delta writes outside the canvas"},
      {"SS2 truncated", 4, 1, Bytes(4, 0), frame(0xF1FA, {chunk(7, {1, 0, 1, 0, 0, 1, 7})}), {},
       "fmv: SS2: truncated FLC stream"},
      {"COLOR_256 and COLOR_64 go to the canvas, PSTAMP ignored", 1, 1, {4},
       frame(0xF1FA, {chunk(4, colour), chunk(18, {1, 2, 3}), chunk(11, colour)}), {4}, ""},
      {"unknown chunk", 1, 1, {4}, frame(0xF1FA, {chunk(13, {}), chunk(5, {})}), {0}, "fmv: unknown chunk 0x5"},
      {"prefix frame passes its chunks over", 1, 1, {4}, frame(0xF100, {chunk(99, {1}), chunk(13, {})}), {4}, "",
       -1, false},
      {"no chunks: a picture of the last canvas", 1, 1, {4}, cat({frame(0xF1FA, {}), Bytes(20, 0)}), {4}, "", 28},
      {"the size field is not used", 1, 1, {4}, cat({frame(0xF1FA, {chunk(13, {})}, 40), Bytes(40, 1)}), {0}, "",
       34},
      {"unknown frame type", 1, 1, {4}, frame(0x1234, {}), {}, "fmv: unknown frame type 0x1234"},
      {"truncated frame", 1, 1, {4}, {1, 2, 3, 4, 5}, {}, "fmv: truncated frame"},
      {"truncated frame after its type", 1, 1, {4}, {1, 2, 3, 4, 0xFA, 0xF1, 1}, {}, "fmv: truncated frame"},
      {"truncated chunk", 1, 1, {4}, frame(0xF1FA, {chunk(13, {}), Bytes{1, 2, 3}}), {},
       "fmv: truncated chunk"},
      {"chunk count beyond the file", 1, 1, {4}, Bytes{16, 0, 0, 0, 0xFA, 0xF1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {},
       "fmv: truncated chunk"},
      {"chunk overruns file", 1, 1, {4}, cat({frame(0xF1FA, {chunk(16, {1, 2})}), Bytes{}}), {},
       "fmv: chunk overruns file"},
      {"chunk size below 6", 1, 1, {4}, frame(0xF1FA, {Bytes{5, 0, 0, 0, 13, 0, 0}}), {},
       "fmv: chunk overruns file"},
  };
  for (const Case& c : cases) {
    Bytes frames = c.frames;
    // This case is picked out by its name, so renaming it in the table drops the patch. Byte 16 is
    // the first after the frame header, the low byte of the chunk's size.
    if (std::string(c.what) == "chunk overruns file") {
      frames[16] = 9;  // the COPY chunk claims 9 bytes; 8 follow
    }
    const Bytes file = cat({header(1, c.w, c.h), frames});
    // An empty start stands for a black canvas of the right size, which keeps the error cases
    // short.
    TestCanvas canvas{c.start.empty() ? Bytes(size_t{c.w} * c.h, 0) : c.start, {}};
    // Offset 12 is the first frame, right behind the file header.
    const auto step = decode_fmv_frame(file, 12, c.w, c.h, {&canvas, &kTestOps});
    if (!c.error.empty()) {
      ASSERT_FALSE(step.ok()) << c.what;
      EXPECT_EQ(step.error().message, c.error) << c.what;
      // The canvas is not compared after an error, since earlier chunks may already have drawn on
      // it; in the unknown-chunk case a BLACK chunk comes first.
      continue;
    }
    ASSERT_TRUE(step.ok()) << c.what << ": " << step.error().message;
    EXPECT_EQ(canvas.pixels, c.canvas) << c.what;
    EXPECT_EQ(step->next, c.next < 0 ? file.size() : uint64_t(c.next)) << c.what;
    EXPECT_EQ(step->picture, c.picture) << c.what;
  }

  // The palette operation gets each COLOR payload as stored (6-bit values unconverted).
  TestCanvas canvas{{4}, {}};
  const Bytes file = cat({header(1, 1, 1), frame(0xF1FA, {chunk(4, colour), chunk(11, colour)})});
  ASSERT_TRUE(decode_fmv_frame(file, 12, 1, 1, {&canvas, &kTestOps}).ok());
  // Types 4 and 11 both arrive, in file order, with the packet count, skip and entry count still
  // in front of the colours.
  EXPECT_EQ(canvas.palettes, (std::vector<Bytes>{colour, colour}));
}

TEST(FormatsFmvClip, CollectsPicturesAndTheFirstPalette) {
  // Two packets. The first skips entry 0 and sets two entries; the second skips none, so it
  // carries on at entry 3 and does not start over at 0.
  const Bytes pal1 = {2, 0, 1, 2, 10, 11, 12, 20, 21, 22, 0, 1, 63, 62, 61};  // entries 1, 2, 3
  const Bytes pal2 = {1, 0, 0, 1, 5, 5, 5};
  // The header announces five frames, but after a prefix frame and three pictures only 15 bytes
  // are left, one short of a frame header, and collecting stops there without an error. The second
  // picture holds nothing but a palette and so repeats {1, 2}.
  const Bytes file = cat({header(5, 2, 1), frame(0xF100, {chunk(13, {})}),
                          frame(0xF1FA, {chunk(4, pal1), chunk(16, {1, 2})}), frame(0xF1FA, {chunk(11, pal2)}),
                          frame(0xF1FA, {chunk(7, {1, 0, 1, 0, 0, 1, 7, 8})}), Bytes(15, 0)});
  const auto clip = decode_fmv_frames(file, std::nullopt);
  ASSERT_TRUE(clip.ok()) << clip.error().message;
  EXPECT_EQ(clip->width, 2);
  EXPECT_EQ(clip->height, 1);
  EXPECT_EQ(clip->frames, (std::vector<Bytes>{{1, 2}, {1, 2}, {7, 8}}));  // the data ends early
  Bytes palette(768, 0);
  // Entry 1 starts at byte 3. The colours lie at pal1[4..9] and pal1[12..14], with the second
  // packet's two header bytes between them, hence the extra 2 from k = 6 on.
  for (int k = 0; k < 9; ++k) palette[3 + k] = pal1[4 + k + (k >= 6 ? 2 : 0)];
  ASSERT_TRUE(clip->palette);
  EXPECT_EQ(*clip->palette, palette);

  // A seed starts the canvas; a seed of another size is refused; a bad frame fails the call.
  const Bytes seeded = cat({header(1, 2, 1), frame(0xF1FA, {})});
  const Bytes seed = {6, 6};
  // A frame without chunks shows the canvas as it stands, so the only picture is the seed itself.
  EXPECT_EQ(decode_fmv_frames(seeded, std::span<const uint8_t>(seed))->frames, std::vector<Bytes>{seed});
  EXPECT_FALSE(decode_fmv_frames(seeded, std::nullopt)->palette);
  const Bytes three = {1, 2, 3};
  EXPECT_EQ(decode_fmv_frames(seeded, std::span<const uint8_t>(three)).error().message,
            "fmv: seed does not match dimensions");
  // The unknown chunk makes the whole call an error, even though the header promises another
  // frame.
  EXPECT_EQ(decode_fmv_frames(cat({header(2, 2, 1), frame(0xF1FA, {chunk(3, {})})}), std::nullopt).error().message,
            "fmv: unknown chunk 0x3");
  // Zero frames are a valid clip with no pictures.
  EXPECT_TRUE(decode_fmv_frames(header(0, 2, 1), std::nullopt)->frames.empty());

  // Palettes: a chunk that breaks off is dropped and a later one kept; count 0 is 256 entries;
  // a packet count of 0 gives an all-zero palette.
  struct PaletteCase {
    // The first payload goes into a type 4 chunk and the second into a type 11 chunk of the same
    // frame, so the order decides which palette is kept.
    Bytes first, second;
    Bytes expected;  // 768 bytes, or empty for none
  };
  // One packet with skip 0 and count 0, followed by 256 * 3 = 768 colour bytes.
  Bytes full = {1, 0, 0, 0};
  for (int k = 0; k < 768; ++k) full.push_back(static_cast<uint8_t>(k));
  Bytes full_expected(full.begin() + 4, full.end());
  Bytes zero(768, 0);
  // In the first row the packet promises two entries, six bytes, but carries three, so pal2 is
  // used instead. In the fourth row {0, 0} is already a complete palette, and the full one after
  // it comes too late.
  const PaletteCase palette_cases[] = {
      {{1, 0, 0, 2, 1, 2, 3}, pal2, [&] { Bytes p(768, 0); p[0] = 5, p[1] = 5, p[2] = 5; return p; }()},
      {{1, 0, 255, 2, 1, 2, 3, 4, 5, 6}, {0, 0}, zero},  // runs past entry 255: dropped
      {full, pal2, full_expected},
      {{0, 0}, full, zero},
      {{1}, full, full_expected},  // under two bytes: ignored
  };
  for (const PaletteCase& c : palette_cases) {
    const auto got = decode_fmv_frames(
        cat({header(1, 1, 1), frame(0xF1FA, {chunk(4, c.first), chunk(11, c.second)})}), std::nullopt);
    ASSERT_TRUE(got.ok());
    ASSERT_TRUE(got->palette);
    EXPECT_EQ(*got->palette, c.expected);
  }
}

TEST(FormatsFmvClip, CollectedBytesAreCapped) {
  // 1024 x 1024 pictures from 16-byte frames: the 257th picture would pass 256 MiB.
  Bytes file = header(300, 1024, 1024);
  // The file is only 12 + 300 * 16 = 4812 bytes long. The limit is on the decoded pictures: 256 of
  // them at 1 MiB make exactly 268435456 bytes, and one more is refused.
  for (int k = 0; k < 300; ++k) {
    const Bytes f = frame(0xF1FA, {});
    file.insert(file.end(), f.begin(), f.end());
  }
  const auto clip = decode_fmv_frames(file, std::nullopt);
  ASSERT_FALSE(clip.ok());
  EXPECT_EQ(clip.error().message, "fmv: frames above 268435456 bytes");

  // The same 300 empty frames as an FLC stream: a 16-bit count, a 32-bit area length of 4800, then
  // the frames. This decoder reports the limit as an error kind of its own.
  Bytes stream;
  put16(stream, 300);
  put32(stream, 300 * 16);
  for (int k = 0; k < 300; ++k) {
    const Bytes f = frame(0xF1FA, {});
    stream.insert(stream.end(), f.begin(), f.end());
  }
  const Bytes seed(1024 * 1024, 3);
  const auto images = decode_flc_frames(1024, 1024, seed, stream);
  ASSERT_FALSE(images.ok());
  EXPECT_EQ(images.error().kind, FlcError::Kind::TooLarge);
  EXPECT_EQ(to_string(images.error()), "FLC frames above 268435456 bytes");
}

// length_extra makes the length field claim more than the area holds. The count is written as
// given too, so it can disagree with the frames in the area.
Bytes flc_stream(uint32_t count, const Bytes& area, size_t length_extra = 0) {
  Bytes b;
  put16(b, count);
  put32(b, static_cast<uint32_t>(area.size() + length_extra));
  return cat({b, area});
}

TEST(FormatsFlcStream, FramesAndErrors) {
  // The 2 x 2 seed comes back as the first image, so a stream of two frames gives three images and
  // an empty one gives the seed alone.
  const Bytes seed = {1, 2, 3, 4};
  struct Case {
    const char* what;
    Bytes stream;
    std::vector<Bytes> images;  // empty: error
    std::string error;
  };
  Bytes bad_magic = frame(0xF1FA, {});
  // Bytes 4 and 5 hold the frame type, low byte first, which now reads 0x0012.
  bad_magic[4] = 0x12;
  bad_magic[5] = 0;
  // The SS2 delta skips one row with 0xFFFF and writes the pair 9, 8 into the second, turning {1,
  // 2, 3, 4} into {1, 2, 9, 8}. Unlike in an FMV file, the frame's size field leads to the next
  // frame here, so the three bytes of 0xEE are stepped over, and type 15 is unknown.
  const Case cases[] = {
      {"no frames", flc_stream(0, {}), {seed}, ""},
      {"bytes after the area are ignored", cat({flc_stream(0, {}), Bytes{9, 9}}), {seed}, ""},
      {"SS2 then COPY, colour chunks passed over, size field advances", 
       flc_stream(2, cat({frame(0xF1FA, {chunk(4, {1}), chunk(7, {1, 0, 0xFF, 0xFF, 1, 0, 0, 1, 9, 8})}, 3), Bytes(3, 0xEE),
                          frame(0xF1FA, {chunk(11, {}), chunk(16, {5, 6, 7, 8, 9})})})),
       {seed, {1, 2, 9, 8}, {5, 6, 7, 8}}, ""},
      {"bad magic", flc_stream(1, bad_magic), {}, "FRAME chunk magic 0x0012, expected 0xf1fa"},
      {"unknown sub-chunk", flc_stream(1, frame(0xF1FA, {chunk(15, {})})), {}, "unknown FLC sub-chunk type 15"},
      {"short stream", Bytes{1, 0, 0, 0, 0}, {}, "truncated FLC stream"},
      {"area beyond the stream", flc_stream(0, {}, 1), {}, "truncated FLC stream"},
      {"frame count beyond the area", flc_stream(2, frame(0xF1FA, {})), {}, "truncated FLC stream"},
      {"frame size below 16", flc_stream(1, Bytes{15, 0, 0, 0, 0xFA, 0xF1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), {},
       "truncated FLC stream"},
      {"frame size beyond the area", flc_stream(1, frame(0xF1FA, {}, 1)), {}, "truncated FLC stream"},
      {"chunk beyond its frame", flc_stream(1, cat({frame(0xF1FA, {chunk(13, {})}, 0), Bytes{}})), {},
       "truncated FLC stream"},
      {"COPY short", flc_stream(1, frame(0xF1FA, {chunk(16, {1, 2, 3})})), {}, "truncated FLC stream"},
      {"SS2 outside", flc_stream(1, frame(0xF1FA, {chunk(7, {1, 0, 1, 0, 0, 2, 1, 1, 1, 1})})), {},
       "FLC delta writes outside the canvas"},
  };
  for (const Case& c : cases) {
    Bytes stream = c.stream;
    // Chosen by name, like the patched case of the FMV test. The frame starts at 22 bytes, 16 for
    // its header and 6 for the chunk.
    if (std::string(c.what) == "chunk beyond its frame") {
      // Offset 6 is the low byte of the frame size, right after the stream's six-byte header.
      stream[6] = 16 + 5;  // the frame is one byte shorter than its chunk
      stream.pop_back();
      // The area length follows the cut: 27 - 6 = 21, the same as the frame size. Left at 22 it
      // would claim more than the stream holds, and the test would get the same error text without
      // ever reaching the chunk.
      stream[2] = static_cast<uint8_t>(stream.size() - 6);
    }
    const auto got = decode_flc_frames(2, 2, seed, stream);
    if (!c.error.empty()) {
      ASSERT_FALSE(got.ok()) << c.what;
      EXPECT_EQ(to_string(got.error()), c.error) << c.what;
      continue;
    }
    ASSERT_TRUE(got.ok()) << c.what << ": " << to_string(got.error());
    EXPECT_EQ(*got, c.images) << c.what;
  }
}

}  // namespace

}  // namespace fmv_test
