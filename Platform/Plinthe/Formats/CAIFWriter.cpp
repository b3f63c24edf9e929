/*
 * Turns interleaved samples, with the tags a parser holds, into an AIFF file, or AIFF-C when the
 * samples are float. The constructor settles the output format and opens a replacement file. The
 * first write, or close when there was none, puts out the header with provisional sizes; samples
 * then go to absolute positions, and close fills in the frame count and sizes before it commits
 * the file. The writer's state decides which calls are still accepted. A static routine at the end
 * does the same finishing for a file left without its sizes, working from a descriptor alone.
 */
#include "Plinthe/Formats/CAIFWriter.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "Plinthe/Formats/ByteOrder.h"
#include "Plinthe/Formats/CAIFFileParser.h"
#include "Plinthe/Formats/CTagChunkCodec.h"
#include "Plinthe/IO/CByteSource.h"
#include "Plinthe/IO/CSampleConverter.h"
#include "Zeltrix/CException.h"

namespace loop {

using namespace byteorder;

namespace {

constexpr std::uint32_t kAIFCVersion1 = 0xA2805140;
// Opens the APPL chunk made here. writeHeader also looks for these four bytes in the source's APPL
// chunks, so that an old one is not copied beside the new one.
constexpr std::uint32_t kApplicationSignature = fourCC("pnth");

// The size field holds the unpadded size, as AIFF requires: a body of 5 bytes takes 14 bytes in
// the file and its field says 5.
void appendChunk(std::vector<std::uint8_t>& out, std::uint32_t id, const void* data, std::size_t size)
{
    // Kept as an offset, not a pointer, because the resize may move the buffer.
    const std::size_t at = out.size();
    out.resize(at + 8 + size + (size & 1), 0);
    writeBE32(out.data() + at, id);
    writeBE32(out.data() + at + 4, static_cast<std::uint32_t>(size));
    // An empty body may come with a null pointer, which memcpy must not get even for zero bytes.
    if (size)
        std::memcpy(out.data() + at + 8, data, size);
}

// Our own chunks are kept even-sized: some readers skip unknown chunks without their pad byte.
void appendChunk(std::vector<std::uint8_t>& out, std::uint32_t id, std::vector<std::uint8_t> data)
{
    // The added zero becomes part of the body, so here the size field counts it: 5 bytes are
    // stored as a chunk of size 6. The data is taken by value, so the caller's vector keeps its
    // length.
    if (data.size() & 1)
        data.push_back(0);
    appendChunk(out, id, data.data(), data.size());
}

// Names that promise another format: AIFF bytes under them would mislead every reader.
const char* otherFormatExtension(const std::filesystem::path& path)
{
    // Matched against the last extension alone, in lower case: "loop.WAV" is refused, while
    // "loop.wav.aif" and a name without an extension pass.
    static const char* const kOtherFormats[] = { ".wav", ".wave", ".bwf", ".rf64", ".w64", ".caf", ".flac", ".mp3",
        ".m4a", ".aac", ".ogg", ".oga", ".opus", ".wma", ".au", ".snd", ".mp4", ".mov" };
    std::string extension = path.extension().string();
    // The cast matters for names outside ASCII: tolower is undefined for a negative char.
    for (char& c : extension)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    for (const char* other : kOtherFormats)
        if (extension == other)
            return other;
    return nullptr;
}

} // namespace

// The checks come before the replacement file is made, so a refused format or name creates
// nothing. The parser is read again in writeHeader, so tags set on it before the first write still
// reach the file.
CAIFWriter::CAIFWriter(
    const std::filesystem::path& path, const IFileParserRef& parser, bool isNew, CReplacementFile::Kind kind)
    : m_path(path)
    , m_parser(parser)
{
    // The order counts: getFormatInfo fills m_sourceFormat, which isSupported then examines.
    if (!parser || !parser->getFormatInfo(m_sourceFormat) || !m_sourceFormat.isSupported())
        throw zeltrix::CParamException("CAIFWriter: the parser holds no supported sample format");
    if (const char* extension = otherFormatExtension(path))
        throw zeltrix::CException(zeltrix::CException::kGeneric,
            "Cannot write \"%s\": an AIFF file cannot be saved under a \"%s\" name", path.c_str(), extension);
    m_fileFormat = FormatInfo::linearPCM(m_sourceFormat.mSampleRate, m_sourceFormat.mChannelsPerFrame,
        m_sourceFormat.mBitsPerChannel, m_sourceFormat.isFloat(), true);
    // When source and file formats are equal, write can hand the caller's bytes straight to the
    // file; otherwise they pass through the converter in blocks.
    m_copyAsBytes = m_sourceFormat == m_fileFormat;
    m_storedBits = m_fileFormat.mBitsPerChannel;
    // For 12-bit samples held in 16-bit words COMM must say 12, not 16. The result is held between
    // 1 and the word width, and float formats or other kinds of parser keep the full width.
    if (const auto* source = dynamic_cast<const CAIFFileParser*>(parser.getPtr()); source && !m_fileFormat.isFloat())
        m_storedBits = std::min(std::max(source->getStoredBitsPerSample(), 1u), m_fileFormat.mBitsPerChannel);
    const std::uint64_t lengthInBytes = parser->getSampleLengthInBytes();
    // Counts single samples, not frames: 4000 bytes of 16-bit stereo are 2000 samples, or 1000
    // frames. A nonzero count makes write close the file on reaching it, and makes the destructor
    // drop a file that stopped short.
    if (lengthInBytes > 0)
        m_expectedSamples = lengthInBytes / m_sourceFormat.bytesPerSample();

    // A replaced file keeps its permissions; a new one gets the usual ones.
    struct stat existing { };
    // The mask can be read only by setting it, so it is put back at once.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // 07777 keeps the permission bits and drops the file type. With a mask of 022 a new file gets
    // 0644, and so does one whose old file cannot be examined.
    const mode_t mode = (!isNew && ::stat(path.c_str(), &existing) == 0) ? (existing.st_mode & 07777) : (0666 & ~mask);
    m_file = std::make_unique<CReplacementFile>(path, mode, kind);
}

CAIFWriter::~CAIFWriter()
{
    if (m_state != State::kOpen && m_state != State::kFailed)
        return;
    // Only a writer of unknown length is finished by its release: a tag save
    // that stops early must not replace the original with a partial file.
    if (m_expectedSamples != 0) {
        // Reached with the file still open or failed, so some expected samples never arrived.
        abandon();
        return;
    }
    // An exception must not leave a destructor, so a failure is just printed. A writer that never
    // got a sample still ends here as a file of zero frames.
    try {
        close();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "CAIFWriter: %s\n", error.what());
    }
}

