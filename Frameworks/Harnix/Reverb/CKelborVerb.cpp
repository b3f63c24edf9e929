#include "Harnix/Reverb/CKelborVerb.h"

#include "Harnix/DSP/KernelMath.h"
#include "Harnix/DSP/KernelMemory.h"
#include "Strennic/Core/GSysMemoryException.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>

using harnix::ClampArgument;

const long CKelborVerb::ERtapCount[kShapes] = { 11, 10, 8, 7, 5 };
const float CKelborVerb::CFunit[kCombs] = { 1.0f, 1.45f, 1.2193f, 1.711f, 1.8521f, 1.3531f, 1.109f };
const float CKelborVerb::APunit[2 * kAllpasses]
    = { 0.001f, 0.00585f, 0.0197f, 0.0093f, 0.00101f, 0.00595f, 0.01901f, 0.00925f };
const float CKelborVerb::ERunit[kShapes][kTaps] = {
    { 1.091f, 1.477f, 1.523f, 1.568f, 1.772f, 1.818f, 1.841f, 1.932f, 1.955f, 2.045f, 2.341f },
    { 1.093f, 1.814f, 1.721f, 1.616f, 1.605f, 1.465f, 1.907f, 1.628f, 1.581f, 1.477f, 0.0f },
    { 1.454545f, 1.61f, 1.844f, 1.7922f, 1.532f, 2.0779f, 1.519f, 1.688f, 0.0f, 0.0f, 0.0f },
    { 1.23333f, 1.983333f, 1.55f, 1.8f, 1.86666f, 1.45f, 1.51666f, 0.0f, 0.0f, 0.0f, 0.0f },
    { 1.5f, 1.6f, 1.63333f, 1.8f, 1.56666f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f },
};
const float CKelborVerb::ERmonoUnit[kShapes][kTaps] = {
    { 1.841f, 1.954f, 1.772f, 1.818f, 1.932f, 2.045f, 2.341f, 1.911f, 1.568f, 1.477f, 1.528f },
    { 1.814f, 1.721f, 1.616f, 1.605f, 1.465f, 1.907f, 1.628f, 1.581f, 1.477f, 1.931f, 0.0f },
    { 2.078f, 1.61f, 1.844f, 1.7922f, 1.532f, 1.455f, 1.519f, 1.688f, 0.0f, 0.0f, 0.0f },
    { 1.516f, 1.983f, 1.55f, 1.8f, 1.866f, 1.45f, 1.62333f, 0.0f, 0.0f, 0.0f, 0.0f },
    { 1.5f, 1.6f, 1.63333f, 1.8f, 1.56666f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f },
};
const float CKelborVerb::ERmonoDir[kShapes][kTaps] = {
    { 1.448f, 0.873f, -0.593f, -2.0595f, 2.897f, 2.705f, 1.832f, 1.571f, 1.571f, 1.571f, 1.571f },
    { 1.449f, 1.745f, 0.733f, 2.531f, -0.227f, -1.92f, 1.571f, 1.571f, 1.571f, 1.571f, 0.0f },
    { 1.099f, 1.588f, 2.263f, -2.007f, -0.0523f, 1.571f, 1.571f, 1.571f, 0.0f, 0.0f, 0.0f },
    { 1.1519f, 1.7977f, 2.7227f, -1.1693f, 1.571f, 1.571f, 1.571f, 0.0f, 0.0f, 0.0f, 0.0f },
    { -2.234f, 1.0297f, 2.0594f, 1.571f, 1.571f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f },
};

namespace {

using harnix::kHighestRate;
using harnix::kLowestRate;
constexpr float kSoundSpeed = 344.0f;
// The tail's weight in each channel of a stereo output.
constexpr float kStereoTailGain = 0.2f;
enum Work { kH0, kH1, kReflections0, kReflections1, kTail, kLowSum, kMainSum };

float Rate(float sampleRate)
{
    bool ignored = false;
    return ClampArgument(sampleRate, kLowestRate, kHighestRate, ignored);
}

} // namespace

CKelborVerb::CKelborVerb(long maxBlock)
    : CProcData(0)
    , m_lMaxBlock(maxBlock > 0 ? maxBlock : 1)
{
}

