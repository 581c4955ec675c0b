#!/usr/bin/python3
"""Slims takes for fuzz_app_replay_take: every JSON string of 4096 bytes or more is moved to a table
file (one string a line, equal strings once) and the take names it as "@N".

usage: slim_takes.py TABLE OUT_DIR TAKE...
Run the harness with RUV_TAKE_BLOBS=TABLE and OUT_DIR as its corpus."""
import os
import re
import sys

LONG_STRING = re.compile(rb'"([^"\\\n]{4096,})"')


def main(argv):
    if len(argv) < 4:
        sys.stderr.write(__doc__)
        return 2
    table_path, out_dir, takes = argv[1], argv[2], argv[3:]
    os.makedirs(out_dir, exist_ok=True)
    table = []
    index = {}

    def name(match):
        text = match.group(1)
        if text not in index:
            index[text] = len(table)
            table.append(text)
        return b'"@%d"' % index[text]

    for take in takes:
        with open(take, 'rb') as f:
            data = f.read()
        with open(os.path.join(out_dir, os.path.basename(take)), 'wb') as f:
            f.write(LONG_STRING.sub(name, data))
    with open(table_path, 'wb') as f:
        f.write(b''.join(text + b'\n' for text in table))
    print(f'note: {len(takes)} take(s), {len(table)} long string(s) in {table_path}')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
