"""Reference results for the effect framework's tests, from numpy and scipy.

Several requests may be given at once, separated by "--"; each prints one line.

fft PATH                      forward DFT (numpy) of the float32 interleaved complex points in PATH
butter ORDER FC TYPE FS F...  Butterworth magnitude (dB) at the frequencies F
shelf KIND F0 GAIN S FS F...  cookbook shelving magnitude (dB), KIND low or high
bandpass F0 Q FS F...         bilinear band pass (peak 0 dB) magnitude (dB)
svf F Q MODE FS F...          state-variable recursion's magnitude (dB) through its state-space form
"""
import sys

import numpy as np


def magnitude_db(b, a, fs, freqs):
    from scipy import signal

    _, h = signal.freqz(b, a, worN=np.asarray(freqs, dtype=float), fs=fs)
    return 20.0 * np.log10(np.abs(h))


def answer(argv):
    kind = argv[0]
    if kind == "fft":
        data = np.fromfile(argv[1], dtype=np.float32).astype(np.float64)
        spectrum = np.fft.fft(data[0::2] + 1j * data[1::2])
        return np.column_stack([spectrum.real, spectrum.imag]).ravel()
    from scipy import signal
    if kind == "butter":
        order, fc, btype, fs = int(argv[1]), float(argv[2]), argv[3], float(argv[4])
        b, a = signal.butter(order, fc, btype=btype, fs=fs)
        result = magnitude_db(b, a, fs, [float(f) for f in argv[5:]])
    elif kind == "shelf":
        shelf, f0, gain, slope, fs = argv[1], float(argv[2]), float(argv[3]), float(argv[4]), float(argv[5])
        A = 10.0 ** (gain / 40.0)
        w0 = 2.0 * np.pi * f0 / fs
        alpha = np.sin(w0) / 2.0 * np.sqrt((A + 1.0 / A) * (1.0 / slope - 1.0) + 2.0)
        c, s2 = np.cos(w0), 2.0 * np.sqrt(A) * alpha
        if shelf == "low":
            b = [A * ((A + 1) - (A - 1) * c + s2), 2 * A * ((A - 1) - (A + 1) * c), A * ((A + 1) - (A - 1) * c - s2)]
            a = [(A + 1) + (A - 1) * c + s2, -2 * ((A - 1) + (A + 1) * c), (A + 1) + (A - 1) * c - s2]
        else:
            b = [A * ((A + 1) + (A - 1) * c + s2), -2 * A * ((A - 1) + (A + 1) * c), A * ((A + 1) + (A - 1) * c - s2)]
            a = [(A + 1) - (A - 1) * c + s2, 2 * ((A - 1) - (A + 1) * c), (A + 1) - (A - 1) * c - s2]
        result = magnitude_db(b, a, fs, [float(f) for f in argv[6:]])
    elif kind == "bandpass":
        f0, q, fs = float(argv[1]), float(argv[2]), float(argv[3])
        w0 = 2.0 * fs * np.tan(np.pi * f0 / fs)
        b, a = signal.bilinear([w0 / q, 0.0], [1.0, w0 / q, w0 * w0], fs)
        result = magnitude_db(b, a, fs, [float(f) for f in argv[4:]])
    elif kind == "svf":
        f, q, mode, fs = float(argv[1]), float(argv[2]), int(argv[3]), float(argv[4])
        A = [[1 - f * q, -f], [f * (1 - f * q), 1 - f * f]]
        B = [[f], [f * f]]
        outputs = {0: ([-q, -1.0], 1.0), 1: (A[0], f), 3: (A[1], f * f)}
        C, D = outputs[mode]
        b, a = signal.ss2tf(A, B, [C], [[D]])
        result = magnitude_db(b[0], a, fs, [float(x) for x in argv[5:]])
    else:
        raise SystemExit(f"unknown kind {kind}")
    return result


def serve(answer, argv):
    """Answers each request of argv (separated by "--") with one line of values."""
    request = []
    for word in argv + ["--"]:
        if word != "--":
            request.append(word)
            continue
        if request:
            print(" ".join(f"{value:.9g}" for value in answer(request)))
        request = []


if __name__ == "__main__":
    serve(answer, sys.argv[1:])
