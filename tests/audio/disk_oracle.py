#!/usr/bin/python3
"""Plays a synthetic audio bundle through SDL's disk audio driver and measures the file it
writes with numpy: silence before the first sound, a voice panned fully right, music at equal
level on both sides that fades out in 2.5 ms, speech at full level while ducking, nothing
outside [-1, 1]. The player prints the frame counts of the file when each request began and
ended; a request is heard from the next buffer the device mixes, so each sound must begin after
the request began and within SLACK seconds (one device buffer plus what the driver has not
flushed yet) after it ended."""
import os
import subprocess
import sys
import tempfile

import numpy as np

SLACK = 0.15


def segments(active, min_gap):
    """(start, end) runs of True, joining runs separated by fewer than min_gap False frames."""
    idx = np.flatnonzero(active)
    if idx.size == 0:
        return []
    runs = []
    start = prev = idx[0]
    for i in idx[1:]:
        if i - prev > min_gap:
            runs.append((start, prev + 1))
            start = i
        prev = i
    runs.append((start, prev + 1))
    return runs


def main():
    player = sys.argv[1]
    with tempfile.TemporaryDirectory() as tmp:
        raw = os.path.join(tmp, "out.raw")
        env = dict(os.environ, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=raw)
        out = subprocess.run([player, os.path.join(tmp, "bundle")], env=env, check=True,
                             capture_output=True, text=True).stdout
        data = np.fromfile(raw, dtype="<f4")
    lines = [line.split() for line in out.splitlines()]
    rate, channels = int(lines[0][1]), int(lines[0][2])
    at = {words[1]: (int(words[2]), int(words[3])) for words in lines[1:] if words[0] == "at"}
    assert list(at) == ["voice", "music", "stop", "speech", "end"], out
    slack = SLACK * rate

    def heard_after(name, frame):
        first, last = at[name]
        assert first <= frame <= last + slack, (name + " starts early or late", first, last, frame)
    assert channels == 2, out
    frames = data.reshape(-1, 2)
    left, right = frames[:, 0].astype(np.float64), frames[:, 1].astype(np.float64)
    assert np.all(np.isfinite(frames)) and np.all(np.abs(frames) <= 1.0), "out of range"
    assert frames.shape[0] >= 1.9 * rate, ("too short", frames.shape[0])

    active = (np.abs(left) > 0) | (np.abs(right) > 0)
    runs = segments(active, min_gap=rate // 50)
    assert len(runs) == 3, ("expected voice, music, speech", runs)
    (v0, v1), (m0, m1), (s0, s1) = runs

    # Silence before the first sound, requested after 0.3 s of output.
    heard_after("voice", v0)
    assert not np.any(active[:v0])

    # The voice: a 0.25 s tone (5512 samples at 22050 Hz), entirely on the right.
    assert abs((v1 - v0) - 5512 * rate / 22050) < 4, ("voice length", v1 - v0)
    assert np.all(left[v0:v1] == 0.0), "voice leaks to the left"
    # Amplitude 100/128 at volume 29211/32767 (1000 units to the side), all of it on the right.
    voice_rms = np.sqrt(np.mean(right[v0:v1] ** 2))
    assert abs(voice_rms - 100 / 128 / np.sqrt(2) * 29211 / 32767) < 0.01, ("voice level", voice_rms)

    # Music: a constant 8000/32768 on both sides from its request until the stop request,
    # then a fade of 2.5 ms.
    heard_after("music", m0)
    level = 8000 / 32768
    assert np.array_equal(left[m0:m1], right[m0:m1]), "music balance"
    full = np.flatnonzero(np.abs(left[m0:m1] - level) < 1e-6)
    assert full.size == full[-1] - full[0] + 1, "music level drops before the stop"
    heard_after("stop", m0 + full[-1] + 1)
    fade = left[m0 + full[-1] + 1:m1]
    assert abs(fade.size - 0.0025 * rate) <= 2, ("fade length", fade.size)
    assert np.all(np.diff(fade) < 0) and fade[0] < level, "fade is not a falling ramp"
    assert np.allclose(np.diff(fade), -level / (0.0025 * rate), rtol=0.05), "fade is not linear"

    # Speech: 0.3 s of a 1 kHz tone at its own level on both sides (speech is never ducked).
    heard_after("speech", s0)
    assert abs((s1 - s0) - 0.3 * rate) < 0.01 * rate, ("speech length", (s1 - s0) / rate)
    assert np.array_equal(left[s0:s1], right[s0:s1]), "speech balance"
    rms = np.sqrt(np.mean(left[s0:s1] ** 2))
    assert abs(rms - 6000 / 32768 / np.sqrt(2)) < 0.005, ("speech level", rms)
    assert not np.any(active[s1:]), "sound after the speech"
    print("ok: voice %.3f s right-only rms %.4f, music %.3f s, fade %d frames, speech rms %.4f"
          % ((v1 - v0) / rate, voice_rms, full.size / rate, fade.size, rms))


if __name__ == "__main__":
    main()
