/*
 * Carries recorded samples from a producer to a file writer through a fixed ring of buffers.
 * postBuffer fills the buffer at m_produce and marks it filled; run writes the one at m_consume
 * and marks it empty, so each buffer has one owner at a time and the ring needs no mutex. Both
 * indexes are plain values, so only one thread may post. The first write error is kept and
 * reported by later posts and by finishWriting. Finishing drains the ring, closes the file and
 * then signals m_done.
 */
#include "Plinthe/IO/CIOWriteThread.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "Foundation/ThreadKind.h"
#include "Zeltrix/CException.h"

namespace loop {

namespace {

// A deadline that far from now, as sem_timedwait takes it.
timespec writeThreadDeadline(std::chrono::nanoseconds after)
{
    timespec deadline {};
    // sem_timedwait measures its absolute deadline against this clock.
    clock_gettime(CLOCK_REALTIME, &deadline);
    const auto total = std::int64_t(deadline.tv_nsec) + after.count();
    // Whole seconds are carried over, as sem_timedwait rejects a nanosecond part of a full second
    // or more: 980,000,000 plus 50,000,000 gives one more second and 30,000,000.
    deadline.tv_sec += time_t(total / 1'000'000'000);
    deadline.tv_nsec = long(total % 1'000'000'000);
    return deadline;
}

} // namespace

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
    sem_init(&m_done, 0, 0);
}

CIOWriteThread::~CIOWriteThread()
{
    sem_destroy(&m_filled);
    sem_destroy(&m_done);
}

void CIOWriteThread::postBuffer(const void* data, std::size_t bytes)
{
    if (m_failed.load(std::memory_order_acquire))
        throw zeltrix::CException(zeltrix::CException::kGeneric, "Recording stopped: %s", m_error.c_str());
    if (bytes == 0)
        return;
    CIOWriteBuffer& buffer = *m_ring[m_produce];
    if (bytes > buffer.getCapacity() || bytes % m_bytesPerFrame != 0)
        throw zeltrix::CParamException("CIOWriteThread::postBuffer: %zu bytes do not fit a buffer", bytes);
    // The ring has come round to a buffer not yet written. The post throws instead of waiting, and
    // nothing has been changed by then.
    if (buffer.getState() != CIOBuffer::kEmpty)
        throw zeltrix::CException(zeltrix::CException::kGeneric, "Recording buffers overflowed: the disk is too slow");
    std::memcpy(buffer.getBytes(), data, bytes);
    buffer.setUsedBytes(bytes);
    buffer.setFirstSample(m_samplesPosted);
    // Positions count samples, not frames: with 2 bytes per sample and 4 per frame, 4096 bytes
    // move the position on by 2048.
    m_samplesPosted += bytes / m_bytesPerSample;
    // Marked filled only after bytes, size and position are set, since the release store is what
    // makes them visible to the writing thread.
    buffer.setState(CIOBuffer::kFilled);
    m_produce = (m_produce + 1) % m_ring.size();
    sem_post(&m_filled);
}

bool CIOWriteThread::isIdle() const noexcept { return buffersWaiting() == 0; }

std::size_t CIOWriteThread::buffersWaiting() const noexcept
{
    return std::size_t(std::count_if(m_ring.begin(), m_ring.end(),
        [](const std::unique_ptr<CIOWriteBuffer>& buffer) { return buffer->getState() != CIOBuffer::kEmpty; }));
}

void CIOWriteThread::writeFilled(CIOWriteBuffer& buffer)
{
    WRITER_THREAD;
    if (!m_failed.load(std::memory_order_relaxed)) {
        try {
            m_writer->write(buffer.getBytes(), buffer.getFirstSample(), buffer.getUsedBytes() / m_bytesPerSample);
        } catch (const std::exception& error) {
            // The text is stored before the flag, so whoever sees the flag set can read it.
            m_error = error.what();
            m_failed.store(true, std::memory_order_release);
        }
    }
    // After a failure buffers are still emptied and counted, though no longer written, so that
    // draining comes to an end.
    buffer.setState(CIOBuffer::kEmpty);
    m_buffersWritten.fetch_add(1, std::memory_order_release);
}

void CIOWriteThread::closeFile()
{
    std::string failure;
    if (m_failed.load(std::memory_order_acquire)) {
        std::string kept;
        try {
            if (m_writer->closeAfterFailure())
                kept = "; what was written before is kept";
        } catch (const std::exception& error) {
            kept = std::string("; nothing could be kept: ") + error.what();
        }
        failure = "Recording could not be written: " + m_error + kept;
    } else {
        try {
            m_writer->close();
        } catch (const std::exception& error) {
            failure = error.what();
            if (failure.empty())
                failure = "The recording could not be finished";
        }
    }
    // The result is set before the finished flag is published, and the semaphore is posted last,
    // so a woken waiter finds both.
    m_failure = failure;
    m_finished.store(true, std::memory_order_release);
    sem_post(&m_done);
}

void CIOWriteThread::drainAndClose()
{
    while (m_ring[m_consume]->getState() == CIOBuffer::kFilled) {
        writeFilled(*m_ring[m_consume]);
        m_consume = (m_consume + 1) % m_ring.size();
    }
    closeFile();
}

void CIOWriteThread::run()
{
    foundation::ThreadKindMark::MarkForLife(foundation::ThreadKind::Writer);
    for (;;) {
        const timespec deadline = writeThreadDeadline(std::chrono::milliseconds(50));
        // The result is ignored because the buffer's state decides what happens next. The timeout
        // lets the loop notice shouldExit within about 50 ms even when nothing is posted.
        sem_timedwait(&m_filled, &deadline);
        CIOWriteBuffer& buffer = *m_ring[m_consume];
        if (buffer.getState() == CIOBuffer::kFilled) {
            writeFilled(buffer);
            m_consume = (m_consume + 1) % m_ring.size();
            continue;
        }
        // Everything posted is written: the file is finished here, after its last frame.
        if (m_finishing.load(std::memory_order_acquire)) {
            // A buffer may have been posted between the state test above and the finishing flag,
            // so the ring is drained once more before closing.
            drainAndClose();
            return;
        }
        if (shouldExit())
            return;
    }
}

void CIOWriteThread::requestFinish()
{
    // Only the first call gets past this, so the file is not closed twice.
    if (m_finishing.exchange(true, std::memory_order_acq_rel))
        return;
    if (isRunning())
        sem_post(&m_filled);
    else
        finishInPlace();
}

void CIOWriteThread::finishInPlace()
{
    // Never started (or ended without finishing): the caller writes in the writer's place.
    foundation::ThreadKindMark writer(foundation::ThreadKind::Writer);
    drainAndClose();
}

bool CIOWriteThread::waitUntilFinished(std::chrono::milliseconds patience)
{
    if (!isFinished()) {
        const timespec deadline = writeThreadDeadline(patience);
        // A signal can interrupt the wait. The deadline is absolute, so trying again does not
        // lengthen it.
        while (sem_timedwait(&m_done, &deadline) != 0 && errno == EINTR) { }
        if (!isFinished())
            return false;
    }
    // The thread ends right after the file: once it has, the waiter's reference is the last, and
    // the writer goes on the waiter's side.
    sleepUntilThreadExits(false, 1000);
    return true;
}

void CIOWriteThread::finishWriting()
{
    requestFinish();
    while (!waitUntilFinished(std::chrono::seconds(1))) { }
    // Read only after the wait has succeeded, when closeFile has set it for good.
    if (!m_failure.empty())
        throw zeltrix::CException(zeltrix::CException::kGeneric, "%s", m_failure.c_str());
}

} // namespace loop
