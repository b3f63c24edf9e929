/*
 * Plays a loop stretched to the track's tempo: audioSupplier turns sequence sample time into a
 * position in the stretched stream and has m_slices render from there, resampling through scratch
 * buffers when the pitch ratio is not 1. The feeder must be reloaded first, since makeStretcher
 * loads the sample data and configures the slices that rendering reads. Moving the playhead or the
 * initial offset unsets the stream's start, which the next rendered block works out again. Tempo
 * and stretch offset come from the STrackTempoState that the track's feeders share.
 */
#include "Engine/Stretch/CStretchFeeder.h"

#include "Engine/CEngine.h"
#include "Engine/STrackTempoState.h"
#include "Zeltrix/CException.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace loop {

namespace {

// Beyond this a double no longer holds every frame; positions there render silence.
constexpr double kLargestStreamPosition = 4503599627370496.0; // 2^52

// Stream positions are whole frames; arithmetic that should land on one may fall a hair short of it.
bool wholeFrames(double position, std::int64_t& frames)
{
    // The comparison is negated so that NaN fails it too; casting NaN, an infinity or a huge value
    // to an integer would be undefined.
    if (!(std::fabs(position) < kLargestStreamPosition))
        return false;
    // The allowance lifts 999.9999999 to 1000, while 1000.5 still gives 1000; floor rather than a
    // bare cast takes -0.5 to -1, so frames keep their order across zero.
    frames = static_cast<std::int64_t>(std::floor(position + 1e-6));
    return true;
}

void fillSilence(float* left, float* right, unsigned long frames)
{
    std::fill(left, left + frames, 0.0f);
    std::fill(right, right + frames, 0.0f);
}

} // namespace

CStretchFeeder::CStretchFeeder(const CAudioSectionRef& section, IEngineTrack* track, int unused)
    : CFeeder(section, track, unused)
{
    m_stretching = true;
}

// Copies the stream's place and carried frames when the source also stretches; another kind of
// feeder has none to give, so the start stays unset. The sample pointer and scratch buffers are
// not copied here: makeStretcher sets them on reload.
CStretchFeeder::CStretchFeeder(const IFeederRef& feeder)
    : CFeeder(feeder)
{
    auto* other = dynamic_cast<CStretchFeeder*>(feeder.getPtr());
    if (!other) {
        clearFeederInstanceData();
        m_stretching = true;
        return;
    }
    m_stretching = other->m_stretching;
    m_stretchedLoopLength = other->m_stretchedLoopLength;
    m_slices.setState(other->m_slices.state());
    m_startSourcePosition = other->m_startSourcePosition;
    std::memcpy(m_carryLeft, other->m_carryLeft, sizeof(m_carryLeft));
    std::memcpy(m_carryRight, other->m_carryRight, sizeof(m_carryRight));
    m_carryStart = other->m_carryStart;
    m_carryEnd = other->m_carryEnd;
    m_lastPitchRatio = other->m_lastPitchRatio;
}

CStretchFeeder::~CStretchFeeder() = default;

void CStretchFeeder::setStretchingState(bool stretching) { m_stretching = stretching; }

// A start of -1 means unset. The carried frames are left alone here, because renderStretchedLoop
// empties them when it finds the start unset.
void CStretchFeeder::clearFeederInstanceData()
{
    m_slices.clear();
    m_startSourcePosition = -1.0;
    m_streamFromCue = false;
}

void CStretchFeeder::takeOverFrom(const CFeeder& replaced)
{
    clearFeederInstanceData();
    const auto* stretching = dynamic_cast<const CStretchFeeder*>(&replaced);
    if (!stretching) {
        // A feeder that does not stretch has no start to hand over, so the first rendered block
        // counts the stream from the cue frame instead of from its own position.
        m_streamFromCue = true;
        return;
    }
    m_streamFromCue = stretching->m_streamFromCue;
    if (stretching->m_startSourcePosition < 0.0 || stretching->m_length <= 0 || stretching->m_numBeats <= 0
        || m_length <= 0 || m_numBeats <= 0)
        return;
    // The start is a beat of the song in source frames: the same beat in this loop's frames.
    const double framesPerBeat = static_cast<double>(m_length) / m_numBeats;
    const double replacedFramesPerBeat = static_cast<double>(stretching->m_length) / stretching->m_numBeats;
    // A start of 88200 at 44100 frames per beat is beat 2; in a loop with 22050 frames per beat
    // the same beat is frame 44100.
    m_startSourcePosition = stretching->m_startSourcePosition * framesPerBeat / replacedFramesPerBeat;
}

void CStretchFeeder::setPlayheadToSample(double sample)
{
    CFeeder::setPlayheadToSample(sample);
    clearFeederInstanceData();
}

