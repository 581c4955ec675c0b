#!/usr/bin/python3
"""Runs play_screens for one script into a fresh folder and reads its pictures back with PIL.

Usage: play_screens_check.py <play_screens> menu|vn2menu|map|ingame|movies|launcher <folder>

menu:     at 1280 x 960 the frame's quad is (0, 80, 1280, 800), black above and below; a quiet
          part of the background shows the baked palette entry of each pixel times 4; the region
          under the pointer (mask read from the baked art) is lit through the highlight map of
          menu_colours_model.py pixel for pixel, other regions are not, nor any region behind a
          dialog; the dialog panel is lit, its surroundings are not.
vn2menu:  at 1920 x 1080 the 640 x 480 frame is scaled 2.25 from x 240, black beside it; where no
          later quad covers it the background shows the palette through the game's colour rule;
          solid panel quads show their tint, glyph quads their ink on the glyph's pixels and what
          lies beneath elsewhere (tints multiply linear light, the target is sRGB); a lit button
          adds one sprite quad; a message shows one glyph per printed character.
map:      the world map at 1280 x 960 shows the background from its scroll at scale 2 but where
          the corner buttons and marks lie; a statistics card darkens the map behind its white
          text and leaves the rest as it was; the statistics screen shows its 320 x 200 picture at
          4 x from y 80, black above and below, ink only in the title and the revealed rows, whose
          values end at x 600 of the doubled picture.
ingame:   the slot panel and the options menu blended over the same frame drawn without them
          (linear blending of the sRGB target), the panel's left edge on the snapped pixel; the
          pause bars blended over the HUD frame and nothing beside them changed; a dead seat's
          frame all grey where the live one is coloured.
movies:   at 640 x 480 the quad is (0, 40, 640, 400); the picture's palette levels follow the fade;
          with the band open the picture moves up by its height and the subtitle shows white.
launcher: the 1920 x 720 margins are the gradient rows; 960 x 720 is the same picture without
          them; unavailable games are crossed; the notice dims the margins to a third.
"""
import json
import os
import shutil
import struct
import subprocess
import sys

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
failures = []


def check(ok, text):
    if not ok:
        failures.append(text)


def near(a, b, tolerance=1):
    return all(abs(int(x) - int(y)) <= tolerance for x, y in zip(a, b))


def load(folder, name):
    return Image.open(os.path.join(folder, name + ".png")).convert("RGB")


def f32(v):
    return struct.unpack("<f", struct.pack("<f", v))[0]


# --- Menu -------------------------------------------------------------------------------------------

