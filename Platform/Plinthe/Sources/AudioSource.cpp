/*
 * Ties an interface object to an inner audio source and answers questions about it by asking the
 * source, its file or the file's tag parser. The object holds a counted reference to the source,
 * while the source keeps only a plain pointer back, set by the constructor and cleared by the
 * destructor. wrap uses that pointer to hand out the same object again. Calls that need a file do
 * nothing or return a default for other kinds of source. Read-ahead requests from all objects go
 * to one shared thread.
 */
#include "Plinthe/Sources/AudioSource.h"

#include <cstdio>

#include "Plinthe/IO/CIORequestThread.h"
#include "Plinthe/Peaks/PeaksManager.h"
#include "Plinthe/Sources/CFileAudioSource.h"
#include "Plinthe/Sources/MediaManager.h"
#include "Plinthe/Support/ExceptionBoundary.h"
#include "Plinthe/Support/FileURLUtilities.h"
#include "Zeltrix/CException.h"

namespace {

// The read-ahead thread of sources asked directly; stopped when the process ends.
class SharedReadAhead {
public:
    static constexpr int kMaximumRequests = 5000;

    SharedReadAhead()
        : m_thread(new loop::CIORequestThread(kMaximumRequests))
    {
        m_thread->runWithPriority(0.0, 1);
    }
    // The thread is stopped in the destructor's body, while m_thread still holds its reference.
    ~SharedReadAhead()
    {
        m_thread->flushRequests();
        m_thread->exit();
        m_thread->postRequest({}, 0, 0);
        m_thread->sleepUntilThreadExits(false, 100);
    }
    loop::CIORequestThread& thread() { return *m_thread; }

private:
    loop::CIORequestThreadRef m_thread;
};

loop::CIORequestThread& sharedReadAheadThread()
{
    // The thread starts with the first request for it, so a process that never reads ahead this
    // way has none.
    static SharedReadAhead readAhead;
    return readAhead.thread();
}

// Null for a source of another kind, so callers must test the result. The pointer adds no
// reference and is good only while the source is held.
loop::CFileAudioSource* fileSourceOf(const loop::IAudioSourceRef& source)
{
    return dynamic_cast<loop::CFileAudioSource*>(source.getPtr());
}

} // namespace

AudioSource::AudioSource(const loop::IAudioSourceRef& source)
    : m_source(source)
{
    m_source->setObjectiveCWrapper(this);
}

AudioSource::~AudioSource()
{
    // The check leaves the pointer alone if another object has since been set as the source's
    // wrapper.
    if (m_source->getObjectiveCWrapper() == this)
        m_source->setObjectiveCWrapper(nullptr);
}

foundation::Ref<AudioSource> AudioSource::wrap(const loop::IAudioSourceRef& source)
{
    // Tested first because the constructor calls into the source at once.
    if (!source)
        throw zeltrix::CParamException("audio source is null");
    // Lookup and creation are separate steps without a lock, so two threads wrapping one source
    // could each make an object; calls belong on the main thread.
    if (AudioSource* existing = existingWrapper(source.getPtr()))
        return foundation::Ref<AudioSource>(existing);
    return foundation::Ref<AudioSource>(new AudioSource(source));
}

AudioSource* AudioSource::existingWrapper(const loop::IMediaSource* source)
{
    // The cast is unchecked: the stored pointer must be an AudioSource, as the one set by the
    // constructor is.
    return source ? static_cast<AudioSource*>(source->getObjectiveCWrapper()) : nullptr;
}

bool AudioSource::isFileAIFF(const std::string& path) { return loop::CFileAudioSource::isFileAIFF(path); }

bool AudioSource::isFileWAVE(const std::string& path) { return loop::CFileAudioSource::isFileWAVE(path); }

bool AudioSource::isFileAIFFOrWAVE(const std::string& path) { return loop::CFileAudioSource::isFileAIFFOrWAVE(path); }

bool AudioSource::hasAIFFExtension(const std::string& path) { return loop::CFileAudioSource::hasAIFFExtension(path); }

std::string AudioSource::fileString(std::int32_t style) const
{
    return loop::fileStringOfURL(m_source->getURL(), style);
}

