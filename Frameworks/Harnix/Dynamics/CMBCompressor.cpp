/*
 * Compresses and expands audio in several frequency bands, each with its own envelope, gain and
 * meters. Run cuts a block into parts that fit the buffers; RunBlock delays the audio but not the
 * key, then splits both from the top band downwards, each band taking the high part and passing
 * the low part on. A band's detector level is looked up in the gain table that Coefficients built,
 * and the gained bands are summed for the output. Setup has to come before processing, and the
 * display's getters share only atomic meters with the render thread.
 */
#include "Harnix/Dynamics/CMBCompressor.h"

#include "Harnix/Dynamics/CDspMeter.h"
#include "Harnix/Dynamics/DynamicsMath.h"
#include "Strennic/Core/GSysMemoryException.h"

#include <algorithm>
#include <cmath>
#include <new>

using dynamics::ClampArgument;
using dynamics::TimeCoefficient;

namespace {

using harnix::kGuard;

// A relaxed read-modify-write of a meter that only the render thread raises.
void Raise(std::atomic<float>& meter, float value)
{
    if (value > meter.load(std::memory_order_relaxed))
        meter.store(value, std::memory_order_relaxed);
}

void Lower(std::atomic<float>& meter, float value)
{
    if (value < meter.load(std::memory_order_relaxed))
        meter.store(value, std::memory_order_relaxed);
}

} // namespace

CMBCompressor::CMBCompressor()
{
    // The decibel table the meters read, built here rather than on a display read.
    CDspMeter::LogTable();
}

long CMBCompressor::Setup(long inputs, long outputs, long maxBlock, float sampleRate)
{
    if (inputs != 1 && inputs != 2)
        return kErrInputs;
    if (outputs != inputs)
        return kErrOutputs;
    const float rate
        = sampleRate >= harnix::kLowestRate && sampleRate <= harnix::kHighestRate ? sampleRate : harnix::kHighestRate;
    // A power of two, because RunBlock wraps its positions with a mask.
    const long length = dynamics::PowerOfTwoAtLeast(static_cast<long>(rate * 0.1f));
    // At least one frame, or the loop in Run, which advances by this size, would never end.
    const auto block = static_cast<std::size_t>(std::max(maxBlock, 1l));
    try {
        m_states.assign(kBands, BandState {});
        for (int c = 0; c < 2; ++c) {
            const std::size_t n = c < outputs ? block : 0;
            m_signal[c].assign(n, 0.0f);
            m_detect[c].assign(n, 0.0f);
            m_sum[c].assign(n, 0.0f);
            m_delay[c].assign(c < outputs ? static_cast<std::size_t>(length) : 0, 0.0f);
        }
    } catch (const std::bad_alloc&) {
        // Empty states are what OnProcess takes for not set up, so a failed Setup leaves a kernel
        // that processes nothing.
        m_states.clear();
        throw GSysMemoryException();
    }
    m_lMaxBlock = static_cast<std::int32_t>(block);
    m_lDelayLength = static_cast<std::int32_t>(length);
    // Coefficients may have run before there was a ring and stored the look-ahead uncapped.
    m_lLookahead = std::min(m_lLookahead, m_lDelayLength - 1);
    m_lNumInputs = static_cast<std::int32_t>(inputs);
    m_lNumOutputs = static_cast<std::int32_t>(outputs);
    ResetMeters();
    return 0;
}

void CMBCompressor::ResetMeters()
{
    for (Meter& m : m_meters) {
        m.runningInput.store(0.0f, std::memory_order_relaxed);
        m.publishedInput.store(0.0f, std::memory_order_relaxed);
        m.runningOutput.store(0.0f, std::memory_order_relaxed);
        m.publishedOutput.store(0.0f, std::memory_order_relaxed);
        // The gain meter keeps a minimum, so it starts from 1, no change, where the level meters
        // start from 0.
        m.runningGain.store(1.0f, std::memory_order_relaxed);
        m.publishedGain.store(1.0f, std::memory_order_relaxed);
    }
    m_fRunningMaster.store(0.0f, std::memory_order_relaxed);
    m_fPublishedMaster.store(0.0f, std::memory_order_relaxed);
}

long CMBCompressor::Reset()
{
    std::fill(m_states.begin(), m_states.end(), BandState {});
    for (int c = 0; c < 2; ++c)
        for (std::vector<float>* buffer : { &m_signal[c], &m_detect[c], &m_sum[c], &m_delay[c] })
            std::fill(buffer->begin(), buffer->end(), 0.0f);
    ResetMeters();
    m_lMetersUpdated.store(0, std::memory_order_relaxed);
    return 0;
}

