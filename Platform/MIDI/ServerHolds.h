#pragma once
// The whiles in which a sound server ran no frames: a machine that holds the
// server up (or a debugger, or SIGSTOP) leaves a gap between one cycle and the
// next, and a server whose cycles a loaded machine runs late may go on from
// where it is, its count of frames falling behind the clock for good. Nothing
// was heard from any source in such a while, so it is no silence of theirs.
// Told by the server's frames: the time from one cycle's start to the next's
// less the frames between them at the server's rate. The process thread notes
// each cycle; any thread asks how much of a span the server was held. Lock-free,
// no allocation: the process thread only stores atomics.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "MIDI/SequencedSlot.h"

class ServerHolds {
public:
    // Forgets every hold and the last cycle (a new server). Not while cycles are noted.
    void reset()
    {
        m_known = false;
        m_held = m_noted = 0;
        m_count.store(0, std::memory_order_release);
    }

    // On the process thread: a cycle of this many frames starting at this time (nanoseconds), at the server's
    // rate. What its start lies later than the last cycle's frames reach is held (a start earlier than that
    // takes back what was held); changes of less than kSmallest are gathered before they are noted.
    void noteCycle(std::uint64_t start, std::uint32_t frames, double nanosecondsPerFrame)
    {
        if (m_known)
            m_held += std::int64_t(start) - std::int64_t(m_nextStart);
        m_known = true;
        m_nextStart = start + std::uint64_t(double(frames) * nanosecondsPerFrame);
        if (m_held - m_noted < kSmallest && m_noted - m_held < kSmallest)
            return;
        const std::uint64_t index = m_count.load(std::memory_order_relaxed);
        Step& step = m_steps[index % kKept];
        writeSequenced(step.sequence, [&] {
            step.at.store(start, std::memory_order_relaxed);
            step.held.store(m_held, std::memory_order_relaxed);
            step.change.store(m_held - m_noted, std::memory_order_relaxed);
        });
        m_count.store(index + 1, std::memory_order_release);
        m_noted = m_held;
    }

    // How much of the span from one time to another (on the clock of noteCycle) the server was held: of the
    // latest kKept changes, which is more than a span of a few seconds meets on a loaded machine.
    std::uint64_t heldBetween(std::uint64_t from, std::uint64_t to) const
    {
        if (to <= from)
            return 0;
        const std::int64_t held = heldBy(to) - heldBy(from);
        return held <= 0 ? 0 : std::uint64_t(held) < to - from ? std::uint64_t(held) : to - from;
    }

    static constexpr std::size_t kKept = 512;
    static constexpr std::int64_t kSmallest = 500'000;

private:
    // All that was held by a time: a change noted at a cycle's start was held in the while just before it.
    std::int64_t heldBy(std::uint64_t time) const
    {
        const std::uint64_t count = m_count.load(std::memory_order_acquire);
        std::int64_t before = 0;
        bool found = false;
        for (std::uint64_t i = count > kKept ? count - kKept : 0; i < count; ++i) {
            const Step& step = m_steps[i % kKept];
            std::uint64_t at = 0;
            std::int64_t held = 0, change = 0;
            if (!readSequenced(step.sequence, [&] {
                    at = step.at.load(std::memory_order_relaxed);
                    held = step.held.load(std::memory_order_relaxed);
                    change = step.change.load(std::memory_order_relaxed);
                }))
                continue; // being written over by a newer change, which is outside any span still asked about
            if (!found) {
                // Before the oldest change kept, nothing is known to have been held.
                before = held - change;
                found = true;
            }
            if (at <= time) {
                before = held;
                continue;
            }
            if (change > 0 && std::int64_t(at - time) < change)
                before += change - std::int64_t(at - time);
            break;
        }
        return before;
    }

    struct Step {
        std::atomic<std::uint64_t> sequence { 0 };
        std::atomic<std::uint64_t> at { 0 };
        std::atomic<std::int64_t> held { 0 };
        std::atomic<std::int64_t> change { 0 };
    };
    std::array<Step, kKept> m_steps;
    std::atomic<std::uint64_t> m_count { 0 };
    // On the process thread: where the last cycle's frames reach, all held so far, and as much as noted.
    bool m_known = false;
    std::uint64_t m_nextStart = 0;
    std::int64_t m_held = 0;
    std::int64_t m_noted = 0;
};
