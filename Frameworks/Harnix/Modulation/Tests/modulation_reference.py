"""Reference responses for the modulation effects' tests, from numpy and scipy.

Several requests may be given at once, separated by "--"; each prints one line of numbers:

allpass C STAGES FS F...        magnitude (dB) and phase (rad) of STAGES first-order all-passes
                                y = c·x − m; m = x − c·y, at the frequencies F (pairs per F)
comb D M FB FS F...             magnitude (dB) of (1 − m) + m·z^−D with feedback FB of the tap
fir FS B0 B1 B2 F...            magnitude (dB) of the three-tap FIR B0 + B1·z^−1 + B2·z^−2
"""
import sys

import numpy as np
from scipy import signal


def freqz_db(b, a, fs, freqs):
    _, h = signal.freqz(b, a, worN=np.asarray(freqs, dtype=float), fs=fs)
    return h


def answer(argv):
    kind = argv[0]
    if kind == "allpass":
        c, stages, fs = float(argv[1]), int(argv[2]), float(argv[3])
        freqs = [float(f) for f in argv[4:]]
        # y[n] = c·x[n] − m[n−1]; m[n] = x[n] − c·y[n]  ⇒  H(z) = (c − z⁻¹) / (1 − c·z⁻¹), one stage
        # raised to the power: the expanded polynomial of many poles near 1 is ill-conditioned.
        h = freqz_db([c, -1.0], [1.0, -c], fs, freqs) ** stages
        return np.column_stack([20.0 * np.log10(np.abs(h)), np.unwrap(np.angle(h))]).ravel()
    if kind == "comb":
        d, m, fb, fs = int(argv[1]), float(argv[2]), float(argv[3]), float(argv[4])
        freqs = [float(f) for f in argv[5:]]
        # tap = z^−D (x + fb·tap) ⇒ tap = z^−D x / (1 − fb z^−D); y = (1 − m) x + m tap
        a = np.zeros(d + 1)
        a[0], a[d] = 1.0, -fb
        b = np.zeros(d + 1)
        b[0] = 1.0 - m
        b[d] = m - (1.0 - m) * fb
        return 20.0 * np.log10(np.abs(freqz_db(b, a, fs, freqs)))
    if kind == "fir":
        fs = float(argv[1])
        b = [float(v) for v in argv[2:5]]
        freqs = [float(f) for f in argv[5:]]
        return 20.0 * np.log10(np.abs(freqz_db(b, [1.0], fs, freqs)))
    raise SystemExit("unknown request " + kind)


if __name__ == "__main__":
    request = []
    for word in sys.argv[1:] + ["--"]:
        if word != "--":
            request.append(word)
            continue
        if request:
            print(" ".join(repr(float(v)) for v in answer(request)))
        request = []
