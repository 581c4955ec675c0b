#!/usr/bin/python3
"""Checks the overhead map's marker pictures, read with PIL, against independent numpy models.

Usage: marker_pictures.py dots JOB.json
  JOB.json: the level palette and colour cube (files), the map picture without dots,
  and per picture the game, lighting variant, tick, map-owned option, cube use, icon keys and
  views (x, y, class, subtype, model key, owned, seat, state, reveal, off map), or a level's
  things (class, model, x, y, kind). The model chooses every dot from the dot tables, paints it
  (a size x size square from the truncated position, wrapping) over the picture without dots,
  and the program's picture must equal it byte for byte.
       marker_pictures.py book JOB.json
  JOB.json: the UI atlas (an RGBA8 file), the book frame drawn without markers, and per
  phase the frame drawn and its marker quads in drawing order. Each frame is composited from the
  empty one as hud_oracle.py composites the HUD pictures (corners rounded to whole pixels, linear
  blending into the sRGB target, nearest texels) and must agree as closely.
Prints one line per picture; exits 1 on the first disagreement.
"""
import json
import math
import os
import sys

import numpy as np
from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hud_oracle  # noqa: E402  (the HUD pictures' compositing)

F = np.float32

VN1_SEATS = [(183, 113), (125, 122), (157, 154), (7, 90), (29, 27), (221, 218), (60, 57), (16, 14)]
VN2_DAY_SEATS = [(96, 100), (123, 119), (28, 24), (91, 87), (154, 151), (219, 216), (118, 160), (61, 58)]
VN2_DARK_SEATS = [(164, 170), (119, 125), (192, 198), (88, 93), (151, 157), (215, 221), (105, 98), (201, 207)]


def nearest(pal, rgb):
    d = ((pal.astype(np.int64) - np.array(rgb, dtype=np.int64)) ** 2).sum(axis=1)
    return int(np.argmin(d))  # the first of equal minima: the lowest index


def seat_pair(game, variant, seat):
    s = min(seat, 7)
    if game == 'vn1':
        return VN1_SEATS[s]
    if variant == 0:
        return VN2_DAY_SEATS[s]
    if variant == 2 and s == 0:
        return (224, 88)
    return VN2_DARK_SEATS[s]


