#include "import/soundfont.hpp"

#include <fluidsynth.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <mutex>

#include "import/adlib.hpp"
#include "platform/env.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"

namespace ruv::import {

namespace {

// fluidsynth reports through a process-wide log; its messages are kept (the first error of a
// call explains a failure) and never printed.
thread_local std::string first_error;

void keep_error(int level, const char* message, void*) {
  if ((level == FLUID_ERR || level == FLUID_PANIC) && first_error.empty() && message != nullptr) first_error = message;
}

// The log functions are process-wide: set once, whichever thread renders first.
void quiet_log() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG}) {
      fluid_set_log_function(level, keep_error, nullptr);
    }
  });
}

// Making, loading and freeing settings and synthesisers change the library's process-wide
// state (its one-time tables, the registries its SoundFont loaders set up with the first
// synthesiser and tear down with the last, the cache of sample data that loads of one file
// share), which no two threads may do at once. Rendering runs unlocked, each synthesiser on
// one thread.
std::mutex& library_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::string take_error(const char* fallback) {
  std::string text = first_error.empty() ? std::string(fallback) : first_error;
  first_error.clear();
  return text;
}

// SoundFonts are loaded from memory: the loader's open callback finds the bytes of the load in
// progress on this thread under a fixed name.
constexpr const char* kMemoryName = "<soundfont in memory>";
thread_local std::span<const uint8_t> loading;

struct MemoryFile {
  std::span<const uint8_t> bytes;
  uint64_t position = 0;
};

void* memory_open(const char* name) {
  if (name == nullptr || std::string_view(name) != kMemoryName || loading.data() == nullptr) return nullptr;
  return new MemoryFile{loading, 0};
}

int memory_read(void* buffer, fluid_long_long_t count, void* handle) {
  auto* file = static_cast<MemoryFile*>(handle);
  if (count < 0 || static_cast<uint64_t>(count) > file->bytes.size() - file->position) {
    if (first_error.empty()) first_error = "the data ends at byte " + std::to_string(file->bytes.size());
    return FLUID_FAILED;
  }
  std::copy_n(file->bytes.begin() + static_cast<std::ptrdiff_t>(file->position), count,
              static_cast<uint8_t*>(buffer));
  file->position += static_cast<uint64_t>(count);
  return FLUID_OK;
}

int memory_seek(void* handle, fluid_long_long_t offset, int origin) {
  auto* file = static_cast<MemoryFile*>(handle);
  int64_t base = 0;
  if (origin == SEEK_CUR) base = static_cast<int64_t>(file->position);
  else if (origin == SEEK_END) base = static_cast<int64_t>(file->bytes.size());
  else if (origin != SEEK_SET) return FLUID_FAILED;
  const int64_t target = base + offset;
  if (target < 0 || static_cast<uint64_t>(target) > file->bytes.size()) return FLUID_FAILED;
  file->position = static_cast<uint64_t>(target);
  return FLUID_OK;
}

fluid_long_long_t memory_tell(void* handle) {
  return static_cast<fluid_long_long_t>(static_cast<MemoryFile*>(handle)->position);
}

int memory_close(void* handle) {
  delete static_cast<MemoryFile*>(handle);
  return FLUID_OK;
}

struct SettingsFree {
  void operator()(fluid_settings_t* s) const {
    std::lock_guard lock(library_mutex());
    delete_fluid_settings(s);
  }
};
struct SynthFree {
  void operator()(fluid_synth_t* s) const {
    std::lock_guard lock(library_mutex());
    delete_fluid_synth(s);
  }
};

struct Synth {
  std::unique_ptr<fluid_settings_t, SettingsFree> settings;
  std::unique_ptr<fluid_synth_t, SynthFree> synth;  // destroyed before its settings
};

