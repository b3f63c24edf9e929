#pragma once
// A slot of a ring one thread writes while others read it without a lock (the process thread's notes
// of its cycles): its sequence is odd while it is written, and a read that saw it odd or changed is
// passed over. Every field is an atomic read and written relaxed.
#include <atomic>
#include <cstdint>

// Writes the slot's fields through `fill`, its sequence around them.
template <class Fill> void writeSequenced(std::atomic<std::uint64_t>& sequence, Fill&& fill)
{
    const std::uint64_t before = sequence.load(std::memory_order_relaxed);
    sequence.store(before + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    fill();
    sequence.store(before + 2, std::memory_order_release);
}

// Reads the slot's fields through `read`; false where they were being written meanwhile.
template <class Read> bool readSequenced(const std::atomic<std::uint64_t>& sequence, Read&& read)
{
    const std::uint64_t before = sequence.load(std::memory_order_acquire);
    read();
    std::atomic_thread_fence(std::memory_order_acquire);
    return before % 2 == 0 && sequence.load(std::memory_order_relaxed) == before;
}
