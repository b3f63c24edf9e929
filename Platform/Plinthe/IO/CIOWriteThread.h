#pragma once
// Writes recorded samples to a file on its own thread. The recording side
// posts buffers without ever waiting (a real-time input thread may post): the
// bytes go into the next empty one of a fixed ring of buffers and a semaphore
// wakes the writer. Asked to finish, the writer thread writes what is left and
// then finishes the file itself, so that the file's header always follows its
// last frame however long the disk takes; whoever asked may wait for it in
// slices (a window stays drawn meanwhile) or leave the thread to it.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <semaphore.h>
#include <string>
#include <vector>

#include "Plinthe/Formats/FormatInfo.h"
#include "Plinthe/Formats/IFileWriter.h"
#include "Plinthe/IO/CIOWriteBuffer.h"
#include "Zeltrix/CPThread.h"

namespace loop {

class CIOWriteThread : public zeltrix::CPThread {
public:
    // format: the layout of the posted bytes (the writer's source format).
    CIOWriteThread(
        const IFileWriterRef& writer, const FormatInfo& format, std::size_t bufferCount, std::size_t bufferBytes);
    ~CIOWriteThread() override;

    // Copies the bytes into the ring; throws zeltrix::CException when every buffer
    // is still waiting to be written, when the bytes do not fit one buffer, or
    // after a write has failed. Never waits.
    void postBuffer(const void* data, std::size_t bytes);
    // True when the next post finds an empty buffer; a real-time poster asks
    // first, since the failing post builds its exception's message.
    bool canPost() const noexcept
    {
        return m_ring[m_produce]->getState() == CIOBuffer::kEmpty && !m_failed.load(std::memory_order_acquire);
    }
    // A write failed: nothing more is written.
    bool hasFailed() const noexcept { return m_failed.load(std::memory_order_acquire); }
    // Every buffer posted so far has been written, or given up after a failed write (which
    // hasFailed then tells): a poster faster than real time, as a test is, waits for it.
    bool isIdle() const noexcept;
    // The next post lands that many frames later: the frames between read as silence (a cycle
    // the device dropped keeps every later frame in its place). Never waits, never allocates.
    void skipFrames(std::uint64_t frames) noexcept { m_samplesPosted += frames * m_bytesPerFrame / m_bytesPerSample; }

    // Nothing more will be posted: the writer thread writes what it holds, then finishes the
    // file (after a failed write, puts in place what a writer that keeps it wrote before).
    // Returns at once. A thread never started is finished here, on the caller's thread.
    void requestFinish();
    // Waits up to the time given for the file to be finished, and then for the thread to end; answers
    // whether the file is finished.
    bool waitUntilFinished(std::chrono::milliseconds patience);
    bool isFinished() const noexcept { return m_finished.load(std::memory_order_acquire); }
    // Once finished: why the file could not be written whole, empty when it was.
    const std::string& failure() const noexcept { return m_failure; }
    // Buffers written so far (a waiter tells a disk that answers slowly from one that does not
    // answer), and buffers still waiting to be written.
    std::uint64_t buffersWritten() const noexcept { return m_buffersWritten.load(std::memory_order_acquire); }
    std::size_t buffersWaiting() const noexcept;
    // requestFinish and waits for as long as it takes; throws the failure.
    void finishWriting();

protected:
    void run() override;

private:
    void writeFilled(CIOWriteBuffer& buffer);
    // On the writer's thread (or in its place): writes every filled buffer, then closes the file.
    void drainAndClose();
    void closeFile();
    void finishInPlace();

    IFileWriterRef m_writer;
    std::size_t m_bytesPerFrame;
    std::size_t m_bytesPerSample;
    std::vector<std::unique_ptr<CIOWriteBuffer>> m_ring;
    std::size_t m_produce = 0; // next buffer the poster fills
    std::size_t m_consume = 0; // next buffer the writer writes
    std::uint64_t m_samplesPosted = 0;
    sem_t m_filled;
    // Posted once the file is finished.
    sem_t m_done;
    std::atomic<bool> m_finishing { false };
    std::atomic<bool> m_failed { false };
    std::atomic<bool> m_finished { false };
    std::atomic<std::uint64_t> m_buffersWritten { 0 };
    std::string m_error; // written by the writer thread before m_failed is set
    std::string m_failure; // written by the writer thread before m_finished is set
};

using CIOWriteThreadRef = zeltrix::CSharedObjectRef<CIOWriteThread>;

} // namespace loop
