/*
 * Writes bundle folders for tests: temporary directories, binary members and the JSON that
 * describes them. The JSON is put together by hand as strings, with quoted, f32_text and
 * opt_string covering text, floats and missing values. The bundle writers send their files through
 * write_member, which creates folders and throws on failure; members whose content doesn't matter
 * are filled by pattern_bytes. A TempDir removes its folder when it is destroyed, so it has to
 * outlive any use of the files inside.
 */
#include "support/bundle_dir.hpp"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "import/bake.hpp"

namespace ruv::test {

namespace fs = std::filesystem;

namespace {

// Escapes just the quote and the backslash; other bytes go out as they are, so the text must hold
// no control characters.
void quoted(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
}

std::string f32_text(float value) {
  char buf[32];
  // Nine significant digits are enough to read the same float back: 0.1f gives 0.100000001.
  std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(value));
  std::string text = buf;
  // Whole numbers get a fraction, 2 becoming 2.0, while 1e+10 is left as it is. The value must be
  // finite, as JSON has no form for others.
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

// A present but empty string gives two quotes, not null.
void opt_string(std::string& out, const std::optional<std::string>& text) {
  if (text) {
    quoted(out, *text);
  } else {
    out += "null";
  }
}

}  // namespace

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "ruv-test-XXXXXX").string();
  // mkdtemp replaces the six X in place and creates the folder, so the buffer must be writable and
  // the path is taken only after the call.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code form reports file system failures without throwing, which would end the program
  // from a destructor; the code is then dropped.
  fs::remove_all(path_, ec);
}

