#!/usr/bin/python3
"""Independent float32 models of the HUD layouts (text, label, message box, dialog, status bar,
spellbook, spell pane, wizard table, flashes, pause sign, aim markers, drawn pointer), written
from their description with numpy.

Usage: hud_oracle.py CASES.json
       hud_oracle.py --pictures DIR
       hud_oracle.py --chase FRAMES.json
  CASES.json: {"atlases": [...], "cases": [{"fn": ..., inputs..., "out": quads}]}, floats as
  their 32-bit patterns, texts as byte lists, a quad as [rect, uv, tint] of four patterns each.
Compares every case's quads (and hover results) with the model's, bit for bit; prints one
summary line; exits 1 on the first disagreement.
  DIR/pictures.json: per picture its atlas (RGBA8 file and size), the frame drawn without quads,
  and per blink phase the frame drawn and its quads in drawing order. Every frame is composited
  from the empty one (quad corners rounded to whole pixels, halves to even, as the renderer snaps
  them; linear blending of the sRGB target, nearest texels, half-alpha texels discarded; a pixel
  centre on a texel edge may take either texel and is left out) and must agree within 1 per
  channel (one more per tinted or translucent quad stacked beyond the first); the two phases may
  differ only inside the quads that one phase has and the other lacks.
  FRAMES.json: chase-camera frames, each the state before, the target, fov and frame time, and the
  program's pose and state after; each frame is stepped in float64 from the state before and must
  agree within 2e-4 (positions folded across the seam, angles round the turn).
"""
import json
import math
import os
import struct
import sys

import numpy as np

np.seterr(all="ignore")

F = np.float32
ZERO4 = (F(0), F(0), F(0), F(0))
WHITE = (F(1), F(1), F(1), F(1))


def fb(b):
    return F(struct.unpack('<f', struct.pack('<I', b))[0])


def bits(v):
    return struct.unpack('<I', struct.pack('<f', float(v)))[0]


def f4(v):
    return tuple(fb(x) for x in v)


def c4(*v):
    return tuple(F(x) for x in v)


def snap(v):
    v = F(v)
    if not math.isfinite(float(v)):
        return v
    return F(math.copysign(math.floor(abs(float(v)) + 0.5), float(v)))


def maxf(v, lo):
    """max(v, lo) where NaN takes the lower bound."""
    return v if v >= lo else lo


def quad(x0, y0, x1, y1, uv, tint):
    l, t = snap(x0), snap(y0)
    return ((l, t, F(snap(x1) - l), F(snap(y1) - t)), uv, tint)


def rect_quad(x, y, w, h, uv, tint):
    l, t = snap(x), snap(y)
    return ((l, t, F(snap(F(x + w)) - l), F(snap(F(y + h)) - t)), uv, tint)


def hud_scale(w, h):
    a, d = F(w / F(640)), F(h / F(480))
    if math.isnan(a):
        least = d
    elif math.isnan(d):
        least = a
    else:
        least = d if d < a else a
    return a if math.isnan(least) else least


def u32(v):
    v = F(v)
    if not v > 0:
        return 0
    if v >= F(4294967296.0):
        return 4294967295
    return int(v)


class Atlas:
    def __init__(self, j):
        self.sprites = j['sprites']
        self.glyphs = [(g[0], F(g[1]), F(g[2]), F(g[3]), F(g[4])) for g in j['glyphs']]
        self.slot_cells = [[c4(*c) for c in rec] for rec in j['slot_cells']]
        self.level_cells = [[c4(*c) for c in rec] for rec in j['level_cells']]
        self.line_height = F(j['line_height'])

    def usable(self, n):
        if n >= len(self.sprites):
            return False
        p, _, _, w, h = self.sprites[n]
        return p != 0 and w != 0 and h != 0

    def uv(self, n):
        _, x, y, w, h = self.sprites[n]
        return (F(x), F(y), F(w), F(h))

    def w(self, n):
        return F(self.sprites[n][3])

    def h(self, n):
        return F(self.sprites[n][4])

    def glyph(self, i):
        if i >= len(self.glyphs) or self.glyphs[i][0] == 0:
            return None
        return self.glyphs[i]


def sprite_at(out, a, n, x, y, s, tint=WHITE):
    if a.usable(n):
        out.append(quad(x, y, F(x + F(a.w(n) * s)), F(y + F(a.h(n) * s)), a.uv(n), tint))


def stretched(out, a, n, x0, y0, x1, y1, tint=WHITE):
    if a.usable(n):
        out.append(quad(x0, y0, x1, y1, a.uv(n), tint))


def solid(out, x0, y0, x1, y1, tint):
    out.append(quad(x0, y0, x1, y1, ZERO4, tint))


def outline(out, x0, y0, x1, y1, px, tint):
    solid(out, x0, y0, x1, F(y0 + px), tint)
    solid(out, x0, F(y1 - px), x1, y1, tint)
    solid(out, x0, y0, F(x0 + px), y1, tint)
    solid(out, F(x1 - px), y0, x1, y1, tint)


# --- Text -------------------------------------------------------------------------------------

def decode(data):
    """Code points of UTF-8 bytes; a byte that starts no well-formed character is one U+FFFD."""
    out, i = [], 0
    while i < len(data):
        b = data[i]
        if b < 0x80:
            out.append(b)
            i += 1
            continue
        for n in (2, 3, 4):
            try:
                ch = bytes(data[i:i + n]).decode('utf-8')
            except UnicodeDecodeError:
                continue
            if len(ch) == 1:
                out.append(ord(ch))
                i += n
                break
        else:
            out.append(0xFFFD)
            i += 1
    return out


def glyph_index(c):
    return c + 1 if c < 128 else 64


def advance(a, codes):
    total = F(0)
    for c in codes:
        g = a.glyph(glyph_index(c))
        total = F(total + (g[3] if g else F(6)))
    return total


def text_quads(out, a, codes, x, y, tint, scale):
    pen, top = F(x), F(y)
    for c in codes:
        if c == 9:
            g = a.glyph(33)
            pen = F(pen + F((g[3] if g else F(6)) * scale))
        elif c == 10:
            top = F(top + F(a.line_height * scale))
            pen = F(x)
        else:
            g = a.glyph(glyph_index(c))
            if g is None:
                pen = F(pen + F(F(6) * scale))
                continue
            q = quad(pen, top, F(pen + F(g[3] * scale)), F(top + F(g[4] * scale)), (g[1], g[2], g[3], g[4]), tint)
            if q[0][2] > 0 and q[0][3] > 0:
                out.append(q)
            pen = F(pen + F(g[3] * scale))


