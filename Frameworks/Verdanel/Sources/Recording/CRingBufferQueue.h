#pragma once
// The crossing of the recorded pair from the input device's I/O thread (the producer) to a
// separate monitor device's I/O thread (the consumer): a fixed ring of input buffers whose
// empty or filled state is the only signal between the two, so neither ever waits. The
// producer touches only the buffer at the in-index and only while it is empty; the consumer
// only the buffer at the out-index and only while it is filled. A full ring drops the newest
// cycle. flush runs only while both devices are stopped.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "Verdanel/Recording/CInputBuffer.h"

namespace loop {

class CRingBufferQueue {
public:
    CRingBufferQueue(std::uint32_t count, std::uint32_t bufferBytes, std::uint32_t bytesPerFrame);
    virtual ~CRingBufferQueue();
    CRingBufferQueue(const CRingBufferQueue&) = delete;
    CRingBufferQueue& operator=(const CRingBufferQueue&) = delete;

    // The buffer at the in- (out-) index and its state.
    CIOBuffer::EState currentInBufferState(CInputBuffer** buffer) const noexcept;
    CIOBuffer::EState currentOutBufferState(CInputBuffer** buffer) const noexcept;
    void incrementInBufferIndex() noexcept;
    void incrementOutBufferIndex() noexcept;
    static void setBufferState(CInputBuffer* buffer, CIOBuffer::EState state) noexcept { buffer->setState(state); }

    // Producer.
    CInputBuffer* getInBuffer() const noexcept;
    bool canAcceptBuffer() const noexcept { return getInBuffer() != nullptr; }
    void releaseInBuffer(CInputBuffer* buffer) noexcept;
    // Writes one cycle into the next empty buffer; nothing when the ring is full.
    void pushSamples(const AudioTimeStamp* timeStamp, const void* bytes, std::uint32_t count) noexcept;

    // Consumer: the filled buffer at the out-index (not released), or null.
    bool pop(CInputBuffer** buffer) const noexcept;
    // The filled buffer whose frames cover the stamp's sample time; earlier ones are let go.
    // Null, with the ring emptied up to the first empty buffer, when none does.
    void popToTime(AudioTimeStamp time, CInputBuffer** buffer) noexcept;

    // Both devices stopped: every buffer empty with a zero stamp, both indices 0.
    void flush() noexcept;
    // A diagnostic hook: walks the buffers and writes nothing.
    void dumpBufferStates() const noexcept;

    std::uint32_t getInIndex() const noexcept { return m_inIndex.load(std::memory_order_relaxed); }
    std::uint32_t getOutIndex() const noexcept { return m_outIndex.load(std::memory_order_relaxed); }
    std::uint32_t getCount() const noexcept { return m_count; }

private:
    std::vector<std::unique_ptr<CInputBuffer>> m_buffers;
    std::uint32_t m_count;
    std::uint32_t m_bytesPerFrame;
    // Each written only by its own side.
    std::atomic<std::uint32_t> m_inIndex { 0 };
    std::atomic<std::uint32_t> m_outIndex { 0 };
};

} // namespace loop
