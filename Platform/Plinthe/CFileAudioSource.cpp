/*
 * Reads a loop file's format, tags and sample length in load, then answers questions about length,
 * tempo, kind and root note from the stored values. Tempo follows from beats and seconds, and
 * beats come from tags before falling back on an estimate by the file's parser. Peaks have their
 * own mutex, but the fields written by load have no lock, so a reload must not overlap other use.
 */
#include "Plinthe/CFileAudioSource.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <fstream>

#include "Plinthe/ByteOrder.h"
#include "Plinthe/CAIFFileParser.h"
#include "Plinthe/CFile.h"
#include "Plinthe/FileURLUtilities.h"

namespace loop {

using namespace byteorder;

namespace {

// The container type of a file from its first twelve bytes; 0 when unreadable.
std::uint32_t containerOf(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::uint8_t header[12] = {};
    // A file shorter than twelve bytes fails here too, which sends the callers to the extension.
    if (!in.read(reinterpret_cast<char*>(header), sizeof header))
        return 0;
    return readBE32(header + 8);
}

std::string lowerExtension(const std::filesystem::path& path)
{
    // The lambda takes unsigned char because tolower is undefined for negative values.
    std::string extension = path.extension().string();
    std::transform(
        extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return extension;
}

// A "file://" URL of an absolute path, escaping what a URL path may not hold.
std::string fileURLOf(const std::filesystem::path& path)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (unsigned char c : std::filesystem::absolute(path).string()) {
        // Works byte by byte: a space becomes %20, and a percent sign, not being in the list,
        // becomes %25.
        if (std::isalnum(c) || std::strchr("/-._~!$&'()*+,;=:@", c))
            url += char(c);
        else {
            url += '%';
            url += kHex[c >> 4];
            url += kHex[c & 15];
        }
    }
    return url;
}

} // namespace

CFileAudioSource::CFileAudioSource(const std::filesystem::path& path)
    : m_path(path)
{
    load();
}

CFileAudioSource::~CFileAudioSource() = default;

void CFileAudioSource::load()
{
    // Parsing comes before the first member is written, so a parse that throws during a reload
    // leaves the earlier format and file in place.
    IFileRef file = new CFile(m_path);
    auto parser = file->getFileParserRef();
    parser->parse(IFileParser::kFormatInfo | IFileParser::kBasicTaggingInfo);
    FormatInfo format;
    parser->getFormatInfo(format);
    m_format = format;
    // A trailing partial frame is dropped: 1003 bytes at 4 per frame give 250 frames.
    m_frames = format.mBytesPerFrame ? parser->getSampleLengthInBytes() / format.mBytesPerFrame : 0;
    m_hasBasic = parser->getBasicTaggingChunk(m_basic);
    if (auto* aif = dynamic_cast<CAIFFileParser*>(parser.getPtr()))
        m_taggedTempo = aif->getTaggedTempo();
    m_file = file;
}

void CFileAudioSource::reloadFile() { load(); }

std::string CFileAudioSource::getURL() const { return fileURLOf(m_path); }

double CFileAudioSource::getLengthInSeconds() const
{
    return m_format.mSampleRate > 0.0 ? double(m_frames) / m_format.mSampleRate : 0.0;
}

double CFileAudioSource::getLengthInBeats() const
{
    // A tagged beat count wins over a tagged tempo; with only the tempo, 4 seconds at 120 give 8
    // beats.
    if (m_hasBasic && m_basic.mNumberOfBeats > 0)
        return m_basic.mNumberOfBeats;
    if (m_taggedTempo > 0.0f)
        return getLengthInSeconds() * m_taggedTempo / 60.0;
    // Untagged: an estimate from the audio, made once and only when asked.
    std::call_once(m_beatsOnce, [this] {
        // Caught inside the lambda so that call_once counts the run as done: a failed estimate
        // stays 0 and is not tried again.
        try {
            m_naturalBeats = m_file->getFileParserRef()->getNaturalNumberOfBeats();
        } catch (const std::exception&) {
            m_naturalBeats = 0;
        }
    });
    return m_naturalBeats;
}

double CFileAudioSource::getTempo() const
{
    const double seconds = getLengthInSeconds();
    return seconds > 0.0 ? 60.0 * getLengthInBeats() / seconds : 0.0;
}

std::int32_t CFileAudioSource::getKind() const
{
    return (m_hasBasic && m_basic.mFileType == tagging::kFileTypeOneShot) ? kKindOneShot : kKindLoop;
}

std::int32_t CFileAudioSource::getMidiRootNote() const
{
    // Keys 48 to 59 move up an octave, so 50 gives 62; a key outside that range, or no tags, gives
    // 60.
    if (m_hasBasic && m_basic.mKey >= 48 && m_basic.mKey <= 59)
        return 60 + (m_basic.mKey - 48);
    return 60;
}

void CFileAudioSource::readAhead(std::uint64_t firstSample, std::uint64_t lastSample)
{
    // The request counts samples of the file; the data may be set up at another rate and width.
    auto data = m_file->getFileDataRef();
    FormatInfo source, destination;
    std::uint32_t length = 0;
    std::uint64_t offset = 0;
    if (!data->getReadSetup(source, length, offset, destination) || source.mChannelsPerFrame == 0
        || source.mSampleRate <= 0.0)
        return;
    // Rounding down at the start and up at the end keeps partly covered frames in the range.
    // lastSample is inclusive, hence the + 1 here and the - 1 below. For stereo at twice the rate,
    // samples 100 to 199 are frames 50 to 99, which become frames 100 to 199 and load(200, 399).
    const double ratio = destination.mSampleRate / source.mSampleRate;
    const double firstFrame = std::floor(double(firstSample / source.mChannelsPerFrame) * ratio);
    const double endFrame = std::ceil(double(lastSample / source.mChannelsPerFrame + 1) * ratio);
    data->load(std::uint64_t(firstFrame) * destination.mChannelsPerFrame,
        std::uint64_t(std::max(endFrame, firstFrame + 1.0)) * destination.mChannelsPerFrame - 1);
}

void CFileAudioSource::setPeaks(const CPeaksRef& peaks)
{
    std::lock_guard lock(m_peaksMutex);
    m_peaks = peaks;
}

CPeaksRef CFileAudioSource::getPeaks() const
{
    std::lock_guard lock(m_peaksMutex);
    return m_peaks;
}

IFileRef CFileAudioSource::fileOf(const IAudioSource* source)
{
    // The cast also yields null for a null source, so that gives an empty reference as well.
    const auto* fileSource = dynamic_cast<const CFileAudioSource*>(source);
    return fileSource ? fileSource->getFile() : IFileRef();
}

bool CFileAudioSource::isFileAIFF(const std::filesystem::path& path)
{
    const std::uint32_t container = containerOf(path);
    // A readable header settles the answer whatever the name says: a WAVE file called loop.aif is
    // not AIFF.
    if (container)
        return container == fourCC("AIFF") || container == fourCC("AIFC");
    const std::string extension = lowerExtension(path);
    return extension == ".aif" || extension == ".aiff" || extension == ".aifc";
}

bool CFileAudioSource::isFileWAVE(const std::filesystem::path& path)
{
    const std::uint32_t container = containerOf(path);
    if (container)
        return container == fourCC("WAVE");
    return lowerExtension(path) == ".wav";
}

} // namespace loop
