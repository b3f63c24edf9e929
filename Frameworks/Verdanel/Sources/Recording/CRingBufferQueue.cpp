/*
 * Hands audio cycles from one thread to another through buffers made up front and visited in turn.
 * pushSamples fills the buffer at the in-index and releases it. The consumer gets the one at the
 * out-index from pop or popToTime, and must itself empty it and advance the index after reading.
 * The indices are loaded and stored relaxed, so they order nothing between the threads: that rests
 * on the buffers' state.
 */
#include "Verdanel/Recording/CRingBufferQueue.h"

namespace loop {

// A count or frame size of 0 becomes 1, because the indices are taken modulo the count and
// popToTime divides by the frame size.
CRingBufferQueue::CRingBufferQueue(std::uint32_t count, std::uint32_t bufferBytes, std::uint32_t bytesPerFrame)
    : m_count(count ? count : 1)
    , m_bytesPerFrame(bytesPerFrame ? bytesPerFrame : 1)
{
    const AudioTimeStamp zero {};
    for (std::uint32_t i = 0; i < m_count; ++i)
        m_buffers.push_back(std::make_unique<CInputBuffer>(zero, int(bufferBytes)));
}

CRingBufferQueue::~CRingBufferQueue() = default;

CIOBuffer::EState CRingBufferQueue::currentInBufferState(CInputBuffer** buffer) const noexcept
{
    CInputBuffer* current = m_buffers[getInIndex()].get();
    if (buffer)
        *buffer = current;
    return current->getState();
}

CIOBuffer::EState CRingBufferQueue::currentOutBufferState(CInputBuffer** buffer) const noexcept
{
    CInputBuffer* current = m_buffers[getOutIndex()].get();
    if (buffer)
        *buffer = current;
    return current->getState();
}

// A separate load and store, not one atomic step: it holds only while a single thread advances
// this index. With 4 buffers, index 3 goes back to 0.
void CRingBufferQueue::incrementInBufferIndex() noexcept
{
    m_inIndex.store((getInIndex() + 1) % m_count, std::memory_order_relaxed);
}

void CRingBufferQueue::incrementOutBufferIndex() noexcept
{
    m_outIndex.store((getOutIndex() + 1) % m_count, std::memory_order_relaxed);
}

CInputBuffer* CRingBufferQueue::getInBuffer() const noexcept
{
    CInputBuffer* buffer = nullptr;
    return currentInBufferState(&buffer) == CIOBuffer::kEmpty ? buffer : nullptr;
}

// The buffer must be the one at the in-index, since the index moves on whichever buffer is passed.
void CRingBufferQueue::releaseInBuffer(CInputBuffer* buffer) noexcept
{
    buffer->setState(CIOBuffer::kFilled);
    incrementInBufferIndex();
}

void CRingBufferQueue::pushSamples(const AudioTimeStamp* timeStamp, const void* bytes, std::uint32_t count) noexcept
{
    CInputBuffer* buffer = getInBuffer();
    if (!buffer)
        return;
    buffer->writeBufferAndTime(timeStamp, bytes, count);
    releaseInBuffer(buffer);
}

bool CRingBufferQueue::pop(CInputBuffer** buffer) const noexcept
{
    CInputBuffer* current = nullptr;
    if (currentOutBufferState(&current) == CIOBuffer::kFilled) {
        *buffer = current;
        return true;
    }
    *buffer = nullptr;
    dumpBufferStates();
    return false;
}

void CRingBufferQueue::popToTime(AudioTimeStamp time, CInputBuffer** buffer) noexcept
{
    // At most one pass round the ring: the producer may keep filling behind us.
    for (std::uint32_t step = 0; step <= m_count; ++step) {
        CInputBuffer* current = nullptr;
        if (currentOutBufferState(&current) != CIOBuffer::kFilled)
            break;
        const double start = current->m_timeStamp.mSampleTime;
        const double frames = double(current->getBufferSize() / m_bytesPerFrame);
        // The end is exclusive: a buffer of 512 frames from 1000 covers 1000 up to, but not
        // including, 1512.
        if (start <= time.mSampleTime && time.mSampleTime < start + frames) {
            *buffer = current;
            return;
        }
        // Once the state is empty the producer may refill this buffer, so its stamp and size are
        // read before this point.
        current->bufferFinished();
        current->setState(CIOBuffer::kEmpty);
        incrementOutBufferIndex();
    }
    *buffer = nullptr;
    dumpBufferStates();
}

void CRingBufferQueue::flush() noexcept
{
    const AudioTimeStamp zero {};
    for (auto& buffer : m_buffers) {
        buffer->m_timeStamp = zero;
        buffer->setUsedBytes(0);
        buffer->setState(CIOBuffer::kEmpty);
    }
    m_inIndex.store(0);
    m_outIndex.store(0);
}

void CRingBufferQueue::dumpBufferStates() const noexcept
{
    for (const auto& buffer : m_buffers)
        (void)buffer->getState();
}

} // namespace loop
