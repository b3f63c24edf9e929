/*
 * Keeps a loop's waveform peaks together with the path, size and modification time of the file
 * they came from. A cache starts either from an audio source or from a stored record, and both
 * ways end in the same private constructor. The property list is the common form: archive() builds
 * it, unarchive() reads it, and the keyed-archive methods go through these two, led by one table
 * of keys and kinds. Whether the file still matches is a separate question, answered by stamping
 * it again.
 */
#include "Plinthe/Peaks/PeaksCache.h"

#include <chrono>
#include <cstring>
#include <filesystem>

#include "Foundation/KeyedArchiver.h"
#include "Foundation/KeyedUnarchiver.h"
#include "Plinthe/Formats/ByteOrder.h"
#include "Plinthe/Sources/IAudioSource.h"

using foundation::PropertyList;

namespace {

struct FileStamp {
    std::uint64_t size = 0;
    std::int64_t modified = 0;
    bool exists = false;
};

// A failure gives a default stamp with exists false, not a half-filled one: if the size can be
// read but the time cannot, the size is dropped too. The error_code overloads report a missing
// file without throwing.
FileStamp stampOf(const std::filesystem::path& path)
{
    std::error_code error;
    FileStamp stamp;
    stamp.size = std::filesystem::file_size(path, error);
    if (error)
        return {};
    const auto time = std::filesystem::last_write_time(path, error);
    if (error)
        return {};
    // Counted from the file clock's own epoch, so the number is good for comparing stamps, not for
    // showing a date.
    stamp.modified = std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
    stamp.exists = true;
    return stamp;
}

// Stores the 32 bits of each float in big-endian order, so the bytes do not depend on the
// processor: 1.0f has the bits 3F800000 and becomes 3F 80 00 00.
PropertyList floatsToData(const std::vector<float>& values)
{
    std::vector<std::uint8_t> bytes(values.size() * 4);
    for (std::size_t i = 0; i < values.size(); ++i) {
        std::uint32_t bits;
        std::memcpy(&bits, &values[i], 4);
        loop::byteorder::writeBE32(bytes.data() + 4 * i, bits);
    }
    return PropertyList(std::move(bytes));
}

// Undoes floatsToData bit for bit. The division drops an incomplete value at the end: 10 bytes
// give 2 floats, and the last 2 bytes are not read.
std::vector<float> dataToFloats(const PropertyList::Data& bytes)
{
    std::vector<float> values(bytes.size() / 4);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::uint32_t bits = loop::byteorder::readBE32(bytes.data() + 4 * i);
        std::memcpy(&values[i], &bits, 4);
    }
    return values;
}

} // namespace

PeaksCache::PeaksCache(
    std::string url, std::string path, std::uint64_t size, std::int64_t modified, loop::CPeaksRef peaks)
    : m_url(std::move(url))
    , m_path(std::move(path))
    , m_size(size)
    , m_modified(modified)
    , m_peaks(std::move(peaks))
{
}

foundation::Ref<PeaksCache> PeaksCache::initWithAudioSource(const loop::IAudioSourceRef& source)
{
    const loop::IFileRef file = source ? source->getFile() : loop::IFileRef();
    if (!file)
        return {};
    // Stamped before the peaks are computed, so if the file's size or time changes during that
    // work, isCacheValid() turns false instead of passing old peaks off as current.
    const FileStamp stamp = stampOf(file->getPath());
    // Peaks the source already has are reused rather than read again.
    loop::CPeaksRef peaks = source->getPeaks();
    if (!peaks)
        peaks = loop::CPeaks::compute(*source);
    return new PeaksCache(source->getURL(), file->getPath().string(), stamp.size, stamp.modified, peaks);
}

bool PeaksCache::isCacheValid() const
{
    const FileStamp stamp = stampOf(m_path);
    // A failed stamp holds size 0 and time 0, so without the exists test two failed stamps would
    // count as a match.
    return stamp.exists && stamp.size == m_size && stamp.modified == m_modified;
}

