#!/usr/bin/env python3
"""Independent checks of recordings with the zstd program and python's json and base64.

  zstd-dc FILE          print FILE decompressed by `zstd -dc` (exit 1 when zstd refuses it)
  zstd-t FILE           print "accepted" or "refused" as `zstd -t` judges FILE
  zstd FILE OUT         compress FILE into OUT with the zstd program
  lines FILE            read every line of the plain FILE with json.loads; fail unless every object's
                        keys stand in ascending order; print each value again, one per line
  base64                for each line "x<hexadecimal>" on stdin print its standard padded Base64
"""
import base64
import json
import subprocess
import sys


def zstd(*args, **kw):
    return subprocess.run(["zstd", "-q", *args], capture_output=True, **kw)


def sorted_keys(value, where):
    if isinstance(value, dict):
        keys = list(value.keys())
        if keys != sorted(keys, key=lambda k: k.encode("utf-8")):
            sys.exit(f"{where}: keys not sorted: {keys}")
        for k, v in value.items():
            sorted_keys(v, where)
    elif isinstance(value, list):
        for v in value:
            sorted_keys(v, where)


def main():
    cmd = sys.argv[1]
    if cmd == "zstd-dc":
        run = zstd("-dc", sys.argv[2])
        sys.stdout.buffer.write(run.stdout)
        sys.exit(0 if run.returncode == 0 else 1)
    elif cmd == "zstd-t":
        print("accepted" if zstd("-t", sys.argv[2]).returncode == 0 else "refused")
    elif cmd == "zstd":
        run = zstd("-f", sys.argv[2], "-o", sys.argv[3])
        sys.exit(run.returncode)
    elif cmd == "lines":
        with open(sys.argv[2], "rb") as f:
            data = f.read()
        if not data.endswith(b"\n"):
            sys.exit("last line without line feed")
        for n, raw in enumerate(data.split(b"\n")[:-1], 1):
            # json.loads would drop a repeated key silently; look at the pairs.
            def hook(pairs):
                keys = [k for k, _ in pairs]
                if len(set(keys)) != len(keys):
                    sys.exit(f"line {n}: repeated key in {keys}")
                return dict(pairs)

            value = json.loads(raw.decode("utf-8"), object_pairs_hook=hook)
            sorted_keys(value, f"line {n}")
            print(json.dumps(value, ensure_ascii=False, separators=(",", ":")))
    elif cmd == "base64":
        for line in sys.stdin.read().split("\n"):
            if line.startswith("x"):
                print(base64.b64encode(bytes.fromhex(line[1:])).decode("ascii"))
    else:
        sys.exit(f"unknown command {cmd}")


main()
