#!/usr/bin/python3
"""Independent models of the presentation's table work, written from its description with numpy.

Usage:
  present_oracle.py billboards DIR   level things drawn without a World: DIR holds things.json
                                     ([slot, kind, class, model, x, y, swi_id] rows), plane.bin,
                                     models.bin (the first game's model table) and result.json
                                     (the program's billboards)
  present_oracle.py brighten DIR     the brightened remap table: palette.bin (768 bytes, 6-bit
                                     components) and result.bin (256 bytes)
  present_oracle.py ui_atlas DIR     the UI atlas: ui/font/web sheets (.bin + .json), palette.bin
                                     (1024 bytes), lut.bin when present, args.json
                                     ({"first_game": bool}), and the program's atlas.bin and
                                     tables.json
  present_oracle.py map_icons DIR    icons appended to that atlas: world.bin + world.json,
                                     icons.json ([id, scale as float32 bits] rows), and the
                                     program's icons_atlas.bin and icons.json.out
  present_oracle.py picture DIR      frames the UI pass drew: atlas.bin and pictures.json (the
                                     atlas size; per picture its PNG, the PNG of the same frame
                                     without quads, and the quads in drawing order)
  present_oracle.py bolts DIR         lightning: bolts.json (the clock, the strikes as [start, end, age,
                                     seed], the fractions with the program's segments for each, and
                                     polylines as [start, end, seed, levels, points])
  present_oracle.py fire DIR          fire: fire.json (the clock, the uniform ground height, the emitters,
                                     the previous and current views, and per fraction the program's
                                     blast, flame and shockwave particles)
Compares the program's result with the model; prints one summary line; exits 1 on a
disagreement.
"""
import json
import math
import os
import struct
import sys
from fractions import Fraction

import numpy as np


def f32(x):
    return float(np.float32(x))


def bits_f32(b):
    return struct.unpack('<f', struct.pack('<I', b))[0]


def fail(what):
    print('mismatch: ' + what)
    sys.exit(1)


# --- Level things ---------------------------------------------------------------------------

PAIRS = {
    2: {0: (83, 84, 'scattered'), 1: (79,), 2: (39,), 3: (270,), 4: (48,), 5: (48,)},
    3: {0: (44,), 1: (44,), 2: (177,), 3: (169,)},
    5: {0: (40,), 1: (86,), 2: (3,), 3: (88,), 5: (185,), 6: (49,), 7: (199, 85, 'alternating'), 8: (47,),
        9: (220,), 10: (208,), 11: (200,), 12: (221,), 13: (217, 218, 'sevenths'), 14: (219,), 16: (207,),
        4: (0,), 15: (0,)},
    9: {1: (209,), 17: (209,), 2: (211,), 5: (211,), 3: (76,), 4: (210,), 6: (212,), 7: (213,), 8: (214,),
        9: (216,), 12: (216,), 10: (18,), 11: (281,), 13: (195,), 14: (196,), 15: (215,), 0: (42,), 16: (42,),
        18: (42,), 19: (42,)},
    10: {34: (223,)},
}
PIECES = {0: list(range(19, 35)), 3: list(range(89, 105)), 6: [50, 193]}


def wrap256(v):
    v = math.fmod(v, 256.0)
    if v < 0:
        v += 256.0
    return 0.0 if v >= 256.0 else v


def sample(plane, x, y):
    if plane is None:
        return 0.0
    x, y = wrap256(x), wrap256(y)
    i, j = int(math.floor(x)), int(math.floor(y))
    fx, fy = x - i, y - j
    at = lambda c, r: plane[(r & 255) * 256 + (c & 255)] * 0.125
    a, b, c, d = at(i, j), at(i + 1, j), at(i, j + 1), at(i + 1, j + 1)
    return (1 - fx) * (1 - fy) * a + fx * (1 - fy) * b + (1 - fx) * fy * c + fx * fy * d


