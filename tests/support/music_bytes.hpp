#pragma once
// Byte builders for the music fixtures: IFF chunks (XMI), HMP files and their deltas.
#include <cstdint>
#include <string>
#include <vector>

namespace ruv::test {

using Bytes = std::vector<uint8_t>;

inline Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// An IFF chunk: 4-byte tag, big-endian body size, the body, a pad byte after an odd body.
inline Bytes iff(const std::string& tag, const Bytes& body) {
  Bytes out(tag.begin(), tag.end());
  const auto size = static_cast<uint32_t>(body.size());
  for (int i = 3; i >= 0; --i) out.push_back(static_cast<uint8_t>(size >> (8 * i)));
  out.insert(out.end(), body.begin(), body.end());
  if (size % 2) out.push_back(0);
  return out;
}

inline void put_le32(Bytes& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// An HMP delta: little-endian 7-bit groups, bit 7 set on the last byte.
inline Bytes hmp_delta(uint32_t value) {
  Bytes out;
  while (value >= 0x80) {
    out.push_back(static_cast<uint8_t>(value & 0x7F));
    value >>= 7;
  }
  out.push_back(static_cast<uint8_t>(value | 0x80));
  return out;
}

// An HMP file: the 776-byte header (signature, track count at 48, tick rate at 56) and one chunk
// per track (chunk number, length with the 12-byte chunk header, a zero word, the data).
inline Bytes hmp_file(uint32_t tick_rate, const std::vector<Bytes>& tracks) {
  Bytes out(776, 0);
  const std::string signature = "HMIMIDIP";
  std::copy(signature.begin(), signature.end(), out.begin());
  for (int i = 0; i < 4; ++i) {
    out[48 + i] = static_cast<uint8_t>(tracks.size() >> (8 * i));
    out[56 + i] = static_cast<uint8_t>(tick_rate >> (8 * i));
  }
  for (std::size_t r = 0; r < tracks.size(); ++r) {
    put_le32(out, static_cast<uint32_t>(r));
    put_le32(out, static_cast<uint32_t>(12 + tracks[r].size()));
    put_le32(out, 0);
    out.insert(out.end(), tracks[r].begin(), tracks[r].end());
  }
  return out;
}

// A Standard MIDI variable-length quantity: big-endian 7-bit groups, bit 7 set on all but the last.
inline Bytes smf_vlq(uint32_t value) {
  Bytes groups;
  do {
    groups.push_back(static_cast<uint8_t>(value & 0x7F));
    value >>= 7;
  } while (value != 0);
  Bytes out;
  for (std::size_t i = groups.size(); i-- > 1;) out.push_back(groups[i] | 0x80);
  out.push_back(groups[0]);
  return out;
}

// A Standard MIDI File: "MThd" of six bytes (format, track count, division), one "MTrk" per
// body given (the bodies are written as they are, end-of-track included or not).
inline Bytes smf_file(uint16_t format, uint16_t division, const std::vector<Bytes>& tracks) {
  Bytes out = {'M', 'T', 'h', 'd', 0, 0, 0, 6};
  for (uint16_t v : {format, static_cast<uint16_t>(tracks.size()), division}) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
  }
  for (const Bytes& body : tracks) {
    out.insert(out.end(), {'M', 'T', 'r', 'k'});
    const auto size = static_cast<uint32_t>(body.size());
    for (int i = 3; i >= 0; --i) out.push_back(static_cast<uint8_t>(size >> (8 * i)));
    out.insert(out.end(), body.begin(), body.end());
  }
  return out;
}

}  // namespace ruv::test
