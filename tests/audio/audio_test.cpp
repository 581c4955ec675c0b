// The audio front end over a synthetic bundle. The system's commands go to a test mixer whose
// callbacks the tests run by hand, or to a recording receiver.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio.hpp"
#include "audio_test_util.hpp"
#include "flac_writer.hpp"
#include "platform/env.hpp"
#include "support/bundle_dir.hpp"

namespace audio_test {

namespace {

namespace fs = std::filesystem;
using ruv::audio::AudioCommand;
using ruv::audio::AudioCommandKind;
using ruv::audio::AudioSystem;
using ruv::audio::SoundEmitter;
using ruv::audio::SoundListener;
using ruv::audio::test::MixerRig;
using ruv::audio::test::RecordingSender;
using ruv::audio::test::write_flac;
using ruv::formats::MusicIndex;
using ruv::formats::MusicTrack;
using ruv::formats::SoundBankIndex;
using ruv::formats::SoundEntry;
using ruv::formats::SoundIndex;
using ruv::formats::SpeechClip;
using ruv::formats::SpeechIndex;

// The count is of interleaved values, not frames, so 2000 values written with two channels make
// 1000 stereo frames.
std::vector<int32_t> constant(size_t values, int32_t v) { return std::vector<int32_t>(values, v); }

// Bank 0: ids 1 (100 bytes), 2 (2 bytes), 3 (48000 bytes), 5 (empty); bank 2: id 1. Music
// "theme" (FM and General-MIDI renderings, each with a danger layer) and "other"; speech row 1
// segment 0 (mono) and row 1 segment 1 (missing file).
struct SyntheticBundle {
  ruv::test::TempDir dir;

