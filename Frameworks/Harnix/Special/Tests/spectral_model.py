"""Models of the spectral effects and their peers, for their tests.

Signals travel as raw native float32 files; results are printed as numbers.

denoise IN RATE THRESHOLD REDUCE TYPE FREQ_SMOOTHING TIME_SMOOTHING SLOPE
    the noise reducer's output for the mono signal IN, written out afresh with
    numpy's transform in double precision.

gate IN RATE THRESHOLD TRACKING SUB SUPER SPEED CENTER_HZ CF_MOD BANDWIDTH_HZ BW_MOD LOW HIGH GAIN
    the spectral gate's output for the mono signal IN.

snr IN RATE FREQUENCY START DELAY NOISE_FRAMES NOISE_DB OURS...
    the gain in signal-to-noise ratio (dB) of a tone of FREQUENCY in noise of
    NOISE_DB dBFS rms, from the frame START of IN on: first each of ours (OURS,
    DELAY frames late), then sox's noisered with a profile of IN's first
    NOISE_FRAMES frames, then ffmpeg's afftdn told the noise floor. A peer that
    cannot run gives nan.
"""
import os
import subprocess
import sys
import tempfile

import numpy as np

FRAME = 1024
HALF = FRAME // 2


def frames(x, process, scale):
    """Frames of the last FRAME inputs every HALF samples, processed, Hann-weighted and overlap-added
    one frame late; process(index, frame, peak) gets the frame's complex spectrum."""
    x = x.astype(np.float64) + 1e-10
    n = len(x)
    padded = np.concatenate([np.zeros(FRAME), x])
    out = np.zeros(n + 2 * FRAME)
    weight = np.sin(np.pi * (np.arange(FRAME) + 0.5) / FRAME) ** 2 * scale
    end = HALF - 1
    index = 0
    while end < n:
        segment = padded[end + 1:end + 1 + FRAME]
        # Each stream's frame holds exactly the samples since its last one (zeros before the start).
        peak = max(0.0, float(np.max(segment)))
        spectrum = process(index, np.fft.fft(segment), peak)
        out[end + 1:end + 1 + FRAME] += np.real(np.fft.ifft(spectrum)) * weight
        end += HALF
        index += 1
    return out[:n]


def mirrored(spectrum):
    spectrum[FRAME - np.arange(1, HALF)] = np.conj(spectrum[1:HALF])
    return spectrum


def denoise(x, rate, threshold, reduce, tilt, freq_smoothing, time_smoothing, slope):
    i = np.arange(FRAME)
    with np.errstate(divide="ignore"):
        table = (FRAME * 10 ** (threshold / 20) * (i * 20000.0 / rate) ** tilt) ** 2
    t = table[2 * np.arange(HALF) + 1]
    floor = 10 ** (reduce / 20)
    a = 1 - np.exp(-2300 / ((rate / FRAME) * time_smoothing)) if time_smoothing else 1.0
    width = freq_smoothing * FRAME / rate
    step = 1 / width if width > 1 else 1.0
    smoothed = np.zeros(HALF)

    def process(_, spectrum, __):
        p = np.abs(spectrum[:HALF]) ** 2
        g = np.clip(1 + slope * (p - t) / t, floor, 1.0)
        for order in (range(HALF), range(HALF - 1, -1, -1)):
            v = floor
            for k in order:
                if g[k] == 1.0:
                    v = 1 - step
                else:
                    g[k] = max(g[k], v)
                    v = max(floor, v - step)
        opening = g > smoothed
        smoothed[:] = np.where(opening, g, smoothed + a * (g - smoothed))
        spectrum[:HALF] *= smoothed
        return mirrored(spectrum)

    return frames(x, process, 10 ** 0.05)


