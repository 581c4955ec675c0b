#!/usr/bin/env python3
"""Independent reference of the flight laws, written from their description, for the sim tests.

Floating point: every single-precision operation is done in double precision and rounded to
single precision with struct (exact for +, -, *, /, sqrt of single-precision operands); sine and
cosine are math.sin/math.cos of the single-precision value, rounded once.
Integers: Python integers, wrapped explicitly where the model wraps.

Usage:
  flight_ref.py laws  < cases      one case per line: "<law> <args...>"; prints one result line
                                   per case (floats as 8 hex digits of their bits)
  flight_ref.py classic FILE       checks a dump of the classic flight model (see classic_check)
"""
import math
import struct
import sys


# ---------------------------------------------------------------- single precision helpers

def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def bits(x):
    return '%08x' % struct.unpack('<I', struct.pack('<f', x))[0]


def from_bits(h):
    return struct.unpack('<f', struct.pack('<I', int(h, 16)))[0]


def add(a, b): return f32(a + b)
def sub(a, b): return f32(a - b)
def mul(a, b): return f32(a * b)
def div(a, b): return f32(a / b)
def fsin(a): return f32(math.sin(a))
def fcos(a): return f32(math.cos(a))


def clampf(v, lo, hi):
    if v != v:
        return v
    return lo if v < lo else (hi if hi < v else v)


def fmodf(v, m):
    return f32(math.fmod(v, m))


def wrapf(v, m):
    r = fmodf(v, m)
    if r < 0:
        r = add(r, m)
    return r


def sat(v, lo, hi):
    if v != v:
        return 0
    if v == math.inf:
        return hi
    if v == -math.inf:
        return lo
    return max(lo, min(hi, int(v)))


def round_half_away(v):
    if v != v or v in (math.inf, -math.inf):
        return v
    r = math.floor(abs(v) + 0.5)
    # abs(v) + 0.5 is exact in double for a single-precision v
    return float(r if v >= 0 else -r)


ANGLE = f32(0.0030679617)
TWO_PI = f32(6.2831855)
DT = f32(1.0 / 24.0)
K_TURN = f32(0.10000001)
K_ACC = f32(20.000004)
K_BOOST = f32(7.4999995)
K_DAMP = f32(0.9)
K_PITCH = f32(1.45)
F0_6 = f32(0.6)
F0_015 = f32(0.015)
F1E4 = f32(0.0001)


def s16(v):
    v &= 0xFFFF
    return v - 0x10000 if v & 0x8000 else v


def u16(v):
    return v & 0xFFFF


def signed_angle(a):
    a &= 2047
    return a if a <= 1024 else a - 2048


# ---------------------------------------------------------------- float laws

def turn_law(p, yaw, t, add_to_yaw=True):
    p = clampf(add(p, t), -F0_6, F0_6)
    if abs(p) < F1E4:
        step = p
    else:
        step = clampf(mul(mul(p, 5.0), DT), -K_TURN, K_TURN)
    p = sub(p, step)
    rate = div(step, DT)
    if add_to_yaw:
        yaw = add(yaw, step)
    return p, rate, yaw, step


def bank(rate, fwd):
    return clampf(mul(mul(rate, F0_015), fwd), -F0_6, F0_6)


class FS:
    FIELDS = ('x', 'height', 'y', 'vx', 'vz', 'vy', 'yaw', 'pitch', 'roll')

    def __init__(self, vals):
        for k, v in zip(self.FIELDS, vals):
            setattr(self, k, v)

    def out(self):
        return [getattr(self, k) for k in self.FIELDS]


