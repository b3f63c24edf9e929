#pragma once
// A fixed-size queue that any thread may push to and pop from without locks
// or allocation; a push onto a full queue fails instead of waiting. The size is
// a template argument, or, with Capacity 0, given once to the constructor (which
// allocates; pushes and pops never do). It sits in Foundation so that the layers
// below the audio layer hand values over in the same form.
#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

template <class T, std::size_t Capacity = 0> class BoundedQueue {
    static_assert(
        Capacity == 0 || (Capacity >= 2 && (Capacity & (Capacity - 1)) == 0), "capacity must be a power of two");

public:
    BoundedQueue() requires(Capacity != 0)
        : m_mask(Capacity - 1)
    {
        initialiseCells();
    }
    // Rounded up to a power of two, at least 2.
    explicit BoundedQueue(std::size_t capacity) requires(Capacity == 0)
        : m_mask(std::bit_ceil(capacity < 2 ? std::size_t { 2 } : capacity) - 1)
        , m_cells(std::make_unique<Cell[]>(m_mask + 1))
    {
        initialiseCells();
    }
    BoundedQueue(const BoundedQueue&) = delete;
    BoundedQueue& operator=(const BoundedQueue&) = delete;

    std::size_t capacity() const noexcept { return m_mask + 1; }

    bool push(const T& value)
    {
        std::size_t position = m_tail.load(std::memory_order_relaxed);
        for (;;) {
            Cell& cell = m_cells[position & m_mask];
            std::size_t sequence = cell.sequence.load(std::memory_order_acquire);
            auto difference = static_cast<std::ptrdiff_t>(sequence) - static_cast<std::ptrdiff_t>(position);
            if (difference == 0) {
                if (m_tail.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) {
                    cell.value = value;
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
            Cell& cell = m_cells[position & m_mask];
            std::size_t sequence = cell.sequence.load(std::memory_order_acquire);
            auto difference = static_cast<std::ptrdiff_t>(sequence) - static_cast<std::ptrdiff_t>(position + 1);
            if (difference == 0) {
                if (m_head.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) {
                    T value = std::move(cell.value);
                    cell.sequence.store(position + m_mask + 1, std::memory_order_release);
                    return value;
                }
            } else if (difference < 0) {
                return std::nullopt;
            } else {
                position = m_head.load(std::memory_order_relaxed);
            }
        }
    }

    // True while a push was accepted that no pop has taken yet, including one still
    // being written (which pop does not answer yet): a reader that stops early uses it
    // to come back.
    bool hasPending() const noexcept
    {
        return m_tail.load(std::memory_order_acquire) != m_head.load(std::memory_order_acquire);
    }

private:
    struct Cell {
        std::atomic<std::size_t> sequence;
        T value;
    };
    using Cells = std::conditional_t<Capacity == 0, std::unique_ptr<Cell[]>, std::array<Cell, Capacity>>;

    void initialiseCells()
    {
        for (std::size_t i = 0; i <= m_mask; ++i)
            m_cells[i].sequence.store(i, std::memory_order_relaxed);
    }

    const std::size_t m_mask;
    Cells m_cells;
    alignas(64) std::atomic<std::size_t> m_tail { 0 };
    alignas(64) std::atomic<std::size_t> m_head { 0 };
};
