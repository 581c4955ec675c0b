#pragma once
// The byte conventions of snapshots: little-endian fixed widths, bools as one byte (written 0 or 1,
// read as non-zero), Options as a tag byte, counted lists with a u32 count bounded by the bytes
// left, and the one error type every snapshot reader reports.
//
// Every record is walked by one template over a "wire" object: WireOut appends the fields,
// WireIn reads them back into the same members. Both walk the same member list, so the writer and
// the reader cannot drift apart. A WireIn keeps the first error and reads zeros after it, so a
// walk may run on after a failure without ever reading past the bytes or allocating much; callers
// check failed() where they make decisions (list lengths, comparisons) and at the end.
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ruv::sim {

inline constexpr uint32_t kSnapshotMagic = 0x534C424Fu;  // "OBLS" read as a little-endian u32
// Version 32 added to the World body's tail the castle register, the seats' banishment, position
// and whirlwind rows and the recycle list (in version 31 the framed form's tail held some of them),
// and what a tick leaves for the next (previous poses, seat views, the won-level mark, id chains,
// bolt lines).
inline constexpr uint32_t kSnapshotVersion = 32;

enum class SnapshotErrorKind : uint8_t {
  NotSnapshot,     // value: the u32 found where the magic belongs
  Version,         // value: the version found
  EndsMidField,    // value: the width the field wanted
  NoVariant,       // name: the type; value: the byte
  NotUtf8,
  DifferentWorld,  // name: the differing value
  TrailingBytes,   // value: the bytes left
  OutOfRange,      // name: the member whose value lies outside its table
};

struct SnapshotError {
  SnapshotErrorKind kind = SnapshotErrorKind::EndsMidField;
  uint64_t value = 0;
  const char* name = "";  // a static text
  bool operator==(const SnapshotError& o) const;
};

// The error's text, as callers report it.
std::string snapshot_error_display(const SnapshotError& e);
inline std::string to_string(const SnapshotError& e) { return snapshot_error_display(e); }

inline SnapshotError snapshot_ends_mid_field(uint64_t width) { return {SnapshotErrorKind::EndsMidField, width, ""}; }
inline SnapshotError snapshot_no_variant(const char* type, uint8_t byte) {
  return {SnapshotErrorKind::NoVariant, byte, type};
}
inline SnapshotError snapshot_different_world(const char* what) { return {SnapshotErrorKind::DifferentWorld, 0, what}; }
inline SnapshotError snapshot_out_of_range(const char* what) { return {SnapshotErrorKind::OutOfRange, 0, what}; }

// The byte cursor of every reader.
class SnapshotReader {
 public:
  explicit SnapshotReader(std::span<const uint8_t> bytes, size_t position = 0) : bytes_(bytes), pos_(position) {}

  size_t position() const { return pos_; }
  size_t left() const { return bytes_.size() - pos_; }
  bool failed() const { return error_.has_value(); }
  const std::optional<SnapshotError>& error() const { return error_; }
  // Keeps the first error only.
  void fail(const SnapshotError& e) {
    if (!error_) error_ = e;
  }

  uint8_t u8() { return static_cast<uint8_t>(take<1>()); }
  uint16_t u16() { return static_cast<uint16_t>(take<2>()); }
  uint32_t u32() { return static_cast<uint32_t>(take<4>()); }
  uint64_t u64() { return take<8>(); }
  bool boolean() { return u8() != 0; }
  // An Option tag: 0 none, 1 present, anything else NoVariant "Option".
  bool option() {
    const uint8_t tag = u8();
    if (tag > 1) fail(snapshot_no_variant("Option", tag));
    return tag == 1;
  }
  // An enumeration byte of 0..max; above it NoVariant with the enumeration's name (0 is returned).
  uint8_t enumeration(uint8_t max, const char* name) {
    const uint8_t b = u8();
    if (b > max) {
      fail(snapshot_no_variant(name, b));
      return 0;
    }
    return b;
  }
  // The u32 count of a counted list, refused (EndsMidField, count 0) when it exceeds the bytes left.
  uint32_t count() {
    const uint32_t n = u32();
    if (failed()) return 0;
    if (n > left()) {
      fail(snapshot_ends_mid_field(4));
      return 0;
    }
    return n;
  }
  // n little-endian words of `Word` (nothing on failure): a whole fixed array in one step.
  template <class Word>
  void words(Word* out, size_t n) {
    if constexpr (std::endian::native == std::endian::little) {
      bytes(reinterpret_cast<uint8_t*>(out), n * sizeof(Word));
    } else {
      for (size_t i = 0; i < n; ++i) out[i] = static_cast<Word>(take<sizeof(Word)>());
    }
  }
  // n raw bytes (nothing on failure).
  void bytes(uint8_t* out, size_t n) {
    if (failed()) return;
    if (left() < n) {
      fail(snapshot_ends_mid_field(n));
      pos_ = bytes_.size();
      return;
    }
    if (n != 0) std::memcpy(out, bytes_.data() + pos_, n);
    pos_ += n;
  }

 private:
  template <size_t Width>
  uint64_t take() {
    if (failed()) return 0;
    if (left() < Width) {
      fail(snapshot_ends_mid_field(Width));
      pos_ = bytes_.size();
      return 0;
    }
    uint64_t v = 0;
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(&v, bytes_.data() + pos_, Width);
    } else {
      for (size_t i = 0; i < Width; ++i) v |= uint64_t{bytes_[pos_ + i]} << (8 * i);
    }
    pos_ += Width;
    return v;
  }

  std::span<const uint8_t> bytes_;
  size_t pos_ = 0;
  std::optional<SnapshotError> error_;
};