CKelborVerb::~CKelborVerb() = default;

long CKelborVerb::Setup(long inputs, long outputs, float sampleRate)
{
    m_bReady = false;
    // Lines are sized for the rate the coefficients will use (11 to 200 kHz): a rate of 0 or
    // no number at all would leave them empty.
    const float rate = Rate(sampleRate);
    SetFs(rate);
    // Nothing is allocated for a layout the kernel refuses: it stays inert.
    if (const long status = kernelmemory::LayoutStatus(inputs, outputs); status != 0)
        return status == kErrOutputs && inputs != 1 && inputs != 2 ? kErrInputs : status;
    m_lNumInputs = static_cast<std::int32_t>(inputs);
    m_lNumOutputs = static_cast<std::int32_t>(outputs);

    m_lShortLength = harnix::PowerOfTwoAtLeast(static_cast<long>(rate * 0.2f));
    m_lLongLength = harnix::PowerOfTwoAtLeast(static_cast<long>(rate * 1.5f));
    const unsigned long floats = static_cast<unsigned long>(m_lShortLength + inputs * m_lLongLength);
    if (!m_memory.Allocate(floats * sizeof(float) + 64, true))
        return kNoLineMemory;
    const auto address = reinterpret_cast<std::uintptr_t>(m_memory.Get());
    auto* lines = reinterpret_cast<float*>((address + 15) & ~std::uintptr_t(15));
    m_pLong[0] = lines;
    m_pLong[1] = inputs == 2 ? lines + m_lLongLength : lines;
    m_pShort = lines + inputs * m_lLongLength;

    try {
        for (auto& buffer : m_work)
            buffer = std::make_unique<float[]>(static_cast<std::size_t>(m_lMaxBlock));
        auto biquad = [this](float* input, float* output, long mode, long type) {
            auto filter = std::make_unique<CBiquad>(*this);
            filter->Setup();
            filter->SetInput(0, input);
            filter->SetOutput(0, output);
            filter->SetOutputMode(mode);
            filter->SetType(type);
            filter->SetFrequency(6000.0f);
            return filter;
        };
        for (int c = 0; c < 2; ++c)
            m_highCut[c]
                = biquad(m_work[kH0 + c].get(), m_work[kH0 + c].get(), CBiquad::kReplaceOutput, CBiquad::kLowPass);
        for (int bank = 0; bank < 2; ++bank) {
            for (int j = 0; j < kCombs; ++j) {
                auto comb = std::make_unique<CKVDelay>(*this, static_cast<long>(rate * 0.237f));
                comb->Setup();
                comb->SetFraction(0.5f);
                comb->SetMode(CKVDelay::kDelayMode);
                comb->SetInput(0, m_work[kTail].get());
                comb->SetOutput(0, m_work[bank == 0 ? kLowSum : kMainSum].get());
                comb->SetImposeLevel(j == 0 ? 0.0f : 1.0f);
                m_combs[bank][j] = std::move(comb);
            }
        }
        m_highBand
            = biquad(m_work[kMainSum].get(), m_work[kMainSum].get(), CBiquad::kReplaceOutput, CBiquad::kHighPass);
        // The low band filters its sum in place; LimitLowBand adds it to the main band's.
        m_lowBand = biquad(m_work[kLowSum].get(), m_work[kLowSum].get(), CBiquad::kReplaceOutput, CBiquad::kLowPass);
        for (int chain = 0; chain < 2; ++chain) {
            float* own = m_work[chain == 0 ? kTail : kLowSum].get();
            for (int j = 0; j < kAllpasses; ++j) {
                auto allpass = std::make_unique<CKVDelay>(*this, static_cast<long>(rate * 0.067f));
                allpass->Setup();
                allpass->SetMode(CKVDelay::kAllpassMode);
                allpass->SetInput(0, j == 0 ? m_work[kMainSum].get() : own);
                allpass->SetOutput(0, own);
                m_allpasses[chain][j] = std::move(allpass);
            }
        }
    } catch (const std::bad_alloc&) {
        throw GSysMemoryException();
    }
    Reset();
    m_bReady = true;
    return 0;
}