  SyntheticBundle() {
    const fs::path& d = dir.path();
    ruv::test::write_member(d, "bundle.json", ruv::test::manifest_json("vn1-audio"));
    std::vector<uint8_t> blob;
    SoundIndex index;
    index.sample_rate = 22050;
    index.encoding = "u8";
    // The offset is taken from the blob's size before the bytes are appended, so the entries lie
    // end to end across both banks: bank 0 has ids 1, 2, 3 and 5 at 0, 100, 102 and 48102, and
    // bank 2's id 1 also starts at 48102, because id 5 adds nothing.
    auto add = [&](SoundBankIndex& bank, uint32_t id, size_t len, uint8_t value) {
      bank.entries.push_back(SoundEntry{id, "s" + std::to_string(id), static_cast<uint32_t>(blob.size()),
                                        static_cast<uint32_t>(len)});
      blob.insert(blob.end(), len, value);
    };
    SoundBankIndex bank0{0, {}};
    add(bank0, 1, 100, 200);
    add(bank0, 2, 2, 60);
    add(bank0, 3, 48000, 220);
    add(bank0, 5, 0, 0);
    SoundBankIndex bank2{2, {}};
    add(bank2, 1, 10, 90);
    // The banks are copied in only once they are filled. Bank number 2 sits at position 1, so a
    // lookup that confused number with position would show up in the tests.
    index.banks = {bank0, bank2};
    ruv::test::write_member(d, "sounds.bin", std::span<const uint8_t>(blob));
    ruv::test::write_member(d, "sounds.json", ruv::test::sound_index_json(index));

    MusicIndex music;
    // The two renderings differ in rate and channel count, and each of the four files holds its
    // own constant value, so a test can tell from the command alone which file was decoded.
    music.tracks.push_back(MusicTrack{0, "theme", "music/theme.flac", "music/theme-danger.flac",
                                      "music/theme-gm.flac", "music/theme-gm-danger.flac", "test"});
    music.tracks.push_back(MusicTrack{0, "other", "music/other.flac", std::nullopt, std::nullopt, std::nullopt, "test"});
    ruv::test::write_member(d, "music.json", ruv::test::music_index_json(music));
    fs::create_directories(d / "music");
    write_flac(d / "music/theme.flac", constant(2000, 1000), 44100, 2);
    write_flac(d / "music/theme-danger.flac", constant(2000, 3000), 44100, 2);
    write_flac(d / "music/theme-gm.flac", constant(1000, 2000), 22050, 1);
    write_flac(d / "music/theme-gm-danger.flac", constant(1000, 500), 22050, 1);
    write_flac(d / "music/other.flac", constant(400, -700), 48000, 1);

    SpeechIndex speech;
    // Both clips are listed in the index, but only segment 0 gets a file below; segment 1 serves
    // the case of a clip that is known and cannot be read.
    speech.clips.push_back(SpeechClip{1, 0, "speech/r1s0.flac", 10, "test"});
    speech.clips.push_back(SpeechClip{1, 1, "speech/missing.flac", 10, "test"});
    ruv::test::write_member(d, "speech.json", ruv::test::speech_index_json(speech));
    fs::create_directories(d / "speech");
    write_flac(d / "speech/r1s0.flac", constant(4800, 4000), 48000, 1);
  }
  const fs::path& path() const { return dir.path(); }
};

// An AudioSystem whose commands reach a test mixer.
struct Harness {
  MixerRig rig;
  AudioSystem a;
  Harness() {
    // The system and the mixer share this one status object: callbacks publish the busy voices and
    // the speech state in it, and the system reads them back to free slots and to end the duck.
    a.output.status = rig.status;
    a.output.sender = rig.sender;
    // With the last progress an hour in the future, the time since it stays negative for the
    // length of a test, so the stall limit cannot be reached although no real device runs.
    a.watchdog.last_progress = std::chrono::steady_clock::now() + std::chrono::hours(1);  // no rebuilds
  }
  // One device callback of `frames` stereo frames.
  void callback(size_t frames = 480) {
    // The samples are interleaved, two floats for each frame, and are thrown away: the tests look
    // at the mixer's state and the shared status instead of the sound.
    std::vector<float> out(frames * 2);
    ruv::audio::fill_output_buffer(*rig.mixer, out);
  }
};

// An AudioSystem whose commands are recorded.
struct Recorder {
  RecordingSender rec;
  AudioSystem a;
  Recorder() {
    // Nothing ever writes to this status, so to the system it looks like a device that has not
    // called back yet.
    a.output.status = std::make_shared<ruv::audio::AudioStatus>();
    a.output.sender = rec.sender;
    a.watchdog.last_progress = std::chrono::steady_clock::now() + std::chrono::hours(1);  // no rebuilds
  }
  // Taking the commands empties the record, so each call reports just what was sent since the
  // previous take.
  std::vector<AudioCommandKind> kinds() {
    std::vector<AudioCommandKind> k;
    for (const AudioCommand& c : rec.take()) k.push_back(c.kind());
    return k;
  }
};

TEST(AudioFrontEnd, FlacDecodesWholeFilesOfSixteenBitsOnly) {
  ruv::test::TempDir dir;
  const fs::path stereo = dir.path() / "stereo.flac";
  ASSERT_TRUE(write_flac(stereo, {1, -2, 300, -400, 32767, -32768}, 32000, 2));
  auto ok = ruv::audio::decode_flac_file(stereo);
  ASSERT_TRUE(ok) << ok.error().message;
  EXPECT_EQ(ok->rate, 32000u);
  EXPECT_EQ(ok->channels, 2);
  // The input includes both ends of the 16-bit range, so a decoder that scaled or clipped would
  // fail here.
  EXPECT_EQ(std::vector<int16_t>(ok->samples.samples().begin(), ok->samples.samples().end()),
            (std::vector<int16_t>{1, -2, 300, -400, 32767, -32768}));

  const fs::path wide = dir.path() / "wide.flac";
  ASSERT_TRUE(write_flac(wide, {1, 2, 3}, 48000, 1, 24));
  auto bad = ruv::audio::decode_flac_file(wide);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, wide.string() + ": 24 bits per sample, engine expects 16");

  auto missing = ruv::audio::decode_flac_file(dir.path() / "none.flac");
  ASSERT_FALSE(missing);
  // Searching backwards from position 0 can match only at the start, so this checks that the
  // message begins with the path and leaves the decoder's own wording open.
  EXPECT_EQ(missing.error().message.rfind((dir.path() / "none.flac").string() + ": ", 0), 0u);

  // The stream marker is right but what follows is not a stream, so checking the first four bytes
  // alone would not be enough to pass.
  ruv::test::write_member(dir.path(), "junk.flac", std::string_view("fLaC but not really a stream"));
  EXPECT_FALSE(ruv::audio::decode_flac_file(dir.path() / "junk.flac"));
}

TEST(AudioFrontEnd, SampleTableOfABank) {
  SyntheticBundle b;
  auto bundle = ruv::formats::read_audio_bundle(b.path());
  ASSERT_TRUE(bundle);
  auto table = ruv::audio::build_sample_table(*bundle, 0);
  ASSERT_TRUE(table);
  EXPECT_EQ(table->sample_rate, 22050u);
  ASSERT_EQ(table->samples.size(), 6u);  // largest id + 1
  // The table is indexed by sound id, and ids the bank lacks, here 0 and 4, are left as empty
  // entries.
  EXPECT_FALSE(table->samples[0]);
  EXPECT_EQ(table->samples[1].size(), 100u);
  EXPECT_EQ(table->samples[3].samples()[0], 220);
  EXPECT_FALSE(table->samples[4]);
  // Banks are found by number: there is no bank 1, although the list has an element at position 1.
  EXPECT_FALSE(ruv::audio::build_sample_table(*bundle, 1));

  // Ids past one byte cannot be requested and take no room.
  bundle->sounds->index.banks[1].entries.push_back(SoundEntry{4000000000u, "far", 0, 1});
  auto far = ruv::audio::build_sample_table(*bundle, 2);
  ASSERT_TRUE(far);
  // Only id 1 counts, which gives 1 + 1 entries; sizing by the far id would ask for about four
  // billion.
  EXPECT_EQ(far->samples.size(), 2u);
}

TEST(AudioFrontEnd, LoadingBundlesAndBanks) {
  SyntheticBundle b;
  Recorder r;
  ASSERT_TRUE(ruv::audio::load_audio_bundle(r.a, b.path(), 0));
  ASSERT_TRUE(r.a.sample_table);
  EXPECT_EQ(r.a.sample_table->samples.size(), 6u);

  auto none = ruv::audio::load_audio_bundle(r.a, b.path(), 9);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, b.path().string() + ": no sample bank 9");
  // A missing bank clears the old table, so sounds of the previous bank cannot be played under the
  // new number, while the bundle itself was read and stays loaded.
  EXPECT_FALSE(r.a.sample_table);
  EXPECT_TRUE(r.a.bundle);

