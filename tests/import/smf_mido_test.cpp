// Songs of random XMI event streams and HMP files, written as Standard MIDI Files for the mido
// oracle (smf_oracle.py), with their song records as JSON lines.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "import/smf.hpp"
#include "support/music_bytes.hpp"

namespace ruv::import::smf_mido_test {
namespace {

using test::Bytes;

// Splits the value into 7-bit groups, lowest first, then writes them in reverse with the top bit
// set on each group but the last. 200 gives the groups 0x48 and 0x01 and is written 0x81 0x48. The
// do-while makes zero come out as a single 0x00 byte.
void put_vlq(Bytes& out, uint32_t value) {
  Bytes groups;
  do {
    groups.push_back(value & 0x7F);
    value >>= 7;
  } while (value != 0);
  // The test runs before the decrement, so the body sees the indexes size - 1 down to 1 and leaves
  // group 0 for the line below.
  for (std::size_t i = groups.size(); i-- > 1;) out.push_back(groups[i] | 0x80);
  out.push_back(groups[0]);
}

// A random EVNT body: summed delays, every event kind, driver controllers, tempo changes,
// skipped metas and system exclusive blocks, then the end-of-track.
Bytes random_xmi_events(std::mt19937& rng) {
  // The result is a byte, so n must not exceed 256.
  auto r = [&](uint32_t n) { return static_cast<uint8_t>(rng() % n); };
  Bytes out;
  const int count = 20 + static_cast<int>(rng() % 200);
  for (int i = 0; i < count; ++i) {
    // Zero to three delay bytes, to be summed by the parser. They stay below 0x80, so none can be
    // taken for a status byte.
    for (int d = r(4); d > 0; --d) out.push_back(r(0x80));
    const uint8_t channel = r(16);
    switch (rng() % 12) {
      case 0:
      case 1:
      case 2:
        // Velocity is 1 to 127 here because a duration follows the note. Velocity 0 has its own
        // case, which writes no duration.
        out.insert(out.end(), {static_cast<uint8_t>(0x90 | channel), r(128), static_cast<uint8_t>(1 + r(127))});
        // A quarter of the durations range up to 99999 ticks and so reach three length bytes; the
        // others stay below 200 and take one or two.
        put_vlq(out, rng() % 4 == 0 ? rng() % 100000 : rng() % 200);
        break;
      case 3: out.insert(out.end(), {static_cast<uint8_t>(0x90 | channel), r(128), 0}); break;
      case 4: out.insert(out.end(), {static_cast<uint8_t>(0x80 | channel), r(128), r(128)}); break;
      case 5: {
        // Half of the controller numbers are drawn from 107 to 121, a range that a uniform draw
        // over 128 numbers would seldom hit.
        const uint8_t number = rng() % 2 ? static_cast<uint8_t>(107 + r(15)) : r(128);
        out.insert(out.end(), {static_cast<uint8_t>(0xB0 | channel), number, r(128)});
        break;
      }
      case 6: out.insert(out.end(), {static_cast<uint8_t>(0xC0 | channel), r(128)}); break;
      case 7: out.insert(out.end(), {static_cast<uint8_t>(0xD0 | channel), r(128)}); break;
      case 8: out.insert(out.end(), {static_cast<uint8_t>(0xA0 | channel), r(128), r(128)}); break;
      case 9: out.insert(out.end(), {static_cast<uint8_t>(0xE0 | channel), r(128), r(128)}); break;
      case 10: {
        // The range is 1 to 0xFFFFFF: zero is left out, and the largest value still fills exactly
        // the three bytes written below.
        const uint32_t tempo = 1 + rng() % 0xFFFFFF;
        out.insert(out.end(), {0xFF, 0x51, 0x03, static_cast<uint8_t>(tempo >> 16), static_cast<uint8_t>(tempo >> 8),
                               static_cast<uint8_t>(tempo)});
        break;
      }
      case 11: {
        const uint8_t length = r(6);
        out.insert(out.end(), {static_cast<uint8_t>(rng() % 2 ? 0xF0 : 0xFF)});
        // A meta event carries a type byte between its status and its length, while a system
        // exclusive block goes straight to the length.
        if (out.back() == 0xFF) out.push_back(0x01);
        put_vlq(out, length);
        for (int k = 0; k < length; ++k) out.push_back(r(128));
        break;
      }
    }
  }
  out.insert(out.end(), {static_cast<uint8_t>(r(0x80)), 0xFF, 0x2F, 0x00});
  return out;
}

// A random HMP file of 1 to 4 tracks.
Bytes random_hmp(std::mt19937& rng, uint32_t tick_rate) {
  auto r = [&](uint32_t n) { return static_cast<uint8_t>(rng() % n); };
  std::vector<Bytes> tracks(1 + rng() % 4);
  for (Bytes& track : tracks) {
    const int count = static_cast<int>(rng() % 150);
    for (int i = 0; i < count; ++i) {
      // One delta in five may run to 29999 ticks, so that deltas of several bytes occur beside the
      // short ones.
      const Bytes delta = test::hmp_delta(rng() % 5 == 0 ? rng() % 30000 : rng() % 40);
      track.insert(track.end(), delta.begin(), delta.end());
      const uint8_t channel = r(16);
      switch (rng() % 9) {
        case 0: track.insert(track.end(), {static_cast<uint8_t>(0x80 | channel), r(128), r(128)}); break;
        case 1:
        // Velocity may be 0 here and nothing follows the note, unlike the XMI stream, where a
        // sounding note carries a duration.
        case 2: track.insert(track.end(), {static_cast<uint8_t>(0x90 | channel), r(128), r(128)}); break;
        // A third of the controllers are forced to number 7, channel volume, because that is the
        // controller the volume overrides replace.
        case 3: track.insert(track.end(), {static_cast<uint8_t>(0xB0 | channel), static_cast<uint8_t>(rng() % 3 ? r(128) : 7), r(128)}); break;
        case 4: track.insert(track.end(), {static_cast<uint8_t>(0xC0 | channel), r(128)}); break;
        case 5: track.insert(track.end(), {static_cast<uint8_t>(0xE0 | channel), r(128), r(128)}); break;
        case 6: track.insert(track.end(), {static_cast<uint8_t>(0xA0 | channel), r(128), r(128)}); break;
        case 7: track.insert(track.end(), {static_cast<uint8_t>(0xD0 | channel), r(128)}); break;
        case 8: {
          const uint8_t length = r(5);
          track.insert(track.end(), {0xFF, 0x01, length});
          // The payload takes the full byte range, so it can contain values that look like status
          // bytes. A parser has to skip it by its length.
          for (int k = 0; k < length; ++k) track.push_back(r(256));
          break;
        }
      }
    }
    const Bytes end = test::hmp_delta(rng() % 3 ? rng() % 50 : 0);
    track.insert(track.end(), end.begin(), end.end());
    track.insert(track.end(), {0xFF, 0x2F, 0x00});
  }
  return test::hmp_file(tick_rate, tracks);
}

// The stream is a temporary, so the file is flushed and closed when the statement ends. Binary
// mode keeps 0x0A bytes from being translated.
void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Builds one JSON line by hand. Nothing is escaped, so file and layer must be plain names, as the
// ones made below are. The events are those of the whole song whichever layer was written;
// layer_mask lets the consumer work out what belongs in the file.
std::string xmi_record(const std::string& file, const char* layer, const XmiSong& song) {
  std::string s = "{\"kind\": \"xmi\", \"file\": \"" + file + "\", \"layer\": \"" + layer +
                  "\", \"division\": 60, \"end_tick\": " + std::to_string(song.end_tick) +
                  ", \"layer_mask\": " + std::to_string(song.layer_mask) + ", \"events\": [";
  for (std::size_t i = 0; i < song.events.size(); ++i) {
    const XmiEvent& e = song.events[i];
    // The kind goes out as its enumerator's number, and position alone gives the fields their
    // meaning. Reordering the enum or this list changes what the consumer reads.
    s += (i ? ", [" : "[") + std::to_string(static_cast<int>(e.kind)) + ", " + std::to_string(e.channel) + ", " +
         std::to_string(e.data1) + ", " + std::to_string(e.data2) + ", " + std::to_string(e.bend) + ", " +
         std::to_string(e.tempo) + ", " + std::to_string(e.tick) + "]";
  }
  return s + "]}\n";
}

// Like xmi_record, but the division is cut to 16 bits, as it is in the file: a tick rate of 70000
// is recorded as 4464.
std::string hmp_record(const std::string& file, const HmpSong& song, const ChannelVolumeOverrides& overrides) {
  std::string s = "{\"kind\": \"hmp\", \"file\": \"" + file + "\", \"division\": " +
                  std::to_string(song.tick_rate & 0xFFFF) + ", \"end_tick\": " + std::to_string(song.end_tick) +
                  ", \"overrides\": [";
  // Sixteen pairs are written whether or not an override is present, so the position in the array
  // is the channel number.
  for (int c = 0; c < 16; ++c) {
    s += (c ? ", [" : "[") + std::to_string(overrides.channels[c].present) + ", " +
         std::to_string(overrides.channels[c].value) + "]";
  }
  s += "], \"events\": [";
  for (std::size_t i = 0; i < song.events.size(); ++i) {
    const HmpEvent& e = song.events[i];
    s += (i ? ", [" : "[") + std::to_string(static_cast<int>(e.kind)) + ", " + std::to_string(e.channel) + ", " +
         std::to_string(e.data) + ", " + std::to_string(e.tick) + ", " + std::to_string(e.track) + "]";
  }
  return s + "]}\n";
}

// Writes the songs into the directory named by RUV_TEST_SMF_DIR, with songs.jsonl listing them.
TEST(ImportSmfOracle, DISABLED_WriteSongs) {
  // The DISABLED_ prefix keeps this test out of normal runs; it has to be asked for, with the
  // directory set and already existing.
  const char* dir_env = std::getenv("RUV_TEST_SMF_DIR");
  ASSERT_NE(dir_env, nullptr);
  const std::string dir = dir_env;
  std::ofstream index(dir + "/songs.jsonl");
  // The fixed seed gives the same songs on each run. Adding or moving a draw changes the songs
  // that come after it.
  std::mt19937 rng(5316);
  for (int n = 0; n < 40; ++n) {
    auto song = parse_xmi_events(random_xmi_events(rng), [](std::string_view) {});
    ASSERT_TRUE(song.ok()) << song.error().message;
    // The first element spells out std::pair to fix the list's type; the other two convert to it.
    for (auto [layer, name] : {std::pair{XmiLayer::all, "all"}, {XmiLayer::base, "base"}, {XmiLayer::danger, "danger"}}) {
      const std::string file = "xmi-" + std::to_string(n) + "-" + name + ".mid";
      write_file(dir + "/" + file, write_xmi_smf(*song, layer));
      index << xmi_record(file, name, *song);
    }
  }
  for (int n = 0; n < 40; ++n) {
    // Rates stay within 1 to 32767, because the top bit of a division would mark it as timecode.
    const uint32_t rate = n == 0 ? 120 : 1 + rng() % 32767;
    auto song = parse_hmp(random_hmp(rng, rate));
    ASSERT_TRUE(song.ok()) << song.error().message;
    ChannelVolumeOverrides overrides;
    // Even-numbered songs keep empty overrides, so both paths through the writer are covered.
    if (n % 2) {
      for (auto& o : overrides.channels) {
        // About a third of the channels are overridden, and a third of those are forced to 0, the
        // value that silences a channel.
        if (rng() % 3 == 0) o = {1, static_cast<uint8_t>(rng() % 3 == 0 ? 0 : rng() % 128)};
      }
    }
    const std::string file = "hmp-" + std::to_string(n) + ".mid";
    write_file(dir + "/" + file, build_hmp_smf(*song, overrides));
    index << hmp_record(file, *song, overrides);
  }
  // Half a second of middle C for the player.
  const HmpSong demo{{{HmpEventKind::program, 0, 0, 0, 0},
                      {HmpEventKind::note_on, 0, 0x643C, 0, 0},
                      {HmpEventKind::note_off, 0, 0x3C, 60, 0}},
                     120,
                     60};
  // The written tempo is one second per quarter note, so 60 ticks at 120 per quarter last half a
  // second. The file is not listed in songs.jsonl.
  write_file(dir + "/demo.mid", build_hmp_smf(demo, {}));
}

}  // namespace
}  // namespace ruv::import::smf_mido_test
