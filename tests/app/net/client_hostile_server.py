#!/usr/bin/env python3
"""A netplay server that breaks the protocol on purpose, for the client's tests.

Usage: client_hostile_server.py SCENARIO [DATA_FILE]

Listens on 127.0.0.1 at a free port and prints the port on the first line of standard output.
Takes one connection: reads its hello, answers with a lobby (except in "not_a_lobby"), sends a
start (the bad one in "bad_start"), then two good turns, then the scenario's fault, and keeps
reading (and dropping) what the client sends until it closes or 20 s have passed.
"""
import json
import socket
import struct
import sys
import threading
import time

LEVEL = "baked/vn1/level-000.obll"


def frame(body: bytes) -> bytes:
    return struct.pack("<I", len(body)) + body


def msg(obj) -> bytes:
    return frame(json.dumps(obj, separators=(",", ":")).encode())


def read_exact(conn, n):
    data = b""
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            raise EOFError
        data += chunk
    return data


def read_msg(conn):
    (length,) = struct.unpack("<I", read_exact(conn, 4))
    return json.loads(read_exact(conn, length))


def lobby(level=LEVEL):
    members = [
        {"id": 1, "wizard": 1, "name": "host", "models": None, "agreed": True},
        {"id": 2, "wizard": 0, "name": "", "models": None, "agreed": False},
    ]
    return {"msg": "lobby", "view": {"you": 2, "rev": 0, "game": "vn1", "level": level, "rules": None,
                                     "members": members, "admin": 1, "capacity": 8, "ai": 0,
                                     "playing": False, "open": 255}}


def start(level=LEVEL):
    return {"msg": "start", "seats": [0, 1], "names": ["", "host"], "models": [None, None], "ai": 0,
            "local": 0, "level": level, "rules": None}


def turn(tick, **extra):
    t = {"msg": "turn", "tick": tick, "inputs": [{}, {}]}
    t.update(extra)
    return t


def faults(scenario, data_file):
    """The bytes sent after the start and the first two turns."""
    if scenario == "garbage":
        return frame(b"{\"msg\":\"turn\",\"tick\":")
    if scenario == "oversized":
        return struct.pack("<I", 16 * 1024 * 1024 + 1) + b"x" * 1024
    if scenario == "truncated":
        return struct.pack("<I", 100) + b"{\"msg\":"
    if scenario == "out_of_order":
        return msg(turn(0))
    if scenario == "future_tick":
        return msg(turn(1000))
    if scenario == "wrong_check":
        return msg(turn(2, check=[24, 7]))
    if scenario == "wrong_seats":
        return msg({"msg": "turn", "tick": 2, "inputs": [{}, {}, {}]})
    if scenario == "unexpected":
        return msg({"msg": "hello", "protocol": 7, "build": "b", "passphrase": "p", "name": "n"})
    if scenario == "notice_flood":
        return b"".join(msg({"msg": "notice", "text": "flood %d" % k}) for k in range(5000)) + \
            msg({"msg": "bye", "why": "flood over"})
    if scenario == "bomb":
        with open(data_file) as f:
            data = f.read().strip()
        return msg({"msg": "snapshot", "tick": 5, "hash": 1, "data": data})
    if scenario == "bad_base64":
        return msg({"msg": "snapshot", "tick": 5, "hash": 1, "data": "AAA"})
    if scenario == "refused_snapshot":
        with open(data_file) as f:
            data = f.read().strip()
        return msg({"msg": "snapshot", "tick": 2, "hash": 1, "data": data}) + msg(turn(2))
    raise SystemExit("unknown scenario " + scenario)


def drain(conn):
    try:
        while True:
            if not conn.recv(65536):
                return
    except OSError:
        return


def main():
    scenario = sys.argv[1]
    data_file = sys.argv[2] if len(sys.argv) > 2 else None
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    listener.settimeout(20)
    print(listener.getsockname()[1], flush=True)
    conn, _ = listener.accept()
    conn.settimeout(20)
    hello = read_msg(conn)
    assert hello["msg"] == "hello", hello
    if scenario == "not_a_lobby":
        conn.sendall(msg(turn(0)))
    elif scenario == "bad_start":
        conn.sendall(msg(lobby()) + msg(start("/home/user/Documents/vn1/level-000.obll")))
    else:
        conn.sendall(msg(lobby()) + msg(start()))
        # The client's three first inputs (ticks 0 to 2) come at once: turns 0 and 1 are due.
        while True:
            m = read_msg(conn)
            if m["msg"] == "input" and m["tick"] == 2:
                break
        conn.sendall(msg(turn(0)) + msg(turn(1)))
        # Let the client take both before the fault arrives.
        time.sleep(0.2)
        try:
            conn.sendall(faults(scenario, data_file))
            if scenario == "truncated":
                conn.shutdown(socket.SHUT_WR)
        except OSError:
            pass
    reader = threading.Thread(target=drain, args=(conn,), daemon=True)
    reader.start()
    reader.join(20)
    conn.close()


if __name__ == "__main__":
    main()
