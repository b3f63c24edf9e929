/*
 * Converts tag records to and from the bodies of the chunks that store them. Our own chunks share
 * one layout: a 16-bit version, then big-endian fields without names or tags, so each encoder and
 * its decoder must keep the same field order. Writer puts the version in front and Reader checks
 * it; a decoder answers nothing for another version and throws when the body is too short for its
 * fields. The last functions read plain text and the little-endian WAVE chunks, which carry no
 * such version.
 */
#include "Plinthe/Formats/CTagChunkCodec.h"

#include <algorithm>
#include <cstring>

#include "Zeltrix/CException.h"

namespace loop {

using namespace byteorder;

namespace {

// The most a text's 16-bit length prefix can express.
constexpr std::size_t kMaximumTextBytes = 0xFFFF;
// 1,048,576 entries. The encoder drops those beyond it and the decoder refuses a larger count, so
// what we write stays readable.
constexpr std::uint32_t kMaximumTransients = 1u << 20;

[[noreturn]] void damaged(const char* what)
{
    throw zeltrix::CException(zeltrix::CException::kGeneric, "Damaged tag chunk: %s", what);
}

// Reads a chunk body front to back, failing with a clear message when it runs short.
class Reader {
public:
    explicit Reader(CTagChunkCodec::Input data)
        : m_data(data)
    {
    }
    // Cannot go below zero, because m_offset moves only after need() has passed. Comparing a count
    // with this, instead of adding it to the offset, also rules out an overflow.
    std::size_t remaining() const { return m_data.size() - m_offset; }
    void need(std::size_t count, const char* what) const
    {
        if (count > remaining())
            damaged(what);
    }
    std::uint16_t u16(const char* what)
    {
        need(2, what);
        const auto v = readBE16(m_data.data() + m_offset);
        m_offset += 2;
        return v;
    }
    std::uint32_t u32(const char* what)
    {
        need(4, what);
        const auto v = readBE32(m_data.data() + m_offset);
        m_offset += 4;
        return v;
    }
    // A 16-bit byte count, then the bytes without a terminator: 00 03 61 62 63 reads as "abc" and
    // moves the offset by 5.
    std::string text(const char* what)
    {
        const std::size_t length = u16(what);
        need(length, what);
        std::string s(reinterpret_cast<const char*>(m_data.data() + m_offset), length);
        m_offset += length;
        return s;
    }
    void bytes(void* out, std::size_t count, const char* what)
    {
        need(count, what);
        // An empty body may have a null data pointer, which memcpy must not be given even for zero
        // bytes.
        if (count == 0)
            return;
        std::memcpy(out, m_data.data() + m_offset, count);
        m_offset += count;
    }
    // False for a version we do not read: the chunk is then ignored.
    bool knownVersion() { return u16("missing version") == CTagChunkCodec::kVersion; }

private:
    CTagChunkCodec::Input m_data;
    std::size_t m_offset = 0;
};

// Builds a chunk body by appending. The constructor writes the version, so an encoder adds just
// its fields, and take() moves the finished bytes out, after which the writer is done with.
class Writer {
public:
    Writer() { u16(CTagChunkCodec::kVersion); }
    void u16(std::uint16_t v)
    {
        std::uint8_t b[2];
        writeBE16(b, v);
        bytes(b, 2);
    }
    void u32(std::uint32_t v)
    {
        std::uint8_t b[4];
        writeBE32(b, v);
        bytes(b, 4);
    }
    void text(std::string_view s)
    {
        // Cut before the length is narrowed to 16 bits: 65,536 bytes would otherwise be announced
        // as 0, and a reader would take the text itself for the next field.
        s = s.substr(0, kMaximumTextBytes);
        u16(static_cast<std::uint16_t>(s.size()));
        bytes(s.data(), s.size());
    }
    void bytes(const void* p, std::size_t count)
    {
        if (count == 0)
            return;
        const std::size_t at = m_bytes.size();
        m_bytes.resize(at + count);
        std::memcpy(m_bytes.data() + at, p, count);
    }
    CTagChunkCodec::Bytes take() { return std::move(m_bytes); }

private:
    CTagChunkCodec::Bytes m_bytes;
};

// Stops at the first NUL or one short of the field's size, so a field without a terminator is not
// read past its end.
std::string_view fieldText(const char (&field)[IFileParser::kTagTextSize])
{
    return std::string_view(field, strnlen(field, IFileParser::kTagTextSize - 1));
}

// A text too long for the field is cut when copied, but the reader has already moved past all of
// it, so the next field is still read from the right place.
void readField(Reader& reader, char (&field)[IFileParser::kTagTextSize], const char* what)
{
    CTagChunkCodec::copyTagText(field, reader.text(what));
}

} // namespace

bool CTagChunkCodec::isOurChunk(std::uint32_t id)
{
    return id == kBasicChunkID || id == kFileInfoChunkID || id == kTimeSignatureChunkID || id == kInstrumentChunkID
        || id == kGenreChunkID || id == kDescriptorsChunkID || id == kTransientsChunkID
        || id == kTransientSettingsChunkID;
}

void CTagChunkCodec::copyTagText(char (&field)[IFileParser::kTagTextSize], std::string_view text)
{
    // Clearing the whole field first supplies the terminator and leaves no remains of a longer
    // earlier text.
    std::memset(field, 0, sizeof field);
    // Without a NUL find() gives npos, the largest value, and the field's limit wins. A text
    // holding 'a', 'b', NUL, 'c' keeps "ab".
    text = text.substr(0, std::min(text.find('\0'), sizeof field - 1));
    if (!text.empty())
        std::memcpy(field, text.data(), text.size());
}

// The version and the fields take 20 bytes, followed by the reserved bytes as they stand. The
// 16-bit casts keep the bit pattern: -1 is stored as FFFF and becomes -1 again through the int16_t
// cast in decodeBasic.
CTagChunkCodec::Bytes CTagChunkCodec::encodeBasic(const tagging::BasicTaggingChunk& chunk)
{
    Writer w;
    w.u32(chunk.mTaggingVersion);
    w.u32(chunk.mNumberOfBeats);
    w.u16(std::uint16_t(chunk.mKey));
    w.u16(std::uint16_t(chunk.mScaleType));
    w.u16(std::uint16_t(chunk.mTimeSignatureTop));
    w.u16(std::uint16_t(chunk.mTimeSignatureBottom));
    w.u16(std::uint16_t(chunk.mFileType));
    w.bytes(chunk.mReserved, sizeof chunk.mReserved);
    return w.take();
}

// Bytes after the last field are ignored; only a body that is too short is damage. The same holds
// for the other versioned decoders.
std::optional<tagging::BasicTaggingChunk> CTagChunkCodec::decodeBasic(Input data)
{
    Reader r(data);
    if (!r.knownVersion())
        return std::nullopt;
    tagging::BasicTaggingChunk chunk {};
    const char* what = "basic record too short";
    chunk.mTaggingVersion = r.u32(what);
    chunk.mNumberOfBeats = r.u32(what);
    chunk.mKey = std::int16_t(r.u16(what));
    chunk.mScaleType = std::int16_t(r.u16(what));
    chunk.mTimeSignatureTop = std::int16_t(r.u16(what));
    chunk.mTimeSignatureBottom = std::int16_t(r.u16(what));
    chunk.mFileType = std::int16_t(r.u16(what));
    r.bytes(chunk.mReserved, sizeof chunk.mReserved, what);
    return chunk;
}

// The position alone tells the four texts apart. An empty one still takes its 2-byte length, so
// the later ones keep their place.
CTagChunkCodec::Bytes CTagChunkCodec::encodeFileInformation(const IFileParser::FileInformation& information)
{
    Writer w;
    w.text(information.mFileName);
    w.text(information.mAuthor);
    w.text(information.mCopyright);
    w.text(information.mComment);
    return w.take();
}

std::optional<IFileParser::FileInformation> CTagChunkCodec::decodeFileInformation(Input data)
{
    Reader r(data);
    if (!r.knownVersion())
        return std::nullopt;
    IFileParser::FileInformation information;
    const char* what = "file information texts run past the chunk";
    information.mFileName = r.text(what);
    information.mAuthor = r.text(what);
    information.mCopyright = r.text(what);
    information.mComment = r.text(what);
    return information;
}

// Six bytes in all: 3/4 is the version followed by 00 03 00 04.
CTagChunkCodec::Bytes CTagChunkCodec::encodeTimeSignature(const IFileParser::TimeSignature& signature)
{
    Writer w;
    w.u16(std::uint16_t(signature.mTop));
    w.u16(std::uint16_t(signature.mBottom));
    return w.take();
}

std::optional<IFileParser::TimeSignature> CTagChunkCodec::decodeTimeSignature(Input data)
{
    Reader r(data);
    if (!r.knownVersion())
        return std::nullopt;
    IFileParser::TimeSignature signature;
    signature.mTop = std::int16_t(r.u16("time signature too short"));
    signature.mBottom = std::int16_t(r.u16("time signature too short"));
    return signature;
}

CTagChunkCodec::Bytes CTagChunkCodec::encodeInstrument(const IFileParser::InstrumentStruct& instrument)
{
    Writer w;
    w.text(fieldText(instrument.mCategory));
    w.text(fieldText(instrument.mInstrument));
    return w.take();
}

// Category before instrument, as encodeInstrument writes them. Either text may be empty.
std::optional<IFileParser::InstrumentStruct> CTagChunkCodec::decodeInstrument(Input data)
{
    Reader r(data);
    if (!r.knownVersion())
        return std::nullopt;
    IFileParser::InstrumentStruct instrument;
    readField(r, instrument.mCategory, "instrument texts run past the chunk");
    readField(r, instrument.mInstrument, "instrument texts run past the chunk");
    return instrument;
}

CTagChunkCodec::Bytes CTagChunkCodec::encodeGenre(const IFileParser::GenreStruct& genre)
{
    Writer w;
    w.text(fieldText(genre.mGenre));
    return w.take();
}

std::optional<IFileParser::GenreStruct> CTagChunkCodec::decodeGenre(Input data)
{
    Reader r(data);
    if (!r.knownVersion())
        return std::nullopt;
    IFileParser::GenreStruct genre;
    readField(r, genre.mGenre, "genre text runs past the chunk");
    return genre;
}

CTagChunkCodec::Bytes CTagChunkCodec::encodeDescriptors(const std::vector<IFileParser::DescriptorStruct>& descriptors)
{
    Writer w;
    // The same limited count goes into the header and bounds the loop, so the number announced
    // matches the texts that follow. Descriptors beyond 65,535 are dropped.
    const auto count = std::min<std::size_t>(descriptors.size(), 0xFFFF);
    w.u16(std::uint16_t(count));
    for (std::size_t i = 0; i < count; ++i)
        w.text(fieldText(descriptors[i].mDescriptor));
    return w.take();
}

std::optional<std::vector<IFileParser::DescriptorStruct>> CTagChunkCodec::decodeDescriptors(Input data)
{
    Reader r(data);
    if (!r.knownVersion())
        return std::nullopt;
    const std::size_t count = r.u16("descriptor count missing");
    // Each descriptor takes at least its 2-byte length: a count beyond that is a lie.
    r.need(count * 2, "descriptor count exceeds the chunk");
    // Allocated only after the check above, so the chunk's real size bounds the vector: 100
    // descriptors need at least 200 bytes still unread.
    std::vector<IFileParser::DescriptorStruct> descriptors(count);
    for (auto& d : descriptors)
        readField(r, d.mDescriptor, "descriptor texts run past the chunk");
    return descriptors;
}

CTagChunkCodec::Bytes CTagChunkCodec::encodeTransients(const std::vector<IFileParser::TransientStruct>& transients)
{
    Writer w;
    const auto count = std::min<std::size_t>(transients.size(), kMaximumTransients);
    w.u32(std::uint32_t(count));
    // Each entry takes 6 bytes, 2 for the type and 4 for the position. decodeTransients relies on
    // that size to check its count.
    for (std::size_t i = 0; i < count; ++i) {
        w.u16(std::uint16_t(transients[i].mType));
        w.u32(transients[i].mSamplePosition);
    }
    return w.take();
}

std::optional<std::vector<IFileParser::TransientStruct>> CTagChunkCodec::decodeTransients(Input data)
{
    Reader r(data);
    if (!r.knownVersion())
        return std::nullopt;
    const std::uint32_t count = r.u32("transient count missing");
    // Checked before the multiplication below, which then gives at most 6,291,456 and fits a
    // 32-bit size_t too.
    if (count > kMaximumTransients)
        damaged("too many transients");
    r.need(std::size_t(count) * 6, "transient count exceeds the chunk");
    std::vector<IFileParser::TransientStruct> transients(count);
    for (auto& t : transients) {
        t.mType = std::int16_t(r.u16("transient"));
        t.mSamplePosition = r.u32("transient");
    }
    return transients;
}

CTagChunkCodec::Bytes CTagChunkCodec::encodeTransientSettings(const TransientSettings& settings)
{
    Writer w;
    w.u16(std::uint16_t(settings.mDivision));
    std::uint32_t bits;
    // The float travels as its bit pattern, so it comes back exactly: 50.0 is 0x42480000 and is
    // written as 42 48 00 00.
    std::memcpy(&bits, &settings.mPercentage, 4);
    w.u32(bits);
    return w.take();
}

std::optional<CTagChunkCodec::TransientSettings> CTagChunkCodec::decodeTransientSettings(Input data)
{
    Reader r(data);
    if (!r.knownVersion())
        return std::nullopt;
    TransientSettings settings;
    settings.mDivision = std::int16_t(r.u16("transient settings too short"));
    const std::uint32_t bits = r.u32("transient settings too short");
    std::memcpy(&settings.mPercentage, &bits, 4);
    // The negated test also catches NaN, for which both comparisons are false. A value out of
    // range, such as 150, becomes 50 and the division is kept.
    if (!(settings.mPercentage >= 0.0f && settings.mPercentage <= 100.0f))
        settings.mPercentage = 50.0f;
    return settings;
}

// Takes the bytes up to the first NUL, or all of them when there is none, so both terminated and
// unterminated texts work. The bytes are not converted to another encoding.
std::string CTagChunkCodec::decodeText(Input data)
{
    if (data.empty())
        return {};
    const auto* begin = reinterpret_cast<const char*>(data.data());
    return std::string(begin, strnlen(begin, data.size()));
}

// Expects the list's body to start with its type and answers nothing for a list of another type.
// Entries with other IDs are skipped, and when an ID occurs twice the later text wins.
std::optional<IFileParser::FileInformation> CTagChunkCodec::decodeWaveInfoList(Input data)
{
    if (data.size() < 4 || readBE32(data.data()) != fourCC("INFO"))
        return std::nullopt;
    IFileParser::FileInformation information;
    std::size_t offset = 4;
    while (offset + 8 <= data.size()) {
        const std::uint32_t id = readBE32(data.data() + offset);
        const std::size_t size = readLE32(data.data() + offset + 4);
        offset += 8;
        // The loop condition guarantees that offset is within the data here, so the subtraction
        // cannot wrap.
        if (size > data.size() - offset)
            damaged("INFO entry runs past the list");
        const std::string text = decodeText(data.subspan(offset, size));
        if (id == fourCC("INAM"))
            information.mFileName = text;
        else if (id == fourCC("IART"))
            information.mAuthor = text;
        else if (id == fourCC("ICOP"))
            information.mCopyright = text;
        else if (id == fourCC("ICMT"))
            information.mComment = text;
        // Entries are padded to an even length: a text of 5 bytes moves the offset by 6. If the
        // pad byte of the last entry is absent, the offset lands one past the end and the loop
        // stops.
        offset += size + (size & 1);
    }
    return information;
}

// Fields sit at fixed little-endian offsets, the last being the 4 tempo bytes at 20, hence the
// minimum of 24; a longer chunk is accepted. Bytes 6 to 11 are not read.
std::optional<CTagChunkCodec::WaveLoopInfo> CTagChunkCodec::decodeWaveLoopChunk(Input data)
{
    if (data.size() < 24)
        damaged("acid chunk too short");
    const std::uint8_t* p = data.data();
    WaveLoopInfo info;
    const std::uint32_t flags = readLE32(p);
    info.mOneShot = (flags & 0x01) != 0;
    info.mHasRootNote = (flags & 0x02) != 0;
    info.mRootNote = readLE16(p + 4);
    info.mNumberOfBeats = readLE32(p + 12);
    // The denominator is stored before the numerator: for 3/4 the bytes from 16 on are 04 00 03
    // 00.
    info.mMeterDenominator = readLE16(p + 16);
    info.mMeterNumerator = readLE16(p + 18);
    const std::uint32_t tempoBits = readLE32(p + 20);
    // The tempo is stored as a float's bits, so they are copied rather than converted as an
    // integer.
    std::memcpy(&info.mTempo, &tempoBits, 4);
    return info;
}

} // namespace loop
