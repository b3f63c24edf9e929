#pragma once
// A second-order section in the trapezoidal state-variable form. A direct-form section keeps its past in the
// scale of its own feedback (a low corner's state runs thousands of times its input), so coefficients that
// jump or glide while it runs read that past as the signal and ring or run away. The two states here are the
// signal's own band and low parts, so a new tuning goes on from the sound the section holds; one that narrows
// a band keeps only what the narrower band holds (Narrow). Any stable biquad maps onto it with the same
// response.
#include <cmath>

class TwoPoleFilter {
public:
    // A tuning: g = tan(pi f / rate) of the warped frequency, the damping k (1 / Q), and the output
    // y = m0 x + m1 band + m2 low, where band and low are the section's band-pass and low-pass (both 1 at
    // their peak when k is small and at 0 Hz).
    struct Design {
        double g = 1.0;
        double k = 2.0;
        double m0 = 1.0;
        double m1 = 0.0;
        double m2 = 0.0;
    };

    // The section whose response is (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2), for poles inside the
    // unit circle.
    static Design FromBiquad(double b0, double b1, double b2, double a1, double a2)
    {
        const double atDc = 1.0 + a1 + a2;
        const double atNyquist = 1.0 - a1 + a2;
        Design d;
        d.g = std::sqrt(atDc / atNyquist);
        d.k = 2.0 * (1.0 - a2) / (atNyquist * d.g);
        d.m0 = (b0 - b1 + b2) / atNyquist;
        // The recursion's own gain is 1 + g k + g^2 = 4 / atNyquist.
        d.m1 = 2.0 * (b0 - b2) / (atNyquist * d.g) - d.k * d.m0;
        d.m2 = (b0 + b1 + b2) / atDc - d.m0;
        return d;
    }

    // The low-pass 1 / (1 + ai s + bi s^2) and the high-pass s^2 / (bi + ai s + s^2), s in units of the corner
    // (warped onto it).
    static Design LowPass(double frequency, double rate, double ai, double bi)
    {
        const double root = std::sqrt(bi);
        return { std::tan(kPi * frequency / rate) / root, ai / root, 0.0, 0.0, 1.0 };
    }
    static Design HighPass(double frequency, double rate, double ai, double bi)
    {
        const double root = std::sqrt(bi);
        const double k = ai / root;
        return { std::tan(kPi * frequency / rate) * root, k, 1.0, -k, -1.0 };
    }

    // What one sample needs of a tuning; untuned, a section answers silence.
    struct Coefficients {
        float a1 = 0.5f;
        float a2 = 0.5f;
        float a3 = 0.5f;
        float k = 2.0f;
        float inverseK = 0.5f;
        float m0 = 0.0f;
        float m1 = 0.0f;
        float m2 = 0.0f;
    };
    static Coefficients Prepare(float g, float k, float m0, float m1, float m2)
    {
        Coefficients c;
        c.a1 = 1.0f / (1.0f + g * (g + k));
        c.a2 = g * c.a1;
        c.a3 = g * c.a2;
        c.k = k;
        c.inverseK = 1.0f / k;
        c.m0 = m0;
        c.m1 = m1;
        c.m2 = m2;
        return c;
    }
    static Coefficients Prepare(const Design& d)
    {
        return Prepare(static_cast<float>(d.g), static_cast<float>(d.k), static_cast<float>(d.m0),
            static_cast<float>(d.m1), static_cast<float>(d.m2));
    }

    // The low-pass's peak for a damping: 1 / (k sqrt(1 - k^2 / 4)) below k = sqrt 2, 1 above.
    static double LowPeak(double k) { return k < kRootTwo ? 1.0 / (k * std::sqrt(1.0 - 0.25 * k * k)) : 1.0; }
    // What the low state keeps when a section's damping goes from one value to another. A resonance swings its
    // low state at up to its peak times the signal; a less resonant tuning would hand that swing on as it
    // stands, far above anything it makes of a signal itself, so the state shrinks with the peak. (The band
    // state needs nothing: it is kept at the band-pass's own level.)
    static float LowKept(double fromK, double toK)
    {
        if (!(fromK > 0.0) || !(toK > fromK))
            return 1.0f;
        return static_cast<float>(LowPeak(toK) / LowPeak(fromK));
    }

    // What the states keep as a running section's design moves, step by step on its way from one tuning g and
    // damping k to the next. They swing with what the section's bands hold of the signal, and on a broad signal
    // that grows with a band's width: the band-pass spans g / (1 + g) k of the rate, the low-pass g / (1 + g)
    // (which also takes in the swing the trapezoidal states have above a quarter of the rate). A design that
    // narrows them faster than they ring down would hand a wide band's level to a narrow one and ring there: a
    // glide of a few milliseconds from 20 kHz to 20 Hz rang 10 to 20 dB over anything the new design makes of the
    // signal itself. So each state shrinks with its band's width; a slow glide loses nothing by it that the band
    // does not bring back at once, and a band that widens keeps its state. (T is float or double.)
    template <class T> static void Narrow(double fromG, double fromK, double toG, double toK, T& band, T& low)
    {
        const double from = fromG / (1.0 + fromG);
        const double to = toG / (1.0 + toG);
        if (!(from > 0.0 && fromK > 0.0 && to > 0.0 && toK > 0.0))
            return;
        if (to * toK < from * fromK)
            band *= static_cast<T>(to * toK / (from * fromK));
        if (to < from)
            low *= static_cast<T>(to / from);
    }

    // One sample (T is float or a register of floats). The band state is kept as k times its integrator,
    // the band-pass of peak 1: a narrower or wider band then takes over the band's level as it stands
    // instead of its raw swing, which a narrow band holds at Q times the signal.
    template <class T> static T Step(T x, const Coefficients& c, T& band, T& low)
    {
        const T integrator = band * c.inverseK;
        const T v3 = x - low;
        const T v1 = c.a1 * integrator + c.a2 * v3;
        const T v2 = low + c.a2 * integrator + c.a3 * v3;
        band = (2.0f * v1 - integrator) * c.k;
        low = 2.0f * v2 - low;
        return c.m0 * x + c.m1 * v1 + c.m2 * v2;
    }

private:
    static constexpr double kPi = 3.14159265358979323846;
    static constexpr double kRootTwo = 1.41421356237309504880;
};
