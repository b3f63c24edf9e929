"""Models of the special effects' filters, for their tests.

spread RATE N (LOWER UPPER ORDER LOW_INT UPP_INT)...
    for each design, the first N samples of the spread signal s (left out minus
    left in) for a unit impulse on the left input, from the band design written
    out afresh here.

exciter RATE COUNT F1 .. FCOUNT SPLIT...
    for each split, 20 log10(1 - |H|) at each frequency, H the split low-pass
    a (1 + z^-1) / (1 + c z^-1) with a = 1 / (1 + cot(pi SPLIT / RATE)), c = 2a - 1.
"""
import sys

import numpy as np
from scipy import signal


def spread(rate, lower, upper, order, low_int, upp_int, n):
    if lower == upper:
        lower *= 0.95
    lower, upper = min(lower, upper), max(lower, upper)
    ratio = (upper / lower) ** (1.0 / order)
    step = (upp_int - low_int) * 0.01 / (order - 1)
    x = np.zeros(n)
    x[0] = 1.0
    s = np.zeros(n)
    for k in range(int(order)):
        center = lower * ratio ** k
        b = 2 * np.pi * center * (ratio - 1) / rate
        r = 1 - b / 2
        b0 = (1 - r * r) / 2 * (-1 if k % 2 else 1)
        g = b0 * (low_int * 0.01 + k * step)
        a1 = -(1 + r * r) * np.cos(2 * np.pi * center / rate)
        s += signal.lfilter([g, 0.0, -g], [1.0, a1, r * r], x)
    return s


def exciter(rate, split, freqs):
    a = 1.0 / (1.0 + 1.0 / np.tan(np.pi * split / rate))
    c = 2 * a - 1
    _, h = signal.freqz([a, a], [1.0, c], worN=np.asarray(freqs), fs=rate)
    return 20 * np.log10(1 - np.abs(h))


def main():
    mode = sys.argv[1]
    args = [float(a) for a in sys.argv[2:]]
    if mode == "spread":
        rate, n = args[0], int(args[1])
        designs = [args[i:i + 5] for i in range(2, len(args), 5)]
        out = np.concatenate([spread(rate, *d, n) for d in designs])
    elif mode == "exciter":
        rate, count = args[0], int(args[1])
        freqs = args[2:2 + count]
        out = np.concatenate([exciter(rate, split, freqs) for split in args[2 + count:]])
    else:
        sys.exit(2)
    print(" ".join(f"{v:.9e}" for v in out))


if __name__ == "__main__":
    main()
