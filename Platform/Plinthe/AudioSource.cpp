/*
 * Ties an inner source to its interface object through a raw back pointer held by the source: the
 * constructor sets it, the destructor clears it, and wrap looks there before making a new object.
 */
#include "Plinthe/AudioSource.h"

#include "Plinthe/FileURLUtilities.h"
#include "Zeltrix/CException.h"

AudioSource::AudioSource(const loop::IAudioSourceRef& source)
    : m_source(source)
{
    m_source->setObjectiveCWrapper(this);
}

AudioSource::~AudioSource()
{
    // Cleared only while it still names this object, so a pointer set since by another wrapper
    // survives.
    if (m_source->getObjectiveCWrapper() == this)
        m_source->setObjectiveCWrapper(nullptr);
}

foundation::Ref<AudioSource> AudioSource::wrap(const loop::IAudioSourceRef& source)
{
    if (!source)
        throw zeltrix::CParamException("audio source is null");
    if (AudioSource* existing = existingWrapper(source.getPtr()))
        return foundation::Ref<AudioSource>(existing);
    return foundation::Ref<AudioSource>(new AudioSource(source));
}

AudioSource* AudioSource::existingWrapper(const loop::IMediaSource* source)
{
    return source ? static_cast<AudioSource*>(source->getObjectiveCWrapper()) : nullptr;
}

std::string AudioSource::fileString(std::int32_t style) const
{
    return loop::fileStringOfURL(m_source->getURL(), style);
}

void AudioSource::decrementDocumentCount()
{
    // Never below zero: an unmatched decrement must not hide a later use.
    std::int32_t count = m_documentCount.load(std::memory_order_relaxed);
    // A failed exchange reloads count, so each retry tests the fresh value against zero first.
    while (count > 0 && !m_documentCount.compare_exchange_weak(count, count - 1, std::memory_order_relaxed)) { }
}
