#pragma once
// The first game's audio bundle "assets/vn1-audio/": every sound effect as one block of 8-bit
// samples with its index, and every song of the music banks rendered to FLAC, through the FM
// synthesiser with the game's AdLib banks and, when a SoundFont is found, through the
// General-MIDI synthesiser as well. A song with a danger layer is rendered twice per
// synthesiser: without that layer (the base track) and with that layer alone.
// The danger-layer test of an HMP song and the peak normalisation of General-MIDI renders are
// shared with the second game's audio bundle.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "import/bake.hpp"
#include "import/bake_pool.hpp"
#include "import/bundle.hpp"
#include "import/hmp.hpp"
#include "import/smf.hpp"
#include "import/soundfont.hpp"
#include "import/source.hpp"
#include "platform/result.hpp"

namespace ruv::import {

// True when some note-on on channel 3, 4 or 5 comes after that channel's first volume
// controller, and that first volume was 0. Later volume changes of a channel do not count.
bool song_has_danger_layer(const HmpSong& song);

// The volume table of a base render: channels 3, 4 and 5 silenced when the song has a danger
// layer, every channel as written otherwise.
ChannelVolumeOverrides base_volume_table(bool danger);
// The volume table of a danger render: channels 3, 4 and 5 at volume 126, every other silenced.
ChannelVolumeOverrides danger_volume_table();

// Base and optional danger render as signed 16-bit samples.
struct GmRenders {
  std::vector<int16_t> base;
  std::optional<std::vector<int16_t>> danger;
};

// One gain for both renders (the shorter padded with zeros at its end) so that the loudest
// point of the base, or of base and danger summed, becomes 30000; gain 1 when that peak is 0.
// Samples are clamped to ±32767 and truncated toward zero; a sample that is not a number
// becomes 0 (not-a-number values are also left out of the peak).
GmRenders normalise_gm_renders(std::vector<float>&& base, std::optional<std::vector<float>>&& danger);

// A General-MIDI track: the base render and, with `danger`, the danger-layer render (made by
// `render` with that flag, side by side when `workers` is above 1), normalised together and
// encoded as stereo FLAC at 44100 Hz into `output` as `base_name`, then `danger_name`. The first
// failure in the order base render, danger render, base encoding, danger encoding gives its
// text; a member made before it stays in `output`.
std::optional<std::string> bake_gm_pair(const std::function<Result<std::vector<float>>(bool danger)>& render,
                                        bool danger, const std::string& base_name,
                                        const std::optional<std::string>& danger_name, unsigned workers,
                                        DeferredOutput& output);

// The song played through the SoundFont at 44100 Hz with the volume table: interleaved stereo
// float samples. Errors: "tick rate {} does not fit a MIDI division" (above 32767), and those of
// render_gm_music.
Result<std::vector<float>> render_hmp_gm(const HmpSong& song, const SoundFontFile& soundfont,
                                         const ChannelVolumeOverrides& overrides);

// The stem of a music bank entry: its name without a final ".hmp".
std::string music_stem(std::string_view entry_name);

// Writes the bundle below `out` (`out`/assets/vn1-audio, its "music" subdirectory created even
// without songs) and gives its members as "assets/vn1-audio/{member}" entries in writing order,
// bundle.json last. Progress lines and the note about a missing SoundFont go to standard output.
// Renders and encodings run on `workers` workers (by default bake_workers()); the
// files, lines and result are the same for any number. plan_vn1_audio_bundle adds the same
// bundle's steps to a larger plan (reading the originals now, so the sources are pinned in
// order) and hands its entries to `done` from its last step; false when a failure found while
// planning ends the plan (its step reports it in turn).
bool plan_vn1_audio_bundle(BakePlan& plan, const GameSource& source, const std::filesystem::path& out,
                           BakeEntriesDone done);
BakeResult<std::vector<ManifestEntry>> bake_vn1_audio_bundle(const GameSource& source, const std::filesystem::path& out,
                                                             unsigned workers = bake_workers().count);

}  // namespace ruv::import