long CKelborVerb::Reset()
{
    m_lPosition = 0;
    for (auto& filter : m_highCut)
        if (filter)
            filter->Reset();
    for (auto& bank : m_combs)
        for (auto& comb : bank)
            if (comb)
                comb->Reset();
    for (auto& chain : m_allpasses)
        for (auto& allpass : chain)
            if (allpass)
                allpass->Reset();
    for (auto& buffer : m_work)
        if (buffer)
            std::fill_n(buffer.get(), m_lMaxBlock, 0.0f);
    if (m_highBand)
        m_highBand->Reset();
    if (m_lowBand)
        m_lowBand->Reset();
    m_fLowEnvelope = 0.0f;
    kernelmemory::Clear({ &m_memory });
    return 0;
}

long CKelborVerb::Coefficients(const Settings& s)
{
    return Coefficients(s.mix, s.preDelay, s.initialDelay, s.roomSize, s.reverbTime, s.density, s.lowRatio, s.crossover,
        s.lowLevel, s.balance, s.highCut, s.spread, s.roomShape, s.stereoBasis, s.diffusion, s.sampleRate);
}

long CKelborVerb::Coefficients(float mix, float preDelay, float initialDelay, float roomSize, float reverbTime,
    float density, float lowRatio, float crossover, float lowLevel, float balance, float highCut, float spread,
    long roomShape, float stereoBasis, float diffusion, float sampleRate)
{
    bool clamped = false;
    mix = ClampArgument(mix, kMix, clamped);
    preDelay = ClampArgument(preDelay, kDelay, clamped);
    initialDelay = ClampArgument(initialDelay, kDelay, clamped);
    roomSize = ClampArgument(roomSize, kRoomSize, clamped);
    reverbTime = ClampArgument(reverbTime, kReverbTime, clamped);
    density = ClampArgument(density, kDensity, clamped);
    lowRatio = ClampArgument(lowRatio, kLowRatio, clamped);
    crossover = ClampArgument(crossover, kCrossover, clamped);
    lowLevel = ClampArgument(lowLevel, kLowLevel, clamped);
    balance = ClampArgument(balance, kBalance, clamped);
    highCut = ClampArgument(highCut, kHighCut, clamped);
    spread = ClampArgument(spread, kSpread, clamped);
    const auto lowestShape = static_cast<long>(kRoomShape.minimum);
    const auto highestShape = static_cast<long>(kRoomShape.maximum);
    if (roomShape < lowestShape || roomShape > highestShape) {
        roomShape = roomShape < lowestShape ? lowestShape : highestShape;
        clamped = true;
    }
    stereoBasis = ClampArgument(stereoBasis, kStereoBasis, clamped);
    diffusion = ClampArgument(diffusion, kDiffusion, clamped);
    const float fs = ClampArgument(sampleRate, kLowestRate, kHighestRate, clamped);
    const long row = roomShape - 3;
    const float spreadScale = 0.1f + spread / 200.0f;
    SetFs(fs);

    // The lines keep the size of the set-up rate: after a change to a higher rate the delays are
    // limited to what they hold.
    m_lPreDelay = static_cast<long>(fs * preDelay / 1000.0f + 1.0f);
    m_lInitialDelay = std::max(static_cast<long>(fs * initialDelay / 1000.0f), 1l);
    if (m_bReady) {
        m_lPreDelay = std::min(m_lPreDelay, m_lLongLength - 1);
        m_lInitialDelay = std::min(m_lInitialDelay, m_lShortLength - 2);
    }

    // The tail's level grows with its density and shrinks with its spread: the wet gain makes up for both. The
    // combs take that part as the signal enters them, so what they hold is always at the level it will be heard
    // at, and a new spread or density never multiplies what the old one built up.
    m_fMixGain = (mix / 100.0f) * 2.0f;
    m_fTailScale = (0.1f + 0.9f * spread / 200.0f) * (1.0f - 0.007f * density);
    m_fWet = m_fMixGain * m_fTailScale;
    m_fDry = 1.0f - mix / 100.0f;
    m_fReverbWeight = balance / 100.0f;
    m_fReflectionWeight = 1.0f - m_fReverbWeight;
    ComputeReflections(fs, roomSize, row, stereoBasis);

    m_bLowOff = lowLevel == -100.0f;
    m_bLowRatio100 = lowRatio == 100.0f;
    m_bReflectionsOnly = balance == 0.0f;
    m_bReverbOnly = balance == 100.0f;
    for (auto& filter : m_highCut)
        if (filter)
            filter->SetFrequency(highCut);
    if (m_highBand)
        m_highBand->SetFrequency(crossover);

    m_lCombCount = static_cast<long>(1.0f + 6.0f * density / 100.0f);
    const float samplesPerMetre = fs / kSoundSpeed;
    for (int j = 0; j < m_lCombCount; ++j) {
        float d = CFunit[j] * samplesPerMetre * 40.0f * spreadScale;
        for (int bank = 0; bank < 2; ++bank) {
            CKVDelay* comb = m_combs[bank][j].get();
            if (!comb)
                continue;
            long delay = static_cast<long>(d);
            if (delay > comb->GetLength() - 1) {
                // The decay follows the delay the line can hold.
                delay = comb->GetLength() - 1;
                d = static_cast<float>(delay);
            }
            const float time = bank == 0 ? reverbTime * lowRatio / 100.0f : reverbTime;
            comb->SetDelay(delay);
            comb->SetFeedback(std::pow(10.0f, -3.0f * d / (fs * time)));
        }
    }
    if (m_lowBand) {
        m_lowBand->SetFrequency(crossover);
        m_lowBand->SetGain(std::pow(10.0f, lowLevel / 20.0f));
        m_lowBand->SetUsed(!m_bLowOff);
    }
    m_fLowRelease = harnix::TimeCoefficient(kLowLimitRelease, fs);
    // The tail reaches the output at the wet gain times its share of the balance.
    const float tailGain = m_fMixGain * m_fReverbWeight * (m_lNumInputs == 2 ? kStereoTailGain : 1.0f);
    m_fLowLimit = tailGain > 0.0f ? kLowOutputLimit / tailGain : std::numeric_limits<float>::max();
    for (int chain = 0; chain < 2; ++chain) {
        for (int j = 0; j < kAllpasses; ++j) {
            CKVDelay* allpass = m_allpasses[chain][j].get();
            if (!allpass)
                continue;
            const long delay = static_cast<long>(APunit[4 * chain + j] * 3.1f * spreadScale * fs);
            allpass->SetDelay(std::clamp(delay, 1l, allpass->GetLength() - 1));
            allpass->SetFeedback(0.007f * diffusion);
        }
    }
    m_lTailLength = static_cast<long>(5.0f * reverbTime * fs);
    return clamped ? long { kClamped } : 0L;
}

