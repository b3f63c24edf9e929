#pragma once
// Where the sound this process plays was at the times of the sound server's
// recent cycles: the process thread notes each cycle's start, length and the
// sound's frame at its start (when the MIDI services follow the sound); any
// thread asks where the sound was at a time within one of them, such as the
// time stamp of a message heard in it. A message and the sound are so placed
// on the server's own count of frames, however the server's cycles ran against
// the host's clock. Lock-free, no allocation: the process thread only stores
// atomics.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "MIDI/SequencedSlot.h"

class SoundTimes {
public:
    // On the process thread: a cycle starting at this time (nanoseconds), its frames and nanoseconds per
    // frame, and the sound's frame at its start (negative: not known).
    void noteCycle(std::uint64_t start, std::uint32_t frames, double nanosecondsPerFrame, double soundFrame)
    {
        const std::uint64_t index = m_count.load(std::memory_order_relaxed);
        Cycle& cycle = m_cycles[index % kKept];
        writeSequenced(cycle.sequence, [&] {
            cycle.start.store(start, std::memory_order_relaxed);
            cycle.end.store(start + std::uint64_t(frames * nanosecondsPerFrame), std::memory_order_relaxed);
            cycle.nanosecondsPerFrame.store(nanosecondsPerFrame, std::memory_order_relaxed);
            cycle.soundFrame.store(soundFrame, std::memory_order_relaxed);
        });
        m_count.store(index + 1, std::memory_order_release);
    }

    // The sound's frame at a time within one of the latest kKept cycles; false when no such cycle is
    // kept or the sound was not known in it.
    bool soundFrameAt(std::uint64_t time, double* frame) const
    {
        const std::uint64_t count = m_count.load(std::memory_order_acquire);
        for (std::uint64_t i = count; i > (count > kKept ? count - kKept : 0); --i) {
            const Cycle& cycle = m_cycles[(i - 1) % kKept];
            std::uint64_t start = 0, end = 0;
            double perFrame = 0, sound = 0;
            if (!readSequenced(cycle.sequence, [&] {
                    start = cycle.start.load(std::memory_order_relaxed);
                    end = cycle.end.load(std::memory_order_relaxed);
                    perFrame = cycle.nanosecondsPerFrame.load(std::memory_order_relaxed);
                    sound = cycle.soundFrame.load(std::memory_order_relaxed);
                }))
                continue;
            if (time < start || time >= end)
                continue;
            if (sound < 0 || !(perFrame > 0))
                return false;
            *frame = sound + double(time - start) / perFrame;
            return true;
        }
        return false;
    }

    // Some seconds of a server's cycles.
    static constexpr std::size_t kKept = 1024;

private:
    struct Cycle {
        std::atomic<std::uint64_t> sequence { 0 };
        std::atomic<std::uint64_t> start { 0 };
        std::atomic<std::uint64_t> end { 0 };
        std::atomic<double> nanosecondsPerFrame { 0 };
        std::atomic<double> soundFrame { -1 };
    };
    std::array<Cycle, kKept> m_cycles;
    std::atomic<std::uint64_t> m_count { 0 };
};