def menu(folder, shots):
    art = os.path.join(folder, "work", "baked", "assets", "vn1-ui")
    bg = open(os.path.join(art, "menu-bg.bin"), "rb").read()
    mask = open(os.path.join(art, "menu-mask.bin"), "rb").read()
    pal = open(os.path.join(art, "menu-pal.bin"), "rb").read()
    model = subprocess.run([sys.executable, os.path.join(HERE, "menu_colours_model.py")], input=pal.hex() + "\n",
                           capture_output=True, text=True, check=True)
    highlight = [int(v) for v in model.stdout.split()[:256]]

    def colour(index):
        return tuple(pal[3 * index + c] * 4 for c in range(3))

    for shot in shots:
        name = shot["name"]
        image = load(folder, name)
        check(image.size == (1280, 960), "%s: size %s" % (name, image.size))
        px = image.load()

        def at(x, y):  # the middle of frame pixel (x, y)
            return px[4 * x + 2, 80 + 4 * y + 2]

        # The quad (0, 80, 1280, 800): black outside, the frame from its first to its last row.
        for x in range(0, 1280, 37):
            for y in (0, 40, 79, 880, 920, 959):
                check(px[x, y] == (0, 0, 0), "%s: (%d, %d) outside the frame is %s" % (name, x, y, px[x, y]))
        for x in (0, 1279):
            check(px[x, 80] != (0, 0, 0) and px[x, 879] != (0, 0, 0), "%s: the frame's corners at x %d" % (name, x))

        pointer = shot["pointer"]
        dialog = shot["dialog"] >= 0
        region = 0
        if pointer and not dialog:
            m = mask[int(pointer[1]) * 320 + int(pointer[0])]
            page = shot["page"]
            if page == 0 and (m in (1, 2, 3, 4, 5, 6) or (m == 11 and shot["campaign_started"])):
                region = m
            if page != 0 and 5 <= m <= 10:
                region = m
        pointed = set()
        if pointer:
            pointed = {(int(pointer[0]) + dx, int(pointer[1]) + dy) for dx in (0, 1) for dy in (0, 1)}

        def expected(x, y):
            index = 200 if (x, y) in pointed else bg[y * 320 + x]
            if region and mask[y * 320 + x] == region:
                index = highlight[index]
            return colour(index)

        # A quiet part of the background: the palette times 4, pixel for pixel.
        for y in range(128, 190, 3):
            for x in range(45, 156, 5):
                check(near(at(x, y), expected(x, y)), "%s: background (%d, %d) is %s, not %s"
                      % (name, x, y, at(x, y), expected(x, y)))
        # Regions 1..4 and 11 (nothing else is drawn there but the pointer): lit exactly where the
        # pointed region is, on the main page without a dialog.
        boxes = [(x, y) for x in range(8, 40) for y in range(50, 90)] + [(x, y) for x in range(8) for y in range(190, 200)]
        wrong = [(x, y) for x, y in boxes if not near(at(x, y), expected(x, y))]
        check(not wrong, "%s: %d region pixels unlike the mask's highlight, first %s" % (name, len(wrong), wrong[:3]))
        if region:
            lit = [(x, y) for y in range(200) for x in range(320) if mask[y * 320 + x] == region]
            same = sum(1 for x, y in lit if near(at(x, y), expected(x, y)))
            check(len(lit) > 0 and same >= 0.85 * len(lit), "%s: region %d lit at %d of %d pixels"
                  % (name, region, same, len(lit)))
            check(any(colour(bg[y * 320 + x]) != expected(x, y) for x, y in lit), "%s: highlight changes nothing" % name)
        if dialog:
            # The panel (61..260 x 70..124) lit through the highlight map; its edges outside are not.
            panel = [(x, y) for y in range(70, 125) for x in range(61, 261)]
            lit = sum(1 for x, y in panel if near(at(x, y), colour(highlight[bg[y * 320 + x]])))
            check(lit >= 0.8 * len(panel), "%s: panel lit at %d of %d pixels" % (name, lit, len(panel)))
            edge = [(60, y) for y in range(70, 125)] + [(x, y) for x in range(61, 161) for y in (69, 125)]
            wrong = [(x, y) for x, y in edge if not near(at(x, y), expected(x, y))]
            check(not wrong, "%s: the panel's surroundings changed at %s" % (name, wrong[:3]))


# --- Second game's menu -----------------------------------------------------------------------------