// Must be called before the first write or close, because writeHeader reads the flag once.
void CAIFWriter::doWriteApplicationTag() { m_writeApplicationTag = true; }

// Does not return: it throws in either case. In the failed state further writes are refused, but
// close can still finish the file with the samples counted so far; in the abandoned state close
// throws too. Without a whole header there is nothing worth keeping.
void CAIFWriter::fail(const std::string& message, bool mayKeep)
{
    if (mayKeep && m_keepOnFailure && m_headerWritten)
        m_state = State::kFailed;
    else
        abandon();
    throw zeltrix::CException(
        zeltrix::CException::kGeneric, "Cannot write \"%s\": %s", m_path.c_str(), message.c_str());
}

// One pwrite may store less than asked, so the loop goes on from where it stopped. Positions are
// absolute, which lets close go back to the header without disturbing anything.
void CAIFWriter::writeBytesAt(std::uint64_t offset, const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::pwrite(m_file->descriptor(), bytes, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        // A return of zero sets no errno, so it is reported as a full disk.
        if (n <= 0)
            throw zeltrix::CException(zeltrix::CException::kGeneric, "%s", std::strerror(n < 0 ? errno : ENOSPC));
        bytes += n;
        size -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
}

// Leaves the FORM size and the frame count at zero for close, and records where the counts and the
// sound data lie. The written flag is set last: if a step throws, it stays false and fail abandons
// the file.
void CAIFWriter::writeHeader()
{
    const bool isAIFC = m_fileFormat.isFloat();
    std::vector<std::uint8_t> header { 'F', 'O', 'R', 'M', 0, 0, 0, 0 };
    header.resize(12);
    writeBE32(header.data() + 8, isAIFC ? fourCC("AIFC") : fourCC("AIFF"));
    if (isAIFC) {
        std::uint8_t version[4];
        writeBE32(version, kAIFCVersion1);
        appendChunk(header, fourCC("FVER"), version, 4);
    }

    // The body holds the channels in 2 bytes, the frame count in 4, the bits in 2 and the rate as
    // a 10-byte extended float. The frame count at offset 2 stays zero for now.
    std::vector<std::uint8_t> comm(18);
    writeBE16(comm.data(), static_cast<std::uint16_t>(m_fileFormat.mChannelsPerFrame));
    writeBE16(comm.data() + 6, static_cast<std::uint16_t>(m_storedBits));
    writeExtended80(comm.data() + 8, m_fileFormat.mSampleRate);
    if (isAIFC) {
        const bool is64 = m_fileFormat.mBitsPerChannel == 64;
        const char* name = is64 ? "IEEE 64-bit float" : "IEEE 32-bit float";
        // AIFF-C adds a four-byte compression type and a name. Both names have 17 characters, so
        // with the length byte they take 18 and the chunk body is 40 bytes.
        comm.resize(22);
        writeBE32(comm.data() + 18, is64 ? fourCC("fl64") : fourCC("fl32"));
        comm.push_back(static_cast<std::uint8_t>(std::strlen(name)));
        comm.insert(comm.end(), name, name + std::strlen(name));
        if (comm.size() & 1)
            comm.push_back(0); // the name is a padded Pascal string
    }
    // Must be taken before COMM is appended, while the header's size is still the chunk's start.
    // Past the 8-byte chunk header and the channel count, this is 22 in plain AIFF and 34 after an
    // FVER chunk.
    m_commFramesOffset = header.size() + 8 + 2;
    appendChunk(header, fourCC("COMM"), comm);

    using Codec = CTagChunkCodec;
    tagging::BasicTaggingChunk basic;
    // A getter that returns false leaves its chunk out, so a tag the parser lacks is not written
    // as a default.
    if (m_parser->getBasicTaggingChunk(basic))
        appendChunk(header, Codec::kBasicChunkID, Codec::encodeBasic(basic));
    IFileParser::FileInformation information;
    if (m_parser->getFileInformation(information)) {
        appendChunk(header, Codec::kFileInfoChunkID, Codec::encodeFileInformation(information));
        // The standard text chunks let other tools show the texts too.
        const std::pair<std::uint32_t, const std::string*> texts[]
            = { { fourCC("NAME"), &information.mFileName }, { fourCC("AUTH"), &information.mAuthor },
                  { fourCC("(c) "), &information.mCopyright }, { fourCC("ANNO"), &information.mComment } };
        // These go through the pointer form of appendChunk, so an odd text keeps its true length
        // and its pad byte stays uncounted.
        for (const auto& [id, text] : texts)
            if (!text->empty())
                appendChunk(header, id, text->data(), text->size());
    }
    IFileParser::TimeSignature signature;
    if (m_parser->getTimeSignature(signature))
        appendChunk(header, Codec::kTimeSignatureChunkID, Codec::encodeTimeSignature(signature));
    IFileParser::InstrumentStruct instrument;
    if (m_parser->getInstrument(instrument))
        appendChunk(header, Codec::kInstrumentChunkID, Codec::encodeInstrument(instrument));
    IFileParser::GenreStruct genre;
    if (m_parser->getGenre(genre))
        appendChunk(header, Codec::kGenreChunkID, Codec::encodeGenre(genre));
    std::vector<IFileParser::DescriptorStruct> descriptors;
    if (m_parser->getDescriptors(descriptors))
        appendChunk(header, Codec::kDescriptorsChunkID, Codec::encodeDescriptors(descriptors));
    std::vector<IFileParser::TransientStruct> transients;
    if (m_parser->getTransients(transients))
        appendChunk(header, Codec::kTransientsChunkID, Codec::encodeTransients(transients));
    // Written without a test, because these getters return plain values and have no way to say
    // "not set".
    Codec::TransientSettings settings { m_parser->getForceDivisionsAt(), m_parser->getTransientDetectionPercentage() };
    appendChunk(header, Codec::kTransientSettingsChunkID, Codec::encodeTransientSettings(settings));
    if (m_writeApplicationTag) {
        static const char kName[] = "Tessaryn";
        std::vector<std::uint8_t> application(4 + sizeof kName - 1);
        writeBE32(application.data(), kApplicationSignature);
        std::memcpy(application.data() + 4, kName, sizeof kName - 1);
        appendChunk(header, fourCC("APPL"), application);
    }

    writeBytesAt(0, header.data(), header.size());
    std::uint64_t offset = header.size();

    // Chunks of the source that we do not interpret travel through as they are.
    if (const auto* source = dynamic_cast<const CAIFFileParser*>(m_parser.getPtr());
        source && !source->getPath().empty()) {
        const auto chunks = source->getPassThroughChunks();
        if (!chunks.empty()) {
            // The file the parser read, even where another has taken its name since.
            const std::shared_ptr<const CByteSource> bytes = source->openBytes();
            const CByteSource& original = *bytes;
            std::vector<std::uint8_t> block;
            for (const SChunk& chunk : chunks) {
                // The source's own tag is dropped just when a new one was written above; otherwise
                // it is copied like the rest.
                if (chunk.mID == fourCC("APPL") && chunk.mSize >= 4) {
                    std::uint8_t signature[4];
                    if (original.readAt(chunk.mDataOffset, signature, 4) && readBE32(signature) == kApplicationSignature
                        && m_writeApplicationTag)
                        continue; // ours, written anew above
                }
                // Copies the chunk with its 8-byte header, at most 64 KiB at a time, so that a
                // large chunk does not have to fit in memory. A body of 150,000 bytes goes in
                // pieces of 65,536, 65,536 and 18,936.
                const std::uint64_t length = 8 + chunk.mSize;
                for (std::uint64_t done = 0; done < length;) {
                    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(length - done, 1 << 16));
                    block.resize(n);
                    if (!original.readAt(chunk.mHeaderOffset + done, block.data(), n))
                        throw zeltrix::CException(zeltrix::CException::kGeneric, "the source file cannot be read");
                    writeBytesAt(offset, block.data(), n);
                    offset += n;
                    done += n;
                }
                // Written, not copied, so the next chunk starts at an even offset even if the
                // source ends without its pad.
                if (chunk.mSize & 1) {
                    const std::uint8_t pad = 0;
                    writeBytesAt(offset++, &pad, 1);
                }
            }
        }
    }

    std::uint8_t ssnd[16];
    writeBE32(ssnd, fourCC("SSND"));
    // The 8 covers the two fields that follow; close adds the bytes of sound to it.
    writeBE32(ssnd + 4, 8);
    writeBE32(ssnd + 8, 0); // offset
    writeBE32(ssnd + 12, 0); // block size
    m_ssndSizeOffset = offset + 4;
    writeBytesAt(offset, ssnd, sizeof ssnd);
    m_soundDataOffset = offset + sizeof ssnd;
    m_headerWritten = true;
}