def m_text(a, c):
    out = []
    text_quads(out, a, decode(c['text']), fb(c['x']), fb(c['y']), f4(c['tint']), fb(c['scale']))
    return out


def m_label(a, c):
    codes = decode(c['text'])
    out = []
    if not codes:
        return out
    k = F(11) / a.line_height if a.line_height != 0 else F(np.inf)
    k = F(min(k, F(2))) if not math.isnan(k) else F(2)
    x, y, s, limit = fb(c['x']), fb(c['y']), fb(c['s']), fb(c['limit'])
    n = len(codes)
    while True:
        o = F(F(advance(a, codes[:n]) * k) + F(4))
        box = F(F(o + F(2)) * s)
        if F(x + box) <= F(limit - F(F(4) * s)):
            break
        if n == 1:
            return out
        n -= 1
    frame = [f4(t) for t in c['frame']]
    colour = f4(c['colour'])
    two = F(F(2) * s)
    solid(out, x, y, F(x + box), F(y + F(F(18) * s)), frame[0])
    out.append(rect_quad(x, y, box, two, ZERO4, frame[1]))
    out.append(rect_quad(x, F(y + F(F(16) * s)), box, two, ZERO4, frame[2]))
    out.append(rect_quad(x, y, two, F(F(16) * s), ZERO4, frame[1]))
    out.append(rect_quad(F(x + F(o * s)), y, two, F(F(18) * s), ZERO4, frame[2]))
    text_quads(out, a, codes[:n], F(x + F(F(4) * s)), F(y + F(F(3) * s)), colour, F(k * s))
    bx, by = F(x + two), F(y + F(F(14) * s))
    out.append(rect_quad(bx, by, F(F(o - F(2)) * s), two, ZERO4, frame[3]))
    f = fb(c['fraction'])
    if not math.isnan(f):
        f = min(max(f, F(0)), F(1))
        fill = F(math.floor(F(f * F(o - F(2)))))
        if fill > 0:
            out.append(rect_quad(bx, by, F(fill * s), two, ZERO4, colour))
    return out


def tile_size(a, n, w, h):
    return (a.w(n), a.h(n)) if a.usable(n) else (F(w), F(h))


def m_message(a, c):
    lines = [decode(l) for l in c['lines']]
    out = []
    if not lines or not a.glyphs:
        return out
    W, H = fb(c['w']), fb(c['h'])
    s = hud_scale(W, H)
    k = F(F(2) * s)
    adv = [advance(a, l) for l in lines]
    widest = F(0)
    for v in adv:
        widest = F(max(widest, v))
    tw = F(widest * k)
    th = F(F(F(len(lines)) * a.line_height) * k)
    u, v = tile_size(a, 173, 32, 10)
    e, f = tile_size(a, 172, 16, 14)
    nx = max(1, u32(np.ceil(F(F(F(F(16) * s) + tw) / F(s * u)))))
    ny = max(1, u32(np.ceil(F(F(F(F(8) * s) + th) / F(s * f)))))
    bw, bh = F(F(F(nx) * u) * s), F(F(F(ny) * f) * s)
    X, Y = F(F(W - bw) / F(2)), F(F(F(0.32) * H) - F(bh / F(2)))
    out.append(rect_quad(X, Y, bw, bh, ZERO4, c4(0, 0, 0, 0.55)))
    for i, l in enumerate(lines):
        text_quads(out, a, l, F(X + F(F(bw - F(adv[i] * k)) / F(2))),
                   F(F(Y + F(F(bh - th) / F(2))) + F(F(F(i) * a.line_height) * k)), c4(1, 0, 0, 1), k)
    n = len(a.sprites)
    if n >= 172 and a.usable(171):
        def tile(t, x, y):
            out.append(rect_quad(x, y, F(a.w(t) * s), F(a.h(t) * s), a.uv(t), WHITE))
        if n >= 174 and a.usable(173):
            for i in range(nx):
                tile(173, F(X + F(F(F(i) * u) * s)), F(Y - F(v * s)))
                tile(173, F(X + F(F(F(i) * u) * s)), F(Y + bh))
        if n >= 173 and a.usable(172):
            for j in range(ny):
                tile(172, F(X - F(e * s)), F(Y + F(F(F(j) * f) * s)))
                tile(172, F(X + bw), F(Y + F(F(F(j) * f) * s)))
        cw, ch = F(a.w(171) * s), F(a.h(171) * s)
        tile(171, F(X - cw), F(Y - ch))
        tile(171, F(X + bw), F(Y - ch))
        tile(171, F(X - cw), F(Y + bh))
        tile(171, F(X + bw), F(Y + bh))
    else:
        g = c4(0.6, 0.6, 0.6, 0.9)
        out.append(rect_quad(F(X - k), F(Y - k), F(bw + F(F(2) * k)), k, ZERO4, g))
        out.append(rect_quad(F(X - k), F(Y + bh), F(bw + F(F(2) * k)), k, ZERO4, g))
        out.append(rect_quad(F(X - k), Y, k, bh, ZERO4, g))
        out.append(rect_quad(F(X + bw), Y, k, bh, ZERO4, g))
    return out


def m_dialog(a, c):
    codes = decode(c['text'])
    W, H, px, py = fb(c['w']), fb(c['h']), fb(c['px']), fb(c['py'])
    k = F(W / F(320))
    lh = F(a.line_height * k)
    s = maxf(hud_scale(W, H), F(1))
    tw = F(advance(a, codes) * k)
    tx = F(F(W - tw) / F(2))
    ty = F(F(F(H / F(2)) - F(F(16) * s)) - F(F(2) * lh))
    m = F(F(0.4) * lh)
    dark = c4(0, 0, 0, 0.45)
    out = [rect_quad(F(tx - m), F(ty - m), F(tw + F(F(2) * m)), F(lh + F(F(2) * m)), ZERO4, dark)]
    text_quads(out, a, codes, tx, ty, WHITE, k)
    top = F(F(H / F(2)) - F(F(16) * s))
    for sprite, label, bx in ((257, b'OK', F(F(W / F(2)) - F(F(50) * s))), (258, b'Cancel', F(W / F(2)))):
        bw, bh = F(F(50) * s), F(F(32) * s)
        by = top
        if a.usable(sprite):
            out.append(((bx, by, bw, bh), a.uv(sprite), WHITE))
        else:
            edge = c4(0.75, 0.75, 0.75, 0.35)
            out.append(rect_quad(bx, by, bw, bh, ZERO4, dark))
            out.append(rect_quad(bx, by, bw, s, ZERO4, edge))
            out.append(rect_quad(bx, F(F(by + bh) - s), bw, s, ZERO4, edge))
            out.append(rect_quad(bx, by, s, bh, ZERO4, edge))
            out.append(rect_quad(F(F(bx + bw) - s), by, s, bh, ZERO4, edge))
            lw = F(advance(a, list(label)) * k)
            text_quads(out, a, list(label), F(bx + F(F(bw - lw) / F(2))), F(by + F(F(bh - lh) / F(2))), WHITE, k)
        if bx <= px < F(bx + bw) and by <= py < F(by + bh):
            out.append(rect_quad(bx, by, bw, bh, ZERO4, c4(1, 1, 1, 0.1)))
    return out