void CKelborVerb::LimitLowBand(const float* low, float* sum, long n)
{
    // Its level as it reaches the output decides: a boost with a long low decay may pile up on loud, dense input
    // (full-scale noise climbs past +24 dBFS within seconds), while any setting passes a signal that stays below
    // the limit as it is. The gain follows the band's peaks at once and lets go over a second.
    float envelope = m_fLowEnvelope;
    const float release = m_fLowRelease;
    const float limit = m_fLowLimit;
    for (long i = 0; i < n; ++i) {
        const float magnitude = std::fabs(low[i]);
        envelope = magnitude > envelope ? magnitude : envelope + release * (magnitude - envelope);
        const float gain = envelope > limit ? limit / envelope : 1.0f;
        sum[i] += gain * low[i];
    }
    m_fLowEnvelope = envelope;
}

void CKelborVerb::ComputeReflections(float fs, float roomSize, long row, float basis)
{
    const float k = fs / kSoundSpeed;
    m_lTapCount = ERtapCount[row];
    for (auto& channel : m_alTapDelay)
        std::fill(std::begin(channel), std::end(channel), 0l);
    for (auto& channel : m_afTapGain)
        std::fill(std::begin(channel), std::end(channel), 0.0f);
    if (m_lNumInputs == 2) {
        long shortest = 0;
        for (int c = 0; c < 2; ++c) {
            for (int t = 0; t < m_lTapCount; ++t) {
                const float rt = roomSize * ERmonoUnit[row][t];
                const float theta = ERmonoDir[row][t];
                const float d = std::sqrt(rt * rt + (basis / 2.0f) * (basis / 2.0f)
                    + static_cast<float>(2 * c - 1) * basis * rt * std::cos(theta));
                m_alTapDelay[c][t] = static_cast<long>(d * k);
                m_afTapGain[c][t] = 0.8f * (roomSize / d) * (roomSize / d);
                if ((c == 0 && t == 0) || m_alTapDelay[c][t] < shortest)
                    shortest = m_alTapDelay[c][t];
            }
        }
        for (auto& channel : m_alTapDelay)
            for (int t = 0; t < m_lTapCount; ++t)
                channel[t] -= shortest;
    } else {
        for (int t = 0; t < m_lTapCount; ++t) {
            m_alTapDelay[0][t] = static_cast<long>(k * roomSize * (ERunit[row][t] - ERunit[row][0]));
            m_afTapGain[0][t] = 0.8f / (ERunit[row][t] * ERunit[row][t]);
        }
    }
    if (!m_bReady)
        return;
    // A reflection must still be in the long line when it is read, behind the pre-delay's write.
    const long limit = std::max(m_lLongLength - 1 - m_lPreDelay, 0l);
    for (auto& channel : m_alTapDelay)
        for (int t = 0; t < m_lTapCount; ++t)
            channel[t] = std::clamp(channel[t], 0l, limit);
}

