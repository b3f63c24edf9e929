#include "Harnix/Reverb/CBrindel.h"

#include "Harnix/DSP/KernelMath.h"
#include "Strennic/Core/GSysMemoryException.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace {

using harnix::ClampArgument;
using harnix::PowerOfTwoAtLeast;

// The longest tap lies one comb round trip past five seconds; the line holds it at every rate,
// with more than a chunk to spare.
long InputLineFor(float rate) { return PowerOfTwoAtLeast(static_cast<long>(5.0f * rate) + CBrindel::kCombLine); }

long AllpassLineFor(float rate) { return PowerOfTwoAtLeast(static_cast<long>(0.05f * rate)); }

long ChannelLengthFor(float rate)
{
    return InputLineFor(rate) + 2 * CBrindel::kMaxUnits * CBrindel::kCombLine + 4 * AllpassLineFor(rate);
}

// The two cascaded combs' response k round trips after an impulse.
double Response(long k) { return k <= 0 ? 0.0 : static_cast<double>(k) * std::pow(CBrindel::kFeedback, double(k - 1)); }

// The energy of a unit's summed response, round trip by round trip up to the two silent ones after the
// release: each tap adds its gain times the combs' response from its own round trip on, whose powers of
// the feedback are carried along rather than taken anew.
double ResponseEnergy(const double (&gains)[5], const std::array<long, 5>& trips)
{
    double powers[5] = {};
    double energy = 0.0;
    for (long n = 1; n <= trips[4] + 1; ++n) {
        double response = 0.0;
        for (int k = 0; k < 5; ++k) {
            const long m = n - trips[k];
            if (m < 1)
                continue;
            powers[k] = m == 1 ? 1.0 : powers[k] * CBrindel::kFeedback;
            response += gains[k] * double(m) * powers[k];
        }
        energy += response * response;
    }
    return energy;
}

struct SecondOrder {
    float a0;
    float b1;
    float b2;
};

// Critically damped low-pass and high-pass sections with their -3 dB point at f.
SecondOrder LowPass(float frequency, float rate)
{
    const double angle = static_cast<float>(3.14159265359 * double(frequency) / double(rate));
    const auto k = static_cast<float>(std::cos(angle) / std::sin(angle));
    const float a0 = 1.0f / (1.0f + 1.2872f * k + 0.4142f * k * k);
    return { a0, 2.0f * (1.0f - 0.4142f * k * k) * a0, (1.0f - 1.2872f * k + 0.4142f * k * k) * a0 };
}

SecondOrder HighPass(float frequency, float rate)
{
    const double angle = static_cast<float>(3.14159265359 * double(frequency) / double(rate));
    const auto k = static_cast<float>(std::cos(angle) / std::sin(angle));
    const float d = 0.4142f + 1.2872f * k + k * k;
    return { k * k / d, 2.0f * (0.4142f - k * k) / d, (0.4142f - 1.2872f * k + k * k) / d };
}

} // namespace

const std::int32_t CBrindel::CFunit[7] = { 882, 1279, 1075, 1509, 1634, 1193, 978 };
const double CBrindel::APunit[8] = { 0.001, 0.00585, 0.0197, 0.0093, 0.00101, 0.00595, 0.01901, 0.00925 };

long CBrindel::Setup(long inputs, long outputs, float sampleRate)
{
    m_states.Free();
    m_lines.Free();
    m_lNumInputs = 0;
    m_lNumOutputs = 0;
    m_bClearPending = false;
    m_lClearRemaining = 0;
    if (inputs != 1 && inputs != 2)
        return kErrInputs;
    if (outputs != inputs)
        return kErrOutputs;
    m_lChannelCapacity = ChannelLengthFor(kHighestRate);
    try {
        if (!m_states.Allocate(static_cast<unsigned long>(outputs) * sizeof(ChannelState), true))
            return kErrMemory;
        m_lines.Allocate(static_cast<std::size_t>(outputs * m_lChannelCapacity));
    } catch (const GSysMemoryException&) {
        m_states.Free();
        return kErrMemory;
    }
    bool ignored = false;
    LayOut(ClampArgument(sampleRate, harnix::kLowestRate, kHighestRate, ignored));
    // Room for the highest rate comes untouched; the lines of this rate are made resident now, not by a render.
    m_lines.Clear(static_cast<std::size_t>(outputs * m_lChannelLength));
    m_lNumInputs = static_cast<std::int32_t>(inputs);
    m_lNumOutputs = static_cast<std::int32_t>(outputs);
    return 0;
}

