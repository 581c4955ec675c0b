#pragma once
// The second game's audio bundle "assets/vn2-audio/": the sound effects as one block of 8-bit
// samples with its index, six songs of SOUND/MUSIC.DAT rendered through the SoundFont (a song
// whose channels carried controller 119 gets a base and a danger render), and the narration
// cut from the CD image's audio tracks. Made only from an install with a CD image.
#include <filesystem>
#include <vector>

#include "import/bake.hpp"
#include "import/bake_pool.hpp"
#include "import/bundle.hpp"
#include "import/smf.hpp"
#include "import/soundfont.hpp"
#include "import/source.hpp"
#include "import/vn2_music.hpp"
#include "platform/result.hpp"

namespace ruv::import {

// The song played through the SoundFont at 44100 Hz with the channels of `layer`: interleaved
// stereo float samples, or the renderer's error text.
Result<std::vector<float>> render_xmi_gm(const NamedXmiSong& song, const SoundFontFile& soundfont, XmiLayer layer);

// Writes the bundle below `out` and gives its members as "assets/vn2-audio/{member}" entries in
// writing order, bundle.json last. Without an image layer in `source`: no entries, nothing
// written or printed. Without the image's cue sheet ("{image stem}.ins"): a note on standard
// error and no speech clips. Without a SoundFont: a note on standard output and no music.
// Renders, encodings and the speech tracks run on `workers` workers (by default
// bake_workers()); the files, lines and result are the same for any number.
// plan_vn2_audio_bundle adds the same bundle's steps to a larger plan, as
// plan_vn1_audio_bundle does.
bool plan_vn2_audio_bundle(BakePlan& plan, const GameSource& source, const std::filesystem::path& out,
                           BakeEntriesDone done);
BakeResult<std::vector<ManifestEntry>> bake_vn2_audio_bundle(const GameSource& source, const std::filesystem::path& out,
                                                             unsigned workers = bake_workers().count);

}  // namespace ruv::import
