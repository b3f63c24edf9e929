#!/usr/bin/python3
"""Models of the gated reverb and the compact reverb kernels, written from
their formulas in double precision with numpy and scipy, for the tests to
compare the kernels against.

  brindel DRY ORIGINAL MIX PREDELAY ATTACK DECAY SUSTAIN HOLD RELEASE DENSITY
          CROSSOVER LOWLEVEL HIGHCUT SPREAD RATE CHANNELS FRAMES
      the impulse response of every channel, channel after channel
  varnet MIX PREDELAY REFLECTIVITY SIZE HIGHCUT LOWCUT DENSITY RATE
         MODRATE MODINT MODPHASE CHANNELS FRAMES
      the impulse response of every channel, channel after channel
  varnet-decay REFLECTIVITY SIZE HIGHCUT LOWCUT PREDELAY RATE [...]
      for each group of six, the frequency where the loop's band-pass peaks
      and the reverberation time there from the loop delay and the loop gain
"""
import math
import sys

import numpy as np
from scipy import signal

f32 = np.float32
G = 0.984375
CF_UNIT = [882, 1279, 1075, 1509, 1634, 1193, 978]
AP_UNIT = [0.001, 0.00585, 0.0197, 0.0093, 0.00101, 0.00595, 0.01901, 0.00925]


def clamp(v, lo, hi):
    return min(max(v, lo), hi)


def recur(u, c, d):
    """y[n] = u[n] + c * y[n - d], a whole period of d samples at a time."""
    y = np.array(u, dtype=float)
    for k in range(d, len(y), d):
        n = len(y[k:k + d])
        y[k:k + n] += c * y[k - d:k - d + n]
    return y


def delayed(x, d):
    return np.concatenate([np.zeros(d), x[:len(x) - d]]) if d < len(x) else np.zeros(len(x))


def h(k):
    return 0.0 if k <= 0 else k * G ** (k - 1)


def cot32(frequency, rate):
    angle = float(f32(3.14159265359 * frequency / rate))
    return f32(math.cos(angle) / math.sin(angle))


def second_order(frequency, rate, high):
    k = cot32(min(frequency, 0.49 * rate), rate)
    if high:
        d = f32(0.4142) + f32(1.2872) * k + k * k
        return float(k * k / d), float(f32(2) * (f32(0.4142) - k * k) / d), \
            float((f32(0.4142) - f32(1.2872) * k + k * k) / d)
    a0 = f32(1) / (f32(1) + f32(1.2872) * k + f32(0.4142) * k * k)
    return float(a0), float(f32(2) * (f32(1) - f32(0.4142) * k * k) * a0), \
        float((f32(1) - f32(1.2872) * k + f32(0.4142) * k * k) * a0)


def brindel(args):
    channels = int(args[15])
    return np.concatenate([brindel_channel(args[:15] + [c] + args[16:]) for c in range(channels)])


def brindel_channel(args):
    (dry, original, mix, predelay, attack, decay, sustain, hold, release, density, crossover, low_level,
     high_cut, spread, rate) = args[:15]
    channel, frames = int(args[15]), int(args[16])
    high_cut = clamp(high_cut, 1000, 6000)
    units = int(f32(density) * f32(0.01) * f32(6) + f32(1))
    wet = float(f32(mix) * f32(0.01) / f32(math.sqrt(units)))
    dry_gain = float(f32(dry) * f32(0.01))
    dry_delay = int(f32(original) * f32(0.001) * f32(rate))
    per_ms = 0.001 * rate
    t0 = int(f32(predelay) * f32(0.001) * f32(rate)) + 1
    s = sustain * 0.01

    impulse = np.zeros(frames)
    comb_sum = np.zeros(frames)
    for u in range(units):
        length = CF_UNIT[u]
        trips = [max(1, int(ms * per_ms / length)) for ms in (attack, decay, hold, release)]
        a = trips[0]
        n2 = a + trips[1]
        n3 = n2 + trips[2]
        n4 = n3 + trips[3]
        c0 = 1.0 / ((a + 1) * G ** a)
        c1 = (s - c0 * h(n2 + 1)) / h(n2 - a)
        c2 = (s - c0 * h(n3 + 1) - c1 * h(n3 - a)) / h(n3 - n2)
        c3 = (-c0 * h(n4 + 1) - c1 * h(n4 - a) - c2 * h(n4 - n2)) / h(n4 - n3)
        c4 = -c0 * h(n4 + 2) - c1 * h(n4 + 1 - a) - c2 * h(n4 + 1 - n2) - c3 * h(n4 + 1 - n3)
        taps = [t0, t0 + (a + 1) * length, t0 + (n2 + 1) * length, t0 + (n3 + 1) * length, t0 + (n4 + 1) * length]
        driven = np.zeros(frames)
        for tap, gain in zip(taps, (c0, c1, c2, c3, c4)):
            if tap < frames:
                driven[tap] += float(f32(gain))
        first = recur(driven, G, length)
        comb_sum += recur(delayed(first, length), G, length)

    a0, b1, b2 = second_order(high_cut, rate, False)
    y1 = signal.lfilter([a0, 2 * a0, a0], [1, b1, b2], comb_sum)
    a0, b1, b2 = second_order(crossover, rate, False)
    y2 = signal.lfilter([a0, 2 * a0, a0], [1, b1, b2], y1)
    a0, b1, b2 = second_order(crossover, rate, True)
    y3 = signal.lfilter([a0, -2 * a0, a0], [1, b1, b2], y1)
    x = float(f32(10.0) ** (f32(low_level) / f32(20))) * y2 - y3

    tail = decay if sustain == 0 else release
    factor = (tail + 100.0) * 0.001 * (spread / 200.0 + 0.5)
    for k in (3, 2, 1, 0):
        length = max(1, int(factor * AP_UNIT[4 * channel + k] * rate))
        x = recur(0.7 * x - delayed(x, length), 0.7, length)

    out = wet * x
    if dry_delay < frames:
        out[dry_delay] += dry_gain
    return out