Result<Synth> make_synth(uint32_t rate) {
  quiet_log();
  first_error.clear();
  Synth s;
  {
    std::lock_guard lock(library_mutex());
    s.settings.reset(new_fluid_settings());
  }
  if (!s.settings) return make_error("synthesiser set-up: " + take_error("settings not created"));
  fluid_settings_t* st = s.settings.get();
  if (fluid_settings_setnum(st, "synth.sample-rate", rate) != FLUID_OK) {
    return make_error("synthesiser set-up: sample rate " + std::to_string(rate) + " refused");
  }
  const bool set = fluid_settings_setnum(st, "synth.gain", 1.0) == FLUID_OK &&
                   fluid_settings_setint(st, "synth.midi-channels", 16) == FLUID_OK &&
                   fluid_settings_setint(st, "synth.polyphony", 256) == FLUID_OK &&
                   fluid_settings_setint(st, "synth.reverb.active", 1) == FLUID_OK &&
                   fluid_settings_setint(st, "synth.chorus.active", 1) == FLUID_OK &&
                   fluid_settings_setint(st, "synth.audio-channels", 1) == FLUID_OK;
  if (!set) return make_error("synthesiser set-up: " + take_error("a standard setting was refused"));
  fluid_sfloader_t* loader = nullptr;
  {
    std::lock_guard lock(library_mutex());
    s.synth.reset(new_fluid_synth(st));
    if (s.synth) loader = new_fluid_defsfloader(st);
    if (loader != nullptr) {
      fluid_sfloader_set_callbacks(loader, memory_open, memory_read, memory_seek, memory_tell, memory_close);
      fluid_synth_add_sfloader(s.synth.get(), loader);
    }
  }
  if (!s.synth) return make_error("synthesiser set-up: " + take_error("synthesiser not created"));
  if (loader == nullptr) return make_error("synthesiser set-up: " + take_error("loader not created"));
  return s;
}

// Loads the bytes and selects the font with presets reset. Error: the loader's text.
Status load_soundfont(Synth& s, std::span<const uint8_t> bytes) {
  if (bytes.empty()) return make_error("empty file");
  first_error.clear();
  loading = bytes;
  int id = FLUID_FAILED;
  {
    std::lock_guard lock(library_mutex());
    id = fluid_synth_sfload(s.synth.get(), kMemoryName, 1);
  }
  loading = {};
  if (id == FLUID_FAILED) return make_error(take_error("the SoundFont was not loaded"));
  first_error.clear();
  return {};
}

uint64_t to_count(double a) {
  if (!(a > 0)) return 0;
  if (a >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(a);
}

struct TimedEvent {
  uint64_t tick;
  const SmfEvent* event;
};

// The merged walk: frames owed before each event (the fraction carried), then the event.
template <class Render, class Event>
void walk(const std::vector<TimedEvent>& list, uint32_t rate, uint32_t q, Render render, Event event) {
  double tempo = 500000;
  double owed = 0;
  uint64_t last = 0;
  for (const TimedEvent& te : list) {
    if (te.tick > last) {
      owed += tempo * static_cast<double>(rate) / 1000000.0 / static_cast<double>(q) *
              static_cast<double>(te.tick - last);
      const uint64_t n = to_count(owed);
      render(n);
      owed -= static_cast<double>(n);
      last = te.tick;
    }
    if (te.event->kind == SmfEventKind::tempo) tempo = te.event->tempo;
    event(*te.event);
  }
}

uint32_t quarter_ticks(const SmfFile& file) { return file.division == 0 ? 1 : file.division; }

// Every track's events at their absolute ticks, ordered by tick, track order kept on equal ticks.
std::vector<TimedEvent> merged_events(const SmfFile& file) {
  std::vector<TimedEvent> list;
  for (const auto& track : file.tracks) {
    uint64_t tick = 0;
    for (const SmfEvent& e : track) {
      tick += e.delta;
      list.push_back({tick, &e});
    }
  }
  std::stable_sort(list.begin(), list.end(), [](const TimedEvent& a, const TimedEvent& b) { return a.tick < b.tick; });
  return list;
}

uint64_t saturating_add(uint64_t a, uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }

uint64_t frames_of(const std::vector<TimedEvent>& list, uint32_t rate, uint32_t q) {
  uint64_t total = 0;
  walk(list, rate, q, [&](uint64_t n) { total = saturating_add(total, n); }, [](const SmfEvent&) {});
  return saturating_add(total, rate);
}

void send(fluid_synth_t* synth, const SmfEvent& e) {
  const int channel = e.status & 0x0F;
  switch (e.status & 0xF0) {
    case 0x80: fluid_synth_noteoff(synth, channel, e.data1); break;
    case 0x90:
      if (e.data2 == 0) fluid_synth_noteoff(synth, channel, e.data1);
      else fluid_synth_noteon(synth, channel, e.data1, e.data2);
      break;
    case 0xA0: fluid_synth_key_pressure(synth, channel, e.data1, e.data2); break;
    case 0xB0: fluid_synth_cc(synth, channel, e.data1, e.data2); break;
    case 0xC0: fluid_synth_program_change(synth, channel, e.data1); break;
    case 0xD0: fluid_synth_channel_pressure(synth, channel, e.data1); break;
    case 0xE0: fluid_synth_pitch_bend(synth, channel, (e.data1 & 0x7F) | (e.data2 & 0x7F) << 7); break;
    default: break;
  }
}

}  // namespace

