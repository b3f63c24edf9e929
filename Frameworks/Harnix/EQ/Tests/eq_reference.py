"""Reference magnitudes for the equalizer tests: each filter's own difference
equation, designed here from the same formulas in double precision, through
scipy's freqz.

Several requests may be given at once, separated by "--"; each prints one line
of magnitudes in dB at the frequencies F.

cut high|low N F FS F...        N first-order bilinear sections at the corrected section frequency
shelf1 low|high F G FS F...     1 + G x first-order low-pass (high-pass), with the cut correction
shelf2 low|high F G S FS F...   shelf-slope biquad
peak F G Q FS F...              1 + G x bilinear band-pass with the cut and bandwidth corrections
"""
import os
import sys

import numpy as np
from scipy import signal

# The request loop and the magnitude of a transfer function are the framework tests' own.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "Tests"))
from reference_responses import magnitude_db, serve  # noqa: E402

PI = 3.14159265359
HIGH_FACTOR = [1, 1, 1.55, 1.95, 2.3, 2.55, 2.83, 3.05, 3.26, 3.47, 3.65, 3.82, 4.1]
LOW_FACTOR = HIGH_FACTOR[:12] + [4.0]


def first_order(kind, f, fs):
    t = 1.0 / np.tan(f * PI / fs)
    if kind == "high":
        a = t / (t + 1.0)
        return [a, -a], [1.0, 1.0 - 2.0 * a]
    a = 1.0 / (t + 1.0)
    return [a, a], [1.0, 2.0 * a - 1.0]


def cut(kind, n, f, fs):
    half = fs / 2.0
    if kind == "high":
        k = HIGH_FACTOR[n]
        section = f / (1.0 + (k - 1.0) * (half - f) / half)
    else:
        k = LOW_FACTOR[n]
        section = f * k if f < 1000.0 else f * (1.0 + (k - 1.0) * ((f - half) / (1000.0 - half)) ** 2)
    return first_order(kind, section, fs)


def shelf1(kind, f, g, fs):
    G = 10.0 ** (g / 20.0) - 1.0
    corner = f
    if g < 0:
        corner = (fs / PI) * np.arctan(PI * f / (fs * (G + 1.0))) if kind == "low" else f * (G + 1.0)
    b, a = first_order("low" if kind == "low" else "high", corner, fs)
    # 1 + G * b/a = (a + G b) / a
    return np.polyadd(a, G * np.asarray(b)), a


def shelf2(kind, f, g, s, fs):
    A = 10.0 ** (g / 40.0)
    w0 = 2.0 * PI * f / fs
    sn, cs = np.sin(w0), np.cos(w0)
    beta = sn * np.sqrt((A * A + 1.0) / s - (A - 1.0) ** 2)
    if kind == "low":
        b = [A * ((A + 1) - (A - 1) * cs + beta), 2 * A * ((A - 1) - (A + 1) * cs), A * ((A + 1) - (A - 1) * cs - beta)]
        a = [(A + 1) + (A - 1) * cs + beta, -2 * ((A - 1) + (A + 1) * cs), (A + 1) + (A - 1) * cs - beta]
    else:
        b = [A * ((A + 1) + (A - 1) * cs + beta), -2 * A * ((A - 1) + (A + 1) * cs), A * ((A + 1) + (A - 1) * cs - beta)]
        a = [(A + 1) - (A - 1) * cs + beta, 2 * ((A - 1) - (A + 1) * cs), (A + 1) - (A - 1) * cs - beta]
    return b, a


def peak(f, g, q, fs):
    G = 10.0 ** (g / 20.0) - 1.0
    if g < 0:
        q = q * (G + 1.0)
    w = PI * f / fs
    q = q * w / np.tan(w)
    # The analog band-pass (s/Q)/(s^2 + s/Q + 1), prewarped to f, through the bilinear transform.
    wa = 2.0 * fs * np.tan(w)
    bb, ab = signal.bilinear([wa / q, 0.0], [1.0, wa / q, wa * wa], fs)
    return np.polyadd(ab, G * np.asarray(bb)), ab


def answer(argv):
    kind = argv[0]
    if kind == "cut":
        # n identical sections: the section's magnitude to the n-th (expanding the product would
        # lose the deep stop band to rounding).
        b, a = cut(argv[1], int(argv[2]), float(argv[3]), float(argv[4]))
        return int(argv[2]) * magnitude_db(b, a, float(argv[4]), [float(x) for x in argv[5:]])
    elif kind == "shelf1":
        b, a = shelf1(argv[1], float(argv[2]), float(argv[3]), float(argv[4]))
        fs, freqs = float(argv[4]), argv[5:]
    elif kind == "shelf2":
        b, a = shelf2(argv[1], float(argv[2]), float(argv[3]), float(argv[4]), float(argv[5]))
        fs, freqs = float(argv[5]), argv[6:]
    elif kind == "peak":
        b, a = peak(float(argv[1]), float(argv[2]), float(argv[3]), float(argv[4]))
        fs, freqs = float(argv[4]), argv[5:]
    else:
        raise SystemExit(f"unknown kind {kind}")
    return magnitude_db(b, a, fs, [float(x) for x in freqs])


if __name__ == "__main__":
    serve(answer, sys.argv[1:])
