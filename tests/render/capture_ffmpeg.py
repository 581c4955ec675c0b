#!/usr/bin/python3
"""Decodes a run of captured frames written as 000000.png, 000001.png, ... with Debian's ffmpeg
and checks the result against the captured bytes.

Arguments: the directory, the width, the height and the frame count. The directory holds the
PNG files and frames.rgba, the captured RGBA bytes of every frame in order. Prints "ok" or what
differs (exit status 1).
"""
import json
import os
import subprocess
import sys

import numpy as np


def main():
    folder, width, height, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
    pattern = os.path.join(folder, "%06d.png")
    problems = []
    probe = subprocess.run(
        ["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
         "-show_entries", "stream=width,height,nb_read_frames", "-of", "json", pattern],
        check=True, capture_output=True, text=True)
    stream = json.loads(probe.stdout)["streams"][0]
    got = (int(stream["width"]), int(stream["height"]), int(stream["nb_read_frames"]))
    if got != (width, height, count):
        problems.append(f"ffprobe: {got}, want {(width, height, count)}")
    decoded = subprocess.run(
        ["ffmpeg", "-v", "error", "-i", pattern, "-f", "rawvideo", "-pix_fmt", "rgba", "-"],
        check=True, capture_output=True).stdout
    frames = np.frombuffer(decoded, dtype=np.uint8)
    captured = np.fromfile(os.path.join(folder, "frames.rgba"), dtype=np.uint8)
    if frames.size != count * width * height * 4 or captured.size != frames.size:
        problems.append(f"sizes: ffmpeg {frames.size}, captured {captured.size}")
    else:
        frames = frames.reshape(count, height, width, 4)
        captured = captured.reshape(count, height, width, 4)
        for i in range(count):
            differ = np.argwhere(np.any(frames[i] != captured[i], axis=2))
            if differ.size:
                y, x = differ[0]
                problems.append(f"frame {i}: {len(differ)} pixels differ, first at {x},{y}: "
                                f"{frames[i][y, x].tolist()} vs {captured[i][y, x].tolist()}")
        if count > 1 and np.array_equal(captured[0], captured[1]):
            problems.append("the run shows one picture twice")
    print("\n".join(problems) if problems else "ok")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