// No candidate points into a build tree: this tree ships no SoundFont of its own to point at.
std::vector<std::filesystem::path> soundfont_candidates(const std::optional<std::filesystem::path>& program_dir) {
  std::vector<std::filesystem::path> out;
  if (program_dir) {
    out.push_back(*program_dir / "GeneralUser-GS.sf2");
    out.push_back(*program_dir / "soundfonts" / "GeneralUser-GS.sf2");
  }
  for (const char* p : {"/usr/share/sounds/sf2/FluidR3_GM.sf2", "/usr/share/soundfonts/FluidR3_GM.sf2",
                        "/usr/share/soundfonts/default.sf2", "/usr/share/sounds/sf2/default-GM.sf2",
                        "/usr/share/sounds/sf2/TimGM6mb.sf2"}) {
    out.emplace_back(p);
  }
  return out;
}

Result<SoundFontFile> find_soundfont_in(const std::optional<std::string>& variable,
                                        std::span<const std::filesystem::path> candidates) {
  std::filesystem::path path;
  if (variable) {
    path = *variable;
  } else {
    bool found = false;
    for (const auto& candidate : candidates) {
      const platform::PathKind kind = platform::path_kind(candidate);
      // A directory of that name is passed over rather than taken and then failing to read:
      // taking it would turn the General-MIDI renders off although a later candidate is usable.
      if (kind == platform::PathKind::none || kind == platform::PathKind::directory) continue;
      path = candidate;
      found = true;
      break;
    }
    if (!found) {
      return make_error("no GM soundfont found (ship GeneralUser-GS.sf2 beside the game or set RUV_SOUNDFONT)");
    }
  }
  platform::FileRead read = platform::read_file(path);
  if (!read.ok) return make_error(path.string() + ": " + read.error.message);
  SoundFontFile file;
  file.bytes.assign(read.bytes.begin(), read.bytes.end());
  file.path = path;
  auto synth = make_synth(44100);
  if (!synth) return make_error(path.string() + ": not a usable soundfont (" + synth.error().message + ")");
  Status loaded = load_soundfont(*synth, file.bytes);
  if (!loaded) return make_error(path.string() + ": not a usable soundfont (" + loaded.error().message + ")");
  return file;
}

Result<SoundFontFile> find_soundfont() {
  std::optional<std::filesystem::path> program_dir;
  if (auto exe = platform::executable_path(); exe.ok() && exe->has_parent_path()) program_dir = exe->parent_path();
  const auto candidates = soundfont_candidates(program_dir);
  return find_soundfont_in(platform::env_bytes("RUV_SOUNDFONT"), candidates);
}

uint64_t gm_render_frames(const SmfFile& file, uint32_t rate) {
  return frames_of(merged_events(file), rate, quarter_ticks(file));
}

Result<std::vector<float>> render_gm_music(std::span<const uint8_t> soundfont, std::span<const uint8_t> smf,
                                           uint32_t rate) {
  auto file = parse_smf(smf);
  if (!file) return make_error("SMF parse: " + file.error().message);
  if (file->timecode()) return make_error("SMPTE-timed SMF unsupported");
  const uint32_t q = quarter_ticks(*file);
  const std::vector<TimedEvent> list = merged_events(*file);

  // The length first, so that a file whose times run to years is refused before any work.
  const uint64_t total = frames_of(list, rate, q);
  if (total > uint64_t{rate} * kMaxRenderSeconds) {
    return make_error("music render of " + std::to_string(total) + " frames at " + std::to_string(rate) +
                      " Hz is longer than 20 minutes");
  }

  auto synth = make_synth(rate);
  if (!synth) return synth.error();
  if (Status loaded = load_soundfont(*synth, soundfont); !loaded) return loaded.error().context("soundfont load");
  fluid_synth_t* fs = synth->synth.get();

  std::vector<float> out;
  out.reserve(static_cast<size_t>(total) * 2);
  auto render = [&](uint64_t n) {
    while (n > 0) {
      const int chunk = static_cast<int>(std::min<uint64_t>(n, 65536));
      const size_t at = out.size();
      out.resize(at + static_cast<size_t>(chunk) * 2);
      fluid_synth_write_float(fs, chunk, out.data() + at, 0, 2, out.data() + at, 1, 2);
      n -= static_cast<uint64_t>(chunk);
    }
  };
  walk(list, rate, q, render, [&](const SmfEvent& e) {
    if (e.kind == SmfEventKind::channel) send(fs, e);
  });
  render(rate);
  return out;
}

}  // namespace ruv::import
