/*
 * Cuts CD audio tracks into FLAC clips by a fixed passage table. Planning checks the image and the
 * cue sheet at once, then adds one step for each listed track. The work half of a step, rip_track,
 * fills only that track's own SpeechTrackRip; the finishing half writes its output and folds its
 * clips and totals into the shared SpeechRip. The steps hold references to `rip` and `members`, so
 * both must outlive the run of the plan.
 */
#include "import/vn2_speech.hpp"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

#include "import/flac_encoder.hpp"
#include "import/redbook.hpp"
#include "platform/diag.hpp"
#include "platform/files.hpp"

namespace ruv::import {

namespace {

constexpr uint32_t kCdRate = 44100;

// Row r holds the passages of CD track r + 2.
constexpr std::array<SpeechRow, kSpeechRows> kRows = {{
    {{{{0, 750}, {825, 300}, {1200, 450}, {1725, 450}, {2250, 375}, {2700, 375}, {}, {}, {}, {3150, 525}}}, 1, 0},
    {{{{0, 1125}, {1200, 525}, {1800, 600}, {2475, 300}, {2850, 525}, {3450, 450}, {}, {}, {}, {3975, 600}}}, 2, 0},
    {{{{0, 900}, {975, 675}, {1725, 375}, {2175, 450}, {2700, 375}, {3150, 300}, {}, {}, {}, {3525, 375}}}, 3, 0},
    {{{{0, 525}, {600, 300}, {975, 450}, {}, {}, {}, {}, {}, {}, {1500, 600}}}, 4, 0},
    {{{{0, 750}, {825, 375}, {1275, 300}, {}, {}, {}, {}, {}, {}, {1650, 675}}}, 5, 0},
    {{{{0, 900}, {975, 375}, {1425, 375}, {1875, 525}, {2475, 450}, {}, {}, {}, {}, {3000, 375}}}, 6, 0},
    {{{{0, 1125}, {1200, 375}, {}, {}, {}, {}, {}, {}, {}, {1650, 525}}}, 7, 0},
    {{{{0, 900}, {975, 450}, {1500, 375}, {1950, 300}, {2325, 300},
     {2700, 600}, {3375, 525}, {}, {}, {3975, 300}}}, 8, 0},
    {{{{0, 975}, {1050, 375}, {1500, 150}, {1725, 225}, {2025, 525}, {2625, 525}, {}, {}, {}, {3225, 525}}}, 9, 0},
    {{{{0, 675}, {750, 525}, {1350, 375}, {1800, 600}, {2475, 525}, {}, {}, {}, {}, {3075, 300}}}, 10, 0},
    {{{{0, 600}, {675, 375}, {1125, 525}, {1725, 375}, {2175, 450}, {}, {}, {}, {}, {2700, 300}}}, 11, 0},
    {{{{0, 1350}, {1425, 600}, {2100, 450}, {}, {}, {}, {}, {}, {}, {2625, 300}}}, 12, 0},
    {{{{0, 975}, {1050, 450}, {1575, 375}, {2025, 375}, {2475, 300}, {}, {}, {}, {}, {2850, 450}}}, 13, 0},
    {{{{0, 750}, {825, 675}, {1575, 525}, {2175, 450}, {2700, 375}, {}, {}, {}, {}, {3150, 525}}}, 14, 0},
    {{{{0, 1125}, {1200, 225}, {1500, 525}, {}, {}, {}, {}, {}, {}, {2100, 525}}}, 15, 0},
    {{{{0, 825}, {900, 525}, {1500, 225}, {1800, 225}, {2100, 375}, {2550, 300}, {}, {}, {}, {2925, 375}}}, 16, 0},
    {{{{0, 1125}, {1200, 375}, {}, {}, {}, {}, {}, {}, {}, {1650, 300}}}, 17, 0},
    {{{{0, 1500}, {1575, 450}, {2100, 300}, {2475, 450}, {3000, 375}, {}, {}, {}, {}, {3450, 300}}}, 18, 0},
    {{{{0, 525}, {600, 300}, {}, {}, {}, {}, {}, {}, {}, {975, 225}}}, 19, 0},
    {{{{0, 825}, {900, 525}, {1500, 525}, {}, {}, {}, {}, {}, {}, {2100, 450}}}, 20, 0},
    {{{{0, 825}, {900, 450}, {1425, 375}, {1875, 525}, {}, {}, {}, {}, {}, {2475, 375}}}, 21, 0},
    {{{{0, 1125}, {1200, 225}, {1500, 525}, {}, {}, {}, {}, {}, {}, {2100, 450}}}, 22, 0},
    {{{{0, 975}, {1050, 300}, {1425, 375}, {1875, 525}, {2475, 300},
     {2850, 300}, {3225, 450}, {3750, 375}, {}, {4200, 300}}}, 23, 0},
    {{{{0, 825}, {900, 375}, {1350, 525}, {1950, 300}, {2325, 300}, {2700, 300}, {}, {}, {}, {3075, 375}}}, 24, 0},
    {{{{0, 1200}, {}, {1275, 675}, {}, {}, {}, {}, {}, {}, {2025, 1575}}}, 25, 0},
    {{{{0, 375}, {}, {}, {}, {}, {}, {}, {}, {}, {}}}, 26, 0},
    {{{{0, 375}, {}, {}, {}, {}, {}, {}, {}, {}, {}}}, 27, 0},
    {{{{23504, 263}, {23520, 263}, {23536, 263}, {23552, 263}, {23568, 263},
     {23588, 263}, {23604, 263}, {23620, 263}, {23648, 263}, {23664, 263}}}, 28, 0},
}};

// The result of the write is dropped, so a failing standard output does not stop the bake.
void speech_out_text(const std::string& text) { (void)platform::write_stdout(text); }

// Pads rows below ten only: 7 gives "07" and 27 gives "27".
std::string two_digits(size_t row) { return std::string(row < 10 ? "0" : "").append(std::to_string(row)); }

// The sample index (both channels counted) of whole millisecond `ms`: always between two
// stereo frames.
uint64_t sample_at_ms(uint64_t ms) { return 2 * (ms * kCdRate / 1000); }

// Reads one track and cuts, checks and encodes its clips into `t`.
void rip_track(const std::filesystem::path& image, SpeechTrackRip& t) {
  const SpeechRow& row = kRows[t.row];
  const size_t r = t.row;
  Result<std::vector<int16_t>> samples = read_cd_sectors(image, t.start, t.end);
  if (!samples.ok()) {
    // The work half returns nothing, so an error is left in the track's output for the finishing
    // half.
    t.output.error = bake_io_error(image.string(), samples.error().message);
    return;
  }
  const uint64_t n = samples->size();
  for (size_t s = 0; s < row.slots.size(); ++s) {
    const SpeechSlot slot = row.slots[s];
    // An empty slot makes no clip but keeps its number, so the numbers in the file names can have
    // gaps: row 0 gives segments 0 to 5 and then 9.
    if (slot.length == 0) continue;
    const uint32_t a = speech_ms(slot.start);
    const uint32_t d = speech_ms(slot.length);
    // Start and length are truncated separately and then added, which can differ from converting
    // the end position. For row 0, slot 1, it gives 10999 + 3999 = 14998, while speech_ms(1125)
    // would be 14999.
    const uint32_t e = a + d;
    const uint64_t i0 = sample_at_ms(a);
    // A passage that runs past the end of the track is cut short there. One that begins at or
    // beyond the end leaves i1 <= i0 and is skipped with a note.
    const uint64_t i1 = std::min(sample_at_ms(e), n);
    if (i1 <= i0) {
      t.output.out("note: vn2 speech: row " + std::to_string(r) + " seg " + std::to_string(s) + " out of track — skipped\n");
      continue;
    }
    std::vector<int16_t> clip(samples->begin() + static_cast<std::ptrdiff_t>(i0),
                              samples->begin() + static_cast<std::ptrdiff_t>(i1));
    // Comes before encode_flac, which takes the clip as this step leaves it. Slots after the first
    // go to the encoder just as they were cut.
    if (s == 0) {
      const SpeechOnset onset = detect_speech_onset(clip);
      if (onset.found) {
        t.muted_clips += 1;
        t.muted_ms += onset.silenced_ms;
      }
    }
    Result<std::vector<uint8_t>> flac = encode_flac(clip, 2, kCdRate);
    if (!flac.ok()) {
      t.output.error = bake_level_error(image.string(), 0,
                                        "row " + std::to_string(r) + " seg " + std::to_string(s) + ": " + flac.error().message);
      return;
    }
    const std::string name = "speech/level-" + two_digits(r) + "-seg-" + std::to_string(s) + ".flac";
    t.output.member(name, std::move(flac).value());
    // `d` is the length from the table, even where the end of the track has shortened the samples.
    t.clips.push_back({static_cast<uint32_t>(r), static_cast<uint32_t>(s), name, d,
                       "redbook track " + std::to_string(t.number) + " @ " + std::to_string(a) + ".." +
                           std::to_string(e) + "ms"});
  }
}

}  // namespace

std::span<const SpeechRow, kSpeechRows> vn2_speech_rows() { return kRows; }

uint32_t speech_ms(uint32_t frames) {
  // The factor lies just below 40/3, so a nonzero multiple of 3 lands just under a whole number
  // and loses one millisecond: 3 frames give 39, not 40. The clamp keeps the cast defined for huge
  // counts.
  const double ms = static_cast<double>(frames) * 13.33333333333;
  return static_cast<uint32_t>(std::clamp(ms, 0.0, 4294967295.0));
}

bool plan_vn2_speech_clips(BakePlan& plan, SpeechRip& rip, std::string_view cue_text, MemberList& members) {
  uint64_t image_sectors = 0;
  {
    Result<platform::InputFile> file = platform::open_input_file(rip.image);
    if (!file.ok()) return plan.fail(bake_io_error(rip.image.string(), file.error().message));
    Result<uint64_t> size = platform::input_file_size(*file);
    if (!size.ok()) return plan.fail(bake_io_error(rip.image.string(), size.error().message));
    // Counts whole sectors only; the division drops a partial one at the end. The cue sheet parser
    // needs this number, so the image is measured first.
    image_sectors = *size / kCdSectorBytes;
  }
  Result<std::vector<CueTrack>> tracks = parse_cue_sheet(cue_text, image_sectors);
  if (!tracks.ok()) return plan.fail(bake_level_error(rip.cue_path.string(), 0, tracks.error().message));
  // Added ahead of the track steps, because their finishing halves write clips into this
  // directory.
  plan.then([&rip]() -> std::optional<BakeError> {
    const std::filesystem::path speech_dir = rip.bundle_dir / "speech";
    if (Status made = platform::create_directories(speech_dir); !made.ok()) {
      return bake_io_error(speech_dir.string(), made.error().message);
    }
    return std::nullopt;
  });
  plan.print("vn2 speech: ripping voiceover tracks from the CD image…\n");

  for (size_t r = 0; r < kSpeechRows; ++r) {
    // Row 0 stores 1 and so looks for track 2. A track missing from the cue sheet is no error: its
    // row simply gets no step.
    const uint32_t number = uint32_t{kRows[r].track_minus_one} + 1;
    const auto track = std::find_if(tracks->begin(), tracks->end(), [&](const CueTrack& t) { return t.number == number; });
    if (track == tracks->end()) continue;
    // The steps below keep a reference to this element. A deque leaves its elements in place when
    // it grows at the end; a vector could move them and leave the earlier references dangling.
    SpeechTrackRip& t = rip.tracks.emplace_back();
    t.row = r;
    t.number = number;
    t.start = track->start;
    t.end = track->end;
    plan.add({"vn2 speech: track " + std::to_string(number) + " (level " + two_digits(r) + ")…\n",
              [&rip, &t] { rip_track(rip.image, t); },
              [&rip, &t, &members]() -> std::optional<BakeError> {
                // The clips join the shared list only after their files have been written, so a
                // failed flush adds none of this track's clips.
                if (auto failed = flush_deferred(t.output, rip.bundle_dir, members)) return failed;
                rip.clips.insert(rip.clips.end(), std::make_move_iterator(t.clips.begin()),
                                 std::make_move_iterator(t.clips.end()));
                rip.muted_clips += t.muted_clips;
                rip.muted_ms += t.muted_ms;
                return std::nullopt;
              }});
  }
  plan.then([&rip]() -> std::optional<BakeError> {
    // The totals are complete only here, behind every track step. Milliseconds are printed as
    // seconds to one decimal: 1234 becomes 1.2.
    if (rip.muted_clips != 0) {
      char total[32];
      std::snprintf(total, sizeof total, "%.1f", static_cast<double>(rip.muted_ms) / 1000.0);
      speech_out_text("vn2 speech: muted mastering junk ahead of the voice in " + std::to_string(rip.muted_clips) +
                      " clip(s) (" + total + " s total; the retail narration crackle)\n");
    }
    return std::nullopt;
  });
  return true;
}

}  // namespace ruv::import
