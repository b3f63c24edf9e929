/*
 * Mixes the dry input with a reverb tail computed sample by sample. InitialiseState derives line
 * lengths, tap positions and coefficients from the sample rate and zeroes the state; Initialize,
 * Reset and a rate change noticed in ProcessBufferLists run it. Each sample passes the pre-delay,
 * a low-pass and four all-passes, then enters both tank halves, which feed each other. The taps
 * are read once both halves have written, and step at the end of the sample to keep their distance
 * from the write indices.
 */
#include "Reverb/CQuarnelReverb.h"

#include "AudioUnitBase/AUInputElement.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr CQuarnelReverb::Parameter kParameters[] = {
    { CQuarnelReverb::kMix, "dry/wet mix [%]", 31.0f },
    { CQuarnelReverb::kDecay, "decay [%]", 53.0f },
};

constexpr float kTwoPi = 6.283185308f;

// Band-pass and low-pass coefficients of the rates the plate was tuned for.
struct RateRow {
    int rate;
    float b0, b1, b2, a1, a2;
    float inputA, inputB;
    float dampingA, dampingB;
};
// Each low-pass pair adds up to 1, to within rounding, so a steady input passes at gain 1, and b2
// = -b0 makes the band-pass block DC. The 44.1 kHz row has to stay second, since RowFor falls back
// on kRows[1].
constexpr RateRow kRows[] = {
    { 32000, 0.0896606073f, 0.0f, -0.0896606073f, 1.79433513f, -0.820678771f, 0.59f, 0.41f, 0.926f, 0.074f },
    { 44100, 0.0666057765f, 0.0f, -0.0666057765f, 1.85257196f, -0.866788447f, 0.5f, 0.5f, 0.9f, 0.1f },
    { 48000, 0.0615117699f, 0.0f, -0.0615117699f, 1.86491156f, -0.87697649f, 0.4772f, 0.5228f, 0.888417184f,
        0.111582801f },
    { 96000, 0.0316988975f, 0.0f, -0.0316988975f, 1.93349099f, -0.936602235f, 0.296f, 0.704f, 0.74573f, 0.25427f },
};

const RateRow& RowFor(float rate)
{
    const int whole = static_cast<int>(rate);
    for (const RateRow& row : kRows)
        if (row.rate == whole)
            return row;
    return kRows[1];
}

// A length in samples at the rate ratio: at least one sample and never more than the line holds.
std::int32_t Scaled(float samplesAt44100, double ratio, std::int32_t capacity)
{
    const auto length = static_cast<std::int32_t>(samplesAt44100 * static_cast<float>(ratio));
    return std::clamp<std::int32_t>(length, 1, capacity);
}

} // namespace

// Places the tap t samples behind a write index of 0. A length of 5788 and a distance of 458.9 at
// ratio 1 give t = 458 and index 5330; after 458 steps the tap reaches slot 0, the first one
// written. A t of 0 needs its own case because length itself is no valid index.
void CQuarnelReverb::Tap::Start(std::int32_t length, float distance, double ratio)
{
    const std::int32_t t
        = std::clamp<std::int32_t>(static_cast<std::int32_t>(distance * static_cast<float>(ratio)), 0, length - 1);
    index = t == 0 ? 0 : length - t;
}

// Storing x - g * y while y takes g * x keeps the gain at 1 for all frequencies, so only the phase
// changes. The old sample is read before its slot is overwritten, which makes the delay exactly
// length samples.
float CQuarnelReverb::AllPass::Process(float x)
{
    const float y = buffer[index] + g * x;
    buffer[index] = x - g * y;
    index = index + 1 >= length ? 0 : index + 1;
    return y;
}

// The read point lies base + excursion * sin(phase) samples behind the write index, and adding
// length keeps it positive before the wrap. With base 873, length 973, index 0 and phase 0 it is
// slot 100, written 873 samples ago. A fractional position blends that slot with the next newer
// one.
float CQuarnelReverb::ModulatedAllPass::Process(float x)
{
    const float position
        = static_cast<float>(length + index) - (static_cast<float>(base) + excursion * std::sin(phase));
    // The excursion stays inside the margin the buffer keeps beyond the base, so the position is never negative.
    const auto whole = static_cast<std::int32_t>(position);
    const float fraction = position - static_cast<float>(whole);
    const std::int32_t n = whole % length;
    const std::int32_t next = n + 1 >= length ? 0 : n + 1;
    const float y = (1.0f - fraction) * buffer[n] + fraction * buffer[next] + g * x;
    buffer[index] = x - g * y;
    index = index + 1 >= length ? 0 : index + 1;
    phase += increment;
    if (phase >= kTwoPi)
        phase -= kTwoPi;
    return y;
}

float CQuarnelReverb::Delay::Process(float x)
{
    const float y = buffer[index];
    buffer[index] = x;
    index = index + 1 >= length ? 0 : index + 1;
    return y;
}

// The b1 term is left out because b1 is 0 in each row of kRows; a row with another value would
// need it here. The history shifts oldest first, or x2 and y2 would take the new values.
float CQuarnelReverb::BandPass::Process(float x)
{
    const float y = b0 * x + b2 * x2 + a1 * y1 + a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
}

