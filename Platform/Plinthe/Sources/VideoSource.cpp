/*
 * Keeps at most one live wrapper per video source by way of the source's back pointer, which the
 * constructor sets, wrap() looks up and the destructor clears.
 */
#include "Plinthe/Sources/VideoSource.h"

#include "Plinthe/Support/FileURLUtilities.h"
#include "Zeltrix/CException.h"

VideoSource::VideoSource(const loop::IVideoSourceRef& source)
    : m_source(source)
{
    m_source->setObjectiveCWrapper(this);
}

VideoSource::~VideoSource()
{
    // The wrapper owns a reference to the source but not the reverse, so a pointer left behind
    // would dangle in the next wrap().
    if (m_source->getObjectiveCWrapper() == this)
        m_source->setObjectiveCWrapper(nullptr);
}

foundation::Ref<VideoSource> VideoSource::wrap(const loop::IVideoSourceRef& source)
{
    if (!source)
        throw zeltrix::CParamException("video source is null");
    if (auto* existing = static_cast<VideoSource*>(source->getObjectiveCWrapper()))
        return foundation::Ref<VideoSource>(existing);
    return foundation::Ref<VideoSource>(new VideoSource(source));
}

std::string VideoSource::fileString(std::int32_t style) const
{
    return loop::fileStringOfURL(m_source->getURL(), style);
}

foundation::Ref<AudioSource> VideoSource::audio() const
{
    const loop::IAudioSourceRef sound = m_source->getAudioSource();
    return sound ? AudioSource::wrap(sound) : foundation::Ref<AudioSource>();
}
