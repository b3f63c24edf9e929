"""Reference results for the distortion effects' tests, from numpy and scipy.

tone F FS FREQ...   the magnitude (dB) of the drive shaper's tone filter at F Hz: the first-order
                    bilinear low-pass A (1 + z^-1) / (1 + (2A - 1) z^-1), A = 1 / (cot(pi F / FS) + 1)
"""
import sys

import numpy as np
from scipy import signal


def tone(argv):
    f, fs = float(argv[0]), float(argv[1])
    freqs = np.asarray([float(v) for v in argv[2:]])
    a = 1.0 / (1.0 / np.tan(np.pi * f / fs) + 1.0)
    _, h = signal.freqz([a, a], [1.0, 2.0 * a - 1.0], worN=freqs, fs=fs)
    return 20.0 * np.log10(np.abs(h))


def main():
    requests = {"tone": tone}
    words = sys.argv[1:]
    while words:
        cut = words.index("--") if "--" in words else len(words)
        request, words = words[:cut], words[cut + 1:]
        print(" ".join("%.9g" % v for v in requests[request[0]](request[1:])))


if __name__ == "__main__":
    main()