# --- Status bar -------------------------------------------------------------------------------

RED = c4(0.85, 0.15, 0.12, 1)
SHADE = c4(0, 0, 0, 0.5)


def edge(origin, unit, a):
    return F(np.ceil(F(F(origin + F(F(a) * unit)) - F(0.5))))


def bar(out, box, f, r0, r1, least, tint):
    f = F(f)
    if math.isnan(f):
        return
    length = F(F(64) * min(max(f, F(0)), F(1)))
    if not length >= least:
        return
    L, T, uw, uh = box
    x0, x1 = edge(L, uw, 58), edge(L, uw, F(F(58) + length))
    y0, y1 = edge(T, uh, r0), edge(T, uh, r1)
    out.append(((x0, y0, F(x1 - x0), F(y1 - y0)), ZERO4, tint))


def goal(out, p, blink_b, bright, box):
    g = p['objective_percent']
    if g == 0 or not blink_b:
        return
    a = F(F(58) + F(F(64) * min(F(F(g) / F(100)), F(1))))
    L, T, uw, uh = box
    x0, x1 = edge(L, uw, a), edge(L, uw, F(a + F(2)))
    for row in (24, 36):
        y0, y1 = edge(T, uh, row), edge(T, uh, row + 2)
        out.append(((x0, y0, F(x1 - x0), F(y1 - y0)), ZERO4, bright))