long CMBCompressor::Coefficients(
    float bands, float lookahead, float outputGain, const tParameter* parameters, float sampleRate)
{
    bool clamped = false;
    bands = ClampArgument(bands, kBandsRange, clamped);
    lookahead = ClampArgument(lookahead, kLookaheadRange, clamped);
    outputGain = ClampArgument(outputGain, kOutputGainRange, clamped);
    const float rate = ClampArgument(sampleRate, harnix::kLowestRate, harnix::kHighestRate, clamped);

    const auto count = static_cast<std::int32_t>(bands);
    // Inside the ring even after a rate change beyond the one it was set up for.
    const long frames = static_cast<long>(lookahead * 0.001f * rate);
    m_lLookahead = static_cast<std::int32_t>(m_lDelayLength > 0 ? std::min(frames, long(m_lDelayLength) - 1) : frames);
    m_fOutputGain = static_cast<float>(std::pow(10.0, static_cast<double>(outputGain) / 20.0));

    // With null parameters the bands keep their earlier coefficients, while the count, look-ahead
    // and output gain still change.
    for (int j = 0; j < count && parameters; ++j) {
        float v[kParameters];
        for (int i = 0; i < kParameters; ++i)
            v[i] = i == 2 ? 0.0f : ClampArgument(parameters[j].values[i], kBandAccepted[i], clamped);
        // No band follows the last one, so its crossover goes down to 20 Hz and it takes
        // everything left above that; what lies lower is not added to the output.
        if (j == count - 1)
            v[kCrossover] = 20.0f;

        m_fGainAttack[j] = TimeCoefficient(v[kGainAttack], rate);
        m_fGainRelease[j] = TimeCoefficient(v[kGainRelease], rate);
        m_fDetectAttack[j] = TimeCoefficient(v[kDetectorAttack], rate);
        m_fDetectRelease[j] = TimeCoefficient(200.0f, rate);

        const auto w
            = static_cast<float>(3.14159265359 * static_cast<double>(v[kCrossover]) / static_cast<double>(rate));
        const auto cot = static_cast<float>(std::cos(double(w)) / std::sin(double(w)));
        // Terms of a one-pole low-pass with gain 1 at DC and 0 at half the rate. A crossover at a
        // quarter of the rate gives cot = 1, A = 0.5 and B = 0, the mean of this sample and the
        // last.
        m_fCrossA[j] = 1.0f / (cot + 1.0f);
        m_fCrossB[j] = 2.0f * m_fCrossA[j] - 1.0f;
        m_lBandOn[j] = v[kBandOn] == 1.0f ? 1 : 0;

        // The static curve over the detector level i / 1023: the floor below the expander, the
        // constant gain K between the thresholds, and input / ratio + make-up above the compressor's.
        const double rd = v[kReduction], te = v[kExpanderThreshold], re = v[kExpanderRatio];
        const double tc = v[kCompressorThreshold], rc = v[kCompressorRatio], m = v[kMakeUp];
        const auto floor = static_cast<float>(std::pow(10.0, (rd + m) / 20.0));
        const double tcLevel = 1023.0 * std::pow(10.0, tc / 20.0);
        const double teLevel = 1023.0 * std::pow(10.0, te / 20.0);
        const double g = std::pow(10.0, m / 20.0);
        // K is the gain that lets the compressor's curve come back to the make-up gain at full
        // scale. For a threshold of -20 dB (position 102.3), a ratio of 2 and no make-up, K is the
        // square root of 10, about 3.16 or +10 dB, and entry 1023 is 1.
        const auto k = static_cast<float>(g * std::pow(1023.0 / tcLevel, 1.0 - 1.0 / rc));
        float* table = m_fTable[j];
        table[0] = floor;
        for (int i = 1; i < kTableSize; ++i) {
            // At a ratio of 2, half the threshold level gets half of K, so each 6 dB of level lost
            // costs 6 dB of gain more, down to the floor.
            const auto e = static_cast<float>(k * std::pow(i / teLevel, re - 1.0));
            const auto c = static_cast<float>(k * std::pow(i / tcLevel, 1.0 / rc - 1.0));
            // The inner pair keeps the expander between floor and K, with K winning over a floor
            // set above it; the outer minimum lets the compressor take over where its curve drops
            // below.
            table[i] = std::min(c, std::min(k, std::max(floor, e)));
        }
    }
    m_lBandCount = count;
    return clamped ? long(kClamped) : 0l;
}

float CMBCompressor::LinToDB(float value) { return CDspMeter::LinearToDecibels(value); }

float CMBCompressor::GetGainReduction(long band)
{
    if (band < 0 || band >= kBands)
        return 0.0f;
    // Restarts the minimum far above ordinary gains. The published value stays until the next
    // block replaces it, so a second read in between gives the same answer.
    m_meters[band].runningGain.store(10000.0f, std::memory_order_relaxed);
    return LinToDB(m_meters[band].publishedGain.load(std::memory_order_relaxed));
}

