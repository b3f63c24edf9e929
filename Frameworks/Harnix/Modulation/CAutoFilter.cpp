/*
 * Filters one or two channels with a cutoff moved by an envelope, an LFO and a smoothed base
 * setting. Their sum is a table position that picks the coefficients of a four-stage ladder or of
 * a state-variable filter. Setup allocates the channel states and builds the tables, Coefficients
 * turns settings into member values, and OnProcess then runs blocks. Run copies members and states
 * into lanes, steps through the frames and writes the states back. Without a successful Setup,
 * OnProcess does nothing.
 */
#include "Harnix/Modulation/CAutoFilter.h"

#include "Harnix/DSP/CStateVarFilter.h"
#include "Harnix/DSP/KernelLanes.h"
#include "Harnix/DSP/KernelMath.h"
#include "Harnix/PlugIn/CPROCFXPlugIn.h"
#include "Strennic/Core/GSysMemoryException.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <new>

namespace {

using harnix::ClampArgument;
using harnix::TimeCoefficient;

using harnix::kPi;
// The highest position Step may look up; the tables hold one entry more, so reading index + 1
// stays inside them.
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

// Spreads three decades evenly on a logarithmic scale from 20 Hz: position 0 gives 20 Hz, 512
// about 632 Hz and 1023 about 19.9 kHz.
double CAutoFilter::PositionFrequency(int position) { return 20.0 * std::pow(10.0, 3.0 * position / 1024.0); }

// Works out the coefficients for each position in advance, so that Step needs no trigonometry per
// sample. The rate is recorded at the end, and Coefficients compares against it to decide on a
// rebuild.
void CAutoFilter::BuildTables(float rate)
{
    for (int i = 0; i < kPositions; ++i) {
        // At low rates the upper positions would pass half the rate, where the tangent below
        // changes sign.
        const double f = harnix::BelowNyquist(PositionFrequency(i), rate);
        const double w = f * kPi / rate;
        // At 48 kHz, 1000 Hz gives w ≈ 0.0654, c ≈ 15.3 and a ≈ −0.877. The pole reaches 0 at a
        // quarter of the rate and is positive above it.
        const double c = 1.0 / std::tan(w);
        double a = (1.0 - c) / (1.0 + c);
        // Positive poles are pulled back towards 0, more so at higher frequencies: at 15000 Hz the
        // divisor is 4.
        if (a > 0.0)
            a /= f / 5000.0 + 1.0;
        m_afPole[i] = static_cast<float>(a);
        // Each stage's DC gain b · 1.3 / (1 + a) comes out at about 1.
        m_afGain[i] = static_cast<float>(0.77 * (a + 1.0) / (f / 300000.0 + 1.0));
        m_afStateVariable[i] = static_cast<float>(2.0 * std::sin(w));
    }
    // The extra entry repeats the last one, because interpolation at the last position also reads
    // its right-hand neighbour.
    m_afPole[kPositions] = m_afPole[kPositions - 1];
    m_afGain[kPositions] = m_afGain[kPositions - 1];
    m_afStateVariable[kPositions] = m_afStateVariable[kPositions - 1];
    m_fTableRate = rate;
}

// Accepts one channel to one or two to two. A refused layout frees the states, which makes
// OnProcess and Reset return early.
long CAutoFilter::Setup(long inputs, long outputs, float sampleRate)
{
    long status = 0;
    if (inputs != 1 && inputs != 2)
        status = kErrInputs;
    // Tested second so that it wins: 3 inputs with 1 output answer kErrOutputs, 3 with 3 answer
    // kErrInputs.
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
    // The sync LFO is made once and kept through later calls. If that fails, the states just
    // allocated are released, so the object is not left half set up.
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
    const float rate = ClampArgument(sampleRate, harnix::kLowestRate, harnix::kHighestRate, ignored);
    m_pSyncLfo->SetSampleRate(rate);
    BuildTables(rate);
    return 0;
}

// Clears the running states but leaves coefficients and tables alone. Channel 1 needs no start
// position of its own, since StartChannel derives it from channel 0 at each block.
long CAutoFilter::Reset()
{
    if (!m_state.Get())
        return 0;
    std::memset(m_state.Get(), 0, m_state.GetSize());
    States()[0].lfoPosition = m_fSyncStart;
    return 0;
}

// Passes the settings on in the exact parameter order of the overload below. All are floats, so a
// swapped pair would compile without notice.
long CAutoFilter::Coefficients(const Settings& s)
{
    return Coefficients(s.inputDistortion, s.outputDistortion, s.cutoff, s.resonance, s.fatness, s.slope, s.volume,
        s.lfoCoarse, s.lfoFine, s.speedModulation, s.stereoPhase, s.waveform, s.pulsewidth, s.modulation, s.lfoSync,
        s.lfoDelay, s.threshold, s.attack, s.decay, s.sustain, s.release, s.envModulation, s.dynModulation,
        s.regionGate, s.beatSync, s.rate, s.syncPhase, s.drySignal, s.sampleRate);
}

// Limits the arguments and converts them into the values Run reads. The answer is kClamped if
// something had to be limited, but the limited settings take effect all the same.
long CAutoFilter::Coefficients(float inputDistortion, float outputDistortion, float cutoff, float resonance,
    float fatness, float slope, float volume, float lfoCoarse, float lfoFine, float speedModulation, float stereoPhase,
    float waveform, float pulsewidth, float modulation, float lfoSync, float lfoDelay, float threshold, float attack,
    float decay, float sustain, float release, float envModulation, float dynModulation, float regionGate,
    float beatSync, float rate, float syncPhase, float drySignal, float sampleRate)
{
    bool clamped = false;
    inputDistortion = ClampArgument(inputDistortion, kDistortion, clamped);
    outputDistortion = ClampArgument(outputDistortion, kDistortion, clamped);
    cutoff = ClampArgument(cutoff, kPercent, clamped);
    resonance = ClampArgument(resonance, kPercent, clamped);
    fatness = ClampArgument(fatness, kPercent, clamped);
    slope = ClampArgument(slope, kSlopeAccepted, clamped);
    volume = ClampArgument(volume, kVolume, clamped);
    lfoCoarse = ClampArgument(lfoCoarse, kLfoCoarseAccepted, clamped);
    lfoFine = ClampArgument(lfoFine, kLfoFineAccepted, clamped);
    speedModulation = ClampArgument(speedModulation, kPercent, clamped);
    stereoPhase = ClampArgument(stereoPhase, kStereoPhase, clamped);
    waveform = ClampArgument(waveform, 0.0f, 4.0f, clamped);
    pulsewidth = ClampArgument(pulsewidth, kPercent, clamped);
    modulation = ClampArgument(modulation, kPercent, clamped);
    lfoSync = ClampArgument(lfoSync, 0.0f, 1.0f, clamped);
    lfoDelay = ClampArgument(lfoDelay, kLfoDelayAccepted, clamped);
    threshold = ClampArgument(threshold, kThreshold, clamped);
    attack = ClampArgument(attack, kTime, clamped);
    decay = ClampArgument(decay, kTime, clamped);
    release = ClampArgument(release, kTime, clamped);
    sustain = ClampArgument(sustain, kPercent, clamped);
    envModulation = ClampArgument(envModulation, kPercent, clamped);
    dynModulation = ClampArgument(dynModulation, kPercent, clamped);
    regionGate = ClampArgument(regionGate, 0.0f, 1.0f, clamped);
    beatSync = ClampArgument(beatSync, 0.0f, 1.0f, clamped);
    syncPhase = ClampArgument(syncPhase, kSyncPhase, clamped);
    const float fs = ClampArgument(sampleRate, harnix::kLowestRate, harnix::kHighestRate, clamped);
    // Rate is taken as it comes, as long as it is a number.
    rate = ClampArgument(Finite(rate, clamped), -100.0f, 100.0f, clamped);
    drySignal = ClampArgument(drySignal, kDrySignal, clamped);

    // The cutoff tables belong to one rate: a new rate brings new tables.
    if (fs != m_fTableRate) {
        BuildTables(fs);
        if (m_pSyncLfo)
            m_pSyncLfo->SetSampleRate(fs);
    }

    // A distortion of 50 gives a drive of 1.5. At exactly 0 the drive is 1 and the flags below
    // make Step skip saturation altogether.
    m_fInputDrive = 1.0f + inputDistortion / 100.0f;
    m_fOutputDrive = 1.0f + outputDistortion / 100.0f;
    m_lInputSaturation = inputDistortion != 0.0f;
    m_lOutputSaturation = outputDistortion != 0.0f;
    // The fraction is cut off. Slopes 0 to 3 choose a ladder tap, those from 4 up an entry of
    // kStateVariableTaps.
    m_lSlope = static_cast<std::int32_t>(slope);
    // Percent to table position: 50 gives 512, about 632 Hz. 100 gives 1024, which Step limits to
    // the last position.
    m_fCutoffTarget = cutoff * 10.24f;
    m_fFatness = fatness * 0.01f;
    m_fResonance = resonance * 0.04f;

    // The LFO position travels from −depth to +depth, counted in table positions; 100 percent
    // gives 1023.
    m_fDepth = modulation * 0.01f * 1023.0f;
    // A sync phase of 0 starts at the middle of the travel, 90 halfway to the top and 180 at
    // +depth.
    m_fSyncStart = m_fDepth * syncPhase / 180.0f;

    if (beatSync == 1.0f) {
        // m_fLfoIncrement is left as it was in this branch; StartChannel replaces it with the sync
        // LFO's rate for each block.
        m_lTempoSync = 1;
        if (m_pSyncLfo)
            m_pSyncLfo->SetLfoRate(static_cast<long>(-rate), m_fDepth);
    } else {
        // With coarse 1 and fine 100 the step below is 2 × depth ÷ fs, one full cycle a second.
        m_lTempoSync = 0;
        // A full up-and-down travel of 2 × depth at Coarse × Fine ÷ 100 Hz.
        m_fLfoIncrement = m_fDepth * 0.02f * lfoCoarse * lfoFine / fs;
        // A step of a whole cycle or more is the same phase as its remainder; without this the
        // position would outrun its once-per-sample wrap.
        if (m_fLfoIncrement >= 2.0f * m_fDepth && m_fDepth > 0.0f)
            m_fLfoIncrement = std::fmod(m_fLfoIncrement, 2.0f * m_fDepth);
    }

    m_fSpeedModulation = speedModulation * 0.01f;
    // Pulse width 50 puts the threshold at 0, and 75 at half the depth. Step gives +depth up to
    // the threshold, so 75 keeps the pulse high for three quarters of the cycle.
    m_fPulseThreshold = (pulsewidth * 0.01f - 0.5f) * 2.0f * m_fDepth;
    m_lWaveform = static_cast<std::int32_t>(waveform);
    m_lLfoRestart = lfoSync != 0.0f;

    // Negative phases become their positive equal, because Step wraps the position only at the
    // top. −90 becomes 270, an offset of 1.5 × depth.
    const float phase = stereoPhase < 0.0f ? stereoPhase + 360.0f : stereoPhase;
    m_fStereoOffset = phase / 180.0f * m_fDepth;
    // The pulse waveform closes half the gap per sample instead of 95 percent, which softens its
    // jumps.
    m_fWaveSmoothing = m_lWaveform == 3 ? 0.5f : 0.95f;

    // Decibels to amplitude: −20 dB gives 0.1.
    m_fThreshold = std::pow(10.0f, threshold / 20.0f);
    m_fAttack = TimeCoefficient(attack, fs);
    m_fDecay = TimeCoefficient(decay, fs);
    m_fRelease = TimeCoefficient(release, fs);

    // Splits the envelope's reach of 1023 positions into a part that follows the key level and a
    // fixed rest: 30 percent gives 306.9 and 716.1.
    m_fDynamicDepth = dynModulation * 0.01f * 1023.0f;
    m_fDynamicRest = 1023.0f - m_fDynamicDepth;
    // 100 percent gives 0.9, the level at which Step ends the attack, so sustain cannot lie above
    // the peak.
    m_fSustain = sustain * 0.009f;
    m_fEnvelopeAmount = envModulation * 0.01f;

    // The LFO's gain moves from start to target: a delay of 0 or more fades it in, a negative one
    // fades it out, and without modulation it is aimed at 0.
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
    // The even power drops the sign, so −5 and 5 both give 10⁴ × 0.00001 = 0.1 as the time
    // argument.
    const float twice = 2.0f * lfoDelay;
    m_fLfoDelayCoefficient = TimeCoefficient(twice * twice * twice * twice * 0.00001f, fs);

    m_fVolumeGain = std::pow(10.0f, volume / 20.0f);
    // Volume is already included here, so Step must not apply it to the dry signal again.
    m_fDryGain = drySignal * 0.01f * m_fVolumeGain;

    // A closed gate stores 0. Otherwise half a second in samples is stored, 22050 at 44100 Hz, or
    // kEndlessTail once resonance reaches 60.
    if (regionGate == 0.0f)
        m_lRegionGate = 0;
    else
        m_lRegionGate = resonance < 60.0f ? static_cast<std::int32_t>(fs * 0.5f) : kEndlessTail;
    return clamped ? long(kClamped) : 0l;
}

// Prefers one pass over both channels and falls back to handling them separately. The answer is
// the first input's frame count, or 0 before Setup.
long CAutoFilter::OnProcess(SDXfer* in, SDXfer* out)
{
    if (!m_state.Get())
        return 0;
    // Two channels run side by side, each with the key it would have on its own.
    if (m_lNumInputs == 2) {
        // Without a key input, each channel's own input drives its envelope.
        const SDXfer& leftKey = m_lKeyInput ? ChannelKey(in, 2, 0) : in[0];
        const SDXfer& rightKey = m_lKeyInput ? ChannelKey(in, 2, 1) : in[1];
        // Run checks no pointers and uses one frame count for both channels, so a null buffer or
        // unequal input lengths must take the separate path.
        if (in[0].samples && in[1].samples && out[0].samples && out[1].samples && leftKey.samples && rightKey.samples
            && in[1].frames == in[0].frames) {
            const long channels[2] = { 0, 1 };
            const float* inputs[2] = { in[0].samples, in[1].samples };
            const long inStride[2] = { in[0].stride, in[1].stride };
            float* outputs[2] = { out[0].samples, out[1].samples };
            const long outStride[2] = { out[0].stride, out[1].stride };
            const float* keys[2] = { leftKey.samples, rightKey.samples };
            const long keyStride[2] = { leftKey.stride, rightKey.stride };
            Run<2>(channels, inputs, inStride, outputs, outStride, keys, keyStride, in[0].frames);
            return in[0].frames;
        }
    }
    if (m_lKeyInput)
        Independent_Key_Processing(in, out);
    else
        Independent_Channel_Processing(in, out);
    return in[0].frames;
}

// Uses the input as its own key.
void CAutoFilter::Core(float* in, long inStride, float* out, long outStride, long frames, float f, long channel)
{
    Core(in, inStride, out, outStride, in, inStride, frames, f, channel);
}

// A channel's values for one block: its working threshold, its LFO increment and speed modulation, and the
// frame of a tempo sync point (channel 0 only; -1 when the block has none).
struct CAutoFilter::BlockContext {
    float threshold;
    float increment;
    float speed;
    long syncFrame;
};

// Has to run for channel 0 before channel 1, and before Run loads the channel's state, because it
// changes the LFO position. The hand-over is taken at the block's start, so it also holds when
// channel 0 finishes its whole block first.
CAutoFilter::BlockContext CAutoFilter::StartChannel(long channel, long frames)
{
    ChannelState& s = States()[channel];
    // Channel 0 runs first and hands its block-start LFO state on; each further channel adds its offset.
    s.lfoPosition += static_cast<float>(channel) * m_fStereoOffset;
    if (channel + 1 < m_lNumInputs) {
        States()[channel + 1].lfoPosition = s.lfoPosition;
        States()[channel + 1].randomState = s.randomState;
    }
    // While the envelope is active the threshold is halved, so a level hovering around it does not
    // retrigger: with 0.1 a note starts above 0.1 and ends once the follower is no longer above
    // 0.05.
    BlockContext c { s.envelopeStage != 0 ? m_fThreshold * 0.5f : m_fThreshold, m_fLfoIncrement, m_fSpeedModulation,
        -1 };
    if (m_lTempoSync != 0 && m_pSyncLfo) {
        // The sync LFO is asked once per block. Channel 1 takes over the moved position at the
        // next block's start.
        if (channel == 0) {
            const long position = m_pSyncLfo->GetSyncPosition(m_lProcessPosition, frames);
            // The meeting point lies that many frames after the block start.
            if (m_pSyncLfo->MustSync())
                c.syncFrame = position;
        }
        // The tempo sets the speed alone here, so the envelope may not bend it.
        c.increment = m_pSyncLfo->GetBpmLfoRate();
        c.speed = 0.0f;
    }
    return c;
}

namespace {
namespace autofilter {

using namespace harnix::lanes;

// A table at each lane's position, interpolated; the lanes past the last channel repeat it.
template <int Channels> Lanes Interpolate(const float* table, LaneBits index, Lanes fraction)
{
    // Does one lookup per channel rather than per lane. With one channel, last is 0 and all lanes
    // get the same value.
    const int last = Channels - 1;
    const float low0 = table[index[0]];
    const float high0 = table[index[0] + 1];
    const float low1 = table[index[last]];
    const float high1 = table[index[last] + 1];
    const Lanes low { low0, low1, low1, low1 };
    const Lanes high { high0, high1, high1, high1 };
    return low + fraction * (high - low);
}

// The values every sample of a block reads, copied so that the writes to the outputs cannot be taken to change
// them.
struct Values {
    const float* pole;
    const float* gain;
    const float* stateVariable;
    float depth;
    float twoDepth;
    float resonance;
    float fatness;
    bool ladder;
    long ladderTap;
    long svfTap;
    float q;
    float svfLimit;
    float inputDrive;
    bool inputSaturation;
    float attack;
    float lfoDelayStart;
    bool lfoRestart;
    float release;
    float sustain;
    float decay;
    float envelopeAmount;
    float dynamicDepth;
    float dynamicRest;
    float lfoDelayCoefficient;
    float lfoDelayTarget;
    float syncStart;
    // The lanes of channel 0, which alone meets a tempo sync point.
    LaneBits syncLanes;
    std::int32_t waveform;
    float pulseThreshold;
    float waveSmoothing;
    float cutoffTarget;
    float outputDrive;
    bool outputSaturation;
    float volumeGain;
    float dryGain;
};

// The channels' running states, one channel per lane, with their block values.
struct LaneState {
    Lanes stage[4];
    Lanes follower;
    Lanes envelope;
    Lanes lfoGain;
    Lanes lfoPosition;
    Lanes feedback;
    Lanes smoothedFollower;
    Lanes smoothedLfo;
    LaneWords randomState;
    Lanes randomValue;
    // Draws owed to the generator while no one reads its value (any waveform but the random one).
    LaneBits owedDraws;
    Lanes envelopeCoefficient;
    Lanes envelopeTarget;
    LaneBits envelopeStage;
    Lanes smoothedCutoff;
    // The filter's coefficients at the last position the tables were read at (the ladder's pole and gain, or
    // the state-variable filter's frequency first): a settled cutoff has them read again only when its
    // position moves. No position is negative, so the first sample of a block reads them.
    Lanes tablePosition;
    Lanes tableFirst;
    Lanes tableSecond;
    Lanes threshold;
    Lanes increment;
    Lanes speed;
    long syncFrame;
};

// The next random LFO value of the marked lanes; only owed while the waveform does not read it.
void DrawRandom(const Values& v, LaneState& s, LaneBits lanes)
{
    // A marked lane holds −1, so subtracting the mask adds one owed draw there and leaves the
    // others alone.
    if (v.waveform != 4) {
        s.owedDraws -= lanes;
        return;
    }
    // The step is computed for all lanes, but unmarked ones keep their old state, so a channel's
    // sequence advances on its own events alone.
    const LaneWords next = NextRandom(s.randomState);
    s.randomState = Select(lanes, next, s.randomState);
    const Lanes value = RandomValue(next) * v.depth * 4.656612873e-10f;
    s.randomValue = Select(lanes, value, s.randomValue);
}

// A channel's generator after the draws it owes, taken at once: n steps of x -> m·x + c are one step of
// x -> m^n·x + c·(m^(n-1) + ... + 1), built from the squares of the step.
void PayDraws(float depth, std::uint32_t& state, float& value, std::int32_t draws)
{
    // With nothing owed, the held value stays too, even if the depth has changed since it was
    // drawn.
    if (draws <= 0)
        return;
    // These constants have to match NextRandom, or skipped draws would lead to another sequence
    // than drawn ones. Unsigned overflow is the intended reduction modulo 2³².
    std::uint32_t m = 1664525u, c = 1013904223u, multiplier = 1u, increment = 0u;
    // Walks the bits of the count: for 5 draws, binary 101, it applies the one-step and the
    // four-step form in three rounds.
    for (auto n = static_cast<std::uint32_t>(draws); n != 0; n >>= 1) {
        if (n & 1u) {
            multiplier *= m;
            increment = increment * m + c;
        }
        // Doubles the step. c must come first, since it needs m before squaring.
        c = c * m + c;
        m *= m;
    }
    state = state * multiplier + increment;
    // Only the last draw's value matters. The factor is 2⁻³¹, which brings the signed state to −1
    // to 1 before the depth scales it.
    value = static_cast<float>(static_cast<std::int32_t>(state)) * depth * 4.656612873e-10f;
}

// One sample of each lane's channel: envelope, LFO and filter. Without resonance the ladder's input is the
// sample itself (its feedback term is nought), so each stage waits only on its own last value.
template <int Channels, bool Resonant>
[[gnu::always_inline]] inline Lanes Step(const Values& v, LaneState& s, long i, Lanes input, Lanes keyInput)
{
    // The driven signal is kept apart from x because the dry path at the end uses it unsaturated.
    const Lanes d = input * v.inputDrive + harnix::kGuard;
    const Lanes x = v.inputSaturation ? Saturate(d) : d;

    const Lanes k = Abs(keyInput + harnix::kGuard);
    // The follower jumps up to a louder key at once and falls by 0.2 percent of the gap per
    // sample.
    s.follower = Select(k > s.follower, k, s.follower + (k - s.follower) * 0.002f);

    const LaneBits above = s.follower > s.threshold;
    const LaneBits released = s.envelopeStage == 0;
    const LaneBits starts = above & released;
    const LaneBits ends = ~above & ~released;
    // Changes of stage are rare, so the selects run only when some lane starts or ends; a lane
    // that does neither keeps its values. A start enters stage 1 and heads for 1 at attack speed,
    // an end enters stage 0 and heads for almost 0 at release speed.
    if (Any(starts | ends)) [[unlikely]] {
        s.envelopeStage = Select(starts, LaneBits {} + 1, Select(ends, LaneBits {}, s.envelopeStage));
        s.threshold = Select(starts, s.threshold * 0.5f, Select(ends, s.threshold * 2.0f, s.threshold));
        s.envelopeTarget = Select(starts, Splat(1.0f), Select(ends, Splat(1e-10f), s.envelopeTarget));
        s.envelopeCoefficient = Select(starts, Splat(v.attack), Select(ends, Splat(v.release), s.envelopeCoefficient));
        s.lfoGain = Select(starts, Splat(v.lfoDelayStart), s.lfoGain);
        // Restarting puts the LFO at the bottom of its travel and counts as a new cycle, hence the
        // random draw.
        if (v.lfoRestart) {
            s.lfoPosition = Select(starts, Splat(-v.depth), s.lfoPosition);
            DrawRandom(v, s, starts);
        }
    }

    s.envelope += s.envelopeCoefficient * (s.envelopeTarget - s.envelope);
    s.smoothedFollower += (s.follower - s.smoothedFollower) * 0.001f;
    // The attack aims at 1 but stops at 0.9, so it arrives in finite time instead of creeping up
    // to its target. Stage 2 then decays to the sustain level.
    const LaneBits peak = s.envelope > 0.9f;
    if (Any(peak)) [[unlikely]] {
        s.envelope = Select(peak, Splat(0.9f), s.envelope);
        s.envelopeTarget = Select(peak, Splat(v.sustain), s.envelopeTarget);
        s.envelopeCoefficient = Select(peak, Splat(v.decay), s.envelopeCoefficient);
        s.envelopeStage = Select(peak, LaneBits {} + 2, s.envelopeStage);
    }
    // With full envelope amount and no dynamic part, the peak of 0.9 shifts the cutoff by 0.9 ×
    // 1023 ≈ 921 positions.
    const Lanes envelopeTerm = s.envelope * v.envelopeAmount * (s.smoothedFollower * v.dynamicDepth + v.dynamicRest);

    s.lfoGain += v.lfoDelayCoefficient * (v.lfoDelayTarget - s.lfoGain);
    s.lfoPosition += s.increment + s.envelope * s.speed;
    // Comes after the increment, so the sync frame lands exactly on the start position. The frame
    // is then set to −1, which i never reaches.
    if (i == s.syncFrame) [[unlikely]] {
        s.lfoPosition = Select(v.syncLanes, Splat(v.syncStart), s.lfoPosition);
        s.syncFrame = -1;
    }
    // Subtracts one cycle at most, which relies on the increment staying below 2 × depth.
    const LaneBits wraps = s.lfoPosition >= v.depth;
    if (Any(wraps)) {
        s.lfoPosition = Select(wraps, s.lfoPosition - v.twoDepth, s.lfoPosition);
        DrawRandom(v, s, wraps);
    }

    Lanes lfo;
    switch (v.waveform) {
    case 0:
        lfo = s.lfoPosition;
        break;
    case 1:
        lfo = -s.lfoPosition;
        break;
    case 2:
        // A triangle: with depth 100, position 0 gives −100, ±50 gives 0 and ±100 gives 100.
        lfo = Select(s.lfoPosition > 0.0f, 2.0f * s.lfoPosition - v.depth, -2.0f * s.lfoPosition - v.depth);
        break;
    case 3:
        lfo = Select(s.lfoPosition > v.pulseThreshold, Splat(-v.depth), Splat(v.depth));
        break;
    default:
        // The random value is held until the next wrap or restart draws a new one.
        lfo = s.randomValue;
        break;
    }
    s.smoothedLfo += v.waveSmoothing * (lfo - s.smoothedLfo);
    // The base cutoff glides by 0.1 percent of the gap per sample, so a moved control does not
    // step audibly.
    s.smoothedCutoff += (v.cutoffTarget - s.smoothedCutoff) * 0.001f;

    Lanes position = s.smoothedLfo * s.lfoGain + envelopeTerm + s.smoothedCutoff;
    // Written so that a position that is no number lands on 0.
    position = Select(position >= 0.0f, Select(position <= kLastPosition, position, Splat(kLastPosition)), Splat(0.0f));
    if (Any(position != s.tablePosition)) {
        // The conversion cuts off the fraction, which equals rounding down because the position is
        // not negative here.
        const LaneBits index = __builtin_convertvector(position, LaneBits);
        const Lanes fraction = position - __builtin_convertvector(index, Lanes);
        if (v.ladder) {
            s.tableFirst = Interpolate<Channels>(v.pole, index, fraction);
            s.tableSecond = Interpolate<Channels>(v.gain, index, fraction);
        } else {
            s.tableFirst = Interpolate<Channels>(v.stateVariable, index, fraction);
        }
        s.tablePosition = position;
    }

    Lanes filtered;
    if (v.ladder) {
        const Lanes a = s.tableFirst, b = s.tableSecond;
        // Resonance subtracts the last sample's saturated ladder output, while fatness gives back
        // part of the input. At resonance 4 and fatness 1 this is 5x − 4y for small signals, which
        // holds low frequencies at their level.
        Lanes u = x;
        if constexpr (Resonant)
            u = x - v.resonance * (Saturate(s.feedback) - v.fatness * x);
        Lanes taps[4];
#pragma GCC unroll 4
        for (int stage = 0; stage < 4; ++stage) {
            // The stage remembers y, not the tap, and the tap needs the previous y, so the memory
            // is overwritten last.
            const Lanes y = b * u - a * s.stage[stage];
            taps[stage] = y + 0.3f * s.stage[stage];
            s.stage[stage] = y;
            u = taps[stage];
        }
        s.feedback = taps[3];
        const Lanes tap0 = taps[0], tap1 = taps[1], tap2 = taps[2], last = taps[3];
        // Tap n is the signal after n + 1 stages. All four run whatever the tap, because the
        // feedback comes from the last.
        filtered = v.ladderTap == 0 ? tap0 : v.ladderTap == 1 ? tap1 : v.ladderTap == 2 ? tap2 : last;
    } else {
        Lanes f = s.tableFirst;
        // Capping the frequency at 2 − q keeps the loop of the two integrators stable at high
        // positions.
        f = Select(f > v.svfLimit, Splat(v.svfLimit), f);
        // The state-variable filter's step (CStateVarFilter::Step and Tap), band and low in the first two stages.
        const Lanes high = x - v.q * s.stage[0] - s.stage[1];
        // The low output takes the band value just updated, so these two lines may not be swapped.
        s.stage[0] += f * high;
        s.stage[1] += f * s.stage[0];
        switch (v.svfTap) {
        case CStateVarFilter::kHighPass:
            filtered = high;
            break;
        case CStateVarFilter::kLowPass:
            filtered = s.stage[1];
            break;
        case CStateVarFilter::kLowMinusHigh:
            filtered = s.stage[1] - high;
            break;
        case CStateVarFilter::kNotch:
            filtered = x - v.q * s.stage[0];
            break;
        default:
            filtered = s.stage[0];
            break;
        }
    }

    Lanes w = filtered * v.outputDrive;
    if (v.outputSaturation)
        w = Saturate(w);
    // The dry part skips the filter and the output saturation.
    return w * v.volumeGain + d * v.dryGain;
}

// The frames of a block, each lane's channel read from its input and key and written to its output.
template <int Channels, bool Resonant>
[[gnu::always_inline]] inline void RunFrames(const Values& v, LaneState& state, const float* const* in,
    const long* inStride, float* const* out, const long* outStride, const float* const* key, const long* keyStride,
    long frames)
{
    // With one channel this is 0, so the second reads below repeat the first and never touch a
    // missing buffer.
    constexpr int second = Channels - 1;
    // A copy that no output can alias, so that the stages stay in registers from sample to sample.
    LaneState s = state;
    for (long i = 0; i < frames; ++i) {
        // Both inputs and keys are read before an output is written, so a channel can be processed
        // in place.
        const float left = in[0][i * inStride[0]];
        const float right = in[second][i * inStride[second]];
        const float leftKey = key[0][i * keyStride[0]];
        const float rightKey = key[second][i * keyStride[second]];
        const Lanes result = Step<Channels, Resonant>(
            v, s, i, Lanes { left, right, right, right }, Lanes { leftKey, rightKey, rightKey, rightKey });
        out[0][i * outStride[0]] = result[0];
        if constexpr (Channels == 2)
            out[1][i * outStride[1]] = result[1];
    }
    state = s;
}

// RunFrames is inlined into this function and its wide twin, so one body is compiled for two
// instruction sets.
template <int Channels, bool Resonant>
void RunFramesPlain(const Values& v, LaneState& s, const float* const* in, const long* inStride, float* const* out,
    const long* outStride, const float* const* key, const long* keyStride, long frames)
{
    RunFrames<Channels, Resonant>(v, s, in, inStride, out, outStride, key, keyStride, frames);
}

// The same steps in the wider instruction set (KernelLanes.h).
template <int Channels, bool Resonant>
HARNIX_WIDE_KERNEL void RunFramesWide(const Values& v, LaneState& s, const float* const* in, const long* inStride,
    float* const* out, const long* outStride, const float* const* key, const long* keyStride, long frames)
{
    RunFrames<Channels, Resonant>(v, s, in, inStride, out, outStride, key, keyStride, frames);
}

// The choice is made once per block, outside the sample loop.
template <int Channels, bool Resonant>
void RunFramesOn(const Values& v, LaneState& s, const float* const* in, const long* inStride, float* const* out,
    const long* outStride, const float* const* key, const long* keyStride, long frames)
{
    if (WideKernels())
        RunFramesWide<Channels, Resonant>(v, s, in, inStride, out, outStride, key, keyStride, frames);
    else
        RunFramesPlain<Channels, Resonant>(v, s, in, inStride, out, outStride, key, keyStride, frames);
}

} // namespace autofilter
} // namespace

// The block of one channel, or of two side by side in the lanes of one register.
template <int Channels>
void CAutoFilter::Run(const long* channels, const float* const* in, const long* inStride, float* const* out,
    const long* outStride, const float* const* key, const long* keyStride, long frames)
{
    using namespace autofilter;
    // Damping falls as resonance rises: 1.201 at 0 and 0.001 at 4, so it never quite vanishes. The
    // frequency cap 2 − q moves from 0.799 to 1.999 with it.
    const float q = 1.201f - 0.3f * m_fResonance;
    // Designated initialisers have to follow the order of the fields in Values. The tap table is
    // indexed only for slopes from 4 up: slope 6 reads entry 2, the low pass. With one channel all
    // lanes are marked for sync, yet channel 1 on its own never gets a sync frame.
    const Values v {
        .pole = m_afPole,
        .gain = m_afGain,
        .stateVariable = m_afStateVariable,
        .depth = m_fDepth,
        .twoDepth = 2.0f * m_fDepth,
        .resonance = m_fResonance,
        .fatness = m_fFatness,
        .ladder = m_lSlope < 4,
        .ladderTap = m_lSlope < 4 ? m_lSlope : 0,
        .svfTap = m_lSlope < 4 ? 0 : kStateVariableTaps[m_lSlope - 4],
        .q = q,
        .svfLimit = 2.0f - q,
        .inputDrive = m_fInputDrive,
        .inputSaturation = m_lInputSaturation != 0,
        .attack = m_fAttack,
        .lfoDelayStart = m_fLfoDelayStart,
        .lfoRestart = m_lLfoRestart != 0,
        .release = m_fRelease,
        .sustain = m_fSustain,
        .decay = m_fDecay,
        .envelopeAmount = m_fEnvelopeAmount,
        .dynamicDepth = m_fDynamicDepth,
        .dynamicRest = m_fDynamicRest,
        .lfoDelayCoefficient = m_fLfoDelayCoefficient,
        .lfoDelayTarget = m_fLfoDelayTarget,
        .syncStart = m_fSyncStart,
        .syncLanes = Channels == 1 ? LaneBits {} - 1 : LaneBits { -1, 0, 0, 0 },
        .waveform = m_lWaveform,
        .pulseThreshold = m_fPulseThreshold,
        .waveSmoothing = m_fWaveSmoothing,
        .cutoffTarget = m_fCutoffTarget,
        .outputDrive = m_fOutputDrive,
        .outputSaturation = m_lOutputSaturation != 0,
        .volumeGain = m_fVolumeGain,
        .dryGain = m_fDryGain,
    };

    LaneState s {};
    s.tablePosition = Splat(-1.0f);
    // Spare lanes copy the last channel, so the Any tests in Step do not fire for lanes that carry
    // nothing.
    for (int lane = 0; lane < 4; ++lane) {
        const long channel = channels[lane < Channels ? lane : Channels - 1];
        if (lane < Channels) {
            const BlockContext c = StartChannel(channel, frames);
            s.threshold[lane] = c.threshold;
            s.increment[lane] = c.increment;
            s.speed[lane] = c.speed;
            // Channel 1 always answers −1, so taking its frame would lose the sync point.
            if (lane == 0)
                s.syncFrame = c.syncFrame;
        } else {
            s.threshold[lane] = s.threshold[Channels - 1];
            s.increment[lane] = s.increment[Channels - 1];
            s.speed[lane] = s.speed[Channels - 1];
        }
        const ChannelState& c = States()[channel];
        for (int stage = 0; stage < 4; ++stage)
            s.stage[stage][lane] = c.stage[stage];
        s.follower[lane] = c.follower;
        s.envelope[lane] = c.envelope;
        s.lfoGain[lane] = c.lfoGain;
        s.lfoPosition[lane] = c.lfoPosition;
        s.feedback[lane] = c.feedback;
        s.smoothedFollower[lane] = c.smoothedFollower;
        s.smoothedLfo[lane] = c.smoothedLfo;
        s.randomState[lane] = c.randomState;
        s.randomValue[lane] = c.randomValue;
        s.envelopeCoefficient[lane] = c.envelopeCoefficient;
        s.envelopeTarget[lane] = c.envelopeTarget;
        s.envelopeStage[lane] = c.envelopeStage;
        s.smoothedCutoff[lane] = c.smoothedCutoff;
    }

    // Zero resonance picks a version compiled without the feedback term.
    if (v.resonance != 0.0f)
        RunFramesOn<Channels, true>(v, s, in, inStride, out, outStride, key, keyStride, frames);
    else
        RunFramesOn<Channels, false>(v, s, in, inStride, out, outStride, key, keyStride, frames);

    // Only lanes with a channel of their own go back. Threshold, increment and speed are left out,
    // since StartChannel works them out anew for each block.
    for (int lane = 0; lane < Channels; ++lane) {
        ChannelState& c = States()[channels[lane]];
        for (int stage = 0; stage < 4; ++stage)
            c.stage[stage] = s.stage[stage][lane];
        c.follower = s.follower[lane];
        c.envelope = s.envelope[lane];
        c.lfoGain = s.lfoGain[lane];
        c.lfoPosition = s.lfoPosition[lane];
        c.feedback = s.feedback[lane];
        c.smoothedFollower = s.smoothedFollower[lane];
        c.smoothedLfo = s.smoothedLfo[lane];
        c.randomState = s.randomState[lane];
        c.randomValue = s.randomValue[lane];
        // Needs the state and value just copied. Settling the debt here lets a later switch to the
        // random waveform carry on as if each draw had been made in time.
        PayDraws(v.depth, c.randomState, c.randomValue, s.owedDraws[lane]);
        c.envelopeCoefficient = s.envelopeCoefficient[lane];
        c.envelopeTarget = s.envelopeTarget[lane];
        c.envelopeStage = s.envelopeStage[lane];
        c.smoothedCutoff = s.smoothedCutoff[lane];
    }
}

// The entry for a single channel. Before Setup, or with a channel out of range or a null pointer,
// it returns and leaves the output untouched. The unnamed float is ignored.
void CAutoFilter::Core(
    float* in, long inStride, float* out, long outStride, float* key, long keyStride, long frames, float, long channel)
{
    if (!m_state.Get() || channel < 0 || channel >= m_lNumInputs || !in || !out || !key)
        return;
    const float* input = in;
    const float* keys = key;
    // Run expects arrays with one entry per channel, so the addresses of single values serve as
    // arrays of one.
    Run<1>(&channel, &input, &inStride, &out, &outStride, &keys, &keyStride, frames);
}
