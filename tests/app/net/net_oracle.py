#!/usr/bin/env python3
"""Independent references for the netplay tests.

  messages COUNT SEED   print COUNT random messages, one JSON text per line, written the way the
                        protocol writes them (json.dumps with compact separators, raw UTF-8)
  fnv PATH              print the build identifier of the file at PATH (64-bit FNV-1a)
  peer PORT CASE        connect to 127.0.0.1:PORT as a raw-socket peer and play CASE; print what
                        the other side sent, one frame body per line
"""
import json
import random
import socket
import struct
import sys
import time

U64_MAX = 2**64 - 1
TAGS = ["hello", "refuse", "lobby", "notice", "wizard", "agree", "withdraw", "models", "set_level", "set_ai",
        "set_rules", "set_capacity", "set_passphrase", "kick", "play", "start", "leave", "input", "turn", "resync",
        "snapshot", "bye"]
TEXT_PIECES = ["", "a", "Ann", "level-007", "\"", "\\", "/", "\n", "\t", "\r", "\b", "\f", "\x00", "\x01", "\x1f",
               "\x7f", "é", "日本", "😀", " ", "x" * 40]


class Gen:
    def __init__(self, seed):
        self.r = random.Random(seed)

    def u8(self):
        return self.r.choice([0, 1, 7, 255, self.r.randrange(256)])

    def u32(self):
        return self.r.choice([0, 1, 2**32 - 1, self.r.randrange(2**32)])

    def u64(self):
        return self.r.choice([0, 24, U64_MAX, self.r.randrange(2**64)])

    def text(self):
        return "".join(self.r.choice(TEXT_PIECES) for _ in range(self.r.randrange(4)))

    def eighth(self):
        # Multiples of 1/8 have the same shortest text as a double and as a float.
        k = 0
        while k == 0:
            k = self.r.randrange(-4096, 4097)
        return k / 8

    def json_value(self, depth=0):
        kinds = ["null", "bool", "u64", "i64", "float", "string"]
        if depth < 3:
            kinds += ["array", "object"]
        kind = self.r.choice(kinds)
        if kind == "null":
            return None
        if kind == "bool":
            return self.r.random() < 0.5
        if kind == "u64":
            return self.u64()
        if kind == "i64":
            return -self.r.randrange(1, 2**63 + 1)
        if kind == "float":
            return self.eighth()
        if kind == "string":
            return self.text()
        if kind == "array":
            return [self.json_value(depth + 1) for _ in range(self.r.randrange(4))]
        keys = sorted({self.text() for _ in range(self.r.randrange(4))})
        return {k: self.json_value(depth + 1) for k in keys}

    def maybe(self, make):
        return make() if self.r.random() < 0.5 else None

    def port_input(self):
        p = {}
        for name in ["thrust", "strafe", "lift", "yaw_delta", "pitch_delta"]:
            if self.r.random() < 0.4:
                p[name] = self.eighth()
        for name in ["stick_x", "stick_y"]:
            if self.r.random() < 0.3:
                p[name] = self.r.choice([-32768, 32767, self.r.randrange(1, 100)])
        for name in ["fire_left", "fire_right"]:
            if self.r.random() < 0.3:
                p[name] = True
        for name in ["equip_left", "equip_right"]:
            if self.r.random() < 0.3:
                p[name] = self.u8()
        if self.r.random() < 0.3:
            p["vn2_select"] = [self.u8(), self.u8(), self.u8()]
        if self.r.random() < 0.3:
            p["spell_ring"] = [self.u8(), self.u8()]
        for name in ["full_stop", "respawn", "demolish", "barrel_roll"]:
            if self.r.random() < 0.2:
                p[name] = True
        if self.r.random() < 0.3:
            p["raw_dx"] = self.r.choice([-5, 300, -32768])
        if self.r.random() < 0.3:
            p["vn1_move_byte"] = self.u8()
        if self.r.random() < 0.3:
            p["vn2_cmd_speed"] = self.r.choice([0, -1, 32767])
        for name in ["vn2_park", "suicide"]:
            if self.r.random() < 0.2:
                p[name] = True
        if self.r.random() < 0.3:
            p["cheat"] = self.u8()
        return p

    def member(self):
        return {"id": self.u32(), "wizard": self.u8(), "name": self.text(), "models": self.json_value(),
                "agreed": self.r.random() < 0.5}

    def lobby_view(self):
        v = {"you": self.u32(), "rev": self.u32(), "game": self.r.choice(["vn1", "vn1uf", "vn2"]),
             "level": self.text(), "rules": self.json_value(),
             "members": [self.member() for _ in range(self.r.randrange(9))], "admin": self.maybe(self.u32)}
        passphrase = self.maybe(self.text)
        if passphrase is not None:
            v["passphrase"] = passphrase
        v.update({"capacity": self.u8(), "ai": self.u8(), "playing": self.r.random() < 0.5, "open": self.u8()})
        return v

    def message(self):
        tag = self.r.choice(TAGS)
        m = {"msg": tag}
        if tag == "hello":
            m.update({"protocol": self.u32(), "build": self.text(), "passphrase": self.text(), "name": self.text()})
            game = self.maybe(lambda: self.r.choice(["vn1", "vn1uf", "vn2"]))
            if game is not None:
                m["game"] = game
            key = self.text()
            if key:
                m["admin_key"] = key
            switches = self.r.choice(["", "RUV_NO_BEAM_UNLINK", "RUV_M27_V34_SEED=5 RUV_NO_VN2_DEATH"])
            if switches:
                m["switches"] = switches
        elif tag in ("refuse", "bye"):
            m["why"] = self.text()
        elif tag == "lobby":
            m["view"] = self.lobby_view()
        elif tag == "notice":
            m["text"] = self.text()
        elif tag == "wizard":
            m["want"] = self.u8()
        elif tag == "agree":
            m["rev"] = self.u32()
        elif tag == "models":
            m["models"] = self.json_value()
        elif tag == "set_level":
            m["level"] = self.text()
        elif tag == "set_ai":
            m["ai"] = self.u8()
        elif tag == "set_rules":
            m["rules"] = self.json_value()
        elif tag == "set_capacity":
            m["capacity"] = self.u8()
        elif tag == "set_passphrase":
            m["passphrase"] = self.text()
        elif tag == "kick":
            m["id"] = self.u32()
        elif tag == "start":
            n = self.r.randrange(9)
            m.update({"seats": [self.u8() for _ in range(n)], "names": [self.text() for _ in range(n)],
                      "models": [self.json_value() for _ in range(n)], "ai": self.u8(), "local": self.u8(),
                      "level": self.text(), "rules": self.json_value()})
        elif tag == "input":
            m.update({"tick": self.u64(), "input": self.port_input()})
        elif tag == "turn":
            m.update({"tick": self.u64(), "inputs": [self.port_input() for _ in range(self.r.randrange(9))]})
            check = self.maybe(lambda: [self.u64(), self.u64()])
            if check is not None:
                m["check"] = check
            left = [self.u8() for _ in range(self.r.randrange(3))]
            if left:
                m["left"] = left
            over = self.maybe(self.text)
            if over is not None:
                m["over"] = over
        elif tag == "resync":
            m["tick"] = self.u64()
        elif tag == "snapshot":
            m.update({"tick": self.u64(), "hash": self.u64(), "data": self.text()})
        return m