float CMBCompressor::GetInputLevel(long band)
{
    if (band < 0 || band >= kBands)
        return -100.0f;
    m_meters[band].runningInput.store(0.0f, std::memory_order_relaxed);
    return LinToDB(m_meters[band].publishedInput.load(std::memory_order_relaxed));
}

float CMBCompressor::GetOutputLevel(long band)
{
    if (band < 0 || band >= kBands)
        return -100.0f;
    m_meters[band].runningOutput.store(0.0f, std::memory_order_relaxed);
    return LinToDB(m_meters[band].publishedOutput.load(std::memory_order_relaxed));
}

float CMBCompressor::GetMasterLevel()
{
    m_fRunningMaster.store(0.0f, std::memory_order_relaxed);
    return LinToDB(m_fPublishedMaster.load(std::memory_order_relaxed));
}

long CMBCompressor::OnProcess(SDXfer* in, SDXfer* out)
{
    // True before Setup and after one that ran out of memory.
    if (m_states.empty())
        return 0;
    Dispatch_Processing(in, out);
    return in[0].frames;
}

template <int Channels>
void CMBCompressor::Run(float* const* in, const long* inStride, float* const* out, const long* outStride,
    float* const* key, const long* keyStride, long frames)
{
    for (int c = 0; c < Channels; ++c)
        if (!in[c] || !out[c] || !key[c])
            return;
    // A block longer than the buffers is taken in parts, so none of it is left unwritten.
    for (long done = 0; done < frames; done += m_lMaxBlock) {
        // With buffers of 512 frames a block of 1200 runs as 512, 512 and 176; the filter,
        // envelope and delay states carry over between the parts.
        float* inPart[Channels];
        float* outPart[Channels];
        float* keyPart[Channels];
        for (int c = 0; c < Channels; ++c) {
            inPart[c] = in[c] + done * inStride[c];
            outPart[c] = out[c] + done * outStride[c];
            keyPart[c] = key[c] + done * keyStride[c];
        }
        RunBlock<Channels>(
            inPart, inStride, outPart, outStride, keyPart, keyStride, std::min<long>(m_lMaxBlock, frames - done));
    }
}

