#!/usr/bin/python3
"""Independent numpy model of the shader formulas, for the pixel tests of the render shaders.

Reads one case as JSON on standard input: its name, the rendered image (raw RGBA bytes, top row
first) and the inputs the scene was drawn from (uniform values, raw texture files). Evaluates the
formulas at every pixel centre, compares within the case's tolerance where the model marks a
pixel as checked, prints a summary and exits 1 on a disagreement.
"""
import json
import math
import sys

import numpy as np

TAU = 6.283185307179586


def decode(b):
    c = np.asarray(b, dtype=np.float64) / 255.0
    return np.where(c <= 0.04045, c / 12.92, ((c + 0.055) / 1.055) ** 2.4)


def encode(c):
    c = np.clip(np.asarray(c, dtype=np.float64), 0.0, 1.0)
    return 255.0 * np.where(c <= 0.0031308, 12.92 * c, 1.055 * c ** (1.0 / 2.4) - 0.055)


def to_srgb01(c):
    return np.where(c <= 0.0031308, 12.92 * c, 1.055 * np.maximum(c, 0) ** (1.0 / 2.4) - 0.055)


def to_linear01(c):
    return np.where(c <= 0.04045, c / 12.92, ((c + 0.055) / 1.055) ** 2.4)


def smoothstep(e0, e1, x):
    t = np.clip((x - e0) / (e1 - e0), 0.0, 1.0)
    return t * t * (3.0 - 2.0 * t)


def load(path, h, w, c):
    return np.fromfile(path, dtype=np.uint8).reshape(h, w, c)


def bilinear(tex, u, v, wrap):
    """tex: H x W x C floats; u, v: arrays in texture coordinates (0..1 across)."""
    h, w = tex.shape[:2]
    x = u * w - 0.5
    y = v * h - 0.5
    x0 = np.floor(x)
    y0 = np.floor(y)
    fx = (x - x0)[..., None]
    fy = (y - y0)[..., None]
    x0 = x0.astype(np.int64)
    y0 = y0.astype(np.int64)

    def ix(i, n):
        return np.mod(i, n) if wrap == "repeat" else np.clip(i, 0, n - 1)

    xa, xb = ix(x0, w), ix(x0 + 1, w)
    ya, yb = ix(y0, h), ix(y0 + 1, h)
    return ((tex[ya, xa] * (1 - fx) + tex[ya, xb] * fx) * (1 - fy) +
            (tex[yb, xa] * (1 - fx) + tex[yb, xb] * fx) * fy)


def pixel_grid(w, h):
    px, py = np.meshgrid(np.arange(w) + 0.5, np.arange(h) + 0.5)
    return px, py


def fog_amount(dist, d):
    if d <= 0:
        return np.zeros_like(dist)
    d2 = d * d
    return np.clip((dist * dist - 0.5625 * d2) / (0.9025 * d2 - 0.5625 * d2), 0.0, 1.0)


# ---- cases: each returns (expected RGBA in byte units, checked mask, tolerance) ----

def case_fill(c, w, h):
    rgb = encode(c["fog_color"][:3])
    want = np.zeros((h, w, 4))
    want[...] = [*rgb, 255]
    return want, np.ones((h, w), bool), 1


def case_ssaa(c, w, h):
    src = decode(load(c["src"], c["sh"], c["sw"], 4)[..., :3])
    alpha = load(c["src"], c["sh"], c["sw"], 4)[..., 3] / 255.0
    box = src.reshape(h, 2, w, 2, 3).mean(axis=(1, 3))
    abox = alpha.reshape(h, 2, w, 2).mean(axis=(1, 3))
    want = np.concatenate([encode(box), (abox * 255)[..., None]], axis=-1)
    return want, np.ones((h, w), bool), 1


def case_blur(c, w, h):
    raw = load(c["src"], c["sh"], c["sw"], 4) / 255.0  # a linear (unorm) source
    px, py = pixel_grid(w, h)
    u, v = px / w, py / h
    if c["entry"] == "fs_h":
        step = np.array([2.0 / c["sw"], 0.0])
    else:
        step = np.array([0.0, 1.0 / c["sh"]])
    w0, w1, w2 = 0.2270270270, 0.3162162162, 0.0702702703
    o1, o2 = 1.3846153846, 3.2307692308

    def s(k):
        return bilinear(raw, u + step[0] * k, v + step[1] * k, "clamp")

    out = w0 * s(0) + w1 * (s(o1) + s(-o1)) + w2 * (s(o2) + s(-o2))
    want = np.concatenate([encode(out[..., :3]), (np.clip(out[..., 3:], 0, 1) * 255)], axis=-1)
    return want, np.ones((h, w), bool), 1


def sky_lookup(sky, d, arm):
    dx, dy, dz = d[..., 0], d[..., 1], d[..., 2]
    if arm == 2:
        dy = -dy
    az = np.arctan2(dx, -dz)
    el = np.arcsin(np.clip(dy, -1, 1))
    scale = 1024.0 / TAU / 256.0
    return bilinear(sky, az * scale, 1.0 - el * scale, "repeat")


def case_sky(c, w, h):
    sky = decode(load(c["sky"], 256, 256, 4)[..., :3])
    right = np.array(c["cam_right"][:3])
    up = np.array(c["cam_up"][:3])
    fwd = np.cross(up, right)
    px, py = pixel_grid(w, h)
    nx = px / w * 2 - 1
    ny = 1 - py / h * 2
    d = fwd + right * (nx * c["cam_right"][3])[..., None] + up * (ny * c["cam_up"][3])[..., None]
    d = d / np.linalg.norm(d, axis=-1, keepdims=True)
    rgb = sky_lookup(sky, d, c["arm"])
    want = np.concatenate([encode(rgb), np.full((h, w, 1), 255.0)], axis=-1)
    return want, np.ones((h, w), bool), 2