def vn2_dot(v, pic, pal, cube):
    """(colour, size) or None."""
    x, y, cls, sub, key, owned, seat, state, reveal, off = v
    variant, tick = pic['variant'], pic['tick']
    blink = (tick // 3) % 2 == 1

    def named(rgb444, rgb):
        if cube is not None:
            return int(cube[rgb444[0] * 256 + rgb444[1] * 16 + rgb444[2]])
        return nearest(pal, rgb)

    white, black = named((15, 15, 15), (255, 255, 255)), named((0, 0, 0), (0, 0, 0))
    red, green, blue = named((15, 0, 0), (255, 0, 0)), named((0, 15, 0), (0, 255, 0)), named((0, 0, 15), (0, 0, 255))
    magenta = named((15, 0, 15), (255, 0, 255))
    teal, grey = named((0, 8, 8), (0, 136, 136)), named((8, 8, 8), (136, 136, 136))
    base = [28, 132, green][variant]
    plain = black if variant == 0 else white
    unowned = 28 if variant == 2 else 232
    first, second = seat_pair('vn2', variant, seat)
    if cls == 2:
        if sub == 0:
            return None if state == 2 else (base, 1)
        if sub == 1:
            return (teal, 1) if blink else None
        if sub == 2:
            return (grey if tick & 2 else base, 1)
        if sub == 3:
            return None
        return (base, 1)
    if cls == 3:
        return (first if owned else magenta, 2) if sub == 2 else None
    if cls == 5:
        return (second if owned else (blue if 12 <= sub <= 14 else plain), 1)
    if cls == 9:
        return (first if owned else magenta, 1)
    if cls == 10:
        if sub in (18, 86, 87):
            return None
        if sub == 34:
            return (first if owned else magenta, 2)
        if sub in (39, 57, 45):
            if owned:
                return (first if blink else second, 1)
            return (unowned if sub != 45 else magenta, 1)
        if sub == 78:
            if not reveal:
                return None
            if blink:
                return (first if owned else seat_pair('vn2', variant, 0)[0], 1)
            return (second if owned else [100, 170, 88][variant], 1)
        return (first if owned else magenta, 1)
    if cls == 11:
        return (white, 2) if sub in (12, 31) else None
    if cls in (12, 15):
        return (red, 1)
    if cls == 14:
        return ((red if blink else white), 1) if sub == 5 else None
    return None


def vn1_dot(v, pic, pal):
    x, y, cls, sub, key, owned, seat, state, reveal, off = v
    tick = pic['tick']
    grey, blue = nearest(pal, (12, 12, 12)), nearest(pal, (12, 12, 255))
    red = nearest(pal, (255, 12, 28))
    first, second = seat_pair('vn1', 0, seat)
    magenta = first if owned else nearest(pal, (255, 12, 255))
    if cls == 2:
        if sub == 0:
            return None if key in (226, 227) else (28, 1)
        return (grey, 1) if sub in (1, 3) else (28, 1)
    if cls == 5:
        return (second if owned else (blue if 12 <= sub <= 14 else grey), 1)
    if cls == 9:
        return (magenta, 1)
    if cls == 10:
        if sub == 34:
            return (magenta, 2)
        if sub in (39, 57):
            return ((first if tick & 8 == 0 else second) if owned else 232, 1)
        if sub == 45:
            if not pic['owned_buildings']:
                return None
            return ((first if (tick // 3) % 2 == 1 else second) if owned else magenta, 1)
        if sub == 54:
            return (nearest(pal, (255, 255, 255)), 1)
        return (magenta, 1)
    if cls == 12:
        return (red, 1)
    return None


def level_dot(t, pal):
    cls, model, x, y, kind = t
    if kind != 0:
        return None
    if cls == 2:
        c = 28
    elif cls == 3 and model == 2:
        c = 113
    elif cls == 5:
        c = nearest(pal, (12, 28, 12) if 12 <= model <= 14 else (28, 12, 12))
    elif cls == 12:
        c = nearest(pal, (255, 12, 28))
    else:
        return None
    return (x + 0.5, y + 0.5, c, 1)


def cell(v):
    """The dot's first row or column: truncated, at most 255."""
    return int(math.trunc(float(min(F(v), F(255)))))


def dots(path):
    job = json.load(open(path))
    pal = np.fromfile(job['palette'], dtype=np.uint8).reshape(256, 3)
    cube_bytes = np.fromfile(job['cube'], dtype=np.uint8)
    background = np.asarray(Image.open(job['background']).convert('RGBA'))
    for pic in job['pictures']:
        marks = []
        if 'things' in pic:
            marks = [m for m in (level_dot(t, pal) for t in pic['things']) if m]
        else:
            cube = cube_bytes if pic['cube'] else None
            for v in pic['views']:
                if v[9] or v[4] in pic['icon_keys']:
                    continue
                look = vn2_dot(v, pic, pal, cube) if pic['game'] == 'vn2' else vn1_dot(v, pic, pal)
                if look:
                    marks.append((v[0], v[1], look[0], look[1]))
        want = background.copy()
        hidden = 0
        for x, y, colour, size in marks:
            row0, col0 = cell(y), cell(x)
            rgba = [*pal[colour], 255]
            if all((background[(row0 + i) % 256, (col0 + j) % 256] == rgba).all()
                   for i in range(size) for j in range(size)):
                hidden += 1
            for i in range(size):
                for j in range(size):
                    want[(row0 + i) % 256, (col0 + j) % 256] = rgba
        got = np.asarray(Image.open(pic['png']).convert('RGBA'))
        bad = np.argwhere(np.any(got != want, axis=2))
        if bad.size:
            y, x = bad[0]
            print('mismatch: %s: pixel (%d, %d) is %r, the model %r (%d pixels differ)' % (
                pic['name'], x, y, list(got[y, x]), list(want[y, x]), len(bad)))
            sys.exit(1)
        if hidden:
            print('mismatch: %s: %d dots have the colour of the map beneath them' % (pic['name'], hidden))
            sys.exit(1)
        print('dots %s: %d dots, every pixel agrees with the model' % (pic['name'], len(marks)))


# --- The book map ---------------------------------------------------------------------------------

def book(path):
    job = json.load(open(path))
    aw, ah = job['atlas_size']
    atlas = np.fromfile(job['atlas'], dtype=np.uint8).reshape(ah, aw, 4)
    background = np.asarray(Image.open(job['background']).convert('RGBA')).astype(np.int64)
    map_w, map_h = (int(v) for v in job['map'])
    for phase in job['phases']:
        frame = np.asarray(Image.open(phase['frame']).convert('RGBA')).astype(np.int64)
        want, layers, ambiguous = hud_oracle.composite(background, atlas, phase['quads'])
        diff = np.abs(frame[..., 0:3] - want).max(axis=2)
        diff[ambiguous] = 0
        bad = np.argwhere(diff > np.maximum(layers, 1))
        name = os.path.basename(phase['frame'])
        if bad.size:
            y, x = bad[0]
            print('mismatch: %s: pixel (%d, %d) is %r, the model %r (%d pixels off)' % (
                name, x, y, list(frame[y, x, 0:3]), list(want[y, x]), len(bad)))
            for q in phase['quads']:
                (qx0, qx1), (qy0, qy1) = hud_oracle.span(q[0][0], q[0][2], 1 << 30), hud_oracle.span(
                    q[0][1], q[0][3], 1 << 30)
                if qx0 <= x < qx1 and qy0 <= y < qy1:
                    print('  under quad %r' % (q,))
            sys.exit(1)
        changed = np.abs(frame[..., 0:3] - background[..., 0:3]).max(axis=2) > 2
        outside = changed.copy()
        outside[0:map_h, 0:map_w] = False
        if changed.sum() < 500 or outside.any():
            print('mismatch: %s: %d pixels changed, %d outside the map' % (name, changed.sum(), outside.sum()))
            sys.exit(1)
        print('book map %s: %d quads, %d pixels changed, all agree with the model (%d on edges left out)' % (
            name, len(phase['quads']), int(changed.sum()), int(ambiguous.sum())))


if sys.argv[1] == 'dots':
    dots(sys.argv[2])
elif sys.argv[1] == 'book':
    book(sys.argv[2])
else:
    sys.exit('usage: marker_pictures.py dots|book JOB.json')
