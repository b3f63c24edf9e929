#pragma once
// A fixed block of bytes handed between a producer and a writer thread. Its
// state says who owns it: empty (the producer may fill it) or filled (the
// writer may write it out); the change is published with release ordering.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace loop {

class CIOBuffer {
public:
    enum EState : std::int32_t { kEmpty = 0, kFilled = 1 };

    explicit CIOBuffer(std::size_t capacity)
        : m_capacity(capacity)
        , m_bytes(new std::uint8_t[capacity])
    {
    }
    virtual ~CIOBuffer() = default;
    CIOBuffer(const CIOBuffer&) = delete;
    CIOBuffer& operator=(const CIOBuffer&) = delete;

    EState getState() const noexcept { return EState(m_state.load(std::memory_order_acquire)); }
    void setState(EState state) noexcept { m_state.store(state, std::memory_order_release); }
    std::uint8_t* getBytes() noexcept { return m_bytes.get(); }
    std::size_t getCapacity() const noexcept { return m_capacity; }
    std::size_t getUsedBytes() const noexcept { return m_used; }
    void setUsedBytes(std::size_t used) noexcept { m_used = used < m_capacity ? used : m_capacity; }

    // Copies as many of the bytes as the buffer holds from its start; answers how many.
    std::size_t writeBytesToBuffer(const void* bytes, std::size_t count) noexcept
    {
        const std::size_t n = std::min(count, m_capacity);
        if (n)
            std::memcpy(m_bytes.get(), bytes, n);
        m_used = n;
        return n;
    }
    std::uint8_t* getBuffer() noexcept { return m_bytes.get(); }
    std::size_t getBufferSize() const noexcept { return m_capacity; }
    std::size_t getBufferBytesUsed() const noexcept { return m_used; }
    // The consumer is done with the bytes (before the buffer is marked empty again).
    virtual void bufferFinished() noexcept { }

private:
    std::size_t m_capacity;
    std::unique_ptr<std::uint8_t[]> m_bytes;
    std::size_t m_used = 0;
    std::atomic<std::int32_t> m_state { kEmpty };
};

} // namespace loop
