#!/usr/bin/env python3
"""CD-audio sample conversion and per-sector measurements, checked against signals made by sox
and measurements computed independently with numpy.

usage: redbook_oracle.py TEST_BINARY
"""
import os
import subprocess
import sys
import tempfile

import numpy as np

SOX_SIGNALS = {
    # name: sox effects after "sox -n -r 44100 -c 2 -b 16 -e signed-integer -t raw FILE"
    "sine": ["synth", "1", "sine", "440", "vol", "0.6"],
    "noise": ["synth", "1", "whitenoise", "whitenoise", "vol", "0.4"],  # independent channels
    "inverted": ["synth", "1", "sine", "300", "vol", "0.5", "remix", "1", "1v-1"],
    "left_only": ["synth", "1", "sine", "1000", "vol", "0.9", "remix", "1", "0"],
    "chirp_noise": ["synth", "1", "sine", "100-8000", "synth", "1", "pinknoise", "mix", "vol", "0.3"],
}


def features(samples, block, limit):
    out = []
    count = min(len(samples) // block, limit) if block else 0
    for b in range(count):
        x = samples[b * block:(b + 1) * block].astype(np.float64)
        n = len(x)
        rms = np.sqrt(np.sum(x * x) / n)
        neg = x < 0
        zcr = np.count_nonzero(neg[1:] != neg[:-1]) / n
        left, right = x[0::2], x[1::2]
        m = min(len(left), len(right))
        if m == 0:
            corr = 0.0
        else:
            el, er = left.sum() / m, right.sum() / m
            c = np.sum((left[:m] - el) * (right[:m] - er))
            gl = np.sum((left - el) ** 2)
            gr = np.sum((right - er) ** 2)
            corr = c / np.sqrt(gl * gr) if gl * gr > 0 else 0.0
        out.append((np.float32(rms), np.float32(zcr), np.float32(corr)))
    return out


def importer_features(binary, path, block, limit):
    env = dict(os.environ)
    env.update(RUV_TEST_REDBOOK_RAW=path, RUV_TEST_REDBOOK_BLOCK=str(block), RUV_TEST_REDBOOK_LIMIT=str(limit))
    out = subprocess.run([binary, "--gtest_filter=ImportRedbookOracle.DISABLED_PrintFeatures",
                          "--gtest_also_run_disabled_tests"], env=env, capture_output=True, text=True,
                         check=True).stdout
    return [tuple(np.float32(v) for v in line[3:].split()) for line in out.splitlines() if line.startswith("@@ ")]


def main():
    binary = sys.argv[1]
    passed = failed = 0
    with tempfile.TemporaryDirectory() as tmp:
        for name, effects in SOX_SIGNALS.items():
            path = os.path.join(tmp, name + ".raw")
            subprocess.run(["sox", "-D", "-n", "-r", "44100", "-c", "2", "-b", "16", "-e", "signed-integer", "-t", "raw",
                            path] + effects, check=True)
            if name == "noise":
                with open(path, "ab") as f:
                    f.write(b"\x7f")  # an odd trailing byte is dropped
            raw = open(path, "rb").read()
            samples = np.frombuffer(raw[: len(raw) // 2 * 2], dtype="<i2")
            for block, limit in ((1176, 300), (1175, 300), (1176, 5)):
                want = features(samples, block, limit)
                got = importer_features(binary, path, block, limit)
                ok = len(want) == len(got) and len(want) > 0
                for i, (w, g) in enumerate(zip(want, got)):
                    if not (np.isclose(g[0], w[0], rtol=1e-6, atol=1e-3) and g[1] == w[1]
                            and abs(float(g[2]) - float(w[2])) <= 1e-5):
                        print(f"{name} block {block} #{i}: importer {g}, numpy {w}")
                        ok = False
                        break
                if ok:
                    passed += 1
                else:
                    print(f"{name} block {block}: {len(got)} measurements, numpy {len(want)}")
                    failed += 1
            # Sanity of the signals themselves: what each was made to show.
            first = features(samples, 1176, 1)[0]
            print(f"{name}: rms {first[0]:.1f} zcr {first[1]:.3f} lr {first[2]:.3f}")
            expect = {"sine": lambda f: f[2] > 0.999, "inverted": lambda f: f[2] < -0.999,
                      "noise": lambda f: f[1] > 0.4 and abs(f[2]) < 0.2, "left_only": lambda f: f[2] == 0.0,
                      "chirp_noise": lambda f: f[0] > 0}[name]
            if expect(first):
                passed += 1
            else:
                print(f"{name}: signal does not show what it was made for")
                failed += 1
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
