#!/usr/bin/python3
"""The movies' event scripts written down a second time, apart from the engine's table, in the
words of their description: per frame its events, separated by commas, frames by semicolons
("24, 66 and 70 sample 2 each" gives one event per frame). Reads the engine's table on standard
input, one "script NAME" line (NAME "vn2:intro" for the second game's intro) followed by its
"event FRAME KIND RATE ARGUMENT NAME" lines (NAME "-" when empty), and prints the first
difference, or "scripts agree N" with the number of scripts compared.

Kinds: 0 rate, 1 music, 2 music loop, 3 music stop, 4 bank, 5 sample, 6 sample loop, 7 sample
stop, 8 subtitles on, 9 subtitles off, 10 line."""
import re
import sys

SCRIPTS = [
    (('intro',), 123,
     '0 subtitles on, bank 1; 1 music "cintro4", rate 300; 4 rate 10; 20 sample 1, line 0; 54 rate 400; '
     "55 rate 20; 56 sample 2, line 1; 65 rate 90; 66 line 2, rate 400; 68 rate 20; 76 sample 3, line 3; "
     "80 rate 600; 81 rate 20; 84 line 4, sample 4; 93 rate 700; 94 rate 20; 98 sample 5, line 5; "
     "106 rate 200; 107 rate 20; 110 line 6; 118 rate 150; 119 bank 2; 120 rate 20; 129 sample 1, line 7; "
     "132 rate 400; 133 rate 20; 136 line 8; 145 rate 500; 146 rate 20; 152 sample 2, line 9; "
     "156 rate 250; 157 line 10; 159 rate 20; 165 sample 3, line 11; 169 rate 300; 170 line 12; "
     "172 rate 20; 179 sample 4, line 13; 184 rate 500; 185 rate 20; 188 sample 5, line 14; 197 rate 200; "
     '198 rate 20; 210 rate 100; 211 rate 20, line 15; 212 sample 6; 221 rate 5; 290 music "cintro5"; '
     "300 rate 5; 308 bank 3; 318 sample 3; 343 sample loop 2; 371 rate 10, line 16; 372 sample 1; "
     "420 rate 2; 425 subtitles off; 642 sample stop 2; 643 sample 4; 685 rate 80; 686 rate 2, bank 4; "
     '950 sample 1; 996 music loop "cintro6"; 1059 sample 2; 1080 sample 11; 1214 sample 3; '
     "1234 sample 4; 1318 sample loop 5; 1534 sample stop 5, sample 12; 1545 sample 2; 1655 sample 14; "
     "1667 sample 6; 1720 sample 7; 1800 sample 11; 1893 sample 8; 1950 sample 13; 2027 sample 2; "
     "2062 sample 9; 2087 sample 6; 2125 sample 7; 2180 sample 15; 2234 sample 6; 2282 sample 10; "
     "2310 sample 9; 2372 rate 100; 2373 bank 12; 2374 rate 2, sample 4; 2395 sample 5; "
     "2484 sample loop 2; 2537 sample 1; 2594 sample stop 2, sample loop 3; 2674 sample stop 3; "
     "2697 sample 9; 2725 sample loop 3; 2792 sample stop 3; 2796 sample 7; 2818 sample 10; "
     '2822 sample 8; 2831 sample 6; 2844 sample 8, sample 11; 2925 sample 5; 2930 music "cintro5"; '
     "2943 rate 200; 2944 rate 5."),
    (('logo',), 3,
     "0 rate 10, bank 11; 1 sample 1."),
    (('title-01', 'title-03'), 15,
     "0 rate 5, bank 10; 2 sample 1; 12 sample 2; 18 sample 2; 24 sample 1; 34 sample 2; 40 sample 1; "
     "48 sample 1; 56 sample 2; 62 sample 1; 80 sample 2; 86 sample 1; 92 sample 1; 100 sample 2."),
    (('levelw1',), 4,
     '0 rate 10, bank 6; 1 music "cintro5"; 200 sample 1.'),
    (('levelw2',), 4,
     '0 rate 10, bank 7; 1 music "cintro5"; 180 sample 1.'),
    (('levelose',), 3,
     "0 rate 10, bank 8; 1 sample 1."),
    (('outro',), 6,
     '0 rate 8, bank 9; 1 music "cintro5"; 30 sample 1; 43 sample 2; 130 sample 3.'),
    (('intro2',), 7,
     "0 rate 3, subtitles off, bank 4; 1 music stop, sample 18; 10 sample 19; 96 rate 100."),
    (('cut1',), 21,
     '0 bank 5, subtitles on, rate 5; 1 music "vn2-cuts"; 24, 66, 70, 72, 92 and 94 sample 2 each; '
     "124 rate 10, sample 1, line 266; 210 line 267; 280 line 268; 340 line 269; 450 subtitles off; "
     "460, 470, 474 and 478 sample 3 each."),
    (('cut2',), 21,
     '0 bank 6, subtitles on, rate 5; 1 music "vn2-cuts"; 24, 66, 70, 72, 92 and 94 sample 2 each; '
     "124 rate 10, sample 1, line 270; 200 line 271; 280 line 272; 340 line 273; 440 sample 3; "
     "450 subtitles off; 464, 478 and 515 sample 3 each."),
    (('cut3',), 24,
     '0 bank 7, subtitles on, rate 5; 1 music "vn2-cuts"; 24, 66, 70, 72, 92 and 94 sample 2 each; '
     "124 rate 10, sample 1, line 274; 222 line 275; 350 subtitles off; "
     "354, 364, 374, 384, 394, 404, 414, 424 and 434 sample 3 each."),
    (('cut4',), 23,
     '0 bank 8, subtitles on, rate 5; 1 music "vn2-cuts"; 24, 66, 70, 72, 92 and 94 sample 2 each; '
     "124 rate 10, sample 1, line 276; 200 line 277; 280 line 278; 350 subtitles off; "
     "360, 365, 370, 380, 385, 390 and 400 sample 3 each."),
    (('cut5',), 14,
     '0 bank 9, subtitles on, rate 5; 1 music "vn2-cuts"; 24, 66, 70, 72, 92 and 94 sample 2 each; '
     "124 rate 10, sample 1, line 279; 200 line 280."),
    (('cut6',), 5,
     '0 rate 5, bank 4; 1 music "vn2-day"; 30 sample 9; 56 sample 10.'),
    (('vn2:intro',), 38,
     '0 rate 10, bank 4, subtitles on, line 16; 2 music "vn2-intro"; 5 sample 3; 72 line 17; 135 line 18; '
     "189 rate 240; 190 rate 5, sample loop 1; 260 sample 2; 350 sample 11; 365 sample 13; "
     "400 sample stop 1; 404 rate 7; 410 sample 6, line 19; 510 sample 4, line 20; 582 sample 9; "
     "589 rate 5; 615 sample 10; 700 sample 8, line 21; 717 sample 12; 802 sample loop 14; 910 rate 9; "
     "1021 rate 5, sample stop 14; 1023 sample 7; 1040 line 22; 1047 rate 10, sample 5; 1104 rate 5; "
     "1120 sample 15; 1225 sample 16; 1230 sample 17."),
]


