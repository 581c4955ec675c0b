#!/usr/bin/python3
"""Runs play_screens for one script into a fresh folder and reads its pictures back with PIL.

Usage: play_screens_check.py <play_screens> menu|menurows|vn2menu|lobby|map|ingame|overhead|movies|launcher <folder>

menu:     at 1280 x 960 the frame's quad is (0, 80, 1280, 800), black above and below; a quiet
          part of the background shows the baked palette entry of each pixel times 4; the region
          under the pointer (mask read from the baked art) is lit through the highlight map of
          menu_colours_model.py pixel for pixel, other regions are not, nor any region behind a
          dialog; the dialog panel is lit, its surroundings are not.
menurows: rows of window events (MENU_ROWS below) each reach the page, dialog and pending action
          of its row; the frame that carries the action out prints the row's lines, asks for no
          sound cue and leaves the menu in the row's state; each picture passes the menu checks.
vn2menu:  at 1920 x 1080 the 640 x 480 frame is scaled 2.25 from x 240, black beside it; where no
          later quad covers it the background shows the palette through the game's colour rule;
          solid panel quads show their tint, glyph quads their ink on the glyph's pixels and what
          lies beneath elsewhere (tints multiply linear light, the target is sRGB), the ink and the
          panels showing the menu's colours as the eye sees them (ink rgb(88, 64, 36), panel body
          (168, 144, 116), edges (148, 124, 100)); a lit button adds one sprite quad; a message
          shows one glyph per printed character.
lobby:    the first game's lobby at 1280 x 960 shows its frame 4 x from y 80, black above and below;
          each seat shows the picture its member's state picks from the baked seat sprites, each
          name its black outline around white (you) or gold; only the unagreed seat changes when
          bit 4 of the tick flips; each overlay is the scroll background with its texts and
          buttons, pixel for pixel. The second game's at 1280 x 1024 (2 x from y 32) tints each
          member panel with its wizard colour (dimmed when not agreed) as linear light written to
          the sRGB target, centres each name below or above its panels, shows the palette wherever
          nothing else is drawn, and a prompt's panel and title glyph by glyph, in the brown ink
          rgb(88, 64, 36) as the eye sees it.
map:      the world map at 1280 x 960 shows the background from its scroll at scale 2 but where
          the corner buttons and marks lie; a statistics card darkens the map behind its white
          text and leaves the rest as it was; the statistics screen shows its 320 x 200 picture at
          4 x from y 80, black above and below, ink only in the title and the revealed rows, whose
          values end at x 600 of the doubled picture.
ingame:   the slot panel and the options menu blended over the same frame drawn without them
          (linear blending of the sRGB target), the panel's left edge on the snapped pixel; the
          pause bars blended over the HUD frame and nothing beside them changed; a dead seat's
          frame all grey where the live one is coloured.
overhead: each book map is its frame without stamps with every stamp laid over it that an
          independent model asks for: the castles and balloons the World puts on the map (a
          balloon only while its own or the seat's reveal flag is set) and the HUD's items, each
          the bundle's own UI sprite of its kind and owner slot, its longer side at most 12
          pixels times the marker and UI scales, hanging from its point projected onto the map;
          nothing else differs, and hidden balloons leave their place as it was.
movies:   at 640 x 480 the quad is (0, 40, 640, 400); the picture's palette levels follow the fade;
          with the band open the picture moves up by its height and the subtitle shows white.
launcher: the 1920 x 720 margins are the gradient rows; 960 x 720 is the same picture without
          them; unavailable games are crossed; the notice dims the margins to a third.
"""
import json
import math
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


def letterboxed(folder, name, size, rows, step):
    """The shot's pixels, checked for the window's size and for black along `rows` outside the frame."""
    image = load(folder, name)
    check(image.size == size, "%s: size %s" % (name, image.size))
    px = image.load()
    for x in range(0, size[0], step):
        for y in rows:
            check(px[x, y] == (0, 0, 0), "%s: (%d, %d) outside the frame is %s" % (name, x, y, px[x, y]))
    return px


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
        # The quad (0, 80, 1280, 800): black outside, the frame from its first to its last row.
        px = letterboxed(folder, name, (1280, 960), (0, 40, 79, 880, 920, 959), 37)

        def at(x, y):  # the middle of frame pixel (x, y)
            return px[4 * x + 2, 80 + 4 * y + 2]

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


def covered_after(quads, i, x, y, margin=1):
    """Whether a quad after quad i covers the window pixel (x, y), widened by `margin`."""
    for q in quads[i + 1:]:
        a, b = span(q["rect"][0], q["rect"][2])
        c, d = span(q["rect"][1], q["rect"][3])
        if a - margin <= x < b + margin and c - margin <= y < d + margin:
            return True
    return False


