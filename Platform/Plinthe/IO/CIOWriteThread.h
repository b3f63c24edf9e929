#pragma once
// Writes recorded samples to a file on its own thread. The recording side
// posts buffers without ever waiting (a real-time input thread may post): the
// bytes go into the next empty one of a fixed ring of buffers and a semaphore
// wakes the writer. finishWriting waits for the ring to drain and closes the
// file, reporting any write error.
#include <atomic>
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
    // Waits for everything posted to be written, closes the file and ends the
    // thread; throws the first write error, after a file writer that keeps what it wrote before
    // a failure has put that in place.
    void finishWriting();

protected:
    void run() override;

private:
    void writeFilled(CIOWriteBuffer& buffer);

    IFileWriterRef m_writer;
    std::size_t m_bytesPerFrame;
    std::size_t m_bytesPerSample;
    std::vector<std::unique_ptr<CIOWriteBuffer>> m_ring;
    std::size_t m_produce = 0; // next buffer the poster fills
    std::size_t m_consume = 0; // next buffer the writer writes
    std::uint64_t m_samplesPosted = 0;
    sem_t m_filled;
    std::atomic<bool> m_finishing { false };
    std::atomic<bool> m_failed { false };
    std::string m_error; // written by the writer thread before m_failed is set
};

using CIOWriteThreadRef = zeltrix::CSharedObjectRef<CIOWriteThread>;

} // namespace loop
