#pragma once
// Writes an export's rendered bytes to its files on a thread of its own. The
// recorders hand their bytes over on the render thread of the offline pull, so
// the data procedure only copies them into fixed blocks and queues the blocks
// (no I/O, no lock, no allocation); this thread writes them in order. The pull
// waits for room before each buffer, so a slow disk slows the export down
// instead of losing samples. Silence takes no block: a recorder that hands over
// a long gap at once (a track switched off between its sections) only counts
// it, and the count becomes zeros in the file.
#include <atomic>
#include <cstdint>
#include <memory>
#include <semaphore.h>
#include <thread>
#include <vector>

#include "Audio/CoreAudioTypes.h"
#include "Foundation/BoundedQueue.h"
#include "Plinthe/Formats/FormatInfo.h"
#include "Plinthe/Formats/IFileWriter.h"

class ExportWriterThread {
public:
    static constexpr std::size_t kBlockBytes = 8192;
    static constexpr std::size_t kBlocksPerDestination = 16;
    static constexpr std::size_t kMinimumBlocks = 64;
    static constexpr std::size_t kMaximumBlocks = 4096;

    // Where one recorder's bytes go: a file, or (dual mono) two files that take
    // the left and the right samples of the interleaved pairs delivered.
    struct Destination {
        ExportWriterThread* owner = nullptr;
        loop::IFileWriterRef left;
        loop::IFileWriterRef right;
        std::size_t pieceBytes = 0; // the most of a delivery one block takes: whole frames
        std::uint64_t written = 0; // samples per file, advanced by the writer thread
        std::uint64_t silentBytes = 0; // render thread: silence delivered and not yet queued
    };

    // format: the files' format (one channel per file in dual mono); destinations: how many
    // will be added, which sizes the blocks.
    ExportWriterThread(const loop::FormatInfo& format, std::size_t destinations);
    // Ends the thread; what is not yet written is dropped.
    ~ExportWriterThread();
    ExportWriterThread(const ExportWriterThread&) = delete;
    ExportWriterThread& operator=(const ExportWriterThread&) = delete;

    // Before the render: a destination whose address is the data procedure's context.
    Destination* addDestination(loop::IFileWriterRef left, loop::IFileWriterRef right);
    // The recorders' data procedure (render thread).
    static void recordData(void* destination, const void* data, SInt32 byteCount);
    // Control side, between buffers: waits until at least half the blocks are free.
    void waitForRoom();
    // Control side, after the render: writes out everything queued and ends the thread, then
    // brings every file up to the frames given (silence), so that all files of an export
    // line up; false when a write failed or a delivery found no free block.
    bool finish(std::uint64_t framesPerFile = 0);
    bool failed() const noexcept { return m_failed.load(std::memory_order_acquire); }

private:
    struct Piece {
        Destination* destination = nullptr;
        std::uint32_t block = 0;
        bool silence = false; // no block: that many bytes of zeros
        std::uint64_t bytes = 0;
    };

    void post(Destination& destination, const std::uint8_t* data, std::size_t bytes) noexcept;
    void run();
    void write(const Piece& piece);
    // Zeros worth that many delivered bytes into the destination's file or files.
    void writeSilence(Destination& destination, std::uint64_t bytes);
    void stop();
    std::uint8_t* block(std::uint32_t index) noexcept { return m_blocks.get() + std::size_t(index) * kBlockBytes; }

    loop::FormatInfo m_format;
    std::size_t m_blockCount;
    std::unique_ptr<std::uint8_t[]> m_blocks;
    BoundedQueue<std::uint32_t, kMaximumBlocks> m_free;
    // Each block's piece, and at most one silence piece before each of them.
    BoundedQueue<Piece, 2 * kMaximumBlocks> m_filled;
    std::atomic<int> m_freeBlocks { 0 };
    sem_t m_pending;
    std::atomic<bool> m_closed { false };
    std::atomic<bool> m_stopping { false };
    std::atomic<bool> m_discarding { false };
    std::atomic<bool> m_failed { false };
    std::vector<std::unique_ptr<Destination>> m_destinations;
    std::vector<std::uint8_t> m_left, m_right; // de-interleaving buffers of the writer thread
    std::vector<std::uint8_t> m_zeros; // a block of silence, written as often as needed
    std::thread m_thread;
};