long CKelborVerb::OnProcess(SDXfer* in, SDXfer* out)
{
    if (!m_bReady || !in || !out)
        return 0;
    if (m_lNumInputs == 1)
        Independent_Channel_Processing(in, out);
    else if (m_lNumInputs == 2)
        True_Stereo_Processing(in, out);
    else
        return 0;
    return in[0].frames;
}

void CKelborVerb::Core(float* in, long inStride, float* out, long outStride, long frames, float, long)
{
    float* inputs[1] = { in };
    float* outputs[1] = { out };
    Run<1>(inputs, &inStride, outputs, &outStride, frames);
}

void CKelborVerb::Core(float* inL, long inLStride, float* inR, long inRStride, float* outL, long outLStride,
    float* outR, long outRStride, long frames, float)
{
    float* inputs[2] = { inL, inR };
    float* outputs[2] = { outL, outR };
    const long inStrides[2] = { inLStride, inRStride };
    const long outStrides[2] = { outLStride, outRStride };
    Run<2>(inputs, inStrides, outputs, outStrides, frames);
}

template <int Channels>
void CKelborVerb::Run(float* const* in, const long* inStride, float* const* out, const long* outStride, long frames)
{
    if (!m_bReady)
        return;
    for (int c = 0; c < Channels; ++c)
        if (!in[c] || !out[c])
            return;
    // The work buffers hold one part; a longer block is taken part by part.
    for (long done = 0; done < frames; done += m_lMaxBlock) {
        float* inPart[Channels];
        float* outPart[Channels];
        for (int c = 0; c < Channels; ++c) {
            inPart[c] = in[c] + done * inStride[c];
            outPart[c] = out[c] + done * outStride[c];
        }
        RunPart<Channels>(inPart, inStride, outPart, outStride, std::min(m_lMaxBlock, frames - done));
    }
}