void CBrindel::LayOut(float rate)
{
    m_fLayoutRate = rate;
    m_lInputLength = static_cast<std::int32_t>(InputLineFor(rate));
    m_lAllpassLength = static_cast<std::int32_t>(AllpassLineFor(rate));
    m_lChannelLength = ChannelLengthFor(rate);
}

CBrindel::Lines CBrindel::ChannelLines(long channel) const
{
    Lines lines {};
    float* p = LineBlock() + channel * m_lChannelLength;
    lines.input = p;
    p += m_lInputLength;
    for (float*& comb : lines.combs) {
        comb = p;
        p += kCombLine;
    }
    for (float*& allpass : lines.allpasses) {
        allpass = p;
        p += m_lAllpassLength;
    }
    return lines;
}

void CBrindel::ClearStep()
{
    const long total = m_lNumOutputs * m_lChannelLength;
    const long from = total - m_lClearRemaining;
    const long n = std::min(kClearStep, m_lClearRemaining);
    std::memset(LineBlock() + from, 0, static_cast<std::size_t>(n) * sizeof(float));
    m_lClearRemaining -= n;
    if (m_lClearRemaining == 0)
        m_bClearPending = false;
}

long CBrindel::Reset()
{
    if (!m_states.Get())
        return 0;
    std::memset(States(), 0, static_cast<std::size_t>(m_lNumOutputs) * sizeof(ChannelState));
    if (m_lClearRemaining > 0) {
        ClearStep();
    } else {
        std::memset(LineBlock(), 0, static_cast<std::size_t>(m_lNumOutputs * m_lChannelLength) * sizeof(float));
        m_bClearPending = false;
    }
    return 0;
}

long CBrindel::Coefficients(const Settings& s)
{
    return Coefficients(s.dryLevel, s.originalDelay, s.mix, s.predelay, s.attack, s.decay, s.sustain, s.hold, s.release,
        s.density, s.crossover, s.lowLevel, s.highCut, s.spread, s.sampleRate);
}

