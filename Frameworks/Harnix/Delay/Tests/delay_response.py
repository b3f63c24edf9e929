# Magnitude in dB of the delay effects' echo filters at given frequencies.
#   tape RATE G A1 A2 F1 F2 ...      1.5 × g(1 - z^-2) / (1 + a1 z^-1 + a2 z^-2): small-signal saturator and band-pass
#   stereo RATE CHI CLO F1 F2 ...     one-pole high cut c / (1 - (1 - c) z^-1), then the one-pole low cut's high-pass
import sys
import numpy as np
from scipy import signal

kind, rate = sys.argv[1], float(sys.argv[2])
if kind == "tape":
    g, a1, a2 = (float(v) for v in sys.argv[3:6])
    freqs = np.array([float(v) for v in sys.argv[6:]])
    _, h = signal.freqz([1.5 * g, 0.0, -1.5 * g], [1.0, a1, a2], worN=freqs, fs=rate)
else:
    chi, clo = float(sys.argv[3]), float(sys.argv[4])
    freqs = np.array([float(v) for v in sys.argv[5:]])
    # y += chi (x - y); e = y - s; s += clo e  =>  E = Y (1 - z^-1) / (1 - (1 - clo) z^-1)
    num = np.convolve([chi], [1.0, -1.0])
    den = np.convolve([1.0, -(1.0 - chi)], [1.0, -(1.0 - clo)])
    _, h = signal.freqz(num, den, worN=freqs, fs=rate)
print(" ".join("%.6f" % v for v in 20 * np.log10(np.abs(h))))