// Appends values in the snapshot encoding.
struct SnapshotWriter {
  std::vector<uint8_t>& out;

  // The low Width bytes of v, appended in one step.
  template <size_t Width>
  void put(uint64_t v) {
    const size_t at = out.size();
    out.resize(at + Width);
    for (size_t i = 0; i < Width; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
  }
  // n words of `Word`, little-endian, in one step.
  template <class Word>
  void words(const Word* p, size_t n) {
    if constexpr (std::endian::native == std::endian::little) {
      raw(reinterpret_cast<const uint8_t*>(p), n * sizeof(Word));
    } else {
      for (size_t i = 0; i < n; ++i) put<sizeof(Word)>(p[i]);
    }
  }
  void u8(uint8_t v) { out.push_back(v); }
  void u16(uint16_t v) { put<2>(v); }
  void u32(uint32_t v) { put<4>(v); }
  void u64(uint64_t v) { put<8>(v); }
  void boolean(bool v) { out.push_back(v ? 1 : 0); }
  void raw(const uint8_t* p, size_t n) { out.insert(out.end(), p, p + n); }
};

// ---- Wires: one walk, two directions ----

// Writes each visited member. Walks take members by reference; a WireOut never changes them.
struct WireOut {
  static constexpr bool reading = false;
  SnapshotWriter w;

  bool failed() const { return false; }
  void u8(uint8_t& v) { w.u8(v); }
  void flag(uint8_t& v) { w.boolean(v != 0); }  // a byte member stored as a bool
  void flag(bool& v) { w.boolean(v); }
  void u16(uint16_t& v) { w.u16(v); }
  void i16(int16_t& v) { w.u16(static_cast<uint16_t>(v)); }
  void u32(uint32_t& v) { w.u32(v); }
  void i32(int32_t& v) { w.u32(static_cast<uint32_t>(v)); }
  void f32(float& v) { w.u32(std::bit_cast<uint32_t>(v)); }
  void u64(uint64_t& v) { w.u64(v); }
  void enumeration(uint8_t& v, uint8_t, const char*) { w.u8(v); }
  // Writes the tag; returns whether the value follows.
  bool option(bool present) {
    w.u8(present ? 1 : 0);
    return present;
  }
  void raw(uint8_t* p, size_t n) { w.raw(p, n); }
  void u16s(uint16_t* p, size_t n) { w.words(p, n); }
  void u32s(uint32_t* p, size_t n) { w.words(p, n); }
  // The count of a counted list of n elements.
  uint32_t count(size_t n) {
    w.u32(static_cast<uint32_t>(n));
    return static_cast<uint32_t>(n);
  }
};

// Reads each visited member into place.
struct WireIn {
  static constexpr bool reading = true;
  SnapshotReader& r;

