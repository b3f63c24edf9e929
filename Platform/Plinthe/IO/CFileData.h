#pragma once
// The sample data of one file. Each read setup is converted into one aligned
// allocation that never moves while the setup is in use: short files (loops)
// at once, long files chunk by chunk as readers ask, with every chunk published
// with release ordering so that the render thread can test it without locks.
// Rate changes go through libsoxr over the whole file at setup time. Offline
// readers may instead stream samples straight from the file (converted in rate
// on the way where needed), so that nothing of the file is kept.
#include <atomic>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>

#include "Plinthe/IO/CFileByteSource.h"
#include "Plinthe/IO/IFileData.h"

namespace loop {

class CRateConvertingReader;

class CFileData : public IFileData {
public:
    static constexpr std::uint64_t kFramesPerChunk = 4096;
    // Setups up to this size are converted completely when they are made.
    static constexpr std::uint64_t kImmediateLoadBytes = 16u << 20;
    // No setup may take more memory than this.
    static constexpr std::uint64_t kMaximumBufferBytes = 2ull << 30;
    // Buffers from this size on are mapped from the system, which hands them out zeroed.
    static constexpr std::uint64_t kMappedBufferBytes = 1u << 20;
    // Largest single read of samples that are read straight into place.
    static constexpr std::uint64_t kVerbatimReadBytes = 8u << 20;
    // Largest single read of samples that are converted after it: small enough to be converted while the
    // processor's own cache still holds what was read.
    static constexpr std::uint64_t kConvertedReadBytes = 256u << 10;
    // Setups kept for reuse (a save switches to a raw setup and back).
    static constexpr std::size_t kCachedSetups = 4;
    // Offline readers converting one setup in rate at once, each from its own place.
    static constexpr std::size_t kStreamsPerSetup = 4;

    // Data of no file: every setup change fails, nothing is ever loaded.
    CFileData();
    explicit CFileData(const std::filesystem::path& path);
    // The data of the file open at the bytes (named path): every read goes there, never to
    // whatever file has the name by then.
    CFileData(const std::filesystem::path& path, std::shared_ptr<CFileByteSource> bytes);
    ~CFileData() override;

    void setReadSetup(const FormatInfo& source, std::uint32_t length, std::uint32_t reserved, std::uint64_t startOffset,
        const FormatInfo& destination) override;
    using IFileData::setReadSetup;
    bool getReadSetup(
        FormatInfo& source, std::uint32_t& length, std::uint64_t& startOffset, FormatInfo& destination) const override;
    bool isLoaded(std::uint64_t first, std::uint64_t last) const noexcept override;
    const void* getData(std::uint64_t first, std::uint64_t last, std::uint64_t& lastAvailable, bool loadNow) override;
    void load(std::uint64_t first, std::uint64_t last) override;
    std::uint64_t getSampleCount() const noexcept override;
    const std::filesystem::path& getPath() const override { return m_path; }
    void prepareReadSetup(const FormatInfo& source, std::uint32_t length, std::uint64_t startOffset,
        const FormatInfo& destination) override;
    std::uint64_t readSamples(std::uint64_t first, std::uint64_t last, void* destination) override;

private:
    struct Setup;
    // Makes the setup current, making it first when it is new; loads short setups whole when asked.
    void makeCurrent(const FormatInfo& source, std::uint32_t length, std::uint64_t startOffset,
        const FormatInfo& destination, bool loadShortSetups);
    static bool isChunkLoaded(const Setup& setup, std::uint64_t chunk) noexcept;
    void loadChunksLocked(Setup& setup, std::uint64_t firstChunk, std::uint64_t lastChunk);
    void convertWholeLocked(Setup& setup);
    CRateConvertingReader& streamLocked(Setup& setup, std::uint64_t frame);
    CFileByteSource& sourceLocked();

    std::filesystem::path m_path;
    mutable std::mutex m_mutex;
    std::shared_ptr<CFileByteSource> m_source;
    std::deque<std::unique_ptr<Setup>> m_setups;
    std::atomic<Setup*> m_current { nullptr };
};

} // namespace loop