def billboards(d):
    things = json.load(open(os.path.join(d, 'things.json')))
    raw = open(os.path.join(d, 'plane.bin'), 'rb').read()
    plane = list(raw) if len(raw) == 65536 else None
    table = open(os.path.join(d, 'models.bin'), 'rb').read()
    rows = [struct.unpack_from('<4H', table, 8 * k) for k in range(len(table) // 8)]
    got = json.load(open(os.path.join(d, 'result.json')))

    want = []

    def add(key, x, y, heading):
        if key >= 285:
            return
        sprite, _, height, flags = rows[key]
        xf, yf = f32(x), f32(y)
        want.append((wrap256(xf), sample(plane, xf, yf), wrap256(yf), heading, height / 256.0, sprite, flags >> 8))

    seen = {}
    for slot, kind, cls, model, tx, ty, swi in things:
        if kind != 0:
            continue
        if cls == 12 and model < 24:
            entry = (0, 0, 'jar')
        elif cls in PAIRS and model in PAIRS[cls]:
            entry = PAIRS[cls][model]
        else:
            continue
        n = seen.get((cls, model), 0)
        seen[(cls, model)] = n + 1
        m32 = 0xFFFFFFFF
        s = slot
        s1 = (s * 9377 + 9439) & m32
        s2 = (s1 * 9377 + 9439) & m32
        s3 = (s2 * 9377 + 9439) & m32
        s4 = (s3 * 9377 + 9439) & m32
        x, y = tx + 0.5, ty + 0.5
        key, j = entry[0], s
        variety = entry[2] if len(entry) > 2 else 'fixed'
        if variety == 'scattered':
            x += ((s2 & 63) - 32) / 256.0
            y += ((s3 & 63) - 32) / 256.0
            j = s4
            key = entry[1] if j & 1 else entry[0]
        elif variety == 'sevenths':
            j = s1
            key = entry[0] if s1 % 7 < 4 else entry[1]
        elif variety == 'alternating':
            key = entry[1] if n & 1 else entry[0]
        elif variety == 'jar':
            key = 77 if swi < 3 else 280
        heading = ((j * 1185 + 1247) & 2047) * 2 * math.pi / 2048
        add(key, x, y, heading)
        if cls == 5 and model in PIECES:
            for m, piece in enumerate(PIECES[model], start=1):
                add(piece, x - math.sin(f32(heading)) * 0.35 * m, y + math.cos(f32(heading)) * 0.35 * m, heading)

    if len(got) != len(want):
        fail('%d billboards, expected %d' % (len(got), len(want)))
    worst = 0.0
    for i, (g, w) in enumerate(zip(got, want)):
        if g['sprite_base'] != w[5] or g['draw_type'] != w[6]:
            fail('billboard %d: key (%d, %d), expected (%d, %d)' % (i, g['sprite_base'], g['draw_type'], w[5], w[6]))
        for name, value in (('x', w[0]), ('y', w[1]), ('z', w[2]), ('heading', w[3]), ('height', w[4])):
            err = abs(g[name] - value)
            if name in ('x', 'z'):
                err = min(err, 256.0 - err)
            worst = max(worst, err)
            if err > 1e-4:
                fail('billboard %d: %s %r, expected %r' % (i, name, g[name], value))
        if (g['stretch'], g['chain'], g['roll'], g['pose'], g['translucency'], g['hold_frame'], g['member'],
                g['distance_fade']) != (1.0, 0.5, 0.0, 0, 0, False, False, False):
            fail('billboard %d: fixed fields %r' % (i, g))
    print('billboards: %d agree (largest difference %.2g)' % (len(want), worst))


# --- Palette searches ---------------------------------------------------------------------------

def brighten(d):
    pal = np.frombuffer(open(os.path.join(d, 'palette.bin'), 'rb').read(), dtype=np.uint8).reshape(256, 3).astype(np.int64)
    got = np.frombuffer(open(os.path.join(d, 'result.bin'), 'rb').read(), dtype=np.uint8)
    target = np.minimum(63, (pal * 13) // 10)
    dist = ((pal[None, :, :] - target[:, None, :]) ** 2).sum(axis=2)  # [i, k]
    want = dist.argmin(axis=1)  # the first minimum
    bad = np.flatnonzero(want != got)
    if bad.size:
        fail('remap of %d: %d, expected %d' % (bad[0], got[bad[0]], want[bad[0]]))
    print('brighten: 256 entries agree')


# --- UI atlas -------------------------------------------------------------------------------------

def load_sheet(d, name):
    path = os.path.join(d, name + '.json')
    if not os.path.exists(path):
        return None
    index = json.load(open(path))
    pixels = np.frombuffer(open(os.path.join(d, name + '.bin'), 'rb').read(), dtype=np.uint8)
    return index, pixels


def cut(index, pixels, n):
    """The first frame of entry n, or None (no entry, no frame, or outside the sheet)."""
    sprites = index['sprites']
    if n >= len(sprites) or not sprites[n]['frames']:
        return None
    e = sprites[n]
    w, h = e['width'], e['height']
    sw = index['atlas_width']
    fx, fy = e['frames'][0]['x'], e['frames'][0]['y']
    if fx + w > sw or (fy + h) * sw > len(pixels):
        return None
    if w == 0 or h == 0:
        return np.zeros((h, w), dtype=np.uint8)
    return pixels[: (fy + h) * sw].reshape(fy + h, sw)[fy:fy + h, fx:fx + w]


def colour_rule(rgba, palette, rows, cols, values):
    rgba[rows, cols, 0:3] = palette[values, 0:3]
    rgba[rows, cols, 3] = 255


def draw(cell, piece, c0, r0, mode, lut):
    if piece is None or piece.shape[0] == 0 or piece.shape[1] == 0:
        return
    ch, cw = cell.shape
    h = min(piece.shape[0], max(0, ch - r0))
    w = min(piece.shape[1], max(0, cw - c0))
    if h == 0 or w == 0:
        return
    p = piece[:h, :w].astype(np.int64)
    region = cell[r0:r0 + h, c0:c0 + w]
    m = p != 0
    q = region.astype(np.int64)
    if mode == 'plain' or (mode == 'blend' and lut is None):
        q[m] = p[m]
    elif mode == 'blend':
        q[m] = lut[256 * q[m] + p[m]]
    elif lut is None:
        q[m] = 166
    else:
        q[m] = lut[256 * q[m] + 166]
    region[:, :] = q


def build_atlas(d):
    args = json.load(open(os.path.join(d, 'args.json')))
    first_game = args['first_game']
    ui_index, ui = load_sheet(d, 'ui')
    font = load_sheet(d, 'font')
    web = load_sheet(d, 'web')
    pal = np.frombuffer(open(os.path.join(d, 'palette.bin'), 'rb').read(), dtype=np.uint8).reshape(256, 4)
    lut_path = os.path.join(d, 'lut.bin')
    lut = np.frombuffer(open(lut_path, 'rb').read(), dtype=np.uint8).astype(np.int64) if os.path.exists(lut_path) else None

    W, H = ui_index['atlas_width'], ui_index['atlas_height']
    piece = lambda n: cut(ui_index, ui, n)
    sw, sh, lw, lh = 48, 40, 48, 36
    rows_a = rows_b = 0
    per_a = per_b = 1
    if not first_game:
        s89, s161 = piece(89), piece(161)
        if s89 is not None:
            sh, sw = s89.shape
        if s161 is not None:
            lh, lw = s161.shape
        per_a = max(1, W // max(1, sw))
        per_b = max(1, W // max(1, lw))
        rows_a = -(-104 // per_a)
        rows_b = -(-234 // per_b)
    ya = H
    yb = ya + rows_a * sh
    yf = yb + rows_b * lh
    yw = yf + (font[0]['atlas_height'] if font else 0)
    height = yw + (web[0]['atlas_height'] if web else 0)
    atlas = np.zeros((height, W, 4), dtype=np.uint8)

    flat = atlas.reshape(-1, 4)
    n = min(len(ui), W * H)
    idx = np.flatnonzero(ui[:n])
    flat[idx, 0:3] = pal[ui[idx], 0:3]
    flat[idx, 3] = 255

    slot_cells, level_cells = [], []

    def place(cell, x, y):
        rr, cc = np.nonzero(cell)
        keep = x + cc < W
        colour_rule(atlas, pal, y + rr[keep], x + cc[keep], cell[rr[keep], cc[keep]])

    if not first_game:
        variants = [(89, 'plain'), (87, 'plain'), (91, 'blend'), (89, 'silhouette')]
        for i in range(26):
            icon = piece(97 + i)
            record = []
            for v, (base, mode) in enumerate(variants):
                cell = np.zeros((sh, sw), dtype=np.uint8)
                draw(cell, piece(base), 0, 0, 'plain', lut)
                draw(cell, icon, 0, 0, mode, lut)
                c = 4 * i + v
                x, y = (c % per_a) * sw, ya + (c // per_a) * sh
                place(cell, x, y)
                record.append([float(x), float(y), float(sw), float(sh)])
            slot_cells.append(record)
        lvariants = [(161, 'plain'), (162, 'blend'), (162, 'plain')]
        for i in range(26):
            for k in range(3):
                art = piece(179 + 3 * i + k)
                record = []
                for v, (base, mode) in enumerate(lvariants):
                    cell = np.zeros((lh, lw), dtype=np.uint8)
                    draw(cell, piece(base), 0, 0, 'plain', lut)
                    draw(cell, piece(165 + k), 6, 10, 'plain', lut)
                    draw(cell, art, 18, 6, mode, lut)
                    c = 9 * i + 3 * k + v
                    x, y = (c % per_b) * lw, yb + (c // per_b) * lh
                    place(cell, x, y)
                    record.append([float(x), float(y), float(lw), float(lh)])
                level_cells.append(record)

    def copy_rows(sheet, top, white):
        index, px = sheet
        fw, fh = index['atlas_width'], index['atlas_height']
        if fw == 0:
            return
        rows = min(fh, len(px) // fw)
        grid = px[: rows * fw].reshape(rows, fw)[:, : min(W, fw)]
        rr, cc = np.nonzero(grid)
        if white:
            atlas[top + rr, cc] = 255
        else:
            colour_rule(atlas, pal, top + rr, cc, grid[rr, cc])

    if font:
        copy_rows(font, yf, True)
    if web:
        copy_rows(web, yw, False)

    def rects_f(index, dy):
        out = []
        for e in index['sprites']:
            if e['frames'] and e['width'] and e['height']:
                out.append([1, float(e['frames'][0]['x']), float(e['frames'][0]['y'] + dy), float(e['width']),
                            float(e['height'])])
            else:
                out.append([0])
        return out

    tables = {
        'width': W, 'height': height,
        'sprites': [[1, e['frames'][0]['x'], e['frames'][0]['y'], e['width'], e['height']] if e['frames'] else [0]
                    for e in ui_index['sprites']],
        'glyphs': rects_f(font[0], yf) if font else [],
        'web_sprites': rects_f(web[0], yw) if web else [],
        'slot_cells': slot_cells, 'level_cells': level_cells,
        'line_height': float(max([e['height'] for e in font[0]['sprites']], default=0)) if font else 0.0,
        'pointer_base': ui_index['pointer_base'],
    }
    return atlas, tables, pal


def compare_tables(got, want):
    for key in ('width', 'height', 'pointer_base', 'line_height'):
        if got[key] != want[key]:
            fail('%s %r, expected %r' % (key, got[key], want[key]))
    for key in ('sprites', 'glyphs', 'web_sprites', 'slot_cells', 'level_cells'):
        g, w = got[key], want[key]
        if len(g) != len(w):
            fail('%s: %d entries, expected %d' % (key, len(g), len(w)))
        for i, (a, b) in enumerate(zip(g, w)):
            if a[:1] == [0] and b[:1] == [0] and key in ('sprites', 'glyphs', 'web_sprites'):
                continue  # an absent rectangle's numbers mean nothing
            if a != b:
                fail('%s[%d]: %r, expected %r' % (key, i, a, b))


def ui_atlas(d):
    atlas, tables, _ = build_atlas(d)
    got_tables = json.load(open(os.path.join(d, 'tables.json')))
    compare_tables(got_tables, tables)
    got = np.frombuffer(open(os.path.join(d, 'atlas.bin'), 'rb').read(), dtype=np.uint8)
    want = atlas.reshape(-1)
    if got.size != want.size:
        fail('%d atlas bytes, expected %d' % (got.size, want.size))
    bad = np.flatnonzero(got != want)
    if bad.size:
        p = bad[0] // 4
        fail('atlas pixel (%d, %d): %r, expected %r' % (p % tables['width'], p // tables['width'],
                                                         list(got[4 * p:4 * p + 4]), list(want[4 * p:4 * p + 4])))
    print('ui_atlas: %d x %d, %d bytes and every table agree' % (tables['width'], tables['height'], want.size))


def map_icons(d):
    atlas, tables, pal = build_atlas(d)
    world_index, world = load_sheet(d, 'world')
    W = tables['width']
    height = tables['height']
    rows = [atlas]
    want_stamps = []
    for sprite, scale_bits in json.load(open(os.path.join(d, 'icons.json'))):
        scale = np.float32(bits_f32(scale_bits))
        p = cut(world_index, world, sprite)
        if p is None or p.shape[0] == 0 or p.shape[1] == 0 or p.shape[1] > W:
            want_stamps.append(None)
            continue
        h, w = p.shape
        block = np.zeros((h, W, 4), dtype=np.uint8)
        rr, cc = np.nonzero(p)
        colour_rule(block, pal, rr, cc, p[rr, cc])
        cols = pal[p[rr, cc], 0:3].astype(np.int64)
        # k = min(12 / max(w, h), 1) x scale in exact rationals: the longer side at scale 1 is 12.
        k = min(Fraction(12, max(w, h)), Fraction(1)) * Fraction(float(scale))

        def size(side):
            v = math.floor(k * side)
            v = 0 if not v > 0 else min(v, 4294967295)
            return max(1, v)

        colour = [f32(cols[:, c].sum() / len(cols) / 255.0) if len(cols) else 0.0 for c in range(3)]
        want_stamps.append({'flags': 1, 'color': colour, 'halo_alpha': f32(0.45), 'x': 0.0, 'z': 0.0,
                            'size': [size(w), size(h)], 'uv_pos': [0.0, float(height)], 'uv_size': [float(w), float(h)],
                            'anchor': [0.5, 1.0], 'offset': [0.0, 0.0], 'tint': [1.0, 1.0, 1.0, 1.0]})
        rows.append(block)
        height += h
    got_stamps = json.load(open(os.path.join(d, 'icons.json.out')))
    for i, (g, w) in enumerate(zip(got_stamps, want_stamps)):
        if g is None or w is None:
            if g != w:
                fail('icon %d: %r, expected %r' % (i, g, w))
            continue
        g = dict(g)
        for key in ('color', 'halo_alpha'):
            g[key] = [bits_f32(b) for b in g[key]] if isinstance(g[key], list) else bits_f32(g[key])
        if g != w:
            fail('icon %d: %r, expected %r' % (i, g, w))
    if len(got_stamps) != len(want_stamps):
        fail('%d icons, expected %d' % (len(got_stamps), len(want_stamps)))
    want = np.concatenate(rows).reshape(-1)
    got = np.frombuffer(open(os.path.join(d, 'icons_atlas.bin'), 'rb').read(), dtype=np.uint8)
    if got.size != want.size or np.any(got != want):
        fail('atlas after the icons differs (%d bytes, expected %d)' % (got.size, want.size))
    print('map_icons: %d icons, %d rows agree' % (len(want_stamps), height))


# --- Pictures -----------------------------------------------------------------------------------

def picture(d):
    from PIL import Image
    info = json.load(open(os.path.join(d, 'pictures.json')))
    aw, ah = info['atlas']
    atlas = np.frombuffer(open(os.path.join(d, 'atlas.bin'), 'rb').read(), dtype=np.uint8).reshape(ah, aw, 4)
    total = 0
    for pic in info['pictures']:
        frame = np.asarray(Image.open(pic['frame']).convert('RGBA')).astype(np.int64)
        want = np.asarray(Image.open(pic['background']).convert('RGBA')).astype(np.int64).copy()
        height, width = frame.shape[:2]
        drawn = 0
        for q in pic['quads']:
            rx, ry, rw, rh = q['rect']
            ux, uy, uw, uh = q['uv']
            if any(v != round(v) for v in (rx, ry, rw, rh)):
                fail('quad %r is not snapped to whole pixels' % (q['rect'],))
            x0, y0 = max(int(rx), 0), max(int(ry), 0)
            x1, y1 = min(int(rx + rw), width), min(int(ry + rh), height)
            px = np.arange(x0, x1) + 0.5
            py = np.arange(y0, y1) + 0.5
            # Nearest texel, clamped half a texel inside the quad's atlas rectangle.
            u = np.clip(ux + (px - rx) / rw * uw, ux + 0.5, ux + uw - 0.5).astype(np.int64)
            v = np.clip(uy + (py - ry) / rh * uh, uy + 0.5, uy + uh - 0.5).astype(np.int64)
            texels = atlas[v[:, None], u[None, :]].astype(np.int64)
            tint = np.array(q['tint'])
            colour = np.rint(texels[..., 0:3] * tint[0:3]).astype(np.int64)
            keep = texels[..., 3] >= 128  # a texel below half alpha is discarded
            region = want[y0:y1, x0:x1]
            region[..., 0:3][keep] = colour[keep]
            drawn += int(keep.sum())
        diff = np.abs(frame[..., 0:3] - want[..., 0:3]).max(axis=2)
        bad = np.argwhere(diff > 1)
        if bad.size:
            y, x = bad[0]
            fail('%s: pixel (%d, %d) is %r, expected %r (%d pixels off)' % (
                os.path.basename(pic['frame']), x, y, list(frame[y, x, 0:3]), list(want[y, x, 0:3]), len(bad)))
        total += width * height
        print('picture %s: %d x %d, %d texels drawn, every pixel within 1' % (
            os.path.basename(pic['frame']), width, height, drawn))
    if total == 0:
        fail('no pictures')


# --- Camera poses ---------------------------------------------------------------------------

F = np.float32


def wrap_period(v, period):
    if not np.isfinite(v):
        return F(0)
    w = F(np.fmod(v, period))
    if w < 0:
        w = F(w + period)
    return F(0) if w >= period else w


def fold_period(d, period):
    half = F(period * F(0.5))
    w = F(np.fmod(F(d + half), period))
    if w < 0:
        w = F(w + period)
    return F(w - half)


def blend_pose(a, b, t):
    turn = F(2) * F(math.pi)
    s = F(min(t, F(1))) if t > 0 else F(0)
    s = F(F(s * s) * F(F(3) - F(F(2) * s)))
    plane = lambda p, q: wrap_period(F(p + F(fold_period(F(q - p), F(256)) * s)), F(256))
    angle = lambda p, q: F(p + F(fold_period(F(q - p), turn) * s))
    straight = lambda p, q: F(p + F(F(q - p) * s))
    return [plane(a[0], b[0]), straight(a[1], b[1]), plane(a[2], b[2]), angle(a[3], b[3]),
            straight(a[4], b[4]), angle(a[5], b[5]), straight(a[6], b[6])]


def poses(d):
    with open(os.path.join(d, 'poses.json')) as f:
        cases = json.load(f)
    with open(os.path.join(d, 'poses.json.out')) as f:
        got = json.load(f)
    if len(cases) != len(got):
        fail('%d blends for %d cases' % (len(got), len(cases)))
    for n, (case, out) in enumerate(zip(cases, got)):
        a = [F(bits_f32(v)) for v in case['a']]
        b = [F(bits_f32(v)) for v in case['b']]
        t = F(bits_f32(case['t']))
        want = blend_pose(a, b, t)
        have = [F(bits_f32(v)) for v in out]
        for k in range(7):
            if not (have[k] == want[k] or (np.isnan(have[k]) and np.isnan(want[k]))):
                fail('blend %d field %d: %r, expected %r (a %r, b %r, t %r)' % (n, k, have[k], want[k], a, b, t))
    print('poses: %d blends equal bit for bit' % len(cases))
# --- Lightning --------------------------------------------------------------------------------

def hash_unit(k):
    h = (k * 2654435769) & 0xFFFFFFFF
    h ^= h >> 15
    h = (h * 2246822507) & 0xFFFFFFFF
    h ^= h >> 13
    return (h & 0xFFFF) / 65536


def v_add(a, b):
    return [a[0] + b[0], a[1] + b[1], a[2] + b[2]]


def v_sub(a, b):
    return [a[0] - b[0], a[1] - b[1], a[2] - b[2]]


def v_mul(a, s):
    return [a[0] * s, a[1] * s, a[2] * s]


def v_len(a):
    return math.sqrt(a[0] ** 2 + a[1] ** 2 + a[2] ** 2)


def v_unit(a):
    return v_mul(a, 1 / max(v_len(a), 1e-6))


def v_cross(a, b):
    return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]


def reference_axis(u):
    return [1, 0, 0] if abs(u[1]) > 0.9 else [0, 1, 0]


def bolt_polyline(start, end, seed, levels):
    d = v_sub(end, start)
    length = v_len(d)
    u = v_mul(d, 1 / max(length, 1e-6))
    p = v_unit(v_cross(u, reference_axis(u)))
    q = v_cross(u, p)
    points = [start, end]
    for k in range(levels):
        a = 0.16 * length * 0.5 ** k
        out = []
        for i in range(len(points) - 1):
            key = seed ^ ((k << 12) & 0xFFFFFFFF) ^ ((i * 2654435761) & 0xFFFFFFFF)
            big_p = (hash_unit(key ^ 0x5555) - 0.5) * a * 0.6
            big_q = (hash_unit(key) - 0.5) * a
            mid = v_mul(v_add(points[i], points[i + 1]), 0.5)
            out += [points[i], v_add(v_add(mid, v_mul(q, big_p)), v_mul(p, big_q))]
        points = out + [points[-1]]
    return points


def bolt_segments(strikes, f, t):
    out = []
    for start, end, age, seed in strikes:
        e = age + min(max(f, 0), 1)
        if e >= 3.6:
            continue
        if e < 0.65:
            frac, hw, en, al, br = e / 0.65, 0.065, 0.35, 0.9, False
        elif e < 1.6:
            frac, hw, en, al, br = 1, 0.13, 1.0, 1.0, True
        else:
            l = 1 - (e - 1.6) / 1.9999999
            frac, hw, en, al, br = 1, 0.13 * (0.45 * l + 0.55), l * l, 0.6 * l + 0.4, l > 0.55
        main = bolt_polyline(start, end, seed, 5)
        c = max(math.ceil(frac * 32), 1)
        for i in range(c):
            to = main[i + 1]
            if e < 0.65 and i == c - 1:
                to = v_add(main[i], v_mul(v_sub(main[i + 1], main[i]), min(max(32 * frac - i, 0.05), 1)))
            out.append([start[0], start[2]] + main[i] + to +
                       [hw, en, al, 2 * math.pi * hash_unit(seed ^ ((i * 977) & 0xFFFFFFFF)) + 6 * t])
        if not br:
            continue
        for b in range((seed & 1) | 2):
            big_f = hash_unit((b * 7919) ^ seed)
            j = min(math.floor((0.33 * big_f + 0.12) * 32), 31)
            s = main[j]
            u = v_unit(v_sub(main[j + 1], s))
            sign = -1 if hash_unit((b * 104729) ^ seed) < 0.5 else 1
            side = v_unit(v_cross(u, reference_axis(u)))
            direction = v_unit(v_add(v_mul(side, sign * (0.6 + 0.4 * big_f)), v_mul(u, 0.4)))
            tip = v_add(s, v_mul(direction, min((0.1 + 0.1 * big_f) * v_len(v_sub(end, s)), 1.6)))
            points = bolt_polyline(s, tip, ((b << 16) ^ seed ^ 0xB1A5) & 0xFFFFFFFF, 3)
            for n in range(8):
                k = 62528 + 15632 * b + 977 * n
                out.append([start[0], start[2]] + points[n] + points[n + 1] +
                           [hw * 0.42, en * 0.34, al, 2 * math.pi * hash_unit(seed ^ k) + 6 * t])
    return out


def close_rows(what, got, want):
    if len(got) != len(want):
        fail('%s: %d rows, expected %d' % (what, len(got), len(want)))
    for r, (g, w) in enumerate(zip(got, want)):
        for c, (a, b) in enumerate(zip(g, w)):
            if not abs(a - b) <= 1e-4 * max(1, abs(b)):
                fail('%s row %d value %d: %r, expected %r' % (what, r, c, a, b))


def bolts(d):
    data = json.load(open(os.path.join(d, 'bolts.json')))
    for key, got in data['hashes']:
        if got != hash_unit(key):
            fail('hash_unit(%d) = %r, expected %r' % (key, got, hash_unit(key)))
    for start, end, seed, levels, points in data['polylines']:
        close_rows('polyline seed %d' % seed, points, bolt_polyline(start, end, seed, levels))
    segments = 0
    for f, got in data['frames']:
        close_rows('segments at f %r' % f, got, bolt_segments(data['strikes'], f, data['t']))
        segments += len(got)
    print('bolts: %d hashes, %d polylines, %d segments over %d frames agree' % (
        len(data['hashes']), len(data['polylines']), segments, len(data['frames'])))


# --- Fire -------------------------------------------------------------------------------------

TAU = 2 * math.pi


def clamp(v, lo, hi):
    return min(max(v, lo), hi)


def smooth(x):
    return x * x * (3 - 2 * x)


def fold128(d):
    return d - 256 if d > 128 else d + 256 if d < -128 else d


def cycle_start(te):
    return max(math.floor((te - 1) / 11), 0) * 11


def blast_particles(emitters, ground, f, t):
    out = []
    for gen, ex, ey, base, age, life, index in emitters:
        te = age + f
        seed0 = (index * 131 + gen) & 0xFFFFFFFF
        floor_h = max(base, ground)
        c = cycle_start(te)
        waves = [(c, clamp(life - c, 0, 11))] + ([(c - 11, 11)] if c >= 11 else [])
        for w, (start, m) in enumerate(waves):
            if m <= 0:
                continue
            v = min(m, 6)
            o = v - 1
            tt = te - start
            rings = [(min(max(tt - 1, 0), o) * 1.25, max(o, 0) * 1.25, v, 1.0)]
            if m >= 7 and tt >= 6:
                rings.append((max((2 * min(max(tt - 7, -1), m - 7) + 1) * 0.625, 0), (2 * (m - 7) + 1) * 0.625, m, 0.72))
            for k, (r, big_r, delay, hf) in enumerate(rings):
                if not (r > 0.05 and big_r > 0.05):
                    continue
                fade = clamp(1 - (tt - delay) / 1.3, 0, 1)
                if fade <= 0.02:
                    continue
                key = ((2 * w + k) * 331) ^ seed0
                cover = clamp(r / (r + 1.2), 0.25, 1)
                n = max(math.floor(big_r * TAU / 0.55), 10)
                for layer in range(7):
                    a = 0.3 - 0.525 * layer
                    g = min(0.25 * layer, 1)
                    if a < 0 and r + a < -0.5:
                        continue
                    for i in range(n):
                        u = hash_unit(((i * 7919) & 0xFFFFFFFF) ^ key)
                        fl = math.sin(40 * u + 11 * t) * 0.2 + 0.8
                        if layer <= 4:
                            hb, ab, hw, hh = fl * ((0.1 * u + 0.9) * (1 - g) + 0.62 * g), 0.9 - 0.05 * g, 1.05 + 0.15 * g, 1.15 + 0.05 * g
                        else:
                            hb, ab, hw, hh = 0.28 * fl, 0.72 - 0.12 * (layer - 5), 1.3, 1.2
                        theta = (0.7 * u + i) / n * TAU
                        rho = max((u - 0.5) * 0.3 + r + a, 0.05)
                        out.append([wrap256(ex + rho * math.cos(theta)),
                                    floor_h + 0.4 + 0.12 * math.sin(20 * u + 6 * t),
                                    wrap256(ey + rho * math.sin(theta)), hw, hh,
                                    clamp(hb * hf * fade, 0, 1), ab * fade * hf * cover, TAU * u + 4 * t])
        for p in range(1, int(min(life, max(math.floor(te), 0))) + 1):
            v = te - p - 1.6
            if v > 14:
                continue
            q = (2 * p - 2) % 11
            dd = clamp(v / (q + 3), 0, 1)
            x_fade = clamp(v / 0.8, 0, 1) * clamp(1 - 1.25 * dd, 0, 1)
            if x_fade <= 0.02:
                continue
            count = 4 if q == 0 else 8 * q
            spread = 0.35 * dd + 0.3
            key = ((p * 8887) & 0xFFFFFFFF) ^ seed0
            for e in range(count):
                u = hash_unit(((e * 271) & 0xFFFFFFFF) ^ key)
                theta = (e + u) / count * TAU
                b = (u - 0.5) * 0.5 + 0.625 * q
                for j in range(2):
                    vv = hash_unit(((j * 2657) & 0xFFFFFFFF) ^ ((e * 271) & 0xFFFFFFFF) ^ key)
                    reach = ((0.4 - 1.3 * j) - 0.9 * dd) * 1.2 + b
                    side = (vv - 0.5) * spread * 1.2
                    out.append([wrap256(ex + reach * math.cos(theta) - side * math.sin(theta)),
                                floor_h + 0.4 + 0.05 * math.sin(30 * vv + 7 * t) + 0.1 * dd,
                                wrap256(ey + reach * math.sin(theta) + side * math.cos(theta)),
                                (1.05 - 0.1 * j + 0.35 * dd) * 1.2, (1.1 - 0.1 * j + 0.3 * dd) * 1.2, 0,
                                (0.95 - 0.06 * j) * x_fade, TAU * vv + 4 * t])
    return out


def flame_particles(previous, current, emitters, f, t):
    before = {}
    for v in previous:
        before.setdefault(v[0], v)
    out = []
    for view in current:
        index, gen, cls, sub, x, y, z, heading, scale, live, progress, total = view
        trail = (cls == 9 and sub in (0, 28)) or (cls == 10 and sub == 77)
        core = cls == 10 and (sub in (0, 1) or (sub in (6, 19, 23) and live == 1))
        if not (trail or core):
            continue
        prev = before.get(index)
        same = prev is not None and prev[1] == gen
        px, py, ph = x, y, z
        dx = dy = dz = 0
        if same:
            dx, dy, dz = fold128(x - prev[4]), fold128(y - prev[5]), z - prev[6]
            if dx * dx + dy * dy + dz * dz < 64:
                px, py, ph = wrap256(prev[4] + dx * f), wrap256(prev[5] + dy * f), prev[6] + dz * f
            else:
                dx = dy = dz = 0
        h = ph + 0.4
        speed = math.sqrt(dx * dx + dy * dy + dz * dz)
        if speed > 0.02:
            a, b, c = dx / speed, dy / speed, dz / speed
        else:
            a, b, c = math.sin(heading), -math.cos(heading), 0
        seed = (index * 131 + gen) & 0xFFFFFFFF
        if trail:
            n, size = (24, 0.3375) if cls == 9 else (10, 0.27)
            size *= scale
            k = 0.18 * size
            for j in range(5):
                u = hash_unit(((j * 2657) & 0xFFFFFFFF) ^ seed)
                s1, c1 = math.sin(40 * u + 9 * t), math.cos(31 * u + 7 * t)
                out.append([px - b * k * s1 + 0.3 * a * k * c1, h + 0.22 * size * c1, py + a * k * s1 + 0.3 * b * k * c1,
                            (0.2 * u + 1.05) * size, (0.25 * u + 1.3) * size, 0.06 * u + 0.94, 0.62, TAU * u + 4 * t])
            for i in range(1, n + 1):
                big_n = i / n
                q = smooth(clamp((big_n - 0.45) / 0.55, 0, 1))
                u = hash_unit(((i * 8191) & 0xFFFFFFFF) ^ seed)
                back = 0.189 * i
                wob = math.sin(0.9 * i + 25 * u + 5 * t)
                lift = 0.12 * math.sin(17 * u + 4 * t)
                side = (0.6 * big_n + 0.15) * wob * size
                out.append([px - back * a - side * b, h - back * c + (0.6 * q + 0.28 * big_n + lift) * size,
                            py - back * b + side * a, max((1.1 * q - 0.7 * big_n + 1.2) * size, 0.16),
                            max((q - 0.75 * big_n + 1.35) * size, 0.2), max(1 - 1.25 * big_n, 0.03),
                            max(0.72 - 0.62 * big_n, 0.05) * (1 - 0.5 * q), TAU * u + 3 * t])
            continue
        near = False
        for e in emitters:
            reach = max(min(e[5], 11, 6) - 1, 0) * 1.25 + 1.2
            ddx, ddy = fold128(px - e[1]), fold128(py - e[2])
            near = near or math.sqrt(ddx * ddx + ddy * ddy) <= reach
        if near:
            continue
        p_now, q_tot = (progress, total) if live & 1 else (0, 1)
        blended = same and prev[9] == 1
        if blended:
            p_now = prev[10] + (p_now - prev[10]) * f
        if sub in (6, 19):
            hh = clamp(1 - 0.25 * max(q_tot - p_now, 0), 0, 1) if blended else 0
            w, vis = smooth(hh), 1 - 0.9 * hh
        else:
            m = clamp(p_now / q_tot, 0, 1)
            vis, w = max(1 - 1.05 * m, 0), smooth(clamp((m - 0.42) / 0.28, 0, 1))
        if vis <= 0.02:
            continue
        o, sc = 1, {1: 1.45, 19: 1.25, 23: 0.65}.get(sub, 1)
        if sub == 6:
            o = 1 + clamp((q_tot - p_now - 25) / 55, 0, 1)
            sc = 1.25 * o
        alpha = vis * (0.85 - 0.18 * w)
        for j in range(3):
            u = hash_unit(((j * 2657) & 0xFFFFFFFF) ^ seed)
            zz = hash_unit(((j * 977) & 0xFFFFFFFF) ^ seed)
            s = math.sin(40 * u + 8 * t + 2.1 * j)
            out.append([px + ((u - 0.5) * 0.5 + 0.08 * s) * sc, h + (0.1 * s + 0.55) * w + 0.12 * o * j + 0.3 * (o - 1),
                        py + ((zz - 0.5) * 0.5 - 0.08 * s) * sc, (0.12 * u + 0.62 + 0.55 * w) * sc,
                        (0.16 * u + 0.88 + 0.4 * w) * sc, clamp((0.12 * s + 0.88) * (1 - w), 0, 1), alpha, TAU * u + 4 * t])
    return out


def shockwave(emitters, ground, f, t):
    out = []
    for gen, ex, ey, base, age, life, index in emitters:
        te = age + f
        c = cycle_start(te)
        m = min(clamp(life - c, 0, 11), 6)
        if m <= 1:
            continue
        big_r = (m - 1) * 1.25
        g = clamp((te - (c + m - 0.6)) / 2.4, 0, 1)
        rho = big_r - 0.2 + (1 - (1 - g) ** 2) * (0.3 * big_r + 0.8)
        if rho < 0.4 or g <= 0:
            continue
        fade = (1 - g * g) * clamp(g / 0.15, 0, 1)
        if fade <= 0.02:
            continue
        n = math.floor(12 * rho + 24)
        for i in range(n):
            theta = i / n * TAU
            out.append([wrap256(ex + rho * math.cos(theta)), max(base, ground) + 0.12, wrap256(ey + rho * math.sin(theta)),
                        0.85, 0.7, -1, 0.3 * fade, 3 * theta + t])
    return out


def close_particles(what, got, want):
    # Positions near the seam may wrap on one side only; compare them on the circle.
    if len(got) != len(want):
        fail('%s: %d particles, expected %d' % (what, len(got), len(want)))
    for r, (g, w) in enumerate(zip(got, want)):
        for c, (a, b) in enumerate(zip(g, w)):
            d = abs(a - b)
            if c in (0, 2):
                d = min(d, abs(d - 256))
            if not d <= 1e-4 * max(1, abs(b)):
                fail('%s particle %d value %d: %r, expected %r' % (what, r, c, a, b))


def fire(d):
    data = json.load(open(os.path.join(d, 'fire.json')))
    t, ground, emitters = data['t'], data['ground'], data['emitters']
    counts = [0, 0, 0]
    for f, blast, flames, shock in data['frames']:
        close_particles('blast at f %r' % f, blast, blast_particles(emitters, ground, f, t))
        close_particles('flames at f %r' % f, flames, flame_particles(data['previous'], data['current'], emitters, f, t))
        close_particles('shockwave at f %r' % f, shock, shockwave(emitters, ground, f, t))
        counts = [counts[0] + len(blast), counts[1] + len(flames), counts[2] + len(shock)]
    print('fire: %d blast, %d flame and %d shockwave particles over %d frames agree' % (
        counts[0], counts[1], counts[2], len(data['frames'])))


if __name__ == '__main__':
    {'billboards': billboards, 'brighten': brighten, 'ui_atlas': ui_atlas, 'map_icons': map_icons,
     'picture': picture, 'poses': poses, 'bolts': bolts, 'fire': fire}[sys.argv[1]](sys.argv[2])