  // The same directory is not read again.
  fs::remove(b.path() / "sounds.bin");
  // The sample file has just been deleted, so this can succeed only from the bundle already in
  // memory.
  ASSERT_TRUE(ruv::audio::load_audio_bundle(r.a, b.path(), 2));
  EXPECT_EQ(r.a.sample_table->samples[1].size(), 10u);

  // A failed read leaves no bundle but keeps the sample table for sound requests.
  ruv::test::TempDir broken;
  auto failed = ruv::audio::load_audio_bundle(r.a, broken.path(), 0);
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().message.find("bundle.json"), std::string::npos);
  EXPECT_FALSE(r.a.bundle);
  EXPECT_TRUE(r.a.sample_table);
  EXPECT_EQ(ruv::audio::play_music(r.a, "theme", true).error().message, "no audio bundle loaded");
  // The table left in place is bank 2's, which ends at id 1, yet the request for id 3 is still
  // marked pending: requesting neither needs the bundle nor checks the table.
  ruv::audio::request_sound(r.a, 3, SoundEmitter{}, SoundListener{});
  EXPECT_TRUE(r.a.sndmix.requests[3].pending);
}

TEST(AudioFrontEnd, MusicErrors) {
  SyntheticBundle b;
  Recorder r;
  ASSERT_TRUE(ruv::audio::load_audio_bundle(r.a, b.path(), 0));
  EXPECT_EQ(ruv::audio::play_music(r.a, "nothing", true).error().message, "no music track named nothing");
  fs::remove(b.path() / "music/other.flac");
  // The track is in the index but its file is gone. The failure must come before any state
  // changes, so that no current track is named which the mixer never received.
  auto missing = ruv::audio::play_music(r.a, "other", true);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message.rfind((b.path() / "music/other.flac").string() + ": ", 0), 0u);
  EXPECT_FALSE(r.a.current_track);
  // This is the first take since the recorder was made, so it also shows that loading the bundle
  // sent no command.
  EXPECT_TRUE(r.kinds().empty());

  ruv::test::TempDir bare;
  ruv::test::write_member(bare.path(), "bundle.json", ruv::test::manifest_json("vn1-audio"));
  // The call reports failure because there is no bank, but the manifest was readable and the
  // bundle is kept. That is why the errors below name the missing part and not a missing bundle.
  ASSERT_FALSE(ruv::audio::load_audio_bundle(r.a, bare.path(), 0));  // no sounds: no bank
  EXPECT_EQ(ruv::audio::play_music(r.a, "theme", true).error().message, "bundle has no music");
  EXPECT_EQ(ruv::audio::play_speech(r.a, 1, 0).error().message, "bundle has no speech");
  EXPECT_EQ(ruv::audio::play_sample(r.a, 1, false).error().message, "bundle has no samples");
}