def event(text):
    """One event as (kind, rate, argument, name)."""
    fixed = {"subtitles on": (8, 0, 0, "-"), "subtitles off": (9, 0, 0, "-"), "music stop": (3, 0, 0, "-")}
    if text in fixed:
        return fixed[text]
    m = re.fullmatch(r'music( loop)? "([^"]+)"', text)
    if m:
        return (2 if m.group(1) else 1, 0, 0, m.group(2))
    m = re.fullmatch(r"(rate|bank|sample|sample loop|sample stop|line) (\d+)", text)
    if not m:
        sys.exit("cannot read event %r" % text)
    value = int(m.group(2))
    if m.group(1) == "rate":
        return (0, value, 0, "-")
    kind = {"bank": 4, "sample": 5, "sample loop": 6, "sample stop": 7, "line": 10}[m.group(1)]
    return (kind, 0, value, "-")


def rows(body):
    out = []
    for part in body.rstrip(".").split("; "):
        m = re.fullmatch(r"([\d, ]+ and \d+) (.+) each", part)
        if m:
            frames = [int(f) for f in re.split(r", | and ", m.group(1))]
            out += [(f,) + event(m.group(2)) for f in frames]
            continue
        m = re.fullmatch(r"(\d+) (.+)", part)
        if not m:
            sys.exit("cannot read %r" % part)
        out += [(int(m.group(1)),) + event(e) for e in m.group(2).split(", ")]
    return out


def main():
    expected = {}
    for names, count, body in SCRIPTS:
        table = rows(body)
        if len(table) != count:
            sys.exit("%s: %d events written down, %d counted" % (names[0], len(table), count))
        for name in names:
            expected[name] = table
    seen = {}
    current = None
    for line in sys.stdin.read().splitlines():
        words = line.split(" ")
        if words[0] == "script":
            current = seen.setdefault(words[1], [])
        elif words[0] == "event":
            current.append((int(words[1]), int(words[2]), int(words[3]), int(words[4]), words[5]))
    if sorted(seen) != sorted(expected):
        sys.exit("scripts %s, expected %s" % (sorted(seen), sorted(expected)))
    for name, table in expected.items():
        for i, (a, b) in enumerate(zip(seen[name], table)):
            if a != b:
                sys.exit("%s: event %d is %s, written down %s" % (name, i, a, b))
        if len(seen[name]) != len(table):
            sys.exit("%s: %d events, written down %d" % (name, len(seen[name]), len(table)))
    print("scripts agree %d" % len(expected))


if __name__ == "__main__":
    main()
