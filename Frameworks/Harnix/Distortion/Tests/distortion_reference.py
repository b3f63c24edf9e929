"""Reference results for the distortion effects' tests, from numpy and scipy.

tone F FS FREQ...   the magnitude (dB) of the drive shaper's tone filter at F Hz: the first-order
                    bilinear low-pass A (1 + z^-1) / (1 + (2A - 1) z^-1), A = 1 / (cot(pi F / FS) + 1)
shelf G F S FS FREQ...  the magnitude (dB) of the clip distortion's dry path at Mix 0: the one-pole sum
                        filter at S Hz, c = 1 - exp(-2 pi S / FS), then the first-order high shelf of
                        G dB at F Hz (the corner lowered by the gain for cuts)
"""
import os
import sys

import numpy as np
from scipy import signal

# The request loop is the framework tests' own.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "Tests"))
from reference_responses import serve  # noqa: E402


def tone(argv):
    f, fs = float(argv[0]), float(argv[1])
    freqs = np.asarray([float(v) for v in argv[2:]])
    a = 1.0 / (1.0 / np.tan(np.pi * f / fs) + 1.0)
    _, h = signal.freqz([a, a], [1.0, 2.0 * a - 1.0], worN=freqs, fs=fs)
    return 20.0 * np.log10(np.abs(h))


def shelf(argv):
    g_db, f, s, fs = (float(v) for v in argv[:4])
    freqs = np.asarray([float(v) for v in argv[4:]])
    c = 1.0 - np.exp(-2.0 * np.pi * s / fs)
    _, h_sum = signal.freqz([c], [1.0, -(1.0 - c)], worN=freqs, fs=fs)
    g = 10.0 ** (g_db / 20.0) - 1.0
    corner = f * (1.0 + g) if g < 0.0 else f
    t = 1.0 / np.tan(np.pi * corner / fs)
    e = g * t / (t + 1.0)
    fb = 1.0 - 2.0 * t / (t + 1.0)
    # y = s + e (1 - z^-1) / (1 + fb z^-1) s
    _, h_shelf = signal.freqz([1.0 + e, fb - e], [1.0, fb], worN=freqs, fs=fs)
    return 20.0 * np.log10(np.abs(h_sum * h_shelf))


def answer(request):
    return {"tone": tone, "shelf": shelf}[request[0]](request[1:])


if __name__ == "__main__":
    serve(answer, sys.argv[1:])
