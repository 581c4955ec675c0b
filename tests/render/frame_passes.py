#!/usr/bin/python3
"""Checks the passes of recorded frames against the frame encoding table.

Reads a JSON object on standard input: {"frames": [frame, ...]}, each frame holding
  name, log          the GPU layer's call log of one frame (one line per call)
  book               the book screen is shown
  mirror             the mirror is needed this frame
  marker_layer       the marker layer exists (flight with marker quads)
  extent_fog         map extent fog is on
  sky, terrain       the sky is loaded; the level's terrain group and buffers exist
  table_pipelines    the frame draws with the table's pipelines, not specialised ones: the sky
                     before the terrain, and the mirror's terrain from the whole culled list
  ceiling            the level has a cave ceiling ("terrain ceiling" group)
  minimap, map       the "minimap" / "map" groups exist
  counts             ui, markers, opaque, billboards, fire, bolts, bars
  cull               the nine (first index, count) ranges while horizon culling holds a list,
                     else null (whole copies)
  mirror_cull        the same of the mirror's list (without the cells it discards whole)
  terrain_indices    the index count of the whole mesh
  world_view         [x, w, h] of the book screen's world view, pixels
  size               [W, H]
  output, depth      the labels of the output view and the depth target
Prints "ok" or one line per mismatch (exit status 1).
"""
import json
import re
import sys

# Pipelines that read group 1 and that read a vertex buffer.
READS_GROUP_1 = {"terrain", "billboard", "billboard-blend"}
NO_VERTEX_BUFFER = {"sky", "map", "map extent fog", "fill", "blur-h", "blur-v", "ssaa", "marker composite"}


def parse(log):
    """The passes of a log: label, attachments, and each draw with the state it sees."""
    passes, current = [], None
    pipeline, groups, vertex, index = None, {}, None, None
    for line in log:
        word, _, rest = line.partition(" ")
        if word == "begin":
            m = re.fullmatch(r"(.*) color=(.*) resolve=(.*) depth=(.*)", rest)
            current = {"label": m[1], "color": m[2], "resolve": m[3], "depth": m[4], "draws": []}
            pipeline, groups, vertex, index = None, {}, None, None
        elif word == "pipeline":
            pipeline = rest
        elif word == "group":
            i, _, label = rest.partition(" ")
            groups[int(i)] = label
        elif word == "vertex":
            vertex = rest.partition(" ")[2]
        elif word == "index":
            index = rest
        elif word in ("viewport", "scissor"):
            current["draws"].append((word,) + tuple(int(v) for v in rest.split()))
        elif word == "draw":
            first_vertex, vertices, first, count = (int(v) for v in rest.split())
            current["draws"].append(
                draw_key(pipeline, groups, vertex, None, first_vertex, vertices, first, count))
        elif word == "draw_indexed":
            first_index, indices, base, first, count = (int(v) for v in rest.split())
            assert base == 0, line
            current["draws"].append(
                draw_key(pipeline, groups, vertex, index, first_index, indices, first, count))
        elif word == "end":
            passes.append(current)
            current = None
    assert current is None, "a pass is not ended"
    return passes


def draw_key(pipeline, groups, vertex, index, first_element, elements, first, count):
    return ("draw", pipeline, groups.get(0),
            groups.get(1) if pipeline in READS_GROUP_1 else None,
            None if pipeline in NO_VERTEX_BUFFER else vertex,
            index, first_element, elements, first, count)


def plain(pipeline, group, vertices, first=0, count=1, vertex=None, group1=None):
    return ("draw", pipeline, group, group1, vertex, None, 0, vertices, first, count)


def terrain(f, group, group1, mirror=False):
    if f["cull"] is None:
        return [("draw", "terrain", group, group1, "terrain vertices", "terrain indices", 0,
                 f["terrain_indices"], 0, 9)]
    indices, ranges = ("terrain mirror cull indices", f["mirror_cull"]) if mirror and not f["table_pipelines"] \
        else ("terrain cull indices", f["cull"])
    out = []
    for copy, (start, count) in enumerate(ranges):
        if count > 0:
            out.append(("draw", "terrain", group, group1, "terrain vertices", indices, start, count, copy, 1))
    return out


# The sky, the ground and the cave ceiling: with its specialised pipelines the frame draws the
# sky after the terrain, on the far plane behind it (the same picture as the table's order, sky
# first, with fewer pixels shaded).
def sky_and_terrain(f, group, group1, mirror=False):
    out = []
    if f["sky"] and f["table_pipelines"]:
        out.append(plain("sky", "sky", 3))
    if f["terrain"]:
        out += terrain(f, group, group1, mirror)
        if f["ceiling"] and not mirror:
            out += terrain(f, "terrain ceiling", group1)
    if f["sky"] and not f["table_pipelines"]:
        out.append(plain("sky", "sky", 3))
    return out


