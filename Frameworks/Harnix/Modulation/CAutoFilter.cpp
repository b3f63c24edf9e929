#include "Harnix/Modulation/CAutoFilter.h"

#include "Harnix/CPROCFXPlugIn.h"
#include "Harnix/CStateVarFilter.h"
#include "Harnix/KernelMath.h"
#include "Strennic/GSysMemoryException.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {

using harnix::ClampArgument;
using harnix::SoftSaturate;
using harnix::TimeCoefficient;

using harnix::kPi;
constexpr float kLastPosition = static_cast<float>(CAutoFilter::kPositions - 1);

// The state-variable filter's outputs in slope order 4 .. 8.
constexpr long kStateVariableTaps[] = { CStateVarFilter::kHighPass, CStateVarFilter::kBandPass,
    CStateVarFilter::kLowPass, CStateVarFilter::kLowMinusHigh, CStateVarFilter::kNotch };

// Values that are no number would stay in the kernel's fields; they count as 0.
float Finite(float v, bool& clamped)
{
    if (std::isfinite(v))
        return v;
    clamped = true;
    return 0.0f;
}

} // namespace

double CAutoFilter::PositionFrequency(int position) { return 20.0 * std::pow(10.0, 3.0 * position / 1024.0); }

void CAutoFilter::BuildTables(float rate)
{
    for (int i = 0; i < kPositions; ++i) {
        const double f = harnix::BelowNyquist(PositionFrequency(i), rate);
        const double w = f * kPi / rate;
        const double c = 1.0 / std::tan(w);
        double a = (1.0 - c) / (1.0 + c);
        if (a > 0.0)
            a /= f / 5000.0 + 1.0;
        m_afPole[i] = static_cast<float>(a);
        // Each stage's DC gain b · 1.3 / (1 + a) comes out at about 1.
        m_afGain[i] = static_cast<float>(0.77 * (a + 1.0) / (f / 300000.0 + 1.0));
        m_afStateVariable[i] = static_cast<float>(2.0 * std::sin(w));
    }
    m_afPole[kPositions] = m_afPole[kPositions - 1];
    m_afGain[kPositions] = m_afGain[kPositions - 1];
    m_afStateVariable[kPositions] = m_afStateVariable[kPositions - 1];
    m_fTableRate = rate;
}

long CAutoFilter::Setup(long inputs, long outputs, float sampleRate)
{
    long status = 0;
    if (inputs != 1 && inputs != 2)
        status = kErrInputs;
    if (outputs != inputs)
        status = kErrOutputs;
    if (status != 0) {
        m_state.Free();
        m_lNumInputs = 0;
        m_lNumOutputs = 0;
        return status;
    }
    if (!m_state.Allocate(static_cast<unsigned long>(inputs) * sizeof(ChannelState), true))
        throw GSysMemoryException();
    if (!m_pSyncLfo) {
        try {
            m_pSyncLfo = std::make_unique<CLfoSync>(m_pHost);
        } catch (const std::bad_alloc&) {
            m_state.Free();
            throw GSysMemoryException();
        }
    }
    m_lNumInputs = static_cast<std::int32_t>(inputs);
    m_lNumOutputs = static_cast<std::int32_t>(outputs);
    m_lTempoSync = 0;
    m_fSyncStart = 0.0f;
    bool ignored = false;
    const float rate = ClampArgument(sampleRate, 11000.0f, 200000.0f, ignored);
    m_pSyncLfo->SetSampleRate(rate);
    BuildTables(rate);
    return 0;
}

long CAutoFilter::Reset()
{
    if (!m_state.Get())
        return 0;
    std::memset(m_state.Get(), 0, m_state.GetSize());
    States()[0].lfoPosition = m_fSyncStart;
    return 0;
}

long CAutoFilter::Coefficients(const Settings& s)
{
    return Coefficients(s.inputDistortion, s.outputDistortion, s.cutoff, s.resonance, s.fatness, s.slope, s.volume,
        s.lfoCoarse, s.lfoFine, s.speedModulation, s.stereoPhase, s.waveform, s.pulsewidth, s.modulation, s.lfoSync,
        s.lfoDelay, s.threshold, s.attack, s.decay, s.sustain, s.release, s.envModulation, s.dynModulation,
        s.regionGate, s.beatSync, s.rate, s.syncPhase, s.drySignal, s.sampleRate);
}

