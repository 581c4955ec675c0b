#!/usr/bin/env python3
"""Renders and FLAC files of the importer checked by outside tools.

usage: music_render_oracle.py TEST_BINARY
The test binary writes the files (ImportMusicRenderOracle.DISABLED_WriteFiles):
- FM renders (mono s16 at 44100 Hz) of one note, and of a chord that sounds all 18 voices at once:
  numpy measures their length, pitch, level, decay and harmonics, and finds every voice's note in
  the chord at one level;
- a SoundFont render (stereo f32) of a note at 0.5 s, whose start is compared with the
  fluidsynth player's render of the same file;
- PCM and FLAC pairs, which `flac -t`, `metaflac` and `flac -d` must accept and return bit for bit.
"""
import os
import subprocess
import sys
import tempfile
import wave

import numpy as np

RATE = 44100
SOUNDFONT = "/usr/share/sounds/sf2/TimGM6mb.sf2"


def s16(path):
    return np.fromfile(path, dtype="<i2").astype(np.float64)


def peak_hz(x):
    window = np.hanning(len(x))
    spectrum = np.abs(np.fft.rfft(x * window))
    k = int(np.argmax(spectrum[1:])) + 1
    # Parabolic interpolation of the peak bin.
    a, b, c = np.log(spectrum[k - 1:k + 2] + 1e-12)
    offset = 0.5 * (a - c) / (a - 2 * b + c)
    return (k + offset) * RATE / len(x)


def dominant_rate(series, per_second):
    """Strongest frequency (Hz) of a series sampled `per_second` times a second."""
    spectrum = np.abs(np.fft.rfft((series - series.mean()) * np.hanning(len(series)), 8 * len(series)))
    return float(np.argmax(spectrum) * per_second / (8 * len(series)))


def rms(x):
    return float(np.sqrt(np.mean(x * x)))


def harmonic_share(x, fundamental):
    """Share of the spectrum's energy away from the fundamental (±20 Hz)."""
    spectrum = np.abs(np.fft.rfft(x * np.hanning(len(x)))) ** 2
    freqs = np.fft.rfftfreq(len(x), 1 / RATE)
    near = np.abs(freqs - fundamental) <= 20
    return float(spectrum[~near].sum() / spectrum.sum())


# Every FM song of the writer ends at tick 100 of 1/100 s, and a render lasts one second past the
# end: ticks 0 to 200, 441 frames each, of one channel.
FM_FILES = ["fm-a4", "fm-a5", "fm-tl63", "fm-fb0", "fm-fb6", "fm-keyoff", "fm-vibrato", "fm-tremolo", "fm-chord"]
FM_FRAMES = 201 * RATE // 100
# The chord: notes 57 to 74 at once, one on each voice.
CHORD = range(57, 75)


def check_chord(x):
    """Faults of the chord: every note's share of the spectrum at one level, and nothing else."""
    spectrum = np.abs(np.fft.rfft(x * np.hanning(len(x)))) ** 2
    freqs = np.fft.rfftfreq(len(x), 1 / RATE)
    near = np.zeros(len(freqs), dtype=bool)
    levels = []
    for note in CHORD:
        band = np.abs(freqs - 440 * 2 ** ((note - 69) / 12)) <= 4
        near |= band
        levels.append(10 * np.log10(spectrum[band].sum() + 1e-12))
    levels = np.array(levels)
    loudest = float(levels.max())
    faults = [f"chord: note {note} is {loudest - level:.1f} dB below the loudest"
              for note, level in zip(CHORD, levels) if loudest - level > 1]
    stray = float(spectrum[~near].sum() / spectrum.sum())
    if stray > 0.01:
        faults.append(f"chord: {stray:.3f} of the energy is away from its notes")
    return faults, float(levels.max() - levels.min()), stray