def messages(count, seed):
    gen = Gen(seed)
    out = []
    for _ in range(count):
        out.append(json.dumps(gen.message(), separators=(",", ":"), ensure_ascii=False))
    sys.stdout.buffer.write(("\n".join(out) + "\n").encode("utf-8"))


def fnv(path):
    h = 0xcbf29ce484222325
    with open(path, "rb") as f:
        data = f.read()
    for b in data:
        h = ((h ^ b) * 0x100000001b3) & U64_MAX
    print("0.1.0+%016x" % h)


def frame(body):
    return struct.pack("<I", len(body)) + body


def read_frames(sock):
    """Reads frames until the other side closes; prints each body on a line."""
    data = b""
    while True:
        chunk = sock.recv(65536)
        if not chunk:
            break
        data += chunk
    while len(data) >= 4:
        (n,) = struct.unpack("<I", data[:4])
        print(data[4:4 + n].decode("utf-8"))
        data = data[4 + n:]
    if data:
        print("partial %d" % len(data))


def peer(port, case):
    sock = socket.create_connection(("127.0.0.1", port), timeout=30)
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    notice = b'{"msg":"notice","text":"hi"}'
    if case == "exact_limit":
        # A body of exactly 16 MiB.
        head = b'{"msg":"notice","text":"'
        tail = b'"}'
        sock.sendall(frame(head + b"x" * (16 * 1024 * 1024 - len(head) - len(tail)) + tail))
    elif case == "over_limit":
        sock.sendall(struct.pack("<I", 16 * 1024 * 1024 + 1) + b"{}")
    elif case == "over_server_limit":
        sock.sendall(struct.pack("<I", 65537) + b"x" * 100)
    elif case == "empty_body":
        sock.sendall(struct.pack("<I", 0))
    elif case == "half_prefix":
        sock.sendall(b"\x05\x00")
    elif case == "two_in_one":
        sock.sendall(frame(notice) + frame(b'{"msg":"bye","why":"done"}'))
    elif case == "byte_by_byte":
        for b in frame(notice):
            sock.sendall(bytes([b]))
            time.sleep(0.002)
    elif case == "trailing_space":
        sock.sendall(frame(notice + b" \n\t\r "))
    elif case == "trailing_byte":
        sock.sendall(frame(notice + b" x"))
    elif case == "big_claim":
        # Claims 16 MiB, sends ten bytes and closes.
        sock.sendall(struct.pack("<I", 16 * 1024 * 1024) + b"0123456789")
    elif case == "listen":
        sock.sendall(frame(notice))
        read_frames(sock)
    else:
        raise SystemExit("unknown case " + case)
    if case != "listen":
        sock.shutdown(socket.SHUT_WR)
        # Wait until the other side closes, so that nothing is reset before it is read.
        sock.settimeout(30)
        try:
            while sock.recv(65536):
                pass
        except OSError:
            pass
    sock.close()


def main():
    cmd = sys.argv[1]
    if cmd == "messages":
        messages(int(sys.argv[2]), int(sys.argv[3]))
    elif cmd == "fnv":
        fnv(sys.argv[2])
    elif cmd == "peer":
        peer(int(sys.argv[2]), sys.argv[3])
    else:
        raise SystemExit("unknown command " + cmd)


if __name__ == "__main__":
    main()
