/*
 * Keeps a region of audio placed at a beat, with length and offset held in seconds for a one-shot
 * and in beats for the other modes. The beat-based getters and setters choose the unit by m_mode
 * and, for a one-shot, convert at m_position through the song reached by way of m_owner. Without
 * such a song they throw CNullPointerException; setDurationWithModel and setOffsetWithModel take
 * the song as an argument instead.
 */
#include "Document/CAudioSection.h"

#include "Document/CLoopModel.h"
#include "Document/CRowInstance.h"
#include "Plinthe/Support/LoopConstants.h"
#include "Zeltrix/CException.h"

namespace loop {

namespace {

std::uint8_t modeForKind(const IAudioSourceRef& source)
{
    // No source counts as a loop, the mode whose length in beats can be read without a song.
    if (!source)
        return CAudioSection::kModeLoop;
    switch (source->getKind()) {
    case IAudioSource::kKindLoop:
        return CAudioSection::kModeLoop;
    case IAudioSource::kKindOneShot:
        return CAudioSection::kModeOneShot;
    case IAudioSource::kKindOther:
        return CAudioSection::kModeOther;
    default:
        return CAudioSection::kModeLoop;
    }
}

// The remainder of a value past a length; a length that is 0, negative or not
// finite wraps nothing.
double wrapped(double value, double length)
{
    // The test is strict, so a value equal to the length stays: with length 8, 10 becomes 2 but 8
    // remains 8.
    if (std::isfinite(length) && length > 0.0 && value > length)
        return std::fmod(value, length);
    return value;
}

double finiteOrZero(double value) { return std::isfinite(value) ? value : 0.0; }

[[noreturn]] void throwNoModel() { throw zeltrix::CNullPointerException("Error: model is null!"); }

} // namespace

CAudioSection::CAudioSection()
    : m_mode(kDefaultAudioSectionMode)
    , m_transpose(0.0f)
    , m_offset(0.0)
    , m_durationSeconds(0.0)
    , m_offsetSeconds(0.0)
    , m_speedMultiplier(1.0f)
{
}

CAudioSection::CAudioSection(const IAudioSourceRef& source, double position, double duration)
    : CAudioSection()
{
    // The delegated constructor has already set the defaults, so these base fields are assigned
    // here. With a one-shot source the duration lands in m_duration, which getDuration() does not
    // read in that mode; m_durationSeconds stays 0 until it is set.
    m_position = position;
    m_duration = duration;
    m_audioSource = source;
    m_mode = modeForKind(source);
}

CAudioSection::CAudioSection(const CAudioSection& other) = default;

CAudioSection::~CAudioSection() = default;

CLoopModel* CAudioSection::getModel() const { return m_owner ? m_owner->getModel() : nullptr; }

CLoopModel& CAudioSection::requireModel() const
{
    CLoopModel* model = getModel();
    if (!model)
        throwNoModel();
    return *model;
}

double CAudioSection::getDuration() const
{
    if (m_mode != kModeOneShot)
        return m_duration;
    // The length in beats is worked out on each call, so it follows the tempo and the position: 2
    // seconds are 4 beats at 120 BPM and 2 beats at 60 BPM.
    return requireModel().secondsToBeatsAtPosition(m_durationSeconds, m_position);
}

void CAudioSection::setDuration(double beats)
{
    if (m_mode != kModeOneShot)
        m_duration = beats;
    else
        m_durationSeconds = requireModel().beatsToSecondsAtPosition(beats, m_position);
    durationChanged();
}

void CAudioSection::setDurationWithModel(double beats, const CLoopModelRef& model)
{
    if (m_mode != kModeOneShot) {
        m_duration = beats;
    } else {
        // Checked before anything is stored, so a failed call leaves the old length and sends no
        // notice.
        if (!model)
            throwNoModel();
        m_durationSeconds = model->beatsToSecondsAtPosition(beats, m_position);
    }
    durationChanged();
}

double CAudioSection::getEnd() const { return m_position + getDuration(); }

double CAudioSection::getDurationSeconds() const { return m_durationSeconds; }

void CAudioSection::setDurationSeconds(double seconds)
{
    m_durationSeconds = seconds;
    durationChanged();
}

double CAudioSection::getOffset() const
{
    if (m_mode != kModeOneShot)
        return m_offset;
    return requireModel().secondsToBeatsAtPosition(m_offsetSeconds, m_position);
}

void CAudioSection::setOffset(double beats)
{
    // NaN and infinities would pass a plain "< 0" test.
    if (!std::isfinite(beats) || beats < 0.0)
        beats = 0.0;
    if (!m_audioSource) {
        m_offset = beats;
        return;
    }
    if (m_mode != kModeOneShot) {
        // Speed shortens the source in beats: 16 beats at speed 2 give a length of 8, so an offset
        // of 10 is kept as 2.
        m_offset = wrapped(beats, m_audioSource->getLengthInBeats() / m_speedMultiplier);
        return;
    }
    const double seconds = requireModel().beatsToSecondsAtPosition(beats, m_position);
    m_offsetSeconds = wrapped(finiteOrZero(seconds), m_audioSource->getLengthInSeconds());
}

double CAudioSection::getOffsetSeconds() const { return m_offsetSeconds; }

void CAudioSection::setOffsetSeconds(double seconds)
{
    m_offsetSeconds = finiteOrZero(seconds);
    if (m_audioSource && m_audioSource->getLengthInSeconds() < m_offsetSeconds)
        m_offsetSeconds = wrapped(m_offsetSeconds, m_audioSource->getLengthInSeconds());
}

void CAudioSection::setOffsetWithModel(double beats, const CLoopModelRef& model)
{
    if (m_mode != kModeOneShot) {
        setOffset(beats);
        return;
    }
    if (!model)
        throwNoModel();
    setOffsetSeconds(model->beatsToSecondsAtPosition(beats, m_position));
}

void CAudioSection::setAudioSource(const IAudioSourceRef& source) { m_audioSource = source; }

void CAudioSection::makeOneshotWithDuration(double seconds)
{
    m_durationSeconds = seconds;
    m_mode = kModeOneShot;
}

void CAudioSection::durationChanged()
{
    // The cast gives null for a missing owner or one of another type, and then nobody is told.
    if (auto* rowInstance = dynamic_cast<CRowInstance*>(m_owner))
        rowInstance->invalidateAudibleDuration();
}

} // namespace loop
