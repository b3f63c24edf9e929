#include "Plinthe/IO/CFileData.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "Audio/Realtime.h"
#include "Plinthe/IO/CRateConvertingReader.h"
#include "Plinthe/IO/CSampleConverter.h"
#include "Plinthe/IO/ConvertedLength.h"
#include "Zeltrix/CException.h"
#include "Zeltrix/CResidentMemory.h"

namespace loop {

namespace {

constexpr std::uintptr_t kLargePage = 2u << 20;

// Bytes to ask for so that a buffer that starts on a large page ends on one as well, when its last part would
// otherwise take many small pages: each small page costs about as much to bring in as a whole large page does
// on a virtual machine, so a tail of a quarter of a large page or more is made a large page, which bounds what
// goes unused to well under one.
std::size_t wholeLargePages(std::size_t bytes)
{
    const std::size_t tail = bytes % kLargePage;
    return bytes >= kLargePage && tail >= kLargePage / 4 ? bytes - tail + kLargePage : bytes;
}

// Asks for large pages over the whole 2 MB pages inside a buffer that is not touched yet.
void adviseLargePages(void* data, std::size_t bytes)
{
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kLargePage - 1) & ~(kLargePage - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(kLargePage - 1);
    if (end > begin)
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// Fresh memory of the given size that starts on a large page, or null.
void* mapFromLargePage(std::size_t bytes)
{
    const std::size_t slack = bytes >= kLargePage ? kLargePage : 0;
    void* mapped = ::mmap(nullptr, bytes + slack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    const auto begin = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t start = slack ? (begin + kLargePage - 1) & ~(kLargePage - 1) : begin;
    // What lies before the start and past the end goes back; the system maps whole pages, so the end is one.
    const std::uintptr_t pageSize = std::uintptr_t(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t end = (start + bytes + pageSize - 1) & ~(pageSize - 1);
    if (start > begin)
        ::munmap(mapped, start - begin);
    if (begin + bytes + slack > end)
        ::munmap(reinterpret_cast<void*>(end), begin + bytes + slack - end);
    return reinterpret_cast<void*>(start);
}

// Samples that differ at most in byte order can be converted where they lie.
bool sameSampleSize(const FormatInfo& source, const FormatInfo& destination)
{
    return source.mBytesPerFrame == destination.mBytesPerFrame
        && source.mChannelsPerFrame == destination.mChannelsPerFrame;
}

} // namespace

struct CFileData::Setup {
    FormatInfo mSource;
    FormatInfo mDestination;
    std::uint32_t mLength = 0;
    std::uint64_t mStartOffset = 0;
    std::uint64_t mSourceFrames = 0;
    std::uint64_t mFrames = 0;
    std::uint64_t mSampleCount = 0;
    std::uint32_t mBytesPerSample = 0;
    std::uint8_t* mData = nullptr;
    void* mAllocation = nullptr; // the heap block that holds mData
    std::size_t mMappedBytes = 0; // large buffers come zeroed from the system, untouched until read
    std::uint64_t mChunkCount = 0;
    std::unique_ptr<std::atomic<std::uint64_t>[]> mLoadedChunks;
    // Chunks published so far, and whether that is all of them: readers of a whole loop on the render
    // thread answer from the flag instead of walking every chunk's bit.
    std::uint64_t mLoadedChunkCount = 0;
    std::atomic<bool> mComplete { false };
    // Offline readers of a setup converted in rate that is not loaded: each goes on from where the last
    // read ended, so that several tracks playing the one file each keep their own.
    std::vector<std::unique_ptr<CRateConvertingReader>> mStreams;

    // Publishes chunks [first, end) once their samples are written; under the data's mutex.
    void publishChunks(std::uint64_t first, std::uint64_t end)
    {
        for (std::uint64_t chunk = first; chunk < end; ++chunk) {
            const std::uint64_t bit = 1ull << (chunk % 64);
            if (!(mLoadedChunks[chunk / 64].fetch_or(bit, std::memory_order_release) & bit))
                ++mLoadedChunkCount;
        }
        if (mLoadedChunkCount == mChunkCount)
            mComplete.store(true, std::memory_order_release);
    }

    ~Setup()
    {
        if (mMappedBytes)
            ::munmap(mData, mMappedBytes);
        else
            std::free(mAllocation);
    }
    bool matches(
        const FormatInfo& source, std::uint32_t length, std::uint64_t startOffset, const FormatInfo& destination) const
    {
        return mSource == source && mDestination == destination && mLength == length && mStartOffset == startOffset;
    }
    bool needsRateConversion() const { return mSource.mSampleRate != mDestination.mSampleRate; }
};

CFileData::CFileData() = default;

CFileData::CFileData(const std::filesystem::path& path)
    : m_path(path)
{
}

CFileData::CFileData(const std::filesystem::path& path, std::shared_ptr<CFileByteSource> bytes)
    : m_path(path)
    , m_source(std::move(bytes))
{
}

CFileData::~CFileData() = default;

CFileByteSource& CFileData::sourceLocked()
{
    if (m_path.empty())
        throw zeltrix::CException(zeltrix::CException::kGeneric, "This sample data has no file");
    if (!m_source)
        m_source = std::make_shared<CFileByteSource>(m_path);
    return *m_source;
}

void CFileData::setReadSetup(const FormatInfo& source, std::uint32_t length, std::uint32_t, std::uint64_t startOffset,
    const FormatInfo& destination)
{
    makeCurrent(source, length, startOffset, destination, true);
}

void CFileData::prepareReadSetup(
    const FormatInfo& source, std::uint32_t length, std::uint64_t startOffset, const FormatInfo& destination)
{
    makeCurrent(source, length, startOffset, destination, false);
}

void CFileData::makeCurrent(const FormatInfo& source, std::uint32_t length, std::uint64_t startOffset,
    const FormatInfo& destination, bool loadShortSetups)
{
    std::lock_guard lock(m_mutex);
    for (auto& setup : m_setups)
        if (setup->matches(source, length, startOffset, destination)) {
            // A setup first made for streaming is loaded now that a reader wants it in memory.
            if (loadShortSetups && !setup->mComplete.load(std::memory_order_relaxed) && setup->mChunkCount > 0
                && (setup->needsRateConversion() || setup->mFrames * destination.mBytesPerFrame <= kImmediateLoadBytes))
                loadChunksLocked(*setup, 0, setup->mChunkCount - 1);
            m_current.store(setup.get(), std::memory_order_release);
            return;
        }
    if (!source.isSupported() || !destination.isSupported())
        throw zeltrix::CParamException("setReadSetup: unsupported source or destination format");

    CFileByteSource& file = sourceLocked();
    auto setup = std::make_unique<Setup>();
    setup->mSource = source;
    setup->mDestination = destination;
    setup->mLength = length;
    setup->mStartOffset = startOffset;
    const std::uint64_t fileBytes = startOffset < file.size() ? file.size() - startOffset : 0;
    setup->mSourceFrames = std::min<std::uint64_t>(length, fileBytes / source.mBytesPerFrame);
    setup->mFrames = convertedFrameCount(setup->mSourceFrames, source.mSampleRate, destination.mSampleRate);
    setup->mBytesPerSample = destination.bytesPerSample();
    setup->mSampleCount = setup->mFrames * destination.mChannelsPerFrame;
    const std::uint64_t bytes = setup->mFrames * destination.mBytesPerFrame;
    if (bytes > kMaximumBufferBytes)
        throw zeltrix::CException(zeltrix::CException::kGeneric, "setReadSetup: %llu bytes of samples is too much",
            static_cast<unsigned long long>(bytes));
    // Aligned for vector loads, with a tail that lets kernels read a little past the end.
    const std::size_t allocation = (static_cast<std::size_t>(bytes) + 64 + 31) / 32 * 32;
    const bool loadsNow = loadShortSetups && bytes <= kImmediateLoadBytes;
    // Conversions in rate are made whole, except for setups prepared for streaming.
    const bool convertsNow = setup->needsRateConversion() && loadShortSetups;
    const bool fillsNow = convertsNow || (loadsNow && !setup->needsRateConversion());
    if (fillsNow) {
        // Every sample is written right below: only the tail needs clearing. From the heap, so that memory a
        // loop gave back serves the next one without faulting again; fresh memory in large pages, made
        // resident in one call before it is filled rather than by a fault per page as it is written.
        // Buffers of a large page or more start on one, so that all of them but the tail can be large pages:
        // the block is asked for a large page longer and what lies before the start is never touched. (An
        // aligned allocation would not do: the library maps each anew instead of reusing what was given back.)
        const std::size_t alignment = allocation >= kLargePage ? kLargePage : 32;
        const std::size_t span = wholeLargePages(allocation);
        if ((setup->mAllocation = std::malloc(span + alignment))) {
            const auto start
                = (reinterpret_cast<std::uintptr_t>(setup->mAllocation) + alignment - 1) & ~(alignment - 1);
            setup->mData = reinterpret_cast<std::uint8_t*>(start);
            adviseLargePages(setup->mData, span);
            zeltrix::CResidentMemory::populate(setup->mData, span);
            std::memset(setup->mData + bytes, 0, allocation - static_cast<std::size_t>(bytes));
        }
    } else {
        // Filled piece by piece as readers ask: the system hands the memory out zeroed and untouched. Mapped
        // from a large page on, so that all of it but the tail can be large pages, each a single fault.
        if (void* mapped = mapFromLargePage(allocation)) {
            adviseLargePages(mapped, allocation);
            setup->mData = static_cast<std::uint8_t*>(mapped);
            setup->mMappedBytes = allocation;
        }
    }
    if (!setup->mData)
        throw zeltrix::CException(zeltrix::CException::kGeneric, "setReadSetup: out of memory");
    setup->mChunkCount = (setup->mFrames + kFramesPerChunk - 1) / kFramesPerChunk;
    const std::size_t words = static_cast<std::size_t>((setup->mChunkCount + 63) / 64);
    setup->mLoadedChunks = std::make_unique<std::atomic<std::uint64_t>[]>(std::max<std::size_t>(words, 1));
    for (std::size_t i = 0; i < std::max<std::size_t>(words, 1); ++i)
        setup->mLoadedChunks[i].store(0, std::memory_order_relaxed);

    if (convertsNow)
        convertWholeLocked(*setup);
    else if (loadsNow && !setup->needsRateConversion() && setup->mChunkCount > 0)
        loadChunksLocked(*setup, 0, setup->mChunkCount - 1);

    m_current.store(setup.get(), std::memory_order_release);
    m_setups.push_back(std::move(setup));
    if (m_setups.size() > kCachedSetups) {
        const Setup* current = m_current.load(std::memory_order_relaxed);
        auto victim = std::find_if(m_setups.begin(), m_setups.end(), [&](auto& s) { return s.get() != current; });
        m_setups.erase(victim);
    }
}

bool CFileData::getReadSetup(
    FormatInfo& source, std::uint32_t& length, std::uint64_t& startOffset, FormatInfo& destination) const
{
    const Setup* setup = m_current.load(std::memory_order_acquire);
    if (!setup)
        return false;
    source = setup->mSource;
    length = setup->mLength;
    startOffset = setup->mStartOffset;
    destination = setup->mDestination;
    return true;
}

bool CFileData::isChunkLoaded(const Setup& setup, std::uint64_t chunk) noexcept
{
    return (setup.mLoadedChunks[chunk / 64].load(std::memory_order_acquire) >> (chunk % 64)) & 1u;
}

bool CFileData::isLoaded(std::uint64_t first, std::uint64_t last) const noexcept
{
    const Setup* setup = m_current.load(std::memory_order_acquire);
    if (!setup || first > last || last >= setup->mSampleCount)
        return false;
    if (setup->mComplete.load(std::memory_order_acquire))
        return true;
    const std::uint32_t channels = setup->mDestination.mChannelsPerFrame;
    for (std::uint64_t chunk = first / channels / kFramesPerChunk; chunk <= last / channels / kFramesPerChunk; ++chunk)
        if (!isChunkLoaded(*setup, chunk))
            return false;
    return true;
}

const void* CFileData::getData(std::uint64_t first, std::uint64_t last, std::uint64_t& lastAvailable, bool loadNow)
{
    lastAvailable = first;
    Setup* setup = m_current.load(std::memory_order_acquire);
    if (!setup || first >= setup->mSampleCount || first > last)
        return nullptr;
    last = std::min(last, setup->mSampleCount - 1);
    if (loadNow)
        load(first, last);
    if (setup->mComplete.load(std::memory_order_acquire)) {
        lastAvailable = last;
        return setup->mData + first * setup->mBytesPerSample;
    }
    const std::uint64_t samplesPerChunk = kFramesPerChunk * setup->mDestination.mChannelsPerFrame;
    std::uint64_t chunk = first / samplesPerChunk;
    if (!isChunkLoaded(*setup, chunk))
        return nullptr;
    while ((chunk + 1) * samplesPerChunk <= last && isChunkLoaded(*setup, chunk + 1))
        ++chunk;
    lastAvailable = std::min(last, (chunk + 1) * samplesPerChunk - 1);
    return setup->mData + first * setup->mBytesPerSample;
}

void CFileData::load(std::uint64_t first, std::uint64_t last)
{
    NOT_REALTIME;
    std::lock_guard lock(m_mutex);
    Setup* setup = m_current.load(std::memory_order_relaxed);
    if (!setup || setup->mSampleCount == 0 || first > last || first >= setup->mSampleCount)
        return;
    last = std::min(last, setup->mSampleCount - 1);
    const std::uint64_t samplesPerChunk = kFramesPerChunk * setup->mDestination.mChannelsPerFrame;
    loadChunksLocked(*setup, first / samplesPerChunk, last / samplesPerChunk);
}

void CFileData::loadChunksLocked(Setup& setup, std::uint64_t firstChunk, std::uint64_t lastChunk)
{
    // A conversion in rate depends on every sample before: it is made whole or not at all.
    if (setup.needsRateConversion()) {
        if (!setup.mComplete.load(std::memory_order_relaxed))
            convertWholeLocked(setup);
        return;
    }
    CFileByteSource& file = sourceLocked();
    // Samples already in the wanted layout are read straight into place, several megabytes per read. Samples
    // of the same size in another byte order are read into place too, and turned there a piece small enough
    // to stay in the cache at a time; other layouts go through a buffer of that size, which the file fills.
    const bool verbatim = setup.mSource == setup.mDestination;
    const bool inPlace = verbatim || sameSampleSize(setup.mSource, setup.mDestination);
    const std::uint64_t chunkBytes = kFramesPerChunk * setup.mSource.mBytesPerFrame;
    const std::uint64_t chunksPerRead
        = std::max<std::uint64_t>(1, (verbatim ? kVerbatimReadBytes : kConvertedReadBytes) / chunkBytes);
    std::unique_ptr<std::uint8_t[]> raw;
    if (!inPlace)
        raw.reset(new std::uint8_t[chunksPerRead * chunkBytes]);
    lastChunk = std::min(lastChunk, setup.mChunkCount - 1);
    for (std::uint64_t chunk = firstChunk; chunk <= lastChunk;) {
        if (isChunkLoaded(setup, chunk)) {
            ++chunk;
            continue;
        }
        std::uint64_t end = chunk + 1;
        while (end <= lastChunk && end - chunk < chunksPerRead && !isChunkLoaded(setup, end))
            ++end;
        const std::uint64_t frame = chunk * kFramesPerChunk;
        const std::uint64_t frames = std::min(end * kFramesPerChunk, setup.mFrames) - frame;
        std::uint8_t* destination = setup.mData + frame * setup.mDestination.mBytesPerFrame;
        std::uint8_t* read = inPlace ? destination : raw.get();
        if (!file.readAt(setup.mStartOffset + frame * setup.mSource.mBytesPerFrame, read,
                static_cast<std::size_t>(frames * setup.mSource.mBytesPerFrame)))
            throw zeltrix::CException(
                zeltrix::CException::kGeneric, "Cannot read the samples of \"%s\"", m_path.c_str());
        if (!verbatim)
            CSampleConverter::convert(setup.mSource, read, setup.mDestination, destination, frames);
        setup.publishChunks(chunk, end);
        chunk = end;
    }
}

void CFileData::convertWholeLocked(Setup& setup)
{
    CRateConvertingReader reader(sourceLocked(), m_path, setup.mSource, setup.mStartOffset, setup.mSourceFrames,
        setup.mDestination, setup.mFrames);
    reader.read(setup.mData, setup.mFrames);
    setup.publishChunks(0, setup.mChunkCount);
    setup.mStreams.clear();
}

CRateConvertingReader& CFileData::streamLocked(Setup& setup, std::uint64_t frame)
{
    // The reader that is furthest along without having passed the frame goes on from where it is; readers
    // that would have to go back start again from the file's start.
    CRateConvertingReader* best = nullptr;
    for (auto& reader : setup.mStreams)
        if (reader->position() <= frame && (!best || reader->position() > best->position()))
            best = reader.get();
    if (best)
        return *best;
    auto reader = std::make_unique<CRateConvertingReader>(sourceLocked(), m_path, setup.mSource, setup.mStartOffset,
        setup.mSourceFrames, setup.mDestination, setup.mFrames);
    if (setup.mStreams.size() >= kStreamsPerSetup) {
        auto furthest = std::max_element(setup.mStreams.begin(), setup.mStreams.end(),
            [](const auto& a, const auto& b) { return a->position() < b->position(); });
        *furthest = std::move(reader);
        return **furthest;
    }
    setup.mStreams.push_back(std::move(reader));
    return *setup.mStreams.back();
}

std::uint64_t CFileData::readSamples(std::uint64_t first, std::uint64_t last, void* destination)
{
    Setup* setup = m_current.load(std::memory_order_acquire);
    if (!setup || first >= setup->mSampleCount || first > last)
        return 0;
    last = std::min(last, setup->mSampleCount - 1);
    const std::uint32_t channels = setup->mDestination.mChannelsPerFrame;
    // What is loaded already, or needs the whole file converted in rate, comes from memory; so do
    // runs that start or end inside a frame.
    if (isLoaded(first, last) || first % channels != 0 || (last + 1) % channels != 0)
        return IFileData::readSamples(first, last, destination);
    if (setup->needsRateConversion()) {
        std::lock_guard lock(m_mutex);
        CRateConvertingReader& reader = streamLocked(*setup, first / channels);
        reader.read(nullptr, first / channels - reader.position());
        reader.read(static_cast<std::uint8_t*>(destination), (last - first + 1) / channels);
        return last - first + 1;
    }
    CFileByteSource* file = nullptr;
    {
        std::lock_guard lock(m_mutex);
        file = &sourceLocked();
    }
    const std::uint64_t frame = first / channels;
    const std::uint64_t frames = (last - first + 1) / channels;
    const std::uint64_t offset = setup->mStartOffset + frame * setup->mSource.mBytesPerFrame;
    const auto bytes = static_cast<std::size_t>(frames * setup->mSource.mBytesPerFrame);
    const bool verbatim = setup->mSource == setup->mDestination;
    // Samples of the same size (byte order only, as with big-endian 16-bit files) are read straight into
    // place and converted there; other layouts go through a piece of memory that the file fills entirely.
    const bool inPlace = verbatim || sameSampleSize(setup->mSource, setup->mDestination);
    std::unique_ptr<std::uint8_t[]> raw(inPlace ? nullptr : new std::uint8_t[bytes]);
    void* read = inPlace ? destination : raw.get();
    if (!file->readAt(offset, read, bytes))
        throw zeltrix::CException(zeltrix::CException::kGeneric, "Cannot read the samples of \"%s\"", m_path.c_str());
    if (!verbatim)
        CSampleConverter::convert(
            setup->mSource, read, setup->mDestination, destination, static_cast<std::size_t>(frames));
    return last - first + 1;
}

std::uint64_t CFileData::getSampleCount() const noexcept
{
    const Setup* setup = m_current.load(std::memory_order_acquire);
    return setup ? setup->mSampleCount : 0;
}

} // namespace loop