CQuarnelReverb::CQuarnelReverb(ComponentInstance instance)
    : PlugInUnit(instance, kParameters, kMaximumRate)
{
}

CQuarnelReverb::~CQuarnelReverb() = default;

Float64 CQuarnelReverb::InputRate()
{
    AUInputElement* input = GetInput(0);
    return input ? input->GetStreamFormat().mSampleRate : 44100.0;
}

void CQuarnelReverb::InitialiseState(Float64 rate)
{
    // The rate is kept as a float, and ProcessBufferLists casts to float before comparing.
    // Comparing the double instead could see a change on each block and clear the tail every time.
    m_rate = static_cast<float>(rate);
    m_ratio = static_cast<double>(m_rate / 44100.0f);
    const double r = m_ratio;

    const float inputLengths[4] = { 184.6f, 139.1f, 492.7f, 360.1f };
    const float inputGains[4] = { 0.75f, 0.75f, 0.625f, 0.625f };
    for (int i = 0; i < 4; ++i) {
        m_input[i].length = Scaled(inputLengths[i], r, kAllPassSize);
        m_input[i].g = inputGains[i];
    }
    m_preDelay.length = Scaled(2205.0f, r, kDelaySize);

    auto modulated = [r](ModulatedAllPass& line, float base, float increment) {
        line.base = Scaled(base, r, kAllPassSize / 2);
        // The margin, 100 samples at 44.1 kHz, is wider than the excursion of 24, so the swinging
        // read point stays clear of the slot being written.
        line.length = line.base + Scaled(100.0f, r, kAllPassSize / 2);
        line.excursion = 24.0f * static_cast<float>(r);
        line.phase = 0.0f;
        // Radians per sample: the left sweep runs at 1 Hz and the right at 6.9115 / 2π = 1.1 Hz at
        // any rate, so the two keep drifting against each other.
        line.increment = increment / (static_cast<float>(r) * 44100.0f);
        line.g = 0.7f;
    };
    modulated(m_modulatedLeft, 873.6f, 6.283185308f);
    modulated(m_modulatedRight, 1180.4f, 6.9115038388f);

    auto delay = [r](Delay& line, float length, std::initializer_list<float> taps) {
        // The length comes first because Start clamps and measures against it. A line has room for
        // three taps, so a longer list would write past them.
        line.length = Scaled(length, r, kDelaySize);
        int i = 0;
        for (float t : taps)
            line.taps[i++].Start(line.length, t, r);
    };
    delay(m_left1, 5788.9f, { 458.9f, 2587.0f, 4715.1f });
    delay(m_left2, 4836.0f, { 1385.8f, 3474.9f });
    delay(m_right1, 5482.1f, { 345.8f, 2744.3f, 3866.2f });
    delay(m_right2, 4111.9f, { 157.3f, 2594.8f });
    auto decay = [r](AllPass& line, float length, float tap1, float tap2) {
        line.length = Scaled(length, r, kAllPassSize);
        line.g = 0.5f;
        line.taps[0].Start(line.length, tap1, r);
        line.taps[1].Start(line.length, tap2, r);
    };
    decay(m_decayLeft, 2340.0f, 243.1f, 1596.4f);
    decay(m_decayRight, 3452.8f, 435.5f, 2486.9f);

    const RateRow& row = RowFor(m_rate);
    m_bandPass = BandPass { row.b0, row.b1, row.b2, row.a1, row.a2 };
    m_inputLowPass = OnePole { row.inputA, row.inputB, 0.0f };
    m_dampingLeft = OnePole { row.dampingA, row.dampingB, 0.0f };
    m_dampingRight = OnePole { row.dampingA, row.dampingB, 0.0f };
    m_feedback = 0.0f;

    // The write indices go back to 0 because the taps above were placed relative to that. Clearing
    // the length in use is enough, as no index passes it.
    for (AllPass* line : { &m_input[0], &m_input[1], &m_input[2], &m_input[3], &m_decayLeft, &m_decayRight }) {
        std::fill_n(line->buffer, line->length, 0.0f);
        line->index = 0;
    }
    for (ModulatedAllPass* line : { &m_modulatedLeft, &m_modulatedRight }) {
        std::fill_n(line->buffer, line->length, 0.0f);
        line->index = 0;
    }
    for (Delay* line : { &m_preDelay, &m_left1, &m_left2, &m_right1, &m_right2 }) {
        std::fill_n(line->buffer, line->length, 0.0f);
        line->index = 0;
    }
    m_initialised = true;
}

CQuarnelReverb::Lengths CQuarnelReverb::GetLengths() const
{
    return { m_input[0].length, m_input[1].length, m_input[2].length, m_input[3].length, m_preDelay.length,
        m_modulatedLeft.base, m_modulatedRight.base, m_modulatedLeft.length, m_modulatedRight.length, m_left1.length,
        m_left2.length, m_right1.length, m_right2.length, m_decayLeft.length, m_decayRight.length };
}

OSStatus CQuarnelReverb::Initialize()
{
    InitialiseState(InputRate());
    return noErr;
}

