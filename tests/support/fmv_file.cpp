/*
 * Builds a movie front to back in one byte vector: a file header, then for each picture a frame
 * header followed by its chunks. A frame's chunks are gathered in their own buffer first, because
 * the frame header in front of them carries their total size and their count.
 */
#include "support/fmv_file.hpp"

namespace ruv::test {

namespace {

using Bytes = std::vector<uint8_t>;

void put_le16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

void put_le32(Bytes& b, uint32_t v) {
  put_le16(b, v & 0xFFFF);
  put_le16(b, v >> 16);
}

Bytes chunk(uint16_t type, const Bytes& payload) {
  Bytes b;
  // The stored size counts its own 4 bytes and the 2-byte type too: a 768-byte palette makes a
  // payload of 772 and a size of 778.
  put_le32(b, static_cast<uint32_t>(payload.size() + 6));
  put_le16(b, type);
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}

}  // namespace

Bytes fmv_movie(uint16_t width, uint16_t height, const std::vector<Bytes>& pictures, const std::optional<Bytes>& palette) {
  Bytes file;
  put_le32(file, 12);
  put_le16(file, 0xAF12);
  put_le16(file, static_cast<uint32_t>(pictures.size()));
  put_le16(file, width);
  put_le16(file, height);
  for (size_t k = 0; k < pictures.size(); ++k) {
    Bytes chunks;
    uint32_t count = 0;
    if (k == 0 && palette) {
      Bytes payload;
      put_le16(payload, 1);       // one packet
      payload.push_back(0);    // skip no entry
      payload.push_back(0);    // 256 entries
      payload.insert(payload.end(), palette->begin(), palette->end());
      const Bytes c = chunk(4, payload);
      chunks.insert(chunks.end(), c.begin(), c.end());
      ++count;
    }
    const Bytes copy = chunk(16, pictures[k]);
    chunks.insert(chunks.end(), copy.begin(), copy.end());
    ++count;
    put_le32(file, static_cast<uint32_t>(16 + chunks.size()));
    put_le16(file, 0xF1FA);
    put_le16(file, count);
    // Eight zero bytes fill the frame header up to the 16 bytes that its size field counts.
    file.resize(file.size() + 8, 0);
    file.insert(file.end(), chunks.begin(), chunks.end());
  }
  return file;
}

}  // namespace ruv::test