long CAutoFilter::Coefficients(float inputDistortion, float outputDistortion, float cutoff, float resonance,
    float fatness, float slope, float volume, float lfoCoarse, float lfoFine, float speedModulation, float stereoPhase,
    float waveform, float pulsewidth, float modulation, float lfoSync, float lfoDelay, float threshold, float attack,
    float decay, float sustain, float release, float envModulation, float dynModulation, float regionGate,
    float beatSync, float rate, float syncPhase, float drySignal, float sampleRate)
{
    bool clamped = false;
    inputDistortion = ClampArgument(inputDistortion, 0.0f, 400.0f, clamped);
    outputDistortion = ClampArgument(outputDistortion, 0.0f, 400.0f, clamped);
    cutoff = ClampArgument(cutoff, 0.0f, 100.0f, clamped);
    resonance = ClampArgument(resonance, 0.0f, 100.0f, clamped);
    fatness = ClampArgument(fatness, 0.0f, 100.0f, clamped);
    slope = ClampArgument(slope, 0.0f, 8.0f, clamped);
    volume = ClampArgument(volume, -100.0f, 20.0f, clamped);
    lfoCoarse = ClampArgument(lfoCoarse, 0.0001f, 10000.0f, clamped);
    lfoFine = ClampArgument(lfoFine, 50.0f, 200.0f, clamped);
    speedModulation = ClampArgument(speedModulation, 0.0f, 100.0f, clamped);
    stereoPhase = ClampArgument(stereoPhase, -180.0f, 360.0f, clamped);
    waveform = ClampArgument(waveform, 0.0f, 4.0f, clamped);
    pulsewidth = ClampArgument(pulsewidth, 0.0f, 100.0f, clamped);
    modulation = ClampArgument(modulation, 0.0f, 100.0f, clamped);
    lfoSync = ClampArgument(lfoSync, 0.0f, 1.0f, clamped);
    lfoDelay = ClampArgument(lfoDelay, -100.0f, 100.0f, clamped);
    threshold = ClampArgument(threshold, -100.0f, 0.0f, clamped);
    attack = ClampArgument(attack, 0.0f, 10000.0f, clamped);
    decay = ClampArgument(decay, 0.0f, 10000.0f, clamped);
    release = ClampArgument(release, 0.0f, 10000.0f, clamped);
    sustain = ClampArgument(sustain, 0.0f, 100.0f, clamped);
    envModulation = ClampArgument(envModulation, -100.0f, 100.0f, clamped);
    dynModulation = ClampArgument(dynModulation, 0.0f, 100.0f, clamped);
    regionGate = ClampArgument(regionGate, 0.0f, 1.0f, clamped);
    beatSync = ClampArgument(beatSync, 0.0f, 1.0f, clamped);
    syncPhase = ClampArgument(syncPhase, -180.0f, 180.0f, clamped);
    const float fs = ClampArgument(sampleRate, 11000.0f, 200000.0f, clamped);
    // Rate and Dry Signal are taken as they come, as long as they are numbers.
    rate = ClampArgument(Finite(rate, clamped), -100.0f, 100.0f, clamped);
    drySignal = Finite(drySignal, clamped);

    // The cutoff tables belong to one rate: a new rate brings new tables.
    if (fs != m_fTableRate) {
        BuildTables(fs);
        if (m_pSyncLfo)
            m_pSyncLfo->SetSampleRate(fs);
    }

    m_fInputDrive = 1.0f + inputDistortion / 100.0f;
    m_fOutputDrive = 1.0f + outputDistortion / 100.0f;
    m_lInputSaturation = inputDistortion != 0.0f;
    m_lOutputSaturation = outputDistortion != 0.0f;
    m_lSlope = static_cast<std::int32_t>(slope);
    m_fCutoffTarget = cutoff * 10.24f;
    m_fFatness = fatness * 0.01f;
    m_fResonance = resonance * 0.04f;

    m_fDepth = modulation * 0.01f * 1023.0f;
    m_fSyncStart = m_fDepth * syncPhase / 180.0f;

    if (beatSync == 1.0f) {
        m_lTempoSync = 1;
        if (m_pSyncLfo)
            m_pSyncLfo->SetLfoRate(static_cast<long>(-rate), m_fDepth);
    } else {
        m_lTempoSync = 0;
        // A full up-and-down travel of 2 × depth at Coarse × Fine ÷ 100 Hz.
        m_fLfoIncrement = m_fDepth * 0.02f * lfoCoarse * lfoFine / fs;
        // A step of a whole cycle or more is the same phase as its remainder; without this the
        // position would outrun its once-per-sample wrap.
        if (m_fLfoIncrement >= 2.0f * m_fDepth && m_fDepth > 0.0f)
            m_fLfoIncrement = std::fmod(m_fLfoIncrement, 2.0f * m_fDepth);
    }

    m_fSpeedModulation = speedModulation * 0.01f;
    m_fPulseThreshold = (pulsewidth * 0.01f - 0.5f) * 2.0f * m_fDepth;
    m_lWaveform = static_cast<std::int32_t>(waveform);
    m_lLfoRestart = lfoSync != 0.0f;

    const float phase = stereoPhase < 0.0f ? stereoPhase + 360.0f : stereoPhase;
    m_fStereoOffset = phase / 180.0f * m_fDepth;
    m_fWaveSmoothing = m_lWaveform == 3 ? 0.5f : 0.95f;

    m_fThreshold = std::pow(10.0f, threshold / 20.0f);
    m_fAttack = TimeCoefficient(attack, fs);
    m_fDecay = TimeCoefficient(decay, fs);
    m_fRelease = TimeCoefficient(release, fs);

    m_fDynamicDepth = dynModulation * 0.01f * 1023.0f;
    m_fDynamicRest = 1023.0f - m_fDynamicDepth;
    m_fSustain = sustain * 0.009f;
    m_fEnvelopeAmount = envModulation * 0.01f;

    if (modulation == 0.0f) {
        m_fLfoDelayStart = 0.0f;
        m_fLfoDelayTarget = 0.0f;
    } else if (lfoDelay >= 0.0f) {
        m_fLfoDelayStart = 0.0f;
        m_fLfoDelayTarget = 1.0f;
    } else {
        m_fLfoDelayStart = 1.0f;
        m_fLfoDelayTarget = 0.0f;
    }
    const float twice = 2.0f * lfoDelay;
    m_fLfoDelayCoefficient = TimeCoefficient(twice * twice * twice * twice * 0.00001f, fs);

    m_fVolumeGain = std::pow(10.0f, volume / 20.0f);
    m_fDryGain = drySignal * 0.01f * m_fVolumeGain;

    if (regionGate == 0.0f)
        m_lRegionGate = 0;
    else
        m_lRegionGate = resonance < 60.0f ? static_cast<std::int32_t>(fs * 0.5f) : kEndlessTail;
    return clamped ? long(kClamped) : 0l;
}