long CBrindel::Coefficients(float dryLevel, float originalDelay, float mix, float predelay, float attack, float decay,
    float sustain, float hold, float release, float density, float crossover, float lowLevel, float highCut,
    float spread, float sampleRate)
{
    bool clamped = false;
    // The dry level is 100 − Mix.
    dryLevel = ClampArgument(dryLevel, kMix, clamped);
    originalDelay = ClampArgument(originalDelay, kOriginalDelay, clamped);
    mix = ClampArgument(mix, kMix, clamped);
    predelay = ClampArgument(predelay, kEnvelopeTimeAccepted, clamped);
    attack = ClampArgument(attack, kEnvelopeTimeAccepted, clamped);
    decay = ClampArgument(decay, kEnvelopeTimeAccepted, clamped);
    hold = ClampArgument(hold, kEnvelopeTimeAccepted, clamped);
    release = ClampArgument(release, kEnvelopeTimeAccepted, clamped);
    sustain = ClampArgument(sustain, kSustain, clamped);
    density = ClampArgument(density, kDensity, clamped);
    lowLevel = ClampArgument(lowLevel, kLowLevel, clamped);
    crossover = ClampArgument(crossover, kCrossover, clamped);
    highCut = ClampArgument(highCut, kHighCut, clamped);
    spread = ClampArgument(spread, kSpread, clamped);
    const float rate = ClampArgument(sampleRate, harnix::kLowestRate, kHighestRate, clamped);

    // A new rate changes every line's time span: lay them out for it and start them empty.
    if (!m_lines.empty() && rate != m_fLayoutRate && ChannelLengthFor(rate) <= m_lChannelCapacity) {
        LayOut(rate);
        m_bClearPending = true;
        m_lClearRemaining = 0;
    }

    m_lUnits = static_cast<std::int32_t>(density * 0.01f * 6.0f + 1.0f);
    m_lDryDelay = static_cast<std::int32_t>(originalDelay * 0.001f * rate);
    m_fDry = dryLevel * 0.01f;

    if (predelay != m_fPredelay || attack != m_fAttack || decay != m_fDecay || sustain != m_fSustain || hold != m_fHold
        || release != m_fRelease || density != m_fDensity || spread != m_fSpread || rate != m_fShapeRate) {
        m_fPredelay = predelay;
        m_fAttack = attack;
        m_fDecay = decay;
        m_fSustain = sustain;
        m_fHold = hold;
        m_fRelease = release;
        m_fDensity = density;
        m_fSpread = spread;
        m_fShapeRate = rate;
        BuildUnits(predelay, attack, decay, sustain, hold, release, rate);
        const float tail = sustain == 0.0f ? decay : release;
        const double factor = (double(tail) + 100.0) * 0.001 * (double(spread) / 200.0 + 0.5);
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < 4; ++k)
                // Never shorter than a sample: a zero length would read the line a whole turn back.
                m_alAllpass[c][k]
                    = std::max<std::int32_t>(1, static_cast<std::int32_t>(factor * APunit[4 * c + k] * double(rate)));
        // The new response starts from empty lines, silently.
        m_bClearPending = true;
    }

    if (crossover != m_fCrossover || highCut != m_fHighCut || lowLevel != m_fLowLevel || rate != m_fFilterRate) {
        m_fCrossover = crossover;
        m_fHighCut = highCut;
        m_fLowLevel = lowLevel;
        m_fFilterRate = rate;
        // Above the Nyquist frequency of low rates the sections would turn unstable.
        const auto high = static_cast<float>(harnix::BelowNyquist(highCut, rate));
        const auto cross = static_cast<float>(harnix::BelowNyquist(crossover, rate));
        const SecondOrder h = LowPass(high, rate);
        m_fHighA0 = h.a0;
        m_fHighB1 = h.b1;
        m_fHighB2 = h.b2;
        const SecondOrder l = LowPass(cross, rate);
        m_fLowA0 = l.a0;
        m_fLowB1 = l.b1;
        m_fLowB2 = l.b2;
        const SecondOrder p = HighPass(cross, rate);
        m_fHighPassA0 = p.a0;
        m_fHighPassB1 = p.b1;
        m_fHighPassB2 = p.b2;
        m_fLowGain = std::pow(10.0f, lowLevel / 20.0f);
    }

    // Each round trip of a long plateau repeats the input at full level, and the copies add up: past
    // kLoudestResponse over the input (the low band's boost counted) the wet share is taken down to it.
    const float loudness = m_fResponse * std::max(1.0f, m_fLowGain);
    m_fWet = mix * 0.01f / std::sqrt(static_cast<float>(m_lUnits))
        * (loudness > kLoudestResponse ? kLoudestResponse / loudness : 1.0f);

    const float envelope = predelay + attack + decay + hold + release;
    m_lRegionGate = static_cast<std::int32_t>(2.0f * rate * 0.001f * std::max(originalDelay, envelope));
    return clamped ? long(kClamped) : 0l;
}