OSStatus CQuarnelReverb::Reset(AudioUnitScope, AudioUnitElement)
{
    InitialiseState(InputRate());
    return noErr;
}

OSStatus CQuarnelReverb::ProcessBufferLists(
    AudioUnitRenderActionFlags& ioActionFlags, const AudioBufferList& in, AudioBufferList& out, UInt32 frames)
{
    const Float64 rate = InputRate();
    if (!m_initialised || static_cast<float>(rate) != m_rate)
        InitialiseState(rate);
    if (in.mNumberBuffers == 0 || out.mNumberBuffers == 0)
        return kAudioUnitErr_FormatNotSupported;
    const bool stereo = in.mNumberBuffers >= 2;
    const float* inL = static_cast<const float*>(in.mBuffers[0].mData);
    const float* inR = stereo ? static_cast<const float*>(in.mBuffers[1].mData) : inL;
    float* outL = static_cast<float*>(out.mBuffers[0].mData);
    float* outR = out.mNumberBuffers >= 2 ? static_cast<float*>(out.mBuffers[1].mData) : nullptr;
    const UInt32 bytes = frames * sizeof(float);
    for (UInt32 b = 0; b < std::min<UInt32>(in.mNumberBuffers, 2); ++b)
        if (!in.mBuffers[b].mData || in.mBuffers[b].mDataByteSize < bytes)
            return kAudioUnitErr_TooManyFramesToProcess;
    for (UInt32 b = 0; b < std::min<UInt32>(out.mNumberBuffers, 2); ++b)
        if (!out.mBuffers[b].mData || out.mBuffers[b].mDataByteSize < bytes)
            return kAudioUnitErr_TooManyFramesToProcess;

    // At 100 percent the gain is 0.92, still below 1, so the tank loses level on each trip even at
    // the longest decay.
    const float decay = Percent(kDecay) * 0.0092f;
    const float mix = Percent(kMix) * 0.01f;
    // Square roots keep wet² + dry² at 1, which holds the power level: a mix of 31 gives 0.557 wet
    // and 0.831 dry.
    const float wet = std::sqrt(mix);
    const float dry = std::sqrt(1.0f - mix);

    for (UInt32 i = 0; i < frames; ++i) {
        const float xL = BoundedInput(inL[i]);
        const float xR = BoundedInput(inR[i]);
        float p = m_preDelay.Process(stereo ? 0.15f * xL + 0.15f * xR : 0.2121f * xL);
        p = m_inputLowPass.Process(p);
        for (AllPass& diffuser : m_input)
            p = diffuser.Process(p);
        const float d = p;

        // The left half hears the right half's output from the previous sample, because the right
        // half is computed after it. The right half hears the left's output of this same sample,
        // so swapping the halves would change the loop.
        float u = d + decay * m_feedback;
        u = m_modulatedLeft.Process(u);
        u = m_left1.Process(u);
        u = m_dampingLeft.Process(u);
        u = m_decayLeft.Process(u);
        const float vLeft = m_left2.Process(u);

        float w = d + decay * vLeft;
        w = m_modulatedRight.Process(w);
        w = m_right1.Process(w);
        w = m_dampingRight.Process(w);
        w = m_decayRight.Process(w);
        m_feedback = m_right2.Process(w);

        auto at = [](const auto& line, int tap) { return line.buffer[line.taps[tap].index]; };
        const float yL = -at(m_left1, 1) - at(m_decayLeft, 0) - at(m_left2, 0) + at(m_right1, 0) + at(m_right1, 2)
            - at(m_decayRight, 1) + at(m_right2, 1);
        const float yR = at(m_left1, 0) + at(m_left1, 2) - at(m_decayLeft, 1) + at(m_left2, 1) - at(m_right1, 1)
            - at(m_decayRight, 0) - at(m_right2, 0);
        const float band = m_bandPass.Process(0.4f * (yL - yR));

        if (stereo) {
            outL[i] = dry * xL + wet * (yL + band);
            if (outR)
                outR[i] = dry * xR + wet * (yR - band);
        } else {
            // One channel hears both halves of the tank; the band cancels between them.
            const float mono = dry * xL + wet * 0.5f * (yL + yR);
            outL[i] = mono;
            if (outR)
                outR[i] = mono;
        }

        for (Delay* line : { &m_left1, &m_right1 })
            for (Tap& tap : line->taps)
                tap.Advance(line->length);
        for (Delay* line : { &m_left2, &m_right2 })
            for (int t = 0; t < 2; ++t)
                line->taps[t].Advance(line->length);
        for (AllPass* line : { &m_decayLeft, &m_decayRight })
            for (Tap& tap : line->taps)
                tap.Advance(line->length);
    }
    for (UInt32 b = 0; b < std::min<UInt32>(out.mNumberBuffers, 2); ++b)
        out.mBuffers[b].mDataByteSize = bytes;
    // The tail can sound while the input is silent, so a silence flag must not be passed on with
    // this output.
    ioActionFlags &= ~kAudioUnitRenderAction_OutputIsSilence;
    return noErr;
}