void CStretchFeeder::setInitialOffset(double offsetSamples, double offsetBeats)
{
    CFeeder::setInitialOffset(offsetSamples, offsetBeats);
    clearFeederInstanceData();
}

void CStretchFeeder::reloadFromAudioSource()
{
    CFeeder::reloadFromAudioSource();
    makeStretcher();
}

void CStretchFeeder::setTrackInputSampleRate(double rate)
{
    CFeeder::setTrackInputSampleRate(rate);
    // The conversion at the new rate is other memory of another length: lists must not read the old one.
    if (m_fileData)
        makeStretcher();
}

void CStretchFeeder::makeStretcher()
{
    std::vector<IFileParser::TransientStruct> found;
    // A missing parser or a failed read means a loop without transients, not an error; clear also
    // drops a list that was only partly filled.
    if (!m_fileParser || !m_fileParser->getSRConvertedTransients(found))
        found.clear();
    std::vector<std::uint32_t> positions;
    positions.reserve(found.size());
    for (const IFileParser::TransientStruct& transient : found)
        positions.push_back(transient.mSamplePosition);
    StretchSliceRenderer::checkTransients(positions);
    // The beat count divides loop lengths in takeOverFrom and in rendering, so it has to be
    // positive before any of that runs.
    if (m_numBeats <= 0)
        throw zeltrix::CException(1, "CStretchFeeder::reloadFromAudioSource: the loop has no beats!");
    const std::uint32_t channels = m_format.mChannelsPerFrame;
    if (channels != 1 && channels != 2)
        throw zeltrix::CException(
            1, "CStretchFeeder::reloadFromAudioSource: only mono and stereo loops stretch, not %u channels", channels);
    // The length is narrowed to 32 bits for m_slices.configure below, so a longer loop must be
    // refused before the cast.
    if (m_length <= 0 || m_length > std::numeric_limits<std::int32_t>::max())
        throw zeltrix::CException(1, "CStretchFeeder::reloadFromAudioSource: the loop is empty or too long");

    // The lists address the whole loop from one pointer on the render thread, so it is loaded here, whole.
    const auto lastSample = static_cast<std::uint64_t>(m_length) * channels - 1;
    // Both lastSample and available are indexes of a last sample, not counts: 1000 stereo frames
    // end at 1999, and if available comes back as 1801 the loop is cut to (1801 + 1) / 2 = 901
    // frames.
    std::uint64_t available = 0;
    const void* data = m_fileData ? m_fileData->getData(0, lastSample, available, true) : nullptr;
    // A conversion that came out a few frames short plays the frames it has.
    if (data && available < lastSample)
        m_length = static_cast<std::int64_t>((available + 1) / channels);
    // A null pointer here does not fail the reload; sampleDataInPlace then returns false and
    // audioSupplier renders silence.
    m_sampleData = data && m_length > 0 ? data : nullptr;
    m_isFloat = m_format.mBitsPerChannel > 16;
    m_slices.configure(
        m_sampleData, m_isFloat, channels, static_cast<std::uint32_t>(m_length), m_format.mSampleRate, positions);
    // The scratch buffers get their full size now, so that renderPitchedPart need not allocate on
    // the render thread.
    m_pitchBufferL.assign(kPitchBufferFrames, 0.0f);
    m_pitchBufferR.assign(kPitchBufferFrames, 0.0f);
    m_stretchedLoopLength = 0.0;
    m_carryStart = m_carryEnd = 0;
    m_lastPitchRatio = m_pitchRatio;
    clearFeederInstanceData();
    m_stretching = true;
}

bool CStretchFeeder::engineTempoIsConstant()
{
    CEngine* engine = getOwningEngine();
    return engine && engine->getTempoIsConstant();
}

// The data the lists were made over must still be the file data's current, loaded conversion.
bool CStretchFeeder::sampleDataInPlace()
{
    if (!m_sampleData || !m_fileData)
        return false;
    // Uses the length makeStretcher may have shortened, so a conversion that came out short still
    // passes. The last argument is false, where makeStretcher passes true to have the data loaded.
    const auto lastSample = static_cast<std::uint64_t>(m_length) * m_format.mChannelsPerFrame - 1;
    std::uint64_t available = 0;
    return m_fileData->getData(0, lastSample, available, false) == m_sampleData && available >= lastSample;
}

