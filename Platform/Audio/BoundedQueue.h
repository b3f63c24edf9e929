/*
 * Each cell of the ring carries a sequence number that says whose turn it is: equal to a position,
 * the cell is free for the push at that position; one higher, it holds the value for the pop
 * there. Both sides claim a position by advancing m_tail or m_head, then move the value and
 * publish the next sequence.
 */
#pragma once
// A fixed-size queue that any thread may push to and pop from without locks
// or allocation; a push onto a full queue fails instead of waiting.
#include <array>
#include <atomic>
#include <cstddef>
#include <optional>
#include <utility>

template <class T, std::size_t Capacity> class BoundedQueue {
    static_assert(Capacity >= 2 && (Capacity & (Capacity - 1)) == 0, "capacity must be a power of two");

public:
    BoundedQueue()
    {
        for (std::size_t i = 0; i < Capacity; ++i)
            m_cells[i].sequence.store(i, std::memory_order_relaxed);
    }
    BoundedQueue(const BoundedQueue&) = delete;
    BoundedQueue& operator=(const BoundedQueue&) = delete;

    bool push(const T& value)
    {
        std::size_t position = m_tail.load(std::memory_order_relaxed);
        for (;;) {
            Cell& cell = m_cells[position & (Capacity - 1)];
            std::size_t sequence = cell.sequence.load(std::memory_order_acquire);
            // With capacity 4 and four values queued, position 4 maps to cell 0, whose sequence is
            // 1: the difference is -3 and the push fails.
            auto difference = static_cast<std::ptrdiff_t>(sequence) - static_cast<std::ptrdiff_t>(position);
            if (difference == 0) {
                if (m_tail.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) {
                    cell.value = value;
                    // Must follow the value: the release pairs with the acquire in pop, so a
                    // thread that sees this sequence also sees the whole value.
                    cell.sequence.store(position + 1, std::memory_order_release);
                    return true;
                }
            } else if (difference < 0) {
                return false;
            } else {
                position = m_tail.load(std::memory_order_relaxed);
            }
        }
    }

    // Moves the value out, so a popped cell keeps no resources of its own.
    std::optional<T> pop()
    {
        std::size_t position = m_head.load(std::memory_order_relaxed);
        for (;;) {
            Cell& cell = m_cells[position & (Capacity - 1)];
            std::size_t sequence = cell.sequence.load(std::memory_order_acquire);
            auto difference = static_cast<std::ptrdiff_t>(sequence) - static_cast<std::ptrdiff_t>(position + 1);
            if (difference == 0) {
                if (m_head.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) {
                    T value = std::move(cell.value);
                    // Frees the cell for the push one lap later: with capacity 4, popping position
                    // 1 leaves 5.
                    cell.sequence.store(position + Capacity, std::memory_order_release);
                    return value;
                }
            } else if (difference < 0) {
                // Also reached when a push has claimed this position but not yet published its
                // value.
                return std::nullopt;
            } else {
                position = m_head.load(std::memory_order_relaxed);
            }
        }
    }

private:
    struct Cell {
        std::atomic<std::size_t> sequence;
        T value;
    };
    std::array<Cell, Capacity> m_cells;
    alignas(64) std::atomic<std::size_t> m_tail { 0 };
    alignas(64) std::atomic<std::size_t> m_head { 0 };
};