class Grade:
    def __init__(self, path):
        self.table = np.fromfile(path, dtype=np.uint8).reshape(2, 2112, 1089, 4)[..., :3] / 255.0

    def srgb(self, rgb, row, layer):
        """rgb: N x 3 in 0..1; row: N; layer: N."""
        u = np.clip(rgb, 0, 1) * 32.0
        b0 = np.minimum(np.floor(u[:, 2]), 31.0)
        y = (row * 33.0 + u[:, 1] + 0.5) / 2112.0
        x0 = (b0 * 33.0 + u[:, 0] + 0.5) / 1089.0
        out = np.zeros_like(rgb)
        for lay in (0, 1):
            sel = layer == lay
            if not np.any(sel):
                continue
            s0 = bilinear(self.table[lay], x0[sel], y[sel], "clamp")
            s1 = bilinear(self.table[lay], x0[sel] + 33.0 / 1089.0, y[sel], "clamp")
            out[sel] = s0 + (s1 - s0) * (u[sel, 2] - b0[sel])[:, None]
        return out

    def linear(self, rgb, row, layer, grey):
        cc = self.srgb(rgb, row, layer)
        if grey > 0:
            cc = cc + (cc.mean(axis=1, keepdims=True) - cc) * grey
        return to_linear01(cc)


