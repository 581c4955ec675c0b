#pragma once
// The second game's SOUND/MUSIC.DAT: the General-MIDI section's banks, each a header block of
// song names and a blob of XMI containers, either of them possibly RNC-packed.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "import/xmi.hpp"
#include "platform/result.hpp"

namespace ruv::import {

// The unpacked bytes of a block that begins "RNC" (any block of 3 or more bytes, so a short
// one is an RNC error), otherwise a copy.
Result<std::vector<uint8_t>> unpack_if_rnc(std::span<const uint8_t> bytes);

struct NamedXmiSong {
  std::string name;  // UTF-8 (the stored bytes are Latin-1)
  XmiSong song;

  friend bool operator==(const NamedXmiSong&, const NamedXmiSong&) = default;
};

// The songs of General-MIDI bank `bank`, in container order.
Result<std::vector<NamedXmiSong>> read_vn2_music_dat(std::span<const uint8_t> file, uint32_t bank,
                                                     const NoticeSink& notice = notice_to_stderr);

}  // namespace ruv::import
