# Magnitude in dB of the auto-filter's two filter kinds at given frequencies.
#   ladder RATE A B F1 F2 ...  four stages of b(1 + 0.3 z^-1) / (1 + a z^-1)
#   svf RATE F Q TAP F1 F2 ... the state-variable recursion as a state-space system, output TAP
#                              (0 high, 1 band, 2 low)
import sys
import numpy as np
from scipy import signal

kind, rate = sys.argv[1], float(sys.argv[2])
if kind == "ladder":
    a, b = float(sys.argv[3]), float(sys.argv[4])
    freqs = np.array([float(v) for v in sys.argv[5:]])
    num = np.array([b, 0.3 * b])
    den = np.array([1.0, a])
    num4, den4 = num, den
    for _ in range(3):
        num4, den4 = np.convolve(num4, num), np.convolve(den4, den)
    _, h = signal.freqz(num4, den4, worN=freqs, fs=rate)
else:
    f, q, tap = float(sys.argv[3]), float(sys.argv[4]), int(sys.argv[5])
    freqs = np.array([float(v) for v in sys.argv[6:]])
    # States: band, low. band' = (1 - fq) band - f low + f x; low' = low + f band'.
    A = np.array([[1 - f * q, -f], [f * (1 - f * q), 1 - f * f]])
    B = np.array([[f], [f * f]])
    if tap == 0:
        C, D = np.array([[-q, -1.0]]), np.array([[1.0]])
    elif tap == 1:
        C, D = A[0:1, :], B[0:1, :]
    else:
        C, D = A[1:2, :], B[1:2, :]
    num, den = signal.ss2tf(A, B, C, D)
    _, h = signal.freqz(num[0], den, worN=freqs, fs=rate)
print(" ".join("%.6f" % v for v in 20 * np.log10(np.abs(h))))
