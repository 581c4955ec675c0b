#!/usr/bin/python3
"""Independent model of the view-projection matrix, built with numpy from the camera's axes and
the table of the matrix rows.

Usage: camera_oracle.py < JSON, a list of {"camera": [x, y, z, yaw, pitch, roll, vfov],
"aspect": a, "matrix": 16 floats, four columns of four}. Exits 1 when an entry differs from the
model by more than 2e-5 relative to the largest entry of its row.
"""
import json
import sys

import numpy as np

NEAR, FAR = 0.05, 600.0


def model(camera, aspect):
    x, y, z, yaw, pitch, roll, vfov = camera
    sy, cy, sp, cp, sr, cr = np.sin(yaw), np.cos(yaw), np.sin(pitch), np.cos(pitch), np.sin(roll), np.cos(roll)
    forward = np.array([sy * cp, sp, -cy * cp])
    right0 = np.array([cy, 0.0, sy])
    up0 = np.array([-sy * sp, cp, cy * sp])
    right = cr * right0 - sr * up0
    up = sr * right0 + cr * up0
    eye = np.array([x, y, z])
    f = 1.0 / np.tan(vfov / 2.0)
    k = FAR / (FAR - NEAR)
    rows = [
        np.append(right * f / aspect, -right.dot(eye) * f / aspect),
        np.append(up * f, -up.dot(eye) * f),
        np.append(forward * k, -forward.dot(eye) * k - k * NEAR),
        np.append(forward, -forward.dot(eye)),
    ]
    return np.array(rows)


def main():
    worst = 0.0
    cases = json.load(sys.stdin)
    for case in cases:
        want = model(case["camera"], case["aspect"])
        got = np.array(case["matrix"]).reshape(4, 4).T  # columns to rows
        scale = np.maximum(np.abs(want).max(axis=1, keepdims=True), 1.0)
        worst = max(worst, float((np.abs(got - want) / scale).max()))
    print(f"view_projection: {len(cases)} cameras, worst relative difference {worst:.3g}")
    sys.exit(0 if worst <= 2e-5 else 1)


main()
