#pragma once
// The whiles in which a sound server ran no cycle: a machine that holds the
// server up (or a debugger, or SIGSTOP) leaves a gap between the end of one
// cycle and the start of the next. Nothing was heard from any source in such a
// gap, so it is no silence of theirs. The process thread notes each cycle;
// any thread asks how much of a span the server was held. Lock-free, no
// allocation: the process thread only stores atomics.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

class ServerHolds {
public:
    // Forgets every hold and the last cycle (a new server). Not while cycles are noted.
    void reset()
    {
        m_lastEnd = 0;
        m_count.store(0, std::memory_order_release);
    }

    // On the process thread: a cycle of this length (nanoseconds) starting at this time. A start later than
    // the last cycle's end by more than two cycles is a hold.
    void noteCycle(std::uint64_t start, std::uint64_t length)
    {

        if (m_lastEnd != 0 && start > m_lastEnd && start - m_lastEnd > 2 * length) {
            const std::uint64_t index = m_count.load(std::memory_order_relaxed);
            Hold& hold = m_holds[index % kKept];
            const std::uint64_t sequence = hold.sequence.load(std::memory_order_relaxed);
            hold.sequence.store(sequence + 1, std::memory_order_relaxed);
            std::atomic_thread_fence(std::memory_order_release);
            hold.from.store(m_lastEnd, std::memory_order_relaxed);
            hold.to.store(start, std::memory_order_relaxed);
            hold.sequence.store(sequence + 2, std::memory_order_release);
            m_count.store(index + 1, std::memory_order_release);
        }
        m_lastEnd = start + length;
    }

    // How much of the span from one time to another (on the clock of noteCycle) lies in holds: of the
    // latest kKept holds, which is more than a span of a few seconds meets.
    std::uint64_t heldBetween(std::uint64_t from, std::uint64_t to) const
    {
        if (to <= from)
            return 0;
        const std::uint64_t count = m_count.load(std::memory_order_acquire);
        std::uint64_t held = 0;
        for (std::uint64_t i = count > kKept ? count - kKept : 0; i < count; ++i) {
            const Hold& hold = m_holds[i % kKept];
            const std::uint64_t before = hold.sequence.load(std::memory_order_acquire);
            const std::uint64_t start = hold.from.load(std::memory_order_relaxed);
            const std::uint64_t end = hold.to.load(std::memory_order_relaxed);
            std::atomic_thread_fence(std::memory_order_acquire);
            if (before % 2 != 0 || hold.sequence.load(std::memory_order_relaxed) != before)
                continue; // being written over by a newer hold, which is outside any span still asked about
            const std::uint64_t overlapFrom = start > from ? start : from;
            const std::uint64_t overlapTo = end < to ? end : to;
            if (overlapTo > overlapFrom)
                held += overlapTo - overlapFrom;
        }
        return held;
    }

    static constexpr std::size_t kKept = 32;

private:
    struct Hold {
        std::atomic<std::uint64_t> sequence { 0 };
        std::atomic<std::uint64_t> from { 0 };
        std::atomic<std::uint64_t> to { 0 };
    };
    std::array<Hold, kKept> m_holds;
    std::atomic<std::uint64_t> m_count { 0 };
    // On the process thread.
    std::uint64_t m_lastEnd = 0;
};
