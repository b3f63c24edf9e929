/*
 * Reads a loop file into one state guarded by a mutex and answers questions from it. The
 * constructor and reloadFile both go through load, which parses without the lock and then replaces
 * the fields together. Getters copy what they need under the lock and release it before calling
 * into the file or its parser. Beats come from the tags when these have them, otherwise from an
 * estimate that is remembered until the next load. The static functions judge a file's kind from
 * its first bytes without opening a source.
 */
#include "Plinthe/Sources/CFileAudioSource.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>

#include <fcntl.h>
#include <unistd.h>

#include "Plinthe/Formats/ByteOrder.h"
#include "Plinthe/Formats/CAIFFileParser.h"
#include "Plinthe/IO/CFile.h"
#include "Plinthe/Support/FileURLUtilities.h"

namespace loop {

using namespace byteorder;

namespace {

// The first twelve bytes of a file; how many were read (0 when unreadable). Folders list
// thousands of files whose kind is asked for this way: one small read, no stream.
std::size_t readHeader(const std::filesystem::path& path, std::uint8_t (&header)[12])
{
    // O_NONBLOCK keeps the open from waiting on a pipe without a writer, and O_NOCTTY keeps a
    // terminal device from becoming the controlling one.
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (file < 0)
        return 0;
    const ssize_t got = ::pread(file, header, sizeof header, 0);
    ::close(file);
    // A failed read gives -1 and counts as 0; a shorter file gives its own length, which
    // audioFileKind treats as no header.
    return got > 0 ? std::size_t(got) : 0;
}

std::string lowerExtension(const std::filesystem::path& path)
{
    std::string extension = path.extension().string();
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which
    // bytes above 127 would be as plain char.
    std::transform(
        extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return extension;
}

} // namespace

CFileAudioSource::CFileAudioSource(const std::filesystem::path& path)
    : m_path(path)
{
    load();
}

CFileAudioSource::~CFileAudioSource() = default;

// Uses the overloads that report through an error code, so a missing file gives the zero stamp
// instead of an exception. That stamp differs from the one of a file with content, so a deleted
// file counts as changed.
CFileAudioSource::FileStamp CFileAudioSource::stampOf(const std::filesystem::path& path)
{
    std::error_code error;
    FileStamp stamp;
    stamp.mSize = std::filesystem::file_size(path, error);
    if (error)
        return {};
    const auto time = std::filesystem::last_write_time(path, error);
    if (error)
        return {};
    stamp.mModified = std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
    return stamp;
}

// The stamp is taken before the file is read: a write during parsing then leaves the older stamp
// here, and hasChangedOnDisk reports the difference. Taken afterwards, it would hide that write.
void CFileAudioSource::load()
{
    // Read everything first, so that a failing reload leaves the source as it was.
    const FileStamp stamp = stampOf(m_path);
    IFileRef file = new CFile(m_path);
    auto parser = file->getFileParserRef();
    // Every tag at once: they are small, and the source answers them even after the file is gone.
    parser->parse(IFileParser::kParseAll);
    FormatInfo format;
    parser->getFormatInfo(format);
    tagging::BasicTaggingChunk basic {};
    const bool hasBasic = parser->getBasicTaggingChunk(basic);
    float taggedTempo = 0.0f;
    // Only the AIFF parser offers a tagged tempo; for other parsers it stays 0, which
    // getLengthInBeats reads as untagged.
    if (auto* aif = dynamic_cast<CAIFFileParser*>(parser.getPtr()))
        taggedTempo = aif->getTaggedTempo();

    std::lock_guard lock(m_mutex);
    m_file = file;
    m_format = format;
    // With 4 bytes per frame, 176400 bytes are 44100 frames. A format without a frame size gives 0
    // frames rather than a division by zero.
    m_frames = format.mBytesPerFrame ? parser->getSampleLengthInBytes() / format.mBytesPerFrame : 0;
    m_basic = basic;
    m_hasBasic = hasBasic;
    m_taggedTempo = taggedTempo;
    m_stamp = stamp;
    // The estimate and the peaks belong to the former audio, so both are dropped together with it.
    m_naturalBeatsKnown = false;
    m_peaks = nullptr;
}

void CFileAudioSource::reloadFile() { load(); }

bool CFileAudioSource::hasChangedOnDisk() const
{
    // The disk is asked before locking, so that a slow volume does not hold up the getters.
    const FileStamp stamp = stampOf(m_path);
    std::lock_guard lock(m_mutex);
    return !(stamp == m_stamp);
}

void CFileAudioSource::setModDate()
{
    const FileStamp stamp = stampOf(m_path);
    std::lock_guard lock(m_mutex);
    m_stamp = stamp;
}

std::uint64_t CFileAudioSource::getFileLengthInBytes() const
{
    std::lock_guard lock(m_mutex);
    return m_stamp.mSize;
}

std::string CFileAudioSource::getURL() const { return fileURLOfPath(m_path); }

IFileRef CFileAudioSource::getFile() const
{
    std::lock_guard lock(m_mutex);
    return m_file;
}

// getFile returns its own reference, so the data is fetched without the lock and from one file
// even if a reload comes between.
IFileDataRef CFileAudioSource::getFileData() const { return getFile()->getFileDataRef(); }

FormatInfo CFileAudioSource::getFormatInfo() const
{
    std::lock_guard lock(m_mutex);
    return m_format;
}

std::uint64_t CFileAudioSource::getLengthInFrames() const
{
    std::lock_guard lock(m_mutex);
    return m_frames;
}

// The caller must hold m_mutex. It is not recursive, so code already under the lock has to use
// this instead of getLengthInSeconds.
double CFileAudioSource::lengthInSecondsLocked() const
{
    return m_format.mSampleRate > 0.0 ? double(m_frames) / m_format.mSampleRate : 0.0;
}

double CFileAudioSource::getLengthInSeconds() const
{
    std::lock_guard lock(m_mutex);
    return lengthInSecondsLocked();
}

// Tries the tagged beat count, then the tagged tempo, then the remembered estimate, and only then
// the audio. At a tagged tempo of 120, 4 seconds give 4 * 120 / 60 = 8 beats.
double CFileAudioSource::getLengthInBeats() const
{
    IFileRef file;
    {
        std::lock_guard lock(m_mutex);
        if (m_hasBasic && m_basic.mNumberOfBeats > 0)
            return m_basic.mNumberOfBeats;
        if (m_taggedTempo > 0.0f)
            return lengthInSecondsLocked() * m_taggedTempo / 60.0;
        if (m_naturalBeatsKnown)
            return m_naturalBeats;
        file = m_file;
    }
    // Untagged: an estimate from the audio, made once and only when asked, outside the lock.
    std::uint32_t beats = 0;
    try {
        beats = file->getFileParserRef()->getNaturalNumberOfBeats();
    } catch (const std::exception&) {
        // A failed estimate is remembered as 0 beats too, so the audio is not analysed again
        // before the next load.
        beats = 0;
    }
    std::lock_guard lock(m_mutex);
    // A reload may have replaced the file while the estimate ran. The result is then returned to
    // this caller but not stored, since it describes the former audio.
    if (m_file == file) {
        m_naturalBeats = beats;
        m_naturalBeatsKnown = true;
    }
    return beats;
}

// Derived from the two lengths: 8 beats in 4 seconds give 60 * 8 / 4 = 120. An empty source gives
// 0.
double CFileAudioSource::getTempo() const
{
    const double seconds = getLengthInSeconds();
    return seconds > 0.0 ? 60.0 * getLengthInBeats() / seconds : 0.0;
}

std::int32_t CFileAudioSource::getKind() const
{
    std::lock_guard lock(m_mutex);
    // A file without the basic tags counts as a loop.
    return (m_hasBasic && m_basic.mFileType == tagging::kFileTypeOneShot) ? kKindOneShot : kKindLoop;
}

std::int32_t CFileAudioSource::getMidiRootNote() const
{
    // The key the parser holds now, so that a key set before saving is the one played; a file
    // without a key has no root note (0), and a song's key does not transpose it.
    IFileRef file;
    {
        std::lock_guard lock(m_mutex);
        file = m_file;
    }
    tagging::BasicTaggingChunk basic {};
    const IFileParserRef parser = file ? file->getFileParserRef() : IFileParserRef();
    if (!parser || !parser->getBasicTaggingChunk(basic) || basic.mKey < 48 || basic.mKey > 59)
        return 0;
    // Keys 48 to 59 move up one octave to notes 60 to 71, so key 57 gives 69.
    return 60 + (basic.mKey - 48);
}

// Turns an inclusive range of source samples into whole frames, scales these to the destination
// rate and loads the inclusive range of destination samples. From 44100 to 88200 Hz, both stereo,
// samples 0 to 7 are frames 0 to 3; the ratio 2 makes them frames 0 up to 8, loaded as samples 0
// to 15.
void CFileAudioSource::readAhead(std::uint64_t firstSample, std::uint64_t lastSample)
{
    // The request counts samples of the file; the data may be set up at another rate and width.
    auto data = getFileData();
    FormatInfo source, destination;
    std::uint32_t length = 0;
    std::uint64_t offset = 0;
    if (lastSample < firstSample || !data->getReadSetup(source, length, offset, destination)
        || source.mChannelsPerFrame == 0 || source.mSampleRate <= 0.0)
        return;
    const double ratio = destination.mSampleRate / source.mSampleRate;
    // Rounding the start down and the end up keeps partly covered frames in the range.
    const double firstFrame = std::floor(double(firstSample / source.mChannelsPerFrame) * ratio);
    const double endFrame = std::ceil(double(lastSample / source.mChannelsPerFrame + 1) * ratio);
    // The end lies at least one frame past the start, so the last sample, found by subtracting 1,
    // does not fall before the first.
    data->load(std::uint64_t(firstFrame) * destination.mChannelsPerFrame,
        std::uint64_t(std::max(endFrame, firstFrame + 1.0)) * destination.mChannelsPerFrame - 1);
}

void CFileAudioSource::setPeaks(const CPeaksRef& peaks)
{
    std::lock_guard lock(m_mutex);
    m_peaks = peaks;
}

CPeaksRef CFileAudioSource::getPeaks() const
{
    std::lock_guard lock(m_mutex);
    return m_peaks;
}

CFileAudioSource::AudioFileKind CFileAudioSource::audioFileKind(
    const std::uint8_t* header, std::size_t size, const std::filesystem::path& path)
{
    // The four bytes at offset 8 name the form type in both containers. Fewer than twelve bytes
    // give 0, which leaves the decision to the extension.
    const std::uint32_t container = size >= 12 ? readBE32(header + 8) : 0;
    if (container == fourCC("AIFF") || container == fourCC("AIFC"))
        return AudioFileKind::kAIFF;
    if (container == fourCC("WAVE"))
        return AudioFileKind::kWAVE;
    // Another form type settles the matter: a file with foreign content is refused even when it is
    // named ".wav".
    if (container)
        return AudioFileKind::kNone;
    if (hasAIFFExtension(path))
        return AudioFileKind::kAIFF;
    return lowerExtension(path) == ".wav" ? AudioFileKind::kWAVE : AudioFileKind::kNone;
}

bool CFileAudioSource::hasAIFFExtension(const std::filesystem::path& path)
{
    const std::string extension = lowerExtension(path);
    return extension == ".aif" || extension == ".aiff" || extension == ".aifc";
}

bool CFileAudioSource::isFileAIFF(const std::filesystem::path& path)
{
    std::uint8_t header[12] = {};
    // readHeader fills the array while the arguments are evaluated; audioFileKind gets a pointer
    // to it and reads it only afterwards, so the order of the arguments does not matter.
    return audioFileKind(header, readHeader(path, header), path) == AudioFileKind::kAIFF;
}

bool CFileAudioSource::isFileAIFFOrWAVE(const std::filesystem::path& path)
{
    std::uint8_t header[12] = {};
    return audioFileKind(header, readHeader(path, header), path) != AudioFileKind::kNone;
}

bool CFileAudioSource::isFileWAVE(const std::filesystem::path& path)
{
    std::uint8_t header[12] = {};
    return audioFileKind(header, readHeader(path, header), path) == AudioFileKind::kWAVE;
}

} // namespace loop
