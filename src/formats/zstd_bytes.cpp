#include "formats/zstd_bytes.hpp"

#include <zstd.h>

#include <algorithm>
#include <memory>
#include <string>

#include "platform/workers.hpp"

namespace ruv::formats {

namespace {

struct FreeDctx {
  void operator()(ZSTD_DCtx* c) const { ZSTD_freeDCtx(c); }
};

struct FreeCctx {
  void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
};

// A kept room larger than this is let go after use: one large job does not hold its memory for
// the thread's life (a resync snapshot's order is kept).
constexpr size_t kKeptRoom = size_t{4} << 20;

}  // namespace

std::vector<uint8_t> zstd_compress_bytes(std::span<const uint8_t> bytes, int level) {
  // One context per thread, kept: making its tables afresh cost more than the compression.
  thread_local const std::unique_ptr<ZSTD_CCtx, FreeCctx> ctx(ZSTD_createCCtx());
  // Room for the bound, kept too: a fresh bound-sized buffer costs its page faults every time.
  thread_local std::vector<uint8_t> room;
  RUV_ASSERT(ctx && "zstd encoder context");
  const size_t bound = ZSTD_compressBound(bytes.size());
  if (room.size() < bound) room.resize(bound);
  const size_t written = ZSTD_compressCCtx(ctx.get(), room.data(), bound, bytes.data(), bytes.size(), level);
  RUV_ASSERT(!ZSTD_isError(written) && "zstd compresses in memory");
  std::vector<uint8_t> out(room.begin(), room.begin() + static_cast<std::ptrdiff_t>(written));
  if (room.size() > kKeptRoom) std::vector<uint8_t>().swap(room);
  return out;
}

std::vector<uint8_t> zstd_compress_pieces(std::span<const uint8_t> bytes, int level) {
  const size_t count = (bytes.size() + kZstdPieceBytes - 1) / kZstdPieceBytes;
  if (count <= 1) return zstd_compress_bytes(bytes, level);
  // Three threads besides the caller: the dense head of a resync snapshot is eight pieces.
  constexpr unsigned kHelpers = 3;
  std::vector<std::vector<uint8_t>> frames(count);
  platform::run_spread(count, kHelpers, [&](size_t i) {
    const size_t at = i * kZstdPieceBytes;
    frames[i] = zstd_compress_bytes(bytes.subspan(at, std::min(kZstdPieceBytes, bytes.size() - at)), level);
  });
  size_t total = 0;
  for (const std::vector<uint8_t>& frame : frames) total += frame.size();
  std::vector<uint8_t> out;
  out.reserve(total);
  for (const std::vector<uint8_t>& frame : frames) out.insert(out.end(), frame.begin(), frame.end());
  return out;
}

Result<std::vector<uint8_t>> zstd_decompress_capped(std::span<const uint8_t> bytes, size_t cap) {
  // The context and the room are kept per thread, as for compression: a fresh context and a
  // zero-filled room per call cost more than decoding a small frame.
  thread_local const std::unique_ptr<ZSTD_DCtx, FreeDctx> ctx(ZSTD_createDCtx());
  thread_local std::vector<uint8_t> room;
  RUV_ASSERT(ctx && "zstd decoder context");
  // Let go on every outcome (a bomb fills the room up to the cap).
  struct TrimRoom {
    ~TrimRoom() {
      if (room.size() > kKeptRoom) std::vector<uint8_t>().swap(room);
    }
  } trim;
  ZSTD_DCtx_reset(ctx.get(), ZSTD_reset_session_only);
  // The decoder is offered room in steps of its block size, and never past the cap plus one
  // byte, the byte that tells an overflow from an exact fit.
  const size_t step = ZSTD_DStreamOutSize();
  ZSTD_inBuffer in{bytes.data(), bytes.size(), 0};
  size_t frame_left = 1;  // no frame finished yet
  size_t pos = 0;
  while (true) {
    const size_t offered = std::min(pos + step, cap + 1);
    if (room.size() < offered) room.resize(std::max(offered, std::min(room.size() * 2, cap + 1)));
    ZSTD_outBuffer o{room.data(), offered, pos};
    frame_left = ZSTD_decompressStream(ctx.get(), &o, &in);
    pos = o.pos;
    if (ZSTD_isError(frame_left)) return make_error(std::string("zstd: ") + ZSTD_getErrorName(frame_left));
    if (pos > cap) return make_error("zstd: more than " + std::to_string(cap) + " bytes");
    // The decoder stops early only when the output was full; then it may hold more.
    if (in.pos == in.size && o.pos < o.size) break;
  }
  if (frame_left != 0) return make_error("zstd: the data ends inside a frame");
  return std::vector<uint8_t>(room.begin(), room.begin() + static_cast<std::ptrdiff_t>(pos));
}

}  // namespace ruv::formats
