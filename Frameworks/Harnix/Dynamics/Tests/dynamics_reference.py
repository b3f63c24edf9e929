"""Reference results for the dynamics effects' tests, from numpy and scipy.

Several requests may be given at once, separated by "--"; each prints one line.

curve T R K G D A LEVEL...   the compressor's static gain (dB) at key levels (linear), from the curve's
                             formula in double precision: threshold T (dB), ratio R, knee K, gain G (dB),
                             detection D (0 peak), auto gain A (0 off)
detector F FS FREQ...        the de-esser's detector path as its monitor plays it (dB): two band-pass
                             sections at F (the monitor divides the sensitivity's gain out again)
cut T F FS FREQ...           the de-esser's fully faded-in band cut (dB): 1 + (g - 1) times two band-pass
                             sections at F, g = 10^(T/20)
"""
import os
import sys

import numpy as np

# The request loop and the magnitude of a transfer function are the framework tests' own.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "Tests"))
from reference_responses import magnitude_db, serve  # noqa: E402


def curve(argv):
    t, r, k, g, d, a = (float(v) for v in argv[:6])
    levels = np.asarray([float(v) for v in argv[6:]])
    start = 10.0 ** (t / 20.0)
    if k != 0.0:
        start *= (1.0 / (k + 1.0)) * ((1.0 - 1.0 / r) if r >= 1.0 else (1.0 - r))
    e = k + 1.0

    def entry(level):
        level = min(level, 1.0)  # above full scale the table's last entry
        if start <= 0.0:
            return 1.0
        x = level / start
        if x <= 1.0:
            return 1.0
        if r >= 1.0:
            return 1.0 - (1.0 - x ** -(1.0 - 1.0 / r)) ** e
        return (x ** ((1.0 - r) / e) - 1.0) ** e + 1.0

    out = 10.0 ** (g / 20.0)
    if a != 0.0:
        out /= entry(1.0)
        if d != 0.0:
            out *= 0.5 / r + 0.5
    return np.array([20.0 * np.log10(out * entry(level)) for level in levels])


def band_pass(f, fs, width):
    """One section b(1 - z^-2) / (1 + a1 z^-1 + a2 z^-2) as the de-esser builds it."""
    w = np.pi * f / fs
    k = f / ((fs / np.pi) * np.tan(w))
    q = width * k
    c = np.cos(w) / np.sin(w)
    d = 1.0 + c / q + c * c
    b = (c / q) / d
    return b, np.array([1.0, 2.0 * (1.0 - c * c) / d, 1.0 - 2.0 * b])


def answer(argv):
    kind = argv[0]
    if kind == "curve":
        return curve(argv[1:])
    if kind == "detector":
        f, fs = float(argv[1]), float(argv[2])
        b, a = band_pass(f, fs, 1.2)
        numerator = b * b * np.convolve([1.0, 0.0, -1.0], [1.0, 0.0, -1.0])
        return magnitude_db(numerator, np.convolve(a, a), fs, [float(x) for x in argv[3:]])
    if kind == "cut":
        t, f, fs = float(argv[1]), float(argv[2]), float(argv[3])
        g = 10.0 ** (t / 20.0)
        b, a = band_pass(f, fs, 1.2 * g)
        denominator = np.convolve(a, a)
        band = b * b * (g - 1.0) * np.convolve([1.0, 0.0, -1.0], [1.0, 0.0, -1.0])
        return magnitude_db(denominator + band, denominator, fs, [float(x) for x in argv[4:]])
    if kind == "crossover":
        # The sum of the bands: the input less the cascade of first-order bilinear low-passes,
        # one per crossover, the last at 20 Hz.
        fs, count = float(argv[1]), int(argv[2])
        numerator, denominator = np.array([1.0]), np.array([1.0])
        for f in [float(x) for x in argv[3 : 3 + count]]:
            t = np.tan(np.pi * f / fs)
            numerator = np.convolve(numerator, [t / (1.0 + t), t / (1.0 + t)])
            denominator = np.convolve(denominator, [1.0, (t - 1.0) / (t + 1.0)])
        return magnitude_db(denominator - numerator, denominator, fs, [float(x) for x in argv[3 + count :]])
    raise SystemExit(f"unknown kind {kind}")


if __name__ == "__main__":
    serve(answer, sys.argv[1:])
