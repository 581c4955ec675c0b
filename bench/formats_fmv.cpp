// Frame decoding speed of a 640 x 480 movie whose pictures are a BRUN key frame followed by LC
// and SS2 deltas (items/s are frames decoded).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "formats/fmv.hpp"

namespace {

constexpr uint32_t kW = 640;
constexpr uint32_t kH = 480;

// Low byte first, and bits above the sixteenth are dropped: 0xAF12 becomes 12 AF. put32 follows
// the same order by writing its low half first.
void put16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t>& b, uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}

// Appends one frame that holds a single chunk. Both size fields count their own headers, 16 bytes
// for the frame and 6 for the chunk: a payload of 100 bytes gives a frame size of 122 and a chunk
// size of 106. The sizes must match what is written, since the decoder steps from frame to frame
// by them.
void add_frame(std::vector<uint8_t>& file, uint16_t chunk_type, const std::vector<uint8_t>& payload) {
  put32(file, static_cast<uint32_t>(16 + 6 + payload.size()));
  put16(file, 0xF1FA);
  put16(file, 1);
  file.resize(file.size() + 8, 0);
  put32(file, static_cast<uint32_t>(6 + payload.size()));
  put16(file, chunk_type);
  file.insert(file.end(), payload.begin(), payload.end());
}

std::vector<uint8_t> brun(std::mt19937& rng) {
  std::vector<uint8_t> p;
  for (uint32_t y = 0; y < kH; ++y) {
    p.push_back(0);
    for (uint32_t x = 0; x < kW;) {
      // Clipped to what is left of the row, so the packets of a row add up to exactly 640 pixels.
      const uint32_t n = std::min<uint32_t>(1 + rng() % 100, kW - x);
      if (rng() % 2) {
        p.push_back(static_cast<uint8_t>(n));
        p.push_back(static_cast<uint8_t>(rng()));
      } else {
        // A count above 127 is negative as a signed byte, which in BRUN means literal pixels: 30
        // of them are written as 226, or -30. The LC and SS2 packets below use the signs the other
        // way round.
        p.push_back(static_cast<uint8_t>(256 - n));
        for (uint32_t k = 0; k < n; ++k) p.push_back(static_cast<uint8_t>(rng()));
      }
      x += n;
    }
  }
  return p;
}

std::vector<uint8_t> lc(std::mt19937& rng) {
  std::vector<uint8_t> p;
  put16(p, 0);
  put16(p, kH);
  for (uint32_t y = 0; y < kH; ++y) {
    p.push_back(8);
    for (int k = 0; k < 8; ++k) {
      // Each packet skips 10 to 49 pixels and then covers 20, so eight packets reach at most 8 *
      // 69 = 552 and stay inside the 640-pixel row.
      p.push_back(static_cast<uint8_t>(10 + rng() % 40));
      if (k % 2) {
        p.push_back(20);
        for (int b = 0; b < 20; ++b) p.push_back(static_cast<uint8_t>(rng()));
      } else {
        p.push_back(static_cast<uint8_t>(256 - 20));
        p.push_back(static_cast<uint8_t>(rng()));
      }
    }
  }
  return p;
}

std::vector<uint8_t> ss2(std::mt19937& rng) {
  std::vector<uint8_t> p;
  put16(p, kH);
  for (uint32_t y = 0; y < kH; ++y) {
    put16(p, 8);
    for (int k = 0; k < 8; ++k) {
      p.push_back(static_cast<uint8_t>(10 + rng() % 40));
      if (k % 2) {
        // SS2 counts 16-bit words, not pixels: 10 here stands for the 20 bytes that follow. In the
        // other branch 246, or -10, repeats one two-byte word ten times.
        p.push_back(10);
        for (int b = 0; b < 20; ++b) p.push_back(static_cast<uint8_t>(rng()));
      } else {
        p.push_back(static_cast<uint8_t>(256 - 10));
        p.push_back(static_cast<uint8_t>(rng()));
        p.push_back(static_cast<uint8_t>(rng()));
      }
    }
  }
  return p;
}

std::vector<uint8_t> movie(uint32_t frames) {
  std::mt19937 rng(7);
  std::vector<uint8_t> file;
  put32(file, 12);
  put16(file, 0xAF12);
  put16(file, frames);
  put16(file, kW);
  put16(file, kH);
  for (uint32_t f = 0; f < frames; ++f) {
    // Every tenth frame is a full picture and the rest alternate between the two deltas. The 60
    // frames used below make 6 BRUN, 30 LC and 24 SS2.
    if (f % 10 == 0) {
      add_frame(file, 15, brun(rng));
    } else if (f % 2) {
      add_frame(file, 12, lc(rng));
    } else {
      add_frame(file, 7, ss2(rng));
    }
  }
  return file;
}

struct Canvas {
  std::vector<uint8_t> pixels = std::vector<uint8_t>(kW * kH);
};
// The first callback casts its pointer back to Canvas, so these ops may only be paired with a
// Canvas. The second one discards what it is given.
const ruv::formats::FmvCanvasOps kOps{
    [](void* self) { return std::span<uint8_t>(static_cast<Canvas*>(self)->pixels); },
    [](void*, std::span<const uint8_t>) {},
};

void BM_DecodeFmvFrame(benchmark::State& state) {
  const std::vector<uint8_t> file = movie(60);
  Canvas canvas;
  uint64_t offset = 12;
  for (auto _ : state) {
    // With less than a frame header left, decoding returns to the first frame, just past the
    // 12-byte file header. That frame is a key frame, so the deltas after it again start from a
    // complete picture. The subtraction is unsigned and relies on the offset never passing the end
    // of the file.
    if (file.size() - offset < 16) offset = 12;
    const auto step = ruv::formats::decode_fmv_frame(file, offset, kW, kH, {&canvas, &kOps});
    if (!step.ok()) {
      state.SkipWithError(step.error().message.c_str());
      break;
    }
    offset = step->next;
    benchmark::DoNotOptimize(canvas.pixels.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_DecodeFmvFrame);

}  // namespace
