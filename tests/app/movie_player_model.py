#!/usr/bin/env python3
"""Single-precision model of the movie player's clocks, states, frame steps and audio requests.

Input on standard input, one command a line:
  "movie <name> <frames> <hold> <skippable 0|1>" queues a movie whose file holds that many
  pictures; "event <frame> <kind> <rate> <argument> <name|->" appends to the last movie's script
  (kinds: 0 rate, 1 music, 2 music loop, 3 music off, 4 bank, 5 sample, 6 sample loop,
  7 sample off, 8 subtitles on, 9 subtitles off, 10 line);
  "subtitles <0|1>" the movie_subtitles setting; "start" opens the playlist;
  "tick <dt> <count>" ticks count times; "skip" skips.
Output: one line per tick "<state> <frames> <fade bits> <subtitles visible> <line|-> <requests>",
state F when the playlist has finished; requests are the queued audio requests of the tick,
"kind:loop:argument:name" joined by ",", or "-".
"""
import struct
import sys


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def bits(x):
    return "%08x" % struct.unpack("<I", struct.pack("<f", x))[0]


FADE_IN = f32(0.26666668)
FADE_OUT = f32(0.13333334)
KINDS = ["music", "music_off", "bank", "sample", "sample_off", "all_off"]


class Movie:
    def __init__(self, name, frames, hold, skippable):
        self.name, self.frames, self.hold, self.skippable = name, frames, f32(hold), skippable
        self.script = []


class Player:
    def __init__(self, queue, subtitles):
        self.queue = list(queue)
        self.subtitles = subtitles
        self.audio = []
        self.movie = None
        self.line = None
        self.visible = False
        self.frame_clock = f32(0)
        self.fade = f32(0)
        self.finished = False
        self.start_next()

    def events(self, flag):
        m = self.movie
        due = (m["decoded"] + 1) & 0xFFFF
        while m["next"] < len(m["movie"].script) and m["movie"].script[m["next"]][0] <= due:
            _, kind, rate, arg, name = m["movie"].script[m["next"]]
            m["next"] += 1
            if kind == 0:
                m["rate"] = rate
            elif kind in (1, 2):
                self.audio.append(("music", kind == 2, 0, name))
            elif kind == 3:
                self.audio.append(("music_off", False, 0, ""))
            elif kind == 4:
                self.audio.append(("bank", False, arg, ""))
            elif kind in (5, 6):
                self.audio.append(("sample", kind == 6, arg, ""))
            elif kind == 7:
                self.audio.append(("sample_off", False, arg, ""))
            elif kind in (8, 9):
                flag = kind == 8
                self.line = None
            elif kind == 10:
                self.line = arg
        return flag

    def decode(self):
        m = self.movie
        if m["decoded"] < m["movie"].frames:
            m["decoded"] += 1
            return True
        return False

    def start_next(self):
        if self.movie is not None:
            self.audio.append(("all_off", False, 0, ""))
            self.audio.append(("music_off", False, 0, ""))
            self.movie = None
        self.line = None
        self.visible = False
        self.frame_clock = f32(0)
        self.fade = f32(0)
        if self.queue:
            movie = self.queue.pop(0)
            self.movie = {"movie": movie, "decoded": 0, "next": 0, "rate": 5, "state": 0, "clock": f32(0)}
            self.visible = self.events(False) and self.subtitles
            self.decode()
            return
        self.finished = True

    def end_movie(self):
        m = self.movie
        m["state"] = 2 if m["movie"].hold > 0 else 3
        m["clock"] = f32(0)

    def tick(self, dt):
        if self.finished:
            return
        if self.movie is None:
            self.finished = True
            return
        m = self.movie
        dt = min(f32(dt), f32(0.25))
        m["clock"] = f32(m["clock"] + dt)
        if m["state"] == 0:
            self.fade = min(f32(m["clock"] / FADE_IN), f32(1))
            if m["clock"] >= FADE_IN:
                m["state"], m["clock"], self.frame_clock = 1, f32(0), f32(0)
        elif m["state"] == 1:
            self.frame_clock = f32(self.frame_clock + dt)
            for _ in range(8):
                if m["state"] != 1:
                    break
                delay = f32(f32(f32(max(m["rate"], 1)) / f32(120)) * f32(1.25))
                if self.frame_clock < delay:
                    break
                self.frame_clock = f32(self.frame_clock - delay)
                if m["decoded"] >= max(m["movie"].frames - 1, 0):
                    self.end_movie()
                    break
                flag = self.events(self.visible)
                self.visible = flag and self.subtitles
                if not self.decode():
                    self.end_movie()
        elif m["state"] == 2:
            if m["clock"] >= m["movie"].hold:
                m["state"], m["clock"] = 3, f32(0)
        else:
            self.fade = max(f32(f32(1) - f32(m["clock"] / FADE_OUT)), f32(0))
            if m["clock"] >= FADE_OUT:
                self.start_next()

    def skip(self):
        m = self.movie
        if m is None or (m["state"] != 2 and not m["movie"].skippable):
            return
        self.audio.append(("music_off", False, 0, ""))
        if m["state"] != 3:
            m["state"], m["clock"] = 3, f32(0)

    def line_text(self):
        if self.finished:
            state, frames = "F", 0
        else:
            state, frames = str(self.movie["state"]), self.movie["decoded"]
        requests = ",".join("%s:%d:%d:%s" % (KINDS.index(k), loop, arg, name) for k, loop, arg, name in self.audio)
        self.audio = []
        line = "-" if self.line is None else str(self.line)
        return "%s %d %s %d %s %s" % (state, frames, bits(self.fade), self.visible, line, requests or "-")


def main():
    queue, player, subtitles, out = [], None, True, []
    for raw in sys.stdin:
        w = raw.split()
        if not w:
            continue
        if w[0] == "movie":
            queue.append(Movie(w[1], int(w[2]), float(w[3]), w[4] == "1"))
        elif w[0] == "event":
            queue[-1].script.append((int(w[1]), int(w[2]), int(w[3]), int(w[4]), "" if w[5] == "-" else w[5]))
        elif w[0] == "subtitles":
            subtitles = w[1] == "1"
        elif w[0] == "start":
            player = Player(queue, subtitles)
            out.append("start " + player.line_text())
        elif w[0] == "tick":
            for _ in range(int(w[2])):
                player.tick(float(w[1]))
                out.append(player.line_text())
        elif w[0] == "skip":
            player.skip()
            out.append("skip " + player.line_text())
    sys.stdout.write("\n".join(out) + "\n")


main()
