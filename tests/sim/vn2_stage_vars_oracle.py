#!/usr/bin/env python3
"""Model of the second game's stage-variable loading and binding, written from the description of
the rows (records 1..10, the row fields, the flags byte, the point of kinds 1 and 2, the models
from the level table) and of binding and attaching (by index, else by model; model 9 as a pair;
the trigger modes). Runs random records, level tables and creatures through
vn2_stage_vars_oracle_dump and compares row for row.
Usage: vn2_stage_vars_oracle.py <path to vn2_stage_vars_oracle_dump>."""
import random
import subprocess
import sys

WATCHING = (3, 4, 5, 8, 9)


def s16(v):
    v &= 0xFFFF
    return v - 0x10000 if v >= 0x8000 else v


def empty(rec):
    index = rec & 255
    return index == 255 or index & 15 == 0


def table_model(models, row):
    return models[row] & 255 if row < len(models) else 0


def row_from(models, rec):
    row = dict(x=0, y=0, thing_id=0, value=0, watched=0, argument=0, kind=0, flags=0, next=0, count=0,
               thing_model=0, watched_model=0)
    if empty(rec):
        return row
    index = rec & 255
    data = rec >> 32
    kind = index & 15
    row['kind'] = kind
    if kind in (1, 2):
        row['x'] = s16((data & 255) * 256)
        row['y'] = s16(((data >> 16) & 255) * 256)
    row['thing_id'] = (rec >> 16) & 0xFFFF
    row['value'] = data & 0xFFFF
    row['argument'] = data & 0xFFFF
    rotated = ((index << 1) | (index >> 7)) & 255
    row['flags'] = (rotated & 0x61) | (((index >> 6) & 1) << 1)
    row['next'] = (rec >> 8) & 255
    row['thing_model'] = table_model(models, row['thing_id'])
    if kind in WATCHING and index & 0x40:
        row['watched_model'] = table_model(models, row['value'])
    return row


def model_run(models, creatures, records):
    """creatures: list of [slot, model, w146, f70, site_z]."""
    rows, watches, pairs = [], [], []

    def release(c):
        c[4] = 0
        c[3] = (c[1] * 8 + 1) & 255
        watches[:] = [w for w in watches if w[0] != c[0]]

    def attach(c, r):
        if r == 0:
            release(c)
            return
        row = rows[r]
        n = row['count']
        row['count'] = (n + 1) & 255
        mode = (row['flags'] >> 5) & 3
        ok = {0: True, 1: n & 3 != 3, 2: n % 2 == 0, 3: n & 3 == 0}[mode]
        if not ok:
            release(c)
            return
        c[3] = (c[1] * 8 + 7) & 255
        c[4] = row['kind']
        watches[:] = [w for w in watches if w[0] != c[0]]
        watches.append((c[0], row['argument'] if row['kind'] == 6 else 0, r))

    def bind(c, ident):
        chosen = None
        for r, row in enumerate(rows):
            if row['kind'] and not row['flags'] & 1 and row['thing_id'] == ident:
                chosen = r
                break
        if chosen is None:
            for r, row in enumerate(rows):
                if row['kind'] and row['flags'] & 1 and row['thing_model'] == c[1]:
                    chosen = r
                    break
        if chosen is not None:
            if c[1] == 9:
                pairs[:] = [p for p in pairs if p[0] != c[0]]
                pairs.append((c[0], chosen))
            else:
                attach(c, chosen)
        for row in rows:
            if row['kind'] in WATCHING and not row['flags'] & 2 and row['value'] == ident:
                row['watched'] = c[0]
                row['flags'] &= ~6

    last = 0
    for j in range(1, min(len(records), 11)):
        if not empty(records[j]):
            last = j
    if last:
        rows.append(row_from(models, 0))
        for j in range(1, last + 1):
            rows.append(row_from(models, records[j]))
        for c in creatures:
            if c[2]:
                bind(c, c[2])
    out = ['rows' + ''.join(' %d %d %d %d %d %d %d %d %d %d %d %d' % (
        r['x'], r['y'], r['thing_id'], r['value'], r['watched'], r['argument'], r['kind'], r['flags'], r['next'],
        r['count'], r['thing_model'], r['watched_model']) for r in rows)]
    out.append('watches' + ''.join(' %d %d %d' % w for w in watches))
    out.append('pairs' + ''.join(' %d %d' % p for p in pairs))
    out.append('things' + ''.join(' %d %d %d' % (c[0], c[3], c[4]) for c in creatures))
    return out


def random_record(rng, t):
    index = rng.choice([0, 255, rng.randrange(256), rng.randrange(256), rng.randrange(16) | rng.choice([0, 0x40, 0x80, 0xC0])])
    stage = rng.randrange(256)
    ident = rng.choice([rng.randrange(t + 2), rng.randrange(65536)])
    data = rng.choice([rng.randrange(1 << 32), rng.randrange(t + 2) | rng.randrange(256) << 16])
    return index | stage << 8 | (ident & 0xFFFF) << 16 | data << 32


def main():
    dump = sys.argv[1]
    rng = random.Random(3120)
    cases, expected = [], []
    for _ in range(3000):
        t = rng.randrange(0, 12)
        models = [0] + [rng.choice([3, 4, 9, rng.randrange(29)]) for _ in range(t)]
        nc = rng.randrange(0, 6)
        creatures = [[i + 1, rng.choice([3, 4, 9, rng.randrange(29)]), rng.randrange(t + 2) if rng.random() < 0.8 else 0, 3, 0]
                     for i in range(nc)]
        nr = rng.choice([0, 1, 2, rng.randrange(13), 11, 12, 16])
        records = [random_record(rng, t) for _ in range(nr)]
        line = [str(t)] + [str(m) for m in models[1:]] + [str(nc)]
        for c in creatures:
            line += [str(c[1]), str(c[2])]
        line += [str(nr)] + [str(r) for r in records]
        cases.append(' '.join(line))
        expected += model_run(models, creatures, records)
    run = subprocess.run([dump], input='\n'.join(cases) + '\n', capture_output=True, text=True, check=True)
    got = run.stdout.splitlines()
    if len(got) != len(expected):
        print('line count %d, expected %d' % (len(got), len(expected)))
        return 1
    bad = 0
    for n, (g, e) in enumerate(zip(got, expected)):
        if g != e:
            bad += 1
            if bad <= 5:
                print('case %d: %s\n  dump:  %s\n  model: %s' % (n // 4, cases[n // 4], g, e))
    rows = sum(1 for e in expected if e.startswith('rows '))
    print('%d cases (%d with rows), %d lines differ' % (len(cases), rows, bad))
    return 1 if bad else 0


if __name__ == '__main__':
    sys.exit(main())