def flight_model_step(F, pend, boost_flag, boost, inp, pub, P, terrain_flag, ground):
    """pub = [tgt, act, x, y, z, yaw]; P = dict pose; inp = (thrust, strafe, yaw_delta, pitch_delta).
    The terrain-following callback is the classic rule over a flat ground `ground`."""
    thrust, strafe, yaw_delta, pitch_delta = inp
    dx = s16(P['x'] - pub[2])
    dy = s16(P['y'] - pub[3])
    F.x = wrapf(add(F.x, div(float(dx), 256.0)), 256.0)
    F.y = wrapf(add(F.y, div(float(dy), 256.0)), 256.0)
    F.yaw = add(F.yaw, mul(float(signed_angle(P['yaw'] - pub[5])), ANGLE))
    if P['tgt_speed'] == 0 and pub[0] != 0:
        F.vx = F.vy = 0.0
    if P['act_speed'] != pub[1]:
        v = div(div(float(P['act_speed']), 256.0), DT)
        F.vx = mul(fsin(F.yaw), v)
        F.vy = mul(-fcos(F.yaw), v)
    pend, rate, F.yaw, _ = turn_law(pend, F.yaw, yaw_delta)
    F.pitch = clampf(add(F.pitch, pitch_delta), -K_PITCH, K_PITCH)
    s = fsin(F.yaw)
    c = fcos(F.yaw)
    T = 0.0 if boost_flag != 0 else thrust
    S = strafe
    F.vx = mul(add(F.vx, mul(mul(add(mul(T, s), mul(S, c)), K_ACC), DT)), K_DAMP)
    F.vy = mul(add(F.vy, mul(mul(sub(mul(S, s), mul(T, c)), K_ACC), DT)), K_DAMP)
    F.vz = 0.0
    if boost_flag == 1:
        F.vx = add(F.vx, mul(sub(mul(mul(s, boost), K_BOOST), F.vx), 0.5))
        F.vy = add(F.vy, mul(sub(mul(mul(-c, boost), K_BOOST), F.vy), 0.5))
    F.x = wrapf(add(F.x, mul(F.vx, DT)), 256.0)
    F.y = wrapf(add(F.y, mul(F.vy, DT)), 256.0)
    P['yaw'] = sat(round_half_away(div(F.yaw, ANGLE)), -2**63, 2**63 - 1) & 2047
    P['pitch_f'] = s16(sat(round_half_away(div(F.pitch, -ANGLE)), -2**63, 2**63 - 1))
    P['aim_pitch'] = P['pitch_f'] & 2047
    fwd = sub(mul(s, F.vx), mul(c, F.vy))
    q = sat(round_half_away(mul(mul(fwd, DT), 256.0)), -32768, 32767)
    P['act_speed'] = P['tgt_speed'] = q
    P['strafe'] = 0
    if terrain_flag:
        z = classic_altitude_rule(P, q, lambda x, y: ground)
    else:
        z = P['z']
    F.roll = bank(rate, fwd)
    x16 = sat(math.floor(mul(F.x, 256.0)), -2**63, 2**63 - 1) & 0xFFFF
    y16 = sat(math.floor(mul(F.y, 256.0)), -2**63, 2**63 - 1) & 0xFFFF
    F.height = div(float(z), 256.0)
    return pend, rate, (x16, y16, z)


def own_entry(heights, x, y):
    if not heights:
        return 0
    cx = sat(math.floor(x), -2**63, 2**63 - 1) & 255
    cy = sat(math.floor(y), -2**63, 2**63 - 1) & 255
    return heights[cy * 256 + cx]


def clearance_law(law, g, z, c, lift, weightless, peak):
    m, B, up, down, k, sinks, wrapping = law
    if weightless:
        top = min(peak * 32 + 1024, 32767)
        band = 16383
    else:
        top = s16(g + B) if wrapping else min(g + B, 32767)
        band = B
    lowest = min(top, g + m)
    cl = m if s16(c) < m else min(c, band)
    nz = z
    if lift > 0:
        nz = min(max(z, top), z + up)
        cl = max(cl, min(band, nz - g))
    elif lift < 0:
        nz = max(min(z, lowest), z - down)
        cl = min(cl, max(m, nz - g))
    else:
        t = min(top, g + cl)
        if t > z:
            nz = min(t, z + k)
        elif t < z and sinks:
            nz = max(t, z - k)
    return nz, cl & 0xFFFF


def terrain_follow(F, g):
    d = div(sub(mul(fsin(F.yaw), F.vx), mul(fcos(F.yaw), F.vy)), 24.0)
    if d != 0 and F.pitch != 0:
        if (d > 0) != (F.pitch > 0):
            F.height = add(F.height, mul(d, fsin(F.pitch)))
        else:
            f = clampf(sub(add(g, 4.0), F.height), -1.0, 1.0)
            F.height = add(F.height, mul(d, fsin(mul(F.pitch, f))))
    if f32(math.sqrt(add(mul(F.vx, F.vx), mul(F.vy, F.vy)))) < f32(0.05) and F.height > add(g, 4.0):
        F.height = sub(F.height, 0.03125)


