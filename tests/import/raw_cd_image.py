#!/usr/bin/env python3
"""Turns an image of 2048-byte sectors into a raw image of 2352-byte Mode 1 sectors: the
12-byte sync pattern, a 4-byte header (minute, second, frame in BCD with the 150-sector lead-in,
mode 1), the 2048 bytes of user data, and 288 bytes of error-correction space (left zero)."""
import sys

SYNC = bytes([0x00] + [0xFF] * 10 + [0x00])


def bcd(value):
    return ((value // 10) << 4) | (value % 10)


def main():
    src, dst = sys.argv[1], sys.argv[2]
    data = open(src, 'rb').read()
    if len(data) % 2048:
        data += bytes(2048 - len(data) % 2048)
    out = bytearray()
    for n in range(len(data) // 2048):
        address = n + 150
        header = bytes([bcd(address // 4500), bcd(address // 75 % 60), bcd(address % 75), 1])
        out += SYNC + header + data[n * 2048:(n + 1) * 2048] + bytes(288)
    open(dst, 'wb').write(out)


if __name__ == '__main__':
    main()