TEST(AudioFrontEnd, MusicPlaysOnCachesAndFollowsTheArrangement) {
  SyntheticBundle b;
  Recorder r;
  ASSERT_TRUE(ruv::audio::load_audio_bundle(r.a, b.path(), 0));
  ASSERT_TRUE(ruv::audio::play_music(r.a, "theme", true));
  auto sent = r.rec.take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].kind(), AudioCommandKind::PlayMusic);
  EXPECT_EQ(sent[0].rate(), 22050u);  // the General-MIDI rendering
  EXPECT_EQ(sent[0].channels(), 1);
  // The danger layer must come from the same arrangement as the main one: 500 is the General-MIDI
  // danger file, while the FM one holds 3000.
  EXPECT_EQ(sent[0].danger().samples()[0], 500);
  EXPECT_TRUE(sent[0].looping());

  // Asking for the track that is already current succeeds without a command, and the new looping
  // flag is ignored, so the music does not start over.
  ASSERT_TRUE(ruv::audio::play_music(r.a, "theme", false));  // already playing: unchanged
  EXPECT_TRUE(r.kinds().empty());
  EXPECT_TRUE(r.a.current_music->looping);

  ruv::audio::stop_music(r.a);
  EXPECT_EQ(r.kinds(), std::vector<AudioCommandKind>{AudioCommandKind::StopMusic});
  // Stopping moves the decoded track into the cache, where the next play of the same track can
  // find it.
  ASSERT_TRUE(r.a.music_cache);
  fs::remove(b.path() / "music/theme-gm.flac");
  ASSERT_TRUE(ruv::audio::play_music(r.a, "theme", false));  // from the cache
  // Only the decoded sound is reused; the looping flag comes from the new call.
  EXPECT_FALSE(r.a.current_music->looping);
  EXPECT_EQ(r.kinds(), std::vector<AudioCommandKind>{AudioCommandKind::PlayMusic});

  ruv::audio::stop_music(r.a);
  // The cached track was decoded for the General-MIDI arrangement. A match on the name alone would
  // bring that one back, so the arrangement has to be part of the comparison.
  r.a.gm_preferred = false;  // decoded again, now the FM rendering
  ASSERT_TRUE(ruv::audio::play_music(r.a, "theme", true));
  sent = r.rec.take();
  // The stop above was not taken yet, so the record holds StopMusic first and PlayMusic second.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].rate(), 44100u);
  EXPECT_EQ(sent[1].channels(), 2);

  ruv::audio::stop_music(r.a);
  r.a.gm_preferred = true;
  // A rendering that is listed but unreadable is an error; there is no fall back to the FM file,
  // which still exists.
  EXPECT_FALSE(ruv::audio::play_music(r.a, "theme", true));  // the GM file is gone now
  ASSERT_TRUE(ruv::audio::play_music(r.a, "other", true));   // no GM rendering: plain file
  // The last stop had put the FM theme in the cache. It is gone once another track plays, so an
  // old decoded track does not stay in memory beside the current one.
  EXPECT_EQ(r.a.music_cache.has_value(), false);
  EXPECT_EQ(*r.a.current_track, "other");
}

TEST(AudioFrontEnd, SpeechDucksAndTheDuckRecoversAfterItEnds) {
  SyntheticBundle b;
  Harness h;
  ASSERT_TRUE(ruv::audio::load_audio_bundle(h.a, b.path(), 0));
  // A row and segment that no clip has: success, and nothing is sent (no speech, no duck).
  EXPECT_TRUE(ruv::audio::play_speech(h.a, 1, 7));
  EXPECT_EQ(h.a.duck, 1.0f);
  h.callback();
  EXPECT_FALSE(h.rig.mixer->speech);
  EXPECT_EQ(h.rig.mixer->duck, 1.0f);
  EXPECT_FALSE(ruv::audio::play_speech(h.a, 1, 1));  // its file is missing
  ASSERT_TRUE(ruv::audio::play_speech(h.a, 1, 0));
  EXPECT_FLOAT_EQ(h.a.duck, 0.33333334f);
  // Frames before the mixer has taken the speech do not count as "speech over".
  ruv::audio::rebuild_audio_output(h.a);
  // Here the mixer takes the speech from the queue. The frame before this callback still saw no
  // speech playing, and had it read that as the end, the duck would already be rising.
  h.callback();
  ruv::audio::rebuild_audio_output(h.a);
  EXPECT_FLOAT_EQ(h.a.duck, 0.33333334f);
  EXPECT_FLOAT_EQ(h.rig.mixer->duck, 0.33333334f);
  h.callback(4800);  // the clip's 4800 frames end
  h.callback();
  EXPECT_FALSE(h.rig.status->speech_playing.load());
  int frames = 0;
  // Each frame's service raises the duck by one step. The bound of 100 keeps the loop finite
  // should it never recover.
  while (h.a.duck < 1.0f && frames < 100) {
    ruv::audio::rebuild_audio_output(h.a);
    ++frames;
  }
  // The climb from 1/3 to 1 is 0.6667; done in 17 even steps, each is between about 0.039 and
  // 0.042.
  EXPECT_EQ(frames, 17);
  h.callback();
  EXPECT_EQ(h.rig.mixer->duck, 1.0f);

  ASSERT_TRUE(ruv::audio::play_speech(h.a, 1, 0));
  ruv::audio::stop_speech(h.a);
  // Stopping by hand lifts the duck at once, without the climb that follows speech ending by
  // itself.
  EXPECT_EQ(h.a.duck, 1.0f);
  // Start and stop are both still queued and are taken in order within this one callback, so the
  // speech must not survive it.
  h.callback();
  EXPECT_FALSE(h.rig.mixer->speech);
  EXPECT_EQ(h.rig.mixer->duck, 1.0f);
}