// Positions and counts are in single samples over all channels. Blocks may overlap or come out of
// order, but when the length is known the block that reaches the end must come last: it closes the
// file, and later writes throw.
void CAIFWriter::write(const void* data, std::uint64_t firstSample, std::uint64_t sampleCount)
{
    if (m_state == State::kFailed)
        throw zeltrix::CException(
            zeltrix::CException::kGeneric, "CAIFWriter::write: an earlier write to the file failed");
    if (m_state != State::kOpen)
        throw zeltrix::CException(zeltrix::CException::kGeneric, "CAIFWriter::write: the file is already finished");
    // Comes before the null check, so an empty block may have no data; it does not start the
    // header either.
    if (sampleCount == 0)
        return;
    if (!data)
        throw zeltrix::CParamException("CAIFWriter::write: no data");
    const std::uint32_t channels = m_sourceFormat.mChannelsPerFrame;
    if (firstSample % channels != 0 || sampleCount % channels != 0)
        throw zeltrix::CParamException("CAIFWriter::write: positions must be whole frames");
    try {
        if (!m_headerWritten)
            writeHeader();
        const auto* in = static_cast<const std::uint8_t*>(data);
        const std::uint64_t frames = sampleCount / channels;
        // For 16-bit stereo, sample 2000 is frame 1000 and lands 4000 bytes into the sound data.
        const std::uint64_t at = m_soundDataOffset + firstSample / channels * m_fileFormat.mBytesPerFrame;
        if (m_copyAsBytes)
            writeBytesAt(at, in, static_cast<std::size_t>(frames * m_fileFormat.mBytesPerFrame));
        constexpr std::uint64_t kBlockFrames = 16384;
        std::vector<std::uint8_t> block;
        // Skipped when the bytes were copied above. Converting in blocks bounds the memory: 40,000
        // frames go as 16,384, 16,384 and 7,232.
        for (std::uint64_t frame = 0; !m_copyAsBytes && frame < frames; frame += kBlockFrames) {
            const std::uint64_t n = std::min(kBlockFrames, frames - frame);
            block.resize(n * m_fileFormat.mBytesPerFrame);
            CSampleConverter::convert(
                m_sourceFormat, in + frame * m_sourceFormat.mBytesPerFrame, m_fileFormat, block.data(), n);
            writeBytesAt(at + frame * m_fileFormat.mBytesPerFrame, block.data(), block.size());
        }
    } catch (const std::exception& error) {
        // What was written before stays counted: a kept file ends there.
        fail(error.what(), true);
    }
    // Reached after the whole block is stored, since fail throws. The maximum keeps a rewrite of
    // earlier samples from shortening the file.
    m_samplesWritten = std::max(m_samplesWritten, firstSample + sampleCount);
    if (m_expectedSamples != 0 && m_samplesWritten >= m_expectedSamples)
        close();
}

