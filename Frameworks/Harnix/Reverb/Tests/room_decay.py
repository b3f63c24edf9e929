# Reverberation time of an impulse response by Schroeder's backward integration.
#   room_decay.py FILE RATE LOW HIGH
# FILE holds native float32 samples; the response is band-passed LOW..HIGH Hz (4th-order
# Butterworth, forward and backward), its energy integrated from the end, and the decay from
# -5 to -25 dB fitted by a line; the time it takes to fall 60 dB at that slope is printed.
import sys
import numpy as np
from scipy import signal

path, rate, low, high = sys.argv[1], float(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4])
h = np.fromfile(path, dtype=np.float32).astype(np.float64)
sos = signal.butter(4, [low, high], btype="bandpass", fs=rate, output="sos")
band = signal.sosfiltfilt(sos, h)
energy = np.cumsum(band[::-1] ** 2)[::-1]
edc = 10.0 * np.log10(energy / energy[0])
start = np.argmax(edc <= -5.0)
stop = np.argmax(edc <= -25.0)
t = np.arange(start, stop) / rate
slope, _ = np.polyfit(t, edc[start:stop], 1)
print("%.6f" % (-60.0 / slope))