def check_solid_quads(name, px, quads, first):
    """Solid quads from `first` on (all uv 0) show their tint wherever no later quad covers them
    (tints are linear light, the target sRGB)."""
    def inside(a, size, f):  # a pixel at about a + size * f of the quad's snapped span
        lo, hi = span(a, size)
        return min(max(int(a + size * f), lo), hi - 1) if hi > lo else None

    for i, q in enumerate(quads):
        if i < first or q["uv"][2] != 0:
            continue
        x0, y0, w, h = q["rect"]
        want = tuple(to_srgb(v) for v in q["tint"][:3])
        spots = [(inside(x0, w, fx), inside(y0, h, fy)) for fx in (0.2, 0.5, 0.8) for fy in (0.2, 0.5, 0.8)]
        for x, y in spots:
            if x is not None and y is not None and not covered_after(quads, i, x, y, 0):
                check(near(px[x, y], want), "%s: solid quad %d at (%d, %d) is %s, not %s" % (name, i, x, y, px[x, y], want))


# --- First game's menu rows ------------------------------------------------------------------------

# Frame points in the middle of the test art's mask regions (support/menu_art_vn1.hpp) and of the
# dialog buttons.
REGION = {1: (20, 55), 2: (20, 65), 3: (20, 75), 4: (20, 85), 5: (300, 18), 6: (300, 55), 7: (300, 89),
          8: (300, 117), 11: (3, 195)}
OK, CANCEL, JOIN_TAB = ("click", 70, 110), ("click", 245, 110), ("click", 172, 84)


def region(k):
    return ("click",) + REGION[k]


def key(name):
    return ("key", name)


# Each row: a fresh first-game campaign at `level` on its main menu, the events, then one frame.
# `reached` is the page, dialog and pending action before that frame; `after` the menu after it
# ("left the menu" when the frame left it); out and err the lines printed during the row (a line
# ending in "*" matches by its beginning); the first game's menu asks for no sound cues. Rows
# run in order in one working folder: the load row finds the save row's slot.
MENU_ROWS = [
    {"name": "Esc on the main page asks to quit", "events": [key("escape")],
     "reached": "Main | QuitConfirm | -"},
    {"name": "Esc from the save page returns to Main", "events": [region(6), key("escape")],
     "reached": "Main | - | -"},
    {"name": "a second Esc asks to quit", "events": [region(6), key("escape"), key("escape")],
     "reached": "Main | QuitConfirm | -"},
    {"name": "a third Esc closes the question", "events": [region(6)] + [key("escape")] * 3,
     "reached": "Main | - | -"},
    {"name": "Enter on the quit question quits", "events": [key("escape"), key("enter")],
     "reached": "Main | - | Quit", "exit": True},
    {"name": "the quit question's OK quits", "events": [region(4), OK], "reached": "Main | - | Quit", "exit": True},
    {"name": "its Cancel closes it", "events": [region(4), CANCEL], "reached": "Main | - | -"},
    {"name": "a save row saves and returns to Main", "events": [region(6), region(7)],
     "reached": "Main | - | SaveSlot 2", "out": ["campaign saved: saves/vn1/vaskdd02.obls"]},
    {"name": "the saved row asks before loading", "events": [region(5), region(7)],
     "reached": "LoadList | LoadConfirm 2 | -"},
    {"name": "its OK loads the slot", "events": [region(5), region(7), OK], "reached": "Main | - | LoadSlot 2",
     "out": ['campaign vn1: slot 3 "Wanderer" at level 0']},
    {"name": "an empty load row does nothing", "events": [region(5), region(8)], "reached": "LoadList | - | -"},
    {"name": "the name entry takes a typed name",
     "events": [region(2), ("text", "kaz!"), key("backspace"), key("enter")],
     "reached": "Main | - | SaveName 'WandererKA'", "out": ["save name: WandererKA"]},
    {"name": "Esc discards the typed name", "events": [region(2), ("text", "x"), key("escape")],
     "reached": "Main | - | -"},
    {"name": "a new game starts at once without progress", "events": [region(1)], "reached": "Main | - | NewGame",
     "out": ["campaign: launching level 0"], "err": ["error: campaign level 0: *"],
     "exit": True},
    {"name": "with progress a new game asks first", "level": 3, "events": [region(1)],
     "reached": "Main | NewGameConfirm | -"},
    {"name": "its OK starts the campaign afresh", "level": 3, "events": [region(1), OK],
     "reached": "Main | - | NewGame", "out": ["campaign: launching level 0"], "err": ["error: campaign level 0: *"],
     "exit": True},
    {"name": "region 11 without progress does nothing", "events": [region(11)], "reached": "Main | - | -"},
    {"name": "region 11 with progress continues", "level": 3, "events": [region(11)],
     "reached": "Main | - | Continue", "out": ["campaign: launching level 3"], "err": ["error: campaign level 3: *"],
     "exit": True},
    {"name": "region 3 opens the netplay form from the preferences", "events": [region(3)],
     "reached": "Main | - | JoinForm", "after": "Main | NetForm host focus 0 '' '7777' '7777' '' | -"},
    {"name": "the form's Join tab, typed fields and Enter",
     "events": [region(3), ("frame",), JOIN_TAB, ("text", "10.0.0.9"), key("enter")] + [key("backspace")] * 5
     + [("text", "4410x"), key("enter")],
     "reached": "Main | NetForm join focus 2 '10.0.0.9' '7777' '4410' '' | -"},
    {"name": "Tab moves to the host form's passphrase", "events": [region(3), ("frame",), key("tab"), ("text", "pw?[")],
     "reached": "Main | NetForm host focus 1 '' '7777' '7777' 'pw?' | -"},
]