TEST(AudioFrontEnd, SampleSlotsAreFreedWhenVoicesFinish) {
  SyntheticBundle b;
  Harness h;
  ASSERT_TRUE(ruv::audio::load_audio_bundle(h.a, b.path(), 0));
  // Id 4 is not in the bank and id 5 is there with no bytes; the two cases are told apart in the
  // message.
  EXPECT_EQ(ruv::audio::play_sample(h.a, 4, false).error().message, "no sample 4 in bank 0");
  EXPECT_EQ(ruv::audio::play_sample(h.a, 5, false).error().message, "sample 0:5 is empty");
  // 32 looping samples hold every voice; the 33rd call plays nothing and says so.
  for (int i = 0; i < 32; ++i) ASSERT_TRUE(ruv::audio::play_sample(h.a, 1, true));
  // Slots are handed out from the highest down, and the list keeps the order of starting, so the
  // first voice has slot 31 and the last slot 0.
  EXPECT_EQ(h.a.active_voices.front().slot, 31);
  EXPECT_EQ(h.a.active_voices.back().slot, 0);
  auto full = ruv::audio::play_sample(h.a, 2, false);
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().message, "no free voice for sample 2 in bank 0");
  ruv::audio::stop_all_samples(h.a);
  h.callback();
  h.callback();
  EXPECT_EQ(h.rig.status->busy_voices.load(), 0u);

  // One-shot samples that have finished give their slots back.
  for (int round = 0; round < 3; ++round) {
    // Sample 2 is two bytes long and ends well within a callback. No frame service runs between
    // the rounds, so play_sample itself has to find the finished voices in the shared status and
    // take their slots back.
    for (int i = 0; i < 32; ++i) ASSERT_TRUE(ruv::audio::play_sample(h.a, 2, false)) << round << " " << i;
    // The count stays at 32 and does not reach 64 in the second round, since finished voices leave
    // the list as their slots are reused.
    EXPECT_EQ(h.a.active_voices.size(), 32u);
    h.callback();
    h.callback();
  }
  ASSERT_TRUE(ruv::audio::play_sample(h.a, 2, false));
  // All 32 voices of the last round were dropped before this one was added.
  EXPECT_EQ(h.a.active_voices.size(), 1u);
}

TEST(AudioFrontEnd, SampleStoppedBeforeTheMixerSawItStillStops) {
  SyntheticBundle b;
  Harness h;
  ASSERT_TRUE(ruv::audio::load_audio_bundle(h.a, b.path(), 0));
  ASSERT_TRUE(ruv::audio::play_sample(h.a, 1, true));
  ruv::audio::rebuild_audio_output(h.a);  // a frame without a callback
  // The status does not show the voice as busy yet. If the frame above had taken that for a
  // finished voice and dropped it, this stop would find nothing and the looping sample would play
  // on without end.
  ruv::audio::stop_sample(h.a, 1);
  h.callback();
  h.callback();
  EXPECT_EQ(h.rig.status->busy_voices.load(), 0u);
}

TEST(AudioFrontEnd, StopsGoToTheVoicesOfTheirIdsInOrder) {
  SyntheticBundle b;
  Recorder r;
  ASSERT_TRUE(ruv::audio::load_audio_bundle(r.a, b.path(), 0));
  ASSERT_TRUE(ruv::audio::play_sample(r.a, 1, true));
  ASSERT_TRUE(ruv::audio::play_sample(r.a, 3, true));
  ASSERT_TRUE(ruv::audio::play_sample(r.a, 1, true));
  auto starts = r.rec.take();
  ASSERT_EQ(starts.size(), 3u);
  EXPECT_EQ(starts[0].slot(), 31);
  EXPECT_EQ(starts[0].volume(), 32767);
  EXPECT_EQ(starts[0].pan(), 32767);
  EXPECT_EQ(starts[0].rate(), 22050u);
  // One stop covers every voice with that id: ids 1, 3 and 1 took slots 31, 30 and 29, so 31 and
  // 29 are stopped, in the order they started, and 30 keeps playing.
  ruv::audio::stop_sample(r.a, 1);
  auto stops = r.rec.take();
  ASSERT_EQ(stops.size(), 2u);
  EXPECT_EQ(stops[0].slot(), 31);
  EXPECT_EQ(stops[1].slot(), 29);
  ASSERT_EQ(r.a.active_voices.size(), 1u);

  ruv::audio::select_sample_bank(r.a, 0);  // same bank: the voice plays on
  EXPECT_TRUE(r.rec.take().empty());
  // A real change of bank stops the voices still active, because their ids refer to the old table.
  ruv::audio::select_sample_bank(r.a, 2);
  stops = r.rec.take();
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_EQ(stops[0].slot(), 30);
  EXPECT_TRUE(r.a.active_voices.empty());
  ASSERT_TRUE(ruv::audio::play_sample(r.a, 1, false));  // bank 2 now
  // Id 1 exists in both banks; 90 is the fill of bank 2, where bank 0 would give 200.
  EXPECT_EQ(r.rec.take()[0].pcm8().samples()[0], 90);
  EXPECT_EQ(ruv::audio::play_sample_in_bank(r.a, 7, 1, false).error().message, "no sample 1 in bank 7");
}

