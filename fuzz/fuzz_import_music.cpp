// Music readers and Standard MIDI writers over arbitrary bytes. The first byte chooses the road:
// 0, an HMP file written with volume overrides taken from the next 16 bytes; 1, an XMI container
// whose songs are written in all three layers; 2, a MUSIC.DAT read at the bank the second byte
// gives, its songs written too. Notices are dropped.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "import/smf.hpp"
#include "import/vn2_music.hpp"
#include "harness.hpp"

namespace fuzz_import_music {

namespace {

void write_layers(const ruv::import::XmiSong& song) {
  using ruv::import::XmiLayer;
  for (XmiLayer layer : {XmiLayer::all, XmiLayer::base, XmiLayer::danger}) (void)ruv::import::write_xmi_smf(song, layer);
}

void quiet(std::string_view) {}

}  // namespace

RUV_FUZZ_ENTRY(data, size) {
  using namespace ruv::import;
  if (size < 2) return 0;
  const std::span<const uint8_t> rest(data + 1, size - 1);
  switch (data[0] % 3) {
    case 0: {
      if (rest.size() < 16) return 0;
      ChannelVolumeOverrides overrides;
      for (int c = 0; c < 16; ++c) {
        overrides.channels[c] = {static_cast<uint8_t>(rest[c] >> 7), static_cast<uint8_t>(rest[c] & 0x7F)};
      }
      auto song = parse_hmp(rest.subspan(16));
      if (song) (void)build_hmp_smf(*song, overrides);
      break;
    }
    case 1: {
      auto bodies = parse_xmi_container(rest);
      if (!bodies) break;
      for (auto body : *bodies) {
        auto song = parse_xmi_events(body, quiet);
        if (song) write_layers(*song);
      }
      break;
    }
    case 2: {
      auto songs = read_vn2_music_dat(rest.subspan(1), rest[0] % 4, quiet);
      if (!songs) break;
      for (const auto& named : *songs) write_layers(named.song);
      break;
    }
  }
  return 0;
}

}  // namespace fuzz_import_music