OSStatus CStretchFeeder::audioSupplier(double sampleTime, unsigned long channels, unsigned long frames, float** buffers)
{
    // STrackTempoState::reset leaves the tempo at -1, which would make the loop length negative,
    // so the base class serves the block until a tempo is set.
    if (!m_stretching || !m_tempoState || m_tempoState->m_currentTempo.load(std::memory_order_relaxed) < 0.0f)
        return CFeeder::audioSupplier(sampleTime, channels, frames, buffers);
    if (!buffers || channels < 2 || !buffers[0] || !buffers[1]) {
        if (buffers && channels == 1 && buffers[0])
            std::fill(buffers[0], buffers[0] + frames, 0.0f);
        return paramErr;
    }
    for (unsigned long channel = 2; channel < channels; ++channel) {
        if (buffers[channel])
            std::fill(buffers[channel], buffers[channel] + frames, 0.0f);
    }
    float* left = buffers[0];
    float* right = buffers[1];
    if (!sampleDataInPlace()) {
        fillSilence(left, right, frames);
        return 0;
    }

    // Read before applyPendingTempoChange runs, so the frames ahead of the change keep the old
    // tempo; the last call below reads the tempo afresh.
    const float tempo = m_tempoState->m_currentTempo.load(std::memory_order_relaxed);
    unsigned long head = 0;
    float newTempo = -1.0f;
    double changeTime = -1.0;
    std::uint32_t sequence = 0;
    if (m_tempoState->getPendingTempoChange(newTempo, changeTime, sequence)
        && changeTime < sampleTime + static_cast<double>(frames)) {
        // The frames before the change follow the old tempo, the rest the new one; a change already
        // passed applies at the start of the block.
        const double at = std::max(changeTime, sampleTime);
        // For 512 frames from sample 1000, a change at 1200 gives a head of 200 and leaves 312
        // frames; a change at 900 is moved up to 1000 and gives a head of 0, which
        // renderStretchedLoop skips.
        head = std::min<unsigned long>(frames, static_cast<unsigned long>(std::llround(at - sampleTime)));
        renderStretchedLoop(sampleTime, head, left, right, tempo);
        applyPendingTempoChange(sampleTime, frames);
    }
    renderStretchedLoop(sampleTime + static_cast<double>(head), frames - head, left + head, right + head,
        m_tempoState->m_currentTempo.load(std::memory_order_relaxed));
    return 0;
}

void CStretchFeeder::renderStretchedLoop(
    double sampleTime, unsigned long frames, float* left, float* right, float tempo)
{
    if (frames == 0)
        return;
    // Positions run on the axis where the current tempo has always held.
    const double stretchOffset = m_tempoState->m_stretchOffset.load(std::memory_order_relaxed);
    const double position = sampleTime + stretchOffset;
    const double audioLength = static_cast<double>(m_length);
    const double pitch = m_pitchRatio;
    // At 120 beats per minute, 8 beats at 44100 Hz and speed 1 make 176400 frames. A pitch ratio
    // of 2 doubles that to 352800, but the resampler then steps two frames at a time, so the loop
    // still lasts 176400 output frames.
    const double loopLength = 60.0 / tempo * m_numBeats * m_format.mSampleRate * pitch / m_speedMultiplier;
    // A tempo of 0 makes the length infinite and a NaN ratio fails both range tests, so either
    // ends in silence. The ratio's bounds matter to renderPitched, which sizes its parts by
    // dividing by it.
    const bool playable = std::isfinite(loopLength) && loopLength > 0.0 && audioLength > 0.0 && m_numBeats > 0
        && pitch >= kLowestPitchRatio && pitch <= kHighestPitchRatio;
    if (!playable) {
        fillSilence(left, right, frames);
        return;
    }
    m_stretchedLoopLength = loopLength;
    if (m_startSourcePosition < 0.0) {
        m_carryStart = m_carryEnd = 0;
        m_lastPitchRatio = pitch;
        const double start = m_streamFromCue ? static_cast<double>(m_cueFrame) + stretchOffset : position;
        // The start is kept in source frames so that it stays on its beat when the tempo changes:
        // 88200 in a stretched loop of 176400 is half a loop, or frame 44100 of an 88200-frame
        // source, and half of any later loop length.
        m_startSourcePosition = std::trunc(start) * audioLength / (loopLength / pitch);
    }
    if (pitch != 1.0) {
        renderPitched(position, frames, left, right, loopLength);
        return;
    }
    // Frames played since the feeder started, plus the initial offset as frames at this tempo.
    const double stream = std::trunc(position) - m_startSourcePosition * loopLength / audioLength
        + m_initialOffsetBeats * loopLength / m_numBeats * m_speedMultiplier;
    // The speed multiplier in the offset term cancels the division by it in loopLength, so an
    // offset beat spans 60 / tempo seconds at any speed.
    std::int64_t streamFrame = 0;
    if (!wholeFrames(stream, streamFrame)) {
        fillSilence(left, right, frames);
        return;
    }
    m_slices.render(streamFrame, frames, left, right, loopLength, engineTempoIsConstant(), pitch);
}