TEST(AudioFrontEnd, RequestedSoundStaysBusyUntilTheMixerHasSeenIt) {
  SyntheticBundle b;
  Recorder r;  // the device never calls back
  ASSERT_TRUE(ruv::audio::load_audio_bundle(r.a, b.path(), 0));
  // Bank 0's table ends at id 5, so it needs eight entries before id 7 can be filled in.
  r.a.sample_table->samples.resize(8);
  r.a.sample_table->samples[7] = r.a.sample_table->samples[3];  // 7 is a "keep" sound
  const SoundEmitter entity{true, 10, 10, 0, 4};
  for (int frame = 0; frame < 3; ++frame) {
    ruv::audio::request_sound(r.a, 7, entity, SoundListener{});
    ruv::audio::rebuild_audio_output(r.a);
  }
  // The same sound is requested in three frames, but one start is sent. The status never shows the
  // voice as busy, so the channel has to count as busy from the moment its start is sent.
  EXPECT_EQ(r.kinds(), std::vector<AudioCommandKind>{AudioCommandKind::StartVoice});

  Harness h;
  ASSERT_TRUE(ruv::audio::load_audio_bundle(h.a, b.path(), 0));
  ruv::audio::request_sound(h.a, 3, entity, SoundListener{});
  ruv::audio::rebuild_audio_output(h.a);
  h.callback();
  EXPECT_EQ(h.rig.status->busy_voices.load(), 1u);
  ruv::audio::reset_sound_requests(h.a);
  // The sample has 48000 bytes at 22050 Hz, over two seconds, so it cannot have ended by itself in
  // these few frames; the voice is gone because the reset stopped it.
  h.callback(1000);
  EXPECT_EQ(h.rig.status->busy_voices.load(), 0u);
}

TEST(AudioFrontEnd, DangerLayerMovesPerFrame) {
  struct Case {
    float up, down;
    int frames_up, frames_down;
  };
  // The level runs from 0 to 126, so the frame counts are 126 divided by the step, rounded up:
  // 25.2 gives 26, 75.6 gives 76 and 33.6 gives 34.
  const Case cases[] = {{5.0f, -1.6666666f, 26, 76}, {3.75f, -3.75f, 34, 34}};
  for (const Case& c : cases) {
    Recorder r;
    r.a.danger_step_up = c.up;
    r.a.danger_step_down = c.down;
    r.a.danger_wanted = true;
    int up = 0;
    while (r.a.danger_level < 126.0f && up < 200) {
      ruv::audio::rebuild_audio_output(r.a);
      ++up;
    }
    EXPECT_EQ(up, c.frames_up);
    auto sent = r.rec.take();
    // Each frame in which the level moves sends exactly one command.
    ASSERT_EQ(sent.size(), static_cast<size_t>(c.frames_up));
    // The level is held at its limit: 26 steps of 5 would make 130, and a gain above 1.
    EXPECT_FLOAT_EQ(sent.back().gain(), 1.0f);
    // The gain is the square of the level's share of 126, so the first step of 5 gives about
    // 0.0397 squared, or 0.0016.
    EXPECT_FLOAT_EQ(sent.front().gain(), (c.up / 126.0f) * (c.up / 126.0f));
    ruv::audio::rebuild_audio_output(r.a);
    EXPECT_TRUE(r.rec.take().empty());  // at the target: nothing sent
    r.a.danger_wanted = false;
    int down = 0;
    while (r.a.danger_level > 0.0f && down < 200) {
      ruv::audio::rebuild_audio_output(r.a);
      ++down;
    }
    EXPECT_EQ(down, c.frames_down);
  }
}

