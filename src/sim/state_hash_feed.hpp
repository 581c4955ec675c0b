#pragma once
// The state hash's feed rules over its sinks (state_hash.cpp alone includes this): integers
// little-endian at their width, lengths as u64 counts, records packed in place. The sinks are a
// hash word (WordSink, gathering the stream into whole vector blocks), a SectionHasher and a
// ByteTap.
#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/result.hpp"
#include "sim/fnv1a.hpp"
#include "sim/state_hash.hpp"

namespace ruv::sim::hash_feed {

inline std::string indexed_name(const char* prefix, size_t index) { return std::string(prefix) + "[" + std::to_string(index) + "]"; }

// The most bytes a packed record (Feed::record) may take.
inline constexpr size_t kRecordMax = 512;

// Writes the low N bytes of v little-endian at p.
template <size_t N>
[[gnu::always_inline]] inline void store_le(uint8_t* p, uint64_t v) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p, &v, N);
  } else {
    for (size_t i = 0; i < N; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
  }
}

// Gathers the stream so that fnv1a_bytes sees it in whole blocks; long runs (terrain planes) are
// hashed where they lie. finish() hashes what is left.
struct WordSink {
  static constexpr size_t kSpan = 8 * kFnvWideBlock;
  uint64_t& h;
  HashPath path;
  size_t used = 0;  // below kSpan between calls
  alignas(64) uint8_t pending[kSpan + kRecordMax];

  // Records are packed straight into the gathered span: room() has span_left() + kRecordMax bytes
  // free, and commit() takes at most kRecordMax past the span's end.
  uint8_t* room() { return pending + used; }
  size_t span_left() const { return kSpan - used; }
  [[gnu::always_inline]] void commit(size_t n) {
    used += n;
    if (used >= kSpan) [[unlikely]] flush_span();
  }
  [[gnu::noinline]] void flush_span() {
    h = fnv1a_bytes(h, pending, kSpan, path);
    used -= kSpan;
    std::memcpy(pending, pending + kSpan, used);
  }

  WordSink(uint64_t& state, HashPath p) : h(state), path(p) {}

  void feed(const uint8_t* p, size_t n) {
    if (used + n < kSpan) [[likely]] {
      std::memcpy(pending + used, p, n);
      used += n;
      return;
    }
    spill(p, n);
  }
  // Fills the gathered span and hashes it, the run's whole blocks where they lie, and keeps the rest.
  [[gnu::noinline]] void spill(const uint8_t* p, size_t n) {
    const size_t top = kSpan - used;
    std::memcpy(pending + used, p, top);
    h = fnv1a_bytes(h, pending, kSpan, path);
    p += top;
    n -= top;
    const size_t direct = n - n % kFnvWideBlock;
    if (direct != 0) h = fnv1a_bytes(h, p, direct, path);
    used = n - direct;
    std::memcpy(pending, p + direct, used);
  }
  void finish() {
    h = fnv1a_bytes(h, pending, used, path);
    used = 0;
  }
  void open(const char*) {}
  void open_at(const char*, size_t) {}
};

struct SectionSink {
  SectionHasher& s;
  void feed(const uint8_t* p, size_t n) { s.feed(p, n); }
  void open(const char* name) { open_section(s, name); }
  void open_at(const char* prefix, size_t index) { open_section(s, indexed_name(prefix, index)); }
};

struct TapSink {
  ByteTap& t;
  void feed(const uint8_t* p, size_t n) { t.bytes.insert(t.bytes.end(), p, p + n); }
  void open(const char* name) { t.sections.emplace_back(name, t.bytes.size()); }
  void open_at(const char* prefix, size_t index) { t.sections.emplace_back(indexed_name(prefix, index), t.bytes.size()); }
};

// The feed rules over a sink; `path` is the way records are packed.
template <class Sink>
struct Feed {
  Sink& s;
  HashPath path = HashPath::plain;

  void bytes(const uint8_t* p, size_t n) {
    if (n != 0) s.feed(p, n);
  }
  // The low N bytes of v, little-endian.
  template <size_t N>
  [[gnu::always_inline]] void word(uint64_t v) {
    if constexpr (requires { s.room(); }) {
      store_le<N>(s.room(), v);
      s.commit(N);
    } else {
      uint8_t b[N];
      store_le<N>(b, v);
      s.feed(b, N);
    }
  }
  [[gnu::always_inline]] void u8(uint8_t v) { word<1>(v); }
  [[gnu::always_inline]] void flag(uint8_t v) { u8(v != 0 ? 1 : 0); }
  [[gnu::always_inline]] void u16(uint16_t v) { word<2>(v); }
  [[gnu::always_inline]] void i16(int16_t v) { u16(static_cast<uint16_t>(v)); }
  [[gnu::always_inline]] void u32(uint32_t v) { word<4>(v); }
  [[gnu::always_inline]] void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
  [[gnu::always_inline]] void f32(float v) { u32(std::bit_cast<uint32_t>(v)); }
  [[gnu::always_inline]] void u64(uint64_t v) { word<8>(v); }
  [[gnu::always_inline]] void len(size_t n) { u64(n); }
  // Feeds the first n <= kRecordMax bytes that fill(uint8_t*) writes (it may write up to
  // kRecordMax), in the word sink's own buffer.
  template <class Fill>
  void record(size_t n, Fill&& fill) {
    RUV_ASSERT(n <= kRecordMax);
    if constexpr (requires { s.room(); }) {
      fill(s.room());
      s.commit(n);
    } else {
      uint8_t b[kRecordMax];
      fill(b);
      s.feed(b, n);
    }
  }
  // Feeds count elements of `size` bytes each: pack(b, first, m) writes elements first..first+m-1
  // back to back at b, and may write up to `reach` bytes from the start of the last one. The word
  // sink takes as many as reach the end of its gathered span at a time.
  template <class Pack>
  void packed_run(size_t count, size_t size, size_t reach, Pack&& pack) {
    RUV_ASSERT(size != 0 && size <= reach && reach <= kRecordMax);
    for (size_t i = 0; i < count;) {
      if constexpr (requires { s.span_left(); }) {
        const size_t m = std::min(count - i, s.span_left() / size + 1);
        pack(s.room(), i, m);
        s.commit(m * size);
        i += m;
      } else {
        uint8_t b[kRecordMax];
        const size_t m = std::min(count - i, (kRecordMax - reach) / size + 1);
        pack(b, i, m);
        s.feed(b, m * size);
        i += m;
      }
    }
  }
  // packed_run over the elements of v, pack(uint8_t*, const T&) writing one.
  template <class T, class Pack>
  void packed_each(const std::vector<T>& v, size_t size, Pack&& pack) {
    packed_run(v.size(), size, size, [&](uint8_t* b, size_t first, size_t m) {
      const T* e = v.data() + first;
      for (size_t j = 0; j < m; ++j) pack(b + j * size, e[j]);
    });
  }
  void open(const char* name) { s.open(name); }
  void open_at(const char* prefix, size_t index) { s.open_at(prefix, index); }

