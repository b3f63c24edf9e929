#pragma once
// Interface object of an audio source. Each inner source has at most one
// AudioSource, found again through the source's wrapper pointer. Used on the
// main thread.
#include <atomic>
#include <cstdint>
#include <string>

#include "Foundation/Object.h"
#include "Foundation/Ref.h"
#include "Plinthe/IAudioSource.h"

class AudioSource : public foundation::Object {
public:
    // The source's own interface object, made on first use.
    static foundation::Ref<AudioSource> wrap(const loop::IAudioSourceRef& source);
    // The interface object of a source, or null when it has none yet.
    static AudioSource* existingWrapper(const loop::IMediaSource* source);
    ~AudioSource() override;

    const loop::IAudioSourceRef& sourceRef() const { return m_source; }
    // 0: the file name; 1: the full path. The URL itself for a source that is not a file.
    std::string fileString(std::int32_t style) const;
    std::string fileURL() const { return m_source->getURL(); }
    std::int32_t midiRootNote() const { return m_source->getMidiRootNote(); }
    std::int32_t sourceType() const { return m_source->getKind(); }
    double lengthInSeconds() const { return m_source->getLengthInSeconds(); }
    double lengthInBeats() const { return m_source->getLengthInBeats(); }
    bool offline() const { return m_source->isOffline(); }

    // A song starts or stops using the source.
    void incrementDocumentCount() { m_documentCount.fetch_add(1, std::memory_order_relaxed); }
    void decrementDocumentCount();
    std::int32_t documentCount() const { return m_documentCount.load(std::memory_order_relaxed); }

private:
    explicit AudioSource(const loop::IAudioSourceRef& source);

    loop::IAudioSourceRef m_source;
    std::atomic<std::int32_t> m_documentCount { 0 };
};