def check_fm(d):
    faults = []
    for name in FM_FILES:
        count = os.path.getsize(os.path.join(d, name + ".s16")) // 2
        if count != FM_FRAMES:
            faults.append(f"{name}: {count} samples, not {FM_FRAMES} (one channel, 201 ticks of 1/100 s at {RATE} Hz)")
    if faults:
        return faults, "FM lengths wrong"
    steady = slice(int(0.2 * RATE), int(0.2 * RATE) + 32768)
    a4 = s16(os.path.join(d, "fm-a4.s16"))
    a5 = s16(os.path.join(d, "fm-a5.s16"))
    f4, f5 = peak_hz(a4[steady]), peak_hz(a5[steady])
    if abs(f4 - 440) > 4.4:
        faults.append(f"A4 peaks at {f4:.2f} Hz")
    if abs(f5 / f4 - 2) > 0.02:
        faults.append(f"block + 1 gives {f5:.2f} Hz from {f4:.2f} Hz")
    tl63 = s16(os.path.join(d, "fm-tl63.s16"))
    drop = 20 * np.log10(rms(a4[steady]) / rms(tl63[steady]))
    if abs(drop - 47.25) > 1.5:
        faults.append(f"TL 63 is {drop:.2f} dB below TL 0")
    fb0 = s16(os.path.join(d, "fm-fb0.s16"))
    fb6 = s16(os.path.join(d, "fm-fb6.s16"))
    h0, h6 = harmonic_share(fb0[steady], 440), harmonic_share(fb6[steady], 440)
    if not (h0 < 0.01 and h6 > 0.1):
        faults.append(f"harmonic share {h0:.4f} without feedback, {h6:.4f} with feedback 6")
    off = s16(os.path.join(d, "fm-keyoff.s16"))
    start = int(0.3 * RATE) + 441
    windows = [rms(off[start + i * 441:start + (i + 1) * 441]) for i in range(30)]
    held = rms(off[int(0.1 * RATE):int(0.25 * RATE)])
    # The release falls window by window down to the floor of one step that a released operator keeps.
    if not (all(b <= max(a * 1.02, 1) for a, b in zip(windows, windows[1:])) and windows[-1] < held / 100):
        faults.append(f"key-off: held {held:.1f}, then {[round(w, 1) for w in windows[::5]]}")
    # A released operator still gives 0 or -1 as its phase turns (its sign in ones' complement).
    tail = np.abs(off[-4410:]).max()
    if tail > 1:
        faults.append(f"key-off: the tail is not silent (peak {tail:.0f})")
    # Vibrato: the cycle lengths swing by about 7 cents about six times a second.
    vib = s16(os.path.join(d, "fm-vibrato.s16"))[int(0.2 * RATE):int(0.95 * RATE)]
    rising = np.nonzero((vib[:-1] < 0) & (vib[1:] >= 0))[0]
    crossings = rising - vib[rising] / (vib[rising + 1] - vib[rising])
    cycle_hz = RATE / np.diff(crossings)
    cents = 1200 * np.log2(cycle_hz / np.median(cycle_hz))
    swing = (cents.max() - cents.min()) / 2
    wobble_hz = dominant_rate(cents, 440)
    if not (4 <= swing <= 10 and 5 <= wobble_hz <= 7.5):
        faults.append(f"vibrato of ±{swing:.1f} cents at {wobble_hz:.2f} Hz")
    # Tremolo: the level swings by about 1 dB about 3.7 times a second.
    trem = s16(os.path.join(d, "fm-tremolo.s16"))[int(0.2 * RATE):int(0.95 * RATE)]
    levels = np.array([20 * np.log10(rms(trem[i:i + 1002])) for i in range(0, len(trem) - 1002, 441)])
    depth = levels.max() - levels.min()
    trem_hz = dominant_rate(levels, 100)
    if not (0.6 <= depth <= 1.6 and 3 <= trem_hz <= 4.5):
        faults.append(f"tremolo of {depth:.2f} dB at {trem_hz:.2f} Hz")
    chord_faults, spread, stray = check_chord(s16(os.path.join(d, "fm-chord.s16"))[steady])
    faults += chord_faults
    summary = (f"{len(FM_FILES)} FM renders of {FM_FRAMES} samples, A4 {f4:.2f} Hz, A5/A4 {f5 / f4:.4f}, "
               f"TL 63 {drop:.2f} dB down, harmonics {h0:.4f} / {h6:.4f}, "
               f"vibrato ±{swing:.1f} cents at {wobble_hz:.2f} Hz, tremolo {depth:.2f} dB at {trem_hz:.2f} Hz, "
               f"18-voice chord within {spread:.2f} dB, {stray:.4f} stray")
    return faults, summary