template <int Channels>
void CKelborVerb::RunPart(float* const* in, const long* inStride, float* const* out, const long* outStride, long n)
{
    m_lFrames = n;
    float* w[7];
    for (int i = 0; i < 7; ++i)
        w[i] = m_work[i].get();

    // 1. The input, read with its stride and cleared of values no signal holds, through the high cut.
    for (int c = 0; c < Channels; ++c) {
        const float* x = in[c];
        float* h = w[kH0 + c];
        for (long i = 0; i < n; ++i)
            h[i] = x[i * inStride[c]];
        m_highCut[c]->Process();
    }

    // 2. The reflections from the long lines, which take the input behind the pre-delay.
    const long longMask = m_lLongLength - 1;
    const long pre = m_lPreDelay;
    for (int c = 0; c < Channels; ++c) {
        float* line = m_pLong[c];
        const float* h = w[kH0 + c];
        float* e = w[kReflections0 + c];
        const long* delays = m_alTapDelay[c];
        const float* gains = m_afTapGain[c];
        const long taps = m_lTapCount;
        long nearest = m_lLongLength;
        for (long tap = 0; tap < taps; ++tap)
            nearest = std::min(nearest, delays[tap]);
        // With every tap further back than the part reaches past the pre-delay, no tap reads what the part
        // writes: each tap is added over stretches without a wrap (vector code), in the same order as sample by
        // sample, and the input is written after.
        if (!m_bReverbOnly && nearest > 0 && nearest + pre >= n) {
            std::fill_n(e, n, 0.0f);
            for (long tap = 0; tap < taps; ++tap) {
                const float gain = gains[tap];
                for (long i = 0; i < n;) {
                    const long at = (m_lPosition + i - delays[tap]) & longMask;
                    const long run = std::min(n - i, m_lLongLength - at);
                    const float* from = line + at;
                    for (long j = 0; j < run; ++j)
                        e[i + j] += gain * from[j];
                    i += run;
                }
            }
            for (long i = 0; i < n;) {
                const long at = (m_lPosition + i + pre) & longMask;
                const long run = std::min(n - i, m_lLongLength - at);
                std::copy_n(h + i, run, line + at);
                i += run;
            }
            continue;
        }
        for (long i = 0; i < n; ++i) {
            const long t = m_lPosition + i;
            if (!m_bReverbOnly) {
                float sum = 0.0f;
                for (long tap = 0; tap < taps; ++tap)
                    sum += gains[tap] * line[(t - delays[tap]) & longMask];
                e[i] = sum;
            } else {
                e[i] = h[i];
            }
            line[(t + pre) & longMask] = h[i];
        }
    }

    // 3. - 4. The tail: the initial delay, two neighbouring samples summed, the combs, the band
    // filters and the all-passes.
    if (!m_bReflectionsOnly) {
        const long shortMask = m_lShortLength - 1;
        const long initial = m_lInitialDelay;
        float* tail = w[kTail];
        const float scale = m_fTailScale;
        for (long i = 0; i < n; ++i) {
            const long t = m_lPosition + i;
            const float s
                = Channels == 2 ? m_pLong[0][t & longMask] + m_pLong[1][t & longMask] : m_pLong[0][t & longMask];
            m_pShort[(t + initial) & shortMask] = s;
            tail[i] = scale * (m_pShort[t & shortMask] + m_pShort[(t - 1) & shortMask]);
        }
        const bool lowBank = !m_bLowRatio100 && !m_bLowOff;
        for (long j = 0; j < m_lCombCount; ++j)
            m_combs[1][j]->Process();
        if (lowBank) {
            for (long j = 0; j < m_lCombCount; ++j)
                m_combs[0][j]->Process();
        } else if (!m_bLowOff) {
            // The low band takes the main bank's sum as it is before the high-pass.
            std::copy_n(w[kMainSum], n, w[kLowSum]);
        }
        m_highBand->Process();
        if (!m_bLowOff) {
            m_lowBand->Process();
            LimitLowBand(w[kLowSum], w[kMainSum], n);
        }
        for (int c = 0; c < Channels; ++c)
            for (auto& allpass : m_allpasses[c])
                allpass->Process();
    }

    // 5. Reflections and tail weighted by the balance, beside the dry input.
    // The tail has its share of the wet gain already.
    const float wet = m_fMixGain, dry = m_fDry;
    const float reflections = (Channels == 2 ? 3.0f : 1.0f) * m_fReflectionWeight * m_fTailScale;
    const float reverb = m_bReflectionsOnly ? 0.0f : (Channels == 2 ? kStereoTailGain : 1.0f) * m_fReverbWeight;
    for (int c = 0; c < Channels; ++c) {
        const float* e = w[kReflections0 + c];
        const float* r = w[c == 0 ? kTail : kLowSum];
        const float* x = in[c];
        float* y = out[c];
        for (long i = 0; i < n; ++i) {
            const float tailSample = m_bReflectionsOnly ? 0.0f : r[i];
            y[i * outStride[c]]
                = wet * (reflections * e[i] + reverb * tailSample) + dry * x[i * inStride[c]] + harnix::kGuard;
        }
    }
    // 6. Both line lengths are powers of two, the short one the smaller: one wrap serves both.
    m_lPosition = (m_lPosition + n) & longMask;
}