void CBrindel::BuildUnits(
    float predelay, float attack, float decay, float sustain, float hold, float release, float rate)
{
    const double s = double(sustain) * 0.01;
    const double perMs = 0.001 * double(rate);
    const auto t0 = static_cast<std::int32_t>(predelay * 0.001f * rate) + 1;
    double energy = 0.0;
    for (long u = 0; u < m_lUnits; ++u) {
        Unit& unit = m_units[u];
        const std::int32_t l = CFunit[u];
        auto trips = [&](float ms) { return std::max<long>(1, static_cast<long>(double(ms) * perMs / double(l))); };
        const long a = trips(attack);
        const long n2 = a + trips(decay);
        const long n3 = n2 + trips(hold);
        const long n4 = n3 + trips(release);
        unit.length = l;
        unit.taps[0] = t0;
        unit.taps[1] = static_cast<std::int32_t>(t0 + (a + 1) * l);
        unit.taps[2] = static_cast<std::int32_t>(t0 + (n2 + 1) * l);
        unit.taps[3] = static_cast<std::int32_t>(t0 + (n3 + 1) * l);
        unit.taps[4] = static_cast<std::int32_t>(t0 + (n4 + 1) * l);
        // Each gain makes the summed response meet the next corner: 1 at the attack's end, the
        // sustain level at both ends of the hold, and 0 on two round trips after the release.
        const double c0 = 1.0 / ((double(a) + 1.0) * std::pow(kFeedback, double(a)));
        const double c1 = (s - c0 * Response(n2 + 1)) / Response(n2 - a);
        const double c2 = (s - c0 * Response(n3 + 1) - c1 * Response(n3 - a)) / Response(n3 - n2);
        const double c3
            = (0.0 - c0 * Response(n4 + 1) - c1 * Response(n4 - a) - c2 * Response(n4 - n2)) / Response(n4 - n3);
        const double c4 = 0.0 - c0 * Response(n4 + 2) - c1 * Response(n4 + 1 - a) - c2 * Response(n4 + 1 - n2)
            - c3 * Response(n4 + 1 - n3);
        const double gains[5] = { c0, c1, c2, c3, c4 };
        for (int i = 0; i < 5; ++i)
            unit.gains[i] = static_cast<float>(gains[i]);
        energy += ResponseEnergy(gains, { 0, a + 1, n2 + 1, n3 + 1, n4 + 1 });
    }
    m_fResponse = static_cast<float>(std::sqrt(energy / double(std::max<long>(1, m_lUnits))));
}

long CBrindel::OnProcess(SDXfer* in, SDXfer* out)
{
    if (!m_states.Get())
        return 0;
    if (m_bClearPending) {
        if (m_lClearRemaining == 0)
            m_lClearRemaining = m_lNumOutputs * m_lChannelLength;
        Reset();
        // The dry signal is muted too, so nothing of the old response is heard meanwhile.
        for (long c = 0; c < m_lNumOutputs; ++c)
            if (out[c].samples)
                for (long i = 0; i < out[c].frames; ++i)
                    out[c].samples[i * out[c].stride] = 0.0f;
        return in[0].frames;
    }
    Independent_Channel_Processing(in, out);
    return in[0].frames;
}

void CBrindel::Core(float* in, long inStride, float* out, long outStride, long frames, float, long channel)
{
    if (channel < 0 || channel >= m_lNumOutputs || !in || !out)
        return;
    for (long done = 0; done < frames; done += kChunk) {
        const long n = std::min(kChunk, frames - done);
        RunChunk(in + done * inStride, inStride, out + done * outStride, outStride, n, channel);
    }
}

