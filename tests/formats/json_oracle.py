"""Independent check of JSON text written by the formats library, with Python's json module.

Standard input holds frames "<mode> <length>\n<bytes>". For each frame one line is printed:
the canonical form of the parsed value, or "REJECT <reason>" when Python refuses the text, or
"MISMATCH" when the mode asks for Python's own text and it differs. Modes: "pretty" (the text
must equal json.dumps(indent=2, ensure_ascii=False)), "compact" (must equal the compact dump),
"sorted" (must equal the pretty dump with sort_keys=True), "value" (only parsed).

Canonical form: null/true/false, integers in decimal, floats as "f" and the 16 hex digits of
their IEEE bits, strings as ASCII JSON strings, objects with sorted keys.
"""
import json
import struct
import sys


def canon(v):
    if v is None:
        return "null"
    if v is True:
        return "true"
    if v is False:
        return "false"
    if isinstance(v, int):
        return str(v)
    if isinstance(v, float):
        return "f" + struct.pack(">d", v).hex()
    if isinstance(v, str):
        return json.dumps(v, ensure_ascii=True)
    if isinstance(v, list):
        return "[" + ",".join(canon(x) for x in v) + "]"
    return "{" + ",".join(json.dumps(k, ensure_ascii=True) + ":" + canon(v[k]) for k in sorted(v)) + "}"


def main():
    data = sys.stdin.buffer.read()
    pos = 0
    out = []
    while pos < len(data):
        nl = data.index(b"\n", pos)
        mode, length = data[pos:nl].decode().split(" ")
        pos = nl + 1
        text = data[pos:pos + int(length)]
        pos += int(length)
        try:
            value = json.loads(text.decode("utf-8"))
        except Exception as e:  # noqa: BLE001 - any refusal is reported
            out.append("REJECT " + type(e).__name__)
            continue
        if mode == "pretty" and json.dumps(value, indent=2, ensure_ascii=False).encode("utf-8") != text:
            out.append("MISMATCH")
            continue
        if mode == "sorted" and json.dumps(value, indent=2, ensure_ascii=False, sort_keys=True).encode("utf-8") != text:
            out.append("MISMATCH")
            continue
        if mode == "compact" and json.dumps(value, separators=(",", ":"), ensure_ascii=False).encode("utf-8") != text:
            out.append("MISMATCH")
            continue
        out.append(canon(value))
    sys.stdout.write("\n".join(out) + "\n")


main()