void write_member(const fs::path& dir, std::string_view name, std::span<const uint8_t> bytes) {
  const fs::path path = dir / name;
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // One check covers open and write: a stream that failed to open stays failed through the write.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

void write_member(const fs::path& dir, std::string_view name, std::string_view text) {
  write_member(dir, name, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

std::vector<uint8_t> pattern_bytes(uint64_t size, uint8_t seed) {
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  // 31 is odd, so 256 bytes in a row hold each value once, and then the pattern repeats. Seed 1
  // gives 1, 32, 63; another seed shifts the values, so members of equal size differ.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 31 + seed);
  return bytes;
}

void write_sized_member(const fs::path& dir, std::string_view name, uint64_t size, uint8_t seed) {
  write_member(dir, name, pattern_bytes(size, seed));
}

std::string manifest_json(std::string_view variant, std::string_view game) {
  std::string out = "{\"format_version\":1,\"bake_epoch\":" + std::to_string(import::kBakeEpoch) + ",\"variant\":";
  quoted(out, variant);
  out += ",\"game\":";
  quoted(out, game);
  out += ",\"importer\":{\"name\":\"ruv-import\",\"version\":\"0.1\"},";
  out += "\"sources\":[{\"file\":\"DATA/PAL0-0.DAT\",\"sha256\":\"00\"}]}";
  return out;
}

std::string sprite_index_json(const formats::SpriteIndex& index) {
  std::string out = "{\"atlas_width\":" + std::to_string(index.atlas_width) +
                    ",\"atlas_height\":" + std::to_string(index.atlas_height) + ",\"sprites\":[";
  for (size_t i = 0; i < index.sprites.size(); ++i) {
    const formats::SpriteEntry& s = index.sprites[i];
    // A comma goes before each item but the first, so an empty list gives [] and no comma trails.
    // The other lists here are joined the same way.
    if (i > 0) out += ',';
    out += "{\"id\":" + std::to_string(s.id) + ",\"group\":" + std::to_string(s.group) +
           ",\"width\":" + std::to_string(s.width) + ",\"height\":" + std::to_string(s.height) +
           ",\"flags\":" + std::to_string(s.flags) + ",\"frames\":[";
    for (size_t f = 0; f < s.frames.size(); ++f) {
      if (f > 0) out += ',';
      out += "{\"x\":" + std::to_string(s.frames[f].x) + ",\"y\":" + std::to_string(s.frames[f].y) + "}";
    }
    out += "]}";
  }
  out += "],\"pointer_base\":" + std::to_string(index.pointer_base) + "}";
  return out;
}

std::string terrain_atlas_json(uint32_t cell, uint32_t width, uint32_t cells) {
  return "{\"cell\":" + std::to_string(cell) + ",\"width\":" + std::to_string(width) +
         ",\"cells\":" + std::to_string(cells) + "}";
}

std::string impostor_index_json(const formats::ImpostorIndex& index) {
  std::string out = "{\"version\":" + std::to_string(index.version) +
                    ",\"atlas_width\":" + std::to_string(index.atlas_width) +
                    ",\"atlas_height\":" + std::to_string(index.atlas_height) + ",\"pixels\":";
  // A value other than rgba8 is written as indexed8, so a new pixel format needs its own case
  // here.
  out += index.pixels == formats::ImpostorPixels::rgba8 ? "\"rgba8\"" : "\"indexed8\"";
  out += ",\"images\":[";
  for (size_t i = 0; i < index.images.size(); ++i) {
    const formats::ImpostorImage& im = index.images[i];
    if (i > 0) out += ',';
    out += "{\"x\":" + std::to_string(im.x) + ",\"y\":" + std::to_string(im.y) + ",\"w\":" + std::to_string(im.w) +
           ",\"h\":" + std::to_string(im.h) + ",\"anchor\":[" + f32_text(im.anchor[0]) + "," +
           f32_text(im.anchor[1]) + "]}";
  }
  out += "],\"clips\":[";
  for (size_t i = 0; i < index.clips.size(); ++i) {
    const formats::Clip& c = index.clips[i];
    if (i > 0) out += ',';
    out += "{\"first\":" + std::to_string(c.first) + ",\"len\":" + std::to_string(c.len) + ",\"playback\":";
    out += c.playback == formats::ClipPlayback::flc_loop ? "\"flc_loop\"}" : "\"still\"}";
  }
  out += "],\"models\":[";
  for (size_t i = 0; i < index.models.size(); ++i) {
    const formats::ImpostorModel& m = index.models[i];
    if (i > 0) out += ',';
    out += "{\"key\":{\"sprite_base\":" + std::to_string(m.key.sprite_base) +
           ",\"draw_type\":" + std::to_string(m.key.draw_type) + "},\"yaw_sectors\":" + std::to_string(m.yaw_sectors) +
           ",\"pitches\":[";
    for (size_t p = 0; p < m.pitches.size(); ++p) {
      if (p > 0) out += ',';
      out += f32_text(m.pitches[p]);
    }
    out += "],\"poses\":" + std::to_string(m.poses) + ",\"cells\":[";
    for (size_t c = 0; c < m.cells.size(); ++c) {
      if (c > 0) out += ',';
      // The clip is an optional index, so 0 is a real clip and only a missing one gives null. The
      // mirror key is written just for mirrored cells.
      out += "{\"clip\":" + (m.cells[c].clip ? std::to_string(*m.cells[c].clip) : std::string("null"));
      if (m.cells[c].mirror) out += ",\"mirror\":true";
      out += "}";
    }
    out += "]}";
  }
  out += "]}";
  return out;
}

void write_sound_bundle(const std::filesystem::path& dir, std::string_view variant, std::string_view game,
                        uint32_t bank, std::span<const uint32_t> ids, uint32_t length) {
  write_member(dir, "bundle.json", manifest_json(variant, game));
  formats::SoundIndex index;
  index.sample_rate = 22050;
  index.encoding = "u8";
  formats::SoundBankIndex entries{bank, {}};
  // Sounds lie end to end in the order of ids: the count so far times length gives the offset, so
  // three ids with length 100 start at 0, 100 and 200. This matches sounds.bin, which holds length
  // bytes per id.
  for (const uint32_t id : ids)
    entries.entries.push_back({id, "s" + std::to_string(id), static_cast<uint32_t>(entries.entries.size()) * length, length});
  index.banks.push_back(std::move(entries));
  write_member(dir, "sounds.bin", std::vector<uint8_t>(size_t{length} * ids.size(), 200));
  write_member(dir, "sounds.json", sound_index_json(index));
}

std::string sound_index_json(const formats::SoundIndex& index) {
  std::string out = "{\"sample_rate\":" + std::to_string(index.sample_rate) + ",\"encoding\":";
  quoted(out, index.encoding);
  out += ",\"banks\":[";
  for (size_t b = 0; b < index.banks.size(); ++b) {
    if (b > 0) out += ',';
    out += "{\"bank\":" + std::to_string(index.banks[b].bank) + ",\"entries\":[";
    for (size_t e = 0; e < index.banks[b].entries.size(); ++e) {
      const formats::SoundEntry& s = index.banks[b].entries[e];
      if (e > 0) out += ',';
      out += "{\"id\":" + std::to_string(s.id) + ",\"name\":";
      quoted(out, s.name);
      out += ",\"offset\":" + std::to_string(s.offset) + ",\"len\":" + std::to_string(s.len) + "}";
    }
    out += "]}";
  }
  out += "]}";
  return out;
}

std::string music_index_json(const formats::MusicIndex& index) {
  std::string out = "{\"tracks\":[";
  for (size_t i = 0; i < index.tracks.size(); ++i) {
    const formats::MusicTrack& t = index.tracks[i];
    if (i > 0) out += ',';
    out += "{\"bank\":" + std::to_string(t.bank) + ",\"name\":";
    quoted(out, t.name);
    out += ",\"file\":";
    quoted(out, t.file);
    // The three optional file keys are written for each track, as null when unset, so the set of
    // keys doesn't vary.
    out += ",\"danger_file\":";
    opt_string(out, t.danger_file);
    out += ",\"gm_file\":";
    opt_string(out, t.gm_file);
    out += ",\"gm_danger_file\":";
    opt_string(out, t.gm_danger_file);
    out += ",\"source\":";
    quoted(out, t.source);
    out += "}";
  }
  out += "]}";
  return out;
}

std::string speech_index_json(const formats::SpeechIndex& index) {
  std::string out = "{\"clips\":[";
  for (size_t i = 0; i < index.clips.size(); ++i) {
    const formats::SpeechClip& c = index.clips[i];
    if (i > 0) out += ',';
    out += "{\"row\":" + std::to_string(c.row) + ",\"segment\":" + std::to_string(c.segment) + ",\"file\":";
    quoted(out, c.file);
    out += ",\"ms\":" + std::to_string(c.ms) + ",\"source\":";
    quoted(out, c.source);
    out += "}";
  }
  out += "]}";
  return out;
}

void write_minimal_world_bundle(const fs::path& dir, std::string_view variant) {
  write_member(dir, "bundle.json", manifest_json(variant));
  // Each member gets its own seed, so mixing up two files shows in the first byte: 1, 2 or 3.
  write_sized_member(dir, "palette.bin", 1024, 1);
  write_sized_member(dir, "shade-lut.bin", 16384, 2);
  write_sized_member(dir, "tile-colors.bin", 256, 3);
}

void write_sprite_atlas(const fs::path& dir, std::string_view name, const formats::SpriteIndex& index) {
  write_member(dir, std::string(name) + ".json", sprite_index_json(index));
  // One byte per pixel: 256 by 128 gives 32768. Widening to 64 bits before the product keeps large
  // sizes from wrapping.
  write_sized_member(dir, std::string(name) + ".bin", uint64_t{index.atlas_width} * index.atlas_height, 4);
}

void write_impostor_pack(const fs::path& dir, const formats::ImpostorPack& pack) {
  write_member(dir, "impostors.json", impostor_index_json(pack.index));
  write_member(dir, "impostors.bin", pack.atlas);
}

std::string sha256sum(const fs::path& file) {
  // Single quotes keep a path with spaces as one argument for the shell.
  const std::string command = "sha256sum '" + file.string() + "'";
  std::FILE* pipe = popen(command.c_str(), "r");
  // The failure comes back as text that can't equal a digest, so a comparison with one fails.
  if (pipe == nullptr) return "popen failed";
  char buf[128] = {};
  // The tool prints 64 hex digits and then the file name; reading 64 bytes keeps the digest alone.
  // For a file it can't read it prints nothing to standard output, so the result is empty.
  const size_t n = std::fread(buf, 1, 64, pipe);
  pclose(pipe);
  return std::string(buf, n);
}

}  // namespace ruv::test
