/*
 * Reads the sample format and the tags of AIFF, AIFF-C and WAVE files, keeps them in memory for
 * getters and setters, and works out transients and beat counts from the audio. A parse walks the
 * chunks, settles the format first and then decodes the wanted parts, falling back on foreign
 * chunks where a part's own chunk gives nothing. Methods whose names end in Locked expect the
 * caller to hold m_mutex. The analysis copies what it needs under that lock, reads the samples
 * without it, then locks again to store onsets and estimates for later calls.
 */
#include "Plinthe/Formats/CAIFFileParser.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <sys/mman.h>
#include <utility>

#include "Plinthe/Formats/ByteOrder.h"
#include "Plinthe/IO/CFileByteSource.h"
#include "Plinthe/IO/CSampleConverter.h"
#include "Plinthe/IO/ConvertedLength.h"
#include "Plinthe/IO/IFileData.h"
#include "Plinthe/Peaks/CTransientDetector.h"
#include "Zeltrix/CException.h"
#include "Zeltrix/CResidentMemory.h"

namespace loop {

using namespace byteorder;

bool CAIFFileParser::gFixupDates = false;

namespace {

// Tag chunks are small; anything larger is damage or an attack.
constexpr std::size_t kMaximumTagChunkBytes = 16u << 20;

// Integer samples narrower than their container (12 bits in 16) keep their declared
// size, so that a rewrite stores them as they were; anything else is the container.
std::uint32_t storedSampleSize(std::uint32_t declaredBits, const FormatInfo& format)
{
    const std::uint32_t container = format.mBitsPerChannel;
    // The last test asks whether the declared size would fit a container one byte smaller. 12 bits
    // in 16 stay 12, since 20 exceeds 16, but 8 bits in 16 give 16, since 8 + 8 does not.
    if (format.isFloat() || declaredBits == 0 || declaredBits >= container || declaredBits + 8 <= container)
        return container;
    return declaredBits;
}

[[noreturn]] void damaged(const std::string& message)
{
    // The message goes in as an argument and not as the format string, because it can carry a
    // chunk ID taken from the file, and that may contain a percent sign.
    throw zeltrix::CException(zeltrix::CException::kGeneric, "Damaged file: %s", message.c_str());
}

// The one chunk of a kind that describes the sound: two would leave the format to a guess.
const SChunk* formatChunk(const CChunkWalker& walker, std::uint32_t id)
{
    // Returns null when the chunk is absent, so that each caller can word its own error;
    // duplicates and a cut-off chunk throw here.
    std::string name = "\"";
    name += CChunkWalker::printableID(id);
    name += '"';
    if (walker.countChunks(id) > 1)
        damaged("more than one " + name + " chunk: the sample format cannot be told");
    const SChunk* chunk = walker.findChunk(id);
    if (chunk && chunk->mTruncated)
        damaged("the " + name + " chunk runs past the end of the file");
    return chunk;
}

[[noreturn]] void unsupported(const char* what)
{
    throw zeltrix::CException(zeltrix::CException::kGeneric, "Unsupported audio file: %s", what);
}

// storedBits: the sample size the file declares, which may be narrower than its container.
FormatInfo aiffFormat(const std::vector<std::uint8_t>& comm, bool isAIFC, std::uint32_t& storedBits)
{
    // 18 bytes hold the channel count, the frame count, the sample size and the ten-byte rate.
    // readFormat relies on this check when it reads the frame count at offset 2 of the same data.
    if (comm.size() < 18)
        throw zeltrix::CException(zeltrix::CException::kGeneric, "Damaged file: the COMM chunk is too short");
    const std::uint32_t channels = readBE16(comm.data());
    const std::uint32_t declaredBits = readBE16(comm.data() + 6);
    const double rate = readExtended80(comm.data() + 8);
    bool isFloat = false, bigEndian = true, isSigned = true;
    // Rounds up to whole bytes: 12 gives 19 / 8 * 8 = 16, and 20 gives 24.
    std::uint32_t bits = (declaredBits + 7) / 8 * 8; // 12-bit samples sit left-justified in 16 bits
    if (isAIFC) {
        // The compression type takes bytes 18 to 21, which plain AIFF does not have.
        if (comm.size() < 22)
            throw zeltrix::CException(zeltrix::CException::kGeneric, "Damaged file: the COMM chunk is too short");
        const std::uint32_t compression = readBE32(comm.data() + 18);
        // Nothing to change here: the defaults above already mean big-endian signed integers of
        // the declared size. The empty branch keeps these two types from being refused below.
        if (compression == fourCC("NONE") || compression == fourCC("twos")) {
        } else if (compression == fourCC("sowt")) {
            bigEndian = false;
        } else if (compression == fourCC("fl32") || compression == fourCC("FL32")) {
            // The compression type decides the width for this and the other sized types, whatever
            // sample size the chunk declares.
            isFloat = true;
            bits = 32;
        } else if (compression == fourCC("fl64") || compression == fourCC("FL64")) {
            isFloat = true;
            bits = 64;
        } else if (compression == fourCC("in24")) {
            bits = 24;
        } else if (compression == fourCC("in32")) {
            bits = 32;
        } else if (compression == fourCC("42ni")) {
            bits = 24;
            bigEndian = false;
        } else if (compression == fourCC("23ni")) {
            bits = 32;
            bigEndian = false;
        } else if (compression == fourCC("raw ")) {
            bits = 8;
            isSigned = false;
        } else
            unsupported("compressed AIFF-C data");
    }
    FormatInfo format = FormatInfo::linearPCM(rate, channels, bits, isFloat, bigEndian);
    if (!isSigned)
        format.mFormatFlags &= ~kFormatFlagIsSignedInteger;
    // Must come after the format is built, since the declared size is judged against the container
    // width: a float format always reports its container.
    storedBits = storedSampleSize(declaredBits, format);
    return format;
}

FormatInfo waveFormat(const std::vector<std::uint8_t>& fmt, std::uint32_t& storedBits)
{
    if (fmt.size() < 16)
        throw zeltrix::CException(zeltrix::CException::kGeneric, "Damaged file: the fmt chunk is too short");
    std::uint16_t tag = readLE16(fmt.data());
    const std::uint32_t channels = readLE16(fmt.data() + 2);
    const double rate = readLE32(fmt.data() + 4);
    const std::uint32_t blockAlign = readLE16(fmt.data() + 12);
    std::uint32_t declaredBits = readLE16(fmt.data() + 14);
    if (tag == 0xFFFE) {
        if (fmt.size() < 26)
            throw zeltrix::CException(zeltrix::CException::kGeneric, "Damaged file: the extensible header is short");
        // The GUID begins at byte 24, so the 26 bytes checked above are just enough to read the
        // real tag.
        tag = readLE16(fmt.data() + 24); // the sub-format GUID starts with the format tag
        // A valid-bits field of zero counts as not given. Otherwise it can only narrow the
        // declared size: 24 declared with 20 valid gives 20.
        if (const std::uint32_t valid = readLE16(fmt.data() + 18); valid != 0)
            declaredBits = std::min(declaredBits, valid);
    }
    if (tag != 1 && tag != 3)
        unsupported("compressed WAVE data");
    // The zero test on channels has to come before the remainder, which would otherwise divide by
    // zero.
    if (channels == 0 || blockAlign == 0 || blockAlign % channels != 0)
        throw zeltrix::CException(zeltrix::CException::kGeneric, "Damaged file: the WAVE block size does not fit");
    // Samples sit left-justified in their containers: read the container width.
    const std::uint32_t bits = blockAlign / channels * 8;
    FormatInfo format = FormatInfo::linearPCM(rate, channels, bits, tag == 3, false);
    // WAVE stores samples of 8 bits as unsigned values, while wider integers are signed.
    if (bits == 8)
        format.mFormatFlags &= ~kFormatFlagIsSignedInteger;
    storedBits = storedSampleSize(declaredBits, format);
    return format;
}

} // namespace

CAIFFileParser::CAIFFileParser() = default;

CAIFFileParser::CAIFFileParser(const std::filesystem::path& path)
    : m_path(path)
{
}

CAIFFileParser::CAIFFileParser(const std::filesystem::path& path, std::shared_ptr<const CByteSource> bytes)
    : m_path(path)
    , m_bytes(std::move(bytes))
{
}

// Only the path is taken from the data object. A null reference leaves it empty, and parse(parts)
// then does nothing.
CAIFFileParser::CAIFFileParser(const IFileDataRef& data)
{
    if (data)
        m_path = data->getPath();
}

CAIFFileParser::~CAIFFileParser() = default;

void CAIFFileParser::parse(std::uint32_t parts)
{
    std::lock_guard lock(m_mutex);
    if (m_path.empty())
        return;
    // The shared pointer returned by openBytes lives until this whole statement ends, so the
    // source stays valid during the parse.
    parseLocked(*openBytes(), parts);
}

// Bytes handed to the constructor win over opening the path. Takes no lock itself: parse calls it
// with m_mutex held, readMonoSamples without. The caller must keep the returned pointer for as
// long as it uses the source.
std::shared_ptr<const CByteSource> CAIFFileParser::openBytes() const
{
    if (m_bytes)
        return m_bytes;
    if (m_path.empty())
        throw zeltrix::CException(zeltrix::CException::kGeneric, "The tags belong to no file");
    return std::make_shared<CFileByteSource>(m_path);
}

void CAIFFileParser::parse(const CByteSource& source, std::uint32_t parts)
{
    std::lock_guard lock(m_mutex);
    parseLocked(source, parts);
}

// The caller holds m_mutex. While kFormatInfo is set in m_edited, the format in memory is kept and
// readFormat is skipped.
void CAIFFileParser::parseLocked(const CByteSource& source, std::uint32_t parts)
{
    // Built before any member changes, so if this throws, the results of an earlier parse are
    // still whole.
    CChunkWalker walker(source);
    // Warnings of what is read again are replaced; those of parts kept stay.
    std::erase_if(
        m_warnings, [&](const auto& warning) { return warning.first == kAlwaysRead || wants(parts, warning.first); });
    // Filed under kAlwaysRead, which the erase above drops on each parse, so the walker's warnings
    // do not pile up when a file is parsed again.
    for (const std::string& warning : walker.getWarnings())
        warn(kAlwaysRead, warning);
    m_container = walker.getContainer();
    // The format is needed for every other part's meaning, so it is always read.
    if (!(m_edited & kFormatInfo))
        readFormat(walker);
    readTags(walker, parts);
}

// Works in local variables and sets the members only at the end, so a damaged or unsupported file
// throws without leaving a half-changed format behind.
void CAIFFileParser::readFormat(const CChunkWalker& walker)
{
    FormatInfo format;
    // The largest value means that no frame count was declared. WAVE leaves it so, and its length
    // then comes from the data chunk alone.
    std::uint64_t offset = 0, available = 0, declaredFrames = UINT64_MAX;
    std::uint32_t storedBits = 0;
    if (walker.isRIFF()) {
        const SChunk* fmt = formatChunk(walker, fourCC("fmt "));
        const SChunk* data = walker.findChunk(fourCC("data"));
        if (!fmt || !data)
            throw zeltrix::CException(zeltrix::CException::kGeneric, "Damaged file: a WAVE file without %s",
                fmt ? "a data chunk" : "a fmt chunk");
        format = waveFormat(walker.readChunk(*fmt, 4096), storedBits);
        offset = data->mDataOffset;
        available = data->mSize;
    } else {
        const SChunk* comm = formatChunk(walker, fourCC("COMM"));
        if (!comm)
            throw zeltrix::CException(zeltrix::CException::kGeneric, "Damaged file: an AIFF file without COMM chunk");
        const auto commData = walker.readChunk(*comm, 4096);
        format = aiffFormat(commData, walker.getContainer() == CChunkWalker::kAIFC, storedBits);
        // Safe to read without another size check, because aiffFormat has already thrown if the
        // chunk is shorter than 18 bytes.
        declaredFrames = readBE32(commData.data() + 2);
        const SChunk* ssnd = walker.findChunk(fourCC("SSND"));
        // Without this chunk the file is accepted only if it declares zero frames; offset and
        // length then stay 0.
        if (ssnd) {
            std::uint8_t header[8];
            // The size test comes first, so the subtractions of 8 below cannot wrap round.
            if (ssnd->mSize < 8 || !walker.getSource().readAt(ssnd->mDataOffset, header, 8))
                throw zeltrix::CException(zeltrix::CException::kGeneric, "Damaged file: the SSND chunk is too short");
            const std::uint64_t dataOffset = readBE32(header);
            if (dataOffset > ssnd->mSize - 8)
                throw zeltrix::CException(
                    zeltrix::CException::kGeneric, "Damaged file: the SSND offset lies past its chunk");
            // The sound starts after the eight-byte header plus the offset it gives. With a chunk
            // of 1008 bytes and an offset of 16, it starts 24 bytes in and 984 bytes are left.
            offset = ssnd->mDataOffset + 8 + dataOffset;
            available = ssnd->mSize - 8 - dataOffset;
        } else if (declaredFrames != 0)
            throw zeltrix::CException(zeltrix::CException::kGeneric, "Damaged file: an AIFF file without SSND chunk");
    }
    // Tested before the division by the frame size that follows.
    if (!format.isSupported())
        unsupported("sample format, channel count or rate");
    // Only whole frames count, and the smaller of stored and declared wins. 1002 bytes in 4-byte
    // frames make 250 frames; if the file declares 200, the length becomes 800 bytes.
    std::uint64_t frames = available / format.mBytesPerFrame;
    frames = std::min(frames, declaredFrames);
    m_format = format;
    m_storedBitsPerSample = storedBits;
    m_sampleOffset = offset;
    m_sampleLengthInBytes = frames * format.mBytesPerFrame;
}

// The part number stored with the message lets parseLocked drop just the warnings of the parts it
// reads again.
void CAIFFileParser::warn(std::uint32_t part, const std::string& message) { m_warnings.emplace_back(part, message); }

// The caller holds m_mutex. For each wanted part the parser's own chunk is tried first; basic
// tags, file information and time signature then fall back on chunks that other programs write.
void CAIFFileParser::readTags(const CChunkWalker& walker, std::uint32_t parts)
{
    using Codec = CTagChunkCodec;
    using Bytes = std::vector<std::uint8_t>;
    // One rule for every metadata chunk: a damaged one reads as absent and is
    // reported, so that the audio still opens and a later save writes it anew.
    auto decodeChunk = [&](std::uint32_t part, const SChunk& chunk, auto decode) -> decltype(decode(Bytes {})) {
        if (chunk.mTruncated)
            return std::nullopt; // reported by the walker
        // The read is inside the try as well, so a chunk that cannot be read is handled like one
        // that cannot be decoded. Exceptions of other types still pass through.
        try {
            return decode(walker.readChunk(chunk, kMaximumTagChunkBytes));
        } catch (const zeltrix::CException& error) {
            warn(part, error.getMessage());
            return std::nullopt;
        }
    };
    // A missing chunk gives an empty result without a warning, since having no such tag is normal.
    auto tag = [&](std::uint32_t part, std::uint32_t id, auto decode) -> decltype(decode(Bytes {})) {
        const SChunk* chunk = walker.findChunk(id);
        if (!chunk)
            return std::nullopt;
        return decodeChunk(part, *chunk, decode);
    };
    // Wrapped in an optional because decodeChunk needs a result type that can also be empty.
    auto text = [](const Bytes& data) { return std::optional<std::string>(Codec::decodeText(data)); };

    std::optional<Codec::WaveLoopInfo> waveLoop;
    // Read whichever parts are wanted, because the tempo, the basic tags and the time signature
    // all draw on it.
    if (walker.isRIFF())
        waveLoop = tag(kAlwaysRead, fourCC("acid"), Codec::decodeWaveLoopChunk);
    // A tempo that is zero, negative or not finite is ignored, and m_taggedTempo keeps the value
    // it had.
    if (waveLoop && std::isfinite(waveLoop->mTempo) && waveLoop->mTempo > 0.0f)
        m_taggedTempo = waveLoop->mTempo;

    if (wants(parts, kBasicTaggingInfo)) {
        m_basic = tag(kBasicTaggingInfo, Codec::kBasicChunkID, Codec::decodeBasic);
        if (!m_basic && waveLoop) {
            // The braces zero the record, so the tagging version stays 0 although the other fields
            // are filled from the loop chunk.
            tagging::BasicTaggingChunk basic {};
            basic.mNumberOfBeats = waveLoop->mNumberOfBeats;
            // Folds a root note from any octave into the 48 to 59 range of the record: 69 gives 48
            // + 9 = 57.
            basic.mKey = waveLoop->mHasRootNote ? std::int16_t(48 + waveLoop->mRootNote % 12) : std::int16_t(-1);
            basic.mScaleType = 3;
            // A missing meter becomes 4/4 here, since the record has no way to leave it out; the
            // time signature part below stays empty instead.
            basic.mTimeSignatureTop = std::int16_t(waveLoop->mMeterNumerator ? waveLoop->mMeterNumerator : 4);
            basic.mTimeSignatureBottom = std::int16_t(waveLoop->mMeterDenominator ? waveLoop->mMeterDenominator : 4);
            basic.mFileType = waveLoop->mOneShot ? tagging::kFileTypeOneShot : tagging::kFileTypeLoop;
            m_basic = basic;
        }
    }
    if (wants(parts, kFileInfo)) {
        m_fileInformation = tag(kFileInfo, Codec::kFileInfoChunkID, Codec::decodeFileInformation);
        if (!m_fileInformation && walker.isRIFF()) {
            // Every LIST chunk is tried, and the last one that decodes to something wins.
            for (const SChunk& chunk : walker.getChunks())
                if (chunk.mID == fourCC("LIST"))
                    if (auto info = decodeChunk(kFileInfo, chunk, Codec::decodeWaveInfoList))
                        m_fileInformation = info;
        } else if (!m_fileInformation) {
            FileInformation info;
            // Without any text chunk the information stays unset, rather than becoming a record of
            // empty strings.
            bool any = false;
            // Pairs each chunk ID with the member it fills, so that one loop serves all four
            // texts.
            const std::pair<std::uint32_t, std::string FileInformation::*> texts[] = {
                { fourCC("NAME"), &FileInformation::mFileName },
                { fourCC("AUTH"), &FileInformation::mAuthor },
                { fourCC("(c) "), &FileInformation::mCopyright },
                { fourCC("ANNO"), &FileInformation::mComment },
            };
            for (const auto& [id, field] : texts)
                if (auto value = tag(kFileInfo, id, text)) {
                    info.*field = *value;
                    any = true;
                }
            if (any)
                m_fileInformation = info;
        }
    }
    if (wants(parts, kTimeSignature)) {
        m_timeSignature = tag(kTimeSignature, Codec::kTimeSignatureChunkID, Codec::decodeTimeSignature);
        // Both halves must be non-zero; half a meter is not completed with a default.
        if (!m_timeSignature && waveLoop && waveLoop->mMeterNumerator && waveLoop->mMeterDenominator)
            m_timeSignature
                = TimeSignature { std::int16_t(waveLoop->mMeterNumerator), std::int16_t(waveLoop->mMeterDenominator) };
    }
    if (wants(parts, kInstrument))
        m_instrument = tag(kInstrument, Codec::kInstrumentChunkID, Codec::decodeInstrument);
    if (wants(parts, kGenre))
        m_genre = tag(kGenre, Codec::kGenreChunkID, Codec::decodeGenre);
    if (wants(parts, kDescriptors))
        m_descriptors = tag(kDescriptors, Codec::kDescriptorsChunkID, Codec::decodeDescriptors);
    if (wants(parts, kTransients))
        m_transients = tag(kTransients, Codec::kTransientsChunkID, Codec::decodeTransients);
    if (wants(parts, kTransientSettings)) {
        // Unlike the parts above, a missing or damaged chunk does not reset anything: the division
        // and the percentage keep their present values.
        if (auto settings = tag(kTransientSettings, Codec::kTransientSettingsChunkID, Codec::decodeTransientSettings)) {
            m_division = settings->mDivision;
            m_percentage = settings->mPercentage;
        }
    }

    if (walker.getContainer() != CChunkWalker::kWAVE) {
        // Rebuilt on each parse whichever parts are wanted, so parsing twice does not list a chunk
        // twice. For a WAVE file the list is not touched.
        m_passThrough.clear();
        for (const SChunk& chunk : walker.getChunks()) {
            const std::uint32_t id = chunk.mID;
            // A chunk cut off by the end of the file cannot be copied whole: it is left out.
            if (chunk.mTruncated || id == fourCC("COMM") || id == fourCC("SSND") || id == fourCC("FVER")
                || Codec::isOurChunk(id) || id == fourCC("NAME") || id == fourCC("AUTH") || id == fourCC("(c) ")
                || id == fourCC("ANNO"))
                continue;
            m_passThrough.push_back(chunk);
        }
    }
}

bool CAIFFileParser::getFormatInfo(FormatInfo& format) const { return getTag(m_format, format); }

void CAIFFileParser::setFormatInfo(const FormatInfo& format)
{
    std::lock_guard lock(m_mutex);
    m_format = format;
    // Zero makes getStoredBitsPerSample fall back on the width of the new format, since the size
    // read from the file no longer describes it.
    m_storedBitsPerSample = 0;
    markEdited(kFormatInfo);
}

std::uint64_t CAIFFileParser::getSampleLengthInBytes() const
{
    std::lock_guard lock(m_mutex);
    return m_sampleLengthInBytes;
}

std::uint64_t CAIFFileParser::getSampleOffset() const
{
    std::lock_guard lock(m_mutex);
    return m_sampleOffset;
}

bool CAIFFileParser::getBasicTaggingChunk(tagging::BasicTaggingChunk& chunk) const { return getTag(m_basic, chunk); }

void CAIFFileParser::setBasicTaggingChunk(const tagging::BasicTaggingChunk& chunk)
{
    setTag(m_basic, chunk, kBasicTaggingInfo);
}

bool CAIFFileParser::getFileInformation(FileInformation& information) const
{
    return getTag(m_fileInformation, information);
}

void CAIFFileParser::setFileInformation(const FileInformation& information)
{
    setTag(m_fileInformation, information, kFileInfo);
}

bool CAIFFileParser::getTimeSignature(TimeSignature& signature) const { return getTag(m_timeSignature, signature); }

void CAIFFileParser::setTimeSignature(const TimeSignature& signature)
{
    setTag(m_timeSignature, signature, kTimeSignature);
}

bool CAIFFileParser::getInstrument(InstrumentStruct& instrument) const { return getTag(m_instrument, instrument); }

void CAIFFileParser::setInstrument(const InstrumentStruct& instrument)
{
    setTag(m_instrument, instrument, kInstrument);
}

bool CAIFFileParser::getGenre(GenreStruct& genre) const { return getTag(m_genre, genre); }

void CAIFFileParser::setGenre(const GenreStruct& genre) { setTag(m_genre, genre, kGenre); }

bool CAIFFileParser::getDescriptors(std::vector<DescriptorStruct>& descriptors) const
{
    return getTag(m_descriptors, descriptors);
}

void CAIFFileParser::setDescriptors(const std::vector<DescriptorStruct>& descriptors)
{
    setTag(m_descriptors, descriptors, kDescriptors);
}

bool CAIFFileParser::getTransients(std::vector<TransientStruct>& transients) const
{
    return getTag(m_transients, transients);
}

void CAIFFileParser::setTransients(const std::vector<TransientStruct>& transients)
{
    setTag(m_transients, transients, kTransients);
}

// Zero stands both for an untagged file and for a record without a beat count; callers treat the
// two alike. The caller holds m_mutex.
std::uint32_t CAIFFileParser::numberOfBeatsLocked() const { return m_basic ? m_basic->mNumberOfBeats : 0; }

std::uint32_t CAIFFileParser::getNumberOfBeats() const
{
    std::lock_guard lock(m_mutex);
    return numberOfBeatsLocked();
}

void CAIFFileParser::setNumberOfBeats(std::uint32_t beats)
{
    std::lock_guard lock(m_mutex);
    if (!m_basic) {
        // Without a record to change, one is started with neutral values: no key, neither minor
        // nor major, 4/4, a loop. An existing record keeps its other fields.
        tagging::BasicTaggingChunk basic {};
        basic.mKey = -1;
        basic.mScaleType = 3;
        basic.mTimeSignatureTop = 4;
        basic.mTimeSignatureBottom = 4;
        basic.mFileType = tagging::kFileTypeLoop;
        m_basic = basic;
    }
    m_basic->mNumberOfBeats = beats;
    markEdited(kBasicTaggingInfo);
}

// Tries the cheapest answer first: the tagged count, then an earlier estimate, then detection in
// the audio. The result of detection is kept, so a later call can return it at once.
std::uint32_t CAIFFileParser::getNaturalNumberOfBeats()
{
    bool needsSamples = true;
    {
        // The lock ends with this block, because readMonoSamples takes m_mutex itself and may read
        // a whole file.
        std::lock_guard lock(m_mutex);
        if (numberOfBeatsLocked() > 0)
            return numberOfBeatsLocked();
        // With no format there is nothing to analyse, and the answer is 1 rather than 0.
        if (m_estimatedBeats > 0 || !m_format)
            return std::max<std::uint32_t>(m_estimatedBeats, 1);
        needsSamples = !m_defaultOnsets;
    }
    // When the default onsets are known, the empty set is enough: onsetsLocked returns the stored
    // list before it looks at the samples.
    const MonoSamples mono = needsSamples ? readMonoSamples() : MonoSamples();
    std::lock_guard lock(m_mutex);
    const std::vector<std::uint32_t> onsets = onsetsLocked(mono, kDefaultDetectionPercentage);
    const std::uint64_t frames = needsSamples ? mono.frames : sampleFramesLocked();
    m_estimatedBeats = CTransientDetector::estimateBeats(onsets, frames, m_format->mSampleRate);
    return m_estimatedBeats;
}

// Repeats the conditions under which getNaturalNumberOfBeats returns early, so true means that
// call needs no detection. Keep the two in step.
bool CAIFFileParser::knowsNaturalNumberOfBeats() const
{
    std::lock_guard lock(m_mutex);
    return numberOfBeatsLocked() > 0 || m_estimatedBeats > 0 || !m_format;
}

std::uint64_t CAIFFileParser::sampleFramesLocked() const
{
    return m_format && m_format->mBytesPerFrame ? m_sampleLengthInBytes / m_format->mBytesPerFrame : 0;
}

// The caller holds m_mutex and must have made sure that m_format is set. Only onsets at the
// default sensitivity are stored; any other percentage is detected afresh on each call.
std::vector<std::uint32_t> CAIFFileParser::onsetsLocked(const MonoSamples& mono, float sensitivity)
{
    const bool isDefault = sensitivity == kDefaultDetectionPercentage;
    if (isDefault && m_defaultOnsets)
        return *m_defaultOnsets;
    // Found in these samples; only the audio's own (not the empty set of a parser without a file) are kept.
    std::vector<std::uint32_t> onsets
        = CTransientDetector::detect(mono.data, mono.frames, m_format->mSampleRate, sensitivity);
    if (isDefault && mono.frames > 0)
        m_defaultOnsets = onsets;
    return onsets;
}

std::int16_t CAIFFileParser::getForceDivisionsAt() const
{
    std::lock_guard lock(m_mutex);
    return m_division;
}

void CAIFFileParser::setForceDivisionsAt(std::int16_t division)
{
    std::lock_guard lock(m_mutex);
    // Changes the setting only. The transients held in memory stay as they are until
    // deriveTransients runs.
    m_division = division;
    markEdited(kTransientSettings);
}

float CAIFFileParser::getTransientDetectionPercentage() const
{
    std::lock_guard lock(m_mutex);
    return m_percentage;
}

void CAIFFileParser::setTransientDetectionPercentage(float percentage)
{
    std::lock_guard lock(m_mutex);
    // The finite test has to come first, because clamp would hand a NaN straight back. 120 becomes
    // 100 and -5 becomes 0, while NaN and infinities give the default.
    m_percentage = std::isfinite(percentage) ? std::clamp(percentage, 0.0f, 100.0f) : kDefaultDetectionPercentage;
    markEdited(kTransientSettings);
}

// Replaces the transient list with detected onsets, after passing them through the forced division
// setting. It follows the pattern of getNaturalNumberOfBeats: decide under the lock, read samples
// without it, lock again to compute and store.
void CAIFFileParser::deriveTransients()
{
    float percentage = kDefaultDetectionPercentage;
    bool needsSamples = true;
    {
        // The samples are read only when neither the transients nor the beats they need are known yet.
        std::lock_guard lock(m_mutex);
        percentage = m_percentage;
        // False only when a grid is asked for and neither a tag nor an estimate gives its beats.
        // With division 8 on an untagged loop not yet estimated, the samples may be needed.
        const bool beatsKnown = !(m_division > 0 && numberOfBeatsLocked() == 0 && m_estimatedBeats == 0);
        // The percentage has to be the default one, since onsets at other sensitivities are never
        // stored.
        needsSamples = !(m_defaultOnsets && percentage == kDefaultDetectionPercentage && beatsKnown);
    }
    const MonoSamples mono = needsSamples ? readMonoSamples() : MonoSamples();
    std::lock_guard lock(m_mutex);
    std::vector<std::uint32_t> positions;
    const std::uint64_t frames = needsSamples ? mono.frames : sampleFramesLocked();
    // Without a format or frames the positions stay empty, and an empty list is stored below.
    if (m_format && frames > 0) {
        const double rate = m_format->mSampleRate;
        positions = onsetsLocked(mono, percentage);
        // Only a grid needs the beats; an untagged loop's estimate comes from the onsets at the default
        // sensitivity.
        if (m_division > 0 && numberOfBeatsLocked() == 0 && m_estimatedBeats == 0)
            m_estimatedBeats
                = CTransientDetector::estimateBeats(onsetsLocked(mono, kDefaultDetectionPercentage), frames, rate);
        // A tagged count wins over the estimate, and the count passed on is never below 1.
        const std::uint32_t beats
            = numberOfBeatsLocked() > 0 ? numberOfBeatsLocked() : std::max<std::uint32_t>(m_estimatedBeats, 1);
        positions = CTransientDetector::forceDivisions(positions, frames, beats, m_division);
    }
    // Only the position is set; the other fields keep the values a new element starts with.
    std::vector<TransientStruct> transients(positions.size());
    for (std::size_t i = 0; i < positions.size(); ++i)
        transients[i].mSamplePosition = positions[i];
    // Stored even when empty, which differs from unset: getSRConvertedTransients then returns true
    // with no entries.
    m_transients = std::move(transients);
    markEdited(kTransients);
}

void CAIFFileParser::setSampleRateConversion(double rate)
{
    std::lock_guard lock(m_mutex);
    // Zero means no conversion, and a rate that is negative or not finite is turned into it. The
    // setting changes only what the two SRConverted getters report, not the stored length or
    // positions.
    m_conversionRate = (std::isfinite(rate) && rate > 0.0) ? rate : 0.0;
}

std::uint64_t CAIFFileParser::getSRConvertedSampleLengthInBytes() const
{
    std::lock_guard lock(m_mutex);
    if (!m_format || m_format->mBytesPerFrame == 0)
        return m_sampleLengthInBytes;
    // Goes through frames, so that the converted length is again a whole number of frames.
    const std::uint64_t frames = m_sampleLengthInBytes / m_format->mBytesPerFrame;
    return convertedFrameCount(frames, m_format->mSampleRate, m_conversionRate) * m_format->mBytesPerFrame;
}

// False means there are no transients to give. True can also mean unscaled positions, when no
// conversion is set, the rates are equal or the ratio is unusable.
bool CAIFFileParser::getSRConvertedTransients(std::vector<TransientStruct>& transients) const
{
    std::lock_guard lock(m_mutex);
    if (!m_transients)
        return false;
    transients = *m_transients;
    if (!m_format || m_conversionRate <= 0.0 || m_conversionRate == m_format->mSampleRate)
        return true;
    // From 44100 to 48000, a transient at frame 22050 moves to 24000.
    const double ratio = m_conversionRate / m_format->mSampleRate;
    // A damaged file can claim any rate: keep positions inside the 32-bit range whatever the ratio.
    if (!std::isfinite(ratio) || ratio <= 0.0)
        return true;
    // The limits are applied while the value is still a double, because converting one outside the
    // 32-bit range to an integer is undefined.
    for (auto& t : transients)
        t.mSamplePosition = std::uint32_t(std::clamp(std::round(t.mSamplePosition * ratio), 0.0, double(UINT32_MAX)));
    return true;
}

std::vector<std::string> CAIFFileParser::getWarnings() const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::string> warnings;
    for (const auto& warning : m_warnings)
        warnings.push_back(warning.second);
    return warnings;
}