// Does not ask isCacheValid(); a caller that must not show stale peaks has to ask first.
bool PeaksCache::applyPeaksToSource(const loop::IAudioSourceRef& source) const
{
    if (!source || !source->getFile())
        return false;
    source->setPeaks(m_peaks);
    return true;
}

PropertyList PeaksCache::archive() const
{
    PropertyList archive = PropertyList::dictionary();
    archive.set("url", m_url);
    archive.set("path", m_path);
    archive.set("size", m_size);
    archive.set("modified", m_modified);
    archive.set("channels", m_peaks->getChannels());
    archive.set("frames per bucket", m_peaks->getFramesPerBucket());
    archive.set("minimums", floatsToData(m_peaks->getMinimums()));
    archive.set("maximums", floatsToData(m_peaks->getMaximums()));
    return archive;
}

foundation::Ref<PeaksCache> PeaksCache::unarchive(const PropertyList& archive)
{
    // A std::exception thrown while the fields are looked up, converted or built into peaks ends
    // here as null, so callers test the result instead of catching.
    try {
        auto peaks = loop::CPeaksRef(new loop::CPeaks(archive.valueForKey("channels").uint32Value(),
            archive.valueForKey("frames per bucket").uint32Value(),
            dataToFloats(archive.valueForKey("minimums").dataValue()),
            dataToFloats(archive.valueForKey("maximums").dataValue())));
        return new PeaksCache(archive.valueForKey("url").stringValue(), archive.valueForKey("path").stringValue(),
            archive.valueForKey("size").uint64Value(), archive.valueForKey("modified").int64Value(), peaks);
    } catch (const std::exception&) {
        return {};
    }
}

namespace {

// The fields of a stored cache, in the order they are written.
enum class CacheField { URL, Text, Integer, Bytes };
// The keys must be the ones archive() sets and unarchive() reads; a new field has to be added in
// all three places. The kind picks the coder call, which is why the URL and the path differ here
// although both are strings in the property list.
constexpr std::pair<const char*, CacheField> kArchivedFields[] = {
    { "url", CacheField::URL },
    { "path", CacheField::Text },
    { "size", CacheField::Integer },
    { "modified", CacheField::Integer },
    { "channels", CacheField::Integer },
    { "frames per bucket", CacheField::Integer },
    { "minimums", CacheField::Bytes },
    { "maximums", CacheField::Bytes },
};

} // namespace

std::vector<std::string> PeaksCache::archiveClassNames() const { return { "PeaksCache", "NSObject" }; }

void PeaksCache::encodeWithCoder(foundation::KeyedArchiver& coder) const
{
    const foundation::PropertyList fields = archive();
    for (const auto& [key, kind] : kArchivedFields) {
        const foundation::PropertyList& value = fields.valueForKey(key);
        switch (kind) {
        case CacheField::URL:
            coder.encodeURL(key, value.stringValue());
            break;
        case CacheField::Text:
            coder.encodeString(key, value.stringValue());
            break;
        case CacheField::Integer:
            coder.encodeInt(key, value.int64Value());
            break;
        case CacheField::Bytes:
            coder.encodeBytes(key, value.dataValue().data(), value.dataValue().size());
            break;
        }
    }
}

foundation::Ref<foundation::Object> PeaksCache::decodeWithCoder(foundation::KeyedUnarchiver& coder)
{
    // Rebuilds the property list that archive() would give, then leaves the checking to
    // unarchive(). An absent string or byte block is filled in as empty, so it does not stop the
    // loop.
    foundation::PropertyList fields = foundation::PropertyList::dictionary();
    for (const auto& [key, kind] : kArchivedFields) {
        switch (kind) {
        case CacheField::URL:
            fields.set(key, coder.decodeURL(key).value_or(""));
            break;
        case CacheField::Text:
            fields.set(key, coder.decodeString(key).value_or(""));
            break;
        case CacheField::Integer:
            fields.set(key, coder.decodeInt(key));
            break;
        case CacheField::Bytes:
            fields.set(
                key, foundation::PropertyList(coder.decodeBytes(key).value_or(foundation::PropertyList::Data {})));
            break;
        }
    }
    return unarchive(fields);
}
