"""The auto-filter's ladder as a linear system, from scipy: four first-order stages
g(1 + z^-1) / (1 + q z^-1) in a loop fed back through r z^-1, with g, q and r as the unit
derives them from cutoff and resonance (in percent). The soft clip is left out, so the model
holds for small signals.

mag FS CUTOFF RESONANCE F...   magnitude in dB at the frequencies F
corner FS CUTOFF               frequency in Hz where the response without resonance is 3 dB down

Several requests may be given at once, separated by "--"; the answers follow one another.
"""
import os
import sys

import numpy as np
from scipy import optimize, signal

# The request loop is the effect framework tests' own.
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "Frameworks", "Harnix", "Tests"))
from reference_responses import serve  # noqa: E402


def ladder(fs, cutoff, resonance):
    e = cutoff * 0.00825707085
    fc = 60.0 * 10.0 ** (3.0 * e)
    fn = min(2.0 * fc / fs, 1.0)
    q = 3.6 * fn - 1.6 * fn * fn - 1.0
    g = (q + 1.0) * 0.5
    r = resonance * 0.0095 * np.exp((1.0 - g) * 1.386249)
    b, a = np.array([g, g]), np.array([1.0, q])
    b4, a4 = b, a
    for _ in range(3):
        b4, a4 = np.convolve(b4, b), np.convolve(a4, a)
    numerator = np.append(b4, 0.0)
    denominator = np.append(a4, 0.0) + r * np.append(0.0, b4)
    return numerator, denominator


def magnitude_db(fs, cutoff, resonance, freqs):
    b, a = ladder(fs, cutoff, resonance)
    _, h = signal.freqz(b, a, worN=np.asarray(freqs, dtype=float), fs=fs)
    return 20.0 * np.log10(np.abs(h))


def answer(argv):
    kind, fs = argv[0], float(argv[1])
    if kind == "mag":
        return magnitude_db(fs, float(argv[2]), float(argv[3]), [float(f) for f in argv[4:]])
    cutoff = float(argv[2])
    target = -10.0 * np.log10(2.0)
    return [optimize.brentq(lambda f: magnitude_db(fs, cutoff, 0.0, [f])[0] - target, 1.0, fs / 2 - 1.0)]


if __name__ == "__main__":
    serve(answer, sys.argv[1:])