  // A length, then the bytes.
  void byte_list(const std::vector<uint8_t>& v) {
    len(v.size());
    bytes(v.data(), v.size());
  }
  template <class T>
  void words(std::span<const T> v) {
    if constexpr (std::endian::native == std::endian::little && std::is_integral_v<T> && sizeof(T) > 1) {
      // Held little-endian at the width fed: the vector's own bytes are the stream's.
      bytes(reinterpret_cast<const uint8_t*>(v.data()), v.size() * sizeof(T));
      return;
    }
    for (const T x : v) {
      if constexpr (sizeof(T) == 2) u16(static_cast<uint16_t>(x));
      else if constexpr (sizeof(T) == 4) u32(static_cast<uint32_t>(x));
      else u64(static_cast<uint64_t>(x));
    }
  }
  template <class T>
  void words(const std::vector<T>& v) {
    words(std::span<const T>(v));
  }
  template <class T, size_t N>
  void words(const std::array<T, N>& a) {
    words(std::span<const T>(a));
  }
  // Each byte as a flag, 0 or 1.
  void flags(std::span<const uint8_t> v) {
    packed_run(v.size(), 1, 1, [&](uint8_t* b, size_t first, size_t m) {
      for (size_t j = 0; j < m; ++j) b[j] = v[first + j] != 0 ? 1 : 0;
    });
  }
  // Sparse: each non-zero element behind the marker.
  template <class T>
  void sparse(const std::vector<T>& v, uint8_t marker) {
    for (const T x : v) {
      if (x == 0) continue;
      u8(marker);
      if constexpr (sizeof(T) == 1) u8(x);
      else if constexpr (sizeof(T) == 2) u16(static_cast<uint16_t>(x));
      else u32(static_cast<uint32_t>(x));
    }
  }
  void slot_map(const SlotMap& m, uint8_t marker) {
    if (m.empty()) return;
    u8(marker);
    for (const auto& [key, value] : m) {
      u16(key);
      u16(value);
    }
  }
};

// A wire for the snapshot record walks (snapshot_records.hpp) that feeds the hash: fixed arrays
// with their length first, enumerations and option tags widened to u64, bools as 0 or 1.
template <class Sink>
struct HashWire {
  static constexpr bool reading = false;
  Feed<Sink>& f;

  bool failed() const { return false; }
  void u8(uint8_t& v) { f.u8(v); }
  void flag(uint8_t& v) { f.flag(v); }
  void flag(bool& v) { f.u8(v ? 1 : 0); }
  void u16(uint16_t& v) { f.u16(v); }
  void i16(int16_t& v) { f.i16(v); }
  void u32(uint32_t& v) { f.u32(v); }
  void i32(int32_t& v) { f.i32(v); }
  void f32(float& v) { f.f32(v); }
  void u64(uint64_t& v) { f.u64(v); }
  void enumeration(uint8_t& v, uint8_t, const char*) { f.u64(v); }
  bool option(bool present) {
    f.u64(present ? 1 : 0);
    return present;
  }
  void raw(uint8_t* p, size_t n) { f.bytes(p, n); }
  uint32_t count(size_t n) {
    f.len(n);
    return static_cast<uint32_t>(n);
  }
};

// The fixed arrays of the walks, length first (found by argument-dependent lookup).
template <class S, size_t N>
void wire_u16s(HashWire<S>& v, std::array<uint16_t, N>& a) {
  v.f.len(N);
  v.f.words(a);
}
template <class S, size_t N>
void wire_i16s(HashWire<S>& v, std::array<int16_t, N>& a) {
  v.f.len(N);
  v.f.words(a);
}
template <class S, size_t N>
void wire_i32s(HashWire<S>& v, std::array<int32_t, N>& a) {
  v.f.len(N);
  v.f.words(a);
}
template <class S, size_t N>
void wire_u32s(HashWire<S>& v, std::array<uint32_t, N>& a) {
  v.f.len(N);
  v.f.words(a);
}
template <class S, size_t N>
void wire_bytes(HashWire<S>& v, std::array<uint8_t, N>& a) {
  v.f.len(N);
  v.f.bytes(a.data(), N);
}
template <class S, size_t N>
void wire_flags(HashWire<S>& v, std::array<uint8_t, N>& a) {
  v.f.len(N);
  v.f.flags(a);
}

}  // namespace ruv::sim::hash_feed