def onset(frames, fraction):
    level = np.abs(frames).max(axis=1)
    return int(np.argmax(level > fraction * level.max()))


def check_gm(d, tmp):
    faults = []
    ours = np.fromfile(os.path.join(d, "gm-note.f32"), dtype="<f4").reshape(-1, 2)
    wav_path = os.path.join(tmp, "gm-note.wav")
    subprocess.run(["fluidsynth", "-ni", "-g", "1.0", "-r", str(RATE), "-F", wav_path, SOUNDFONT,
                    os.path.join(d, "gm-note.mid")], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with wave.open(wav_path) as w:
        theirs = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").reshape(-1, 2).astype(np.float64)
    ours_start, theirs_start = onset(ours, 0.01), onset(theirs, 0.01)
    if abs(ours_start - theirs_start) > RATE // 100:
        faults.append(f"the note starts at frame {ours_start}, the player's at {theirs_start}")
    if not (RATE // 2 <= ours_start < RATE // 2 + RATE // 100):
        faults.append(f"the note starts at frame {ours_start}, not 0.5 s in")
    return faults, f"GM onset {ours_start} frames, player {theirs_start}"


def check_flac(d, tmp):
    faults = []
    cases = [line.split() for line in open(os.path.join(d, "flac.txt"))]
    for name, channels, rate, frames in cases:
        flac = os.path.join(d, name + ".flac")
        # An empty stream's STREAMINFO says 0 samples, which flac reads as "unknown" and warns about.
        tested = subprocess.run(["flac", "-t", "-s", flac], capture_output=True, text=True)
        if tested.returncode != 0:
            faults.append(f"{name}: flac -t: {tested.stderr.strip()}")
        meta = subprocess.run(["metaflac", "--show-total-samples", "--show-channels", "--show-sample-rate",
                               "--show-bps", "--show-min-blocksize", "--show-max-blocksize", flac],
                              capture_output=True, text=True, check=True).stdout.split()
        expected = [frames, channels, rate, "16", "4096", "4096"]
        if meta != expected:
            faults.append(f"{name}: metaflac {meta}, expected {expected}")
        raw = os.path.join(tmp, name + ".raw")
        subprocess.run(["flac", "-d", "-s", "-f", "--force-raw-format", "--endian=little", "--sign=signed",
                        "-o", raw, flac], check=True, capture_output=True)
        with open(raw, "rb") as a, open(os.path.join(d, name + ".s16"), "rb") as b:
            if a.read() != b.read():
                faults.append(f"{name}: flac -d does not return the input")
    return faults, f"{len(cases)} FLAC files tested, described and decoded bit for bit"


def main():
    binary = sys.argv[1]
    with tempfile.TemporaryDirectory() as d, tempfile.TemporaryDirectory() as tmp:
        env = dict(os.environ, RUV_TEST_MUSIC_DIR=d)
        subprocess.run([binary, "--gtest_filter=ImportMusicRenderOracle.DISABLED_WriteFiles",
                        "--gtest_also_run_disabled_tests"], env=env, check=True, stdout=subprocess.DEVNULL)
        faults = []
        summaries = []
        for check in (lambda: check_fm(d), lambda: check_gm(d, tmp), lambda: check_flac(d, tmp)):
            f, s = check()
            faults += f
            summaries.append(s)
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} faults")
        sys.exit(1)
    print("; ".join(summaries))


if __name__ == "__main__":
    main()