TEST(AudioFrontEnd, VolumesPauseAndStoredStateReachTheMixer) {
  SyntheticBundle b;
  Recorder r;
  ASSERT_TRUE(ruv::audio::load_audio_bundle(r.a, b.path(), 0));
  ruv::audio::set_audio_volumes(r.a, 0.5f, 0.25f, 0.75f);
  ruv::audio::set_audio_paused(r.a, true);
  ASSERT_TRUE(ruv::audio::play_music(r.a, "other", true));
  r.a.danger_level = 63.0f;
  // The channel is marked by hand to show that sending the stored state clears it: a new mixer
  // holds no voices, and a channel left active would wait for one that does not exist.
  r.a.sndmix.channels[4].active = true;
  // The commands from the setup are discarded, so that the five below come from the stored state
  // alone.
  r.rec.take();
  ruv::audio::send_stored_state(r.a);
  auto sent = r.rec.take();
  // The order matters: volumes, pause, duck and danger mix go ahead of the music, so the mixer has
  // them all when the track starts.
  ASSERT_EQ(sent.size(), 5u);
  EXPECT_EQ(sent[0].kind(), AudioCommandKind::SetVolumes);
  EXPECT_EQ(sent[0].music_volume(), 0.25f);
  EXPECT_EQ(sent[1].kind(), AudioCommandKind::SetPaused);
  EXPECT_TRUE(sent[1].paused());
  EXPECT_EQ(sent[2].kind(), AudioCommandKind::SetDuck);
  EXPECT_EQ(sent[3].kind(), AudioCommandKind::SetDangerMix);
  // The level of 63 is half of 126, and its square is 0.25.
  EXPECT_FLOAT_EQ(sent[3].gain(), 0.25f);
  EXPECT_EQ(sent[4].kind(), AudioCommandKind::PlayMusic);
  // The track is sent again from the buffer already decoded, without reading its file.
  EXPECT_TRUE(sent[4].main().same_buffer(r.a.current_music->main));
  EXPECT_FALSE(r.a.sndmix.channels[4].active);
}

TEST(AudioFrontEnd, WatchdogCountsTimeAndRetriesAMissingDevice) {
  using namespace std::chrono;
  // Each call below is given its own time counted from here, so the stall and the cooldown are
  // tested without waiting for them.
  const auto t0 = steady_clock::now();
  ruv::platform::env_set("SDL_AUDIODRIVER", "no-such-driver");
  AudioSystem a;
  a.output.status = std::make_shared<ruv::audio::AudioStatus>();
  a.watchdog.last_progress = t0;
  const uint32_t g0 = a.output.generation;
  // Many fast frames within the stall time: no attempt.
  for (int f = 0; f < 500; ++f) ruv::audio::rebuild_audio_output(a, t0 + milliseconds(2 * f));
  // The last of the 500 frames is at 998 ms. A watchdog that counted frames instead of time would
  // have acted by now.
  EXPECT_EQ(a.output.generation, g0);
  ruv::audio::rebuild_audio_output(a, t0 + milliseconds(1220));
  // The generation counts attempts, including those that fail, and the request stays set so that
  // another one follows.
  EXPECT_EQ(a.output.generation, g0 + 1);  // an attempt, which failed
  EXPECT_TRUE(a.output.status->rebuild_requested.load());
  // The attempt was at 1220 ms, so 1980 ms have passed here and 2001 ms at the next call, which
  // places the cooldown between the two.
  ruv::audio::rebuild_audio_output(a, t0 + milliseconds(3200));
  EXPECT_EQ(a.output.generation, g0 + 1);  // cooling down
  ruv::platform::env_set("SDL_AUDIODRIVER", "dummy");
  ruv::audio::rebuild_audio_output(a, t0 + milliseconds(3221));
  EXPECT_EQ(a.output.generation, g0 + 2);
  EXPECT_TRUE(ruv::audio::audio_output_running(a.output));
  EXPECT_FALSE(a.output.status->rebuild_requested.load());
  // A running device that asks for a rebuild gets one once the cooldown has passed.
  a.output.status->rebuild_requested.store(true);
  // Only 779 ms have passed since the rebuild at 3221 ms, so even an explicit request has to wait;
  // at 5300 ms it is 2079 ms and the rebuild goes ahead.
  ruv::audio::rebuild_audio_output(a, t0 + milliseconds(4000));
  EXPECT_EQ(a.output.generation, g0 + 2);
  ruv::audio::rebuild_audio_output(a, t0 + milliseconds(5300));
  EXPECT_EQ(a.output.generation, g0 + 3);
  EXPECT_TRUE(ruv::audio::audio_output_running(a.output));
}