def varnet(args):
    mix, predelay, reflectivity, size, high_cut, low_cut, density, rate, mod_rate, mod_int, mod_phase = args[:11]
    channels, frames = int(args[11]), int(args[12])
    high_cut = clamp(high_cut, 1000, 10000)
    pd = int(rate * predelay / 1000 + 1 + 200)
    length = 1
    while length < int(1.5 * rate):
        length *= 2
    mask = length - 1

    def corner(frequency):
        w = math.pi * min(frequency, 0.49 * rate) / rate
        return 1.0 / (1.0 + math.cos(w) / math.sin(w))

    hc, lc = corner(high_cut), corner(low_cut)
    g = 0.007 * density
    feedback = reflectivity / 100
    wet = mix / 100
    increment = 2 * mod_rate / rate
    depth = 200 * clamp(mod_int, 0, 1)
    offset = mod_phase / 180
    smoothing = 1 - math.exp(-2300 / (rate * 20))
    result = []
    for c in range(channels):
        k = (1 + 0.01 * c) * 1e-5 * rate
        taps_in = [int(p * k * size + pd) for p in (230.3551, 170, 101.565, 0)]
        taps_out = [int(p * k * size + pd) for p in (250, 230, 169, 100)]
        b = [0.0] * length
        fb = high = low = 0.0
        ramp = wet
        phase = offset if c == 1 else 0.0
        if phase >= 1:
            phase -= 2
        smooth_depth = depth
        for n in range(frames):
            x = 1.0 if n == 0 else 0.0
            phase += increment
            b[n & mask] = x + fb
            if phase >= 1:
                phase -= 2
            d = abs(phase) * smooth_depth
            i = int(d)
            f = d - i
            b[(n - 201) & mask] = (1 - f) * b[(n - i) & mask] + f * b[(n - i - 1) & mask]
            for j in (3, 2, 1, 0):
                o, p = (n - taps_out[j]) & mask, (n - taps_in[j]) & mask
                y = b[o] - g * b[p]
                b[o] = y
                b[p] = b[p] + g * y
            smooth_depth += smoothing * (depth - smooth_depth)
            y = b[(n - taps_out[0]) & mask]
            high += hc * (y - high)
            band = high - low
            low += lc * band
            result.append((1 - ramp) * x + ramp * band)
            ramp += 0.001 * (wet - ramp)
            fb = feedback * band
    return result


def varnet_decay(args):
    values = []
    for i in range(0, len(args), 6):
        values += varnet_decay_one(args[i:i + 6])
    return values


def varnet_decay_one(args):
    reflectivity, size, high_cut, low_cut, predelay, rate = args[:6]

    def corner(frequency):
        w = math.pi * min(frequency, 0.49 * rate) / rate
        return 1.0 / (1.0 + math.cos(w) / math.sin(w))

    ch, cl = corner(min(high_cut, 10000)), corner(low_cut)
    # band = one-pole low-pass, then the difference against its own one-pole low-pass
    b = np.convolve([ch], [1.0, -1.0])
    a = np.convolve([1.0, -(1 - ch)], [1.0, -(1 - cl)])
    w, response = signal.freqz(b, a, worN=8192, fs=rate)
    peak = int(np.argmax(np.abs(response)))
    pd = int(rate * predelay / 1000 + 1 + 200)
    loop = int(250 * 1e-5 * rate * size + pd) - 201 + 1
    gain = reflectivity / 100 * abs(response[peak])
    return [w[peak], -3.0 * loop / rate / math.log10(gain)]


def main():
    mode, args = sys.argv[1], [float(a) for a in sys.argv[2:]]
    values = {"brindel": brindel, "varnet": varnet, "varnet-decay": varnet_decay}[mode](args)
    print("\n".join(repr(float(v)) for v in values))


if __name__ == "__main__":
    main()