def menu_rows_input(folder):
    with open(os.path.join(folder, "rows.json"), "w") as f:
        json.dump(MENU_ROWS, f)


def lines_match(got, want):
    return len(got) == len(want) and all(g.startswith(w[:-1]) if w.endswith("*") else g == w for g, w in zip(got, want))


def menurows(folder, shots):
    check(len(shots) == len(MENU_ROWS), "%d shots for %d rows" % (len(shots), len(MENU_ROWS)))
    for shot, row in zip(shots, MENU_ROWS):
        name = row["name"]
        check(shot["row"] == name, "shot %s is row %r" % (shot["name"], shot["row"]))
        check(shot["reached"] == row["reached"], "%s: reached %r, not %r" % (name, shot["reached"], row["reached"]))
        after = row.get("after", row["reached"].rsplit(" | ", 1)[0] + " | -")
        check(shot["after"] == after, "%s: after the frame %r, not %r" % (name, shot["after"], after))
        for stream in ("out", "err"):
            check(lines_match(shot[stream], row.get(stream, [])), "%s: printed %r on std%s, not %r"
                  % (name, shot[stream], stream, row.get(stream, [])))
        check(shot["cues"] == [], "%s: sound cues %s" % (name, shot["cues"]))
        check(shot["exit"] == row.get("exit", False), "%s: exit requested %s" % (name, shot["exit"]))
    # The pictures of the states reached, as the menu shots are checked.
    menu(folder, shots)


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
            return covered_after(quads, i, x, y, margin)

        def background(x, y):
            fx, fy = (x + 0.5 - 240) / 2.25, (y + 0.5) / 2.25
            return vga(bg[int(fy) * 640 + int(fx)])

        def on_seam(x, y):  # a pixel centre on the border of two frame pixels samples either
            fx, fy = (x + 0.5 - 240) / 2.25, (y + 0.5) / 2.25
            return min(fx % 1, fy % 1) < 0.01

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
        check_solid_quads(name, px, quads, 0)
        for q in quads[1:]:  # panel bodies and edges show their colours as the eye sees them
            if q["uv"][2] == 0:
                shade = shown(q["tint"])
                check(any(near(shade, c) for c in VN2_PANEL), "%s: a panel quad shows as %s" % (name, shade))
        for i, q in enumerate(quads):
            x0, y0, w, h = q["rect"]
            if q in ink:  # glyph pixel (c, r) is ink for c < 4 and r < 7
                s = w / q["uv"][2]
                for c in range(6):
                    for r in range(8):
                        x, y = int(x0 + s * (c + 0.5)), int(y0 + s * (r + 0.5))
                        if later(i, x, y, 0):
                            continue
                        inked = near(px[x, y], shown(q["tint"]))
                        check(inked == (c < 4 and r < 7), "%s: glyph quad %d pixel (%d, %d) is %s"
                              % (name, i, c, r, px[x, y]))
                        # The menu's ink is rgb(88, 64, 36) as the eye sees it.
                        check(not inked or near(px[x, y], VN2_INK), "%s: ink shows as %s" % (name, px[x, y]))
        if name == "vn2-message":
            printed = sum(1 for ch in "The host refused the passphrase. Check it and join again." if ch != " ")
            check(len(ink) == printed, "%s: %d ink glyphs for %d printed characters" % (name, len(ink), printed))
        if name == "vn2-quit":
            check(len(ink) > 0, "%s: the quit page's title shows no ink" % name)
    check(shots[1]["lit"] and not shots[0]["lit"], "the lit shot's pointer is not on a button")
    check(counts.get("vn2-main-lit", 0) == counts.get("vn2-main", 0) + 1,
          "a lit button adds %d quads" % (counts.get("vn2-main-lit", 0) - counts.get("vn2-main", 0)))


# --- Lobbies -------------------------------------------------------------------------------------

class Sheet:
    """A baked sprite set: "<name>.json" (the sprite index) over "<name>.bin" (its atlas rows)."""

    def __init__(self, art, name):
        with open(os.path.join(art, name + ".json")) as f:
            self.index = json.load(f)
        self.pixels = open(os.path.join(art, name + ".bin"), "rb").read()

    def sprite(self, n):  # (width, height, rows of indices), or None when absent
        sprites = self.index["sprites"]
        if n >= len(sprites) or not sprites[n]["frames"] or sprites[n]["width"] == 0 or sprites[n]["height"] == 0:
            return None
        s, at = sprites[n], sprites[n]["frames"][0]
        w, h, aw = s["width"], s["height"], self.index["atlas_width"]
        return w, h, [self.pixels[(at["y"] + r) * aw + at["x"]:(at["y"] + r) * aw + at["x"] + w] for r in range(h)]


