#!/usr/bin/env python3
"""Netplay clients for the server's loopback test, written from the protocol alone.

  player PORT NAME PASSPHRASE BUILD_FILE PLAYERS TICKS [SNAPSHOT_OUT]
      joins, agrees (or, as the first member in, plays once PLAYERS members agreed), sends its
      input three ticks ahead and takes TICKS turns; prints "ticks N", a digest of the turns and
      of their checks, and with SNAPSHOT_OUT asks for a resync at tick 100 and writes the
      snapshot's Base64 text there ("snapshot TICK HASH").
  stall PORT NAME PASSPHRASE BUILD_FILE
      a seated player that plays 40 ticks, then keeps sending inputs and resync requests without
      reading anything more (its receive buffer is small).
  hostile PORT PASSPHRASE BUILD_FILE
      garbage, oversized, truncated and out-of-phase frames, wrong passphrases, a member with
      control characters in its name that sends inputs for past and far ticks and then floods,
      and a member that says hello twice.
The build identifier is "0.1.0+" and the 64-bit FNV-1a of BUILD_FILE's bytes; a BUILD_FILE that
already reads "0.1.0+..." is taken as the identifier itself.
"""
import hashlib
import json
import socket
import struct
import sys
import time

DEADLINE = time.time() + 100


def build_id(path):
    if path.startswith("0.1.0+"):
        return path
    h = 0xcbf29ce484222325
    with open(path, "rb") as f:
        for b in f.read():
            h = ((h ^ b) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
    return "0.1.0+%016x" % h


def frame(obj):
    body = json.dumps(obj, separators=(",", ":"), ensure_ascii=False).encode()
    return struct.pack("<I", len(body)) + body


class Conn:
    def __init__(self, port, rcvbuf=None):
        self.s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        if rcvbuf:
            self.s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
        self.s.settimeout(30)
        self.s.connect(("127.0.0.1", port))
        self.buf = b""

    def send(self, obj):
        self.s.sendall(frame(obj))

    def recv(self):
        """(body bytes, message) of the next frame; None at the end of the stream."""
        while True:
            if len(self.buf) >= 4:
                (n,) = struct.unpack("<I", self.buf[:4])
                if len(self.buf) >= 4 + n:
                    body = self.buf[4:4 + n]
                    self.buf = self.buf[4 + n:]
                    return body, json.loads(body)
            if time.time() > DEADLINE:
                raise SystemExit("timed out")
            chunk = self.s.recv(1 << 16)
            if not chunk:
                return None
            self.buf += chunk


def hello(name, passphrase, build):
    return {"msg": "hello", "protocol": 7, "build": build, "passphrase": passphrase, "name": name}


def lobby_step(conn, view, players, state):
    """Agree to the current revision, or, as the admin, play once everybody agreed."""
    me = view["you"]
    if view.get("admin") == me:
        ready = len(view["members"]) >= players and all(m["agreed"] for m in view["members"])
        if ready and state.get("played") != view["rev"]:
            state["played"] = view["rev"]
            conn.send({"msg": "play"})
    else:
        mine = [m for m in view["members"] if m["id"] == me]
        if mine and not mine[0]["agreed"]:
            conn.send({"msg": "agree", "rev": view["rev"]})


def input_for(local, tick):
    return {} if tick < 3 else {"stick_x": local + 1, "stick_y": tick % 1000}


def player(port, name, passphrase, build_file, players, ticks, snapshot_out=None):
    conn = Conn(int(port))
    conn.send(hello(name, passphrase, build_id(build_file)))
    state = {}
    local = None
    next_tick = input_tick = 0
    turns = hashlib.sha256()
    checks = hashlib.sha256()
    asked = False
    while True:
        got = conn.recv()
        if got is None:
            raise SystemExit("closed at tick %d" % next_tick)
        body, m = got
        kind = m["msg"]
        if kind == "lobby" and local is None:
            lobby_step(conn, m["view"], int(players), state)
        elif kind == "start":
            local = m["local"]
        elif kind == "snapshot" and snapshot_out:
            with open(snapshot_out, "w") as f:
                f.write(m["data"])
            print("snapshot %d %d" % (m["tick"], m["hash"]))
        elif kind == "turn":
            if m["tick"] != next_tick:
                raise SystemExit("turn %d, expected %d" % (m["tick"], next_tick))
            turns.update(body)
            if "check" in m:
                checks.update(json.dumps(m["check"]).encode())
            next_tick += 1
            if next_tick == 100 and snapshot_out and not asked:
                asked = True
                conn.send({"msg": "resync", "tick": 100})
            if next_tick == int(ticks):
                break
        elif kind in ("bye", "refuse"):
            raise SystemExit("%s: %s" % (kind, m.get("why")))
        while local is not None and input_tick < next_tick + 3:
            # About 120 ticks a second: five times a frame loop's pace, half the server's budget.
            time.sleep(1 / 120)
            conn.send({"msg": "input", "tick": input_tick, "input": input_for(local, input_tick)})
            input_tick += 1
    print("ticks %d" % next_tick)
    print("turns %s" % turns.hexdigest())
    print("checks %s" % checks.hexdigest())
    conn.send({"msg": "bye", "why": "done"})
    conn.s.close()


def stall(port, name, passphrase, build_file):
    conn = Conn(int(port), rcvbuf=4096)
    conn.send(hello(name, passphrase, build_id(build_file)))
    state = {}
    local = None
    next_tick = input_tick = 0
    while next_tick < 40:
        got = conn.recv()
        if got is None:
            raise SystemExit("closed at tick %d" % next_tick)
        _, m = got
        if m["msg"] == "lobby" and local is None:
            lobby_step(conn, m["view"], 0, state)
        elif m["msg"] == "start":
            local = m["local"]
        elif m["msg"] == "turn":
            next_tick = m["tick"] + 1
        while local is not None and input_tick < next_tick + 3:
            conn.send({"msg": "input", "tick": input_tick, "input": input_for(local, input_tick)})
            input_tick += 1
    print("stalling at tick %d" % next_tick)
    sys.stdout.flush()
    try:
        for _ in range(300):
            conn.send({"msg": "resync", "tick": input_tick})
            conn.send({"msg": "input", "tick": input_tick, "input": input_for(local, input_tick)})
            input_tick += 1
            time.sleep(0.02)
    except OSError as e:
        print("stopped: %s" % e.__class__.__name__)
    time.sleep(1)


def hostile(port, passphrase, build_file):
    build = build_id(build_file)
    port = int(port)

    def once(data, linger=0.2):
        c = Conn(port)
        c.s.sendall(data)
        time.sleep(linger)
        c.s.close()

    once(struct.pack("<I", 10) + b"not json!!")
    once(struct.pack("<I", 70000) + b"x" * 100)
    once(struct.pack("<I", 100) + b"{\"msg\":")
    once(frame({"msg": "turn", "tick": 3, "inputs": []}))
    for wrong in (passphrase.upper(), "x", ""):
        once(frame(hello("Guess", wrong, build)))
    evil = Conn(port)
    evil.send(hello("evil\x1b[31m\x07", passphrase, build))
    time.sleep(0.2)
    evil.send({"msg": "input", "tick": 0, "input": {}})
    evil.send({"msg": "input", "tick": 10 ** 12, "input": {"thrust": 1.0}})
    evil.send({"msg": "resync", "tick": 5})
    flood = b"".join(frame({"msg": "wizard", "want": 7}) for _ in range(400))
    try:
        evil.s.sendall(flood)
    except OSError:
        pass
    # The flood gets the member removed; wait for its stream to end so that its seat is free.
    try:
        while evil.recv() is not None:
            pass
    except (OSError, ValueError):
        pass
    twice = Conn(port)
    twice.send(hello("Mal", passphrase, build))
    time.sleep(0.2)
    twice.send(hello("Mal", passphrase, build))
    time.sleep(0.5)
    print("hostile done")


if __name__ == "__main__":
    {"player": player, "stall": stall, "hostile": hostile}[sys.argv[1]](*sys.argv[2:])