template <int Channels>
void CMBCompressor::RunBlock(float* const* in, const long* inStride, float* const* out, const long* outStride,
    float* const* key, const long* keyStride, long n)
{
    const long mask = m_lDelayLength - 1;
    const long lookahead = m_lLookahead;
    long w = m_states[0].writePosition & mask;
    // All of the part's input and key is copied before any output is written, so a channel may be
    // processed in place.
    for (long k = 0; k < n; ++k) {
        for (int c = 0; c < Channels; ++c) {
            m_detect[c][static_cast<std::size_t>(k)] = key[c][k * keyStride[c]] + kGuard;
            m_delay[c][static_cast<std::size_t>(w)] = in[c][k * inStride[c]] + kGuard;
            // Read after the write, so a look-ahead of 0 returns the sample just stored.
            m_signal[c][static_cast<std::size_t>(k)] = m_delay[c][static_cast<std::size_t>((w - lookahead) & mask)];
        }
        w = (w + 1) & mask;
    }
    m_states[0].writePosition = static_cast<std::int32_t>(w);

    for (int j = 0; j < m_lBandCount; ++j) {
        BandState& s = m_states[static_cast<std::size_t>(j)];
        const float a = m_fCrossA[j], b = m_fCrossB[j];
        const bool on = m_lBandOn[j] != 0;
        const float* table = m_fTable[j];
        float signalState[2] = { s.signalL, s.signalR };
        float detectState[2] = { s.detectL, s.detectR };
        float envelope = s.envelope, gain = s.gain;
        float inPeak = 0.0f, outPeak = 0.0f, lowest = m_meters[j].runningGain.load(std::memory_order_relaxed);
        for (long k = 0; k < n; ++k) {
            const auto at = static_cast<std::size_t>(k);
            float band[Channels];
            float power = 0.0f;
            for (int c = 0; c < Channels; ++c) {
                const float x = m_signal[c][at];
                // The low-pass output is low, and x - low is the band. The low part goes back into
                // the buffer for the next band, so with all bands on and all gains at 1 they add
                // up to the input less the last low part.
                const float split = x - b * signalState[c];
                const float low = a * (split + signalState[c]);
                signalState[c] = split;
                m_signal[c][at] = low;
                band[c] = x - low;

                const float dx = m_detect[c][at];
                // The key goes through the same split, so a band's gain follows only the key's
                // share of that band.
                const float dSplit = dx - b * detectState[c];
                const float dLow = a * (dSplit + detectState[c]);
                detectState[c] = dSplit;
                m_detect[c][at] = dLow;
                const float d = dx - dLow;
                // The louder channel drives one shared envelope and gain, which keeps the stereo
                // balance.
                power = std::max(power, d * d);
            }
            // A switched-off band is silent, but its filters have run by now, since the bands
            // below need what it leaves.
            if (!on)
                continue;
            // The direction of the level, not of the gain, picks attack or release for both the
            // envelope and the gain.
            const bool rising = power > envelope;
            envelope += (rising ? m_fDetectAttack[j] : m_fDetectRelease[j]) * (power - envelope);
            // The envelope follows a power, hence the root; under 1e-20, a level of -200 dB, it
            // counts as silence.
            const float level = envelope < 1e-20f ? 0.0f : std::sqrt(envelope);
            inPeak = std::max(inPeak, level);
            const float v = level * 1023.0f;
            const auto i = static_cast<long>(v);
            // Interpolated between neighbours: a level of 0.5 gives 511.5, halfway between entries
            // 511 and 512. From 1023 on the last entry holds, so i + 1 stays inside the table.
            const float target
                = i > 1022 ? table[1023] : table[i] + (table[i + 1] - table[i]) * (v - static_cast<float>(i));
            gain += (rising ? m_fGainAttack[j] : m_fGainRelease[j]) * (target - gain);
            lowest = std::min(lowest, gain);
            for (int c = 0; c < Channels; ++c) {
                const float y = band[c] * gain;
                outPeak = std::max(outPeak, std::fabs(y));
                m_sum[c][at] += y;
            }
        }
        s.signalL = signalState[0];
        s.signalR = signalState[1];
        s.detectL = detectState[0];
        s.detectR = detectState[1];
        s.envelope = envelope;
        s.gain = gain;
        Meter& meter = m_meters[j];
        Raise(meter.runningInput, inPeak);
        Raise(meter.runningOutput, outPeak);
        Lower(meter.runningGain, lowest);
        meter.publishedInput.store(meter.runningInput.load(std::memory_order_relaxed), std::memory_order_relaxed);
        meter.publishedOutput.store(meter.runningOutput.load(std::memory_order_relaxed), std::memory_order_relaxed);
        meter.publishedGain.store(
            meter.runningGain.load(std::memory_order_relaxed) + 0.00001f, std::memory_order_relaxed);
    }
    m_lMetersUpdated.store(1, std::memory_order_relaxed);

    float master = 0.0f;
    for (int c = 0; c < Channels; ++c) {
        float* sum = m_sum[c].data();
        for (long k = 0; k < n; ++k) {
            const float y = sum[k] * m_fOutputGain;
            out[c][k * outStride[c]] = y;
            // Cleared while it is read out, because the bands of the next part add onto this
            // buffer.
            sum[k] = 0.0f;
            master = std::max(master, std::fabs(y));
        }
    }
    Raise(m_fRunningMaster, master);
    m_fPublishedMaster.store(m_fRunningMaster.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

void CMBCompressor::Core(float* in, long inStride, float* out, long outStride, long frames, float, long channel)
{
    // Mono runs on one set of band states, which belongs to channel 0; a call for another channel
    // writes nothing.
    if (channel != 0)
        return;
    Run<1>(&in, &inStride, &out, &outStride, &in, &inStride, frames);
}

void CMBCompressor::Core(
    float* in, long inStride, float* out, long outStride, float* key, long keyStride, long frames, float, long channel)
{
    if (channel != 0)
        return;
    Run<1>(&in, &inStride, &out, &outStride, &key, &keyStride, frames);
}

void CMBCompressor::Core(float* inL, long inLStride, float* inR, long inRStride, float* outL, long outLStride,
    float* outR, long outRStride, long frames, float)
{
    float* in[2] = { inL, inR };
    float* out[2] = { outL, outR };
    const long inStride[2] = { inLStride, inRStride };
    const long outStride[2] = { outLStride, outRStride };
    // Without a key pair the undelayed input drives the detectors, so with a look-ahead the gain
    // moves before the audio arrives.
    Run<2>(in, inStride, out, outStride, in, inStride, frames);
}

void CMBCompressor::Core(float* inL, long inLStride, float* inR, long inRStride, float* outL, long outLStride,
    float* outR, long outRStride, float* keyL, long keyLStride, float* keyR, long keyRStride, long frames, float)
{
    float* in[2] = { inL, inR };
    float* out[2] = { outL, outR };
    float* key[2] = { keyL, keyR };
    const long inStride[2] = { inLStride, inRStride };
    const long outStride[2] = { outLStride, outRStride };
    const long keyStride[2] = { keyLStride, keyRStride };
    // The keys feed only the detectors; none of their sound reaches the output.
    Run<2>(in, inStride, out, outStride, key, keyStride, frames);
}