def blit(frame, sprite, x, y, colour=None):
    """Non-zero pixels of the sprite onto the 320 x 200 frame, in `colour` when one is given."""
    if sprite is None:
        return
    w, h, rows = sprite
    for r in range(h):
        for c in range(w):
            if rows[r][c] and 0 <= x + c < 320 and 0 <= y + r < 200:
                frame[(y + r) * 320 + x + c] = colour if colour is not None else rows[r][c]


def text_width(font, text):
    return sum(font.sprite(ord(ch) + 1)[0] if font.sprite(ord(ch) + 1) else 4 for ch in text)


def draw_text(frame, font, text, x, y, colour):
    for ch in text:
        glyph = font.sprite(ord(ch) + 1)
        blit(frame, glyph, x, y, colour)
        x += glyph[0] if glyph else 4


def nearest(pal, target):
    """The palette entry nearest a 6-bit colour by squared distance, the lowest on ties."""
    return min(range(256), key=lambda i: (sum((pal[3 * i + c] - target[c]) ** 2 for c in range(3)), i))


def truncate(value):  # integer division toward zero, as the lobby centres
    return int(value)


SEATS = [(51, 47), (75, 45), (100, 46), (126, 44), (50, 105), (77, 101), (102, 100), (129, 99)]
NAME_ROWS = [26, 35, 26, 35, 148, 157, 148, 157]


def lobby_vn1_seat_sprite(view, k, tick):
    holder = [m for m in view["members"] if m["wizard"] == k]
    if not holder:
        free = len(view["members"]) < view["capacity"] and view["open"] >> k & 1
        return k + 9 if free else k + 1
    m = holder[0]
    return k + 17 if m["agreed"] or m["id"] == view["admin"] or tick & 16 else k + 9