// Accepts an open or a failed writer, and does nothing on one already closed. Sizes are filled in
// and the length is cut before the commit, so the name never passes to a file with provisional
// sizes.
void CAIFWriter::close()
{
    if (m_state == State::kClosed)
        return;
    if (m_state == State::kAbandoned)
        throw zeltrix::CException(zeltrix::CException::kGeneric, "CAIFWriter::close: the file was abandoned");
    try {
        if (!m_headerWritten)
            writeHeader();
        const std::uint64_t frames = m_samplesWritten / m_fileFormat.mChannelsPerFrame;
        const std::uint64_t dataBytes = frames * m_fileFormat.mBytesPerFrame;
        // The sizes are unsigned 32-bit fields. The limit stays a little below their maximum,
        // which leaves room for the pad byte.
        if (dataBytes + 8 > 0xFFFFFFF0ull || m_soundDataOffset + dataBytes > 0xFFFFFFF0ull)
            throw zeltrix::CException(zeltrix::CException::kGeneric, "the audio is too long for an AIFF file");
        std::uint64_t end = m_soundDataOffset + dataBytes;
        // Occurs with an odd number of 8-bit mono frames, for example. The pad counts in the FORM
        // size but not in the SSND size.
        if (dataBytes & 1) {
            const std::uint8_t pad = 0;
            writeBytesAt(end, &pad, 1);
            ++end;
        }
        std::uint8_t value[4];
        // For 1000 frames of 16-bit stereo the frame count is 1000 and the SSND size 4008. The
        // FORM size is the file's length without its first 8 bytes.
        writeBE32(value, static_cast<std::uint32_t>(frames));
        writeBytesAt(m_commFramesOffset, value, 4);
        writeBE32(value, static_cast<std::uint32_t>(dataBytes + 8));
        writeBytesAt(m_ssndSizeOffset, value, 4);
        writeBE32(value, static_cast<std::uint32_t>(end - 8));
        writeBytesAt(4, value, 4);
        // Cuts off anything past the counted frames, such as the part of a block that a failed
        // write left behind.
        if (::ftruncate(m_file->descriptor(), static_cast<off_t>(end)) != 0)
            throw zeltrix::CException(zeltrix::CException::kGeneric, "%s", std::strerror(errno));
    } catch (const std::exception& error) {
        fail(error.what());
    }
    try {
        m_file->commit();
    } catch (const zeltrix::CException&) {
        // Keeps the destructor from trying to finish the file again; the commit's own exception
        // goes on to the caller.
        m_state = State::kAbandoned;
        throw;
    }
    m_state = State::kClosed;
}

