#!/usr/bin/env python3
"""Single-precision model of the frame loop's time intake, pause and level-end delay.

Input on standard input:
  "intake <factor>" then one line per frame "<nanoseconds> <paused 0|1>", ended by "end";
  "timer <start count>" (any number of runs).
Output, one line per frame of an intake run: "<ticks> <accumulator bits> <clock bits> <random steps>";
one line per timer run: "timer <frame of the transition>" (frames counted from 1).
"""
import math
import struct
import sys


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def bits(x):
    return "%08x" % struct.unpack("<I", struct.pack("<f", x))[0]


TICK = f32(1.0 / 24.0)
CAP = f32(0.25)


def frame_seconds(ns):
    whole, frac = divmod(ns, 1_000_000_000)
    return f32(f32(float(whole)) + f32(f32(float(frac)) / f32(1e9)))


def whole(x):
    if not x > 0:
        return 0
    return min(int(x), 2**32 - 1)


def intake(factor, frames, out):
    factor = f32(factor)
    limit = max(int(math.ceil(f32(2.0 * factor))), 4)
    acc = 0.0
    clock = 0.0
    for ns, paused in frames:
        dt = min(frame_seconds(ns), CAP)
        acc = f32(acc + f32(dt * factor))
        ticks = 0
        steps = 0
        if paused:
            steps = min(whole(f32(acc / TICK)), limit)
            acc = 0.0
        else:
            clock = f32(clock + dt)
            m = min(whole(f32(clock / TICK)), 65535)
            if m > 0:
                clock = f32(clock - f32(f32(float(m)) * TICK))
            while acc >= TICK:
                acc = f32(acc - TICK)
                ticks += 1
                if ticks >= limit:
                    acc = 0.0
                    break
        out.append("%d %s %s %d" % (ticks, bits(acc), bits(clock), steps))


def timer(start, out):
    step = f32(1.0 / 48.0)
    count = f32(start)
    frame = 0
    while True:
        frame += 1
        count = f32(count + step)
        if count >= f32(1.25):
            out.append("timer %d" % frame)
            return


def main():
    lines = iter(sys.stdin.read().split("\n"))
    out = []
    for line in lines:
        words = line.split()
        if not words:
            continue
        if words[0] == "intake":
            frames = []
            for row in lines:
                if row.strip() == "end":
                    break
                ns, paused = row.split()
                frames.append((int(ns), paused == "1"))
            intake(float(words[1]), frames, out)
        elif words[0] == "timer":
            timer(float(words[1]), out)
    sys.stdout.write("".join(l + "\n" for l in out))


if __name__ == "__main__":
    main()