// The device lost while the game runs: SDL's disk driver writing into /dev/full gives up on its
// first buffer as an unplugged device does. The next frame's service reports it once and rebuilds
// the stream (on a disk file that takes the samples), and the new mixer gets the stored state: the
// current music from its start at the stored volumes, as a mixer told the same plays it.
TEST(AudioFrontEnd, ALostDeviceIsRebuiltInTheNextFrameWithTheStoredState) {
  ruv::test::TempDir dir;
  const fs::path disk = dir.path() / "output.raw";
  ruv::platform::env_set("SDL_AUDIODRIVER", "disk");
  // The driver reads the path when it opens, so this must be set before the system is made.
  // Changing it after that leaves the open stream on the full device and affects only the next
  // one.
  ruv::platform::env_set("SDL_DISKAUDIOFILE", "/dev/full");
  SyntheticBundle b;
  testing::internal::CaptureStderr();
  AudioSystem a = ruv::audio::audio_system_new();
  ruv::platform::env_set("SDL_DISKAUDIOFILE", disk.c_str());  // where the rebuilt stream writes
  ASSERT_TRUE(ruv::audio::audio_output_running(a.output));
  // The format is kept for the comparison mixer, which can give equal samples only at the same
  // rate and channel count.
  const std::optional<ruv::audio::OutputFormat> format = ruv::audio::audio_output_format(a.output);
  ASSERT_TRUE(format);
  ASSERT_TRUE(ruv::audio::load_audio_bundle(a, b.path(), 0));
  ruv::audio::set_audio_volumes(a, 0.5f, 0.25f, 0.75f);
  ASSERT_TRUE(ruv::audio::play_music(a, "other", true));
  const uint32_t generation = a.output.generation;
  int frames = 0;
  // The loss is noticed on SDL's side at a time the test does not control, so frames are run until
  // the generation moves, for roughly ten seconds at most.
  for (; frames < 2000 && a.output.generation == generation; ++frames) {
    ruv::audio::rebuild_audio_output(a);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Our lines, without the ones SDL's disk driver logs when it opens.
  std::string said;
  const std::string err = testing::internal::GetCapturedStderr();
  for (size_t at = 0, end; at < err.size(); at = end + 1) {
    // Without a newline the search returns the largest value, which is cut to the text's length so
    // that a last line without one is still handled and the loop ends.
    end = std::min(err.find('\n', at), err.size());
    if (err.compare(at, 10, "CRITICAL: ") != 0) said += err.substr(at, end - at + 1);
  }
  // The whole text is compared, so a loss reported twice or a second rebuild would fail as well.
  EXPECT_EQ(said, "audio stream error: audio device disconnected\naudio: output stream rebuilt\n");
  EXPECT_EQ(a.output.generation, generation + 1) << frames << " frames";
  ASSERT_TRUE(ruv::audio::audio_output_running(a.output));
  EXPECT_FALSE(a.output.status->rebuild_requested.load());

  // What a mixer for the same device plays after the same calls, once the music runs.
  MixerRig rig(format->rate, format->channels, 4096 * format->channels);
  AudioSystem twin;
  twin.output.status = rig.status;
  twin.output.sender = rig.sender;
  ASSERT_TRUE(ruv::audio::load_audio_bundle(twin, b.path(), 0));
  ruv::audio::set_audio_volumes(twin, 0.5f, 0.25f, 0.75f);
  ASSERT_TRUE(ruv::audio::play_music(twin, "other", true));
  std::vector<float> twin_out(4800 * format->channels);
  ruv::audio::fill_output_buffer(*rig.mixer, twin_out);
  // The track is one constant value and loops, so once the volume has settled every sample is
  // equal. The last one can therefore be compared without lining up positions in the two outputs.
  const float want = twin_out.back();
  // Silence must not count as a match, since a rebuilt stream that plays nothing would write zeros
  // too.
  ASSERT_NE(want, 0.0f);

  // The rebuilt stream's file, once it holds a quarter of a second.
  const uint64_t frame_bytes = sizeof(float) * format->channels;
  // With two channels at 48000 Hz, for example, a frame is 8 bytes and this comes to 96000 bytes,
  // or 12000 frames.
  const uint64_t enough = frame_bytes * format->rate / 4;
  std::error_code error;
  for (int i = 0; i < 2000 && fs::file_size(disk, error) < enough; ++i) {
    ruv::audio::rebuild_audio_output(a);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::ifstream in(disk, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  ASSERT_GE(bytes.size(), enough);
  // The stream is still writing, so the file may end within a frame. Rounding down drops the rest:
  // with 8-byte frames, 96005 bytes become 96000 and the last whole frame starts at 95992.
  const size_t whole = bytes.size() / frame_bytes * frame_bytes;
  std::vector<float> last(format->channels);
  std::memcpy(last.data(), bytes.data() + whole - frame_bytes, frame_bytes);
  for (float v : last) EXPECT_FLOAT_EQ(v, want);
  // The environment belongs to the whole process, so the driver settings are removed for whatever
  // runs after this.
  ruv::platform::env_unset("SDL_DISKAUDIOFILE");
  ruv::platform::env_unset("SDL_AUDIODRIVER");
}

}  // namespace

}  // namespace audio_test