double AudioSource::tempo() const
{
    const double seconds = lengthInSeconds();
    // Eight beats in 4 seconds give 60 * 8 / 4 = 120. The test also keeps a length of zero from
    // being divided by.
    return seconds > 0.0 ? 60.0 * lengthInBeats() / seconds : 0.0;
}

std::uint64_t AudioSource::fileLengthInBytes() const
{
    const loop::CFileAudioSource* file = fileSourceOf(m_source);
    return file ? file->getFileLengthInBytes() : 0;
}

loop::IFileParserRef AudioSource::tagParser() const
{
    const loop::IFileRef file = m_source->getFile();
    return file ? file->getFileParserRef() : loop::IFileParserRef();
}

loop::IFileParser::GenreStruct AudioSource::genre() const
{
    loop::IFileParser::GenreStruct genre;
    // The parser fills the struct in place; without a parser it goes back with its initial values.
    // instrument() and timeSignature() work the same way.
    if (auto parser = tagParser())
        parser->getGenre(genre);
    return genre;
}

loop::IFileParser::InstrumentStruct AudioSource::instrument() const
{
    loop::IFileParser::InstrumentStruct instrument;
    if (auto parser = tagParser())
        parser->getInstrument(instrument);
    return instrument;
}

loop::IFileParser::TimeSignature AudioSource::timeSignature() const
{
    loop::IFileParser::TimeSignature signature;
    if (auto parser = tagParser())
        parser->getTimeSignature(signature);
    return signature;
}

std::optional<std::string> AudioSource::author() const
{
    loop::IFileParser::FileInformation information;
    auto parser = tagParser();
    // No parser, a failed read and an empty text all come back as no value, so callers never get
    // an empty author.
    if (!parser || !parser->getFileInformation(information) || information.mAuthor.empty())
        return std::nullopt;
    return information.mAuthor;
}

std::optional<std::string> AudioSource::copyright() const
{
    loop::IFileParser::FileInformation information;
    auto parser = tagParser();
    if (!parser || !parser->getFileInformation(information) || information.mCopyright.empty())
        return std::nullopt;
    return information.mCopyright;
}

void AudioSource::readAheadFrom(std::uint64_t first, std::uint64_t last)
{
    // The range includes last, so first equal to last still asks for one sample; only last below
    // first is empty.
    if (!m_source->getFile() || last < first)
        return;
    try {
        sharedReadAheadThread().postRequest(m_source, first, last);
    } catch (const zeltrix::CException& exception) {
        // A full list only delays loading: the range is asked for again on the next pass.
        std::fprintf(stderr, "AudioSource: %s\n", exception.getMessage().c_str());
    }
}

PeaksManager* AudioSource::peaksManager()
{
    // The object keeps the reference and callers get a plain pointer, valid no longer than this
    // AudioSource unless they take a reference themselves.
    if (!m_peaksManager)
        m_peaksManager = foundation::Ref<PeaksManager>(new PeaksManager(m_source));
    return m_peaksManager.get();
}

void AudioSource::setDontCache(bool dontCache)
{
    m_dontCache = dontCache;
    // Setting the flag back to false only changes the flag; it does not return the source to the
    // cache.
    if (dontCache)
        MediaManager::sharedMediaManager()->forgetSource(this);
}

void AudioSource::reloadFile()
{
    loop::CFileAudioSource* file = fileSourceOf(m_source);
    if (!file)
        return;
    // Runs through guarded so that an inner exception does not reach the caller in its inner form.
    loop::guarded([file] { file->reloadFile(); });
}

void AudioSource::setModDate()
{
    if (loop::CFileAudioSource* file = fileSourceOf(m_source))
        file->setModDate();
}

bool AudioSource::hasChangedOnDisk() const
{
    const loop::CFileAudioSource* file = fileSourceOf(m_source);
    return file && file->hasChangedOnDisk();
}

void AudioSource::decrementDocumentCount()
{
    // Never below zero: an unmatched decrement must not hide a later use.
    std::int32_t count = m_documentCount.load(std::memory_order_relaxed);
    // A failed exchange reloads count, so the test against zero is repeated on the current value.
    // If two threads decrement a count of 1, one stores 0 and the other reads 0 and stops. The
    // weak form may also fail without cause, which the loop absorbs.
    while (count > 0 && !m_documentCount.compare_exchange_weak(count, count - 1, std::memory_order_relaxed)) { }
}