def vn2menu(folder, shots):
    art = os.path.join(folder, "work", "baked", "assets", "vn2-ui")
    bg = open(os.path.join(art, "menu-bg.bin"), "rb").read()
    pal = open(os.path.join(art, "menu-pal.bin"), "rb").read()

    def vga(index):  # 6-bit components times 4 in a byte; green keeps its low six bits first
        return ((pal[3 * index] * 4) & 255, (pal[3 * index + 1] % 64) * 4, (pal[3 * index + 2] * 4) & 255)

    def shown(tint):  # a tint over an opaque white texel, written to the sRGB target
        return tuple(to_srgb(v) for v in tint[:3])

    counts = {}
    for shot in shots:
        name = shot["name"]
        image = load(folder, name)
        check(image.size == (1920, 1080), "%s: size %s" % (name, image.size))
        px = image.load()
        quads = shot["quads"]
        counts[name] = len(quads)
        check(quads[0]["rect"] == [240, 0, 1440, 1080], "%s: the frame's quad is %s" % (name, quads[0]["rect"]))
        for x in list(range(0, 240, 13)) + list(range(1680, 1920, 13)):
            for y in range(0, 1080, 53):
                check(px[x, y] == (0, 0, 0), "%s: (%d, %d) beside the frame is %s" % (name, x, y, px[x, y]))

        def later(i, x, y, margin=1):
            for q in quads[i + 1:]:
                a, b = span(q["rect"][0], q["rect"][2])
                c, d = span(q["rect"][1], q["rect"][3])
                if a - margin <= x < b + margin and c - margin <= y < d + margin:
                    return True
            return False

        def background(x, y):
            fx, fy = (x + 0.5 - 240) / 2.25, (y + 0.5) / 2.25
            return vga(bg[int(fy) * 640 + int(fx)])

        def on_seam(x, y):  # a pixel centre on the border of two frame pixels samples either
            fx, fy = (x + 0.5 - 240) / 2.25, (y + 0.5) / 2.25
            return min(fx % 1, fy % 1) < 0.01

        def inside(a, size, f):  # a pixel at about a + size * f of the quad's snapped span
            lo, hi = span(a, size)
            return min(max(int(a + size * f), lo), hi - 1) if hi > lo else None

        wrong, probes = [], 0
        for y in range(1, 1080, 7):
            for x in range(241, 1679, 11):
                if later(0, x, y) or on_seam(x, y):
                    continue
                probes += 1
                if not near(px[x, y], background(x, y)):
                    wrong.append((x, y, px[x, y], background(x, y)))
        check(probes > 15000 and not wrong, "%s: %d of %d background probes off, first %s" % (name, len(wrong), probes, wrong[:2]))

        ink = [q for q in quads if q["uv"][2] != 0 and q["tint"][0] < 0.5]
        for i, q in enumerate(quads):
            x0, y0, w, h = q["rect"]
            if q["uv"][2] == 0:  # a solid quad: its tint wherever nothing later covers it
                spots = [(inside(x0, w, fx), inside(y0, h, fy)) for fx in (0.2, 0.5, 0.8) for fy in (0.2, 0.5, 0.8)]
                for x, y in spots:
                    if x is not None and y is not None and not later(i, x, y, 0):
                        check(near(px[x, y], shown(q["tint"])), "%s: solid quad %d at (%d, %d) is %s, not %s"
                              % (name, i, x, y, px[x, y], shown(q["tint"])))
            elif q in ink:  # glyph pixel (c, r) is ink for c < 4 and r < 7
                s = w / q["uv"][2]
                for c in range(6):
                    for r in range(8):
                        x, y = int(x0 + s * (c + 0.5)), int(y0 + s * (r + 0.5))
                        if later(i, x, y, 0):
                            continue
                        inked = near(px[x, y], shown(q["tint"]))
                        check(inked == (c < 4 and r < 7), "%s: glyph quad %d pixel (%d, %d) is %s"
                              % (name, i, c, r, px[x, y]))
        if name == "vn2-message":
            printed = sum(1 for ch in "The host refused the passphrase. Check it and join again." if ch != " ")
            check(len(ink) == printed, "%s: %d ink glyphs for %d printed characters" % (name, len(ink), printed))
        if name == "vn2-quit":
            check(len(ink) > 0, "%s: the quit page's title shows no ink" % name)
    check(shots[1]["lit"] and not shots[0]["lit"], "the lit shot's pointer is not on a button")
    check(counts.get("vn2-main-lit", 0) == counts.get("vn2-main", 0) + 1,
          "a lit button adds %d quads" % (counts.get("vn2-main-lit", 0) - counts.get("vn2-main", 0)))


# --- World map and statistics screen ------------------------------------------------------------