long CAutoFilter::OnProcess(SDXfer* in, SDXfer* out)
{
    if (!m_state.Get())
        return 0;
    if (m_lKeyInput)
        Independent_Key_Processing(in, out);
    else
        Independent_Channel_Processing(in, out);
    return in[0].frames;
}

void CAutoFilter::Core(float* in, long inStride, float* out, long outStride, long frames, float f, long channel)
{
    Core(in, inStride, out, outStride, in, inStride, frames, f, channel);
}

void CAutoFilter::DrawRandom(ChannelState& s) const
{
    s.randomState = s.randomState * 1664525u + 1013904223u;
    s.randomValue = static_cast<float>(static_cast<std::int32_t>(s.randomState)) * m_fDepth * 4.656612873e-10f;
}

void CAutoFilter::Core(
    float* in, long inStride, float* out, long outStride, float* key, long keyStride, long frames, float, long channel)
{
    if (!m_state.Get() || channel < 0 || channel >= m_lNumInputs || !in || !out || !key)
        return;
    ChannelState s = States()[channel];

    // Channel 0 runs first and hands its block-start LFO state on; each further channel adds its offset.
    s.lfoPosition += static_cast<float>(channel) * m_fStereoOffset;
    if (channel + 1 < m_lNumInputs) {
        States()[channel + 1].lfoPosition = s.lfoPosition;
        States()[channel + 1].randomState = s.randomState;
    }
    float threshold = s.envelopeStage != 0 ? m_fThreshold * 0.5f : m_fThreshold;

    const bool tempoSync = m_lTempoSync != 0 && m_pSyncLfo;
    float increment = m_fLfoIncrement;
    float speed = m_fSpeedModulation;
    long syncFrame = -1;
    if (tempoSync) {
        if (channel == 0) {
            const long position = m_pSyncLfo->GetSyncPosition(m_lProcessPosition, frames);
            // The meeting point lies that many frames after the block start.
            if (m_pSyncLfo->MustSync())
                syncFrame = position;
        }
        increment = m_pSyncLfo->GetBpmLfoRate();
        speed = 0.0f;
    }

    const float depth = m_fDepth;
    const float twoDepth = 2.0f * depth;
    const float resonance = m_fResonance;
    const float fatness = m_fFatness;
    const bool ladder = m_lSlope < 4;
    const long ladderTap = ladder ? m_lSlope : 0;
    const long svfTap = ladder ? 0 : kStateVariableTaps[m_lSlope - 4];
    const float q = 1.201f - 0.3f * resonance;
    const float svfLimit = 2.0f - q;

    for (long i = 0; i < frames; ++i) {
        const float d = in[i * inStride] * m_fInputDrive + 1e-10f;
        const float x = m_lInputSaturation ? SoftSaturate(d) : d;

        const float k = std::fabs(key[i * keyStride] + 1e-10f);
        if (k > s.follower)
            s.follower = k;
        else
            s.follower += (k - s.follower) * 0.002f;

        if (s.follower > threshold) {
            if (s.envelopeStage == 0) {
                s.envelopeStage = 1;
                threshold *= 0.5f;
                s.envelopeTarget = 1.0f;
                s.envelopeCoefficient = m_fAttack;
                s.lfoGain = m_fLfoDelayStart;
                if (m_lLfoRestart) {
                    s.lfoPosition = -depth;
                    DrawRandom(s);
                }
            }
        } else if (s.envelopeStage != 0) {
            s.envelopeStage = 0;
            threshold *= 2.0f;
            s.envelopeTarget = 1e-10f;
            s.envelopeCoefficient = m_fRelease;
        }

        s.envelope += s.envelopeCoefficient * (s.envelopeTarget - s.envelope);
        s.smoothedFollower += (s.follower - s.smoothedFollower) * 0.001f;
        if (s.envelope > 0.9f) {
            s.envelope = 0.9f;
            s.envelopeTarget = m_fSustain;
            s.envelopeCoefficient = m_fDecay;
            s.envelopeStage = 2;
        }
        const float envelopeTerm
            = s.envelope * m_fEnvelopeAmount * (s.smoothedFollower * m_fDynamicDepth + m_fDynamicRest);

        s.lfoGain += m_fLfoDelayCoefficient * (m_fLfoDelayTarget - s.lfoGain);
        s.lfoPosition += increment + s.envelope * speed;
        if (i == syncFrame) {
            s.lfoPosition = m_fSyncStart;
            syncFrame = -1;
        }
        if (s.lfoPosition >= depth) {
            s.lfoPosition -= twoDepth;
            DrawRandom(s);
        }

        float lfo;
        switch (m_lWaveform) {
        case 0:
            lfo = s.lfoPosition;
            break;
        case 1:
            lfo = -s.lfoPosition;
            break;
        case 2:
            lfo = s.lfoPosition > 0.0f ? 2.0f * s.lfoPosition - depth : -2.0f * s.lfoPosition - depth;
            break;
        case 3:
            lfo = s.lfoPosition > m_fPulseThreshold ? -depth : depth;
            break;
        default:
            lfo = s.randomValue;
            break;
        }
        s.smoothedLfo += m_fWaveSmoothing * (lfo - s.smoothedLfo);
        s.smoothedCutoff += (m_fCutoffTarget - s.smoothedCutoff) * 0.001f;

        float position = s.smoothedLfo * s.lfoGain + envelopeTerm + s.smoothedCutoff;
        // Written so that a position that is no number lands on 0.
        position = position >= 0.0f ? (position <= kLastPosition ? position : kLastPosition) : 0.0f;
        const int index = static_cast<int>(position);
        const float fraction = position - static_cast<float>(index);

        float filtered;
        if (ladder) {
            const float a = m_afPole[index] + fraction * (m_afPole[index + 1] - m_afPole[index]);
            const float b = m_afGain[index] + fraction * (m_afGain[index + 1] - m_afGain[index]);
            const float feedback = SoftSaturate(s.feedback);
            float u = x - resonance * (feedback - fatness * x);
            float taps[4];
            for (int stage = 0; stage < 4; ++stage) {
                const float y = b * u - a * s.stage[stage];
                taps[stage] = y + 0.3f * s.stage[stage];
                s.stage[stage] = y;
                u = taps[stage];
            }
            s.feedback = taps[3];
            filtered = taps[ladderTap];
        } else {
            float f = m_afStateVariable[index] + fraction * (m_afStateVariable[index + 1] - m_afStateVariable[index]);
            if (f > svfLimit)
                f = svfLimit;
            const CStateVarFilter::Outputs o = CStateVarFilter::Step(x, f, q, s.stage[0], s.stage[1]);
            filtered = CStateVarFilter::Tap(svfTap, x, q, o);
        }

        float w = filtered * m_fOutputDrive;
        if (m_lOutputSaturation)
            w = SoftSaturate(w);
        out[i * outStride] = w * m_fVolumeGain + d * m_fDryGain;
    }
    States()[channel] = s;
}