def free_flight(F, pend, clr, inp, alt_enhanced, heights, weightless):
    thrust, strafe, lift, yaw_delta, pitch_delta = inp
    pend, rate, F.yaw, _ = turn_law(pend, F.yaw, yaw_delta)
    F.pitch = clampf(add(F.pitch, pitch_delta), -K_PITCH, K_PITCH)
    s = fsin(F.yaw)
    c = fcos(F.yaw)
    F.vx = mul(add(F.vx, mul(mul(add(mul(thrust, s), mul(strafe, c)), K_ACC), DT)), K_DAMP)
    F.vy = mul(add(F.vy, mul(mul(sub(mul(strafe, s), mul(thrust, c)), K_ACC), DT)), K_DAMP)
    F.vz = mul(F.vz, K_DAMP)
    h0 = F.height
    F.x = wrapf(add(F.x, div(F.vx, 24.0)), 256.0)
    F.y = wrapf(add(F.y, div(F.vy, 24.0)), 256.0)
    F.height = add(F.height, div(F.vz, 24.0))
    entry = own_entry(heights, F.x, F.y)
    g = div(float(entry), 8.0)
    peak = max(heights) if heights else 0
    if not alt_enhanced:
        terrain_follow(F, g)
    if F.height < add(g, 0.75):
        F.height = add(g, 0.75)
        F.vz = max(F.vz, 0.0)
    if alt_enhanced:
        z = sat(round_half_away(mul(F.height, 256.0)), -32768, 32767)
        nz, clr = clearance_law((192, 1024, 56, 56, 8, True, False), entry * 32, z, clr, lift, weightless, peak)
        F.height = div(float(nz), 256.0)
    if F.height > h0:
        cap = add(div(float(peak), 8.0), 4.0)
        if F.height > cap:
            F.height = h0 if h0 > cap else cap
            F.vz = min(F.vz, 0.0)
    F.roll = bank(rate, sub(mul(s, F.vx), mul(c, F.vy)))
    return pend, rate, clr


def ghost(F, pend, inp, alt_enhanced, ground):
    thrust, strafe, lift, yaw_delta, pitch_delta, stick_x, stick_y = inp
    pend, rate, _, step = turn_law(pend, F.yaw, yaw_delta, add_to_yaw=False)
    e = mul(mul(div(float(max(-127, min(127, stick_x))), 127.0), f32(2.4)), DT)
    rate = div(add(step, e), DT)
    F.yaw = wrapf(add(add(F.yaw, step), e), TWO_PI)
    if stick_y != 0:
        sy = float(max(-127, min(127, stick_y)))
        F.pitch = add(F.pitch, mul(sub(mul(mul(sy, -2.0), ANGLE), F.pitch), 0.25))
    F.pitch = clampf(add(F.pitch, pitch_delta), -K_PITCH, K_PITCH)
    s = fsin(F.yaw)
    c = fcos(F.yaw)
    T = clampf(thrust, -1.0, 1.0)
    S = clampf(strafe, -1.0, 1.0)
    u = mul(clampf(lift, -1.0, 1.0), 0.5) if alt_enhanced else mul(fsin(F.pitch), T)
    k = f32(0.15)
    F.vx = add(F.vx, mul(sub(mul(15.0, add(mul(s, T), mul(c, S))), F.vx), k))
    F.vz = add(F.vz, mul(sub(mul(15.0, u), F.vz), k))
    F.vy = add(F.vy, mul(sub(mul(15.0, sub(mul(s, S), mul(c, T))), F.vy), k))
    F.x = wrapf(add(F.x, div(F.vx, 24.0)), 256.0)
    F.y = wrapf(add(F.y, div(F.vy, 24.0)), 256.0)
    F.height = add(F.height, div(F.vz, 24.0))
    fwd = sub(mul(s, F.vx), mul(c, F.vy))
    F.roll = clampf(div(mul(mul(mul(rate, F0_015), fwd), 7.5), 15.0), -F0_6, F0_6)
    F.height = clampf(F.height, add(ground, 0.75), add(ground, 12.0))
    return pend, rate


# ---------------------------------------------------------------- classic model