def m_status(a, c):
    p, st, view = c['panel'], c['status'], c['view']
    transparency, blink_a, blink_b, vn2, dev = c['flags']
    W, H = fb(c['w']), fb(c['h'])
    s = hud_scale(W, H)
    bright, dim = (c4(0.95, 0.95, 0.95, 1), c4(0.55, 0.55, 0.55, 1)) if c['meter'] is None else \
        (f4(c['meter'][0]), f4(c['meter'][1]))
    total = F(max(p['world_mana'], 1))
    out = []
    m = F(126)
    if a.usable(40):
        sprite_at(out, a, 40, F(F(2) * s), F(F(2) * s), s)
        m = F(a.w(40) + F(2))
    two = F(F(2) * s)

    def box(b, sprite):
        bx = F(F(m + F(128 * b)) * s)
        if a.usable(sprite):
            w, h = a.w(sprite), a.h(sprite)
            uw = min(w, F(128))
            uv = (F(F(F(a.sprites[sprite][1]) + w) - uw), F(a.sprites[sprite][2]), uw, min(h, F(44)))
            out.append(quad(bx, two, F(F(F(m + F(128 * b)) + F(128)) * s), F(F(46) * s), uv, WHITE))
        L, T = snap(bx), snap(two)
        return (L, T, F(F(snap(F(bx + F(F(128) * s))) - L) / F(128)), F(F(snap(F(F(46) * s)) - T) / F(44)))

    def icon(n, ux):
        sprite_at(out, a, n, F(F(m + F(ux)) * s), two, s)

    castle = p['has_castle'] != 0 and p['castle_level'] > 0
    cbox = box(0, 54 if not castle else (55 if st[2] and blink_a else 41))
    if castle:
        icon(43 + p['castle_level'], 2)
        icon(42, 38)
        bar(out, cbox, F(F(p['castle_life']) / F(max(p['castle_max_life'], 1))), 8, 18, 2, RED)
        cap, banked = p['castle_capacity'], p['owned_mana']
        if 1 <= cap <= banked:
            bar(out, cbox, F(F(cap) / total), 26, 36, 2, dim if blink_a else bright)
        else:
            bar(out, cbox, F(F(cap) / total), 26, 36, 2, dim)
            bar(out, cbox, F(F(banked) / total), 26, 36, 2, bright)
        goal(out, p, blink_b, bright, cbox)
    balloons = p['balloons']
    bbox = box(1, 54 if not balloons else (55 if st[4] and blink_a else 41))
    if balloons:
        icon(50 + min(len(balloons), 3), 130)
        icon(42, 166)
        for i, (present, life, mana) in enumerate(balloons[:3]):
            if present != 1:
                continue
            bar(out, bbox, fb(life), 10 + 2 * i, 12 + 2 * i, 1, RED)
            bar(out, bbox, fb(mana), 28 + 2 * i, 30 + 2 * i, 1, bright)
    wbox = box(2, 55 if st[3] and blink_a else 41)
    icon(43, 258)
    icon(42, 294)
    bar(out, wbox, F(F(st[0]) / F(max(st[1], 1))), 8, 18, 2, RED)
    bar(out, wbox, F(F(p['mana_capacity']) / total), 26, 36, 2, dim)
    bar(out, wbox, F(F(p['mana']) / total), 26, 36, 2, bright)
    goal(out, p, blink_b, bright, wbox)

    mana = p['mana'] & 0xFFFFFFFF
    for hand in (0, 1):
        x = F(W - F(F(130 if hand == 0 else 66) * s))
        if vn2:
            byte = 255 if view is None else view['hand0' if hand == 0 else 'hand1']
            held, f = byte < 26, byte
        else:
            present, f = p['hand0' if hand == 0 else 'hand1']
            held = present != 0 and f < 24
        charged = flashing = False
        if held:
            if vn2:
                charged, flashing = view['spells'][f][0], view['spells'][f][1]
            else:
                charged, flashing = fb(p['charge'][f]) > 0, p['ready'][f]
        if flashing and not blink_a:
            continue
        frame = 2 if charged else 1
        sprite_at(out, a, frame, x, two, s)
        if not held:
            continue
        if vn2:
            active, _, price, can_pay, level = view['spells'][f]
            sprite_at(out, a, 123 + f, x, two, s)
            level = min(level, 2)
            if a.usable(165 + level):
                sprite_at(out, a, 165 + level, F(x + F(F(F(60) - a.w(165 + level)) * s)), F(F(3) * s), s)
            price &= 0xFFFFFFFF
            darken = not dev and not can_pay[level]
        else:
            sprite_at(out, a, 6 + f, x, two, s)
            price = p['cost'][f] & 0xFFFFFFFF
            darken = not p['castable'][f]
        cost = max(price, 1)
        casts, rest = mana // cost, mana % cost
        bx = snap(F(x + F(F(4) * s)))
        units = F(rest * 56 // cost)
        out.append(((bx, snap(F(F(38) * s)), F(snap(F(F(x + F(F(4) * s)) + F(units * s))) - bx),
                     F(snap(F(F(42) * s)) - snap(F(F(38) * s)))), ZERO4, dim))
        if cost <= mana:
            side = maxf(s, F(1))
            for i in range(min(casts, 54)):
                mx = F(F(x + F(F(4) * s)) + F(F(F(2) * s) * F(i // 2)))
                my = F(F(F(38) * s) + F(F(F(2) * s) * F(i % 2)))
                solid(out, mx, my, F(mx + side), F(my + side), bright)
        if darken:
            if a.usable(frame):
                solid(out, x, two, F(x + F(a.w(frame) * s)), F(two + F(a.h(frame) * s)), SHADE)
            else:
                solid(out, x, two, F(x + F(F(64) * s)), F(F(46) * s), SHADE)
    if transparency:
        out = [(r, uv, (t[0], t[1], t[2], F(t[3] * F(0.81)))) for r, uv, t in out]
    return out


# --- Spellbook and spell pane -----------------------------------------------------------------

ORDER = [0, 3, 2, 16, 1, 14, 4, 12, 6, 9, 7, 8, 15, 18, 17, 19, 13, 5, 11, 10, 20, 21, 22, 23]
FRAME = c4(0.58, 0.46, 0.32, 1)
SILHOUETTE = c4(0.05, 0.04, 0.03, 0.74)
OUTLINE = c4(0.9, 0.85, 0.5, 0.9)
DIM = c4(0.55, 0.55, 0.55, 1)
BRIGHT = c4(0.95, 0.95, 0.95, 1)


def silhouette(out, a, n, x0, y0, x1, y1):
    if a.usable(n):
        x, y, w, h = a.uv(n)
        out.append(quad(x0, y0, x1, y1, (x, y, F(-w), h), SILHOUETTE))


def m_spellbook(a, c):
    p, keys, blink = c['panel'], c['keys'], c['blink']
    W, H, mx, my = fb(c['w']), fb(c['h']), fb(c['mx']), fb(c['my'])
    s = hud_scale(W, H)
    cw, ch = F(F(64) * s), F(F(37) * s)

    def origin(j):
        col, row = F(j % 4), F(j // 4)
        return (F(W - F(F(F(640) - F(F(384) + F(F(64) * col))) * s)),
                F(H - F(F(F(480) - F(F(194) + F(F(37) * row))) * s)))

    def digit(out, slot, x, y):
        for k, (bound, spell) in enumerate(keys):
            if bound and spell == slot:
                sprite_at(out, a, 30 + k, x, y, s, c4(0, 0, 0, 1))
                return

    out, hover, hovered = [], False, 0
    for j, slot in enumerate(ORDER):
        x, y = origin(j)
        owned = p['owned'][slot]
        over = x <= mx < F(x + cw) and y <= my < F(y + ch)
        if over and owned:
            hover, hovered = True, slot
        if owned and not blink and p['ready'][slot]:
            continue
        frame = 4 if owned and fb(p['charge'][slot]) > 0 else 3
        if not a.usable(frame):
            frame = 3
        stretched(out, a, frame, x, y, F(x + cw), F(y + ch), FRAME)
        icon = 6 + slot
        if owned:
            sprite_at(out, a, icon, x, y, s)
            digit(out, slot, x, y)
            if not p['castable'][slot]:
                solid(out, x, y, F(x + cw), F(y + ch), SHADE)
        else:
            if a.usable(icon):
                silhouette(out, a, icon, x, y, F(x + F(a.w(icon) * s)), F(y + F(a.h(icon) * s)))
            if over:
                outline(out, x, y, F(x + cw), F(y + ch), F(2), OUTLINE)
    if hover and (blink or not p['ready'][hovered]):
        h = hovered
        x, y = origin(ORDER.index(h))
        sprite_at(out, a, 2 if fb(p['charge'][h]) > 0 else 1, x, y, s)
        sprite_at(out, a, 6 + h, x, y, s)
        mana = p['mana'] & 0xFFFFFFFF
        cost = max(p['cost'][h] & 0xFFFFFFFF, 1)
        bx, by = F(x + F(F(4) * s)), F(y + F(F(36) * s))
        solid(out, bx, by, F(bx + F(F(mana % cost * 56 // cost) * s)), F(by + F(F(4) * s)), DIM)
        if cost <= mana:
            side = maxf(s, F(1))
            for i in range(min(mana // cost, 54)):
                px = F(F(x + F(F(4) * s)) + F(F(F(2) * s) * F(i // 2)))
                py = F(F(y + F(F(36) * s)) + F(F(F(2) * s) * F(i % 2)))
                solid(out, px, py, F(px + side), F(py + side), BRIGHT)
        digit(out, h, x, y)
    return out, [hover, hovered]


def m_pane(a, c):
    second = c['second']
    items = list(range(26)) if second else ORDER
    columns, levels = (13, 3) if second else (12, 1)
    spells = c['spells']
    mana = c['mana']
    h0c, h0s, h1c, h1s = c['hands']
    blink = c['blink']
    W, H, mx, my = fb(c['w']), fb(c['h']), fb(c['mx']), fb(c['my'])
    pressed, pressed_cell = c['pressed'], c['pressed_cell']
    s = hud_scale(W, H)
    n_sprites = len(a.sprites)
    cw, ch, xo, lw, lh = F(52), F(37), F(8), F(52), F(36)
    if second:
        cw, ch, lw, lh = F(48), F(40), F(48), F(36)
        if n_sprites >= 90 and a.usable(89):
            cw, ch = a.w(89), a.h(89)
        if n_sprites >= 89 and a.usable(88):
            xo = a.w(88)
        if n_sprites >= 164 and a.usable(163):
            lw, lh = a.w(163), a.h(163)
    half = F(W / F(2))

    def cx(k):
        return F(half + F(F(F(F(F(k % columns) * cw) + xo) - F(320)) * s))

    def cy(k):
        return F(H - F(F(F(F(2) * ch) - F(F(k // columns) * ch)) * s))

    hover, cell = False, 0
    for k in range(len(items)):
        x, y = cx(k), cy(k)
        if x <= mx < F(x + F(cw * s)) and y <= my < F(y + F(ch * s)):
            hover, cell = True, k
    press = pressed and pressed_cell < len(items)
    selected, popup = None, False
    if press:
        selected, popup = pressed_cell, True
    elif hover:
        selected = cell
        popup = levels > 1 and spells[items[cell]][0]
    out = []
    for k, f in enumerate(items):
        owned, usable_flag, unlocked, chosen, reached, queue, price, lprices, exp, flash, campaign, th = spells[f]
        usable = owned and usable_flag
        lit = (press and k == pressed_cell) or (hover and k == cell)
        if owned and flash and not blink:
            continue
        x, y = cx(k), cy(k)
        x1, y1 = F(x + F(cw * s)), F(y + F(ch * s))
        left = queue == 1 or (h0c and h0s == f)
        right = queue == 2 or (h1c and h1s == f)
        cost = max(price, 1)
        casts, rest = mana // cost, mana % cost
        if second:
            has = f < len(a.slot_cells)
            if owned:
                if has:
                    out.append(quad(x, y, x1, y1, a.slot_cells[f][(1 if lit else 0) if usable else 2], WHITE))
                if lit and usable:
                    bx, by = F(x + F(F(6) * s)), F(y + F(F(28) * s))
                    solid(out, bx, by, F(bx + F(F(F(F(rest) / F(cost)) * F(36)) * s)), F(by + F(F(4) * s)), DIM)
                    for i in range(min(casts, 36)):
                        px = F(F(x + F(F(6) * s)) + F(F(F(2) * s) * F(i // 2)))
                        py = F(F(y + F(F(28) * s)) + F(F(F(2) * s) * F(i % 2)))
                        solid(out, px, py, F(px + F(F(2) * s)), F(py + F(F(2) * s)), BRIGHT)
            elif campaign and has:
                out.append(quad(x, y, x1, y1, a.slot_cells[f][3], WHITE))
            else:
                stretched(out, a, 89, x, y, x1, y1)
            if n_sprites >= 150:
                marker = c4(1, 1, 1, 0.75)
                if left:
                    sprite_at(out, a, 149, x, y, s, marker)
                w149 = a.w(149) if a.usable(149) else F(14)
                if right:
                    sprite_at(out, a, 150, F(x + F(F(cw - w149) * s)), y, s, marker)
            continue
        if n_sprites > 3:
            stretched(out, a, 3, x, y, x1, y1, FRAME)
        icon = 6 + f
        ix1, iy1 = F(x + F(F(F(0.96875) * cw) * s)), F(y + F(F(F(F(34) / F(37)) * ch) * s))
        if owned:
            stretched(out, a, icon, x, y, ix1, iy1)
            if not usable:
                solid(out, x, y, x1, y1, SHADE)
        else:
            silhouette(out, a, icon, x, y, ix1, iy1)
        for mark, current, on_right in ((left, h0c and h0s == f, False), (right, h1c and h1s == f, True)):
            if not mark:
                continue
            tint = c4(1, 1, 1, 0.5 if current else 0.25)
            for row in range(6):
                r = F(row)
                top = F(y + F(r * s))
                if on_right:
                    solid(out, F(F(F(x + F(cw * s)) - F(F(6) * s)) + F(r * s)), top, x1, F(top + s), tint)
                else:
                    solid(out, x, top, F(x + F(F(F(6) - r) * s)), F(top + s), tint)
        if lit:
            outline(out, x, y, x1, y1, F(2), OUTLINE)
            if usable:
                bx, by = F(x + F(F(3) * s)), F(y - F(F(5) * s))
                solid(out, bx, by, F(bx + F(F(F(F(rest) / F(cost)) * F(cw - F(6))) * s)), F(by + F(F(2) * s)), DIM)
    if second:
        if n_sprites >= 89:
            top = F(H - F(F(F(2) * ch) * s))
            lx = F(half - F(F(320) * s))
            rx = F(half + F(F(F(F(F(columns) * cw) + xo) - F(320)) * s))
            for x in (lx, rx):
                stretched(out, a, 88, x, top, F(x + F(xo * s)), F(top + F(F(F(2) * ch) * s)))
        if selected is not None and n_sprites > 90:
            x, y = cx(selected), cy(selected)
            stretched(out, a, 90, x, y, F(x + F(cw * s)), F(y + F(ch * s)))
    level_hover, level = False, 0
    if popup:
        f = items[selected]
        owned, usable_flag, unlocked, chosen, reached, queue, price, lprices, exp, flash, campaign, th = spells[f]
        n = levels
        reached = min(reached, n - 1)
        nl = F(n)
        csel = F(selected % columns)
        left_edge = F(F(F(F(cw / F(2)) + xo) + F(csel * cw)) - F(F(nl * lw) / F(2)))
        px = max(F(0), min(left_edge, F(F(640) - F(nl * lw))))
        top = F(H - F(F(F(F(2) * ch) + lh) * s))
        if top <= my < F(top + F(lh * s)):
            col = F(np.floor(F(F(mx - F(half + F(F(px - F(320)) * s))) / maxf(F(lw * s), F(1)))))
            if col >= 0 and col < nl:
                level_hover, level = True, min(int(col), reached)
        sel_level = level if press and level_hover else min(chosen, reached)
        for k in range(n):
            x = F(half + F(F(F(px + F(F(k) * lw)) - F(320)) * s))
            x1, y1 = F(x + F(lw * s)), F(top + F(lh * s))
            if k > reached:
                if n_sprites > 163:
                    stretched(out, a, 163, x, top, x1, y1)
                continue
            at = min(k, 2)
            rec = 3 * f + at
            if rec < len(a.level_cells):
                variant = 1 if not unlocked[at] else (0 if mana >= lprices[at] else 2)
                out.append(quad(x, top, x1, y1, a.level_cells[rec][variant], WHITE))
            if k == sel_level and n_sprites > 164:
                stretched(out, a, 164, x, top, x1, y1)
            if k + 1 < n:
                bx, by = F(x + F(F(6) * s)), F(top + F(F(28) * s))
                solid(out, bx, by, F(bx + F(F(54) * s)), F(by + F(F(2) * s)), c4(0, 0, 0, 1))
                lo, hi = th[at], th[min(k + 1, 2)]
                v = F(1)
                if k == reached:
                    v = F(F(exp - lo) / F(hi - lo)) if hi != lo else F(np.float32(exp - lo) / F(0))
                    if not math.isnan(v):
                        v = min(max(v, F(0)), F(1))
                if lo < hi and v > 0:
                    solid(out, bx, by, F(bx + F(F(v * F(54)) * s)), F(by + F(F(2) * s)), c4(0.85, 0.1, 0.05, 1))
    return out, [hover, cell, level_hover, level]


# --- Wizard table and flight overlays --------------------------------------------------------

def m_wizards(a, c):
    rows = c['rows']
    present = [w for w in range(8) if rows[w] is not None]
    out = []
    if not present:
        return out
    W, H = fb(c['w']), fb(c['h'])
    s = hud_scale(W, H)
    n_sprites = len(a.sprites)
    name_sprite = n_sprites >= 86 and a.usable(85)
    number_sprite = n_sprites > 86 and a.usable(86)
    nw, nh = (a.w(85), a.h(85)) if name_sprite else (F(104), F(38))
    cw, ch = (a.w(86), a.h(86)) if number_sprite else (F(36), F(38))
    n = F(len(present))
    fw = cw if c['vn2'] else nw
    x0 = F(F(W - F(F(F(n * cw) + fw) * s)) / F(2))
    y0 = F(F(H - F(F(n * nh) * s)) / F(2))
    backing = c4(0.1, 0.09, 0.08, 0.92)
    four, eight = None, None
    for r, w in enumerate(present):
        name, kills, bright, dim, mana = rows[w]
        bright, dim = f4(bright), f4(dim)
        y = F(y0 + F(F(F(r) * nh) * s))
        four, eight = F(F(4) * s), F(F(8) * s)
        if name_sprite:
            out.append(quad(x0, y, F(x0 + F(nw * s)), F(y + F(nh * s)), a.uv(85), WHITE))
        else:
            solid(out, x0, y, F(x0 + F(nw * s)), F(y + F(nh * s)), backing)
        solid(out, F(x0 + four), F(y + four), F(F(F(x0 + four) + F(nw * s)) - eight),
              F(F(F(y + four) + F(nh * s)) - eight), bright)
        text_quads(out, a, decode(name), F(x0 + eight), F(y + F(F(6) * s)), dim, s)
        text_quads(out, a, list(str(mana).encode()), F(x0 + eight), F(y + F(F(20) * s)), dim, s)
        for col, k in enumerate(present):
            xc = F(F(x0 + F(nw * s)) + F(F(F(col) * cw) * s))
            if number_sprite:
                out.append(quad(xc, y, F(xc + F(cw * s)), F(y + F(ch * s)), a.uv(86), WHITE))
            else:
                solid(out, xc, y, F(xc + F(cw * s)), F(y + F(ch * s)), backing)
            solid(out, F(xc + four), F(y + four), F(F(F(xc + four) + F(cw * s)) - eight),
                  F(F(F(y + four) + F(ch * s)) - eight), c4(0, 0, 0, 1) if k == w else f4(rows[k][2]))
            if k != w:
                text_quads(out, a, list(('%03d' % kills[k]).encode()), F(xc + eight), F(y + F(F(10) * s)),
                           f4(rows[k][3]), s)
    return out


ARROW = ['X', 'XX', 'X.X', 'X..X', 'X...X', 'X....X', 'X.....X', 'X......X', 'X.......X', 'X........X',
         'X.....XXXX', 'X..X..X', 'X.X X..X', 'XX  X..X', 'X    X..X', '      X..X', '       XX']


def cross(out, x, y, u, core):
    arm = c4(1, 1, 1, 0.85)
    solid(out, F(x - F(F(8) * u)), F(y - F(F(2) * u)), F(x + F(F(8) * u)), F(y + F(F(2) * u)), arm)
    solid(out, F(x - F(F(2) * u)), F(y - F(F(8) * u)), F(x + F(F(2) * u)), F(y + F(F(8) * u)), arm)
    solid(out, F(x - F(F(7) * u)), F(y - u), F(x + F(F(7) * u)), F(y + u), core)
    solid(out, F(x - u), F(y - F(F(7) * u)), F(x + u), F(y + F(F(7) * u)), core)


def m_overlays(c):
    grace, damage, kind, strength, state = c['status']
    W, H = fb(c['w']), fb(c['h'])
    s = hud_scale(W, H)
    k = maxf(s, F(1))
    flash = []
    if state == 0:
        if c['grace_meter'] and grace != 0:
            x0 = F(F(F(3) * W) / F(8))
            flash.append(quad(x0, F(H - F(F(29) * k)), F(x0 + F(F(W / F(4)) * min(F(F(grace) / F(100)), F(1)))),
                              F(H - F(F(27) * k)), ZERO4, c4(1, 1, 1, 0.8)))
        if damage != 0:
            solid(flash, F(0), F(0), W, H, (F(0.8), F(0.05), F(0.05), F(F(0.08) * F(damage))))
        if kind == 3:
            solid(flash, F(0), F(0), W, H, (F(0.55), F(0.12), F(0.95), F(F(0.09) * F(strength))))
    pause = []
    pale = c4(0.95, 0.95, 0.95, 0.95)
    solid(pause, F(F(132) * k), F(F(50) * k), F(F(136) * k), F(F(64) * k), pale)
    solid(pause, F(F(140) * k), F(F(50) * k), F(F(144) * k), F(F(64) * k), pale)
    aim = []
    u = s
    p = fb(c['pulse'])
    p = F(0) if math.isnan(p) else min(max(p, F(0)), F(1))
    lock = (F(F(0.3) + F(F(0.7) * p)), F(0.02), F(0.02), F(1))
    (cp, cx_, cy_), (h0p, h0x, h0y), (h1p, h1x, h1y) = c['markers']
    if cp == 1:
        cross(aim, fb(cx_), fb(cy_), u, c4(0, 0, 0, 1))
    if h0p == 1:
        cross(aim, fb(h0x), fb(h0y), u, lock)
    if h1p == 1:
        x, y = fb(h1x), fb(h1y)
        white = c4(1, 1, 1, 0.85)
        for size, off, tint in ((4, 2, white), (2, 1, lock)):
            for m in (-6, -4, -2, 0, 2, 4, 6):
                left = F(x + F(F(m - off) * u))
                d0 = F(y + F(F(m - off) * u))
                d1 = F(y - F(F(m + off) * u))
                solid(aim, left, d0, F(left + F(F(size) * u)), F(d0 + F(F(size) * u)), tint)
                solid(aim, left, d1, F(left + F(F(size) * u)), F(d1 + F(F(size) * u)), tint)
    px, py, pk = (fb(v) for v in c['pointer'])
    arrow = []
    for j, row in enumerate(ARROW):
        for i, ch in enumerate(row):
            if ch == ' ':
                continue
            tint = WHITE if ch == '.' else c4(0, 0, 0, 1)
            solid(arrow, F(px + F(F(i) * pk)), F(py + F(F(j) * pk)), F(px + F(F(i + 1) * pk)),
                  F(py + F(F(j + 1) * pk)), tint)
    return {'flash': flash, 'pause': pause, 'aim': aim, 'arrow': arrow}


# --- Comparison -------------------------------------------------------------------------------

def same(a, b):
    return a == b or (math.isnan(a) and math.isnan(b))


def compare(label, got, want):
    if len(got) != len(want):
        print('mismatch: %s: %d quads, the model %d' % (label, len(got), len(want)))
        for i in range(min(len(got), len(want))):
            g = [[fb(v) for v in part] for part in got[i]]
            if any(not same(bits(x) if False else float(x), float(y)) for gp, wp in zip(g, want[i]) for x, y in zip(gp, wp)):
                print('  first difference at quad %d: %s vs %s' % (i, g, want[i]))
                break
        sys.exit(1)
    for i, (g, w) in enumerate(zip(got, want)):
        gv = [fb(v) for part in g for v in part]
        wv = [F(v) for part in w for v in part]
        if any(not (bits(x) == bits(y) or (math.isnan(x) and math.isnan(y))) for x, y in zip(gv, wv)):
            print('mismatch: %s quad %d: %s, the model %s' % (label, i, [float(v) for v in gv], [float(v) for v in wv]))
            sys.exit(1)


def main():
    doc = json.load(open(sys.argv[1]))
    atlases = [Atlas(a) for a in doc['atlases']]
    quads = 0
    for n, c in enumerate(doc['cases']):
        fn = c['fn']
        label = '%s case %d' % (fn, n)
        if fn == 'overlays':
            want = m_overlays(c)
            for part in ('flash', 'pause', 'aim', 'arrow'):
                compare(label + ' ' + part, c[part], want[part])
                quads += len(want[part])
            continue
        a = atlases[c['atlas']]
        hover = None
        if fn in ('spellbook', 'pane'):
            want, hover = {'spellbook': m_spellbook, 'pane': m_pane}[fn](a, c)
        else:
            want = {'text': m_text, 'label': m_label, 'message': m_message, 'dialog': m_dialog,
                    'status': m_status, 'wizards': m_wizards}[fn](a, c)
        compare(label, c['out'], want)
        if hover is not None and [int(v) for v in c['hover']] != [int(v) for v in hover]:
            fail_text = 'mismatch: %s hover %s, the model %s' % (label, c['hover'], hover)
            print(fail_text)
            sys.exit(1)
        quads += len(want)
    print('hud model: %d cases, %d quads agree' % (len(doc['cases']), quads))


# --- Pictures -----------------------------------------------------------------------------------

def to_linear(c):
    c = c / 255.0
    return np.where(c <= 0.04045, c / 12.92, ((c + 0.055) / 1.055) ** 2.4)


def to_srgb(l):
    l = np.clip(l, 0.0, 1.0)
    return np.rint(255.0 * np.where(l <= 0.0031308, l * 12.92, 1.055 * l ** (1 / 2.4) - 0.055))


def corner(v):
    """A quad corner as the renderer snaps it: to the nearest whole pixel, halves to even."""
    return float(np.rint(v))


def span(origin, size, limit):
    lo, hi = sorted((corner(origin), corner(origin + size)))
    return min(max(int(lo), 0), limit), min(max(int(hi), 0), limit)


def composite(background, atlas, quads):
    frame = background[..., 0:3].astype(np.float64).copy()
    height, width = frame.shape[:2]
    layers = np.zeros((height, width), dtype=np.int64)  # tinted or translucent quads over each pixel
    ambiguous = np.zeros((height, width), dtype=bool)
    for rect, uv, tint in quads:
        rx, ry, rw, rh = rect
        if rw == 0 or rh == 0:
            continue
        # A quad of negative width or height covers the pixels between its corners all the same.
        (x0, x1), (y0, y1) = span(rx, rw, width), span(ry, rh, height)
        if x0 >= x1 or y0 >= y1:
            continue
        tint = np.array(tint, dtype=np.float64)
        alpha = min(max(tint[3], 0.0), 1.0)
        dst = to_linear(frame[y0:y1, x0:x1])
        ux, uy, uw, uh = uv
        if uw == 0:
            src = np.broadcast_to(np.clip(tint[0:3], 0, 1), dst.shape)
            keep = np.ones(dst.shape[:2], dtype=bool)
        else:
            w = abs(uw)
            px = np.arange(x0, x1) + 0.5
            py = np.arange(y0, y1) + 0.5
            # The texel coordinates run across the snapped quad.
            sx, sy = corner(rx), corner(ry)
            uf = np.clip(ux + (px - sx) / (corner(rx + rw) - sx) * w, ux + 0.5, ux + w - 0.5)
            vf = np.clip(uy + (py - sy) / (corner(ry + rh) - sy) * uh, uy + 0.5, uy + uh - 0.5)
            # A pixel centre on a texel edge (a sprite drawn at an odd scale) may take either texel.
            edge_u, edge_v = np.abs(uf - np.rint(uf)) < 1e-3, np.abs(vf - np.rint(vf)) < 1e-3
            ambiguous[y0:y1, x0:x1] |= edge_v[:, None] | edge_u[None, :]
            u, v = np.floor(uf).astype(np.int64), np.floor(vf).astype(np.int64)
            texels = atlas[v[:, None], u[None, :]].astype(np.float64)
            keep = texels[..., 3] >= 128
            if uw < 0:
                src = np.broadcast_to(np.clip(tint[0:3], 0, 1), dst.shape)
            else:
                src = np.clip(to_linear(texels[..., 0:3]) * tint[0:3], 0, 1)
        mixed = src * alpha + dst * (1 - alpha)
        region = frame[y0:y1, x0:x1]
        region[keep] = to_srgb(mixed)[keep]
        if alpha < 1 or any(t != 1 for t in tint[0:3]):
            layers[y0:y1, x0:x1][keep] += 1
    return frame, layers, ambiguous


def pictures(d):
    from PIL import Image
    info = json.load(open(d + '/pictures.json'))
    for pic in info:
        aw, ah = pic['atlas_size']
        atlas = np.frombuffer(open(d + '/' + pic['atlas'], 'rb').read(), dtype=np.uint8).reshape(ah, aw, 4)
        background = np.asarray(Image.open(pic['background']).convert('RGBA')).astype(np.int64)
        frames, edges = [], 0
        for phase in pic['phases']:
            frame = np.asarray(Image.open(phase['frame']).convert('RGBA')).astype(np.int64)
            want, layers, ambiguous = composite(background, atlas, phase['quads'])
            diff = np.abs(frame[..., 0:3] - want).max(axis=2)
            diff[ambiguous] = 0
            edges += int(ambiguous.sum())
            # Each tinted or translucent quad written through the 8-bit sRGB target may round apart
            # by one more step.
            bad = np.argwhere(diff > np.maximum(layers, 1))
            if bad.size:
                y, x = bad[0]
                print('mismatch: %s: pixel (%d, %d) is %r, the model %r (%d pixels off)' % (
                    os.path.basename(phase['frame']), x, y, list(frame[y, x, 0:3]), list(want[y, x]), len(bad)))
                for q in phase['quads']:
                    (qx0, qx1), (qy0, qy1) = span(q[0][0], q[0][2], 1 << 30), span(q[0][1], q[0][3], 1 << 30)
                    if qx0 <= x < qx1 and qy0 <= y < qy1:
                        print('  under quad %r' % (q,))
                sys.exit(1)
            frames.append(frame)
        # Quads one phase has and the other lacks bound where the phases may differ.
        keys = [[json.dumps(q) for q in phase['quads']] for phase in pic['phases']]
        allowed = np.zeros(frames[0].shape[:2], dtype=bool)
        for mine, other, phase in ((keys[0], keys[1], 0), (keys[1], keys[0], 1)):
            rest = list(other)
            for k, q in zip(mine, pic['phases'][phase]['quads']):
                if k in rest:
                    rest.remove(k)
                    continue
                (qx0, qx1), (qy0, qy1) = span(q[0][0], q[0][2], 1 << 30), span(q[0][1], q[0][3], 1 << 30)
                allowed[qy0:qy1, qx0:qx1] = True
        changed = np.abs(frames[0][..., 0:3] - frames[1][..., 0:3]).max(axis=2) > 0
        stray = np.argwhere(changed & ~allowed)
        if stray.size:
            y, x = stray[0]
            print('mismatch: %s: the blink phases differ at (%d, %d), outside every blinking quad' % (pic['name'], x, y))
            sys.exit(1)
        print('picture %s: %d x %d, both blink phases agree with the model (%d pixels on texel edges '
              'left out), %d pixels blink' % (pic['name'], frames[0].shape[1], frames[0].shape[0], edges,
                                             int(changed.sum())))


# --- Chase camera ---------------------------------------------------------------------------------

def fold(d, period):
    d = math.fmod(d + period / 2, period)
    if d < 0:
        d += period
    return d - period / 2


def wrap(v, period):
    v = math.fmod(v, period)
    return v + period if v < 0 else v


def ground(x, y):
    return float(F(F(1.5) + F(F(F(1.2) * np.sin(F(F(0.31) * F(x)))) * np.cos(F(F(0.17) * F(y))))))


def ceiling(x, y):
    return ground(x, y) + 2.2 if 100 <= x < 140 else None


def chase_step(st, target, vfov, dt):
    valid, sx, sh, sy, syaw, spitch = st
    tx, th, ty, tyaw, tpitch = target
    k = max(dt, 0.0)
    goal = tpitch * 0.5 - 0.20943952
    yaw0 = syaw if valid else tyaw
    yaw = fold(yaw0 + (1 - math.exp(-k / 0.3)) * fold(tyaw - yaw0, 2 * math.pi), 2 * math.pi)
    pitch0 = spitch if valid else goal
    pitch = pitch0 + (1 - math.exp(-k / 0.35)) * (goal - pitch0)
    phi = math.atan(math.tan(vfov / 2) / 3)
    c = math.cos(pitch - phi)
    off = (-math.sin(yaw) * c, math.sin(phi - pitch), math.cos(yaw) * c)
    boom = 0.75
    for i in range(13):
        b = 0.75 + 3.25 * i / 12
        px, py = wrap(tx + b * off[0], 256), wrap(ty + b * off[2], 256)
        ph = th + b * off[1]
        top = ceiling(px, py)
        if not ph >= ground(px, py) + 0.5 or (top is not None and not ph <= top - 0.5):
            break
        boom = b

    def clear(h, x, y):
        top = ceiling(x, y)
        if top is not None:
            h = min(h, top - 0.5)
        return max(h, ground(x, y) + 0.5)

    x, y = wrap(tx + boom * off[0], 256), wrap(ty + boom * off[2], 256)
    h = clear(th + boom * off[1], x, y)
    if valid:
        dx, dy, dh = fold(x - sx, 256), fold(y - sy, 256), h - sh
        if dx * dx + dy * dy + dh * dh <= 36:
            a = 1 - math.exp(-k / 0.12)
            x, y, h = sx + dx * a, sy + dy * a, sh + dh * a
    x, y = wrap(x, 256), wrap(y, 256)
    h = clear(h, x, y)
    dx, dy, dh = fold(tx - x, 256), fold(ty - y, 256), th - h
    distance = math.sqrt(dx * dx + dh * dh + dy * dy)
    pose = (x, h, y, math.atan2(dx, -dy), math.asin(min(max(dh / max(distance, 1e-4), -1), 1)) + phi)
    return pose, (1, x, h, y, yaw, pitch)


def chase(path):
    frames = json.load(open(path))
    worst = 0.0
    for n, f in enumerate(frames):
        before = [f['before'][0]] + [float(fb(v)) for v in f['before'][1:]]
        target = [float(fb(v)) for v in f['target']]
        pose, after = chase_step(before, target, float(fb(f['vfov'])), float(fb(f['dt'])))
        got_pose = [float(fb(v)) for v in f['pose']]
        got_after = [float(fb(v)) for v in f['after'][1:]]
        # x and y across the seam, yaw round the turn; the rest straight.
        pairs = [(got_pose[0], pose[0], 256), (got_pose[1], pose[1], 0), (got_pose[2], pose[2], 256),
                 (got_pose[3], pose[3], 2 * math.pi), (got_pose[4], pose[4], 0),
                 (got_after[0], after[1], 256), (got_after[1], after[2], 0), (got_after[2], after[3], 256),
                 (got_after[3], after[4], 2 * math.pi), (got_after[4], after[5], 0)]
        for i, (got, want, period) in enumerate(pairs):
            off = abs(fold(got - want, period)) if period else abs(got - want)
            worst = max(worst, off)
            if not off <= 2e-4:
                print('mismatch: chase frame %d value %d: %r, the model %r' % (n, i, got, want))
                sys.exit(1)
        if f['after'][0] != 1:
            print('mismatch: chase frame %d leaves the state invalid' % n)
            sys.exit(1)
    print('chase model: %d frames agree, largest difference %.2g' % (len(frames), worst))


if __name__ == '__main__':
    if sys.argv[1] == '--pictures':
        pictures(sys.argv[2])
    elif sys.argv[1] == '--chase':
        chase(sys.argv[2])
    else:
        main()
