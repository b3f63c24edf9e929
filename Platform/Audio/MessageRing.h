#pragma once
// A fixed-size ring of messages of varying length passed from one thread to one other without locks
// or allocation: each message is a header of a fixed, trivially copyable type and the payload bytes
// after it. A write that does not fit fails instead of waiting; the reader sees a message only once
// it is whole. Made for a real-time side on either end (MIDI bytes to and from an audio server's
// process callback); messages of one size are better carried by a BoundedQueue.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>

template <class Header> class MessageRing {
    static_assert(std::is_trivially_copyable_v<Header>, "headers are copied as bytes");

public:
    // Capacity in bytes, rounded up to a power of two; the one allocation.
    explicit MessageRing(std::size_t capacity)
        : m_capacity(std::bit_ceil(std::max<std::size_t>(capacity, 2 * kFrameBytes)))
        , m_bytes(new std::uint8_t[m_capacity])
    {
    }
    MessageRing(const MessageRing&) = delete;
    MessageRing& operator=(const MessageRing&) = delete;

    // Writer: the header and its payload, whole or not at all; false when the ring has no room.
    bool write(const Header& header, const void* payload, std::size_t bytes) noexcept
    {
        const std::size_t write = m_write.load(std::memory_order_relaxed);
        const std::size_t need = kFrameBytes + bytes;
        if (bytes > UINT32_MAX || need > m_capacity - (write - m_read.load(std::memory_order_acquire)))
            return false;
        const std::uint32_t length = std::uint32_t(bytes);
        copyIn(write, &length, sizeof length);
        copyIn(write + sizeof length, &header, sizeof header);
        copyIn(write + kFrameBytes, payload, bytes);
        m_write.store(write + need, std::memory_order_release);
        return true;
    }

    // Reader: the next message's header and payload length, leaving it in the ring; false when none is whole.
    bool peek(Header& header, std::size_t& bytes) const noexcept
    {
        const std::size_t read = m_read.load(std::memory_order_relaxed);
        if (m_write.load(std::memory_order_acquire) == read)
            return false;
        std::uint32_t length = 0;
        copyOut(read, &length, sizeof length);
        copyOut(read + sizeof length, &header, sizeof header);
        bytes = length;
        return true;
    }

    // Reader, after a peek: copies the payload to `to` (room for the length peeked) and takes the message.
    void read(void* to) noexcept
    {
        const std::size_t read = m_read.load(std::memory_order_relaxed);
        std::uint32_t length = 0;
        copyOut(read, &length, sizeof length);
        copyOut(read + kFrameBytes, to, length);
        m_read.store(read + kFrameBytes + length, std::memory_order_release);
    }

    // Reader, after a peek: takes the message without its payload.
    void skip() noexcept
    {
        const std::size_t read = m_read.load(std::memory_order_relaxed);
        std::uint32_t length = 0;
        copyOut(read, &length, sizeof length);
        m_read.store(read + kFrameBytes + length, std::memory_order_release);
    }

    // Drops every message; only while neither side uses the ring.
    void clear() noexcept { m_read.store(m_write.load(std::memory_order_acquire), std::memory_order_release); }

    std::size_t capacity() const noexcept { return m_capacity; }

private:
    static constexpr std::size_t kFrameBytes = sizeof(std::uint32_t) + sizeof(Header);

    void copyIn(std::size_t at, const void* from, std::size_t bytes) noexcept
    {
        if (bytes == 0)
            return;
        const std::size_t offset = at & (m_capacity - 1);
        const std::size_t first = std::min(bytes, m_capacity - offset);
        std::memcpy(m_bytes.get() + offset, from, first);
        std::memcpy(m_bytes.get(), static_cast<const std::uint8_t*>(from) + first, bytes - first);
    }
    void copyOut(std::size_t at, void* to, std::size_t bytes) const noexcept
    {
        if (bytes == 0)
            return;
        const std::size_t offset = at & (m_capacity - 1);
        const std::size_t first = std::min(bytes, m_capacity - offset);
        std::memcpy(to, m_bytes.get() + offset, first);
        std::memcpy(static_cast<std::uint8_t*>(to) + first, m_bytes.get(), bytes - first);
    }

    const std::size_t m_capacity;
    const std::unique_ptr<std::uint8_t[]> m_bytes;
    alignas(64) std::atomic<std::size_t> m_write { 0 };
    alignas(64) std::atomic<std::size_t> m_read { 0 };
};