def scene_lists(f, c):
    reflection = "reflection" if f["mirror"] else "reflection dummy"
    out = sky_and_terrain(f, "terrain", reflection)
    if c["opaque"] > 0:
        out.append(plain("billboard", "billboard", 6, 0, c["opaque"], "billboard instances", reflection))
    if c["billboards"] > c["opaque"]:
        out.append(plain("billboard-blend", "billboard", 6, c["opaque"], c["billboards"] - c["opaque"],
                         "billboard instances", reflection))
    for name, group, count in (("fire", "fire", c["fire"]), ("bolt", "fire", c["bolts"]), ("bar", "bar", c["bars"])):
        if count > 0:
            out.append(plain(name, group, 6, 0, count, name + " instances"))
    return out


def expected(f):
    c = f["counts"]
    w, h = f["size"]
    quads = c["ui"] + c["markers"]
    passes = []
    if not f["book"] and c["markers"] > 0 and f["marker_layer"]:
        passes.append(({"label": "marker layer", "color": "marker layer", "resolve": "-", "depth": "-"},
                       [plain("marker layer", "ui", 6, c["ui"], c["markers"], "ui quads")]))
    if f["mirror"] and f["terrain"]:
        draws = sky_and_terrain(f, "terrain mirror", "reflection dummy", mirror=True)
        if c["opaque"] > 0:
            draws.append(plain("billboard", "billboard", 6, 0, c["opaque"], "billboard instances",
                               "reflection dummy"))
        for name, count in (("fire", c["fire"]), ("bolt", c["bolts"])):
            if count > 0:
                draws.append(plain(name, "fire-mirror", 6, 0, count, name + " instances"))
        passes.append(({"label": "mirror", "color": "reflection", "resolve": "-", "depth": f["depth"]}, draws))
        for target, blur in (("reflection-blur-a", "blur-h"), ("reflection-blur-b", "blur-v")):
            passes.append(({"label": "reflection blur", "color": target, "resolve": "-", "depth": "-"},
                           [plain(blur, blur, 3)]))
    draws = []
    if not f["book"]:
        draws += scene_lists(f, c)
        if f["minimap"]:
            draws.append(plain("map", "minimap", 6))
    else:
        x, vw, vh = f["world_view"]
        if vw > 0 and vh > 0:
            draws += [("viewport", x, 0, vw, vh), ("scissor", x, 0, vw, vh), plain("fill", "fill", 3)]
            draws += scene_lists(f, c)
            draws += [("viewport", 0, 0, w, h), ("scissor", 0, 0, w, h)]
        if f["map"]:
            draws.append(plain("map", "map", 6))
    fog = plain("map extent fog", "map", 6)
    extent_fog = f["book"] and f["extent_fog"] and f["map"]
    if quads == 0:
        if extent_fog:
            draws.append(fog)
    elif extent_fog:
        if c["markers"] > 0:
            draws.append(plain("ui", "ui", 6, 0, c["markers"], "ui quads"))
        draws.append(fog)
        if c["ui"] > 0:
            draws.append(plain("ui", "ui", 6, c["markers"], c["ui"], "ui quads"))
    elif not f["book"] and c["markers"] > 0 and f["marker_layer"]:
        if c["ui"] > 0:
            draws.append(plain("ui", "ui", 6, 0, c["ui"], "ui quads"))
        draws.append(plain("marker composite", "marker composite", 6))
    else:
        draws.append(plain("ui", "ui", 6, 0, quads, "ui quads"))
    passes.append(({"label": "terrain", "color": f["output"], "resolve": "-", "depth": f["depth"]}, draws))
    return passes


def main():
    problems = []
    for f in json.load(sys.stdin)["frames"]:
        got = parse(f["log"])
        want = expected(f)
        if [p["label"] for p in got] != [p[0]["label"] for p in want]:
            problems.append(f"{f['name']}: passes {[p['label'] for p in got]}, want {[p[0]['label'] for p in want]}")
            continue
        for g, (attachments, draws) in zip(got, want):
            for key, value in attachments.items():
                if g[key] != value:
                    problems.append(f"{f['name']}: pass {g['label']} {key} {g[key]!r}, want {value!r}")
            if g["draws"] != draws:
                problems.append(f"{f['name']}: pass {g['label']} draws\n  {g['draws']}\nwant\n  {draws}")
    print("\n".join(problems) if problems else "ok")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