def lobby_vn1(folder, shots):
    """The first game's lobby: a 320 x 200 picture 4 x from y 80, black above and below."""
    art = os.path.join(folder, "work", "baked", "assets", "vn1-ui")
    bg = open(os.path.join(art, "pmulti-bg.bin"), "rb").read()
    pal = open(os.path.join(art, "pmulti-pal.bin"), "rb").read()
    menu_pal = open(os.path.join(art, "menu-pal.bin"), "rb").read()
    scroll = open(os.path.join(art, "scroll-bg.bin"), "rb").read()
    seats, font, buttons = Sheet(art, "pmulti-sprites"), Sheet(art, "font"), Sheet(art, "menu-sprites")
    white, black, gold = (nearest(pal, t) for t in ((63, 63, 63), (0, 0, 0), (60, 54, 35)))
    menu_white = nearest(menu_pal, (63, 63, 63))

    def seat_size(k):
        s = seats.sprite(k + 9)
        return (s[0], s[1]) if s else (24, 44)

    pictures = {}
    for shot in shots:
        name = shot["name"]
        px = letterboxed(folder, name, (1280, 960), (0, 40, 79, 880, 920, 959), 37)
        pictures[name] = px
        view, prompt = shot["view"], shot["prompt"]

        def shown(x, y):  # the middle of frame pixel (x, y)
            return px[4 * x + 2, 80 + 4 * y + 2]

        if prompt is None:
            tick = int(f32(f32(shot["clock"]) * 70.0))
            frame = list(bg)
            for k, (sx, sy) in enumerate(SEATS):
                blit(frame, seats.sprite(lobby_vn1_seat_sprite(view, k, tick)), sx, sy)
            boxes = [(sx, sy, sx + seat_size(k)[0], sy + seat_size(k)[1]) for k, (sx, sy) in enumerate(SEATS)]
            # Names: outlined in black, the local member's white, the others' gold.
            for m in view["members"]:
                c = min(m["wizard"], 7)
                text = m["name"]
                while text_width(font, text) > 48:
                    text = text[:-1]
                width = text_width(font, text)
                seat = seats.sprite(c + 9)
                x = SEATS[c][0] + (seat[0] // 2 if seat else 12) - width // 2
                y = NAME_ROWS[c]
                for dx, dy in ((-1, 0), (1, 0), (0, -1), (0, 1)):
                    draw_text(frame, font, text, x + dx, y + dy, black)
                draw_text(frame, font, text, x, y, white if m["id"] == view["you"] else gold)
                boxes.append((x - 2, y - 2, x + width + 2, y + 10))
            for x0, y0, x1, y1 in boxes:
                wrong = [(x, y) for y in range(y0, y1) for x in range(x0, x1)
                         if shown(x, y) != tuple(4 * pal[3 * frame[y * 320 + x] + c] for c in range(3))]
                check(not wrong, "%s: %d pixels of the box (%d, %d)-(%d, %d) unlike the seats and names, first %s"
                      % (name, len(wrong), x0, y0, x1, y1, wrong[:3]))
            continue

        # An overlay on the menu palette over the scroll background: its texts and buttons, pixel for pixel.
        frame = list(scroll)
        kind = prompt["kind"]
        admin = view["admin"] == view["you"]

        def title(text, y):
            draw_text(frame, font, text, 65 + truncate((189 - text_width(font, text)) / 2), y, menu_white)

        if kind == "rules":
            title("Session rules", 70)
            for i, (label, value) in enumerate(shot["rows"]):
                shown_value = "< %s >" % value if admin else value
                draw_text(frame, font, label, 86, 80 + 9 * i, menu_white)
                draw_text(frame, font, shown_value, 236 - text_width(font, shown_value), 80 + 9 * i, menu_white)
        elif kind == "kick":
            title("Kick %s?" % prompt["name"], 92)
        else:
            title("New passphrase", 78)
            caret = "_" if int(f32(f32(shot["clock"]) * 4.0)) % 2 == 0 else ""
            draw_text(frame, font, prompt["text"] + caret, 112, 90, menu_white)
        blit(frame, buttons.sprite(5), 66, 104)
        if kind != "rules":
            blit(frame, buttons.sprite(6), 238, 104)
        wrong = [(x, y) for y in range(200) for x in range(320)
                 if shown(x, y) != tuple(4 * menu_pal[3 * frame[y * 320 + x] + c] for c in range(3))]
        check(not wrong, "%s: %d frame pixels unlike the overlay, first %s" % (name, len(wrong), wrong[:3]))
        check(frame != list(scroll), "%s: the overlay draws nothing" % name)

    # The blink: a member who has not agreed shows its other seat picture when bit 4 of the tick
    # flips; nothing else of the picture changes.
    dark, lit = pictures.get("lobby-vn1"), pictures.get("lobby-vn1-blink")
    blinking = [m for m in shots[0]["view"]["members"] if not m["agreed"] and m["id"] != shots[0]["view"]["admin"]]
    check(dark is not None and lit is not None and len(blinking) == 1, "no blinking pair of shots")
    if dark is not None and lit is not None and blinking:
        k = blinking[0]["wizard"]
        w, h = seat_size(k)
        x0, y0 = 4 * SEATS[k][0], 80 + 4 * SEATS[k][1]
        changed = [(x, y) for y in range(80, 880) for x in range(1280) if dark[x, y] != lit[x, y]]
        outside = [(x, y) for x, y in changed if not (x0 <= x < x0 + 4 * w and y0 <= y < y0 + 4 * h)]
        check(len(changed) == 16 * w * h and not outside, "blink: %d pixels changed, %d beside seat %d, first %s"
              % (len(changed), len(outside), k, outside[:3]))


def lobby_vn2_tint(v, agreed):
    """A 6-bit component of a wizard colour as the renderer's tint: dimmed when not agreed, in linear light."""
    t = int(min(max(f32(f32((4 * v) % 256) * f32(1.0 if agreed else 0.4)), 0.0), 255.0)) / 255.0
    return t / 12.92 if t <= 0.04045 else ((t + 0.055) / 1.055) ** 2.4


WIZARD_COLOURS = [((54, 54, 54), (34, 34, 34)), ((0, 38, 0), (0, 22, 0)), ((45, 0, 0), (27, 0, 0)),
                  ((35, 0, 33), (20, 0, 22)), ((63, 15, 40), (49, 0, 25)), ((22, 15, 0), (14, 10, 0)),
                  ((0, 0, 23), (0, 0, 30)), ((63, 31, 0), (60, 28, 0))]
SLOT_COLOURS = [0, 2, 1, 6, 3, 4, 5, 7]


def lobby_vn2(folder, shots):
    """The second game's lobby: the 640 x 480 frame 2 x from y 32, black above and below."""
    art = os.path.join(folder, "work", "baked", "assets", "vn2-ui")
    bg = open(os.path.join(art, "lobby-bg.bin"), "rb").read()
    pal = open(os.path.join(art, "lobby-pal.bin"), "rb").read()
    # The member panels' masks: background pixels of index 134 + m.
    masks = {}
    for i, v in enumerate(bg):
        if 134 <= v < 150:
            masks.setdefault(v - 134, []).append((i % 640, i // 640))
    for shot in shots:
        name = shot["name"]
        px = letterboxed(folder, name, (1280, 1024), (0, 31, 992, 1023), 37)
        view, quads = shot["view"], shot["quads"]
        members = view["members"]
        you = [m for m in members if m["id"] == view["you"]]
        rows = [(i, m) for i, m in enumerate(members[:7])] + [(7, m) for m in you]
        # The member rows' quads follow the background, mask A before mask B, each in its wizard colour.
        tinted = []
        for r, m in rows:
            for half in (0, 1):
                if 2 * r + half in masks:
                    tinted.append((masks[2 * r + half], WIZARD_COLOURS[SLOT_COLOURS[m["wizard"]] if m["wizard"] <= 7 else 0][half], m["agreed"]))
        first_later = 1 + len(tinted)
        for q, (pixels, colour, agreed) in zip(quads[1:first_later], tinted):
            xs, ys = [x for x, _ in pixels], [y for _, y in pixels]
            rect = [2 * min(xs), 32 + 2 * min(ys), 2 * (max(xs) - min(xs) + 1), 2 * (max(ys) - min(ys) + 1)]
            check(q["rect"] == rect, "%s: a member panel at %s, not %s" % (name, q["rect"], rect))

        def later(x, y):
            for q in quads[first_later:]:
                a, b = span(q["rect"][0], q["rect"][2])
                c, d = span(q["rect"][1], q["rect"][3])
                if a <= x < b and c <= y < d:
                    return True
            return False

        wrong, probes = [], 0
        for pixels, colour, agreed in tinted:
            want = tuple(to_srgb(lobby_vn2_tint(v, agreed)) for v in colour)
            for x, y in pixels:
                for wx, wy in ((2 * x, 32 + 2 * y), (2 * x + 1, 33 + 2 * y)):
                    if not later(wx, wy):
                        probes += 1
                        if not near(px[wx, wy], want):
                            wrong.append((wx, wy, px[wx, wy], want))
        check(probes > 1000 and not wrong, "%s: %d of %d member-panel pixels off the linear-light tint, first %s"
              % (name, len(wrong), probes, wrong[:2]))
        # Names: centred on the row's panels, below them for even rows and above for odd, white
        # for you and gold for the others (the font's glyphs are 6 x 8, every one present).
        glyphs = [q for q in quads[first_later:] if q["uv"][2] == 6]
        for i, m in enumerate(members[:7]):
            boxes = [masks[k] for k in (2 * i, 2 * i + 1) if k in masks]
            x0, x1 = min(x for b in boxes for x, _ in b), max(x for b in boxes for x, _ in b) + 1
            y0, y1 = min(y for b in boxes for _, y in b), max(y for b in boxes for _, y in b) + 1
            text = m["name"]
            while 6 * len(text) > 2 * (x1 - x0) + 4:
                text = text[:-1]
            x, y = (x0 + x1) / 2 - 6 * len(text) / 2, y1 + 2 if i % 2 == 0 else y0 - 8 - 1
            tint = [1, 1, 1, 1] if m["id"] == view["you"] else ui_colour(0.95, 0.85, 0.55, 1)
            want = [[2 * (x + 6 * k), 32 + 2 * y, 12, 16] for k, ch in enumerate(text) if ch != " "]
            got = [q["rect"] for q in glyphs if q["rect"][1] == 32 + 2 * y and 2 * x <= q["rect"][0] < 2 * (x + 6 * len(text))
                   and all(abs(a - b) < 1e-6 for a, b in zip(q["tint"], tint))]
            check(got == want, "%s: %s's name at %s, not %s" % (name, m["name"], got, want))
        # The background where nothing but the background is drawn: the palette times 4 (the
        # unshown rows' masks included).
        wrong, probes = [], 0
        painted = {p for pixels, _, _ in tinted for p in pixels}
        for y in range(0, 480, 3):
            for x in range(0, 640, 3):
                if (x, y) in painted or later(2 * x, 32 + 2 * y) or later(2 * x + 1, 33 + 2 * y):
                    continue
                probes += 1
                want = tuple(4 * pal[3 * bg[y * 640 + x] + c] for c in range(3))
                if px[2 * x + 1, 33 + 2 * y] != want:
                    wrong.append((x, y, px[2 * x + 1, 33 + 2 * y], want))
        check(probes > 20000 and not wrong, "%s: %d of %d background probes off, first %s"
              % (name, len(wrong), probes, wrong[:2]))
        # A prompt: the panel (240, 150, 160, 80) and its title in brown, glyph by glyph.
        prompt = shot["prompt"]
        brown = ui_colour(88 / 255, 64 / 255, 36 / 255, 1)
        titles = [q for q in quads[first_later:] if q["uv"][2] == 6 and 32 + 2 * 164 == q["rect"][1]
                  and all(abs(a - b) < 1e-6 for a, b in zip(q["tint"], brown))]
        if prompt is None:
            check(not titles, "%s: a prompt's title without a prompt" % name)
            continue
        text = "Kick %s?" % prompt["name"] if prompt["kind"] == "kick" else "New passphrase"
        x0 = 240 + (160 - 6 * len(text)) / 2
        want = [[2 * (x0 + 6 * i), 32 + 2 * 164, 12, 16] for i, ch in enumerate(text) if ch != " "]
        check([q["rect"] for q in titles] == want, "%s: title glyphs at %s, not %s"
              % (name, [q["rect"] for q in titles][:3], want[:3]))
        for q in titles:
            x, y = int(q["rect"][0]) + 1, int(q["rect"][1]) + 1
            check(near(px[x, y], VN2_INK), "%s: title ink at (%d, %d) is %s"
                  % (name, x, y, px[x, y]))
        panel = [q for q in quads[first_later:] if q["uv"][2] == 0 and q["rect"] == [2 * 250, 32 + 2 * 154, 2 * 138, 2 * 80]]
        check(len(panel) == 1, "%s: %d panel bodies" % (name, len(panel)))
        check_solid_quads(name, px, quads, first_later)
        if prompt["kind"] == "passphrase":
            typed = [q for q in quads[first_later:] if q["uv"][2] == 6 and q["rect"][1] == 32 + 2 * 184]
            check(len(typed) == len(prompt["text"]) + 1, "%s: %d glyphs for the typed %r and its caret"
                  % (name, len(typed), prompt["text"]))


def lobby(folder, shots):
    lobby_vn1(folder, [s for s in shots if s["game"] == "vn1"])
    lobby_vn2(folder, [s for s in shots if s["game"] == "vn2"])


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


def ui_colour(r, g, b, a):
    """A screen colour given as the eye sees it (sRGB 0..1) as the tint the UI pass takes: linear light."""
    return [to_linear(255.0 * v) for v in (r, g, b)] + [a]


VN2_INK = (88, 64, 36)
VN2_PANEL = [(168, 144, 116), (148, 124, 100)]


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
        px = letterboxed(folder, name, (640, 480), (0, 39, 440, 479), 29)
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


# --- The overhead map --------------------------------------------------------------------------------

VN2_STAMP_SLOTS = [0, 1, 4, 3, 2, 5, 7, 6]


def map_stamps(shot):
    """(UI sprite, x, y, kind) of every stamp the World's things ask for, in drawing order, and the
    balloons that stay hidden."""
    vn2 = shot["game"] == "vn2"
    stamps, hidden = [], []
    for t in shot["things"]:
        slot = min(t["wizard"], 7) if t["owned"] else 0
        if vn2:
            slot = VN2_STAMP_SLOTS[slot]
        if t["subtype"] == 2:
            stamps.append((58 + slot, t["x"], t["y"], "castle"))
        elif shot["seat_reveal"] or t["reveal"]:
            stamps.append((66 + slot, t["x"], t["y"], "balloon"))
        else:
            hidden.append(t)
    for item in shot["items"]:
        if 9 <= item["model"] <= 12:
            stamps.append((83, item["x"], item["y"], "item %d" % item["model"]))
        elif item["model"] == 31:
            stamps.append((84, item["x"], item["y"], "item 31"))
    return stamps, hidden


def overhead(folder, shots):
    """Each book map is its frame without stamps with every stamp the model expects laid over it:
    the UI sprite of the thing's kind and owner slot from the bundle's own sheet and palette, its
    longer side 12 pixels at most (whole-number rule), times the marker scale and the UI scale,
    hanging from its projected point; nothing else differs."""
    import numpy as np

    seen = {}
    for shot in shots:
        if "game" not in shot:
            continue
        name, game = shot["name"], shot["game"]
        frame = np.asarray(load(folder, name), dtype=np.int64)
        base = np.asarray(load(folder, shot["base"]), dtype=np.int64)
        index = json.load(open(os.path.join(shot["bundle"], "ui-sprites.json")))
        sheet_w = index["atlas_width"]
        sheet = np.frombuffer(open(os.path.join(shot["bundle"], "ui-sprites.bin"), "rb").read(), dtype=np.uint8)
        sheet = sheet[:sheet_w * index["atlas_height"]].reshape(index["atlas_height"], sheet_w)
        pal = np.frombuffer(open(os.path.join(shot["bundle"], "palette.bin"), "rb").read(), dtype=np.uint8)
        pal = pal.reshape(256, 4)[:, 0:3].astype(np.int64)

        width, height = shot["size"]
        s = shot["ui_scale"]
        right, bottom = width - 256 * s, height - shot["panel"] * s
        cx, cy, ex, ey = right / 2, bottom / 2, right / 2, bottom / 2
        aspect = right / bottom
        f = shot["book_map_zoom"]
        zoom = 256 * f if not shot["tall_panel"] else (318.75 * f if aspect >= 1 else 318.75 * aspect * f)
        cam_x, cam_z, yaw = shot["camera"]
        cs, sn = math.cos(yaw), math.sin(yaw)
        unit = shot["marker_scale"] * s
        check(not shot["halos"], "%s: halos on" % name)

        expected = base.copy()
        touched = np.zeros(base.shape[:2], dtype=bool)
        either = {}  # pixels on a texel edge: the colours either texel gives
        stamps, hidden = map_stamps(shot)
        check(len(stamps) == shot["stamps"],
              "%s: %d stamps, the model asks for %d" % (name, shot["stamps"], len(stamps)))
        drawn = []
        for sprite, x, y, kind in stamps + [(None, t["x"], t["y"], "hidden") for t in hidden]:
            n = sprite if sprite is not None else 66
            entry = index["sprites"][n]
            w, h = entry["width"], entry["height"]
            fx, fy = entry["frames"][0]["x"], entry["frames"][0]["y"]
            longer = max(w, h)
            size = (max(1, w * min(longer, 12) // longer) * unit, max(1, h * min(longer, 12) // longer) * unit)
            dx, dz = (x - cam_x) % 256, (y - cam_z) % 256
            for ddx, ddz in ((dx, dz), (dx, dz - 256), (dx - 256, dz), (dx - 256, dz - 256)):
                u, v = (cs * ddx + sn * ddz) / (zoom / 2), (cs * ddz - sn * ddx) / (zoom / 2)
                if aspect >= 1:
                    u /= aspect
                else:
                    v *= aspect
                if abs(u) > 1 or abs(v) > 1:
                    continue
                px, py = cx + u * ex - 0.5 * size[0], cy + v * ey - size[1]
                x0, x1, y0, y1 = (int(np.rint(px)), int(np.rint(px + size[0])), int(np.rint(py)),
                                  int(np.rint(py + size[1])))
                check(0 <= x0 and x1 <= right and 0 <= y0 and y1 <= bottom, "%s: %s at (%s, %s) leaves the map"
                      % (name, kind, x, y))
                if sprite is None:
                    # A hidden balloon: its place shows the map as it is without stamps.
                    drawn.append((kind, x0, y0, x1, y1, 0))
                    continue
                opaque = 0
                for j in range(y0, y1):
                    vf = min(max((j + 0.5 - y0) / (y1 - y0) * h, 0.5), h - 0.5)
                    for i in range(x0, x1):
                        uf = min(max((i + 0.5 - x0) / (x1 - x0) * w, 0.5), w - 0.5)
                        colours = set()
                        for uu in {math.floor(uf), math.floor(uf - 1e-3), math.floor(uf + 1e-3)}:
                            for vv in {math.floor(vf), math.floor(vf - 1e-3), math.floor(vf + 1e-3)}:
                                if 0 <= uu < w and 0 <= vv < h:
                                    p = sheet[fy + vv, fx + uu]
                                    colours.add(tuple(pal[p]) if p else None)
                        touched[j, i] = True
                        p = sheet[fy + math.floor(vf), fx + math.floor(uf)]
                        if p:
                            expected[j, i] = pal[p]
                            opaque += 1
                        if len(colours) > 1:
                            either[(i, j)] = [tuple(base[j, i]) if c is None else c for c in colours]
                drawn.append((kind, x0, y0, x1, y1, opaque))

        diff = np.abs(frame - expected).max(axis=2) > 1
        wrong = [(i, j) for j, i in zip(*np.nonzero(diff))
                 if not any(np.abs(frame[j, i] - np.array(c)).max() <= 1 for c in either.get((i, j), []))]
        outside = [(i, j) for i, j in wrong if not touched[j, i]]
        check(not outside, "%s: %d pixels changed where no stamp lies, first %s" % (name, len(outside), outside[:4]))
        inside = [(i, j) for i, j in wrong if touched[j, i]]
        check(len(inside) <= 0.02 * max(1, int(touched.sum())),
              "%s: %d stamp pixels unlike the sprites, first %s" % (name, len(inside), inside[:4]))
        for kind, x0, y0, x1, y1, opaque in drawn:
            changed = np.abs(frame[y0:y1, x0:x1] - base[y0:y1, x0:x1]).max(axis=2) > 1
            if kind == "hidden":
                # Where no shown stamp lies over it.
                changed &= ~touched[y0:y1, x0:x1]
                check(not changed.any(), "%s: a hidden balloon shows at (%d, %d)" % (name, x0, y0))
            else:
                check(opaque > 0 and changed.any(), "%s: no %s stamp at (%d, %d)" % (name, kind, x0, y0))
        kinds = sorted({kind.split()[0] for kind, *_ in drawn if kind != "hidden"})
        seen[name] = (kinds, len(hidden), sorted({kind for kind, *_ in drawn if kind.startswith("item")}))
        print("%s: %s" % (name, ", ".join("%s %d" % (k, sum(1 for d in drawn if d[0].split()[0] == k))
                                          for k in kinds + ["hidden"])))
    vn1_items = ["item 11", "item 12", "item 31", "item 9"]
    for game, items in (("vn1", vn1_items), ("vn2", ["item 12", "item 31"])):
        balloon, revealed = seen.get("overhead-%s-balloon" % game), seen.get("overhead-%s-revealed" % game)
        check(balloon and revealed, "%s: pictures missing" % game)
        if not (balloon and revealed):
            continue
        check(balloon[0] == ["balloon", "castle", "item"] and balloon[1] > 0,
              "%s: one balloon shown, others hidden: %s" % (game, balloon))
        check(revealed[0] == ["balloon", "castle", "item"] and revealed[1] == 0, "%s: all balloons shown: %s"
              % (game, revealed))
        check(revealed[2] == items, "%s: items %s" % (game, revealed[2]))


def main():
    driver, script, folder = sys.argv[1:4]
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    if script == "menurows":
        menu_rows_input(folder)
    run = subprocess.run([driver, folder, script], capture_output=True, text=True, timeout=280)
    if run.returncode != 0:
        sys.exit("play_screens %s exited %d:\n%s%s" % (script, run.returncode, run.stdout, run.stderr))
    with open(os.path.join(folder, "shots.json")) as f:
        shots = json.load(f)
    scripts = {"menu": menu, "menurows": menurows, "vn2menu": vn2menu, "lobby": lobby, "map": map_and_stats,
               "ingame": ingame, "overhead": overhead, "movies": movies, "launcher": launcher}
    scripts[script](folder, shots)
    if failures:
        sys.exit("\n".join(failures[:20]) + "\n%d failures" % len(failures))
    print("%s: %d shots checked in %s" % (script, len(shots), folder))


if __name__ == "__main__":
    main()