namespace {

// All of a block at an offset, through pread or pwrite, however many calls it takes.
template <class Bytes, class Transfer>
bool aifTransferAt(Transfer transfer, int fd, std::uint64_t offset, Bytes* bytes, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = transfer(fd, bytes, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        // For a read, zero means the end of the file, so a block that is not there in full counts
        // as a failure.
        if (n <= 0)
            return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
    return true;
}

bool aifReadAt(int fd, std::uint64_t offset, void* data, std::size_t size)
{
    return aifTransferAt(::pread, fd, offset, static_cast<std::uint8_t*>(data), size);
}

bool aifWriteAt(int fd, std::uint64_t offset, const void* data, std::size_t size)
{
    return aifTransferAt(::pwrite, fd, offset, static_cast<const std::uint8_t*>(data), size);
}

} // namespace

// Returns 0, with the file unchanged, when it is not a readable AIFF file or holds no whole frame.
// Returns nothing when a write, the cut or the sync fails, by when some fields may have changed;
// otherwise returns the number of frames. The rate is set on success alone.
std::optional<std::uint64_t> CAIFWriter::finishUnfinished(int fd, double* sampleRate)
{
    struct stat status { };
    std::uint8_t form[12];
    if (::fstat(fd, &status) != 0 || !aifReadAt(fd, 0, form, sizeof form) || readBE32(form) != fourCC("FORM")
        || (readBE32(form + 8) != fourCC("AIFF") && readBE32(form + 8) != fourCC("AIFC")))
        return 0;
    const auto fileSize = static_cast<std::uint64_t>(status.st_size);
    // The chunks before the sound data are whole (the header is written before any sample); the
    // sound data's own size is the one that was never written.
    std::uint64_t commFramesOffset = 0;
    std::uint32_t channels = 0;
    std::uint32_t bits = 0;
    double rate = 0.0;
    std::uint64_t ssndSizeOffset = 0;
    std::uint64_t dataStart = 0;
    std::uint32_t dataOffset = 0;
    // Starts after the 12-byte FORM header and ends at the first SSND chunk, whose size is not
    // relied on. COMM has to come before it.
    for (std::uint64_t at = 12; at + 8 <= fileSize && ssndSizeOffset == 0;) {
        std::uint8_t header[8];
        if (!aifReadAt(fd, at, header, sizeof header))
            return 0;
        const std::uint32_t id = readBE32(header);
        const std::uint32_t size = readBE32(header + 4);
        if (id == fourCC("COMM") && size >= 18) {
            std::uint8_t comm[18];
            if (!aifReadAt(fd, at + 8, comm, sizeof comm))
                return 0;
            commFramesOffset = at + 8 + 2;
            channels = readBE16(comm);
            bits = readBE16(comm + 6);
            rate = readExtended80(comm + 8);
        } else if (id == fourCC("SSND")) {
            std::uint8_t offset[4];
            if (!aifReadAt(fd, at + 8, offset, sizeof offset))
                return 0;
            ssndSizeOffset = at + 4;
            dataOffset = readBE32(offset);
            // The 16 bytes are the id, the size, the offset and the block size; the sound starts
            // as far beyond them as the offset field says.
            dataStart = at + 16 + dataOffset;
        }
        // Steps over the pad byte that an odd size leaves uncounted. The 64-bit sum keeps a large
        // size from wrapping round.
        at += 8 + std::uint64_t(size) + (size & 1);
    }
    // Bits are rounded up to whole bytes: 12-bit stereo takes 4 bytes a frame.
    const std::uint64_t bytesPerFrame = std::uint64_t(channels) * ((bits + 7) / 8);
    if (commFramesOffset == 0 || ssndSizeOffset == 0 || bytesPerFrame == 0 || fileSize <= dataStart)
        return 0;
    // At most what an AIFF file's sizes can say.
    const std::uint64_t largest = (0xFFFFFFF0ull - dataStart) / bytesPerFrame;
    // The division drops an incomplete last frame: 4003 bytes at 4 a frame give 1000 frames.
    const std::uint64_t frames = std::min((fileSize - dataStart) / bytesPerFrame, largest);
    if (frames == 0)
        return 0;
    const std::uint64_t dataBytes = frames * bytesPerFrame;
    std::uint64_t end = dataStart + dataBytes;
    const std::uint8_t pad = 0;
    if ((dataBytes & 1) && !aifWriteAt(fd, end++, &pad, 1))
        return std::nullopt;
    std::uint8_t value[4];
    writeBE32(value, static_cast<std::uint32_t>(frames));
    bool written = aifWriteAt(fd, commFramesOffset, value, 4);
    // The gap given by the offset field lies inside the chunk, so it counts in the size too.
    writeBE32(value, static_cast<std::uint32_t>(dataBytes + 8 + dataOffset));
    written = written && aifWriteAt(fd, ssndSizeOffset, value, 4);
    writeBE32(value, static_cast<std::uint32_t>(end - 8));
    written = written && aifWriteAt(fd, 4, value, 4);
    // The length is cut only once the three fields are written, and the sync puts it all on disk
    // before success is reported.
    if (!written || ::ftruncate(fd, static_cast<off_t>(end)) != 0 || ::fsync(fd) != 0)
        return std::nullopt;
    if (sampleRate)
        *sampleRate = rate;
    return frames;
}

// Does nothing once the file is closed or abandoned, so it can be called again and cannot undo a
// commit.
void CAIFWriter::abandon() noexcept
{
    if (m_state != State::kOpen && m_state != State::kFailed)
        return;
    m_state = State::kAbandoned;
    m_file->abandon();
}

} // namespace loop
