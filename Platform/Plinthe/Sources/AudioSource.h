#pragma once
// Interface object of an audio source. Each inner source has at most one
// AudioSource, found again through the source's wrapper pointer. Used on the
// main thread, but for the sequencer thread's reads of a playing source's
// length, format and inner source; inner failures leave it as the platform exception.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "Foundation/Object.h"
#include "Foundation/Ref.h"
#include "Plinthe/Formats/IFileParser.h"
#include "Plinthe/Sources/IAudioSource.h"

class PeaksManager;

class AudioSource : public foundation::Object {
public:
    // The source's own interface object, made on first use.
    static foundation::Ref<AudioSource> wrap(const loop::IAudioSourceRef& source);
    static foundation::Ref<AudioSource> initWithAudioSourceRef(const loop::IAudioSourceRef& source)
    {
        return wrap(source);
    }
    // The interface object of a source, or null when it has none yet.
    static AudioSource* existingWrapper(const loop::IMediaSource* source);
    ~AudioSource() override;

    // Judged by the file's first bytes, or by its extension when it cannot be read.
    static bool isFileAIFF(const std::string& path);
    static bool isFileWAVE(const std::string& path);
    static bool isFileAIFFOrWAVE(const std::string& path);
    // The name ends in ".aif", ".aiff" or ".aifc", in any case.
    static bool hasAIFFExtension(const std::string& path);

    const loop::IAudioSourceRef& sourceRef() const { return m_source; }
    // 0: the file name; 1: the full path. The URL itself for a source that is not a file.
    std::string fileString(std::int32_t style) const;
    std::string fileURL() const { return m_source->getURL(); }
    std::int32_t midiRootNote() const { return m_source->getMidiRootNote(); }
    std::int32_t sourceType() const { return m_source->getKind(); }
    double lengthInSeconds() const { return m_source->getLengthInSeconds(); }
    double lengthInBeats() const { return m_source->getLengthInBeats(); }
    std::uint64_t lengthInFrames() const { return m_source->getLengthInFrames(); }
    std::uint32_t numberOfChannels() const { return m_source->getNumberOfChannels(); }
    loop::FormatInfo formatInfo() const { return m_source->getFormatInfo(); }
    // Beats per minute over the source's length; 0 without a length.
    double tempo() const;
    bool offline() const { return m_source->isOffline(); }

    // What the file's tags say, as read with the file (so also once it is gone);
    // defaults where it says nothing or has no file.
    std::uint64_t fileLengthInBytes() const;
    loop::IFileParser::GenreStruct genre() const;
    loop::IFileParser::InstrumentStruct instrument() const;
    loop::IFileParser::TimeSignature timeSignature() const;
    std::optional<std::string> author() const;
    std::optional<std::string> copyright() const;

    // Asks the shared read-ahead thread to load interleaved samples of the
    // source's own format, first to last inclusive; returns at once.
    void readAheadFrom(std::uint64_t first, std::uint64_t last);
    // The waveform side of the source, made on first use.
    PeaksManager* peaksManager();

    // Width of the name as the timeline drew it; -1 until measured.
    float labelWidth() const { return m_labelWidth; }
    void setLabelWidth(float width) { m_labelWidth = width; }

    // A source not to be cached leaves the shared media manager's cache.
    bool dontCache() const { return m_dontCache; }
    void setDontCache(bool dontCache);
    // Reads the file again (its tags changed); nothing for a source without a file.
    void reloadFile();
    // Takes the file's present modification date as known, so that
    // updating the media sources does not read it again.
    void setModDate();
    // The file changed on disk since it was read or its date was taken.
    bool hasChangedOnDisk() const;

    // A song starts or stops using the source.
    void incrementDocumentCount() { m_documentCount.fetch_add(1, std::memory_order_relaxed); }
    void decrementDocumentCount();
    std::int32_t documentCount() const { return m_documentCount.load(std::memory_order_relaxed); }

private:
    explicit AudioSource(const loop::IAudioSourceRef& source);
    // The file's parser, which holds every tag since the file was read; null without a file.
    loop::IFileParserRef tagParser() const;

    loop::IAudioSourceRef m_source;
    std::atomic<std::int32_t> m_documentCount { 0 };
    foundation::Ref<PeaksManager> m_peaksManager;
    float m_labelWidth = -1.0f;
    bool m_dontCache = false;
};