def gate(x, rate, threshold, tracking, sub, sup, speed, center, cf_mod, bandwidth, bw_mod, low, high, gain):
    f32 = np.float32
    center, bandwidth = f32(center * 100 / rate), f32(bandwidth * 100 / rate)
    lower = (center - bandwidth) * f32(10.24)
    upper = (center + bandwidth) * f32(10.24)
    center_sweep, width_sweep = f32(cf_mod) * f32(5.12), f32(bw_mod) * f32(5.12)
    increment = f32(speed) * f32(FRAME) / f32(rate)
    power = (10 ** (threshold / 20) * FRAME) ** 2
    below, above, low_gain, high_gain = (10 ** (v / 20) for v in (sub, sup, low, high))
    phase = [f32(0)]

    def process(_, spectrum, peak):
        phase[0] = f32(phase[0] + increment)
        if phase[0] >= 1:
            phase[0] = f32(phase[0] - f32(2))
        mu = abs(phase[0])
        lo = min(max(int(mu * (center_sweep - width_sweep) + lower), 0), HALF - 1)
        hi = min(max(int(mu * (center_sweep + width_sweep) + upper), 0), HALF - 1)
        t = peak * peak * power if tracking else power
        band = spectrum[lo:hi]
        spectrum[lo:hi] = band * np.where(np.abs(band) ** 2 < t, below, above)
        spectrum[:lo] *= low_gain
        spectrum[hi:HALF + 1] *= high_gain
        return mirrored(spectrum)

    return frames(x, process, 10 ** (gain / 20))


def tone_snr(y, frequency, rate):
    """The tone's power over the rest's, the tone fitted by least squares."""
    n = np.arange(len(y))
    basis = np.stack([np.sin(2 * np.pi * frequency * n / rate), np.cos(2 * np.pi * frequency * n / rate)], axis=1)
    fit, *_ = np.linalg.lstsq(basis, y, rcond=None)
    tone = basis @ fit
    return 10 * np.log10(np.sum(tone ** 2) / np.sum((y - tone) ** 2))


def peer(command):
    try:
        subprocess.run(command, check=True, capture_output=True, timeout=60)
        return True
    except (OSError, subprocess.SubprocessError):
        return False


def snr(x, ours, rate, frequency, start, delay, noise_frames, noise_db):
    import soundfile

    span = slice(start, len(x) - FRAME)
    before = tone_snr(x[span], frequency, rate)
    gains = [tone_snr(y[start + delay:len(x) - FRAME + delay], frequency, rate) - before for y in ours]
    with tempfile.TemporaryDirectory() as folder:
        source = os.path.join(folder, "in.wav")
        noise = os.path.join(folder, "noise.wav")
        profile = os.path.join(folder, "noise.prof")
        soundfile.write(source, x, int(rate), subtype="FLOAT")
        soundfile.write(noise, x[:noise_frames], int(rate), subtype="FLOAT")
        runs = {
            "sox.wav": [["sox", noise, "-n", "noiseprof", profile],
                        ["sox", source, os.path.join(folder, "sox.wav"), "noisered", profile, "0.3"]],
            "ffmpeg.wav": [["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", source, "-af",
                            f"afftdn=nr=40:nf={noise_db:.0f}", "-c:a", "pcm_f32le", os.path.join(folder, "ffmpeg.wav")]],
        }
        for name, commands in runs.items():
            if all(peer(c) for c in commands):
                y, _ = soundfile.read(os.path.join(folder, name), dtype="float64")
                y = y[:len(x)]
                gains.append(tone_snr(y[span], frequency, rate) - before)
            else:
                gains.append(float("nan"))
    return np.array(gains)


def main():
    mode = sys.argv[1]
    x = np.fromfile(sys.argv[2], dtype=np.float32).astype(np.float64)
    if mode == "denoise":
        out = denoise(x, *[float(a) for a in sys.argv[3:10]])
    elif mode == "gate":
        out = gate(x, *[float(a) for a in sys.argv[3:17]])
    elif mode == "snr":
        rate, frequency = float(sys.argv[3]), float(sys.argv[4])
        start, delay, noise_frames = (int(float(a)) for a in sys.argv[5:8])
        ours = [np.fromfile(path, dtype=np.float32).astype(np.float64) for path in sys.argv[9:]]
        out = snr(x, ours, rate, frequency, start, delay, noise_frames, float(sys.argv[8]))
    else:
        sys.exit(2)
    print(" ".join(f"{v:.9e}" for v in out))


if __name__ == "__main__":
    main()