def six_bit(i):  # the test art's palette: entry i is (i mod 64, (i / 4) mod 64, 63 - i mod 64)
    return ((i % 64) * 4, ((i // 4) % 64) * 4, (63 - i % 64) * 4)


def world_map(folder, shot):
    name = shot["name"]
    image = load(folder, name)
    check(image.size == (1280, 960), "%s: size %s" % (name, image.size))
    px = image.load()
    sx, sy = shot["scroll"]
    scale, ox, oy = shot["frame"]
    check((scale, ox, oy) == (2, 0, 0), "%s: frame %s" % (name, shot["frame"]))

    def expected(x, y):
        mx, my = int(sx) + int((x + 0.5 - ox) / scale), int(sy) + int((y + 0.5 - oy) / scale)
        return six_bit(1 + (mx // 2 + 7 * (my // 2)) % 250)

    probes = [(x, y) for y in range(1, 960, 9) for x in range(1, 1280, 11)]
    same = sum(1 for x, y in probes if near(px[x, y], expected(x, y)))
    check(same >= 0.9 * len(probes), "%s: %d of %d probes show the map at its scroll" % (name, same, len(probes)))
    # The corner buttons (59 x 53 at scale 2) cover the map in all four corners.
    for cx, cy in ((20, 20), (1260, 20), (20, 940), (1260, 940)):
        check(not near(px[cx, cy], expected(cx, cy)), "%s: the corner at (%d, %d) shows the map" % (name, cx, cy))


def stats_screen(folder, shot):
    name = shot["name"]
    image = load(folder, name)
    px = image.load()
    ink = six_bit(200)
    for x in range(0, 1280, 31):
        for y in (0, 79, 880, 959):
            check(px[x, y] == (0, 0, 0), "%s: (%d, %d) outside the picture is %s" % (name, x, y, px[x, y]))

    def background(x, y):  # canvas pixel (x / 2, (y - 80) / 2), the picture doubled into the canvas
        bx, by = x // 4, (y - 80) // 4
        return six_bit(1 + (bx + 3 * by) % 50)

    inked = set()
    for y in range(80, 880, 2):
        for x in range(0, 1280, 2):
            if near(px[x, y], ink):
                inked.add((y - 80) // 2)
            else:
                check(near(px[x, y], background(x, y)), "%s: (%d, %d) is %s, neither ink nor picture" % (name, x, y, px[x, y]))
    rows = shot["rows"]
    visible = shot["visible"]
    check(0 < visible < len(rows), "%s: %d of %d rows revealed" % (name, visible, len(rows)))
    for i, (label, value, top) in enumerate(rows):
        band = set(range(top, top + 6))
        check(bool(band & inked) == (i < visible), "%s: row %d (%s) inked %s, revealed %s"
              % (name, i, label, bool(band & inked), i < visible))
        if i < visible:  # the value ends at x 600 of the canvas: window pixel 1199 is its last
            end = max([x + 1 for y in band for x in range(1100, 1280) if near(px[x, 80 + 2 * y], ink)] or [0])
            check(end == 1200, "%s: row %d's value ends before window x %d" % (name, i, end))
    first = min(top for _, _, top in rows)
    check(any(y < first for y in inked), "%s: no title above the rows" % name)


def map_card(folder, shot):
    """The card's black area at alpha 0.85 over the map (linear blending), white text on it."""
    name = shot["name"]
    px, base = load(folder, name).load(), load(folder, shot["base"]).load()
    probes = [(x, y) for y in range(130, 300, 3) for x in range(430, 850, 5)]
    dark = sum(1 for x, y in probes if near(px[x, y], tuple(to_srgb(0.15 * to_linear(v)) for v in base[x, y]), 2))
    white = sum(1 for x, y in probes if min(px[x, y]) > 240)
    check(dark >= 0.6 * len(probes) and white > 20, "%s: %d of %d probes darkened, %d white"
          % (name, dark, len(probes), white))
    outside = [(x, y) for y in range(600, 960, 7) for x in range(130, 1150, 11)]
    changed = sum(1 for x, y in outside if px[x, y] != base[x, y])
    check(changed < 0.02 * len(outside), "%s: %d of %d probes below the card changed" % (name, changed, len(outside)))


def map_and_stats(folder, shots):
    for shot in shots:
        if shot["name"].startswith("map") and "base" in shot:
            map_card(folder, shot)
        else:
            (world_map if shot["name"].startswith("map") else stats_screen)(folder, shot)


# --- In-game menu --------------------------------------------------------------------------------

def to_linear(c):
    c = c / 255.0
    return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4


def to_srgb(v):
    v = min(max(v, 0.0), 1.0)
    return round(255.0 * (v * 12.92 if v <= 0.0031308 else 1.055 * v ** (1 / 2.4) - 0.055))


def span(origin, size):
    a, b = sorted((round(origin), round(origin + size)))
    return a, b


def hud(folder, shot):
    name = shot["name"]
    image = load(folder, name).load()
    grid = [(x, y) for y in range(0, 960, 7) for x in range(0, 1280, 9)]
    if shot["hud"] == "alive":
        coloured = sum(1 for x, y in grid if max(image[x, y]) - min(image[x, y]) > 8)
        check(coloured > 0.5 * len(grid), "%s: only %d of %d probes coloured" % (name, coloured, len(grid)))
    elif shot["hud"] == "dead":  # the whole frame in grey
        wrong = [(x, y, image[x, y]) for x, y in grid if max(image[x, y]) - min(image[x, y]) > 1]
        check(not wrong, "%s: %d probes not grey, first %s" % (name, len(wrong), wrong[:2]))
    else:  # two bars of 0.95 white at alpha 0.95 over the same frame, nothing else changed
        base = load(folder, shot["base"]).load()
        bars = shot["bars"]
        # At 1280 x 960 the HUD's scale is 2: bars 4 x 14 at (132, 50) and (140, 50) in 640 x 480 units.
        check([q["rect"] for q in bars] == [[264, 100, 8, 28], [280, 100, 8, 28]], "%s: pause bars at %s"
              % (name, [q["rect"] for q in bars]))
        inside = set()
        for q in bars:
            a, b = span(q["rect"][0], q["rect"][2])
            c, d = span(q["rect"][1], q["rect"][3])
            check(b - a >= 8 and d - c >= 28, "%s: a pause bar of %s" % (name, q["rect"]))
            for y in range(c, d):
                for x in range(a, b):
                    inside.add((x, y))
                    want = tuple(to_srgb(0.95 * 0.95 + 0.05 * to_linear(v)) for v in base[x, y])
                    check(near(image[x, y], want, 2), "%s: bar pixel (%d, %d) is %s, not %s" % (name, x, y, image[x, y], want))
        around = [(x, y) for y in range(60, 160) for x in range(220, 330) if (x, y) not in inside]
        changed = [(x, y) for x, y in around if image[x, y] != base[x, y]]
        check(not changed, "%s: %d pixels beside the bars changed, first %s" % (name, len(changed), changed[:2]))


def ingame(folder, shots):
    for shot in shots:
        if "hud" in shot:
            hud(folder, shot)
            continue
        if "overlay" not in shot:
            continue
        name = shot["name"]
        image, base = load(folder, name).load(), load(folder, shot["base"]).load()
        quads = shot["overlay"]
        solid = [q for q in quads if q["uv"][2] == 0]
        textured = [q for q in quads if q["uv"][2] != 0]
        width, height = load(folder, name).size
        x0, x1 = span(quads[0]["rect"][0], quads[0]["rect"][2])
        y0, y1 = span(quads[0]["rect"][1], quads[0]["rect"][3])
        x0, x1, y0, y1 = max(x0, 1), min(x1, width), max(y0, 0), min(y1, height)
        check(x1 - x0 > 100 and y1 - y0 > 100, "%s: the overlay's first quad is %s" % (name, quads[0]["rect"]))

        def covered(q, x, y, margin=0):
            a, b = span(q["rect"][0], q["rect"][2])
            c, d = span(q["rect"][1], q["rect"][3])
            return a - margin <= x < b + margin and c - margin <= y < d + margin

        def blended(x, y):
            out = [to_linear(v) for v in base[x, y]]
            for q in solid:
                if covered(q, x, y):
                    r, g, b, a = q["tint"]
                    out = [min(max(t, 0.0), 1.0) * a + o * (1 - a) for t, o in zip((r, g, b), out)]
            return tuple(to_srgb(v) for v in out)

        probes = [(x, y) for y in range(y0 + 1, y1 - 1, 7) for x in range(x0 + 1, x1 - 1, 5)
                  if not any(covered(q, x, y, 2) for q in textured)]
        good = sum(1 for x, y in probes if near(image[x, y], blended(x, y), 2))
        check(len(probes) > 50 and good >= 0.95 * len(probes), "%s: %d of %d probes blend as the quads say"
              % (name, good, len(probes)))
        # The overlay begins on the snapped pixel: unchanged left of it, blended from it on.
        rows = [y for y in range(y0 + 4, y1 - 4, 11) if not any(covered(q, x0, y, 2) for q in textured)]
        check(all(image[x0 - 1, y] == base[x0 - 1, y] for y in rows), "%s: changed left of x %d" % (name, x0))
        check(sum(1 for y in rows if near(image[x0, y], blended(x0, y), 2)) >= 0.95 * len(rows),
              "%s: x %d is not blended" % (name, x0))
        if name.endswith("-buttons"):
            # The pinned panel at 1280 x 960: x 985.6 to 1254.4, from y 134.4, on whole pixels.
            r = quads[0]["rect"]
            check(r[0] == 986 and r[0] + r[2] == 1254 and r[1] == 134, "%s: the panel is at %s" % (name, r))


# --- Movies --------------------------------------------------------------------------------------

MOVIES = {False: ["logo", "intro", "title-01"], True: ["intro", "intro2"]}


def movies(folder, shots):
    for shot in shots:
        name = shot["name"]
        image = load(folder, name)
        check(image.size == (640, 480), "%s: size %s" % (name, image.size))
        px = image.load()
        for x in range(0, 640, 29):
            for y in (0, 39, 440, 479):
                check(px[x, y] == (0, 0, 0), "%s: (%d, %d) outside the quad is %s" % (name, x, y, px[x, y]))
        fade = min(max(shot["fade"], 0.0), 1.0)
        m = MOVIES[shot["second_game"]].index(shot["movie"])
        f = shot["picture"]
        band = (31 if shot["second_game"] else 21) if shot["band"] else 0
        text_rows = range(170, 178) if shot["second_game"] else range(159, 167)
        if shot["subtitle"] is None:
            text_rows = range(0)

        def level(v):
            return int(min(max(f32(f32((v & 63) * 4.0) * f32(fade)), 0.0), 255.0))

        def expected(x, y):
            index = 0
            if y + band < 200:
                y += band
                index = 8 + ((x // 16) * 7 + (y // 10) * 3 + 5 * f + 40 * m) % 200
            return (level(index), level(index), level(index >> 2))

        wrong = []
        for y in range(0, 200, 3):
            if y in text_rows:
                continue
            for x in range(0, 320, 5):
                for wx, wy in ((2 * x, 40 + 2 * y), (2 * x + 1, 41 + 2 * y)):
                    if not near(px[wx, wy], expected(x, y)):
                        wrong.append((wx, wy, px[wx, wy], expected(x, y)))
        check(not wrong, "%s: %d picture pixels off, first %s" % (name, len(wrong), wrong[:2]))
        if "fading" in name:
            check(0.2 < fade < 0.8, "%s: fade %s" % (name, fade))
        if "subtitle" in name:
            white = sum(1 for y in text_rows for x in range(640) if px[x, 40 + 2 * y] == (252, 252, 252))
            check(band > 0 and white > 40, "%s: band %d, %d white subtitle pixels" % (name, band, white))


# --- Launcher ------------------------------------------------------------------------------------

def gradient(y, height):
    t = f32(y / height)
    return (int(f32(26 - f32(20 * t))), int(f32(18 - f32(12 * t))), int(f32(46 - f32(32 * t))))


def crossed(p):
    return p[0] > p[1] + 80


def launcher(folder, shots):
    wide = load(folder, "launcher-1920x720").load()
    for shot in shots:
        name = shot["name"]
        image = load(folder, name)
        px = image.load()
        width, height = image.size
        ox = (width - 960) // 2
        if width == 960:
            # The reference frame fills the window: the wide picture without its margins (text edges
            # may shade a few levels apart: the pen sits 480 pixels further right in single precision).
            diff = [(x, y) for y in range(0, 720, 3) for x in range(0, 960, 3) if not near(px[x, y], wide[x + 480, y], 4)]
            check(not diff, "%s: differs from the wide picture's middle at %s" % (name, diff[:3]))
            continue
        third = shot["state"] == "notice"
        for y in range(0, 720, 9):
            g = gradient(y, 720)
            if third:
                g = tuple(v // 3 for v in g)
            for x in (10, 470, 1450, 1909):
                check(near(px[x, y], g), "%s: margin (%d, %d) is %s, not %s" % (name, x, y, px[x, y], g))
        if third:
            continue
        tiles = [px[ox + 165, 237], px[ox + 480, 237], px[ox + 795, 237]]
        want = [False, True, False] if shot["state"] == "ready" else [True, True, True]
        check([crossed(p) for p in tiles] == want, "%s: tiles %s, crossed should be %s" % (name, tiles, want))
        if shot["state"] == "ready":
            # The first game's tile shows its title movie, sampled between pixels of a palette whose
            # red and green agree (entry i is (i & 63, i & 63, i >> 2)); not the empty backing.
            picture = [px[ox + x, y] for x in range(60, 300, 17) for y in range(160, 320, 13)]
            check(all(p[0] == p[1] for p in picture) and len(set(picture)) > 10,
                  "%s: the first tile shows %s" % (name, picture[:4]))
        if shot["state"] == "baking":
            check(shot["status"].startswith("Preparing the game data\u2026 1:15"), "%s: status %r" % (name, shot["status"]))


def main():
    driver, script, folder = sys.argv[1:4]
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    run = subprocess.run([driver, folder, script], capture_output=True, text=True, timeout=280)
    if run.returncode != 0:
        sys.exit("play_screens %s exited %d:\n%s%s" % (script, run.returncode, run.stdout, run.stderr))
    with open(os.path.join(folder, "shots.json")) as f:
        shots = json.load(f)
    {"menu": menu, "vn2menu": vn2menu, "map": map_and_stats, "ingame": ingame, "movies": movies, "launcher": launcher}[script](folder, shots)
    if failures:
        sys.exit("\n".join(failures[:20]) + "\n%d failures" % len(failures))
    print("%s: %d shots checked in %s" % (script, len(shots), folder))


if __name__ == "__main__":
    main()