// The size a file declares, which can be less than the format's width: 12-bit samples in 16-bit
// containers give 12 here.
std::uint32_t CAIFFileParser::getStoredBitsPerSample() const
{
    std::lock_guard lock(m_mutex);
    if (m_storedBitsPerSample != 0)
        return m_storedBitsPerSample;
    return m_format ? m_format->mBitsPerChannel : 0;
}

CChunkWalker::EContainer CAIFFileParser::getContainer() const
{
    std::lock_guard lock(m_mutex);
    return m_container;
}

std::vector<SChunk> CAIFFileParser::getPassThroughChunks() const
{
    std::lock_guard lock(m_mutex);
    return m_passThrough;
}

float CAIFFileParser::getTaggedTempo() const
{
    std::lock_guard lock(m_mutex);
    return m_taggedTempo;
}

// Copies the format and the place of the samples under the lock, then reads without it, so callers
// release m_mutex before calling. Without a path or a format the result has no samples and zero
// frames.
CAIFFileParser::MonoSamples CAIFFileParser::readMonoSamples() const
{
    FormatInfo format;
    std::uint64_t offset, length;
    {
        std::lock_guard lock(m_mutex);
        if (m_path.empty() || !m_format)
            return {};
        format = *m_format;
        offset = m_sampleOffset;
        length = m_sampleLengthInBytes;
    }
    const std::shared_ptr<const CByteSource> file = openBytes();
    const CByteSource& source = *file;
    const std::uint64_t frames = length / format.mBytesPerFrame;
    // Every sample is written below: the memory is made resident in one call and not cleared first. A loop of
    // a few seconds or more takes megabytes, which are asked for in large pages, each made resident at once
    // rather than in a fault per small page: the block is asked for a large page longer, and what lies
    // before the start is never touched.
    constexpr std::uintptr_t kLargePage = 2u << 20;
    const std::size_t bytes = std::size_t(frames) * sizeof(float);
    // 524288 frames of 4 bytes reach the large page size; shorter audio needs only the alignment
    // of a float.
    const std::size_t alignment = bytes >= kLargePage ? kLargePage : alignof(float);
    MonoSamples mono;
    // The extra bytes leave room to move the start up to the alignment, and keep the request above
    // zero for empty audio. The block owns the memory; data only points into it and must not
    // outlive it.
    mono.block.reset(std::malloc(bytes + alignment));
    if (!mono.block)
        throw std::bad_alloc();
    // Rounds up to the next multiple of the alignment, which works because that is a power of two:
    // with 2 MiB, an address ending in 0x100010 moves up to one ending in 0x200000.
    const auto start = (reinterpret_cast<std::uintptr_t>(mono.block.get()) + alignment - 1) & ~(alignment - 1);
    mono.data = reinterpret_cast<float*>(start);
    mono.frames = frames;
    // Rounds down, so the advice covers whole large pages only: of 5 MiB, the first 4 MiB. It is
    // given before populate, which is what brings the pages in.
    const std::uintptr_t largePagesEnd = (start + bytes) & ~(kLargePage - 1);
    if (alignment == kLargePage && largePagesEnd > start)
        ::madvise(reinterpret_cast<void*>(start), largePagesEnd - start, MADV_HUGEPAGE);
    zeltrix::CResidentMemory::populate(mono.data, bytes);
    FormatInfo monoFormat = FormatInfo::linearPCM(format.mSampleRate, 1, 32, true, kFormatFlagsNativeEndian != 0);
    // Converting in blocks keeps the raw buffer small: 16384 frames of 16-bit stereo take 64 KiB,
    // however long the file is.
    constexpr std::uint64_t kBlock = 16384;
    std::vector<std::uint8_t> raw;
    for (std::uint64_t frame = 0; frame < frames; frame += kBlock) {
        // The last block takes what is left: 40000 frames are read as 16384, 16384 and 7232.
        const std::uint64_t count = std::min(kBlock, frames - frame);
        raw.resize(count * format.mBytesPerFrame);
        // A failed read throws instead of returning samples that were never written, since the
        // memory was not cleared.
        if (!source.readAt(offset + frame * format.mBytesPerFrame, raw.data(), raw.size()))
            throw zeltrix::CException(
                zeltrix::CException::kGeneric, "Cannot read the samples of \"%s\"", m_path.c_str());
        CSampleConverter::convert(format, raw.data(), monoFormat, mono.data + frame, count);
    }
    return mono;
}

} // namespace loop