def case_terrain(c, w, h):
    grade = Grade(c["grade"])
    types = np.fromfile(c["type"], dtype=np.uint8).reshape(256, 256).astype(np.int64)
    shades = np.fromfile(c["shade"], dtype=np.uint8).reshape(256, 256).astype(np.float64)
    colours = np.fromfile(c["tile_colors"], dtype=np.uint8).reshape(256, 4).astype(np.int64)
    shore = np.fromfile(c["shore"], dtype=np.uint8).reshape(1024, 1024) / 255.0
    x0, z0, x1, z1 = c["view"]
    px, py = pixel_grid(w, h)
    wx = (x0 + px / w * (x1 - x0)).ravel()
    wz = (z0 + py / h * (z1 - z0)).ravel()
    wy = np.zeros_like(wx)  # flat ground at height 0
    cam = np.array(c["camera"])
    fog_col = np.array(c["fog_color"][:3])
    atlas = c["atlas"]
    arm = atlas[3]
    world = np.stack([wx, wy, wz], axis=1)
    dist = np.linalg.norm(world - cam[:3], axis=1)
    fog_a = fog_amount(dist, cam[3])
    ext = smoothstep(c["band"][0], c["band"][1], dist)
    sky = decode(np.array(c["sky_texel"][:3]))
    tx = np.floor(wx).astype(np.int64) & 255
    tz = np.floor(wz).astype(np.int64) & 255
    ty = np.ones_like(tx) if arm == 1 else types[tz, tx]
    texel = colours[ty]
    material = texel[:, 3]
    src = texel[:, :3] / 255.0
    undecided = np.zeros(len(wx), bool)
    angles = np.fromfile(c["angle"], dtype=np.uint8).reshape(256, 256).astype(np.int64) if "angle" in c else None
    if atlas[0] > 0:
        cells = load(c["atlas_tex"], c["atlas_size"][1], c["atlas_size"][0], 4).astype(np.int64)
        in_atlas = ty < atlas[0]
        cell_x, cell_y = (ty % 8) * 32, (ty // 8) * 32
        orient = (angles[tz, tx] >> 4) & 7
        stx, stz = wx - np.floor(wx), wz - np.floor(wz)
        stx = np.where(orient & 1, 1 - stx, stx)
        stz = np.where(orient & 2, 1 - stz, stz)
        stx, stz = np.where(orient & 4, stz, stx), np.where(orient & 4, stx, stz)
        ux = np.minimum((stx * 32).astype(np.int64), 31)
        uz = np.minimum((stz * 32).astype(np.int64), 31)
        cell_texel = cells[cell_y + uz, cell_x + ux]
        material = np.where(in_atlas, cell_texel[:, 3], material)
        cell_src = cell_texel[:, :3] / 255.0
        sharp = c["grade_uniform"][1]
        if sharp > 0:
            t_x, t_z = stx * 32 - 0.5, stz * 32 - 0.5
            i_x, i_z = np.floor(t_x), np.floor(t_z)
            f_x = np.clip((t_x - i_x - 0.5) * sharp + 0.5, 0, 1)
            f_z = np.clip((t_z - i_z - 0.5) * sharp + 0.5, 0, 1)
            cell_src = np.zeros_like(cell_src)
            for ox, oz in ((0, 0), (1, 0), (0, 1), (1, 1)):
                qx = np.clip(i_x.astype(np.int64) + ox, 0, 31)
                qz = np.clip(i_z.astype(np.int64) + oz, 0, 31)
                wgt = (f_x if ox else 1 - f_x) * (f_z if oz else 1 - f_z)
                cell_src += wgt[:, None] * cells[cell_y + qz, cell_x + qx][:, :3] / 255.0
        src = np.where(in_atlas[:, None], cell_src, src)
        # The nearest texel (and so the material) is undecided on a texel boundary.
        near_x = np.abs(wx * 32 - np.round(wx * 32)) < 1e-2
        near_z = np.abs(wz * 32 - np.round(wz * 32)) < 1e-2
        undecided |= in_atlas & (near_x | near_z)
    watery = (material & 2) != 0
    layer = material & 1
    back = c["back"]
    peek = (arm == 0 and back) or (arm == 1 and not back)
    grey = c["grade_uniform"][0]
    # Point lights: up to 31 shade rows within about 2.12 tiles.
    boost = np.zeros(len(wx))
    for light in c.get("lights", [])[:int(c["viewport"][3])]:
        d2 = np.sum((world - np.array(light[:3])) ** 2, axis=1)
        boost += np.where(d2 < 4.5, 31.0 * (1 - d2 / 4.5) * light[3], 0.0)
    boost = np.minimum(boost, 31.0)
    # Water waves: a shade offset at the grid corners, interpolated over the mesh's two
    # triangles per tile (split from corner (x + 1, z) to corner (x, z + 1)).
    wave = np.zeros(len(wx))
    if atlas[2] != 0 and arm != 1:
        phase = c["fog_color"][3] * (1 / 32 if atlas[2] == 1 else 1 / 64)

        def corner_wave(gx, gz):
            gx, gz = gx & 255, gz & 255
            sinprod = np.sin(TAU * (gx / 16 + phase)) * np.sin(TAU * (gz / 16 + phase))
            if atlas[2] == 1:
                on = (angles[gz, gx] & 8) != 0
            else:
                on = (types[gz, gx] == 0) & (shades[gz, gx] < 56)
            return np.where(on, 8.0 * sinprod, 0.0)

        fx0, fz0 = wx - np.floor(wx), wz - np.floor(wz)
        gx, gz = np.floor(wx).astype(np.int64), np.floor(wz).astype(np.int64)
        va, vb = corner_wave(gx, gz), corner_wave(gx + 1, gz)
        vc, vd = corner_wave(gx, gz + 1), corner_wave(gx + 1, gz + 1)
        wave = np.where(fx0 + fz0 <= 1, va + (vb - va) * fx0 + (vc - va) * fz0,
                        vd + (vc - vd) * (1 - fx0) + (vb - vd) * (1 - fz0))
        undecided |= np.abs(fx0 + fz0 - 1) < 1e-3
    if atlas[1] == 1:
        p0x, p0z = wx - 0.5, wz - 0.5
        t0x, t0z = np.floor(p0x).astype(np.int64), np.floor(p0z).astype(np.int64)
        fx, fz = p0x - t0x, p0z - t0z

        def sa(ix, iz):
            return np.minimum(shades[iz & 255, ix & 255], 63.0)

        s = (sa(t0x, t0z) * (1 - fx) + sa(t0x + 1, t0z) * fx) * (1 - fz) + \
            (sa(t0x, t0z + 1) * (1 - fx) + sa(t0x + 1, t0z + 1) * fx) * fz
        s = np.clip(s + wave + boost, 0, 63)
        s0 = np.floor(s)
        s1 = np.minimum(s0 + 1, 63)
        g0 = grade.linear(src, s0, layer, grey)
        g1 = grade.linear(src, s1, layer, grey)
        base = g0 + (g1 - g0) * (s - s0)[:, None]
    else:
        unrounded = np.minimum(shades[tz, tx], 63.0) + wave + boost
        shade = np.clip(np.round(unrounded), 0, 63)
        undecided |= np.abs(unrounded - np.floor(unrounded) - 0.5) < 1e-3
        base = grade.linear(src, shade, layer, grey)
    lit = base * c["light"]
    # In the mirror the fog fades toward the sky behind the fragment.
    target = np.where((fog_a > 0)[:, None], sky, fog_col) if arm == 2 else fog_col
    rgb = lit + (target - lit) * fog_a[:, None]
    if c["viewport"][2] > 0.5 and arm == 0:
        # Flat water: level 1, full water; mirror image of zeros.
        sx, sz = wx * 4 - 0.5, wz * 4 - 0.5
        s0x, s0z = np.floor(sx).astype(np.int64), np.floor(sz).astype(np.int64)
        fx, fz = sx - s0x, sz - s0z

        def sh(ix, iz):
            return shore[iz & 1023, ix & 1023]

        sv = ((sh(s0x, s0z) * (1 - fx) + sh(s0x + 1, s0z) * fx) * (1 - fz) +
              (sh(s0x, s0z + 1) * (1 - fx) + sh(s0x + 1, s0z + 1) * fx) * fz) * 2.5
        haze = 1 - smoothstep(0.25, 2.2, sv)
        tint = np.array([0.60, 0.78, 1.20])
        boost = 1.3 if atlas[2] == 1 else 1.0
        if "mirror" in c:  # sampled at the fragment's own place on screen (its flat position)
            image = decode(load(c["mirror"], c["mirror_size"][1], c["mirror_size"][0], 4)[..., :3])
            mirror = bilinear(image, px.ravel() / w, py.ravel() / h, "clamp") * tint
        else:
            mirror = np.zeros(3)
        sheen = mirror + (fog_col * boost * tint - mirror) * haze[:, None]
        wet = rgb + (sheen - rgb) * (0.5 * (1 - fog_a))[:, None]
        rgb = np.where(watery[:, None], wet, rgb)
    rgb = rgb + (sky - rgb) * ext[:, None]
    if peek:
        rock = fog_col * fog_a[:, None] + (sky - fog_col * fog_a[:, None]) * ext[:, None]
        keep = watery if arm == 0 else np.zeros_like(watery)
        rgb = np.where(keep[:, None], rgb, rock)
    want = np.concatenate([encode(rgb), np.full((len(wx), 1), 255.0)], axis=1)
    if arm == 2:
        # The flat sea is the mirror itself, and the fully fogged mirror is dropped: the clear
        # colour stays.
        dropped = watery | (fog_a >= 1.0)
        clear = np.array(c["clear"])
        want = np.where(dropped[:, None], np.array([*encode(clear[:3]), clear[3] * 255]), want)
        undecided |= np.abs(dist - 0.95 * cam[3]) < 0.02
    want = want.reshape(h, w, 4)
    mask = (ext < 1.0).reshape(h, w) & ~undecided.reshape(h, w)
    # Pixels within a hair of a tile edge may take either tile.
    edge = (np.abs(wx - np.round(wx)) < 1e-3) | (np.abs(wz - np.round(wz)) < 1e-3)
    mask &= ~edge.reshape(h, w)
    return want, mask, 2


def front_view(c, w, h):
    x0, y0, x1, y1 = c["view"]
    px, py = pixel_grid(w, h)
    return x0 + px / w * (x1 - x0), y1 - py / h * (y1 - y0)


def case_billboard(c, w, h):
    grade = Grade(c["grade"])
    sw, sh_ = c["sprite_size"]
    sprites = load(c["sprites"], sh_, sw, 4).astype(np.int64)
    mat = np.fromfile(c["mat"], dtype=np.uint8).reshape(sh_, sw).astype(np.int64)
    wx, wy = front_view(c, w, h)
    cam = np.array(c["camera"])
    mirror_arm = c.get("arm", 0) == 2
    sharp = c.get("sharpness", 0.0)
    fog_col = np.array(c.get("fog_color", [0, 0, 0])[:3])
    sky = decode(np.array(c.get("sky_texel", [0, 0, 0])[:3]))
    clear = np.array(c["clear"])
    want = np.zeros((h, w, 4))
    want[..., :3] = encode(clear[:3])
    want[..., 3] = clear[3] * 255
    depth = np.full((h, w), 1.0)
    edge = np.zeros((h, w), bool)
    grey = c.get("greyscale", 0.0)
    for inst in c["instances"]:  # in draw order
        pos = np.array(inst["pos"])
        sx, sy = inst["size"]
        ax, ay = inst.get("anchor", [0.5, 0.0])
        roll = inst.get("roll", 0.0)
        cr, sr = math.cos(roll), math.sin(roll)
        # The quad's corner coordinate (x across from -0.5, y up from the feet) under each
        # pixel: the offsets from the feet along the right and up axes, less the anchor's
        # shift, turned back by the roll. The reflection hangs from the mirrored feet, downward.
        rx = wx - pos[0] - (0.5 - ax) * sx
        ry = ((-wy - pos[1]) if mirror_arm else (wy - pos[1])) - (0.5 - ay) * sy
        ox, oy = cr * rx - sr * ry, sr * rx + cr * ry
        fx = ox / sx + 0.5
        fyu = (oy + 0.5 * sy) / sy
        inside = (fx > 0) & (fx < 1) & (fyu > 0) & (fyu < 1)
        edge |= (np.minimum(np.abs(fx), np.abs(fx - 1)) * sx < 1e-3) | (np.minimum(np.abs(fyu), np.abs(fyu - 1)) * sy < 1e-3)
        # texel boundaries inside the sprite
        tx, ty = fx * inst["uv_size"][0], fyu * inst["uv_size"][1]
        edge |= (np.abs(tx - np.round(tx)) < 1e-3) | (np.abs(ty - np.round(ty)) < 1e-3)
        fy = 1 - fyu
        if inst["mirror_x"]:
            fx = 1 - fx
        u0, v0 = inst["uv_pos"]
        uw, uh = inst["uv_size"]
        nx = (u0 + np.minimum((fx * uw).astype(np.int64), uw - 1)).clip(0, sw - 1)
        ny = (v0 + np.minimum((fy * uh).astype(np.int64), uh - 1)).clip(0, sh_ - 1)
        texel = sprites[ny, nx]
        world = np.stack([wx, wy, np.full_like(wx, pos[2])], axis=-1)
        dist = np.linalg.norm(world - cam[:3], axis=-1)
        fog = fog_amount(dist, cam[3])
        if sharp > 0:
            tx = fx * uw - 0.5
            ty = fy * uh - 0.5
            ix, iy = np.floor(tx), np.floor(ty)
            fxx = np.clip((tx - ix - 0.5) * sharp + 0.5, 0, 1)
            fyy = np.clip((ty - iy - 0.5) * sharp + 0.5, 0, 1)
            acc = np.zeros((h, w, 3))
            cov = np.zeros((h, w))
            for ox, oy in ((0, 0), (1, 0), (0, 1), (1, 1)):
                px = np.clip(u0 + ix.astype(np.int64) + ox, u0, u0 + uw - 1).clip(0, sw - 1)
                py = np.clip(v0 + iy.astype(np.int64) + oy, v0, v0 + uh - 1).clip(0, sh_ - 1)
                t = sprites[py, px]
                wgt = (fxx if ox else 1 - fxx) * (fyy if oy else 1 - fyy)
                a = wgt * t[..., 3] / 255.0
                acc += a[..., None] * t[..., :3]
                cov += a
            drawn = inside & (cov >= 0.5)
            src = (acc / np.maximum(cov, 1e-9)[..., None] / 255.0).reshape(-1, 3)
            edge |= inside & (np.abs(cov - 0.5) < 0.02)
        else:
            drawn = inside & (texel[..., 3] != 0)
            src = texel[..., :3].reshape(-1, 3) / 255.0
        if mirror_arm:
            drawn &= fog < 1.0
            edge |= inside & (np.abs(dist - 0.95 * cam[3]) < 0.02)
        if inst.get("key", -1) >= 0:
            anchor = np.clip(inst["key"] / 768, 0, 0.999999)
        else:
            tile_center = np.floor(pos[[0, 2]]) + 0.5
            anchor = np.clip((np.linalg.norm(tile_center - cam[[0, 2]]) - 0.5) / 768 - inst["chain"] * 0.25 / 768, 0,
                             0.999999)
        world_xz = np.stack([wx, np.full_like(wx, pos[2])], axis=-1)
        plan = np.clip(np.linalg.norm(world_xz - cam[[0, 2]], axis=-1) / 768, 0, 0.999999)
        d = np.minimum(anchor, plan)
        drawn &= d < depth
        layer = (mat[ny, nx] & 1).ravel()
        row = np.full(len(src), float(min(inst["shade"], 63)))
        base = grade.linear(src, row, layer, grey).reshape(h, w, 3)
        target = sky if mirror_arm else fog_col
        rgb = base + (target - base) * fog[..., None]
        want[..., :3] = np.where(drawn[..., None], encode(rgb), want[..., :3])
        want[..., 3] = np.where(drawn, 255.0, want[..., 3])
        depth = np.where(drawn, d, depth)
    return want, ~edge, 2


def quad_raster(wx, wy, corners, values):
    """Rasterises the six-vertex quad of `corners` (screen x, y of the four corner points,
    indexed by the shader's corner order: 0 = (-x, low), 1 = (+x, low), 2 = (+x, high),
    3 = (-x, high)) drawn as triangles 0 1 2 and 0 2 3, interpolating `values` (per corner, a
    list of arrays of attributes) linearly over each triangle. Returns the inside mask, the
    interpolated attributes and a mask of pixels too near an edge to call."""
    inside = np.zeros(wx.shape, bool)
    edge = np.zeros(wx.shape, bool)
    out = [np.zeros(wx.shape) for _ in values[0]]
    for tri in ((0, 1, 2), (0, 2, 3)):
        (x0, y0), (x1, y1), (x2, y2) = (corners[k] for k in tri)
        den = (y1 - y2) * (x0 - x2) + (x2 - x1) * (y0 - y2)
        if abs(den) < 1e-12:
            continue
        l0 = ((y1 - y2) * (wx - x2) + (x2 - x1) * (wy - y2)) / den
        l1 = ((y2 - y0) * (wx - x2) + (x0 - x2) * (wy - y2)) / den
        l2 = 1 - l0 - l1
        here = (l0 >= 0) & (l1 >= 0) & (l2 >= 0) & ~inside
        for k in range(len(out)):
            v = l0 * values[tri[0]][k] + l1 * values[tri[1]][k] + l2 * values[tri[2]][k]
            out[k] = np.where(here, v, out[k])
        inside |= here
        scale = max(abs(x1 - x0), abs(y1 - y0), abs(x2 - x0), abs(y2 - y0), 1e-9)
        # The edges of the quad itself (not the shared diagonal).
        for (la, lb), lk in (((0, 1), l2), ((1, 2), l0), ((2, 0), l1)):
            pair = {tri[la], tri[lb]}
            if pair != {0, 2}:
                edge |= np.abs(lk) < 0.02 / scale
    return inside, out, edge


def premultiplied(rgb, alpha, src_rgb, src_a, drawn):
    rgb = np.where(drawn[..., None], src_rgb + rgb * (1 - src_a[..., None]), rgb)
    alpha = np.where(drawn, src_a + alpha * (1 - src_a), alpha)
    return rgb, alpha


def fire_ramp(h):
    h = h[..., None]
    col = np.array([0.35, 0.03, 0.0]) + (np.array([0.85, 0.12, 0.02]) - [0.35, 0.03, 0.0]) * smoothstep(0, 0.35, h)
    col = col + (np.array([1.0, 0.45, 0.05]) - col) * smoothstep(0.30, 0.68, h)
    return col + (np.array([1.0, 0.80, 0.30]) - col) * smoothstep(0.68, 1.0, h)


def case_fire(c, w, h):
    wx, wy = front_view(c, w, h)
    cam = np.array(c["camera"])
    mirror_arm = c.get("arm", 0) == 2
    clear = np.array(c["clear"])
    rgb = np.zeros((h, w, 3)) + clear[:3]
    alpha = np.zeros((h, w)) + clear[3]
    undecided = np.zeros((h, w), bool)
    for inst in c.get("instances", [c.get("instance")]):
        pos = np.array(inst["pos"], dtype=np.float64)
        sx, sy = inst["size"]
        heat, a_in, seed = inst.get("heat", -1), inst["alpha"], inst.get("seed", 0)
        anchor_y, up = (-pos[1], -1.0) if mirror_arm else (pos[1], 1.0)
        corners, values = [], []
        for cx, cy in ((-1, -1), (1, -1), (1, 1), (-1, 1)):
            world = np.array([pos[0] + cx * sx, anchor_y + up * cy * sy, pos[2]])
            corners.append((world[0], world[1]))
            values.append([cx, cy, float(fog_amount(np.array(np.linalg.norm(world - cam[:3])), cam[3]))])
        inside, (lx, ly, fog), edge = quad_raster(wx, wy, corners, values)
        undecided |= edge
        rad = np.sqrt(lx * lx + ly * ly)
        if heat < 0:  # shockwave haze
            a = smoothstep(1.0, 0.12, rad) * a_in * (1 - fog)
            drawn = inside & (a > 0.003)
            undecided |= inside & (np.abs(a - 0.003) < 0.002)
            rgb, alpha = premultiplied(rgb, alpha, np.array([0.60, 0.61, 0.64]) * a[..., None], a, drawn)
            continue
        warp = (0.14 * np.sin(6.5 * lx + 6.2831 * seed) + 0.10 * np.sin(5.0 * ly - 4.3 * seed + 1.7) +
                0.06 * np.sin(9.0 * (lx + ly) + 8.1 * seed))
        core = smoothstep(1.0, 0.20, rad + warp)
        win = 1 - smoothstep(0.62, 0.98, rad)
        flick = 0.82 + 0.18 * math.sin(24 * seed)
        cover = core * win * a_in * flick
        drawn = inside & (cover >= 0.01)
        undecided |= inside & (np.abs(cover - 0.01) < 0.003)
        hh = np.clip(heat * (0.35 + 0.75 * core), 0, 1)
        smokiness = 1 - float(smoothstep(0.12, 0.40, np.array(heat)))
        col = fire_ramp(hh) + (np.array([0.11, 0.10, 0.095]) - fire_ramp(hh)) * smokiness
        vis = 1 - fog
        body_a = cover * (0.85 + (0.66 - 0.85) * smokiness) * vis
        glow = min(max(heat, 0.0), 1.0) ** 2.5 * core * a_in * 0.9 * vis
        hot = fire_ramp(np.minimum(hh + 0.2, 1))
        src = col * body_a[..., None] + hot * glow[..., None]
        rgb, alpha = premultiplied(rgb, alpha, np.minimum(src, 1.0), np.minimum(body_a, 1.0), drawn)
    want = np.concatenate([encode(rgb), (alpha * 255)[..., None]], axis=-1)
    return want, ~undecided, 2


def case_bolt(c, w, h):
    wx, wy = front_view(c, w, h)
    cam = np.array(c["camera"])
    cam_right = np.array(c["cam_right"][:3])
    mirror_arm = c.get("arm", 0) == 2
    clear = np.array(c["clear"])
    rgb = np.zeros((h, w, 3)) + clear[:3]
    alpha = np.zeros((h, w)) + clear[3]
    undecided = np.zeros((h, w), bool)
    for seg in c["segments"]:  # in draw order
        a, b = np.array(seg["p0"], dtype=np.float64), np.array(seg["p1"], dtype=np.float64)
        if mirror_arm:
            a[1], b[1] = -a[1], -b[1]
        width, energy, a_in, seed = seg["width"], seg["energy"], seg["alpha"], seg["seed"]
        axis = b - a
        seg_len = max(np.linalg.norm(axis), 0.0001)
        a2, b2 = a - axis / seg_len * width, b + axis / seg_len * width
        span = seg_len / width
        corners, values = [], []
        for cx, cy in ((-1, 0), (1, 0), (1, 1), (-1, 1)):
            mid = a2 + (b2 - a2) * cy
            side = np.cross(axis, mid - cam[:3])
            side = side / np.linalg.norm(side) if np.linalg.norm(side) > 0.0001 else cam_right
            world = mid + side * (cx * width)
            corners.append((world[0], world[1]))
            fog = float(fog_amount(np.array(np.linalg.norm(world - cam[:3])), cam[3]))
            values.append([cx, -1 + (span + 2) * cy, fog])
        inside, (across, along, fog), edge = quad_raster(wx, wy, corners, values)
        undecided |= edge
        over = np.maximum(np.maximum(-along, along - span), 0)
        x = np.minimum(np.sqrt(across * across + over * over), 1)
        core = smoothstep(0.42, 0.04, x)
        sheath = (1 - x) ** 2
        flick = 0.86 + 0.14 * np.sin(27 * seed + 2 * along)
        vis = (1 - fog) * a_in * flick
        e = min(max(energy, 0.0), 1.0)
        core_i = core * e * vis
        sheath_i = sheath * e * e * 0.45 * vis
        wsum = core_i + sheath_i
        drawn = inside & (wsum >= 0.01)
        undecided |= inside & (np.abs(wsum - 0.01) < 0.003)
        out_a = np.clip(wsum, 0, 0.92)
        col = (core_i[..., None] * np.ones(3) + np.array([0.45, 0.55, 1.0]) * sheath_i[..., None]) / \
            np.maximum(wsum, 0.004)[..., None]
        rgb, alpha = premultiplied(rgb, alpha, col * out_a[..., None], out_a, drawn)
    want = np.concatenate([encode(rgb), (alpha * 255)[..., None]], axis=-1)
    return want, ~undecided, 2


def case_clear(c, w, h):
    clear = np.array(c["clear"])
    want = np.zeros((h, w, 4))
    want[..., :3] = encode(clear[:3])
    want[..., 3] = clear[3] * 255
    return want, np.ones((h, w), bool), 1


def case_bar(c, w, h):
    wx, wy = front_view(c, w, h)
    cam = np.array(c["camera"])
    clear = np.array(c["clear"])
    rgb = np.zeros((h, w, 3)) + clear[:3]
    alpha = np.zeros((h, w)) + clear[3]
    edge = np.zeros((h, w), bool)
    for inst in c.get("instances", [c.get("instance")]):
        pos = inst["pos"]
        # Past 0.95 of the fog distance the bar is not drawn at all.
        if cam[3] > 0 and np.linalg.norm(np.array(pos) - cam[:3]) > 0.95 * cam[3]:
            continue
        fx = (wx - pos[0]) / inst["size"][0] + 0.5
        fy = (wy - pos[1]) / inst["size"][1]
        inside = (fx > 0) & (fx < 1) & (fy > 0) & (fy < 1)
        border = (fx < 0.03) | (fx > 0.97) | (fy < 0.12) | (fy > 0.88)
        red = ~border & (fx < inst["frac"])
        colour = np.where(red[..., None], [0.75, 0.05, 0.05], [0.02, 0.02, 0.02])
        rgb = np.where(inside[..., None], colour, rgb)
        alpha = np.where(inside, 1.0, alpha)
        for e in (0, 0.03, 0.97, 1, inst["frac"]):
            edge |= np.abs(fx - e) < 0.01
        for e in (0, 0.12, 0.88, 1):
            edge |= np.abs(fy - e) < 0.01
    want = np.concatenate([encode(rgb), (alpha * 255)[..., None]], axis=-1)
    return want, ~edge, 1


def map_quad(c, w, h):
    """Quad coordinate uv (-1..1, y up) of the pixel centres, and the inside mask."""
    rect = c["rect"]
    px, py = pixel_grid(w, h)
    nx = px / w * 2 - 1
    ny = 1 - py / h * 2
    u = (nx - rect[0]) / rect[2]
    v = (ny - rect[1]) / rect[3]
    inside = (np.abs(u) < 1) & (np.abs(v) < 1)
    return u, v, inside


def map_offset(c, u, v):
    aspect = c["mode"][1]
    p = [u, v]
    if aspect >= 1:
        p[0] = u * aspect
    else:
        p[1] = v / aspect
    half = c["player"][3] * 0.5
    s, co = math.sin(c["player"][2]), math.cos(c["player"][2])
    ox, oy = p[0] * half, p[1] * half
    return p, ox * co + oy * s, ox * s - oy * co


def case_map(c, w, h):
    image = load(c["map"], 256, 256, 4) / 255.0
    u, v, inside = map_quad(c, w, h)
    p, dx, dy = map_offset(c, u, v)
    period = c["mode"][3]
    wx = c["player"][0] + dx
    wy = c["player"][1] + dy
    tx = (np.floor(np.mod(wx / period, 1.0) * period).astype(np.int64)) % int(period)
    ty = (np.floor(np.mod(wy / period, 1.0) * period).astype(np.int64)) % int(period)
    rgb = image[ty, tx, :3]
    rect = c["rect"]
    pxw_x = 2.0 / w / rect[2]  # fwidth: one pixel step of the quad coordinate
    pxw_y = 2.0 / h / rect[3]
    aspect = c["mode"][1]
    cu, cv = np.abs(u), np.abs(v)
    arm_x, arm_y = 1 / 6, aspect / 6
    on_h = (cv < pxw_y) & (cu < arm_x)
    on_v = (cu < pxw_x) & (cv < arm_y)
    d = np.where(on_h, cu / arm_x, cv / arm_y)
    lift = ((1 - d) * 0.85)[..., None]
    rgb = np.where((on_h | on_v)[..., None], rgb + (1 - rgb) * lift, rgb)
    grey = c.get("fx", [0, 0, 0, 0])[2]
    if grey > 0:
        srgb = to_srgb01(rgb)
        rgb = to_linear01(srgb + (srgb.mean(axis=-1, keepdims=True) - srgb) * grey)
    masked = (c["mode"][0] > 0.5) & (np.hypot(p[0], p[1]) > 1)
    drawn = inside & ~masked
    a = c["mode"][2]
    clear = np.array(c["clear"])
    out = rgb * a + clear[:3] * (1 - a)
    out_a = a + clear[3] * (1 - a)
    rgb = np.where(drawn[..., None], out, clear[:3])
    alpha = np.where(drawn, out_a, clear[3])
    want = np.concatenate([encode(rgb), (alpha * 255)[..., None]], axis=-1)
    # Undecided pixels: on the disc's rim, on a tile edge, at the cross's thickness limit.
    fx, fy = np.mod(wx, 1.0), np.mod(wy, 1.0)
    edge = (np.abs(np.hypot(p[0], p[1]) - 1) < 0.03) | (np.minimum(fx, 1 - fx) < 0.02) | \
           (np.minimum(fy, 1 - fy) < 0.02) | (np.abs(cv - pxw_y) < 1e-4) | (np.abs(cu - pxw_x) < 1e-4) | \
           (np.abs(np.abs(u) - 1) < 0.02) | (np.abs(np.abs(v) - 1) < 0.02)
    return want, ~edge, 2


def case_map_sight(c, w, h):
    """The beyond-sight ripple over a map of one colour (with a few dot texels) and a field of
    one density: the displaced fetch always finds the same colour, so every pixel off the dots
    must lie on the ripple's curve of glint and tint for some wave value z in -1..1, and the
    waves must move (z spreads over the quad). Dot texels keep their own colour."""
    image = load(c["map"], 256, 256, 4) / 255.0
    u, v, inside = map_quad(c, w, h)
    p, dx, dy = map_offset(c, u, v)
    period = c["mode"][3]
    wx, wy = c["player"][0] + dx, c["player"][1] + dy
    tx = (np.floor(np.mod(wx / period, 1.0) * period).astype(np.int64)) % int(period)
    ty = (np.floor(np.mod(wy / period, 1.0) * period).astype(np.int64)) % int(period)
    texel = image[ty, tx]
    trap, effect = c["field"]
    depth = min(max(trap, effect), 1.0) * c["fx"][0]
    tint = (np.array([0.90, 0.07, 0.05]) * trap + np.array([0.04, 0.80, 0.66]) * effect) / max(trap + effect, 0.0001)
    plain = image[0, 0, :3]  # the map's one colour
    z = np.linspace(-1, 1, 4001)[:, None]
    out = plain * (1 + 0.20 * z * depth)
    curve = encode(out + (tint - out) * (depth * 0.17 * (0.75 + 0.25 * z)))  # 4001 x 3
    got = np.fromfile(c["image"], dtype=np.uint8).reshape(h, w, 4)[..., :3].astype(np.float64)
    rect = c["rect"]
    cross = (np.abs(u) < 1 / 6 + 2.0 / w / rect[2]) & (np.abs(v) < 2.5 / h / rect[3]) | \
        (np.abs(v) < c["mode"][1] / 6 + 2.0 / h / rect[3]) & (np.abs(u) < 2.5 / w / rect[2])
    fx, fy = np.mod(wx, 1.0), np.mod(wy, 1.0)
    near_edge = (np.minimum(fx, 1 - fx) < 0.02) | (np.minimum(fy, 1 - fy) < 0.02) | \
        (np.abs(np.abs(u) - 1) < 0.02) | (np.abs(np.abs(v) - 1) < 0.02)
    dots = texel[..., 3] < 0.5
    rippled = inside & ~dots & ~cross & ~near_edge
    # The nearest point of the curve for every rippled pixel.
    diff = np.abs(got[rippled][:, None, :] - curve[None, :, :]).max(axis=-1)
    best = diff.argmin(axis=1)
    zs = z[best, 0]
    want = np.zeros((h, w, 4))
    want[..., 3] = 255
    want[rippled, :3] = curve[best]
    want[inside & dots & ~cross & ~near_edge, :3] = encode(texel[inside & dots & ~cross & ~near_edge, :3])
    checked = inside & ~cross & ~near_edge
    if zs.max() - zs.min() < 0.5 or not np.any(checked & dots):
        print(f"the waves span z {zs.min():.2f}..{zs.max():.2f}; dots checked: {int(np.sum(checked & dots))}")
        want[checked, :3] = -100  # fail the case
    return want, checked, 2


def case_map_fog(c, w, h):
    u, v, inside = map_quad(c, w, h)
    _, dx, dy = map_offset(c, u, v)
    m = np.maximum(np.abs(dx), np.abs(dy))
    period = c["mode"][3]
    fog = smoothstep(period / 2, period / 2 + 16.0, m)
    clear = np.array(c["clear"])
    rgb = clear[:3] * (1 - fog[..., None])
    alpha = fog + clear[3] * (1 - fog)
    rgb = np.where(inside[..., None], rgb, clear[:3])
    alpha = np.where(inside, alpha, clear[3])
    want = np.concatenate([encode(rgb), (alpha * 255)[..., None]], axis=-1)
    edge = (np.abs(np.abs(u) - 1) < 0.02) | (np.abs(np.abs(v) - 1) < 0.02)
    return want, ~edge, 2


def case_ui(c, w, h):
    aw, ah = c["atlas_size"]
    atlas = load(c["atlas"], ah, aw, 4) / 255.0
    clear = np.array(c["clear"])
    rgb = np.zeros((h, w, 3)) + clear[:3]
    alpha = np.zeros((h, w)) + clear[3]
    checked = np.ones((h, w), bool)
    px, py = pixel_grid(w, h)
    for q in c["quads"]:
        rx, ry, rw, rh = q["rect"]
        ux, uy, uw, uh = q["uv"]
        tint = np.array(q["tint"])
        ax0, ay0 = np.round(rx), np.round(ry)  # numpy rounds halves to even
        ax1, ay1 = np.round(rx + rw), np.round(ry + rh)
        inside = (px > ax0) & (px < ax1) & (py > ay0) & (py < ay1)
        cx = (px - ax0) / max(ax1 - ax0, 1e-9)
        cy = (py - ay0) / max(ay1 - ay0, 1e-9)
        width = abs(uw)
        tu = ux + cx * width
        tv = uy + cy * uh
        tu = np.minimum(np.maximum(tu, ux + 0.5), ux + width - 0.5)
        tv = np.minimum(np.maximum(tv, uy + 0.5), uy + uh - 0.5)
        texel = atlas[np.clip(np.floor(tv).astype(np.int64), 0, ah - 1), np.clip(np.floor(tu).astype(np.int64), 0, aw - 1)]
        if uw == 0:
            src = np.zeros((h, w, 4)) + tint
            drawn = inside
        else:
            drawn = inside & (texel[..., 3] >= 0.5)
            src = (np.zeros((h, w, 4)) + tint) if uw < 0 else texel * tint
        sa = src[..., 3:4]
        new_rgb = src[..., :3] * sa + rgb * (1 - sa)
        new_a = src[..., 3] + alpha * (1 - src[..., 3])
        rgb = np.where(drawn[..., None], new_rgb, rgb)
        alpha = np.where(drawn, new_a, alpha)
    want = np.concatenate([encode(rgb), (alpha * 255)[..., None]], axis=-1)
    return want, checked, 2


def case_marker(c, w, h):
    layer = load(c["layer"], h, w, 4) / 255.0
    rx, ry, rw, rh = c["rect"]
    fxa, keep, grey = c["fx"][:3]
    px, py = pixel_grid(w, h)
    inside = (px > rx) & (px < rx + rw) & (py > ry) & (py < ry + rh)
    drawn = inside & (layer[..., 3] > 0)
    rgb = layer[..., :3]
    if grey > 0:
        a = np.maximum(layer[..., 3:], 1e-9)
        srgb = to_srgb01(rgb / a)
        rgb = to_linear01(srgb + (srgb.mean(axis=-1, keepdims=True) - srgb) * grey) * a
    out_rgb = rgb * fxa * keep
    out_a = layer[..., 3] * fxa
    clear = np.array(c["clear"])
    new_rgb = out_rgb + clear[:3] * (1 - out_a[..., None])
    new_a = out_a + clear[3] * (1 - out_a)
    rgb = np.where(drawn[..., None], new_rgb, clear[:3])
    alpha = np.where(drawn, new_a, clear[3])
    want = np.concatenate([encode(rgb), (alpha * 255)[..., None]], axis=-1)
    return want, np.ones((h, w), bool), 2


CASES = {
    "fill": case_fill,
    "ssaa": case_ssaa,
    "blur": case_blur,
    "sky": case_sky,
    "terrain": case_terrain,
    "billboard": case_billboard,
    "fire": case_fire,
    "bolt": case_bolt,
    "clear": case_clear,
    "bar": case_bar,
    "map": case_map,
    "map_fog": case_map_fog,
    "map_sight": case_map_sight,
    "ui": case_ui,
    "marker": case_marker,
}


def main():
    c = json.load(sys.stdin)
    w, h = c["width"], c["height"]
    got = np.fromfile(c["image"], dtype=np.uint8).reshape(h, w, 4).astype(np.float64)
    want, mask, tol = CASES[c["model"]](c, w, h)
    tol = c.get("tolerance", tol)
    diff = np.abs(got - want).max(axis=-1)
    bad = mask & (diff > tol + 1e-6)
    checked = int(mask.sum())
    print(f"{c['name']}: {checked} pixels checked, largest difference {diff[mask].max() if checked else 0:.2f}"
          f" (tolerance {tol})")
    if np.any(bad):
        ys, xs = np.nonzero(bad)
        for y, x in list(zip(ys, xs))[:8]:
            print(f"  pixel ({x}, {y}): got {got[y, x].tolist()}, want {np.round(want[y, x], 2).tolist()}")
        print(f"  {int(bad.sum())} pixels differ")
        return 1
    if checked == 0:
        print("  nothing checked")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
