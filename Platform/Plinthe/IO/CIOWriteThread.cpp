#include "Plinthe/IO/CIOWriteThread.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "Foundation/ThreadKind.h"
#include "Zeltrix/CException.h"

namespace loop {

CIOWriteThread::CIOWriteThread(
    const IFileWriterRef& writer, const FormatInfo& format, std::size_t bufferCount, std::size_t bufferBytes)
    : m_writer(writer)
    , m_bytesPerFrame(format.mBytesPerFrame)
    , m_bytesPerSample(format.bytesPerSample())
{
    if (!writer || m_bytesPerFrame == 0 || m_bytesPerSample == 0 || bufferCount == 0 || bufferBytes < m_bytesPerFrame)
        throw zeltrix::CParamException("CIOWriteThread: a writer, a sample format and buffers are needed");
    for (std::size_t i = 0; i < bufferCount; ++i)
        m_ring.push_back(std::make_unique<CIOWriteBuffer>(bufferBytes));
    sem_init(&m_filled, 0, 0);
}

CIOWriteThread::~CIOWriteThread() { sem_destroy(&m_filled); }

void CIOWriteThread::postBuffer(const void* data, std::size_t bytes)
{
    if (m_failed.load(std::memory_order_acquire))
        throw zeltrix::CException(zeltrix::CException::kGeneric, "Recording stopped: %s", m_error.c_str());
    if (bytes == 0)
        return;
    CIOWriteBuffer& buffer = *m_ring[m_produce];
    if (bytes > buffer.getCapacity() || bytes % m_bytesPerFrame != 0)
        throw zeltrix::CParamException("CIOWriteThread::postBuffer: %zu bytes do not fit a buffer", bytes);
    if (buffer.getState() != CIOBuffer::kEmpty)
        throw zeltrix::CException(zeltrix::CException::kGeneric, "Recording buffers overflowed: the disk is too slow");
    std::memcpy(buffer.getBytes(), data, bytes);
    buffer.setUsedBytes(bytes);
    buffer.setFirstSample(m_samplesPosted);
    m_samplesPosted += bytes / m_bytesPerSample;
    buffer.setState(CIOBuffer::kFilled);
    m_produce = (m_produce + 1) % m_ring.size();
    sem_post(&m_filled);
}

bool CIOWriteThread::isIdle() const noexcept
{
    return std::all_of(m_ring.begin(), m_ring.end(),
        [](const std::unique_ptr<CIOWriteBuffer>& buffer) { return buffer->getState() == CIOBuffer::kEmpty; });
}

void CIOWriteThread::writeFilled(CIOWriteBuffer& buffer)
{
    WRITER_THREAD;
    if (!m_failed.load(std::memory_order_relaxed)) {
        try {
            m_writer->write(buffer.getBytes(), buffer.getFirstSample(), buffer.getUsedBytes() / m_bytesPerSample);
        } catch (const std::exception& error) {
            m_error = error.what();
            m_failed.store(true, std::memory_order_release);
        }
    }
    buffer.setState(CIOBuffer::kEmpty);
}

void CIOWriteThread::run()
{
    foundation::ThreadKindMark::MarkForLife(foundation::ThreadKind::Writer);
    for (;;) {
        timespec deadline {};
        clock_gettime(CLOCK_REALTIME, &deadline);
        deadline.tv_nsec += 50'000'000;
        if (deadline.tv_nsec >= 1'000'000'000) {
            deadline.tv_nsec -= 1'000'000'000;
            ++deadline.tv_sec;
        }
        if (sem_timedwait(&m_filled, &deadline) == 0) {
            CIOWriteBuffer& buffer = *m_ring[m_consume];
            if (buffer.getState() == CIOBuffer::kFilled) {
                writeFilled(buffer);
                m_consume = (m_consume + 1) % m_ring.size();
            }
            continue;
        }
        if ((m_finishing.load(std::memory_order_acquire) || shouldExit())
            && m_ring[m_consume]->getState() == CIOBuffer::kEmpty)
            return;
    }
}

void CIOWriteThread::finishWriting()
{
    m_finishing.store(true, std::memory_order_release);
    if (isRunning())
        sleepUntilThreadExits(true, 1000);
    else {
        // Never started: write what was posted on this thread, which takes the writer's place.
        foundation::ThreadKindMark writer(foundation::ThreadKind::Writer);
        while (m_ring[m_consume]->getState() == CIOBuffer::kFilled) {
            writeFilled(*m_ring[m_consume]);
            m_consume = (m_consume + 1) % m_ring.size();
        }
    }
    if (m_failed.load(std::memory_order_acquire)) {
        std::string kept;
        try {
            if (m_writer->closeAfterFailure())
                kept = "; what was written before is kept";
        } catch (const std::exception& error) {
            kept = std::string("; nothing could be kept: ") + error.what();
        }
        throw zeltrix::CException(
            zeltrix::CException::kGeneric, "Recording could not be written: %s%s", m_error.c_str(), kept.c_str());
    }
    m_writer->close();
}

} // namespace loop
