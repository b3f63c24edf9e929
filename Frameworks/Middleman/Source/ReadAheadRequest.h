#pragma once
// One read that the read-ahead hands to the main thread with a subtype-6
// event: the source and the range of interleaved samples, first to last.
#include <cstdint>
#include <tuple>

#include "Foundation/Object.h"
#include "Foundation/Ref.h"
#include "Plinthe/Sources/AudioSource.h"

// Where the request's three elements sit (std::get on elements()).
inline constexpr int kReadAheadEventAudioSourceIndex = 0;
inline constexpr int kReadAheadEventFirstSampleIndex = 1;
inline constexpr int kReadAheadEventLastSampleIndex = 2;

class ReadAheadRequest : public foundation::Object {
public:
    ReadAheadRequest(AudioSource* source, std::int64_t firstSample, std::int64_t lastSample)
        : m_source(source)
        , m_firstSample(firstSample)
        , m_lastSample(lastSample)
    {
    }

    AudioSource* audioSource() const { return m_source.get(); }
    std::int64_t firstSample() const { return m_firstSample; }
    std::int64_t lastSample() const { return m_lastSample; }
    std::tuple<AudioSource*, std::int64_t, std::int64_t> elements() const
    {
        return { m_source.get(), m_firstSample, m_lastSample };
    }

private:
    foundation::Ref<AudioSource> m_source;
    std::int64_t m_firstSample;
    std::int64_t m_lastSample;
};