void CBrindel::RunChunk(float* in, long inStride, float* out, long outStride, long frames, long channel)
{
    ChannelState s = States()[channel];
    const Lines lines = ChannelLines(channel);
    const std::uint32_t inputMask = static_cast<std::uint32_t>(m_lInputLength - 1);
    const std::uint32_t combMask = kCombLine - 1;
    const std::uint32_t allpassMask = static_cast<std::uint32_t>(m_lAllpassLength - 1);
    const auto g = static_cast<float>(kFeedback);
    const std::int32_t* allpass = m_alAllpass[channel];
    // Inside the line even when the delay was set before the lines were laid out.
    const auto dryDelay = static_cast<std::uint32_t>(std::min(m_lDryDelay, m_lInputLength - 1));
    const std::uint32_t start = s.write;

    // The chunk's input first: every tap and the dry path lie further back than a chunk, so
    // each reads what it would read sample by sample.
    for (long i = 0; i < frames; ++i) {
        lines.input[(start + static_cast<std::uint32_t>(i)) & inputMask] = in[i * inStride] + harnix::kGuard;
        m_afSum[i] = 0.0f;
    }
    // Then one unit at a time: a chunk is shorter than a comb round trip, so no sample of it
    // reads what the chunk writes. Each unit runs over stretches that no line wraps inside, taken into
    // buffers of their own, so that the compiler may turn them into vector code; the sums are added in
    // the same order as sample by sample.
    float x[kChunk];
    float v[kChunk];
    float y[kChunk];
    for (long u = 0; u < m_lUnits; ++u) {
        const Unit& unit = m_units[u];
        float* a = lines.combs[2 * u];
        float* b = lines.combs[2 * u + 1];
        const auto length = static_cast<std::uint32_t>(unit.length);
        std::fill_n(x, frames, 0.0f);
        for (int k = 0; k < 5; ++k) {
            const float gain = unit.gains[k];
            const std::uint32_t from = start - static_cast<std::uint32_t>(unit.taps[k]);
            for (long i = 0; i < frames;) {
                const std::uint32_t at = (from + static_cast<std::uint32_t>(i)) & inputMask;
                const long run = std::min(frames - i, static_cast<long>(inputMask + 1 - at));
                const float* tap = lines.input + at;
                for (long j = 0; j < run; ++j)
                    x[i + j] += gain * tap[j];
                i += run;
            }
        }
        for (long i = 0; i < frames;) {
            const std::uint32_t now = (start + static_cast<std::uint32_t>(i)) & combMask;
            const std::uint32_t later = (start + static_cast<std::uint32_t>(i) + length) & combMask;
            const long run
                = std::min({ frames - i, static_cast<long>(kCombLine - now), static_cast<long>(kCombLine - later) });
            for (long j = 0; j < run; ++j) {
                v[j] = x[i + j] + g * a[now + j];
                y[j] = b[now + j];
            }
            for (long j = 0; j < run; ++j) {
                m_afSum[i + j] += y[j];
                y[j] = v[j] + g * y[j];
            }
            std::memcpy(a + later, v, static_cast<std::size_t>(run) * sizeof(float));
            std::memcpy(b + later, y, static_cast<std::size_t>(run) * sizeof(float));
            i += run;
        }
    }

    for (long i = 0; i < frames; ++i) {
        const std::uint32_t w = start + static_cast<std::uint32_t>(i);
        float v = m_fHighA0 * m_afSum[i] - m_fHighB1 * s.s4 - m_fHighB2 * s.s5;
        const float y1 = v + 2.0f * s.s4 + s.s5;
        s.s5 = s.s4;
        s.s4 = v;
        v = m_fLowA0 * y1 - m_fLowB1 * s.s2 - m_fLowB2 * s.s3;
        const float y2 = v + 2.0f * s.s2 + s.s3;
        s.s3 = s.s2;
        s.s2 = v;
        v = m_fHighPassA0 * y1 - m_fHighPassB1 * s.s0 - m_fHighPassB2 * s.s1;
        const float y3 = v - 2.0f * s.s0 + s.s1;
        s.s1 = s.s0;
        s.s0 = v;

        float x = m_fLowGain * y2 - y3;
        for (int k = 3; k >= 0; --k) {
            float* line = lines.allpasses[k];
            const float d = line[w & allpassMask];
            const float y = kAllpass * x - d;
            line[(w + static_cast<std::uint32_t>(allpass[k])) & allpassMask] = x - kAllpass * y;
            x = y;
        }

        out[i * outStride] = m_fWet * x + m_fDry * lines.input[(w - dryDelay) & inputMask];
    }
    s.write = start + static_cast<std::uint32_t>(frames);
    States()[channel] = s;
}