  bool failed() const { return r.failed(); }
  void u8(uint8_t& v) { v = r.u8(); }
  void flag(uint8_t& v) { v = r.boolean() ? 1 : 0; }
  void flag(bool& v) { v = r.boolean(); }
  void u16(uint16_t& v) { v = r.u16(); }
  void i16(int16_t& v) { v = static_cast<int16_t>(r.u16()); }
  void u32(uint32_t& v) { v = r.u32(); }
  void i32(int32_t& v) { v = static_cast<int32_t>(r.u32()); }
  void f32(float& v) { v = std::bit_cast<float>(r.u32()); }
  void u64(uint64_t& v) { v = r.u64(); }
  void enumeration(uint8_t& v, uint8_t max, const char* name) { v = r.enumeration(max, name); }
  bool option(bool) { return r.option(); }
  void raw(uint8_t* p, size_t n) { r.bytes(p, n); }
  void u16s(uint16_t* p, size_t n) { r.words(p, n); }
  void u32s(uint32_t* p, size_t n) { r.words(p, n); }
  uint32_t count(size_t) { return r.count(); }
};

// Fixed arrays: the elements in order, no count.
template <class Wire, size_t N>
void wire_u16s(Wire& v, std::array<uint16_t, N>& a) {
  v.u16s(a.data(), N);
}
template <class Wire, size_t N>
void wire_i16s(Wire& v, std::array<int16_t, N>& a) {
  for (auto& x : a) v.i16(x);
}
template <class Wire, size_t N>
void wire_i32s(Wire& v, std::array<int32_t, N>& a) {
  for (auto& x : a) v.i32(x);
}
template <class Wire, size_t N>
void wire_u32s(Wire& v, std::array<uint32_t, N>& a) {
  v.u32s(a.data(), N);
}
template <class Wire, size_t N>
void wire_bytes(Wire& v, std::array<uint8_t, N>& a) {
  v.raw(a.data(), N);
}
template <class Wire, size_t N>
void wire_flags(Wire& v, std::array<uint8_t, N>& a) {
  for (auto& x : a) v.flag(x);
}

// A counted list: u32 count, then the elements; `min_wire` is the smallest wire size of one
// element. Reading builds a new list that replaces `list` (room is reserved only when the count
// times that size fits the bytes left); the list is left alone on failure.
template <class Wire, class T, class Elem>
void wire_counted(Wire& v, std::vector<T>& list, size_t min_wire, Elem&& elem) {
  if constexpr (!Wire::reading) {
    v.count(list.size());
    for (T& x : list) elem(x);
  } else {
    const uint32_t n = v.count(0);
    std::vector<T> fresh;
    if (uint64_t{n} * min_wire <= v.r.left()) fresh.reserve(n);
    for (uint32_t i = 0; i < n && !v.failed(); ++i) {
      T x{};
      elem(x);
      fresh.push_back(std::move(x));
    }
    if (!v.failed()) list = std::move(fresh);
  }
}

// A byte string: u32 length and the bytes.
template <class Wire>
void wire_byte_string(Wire& v, std::vector<uint8_t>& bytes) {
  if constexpr (!Wire::reading) {
    v.count(bytes.size());
    if (!bytes.empty()) v.raw(bytes.data(), bytes.size());
  } else {
    const uint32_t n = v.count(0);
    if (v.failed()) return;
    std::vector<uint8_t> fresh(n);
    if (n != 0) v.raw(fresh.data(), n);
    if (!v.failed()) bytes = std::move(fresh);
  }
}

}  // namespace ruv::sim