def _table(fn):
    return [int(math.floor(fn(2 * math.pi * i / 2048) * 65536 + 0.5)) for i in range(2048)]


SIN = _table(math.sin)
COS = _table(math.cos)
ATAN = [int(math.atan(i / 256) * 1024 / math.pi) for i in range(257)] + [0]


def i32(v):
    v &= 0xFFFFFFFF
    return v - 0x100000000 if v & 0x80000000 else v


def mshr(a, b):
    return i32(a * b) >> 16


def tdiv(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


def sign(v):
    return (v > 0) - (v < 0)


def move(p, h, d):
    x, y, z = p
    return (u16(x + mshr(SIN[h & 2047], d)), u16(y - mshr(COS[h & 2047], d)), z)


def pitched(e, v):
    e &= 2047
    if e == 0:
        return v, 0
    return mshr(COS[e], v), mshr(v, SIN[e])


def atan2_2048(dx, dy):
    if dx == 0 and dy == 0:
        return 0
    A, B = abs(dx), abs(dy)
    t = lambda i: ATAN[i]
    if dx >= 0 and dy >= 0:
        return 1024 - t(256 * dx // dy) if dx < dy else 512 + t(256 * dy // dx)
    if dx >= 0:
        return t(256 * dx // B) if dx < B else 512 - t(256 * B // dx)
    if dy >= 0:
        return 1024 + t(256 * A // dy) if A < dy else 1536 - t(256 * dy // A)
    return 2048 - t(256 * A // B) if B > A else 1536 + t(256 * B // A)


def turn_toward(yaw, b, tie_fix=True):
    if yaw == b:
        return yaw & 2047
    d = (b & 2047) - (yaw & 2047)
    if tie_fix:
        s = sign(d) if abs(d) <= 1024 else -sign(d)
    else:
        s = 1 if d % 2048 <= 1024 else -1
    step = min(abs(d), 2048 - abs(d), 130)
    return (yaw + s * step) & 2047


def steer(cand, yaw, aim, frm, pt, stand_off, rate):
    dx = s16(pt[0] - frm[0])
    dy = s16(pt[1] - frm[1])
    dz = pt[2] - frm[2]
    dist = math.isqrt((dx * dx + dy * dy + dz * dz) & 0xFFFFFFFF)
    b = atan2_2048(dx, dy)
    if rate != 0:
        r = tdiv(3 * rate, 2)
        k = tdiv(1024, r) if r else 0
        v = tdiv(dist - stand_off, k) if k else 0
        v = max(-r, min(r, v))
        if v != 0:
            h, dz2 = pitched(aim, v)
            cand = move(cand, b, h)
            cand = (cand[0], cand[1], s16(cand[2] - dz2))
    return cand, turn_toward(yaw, b)


def keys_speed(P, thrust, decel):
    d = 0
    if thrust and P['tgt_speed'] < 80:
        d = 1
    if decel and P['tgt_speed'] > -80:
        d = -1
    if d:
        P['tgt_speed'] = max(-80, min(80, P['tgt_speed'] + 16 * d))
        return True
    return False


def keys_strafe(P, left, right):
    st = 0
    if left:
        st = -16
    if right:
        st = 16
    if st:
        P['strafe'] = max(-80, min(80, P['strafe'] + st))
    elif P['strafe'] > 0:
        P['strafe'] = max(P['strafe'] - 4, 0)
    elif P['strafe'] < 0:
        P['strafe'] = min(P['strafe'] + 4, 0)


def eff_classic(P, speed, ground):
    clr = max(768, min(1280, P['z'] - ground))
    sp = signed_angle(P['aim_pitch'])
    if sp == 0:
        e = P['eff_pitch'] & 2047
    elif sign(speed) == sign(sp):
        e = P['aim_pitch']
    else:
        e = tdiv((1024 - clr) * sp, 256) & 2047
    if sp != 0:
        P['eff_pitch'] = e
    return e


def classic_altitude_rule(P, speed, terrain):
    P['aim_pitch'] = P['pitch_f'] & 2047
    g = terrain(P['x'], P['y'])
    if speed == 0:
        return s16(P['z'] - 8) if P['z'] > g + 1024 else P['z']
    e = eff_classic(P, speed, g)
    return s16(P['z'] - pitched(e, speed)[1])


def classic_step(P, keys, knock, target, terrain, mover, analog=None):
    sx, sy, thr, dec, sl, sr, hold = keys
    stepped = False
    if analog is not None:
        P['tgt_speed'] = P['act_speed'] = sat(mul(analog, 80.0), -32768, 32767)
    if not hold:
        stepped = keys_speed(P, thr, dec)
        keys_strafe(P, sl, sr)
    P['roll_f'] = s16(P['roll_f'] + tdiv(2 * sx - P['roll_f'], 4))
    P['pitch_f'] = s16(P['pitch_f'] + tdiv(2 * sy - P['pitch_f'], 4))
    P['yaw'] = (P['yaw'] + tdiv(P['roll_f'], 8)) & 2047
    if P['act_speed'] != P['tgt_speed']:
        P['act_speed'] = s16(P['act_speed'] + 16 * sign(P['tgt_speed'] - P['act_speed']))
    P['aim_pitch'] = P['pitch_f'] & 2047
    g = terrain(P['x'], P['y'])
    if P['act_speed'] == 0:
        cand = (P['x'], P['y'], s16(P['z'] - 8) if P['z'] > g + 1024 else P['z'])
    else:
        e = eff_classic(P, P['act_speed'], g)
        h, dz = pitched(e, P['act_speed'])
        cand = move((P['x'], P['y'], s16(P['z'] - dz)), P['yaw'], h)
    if P['strafe'] != 0:
        cand = move(cand, (P['yaw'] + 512) & 2047, P['strafe'])
    if knock is not None and knock[1] != 0:
        cand = move(cand, knock[0], knock[1])
    if target is not None:
        stand_off, pt, rate, turn = target
        cand, h = steer(cand, P['yaw'], P['aim_pitch'], (P['x'], P['y'], P['z']), pt, stand_off, rate)
        if turn:
            P['yaw'] = h
    r = mover((P['x'], P['y'], P['z']), cand)
    reached = r is not None
    if not reached:
        r = (P['x'], P['y'], P['z'])
    floor = min(terrain(r[0], r[1]) + 128, 32767)
    z = max(r[2], floor)
    if reached:
        P['x'], P['y'], P['z'] = r[0], r[1], z
    idle = False
    if P['tick_ctr'] & 63 == 0:
        P['rand'] = (P['rand'] * 9377 + 9439) & 0xFFFFFFFF
        idle = P['rand'] % 11 == 0
    P['tick_ctr'] = (P['tick_ctr'] + 1) & 255
    return (r[0], r[1], z), idle, stepped


def band_eff(P, speed, band, g):
    sp = signed_angle(P['aim_pitch'])
    if speed == 0 or sp == 0:
        return
    if sign(speed) == sign(sp):
        P['eff_pitch'] = P['aim_pitch']
        return
    a = 0 if band == 0 else max(-256, min(256, tdiv((P['z'] - (g + band)) * 1024, band)))
    P['eff_pitch'] = (-tdiv(a * sp, 256)) & 2047


def classic_controls(P, R, keys, knock, leash, terrain, ceiling, gate, under):
    sx, sy, thr, dec, sl, sr, hold, full_stop, freeze = keys
    if full_stop:
        P['act_speed'] = P['tgt_speed'] = 0
    stepped = False
    if not hold:
        stepped = keys_speed(P, thr, dec)
        keys_strafe(P, sl, sr)
    rd = tdiv(2 * sx - P['roll_f'], 4)
    pd = tdiv(2 * sy - P['pitch_f'], 4)
    for _ in range(R['crank']):
        if P['roll_f'] <= 255:
            P['roll_f'] = s16(P['roll_f'] + 28)
    R['crank'] = 0
    if R['nose_down']:
        R['nose_down'] = 0
        P['pitch_f'] = 512
        P['aim_pitch'] = 512
    if freeze:
        return False, stepped
    damp = R['damp']
    if damp > 0:
        P['roll_f'] = s16(P['roll_f'] + tdiv(rd * (4 - damp), 4))
        P['pitch_f'] = s16(P['pitch_f'] + tdiv(pd * (4 - damp), 4))
    else:
        P['roll_f'] = s16(P['roll_f'] + rd)
        P['pitch_f'] = s16(P['pitch_f'] + pd)
    P['yaw'] = (P['yaw'] + tdiv(P['roll_f'], 8)) & 2047
    if P['act_speed'] != P['tgt_speed']:
        P['act_speed'] = s16(P['act_speed'] + 16 * sign(P['tgt_speed'] - P['act_speed']))
    P['aim_pitch'] = P['pitch_f'] & 2047
    band_eff(P, P['act_speed'], R['band'], terrain(P['x'], P['y']))
    if damp > 0:
        v = tdiv(P['act_speed'] * (4 - damp), 4)
    else:
        v = 0 if R['slow'] > 0 else P['act_speed']
    cand = (P['x'], P['y'], P['z'])
    if v != 0:
        h, dz = pitched(P['eff_pitch'], v)
        cand = move((P['x'], P['y'], s16(P['z'] - dz)), P['yaw'], h)
    if P['strafe'] != 0:
        if damp > 0:
            s = tdiv(P['strafe'] * (4 - damp), 4)
        else:
            s = 0 if R['slow'] > 0 else P['strafe']
        if s != 0:
            cand = move(cand, (P['yaw'] + 512) & 2047, s)
    if knock is not None and knock[1] != 0:
        cand = move(cand, knock[0], knock[1])
    cand = (u16(cand[0] + R['push_x']), u16(cand[1] + R['push_y']), s16(cand[2] + R['push_z']))
    R['push_x'] = R['push_y'] = R['push_z'] = 0
    if R['water_ctr'] > 0:
        R['water_ctr'] -= 1
    if leash is not None:
        P['yaw'] = turn_toward(P['yaw'], leash[0])
        if leash[1] != 0:
            h, dz = pitched(P['aim_pitch'], leash[1])
            cand = move(cand, leash[0], h)
            cand = (cand[0], cand[1], s16(cand[2] - dz))
    if R['damp'] > 0:
        R['damp_timer'] = (R['damp_timer'] - 1) & 255
        if R['damp_timer'] == 0:
            R['damp'] -= 1
            if R['damp'] > 0:
                R['damp_timer'] = 8
    if R['slow'] > 0:
        R['slow_timer'] = (R['slow_timer'] - 1) & 255
        if R['slow_timer'] == 0:
            R['slow'] -= 1
    pas, wet, zero = gate((P['x'], P['y'], P['z']), cand)
    if wet:
        R['water_ctr'] = (R['water_ctr'] + 1) & 255
    if zero:
        R['water_ctr'] = (R['water_ctr'] + 1) & 255
        if pas is None:
            P['tgt_speed'] = 0
    if pas is None:
        if under((P['x'], P['y'], P['z']), R['under_ceiling']):
            R['under_ceiling'] = True
            P['x'] = u16(P['x'] + (SIN[P['yaw']] >> 9))
            P['y'] = u16(P['y'] - (COS[P['yaw']] >> 9))
        else:
            R['under_ceiling'] = False
        return zero, stepped
    (nx, ny, nz), dyaw = pas
    P['yaw'] = (P['yaw'] + dyaw) & 2047
    floor = terrain(nx, ny) + R['clearance']
    if R['slow'] > 0:
        nz -= 51
    elif nz > floor:
        nz += R['descent']
    if nz < floor:
        z = floor
    else:
        top = ceiling(nx, ny)
        z = min(nz, top) if top is not None else nz
    P['x'], P['y'], P['z'] = nx, ny, max(-32768, min(32767, z))
    return False, stepped


def barrel_roll(R, bank_v, stick):
    r = abs(bank_v) & 0xFFFF
    ang = lambda: s16(R['angle'])
    stage = R['stage']
    event = False
    if stage == 0 or stage > 7:
        pass
    else:
        rate = R['rate']
        if stage == 1:
            R['angle'] = u16(r + 91)
            R['dir'] = -1 if bank_v < 0 else 1
            event = True
            rate, change = 91, -2
            R['stage'] = 2
            adv = ang() >= 1024
        elif stage == 2:
            R['angle'] = u16(R['angle'] + rate); change = -2; adv = ang() >= 1024
        elif stage == 3:
            R['angle'] = u16(R['angle'] + rate); change = 1; adv = ang() >= r + 2048
        elif stage == 4:
            R['angle'] = u16(R['angle'] + rate); change = -2; adv = ang() >= r + 2116
        elif stage == 5:
            R['angle'] = u16(R['angle'] - rate); change = 3; adv = ang() <= r + 2048
        elif stage == 6:
            R['angle'] = u16(R['angle'] - rate); change = -4; adv = ang() <= r + 2013
        else:
            R['angle'] = u16(R['angle'] + rate); change = 5; adv = ang() >= r + 2048
        rate = max(11, min(68, rate + change))
        if adv:
            R['stage'] += 1
            if R['stage'] > 3:
                rate >>= 1
        R['rate'] = rate
    if R['stage'] > 3 and (abs(stick) > 16 or R['stage'] >= 8):
        for k in R:
            R[k] = 0
        return None, True
    return (R['angle'] * R['dir']) & 2047, event


# ---------------------------------------------------------------- drivers

def laws_main():
    out = []
    for line in sys.stdin:
        a = line.split()
        if not a:
            continue
        law, args = a[0], a[1:]
        F = lambda i: from_bits(args[i])
        I = lambda i: int(args[i])
        if law == 'turn':  # pending yaw turn -> pending rate yaw
            p, rate, yaw, _ = turn_law(F(0), F(2), F(1))
            out.append(' '.join(bits(v) for v in (p, rate, yaw)))
        elif law == 'bank':
            out.append(bits(bank(F(0), F(1))))
        elif law == 'model':
            # 9 state floats, pending, boost_flag, boost, 4 input floats, 6 published ints,
            # pose (x y z yaw tgt act), terrain_flag, ground
            st = FS([F(i) for i in range(9)])
            pend = F(9)
            bf, bv = I(10), F(11)
            inp = tuple(F(i) for i in range(12, 16))
            pub = [I(i) for i in range(16, 22)]
            P = dict(x=I(22), y=I(23), z=I(24), yaw=I(25), tgt_speed=I(26), act_speed=I(27),
                     pitch_f=0, aim_pitch=0, eff_pitch=0, strafe=0)
            ticks = I(30)
            for _ in range(ticks):
                pend, rate, pos = flight_model_step(st, pend, bf, bv, inp, pub, P, I(28), I(29))
                # The World accepts the move; the controller remembers what it published.
                P['x'], P['y'], P['z'] = pos
                pub = [P['tgt_speed'], P['act_speed'], pos[0], pos[1], pos[2], P['yaw']]
            vals = ' '.join(bits(v) for v in st.out() + [pend, rate])
            ints = ' '.join(str(v) for v in (pos[0], pos[1], pos[2], P['yaw'], P['pitch_f'], P['aim_pitch'],
                                             P['act_speed'], P['tgt_speed'], P['eff_pitch']))
            out.append(vals + ' ' + ints)
        elif law == 'free':
            # 9 state floats, pending, clearance, 5 inputs, alt_enhanced, weightless, map kind,
            # map value, ticks
            st = FS([F(i) for i in range(9)])
            pend, clr = F(9), I(10)
            inp = tuple(F(i) for i in range(11, 16))
            alt, wl, kind, value, ticks = I(16), I(17), I(18), I(19), I(20)
            heights = [] if kind == 0 else [value] * 65536
            if kind == 2:
                heights[0] = 255
            rate = 0.0
            for _ in range(ticks):
                pend, rate, clr = free_flight(st, pend, clr, inp, alt, heights, wl)
            out.append(' '.join(bits(v) for v in st.out() + [pend, rate]) + ' ' + str(clr))
        elif law == 'ghost':
            st = FS([F(i) for i in range(9)])
            pend = F(9)
            inp = tuple(F(i) for i in range(10, 15)) + (I(15), I(16))
            alt, ground, ticks = I(17), F(18), I(19)
            rate = 0.0
            for _ in range(ticks):
                pend, rate = ghost(st, pend, inp, alt, ground)
            out.append(' '.join(bits(v) for v in st.out() + [pend, rate]))
        else:
            raise SystemExit('unknown law ' + law)
    sys.stdout.write('\n'.join(out) + '\n')


def classic_main(path):
    """The dump: a header line "heights <hex of 65536 bytes>", then per run a line
    "run <kind>" and per tick "k <inputs...>" then "p <pose/row fields...>"."""
    lines = open(path).read().split('\n')
    heights = bytes.fromhex(lines[0].split()[1])
    terrain = lambda x, y: heights[(y & 0xFF00) | (x >> 8)] * 32
    ceiling = lambda x, y: (heights[(y & 0xFF00) | (x >> 8)] * 32 + 2000 - 384) if heights[(y & 0xFF00) | (x >> 8)] & 1 else None

    def mover(frm, cand):
        return None if heights[(cand[1] & 0xFF00) | (cand[0] >> 8)] % 7 == 0 else cand

    def gate(frm, cand):
        h = heights[(cand[1] & 0xFF00) | (cand[0] >> 8)]
        wet = h % 5 == 0
        zero = h % 11 == 0
        if h % 13 == 0:
            return None, wet, zero
        return (cand, (h % 3) - 1), wet, zero

    def under(pos, flag):
        return (heights[(pos[1] & 0xFF00) | (pos[0] >> 8)] + (1 if flag else 0)) % 2 == 0

    P = R = BR = None
    kind = None
    ticks = 0
    pose_keys = ('rand', 'x', 'y', 'z', 'yaw', 'roll_f', 'pitch_f', 'aim_pitch', 'eff_pitch', 'act_speed',
                 'tgt_speed', 'strafe', 'tick_ctr')
    row_keys = ('damp', 'damp_timer', 'slow', 'slow_timer', 'push_x', 'push_y', 'push_z', 'water_ctr',
                'under_ceiling', 'band', 'clearance', 'descent', 'crank', 'nose_down')
    roll_keys = ('angle', 'rate', 'stage', 'dir')
    expect_out = None
    for n, line in enumerate(lines[1:], 2):
        a = line.split()
        if not a:
            continue
        if a[0] == 'run':
            kind = a[1]
            P = dict(zip(pose_keys, [int(v) for v in a[2:15]]))
            R = dict(zip(row_keys, [int(v) for v in a[15:29]]))
            BR = dict(angle=0, rate=0, stage=0, dir=0)
            continue
        if a[0] == 'k':
            v = [int(x) for x in a[1:]]
            if kind == 'step':
                keys = tuple(v[0:7])
                knock = (v[7], v[8]) if v[9] else None
                target = (v[10], (v[11], v[12], v[13]), v[14], v[15]) if v[16] else None
                analog = struct.unpack('<f', struct.pack('<I', v[18]))[0] if v[17] else None
                pos, idle, stepped = classic_step(P, keys, knock, target, terrain, mover, analog)
                got = list(pos) + [int(idle), int(stepped)]
            elif kind == 'controls':
                keys = tuple(v[0:9])
                knock = (v[9], v[10]) if v[11] else None
                leash = (v[12], v[13]) if v[14] else None
                R['crank'] += v[15]
                R['nose_down'] = v[16] or R['nose_down']
                R['push_x'], R['push_y'], R['push_z'] = v[17], v[18], v[19]
                if v[20]:
                    R['damp'], R['damp_timer'] = v[20], v[21]
                if v[22]:
                    R['slow'], R['slow_timer'] = v[22], v[23]
                stalled, stepped = classic_controls(P, R, keys, knock, leash, terrain, ceiling, gate, under)
                got = [int(stalled), int(stepped)]
            elif kind == 'roll':
                if v[2] and BR['stage'] == 0:
                    BR['stage'] = 1
                if BR['stage'] != 0:
                    angle, event = barrel_roll(BR, v[0], v[1])
                    got = [-1 if angle is None else angle, int(event)]
                else:
                    got = [-1, 0]
            else:
                raise SystemExit('unknown run kind ' + kind)
            expect_out = got
            ticks += 1
            continue
        if a[0] == 'p':
            v = [int(x) for x in a[1:]]
            mine = expect_out + [P[k] for k in pose_keys] + [int(R[k]) for k in row_keys] + [BR[k] for k in roll_keys]
            if v != mine:
                print('mismatch at line %d (%s run)\n  c++    %s\n  python %s' % (n, kind, v, mine))
                return 1
    print('%d ticks agree' % ticks)
    return 0


if __name__ == '__main__':
    if len(sys.argv) >= 2 and sys.argv[1] == 'laws':
        laws_main()
    elif len(sys.argv) >= 3 and sys.argv[1] == 'classic':
        sys.exit(classic_main(sys.argv[2]))
    else:
        sys.exit(__doc__)
