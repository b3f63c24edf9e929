/*
 * Keeps the movie's length in seconds and turns it into beats only when asked, through the owner's
 * model, so the answer follows tempo edits with no stored beat value to refresh. Frame rate and
 * drop-frame come straight from the video source, which has to be set before either is asked for.
 */
#include "Document/CVideoSection.h"

#include "Document/CLoopModel.h"
#include "Document/CSequence.h"
#include "Zeltrix/CException.h"

namespace loop {

CVideoSection::CVideoSection()
    : m_qtTrackID(0)
    , m_durationSeconds(0.0)
{
}

// Takes over only the base part: source and audio sequence start null and the length in seconds at
// 0.0.
CVideoSection::CVideoSection(const CSequencedObject& object)
    : CSequencedObject(object)
    , m_qtTrackID(0)
    , m_durationSeconds(0.0)
{
}

// The duration goes to the base class only. Once the section belongs to a song, getDuration()
// works from m_durationSeconds, so setDurationSeconds() must be called too.
CVideoSection::CVideoSection(const IVideoSourceRef& source, double position, double duration)
    : CSequencedObject(position, duration)
    , m_videoSource(source)
    , m_qtTrackID(0)
    , m_durationSeconds(0.0)
{
}

CVideoSection::~CVideoSection() = default;

void CVideoSection::setOwner(const CSequenceRef& owner)
{
    CSequencedObject::setOwner(owner);
    if (owner && m_audioSequence)
        m_audioSequence->setModel(CLoopModelRef(owner->getModel()));
}

double CVideoSection::getDuration() const
{
    // An owner without a model also falls back to the stored duration.
    CLoopModel* model = m_owner ? m_owner->getModel() : nullptr;
    // Counted from the song's start, not from the section's position: the
    // transport layer places the movie by the same rule.
    return model ? model->secondsToBeats(m_durationSeconds) : m_duration;
}

void CVideoSection::setDuration(double) { }

void CVideoSection::setAudioSequence(const CSequenceRef& sequence) { m_audioSequence = sequence; }

const IVideoSourceRef& CVideoSection::requireSource() const
{
    if (!m_videoSource)
        throw zeltrix::CNullPointerException("video section has no source");
    return m_videoSource;
}

double CVideoSection::getFrameRate() const { return requireSource()->getFrameRate(); }

bool CVideoSection::isDropFrame() const { return requireSource()->isDropFrame(); }

} // namespace loop