// Splits the block so that no part outgrows the scratch buffers: if they hold 1000 frames besides
// the carry, ratio 2 allows (1000 - 1) / 2 = 499 frames a part. Parts join through the carried
// frames just as blocks do.
void CStretchFeeder::renderPitched(double position, unsigned long frames, float* left, float* right, double loopLength)
{
    // Each part needs its frames times the ratio, plus the interpolation's margin, in the scratch buffers.
    const auto partFrames
        = static_cast<unsigned long>((static_cast<double>(kPitchBufferFrames - kCarryFrames) - 1.0) / m_pitchRatio);
    for (unsigned long done = 0; done < frames;) {
        const unsigned long part = std::min(partFrames, frames - done);
        renderPitchedPart(position + static_cast<double>(done), part, left + done, right + done, loopLength);
        done += part;
    }
}

// Renders stretched frames into the scratch buffers and reads them back at the pitch ratio with
// linear interpolation, keeping the last ones for the next part.
void CStretchFeeder::renderPitchedPart(
    double position, unsigned long frames, float* left, float* right, double loopLength)
{
    const double pitch = m_pitchRatio;
    const double audioLength = static_cast<double>(m_length);
    std::int64_t started = 0;
    std::int64_t base = 0;
    const bool placeable = wholeFrames(m_startSourcePosition * (loopLength / pitch) / audioLength, started);
    const double stream = (std::trunc(position) - static_cast<double>(started)) * pitch
        + m_initialOffsetBeats * loopLength / m_numBeats * m_speedMultiplier;
    if (!placeable || !wholeFrames(stream, base)) {
        fillSilence(left, right, frames);
        return;
    }
    // A stream position of 1501.5 gives base 1501 and phase 0.5. As wholeFrames may round up by a
    // hair, the difference can be slightly negative, and max keeps the first read from falling
    // before the buffer.
    const double phase = std::max(0.0, stream - static_cast<double>(base));
    const auto needed
        = static_cast<std::int64_t>(static_cast<double>(frames) * pitch + static_cast<double>(kCarryFrames));
    float* scratchL = m_pitchBufferL.data();
    float* scratchR = m_pitchBufferR.data();

    // Stretched frames made for the previous block come first, so the stream joins without a gap.
    std::int64_t placed = 0;
    if (m_carryStart <= base && base < m_carryEnd) {
        placed = std::min(m_carryEnd - base, needed);
        std::copy_n(m_carryLeft + (base - m_carryStart), placed, scratchL);
        std::copy_n(m_carryRight + (base - m_carryStart), placed, scratchR);
    } else if (m_carryEnd > m_carryStart) {
        // The position has left the carried range, yet the old tail still fills the first frames
        // so the sound does not break off; rendering resumes behind it at base + placed.
        placed = std::min(m_carryEnd - m_carryStart, needed);
        std::copy_n(m_carryLeft, placed, scratchL);
        std::copy_n(m_carryRight, placed, scratchR);
    } else if (pitch != m_lastPitchRatio) {
        m_lastPitchRatio = pitch;
        m_slices.setState(m_slices.state());
    }
    m_slices.render(base + placed, static_cast<unsigned long>(needed - placed), scratchL + placed, scratchR + placed,
        loopLength, engineTempoIsConstant(), pitch);

    const auto step = static_cast<float>(pitch);
    const std::int64_t lastPair = needed - 2;
    float read = static_cast<float>(phase);
    for (unsigned long i = 0; i < frames; ++i, read += step) {
        auto whole = static_cast<std::int64_t>(read);
        float fraction = read - static_cast<float>(whole);
        // read adds up in float and can drift past the last pair; the final scratch frame is then
        // repeated instead of reading beyond what was rendered.
        if (whole > lastPair) {
            whole = lastPair;
            fraction = 1.0f;
        }
        left[i] = scratchL[whole] * (1.0f - fraction) + scratchL[whole + 1] * fraction;
        right[i] = scratchR[whole] * (1.0f - fraction) + scratchR[whole + 1] * fraction;
    }

    const std::int64_t kept = std::min<std::int64_t>(kCarryFrames, needed);
    std::copy_n(scratchL + needed - kept, kept, m_carryLeft);
    std::copy_n(scratchR + needed - kept, kept, m_carryRight);
    // The kept frames start where the next part does: 512 frames at ratio 1.5 from base 3000
    // consume 768, so the carry begins at 3768, the next base.
    m_carryStart = base + needed - kept;
    m_carryEnd = base + needed;
}

} // namespace loop
