"""Model of the pitch shifter where it is a linear filter, for its tests.

pitch RATE N SEMITONES MIX DELAY_MS CROSSFADE...
    for each setting (semitones 0 or below, cents 0), the first N output
    samples for a unit impulse: the critically damped two-pole low-pass
    1 / (0.6436 s + 1)^2 (bilinear, -3 dB at RATE / (4 ratio) before a shift up,
    ratio RATE / 2 after a shift down) over the dry path and, at ratio 1, the
    wet path delayed by the write lead int(L + 10 + X), L = RATE DELAY / 1000,
    X = L CROSSFADE / 100. Below ratio 1 only MIX 0 is a filter.
"""
import sys

import numpy as np
from scipy import signal


def two_pole(fc, rate):
    k = 1.0 / np.tan(np.pi * fc / rate)
    d = 1.0 + 1.2872 * k + 0.4142 * k * k
    return [1 / d, 2 / d, 1 / d], [1.0, 2 * (1 - 0.4142 * k * k) / d, (1 - 1.2872 * k + 0.4142 * k * k) / d]


def pitch(rate, n, semitones, mix, delay, crossfade):
    ratio = 2.0 ** (semitones / 12.0)
    x = np.full(n, 1e-10)
    x[0] += 1.0
    wet, dry = mix / 100.0, 1.0 - mix / 100.0
    if ratio >= 1.0:
        f = signal.lfilter(*two_pole(rate / (4 * ratio), rate), x)
        length = rate * delay / 1000.0
        lead = int(length + 10 + length * crossfade / 100.0)
        delayed = np.concatenate([np.zeros(lead), f[:n - lead]])
        return dry * f + wet * delayed
    return signal.lfilter(*two_pole(ratio * rate / 2, rate), dry * x)


def main():
    if sys.argv[1] != "pitch":
        sys.exit(2)
    args = [float(a) for a in sys.argv[2:]]
    rate, n = args[0], int(args[1])
    settings = [args[i:i + 4] for i in range(2, len(args), 4)]
    out = np.concatenate([pitch(rate, n, *s) for s in settings])
    print(" ".join(f"{v:.9e}" for v in out))


if __name__ == "__main__":
    main()
